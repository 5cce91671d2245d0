/*
 * Runs the left panel of the video tab, which owns a bus tree object for its whole life. The
 * tree's window is made in the panel's create event and destroyed in its destroy event, while
 * layout mode and visibility are set from outside.
 */
#include "UI_Containers.h"

#include <time.h>

#include "Frame.h"
#include "QuillonModule.h"
#include "UI_BusTree.h"
#include "UserSettings.h"
#include "VideoState.h"

namespace {
const int kTreeTop = 36;   // below the panel's title
}

CUI_LeftUIContainer::CUI_LeftUIContainer()
    : m_nLayoutMode(0), m_bShown(1), m_tQueryDate(_time64(nullptr)),
      m_pBusTree(new CUI_BusTree(kQuillonModuleId, 0))
{
}

CUI_LeftUIContainer::~CUI_LeftUIContainer() { delete m_pBusTree; }

LRESULT CUI_LeftUIContainer::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl && code == XWND_EVENT_CREATE) {
        XWnd::OnCreate(wParam, lParam);
        RECT rc = GetFrame()->GetCtrlRect();
        // Only the top edge moves: a panel rect of 0 to 600 gives the tree 36 to 600.
        rc.top += kTreeTop;
        if (m_pBusTree->Create(L"Tp_QuillonTree", this, nullptr, &rc, 0x50000000, 0, FALSE))
            if (CFrame* page = m_pBusTree->GetFrame())
                page->SetCtrlRect(&rc, true);
        // The base create step has already run above, so this event must not reach the base
        // handler too.
        return 0;
    }
    // Only the window goes here; the object stays until the destructor deletes it.
    if (!ctrl && code == XWND_EVENT_DESTROY && m_pBusTree->IsCreate())
        m_pBusTree->Destroy(0, TRUE);
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

void CUI_LeftUIContainer::SetQueryDateAndSearch(int64_t t) { m_tQueryDate = t; }

void CUI_LeftUIContainer::LayoutForMode(int mode)
{
    m_nLayoutMode = mode;
    // The tree serves live monitoring, polling and the remote replay query.
    m_pBusTree->Show(mode == VIEW_MODE_LOCAL_REPLAY ? SW_HIDE : SW_SHOW);
}

void CUI_LeftUIContainer::ShowPanel(int show)
{
    // Any nonzero value is stored as 1, even before a window exists.
    m_bShown = show ? 1 : 0;
    if (IsCreate())
        ShowWindow(show ? SW_SHOW : SW_HIDE);
}
