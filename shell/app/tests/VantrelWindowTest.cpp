// The main window as a person sees it: maximised, status labels, the tab
// strip, the system menu and About with the program's version.
#include <winsock2.h>

#include <gtest/gtest.h>

#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const wchar_t kFrameworkClass[] = L"ToskarWindowClass";
const DWORD kStartMs = 120000;

void ClickCaption(HWND main, CaptionButton which)
{
    const POINT at = CaptionButtonAt(main, which);
    Click(main, at.x, at.y);
}

}  // namespace

TEST(VantrelWindow, OpensMaximisedWithStatusLabelsAndTabStripAndStartsTheUpdater)
{
    Install inst;
    Process p;
    ASSERT_TRUE(Start(inst, L"", &p));
    HWND main = WaitProcessWindow(p.pid, kFrameworkClass, kStartMs);
    ASSERT_NE(nullptr, main);
    RECT wa;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0);
    EXPECT_TRUE(WaitFor([&]() {
        RECT r;
        GetWindowRect(main, &r);
        return r.left == 0 && r.top == 0 && r.right == wa.right - wa.left && r.bottom == wa.bottom - wa.top;
    }, 20000)) << "maximised to the work area";
    EXPECT_TRUE(GetWindowLongW(main, GWL_STYLE) & WS_MAXIMIZE);

    // The automatic hand-off of every start.
    EXPECT_TRUE(WaitFor([&]() { return ReadText(inst.Path(L"WendrakeRun.txt")).find("\n") != std::string::npos; },
                        kStartMs));
    const std::string run = ReadText(inst.Path(L"WendrakeRun.txt"));
    EXPECT_NE(std::string::npos, run.find("args=1 ")) << run;
    EXPECT_NE(std::string::npos, run.find(" port=9055 exe=Vantrel.exe mode=1 one=1")) << run;

    SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT r;
    GetWindowRect(main, &r);
    // Dark text somewhere in the rectangle of the shot (label text is drawn last).
    auto hasText = [](const Shot& s, int left, int top, int right, int bottom) {
        for (int x = left; x < right; ++x)
            for (int y = top; y < bottom; ++y)
                if (GetRValue(s.At(x, y)) < 0x90) return true;
        return false;
    };
    Shot shot;
    // every part drawn across the maximised window, the content by the
    // browser's own thread, and "Not logged in" in dark grey on the status bar
    const int w = r.right - r.left, bottom = StatusBar(main).bottom;
    WaitFor([&]() {
        shot = Capture(r);
        return shot.At(w - 130, 4) == RGB(0x1F, 0x4E, 0x79) && shot.At(w - 24, 40) == RGB(0xD2, 0xDC, 0xE6) &&
               shot.At(500, 300) == RGB(0xFF, 0xFF, 0xFF) && shot.At(w - 24, bottom - 4) == RGB(0xE0, 0xE0, 0xE0) &&
               hasText(shot, 8, bottom - 20, 200, bottom - 4);
    }, 20000);
    SaveArtefact(shot, L"vantrel_main.bmp");
    EXPECT_EQ(RGB(0x1F, 0x4E, 0x79), shot.At(w - 130, 4)) << "the head, to the caption buttons";
    EXPECT_EQ(RGB(0xD2, 0xDC, 0xE6), shot.At(w - 24, 40)) << "the tab strip, to the right edge";
    EXPECT_EQ(RGB(0xFF, 0xFF, 0xFF), shot.At(500, 300)) << "the content area";
    EXPECT_EQ(RGB(0xE0, 0xE0, 0xE0), shot.At(w - 24, bottom - 4)) << "the status bar, at the bottom";
    EXPECT_TRUE(hasText(shot, 8, bottom - 20, 200, bottom - 4)) << "the user label shows its text";

    // The menu button, then About: the version of the program from the version reader.
    ClickCaption(main, CAPTION_MENU);
    HWND menu = WaitProcessWindow(p.pid, kFrameworkClass, 60000, 150, 96);
    ASSERT_NE(nullptr, menu) << "the system menu";
    Click(menu, 75, 80);
    HWND about = WaitProcessWindow(p.pid, kFrameworkClass, 60000, 360, 180);
    ASSERT_NE(nullptr, about) << "About\n" << LogText(inst);
    RECT ar;
    GetWindowRect(about, &ar);
    Shot aboutShot;
    const bool versionText = WaitFor([&]() {
        aboutShot = Capture(ar);
        return aboutShot.At(20, 120) == RGB(0xFF, 0xFF, 0xFF) && hasText(aboutShot, 120, 84, 336, 100);
    }, 20000);
    SaveArtefact(aboutShot, L"vantrel_about.bmp");
    EXPECT_TRUE(versionText) << "the version label holds the reader's text";
    Click(about, 180, 146);   // OK
    EXPECT_TRUE(WaitFor([&]() { return !IsWindow(about); }, 20000));

    ClickCaption(main, CAPTION_CLOSE);
    EXPECT_EQ(0u, WaitExit(p, 60000)) << LogText(inst);
    EXPECT_FALSE(FileExists(inst.Path(L"CurProcessID.dat")));
}

// About chosen in the same instant the menu opens, before the program has
// done anything else: the item takes the click all the same. Then About and the
// program closed in one instant (the program's close comes before About's
// window loop has ended): the program ends.
TEST(VantrelWindow, AboutTakesAClickTheMomentTheMenuOpensAndTheProgramClosesTheMomentAboutDoes)
{
    Install inst;
    Process p;
    ASSERT_TRUE(Start(inst, L"", &p));
    HWND main = WaitProcessWindow(p.pid, kFrameworkClass, kStartMs);
    ASSERT_NE(nullptr, main);
    // the main window drawn: its buttons take clicks from then on
    ASSERT_TRUE(WaitFor([&]() {
        RECT r;
        GetWindowRect(main, &r);
        return r.right - r.left > 500 && Capture(r).At(500, 4) == RGB(0x1F, 0x4E, 0x79);
    }, kStartMs)) << "the head drawn\n" << LogText(inst);
    HWND menu = nullptr;
    ASSERT_TRUE(WaitFor([&]() { return (menu = FindProcessWindow(p.pid, kFrameworkClass, 150, 96, true)) != nullptr; },
                        kStartMs))
        << "the system menu window, hidden until asked for";
    ASSERT_FALSE(IsWindowVisible(menu));
    ClickCaption(main, CAPTION_MENU);
    Click(menu, 75, 80);                             // About, queued behind the button's click
    HWND about = WaitProcessWindow(p.pid, kFrameworkClass, 60000, 360, 180);
    ASSERT_NE(nullptr, about) << LogText(inst);
    PostMessageW(about, WM_CLOSE, 0, 0);
    ClickCaption(main, CAPTION_CLOSE);   // queued behind About's close
    EXPECT_EQ(0u, WaitExit(p, 60000)) << LogText(inst);
    EXPECT_FALSE(FileExists(inst.Path(L"CurProcessID.dat")));
}

// Closed at each moment of the home tab's render process start, or while it
// ends: the program still ends, promptly and cleanly. The browser layer holds
// the render process at that moment until the close has reached the step
// named, then lets it go on (or end, as a crashed one would).
TEST(VantrelWindow, ClosedAtEachMomentOfTheHomeTabsRenderProcessEndsCleanly)
{
    struct Case
    {
        const wchar_t* hold;      // the layer's variable naming where the render process waits
        const char* releaseAt;    // the close's log line after which it goes on
    } const cases[] = {
        {L"CEF_HOLD_RENDER_LAUNCH", "CMainDialog.OnDestroy : Start"},
        {L"CEF_HOLD_RENDER_CONNECTED", "CMainDialog.OnDestroy : Start"},
        {L"CEF_HOLD_RENDER_CONNECTED", "CMainDialog.OnDestroy : [End]"},
        {L"CEF_HOLD_RENDER_END", "CMainDialog.OnDestroy : Start"},
        {L"CEF_HOLD_RENDER_END", "CMainDialog.OnDestroy : [End]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hold << " until " << c.releaseAt);
        Install inst;
        const std::wstring name = L"Local\\vantrel-hold-" + std::to_wstring(GetCurrentProcessId());
        HANDLE held = CreateEventW(nullptr, TRUE, FALSE, (name + L"-held").c_str());
        HANDLE go = CreateEventW(nullptr, TRUE, FALSE, (name + L"-go").c_str());
        ASSERT_TRUE(held && go);
        SetEnvironmentVariableW(c.hold, name.c_str());
        Process p;
        const bool started = Start(inst, L"", &p);
        SetEnvironmentVariableW(c.hold, nullptr);
        ASSERT_TRUE(started);
        HWND main = WaitProcessWindow(p.pid, kFrameworkClass, kStartMs);
        ASSERT_NE(nullptr, main);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held, kStartMs)) << "the home tab's render process is held";

        ClickCaption(main, CAPTION_CLOSE);
        EXPECT_TRUE(WaitFor([&]() { return LogText(inst).find(c.releaseAt) != std::string::npos; }, 60000))
            << LogText(inst);
        SetEvent(go);
        EXPECT_EQ(0u, WaitExit(p, 60000)) << LogText(inst);
        EXPECT_FALSE(FileExists(inst.Path(L"CurProcessID.dat")));
        CloseHandle(held);
        CloseHandle(go);
    }
}
