// The window base on real windows under Xvfb: modal and modeless windows over
// layout pages, their events, the close protocol, child pages and dragging.
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <thread>

#include "ctrls/CtrlBtn.h"
#include "page/Agent.h"
#include "page/CtrlContainer.h"
#include "ToolTipEx.h"

namespace {

const DWORD kPopup = WS_POPUP | WS_CAPTION | WS_SYSMENU;

CHMICtrlBase* Named(CFrame* page, const wchar_t* name)
{
    return page ? page->GetCtrlByName(name) : nullptr;
}

// Buttons take presses where their image is solid, and images load when first
// painted: the window paints before the press, as a user would see it first.
void Paint(HWND hwnd)
{
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void Click(HWND hwnd, CHMICtrlBase* ctrl)
{
    Paint(hwnd);
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, CentreOf(ctrl));
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, CentreOf(ctrl));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, CentreOf(ctrl));
}

TEST_F(WindowTest, ModalPageCreatedClickedAndEndedWithEsc)
{
    ScriptWnd w;
    CHMICtrlBase* ok = nullptr;
    HWND seen = nullptr;
    RECT client = {0, 0, 0, 0};
    w.onCreate = [&]() -> LRESULT {
        seen = w.GetSafeHwnd();
        ok = Named(w.GetFrame(), L"btn_OK");
        w.Start();
        return 0;
    };
    w.Then([&]() { GetClientRect(seen, &client); });
    w.Then([&]() { Click(seen, ok); });
    w.Then([&]() { PostMessageW(seen, WM_KEYDOWN, VK_ESCAPE, 1); });
    LoopWatchdog dog(30000);
    const int r = w.DoModal(L"tp_main", nullptr, L"Modal page", nullptr, kPopup, 0);
    ASSERT_FALSE(LoopWatchdog::fired) << "the modal loop did not end";
    EXPECT_EQ(IDCANCEL, r);
    EXPECT_EQ(1, w.Count(XWND_EVENT_CREATE));
    // The window takes its page's size inside its frame.
    EXPECT_EQ(300, client.right);
    EXPECT_EQ(200, client.bottom);
    ASSERT_NE(nullptr, ok);
    EXPECT_EQ(1, w.CountCtrl(ok, CTRL_EVENT_CLICK));
    EXPECT_GE(w.CountCtrl(ok, CTRL_EVENT_LBUTTONDOWN), 1);
    // Close order: asked, allowed, then torn down; nothing of the window is left.
    std::vector<int> order;
    for (const auto& h : w.heard)
        if (!h.withCtrl && (h.code == XWND_EVENT_QUERYCLOSE || h.code == XWND_EVENT_CLOSEALLOWED ||
                            h.code == XWND_EVENT_DESTROY))
            order.push_back(h.code);
    EXPECT_EQ((std::vector<int>{XWND_EVENT_QUERYCLOSE, XWND_EVENT_CLOSEALLOWED, XWND_EVENT_DESTROY}), order);
    EXPECT_FALSE(IsWindow(seen));
    EXPECT_EQ(nullptr, w.GetSafeHwnd());
    EXPECT_EQ(nullptr, w.GetFrame());
    EXPECT_FALSE(w.IsCreate());
    // The page stays with the application object for the next window.
    CFrame* page = app->GetFrameByName(L"Tp_Main");
    ASSERT_NE(nullptr, page);
    EXPECT_FALSE(page->IsCreate());
}

TEST_F(WindowTest, ReturnValuesOfTheWaysOut)
{
    struct Case
    {
        const char* name;
        std::function<void(ScriptWnd&)> out;
        int expected;
    } cases[] = {
        {"Destroy(5, 0)", [](ScriptWnd& w) { w.Destroy(5, 0); }, 5},
        {"caption close without a stored value", [](ScriptWnd& w) { PostMessageW(w.GetSafeHwnd(), WM_CLOSE, 0, 0); },
         -1},
        {"Enter keeps the window; then Esc", [](ScriptWnd& w) {
             SendMessageW(w.GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 1);
             PostMessageW(w.GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 1);
         }, 2},
    };
    for (auto& c : cases) {
        ScriptWnd w;
        w.onCreate = [&]() -> LRESULT {
            w.Start();
            return 0;
        };
        w.Then([&]() { c.out(w); });
        LoopWatchdog dog(30000);
        EXPECT_EQ(c.expected, w.DoModal(L"Tp_Main", nullptr, L"ways out", nullptr, kPopup, 0)) << c.name;
        EXPECT_FALSE(LoopWatchdog::fired) << c.name;
    }
}

// Closing a modal window's owner while a modal window over it is ending: both
// loops end. The second close comes before the inner loop takes another message.
TEST_F(WindowTest, OwnerClosedAsTheModalWindowOverItEndsEndsToo)
{
    ScriptWnd outer;
    ScriptWnd inner;
    HWND outerHwnd = nullptr, innerHwnd = nullptr;
    outer.onCreate = [&]() -> LRESULT {
        outerHwnd = outer.GetSafeHwnd();
        outer.Start();
        return 0;
    };
    inner.onCreate = [&]() -> LRESULT {
        innerHwnd = inner.GetSafeHwnd();
        inner.Start();
        return 0;
    };
    inner.Then([&]() {
        PostMessageW(innerHwnd, WM_CLOSE, 0, 0);
        PostMessageW(outerHwnd, WM_CLOSE, 0, 0);
    });
    outer.Then([&]() { inner.DoModal(L"Tp_Main", &outer, L"inner", nullptr, kPopup, 0); });
    LoopWatchdog dog(20000);
    outer.DoModal(L"Tp_Main", nullptr, L"outer", nullptr, kPopup, 0);
    ASSERT_FALSE(LoopWatchdog::fired) << "the owner's modal loop did not end";
    EXPECT_FALSE(IsWindow(innerHwnd));
    EXPECT_FALSE(IsWindow(outerHwnd));
    EXPECT_EQ(1, inner.Count(XWND_EVENT_DESTROY));
    EXPECT_EQ(1, outer.Count(XWND_EVENT_DESTROY));
}

TEST_F(WindowTest, RefusedCloseKeepsTheWindow)
{
    ScriptWnd w;
    HWND h = nullptr;
    bool aliveAfterRefusal = false;
    w.answers[XWND_EVENT_QUERYCLOSE] = 0;
    w.onCreate = [&]() -> LRESULT {
        h = w.GetSafeHwnd();
        w.Start();
        return 0;
    };
    w.Then([&]() { SendMessageW(h, WM_CLOSE, 0, 0); });
    w.Then([&]() {
        aliveAfterRefusal = IsWindow(h) && w.IsCreate();
        w.answers.erase(XWND_EVENT_QUERYCLOSE);
        w.Destroy(7, 0);
    });
    LoopWatchdog dog(30000);
    EXPECT_EQ(7, w.DoModal(L"Tp_Main", nullptr, L"refuse", nullptr, kPopup, 0));
    EXPECT_TRUE(aliveAfterRefusal);
    EXPECT_EQ(1, w.Count(XWND_EVENT_DESTROY));   // torn down once, at the allowed close
}

TEST_F(WindowTest, RefusedCreationLeavesNothing)
{
    ScriptWnd w;
    HWND h = nullptr;
    w.onCreate = [&]() -> LRESULT {
        h = w.GetSafeHwnd();
        return 1;
    };
    EXPECT_EQ(-1, w.DoModal(L"Tp_Main", nullptr, L"refused", nullptr, kPopup, 0));
    EXPECT_NE(nullptr, h);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(nullptr, w.GetSafeHwnd());
    EXPECT_EQ(0, w.IsCreate());
    // A page the layout lacks fails the same way.
    ScriptWnd missing;
    EXPECT_EQ(-1, missing.DoModal(L"Tp_None", nullptr, L"missing", nullptr, kPopup, 0));
    EXPECT_EQ(0, missing.Count(XWND_EVENT_CREATE));
}

TEST_F(WindowTest, ChildPageGetsItsEventsAndBroadcasts)
{
    ScriptWnd parent, child;
    ASSERT_EQ(1, parent.DoModalless(L"Tp_Main", nullptr, L"parent", nullptr, kPopup | WS_VISIBLE, 0));
    HWND h = parent.GetSafeHwnd();
    RECT at = {150, 50, 0, 0};
    child.onCreate = [&]() -> LRESULT { return 0; };
    ASSERT_EQ(1, child.Create(L"Tp_Child", &parent, L"child", &at, WS_CHILD, 0, FALSE));
    CFrame* page = child.GetFrame();
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(CTRL_TYPE_FRAMETEMPLATE, page->GetCtrlType());
    EXPECT_EQ(nullptr, child.GetSafeHwnd());
    EXPECT_EQ(h, child.GetSafeHwndEx());
    RECT pr = page->GetCtrlRect();
    EXPECT_EQ(150, pr.left);
    EXPECT_EQ(50, pr.top);
    CHMICtrlBase* b = Named(page, L"btn_Child");
    ASSERT_NE(nullptr, b);
    RECT br = b->GetCtrlRect();
    EXPECT_EQ(160, br.left);   // placed with its page
    EXPECT_EQ(90, br.top);
    Click(h, b);
    EXPECT_EQ(1, child.CountCtrl(b, CTRL_EVENT_CLICK));
    // A command reaches the parent mapped and raw, and the child mapped only.
    SendMessageW(h, WM_COMMAND, 123, 0);
    EXPECT_EQ(1, parent.Count(XWND_EVENT_BASE + WM_COMMAND));
    EXPECT_EQ(1, parent.Count(WM_COMMAND));
    EXPECT_EQ(1, child.Count(XWND_EVENT_BASE + WM_COMMAND));
    EXPECT_EQ(0, child.Count(WM_COMMAND));
    // Closing the parent asks and closes the child first.
    const unsigned before = parent.GetFrame()->GetCtrlSize();
    EXPECT_EQ(1, parent.SendMessageW(XWND_EVENT_QUERYCLOSE, 0, 0));
    EXPECT_EQ(1, child.Count(XWND_EVENT_QUERYCLOSE));
    EXPECT_EQ(1, child.m_bCloseQueried);
    EXPECT_EQ(1, child.Destroy(0, 1));   // queried already: not asked again
    EXPECT_EQ(1, child.Count(XWND_EVENT_QUERYCLOSE));
    EXPECT_EQ(1, child.Count(XWND_EVENT_DESTROY));
    EXPECT_EQ(nullptr, child.GetFrame());
    EXPECT_EQ(before - 1, parent.GetFrame()->GetCtrlSize());
    EXPECT_EQ(0, parent.m_listChildWnd.GetCount());
    parent.Destroy(0, 0);
    EXPECT_TRUE(PumpWhile([&]() { return IsWindow(h) != 0; }, 10000));
}

TEST_F(WindowTest, ClosingTheParentClosesItsChildPages)
{
    ScriptWnd parent, child;
    ASSERT_EQ(1, parent.DoModalless(L"Tp_Main", nullptr, L"parent", nullptr, kPopup | WS_VISIBLE, 0));
    RECT at = {10, 10, 0, 0};
    ASSERT_EQ(1, child.Create(L"Tp_Child", &parent, L"child", &at, WS_CHILD, 0, FALSE));
    HWND h = parent.GetSafeHwnd();
    PostMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpWhile([&]() { return IsWindow(h) != 0; }, 10000));
    EXPECT_EQ(1, child.Count(XWND_EVENT_DESTROY));
    EXPECT_EQ(nullptr, child.GetFrame());
    EXPECT_FALSE(child.IsCreate());
}

TEST_F(WindowTest, ClientDragStartsOnlyOffTheButtons)
{
    ScriptWnd w;
    ASSERT_EQ(1, w.DoModalless(L"Tp_Main", nullptr, L"drag", nullptr, kPopup | WS_VISIBLE, 0));
    HWND h = w.GetSafeHwnd();
    CFrame* page = w.GetFrame();
    EXPECT_EQ(0, w.CanDraged(page, {240, 165}));   // on the button
    EXPECT_EQ(1, w.CanDraged(page, {20, 20}));     // on the image rectangle
    EXPECT_EQ(0, w.CanDraged(page, {20, 160}));    // on the label
    page->SetLabelCanDrag(1);
    EXPECT_EQ(1, w.CanDraged(page, {20, 160}));
    EXPECT_EQ(0, w.CanDraged(nullptr, {0, 0}));
    w.Destroy(0, 0);
    EXPECT_TRUE(PumpWhile([&]() { return IsWindow(h) != 0; }, 10000));
}

// Another thread marks a part of the window due while the window paints
// another part: here the pages' shared back buffer is held by that thread, as
// by a page drawn elsewhere, so the paint waits inside itself. The part marked
// meanwhile is painted too, never taken as drawn.
TEST_F(WindowTest, APartMarkedDueByAnotherThreadDuringAPaintIsPaintedToo)
{
    ScriptWnd w;
    ASSERT_EQ(1, w.DoModalless(L"Tp_Main", nullptr, L"paint", nullptr, kPopup | WS_VISIBLE, 0));
    HWND h = w.GetSafeHwnd();
    CAgent* agent = w.GetFrame()->GetAgent();
    ASSERT_NE(nullptr, agent);
    Paint(h);
    const RECT strip = {0, 0, 100, 40}, background = {200, 100, 260, 140};
    const COLORREF magenta = RGB(255, 0, 255);
    auto scribbled = [&] {
        HDC dc = GetDC(h);
        const COLORREF c = GetPixel(dc, 230, 120);
        ReleaseDC(h, dc);
        return c == magenta;
    };
    {
        HDC dc = GetDC(h);
        HBRUSH brush = CreateSolidBrush(magenta);
        FillRect(dc, &background, brush);
        DeleteObject(brush);
        ReleaseDC(h, dc);
    }
    ASSERT_TRUE(scribbled());
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr), due = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool marked = false;
    std::thread other([&] {
        agent->Lock();
        SetEvent(held);
        // The window's paint has taken the strip once nothing is due.
        marked = WaitForSingleObject(due, 30000) == WAIT_OBJECT_0 &&
                 testsupport::WaitUntil([&] { return !GetUpdateRect(h, nullptr, FALSE); }, 30000);
        InvalidateRect(h, &background, FALSE);
        agent->Unlock();
    });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held, 30000));
    InvalidateRect(h, &strip, FALSE);
    SetEvent(due);
    UpdateWindow(h);
    other.join();
    // Still due once that paint is over (before anything else could paint it).
    RECT left = {};
    const BOOL stillDue = GetUpdateRect(h, &left, FALSE);
    CloseHandle(held);
    CloseHandle(due);
    EXPECT_TRUE(marked) << "the paint did not take the strip";
    EXPECT_TRUE(stillDue) << "the part marked during the paint was taken as drawn";
    EXPECT_TRUE(EqualRect(&left, &background));
    EXPECT_TRUE(PumpWhile(scribbled, 10000)) << "the part marked during the paint was never painted";
    w.Destroy(0, 0);
    EXPECT_TRUE(PumpWhile([&]() { return IsWindow(h) != 0; }, 10000));
}

TEST_F(WindowTest, HandCursorOverListedControls)
{
    ScriptWnd w;
    ASSERT_EQ(1, w.DoModalless(L"Tp_Main", nullptr, L"cursor", nullptr, kPopup | WS_VISIBLE, 0));
    HWND h = w.GetSafeHwnd();
    CHMICtrlBase* b = Named(w.GetFrame(), L"btn_OK");
    ASSERT_NE(nullptr, b);
    w.AddCursorCtrl(b);
    w.AddCursorCtrl(b);
    w.AddCursorCtrl(nullptr);
    EXPECT_EQ(1u, w.m_vecCursorCtrl.size());
    Paint(h);
    SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(150, 90));   // over the background only
    SendMessageW(h, WM_MOUSEMOVE, 0, CentreOf(b));          // enters the button; the background hears a move
    EXPECT_EQ(1, w.m_pBaseWnd->m_bHandCursor);
    EXPECT_EQ(TRUE, SendMessageW(h, WM_SETCURSOR, (WPARAM)h, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(0, w.m_pBaseWnd->m_bHandCursor);   // used once
    SendMessageW(h, WM_MOUSEMOVE, 0, CentreOf(b) + 1);   // moving over it keeps the hand
    EXPECT_EQ(1, w.m_pBaseWnd->m_bHandCursor);
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, CentreOf(b));
    SendMessageW(h, WM_LBUTTONUP, 0, CentreOf(b));
    EXPECT_EQ(1, w.m_pBaseWnd->m_bHandCursor);
    SendMessageW(h, WM_SETCURSOR, (WPARAM)h, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(1, w.RemoveCursorCtrl(b));
    EXPECT_EQ(0, w.RemoveCursorCtrl(b));
    SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(150, 90));
    SendMessageW(h, WM_MOUSEMOVE, 0, CentreOf(b));
    EXPECT_EQ(0, w.m_pBaseWnd->m_bHandCursor);
    w.Destroy(0, 0);
    EXPECT_TRUE(PumpWhile([&]() { return IsWindow(h) != 0; }, 10000));
}

TEST_F(WindowTest, TooltipOfTheWindowAndOfAPageWithout)
{
    ScriptWnd w, bare;
    ASSERT_EQ(1, w.DoModalless(L"Tp_Main", nullptr, L"tips", nullptr, kPopup | WS_VISIBLE, 0));
    ASSERT_NE(nullptr, w.GetToolTip());
    HWND tip = w.GetToolTip()->GetCtrlHWND();
    wchar_t cls[64] = {};
    GetClassNameW(tip, cls, 64);
    EXPECT_STREQ(L"tooltips_class32", cls);
    EXPECT_EQ(500, SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0));
    // A button that draws no text shows it as its tip.
    HWND h = w.GetSafeHwnd();
    CHMICtrlBase* b = Named(w.GetFrame(), L"btn_OK");
    ASSERT_NE(nullptr, b);
    b->SetText(L"  Tip text  ", 0);
    b->EnableText(0);
    Paint(h);
    SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(150, 90));
    SendMessageW(h, WM_MOUSEMOVE, 0, CentreOf(b));
    wchar_t text[80] = {};
    TOOLINFOW ti = {};
    ti.cbSize = sizeof(ti);
    ti.hwnd = h;
    ti.uId = TOOLTIP_TOOL_ID;
    ti.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 80, (LPARAM)&ti);
    EXPECT_STREQ(L"Tip text", text);
    EXPECT_STREQ(L"  Tip text  ", b->GetText());   // trimmed as a copy
    w.SetMaxTipWidth(300);
    EXPECT_EQ(300, SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0));
    ASSERT_EQ(1, bare.DoModalless(L"Tp_NoTip", nullptr, L"no tips", nullptr, kPopup | WS_VISIBLE, 0));
    EXPECT_EQ(nullptr, bare.GetToolTip());
    bare.SetMaxTipWidth(300);   // nothing to set
    HWND hb = bare.GetSafeHwnd();
    w.Destroy(0, 0);
    bare.Destroy(0, 0);
    EXPECT_TRUE(PumpWhile([&]() { return IsWindow(h) || IsWindow(hb); }, 10000));
    EXPECT_EQ(nullptr, w.GetToolTip());
}

// The virtual slots callers built apart rely on (Itanium ABI: slot * 4 + 1).
template <class F>
ptrdiff_t SlotOf(F f)
{
    ptrdiff_t raw[2];
    static_assert(sizeof(f) == sizeof(raw), "member pointer layout");
    memcpy(raw, &f, sizeof(raw));
    return (raw[0] - 1) / (ptrdiff_t)sizeof(void*);
}

TEST(XWndLayout, VirtualSlotsInOrder)
{
    EXPECT_EQ(0, SlotOf(&XWnd::ProcessWindowMessage));
    EXPECT_EQ(1, SlotOf(&XWnd::OnXWndEvent));
    EXPECT_EQ(2, SlotOf(&XWnd::OnEnter));
    EXPECT_EQ(3, SlotOf(&XWnd::OnEsc));
    EXPECT_EQ(4, SlotOf(&XWnd::CanDraged));
    EXPECT_EQ(5, SlotOf(&XWnd::PreTriggerMessage));
    EXPECT_EQ(6, SlotOf(&XWnd::OnNcHitTest));
    EXPECT_EQ(0, SlotOf(&CBaseWnd::ProcessWindowMessage));
    EXPECT_EQ(3, SlotOf(&CBaseWnd::GetWindowProc));   // after the two destructor entries
    EXPECT_EQ(4, SlotOf(&CBaseWnd::OnFinalMessage));
    EXPECT_EQ(16u, sizeof(tagTimerStuct));
}

}  // namespace

namespace {

// A popup over a plain native owner: the owner is disabled while it runs and
// enabled again after, and keeps its own window procedure.
TEST_F(WindowTest, ModalOverAPlainNativeOwner)
{
    HWND owner = CreateWindowW(L"STATIC", L"plain owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    const LONG_PTR proc = GetWindowLongPtrW(owner, GWLP_WNDPROC);
    ScriptWnd w;
    bool ownerDisabled = false;
    HWND popupOwner = nullptr;
    w.onCreate = [&]() -> LRESULT {
        w.Start();
        return 0;
    };
    w.Then([&]() {
        ownerDisabled = !IsWindowEnabled(owner);
        popupOwner = GetWindow(w.GetSafeHwnd(), GW_OWNER);
        EXPECT_EQ(1, w.EnableWindow(FALSE));   // the state before: enabled
        EXPECT_EQ(1, w.Count(XWND_EVENT_ENABLE));
        w.EnableWindow(TRUE);
        PostMessageW(w.GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 1);
    });
    LoopWatchdog dog(30000);
    EXPECT_EQ(IDCANCEL, w.DoModal2(L"Tp_Main", owner, L"over a plain owner", nullptr, WS_CAPTION, 0));
    EXPECT_FALSE(LoopWatchdog::fired);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_EQ(owner, popupOwner);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(proc, GetWindowLongPtrW(owner, GWLP_WNDPROC));
    EXPECT_EQ(nullptr, w.GetParentXWnd());
    DestroyWindow(owner);
}

}  // namespace
