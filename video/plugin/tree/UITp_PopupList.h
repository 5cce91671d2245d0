// CUITp_PopupList: the search box's result popup, a list of the rows that
// match the typed text; picking a row reports its key to the owner. Closes
// when the cursor has left it for a while or it loses the focus. UI thread.
#pragma once
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "QuillonDef.h"
#include "XWnd.h"

class CHMIListCtrl;

enum
{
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
