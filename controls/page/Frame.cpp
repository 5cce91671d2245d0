// Page of controls: creation, message translation, delayed press, Tab order,
// event routing and the shared back buffer.
#include "page/Frame.h"

#include <windowsx.h>

#include <cwchar>

#include "page/Agent.h"
#include "layout/CtrlInfo.h"
#include "Trace.h"
#include "ctrls/CtrlRadio.h"
#include "page/HeldLocks.h"

// One back buffer serves all pages of the process. s_nXDCRef counts the references they take on
// it, and the agent's lock guards it through LockBuffer and UnlockBuffer.
XDC* CFrame::s_pXDC = nullptr;
HBITMAP CFrame::s_hBmp = nullptr;
HGDIOBJ CFrame::s_hOldBmp = nullptr;
int CFrame::s_nXDCRef = 0;
// At most one press is held at a time, for whichever page s_pDelayedFrame names; s_ptMouseDown is
// its place in client coordinates.
int CFrame::s_bIsMouseEventDelaying = 0;
CFrame* CFrame::s_pDelayedFrame = nullptr;
POINT CFrame::s_ptMouseDown = {0, 0};
const int CFrame::DELAY_LBUTTONDOWN_TIMER_ID;
const int CFrame::DELAY_LBUTTONDOWN_TIMER_INTERVAL;

namespace {

// The top page (type 100) that has the focus; UI thread.
CFrame* s_pFocusTopFrame = nullptr;

const UINT kDibHeaderSize = 44;   // the historical header size field of the back buffer

POINT PointOf(LPARAM lParam)
{
    // The signed macros matter: with the mouse captured, a pointer left of or above the window has
    // negative coordinates, which LOWORD would turn into large positive ones.
    POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    return pt;
}

POINT CentreOf(const RECT& rc)
{
    POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    return pt;
}

bool IsNativeType(int type)
{
    return type >= 100;
}

}  // namespace

// ---- gesture observer ----

CWGestureObserver::~CWGestureObserver() {}

int CWGestureObserver::Report(const tagGestureReport& r)
{
    if (!m_pFrame)
        return 0;
    CHMICtrlBase* active = m_pFrame->GetActiveCtrl();
    CEventSink* target = nullptr;
    if (active && active->IsContainer())
        target = static_cast<CHMICtrlContainer*>(active);
    else
        target = m_pFrame->GetEventSink();
    if (!target)
        return 0;
    int result = target->OnHMIGesture(r.valid, r.code, r.valid2);
    // A handled gesture discards the held press, so the stroke does not also press a control.
    if (result)
        CFrame::EndMouseEventDelay();
    return result;
}

// ---- construction ----

void CFrame::InitMembers(CAgent* agent)
{
    m_nIndex = -1;
    m_bBackground = 0;
    m_bCreated = 0;
    m_bAction = 1;
    m_pAgent = agent;
    m_bGesture = 0;
    m_pGesture = new CWGestureObserver(this);
    m_bFocusShown = 0;
    m_bTooltipShow = 0;
    m_bLabelCanDrag = 0;
}

CFrame::CFrame(CAgent* agent, int index)
{
    InitMembers(agent);
    m_nIndex = index;
    CParserBase* reader = agent ? agent->GetParser() : nullptr;
    if (reader && index != -1) {
        wchar_t name[CTRL_INFO_NAME_LEN] = {0};
        reader->GetFrameName(index, name);
        name[CTRL_INFO_NAME_LEN - 1] = 0;
        if (name[0])
            SetCtrlName(name);
    }
    if (!GetCtrlName())
        SetCtrlName(L"Frame");
}

CFrame::CFrame(CAgent* agent, const wchar_t* name)
{
    InitMembers(agent);
    SetCtrlName(name ? name : L"Frame");
}

CFrame::~CFrame()
{
    if (s_pFocusTopFrame == this) {
        KillFocus();
        s_pFocusTopFrame = nullptr;
    }
    // A held press must not be delivered to a page that is gone.
    if (s_pDelayedFrame == this)
        EndMouseEventDelay();
    delete m_pGesture;
    m_pGesture = nullptr;
    // Inside a destructor the call stays in this class: a derived page's override would no longer
    // run.
    Destroy();
}

int CFrame::GetCtrlType() const
{
    return (int)m_nID == FRAME_TEMPLATE_ID ? CTRL_TYPE_FRAMETEMPLATE : CTRL_TYPE_FRAME;
}

// A template page answers for its whole rectangle, so a hit on one of its children reports the
// page.
CHMICtrlBase* CFrame::HitTest(POINT& pt, int deep)
{
    if (GetCtrlType() == CTRL_TYPE_FRAMETEMPLATE)
        return PtInRect(&m_rcCtrl, pt) ? this : nullptr;
    return CHMICtrlContainer::HitTest(pt, deep);
}

// Sets the page up in a fixed order: buffer and rectangle first, then the window and styles, then
// the children, and the create event last, so that sinks find the controls loaded. A second call
// returns 0 until Destroy clears m_bCreated.
int CFrame::Create(HWND hwnd, SIZE* size, int loadControls)
{
    if (!hwnd || m_bCreated)
        return 0;
    m_bCreated = 1;
    SIZE sz;
    if (size) {
        sz = *size;
    } else {
        RECT client = {0, 0, 0, 0};
        GetClientRect(hwnd, &client);
        sz.cx = client.right - client.left;
        sz.cy = client.bottom - client.top;
    }
    HDC hdc = GetDC(hwnd);
    CreateXDC(hdc, &sz);
    ReleaseDC(hwnd, hdc);
    RECT rc = {0, 0, sz.cx, sz.cy};
    CHMICtrlBase::Create(hwnd, m_nID, CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE, &rc, 1, 3);
    SetEventSink(static_cast<CEventSink*>(this));
    if (loadControls)
        InitCtrl();
    SetStyle(CTRL_STYLE_FOCUS, 0, 0);
    FireEvent(CTRL_EVENT_FRAMECREATE, 0, 0);
    return 1;
}

int CFrame::Create(CFrame* source)
{
    if (m_bCreated || !source)
        return 0;
    if (m_listSink.GetCount() == 0)
        for (int i = 0; i < source->m_listSink.GetCount(); ++i)
            RegisterEventSink(source->m_listSink.GetAt(i));
    Create(source->GetParentHwnd(), nullptr, 1);
    return 1;
}

void CFrame::CreateFrameTemplet()
{
    if (m_bCreated)
        return;
    m_bCreated = 1;
    // CreateXDC sets m_rcCtrl to a rectangle at 0,0, so the position the page was given is kept
    // here and written back.
    const RECT placed = m_rcCtrl;
    {
        CScopedCS<CFrame> buffer(this);
        ++s_nXDCRef;
    }
    if (m_hParent && !s_pXDC) {
        SIZE sz = {placed.right - placed.left, placed.bottom - placed.top};
        HDC hdc = GetDC(m_hParent);
        CreateXDC(hdc, &sz);
        ReleaseDC(m_hParent, hdc);
        m_rcCtrl = placed;
    }
    InitCtrl();
    MoveCtrl2Pos(placed.left, placed.top);
}

// The flag is cleared first, so a repeated call does nothing and the buffer is not released twice.
// The event goes out while the children still exist.
void CFrame::Destroy()
{
    if (!m_bCreated)
        return;
    m_bCreated = 0;
    FireEvent(CTRL_EVENT_FRAMEDESTROY, 0, 0);
    // The children's images and fonts go back to the caches before the
    // children are deleted; afterwards there would be nothing left to walk.
    RemoveCtrlBmp(this);
    RemoveCtrlFont(this);
    RemoveAll();
    ReleaseXDC();
}

// ---- loading ----

int CFrame::InitCtrl()
{
    CParserBase* reader = m_pAgent ? m_pAgent->GetParser() : nullptr;
    if (!reader)
        return 0;
    const bool byName = m_nIndex == -1;
    if (byName && !GetCtrlName())
        return 0;
    // The reader keeps its selection between calls, so it is held for the whole load; another
    // thread selecting a page in between would redirect the records read here.
    CScopedCS<CParserBase> held(reader);
    auto selectSelf = [&]() {
        return byName ? reader->SelectFrame(GetCtrlName()) : reader->SelectFrameByIndex(m_nIndex);
    };
    if (!selectSelf())
        return 0;
    const int count = reader->GetCtrlCount();
    int spaces[CTRL_INFO_SLOTS];
    CTRL_INFO info;
    memset(spaces, 0, sizeof(spaces));
    info.item_offsets = spaces;
    if (reader->GetFrameInfo(&info))
        InsertCtrl(&info, nullptr, m_pAgent);
    for (int i = 0; i < count; ++i) {
        info.Init();
        memset(spaces, 0, sizeof(spaces));
        info.item_offsets = spaces;
        if (!reader->GetCtrlInfo(i, &info) || info.type == 0)
            continue;
        CHMICtrlBase* ctrl = InsertCtrl(&info, nullptr, m_pAgent);
        if (info.type == CTRL_TYPE_FRAMETEMPLATE)
            selectSelf();   // the template's own loading selected its page
        if (ctrl && ctrl->IsContainer() && ctrl->GetCtrlType() != CTRL_TYPE_FRAMETEMPLATE)
            InsertSubCtrl(static_cast<CHMICtrlContainer*>(ctrl));
    }
    return 1;
}

int CFrame::InsertSubCtrl(CHMICtrlContainer* container)
{
    CParserBase* reader = m_pAgent ? m_pAgent->GetParser() : nullptr;
    if (!reader || !container || !container->GetCtrlName())
        return 0;
    // InitCtrl and the outer levels of this recursion hold the same lock already, so it has to
    // allow re-entry by its thread.
    CScopedCS<CParserBase> held(reader);
    if (!reader->SelectSubNode(container->GetCtrlName()))
        return 0;
    const int count = reader->GetSubCtrlCount();
    for (int i = 0; i < count; ++i) {
        CTRL_INFO info;
        if (!reader->GetSubCtrlInfo(i, &info))
            continue;
        CHMICtrlBase* ctrl = InsertCtrl(&info, container, m_pAgent);
        if (ctrl && ctrl->IsContainer() && ctrl->GetCtrlType() != CTRL_TYPE_FRAMETEMPLATE) {
            InsertSubCtrl(static_cast<CHMICtrlContainer*>(ctrl));
            // The nested call moved the reader's selection to the inner container; without
            // selecting this one again, the next index would read from the wrong node.
            reader->SelectSubNode(container->GetCtrlName());
        }
    }
    return 1;
}

void CFrame::SetText(CHMICtrlBase* ctrl, const wchar_t* text)
{
    if (m_pAgent)
        m_pAgent->SetText(ctrl, text);
}

// ---- removal ----

void CFrame::UnRegisterDelayTree(CHMICtrlBase* ctrl)
{
    // Nested delayed controls go with their container.
    for (int i = m_listDelay.GetCount() - 1; i >= 0; --i) {
        // Walking from the tail keeps the remaining indexes right when an entry is detached. The
        // parent walk starts at the entry itself, so ctrl is taken out along with its descendants.
        CHMICtrlBase* d = m_listDelay.GetAt(i);
        for (CHMICtrlBase* p = d; p; p = p->GetParentCtrl()) {
            if (p == ctrl) {
                m_listDelay.Detach(d);
                break;
            }
        }
    }
}

// Handles direct children only. The helpers walk the live control tree, so the delay entries,
// images and fonts go first and the base class removes the control last.
void CFrame::RemoveCtrl(CHMICtrlBase* ctrl)
{
    if (!ctrl || !m_listCtrl.Contains(ctrl))
        return;
    UnRegisterDelayTree(ctrl);
    RemoveCtrlBmp(ctrl);
    RemoveCtrlFont(ctrl);
    CHMICtrlContainer::RemoveCtrl(ctrl);
}

void CFrame::RemoveAll()
{
    m_listDelay.AddTail(nullptr, false);
    // The delay list holds bare pointers, so it is emptied before the children go.
    m_listDelay.RemoveAll();
    CHMICtrlContainer::RemoveAll();
}

void CFrame::RemoveCtrlBmp(CHMICtrlBase* ctrl)
{
    if (!m_pAgent || !ctrl)
        return;
    // Image lists may hold empty slots (state images) and images the caller
    // set and owns: every cached entry goes back, nothing else is touched.
    const int n = ctrl->GetImageCount();
    for (int i = 0; i < n; ++i)
        if (XBMP* b = ctrl->GetImage(i))
            m_pAgent->GetLibImage().RemoveCachedBmp(b);
    ctrl->SetImage(nullptr, 0);
    if (ctrl->IsContainer()) {
        CHMICtrlContainer* c = static_cast<CHMICtrlContainer*>(ctrl);
        for (unsigned i = 0; i < c->GetCtrlSize(); ++i)
            RemoveCtrlBmp(c->GetAt((int)i));
    }
}

void CFrame::RemoveCtrlFont(CHMICtrlBase* ctrl)
{
    if (!m_pAgent || !ctrl)
        return;
    // Ends only when slot 0 is empty, so it relies on RemoveFont taking f out and the next font
    // moving up.
    while (XFONT* f = ctrl->GetFont(0)) {
        m_pAgent->GetLibFont().RemoveCachedFont(f);
        ctrl->RemoveFont(f);
    }
    if (ctrl->IsContainer()) {
        CHMICtrlContainer* c = static_cast<CHMICtrlContainer*>(ctrl);
        for (unsigned i = 0; i < c->GetCtrlSize(); ++i)
            RemoveCtrlFont(c->GetAt((int)i));
    }
}

// ---- sinks and delayed controls ----

void CFrame::RegisterEventSink(CEventSink* sink)
{
    if (sink && !m_listSink.Contains(sink))
        m_listSink.AddTail(sink, false);
}

void CFrame::UnRegisterEventSink(CEventSink* sink)
{
    m_listSink.Detach(sink);
}

void CFrame::RegisterDelayCtrl(CHMICtrlBase* ctrl)
{
    if (ctrl && !m_listDelay.Contains(ctrl))
        m_listDelay.AddTail(ctrl, false);
}

void CFrame::UnRegisterDelayCtrl(CHMICtrlBase* ctrl)
{
    m_listDelay.Detach(ctrl);
}

// ---- messages ----

int CFrame::TriggerMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_MOUSEMOVE:
        if (PreTranslateMouseMsg(msg, wParam, lParam))
            return 1;
        return OnMouseMove((int)wParam, PointOf(lParam));
    case WM_LBUTTONDOWN:
        if (PreTranslateMouseMsg(msg, wParam, lParam))
            return 1;
        // With the capture, the release reaches this window even when the pointer has left it. A
        // held press returns above and takes no capture.
        SetCapture(m_hParent);
        return OnLButtonDown((int)wParam, PointOf(lParam));
    case WM_LBUTTONUP: {
        if (PreTranslateMouseMsg(msg, wParam, lParam))
            return 1;
        int r = OnLButtonUp((int)wParam, PointOf(lParam));
        ReleaseCapture();
        return r;
    }
    case WM_LBUTTONDBLCLK:
        // A class with double clicks turns the second of two quick presses
        // into this message instead of a press: it is a press all the same
        // (focus, the pressed control, capture), or its release reaches no
        // pressed control and the operator's second click is lost.
        if (!PreTranslateMouseMsg(WM_LBUTTONDOWN, wParam, lParam)) {
            SetCapture(m_hParent);
            OnLButtonDown((int)wParam, PointOf(lParam));
        }
        return OnLButtonDblClk((int)wParam, PointOf(lParam));
    case WM_RBUTTONDOWN:
        PreTranslateMouseMsg(msg, wParam, lParam);
        OnRButtonDown((int)wParam, PointOf(lParam));
        return 0;
    case WM_RBUTTONUP:
        PreTranslateMouseMsg(msg, wParam, lParam);
        OnRButtonUp((int)wParam, PointOf(lParam));
        return 0;
    case WM_KEYDOWN:
        return OnKeyDown(LOWORD(wParam), LOWORD(lParam), HIWORD(lParam));
    case WM_KEYUP:
        return OnKeyUp(LOWORD(wParam), LOWORD(lParam), HIWORD(lParam));
    case WM_CHAR:
        return OnChar(LOWORD(wParam), LOWORD(lParam), HIWORD(lParam));
    case WM_MOUSEWHEEL: {
        // The wheel delta is the high word of wParam, so its sign is the sign of the 32-bit value:
        // -120 counts as down.
        FireEvent((LONG)wParam < 0 ? CTRL_EVENT_WHEELDOWN : CTRL_EVENT_WHEELUP, (UINT)wParam, (LONG)lParam);
        POINT pt = PointOf(lParam);
        // Unlike the other mouse messages, the wheel carries screen coordinates.
        ScreenToClient(m_hParent, &pt);
        int r = OnMouseWheel(LOWORD(wParam), (short)HIWORD(wParam), pt);
        // Scrolling can put another control under a pointer that has not moved, so a move is sent
        // to update it.
        OnMouseMove(LOWORD(wParam), pt);
        return r;
    }
    default:
        return 0;
    }
}

// Returns 1 when the press is held back and the caller must not deliver it. That happens over a
// registered delay control; the timer or the release delivers it later. For a release it returns
// 0, so that the caller goes on with the normal handling.
int CFrame::PreTranslateMouseMsg(UINT msg, WPARAM, LPARAM lParam)
{
    if (msg == WM_LBUTTONDOWN) {
        POINT pt = PointOf(lParam);
        for (int i = 0; i < m_listDelay.GetCount(); ++i) {
            CHMICtrlBase* c = m_listDelay.GetAt(i);
            if (!c || c->IsDelayMask() || !c->CHMICtrlBase::HitTest(pt, 0))
                continue;
            if (s_bIsMouseEventDelaying && s_pDelayedFrame != this)
                EndMouseEventDelay();
            StartMouseEventDelay(this, 1, pt);
            return 1;
        }
        return 0;
    }
    if (msg == WM_LBUTTONUP && s_bIsMouseEventDelaying) {
        // The release came before the timer, so the press is delivered now. It is painted at once
        // and the thread sleeps briefly, since a release right behind it would leave the pressed
        // look unseen.
        const POINT held = s_ptMouseDown;
        EndMouseEventDelay();
        OnLButtonDown(0, held);
        Redraw(&m_rcCtrl, 1);
        Sleep(DELAY_RELEASE_SHOW_PRESS_MS);
    }
    return 0;
}

int CFrame::StartMouseEventDelay(const CFrame* frame, int, POINT pt)
{
    if (!frame)
        return 0;
    // Kills the timer of the page held before, which may belong to another window, where the same
    // id would not replace it.
    EndMouseEventDelay();
    SetTimer(frame->GetParentHwnd(), DELAY_LBUTTONDOWN_TIMER_ID, DELAY_LBUTTONDOWN_TIMER_INTERVAL,
             Delay_LButtonDown_TimerProc);
    s_ptMouseDown = pt;
    s_pDelayedFrame = const_cast<CFrame*>(frame);
    s_bIsMouseEventDelaying = 1;
    return 1;
}

void CFrame::EndMouseEventDelay()
{
    if (s_pDelayedFrame)
        KillTimer(s_pDelayedFrame->GetParentHwnd(), DELAY_LBUTTONDOWN_TIMER_ID);
    s_bIsMouseEventDelaying = 0;
    s_pDelayedFrame = nullptr;
}

void CALLBACK CFrame::Delay_LButtonDown_TimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    CFrame* frame = s_pDelayedFrame;
    const POINT pt = s_ptMouseDown;
    // KillTimer leaves a timer message that is already queued, so the callback can still come
    // after the press was ended.
    if (!s_bIsMouseEventDelaying || !frame) {
        EndMouseEventDelay();
        return;
    }
    // A handler may delete the page during the press, so frame is not used afterwards;
    // EndMouseEventDelay reads the static, which the destructor has cleared by then. A timer
    // repeats until it is killed, so the second call is needed for a single press.
    frame->OnLButtonDown(0, pt);
    EndMouseEventDelay();
}

int CFrame::OnLButtonDown(int flags, const POINT& pt)
{
    int result = 0;
    int taken = 0;
    CHMICtrlBase* active = m_pActiveCtrl;
    if (active && active->GetCtrlType() == CTRL_TYPE_COMBO && active->OnLButtonDown(flags, pt)) {
        // An open drop-down list lies over the other controls.
        m_nPressTaken = 1;
        // The list took the press, so no child is left waiting for the release; OnLButtonUp offers
        // it to the combo first.
        m_pPressCtrl = nullptr;
        result = taken = 1;
    } else {
        result = CHMICtrlContainer::OnLButtonDown(flags, pt);
        taken = m_nPressTaken;
    }
    if (taken && m_bGesture && PtInRect(&m_rcCtrl, pt))
        m_pGesture->AddPoint(pt.x, pt.y);
    if (m_bBackground)
        return result;
    return taken ? 1 : 0;
}

int CFrame::OnLButtonUp(int flags, const POINT& pt)
{
    if (m_bGesture) {
        const int accepted = m_pGesture->Evaluate();
        // Reset comes before the verdict is used, so the next stroke starts without old points
        // either way. An accepted gesture uses up the release.
        m_pGesture->Reset();
        if (accepted)
            return 1;
    } else {
        m_pGesture->Reset();
    }
    CHMICtrlBase* active = m_pActiveCtrl;
    if (active && active->GetCtrlType() == CTRL_TYPE_COMBO) {
        if (int r = active->OnLButtonUp(flags, pt))
            return r;
    }
    return CHMICtrlContainer::OnLButtonUp(flags, pt);
}

int CFrame::OnMouseMove(int flags, const POINT& pt)
{
    const bool held = (flags & MK_LBUTTON) != 0;
    if (held && m_bGesture && PtInRect(&m_rcCtrl, pt))
        m_pGesture->AddPoint(pt.x, pt.y);
    if (!CHMICtrlBase::OnMouseMove(flags, pt))
        return 0;
    int handled = 0;
    // Tail to head, so the child painted on top is asked first. The result is the number of
    // children that handled the move: at most 1 with the button held, else at most 2.
    for (int i = m_listCtrl.GetCount() - 1; i >= 0; --i) {
        CHMICtrlBase* c = m_listCtrl.GetAt(i);
        if (!c || !c->OnMouseMove(flags, pt))
            continue;
        ++handled;
        if (held || handled == 2)
            break;   // the one the pointer leaves and the one it enters
    }
    return handled;
}

int CFrame::OnKeyDown(int key, int repeat, int keyFlags)
{
    if (int r = CHMICtrlContainer::OnKeyDown(key, repeat, keyFlags))
        return r;
    if (key == VK_TAB) {
        GotoNextActiveCtrl();
        // The result is 0 when this page shows no outline of its own, as after its last child; an
        // outer page that routed the key here can then take the Tab itself.
        return m_bFocusShown;
    }
    if (key == VK_SPACE) {
        // Space acts as a click at the control's centre: the press here, the release in OnKeyUp.
        if (m_pActiveCtrl && m_bFocusShown)
            m_pActiveCtrl->OnLButtonDown(0, CentreOf(m_pActiveCtrl->GetCtrlRect()));
        return 1;
    }
    return 0;
}

int CFrame::OnKeyUp(int key, int repeat, int keyFlags)
{
    int r = CHMICtrlContainer::OnKeyUp(key, repeat, keyFlags);
    if (r)
        return r;
    if (key == VK_SPACE) {
        if (m_pActiveCtrl && m_bFocusShown)
            m_pActiveCtrl->OnLButtonUp(0, CentreOf(m_pActiveCtrl->GetCtrlRect()));
        return 1;
    }
    return r;
}

void CFrame::OnSetFocus()
{
    if (GetCtrlType() == CTRL_TYPE_FRAME && s_pFocusTopFrame != this) {
        CFrame* old = s_pFocusTopFrame;
        // The new page is entered before the old one loses the focus: OnKillFocus clears the
        // static only when it names the page itself, so the new entry survives.
        s_pFocusTopFrame = this;
        if (old)
            old->KillFocus();
    }
    CHMICtrlContainer::OnSetFocus();
}

void CFrame::OnKillFocus()
{
    if (s_pFocusTopFrame == this)
        s_pFocusTopFrame = nullptr;
    CHMICtrlContainer::OnKillFocus();
}

// Moves to the next enabled and visible child after the active one. With three usable children and
// the second active, the search starts at index 2; from the third it finds nothing, the active
// child becomes null, and the following call starts again at 0.
CHMICtrlBase* CFrame::GotoNextActiveCtrl()
{
    CHMICtrlBase* prev = m_pActiveCtrl;
    const int count = m_listCtrl.GetCount();
    int start = 0;
    if (prev) {
        int p = m_listCtrl.IndexOf(prev);
        start = p < 0 ? 0 : p + 1;
    }
    CHMICtrlBase* next = nullptr;
    for (int i = start; i < count; ++i) {
        CHMICtrlBase* c = m_listCtrl.GetAt(i);
        if (c && c->IsEnable() && c->IsVisible()) {
            next = c;
            break;
        }
    }
    if (!next && !prev)
        next = m_listCtrl.GetAt(0);
    m_pActiveCtrl = next;

    if (!next) {
        m_bFocusShown = 0;
    } else {
        const int type = next->GetCtrlType();
        if (type == CTRL_TYPE_FRAMETEMPLATE) {
            m_bFocusShown = 0;
            // The inner page sets its own cursor; the outline here stays off so that the two do
            // not show together.
            static_cast<CFrame*>(next)->GotoNextActiveCtrl();
        } else if (type == CTRL_TYPE_RADIO) {
            // The group shows its own keyboard cursor, on its first item.
            m_bFocusShown = 0;
            static_cast<CHMIRadioCtrl*>(next)->GotoNextRadioItem();
        } else if (type == CTRL_TYPE_EDIT || IsNativeType(type)) {
            m_bFocusShown = 1;
            next->SetFocus();
        } else {
            m_bFocusShown = 1;
            next->Redraw(nullptr, 0);
        }
    }
    // Comes after the active child has changed, because DrawToXDC draws the outline around
    // m_pActiveCtrl; repainting the former one now takes its outline away.
    if (prev && prev != next) {
        const int type = prev->GetCtrlType();
        if (IsNativeType(type) || type == CTRL_TYPE_EDIT)
            prev->KillFocus();
        else
            prev->Redraw(nullptr, 0);
    }
    return next;
}

// Makes the control active in this page, then this page active in the one around it, and so on up
// to the first parent that is not a page. For a control inside a template on a top page, the
// template points at the control and the top page at the template. Null clears only the innermost
// page's entry.
void CFrame::SetActiveCtrl(CHMICtrlBase* ctrl)
{
    CFrame* page = this;
    CHMICtrlBase* c = ctrl;
    while (page) {
        CHMICtrlBase* old = page->m_pActiveCtrl;
        if (old && old != c) {
            if (IsNativeType(old->GetCtrlType()))
                old->KillFocus();
            else
                old->Redraw(nullptr, 0);
        }
        page->m_pActiveCtrl = c;
        if (c)
            c->SetFocus();
        CHMICtrlBase* parent = page->GetParentCtrl();
        if (!parent)
            break;
        const int t = parent->GetCtrlType();
        if (t != CTRL_TYPE_FRAME && t != CTRL_TYPE_FRAMETEMPLATE)
            break;
        c = page;
        page = static_cast<CFrame*>(parent);
    }
}

// ---- events ----

long CFrame::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam)
{
    if (event != CTRL_EVENT_MOUSEMOVE && FilterEvent(ctrl, event, wParam, lParam))
        return 0;
    if (event == CTRL_EVENT_REDRAW) {
        if (m_hParent && wParam) {
            InvalidateRect(m_hParent, reinterpret_cast<const RECT*>(wParam), FALSE);
            // UpdateWindow paints before returning; otherwise the area waits for the next paint
            // message. Redraw requests end here and reach neither the agent nor the sinks.
            if (lParam)
                UpdateWindow(m_hParent);
        }
        return 0;
    }
    if (m_pAgent && m_bAction)
        m_pAgent->OnHMIEvent(this, ctrl, event, wParam, lParam);
    const bool trace = event != CTRL_EVENT_MOUSEMOVE && event != CTRL_EVENT_MOVED && event != CTRL_EVENT_RESIZED;
    // Fixed before the loop, so a sink that a handler adds at the tail hears only later events.
    const int n = m_listSink.GetCount();
    for (int i = 0; i < n; ++i) {
        CEventSink* sink = m_listSink.GetAt(i);
        if (!sink)
            continue;
        if (trace) {
            TraceCtrlMessage(this, L"Call EventSink");
            TraceFormatMessage(L"EventSink address=0x%x,event=%d", (unsigned)(UINT_PTR)sink, (int)event);
        }
        sink->OnHMIEvent(ctrl, event, wParam, lParam);
        // Both forms are sent to each sink; one that implements both gets the event twice, with
        // its parameters only in the first.
        sink->OnHMIEvent((UINT)(UINT_PTR)ctrl, (LONG)event);
        if (trace) {
            TraceFormatMessage(L"EventSink address=0x%x,event=%d", (unsigned)(UINT_PTR)sink, (int)event);
            TraceFrameMessage(L"Call EventSink back");
        }
    }
    return 0;
}

// ---- back buffer and painting ----

void CFrame::LockBuffer()
{
    if (m_pAgent)
        m_pAgent->Lock();
}

void CFrame::UnlockBuffer()
{
    if (m_pAgent)
        m_pAgent->Unlock();
}

void CFrame::CreateXDC(HDC hdc, SIZE* size)
{
    if (!hdc || !size)
        return;
    CScopedCS<CFrame> buffer(this);
    const SIZE have = s_pXDC ? SIZE{s_pXDC->GetArea().right, s_pXDC->GetArea().bottom} : SIZE{0, 0};
    // Each dimension only grows: from 800x600, a request for 1024x500 gives 1024x600, so that
    // pages of either size still fit.
    const SIZE need = {have.cx > size->cx ? have.cx : size->cx, have.cy > size->cy ? have.cy : size->cy};
    if (!s_pXDC || have.cx < size->cx || have.cy < size->cy) {
        // The new buffer is made before the old one goes: when it cannot be
        // made (a restore to a larger area in a crowded address space), every
        // page goes on painting into the old one, clipped, until a later
        // resize gets it. Losing both would leave every page unpainted.
        HDC mem = CreateCompatibleDC(hdc);
        // The extra field makes the structure 44 bytes, 40 for the header and 4 of padding, so
        // that the size written into biSize stays inside it.
        struct { BITMAPINFOHEADER h; DWORD pad; } bi;
        memset(&bi, 0, sizeof(bi));
        bi.h.biSize = kDibHeaderSize;
        bi.h.biWidth = need.cx;
        bi.h.biHeight = need.cy;   // positive: bottom-up rows
        bi.h.biPlanes = 1;
        bi.h.biBitCount = 32;
        bi.h.biCompression = BI_RGB;
        bi.h.biXPelsPerMeter = 1;
        bi.h.biYPelsPerMeter = 1;
        void* bits = nullptr;
        HBITMAP dib = mem ? CreateDIBSection(mem, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits,
                                             nullptr, 0)
                          : nullptr;
        if (mem && dib && bits) {
            // DestroyXDC leaves the reference count alone, so the pages that hold references
            // simply find the new buffer. The old pixels are not copied over; the pages have to
            // paint again.
            DestroyXDC();
            s_hBmp = dib;
            // The bitmap that came with the context is kept, because a bitmap cannot be deleted
            // while it is selected; DestroyXDC puts the old one back first.
            s_hOldBmp = SelectObject(mem, dib);
            s_pXDC = new XDC();
            SIZE sz = need;
            s_pXDC->start(mem, static_cast<unsigned char*>(bits), 32, sz);
        } else {
            TraceFormatMessage(L"back buffer %dx%d could not be made", (int)need.cx, (int)need.cy);
            if (dib)
                DeleteObject(dib);
            if (mem)
                DeleteDC(mem);
        }
    }
    // Counted on every call that gets this far, even when the buffer was large enough or could not
    // be made, so each one needs its own release.
    ++s_nXDCRef;
    buffer.Release();
    SetRect(&m_rcCtrl, 0, 0, size->cx, size->cy);
}

void CFrame::ReleaseXDC()
{
    CScopedCS<CFrame> buffer(this);
    if (s_nXDCRef > 0 && --s_nXDCRef == 0)
        DestroyXDC();
}

// Both callers, CreateXDC and ReleaseXDC, hold the buffer lock around this call.
void CFrame::DestroyXDC()
{
    if (!s_pXDC)
        return;
    HDC mem = s_pXDC->GetSafeHdc();
    s_pXDC->end();
    if (mem) {
        SelectObject(mem, s_hOldBmp);
        DeleteObject(s_hBmp);
        DeleteDC(mem);
    }
    delete s_pXDC;
    s_pXDC = nullptr;
    s_hBmp = nullptr;
    s_hOldBmp = nullptr;
}

void CFrame::Resize(SIZE* size)
{
    if (!size || size->cx == 0 || size->cy == 0)
        return;
    RECT rc = {m_rcCtrl.left, m_rcCtrl.top, m_rcCtrl.left + size->cx, m_rcCtrl.top + size->cy};
    SetCtrlRect(&rc, true);
    HDC hdc = GetDC(m_hParent);
    CreateXDC(hdc, size);   // grows the buffer; the extra reference is handed back below
    ReleaseDC(m_hParent, hdc);
    {
        CScopedCS<CFrame> buffer(this);
        --s_nXDCRef;
    }
    // CreateXDC has moved the rectangle to 0,0: a page at 50,20 resized to 300x200 would be left
    // at 0,0,300,200 instead of 50,20,350,220.
    m_rcCtrl = rc;
}

void CFrame::PaintChild(XDC* xdc, CHMICtrlBase* child, const RECT* update, bool clipped)
{
    RECT rc = child->GetCtrlRect();
    // A radio group's own rectangle is one item's mark; its items and texts
    // cover more, and a repaint of a later item must not skip the group.
    if (child->GetCtrlType() == CTRL_TYPE_RADIO)
        rc = static_cast<CHMIRadioCtrl*>(child)->GetRadiosRect();
    RECT part = rc;
    if (update && !IntersectRect(&part, update, &rc))
        return;
    if (m_bIntersectRect == 1)
        child->SetIntersectRectFlag(1);
    if (child->GetCtrlType() == CTRL_TYPE_FRAMETEMPLATE) {
        if (!child->IsVisible())
            return;
        CFrame* sub = static_cast<CFrame*>(child);
        // A template page repaints through its own DrawToXDC into the same context; a null
        // rectangle makes it paint all its children.
        const RECT* r = clipped ? &part : (child->GetIntersectRectFlag() ? &rc : nullptr);
        sub->DrawToXDC(xdc, r);
        return;
    }
    child->SetRePaintFlag(1);
    if (clipped) {
        POINT off = {0, 0};
        CalcuIntersectRectPoint(rc, part, off);
        tagUIPAINTSTRUCT ps = {part, off.x, off.y};
        child->OnPaint(xdc, &ps);
    } else {
        child->OnPaint(xdc, nullptr);
    }
}

int CFrame::DrawToXDC(XDC* xdc, const RECT* update)
{
    if (!xdc)
        xdc = s_pXDC;
    if (!xdc)
        return 1;
    try {
        m_bRepaint = 1;
        // Only a page inside another confines its background to the update rectangle; a top page
        // paints it whole, and DrawBase then copies out just the updated part.
        if (update && GetParentCtrl()) {
            tagUIPAINTSTRUCT ps = {*update, 0, 0};
            CHMICtrlRect::OnPaint(xdc, &ps);
        } else {
            CHMICtrlRect::OnPaint(xdc, nullptr);
        }
        // Without m_bIntersectRect the rectangle only selects children, and those it meets are
        // painted whole.
        const bool clipped = update && m_bIntersectRect;
        CHMICtrlBase* combo =
            (m_pActiveCtrl && m_pActiveCtrl->GetCtrlType() == CTRL_TYPE_COMBO) ? m_pActiveCtrl : nullptr;
        for (int i = 0; i < m_listCtrl.GetCount(); ++i) {
            CHMICtrlBase* c = m_listCtrl.GetAt(i);
            if (c && c != combo)
                PaintChild(xdc, c, update, clipped);
        }
        CHMICtrlBase* a = m_pActiveCtrl;
        // Template pages and radio groups show a cursor of their own, so no outline is drawn for
        // them.
        if (a && m_bFocusShown && a->GetCtrlType() != CTRL_TYPE_FRAMETEMPLATE &&
            a->GetCtrlType() != CTRL_TYPE_RADIO && a->IsEnable() && a->IsVisible()) {
            RECT r = a->GetCtrlRect();
            InflateRect(&r, -1, -1);
            xdc->setPen(0, 2, XCOLOR(0x00, 0x72, 0xBC, 0xFF));
            POINT top[2] = {{r.left, r.top}, {r.right, r.top}};
            POINT right[2] = {{r.right, r.top}, {r.right, r.bottom}};
            POINT bottom[2] = {{r.right, r.bottom}, {r.left, r.bottom}};
            POINT left[2] = {{r.left, r.bottom}, {r.left, r.top}};
            xdc->drawDottedLine(top, 1.0, 1.0);
            xdc->drawDottedLine(right, 1.0, 1.0);
            xdc->drawDottedLine(bottom, 1.0, 1.0);
            xdc->drawDottedLine(left, 1.0, 1.0);
        }
        if (combo && combo->IsVisible())
            PaintChild(xdc, combo, update, clipped);
    } catch (const wchar_t* text) {
        TraceCtrlMessage(this, text);
        throw;
    } catch (...) {
        TraceCtrlMessage(this, L"Drawing exception");
        throw;
    }
    return 1;
}

int CFrame::DrawBase(HDC hdc, const RECT* update)
{
    if (!s_pXDC || !m_pAgent)
        return 0;
    CScopedCS<CAgent> held(m_pAgent);   // also when painting throws
    DrawToXDC(s_pXDC, update);
    const RECT r = update ? *update : m_rcCtrl;
    // Copied under the lock, because the buffer is shared and another page may paint over it next.
    // Outside r it may hold stale pixels or those of another page.
    BitBlt(hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, s_pXDC->GetSafeHdc(), r.left, r.top, SRCCOPY);
    return 1;
}

int CFrame::DrawToBmp(HBITMAP& bmp)
{
    if (!s_pXDC)
        return 0;
    // The caller's old bitmap is deleted, so bmp must be null or a bitmap it owns; the new one is
    // the caller's to delete.
    if (bmp)
        DeleteObject(bmp);
    const int w = m_rcCtrl.right - m_rcCtrl.left, h = m_rcCtrl.bottom - m_rcCtrl.top;
    // Made from the buffer's context: a fresh memory context holds a monochrome bitmap, and one
    // compatible with it would lose the colours.
    bmp = CreateCompatibleBitmap(s_pXDC->GetSafeHdc(), w, h);
    HDC mem = CreateCompatibleDC(s_pXDC->GetSafeHdc());
    HGDIOBJ old = SelectObject(mem, bmp);
    DrawBase(mem, nullptr);
    SelectObject(mem, old);
    DeleteDC(mem);
    return 1;
}
