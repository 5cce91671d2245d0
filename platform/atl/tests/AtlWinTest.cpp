// The window-class layer on real windows: chained message maps, a window over
// a registered class ending in OnFinalMessage, a superclassed EDIT keeping its
// own behaviour, subclassing, and the ActiveX host failing cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atl/AtlAx.h"
#include "atl/AtlWin.h"

namespace {

// Messages are sent straight to real windows, so no message loop is needed and each effect can be
// checked as soon as the call returns. The test classes record what reaches them in counters or
// through pointers to the test's locals. Those pointers are not checked for null, so a test sets
// them before it creates the window. The ActiveX tests initialise COM themselves and use names
// that are expected not to resolve to a control.
const UINT kPing = WM_APP + 1;
const UINT kBase = WM_APP + 2;
const UINT kPassed = WM_APP + 3;

// Not a window and not derived from CMessageMap: its map is a plain method that TestWindow reaches
// through CHAIN_MSG_MAP.
class BaseMap
{
public:
    std::vector<UINT>* heard = nullptr;
    BEGIN_MSG_MAP(BaseMap)
        MESSAGE_HANDLER(kBase, OnBase)
        MESSAGE_HANDLER(kPassed, OnBase)
    END_MSG_MAP()
    LRESULT OnBase(UINT msg, WPARAM, LPARAM, BOOL&)
    {
        heard->push_back(msg);
        return 200;
    }
};

// The order of the map matters: kPassed meets OnPassOn first and BaseMap only afterwards, while
// kBase matches nothing here and goes directly to the chain.
class TestWindow : public ATL::CWindowImpl<TestWindow, ATL::CWindow, ATL::CFrameWinTraits>, public BaseMap
{
public:
    DECLARE_WND_CLASS(L"AtliteTestWindow")
    BEGIN_MSG_MAP(TestWindow)
        MESSAGE_HANDLER(kPing, OnPing)
        MESSAGE_HANDLER(kPassed, OnPassOn)
        CHAIN_MSG_MAP(BaseMap)
    END_MSG_MAP()

    LRESULT OnPing(UINT, WPARAM w, LPARAM, BOOL&) { return (LRESULT)w + 1; }
    LRESULT OnPassOn(UINT msg, WPARAM, LPARAM, BOOL& handled)
    {
        // The offset tells this entry apart from the one BaseMap adds for the same message.
        heard->push_back(msg + 1000);
        handled = FALSE;   // the chained map sees it too
        return 0;
    }
    // These objects live on the stack, so the override only reports the handle and must not delete
    // the object.
    void OnFinalMessage(HWND h) override { *finalWindow = h; }
    HWND* finalWindow = nullptr;
};

TEST(AtliteWindow, MessageMapChainsAndEndsWithFinalMessage)
{
    std::vector<UINT> heard;
    HWND finalWindow = nullptr;
    TestWindow w;
    w.heard = &heard;
    w.finalWindow = &finalWindow;
    RECT rc = {10, 10, 210, 110};
    HWND h = w.Create(nullptr, &rc, L"atlite");
    ASSERT_NE(nullptr, h);
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    EXPECT_STREQ(L"AtliteTestWindow", cls);
    EXPECT_EQ(43, SendMessageW(h, kPing, 42, 0));
    EXPECT_EQ(200, SendMessageW(h, kBase, 0, 0));      // answered by the chained map
    EXPECT_EQ(200, SendMessageW(h, kPassed, 0, 0));    // passed on, then answered there
    // OnPing records nothing, so kPing is absent; kPassed appears twice, first with the offset
    // from OnPassOn and then plain from BaseMap.
    EXPECT_EQ((std::vector<UINT>{kBase, kPassed + 1000, kPassed}), heard);
    EXPECT_EQ(0, SendMessageW(h, WM_APP + 50, 0, 0));  // nobody: the default procedure
    EXPECT_TRUE(w.DestroyWindow());
    // DestroyWindow delivers WM_NCDESTROY before it returns, so OnFinalMessage has already run.
    EXPECT_EQ(h, finalWindow);
    EXPECT_EQ(nullptr, w.m_hWnd);
}

class UpperEdit : public ATL::CWindowImpl<UpperEdit>
{
public:
    DECLARE_WND_SUPERCLASS(L"AtliteUpperEdit", L"EDIT")
    BEGIN_MSG_MAP(UpperEdit)
        MESSAGE_HANDLER(WM_CHAR, OnChar)
    END_MSG_MAP()
    LRESULT OnChar(UINT msg, WPARAM w, LPARAM l, BOOL&)
    {
        ++chars;
        // Goes to the EDIT procedure that Register stored as the super procedure. The handled flag
        // stays TRUE, so the map stops here and the character is not typed a second time in lower
        // case.
        return DefWindowProc(msg, (WPARAM)towupper((wint_t)w), l);
    }
    int chars = 0;
};

TEST(AtliteWindow, SuperclassKeepsTheOriginalBehaviour)
{
    TestWindow host;
    std::vector<UINT> heard;
    HWND finalWindow = nullptr;
    host.heard = &heard;
    host.finalWindow = &finalWindow;
    // Without a rectangle, position and size are all CW_USEDEFAULT; the zero style falls back to
    // the frame traits.
    ASSERT_NE(nullptr, host.Create(nullptr));
    UpperEdit edit;
    RECT rc = {5, 5, 150, 30};
    ASSERT_NE(nullptr, edit.Create(host.m_hWnd, &rc, L"", WS_CHILD | WS_VISIBLE));
    for (wchar_t c : std::wstring(L"abc"))
        SendMessageW(edit.m_hWnd, WM_CHAR, c, 1);
    wchar_t text[16] = {};
    GetWindowTextW(edit.m_hWnd, text, 16);
    EXPECT_STREQ(L"ABC", text);   // the EDIT class did the typing
    EXPECT_EQ(3, edit.chars);
    // The child receives its own WM_NCDESTROY, where WindowProc clears edit.m_hWnd. This has to
    // happen while edit is still in scope, because the window's property points at it.
    host.DestroyWindow();          // the child goes with it
    EXPECT_EQ(nullptr, edit.m_hWnd);
}

// Declares no window class, since it is only attached to an existing window through
// SubclassWindow.
class Counter : public ATL::CWindowImpl<Counter>
{
public:
    BEGIN_MSG_MAP(Counter)
        MESSAGE_HANDLER(WM_SETTEXT, OnSetText)
    END_MSG_MAP()
    LRESULT OnSetText(UINT, WPARAM, LPARAM, BOOL& handled)
    {
        ++seen;
        // Leaves the message to the STATIC procedure, which stores the text; otherwise the window
        // would keep "x".
        handled = FALSE;
        return 0;
    }
    int seen = 0;
};

TEST(AtliteWindow, SubclassAndUnsubclassAnExistingWindow)
{
    HWND plain = CreateWindowW(L"STATIC", L"x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, plain);
    Counter c;
    ASSERT_TRUE(c.SubclassWindow(plain));
    // Refused because the object already holds a handle.
    EXPECT_FALSE(c.SubclassWindow(plain));   // one window per object
    SetWindowTextW(plain, L"one");
    EXPECT_EQ(1, c.seen);
    wchar_t text[8] = {};
    GetWindowTextW(plain, text, 8);
    EXPECT_STREQ(L"one", text);
    EXPECT_EQ(plain, c.UnsubclassWindow());
    SetWindowTextW(plain, L"two");
    // The original procedure is back, so the second text change passes the counter by.
    EXPECT_EQ(1, c.seen);
    DestroyWindow(plain);
}

TEST(AtliteAx, MissingControlFailsCleanly)
{
    CoInitialize(nullptr);
    ASSERT_TRUE(ATL::AtlAxWinInit());
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    EXPECT_TRUE(GetClassInfoExW(ATL::AtlGetModuleInstance(), L"AtlAxWinLic90", &wc));
    HWND parent = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    // Each name fails at a different point: the ProgID lookup, the creation of a well-formed but
    // unregistered CLSID, and the test for empty text before COM is asked.
    for (const wchar_t* name : {L"No.Such.Control", L"{00000000-1111-2222-3333-444444444444}", L""}) {
        ATL::CAxWindow ax;
        RECT rc = {0, 0, 40, 40};
        EXPECT_EQ(nullptr, ax.Create(parent, &rc, name)) << name;
        // A non-null start value shows that QueryControl clears the result even when it fails.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(E_FAIL, ax.QueryControl(IID_IUnknown, &out));
        EXPECT_EQ(nullptr, out);
    }
    DestroyWindow(parent);
    CoUninitialize();
}

TEST(AtliteAx, EmptyHostStaysWhenItsControlIsMissing)
{
    CoInitialize(nullptr);
    HWND parent = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ATL::CAxWindow ax;
    RECT rc = {0, 0, 40, 40};
    // Empty text is accepted here because CreateHost passes the marker, whereas Create refuses it.
    ASSERT_NE(nullptr, ax.CreateHost(parent, &rc));
    EXPECT_TRUE(IsWindow(ax.m_hWnd));
    // A failed attempt stores no property, so the host stays empty and the next name gets a fresh
    // try.
    for (const wchar_t* name : {L"No.Such.Control", L"{00000000-1111-2222-3333-444444444444}", L""})
        EXPECT_TRUE(FAILED(ax.CreateControl(name))) << name;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_FAIL, ax.QueryControl(IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    DestroyWindow(parent);
    // The host went with its parent, but ax still holds the old handle; the IsWindow test in
    // CreateControl catches this.
    EXPECT_TRUE(FAILED(ax.CreateControl(L"No.Such.Control")));   // the host has gone
    CoUninitialize();
}

}  // namespace
