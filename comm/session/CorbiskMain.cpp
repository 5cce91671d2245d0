// Entry point of the server link DLL: its module log is named after the DLL
// and keeps 30 days of files in the default folder.
#include <windows.h>

#include "LogWriter.h"

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD /*reason*/, LPVOID /*reserved*/)
{
    CLogWriter::SetModule((HMODULE)hInstance, NULL, 30);
    return TRUE;
}
