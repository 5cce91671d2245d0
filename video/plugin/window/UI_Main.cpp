/*
 * Hosts the video tab: a left and a right panel with a draggable, collapsible divider between
 * them, the live and replay buttons and the settings popup. Control events arrive in OnXWndEvent,
 * while the shell's messages come through Notify, including the mouse moves that drive a divider
 * drag. A drag moves just a thin popup bar; the panels are resized once, on release. The view mode
 * lives in globals shared with the left panel, and a switch lays out the left panel before the
 * right one. Creation must find the required controls first, since later methods use their
 * pointers unchecked.
 */
#include "window/UI_Main.h"
#include <cwchar>
#include <utility>

#include "page/Frame.h"
#include "LogWriter.h"
#include "ModuleThreads.h"
#include "ModuleInterface.h"
#include "window/PluginUi.h"
#include "tree/UI_BusTree.h"
#include "module/VideoState.h"
#include "ctrls/CtrlBtn.h"

namespace {

const DWORD kPanelStyle = 0x50000000;   // WS_CHILD | WS_VISIBLE
const DWORD kBarStyle = 0x82000000;     // WS_POPUP | WS_CLIPCHILDREN
const DWORD kSetStyle = 0x820B0000;
const int kLeftMinWidth = 257;          // the drag keeps this much of the left panel
const int kRightMinWidth = 26;          // and this much of the right one

void SetSystemCursor(LPCWSTR id) { SetCursor(LoadCursorW(nullptr, id)); }

// Does nothing for a window that is not created or has no page.
void SetFrameRect(XWnd& wnd, RECT rc)
{
    if (CFrame* page = wnd.IsCreate() ? wnd.GetFrame() : nullptr)
        page->SetCtrlRect(&rc, true);
}

}  // namespace

CUI_SplitBar::CUI_SplitBar() : m_nWidth(0), m_nHeight(0), m_bShown(0), m_bDragging(0) {}

// The right panel receives the left one's address here; the link the other way is set in
// OnMainCreate.
CUI_Main::CUI_Main()
    : m_pRectContent(nullptr), m_pRectLeft(nullptr), m_pRectRight(nullptr), m_pBtnRealTime(nullptr),
      m_pBtnReplay(nullptr), m_right(&m_left), m_pSplitter(nullptr), m_pShrink(nullptr), m_bHoverShrink(0),
      m_bExpanded(1), m_nStartX(0), m_nStartY(0), m_nCurX(0), m_nLeftBound(0), m_nRightBound(0)
{
}

CUI_Main::~CUI_Main() {}

LRESULT CUI_Main::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        if (code == XWND_EVENT_CREATE)
            return OnMainCreate(wParam, lParam);
        if (code == XWND_EVENT_DESTROY) {
            OnMainDestroy(wParam, lParam);
            return 0;
        }
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    if (ctrl == m_pSplitter) {
        switch (code) {
        case CTRL_EVENT_MOUSEENTER:
        case CTRL_EVENT_MOUSEMOVE:
            // The shrink button lies on the splitter, so no resize cursor or drag is offered while
            // the mouse is over that button. A collapsed panel cannot be dragged either.
            if (!m_bHoverShrink && m_bExpanded)
                SetSystemCursor(IDC_SIZEWE);
            return 0;
        case CTRL_EVENT_LBUTTONDOWN:
            if (!m_bHoverShrink && m_bExpanded)
                StartDividerDrag();
            return 0;
        case CTRL_EVENT_CLICK:
        case CTRL_EVENT_RELEASEPOINT:
            // The release ends a drag wherever the mouse is.
            if (m_splitBar.m_bDragging)
                EndDividerDrag();
            return 0;
        case CTRL_EVENT_MOVED:
        case CTRL_EVENT_RESIZED:
            // Keeps the button on the splitter when the page's layout moves or resizes it.
            PlaceShrinkButton();
            return 0;
        default:
            break;
        }
    } else if (ctrl == m_pShrink) {
        switch (code) {
        case CTRL_EVENT_MOUSEENTER:
            m_bHoverShrink = 1;
            break;
        case CTRL_EVENT_MOUSELEAVE:
            m_bHoverShrink = 0;
            break;
        case CTRL_EVENT_CLICK:
            Collapse(m_pShrink->IsChecked() != 0);   // the button has already toggled
            return 0;
        default:
            break;
        }
    } else if (code == CTRL_EVENT_CLICK) {
        if (IsCtrl(ctrl, L"btn_RealTimeVideo")) {
            SwitchFamily(true);
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_RePlayVideo")) {
            SwitchFamily(false);
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_Set")) {
            OpenSettings();
            return 0;
        }
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

int CUI_Main::OnMainCreate(UINT wParam, LONG lParam)
{
    XWnd::OnCreate(wParam, lParam);
    ServeOperatorDuringStart();
    CFrame* page = GetFrame();
    m_pRectContent = page->GetCtrlByName(L"Rect_QuillonContent");
    m_pRectLeft = page->GetCtrlByName(L"Rect_QuillonContentLeft");
    m_pRectRight = page->GetCtrlByName(L"Rect_QuillonContentRight");
    m_pBtnRealTime = static_cast<CHMICtrlBtn*>(page->GetCtrlByName(L"btn_RealTimeVideo"));
    m_pBtnReplay = static_cast<CHMICtrlBtn*>(page->GetCtrlByName(L"btn_RePlayVideo"));
    m_pSplitter = page->GetCtrlByName(L"btn_SplitterH");
    m_pShrink = static_cast<CHMICtrlBtn*>(page->GetCtrlByName(L"btn_ShrinkH"));
    CHMICtrlBase* set = page->GetCtrlByName(L"btn_Set");
    // The null checks come first, so the type checks never follow a null pointer. btn_Set is not
    // among them: without it the window still opens, just with no way to the settings.
    if (!m_pRectContent || !m_pRectLeft || !m_pRectRight || !m_pBtnRealTime || !m_pBtnReplay || !m_pSplitter ||
        !m_pShrink || m_pBtnRealTime->GetCtrlType() != CTRL_TYPE_BUTTON ||
        m_pBtnReplay->GetCtrlType() != CTRL_TYPE_BUTTON || m_pShrink->GetCtrlType() != CTRL_TYPE_BUTTON) {
        CLogWriter::WriteFormat(L"CUI_Main: a control of Tp_Quillon is missing, the window is not made");
        return 1;
    }
    SizePageToCreateRect(*this);
    ServeOperatorDuringStart();
    // Read after the page has taken its final size, so the panels are created with the rectangles
    // they will really have.
    RECT left = m_pRectLeft->GetCtrlRect(), right = m_pRectRight->GetCtrlRect();
    // Set before the left panel is created, so that its first mode change already reaches the
    // right one.
    m_left.SetRightPanel(&m_right);
    // Each panel is a step of the module's start: the operator is served between them.
    bool made = m_left.Create(L"Tp_QuillonContentLeft", this, nullptr, &left, kPanelStyle, 0, FALSE) != 0;
    ServeOperatorDuringStart();
    // The right panel is not attempted when the left one failed.
    made = made && m_right.Create(L"Tp_QuillonContainerRight", this, nullptr, &right, kPanelStyle, 0, FALSE);
    if (!made) {
        CLogWriter::WriteFormat(L"CUI_Main: a panel page is missing, the window is not made");
        return 1;
    }
    ServeOperatorDuringStart();
    SetFrameRect(m_left, left);
    SetFrameRect(m_right, right);
    m_pBtnRealTime->SetCheck(1);
    m_pBtnReplay->SetCheck(0);
    m_left.LayoutForMode(VIEW_MODE_LIVE);
    ServeOperatorDuringStart();
    m_right.ShowMode(g_nViewMode);
    AddCursorCtrl(m_pBtnRealTime);
    AddCursorCtrl(m_pBtnReplay);
    AddCursorCtrl(m_pShrink);
    if (set)
        AddCursorCtrl(set);
    PlaceShrinkButton();
    return 0;
}

void CUI_Main::OnMainDestroy(UINT wParam, LONG lParam)
{
    XWnd::OnDestroy(wParam, lParam);
    if (m_splitBar.IsCreate())
        m_splitBar.Destroy(0, 1);   // now: a new drag may start before a posted close would arrive
    // With the flag down, mouse moves that still arrive through Notify no longer reach
    // MoveDivider.
    m_splitBar.m_bDragging = 0;
    if (m_set.IsCreate())
        m_set.Destroy(0, 1);
    // The right panel closes before the left one, whose address it holds.
    if (m_right.IsCreate())
        m_right.Destroy(0, 0);
    if (m_left.IsCreate())
        m_left.Destroy(0, 0);
}

void CUI_Main::ShowMain(int showCommand)
{
    ShowWindow(showCommand);
    // A collapsed left panel is already hidden and must stay so when the tab is shown again.
    if (m_bExpanded)
        m_left.ShowPanel(showCommand != SW_HIDE);
    m_right.ShowPanel(showCommand != SW_HIDE);
}

void CUI_Main::Notify(unsigned int code, void* data)
{
    // The tree sees each code first, including those handled below, as long as its window exists.
    if (CUI_BusTree* tree = m_left.GetBusTree())
        if (tree->IsCreate())
            tree->Notify(code, data);
    // The high word of the code selects the message, and with it the meaning of data: a pointer to
    // an int for the answer, a pointer to a rectangle, or a mouse position packed into the pointer
    // value itself.
    const unsigned int kind = code >> 16;
    if (kind == MODULE_KIND_QUERY_CLOSE) {
        // The shell asks before closing: 1 when video is open.
        if (int* answer = static_cast<int*>(data))
            *answer = m_right.IsAnyVideoOpen();
        return;
    }
    if (kind == (WM_MODULE_MOVE_CODE >> 16)) {
        // The shell's content area moved or changed size: the tab's page takes
        // it, and the layout's controls and panels follow their edges.
        CFrame* page = GetFrame();
        if (page && data) {
            RECT rc = *static_cast<const RECT*>(data);
            page->SetCtrlRect(&rc, true);
        }
        return;
    }
    if (kind == (WM_MODULE_MOUSE_MOVE >> 16) && m_splitBar.m_bDragging)
        MoveDivider((UINT_PTR)data);
}

void CUI_Main::SwitchFamily(bool live)
{
    // The buttons are set before the early return, so a click on the active one cannot leave it
    // unchecked.
    m_pBtnRealTime->SetCheck(live ? 1 : 0);
    m_pBtnReplay->SetCheck(live ? 0 : 1);
    // The swap below relies on g_nOtherViewMode holding a mode of the other family. From polling
    // with remote replay stored, a click on replay gives remote replay and stores polling; a click
    // on live swaps them back.
    if (live ? IsLiveViewMode(g_nViewMode) : IsReplayViewMode(g_nViewMode))
        return;
    // Each family comes back to the mode it was left in.
    std::swap(g_nViewMode, g_nOtherViewMode);
    m_left.LayoutForMode(g_nViewMode);
    m_right.ShowMode(g_nViewMode);
}

void CUI_Main::StartDividerDrag()
{
    SetSystemCursor(IDC_SIZEWE);
    HWND host = GetSafeHwndEx();
    const RECT left = m_pRectLeft->GetCtrlRect(), right = m_pRectRight->GetCtrlRect();
    const RECT split = m_pSplitter->GetCtrlRect();
    // The bar is a popup window, so the positions and limits of the drag are kept in screen
    // coordinates.
    POINT l = {left.left, left.top}, r = {right.right, right.top}, s = {split.left, split.top};
    ClientToScreen(host, &l);
    ClientToScreen(host, &r);
    ClientToScreen(host, &s);
    // With the left panel starting at 100 and the right one ending at 1100, the bar may move from
    // 357 to 1074.
    m_nLeftBound = l.x + kLeftMinWidth;
    m_nRightBound = r.x - kRightMinWidth;
    // Start and current position begin equal, so a press and release without movement changes
    // nothing.
    m_nStartX = m_nCurX = s.x;
    m_nStartY = s.y;
    const int w = split.right - split.left, h = split.bottom - split.top;
    RECT bar = {s.x, s.y, s.x + w, s.y + h};
    if (!m_splitBar.IsCreate() &&
        !m_splitBar.Create(L"Tp_SplitDragBar", this, nullptr, &bar, kBarStyle, 0, FALSE)) {
        CLogWriter::WriteFormat(L"CUI_Main: the drag bar could not be made");
        return;
    }
    m_splitBar.m_nWidth = w;
    m_splitBar.m_nHeight = h;
    // The bar stays hidden until the first accepted move, so a plain click does not flash it.
    m_splitBar.ShowWindow(SW_HIDE);
    m_splitBar.m_bShown = 0;
    // Set last: if the bar could not be created, no drag is under way and later moves are ignored.
    m_splitBar.m_bDragging = 1;
}

void CUI_Main::MoveDivider(UINT_PTR packedPoint)
{
    // The casts to short keep the sign of positions left of or above the window: 0xFFF6 becomes
    // -10 rather than 65526.
    POINT p = {(short)LOWORD(packedPoint), (short)HIWORD(packedPoint)};
    ClientToScreen(GetSafeHwndEx(), &p);
    p.y = m_nStartY;
    // A move beyond the limits is ignored, not clamped, so the bar stays at the last position
    // accepted.
    if (p.x < m_nLeftBound || p.x > m_nRightBound)
        return;
    m_nCurX = p.x;
    if (HWND bar = m_splitBar.GetSafeHwnd()) {
        SetWindowPos(bar, HWND_TOP, p.x, p.y, m_splitBar.m_nWidth, m_splitBar.m_nHeight,
                     SWP_NOACTIVATE | (m_splitBar.m_bShown ? 0 : SWP_SHOWWINDOW));
        m_splitBar.m_bShown = 1;
    }
}

void CUI_Main::EndDividerDrag()
{
    m_splitBar.m_bDragging = 0;
    if (m_splitBar.IsCreate())
        m_splitBar.Destroy(0, 1);   // now: a new drag may start before a posted close would arrive
    // The distance from the last accepted position, not from where the button was released. Being
    // a difference, it applies to the page's coordinates as well: from 400 to 460 the right
    // panel's left edge, the splitter and the left panel's right edge each move by 60.
    const int d = m_nCurX - m_nStartX;
    if (d == 0)
        return;
    RECT right = m_pRectRight->GetCtrlRect();
    right.left += d;
    m_pRectRight->SetCtrlRect(&right, true);
    UpdateWindow(GetSafeHwndEx());
    SetFrameRect(m_right, right);
    const RECT split = m_pSplitter->GetCtrlRect();
    MoveSplitterTo(split.left + d);
    RECT left = m_pRectLeft->GetCtrlRect();
    left.right += d;
    m_pRectLeft->SetCtrlRect(&left, true);
    SetFrameRect(m_left, left);
}

void CUI_Main::MoveSplitterTo(int x)
{
    const RECT split = m_pSplitter->GetCtrlRect();
    m_pSplitter->MoveCtrl2Pos(x, split.top);
    PlaceShrinkButton();
    if (CFrame* page = GetFrame())
        page->Redraw(nullptr, 0);
}

void CUI_Main::PlaceShrinkButton()
{
    if (!m_pSplitter || !m_pShrink)
        return;
    const RECT split = m_pSplitter->GetCtrlRect(), shrink = m_pShrink->GetCtrlRect();
    const int h = shrink.bottom - shrink.top;
    // Centres the button vertically on the splitter: a splitter of height 600 at top 0 and a
    // button of height 60 give 270.
    m_pShrink->MoveCtrl2Pos(split.left, split.top + ((split.bottom - split.top) - h) / 2);
}

void CUI_Main::SetRightPanelLeft(int left)
{
    if (!m_right.IsCreate())
        return;
    RECT rc = m_right.GetFrame()->GetCtrlRect();
    // Only the left edge moves, so the right panel grows or shrinks while its right edge stays
    // put.
    rc.left = left;
    m_right.GetFrame()->SetCtrlRect(&rc, true);
}

void CUI_Main::Collapse(bool collapse)
{
    const RECT split = m_pSplitter->GetCtrlRect();
    const int splitWidth = split.right - split.left;
    if (collapse) {
        // The left panel's own rectangle is left alone here, which is what lets expanding find the
        // old width again. With content starting at 0, a splitter 8 wide and a left panel ending
        // at 300, collapsing puts the right panel at 8 and expanding puts it at 308.
        const RECT content = m_pRectContent->GetCtrlRect();
        MoveSplitterTo(content.left);
        m_left.ShowPanel(0);
        SetRightPanelLeft(content.left + splitWidth);
        m_bExpanded = 0;
    } else {
        const RECT left = m_left.GetFrame()->GetCtrlRect();
        MoveSplitterTo(left.right);
        m_left.ShowPanel(1);
        // ShowPanel lays out for the mode the panel last had; this call makes sure it ends in the
        // current one.
        m_left.LayoutForMode(g_nViewMode);
        SetRightPanelLeft(left.right + splitWidth);
        m_bExpanded = 1;
    }
    // The button has moved away with the splitter, perhaps without a leave event. A flag left set
    // would block the resize cursor and the next drag.
    m_bHoverShrink = 0;
}

void CUI_Main::OpenSettings()
{
    // Each opening shows the values in use now.
    if (m_set.IsCreate())
        m_set.Destroy(0, 1);
    if (!m_set.Create(L"Cons_Set", this, nullptr, nullptr, kSetStyle, 0, FALSE)) {
        CLogWriter::WriteFormat(L"CUI_Main: the settings popup could not be made");
        return;
    }
    HWND popup = m_set.GetSafeHwnd();
    if (!popup)
        return;
    const RECT area = m_pRectRight->GetCtrlRect();
    POINT topRight = {area.right, area.top};
    ClientToScreen(GetSafeHwndEx(), &topRight);
    RECT rc;
    GetWindowRect(popup, &rc);
    // Aligns the popup's right edge with that of the right panel's area: with the corner at 1200
    // and a width of 300 it starts at 900. SWP_NOSIZE makes the two zero sizes irrelevant.
    SetWindowPos(popup, HWND_TOP, topRight.x - (rc.right - rc.left), topRight.y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
}
