// Entry point of the video plug-in DLL: its module log is named after the DLL.
#include <windows.h>

#include "LogWriter.h"

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH)
        CLogWriter::InitFromModule((HMODULE)hInstance);
    return TRUE;
}
