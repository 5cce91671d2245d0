// The framework's message boxes, driven by messages from the test while the
// box runs its own loop: captions, buttons, focus, icon, check box, growth,
// and which MessageBoxW the test program is bound to.
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <functional>

#include "MessageBoxEx.h"

namespace {

struct BoxSeen
{
    HWND dlg = nullptr;
    std::wstring title, b1, b2, b3;
    bool v1 = false, v2 = false, v3 = false, icon = false, check = false;
    RECT r1{}, r2{}, r3{}, text{}, window{};
    int focusId = 0;
    std::wstring face;
    bool closeGreyed = false;
};

struct Probe
{
    std::wstring title;
    std::function<void(HWND)> act;
    BoxSeen seen;
    bool done = false;
    DWORD start = 0;
};
Probe* g_probe = nullptr;

RECT RectIn(HWND dlg, int id)
{
    RECT rc = {};
    GetWindowRect(GetDlgItem(dlg, id), &rc);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

std::wstring TextOf(HWND h)
{
    wchar_t buf[256] = {};
    GetWindowTextW(h, buf, 256);
    return buf;
}

void CALLBACK ProbeTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (!g_probe || g_probe->done)
        return;
    HWND dlg = FindWindowW(L"#32770", g_probe->title.c_str());
    if (!dlg || !IsWindowVisible(dlg))
        return;
    // The focus is read with the box shown and active, as its user sees it.
    // The test programs share one Wine desktop: a window another program
    // shows meanwhile takes the activation, and the box's focus with it,
    // until the box is activated again (as a click on it would).
    if (GetForegroundWindow() != dlg) {
        SetForegroundWindow(dlg);
        return;
    }
    g_probe->done = true;
    BoxSeen& s = g_probe->seen;
    s.dlg = dlg;
    s.title = TextOf(dlg);
    s.b1 = TextOf(GetDlgItem(dlg, IDOK));
    s.b2 = TextOf(GetDlgItem(dlg, IDCANCEL));
    s.b3 = TextOf(GetDlgItem(dlg, IDC_MSGBOX_BUTTON3));
    // The box itself shows once its loop idles: read the controls' own flags.
    auto shown = [&](int id) { return (GetWindowLongW(GetDlgItem(dlg, id), GWL_STYLE) & WS_VISIBLE) != 0; };
    s.v1 = shown(IDOK);
    s.v2 = shown(IDCANCEL);
    s.v3 = shown(IDC_MSGBOX_BUTTON3);
    s.icon = shown(IDC_MSGBOX_ICON);
    s.check = shown(IDC_MSGBOX_CHECK);
    s.r1 = RectIn(dlg, IDOK);
    s.r2 = RectIn(dlg, IDCANCEL);
    s.r3 = RectIn(dlg, IDC_MSGBOX_BUTTON3);
    s.text = RectIn(dlg, IDC_MSGBOX_TEXT);
    GetWindowRect(dlg, &s.window);
    s.focusId = GetFocus() ? GetDlgCtrlID(GetFocus()) : 0;
    LOGFONTW lf = {};
    GetObjectW((HFONT)SendMessageW(GetDlgItem(dlg, IDC_MSGBOX_TEXT), WM_GETFONT, 0, 0), sizeof(lf), &lf);
    s.face = lf.lfFaceName;
    MENUITEMINFOW mi = {};
    mi.cbSize = sizeof(mi);
    mi.fMask = MIIM_STATE;
    GetMenuItemInfoW(GetSystemMenu(dlg, FALSE), SC_CLOSE, FALSE, &mi);
    s.closeGreyed = (mi.fState & MFS_GRAYED) != 0;
    g_probe->act(dlg);
}

// Runs the box with a probe that acts on it once it shows; bounded.
template <class Run>
int WithProbe(Probe& probe, Run run)
{
    g_probe = &probe;
    probe.start = GetTickCount();
    UINT_PTR timer = SetTimer(nullptr, 0, 30, ProbeTimer);
    LoopWatchdog dog(30000);
    int r = run();
    KillTimer(nullptr, timer);
    g_probe = nullptr;
    EXPECT_FALSE(LoopWatchdog::fired) << "the box did not end";
    return r;
}

void Press(HWND dlg, int id)
{
    PostMessageW(GetDlgItem(dlg, id), BM_CLICK, 0, 0);
}

class MessageBoxTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        caption = XApp::GetMuiLangByKey(L"Msg_Box_Hint");
    }
    // The system's text, or the English one where the system has none.
    static std::wstring System(UINT id)
    {
        wchar_t buf[33] = {};
        if (LoadStringW(GetModuleHandleW(L"user32.dll"), id, buf, 32) > 0)
            return buf;
        return id == 800 ? L"OK" : id == 801 ? L"Cancel" : id == 805 ? L"&Yes" : id == 806 ? L"&No" : L"";
    }
    std::wstring caption;
};

TEST_F(MessageBoxTest, TestProgramIsBoundToTheFrameworksBox)
{
    void* bound = reinterpret_cast<void*>(&::MessageBoxW);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"Mordane.dll"), "MessageBoxW")), bound);
    EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "MessageBoxW")), bound);
}

TEST_F(MessageBoxTest, OkErrorBoxWithTheLanguageCaptionAndFont)
{
    ASSERT_EQ(L"Hint from the language file", caption);
    Probe p;
    p.title = caption;
    p.act = [](HWND dlg) { Press(dlg, IDOK); };
    EXPECT_EQ(IDOK, WithProbe(p, [&]() { return MessageBoxW(nullptr, L"Loading failed.", caption.c_str(),
                                                            MB_OK | MB_ICONERROR); }));
    ASSERT_TRUE(p.done);
    EXPECT_EQ(caption, p.seen.title);
    EXPECT_EQ(System(800), p.seen.b1);
    EXPECT_FALSE(System(800).empty());
    EXPECT_TRUE(p.seen.v1);
    EXPECT_FALSE(p.seen.v2);
    EXPECT_FALSE(p.seen.v3);
    EXPECT_TRUE(p.seen.icon);
    EXPECT_FALSE(p.seen.check);
    EXPECT_EQ(p.seen.r3.left, p.seen.r1.left);   // OK sits where the third button was
    EXPECT_EQ(L"Tahoma", p.seen.face);
    EXPECT_EQ(IDOK, p.seen.focusId);
}

TEST_F(MessageBoxTest, ButtonsAndEndCodesByType)
{
    struct Case
    {
        const char* name;
        UINT type;
        std::function<void(HWND)> act;
        int expected;
        UINT c1, c2, c3;   // captions of the visible buttons, 0 for hidden
    } cases[] = {
        {"OK closed with the caption button", MB_OK, [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); }, IDCANCEL, 800, 0, 0},
        {"OK/Cancel: Cancel", MB_OKCANCEL, [](HWND d) { Press(d, IDCANCEL); }, IDCANCEL, 800, 801, 0},
        {"Yes/No: close refused, Esc answers No", MB_YESNO,
         [](HWND d) {
             SendMessageW(d, WM_CLOSE, 0, 0);
             PostMessageW(GetDlgItem(d, IDOK), WM_KEYDOWN, VK_ESCAPE, 1);
         },
         IDNO, 805, 806, 0},
        {"Yes/No: Yes", MB_YESNO, [](HWND d) { Press(d, IDOK); }, IDYES, 805, 806, 0},
        {"Yes/No/Cancel: third", MB_YESNOCANCEL, [](HWND d) { Press(d, IDC_MSGBOX_BUTTON3); }, IDCANCEL, 805, 806, 801},
        {"Yes/No/Cancel: No", MB_YESNOCANCEL, [](HWND d) { Press(d, IDCANCEL); }, IDNO, 805, 806, 801},
        {"Abort/Retry/Ignore: first", MB_ABORTRETRYIGNORE, [](HWND d) { Press(d, IDOK); }, IDABORT, 800, 0, 0},
        {"Abort/Retry/Ignore: closed", MB_ABORTRETRYIGNORE, [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); }, IDIGNORE,
         800, 0, 0},
    };
    for (auto& c : cases) {
        Probe p;
        p.title = L"Box case";
        p.act = c.act;
        EXPECT_EQ(c.expected, WithProbe(p, [&]() { return MessageBoxW(nullptr, L"Text", L"Box case", c.type); }))
            << c.name;
        ASSERT_TRUE(p.done) << c.name;
        EXPECT_EQ(System(c.c1), p.seen.b1) << c.name;
        EXPECT_EQ(c.c2 != 0, p.seen.v2) << c.name;
        if (c.c2) {
            EXPECT_EQ(System(c.c2), p.seen.b2) << c.name;
        }
        EXPECT_EQ(c.c3 != 0, p.seen.v3) << c.name;
        if (c.c3) {
            EXPECT_EQ(System(c.c3), p.seen.b3) << c.name;
        }
        EXPECT_EQ((c.type & 0xF) == MB_YESNO, p.seen.closeGreyed) << c.name;
        EXPECT_FALSE(p.seen.icon) << c.name;
    }
}

TEST_F(MessageBoxTest, DefaultButtonFocus)
{
    struct Case
    {
        UINT type;
        int focused;   // control id, 0 none
    } cases[] = {
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_OKCANCEL, IDOK},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDC_MSGBOX_BUTTON3},
        {MB_OK | MB_DEFBUTTON2, 0},
    };
    for (auto& c : cases) {
        Probe p;
        p.title = L"Focus case";
        p.act = [](HWND d) { PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); };
        WithProbe(p, [&]() { return MessageBoxW(nullptr, L"Text", L"Focus case", c.type); });
        ASSERT_TRUE(p.done);
        if (c.focused) {
            EXPECT_EQ(c.focused, p.seen.focusId) << std::hex << c.type;
        } else {
            // The box moves no focus here; once the box is activated the dialog
            // manager may give its first tab stop (OK) the focus, so only the
            // second button is known not to have it.
            EXPECT_NE(IDCANCEL, p.seen.focusId) << std::hex << c.type;
        }
    }
}

TEST_F(MessageBoxTest, CheckBoxStateAndGrowth)
{
    XWnd none;
    // Asked for, ticked by the user, reported.
    BOOL check = 1;
    Probe p;
    p.title = L"Check case";
    p.act = [](HWND d) {
        SendMessageW(GetDlgItem(d, IDC_MSGBOX_CHECK), BM_SETCHECK, BST_CHECKED, 0);
        Press(d, IDOK);
    };
    EXPECT_EQ(IDOK, WithProbe(p, [&]() {
                  return MessageBoxExW(&none, L"Short", L"Check case", MB_OK | MB_ICONINFORMATION, &check,
                                       L"Do not ask again");
              }));
    EXPECT_TRUE(p.seen.check);
    EXPECT_EQ(1, check);
    // Not asked for: hidden, and 0 comes back.
    check = 0;
    Probe q;
    q.title = L"Check case";
    q.act = [](HWND d) { Press(d, IDOK); };
    WithProbe(q, [&]() { return MessageBoxExW(nullptr, L"Short", L"Check case", MB_OK, &check, nullptr); });
    EXPECT_FALSE(q.seen.check);
    EXPECT_EQ(0, check);
    // A long text without breaks wraps: the box grows down and the buttons follow.
    std::wstring longText;
    for (int i = 0; i < 60; ++i)
        longText += L"word ";
    Probe g;
    g.title = L"Check case";
    g.act = [](HWND d) { Press(d, IDOK); };
    WithProbe(g, [&]() { return MessageBoxW(nullptr, longText.c_str(), L"Check case", MB_OK); });
    EXPECT_GT(g.seen.window.bottom - g.seen.window.top, q.seen.window.bottom - q.seen.window.top);
    EXPECT_GT(g.seen.r1.top, q.seen.r1.top);
    EXPECT_GT(g.seen.text.bottom - g.seen.text.top, q.seen.text.bottom - q.seen.text.top);
    // Without an icon the text moves left by the icon's width.
    EXPECT_LT(q.seen.text.left, p.seen.text.left);
}

}  // namespace
