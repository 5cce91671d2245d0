// The relative container and the relative scroll bar on a real page: children
// painted and hit at positions relative to the container, redraw rectangles
// re-addressed, and the bar's pages, children, auto-repeat and wheel.
#include <gtest/gtest.h>

#include "CtrlsFixture.h"
#include "ctrls/CtrlBtn.h"
#include "ctrls/CtrlRelContainer.h"

namespace {

const DWORD kOn = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE;
const XCOLOR kGrey(0xC8, 0xC8, 0xC8), kRed(0xE0, 0x30, 0x30), kGreen(0x30, 0xB0, 0x50);

class RedrawSpy : public RecordingSink
{
public:
    long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT w, LONG l) override
    {
        if (event == CTRL_EVENT_REDRAW && w)
            rects.push_back(*reinterpret_cast<const RECT*>(w));
        return RecordingSink::OnHMIEvent(ctrl, event, w, l);
    }
    std::vector<RECT> rects;
};

TEST(CtrlRelContainer, ChildrenLiveInTheContainersCoordinates)
{
    CtrlPage p;
    p.page->SetColor(XCOLOR(0xFF, 0xFF, 0xFF));
    p.page->SetStyle(CTRL_STYLE_BKCOLOR, 1, 0);
    CHMICtrlRelContainer* box = new CHMICtrlRelContainer();
    RECT rc = {40, 30, 140, 90};
    box->Create(p.win.hwnd(), 10, kOn | CTRL_STYLE_BKCOLOR, &rc, L"Box", 0, 3);
    box->SetColor(kGrey);
    p.Add(box);
    CHMICtrlBtn* child = new CHMICtrlBtn();
    RECT cr = {10, 10, 30, 30};   // page (50, 40) .. (70, 60)
    child->Create(p.win.hwnd(), 11, kOn | CTRL_STYLE_BKCOLOR, &cr, L"Child", 0, 3);
    child->SetColor(kRed);
    box->InsertCtrl(child);
    EXPECT_EQ(CTRL_TYPE_RECT, box->GetCtrlType());

    p.Snap();
    EXPECT_EQ(kGrey, p.At(45, 35));
    EXPECT_EQ(kRed, p.At(60, 50));
    EXPECT_EQ(kRed, p.At(69, 59));
    EXPECT_EQ(kGrey, p.At(71, 61));

    // Moving the container carries the child; the child's rectangle is unchanged.
    box->OffsetCtrl(60, 40);
    p.Snap();
    EXPECT_EQ(kRed, p.At(120, 90));
    EXPECT_NE(kRed, p.At(60, 50));
    EXPECT_EQ(10, child->GetCtrlRect().left);

    // A press at the child's page position reaches it with the inner point.
    p.sink.log.clear();
    EXPECT_EQ(1, p.win.Down(115, 85));
    EXPECT_TRUE(child->IsFocus());
    EXPECT_EQ(child, box->GetActiveCtrl());
    EXPECT_EQ(1, p.sink.Count(box, CTRL_EVENT_LBUTTONDOWN)) << "the container fires its own press";
    EXPECT_EQ(1, p.sink.Count(child, CTRL_EVENT_LBUTTONDOWN));
    p.win.Up(115, 85);
    EXPECT_EQ(1, p.sink.Count(child, CTRL_EVENT_CLICK));
    // A press on the container outside the child: no child takes it.
    p.win.Down(150, 120);
    EXPECT_EQ(0, box->GetPressTaken());
    p.win.Up(150, 120);

    // The child's redraw rectangle is moved to the page and clipped to the box.
    RedrawSpy spy;
    box->SetEventSink(&spy);
    RECT wide = {-50, 5, 30, 500};
    child->Redraw(&wide, 0);
    ASSERT_EQ(1u, spy.rects.size());
    const RECT& r = spy.rects[0];
    EXPECT_EQ(100, r.left);
    EXPECT_EQ(75, r.top);
    EXPECT_EQ(130, r.right);
    EXPECT_EQ(130, r.bottom);
    box->SetEventSink(p.page);
}

TEST(CtrlRelContainer, ReleaseGoesToThePressedChildNotToALitOrFocusedSibling)
{
    // A tree row: its button first, then rows below it in the same container.
    // A row left lit (the pointer went over it and left the window there) or
    // focused (an earlier press) must not take the release of a press on the
    // button: the button then never clicked and the first press on the tree
    // seemed lost.
    struct { const char* what; bool lit, focused; } cases[] = {
        {"lit sibling", true, false},
        {"focused sibling", false, true},
    };
    for (const auto& c : cases) {
        CtrlPage p;
        CHMICtrlRelContainer* box = new CHMICtrlRelContainer();
        RECT rc = {20, 20, 220, 140};
        box->Create(p.win.hwnd(), 10, kOn, &rc, L"Row", 0, 3);
        p.Add(box);
        CHMICtrlBtn* button = new CHMICtrlBtn();
        RECT br = {0, 0, 200, 24};
        button->Create(p.win.hwnd(), 11, kOn | CTRL_STYLE_BKCOLOR, &br, L"RowButton", 0, 3);
        box->InsertCtrl(button);
        CHMICtrlRelContainer* below = new CHMICtrlRelContainer();
        RECT lr = {16, 24, 200, 48};
        below->Create(p.win.hwnd(), 12, kOn, &lr, L"RowBelow", 0, 3);
        box->InsertCtrl(below);
        if (c.lit)
            below->SetHighlight(1);
        if (c.focused)
            below->SetFocus();
        // No move first: the pointer comes back from another window.
        p.sink.log.clear();
        p.win.Down(100, 32);
        p.win.Up(100, 32);
        EXPECT_EQ(1, p.sink.Count(button, CTRL_EVENT_CLICK)) << c.what;
        EXPECT_EQ(0, p.sink.Count(below, CTRL_EVENT_CLICK)) << c.what;
        // The next press on the row below is its own.
        p.sink.log.clear();
        p.win.Move(100, 56);
        p.win.Down(100, 56);
        p.win.Up(100, 56);
        EXPECT_EQ(1, p.sink.Count(below, CTRL_EVENT_CLICK)) << c.what;
        EXPECT_EQ(0, p.sink.Count(button, CTRL_EVENT_CLICK)) << c.what;
    }
}

// A relative bar with 20-pixel buttons and a 30-pixel slider label.
struct RelBar
{
    RelBar(CtrlPage& p, DWORD style, RECT rc)
    {
        bar = new CHMICtrlRelScrollBar();
        bar->Create(p.win.hwnd(), 60, style, &rc, L"RelBar", 0, 3);
        const int w = rc.right - rc.left, h = rc.bottom - rc.top;
        const bool v = (style & 0x800) != 0;
        back = Child(p, new CHMICtrlBtn(), RELSCROLL_ID_BACK, v ? RECT{0, 0, w, 20} : RECT{0, 0, 20, h});
        fwd = Child(p, new CHMICtrlBtn(), RELSCROLL_ID_FORWARD, v ? RECT{0, h - 20, w, h} : RECT{w - 20, 0, w, h});
        slider = Child(p, new CHMICtrlLable(), RELSCROLL_ID_SLIDER, v ? RECT{0, 0, w, 30} : RECT{0, 0, 30, h});
        p.Add(bar);
    }
    template <class T>
    T* Child(CtrlPage& p, T* c, UINT id, RECT rc)
    {
        c->Create(p.win.hwnd(), id, kOn, &rc, 0, 3);
        bar->InsertCtrl(static_cast<CHMICtrlBase*>(c));
        return c;
    }
    CHMICtrlRelScrollBar* bar;
    CHMICtrlBtn* back;
    CHMICtrlBtn* fwd;
    CHMICtrlLable* slider;
};

TEST(CtrlRelScrollBar, PagesChildrenAndEvents)
{
    CtrlPage p;
    RelBar b(p, kOn, {20, 100, 220, 120});   // 200 long
    EXPECT_EQ(CTRL_TYPE_RELSCROLL, b.bar->GetCtrlType());
    struct { const char* what; int max; int step; int total; } cases[] = {
        {"step 10", 1000, 10, 81},
        {"step 30: remainder 20", 1000, 30, 28},
        {"shorter than the bar", 150, 10, 1},
    };
    for (const auto& c : cases) {
        b.bar->SetTrackPos(c.step);
        b.bar->SetScrollRange(0, c.max, 0);
        EXPECT_EQ(c.total, b.bar->GetTotalPageNum()) << c.what;
        EXPECT_EQ(c.total > 1, b.slider->IsVisible() != 0) << c.what;
    }
    b.bar->SetTrackPos(10);
    b.bar->SetScrollRange(0, 1000, 0);
    b.bar->SetCurPageNum(2, 0);
    p.sink.log.clear();
    EXPECT_EQ(1, b.bar->SetCurPageNum(5, 1));
    ASSERT_EQ(1, p.sink.Count(b.bar, CTRL_EVENT_PAGEFORWARD));
    for (const auto& r : p.sink.log)
        if (r.form == 4 && r.ctrl == b.bar && r.event == CTRL_EVENT_PAGEFORWARD) {
            EXPECT_EQ(5u, r.wParam);
            EXPECT_EQ(30, r.lParam);
        }
    EXPECT_EQ(0, b.bar->SetCurPageNum(0, 1));
    EXPECT_EQ(0, b.bar->SetCurPageNum(82, 1));
    p.Snap();
    EXPECT_STREQ(L"5/81", b.slider->GetText());

    // Id 4 refused; a second id-1 button replaces the first.
    CHMICtrlBtn* stray = new CHMICtrlBtn();
    RECT rc = {0, 0, 5, 5};
    stray->Create(p.win.hwnd(), 4, kOn, &rc, 0, 3);
    EXPECT_EQ(nullptr, b.bar->InsertCtrl(stray));
    delete stray;
    CHMICtrlBtn* back2 = new CHMICtrlBtn();
    back2->Create(p.win.hwnd(), RELSCROLL_ID_BACK, kOn, &rc, 0, 3);
    EXPECT_EQ(back2, b.bar->InsertCtrl(back2));
    EXPECT_EQ(3u, b.bar->GetCtrlSize());
    EXPECT_EQ(back2, b.bar->GetCtrlByID(RELSCROLL_ID_BACK));
    EXPECT_EQ(1, back2->GetSyncType());
}

TEST(CtrlRelScrollBar, HoldingForwardRepeatsAndTheWheelPagesVerticalBars)
{
    CtrlPage p(240, 320);
    RelBar b(p, kOn, {20, 100, 220, 120});
    b.bar->SetTrackPos(100);
    b.bar->SetScrollRange(0, 700, 0);   // (700 - 200) / 100 + 1 = 6 pages
    ASSERT_EQ(6, b.bar->GetTotalPageNum());
    p.Snap();
    p.win.Down(210, 110);   // forward button at page x 200 .. 220
    EXPECT_EQ(2, b.bar->GetCurPageNum());
    EXPECT_TRUE(CHMICtrlRelScrollBar::IsAutoRepeating());
    EXPECT_TRUE(PumpUntil([&] { return b.bar->GetCurPageNum() == 6; }, 30000));
    EXPECT_TRUE(PumpUntil([&] { return !CHMICtrlRelScrollBar::IsAutoRepeating(); }, 10000));
    p.win.Up(210, 110);

    b.bar->SetCurPageNum(1, 0);
    p.win.Down(210, 110);
    p.win.Move(100, 250, MK_LBUTTON);   // off the bar
    EXPECT_TRUE(PumpUntil([&] { return !CHMICtrlRelScrollBar::IsAutoRepeating(); }, 15000));
    EXPECT_LT(b.bar->GetCurPageNum(), 6);
    p.win.Up(100, 250);

    POINT pt = {0, 0};
    EXPECT_EQ(0, b.bar->OnMouseWheel(0, 240, pt)) << "horizontal bars ignore the wheel";
    RelBar v(p, kOn | 0x800, {0, 130, 20, 310});
    v.bar->SetTrackPos(10);
    v.bar->SetScrollRange(0, 1000, 0);
    v.bar->SetCurPageNum(5, 0);
    p.sink.log.clear();
    EXPECT_EQ(1, v.bar->OnMouseWheel(0, 240, pt));
    EXPECT_EQ(3, v.bar->GetCurPageNum());
    EXPECT_EQ(2, p.sink.Count(v.bar, CTRL_EVENT_PAGEBACK));
    EXPECT_EQ(1, v.bar->OnMouseWheel(0, -120, pt));
    EXPECT_EQ(4, v.bar->GetCurPageNum());
}

}  // namespace
