// The report-style list on a real page: a column resized through the header
// edge, a column fitted by a double click, and the sort indicator.
#include <gtest/gtest.h>

#include <string>

#include "CtrlsFixture.h"
#include "ctrls/CtrlBtn.h"
#include "ctrls/CtrlScrollBar.h"
#include "ctrls/list/ListHeader.h"
#include "ctrls/list/SimpleListCtrl.h"

namespace {

const DWORD kOn = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE;

int W(const RECT& r)
{
    return r.right - r.left;
}

// A 240 x 150 list: header of columns 60, 80 and 80 pixels, a template row
// of 220 x 12 with a label per column, a vertical bar and a sort indicator.
struct Simple
{
    // Builds the list's parts one by one on the page's window, hands each to its parent with
    // InsertCtrl and adds the finished list to the page last.
    explicit Simple(CtrlPage& p)
    {
        font = NewTestFont(-11);
        list = new CHMISimpleListCtrl();
        RECT rc = {0, 0, 240, 150};
        list->Create(p.win.hwnd(), 50, kOn, &rc, L"Report", 0, 3);
        CHMIScrollBarCtrl* bar = new CHMIScrollBarCtrl();
        RECT rb = {220, 0, 240, 150};
        bar->Create(p.win.hwnd(), LIST_ID_SCROLL, kOn | SCROLL_STYLE_VERTICAL, &rb, 0, 3);
        list->InsertCtrl(bar);
        header = new CHMIListHeader();
        RECT rh = {0, 0, 220, 20};
        header->Create(p.win.hwnd(), SLIST_ID_HEADER, kOn, &rh, 0, 3);
        // Shared by the header buttons and the row's cells: column i runs from edges[i] to edges[i
        // + 1], so column 1 is 60 to 140.
        const int edges[] = {0, 60, 140, 220};
        for (int i = 0; i < 3; ++i) {
            cols[i] = new CHMICtrlBtn();
            RECT cr = {edges[i], 0, edges[i + 1], 20};
            cols[i]->Create(p.win.hwnd(), 60 + i, kOn, &cr, 0, 3);
            cols[i]->SetExStyle(CTRL_EXSTYLE_POINTEVENTS, 1, 0);
            header->InsertCtrl(cols[i]);
        }
        list->InsertCtrl(header);
        row = new CHMIListShotItem();
        RECT rr = {0, 20, 220, 32};
        row->Create(p.win.hwnd(), LIST_ID_SHOTITEM, kOn, &rr, 0, 3);
        row->SetCellCount(3);
        for (int i = 0; i < 3; ++i) {
            RECT c = {edges[i], 0, edges[i + 1], 12};
            CHMICtrlLable* l = new CHMICtrlLable();
            l->Create(p.win.hwnd(), 70 + i, kOn, &c, 0, 3);
            l->SetFont(font);
            l->EnableText(1);
            row->InsertCtrl(l);
        }
        list->InsertCtrl(row);
        hbar = new CHMIScrollBarCtrl();
        RECT rhb = {0, 138, 220, 150};
        hbar->Create(p.win.hwnd(), 9, kOn, &rhb, 0, 3);
        list->InsertCtrl(hbar);
        indicator = new CHMICtrlRect();
        RECT ri = {0, 4, 10, 16};
        // Created without CTRL_STYLE_VISIBLE, so it is hidden until a sort shows it.
        indicator->Create(p.win.hwnd(), SLIST_ID_INDICATOR, CTRL_STYLE_ENABLE, &ri, 0, 3);
        list->InsertCtrl(indicator);
        p.Add(list);
    }
    ~Simple() { delete font; }
    // Each text goes to column 1 of a new row and the row's own number to column 0; column 2 stays
    // unset. A second call adds to the rows already there, which the sort test uses to go from one
    // row to two.
    void Fill(std::initializer_list<const wchar_t*> texts)
    {
        for (const wchar_t* t : texts) {
            int r = list->InsertData(0, -1);
            list->SetSubItemText(r, 1, t);
            list->SetSubItemText(r, 0, std::to_wstring(r).c_str());
        }
    }
    XFONT* font;
    CHMISimpleListCtrl* list;
    CHMIListHeader* header;
    CHMICtrlBtn* cols[3];
    CHMIListShotItem* row;
    CHMICtrlRect* indicator;
    CHMIScrollBarCtrl* hbar;
};

TEST(SimpleList, ResizesAColumnThroughTheHeaderEdge)
{
    CtrlPage p(300, 200);
    Simple s(p);
    ASSERT_EQ(CTRL_TYPE_SIMPLELIST, s.list->GetCtrlType());
    // 20 for the header plus 12 for the template row.
    EXPECT_EQ(32, s.list->GetGrid(0)->GetRect().bottom);   // below the header
    EXPECT_EQ(SLIST_ID_HSCROLL, s.hbar->GetID());
    EXPECT_EQ(s.hbar, s.list->GetHScrollBar());
    s.Fill({L"a", L"b"});
    EXPECT_EQ(0, s.header->IsHeaderDraging());
    p.win.Down(58, 10);   // two pixels inside column 0's right edge
    EXPECT_EQ(1, s.header->IsHeaderDraging());
    // The two moves of 15 pixels must add up to 30. Counting each from the press point instead
    // would give 15 + 30 and a width of 105, not 90.
    p.win.Move(73, 10, MK_LBUTTON);
    p.win.Move(88, 10, MK_LBUTTON);
    p.win.Up(88, 10);
    EXPECT_EQ(0, s.header->IsHeaderDraging());
    EXPECT_EQ(90, W(s.row->GetCell(0)->GetCtrlRect()));
    EXPECT_EQ(90, s.row->GetCell(1)->GetCtrlRect().left);
    // Column 0 grows by 30 and the others keep their widths, so the row goes from 220 to 250 and
    // column 1 starts at 90.
    EXPECT_EQ(250, W(s.row->GetCtrlRect()));
    EXPECT_EQ(90, W(s.cols[0]->GetCtrlRect()));
    EXPECT_EQ(90, s.cols[1]->GetCtrlRect().left);
    EXPECT_EQ(250, W(s.header->GetCtrlRect()));
    // The cells are back to their ordinary sync type.
    EXPECT_EQ(10, s.row->GetCell(2)->GetSyncType());
}

TEST(SimpleList, DoubleClickOnAnEdgeFitsTheColumn)
{
    CtrlPage p(300, 200);
    Simple s(p);
    s.Fill({L"ab", L"c"});
    p.win.Send(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(138, 10));   // column 1's right edge
    // One letter needs less than SLIST_MIN_FIT, so the width stops at that floor. Column 0 keeps
    // its 60 pixels, which puts column 2 at 60 plus the floor.
    EXPECT_EQ(SLIST_MIN_FIT, W(s.row->GetCell(1)->GetCtrlRect()));
    EXPECT_EQ(60 + SLIST_MIN_FIT, s.row->GetCell(2)->GetCtrlRect().left);

    const wchar_t* longText = L"A rather long vehicle name";
    s.list->SetSubItemText(1, 1, longText);
    // The first fit moved the edge away from 140, so the click is aimed from the button's present
    // right side.
    const int edge = s.cols[1]->GetCtrlRect().right - 2;
    p.win.Send(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(edge, 10));
    const int want = GetStringSizeW(longText, s.font, (int)wcslen(longText));
    // Without this, a width that merely stopped at the floor could pass for a fit to the text.
    EXPECT_GT(want, SLIST_MIN_FIT);
    EXPECT_NEAR(want, W(s.row->GetCell(1)->GetCtrlRect()), 1);
    EXPECT_EQ(W(s.row->GetCell(1)->GetCtrlRect()), W(s.cols[1]->GetCtrlRect()));
}

TEST(SimpleList, SortIndicatorFollowsTheSortedColumn)
{
    CtrlPage p(300, 200);
    Simple s(p);
    XBMP* imgs[2] = {SolidImage(10, 12, XCOLOR(0, 0, 0)), SolidImage(10, 12, XCOLOR(255, 255, 255))};
    s.indicator->SetImage(imgs, 2);
    s.Fill({L"b"});
    EXPECT_EQ(1, s.list->Sort(1, 0, 1));
    EXPECT_FALSE(s.indicator->IsVisible());   // one row: no indicator
    s.Fill({L"a"});
    EXPECT_EQ(1, s.list->Sort(1, 0, 1));
    EXPECT_TRUE(s.indicator->IsVisible());
    EXPECT_EQ(1, s.indicator->GetImageIndex());
    // Column 1 ends at 60 + 80 = 140, and the indicator is set against that edge.
    EXPECT_EQ(140, s.indicator->GetCtrlRect().right);
    EXPECT_EQ(1, s.list->GetSortedColumn());
    wchar_t t[8];
    // b was added before a, so finding a in row 0 proves that the rows were reordered.
    ASSERT_TRUE(s.list->GetItemText(0, 1, t, 8));
    EXPECT_EQ(std::wstring(L"a"), t);
    // Hiding the sorted column hides the indicator.
    s.list->SetColumnStatus_Start();
    // The changes are made between Start and End; column 1 alone gets 0 as its last argument.
    s.list->SetColumnStatus(0, 0, 1);
    s.list->SetColumnStatus(1, 0, 0);
    s.list->SetColumnStatus(2, 0, 1);
    s.list->SetColumnStatus_End();
    EXPECT_FALSE(s.indicator->IsVisible());
    EXPECT_EQ(0, s.list->DeleteItem(5));
    s.list->DeleteAll();
    EXPECT_EQ(0, s.list->GetCount());
    // The controls leave the page before the images given to the indicator are deleted.
    p.page->RemoveAll();
    delete imgs[0];
    delete imgs[1];
}

}  // namespace
