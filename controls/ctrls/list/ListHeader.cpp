/*
 * Turns the mouse events of the column titles into a resize conversation with the header's owner.
 * A press in a title's right edge band sets m_bResizing, drags then go out as width changes, and
 * the release ends it; the code here reports the changes and leaves applying them to the receiver.
 * Sync types are set on all children for the length of a drag and put back afterwards. Apart from
 * that, a column-status list, filled between SetColumnStatus_Start and SetColumnStatus_End, sets
 * which columns show and in what order, and a drag uses that same order.
 */
#include "ctrls/list/ListHeader.h"

#include "ctrls/CtrlBtn.h"

namespace {

// The casts to SHORT keep the sign, so a point left of or above the origin stays negative: 0xFFFE
// becomes -2.
POINTS Unpack(LONG l)
{
    POINTS p;
    p.x = (SHORT)(l & 0xFFFF);
    p.y = (SHORT)((DWORD)l >> 16);
    return p;
}

}  // namespace

CHMIListHeader::CHMIListHeader()
    : m_bResizing(0), m_nLastX(0), m_nLastY(0), m_hSizeCursor(LoadCursor(nullptr, IDC_SIZEWE)),
      m_hArrowCursor(LoadCursor(nullptr, IDC_ARROW))
{
}

CHMIListHeader::~CHMIListHeader() {}

int CHMIListHeader::GetCtrlType() const
{
    return CTRL_TYPE_HEADER;
}

CHMICtrlBase* CHMIListHeader::InsertCtrl(CHMICtrlBase* ctrl)
{
    CHMICtrlBase* c = CHMICtrlRelContainer::InsertCtrl(ctrl);
    if (c)
        c->SetSyncType(HEADER_SYNC_NORMAL);
    return c;
}

// Returns edge bits: 1 left, 2 right, 4 bottom, 8 top. For a title from x = 100 to 180 the right
// band starts at 175, so 177 gives 2, or 10 in the top corner. The middle and a point outside both
// give 0, and corners combine bits, so callers test with & 2.
WORD CHMIListHeader::ChildHitTest(CHMICtrlBase* child, POINTS pt)
{
    if (!child)
        return 0;
    // PtInRect needs an ordered rectangle, so swapped sides are put right first.
    RECT rc = child->GetCtrlRect();
    if (rc.left > rc.right)
        std::swap(rc.left, rc.right);
    if (rc.top > rc.bottom)
        std::swap(rc.top, rc.bottom);
    POINT p = {pt.x, pt.y};
    if (!PtInRect(&rc, p))
        return 0;
    RECT in = rc;
    InflateRect(&in, -HEADER_EDGE_BAND, -HEADER_EDGE_BAND);
    WORD flags = 0;
    if (p.x <= in.left || p.x >= in.right)
        flags |= p.x <= in.left ? 1 : 2;
    if (p.y <= in.top || p.y >= in.bottom)
        flags |= p.y <= in.top ? 8 : 4;
    return flags;
}

// Marks the pressed column and those before and after it in display order, which is the status
// list's order if there is one and the insertion order if not.
void CHMIListHeader::RelocateChild(CHMICtrlBase* child)
{
    std::vector<CHMICtrlBase*> order;
    if (m_status.empty()) {
        for (int i = 0; i < m_listCtrl.GetCount(); ++i)
            order.push_back(m_listCtrl.GetAt(i));
    } else {
        for (const ColumnStatus& s : m_status)
            if (CHMICtrlBase* c = m_listCtrl.GetAt(s.column))
                order.push_back(c);
    }
    bool after = false;
    for (CHMICtrlBase* c : order) {
        if (c == child) {
            c->SetSyncType(HEADER_SYNC_PRESSED);
            after = true;
        } else {
            c->SetSyncType(after ? HEADER_SYNC_AFTER : HEADER_SYNC_BEFORE);
        }
    }
}

void CHMIListHeader::RecoverChild()
{
    for (int i = 0; i < m_listCtrl.GetCount(); ++i)
        if (CHMICtrlBase* c = m_listCtrl.GetAt(i))
            c->SetSyncType(HEADER_SYNC_NORMAL);
}

void CHMIListHeader::UpdateCursor(bool sizing)
{
    SetCursor(sizing ? m_hSizeCursor : m_hArrowCursor);
}

long CHMIListHeader::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam)
{
    const bool fixed = IsStyle(HEADER_STYLE_FIXED) != 0;
    switch (event) {
    case CTRL_EVENT_LBUTTONDOWN:
    case CTRL_EVENT_CLICK:
    case CTRL_EVENT_REDRAW:
        return CHMICtrlRelContainer::OnHMIEvent(ctrl, event, wParam, lParam);
    case CTRL_EVENT_DBLCLICK:
        if (ChildHitTest(ctrl, Unpack(lParam)) & 2)
            FireEvent(CTRL_EVENT_COLUMNFIT, wParam, lParam);
        return 0;
    case CTRL_EVENT_PRESSPOINT: {
        if (fixed)
            return 0;
        const POINTS p = Unpack(lParam);
        const bool edge = (ChildHitTest(ctrl, p) & 2) != 0;
        UpdateCursor(edge);
        if (edge) {
            // The sync types and the flag are set before the event is fired, so a handler already
            // finds the drag in progress.
            RelocateChild(ctrl);
            m_nLastX = p.x;
            m_nLastY = p.y;
            m_bResizing = 1;
            FireEvent(CTRL_EVENT_PRESSPOINT, wParam, lParam);
        }
        return 0;
    }
    case CTRL_EVENT_RELEASEPOINT:
        if (fixed || !m_bResizing)
            return 0;
        RecoverChild();
        FireEvent(CTRL_EVENT_RELEASEPOINT, wParam, lParam);
        // Cleared after the event, so IsResizing() still returns 1 while handlers of the release
        // run.
        m_bResizing = 0;
        return 0;
    case CTRL_EVENT_DRAGPOINT: {
        if (fixed)
            return 0;
        const POINTS p = Unpack(lParam);
        UpdateCursor(m_bResizing || (ChildHitTest(ctrl, p) & 2));
        if (m_bResizing && ctrl && p.x != m_nLastX) {
            int x = p.x;
            int dx = x - m_nLastX;
            const RECT rc = ctrl->GetCtrlRect();
            // A button can bring its own minimum width; 0 means it has none, and the default of 20
            // applies.
            long minW = ctrl->GetCtrlType() == CTRL_TYPE_BUTTON ? static_cast<CHMICtrlBtn*>(ctrl)->GetMinWidth() : 0;
            if (minW == 0)
                minW = HEADER_DEFAULT_MIN_WIDTH;
            // Holds the pointer position, not the edge, at the minimum. With a title from 100 to
            // 150, a minimum of 20 and the last x at 148, a move to 110 is held at 120, so dx is
            // -28 instead of -38.
            if (rc.right + dx <= rc.left + minW) {
                x = rc.left + minW;
                dx = x - m_nLastX;
            }
            const short prevY = m_nLastY;
            // The held position is stored, so moving further left gives a dx of 0 and fires
            // nothing.
            m_nLastX = (short)x;
            m_nLastY = p.y;
            // A negative dx travels as an unsigned value, so the receiver must cast wParam back to
            // int.
            if (dx != 0)
                FireEvent(CTRL_EVENT_DRAGPOINT, (UINT)dx, p.y - prevY);
        }
        return 0;
    }
    case CTRL_EVENT_MOUSEMOVE:
        if (!fixed)
            UpdateCursor(m_bResizing || (ChildHitTest(ctrl, Unpack(lParam)) & 2));
        return 0;
    default:
        return 0;
    }
}

// Packs the chosen columns from x = 0 in the order they were added. Columns not in the list are
// left alone, and an empty list changes nothing.
void CHMIListHeader::SetColumnStatus_End()
{
    if (m_status.empty())
        return;
    // Measured before any column is shown or hidden, because the header's new width is worked out
    // from the old total.
    int visibleBefore = 0;
    for (int i = 0; i < m_listCtrl.GetCount(); ++i) {
        CHMICtrlBase* c = m_listCtrl.GetAt(i);
        if (c && c->IsVisible())
            visibleBefore += c->GetCtrlRect().right - c->GetCtrlRect().left;
    }
    int x = 0;
    for (const ColumnStatus& s : m_status) {
        CHMICtrlBase* c = m_listCtrl.GetAt(s.column);
        if (!c)
            continue;
        if (s.visible == 1) {
            c->SetVisible(1);
            RECT rc = c->GetCtrlRect();
            const int w = rc.right - rc.left;
            rc.left = x;
            rc.right = x + w;
            c->SetCtrlRectOnlySelf(rc);
            c->Redraw(nullptr, 0);
            x = rc.right;
        } else {
            c->SetVisible(0);
        }
    }
    RECT me = m_rcCtrl;
    const int width = me.right - me.left;
    // Keeps the spare space to the right of the columns: a header 500 wide with 300 of columns,
    // now 240, becomes 440. If the columns were wider than the header, it takes exactly their new
    // width.
    me.right = (width >= visibleBefore ? me.right - visibleBefore : me.left) + x;
    m_rcCtrl = me;
}

int CHMIListHeader::IsHeaderDraging()
{
    return m_bResizing;
}
