// A close the Hikvision PPV or standard-client platform refuses: the platform
// still calls the channel back, so the release keeps it (and its device),
// its callbacks keep arriving, and a later close the platform takes frees it.
#include <gtest/gtest.h>

#include <functional>

#include "DeviceManager.h"
#include "HKVideo.h"
#include "HKVideo8590.h"
#include "VendorFixture.h"

using namespace quillontest;

namespace {

// Checks that a channel outlives a close its platform refuses. Each case starts one kind of
// stream, makes the matching stop call fail, and releases all devices: the device must move to
// m_vecKept with its channel still receiving callbacks. The refusal is then lifted, and a second
// release must free both. The text here is the standard client's search answer and holds a single
// record.
const char kStdList[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Filelist><Item><Name>A</Name>"
    "<BeginTime>20161021T101010Z</BeginTime><EndTime>20161021T103010Z</EndTime>"
    "<FileSize>2048</FileSize><RecordUrl>P1</RecordUrl></Item></Filelist>";

class HikRefusedClose : public ::testing::Test
{
protected:
    HikRefusedClose() : ppv(L"HK"), standard(L"HK8590") {}

    void SetUp() override
    {
        static bool ppvLoaded = LoadHikSdk();
        static bool standardLoaded = LoadHik8590Sdk();
        ASSERT_TRUE(ppvLoaded);
        ASSERT_TRUE(standardLoaded);
        UnloadHik8590Platform();
        // Downloads write into the media folders, so these must be in place before any case runs.
        ASSERT_TRUE(UseMediaFolders(dir));
        mgr.SetHikServer("10.1.0.1");
        mgr.m_nHikPort3 = 7555;
        mgr.SetHik8590Server("10.2.0.1");
    }
    void TearDown() override
    {
        // A failed ASSERT can leave a refusal in force. The resets come first, so that the release
        // below meets platforms that accept the close.
        ppv.Reset();
        standard.Reset();
        mgr.ReleaseAllDevices();
    }

    VendorFolder ppv, standard;
    testsupport::TempDir dir;
    CDeviceManager mgr;
};

struct Open
{
    CBaseVideoChannel* ch;
    HWND wnd;
    VendorFolder& sdk;
    const testsupport::TempDir& dir;
};

// Whether the channel's record list holds n records (the standard client
// answers a search later, on its own thread).
bool Records(CBaseVideoChannel* ch, size_t n)
{
    // The count is taken from a copy of the list, because the answer may be filling the list on
    // another thread at that moment.
    return WaitFor([&] { return ch->CopyRecords().size() == n; }, 20000);
}

size_t FileBytes(const std::wstring& path)
{
    std::string bytes;
    // A file that cannot be read yet counts as 0 bytes, so a caller can poll before the download
    // has created it.
    return testsupport::ReadFileBytes(path, &bytes) ? bytes.size() : 0;
}

TEST_F(HikRefusedClose, KeepsTheChannelForItsCallbacksUntilAClosePasses)
{
    struct Case
    {
        const char* what;
        bool standardClient;       // the standard client's stand-in, else the PPV ones
        const char* code;
        // This can differ from the logged name: the microphone's stop is exported as
        // "_HIK_AUDIO_StopAudioIn@0", and the refusal needs that exact name, while the log has the
        // plain one.
        const char* refused;       // the entry point that refuses the close
        const char* logged;        // how the stand-in logs that call
        std::function<bool(Open&)> start;
        // Callbacks that came so far; null where the platform has none.
        std::function<size_t(Open&)> arrivals;
        // What the stand-in logs once the channel's callback is given back
        // (only at the close that passes); null where nothing is registered.
        const char* givenBack;
    } cases[] = {
        {"PPV live stream", false, "110001", "StopRSMAVStreamByTCP", "StopRSMAVStreamByTCP",
         [](Open& o) {
             o.ch->m_hRealWnd = o.wnd;
             return o.ch->StartRealPlay();
         },
         [](Open& o) { return (size_t)PaintedFrame(o.wnd); }, nullptr},
        {"PPV playback", false, "110001", "PPVPlayBackStop", "PPVPlayBackStop",
         [](Open& o) {
             o.sdk.Value("files", "f1,1476000000,1476000600,2048,1");
             // So many blocks keep the playback from running out while the test waits for further
             // frames.
             o.sdk.Value("playback_blocks", "100000000");
             o.ch->m_hPlayWnd = o.wnd;
             return o.ch->QueryRecordFiles(0, 1) && o.ch->PlayBackByFile("f1", 2048);
         },
         [](Open& o) { return (size_t)PaintedFrame(o.wnd); }, nullptr},
        {"PPV download", false, "110001", "PPVStopDownloadThroughACS", "PPVStopDownloadThroughACS",
         [](Open& o) {
             o.sdk.Value("files", "f1,1476000000,1476000600,2048,1");
             // Progress stays at 10, far below the mark above 98 at which a download counts as
             // finished, so there is still a transfer to close.
             o.sdk.Value("download_steps", "10");
             o.sdk.Value("download_hold", "1");
             // Growth of the target file stands in for a count of callbacks here.
             return o.ch->QueryRecordFiles(0, 1) && o.ch->DownloadByFile("f1", 2048);
         },
         [](Open& o) { return FileBytes(o.ch->m_strDownloadPath); }, nullptr},
        {"PPV talk", false, "110001", "PPVVoiceTalkStop", "PPVVoiceTalkStop",
         [](Open& o) { return o.ch->StartTalk(); },
         [](Open& o) { return o.sdk.Calls("HIK_AUDIO_IputAudioData").size(); }, nullptr},
        {"PPV microphone", false, "110001", "_HIK_AUDIO_StopAudioIn@0", "HIK_AUDIO_StopAudioIn",
         [](Open& o) { return o.ch->StartTalk(); },
         [](Open& o) { return o.sdk.Calls("HIK_AUDIO audio in block").size(); },
         "HIK_AUDIO_SetAudioInCallBack none"},
        {"standard-client live view", true, "120001", "Std_StopRealPlay", "Std_StopRealPlay",
         [](Open& o) {
             o.ch->m_hRealWnd = o.wnd;
             return o.ch->StartRealPlay();
         },
         [](Open& o) { return (size_t)PaintedFrame(o.wnd); }, nullptr},
        {"standard-client replay", true, "120001", "Std_StopStreamReplay", "Std_StopStreamReplay",
         [](Open& o) {
             o.ch->m_hPlayWnd = o.wnd;
             // The && order matters: the search is answered later, so the record must have arrived
             // before it can be played.
             return o.ch->QueryRecordFiles(0, 1) && Records(o.ch, 1) && o.ch->PlayBackByFile("0", 2048);
         },
         [](Open& o) { return (size_t)PaintedFrame(o.wnd); }, nullptr},
        {"standard-client local file", true, "120001", "Std_StopFileReplay", "Std_StopFileReplay",
         [](Open& o) {
             const std::wstring media = o.dir.file(L"local.mp4");
             testsupport::WriteFileBytes(media, "x");
             o.ch->m_hPlayWnd = o.wnd;
             return o.ch->PlayLocalFile(VendorFolder::Narrow(media));
         },
         [](Open& o) { return (size_t)PaintedFrame(o.wnd); }, nullptr},
        {"standard-client download", true, "120001", "Std_StopDownload", "Std_StopDownload",
         [](Open& o) {
             // As with the PPV download, 40 leaves the transfer unfinished when the release comes.
             o.sdk.Value("download_steps", "40");
             return o.ch->QueryRecordFiles(0, 1) && Records(o.ch, 1) && o.ch->DownloadByFile("0", 2048);
         },
         nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VendorFolder& sdk = c.standardClient ? standard : ppv;
        ppv.Reset();
        standard.Reset();
        // Written after the reset, so that the reset cannot remove it.
        standard.WriteFile(L"records.xml", kStdList);
        TestWindow pane;
        CBaseVideoDevice* dev = mgr.GetOrCreateDevice(c.code, "A123", nullptr);
        ASSERT_NE(nullptr, dev);
        Open o{dev->GetOrCreateChannel(1), pane.hwnd(), sdk, dir};
        ASSERT_NE(nullptr, o.ch);
        ASSERT_TRUE(c.start(o));
        // The first callback proves that the stream runs before the close is refused.
        if (c.arrivals)
            ASSERT_TRUE(WaitFor([&] { return c.arrivals(o) > 0; }, 20000)) << "no callback came";

        // Set only now, so that the refusal meets the release and not the start.
        sdk.Fail(c.refused);
        EXPECT_FALSE(mgr.ReleaseAllDevices()) << "the channel went while the platform still calls it";
        ASSERT_EQ(1u, mgr.m_vecKept.size()) << "the device was not kept";
        // The kept device must be the same object, since the platform still calls into its
        // channel.
        ASSERT_EQ(dev, mgr.m_vecKept[0]);
        EXPECT_TRUE(dev->HasChannels());
        // One release has to try the refused close at least twice before it keeps the channel.
        EXPECT_GE(sdk.Calls(c.logged).size(), 2u) << "the refused close was not tried again";
        if (c.arrivals) {
            // The count is taken after the refused release, so only a callback that reaches the
            // kept channel later can raise it.
            const size_t seen = c.arrivals(o);
            EXPECT_TRUE(WaitFor([&] { return c.arrivals(o) > seen; }, 20000))
                << "no callback reached the kept channel";
        }

        // Taking the callback back is right only after the close has passed. Until then the
        // platform still runs it.
        if (c.givenBack)
            EXPECT_TRUE(sdk.Calls(c.givenBack).empty()) << "given back while the platform still runs it";

        sdk.Set("calls", c.refused, "ok");
        // This release also retries the kept devices. Once it succeeds, dev and o.ch are gone, so
        // the remaining checks look only at the manager and the call log.
        EXPECT_TRUE(mgr.ReleaseAllDevices()) << "a close the platform took left the channel";
        EXPECT_TRUE(mgr.m_vecKept.empty());
        if (c.givenBack)
            EXPECT_FALSE(sdk.Calls(c.givenBack).empty()) << "the callback was never given back";
    }
}

}  // namespace
