// The Dahua platform driver against the DPSDK_Core, DPSDK_Ext and dhplay stand-ins.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "BaseVideoDevice.h"
#include "DHVideoDP.h"
#include "DahuaGroupCore.h"
#include "DeviceManager.h"
#include "VendorFixture.h"

using namespace quillontest;

namespace {

const char kGroupXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Organization>"
    "<Department coding=\"001\" name=\"root\"><Devices><Device name=\"2009\" id=\"inner\"/></Devices></Department>"
    "<Devices>"
    "<Device name=\"2001\" id=\"1000021\"/>"
    "<Device name=\"2002\" id=\"1000022\"/>"
    "</Devices>"
    "</Organization>";

// n attributes of a start tag, each with its own name.
std::string Attributes(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "=''";
    return s;
}

class DahuaDriver : public DriverFixture<CDHVideoDPChannel>
{
protected:
    DahuaDriver() : DriverFixture(L"DH") {}

    void SetUp() override
    {
        sdk.WriteFile(L"dgroup.xml", kGroupXml);
        static bool loaded = LoadDahuaSdk();
        ASSERT_TRUE(loaded);
        CDHVideoDPDeviceVideo reset;   // every test starts logged out
        reset.Logout();
        ASSERT_NO_FATAL_FAILURE(StartClean());
        mgr.SetDahuaServer("127.0.0.1");
        mgr.m_nDahuaPort = 9100;
    }
};

TEST_F(DahuaDriver, OneLoginForAllDevicesAndCameraIdsFromTheList)
{
    CBaseVideoDevice* a = mgr.GetOrCreateDevice("2001", "A1", nullptr);
    CBaseVideoDevice* b = mgr.GetOrCreateDevice("2002", "A2", nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(1u, sdk.Calls("DPSDK_Login ").size());
    EXPECT_EQ("DPSDK_Login 127.0.0.1 9100 system 2", sdk.Calls("DPSDK_Login ")[0]);
    // The list is read again at every lookup.
    EXPECT_EQ(2u, sdk.Calls("DPSDK_GetDGroupStr").size());
    auto* da = static_cast<CDHVideoDPDeviceVideo*>(a);
    EXPECT_EQ("1000021", da->m_strDahuaDeviceId);
    EXPECT_EQ("1000021$1$0$0", da->m_strCameraIds[0]);
    EXPECT_EQ("1000021$1$0$7", da->m_strCameraIds[7]);
    EXPECT_EQ("", da->m_strCameraIds[8]);

    auto* ch = static_cast<CDHVideoDPChannel*>(a->GetOrCreateChannel(1));
    EXPECT_EQ("1000021$1$0$0", ch->m_strCameraId);
    EXPECT_FALSE(ch->BindCamera(0));
    EXPECT_FALSE(ch->BindCamera(32));
    EXPECT_EQ("1000021$1$0$0", ch->m_strCameraId);
    EXPECT_TRUE(ch->BindCamera(9));
    EXPECT_EQ("", ch->m_strCameraId);

    // Logging one device out makes the next lookup of any device log in again.
    EXPECT_TRUE(b->Logout());
    mgr.GetOrCreateDevice("2001", "A1", nullptr);
    EXPECT_EQ(2u, sdk.Calls("DPSDK_Login ").size());
}

TEST_F(DahuaDriver, DeviceMissingFromTheListLogsInWithEmptyCameraIds)
{
    auto* dev = static_cast<CDHVideoDPDeviceVideo*>(mgr.GetOrCreateDevice("2999", "A", nullptr));
    ASSERT_NE(nullptr, dev);
    EXPECT_EQ(" ", dev->m_strDahuaDeviceId);
    EXPECT_EQ("", dev->m_strCameraIds[0]);
    // Broken XML from the platform: the login still stands, nothing is read.
    sdk.WriteFile(L"dgroup.xml", "<Organization><Department coding=");
    EXPECT_EQ(dev, mgr.GetOrCreateDevice("2999", "A", nullptr));
}

TEST_F(DahuaDriver, ListNestedDeeperThanTheLimitIsRefusedUnread)
{
    // The platform's list with the device at its usual place and nested
    // elements after it: a hundred thousand levels, read recursively, would
    // overflow this thread's stack. The limit itself still reads.
    struct Case { int levels; const char* code; const char* id; };
    const Case cases[] = {
        {kDahuaGroupMaxDepth - 1, "2991", "77991"},   // with the root: exactly the limit
        {kDahuaGroupMaxDepth, "2992", " "},
        {100000, "2993", " "},
    };
    for (const Case& c : cases) {
        std::string list = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Organization>") +
                           "<Department coding=\"001\"/><Devices><Device name=\"" + c.code + "\" id=\"77" +
                           std::string(c.code + 1) + "\"/></Devices>";
        for (int i = 0; i < c.levels; ++i) list += "<g>";
        for (int i = 0; i < c.levels; ++i) list += "</g>";
        list += "</Organization>";
        sdk.WriteFile(L"dgroup.xml", list);
        CDHVideoDPDeviceVideo reset;   // the platform reports the list's length at login
        reset.Logout();
        auto* dev = static_cast<CDHVideoDPDeviceVideo*>(mgr.GetOrCreateDevice(c.code, "A", nullptr));
        std::string calls;
        for (auto& l : sdk.Calls()) calls += l + "\n";
        ASSERT_NE(nullptr, dev) << c.levels << "\n" << calls;
        EXPECT_EQ(c.id, dev->m_strDahuaDeviceId) << c.levels;
    }
}

// What a hostile platform hands over to make a reader disagree with itself
// about the nesting: a "&#x" that is no reference (a reader that looks for the
// next ';' takes everything up to one inside an attribute value as its
// digits), elements inside a quoted value, and the same nesting after a real
// reference. Each is read as what it is (elements in a quoted value are its
// text), never deeper than the limit, in one pass that also survives a
// hundred thousand levels. What such a list tells apart from the platform's
// own lists is read as before: an operator's department name with '<' in it,
// unquoted values, a fault after the devices (the reading stops there, so
// levels past it are never read).
TEST_F(DahuaDriver, ListsThatHideTheirNestingAreReadToTheLimitOnly)
{
    auto nested = [](int levels) {
        std::string s;
        for (int i = 0; i < levels; ++i) s += "<a>";
        for (int i = 0; i < levels; ++i) s += "</a>";
        return s;
    };
    const std::string quoted = "coding=\"001\"";
    const char* const fault = "read up to a fault: ";
    const char* const deep = "refused: device-group list nested deeper";
    struct Case { const char* what; std::string tail; bool found; std::string department; const char* logged; };
    const Case cases[] = {
        {"reference that is none, levels in a quoted value", "<r>&#x<c v=\"x41;" + nested(300) + "\"/></r>", true,
         quoted, nullptr},
        {"the same, a hundred thousand levels", "<r>&#x<c v=\"x41;" + nested(100000) + "\"/></r>", true, quoted,
         nullptr},
        {"the same, then levels past the limit", "<r>&#x<c v=\"x41;" + nested(300) + "\"/>" + nested(300) + "</r>",
         false, quoted, deep},
        {"real reference, levels past the limit", "<r>&#x41;" + nested(300) + "</r>", false, quoted, deep},
        {"real reference, levels to the limit", "<r>&#x41;" + nested(kDahuaGroupMaxDepth - 2) + "</r>", true, quoted,
         nullptr},
        {"'&' that starts no reference", "<r>R&D &#x; &#;" + nested(3) + "</r>", true, quoted, nullptr},
        {"an operator's department name", "", true, quoted + " name=\"Fleet <North>\"", nullptr},
        {"unquoted values", "<r v=1 w=a&b/>", true, "coding=001", nullptr},
        {"a fault after the devices, levels past the limit after it", "<r a='1' a='2'/>" + nested(300), true, quoted,
         fault},
        {"a tag of more attributes than an entry needs", "<r" + Attributes(kDahuaGroupMaxAttributes + 1) + "/>", true,
         quoted, "read up to a fault: start tag with more than"},
    };
    int code = 2900;
    for (const Case& c : cases) {
        const std::string name = std::to_string(++code), id = "77" + name;
        sdk.WriteFile(L"dgroup.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Organization>"
                                     "<Department " + c.department + "/><Devices><Device name=\"" + name + "\" id=\"" +
                                     id + "\"/></Devices>" + c.tail + "</Organization>");
        CDHVideoDPDeviceVideo reset;   // the platform reports the list's length at login
        reset.Logout();
        const size_t logAt = QuillonLogText().size();
        auto* dev = static_cast<CDHVideoDPDeviceVideo*>(mgr.GetOrCreateDevice(name, "A", nullptr));
        ASSERT_NE(nullptr, dev) << c.what;
        EXPECT_EQ(c.found ? id : std::string(" "), dev->m_strDahuaDeviceId) << c.what;
        EXPECT_EQ(c.found ? id + "$1$0$0" : std::string(), dev->m_strCameraIds[0]) << c.what;
        const std::string all = QuillonLogText(), log = all.size() >= logAt ? all.substr(logAt) : all;
        EXPECT_EQ(c.logged != nullptr, log.find("LoadDeviceList") != std::string::npos) << c.what << ":\n" << log;
        if (c.logged) {
            EXPECT_NE(std::string::npos, log.find(c.logged)) << c.what << ":\n" << log;
        }
    }
}

// The attributes the driver reads, as XML writes them: references decoded
// (a character reference to UTF-8), a value given twice refused. TinyXML
// reads each start tag: any attribute given twice, a reference with more
// than its digits, or more attributes than a tag may hold is a fault there;
// a tag of another code page is read as its bytes. A fault ends the reading
// and what came before it stands, as the platform's lists were always read.
TEST(DahuaGroupList, AttributesAreDecodedAndAmbiguousOnesRefused)
{
    const std::string devices = "<Devices><Device name=\"2001\" id=\"5\"/></Devices>";
    struct Case { const char* what; std::string text; bool found; const char* code; const char* id; bool stops; };
    const Case cases[] = {
        {"references", "<O><Department coding=\"&#55;&amp;\"/><Devices><Device name=\"2&#x30;01\" "
                       "id=\"9&lt;&#x4E2D;&bogus;\"/></Devices></O>", true, "7&", "9<\xE4\xB8\xAD&bogus;", false},
        {"single quotes, spaces", "<O ><Department  coding = '001' /><Devices><Device id='5' name='2001'/></Devices></O >",
         true, "001", "5", false},
        {"name given twice", "<O><Department coding=\"1\"/><Devices><Device name=\"2002\" name=\"2001\" id=\"5\"/>"
                             "</Devices></O>", false, "1", "", true},
        {"other attribute given twice", "<O><Department coding=\"1\"/><Devices><Device name=\"2001\" id=\"5\" "
                                        "x=\"1\" x=\"2\"/></Devices></O>", false, "1", "", true},
        {"reference with more than its digits", "<O><Department coding=\"1\"/><Devices><Device name=\"2001\" "
                                                "id=\"&#x35 ;\"/></Devices></O>", false, "1", "", true},
        {"bytes of another code page", "<O><Department coding=\"\xD6\xD0\"/><Devices><Device name=\"2001\" "
                                       "id=\"\xB1\xE4\"/></Devices></O>", true, "\xD6\xD0", "\xB1\xE4", false},
        {"'<' in a value", "<O><Department coding=\"<\"/>" + devices + "</O>", true, "<", "5", false},
        {"an operator's department name", "<O><Department coding=\"1\" name=\"<R&D> 'A'\"/>" + devices + "</O>",
         true, "1", "5", false},
        {"unquoted values", "<O><Department coding=001/><Devices><Device name=2001 id=a&b\v/></Devices></O>", true,
         "001", "a&b", false},
        {"quote in an unquoted value", "<O><Department coding=1/><Devices><Device name=2001 id=5'/></Devices></O>",
         false, "1", "", true},
        {"end tag of another element", "<O><Department coding=\"1\"/>" + devices + "</O></Devices>", true, "1", "5",
         true},
        {"attribute given twice after the devices", "<O><Department coding=\"1\"/>" + devices + "<r a='1' a='2'/></O>",
         true, "1", "5", true},
        {"cut off after the device", "<O><Department coding=\"1\"/><Devices><Device name=\"2001\" id=\"5\"/><De",
         true, "1", "5", true},
        {"stray '<' after the devices", "<O><Department coding=\"1\"/>" + devices + "</O> < ", true, "1", "5", true},
        {"attributes to the bound", "<O><Department coding=\"1\"" + Attributes(kDahuaGroupMaxAttributes - 1) + "/>" +
                                    devices + "</O>", true, "1", "5", false},
        {"more attributes than a tag holds", "<O><Department coding=\"1\"" + Attributes(kDahuaGroupMaxAttributes) +
                                             "/>" + devices + "</O>", false, "", "", true},
        {"the same after the devices", "<O><Department coding=\"1\"/>" + devices + "<r" +
                                           Attributes(10 * kDahuaGroupMaxAttributes) + "/></O>", true, "1", "5", true},
        {"device list inside the department", "<O><Department coding=\"1\"><Devices><Device name=\"2001\" id=\"5\"/>"
                                              "</Devices></Department></O>", false, "1", "", false},
    };
    for (const Case& c : cases) {
        DahuaGroupList list;
        EXPECT_EQ(c.found, ParseDahuaGroupList(c.text, "2001", &list)) << c.what << ": " << list.stopped;
        EXPECT_EQ(c.code, list.groupCode) << c.what;
        EXPECT_EQ(c.id, list.deviceId) << c.what;
        EXPECT_EQ(c.stops, !list.stopped.empty()) << c.what << ": " << list.stopped;
        EXPECT_EQ("", list.refused) << c.what;
    }
}

// The process's working set now, and the most it has been, in bytes.
struct Memory
{
    size_t now, peak;
};
Memory MemoryOfProcess()
{
    PROCESS_MEMORY_COUNTERS m = {sizeof m};
    GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m);
    return Memory{m.WorkingSetSize, m.PeakWorkingSetSize};
}

// A list of the largest size the driver takes (64 MB) whose one value holds
// nothing but bare ampersands, each of which the reader writes out for
// TinyXML: reading it must not take hundreds of megabytes (a 32-bit
// process has no such room: the allocation throws, and nothing catches it).
// The tag is a fault where it stands; the device before it is found. A value
// of bare ampersands within the tag bound is read.
TEST(DahuaGroupList, AHugeValueOfBareAmpersandsIsAFaultNotAnExhaustedHeap)
{
    const std::string head = "<O><Department coding=\"1\"/><Devices><Device name=\"2001\" id=\"5\"/>";
    const std::string smallTag = "<Note text=\"" + std::string(kDahuaGroupMaxTagBytes / 2, '&') + "\"/>";
    DahuaGroupList small;
    EXPECT_TRUE(ParseDahuaGroupList(head + smallTag + "</Devices></O>", "2001", &small));
    EXPECT_EQ("", small.stopped);

    // Made in one block of its size, before the reading is measured.
    const size_t size = 64u << 20;
    std::string text;
    text.reserve(size);
    text += head + "<Note text=\"";
    text.append(size - text.size() - 32, '&');
    text += "\"/></Devices></O>";
    const Memory before = MemoryOfProcess();
    DahuaGroupList list;
    const bool found = ParseDahuaGroupList(text, "2001", &list);
    const Memory after = MemoryOfProcess();
    EXPECT_LT(after.peak, before.now + (32u << 20)) << "the reading took " << (after.peak - before.now) / 1048576
                                                     << " MB more at its peak";
    EXPECT_TRUE(found);
    EXPECT_EQ("5", list.deviceId);
    EXPECT_NE(std::string::npos, list.stopped.find("bytes")) << list.stopped;
    EXPECT_EQ("", list.refused);
}

TEST_F(DahuaDriver, FailedFirstLoginRegistersNothingAndTheNextCallTriesAgain)
{
    sdk.Fail("DPSDK_Login");
    EXPECT_EQ(nullptr, mgr.GetOrCreateDevice("2001", "A", nullptr));
    EXPECT_TRUE(mgr.m_mapDevices.empty());
    sdk.Set("calls", "DPSDK_Login", "ok");
    EXPECT_NE(nullptr, mgr.GetOrCreateDevice("2001", "A", nullptr));
    EXPECT_EQ(2u, sdk.Calls("DPSDK_Login ").size());
}

// The platform is asked to log out once per login, whichever devices end:
// two devices of one login released together, and a login whose device list
// could not be read (the next lookup reads it again on the same login).
TEST_F(DahuaDriver, EachLoginIsLoggedOutOfOnce)
{
    auto logouts = [&] {
        const auto lines = sdk.Calls("DPSDK_Logout");
        return (size_t)std::count(lines.begin(), lines.end(), std::string("DPSDK_Logout"));
    };
    ASSERT_NE(nullptr, mgr.GetOrCreateDevice("2001", "A1", nullptr));
    ASSERT_NE(nullptr, mgr.GetOrCreateDevice("2002", "A2", nullptr));
    EXPECT_TRUE(mgr.ReleaseAllDevices());
    EXPECT_EQ(1u, sdk.Calls("DPSDK_Login ").size());
    EXPECT_EQ(1u, logouts()) << "two devices of one login";

    sdk.Fail("DPSDK_LoadDGroupInfo");
    EXPECT_EQ(nullptr, mgr.GetOrCreateDevice("2001", "A1", nullptr));
    sdk.Set("calls", "DPSDK_LoadDGroupInfo", "ok");
    ASSERT_NE(nullptr, mgr.GetOrCreateDevice("2001", "A1", nullptr));
    EXPECT_EQ(2u, sdk.Calls("DPSDK_Login ").size()) << "the open login was made again";
    EXPECT_TRUE(mgr.ReleaseAllDevices());
    EXPECT_EQ(2u, logouts());
}

TEST_F(DahuaDriver, OnlineStateAndDeviceInfo)
{
    sdk.Value("devices", "2001:1,2002:0");
    EXPECT_TRUE(mgr.IsDeviceOnline("2001"));
    EXPECT_FALSE(mgr.IsDeviceOnline("2002"));
    EXPECT_FALSE(mgr.IsDeviceOnline("2003"));
    EXPECT_EQ("DPSDK_GetDGroupCount 001", sdk.Calls("DPSDK_GetDGroupCount")[0]);
    // Labels and the plate both in code page 936 (粤A123).
    std::list<std::string> info = mgr.GetDeviceInfo("2001", "\xd4\xc1" "A123");
    std::vector<std::string> lines(info.begin(), info.end());
    ASSERT_EQ(6u, lines.size());
    EXPECT_EQ("\xb3\xb5\xc5\xc6\xba\xc5: \xd4\xc1" "A123", lines[0]);
    EXPECT_EQ(Gbk(L"设备号: 2001"), lines[1]);
    EXPECT_EQ(Gbk(L"设备厂商: 大华"), lines[2]);
    EXPECT_EQ(Gbk(L"服务器IP: 127.0.0.1"), lines[3]);
    EXPECT_EQ(Gbk(L"端口: 9100"), lines[4]);
    EXPECT_EQ(Gbk(L"设备状态：在线"), lines[5]);
}

TEST_F(DahuaDriver, RecordQueryKeepsTheListWhenThePlatformHasNone)
{
    CDHVideoDPChannel* ch = Channel("2001", 2);
    ASSERT_NE(nullptr, ch);
    sdk.Value("records", "7,2,1476000000,1476000600,3;8,2,1476000600,1476001200,2");
    ASSERT_TRUE(ch->QueryRecordFiles(1475990000, 1476010000));
    EXPECT_EQ("DPSDK_QueryRecord 1000021$1$0$1 2 0 1475990000 1476010000",
              sdk.Calls("DPSDK_QueryRecord")[0]);
    ASSERT_EQ(2u, ch->m_vecRecords.size());
    const tagRecordFileInfo* r = ch->m_vecRecords[0];
    EXPECT_STREQ("7", r->szFileName);
    EXPECT_STREQ("A123", r->szPlate);
    EXPECT_STREQ("2001", r->szDeviceCode);
    EXPECT_EQ(2, r->nChannel);
    EXPECT_EQ(600, r->nDuration);
    EXPECT_EQ(3, r->nFileSize);

    sdk.Value("records", "");
    EXPECT_TRUE(ch->QueryRecordFiles(0, 1));
    EXPECT_EQ(2u, ch->m_vecRecords.size());
    ch->m_bPlayingBack = 1;
    EXPECT_FALSE(ch->QueryRecordFiles(0, 1));
    ch->m_bPlayingBack = 0;
}

TEST_F(DahuaDriver, DownloadByFileWritesTheNamedFileAndFinishes)
{
    CDHVideoDPChannel* ch = Channel("2001", 1);
    sdk.Value("records", "7,2,1476000000,1476000600,3");
    ASSERT_TRUE(ch->QueryRecordFiles(1475990000, 1476010000));
    EXPECT_FALSE(ch->DownloadByFile("99", 3));
    EXPECT_TRUE(FilesIn(dir.file(L"video")).empty());

    ASSERT_TRUE(ch->DownloadByFile("7", 3));
    tagRecordFileInfo* rec = ch->m_vecRecords[0];
    // The state turns done a moment before the channel's flag drops (both under the
    // driver's lock, read here without it): finished means both.
    ASSERT_TRUE(WaitFor([&] {
        return rec->nDownloadState == RECORD_DOWNLOAD_DONE && ch->m_bDownloading == 0;
    }, 5000));
    EXPECT_EQ(100, rec->nDownloadProgress);
    std::wstring name = L"DH_DWL_A123_2001_01_" + Stamp(1476000000) + L".mp4";
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(dir.file(L"video\\" + name), &bytes));
    EXPECT_EQ(3u * 1024, bytes.size());
}

TEST_F(DahuaDriver, StopDownloadMarksTheRecordStopped)
{
    CDHVideoDPChannel* ch = Channel("2001", 1);
    sdk.Value("records", "7,2,1476000000,1476000600,200");
    sdk.Value("download_stall", "1");
    ASSERT_TRUE(ch->QueryRecordFiles(1475990000, 1476010000));
    ASSERT_TRUE(ch->DownloadByFile("7", 200));
    tagRecordFileInfo* rec = ch->m_vecRecords[0];
    ASSERT_TRUE(WaitFor([&] { return rec->nDownloadProgress >= 50; }, 5000));
    EXPECT_EQ(RECORD_DOWNLOAD_RUNNING, rec->nDownloadState);
    EXPECT_TRUE(ch->StopDownload());
    EXPECT_EQ(RECORD_DOWNLOAD_STOPPED, rec->nDownloadState);
    EXPECT_EQ(0, ch->m_bDownloading);
    EXPECT_TRUE(ch->StopDownload());   // nothing left to stop
}

TEST_F(DahuaDriver, LiveStreamRecordsToTheNamedFile)
{
    TestWindow pane;
    CDHVideoDPChannel* ch = Channel("2001", 3);
    EXPECT_FALSE(ch->StartRealPlay());   // no window yet
    ch->m_hRealWnd = pane.hwnd();
    ASSERT_TRUE(ch->StartRealPlay());
    EXPECT_EQ("DPSDK_GetRealStream 1000021$1$0$2 2", sdk.Calls("DPSDK_GetRealStream")[0]);
    EXPECT_EQ(1u, sdk.Calls("PLAY_RigisterDrawFun").size());
    std::string open = sdk.Calls("PLAY_OpenStream")[0];
    EXPECT_EQ(" 921600", open.substr(open.size() - 7));
    ASSERT_TRUE(ch->StartLocalRecord());
    std::wstring file = ch->m_strRecordFile;
    EXPECT_EQ(0u, file.find(dir.file(L"video\\DH_REC_A123_2001_03_")));
    EXPECT_EQ(L".mp4", file.substr(file.size() - 4));
    ASSERT_TRUE(WaitFor([&] { return ch->m_bRecordFileOpen != 0; }, 5000));
    ASSERT_TRUE(WaitFor([&] { return FileHolds(file, "DHLIVE"); }, 15000)) << "no stream data reached the record file";
    EXPECT_TRUE(ch->StopLocalRecord());
    EXPECT_TRUE(ch->StopLocalRecord());
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(file, &bytes));
    EXPECT_EQ(0u, bytes.find("DHLIVE"));
    EXPECT_TRUE(ch->StopRealPlay());
    EXPECT_FALSE(ch->StopRealPlay());
    EXPECT_FALSE(ch->m_bRealPlaying);
}

TEST_F(DahuaDriver, FailedStreamCloseLeavesTheStreamOpen)
{
    TestWindow pane;
    CDHVideoDPChannel* ch = Channel("2001", 1);
    ch->m_hRealWnd = pane.hwnd();
    ASSERT_TRUE(ch->StartRealPlay());
    sdk.Fail("DPSDK_CloseRealStreamBySeq");
    EXPECT_FALSE(ch->StopRealPlay());
    EXPECT_TRUE(ch->m_bRealPlaying);
    sdk.Set("calls", "DPSDK_CloseRealStreamBySeq", "ok");
    EXPECT_TRUE(ch->StopRealPlay());
}

// Channel 1 of device 2001 opened live, as a pane's worker opens it.
struct LiveJob
{
    CDeviceManager* mgr;
    HWND wnd;
};
DWORD WINAPI OpenLive(void* p)
{
    LiveJob* j = static_cast<LiveJob*>(p);
    ChannelUse ch = j->mgr->UseChannel("2001", "A123", 1, true);
    if (ch) {
        ch->m_hRealWnd = j->wnd;
        ch->StartRealPlay();
    }
    return 0;
}

// A thread inside a platform call on a channel (held there, as a lost link
// holds it) while the module's end releases the devices: the channel and its
// device go only once the call has come back to them.
TEST_F(DahuaDriver, ReleasingTheDevicesWaitsForACallUnderWayOnAChannel)
{
    TestWindow pane;
    sdk.Set("calls", "DPSDK_GetRealStream", "timeout");
    sdk.Set("sim", "timeout_ms", "2000");
    LiveJob job = {&mgr, pane.hwnd()};
    HANDLE worker = CreateThread(nullptr, 0, OpenLive, &job, 0, nullptr);
    ASSERT_NE(nullptr, worker);
    ASSERT_TRUE(WaitFor([&] { return !sdk.Calls("slow DPSDK_GetRealStream").empty(); }, 30000));
    mgr.ReleaseAllDevices();
    EXPECT_FALSE(sdk.Calls("timed out DPSDK_GetRealStream").empty())
        << "the devices were released while a call on one of their channels ran";
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(worker, 30000));
    CloseHandle(worker);
}

// A pane's worker opens a channel while the platform holds its login (a
// link gone quiet): another pane's snapshot, sound or talk looks its device
// up meanwhile and is answered at once, not when the login gives up.
TEST_F(DahuaDriver, ALookupIsAnsweredWhileAnotherThreadWaitsForTheLogin)
{
    TestWindow pane;
    sdk.Set("calls", "DPSDK_Login", "timeout");
    sdk.Set("sim", "timeout_ms", "20000");
    LiveJob job = {&mgr, pane.hwnd()};
    HANDLE worker = CreateThread(nullptr, 0, OpenLive, &job, 0, nullptr);
    ASSERT_NE(nullptr, worker);
    ASSERT_TRUE(WaitFor([&] { return !sdk.Calls("slow DPSDK_Login").empty(); }, 30000));
    EXPECT_EQ(nullptr, mgr.FindDevice("2001"));
    EXPECT_EQ(nullptr, mgr.FindDevice("2002"));
    EXPECT_TRUE(sdk.Calls("timed out DPSDK_Login").empty()) << "the lookups waited for the login to give up";
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(worker, 60000));
    CloseHandle(worker);
}

TEST_F(DahuaDriver, PlaybackSpeedPositionAndPause)
{
    TestWindow pane;
    CDHVideoDPChannel* ch = Channel("2001", 1);
    sdk.Value("records", "7,2,1476000000,1476000600,3");
    ASSERT_TRUE(ch->QueryRecordFiles(1475990000, 1476010000));
    EXPECT_FALSE(ch->PlayBackByFile("7", 3));   // no playback window
    ch->m_hPlayWnd = pane.hwnd();
    ASSERT_TRUE(ch->PlayBackByFile("7", 3));
    tagRecordFileInfo* rec = ch->m_vecRecords[0];
    EXPECT_EQ(1, rec->bPlayed);
    EXPECT_EQ(RECORD_PLAY_PLAYING, rec->nPlayState);
    EXPECT_EQ("DPSDK_StartPlaybackByFile 1000021$1$0$0 1 7 1476000000 1476000600",
              sdk.Calls("DPSDK_StartPlaybackByFile")[0]);

    sdk.ClearCalls();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(ch->SetPlaySpeed(0));
    EXPECT_TRUE(ch->PlaySlow(-2));
    std::vector<std::string> speeds = sdk.Calls("DPSDK_SetPlaybackSpeed");
    ASSERT_EQ(5u, speeds.size());
    EXPECT_EQ("DPSDK_SetPlaybackSpeed 16", speeds[0]);   // level 2
    EXPECT_EQ("DPSDK_SetPlaybackSpeed 32", speeds[1]);
    EXPECT_EQ("DPSDK_SetPlaybackSpeed 64", speeds[2]);
    EXPECT_EQ("DPSDK_SetPlaybackSpeed 8", speeds[3]);    // back to normal after the fastest
    EXPECT_EQ("DPSDK_SetPlaybackSpeed 8", speeds[4]);    // slower always means normal here
    EXPECT_EQ(1, rec->nSpeedLevel);

    EXPECT_TRUE(ch->Pause());
    EXPECT_EQ(RECORD_PLAY_PAUSED, rec->nPlayState);
    EXPECT_TRUE(ch->Resume());
    EXPECT_EQ(RECORD_PLAY_PLAYING, rec->nPlayState);
    // A pause the player refused leaves the record shown as playing.
    sdk.Fail("DPSDK_PausePlaybackBySeq");
    EXPECT_FALSE(ch->Pause());
    EXPECT_EQ(RECORD_PLAY_PLAYING, rec->nPlayState);
    sdk.Set("calls", "DPSDK_PausePlaybackBySeq", "ok");

    sdk.Value("frame_time", "1476000150");
    float pos = -1;
    EXPECT_TRUE(ch->GetPlayPos(&pos));
    EXPECT_FLOAT_EQ(0.25f, pos);

    sdk.ClearCalls();
    ASSERT_TRUE(ch->SetPlayPos(0.5f));
    EXPECT_EQ(1u, sdk.Calls("DPSDK_StopPlaybackBySeq").size());
    ASSERT_EQ(1u, sdk.Calls("DPSDK_StartPlaybackByTime").size());
    EXPECT_EQ("DPSDK_StartPlaybackByTime 1000021$1$0$0 1 2 1476000300 1476000600",
              sdk.Calls("DPSDK_StartPlaybackByTime")[0]);
    EXPECT_TRUE(ch->StopPlayBack());
    EXPECT_EQ(RECORD_PLAY_NONE, rec->nPlayState);
}

TEST_F(DahuaDriver, SnapshotsNamesAndRefusals)
{
    TestWindow pane;
    CDHVideoDPChannel* ch = Channel("2001", 1);
    std::string path;
    EXPECT_FALSE(ch->CapturePicture(2, 2, &path));   // no playback
    EXPECT_FALSE(ch->CapturePicture(3, 1, &path));   // no such format
    ch->m_hRealWnd = pane.hwnd();
    ASSERT_TRUE(ch->StartRealPlay());
    ASSERT_TRUE(ch->CapturePicture(1, 1, &path));
    EXPECT_EQ(0u, path.find(VendorFolder::Narrow(dir.file(L"photo\\DH_A123_2001_01_"))));
    EXPECT_EQ(".jpg", path.substr(path.size() - 4));
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(std::wstring(path.begin(), path.end()), &bytes));
    EXPECT_EQ(40u, bytes.size());
    EXPECT_EQ("PLAY_GetPicJPEG 96 100", sdk.Calls("PLAY_GetPicJPEG")[0]);   // 8 x 8 x 3 / 2

    ch->m_hPlayWnd = pane.hwnd();
    sdk.Value("records", "7,2,1476000000,1476000600,3");
    ch->StopRealPlay();
    ASSERT_TRUE(ch->QueryRecordFiles(1475990000, 1476010000));
    ASSERT_TRUE(ch->PlayBackByFile("7", 3));
    sdk.Value("frame_time", "1476000150");
    ASSERT_TRUE(ch->CapturePicture(2, 2, &path));
    EXPECT_EQ(VendorFolder::Narrow(dir.file(L"photo\\DH_A123_2001_01_" + Stamp(1476000150) + L".bmp")),
              path);
    ASSERT_TRUE(testsupport::ReadFileBytes(std::wstring(path.begin(), path.end()), &bytes));
    EXPECT_EQ("BMP-PLAYBACK", bytes);
}

TEST_F(DahuaDriver, LogoutStopsEveryChannelActivity)
{
    TestWindow pane;
    CBaseVideoDevice* dev = mgr.GetOrCreateDevice("2001", "A", nullptr);
    auto* c1 = static_cast<CDHVideoDPChannel*>(dev->GetOrCreateChannel(1));
    auto* c2 = static_cast<CDHVideoDPChannel*>(dev->GetOrCreateChannel(2));
    c1->m_hRealWnd = c2->m_hRealWnd = pane.hwnd();
    ASSERT_TRUE(c1->StartRealPlay());
    ASSERT_TRUE(c2->StartRealPlay());
    sdk.ClearCalls();
    EXPECT_TRUE(dev->Logout());
    EXPECT_EQ(2u, sdk.Calls("DPSDK_CloseRealStreamBySeq").size());
    EXPECT_EQ(nullptr, dev->FindChannel(1));
    EXPECT_EQ(nullptr, dev->FindChannel(2));
}

struct Pane
{
    CDeviceManager* mgr;
    HANDLE go;
    bool online;
};

DWORD WINAPI PaneCheck(void* p)
{
    Pane* pane = static_cast<Pane*>(p);
    WaitForSingleObject(pane->go, INFINITE);
    pane->online = pane->mgr->IsDeviceOnline("2001");
    return 0;
}

TEST_F(DahuaDriver, NinePanesCheckOnlineStatesOneSessionCallAtATime)
{
    sdk.Value("devices", "2001:1");
    sdk.Value("call_delay_ms", "20");   // every session call takes a while
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Pane panes[9];
    HANDLE threads[9];
    for (int i = 0; i < 9; ++i) {
        panes[i] = {&mgr, go, false};
        threads[i] = CreateThread(nullptr, 0, PaneCheck, &panes[i], 0, nullptr);
    }
    SetEvent(go);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(9, threads, TRUE, 60000));
    for (int i = 0; i < 9; ++i) {
        CloseHandle(threads[i]);
        EXPECT_TRUE(panes[i].online) << i;
    }
    CloseHandle(go);
    EXPECT_EQ(1u, sdk.Calls("DPSDK_Login ").size());
    EXPECT_TRUE(sdk.Calls("DPSDK_OVERLAP").empty()) << sdk.Calls("DPSDK_OVERLAP")[0];
}

TEST_F(DahuaDriver, WrongPasswordFailsTheLogin)
{
    sdk.Value("password", "right");
    mgr.SetDahuaPassword("wrong");
    EXPECT_EQ(nullptr, mgr.GetOrCreateDevice("2001", "A", nullptr));
    mgr.SetDahuaPassword("right");
    EXPECT_NE(nullptr, mgr.GetOrCreateDevice("2001", "A", nullptr));
}

TEST_F(DahuaDriver, FinishedDownloadsLeaveTheTaskMapAndStopHitsTheNamedRecord)
{
    CDHVideoDPChannel* ch = Channel("2001", 1);
    sdk.Value("records", "7,2,1476000000,1476000600,3;8,2,1476000600,1476001200,200;"
                         "9,2,1476001200,1476001800,200");
    sdk.Value("stall_files", "8,9");
    ASSERT_TRUE(ch->QueryRecordFiles(1475990000, 1476010000));
    std::vector<tagRecordFileInfo*> recs = ch->m_vecRecords;
    ASSERT_EQ(3u, recs.size());
    ASSERT_TRUE(ch->DownloadByFile("7", 3));
    ASSERT_TRUE(WaitFor([&] { return ch->CopyRecords()[0].nDownloadState == RECORD_DOWNLOAD_DONE; },
                        5000));
    EXPECT_TRUE(WaitFor([&] { return ch->m_bDownloading == 0; }, 5000));
    EXPECT_EQ(0u, ch->m_mapDownloads.size());

    // A stop with a finished download before it stops the running one.
    ASSERT_TRUE(ch->DownloadByFile("8", 200));
    ASSERT_TRUE(WaitFor([&] { return ch->CopyRecords()[1].nDownloadProgress >= 50; }, 5000));
    EXPECT_TRUE(ch->StopDownload());
    EXPECT_EQ(RECORD_DOWNLOAD_DONE, recs[0]->nDownloadState);
    EXPECT_EQ(RECORD_DOWNLOAD_STOPPED, recs[1]->nDownloadState);

    // Two running: the named record's task stops, the other runs on.
    ASSERT_TRUE(ch->DownloadByFile("8", 200));
    ASSERT_TRUE(ch->DownloadByFile("9", 200));
    EXPECT_TRUE(ch->StopDownloadOf("8"));
    EXPECT_EQ(RECORD_DOWNLOAD_STOPPED, recs[1]->nDownloadState);
    EXPECT_EQ(RECORD_DOWNLOAD_RUNNING, recs[2]->nDownloadState);
    EXPECT_EQ(1, ch->m_bDownloading);
    EXPECT_TRUE(ch->StopDownload());   // the last one started
    EXPECT_EQ(RECORD_DOWNLOAD_STOPPED, recs[2]->nDownloadState);
    EXPECT_EQ(0, ch->m_bDownloading);
}

TEST_F(DahuaDriver, DownloadProgressWaitsForTheRecordLock)
{
    CDHVideoDPChannel* ch = Channel("2001", 1);
    sdk.Value("records", "7,2,1476000000,1476000600,20");
    ASSERT_TRUE(ch->QueryRecordFiles(1475990000, 1476010000));
    {
        // A list reading the records holds the lock: the platform's blocks
        // wait, and no record changes under the reader.
        RecordGuard hold(ch);
        ASSERT_TRUE(ch->DownloadByFile("7", 20));
        ASSERT_TRUE(WaitFor([&] { return !sdk.Calls("DPSDK_GetRecordStreamByFile").empty(); },
                            5000));
        EXPECT_FALSE(WaitFor([&] { return ch->m_vecRecords[0]->nDownloadProgress > 0; }, 300));
    }
    EXPECT_TRUE(WaitFor([&] { return ch->CopyRecords()[0].nDownloadState == RECORD_DOWNLOAD_DONE; },
                        5000));
}

TEST_F(DahuaDriver, PictureSizesFromThePlayerAreBounded)
{
    TestWindow pane;
    CDHVideoDPChannel* ch = Channel("2001", 1);
    ch->m_hRealWnd = pane.hwnd();
    ASSERT_TRUE(ch->StartRealPlay());
    std::string path;
    const char* sizes[][2] = {{"100000", "100000"}, {"65536", "65537"}, {"-8", "8"}, {"8193", "8"}};
    for (auto& size : sizes) {
        sdk.Value("pic_width", size[0]);
        sdk.Value("pic_height", size[1]);
        EXPECT_FALSE(ch->CapturePicture(1, 1, &path)) << size[0] << "x" << size[1];
        EXPECT_FALSE(ch->CapturePicture(2, 1, &path)) << size[0] << "x" << size[1];
    }
    EXPECT_TRUE(sdk.Calls("PLAY_GetPicJPEG").empty());
    sdk.Value("pic_width", "1920");
    sdk.Value("pic_height", "1080");
    EXPECT_TRUE(ch->CapturePicture(1, 1, &path));
}

TEST_F(DahuaDriver, OverLongPlateRefusesTheFile)
{
    TestWindow pane;
    CBaseVideoDevice* dev = mgr.GetOrCreateDevice("2001", std::string(240, 'A'), nullptr);
    ASSERT_NE(nullptr, dev);
    auto* ch = static_cast<CDHVideoDPChannel*>(dev->GetOrCreateChannel(1));
    ch->m_hRealWnd = pane.hwnd();
    ASSERT_TRUE(ch->StartRealPlay());
    EXPECT_FALSE(ch->StartLocalRecord());
    std::string path;
    EXPECT_FALSE(ch->CapturePicture(1, 1, &path));
    EXPECT_TRUE(FilesIn(dir.file(L"photo")).empty());
}

TEST_F(DahuaDriver, LiveVideoShowsChangingFramesUnderTheOverlay)
{
    ExpectLiveFramesUnderOverlay("2001");
}

TEST_F(DahuaDriver, PlaybackAdvancesAndEndsWithItsCallback)
{
    TestWindow pane;
    CDHVideoDPChannel* ch = Channel("2001", 1);
    sdk.Value("records", "7,2,1476000000,1476000600,3");
    sdk.Value("playback_scale", "600");   // the 600 s recording plays in about a second
    ASSERT_TRUE(ch->QueryRecordFiles(1475990000, 1476010000));
    ch->m_hPlayWnd = pane.hwnd();
    ASSERT_TRUE(ch->PlayBackByFile("7", 3));
    float first = 0;
    ASSERT_TRUE(WaitFor([&] { return ch->GetPlayPos(&first) && first > 0.0f; }, 10000));
    float later = first;
    ASSERT_TRUE(WaitFor([&] { return ch->GetPlayPos(&later) && later > first; }, 10000))
        << "the position stayed at " << first;
    // The platform's complete callback marks the recording played to its end.
    ASSERT_TRUE(WaitFor([&] { return !sdk.Calls("DPSDK_PlaybackComplete").empty(); }, 10000));
    ASSERT_TRUE(WaitFor([&] { return ch->CopyRecords()[0].nPlayState == RECORD_PLAY_NONE; }, 5000));
    tagRecordFileInfo rec = ch->CopyRecords()[0];
    EXPECT_FLOAT_EQ(1.0f, rec.fPlayPos);
    EXPECT_EQ(1, rec.bPlayed);
    EXPECT_TRUE(ch->StopPlayBack());
}

TEST_F(DahuaDriver, LocalPlaybackNeedsTheFile)
{
    TestWindow pane;
    CDHVideoDPChannel* ch = Channel("2001", 1);
    ch->m_hPlayWnd = pane.hwnd();
    EXPECT_FALSE(ch->PlayLocalFile(VendorFolder::Narrow(dir.file(L"missing.mp4"))));
    EXPECT_FALSE(ch->m_bPlayingLocal);
    testsupport::WriteFileBytes(dir.file(L"DH_REC_A123_2001_01_20161021_101010.mp4"), "DHLIVE");
    EXPECT_TRUE(ch->PlayLocalFile(VendorFolder::Narrow(dir.file(L"DH_REC_A123_2001_01_20161021_101010.mp4"))));
    EXPECT_TRUE(ch->StopLocalFile());
}

TEST_F(DahuaDriver, PlatformRefusesCallsOutsideALogin)
{
    TestWindow pane;
    CDHVideoDPDeviceVideo dev;   // never logged in
    dev.SetDeviceCode("2001");
    auto* ch = static_cast<CDHVideoDPChannel*>(dev.GetOrCreateChannel(1));
    ASSERT_NE(nullptr, ch);
    sdk.Value("records", "7,2,1476000000,1476000600,3");
    EXPECT_FALSE(ch->QueryRecordFiles(1475990000, 1476010000));
    ch->m_hRealWnd = pane.hwnd();
    EXPECT_FALSE(ch->StartRealPlay());
    EXPECT_EQ(2u, sdk.Calls("DPSDK_REFUSED").size());
    ASSERT_TRUE(dev.Login());
    EXPECT_TRUE(ch->QueryRecordFiles(1475990000, 1476010000));
    dev.ReleaseAllChannels();
}

TEST_F(DahuaDriver, RecordListsPerCameraAndDay)
{
    CDHVideoDPChannel* c1 = Channel("2001", 1);
    CDHVideoDPChannel* c2 = Channel("2001", 2);
    // Channel 1 (camera 1000021$1$0$0) has a recording on two days, channel 2 one of its own.
    sdk.Value("records.1000021$1$0$0", "7,2,1476000000,1476000600,3;8,2,1476090000,1476090600,3");
    sdk.Value("records.1000021$1$0$1", "9,2,1476000100,1476000200,1");
    ASSERT_TRUE(c1->QueryRecordFiles(1475971200, 1476057599));   // the first day only
    ASSERT_EQ(1u, c1->CopyRecords().size());
    EXPECT_STREQ("7", c1->CopyRecords()[0].szFileName);
    ASSERT_TRUE(c1->QueryRecordFiles(1476057600, 1476143999));   // the next day
    ASSERT_EQ(1u, c1->CopyRecords().size());
    EXPECT_STREQ("8", c1->CopyRecords()[0].szFileName);
    ASSERT_TRUE(c2->QueryRecordFiles(1475971200, 1476057599));
    ASSERT_EQ(1u, c2->CopyRecords().size());
    EXPECT_STREQ("9", c2->CopyRecords()[0].szFileName);
}

TEST_F(DahuaDriver, MidStreamDropStopsThePictures)
{
    TestWindow pane;
    sdk.Value("live_drop_after", "5");
    CDHVideoDPChannel* ch = Channel("2001", 1);
    ch->m_hRealWnd = pane.hwnd();
    ASSERT_TRUE(ch->StartRealPlay());
    ASSERT_TRUE(WaitFor([&] { return !sdk.Calls("DPSDK_StreamDropped").empty(); }, 10000));
    // At most the five frames before the drop (the first may come before the
    // window is set), and none after it.
    unsigned frames = PaintedFrame(pane.hwnd());
    EXPECT_LE(frames, 5u);
    EXPECT_FALSE(WaitFor([&] { return PaintedFrame(pane.hwnd()) != frames; }, 200));
    EXPECT_TRUE(ch->m_bRealPlaying);            // the platform gives no notice
    EXPECT_TRUE(ch->StopRealPlay());
}

}  // namespace

// Sound follows the live stream's play port; talk runs by the sequence the
// platform hands out. Each switch calls the SDK once, and a refused call
// leaves the state where it was.
TEST_F(DahuaDriver, SoundAndTalkSwitchOnceAndKeepTheirStateWhenRefused)
{
    TestWindow pane;
    CDHVideoDPChannel* ch = Channel("2001", 2);
    ASSERT_NE(nullptr, ch);
    EXPECT_FALSE(ch->OpenSound()) << "no stream, no port to play from";
    EXPECT_EQ(1, ch->IsSoundOff());
    EXPECT_TRUE(sdk.Calls("PLAY_PlaySoundShare").empty());

    ch->m_hRealWnd = pane.hwnd();
    ASSERT_TRUE(ch->StartRealPlay());
    const std::string port = std::to_string(ch->m_nPlayPort);
    sdk.Fail("PLAY_PlaySoundShare");
    EXPECT_FALSE(ch->OpenSound());
    EXPECT_EQ(1, ch->IsSoundOff());
    EXPECT_FALSE(ch->m_bSoundOn);
    sdk.Set("calls", "PLAY_PlaySoundShare", "ok");
    EXPECT_TRUE(ch->OpenSound());
    EXPECT_TRUE(ch->OpenSound());   // already on: no second call
    EXPECT_EQ(std::vector<std::string>(2, "PLAY_PlaySoundShare " + port), sdk.Calls("PLAY_PlaySoundShare"));
    EXPECT_EQ(0, ch->IsSoundOff());
    EXPECT_TRUE(ch->m_bSoundOn);
    sdk.Fail("PLAY_StopSoundShare");
    EXPECT_FALSE(ch->CloseSound());
    EXPECT_EQ(0, ch->IsSoundOff()) << "a refused stop leaves the sound on";
    sdk.Set("calls", "PLAY_StopSoundShare", "ok");
    EXPECT_TRUE(ch->CloseSound());
    EXPECT_TRUE(ch->CloseSound());
    EXPECT_EQ(std::vector<std::string>(2, "PLAY_StopSoundShare " + port), sdk.Calls("PLAY_StopSoundShare"));
    EXPECT_EQ(1, ch->IsSoundOff());
    EXPECT_FALSE(ch->m_bSoundOn);

    // Talk: the camera's id and the fixed audio format; a refusal talks not.
    sdk.Fail("DPSDK_StartTalk");
    EXPECT_FALSE(ch->StartTalk());
    EXPECT_FALSE(ch->m_bTalking);
    sdk.Set("calls", "DPSDK_StartTalk", "ok");
    ASSERT_TRUE(ch->StartTalk());
    EXPECT_TRUE(ch->m_bTalking);
    const std::vector<std::string> starts = sdk.Calls("DPSDK_StartTalk");
    ASSERT_EQ(2u, starts.size());
    EXPECT_EQ("DPSDK_StartTalk 1000021$1$0$1 2 2 16 8000 1", starts[1]);
    const std::string seq = std::to_string(ch->m_nTalkSeq);
    sdk.Fail("DPSDK_StopTalkBySeq");
    EXPECT_FALSE(ch->StopTalk());
    EXPECT_TRUE(ch->m_bTalking) << "a refused stop keeps talking";
    sdk.Set("calls", "DPSDK_StopTalkBySeq", "ok");
    EXPECT_TRUE(ch->StopTalk());
    EXPECT_FALSE(ch->m_bTalking);
    EXPECT_EQ(std::vector<std::string>(2, "DPSDK_StopTalkBySeq " + seq), sdk.Calls("DPSDK_StopTalkBySeq"));
    EXPECT_TRUE(ch->StopRealPlay());
}
