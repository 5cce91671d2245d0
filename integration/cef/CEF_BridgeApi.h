// The browser bridge's plain functions as the binder resolves them by name.
// The bridge exports these names undecorated (extern "C", cdecl); one header
// for both sides so a signature cannot drift between binder and bridge.
#pragma once
#include <windows.h>

#include <cstddef>

#include <string>
#include <vector>

// One event of a web module, made by the bridge for each delivery and handed
// to the host's callback. It lives only during the call: the host reads the
// name and arguments and may fill the result (read back for synchronous page
// calls only). Both sides compile this definition with the same C++ runtime.
struct JSEventRecord
{
    std::string strName;                // event or page-call name
    std::vector<std::string> vecArgs;   // arguments in order
    std::string strResult;              // the host's answer to a synchronous page call
};
struct tagCEF_REGISTER_CALLBACK_INFO;

typedef int (*PFN_CEF_EventCallback)(const char* moduleId, tagCEF_REGISTER_CALLBACK_INFO* info,
                                     JSEventRecord* event);

#pragma pack(push, 1)
// The host's event registration for one web module; the bridge copies exactly
// these 17 bytes, so the layout is a contract.
struct tagCEF_REGISTER_CALLBACK_INFO
{
    void* pContext;                    // the caller's own pointer, handed back in each event
    int nReserved1;                    // 0 from the shell
    int nReserved2;                    // 0 from the shell
    unsigned char byPopupsToHost;      // passed to the browser's creation as its last argument
    PFN_CEF_EventCallback pfnCallback; // null: no events
};
#pragma pack(pop)
static_assert(sizeof(tagCEF_REGISTER_CALLBACK_INFO) == 17, "callback record is 17 bytes");
static_assert(offsetof(tagCEF_REGISTER_CALLBACK_INFO, byPopupsToHost) == 12, "flag byte at 12");
static_assert(offsetof(tagCEF_REGISTER_CALLBACK_INFO, pfnCallback) == 13, "callback follows the flag");

typedef std::vector<std::string> CEF_ArgList;

typedef int (*PFN_CEF_InitEnvir)(HINSTANCE instance);
typedef int (*PFN_CEF_EnvirShutDown)();
typedef int (*PFN_CEF_CreateModule)(const char* moduleId, HWND parent, RECT rect, const char* url,
                                    HINSTANCE instance, long unused);
typedef int (*PFN_CEF_SetWebURL)(const char* moduleId, const char* url);
typedef int (*PFN_CEF_ShowModule)(const char* moduleId, long showCommand);
typedef int (*PFN_CEF_OnNotifyProc)(const char* moduleId, long code, long data);
typedef HWND (*PFN_CEF_GetSubWnd)(const char* moduleId);
typedef int (*PFN_CEF_DestroyModule)(const char* moduleId);
typedef int (*PFN_CEF_MoveWindow)(const char* moduleId, RECT* rect, int unused);
typedef int (*PFN_CEF_ReLoadUrl)(const char* moduleId, const char* url);
typedef int (*PFN_CEF_RegisterCallBack)(const char* moduleId, tagCEF_REGISTER_CALLBACK_INFO* info);
typedef int (*PFN_CEF_SendPostRequest)(const char* moduleId, std::string url, std::string body);
typedef int (*PFN_CEF_SetOpenUrlMode)(const char* moduleId, int mode);
typedef int (*PFN_CEF_IsWebBrowserCreate)(const char* moduleId);
typedef int (*PFN_CEF_ExecuteJSFunction)(const char* moduleId, std::string function, CEF_ArgList& args);
typedef int (*PFN_CEF_ExecuteJSFunctionForRetValue)(const char* moduleId, std::string function,
                                                    CEF_ArgList& args, std::string& result);
// Exported by the bridge but not bound by the binder.
typedef int (*PFN_CEF_GetWebSourceText)(const char* moduleId);
typedef int (*PFN_CEF_DeleteCookies)();

// The bridge's answer to a second environment start-up in one process.
const int CEF_INITENVIR_ALREADY_STARTED = -22;
