// The list column header on a real page: right-edge resizing with the
// minimum width, the fixed style, column fit and the column-status layout.
#include <gtest/gtest.h>

#include "CtrlsFixture.h"
#include "ctrls/CtrlBtn.h"
#include "ctrls/list/ListHeader.h"

namespace {

// Drives a three-column header with simulated mouse input and direct calls, then checks the events
// it logs and the rectangles it ends up with. A fixture puts the header on a page whose sink
// records events, and the tests filter that record down to the header's own resize and fit events.
// Pointer positions are in page coordinates while column rectangles count from the header's left
// edge, hence the 10 added to x throughout.
const DWORD kOn = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE;

// The header spans x 10 to 310 and y 10 to 30 on the page, filled by three columns of 100 pixels.
// Column i has id 41 + i, and its rectangle starts at i * 100 inside the header.
struct HeaderPage
{
    explicit HeaderPage(DWORD style = kOn)
    {
        header = new CHMIListHeader();
        RECT rc = {10, 10, 310, 30};
        header->Create(p.win.hwnd(), 40, style, &rc, 0, 3);
        for (int i = 0; i < 3; ++i) {
            cols[i] = new CHMICtrlBtn();
            RECT cr = {i * 100, 0, i * 100 + 100, 20};
            cols[i]->Create(p.win.hwnd(), 41 + i, kOn, &cr, 0, 3);
            cols[i]->SetExStyle(CTRL_EXSTYLE_POINTEVENTS, 1, 0);
            header->InsertCtrl(cols[i]);
        }
        p.Add(header);
    }
    // Keeps log order and drops redraw, focus, click and hover events, so an exact count of what
    // remains proves that nothing else was reported. Entries are event, then wParam and lParam.
    std::vector<std::pair<int, std::pair<UINT, LONG>>> Events() const
    {
        std::vector<std::pair<int, std::pair<UINT, LONG>>> out;
        for (const auto& r : p.sink.log)
            if (r.form == 4 && r.ctrl == header && r.event != CTRL_EVENT_REDRAW && r.event != CTRL_EVENT_SETFOCUS &&
                r.event != CTRL_EVENT_KILLFOCUS && r.event != CTRL_EVENT_LBUTTONDOWN && r.event != CTRL_EVENT_CLICK &&
                r.event != CTRL_EVENT_MOUSEMOVE && r.event != CTRL_EVENT_MOUSEENTER &&
                r.event != CTRL_EVENT_MOUSELEAVE && r.event != CTRL_EVENT_DBLCLICK)
                out.push_back({r.event, {r.wParam, r.lParam}});
        return out;
    }
    CtrlPage p;
    CHMIListHeader* header;
    CHMICtrlBtn* cols[3];
};

TEST(ListHeader, EdgeHitTestTable)
{
    HeaderPage h;
    // Flags add up: 1 left, 2 right, 4 bottom, 8 top, so the corner at 2,2 gives 9. With a width
    // of 100 the right zone begins at x 95, and x 120 lies outside and gives 0.
    struct { int x, y; WORD flags; } cases[] = {
        {50, 10, 0}, {97, 10, 2}, {94, 10, 0}, {95, 10, 2}, {2, 10, 1}, {2, 2, 1 | 8}, {50, 18, 4}, {50, 2, 8}, {120, 10, 0},
    };
    for (const auto& c : cases) {
        POINTS pt = {(SHORT)c.x, (SHORT)c.y};
        EXPECT_EQ(c.flags, CHMIListHeader::ChildHitTest(h.cols[0], pt)) << c.x << "," << c.y;
    }
}

TEST(ListHeader, ResizeFromTheRightEdgeStopsAtTheMinimumWidth)
{
    HeaderPage h;
    // 6 pixels left of column 0's right edge: no resize.
    h.p.win.Down(10 + 94, 20);
    EXPECT_FALSE(h.header->IsResizing());
    h.p.win.Up(10 + 94, 20);
    EXPECT_TRUE(h.Events().empty());

    // 3 pixels left of it: a resize with the columns' sync types set for it.
    h.p.win.Down(10 + 97, 20);
    ASSERT_TRUE(h.header->IsResizing());
    EXPECT_EQ(HEADER_SYNC_PRESSED, h.cols[0]->GetSyncType());
    EXPECT_EQ(HEADER_SYNC_AFTER, h.cols[1]->GetSyncType());
    h.p.win.Move(10 + 87, 21, MK_LBUTTON);   // dx -10, dy 1
    h.p.win.Move(10 + 5, 21, MK_LBUTTON);    // limited: the edge stops at left + 20
    h.p.win.Up(10 + 5, 21);
    EXPECT_FALSE(h.header->IsResizing());
    EXPECT_EQ(HEADER_SYNC_NORMAL, h.cols[0]->GetSyncType());
    auto ev = h.Events();
    ASSERT_EQ(4u, ev.size());
    EXPECT_EQ(CTRL_EVENT_PRESSPOINT, ev[0].first);
    // The press point is relative to the header: page 107,20 becomes 97,10, with y in the high
    // word and x in the low word.
    EXPECT_EQ((LONG)(10 << 16 | 97), ev[0].second.second);
    EXPECT_EQ(CTRL_EVENT_DRAGPOINT, ev[1].first);
    EXPECT_EQ(-10, (int)ev[1].second.first);
    EXPECT_EQ(1, ev[1].second.second);
    EXPECT_EQ(CTRL_EVENT_DRAGPOINT, ev[2].first);
    // Drag events carry the change since the last one, not since the press. The pointer's x of 5
    // counts as 20, so the step from 87 is -67 instead of -82.
    EXPECT_EQ(20 - 87, (int)ev[2].second.first) << "only the change that brings the edge to 20";
    EXPECT_EQ(CTRL_EVENT_RELEASEPOINT, ev[3].first);

    // A double click fits the column only on its right edge.
    h.p.sink.log.clear();
    h.header->OnLButtonDblClk(0, POINT{10 + 50, 20});
    EXPECT_TRUE(h.Events().empty());
    // Finding the edge at x 98 relies on column 0 still ending at 100 after the drag above.
    h.header->OnLButtonDblClk(0, POINT{10 + 98, 20});
    ev = h.Events();
    ASSERT_EQ(1u, ev.size());
    EXPECT_EQ(CTRL_EVENT_COLUMNFIT, ev[0].first);
}

TEST(ListHeader, FixedStyleNeitherResizesNorChangesTheCursor)
{
    HeaderPage h(kOn | HEADER_STYLE_FIXED);
    // A known cursor is set first so that any change by the header shows. System cursors are
    // shared, so loading IDC_IBEAM again below gives the same handle to compare.
    HCURSOR before = SetCursor(LoadCursor(nullptr, IDC_IBEAM));
    (void)before;
    h.p.win.Down(10 + 97, 20);
    h.p.win.Move(10 + 80, 20, MK_LBUTTON);
    h.p.win.Up(10 + 80, 20);
    EXPECT_FALSE(h.header->IsResizing());
    EXPECT_TRUE(h.Events().empty());
    EXPECT_EQ(LoadCursor(nullptr, IDC_IBEAM), GetCursor());
}

TEST(ListHeader, ColumnStatusPacksTheVisibleColumns)
{
    HeaderPage h;
    h.header->SetColumnStatus_Start();
    // The order of these calls sets the order of the columns: column 2 goes to 0 and column 0 to
    // 100. A last argument of 0 hides column 1.
    h.header->SetColumnStatus(2, 0, 1);
    h.header->SetColumnStatus(0, 0, 1);
    h.header->SetColumnStatus(1, 0, 0);
    h.header->SetColumnStatus_End();
    EXPECT_EQ(0, h.cols[2]->GetCtrlRect().left);
    EXPECT_EQ(100, h.cols[0]->GetCtrlRect().left);
    EXPECT_FALSE(h.cols[1]->IsVisible());
    EXPECT_EQ(210, h.header->GetCtrlRect().right);   // 310 - 300 + 200
    h.p.Snap();
}

}  // namespace
