// Daily module log shared by every deliverable that logs. The source is compiled
// into each of them (never exported), so each module has its own instance and
// file name prefix while all of them write into the same Log folder.
#pragma once
#include <windows.h>

class CLogWriter
{
public:
    // Module name := base name of hModule's file; keep days := 30.
    static void InitFromModule(HMODULE hModule);
    // The server link's initialisation: module name from hModule (kept when it
    // cannot be read), optional sub-folder instead of "Log", days to keep.
    static void SetModule(HMODULE hModule, const char* subFolder, int keepDays);
    static void SetModule(const char* moduleName, int keepDays, const char* subFolder);
    static void SetKeepDays(int keepDays, const char* subFolder);

    static BOOL Write(const wchar_t* text);
    static BOOL WriteFormat(const char* format, ...);
    static BOOL WriteFormat(const wchar_t* format, ...);
    static BOOL WriteLineW(const wchar_t* text) { return Write(text); }
    static BOOL WriteLine(const char* text);

    // Narrow seam for the clock, used by the writer for every timestamp, the
    // day check and the purge cut-off. Null restores GetLocalTime.
    typedef void (*LocalTimeFn)(SYSTEMTIME*);
    static void SetClock(LocalTimeFn fn);

    // Full path of the file currently open (empty when none), for diagnostics.
    static void GetCurrentFile(char* buffer, size_t size);
    // Closes the open file; the next line reopens it.
    static void Close();
};
