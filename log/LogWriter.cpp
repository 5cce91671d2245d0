/*
 * Appends time-stamped lines to one log file per module and day, in a folder beside the
 * executable. The public calls work on a single LogState, made on first use and guarded by its
 * critical section. The writing calls hand narrow text to WriteText, which opens the day's file
 * when none is open or the day has changed; that opening also deletes expired files. Module name
 * and folder are used only when a file is opened, so after a change of either an open file stays
 * in use until the day changes or Close is called.
 */
#include "LogWriter.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include "CodePageText.h"
#include "ScopedCS.h"

namespace {

const int kTextSize = 5000;
const int kPrefixSize = 260;
const int kPathSize = 1000;

// Copies what fits and ends it with a null: with size 5, "abcdef" becomes "abcd". Size 0 must
// return first, since size - 1 would wrap round to a huge number.
void SafeCopy(char* dst, size_t size, const char* src)
{
    if (size == 0) return;
    size_t n = strlen(src);
    if (n >= size) n = size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

struct LogState
{
    CRITICAL_SECTION lock;
    HANDLE file;
    SYSTEMTIME fileDate;
    int keepDays;
    char exeFolder[kPathSize];
    char currentFile[kPathSize];
    char moduleName[kPathSize];
    char logFolder[kPathSize];
    CLogWriter::LocalTimeFn clock;   // set by tests before any writer runs

    LogState() : file(INVALID_HANDLE_VALUE), keepDays(30), clock(NULL)
    {
        InitializeCriticalSection(&lock);
        GetLocalTime(&fileDate);
        currentFile[0] = moduleName[0] = '\0';
        char path[MAX_PATH] = {0};
        DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
        // A result of MAX_PATH means the path was cut, so it is dropped; the log folder is then
        // plain "Log", relative to the current directory.
        if (n == 0 || n >= MAX_PATH) path[0] = '\0';
        char* slash = strrchr(path, '\\');
        // The trailing backslash is kept, so a folder name can be joined on directly.
        if (slash) slash[1] = '\0'; else path[0] = '\0';
        SafeCopy(exeFolder, sizeof exeFolder, path);
        _snprintf(logFolder, sizeof logFolder, "%s%s", exeFolder, "Log");
        logFolder[sizeof logFolder - 1] = '\0';
    }
    ~LogState()
    {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        DeleteCriticalSection(&lock);
    }

    void Now(SYSTEMTIME* st)
    {
        // Copied once, so the null test and the call use the same pointer.
        CLogWriter::LocalTimeFn fn = clock;
        if (fn) fn(st); else GetLocalTime(st);
    }

    // Deletes this module's files created before now - keep days. Under lock.
    void PurgeOld(const SYSTEMTIME& now)
    {
        if (keepDays == 0) return;
        // An empty module name would match every log of the process: delete nothing.
        if (moduleName[0] == '\0') return;
        FILETIME localFt, nowFt;
        // File creation times are in UTC, so the local time has to be converted before the two are
        // compared.
        SystemTimeToFileTime(&now, &localFt);
        LocalFileTimeToFileTime(&localFt, &nowFt);
        ULARGE_INTEGER cut;
        cut.LowPart = nowFt.dwLowDateTime;
        cut.HighPart = nowFt.dwHighDateTime;
        // FILETIME counts steps of 100 nanoseconds, 10,000,000 a second: 30 days take off
        // 2,592,000 seconds, or 25,920,000,000,000 steps.
        cut.QuadPart -= (ULONGLONG)keepDays * 86400ULL * 10000000ULL;

        char pattern[kPathSize];
        _snprintf(pattern, sizeof pattern, "%s\\%s%s", logFolder, moduleName, "*.log");
        pattern[sizeof pattern - 1] = '\0';
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA(pattern, &fd);
        if (h == INVALID_HANDLE_VALUE) return;
        do {
            // In a do-while, continue goes to the condition, so the search still moves on.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            ULARGE_INTEGER created;
            created.LowPart = fd.ftCreationTime.dwLowDateTime;
            created.HighPart = fd.ftCreationTime.dwHighDateTime;
            if (created.QuadPart < cut.QuadPart) {
                char victim[kPathSize];
                _snprintf(victim, sizeof victim, "%s\\%s", logFolder, fd.cFileName);
                victim[sizeof victim - 1] = '\0';
                DeleteFileA(victim);
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }

    // Opens today's file. Under lock.
    bool OpenToday(const SYSTEMTIME& now)
    {
        // The result is ignored because an existing folder also counts as a failure. Only the last
        // level is created; a missing parent shows up when CreateFileA fails.
        CreateDirectoryA(logFolder, NULL);
        fileDate = now;
        char name[kPathSize];
        _snprintf(name, sizeof name, "%s\\%s%s%04d%02d%02d.log", logFolder, moduleName,
                  moduleName[0] ? "_" : "", now.wYear, now.wMonth, now.wDay);
        name[sizeof name - 1] = '\0';
        SafeCopy(currentFile, sizeof currentFile, name);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            file = INVALID_HANDLE_VALUE;
        }
        // OPEN_ALWAYS keeps the text of an earlier run, and the sharing flags let other processes
        // write the same file. FILE_SHARE_DELETE is left out, so the purge below cannot delete a
        // file that is still open, today's included.
        file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE) return false;
        PurgeOld(now);
        return true;
    }

    BOOL WriteText(const char* text, size_t len)
    {
        SYSTEMTIME now;
        Now(&now);
        char prefix[kPrefixSize];
        _snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d.%03d [PID=%5d][TID=%5d]",
                  now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                  now.wMilliseconds, (int)GetCurrentProcessId(), (int)GetCurrentThreadId());
        prefix[sizeof prefix - 1] = '\0';
        std::string line;
        line.reserve(strlen(prefix) + 2 + len + 2);
        // Put together before the lock is taken, so other threads wait only for the file work.
        line.append(prefix).append("  ").append(text, len).append("\r\n");

        CScopedCS held(lock);
        // The handle test opens the file for the first line and tries again after a failed
        // opening, when fileDate already holds today.
        if (fileDate.wDay != now.wDay || file == INVALID_HANDLE_VALUE) {
            if (!OpenToday(now)) return 0;
        }
        // The program's render processes are the program again and write this
        // file too: the seek to the end and the write are one step for every
        // process, or one line would overwrite another. The lock is a byte far
        // beyond any text, so readers of the file never meet it.
        OVERLAPPED at = {};
        at.Offset = 0xFFFFFFFE;
        at.OffsetHigh = 0x7FFFFFFF;
        // The critical section orders this process's threads, this lock the processes; the call
        // waits until it is granted. If it fails, the line is still written and only the unlock is
        // skipped.
        const BOOL locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
        SetFilePointer(file, 0, NULL, FILE_END);
        DWORD written = 0;
        BOOL ok = WriteFile(file, line.data(), (DWORD)line.size(), &written, NULL);
        if (locked) UnlockFileEx(file, 0, 1, 0, &at);
        // A line written in part counts as a failure.
        return ok && written == line.size();
    }
};

LogState& State()
{
    // Function-local so it exists before the first line of any static constructor.
    static LogState state;
    return state;
}

// Gives the file name without folder and last extension: "C:\app\Foo.Bar.dll" becomes "Foo.Bar".
// On failure out is left untouched, so callers must test ok before they read it.
void BaseNameOf(HMODULE hModule, char* out, size_t size, bool* ok)
{
    char path[MAX_PATH] = {0};
    DWORD n = GetModuleFileNameA(hModule, path, MAX_PATH);
    *ok = n > 0 && n < MAX_PATH;
    if (!*ok) return;
    const char* base = strrchr(path, '\\');
    base = base ? base + 1 : path;
    SafeCopy(out, size, base);
    char* dot = strrchr(out, '.');
    if (dot) *dot = '\0';
}

}  // namespace

void CLogWriter::InitFromModule(HMODULE hModule)
{
    LogState& s = State();
    CScopedCS lock(s.lock);
    bool ok;
    char name[kPathSize];
    BaseNameOf(hModule, name, sizeof name, &ok);
    // An unreadable name becomes empty here: the file is then named by the date alone and nothing
    // is purged.
    SafeCopy(s.moduleName, sizeof s.moduleName, ok ? name : "");
    s.keepDays = 30;
}

void CLogWriter::SetModule(HMODULE hModule, const char* subFolder, int keepDays)
{
    LogState& s = State();
    {
        CScopedCS lock(s.lock);
        bool ok;
        char name[kPathSize];
        BaseNameOf(hModule, name, sizeof name, &ok);
        if (ok) SafeCopy(s.moduleName, sizeof s.moduleName, name);
    }
    SetKeepDays(keepDays, subFolder);
}

void CLogWriter::SetModule(const char* moduleName, int keepDays, const char* subFolder)
{
    LogState& s = State();
    {
        CScopedCS lock(s.lock);
        SafeCopy(s.moduleName, sizeof s.moduleName, moduleName ? moduleName : "");
    }
    SetKeepDays(keepDays, subFolder);
}

// A null subFolder keeps the present folder, and 0 days turns purging off. Files are purged at the
// next opening, not here.
void CLogWriter::SetKeepDays(int keepDays, const char* subFolder)
{
    LogState& s = State();
    CScopedCS lock(s.lock);
    if (subFolder) {
        _snprintf(s.logFolder, sizeof s.logFolder, "%s%s", s.exeFolder, subFolder);
        s.logFolder[sizeof s.logFolder - 1] = '\0';
    }
    s.keepDays = keepDays;
}

BOOL CLogWriter::WriteLine(const char* text)
{
    if (!text) return 0;
    return State().WriteText(text, strlen(text));
}

BOOL CLogWriter::Write(const wchar_t* text)
{
    if (!text) return 0;
    // Long texts are written whole, never cut.
    const std::string narrow = codepage::WideToAnsi(text);
    return State().WriteText(narrow.c_str(), narrow.size());
}

BOOL CLogWriter::WriteFormat(const char* format, ...)
{
    if (!format) return 0;
    char buf[kTextSize];
    va_list args;
    va_start(args, format);
    int n = _vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    buf[sizeof buf - 1] = '\0';
    if (buf[0] == '\0') return 0;
    // _vsnprintf returns a negative number for text that does not fit, and exactly 5000 for text
    // that leaves no room for the terminator. Only 0 to 4999 means the whole text is in buf.
    if (n >= 0 && n < (int)sizeof buf) return State().WriteText(buf, strlen(buf));
    // Cut what does not fit, between two characters of the code page.
    va_start(args, format);
    // The first pass used up args, so each further pass needs its own va_start. The length
    // returned excludes the terminator, hence the + 1 below.
    const int need = _vscprintf(format, args);
    va_end(args);
    // If the length cannot be had, the part already in buf is written.
    if (need <= 0) return State().WriteText(buf, strlen(buf));
    std::string whole((size_t)need + 1, '\0');
    va_start(args, format);
    _vsnprintf(&whole[0], whole.size(), format, args);
    va_end(args);
    whole.resize(strlen(whole.c_str()));
    // At most 4999 bytes stay: 6000 single-byte characters are cut to 4999.
    const std::string cut = codepage::AnsiCut(whole, sizeof buf - 1);
    return State().WriteText(cut.c_str(), cut.size());
}

BOOL CLogWriter::WriteFormat(const wchar_t* format, ...)
{
    if (!format) return 0;
    wchar_t buf[kTextSize];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(buf, kTextSize, format, args);
    va_end(args);
    // Longer text fills buf without a terminator; this one cuts it to 4999 wide characters, so n
    // is not needed.
    buf[kTextSize - 1] = L'\0';
    (void)n;
    if (buf[0] == L'\0') return 0;
    return Write(buf);
}

void CLogWriter::SetClock(LocalTimeFn fn)
{
    LogState& s = State();
    CScopedCS lock(s.lock);
    s.clock = fn;
}

void CLogWriter::GetCurrentFile(char* buffer, size_t size)
{
    LogState& s = State();
    CScopedCS lock(s.lock);
    // currentFile is filled before the opening is tried, so the handle decides whether there is a
    // name to report.
    SafeCopy(buffer, size, s.file != INVALID_HANDLE_VALUE ? s.currentFile : "");
}

void CLogWriter::Close()
{
    LogState& s = State();
    CScopedCS lock(s.lock);
    if (s.file != INVALID_HANDLE_VALUE) CloseHandle(s.file);
    // The invalid handle makes the next line go through OpenToday, which picks up a name or folder
    // set in between and purges again.
    s.file = INVALID_HANDLE_VALUE;
}
