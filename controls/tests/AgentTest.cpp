// The agent's actions on real pages in a real window: going to another page,
// showing and hiding a control with a transition, opening a file with the
// shell; the transitions themselves, recorded step by step; exact paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "PageFixture.h"
#include "TestImages.h"

namespace {

const XCOLOR kGrey(0xD8, 0xD8, 0xD8), kRed(0xE0, 0x30, 0x30), kGreen(0x30, 0xB0, 0x50), kBlue(0x30, 0x50, 0xE0);

bool Near(XCOLOR a, XCOLOR b)
{
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

// What the window shows at a point once it has painted what is pending.
XCOLOR Shown(HWND h, int x, int y)
{
    UpdateWindow(h);
    HDC dc = GetDC(h);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(h, dc);
    return XCOLOR(GetRValue(c), GetGValue(c), GetBValue(c));
}

// An agent whose page-changed hook does what the window framework's does:
// the window paints the current page from then on.
class SwitchingAgent : public CAgent
{
public:
    explicit SwitchingAgent(PageWindow* w) : win(w) {}
    void OnCurPageChged() override
    {
        changes.push_back(GetCurFrame());
        win->Attach(GetCurFrame());
    }
    PageWindow* win;
    std::vector<CFrame*> changes;
};

// Two pages of the agent on one 200 x 120 window: Tp_A (grey, created, shown)
// with a button that goes to Tp_B, a button that toggles Box and the red Box;
// Tp_B (green all over), not created yet.
struct TwoPages
{
    TwoPages() : win(200, 120), agent(&win)
    {
        a = new CFrame(&agent, L"Tp_A");
        b = new CFrame(&agent, L"Tp_B");
        agent.GetFrameList().AddTail(a, true);
        agent.GetFrameList().AddTail(b, true);
        a->Create(win.hwnd(), nullptr, 0);
        a->RegisterEventSink(&sink);
        win.Attach(a);
        agent.SetCurFrame(a);
        Add(a, MakeCtrl(win.hwnd(), 1, {0, 0, 200, 120}, L"Back", kGrey, kOn, CTRL_TYPE_RECT));
        go = Add(a, MakeCtrl(win.hwnd(), 2, {10, 10, 60, 30}, L"btn_Go", kBlue));
        toggle = Add(a, MakeCtrl(win.hwnd(), 3, {70, 10, 120, 30}, L"btn_Toggle", kBlue));
        box = Add(a, MakeCtrl(win.hwnd(), 4, {40, 50, 160, 110}, L"Box", kRed));
        onB = Add(b, MakeCtrl(win.hwnd(), 5, {0, 0, 200, 120}, L"Green", kGreen));
        InvalidateRect(win.hwnd(), nullptr, FALSE);
        UpdateWindow(win.hwnd());
    }
    ~TwoPages() { win.Attach(nullptr); }
    static TestCtrl* Add(CFrame* page, TestCtrl* c)
    {
        page->InsertCtrl(static_cast<CHMICtrlBase*>(c));
        return c;
    }
    void Click(CHMICtrlBase* c)
    {
        const RECT r = c->GetCtrlRect();
        win.Down((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        win.Up((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    static const DWORD kOn = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE;
    PageWindow win;          // declared first: the pages go with the agent, before their window
    SwitchingAgent agent;
    RecordingSink sink;
    CFrame* a;
    CFrame* b;
    TestCtrl* go;
    TestCtrl* toggle;
    TestCtrl* box;
    TestCtrl* onB;
};

}  // namespace

// A click on a button whose action goes to an existing page: the page is
// created on the same window with the clicked page's sinks, becomes the
// current page, the hook runs, the new page has the focus and is what the
// window shows; the old page stays created. With and without a transition.
TEST(Agent, GoToPageCreatesItWithTheSinksAndGivesItTheFocus)
{
    for (int animation : {103, 101}) {
        TwoPages t;
        Action_Info act = {2, animation, L"Tp_B"};
        t.go->SetActionInfo(&act);
        t.a->SetFocus();
        EXPECT_TRUE(Near(kGrey, Shown(t.win.hwnd(), 190, 5))) << animation;
        t.Click(t.go);
        EXPECT_EQ(1, t.b->IsCreate()) << animation;
        EXPECT_EQ(t.win.hwnd(), t.b->GetParentHwnd());
        EXPECT_EQ(t.b, t.agent.GetCurFrame());
        EXPECT_EQ(std::vector<CFrame*>{t.b}, t.agent.changes) << animation;
        EXPECT_EQ(1, t.b->GetSinkCount()) << "the clicked page's sinks";
        EXPECT_TRUE(t.b->IsFocus());
        EXPECT_FALSE(t.a->IsFocus());
        EXPECT_EQ(1, t.a->IsCreate()) << "the page left is not destroyed";
        for (POINT p : {POINT{5, 5}, POINT{100, 80}, POINT{195, 115}})
            EXPECT_TRUE(Near(kGreen, Shown(t.win.hwnd(), p.x, p.y))) << animation << " at " << p.x << "," << p.y;
        // events of the new page reach the sink of the old one
        t.sink.log.clear();
        t.win.Down(100, 60);
        t.win.Up(100, 60);
        EXPECT_EQ(1, t.sink.Count(t.onB, CTRL_EVENT_CLICK)) << animation;
        // going there again: already created, made current again
        t.agent.TriggerAction(t.a, &act);
        EXPECT_EQ(1, t.b->GetSinkCount());
        EXPECT_EQ(2u, t.agent.changes.size());
    }
    // A page the agent does not have: nothing changes.
    TwoPages t;
    Action_Info nowhere = {2, 103, L"Tp_None"};
    t.go->SetActionInfo(&nowhere);
    t.Click(t.go);
    EXPECT_EQ(t.a, t.agent.GetCurFrame());
    EXPECT_TRUE(t.agent.changes.empty());
    EXPECT_EQ(0, t.b->IsCreate());
}

// Show and hide: the visibility flips and the window shows it after the
// transition; 118 (grow) and 119 (close in) follow the direction and the
// code used is kept in the action.
TEST(Agent, ShowHideFlipsTheGrowAndCloseTransitionsWithTheDirection)
{
    TwoPages t;
    struct Step
    {
        int stored;     // the action's code before the click
        bool visible;   // Box after the click
        int kept;       // the action's code after the click
    } steps[] = {
        {118, false, 119},   // hiding with "grow" closes in
        {119, true, 118},    // showing with "close in" grows
        {118, false, 119},
        {118, true, 118},    // showing with "grow" stays
        {119, false, 119},   // hiding with "close in" stays
        {0, true, 0},        // no transition: only the visibility
        {-1, false, -1},
    };
    for (const Step& s : steps) {
        Action_Info act = {3, s.stored, L"Box"};
        t.toggle->SetActionInfo(&act);
        t.Click(t.toggle);
        EXPECT_EQ(s.visible, t.box->IsVisible() != 0) << s.stored;
        EXPECT_EQ(s.kept, t.toggle->GetActionInfo()->animation) << s.stored;
        EXPECT_TRUE(Near(s.visible ? kRed : kGrey, Shown(t.win.hwnd(), 100, 80))) << s.stored;
        EXPECT_TRUE(Near(kBlue, Shown(t.win.hwnd(), 20, 20))) << s.stored;   // the rest of the page stays
    }
    // A target the page lacks: nothing.
    Action_Info none = {3, 118, L"NoSuchBox"};
    t.toggle->SetActionInfo(&none);
    t.Click(t.toggle);
    EXPECT_EQ(118, t.toggle->GetActionInfo()->animation);
    EXPECT_FALSE(t.box->IsVisible());
}

// Action 1 hands the target to the shell: here a batch file that leaves a mark.
TEST(Agent, OpenActionRunsTheTargetThroughTheShell)
{
    testsupport::TempDir dir;
    const std::wstring bat = dir.file(L"open me.bat"), mark = dir.file(L"opened.txt");
    ASSERT_TRUE(testsupport::WriteFileBytes(bat, "@echo opened> \"%~dp0opened.txt\"\r\n"));
    TwoPages t;
    Action_Info open = {1, 0, L""};
    wcsncpy(open.target, bat.c_str(), 259);
    t.go->SetActionInfo(&open);
    t.Click(t.go);
    EXPECT_TRUE(PumpUntil([&] { return GetFileAttributesW(mark.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20000));
    EXPECT_EQ(t.a, t.agent.GetCurFrame());
}

// Transitions recorded into a metafile: every BitBlt a step draws is one
// record, so the records give the steps, their strips and their order.
namespace {

struct Blit
{
    int x, y, w, h;
    int srcX, srcY;   // in the new picture, or in the copy of the old one (which starts at 0, 0)
};

int CALLBACK CollectBlit(HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM l)
{
    if (r->iType == EMR_BITBLT || r->iType == EMR_STRETCHBLT) {
        const EMRBITBLT* b = reinterpret_cast<const EMRBITBLT*>(r);
        if (b->cxDest > 0 && b->cyDest > 0)   // an empty strip draws nothing
            reinterpret_cast<std::vector<Blit>*>(l)->push_back(
                {b->xDest, b->yDest, b->cxDest, b->cyDest, b->xSrc, b->ySrc});
    }
    return 1;
}

std::vector<Blit> RecordTransition(CAgent& agent, RECT rect, int code)
{
    HDC screen = GetDC(nullptr);
    HBITMAP image = CreateCompatibleBitmap(screen, rect.right, rect.bottom);
    ReleaseDC(nullptr, screen);
    HDC meta = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    agent.TriggerAnimation(meta, &rect, image, &rect, code);
    HENHMETAFILE emf = CloseEnhMetaFile(meta);
    std::vector<Blit> out;
    EnumEnhMetaFile(nullptr, emf, CollectBlit, &out, nullptr);
    DeleteEnhMetaFile(emf);
    DeleteObject(image);
    return out;
}

// Each transition pauses between its steps: several are recorded side by side.
template <class Case>
std::vector<std::vector<Blit>> RecordTransitions(CAgent& agent, RECT rect, const Case& cases)
{
    std::vector<std::future<std::vector<Blit>>> runs;
    for (const auto& c : cases)
        runs.push_back(std::async(std::launch::async,
                                  [&agent, rect, code = c.code] { return RecordTransition(agent, rect, code); }));
    std::vector<std::vector<Blit>> out;
    for (auto& r : runs)
        out.push_back(r.get());
    return out;
}

std::string Text(const Blit& b)
{
    return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.w) + "x" + std::to_string(b.h);
}

}  // namespace

// Over 40 x 20 at (10, 10): ten steps of 4 columns or 2 rows. Each code's
// number of draws (pushing codes draw the rest of the old picture too, but
// not in the last step; 119 draws four borders a step), its first strip of
// the new picture, and its last draw, which completes the new picture.
TEST(Agent, TransitionsDrawTheirStepsForEveryCode)
{
    CAgent agent;
    const RECT rect = {10, 10, 50, 30};
    const struct
    {
        int code;
        size_t draws;
        const char* first;
        const char* last;
    } cases[] = {
        {102, 19, "10,10 4x20", "10,10 40x20"},  {110, 10, "10,10 4x20", "10,10 40x20"},
        {103, 19, "46,10 4x20", "10,10 40x20"},  {111, 10, "46,10 4x20", "10,10 40x20"},
        {104, 19, "10,10 40x2", "10,10 40x20"},  {112, 10, "10,10 40x2", "10,10 40x20"},
        {105, 19, "10,28 40x2", "10,10 40x20"},  {113, 10, "10,28 40x2", "10,10 40x20"},
        {106, 19, "10,10 4x20", "10,10 40x20"},  {107, 19, "46,10 4x20", "10,10 40x20"},
        {108, 19, "10,10 40x2", "10,10 40x20"},  {109, 19, "10,28 40x2", "10,10 40x20"},
        {118, 10, "28,19 4x2", "10,10 40x20"},   {119, 40, "10,10 40x1", "30,10 20x20"},
    };
    const std::vector<std::vector<Blit>> runs = RecordTransitions(agent, rect, cases);
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i];
        const std::vector<Blit>& draws = runs[i];
        ASSERT_EQ(c.draws, draws.size()) << c.code;
        EXPECT_EQ(c.first, Text(draws.front())) << c.code;
        EXPECT_EQ(c.last, Text(draws.back())) << c.code;
    }
    // Codes without a transition draw nothing; neither does an empty area.
    for (int code : {101, 114, 115, 116, 117, 120, 0, -1})
        EXPECT_TRUE(RecordTransition(agent, rect, code).empty()) << code;
    EXPECT_TRUE(RecordTransition(agent, RECT{10, 10, 10, 30}, 102).empty());

    // 5 wide and 100 high: five steps, 1 column or 20 rows more each.
    auto acrossRun = std::async(std::launch::async, [&agent] { return RecordTransition(agent, RECT{0, 0, 5, 100}, 110); });
    std::vector<Blit> down = RecordTransition(agent, RECT{0, 0, 5, 100}, 112);
    std::vector<Blit> across = acrossRun.get();
    ASSERT_EQ(5u, across.size());
    ASSERT_EQ(5u, down.size());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ("0,0 " + std::to_string(i + 1) + "x100", Text(across[i]));
        EXPECT_EQ("0,0 5x" + std::to_string(20 * (i + 1)), Text(down[i]));
    }
}

// Over the same box, with the new picture's corner at (10, 10) of the image:
// the first two draws of each code and where each takes its pixels from. A
// pushed or covering picture comes in with its leading end, a revealed one is
// uncovered in place, and the old picture moves along with the strip.
TEST(Agent, TransitionsTakeEachStripFromItsPicture)
{
    CAgent agent;
    const RECT rect = {10, 10, 50, 30};
    const struct
    {
        int code;
        const char* first;
        const char* second;
    } cases[] = {
        {102, "10,10 4x20 <46,10", "14,10 36x20 <0,0"},   {103, "46,10 4x20 <10,10", "10,10 36x20 <4,0"},
        {104, "10,10 40x2 <10,28", "10,12 40x18 <0,0"},   {105, "10,28 40x2 <10,10", "10,10 40x18 <0,2"},
        {106, "10,10 4x20 <10,10", "14,10 36x20 <0,0"},   {107, "46,10 4x20 <46,10", "10,10 36x20 <4,0"},
        {108, "10,10 40x2 <10,10", "10,12 40x18 <0,0"},   {109, "10,28 40x2 <10,28", "10,10 40x18 <0,2"},
        {110, "10,10 4x20 <46,10", "10,10 8x20 <42,10"},  {111, "46,10 4x20 <10,10", "42,10 8x20 <10,10"},
        {112, "10,10 40x2 <10,28", "10,10 40x4 <10,26"},  {113, "10,28 40x2 <10,10", "10,26 40x4 <10,10"},
        {118, "28,19 4x2 <28,19", "26,18 8x4 <26,18"},    {119, "10,10 40x1 <10,10", "10,29 40x1 <10,29"},
    };
    auto withSource = [](const Blit& b) {
        return Text(b) + " <" + std::to_string(b.srcX) + "," + std::to_string(b.srcY);
    };
    const std::vector<std::vector<Blit>> runs = RecordTransitions(agent, rect, cases);
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i];
        const std::vector<Blit>& draws = runs[i];
        ASSERT_LE(2u, draws.size()) << c.code;
        EXPECT_EQ(c.first, withSource(draws[0])) << c.code;
        EXPECT_EQ(c.second, withSource(draws[1])) << c.code;
    }
}

// Exact paths: names relative to the layout's folder get it in front;
// drive paths, packaged layouts and agents without a folder leave them alone.
TEST(Agent, ExactPathPutsTheLayoutFolderInFrontOfRelativeNames)
{
    CAgent agent;
    struct
    {
        const wchar_t* folder;
        int package;
        const wchar_t* path;
        const wchar_t* exact;
    } cases[] = {
        {L"C:\\ui\\", 0, L"img\\a.png", L"C:\\ui\\img\\a.png"},
        {L"C:\\ui\\", 0, L"D:\\x.png", L"D:\\x.png"},
        {L"C:\\ui\\", 0, L"a", L"C:\\ui\\a"},
        {L"C:\\ui\\", 0, L"D:", L"C:\\ui\\D:"},   // two characters are no drive path
        {L"C:\\ui\\", 1, L"img\\a.png", L"img\\a.png"},
        {L"", 0, L"img\\a.png", L"img\\a.png"},
    };
    for (const auto& c : cases) {
        agent.SetLayoutFolder(c.folder);
        agent.SetPackageFlag(c.package);
        wchar_t path[MAX_PATH] = {};
        wcscpy(path, c.path);
        agent.GetExactPath(path);
        EXPECT_STREQ(c.exact, path) << Utf8(c.path) << " in " << Utf8(c.folder) << " package " << c.package;
    }
    agent.GetExactPath(nullptr);   // nothing

    // GetFullPath: addresses and drive paths as they are, the rest beside the executable.
    wchar_t exe[MAX_PATH] = {}, out[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    *wcsrchr(exe, L'\\') = 0;
    agent.GetFullPath(L"doc\\a.pdf", out);
    EXPECT_EQ(std::wstring(exe) + L"\\doc\\a.pdf", out);
    agent.GetFullPath(L"C:\\a.pdf", out);
    EXPECT_STREQ(L"C:\\a.pdf", out);
    agent.GetFullPath(L"HTTP://host/x", out);
    EXPECT_STREQ(L"HTTP://host/x", out);
}
