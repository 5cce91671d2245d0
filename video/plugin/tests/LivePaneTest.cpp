// A live pane as the operator sees it, read from its pixels: the idle
// picture (the pane's number, or the hint with the logo, or the try of a
// start), the border of the selected, other and full-screen panes, and the
// pane's context menu used by clicks on its rows (recording, snapshot, full
// screen). The right panel is a test host window over the Dahua stand-ins.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBQuillon.h"
#include "DeviceManager.h"
#include "ModuleInterface.h"
#include "PaneFixture.h"
#include "PanePixels.h"
#include "PluginFixture.h"
#include "module/QuillonModule.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "live/UI_VideoWnd.h"
#include "VendorFixture.h"
#include "module/VideoState.h"
#include "ctrls/CtrlBtn.h"

using namespace plugin_test;
using namespace quillontest;

namespace {

const char kGroupXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Organization><Devices><Device name=\"2001\" id=\"1000021\"/></Devices></Organization>";

// ---- reading pixels ----

// The idle picture's font: "宋体", weight 100, pitch and family 0x20.
HFONT IdleFont(int height)
{
    return CreateFontW(height, 0, 0, 0, 100, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0x20, L"\x5B8B\x4F53");
}

// What a pane of w x h should show: text on one line in that font height,
// its left edge at s + (w - text width - s) / 2 and vertically centred (s
// the logo's size, 0 without logo); logoSquare gets the square the logo is
// drawn into (its right edge 10 pixels left of the text).
Picture Expected(int w, int h, const std::wstring& text, int fontHeight, int s, RECT* logoSquare)
{
    Picture p;
    p.w = w;
    p.h = h;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO bi = testsupport::TopDownBgra32(w, h);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBmp = SelectObject(dc, dib);
    RECT all = {0, 0, w, h};
    FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    HFONT font = IdleFont(fontHeight);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    SIZE ts = {0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), (int)text.size(), &ts);
    const int x = s + (w - ts.cx - s) / 2, y = (h - ts.cy) / 2;
    TextOutW(dc, x, y, text.c_str(), (int)text.size());
    GdiFlush();
    p.px.assign((unsigned char*)bits, (unsigned char*)bits + (size_t)w * h * 4);
    if (logoSquare)
        *logoSquare = {x - 10 - s, (h - s) / 2, x - 10, (h - s) / 2 + s};
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, oldBmp);
    DeleteObject(dib);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return p;
}

// Whether the picture shows the expected text outside skip: the same text
// pixels, at most a pixel off the expected place (the pane centres its try
// texts by DrawText, which may round the other way). *why says what differs.
bool SameText(const Picture& shown, const Picture& expected, const RECT& skip, std::string* why = nullptr)
{
    const RECT a = TextBox(shown, skip), b = TextBox(expected, skip);
    const int w = b.right - b.left, h = b.bottom - b.top;
    auto say = [&](const std::string& text) {
        if (why)
            *why = text;
        return false;
    };
    if (w <= 2 || h <= 2)
        return say("no text expected");
    if (a.right - a.left != w || a.bottom - a.top != h)
        return say("text of " + std::to_string(a.right - a.left) + " x " + std::to_string(a.bottom - a.top) +
                   " pixels, not " + std::to_string(w) + " x " + std::to_string(h));
    if (std::abs(a.left - b.left) > 1 || std::abs(a.top - b.top) > 1)
        return say("text at " + std::to_string(a.left) + ", " + std::to_string(a.top) + ", not " +
                   std::to_string(b.left) + ", " + std::to_string(b.top));
    int differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            differ += IsText(shown.At(a.left + x, a.top + y)) != IsText(expected.At(b.left + x, b.top + y)) ? 1 : 0;
    return differ == 0 || say(std::to_string(differ) + " text pixels differ");
}

// Whether the picture shows exactly this text (the idle font of that height, no logo).
bool Shows(const Picture& shown, const std::wstring& text, int fontHeight)
{
    return SameText(shown, Expected(shown.w, shown.h, text, fontHeight, 0, nullptr), RECT{0, 0, 0, 0});
}

// The frame's colour on all four edges, or CLR_INVALID when they differ.
COLORREF Border(HWND pane)
{
    const Picture p = Window(pane);
    if (p.w < 3 || p.h < 3)
        return CLR_INVALID;
    const COLORREF c = p.At(p.w / 2, 0);
    for (COLORREF other : {p.At(p.w / 2, p.h - 1), p.At(0, p.h / 2), p.At(p.w - 1, p.h / 2)})
        if (other != c)
            return CLR_INVALID;
    return c;
}

std::string Hex(COLORREF c)
{
    char s[16];
    snprintf(s, sizeof s, "%06lX", (unsigned long)c);
    return s;
}



// ---- fixture ----

WNDPROC g_hostProc = nullptr;
// The shell's window as far as the panes need it: their requests are freed.
LRESULT CALLBACK HostProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_MODULE_REQUEST) {
        free(reinterpret_cast<ModuleRequest*>(l));
        return 0;
    }
    return CallWindowProcW(g_hostProc, h, msg, w, l);
}

class LivePane : public DahuaPaneTest
{
protected:
    LivePane() : DahuaPaneTest(kGroupXml) {}

    void SetUp() override
    {
        DahuaPaneTest::SetUp();
        if (HasFatalFailure())
            return;
        sdk.Value("devices", "2001:1");
        sdk.Value("password", "vpass");
        CDBQuillon::m_pInstance->SetDeviceIP({{2, "127.0.0.1", "", 9100, 0, 0, 0, "vuser", "vpass"}});
        SaveMediaFolders(dir);
        g_nViewMode = VIEW_MODE_LIVE;
        g_nOtherViewMode = VIEW_MODE_REMOTE_REPLAY;
        g_nGridSize = 2;
        g_bPolling = g_bGridFullScreen = 0;
        ASSERT_NO_FATAL_FAILURE(OpenRight(nullptr, L"Live"));
        g_hostProc = (WNDPROC)SetWindowLongPtrW(host, GWLP_WNDPROC, (LONG_PTR)HostProc);
        boxes.reset(new BoxAnswerer(host));
    }
    void TearDown() override
    {
        CloseRight();
        right.reset();
        boxes.reset();
        ClearPanelMsg();
        GetDeviceManager().ReleaseAllDevices();
        CDHVideoDPDeviceVideo platform;
        platform.Logout();
        LayoutTest::TearDown();
    }

    void Send(Vehicle& v, int channel, int code)
    {
        BroadcastPanelMsg(nullptr, code, PanelChannelParam(channel), (int)(intptr_t)&v.entry);
    }
    // The channel opened in a pane, live; the pane.
    CUI_VideoWnd* OpenLive(Vehicle& v, int channel)
    {
        Send(v, channel, PANEL_MSG_START_MONITOR);
        if (!PumpUntil([&] { return v.State(channel).bLive != 0; }, 30000))
            return nullptr;
        return right->PaneOf(&v.entry, channel);
    }

    // Opens the pane's menu with a right click and runs act on the open
    // menu's window (inside the menu's loop); true once the menu is gone.
    bool WithMenu(HWND pane, const std::function<void(HWND menu)>& act)
    {
        ModalDriver driver(act, 10000, [&](HWND h) { return h != host && h != pane; });
        PostMessageW(pane, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
        PostMessageW(pane, WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
        const bool gone = PumpUntil([&] { return driver.acted() && !IsWindowVisible(driver.window()); }, 10000);
        return gone && !driver.timedOut();
    }
    // The menu's rows, in order: text, enabled, checked.
    struct Row
    {
        std::wstring text;
        int enabled, checked;
    };
    static std::vector<Row> MenuRows()
    {
        std::vector<Row> rows;
        CFrame* page = XApp::GetInstance()->GetFrameByName(L"Cons_CommonMenu");
        for (unsigned i = 0; page && i < page->GetCtrlSize(); ++i) {
            CHMICtrlBase* c = page->GetAt((int)i);
            if (!c || !c->GetCtrlName() || wcscmp(c->GetCtrlName(), L"btn_Menu") != 0)
                continue;
            if ((int)rows.size() <= (int)c->GetID())
                rows.resize(c->GetID() + 1);
            rows[c->GetID()] = {c->GetText() ? c->GetText() : L"", c->IsEnable() ? 1 : 0,
                                static_cast<CHMICtrlBtn*>(c)->IsChecked() ? 1 : 0};
        }
        return rows;
    }
    // Clicks row (0 the first) of the pane's menu; the rows as they showed.
    std::vector<Row> ClickRow(HWND pane, int row)
    {
        std::vector<Row> rows;
        EXPECT_TRUE(WithMenu(pane, [&](HWND menu) {
            rows = MenuRows();
            EXPECT_TRUE(ClickMenuRow(menu, row));
        })) << "the menu did not close after the click on row " << row;
        return rows;
    }
};

// The hint pane by grid size (1 x 1, 2 x 2, 3 x 3): its number, the hint's
// font height and the logo's size; the font height of the other panes.
struct GridHint
{
    int n, hintPane, hintFont, logo, otherFont;
};
const GridHint kGrids[] = {{1, 1, 20, 108, 22}, {2, 1, 18, 76, 20}, {3, 5, 16, 44, 18}};

// Each idle pane shows "Video" and its number, centred, without logo; the
// hint pane shows the hint with the logo left of it. The program folder of
// a copy of its own holds the logo.
TEST_F(LivePane, IdlePanesShowTheirNumberOrTheHintWithTheLogo)
{
    RUN_HOSTED();
    for (const GridHint& g : kGrids) {
        right->SetGrid(g.n);
        const std::vector<CUI_VideoWnd*> page = right->CurrentPage();
        ASSERT_EQ((size_t)(g.n * g.n), page.size());
        for (CUI_VideoWnd* pane : page) {
            SCOPED_TRACE("grid " + std::to_string(g.n) + ", pane " + std::to_string(pane->m_nNumber));
            const bool hint = pane->m_nNumber == g.hintPane;
            const std::wstring text =
                hint ? std::wstring(QuillonLang(L"VideoOpeHint"))
                     : std::wstring(QuillonLang(L"Video")) + std::to_wstring(pane->m_nNumber);
            RECT logo = {0, 0, 0, 0};
            Picture shown;
            std::string why;
            const bool drawn = PumpUntil([&] {
                shown = Client(pane->m_hWnd);
                const Picture want =
                    Expected(shown.w, shown.h, text, hint ? g.hintFont : g.otherFont, hint ? g.logo : 0, &logo);
                return SameText(shown, want, hint ? logo : RECT{0, 0, 0, 0}, &why);
            }, 5000);
            EXPECT_TRUE(drawn) << why;
            const RECT all = {0, 0, shown.w, shown.h};
            if (hint) {
                // The logo fills its square (the image has a margin of its own)
                // and nothing coloured lies outside it. A hint wider than the
                // pane (this language's, in a 3 x 3 grid) pushes the square
                // out to the left.
                RECT inside;
                if (IntersectRect(&inside, &logo, &all) && EqualRect(&inside, &logo))
                    EXPECT_GT(ColouredIn(shown, logo), g.logo * g.logo / 8);
                EXPECT_EQ(ColouredIn(shown, all), ColouredIn(shown, logo));
            } else {
                EXPECT_EQ(0, ColouredIn(shown, all));
            }
        }
    }
}

// A start whose stream fails shows its tries in turn, each on one line in
// the middle of the pane; given up, the pane shows its idle picture again.
TEST_F(LivePane, AFailingStartShowsEachTryThenTheIdlePictureAgain)
{
    // Each try spends a second in the platform and the next waits a second:
    // every try shows long enough to be read.
    ScopedSetting retry(g_nStreamRetryMs, 1000);
    sdk.Value("call_delay_ms", "1000");
    sdk.Fail("DPSDK_GetRealStream");
    right->SetGrid(3);
    const GridHint& g = kGrids[2];
    Vehicle a("2001", "A123", {1});
    Send(a, 1, PANEL_MSG_START_MONITOR);
    CUI_VideoWnd* pane = right->PaneOf(&a.entry, 1);
    ASSERT_NE(nullptr, pane);
    ASSERT_EQ(1, pane->m_nNumber);
    // The tries' text has the hint's font height.
    const wchar_t* tries[] = {L"TryTime1", L"TryTime2", L"TryTime3"};
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        Picture shown;
        const bool seen = PumpUntil([&] {
            shown = Client(pane->m_hWnd);
            return Shows(shown, QuillonLang(tries[t]), g.hintFont);
        }, 20000);
        ASSERT_TRUE(seen) << "try " << t + 1 << " was not shown";
        for (int other = 0; other < 3; ++other)
            if (other != t)
                EXPECT_FALSE(Shows(shown, QuillonLang(tries[other]), g.hintFont)) << "try " << other + 1;
    }
    ASSERT_TRUE(PumpUntil([&] { return boxes->texts.size() == 1; }, 20000)) << "the start was not given up";
    EXPECT_EQ(QuillonLang(L"Msg_Box_2"), boxes->texts[0]);
    const std::wstring idle = std::wstring(QuillonLang(L"Video")) + L"1";
    EXPECT_TRUE(PumpUntil([&] { return Shows(Client(pane->m_hWnd), idle, g.otherFont); }, 5000))
        << "the pane does not show its number again";
}

// Grey frames until a click selects a pane (green); the other pane, live or
// idle, keeps grey; a pane in its own full screen has a black frame.
TEST_F(LivePane, FramesShowTheSelectedPaneAndFullScreen)
{
    const COLORREF grey = RGB(0x80, 0x80, 0x80), green = RGB(0, 0xFF, 0), black = RGB(0, 0, 0);
    const COLORREF kHidden = CLR_INVALID;
    Vehicle a("2001", "A123", {1});
    CUI_VideoWnd* live = OpenLive(a, 1);
    ASSERT_NE(nullptr, live);
    CUI_VideoWnd* idle = nullptr;
    for (CUI_VideoWnd* p : right->CurrentPage())
        if (p != live && !idle)
            idle = p;
    ASSERT_NE(nullptr, idle);
    auto click = [](CUI_VideoWnd* p) {
        PostMessageW(p->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        PostMessageW(p->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    };
    struct Step
    {
        const char* what;
        std::function<void()> act;
        COLORREF live, idle;
    } steps[] = {
        {"nothing selected", [] {}, grey, grey},
        {"the live pane clicked", [&] { click(live); }, green, grey},
        {"the idle pane clicked", [&] { click(idle); }, grey, green},
        {"the live pane's own full screen (the rest of the page hidden)",
         [&] { PostMessageW(live->m_hWnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10)); }, black, kHidden},
        {"Esc leaves it", [&] { PostMessageW(live->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0); }, grey, green},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        const bool seen = PumpUntil([&] {
            const bool idleAsWanted =
                s.idle == kHidden ? !IsWindowVisible(idle->m_hWnd) : Border(idle->m_hWnd) == s.idle;
            return Border(live->m_hWnd) == s.live && idleAsWanted;
        }, 5000);
        EXPECT_TRUE(seen) << "live pane " << Hex(Border(live->m_hWnd)) << ", idle pane " << Hex(Border(idle->m_hWnd));
    }
    EXPECT_EQ(0, live->m_bFullScreen);
    EXPECT_EQ(host, GetParent(live->m_hWnd));
}

// The menu's recording row starts and, checked, stops the recording; its
// snapshot row saves a picture; its full-screen rows take the pane over the
// desktop and back. On an idle pane none of the channel's rows answers.
TEST_F(LivePane, MenuRowsRecordSnapshotAndTakeThePaneFullScreen)
{
    enum { kRecord = 2, kSnapshot = 3, kFullScreen = 5, kLeaveFullScreen = 6 };
    Vehicle a("2001", "A123", {1});
    CUI_VideoWnd* pane = OpenLive(a, 1);
    ASSERT_NE(nullptr, pane);
    HWND h = pane->m_hWnd;

    // Recording: on, a named file grows; the row then shows checked and stops it.
    std::vector<Row> rows = ClickRow(h, kRecord);
    ASSERT_EQ(7u, rows.size());
    EXPECT_EQ(std::wstring(QuillonLang(L"btn_RealStartRecord")), rows[kRecord].text);
    EXPECT_EQ(0, rows[kRecord].checked);
    ASSERT_TRUE(PumpUntil([&] { return a.State(1).bRecording != 0; }, 20000)) << "recording did not start";
    const std::wstring videoDir = dir.file(L"video");
    std::vector<std::wstring> files;
    ASSERT_TRUE(PumpUntil([&] { files = FilesIn(videoDir); return !files.empty(); }, 10000));
    EXPECT_EQ(0u, files[0].find(L"DH_REC_A123_2001_01_")) << files[0];
    rows = ClickRow(h, kRecord);
    ASSERT_EQ(7u, rows.size());
    EXPECT_EQ(1, rows[kRecord].checked);
    EXPECT_TRUE(PumpUntil([&] { return a.State(1).bRecording == 0; }, 20000)) << "recording did not stop";

    // Snapshot: the box names the BMP saved in the photo folder.
    rows = ClickRow(h, kSnapshot);
    ASSERT_EQ(7u, rows.size());
    EXPECT_EQ(std::wstring(QuillonLang(L"btn_RealGetPic")), rows[kSnapshot].text);
    ASSERT_TRUE(PumpUntil([&] { return boxes->texts.size() == 1; }, 10000)) << "no snapshot box";
    const std::wstring shot = boxes->texts[0];
    EXPECT_EQ(0u, shot.find(dir.file(L"photo"))) << std::string(shot.begin(), shot.end());
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(shot, &bytes));
    EXPECT_EQ("BM", bytes.substr(0, 2));
    EXPECT_NE(std::wstring::npos, boxes->captions[0].find(QuillonLang(L"ScreenShotSuccess")));

    // Full screen: over the whole desktop; there its own row is off and the
    // leave row brings it back where it was.
    RECT before, desk, now;
    GetWindowRect(h, &before);
    GetWindowRect(GetDesktopWindow(), &desk);
    rows = ClickRow(h, kFullScreen);
    ASSERT_EQ(7u, rows.size());
    EXPECT_EQ(std::wstring(QuillonLang(L"btn_FullScreen")), rows[kFullScreen].text);
    EXPECT_EQ(1, rows[kFullScreen].enabled);
    EXPECT_EQ(0, rows[kLeaveFullScreen].enabled);
    ASSERT_TRUE(PumpUntil([&] { return pane->m_bFullScreen != 0; }, 5000));
    GetWindowRect(h, &now);
    EXPECT_TRUE(EqualRect(&desk, &now));
    EXPECT_NE(host, GetAncestor(h, GA_PARENT));
    rows = ClickRow(h, kLeaveFullScreen);
    ASSERT_EQ(7u, rows.size());
    EXPECT_EQ(0, rows[kFullScreen].enabled);
    EXPECT_EQ(1, rows[kLeaveFullScreen].enabled);
    ASSERT_TRUE(PumpUntil([&] { return pane->m_bFullScreen == 0; }, 5000));
    GetWindowRect(h, &now);
    EXPECT_TRUE(EqualRect(&before, &now));
    EXPECT_EQ(host, GetParent(h));

    // An idle pane: the channel's rows are off, a click on one does nothing
    // and the menu stays until a press outside it.
    CUI_VideoWnd* idle = nullptr;
    for (CUI_VideoWnd* p : right->CurrentPage())
        if (p != pane && !idle)
            idle = p;
    ASSERT_NE(nullptr, idle);
    EXPECT_TRUE(WithMenu(idle->m_hWnd, [&](HWND menu) {
        rows = MenuRows();
        ClickMenuRow(menu, kSnapshot);
        ClickAt(menu, -5, -5);
    }));
    ASSERT_EQ(7u, rows.size());
    for (int r = 0; r <= 4; ++r)
        EXPECT_EQ(0, rows[r].enabled) << "row " << r;
    EXPECT_EQ(1, rows[kFullScreen].enabled);
    testsupport::PumpTimerTicks(50, 4);
    EXPECT_EQ(1u, boxes->texts.size()) << "the idle pane took a snapshot";
    EXPECT_EQ(0, idle->m_bFullScreen);
}

}  // namespace
