// A stand-in browser bridge for the binder's tests: the sixteen bound names
// (fifteen in the "missing" build) recording what reached them, plus probes
// the test reads through its own handle to the same loaded module.
#include <windows.h>

#include <string>
#include <vector>

#include "cef/CEF_BridgeApi.h"

#define STUB_EXPORT extern "C" __declspec(dllexport)

namespace {
int g_initCalls = 0;
int g_shutdownCalls = 0;
int g_lastCode = 0;
int g_initResult = 0;   // answer of the first start-up in this process
HINSTANCE g_lastInstance = NULL;
std::string g_lastId;
std::string g_lastText;
std::vector<std::string> g_lastArgs;
tagCEF_REGISTER_CALLBACK_INFO g_lastInfo;
HWND g_subWnd = (HWND)0x1234;
// A push to a page held on its caller's thread (the shell's forwarding
// thread) until released, and the order of the calls around it.
HANDLE g_holdEntered = NULL, g_holdRelease = NULL, g_destroyed = NULL;
std::vector<std::string> g_trace;
struct TraceLock
{
    CRITICAL_SECTION cs;
    TraceLock() { InitializeCriticalSection(&cs); }
} g_traceLock;
void Trace(const std::string& what)
{
    EnterCriticalSection(&g_traceLock.cs);
    g_trace.push_back(what);
    LeaveCriticalSection(&g_traceLock.cs);
}
}  // namespace

STUB_EXPORT int StubBridge_InitCalls() { return g_initCalls; }
STUB_EXPORT int StubBridge_ShutdownCalls() { return g_shutdownCalls; }
STUB_EXPORT HINSTANCE StubBridge_LastInstance() { return g_lastInstance; }
STUB_EXPORT void StubBridge_SetInitResult(int result) { g_initResult = result; }
STUB_EXPORT const char* StubBridge_LastId() { return g_lastId.c_str(); }
STUB_EXPORT const char* StubBridge_LastText() { return g_lastText.c_str(); }
STUB_EXPORT int StubBridge_LastCode() { return g_lastCode; }
STUB_EXPORT const std::vector<std::string>* StubBridge_LastArgs() { return &g_lastArgs; }
STUB_EXPORT const tagCEF_REGISTER_CALLBACK_INFO* StubBridge_LastInfo() { return &g_lastInfo; }
// The next CEF_ExecuteJSFunction sets entered and waits (20 s at most) for
// release; destroyed is set by every CEF_DestroyModule.
STUB_EXPORT void StubBridge_HoldNextPush(HANDLE entered, HANDLE release, HANDLE destroyed)
{
    g_holdEntered = entered;
    g_holdRelease = release;
    g_destroyed = destroyed;
}
// "push" and "push done" around each CEF_ExecuteJSFunction, "destroy" for CEF_DestroyModule.
STUB_EXPORT std::vector<std::string> StubBridge_Trace()
{
    EnterCriticalSection(&g_traceLock.cs);
    std::vector<std::string> copy = g_trace;
    LeaveCriticalSection(&g_traceLock.cs);
    return copy;
}

STUB_EXPORT int CEF_InitEnvir(HINSTANCE instance)
{
    g_lastInstance = instance;
    // The real bridge answers a second start-up in one process with -22.
    return g_initCalls++ == 0 ? g_initResult : CEF_INITENVIR_ALREADY_STARTED;
}
STUB_EXPORT int CEF_EnvirShutDown() { ++g_shutdownCalls; return 1; }
STUB_EXPORT int CEF_CreateModule(const char* id, HWND, RECT rect, const char* url, HINSTANCE, long)
{
    g_lastId = id ? id : "";
    g_lastText = url ? url : "";
    g_lastCode = rect.right - rect.left;
    return 1;
}
STUB_EXPORT int CEF_SetWebURL(const char* id, const char* url)
{
    g_lastId = id ? id : "";
    g_lastText = url ? url : "";
    return 1;
}
STUB_EXPORT int CEF_ShowModule(const char* id, long cmd) { g_lastId = id ? id : ""; g_lastCode = cmd; return 1; }
STUB_EXPORT int CEF_OnNotifyProc(const char* id, long code, long) { g_lastId = id ? id : ""; g_lastCode = code; return 1; }
STUB_EXPORT HWND CEF_GetSubWnd(const char*) { return g_subWnd; }
STUB_EXPORT int CEF_DestroyModule(const char* id)
{
    g_lastId = id ? id : "";
    Trace("destroy");
    if (g_destroyed) SetEvent(g_destroyed);
    return 1;
}
STUB_EXPORT int CEF_MoveWindow(const char* id, RECT* rect, int) { g_lastId = id ? id : ""; g_lastCode = rect ? rect->left : -1; return 1; }
STUB_EXPORT int CEF_ReLoadUrl(const char* id, const char* url) { g_lastId = id ? id : ""; g_lastText = url ? url : ""; return 1; }
STUB_EXPORT int CEF_RegisterCallBack(const char* id, tagCEF_REGISTER_CALLBACK_INFO* info)
{
    g_lastId = id ? id : "";
    if (info)
        memcpy(&g_lastInfo, info, sizeof(g_lastInfo));
    return 1;
}
STUB_EXPORT int CEF_SendPostRequest(const char* id, std::string url, std::string body)
{
    g_lastId = id ? id : "";
    g_lastText = url + "|" + body;
    return 7;
}
STUB_EXPORT int CEF_SetOpenUrlMode(const char* id, int mode) { g_lastId = id ? id : ""; g_lastCode = mode; return 1; }
STUB_EXPORT int CEF_IsWebBrowserCreate(const char*) { return 1; }
STUB_EXPORT int CEF_ExecuteJSFunction(const char* id, std::string function, std::vector<std::string>& args)
{
    Trace("push");
    HANDLE entered = g_holdEntered, release = g_holdRelease;
    g_holdEntered = g_holdRelease = NULL;
    if (entered && release) {
        SetEvent(entered);
        WaitForSingleObject(release, 20000);
        Trace("push done");
        return 1;
    }
    g_lastId = id ? id : "";
    g_lastText = function;
    g_lastArgs = args;
    Trace("push done");
    return 1;
}
#ifndef STUBBRIDGE_LACK_RETVALUE
STUB_EXPORT int CEF_ExecuteJSFunctionForRetValue(const char* id, std::string function,
                                                 std::vector<std::string>& args, std::string& result)
{
    g_lastId = id ? id : "";
    g_lastText = function;
    g_lastArgs = args;
    result = "answer:" + function;
    return 1;
}
#endif
// Bridge functions the binder does not bind.
STUB_EXPORT int CEF_GetWebSourceText(const char*) { return 1; }
STUB_EXPORT int CEF_DeleteCookies() { return 1; }
