// The tree's small windows: the search box CUITP_ComboBox (an edit with an
// item list and a result popup), its popup CUITp_PopupList, the search-field
// chooser CUITP_SetQueryCondition and the tree-label chooser
// CUITp_MapTreeSet. Each reports to its owner through a plain callback with
// an owner id. UI thread only; the item list has its own lock because the
// owner fills it from other code paths.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "QuillonDef.h"
#include "XWnd.h"

class CHMIListCtrl;
class CHMIRadioCtrl;
class CHMICtrl_EX_Edit;

// (owner id, notification type, owner window, value 1, value 2)
typedef int (*SearchOwnerCallback)(int ownerId, int type, void* owner, int value1, int value2);

enum
{
    COMBO_NOTIFY_TIMER = 1,     // value 1: 0 cursor inside the box, 1 outside
    COMBO_NOTIFY_CHOSEN = 2,    // value 1 the row, value 2 the key
    COMBO_NOTIFY_DROPDOWN = 3,
    COMBO_NOTIFY_EDIT = 4,      // value 1 the code, value 2 the data
    POPUP_LIST_TIMER = 1002,
};

// The popup's height for a number of rows: 22 for one (or the "none" row),
// 20 per row + 2 up to six, 142 beyond.
QUILLON_API int PopupListHeight(int rows);

class QUILLON_API CUITp_PopupList : public XWnd
{
public:
    typedef void (*SelectCallback)(DWORD key, void* owner);
    CUITp_PopupList();
    ~CUITp_PopupList() override;
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;
    int OnEsc(UINT wParam, LONG lParam) override;
    int OnEnter(UINT wParam, LONG lParam) override;

    // Rows of the current filter (key, text).
    void SetRows(const std::vector<std::pair<DWORD, std::wstring>>& rows);
    int GetRowCount() const { return (int)m_rows.size(); }
    DWORD GetRowKey(int row) const { return row >= 0 && row < (int)m_rows.size() ? m_rows[row].first : 0; }
    int GetSelectedRow() const { return m_nSel; }
    // Shows the popup under pt with that width (or picks the single row).
    // Returns 1 when shown, 2 when the single row was picked at once.
    int ShowUnder(POINT pt, int width);
    void Pick(int row);
    void Close();

    CHMIListCtrl* m_pList;
    HWND m_hLostFocusWnd;
    void* m_pOwner;
    int m_bKeepOnFocusLoss;
    int m_bPickSingle;
    int m_bDestroyOnClose;
    SelectCallback m_pfnSelect;

private:
    void FillList();
    std::vector<std::pair<DWORD, std::wstring>> m_rows;
    int m_nSel;
};

class QUILLON_API CUITP_ComboBox : public XWnd
{
public:
    struct tagItemInfo
    {
        int nPos;
        DWORD dwKey;
        std::wstring strText;
    };

    CUITP_ComboBox();
    ~CUITP_ComboBox() override;
    CUITP_ComboBox(const CUITP_ComboBox&) = delete;
    CUITP_ComboBox& operator=(const CUITP_ComboBox&) = delete;
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;

    // Child of owner over rect (style 0x50000000).
    int CreateBox(XWnd* owner, const RECT& rect);
    // The new item count - 1, or -1 for a duplicate key or an impossible position.
    int AddItem(DWORD key, const std::wstring& text, int pos = -1);
    void Clear();
    int GetItemCount();
    // The items whose upper-cased text contains the upper-cased search text;
    // every item without a text.
    std::vector<std::pair<DWORD, std::wstring>> Filter(const std::wstring& text);
    void ShowBox(int command);
    // Refills the popup with the edit's text and shows it.
    void FilterAndShow();
    void FilterAndShow(const std::wstring& text);
    // Host notifications passed on by the owner (0x201xxxx, 0x300xxxx).
    int HostNotify(unsigned int code, void* data);
    std::wstring GetEditText();
    void SetEditText(const std::wstring& text);
    void SetCueText(const wchar_t* text);
    bool EditHasFocus();
    CUITp_PopupList* GetPopup() { return m_pPopup; }
    bool IsPopupVisible();
    void ClosePopup();

    CHMICtrlBase* m_pBtnDrop;
    CHMICtrl_EX_Edit* m_pEdit;
    UINT m_nTimerID;
    int m_nOwnerID;
    SearchOwnerCallback m_pfnOwner;
    void* m_pOwnerWnd;
    int m_nStyle;
    int m_bListText;

private:
    static void OnPopupSelect(DWORD key, void* owner);
    void EnsurePopup();
    CRITICAL_SECTION m_csItems;
    std::vector<tagItemInfo> m_items;
    std::map<DWORD, size_t> m_keys;
    CUITp_PopupList* m_pPopup;
    std::wstring m_strCue;
};

class QUILLON_API CUITP_SetQueryCondition : public XWnd
{
public:
    CUITP_SetQueryCondition();
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;
    void SetIndex(int index);
    int GetIndex() const { return m_nIndex; }
    CHMICtrlBase* m_pRadio[6];
    UINT m_nTimerID;
    int m_nOwnerID;
    SearchOwnerCallback m_pfnOwner;
    void* m_pOwnerWnd;
    int m_nIndex;
};

class QUILLON_API CUITp_MapTreeSet : public XWnd
{
public:
    typedef void (*ModeCallback)(void* owner, int* mode, int choice);
    CUITp_MapTreeSet();
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;
    CHMIRadioCtrl* m_pRadio;
    int* m_pMode;
    void* m_pOwner;
    ModeCallback m_pfnMode;
};
