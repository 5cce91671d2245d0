// The shell's windows in this process over the shipped layout: the tab strip
// and About.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "page/Frame.h"
#include "SystemMenu.h"
#include "TabCtrl.h"
#include "VantrelTestSupport.h"
#include "XApp.h"
#include "ctrls/CtrlBtn.h"

using namespace vantrel_test;

namespace {

class VantrelUi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        const std::wstring res = testsupport::UnixPathToWine(VANTREL_RES_DIR);
        XApp* app = nullptr;
        ASSERT_EQ(1, XApp::LoadFileEx(&app, (res + L"\\Layout\\LayoutVantrel.xml").c_str(),
                                      (res + L"\\MuiLang\\Lang.xml").c_str()));
    }
    void TearDown() override
    {
        XApp::DeleteInstance();
        CoUninitialize();
    }
};

struct Owner
{
    std::vector<std::pair<int, DWORD_PTR>> events;
    int keep = 0;   // the close query's answer
    static int OnEvent(void* u, int kind, DWORD_PTR key)
    {
        static_cast<Owner*>(u)->events.push_back({kind, key});
        return 0;
    }
    static int Query(void* u, int, DWORD_PTR) { return static_cast<Owner*>(u)->keep; }
};

typedef std::vector<std::pair<int, DWORD_PTR>> Events;

// Room for three tabs of the template's 150 pixels (pitch 151) beside the scroll buttons.
const RECT kThreeTabs = {0, 0, 520, 32};

struct Strip
{
    Owner owner;
    CUITP_TabCtrl tabs{&owner, &Owner::OnEvent, &Owner::Query};
    bool Create()
    {
        RECT at = {0, 0, 0, 0};
        return tabs.Create(L"TabContainer", nullptr, L"tabs", &at, WS_POPUP, 0, FALSE) == 1;
    }
    ~Strip() { tabs.Destroy(0, TRUE); }
};

}  // namespace

TEST_F(VantrelUi, TabStripClosesAndSelectsAsTheOperatorExpects)
{
    Strip s;
    ASSERT_TRUE(s.Create());
    ASSERT_EQ(1, s.tabs.AddTab(L"Home", L"", 1, TAB_STYLE_FIXED));
    s.tabs.ShowTabs(kThreeTabs, 0);
    EXPECT_EQ(1u, s.tabs.GetCurrentKey());
    s.tabs.CloseTab(1, false);
    EXPECT_EQ(1, s.tabs.GetTabCount()) << "the last remaining tab stays";
    EXPECT_FALSE(s.tabs.TabAt(0)->close->IsVisible()) << "a fixed tab has no close button";

    s.tabs.AddTab(L"A", L"", 2, TAB_STYLE_ALL);
    s.tabs.AddTab(L"B", L"", 3, TAB_STYLE_ALL);
    s.tabs.ShowTabs(kThreeTabs, 3);
    EXPECT_TRUE(s.tabs.FindTab(2)->close->IsVisible());
    s.tabs.CloseTab(1, true);
    EXPECT_EQ(3, s.tabs.GetTabCount()) << "a double click does not close a fixed tab";
    s.owner.keep = 1;
    s.tabs.CloseTab(2, false);
    EXPECT_EQ(3, s.tabs.GetTabCount()) << "the owner kept it";
    s.owner.keep = 0;
    s.owner.events.clear();

    s.tabs.CloseTab(3, false);   // the last tab: the new last one is selected
    EXPECT_EQ((Events{{TAB_EVENT_CLOSED, 3}, {TAB_EVENT_SELECTED, 2}}), s.owner.events);
    EXPECT_EQ(2u, s.tabs.GetCurrentKey());

    s.tabs.AddTab(L"C", L"", 4, TAB_STYLE_ALL);
    s.tabs.ShowTabs(kThreeTabs, 2);
    s.owner.events.clear();
    s.tabs.CloseTab(2, true);    // a middle tab by double click: the tab taking its index is selected
    EXPECT_EQ((Events{{TAB_EVENT_CLOSED, 2}, {TAB_EVENT_SELECTED, 4}}), s.owner.events);

    s.owner.events.clear();
    TabEntry* current = s.tabs.FindTab(4);
    s.tabs.OnTabClicked(4, current->tab);
    EXPECT_TRUE(s.owner.events.empty()) << "a click on the current tab reports nothing";
    EXPECT_TRUE(current->tab->IsChecked());
    s.tabs.OnTabClicked(1, s.tabs.FindTab(1)->tab);
    EXPECT_EQ((Events{{TAB_EVENT_SELECTED, 1}}), s.owner.events);
    EXPECT_FALSE(current->tab->IsChecked());
}

TEST_F(VantrelUi, TabStripScrollsWhenTabsDoNotFit)
{
    Strip s;
    ASSERT_TRUE(s.Create());
    for (DWORD_PTR k = 1; k <= 5; ++k) s.tabs.AddTab(L"Tab", L"", k, TAB_STYLE_ALL);
    s.tabs.ShowTabs(kThreeTabs, 1);
    ASSERT_EQ(3, s.tabs.GetVisibleTabCount());
    ASSERT_NE(nullptr, s.tabs.GetPrevButton());
    EXPECT_TRUE(s.tabs.GetPrevButton()->IsVisible());
    EXPECT_FALSE(s.tabs.GetPrevButton()->IsEnable());
    EXPECT_TRUE(s.tabs.GetNextButton()->IsEnable());
    s.owner.events.clear();
    s.tabs.ScrollTabsForward();
    s.tabs.ScrollTabsForward();
    EXPECT_EQ((Events{{TAB_EVENT_SCROLLFORWARD, 2}, {TAB_EVENT_SCROLLFORWARD, 3}}), s.owner.events);
    EXPECT_FALSE(s.tabs.GetNextButton()->IsEnable());
    EXPECT_TRUE(s.tabs.GetPrevButton()->IsEnable());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(i >= 2, s.tabs.TabAt(i)->tab->IsVisible() != 0) << "tabs 3 to 5 shown, tab " << i + 1;
    s.owner.events.clear();
    s.tabs.ScrollTabsForward();   // already at the end: the layout pulls it back
    s.tabs.ScrollTabsBack();
    EXPECT_EQ(1, s.tabs.GetFirstShownIndex());
}

TEST_F(VantrelUi, AboutShowsTheProgramVersionFromTheVersionReader)
{
    CUISystemAbout about;
    ASSERT_EQ(1, about.DoModalless(L"SystemAbout", nullptr, L"", nullptr, 0x820B0000, 0));
    CHMICtrlBase* label = about.GetFrame()->GetCtrlByName(L"lb_Program_Version");
    ASSERT_NE(nullptr, label);
    EXPECT_STREQ(L"3.4.2.6101", label->GetText()) << "this program's version resource, through Pimbrel";
    about.Destroy(0, TRUE);
}

TEST_F(VantrelUi, TabStripSelectsATabClickedAnywhereOnIt)
{
    // The icon and the title lie over the tab's button: a click on either
    // selects the tab like one on the button's own margins.
    Strip s;
    ASSERT_TRUE(s.Create());
    ASSERT_EQ(1, s.tabs.AddTab(L"Home", L"", 1, TAB_STYLE_FIXED));
    ASSERT_EQ(1, s.tabs.AddTab(L"Video", L"", 2, 0xFFFF));
    // Shown without activation: an activation arriving after a press would take
    // the press's focus, and whether it arrives at all depends on which test
    // process holds the foreground.
    s.tabs.ShowWindow(SW_SHOWNA);
    const HWND h = s.tabs.GetSafeHwnd();
    const struct { int x; const char* where; } clicks[] = {{18, "icon"}, {80, "title"}, {140, "right margin"}};
    for (const auto& c : clicks) {
        s.tabs.ShowTabs(kThreeTabs, 2);
        s.owner.events.clear();
        Click(h, c.x, 18);
        EXPECT_TRUE(WaitFor([&] { return !s.owner.events.empty(); }, 5000)) << c.where;
        EXPECT_EQ((Events{{TAB_EVENT_SELECTED, 1}}), s.owner.events) << c.where;
        EXPECT_EQ(1u, s.tabs.GetCurrentKey()) << c.where;
    }
}

TEST_F(VantrelUi, TabStripDrawsEachTabsOwnIconAndAPlainCloseCross)
{
    // The module's tab is a copy of the first tab's controls: it must show
    // its own icon, not the copied one; the close button shows its cross only.
    const std::wstring images = testsupport::UnixPathToWine(VANTREL_RES_DIR) + L"\\Layout\\Images\\";
    Strip s;
    ASSERT_TRUE(s.Create());
    ASSERT_EQ(1, s.tabs.AddTab(L"Home", (images + L"tab_home.png").c_str(), 1, TAB_STYLE_FIXED));
    ASSERT_EQ(1, s.tabs.AddTab(L"Video", (images + L"Vantrel\\TabIcon\\DLLModule.png").c_str(), 2, TAB_STYLE_ALL));
    s.tabs.ShowWindow(SW_SHOWNA);
    s.tabs.ShowTabs(kThreeTabs, 1);
    const HWND h = s.tabs.GetSafeHwnd();
    auto onScreen = [h](RECT r) {
        MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    // The icons' middle pixels: tab_home.png is green, DLLModule.png grey.
    const struct { DWORD_PTR key; COLORREF middle; const char* icon; } icons[] = {
        {1, RGB(0x2e, 0x8b, 0x57), "home"}, {2, RGB(0x60, 0x60, 0x60), "module"}};
    for (const auto& i : icons) {
        const RECT r = onScreen(s.tabs.FindTab(i.key)->icon->GetCtrlRect());
        Shot shot;
        EXPECT_TRUE(WaitFor([&] {
            shot = Capture(r);
            return shot.w > 8 && shot.h > 8 && shot.At(8, 8) == i.middle;
        }, 5000)) << i.icon << " tab's icon, middle pixel 0x" << std::hex << (shot.w > 8 ? shot.At(8, 8) : 0);
    }
    // tab_close.png draws its cross in rows and columns 3 to 10 of 14: any
    // dark pixel in the band around it is something else drawn over it.
    const RECT close = onScreen(s.tabs.FindTab(2)->close->GetCtrlRect());
    Shot shot;
    int stray = -1;
    ASSERT_TRUE(WaitFor([&] {
        shot = Capture(close);
        if (shot.w != 14 || shot.h != 14) return false;
        int cross = 0;
        stray = 0;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 14; ++x) {
                const COLORREF c = shot.At(x, y);
                const bool dark = GetRValue(c) < 0x90 && GetGValue(c) < 0x90 && GetBValue(c) < 0x90;
                const bool band = x < 3 || x > 10 || y < 3 || y > 10;
                if (dark) ++(band ? stray : cross);
            }
        return cross > 0;
    }, 5000)) << "the close button was not drawn";
    SaveArtefact(shot, L"tab_close_button.bmp");
    EXPECT_EQ(0, stray) << "dark pixels around the close cross";
}

namespace {

// Ink pixels per row, from the first row with ink to the last: pixels far from
// the background colour (the corner's).
std::vector<int> InkProfile(const Shot& s)
{
    const COLORREF bg = s.At(0, 0);
    std::vector<int> rows;
    for (int y = 0; y < s.h; ++y) {
        int n = 0;
        for (int x = 0; x < s.w; ++x) {
            const COLORREF c = s.At(x, y);
            if (abs(GetRValue(c) - GetRValue(bg)) + abs(GetGValue(c) - GetGValue(bg)) +
                    abs(GetBValue(c) - GetBValue(bg)) > 0x60)
                ++n;
        }
        rows.push_back(n);
    }
    while (!rows.empty() && rows.back() == 0) rows.pop_back();
    size_t first = 0;
    while (first < rows.size() && rows[first] == 0) ++first;
    return std::vector<int>(rows.begin() + first, rows.end());
}

// The text as the Chinese face made for small sizes draws it whole: the same
// box, format and colours as the label, in a bitmap of its own.
Shot DrawnWhole(const wchar_t* text, int height, SIZE box, UINT format, COLORREF bg, COLORREF ink)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = box.cx;
    bi.bmiHeader.biHeight = -box.cy;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HFONT font = CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                             L"WenQuanYi Zen Hei Sharp");
    HGDIOBJ oldBmp = SelectObject(dc, bmp), oldFont = SelectObject(dc, font);
    RECT r = {0, 0, box.cx, box.cy};
    HBRUSH brush = CreateSolidBrush(bg);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ink);
    DrawTextW(dc, text, -1, &r, format);
    Shot s;
    s.w = box.cx;
    s.h = box.cy;
    s.px.assign(static_cast<unsigned char*>(bits), static_cast<unsigned char*>(bits) + box.cx * box.cy * 4);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBmp);
    DeleteObject(font);
    DeleteObject(bmp);
    DeleteDC(dc);
    return s;
}

}  // namespace

// The layouts' 12-pixel Tahoma texts in Chinese, in real labels of the shipped
// layout: every stroke is drawn, as the face made for these sizes draws them
// (the face Wine took for Tahoma lost the tops of 车, 录 and 画).
TEST_F(VantrelUi, LabelsDrawChineseTextsWhole)
{
    CUISystemAbout about;
    ASSERT_EQ(1, about.DoModalless(L"SystemAbout", nullptr, L"", nullptr, 0x820B0000, 0));
    about.ShowWindow(SW_SHOWNA);
    CHMICtrlBase* label = about.GetFrame()->GetCtrlByName(L"lb_About_Title");
    ASSERT_NE(nullptr, label);
    RECT r = label->GetCtrlRect();
    const SIZE box = {r.right - r.left, r.bottom - r.top};
    MapWindowPoints(about.GetSafeHwnd(), nullptr, reinterpret_cast<POINT*>(&r), 2);
    LOGFONTW lf = {};
    ASSERT_TRUE(label->GetFont(0)->GetLOGFONT(lf));
    const wchar_t* texts[] = {L"\u8f66\u8f86\u76d1\u63a7\u5ba2\u6237\u7aef", L"\u5f55\u50cf\u56de\u653e",
                              L"1\u753b\u9762  4\u753b\u9762", L"\u8f66\u8f86\u603b\u6570\uff1a8"};
    label->SetText(L"", 1);
    Shot shot;
    ASSERT_TRUE(WaitFor([&] { return (shot = Capture(r)).w == box.cx; }, 5000));
    const COLORREF bg = shot.At(0, 0);   // the title bar's, behind the label
    for (const wchar_t* text : texts) {
        label->SetText(text, 1);
        const std::vector<int> whole =
            InkProfile(DrawnWhole(text, lf.lfHeight, box, label->GetTextStyle(), bg, label->GetColor(0).cref()));
        EXPECT_TRUE(WaitFor([&] { return InkProfile(shot = Capture(r)) == whole; }, 5000))
            << "text " << Narrow(text) << ": ink rows " << testing::PrintToString(InkProfile(shot)) << ", whole "
            << testing::PrintToString(whole);
    }
    SaveArtefact(Capture(r), L"about_title_chinese.bmp");
    about.Destroy(0, TRUE);
}
