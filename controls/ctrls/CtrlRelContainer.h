// CHMICtrlRelContainer: a container whose children sit relative to its own
// top-left corner, so moving it moves its content without touching them.
// CHMICtrlRelScrollBar (type 18): a page-stepping bar built as such a
// container of a back button, a forward button and a "%d/%d" slider.
// UI thread only; the auto-repeat timer runs in the parent window's loop.
#pragma once
#include "page/CtrlContainer.h"
#include "ctrls/ScrollPages.h"
#include "ctrls/ScrollRepeat.h"

class PALLIDOR_API CHMICtrlRelContainer : public CHMICtrlContainer
{
public:
    CHMICtrlRelContainer();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual ~CHMICtrlRelContainer();
    virtual int GetCtrlType() const;
    virtual int OnLButtonDblClk(int flags, const POINT& pt);
    virtual int OnRButtonDown(int flags, const POINT& pt);
    virtual int OnRButtonUp(int flags, const POINT& pt);
    virtual int OnMouseWheel(UINT flags, short delta, const POINT& pt);
    virtual int OnPositionChange(int dx, int dy);
    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    using CHMICtrlContainer::OnHMIEvent;

protected:
    // Children's rectangles count from this container's corner, so a point must be converted once
    // per nesting level before it is tested against a child. With the container at (100, 50), the
    // point (130, 70) becomes (30, 20).
    POINT ToInner(const POINT& pt) const { return POINT{pt.x - m_rcCtrl.left, pt.y - m_rcCtrl.top}; }
};

enum
{
    // Both button ids are defined through the part constants and follow them; the slider's 3 is a
    // literal and must stay different from both.
    RELSCROLL_ID_BACK = SCROLL_PART_BACK,
    RELSCROLL_ID_FORWARD = SCROLL_PART_FORWARD,
    RELSCROLL_ID_SLIDER = 3,
    RELSCROLL_MIN_SLIDER = 20,
};

class PALLIDOR_API CHMICtrlRelScrollBar : public CHMICtrlRelContainer
{
public:
    CHMICtrlRelScrollBar();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual ~CHMICtrlRelScrollBar();
    virtual int GetCtrlType() const;
    virtual int OnMouseWheel(UINT flags, short delta, const POINT& pt);
    virtual CHMICtrlBase* InsertCtrl(CHMICtrlBase* ctrl);
    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    using CHMICtrlRelContainer::OnHMIEvent;

    // The tree passes 0 and the larger of content height and view height, so its range is never
    // shorter than the view.
    void SetScrollRange(int min, int max, int unused);
    void SetTrackPos(int step);
    int GetTrackPos() const { return m_pages.step; }
    void SetTotalPageNum(int n);
    int GetTotalPageNum() const { return m_pages.total; }
    int SetCurPageNum(int page, int notify);
    int GetCurPageNum() const { return m_pages.cur; }
    int IsFirstPage() const { return m_pages.IsFirst(); }
    int IsLastPage() const { return m_pages.IsLast(); }
    // The tree tests the same style bit when a bar is inserted and adopts only a vertical one.
    int IsVertical() const { return IsStyle(0x800); }
    void ResetScroll();
    void ScrollUp();
    void ScrollDown();
    void CalcTotalPage();
    void CalcScrollSlider();
    void UpdateScrollBtn();
    // Only stores the value; nothing here touches a timer that is already running.
    void SetRepeatInterval(int ms) { m_nInterval = ms; }
    RECT GetSliderRect() const { return m_rcSlider; }
    double GetPagePixels() const { return m_dPagePixels; }
    static int IsAutoRepeating();

protected:
    // Picks the coordinate along the scroll direction: (5, 40) gives 40 on a vertical bar and 5 on
    // a horizontal one.
    int Axis(const POINT& pt) const { return IsVertical() ? pt.y : pt.x; }
    void StartAutoRepeat(int back);
    // Takes no bar, like IsAutoRepeating(), so both concern whichever bar is repeating and not a
    // given instance.
    static void StopAutoRepeat();
    static void RepeatTick(CHMICtrlBase* bar, int back);

    int m_nInterval;
    RECT m_rcSlider;        // in the bar's own coordinates
    POINT m_ptLast;         // page coordinates; (0, 0) outside the bar
    POINT m_ptDragStart;
    double m_dPagePixels;
    int m_bDragging;
    int m_nDragPage;
    RECT m_rcSliderInserted;
    // Step, total and current page live here alone; the getters above read them directly, so there
    // is no second copy to keep in step.
    CScrollPages m_pages;
};
