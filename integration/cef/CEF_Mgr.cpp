/*
 * Loads the browser bridge DLL at run time and forwards calls to it through function pointers held
 * in one singleton. InitCEFInstance has to come first, then LoadCEF, which binds the entries as a
 * whole or not at all and starts the bridge environment; from then on the CEF_ wrappers pass calls
 * on. UnLoadCEF ends the environment, frees the DLL and clears the pointers. It belongs before
 * DeleteCEFInatance, because the destructor releases nothing.
 */
#include "cef/CEF_Mgr.h"

#include <objbase.h>
#include <stdio.h>

#include "LogWriter.h"

CCEF_Mgr* CCEF_Mgr::m_pInstance = NULL;

namespace {

// The bridge functions bound by name, in the binder's field order. The bridge
// also exports CEF_GetWebSourceText and CEF_DeleteCookies; nothing binds them.
const char* const kBridgeNames[] = {
    "CEF_InitEnvir",
    "CEF_EnvirShutDown",
    "CEF_CreateModule",
    "CEF_SetWebURL",
    "CEF_ShowModule",
    "CEF_OnNotifyProc",
    "CEF_GetSubWnd",
    "CEF_DestroyModule",
    "CEF_MoveWindow",
    "CEF_ReLoadUrl",
    "CEF_RegisterCallBack",
    "CEF_SendPostRequest",
    "CEF_SetOpenUrlMode",
    "CEF_IsWebBrowserCreate",
    "CEF_ExecuteJSFunction",
    "CEF_ExecuteJSFunctionForRetValue",
};
const int kBridgeNameCount = sizeof(kBridgeNames) / sizeof(kBridgeNames[0]);
// LoadCEF pairs name i with slot i, so a new function needs its name and its slot at the same
// position, and this count raised.
static_assert(kBridgeNameCount == 16, "sixteen bound functions");

}  // namespace

CCEF_Mgr::CCEF_Mgr()
    : m_hCEFModule(NULL), m_pWB_CEF_InitEnvir(NULL), m_pWB_CEF_EnvirShutDown(NULL),
      m_pWB_CEF_CreateModule(NULL), m_pWB_CEF_SetWebURL(NULL), m_pWB_CEF_ShowModule(NULL),
      m_pWB_CEF_OnNotifyProc(NULL), m_pWB_CEF_GetSubWnd(NULL), m_pWB_CEF_DestroyModule(NULL),
      m_pWB_CEF_MoveWindow(NULL), m_pWB_CEF_ReLoadUrl(NULL), m_pWB_CEF_RegisterCallBack(NULL),
      m_pWB_CEF_SendPostRequest(NULL), m_pWB_CEF_SetOpenUrlMode(NULL),
      m_pWB_CEF_IsWebBrowserCreate(NULL), m_pWB_CEF_ExecuteJSFunction(NULL),
      m_pWB_CEF_ExecuteJSFunctionForRetValue(NULL), m_hMainInstance(NULL)
{
}

CCEF_Mgr::~CCEF_Mgr()
{
}

int CCEF_Mgr::InitCEFInstance()
{
    // Returns 1 only for the call that creates the object; one already there is kept and the
    // answer is 0.
    if (m_pInstance)
        return 0;
    m_pInstance = new CCEF_Mgr;
    return 1;
}

void CCEF_Mgr::DeleteCEFInatance()
{
    if (m_pInstance)
    {
        delete m_pInstance;
        m_pInstance = NULL;
    }
}

CCEF_Mgr* CCEF_Mgr::GetCEFInstance()
{
    return m_pInstance;
}

// Leaves m_hMainInstance alone. A newly added bridge pointer has to be cleared here too.
void CCEF_Mgr::ClearBinding()
{
    m_hCEFModule = NULL;
    m_pWB_CEF_InitEnvir = NULL;
    m_pWB_CEF_EnvirShutDown = NULL;
    m_pWB_CEF_CreateModule = NULL;
    m_pWB_CEF_SetWebURL = NULL;
    m_pWB_CEF_ShowModule = NULL;
    m_pWB_CEF_OnNotifyProc = NULL;
    m_pWB_CEF_GetSubWnd = NULL;
    m_pWB_CEF_DestroyModule = NULL;
    m_pWB_CEF_MoveWindow = NULL;
    m_pWB_CEF_ReLoadUrl = NULL;
    m_pWB_CEF_RegisterCallBack = NULL;
    m_pWB_CEF_SendPostRequest = NULL;
    m_pWB_CEF_SetOpenUrlMode = NULL;
    m_pWB_CEF_IsWebBrowserCreate = NULL;
    m_pWB_CEF_ExecuteJSFunction = NULL;
    m_pWB_CEF_ExecuteJSFunctionForRetValue = NULL;
}

// Returns 0 when this call made no binding, 1 when bound and started, and -1 when bound but the
// start-up call gave non-zero, for example CEF_INITENVIR_ALREADY_STARTED. After -1 the DLL stays
// loaded and the wrappers still forward, so UnLoadCEF is still due.
int CCEF_Mgr::LoadCEF(std::wstring bridgePath, HINSTANCE instance)
{
    if (!m_pInstance || bridgePath.empty())
        return 0;
    HINSTANCE startInstance = instance ? instance : (HINSTANCE)GetModuleHandleW(NULL);
    if (!startInstance)
        return 0;

    HMODULE module = LoadLibraryW(bridgePath.c_str());
    if (!module)
    {
        CLogWriter::WriteFormat(L"InitCEF - LoadLibrary 失败");
        return 0;
    }
    // Stored before the lookup because UnLoadCEF, used below to undo a partial binding, returns at
    // once without a module handle.
    m_hCEFModule = module;

    // Views the differently typed members as one FARPROC array so a loop can fill them. The order
    // must match kBridgeNames, or a wrapper would call the wrong function.
    FARPROC* slots[kBridgeNameCount] = {
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_InitEnvir),
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_EnvirShutDown),
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_CreateModule),
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_SetWebURL),
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_ShowModule),
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_OnNotifyProc),
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_GetSubWnd),
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_DestroyModule),
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_MoveWindow),
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_ReLoadUrl),
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_RegisterCallBack),
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_SendPostRequest),
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_SetOpenUrlMode),
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_IsWebBrowserCreate),
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_ExecuteJSFunction),
        reinterpret_cast<FARPROC*>(&m_pWB_CEF_ExecuteJSFunctionForRetValue),
    };
    bool complete = true;
    for (int i = 0; i < kBridgeNameCount; ++i)
    {
        *slots[i] = GetProcAddress(module, kBridgeNames[i]);
        // The loop goes on after a miss, so each slot holds this DLL's address or null and none
        // keeps an older one.
        if (!*slots[i])
            complete = false;
    }
    if (!complete)
    {
        // A bridge of another build: bind nothing of it.
        UnLoadCEF();
        CLogWriter::WriteFormat(L"LoadWebBrowserDLL - 读取函数地址失败");
        return 0;
    }

    return m_pWB_CEF_InitEnvir(startInstance) != 0 ? -1 : 1;
}

void CCEF_Mgr::UnLoadCEF()
{
    if (!m_pInstance || !m_hCEFModule)
        return;
    // Null when LoadCEF is undoing a bridge that lacks this entry. The shutdown code lives in the
    // DLL, so it has to run before FreeLibrary.
    if (m_pWB_CEF_EnvirShutDown)
        m_pWB_CEF_EnvirShutDown();
    CLogWriter::WriteFormat("CCEF_Mgr::UnLoadCEF() End Exe m_pWB_CEF_EnvirShutDown, start freelibrary");
    FreeLibrary(m_hCEFModule);
    CLogWriter::WriteFormat("CCEF_Mgr::UnLoadCEF() End Exe m_pWB_CEF_EnvirShutDown, end freelibrary");
    // From here the wrappers answer 0 instead of jumping into unloaded code.
    ClearBinding();
}

void CCEF_Mgr::SetMainInstance(HINSTANCE instance)
{
    m_hMainInstance = instance;
}

HINSTANCE CCEF_Mgr::GetMainInstance()
{
    return m_hMainInstance;
}

HMODULE CCEF_Mgr::GetCEFModule()
{
    return m_hCEFModule;
}

// Gives a fresh GUID as text, or an empty string if none could be made, so callers have to test
// for empty.
std::string CCEF_Mgr::GetCEFModeID()
{
    // COM is released only when this call initialised it (a thread already in
    // another apartment mode answers RPC_E_CHANGED_MODE and must keep its count).
    HRESULT init = CoInitialize(NULL);
    GUID guid;
    HRESULT made = CoCreateGuid(&guid);
    // S_FALSE, meaning COM was already initialised on this thread in the same mode, also counts as
    // success and needs its matching release.
    if (SUCCEEDED(init))
        CoUninitialize();
    if (FAILED(made))
        return std::string();
    char text[64] = {0};
    // 32 hex digits and 4 dashes make 36 characters; the extra one is the terminating zero. The
    // text has no braces.
    _snprintf(text, 36 + 1, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
              (unsigned)guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
              guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return std::string(text);
}

// Wrappers: while unbound (no singleton, or the entry null) they call nothing and return 0.
#define CEF_MGR_BOUND(entry) (m_pInstance != NULL && (entry) != NULL)

// A 0 can be the bridge's own answer or mean unbound; the value alone does not tell which.
int CCEF_Mgr::CEF_CREATEMODULE(const char* moduleId, HWND parent, RECT rect, const char* url,
                               HINSTANCE instance, long unused)
{
    if (!CEF_MGR_BOUND(m_pWB_CEF_CreateModule))
        return 0;
    return m_pWB_CEF_CreateModule(moduleId, parent, rect, url, instance, unused);
}

int CCEF_Mgr::CEF_SETWEBURL(const char* moduleId, const char* url)
{
    if (!CEF_MGR_BOUND(m_pWB_CEF_SetWebURL))
        return 0;
    return m_pWB_CEF_SetWebURL(moduleId, url);
}

int CCEF_Mgr::CEF_SHOWMODULE(const char* moduleId, long showCommand)
{
    if (!CEF_MGR_BOUND(m_pWB_CEF_ShowModule))
        return 0;
    return m_pWB_CEF_ShowModule(moduleId, showCommand);
}

int CCEF_Mgr::CEF_ONNOTIFYPROC(const char* moduleId, long code, long data)
{
    if (!CEF_MGR_BOUND(m_pWB_CEF_OnNotifyProc))
        return 0;
    return m_pWB_CEF_OnNotifyProc(moduleId, code, data);
}

HWND CCEF_Mgr::CEF_GETSUBWND(const char* moduleId)
{
    if (!CEF_MGR_BOUND(m_pWB_CEF_GetSubWnd))
        return NULL;
    return m_pWB_CEF_GetSubWnd(moduleId);
}

// This wrapper, CEF_MOVEWINDOW and CEF_RELOADURL drop the bridge's answer and return 0 in every
// case, so the result says nothing about success.
int CCEF_Mgr::CEF_DESTROYMODULE(const char* moduleId)
{
    if (CEF_MGR_BOUND(m_pWB_CEF_DestroyModule))
        m_pWB_CEF_DestroyModule(moduleId);
    return 0;
}

int CCEF_Mgr::CEF_MOVEWINDOW(const char* moduleId, RECT* rect, int unused)
{
    if (CEF_MGR_BOUND(m_pWB_CEF_MoveWindow))
        m_pWB_CEF_MoveWindow(moduleId, rect, unused);
    return 0;
}

int CCEF_Mgr::CEF_RELOADURL(const char* moduleId, const char* url)
{
    if (CEF_MGR_BOUND(m_pWB_CEF_ReLoadUrl))
        m_pWB_CEF_ReLoadUrl(moduleId, url);
    return 0;
}

int CCEF_Mgr::CEF_REGISTERCALLBACK(const char* moduleId, tagCEF_REGISTER_CALLBACK_INFO* info)
{
    if (!CEF_MGR_BOUND(m_pWB_CEF_RegisterCallBack))
        return 0;
    return m_pWB_CEF_RegisterCallBack(moduleId, info);
}

// The strings cross the DLL boundary as std::string objects, so bridge and host must share the
// same C++ runtime.
int CCEF_Mgr::CEF_SENDPOSTREQUEST(const char* moduleId, std::string url, std::string body)
{
    if (!CEF_MGR_BOUND(m_pWB_CEF_SendPostRequest))
        return 0;
    return m_pWB_CEF_SendPostRequest(moduleId, url, body);
}

int CCEF_Mgr::CEF_SETOPENURLMODE(const char* moduleId, int mode)
{
    if (!CEF_MGR_BOUND(m_pWB_CEF_SetOpenUrlMode))
        return 0;
    return m_pWB_CEF_SetOpenUrlMode(moduleId, mode);
}

int CCEF_Mgr::CEF_ISWEBBROWSERCREATE(const char* moduleId)
{
    if (!CEF_MGR_BOUND(m_pWB_CEF_IsWebBrowserCreate))
        return 0;
    return m_pWB_CEF_IsWebBrowserCreate(moduleId);
}

int CCEF_Mgr::CEF_EXECUTEJSFUNCTION(const char* moduleId, std::string function, CEF_ArgList& args)
{
    if (!CEF_MGR_BOUND(m_pWB_CEF_ExecuteJSFunction))
        return 0;
    return m_pWB_CEF_ExecuteJSFunction(moduleId, function, args);
}

// args and result are references handed straight to the bridge. When unbound, result keeps what it
// held before, so old text can be mistaken for an answer.
int CCEF_Mgr::CEF_EXECUTEJSFUNCTIONFORRETVALUE(const char* moduleId, std::string function,
                                               CEF_ArgList& args, std::string& result)
{
    if (!CEF_MGR_BOUND(m_pWB_CEF_ExecuteJSFunctionForRetValue))
        return 0;
    return m_pWB_CEF_ExecuteJSFunctionForRetValue(moduleId, function, args, result);
}
