// How a container hands the pointer to its children, given the point in the
// children's coordinates: the page's for a plain container, the container's
// own for a relative one (which maps it before calling these). Internal.
#pragma once
#include "TempList.h"
#include "page/CtrlBase.h"

// Offers a press from the tail to the head; the child that takes it (and is
// still a child after its handler) gets the focus and becomes the pressed one.
// The result is the taking child's, 0 when none took it. skip is left out.
inline int PressChildren(CTempList<CHMICtrlBase>& list, int flags, const POINT& pt, CHMICtrlBase*& pressed,
                         const CHMICtrlBase* skip = nullptr)
{
    // By index: a handler may change the list (sinks add and remove controls).
    for (int i = list.GetCount() - 1; i >= 0; --i) {
        CHMICtrlBase* c = list.GetAt(i);
        if (!c || c == skip)
            continue;
        if (const int taken = c->OnLButtonDown(flags, pt)) {
            if (list.Contains(c)) {
                pressed = c;
                c->SetFocus();
            }
            return taken;
        }
    }
    return 0;
}

// Offers a call to the children from the tail to the head until one takes it;
// the result is that child's, or the last child's, or 1 for no children.
template <class F>
int OfferTailToHead(CTempList<CHMICtrlBase>& list, F call)
{
    int result = 1;
    for (int i = list.GetCount() - 1; i >= 0; --i) {
        CHMICtrlBase* c = list.GetAt(i);
        if (!c)
            continue;
        result = call(c);
        if (result)
            break;
    }
    return result;
}

// Every child sees a move; while the left button is held the first that
// takes it keeps it.
inline void MoveOverChildren(CTempList<CHMICtrlBase>& list, int flags, const POINT& pt)
{
    for (int i = list.GetCount() - 1; i >= 0; --i) {
        CHMICtrlBase* c = list.GetAt(i);
        if (c && c->OnMouseMove(flags, pt) && (flags & MK_LBUTTON))
            break;
    }
}

// A child's rectangle follows its parent's size change as its sync bits say:
// 4 and 8 follow the right and bottom edges, 1 and 2 keep the left and top.
inline void FollowParentSize(CHMICtrlBase* c, int dx, int dy)
{
    const BYTE sync = c->GetSyncType();
    RECT rc = c->GetCtrlRect();
    if (sync & 4) {
        if (!(sync & 1))
            rc.left += dx;
        rc.right += dx;
    }
    if (sync & 8) {
        if (!(sync & 2))
            rc.top += dy;
        rc.bottom += dy;
    }
    c->SetCtrlRect(&rc, false);
}
