// The crash filter in a real crash: the test program starts itself again with
// CRASH_REPORT_CASE set, the child installs the filter and faults, and the
// parent reads the report and the dump the child left in a folder of its own.
#pragma GCC optimize("no-omit-frame-pointer", "no-optimize-sibling-calls")
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CrashReport.h"
#include "TestSupport.h"

namespace {

const DWORD kChildTimeoutMs = 60000;

volatile int* volatile g_null = nullptr;
volatile int g_sink = 0;

__attribute__((noinline)) int Recurse(int depth)
{
    if (depth == 0) {
        *g_null = 1;   // write to address 0
        return 0;
    }
    int r = Recurse(depth - 1);   // no tail call: each level keeps its frame
    g_sink = g_sink + r;
    return r + depth;
}

DWORD WINAPI CrashThread(void* kind)
{
    std::string how = static_cast<const char*>(kind);
    if (how == "outside") {
        // An address released just before: in no module and unreadable.
        void* gone = VirtualAlloc(NULL, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
        VirtualFree(gone, 0, MEM_RELEASE);
        reinterpret_cast<void (*)()>(gone)();
    } else if (how == "deep") {
        Recurse(30);
    } else if (how == "raise") {
        // The fault as the system reports a write to address 0. Under the
        // emulator that runs these tests a real fault may arrive as an
        // illegal instruction, so the other cases take whatever code comes.
        ULONG_PTR info[2] = {1, 0};
        RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 2, info);
    } else {
        *g_null = 1;
    }
    return 0;
}

std::string Env(const char* name)
{
    char value[MAX_PATH] = "";
    DWORD n = GetEnvironmentVariableA(name, value, MAX_PATH);
    return n && n < MAX_PATH ? value : "";
}

struct ChildResult
{
    DWORD exitCode = 0;
    std::string text;   // the report, empty when none was written
    std::string dump;   // the dump's first bytes, empty when none was written
    int textFiles = 0;
    int dumpFiles = 0;
};

// Runs the child for one case with its Dump folder under dir.
ChildResult RunChild(const std::string& kind, const testsupport::TempDir& dir)
{
    ChildResult result;
    SetEnvironmentVariableA("CRASH_REPORT_CASE", kind.c_str());
    SetEnvironmentVariableW(L"CRASH_REPORT_FOLDER", dir.path().c_str());
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(NULL, exe, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=CrashChild.DISABLED_Crash"
                                                        L" --gtest_also_run_disabled_tests";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessW(exe, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi);
    SetEnvironmentVariableA("CRASH_REPORT_CASE", NULL);
    SetEnvironmentVariableW(L"CRASH_REPORT_FOLDER", NULL);
    EXPECT_TRUE(started) << GetLastError();
    if (!started)
        return result;
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, kChildTimeoutMs)) << "the child did not end";
    GetExitCodeProcess(pi.hProcess, &result.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(dir.file(L"Dump\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return result;
    do {
        std::wstring name = found.cFileName;
        std::string bytes;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, L".txt") == 0) {
            ++result.textFiles;
            testsupport::ReadFileBytes(dir.file(L"Dump\\" + name), &result.text);
            EXPECT_EQ(21u, name.size()) << "yyyy-mm-dd hhmmss.txt";
        } else if (name.size() > 4 && name.compare(name.size() - 4, 4, L".dmp") == 0) {
            ++result.dumpFiles;
            testsupport::ReadFileBytes(dir.file(L"Dump\\" + name), &bytes);
            result.dump = bytes.substr(0, 4);
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return result;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
        ++n;
    return n;
}

std::string ExePathAnsi()
{
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, MAX_PATH);
    return exe;
}

}  // namespace

// The child's side; run only when started by the tests below.
TEST(CrashChild, DISABLED_Crash)
{
    std::string kind = Env("CRASH_REPORT_CASE");
    if (kind.empty())
        return;
    wchar_t folder[MAX_PATH];
    GetEnvironmentVariableW(L"CRASH_REPORT_FOLDER", folder, MAX_PATH);
    SetCrashReportFolder(folder);
    BindCrashFunctions();
    if (kind == "nodbghelp")
        g_CrashFunctions.MiniDumpWriteDump = nullptr;
    SetUnhandledExceptionFilter(CrashExceptionFilter);
    HANDLE thread = CreateThread(NULL, 0, CrashThread, const_cast<char*>(kind.c_str()), 0, NULL);
    WaitForSingleObject(thread, INFINITE);
    ADD_FAILURE() << "the child survived its crash";
}

std::string CodeLine(DWORD code)
{
    char line[40];
    snprintf(line, sizeof(line), "\r\nException Code:  %08X\r\n", unsigned(code));
    return line;
}

TEST(CrashReport, WriteToNullNamesTheModuleAndLeavesADump)
{
    {   // a real fault in the test program: its module and the faulting bytes
        testsupport::TempDir dir;
        ChildResult r = RunChild("write", dir);
        ASSERT_EQ(1, r.textFiles);
        EXPECT_EQ(1, r.dumpFiles);
        EXPECT_EQ("MDMP", r.dump);
        EXPECT_TRUE(Has(r.text, "\r\nModule:  " + ExePathAnsi() + "\r\nDate Modified:  ")) << r.text;
        EXPECT_TRUE(Has(r.text, CodeLine(r.exitCode))) << r.text;
        EXPECT_TRUE(Has(r.text, "\r\nInstruction:  C7 ")) << "mov to memory: " << r.text;
        EXPECT_TRUE(Has(r.text, "  Exception Offset")) << r.text;
    }
    testsupport::TempDir dir;
    ChildResult r = RunChild("raise", dir);
    EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, r.exitCode);
    ASSERT_EQ(1, r.textFiles);
    EXPECT_EQ(1, r.dumpFiles);
    EXPECT_EQ("MDMP", r.dump);
    const std::string& t = r.text;
    EXPECT_EQ(0u, t.find("Windows:  ")) << t;
    EXPECT_TRUE(Has(t, "\r\nProcess:  " + ExePathAnsi() + "\r\n")) << t;
    EXPECT_TRUE(Has(t, "\r\nModule:  ")) << t;
    EXPECT_TRUE(Has(t, "\r\nDate Modified:  ")) << t;
    EXPECT_TRUE(Has(t, "\r\nException Code:  C0000005\r\nWrite Address:  00000000\r\nInstruction:  ")) << t;
    EXPECT_FALSE(Has(t, "??")) << "the faulting instruction is readable: " << t;
    EXPECT_TRUE(Has(t, "\r\nRegisters:\r\nEAX: ")) << t;
    EXPECT_TRUE(Has(t, "\r\nEIP: ")) << t;
    EXPECT_TRUE(Has(t, "\r\nCall Stack:\r\n")) << t;
    EXPECT_TRUE(Has(t, "  Exception Offset")) << t;
    EXPECT_FALSE(Has(t, "Exception Addr:")) << t;
}

TEST(CrashReport, EdgeCases)
{
    {   // a jump outside every module: no module line, unreadable bytes shown as such, no stack entry
        testsupport::TempDir dir;
        ChildResult r = RunChild("outside", dir);
        ASSERT_EQ(1, r.textFiles);
        EXPECT_TRUE(Has(r.text, CodeLine(r.exitCode))) << r.text;
        EXPECT_TRUE(Has(r.text, "\r\nProcess:  " + ExePathAnsi() + "\r\nException Addr:  ")) << r.text;
        EXPECT_FALSE(Has(r.text, "\r\nModule:")) << r.text;
        EXPECT_FALSE(Has(r.text, "Date Modified")) << r.text;
        // 16 byte fields ("??" where the page is unreadable; the emulator
        // here may map it and read zeros)
        size_t at = r.text.find("\r\nInstruction: ");
        ASSERT_NE(std::string::npos, at);
        std::string bytes = r.text.substr(at + 15, r.text.find("\r\n", at + 2) - at - 15);
        EXPECT_EQ(48u, bytes.size()) << bytes;
        EXPECT_EQ(16, Count(bytes, " ")) << bytes;
        EXPECT_EQ(r.text.size() - 13, r.text.find("\r\nCall Stack:")) << r.text;
    }
    {   // a chain of more than 20 frames lists 20 entries
        testsupport::TempDir dir;
        ChildResult r = RunChild("deep", dir);
        ASSERT_EQ(1, r.textFiles);
        EXPECT_TRUE(Has(r.text, CodeLine(r.exitCode))) << r.text;
        std::string stack = r.text.substr(r.text.find("\r\nCall Stack:"));
        EXPECT_EQ(20, Count(stack, "\r\n  +")) << stack;
        EXPECT_EQ(1, Count(stack, "  Exception Offset")) << stack;
        EXPECT_EQ(19, Count(stack, "  (")) << stack;
    }
    {   // without the dump function the text file is still written
        testsupport::TempDir dir;
        ChildResult r = RunChild("nodbghelp", dir);
        EXPECT_EQ(1, r.textFiles);
        EXPECT_EQ(0, r.dumpFiles);
        EXPECT_EQ(0u, r.text.find("Windows:  ")) << r.text;
    }
}

TEST(CrashReport, DbgHelpComesFromTheSystemFolder)
{
    BindCrashFunctions();
    ASSERT_NE(nullptr, g_CrashFunctions.MiniDumpWriteDump);
    HMODULE module = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(g_CrashFunctions.MiniDumpWriteDump), &module));
    wchar_t path[MAX_PATH], system[MAX_PATH];
    GetModuleFileNameW(module, path, MAX_PATH);
    GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(0, _wcsicmp((std::wstring(system) + L"\\dbghelp.dll").c_str(), path));
    EXPECT_NE(nullptr, g_CrashFunctions.CreateToolhelp32Snapshot);
    EXPECT_NE(nullptr, g_CrashFunctions.Module32FirstW);
    EXPECT_NE(nullptr, g_CrashFunctions.Module32NextW);
}
