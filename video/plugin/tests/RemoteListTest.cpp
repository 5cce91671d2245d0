// The remote recording list against the Dahua platform stand-in: the query
// thread's fills reach the list on the UI thread, an empty day or an offline
// device replaces the earlier records, and a download from the list runs to
// its end.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DHVideoDP.h"
#include "DeviceManager.h"
#include "replay/PlaybackLists.h"
#include "PluginFixture.h"
#include "module/QuillonModule.h"
#include "ScopedCS.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "replay/PlaybackPane.h"
#include "replay/UI_PopListWnd.h"
#include "panelbus/UiDispatch.h"
#include "VendorFixture.h"
#include "XApp.h"
#include "bus/BusInfo.h"
#include "ctrls/list/ListCtrl.h"

using namespace plugin_test;
using namespace quillontest;

namespace {

const int64_t kDayBegin = 1475971200;   // 2016-10-09 00:00 UTC
const int64_t kDayEnd = kDayBegin + 86399;

class RemoteList : public LayoutTest
{
protected:
    RemoteList() : sdk(L"DH"), right(&left), list(&right) {}

    void SetUp() override
    {
        LayoutTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(StartUiDispatch());
        ASSERT_TRUE(UseDahuaStandIn(sdk, dir));
        sdk.Value("devices", "2001:1");
        list.SetRangeSink([this](const std::vector<RecordRange>& r) {
            sliderRanges = r;
            ++fills;
        });
        ASSERT_EQ(1, list.Create(L"Cons_RemoteVideoList", nullptr, nullptr, nullptr, 0x820B0000, 0, FALSE));
    }
    void TearDown() override
    {
        // Without a parent, Destroy(…, TRUE) only stores the value: the
        // window, its query thread and timer go on WM_CLOSE.
        CloseParentless(list);
        StopUiDispatch();
        // the panels registered on the bus go with the case
        ClearPanelMsg();
        CurrentRecordList::Set(nullptr);
        GetDeviceManager().ReleaseAllDevices();
        LayoutTest::TearDown();
    }
    // Runs one query and waits until its fill is shown.
    void Query(int channel = 1)
    {
        const int before = fills;
        list.OpenQuery("A123", "2001", channel, kDayBegin, kDayEnd);
        EXPECT_EQ(QuillonLang(L"Msg_Box_16"), list.GetRowText(0, 1));
        ASSERT_TRUE(PumpUntil([&] { return fills > before; }, 20000)) << "no fill reached the list";
    }

    // Refreshes the first row's state column until it reads text (the
    // download callbacks write the states; the list shows them on refresh).
    bool FirstStateBecomes(const std::wstring& text, int timeoutMs = 20000)
    {
        return PumpUntil(
            [&] {
                list.RefreshStates();
                return list.GetRowText(0, 2) == text;
            },
            timeoutMs);
    }

    VendorFolder sdk;
    testsupport::TempDir dir;
    CUI_LeftUIContainer left;
    CUI_RightUIContainer right;
    CUI_PopListWnd list;
    std::vector<RecordRange> sliderRanges;
    int fills = 0;
};

TEST_F(RemoteList, ListsTheDayThenAnEmptyDayOrOfflineDeviceEmptiesIt)
{
    sdk.Value("records", "7,2,1476000000,1476000600,3;8,2,1476003600,1476004200,2");
    Query();
    ASSERT_EQ(2, list.GetRowCount());
    EXPECT_EQ(L"1", list.GetRowText(0, 0));
    EXPECT_EQ(L"2", list.GetRowText(1, 0));
    EXPECT_EQ(L"2016-10-09 08:00:00 - 2016-10-09 08:10:00", list.GetRowText(0, 1));   // the tests run in UTC
    ASSERT_NE(nullptr, CurrentRecordList::Get());
    EXPECT_EQ(2u, CurrentRecordList::Get()->size());
    EXPECT_EQ(list.GetRowRecord(1), (*CurrentRecordList::Get())[1]);
    auto* control = static_cast<CHMIListCtrl*>(list.GetFrame()->GetCtrlByName(L"RemoteVideoList"));
    ASSERT_NE(nullptr, control);
    EXPECT_EQ(2, control->GetCount());
    wchar_t text[64];
    ASSERT_TRUE(control->GetItemText(1, 0, text, 64));
    EXPECT_STREQ(L"2", text);
    ASSERT_EQ(2u, sliderRanges.size());
    EXPECT_EQ(8 * 3600, sliderRanges[0].nBegin);
    EXPECT_EQ(8 * 3600 + 600, sliderRanges[0].nEnd);
    EXPECT_EQ(9 * 3600 + 600, sliderRanges[1].nEnd);

    struct Row
    {
        const char* what;
        const char* devices;
        const wchar_t* key;
    } rows[] = {
        {"the platform has nothing that day", "2001:1", L"Msg_Box_15"},
        {"the device is offline", "2001:0", L"Msg_Box_14"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        sdk.Value("records", "7,2,1476000000,1476000600,3");
        Query();
        ASSERT_EQ(1, list.GetRowCount());
        sdk.Value("records", "");
        sdk.Value("devices", r.devices);
        Query();
        // No earlier records stay listed, current or on the slider.
        ASSERT_EQ(1, list.GetRowCount());
        EXPECT_EQ(nullptr, list.GetRowRecord(0));
        EXPECT_EQ(QuillonLang(r.key), list.GetRowText(0, 1));
        EXPECT_EQ(L"", list.GetRowText(0, 0));
        EXPECT_EQ(nullptr, CurrentRecordList::Get());
        EXPECT_TRUE(sliderRanges.empty());
        sdk.Value("devices", "2001:1");
    }
}

TEST_F(RemoteList, DownloadFromTheMenuRunsToComplete)
{
    sdk.Value("records", "7,2,1476000000,1476000600,3");
    Query(2);
    ASSERT_NE(nullptr, list.GetRowRecord(0));
    list.SelectRow(0);
    list.RunMenuCommand(LIST_CMD_START_DOWNLOAD);
    const std::wstring done = QuillonLang(L"DownloadComplete");
    ASSERT_TRUE(FirstStateBecomes(done))
        << "state column: " << std::string(list.GetRowText(0, 2).begin(), list.GetRowText(0, 2).end());
    std::vector<std::wstring> files = FilesIn(dir.file(L"video"));
    ASSERT_EQ(1u, files.size());
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(dir.file(L"video\\" + files[0]), &bytes));
    EXPECT_EQ(3u * 1024, bytes.size());

    // Playing from the list: the state column shows both texts.
    right.SetPlaybackPanes(nullptr, nullptr);
    tagRecordFileInfo* rec = list.GetRowRecord(0);
    rec->nPlayState = RECORD_PLAY_PLAYING;
    list.RefreshStates();
    EXPECT_EQ(done + L";" + QuillonLang(L"IsPlaying"), list.GetRowText(0, 2));
    rec->nPlayState = RECORD_PLAY_PAUSED;
    list.RefreshStates();
    EXPECT_EQ(done, list.GetRowText(0, 2));
    rec->nPlayState = RECORD_PLAY_NONE;
}

// The download callbacks write the shown records' states on the platform's
// threads under the channel's record lock: the list reads them under it too.
TEST_F(RemoteList, TheStateColumnReadsTheRecordsUnderTheChannelsLock)
{
    sdk.Value("records", "7,2,1476000000,1476000600,3");
    Query(2);
    ASSERT_NE(nullptr, list.GetRowRecord(0));
    CBaseVideoDevice* dev = GetDeviceManager().FindDevice("2001");
    CBaseVideoChannel* ch = dev ? dev->FindChannel(2) : nullptr;
    ASSERT_NE(nullptr, ch);
    struct Holder
    {
        CBaseVideoChannel* ch;
        HANDLE locked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        volatile bool released = false;
        static DWORD WINAPI Run(void* p)
        {
            Holder* self = static_cast<Holder*>(p);
            CScopedCS<CRITICAL_SECTION> lock(self->ch->m_pLock);
            SetEvent(self->locked);
            Sleep(300);   // what the list must wait out
            self->released = true;
            return 0;
        }
    } holder{ch};
    HANDLE t = CreateThread(nullptr, 0, &Holder::Run, &holder, 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(holder.locked, 10000));
    list.RefreshStates();
    EXPECT_TRUE(holder.released) << "the states were read while a callback held the lock";
    testsupport::JoinThreadOrEnd(t, 10000, "lock holder");
    CloseHandle(t);
    CloseHandle(holder.locked);
}

// A download that has not finished shows its percentage; starting another
// one asks first (Cancel keeps the first, OK stops it); the menu's stop shows
// the stopped text.
TEST_F(RemoteList, DownloadingShowsItsShareAsksBeforeASecondAndStopShowsStopped)
{
    sdk.Value("records", "7,2,1476000000,1476000600,3;8,2,1476003600,1476004200,2");
    sdk.Value("download_stall", "1");   // the stand-in stops delivering halfway
    Query(2);
    ASSERT_EQ(2, list.GetRowCount());
    const std::wstring downloading = QuillonLang(L"Downloading");
    const std::wstring stopped = QuillonLang(L"DownloadStoped");
    auto state = [&](int row) {
        list.RefreshStates();
        return list.GetRowText(row, 2);
    };
    auto isRunning = [&](int row) {
        const std::wstring s = state(row);
        if (s.compare(0, downloading.size(), downloading) != 0 || s.empty() || s.back() != L'%')
            return false;
        const int percent = _wtoi(s.c_str() + downloading.size());
        return percent > 0 && percent < 100;
    };
    list.SelectRow(0);
    list.RunMenuCommand(LIST_CMD_START_DOWNLOAD);
    ASSERT_TRUE(PumpUntil([&] { return isRunning(0); }, 20000))
        << "state column: " << std::string(state(0).begin(), state(0).end());

    struct Step
    {
        const wchar_t* answer;
        bool firstRuns, secondRuns;
    } steps[] = {{L"btn_Cancel", true, false}, {L"btn_Ok", false, true}};
    for (const Step& st : steps) {
        SCOPED_TRACE(std::string(st.answer, st.answer + wcslen(st.answer)));
        list.SelectRow(1);
        {
            BoxAnswerer boxes(nullptr, {st.answer});
            list.RunMenuCommand(LIST_CMD_START_DOWNLOAD);
            ASSERT_EQ(1u, boxes.texts.size());
            EXPECT_EQ(QuillonLang(L"Msg_Box_18"), boxes.texts[0]);
        }
        if (st.secondRuns)
            ASSERT_TRUE(PumpUntil([&] { return isRunning(1); }, 20000));
        EXPECT_EQ(st.firstRuns, isRunning(0));
        if (!st.firstRuns)
            EXPECT_EQ(stopped, state(0));
        if (!st.secondRuns)
            EXPECT_EQ(L"", state(1));
    }
    // The menu's stop ends the second one.
    list.SelectRow(1);
    list.RunMenuCommand(LIST_CMD_STOP_DOWNLOAD);
    EXPECT_EQ(stopped, state(1));
}

// A download the platform refuses: the operator is told, the row stays
// without a state and no file is left; the next try, taken, runs to the end.
TEST_F(RemoteList, ARefusedDownloadIsToldAndLeavesTheRowAsItWas)
{
    sdk.Value("records", "7,2,1476000000,1476000600,3");
    Query(2);
    ASSERT_NE(nullptr, list.GetRowRecord(0));
    list.SelectRow(0);
    sdk.Fail("DPSDK_GetRecordStreamByFile");
    {
        BoxAnswerer boxes;
        list.RunMenuCommand(LIST_CMD_START_DOWNLOAD);
        ASSERT_EQ(1u, boxes.texts.size());
        EXPECT_EQ(QuillonLang(L"Msg_Box_19"), boxes.texts[0]);
        EXPECT_EQ(QuillonLang(L"Msg_Box_Hint"), boxes.captions[0]);
    }
    list.RefreshStates();
    EXPECT_EQ(L"", list.GetRowText(0, 2));
    EXPECT_TRUE(FilesIn(dir.file(L"video")).empty());

    sdk.Set("calls", "DPSDK_GetRecordStreamByFile", "ok");
    BoxAnswerer none;
    list.RunMenuCommand(LIST_CMD_START_DOWNLOAD);
    const std::wstring done = QuillonLang(L"DownloadComplete");
    EXPECT_TRUE(FirstStateBecomes(done));
    EXPECT_TRUE(none.texts.empty());
}

// A playback pane that plays until it is stopped.
struct BusyPane : IPlaybackPane
{
    bool DoCommand(int code, INT_PTR) override
    {
        commands.push_back(code);
        if (code == REPLAY_CMD_STOP)
            idle = true;
        return true;
    }
    bool IsIdle() const override { return idle; }
    bool idle = false;
    std::vector<int> commands;
};

TEST_F(RemoteList, TheRightPanelOpensItOverTheRemotePaneAndTheListButtonToggles)
{
    // The query runs over the left panel's date: today.
    __time64_t now = _time64(nullptr);
    struct tm day;
    ASSERT_EQ(0, _localtime64_s(&day, &now));
    day.tm_hour = 8;
    day.tm_min = day.tm_sec = 0;
    const long long at8 = _mktime64(&day);
    sdk.Value("records", "7,2," + std::to_string(at8) + "," + std::to_string(at8 + 600) + ",3;8,2," +
                             std::to_string(at8 + 3600) + "," + std::to_string(at8 + 4200) + ",2");
    CUI_RightUIContainer panel(&left);
    RECT at = {0, 0, 0, 0};
    ASSERT_EQ(1, panel.DoModalless(L"Tp_QuillonContainerRight", nullptr, L"Right", &at, WS_POPUP, 0));
    CUI_PopListWnd* own = panel.RemoteList();
    ASSERT_TRUE(own && own->IsCreate());
    HWND h = own->GetSafeHwnd();
    EXPECT_FALSE(IsWindowVisible(h)) << "hidden until a query";
    g_nViewMode = VIEW_MODE_REMOTE_REPLAY;
    panel.ShowMode();
    CBusInfo bus;
    tagBusBasicInfo info = {};
    strcpy(info.szVideoDeviceCode, "2001");
    strcpy(info.szBusBrand, "A123");
    bus.CopyBusBasicInfo(&info);
    bus.AddRef();
    BusyPane pane;
    panel.SetPlaybackPanes(&pane, nullptr);

    // Replacing a playback asks first: Cancel leaves everything, OK stops it.
    struct Answer
    {
        const wchar_t* button;
        bool shown;
    } answers[] = {{L"btn_Cancel", false}, {L"btn_Ok", true}};
    for (const Answer& a : answers) {
        SCOPED_TRACE(std::string(a.button, a.button + wcslen(a.button)));
        std::wstring box;
        ModalDriver driver([&](HWND w) { AnswerBox(w, a.button, &box); }, 30000, [&](HWND w) {
            CFrame* page = XApp::GetInstance()->GetFrameByName(L"Cons_MessageBox");
            return page && page->IsVisible() && w != panel.GetSafeHwnd() && w != h && w != list.GetSafeHwnd();
        });
        BroadcastPanelMsg(nullptr, PANEL_MSG_OPEN_REMOTE_LIST, 2u << 16, (int)(INT_PTR)static_cast<IBusInfo*>(&bus));
        ASSERT_TRUE(PumpUntil([&] { return driver.acted(); }, 20000)) << "no question";
        EXPECT_FALSE(box.empty());
        EXPECT_EQ(QuillonLang(L"Msg_Box_24"), box);
        PumpUntil([&] { return IsWindowVisible(h) != FALSE; }, a.shown ? 20000 : 300);
        EXPECT_EQ(a.shown, IsWindowVisible(h) != FALSE);
        EXPECT_EQ(a.shown ? std::vector<int>{REPLAY_CMD_STOP} : std::vector<int>{}, pane.commands);
    }
    const bool listed = PumpUntil([&] { return own->GetRowCount() == 2 && own->GetRowRecord(1); }, 20000);
    const std::wstring row = own->GetRowText(0, 1);
    ASSERT_TRUE(listed) << "the day's recordings were not listed: " << own->GetRowCount() << " rows, "
                        << std::string(row.begin(), row.end());
    EXPECT_EQ(2, own->GetRowRecord(0)->nChannel);

    // Left edge and bottom on the remote pane's, in its layout size.
    RECT area = panel.GetFrame()->GetCtrlByName(L"Rect_Center")->GetCtrlRect();
    POINT corner = {area.left, area.bottom};
    ClientToScreen(panel.GetSafeHwndEx(), &corner);
    RECT placed, layout = own->GetFrame()->GetCtrlRect();
    GetWindowRect(h, &placed);
    EXPECT_EQ(corner.x, placed.left);
    EXPECT_EQ(corner.y, placed.bottom);
    EXPECT_EQ(layout.right - layout.left, placed.right - placed.left);

    // The list button hides and shows it; a live mode closes it.
    for (bool visible : {false, true}) {
        panel.RunPlaybackCommand(REPLAY_CMD_FILE_LIST, 0);
        EXPECT_EQ(visible, IsWindowVisible(h) != FALSE);
    }
    g_nViewMode = VIEW_MODE_LIVE;
    panel.ShowMode();
    EXPECT_FALSE(IsWindowVisible(h));

    panel.SetPlaybackPanes(nullptr, nullptr);
    HWND ph = panel.GetSafeHwnd();
    SendMessageW(ph, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(ph));
    EXPECT_FALSE(IsWindow(h)) << "the list goes with the panel";
    g_nViewMode = VIEW_MODE_LIVE;
}

}  // namespace
