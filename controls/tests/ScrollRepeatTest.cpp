// The one auto-repeat run shared by the plain and the relative scroll bar:
// whichever bar was pressed last owns the run and timer 1289, and its ticks
// page only that bar. The tests deliver the timer messages themselves.
#include <gtest/gtest.h>

#include "CtrlsFixture.h"
#include "ctrls/CtrlBtn.h"
#include "ctrls/CtrlRelContainer.h"
#include "ctrls/CtrlScrollBar.h"

namespace {

const DWORD kOn = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE;
const UINT kNoRealTick = 600000;   // the tests tick; the real timer never fires

template <class T>
T* Child(CtrlPage& p, CHMICtrlContainer* bar, T* c, UINT id, RECT rc)
{
    c->Create(p.win.hwnd(), id, kOn, &rc, 0, 3);
    bar->InsertCtrl(static_cast<CHMICtrlBase*>(c));
    return c;
}

// Two horizontal bars of 8 pages each: a plain one at y 100 and a relative
// one at y 140, both 300 x 20 with 20-pixel buttons at their ends.
struct TwoBars
{
    explicit TwoBars(CtrlPage& p)
    {
        RECT rc = {0, 100, 300, 120};
        plain = new CHMIScrollBarCtrl();
        plain->Create(p.win.hwnd(), 50, kOn, &rc, L"Bar", 0, 3);
        Child(p, plain, new CHMICtrlBtn(), SCROLL_ID_BACK, RECT{0, 100, 20, 120});
        Child(p, plain, new CHMICtrlBtn(), SCROLL_ID_FORWARD, RECT{280, 100, 300, 120});
        Child(p, plain, new CHMICtrlLable(), SCROLL_ID_LABEL, RECT{0, 100, 30, 120});
        plain->SetAutoRepeatPeriod(kNoRealTick);
        p.Add(plain);

        rc = RECT{0, 140, 300, 160};
        rel = new CHMICtrlRelScrollBar();
        rel->Create(p.win.hwnd(), 60, kOn, &rc, L"RelBar", 0, 3);
        Child(p, rel, new CHMICtrlBtn(), RELSCROLL_ID_BACK, RECT{0, 0, 20, 20});
        Child(p, rel, new CHMICtrlBtn(), RELSCROLL_ID_FORWARD, RECT{280, 0, 300, 20});
        Child(p, rel, new CHMICtrlLable(), RELSCROLL_ID_SLIDER, RECT{0, 0, 30, 20});
        rel->SetRepeatInterval((int)kNoRealTick);
        p.Add(rel);

        for (int i = 0; i < 2; ++i) {
            plain->SetTrackPos(100);
            plain->SetScrollRange(0, 1000, 0);
            rel->SetTrackPos(100);
            rel->SetScrollRange(0, 1000, 0);
        }
    }
    CHMIScrollBarCtrl* plain;
    CHMICtrlRelScrollBar* rel;
};

// One tick of timer 1289, delivered through the window's message dispatch as
// the system would; false when no run has the timer set.
bool Tick(HWND hwnd)
{
    if (!CScrollRepeat::IsRunning())
        return false;
    MSG m = {};
    m.hwnd = hwnd;
    m.message = WM_TIMER;
    m.wParam = SCROLL_REPEAT_TIMER_ID;
    m.lParam = (LPARAM)&CScrollRepeat::TimerProc;
    DispatchMessageW(&m);
    return true;
}

TEST(ScrollRepeat, OneRunForBothBarKinds)
{
    // Forward buttons: plain bar at (290, 110), relative bar at (290, 150).
    struct { const char* what; bool plainFirst; } cases[] = {
        {"plain bar held, then the relative bar", true},
        {"relative bar held, then the plain bar", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CtrlPage p(320, 200);
        TwoBars b(p);
        p.Snap();
        CHMICtrlBase* first = c.plainFirst ? (CHMICtrlBase*)b.plain : b.rel;
        CHMICtrlBase* second = c.plainFirst ? (CHMICtrlBase*)b.rel : b.plain;
        auto page = [&](CHMICtrlBase* bar) {
            return bar == b.plain ? b.plain->GetCurPageNum() : b.rel->GetCurPageNum();
        };
        const int y1 = c.plainFirst ? 110 : 150, y2 = c.plainFirst ? 150 : 110;

        p.win.Down(290, y1);
        ASSERT_EQ(first, CScrollRepeat::GetBar());
        EXPECT_EQ(0, CScrollRepeat::IsBack());
        ASSERT_TRUE(Tick(p.win.hwnd()));
        EXPECT_EQ(3, page(first)) << "the press paged once, the tick once more";

        // The other bar's press takes the one run over.
        p.win.Down(290, y2);
        EXPECT_EQ(second, CScrollRepeat::GetBar());
        EXPECT_EQ(2, page(second));
        ASSERT_TRUE(Tick(p.win.hwnd()));
        ASSERT_TRUE(Tick(p.win.hwnd()));
        EXPECT_EQ(4, page(second));
        EXPECT_EQ(3, page(first)) << "the first bar's run ended when the second started";

        // Its release ends the one run: neither kind still reports one.
        p.win.Up(290, y2);
        EXPECT_FALSE(CScrollRepeat::IsRunning());
        EXPECT_FALSE(CHMIScrollBarCtrl::IsAutoRepeating());
        EXPECT_FALSE(CHMICtrlRelScrollBar::IsAutoRepeating());
        EXPECT_FALSE(Tick(p.win.hwnd()));
        EXPECT_EQ(3, page(first));
        EXPECT_EQ(4, page(second));
    }
}

TEST(ScrollRepeat, TicksPageToTheEndThenTheRunEnds)
{
    // The run stops itself on the end page while the button is still held.
    struct { const char* what; bool plain; int y; } cases[] = {
        {"plain bar", true, 110},
        {"relative bar", false, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CtrlPage p(320, 200);
        TwoBars b(p);
        p.Snap();
        auto page = [&] { return c.plain ? b.plain->GetCurPageNum() : b.rel->GetCurPageNum(); };
        p.win.Down(290, c.y);
        int ticks = 0;
        while (Tick(p.win.hwnd()) && ticks < 20)
            ++ticks;
        EXPECT_EQ(6, ticks) << "pages 3 to 8";
        EXPECT_EQ(8, page());
        p.win.Up(290, c.y);
        EXPECT_EQ(8, page());
    }
}

TEST(ScrollRepeat, NoRunWithoutAWindow)
{
    // A bar not placed on a window pages on the press but starts no timer.
    CHMIScrollBarCtrl bar;
    RECT rc = {0, 0, 300, 20};
    bar.Create(nullptr, 50, kOn, &rc, L"Bar", 0, 3);
    auto* fwd = new CHMICtrlBtn();
    RECT rf = {280, 0, 300, 20};
    fwd->Create(nullptr, SCROLL_ID_FORWARD, kOn, &rf, 0, 3);
    bar.InsertCtrl(fwd);
    bar.SetTrackPos(100);
    bar.SetScrollRange(0, 1000, 0);
    bar.OnHMIEvent(fwd, CTRL_EVENT_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(2, bar.GetCurPageNum());
    EXPECT_FALSE(CScrollRepeat::IsRunning());
}

}  // namespace
