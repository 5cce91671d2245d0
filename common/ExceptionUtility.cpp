#include "ExceptionUtility.h"

#include <dbghelp.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "CodePageText.h"
#include "ElvarinSeam.h"

namespace {

// Event-log entry of every dump (the application log's source and event id).
const wchar_t kEventSource[] = L"Tarnovel";
const DWORD kEventId = 0xC0020001;
const int kDumpNameAttempts = 10;
const DWORD kDumpNameRetryMs = 100;

// The filter that RegisterUnhandledExceptionFilter replaced; set once at start-up.
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

// The exception object whose constructor is raising its trace exception, per
// thread: the vectored handler below only answers to that raise.
thread_local ExceptionUtility* t_raising = nullptr;
thread_local int (*t_dumpStep)(ExceptionUtility*, EXCEPTION_POINTERS*) = nullptr;

// The software exception raised to capture the constructing code's stack.
const DWORD kTraceExceptionCode = 0;

LONG CALLBACK TraceHandler(EXCEPTION_POINTERS* pointers)
{
    if (!t_raising || pointers->ExceptionRecord->ExceptionCode != kTraceExceptionCode)
        return EXCEPTION_CONTINUE_SEARCH;
    ExceptionUtility* self = t_raising;
    t_raising = nullptr;
    t_dumpStep(self, pointers);
    return EXCEPTION_CONTINUE_EXECUTION;   // construction goes on after RaiseException
}

std::wstring Format(const wchar_t* format, ...)
{
    std::vector<wchar_t> buffer(1024);
    for (;;) {
        va_list args;
        va_start(args, format);
        int n = _vsnwprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (n >= 0 && static_cast<size_t>(n) < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers)
{
    wchar_t path[MAX_PATH] = L"";
    ExceptionUtility::CreateMiniDump(pointers, path, L"UnhandledExceptionFilter");
    return g_previousFilter ? g_previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

ExceptionUtility::ExceptionUtility(const char* message) { Init(message, 0, 0); }

ExceptionUtility::ExceptionUtility(unsigned long osError) { Init(nullptr, osError, 0); }

ExceptionUtility::ExceptionUtility(long comError) { Init(nullptr, 0, comError); }

void ExceptionUtility::Init(const char* message, unsigned long osError, long comError)
{
    codepage::CopyAnsiField(m_szMessage, sizeof m_szMessage, message);
    m_szMiniDumpFile[0] = 0;
    m_dwOSError = osError;
    m_hrCOMError = comError;
    // Raise and handle at once, so that the dump shows the stack of the code
    // that created this object. The compiler has no __try here; a vectored
    // handler that answers only to this thread's raise stands in for it.
    PVOID handler = AddVectoredExceptionHandler(1, TraceHandler);
    if (handler) {
        t_raising = this;
        t_dumpStep = [](ExceptionUtility* self, EXCEPTION_POINTERS* p) { return self->CreateMiniDump(p); };
        RaiseException(kTraceExceptionCode, 0, 0, NULL);
        t_raising = nullptr;
        RemoveVectoredExceptionHandler(handler);
    }
}

ExceptionUtility::ExceptionUtility(const ExceptionUtility& other) : std::exception(other)
{
    *this = other;
}

ExceptionUtility& ExceptionUtility::operator=(const ExceptionUtility& other)
{
    memcpy(m_szMessage, other.m_szMessage, sizeof m_szMessage);
    memcpy(m_szMiniDumpFile, other.m_szMiniDumpFile, sizeof m_szMiniDumpFile);
    m_dwOSError = other.m_dwOSError;
    m_hrCOMError = other.m_hrCOMError;
    return *this;
}

ExceptionUtility::~ExceptionUtility() throw() {}

const char* ExceptionUtility::what() const throw() { return m_szMessage; }

const wchar_t* ExceptionUtility::GetMiniDumpFile() const { return m_szMiniDumpFile; }

const unsigned long ExceptionUtility::GetOSError() const { return m_dwOSError; }

const long ExceptionUtility::GetCOMError() const { return m_hrCOMError; }

int ExceptionUtility::CreateMiniDump(EXCEPTION_POINTERS* pointers)
{
    std::wstring description = Format(L"OSErr:[%d], COMErr:[%d]", static_cast<int>(m_dwOSError),
                                       static_cast<int>(m_hrCOMError));
    CreateMiniDump(pointers, m_szMiniDumpFile, description);
    return 1;
}

bool ExceptionUtility::GetDumpFilePath(wchar_t* path)
{
    srand(static_cast<unsigned>(time(NULL)));
    wchar_t folder[MAX_PATH];
    if (FAILED(SHGetFolderPathW(NULL, CSIDL_TEMPLATES | CSIDL_FLAG_CREATE, NULL, 0, folder))) return false;
    bool free = false;
    for (int attempt = 0; attempt < kDumpNameAttempts; ++attempt) {
        time_t now = time(NULL);
        struct tm local;
        if (localtime_s(&local, &now) == 0) {
            int n = _snwprintf(path, MAX_PATH, L"%ls\\ETMD_%04d%02d%02d_%02d%02d%d.dmp", folder,
                               local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                               local.tm_min, rand());
            if (n < 0 || n >= MAX_PATH) {   // a folder too long for the name: no dump
                path[0] = 0;
                return false;
            }
            free = GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
            if (free) break;
        }
        Sleep(kDumpNameRetryMs);
    }
    return free;
}

void ExceptionUtility::CreateMiniDump(EXCEPTION_POINTERS* pointers, wchar_t* path, const std::wstring& description)
{
    if (!pointers || !path) return;
    if (GetDumpFilePath(path)) {
        HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            MINIDUMP_EXCEPTION_INFORMATION info;
            info.ThreadId = GetCurrentThreadId();
            info.ExceptionPointers = pointers;
            info.ClientPointers = FALSE;
            MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info, NULL, NULL);
            CloseHandle(file);
        }
    }
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    std::wstring message = Format(
        L"ExceptionAddress:[%p]\nExceptionCode:[%X]\nExceptionFlags:[%d]\nNumberParameters:[%d]\n"
        L"MiniDumpFilePath:[%ls]\nDescription:[%ls]\n",
        record ? record->ExceptionAddress : nullptr, record ? static_cast<unsigned>(record->ExceptionCode) : 0u,
        record ? static_cast<int>(record->ExceptionFlags) : 0, record ? static_cast<int>(record->NumberParameters) : 0,
        path, description.c_str());
    ElvarinSeam::WriteEventLog(kEventSource, EVENTLOG_WARNING_TYPE, 0, kEventId, message.c_str());
}

void ExceptionUtility::RegisterUnhandledExceptionFilter()
{
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(CrashFilter);
    // a second call must not make the filter its own predecessor (endless recursion on a crash)
    if (previous != CrashFilter) g_previousFilter = previous;
}
