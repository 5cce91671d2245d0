// Records and entry-point types of the Hikvision vehicle-client library
// (VehicleClient) as the video driver passes them; shared by the driver and
// the stand-in.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// Fixes the memory layout and call signatures that the driver and the library must agree on, since
// calls made through bound pointers get no check from the linker. Records are packed to single
// bytes and their layout is asserted at compile time. Search times go in by value, found files
// come back as a linked list, and stream data arrives through the two callbacks.
struct HKOldSearchTime          // 8 bytes
{
    uint16_t wYear;
    uint8_t byMonth, byDay, byHour, byMinute, bySecond, pad;
};

// A null pNext ends the list. The nodes belong to the library and go back through
// Vehicle_FreeFileList, not through the caller's own delete.
struct HKOldFileNode            // as returned by Vehicle_SearchFile
{
    char szName[128];
    HKOldFileNode* pNext;
};

// The texts and padding take 32 + 32 + 28 = 92 bytes, which puts the state at offset 92.
struct HKOldDeviceInfo          // 96 bytes
{
    char szName[32];
    char szVersion[32];
    char pad[28];
    int32_t nNetState;          // 1 good
};

#pragma pack(pop)

static_assert(sizeof(HKOldSearchTime) == 8, "search time");
// Only the offset is checked, because the size of the whole node depends on the pointer width.
static_assert(offsetof(HKOldFileNode, pNext) == 128, "file list node");
static_assert(sizeof(HKOldDeviceInfo) == 96 && offsetof(HKOldDeviceInfo, nNetState) == 92,
              "device information");

// Stream callbacks (platform threads).
typedef int(CALLBACK* fHKOldLiveCallback)(void* user, int handle, int type, const char* data,
                                          int len);
// done already includes the block being delivered, so the transfer is complete when done equals
// total.
typedef int(CALLBACK* fHKOldTransferCallback)(void* user, int handle, int type, const char* data,
                                              int len, unsigned total, unsigned done);

typedef int(WINAPI* PFN_Vehicle_ClientInit)();
typedef int(WINAPI* PFN_Vehicle_CreateCU)(const char* id, const char* password);
typedef int(WINAPI* PFN_Vehicle_QueryLB)(int cu, const char* server, int port, char* text,
                                         int* value);
typedef int(WINAPI* PFN_Vehicle_Register)(int cu, const char* text, int value);
typedef int(WINAPI* PFN_Vehicle_UnRegister)(int cu);
typedef int(WINAPI* PFN_Vehicle_GetDeviceInfo)(int cu, const char* code, HKOldDeviceInfo* info);
typedef int(WINAPI* PFN_Vehicle_OnlineQuery)(int cu, const char* code, int* state);
typedef int(WINAPI* PFN_Vehicle_StartStream)(int cu, const char* code, int channel, int streamType,
                                             int a, int b, fHKOldLiveCallback cb, void* user);
typedef int(WINAPI* PFN_Vehicle_StopStream)(int cu, int handle);
typedef int(WINAPI* PFN_Vehicle_GetH264Header)(int cu, int handle, char* buf, int* len);
// Both times are copied onto the call, so the size of HKOldSearchTime is part of this signature.
typedef HKOldFileNode*(WINAPI* PFN_Vehicle_SearchFile)(int cu, const char* code, int channel,
                                                       int type, HKOldSearchTime begin,
                                                       HKOldSearchTime end);
typedef void(WINAPI* PFN_Vehicle_FreeFileList)(HKOldFileNode* head);
typedef int(WINAPI* PFN_Vehicle_DownloadFileEx)(int cu, const char* code, const char* name,
                                                const char* local, int flag,
                                                fHKOldTransferCallback cb, void* user);
typedef int(WINAPI* PFN_Vehicle_StopDownloadFile)(int cu, int handle);
