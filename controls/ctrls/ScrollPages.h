// The paging both scroll-bar kinds share: a pixel range seen through a window
// of the bar's length, stepped a fixed number of pixels a page, the last page
// a short one when the step does not divide the rest; the parts' placement,
// the thumb's position and label, and when an auto-repeat ends. Internal; UI
// thread only.
#pragma once
#include <cstdio>
#include <cwchar>

#include "page/CtrlContainer.h"

// The ids both bar kinds give their back and forward buttons.
enum
{
    SCROLL_PART_BACK = 1,
    SCROLL_PART_FORWARD = 2,
};

struct CScrollPages
{
    int min = 0, max = 0;
    int step = 10;
    int remainder = 0;   // pixels of the short last page
    int total = 0, cur = 0;

    // Pages for a window of this length: one when the step cannot page.
    int Count(int length)
    {
        int span = max - min;
        if (span < length)
            span = length;
        if (step <= 0) {
            remainder = 0;
            return 1;
        }
        remainder = (span - length) % step;
        return (span - length) / step + 1 + (remainder > 0 ? 1 : 0);
    }

    // A new page count; the current page stays on it (the first once there
    // are pages). False when nothing changes.
    bool SetTotal(int n)
    {
        if (n < 0 || n == total)
            return false;
        if (total == 0 && n > 0)
            cur = 1;
        if (cur > n)
            cur = n;
        total = n;
        return true;
    }

    void Reset() { total = cur = 0; }
    int IsFirst() const { return total == 0 || cur == 1; }
    int IsLast() const { return total == 0 || cur == total; }

    // The page a thumb drag reaches, moved this many pixels from where it
    // started on page from.
    int DragPage(int from, int moved, double perPage) const
    {
        int page = from + (int)(moved / perPage);
        if (page < 1)
            page = 1;
        if (page > total)
            page = total;
        return page;
    }

    // Where a thumb of this length starts on the track from ts to te.
    int ThumbStart(int ts, int te, int len, double perPage) const
    {
        if (cur == total)
            return te - len;
        if (cur <= 1)
            return ts;
        return ts + (int)((cur - 1) * perPage);
    }

    // The thumb's part takes the thumb's rectangle and "current/total".
    void ShowOn(CHMICtrlBase* thumbPart, const RECT& thumb) const
    {
        thumbPart->SetCtrlRectOnlySelf(thumb);
        wchar_t text[32];
        swprintf(text, 32, L"%d/%d", cur, total);
        thumbPart->SetText(text, 0);
    }
};

// A new part replaces the bar's part of its id; the back and forward buttons
// keep to the bar's start and end when it is resized.
inline void PlaceScrollPart(CHMICtrlContainer& bar, CHMICtrlBase* part, int id, bool vertical)
{
    if (CHMICtrlBase* old = bar.GetCtrlByID((UINT)id))
        if (old != part)
            bar.RemoveCtrl(old);
    if (id == SCROLL_PART_BACK)
        part->SetSyncType(vertical ? 2 : 1);
    else if (id == SCROLL_PART_FORWARD)
        part->SetSyncType(vertical ? 8 : 4);
}

// The length of a bar's window: its height when vertical, else its width.
inline int ScrollWindowLength(const RECT& bar, bool vertical)
{
    return vertical ? bar.bottom - bar.top : bar.right - bar.left;
}

// The step buttons are enabled while there is a page their way.
inline void EnableScrollButtons(CHMICtrlContainer& bar, bool enable, const CScrollPages& pages)
{
    if (CHMICtrlBase* back = bar.GetCtrlByID(SCROLL_PART_BACK))
        back->SetStyle(CTRL_STYLE_ENABLE, enable && !pages.IsFirst(), 0);
    if (CHMICtrlBase* fwd = bar.GetCtrlByID(SCROLL_PART_FORWARD))
        fwd->SetStyle(CTRL_STYLE_ENABLE, enable && !pages.IsLast(), 0);
}

// One page back or forward; a step ends a thumb drag.
template <class Bar>
void StepScrollPage(Bar& bar, int& dragging, int forward)
{
    dragging = 0;
    if (forward ? !bar.IsLastPage() : !bar.IsFirstPage())
        bar.SetCurPageNum(bar.GetCurPageNum() + (forward ? 1 : -1), 1);
}

// An auto-repeat ends at the end of the range, when the pointer has left the
// bar (last at 0, 0), or when it is over the thumb (less a margin at its ends).
inline bool ScrollRepeatEnds(bool atEnd, const POINT& last, const POINT& lastOnThumb, RECT thumb, bool vertical,
                             int margin)
{
    if (atEnd || (last.x == 0 && last.y == 0))
        return true;
    if (vertical)
        InflateRect(&thumb, 0, -margin);
    else
        InflateRect(&thumb, -margin, 0);
    return PtInRect(&thumb, lastOnThumb) != 0;
}
