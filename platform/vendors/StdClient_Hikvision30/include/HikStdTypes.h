// Entry-point types of the Hikvision standard-client library
// (StdClient_Hikvision30) as the video driver calls them; shared by the
// driver and the stand-in. Texts are UTF-8 unless said otherwise.
#pragma once
#include <windows.h>

// Stream callback: the channel is the last of six arguments.
typedef void(CALLBACK* fStdStream)(int handle, int type, const char* data, int len, int reserved,
                                   void* user);
// Record search answer: status is set to 0 by the receiver; xml is UTF-8.
typedef void(CALLBACK* fStdSearch)(int a, int b, int* status, int c, const char* xml, void* user);
// Overlay drawing: two leading arguments unused.
typedef void(CALLBACK* fStdDraw)(LONG a, LONG b, HDC hdc, void* user);

typedef int(WINAPI* PFN_Std_Void)();
typedef int(WINAPI* PFN_Std_Handle)(int handle);
typedef int(WINAPI* PFN_Std_Login)(const char* server, int port, const char* user,
                                   const char* password);
typedef int(WINAPI* PFN_Std_GetCamIdByDevAndChan)(int login, const char* code, int channel,
                                                  char* camId);
typedef int(WINAPI* PFN_Std_HandleOutInt)(int handle, int* value);
typedef int(WINAPI* PFN_Std_GetDevOnlineStatus)(int login, const char* code, int* state);
typedef int(WINAPI* PFN_Std_StartRealPlay)(int login, const char* camId, HWND wnd, int stream,
                                           fStdStream cb, void* user);
typedef int(WINAPI* PFN_Std_SetDrawCBF)(int live, fStdDraw cb, void* user);
typedef int(WINAPI* PFN_Std_StartLocalRecord)(int live, const char* name, char* ext, int extSize);
typedef int(WINAPI* PFN_Std_Capture)(int handle, const char* name, int type);
typedef int(WINAPI* PFN_Std_StartDevTalk)(int login, const char* camId, int zero);
typedef int(WINAPI* PFN_Std_RecordFind)(int login, const char* camId, const char* begin,
                                        const char* end, int zero, fStdSearch cb, void* user);
typedef int(WINAPI* PFN_Std_StreamReplayByFile)(int login, const char* url, HWND wnd,
                                                fStdStream cb, void* user);
typedef int(WINAPI* PFN_Std_HandleInt)(int handle, int value);
typedef int(WINAPI* PFN_Std_StartDownloadByFile)(int login, int* mode, const char* url,
                                                 const char* name, char* ext, int extSize);
typedef int(WINAPI* PFN_Std_StartFileReplay)(const char* name, HWND wnd, fStdStream cb,
                                             void* user);
