// The named-mutex guard across processes, the OS version table through the
// version seam, and Elvarin's export table.
#include <windows.h>

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "ElvarinSeam.h"
#include "ExceptionUtility.h"
#include "ExportTable.h"
#include "SingletonUtility.h"
#include "TestSupport.h"
#include "WinOSInfoUtility.h"

namespace {

// Tests three parts of Elvarin: the named-mutex guard, the Windows version table and the list of
// exported names. For the guard, RunChild starts a second process and returns its exit code; the
// mutex name travels in this environment variable, whose spelling the child program repeats and
// must match. For the versions, FakeVersion stands in for the system query and copies the row that
// g_version points to, or fails when it is null. For the exports, Readable turns mangled names
// into C++ declarations, which are compared with a fixed list.
const wchar_t kChildNameVariable[] = L"ELVARIN_SINGLETON_NAME";

// Runs tests/child/SingletonChild.cpp: 0 when it sees the name taken.
int RunChild(const std::wstring& mutexName)
{
    std::wstring exe = testsupport::ExeFolder() + L"ElvarinSingletonChild.exe";
    std::wstring command = L"\"" + exe + L"\"";
    // The child inherits this process's environment, as CreateProcessW gets no block of its own.
    // The variable must therefore be set before the start; it can be cleared right after, because
    // the child already has its copy.
    SetEnvironmentVariableW(kChildNameVariable, mutexName.c_str());
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi;
    BOOL started = CreateProcessW(exe.c_str(), &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi);
    SetEnvironmentVariableW(kChildNameVariable, NULL);
    if (!started) return -1;
    DWORD code = STILL_ACTIVE;
    // The exit code is read only when the child has ended by itself within 120 seconds. The child
    // returns 0 for a taken name, 1 for a free one and 2 when it found no name; 259 is the value
    // of STILL_ACTIVE.
    if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 1);   // code stays STILL_ACTIVE: the test names the time-out
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

TEST(SingletonUtility, SecondProcessSeesTheName)
{
    // The process id keeps test processes that run at the same time from meeting in one name.
    std::wstring name = L"Elvarin_test_" + std::to_wstring(GetCurrentProcessId());
    {
        SingletonUtility first(name, true);
        EXPECT_FALSE(first.IsExist());
        EXPECT_EQ(0, RunChild(name)) << "0: taken, 1: free, 259: no answer within 120 s, -1: not started";
        SingletonUtility second(name, false);   // the same process opening the name again
        EXPECT_TRUE(second.IsExist());
        EXPECT_EQ(WAIT_OBJECT_0, first.Lock(1000));
        EXPECT_NE(0, first.UnLock());
        // A mutex belongs to a thread, not to a handle. This call must follow first.UnLock():
        // while this thread still owned the mutex, releasing it through the second handle would
        // succeed.
        EXPECT_EQ(0, second.UnLock());   // not the owner
    }
    SingletonUtility again(name, false);   // every handle was closed
    EXPECT_FALSE(again.IsExist());
}

TEST(SingletonUtility, AssignedCopiesCloseTheirOwnHandles)
{
    std::wstring name = L"Elvarin_copy_" + std::to_wstring(GetCurrentProcessId());
    SingletonUtility a(name, false);
    {
        SingletonUtility b(L"Elvarin_other_" + std::to_wstring(GetCurrentProcessId()), false);
        // Before this line b refers to a name of its own; afterwards it locks the mutex of a. The
        // answer of IsExist is taken over from a, which was the first to use the name, so it is
        // false although the mutex exists by now.
        b = a;
        EXPECT_FALSE(b.IsExist());
        EXPECT_EQ(WAIT_OBJECT_0, b.Lock(1000));
        EXPECT_NE(0, b.UnLock());
    }
    // If b had shared a's handle, its destructor would have closed it and this wait would fail.
    EXPECT_EQ(WAIT_OBJECT_0, a.Lock(1000));   // a's handle is still open
    EXPECT_NE(0, a.UnLock());
}

struct VersionCase
{
    DWORD platform, major, minor, build;
    const wchar_t* servicePack;
    WinOSInfoUtility::OSVer expected;
    unsigned servicePackNumber;
};
const VersionCase* g_version = nullptr;
int g_versionReads = 0;

BOOL WINAPI FakeVersion(OSVERSIONINFOW* info)
{
    ++g_versionReads;
    if (!g_version) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The caller passes either the short record or the EX one through the same pointer and tells
    // them apart by this size. Only fields that both share are filled in.
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))
        return FALSE;
    info->dwPlatformId = g_version->platform;
    info->dwMajorVersion = g_version->major;
    info->dwMinorVersion = g_version->minor;
    info->dwBuildNumber = g_version->build;
    lstrcpynW(info->szCSDVersion, g_version->servicePack, 128);
    return TRUE;
}

bool IgnoreEventLog(const wchar_t*, WORD, WORD, DWORD, const wchar_t*) { return true; }

TEST(WinOSInfo, VersionTableThroughInjectedVersionInfo)
{
    // Some rows stand on a limit: for Windows 95 build 950 is accepted and 949 is not, for Windows
    // 98 the pair is 1998 and 1997. The service pack is the number that follows "Service Pack", so
    // "6a" gives 6 and "12 (v.2)" gives 12, while " B" gives 0. Versions 6.2 and 10.0 are expected
    // as OS_UNKNOWN.
    const VersionCase cases[] = {
        {1, 4, 0, 950, L"", WinOSInfoUtility::OS_WIN95, 0},
        {1, 4, 0, 0x04000000 | 1111, L" B", WinOSInfoUtility::OS_WIN95, 0},   // build in the low 16 bits
        {1, 4, 0, 949, L"", WinOSInfoUtility::OS_UNKNOWN, 0},
        {1, 4, 10, 1998, L"", WinOSInfoUtility::OS_WIN98, 0},
        {1, 4, 10, 1997, L"", WinOSInfoUtility::OS_UNKNOWN, 0},
        {1, 4, 90, 3000, L"", WinOSInfoUtility::OS_WINME, 0},
        {3, 5, 0, 0, L"", WinOSInfoUtility::OS_WINCE, 0},
        {2, 3, 51, 1057, L"Service Pack 5", WinOSInfoUtility::OS_NT351, 5},
        {2, 4, 0, 1381, L"Service Pack 6a", WinOSInfoUtility::OS_NT4, 6},
        {2, 5, 0, 2195, L"Service Pack 4", WinOSInfoUtility::OS_WIN2000, 4},
        {2, 5, 1, 2600, L"Service Pack 3", WinOSInfoUtility::OS_WINXP, 3},
        {2, 5, 2, 3790, L"Service Pack 2", WinOSInfoUtility::OS_WIN2003, 2},
        {2, 6, 0, 6002, L"Service Pack 12 (v.2)", WinOSInfoUtility::OS_VISTA, 12},
        {2, 6, 1, 7601, L"Service Pack 1", WinOSInfoUtility::OS_WIN7, 1},
        {2, 6, 2, 9200, L"", WinOSInfoUtility::OS_UNKNOWN, 0},
        {2, 10, 0, 19045, L"", WinOSInfoUtility::OS_UNKNOWN, 0},
        {5, 6, 1, 7601, L"", WinOSInfoUtility::OS_UNKNOWN, 0},
    };
    ElvarinSeam::SetReadVersion(FakeVersion);
    WinOSInfoUtility os;
    for (const VersionCase& c : cases) {
        g_version = &c;
        g_versionReads = 0;
        EXPECT_EQ(c.expected, os.GetVersion()) << c.platform << " " << c.major << "." << c.minor << " " << c.build;
        // The count was reset just before GetVersion and is checked before anything else is asked.
        // Rows with platform 2 and version 5 or higher need a second read; 4.0 on platform 2 needs
        // one, and so does the row with platform 5 despite its version 6.1.
        EXPECT_EQ(c.platform == 2 && c.major >= 5 ? 2 : 1, g_versionReads);   // the EX record from NT 5 on
        EXPECT_EQ(c.servicePackNumber, os.GetServicePack());
    }
    EXPECT_EQ(0, os.IsWBFSupport());

    // a failed read throws with the operating-system error, leaving a dump in
    // the folder every test process shares
    testsupport::SharedResourceLock dumpFolder(L"dump_folder");
    ASSERT_TRUE(dumpFolder.held()) << "the dump folder stayed locked by another test process";
    // With no row set, FakeVersion fails and leaves ERROR_ACCESS_DENIED as the last error, which
    // the exception must carry.
    g_version = nullptr;
    ElvarinSeam::SetWriteEventLog(IgnoreEventLog);
    try {
        os.GetVersion();
        ADD_FAILURE() << "no exception";
    } catch (const ExceptionUtility& e) {
        EXPECT_EQ(static_cast<unsigned long>(ERROR_ACCESS_DENIED), e.GetOSError());
        DeleteFileW(e.GetMiniDumpFile());
    }
    ElvarinSeam::SetWriteEventLog(nullptr);
    // The seam has to be cleared before the next call: g_version is still null, so FakeVersion
    // would make GetVersion throw again.
    ElvarinSeam::SetReadVersion(nullptr);
    // the real query works under this platform too
    EXPECT_NO_THROW(os.GetVersion());
}

std::string Readable(const std::string& mangled)
{
    int status = 0;
    // With a null buffer the demangler allocates the text with malloc, hence the free below. A
    // name that is not a mangled C++ name gives a nonzero status and is returned as it is.
    char* text = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !text) return mangled;
    std::string s = text;
    free(text);
    const std::string wstr = "std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> >";
    for (size_t at; (at = s.find(wstr)) != std::string::npos;) s.replace(at, wstr.size(), "std::wstring");
    // GCC adds this tag of 11 characters to functions that return such a string, and it would keep
    // their names from matching the list.
    for (size_t at; (at = s.find("[abi:cxx11]")) != std::string::npos;) s.erase(at, 11);
    return s;
}

TEST(Elvarin, ExportsTheClassesOtherModulesLinkTo)
{
    std::vector<PeExport> exports;
    ASSERT_TRUE(testsupport::ReadDllExports(L"Elvarin.dll", &exports));
    for (PeExport& e : exports) e.name = Readable(e.name);
    // The entries carry no return types, because the mangled names of ordinary functions do not
    // hold them. Parameters appear as the compiler sees them, so a DWORD is written as unsigned
    // long. When an exported signature changes, its entry must change with it.
    testsupport::ExpectExportsIn("Elvarin.dll", exports, {
        "ProductUtility::GetPath(ProductUtility::PathType)",
        "ProductUtility::GetPath(ProductUtility::PathType, std::wstring const&)",
        "ProductUtility::GetName(ProductUtility::NameType, bool)",
        "ProductUtility::GetUserDefaultLang()",
        "ProductUtility::GetUserDefaultLang(std::wstring, std::wstring&)",
        "ProductUtility::GetMultiType()",
        "ProductUtility::OpenHelp(std::wstring)",
        "ProductUtility::GetVersion()",
        "ProductUtility::Initial()",
        "ProductUtility::InitLock()",
        "ProductUtility::UninitLock()",
        "ProductUtility::operator=(ProductUtility const&)",
        "ProductUtility::s_szFullName",
        "ProductUtility::s_szShortName",
        "ProductUtility::s_szAbbrName",
        "ProductUtility::s_szExceptionMessage",
        "ProductUtility::s_mui",
        "ProductUtility::s_csLock",
        "CPT_Map::CPT_Map()",
        "CPT_Map::InitMap(unsigned long)",
        "CPT_Map::RemoveAll(bool)",
        "CPT_Map::Add(wchar_t const*, wchar_t const*)",
        "CPT_Map::operator[](wchar_t const*) const",
        "CPT_Map::operator=(CPT_Map const&)",
        "CMuiImpl::CMuiImpl()",
        "CMuiImpl::CMuiImpl(CMuiImpl const&)",
        "CMuiImpl::~CMuiImpl()",
        "CMuiImpl::operator=(CMuiImpl const&)",
        "CMuiImpl::ResetLangFile(wchar_t const*)",
        "CMuiImpl::GetLangStrByKey(wchar_t const*) const",
        "CMuiImpl::HasLoadLangFile() const",
        "CMuiImpl::Release(bool)",
        "vtable for CMuiImpl",
        "ExceptionUtility::ExceptionUtility(char const*)",
        "ExceptionUtility::ExceptionUtility(unsigned long)",
        "ExceptionUtility::ExceptionUtility(long)",
        "ExceptionUtility::ExceptionUtility(ExceptionUtility const&)",
        "ExceptionUtility::operator=(ExceptionUtility const&)",
        "ExceptionUtility::~ExceptionUtility()",
        "ExceptionUtility::what() const",
        "ExceptionUtility::GetMiniDumpFile() const",
        "ExceptionUtility::GetOSError() const",
        "ExceptionUtility::GetCOMError() const",
        "ExceptionUtility::GetDumpFilePath(wchar_t*)",
        "ExceptionUtility::CreateMiniDump(_EXCEPTION_POINTERS*, wchar_t*, std::wstring const&)",
        "ExceptionUtility::CreateMiniDump(_EXCEPTION_POINTERS*)",
        "ExceptionUtility::RegisterUnhandledExceptionFilter()",
        "typeinfo for ExceptionUtility",
        "vtable for ExceptionUtility",
        "SingletonUtility::SingletonUtility(std::wstring const&, bool)",
        "SingletonUtility::~SingletonUtility()",
        "SingletonUtility::IsExist()",
        "SingletonUtility::Lock(unsigned long)",
        "SingletonUtility::UnLock()",
        "SingletonUtility::operator=(SingletonUtility const&)",
        "WinOSInfoUtility::GetVersion()",
        "WinOSInfoUtility::GetServicePack()",
        "WinOSInfoUtility::IsWBFSupport()",
        "WinOSInfoUtility::operator=(WinOSInfoUtility const&)",
        "CMarkup::CMarkup()",
        "CMarkup::CMarkup(wchar_t const*)",
        "CMarkup::CMarkup(CMarkup const&)",
        "CMarkup::operator=(CMarkup const&)",
        "CMarkup::~CMarkup()",
        "CMarkup::SetDoc(wchar_t const*)",
        "CMarkup::SetDoc(std::wstring const&)",
        "CMarkup::GetDoc() const",
        "CMarkup::IsWellFormed() const",
        "CMarkup::GetError() const",
        "CMarkup::Load(wchar_t const*)",
        "CMarkup::Save(wchar_t const*) const",
        "CMarkup::ResetPos()",
        "CMarkup::ResetMainPos()",
        "CMarkup::ResetChildPos()",
        "CMarkup::FindElem(wchar_t const*)",
        "CMarkup::FindChildElem(wchar_t const*)",
        "CMarkup::IntoElem()",
        "CMarkup::OutOfElem()",
        "CMarkup::GetTagName() const",
        "CMarkup::GetChildTagName() const",
        "CMarkup::GetData() const",
        "CMarkup::GetChildData() const",
        "CMarkup::GetAttrib(wchar_t const*) const",
        "CMarkup::GetChildAttrib(wchar_t const*) const",
        "CMarkup::HasAttrib(wchar_t const*) const",
        "CMarkup::SetAttrib(wchar_t const*, wchar_t const*)",
        "CMarkup::SetAttrib(wchar_t const*, int)",
        "CMarkup::SetChildAttrib(wchar_t const*, wchar_t const*)",
        "CMarkup::SetChildAttrib(wchar_t const*, int)",
        "CMarkup::SetData(wchar_t const*)",
        "CMarkup::SetChildData(wchar_t const*)",
        "CMarkup::AddElem(wchar_t const*, wchar_t const*)",
        "CMarkup::AddChildElem(wchar_t const*, wchar_t const*)",
    }, false);
}

}  // namespace
