#include <windows.h>

// Nothing to set up: every export builds and releases its own context.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
