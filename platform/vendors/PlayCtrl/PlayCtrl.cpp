// Stand-in of the PPV decoder PlayCtrl: the shared decoder behaviour plus
// ports handed out by the decoder, its clock, buffer and file callbacks.
#include <atomic>

#include "PlayM4Sim.h"

using namespace vendorsim;

namespace {
std::atomic<LONG> g_nextPort(0);
}

extern "C" {

PLAYM4_COMMON_ENTRY_POINTS

BOOL WINAPI PlayM4_GetPort(LONG* port)
{
    if (Fails("PlayM4_GetPort"))
        return FALSE;
    *port = g_nextPort++;
    return TRUE;
}

BOOL WINAPI PlayM4_FreePort(LONG port)
{
    Log("PlayM4_FreePort %ld", port);
    return TRUE;
}

DWORD WINAPI PlayM4_GetLastError(LONG port) { return (DWORD)Int("last_error", 0); }

BOOL WINAPI PlayM4_GetSystemTime(LONG port, HKDecoderTime* t)
{
    if (Fails("PlayM4_GetSystemTime"))
        return FALSE;
    // [values] decoder_time=YYYY,MM,DD,hh,mm,ss
    std::string v = Str("values", "decoder_time", "2016,10,21,10,20,30");
    sscanf(v.c_str(), "%d,%d,%d,%d,%d,%d", &t->nYear, &t->nMonth, &t->nDay, &t->nHour,
           &t->nMinute, &t->nSecond);
    return TRUE;
}

BOOL WINAPI PlayM4_ResetBuffer(LONG port, DWORD type)
{
    Log("PlayM4_ResetBuffer %ld %lu", port, type);
    return !Fails("PlayM4_ResetBuffer");
}

BOOL WINAPI PlayM4_SetFileEndCallback(LONG port, fPlayM4FileEnd cb, void* user)
{
    Log("PlayM4_SetFileEndCallback %ld", port);
    return !Fails("PlayM4_SetFileEndCallback");
}

BOOL WINAPI PlayM4_SetFileRefCallBack(LONG port, fPlayM4FileRef cb, void* user) { return TRUE; }

DWORD WINAPI PlayM4_GetFileTime(LONG port) { return (DWORD)Int("file_time", 125); }

// Bound by the driver but never called: refused, no frame counted.
BOOL WINAPI PlayM4_InputAudioData(LONG port, BYTE* data, DWORD len) { return FALSE; }
BOOL WINAPI PlayM4_SetCheckWatermarkCallBack(LONG port, void* cb, void* user) { return FALSE; }
DWORD WINAPI PlayM4_GetCurrentFrameNum(LONG port) { return 0; }
BOOL WINAPI PlayM4_ReversePlay(LONG port) { return FALSE; }
BOOL WINAPI PlayM4_SetPicQuality(LONG port, BOOL high) { return FALSE; }

}  // extern "C"
