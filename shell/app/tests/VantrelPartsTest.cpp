// Parts of the shell in this process: CurProcessID.dat's bytes, the guard
// name, the updater hand-off.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "DBManage.h"
#include "MainDialog.h"
#include "ShellProcess.h"
#include "SystemMenu.h"
#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

// Building from the iterator range keeps zero bytes, which a string made from a plain C literal
// would lose at the first one.
std::string Bytes(std::initializer_list<unsigned char> b) { return std::string(b.begin(), b.end()); }

// Waits for every running process of that file name to end: a copy of the
// updater cannot be written over while an earlier start of it still runs.
bool WaitForProcessesNamed(const wchar_t* exe, DWORD ms)
{
    // Once one wait fails, the && skips the later waits, but their handles are still closed. The
    // limit ms applies to each process in turn, not to the whole call, and a process that can no
    // longer be opened does not make the result false.
    bool ended = true;
    for (DWORD pid : shellproc::ProcessIdsNamed(exe)) {
        if (HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
            ended = ended && WaitForSingleObject(p, ms) == WAIT_OBJECT_0;
            CloseHandle(p);
        }
    }
    return ended;
}

}  // namespace

TEST(VantrelProcessIdFile, ReadsTheIdsPresentWhateverTheCountSays)
{
    struct Case {
        const char* what;
        // A 32-bit little-endian count, then 32-bit little-endian ids: 0x34, 0x12, 0, 0 reads as
        // 0x1234.
        std::string bytes;
        // The smaller of the count and the whole ids present decides. With count 9 and seven bytes
        // after it, only the first four form an id, so the result is {5} and the last three bytes
        // are dropped.
        std::vector<DWORD> ids;
    } cases[] = {
        {"empty file", "", {}},
        {"count cut short", Bytes({2, 0}), {}},
        {"count 0", Bytes({0, 0, 0, 0, 7, 0, 0, 0}), {}},
        {"two ids", Bytes({2, 0, 0, 0, 0x10, 0, 0, 0, 0x34, 0x12, 0, 0}), {0x10, 0x1234}},
        {"count larger than the ids", Bytes({9, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0}), {5}},
        {"huge count", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}), {1}},
        {"extra bytes after the count's ids", Bytes({1, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}), {3}},
    };
    for (auto& c : cases) EXPECT_EQ(c.ids, shellproc::ParseProcessIdFile(c.bytes)) << c.what;
    EXPECT_EQ(Bytes({2, 0, 0, 0, 0x10, 0, 0, 0, 0x34, 0x12, 0, 0}), shellproc::FormatProcessIdFile({0x10, 0x1234}));
}

TEST(VantrelGuardName, OneNamePerInstallationAndAGuidText)
{
    const std::wstring a = shellproc::MakeGuardName(L"C:\\Program Files\\Client\\");
    // 36 characters with a dash at index 8 is GUID text without braces.
    EXPECT_EQ(36u, a.size());
    EXPECT_EQ(L'-', a[8]);
    EXPECT_EQ(a, shellproc::MakeGuardName(L"c:\\program files\\CLIENT\\")) << "the same folder however spelt";
    EXPECT_NE(a, shellproc::MakeGuardName(L"C:\\Program Files\\Client2\\"));
    EXPECT_EQ(L"", shellproc::MakeGuardName(L""));
}

TEST(VantrelHandOff, WritesTheRecordAndStartsTheUpdaterOnlyAfterThisStartsCopy)
{
    testsupport::TempDir dir;
    const std::wstring folder = dir.path() + L"\\";
    // An old copy from an earlier start, and no updater to copy from.
    ASSERT_TRUE(testsupport::WriteFileBytes(folder + L"WendrakeBak.exe", "old"));
    {
        CUISystemMenu menu;
        menu.SetFolder(folder);
        // This host has 20 characters, one more than the record keeps, so the last "t" is cut off
        // below.
        menu.SetUpdateServer("updates.example.test", 9155);
    }
    std::string file = ReadText(folder + L"downupdate.dat");
    ASSERT_EQ(kHandOffFileSize, file.size());
    UpdateHandOff rec;
    ASSERT_TRUE(DecodeHandOff(reinterpret_cast<const unsigned char*>(file.data()), file.size(), &rec));
    EXPECT_STREQ("updates.example.tes", rec.szHost) << "19 characters at most";
    EXPECT_STREQ("Vantrel_tests.exe", rec.szExeName);
    EXPECT_EQ(9155, rec.nPort);
    EXPECT_EQ(1, rec.bOne);
    EXPECT_EQ(1, rec.nMode);
    EXPECT_EQ((int32_t)GetCurrentProcessId(), rec.nProcessId);
    // The loop reads the raw file, not the decoded record: a zero byte XORed with the key is the
    // key itself. The size check above keeps the index in range.
    for (size_t i = sizeof rec; i < kHandOffFileSize; ++i)
        ASSERT_EQ(kHandOffXorByte, (unsigned char)file[i]) << "zero bytes after the record, at " << i;
    EXPECT_EQ("old", ReadText(folder + L"WendrakeBak.exe")) << "the failed copy left the old file";
    EXPECT_FALSE(FileExists(folder + L"WendrakeRun.txt")) << "the old copy was not started";

    // With the updater beside it the copy is started with "1"; upgrade writes mode 0.
    ASSERT_TRUE(CopyFileW((testsupport::ExeFolder() + L"Wendrake.exe").c_str(), (folder + L"Wendrake.exe").c_str(), FALSE));
    CUISystemMenu menu;
    menu.SetFolder(folder);
    menu.SetUpdateServer("127.0.0.1", 9055);
    // Waiting for the newline, not just for the file, avoids reading a half-written line.
    ASSERT_TRUE(WaitFor([&]() { return ReadText(folder + L"WendrakeRun.txt").find("\n") != std::string::npos; }, 60000));
    // The line can appear before the process that wrote it has ended, so the wait above is not
    // enough for StartUpgrade to replace the copy.
    ASSERT_TRUE(WaitForProcessesNamed(L"WendrakeBak.exe", 60000)) << "the first start's updater still runs";
    menu.StartUpgrade();
    ASSERT_TRUE(WaitFor([&]() {
        std::string t = ReadText(folder + L"WendrakeRun.txt");
        return std::count(t.begin(), t.end(), '\n') >= 2;
    }, 60000));
    const std::string runs = ReadText(folder + L"WendrakeRun.txt");
    // Both runs add to one file, so each is looked for by its mode, whatever their order.
    EXPECT_NE(std::string::npos, runs.find("args=1 host=127.0.0.1 port=9055 exe=Vantrel_tests.exe mode=1 one=1")) << runs;
    EXPECT_NE(std::string::npos, runs.find("args=1 host=127.0.0.1 port=9055 exe=Vantrel_tests.exe mode=0 one=1")) << runs;
}

TEST(VantrelClientVersion, LogVersionThenTheClientBuild)
{
    // The instance must already exist, as this test does not create it; a null one stops here,
    // before the next line dereferences it.
    ASSERT_NE(nullptr, CDBManage::m_pInstance);
    EXPECT_EQ(std::to_string(CDBManage::m_pInstance->GetSysLogVersion()) + ".040206101", CMainDialog::GetClientVersionText());
}
