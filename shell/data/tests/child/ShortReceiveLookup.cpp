// Stands in for Brenvik.dll in the hung-service case of the address lookup
// tests: the same multi-position export over the same position client, with
// a receive limit of 2 s instead of 30 s, so the case sees shut-down wait for
// the call's time-out without sitting through the program's own.
#include "QuentorClient.h"   // the runtime brings winsock2.h before windows.h

#include <windows.h>

extern "C" __declspec(dllexport) int Zorbel_GetMulPointPositionFromQuentor_JP(
    const char* endpoint, const std::vector<PointPosition>* in, std::vector<PointPosition>* out)
{
    SoapCallLimits limits = kDefaultSoapCallLimits;
    limits.recvTimeoutSec = 2;
    return QuentorGetMulPointJP(endpoint, in, out, limits);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
