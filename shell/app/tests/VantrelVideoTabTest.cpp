// The video tab end to end: the program folder as the build lays it out
// (Quillon.dll, its resources and the vendor SDK stand-ins beside
// Vantrel.exe), the video simulator as the server (vehicles with video device
// codes and named channels), the home page logging in and opening the video
// tab. What is checked comes from the outside: the program's and the
// plug-in's log files, the simulator's log, the plug-in's native panes in the
// main window and the pixels on the screen.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const wchar_t kFrameworkClass[] = L"ToskarWindowClass";
const DWORD kLoginMs = 240000;   // start, page load, login, download and tree under emulation
const POINT kHomeTab = {80, 46}, kVideoTab = {230, 46};   // the two tabs' titles
// The plug-in's tree ("Tree_Menu" of the left panel) from its top to the
// content area's bottom, main window client coordinates.
const int kTreeTop = 200, kTreeWidth = 244;
const int kTreeRow = 24;
// The main page's caption: the head's height and colour, where the title ends
// and the width of a caption button; a point of the title area.
const int kHeadHeight = 32, kTitleEnd = 420, kCaptionCell = 28;
const COLORREF kHeadColour = RGB(0x1F, 0x4E, 0x79);
const POINT kTitleArea = {700, 16};
// The video tab in the content area: its head, where its right panel begins,
// and the live toolbar under the grid.
const int kVideoHeadHeight = 36, kRightPanelLeft = 266, kVideoToolbarHeight = 36;
const COLORREF kVideoHeadColour = RGB(0xED, 0xED, 0xED);
// The tree's search box over its top, the search icon's centre beside it
// (main window client coordinates) and the height of its list of four vehicles.
const SIZE kSearchBox = {188, 26};
const POINT kSearchIcon = {213, kTreeTop - 32 + 13};
const int kSearchListHeight = 4 * 20 + 2;

// Rows of the tree with text drawn in them (pixels darker than the rows' background).
int RowsWithText(const Shot& s)
{
    int rows = 0;
    for (int top = 0; top + kTreeRow <= s.h; top += kTreeRow) {
        int dark = 0;
        for (int y = top; y < top + kTreeRow; ++y)
            for (int x = 0; x < s.w; ++x) {
                const COLORREF c = s.At(x, y);
                if (GetRValue(c) < 0x80 && GetGValue(c) < 0x80 && GetBValue(c) < 0x80) ++dark;
            }
        if (dark > 15) ++rows;
    }
    return rows;
}

struct Panes
{
    int visible = 0;
    static BOOL CALLBACK Proc(HWND h, LPARAM lp)
    {
        wchar_t cls[64] = {0};
        GetClassNameW(h, cls, 64);
        if (wcscmp(cls, L"CUI_VideoWnd") == 0 && IsWindowVisible(h)) ++reinterpret_cast<Panes*>(lp)->visible;
        return TRUE;
    }
};

// The visible panes of the video grid, screen rectangles.
struct PaneRects
{
    std::vector<RECT> rects;
    static BOOL CALLBACK Proc(HWND h, LPARAM lp)
    {
        wchar_t cls[64] = {0};
        GetClassNameW(h, cls, 64);
        if (wcscmp(cls, L"CUI_VideoWnd") == 0 && IsWindowVisible(h)) {
            RECT r;
            GetWindowRect(h, &r);
            reinterpret_cast<PaneRects*>(lp)->rects.push_back(r);
        }
        return TRUE;
    }
};

std::string RectText(const RECT& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// A rectangle of the main window's client area on the screen.
RECT OnScreenOf(HWND main, const RECT& client)
{
    POINT tl = {client.left, client.top}, br = {client.right, client.bottom};
    ClientToScreen(main, &tl);
    ClientToScreen(main, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

int CountPixels(const Shot& s, const RECT& in, const std::function<bool(COLORREF)>& match)
{
    int n = 0;
    for (int y = std::max(0L, in.top); y < std::min((LONG)s.h, in.bottom); ++y)
        for (int x = std::max(0L, in.left); x < std::min((LONG)s.w, in.right); ++x)
            if (match(s.At(x, y))) ++n;
    return n;
}

// One run of the video simulator and the program, the home page logging in
// and opening the video tab.
struct VideoRun : ProgramRun
{
    VideoRun() : ProgramRun(Install::WholeProgram{}) {}

    std::string groupTail;   // more of the Dahua platform's list, after its devices
    std::wstring args;       // the program's command line
    std::string pageScript;  // more of the home page's script, after its login values

    // The simulator with this fleet, on the port it had when samePort is set.
    bool StartServer(const std::string& fleet, int samePort = 0)
    {
        return sim.Start("gps_sim_video.py", "--stream " + fleet + " --video-prefix 20 --rate 20 "
                                             "--user operator --password pw-7",
                         std::string(), 20000, samePort);
    }

    void Start()
    {
        ASSERT_TRUE(StartServer("--departments 3 --vehicles 8 --video-devices 4 --channel-name 1:1:Front"))
            << sim.Log();
        const std::string login = "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", "
                                  "\"ip\": \"127.0.0.1\", \"port\": \"" + std::to_string(sim.port()) +
                                  "\", \"openModule\": true};\n" + pageScript;
        // The Dahua stand-in's devices: the simulator's four video vehicles, on line.
        ASSERT_TRUE(WriteDahuaFleet(inst, groupTail));
        StartProgram(login, std::string(), args, kFrameworkClass);
        if (::testing::Test::HasFatalFailure()) return;
        SkipDownloadQuietTime(kLoginMs);
    }
};

// The cases share one run: the login, the fleet's download and the plug-in's
// start are the same for each. It is started by the first case and started
// afresh when the program has ended or a case failed in it.
class VantrelVideoTab : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (s_run && s_run->Ended()) s_run.reset();
        if (!s_run) {
            s_run.reset(new VideoRun);
            m_run = s_run.get();
            ASSERT_NO_FATAL_FAILURE(s_run->Start());
        }
        m_run = s_run.get();
    }

    void TearDown() override
    {
        if (HasFailure()) s_run.reset();
    }

    static void TearDownTestSuite() { s_run.reset(); }

    int VisiblePanes() const
    {
        Panes panes;
        EnumChildWindows(m_run->main, Panes::Proc, reinterpret_cast<LPARAM>(&panes));
        return panes.visible;
    }

    bool LogHas(const std::string& text) const { return LogText(m_run->inst).find(text) != std::string::npos; }

    RECT OnScreen(const RECT& client) const { return OnScreenOf(m_run->main, client); }

    std::string Describe() const
    {
        return "\n--- simulator ---\n" + m_run->sim.Log() + "--- logs ---\n" + LogText(m_run->inst);
    }

    static std::unique_ptr<VideoRun> s_run;
    VideoRun* m_run = nullptr;
};

std::unique_ptr<VideoRun> VantrelVideoTab::s_run;

}  // namespace

TEST_F(VantrelVideoTab, HomeTabHidesThePluginAndVideoTabShowsItAgain)
{
    ASSERT_TRUE(WaitFor([&] { return VisiblePanes() > 0; }, kLoginMs)) << Describe();
    // A click on a tab's title: the shell hides the shown module (the
    // plug-in's panes with it) and shows the other.
    Click(m_run->main, kHomeTab.x, kHomeTab.y);
    EXPECT_TRUE(WaitFor([&] { return VisiblePanes() == 0; }, 30000)) << "panes shown: " << VisiblePanes();
    Click(m_run->main, kVideoTab.x, kVideoTab.y);
    EXPECT_TRUE(WaitFor([&] { return VisiblePanes() > 0; }, 30000)) << Describe();
}

// Who drives the tree from outside finds its rows in the plug-in's log: a
// click on the first shown vehicle's expand button shows its channels below
// it, and a double click on the first of them opens it live.
TEST_F(VantrelVideoTab, TheLoggedVehicleRowLeadsToALiveChannel)
{
    VehicleRow row;
    ASSERT_TRUE(WaitFor([&] { return LoggedVehicleRow(m_run->inst, &row); }, kLoginMs)) << Describe();
    const int x = row.x, y = row.y, w = row.w, h = row.h, ex = row.ex, ey = row.ey;
    auto click = [&](int sx, int sy) { ClickScreen(m_run->main, sx, sy); };
    ASSERT_TRUE(ExpandVehicle(m_run->main, row)) << "no channel row under the vehicle" << Describe();
    click(x + w / 2, y + h + h / 2);
    click(x + w / 2, y + h + h / 2);
    const std::wstring calls = m_run->inst.Path(L"VideoDependsDLL\\DH\\calls.log");
    ASSERT_TRUE(WaitFor([&] { return ReadText(calls).find("PLAY_OpenStream") != std::string::npos; }, 60000))
        << "the channel was not opened" << Describe();
    // As the next case expects the tree and the panes: the channel closed
    // again by a double click, the vehicle collapsed.
    click(x + w / 2, y + h + h / 2);
    click(x + w / 2, y + h + h / 2);
    EXPECT_TRUE(WaitFor([&] { return ReadText(calls).find("PLAY_CloseStream") != std::string::npos; }, 60000))
        << "the channel was not closed" << Describe();
    click(ex, ey);
    // The whole tree back to its five rows: the channel's grey status square
    // after the close changes its row's pixels too, so a change alone proves nothing.
    const RECT treeRect = {0, kTreeTop, kTreeWidth, ContentArea(m_run->main).bottom};
    EXPECT_TRUE(WaitFor([&] { return RowsWithText(Capture(OnScreen(treeRect))) == 5; }, 30000))
        << "the vehicle stays expanded";
}

// The main window maximised and restored as a person does it, by the
// caption's maximise button and by a double click on the title area: the
// caption buttons keep to the window's right edge, and the home page's window
// and the video tab's grid fill the content area, drawn anew in its size.
TEST_F(VantrelVideoTab, MaximiseAndRestoreTakeTheCaptionButtonsAndEveryModuleAlong)
{
    ASSERT_TRUE(WaitFor([&] { return VisiblePanes() == 9; }, kLoginMs)) << Describe();
    HWND main = m_run->main;
    RECT wa;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0);
    const RECT work = {0, 0, wa.right - wa.left, wa.bottom - wa.top};
    const SIZE page = {1024, 700};   // the main page's own size, which a restore gives back
    ASSERT_GT(work.right, page.cx) << "the display is wider than the page";
    enum Action { NONE, MAX_BUTTON, TITLE_DOUBLE_CLICK };
    struct Step
    {
        const char* what;
        Action action;
        bool maximised;
    } const steps[] = {
        {"as started", NONE, true},
        {"restored by the maximise button", MAX_BUTTON, false},
        {"maximised by a double click on the title area", TITLE_DOUBLE_CLICK, true},
        {"restored by a double click on the title area", TITLE_DOUBLE_CLICK, false},
        {"maximised by the maximise button", MAX_BUTTON, true},
    };
    RECT restored = {};   // where the first restore put the window: every restore returns there
    int shot = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.action == MAX_BUTTON) {
            const POINT at = CaptionButtonAt(main, CAPTION_MAX);
            ClickOnScreen(main, at.x, at.y);
        } else if (s.action == TITLE_DOUBLE_CLICK) {
            DoubleClickOnScreen(main, kTitleArea.x, kTitleArea.y);
        }
        RECT now = {};
        auto placed = [&] {
            GetWindowRect(main, &now);
            if (s.maximised) return EqualRect(&now, &work) != FALSE;
            if (!IsRectEmpty(&restored)) return EqualRect(&now, &restored) != FALSE;
            return now.right - now.left == page.cx && now.bottom - now.top == page.cy;
        };
        ASSERT_TRUE(WaitFor(placed, 30000)) << "the window is at " << RectText(now) << Describe();
        if (!s.maximised) restored = now;
        // the pointer off the caption, so that no tooltip covers what is read
        const RECT status = StatusBar(main);
        MovePointer(main, (status.left + status.right) / 2, (status.top + status.bottom) / 2);
        const RECT client = {0, 0, now.right - now.left, now.bottom - now.top};
        const RECT content = ContentArea(main);

        // The caption: each button drawn in its cell at the right edge, the
        // head plain between the title and the buttons.
        const RECT head = {0, 0, client.right, kHeadHeight};
        auto notHead = [](COLORREF c) { return c != kHeadColour; };
        std::string caption;
        EXPECT_TRUE(WaitFor([&] {
            const Shot h = Capture(OnScreen(head));
            caption.clear();
            const RECT free = {kTitleEnd, 2, CaptionButtonAt(main, CAPTION_MENU).x - kCaptionCell / 2 - 2,
                               kHeadHeight - 2};
            if (int n = CountPixels(h, free, notHead)) caption += " drawn between title and buttons: " + std::to_string(n);
            for (CaptionButton b : {CAPTION_CLOSE, CAPTION_MAX, CAPTION_MIN, CAPTION_MENU}) {
                const POINT at = CaptionButtonAt(main, b);
                const RECT cell = {at.x - kCaptionCell / 2 + 2, 6, at.x + kCaptionCell / 2 - 2, 26};
                if (CountPixels(h, cell, notHead) < 20) caption += " button " + std::to_string((int)b) + " missing;";
            }
            return caption.empty();
        }, 30000)) << caption;

        // The video tab: its head across the content area, its grid of nine
        // panes filling its right panel down to the toolbar, the last pane's
        // text drawn in the middle of the pane's new size.
        const RECT grid = OnScreen({content.left + kRightPanelLeft, content.top + kVideoHeadHeight, content.right,
                                    content.bottom - kVideoToolbarHeight});
        RECT joined = {};
        PaneRects panes;
        EXPECT_TRUE(WaitFor([&] {
            panes = PaneRects();
            EnumChildWindows(main, PaneRects::Proc, reinterpret_cast<LPARAM>(&panes));
            SetRectEmpty(&joined);
            for (const RECT& r : panes.rects) UnionRect(&joined, &joined, &r);
            return panes.rects.size() == 9 && EqualRect(&joined, &grid);
        }, 30000)) << panes.rects.size() << " panes over " << RectText(joined) << " instead of 9 over " << RectText(grid);
        const POINT videoHead = {content.right - 60, content.top + 2};
        EXPECT_TRUE(WaitFor([&] {
            return Capture(OnScreen({videoHead.x, videoHead.y, videoHead.x + 1, videoHead.y + 1})).At(0, 0) ==
                   kVideoHeadColour;
        }, 30000)) << "the video tab's head does not reach the right edge";
        const auto last = std::find_if(panes.rects.begin(), panes.rects.end(),
                                       [&](const RECT& r) { return r.right == grid.right && r.bottom == grid.bottom; });
        if (last != panes.rects.end()) {
            const RECT inside = {last->left + 1, last->top + 1, last->right - 1, last->bottom - 1};
            std::string where;
            EXPECT_TRUE(WaitFor([&] {
                const Shot p = Capture(inside);
                long n = 0, sx = 0, sy = 0;
                for (int y = 0; y < p.h; ++y)
                    for (int x = 0; x < p.w; ++x)
                        if (GetRValue(p.At(x, y)) > 0xC0 && GetGValue(p.At(x, y)) > 0xC0) ++n, sx += x, sy += y;
                if (n < 10) {
                    where = "no text in the pane";
                    return false;
                }
                const long cx = sx / n, cy = sy / n;
                where = "text centred at " + std::to_string(cx) + ", " + std::to_string(cy) + " of a pane " +
                        std::to_string(p.w) + " x " + std::to_string(p.h);
                return std::labs(cx - p.w / 2) < p.w / 8 && std::labs(cy - p.h / 2) < p.h / 8;
            }, 30000)) << where;
        }

        // The home page: its window fills the content area and the page is
        // drawn across it (its rule under the address runs to the right edge).
        Click(main, kHomeTab.x, kHomeTab.y);
        const RECT area = OnScreen(content);
        BrowserWindows browsers;
        std::string home;
        EXPECT_TRUE(WaitFor([&] {
            browsers = BrowserWindows();
            EnumChildWindows(main, BrowserWindows::Proc, reinterpret_cast<LPARAM>(&browsers));
            home.clear();
            if (browsers.windows.empty()) home = "no browser window";
            for (HWND b : browsers.windows) {
                RECT module, view;
                GetWindowRect(GetParent(b), &module);
                GetWindowRect(b, &view);
                if (!EqualRect(&module, &area) || !EqualRect(&view, &area))
                    home += " module window " + RectText(module) + ", browser " + RectText(view) + ";";
                if (!IsWindowVisible(b)) home += " hidden;";
            }
            return home.empty();
        }, 30000)) << home << " instead of " << RectText(area);
        auto dark = [](COLORREF c) { return GetRValue(c) < 0x40 && GetGValue(c) < 0x40 && GetBValue(c) < 0x40; };
        Shot drawn;
        EXPECT_TRUE(WaitFor([&] {
            drawn = Capture(area);
            for (int y = 0; y < std::min(drawn.h, 80); ++y)
                if (dark(drawn.At(1, y)) && dark(drawn.At(drawn.w - 2, y))) return true;
            return false;
        }, 30000)) << "the page's rule does not run across the content area";
        Shot whole = Capture(now);
        SaveArtefact(whole, L"vantrel_maximise_" + std::to_wstring(shot++) + L".bmp");
        Click(main, kVideoTab.x, kVideoTab.y);
        ASSERT_TRUE(WaitFor([&] { return VisiblePanes() == 9; }, 30000)) << Describe();
    }
}

// A click on the centre of the search icon beside the empty search box lists
// every vehicle that can be searched for under the box. The list is a window
// of its own: what the screen shows there is its rows, drawn by it, not what
// an earlier drawing left in the shared buffer or what lay there before.
TEST_F(VantrelVideoTab, TheSearchIconListsTheVehiclesInAWindowThatDrawsThem)
{
    VehicleRow row;
    ASSERT_TRUE(WaitFor([&] { return LoggedVehicleRow(m_run->inst, &row); }, kLoginMs)) << Describe();
    HWND main = m_run->main;
    ClickOnScreen(main, kSearchIcon.x, kSearchIcon.y);
    HWND list = WaitProcessWindow(m_run->proc.pid, kFrameworkClass, 30000, kSearchBox.cx, kSearchListHeight);
    ASSERT_TRUE(list) << "no list under the search box" << Describe();
    RECT r;
    GetWindowRect(list, &r);
    Shot shown;
    // Rows of the list with text drawn in them.
    auto textRows = [&] {
        int rows = 0;
        for (int top = 0; top + 20 <= shown.h; top += 20)
            if (CountPixels(shown, RECT{0, top, shown.w, top + 20}, [](COLORREF c) {
                    return GetRValue(c) < 0x60 && GetGValue(c) < 0x60 && GetBValue(c) < 0x60;
                }) > 15)
                ++rows;
        return rows;
    };
    // The list draws dark grey text on white: no colour of anything else.
    auto coloured = [&] {
        return CountPixels(shown, RECT{0, 0, shown.w, shown.h}, [](COLORREF c) {
            const int hi = std::max({GetRValue(c), GetGValue(c), GetBValue(c)});
            const int lo = std::min({GetRValue(c), GetGValue(c), GetBValue(c)});
            return hi - lo > 24;
        });
    };
    const bool drawn = WaitFor([&] {
        shown = Capture(r);
        return textRows() == 4 && coloured() == 0;
    }, 30000);
    SaveArtefact(shown, L"video_search_list.bmp");
    EXPECT_TRUE(drawn) << "rows with text: " << textRows() << ", coloured pixels: " << coloured();
    // Esc in the list closes it, as the next cases expect the tab.
    PressKeys({VK_ESCAPE});
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(list) || !IsWindowVisible(list); }, 30000)) << "the list stays";
}

TEST_F(VantrelVideoTab, PluginRegistersFillsItsTreeAndEndsWithTheProgram)
{
    // The page opens the video tab once the fleet is listed; the shell loads
    // the plug-in, which registers for GPS packs, command results and address
    // texts.
    ASSERT_TRUE(WaitFor([&] { return LogHas("Register - CreateSendGPSPackThread ModuleID(100000002) Type(67)"); },
                        kLoginMs))
        << Describe();
    EXPECT_FALSE(LogHas("LoadDLL, LoadLibrary return NULL")) << Describe();
    EXPECT_FALSE(LogHas("GetProcAddress return NULL")) << Describe();
    // Its window is in the tab: the right panel's video panes are children of
    // the main window, and the vendor SDKs were found beside the program.
    ASSERT_TRUE(WaitFor([&] { return VisiblePanes() > 0; }, 60000)) << Describe();
    EXPECT_FALSE(LogHas("SDK did not load")) << Describe();
    // The tree was loaded from the shell's tree and the channel names asked of the server.
    ASSERT_TRUE(WaitFor([&] { return LogHas("CUI_BusTree::LoadTree End"); }, 120000)) << Describe();
    EXPECT_TRUE(m_run->sim.WaitForLog("NAMES-QUERY", 60000)) << Describe();
    // On screen, once the loading overlay over the tree is gone: the company,
    // its two departments and the two vehicles of the company with a video
    // device (vehicles 1 and 4; 7 has none, 2 and 3 are in the collapsed
    // departments).
    Shot tree;
    const RECT treeRect = {0, kTreeTop, kTreeWidth, ContentArea(m_run->main).bottom};
    EXPECT_TRUE(WaitFor([&] { return RowsWithText(tree = Capture(OnScreen(treeRect))) == 5; }, 30000))
        << "rows with text: " << RowsWithText(tree) << Describe();
    SaveArtefact(tree, L"video_tab_tree.bmp");

    // Closing the program asks the plug-in whether video is open (none is),
    // destroys it and ends the process.
    const POINT close = CaptionButtonAt(m_run->main, CAPTION_CLOSE);
    Click(m_run->main, close.x, close.y);
    EXPECT_EQ(0u, WaitExit(m_run->proc, 60000)) << Describe();
    EXPECT_TRUE(LogHas(kVideoEnded)) << Describe();
}

// A hostile platform's device list: the devices as usual, then a "&#x" that
// is no reference and a hundred thousand nested elements inside a quoted
// value after it (text of the value), then two hundred thousand nested elements. Opening
// a channel reads the list (the device's camera ids come from it): the
// plug-in refuses the list with a logged reason, where a reader recursing
// once per level would end the program on its stack.
TEST(VantrelHostileDeviceList, OpeningAChannelRefusesTheListAndTheProgramGoesOn)
{
    VideoRun run;
    // the quoted levels stay under the reader's bound on one start tag, so the
    // real nesting after them is reached
    auto nested = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "<a>";
        for (int i = 0; i < n; ++i) s += "</a>";
        return s;
    };
    run.groupTail = "<r>&#x<c v=\"x41;" + nested(100000) + "\"/>" + nested(200000) + "</r>";
    ASSERT_NO_FATAL_FAILURE(run.Start());
    auto describe = [&] { return "\n--- simulator ---\n" + run.sim.Log() + "--- logs ---\n" + LogText(run.inst); };
    VehicleRow row;
    ASSERT_TRUE(WaitFor([&] { return LoggedVehicleRow(run.inst, &row); }, kLoginMs)) << describe();
    const RECT channelRow = {row.x, row.y + row.h, row.x + row.w, row.y + 2 * row.h};
    const Shot before = Capture(channelRow);
    ClickScreen(run.main, row.ex, row.ey);
    ASSERT_TRUE(WaitFor([&] { return Capture(channelRow).px != before.px; }, 30000)) << "no channel row" << describe();
    ClickScreen(run.main, row.x + row.w / 2, row.y + row.h + row.h / 2);
    ClickScreen(run.main, row.x + row.w / 2, row.y + row.h + row.h / 2);
    const std::string refusal = "device-group list of ";
    EXPECT_TRUE(WaitFor([&] { return LogText(run.inst).find(refusal) != std::string::npos || run.Ended(); }, 60000))
        << describe();
    EXPECT_NE(std::string::npos, LogText(run.inst).find("refused: device-group list nested deeper than"))
        << describe();
    EXPECT_FALSE(run.Ended()) << "the program ended" << describe();
}

namespace {

std::string DescribeRun(const VideoRun& run)
{
    return "\n--- simulator ---\n" + run.sim.Log() + "--- logs ---\n" + LogText(run.inst);
}

int LogCount(const VideoRun& run, const std::string& needle) { return Occurrences(LogText(run.inst), needle); }

// Waits until the home page's last state line is this one. Asserts.
void WaitPageState(const VideoRun& run, const std::string& state, DWORD timeoutMs)
{
    std::string last;
    ASSERT_TRUE(WaitFor([&] {
        const auto states = PageConsole(run.inst, "state: ");
        last = states.empty() ? std::string() : states.back();
        return last == state;
    }, timeoutMs)) << "the page shows \"" << last << "\" instead of \"" << state << "\"" << DescribeRun(run);
}

// The operator reloads the home page (Alt+F5), whose script logs in again:
// the home tab clicked, the page clicked once it shows, and the keys pressed
// once it has the focus (its window is another thread's, which takes its
// click from the shared input while the program's thread may already take
// the keys). Asserts the page's new login reached the shell.
void ReloadHomePage(VideoRun& run)
{
    ClickOnScreen(run.main, kHomeTab.x, kHomeTab.y);
    HWND page = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        page = ShownPage(run.main);
        return page != nullptr;
    }, 30000)) << "the home tab does not show its page" << DescribeRun(run);
    const RECT content = ContentArea(run.main);
    ClickOnScreen(run.main, (content.left + content.right) / 2, content.bottom - 40);
    ASSERT_TRUE(WaitFor([&] { return HasKeyboardFocus(page); }, 30000)) << "the page did not take the focus";
    const int logins = LogCount(run, "Excute Function Login");
    PressKeys({VK_MENU, VK_F5});
    ASSERT_TRUE(WaitFor([&] { return LogCount(run, "Excute Function Login") > logins; }, 60000))
        << "no new login" << DescribeRun(run);
}


// The plug-in's context menu (rows of 28 pixels, 150 wide) and its
// channel-name dialog with the save button's centre.
const int kMenuWidth = 150, kMenuRow = 28;
const SIZE kNameDialog = {300, 180};
const POINT kNameSave = {148, 154}, kNameCancel = {240, 154};

}  // namespace

// The server goes away while the video tab is open, and the operator reloads
// the home page (Alt+F5), which logs in again: a new session. The server
// comes back with another fleet (two departments: the company holds the
// video vehicles 1 and 3; vehicle 1's channels are "Rear" and "Side"). The
// video tab's tree is the new fleet's, and a right-click menu, the
// channel-name dialog and a double click on a channel work on the new
// session's vehicles.
TEST(VantrelVideoRelogin, ALoginAgainGivesTheOpenVideoTabTheNewSessionsFleet)
{
    VideoRun run;
    run.args = L"--log-severity=info";   // the page's state lines
    ASSERT_NO_FATAL_FAILURE(run.Start());
    auto describe = [&] { return "\n--- simulator ---\n" + run.sim.Log() + "--- logs ---\n" + LogText(run.inst); };
    auto count = [&](const std::string& needle) { return Occurrences(LogText(run.inst), needle); };
    const std::string treeLoaded = "CUI_BusTree::LoadTree End", rowLogged = "first vehicle row shown";
    VehicleRow row;
    ASSERT_TRUE(WaitFor([&] { return LoggedVehicleRow(run.inst, &row); }, kLoginMs)) << describe();

    const int port = run.sim.port();
    run.sim.Stop();
    ASSERT_NO_FATAL_FAILURE(WaitPageState(run, "state: Connection failed", 60000));
    ASSERT_NO_FATAL_FAILURE(ReloadHomePage(run));

    ASSERT_TRUE(run.StartServer("--departments 2 --vehicles 8 --video-devices 4 --channel-name 1:1:Rear "
                                "--channel-name 1:2:Side",
                                port))
        << run.sim.Log();
    ASSERT_NO_FATAL_FAILURE(run.SkipDownloadQuietTime(kLoginMs));
    // The page lists the new fleet and shows the video tab again: its tree
    // loaded anew, the new fleet's four rows (company, department, two vehicles).
    ASSERT_TRUE(WaitFor([&] { return count(treeLoaded) >= 2 && count(rowLogged) >= 2; }, kLoginMs))
        << "the video tab's tree was not loaded from the new session" << describe();
    ASSERT_TRUE(LoggedVehicleRow(run.inst, &row));
    const RECT treeRect = {0, kTreeTop, kTreeWidth, ContentArea(run.main).bottom};
    Shot tree;
    EXPECT_TRUE(WaitFor([&] { return RowsWithText(tree = Capture(OnScreenOf(run.main, treeRect))) == 4; }, 30000))
        << "rows with text: " << RowsWithText(tree) << describe();

    // Vehicle 1 expanded: its first channel's menu, eight items, the last
    // naming the channel; its dialog saves the name the new session has.
    const RECT channelRow = {row.x, row.y + row.h, row.x + row.w, row.y + 2 * row.h};
    const Shot before = Capture(channelRow);
    ClickScreen(run.main, row.ex, row.ey);
    ASSERT_TRUE(WaitFor([&] { return Capture(channelRow).px != before.px; }, 30000)) << "no channel row" << describe();
    const POINT channel = {row.x + row.w / 2, row.y + row.h + row.h / 2};
    POINT at = channel;
    ScreenToClient(run.main, &at);
    RightClickOnScreen(run.main, at.x, at.y);
    HWND menu = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        return (menu = FindProcessWindow(run.proc.pid, kFrameworkClass, kMenuWidth, 8 * kMenuRow)) != nullptr;
    }, 30000)) << "no channel menu of eight items" << describe();
    RECT r;
    GetWindowRect(menu, &r);
    ClickScreen(run.main, (r.left + r.right) / 2, r.bottom - kMenuRow / 2);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        return (dialog = FindProcessWindow(run.proc.pid, kFrameworkClass, kNameDialog.cx, kNameDialog.cy)) != nullptr;
    }, 30000)) << "no channel-name dialog" << describe();
    GetWindowRect(dialog, &r);
    ClickScreen(run.main, r.left + kNameSave.x, r.top + kNameSave.y);
    EXPECT_TRUE(run.sim.WaitForLog("NAMES-SET 101 100001 5001 Rear", 60000)) << describe();
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 30000)) << "the dialog stays";

    // A double click opens the channel live.
    DoubleClickScreen(run.main, channel.x, channel.y);
    const std::wstring calls = run.inst.Path(L"VideoDependsDLL\\DH\\calls.log");
    EXPECT_TRUE(WaitFor([&] { return ReadText(calls).find("PLAY_OpenStream") != std::string::npos; }, 60000))
        << "the channel was not opened" << describe();
    EXPECT_FALSE(run.Ended()) << "the program ended" << describe();
}

namespace {

const char kTreeLoaded[] = "CUI_BusTree::LoadTree End";
const char kFleetOfTwo[] = "--departments 2 --vehicles 8 --video-devices 4 --channel-name 1:1:Rear";

// Waits until the video tab's tree was loaded once more than before and
// shows rows rows with text. Asserts.
void WaitTreeOfNewFleet(VideoRun& run, int loadsBefore, int rows)
{
    ASSERT_TRUE(WaitFor([&] { return LogCount(run, kTreeLoaded) > loadsBefore; }, kLoginMs))
        << "the video tab's tree was not loaded from the new session" << DescribeRun(run);
    const RECT treeRect = {0, kTreeTop, kTreeWidth, ContentArea(run.main).bottom};
    Shot tree;
    EXPECT_TRUE(WaitFor([&] { return RowsWithText(tree = Capture(OnScreenOf(run.main, treeRect))) == rows; }, 30000))
        << "rows with text: " << RowsWithText(tree) << DescribeRun(run);
}

}  // namespace

// The operator logs in again (a reload of the home page while the server is
// away) and opens the video tab before the page lists the new fleet: while
// the server is still away, and while the page says it loads the fleet. Each
// time the tab loads the new session's tree and asks the server for the
// channel names of its vehicles.
TEST(VantrelVideoTabOpenedEarly, ItLoadsTheNewSessionsFleetAfterALoginAgain)
{
    VideoRun run;
    run.args = L"--log-severity=info";   // the page's state lines
    ASSERT_NO_FATAL_FAILURE(run.Start());
    VehicleRow row;
    ASSERT_TRUE(WaitFor([&] { return LoggedVehicleRow(run.inst, &row); }, kLoginMs)) << DescribeRun(run);
    struct Moment
    {
        const char* what;
        bool serverBack;   // the tab is opened once the server is back and the page loads the fleet
        const char* fleet;
        int rows;
    } const moments[] = {
        {"opened while the server is away", false, kFleetOfTwo, 4},
        {"opened while the page loads the fleet", true, kFleetOfThree, 5},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.what);
        const int port = run.sim.port();
        run.sim.Stop();
        ASSERT_NO_FATAL_FAILURE(WaitPageState(run, "state: Connection failed", 60000));
        ASSERT_NO_FATAL_FAILURE(ReloadHomePage(run));
        const int loads = LogCount(run, kTreeLoaded), creations = LogCount(run, kVideoCreated);
        auto openVideoTab = [&] {
            ClickOnScreen(run.main, kVideoTab.x, kVideoTab.y);
            ASSERT_TRUE(WaitFor([&] { return LogCount(run, kVideoCreated) > creations; }, 60000))
                << "the video tab was not made again" << DescribeRun(run);
        };
        if (!m.serverBack) ASSERT_NO_FATAL_FAILURE(openVideoTab());
        ASSERT_TRUE(run.StartServer(m.fleet, port)) << run.sim.Log();
        const int queries = run.sim.Occurrences("NAMES-QUERY");
        if (m.serverBack) {
            ASSERT_NO_FATAL_FAILURE(WaitPageState(run, "state: Logged in, loading the fleet", kLoginMs));
            ASSERT_NO_FATAL_FAILURE(openVideoTab());
        }
        ASSERT_NO_FATAL_FAILURE(run.SkipDownloadQuietTime(kLoginMs));
        ASSERT_NO_FATAL_FAILURE(WaitPageState(run, "state: Logged in; 8 vehicles listed", kLoginMs));
        EXPECT_TRUE(WaitFor([&] { return run.sim.Occurrences("NAMES-QUERY") > queries; }, 60000))
            << "the channel names were not asked for" << DescribeRun(run);
        ASSERT_NO_FATAL_FAILURE(WaitTreeOfNewFleet(run, loads, m.rows));
    }
    EXPECT_FALSE(run.Ended()) << "the program ended" << DescribeRun(run);
}

// The operator reloads the home page (Alt+F5) while its session is
// connected: the reloaded page's login finds the session logged in, and the
// page lists the fleet again. The login's line in the program's log carries
// no bytes of the server's answer as its text.
TEST(VantrelReloadConnected, TheReloadedPageListsTheFleetAgain)
{
    VideoRun run;
    run.args = L"--log-severity=info";   // the page's state lines
    ASSERT_NO_FATAL_FAILURE(run.Start());
    const std::string listed = "state: Logged in; 8 vehicles listed";
    ASSERT_NO_FATAL_FAILURE(WaitPageState(run, listed, kLoginMs));
    auto listings = [&] {
        const auto states = PageConsole(run.inst, "state: ");
        return (int)std::count(states.begin(), states.end(), listed);
    };
    const int before = listings();
    ASSERT_NO_FATAL_FAILURE(ReloadHomePage(run));
    EXPECT_TRUE(WaitFor([&] { return listings() > before; }, 120000)) << DescribeRun(run);
    ASSERT_NO_FATAL_FAILURE(WaitPageState(run, listed, 30000));

    const std::string log = LogText(run.inst), mark = "COperatorLoginInfo::CB_ValidateResult, result(1), szresult(";
    ASSERT_NE(std::string::npos, log.find(mark)) << log;
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
        EXPECT_EQ(')', log[at + mark.size()]) << log.substr(at, log.find('\n', at) - at);
}

// The server goes away while the operator has the video tab's channel-name
// dialog open, and the home page logs in again (its script does so once the
// fleet was listed and the connection failed). The new session waits for the
// dialog: the dialog stays and closes with its cancel button; then the tab
// shows the new fleet, and the program goes on.
TEST(VantrelReloginDuringDialog, ALoginWhileTheChannelNameDialogIsOpenWaitsForIt)
{
    VideoRun run;
    run.args = L"--log-severity=info";   // the page's state lines
    run.pageScript =
        "(function () {\n"
        "  var listed = false, done = false;\n"
        "  setInterval(function () {\n"
        "    var e = document.getElementById('state');\n"
        "    if (done || !e) return;\n"
        "    if (e.textContent.indexOf('vehicles listed') >= 0) listed = true;\n"
        "    else if (listed && e.textContent === 'Connection failed') {\n"
        "      done = true;\n"
        "      document.getElementById('password').value = vantrelAutoLogin.password;\n"
        "      homePage.loginFromForm();\n"
        "    }\n"
        "  }, 200);\n"
        "})();\n";
    ASSERT_NO_FATAL_FAILURE(run.Start());
    VehicleRow row;
    ASSERT_TRUE(WaitFor([&] { return LoggedVehicleRow(run.inst, &row); }, kLoginMs)) << DescribeRun(run);

    // Vehicle 1 expanded, its first channel's menu, the menu's last item: the dialog.
    const RECT channelRow = {row.x, row.y + row.h, row.x + row.w, row.y + 2 * row.h};
    const Shot before = Capture(channelRow);
    ClickScreen(run.main, row.ex, row.ey);
    ASSERT_TRUE(WaitFor([&] { return Capture(channelRow).px != before.px; }, 30000)) << "no channel row"
                                                                                    << DescribeRun(run);
    POINT at = {row.x + row.w / 2, row.y + row.h + row.h / 2};
    ScreenToClient(run.main, &at);
    RightClickOnScreen(run.main, at.x, at.y);
    HWND menu = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        return (menu = FindProcessWindow(run.proc.pid, kFrameworkClass, kMenuWidth, 8 * kMenuRow)) != nullptr;
    }, 30000)) << "no channel menu of eight items" << DescribeRun(run);
    RECT r;
    GetWindowRect(menu, &r);
    ClickScreen(run.main, (r.left + r.right) / 2, r.bottom - kMenuRow / 2);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        return (dialog = FindProcessWindow(run.proc.pid, kFrameworkClass, kNameDialog.cx, kNameDialog.cy)) != nullptr;
    }, 30000)) << "no channel-name dialog" << DescribeRun(run);

    // The server goes; the page logs in again while the dialog is open.
    const int port = run.sim.port();
    const std::string videoEnds = "Start Destory ModuleID=100000002";
    const int logins = LogCount(run, "Excute Function Login"), loads = LogCount(run, kTreeLoaded);
    const int ends = LogCount(run, videoEnds);
    run.sim.Stop();
    ASSERT_TRUE(WaitFor([&] { return LogCount(run, "Excute Function Login") > logins || run.Ended(); }, 120000))
        << "the page did not log in again" << DescribeRun(run);
    ASSERT_FALSE(run.Ended()) << "the program ended" << DescribeRun(run);
    ASSERT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << "the dialog went" << DescribeRun(run);
    EXPECT_EQ(ends, LogCount(run, videoEnds)) << "the video tab was ended under its open dialog" << DescribeRun(run);
    GetWindowRect(dialog, &r);
    ClickScreen(run.main, r.left + kNameCancel.x, r.top + kNameCancel.y);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 30000)) << "the dialog stays";

    ASSERT_TRUE(run.StartServer(kFleetOfTwo, port)) << run.sim.Log();
    ASSERT_NO_FATAL_FAILURE(run.SkipDownloadQuietTime(kLoginMs));
    ASSERT_NO_FATAL_FAILURE(WaitPageState(run, "state: Logged in; 8 vehicles listed", kLoginMs));
    ASSERT_NO_FATAL_FAILURE(WaitTreeOfNewFleet(run, loads, 4));
    EXPECT_FALSE(run.Ended()) << "the program ended" << DescribeRun(run);
}
