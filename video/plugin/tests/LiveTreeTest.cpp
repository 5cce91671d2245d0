// The live panes as the operator drives them from the vehicle tree: the
// shell's main window hosts the plug-in, the page logs in to the video
// simulator (tools/), the Dahua stand-in plays the channels, and channels
// are opened and closed by double clicks on their rows.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ModuleInterface.h"
#include "PaneFixture.h"
#include "PanePixels.h"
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
#include "XApp.h"
#include "ctrls/CtrlBtn.h"
#include "ctrls/CtrlRelTree.h"
#include "page/Frame.h"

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

// The simulator's one video vehicle (device 2000001, on line, Dahua) in the
// plug-in that the shell's own main window hosts: the tree loaded, the
// vehicle's row expanded by a click on its button, its channel rows shown.
struct HostedTree
{
    quillontest::VendorFolder sdk{L"DH"};
    shelltest::Simulator sim;
    std::unique_ptr<ShellWindow> shell;
    CUI_BusTree* tree = nullptr;
    CUI_RightUIContainer* right = nullptr;
    TreeVehicle a = {};

    // The simulator's vehicle of that id; its departments are expanded first
    // when it lies below the company.
    void Open(const char* simOptions = "--departments 1 --vehicles 1 --video-devices 1 --video-prefix 20",
              unsigned busId = 100001)
    {
        sdk.WriteFile(L"dgroup.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Organization><Devices>"
                                     "<Device name=\"2000001\" id=\"1000001\"/></Devices></Organization>");
        sdk.Value("devices", "2000001:1");
        shell.reset(new ShellWindow);
        ASSERT_TRUE(shell->created) << "no main window";
        ASSERT_TRUE(sim.Start("gps_sim_video.py", simOptions)) << sim.Log();
        ASSERT_TRUE(shell->Login(sim));
        ASSERT_NE(nullptr, shell->dlg->GetPluginManager().OpenModule(MODULE_RID_VIDEO, L"", 1, 0));
        ASSERT_NE(nullptr, QuillonMainWnd());
        tree = QuillonMainWnd()->LeftPanel().GetBusTree();
        right = &QuillonMainWnd()->RightPanel();
        ASSERT_NE(nullptr, tree);
        ASSERT_TRUE(PumpUntil([&] { return tree->IsLoaded() != 0; }, 120000)) << "the tree did not load: " << sim.Log();
        CBusInfo* bus = dynamic_cast<CBusInfo*>(shell->dlg->GetSessionObject()->FindBusInfoFromBusID(busId));
        ASSERT_NE(nullptr, bus);
        a = TreeVehicle{tree, tree->FindEntry(static_cast<IBusInfo*>(bus))};
        ASSERT_NE(nullptr, a.entry);
        ASSERT_GE(a.entry->channels.size(), 3u);

        RECT row = {};
        std::vector<CHMICtrlRelTreeNode*> above;
        for (CHMICtrlBase* c = a.entry->pNode->GetParentCtrl(); c && c->GetCtrlType() == CTRL_TYPE_RELTREENODE;
             c = c->GetParentCtrl())
            above.insert(above.begin(), static_cast<CHMICtrlRelTreeNode*>(c));
        for (CHMICtrlRelTreeNode* dep : above) {
            ASSERT_TRUE(PumpUntil([&] { return RowOf(tree, dep, &row); }, 30000)) << "a department row is not shown";
            if (dep->IsExpanded())
                continue;
            const RECT b = dep->GetNodeExpandBTN()->GetCtrlRect();
            PostClicks(tree->GetSafeHwndEx(), POINT{row.left + (b.left + b.right) / 2, row.top + (b.top + b.bottom) / 2},
                       false);
            ASSERT_TRUE(PumpUntil([&] { return dep->IsExpanded() != 0; }, 30000)) << "a department did not expand";
        }
        ASSERT_TRUE(PumpUntil([&] { return RowOf(tree, a.entry->pNode, &row); }, 30000))
            << "the vehicle row is not shown";
        const RECT expand = a.entry->pNode->GetNodeExpandBTN()->GetCtrlRect();
        PostClicks(tree->GetSafeHwndEx(),
                   POINT{row.left + (expand.left + expand.right) / 2, row.top + (expand.top + expand.bottom) / 2},
                   false);
        ASSERT_TRUE(PumpUntil([&] { return RowOf(tree, a.entry->channels[2].pNode, &row); }, 30000))
            << "the channel rows are not shown (the vehicle row is "
            << (a.entry->pNode->IsExpanded() ? "expanded: out of view" : "collapsed: the click was lost") << ")";
    }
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
    HostedTree t;
    ASSERT_NO_FATAL_FAILURE(t.Open());
    TreeVehicle& a = t.a;
    CUI_RightUIContainer& right = *t.right;
    quillontest::VendorFolder& sdk = t.sdk;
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

namespace {

// A close the platform refuses leaves the stream open, drawing into its
// pane's window: the pane stays busy with the channel still live, so the
// next channel opened goes to a window of its own (the 1 x 1 grid grows),
// and once the platform closes again the channel's row closes it.
TEST(LiveTreeClicks, AStreamThePlatformWouldNotCloseKeepsItsPane)
{
    RUN_HOSTED();
    FastPaneWaits fast;
    HostedTree t;
    ASSERT_NO_FATAL_FAILURE(t.Open());
    TreeVehicle& a = t.a;
    CUI_RightUIContainer& right = *t.right;
    right.SetGrid(1);
    ASSERT_EQ(1, g_nGridSize);

    a.DoubleClick(1);
    ASSERT_TRUE(PumpUntil([&] { return a.State(1).bLive != 0; }, 60000)) << "channel 1 did not open";
    CUI_VideoWnd* pane = right.PaneOf(a.entry, 1);
    ASSERT_NE(nullptr, pane);

    t.sdk.Fail("DPSDK_CloseRealStreamBySeq");
    const size_t closesBefore = t.sdk.Calls("DPSDK_CloseRealStreamBySeq").size();
    a.DoubleClick(1);
    ASSERT_TRUE(PumpUntil([&] { return a.State(1).bStopping != 0; }, 30000)) << "the stop did not begin";
    ASSERT_TRUE(PumpUntil([&] { return a.State(1).bStopping == 0 && pane->QueueSize() == 0; }, 60000))
        << "the stop did not end";
    const size_t refused = t.sdk.Calls("DPSDK_CloseRealStreamBySeq").size() - closesBefore;
    EXPECT_GE(refused, 1u);
    EXPECT_NE(0, a.State(1).bLive) << "the channel shows as closed while its stream is open";
    EXPECT_EQ(0, pane->m_bIdle) << "the pane of an open stream is free";
    EXPECT_EQ(pane, right.PaneOf(a.entry, 1));

    a.DoubleClick(2);
    ASSERT_TRUE(PumpUntil([&] { return a.State(2).bLive != 0; }, 60000)) << "channel 2 did not open";
    EXPECT_NE(pane, right.PaneOf(a.entry, 2)) << "channel 2 opened into the window channel 1 still draws into";
    EXPECT_EQ(2, g_nGridSize);

    t.sdk.Set("calls", "DPSDK_CloseRealStreamBySeq", "ok");
    a.DoubleClick(1);
    a.DoubleClick(2);
    EXPECT_TRUE(PumpUntil([&] {
        return !a.State(1).bLive && !a.State(2).bLive && right.IsAnyVideoOpen() == 0;
    }, 60000)) << "a channel stayed open";
    EXPECT_TRUE(PumpUntil([&] {
        return t.sdk.Calls("DPSDK_GetRealStream").size() + refused ==
               t.sdk.Calls("DPSDK_CloseRealStreamBySeq").size();
    }, 30000)) << t.sdk.Calls("DPSDK_GetRealStream").size() << " streams opened, "
               << t.sdk.Calls("DPSDK_CloseRealStreamBySeq").size() << " closes of which " << refused << " refused";
}

}  // namespace

namespace {

// The id of the thread the stand-in holds in a slow call of entry (0: none yet).
DWORD SlowThread(quillontest::VendorFolder& sdk, const std::string& entry)
{
    const auto lines = sdk.Calls("slow " + entry + " thread ");
    return lines.empty() ? 0 : (DWORD)strtoul(lines.back().c_str() + strlen("slow  thread ") + entry.size(), nullptr, 10);
}

// A channel opened by a double click while the platform holds the call for
// seconds (a link that is down), and the operator logs in again: the shell
// destroys the module and unloads its DLL meanwhile (DestroyQuillonUI,
// DeleteModule, FreeLibrary). The pane's worker comes back into the
// module's code and into the channel it called: the module's end returns
// only once that thread has ended.
TEST(LiveTreeClicks, TheModulesEndWaitsForAWorkerInsideASlowPlatformCall)
{
    RUN_HOSTED();
    HostedTree t;
    ASSERT_NO_FATAL_FAILURE(t.Open());
    t.sdk.Set("calls", "DPSDK_GetRealStream", "timeout");
    t.sdk.Set("sim", "timeout_ms", "8000");   // under the module's bound: waited for
    t.a.DoubleClick(1);
    DWORD tid = 0;
    ASSERT_TRUE(PumpUntil([&] { return (tid = SlowThread(t.sdk, "DPSDK_GetRealStream")) != 0; }, 60000))
        << "no stream was asked for";
    HANDLE worker = OpenThread(SYNCHRONIZE, FALSE, tid);
    ASSERT_NE(nullptr, worker);

    t.shell->dlg->GetPluginManager().CloseDllModules();
    EXPECT_EQ(nullptr, QuillonMainWnd());
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(worker, 0))
        << "the module ended while its worker was inside the platform call";
    EXPECT_FALSE(t.sdk.Calls("timed out DPSDK_GetRealStream").empty());
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(worker, 0) == WAIT_OBJECT_0; }, 30000));
    CloseHandle(worker);
}

// The pixels of rc (in window's client coordinates) as the window shows them.
std::vector<unsigned char> PixelsOf(HWND window, const RECT& rc)
{
    const Picture client = Client(window);
    std::vector<unsigned char> part;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x)
            if (x >= 0 && y >= 0 && x < client.w && y < client.h)
                part.insert(part.end(), &client.px[((size_t)y * client.w + x) * 4],
                            &client.px[((size_t)y * client.w + x) * 4] + 3);
    return part;
}

// The rectangle of a row's own control (given by its place in the row), in
// the tree window's coordinates.
bool PartOf(CUI_BusTree* tree, CHMICtrlRelTreeNode* node, int index, RECT* out)
{
    RECT row = {};
    CHMICtrlBase* part = node ? node->GetCtrlByIndex(index) : nullptr;
    if (!part || !RowOf(tree, node, &row))
        return false;
    *out = part->GetCtrlRect();
    OffsetRect(out, row.left, row.top);
    return true;
}

// The plug-in's page of that name, as the plug-in loaded it.
CFrame* PluginPage(const wchar_t* name)
{
    XApp* app = XApp::FindInstance(GetModuleHandleW(L"Quillon.dll"));
    return app ? app->GetFrameByName(name) : nullptr;
}

// The control of that name and text on an open page of the plug-in.
CHMICtrlBase* ControlOn(const wchar_t* page, const wchar_t* name, const wchar_t* text = nullptr)
{
    CFrame* f = PluginPage(page);
    for (unsigned i = 0; f && i < f->GetCtrlSize(); ++i) {
        CHMICtrlBase* c = f->GetAt((int)i);
        if (c && c->GetCtrlName() && wcscmp(c->GetCtrlName(), name) == 0 &&
            (!text || (c->GetText() && wcscmp(c->GetText(), text) == 0)))
            return c;
    }
    return nullptr;
}

// What the operator sees of the tree, as drawn: a vehicle's check box
// (what polling will take) looks otherwise once checked; a channel row's
// status dot lies whole inside the tree; the channel's rename dialog opens
// over the tree it was asked from.
TEST(LiveTreeLooks, CheckBoxesStatusDotsAndTheRenameDialogShowAsTheyShould)
{
    RUN_HOSTED();
    HostedTree t;
    // The second vehicle lies in a department of the company, its channel
    // rows a level deeper than the company's vehicles'.
    ASSERT_NO_FATAL_FAILURE(t.Open("--departments 2 --vehicles 2 --video-devices 2 --video-prefix 20 "
                                   "--channel-name 2:1:Front --channel-name 2:2:Cabin --channel-name 2:3:Rear",
                                   100002));
    CUI_BusTree* tree = t.tree;
    HWND treeWnd = tree->GetSafeHwndEx();
    CHMICtrlRelTreeNode* vehicle = t.a.entry->pNode;
    // On the screen, as the operator has it.
    HWND shellWnd = t.shell->dlg->GetSafeHwnd();
    ShowWindow(shellWnd, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(treeWnd) != 0; }, 30000)) << "the tree is not shown";

    // The check box: its pixels before and after a click on it.
    CHMICtrlBtn* box = vehicle->GetNodeCheckBTN();
    ASSERT_NE(nullptr, box);
    RECT boxAt = {};
    ASSERT_TRUE(PartOf(tree, vehicle, 2, &boxAt));
    ASSERT_EQ(box, vehicle->GetCtrlByIndex(2));
    ASSERT_FALSE(box->IsChecked());
    auto drawn = [](const std::vector<unsigned char>& px) {   // more than one colour: a box is there
        for (size_t i = 3; i + 2 < px.size(); i += 3)
            if (px[i] != px[0] || px[i + 1] != px[1] || px[i + 2] != px[2])
                return true;
        return false;
    };
    std::vector<unsigned char> unchecked;
    ASSERT_TRUE(PumpUntil([&] { return drawn(unchecked = PixelsOf(treeWnd, boxAt)); }, 30000))
        << "no box drawn where the box lies";
    PostClicks(treeWnd, POINT{(boxAt.left + boxAt.right) / 2, (boxAt.top + boxAt.bottom) / 2}, false);
    ASSERT_TRUE(PumpUntil([&] { return box->IsChecked() != 0; }, 30000)) << "the click did not check the box";
    EXPECT_TRUE(PumpUntil([&] { return PixelsOf(treeWnd, boxAt) != unchecked; }, 10000))
        << "a checked box is drawn as an unchecked one";

    // Every channel row's status dot, whole inside the tree's view.
    RECT view = tree->GetTreeCtrl()->GetCtrlRect();
    RECT client = {};
    ::GetClientRect(treeWnd, &client);
    view.right = std::min(view.right, client.right);
    if (CHMICtrlRelScrollBar* bar = tree->GetTreeCtrl()->GetScrollBar())
        if (bar->IsVisible())
            view.right = std::min(view.right, bar->GetCtrlRect().left);
    for (size_t i = 0; i < t.a.entry->channels.size(); ++i) {
        RECT dot = {};
        ASSERT_TRUE(PartOf(tree, t.a.entry->channels[i].pNode, 5, &dot)) << "channel row " << i;
        EXPECT_GE(dot.left, view.left) << "channel row " << i;
        EXPECT_LE(dot.right, view.right) << "channel row " << i << ": the dot ends at " << dot.right
                                         << ", the tree shows up to " << view.right;
    }

    // The rename dialog, asked for by the channel row's menu.
    RECT row = {};
    ASSERT_TRUE(RowOf(tree, t.a.entry->channels[0].pNode, &row));
    HWND menuWnd = nullptr;
    ModalDriver menu(
        [&](HWND h) {
            menuWnd = h;
            if (CHMICtrlBase* item = ControlOn(L"Cons_CommonMenu", L"btn_Menu", QuillonLang(L"btn_SetChannelName")))
                ClickCtrl(h, item);
        },
        30000, [&](HWND h) { return h != shellWnd; });
    RECT dialogAt = {};
    ModalDriver dialog(
        [&](HWND h) {
            ::GetWindowRect(h, &dialogAt);
            if (CHMICtrlBase* cancel = ControlOn(L"Cons_SetChannelName", L"btn_Cancel"))
                ClickCtrl(h, cancel);
        },
        30000, [&](HWND h) { return h != shellWnd && h != menuWnd && menuWnd; });
    const LPARAM at = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
    PostMessageW(treeWnd, WM_MOUSEMOVE, 0, at);
    PostMessageW(treeWnd, WM_RBUTTONDOWN, MK_RBUTTON, at);
    PostMessageW(treeWnd, WM_RBUTTONUP, 0, at);
    ASSERT_TRUE(PumpUntil([&] { return dialog.acted() && !IsWindow(dialog.window()); }, 60000))
        << (menu.acted() ? "no rename dialog" : "no menu");
    // Centred on the tree's view as the screen shows it (moved sideways only
    // to stay on the screen), not on the window the tree is drawn into.
    RECT owner = tree->GetTreeCtrl()->GetCtrlRect();
    POINT tl = {owner.left, owner.top}, br = {owner.right, owner.bottom};
    ::ClientToScreen(treeWnd, &tl);
    ::ClientToScreen(treeWnd, &br);
    owner = RECT{tl.x, tl.y, br.x, br.y};
    const POINT centre = {(dialogAt.left + dialogAt.right) / 2, (dialogAt.top + dialogAt.bottom) / 2};
    EXPECT_LE(abs(centre.y - (owner.top + owner.bottom) / 2), 2);
    EXPECT_TRUE(PtInRect(&owner, centre)) << "the dialog lies at " << dialogAt.left << "," << dialogAt.top << " - "
                                         << dialogAt.right << "," << dialogAt.bottom << ", its tree at "
                                         << owner.left << "," << owner.top << " - " << owner.right << ","
                                         << owner.bottom;
}


// What each kind of row shows, as the operator sees it: the company, a
// department, vehicles and channels each have an icon drawn in more than one
// colour (not a square of one), a vehicle's icon shows its state, the check
// box is a box (nothing drawn past its corners, to the edges of its field),
// and the expand mark of a collapsed row is not that of an expanded one.
TEST(LiveTreeLooks, EachKindOfRowShowsItsIconCheckBoxAndExpandMark)
{
    RUN_HOSTED();
    HostedTree t;
    // The second vehicle lies in a department of the company; Open expands
    // the department and that vehicle, the first vehicle stays collapsed.
    ASSERT_NO_FATAL_FAILURE(t.Open("--departments 2 --vehicles 2 --video-devices 2 --video-prefix 20", 100002));
    CUI_BusTree* tree = t.tree;
    HWND treeWnd = tree->GetSafeHwndEx();
    HWND shellWnd = t.shell->dlg->GetSafeHwnd();
    ShowWindow(shellWnd, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(treeWnd) != 0; }, 30000)) << "the tree is not shown";

    CHMICtrlRelTreeNode* vehicle = t.a.entry->pNode;
    CHMICtrlBase* up = vehicle->GetParentCtrl();
    ASSERT_TRUE(up && up->GetCtrlType() == CTRL_TYPE_RELTREENODE);
    CHMICtrlRelTreeNode* department = static_cast<CHMICtrlRelTreeNode*>(up);
    up = department->GetParentCtrl();
    ASSERT_TRUE(up && up->GetCtrlType() == CTRL_TYPE_RELTREENODE) << "the vehicle's department is not the company's";
    CHMICtrlRelTreeNode* company = static_cast<CHMICtrlRelTreeNode*>(up);
    CBusInfo* first = dynamic_cast<CBusInfo*>(t.shell->dlg->GetSessionObject()->FindBusInfoFromBusID(100001));
    VehicleEntry* other = first ? tree->FindEntry(static_cast<IBusInfo*>(first)) : nullptr;
    ASSERT_TRUE(other && other->pNode) << "no row of the first vehicle";
    ASSERT_FALSE(other->pNode->IsExpanded());
    ASSERT_TRUE(vehicle->IsExpanded());

    auto colours = [](const std::vector<unsigned char>& px) {
        std::vector<COLORREF> seen;
        for (size_t i = 0; i + 2 < px.size(); i += 3) {
            const COLORREF c = RGB(px[i + 2], px[i + 1], px[i]);
            if (std::find(seen.begin(), seen.end(), c) == seen.end())
                seen.push_back(c);
        }
        return seen.size();
    };
    const struct
    {
        const char* row;
        CHMICtrlRelTreeNode* node;
    } icons[] = {{"company", company}, {"department", department}, {"vehicle", vehicle},
                 {"channel", t.a.entry->channels[0].pNode}};
    for (const auto& i : icons) {
        RECT at = {};
        ASSERT_TRUE(PumpUntil([&] { return PartOf(tree, i.node, 1, &at); }, 30000)) << i.row << " row not shown";
        size_t n = 0;
        EXPECT_TRUE(PumpUntil([&] { return (n = colours(PixelsOf(treeWnd, at))) >= 3; }, 10000))
            << i.row << " icon: " << n << " colour(s) in its field";
    }

    // The check box's field: its outermost pixels all the row's background.
    RECT box = {};
    ASSERT_TRUE(PartOf(tree, vehicle, 2, &box));
    const std::vector<unsigned char> px = PixelsOf(treeWnd, box);
    const int w = box.right - box.left, h = box.bottom - box.top;
    ASSERT_EQ((size_t)w * h * 3, px.size());
    int drawnOnTheEdge = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x != 0 && y != 0 && x != w - 1 && y != h - 1)
                continue;
            const unsigned char* p = &px[((size_t)y * w + x) * 3];
            drawnOnTheEdge += p[0] != px[0] || p[1] != px[1] || p[2] != px[2];
        }
    EXPECT_EQ(0, drawnOnTheEdge) << "the check box draws to the edges of its field";

    // Expand marks: the collapsed vehicle's and the expanded one's.
    RECT collapsed = {}, expanded = {};
    ASSERT_TRUE(PartOf(tree, other->pNode, 3, &collapsed));
    ASSERT_TRUE(PartOf(tree, vehicle, 3, &expanded));
    ASSERT_EQ(other->pNode->GetNodeExpandBTN(), other->pNode->GetCtrlByIndex(3));
    EXPECT_NE(PixelsOf(treeWnd, collapsed), PixelsOf(treeWnd, expanded))
        << "a collapsed row's expand mark is that of an expanded one";
}

}  // namespace
