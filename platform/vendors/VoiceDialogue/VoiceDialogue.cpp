// Stand-in of the PC audio library used for two-way talk: while the
// microphone is on, a block every 20 ms goes to the callback registered last.
#include <memory>
#include <mutex>

#include "HikPPVTypes.h"
#include "Streamer.h"
#include "VendorSim.h"

using namespace vendorsim;

namespace {

// The registration and the microphone's thread. The callback is called under
// g_micLock, so a registration that returns has no older call still running.
std::mutex g_micLock;
fHikAudioIn g_micCallback = nullptr;   // under g_micLock
void* g_micUser = nullptr;             // under g_micLock
std::mutex g_inLock;                   // guards g_microphone
std::unique_ptr<Streamer> g_microphone;

bool MicrophoneBlock(int)
{
    std::lock_guard<std::mutex> hold(g_micLock);
    if (g_micCallback) {
        Log("HIK_AUDIO audio in block");
        g_micCallback(0, "MIC", 3, g_micUser);
    }
    return true;
}

}  // namespace

extern "C" {

int WINAPI HikSetAudioIn(fHikAudioIn cb, void* user) __asm__("__HIK_AUDIO_SetAudioInCallBack@8");
int WINAPI HikSetAudioIn(fHikAudioIn cb, void* user)
{
    Log(cb ? "HIK_AUDIO_SetAudioInCallBack" : "HIK_AUDIO_SetAudioInCallBack none");
    std::lock_guard<std::mutex> hold(g_micLock);
    g_micCallback = cb;
    g_micUser = user;
    return 1;
}

int WINAPI HikStartAudioIn(int mode) __asm__("__HIK_AUDIO_StartAudioIn@4");
int WINAPI HikStartAudioIn(int mode)
{
    Log("HIK_AUDIO_StartAudioIn %d", mode);
    if (Fails("_HIK_AUDIO_StartAudioIn@4"))
        return 0;
    std::lock_guard<std::mutex> hold(g_inLock);
    if (!g_microphone)
        g_microphone.reset(new Streamer(MicrophoneBlock, 20));
    return 1;
}

int WINAPI HikStartPlay(int mode) __asm__("__HIK_AUDIO_StartPlay@4");
int WINAPI HikStartPlay(int mode)
{
    Log("HIK_AUDIO_StartPlay %d", mode);
    return Fails("_HIK_AUDIO_StartPlay@4") ? 0 : 1;
}

int WINAPI HikStopPlay() __asm__("__HIK_AUDIO_StopPlay@0");
int WINAPI HikStopPlay()
{
    Log("HIK_AUDIO_StopPlay");
    return Fails("_HIK_AUDIO_StopPlay@0") ? 0 : 1;
}

int WINAPI HikStopAudioIn() __asm__("__HIK_AUDIO_StopAudioIn@0");
int WINAPI HikStopAudioIn()
{
    Log("HIK_AUDIO_StopAudioIn");
    // A refused stop leaves the microphone delivering.
    if (Fails("_HIK_AUDIO_StopAudioIn@0"))
        return 0;
    std::unique_ptr<Streamer> gone;
    {
        std::lock_guard<std::mutex> hold(g_inLock);
        gone.swap(g_microphone);
    }
    gone.reset();   // joins outside the lock
    return 1;
}

int WINAPI HikInputAudio(const char* data, int len) __asm__("__HIK_AUDIO_IputAudioData@8");
int WINAPI HikInputAudio(const char* data, int len)
{
    Log("HIK_AUDIO_IputAudioData %d", len);
    return 1;
}

}  // extern "C"
