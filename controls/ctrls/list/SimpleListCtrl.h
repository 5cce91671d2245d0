// CHMISimpleListCtrl (type 15): the report-style list, a list control with a
// column header, a horizontal scroll bar for rows wider than the list, a sort
// indicator on the header, and columns resized by dragging or fitted by a
// double click on a header edge. UI thread only, like the list.
#pragma once
#include "ctrls/list/ListCtrl.h"

class CHMIListHeader;

enum
{
    SLIST_ID_HEADER = 3,
    SLIST_ID_HSCROLL = 4,
    SLIST_ID_INDICATOR = 5,
    SLIST_MIN_FIT = 20,
};

class PALLIDOR_API CHMISimpleListCtrl : public CHMIListCtrl
{
public:
    CHMISimpleListCtrl();
    virtual ~CHMISimpleListCtrl();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual int GetCtrlType() const;
    virtual CHMICtrlBase* InsertCtrl(CHMICtrlBase* ctrl);
    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    using CHMIListCtrl::OnHMIEvent;
    virtual bool SetItemMetrics(int itemWidth, int itemHeight, int marginLeft, int marginTop, int marginRight,
                                int marginBottom, int gapX, int gapY);
    virtual bool DeleteItem(int row);
    virtual void DeleteAll();

    void SetColumnStatus_Start();
    void SetColumnStatus(int col, int value, int visible);
    void SetColumnStatus_End();
    int Sort(int col, int image, HMILISTCOMPAREPROC compare);
    int Sort(int col, int numeric, int ascending);
    int GetSortedColumn() const { return m_nSortedCol; }
    CHMIListHeader* GetHeader() const { return m_pHeader; }
    CHMIScrollBarCtrl* GetHScrollBar() const { return m_pHScroll; }
    CHMICtrlRect* GetIndicator() const { return m_pIndicator; }

protected:
    XDC* GetXDC();
    void ResizeShotItem(long dx);
    void ResizeToFit(long x);
    void PlaceIndicator(int col);
    void OnHScroll(long l);
    void OnRowResized(const SIZE& oldSize, const SIZE& newSize);
    void RelocateHeader(long x);
    void RecoverHeader();

    CHMIListHeader* m_pHeader;      // child ID 3
    CHMIScrollBarCtrl* m_pHScroll;  // child ID 4
    CHMICtrlRect* m_pIndicator;     // child ID 5
    int m_nSortedCol;
};
