// Device kinds, media file names, folders and the registry of CDeviceManager.
#include <gtest/gtest.h>

#include "BaseVideoDevice.h"
#include "DBQuillon.h"
#include "DeviceManager.h"
#include "HKVideo.h"
#include "TestSupport.h"
#include "VendorFixture.h"

namespace {

using quillontest::QuillonLogText;

// Checks how device codes and media file names are classified, split and built, and how
// CDeviceManager registers devices, using no vendor connection. The name format ties the parts
// together: MediaFileName writes it, SplitMediaFileName reads it back, and GetOrCreateDevice takes
// plate, code and channel from it. The folder and record file tests work in a TempDir of their
// own. The password test needs the process-wide CDBQuillon instance to exist already, and puts
// back the setting it changes.
TEST(DeviceKind, PrefixTable)
{
    // The kind and the sub value are decided separately. "110001" and "191234" share a kind but
    // give 0 and 1, "105234" has a kind and leaves sub alone, and "301234" has no kind yet still
    // writes 1. A written sub therefore does not prove that the code is known.
    struct Case
    {
        const char* code;
        int kind;
        int sub;   // -1: not written
    } cases[] = {
        {"HK3001", VIDEO_KIND_HIK_STD, -1},
        {"120345", VIDEO_KIND_HIK_STD, 0},
        {"hk2001", VIDEO_KIND_HIK_PPV, 2},
        {"HK1_REC_A123_1001_03_20161021_101010.mp4", VIDEO_KIND_HIK_PPV, 1},
        {"110001", VIDEO_KIND_HIK_PPV, 0},
        {"191234", VIDEO_KIND_HIK_PPV, 1},
        {"DH_REC_A123_2001_01_20161021_101010.mp4", VIDEO_KIND_DAHUA, -1},
        {"dh", VIDEO_KIND_DAHUA, -1},
        {"201234", VIDEO_KIND_DAHUA, 1},
        {"291234", VIDEO_KIND_DAHUA, 1},
        {"101234", VIDEO_KIND_HIK_VEHICLE, 1},
        {"105234", VIDEO_KIND_HIK_VEHICLE, -1},
        {"301234", VIDEO_KIND_NONE, 1},
        {"1", VIDEO_KIND_NONE, -1},
        {"", VIDEO_KIND_NONE, -1},
    };
    for (const Case& c : cases) {
        // Reset for each case, so that a value written for the previous code cannot pass as this
        // one's result.
        int sub = -1;
        EXPECT_EQ(c.kind, CDeviceManager::GetDeviceKind(c.code, &sub)) << c.code;
        EXPECT_EQ(c.sub, sub) << c.code;
    }
}

TEST(MediaFileName, SplitsRecordingAndDownloadNamesOnly)
{
    // Five underscores separate the fields, and the sixth belongs to the date and time, so a split
    // at every underscore would lose the "_101010" part.
    tagMediaFileInfo d =
        CDeviceManager::SplitMediaFileName("DH_DWL_A123_2001_01_20161021_101010.mp4");
    EXPECT_EQ("DH", d.strPrefix);
    EXPECT_EQ("DWL", d.strKind);
    EXPECT_EQ("A123", d.strPlate);
    EXPECT_EQ("2001", d.strDeviceCode);
    EXPECT_EQ("01", d.strChannel);
    EXPECT_EQ("20161021_101010", d.strDateTime);
    EXPECT_EQ("mp4", d.strExt);

    // A snapshot name has no REC or DWL part, "DH_REC.mp4" has too few fields, and the last name
    // has "b" where the kind belongs. All must give wholly empty results, never half-filled ones.
    const char* unsplit[] = {"DH_A123_2001_01_20161021_101010.jpg", "DH_REC.mp4", "",
                             "a_b_c_d_e_f_g_h.mp4"};
    for (const char* name : unsplit) {
        tagMediaFileInfo e = CDeviceManager::SplitMediaFileName(name);
        EXPECT_TRUE(e.strPrefix.empty() && e.strKind.empty() && e.strPlate.empty() &&
                    e.strDeviceCode.empty() && e.strChannel.empty() && e.strDateTime.empty() &&
                    e.strExt.empty())
            << name;
    }
    // A name without a dot keeps the rest as date and time and has no extension.
    tagMediaFileInfo n = CDeviceManager::SplitMediaFileName("HK3_REC_A1_1201_02_20200101_000000");
    EXPECT_EQ("20200101_000000", n.strDateTime);
    EXPECT_EQ("", n.strExt);
}

TEST(MediaFileName, BuildsTheExactNames)
{
    // Minute 5 and second 9 are single digits on purpose: the expected "100509" shows that each
    // time field is padded to two digits.
    SYSTEMTIME st = {};
    st.wYear = 2016;
    st.wMonth = 10;
    st.wDay = 21;
    st.wHour = 10;
    st.wMinute = 5;
    st.wSecond = 9;
    EXPECT_EQ(L"C:\\v\\DH_REC_A123_2001_03_20161021_100509.mp4",
              MediaFileName(L"C:\\v", "DH", MEDIA_FILE_RECORD, "A123", "2001", 3, st, "mp4"));
    // Two digits are the least width of the channel, not a limit: 3 becomes "03", while 120 stays
    // "120".
    EXPECT_EQ(L"C:\\v\\HK2_DWL_A123_1101_120_20161021_100509.mp4",
              MediaFileName(L"C:\\v", "HK2", MEDIA_FILE_DOWNLOAD, "A123", "1101", 120, st, "mp4"));
    // A snapshot name leaves out the kind part, so the plate follows the prefix directly.
    EXPECT_EQ(L"C:\\p\\HK1_A123_1001_01_20161021_100509.bmp",
              MediaFileName(L"C:\\p", "HK1", MEDIA_FILE_SNAPSHOT, "A123", "1001", 1, st, "bmp"));
    // With an empty extension the dot goes too, so the name ends with the seconds.
    EXPECT_EQ(L"C:\\p\\HK3_A123_1201_01_20161021_100509",
              MediaFileName(L"C:\\p", "HK3", MEDIA_FILE_SNAPSHOT, "A123", "1201", 1, st, ""));
    // Plates carry Chinese characters in the system code page (936 here).
    std::string plate = "\xd4\xc1" "B12345";   // 粤B12345 in GBK
    // The literal is split after \x7ca4 because "B12345" consists of hex digits, which would
    // otherwise be read as part of the escape.
    EXPECT_EQ(L"C:\\v\\DH_REC_\x7ca4" L"B12345_2001_01_20161021_100509.mp4",
              MediaFileName(L"C:\\v", "DH", MEDIA_FILE_RECORD, plate, "2001", 1, st, "mp4"));
}

TEST(MediaFileName, ServerTextsStayInsideTheFolderAndTheFields)
{
    SYSTEMTIME st = {};
    st.wYear = 2016;
    st.wMonth = 10;
    st.wDay = 21;
    // Characters that could leave the folder or are illegal in a Windows name become '-', one for
    // one, while dots stay: "..\..\Win" turns into "..-..-Win". An underscore inside a plate or
    // code is replaced as well, since it would shift the fields when the name is split again.
    struct Case
    {
        const char* plate;
        const char* code;
        const wchar_t* expected;   // the name after the folder
    } cases[] = {
        {"..\\..\\Win", "2001", L"DH_REC_..-..-Win_2001_01_20161021_000000.mp4"},
        {"A/B:C*D?E", "2001", L"DH_REC_A-B-C-D-E_2001_01_20161021_000000.mp4"},
        {"A\"<>|1", "20\x01" "01", L"DH_REC_A----1_20-01_01_20161021_000000.mp4"},
        {"A_1", "20_01", L"DH_REC_A-1_20-01_01_20161021_000000.mp4"},
        // A GBK character whose trail byte is '\\' stays whole.
        {"\x81\x5c" "B", "2001", L"DH_REC_\x4e57" L"B_2001_01_20161021_000000.mp4"},
    };
    for (const Case& c : cases) {
        std::wstring name = MediaFileName(L"C:\\v", "DH", MEDIA_FILE_RECORD, c.plate, c.code, 1, st, "mp4");
        EXPECT_EQ(std::wstring(L"C:\\v\\") + c.expected, name) << c.plate;
        // The local list can read every such name back.
        std::wstring base = name.substr(5);
        // Narrowing one character at a time is right only for ASCII, which is why the case with
        // the GBK plate is left out of the read-back below.
        std::string narrow(base.begin(), base.end());
        if (c.plate[0] != '\x81') {
            EXPECT_EQ("DH", CDeviceManager::SplitMediaFileName(narrow).strPrefix) << c.plate;
        }
    }
    // Too long for a path: refused, not cut.
    EXPECT_EQ(L"", MediaFileName(L"C:\\v", "DH", MEDIA_FILE_RECORD, std::string(250, 'A'), "2001",
                                 1, st, "mp4"));
    // Extensions: short and alphanumeric only.
    EXPECT_EQ(L"", MediaFileName(L"C:\\v", "HK3", MEDIA_FILE_RECORD, "A", "1201", 1, st, "..\\x"));
    // All nine characters are alphanumeric, so only the length can be the reason for refusing this
    // extension.
    EXPECT_EQ(L"", MediaFileName(L"C:\\v", "HK3", MEDIA_FILE_RECORD, "A", "1201", 1, st, "mp4mp4mp4"));
    EXPECT_TRUE(IsSafeMediaExtension("hikvision") == false);
    EXPECT_TRUE(IsSafeMediaExtension("mp4"));
}

TEST(Folders, EnsureFolderCreatesEveryLevel)
{
    testsupport::TempDir dir;
    CDeviceManager mgr;
    std::wstring nested = dir.file(L"a\\b\\c");
    EXPECT_TRUE(mgr.SetVideoPath(nested));
    EXPECT_EQ(nested, mgr.GetVideoPath());
    // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would also look
    // present when the folder does not exist.
    DWORD attr = GetFileAttributesW(nested.c_str());
    EXPECT_TRUE(attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY));

    EXPECT_FALSE(mgr.SetPhotoPath(L""));
}

TEST(Folders, ReadOnlyFolderIsRefusedAndTheOldOneKept)
{
    testsupport::TempDir dir;
    CDeviceManager mgr;
    std::wstring nested = dir.file(L"v");
    ASSERT_TRUE(mgr.SetVideoPath(nested));
    std::wstring ro = dir.file(L"ro");
    ASSERT_TRUE(CreateDirectoryW(ro.c_str(), nullptr));
    SetFileAttributesW(ro.c_str(), FILE_ATTRIBUTE_READONLY);
    // The mark is read back because a file system may ignore it, and without it the refusal cannot
    // be tested.
    bool kept = (GetFileAttributesW(ro.c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
    if (kept) {
        EXPECT_FALSE(mgr.SetVideoPath(ro));
        EXPECT_EQ(nested, mgr.GetVideoPath());
    }
    // Cleared before the skip below, which returns from the test, so that the temporary folder is
    // not left read-only on either path.
    SetFileAttributesW(ro.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!kept)
        GTEST_SKIP() << "this file system keeps no read-only mark on folders";
}

TEST(Registry, MediaNameRegistersWithoutLoginAndParsesTheName)
{
    CDeviceManager mgr;
    int channel = 0;
    const char* name = "HK1_REC_A123_1001_03_20161021_101010.mp4";
    // The plate in the name wins over the argument: the device reports "A123", not "ignored".
    CBaseVideoDevice* dev = mgr.GetOrCreateDevice(name, "ignored", &channel);
    ASSERT_NE(nullptr, dev);
    EXPECT_EQ(3, channel);
    EXPECT_EQ("A123", dev->GetPlate());
    EXPECT_EQ("1001", dev->GetDeviceCode());
    // The whole media name is the registry key, so asking again gives the same object, and a null
    // channel pointer is accepted.
    EXPECT_EQ(dev, mgr.FindDevice(name));
    EXPECT_EQ(dev, mgr.GetOrCreateDevice(name, "", nullptr));
    // The channels follow the code inside the name (1001: vehicle client).
    CBaseVideoChannel* ch = dev->GetOrCreateChannel(3);
    ASSERT_NE(nullptr, ch);
    EXPECT_EQ(0, ch->GetStreamType());   // the vehicle-client channel starts on the main stream
    EXPECT_EQ(ch, dev->GetOrCreateChannel(3));
    // The release ends the life of the device and its channels, so dev and ch must not be used
    // from here on. Releasing again with an empty registry is allowed.
    mgr.ReleaseAllDevices();
    EXPECT_EQ(nullptr, mgr.FindDevice(name));
    mgr.ReleaseAllDevices();
    EXPECT_TRUE(mgr.m_mapDevices.empty());
}

TEST(Registry, MediaNameMixingVendorsIsRefusedWithALogLine)
{
    CDeviceManager mgr;
    // Each name pairs one vendor's prefix with a code of the other: HK1 with 2001, and DH with
    // 1101.
    const char* names[] = {"HK1_REC_A123_2001_03_20161021_101010.mp4",
                           "DH_REC_A123_1101_03_20161021_101011.mp4"};
    for (const char* name : names) {
        // The -1 must survive, because a refused name may not write the channel parsed from it.
        int channel = -1;
        EXPECT_EQ(nullptr, mgr.GetOrCreateDevice(name, "", &channel)) << name;
        EXPECT_EQ(-1, channel);
        EXPECT_NE(std::string::npos, QuillonLogText().find(name)) << name;
    }
    EXPECT_TRUE(mgr.m_mapDevices.empty());
    // A Dahua channel needs a Dahua device behind it.
    CHKVideoDeviceVideo ppv;
    // The device is a Hikvision PPV object, but its code 2001 asks for a Dahua channel, so no
    // channel is made.
    ppv.SetDeviceCode("2001");
    EXPECT_EQ(nullptr, ppv.GetOrCreateChannel(3));
}

TEST(Registry, PasswordsAreLocalDatabaseSettings)
{
    CDBQuillon* db = CDBQuillon::m_pInstance;
    ASSERT_NE(nullptr, db);
    const char* names[] = {"HikPassword", "DahuaPassword", "Hik8590Password", "HikOldUnitPassword"};
    for (const char* name : names)
        EXPECT_FALSE(db->GetVideoSecret(name).empty()) << name;   // shipped defaults
    {
        // The manager has its passwords right after construction, with no further call. The inner
        // scope ends this one before the setting changes.
        CDeviceManager mgr;
        EXPECT_EQ(db->GetVideoSecret("HikPassword"), mgr.m_strHikPassword);
        EXPECT_EQ(db->GetVideoSecret("DahuaPassword"), mgr.m_strDahuaPassword);
        EXPECT_EQ(db->GetVideoSecret("Hik8590Password"), mgr.GetHik8590Password());
    }
    std::string old = db->GetVideoSecret("DahuaPassword");
    db->SetVideoSecret("DahuaPassword", "changed");
    // A manager built after the change sees the new value.
    CDeviceManager mgr;
    EXPECT_EQ("changed", mgr.m_strDahuaPassword);
    // The database instance outlives this test, so the old password goes back. The check above is
    // an EXPECT, which lets this line run even when it fails.
    db->SetVideoSecret("DahuaPassword", old);
    EXPECT_EQ("", db->GetVideoSecret("NoSuchSetting"));
}

TEST(Registry, MissingUnderscoresKeepWhatTheDeviceHad)
{
    CDeviceManager mgr;
    // An odd start value shows that the channel is left untouched when the name carries none.
    int channel = -7;
    // "DH_REC_A9" starts like a media name but has only two underscores, so the plate comes from
    // the argument and the whole text serves as the device code.
    CBaseVideoDevice* dev = mgr.GetOrCreateDevice("DH_REC_A9", "P1", &channel);
    ASSERT_NE(nullptr, dev);
    EXPECT_EQ("P1", dev->GetPlate());
    EXPECT_EQ("DH_REC_A9", dev->GetDeviceCode());
    EXPECT_EQ(-7, channel);
    mgr.ReleaseAllDevices();
}

TEST(Registry, EmptyOrUnknownCodeGivesNull)
{
    CDeviceManager mgr;
    EXPECT_EQ(nullptr, mgr.GetOrCreateDevice("", "P", nullptr));
    EXPECT_EQ(nullptr, mgr.GetOrCreateDevice("301234", "P", nullptr));
    // Asking for information or the online state of an unknown code gives an empty or false answer
    // and, as the map check shows, registers nothing.
    EXPECT_TRUE(mgr.GetDeviceInfo("301234", "P").empty());
    EXPECT_FALSE(mgr.IsDeviceOnline("301234"));
    EXPECT_TRUE(mgr.m_mapDevices.empty());
}

TEST(Channels, NumberRangeAndUnknownKind)
{
    CDeviceManager mgr;
    CBaseVideoDevice* dev = mgr.GetOrCreateDevice("HK2_REC_A1_1101_01_20161021_101010.mp4", "",
                                                  nullptr);
    ASSERT_NE(nullptr, dev);
    // Valid channel numbers run from 1 to 500, and both the creating and the finding call answer
    // null just outside that range.
    EXPECT_EQ(nullptr, dev->GetOrCreateChannel(0));
    EXPECT_EQ(nullptr, dev->GetOrCreateChannel(501));
    EXPECT_EQ(nullptr, dev->FindChannel(0));
    EXPECT_EQ(nullptr, dev->FindChannel(501));
    EXPECT_NE(nullptr, dev->GetOrCreateChannel(1));
    EXPECT_NE(nullptr, dev->GetOrCreateChannel(500));
    // Channel 2 lies in the range but was never created, so FindChannel must not create it.
    EXPECT_EQ(nullptr, dev->FindChannel(2));
    mgr.ReleaseAllDevices();

    CBaseVideoDevice plain;   // its placeholder code has no known kind
    plain.SetDeviceCode("301234");
    EXPECT_EQ(nullptr, plain.GetOrCreateChannel(1));
    EXPECT_TRUE(plain.GetDeviceInfo().empty());
}

TEST(LocalRecordFile, OpenWriteCloseAndRefusedFolder)
{
    testsupport::TempDir dir;
    LocalRecordFile f;
    ASSERT_EQ(1, f.Open(dir.file(L"r.mp4")));
    f.Write("abc", 3);
    // A block of length zero is accepted and adds no bytes, as the content check below shows.
    f.Write("", 0);
    f.Close();
    // Close resets both the handle and the flag, so either one tells that the file is closed.
    EXPECT_EQ(INVALID_HANDLE_VALUE, f.hFile);
    EXPECT_EQ(0, f.bOpen);
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(dir.file(L"r.mp4"), &bytes));
    EXPECT_EQ("abc", bytes);

    // Open does not create a missing folder. It returns 0 and leaves the object in the same state
    // as after Close.
    EXPECT_EQ(0, f.Open(dir.file(L"missing\\r.mp4")));
    EXPECT_EQ(INVALID_HANDLE_VALUE, f.hFile);
    EXPECT_EQ(0, f.bOpen);
}

}  // namespace
