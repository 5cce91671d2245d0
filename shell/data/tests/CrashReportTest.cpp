// The crash filter in a real crash: each case starts tests/child/CrashChild.cpp,
// which installs the filter and faults; the test reads the report and the
// dump the child left in a folder of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "CrashReport.h"
#include "TestSupport.h"

namespace {

// Waited out twice at worst, once for the child to end by itself and once more after it is killed.
const DWORD kChildTimeoutMs = 60000;

// The defaults are also the answer when the child did not start or left no Dump folder. With
// several files of a kind, text and dump hold the one read last, so the tests check the counts
// too.
struct ChildResult
{
    DWORD exitCode = 0;
    std::string text;   // the report, empty when none was written
    std::string dump;   // the dump's first bytes, empty when none was written
    int textFiles = 0;
    int dumpFiles = 0;
};

std::wstring ChildExe()
{
    return testsupport::ExeFolder() + L"VantrelCrashChild.exe";
}

// Runs the child for one case with its Dump folder under dir.
ChildResult RunChild(const std::wstring& kind, const testsupport::TempDir& dir)
{
    ChildResult result;
    std::wstring exe = ChildExe();
    std::wstring command = L"\"" + exe + L"\" " + kind + L" \"" + dir.path() + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
    // literal.
    BOOL started = CreateProcessW(exe.c_str(), &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi);
    EXPECT_TRUE(started) << "starting the child failed: " << GetLastError();
    if (!started)
        return result;
    if (WaitForSingleObject(pi.hProcess, kChildTimeoutMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the child did not end";
        // TerminateProcess can return before the process is gone, so a second wait follows; the
        // exit code and any files are then read as usual.
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, kChildTimeoutMs);
    }
    // An unhandled exception ends a process with the exception's code, which lets the tests
    // compare this value with the code printed in the report.
    GetExitCodeProcess(pi.hProcess, &result.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_NE(3u, result.exitCode) << "the child survived its crash";

    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(dir.file(L"Dump\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return result;
    // The pattern also yields the entries . and .., which the length checks below drop; the same
    // checks keep size() - 4 from wrapping on short names.
    do {
        std::wstring name = found.cFileName;
        std::string bytes;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, L".txt") == 0) {
            ++result.textFiles;
            testsupport::ReadFileBytes(dir.file(L"Dump\\" + name), &result.text);
            // 10 characters of date, a space, 6 of time and 4 of extension make 21.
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

// Reports are compared as bytes, so the path is needed in the ANSI code page. The length -1 makes
// the conversion copy the terminator too.
std::string ChildExeAnsi()
{
    std::wstring exe = ChildExe();
    char path[MAX_PATH] = "";
    WideCharToMultiByte(CP_ACP, 0, exe.c_str(), -1, path, MAX_PATH, NULL, NULL);
    return path;
}

}  // namespace

std::string CodeLine(DWORD code)
{
    // The text takes 29 characters and a terminator. The line breaks at both ends make a match
    // cover the whole line, and %08X keeps leading zeros.
    char line[40];
    snprintf(line, sizeof(line), "\r\nException Code:  %08X\r\n", unsigned(code));
    return line;
}

TEST(CrashReport, WriteToNullNamesTheModuleAndLeavesADump)
{
    {   // a real fault in the test program: its module and the faulting bytes
        testsupport::TempDir dir;
        ChildResult r = RunChild(L"write", dir);
        ASSERT_EQ(1, r.textFiles);
        EXPECT_EQ(1, r.dumpFiles);
        EXPECT_EQ("MDMP", r.dump);
        EXPECT_TRUE(Has(r.text, "\r\nModule:  " + ChildExeAnsi() + "\r\nDate Modified:  ")) << r.text;
        EXPECT_TRUE(Has(r.text, CodeLine(r.exitCode))) << r.text;
        EXPECT_TRUE(Has(r.text, "\r\nInstruction:  C7 ")) << "mov to memory: " << r.text;
        EXPECT_TRUE(Has(r.text, "  Exception Offset")) << r.text;
    }
    // A second folder, so that the first case's files are not counted. Here the exception code and
    // address are fixed values, while the Module line only has to be present.
    testsupport::TempDir dir;
    ChildResult r = RunChild(L"raise", dir);
    EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, r.exitCode);
    ASSERT_EQ(1, r.textFiles);
    EXPECT_EQ(1, r.dumpFiles);
    EXPECT_EQ("MDMP", r.dump);
    const std::string& t = r.text;
    EXPECT_EQ(0u, t.find("Windows:  ")) << t;
    EXPECT_TRUE(Has(t, "\r\nProcess:  " + ChildExeAnsi() + "\r\n")) << t;
    EXPECT_TRUE(Has(t, "\r\nModule:  ")) << t;
    EXPECT_TRUE(Has(t, "\r\nDate Modified:  ")) << t;
    EXPECT_TRUE(Has(t, "\r\nException Code:  C0000005\r\nWrite Address:  00000000\r\nInstruction:  ")) << t;
    EXPECT_FALSE(Has(t, "??")) << "the faulting instruction is readable: " << t;
    EXPECT_TRUE(Has(t, "\r\nRegisters:\r\nEAX: ")) << t;
    EXPECT_TRUE(Has(t, "\r\nEIP: ")) << t;
    EXPECT_TRUE(Has(t, "\r\nCall Stack:\r\n")) << t;
    EXPECT_TRUE(Has(t, "  Exception Offset")) << t;
    // This line takes the place of the Module line when the address lies in no module, as the
    // first edge case below shows.
    EXPECT_FALSE(Has(t, "Exception Addr:")) << t;
}

TEST(CrashReport, EdgeCases)
{
    {   // a jump outside every module: no module line, unreadable bytes shown as such, no stack entry
        testsupport::TempDir dir;
        ChildResult r = RunChild(L"outside", dir);
        ASSERT_EQ(1, r.textFiles);
        EXPECT_TRUE(Has(r.text, CodeLine(r.exitCode))) << r.text;
        EXPECT_TRUE(Has(r.text, "\r\nProcess:  " + ChildExeAnsi() + "\r\nException Addr:  ")) << r.text;
        EXPECT_FALSE(Has(r.text, "\r\nModule:")) << r.text;
        EXPECT_FALSE(Has(r.text, "Date Modified")) << r.text;
        // 16 byte fields ("??" where the page is unreadable; the emulator
        // here may map it and read zeros)
        size_t at = r.text.find("\r\nInstruction: ");
        ASSERT_NE(std::string::npos, at);
        // The heading with its line break and first space is 15 characters. What remains is 16
        // fields of a space and two characters, 16 * 3 = 48. The search from at + 2 skips the line
        // break that opens the heading.
        std::string bytes = r.text.substr(at + 15, r.text.find("\r\n", at + 2) - at - 15);
        EXPECT_EQ(48u, bytes.size()) << bytes;
        EXPECT_EQ(16, Count(bytes, " ")) << bytes;
        // The heading with its line break is 13 characters, so finding it at size - 13 means that
        // the report ends there.
        EXPECT_EQ(r.text.size() - 13, r.text.find("\r\nCall Stack:")) << r.text;
    }
    {   // a chain of more than 20 frames lists 20 entries
        testsupport::TempDir dir;
        ChildResult r = RunChild(L"deep", dir);
        ASSERT_EQ(1, r.textFiles);
        EXPECT_TRUE(Has(r.text, CodeLine(r.exitCode))) << r.text;
        std::string stack = r.text.substr(r.text.find("\r\nCall Stack:"));
        // An entry starts with a plus sign; one carries the exception's offset and the other 19 a
        // bracket, which adds up to 20.
        EXPECT_EQ(20, Count(stack, "\r\n  +")) << stack;
        EXPECT_EQ(1, Count(stack, "  Exception Offset")) << stack;
        EXPECT_EQ(19, Count(stack, "  (")) << stack;
    }
    {   // without the dump function the text file is still written
        testsupport::TempDir dir;
        ChildResult r = RunChild(L"nodbghelp", dir);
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
    // Finds the module that contains the function's address, so a library loaded from elsewhere
    // would show by its path. The reference count is left alone, so there is nothing to free.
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
