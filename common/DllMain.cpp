// The product-name lock lives as long as the DLL is attached.
#include <windows.h>

#include "ProductUtility.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) ProductUtility::InitLock();
    else if (reason == DLL_PROCESS_DETACH) ProductUtility::UninitLock();
    return TRUE;
}
