// CHMICtrlSlider (type 9): a value slider with one thumb button and a fill
// image growing with the value. CHMICtrlToolTip (type 11): the drawn tooltip
// showing another control's text below it, kept inside given bounds.
// UI thread only.
#pragma once
#include "page/CtrlContainer.h"
#include "ctrls/CtrlBtn.h"

class PALLIDOR_API CHMICtrlSlider : public CHMICtrlContainer
{
public:
    CHMICtrlSlider();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual ~CHMICtrlSlider();
    virtual int GetCtrlType() const;
    virtual int OnKeyDown(int key, int repeat, int keyFlags);
    virtual CHMICtrlBase* InsertCtrl(CHMICtrlBase* ctrl);

    void SetRange(int min, int max, int redraw);
    void SetPage(int value, int redraw);
    int GetPage() const { return m_nValue; }
    void CountPage(int flags, const POINT& pt);
    int IsVertical() const { return IsStyle(0x800); }

protected:
    CHMICtrlBtn* m_pThumb;   // owned through the child list
    int m_nValue;
    int m_nMin;
    int m_nMax;
};

class PALLIDOR_API CHMICtrlToolTip : public CHMICtrlRect
{
public:
    CHMICtrlToolTip();
    virtual ~CHMICtrlToolTip();
    virtual int GetCtrlType() const;
    using CHMICtrlRect::OnPaint;
    virtual int OnPaint(XDC* xdc);

    void SetToolTipBackColor(XCOLOR background, XCOLOR frame)
    {
        m_clrBack = background;
        m_clrFrame = frame;
    }
    void SetPositionInfo(RECT bounds, CHMICtrlBase* ctrl);

protected:
    XCOLOR m_clrBack;
    XCOLOR m_clrFrame;
};
