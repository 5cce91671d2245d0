// CCEF_Mgr: the process-wide binder of the browser bridge. The shell does not
// link the bridge; it loads it here by file name and its sixteen functions by
// name, so a missing bridge only means a start-up without web pages.
//
// Threads: created, loaded, unloaded and deleted on the shell's main thread
// before other threads start / after they end, hence no locks. The wrappers
// may be called from any thread; the bridge serialises its own work.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "IntegrationDef.h"
#include "cef/CEF_BridgeApi.h"

class INTEGRATION_API CCEF_Mgr
{
public:
    CCEF_Mgr();
    ~CCEF_Mgr();   // neither shuts the environment down nor unloads (the owner does)

    static int InitCEFInstance();
    static void DeleteCEFInatance();
    static CCEF_Mgr* GetCEFInstance();

    // 1 bound and started; -1 bound but the environment answered non-zero (a
    // finished CEF sub-process, or a second start-up); 0 not bound.
    int LoadCEF(std::wstring bridgePath, HINSTANCE instance);
    void UnLoadCEF();

    void SetMainInstance(HINSTANCE instance);
    HINSTANCE GetMainInstance();
    HMODULE GetCEFModule();
    // A fresh GUID text (upper case, no braces); empty when none could be made.
    std::string GetCEFModeID();

    int CEF_CREATEMODULE(const char* moduleId, HWND parent, RECT rect, const char* url,
                         HINSTANCE instance, long unused);
    int CEF_SETWEBURL(const char* moduleId, const char* url);
    int CEF_SHOWMODULE(const char* moduleId, long showCommand);
    int CEF_ONNOTIFYPROC(const char* moduleId, long code, long data);
    HWND CEF_GETSUBWND(const char* moduleId);
    int CEF_DESTROYMODULE(const char* moduleId);
    int CEF_MOVEWINDOW(const char* moduleId, RECT* rect, int unused);
    int CEF_RELOADURL(const char* moduleId, const char* url);
    int CEF_REGISTERCALLBACK(const char* moduleId, tagCEF_REGISTER_CALLBACK_INFO* info);
    int CEF_SENDPOSTREQUEST(const char* moduleId, std::string url, std::string body);
    int CEF_SETOPENURLMODE(const char* moduleId, int mode);
    int CEF_ISWEBBROWSERCREATE(const char* moduleId);
    int CEF_EXECUTEJSFUNCTION(const char* moduleId, std::string function, CEF_ArgList& args);
    int CEF_EXECUTEJSFUNCTIONFORRETVALUE(const char* moduleId, std::string function, CEF_ArgList& args,
                                         std::string& result);

    static CCEF_Mgr* m_pInstance;

private:
    void ClearBinding();

    HMODULE m_hCEFModule;
    // Field order is the bridge's table order; null while not bound.
    PFN_CEF_InitEnvir m_pWB_CEF_InitEnvir;
    PFN_CEF_EnvirShutDown m_pWB_CEF_EnvirShutDown;
    PFN_CEF_CreateModule m_pWB_CEF_CreateModule;
    PFN_CEF_SetWebURL m_pWB_CEF_SetWebURL;
    PFN_CEF_ShowModule m_pWB_CEF_ShowModule;
    PFN_CEF_OnNotifyProc m_pWB_CEF_OnNotifyProc;
    PFN_CEF_GetSubWnd m_pWB_CEF_GetSubWnd;
    PFN_CEF_DestroyModule m_pWB_CEF_DestroyModule;
    PFN_CEF_MoveWindow m_pWB_CEF_MoveWindow;
    PFN_CEF_ReLoadUrl m_pWB_CEF_ReLoadUrl;
    PFN_CEF_RegisterCallBack m_pWB_CEF_RegisterCallBack;
    PFN_CEF_SendPostRequest m_pWB_CEF_SendPostRequest;
    PFN_CEF_SetOpenUrlMode m_pWB_CEF_SetOpenUrlMode;
    PFN_CEF_IsWebBrowserCreate m_pWB_CEF_IsWebBrowserCreate;
    PFN_CEF_ExecuteJSFunction m_pWB_CEF_ExecuteJSFunction;
    PFN_CEF_ExecuteJSFunctionForRetValue m_pWB_CEF_ExecuteJSFunctionForRetValue;
    HINSTANCE m_hMainInstance;   // kept across UnLoadCEF
};
