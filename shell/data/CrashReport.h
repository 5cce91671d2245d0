// The shell's last-chance crash filter: a text report and a minidump in the
// Dump folder beside the executable, then the process ends.
#pragma once
#include <windows.h>

// Functions bound at run time; any of them may stay null.
struct CrashFunctions
{
    BOOL(WINAPI* MiniDumpWriteDump)(HANDLE, DWORD, HANDLE, int, void*, void*, void*);
    HANDLE(WINAPI* CreateToolhelp32Snapshot)(DWORD, DWORD);
    BOOL(WINAPI* Module32FirstW)(HANDLE, void*);
    BOOL(WINAPI* Module32NextW)(HANDLE, void*);
};
extern CrashFunctions g_CrashFunctions;

// Loads the debug-help library from the system folder and binds the
// functions above. Called once at start-up, before the filter is installed.
void BindCrashFunctions();

// The unhandled-exception filter: writes the report, then lets the process end.
LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pointers);

// Writes "<folder>\Dump\<local time>.txt" and ".dmp" for the exception.
void WriteCrashReport(EXCEPTION_POINTERS* pointers);

// The folder that receives Dump (no trailing backslash); null restores the
// executable's folder. Tests point it at a folder of their own.
void SetCrashReportFolder(const wchar_t* folder);

// Builds the report text into buffer (capacity characters, always
// terminated); returns its length.
int BuildCrashReportText(EXCEPTION_POINTERS* pointers, wchar_t* buffer, int capacity);
