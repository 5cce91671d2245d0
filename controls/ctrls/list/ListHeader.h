// CHMIListHeader (type 14): the column-title row above a simple list. Column
// buttons are its children (relative to it); dragging a column's right edge
// reports press/drag/release for the list to resize, a double click on it
// asks for a fit, and a column-status list shows chosen columns packed.
// UI thread only.
#pragma once
#include <vector>

#include "ctrls/CtrlRelContainer.h"

enum
{
    HEADER_STYLE_FIXED = 0x400,
    HEADER_EDGE_BAND = 5,
    HEADER_DEFAULT_MIN_WIDTH = 20,
    HEADER_SYNC_NORMAL = 10,
    HEADER_SYNC_BEFORE = 11,
    HEADER_SYNC_AFTER = 14,
    HEADER_SYNC_PRESSED = 15,
};

class PALLIDOR_API CHMIListHeader : public CHMICtrlRelContainer
{
public:
    struct ColumnStatus
    {
        int column;
        int value;
        int visible;
    };

    CHMIListHeader();
    virtual ~CHMIListHeader();
    virtual int GetCtrlType() const;
    virtual CHMICtrlBase* InsertCtrl(CHMICtrlBase* ctrl);
    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    using CHMICtrlRelContainer::OnHMIEvent;

    void SetColumnStatus_Start() { m_status.clear(); }
    void SetColumnStatus(int col, int value, int visible) { m_status.push_back({col, value, visible}); }
    void SetColumnStatus_End();
    int IsResizing() const { return m_bResizing; }
    int IsHeaderDraging();

    static WORD ChildHitTest(CHMICtrlBase* child, POINTS pt);

protected:
    void RelocateChild(CHMICtrlBase* child);
    void RecoverChild();
    void UpdateCursor(bool sizing);

    std::vector<ColumnStatus> m_status;
    int m_bResizing;
    short m_nLastX;
    short m_nLastY;
    HCURSOR m_hSizeCursor;   // shared system cursors, never destroyed
    HCURSOR m_hArrowCursor;
};
