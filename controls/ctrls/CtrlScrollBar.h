// CHMIScrollBarCtrl (type 8): pages over a pixel range with back/forward
// buttons, a thumb carrying a "current/total" label, auto-repeat while held,
// thumb dragging and wheel paging. UI thread only; the auto-repeat timer runs
// in the parent window's message loop.
#pragma once
#include "page/CtrlContainer.h"
#include "ctrls/ScrollPages.h"
#include "ctrls/ScrollRepeat.h"

enum
{
    SCROLL_ID_BACK = SCROLL_PART_BACK,
    SCROLL_ID_FORWARD = SCROLL_PART_FORWARD,
    SCROLL_ID_LABEL = 3,
    SCROLL_STYLE_BTN_LEFT = 0x100,    // thumb ends at the back button's left edge
    SCROLL_STYLE_BTN_RIGHT = 0x200,   // thumb starts at the back button's right edge
    SCROLL_STYLE_VERTICAL = 0x800,
    SCROLL_STYLE_TRACKPAGE = 0x8000,  // a press on the track pages toward it
    SCROLL_MIN_THUMB = 16,
    SCROLL_THUMB_STOP_MARGIN = 5,
};

class PALLIDOR_API CHMIScrollBarCtrl : public CHMICtrlContainer
{
public:
    CHMIScrollBarCtrl();
    virtual ~CHMIScrollBarCtrl();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual int OnMouseWheel(UINT flags, short delta, const POINT& pt);
    virtual int GetCtrlType() const;
    virtual CHMICtrlBase* InsertCtrl(CHMICtrlBase* ctrl);
    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    using CHMICtrlContainer::OnHMIEvent;

    void SetScrollRange(int min, int max, int unused);
    void SetTrackPos(int step);
    int GetTrackPos() const { return m_pages.step; }
    void SetAutoHide(int autoHide) { m_bAutoHide = autoHide; }
    void SetAutoRepeatPeriod(UINT ms) { m_nRepeatMs = ms; }
    void ResetScroll();
    int GetTotalPageNum() const { return m_pages.total; }
    int GetCurPageNum() const { return m_pages.cur; }
    int IsFirstPage() const { return m_pages.IsFirst(); }
    int IsLastPage() const { return m_pages.IsLast(); }
    int IsVertical() const { return IsStyle(SCROLL_STYLE_VERTICAL); }
    void SetCurPageNum(int page, int notify);
    void ScrollUp();
    void ScrollDown();

    RECT GetThumbRect() const { return m_rcThumb; }
    double GetPixelsPerPage() const { return m_dPerPage; }
    static int IsAutoRepeating();

protected:
    void CalcTotalPage();
    void SetTotalPageNum(int n);
    void CalcScrollSlider();
    void UpdateScrollBtn();
    int Axis(const POINT& pt) const { return IsVertical() ? pt.y : pt.x; }
    void StartAutoRepeat(int forward);
    static void StopAutoRepeat();
    static void RepeatTick(CHMICtrlBase* bar, int back);

    CScrollPages m_pages;
    int m_bAutoHide;
    UINT m_nRepeatMs;
    RECT m_rcThumb;
    double m_dPerPage;
    int m_bDragging;
    POINT m_ptDragStart;
    int m_nDragPage;
    POINT m_ptLast;        // (0, 0): outside the bar or no button held
    RECT m_rcLabel;
};
