// The page of controls in a real window: input state, delayed press, gestures,
// Tab order, wheel, sinks, the shared back buffer and a screenshot.
#include "PageFixture.h"

#include <gtest/gtest.h>

#include "DibFixture.h"

namespace {

const XCOLOR kRed(0xE0, 0x30, 0x30), kGreen(0x30, 0xB0, 0x50), kBlue(0x30, 0x50, 0xE0);
const XCOLOR kGrey(0xD8, 0xD8, 0xD8), kDark(0x40, 0x40, 0x48), kYellow(0xF0, 0xD0, 0x40);

// A page on a 240 x 160 window with a recording sink; children are added by the test.
class PageTest : public ::testing::Test
{
protected:
    PageTest() : win(240, 160), page(new CFrame(&agent, L"Main"))
    {
        win.Attach(page);
        page->Create(win.hwnd(), nullptr, 0);
        page->RegisterEventSink(&sink);
    }
    ~PageTest() override
    {
        win.Attach(nullptr);
        delete page;
    }
    TestCtrl* Add(UINT id, RECT rc, const wchar_t* name, XCOLOR c = kRed,
                  DWORD style = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE, int type = CTRL_TYPE_BUTTON)
    {
        TestCtrl* t = MakeCtrl(win.hwnd(), id, rc, name, c, style, type);
        page->InsertCtrl(static_cast<CHMICtrlBase*>(t));
        return t;
    }

    CAgent agent;
    PageWindow win;
    CFrame* page;
    RecordingSink sink;
};

TEST_F(PageTest, PressReleaseStateTable)
{
    TestCtrl* a = Add(1, {10, 10, 60, 40}, L"A");
    TestCtrl* keep = Add(2, {80, 10, 130, 40}, L"Keep");
    keep->SetKeepActive(1);

    struct Step
    {
        const char* what;
        TestCtrl* ctrl;
        int downX, downY, upX, upY;
        bool focusAfterUp;
        int clicks;
    } steps[] = {
        {"press and release inside", a, 20, 20, 25, 25, false, 1},
        {"release outside: no click", a, 20, 20, 200, 150, false, 0},
        {"keep-active keeps the focus", keep, 90, 20, 95, 25, true, 1},
    };
    for (const auto& s : steps) {
        sink.log.clear();
        EXPECT_EQ(1, win.Down(s.downX, s.downY)) << s.what;
        EXPECT_TRUE(s.ctrl->IsFocus()) << s.what;
        EXPECT_EQ(1, sink.Count(s.ctrl, CTRL_EVENT_LBUTTONDOWN)) << s.what;
        win.Up(s.upX, s.upY);
        EXPECT_EQ(s.focusAfterUp, s.ctrl->IsFocus() != 0) << s.what;
        EXPECT_FALSE(s.ctrl->IsHighlight()) << s.what;
        EXPECT_EQ(s.clicks, sink.Count(s.ctrl, CTRL_EVENT_CLICK)) << s.what;
    }
    // A control that was never pressed takes no release.
    POINT pt = {20, 20};
    EXPECT_EQ(0, a->OnLButtonUp(0, pt));

    // Pointer over and away: enter, move, leave.
    sink.log.clear();
    win.Move(20, 20);
    EXPECT_TRUE(a->IsHighlight());
    win.Move(22, 21);
    win.Move(200, 150);
    EXPECT_FALSE(a->IsHighlight());
    std::vector<int> want = {CTRL_EVENT_MOUSEENTER, CTRL_EVENT_MOUSEMOVE, CTRL_EVENT_MOUSELEAVE};
    EXPECT_EQ(want, sink.EventsOf(a));
    // A press on the bare page is not handled.
    EXPECT_EQ(0, win.Down(200, 150));
    win.Up(200, 150);
}

// A child page listened to by a window object of its own, as a child
// window's page inside its parent's page is: after a press in it, presses on
// the parent's controls outside it are theirs, and so are the releases, even
// with a control of the child page still lit from an earlier hover.
TEST_F(PageTest, ChildPageTakesNoPressOutsideItAfterItsOwnWasTaken)
{
    TestCtrl* outer = Add(1, {10, 10, 60, 40}, L"Outer");
    CFrame* child = new CFrame(&agent, L"Child");
    RECT rc = {0, 80, 240, 160};
    child->CHMICtrlBase::Create(win.hwnd(), (UINT)FRAME_TEMPLATE_ID, CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE, &rc, 1, 3);
    ASSERT_EQ(CTRL_TYPE_FRAMETEMPLATE, child->GetCtrlType());
    page->InsertCtrl(child);
    RecordingSink childSink;
    child->RegisterEventSink(&childSink);
    TestCtrl* inner = MakeCtrl(win.hwnd(), 3, {10, 90, 60, 120}, L"Inner", kBlue);
    TestCtrl* lit = MakeCtrl(win.hwnd(), 4, {100, 90, 150, 120}, L"Lit", kGreen);
    child->InsertCtrl(static_cast<CHMICtrlBase*>(inner));
    child->InsertCtrl(static_cast<CHMICtrlBase*>(lit));

    win.Down(20, 100);
    win.Up(20, 100);
    EXPECT_EQ(1, childSink.Count(inner, CTRL_EVENT_CLICK));
    lit->SetHighlight(1);
    for (int i = 0; i < 2; ++i) {
        sink.log.clear();
        win.Down(20, 20);
        EXPECT_TRUE(outer->IsFocus()) << "press " << i;
        win.Up(20, 20);
        EXPECT_EQ(1, sink.Count(outer, CTRL_EVENT_CLICK)) << "click " << i;
    }
    childSink.log.clear();
    lit->SetHighlight(1);
    win.Down(20, 100);
    win.Up(20, 100);
    EXPECT_EQ(1, childSink.Count(inner, CTRL_EVENT_CLICK)) << "the child page's control after the parent's";
}

TEST_F(PageTest, DelayedPressReleasedEarlyIsDeliveredThenReleased)
{
    TestCtrl* list = Add(1, {10, 10, 100, 100}, L"List");
    page->RegisterDelayCtrl(list);
    page->RegisterDelayCtrl(list);   // duplicates are ignored

    EXPECT_EQ(1, win.Down(50, 50));   // held back
    EXPECT_TRUE(CFrame::IsMouseEventDelaying());
    EXPECT_EQ(0, sink.Count(list, CTRL_EVENT_LBUTTONDOWN));
    DWORD t0 = GetTickCount();
    win.Up(50, 50);
    DWORD took = GetTickCount() - t0;
    EXPECT_FALSE(CFrame::IsMouseEventDelaying());
    std::vector<int> ev = sink.EventsOf(list);
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(CTRL_EVENT_LBUTTONDOWN, ev.front());
    EXPECT_EQ(CTRL_EVENT_CLICK, ev.back());
    EXPECT_EQ(0, list->lastDownFlags);   // the delivered press carries no button bit
    EXPECT_GE(took, 90u);                // the pressed look shows for 100 ms
}

TEST_F(PageTest, DelayedPressHeldIsDeliveredByTheTimer)
{
    TestCtrl* list = Add(1, {10, 10, 100, 100}, L"List");
    TestCtrl* masked = Add(2, {120, 10, 200, 100}, L"Masked");
    page->RegisterDelayCtrl(list);
    page->RegisterDelayCtrl(masked);
    masked->SetDelayMask(1);

    win.Down(50, 50);
    EXPECT_EQ(0, sink.Count(list, CTRL_EVENT_LBUTTONDOWN));
    EXPECT_TRUE(PumpUntil([&] { return sink.Count(list, CTRL_EVENT_LBUTTONDOWN) == 1; }, 3000));
    EXPECT_FALSE(CFrame::IsMouseEventDelaying());
    EXPECT_EQ(0, list->lastDownFlags);
    win.Up(50, 50);
    EXPECT_EQ(1, sink.Count(list, CTRL_EVENT_CLICK));

    // A control with a delay mask is pressed at once.
    win.Down(150, 50);
    EXPECT_FALSE(CFrame::IsMouseEventDelaying());
    EXPECT_EQ(1, sink.Count(masked, CTRL_EVENT_LBUTTONDOWN));
    win.Up(150, 50);
}

// A container that takes every valid gesture.
class SweepContainer : public CHMICtrlContainer
{
public:
    int OnHMIGesture(UINT valid, UINT code, LONG valid2) override
    {
        reports.push_back({valid, code, valid2});
        return valid ? 1 : 0;
    }
    std::vector<tagGestureReport> reports;
};

TEST_F(PageTest, AcceptedGestureDropsTheHeldPress)
{
    SweepContainer* box = new SweepContainer();
    RECT rc = {10, 10, 230, 150};
    box->Create(win.hwnd(), 5, CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE, &rc, L"Box", 1, 3);
    page->InsertCtrl(static_cast<CHMICtrlBase*>(box));
    TestCtrl* list = MakeCtrl(win.hwnd(), 6, {20, 20, 220, 140}, L"List", kBlue);
    box->InsertCtrl(list);
    page->RegisterDelayCtrl(list);
    page->EnableGesture(1);
    page->SetFocus();   // first: the page taking the focus drops an active child that is not keep-active
    page->SetActiveCtrl(box);

    win.Down(200, 80);
    EXPECT_TRUE(CFrame::IsMouseEventDelaying());
    for (int i = 0; i < 10; ++i)
        win.Move(190 - i * 15, 80, MK_LBUTTON);
    EXPECT_FALSE(CFrame::IsMouseEventDelaying());
    EXPECT_EQ(box, page->GetActiveCtrl());
    EXPECT_EQ(0, page->GetGestureObserver()->GetPointCount());
    ASSERT_FALSE(box->reports.empty());
    EXPECT_EQ(1u, box->reports.back().valid);
    EXPECT_EQ((UINT)GESTURE_DIR_LEFT, box->reports.back().code & 0xFFFF);
    EXPECT_EQ(135u, box->reports.back().code >> 16);
    win.Up(55, 80);
    // the press delay's timer, had it been left running, would fire before ours
    ASSERT_TRUE(testsupport::PumpTimerTicks(CFrame::DELAY_LBUTTONDOWN_TIMER_INTERVAL, 2));
    EXPECT_EQ(0, sink.Count(list, CTRL_EVENT_LBUTTONDOWN));
}

TEST_F(PageTest, TabWalksEnabledVisibleChildrenThenNone)
{
    TestCtrl* a = Add(1, {10, 10, 50, 30}, L"A");
    TestCtrl* b = Add(2, {60, 10, 100, 30}, L"B");
    TestCtrl* c = Add(3, {110, 10, 150, 30}, L"C");
    struct { CHMICtrlBase* active; int shown; } want[] = {{a, 1}, {b, 1}, {c, 1}, {nullptr, 0}, {a, 1}};
    for (const auto& w : want) {
        EXPECT_EQ(w.shown, win.Key(WM_KEYDOWN, VK_TAB));
        EXPECT_EQ(w.active, page->GetActiveCtrl());
        EXPECT_EQ(w.shown, page->IsFocusShown());
    }
    // Disabled and hidden children are skipped.
    b->SetEnable(0);
    win.Key(WM_KEYDOWN, VK_TAB);
    EXPECT_EQ(c, page->GetActiveCtrl());
    c->SetVisible(0);
    win.Key(WM_KEYDOWN, VK_TAB);
    win.Key(WM_KEYDOWN, VK_TAB);
    EXPECT_EQ(a, page->GetActiveCtrl());
    win.Key(WM_KEYDOWN, VK_TAB);
    EXPECT_EQ(nullptr, page->GetActiveCtrl());
    // All disabled: the first child anyway.
    a->SetEnable(0);
    win.Key(WM_KEYDOWN, VK_TAB);
    EXPECT_EQ(a, page->GetActiveCtrl());
}

TEST_F(PageTest, SpacePressesTheActiveChildOnlyWithTheFocusFrame)
{
    TestCtrl* a = Add(1, {10, 10, 50, 30}, L"A");
    // No focus frame: handled, nothing pressed.
    EXPECT_EQ(1, win.Key(WM_KEYDOWN, VK_SPACE));
    EXPECT_EQ(1, win.Key(WM_KEYUP, VK_SPACE));
    EXPECT_EQ(0, sink.Count(a, CTRL_EVENT_LBUTTONDOWN));
    win.Key(WM_KEYDOWN, VK_TAB);
    EXPECT_EQ(1, win.Key(WM_KEYDOWN, VK_SPACE));
    EXPECT_EQ(1, sink.Count(a, CTRL_EVENT_LBUTTONDOWN));
    EXPECT_EQ(1, win.Key(WM_KEYUP, VK_SPACE));
    EXPECT_EQ(1, sink.Count(a, CTRL_EVENT_CLICK));
    EXPECT_EQ(0, win.Key(WM_KEYDOWN, 'Q'));
}

TEST_F(PageTest, WheelEventReachesSinksBeforeTheChildren)
{
    std::vector<int> order;
    TestCtrl* a = Add(1, {10, 10, 100, 100}, L"A");
    a->SetKeepActive(1);
    a->order = &order;
    sink.order = &order;
    win.Down(50, 50);
    win.Up(50, 50);
    order.clear();
    POINT scr = {50, 50};
    ClientToScreen(win.hwnd(), &scr);
    win.Send(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(scr.x, scr.y));
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(CTRL_EVENT_WHEELUP, order[0]);
    EXPECT_EQ(ORDER_CHILD_WHEEL, order[1]);
    order.clear();
    win.Send(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(-WHEEL_DELTA)), MAKELPARAM(scr.x, scr.y));
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(CTRL_EVENT_WHEELDOWN, order[0]);
    sink.order = nullptr;   // the fixture's sink outlives this vector
    a->order = nullptr;
}

TEST_F(PageTest, EachSinkHearsBothFormsAndTheAgentRunsActions)
{
    RecordingSink second;
    page->RegisterEventSink(&sink);   // already registered: one entry
    page->RegisterEventSink(&second);
    page->RegisterEventSink(nullptr);
    EXPECT_EQ(2, page->GetSinkCount());

    TestCtrl* a = Add(1, {10, 10, 50, 30}, L"A");
    TestCtrl* target = Add(2, {60, 10, 100, 30}, L"Target");
    Action_Info act = {3, 0, L"Target"};
    a->SetActionInfo(&act);
    sink.log.clear();
    win.Down(20, 20);
    win.Up(20, 20);
    EXPECT_FALSE(target->IsVisible());   // the agent toggled it on the click
    // Every event comes as the four-argument call, then the two-argument one.
    ASSERT_FALSE(sink.log.empty());
    ASSERT_EQ(0u, sink.log.size() % 2);
    for (size_t i = 0; i < sink.log.size(); i += 2) {
        EXPECT_EQ(4, sink.log[i].form);
        EXPECT_EQ(2, sink.log[i + 1].form);
        EXPECT_EQ(sink.log[i].ctrl, sink.log[i + 1].ctrl);
        EXPECT_EQ(sink.log[i].event, sink.log[i + 1].event);
    }
    EXPECT_EQ(1, second.Count(a, CTRL_EVENT_CLICK));
    // With actions off the sinks still hear the click and nothing runs.
    page->EnableAction(0);
    win.Down(20, 20);
    win.Up(20, 20);
    EXPECT_FALSE(target->IsVisible());
    EXPECT_EQ(2, sink.Count(a, CTRL_EVENT_CLICK));
    page->UnRegisterEventSink(&second);
    EXPECT_EQ(1, page->GetSinkCount());
}

TEST(PageBuffer, GrowsForALargerPageAndKeepsItsSize)
{
    CAgent agent;
    PageWindow w1(120, 80), w2(300, 200);
    CFrame* p1 = new CFrame(&agent, L"Small");
    CFrame* p2 = new CFrame(&agent, L"Large");
    EXPECT_EQ(nullptr, CFrame::GetXDC());
    ASSERT_EQ(1, p1->Create(w1.hwnd(), nullptr, 0));
    EXPECT_EQ(0, p1->Create(w1.hwnd(), nullptr, 0));   // already created
    ASSERT_NE(nullptr, CFrame::GetXDC());
    EXPECT_EQ(120, CFrame::GetXDC()->GetArea().right);
    EXPECT_EQ(80, CFrame::GetXDC()->GetArea().bottom);
    ASSERT_EQ(1, p2->Create(w2.hwnd(), nullptr, 0));
    EXPECT_EQ(300, CFrame::GetXDC()->GetArea().right);
    EXPECT_EQ(200, CFrame::GetXDC()->GetArea().bottom);
    EXPECT_EQ(2, CFrame::GetXDCRef());
    p2->Destroy();
    EXPECT_EQ(300, CFrame::GetXDC()->GetArea().right);   // kept while a page remains
    EXPECT_EQ(1, CFrame::GetXDCRef());
    EXPECT_EQ(1, p2->Create(w2.hwnd(), nullptr, 0));    // a destroyed page can be created again
    delete p2;
    delete p1;
    EXPECT_EQ(0, CFrame::GetXDCRef());
    EXPECT_EQ(nullptr, CFrame::GetXDC());
}

TEST(PageType, TemplateIdAnswersAsOneBlock)
{
    CAgent agent;
    CFrame outer(&agent, L"Outer"), inner(&agent, L"Inner");
    RECT rc = {10, 10, 60, 60};
    inner.CHMICtrlBase::Create(nullptr, (UINT)FRAME_TEMPLATE_ID, CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE, &rc, 1, 3);
    EXPECT_EQ(CTRL_TYPE_FRAMETEMPLATE, inner.GetCtrlType());
    EXPECT_EQ(CTRL_TYPE_FRAME, outer.GetCtrlType());
    TestCtrl* child = MakeCtrl(nullptr, 1, {20, 20, 30, 30}, L"C", kRed);
    inner.InsertCtrl(static_cast<CHMICtrlBase*>(child));
    POINT in = {25, 25}, out = {5, 5};
    EXPECT_EQ(&inner, inner.HitTest(in, 1));
    EXPECT_EQ(nullptr, inner.HitTest(out, 1));
}

// A page of nested containers drawn through the window's paint, saved for a person to look at.
TEST_F(PageTest, NestedContainersScreenshot)
{
    page->SetColor(kGrey);
    page->ChangeStyle(CTRL_STYLE_BKMASK, CTRL_STYLE_BKCOLOR);
    CHMICtrlContainer* outer = new CHMICtrlContainer();
    RECT ro = {10, 10, 230, 150};
    outer->Create(win.hwnd(), 10, CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE | CTRL_STYLE_BKCOLOR, &ro, L"Outer", 1, 3);
    outer->SetColor(kDark);
    page->InsertCtrl(static_cast<CHMICtrlBase*>(outer));
    CHMICtrlContainer* inner = new CHMICtrlContainer();
    RECT ri = {30, 40, 210, 130};
    inner->Create(win.hwnd(), 11, CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE | CTRL_STYLE_BKCOLOR, &ri, L"Inner", 1, 3);
    inner->SetColor(kYellow);
    outer->InsertCtrl(inner);
    inner->InsertCtrl(MakeCtrl(win.hwnd(), 12, {40, 50, 120, 120}, L"RedBox", kRed));
    inner->InsertCtrl(MakeCtrl(win.hwnd(), 13, {100, 60, 200, 110}, L"BlueBox", kBlue));   // over the red one
    XFONT* font = NewTestFont(-14);
    CHMICtrlLable* title = new CHMICtrlLable();
    RECT rl = {20, 14, 220, 34};
    title->Create(win.hwnd(), 14, CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE, &rl, L"Title", 1, 3);
    title->SetColor(XCOLOR(0xFF, 0xFF, 0xFF));
    title->SetFont(font);
    title->SetText(L"Nested containers", 0);
    outer->InsertCtrl(title);
    TestCtrl* tab = Add(15, {150, 16, 220, 32}, L"Focused", kGreen);
    win.Key(WM_KEYDOWN, VK_TAB);   // Outer
    win.Key(WM_KEYDOWN, VK_TAB);   // the focus frame on the green control
    EXPECT_EQ(tab, page->GetActiveCtrl());

    InvalidateRect(win.hwnd(), nullptr, FALSE);
    UpdateWindow(win.hwnd());
    HBITMAP bmp = nullptr;
    ASSERT_EQ(1, page->DrawToBmp(bmp));
    BITMAPINFO bi = testsupport::TopDownBgra32(240, 160);
    std::vector<unsigned char> px(240 * 160 * 4);
    HDC screen = GetDC(nullptr);
    ASSERT_EQ(160, GetDIBits(screen, bmp, 0, 160, px.data(), &bi, DIB_RGB_COLORS));
    ReleaseDC(nullptr, screen);
    DeleteObject(bmp);
    std::vector<unsigned char> bgr;
    for (size_t i = 0; i < px.size(); i += 4) {
        bgr.push_back(px[i]);
        bgr.push_back(px[i + 1]);
        bgr.push_back(px[i + 2]);
    }
    EXPECT_TRUE(testsupport::WriteFileBytes(ArtefactDir() + L"page_nested_containers.bmp", EncodeBmp24(240, 160, bgr)));
    auto at = [&](int x, int y) { return XCOLOR(px[(y * 240 + x) * 4 + 2], px[(y * 240 + x) * 4 + 1], px[(y * 240 + x) * 4]); };
    EXPECT_EQ(kGrey, at(5, 5));
    EXPECT_EQ(kDark, at(15, 140));
    EXPECT_EQ(kYellow, at(35, 125));
    EXPECT_EQ(kRed, at(50, 100));
    EXPECT_EQ(kBlue, at(110, 80));   // the later child lies on top
    delete font;
}

}  // namespace
