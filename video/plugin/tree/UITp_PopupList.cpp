/*
 * Keeps the rows apart from the list control, so they can be set before the window exists and are
 * filled in when it is created. ShowUnder sizes and shows the window, or picks a lone row at once.
 * Mouse and Enter choices both go through Pick, which reports the key and then closes; Esc, focus
 * loss and the timer close without a report.
 */
#include <winsock2.h>

#include "tree/UITp_PopupList.h"
#include "page/Frame.h"
#include "window/PluginUi.h"
#include "module/QuillonModule.h"
#include "ctrls/list/ListCtrl.h"

// Three rows give 62 and six give 122; from seven on the height stays at 142.
int PopupListHeight(int rows)
{
    if (rows <= 1)
        return 22;
    if (rows <= 6)
        return rows * 20 + 2;
    return 142;
}

CUITp_PopupList::CUITp_PopupList()
    : m_pList(nullptr), m_hLostFocusWnd(nullptr), m_pOwner(nullptr), m_bKeepOnFocusLoss(0), m_bPickSingle(0),
      m_bDestroyOnClose(1), m_pfnSelect(nullptr), m_nSel(-1)
{
}

CUITp_PopupList::~CUITp_PopupList() {}

void CUITp_PopupList::SetRows(const std::vector<std::pair<DWORD, std::wstring>>& rows)
{
    m_rows = rows;
    m_nSel = -1;
    FillList();
}

void CUITp_PopupList::FillList()
{
    if (!m_pList)
        return;
    m_pList->DeleteAll();
    for (const auto& r : m_rows) {
        // The key goes in as the row's data and the text is set afterwards, which needs the valid
        // row index returned here.
        const int row = m_pList->InsertData(r.first, -1);
        if (row >= 0)
            m_pList->SetSubItemText(row, 0, r.second.c_str());
    }
}

int CUITp_PopupList::ShowUnder(POINT pt, int width)
{
    if (m_rows.empty()) {
        // The "none" row has key 0, so picking it closes the popup without calling the owner.
        // Being in the first branch, it is not taken for a single match in this call.
        m_rows.push_back(std::make_pair((DWORD)0, std::wstring(QuillonLang(L"Msg_NoneSearchBus"))));
        FillList();
        SetTimer(POPUP_LIST_TIMER, 3000, nullptr);
    } else if (m_rows.size() == 1 && m_bPickSingle) {
        Pick(0);
        return 2;
    }
    const int height = PopupListHeight((int)m_rows.size());
    if (HWND h = GetSafeHwnd()) {
        SetWindowPos(h, HWND_TOP, pt.x, pt.y, width, height, SWP_SHOWWINDOW);
        if (CFrame* page = GetFrame()) {
            RECT rc = {0, 0, width, height};
            page->SetCtrlRect(&rc, true);
        }
        if (m_pList) {
            RECT lr = {0, 0, width, height};
            m_pList->SetCtrlRect(&lr, true);
        }
    }
    return 1;
}

void CUITp_PopupList::Pick(int row)
{
    if (row < 0 || row >= (int)m_rows.size())
        return;
    // Copied before the callback, which may call SetRows and replace the rows.
    const DWORD key = m_rows[row].first;
    m_nSel = row;
    if (key && m_pfnSelect)
        m_pfnSelect(key, m_pOwner);
    Close();
}

void CUITp_PopupList::Close()
{
    KillTimer(POPUP_LIST_TIMER);
    if (!IsCreate())
        return;
    // Either way m_rows stays; a hidden window also keeps its list control.
    if (m_bDestroyOnClose)
        Destroy(0, FALSE);
    else
        ShowWindow(SW_HIDE);
}

int CUITp_PopupList::OnEsc(UINT, LONG)
{
    Close();
    return 1;
}

int CUITp_PopupList::OnEnter(UINT, LONG)
{
    // Without a list the row is -1, which Pick ignores, so the popup stays open.
    Pick(m_pList ? m_pList->GetCurSel() : -1);
    return 1;
}

LRESULT CUITp_PopupList::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        switch (code) {
        case XWND_EVENT_CREATE:
            XWnd::OnCreate(wParam, lParam);
            m_pList = static_cast<CHMIListCtrl*>(GetFrame()->GetCtrlByName(L"List_Choose_Field"));
            FillList();
            return 0;
        case XWND_EVENT_DESTROY:
            KillTimer(POPUP_LIST_TIMER);
            m_pList = nullptr;
            return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
        case XWND_EVENT_TIMER:
            // With the cursor still inside, the timer keeps running and the test is repeated at
            // the next tick.
            if (wParam == POPUP_LIST_TIMER && !CursorInside(GetSafeHwnd()))
                Close();
            return 0;
        case WM_KILLFOCUS:
            if (!m_bKeepOnFocusLoss)
                Close();
            break;
        default:
            break;
        }
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    if (ctrl == m_pList && (code == CTRL_EVENT_CLICK || code == CTRL_EVENT_SETCURSEL)) {
        const int row = m_pList->GetCurSel();
        if (row >= 0) {
            Pick(row);
            return 0;
        }
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}
