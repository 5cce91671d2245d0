// The vehicle tree against a logged-in session of the video simulator
// (tools/gps_sim_video.py): departments, vehicles with a device code and
// their named or default channels; a second load; icons following channel
// states posted from another thread; search; the tree's commands as panel
// messages; the rename dialog's round trip through the server. And the plain
// rules of channel records: fields cut on character boundaries.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tree/ChannelNameCore.h"
#include "DHVideoDP.h"
#include "DeviceManager.h"
#include "CtrlExEdit.h"
#include "page/Frame.h"
#include "ModuleInterface.h"
#include "global/ModuleRequestTable.h"
#include "OperatorLoginInfo.h"
#include "PageRequest.h"
#include "module/OverlayStatusCache.h"
#include "PluginFixture.h"
#include "module/QuillonModule.h"
#include "CodePageText.h"
#include "ProductUtility.h"
#include "ScopedCS.h"
#include "ShellTestSupport.h"
#include "tree/UI_BusTree.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "tree/UI_SetChannelName.h"
#include "live/UI_VideoWnd.h"
#include "VendorFixture.h"
#include "module/VideoState.h"
#include "common/CommonMethod.h"
#include "ctrls/CtrlRelTree.h"
#include "fleet/BaseBusInfo.h"
#include "rfc/client/ClientRecords.h"

using namespace plugin_test;
using vantrel::HandlePageRequest;

namespace {

// ---- plain rules ----

TEST(ChannelRecords, NamesAreCutOnCharacterBoundariesAndCodesSplitAtTheFirstColon)
{
    // "\xC7\xB0\xC3\xC5" is two GBK characters.
    struct Cut
    {
        std::string text;
        size_t max, want;
    } cuts[] = {
        {"abc", 5, 3},
        {"abc", 2, 2},
        {"a\xC7\xB0\xC3\xC5", 2, 1},   // the lead byte of the first character does not fit alone
        {"a\xC7\xB0\xC3\xC5", 3, 3},
        {"a\xC7\xB0\xC3\xC5", 4, 3},
        {"\xC7\xB0\xC3\xC5", 4, 4},
        {"\xC7", 4, 1},                 // a lead byte at the end stands alone
        {std::string("a\0b", 3), 3, 1},
    };
    for (const Cut& c : cuts)
        EXPECT_EQ(c.want, codepage::AnsiPrefixBytes(c.text.data(), c.text.size(), c.max)) << c.text << " " << c.max;

    struct Rec
    {
        std::string name, code;
        std::string wantName, wantDevice;
        int wantChannel;
    } recs[] = {
        {"Gate", "DV00001:3", "Gate", "DV00001", 3},
        {"", "DV00002:2", "Channel02", "DV00002", 2},
        {"", "7", "Channel07", "7", 7},                  // no colon: the whole text is both
        {"x", "A:B:4", "x", "A", 0},                      // split at the first colon only
    };
    for (const Rec& r : recs) {
        RFCClient2::CFunCodeParam p;
        p.ChannelID = 101;
        p.SecondID = 5001;
        p.ChannelName = r.name;
        p.ParamText = r.code;
        tagVideoChannelInfo info;
        FillVideoChannelInfo(p, "Channel", &info);
        EXPECT_EQ(101, info.nID);
        EXPECT_EQ(5001, info.nSecondID);
        EXPECT_EQ(r.wantName, std::string(info.szName)) << r.code;
        EXPECT_EQ(r.wantDevice, std::string(info.szDeviceCode)) << r.code;
        EXPECT_EQ(r.wantChannel, info.nChannel) << r.code;
    }

    // 30 two-byte characters into a 50-byte field: 24 whole ones, never half of the 25th.
    RFCClient2::CFunCodeParam p;
    for (int i = 0; i < 30; ++i)
        p.ChannelName += "\xC7\xB0";
    p.ParamText = "D:1";
    tagVideoChannelInfo info;
    FillVideoChannelInfo(p, "Channel", &info);
    EXPECT_EQ(48u, strlen(info.szName));
    RFCClient2::CFunCodeParam q = p;
    q.ChannelName = "a" + p.ChannelName;   // odd start: 1 + 24 * 2 = 49 bytes fit
    FillVideoChannelInfo(q, "Channel", &info);
    EXPECT_EQ(49u, strlen(info.szName));
    EXPECT_EQ('\xB0', info.szName[48]);
    // A lead byte before a byte that cannot trail it is a character of its own:
    // kept when it fits, and the byte after it not taken with it.
    q.ChannelName = std::string(48, 'x') + "\xC7" "1";
    FillVideoChannelInfo(q, "Channel", &info);
    EXPECT_EQ(std::string(48, 'x') + "\xC7", std::string(info.szName));
}

TEST(ChannelRecords, PopupHeightFollowsItsRows)
{
    const int rows[][2] = {{0, 22}, {1, 22}, {2, 42}, {3, 62}, {6, 122}, {7, 142}, {40, 142}};
    for (const auto& r : rows)
        EXPECT_EQ(r[1], PopupListHeight(r[0])) << r[0];
}

// ---- the tree against the simulator ----

// What the panels hear from the tree.
struct Recorder : CUI_Base_UseMsg
{
    int OnPanelMsg(int code, unsigned int wParam, int lParam) override
    {
        std::lock_guard<std::mutex> lock(m);
        msgs.push_back({code, wParam, lParam});
        return 0;
    }
    struct Msg
    {
        int code;
        unsigned w;
        int l;
    };
    std::vector<Msg> Take()
    {
        std::lock_guard<std::mutex> lock(m);
        std::vector<Msg> out;
        out.swap(msgs);
        return out;
    }
    std::mutex m;
    std::vector<Msg> msgs;
};

CUI_BusTree* g_tree = nullptr;
WNDPROC g_hostProc = nullptr;
std::atomic<int> g_reloads(0);

// The shell's main window as far as the tree needs it: the reload request
// comes back as the notification 0xA900 on this thread.
LRESULT CALLBACK HostProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_MODULE_REQUEST) {
        // as the shell: only a block the module entered in the table is read
        ModuleRequest* r = reinterpret_cast<ModuleRequest*>(lParam);
        if (!CModuleRequestTable::Take(r, wParam)) return 0;
        if (g_tree && strcmp(r->szModuleId, "100000002") == 0) {
            ++g_reloads;
            g_tree->Notify((unsigned)wParam, r);
        }
        free(r);
        return 1;
    }
    return CallWindowProcW(g_hostProc, h, msg, wParam, lParam);
}

class TreeSession
{
public:
    TreeSession() { g_nTreeWaitMs = 100; }   // the tree sees the loaded session without the product's second
    ~TreeSession()
    {
        if (holder.pSession)
            HandlePageRequest(holder, "{\"method\": \"logout\", \"param\": {}}");
        g_nTreeWaitMs = 1000;
    }
    ::testing::AssertionResult Login(const std::string& options)
    {
        if (!sim.Start("gps_sim_video.py", options))
            return ::testing::AssertionFailure() << "simulator did not start";
        const std::string req = "{\"method\": \"login\", \"param\": {\"username\": \"op\", \"password\": \"secret\", "
                                "\"ip\": \"127.0.0.1\", \"port\": \"" +
                                std::to_string(sim.port()) + "\"}}";
        HandlePageRequest(holder, req);
        if (!holder.pSession || !host.WaitText("{\"method\": \"login\", \"result\": \"1\"}", 20000))
            return ::testing::AssertionFailure() << "no login: " << sim.Log();
        if (!sim.WaitForLog("COUNTS-REQ", 10000))
            return ::testing::AssertionFailure() << "no counts request: " << sim.Log();
        testsupport::FastSessionLink::SkipQuietTime();
        if (!host.WaitText("{\"method\": \"notice\",  \"info\": \"alldataloaded\"}", 30000))
            return ::testing::AssertionFailure() << "download did not end: " << sim.Log();
        return ::testing::AssertionSuccess();
    }
    testsupport::FastSessionLink link;   // first in, last out: the logout runs on the fast link
    shelltest::Simulator sim;
    shelltest::RecordingHost host;
    SessionHolder holder = {nullptr, &host};
};

// Every node below the template, depth first: (wParam, lParam, label).
struct NodeRow
{
    unsigned w;
    long l;
    std::wstring text;
    int depth;
    CHMICtrlRelTreeNode* node;
};
void Walk(CHMICtrlRelTreeNode* n, int depth, std::vector<NodeRow>& out)
{
    unsigned w = 0;
    long l = 0;
    n->GetParam(w, l);
    const wchar_t* t = n->GetNodeBTN() ? n->GetNodeBTN()->GetText() : nullptr;
    out.push_back({w, l, t ? t : L"", depth, n});
    for (int i = 0; i < n->GetChildNodeSize(); ++i)
        Walk(n->GetChildNode(i), depth + 1, out);
}
// The tree's handling of an event on one of node's buttons, as the tree
// control delivers it; returns what the tree set in handled.
int NodeEvent(CUI_BusTree* tree, CHMICtrlRelTreeNode* node, CHMICtrlBase* button, int event)
{
    unsigned w = 0;
    long l = 0;
    node->GetParam(w, l);
    int handled = 0;
    tree->OnNodeEvent(button, event, w, l, &handled);
    return handled;
}

// A click on node's check box that leaves it in state check.
void ClickCheck(CUI_BusTree* tree, CHMICtrlRelTreeNode* node, int check)
{
    node->GetNodeCheckBTN()->SetCheck(check);
    NodeEvent(tree, node, node->GetNodeCheckBTN(), CTRL_EVENT_CLICK);
}

std::vector<NodeRow> Nodes(CHMICtrlRelTree* tree)
{
    std::vector<NodeRow> out;
    for (int i = 1; i < tree->GetChildNodeSize(); ++i)
        Walk(tree->GetChildNode(i), 0, out);
    return out;
}

std::vector<std::pair<int, std::wstring>> ChannelsOf(const std::vector<NodeRow>& rows, IBusInfo* bus)
{
    std::vector<std::pair<int, std::wstring>> out;
    for (const NodeRow& r : rows)
        if (r.w == (unsigned)(UINT_PTR)bus && r.l >= kTreeChannelParamBase)
            out.push_back(std::make_pair((int)(r.l - kTreeChannelParamBase), r.text));
    return out;
}

XBMP* StatusImage(CHMICtrlRelTreeNode* node, int index)
{
    CHMICtrlBase* c = node ? node->GetCtrlByIndex(index) : nullptr;
    return c ? c->GetImage(0) : nullptr;
}

struct PostArgs
{
    CUI_BusTree* tree;
    VehicleEntry* entry;
    int channel;
};
unsigned __stdcall PaneWorker(void* p)
{
    PostArgs* a = static_cast<PostArgs*>(p);
    BroadcastPanelMsg(nullptr, PANEL_MSG_CHANNEL_STATE, PanelChannelParam(a->channel), (int)(INT_PTR)a->entry);
    return 0;
}

// A tree loaded once from the simulator for the cases of one suite: they
// share its hosted copy and its session (loading takes most of a case's
// time). Each case sets the channel states it reads.
struct LoadedTree
{
    TreeSession s;
    COperatorLoginInfo* session = nullptr;
    XApp* app = nullptr;
    XWnd host;
    Recorder rec;
    CSystemSettingData settings;
    CUI_BusTree* tree = nullptr;
    IBusInfo* bus[7] = {};
};

class BusTreeLoaded : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!IsHosted())
            return;
        CoInitialize(nullptr);
        w = new LoadedTree;
        ASSERT_TRUE(w->s.Login("--departments 2 --vehicles 6 --video-devices 4 --channel-name 1:1:Front "
                               "--channel-name 1:3:Rear --channel-name 2:2:"));
        w->session = w->s.holder.pSession;
        ASSERT_EQ(1, XApp::LoadFileEx(&w->app, ResLayout().c_str(), ResLanguage().c_str()));
        RECT hr = {0, 0, 260, 576};
        ASSERT_TRUE(w->host.Create(L"Tp_QuillonContentLeft", nullptr, nullptr, &hr, WS_POPUP | WS_VISIBLE, 0, FALSE));
        g_hostProc = (WNDPROC)SetWindowLongPtrW(w->host.GetSafeHwnd(), GWLP_WNDPROC, (LONG_PTR)&HostProc);
        ClearPanelMsg();
        RegisterPanelMsg(&w->rec);
        g_bVendorSdkLoaded = 1;
        g_nViewMode = VIEW_MODE_LIVE;
        w->tree = new CUI_BusTree("100000002", 0);
        g_tree = w->tree;
        w->tree->SetSession(w->session, &w->settings);
        RECT tr = {0, 36, 260, 576};
        ASSERT_TRUE(w->tree->Create(L"Tp_QuillonTree", &w->host, nullptr, &tr, 0x50000000, 0, FALSE));
        ASSERT_TRUE(PumpUntil([&] { return w->tree->IsLoaded() != 0; }, 60000)) << w->s.sim.Log();
        for (int n = 1; n <= 6; ++n)
            w->bus[n] = w->session->FindBusInfoFromBusID(100000 + n);
        loaded = true;
    }
    static void TearDownTestSuite()
    {
        if (!w)
            return;
        if (w->tree) {
            w->tree->Destroy(0, TRUE);
            g_tree = nullptr;
            delete w->tree;
        }
        ClearPanelMsg();
        w->host.Destroy(0, TRUE);
        XApp::DeleteInstance();
        CoUninitialize();
        delete w;   // the session logs out last
        w = nullptr;
    }
    void SetUp() override
    {
        if (w)
            w->rec.Take();
    }

    // Vehicle n's entry (the current one: a load replaces the entries).
    static VehicleEntry* Entry(int n) { return w->tree->FindEntry(w->bus[n]); }
    // Channel 2 of vehicle 3 live and recording, the rest of it idle.
    static void SetThirdVehicleLive()
    {
        VehicleEntry* e3 = Entry(3);
        CScopedCS<CRITICAL_SECTION> lock(e3->cs);
        for (ChannelState& c : e3->channels)
            c.bLive = c.bRecording = c.bStarting = c.bStopping = 0;
        e3->channels[1].bLive = 1;
        e3->channels[1].bRecording = 1;
        e3->nLiveCount = 1;
    }

    static LoadedTree* w;
    static bool loaded;
};
LoadedTree* BusTreeLoaded::w = nullptr;
bool BusTreeLoaded::loaded = false;

// In the hosted copy, each case needs the tree the suite loaded.
#define WITH_LOADED_TREE()   \
    RUN_HOSTED_TOGETHER();   \
    ASSERT_TRUE(loaded) << "the shared tree did not load"

TEST_F(BusTreeLoaded, LoadsDepartmentsVideoVehiclesAndTheirChannels)
{
    WITH_LOADED_TREE();
    CUI_BusTree* tree = w->tree;
    IBusInfo** bus = w->bus;
    EXPECT_EQ(1, w->settings.m_byFlag);
    EXPECT_EQ(1, w->s.sim.Occurrences("NAMES-QUERY 903 4")) << w->s.sim.Log();
    EXPECT_EQ(1, g_reloads.load());

    // Departments, the four vehicles with a device code, their channels.
    std::vector<NodeRow> rows = Nodes(tree->GetTreeCtrl());
    int departments = 0;
    for (const NodeRow& r : rows)
        departments += (r.l >> 16) >= 1 && (r.l >> 16) <= 3 && r.l < kTreeChannelParamBase;
    EXPECT_EQ(2, departments);
    EXPECT_EQ(4, tree->GetVehicleCount());
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(n <= 4, tree->FindEntry(bus[n]) != nullptr) << n;
    typedef std::vector<std::pair<int, std::wstring>> Chans;
    EXPECT_EQ((Chans{{1, L"Front"}, {3, L"Rear"}}), ChannelsOf(rows, bus[1]));
    EXPECT_EQ((Chans{{2, L"Channel02"}}), ChannelsOf(rows, bus[2]));
    EXPECT_EQ((Chans{{1, L"Channel01"}, {2, L"Channel02"}, {3, L"Channel03"}, {4, L"Channel04"}}),
              ChannelsOf(rows, bus[3]));
    EXPECT_EQ(2u, tree->FindEntry(bus[1])->channels.size());
    EXPECT_EQ(4u, tree->FindEntry(bus[4])->channels.size());

    // A second load replaces the nodes instead of adding them again.
    const size_t before = rows.size();
    tree->LoadTree();
    rows = Nodes(tree->GetTreeCtrl());
    EXPECT_EQ(before, rows.size());
    EXPECT_EQ(4, tree->GetVehicleCount());
}

TEST_F(BusTreeLoaded, RelabelsEveryVehicleInTheChosenMode)
{
    WITH_LOADED_TREE();
    // The worker asks, the UI thread relabels every vehicle.
    auto label = [&](int n) {
        const wchar_t* t = Entry(n)->pNode->GetNodeBTN()->GetText();
        return std::wstring(t ? t : L"");
    };
    EXPECT_EQ(L"P00001", label(1));
    struct Mode
    {
        int mode;
        const wchar_t* want1;
        const wchar_t* want4;
    } modes[] = {{0, L"V000001", L"V000004"}, {2, L"V000001|P00001", L"V000004|P00004"}, {1, L"P00001", L"P00004"}};
    for (const Mode& m : modes) {
        w->tree->SetLabelMode(m.mode);
        EXPECT_TRUE(PumpUntil([&] { return label(1) == m.want1; }, 10000)) << m.mode;
        EXPECT_EQ(m.want4, label(4)) << m.mode;
    }
}

TEST_F(BusTreeLoaded, IconsFollowChannelStatesPostedFromPaneWorkers)
{
    WITH_LOADED_TREE();
    CUI_BusTree* tree = w->tree;
    // A pane worker's state change reaches the icons through the UI thread.
    ProductUtility pu;
    XBMP* idle = w->app->GetLibImage().NewBmp(pu.GetPath(ProductUtility::PATH_LAYOUT_IMAGES,
                                                         L"Quillon\\VideoStatus\\VIDEO_STATUS0.png").c_str());
    XBMP* live = w->app->GetLibImage().NewBmp(pu.GetPath(ProductUtility::PATH_LAYOUT_IMAGES,
                                                         L"Quillon\\VideoStatus\\VIDEO_STATUS1.png").c_str());
    XBMP* recording = w->app->GetLibImage().NewBmp(pu.GetPath(ProductUtility::PATH_LAYOUT_IMAGES,
                                                              L"Quillon\\VideoStatus\\VIDEO_STATUS3.png").c_str());
    ASSERT_TRUE(idle && live && recording);
    VehicleEntry* e3 = Entry(3);
    VehicleEntry* e1 = Entry(1);
    ASSERT_TRUE(e1 && e3);
    CHMICtrlRelTreeNode* ch2 = e3->channels[1].pNode;
    EXPECT_EQ(idle, StatusImage(ch2, RELTREE_IDX_EXTRA_FIRST));
    SetThirdVehicleLive();
    PostArgs args = {tree, e3, 2};
    HANDLE worker = (HANDLE)_beginthreadex(nullptr, 0, &PaneWorker, &args, 0, nullptr);
    testsupport::JoinThreadOrEnd(worker, 10000, "pane worker");
    EXPECT_EQ(idle, StatusImage(ch2, RELTREE_IDX_EXTRA_FIRST));   // not touched on the worker
    ASSERT_TRUE(PumpUntil([&] { return StatusImage(ch2, RELTREE_IDX_EXTRA_FIRST) == live; }, 10000));
    EXPECT_EQ(recording, StatusImage(ch2, RELTREE_IDX_EXTRA_FIRST + 1));
    EXPECT_EQ(live, StatusImage(e3->pNode, RELTREE_IDX_EXTRA_FIRST));
    EXPECT_EQ(idle, StatusImage(e3->channels[0].pNode, RELTREE_IDX_EXTRA_FIRST));
    // For a person to look at: the expanded vehicle and its live channel.
    XWnd& host = w->host;
    e3->pDepNode->Expand(1, 1);
    e3->pNode->Expand(1, 1);
    e1->pNode->Expand(1, 1);
    InvalidateRect(host.GetSafeHwnd(), nullptr, FALSE);
    UpdateWindow(host.GetSafeHwnd());
    EXPECT_TRUE(SaveWindowBmp(host.GetSafeHwnd(), ArtefactsFolder() + L"\\video_vehicle_tree.bmp"));

    // A real pane's stop turns the icons back; its worker reports through
    // the right panel's relay.
    {
        CScopedCS<CRITICAL_SECTION> lock(e3->cs);
        e3->channels[1].bRecording = 0;
    }
    CUI_RightUIContainer relay(nullptr);
    CUI_VideoWnd* pane = new CUI_VideoWnd;
    pane->m_pOwner = &relay;
    RECT pr = {0, 0, 16, 16};
    pane->Create(host.GetSafeHwnd(), &pr, nullptr, WS_CHILD);
    ASSERT_NE(nullptr, pane->m_hWnd);
    pane->SetEntry(e3, 2);
    pane->m_bIdle = 0;
    ASSERT_TRUE(pane->StopMonitor("DV00003", 2));
    EXPECT_TRUE(PumpUntil([&] { return StatusImage(ch2, RELTREE_IDX_EXTRA_FIRST) == idle && pane->m_bIdle; },
                          20000))
        << "the channel icon did not follow the pane";
    EXPECT_EQ(idle, StatusImage(ch2, RELTREE_IDX_EXTRA_FIRST + 1));
    EXPECT_EQ(idle, StatusImage(e3->pNode, RELTREE_IDX_EXTRA_FIRST));
    EXPECT_EQ(0, e3->nLiveCount);
    CUI_VideoWnd::Release(pane);
}

TEST_F(BusTreeLoaded, SearchesByFieldAndGoesToTheVehicleFound)
{
    WITH_LOADED_TREE();
    CUI_BusTree* tree = w->tree;
    IBusInfo** bus = w->bus;
    // By plate, case-insensitive anywhere in the text; by driver.
    EXPECT_EQ(4, tree->GetSearchBox().GetItemCount());
    EXPECT_EQ(4u, tree->GetSearchBox().Filter(L"p0000").size());
    ASSERT_EQ(1u, tree->GetSearchBox().Filter(L"0003").size());
    EXPECT_EQ((DWORD)(UINT_PTR)bus[3], tree->GetSearchBox().Filter(L"0003")[0].first);
    // One match moves the tree to the vehicle without a popup.
    tree->GetSearchBox().FilterAndShow(L"p00003");
    EXPECT_FALSE(tree->GetSearchBox().IsPopupVisible());
    EXPECT_EQ(1, tree->FindEntry(bus[3])->pNode->GetCheck());
    // Several show the popup, whose pick selects the vehicle.
    tree->GetSearchBox().FilterAndShow(L"P0000");
    ASSERT_TRUE(tree->GetSearchBox().IsPopupVisible());
    EXPECT_EQ(4, tree->GetSearchBox().GetPopup()->GetRowCount());
    CUITp_PopupList* popup = tree->GetSearchBox().GetPopup();
    int row2 = -1;
    for (int r = 0; r < popup->GetRowCount(); ++r)
        if (popup->GetRowKey(r) == (DWORD)(UINT_PTR)bus[2])
            row2 = r;
    ASSERT_GE(row2, 0);
    popup->Pick(row2);
    EXPECT_EQ(1, tree->FindEntry(bus[2])->pNode->GetCheck());
    EXPECT_EQ(0, tree->FindEntry(bus[3])->pNode->GetCheck());
    EXPECT_TRUE(PumpUntil([&] { return !tree->GetSearchBox().IsPopupVisible(); }, 5000));
    // None matches: one row says so, picks nothing and goes by itself.
    tree->GetSearchBox().FilterAndShow(L"NO SUCH PLATE");
    ASSERT_TRUE(tree->GetSearchBox().IsPopupVisible());
    ASSERT_EQ(1, popup->GetRowCount());
    EXPECT_EQ(0u, popup->GetRowKey(0));
    EXPECT_TRUE(PumpUntil([&] { return !tree->GetSearchBox().IsPopupVisible(); }, 10000)) << "the row stays";
    EXPECT_EQ(1, tree->FindEntry(bus[2])->pNode->GetCheck()) << "the selection stays";
    // The search field as the shell sets it: a block whose int at byte 39 is
    // 0 and whose int at byte 43 is the field; another flag changes nothing.
    auto field = [&](int flag, int which) {
        unsigned char block[64] = {0};
        memcpy(block + 39, &flag, 4);
        memcpy(block + 43, &which, 4);
        return tree->Notify(0xA8460000u, block);
    };
    EXPECT_EQ(0, field(0, SEARCH_FIELD_DRIVER));
    EXPECT_EQ(4u, tree->GetSearchBox().Filter(L"DRV").size());
    EXPECT_EQ(0, field(1, SEARCH_FIELD_COMPANY));
    EXPECT_EQ(4u, tree->GetSearchBox().Filter(L"DRV").size()) << "a block with another flag set the field";
    EXPECT_EQ(0, field(0, 99));
    EXPECT_EQ(4u, tree->GetSearchBox().Filter(L"DRV").size()) << "an unknown field was taken";
    EXPECT_EQ(1, tree->Notify(0xA8460000u, nullptr));
    EXPECT_EQ(0, field(0, SEARCH_FIELD_COMPANY));
    EXPECT_EQ(2, tree->GetSearchBox().GetItemCount());
    EXPECT_EQ(0, field(0, SEARCH_FIELD_PLATE));
    EXPECT_EQ(4u, tree->GetSearchBox().Filter(L"P0000").size());
}

TEST_F(BusTreeLoaded, AddressNoticesFillTheOverlayRecordsOfVideoVehicles)
{
    WITH_LOADED_TREE();
    // An address text from the shell's lookup thread fills the vehicle's
    // overlay record; a vehicle without video is passed over.
    ASSERT_EQ(nullptr, GetOverlayStatusCache().Find("DV00002"));
    struct Notice
    {
        CUI_BusTree* tree;
        IBusInfo* bus;
        static unsigned __stdcall Run(void* p)
        {
            Notice* n = static_cast<Notice*>(p);
            n->tree->Notify(0xA8010002u, n->bus);
            return 0;
        }
    };
    for (IBusInfo* b : {w->bus[2], w->bus[5]}) {
        Notice n = {w->tree, b};
        HANDLE t = (HANDLE)_beginthreadex(nullptr, 0, &Notice::Run, &n, 0, nullptr);
        ASSERT_NE(nullptr, t);
        EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(t, 0) == WAIT_OBJECT_0; }, 10000));
        CloseHandle(t);
    }
    OverlayStatus* second = GetOverlayStatusCache().Find("DV00002");
    ASSERT_NE(nullptr, second);
    CScopedCS<CRITICAL_SECTION> lock(second->pLock);
    EXPECT_EQ("P00002", second->strPlate);
}

TEST_F(BusTreeLoaded, DoubleClicksAndMenuCommandsBecomePanelMessages)
{
    WITH_LOADED_TREE();
    CUI_BusTree* tree = w->tree;
    IBusInfo** bus = w->bus;
    Recorder& rec = w->rec;
    SetThirdVehicleLive();
    VehicleEntry* e1 = Entry(1);
    VehicleEntry* e3 = Entry(3);
    CHMICtrlRelTreeNode* ch2 = e3->channels[1].pNode;

    // Double clicks by view mode, on idle and live channels.
    CHMICtrlRelTreeNode* front = e1->channels[0].pNode;
    struct Dbl
    {
        int mode;
        CHMICtrlRelTreeNode* node;
        VehicleEntry* entry;
        int channel;
        int code;   // 0: nothing
        int lparam;
    } dbls[] = {
        {VIEW_MODE_LIVE, front, e1, 1, PANEL_MSG_START_MONITOR, (int)(INT_PTR)e1},
        {VIEW_MODE_LIVE, ch2, e3, 2, PANEL_MSG_STOP_MONITOR, (int)(INT_PTR)e3},
        {VIEW_MODE_POLLING, front, e1, 1, 0, 0},
        {VIEW_MODE_REMOTE_REPLAY, front, e1, 1, PANEL_MSG_OPEN_REMOTE_LIST, (int)(INT_PTR)bus[1]},
        {VIEW_MODE_LOCAL_REPLAY, front, e1, 1, 0, 0},
    };
    for (const Dbl& d : dbls) {
        g_nViewMode = d.mode;
        EXPECT_EQ(1, NodeEvent(tree, d.node, d.node->GetNodeBTN(), CTRL_EVENT_DBLCLICK));
        std::vector<Recorder::Msg> got = rec.Take();
        if (!d.code) {
            EXPECT_TRUE(got.empty()) << d.mode;
            continue;
        }
        ASSERT_EQ(1u, got.size()) << d.mode;
        EXPECT_EQ(d.code, got[0].code);
        EXPECT_EQ(PanelChannelParam(d.channel), got[0].w);
        EXPECT_EQ(d.lparam, got[0].l);
        EXPECT_EQ(bus[d.entry == e1 ? 1 : 3], tree->GetSelectedBus());
        EXPECT_EQ(d.channel, tree->GetSelectedChannel());
    }
    g_nViewMode = VIEW_MODE_LIVE;
    // Opening a channel filled the vehicle's overlay lines first.
    OverlayStatus* osd = GetOverlayStatusCache().Find("DV00001");
    ASSERT_NE(nullptr, osd);
    {
        CScopedCS<CRITICAL_SECTION> lock(osd->pLock);
        EXPECT_EQ("P00001", osd->strPlate);
        EXPECT_EQ("drv", osd->strDriver);
    }

    // Menu commands on channel 2 of vehicle 3 (live) and on the vehicle.
    struct Cmd
    {
        int channel, command;
        std::vector<std::pair<int, unsigned>> want;
    } cmds[] = {
        {2, 1, {{PANEL_MSG_START_MONITOR, PanelChannelParam(2)}}},
        {2, 2, {{PANEL_MSG_STOP_MONITOR, PanelChannelParam(2)}}},
        {2, 3, {{PANEL_MSG_SOUND, PanelChannelParam(2, 0)}}},
        {2, 4, {{PANEL_MSG_SOUND, PanelChannelParam(2, 1)}}},
        {2, 5, {{PANEL_MSG_CAPTURE, PanelChannelParam(2)}}},
        {2, 6, {{PANEL_MSG_START_RECORD, PanelChannelParam(2)}}},
        {2, 7, {{PANEL_MSG_STOP_RECORD, PanelChannelParam(2)}}},
        {2, 8, {{PANEL_MSG_SWITCH_STREAM, PanelChannelParam(2, 0)}}},
        {2, 9, {{PANEL_MSG_SWITCH_STREAM, PanelChannelParam(2, 1)}}},
        {2, 10, {{PANEL_MSG_TALK, PanelChannelParam(2, 0)}}},
        {2, 11, {{PANEL_MSG_TALK, PanelChannelParam(2, 1)}}},
        {0, 14, {{PANEL_MSG_STOP_MONITOR, PanelChannelParam(2)}}},
        {0, 15, {{PANEL_MSG_CAPTURE, PanelChannelParam(2)}}},
    };
    for (const Cmd& c : cmds) {
        tree->SetMenuTarget(bus[3], c.channel);
        tree->RunCommand(c.command);
        std::vector<Recorder::Msg> got = rec.Take();
        ASSERT_EQ(c.want.size(), got.size()) << c.command;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.want[i].first, got[i].code) << c.command;
            EXPECT_EQ(c.want[i].second, got[i].w) << c.command;
            EXPECT_EQ((int)(INT_PTR)e3, got[i].l) << c.command;
        }
    }
    // "Watch all" asks the device on a worker: the command returns at once and
    // the offline answer comes back as a message box on the UI thread.
    {
        HWND hostWnd = w->host.GetSafeHwnd();
        ModalDriver drive([](HWND box) { PostMessageW(box, WM_CLOSE, 0, 0); }, 30000,
                          [hostWnd](HWND h) { return h != hostWnd; });
        tree->SetMenuTarget(bus[3], 0);
        tree->RunCommand(13);
        EXPECT_FALSE(drive.acted()) << "the online test held the UI thread";
        EXPECT_TRUE(PumpUntil([&] { return drive.acted(); }, 20000));
        EXPECT_FALSE(drive.timedOut());
    }
    EXPECT_TRUE(rec.Take().empty());

    // A vehicle that is not in the tree: nothing.
    tree->SetMenuTarget(bus[5], 1);
    tree->RunCommand(1);
    EXPECT_TRUE(rec.Take().empty());

    // Menus: the channel menu reflects the live, recording channel; the
    // rename item only for vehicles with named channels.
    ASSERT_TRUE(tree->BuildMenu(bus[3], 2));
    MenuItemRecord item;
    std::vector<int> data, enabled, checked;
    for (int i = 0; i < tree->GetMenu().GetItemCount(); ++i) {
        ASSERT_TRUE(tree->GetMenu().GetItem(i, &item));
        data.push_back(item.nData);
        enabled.push_back(item.bEnabled);
        checked.push_back(item.bChecked);
    }
    EXPECT_EQ((std::vector<int>{2, 3, 7, 5, 10, 8, 9}), data);
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1, 1, 0}), enabled);   // live on the sub stream: main offered
    EXPECT_EQ(1, checked[0]);
    EXPECT_EQ(1, checked[2]);
    ASSERT_TRUE(tree->BuildMenu(bus[1], 1));
    ASSERT_TRUE(tree->GetMenu().GetItem(tree->GetMenu().GetItemCount() - 1, &item));
    EXPECT_EQ(12, item.nData);
    ASSERT_TRUE(tree->BuildMenu(bus[3], 0));
    EXPECT_EQ(4, tree->GetMenu().GetItemCount());
}

TEST_F(BusTreeLoaded, PollingListFollowsTheCheckedVehicles)
{
    WITH_LOADED_TREE();
    CUI_BusTree* tree = w->tree;
    IBusInfo** bus = w->bus;
    Recorder& rec = w->rec;
    // The checked vehicles' pairs, started only when they fill more than one
    // page.
    ScopedSetting grid(g_nGridSize, 2);
    for (int n : {1, 3})
        ClickCheck(tree, tree->FindEntry(bus[n])->pNode, 1);
    struct Poll
    {
        int choice;
        int started;
        size_t pairs;
    } polls[] = {{0, 1, 8}, {2, 0, 0}};
    for (const Poll& p : polls) {
        EXPECT_EQ(p.started, tree->BuildPollingList(p.choice, 1)) << p.choice;
        EXPECT_EQ(p.pairs, tree->GetPollingList().size());
        std::vector<Recorder::Msg> got = rec.Take();
        ASSERT_EQ(p.started ? 1u : 0u, got.size());
        if (p.started)
            EXPECT_EQ(PANEL_MSG_START_POLLING, got[0].code);
    }
    // While polling runs, a check adds the vehicle's pairs and an uncheck is
    // refused when the rest would not fill more than one page.
    ASSERT_EQ(1, tree->BuildPollingList(0, 1));
    rec.Take();
    g_bPolling = 1;
    auto click = [&](int n, int check) {
        std::wstring box;
        ModalDriver driver([&](HWND h) { AnswerBox(h, L"btn_Ok", &box); }, 3000);
        ClickCheck(tree, tree->FindEntry(bus[n])->pNode, check);
        return box;
    };
    struct Check
    {
        int vehicle, check;
        const wchar_t* box;
        size_t pairs;
        int checkedAfter;
    } checks[] = {{3, 0, L"Msg_Box_8", 8, 1}, {2, 1, nullptr, 12, 1}, {3, 0, nullptr, 8, 0}};
    for (const Check& c : checks) {
        SCOPED_TRACE(c.vehicle);
        EXPECT_EQ(c.box ? std::wstring(QuillonLang(c.box)) : std::wstring(), click(c.vehicle, c.check));
        EXPECT_EQ(c.pairs, tree->GetPollingList().size());
        EXPECT_EQ(c.checkedAfter, tree->FindEntry(bus[c.vehicle])->pNode->GetNodeCheckBTN()->IsChecked() ? 1 : 0);
    }
    std::pair<VehicleEntry*, int> last;
    ASSERT_TRUE(tree->GetPollingList().At(7, &last));
    EXPECT_EQ(tree->FindEntry(bus[2]), last.first);
    EXPECT_TRUE(rec.Take().empty()) << "the pairs change in place, no message";
    g_bPolling = 0;
    EXPECT_EQ(1, tree->BuildPollingList(0, 0));
    ASSERT_EQ(1u, rec.Take().size());
}

TEST_F(BusTreeLoaded, RenamesAChannelThroughTheServer)
{
    WITH_LOADED_TREE();
    // The dialog closes with 1 and the name.
    CUI_SetChannelName::SetRemoteFuncMgr(w->session->GetRemoteFuncMgr());
    std::string newName;
    {
        CUI_SetChannelName dlg(static_cast<CBaseBusInfo*>(w->bus[1]), 1, &newName);
        ModalDriver drive([&](HWND) {
            dlg.m_pEdit->SetText(L"Gate", 1);
            dlg.Save();
        });
        RECT rc = {0, 0, 300, 180};
        EXPECT_EQ(1, dlg.DoModal(L"Cons_SetChannelName", &w->host, nullptr, &rc, 0x820B0000, 0));
        EXPECT_TRUE(drive.acted());
        EXPECT_FALSE(drive.timedOut());
    }
    EXPECT_EQ("Gate", newName);
    EXPECT_TRUE(w->s.sim.WaitForLog("NAMES-SET 101 100001 5001 Gate", 5000)) << w->s.sim.Log();
    CUI_SetChannelName::SetRemoteFuncMgr(nullptr);
}

// Last of the suite: the shared tree goes here.
TEST_F(BusTreeLoaded, DestroyingTheTreeDropsEveryVehicleBeforeTheSession)
{
    WITH_LOADED_TREE();
    w->tree->Destroy(0, TRUE);
    EXPECT_EQ(0, w->tree->GetVehicleCount());
    g_tree = nullptr;
    delete w->tree;
    w->tree = nullptr;
}

// More than 250 video vehicles: the names are asked for by user.
TEST(BusTreeHosted, QueriesNamesByUserBeyond250VideoVehicles)
{
    RUN_HOSTED_TOGETHER();
    CoInitialize(nullptr);
    TreeSession s;
    ASSERT_TRUE(s.Login("--departments 3 --vehicles 251 --video-devices 251 --channel-name 251:2:Back "
                        "--rename-result 1"));
    XApp* app = nullptr;
    ASSERT_EQ(1, XApp::LoadFileEx(&app, ResLayout().c_str(), ResLanguage().c_str()));
    XWnd host;
    RECT hr = {0, 0, 260, 576};
    ASSERT_TRUE(host.Create(L"Tp_QuillonContentLeft", nullptr, nullptr, &hr, WS_POPUP | WS_VISIBLE, 0, FALSE));
    g_hostProc = (WNDPROC)SetWindowLongPtrW(host.GetSafeHwnd(), GWLP_WNDPROC, (LONG_PTR)&HostProc);
    CSystemSettingData settings;
    g_bVendorSdkLoaded = 1;
    CUI_BusTree* tree = new CUI_BusTree("100000002", 0);
    g_tree = tree;
    tree->SetSession(s.holder.pSession, &settings);
    RECT tr = {0, 36, 260, 576};
    ASSERT_TRUE(tree->Create(L"Tp_QuillonTree", &host, nullptr, &tr, 0x50000000, 0, FALSE));
    ASSERT_TRUE(PumpUntil([&] { return tree->IsLoaded() != 0; }, 90000)) << s.sim.Log();
    EXPECT_EQ(1, s.sim.Occurrences("NAMES-QUERY 904")) << s.sim.Log();
    EXPECT_EQ(0, s.sim.Occurrences("NAMES-QUERY 903"));
    EXPECT_EQ(251, tree->GetVehicleCount());
    IBusInfo* last = s.holder.pSession->FindBusInfoFromBusID(100251);
    ASSERT_NE(nullptr, tree->FindEntry(last));
    ASSERT_EQ(1u, tree->FindEntry(last)->channels.size());
    EXPECT_EQ(2, tree->FindEntry(last)->channels[0].nChannel);

    // A refused rename keeps the dialog open with the refusal in its status.
    CUI_SetChannelName::SetRemoteFuncMgr(s.holder.pSession->GetRemoteFuncMgr());
    std::string name = "unchanged";
    std::wstring status;
    {
        CUI_SetChannelName dlg(static_cast<CBaseBusInfo*>(last), 2, &name);
        ModalDriver drive([&](HWND w) {
            EXPECT_EQ(std::wstring(L"Back"), dlg.m_pEdit->GetText());
            dlg.m_pEdit->SetText(L"Side", 1);
            dlg.Save();
            const std::wstring refused = QuillonLang(L"Msg_Box_32");
            PumpUntil([&] { return dlg.m_pLbStatus->GetText() && refused == dlg.m_pLbStatus->GetText(); }, 10000);
            status = dlg.m_pLbStatus->GetText() ? dlg.m_pLbStatus->GetText() : L"";
            PostMessageW(w, WM_CLOSE, 0, 0);
        });
        RECT rc = {0, 0, 300, 180};
        EXPECT_NE(1, dlg.DoModal(L"Cons_SetChannelName", &host, nullptr, &rc, 0x820B0000, 0));
        EXPECT_TRUE(drive.acted());
    }
    EXPECT_EQ(std::wstring(QuillonLang(L"Msg_Box_32")), status);
    EXPECT_EQ("unchanged", name);
    EXPECT_EQ(1, s.sim.Occurrences("NAMES-SET 25102 100251 5002 Side")) << s.sim.Log();
    CUI_SetChannelName::SetRemoteFuncMgr(nullptr);

    tree->Destroy(0, TRUE);
    g_tree = nullptr;
    delete tree;
    ClearPanelMsg();
    host.Destroy(0, TRUE);
    XApp::DeleteInstance();
    CoUninitialize();
}

// A hosted tree over Dahua devices DH00001.. (all online): the vendor folder,
// a session logged in to the simulator (two vehicles) and the tree loaded
// in a left-panel host in the view mode given. Taken down as the plug-in
// does, whatever Start reached.
struct DahuaTreeHost
{
    DahuaTreeHost() : sdk(L"DH") { CoInitialize(nullptr); }
    void Start(int devices, int viewMode)
    {
        std::string group = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Organization><Devices>", online;
        for (int i = 1; i <= devices; ++i) {
            const std::string name = "DH0000" + std::to_string(i);
            group += "<Device name=\"" + name + "\" id=\"" + std::to_string(1000020 + i) + "\"/>";
            online += (i > 1 ? "," : "") + name + ":1";
        }
        sdk.WriteFile(L"dgroup.xml", group + "</Devices></Organization>");
        sdk.Value("devices", online);
        ASSERT_TRUE(LoadDahuaSdk());
        CDeviceManager& mgr = GetDeviceManager();
        mgr.SetDahuaServer("127.0.0.1");
        mgr.m_nDahuaPort = 9100;
        ASSERT_TRUE(session.Login("--departments 1 --vehicles 2 --video-devices " + std::to_string(devices) +
                                  " --video-prefix DH"));
        ASSERT_EQ(1, XApp::LoadFileEx(&app, ResLayout().c_str(), ResLanguage().c_str()));
        RECT hr = {0, 0, 260, 576};
        ASSERT_TRUE(host.Create(L"Tp_QuillonContentLeft", nullptr, nullptr, &hr, WS_POPUP | WS_VISIBLE, 0, FALSE));
        g_hostProc = (WNDPROC)SetWindowLongPtrW(host.GetSafeHwnd(), GWLP_WNDPROC, (LONG_PTR)&HostProc);
        ClearPanelMsg();
        g_bVendorSdkLoaded = 1;
        g_nViewMode = viewMode;
        tree = new CUI_BusTree("100000002", 0);
        g_tree = tree;
        tree->SetSession(session.holder.pSession, &settings);
        RECT tr = {0, 36, 260, 576};
        ASSERT_TRUE(tree->Create(L"Tp_QuillonTree", &host, nullptr, &tr, 0x50000000, 0, FALSE));
        ASSERT_TRUE(PumpUntil([&] { return tree->IsLoaded() != 0; }, 60000)) << session.sim.Log();
    }
    ~DahuaTreeHost()
    {
        if (tree) {
            tree->Destroy(0, TRUE);
            g_tree = nullptr;
            delete tree;
        }
        GetDeviceManager().ReleaseAllDevices();
        g_nViewMode = VIEW_MODE_LIVE;
        ClearPanelMsg();
        if (host.GetSafeHwnd())
            host.Destroy(0, TRUE);
        if (app)
            XApp::DeleteInstance();
        CoUninitialize();
    }

    quillontest::VendorFolder sdk;
    TreeSession session;
    XApp* app = nullptr;
    XWnd host;
    CSystemSettingData settings;
    CUI_BusTree* tree = nullptr;
};

TEST(BusTreeHosted, AStreamOpenedAndClosedInAPaneTurnsTheIcons)
{
    RUN_HOSTED_TOGETHER();
    DahuaTreeHost h;
    ASSERT_NO_FATAL_FAILURE(h.Start(1, VIEW_MODE_LIVE));
    CUI_BusTree* tree = h.tree;
    TreeSession& s = h.session;
    VehicleEntry* e = tree->FindEntry(s.holder.pSession->FindBusInfoFromBusID(100001));
    ASSERT_NE(nullptr, e);
    ProductUtility pu;
    auto icon = [&](int digit) {
        return h.app->GetLibImage().NewBmp(
            pu.GetPath(ProductUtility::PATH_LAYOUT_IMAGES,
                       (L"Quillon\\VideoStatus\\VIDEO_STATUS" + std::to_wstring(digit) + L".png").c_str())
                .c_str());
    };
    CHMICtrlRelTreeNode* ch1 = e->channels[0].pNode;
    EXPECT_EQ(icon(0), StatusImage(ch1, RELTREE_IDX_EXTRA_FIRST));

    // The pane's worker reports each change through the right panel's relay.
    CUI_RightUIContainer relay(nullptr);
    CUI_VideoWnd* pane = new CUI_VideoWnd;
    pane->m_pOwner = &relay;
    RECT pr = {0, 0, 160, 120};
    pane->Create(h.host.GetSafeHwnd(), &pr, nullptr, WS_CHILD | WS_VISIBLE);
    ASSERT_NE(nullptr, pane->m_hWnd);
    pane->SetEntry(e, 1);
    pane->m_bIdle = 0;
    pane->PushCommand("DH00001", 1, "P1");
    EXPECT_TRUE(PumpUntil([&] { return StatusImage(ch1, RELTREE_IDX_EXTRA_FIRST) == icon(1); }, 30000))
        << "the channel icon did not turn live";
    EXPECT_EQ(icon(1), StatusImage(e->pNode, RELTREE_IDX_EXTRA_FIRST));
    ASSERT_TRUE(pane->StopMonitor("DH00001", 1));
    EXPECT_TRUE(PumpUntil([&] { return StatusImage(ch1, RELTREE_IDX_EXTRA_FIRST) == icon(0) && pane->m_bIdle; },
                          30000))
        << "the channel icon did not turn idle";
    EXPECT_EQ(icon(0), StatusImage(e->pNode, RELTREE_IDX_EXTRA_FIRST));
    EXPECT_EQ(1u, h.sdk.Calls("DPSDK_GetRealStream").size());
    CUI_VideoWnd::Release(pane);

    // Device information: the driver's code page 936 lines read back as Chinese.
    IBusInfo* bus = s.holder.pSession->FindBusInfoFromBusID(100001);
    std::wstring plate, shown, caption;
    CCommonMethod::GetBusBrand(bus, plate);
    {
        ModalDriver driver([&](HWND h) { AnswerBox(h, L"btn_Ok", &shown, &caption); }, 30000);
        tree->SetMenuTarget(bus, 0);
        tree->RunCommand(16);
        EXPECT_TRUE(driver.acted());
    }
    EXPECT_EQ(L"\x8f66\x724c\x53f7: " + plate + L"\r\n\x8bbe\x5907\x53f7: DH00001\r\n"
              L"\x8bbe\x5907\x5382\x5546: \x5927\x534e\r\n\x670d\x52a1\x5668IP: 127.0.0.1\r\n"
              L"\x7aef\x53e3: 9100\r\n\x8bbe\x5907\x72b6\x6001\xff1a\x5728\x7ebf",
              shown);
    EXPECT_EQ(std::wstring(QuillonLang(L"btn_RealDeviceInfo")), caption);

}

TEST(BusTreeHosted, AReloadDuringPollingEndsPollingAndClosesEveryStream)
{
    RUN_HOSTED_TOGETHER();
    DahuaTreeHost h;
    ASSERT_NO_FATAL_FAILURE(h.Start(2, VIEW_MODE_POLLING));
    CUI_BusTree* tree = h.tree;
    TreeSession& s = h.session;
    std::unique_ptr<CUI_RightUIContainer> right(new CUI_RightUIContainer(nullptr));
    RECT at = {300, 0, 620, 240};
    ASSERT_EQ(1, right->DoModalless(L"Tp_QuillonContainerRight", nullptr, L"Live", &at, WS_POPUP, 0));
    right->ShowWindow(SW_SHOW);
    right->SetGrid(1);
    g_nPollSeconds = 600;   // no page swap while the test runs

    // Both vehicles checked, channel 1 of each: one pane on screen.
    VehicleEntry* first = nullptr;
    for (int n = 1; n <= 2; ++n) {
        VehicleEntry* e = tree->FindEntry(s.holder.pSession->FindBusInfoFromBusID(100000 + n));
        ASSERT_NE(nullptr, e) << n;
        first = first ? first : e;
        ClickCheck(tree, e->pNode, 1);
    }
    ASSERT_EQ(1, tree->BuildPollingList(1, 1));
    g_bPolling = 1;
    ASSERT_TRUE(right->IsPolling());
    first->AddRef();   // to look at once the reload has cut it off
    auto live = [&] {
        CScopedCS<CRITICAL_SECTION> lock(first->cs);
        const int on = first->channels.at(0).bLive;
        return on;
    };
    ASSERT_TRUE(PumpUntil([&] { return live() != 0; }, 30000)) << "polling did not open the first channel";
    const std::vector<CUI_VideoWnd*> page = right->CurrentPage();
    ASSERT_EQ(1u, page.size());

    tree->LoadTree();
    EXPECT_EQ(0, g_bPolling);
    EXPECT_FALSE(right->IsPolling());
    EXPECT_EQ(nullptr, first->pBus);
    EXPECT_TRUE(PumpUntil([&] { return page[0]->m_bIdle && page[0]->QueueSize() == 0 && !live(); }, 30000))
        << "the polling pane kept its stream";
    EXPECT_EQ(h.sdk.Calls("DPSDK_GetRealStream").size(), h.sdk.Calls("DPSDK_CloseRealStreamBySeq").size());
    EXPECT_EQ(0, right->IsAnyVideoOpen());
    first->Release();

    right->Destroy(0, 0);
    right.reset();
}

}  // namespace
