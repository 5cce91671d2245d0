/*
 * Starts and stops CEF for the process and drives one browser per CLumora through its
 * CMainClientHandler. Cef_Init comes first in each process: a sub-process does its whole work
 * inside it, while the browser process gets 0 and goes on. Cef_CreateBrowser only asks for a
 * browser, so the operations after it fetch the main browser from the handler and return early
 * while there is none. Calls into the page travel as kMsgHostToPage messages; a return value comes
 * back through a shared block named by a fresh GUID, which the caller polls.
 */
#include "Lumora.h"
#include "ClientHandler.h"
#include "HostRequests.h"
#include "shared/PageBridge.h"
#include "renderer/QNClientApp.h"
#include "shared/SharedBlock.h"
#include "pages/SchemePage.h"

#include "LogWriter.h"

#include <shellapi.h>

namespace {

const char kUserAgent[] =
    "Ambrith/3.1650.1562 Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/31.0.1650.57 Safari/537.36";
const int kRemoteDebuggingPort = 8088;
// Any local process could script the logged-in pages through the debugging
// port: it is open only when the program is started with this switch, or
// with this variable set to 1 in its environment.
const wchar_t kRemoteDebuggingSwitch[] = L"--remote-debugging";
const wchar_t kRemoteDebuggingVariable[] = L"VANTREL_REMOTE_DEBUGGING";
const DWORD kBrowserWindowStyle = 0x56010000;   // child, visible, clip children/siblings, tab stop
const DWORD kAnswerPollMs = 10;
// Returned for a sub-process that ended with 0, because 0 from Cef_Init tells the caller that it
// is the browser process and CEF is ready.
const int kSubProcessEndedWithZero = 99999;

// Only the bridge calls the static operations, on one thread.
bool s_bCefInitialised = false;
// The host's handler (browser process): told each browser's call token.
CQNCefJSHandler* s_pHostHandler = nullptr;

// Puts the cache beside the executable: C:\App\host.exe gives C:\App\cache-path.
std::wstring CachePath()
{
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n < MAX_PATH ? n : 0);
    return p.substr(0, p.rfind(L'\\')) + L"\\" + L"cache-path";
}

// Builds the list for a page call: 0 the function name, 1 whether an answer is awaited, 2 the id
// of the answer's block, and the arguments from 3 on. A call with two arguments therefore fills
// positions 3 and 4 and has five entries.
CefRefPtr<CefProcessMessage> CallMessage(const std::string& name, bool wait, const std::string& answerId,
                                         const std::vector<std::string>& args)
{
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(kMsgHostToPage);
    CefRefPtr<CefListValue> list = m->GetArgumentList();
    // host-side texts are in the system code page
    list->SetString(0, CefString(AnsiToWide(name)));
    list->SetString(1, wait ? "1" : "0");
    list->SetString(2, answerId);
    for (size_t i = 0; i < args.size(); ++i) list->SetString((int)i + 3, CefString(AnsiToWide(args[i])));
    return m;
}

// A task because CEF 3 wants cookies deleted on its IO thread, while CLumora::DeleteCookies may be
// called on another one.
class DeleteCookiesTask : public CefTask
{
public:
    void Execute() override
    {
        CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager();
        // With neither a URL nor a cookie name given, CEF deletes the cookies of all hosts.
        if (manager.get()) manager->DeleteCookies(CefString(), CefString());
    }
    IMPLEMENT_REFCOUNTING(DeleteCookiesTask);
};

}  // namespace

int RemoteDebuggingPortFor(const wchar_t* commandLine)
{
    if (!commandLine) return 0;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine, &argc);
    if (!argv) return 0;
    bool on = false;
    // Starts at 1, as argument 0 is the program itself. The whole argument must match, ignoring
    // case: --Remote-Debugging counts, --remote-debugging=1 does not.
    for (int i = 1; i < argc && !on; ++i) on = lstrcmpiW(argv[i], kRemoteDebuggingSwitch) == 0;
    // CommandLineToArgvW returns the array and its strings as one block, so a single LocalFree
    // releases both.
    LocalFree(argv);
    return on ? kRemoteDebuggingPort : 0;
}

int RemoteDebuggingPort()
{
    wchar_t value[4] = {};
    // The result is the length of the value: 0 when unset, 2 for "10", and the needed size when it
    // does not fit. Only the exact value "1" passes the test below; otherwise the command line
    // decides.
    DWORD n = GetEnvironmentVariableW(kRemoteDebuggingVariable, value, 4);
    if (n == 1 && value[0] == L'1') return kRemoteDebuggingPort;
    return RemoteDebuggingPortFor(GetCommandLineW());
}

struct CLumora::Private
{
    // Null until Cef_CreateBrowser and not reset afterwards, not even by Cef_CloseBrowser, so that
    // a further creation returns -1.
    CefRefPtr<CMainClientHandler> handler;
    // Kept here as well as in the handler, because the mode may be chosen before a handler exists.
    int openUrlMode = 0;
};

CLumora::CLumora() : m_pPrivate(new Private()) {}

CLumora::~CLumora()
{
    // the handler's dispatch thread holds it: stopped with its browser's owner
    if (m_pPrivate->handler.get()) m_pPrivate->handler->StopDispatch();
    delete m_pPrivate;
}

// Copies the handler reference and the mode, not the browser: both objects then drive the same
// one.
CLumora& CLumora::operator=(const CLumora& other)
{
    if (this != &other) *m_pPrivate = *other.m_pPrivate;
    return *this;
}

int CLumora::Cef_Init(HINSTANCE hInstance, CQNCefJSHandler* pJsHandler, std::string strObjectName,
                      std::vector<std::string>* pSnippets)
{
    if (s_bCefInitialised) return 0;
    CLogWriter::SetModule("CefBrowser", 30, NULL);
    CefMainArgs args(hInstance);
    CefRefPtr<QNClientApp> app = new QNClientApp();
    // The application object must be complete before CefExecuteProcess, which in a sub-process
    // returns only when that process's work is done.
    if (!strObjectName.empty()) app->SetObjectName(strObjectName);
    if (pSnippets) app->SetSnippets(*pSnippets);
    app->GetJsHandler()->SetHostHandler(pJsHandler);
    // Negative in the browser process, at once; in a sub-process, its exit code after it has
    // finished. The caller should end the process on a nonzero result of Cef_Init.
    int code = CefExecuteProcess(args, app.get());
    if (code < 0) {
        CefSettings settings;
        settings.single_process = false;
        // CEF runs its UI thread itself, so the host needs no CEF message loop, and the handler's
        // UI callbacks arrive on a thread other than the host's.
        settings.multi_threaded_message_loop = true;
        settings.cache_path = CachePath();
        settings.persist_session_cookies = true;
        settings.user_agent = kUserAgent;
        settings.locale = "zh-CN";
        settings.log_severity = LOGSEVERITY_DISABLE;
        settings.remote_debugging_port = RemoteDebuggingPort();
        // the application object serves only the sub-processes
        CefInitialize(args, settings, nullptr);
        // Only after CefInitialize, since scheme handler factories are registered with the running
        // browser process.
        scheme_page::RegisterClientSchemeFactory();
        s_pHostHandler = pJsHandler;
        if (pJsHandler) pJsHandler->SetHostRequests(BrowserHostRequests());
        s_bCefInitialised = true;
        return 0;
    }
    return code == 0 ? kSubProcessEndedWithZero : code;
}

// CEF expects this on the thread that called CefInitialize, once the browsers are closed. Without
// a successful Cef_Init, or when called twice, it does nothing.
void CLumora::Cef_Shutdown()
{
    if (!s_bCefInitialised) return;
    CefShutdown();
    s_bCefInitialised = false;
}

// Returns 0 once creation has been requested, which is before the browser exists;
// IsWebBrowserCreate tells when it does. The result is -1 when this object already has a handler
// or there is no memory for one. Window, token, flags and origin are set before CreateBrowser
// because CEF's threads may call the handler as soon as that is made.
int CLumora::Cef_CreateBrowser(HWND hHostWnd, RECT rect, std::string strUrl, bool bPopupsToHost)
{
    if (m_pPrivate->handler.get()) return -1;
    CefRefPtr<CMainClientHandler> handler = new (std::nothrow) CMainClientHandler();
    if (!handler.get()) return -1;
    m_pPrivate->handler = handler;
    handler->SetHostWnd(hHostWnd);
    // the secret the browser's render process puts into its synchronous calls
    // and the host checks: a second process can name blocks, not know this
    std::string token = MakeGuidText() + MakeGuidText();
    handler->SetCallToken(token);
    if (s_pHostHandler) s_pHostHandler->SetCallToken((int)(INT_PTR)hHostWnd, token);
    handler->m_bPopupsToHost = bPopupsToHost;
    handler->m_bHasPostOperator = m_pPrivate->openUrlMode == 1;
    CefWindowInfo info;
    info.SetAsChild(hHostWnd, rect);
    info.style = kBrowserWindowStyle;
    info.ex_style = 0;
    if (!strUrl.empty()) handler->SetStartUrl(strUrl);
    // Taken from the handler, not from strUrl: when strUrl is empty, the handler's own start
    // address is the one loaded, and the origin must belong to it.
    handler->SetPageOrigin(PageOrigin(handler->GetStartUrl()));
    CefBrowserHost::CreateBrowser(info, handler.get(), handler->GetStartUrl(), CefBrowserSettings());
    return 0;
}

int CLumora::Cef_CreateBrowser(HWND hHostWnd, std::string strUrl, bool bPopupsToHost)
{
    RECT rc = {};
    GetClientRect(hHostWnd, &rc);
    return Cef_CreateBrowser(hHostWnd, rc, strUrl, bPopupsToHost);
}

int CLumora::Cef_SetDefaultUrl(std::string strUrl)
{
    if (m_pPrivate->handler.get()) m_pPrivate->handler->SetStartUrl(strUrl);
    return 0;
}

int CLumora::Cef_LoadURL(std::string strUrl)
{
    CMainClientHandler* h = m_pPrivate->handler.get();
    CefRefPtr<CefBrowser> b = h ? h->GetMainBrowser() : nullptr;
    if (!b.get()) return 0;
    // Both steps come before the load is requested, because it proceeds on other threads and could
    // otherwise end before the flag is set or have its new acknowledgement forgotten.
    h->m_bReportLoadEnd = true;
    h->ForgetHostWndDelivery();
    // An empty address means loading the current page again.
    if (strUrl.empty()) b->Reload();
    else b->GetMainFrame()->LoadURL(strUrl);
    return 0;
}

int CLumora::Cef_OnSize(RECT rect)
{
    CMainClientHandler* h = m_pPrivate->handler.get();
    CefRefPtr<CefBrowser> b = h ? h->GetMainBrowser() : nullptr;
    if (!b.get()) return 0;
    HWND w = b->GetHost()->GetWindowHandle();
    HDWP dwp = BeginDeferWindowPos(1);
    // DeferWindowPos takes a size, not a corner: a rectangle of 10, 20, 810, 620 becomes 800 by
    // 600 at 10, 20. It returns null on failure, and then there is nothing left to end.
    if (dwp) dwp = DeferWindowPos(dwp, w, nullptr, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, SWP_NOZORDER);
    if (dwp) EndDeferWindowPos(dwp);
    return 0;
}

int CLumora::Cef_OnSize(UINT nType, long)
{
    // A minimised window has an empty client area; the browser keeps its last size instead of
    // shrinking to nothing.
    if (nType == SIZE_MINIMIZED) return 0;
    CMainClientHandler* h = m_pPrivate->handler.get();
    if (!h) return 0;
    RECT rc = {};
    GetClientRect(h->GetHostWnd(), &rc);
    return Cef_OnSize(rc);
}

int CLumora::Cef_OnFocus()
{
    CMainClientHandler* h = m_pPrivate->handler.get();
    CefRefPtr<CefBrowser> b = h ? h->GetMainBrowser() : nullptr;
    // Posted rather than sent, as the window belongs to CEF's UI thread and the caller should not
    // wait for it.
    if (b.get()) PostMessageW(b->GetHost()->GetWindowHandle(), WM_SETFOCUS, 0, 0);
    return 0;
}

// Passes the text as the only argument of the page function "ExecuteFunction", without awaiting an
// answer. The list has CallMessage's layout but is built here because CallMessage would convert
// the UTF-8 text as if it were in the system code page.
void CLumora::Cef_JsFunCallback(std::string strText)
{
    CMainClientHandler* h = m_pPrivate->handler.get();
    CefRefPtr<CefBrowser> b = h ? h->GetMainBrowser() : nullptr;
    if (!b.get()) return;
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(kMsgHostToPage);
    CefRefPtr<CefListValue> list = m->GetArgumentList();
    list->SetString(0, "ExecuteFunction");
    list->SetString(1, "0");
    list->SetString(2, "");
    list->SetString(3, strText);   // UTF-8
    b->SendProcessMessage(PID_RENDERER, m);
}

// True means only that there was a browser to send to; whether the function exists or ran is not
// reported.
bool CLumora::Cef_ExecuteJSFunction(std::string strFunName, std::vector<std::string>& vecArgs)
{
    CMainClientHandler* h = m_pPrivate->handler.get();
    CefRefPtr<CefBrowser> b = h ? h->GetMainBrowser() : nullptr;
    if (!b.get()) return false;
    b->SendProcessMessage(PID_RENDERER, CallMessage(strFunName, false, "", vecArgs));
    return true;
}

// Blocks the calling thread until the answer is there. Returns 1 when answered, 0 when the call
// could not be sent, and -1 when the time ran out. A timeout of 0 gives -1 without a look at the
// block, and a negative one becomes a huge unsigned number: -1 waits up to about 49 days.
int CLumora::Cef_ExecuteJSFunctionForRetValue(std::string strFunName, std::vector<std::string>& vecArgs,
                                              std::string& strResult, int nTimeoutMs)
{
    CMainClientHandler* h = m_pPrivate->handler.get();
    CefRefPtr<CefBrowser> b = h ? h->GetMainBrowser() : nullptr;
    if (!b.get()) return 0;
    std::string id = MakeGuidText();
    if (!b->SendProcessMessage(PID_RENDERER, CallMessage(strFunName, true, id, vecArgs))) return 0;
    DWORD start = GetTickCount();
    // unsigned difference: safe across the tick counter's wrap
    while (GetTickCount() - start < (DWORD)nTimeoutMs) {
        SharedBlock block;
        if (block.Open(id.c_str())) {
            std::string name;
            std::vector<std::string> items;
            // the render process creates the block before it writes the list:
            // an unwritten block (no length yet) is waited for like a missing one
            int ok = block.ReadList(&name, &items);
            block.Close();
            if (ok) {
                // An empty list still counts as an answer and leaves strResult as the caller
                // passed it.
                if (!items.empty()) strResult = items[0];
                return 1;
            }
        }
        Sleep(kAnswerPollMs);
    }
    return -1;
}

// Returns -1 only when this call began the close of an existing browser. The result is 0 when
// there is no handler, when the browser is still being created, or when a close is already under
// way.
int CLumora::Cef_CloseBrowser()
{
    CMainClientHandler* h = m_pPrivate->handler.get();
    if (!h) return 0;
    CefRefPtr<CefBrowser> b = h->GetMainBrowser();
    if (!b.get()) {
        // Closed while the browser is still being created (its window and
        // render process starting): it closes as soon as it exists, and the
        // dispatch to the host ends now, not with the last reference.
        h->m_bCloseAsked = true;
        h->m_bCloseOnCreate = true;
        // Looked up a second time after the flag is set: the browser may have appeared between the
        // first look and the flag, too early for its creation to notice the flag.
        b = h->GetMainBrowser();
        if (b.get() && !h->m_bMainClosing) b->GetHost()->CloseBrowser(true);
        h->StopDispatch();
        return 0;
    }
    // The browser's close runs later on the UI thread (DoClose sets
    // m_bMainClosing there); a request already made counts as under way.
    if (h->m_bMainClosing || h->m_bCloseAsked.exchange(true)) return 0;
    // The argument forces the close, so a page's unload handler cannot hold it up. Only the first
    // request gets here, as exchange returns true to later ones.
    b->GetHost()->CloseBrowser(true);
    h->StopDispatch();
    return -1;
}

int CLumora::Cef_GetPostRequestText()
{
    CMainClientHandler* h = m_pPrivate->handler.get();
    return h ? h->GetPostRequestText() : 0;
}

int CLumora::Cef_GetWebSourceText()
{
    CMainClientHandler* h = m_pPrivate->handler.get();
    return h ? h->GetWebSourceText() : 0;
}

int CLumora::Cef_SendPostRequest(std::string strUrl, std::string strBody)
{
    CMainClientHandler* h = m_pPrivate->handler.get();
    CefRefPtr<CefBrowser> b = h ? h->GetMainBrowser() : nullptr;
    if (!b.get()) return 0;
    // Raised before LoadRequest, so that it already holds when the handler's callbacks for this
    // load run.
    h->m_bHasPostOperator = true;
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(strUrl);
    CefRefPtr<CefPostData> post = CefPostData::Create();
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    // CEF copies the bytes, so strBody need not outlive the call.
    element->SetToBytes(strBody.size(), strBody.data());
    post->AddElement(element);
    request->SetPostData(post);
    CefRequest::HeaderMap headers;
    headers.insert(std::make_pair(CefString("X-My-Header"), CefString("My Header Value")));
    request->SetHeaderMap(headers);
    b->GetMainFrame()->LoadRequest(request);
    return 1;
}

bool CLumora::IsWebBrowserCreate()
{
    CMainClientHandler* h = m_pPrivate->handler.get();
    return h && h->GetMainBrowser().get() != nullptr;
}

// The result says whether the task was posted, not whether cookies were deleted; that happens
// later on the IO thread.
bool CLumora::DeleteCookies()
{
    return CefPostTask(TID_IO, new DeleteCookiesTask());
}

// Only mode 1 is told apart from the rest: it sets m_bHasPostOperator, at once in an existing
// handler and otherwise when Cef_CreateBrowser makes one.
int CLumora::Cef_SetOpenUrlMode(int nMode)
{
    m_pPrivate->openUrlMode = nMode;
    if (m_pPrivate->handler.get()) m_pPrivate->handler->m_bHasPostOperator = nMode == 1;
    return 0;
}
