// Control container: children, input routing, painting and event filtering.
#include "page/CtrlContainer.h"

#include <cwchar>

#include "page/ContainerChildren.h"

// Holds an ordered list of child controls and acts as their event sink. List order is depth:
// painting runs from head to tail and input from tail to head, so the last child is on top and is
// asked first. Input passes the container's own visible, enable and hit tests before it reaches
// the children, while their events return through OnHMIEvent, which updates the active child and
// forwards the rest outward. m_pActiveCtrl is the child that gets the keys and m_pPressCtrl the
// one that took the last press; both are cleared when their child is removed.
CHMICtrlContainer::CHMICtrlContainer() : m_pActiveCtrl(nullptr), m_nPressTaken(0), m_pPressCtrl(nullptr) {}

CHMICtrlContainer::~CHMICtrlContainer()
{
    RemoveAll();
}

int CHMICtrlContainer::IsContainer()
{
    return 1;
}

CHMICtrlBase* CHMICtrlContainer::InsertCtrl(CHMICtrlBase* ctrl)
{
    if (!ctrl)
        return nullptr;
    // The list takes ownership, so the caller must not delete ctrl afterwards.
    m_listCtrl.AddTail(ctrl, true);
    // From here on the child's events arrive at this container, replacing a sink set earlier.
    ctrl->SetEventSink(static_cast<CEventSink*>(this));
    ctrl->SetParentCtrl(this);
    // The first usable edit box becomes the key target without being given the focus, so typing
    // works before anything is clicked. Later edit boxes do not displace it.
    if (ctrl->GetCtrlType() == CTRL_TYPE_EDIT && !m_pActiveCtrl && ctrl->IsVisible() && ctrl->IsEnable())
        m_pActiveCtrl = ctrl;
    return ctrl;
}

CHMICtrlBase* CHMICtrlContainer::InsertCtrlBefore(CHMICtrlBase* ctrl, CHMICtrlBase* before)
{
    // The control is appended first, with all its wiring, and then moved, so both insert methods
    // share one setup path.
    CHMICtrlBase* c = InsertCtrl(ctrl);
    if (c)
        m_listCtrl.MoveBefore(c, before);
    return c;
}

void CHMICtrlContainer::RemoveCtrl(CHMICtrlBase* ctrl)
{
    if (!ctrl || !m_listCtrl.Contains(ctrl))
        return;
    if (ctrl == m_pActiveCtrl) {
        // The focus is taken away while the child is still in the list, because its event comes
        // back through this container.
        ctrl->KillFocus();
        m_pActiveCtrl = nullptr;
    }
    if (ctrl == m_pPressCtrl)
        m_pPressCtrl = nullptr;
    // The list owns its children, so ctrl must not be used after this. Both pointers to it were
    // cleared above.
    m_listCtrl.Remove(ctrl);
}

void CHMICtrlContainer::RemoveTailCtrl()
{
    if (m_listCtrl.GetCount() == 0)
        return;
    // The active child loses the focus whichever child it is, not just when it is the tail.
    if (m_pActiveCtrl) {
        m_pActiveCtrl->KillFocus();
        m_pActiveCtrl = nullptr;
    }
    _POSITION* pos = nullptr;
    m_pPressCtrl = nullptr;
    m_listCtrl.Remove(m_listCtrl.GetTail(pos));
}

void CHMICtrlContainer::RemoveAll()
{
    if (m_pActiveCtrl) {
        // Done before the list is emptied, while the active child still exists.
        m_pActiveCtrl->KillFocus();
        m_pActiveCtrl = nullptr;
    }
    m_pPressCtrl = nullptr;
    m_listCtrl.RemoveAll();
}

void CHMICtrlContainer::Destroy()
{
    // The qualified call runs this class's version even if a derived class has its own.
    CHMICtrlContainer::RemoveAll();
}

void CHMICtrlContainer::MoveCtrlList(CHMICtrlBase* ctrl, CHMICtrlBase* after)
{
    // Moving changes depth as well as order: a child moved toward the tail is painted later and
    // asked for input earlier.
    if (m_listCtrl.Contains(ctrl))
        m_listCtrl.MoveAfter(ctrl, after);
}

void CHMICtrlContainer::MoveCtrlBefore(CHMICtrlBase* ctrl, CHMICtrlBase* before)
{
    m_listCtrl.MoveBefore(ctrl, before);
}

CHMICtrlBase* CHMICtrlContainer::GetCtrlByName(const wchar_t* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < m_listCtrl.GetCount(); ++i) {
        CHMICtrlBase* c = m_listCtrl.GetAt(i);
        // Only direct children are searched, and the first match from the head wins when names
        // repeat. Children without a name are passed over.
        if (c && c->GetCtrlName() && wcscmp(c->GetCtrlName(), name) == 0)
            return c;
    }
    return nullptr;
}

CHMICtrlBase* CHMICtrlContainer::GetCtrlByID(UINT id)
{
    for (int i = 0; i < m_listCtrl.GetCount(); ++i) {
        CHMICtrlBase* c = m_listCtrl.GetAt(i);
        if (c && (UINT)c->GetID() == id)
            return c;
    }
    return nullptr;
}

CHMICtrlBase* CHMICtrlContainer::Begin(_POSITION** pos)
{
    _POSITION* p = nullptr;
    // Starts a walk: the position received here is what Next advances. A caller that wants just
    // the first child may pass null.
    CHMICtrlBase* c = m_listCtrl.GetHead(p);
    if (pos)
        *pos = p;
    return c;
}

CHMICtrlBase* CHMICtrlContainer::Tail(_POSITION** pos)
{
    _POSITION* p = nullptr;
    CHMICtrlBase* c = m_listCtrl.GetTail(p);
    if (pos)
        *pos = p;
    return c;
}

CHMICtrlBase* CHMICtrlContainer::Next(_POSITION** pos)
{
    // A null position ends the walk, so a loop can simply run until null comes back.
    if (!pos || !*pos)
        return nullptr;
    return m_listCtrl.GetNext(*pos);
}

CHMICtrlBase* CHMICtrlContainer::Prev(_POSITION** pos)
{
    if (!pos || !*pos)
        return nullptr;
    return m_listCtrl.GetPrev(*pos);
}

// ---- painting ----

int CHMICtrlContainer::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    if (!m_bRepaint || !IsVisible())
        return 0;
    // Read before the base class paints, so the children get the value this pass began with even
    // if that call changes the flag.
    const BYTE repaint = m_bRepaint;
    CHMICtrlRect::OnPaint(xdc, ps);
    const RECT clip = ps ? ps->rcPaint : m_rcCtrl;
    for (int i = 0; i < m_listCtrl.GetCount(); ++i) {
        CHMICtrlBase* c = m_listCtrl.GetAt(i);
        if (!c)
            continue;
        RECT rc = c->GetCtrlRect(), part;
        // Children outside the area being painted are skipped and keep their repaint flag.
        if (!IntersectRect(&part, &clip, &rc))
            continue;
        // The offsets say where the visible part begins inside the child: a child at x = 50 with a
        // clip starting at 60 gets 10 for x.
        tagUIPAINTSTRUCT sub = {part, part.left - rc.left, part.top - rc.top};
        c->SetRePaintFlag(repaint);
        c->OnPaint(xdc, &sub);
    }
    return 1;
}

// ---- input ----

int CHMICtrlContainer::OnLButtonDown(int flags, const POINT& pt)
{
    // A press outside is no press of ours: what the last one left must not
    // make a page claim it (a page reports the result of its taking child).
    m_nPressTaken = 0;
    m_pPressCtrl = nullptr;
    if (!IsVisible() || !PtInRect(&m_rcCtrl, pt))
        return 0;
    if (!IsEnable())
        return 1;
    // The container takes the focus before the children see the press, so a child's focus event
    // reaches a container that already has it.
    SetFocus();
    // The taking child's result is kept aside, since this method returns 1 for a press inside even
    // when no child wanted it.
    m_nPressTaken = PressChildren(m_listCtrl, flags, pt, m_pPressCtrl);
    return 1;
}

int CHMICtrlContainer::OnLButtonUp(int flags, const POINT& pt)
{
    CHMICtrlBase* pressed = m_pPressCtrl;
    // Cleared before any handler runs, so one that removes controls or starts a new press does not
    // meet a stale pointer; the Contains test below covers a child removed since the press.
    m_pPressCtrl = nullptr;
    if (!IsFocus() || !IsVisible())
        return 0;
    if (!IsEnable())
        return 1;
    // The release goes to the child that took the press first: a child left
    // focused by an earlier press elsewhere (a child page keeps its focus
    // while its parent's controls are clicked) or still lit from a hover the
    // pointer left over another window would take it from the one pressed.
    if (pressed && m_listCtrl.Contains(pressed))
        if (int r = pressed->OnLButtonUp(flags, pt))
            return r;
    // Reached when no child took the press or the pressed one declined. With no children the
    // result is 1.
    return OfferTailToHead(m_listCtrl, [&](CHMICtrlBase* c) { return c->OnLButtonUp(flags, pt); });
}

int CHMICtrlContainer::OnLButtonDblClk(int flags, const POINT& pt)
{
    if (!IsVisible() || !PtInRect(&m_rcCtrl, pt) || !IsEnable())
        return 0;
    // The children's answer is ignored: a double click inside an enabled container counts as
    // taken. A disabled one declines it, although it swallows a single press.
    OfferTailToHead(m_listCtrl, [&](CHMICtrlBase* c) { return c->OnLButtonDblClk(flags, pt); });
    return 1;
}

int CHMICtrlContainer::OnRButtonDown(int flags, const POINT& pt)
{
    // The base call tests the hit and fires the container's own event first; the children are
    // asked after that.
    if (!CHMICtrlBase::OnRButtonDown(flags, pt))
        return 0;
    if (!IsEnable())
        return 1;
    return OfferTailToHead(m_listCtrl, [&](CHMICtrlBase* c) { return c->OnRButtonDown(flags, pt); });
}

int CHMICtrlContainer::OnRButtonUp(int flags, const POINT& pt)
{
    if (!CHMICtrlBase::OnRButtonUp(flags, pt))
        return 0;
    if (!IsEnable())
        return 1;
    return OfferTailToHead(m_listCtrl, [&](CHMICtrlBase* c) { return c->OnRButtonUp(flags, pt); });
}

int CHMICtrlContainer::OnMouseMove(int flags, const POINT& pt)
{
    // When the pointer leaves, the base call still returns 1 once, and that last move lets a lit
    // child notice the exit and unlight itself. Later moves outside stop here.
    if (!CHMICtrlBase::OnMouseMove(flags, pt))
        return 0;
    MoveOverChildren(m_listCtrl, flags, pt);
    return 1;
}

int CHMICtrlContainer::OnMouseWheel(UINT flags, short delta, const POINT& pt)
{
    if (!IsVisible() || !IsFocus())
        return 0;
    if (IsEnable())
        OfferTailToHead(m_listCtrl, [&](CHMICtrlBase* c) { return c->OnMouseWheel(flags, delta, pt); });
    return 1;
}

int CHMICtrlContainer::OnKeyDown(int key, int repeat, int keyFlags)
{
    if (!IsVisible() || !IsEnable() || !m_pActiveCtrl)
        return 0;
    // Keys go to the active child alone and are not offered to its siblings.
    return m_pActiveCtrl->OnKeyDown(key, repeat, keyFlags) ? 1 : 0;
}

int CHMICtrlContainer::OnKeyUp(int key, int repeat, int keyFlags)
{
    if (!IsVisible() || !IsEnable() || !m_pActiveCtrl)
        return 0;
    return m_pActiveCtrl->OnKeyUp(key, repeat, keyFlags) ? 1 : 0;
}

int CHMICtrlContainer::OnChar(int ch, int repeat, int keyFlags)
{
    if (!IsVisible() || !IsEnable() || !m_pActiveCtrl)
        return 0;
    return m_pActiveCtrl->OnChar(ch, repeat, keyFlags) ? 1 : 0;
}

void CHMICtrlContainer::OnSetFocus()
{
    // A child that keeps active gets its focus back when the container regains its own. Other
    // children have to be clicked again.
    if (m_pActiveCtrl && m_pActiveCtrl->IsKeepActive())
        m_pActiveCtrl->SetFocus();
}

void CHMICtrlContainer::OnKillFocus()
{
    // The pointer is kept although the child loses the focus; OnSetFocus needs it to restore the
    // child later.
    if (m_pActiveCtrl)
        m_pActiveCtrl->KillFocus();
}

CHMICtrlBase* CHMICtrlContainer::HitTest(POINT& pt, int deep)
{
    if (!PtInRect(&m_rcCtrl, pt))
        return nullptr;
    for (int i = m_listCtrl.GetCount() - 1; i >= 0; --i) {
        CHMICtrlBase* c = m_listCtrl.GetAt(i);
        if (!c)
            continue;
        // A deep test asks each child, so nested containers return their innermost hit. A shallow
        // one stops at the direct child whose rectangle holds the point.
        if (deep) {
            if (CHMICtrlBase* hit = c->HitTest(pt, 1))
                return hit;
        } else {
            RECT rc = c->GetCtrlRect();
            if (PtInRect(&rc, pt))
                return c;
        }
    }
    // Inside the container but over no child, the container itself is the hit.
    return this;
}

int CHMICtrlContainer::SetStyle(DWORD bits, int set, int redraw)
{
    // Only the enable bit spreads to the children; hiding needs no spreading, since a hidden
    // container neither paints nor passes input on. Earlier states are not remembered, so enabling
    // the container enables every child, including one disabled on its own before.
    if (bits & CTRL_STYLE_ENABLE) {
        for (int i = 0; i < m_listCtrl.GetCount(); ++i)
            if (CHMICtrlBase* c = m_listCtrl.GetAt(i))
                c->SetStyle(CTRL_STYLE_ENABLE, set, redraw);
    }
    return CHMICtrlBase::SetStyle(bits, set, redraw);
}

int CHMICtrlContainer::OnPositionChange(int dx, int dy)
{
    // A zero move ends here, so the children are not redrawn for nothing.
    if (!CHMICtrlBase::OnPositionChange(dx, dy))
        return 0;
    for (int i = 0; i < m_listCtrl.GetCount(); ++i)
        if (CHMICtrlBase* c = m_listCtrl.GetAt(i))
            c->OffsetCtrl(dx, dy);
    // The children have shifted by the same distance because their rectangles share the
    // container's coordinates; nested containers repeat this through OffsetCtrl.
    return 1;
}

int CHMICtrlContainer::OnSizeChange(const SIZE& oldSize, const SIZE& newSize)
{
    if (!CHMICtrlBase::OnSizeChange(oldSize, newSize))
        return 0;
    // Growing from 100 to 120 wide gives dx = 20: a child with sync 4 shifts right by 20, one with
    // sync 5 becomes 20 wider, and one with sync 3 stays as it was.
    const int dx = newSize.cx - oldSize.cx, dy = newSize.cy - oldSize.cy;
    for (int i = 0; i < m_listCtrl.GetCount(); ++i) {
        if (CHMICtrlBase* c = m_listCtrl.GetAt(i))
            FollowParentSize(c, dx, dy);
    }
    return 1;
}

// ---- events ----

int CHMICtrlContainer::FilterEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT, LONG)
{
    // 1 means the event ends here; 0 lets OnHMIEvent forward it.
    if (event == CTRL_EVENT_MOUSEMOVE)
        return 1;
    if (event != CTRL_EVENT_SETFOCUS)
        return 0;
    if (ctrl == this) {
        // When the focus goes to the container itself, the active child is let go unless it asked
        // to stay active.
        if (m_pActiveCtrl && !m_pActiveCtrl->IsKeepActive()) {
            m_pActiveCtrl->KillFocus();
            m_pActiveCtrl = nullptr;
        }
        return 0;
    }
    if (ctrl == m_pActiveCtrl)
        return 0;
    CHMICtrlBase* old = m_pActiveCtrl;
    // The old child loses its focus before the new one is recorded, so at most one child stays
    // focused and the keys follow it.
    if (old)
        old->KillFocus();
    m_pActiveCtrl = ctrl;
    if (old)
        old->Redraw(nullptr, 0);
    return 0;
}

long CHMICtrlContainer::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam)
{
    if (FilterEvent(ctrl, event, wParam, lParam))
        return 0;
    if (!m_pEventSink)
        return 0;
    // Focus events go out in the container's name. An outer container then makes this container
    // its active child, and keys travel down the same chain level by level.
    if (event == CTRL_EVENT_SETFOCUS || event == CTRL_EVENT_KILLFOCUS)
        return m_pEventSink->OnHMIEvent(this, event, wParam, lParam);
    // Other events keep the original control, so the outer sink can tell which child fired even
    // through several levels.
    return m_pEventSink->OnHMIEvent(ctrl, event, wParam, lParam);
}
