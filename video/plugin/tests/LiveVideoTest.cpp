// The live grid and its panes against the Dahua stand-ins: the right panel as
// a test host window, real vehicle objects, the settings and server records
// of the local database, and the shared message box read from the screen.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>
#include <process.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DBQuillon.h"
#include "DeviceManager.h"
#include "ModuleInterface.h"
#include "global/ModuleRequestTable.h"
#include "module/OverlayStatusCache.h"
#include "PaneFixture.h"
#include "PluginFixture.h"
#include "module/QuillonModule.h"
#include "ScopedCS.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "live/UI_VideoWnd.h"
#include "panelbus/UiDispatch.h"
#include "module/UserSettings.h"
#include "VendorFixture.h"
#include "module/VideoState.h"
#include "bus/BusInfo.h"

using namespace plugin_test;
using namespace quillontest;

namespace {

const char kGroupXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Organization><Devices>"
    "<Device name=\"2001\" id=\"1000021\"/>"
    "<Device name=\"2002\" id=\"1000022\"/>"
    "<Device name=\"2003\" id=\"1000023\"/>"
    "</Devices></Organization>";

// Counts the requests the panes post to the shell's window (and frees them,
// as the shell does).
WNDPROC g_hostProc = nullptr;
std::vector<std::pair<int, void*>> g_requests;
LRESULT CALLBACK HostProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_MODULE_REQUEST) {
        // as the shell: only a block the module entered in the table is read
        ModuleRequest* r = reinterpret_cast<ModuleRequest*>(l);
        if (!CModuleRequestTable::Take(r, w)) return 0;
        if (strcmp(r->szModuleId, "100000002") == 0 && w == ((WPARAM)WM_MODULE_GET_POSITION << 16))
            g_requests.push_back({r->nCode, r->pData});
        free(r);
        return 0;
    }
    return CallWindowProcW(g_hostProc, h, msg, w, l);
}

// The tree's side of the bus: every channel-state report it hears. It is
// registered before the right panel, so onDelivery (when set) runs inside a
// delivery before the right panel gets the message.
struct TreeProbe : public CUI_Base_UseMsg
{
    int OnPanelMsg(int code, unsigned int wParam, int lParam) override
    {
        {
            std::lock_guard<std::mutex> g(m);
            heard.push_back(code);
        }
        if (onDelivery)
            onDelivery(code);
        return 0;
    }
    int Count(int code)
    {
        std::lock_guard<std::mutex> g(m);
        return (int)std::count(heard.begin(), heard.end(), code);
    }
    std::mutex m;
    std::vector<int> heard;
    std::function<void(int code)> onDelivery;
};

class LiveVideo : public DahuaPaneTest
{
protected:
    LiveVideo() : DahuaPaneTest(kGroupXml) {}

    void SetUp() override
    {
        DahuaPaneTest::SetUp();
        if (HasFatalFailure())
            return;
        sdk.Value("devices", "2001:1,2002:1,2003:0");
        sdk.Value("password", "vpass");
        CDBQuillon::m_pInstance->SetDeviceIP({{2, "127.0.0.1", "", 9100, 0, 0, 0, "vuser", "vpass"}});
        CUserSetMap sets;
        sets.Insert(1, MakeUserSet(1, OSD_FIELD_PLATE, L""), nullptr);
        SaveMediaFolders(dir, sets);
        OverlayStatusData d;
        d.strDeviceCode = "2001";
        d.strPlate = "A123";
        GetOverlayStatusCache().Update(d);
        g_nViewMode = VIEW_MODE_LIVE;
        g_nOtherViewMode = VIEW_MODE_REMOTE_REPLAY;
        // The cases share a process: each starts from the module's defaults.
        g_nGridSize = 2;
        g_nPollSeconds = 30;
        g_bPolling = g_bGridFullScreen = 0;
        g_requests.clear();
        RegisterPanelMsg(&tree);

        ASSERT_NO_FATAL_FAILURE(OpenRight(nullptr, L"Live"));
        g_hostProc = (WNDPROC)SetWindowLongPtrW(host, GWLP_WNDPROC, (LONG_PTR)HostProc);
        boxes.reset(new BoxAnswerer(host));
    }
    void TearDown() override
    {
        CloseRight();
        boxes.reset();
        ClearPanelMsg();
        // No device or platform login left for the next case.
        if (releaseDevices) {
            GetDeviceManager().ReleaseAllDevices();
            CDHVideoDPDeviceVideo platform;
            platform.Logout();
        }
        LayoutTest::TearDown();
    }
    // The panel object goes too.
    void CloseRight()
    {
        DahuaPaneTest::CloseRight();
        right.reset();
    }

    void Open(Vehicle& v, int channel, int code = PANEL_MSG_START_MONITOR, int flag = 0)
    {
        BroadcastPanelMsg(&tree, code, PanelChannelParam(channel, flag), (int)(intptr_t)&v.entry);
    }
    bool WaitLive(Vehicle& v, int channel)
    {
        return PumpUntil([&] { return v.State(channel).bLive != 0; }, 30000);
    }

    TreeProbe tree;
    bool releaseDevices = true;
    FastPaneWaits waits;
};

TEST_F(LiveVideo, ChannelsFillTheGridOneFourNineWithOnePositionRequestPerVehicle)
{
    // Settings and server records from the database were applied at creation.
    EXPECT_EQ(OSD_FIELD_PLATE, GetOverlayStatusCache().GetFieldMask());
    EXPECT_EQ(dir.file(L"video"), GetDeviceManager().GetVideoPath());
    EXPECT_EQ(9, right->PaneCount()) << "a 3 x 3 grid at creation";
    right->SetGrid(1);
    ASSERT_EQ(1, g_nGridSize);
    ASSERT_EQ(1u, right->CurrentPage().size());
    EXPECT_EQ(8, right->PoolCount());

    Vehicle a("2001", "A123", {1, 2, 3, 4, 5, 6, 7, 8}), b("2002", "B456", {1});
    Open(a, 1);
    ASSERT_TRUE(WaitLive(a, 1));
    CUI_VideoWnd* pane = right->PaneOf(&a.entry, 1);
    ASSERT_NE(nullptr, pane);
    EXPECT_EQ(0, pane->m_bIdle);
    RECT client;
    GetClientRect(pane->m_hWnd, &client);
    ExpectChangingFramesUnderOverlay(pane->m_hWnd, client.right, client.bottom);
    // The platform login used the database's server and account (the stand-in
    // refuses any other password).
    EXPECT_EQ("DPSDK_Login 127.0.0.1 9100 vuser 2", sdk.Calls("DPSDK_Login ").at(0));
    EXPECT_EQ(1, a.entry.nLiveCount);
    EXPECT_NE(0, a.bus.IsVideoMonitorUseGetPosition());
    EXPECT_GT(tree.Count(PANEL_MSG_CHANNEL_STATE), 0) << "state changes reach the tree";

    struct Step { Vehicle* v; int channel; int grid; };
    const Step steps[] = {{&a, 2, 2}, {&a, 3, 2}, {&a, 4, 2}, {&a, 5, 3}, {&a, 6, 3},
                          {&a, 7, 3}, {&a, 8, 3}, {&b, 1, 3}};
    for (const Step& s : steps) {
        Open(*s.v, s.channel);
        EXPECT_EQ(s.grid, g_nGridSize) << "channel " << s.channel;
    }
    for (const Step& s : steps)
        ASSERT_TRUE(WaitLive(*s.v, s.channel)) << "channel " << s.channel;
    EXPECT_EQ(9, right->PaneCount());
    EXPECT_EQ(8, a.entry.nLiveCount);
    PumpUntil([] { return g_requests.size() >= 2; }, 2000);
    ASSERT_EQ(2u, g_requests.size()) << "one position request per vehicle, not per channel";
    EXPECT_EQ(WM_MODULE_GET_POSITION, g_requests[0].first);
    EXPECT_EQ((void*)static_cast<IBusInfo*>(&a.bus), g_requests[0].second);
    EXPECT_EQ((void*)static_cast<IBusInfo*>(&b.bus), g_requests[1].second);

    // No tenth window, and the grid does not shrink under busy panes.
    Vehicle c("2002", "B456", {2});
    Open(c, 2);
    right->SetGrid(2);
    ASSERT_TRUE(PumpUntil([&] { return boxes->texts.size() >= 2; }, 10000));
    EXPECT_EQ(QuillonLang(L"Msg_Box_5"), boxes->texts[0]);
    EXPECT_EQ(QuillonLang(L"Msg_Box_5"), boxes->texts[1]);
    EXPECT_EQ(QuillonLang(L"Msg_Box_Hint"), boxes->captions[0]);
    EXPECT_EQ(3, g_nGridSize);
    EXPECT_EQ(1, right->IsAnyVideoOpen());

    // Stop all: every pane comes free and the vehicles leave the address queue.
    right->OnPanelMsg(PANEL_MSG_STOP_ALL, 0, 0);
    // Each pane's worker runs its own stop: all of them are waited for.
    ASSERT_TRUE(PumpUntil([&] {
        for (CUI_VideoWnd* p : right->CurrentPage())
            if (!p->m_bIdle)
                return false;
        return right->PaneOf(&a.entry, 8) == nullptr && right->PaneOf(&b.entry, 1) == nullptr &&
               right->PaneOf(&a.entry, 1) == nullptr;
    }, 30000));
    for (CUI_VideoWnd* p : right->CurrentPage())
        EXPECT_EQ(1, p->m_bIdle);
    EXPECT_EQ(0, a.entry.nLiveCount);
    EXPECT_EQ(0, a.bus.IsVideoMonitorUseGetPosition());
    EXPECT_EQ(0, right->IsAnyVideoOpen());
    // A new start after the last stop asks for positions again.
    Open(a, 1);
    ASSERT_TRUE(WaitLive(a, 1));
    PumpUntil([] { return g_requests.size() >= 3; }, 2000);
    EXPECT_EQ(3u, g_requests.size());
}

TEST_F(LiveVideo, OfflineDeviceAndFailingStreamFreeThePane)
{
    Vehicle off("2003", "C789", {1});
    Open(off, 1);
    ASSERT_TRUE(PumpUntil([&] { return !boxes->texts.empty(); }, 20000)) << "no message box";
    EXPECT_EQ(QuillonLang(L"Msg_Box_1"), boxes->texts[0]);
    EXPECT_EQ(nullptr, right->PaneOf(&off.entry, 1));
    for (CUI_VideoWnd* p : right->CurrentPage())
        EXPECT_EQ(1, p->m_bIdle);
    EXPECT_EQ(0, off.State(1).bStarting);
    EXPECT_TRUE(sdk.Calls("DPSDK_GetRealStream").empty());

    // Three tries the retry wait apart, the try showing on the pane.
    sdk.Fail("DPSDK_GetRealStream");
    Vehicle a("2001", "A123", {1});
    Open(a, 1);
    CUI_VideoWnd* pane = right->PaneOf(&a.entry, 1);
    ASSERT_NE(nullptr, pane);
    DWORD seen[3] = {0, 0, 0};
    ASSERT_TRUE(PumpUntil([&] {
        const ChannelState s = a.State(1);
        const DWORD now = GetTickCount();
        if (s.bStarting && s.nTryCount == 0 && !seen[0])
            seen[0] = now;
        if (s.bStarting && s.nTryCount >= 1 && s.nTryCount <= 2 && !seen[s.nTryCount])
            seen[s.nTryCount] = now;
        return boxes->texts.size() >= 2;
    }, 30000)) << "no second message box";
    EXPECT_EQ(QuillonLang(L"Msg_Box_2"), boxes->texts[1]);
    EXPECT_EQ(3u, sdk.Calls("DPSDK_GetRealStream").size());
    ASSERT_TRUE(seen[1] && seen[2]) << "the tries were not shown";
    const DWORD gap = seen[2] - seen[1];
    EXPECT_GE(gap, (DWORD)FastPaneWaits::kRetryMs * 3 / 4);
    EXPECT_LE(gap, (DWORD)FastPaneWaits::kRetryMs + 2000u);
    EXPECT_EQ(1, pane->m_bIdle);
    EXPECT_EQ(nullptr, right->PaneOf(&a.entry, 1));
    const ChannelState s = a.State(1);
    EXPECT_EQ(0, s.bStarting + s.bLive + s.nTryCount);

    // Polling mode shows no box; the pane is freed all the same.
    g_nViewMode = VIEW_MODE_POLLING;
    Open(off, 1);
    ASSERT_TRUE(PumpUntil([&] { return right->PaneOf(&off.entry, 1) == nullptr; }, 20000));
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(2u, boxes->texts.size());
}

TEST_F(LiveVideo, RecordingAndSnapshotWriteNamedFiles)
{
    Vehicle a("2001", "A123", {1});
    Open(a, 1);
    ASSERT_TRUE(WaitLive(a, 1));
    Open(a, 1, PANEL_MSG_START_RECORD);
    ASSERT_TRUE(PumpUntil([&] { return a.State(1).bRecording != 0; }, 20000));
    const std::wstring videoDir = dir.file(L"video");
    std::vector<std::wstring> files;
    ASSERT_TRUE(PumpUntil([&] { files = FilesIn(videoDir); return !files.empty(); }, 10000));
    EXPECT_EQ(0u, files[0].find(L"DH_REC_A123_2001_01_")) << files[0];
    EXPECT_TRUE(PumpUntil([&] { return FileHolds(videoDir + L"\\" + files[0], "DHLIVE"); }, 15000));

    // Snapshot: the box names the saved BMP.
    Open(a, 1, PANEL_MSG_CAPTURE);
    ASSERT_EQ(1u, boxes->texts.size());
    const std::wstring shot = boxes->texts[0];
    EXPECT_EQ(0u, shot.find(dir.file(L"photo"))) << shot;
    EXPECT_EQ(L".bmp", shot.substr(shot.size() - 4));
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(shot, &bytes));
    EXPECT_EQ("BM", bytes.substr(0, 2));
    EXPECT_NE(std::wstring::npos, boxes->captions[0].find(QuillonLang(L"ScreenShotSuccess")));

    // Stopping a recording channel asks; Cancel keeps it playing and recording.
    boxes->answer = L"btn_Cancel";
    Open(a, 1, PANEL_MSG_STOP_MONITOR);
    ASSERT_EQ(2u, boxes->texts.size());
    EXPECT_EQ(QuillonLang(L"Msg_Box_29"), boxes->texts[1]);
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(1, a.State(1).bLive);
    EXPECT_EQ(1, a.State(1).bRecording);
    Open(a, 1, PANEL_MSG_STOP_RECORD);
    ASSERT_TRUE(PumpUntil([&] { return a.State(1).bRecording == 0; }, 20000));
    Open(a, 1, PANEL_MSG_STOP_MONITOR);
    ASSERT_TRUE(PumpUntil([&] { return a.State(1).bLive == 0 && right->PaneOf(&a.entry, 1) == nullptr; }, 20000));
    EXPECT_EQ(2u, boxes->texts.size());
}

// A thread that holds a vehicle entry's lock while it reports a state change
// on the bus (as the pane workers once did), waiting a bounded time for its
// delivery before it lets the lock go.
struct EntryLockHolder
{
    explicit EntryLockHolder(VehicleEntry& e) : entry(e) {}
    ~EntryLockHolder()
    {
        if (thread) {
            testsupport::JoinThreadOrEnd(thread, 30000, "entry lock holder");
            CloseHandle(thread);
        }
        CloseHandle(locked);
    }
    // False when the lock could not be had within the bound (a pane's worker
    // holds it, waiting for the bus): that counts as the freeze too.
    bool Start()
    {
        thread = (HANDLE)_beginthreadex(nullptr, 0, Run, this, 0, nullptr);
        if (WaitForSingleObject(locked, 5000) == WAIT_OBJECT_0)
            return true;
        timedOut = true;
        return false;
    }
    static unsigned __stdcall Report(void* p)
    {
        EntryLockHolder* self = static_cast<EntryLockHolder*>(p);
        BroadcastPanelMsg(nullptr, PANEL_MSG_CHANNEL_STATE, PanelChannelParam(1), (int)(intptr_t)&self->entry);
        return 0;
    }
    static unsigned __stdcall Run(void* p)
    {
        EntryLockHolder* self = static_cast<EntryLockHolder*>(p);
        CScopedCS<CRITICAL_SECTION> lock(self->entry.cs);
        SetEvent(self->locked);
        HANDLE report = (HANDLE)_beginthreadex(nullptr, 0, Report, self, 0, nullptr);
        if (WaitForSingleObject(report, 5000) != WAIT_OBJECT_0)
            self->timedOut = true;
        lock.Release();
        WaitForSingleObject(report, 30000);
        CloseHandle(report);
        self->finished = true;
        return 0;
    }
    VehicleEntry& entry;
    HANDLE locked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = nullptr;
    volatile bool timedOut = false, finished = false;
};

// Every box a bus delivery can reach opens only after the delivery returned:
// its modal loop repaints a pane of the vehicle (which takes the entry's
// lock) while another thread holding that lock waits for the bus.
TEST_F(LiveVideo, BoxesReachedInABusDeliveryOpenAfterItWithoutAFreeze)
{
    boxes.reset();
    ASSERT_TRUE(StartUiDispatch());
    struct DispatchStop
    {
        ~DispatchStop() { StopUiDispatch(); }
    } dispatchStop;
    Vehicle a("2001", "A123", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    g_nGridSize = 3;
    right->ShowMode();
    Open(a, 1);
    ASSERT_TRUE(WaitLive(a, 1));
    Open(a, 1, PANEL_MSG_START_RECORD);
    ASSERT_TRUE(PumpUntil([&] { return a.State(1).bRecording != 0; }, 20000));
    CUI_VideoWnd* pane = right->PaneOf(&a.entry, 1);
    ASSERT_NE(nullptr, pane);

    struct Case
    {
        const char* what;
        std::function<void()> before;
        int code, channel, flag;
        const wchar_t* answer;
        std::function<bool(const std::wstring& text, const std::wstring& caption)> expected;
    } cases[] = {
        {"snapshot result", nullptr, PANEL_MSG_CAPTURE, 1, 0, L"btn_Ok",
         [&](const std::wstring&, const std::wstring& caption) {
             return caption.find(QuillonLang(L"ScreenShotSuccess")) != std::wstring::npos;
         }},
        {"sound failure", [&] { sdk.Fail("PLAY_PlaySoundShare"); }, PANEL_MSG_SOUND, 1, 0, L"btn_Ok",
         [&](const std::wstring& text, const std::wstring&) { return text == QuillonLang(L"Msg_Box_0"); }},
        {"stop-recording question", nullptr, PANEL_MSG_STOP_MONITOR, 1, 0, L"btn_Cancel",
         [&](const std::wstring& text, const std::wstring&) { return text == QuillonLang(L"Msg_Box_29"); }},
        {"no free pane",
         [&] {
             for (int c = 2; c <= 9; ++c)
                 Open(a, c);
         },
         PANEL_MSG_START_MONITOR, 10, 0, L"btn_Ok",
         [&](const std::wstring& text, const std::wstring&) { return text == QuillonLang(L"Msg_Box_5"); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            c.before();
        EntryLockHolder holder(a.entry);
        std::wstring text, caption;
        bool answered = false;
        // Inside the box's loop: the worker takes the entry's lock and reports,
        // the pane repaints, and the box is answered.
        ThreadTicker ticker([&] {
            CFrame* page = XApp::GetInstance()->GetFrameByName(L"Cons_MessageBox");
            if (answered || !page || !page->IsVisible())
                return;
            const HWND box = FindThreadWindow(host);
            if (!box)
                return;
            answered = true;
            if (holder.Start())
                RedrawWindow(pane->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            AnswerBox(box, c.answer, &text, &caption);
        });
        Open(a, c.channel, c.code, c.flag);
        ASSERT_TRUE(PumpUntil([&] { return answered && holder.finished; }, 30000)) << "no box";
        EXPECT_FALSE(holder.timedOut) << "the worker waited out its bound for the bus";
        EXPECT_TRUE(c.expected(text, caption)) << std::string(text.begin(), text.end());
    }
    EXPECT_EQ(1, a.State(1).bLive) << "the stop was declined";
    EXPECT_EQ(3, g_nGridSize);
    // Every pane's worker is done before the next case begins.
    boxes.reset(new BoxAnswerer(host));
    right->OnPanelMsg(PANEL_MSG_STOP_ALL, 0, 0);
    EXPECT_TRUE(PumpUntil([&] {
        for (CUI_VideoWnd* p : right->CurrentPage())
            if (!p->m_bIdle || p->QueueSize() != 0)
                return false;
        return true;
    }, 30000));
}

// A worker reports a channel's state over the bus while the UI thread, inside
// a delivery (it holds the bus), works on another channel of the same vehicle
// (stop, sound, talk, stream switch), which takes the vehicle entry's lock.
// The delivery waits inside the bus until the worker is at its report: it
// holds the entry's lock then, or has changed the state and let the lock go.
// A report sent with the lock held never ends: the case runs in a copy of its
// own that must end within the bound.
TEST_F(LiveVideo, AWorkersReportAndAnOperationInABusDeliveryOnTheSameVehicleBothEnd)
{
    RUN_HOSTED_WITHIN(120000);
    g_nGridSize = 2;
    right->ShowMode();
    Vehicle a("2001", "A123", {1, 2});
    Open(a, 2);
    ASSERT_TRUE(WaitLive(a, 2));

    // In the delivery of the operation: until the start of channel 1 is seen
    // at its report (bounded; false when it never was).
    bool armed = false, atReport = false;
    tree.onDelivery = [&](int code) {
        if (!armed || code == PANEL_MSG_CHANNEL_STATE || code == PANEL_MSG_START_MONITOR)
            return;
        armed = false;
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < 10000) {
            if (!TryEnterCriticalSection(&a.entry.cs)) {
                atReport = true;   // the worker holds it
                return;
            }
            bool started = false;
            for (const ChannelState& c : a.entry.channels)
                if (c.nChannel == 1)
                    started = c.bStarting || c.bLive;
            LeaveCriticalSection(&a.entry.cs);
            if (started) {
                atReport = true;   // changed; the report is on its way to the bus
                return;
            }
            SwitchToThread();
        }
    };
    struct Op
    {
        const char* what;
        int code;
    } ops[] = {{"stop", PANEL_MSG_STOP_MONITOR},
               {"sound", PANEL_MSG_SOUND},
               {"talk", PANEL_MSG_TALK},
               {"stream switch", PANEL_MSG_SWITCH_STREAM}};
    // Sound and talk are switched on and off in turn (a stop switches both
    // off); the stream goes to main and sub in turn.
    int soundOff = 1, talkOff = 1, sub = 0;
    const int kRounds = 24;
    for (int r = 0; r < kRounds; ++r) {
        const Op& op = ops[r % 4];
        int flag = 0;
        if (op.code == PANEL_MSG_SOUND)
            flag = soundOff = !soundOff;
        else if (op.code == PANEL_MSG_TALK)
            flag = talkOff = !talkOff;
        else if (op.code == PANEL_MSG_SWITCH_STREAM)
            flag = sub = !sub;
        else
            soundOff = talkOff = 1;
        SCOPED_TRACE(std::string(op.what) + " in round " + std::to_string(r));
        armed = true;
        atReport = false;
        Open(a, 1);
        BroadcastPanelMsg(nullptr, op.code, PanelChannelParam(2, flag), (int)(intptr_t)&a.entry);
        ASSERT_TRUE(atReport) << "the worker never reached its report";
        ASSERT_TRUE(WaitLive(a, 1));
        if (op.code == PANEL_MSG_STOP_MONITOR) {
            ASSERT_TRUE(PumpUntil([&] { return !a.State(2).bLive && right->PaneOf(&a.entry, 2) == nullptr; }, 20000));
            Open(a, 2);
        }
        ASSERT_TRUE(PumpUntil([&] {
            CUI_VideoWnd* p = right->PaneOf(&a.entry, 2);
            return p && p->QueueSize() == 0 && a.State(2).bLive && !a.State(2).bStarting;
        }, 20000)) << "channel 2 is not live again";
        Open(a, 1, PANEL_MSG_STOP_MONITOR);
        ASSERT_TRUE(PumpUntil([&] { return !a.State(1).bLive && right->PaneOf(&a.entry, 1) == nullptr; }, 20000));
    }
    tree.onDelivery = nullptr;
    EXPECT_TRUE(boxes->texts.empty()) << std::string(boxes->texts[0].begin(), boxes->texts[0].end());
    EXPECT_EQ(sub, a.State(2).nStreamType);
}

// The pane's context menu as the operator uses it: a right click on the live
// pane, a click on a row of the open menu. Sound and talk rows switch the
// stand-in's sound and talk on and, clicked again while checked, off; the
// tree's stream switch reopens the stream with the other type; the first row
// closes the channel.
TEST_F(LiveVideo, ThePaneMenuSwitchesSoundAndTalkAndClosesTheTreeSwitchesTheStream)
{
    Vehicle a("2001", "A123", {1});
    Open(a, 1);
    ASSERT_TRUE(WaitLive(a, 1));
    CUI_VideoWnd* pane = right->PaneOf(&a.entry, 1);
    ASSERT_NE(nullptr, pane);
    HWND paneWnd = pane->m_hWnd;
    // Clicks the menu row of that order (0 the first) and reports its text and check.
    auto menu = [&](int row, std::wstring* text, int* checked) {
        ModalDriver driver([&](HWND h) { EXPECT_TRUE(ClickMenuRow(h, row, text, checked)); },
                           10000, [&](HWND h) { return h != host; });
        PostMessageW(paneWnd, WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
        EXPECT_TRUE(PumpUntil([&] { return driver.acted() && !IsWindowVisible(driver.window()); }, 10000));
        EXPECT_FALSE(driver.timedOut());
    };
    struct Step
    {
        int row;
        const wchar_t* key;
        int checkedBefore;
        const char* call;
        int soundOff, talkOff;
    } steps[] = {
        {1, L"btn_RealOpenSound", 0, "PLAY_PlaySoundShare", 0, 1},
        {4, L"btn_RealOpenTalk", 0, "DPSDK_StartTalk", 0, 0},
        {1, L"btn_RealOpenSound", 1, "PLAY_StopSoundShare", 1, 0},
        {4, L"btn_RealOpenTalk", 1, "DPSDK_StopTalkBySeq", 1, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.call);
        std::wstring text;
        int checked = -1;
        menu(s.row, &text, &checked);
        EXPECT_EQ(std::wstring(QuillonLang(s.key)), text);
        EXPECT_EQ(s.checkedBefore, checked);
        EXPECT_TRUE(PumpUntil([&] { return a.State(1).nSoundOff == s.soundOff && a.State(1).nTalkOff == s.talkOff; },
                              5000));
        EXPECT_EQ(1u, sdk.Calls(s.call).size());
    }
    EXPECT_TRUE(boxes->texts.empty()) << boxes->texts[0];

    // Sub stream from the tree: the stream is asked again with the other type.
    const size_t streams = sdk.Calls("DPSDK_GetRealStream").size();
    ASSERT_GE(streams, 1u);
    EXPECT_EQ(" 2", sdk.Calls("DPSDK_GetRealStream").back().substr(sdk.Calls("DPSDK_GetRealStream").back().size() - 2));
    Open(a, 1, PANEL_MSG_SWITCH_STREAM, 0);
    ASSERT_TRUE(PumpUntil([&] { return sdk.Calls("DPSDK_GetRealStream").size() > streams && a.State(1).bLive; }, 10000));
    const std::string again = sdk.Calls("DPSDK_GetRealStream").back();
    EXPECT_EQ(" 1", again.substr(again.size() - 2)) << again;
    EXPECT_EQ(0, a.State(1).nStreamType);

    // The first row closes the channel.
    std::wstring text;
    int checked = -1;
    const size_t closes = sdk.Calls("DPSDK_CloseRealStreamBySeq").size();
    menu(0, &text, &checked);
    EXPECT_EQ(std::wstring(QuillonLang(L"btn_RealCancel")), text);
    EXPECT_TRUE(PumpUntil([&] { return a.State(1).bLive == 0 && right->PaneOf(&a.entry, 1) == nullptr; }, 10000));
    EXPECT_EQ(closes + 1, sdk.Calls("DPSDK_CloseRealStreamBySeq").size());
}

TEST_F(LiveVideo, RequestsThatCannotRunLeaveTheQueue)
{
    // A stop or recording whose device is not registered, and a start on a
    // device of no known kind, each run once and leave the queue.
    Vehicle v("7777", "D000", {1});
    Open(v, 1);
    ASSERT_TRUE(PumpUntil([&] { return !boxes->texts.empty(); }, 20000));
    EXPECT_EQ(QuillonLang(L"Msg_Box_1"), boxes->texts[0]);
    CUI_VideoWnd* pane = right->CurrentPage().at(0);
    ASSERT_EQ(&v.entry, pane->m_pEntry);
    struct Case { const char* what; int kind; };
    const Case cases[] = {{"start recording", PANE_REQ_START_RECORD}, {"stop recording", PANE_REQ_STOP_RECORD},
                          {"stop", PANE_REQ_STOP_LIVE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pane->m_bIdle = 0;
        if (c.kind == PANE_REQ_START_RECORD)
            pane->StartRecord("7777", 1);
        else if (c.kind == PANE_REQ_STOP_RECORD)
            pane->StopRecord("7777", 1);
        else
            pane->StopMonitor("7777", 1);
        ASSERT_TRUE(PumpUntil([&] { return pane->QueueSize() == 0; }, 10000)) << "the request stayed queued";
        EXPECT_EQ(0, v.State(1).bRecording);
    }
    // The pane shows as free just after its stop has left the queue.
    EXPECT_TRUE(PumpUntil([&] { return pane->m_bIdle == 1; }, 10000)) << "the stop freed the pane";
    EXPECT_EQ(0, v.State(1).bStopping);
    EXPECT_EQ(1u, boxes->texts.size());
}

// The worker stays inside the platform's call for 20 s after the case: a
// process of its own, which ends with the devices as they are (a release
// would wait out the platform's slow calls). Closing does not wait for the
// worker: the module's end does.
class LiveVideoSdkCall : public LiveVideo
{
protected:
    LiveVideoSdkCall() { releaseDevices = false; }
};

TEST_F(LiveVideoSdkCall, ClosingEndsWithinABoundWhileAWorkerIsInsideTheSdk)
{
    sdk.Value("call_delay_ms", "20000");
    Vehicle a("2001", "A123", {1});
    Open(a, 1);
    ASSERT_TRUE(PumpUntil([&] { return !sdk.Calls("DPSDK_").empty() || !sdk.Calls("PLAY_").empty(); }, 10000))
        << "the worker never reached the platform";
    const DWORD start = GetTickCount();
    CloseRight();
    const DWORD took = GetTickCount() - start;
    EXPECT_LT(took, 10000u) << "closing waited for the platform call";
}

// `count` vehicles of one channel each, devices 2001 on; the first `online`
// of them are online.
struct PollingFleet
{
    PollingFleet(VendorFolder& sdk, int online, int count = 10)
    {
        std::string group = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Organization><Devices>", states;
        for (int i = 0; i < count; ++i) {
            const std::string code = std::to_string(2001 + i);
            group += "<Device name=\"" + code + "\" id=\"" + std::to_string(1000021 + i) + "\"/>";
            states += (i ? "," : "") + code + (i < online ? ":1" : ":0");
            vehicles.emplace_back(new Vehicle(code.c_str(), ("P" + code).c_str(), {1}));
            list.pairs.push_back({&vehicles.back()->entry, 1});
        }
        sdk.WriteFile(L"dgroup.xml", group + "</Devices></Organization>");
        sdk.Value("devices", states);
    }
    // Which vehicle a pane shows (-1 none).
    int Index(CUI_VideoWnd* pane)
    {
        for (size_t i = 0; i < vehicles.size(); ++i)
            if (pane->m_pEntry == &vehicles[i]->entry)
                return (int)i;
        return -1;
    }
    std::vector<std::unique_ptr<Vehicle>> vehicles;
    PollingList list;
};

// Polling over the fleet: the first page at once, the next one after
// nextFillSeconds; the swap arms every later fill with 600 s, so a test sees
// one swap at most.
void StartPolling(TreeProbe& tree, PollingFleet& fleet, int nextFillSeconds)
{
    g_nViewMode = VIEW_MODE_POLLING;
    g_nPollSeconds = nextFillSeconds;
    BroadcastPanelMsg(&tree, PANEL_MSG_START_POLLING, 0, (int)(intptr_t)&fleet.list);
    g_nPollSeconds = 600;
}

TEST_F(LiveVideo, PollingSwapsPagesAndKeepsSharedChannelsInTheirPanes)
{
    PollingFleet fleet(sdk, 10);
    StartPolling(tree, fleet, 6);   // the next page is filled a second after the start
    ASSERT_TRUE(right->IsPolling());
    const std::vector<CUI_VideoWnd*> first = right->CurrentPage();
    ASSERT_EQ(9u, first.size());
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(i, fleet.Index(first[i])) << "pane " << i;
        EXPECT_EQ(0, first[i]->m_bIdle);
    }
    EXPECT_EQ(nullptr, right->PaneOf(&fleet.vehicles[0]->entry, 1)) << "polling panes stay out of the live map";

    // The second page starts at the tenth and wraps to the first; the eight
    // channels on both pages keep their panes, the ninth goes to the pool.
    ASSERT_TRUE(PumpUntil([&] { return right->PollSwapCount() == 1; }, 30000)) << "no page swap";
    EXPECT_EQ(9, fleet.Index(right->CurrentPage().at(0)));
    const std::vector<CUI_VideoWnd*> second = right->CurrentPage();
    ASSERT_EQ(9u, second.size());
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(first[i - 1], second[i]) << "pane " << i;
    EXPECT_TRUE(right->NextPage().empty());
    EXPECT_EQ(1, right->PoolCount());
    for (int i = 0; i < 10; ++i)
        if (i != 8)
            ASSERT_TRUE(WaitLive(*fleet.vehicles[i], 1)) << "vehicle " << i;
    ASSERT_TRUE(PumpUntil([&] { return first[8]->m_bIdle && !fleet.vehicles[8]->State(1).bLive; }, 30000))
        << "the channel that left the screen was not stopped";
    EXPECT_EQ(10u, sdk.Calls("DPSDK_GetRealStream").size()) << "a channel on both pages was opened again";
    EXPECT_EQ(1, right->IsAnyVideoOpen());

    // Stop: the busy panes stop where they are, both timers end.
    BroadcastPanelMsg(&tree, PANEL_MSG_STOP_POLLING, 0, 0);
    EXPECT_FALSE(right->IsPolling());
    ASSERT_TRUE(PumpUntil([&] {
        for (CUI_VideoWnd* p : right->CurrentPage())
            if (!p->m_bIdle)
                return false;
        return true;
    }, 30000));
    for (auto& v : fleet.vehicles)
        EXPECT_EQ(0, v->State(1).bLive);
    EXPECT_EQ(second, right->CurrentPage());
    EXPECT_EQ(0, right->IsAnyVideoOpen());
}

TEST_F(LiveVideo, PollingWithFewerOnlineChannelsThanPanesLeavesTheRestFree)
{
    // Three of ten online: each fill makes one pass per pane and ends.
    PollingFleet fleet(sdk, 3);
    StartPolling(tree, fleet, 6);
    const std::vector<CUI_VideoWnd*> first = right->CurrentPage();
    ASSERT_EQ(9u, first.size());
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(i < 3 ? i : -1, fleet.Index(first[i])) << "pane " << i;
        EXPECT_EQ(i < 3 ? 0 : 1, first[i]->m_bIdle) << "pane " << i;
    }
    // The next fill finds the same three, which keep their panes; the page
    // is made up with free panes.
    ASSERT_TRUE(PumpUntil([&] { return right->PollSwapCount() == 1; }, 30000)) << "no page swap";
    const std::vector<CUI_VideoWnd*> second = right->CurrentPage();
    ASSERT_EQ(9u, second.size());
    for (int i = 0; i < 9; ++i) {
        if (i < 3)
            EXPECT_EQ(first[i], second[i]) << "pane " << i;
        else
            EXPECT_EQ(1, second[i]->m_bIdle) << "pane " << i;
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(WaitLive(*fleet.vehicles[i], 1)) << "vehicle " << i;
    EXPECT_EQ(3u, sdk.Calls("DPSDK_GetRealStream").size());
    BroadcastPanelMsg(&tree, PANEL_MSG_STOP_POLLING, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !fleet.vehicles[0]->State(1).bLive && first[0]->m_bIdle; }, 30000));
}

// Polling while the device layer is slow: the swap queues the stops of the
// page that leaves, and the next fill comes before they ran. A pane whose
// stop is still to run keeps its channel until then, so the fill takes other
// panes: each channel of the new page plays in a busy pane, every channel
// that left is stopped, and stopping polling closes what the page shows.
TEST_F(LiveVideo, PollingHandsOutNoPaneWhoseStopIsStillToRun)
{
    PollingFleet fleet(sdk, 27, 27);   // three pages
    DeviceLayerHold slow;
    ASSERT_TRUE(slow.Hold());
    g_nViewMode = VIEW_MODE_POLLING;
    g_nPollSeconds = 6;   // a fill a second after each page is shown
    BroadcastPanelMsg(&tree, PANEL_MSG_START_POLLING, 0, (int)(intptr_t)&fleet.list);
    const std::vector<CUI_VideoWnd*> first = right->CurrentPage();
    ASSERT_EQ(9u, first.size());
    ASSERT_TRUE(PumpUntil([&] { return right->PollSwapCount() == 1; }, 30000)) << "no first swap";
    g_nPollSeconds = 600;   // the swap armed the next fill already; none after it
    ASSERT_TRUE(PumpUntil([&] { return right->PollSwapCount() == 2; }, 30000)) << "no second swap";
    const std::vector<CUI_VideoWnd*> third = right->CurrentPage();
    slow.Release();

    ASSERT_EQ(9u, third.size());
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(18 + i, fleet.Index(third[i])) << "pane " << i;
        EXPECT_EQ(first.end(), std::find(first.begin(), first.end(), third[i]))
            << "pane " << i << " was handed a channel before its stop ran";
    }
    for (int i = 18; i < 27; ++i)
        ASSERT_TRUE(WaitLive(*fleet.vehicles[i], 1)) << "vehicle " << i;
    ASSERT_TRUE(PumpUntil([&] {
        for (int i = 0; i < 18; ++i) {
            const ChannelState s = fleet.vehicles[i]->State(1);
            if (s.bLive || s.bStarting || s.bStopping)
                return false;
        }
        return true;
    }, 60000)) << "a channel of an earlier page was not stopped";
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(0, third[i]->m_bIdle) << "pane " << i << " plays while marked free";
        EXPECT_EQ(1, fleet.vehicles[18 + i]->State(1).bLive) << "vehicle " << 18 + i;
    }

    BroadcastPanelMsg(&tree, PANEL_MSG_STOP_POLLING, 0, 0);
    EXPECT_TRUE(PumpUntil([&] {
        for (auto& v : fleet.vehicles)
            if (v->State(1).bLive)
                return false;
        return sdk.Calls("DPSDK_GetRealStream").size() == sdk.Calls("DPSDK_CloseRealStreamBySeq").size();
    }, 60000)) << sdk.Calls("DPSDK_GetRealStream").size() << " streams opened, "
               << sdk.Calls("DPSDK_CloseRealStreamBySeq").size() << " closed";
}

TEST_F(LiveVideo, APaneLetsGoOfAnEntryItsVehicleDropped)
{
    // As on a tree reload: stop all, then the vehicle and its entry go at
    // once; the pane's queued stop still closes the stream.
    std::unique_ptr<Vehicle> a(new Vehicle("2001", "A123", {1}));
    Open(*a, 1);
    ASSERT_TRUE(WaitLive(*a, 1));
    CUI_VideoWnd* pane = right->PaneOf(&a->entry, 1);
    ASSERT_NE(nullptr, pane);
    BroadcastPanelMsg(&tree, PANEL_MSG_STOP_ALL, 0, 0);
    a.reset();
    // Through the detached entry nothing more is asked of the pane.
    right->OnPanelMsg(PANEL_MSG_STOP_ALL, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return pane->m_bIdle && pane->QueueSize() == 0; }, 30000));
    EXPECT_EQ(1u, sdk.Calls("DPSDK_CloseRealStreamBySeq").size());
    EXPECT_EQ(nullptr, pane->m_pEntry->pBus);
    EXPECT_EQ(0, right->IsAnyVideoOpen());
}

TEST_F(LiveVideo, PollingPanesStopByTheirOwnCodesOnceTheirVehiclesWent)
{
    // As after a tree reload: the entries are cut off from their vehicles
    // while the polling panes still show them; the stop needs no vehicle.
    PollingFleet fleet(sdk, 10);
    StartPolling(tree, fleet, 600);
    const std::vector<CUI_VideoWnd*> page = right->CurrentPage();
    ASSERT_EQ(9u, page.size());
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(WaitLive(*fleet.vehicles[i], 1)) << "vehicle " << i;
    fleet.list.pairs.clear();
    fleet.vehicles.clear();
    BroadcastPanelMsg(&tree, PANEL_MSG_STOP_POLLING, 0, 0);
    ASSERT_TRUE(PumpUntil([&] {
        for (CUI_VideoWnd* p : page)
            if (!p->m_bIdle || p->QueueSize())
                return false;
        return sdk.Calls("DPSDK_CloseRealStreamBySeq").size() == 9u;
    }, 30000)) << "a polling pane was never stopped: " << ::testing::PrintToString(sdk.Calls("DPSDK_CloseReal"));
    for (CUI_VideoWnd* p : page) {
        VehicleEntry* e = p->m_pEntry;
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(nullptr, e->pBus);
        CScopedCS<CRITICAL_SECTION> lock(e->cs);
        for (const ChannelState& c : e->channels)
            EXPECT_EQ(0, c.bLive);
    }
}

TEST_F(LiveVideo, GridFullScreenHidesAndRestoresTheTaskBar)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Shell_TrayWnd";
    RegisterClassW(&wc);
    HWND tray = CreateWindowW(L"Shell_TrayWnd", L"", WS_POPUP | WS_VISIBLE, 0, 700, 300, 30, nullptr, nullptr,
                              wc.hInstance, nullptr);
    ASSERT_NE(nullptr, tray);
    boxes.reset();   // the tray is a visible window of this thread too

    right->SetGrid(2);
    right->ToggleFullScreen();
    EXPECT_EQ(1, g_bGridFullScreen);
    EXPECT_FALSE(IsWindowVisible(tray));
    std::vector<CUI_VideoWnd*> page = right->CurrentPage();
    ASSERT_EQ(4u, page.size());
    RECT desk, first;
    GetWindowRect(GetDesktopWindow(), &desk);
    GetWindowRect(page[0]->m_hWnd, &first);
    EXPECT_EQ(GetDesktopWindow(), GetAncestor(page[0]->m_hWnd, GA_PARENT));
    EXPECT_EQ(desk.left, first.left);
    EXPECT_EQ(desk.top, first.top);
    // Esc on a pane leaves the grid's full screen.
    SendMessageW(page[0]->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(0, g_bGridFullScreen);
    EXPECT_TRUE(IsWindowVisible(tray));
    EXPECT_EQ(host, GetParent(page[0]->m_hWnd));

    // One pane: its own full screen, the grid flag stays off.
    right->SetGrid(1);
    right->ToggleFullScreen();
    EXPECT_EQ(0, g_bGridFullScreen);
    EXPECT_EQ(1, right->CurrentPage()[0]->m_bFullScreen);
    SendMessageW(right->CurrentPage()[0]->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(0, right->CurrentPage()[0]->m_bFullScreen);
    EXPECT_EQ(host, GetParent(right->CurrentPage()[0]->m_hWnd));

    // Closing the panel in full screen gives the task bar back.
    right->SetGrid(3);
    right->ToggleFullScreen();
    EXPECT_FALSE(IsWindowVisible(tray));
    CloseRight();
    EXPECT_TRUE(IsWindowVisible(tray));
    EXPECT_EQ(0, g_bGridFullScreen);
    DestroyWindow(tray);
}

}  // namespace
