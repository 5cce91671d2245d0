/*
 * Tests the log writer through its public calls and checks the files it leaves on disk. The
 * writer's state is shared by the whole process, so the fixture closes the file, resets the clock
 * and sets a fresh folder before each of its tests. Tests about days replace the clock with
 * FakeClock and move g_fake instead of waiting or changing file times. The two-process test starts
 * this same executable again to run a disabled test as the second writer.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <string>

#include "LogWriter.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// Read anew for each line written, so a test moves time by assigning to it, without another
// SetClock.
SYSTEMTIME g_fake;
void FakeClock(SYSTEMTIME* st) { *st = g_fake; }

// Local time moved by whole days of 24 hours. Going through FILETIME carries over month and year
// ends: one day after 31 January is 1 February.
SYSTEMTIME Shifted(int days)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime;
    u.HighPart = ft.dwHighDateTime;
    u.QuadPart += (LONGLONG)days * 86400LL * 10000000LL;
    ft.dwLowDateTime = u.LowPart;
    ft.dwHighDateTime = u.HighPart;
    FileTimeToSystemTime(&ft, &st);
    return st;
}

// The length -1 converts the terminator too, so buf can be returned as a plain string.
std::string Narrow(const std::wstring& w)
{
    char buf[1000];
    WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, buf, sizeof buf, NULL, NULL);
    return buf;
}

// Each test logs into its own folder beside the executable.
class LogWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char sub[64];
        // The process id keeps runs at the same time apart, the counter the tests within one run.
        snprintf(sub, sizeof sub, "LogTest_%lu_%d", GetCurrentProcessId(), ++s_counter);
        sub_ = sub;
        folder_ = ExeFolder() + std::wstring(sub_.begin(), sub_.end());
        // A file left open would go on taking lines in its old folder, whatever SetModule says.
        CLogWriter::Close();
        CLogWriter::SetClock(NULL);
        CLogWriter::SetModule("TestMod", 30, sub_.c_str());
    }
    void TearDown() override
    {
        // Must come before RemoveTree: the writer's handle does not share deletion, so its file
        // could not be removed while open.
        CLogWriter::Close();
        CLogWriter::SetClock(NULL);
        RemoveTree(folder_);
    }
    // Has to follow the naming in OpenToday. The module argument includes the underscore, so an
    // empty one gives the name of a writer without a module name.
    std::wstring DayFile(const SYSTEMTIME& st, const wchar_t* module = L"TestMod_")
    {
        wchar_t name[64];
        swprintf(name, 64, L"%ls%04d%02d%02d.log", module, st.wYear, st.wMonth, st.wDay);
        return folder_ + L"\\" + name;
    }
    static bool Exists(const std::wstring& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }
    std::string sub_;
    std::wstring folder_;
    static int s_counter;
};
int LogWriterTest::s_counter = 0;

TEST_F(LogWriterTest, FirstLineCreatesFolderAndDayFileWithPrefix)
{
    ASSERT_TRUE(CLogWriter::WriteFormat("hello %d", 42));
    ASSERT_TRUE(CLogWriter::Write(L"\x8f66\x8f86"));   // wide Chinese text, written in code page 936
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::string content;
    ASSERT_TRUE(ReadFileBytes(DayFile(now), &content));
    // The whole file must match, so nothing may stand before, between or after the two lines. Ids
    // are padded with blanks to five places, and .{23} covers the date and time with milliseconds.
    std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[PID=[ \d]{4}\d\]\[TID=[ \d]{4}\d\]  hello 42\r\n)"
                    R"(.{23} \[PID=[ \d]{5}\]\[TID=[ \d]{5}\]  \xB3\xB5\xC1\xBE\r\n)");
    EXPECT_TRUE(std::regex_match(content, line)) << content;
    char pid[32];
    snprintf(pid, sizeof pid, "[PID=%5lu]", GetCurrentProcessId());
    EXPECT_NE(std::string::npos, content.find(pid));
}

TEST_F(LogWriterTest, DayChangeSwitchesFile)
{
    g_fake = Shifted(0);
    g_fake.wHour = 23; g_fake.wMinute = 59; g_fake.wSecond = 59;
    CLogWriter::SetClock(FakeClock);
    ASSERT_TRUE(CLogWriter::WriteLine("before midnight"));
    SYSTEMTIME before = g_fake;
    g_fake = Shifted(1);
    g_fake.wHour = 0; g_fake.wMinute = 0; g_fake.wSecond = 1;
    // Two seconds later by the fake clock, but on another day of the month, which makes the writer
    // change files.
    ASSERT_TRUE(CLogWriter::WriteLine("after midnight"));
    std::string a, b;
    ASSERT_TRUE(ReadFileBytes(DayFile(before), &a));
    ASSERT_TRUE(ReadFileBytes(DayFile(g_fake), &b));
    EXPECT_NE(std::string::npos, a.find("before midnight"));
    EXPECT_EQ(std::string::npos, a.find("after midnight"));
    EXPECT_NE(std::string::npos, b.find("after midnight"));
    char cur[1000];
    CLogWriter::GetCurrentFile(cur, sizeof cur);
    EXPECT_EQ(Narrow(DayFile(g_fake)), cur);
}

TEST_F(LogWriterTest, PurgeDeletesOnlyOldFilesOfThisModule)
{
    // The writer creates the folder only with its first line, and the old files must be there
    // before that.
    CreateDirectoryW(folder_.c_str(), NULL);
    // Created now; the writer's clock is moved forward instead of the files back.
    const std::wstring own = folder_ + L"\\TestMod_20000101.log";
    const std::wstring longer = folder_ + L"\\TestModule_20000101.log";   // matches the pattern too
    const std::wstring other = folder_ + L"\\Other_20000101.log";
    for (const std::wstring* p : {&own, &longer, &other}) ASSERT_TRUE(WriteFileBytes(*p, "x"));

    // The cut-off is 30 days before the fake time, so one day before the files were created: they
    // stay.
    g_fake = Shifted(29);
    CLogWriter::SetClock(FakeClock);
    ASSERT_TRUE(CLogWriter::WriteLine("29 days later"));
    EXPECT_TRUE(Exists(own));
    EXPECT_TRUE(Exists(longer));

    // Now the cut-off lies one day after their creation, so they go. The day must differ from the
    // last line's, because files are purged only when a day file is opened.
    g_fake = Shifted(31);
    ASSERT_TRUE(CLogWriter::WriteLine("31 days later"));
    EXPECT_FALSE(Exists(own));
    EXPECT_FALSE(Exists(longer));
    EXPECT_TRUE(Exists(other));
    // This file was also created before the cut-off and matches the pattern; it stays because the
    // writer holds it open.
    EXPECT_TRUE(Exists(DayFile(g_fake)));
}

TEST_F(LogWriterTest, EmptyModuleNamePurgesNothing)
{
    // With no name the pattern would be "*.log" and take in the other module's file, which is past
    // its 30 days at day 40.
    CLogWriter::SetModule("", 30, sub_.c_str());
    CreateDirectoryW(folder_.c_str(), NULL);
    const std::wstring other = folder_ + L"\\Other_20000101.log";
    ASSERT_TRUE(WriteFileBytes(other, "x"));
    g_fake = Shifted(40);
    CLogWriter::SetClock(FakeClock);
    ASSERT_TRUE(CLogWriter::WriteLine("no module"));
    EXPECT_TRUE(Exists(DayFile(g_fake, L"")));   // named by the date alone
    EXPECT_TRUE(Exists(other));
}

TEST_F(LogWriterTest, KeepDaysZeroPurgesNothing)
{
    // The null keeps the folder from SetUp. Without the special case for 0 the cut-off would be
    // the present moment, and the file below would go.
    CLogWriter::SetKeepDays(0, NULL);
    CreateDirectoryW(folder_.c_str(), NULL);
    const std::wstring own = folder_ + L"\\TestMod_20000101.log";
    ASSERT_TRUE(WriteFileBytes(own, "x"));
    g_fake = Shifted(400);
    CLogWriter::SetClock(FakeClock);
    ASSERT_TRUE(CLogWriter::WriteLine("kept"));
    EXPECT_TRUE(Exists(own));
}

TEST_F(LogWriterTest, LongFormatIsCutLongWideTextIsWhole)
{
    std::string big(6000, 'a');
    ASSERT_TRUE(CLogWriter::WriteFormat("%s", big.c_str()));
    std::wstring wide(7000, L'\x4e2d');   // 14000 bytes in code page 936
    ASSERT_TRUE(CLogWriter::Write(wide.c_str()));
    // A text that comes out empty writes no line, so the file still holds just the two lines
    // measured below.
    EXPECT_FALSE(CLogWriter::WriteFormat("%s", ""));
    EXPECT_FALSE(CLogWriter::WriteFormat((const char*)NULL));
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::string content;
    ASSERT_TRUE(ReadFileBytes(DayFile(now), &content));
    // The text starts after the thread id's closing bracket and two blanks.
    auto textStart = [&](size_t from) { return content.find("]  ", content.find("[TID=", from)) + 3; };
    size_t first = content.find("\r\n");
    ASSERT_NE(std::string::npos, first);
    // The 5000-byte buffer less its terminator.
    EXPECT_EQ(4999u, first - textStart(0));
    // Starts after the first line's two end bytes, or the same line end would be found again.
    size_t second = content.find("\r\n", first + 2);
    EXPECT_EQ(14000u, second - textStart(first));
}

// A format's text is in the code page: a cut never leaves half a character.
TEST_F(LogWriterTest, LongFormatIsCutBetweenCharacters)
{
    std::string big;
    for (int i = 0; i < 3000; ++i)
        big += "\xD6\xD0";   // 6000 bytes: byte 4999 is a lead byte
    ASSERT_TRUE(CLogWriter::WriteFormat("%s", big.c_str()));
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::string content;
    ASSERT_TRUE(ReadFileBytes(DayFile(now), &content));
    const size_t start = content.find("]  ", content.find("[TID=")) + 3;
    const size_t end = content.find("\r\n");
    ASSERT_NE(std::string::npos, end);
    // 4999 bytes would hold 2499 characters and half of another, so the cut falls back to 2499 * 2
    // = 4998.
    EXPECT_EQ(4998u, end - start);
    EXPECT_EQ(0, content.compare(start, end - start, big, 0, 4998));
}

TEST_F(LogWriterTest, UnwritableFolderReturnsZero)
{
    // The missing parents make the opening fail. The handle stays invalid, so the second call
    // tries again and fails too.
    CLogWriter::SetKeepDays(30, "no\\such\\deep\\folder");   // one level only is created
    EXPECT_FALSE(CLogWriter::WriteLine("lost"));
    EXPECT_FALSE(CLogWriter::Write(L"lost"));
}

// The program's render processes are the program again and log into its file:
// two processes writing at once lose no line of either.
TEST(LogWriterTwoProcesses, DISABLED_WritesItsLines)
{
    char sub[64] = {0};
    // Without the variable, as when this test is run by hand, it stops here. It has no fixture, so
    // it writes into the parent's folder and leaves the removal to the parent.
    ASSERT_NE(0u, GetEnvironmentVariableA("LOGWRITER_TEST_FOLDER", sub, sizeof sub));
    CLogWriter::SetModule("TestMod", 30, sub);
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(CLogWriter::WriteFormat("child %d", i));
    CLogWriter::Close();
}

TEST_F(LogWriterTest, TwoProcessesWritingOneFileLoseNoLine)
{
    ASSERT_TRUE(CLogWriter::WriteLine("parent starts"));
    // Set before the child starts, since a process gets its copy of the environment at creation.
    SetEnvironmentVariableA("LOGWRITER_TEST_FOLDER", sub_.c_str());
    auto child = std::async(std::launch::async, [] {
        return RunSelf(L"--gtest_also_run_disabled_tests --gtest_filter=LogWriterTwoProcesses.DISABLED_WritesItsLines",
                       nullptr, 300000);
    });
    // Lines go on until the child has ended, so they meet all of its own.
    int written = 0;
    // A wait of zero only asks whether the child has ended, so the parent keeps writing without a
    // pause.
    while (child.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        ASSERT_TRUE(CLogWriter::WriteFormat("parent %d", written++));
    SetEnvironmentVariableA("LOGWRITER_TEST_FOLDER", nullptr);
    ASSERT_EQ(0u, child.get());
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::string content;
    ASSERT_TRUE(ReadFileBytes(DayFile(now), &content));
    int parent = 0, children = 0, lines = 0;
    // Each round takes the text up to the next line end and then steps over its two bytes; text
    // after the last line end would not be counted.
    for (size_t at = 0, end; (end = content.find("\r\n", at)) != std::string::npos; at = end + 2, ++lines) {
        const std::string text = content.substr(at, end - at);
        // The opening line "parent starts" is left out, because written does not count it.
        if (text.find("]  parent ") != std::string::npos && text.find("starts") == std::string::npos) ++parent;
        if (text.find("]  child ") != std::string::npos) ++children;
    }
    EXPECT_EQ(written, parent);
    EXPECT_EQ(2000, children);
    // The 2001 are the child's 2000 lines and "parent starts". A line that overwrote another would
    // change this total or one of the two counts above.
    EXPECT_EQ(written + 2001, lines) << "every line whole, none written over another";
}

}  // namespace
