// The Dahua driver's platform state, shared by its device (login, device
// list, on-line states) and its channel (streams, records, playback): the
// bound library entries, the platform handle and the shared login, and the
// entries looked up at their first use.
#pragma once
#include <windows.h>

#include <cstdio>
#include <string>

#include "DahuaSdkTypes.h"

namespace dahua {

const int kCallTimeoutMs = 10000;

// Driver-wide state. Written by the loader (user-interface thread, before any
// device exists) and by Login/Logout, which run under the device manager's map
// lock or on one pane worker at a time.
struct DahuaSdk
{
    HMODULE hCore = nullptr, hExt = nullptr, hPlay = nullptr;
    PFN_DPSDK_Create Create = nullptr;
    PFN_DPSDK_Login Login = nullptr;
    PFN_DPSDK_LoadDGroupInfo LoadDGroupInfo = nullptr;
    PFN_DPSDK_Logout Logout = nullptr;
    PFN_DPSDK_GetDGroupStr GetDGroupStr = nullptr;
    PFN_DPSDK_GetRealStream GetRealStream = nullptr;
    PFN_DPSDK_CloseRealStreamBySeq CloseRealStreamBySeq = nullptr;
    PFN_DPSDK_InitExt InitExt = nullptr;
    PFN_DPSDK_StartTalk StartTalk = nullptr;
    PFN_DPSDK_BySeq StopTalkBySeq = nullptr;
    PFN_PLAY_RigisterDrawFun RigisterDrawFun = nullptr;
    PFN_PLAY_GetFreePort GetFreePort = nullptr;
    PFN_PLAY_SetStreamOpenMode SetStreamOpenMode = nullptr;
    PFN_PLAY_OpenStream OpenStream = nullptr;
    PFN_PLAY_Play Play = nullptr;
    PFN_PLAY_InputData InputData = nullptr;
    PFN_PLAY_Port Stop = nullptr;
    PFN_PLAY_Port CloseStream = nullptr;
    PFN_PLAY_GetPictureSize GetPictureSize = nullptr;
    PFN_PLAY_GetPicBMP GetPicBMP = nullptr;
    PFN_PLAY_GetPicJPEG GetPicJPEG = nullptr;

    int handle = 0;
    // The shared login state below is written by every Login (registered and
    // temporary devices alike) while up to nine pane workers check online
    // states at once: login, list loading and the online check run under lock.
    bool loggedIn = false;
    // A platform login not yet logged out of (its device list may still be
    // unread): whichever device ends first logs it out, once.
    bool platformLogin = false;
    // Counts the platform's successful logouts: a logout ends every stream
    // and download of the login before it, whose callbacks then never come.
    volatile LONG session = 0;
    // The channel the platform's one playback-end callback is registered
    // for (null: none); changed with Interlocked operations.
    void* volatile completeUser = nullptr;
    int groupTextLength = 0;
    std::string groupCode;
    CRITICAL_SECTION lock;

    DahuaSdk() { InitializeCriticalSection(&lock); }
};

extern DahuaSdk g_dh;

template <class F>
F Core(const char* name) { return g_dh.hCore ? (F)GetProcAddress(g_dh.hCore, name) : nullptr; }
template <class F>
F Ext(const char* name) { return g_dh.hExt ? (F)GetProcAddress(g_dh.hExt, name) : nullptr; }
template <class F>
F Play(const char* name) { return g_dh.hPlay ? (F)GetProcAddress(g_dh.hPlay, name) : nullptr; }

inline std::string IndexText(int index)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "%d", index);
    return buf;
}

}  // namespace dahua
