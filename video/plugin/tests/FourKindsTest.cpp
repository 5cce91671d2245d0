// Live video through the plug-in's right panel for one vehicle of each
// device kind (Dahua platform, Hikvision vehicle client, PPV and standard
// client), each against its vendor stand-in: the channel goes live in a pane,
// and a recording found through the remote list plays in the remote pane.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DBQuillon.h"
#include "DeviceManager.h"
#include "page/Frame.h"
#include "panelbus/PanelBus.h"
#include "PaneFixture.h"
#include "PluginFixture.h"
#include "module/QuillonModule.h"
#include "replay/PlaybackLists.h"
#include "ScopedCS.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "replay/UI_RePlayVideoWnd.h"
#include "replay/UI_PopListWnd.h"
#include "panelbus/UiDispatch.h"
#include "module/UserSettings.h"
#include "VendorFixture.h"
#include "module/VideoState.h"
#include "XApp.h"
#include "bus/BusInfo.h"

using namespace plugin_test;
using namespace quillontest;

namespace {

struct Car
{
    Car(const char* code, const char* plate)
    {
        FillVehicle(bus, entry, code, plate, {1});
    }
    bool Live()
    {
        CScopedCS<CRITICAL_SECTION> lock(entry.cs);
        bool live = false;
        for (const ChannelState& c : entry.channels)
            live = live || (c.nChannel == 1 && c.bLive);
        return live;
    }
    CBusInfo bus;
    VehicleEntry entry;
};

struct Sender : public CUI_Base_UseMsg
{
};

using FourDeviceKinds = LayoutTest;

TEST_F(FourDeviceKinds, EachKindGoesLiveAndPlaysARecordingBack)
{
    ASSERT_TRUE(StartUiDispatch());
    testsupport::TempDir dir;
    VendorFolder dh(L"DH"), hkOld(L"HKOld"), hk(L"HK"), std8590(L"HK8590");
    dh.WriteFile(L"dgroup.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                 "<Organization><Devices><Device name=\"2001\" id=\"1000021\"/></Devices></Organization>");
    dh.Value("devices", "2001:1");
    hkOld.Value("online", "101001:1");
    hk.Value("online", "1");
    // One recording of each platform, on the day the query asks for.
    dh.Value("records", "7,2,1476000000,1476000600,3");
    dh.Value("playback_scale", "1");
    hkOld.Value("files", "ch01_x2016102110101020161021103010");
    // Its download stops halfway, so the recording is still playing when looked
    // at: a whole file delivered ends its playback, which a busy machine's
    // callback thread could reach first.
    hkOld.Value("file_bytes", "8192");
    hkOld.Value("transfer_stall", "1");
    hk.Value("files", "f1,1476000000,1476000600,2048,1");
    std8590.WriteFile(L"records.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Filelist><Item><Name>A</Name>"
                      "<BeginTime>20161021T101010Z</BeginTime><EndTime>20161021T103010Z</EndTime>"
                      "<FileSize>2048</FileSize><RecordUrl>P1</RecordUrl></Item></Filelist>");
    CDBQuillon::m_pInstance->SetDeviceIP({{1, "127.0.0.1", "127.0.0.1", 7660, 7660, 7554, 7554, "admin", "p"},
                                          {2, "127.0.0.1", "", 9100, 0, 0, 0, "", ""},
                                          {3, "127.0.0.1", "127.0.0.1", 5660, 0, 0, 0, "", ""},
                                          {4, "127.0.0.1", "127.0.0.1", 81, 81, 0, 0, "Video", "p"}});
    SaveMediaFolders(dir);
    g_nViewMode = VIEW_MODE_LIVE;
    g_nOtherViewMode = VIEW_MODE_REMOTE_REPLAY;
    Sender tree;
    RegisterPanelMsg(&tree);
    {
        std::unique_ptr<CUI_RightUIContainer> right(new CUI_RightUIContainer(nullptr));
        RECT at = {0, 0, 0, 0};
        ASSERT_EQ(1, right->DoModalless(L"Tp_QuillonContainerRight", nullptr, L"Live", &at, WS_POPUP, 0));
        right->ShowWindow(SW_SHOW);
        HWND host = right->GetSafeHwnd();
        // Boxes the panes show (a kind that does not open tells so) are answered and kept.
        BoxAnswerer boxes(host);
        struct Kind
        {
            Kind(const char* w, const char* code, const char* plate) : what(w), car(code, plate) {}
            const char* what;
            Car car;
        };
        std::unique_ptr<Kind> kinds[] = {
            std::unique_ptr<Kind>(new Kind("Dahua platform", "2001", "A001")),
            std::unique_ptr<Kind>(new Kind("Hikvision vehicle client", "101001", "A002")),
            std::unique_ptr<Kind>(new Kind("Hikvision PPV", "110001", "A003")),
            std::unique_ptr<Kind>(new Kind("Hikvision standard client", "120001", "A004")),
        };
        for (auto& k : kinds)
            BroadcastPanelMsg(&tree, PANEL_MSG_START_MONITOR, PanelChannelParam(1), (int)(intptr_t)&k->car.entry);
        for (auto& k : kinds)
            EXPECT_TRUE(PumpUntil([&] { return k->car.Live(); }, 30000)) << k->what << " did not go live";

        // Playback: each kind's recording of the day is found through the
        // remote list and played in the remote pane.
        g_nViewMode = VIEW_MODE_REMOTE_REPLAY;
        right->ShowMode();
        CUI_PopListWnd list(right.get());
        ASSERT_EQ(1, list.Create(L"Cons_RemoteVideoList", nullptr, nullptr, nullptr, 0x820B0000, 0, FALSE));
        const int64_t days[] = {1475971200, 1477008000, 1475971200, 1477008000};
        for (size_t i = 0; i < 4; ++i) {
            Kind& k = *kinds[i];
            tagBusBasicInfo info = {};
            k.car.bus.GetBusBasicInfo(&info);
            list.OpenQuery(info.szBusBrand, info.szVideoDeviceCode, 1, days[i], days[i] + 86399);
            ASSERT_TRUE(PumpUntil([&] { return list.GetRowRecord(0) != nullptr; }, 20000))
                << k.what << ": no recording listed";
            tagRecordFileInfo* rec = list.GetRowRecord(0);
            right->RunPlaybackCommand(REPLAY_CMD_PLAY_FILE, (INT_PTR)rec);
            CUI_RePlayVideoWnd* pane = right->GetRemotePlayPane();
            EXPECT_TRUE(PumpUntil([&] { return !pane->Busy(); }, 30000)) << k.what << ": the play did not end";
            EXPECT_EQ(RECORD_PLAY_PLAYING, rec->nPlayState) << k.what << " did not play";
            right->RunPlaybackCommand(REPLAY_CMD_STOP, 0);
            EXPECT_TRUE(PumpUntil([&] { return !pane->Busy(); }, 30000)) << k.what << ": the stop did not end";
        }
        list.Destroy(0, TRUE);
        CurrentRecordList::Set(nullptr);

        for (const std::wstring& b : boxes.texts)
            ADD_FAILURE() << "box: " << QuillonToAnsi(b);
        right->Destroy(0, 0);
        PumpUntil([&] { return !IsWindow(host); }, 10000);
    }
    ClearPanelMsg();
    StopUiDispatch();
}

}  // namespace
