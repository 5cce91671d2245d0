// Entry-point types of the Hikvision decoders (PlayCtrlOld for the vehicle
// client, PlayCtrl for PPV): shared by the drivers and the stand-ins.
#pragma once
#include <windows.h>

#include <cstddef>

#pragma pack(push, 1)
// Gives the drivers typed pointers for calling a decoder whose functions are bound at run time.
// Each call names its decoder by port number; stream data goes in through the input call, and
// drawing and file events come back through the callbacks. A pointer type must match its function
// in arguments and calling convention, because a cast hides any difference from the compiler.
struct HKDecoderTime            // 28 bytes: year, month, day, hour, minute, second, ms
{
    int nYear, nMonth, nDay, nHour, nMinute, nSecond, nMs;
};
#pragma pack(pop)
// Seven 4-byte integers make the 28 bytes.
static_assert(sizeof(HKDecoderTime) == 28, "decoder time");

// user is a LONG here, 32 bits wide on Windows, while the file callbacks take a pointer.
typedef void(CALLBACK* fPlayM4Draw)(LONG port, HDC hdc, LONG user);
typedef void(CALLBACK* fPlayM4FileEnd)(LONG port, void* user);
typedef void(CALLBACK* fPlayM4FileRef)(LONG port, void* user);

// Serves the entry points that take just a port, such as stop, close, fast and slow.
typedef BOOL(WINAPI* PFN_PlayM4_Port)(LONG port);
typedef BOOL(WINAPI* PFN_PlayM4_GetPort)(LONG* port);
typedef BOOL(WINAPI* PFN_PlayM4_OpenStream)(LONG port, BYTE* head, DWORD len, DWORD bufSize);
typedef BOOL(WINAPI* PFN_PlayM4_InputData)(LONG port, BYTE* data, DWORD len);
typedef BOOL(WINAPI* PFN_PlayM4_SetStreamOpenMode)(LONG port, DWORD mode);
typedef BOOL(WINAPI* PFN_PlayM4_Play)(LONG port, HWND wnd);
typedef BOOL(WINAPI* PFN_PlayM4_OpenFile)(LONG port, char* name);
typedef BOOL(WINAPI* PFN_PlayM4_Pause)(LONG port, DWORD pause);
typedef BOOL(WINAPI* PFN_PlayM4_SetPlayPos)(LONG port, float pos);
typedef float(WINAPI* PFN_PlayM4_GetPlayPos)(LONG port);
typedef BOOL(WINAPI* PFN_PlayM4_RegisterDrawFun)(LONG port, fPlayM4Draw cb, LONG user);
typedef BOOL(WINAPI* PFN_PlayM4_GetPictureSize)(LONG port, LONG* w, LONG* h);
typedef BOOL(WINAPI* PFN_PlayM4_GetPicture)(LONG port, BYTE* buf, DWORD size, DWORD* got);
typedef DWORD(WINAPI* PFN_PlayM4_GetLastError)(LONG port);
typedef BOOL(WINAPI* PFN_PlayM4_GetSystemTime)(LONG port, HKDecoderTime* t);
typedef BOOL(WINAPI* PFN_PlayM4_ResetBuffer)(LONG port, DWORD type);
typedef BOOL(WINAPI* PFN_PlayM4_SetFileEndCallback)(LONG port, fPlayM4FileEnd cb, void* user);
typedef BOOL(WINAPI* PFN_PlayM4_SetFileRefCallBack)(LONG port, fPlayM4FileRef cb, void* user);
typedef DWORD(WINAPI* PFN_PlayM4_GetFileTime)(LONG port);
