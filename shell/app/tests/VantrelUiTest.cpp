// The shell's windows in this process over the shipped layout: the tab strip
// and About.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Frame.h"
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
