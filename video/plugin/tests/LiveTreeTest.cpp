// The live panes as the operator drives them from the vehicle tree: the
// shell's main window hosts the plug-in, the page logs in to the video
// simulator (tools/), the Dahua stand-in plays the channels, and channels
// are opened and closed by double clicks on their rows.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ModuleInterface.h"
#include "PaneFixture.h"
#include "PluginFixture.h"
#include "module/QuillonModule.h"
#include "ScopedCS.h"
#include "ShellWindow.h"
#include "tree/UI_BusTree.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "live/UI_VideoWnd.h"
#include "window/UI_Main.h"
#include "bus/BusInfo.h"
#include "ctrls/CtrlRelTree.h"

using namespace plugin_test;

namespace {

// Where node's row lies in the tree's window, when the operator sees it: on
// the screen, with no loading overlay over the tree. The overlay takes the
// presses; it goes when the tree's loader posts its end, which a loaded tree
// does not wait for (a busy machine runs that thread late).
bool RowOf(CUI_BusTree* tree, CHMICtrlRelTreeNode* node, RECT* row)
{
    CHMICtrlRelTree* ctrl = tree->GetTreeCtrl();
    if (!ctrl || !node || !ctrl->IsVisible())
        return false;
    CHMICtrlBase* loading = tree->GetFrame() ? tree->GetFrame()->GetCtrlByName(L"Tp_Loading") : nullptr;
    if (loading && loading->IsVisible())
        return false;
    for (CHMICtrlBase* c = node; c && c != ctrl; c = c->GetParentCtrl())
        if (!c->IsVisible())
            return false;
    if (!ctrl->CalculateRect(*row, node))
        return false;
    const RECT view = ctrl->GetCtrlRect();
    OffsetRect(row, view.left, view.top);
    return row->top >= view.top && row->bottom <= view.bottom && row->bottom > row->top;
}

void PostClicks(HWND wnd, POINT at, bool twice)
{
    const LPARAM l = MAKELPARAM(at.x, at.y);
    PostMessageW(wnd, WM_MOUSEMOVE, 0, l);
    PostMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, l);
    PostMessageW(wnd, WM_LBUTTONUP, 0, l);
    if (twice) {
        PostMessageW(wnd, WM_LBUTTONDBLCLK, MK_LBUTTON, l);
        PostMessageW(wnd, WM_LBUTTONUP, 0, l);
    }
}

ChannelState StateOf(VehicleEntry* e, int channel)
{
    CScopedCS<CRITICAL_SECTION> lock(e->cs);
    ChannelState s = {};
    for (const ChannelState& c : e->channels)
        if (c.nChannel == channel)
            s = c;
    return s;
}

// One vehicle of the simulator in the plug-in's tree, its channel rows shown.
struct TreeVehicle
{
    CUI_BusTree* tree;
    VehicleEntry* entry;

    // A double click in the middle of the channel's row.
    void DoubleClick(int channel)
    {
        RECT row = {};
        ASSERT_TRUE(RowOf(tree, entry->channels.at(channel - 1).pNode, &row)) << "channel " << channel;
        PostClicks(tree->GetSafeHwndEx(), POINT{(row.left + row.right) / 2, (row.top + row.bottom) / 2}, true);
    }
    ChannelState State(int channel) { return StateOf(entry, channel); }
};

// Two stops queued on a live channel (double clicks while the device layer
// is slow), and another channel opened in the pause after the first stop,
// in a 1 x 1 grid: it gets the same pane. The second stop was queued for
// the first channel, so it must not free the pane of the second, which then
// plays in a pane that is busy and known: a double click stops it, and a
// third channel goes to a pane of its own.
TEST(LiveTreeClicks, AStopQueuedForAChannelNeverActsOnTheChannelOpenedAfterIt)
{
    RUN_HOSTED();
    quillontest::VendorFolder sdk(L"DH");
    sdk.WriteFile(L"dgroup.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Organization><Devices>"
                                 "<Device name=\"2000001\" id=\"1000001\"/></Devices></Organization>");
    sdk.Value("devices", "2000001:1");
    ShellWindow shell;
    ASSERT_TRUE(shell.created) << "no main window";
    shelltest::Simulator sim;
    ASSERT_TRUE(sim.Start("gps_sim_video.py", "--departments 1 --vehicles 1 --video-devices 1 --video-prefix 20"))
        << sim.Log();
    ASSERT_TRUE(shell.Login(sim));
    ASSERT_NE(nullptr, shell.dlg->GetPluginManager().OpenModule(MODULE_RID_VIDEO, L"", 1, 0));
    ASSERT_NE(nullptr, QuillonMainWnd());
    CUI_BusTree* tree = QuillonMainWnd()->LeftPanel().GetBusTree();
    CUI_RightUIContainer& right = QuillonMainWnd()->RightPanel();
    ASSERT_NE(nullptr, tree);
    ASSERT_TRUE(PumpUntil([&] { return tree->IsLoaded() != 0; }, 120000)) << "the tree did not load: " << sim.Log();
    CBusInfo* bus = dynamic_cast<CBusInfo*>(shell.dlg->GetSessionObject()->FindBusInfoFromBusID(100001));
    ASSERT_NE(nullptr, bus);
    TreeVehicle a = {tree, tree->FindEntry(static_cast<IBusInfo*>(bus))};
    ASSERT_NE(nullptr, a.entry);
    ASSERT_GE(a.entry->channels.size(), 3u);

    // The vehicle's row expanded by its button, its channels shown.
    RECT row = {};
    ASSERT_TRUE(PumpUntil([&] { return RowOf(tree, a.entry->pNode, &row); }, 30000)) << "the vehicle row is not shown";
    const RECT expand = a.entry->pNode->GetNodeExpandBTN()->GetCtrlRect();
    PostClicks(tree->GetSafeHwndEx(),
               POINT{row.left + (expand.left + expand.right) / 2, row.top + (expand.top + expand.bottom) / 2}, false);
    ASSERT_TRUE(PumpUntil([&] { return RowOf(tree, a.entry->channels[2].pNode, &row); }, 30000))
        << "the channel rows are not shown (the vehicle row is "
        << (a.entry->pNode->IsExpanded() ? "expanded: out of view" : "collapsed: the click was lost") << ")";
    right.SetGrid(1);
    ASSERT_EQ(1, g_nGridSize);

    a.DoubleClick(1);
    ASSERT_TRUE(PumpUntil([&] { return a.State(1).bLive != 0; }, 60000)) << "channel 1 did not open";
    CUI_VideoWnd* pane = right.PaneOf(a.entry, 1);
    ASSERT_NE(nullptr, pane);

    {
        DeviceLayerHold slow;
        ASSERT_TRUE(slow.Hold());
        a.DoubleClick(1);
        ASSERT_TRUE(PumpUntil([&] { return a.State(1).bStopping != 0; }, 30000)) << "the stop did not begin";
        a.DoubleClick(1);   // still live: a second stop
        ASSERT_TRUE(PumpUntil([&] { return pane->QueueSize() == 2; }, 30000)) << "no second stop queued";
    }
    // The first stop ran and freed the pane; the worker pauses before the next.
    ASSERT_TRUE(PumpUntil([&] { return pane->m_bIdle != 0; }, 30000)) << "the first stop did not end";
    a.DoubleClick(2);
    ASSERT_TRUE(PumpUntil([&] { return a.State(2).bLive != 0 && pane->QueueSize() == 0; }, 60000))
        << "channel 2 did not open";
    EXPECT_EQ(0, pane->m_bIdle) << "channel 2 plays in a pane marked free";
    EXPECT_EQ(pane, right.PaneOf(a.entry, 2)) << "channel 2's pane was forgotten";
    EXPECT_EQ(0, a.State(1).bLive + a.State(1).bStopping);

    // A third channel: the busy pane keeps channel 2, the grid grows.
    a.DoubleClick(3);
    ASSERT_TRUE(PumpUntil([&] { return a.State(3).bLive != 0; }, 60000)) << "channel 3 did not open";
    EXPECT_NE(pane, right.PaneOf(a.entry, 3)) << "channel 3 opened into channel 2's window";
    EXPECT_EQ(2, g_nGridSize);

    // Both close by their rows, and every stream opened is closed.
    a.DoubleClick(2);
    a.DoubleClick(3);
    EXPECT_TRUE(PumpUntil([&] {
        return !a.State(2).bLive && !a.State(3).bLive && right.IsAnyVideoOpen() == 0;
    }, 60000)) << "a channel stayed open";
    EXPECT_TRUE(PumpUntil([&] {
        return sdk.Calls("DPSDK_GetRealStream").size() == sdk.Calls("DPSDK_CloseRealStreamBySeq").size();
    }, 30000)) << sdk.Calls("DPSDK_GetRealStream").size() << " streams opened, "
               << sdk.Calls("DPSDK_CloseRealStreamBySeq").size() << " closed";
}

}  // namespace
