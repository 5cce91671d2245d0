// Tessary's exports: the default call bounds around the client calls. No
// state, no thread, no log.
#include "QuentorClient.h"   // the runtime brings winsock2.h before windows.h
#include "Tessary.h"

#include <windows.h>

extern "C" int Quentor_GetSinglePointPosition(const char* endpoint, int longitude, int latitude,
                                              bool flag, char* out, int outSize)
{
    return QuentorGetSinglePoint(endpoint, longitude, latitude, flag, out, outSize,
                                 kDefaultSoapCallLimits);
}

extern "C" int Quentor_GetMulPointPosition(const char* endpoint, const std::vector<PointPosition>* in,
                                           std::vector<PointPosition>* out, bool flag)
{
    return QuentorGetMulPoint(endpoint, in, out, flag, kDefaultSoapCallLimits);
}

extern "C" int Quentor_GetMulPointPosition_JP(const char* endpoint,
                                              const std::vector<PointPosition>* in,
                                              std::vector<PointPosition>* out)
{
    return QuentorGetMulPointJP(endpoint, in, out, kDefaultSoapCallLimits);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
