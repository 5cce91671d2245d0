// Stand-in of the PC audio library used for two-way talk.
#include "HikPPVTypes.h"
#include "VendorSim.h"

using namespace vendorsim;

extern "C" {

int WINAPI HikSetAudioIn(fHikAudioIn cb, void* user) __asm__("__HIK_AUDIO_SetAudioInCallBack@8");
int WINAPI HikSetAudioIn(fHikAudioIn cb, void* user)
{
    Log("HIK_AUDIO_SetAudioInCallBack");
    return 1;
}

int WINAPI HikStartAudioIn(int mode) __asm__("__HIK_AUDIO_StartAudioIn@4");
int WINAPI HikStartAudioIn(int mode)
{
    Log("HIK_AUDIO_StartAudioIn %d", mode);
    return Fails("_HIK_AUDIO_StartAudioIn@4") ? 0 : 1;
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
    return Fails("_HIK_AUDIO_StopAudioIn@0") ? 0 : 1;
}

int WINAPI HikInputAudio(const char* data, int len) __asm__("__HIK_AUDIO_IputAudioData@8");
int WINAPI HikInputAudio(const char* data, int len) { return 1; }

}  // extern "C"
