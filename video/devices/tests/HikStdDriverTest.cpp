// The Hikvision standard-client driver against the StdClient_Hikvision30 stand-in.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "DeviceManager.h"
#include "HKVideo8590.h"
#include "VendorFixture.h"

using namespace quillontest;

namespace {

// Drives the HK8590 channel class through the device manager against a scripted library, then
// checks the channel's fields and the log of library calls. SetUp drops the platform login and
// installs the list and speed hooks, so a test counts calls from its own first login. A search
// returns before its records exist: the tests wait for the answer, then download or play by the
// zero-based index that the parser stored as file name. Two globals bring the list key and size
// back from the hook. The text below feeds both the parser test and the searches.
const char kList[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Filelist>"
    "<Item><Name>A</Name><BeginTime>20161021T101010Z</BeginTime><EndTime>20161021T103010Z</EndTime>"
    "<FileSize>2048</FileSize><DecoderTag>x</DecoderTag><RecordUrl>P1</RecordUrl></Item>"
    "<Item><Name>B</Name><BeginTime>20161021T103010Z</BeginTime><EndTime>20161021T105010Z</EndTime>"
    "<FileSize>4096</FileSize><RecordUrl>X*Q2</RecordUrl></Item>"
    "<Item><Name>C</Name><RecordUrl>Y*Q3</RecordUrl></Item>"
    "</Filelist>";

// Only the pointers are stored, so a key must stay alive until the test has compared it.
std::vector<const char*> g_listKeys;   // keys the list hook received (test thread reads after waits)
// Overwritten by each hook call, so it describes the latest list only; a null channel counts as 0.
size_t g_listSize = 0;

void FillList(CBaseVideoChannel* channel, const char* key)
{
    g_listSize = channel ? channel->CopyRecords().size() : 0;
    g_listKeys.push_back(key);
}

// Reports level 1 for a local file, which has no searched record to hold a speed level. The replay
// test below adds this 1 to its expected control codes.
bool LocalSpeed(int* level)
{
    *level = 1;
    return true;
}

int64_t LocalTime(int y, int mo, int d, int h, int mi, int s)
{
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so 2016 and 1 become 116 and 0.
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // A negative value lets the runtime decide whether daylight saving applies on that date; 0
    // would shift summer times by an hour.
    t.tm_isdst = -1;
    return _mktime64(&t);
}

// The library stays loaded for the whole run, while the login, the hooks and the poll interval are
// process-wide state that SetUp and TearDown put back around each test.
class HikStdDriver : public DriverFixture<CHKVideoChannel8590>
{
protected:
    HikStdDriver() : DriverFixture(L"HK8590") {}

    void SetUp() override
    {
        // The static makes the load run once, for the first test, and keeps its result, so after a
        // failed load every later SetUp stops here too.
        static bool loaded = LoadHik8590Sdk();
        ASSERT_TRUE(loaded);
        UnloadHik8590Platform();   // every test logs in afresh
        sdk.WriteFile(L"records.xml", kList);
        // A fatal failure inside a helper only leaves the helper; this wrapper makes it end SetUp
        // as well.
        ASSERT_NO_FATAL_FAILURE(StartClean());
        g_listKeys.clear();
        SetHik8590PluginHooks({FillList, LocalSpeed});
        mgr.SetHik8590Server("10.2.0.1");
        // At 2 s a poll, the six steps scripted in the download test would take about 12 s and
        // outlast its waits of 3 s and 6 s.
        CHKVideoChannel8590::SetDownloadPollMs(100);   // the product reads every 2 s
    }
    void TearDown() override
    {
        DriverFixture::TearDown();
        // The hooks are cleared after the base class has torn down, so a list that arrives during
        // the teardown still finds them.
        SetHik8590PluginHooks({nullptr, nullptr});
        CHKVideoChannel8590::SetDownloadPollMs(CHKVideoChannel8590::DOWNLOAD_POLL_MS);
    }
};

// Calls the parser directly, without a login. Where a RecordUrl has a star, the part before it is
// replaced by the first item's Name: "X*Q2" becomes "A*Q2", while "P1" has no star and stays as it
// is.
TEST(HikStdRecordList, AddressesFollowTheFirstItemsName)
{
    CBaseVideoDevice dev;
    dev.SetPlate("A123");
    dev.SetDeviceCode("120001");
    CBaseVideoChannel ch;
    ch.m_pDevice = &dev;
    ch.m_nChannel = 2;
    std::vector<tagRecordFileInfo*> out;
    // The return value is the number of records added, here 3, although the third item has neither
    // times nor a size.
    ASSERT_EQ(3, ParseHik8590RecordList(kList, &ch, &out));
    EXPECT_STREQ("0", out[0]->szFileName);
    EXPECT_STREQ("1", out[1]->szFileName);
    EXPECT_STREQ("2", out[2]->szFileName);
    EXPECT_STREQ("P1", out[0]->szRecordUrl);
    EXPECT_STREQ("A*Q2", out[1]->szRecordUrl);
    EXPECT_STREQ("A*Q3", out[2]->szRecordUrl);
    // From 10:10:10 to 10:30:10 is 20 minutes, so 1200 seconds.
    EXPECT_EQ(1200, out[0]->nDuration);
    EXPECT_EQ(4096, out[1]->nFileSize);
    // The hour stays 10 in spite of the Z in the text: the digits are read as they stand, with no
    // shift to the local zone.
    EXPECT_EQ(10, out[0]->stBegin.wHour);
    EXPECT_EQ(2, out[0]->nChannel);
    // The parser allocates the records and the caller owns them.
    for (tagRecordFileInfo* r : out)
        delete r;

    // An unclosed element, another root element and plain text all give -1, which a caller can
    // tell from a count, and nothing is added to the vector.
    const char* refused[] = {"", "<Filelist><Item>", "<Other><Item/></Other>", "not xml"};
    for (const char* text : refused) {
        std::vector<tagRecordFileInfo*> none;
        EXPECT_EQ(-1, ParseHik8590RecordList(text, &ch, &none)) << text;
        EXPECT_TRUE(none.empty());
    }
}

TEST_F(HikStdDriver, OnePlatformLoginAndLogoutKeepsIt)
{
    // The first device brings the platform login; the two after it reuse it, so the log holds one
    // Std_Login for three devices.
    CBaseVideoDevice* a = mgr.GetOrCreateDevice("120001", "A", nullptr);
    CBaseVideoDevice* b = mgr.GetOrCreateDevice("HK3001", "B", nullptr);
    ASSERT_TRUE(a && b);
    ASSERT_NE(nullptr, mgr.GetOrCreateDevice("120002", "C", nullptr));
    EXPECT_EQ(1u, sdk.Calls("Std_Login").size());
    EXPECT_EQ("Std_Login 10.2.0.1 81 Video", sdk.Calls("Std_Login")[0]);
    // Logging out one device reports success but leaves the shared login up: 120002 is still
    // online and no second login follows.
    EXPECT_TRUE(a->Logout());
    EXPECT_TRUE(mgr.IsDeviceOnline("120002"));
    EXPECT_EQ(1u, sdk.Calls("Std_Login").size());
}

TEST_F(HikStdDriver, ExpiredLoginIsRenewedOnceForTheCameraId)
{
    TestWindow pane;
    // Scripts one expired answer to the camera id lookup. The driver then logs in again and
    // repeats the lookup, which makes two logins in the log.
    sdk.Value("camid_expires_once", "1");
    CHKVideoChannel8590* ch = Channel("120001", 3);
    ch->m_hRealWnd = pane.hwnd();
    ASSERT_TRUE(ch->StartRealPlay());
    // Channels count from 1 and camera ids from 0, so channel 3 maps to the suffix -2.
    EXPECT_EQ("cam-120001-2", ch->m_strCameraId);
    EXPECT_EQ(2u, sdk.Calls("Std_Login").size());
    // The repeated lookup must not register the overlay callback a second time.
    EXPECT_EQ(1u, sdk.Calls("Std_SetDrawCBF").size());
    // A new stream type restarts the live view.
    sdk.ClearCalls();
    EXPECT_TRUE(ch->SetStreamType(1));
    EXPECT_EQ(1u, sdk.Calls("Std_StopRealPlay").size());
    // The restarted view keeps the camera id and ends with the new stream type, 1.
    EXPECT_EQ("Std_StartRealPlay 3 cam-120001-2 1", sdk.Calls("Std_StartRealPlay")[0]);
}

TEST_F(HikStdDriver, SearchTextsAndTheListFromTheCallback)
{
    CHKVideoChannel8590* ch = Channel("120001", 1);
    // True means only that the search was accepted; the records come with the answer. The local
    // start and end times appear in the request digit for digit, with a Z added.
    ASSERT_TRUE(ch->QueryRecordFiles(LocalTime(2016, 1, 1, 0, 0, 0), LocalTime(2016, 1, 1, 23, 59, 59)));
    EXPECT_EQ("Std_RecordFind 3 cam-120001-0 20160101T000000Z 20160101T235959Z",
              sdk.Calls("Std_RecordFind")[0]);
    ASSERT_TRUE(WaitFor([&] { return !sdk.Calls("search answered").empty(); }, 5000));
    EXPECT_EQ("search answered 0", sdk.Calls("search answered")[0]);
    ASSERT_EQ(3u, ch->m_vecRecords.size());
    ASSERT_EQ(1u, g_listKeys.size());
    // The hook runs once per answer, and its key tells a delivered list from a refused search,
    // which gives Msg_Box_33 below.
    EXPECT_STREQ("Msg_Box_15", g_listKeys[0]);
    EXPECT_EQ(3u, g_listSize);

    // A refused search returns false and calls the hook before QueryRecordFiles returns, so the
    // second key is checked without a wait.
    sdk.Fail("Std_RecordFind");
    EXPECT_FALSE(ch->QueryRecordFiles(0, 1));
    ASSERT_EQ(2u, g_listKeys.size());
    EXPECT_STREQ("Msg_Box_33", g_listKeys[1]);
}

// The platform answers a search later, on its own thread, to the channel it
// was given. Devices released while the answer is still due keep that
// channel (and say that not everything went); the answer then fills it, and
// a release after the answer frees it.
TEST_F(HikStdDriver, ASearchWhoseAnswerIsStillDueKeepsItsChannelUntilItHasCome)
{
    // Three seconds give the release below time to run before the answer comes.
    sdk.Value("search_answer_ms", "3000");
    CHKVideoChannel8590* ch = Channel("120001", 1);
    ASSERT_TRUE(ch->QueryRecordFiles(LocalTime(2016, 1, 1, 0, 0, 0), LocalTime(2016, 1, 1, 23, 59, 59)));
    EXPECT_FALSE(mgr.ReleaseAllDevices()) << "the channel went with its search's answer still due";
    EXPECT_TRUE(sdk.Calls("search answered").empty()) << "the answer came before the release: no case";
    ASSERT_TRUE(WaitFor([&] { return !sdk.Calls("search answered").empty(); }, 30000));
    ASSERT_EQ(1u, g_listKeys.size());
    // The size is taken from the hook's global, so the test need not touch the channel pointer
    // after the release.
    EXPECT_EQ(3u, g_listSize) << "the answer did not reach the kept channel";
    EXPECT_TRUE(mgr.ReleaseAllDevices());
}

TEST_F(HikStdDriver, DownloadThreadPollsUntilComplete)
{
    CHKVideoChannel8590* ch = Channel("120001", 1);
    ASSERT_TRUE(ch->QueryRecordFiles(0, 1));
    ASSERT_TRUE(WaitFor([&] { return ch->m_vecRecords.size() == 3; }, 5000));
    sdk.Value("download_steps", "40,40,40,40,40,100");   // 40 stays for half a second of polls
    // A size of 0 is refused before any download starts, so the accepted call is the first
    // Std_StartDownloadByFile in the log.
    EXPECT_FALSE(ch->DownloadByFile("1", 0));
    ASSERT_TRUE(ch->DownloadByFile("1", 4096));
    // This pointer holds only while the list is not replaced, so no further search may run in this
    // test.
    tagRecordFileInfo* rec = ch->m_vecRecords[1];
    EXPECT_EQ("Std_StartDownloadByFile 3 8 A*Q2", sdk.Calls("Std_StartDownloadByFile")[0]);
    // The name is built from plate, device code, two-digit channel and the record's begin time:
    // item B starts on 2016-10-21 at 10:30:10.
    std::wstring expected = dir.file(L"video\\HK3_DWL_A123_120001_01_20161021_103010.hikvision");
    EXPECT_EQ(expected, ch->m_strDownloadPath);
    ASSERT_TRUE(WaitFor([&] { return rec->nDownloadProgress == 40; }, 3000));
    // Done shows a moment before the channel's flag drops: finished means both.
    ASSERT_TRUE(WaitFor([&] {
        return rec->nDownloadState == RECORD_DOWNLOAD_DONE && ch->m_bDownloading == 0;
    }, 6000));
    EXPECT_EQ(100, rec->nDownloadProgress);
    std::string bytes;
    EXPECT_TRUE(testsupport::ReadFileBytes(expected, &bytes));
    EXPECT_FALSE(ch->StopDownload());   // the thread has ended the download
}

TEST_F(HikStdDriver, StopDownloadJoinsThePollingThread)
{
    CHKVideoChannel8590* ch = Channel("120001", 1);
    ASSERT_TRUE(ch->QueryRecordFiles(0, 1));
    ASSERT_TRUE(WaitFor([&] { return ch->m_vecRecords.size() == 3; }, 5000));
    // The download never gets past 99, so the polling thread is still running when StopDownload is
    // called.
    sdk.Value("download_steps", "99");
    ASSERT_TRUE(ch->DownloadByFile("0", 2048));
    ASSERT_TRUE(WaitFor([&] { return ch->m_vecRecords[0]->nDownloadProgress == 99; }, 3000));
    EXPECT_TRUE(ch->StopDownload());
    EXPECT_EQ(RECORD_DOWNLOAD_STOPPED, ch->m_vecRecords[0]->nDownloadState);
    // The handle is already null when StopDownload returns, so the channel can start another
    // download thread.
    EXPECT_EQ(nullptr, ch->m_hDownloadThread);
}

TEST_F(HikStdDriver, ReplaySpeedPauseAndPosition)
{
    TestWindow pane;
    CHKVideoChannel8590* ch = Channel("120001", 1);
    ch->m_hPlayWnd = pane.hwnd();
    ASSERT_TRUE(ch->QueryRecordFiles(0, 1));
    ASSERT_TRUE(WaitFor([&] { return ch->m_vecRecords.size() == 3; }, 5000));
    ASSERT_TRUE(ch->PlayBackByFile("0", 2048));
    EXPECT_EQ("Std_StreamReplayByFile 3 P1", sdk.Calls("Std_StreamReplayByFile")[0]);
    sdk.ClearCalls();
    // Two speed steps on a remote record send a single control command; the local file further
    // down sends one for each step.
    EXPECT_TRUE(ch->SetPlaySpeed(0));
    EXPECT_EQ(1, ch->m_vecRecords[0]->nSpeedLevel);
    EXPECT_TRUE(ch->PlaySlow(0));
    std::vector<std::string> control = sdk.Calls("Std_StreamReplayControl");
    ASSERT_EQ(1u, control.size());
    EXPECT_EQ(" 17", control[0].substr(control[0].size() - 3));
    EXPECT_TRUE(ch->Pause());
    EXPECT_EQ(RECORD_PLAY_PAUSED, ch->m_vecRecords[0]->nPlayState);
    float pos = 0;
    EXPECT_TRUE(ch->GetPlayPos(&pos));
    // Position is a fraction of the record's length: the library reports 30 seconds of 1200, so
    // 0.025.
    EXPECT_FLOAT_EQ(30.0f / 1200.0f, pos);
    EXPECT_TRUE(ch->SetPlayPos(0.5f));
    // The way back multiplies: 0.5 of 1200 seconds is 600.
    EXPECT_EQ(" 600", sdk.Calls("Std_SetStreamReplayPos")[0].substr(
                          sdk.Calls("Std_SetStreamReplayPos")[0].size() - 4));
    EXPECT_TRUE(ch->StopPlayBack());

    EXPECT_FALSE(ch->PlayLocalFile(VendorFolder::Narrow(dir.file(L"missing.mp4"))));
    testsupport::WriteFileBytes(dir.file(L"some.mp4"), "STDREC");
    EXPECT_TRUE(ch->PlayLocalFile(VendorFolder::Narrow(dir.file(L"some.mp4"))));
    sdk.ClearCalls();
    EXPECT_TRUE(ch->SetPlaySpeed(0));
    EXPECT_TRUE(ch->PlaySlow(0));
    std::vector<std::string> local = sdk.Calls("Std_FileReplayControl");
    // With a local file open, both steps go to the file player, and the level comes from the
    // LocalSpeed hook, not from a record.
    ASSERT_EQ(2u, local.size());
    EXPECT_EQ(" 18", local[0].substr(local[0].size() - 3));   // 17 + the entry's level 1
    EXPECT_EQ(" 16", local[1].substr(local[1].size() - 3));   // 15 + 1
}

// The progress timer reads the position every second and a playback by time
// walks the records while the query thread may swap the list: each reads the
// records under the channel's record lock.
TEST_F(HikStdDriver, PositionAndPlaybackByTimeReadTheRecordsUnderTheLock)
{
    TestWindow pane;
    CHKVideoChannel8590* ch = Channel("120001", 1);
    ch->m_hPlayWnd = pane.hwnd();
    ASSERT_TRUE(ch->QueryRecordFiles(0, 1));
    ASSERT_TRUE(WaitFor([&] { return ch->CopyRecords().size() == 3; }, 5000));
    ASSERT_TRUE(ch->PlayBackByFile("0", 2048));
    float pos = 0;
    // Pairs an operation with the name printed when it fails to wait for the lock.
    struct Op
    {
        const char* what;
        std::function<void()> run;
    } ops[] = {
        {"GetPlayPos", [&] { ch->GetPlayPos(&pos); }},
        {"SetPlayPos", [&] { ch->SetPlayPos(0.5f); }},
        // A range no record meets: only the walk over the records runs.
        {"PlayBackByTime", [&] { ch->PlayBackByTime(100, 200); }},
    };
    for (const Op& op : ops)
        EXPECT_TRUE(WaitsForRecordLock(ch, op.run)) << op.what;
    EXPECT_TRUE(ch->StopPlayBack());
}

TEST_F(HikStdDriver, LocalRecordingAndSnapshotNames)
{
    TestWindow pane;
    CHKVideoChannel8590* ch = Channel("120001", 2);
    ch->m_hRealWnd = pane.hwnd();
    ASSERT_TRUE(ch->StartRealPlay());
    // The library decides the extension, and the driver adds it to the file name it builds.
    sdk.Value("record_ext", "mp4");
    ASSERT_TRUE(ch->StartLocalRecord());
    std::wstring rec = ch->m_strRecordFile;
    // Only the start of the name is compared, since the rest changes from run to run.
    EXPECT_EQ(0u, rec.find(dir.file(L"video\\HK3_REC_A123_120001_02_")));
    EXPECT_EQ(L".mp4", rec.substr(rec.size() - 4));
    std::string bytes;
    EXPECT_TRUE(testsupport::ReadFileBytes(rec, &bytes));
    std::string path;
    ASSERT_TRUE(ch->CapturePicture(2, 1, &path));
    EXPECT_EQ(0u, path.find(VendorFolder::Narrow(dir.file(L"photo\\HK3_A123_120001_02_"))));
    EXPECT_EQ(".bmp", path.substr(path.size() - 4));
    EXPECT_TRUE(testsupport::ReadFileBytes(std::wstring(path.begin(), path.end()), &bytes));
    EXPECT_EQ("STDPIC", bytes);
}

TEST_F(HikStdDriver, AnyFailedLoginIsTriedAgain)
{
    const char* codes[] = {"-1", "-2", "-100"};
    for (const char* code : codes) {
        // Each round must start without a login, or the scripted failure would never be reached.
        UnloadHik8590Platform();
        sdk.ClearCalls();
        sdk.Value("login_fail_code", code);
        sdk.Fail("Std_Login");
        EXPECT_EQ(nullptr, mgr.GetOrCreateDevice("120001", "A", nullptr)) << code;
        // Takes back the failure set above, so the second attempt succeeds: one failed and one
        // good login make the two counted below.
        sdk.Set("calls", "Std_Login", "ok");
        EXPECT_NE(nullptr, mgr.GetOrCreateDevice("120001", "A", nullptr)) << code;
        EXPECT_EQ(2u, sdk.Calls("Std_Login").size()) << code;
        // Without this the next round would get the existing device back instead of logging in.
        mgr.ReleaseAllDevices();
    }
}

TEST_F(HikStdDriver, WrongPasswordFailsTheLogin)
{
    sdk.Value("password", "right");
    mgr.SetHik8590Password("wrong");
    // The failed attempt leaves nothing behind that blocks the next one, which uses the password
    // set in between.
    EXPECT_EQ(nullptr, mgr.GetOrCreateDevice("120001", "A", nullptr));
    mgr.SetHik8590Password("right");
    EXPECT_NE(nullptr, mgr.GetOrCreateDevice("120001", "A", nullptr));
}

TEST_F(HikStdDriver, LiveViewNeedsAWindow)
{
    CHKVideoChannel8590* ch = Channel("120001", 1);
    ASSERT_NE(nullptr, ch);
    // Without a window the call is refused before the library hears of it.
    EXPECT_FALSE(ch->StartRealPlay());
    EXPECT_TRUE(sdk.Calls("Std_StartRealPlay").empty());
    EXPECT_FALSE(ch->m_bRealPlaying);
}

TEST_F(HikStdDriver, RecordingExtensionFromTheLibraryMustBeShortAndPlain)
{
    TestWindow pane;
    CHKVideoChannel8590* ch = Channel("120001", 2);
    ch->m_hRealWnd = pane.hwnd();
    ASSERT_TRUE(ch->StartRealPlay());
    // A path that climbs out of the folder, a separator, an overlong text and an inner dot: each
    // would spoil or redirect the file name.
    const char* bad[] = {"..\\..\\x", "mp/4", "verylongext", "m.p4"};
    for (const char* ext : bad) {
        sdk.ClearCalls();
        sdk.Value("record_ext", ext);
        EXPECT_FALSE(ch->StartLocalRecord()) << ext;
        // The request flag drops too, so the channel does not count as recording after a refusal.
        EXPECT_EQ(0, ch->m_bRecordRequested) << ext;
        EXPECT_FALSE(sdk.Calls("Std_StopLocalRecord").empty()) << ext;   // the library's recording ends
    }
    sdk.Value("record_ext", "ps");
    EXPECT_TRUE(ch->StartLocalRecord());
}

TEST_F(HikStdDriver, LiveViewShowsChangingFramesUnderTheOverlay)
{
    ExpectLiveFramesUnderOverlay("120001");
}

TEST_F(HikStdDriver, OnlineStatePerDevice)
{
    // In this list 0 means online and 1 means offline.
    sdk.Value("online", "120001:0,120002:1");
    EXPECT_TRUE(mgr.IsDeviceOnline("120001"));
    EXPECT_FALSE(mgr.IsDeviceOnline("120002"));
}

}  // namespace
