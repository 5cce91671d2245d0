// The Hikvision PPV driver against the libPPVClient2, libRSMClient, PlayCtrl
// and VoiceDialogue stand-ins.
#include <gtest/gtest.h>

#include <functional>

#include "DeviceManager.h"
#include "HKVideo.h"
#include "VendorFixture.h"

using namespace quillontest;

namespace {

class HikPPVDriver : public DriverFixture<CHKVideoChannel>
{
protected:
    HikPPVDriver() : DriverFixture(L"HK") {}

    void SetUp() override
    {
        // A function-level static loads the libraries once per process, and a failed load is
        // remembered, so every later test of this fixture fails here too.
        static bool loaded = LoadHikSdk();
        ASSERT_TRUE(loaded);
        // A failed ASSERT inside a helper leaves only the helper. The wrapper stops SetUp as well.
        ASSERT_NO_FATAL_FAILURE(StartClean());
        mgr.SetHikServer("10.1.0.1");
        // This is the stream server's port and shows up in the PlayRSMAVStreamByTCP call, while
        // the connection itself goes to 7660.
        mgr.m_nHikPort3 = 7555;
    }
};

TEST_F(HikPPVDriver, ConnectsOncePerDeviceAndStreamsFromTheStreamServer)
{
    TestWindow pane;
    CHKVideoChannel* ch = Channel("110001", 2);
    ASSERT_NE(nullptr, ch);
    // A second request for the same code finds the registered device, so the log still holds one
    // connection.
    mgr.GetOrCreateDevice("110001", "A123", nullptr);
    EXPECT_EQ(1u, sdk.Calls("PPVConnectDeviceByACS").size());
    EXPECT_EQ("PPVConnectDeviceByACS 110001 10.1.0.1 7660 admin 1",
              sdk.Calls("PPVConnectDeviceByACS")[0]);
    // The window has to be set before StartRealPlay, which fails without one.
    ch->m_hRealWnd = pane.hwnd();
    ASSERT_TRUE(ch->StartRealPlay());
    EXPECT_EQ("PlayRSMAVStreamByTCP 10.1.0.1 7555 110001 2 1",
              sdk.Calls("PlayRSMAVStreamByTCP")[0]);
    ASSERT_TRUE(ch->StartLocalRecord());
    EXPECT_EQ(dir.file(L"video\\HK2_REC_A123_110001_02_20161021_102030.mp4"), ch->m_strRecordFile);
    // StartLocalRecord returns before the file is open, so the flag is awaited.
    ASSERT_TRUE(WaitFor([&] { return ch->m_bRecordFileOpen != 0; }, 5000));
    // The path is copied while recording, so that reading the file after the stop does not depend
    // on what the stop does to the member.
    std::wstring file = ch->m_strRecordFile;
    ASSERT_TRUE(WaitFor([&] { return FileHolds(file, "RSMDATA"); }, 15000)) << "no data block reached the record file";
    EXPECT_TRUE(ch->StopRealPlay());
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(file, &bytes));
    EXPECT_EQ(0u, bytes.find("RSMHEAD"));   // the saved header comes first
    EXPECT_NE(std::string::npos, bytes.find("RSMDATA"));
}

TEST_F(HikPPVDriver, SearchKeepsTheOldListWhenEmpty)
{
    CHKVideoChannel* ch = Channel("110001", 1);
    // Each entry is name, begin, end, size and source. For f1 the duration is 1476000600 -
    // 1476000000 = 600 seconds.
    sdk.Value("files", "f1,1476000000,1476000600,2048,1;f2,1476000600,1476001200,4096,2");
    ASSERT_TRUE(ch->QueryRecordFiles(1476000000, 1476086399));
    ASSERT_EQ(2u, ch->m_vecRecords.size());
    EXPECT_STREQ("f1", ch->m_vecRecords[0]->szFileName);
    EXPECT_EQ(1476000000, ch->m_vecRecords[0]->tBegin);
    EXPECT_EQ(600, ch->m_vecRecords[0]->nDuration);
    EXPECT_EQ(2, ch->m_vecRecords[1]->nRecordSource);
    EXPECT_EQ(4096, ch->m_vecRecords[1]->nFileSize);
    // An empty answer makes the search return false, and the two records found before stay in the
    // list.
    sdk.Value("files", "");
    EXPECT_FALSE(ch->QueryRecordFiles(0, 1));
    EXPECT_EQ(2u, ch->m_vecRecords.size());
}

TEST_F(HikPPVDriver, DownloadCountsAsFinishedAbove98Percent)
{
    CHKVideoChannel* ch = Channel("110001", 1);
    sdk.Value("files", "f1,1476000000,1476000600,2048,1");
    ASSERT_TRUE(ch->QueryRecordFiles(0, 1));
    // A size of 0 is refused even though the record is in the list.
    EXPECT_FALSE(ch->DownloadByFile("f1", 0));
    // The second step, 99, is above 98, so the record becomes done and its progress is set to 100,
    // although the platform never reported 100.
    sdk.Value("download_steps", "40,99");
    ASSERT_TRUE(ch->DownloadByFile("f1", 2048));
    // The list owns the record. The pointer stays good here because no further search replaces the
    // list.
    tagRecordFileInfo* rec = ch->m_vecRecords[0];
    ASSERT_TRUE(WaitFor([&] { return rec->nDownloadState == RECORD_DOWNLOAD_DONE; }, 5000));
    EXPECT_EQ(100, rec->nDownloadProgress);
    EXPECT_GE(ch->m_nDownloadHandle, 0);   // the handle stays until 100
    std::wstring path = dir.file(L"video\\HK2_DWL_A123_110001_01_" + Stamp(1476000000) + L".mp4");
    EXPECT_EQ(path, ch->m_strDownloadPath);
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(path, &bytes));
    EXPECT_EQ("PPVDATAPPVDATA", bytes);
    // The first download still holds its handle at 99, so it is stopped before the next one
    // starts.
    EXPECT_TRUE(ch->StopDownload());

    // A record missing from the list is named with the time 0.
    sdk.Value("download_steps", "100");
    ASSERT_TRUE(ch->DownloadByFile("nothere", 10));
    EXPECT_EQ(dir.file(L"video\\HK2_DWL_A123_110001_01_" + Stamp(0) + L".mp4"),
              ch->m_strDownloadPath);
}

TEST_F(HikPPVDriver, PlaybackPositionAndLocalFile)
{
    TestWindow pane;
    CHKVideoChannel* ch = Channel("110001", 1);
    ch->m_hPlayWnd = pane.hwnd();
    EXPECT_EQ(0, ch->GetFileTotalTime());
    sdk.Value("files", "f1,1476000000,1476000600,2048,1");
    ASSERT_TRUE(ch->QueryRecordFiles(0, 1));
    ASSERT_TRUE(ch->PlayBackByFile("f1", 2048));
    sdk.ClearCalls();
    EXPECT_TRUE(ch->SetPlayPos(0.5f));
    std::vector<std::string> control = sdk.Calls("PPVPlayBackControl");
    ASSERT_EQ(1u, control.size());
    // The position is sent as a whole percentage: 0.5 becomes 50. Only the last five characters
    // are compared, which leaves the handle in front of them out of the check.
    EXPECT_EQ(" 4 50", control[0].substr(control[0].size() - 5));
    tagRecordFileInfo* rec = ch->m_vecRecords[0];
    EXPECT_TRUE(ch->Pause());
    EXPECT_EQ(RECORD_PLAY_PAUSED, rec->nPlayState);
    // When the player refuses to resume, the record must stay paused, or the state shown would
    // differ from the picture.
    sdk.Fail("PlayM4_Pause");
    EXPECT_FALSE(ch->Resume());
    EXPECT_EQ(RECORD_PLAY_PAUSED, rec->nPlayState);   // the player is still paused
    sdk.Set("calls", "PlayM4_Pause", "ok");
    EXPECT_TRUE(ch->Resume());
    EXPECT_EQ(RECORD_PLAY_PLAYING, rec->nPlayState);
    EXPECT_TRUE(ch->StopPlayBack());
    EXPECT_EQ(RECORD_PLAY_NONE, rec->nPlayState);

    std::wstring media = dir.file(L"local.mp4");
    testsupport::WriteFileBytes(media, "x");
    // The path is narrowed character by character, which is right only for an ASCII path.
    ASSERT_TRUE(ch->PlayLocalFile(std::string(media.begin(), media.end())));
    EXPECT_EQ(125, ch->GetFileTotalTime());
    // The local file pauses on its own port; no record changes state.
    sdk.ClearCalls();
    EXPECT_TRUE(ch->Pause());
    ASSERT_EQ(1u, sdk.Calls("PlayM4_Pause").size());
    EXPECT_EQ("PlayM4_Pause " + std::to_string(ch->m_nLocalPort) + " 1", sdk.Calls("PlayM4_Pause")[0]);
    EXPECT_EQ(RECORD_PLAY_NONE, rec->nPlayState);
    // Without a remote playback StopPlayBack stops the local file.
    EXPECT_TRUE(ch->StopPlayBack());
    // Stopping clears the flag and sets the port back to -1, the value for no port.
    EXPECT_EQ(0, ch->m_bPlayingLocal);
    EXPECT_EQ(-1, ch->m_nLocalPort);
}

// The file-end chain (the next record of the range, on the player's thread)
// and the position read the records under the channel's record lock.
TEST_F(HikPPVDriver, RangeWalkAndPositionReadTheRecordsUnderTheLock)
{
    TestWindow pane;
    CHKVideoChannel* ch = Channel("110001", 1);
    ch->m_hPlayWnd = pane.hwnd();
    sdk.Value("files", "f1,1476000000,1476000600,2048,1");
    ASSERT_TRUE(ch->QueryRecordFiles(0, 1));
    // A remote playback has to be running, so that GetPlayPos has a record to read.
    ASSERT_TRUE(ch->PlayBackByFile("f1", 2048));
    float pos = 0;
    struct Op
    {
        const char* what;
        std::function<void()> run;
    } ops[] = {
        // A range the record does not meet: only the walk over the records runs.
        {"next record of a range", [&] { ch->PlayBackByTime(100, 200); }},
        {"GetPlayPos", [&] { ch->GetPlayPos(&pos); }},
    };
    // Each operation has to wait while the record lock is held elsewhere. One that got through
    // would be reading the list while another thread may change it.
    for (const Op& op : ops)
        EXPECT_TRUE(WaitsForRecordLock(ch, op.run)) << op.what;
    EXPECT_TRUE(ch->StopPlayBack());
}

TEST_F(HikPPVDriver, TalkNeedsAConnectionButStopAlwaysStopsThePCAudio)
{
    // The code inside the media name is the same 110001, but the whole name is the key, so this
    // device is separate from the connected one requested below.
    CBaseVideoDevice* media =
        mgr.GetOrCreateDevice("HK2_REC_A1_110001_01_20161021_101010.mp4", "", nullptr);
    ASSERT_NE(nullptr, media);   // registered without a connection
    CBaseVideoChannel* ch = media->GetOrCreateChannel(1);
    // Talk cannot start without a connection, yet StopTalk succeeds and still reaches both PC
    // audio calls, so it may be called in any state.
    EXPECT_FALSE(ch->StartTalk());
    EXPECT_TRUE(ch->StopTalk());
    EXPECT_EQ(1u, sdk.Calls("HIK_AUDIO_StopPlay").size());
    EXPECT_EQ(1u, sdk.Calls("HIK_AUDIO_StopAudioIn").size());

    CHKVideoChannel* live = Channel("110001", 1);
    EXPECT_TRUE(live->StartTalk());
    EXPECT_EQ("HIK_AUDIO_StartPlay 2", sdk.Calls("HIK_AUDIO_StartPlay")[0]);
}

TEST_F(HikPPVDriver, SnapshotNamedByTheDecoderClock)
{
    TestWindow pane;
    CHKVideoChannel* ch = Channel("110001", 3);
    std::string path;
    EXPECT_FALSE(ch->CapturePicture(1, 1, &path));   // nothing open
    ch->m_hRealWnd = pane.hwnd();
    ASSERT_TRUE(ch->StartRealPlay());
    ASSERT_TRUE(ch->CapturePicture(1, 1, &path));
    EXPECT_EQ(VendorFolder::Narrow(dir.file(L"photo\\HK2_A123_110001_03_20161021_102030.jpg")), path);
}

TEST_F(HikPPVDriver, DeviceInfoWithoutLogin)
{
    sdk.Value("online", "1");
    std::list<std::string> info = mgr.GetDeviceInfo("110001", "A123");
    std::vector<std::string> lines(info.begin(), info.end());
    ASSERT_EQ(9u, lines.size());
    EXPECT_EQ(Gbk(L"设备状态: 在线"), lines[5]);
    EXPECT_EQ(Gbk(L"固件版本号: V5.1"), lines[6]);
    EXPECT_EQ(Gbk(L"协议版本号: P2"), lines[7]);
    EXPECT_EQ(Gbk(L"在线时长: 3600秒"), lines[8]);
    EXPECT_TRUE(sdk.Calls("PPVConnectDeviceByACS").empty());
    EXPECT_TRUE(mgr.IsDeviceOnline("110001"));
    // The online state is asked for again on each call. A remembered answer would still say true
    // here.
    sdk.Value("online", "0");
    EXPECT_FALSE(mgr.IsDeviceOnline("110001"));
}

TEST_F(HikPPVDriver, LiveStreamNeedsAWindow)
{
    CHKVideoChannel* ch = Channel("110001", 1);
    ASSERT_NE(nullptr, ch);
    // The missing window is noticed before the platform is called, so no stream is opened and no
    // port is taken.
    EXPECT_FALSE(ch->StartRealPlay());
    EXPECT_TRUE(sdk.Calls("PlayRSMAVStreamByTCP").empty());
    EXPECT_EQ(-1, ch->m_nLivePort);
}

TEST_F(HikPPVDriver, LiveStreamShowsChangingFramesUnderTheOverlay)
{
    ExpectLiveFramesUnderOverlay("110001");
}

TEST_F(HikPPVDriver, WrongPasswordFailsTheConnection)
{
    sdk.Value("password", "right");
    mgr.SetHikPassword("wrong");
    EXPECT_EQ(nullptr, mgr.GetOrCreateDevice("110001", "A", nullptr));
    mgr.SetHikPassword("right");
    // The failed attempt must leave nothing in the registry that blocks a new one: the same code
    // connects once the password is right.
    EXPECT_NE(nullptr, mgr.GetOrCreateDevice("110001", "A", nullptr));
}

}  // namespace
