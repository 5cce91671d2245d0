// The Hikvision vehicle-client driver against the VehicleClient and
// PlayCtrlOld stand-ins.
#include <gtest/gtest.h>

#include "DBQuillon.h"

#include "DeviceManager.h"
#include "HKOldVideo.h"
#include "VendorFixture.h"

using namespace quillontest;

namespace {

// Runs the HKOld channel class through the device manager against scripted client and player
// libraries. Devices of one server kind share a client unit, so SetUp logs both kinds out before a
// test may count unit creations. Kind 1 talks to the second server address and kind 2 to the
// first. Records come straight from a search, with their times read from the file name, and are
// then downloaded or played by that name. Live views and local playback draw player ports from one
// pool of 51, which has to be full again once they stop.
class HikVehicleDriver : public DriverFixture<CHKOldVideoChannel>
{
protected:
    HikVehicleDriver() : DriverFixture(L"HKOld") {}

    void SetUp() override
    {
        // Loaded once per run; a failed load is remembered and stops every later SetUp here.
        static bool loaded = LoadHikOldSdk();
        ASSERT_TRUE(loaded);
        for (int kind = 1; kind <= 2; ++kind) {   // forget the client units of earlier tests
            // The unit belongs to the server kind and not to a device object, so a temporary
            // device with the right kind is enough to log it out.
            CHKOldVideoDeviceVideo reset;
            reset.m_nServerKind = kind;
            reset.m_nCUHandle = 0;
            reset.Logout();
        }
        ASSERT_NO_FATAL_FAILURE(StartClean());
        // This list is global and changes how a device id is routed, so it is emptied before and
        // after each test.
        g_vecHKOldLTDevID.clear();
        mgr.SetHikOldServer("10.0.0.1");
        mgr.SetHikOldServer2("10.0.0.2");
    }
    void TearDown() override
    {
        DriverFixture::TearDown();
        g_vecHKOldLTDevID.clear();
    }
};

TEST_F(HikVehicleDriver, ClientUnitIsSharedPerServerKind)
{
    CBaseVideoDevice* a = mgr.GetOrCreateDevice("101001", "A", nullptr);
    CBaseVideoDevice* b = mgr.GetOrCreateDevice("101002", "B", nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(1, a->m_nServerKind);
    EXPECT_EQ("10.0.0.2", a->GetServerAddress());
    EXPECT_EQ(1u, sdk.Calls("Vehicle_CreateCU").size());
    // Both devices hold the handle of the one unit that was created.
    EXPECT_EQ(5, a->GetLoginHandle());
    EXPECT_EQ(5, b->GetLoginHandle());
    std::string create = sdk.Calls("Vehicle_CreateCU")[0];
    // "Vehicle_CreateCU" has 16 characters, so index 16 is the space and index 17 the first
    // character of the unit's id.
    EXPECT_EQ(' ', create[16]);
    EXPECT_EQ('2', create[17]);                          // "2%08d"
    // The client-unit password is a database setting (its shipped default).
    std::string secret = CDBQuillon::m_pInstance->GetVideoSecret("HikOldUnitPassword");
    ASSERT_FALSE(secret.empty());
    // The password is the last argument. The leading space proves that the whole argument matches
    // and not just its end.
    EXPECT_EQ(" " + secret, create.substr(create.size() - secret.size() - 1));
    EXPECT_EQ("Vehicle_QueryLB 5 10.0.0.2 5660", sdk.Calls("Vehicle_QueryLB")[0]);
    // Registration follows the load balancer query and uses the address that query returned,
    // marked by "lb:", not the configured one.
    EXPECT_EQ("Vehicle_Register 5 lb:10.0.0.2:5660 7", sdk.Calls("Vehicle_Register")[0]);

    // The first server is a unit of its own.
    CBaseVideoDevice* c = mgr.GetOrCreateDevice("100003", "C", nullptr);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(2, c->m_nServerKind);
    EXPECT_EQ(2u, sdk.Calls("Vehicle_CreateCU").size());
    // Its id comes from the system's random source, not from the tick count:
    // two units made within one tick still differ.
    std::string first = sdk.Calls("Vehicle_CreateCU")[0];
    std::string second = sdk.Calls("Vehicle_CreateCU")[1];
    // The text is cut at the last space because both units share the password; what remains
    // differs only if the ids do.
    EXPECT_NE(first.substr(0, first.rfind(' ')), second.substr(0, second.rfind(' ')));
}

TEST_F(HikVehicleDriver, KindZeroNeverLogsInUnlessListedAsOlderTerminal)
{
    // This id has server kind 0, so creation fails before a unit is made.
    EXPECT_EQ(nullptr, mgr.GetOrCreateDevice("105001", "A", nullptr));
    EXPECT_TRUE(sdk.Calls("Vehicle_CreateCU").empty());
    // Listing the id turns kind 0 into kind 1, and with it comes the second server's address.
    g_vecHKOldLTDevID.push_back("105001");
    CBaseVideoDevice* dev = mgr.GetOrCreateDevice("105001", "A", nullptr);
    ASSERT_NE(nullptr, dev);
    EXPECT_EQ(1, dev->m_nServerKind);
    EXPECT_EQ("10.0.0.2", dev->GetServerAddress());
}

TEST_F(HikVehicleDriver, FailedRegistrationTriesAgainWithANewUnit)
{
    sdk.Fail("Vehicle_Register");
    EXPECT_EQ(nullptr, mgr.GetOrCreateDevice("101001", "A", nullptr));
    sdk.Set("calls", "Vehicle_Register", "ok");
    EXPECT_NE(nullptr, mgr.GetOrCreateDevice("101001", "A", nullptr));
    // The unit whose registration failed is not reused: one creation for the failed attempt and
    // one for the good one.
    EXPECT_EQ(2u, sdk.Calls("Vehicle_CreateCU").size());
}

TEST_F(HikVehicleDriver, RecordTimesFromTheName)
{
    // A row gives the text, the expected fields and whether a time results. An impossible date
    // keeps its digits but yields time 0; a text that is too short falls back to 2000-01-01.
    struct Case
    {
        const char* text;
        int year, month, day, hour, minute, second;
        bool valid;
    } cases[] = {
        {"20161021101010", 2016, 10, 21, 10, 10, 10, true},
        {"20160230101010", 2016, 2, 30, 10, 10, 10, false},   // no such day
        {"2016102110", 2000, 1, 1, 0, 0, 0, false},           // too short
    };
    for (const Case& c : cases) {
        SYSTEMTIME st;
        int64_t t = ParseRecordTime(c.text, &st);
        EXPECT_EQ(c.year, st.wYear) << c.text;
        EXPECT_EQ(c.month, st.wMonth) << c.text;
        EXPECT_EQ(c.day, st.wDay) << c.text;
        EXPECT_EQ(c.hour, st.wHour) << c.text;
        // A return value of 0 is the parser's only sign of an invalid time, so callers must test
        // it before using the fields.
        EXPECT_EQ(c.valid, t != 0) << c.text;
        if (c.valid) {
            SYSTEMTIME back;
            // Converting back to local time proves that the time value, and not just the filled
            // structure, carries the right minute and second.
            ASSERT_TRUE(TimeToLocalSystemTime(t, &back));
            EXPECT_EQ(c.minute, back.wMinute);
            EXPECT_EQ(c.second, back.wSecond);
        }
    }
}

TEST_F(HikVehicleDriver, RecordSearchBuildsRecordsFromTheFileList)
{
    CHKOldVideoChannel* ch = Channel("101001", 2);
    ASSERT_NE(nullptr, ch);
    // The names are separated by a semicolon. The first ends in two 14-digit times, 10:10:10 and
    // 10:30:10, which gives 1200 seconds; the second ends in 13 digits, one short of a single
    // time.
    sdk.Value("files", "ch02_x2016102110101020161021103010;short_2016102110101");
    ASSERT_TRUE(ch->QueryRecordFiles(1476000000, 1476086399));
    ASSERT_EQ(2u, ch->m_vecRecords.size());
    const tagRecordFileInfo* r = ch->m_vecRecords[0];
    EXPECT_STREQ("ch02_x2016102110101020161021103010", r->szFileName);
    EXPECT_EQ(1200, r->nDuration);
    EXPECT_EQ(10, r->stBegin.wHour);
    EXPECT_EQ(30, r->stEnd.wMinute);
    const tagRecordFileInfo* s = ch->m_vecRecords[1];
    // A name without readable times still becomes a record, with end time 0 and the 2000 default
    // date.
    EXPECT_EQ(0, s->tEnd);
    EXPECT_EQ(2000, s->stEnd.wYear);

    sdk.Value("files", "");
    EXPECT_FALSE(ch->QueryRecordFiles(0, 1));
    EXPECT_EQ(2u, ch->m_vecRecords.size());   // the old records stay
}

TEST_F(HikVehicleDriver, LiveRecordingStartsWithTheHeader)
{
    TestWindow pane;
    CHKOldVideoChannel* ch = Channel("101001", 1);
    ch->m_hRealWnd = pane.hwnd();
    EXPECT_FALSE(ch->StartLocalRecord());   // no live stream
    ASSERT_TRUE(ch->StartRealPlay());
    EXPECT_EQ("Vehicle_StartStream 5 101001 1 0 1 0", sdk.Calls("Vehicle_StartStream")[0]);
    ASSERT_TRUE(ch->StartLocalRecord());
    std::wstring file = ch->m_strRecordFile;
    EXPECT_EQ(0u, file.find(dir.file(L"video\\HK1_REC_A123_101001_01_")));
    // Stopping before a data block has arrived would leave nothing but the header to check.
    ASSERT_TRUE(WaitFor([&] { return FileHolds(file, "HKDATA"); }, 15000)) << "no data block reached the record file";
    // Stopping the live view also ends the recording that feeds on it.
    EXPECT_TRUE(ch->StopRealPlay());
    EXPECT_FALSE(ch->m_bRecording);
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(file, &bytes));
    // The header must be at offset 0, since a player needs it before the first data block.
    EXPECT_EQ(0u, bytes.find("HKHEAD"));
    EXPECT_NE(std::string::npos, bytes.find("HKDATA"));
    // The stopped stream has given its port back.
    EXPECT_EQ(51, HikOldPortPoolSize());
}

TEST_F(HikVehicleDriver, PortPoolRefusesThe52ndStream)
{
    TestWindow pane;
    std::wstring media = dir.file(L"local.mp4");
    testsupport::WriteFileBytes(media, "x");
    std::string path(media.begin(), media.end());
    CBaseVideoDevice* dev = mgr.GetOrCreateDevice("101001", "A", nullptr);
    // Local playback takes a port from the same pool as live view, so 51 open files use it up.
    for (int n = 1; n <= 51; ++n) {
        CBaseVideoChannel* ch = dev->GetOrCreateChannel(n);
        ch->m_hPlayWnd = pane.hwnd();
        ASSERT_TRUE(ch->PlayLocalFile(path)) << n;
    }
    EXPECT_EQ(0, HikOldPortPoolSize());
    CBaseVideoChannel* extra = dev->GetOrCreateChannel(52);
    extra->m_hRealWnd = pane.hwnd();
    EXPECT_FALSE(extra->StartRealPlay());
    // One stopped file frees exactly the port that the refused live view needs.
    EXPECT_TRUE(dev->GetOrCreateChannel(1)->StopLocalFile());
    EXPECT_TRUE(extra->StartRealPlay());
    // Releasing the channels must return all 51 ports, whether playback or live view held them.
    dev->ReleaseAllChannels();
    EXPECT_EQ(51, HikOldPortPoolSize());
}

TEST_F(HikVehicleDriver, DownloadAppendsEveryBlockAndFinishes)
{
    CHKOldVideoChannel* ch = Channel("101001", 1);
    EXPECT_FALSE(ch->StopDownload());
    sdk.Value("files", "ch01_x2016102110101020161021103010");
    sdk.Value("file_bytes", "3000");
    ASSERT_TRUE(ch->QueryRecordFiles(0, 1));
    // Here the record is found by its full file name, and a size of 0 is accepted.
    ASSERT_TRUE(ch->DownloadByFile("ch01_x2016102110101020161021103010", 0));
    tagRecordFileInfo* rec = ch->m_vecRecords[0];
    ASSERT_TRUE(WaitFor([&] { return rec->nDownloadState == RECORD_DOWNLOAD_DONE; }, 5000));
    EXPECT_EQ(100, rec->nDownloadProgress);
    std::wstring path = ch->m_strDownloadPath;
    EXPECT_EQ(0u, path.find(dir.file(L"video\\HK1_DWL_A123_101001_01_")));
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(path, &bytes));
    // The blocks must add up to the scripted 3000 bytes; a lost or doubled block would change the
    // size.
    EXPECT_EQ(3000u, bytes.size());
    // Stopping after the end still succeeds in this driver, and it changes the record's state from
    // done to stopped.
    EXPECT_TRUE(ch->StopDownload());
    EXPECT_EQ(RECORD_DOWNLOAD_STOPPED, rec->nDownloadState);
}

TEST_F(HikVehicleDriver, RemotePlaybackSpeedAndPosition)
{
    TestWindow pane;
    CHKOldVideoChannel* ch = Channel("101001", 1);
    ch->m_hPlayWnd = pane.hwnd();
    const char* name = "ch01_x2016102110101020161021103010";
    sdk.Value("files", name);
    sdk.Value("file_bytes", "200000");
    sdk.Value("transfer_stall", "1");
    // Nothing open: no speed step reaches the player (it would get port -1).
    EXPECT_FALSE(ch->SetPlaySpeed(0));
    EXPECT_FALSE(ch->PlaySlow(0));
    EXPECT_TRUE(sdk.Calls("PlayM4_Fast").empty());
    EXPECT_TRUE(sdk.Calls("PlayM4_Slow").empty());
    ASSERT_TRUE(ch->QueryRecordFiles(0, 1));
    ASSERT_TRUE(ch->PlayBackByFile(name, 0));
    tagRecordFileInfo* rec = ch->m_vecRecords[0];
    EXPECT_EQ(0, rec->bPlayed);
    // The transfer stalls at half the file: the position is stable from there.
    ASSERT_TRUE(WaitFor([&] { return rec->fPlayPos >= 0.5f; }, 5000));
    float pos = 0;
    EXPECT_TRUE(ch->GetPlayPos(&pos));
    EXPECT_FLOAT_EQ(rec->fPlayPos, pos);
    // Seeking is refused while a remote record plays.
    EXPECT_FALSE(ch->SetPlayPos(0.5f));

    // The level starts at 1, so four steps bring it to 5, the top.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(ch->SetPlaySpeed(0));
    EXPECT_EQ(5, rec->nSpeedLevel);
    sdk.ClearCalls();
    ASSERT_TRUE(ch->SetPlaySpeed(0));
    EXPECT_EQ(1, rec->nSpeedLevel);
    // The step after 5 wraps to 1. The player only moves one step at a time, so four slow calls
    // undo the four fast ones.
    EXPECT_EQ(4u, sdk.Calls("PlayM4_Slow").size());
    EXPECT_TRUE(ch->Pause());
    EXPECT_EQ(RECORD_PLAY_PAUSED, rec->nPlayState);
    // A resume the player refused leaves the record shown as paused.
    sdk.Fail("PlayM4_Pause");
    EXPECT_FALSE(ch->Resume());
    EXPECT_EQ(RECORD_PLAY_PAUSED, rec->nPlayState);
    sdk.Set("calls", "PlayM4_Pause", "ok");
    EXPECT_TRUE(ch->Resume());
    EXPECT_EQ(RECORD_PLAY_PLAYING, rec->nPlayState);
    EXPECT_TRUE(ch->StopPlayBack());
    EXPECT_EQ(RECORD_PLAY_NONE, rec->nPlayState);
}

TEST_F(HikVehicleDriver, SnapshotNameAndSize)
{
    TestWindow pane;
    CHKOldVideoChannel* ch = Channel("101001", 4);
    ch->m_hRealWnd = pane.hwnd();
    ASSERT_TRUE(ch->StartRealPlay());
    std::string path;
    // The first argument picks the format: 2 gives a .bmp and 1, used below, a .jpg.
    ASSERT_TRUE(ch->CapturePicture(2, 1, &path));
    EXPECT_EQ(0u, path.find(VendorFolder::Narrow(dir.file(L"photo\\HK1_A123_101001_04_"))));
    EXPECT_EQ(".bmp", path.substr(path.size() - 4));
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(std::wstring(path.begin(), path.end()), &bytes));
    EXPECT_EQ(40u, bytes.size());
    sdk.Fail("PlayM4_GetJPEG");
    // Cleared so that the .jpg name can only come from the failing call.
    path.clear();
    EXPECT_FALSE(ch->CapturePicture(1, 1, &path));
    EXPECT_EQ(".jpg", path.substr(path.size() - 4));   // named even when the capture fails
}

TEST_F(HikVehicleDriver, DeviceInfoLines)
{
    // Here 1 means online, and a device missing from the list counts as offline.
    sdk.Value("online", "101001:1");
    std::list<std::string> info = mgr.GetDeviceInfo("101001", "A123");
    // Copied into a vector so that single lines can be checked by index.
    std::vector<std::string> lines(info.begin(), info.end());
    ASSERT_EQ(9u, lines.size());
    // The lines are GBK bytes, so the wide literals are converted before the comparison.
    EXPECT_EQ(Gbk(L"设备厂商: 海康"), lines[2]);
    EXPECT_EQ(Gbk(L"服务器IP: 10.0.0.2"), lines[3]);
    EXPECT_EQ(Gbk(L"端口: 5660"), lines[4]);
    EXPECT_EQ(Gbk(L"设备名称: MDVR"), lines[5]);
    EXPECT_EQ(Gbk(L"软件版本号: V2.0"), lines[6]);
    EXPECT_EQ(Gbk(L"网口状态: 好"), lines[7]);
    EXPECT_EQ(Gbk(L"设备状态: 在线"), lines[8]);
    EXPECT_TRUE(mgr.IsDeviceOnline("101001"));
    EXPECT_FALSE(mgr.IsDeviceOnline("101002"));
}

TEST_F(HikVehicleDriver, LiveStreamShowsChangingFramesUnderTheOverlay)
{
    ExpectLiveFramesUnderOverlay("101001");
}

TEST_F(HikVehicleDriver, ClientUnitPasswordIsTheDatabaseSetting)
{
    CDBQuillon* db = CDBQuillon::m_pInstance;
    std::string shipped = db->GetVideoSecret("HikOldUnitPassword");
    sdk.Value("cu_password", "unit-pass");
    EXPECT_EQ(nullptr, mgr.GetOrCreateDevice("101001", "A", nullptr));   // the shipped one is wrong here
    // The new password takes effect at the next login attempt, without a reload.
    db->SetVideoSecret("HikOldUnitPassword", "unit-pass");
    // EXPECT lets the test go on after a failure, so the shipped password is restored for the
    // tests that follow.
    EXPECT_NE(nullptr, mgr.GetOrCreateDevice("101001", "A", nullptr));
    db->SetVideoSecret("HikOldUnitPassword", shipped);
}

}  // namespace
