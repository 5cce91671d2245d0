// The left panel as a real window: its controls per view mode, the date
// picker behind the day steps, and the refusals of search and polling.
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CtrlExBase.h"
#include "page/Frame.h"
#include "panelbus/PanelBus.h"
#include "PluginFixture.h"
#include "module/QuillonModule.h"
#include "tree/UI_BusTree.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "local/UI_List.h"
#include "module/VideoState.h"
#include "XApp.h"
#include "ctrls/CtrlBtn.h"
#include "ctrls/CtrlRadio.h"

using namespace plugin_test;

namespace {

class LeftPanel : public LayoutTest
{
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(1, left.Create(L"Tp_QuillonContentLeft", nullptr, nullptr, nullptr, 0x820B0000, 0, FALSE));
    }
    void TearDown() override
    {
        // Without a parent, Destroy(…, TRUE) only stores the value: the close
        // runs on WM_CLOSE, so the tree, picker and combo go before the panel
        // object (left alive, the tree's threads would run on a freed tree).
        CloseParentless(left);
        // Gone before the layout it was built from.
        owner.reset();
        g_nViewMode = VIEW_MODE_LIVE;
        g_bPolling = 0;
        ClearPanelMsg();
        LayoutTest::TearDown();
    }
    int Visible(const wchar_t* name) { return left.GetFrame()->GetCtrlByName(name)->IsVisible() ? 1 : 0; }
    // Shown by its own style (the test window itself is never shown).
    static int Shown(HWND h) { return (GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) ? 1 : 0; }
    int TreeShown() { return left.GetBusTree()->GetFrame() && left.GetBusTree()->GetFrame()->IsVisible() ? 1 : 0; }
    // The text of the message box that op shows, closed with its OK button.
    static std::wstring BoxText(const std::function<void()>& op)
    {
        std::wstring body;
        ModalDriver driver([&](HWND h) { AnswerBox(h, L"btn_Ok", &body); });
        op();
        return body;
    }

    std::unique_ptr<CUI_LeftUIContainer> owner{new CUI_LeftUIContainer};
    CUI_LeftUIContainer& left = *owner;
};

TEST_F(LeftPanel, ControlsFollowTheViewMode)
{
    ASSERT_NE(nullptr, left.GetDatePicker());
    ASSERT_NE(nullptr, left.GetBusTree());
    struct Row
    {
        int mode;
        int replayButtons, query, picker, polling, tree, list;
    } rows[] = {
        {VIEW_MODE_LIVE, 0, 0, 0, 0, 1, 0},
        {VIEW_MODE_POLLING, 0, 0, 0, 1, 1, 0},
        {VIEW_MODE_REMOTE_REPLAY, 1, 1, 1, 0, 1, 0},
        {VIEW_MODE_LOCAL_REPLAY, 1, 0, 0, 0, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        left.LayoutForMode(r.mode);
        EXPECT_EQ(r.replayButtons, Visible(L"btn_ReplayRemote"));
        EXPECT_EQ(r.replayButtons, Visible(L"btn_ReplayLocal"));
        EXPECT_EQ(r.query, Visible(L"btn_Search"));
        EXPECT_EQ(r.picker, Shown(left.GetDatePicker()));
        EXPECT_EQ(r.polling, Visible(L"btn_Open"));
        EXPECT_EQ(r.tree, TreeShown());
        EXPECT_EQ(r.list, left.GetLocalList()->GetFrame()->IsVisible() ? 1 : 0);
        if (r.replayButtons) {
            auto* remote = static_cast<CHMICtrlBtn*>(left.GetFrame()->GetCtrlByName(L"btn_ReplayRemote"));
            EXPECT_EQ(r.mode == VIEW_MODE_REMOTE_REPLAY ? 1 : 0, remote->IsChecked() ? 1 : 0);
        }
    }
    // Hidden, the picker goes too; shown again, the mode's layout returns.
    left.LayoutForMode(VIEW_MODE_REMOTE_REPLAY);
    left.ShowPanel(0);
    EXPECT_EQ(0, Shown(left.GetDatePicker()));
    left.ShowPanel(1);
    EXPECT_EQ(1, Shown(left.GetDatePicker()));
}

// A click as the mouse gives it: to the innermost visible window under the
// control's centre, in that window's own coordinates.
TEST_F(LeftPanel, TheReplayButtonsTakeARealClickInEachMode)
{
    HWND panel = left.GetSafeHwnd();
    ShowWindow(panel, SW_SHOWNOACTIVATE);
    auto click = [&](const wchar_t* name) {
        const RECT rc = left.GetFrame()->GetCtrlByName(name)->GetCtrlRect();
        POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        HWND target = panel;
        for (;;) {
            HWND child = ChildWindowFromPointEx(target, pt, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
            if (!child || child == target)
                break;
            MapWindowPoints(target, child, &pt, 1);
            target = child;
        }
        PostMessageW(target, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
        PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
        PostMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    };
    struct Row
    {
        int from;
        const wchar_t* button;
        int to;
    } rows[] = {
        {VIEW_MODE_REMOTE_REPLAY, L"btn_ReplayLocal", VIEW_MODE_LOCAL_REPLAY},
        {VIEW_MODE_REMOTE_REPLAY, L"btn_ReplayRemote", VIEW_MODE_REMOTE_REPLAY},
        {VIEW_MODE_LOCAL_REPLAY, L"btn_ReplayRemote", VIEW_MODE_REMOTE_REPLAY},
        {VIEW_MODE_LOCAL_REPLAY, L"btn_ReplayLocal", VIEW_MODE_LOCAL_REPLAY},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.from << " " << std::string(r.button, r.button + wcslen(r.button)));
        g_nViewMode = r.from;
        left.LayoutForMode(r.from);
        click(r.button);
        auto* remote = static_cast<CHMICtrlBtn*>(left.GetFrame()->GetCtrlByName(L"btn_ReplayRemote"));
        auto* local = static_cast<CHMICtrlBtn*>(left.GetFrame()->GetCtrlByName(L"btn_ReplayLocal"));
        EXPECT_TRUE(PumpUntil([&] { return g_nViewMode == r.to; }, 5000)) << "mode " << g_nViewMode;
        EXPECT_EQ(r.to == VIEW_MODE_REMOTE_REPLAY, remote->IsChecked() != 0);
        EXPECT_EQ(r.to == VIEW_MODE_LOCAL_REPLAY, local->IsChecked() != 0);
        EXPECT_EQ(r.to == VIEW_MODE_LOCAL_REPLAY ? 1 : 0, left.GetLocalList()->GetFrame()->IsVisible() ? 1 : 0);
    }
}

// The head of the tree as the screen shows it: each item of the monitor and
// polling radio has its mark (the checked one filled), and the search and
// tree-setting buttons show their icons with no text run over their edges.
TEST_F(LeftPanel, TheTreeHeadDrawsRadioMarksAndIconButtons)
{
    HWND panel = left.GetSafeHwnd();
    ShowWindow(panel, SW_SHOWNOACTIVATE);
    CFrame* page = left.GetBusTree()->GetFrame();
    ASSERT_NE(nullptr, page);
    CHMICtrlBase* radioCtrl = page->GetCtrlByName(L"radio_MonitorType");
    ASSERT_TRUE(radioCtrl && radioCtrl->GetCtrlType() == CTRL_TYPE_RADIO);
    auto* radio = static_cast<CHMIRadioCtrl*>(radioCtrl);
    ASSERT_EQ(2, radio->GetItemCount());
    ASSERT_EQ(0, radio->GetCheck());
    std::vector<unsigned char> px;
    int w = 0, h = 0;
    POINT client = {0, 0};
    ClientToScreen(panel, &client);
    RECT wr;
    GetWindowRect(panel, &wr);
    auto at = [&](int x, int y) {   // client coordinates
        const size_t i = ((size_t)(y + client.y - wr.top) * w + (x + client.x - wr.left)) * 4;
        return RGB(px[i + 2], px[i + 1], px[i]);
    };
    struct Count
    {
        int blue = 0, ring = 0, dark = 0, edgeDark = 0;
    };
    auto count = [&](const RECT& r, int edge) {
        Count c;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const COLORREF p = at(x, y);
                const int R = GetRValue(p), G = GetGValue(p), B = GetBValue(p);
                if (B > R + 60) ++c.blue;
                else if (R < 0xd0 && abs(R - G) < 0x30 && abs(G - B) < 0x30) ++c.ring;
                if (R < 0x70 && G < 0x70 && B < 0x70) {
                    ++c.dark;
                    if (x < r.left + edge || x >= r.right - edge) ++c.edgeDark;
                }
            }
        return c;
    };
    ASSERT_TRUE(PumpUntil([&] {
        return testsupport::CaptureWindow(panel, &px, &w, &h) && count(radio->GetItem(0).rect, 0).blue > 0;
    }, 5000)) << "the checked item shows no filled mark";
    const Count checked = count(radio->GetItem(0).rect, 0), unchecked = count(radio->GetItem(1).rect, 0);
    EXPECT_GT(checked.ring, 8) << "the checked item's ring";
    EXPECT_GT(unchecked.ring, 8) << "the other item's ring";
    EXPECT_EQ(0, unchecked.blue) << "the other item is not filled";
    for (const char* name : {"btn_SearchBus", "btn_TreeSet"}) {
        const Count b = count(page->GetCtrlByName(std::wstring(name, name + strlen(name)).c_str())->GetCtrlRect(), 3);
        EXPECT_GT(b.dark, 10) << name << ": its icon";
        EXPECT_EQ(0, b.edgeDark) << name << ": ink at its edges, as a text wider than the button leaves";
    }
    SaveWindowBmp(panel, ArtefactsFolder() + L"\\tree_head.bmp");
}

TEST_F(LeftPanel, DayStepsMoveThePickerAndSearchNeedsAVehicleAndChannel)
{
    left.LayoutForMode(VIEW_MODE_REMOTE_REPLAY);
    const int64_t today = left.GetQueryDate();
    // Without a selected channel the step is refused like a search.
    EXPECT_EQ(QuillonLang(L"Msg_Box_17"), BoxText([&] { left.SetQueryDateAndSearch(today - 86400); }));
    SYSTEMTIME st;
    ASSERT_EQ(GDT_VALID, SendMessageW(left.GetDatePicker(), DTM_GETSYSTEMTIME, 0, (LPARAM)&st));
    EXPECT_EQ(today - 86400, left.GetQueryDate());
    EXPECT_EQ(QuillonLang(L"Msg_Box_17"), BoxText([&] { EXPECT_EQ(1, left.Search()); }));
}

TEST_F(LeftPanel, PollingWithTooFewChannelsIsRefused)
{
    left.LayoutForMode(VIEW_MODE_POLLING);
    auto* open = static_cast<CHMICtrlBtn*>(left.GetFrame()->GetCtrlByName(L"btn_Open"));
    open->SetCheck(1);
    EXPECT_EQ(QuillonLang(L"Msg_Box_8"), BoxText([&] { left.TogglePolling(); }));
    EXPECT_EQ(0, open->IsChecked());
    EXPECT_EQ(0, g_bPolling);
    EXPECT_EQ(0, left.GetPollChannelChoice());
}

// The monitor-type radio as the operator uses it: a press and release on a
// choice, the confirmation answered, and the left panel laid out for the mode
// (polling check box, channel combo, shorter tree) with the right panel told.
TEST_F(LeftPanel, TheMonitorTypeRadioLaysOutPollingAndBackThroughRealClicks)
{
    struct Probe : CUI_Base_UseMsg
    {
        int OnPanelMsg(int code, unsigned int, int) override
        {
            heard.push_back(code);
            return 0;
        }
        std::vector<int> heard;
    } probe;
    RegisterPanelMsg(&probe);
    CUI_RightUIContainer right(&left);
    left.SetRightPanel(&right);
    g_nViewMode = VIEW_MODE_LIVE;
    left.LayoutForMode(VIEW_MODE_LIVE);
    HWND panel = left.GetSafeHwnd();
    ShowWindow(panel, SW_SHOWNOACTIVATE);
    CUI_BusTree* tree = left.GetBusTree();
    auto* radio = static_cast<CHMIRadioCtrl*>(tree->GetFrame()->GetCtrlByName(L"radio_MonitorType"));
    ASSERT_NE(nullptr, radio);
    ASSERT_EQ(2, radio->GetItemCount());
    CHMICtrlBase* comboCtrl = left.GetFrame()->GetCtrlByName(L"EX_COMBO_Channel");
    ASSERT_NE(nullptr, comboCtrl);
    HWND combo = static_cast<HMICtrl_EX_Base*>(comboCtrl)->GetCtrlHWND();
    ASSERT_NE(nullptr, combo);
    auto open = [&] { return static_cast<CHMICtrlBtn*>(left.GetFrame()->GetCtrlByName(L"btn_Open")); };
    auto treeHeight = [&] {
        const RECT rc = tree->GetFrame()->GetCtrlRect();
        return rc.bottom - rc.top;
    };
    const int liveHeight = treeHeight();
    // Press and release on the choice's centre, sent to the window under it.
    auto click = [&](int choice, bool accept) {
        const RECT rc = radio->GetItem(choice).rect;
        POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        HWND target = tree->GetSafeHwndEx();   // the tree draws into the panel's window
        BoxAnswerer boxes(panel, {accept ? L"btn_Ok" : L"btn_Cancel"});
        PostMessageW(target, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
        PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
        PostMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
        const int settled = accept ? choice : 1 - choice;
        EXPECT_TRUE(PumpUntil([&] { return !boxes.texts.empty() && radio->GetCheck() == settled; }, 10000));
        return boxes.texts;
    };

    // Declined: the radio goes back to "Monitor" and nothing changes.
    EXPECT_EQ(std::vector<std::wstring>{QuillonLang(L"Msg_Box_7")}, click(1, false));
    EXPECT_EQ(0, radio->GetCheck());
    EXPECT_EQ(VIEW_MODE_LIVE, g_nViewMode);
    EXPECT_EQ(0, Visible(L"btn_Open"));
    EXPECT_TRUE(probe.heard.empty());

    // Accepted: every channel stops, and the panels show polling.
    EXPECT_EQ(std::vector<std::wstring>{QuillonLang(L"Msg_Box_7")}, click(1, true));
    EXPECT_EQ(1, radio->GetCheck());
    EXPECT_EQ(VIEW_MODE_POLLING, g_nViewMode);
    EXPECT_EQ(VIEW_MODE_POLLING, left.GetLayoutMode());
    EXPECT_EQ(VIEW_MODE_POLLING, right.GetShownMode());
    EXPECT_EQ(1, Visible(L"btn_Open"));
    EXPECT_EQ(1, Shown(combo));
    EXPECT_LT(treeHeight(), liveHeight) << "the tree leaves room for the polling controls";
    EXPECT_EQ(std::vector<int>{PANEL_MSG_STOP_ALL}, probe.heard);
    probe.heard.clear();

    // Back to "Monitor" while polling runs: the polling box goes off with
    // polling, and the polling controls go.
    open()->SetCheck(1);
    g_bPolling = 1;
    EXPECT_EQ(std::vector<std::wstring>{QuillonLang(L"Msg_Box_6")}, click(0, true));
    EXPECT_EQ(0, radio->GetCheck());
    EXPECT_EQ(0, open()->IsChecked());
    EXPECT_EQ(0, g_bPolling);
    EXPECT_EQ(VIEW_MODE_LIVE, g_nViewMode);
    EXPECT_EQ(VIEW_MODE_LIVE, left.GetLayoutMode());
    EXPECT_EQ(VIEW_MODE_LIVE, right.GetShownMode());
    EXPECT_EQ(0, Visible(L"btn_Open"));
    EXPECT_EQ(0, Shown(combo));
    EXPECT_EQ(liveHeight, treeHeight());
    EXPECT_EQ(std::vector<int>{PANEL_MSG_STOP_POLLING}, probe.heard);
    left.SetRightPanel(nullptr);
}

}  // namespace

// What the tree keeps to itself: its message window and its refresh worker.
struct BusTreeAccess
{
    static HWND PostWindow(CUI_BusTree* t) { return t->m_hPostWnd; }
    static HANDLE Worker(CUI_BusTree* t)
    {
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), t->m_hRefreshThread, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
        return copy;
    }
};

namespace {

TEST_F(LeftPanel, APanelFreedWithItsWindowOpenStopsTheTreeFirst)
{
    // Freed without its window closed: the tree's worker and message window
    // end before the objects they use go.
    std::unique_ptr<CUI_LeftUIContainer> other(new CUI_LeftUIContainer);
    ASSERT_EQ(1, other->Create(L"Tp_QuillonContentLeft", nullptr, nullptr, nullptr, 0x820B0000, 0, FALSE));
    HWND panel = other->GetSafeHwnd();
    HWND post = BusTreeAccess::PostWindow(other->GetBusTree());
    HANDLE worker = BusTreeAccess::Worker(other->GetBusTree());
    ASSERT_TRUE(IsWindow(post));
    ASSERT_NE(nullptr, worker);
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(worker, 0));
    other.reset();
    EXPECT_FALSE(IsWindow(post));
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(worker, 0)) << "the refresh worker still runs";
    CloseHandle(worker);
    DestroyWindow(panel);
}

}  // namespace
