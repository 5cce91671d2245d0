// The module window: turns the embedded browser's messages to its host window
// into named events for the host's callback, and answers synchronous page
// calls. Runs on the thread that created the window (the shell's UI thread).
#include "AnalyseJSHandler.h"
#include "ModuleRegistry.h"
#include "SyncCallTransport.h"

#include "host/BrowserHostMessage.h"
#include "shared/PageBridge.h"
#include "shared/SharedBlock.h"

#include "RefusalLog.h"
#include "UrlOrigin.h"
#include "LogWriter.h"

#include <cstdio>
#include "CodePageText.h"

namespace {

const int kMaxNarrowedBytes = 999;
// A page call's texts plus the list's length fields.
const size_t kMaxSyncCallPayloadBytes = kMaxPageRequestBytes + 65536;
const size_t kNumberTextBytes = 50;

// A wide text of the browser in the system code page, cut to at most 999
// bytes at a character boundary.
std::string NarrowToAnsi(const wchar_t* text)
{
    return text ? codepage::WideToAnsiCut(text, kMaxNarrowedBytes) : std::string();
}

std::string NumberText(WPARAM value)
{
    char text[kNumberTextBytes];
    _snprintf(text, sizeof text, "%d", (int)value);
    text[sizeof text - 1] = '\0';
    return text;
}

// Runs the host's callback for the record, when there is one. The caller
// holds the locks the message names; the callback may call the bridge again
// on this thread (the locks are recursive) and may even destroy the module,
// so nothing of the record is touched after it returns.
void Deliver(ModuleRecord* record, JSEventRecord* event)
{
    if (!record || !record->callbackInfo.pfnCallback) return;
    std::string id = record->strModuleId;
    record->callbackInfo.pfnCallback(id.c_str(), &record->callbackInfo, event);
}

// Delivery under both registries' locks, mapOpenWeb's first.
void DeliverUnderBothLocks(HWND hWnd, JSEventRecord* event)
{
    CRegistryLock<CModulesById> byId(mapOpenWeb);
    CRegistryLock<CModulesByWindow> byWindow(mapWebWindow);
    Deliver(mapWebWindow.Find(hWnd), event);
}

void DeliverUnderWindowLock(HWND hWnd, JSEventRecord* event)
{
    CRegistryLock<CModulesByWindow> byWindow(mapWebWindow);
    Deliver(mapWebWindow.Find(hWnd), event);
}

void OnLoadUrlFinish(HWND hWnd, LPARAM lParam)
{
    CRegistryLock<CModulesByWindow> byWindow(mapWebWindow);
    ModuleRecord* record = mapWebWindow.Find(hWnd);
    if (!record || !record->callbackInfo.pfnCallback || record->bReLoadUrl != 1) return;
    // once per creation or reload, however many loads finish
    record->bReLoadUrl = 0;
    CLogWriter::WriteFormat(
        "[WndProc] Recv Msg = WM_USER_LOAD_URL_FINISH , bReLoadUrl=%d, lparam=%d, Start Notify App ", 0, (int)lParam);
    JSEventRecord event;
    event.strName = "Evt_CompletedPageLoaded";
    event.vecArgs.push_back("1");
    Deliver(record, &event);
}

// The browser's request behind a message's key; a key that no request of
// this process's browser has (another process sent the message) is refused.
bool TakeRequest(HWND hWnd, UINT message, LPARAM key, HostRequest* request)
{
    if (CAnalyseJSHandler::FindHostRequest(hWnd, message, key, request)) return true;
    static RefusalLog s_refusals;
    s_refusals.Write("[WndProc] Recv Msg = 0x%X refused: no request of this window's browser has key %ld",
                     message, (long)key);
    return false;
}

// Names of the events this window raises itself from the browser's own
// messages (the synchronous call's included): an asynchronous page call under
// one of them would pass for the browser (a new tab, a tab title) or for a
// synchronous call, which only the main frame of the host's page can make.
bool IsOwnEventName(const std::string& name)
{
    static const char* const kOwn[] = {
        kSyncCallName,          "Evt_OpenNewUrl",       "Evt_RetSetWebTitle", "Evt_DownFileResult",
        "Evt_CompletedPageLoaded", "Evt_Ret_Post_Content", "Evt_Ret_WebSource", weborigin::kPageOriginEvent,
    };
    for (const char* own : kOwn)
        if (name == own) return true;
    return false;
}

// A line of a page call, in the window's bounded log (a page calls at will).
void WriteCallLine(HWND hWnd, const char* format, const char* name, int size = -1)
{
    CRegistryLock<CModulesByWindow> byWindow(mapWebWindow);
    ModuleRecord* record = mapWebWindow.Find(hWnd);
    if (record) record->callLog.Write(format, name, size);
}

// A failed write of a call's result: a file another process holds may cause it at will.
void LogResultNotWritten(int id, DWORD error)
{
    static BoundedLog s_lines;
    s_lines.Write("WM_WEB_CALLBACK_JSFUNC_RET  ,result file %d not written, error %lu", id, error);
}

void OnPageCall(HWND hWnd, LPARAM lParam)
{
    HostRequest request;
    if (!TakeRequest(hWnd, WM_JS_EXE_CALLBACK_FUNC, lParam, &request) || request.name.empty()) return;
    if (IsOwnEventName(request.name)) {
        static RefusalLog s_refusals;
        s_refusals.Write("[WndProc] Recv Msg = WM_JS_EXE_CALLBACK_FUNC refused: a page call may not be named %s",
                         request.name.c_str());
        for (auto& a : request.args) ScrubText(&a);
        return;
    }
    JSEventRecord event;
    event.strName = request.name;
    event.vecArgs.swap(request.args);
    if (event.strName == "Evt_ChangeMapState")
        WriteCallLine(hWnd, "[WndProc] Recv Msg = WM_JS_EXE_CALLBACK_FUNC , state=%s JS Load Finish ",
                      "JS_EVT_CHANGEMAPSTATE");
    DeliverUnderBothLocks(hWnd, &event);
}

// The call's first item is the token of the window's browser: checked (in
// time independent of where the texts differ) and taken off the arguments.
bool CarriesToken(HWND hWnd, std::vector<std::string>* args)
{
    std::string expected = CAnalyseJSHandler::CallToken(hWnd);
    if (expected.empty() || args->empty() || (*args)[0].size() != expected.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < expected.size(); ++i) diff |= (unsigned char)((*args)[0][i] ^ expected[i]);
    ScrubText(&expected);
    if (diff) return false;
    ScrubText(&(*args)[0]);
    args->erase(args->begin());
    return true;
}

// The shell's side of a synchronous page call: the block named by the id
// holds [name, token, args...]; the callback's answer goes to the result file.
void OnSyncPageCall(HWND hWnd, WPARAM wParam)
{
    int id = (int)wParam;
    SharedBlock block;
    if (!block.Open(SyncCallBlockName(id).c_str())) return;
    JSEventRecord event;
    // A call of some hundred megabytes, copied on its way, would exhaust this
    // 32-bit process: refused before anything of it is copied.
    if (block.PayloadLength() > (int)kMaxSyncCallPayloadBytes) {
        static RefusalLog s_refusals;
        s_refusals.Write("WM_WEB_CALLBACK_JSFUNC_RET  ,block %d refused: more than %u bytes", id,
                         (unsigned)kMaxSyncCallPayloadBytes);
        block.Wipe();
        block.Close();
        if (!WriteResultFile(id, kPageRequestTooLong)) LogResultNotWritten(id, GetLastError());
        return;
    }
    // every count and length in the block is checked against the mapped size
    if (!block.ReadList(&event.strName, &event.vecArgs)) {
        static RefusalLog s_refusals;
        s_refusals.Write("WM_WEB_CALLBACK_JSFUNC_RET  ,block %d refused: no well-formed call in it", id);
        event.strName.clear();
        event.vecArgs.clear();
    } else if (!CarriesToken(hWnd, &event.vecArgs)) {
        // any process may name a block of its own here: only the render
        // process of this window's browser knows the token
        static RefusalLog s_refusals;
        s_refusals.Write("WM_WEB_CALLBACK_JSFUNC_RET  ,block %d refused: not from this window's browser", id);
        for (auto& a : event.vecArgs) ScrubText(&a);
        event.strName.clear();
        event.vecArgs.clear();
    }
    // the call may carry a login password: nothing of it stays in the block
    block.Wipe();
    block.Close();
    if (!event.strName.empty()) DeliverUnderWindowLock(hWnd, &event);
    WriteCallLine(hWnd, "WM_WEB_CALLBACK_JSFUNC_RET  ,fun=%s RetValue size=%d ", event.strName.c_str(),
                  (int)event.strResult.size());
    // written also when no callback ran: the page then gets the empty answer
    if (!WriteResultFile(id, event.strResult)) LogResultNotWritten(id, GetLastError());
    for (auto& a : event.vecArgs) ScrubText(&a);
    ScrubText(&event.strResult);
}

}  // namespace

LRESULT CALLBACK ModuleWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_USER_OPEN_NEW_URL: {
        HostRequest request;
        if (!TakeRequest(hWnd, message, lParam, &request)) return 0;
        JSEventRecord event;
        event.strName = "Evt_OpenNewUrl";
        event.vecArgs.push_back(NarrowToAnsi(request.wide.c_str()));
        DeliverUnderBothLocks(hWnd, &event);
        return 0;
    }
    case WM_USER_DOWNLOAD_FINISH:
    case WM_USER_DOWNLOAD_FAILED: {
        JSEventRecord event;
        event.strName = "Evt_DownFileResult";
        event.vecArgs.push_back(message == WM_USER_DOWNLOAD_FINISH ? "1" : "0");
        event.vecArgs.push_back("");
        DeliverUnderBothLocks(hWnd, &event);
        return 0;
    }
    case WM_USER_SET_WEB_TITLE: {
        HostRequest request;
        if (!TakeRequest(hWnd, message, lParam, &request)) return 0;
        JSEventRecord event;
        event.strName = "Evt_RetSetWebTitle";
        event.vecArgs.push_back(NumberText(wParam));
        event.vecArgs.push_back(NarrowToAnsi(request.wide.c_str()));
        DeliverUnderBothLocks(hWnd, &event);
        return 0;
    }
    case WM_USER_PAGE_ORIGIN: {
        // where the module's address landed: the host decides on it which of
        // its pages it answers
        HostRequest request;
        if (!TakeRequest(hWnd, message, lParam, &request)) return 0;
        JSEventRecord event;
        event.strName = weborigin::kPageOriginEvent;
        event.vecArgs.push_back(request.text);
        DeliverUnderBothLocks(hWnd, &event);
        return 0;
    }
    case WM_USER_LOADURL_ERROR:
    {
        // the int wParam points to stays 0: the browser shows its error page.
        // Any process may post it, and a page's frames fail loads at will.
        static BoundedLog s_lines;
        s_lines.Write("[WndProc] Recv Msg = WM_USER_LOADURL_ERROR , %d ", (int)wParam);
        return 0;
    }
    case WM_USER_LOAD_URL_FINISH:
        OnLoadUrlFinish(hWnd, lParam);
        return 0;
    case WM_JS_EXE_CALLBACK_FUNC:
        OnPageCall(hWnd, lParam);
        return 0;
    case WM_USER_RET_POST_CONTENT: {
        HostRequest request;
        if (!TakeRequest(hWnd, message, lParam, &request)) return 0;
        JSEventRecord event;
        event.strName = "Evt_Ret_Post_Content";
        event.vecArgs.push_back(NumberText(wParam));
        event.vecArgs.push_back(request.text);
        // the page text after a POST may echo what was posted: its length only
        char length[48];
        _snprintf(length, sizeof length, "<%u bytes>", (unsigned)event.vecArgs[1].size());
        length[sizeof length - 1] = '\0';
        CLogWriter::WriteFormat("[WndProc] Recv Msg = WM_USER_RET_POST_CONTENT , %d,%s ", (int)wParam, length);
        DeliverUnderWindowLock(hWnd, &event);
        return 0;
    }
    case WM_USER_RET_WEB_SOURCE: {
        HostRequest request;
        if (!TakeRequest(hWnd, message, lParam, &request)) return 0;
        JSEventRecord event;
        event.strName = "Evt_Ret_WebSource";
        event.vecArgs.push_back(request.text);
        DeliverUnderWindowLock(hWnd, &event);
        return 0;
    }
    case WM_WEB_RESERVED_501:
        return 0;
    case WM_WEB_CALLBACK_JSFUNC_RET:
        OnSyncPageCall(hWnd, wParam);
        return 0;
    case WM_CREATE:
    case WM_DESTROY:
    case WM_TIMER:
    case WM_HOTKEY:
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        return 1;
    default:
        return DefWindowProcW(hWnd, message, wParam, lParam);
    }
}
