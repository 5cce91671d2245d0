// Records and entry-point types of the Hikvision PPV libraries (libPPVClient2,
// libRSMClient, VoiceDialogue) as the video driver passes them; shared by the
// driver and the stand-ins.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// Fixes the binary contract between the driver and the libraries: byte-packed records, callback
// signatures and one function pointer type per entry point or shared shape. Because packing
// removes the compiler's own padding, the pad fields hold the later members at their offsets, and
// the static_asserts stop the build when one moves. PPVServer travels by value, so its size is
// part of the argument list itself and not only of the memory behind a pointer.
struct PPVServer                // 100 bytes, passed by value
{
    char szServer[32];
    uint16_t wPort;
    // Brings szUser to offset 36: 32 bytes of address, 2 of port, 2 here.
    uint8_t pad[2];
    char szUser[32];
    char szPassword[32];
};

// The fields before szDeviceCode take 32 + 2 + 1 + 1 = 36 bytes; 64 for the code puts nChannel at
// 100, and three 4-byte integers end the record at 112.
struct PPVStreamRequest         // 112 bytes
{
    char szServer[32];
    uint16_t wPort;
    uint8_t byOne;
    uint8_t pad;
    char szDeviceCode[64];
    int32_t nChannel;
    int32_t nStreamType;
    int32_t nOne;
};

struct PPVTime                  // 16 bytes
{
    int32_t nYear, nMonth, nDay;
    uint8_t byHour, byMinute, bySecond, byZero;
};

// PPVFindFile fills an array of these, so the 140 bytes are also the stride between entries; a
// wrong size would garble each entry after the first.
struct PPVSearchEntry           // 140 bytes
{
    char szName[100];
    PPVTime begin;
    PPVTime end;
    int32_t nFileSize;
    int32_t nRecordType;
};

// Offsets add up as 34 + 2 + 36 = 72 for szFirmware, 200 for szProtocol, 328 for nOnlineSeconds
// and 336 in all.
struct PPVDeviceState           // 336 bytes
{
    uint8_t pad0[34];
    uint16_t wOnline;           // 0 off line
    uint8_t pad1[36];
    char szFirmware[128];
    char szProtocol[128];
    int64_t nOnlineSeconds;
};

#pragma pack(pop)

static_assert(sizeof(PPVServer) == 100 && offsetof(PPVServer, szUser) == 36 &&
              offsetof(PPVServer, szPassword) == 68, "server record");
static_assert(sizeof(PPVStreamRequest) == 112 && offsetof(PPVStreamRequest, szDeviceCode) == 36 &&
              offsetof(PPVStreamRequest, nChannel) == 100, "stream request");
static_assert(sizeof(PPVTime) == 16, "search time");
static_assert(sizeof(PPVSearchEntry) == 140 && offsetof(PPVSearchEntry, end) == 116 &&
              offsetof(PPVSearchEntry, nRecordType) == 136, "search entry");
static_assert(sizeof(PPVDeviceState) == 336 && offsetof(PPVDeviceState, wOnline) == 34 &&
              offsetof(PPVDeviceState, szFirmware) == 72 &&
              offsetof(PPVDeviceState, szProtocol) == 200 &&
              offsetof(PPVDeviceState, nOnlineSeconds) == 328, "device state");

// The count argument goes both ways: the caller sets it to the room in entries, and a successful
// search overwrites it with the number filled in.
const int PPV_SEARCH_ENTRIES = 240;   // room the caller passes to PPVFindFile

typedef void(CALLBACK* fPPVMessage)(int handle, int msg, void* user);
// The user pointer comes second here but last in fPPVDownload, so handlers cannot be swapped
// between the two.
typedef void(CALLBACK* fPPVLive)(int handle, void* user, int type, const char* data, int len);
typedef void(CALLBACK* fPPVDownload)(int handle, const char* data, int len, void* user);
typedef void(CALLBACK* fPPVPlayback)(int handle, int type, const char* data, int len, void* user,
                                     int a, int b, int c, int d);
typedef void(CALLBACK* fPPVPlaybackEnd)(int handle, void* user);
// No user pointer is passed, so a receiver has to find its context through the handle.
typedef void(CALLBACK* fPPVDeviceAudio)(int handle, const char* data, int len, int unused,
                                        int flag);
typedef void(CALLBACK* fHikAudioIn)(int unused, const char* data, int len, void* user);

typedef int(WINAPI* PFN_PPVInitLib)();
typedef int(WINAPI* PFN_PPVConnectDeviceByACS)(const char* code, PPVServer server, fPPVMessage cb,
                                               int zero, int* pOne);
// Fits the entry points that take just a handle, such as PPVDisConnectDevice, the stop calls and
// PPVGetDownloadPosThroughACS.
typedef int(WINAPI* PFN_PPVHandle)(int handle);
typedef int(WINAPI* PFN_PPVGetDeviceInfoOnServer)(const char* code, PPVServer server,
                                                  PPVDeviceState* state);
typedef int(WINAPI* PFN_PPVFindFile)(int conn, int channel, int type, PPVTime begin, PPVTime end,
                                     PPVSearchEntry* entries, int* count);
typedef int(WINAPI* PFN_PPVStartDownloadThroughACS)(const char* code, int channel, char* name,
                                                    int size, int one, int zero, PPVServer server,
                                                    fPPVDownload cb, void* user);
typedef int(WINAPI* PFN_PPVPlayBackByFileNameStart)(int conn, int channel, const char* name,
                                                    int size, PPVServer server, fPPVPlayback cb,
                                                    void* user, fPPVPlaybackEnd end, int zero);
typedef int(WINAPI* PFN_PPVPlayBackControl)(int handle, int code, int value, int* out);
typedef int(WINAPI* PFN_PPVVoiceTalkStart)(const char* code, int channel, int zero,
                                           PPVServer server, fPPVDeviceAudio cb, void* user);
typedef int(WINAPI* PFN_PPVVoiceTalkInputData)(int handle, const char* data, int len, int one);
typedef int(WINAPI* PFN_InitRSMClientLib)();
typedef int(WINAPI* PFN_PlayRSMAVStreamByTCP)(const char* server, int port, int zero,
                                              PPVStreamRequest* req, fPPVLive cb, void* user);
typedef int(WINAPI* PFN_StopRSMAVStreamByTCP)(int handle);
typedef int(WINAPI* PFN_HIK_AUDIO_SetAudioInCallBack)(fHikAudioIn cb, void* user);
typedef int(WINAPI* PFN_HIK_AUDIO_Int)(int mode);
typedef int(WINAPI* PFN_HIK_AUDIO_Void)();
typedef int(WINAPI* PFN_HIK_AUDIO_IputAudioData)(const char* data, int len);
