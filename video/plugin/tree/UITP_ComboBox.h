// CUITP_ComboBox: the tree's search box, an edit with an item list (key and
// text) and a result popup that shows the items whose text contains what was
// typed. Reports to its owner through a plain callback with an owner id. UI
// thread only; the item list has its own lock because the owner fills it
// from other code paths.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "QuillonDef.h"
#include "tree/UITp_PopupList.h"
#include "XWnd.h"

class CHMICtrl_EX_Edit;

// (owner id, notification type, owner window, value 1, value 2)
typedef int (*SearchOwnerCallback)(int ownerId, int type, void* owner, int value1, int value2);
enum
{
    COMBO_NOTIFY_TIMER = 1,     // value 1: 0 cursor inside the box, 1 outside
    COMBO_NOTIFY_CHOSEN = 2,    // value 1 the row, value 2 the key
    COMBO_NOTIFY_DROPDOWN = 3,
    COMBO_NOTIFY_EDIT = 4,      // value 1 the code, value 2 the data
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
