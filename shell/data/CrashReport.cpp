// Runs inside a faulting process: no heap, no C++ runtime state, and every
// read of the crashed thread's memory goes through ReadProcessMemory, which
// fails instead of faulting on a bad address.
#include "CrashReport.h"

#include <tlhelp32.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>

// Turns an exception into a text report and, if dbghelp could be bound, a minidump.
// BindCrashFunctions has to run beforehand, while the process is still healthy, because the filter
// itself only uses pointers already stored in g_CrashFunctions. CrashExceptionFilter hands the
// exception to WriteCrashReport, which fixes the file names, has BuildCrashReportText fill a
// static buffer and saves it before it tries the dump. The text grows through ReportText, which
// cuts at the buffer's end, and the helpers leave out or mark what they cannot read. Register
// names and four-byte stack slots tie the code to 32-bit x86.
CrashFunctions g_CrashFunctions = {};

namespace {

const int kReportChars = 16000;
const int kMaxStackEntries = 20;

wchar_t g_folder[MAX_PATH];   // empty: the executable's folder

// Appends formatted text to a caller's buffer and keeps it terminated after each step. The
// capacity counts the terminator and must be at least 1, as the constructor writes the first
// character at once.
class ReportText
{
public:
    ReportText(wchar_t* buffer, int capacity) : buf_(buffer), cap_(capacity), len_(0) { buf_[0] = 0; }
    void Add(const wchar_t* format, ...)
    {
        // Once the buffer is full, later lines are dropped whole, so the callers need no length
        // checks of their own.
        if (len_ >= cap_ - 1)
            return;
        va_list args;
        va_start(args, format);
        int n = _vsnwprintf(buf_ + len_, cap_ - 1 - len_, format, args);
        va_end(args);
        // _vsnwprintf returns a negative count when the text does not fit, and writes no
        // terminator when it fits exactly. With a capacity of 16000 and 15990 used, 9 characters
        // are left: a 12-character line gives -1, the length becomes 15999 and the zero goes into
        // the last element.
        len_ = n < 0 ? cap_ - 1 : len_ + n;   // a cut line still ends the buffer cleanly
        buf_[len_] = 0;
    }
    int length() const { return len_; }
private:
    wchar_t* buf_;
    int cap_;
    int len_;
};

// A partial read counts as a failure, so callers never use a half-filled value.
bool ReadMemory(const void* address, void* out, SIZE_T size)
{
    SIZE_T read = 0;
    return ReadProcessMemory(GetCurrentProcess(), address, out, size, &read) && read == size;
}

// Tells whether an address can be code. AddCallStack uses it to end the walk when a supposed
// return address points to data, free memory or a guard page.
bool IsExecutable(DWORD_PTR address)
{
    MEMORY_BASIC_INFORMATION info;
    if (!VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof(info)) || info.State != MEM_COMMIT)
        return false;
    const DWORD exec = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return (info.Protect & exec) != 0 && (info.Protect & PAGE_GUARD) == 0;
}

// Base and path of the module holding address, through a module snapshot.
bool FindModule(DWORD_PTR address, DWORD_PTR* base, wchar_t* path, int pathChars)
{
    // Without the snapshot functions the callers fall back to printing bare addresses.
    const CrashFunctions& f = g_CrashFunctions;
    if (!f.CreateToolhelp32Snapshot || !f.Module32FirstW || !f.Module32NextW)
        return false;
    HANDLE snap = f.CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snap == INVALID_HANDLE_VALUE || !snap)
        return false;
    MODULEENTRY32W entry;
    // Module32FirstW fails unless the structure size is set beforehand.
    entry.dwSize = sizeof(entry);
    bool found = false;
    for (BOOL more = f.Module32FirstW(snap, &entry); more; more = f.Module32NextW(snap, &entry)) {
        DWORD_PTR start = reinterpret_cast<DWORD_PTR>(entry.modBaseAddr);
        // The end is exclusive: a module at 00400000 of size 5000 hex holds 00404FFF but not
        // 00405000.
        if (address >= start && address < start + entry.modBaseSize) {
            *base = start;
            lstrcpynW(path, entry.szExePath, pathChars);
            found = true;
            break;
        }
    }
    CloseHandle(snap);
    return found;
}

void AddVersion(ReportText& text)
{
    OSVERSIONINFOEXW ex = {};
    ex.dwOSVersionInfoSize = sizeof(ex);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex))) {
        // Systems that do not know the extended structure reject its size, so the call is repeated
        // with the basic one. The service pack numbers and product type then stay zero from the
        // clearing.
        ZeroMemory(&ex, sizeof(ex));
        ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex));
    }
#pragma GCC diagnostic pop
    // On the non-NT platforms the high word of the build number repeats the version, so only the
    // low word is printed.
    DWORD build = ex.dwPlatformId == VER_PLATFORM_WIN32_NT ? ex.dwBuildNumber : (ex.dwBuildNumber & 0xFFFF);
    text.Add(L"\r\nWindows:  %d.%d.%d, SP %d.%d, Product Type %d", int(ex.dwMajorVersion), int(ex.dwMinorVersion),
             int(build), int(ex.wServicePackMajor), int(ex.wServicePackMinor), int(ex.wProductType));
}

// Follows the chain of saved EBP values: the slot at frame holds the caller's frame and the slot
// at frame + 4 the return address. Entry 0 is the faulting address itself, the later ones are
// return addresses. Functions compiled without an EBP frame can be missing or end the walk early.
void AddCallStack(ReportText& text, const CONTEXT* context, DWORD_PTR exceptionAddress)
{
    text.Add(L"\r\nCall Stack:");
    DWORD_PTR lastBase = 0;
    DWORD_PTR address = exceptionAddress;
    DWORD_PTR frame = context->Ebp;
    // The fixed limit also ends a damaged chain whose links run in a circle.
    for (int entry = 0; entry < kMaxStackEntries; ++entry) {
        DWORD link = 0;
        if (!ReadMemory(reinterpret_cast<void*>(frame), &link, 4) || !IsExecutable(address))
            break;
        DWORD_PTR base = 0;
        wchar_t path[MAX_PATH];
        if (FindModule(address, &base, path, MAX_PATH)) {
            // The module line is printed only when the module changes between neighbouring
            // entries. For a base of 00400000 and an address of 00401234 the entry below it reads
            // +00001234.
            if (base != lastBase) {
                text.Add(L"\r\n%08X  %ls", unsigned(base), path);
                lastBase = base;
            }
            text.Add(L"\r\n  +%08X", unsigned(address - base));
            // The five values are the stack slots where the function's arguments would lie; a
            // function with fewer arguments shows whatever else is there.
            DWORD words[6];   // the return address and the five values after it
            if (entry == 0)
                text.Add(L"  Exception Offset");
            else if (ReadMemory(reinterpret_cast<void*>(frame + 4), words, sizeof(words)))
                text.Add(L"  (%X, %X, %X, %X, %X)", unsigned(words[1]), unsigned(words[2]), unsigned(words[3]),
                         unsigned(words[4]), unsigned(words[5]));
        } else {
            text.Add(L"\r\n%08X", unsigned(address));
        }
        DWORD returnAddress = 0;
        if (!ReadMemory(reinterpret_cast<void*>(frame + 4), &returnAddress, 4))
            break;
        // Address and frame move on together, so that the next entry pairs the return address with
        // the frame of the function it lies in.
        address = returnAddress;
        frame = link;
    }
}

// Fills a buffer of MAX_PATH characters with the folder set by SetCrashReportFolder or else the
// executable's, cutting the path at its last backslash. C:\App\shell.exe gives C:\App.
void ReportFolder(wchar_t* folder)
{
    if (g_folder[0]) {
        lstrcpynW(folder, g_folder, MAX_PATH);
        return;
    }
    DWORD n = GetModuleFileNameW(NULL, folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        folder[0] = 0;
        return;
    }
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (slash)
        *slash = 0;
}

// Replaces an existing file of the same name, so a second report within the same second overwrites
// the first. No sharing is allowed while the file is open.
HANDLE CreateNew(const wchar_t* path)
{
    return CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
}

}  // namespace

void BindCrashFunctions()
{
    // From the system folder only: a DBGHELP.DLL planted beside the program
    // or in the working folder is never loaded.
    wchar_t path[MAX_PATH];
    UINT n = GetSystemDirectoryW(path, MAX_PATH);
    HMODULE dbghelp = NULL;
    // The appended name takes 12 characters and a terminator, which must fit behind the system
    // path.
    if (n > 0 && n + 14 < MAX_PATH) {
        lstrcatW(path, L"\\DBGHELP.DLL");
        // The library is not freed afterwards, so the bound pointer stays valid until the process
        // ends.
        dbghelp = LoadLibraryW(path);
    }
    CrashFunctions& f = g_CrashFunctions;
    f.MiniDumpWriteDump = dbghelp ? reinterpret_cast<decltype(f.MiniDumpWriteDump)>(
                                        GetProcAddress(dbghelp, "MiniDumpWriteDump"))
                                  : nullptr;
    // KERNEL32 is mapped in every Win32 process, so a handle without a reference is enough.
    HMODULE kernel = GetModuleHandleW(L"KERNEL32");
    if (kernel) {
        f.CreateToolhelp32Snapshot = reinterpret_cast<decltype(f.CreateToolhelp32Snapshot)>(
            GetProcAddress(kernel, "CreateToolhelp32Snapshot"));
        f.Module32FirstW = reinterpret_cast<decltype(f.Module32FirstW)>(GetProcAddress(kernel, "Module32FirstW"));
        f.Module32NextW = reinterpret_cast<decltype(f.Module32NextW)>(GetProcAddress(kernel, "Module32NextW"));
    }
}

void SetCrashReportFolder(const wchar_t* folder)
{
    if (folder)
        lstrcpynW(g_folder, folder, MAX_PATH);
    else
        g_folder[0] = 0;
}

int BuildCrashReportText(EXCEPTION_POINTERS* pointers, wchar_t* buffer, int capacity)
{
    ReportText text(buffer, capacity);
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const CONTEXT* context = pointers->ContextRecord;
    const DWORD_PTR address = reinterpret_cast<DWORD_PTR>(record->ExceptionAddress);

    AddVersion(text);
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, exe, MAX_PATH);
    // A failed call gives 0 and so an empty name; a cut path gives MAX_PATH, and the zero then
    // goes into the last element.
    exe[n < MAX_PATH ? n : MAX_PATH - 1] = 0;
    text.Add(L"\r\nProcess:  %ls", exe);

    DWORD_PTR base = 0;
    wchar_t module[MAX_PATH];
    if (FindModule(address, &base, module, MAX_PATH)) {
        text.Add(L"\r\nModule:  %ls", module);
        WIN32_FILE_ATTRIBUTE_DATA attributes;
        FILETIME local;
        SYSTEMTIME when;
        if (GetFileAttributesExW(module, GetFileExInfoStandard, &attributes) &&
            FileTimeToLocalFileTime(&attributes.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &when))
            text.Add(L"\r\nDate Modified:  %02d/%02d/%d", when.wMonth, when.wDay, when.wYear);
    } else {
        text.Add(L"\r\nException Addr:  %08X", unsigned(address));
    }

    text.Add(L"\r\nException Code:  %08X", unsigned(record->ExceptionCode));
    // For an access violation the first parameter is 1 for a write and the second is the data
    // address that was touched, which differs from the instruction's address above.
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
        text.Add(L"\r\n%ls Address:  %08X", record->ExceptionInformation[0] == 1 ? L"Write" : L"Read",
                 unsigned(record->ExceptionInformation[1]));

    text.Add(L"\r\nInstruction: ");
    // Reading byte by byte keeps the readable part when the 16 bytes run over into an unmapped
    // page.
    for (int i = 0; i < 16; ++i) {
        unsigned char byte;
        if (ReadMemory(reinterpret_cast<void*>(address + i), &byte, 1))
            text.Add(L" %02X", byte);
        else
            text.Add(L" ??");   // unreadable: shown as such rather than as zeros
    }

    text.Add(L"\r\nRegisters:");
    text.Add(L"\r\nEAX: %08X  EBX: %08X  ECX: %08X  EDX: %08X", unsigned(context->Eax), unsigned(context->Ebx),
             unsigned(context->Ecx), unsigned(context->Edx));
    text.Add(L"\r\nESI: %08X  EDI: %08X  ESP: %08X  EBP: %08X", unsigned(context->Esi), unsigned(context->Edi),
             unsigned(context->Esp), unsigned(context->Ebp));
    text.Add(L"\r\nEIP: %08X  EFlags: %08X", unsigned(context->Eip), unsigned(context->EFlags));
    AddCallStack(text, context, address);

    // Every line was added with a leading break; the file starts with "Windows:".
    int len = text.length();
    if (len >= 2 && buffer[0] == L'\r' && buffer[1] == L'\n') {
        // The ranges overlap, hence memmove. With a length of 100 it moves 99 characters, the 98
        // that remain and the terminator, and 98 is returned.
        memmove(buffer, buffer + 2, (len - 1) * sizeof(wchar_t));
        len -= 2;
    }
    return len;
}

void WriteCrashReport(EXCEPTION_POINTERS* pointers)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t folder[MAX_PATH];
    ReportFolder(folder);
    wchar_t textPath[MAX_PATH + 40], dumpPath[MAX_PATH + 40], dumpFolder[MAX_PATH + 8];
    const wchar_t* format = L"%ls\\Dump\\%04d-%02d-%02d %02d%02d%02d.%ls";
    _snwprintf(textPath, MAX_PATH + 40, format, folder, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
               now.wSecond, L"txt");
    _snwprintf(dumpPath, MAX_PATH + 40, format, folder, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
               now.wSecond, L"dmp");
    // _snwprintf leaves a cut string without a terminator, so the last element is set by hand.
    textPath[MAX_PATH + 39] = dumpPath[MAX_PATH + 39] = 0;
    _snwprintf(dumpFolder, MAX_PATH + 8, L"%ls\\Dump", folder);
    dumpFolder[MAX_PATH + 7] = 0;
    // The result is ignored because the call also fails when the folder already exists, the usual
    // case after a first report.
    CreateDirectoryW(dumpFolder, NULL);

    static wchar_t report[kReportChars];   // static: the crashed thread's stack may be nearly spent
    // Two bytes per character cover the double-byte ANSI code pages.
    static char ansi[kReportChars * 2];
    // The text comes first, so it is already on disk if writing the dump fails.
    int len = BuildCrashReportText(pointers, report, kReportChars);
    HANDLE file = CreateNew(textPath);
    if (file != INVALID_HANDLE_VALUE) {
        int bytes = WideCharToMultiByte(CP_ACP, 0, report, len, ansi, sizeof(ansi), NULL, NULL);
        DWORD written = 0;
        if (bytes > 0)
            WriteFile(file, ansi, DWORD(bytes), &written, NULL);
        CloseHandle(file);
    }

    if (!g_CrashFunctions.MiniDumpWriteDump)
        return;
    HANDLE dump = CreateNew(dumpPath);
    if (dump == INVALID_HANDLE_VALUE)
        return;
    // Must keep the member order of MINIDUMP_EXCEPTION_INFORMATION, because dbghelp receives it as
    // an untyped pointer. ClientPointers is FALSE as the exception pointers belong to this same
    // process.
    struct
    {
        DWORD ThreadId;
        EXCEPTION_POINTERS* ExceptionPointers;
        BOOL ClientPointers;
    } info = {GetCurrentThreadId(), pointers, FALSE};
    g_CrashFunctions.MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), dump, 0 /* normal */, &info,
                                       NULL, NULL);
    CloseHandle(dump);
}

LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pointers)
{
    WriteCrashReport(pointers);
    // From an unhandled-exception filter this value ends the process without the system's own
    // error dialog.
    return EXCEPTION_EXECUTE_HANDLER;
}
