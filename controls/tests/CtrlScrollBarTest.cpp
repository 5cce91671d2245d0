// The drawn scroll bar on a real page: page arithmetic and distances, the
// thumb label, auto-hide, auto-repeat on the window timer, drag and wheel.
#include <gtest/gtest.h>

#include "CtrlsFixture.h"
#include "ctrls/CtrlBtn.h"
#include "ctrls/CtrlScrollBar.h"

namespace {

const DWORD kOn = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE;

// A horizontal 300 x 20 bar at (0, 100) with 20-pixel buttons and a label.
struct Bar
{
    explicit Bar(CtrlPage& p, DWORD style = kOn, RECT rc = {0, 100, 300, 120})
    {
        bar = new CHMIScrollBarCtrl();
        bar->Create(p.win.hwnd(), 50, style, &rc, L"Bar", 0, 3);
        const bool v = (style & SCROLL_STYLE_VERTICAL) != 0;
        RECT rb = v ? RECT{rc.left, rc.top, rc.right, rc.top + 20} : RECT{rc.left, rc.top, rc.left + 20, rc.bottom};
        RECT rf = v ? RECT{rc.left, rc.bottom - 20, rc.right, rc.bottom}
                    : RECT{rc.right - 20, rc.top, rc.right, rc.bottom};
        RECT rl = v ? RECT{rc.left, rc.top, rc.right, rc.top + 30} : RECT{rc.left, rc.top, rc.left + 30, rc.bottom};
        back = Child(p, new CHMICtrlBtn(), SCROLL_ID_BACK, rb);
        fwd = Child(p, new CHMICtrlBtn(), SCROLL_ID_FORWARD, rf);
        label = Child(p, new CHMICtrlLable(), SCROLL_ID_LABEL, rl);
        p.Add(bar);
    }
    template <class T>
    T* Child(CtrlPage& p, T* c, UINT id, RECT rc)
    {
        c->Create(p.win.hwnd(), id, kOn, &rc, 0, 3);
        bar->InsertCtrl(static_cast<CHMICtrlBase*>(c));
        return c;
    }
    CHMIScrollBarCtrl* bar;
    CHMICtrlBtn* back;
    CHMICtrlBtn* fwd;
    CHMICtrlLable* label;
};

std::vector<std::pair<int, std::pair<UINT, LONG>>> PageEvents(const RecordingSink& s, CHMICtrlBase* bar)
{
    std::vector<std::pair<int, std::pair<UINT, LONG>>> out;
    for (const auto& r : s.log)
        if (r.form == 4 && r.ctrl == bar && (r.event == CTRL_EVENT_PAGEBACK || r.event == CTRL_EVENT_PAGEFORWARD))
            out.push_back({r.event, {r.wParam, r.lParam}});
    return out;
}

TEST(CtrlScrollBar, PagesAndDistancesFollowTheRangeAndStep)
{
    CtrlPage p(320, 160);
    Bar b(p);
    b.bar->SetTrackPos(100);
    struct { const char* what; int max; int total; int from, to; int event; LONG l; } cases[] = {
        {"1000: 8 pages, 7 -> 8", 1000, 8, 7, 8, CTRL_EVENT_PAGEFORWARD, 100},
        {"1050: 9 pages, 8 -> 9 is the remainder", 1050, 9, 8, 9, CTRL_EVENT_PAGEFORWARD, 50},
        {"1050: 9 -> 7 leaves the last page", 1050, 9, 9, 7, CTRL_EVENT_PAGEBACK, -150},
        {"1050: 1 -> 9 in one move", 1050, 9, 1, 9, CTRL_EVENT_PAGEFORWARD, 750},
        {"1000: 3 -> 1", 1000, 8, 3, 1, CTRL_EVENT_PAGEBACK, -200},
    };
    for (const auto& c : cases) {
        b.bar->SetScrollRange(0, c.max, 0);
        EXPECT_EQ(c.total, b.bar->GetTotalPageNum()) << c.what;
        b.bar->SetCurPageNum(c.from, 0);
        ASSERT_EQ(c.from, b.bar->GetCurPageNum()) << c.what;
        p.sink.log.clear();
        b.bar->SetCurPageNum(c.to, 1);
        auto ev = PageEvents(p.sink, b.bar);
        ASSERT_EQ(1u, ev.size()) << c.what;
        EXPECT_EQ(c.event, ev[0].first) << c.what;
        EXPECT_EQ((UINT)c.to, ev[0].second.first) << c.what;
        EXPECT_EQ(c.l, ev[0].second.second) << c.what;
    }
    // Pages outside 1 .. total and the current page fire nothing.
    p.sink.log.clear();
    for (int page : {0, -1, 9, 100, 1})
        b.bar->SetCurPageNum(page, 1);
    EXPECT_TRUE(PageEvents(p.sink, b.bar).empty());
    EXPECT_EQ(1, b.bar->GetCurPageNum());
    EXPECT_TRUE(b.bar->IsFirstPage());

    // Shrinking the total limits the current page.
    b.bar->SetCurPageNum(8, 0);
    b.bar->SetScrollRange(0, 600, 0);   // (600 - 300) / 100 + 1 = 4
    EXPECT_EQ(4, b.bar->GetTotalPageNum());
    EXPECT_EQ(4, b.bar->GetCurPageNum());
    EXPECT_TRUE(b.bar->IsLastPage());
}

TEST(CtrlScrollBar, AutoHideAndTheLabelText)
{
    CtrlPage p(320, 160);
    Bar b(p);
    b.bar->SetTrackPos(100);
    b.bar->SetScrollRange(0, 200, 0);   // shorter than the bar: one page
    EXPECT_EQ(1, b.bar->GetTotalPageNum());
    EXPECT_FALSE(b.bar->IsVisible());
    EXPECT_FALSE(b.label->IsVisible());
    b.bar->SetScrollRange(0, 1000, 0);
    EXPECT_TRUE(b.bar->IsVisible());
    EXPECT_TRUE(b.label->IsVisible());
    b.bar->SetCurPageNum(3, 0);
    p.Snap();
    ASSERT_NE(nullptr, b.label->GetText());
    EXPECT_STREQ(L"3/8", b.label->GetText());
    // The label rides the thumb: 8 pages over a 260-pixel track with a 30-pixel minimum.
    const RECT t = b.bar->GetThumbRect();
    EXPECT_EQ(t.left, b.label->GetCtrlRect().left);
    EXPECT_GT(t.left, 20);
    EXPECT_LT(t.right, 280);
    EXPECT_FALSE(b.back->IsEnable() == 0) << "page 3: back usable";
    b.bar->SetCurPageNum(8, 0);
    p.Snap();
    EXPECT_EQ(280, b.bar->GetThumbRect().right) << "the last page ends at the forward button";
    EXPECT_FALSE(b.fwd->IsEnable());
    b.bar->ResetScroll();
    EXPECT_EQ(0, b.bar->GetTotalPageNum());
    EXPECT_FALSE(b.bar->IsVisible());

    // Without auto-hide a one-page bar stays.
    b.bar->SetAutoHide(0);
    b.bar->SetVisible(1);
    b.bar->SetScrollRange(0, 100, 0);
    EXPECT_TRUE(b.bar->IsVisible());
}

TEST(CtrlScrollBar, HoldingBackRepeatsUntilPageOneAndLeavingStops)
{
    CtrlPage p(320, 160);
    Bar b(p);
    b.bar->SetTrackPos(100);
    b.bar->SetScrollRange(0, 1000, 0);
    b.bar->SetCurPageNum(5, 0);
    p.Snap();
    p.sink.log.clear();
    p.win.Down(10, 110);   // the back button
    EXPECT_EQ(4, b.bar->GetCurPageNum());
    EXPECT_TRUE(CHMIScrollBarCtrl::IsAutoRepeating());
    EXPECT_TRUE(PumpUntil([&] { return b.bar->GetCurPageNum() == 1; }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return !CHMIScrollBarCtrl::IsAutoRepeating(); }, 1000));
    p.win.Up(10, 110);
    EXPECT_EQ(4u, PageEvents(p.sink, b.bar).size());

    // Forward held, then the pointer leaves the bar: the run stops short of the end.
    b.bar->SetCurPageNum(1, 0);
    p.win.Down(290, 110);
    EXPECT_EQ(2, b.bar->GetCurPageNum());
    p.win.Move(150, 10, MK_LBUTTON);
    EXPECT_TRUE(PumpUntil([&] { return !CHMIScrollBarCtrl::IsAutoRepeating(); }, 1500));
    EXPECT_LT(b.bar->GetCurPageNum(), 8);
    p.win.Up(150, 10);

    // Destroying the bar of a running repeat stops it.
    p.win.Down(290, 110);
    EXPECT_TRUE(CHMIScrollBarCtrl::IsAutoRepeating());
    p.page->RemoveCtrl(b.bar);
    EXPECT_FALSE(CHMIScrollBarCtrl::IsAutoRepeating());
    // a tick of the stopped run (every 200 ms by default) would come before two of ours
    ASSERT_TRUE(testsupport::PumpTimerTicks(200, 2));
}

TEST(CtrlScrollBar, TrackPressDragAndWheel)
{
    CtrlPage p(320, 320);
    Bar h(p, kOn | SCROLL_STYLE_TRACKPAGE);
    h.bar->SetTrackPos(100);
    h.bar->SetScrollRange(0, 1000, 0);
    p.Snap();
    // A press on the track after the thumb pages forward.
    p.win.Down(250, 110);
    EXPECT_EQ(2, h.bar->GetCurPageNum());
    p.win.Up(250, 110);
    ASSERT_TRUE(testsupport::PumpPosted());
    EXPECT_FALSE(CHMIScrollBarCtrl::IsAutoRepeating());

    // Dragging the label moves page by page from where the drag started.
    h.bar->SetCurPageNum(1, 0);
    p.Snap();
    const double per = h.bar->GetPixelsPerPage();
    ASSERT_GT(per, 0);
    const RECT t = h.bar->GetThumbRect();
    const int x0 = t.left + 5;
    p.win.Down(x0, 110);
    p.win.Move(x0 + (int)(per * 3) + 1, 110, MK_LBUTTON);
    EXPECT_EQ(4, h.bar->GetCurPageNum());
    p.win.Move(x0 + 1000, 110, MK_LBUTTON);
    EXPECT_EQ(8, h.bar->GetCurPageNum()) << "limited to the total";
    p.win.Up(x0 + 1000, 110);

    // The wheel pages a vertical bar only.
    POINT pt = {5, 150};
    EXPECT_EQ(0, h.bar->OnMouseWheel(0, -120, pt));
    Bar v(p, kOn | SCROLL_STYLE_VERTICAL, {300, 0, 320, 300});
    v.bar->SetTrackPos(100);
    v.bar->SetScrollRange(0, 1000, 0);
    EXPECT_EQ(1, v.bar->OnMouseWheel(0, -120, pt));
    EXPECT_EQ(2, v.bar->GetCurPageNum());
    EXPECT_EQ(1, v.bar->OnMouseWheel(0, 120, pt));
    EXPECT_EQ(1, v.bar->GetCurPageNum());

    // Children by id only; a repeated id replaces the old child.
    CHMICtrlBtn* stray = new CHMICtrlBtn();
    RECT rc = {0, 0, 5, 5};
    stray->Create(p.win.hwnd(), 7, kOn, &rc, 0, 3);
    EXPECT_EQ(nullptr, v.bar->InsertCtrl(stray));
    delete stray;
    CHMICtrlBtn* back2 = new CHMICtrlBtn();
    back2->Create(p.win.hwnd(), SCROLL_ID_BACK, kOn, &rc, 0, 3);
    EXPECT_EQ(back2, v.bar->InsertCtrl(back2));
    EXPECT_EQ(3u, v.bar->GetCtrlSize());
    EXPECT_EQ(2, back2->GetSyncType());
}

}  // namespace
