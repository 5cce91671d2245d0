// Window timers: events with the caller's id, the one table of the process,
// child pages' timers on their top-level window, and no timer after a window
// has closed or gone.
#include "WindowFixture.h"

#include <gtest/gtest.h>


namespace {

const DWORD kPopup = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;

int g_callbacks = 0;
void CALLBACK CountCallback(HWND, UINT, UINT_PTR, DWORD)
{
    ++g_callbacks;
}

size_t EntriesOf(XWnd* w)
{
    size_t n = 0;
    for (const auto& t : XWnd::s_vectorTimerMap)
        if (t.pWnd == w)
            ++n;
    return n;
}

TEST_F(WindowTest, TimersArriveAndStopWithTheWindow)
{
    ScriptWnd w;
    ASSERT_EQ(1, w.DoModalless(L"Tp_Main", nullptr, L"timers", nullptr, kPopup, 0));
    HWND h = w.GetSafeHwnd();
    g_callbacks = 0;
    EXPECT_EQ(2101u, w.SetTimer(2101, 20, CountCallback));
    EXPECT_EQ(2102u, w.SetTimer(2102, 20, nullptr));
    EXPECT_EQ(2u, EntriesOf(&w));
    ASSERT_TRUE(PumpWhile([&]() { return w.Count(XWND_EVENT_TIMER) < 6 || g_callbacks < 3; }, 15000));
    // The caller's id in w, the callback in l.
    bool sawCallback = false;
    for (const auto& e : w.heard)
        if (!e.withCtrl && e.code == XWND_EVENT_TIMER && e.w == 2101)
            sawCallback = e.l == (LONG)(LONG_PTR)&CountCallback;
    EXPECT_TRUE(sawCallback);
    // Restarting an id replaces the timer; stopping it twice reports the second.
    EXPECT_EQ(2102u, w.SetTimer(2102, 20, nullptr));
    EXPECT_EQ(2u, EntriesOf(&w));
    EXPECT_EQ(1, w.KillTimer(2102));
    EXPECT_EQ(0, w.KillTimer(2102));
    EXPECT_EQ(1u, EntriesOf(&w));
    // Closing drops the window's entries: nothing arrives afterwards.
    w.Destroy(0, 1);   // no parent: only the value is stored
    EXPECT_TRUE(w.IsCreate());
    PostMessageW(h, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpWhile([&]() { return IsWindow(h) != 0; }, 10000));
    EXPECT_EQ(0u, EntriesOf(&w));
    const int events = w.Count(XWND_EVENT_TIMER), calls = g_callbacks;
    ASSERT_TRUE(testsupport::PumpTimerTicks(20, 3));   // the 20 ms timers would have fired by then
    EXPECT_EQ(events, w.Count(XWND_EVENT_TIMER));
    EXPECT_EQ(calls, g_callbacks);
}

TEST_F(WindowTest, ChildPageTimerRunsOnItsTopLevelWindow)
{
    ScriptWnd parent, child;
    ASSERT_EQ(1, parent.DoModalless(L"Tp_Main", nullptr, L"parent", nullptr, kPopup, 0));
    RECT at = {10, 10, 0, 0};
    ASSERT_EQ(1, child.Create(L"Tp_Child", &parent, L"child", &at, WS_CHILD, 0, FALSE));
    EXPECT_EQ(2201u, child.SetTimer(2201, 20, nullptr));
    ASSERT_TRUE(PumpWhile([&]() { return child.Count(XWND_EVENT_TIMER) < 2; }, 15000));
    EXPECT_EQ(0, parent.Count(XWND_EVENT_TIMER));
    EXPECT_EQ(parent.GetSafeHwnd(), child.GetSafeHwndEx());   // the timer host
    // Closing the child page stops its timer although the parent lives on.
    child.Destroy(0, 1);
    EXPECT_EQ(0u, EntriesOf(&child));
    const int events = child.Count(XWND_EVENT_TIMER);
    ASSERT_TRUE(testsupport::PumpTimerTicks(20, 3));   // the 20 ms timer would have fired by then
    EXPECT_EQ(events, child.Count(XWND_EVENT_TIMER));
    HWND h = parent.GetSafeHwnd();
    parent.Destroy(0, 0);
    ASSERT_TRUE(PumpWhile([&]() { return IsWindow(h) != 0; }, 10000));
}

TEST_F(WindowTest, DeletedWindowNeverHearsALateTimer)
{
    ScriptWnd keeper;
    ASSERT_EQ(1, keeper.DoModalless(L"Tp_Main", nullptr, L"keeper", nullptr, kPopup, 0));
    RECT at = {10, 10, 0, 0};
    {
        ScriptWnd* child = new ScriptWnd();
        ASSERT_EQ(1, child->Create(L"Tp_Child", &keeper, L"child", &at, WS_CHILD, 0, FALSE));
        child->SetTimer(2301, 10, nullptr);
        // A screen that forgets to close: its page goes with the parent's
        // removal, its object is deleted, its timer entry must go with it.
        keeper.RemoveChild(child);
        delete child;
    }
    EXPECT_EQ(0u, [&]() {
        size_t n = 0;
        for (const auto& t : XWnd::s_vectorTimerMap)
            n += t.nTimerID == 2301;
        return n;
    }());
    // a late WM_TIMER of the 10 ms timer finds no entry and is ignored
    ASSERT_TRUE(testsupport::PumpTimerTicks(10, 3));
    HWND h = keeper.GetSafeHwnd();
    keeper.Destroy(0, 0);
    ASSERT_TRUE(PumpWhile([&]() { return IsWindow(h) != 0; }, 10000));
}

TEST_F(WindowTest, SameIdOnTwoHostsGivesTwoEntries)
{
    ScriptWnd a, b;
    ASSERT_EQ(1, a.DoModalless(L"Tp_Main", nullptr, L"a", nullptr, kPopup, 0));
    ASSERT_EQ(1, b.DoModalless(L"Tp_NoTip", nullptr, L"b", nullptr, kPopup, 0));
    EXPECT_EQ(2401u, a.SetTimer(2401, 50, nullptr));
    EXPECT_EQ(2401u, b.SetTimer(2401, 50, nullptr));   // another host: a's timer keeps running
    EXPECT_EQ(1u, EntriesOf(&a));
    EXPECT_EQ(1u, EntriesOf(&b));
    EXPECT_EQ(1, a.KillTimer(2401));
    EXPECT_EQ(1, b.KillTimer(2401));
    HWND ha = a.GetSafeHwnd(), hb = b.GetSafeHwnd();
    a.Destroy(0, 0);
    b.Destroy(0, 0);
    ASSERT_TRUE(PumpWhile([&]() { return IsWindow(ha) || IsWindow(hb); }, 10000));
}

}  // namespace
