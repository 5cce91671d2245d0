// Exception objects leave a minidump (real, through DbgHelp) and an event-log
// entry (seen through the seam: Wine keeps no event log); the crash filter.
#include <windows.h>
#include <dbghelp.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ElvarinSeam.h"
#include "ExceptionUtility.h"
#include "TestSupport.h"

namespace {

struct EventEntry
{
    std::wstring source;
    WORD type;
    WORD category;
    DWORD id;
    std::wstring text;
};
std::vector<EventEntry> g_events;

bool RecordEvent(const wchar_t* source, WORD type, WORD category, DWORD id, const wchar_t* text)
{
    g_events.push_back({source, type, category, id, text});
    return true;
}

std::wstring TemplatesFolder()
{
    wchar_t folder[MAX_PATH];
    EXPECT_TRUE(SUCCEEDED(SHGetFolderPathW(NULL, CSIDL_TEMPLATES | CSIDL_FLAG_CREATE, NULL, 0, folder)));
    return folder;
}

bool EndsWith(const std::wstring& text, const std::wstring& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Wine's DbgHelp sets itself up for a process that has not done so at every
// dump it writes, reading the debug information of every module: about 10 s a
// dump under the emulation. This program does it once, with symbols read only
// when asked for (about 0.2 s a dump); the dumps come out the same (size and
// module list). It serves every dump of the program: the version and product
// name tests throw these exceptions too.
class DeferredSymbols : public testing::Environment
{
public:
    void SetUp() override
    {
        SymSetOptions(SymGetOptions() | SYMOPT_DEFERRED_LOADS);
        initialized_ = SymInitializeW(GetCurrentProcess(), NULL, FALSE) != FALSE;
    }
    void TearDown() override
    {
        if (initialized_) SymCleanup(GetCurrentProcess());
    }
private:
    bool initialized_ = false;
};
testing::Environment* const g_deferredSymbols = testing::AddGlobalTestEnvironment(new DeferredSymbols);

// Dumps go to the Templates folder, one folder for every process of the run,
// and their names repeat within a second: tests that make dumps hold its lock.
const wchar_t kDumpFolderLock[] = L"dump_folder";

class Dumps : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dumpFolder_.held()) << "the dump folder stayed locked by another test process";
        g_events.clear();
        ElvarinSeam::SetWriteEventLog(RecordEvent);
    }
    void TearDown() override
    {
        ElvarinSeam::SetWriteEventLog(nullptr);
        for (const std::wstring& f : cleanup_) DeleteFileW(f.c_str());
    }
    std::vector<std::wstring> cleanup_;
    testsupport::SharedResourceLock dumpFolder_{kDumpFolderLock};
};

TEST_F(Dumps, ConstructionWritesAMinidumpAndAWarning)
{
    ExceptionUtility e("x");
    cleanup_.push_back(e.GetMiniDumpFile());
    EXPECT_STREQ("x", e.what());
    EXPECT_EQ(0u, e.GetOSError());
    EXPECT_EQ(0, e.GetCOMError());

    std::wstring dump = e.GetMiniDumpFile();
    std::wstring prefix = TemplatesFolder() + L"\\ETMD_";
    ASSERT_EQ(0u, dump.compare(0, prefix.size(), prefix)) << testing::PrintToString(dump);
    EXPECT_TRUE(EndsWith(dump, L".dmp"));
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(dump, &bytes));
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ("MDMP", bytes.substr(0, 4));

    ASSERT_EQ(1u, g_events.size());
    const EventEntry& ev = g_events[0];
    EXPECT_EQ(L"Tarnovel", ev.source);
    EXPECT_EQ(EVENTLOG_WARNING_TYPE, ev.type);
    EXPECT_EQ(0, ev.category);
    EXPECT_EQ(0xC0020001u, ev.id);
    EXPECT_NE(std::wstring::npos, ev.text.find(L"ExceptionCode:[0]\nExceptionFlags:[0]\nNumberParameters:[0]\n"));
    EXPECT_NE(std::wstring::npos, ev.text.find(L"MiniDumpFilePath:[" + dump + L"]\n"));
    EXPECT_TRUE(EndsWith(ev.text, L"\nDescription:[OSErr:[0], COMErr:[0]]\n")) << testing::PrintToString(ev.text);
    EXPECT_EQ(0u, ev.text.find(L"ExceptionAddress:["));
}

TEST_F(Dumps, ErrorsGoIntoTheDescription)
{
    struct { ExceptionUtility e; unsigned long os; long com; const wchar_t* description; } cases[] = {
        {ExceptionUtility(5UL), 5, 0, L"Description:[OSErr:[5], COMErr:[0]]\n"},
        {ExceptionUtility(static_cast<long>(0x80004005)), 0, static_cast<long>(0x80004005),
         L"Description:[OSErr:[0], COMErr:[-2147467259]]\n"},
    };
    ASSERT_EQ(2u, g_events.size());
    for (size_t i = 0; i < 2; ++i) {
        cleanup_.push_back(cases[i].e.GetMiniDumpFile());
        EXPECT_STREQ("", cases[i].e.what());
        EXPECT_EQ(cases[i].os, cases[i].e.GetOSError());
        EXPECT_EQ(cases[i].com, cases[i].e.GetCOMError());
        EXPECT_TRUE(EndsWith(g_events[i].text, cases[i].description)) << testing::PrintToString(g_events[i].text);
    }
}

// The message is system code page text: cut between its characters.
TEST_F(Dumps, ALongMessageIsCutBetweenCharacters)
{
    std::string message;
    for (int i = 0; i < 100; ++i)
        message += "\xD6\xD0";
    ExceptionUtility e(message.c_str());
    cleanup_.push_back(e.GetMiniDumpFile());
    EXPECT_EQ(message.substr(0, 126), e.what());
}

TEST_F(Dumps, CopiesTakeNoNewDumpAndLongMessagesAreCut)
{
    std::string longMessage(300, 'm');
    ExceptionUtility e(longMessage.c_str());
    cleanup_.push_back(e.GetMiniDumpFile());
    EXPECT_EQ(std::string(127, 'm'), e.what());
    ExceptionUtility copy(e);
    ExceptionUtility assigned(7UL);
    cleanup_.push_back(assigned.GetMiniDumpFile());
    assigned = e;
    EXPECT_EQ(2u, g_events.size());   // the copy and the assignment wrote nothing
    EXPECT_STREQ(e.what(), copy.what());
    EXPECT_STREQ(e.GetMiniDumpFile(), copy.GetMiniDumpFile());
    EXPECT_STREQ(e.GetMiniDumpFile(), assigned.GetMiniDumpFile());
    EXPECT_EQ(0u, assigned.GetOSError());
    try {
        throw ExceptionUtility(copy);
    } catch (const std::exception& caught) {
        EXPECT_EQ(std::string(127, 'm'), caught.what());
    }
}

// The names GetDumpFilePath tries for a seed, in the minute `when` falls in.
std::vector<std::wstring> CandidateNames(unsigned seed, time_t when)
{
    struct tm local;
    localtime_s(&local, &when);
    srand(seed);
    std::vector<std::wstring> names;
    for (int i = 0; i < 10; ++i) {
        wchar_t name[MAX_PATH];
        _snwprintf(name, MAX_PATH, L"%ls\\ETMD_%04d%02d%02d_%02d%02d%d.dmp", TemplatesFolder().c_str(),
                   local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, rand());
        names.push_back(name);
    }
    return names;
}

TEST_F(Dumps, TenTakenNamesMeanNoDumpButStillAnEntry)
{
    // The C library's generator is per thread and seeded with the time, so the
    // test can take every name the writer will try. Retried when a minute or
    // a second turns over while it runs.
    bool checked = false;
    for (int attempt = 0; attempt < 5 && !checked; ++attempt) {
        time_t start = time(NULL);
        std::vector<std::wstring> taken;
        for (unsigned seed : {unsigned(start), unsigned(start + 1)})
            for (const std::wstring& name : CandidateNames(seed, start)) {
                testsupport::WriteFileBytes(name, "taken");
                taken.push_back(name);
            }
        g_events.clear();
        EXCEPTION_RECORD record = {};
        CONTEXT context = {};
        EXCEPTION_POINTERS pointers = {&record, &context};
        wchar_t path[MAX_PATH] = L"";
        ExceptionUtility::CreateMiniDump(&pointers, path, L"busy");
        time_t end = time(NULL);
        bool sameMinute = start / 60 == end / 60;
        std::string bytes;
        bool dumpWritten = testsupport::ReadFileBytes(path, &bytes) && bytes.compare(0, 4, "MDMP") == 0;
        for (const std::wstring& name : taken) DeleteFileW(name.c_str());
        if (!sameMinute) continue;
        if (dumpWritten) {   // seeded in a second the test did not foresee
            DeleteFileW(path);
            continue;
        }
        checked = true;
        ASSERT_EQ(1u, g_events.size());
        // the entry names the last candidate tried
        EXPECT_NE(std::wstring::npos, g_events[0].text.find(L"MiniDumpFilePath:[" + std::wstring(path) + L"]"));
        EXPECT_TRUE(EndsWith(g_events[0].text, L"Description:[busy]\n"));
    }
    EXPECT_TRUE(checked);
}

EXCEPTION_POINTERS* g_seenByPrevious = nullptr;
LONG WINAPI PreviousFilter(EXCEPTION_POINTERS* pointers)
{
    g_seenByPrevious = pointers;
    return EXCEPTION_EXECUTE_HANDLER;
}

TEST_F(Dumps, CrashFilterDumpsThenAsksThePreviousFilter)
{
    LPTOP_LEVEL_EXCEPTION_FILTER original = SetUnhandledExceptionFilter(PreviousFilter);
    ExceptionUtility::RegisterUnhandledExceptionFilter();
    ExceptionUtility::RegisterUnhandledExceptionFilter();   // a second call must not chain the filter to itself
    LPTOP_LEVEL_EXCEPTION_FILTER crashFilter = SetUnhandledExceptionFilter(original);
    ASSERT_NE(nullptr, crashFilter);
    ASSERT_NE(PreviousFilter, crashFilter);

    EXCEPTION_RECORD record = {};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    record.ExceptionAddress = reinterpret_cast<void*>(0x401000);
    record.NumberParameters = 2;
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_FULL;
    RtlCaptureContext(&context);
    EXCEPTION_POINTERS pointers = {&record, &context};
    EXPECT_EQ(EXCEPTION_EXECUTE_HANDLER, crashFilter(&pointers));
    EXPECT_EQ(&pointers, g_seenByPrevious);

    ASSERT_EQ(1u, g_events.size());
    const std::wstring& text = g_events[0].text;
    EXPECT_NE(std::wstring::npos, text.find(L"ExceptionCode:[C0000005]\n"));
    EXPECT_NE(std::wstring::npos, text.find(L"NumberParameters:[2]\n"));
    EXPECT_TRUE(EndsWith(text, L"Description:[UnhandledExceptionFilter]\n"));
    size_t at = text.find(L"MiniDumpFilePath:[") + 18;
    std::wstring dump = text.substr(at, text.find(L"]", at) - at);
    cleanup_.push_back(dump);
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(dump, &bytes));
    EXPECT_EQ("MDMP", bytes.substr(0, 4));
}

}  // namespace

namespace {

TEST(DumpsPlatform, RealEventLogCallsRun)
{
    // Without the seam the entry goes to the platform's event log (Wine accepts
    // and drops it); the dump is written all the same.
    testsupport::SharedResourceLock dumpFolder(kDumpFolderLock);
    ASSERT_TRUE(dumpFolder.held()) << "the dump folder stayed locked by another test process";
    ExceptionUtility e("platform");
    std::string bytes;
    EXPECT_TRUE(testsupport::ReadFileBytes(e.GetMiniDumpFile(), &bytes));
    EXPECT_EQ(0u, bytes.find("MDMP"));
    DeleteFileW(e.GetMiniDumpFile());
}

}  // namespace
