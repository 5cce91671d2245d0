// The bridge's eighteen plain functions (exported undecorated through
// Saffrel.def). Each signature is pinned to the binder's pointer type, so the
// two sides cannot drift apart.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <type_traits>
#include <vector>

#include "cef/CEF_BridgeApi.h"

extern "C" {
// C linkage forbids overloads, so decltype(&fn) in the checks below names exactly one type. It
// also leaves parameter types out of the symbol, so a changed parameter list would still bind by
// name; only the checks catch it.
int CEF_InitEnvir(HINSTANCE instance);
int CEF_EnvirShutDown();
int CEF_CreateModule(const char* moduleId, HWND parent, RECT rect, const char* url, HINSTANCE instance,
                     long unused);
int CEF_RegisterCallBack(const char* moduleId, tagCEF_REGISTER_CALLBACK_INFO* info);
int CEF_SetWebURL(const char* moduleId, const char* url);
int CEF_ShowModule(const char* moduleId, long showCommand);
int CEF_OnNotifyProc(const char* moduleId, long code, long data);
HWND CEF_GetSubWnd(const char* moduleId);
int CEF_DestroyModule(const char* moduleId);
int CEF_MoveWindow(const char* moduleId, RECT* rect, int unused);
int CEF_ReLoadUrl(const char* moduleId, const char* url);
// C++ objects cross the DLL boundary here, so caller and bridge must be built with the same layout
// for them; the checks compare types inside one build only.
int CEF_ExecuteJSFunction(const char* moduleId, std::string function, CEF_ArgList& args);
// result is the caller's own string, which may grow on one side and be freed on the other, so both
// need the same heap.
int CEF_ExecuteJSFunctionForRetValue(const char* moduleId, std::string function, CEF_ArgList& args,
                                     std::string& result);
int CEF_SendPostRequest(const char* moduleId, std::string url, std::string body);
int CEF_GetWebSourceText(const char* moduleId);
int CEF_SetOpenUrlMode(const char* moduleId, int mode);
int CEF_IsWebBrowserCreate(const char* moduleId);
int CEF_DeleteCookies();
}

// Pastes PFN_ before the name, so CEF_MoveWindow is compared with PFN_CEF_MoveWindow. is_same
// accepts no conversions: RECT in place of RECT* stops the build with the function's name in the
// message.
#define SAFFREL_SAME_SIGNATURE(fn) \
    static_assert(std::is_same<decltype(&fn), PFN_##fn>::value, #fn " differs from the binder's type")
// Kept by hand: an export added above without its line here compiles unchecked.
SAFFREL_SAME_SIGNATURE(CEF_InitEnvir);
SAFFREL_SAME_SIGNATURE(CEF_EnvirShutDown);
SAFFREL_SAME_SIGNATURE(CEF_CreateModule);
SAFFREL_SAME_SIGNATURE(CEF_RegisterCallBack);
SAFFREL_SAME_SIGNATURE(CEF_SetWebURL);
SAFFREL_SAME_SIGNATURE(CEF_ShowModule);
SAFFREL_SAME_SIGNATURE(CEF_OnNotifyProc);
SAFFREL_SAME_SIGNATURE(CEF_GetSubWnd);
SAFFREL_SAME_SIGNATURE(CEF_DestroyModule);
SAFFREL_SAME_SIGNATURE(CEF_MoveWindow);
SAFFREL_SAME_SIGNATURE(CEF_ReLoadUrl);
SAFFREL_SAME_SIGNATURE(CEF_ExecuteJSFunction);
SAFFREL_SAME_SIGNATURE(CEF_ExecuteJSFunctionForRetValue);
SAFFREL_SAME_SIGNATURE(CEF_SendPostRequest);
SAFFREL_SAME_SIGNATURE(CEF_GetWebSourceText);
SAFFREL_SAME_SIGNATURE(CEF_SetOpenUrlMode);
SAFFREL_SAME_SIGNATURE(CEF_IsWebBrowserCreate);
SAFFREL_SAME_SIGNATURE(CEF_DeleteCookies);
#undef SAFFREL_SAME_SIGNATURE
