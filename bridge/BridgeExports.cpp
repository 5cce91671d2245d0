// The bridge's exported functions. They run on the caller's thread: the
// shell's UI thread, and for CEF_ExecuteJSFunction also its forwarding
// threads; every function that takes a module id holds mapOpenWeb's lock from
// the lookup to the end.
#include "AnalyseJSHandler.h"
#include "CodePageText.h"
#include "ModuleInterface.h"
#include "ModuleRegistry.h"
#include "SaffrelApi.h"

#include "LogWriter.h"

#include <cstdio>

namespace {

const char kPageObjectName[] = "qnCefJsHandler_googleV8";
const int kAlreadyStarted = CEF_INITENVIR_ALREADY_STARTED;
const int kRetValueTimeoutMs = 200;
const int kClassNameChars = 100;        // at most 99 characters
const size_t kDebugTextChars = 600;

// Shared by every process that loads this file of the bridge (the shell and
// each CEF sub-process, which are the same executable): a data section of the
// library shared between processes. The flag is set by the first start-up in
// any process and never cleared; the count goes up with every start-up and
// down with every shut-down. Sub-processes never shut down, so the count keeps
// one for each that has started.
struct SharedInitState
{
    volatile LONG lInitialised;
    volatile LONG lInitCount;
};
static_assert(sizeof(SharedInitState) == 8, "the shared section holds 8 bytes");
SharedInitState g_shared __attribute__((section(".shared"), shared)) = {0, 0};

// This process only (the caller's thread; only the shell's main thread starts and stops).
bool g_bInitCEF = false;        // the environment was started in this process
bool g_bMainProcess = false;    // this process found the shared flag clear
CAnalyseJSHandler* g_pJsHandler = nullptr;   // lives until the process ends

// A page function's name and parameter list, from which its snippet is built.
struct PageFunction
{
    const char* name;
    const char* params;
};
const PageFunction kPageFunctions[] = {
    {"ExcuteFunction", "strJson"},
    {"ExecuteFunctionSync", "strJson"},
    {"Evt_ReturnCircleSelect", "Lng, Lat, Radius"},
    {"Evt_ReturnRectSelect", "Left, Top, Right, Bottom, Height, Width"},
    {"Evt_ReturnPolygonSelect", "strParameter"},
    {"Evt_ReturnPOISelect", "nLng, nLat"},
    {"Evt_ReturnCircleSelectOfBus", "Lng, Lat, Radius"},
    {"Evt_ReturnRectSelectOfBus", "Left, Top, Right, Bottom"},
    {"Evt_ReturnSelection", "ID, Type"},
    {"Evt_ReturnMapChangeRect", "Left, Top, Right, Bottom"},
    {"Evt_OnReturnPlayHisPosition", "Flag, Position, XCoord, YCoord"},
    {"Evt_OnFinishDrawLayer", ""},
    {"Evt_MouseMoveObject", "ID, Type, ScreenX, ScreenY, MapX, MapY"},
    {"Evt_ChangeMapState", "IsSuccess"},
    {"Evt_ReturnSpecialPoint", "strPointInfo"},
};
static_assert(sizeof(kPageFunctions) / sizeof(kPageFunctions[0]) == 15, "fifteen page functions");

std::vector<std::string> BuildSnippets()
{
    std::vector<std::string> out;
    for (const PageFunction& s : kPageFunctions) {
        std::string n = s.name;
        std::string p = s.params;
        out.push_back(std::string(kPageObjectName) + "." + n + " = function(" + p + ") {    native function " + n +
                      "();    return " + n + "(" + p + ");};");
    }
    return out;
}

// With a module still open the shell unloads the bridge all the same; its
// windows and CEF's threads still run code of this library and of the
// browser it links, so the library then stays loaded to the end of the process.
void PinLibrary()
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       (LPCWSTR)&PinLibrary, &self);
}

typedef CRegistryLock<CModulesById> CByIdLock;

// The record of an id, created when missing (callers hold mapOpenWeb's lock).
ModuleRecord* FindOrCreate(const char* moduleId)
{
    ModuleRecord* r = mapOpenWeb.Find(moduleId);
    if (r) return r;
    r = new ModuleRecord();
    r->strClassName = NewGuidText();
    r->strModuleId = moduleId;
    mapOpenWeb.Insert(moduleId, r);
    return r;
}

}  // namespace

extern "C" int CEF_InitEnvir(HINSTANCE instance)
{
    CLogWriter::WriteFormat("[IN CEF_InitEnvir] ,Init=%d", (int)g_bInitCEF);
    if (InterlockedCompareExchange(&g_shared.lInitialised, 1, 0) == 0) g_bMainProcess = true;
    InterlockedIncrement(&g_shared.lInitCount);   // also when this ends with -22
    int result = kAlreadyStarted;
    size_t snippetCount = 0;
    if (!g_bInitCEF) {
        std::vector<std::string> snippets = BuildSnippets();
        snippetCount = snippets.size();
        g_pJsHandler = new CAnalyseJSHandler();
        g_bInitCEF = true;
        // in a CEF sub-process this runs the sub-process to its end
        result = CLumora::Cef_Init(instance, g_pJsHandler, kPageObjectName, &snippets);
    }
    CLogWriter::WriteFormat("[OUT CEF_InitEnvir],[nRet=%d],Init=%d,InitCount=%d,JSFunc=%d", result, (int)g_bInitCEF,
                            (int)g_shared.lInitCount, (int)snippetCount);
    return result;
}

extern "C" int CEF_EnvirShutDown()
{
    int size = (int)mapOpenWeb.Size();
    wchar_t text[kDebugTextChars];
    _snwprintf(text, kDebugTextChars, L"Start CEF_EnvirShutDown size=%d,InitCEF=%d,MainProcess=%d\n", size,
               (int)g_bInitCEF, (int)g_bMainProcess);
    text[kDebugTextChars - 1] = L'\0';
    OutputDebugStringW(text);
    CLogWriter::WriteFormat("Start CEF_EnvirShutDown size=%d,InitCEF=%d,MainProcess=%d", size, (int)g_bInitCEF,
                            (int)g_bMainProcess);
    InterlockedDecrement(&g_shared.lInitCount);
    int result = 0;
    {
        CByIdLock byId(mapOpenWeb);
        if (mapOpenWeb.Size() == 0) {
            CLumora::Cef_Shutdown();
            g_bInitCEF = false;
            result = 1;
        } else {
            PinLibrary();   // CEF keeps running for the open modules
        }
    }
    CLogWriter::WriteFormat("End CEF_EnvirShutDown Rest InitCount=%d, mapOpenWeb size=%d/%d,nRet=%d",
                            (int)g_shared.lInitCount, (int)mapOpenWeb.Size(), (int)mapWebWindow.Size(), result);
    return result;
}

extern "C" int CEF_CreateModule(const char* moduleId, HWND parent, RECT rect, const char* url, HINSTANCE instance,
                                long)
{
    if (!g_bInitCEF || !moduleId) return 0;
    CByIdLock byId(mapOpenWeb);
    ModuleRecord* r = FindOrCreate(moduleId);
    if (url) r->strUrl = url;
    CLogWriter::WriteFormat("[CEF_CreateModule] Start CreateWindow  %s ", "");
    if (!r->hWnd) {
        wchar_t className[kClassNameChars];
        codepage::AnsiToWideBuffer(r->strClassName.c_str(), className, kClassNameChars);
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(WNDCLASSEXW);
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = ModuleWndProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
        wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
        wc.lpszClassName = className;
        RegisterClassExW(&wc);   // a class left from an earlier window of this record is fine
        r->hWnd = CreateWindowExW(0, className, nullptr, WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, instance, nullptr);
    }
    CLogWriter::WriteFormat("[CEF_CreateModule] End CreateWindow , hWndParent=%d,hWebWnd=%d ", (int)(INT_PTR)parent,
                            (int)(INT_PTR)r->hWnd);
    if (!r->hWnd) return 0;   // the record stays; the call may be repeated
    mapWebWindow.Insert(r->hWnd, r);
    if (!r->pBrowser) {
        r->pBrowser = new CLumora();
        r->bReLoadUrl = 1;
        r->pBrowser->Cef_SetOpenUrlMode(r->nOpenUrlMode);
        RECT client = {};
        GetClientRect(r->hWnd, &client);
        CLogWriter::WriteFormat("[CEF_CreateModule] Start Cef_CreateBrowser :%s ", LoggableUrl(r->strUrl.c_str()).c_str());
        r->pBrowser->Cef_CreateBrowser(r->hWnd, client, r->strUrl, r->callbackInfo.byPopupsToHost != 0);
        CLogWriter::WriteFormat("[CEF_CreateModule] End Cef_CreateBrowser :%s ", "");
    }
    ShowWindow(r->hWnd, SW_SHOW);
    return 1;
}

extern "C" int CEF_RegisterCallBack(const char* moduleId, tagCEF_REGISTER_CALLBACK_INFO* info)
{
    if (!moduleId) return 0;
    CByIdLock byId(mapOpenWeb);
    ModuleRecord* r = FindOrCreate(moduleId);
    if (info) memcpy(&r->callbackInfo, info, sizeof(tagCEF_REGISTER_CALLBACK_INFO));
    return 1;
}

extern "C" int CEF_SetWebURL(const char* moduleId, const char* url)
{
    if (!moduleId) return 0;
    CByIdLock byId(mapOpenWeb);
    FindOrCreate(moduleId)->strUrl = url ? url : "";
    return 1;
}

extern "C" int CEF_ShowModule(const char* moduleId, long showCommand)
{
    if (!moduleId) return 0;
    CByIdLock byId(mapOpenWeb);
    ModuleRecord* r = mapOpenWeb.Find(moduleId);
    if (!r) return 0;
    if (r->hWnd) ShowWindow(r->hWnd, (int)showCommand);
    return 1;
}

extern "C" int CEF_OnNotifyProc(const char* moduleId, long code, long data)
{
    unsigned short kind = (unsigned short)(((unsigned long)code >> 16) & 0xFFFF);
    if (kind == MODULE_KIND_MOVE)
        CEF_MoveWindow(moduleId, (RECT*)(INT_PTR)data, 1);
    else if (kind == MODULE_KIND_RELOAD_URL)
        CEF_ReLoadUrl(moduleId, nullptr);
    return 1;
}

extern "C" HWND CEF_GetSubWnd(const char* moduleId)
{
    if (!moduleId) return nullptr;
    CByIdLock byId(mapOpenWeb);
    ModuleRecord* r = mapOpenWeb.Find(moduleId);
    return r ? r->hWnd : nullptr;
}

extern "C" int CEF_DestroyModule(const char* moduleId)
{
    if (!moduleId) return 0;
    CLogWriter::WriteFormat("Start CEF_DestroyModule size=%d,InitCEF=%d", (int)mapOpenWeb.Size(), (int)g_bInitCEF);
    HWND window = nullptr;
    {
        CByIdLock byId(mapOpenWeb);
        ModuleRecord* r = mapOpenWeb.Find(moduleId);
        if (r) {
            if (r->pBrowser) {
                r->pBrowser->Cef_CloseBrowser();
                delete r->pBrowser;
                r->pBrowser = nullptr;
            }
            window = r->hWnd;
            if (window) mapWebWindow.Erase(window);
            mapOpenWeb.Erase(moduleId);
            delete r;
        }
    }
    int destroyed = 0;
    // a later window of the same handle gets its own browser's token
    if (window && g_pJsHandler) g_pJsHandler->SetCallToken((int)(INT_PTR)window, std::string());
    if (window) destroyed = DestroyWindow(window) ? 1 : 0;   // the window class stays registered
    CLogWriter::WriteFormat("End CEF_DestroyModule size=%d,InitCEF=%d,DestroyStatus=%d", (int)mapOpenWeb.Size(),
                            (int)g_bInitCEF, destroyed);
    return destroyed;
}

extern "C" int CEF_MoveWindow(const char* moduleId, RECT* rect, int)
{
    if (!moduleId || !rect) return 0;
    CByIdLock byId(mapOpenWeb);
    ModuleRecord* r = mapOpenWeb.Find(moduleId);
    if (r && r->hWnd && r->pBrowser) {
        MoveWindow(r->hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        RECT client = {};
        GetClientRect(r->hWnd, &client);
        r->pBrowser->Cef_OnSize(client);
    }
    return 1;
}

extern "C" int CEF_ReLoadUrl(const char* moduleId, const char* url)
{
    if (!moduleId) return 0;
    CByIdLock byId(mapOpenWeb);
    ModuleRecord* r = mapOpenWeb.Find(moduleId);
    if (r && r->pBrowser) {
        r->bReLoadUrl = 1;
        // the stored URL serves when none is given, and stays as it is
        std::string target = url ? url : r->strUrl;
        CLogWriter::WriteFormat("Start CEF_ReLoadUrl:%s ", LoggableUrl(target.c_str()).c_str());
        r->pBrowser->Cef_LoadURL(target);
    }
    return 1;
}

extern "C" int CEF_ExecuteJSFunction(const char* moduleId, std::string function, CEF_ArgList& args)
{
    if (!moduleId) return 0;
    CByIdLock byId(mapOpenWeb);
    ModuleRecord* r = mapOpenWeb.Find(moduleId);
    if (r && r->pBrowser) r->pBrowser->Cef_ExecuteJSFunction(function, args);
    return 1;
}

extern "C" int CEF_ExecuteJSFunctionForRetValue(const char* moduleId, std::string function, CEF_ArgList& args,
                                                std::string& result)
{
    if (!moduleId) return 0;
    // the lock stays held while the page answers (at most the time-out)
    CByIdLock byId(mapOpenWeb);
    ModuleRecord* r = mapOpenWeb.Find(moduleId);
    if (!r || !r->pBrowser) return 0;
    return r->pBrowser->Cef_ExecuteJSFunctionForRetValue(function, args, result, kRetValueTimeoutMs);
}

extern "C" int CEF_SendPostRequest(const char* moduleId, std::string url, std::string body)
{
    if (!moduleId) return 0;
    CByIdLock byId(mapOpenWeb);
    ModuleRecord* r = mapOpenWeb.Find(moduleId);
    if (!r || !r->pBrowser) return 0;
    return r->pBrowser->Cef_SendPostRequest(url, body);
}

extern "C" int CEF_GetWebSourceText(const char* moduleId)
{
    if (!moduleId) return 0;
    CByIdLock byId(mapOpenWeb);
    ModuleRecord* r = mapOpenWeb.Find(moduleId);
    if (r && r->pBrowser) r->pBrowser->Cef_GetWebSourceText();   // the text arrives as "Evt_Ret_WebSource"
    return 1;
}

extern "C" int CEF_SetOpenUrlMode(const char* moduleId, int mode)
{
    if (!moduleId) return 0;
    CByIdLock byId(mapOpenWeb);
    ModuleRecord* r = mapOpenWeb.Find(moduleId);
    if (r) {
        r->nOpenUrlMode = mode;
        if (r->pBrowser) r->pBrowser->Cef_SetOpenUrlMode(mode);
    }
    return 1;
}

extern "C" int CEF_IsWebBrowserCreate(const char* moduleId)
{
    if (!moduleId) return 0;
    CByIdLock byId(mapOpenWeb);
    ModuleRecord* r = mapOpenWeb.Find(moduleId);
    return r && r->pBrowser && r->pBrowser->IsWebBrowserCreate() ? 1 : 0;
}

extern "C" int CEF_DeleteCookies()
{
    return CLumora::DeleteCookies() ? 1 : 0;
}
