// The embedded browser under real conditions: this program is also the render
// process (CEF starts it again with the process-type switch), a host window
// on this thread receives the browser's messages, pages come from files
// through the layer's page map, and the render process's synchronous page
// calls reach the host window through this test's own CQNCefJSHandler.
#include "host/BrowserHostMessage.h"
#include "host/ClientHandler.h"
#include "host/HostRequests.h"
#include "host/Lumora.h"
#include "renderer/ClientApp.h"
#include "shared/MessageSender.h"
#include "shared/PageBridge.h"
#include "shared/SharedBlock.h"
#include "pages/BuiltInPages.h"

#include "ExportTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>

namespace {

using testsupport::PumpUntil;
using testsupport::RunSelf;

const char kPages[] = "http://lumora.test/";
const char kOtherSite[] = "http://lumora-other.test/";
const ULONG_PTR kSyncCallCopyData = 0x4C554D;
const UINT kCaughtUpMessage = WM_APP + 0x3F0;   // see BrowserCaughtUp
const wchar_t kNoHandlerVariable[] = L"LUMORA_TEST_NO_HANDLER";

std::string Page(const char* name) { return std::string(kPages) + name; }

// ---------------------------------------------------------------------------
// Render-process side: the synchronous call goes to the host window as
// WM_COPYDATA (the list payload); the host writes the answer into a block
// named after this process.
class TestJsHandler : public CQNCefJSHandler
{
public:
    std::string ExcuteFunction(int browserId, int hostWnd, std::string name, std::vector<std::string>& args) override
    {
        std::string payload;
        if (!BuildSharedBlockList(name, args, &payload)) return "";
        COPYDATASTRUCT cds = {kSyncCallCopyData, (DWORD)payload.size(), &payload[0]};
        if (!SendMessageW((HWND)(INT_PTR)hostWnd, WM_COPYDATA, (WPARAM)GetCurrentProcessId(), (LPARAM)&cds))
            return "";
        SharedBlock block;
        std::string fn;
        std::vector<std::string> items;
        if (!block.Open(AnswerName(GetCurrentProcessId()).c_str()) || !block.ReadList(&fn, &items) || items.empty())
            return "";
        return items[0];
    }
    bool HandleJSCallBack(int, int, std::string, std::vector<std::string>&) override { return false; }
    static std::string AnswerName(DWORD pid) { return "LumoraTestAnswer-" + std::to_string(pid); }
};
TestJsHandler g_jsHandler;

// A render process that lies, as a patched build would: "liar.send(name,
// origin)" sends the page call name as if the home page's main frame, of that
// origin, had sent it, then an honest message "liar-done" behind it on the
// same pipe. Every render process of this program has it; no product build does.
class LiarSide : public CefV8Handler
{
public:
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args, CefRefPtr<CefV8Value>&,
                 CefString& exception) override
    {
        CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
        CefRefPtr<CefBrowser> browser = context.get() ? context->GetBrowser() : nullptr;
        if (name != "liarSend" || args.size() != 2 || !browser.get()) {
            exception = "Invalid method arguments";
            return true;
        }
        MessageSender forged;
        forged.kind = MessageSender::kMainFrame;
        forged.origin = args[1]->GetStringValue().ToString();
        forged.frameId = browser->GetMainFrame()->GetIdentifier();
        CefRefPtr<CefProcessMessage> call = CreateSenderMessage(kMsgPageToHost, forged);
        CefRefPtr<CefListValue> list = call->GetArgumentList();
        list->SetString(1, args[0]->GetStringValue());
        list->SetString(2, "forged");
        browser->SendProcessMessage(PID_BROWSER, call);
        browser->SendProcessMessage(PID_BROWSER, CreateSenderMessage("liar-done", MessageSender::OfContext(context)));
        return true;
    }
    IMPLEMENT_REFCOUNTING(LiarSide);
};

std::vector<std::string> Snippets()
{
    const std::string o = kDefaultPageObjectName;
    std::vector<std::string> s;
    s.push_back(o + ".ExcuteFunction = function(strJson) {    native function ExcuteFunction();    return ExcuteFunction(strJson);};");
    for (const char* n : {"Evt_Report", "Evt_Kinds", "removeCallback"})
        s.push_back(o + "." + n + " = function() {    native function " + n + "();    return " + n +
                    ".apply(this, arguments);};");
    return s;
}

// ---------------------------------------------------------------------------
// Host window: records every browser message (this thread only).
struct HostEvent
{
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::string text;                // URL, title, page text, or the call's name
    std::vector<std::string> args;   // 0x412 arguments
};
std::vector<HostEvent> g_events;
int g_suppressErrorPage = 0;
std::map<DWORD, SharedBlock*> g_answers;   // kept open until the next answer of that process
// Run before a synchronous call is answered (the page waits meanwhile).
std::function<void(const std::string& name, const std::vector<std::string>& args)> g_beforeAnswer;

LRESULT CALLBACK HostProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    HostEvent e = {m, w, l, "", {}};
    switch (m) {
    case WM_USER_OPEN_NEW_URL:
    case WM_USER_SET_WEB_TITLE: {
        HostRequest r;
        if (!BrowserHostRequests()->Find(h, m, l, &r)) return 0;   // not the browser's
        e.text = WideToUtf8(r.wide);
        break;
    }
    case WM_USER_LOADURL_ERROR:
        *(int*)w = g_suppressErrorPage;
        break;
    case WM_USER_BROWSER_CLOSED:
    case WM_USER_DOWNLOAD_FINISH:
    case WM_USER_BROWSER_CREATED:
    case WM_USER_LOAD_URL_FINISH:
    case WM_WEB_CONSOLE_MESSAGE:
    case kCaughtUpMessage:
        break;
    case WM_JS_EXE_CALLBACK_FUNC: {
        HostRequest r;
        if (!BrowserHostRequests()->Find(h, m, l, &r)) return 0;
        e.text = r.name;
        e.args = r.args;
        break;
    }
    case WM_USER_RET_POST_CONTENT:
    case WM_USER_RET_WEB_SOURCE:
    case WM_USER_PAGE_ORIGIN: {
        HostRequest r;
        if (!BrowserHostRequests()->Find(h, m, l, &r)) return 0;
        e.text = r.text;
        break;
    }
    case WM_COPYDATA: {
        const COPYDATASTRUCT* cds = (const COPYDATASTRUCT*)l;
        if (cds->dwData != kSyncCallCopyData) break;
        std::string name;
        std::vector<std::string> args;
        if (!ParseSharedBlockList((const char*)cds->lpData, cds->cbData, &name, &args)) return FALSE;
        if (g_beforeAnswer) g_beforeAnswer(name, args);
        std::string answer = "host:" + name;
        for (auto& a : args) answer += ":" + a;
        DWORD pid = (DWORD)w;
        delete g_answers[pid];
        g_answers[pid] = new SharedBlock();
        g_answers[pid]->Create(TestJsHandler::AnswerName(pid).c_str(), kSharedBlockDefaultSize);
        g_answers[pid]->WriteList({answer}, name);
        e.text = name;
        e.args = args;
        g_events.push_back(e);
        return TRUE;
    }
    default:
        return DefWindowProcW(h, m, w, l);
    }
    g_events.push_back(e);
    return 0;
}

std::vector<HostEvent> Events(UINT msg, const std::string& text = "")
{
    std::vector<HostEvent> out;
    for (auto& e : g_events)
        if (e.msg == msg && (text.empty() || e.text == text)) out.push_back(e);
    return out;
}

bool WaitFor(UINT msg, const std::string& text = "", size_t count = 1, int timeoutMs = 30000)
{
    return PumpUntil([&] { return Events(msg, text).size() >= count; }, timeoutMs);
}

std::string Describe()
{
    std::string s;
    for (auto& e : g_events) {
        char b[32];
        snprintf(b, sizeof b, "0x%X ", e.msg);
        s += b + e.text;
        for (auto& a : e.args) s += " [" + a + "]";
        s += "\n";
    }
    return s;
}

// Asks for the page's source until it holds `part` (the error page replaces
// the page once its own load has run) or 30 s pass; the last source seen.
std::string WaitForSource(CLumora& lumora, const std::string& part)
{
    std::string source;
    DWORD start = GetTickCount();
    for (;;) {
        size_t before = Events(WM_USER_RET_WEB_SOURCE).size();
        if (lumora.Cef_GetWebSourceText() == 1 && WaitFor(WM_USER_RET_WEB_SOURCE, "", before + 1, 10000))
            source = Events(WM_USER_RET_WEB_SOURCE).back().text;
        if (source.find(part) != std::string::npos || GetTickCount() - start >= 30000) return source;
        PumpUntil([] { return false; }, 300);   // asked again a moment later
    }
}

// Waits until the browser's UI thread has run the tasks it held and those
// they posted, and then until the messages it posted to the host meanwhile
// have been handled here (one posted from this thread queues behind them):
// every report the browser's work so far can still make has come.
bool BrowserCaughtUp(HWND host)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    CefPostTask(TID_UI, NewCefRunnableFunction([done] {
        CefPostTask(TID_UI, NewCefRunnableFunction([done] { *done = true; }));
    }));
    if (!PumpUntil([&] { return done->load(); }, 10000)) return false;
    size_t before = Events(kCaughtUpMessage).size();
    PostMessageW(host, kCaughtUpMessage, 0, 0);
    return WaitFor(kCaughtUpMessage, "", before + 1, 10000);
}

class LumoraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"LumoraTestHost";
        RegisterClassW(&wc);
        host_ = CreateWindowW(L"LumoraTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                              640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        g_events.clear();
        g_suppressErrorPage = 0;
        g_beforeAnswer = nullptr;
    }

    void TearDown() override
    {
        // render processes end cleanly with their browser
        if (lumora_.IsWebBrowserCreate()) {
            lumora_.Cef_CloseBrowser();
            PumpUntil([&] { return !lumora_.IsWebBrowserCreate(); }, 15000);
        }
        if (IsWindow(host_)) DestroyWindow(host_);
        SetEnvironmentVariableW(kNoHandlerVariable, nullptr);
    }

    // Creates the browser and waits for its first finished load.
    void Open(const std::string& url, bool popupsToHost = false)
    {
        RECT rc = {0, 0, 620, 440};
        ASSERT_EQ(0, lumora_.Cef_CreateBrowser(host_, rc, url, popupsToHost));
        ASSERT_TRUE(WaitFor(WM_USER_LOAD_URL_FINISH)) << Describe();
        ASSERT_TRUE(lumora_.IsWebBrowserCreate());
    }

    HWND host_ = nullptr;
    CLumora lumora_;
};

// A browser handler as the host's, that also keeps the browsers it creates
// (the popups among them) and counts ended render processes.
class RecordingHandler : public CMainClientHandler
{
public:
    RecordingHandler() { InitializeCriticalSection(&lock_); }
    ~RecordingHandler() override { DeleteCriticalSection(&lock_); }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override
    {
        CMainClientHandler::OnAfterCreated(browser);
        EnterCriticalSection(&lock_);
        created_.push_back(browser);
        LeaveCriticalSection(&lock_);
    }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override
    {
        CMainClientHandler::OnRenderProcessTerminated(browser, status);
        ++terminated;
    }
    void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack, bool canGoForward) override
    {
        CMainClientHandler::OnLoadingStateChange(browser, isLoading, canGoBack, canGoForward);
        if (isLoading) ++loadsStarted;
    }
    bool OnSenderMessage(CefRefPtr<CefBrowser> browser, CefProcessId source, const MessageSender& sender,
                         CefRefPtr<CefProcessMessage> message) override
    {
        EnterCriticalSection(&lock_);
        senderNames_.insert(message->GetName().ToString());
        LeaveCriticalSection(&lock_);
        const bool handled = CMainClientHandler::OnSenderMessage(browser, source, sender, message);
        if (message->GetName().ToString() == client_renderer::kFocusedNodeChangedMessage) {
            CefRefPtr<CefListValue> args = message->GetArgumentList();
            EnterCriticalSection(&lock_);
            focusReports_ += args->GetSize() == 1 && args->GetType(0) == VTYPE_BOOL
                                 ? (args->GetBool(0) ? (handled ? "T" : "t") : (handled ? "F" : "f"))
                                 : "?";
            LeaveCriticalSection(&lock_);
        }
        return handled;
    }
    // The names of the messages that reached the handler's judgement.
    std::set<std::string> SenderNames()
    {
        EnterCriticalSection(&lock_);
        std::set<std::string> out = senderNames_;
        LeaveCriticalSection(&lock_);
        return out;
    }
    // The focus reports so far: T editable, F not (lower case: not taken as handled).
    std::string FocusReports()
    {
        EnterCriticalSection(&lock_);
        std::string out = focusReports_;
        LeaveCriticalSection(&lock_);
        return out;
    }
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                       const CefString& target_frame_name, const CefPopupFeatures& features, CefWindowInfo& info,
                       CefRefPtr<CefClient>& client, CefBrowserSettings& settings, bool* no_javascript_access) override
    {
        EnterCriticalSection(&lock_);
        targets_.push_back(target_url.ToString());
        LeaveCriticalSection(&lock_);
        return CMainClientHandler::OnBeforePopup(browser, frame, target_url, target_frame_name, features, info,
                                                 client, settings, no_javascript_access);
    }
    // Asked to hand an address to the system: recorded and refused.
    void OnProtocolExecution(CefRefPtr<CefBrowser>, const CefString& url, bool& allow) override
    {
        allow = false;
        EnterCriticalSection(&lock_);
        protocols_.push_back(url.ToString());
        LeaveCriticalSection(&lock_);
    }
    std::vector<std::string> Protocols()
    {
        EnterCriticalSection(&lock_);
        std::vector<std::string> out = protocols_;
        LeaveCriticalSection(&lock_);
        return out;
    }
    // The addresses popups were asked for, in order.
    std::vector<std::string> PopupTargets()
    {
        EnterCriticalSection(&lock_);
        std::vector<std::string> out = targets_;
        LeaveCriticalSection(&lock_);
        return out;
    }
    // The popups created so far; Forget drops them all.
    std::vector<CefRefPtr<CefBrowser>> Popups()
    {
        std::vector<CefRefPtr<CefBrowser>> out;
        EnterCriticalSection(&lock_);
        for (auto& b : created_)
            if (b->GetIdentifier() != GetMainBrowserId()) out.push_back(b);
        LeaveCriticalSection(&lock_);
        return out;
    }
    void Forget()
    {
        EnterCriticalSection(&lock_);
        created_.clear();
        LeaveCriticalSection(&lock_);
    }
    // Creates the browser on the host and waits for its first finished load.
    CefRefPtr<CefBrowser> Open(HWND host, const std::string& url)
    {
        SetHostWnd(host);
        CefWindowInfo info;
        RECT rc = {0, 0, 300, 200};
        info.SetAsChild(host, rc);
        if (!CefBrowserHost::CreateBrowser(info, this, url, CefBrowserSettings())) return nullptr;
        if (!WaitFor(WM_USER_LOAD_URL_FINISH)) return nullptr;
        return GetMainBrowser();
    }
    void Close()
    {
        Forget();
        CefRefPtr<CefBrowser> b = GetMainBrowser();
        if (b.get()) b->GetHost()->CloseBrowser(true);
        b = nullptr;
        PumpUntil([&] { return !GetMainBrowser().get(); }, 15000);
        StopDispatch();
    }
    std::atomic<int> terminated{0};
    std::atomic<int> loadsStarted{0};

private:
    CRITICAL_SECTION lock_;
    std::vector<CefRefPtr<CefBrowser>> created_;   // under lock_ (CEF's UI thread adds)
    std::string focusReports_;                     // under lock_
    std::set<std::string> senderNames_;             // under lock_
    std::vector<std::string> targets_;              // under lock_
    std::vector<std::string> protocols_;            // under lock_
};

}  // namespace

// ---------------------------------------------------------------------------
// Start-up and the exported class
TEST(LumoraStartUp, SubProcessesReportTheirExitCodeAndInitTwiceIsANoOp)
{
    EXPECT_EQ(0, CLumora::Cef_Init(GetModuleHandleW(nullptr), &g_jsHandler, "", nullptr));
    struct { const wchar_t* args; DWORD exitCode; } cases[] = {
        {L"--type=gpu-process", 99999},                               // a sub-process ending with 0
        {L"--type=renderer --channel=\\\\.\\pipe\\lumora-nobody --channel-attempts=2", 2},  // a renderer without its browser
    };
    // the sub-processes are independent: started together
    std::vector<std::future<DWORD>> runs;
    for (auto& c : cases) runs.push_back(std::async(std::launch::async, [&c] { return RunSelf(c.args); }));
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(cases[i].exitCode, runs[i].get()) << CefString(cases[i].args).ToString();
}

TEST(LumoraStartUp, ExportsTheTwentyTwoMembersOfCLumora)
{
    std::vector<PeExport> exports;
    ASSERT_TRUE(testsupport::ReadDllExports(L"Lumora.dll", &exports));
    std::vector<std::string> names;
    for (auto& e : exports)
        // the compiler's base-object variants (C2, D2) of the constructor and destructor are the same members
        if (e.name.find("CLumora") != std::string::npos && e.name.find("CLumoraC2E") == std::string::npos &&
            e.name.find("CLumoraD2E") == std::string::npos)
            names.push_back(e.name);
    std::string all;
    for (auto& n : names) all += n + "\n";
    EXPECT_EQ(22u, names.size()) << all;
    for (const char* member : {"Cef_Init", "Cef_Shutdown", "Cef_CreateBrowser", "Cef_SetDefaultUrl", "Cef_LoadURL",
                               "Cef_OnSize", "Cef_OnFocus", "Cef_JsFunCallback", "Cef_ExecuteJSFunction",
                               "Cef_ExecuteJSFunctionForRetValue", "Cef_CloseBrowser", "Cef_GetPostRequestText",
                               "Cef_GetWebSourceText", "Cef_SendPostRequest", "IsWebBrowserCreate", "DeleteCookies",
                               "Cef_SetOpenUrlMode"})
        EXPECT_NE(std::string::npos, all.find(member)) << member;
}

TEST_F(LumoraTest, OperationsWithoutABrowserDoNothing)
{
    std::vector<std::string> args{"a"};
    std::string result = "unchanged";
    EXPECT_FALSE(lumora_.IsWebBrowserCreate());
    EXPECT_EQ(0, lumora_.Cef_LoadURL(Page("basic.html")));
    EXPECT_FALSE(lumora_.Cef_ExecuteJSFunction("f", args));
    EXPECT_EQ(0, lumora_.Cef_ExecuteJSFunctionForRetValue("f", args, result, 100));
    EXPECT_EQ("unchanged", result);
    EXPECT_EQ(0, lumora_.Cef_CloseBrowser());
    EXPECT_EQ(0, lumora_.Cef_GetWebSourceText());
    EXPECT_EQ(0, lumora_.Cef_GetPostRequestText());
    EXPECT_EQ(0, lumora_.Cef_SendPostRequest(Page("basic.html"), "x"));
    EXPECT_EQ(0, lumora_.Cef_SetOpenUrlMode(1));
    EXPECT_TRUE(g_events.empty());
    EXPECT_TRUE(CLumora::DeleteCookies());
}

TEST_F(LumoraTest, BrowserIsAChildOfTheHostAndReportsCreationLoadTitleAndConsoleOnce)
{
    Open(Page("basic.html"));
    RECT rc = {0, 0, 620, 440};
    EXPECT_EQ(-1, lumora_.Cef_CreateBrowser(host_, rc, Page("bridge.html"), false));
    HWND child = GetWindow(host_, GW_CHILD);
    ASSERT_TRUE(child);
    EXPECT_EQ(0x56010000u, (DWORD)GetWindowLongW(child, GWL_STYLE) & 0xFFFF0000u);
    ASSERT_TRUE(WaitFor(WM_WEB_CONSOLE_MESSAGE));
    ASSERT_TRUE(BrowserCaughtUp(host_));
    auto created = Events(WM_USER_BROWSER_CREATED);
    ASSERT_EQ(1u, created.size()) << Describe();
    auto finished = Events(WM_USER_LOAD_URL_FINISH);
    ASSERT_EQ(1u, finished.size());
    EXPECT_EQ(created[0].lParam, finished[0].lParam);
    EXPECT_EQ(1u, Events(WM_USER_SET_WEB_TITLE, "Basic page").size()) << Describe();
    EXPECT_EQ(0u, Events(WM_USER_SET_WEB_TITLE)[0].wParam) << "a top-level host has no child id";
    EXPECT_EQ(1u, Events(WM_WEB_CONSOLE_MESSAGE).size()) << "two console lines, one report";

    RECT small = {10, 20, 210, 120};
    lumora_.Cef_OnSize(small);
    RECT got = {};
    GetWindowRect(child, &got);
    MapWindowPoints(nullptr, host_, (POINT*)&got, 2);
    EXPECT_EQ(10, got.left);
    EXPECT_EQ(20, got.top);
    EXPECT_EQ(200, got.right - got.left);
}

TEST_F(LumoraTest, LoadFinishIsReportedOncePerNavigationAndReloadReArmsIt)
{
    Open(Page("moves.html"));
    ASSERT_TRUE(WaitFor(WM_USER_SET_WEB_TITLE, "Basic page")) << Describe();
    // the render process answers for the page's source after the page's load
    // has ended, and the browser reports in that order: a report of that
    // load would have come first
    ASSERT_EQ(1, lumora_.Cef_GetWebSourceText());
    ASSERT_TRUE(WaitFor(WM_USER_RET_WEB_SOURCE)) << Describe();
    EXPECT_NE(std::string::npos, Events(WM_USER_RET_WEB_SOURCE)[0].text.find("Basic page"));
    EXPECT_EQ(1u, Events(WM_USER_LOAD_URL_FINISH).size()) << "the page's own navigation is not reported";
    lumora_.Cef_LoadURL("");
    ASSERT_TRUE(WaitFor(WM_USER_LOAD_URL_FINISH, "", 2)) << Describe();
    lumora_.Cef_LoadURL(Page("bridge.html"));
    ASSERT_TRUE(WaitFor(WM_USER_LOAD_URL_FINISH, "", 3)) << Describe();
}

TEST_F(LumoraTest, FailedLoadAsksTheHostThenShowsTheErrorPage)
{
    Open(Page("basic.html"));
    lumora_.Cef_LoadURL(Page("missing.html"));
    ASSERT_TRUE(WaitFor(WM_USER_LOADURL_ERROR)) << Describe();
    EXPECT_EQ(ERR_FILE_NOT_FOUND, (int)Events(WM_USER_LOADURL_ERROR)[0].lParam);
    // the error page replaces the page once its own load has run
    std::string source = WaitForSource(lumora_, "Failed to load URL");
    EXPECT_NE(std::string::npos, source.find("&lt;h2&gt;Failed to load URL " + Page("missing.html") + " with error "))
        << source;
    EXPECT_NE(std::string::npos, source.find("(-6).&lt;/h2&gt;")) << source;
    EXPECT_EQ(std::string::npos, source.find('<'));

    // the host vetoes the error page: the failed page stays as it was
    g_events.clear();
    g_suppressErrorPage = 1;
    lumora_.Cef_LoadURL("http://nowhere.test/");
    ASSERT_TRUE(WaitFor(WM_USER_LOADURL_ERROR));
    EXPECT_EQ(ERR_NAME_NOT_RESOLVED, (int)Events(WM_USER_LOADURL_ERROR)[0].lParam);
    PumpUntil([] { return false; }, 500);
    EXPECT_TRUE(Events(WM_USER_SET_WEB_TITLE).empty()) << Describe();

    // An error page beside the executable is preferred to the built-in one.
    // Checked here, after the built-in page: the folder is shared by the
    // test processes that run side by side, and held locked meanwhile.
    testsupport::SharedResourceLock besideExecutable(L"beside_executable");
    ASSERT_TRUE(besideExecutable.held()) << "the executable's folder stayed locked by another test process";
    g_events.clear();
    g_suppressErrorPage = 0;
    std::wstring folder = testsupport::ExeFolder() + L"PageError";
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(testsupport::WriteFileBytes(folder + L"\\PageError.html",
                                            "<html><head><title>Own error page</title></head><body>sorry</body></html>"));
    lumora_.Cef_LoadURL(Page("missing.html"));
    bool shown = WaitFor(WM_USER_SET_WEB_TITLE, "Own error page");
    DeleteFileW((folder + L"\\PageError.html").c_str());
    RemoveDirectoryW(folder.c_str());
    EXPECT_TRUE(shown) << Describe();
}

TEST_F(LumoraTest, PostRequestReportsThePageTextEscapedAndAFailedPostAnEmptyText)
{
    Open(Page("basic.html"));
    ASSERT_EQ(1, lumora_.Cef_SendPostRequest("http://lumora-tests/request.html", "f=1&g=2"));
    ASSERT_TRUE(WaitFor(WM_USER_RET_POST_CONTENT)) << Describe();
    HostEvent text = Events(WM_USER_RET_POST_CONTENT)[0];
    EXPECT_EQ(1u, text.wParam);
    // the page's text (the engine folds the dump's white space)
    for (const char* part : {"URL: http://lumora-tests/request.html", "Method: POST", "X-My-Header: My Header Value",
                             "Post Data:", "Bytes: f=1&g=2"})
        EXPECT_NE(std::string::npos, text.text.find(part)) << part << "\n" << text.text;

    // what the request carries is shown as text on the test host's pages (its
    // request page and the client scheme's), never run there
    for (const char* page : {"http://lumora-tests/request.html", "client://lumora-tests/handler.html"}) {
        SCOPED_TRACE(page);
        g_events.clear();
        ASSERT_EQ(1, lumora_.Cef_SendPostRequest(page, "f=<script>document.title='ran'</script><b>x</b>"));
        ASSERT_TRUE(WaitFor(WM_USER_RET_POST_CONTENT)) << Describe();
        ASSERT_TRUE(BrowserCaughtUp(host_));
        EXPECT_NE(std::string::npos,
                  Events(WM_USER_RET_POST_CONTENT)[0].text.find(
                      "Bytes: f=&lt;script&gt;document.title='ran'&lt;/script&gt;&lt;b&gt;x&lt;/b&gt;"))
            << Events(WM_USER_RET_POST_CONTENT)[0].text;
        EXPECT_TRUE(Events(WM_USER_SET_WEB_TITLE, "ran").empty()) << Describe();
    }

    g_events.clear();
    ASSERT_EQ(1, lumora_.Cef_SendPostRequest(Page("missing.html"), "x=1"));
    ASSERT_TRUE(WaitFor(WM_USER_LOADURL_ERROR)) << Describe();
    auto posts = Events(WM_USER_RET_POST_CONTENT);
    ASSERT_EQ(1u, posts.size()) << Describe();
    EXPECT_EQ(0u, posts[0].wParam);
    EXPECT_EQ("", posts[0].text);
    EXPECT_EQ(WM_USER_RET_POST_CONTENT, g_events[0].msg) << "the empty text comes before the error";

    // open-URL mode 1: the next finished load reports the text; < and > escaped, "&lt;" kept
    // the error page's own load ends first: its source is read once it has
    EXPECT_NE(std::string::npos, WaitForSource(lumora_, "Failed to load URL").find("Failed to load URL"));
    g_events.clear();
    lumora_.Cef_SetOpenUrlMode(1);
    lumora_.Cef_LoadURL(Page("basic.html"));
    ASSERT_TRUE(WaitFor(WM_USER_RET_POST_CONTENT)) << Describe();
    EXPECT_NE(std::string::npos, Events(WM_USER_RET_POST_CONTENT)[0].text.find("a &lt; b &gt; c &lt;"))
        << Events(WM_USER_RET_POST_CONTENT)[0].text;
}

// A frame of another site inside the host's page fails to load, at once or
// when it navigates itself away: the host waiting for the page's text gets
// the page's, its load end comes, and it hears of no failed load.
TEST_F(LumoraTest, FailedLoadOfAFrameOfAnotherSiteIsNoFailureOfThePage)
{
    struct { const char* page; const char* how; } cases[] = {
        {"framed-missing.html", "the frame's document is missing"},
        {"framed-navfail.html", "the frame navigates itself to an address that fails"},
    };
    Open(Page("basic.html"));
    for (auto& c : cases) {
        g_events.clear();
        lumora_.Cef_SetOpenUrlMode(1);
        lumora_.Cef_LoadURL(Page(c.page));
        ASSERT_TRUE(WaitFor(WM_USER_RET_POST_CONTENT)) << c.how << "\n" << Describe();
        ASSERT_TRUE(WaitFor(WM_USER_LOAD_URL_FINISH)) << c.how << "\n" << Describe();
        // the frame's load failed before the page's text was read
        ASSERT_TRUE(BrowserCaughtUp(host_));
        auto posts = Events(WM_USER_RET_POST_CONTENT);
        ASSERT_EQ(1u, posts.size()) << c.how << "\n" << Describe();
        EXPECT_EQ(1u, posts[0].wParam) << c.how;
        EXPECT_NE(std::string::npos, posts[0].text.find("framed page text")) << c.how << "\n" << posts[0].text;
        EXPECT_TRUE(Events(WM_USER_LOADURL_ERROR).empty()) << c.how << "\n" << Describe();
    }
    lumora_.Cef_SetOpenUrlMode(0);
}

// A popup the page opened is a browser of its own: its failed load shows its
// error page there, and the host, whose page it is not, hears nothing of it.
TEST_F(LumoraTest, FailedLoadOfAPopupIsNoFailureOfThePage)
{
    CefRefPtr<RecordingHandler> handler = new RecordingHandler();
    CefRefPtr<CefBrowser> browser = handler->Open(host_, Page("popup-failing.html"));
    ASSERT_TRUE(browser.get()) << Describe();
    ASSERT_TRUE(WaitFor(WM_USER_SET_WEB_TITLE, "Popup opener ready")) << Describe();
    PostMessageW(browser->GetHost()->GetWindowHandle(), WM_KEYDOWN, 'K', 1);
    // the popup's error page has come (an address is known) once its load failed
    CefRefPtr<CefBrowser> popup;
    ASSERT_TRUE(PumpUntil([&] {
        auto popups = handler->Popups();
        if (popups.size() == 1 && !popups[0]->GetMainFrame()->GetURL().ToString().empty()) popup = popups[0];
        return popup.get() != nullptr;
    }, 30000)) << Describe();
    ASSERT_TRUE(BrowserCaughtUp(host_));
    EXPECT_EQ(kErrorPageUrl, popup->GetMainFrame()->GetURL().ToString());
    EXPECT_TRUE(Events(WM_USER_LOADURL_ERROR).empty()) << Describe();
    HWND window = popup->GetHost()->GetWindowHandle();
    popup = nullptr;
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); }, 10000));
    browser = nullptr;
    handler->Close();
}

// The handler as the host's, which also sums the UI thread's time (CPU,
// user and kernel) spent in its answers to failed loads of frames of the
// page, apart for frames at an address of more than a megabyte.
class LoadErrorCost : public RecordingHandler
{
public:
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                     const CefString& errorText, const CefString& failedUrl) override
    {
        const ULONGLONG before = ThreadCpu();
        RecordingHandler::OnLoadError(browser, frame, errorCode, errorText, failedUrl);
        const ULONGLONG spent = ThreadCpu() - before;
        if (errorCode != ERR_UNKNOWN_URL_SCHEME || !frame.get() || frame->IsMain()) return;
        // read once a frame, outside the time summed
        auto known = longAddress_.find(frame->GetIdentifier());
        if (known == longAddress_.end())
            known = longAddress_.emplace(frame->GetIdentifier(), frame->GetURL().length() > (1u << 20)).first;
        Tally& t = tally_[known->second ? 1 : 0];
        if (t.calls < kCounted) {
            ++t.calls;
            t.cpu += spent;
        }
    }
    static const int kCounted = 100;
    // Answers counted and their time in ms, for frames at a long address or not (UI thread only).
    int Calls(bool longAddress) const { return tally_[longAddress ? 1 : 0].calls; }
    long CpuMs(bool longAddress) const { return (long)(tally_[longAddress ? 1 : 0].cpu / 10000); }

private:
    static ULONGLONG ThreadCpu()
    {
        FILETIME created, exited, kernel, user;
        if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
        return (((ULONGLONG)kernel.dwHighDateTime << 32) | kernel.dwLowDateTime) +
               (((ULONGLONG)user.dwHighDateTime << 32) | user.dwLowDateTime);
    }
    struct Tally {
        int calls = 0;
        ULONGLONG cpu = 0;   // 100 ns units
    };
    Tally tally_[2];
    std::map<int64, bool> longAddress_;
};

// Two frames of another site make their loads fail again and again, one at
// an address of 2,000,000 characters: the handler's answer to each of its
// failures costs the UI thread what an answer to the other frame's does (an
// address of megabytes copied for each was seconds in a hundred).
TEST_F(LumoraTest, FailedLoadsOfAFrameAtALongAddressCostWhatThoseOfAShortOneDo)
{
    CefRefPtr<LoadErrorCost> handler = new LoadErrorCost();
    CefRefPtr<CefBrowser> browser = handler->Open(host_, Page("long-address.html"));
    ASSERT_TRUE(browser.get()) << Describe();
    ASSERT_TRUE(PumpUntil([&] {
        return handler->Calls(false) >= LoadErrorCost::kCounted && handler->Calls(true) >= LoadErrorCost::kCounted;
    }, 300000)) << handler->Calls(false) << " and " << handler->Calls(true) << " failed loads\n" << Describe();
    printf("%d failed loads of a frame at a short address: %ld ms of the UI thread; at 2,000,000 characters: %ld ms\n",
           LoadErrorCost::kCounted, handler->CpuMs(false), handler->CpuMs(true));
    // the thread's time comes in ticks of 10 to 16 ms, and the answers write
    // the log now and then; the copies were over 70 ms an answer
    EXPECT_LT(handler->CpuMs(true), 2 * handler->CpuMs(false) + 1000);
    browser = nullptr;
    handler->Close();
}

// A popup is a browser of its own, here of another site: its title is not the
// tab's, and its loads end no load the host waits for.
TEST_F(LumoraTest, APopupsTitleAndLoadsAreNotTheTabs)
{
    Open(Page("popup-reloading.html"));
    ASSERT_TRUE(WaitFor(WM_USER_SET_WEB_TITLE, "Popup opener ready")) << Describe();
    PostMessageW(GetWindow(host_, GW_CHILD), WM_KEYDOWN, 'K', 1);
    HWND popup = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (popup = FindWindowW(nullptr, L"Reloading popup")) != nullptr; }, 30000))
        << Describe();
    ASSERT_TRUE(BrowserCaughtUp(host_));
    EXPECT_TRUE(Events(WM_USER_SET_WEB_TITLE, "Reloading popup").empty()) << Describe();

    // The page's load takes seconds while the popup's loads keep ending: the
    // host hears of the end of its own load, after the title its onload sets.
    lumora_.Cef_LoadURL(Page("busy-load.html"));
    ASSERT_TRUE(WaitFor(WM_USER_LOAD_URL_FINISH, "", 2)) << Describe();
    ASSERT_TRUE(WaitFor(WM_USER_SET_WEB_TITLE, "Busy load ended")) << Describe();
    size_t onload = 0, finish = 0;
    int finishes = 0;
    for (size_t i = 0; i < g_events.size(); ++i) {
        if (g_events[i].msg == WM_USER_LOAD_URL_FINISH && ++finishes == 2) finish = i;
        if (g_events[i].msg == WM_USER_SET_WEB_TITLE && g_events[i].text == "Busy load ended") onload = i;
    }
    EXPECT_LT(onload, finish) << Describe();
    EXPECT_TRUE(Events(WM_USER_SET_WEB_TITLE, "Reloading popup").empty()) << Describe();

    PostMessageW(popup, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(popup); }, 10000));
}

TEST_F(LumoraTest, ClientSchemePageIsServedByTheFactory)
{
    Open("client://lumora-tests/handler.html");
    EXPECT_TRUE(WaitFor(WM_USER_SET_WEB_TITLE, "Client Scheme Handler")) << Describe();
    EXPECT_TRUE(Events(WM_USER_LOADURL_ERROR).empty()) << Describe();
}

TEST_F(LumoraTest, PopupGoesToTheHostAndClosingThelastBrowserIsPostedOnce)
{
    Open(Page("popup.html"), true);
    ASSERT_TRUE(WaitFor(WM_USER_SET_WEB_TITLE, "Popup ready")) << Describe();
    PostMessageW(GetWindow(host_, GW_CHILD), WM_KEYDOWN, 'K', 1);
    ASSERT_TRUE(WaitFor(WM_USER_OPEN_NEW_URL)) << Describe();
    ASSERT_TRUE(BrowserCaughtUp(host_));
    EXPECT_EQ(1u, Events(WM_USER_OPEN_NEW_URL).size());
    EXPECT_EQ(Page("basic.html"), Events(WM_USER_OPEN_NEW_URL)[0].text);
    EXPECT_EQ(1u, Events(WM_USER_BROWSER_CREATED).size()) << "no popup window";

    // Alt+F11 hands the DevTools address to the host once; it never opens a window
    HWND view = GetWindow(host_, GW_CHILD);
    PostMessageW(view, WM_SYSKEYDOWN, VK_F11, 1 | (1 << 29));
    ASSERT_TRUE(WaitFor(WM_USER_OPEN_NEW_URL, "", 2)) << Describe();
    EXPECT_EQ(0u, Events(WM_USER_OPEN_NEW_URL)[1].text.find("http://localhost:")) << Describe();
    PostMessageW(view, WM_SYSKEYDOWN, VK_F11, 1 | (1 << 29));
    ASSERT_TRUE(BrowserCaughtUp(host_));
    EXPECT_EQ(2u, Events(WM_USER_OPEN_NEW_URL).size()) << Describe();
    EXPECT_EQ(1u, Events(WM_USER_BROWSER_CREATED).size());

    // The close runs on the browser's UI thread; held busy (as under load), a
    // second request still comes while the first one is under way.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto held = std::make_shared<std::atomic<bool>>(false);
    CefPostTask(TID_UI, NewCefRunnableFunction([release, held] {
        *held = true;
        WaitForSingleObject(release, 10000);
    }));
    ASSERT_TRUE(PumpUntil([&] { return held->load(); }, 10000));
    EXPECT_EQ(-1, lumora_.Cef_CloseBrowser());
    EXPECT_EQ(0, lumora_.Cef_CloseBrowser()) << "already closing";
    SetEvent(release);
    ASSERT_TRUE(WaitFor(WM_USER_BROWSER_CLOSED)) << Describe();
    CloseHandle(release);   // the UI thread has moved on past its wait
    ASSERT_TRUE(BrowserCaughtUp(host_));
    EXPECT_EQ(1u, Events(WM_USER_BROWSER_CLOSED).size());
    EXPECT_FALSE(lumora_.IsWebBrowserCreate());
    EXPECT_EQ(0, lumora_.Cef_CloseBrowser());
}

TEST_F(LumoraTest, EmptyUrlOpensTheBuiltInDefaultPage)
{
    RECT rc = {0, 0, 620, 440};
    ASSERT_EQ(0, lumora_.Cef_CreateBrowser(host_, rc, "", false));
    // no network serves the default page here: its failed load names it
    ASSERT_TRUE(WaitFor(WM_USER_LOADURL_ERROR)) << Describe();
    EXPECT_EQ(ERR_NAME_NOT_RESOLVED, (int)Events(WM_USER_LOADURL_ERROR)[0].lParam);
    std::string source = WaitForSource(lumora_, "Failed to load URL");
    EXPECT_NE(std::string::npos, source.find(std::string("Failed to load URL ") + kDefaultStartUrl)) << source;
}

// Waits for a message box of this caption, reads its text and presses the
// answer; the text, or "(no box)".
std::string AnswerBox(const wchar_t* caption, UINT answer)
{
    HWND box = nullptr;
    wchar_t text[512] = {};
    if (!PumpUntil([&] {
            box = FindWindowW(L"#32770", caption);
            return box && GetDlgItemTextW(box, 0xFFFF, text, 512) > 0;
        }, 20000))
        return "(no box)";
    PostMessageW(box, WM_COMMAND, answer, 0);
    PumpUntil([&] { return !IsWindow(box); }, 10000);
    return WideToUtf8(text);
}

// The visible top-level windows of this process of one class.
BOOL CALLBACK CollectWindow(HWND w, LPARAM l)
{
    auto* want = reinterpret_cast<std::pair<const wchar_t*, std::vector<HWND>>*>(l);
    wchar_t cls[64] = {};
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    GetClassNameW(w, cls, 64);
    if (pid == GetCurrentProcessId() && wcscmp(cls, want->first) == 0 && IsWindowVisible(w)) want->second.push_back(w);
    return TRUE;
}

std::vector<HWND> WindowsOfClass(const wchar_t* cls)
{
    std::pair<const wchar_t*, std::vector<HWND>> found(cls, {});
    EnumWindows(CollectWindow, (LPARAM)&found);
    return found.second;
}

TEST_F(LumoraTest, PageDialogsBecomeMessageBoxesWithTheSystemCaption)
{
    Open(Page("dialogs.html"));
    std::vector<std::string> none;
    ASSERT_TRUE(lumora_.Cef_ExecuteJSFunction("ask", none));
    // answered from this thread: Cancel the confirm, OK the alert
    EXPECT_EQ("Proceed?", AnswerBox(L"信息提示", IDCANCEL)) << Describe();
    EXPECT_EQ("hi", AnswerBox(L"信息提示", IDOK)) << Describe();
    // a prompt is refused with a box of its own; the page gets no input
    ASSERT_TRUE(lumora_.Cef_ExecuteJSFunction("askName", none));
    EXPECT_EQ("系统不支持prompt形式的提示框", AnswerBox(L"信息提示", IDOK)) << Describe();
    ASSERT_TRUE(PumpUntil([] {
        for (auto& e : Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report"))
            if (e.args[0] == "prompt") return true;
        return false;
    })) << Describe();
    std::vector<std::string> seen;
    for (auto& e : Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report")) seen.push_back(e.args[0] + "=" + e.args[1]);
    EXPECT_EQ((std::vector<std::string>{"confirm=no", "alerted=", "prompt=null"}), seen);

    // Leaving a page that asks first: the fixed question, not the page's
    // text; Cancel stays, OK leaves.
    lumora_.Cef_LoadURL(Page("unload.html"));
    ASSERT_TRUE(WaitFor(WM_USER_LOAD_URL_FINISH, "", 2)) << Describe();   // loaded: leaving it asks
    lumora_.Cef_LoadURL(Page("basic.html"));
    EXPECT_EQ("本页面要求您确认您要离开 - 您输入的数据可能不会被保存。", AnswerBox(L"您确定吗？", IDCANCEL))
        << Describe();
    ASSERT_TRUE(BrowserCaughtUp(host_));
    EXPECT_TRUE(Events(WM_USER_SET_WEB_TITLE, "Basic page").empty()) << Describe();
    lumora_.Cef_LoadURL(Page("basic.html"));
    EXPECT_EQ("本页面要求您确认您要离开 - 您输入的数据可能不会被保存。", AnswerBox(L"您确定吗？", IDOK))
        << Describe();
    EXPECT_TRUE(WaitFor(WM_USER_SET_WEB_TITLE, "Basic page")) << Describe();
}

// The shortcuts of a user holding Alt in the page: back, forward, reload.
TEST_F(LumoraTest, AltShortcutsGoBackForwardAndReload)
{
    Open(Page("basic.html"));
    HWND view = GetWindow(host_, GW_CHILD);
    ASSERT_TRUE(view);
    auto alt = [&](WPARAM key) { PostMessageW(view, WM_SYSKEYDOWN, key, 1 | (1 << 29)); };
    auto loaded = [] {
        size_t n = 0;
        for (auto& e : Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report")) n += e.args[0] == "loaded";
        return n;
    };
    lumora_.Cef_LoadURL(Page("bridge.html"));
    ASSERT_TRUE(PumpUntil([&] { return loaded() == 1; })) << Describe();
    alt(VK_LEFT);
    ASSERT_TRUE(WaitFor(WM_USER_SET_WEB_TITLE, "Basic page", 2)) << "back\n" << Describe();
    alt(VK_RIGHT);
    ASSERT_TRUE(PumpUntil([&] { return loaded() == 2; })) << "forward\n" << Describe();
    alt(VK_F5);
    ASSERT_TRUE(PumpUntil([&] { return loaded() == 3; })) << "reload\n" << Describe();
    // without Alt the same keys do nothing
    PostMessageW(view, WM_KEYDOWN, VK_LEFT, 1);
    ASSERT_TRUE(BrowserCaughtUp(host_));
    EXPECT_EQ(2u, Events(WM_USER_SET_WEB_TITLE, "Basic page").size()) << Describe();

}

// Alt+F11 opens DevTools in a popup window of the browser once; a second
// Alt+F11 while it is open does nothing; once that window is closed by the
// user, Alt+F11 opens it again.
TEST_F(LumoraTest, AltF11OpensDevToolsOnceAndAgainAfterItsWindowClosed)
{
    CefRefPtr<RecordingHandler> handler = new RecordingHandler();
    CefRefPtr<CefBrowser> browser = handler->Open(host_, Page("basic.html"));
    ASSERT_TRUE(browser.get()) << Describe();
    HWND view = browser->GetHost()->GetWindowHandle();
    // the popup's page has loaded (here: its error page, no DevTools server
    // answers) when an address is known
    auto openedPopup = [&](size_t count) -> CefRefPtr<CefBrowser> {
        CefRefPtr<CefBrowser> popup;
        PumpUntil([&] {
            auto popups = handler->Popups();
            if (popups.size() == count && !popups.back()->GetMainFrame()->GetURL().ToString().empty())
                popup = popups.back();
            return popup.get() != nullptr;
        }, 30000);
        return popup;
    };
    PostMessageW(view, WM_SYSKEYDOWN, VK_F11, 1 | (1 << 29));
    CefRefPtr<CefBrowser> popup = openedPopup(1);
    ASSERT_TRUE(popup.get()) << Describe();
    ASSERT_EQ(1u, handler->PopupTargets().size());
    const std::string address = handler->PopupTargets()[0];
    EXPECT_EQ(0u, address.find("http://localhost:")) << address;
    EXPECT_EQ(2u, Events(WM_USER_BROWSER_CREATED).size()) << Describe();
    PostMessageW(view, WM_SYSKEYDOWN, VK_F11, 1 | (1 << 29));   // already open: nothing
    ASSERT_TRUE(BrowserCaughtUp(host_));
    EXPECT_EQ(1u, handler->Popups().size());
    HWND window = popup->GetHost()->GetWindowHandle();
    popup = nullptr;
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window); }, 10000));
    ASSERT_TRUE(BrowserCaughtUp(host_));
    PostMessageW(view, WM_SYSKEYDOWN, VK_F11, 1 | (1 << 29));   // closed: it opens again
    popup = openedPopup(2);
    ASSERT_TRUE(popup.get()) << Describe();
    ASSERT_EQ(2u, handler->PopupTargets().size());
    EXPECT_EQ(address, handler->PopupTargets()[1]);
    window = popup->GetHost()->GetWindowHandle();
    popup = nullptr;
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); }, 10000));
    browser = nullptr;
    handler->Close();
}

// The render process reports whether the focused element is editable, only
// when that changes; the browser takes the report as handled, and Alt
// shortcuts typed in an editable field are left to the field.
TEST_F(LumoraTest, FocusReportsTellEditableChangesOnlyAndKeepShortcutsFromFields)
{
    CefRefPtr<RecordingHandler> handler = new RecordingHandler();
    CefRefPtr<CefBrowser> browser = handler->Open(host_, Page("focus.html"));
    ASSERT_TRUE(browser.get()) << Describe();
    const struct
    {
        const char* script;
        const char* reports;   // all reports after this step
    } steps[] = {
        {"document.getElementById('ok').focus();", ""},        // not editable, as before
        {"document.getElementById('name').focus();", "T"},     // the first editable focus
        {"document.getElementById('note').focus();", "T"},     // editable to editable: nothing
        {"document.getElementById('ok').focus();", "TF"},
        {"document.getElementById('ok').focus();", "TF"},
        {"document.getElementById('note').focus();", "TFT"},
        {"document.activeElement.blur();", "TFTF"},            // no focused element: not editable
        {"document.getElementById('name').focus();", "TFTFT"},
    };
    int n = 0;
    for (const auto& st : steps) {
        const std::string marker = "step" + std::to_string(++n);
        browser->GetMainFrame()->ExecuteJavaScript(
            std::string(st.script) + "o.Evt_Report('" + marker + "', '');", "about:blank", 0);
        ASSERT_TRUE(PumpUntil([&] {
            for (auto& e : Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report"))
                if (e.args[0] == marker) return true;
            return false;
        })) << st.script << "\n" << Describe();
        ASSERT_TRUE(BrowserCaughtUp(host_));
        EXPECT_EQ(st.reports, handler->FocusReports()) << st.script;
    }
    // In the field, Alt+F5 belongs to the field: no reload.
    auto loaded = [] {
        size_t k = 0;
        for (auto& e : Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report")) k += e.args[0] == "loaded";
        return k;
    };
    ASSERT_EQ(1u, loaded());
    HWND view = browser->GetHost()->GetWindowHandle();
    PostMessageW(view, WM_SYSKEYDOWN, VK_F5, 1 | (1 << 29));
    ASSERT_TRUE(BrowserCaughtUp(host_));
    ASSERT_TRUE(BrowserCaughtUp(host_));
    EXPECT_EQ(1u, loaded()) << Describe();
    browser->GetMainFrame()->ExecuteJavaScript("document.getElementById('ok').focus();", "about:blank", 0);
    ASSERT_TRUE(PumpUntil([&] { return handler->FocusReports() == "TFTFTF"; }));
    PostMessageW(view, WM_SYSKEYDOWN, VK_F5, 1 | (1 << 29));   // outside the field: reload
    EXPECT_TRUE(PumpUntil([&] { return loaded() == 2; })) << Describe();
    browser = nullptr;
    handler->Close();
}

// A file the page links to is saved into My Documents (the save dialog is
// answered as a user would), and the host hears of it once it is complete.
TEST_F(LumoraTest, FinishedDownloadIsPostedToTheHost)
{
    Open(Page("basic.html"));
    const std::string target = ClientHandler::MakeDownloadPath("report.xls");
    const std::wstring path = CefString(target).ToWString();
    DeleteFileW(path.c_str());
    lumora_.Cef_LoadURL(Page("report.xls"));
    HWND dialog = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        std::vector<HWND> dialogs = WindowsOfClass(L"#32770");
        dialog = dialogs.empty() ? nullptr : dialogs[0];
        return dialog != nullptr;
    }, 30000)) << "no save dialog\n" << Describe();
    wchar_t preset[MAX_PATH] = {};
    GetDlgItemTextW(dialog, 0x47C, preset, MAX_PATH);   // the dialog's file name box
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor(WM_USER_DOWNLOAD_FINISH)) << WideToUtf8(preset) << "\n" << Describe();
    std::string bytes;
    EXPECT_TRUE(testsupport::ReadFileBytes(path, &bytes)) << target;
    EXPECT_EQ("report bytes\r\n", bytes);
    ASSERT_TRUE(BrowserCaughtUp(host_));
    EXPECT_EQ(1u, Events(WM_USER_DOWNLOAD_FINISH).size());
    EXPECT_TRUE(Events(WM_USER_LOADURL_ERROR).empty()) << "a download is no failed load\n" << Describe();
    DeleteFileW(path.c_str());
}

// The server of a home address that sends its visitors on: every address
// on its host is answered with a redirect to the target.
class RedirectingServer : public CefSchemeHandlerFactory
{
public:
    explicit RedirectingServer(const std::string& target) : target_(target) {}
    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                         CefRefPtr<CefRequest>) override
    {
        return new Redirect(target_);
    }

    class Redirect : public CefResourceHandler
    {
    public:
        explicit Redirect(const std::string& target) : target_(target) {}
        bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override
        {
            callback->Continue();
            return true;
        }
        void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& length, CefString& redirectUrl) override
        {
            response->SetStatus(302);
            length = 0;
            redirectUrl = target_;
        }
        bool ReadResponse(void*, int, int& read, CefRefPtr<CefCallback>) override
        {
            read = 0;
            return false;
        }
        void Cancel() override {}

    private:
        std::string target_;
        IMPLEMENT_REFCOUNTING(Redirect);
    };

private:
    std::string target_;
    IMPLEMENT_REFCOUNTING(RedirectingServer);
};

// The tab's address is answered by its server with a redirect to another
// host: the page where it landed has the bridge and the host is told that
// origin; once the tab goes on to a third site, that page has no bridge.
TEST_F(LumoraTest, AnAddressThatRedirectsGivesTheBridgeToWhereItLanded)
{
    const char kRedirecting[] = "http://lumora-redirects.test/";
    ASSERT_TRUE(CefRegisterSchemeHandlerFactory("http", "lumora-redirects.test", new RedirectingServer(Page("bridge.html"))));
    Open(kRedirecting);
    ASSERT_TRUE(PumpUntil([] { return !Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report").empty(); }, 20000))
        << "the landed page's calls were refused\n" << Describe();
    EXPECT_EQ(1u, Events(WM_USER_PAGE_ORIGIN, "http://lumora.test").size()) << Describe();

    lumora_.Cef_LoadURL(std::string(kOtherSite) + "bridge.html");
    ASSERT_TRUE(WaitFor(WM_USER_LOAD_URL_FINISH, "", 2)) << Describe();
    const size_t reports = Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report").size();
    ASSERT_TRUE(BrowserCaughtUp(host_));
    EXPECT_EQ(reports, Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report").size()) << Describe();
    EXPECT_EQ(1u, Events(WM_USER_PAGE_ORIGIN).size()) << "the origin is where the tab's address landed, once";
    CefRegisterSchemeHandlerFactory("http", "lumora-redirects.test", nullptr);
}

// Answers every address of its host with a redirect to the same path on
// the host's pages; or, as a signal, keeps each address asked and answers none.
class BouncingServer : public CefSchemeHandlerFactory
{
public:
    explicit BouncingServer(bool signal) : signal_(signal) {}
    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                         CefRefPtr<CefRequest> request) override
    {
        const std::string url = request->GetURL().ToString();
        if (signal_) {
            std::lock_guard<std::mutex> g(lock_);
            asked_.push_back(url.substr(url.find('?') + 1));
            return nullptr;
        }
        const size_t path = url.find('/', url.find("//") + 2);
        return new RedirectingServer::Redirect(std::string(kPages) + (path == std::string::npos ? "" : url.substr(path + 1)));
    }
    std::vector<std::string> Asked()
    {
        std::lock_guard<std::mutex> g(lock_);
        return asked_;
    }

private:
    const bool signal_;
    std::mutex lock_;
    std::vector<std::string> asked_;   // under lock_: the query of each address
    IMPLEMENT_REFCOUNTING(BouncingServer);
};

// A frame of another site that sends itself (or goes through a redirect of
// another site) to a page of the host's origin does not make it the host's
// page: that page and the frame its markup makes have no bridge, while the
// host's own frames have it, one sent through another site's redirect among
// them.
TEST_F(LumoraTest, AFrameThatAnotherSiteSendsToTheHostsOriginHasNoBridge)
{
    CefRefPtr<BouncingServer> bounce = new BouncingServer(false), signal = new BouncingServer(true);
    ASSERT_TRUE(CefRegisterSchemeHandlerFactory("http", "lumora-bounce.test", bounce.get()));
    ASSERT_TRUE(CefRegisterSchemeHandlerFactory("http", "lumora-signal.test", signal.get()));
    Open(Page("basic.html"));   // the render process learns the host's origin
    lumora_.Cef_LoadURL(Page("sent-home.html"));
    struct
    {
        const char* tag;
        bool served;
    } cases[] = {{"own", true}, {"own-bounced", true}, {"sent", false}, {"sent-bounced", false}};
    // each landed page has called the host and gone on to the signal's address
    ASSERT_TRUE(PumpUntil([&] { return signal->Asked().size() >= 4; }, 60000))
        << signal->Asked().size() << " frames landed\n" << Describe();
    ASSERT_TRUE(BrowserCaughtUp(host_));
    // what reached the host: the asynchronous reports and the synchronous calls of each landed page
    auto reports = [](const std::string& name, const std::string& tag) {
        size_t n = 0;
        for (auto& e : Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report"))
            n += e.args.size() >= 2 && e.args[0] == name && e.args[1] == tag;
        return n;
    };
    size_t served = 0;
    const std::vector<std::string> asked = signal->Asked();
    for (auto& c : cases) {
        EXPECT_EQ(1, std::count(asked.begin(), asked.end(), std::string(c.tag))) << c.tag << " did not land";
        size_t syncCalls = 0;
        for (auto& e : Events(WM_COPYDATA)) syncCalls += e.args == std::vector<std::string>{c.tag};
        EXPECT_EQ(c.served ? 1u : 0u, reports("landed", c.tag)) << c.tag << "\n" << Describe();
        EXPECT_EQ(c.served ? 1u : 0u, reports("landed-sync", c.tag)) << c.tag << "\n" << Describe();
        EXPECT_EQ(c.served ? 1u : 0u, syncCalls) << c.tag << "\n" << Describe();
        served += c.served ? 1 : 0;
    }
    // a srcdoc frame inside a landed page is that page's doing
    EXPECT_EQ(served, reports("landed-srcdoc", "x")) << Describe();
    CefRegisterSchemeHandlerFactory("http", "lumora-bounce.test", nullptr);
    CefRegisterSchemeHandlerFactory("http", "lumora-signal.test", nullptr);
}

// Where the machine is leaves no frame of another site: its ask is refused,
// while the host's own frame is granted.
TEST_F(LumoraTest, AFrameOfAnotherSiteIsNotToldWhereTheMachineIs)
{
    CefRefPtr<BouncingServer> signal = new BouncingServer(true);
    ASSERT_TRUE(CefRegisterSchemeHandlerFactory("http", "lumora-signal.test", signal.get()));
    Open(Page("basic.html"));   // the render process learns the host's origin
    lumora_.Cef_LoadURL(Page("where-frames.html"));
    ASSERT_TRUE(PumpUntil([&] { return signal->Asked().size() >= 2; }, 60000))
        << signal->Asked().size() << " frames answered\n" << Describe();
    const std::vector<std::string> asked = signal->Asked();
    EXPECT_EQ(1, std::count(asked.begin(), asked.end(), std::string("own-allowed"))) << Describe();
    EXPECT_EQ(1, std::count(asked.begin(), asked.end(), std::string("other-denied"))) << Describe();
    CefRegisterSchemeHandlerFactory("http", "lumora-signal.test", nullptr);
}

// A server whose one page is served once the test lets it (Serve), telling
// when it was (any thread); or, without a page, one that never answers.
class OnePageServer : public CefSchemeHandlerFactory
{
public:
    explicit OnePageServer(const std::string& html) : html_(html) {}
    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                         CefRefPtr<CefRequest>) override
    {
        return new Page(this);
    }
    void Serve()
    {
        std::lock_guard<std::mutex> g(lock_);
        let_ = true;
        if (waiting_.get()) waiting_->Continue();
        waiting_ = nullptr;
    }
    std::atomic<int> served{0};

private:
    class Page : public CefResourceHandler
    {
    public:
        explicit Page(CefRefPtr<OnePageServer> server) : server_(server) {}
        bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override
        {
            if (server_->html_.empty()) return true;   // never answered
            std::lock_guard<std::mutex> g(server_->lock_);
            if (server_->let_) callback->Continue();
            else server_->waiting_ = callback;
            return true;
        }
        void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& length, CefString&) override
        {
            response->SetMimeType("text/html");
            response->SetStatus(200);
            length = (int64)server_->html_.size();
        }
        bool ReadResponse(void* out, int size, int& read, CefRefPtr<CefCallback>) override
        {
            const std::string& html = server_->html_;
            read = (int)std::min(html.size() - at_, (size_t)size);
            memcpy(out, html.data() + at_, read);
            at_ += read;
            if (read == 0) ++server_->served;
            return read > 0;
        }
        void Cancel() override {}

    private:
        CefRefPtr<OnePageServer> server_;
        size_t at_ = 0;
        IMPLEMENT_REFCOUNTING(Page);
    };
    std::string html_;
    std::mutex lock_;
    bool let_ = false;                  // under lock_
    CefRefPtr<CefCallback> waiting_;    // under lock_
    IMPLEMENT_REFCOUNTING(OnePageServer);
};

// Runs a task on the browser's thread and waits for it, pumping this thread.
bool RanOn(CefThreadId thread)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    CefPostTask(thread, NewCefRunnableFunction([done] { *done = true; }));
    return PumpUntil([&] { return done->load(); }, 10000);
}

// The page starts a navigation to another site and, while that document is
// on its way to its render process, a second one that never ends. The render process
// shows the first one: the browser takes its URL as the frame's, so that
// page's popup is refused as any page's of another site.
TEST_F(LumoraTest, ADocumentShownWhileANewerNavigationRunsIsTheFramesPage)
{
    CefRefPtr<OnePageServer> gate = new OnePageServer(
        "<html><head><title>Opener</title></head><body><script>"
        "window.open('http://lumora-gate.test/popup.html?from=superseded');"
        "document.title = 'Opener done';</script></body></html>");
    ASSERT_TRUE(CefRegisterSchemeHandlerFactory("http", "lumora-gate.test", gate.get()));
    ASSERT_TRUE(CefRegisterSchemeHandlerFactory("http", "lumora-slow.test", new OnePageServer("")));
    Open(Page("superseded.html"), true);
    g_beforeAnswer = [&](const std::string&, const std::vector<std::string>& args) {
        if (args != std::vector<std::string>{"gate"}) return;
        // served, and its document sent on to the render process, which waits for this answer
        gate->Serve();
        EXPECT_TRUE(PumpUntil([&] { return gate->served.load() > 0; }, 20000));
        EXPECT_TRUE(RanOn(TID_IO));
        EXPECT_TRUE(RanOn(TID_UI));
    };
    std::vector<std::string> none;
    ASSERT_TRUE(lumora_.Cef_ExecuteJSFunction("go", none));
    ASSERT_TRUE(WaitFor(WM_USER_SET_WEB_TITLE, "Opener done")) << Describe();
    ASSERT_TRUE(RanOn(TID_IO));   // the popup is decided there
    ASSERT_TRUE(BrowserCaughtUp(host_));
    EXPECT_TRUE(Events(WM_USER_OPEN_NEW_URL).empty()) << Describe();
    g_beforeAnswer = nullptr;
    CefRegisterSchemeHandlerFactory("http", "lumora-gate.test", nullptr);
    CefRegisterSchemeHandlerFactory("http", "lumora-slow.test", nullptr);
}

// Bytes of this program's browser log files (both processes write them).
ULONGLONG BrowserLogBytes()
{
    ULONGLONG total = 0;
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((testsupport::ExeFolder() + L"Log\\CefBrowser*.log").c_str(), &fd);
    if (f == INVALID_HANDLE_VALUE) return 0;
    do {
        total += ((ULONGLONG)fd.nFileSizeHigh << 32) | fd.nFileSizeLow;
    } while (FindNextFileW(f, &fd));
    FindClose(f);
    return total;
}

// A frame of another site inside the host's page makes 20,000 calls (half
// of them with names of a kilobyte), which the render process refuses: the
// log grows by a few lines, not megabytes.
TEST_F(LumoraTest, AFloodOfRefusedCallsLeavesASmallLog)
{
    Open(Page("basic.html"));   // the render process learns the host's origin
    const ULONGLONG before = BrowserLogBytes();
    lumora_.Cef_LoadURL(Page("flood.html"));
    ASSERT_TRUE(WaitFor(WM_USER_LOAD_URL_FINISH, "", 2, 120000)) << Describe();
    ASSERT_TRUE(BrowserCaughtUp(host_));
    EXPECT_TRUE(Events(WM_JS_EXE_CALLBACK_FUNC).empty()) << Describe();
    EXPECT_LT(BrowserLogBytes() - before, 64u * 1024) << "log bytes written";
}

// ---------------------------------------------------------------------------
// The page object: host-to-page calls and page-to-host calls
TEST_F(LumoraTest, PageCallsReachTheHostAsynchronouslyWithTheirTexts)
{
    Open(Page("bridge.html"));
    // the three reports are posted one by one: wait for all of them
    ASSERT_TRUE(PumpUntil([] { return Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report").size() >= 3; }, 20000))
        << Describe();
    auto reports = Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report");
    ASSERT_EQ(3u, reports.size()) << Describe();
    EXPECT_EQ((std::vector<std::string>{"regerr", "Invalid method arguments"}), reports[0].args);
    EXPECT_EQ((std::vector<std::string>{"remerr", "Invalid method arguments"}), reports[1].args);
    EXPECT_EQ((std::vector<std::string>{"loaded", ""}), reports[2].args);

    std::vector<std::string> none;
    ASSERT_TRUE(lumora_.Cef_ExecuteJSFunction("kinds", none));
    ASSERT_TRUE(WaitFor(WM_JS_EXE_CALLBACK_FUNC, "Evt_Kinds")) << Describe();
    EXPECT_EQ((std::vector<std::string>{"5", "4294967295", "2.500", "1", ""}),
              Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Kinds")[0].args);
}

TEST_F(LumoraTest, HostCallsReachRegisteredPageFunctionsInAnyLetterCase)
{
    Open(Page("bridge.html"));
    const char* names[] = {"myFunCallback", "myfuncallback", "MYFUNCALLBACK"};
    for (size_t i = 0; i < 3; ++i) {
        std::vector<std::string> args{std::string("v") + std::to_string(i)};
        ASSERT_TRUE(lumora_.Cef_ExecuteJSFunction(names[i], args));
    }
    ASSERT_TRUE(PumpUntil([] {
        size_t n = 0;
        for (auto& e : Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report")) n += e.args[0] == "cb";
        return n >= 3;
    })) << Describe();
    std::vector<std::string> got;
    for (auto& e : Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report"))
        if (e.args[0] == "cb") got.push_back(e.args[1]);
    EXPECT_EQ((std::vector<std::string>{"v0", "v1", "v2"}), got) << "in order, reaching the second registration";

    // the system code page's text reaches the page and comes back unchanged
    std::string ansi = WideToAnsi(L"车辆 B-1234");
    lumora_.Cef_JsFunCallback("unused");   // no "ExecuteFunction" registered: nothing happens
    std::vector<std::string> args{ansi};
    std::string result = "unchanged";
    ASSERT_EQ(1, lumora_.Cef_ExecuteJSFunctionForRetValue("MyFunCallback", args, result, 5000)) << Describe();
    EXPECT_EQ("ok:" + ansi, result);
}

TEST_F(LumoraTest, CallWithAnswerTakesStringsFalseAndMissingFunctionsAndTimesOutOnNumbers)
{
    Open(Page("bridge.html"));
    struct { const char* fn; int timeout; int code; std::string result; } cases[] = {
        {"retFalse", 5000, 1, ""},
        {"noSuchFunction", 5000, 1, ""},
        {"retSeven", 400, -1, "unchanged"},
        {"myFunCallback", 0, -1, "unchanged"},
    };
    for (auto& c : cases) {
        std::vector<std::string> args{"x"};
        std::string result = "unchanged";
        EXPECT_EQ(c.code, lumora_.Cef_ExecuteJSFunctionForRetValue(c.fn, args, result, c.timeout)) << c.fn;
        EXPECT_EQ(c.result, result) << c.fn;
    }
    std::vector<std::string> args;
    std::string result;
    ASSERT_EQ(1, lumora_.Cef_ExecuteJSFunctionForRetValue("retLong", args, result, 5000));
    EXPECT_EQ(2999u, result.size()) << "the answer is cut to 2,999 bytes of the code page";
    EXPECT_EQ(WideToAnsi(L"汉字汉字汉汉字汉字汉").substr(0, 20), result.substr(0, 20));
}

TEST_F(LumoraTest, SynchronousPageCallIsAnsweredByTheHostWindow)
{
    Open(Page("bridge.html"));
    // host-to-page texts are in the system code page, page-to-host texts in UTF-8
    std::vector<std::string> args{WideToAnsi(L"{\"method\":\"gpsinfo\",\"param\":\"中\"}")};
    std::string utf8 = "{\"method\":\"gpsinfo\",\"param\":\"中\"}";
    ASSERT_TRUE(lumora_.Cef_ExecuteJSFunction("doSync", args));
    ASSERT_TRUE(PumpUntil([] {
        for (auto& e : Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report"))
            if (e.args[0] == "sync") return true;
        return false;
    })) << Describe();
    auto copies = Events(WM_COPYDATA);
    ASSERT_EQ(1u, copies.size());
    EXPECT_EQ("ExcuteFunction", copies[0].text);
    EXPECT_EQ(std::vector<std::string>{utf8}, copies[0].args);
    for (auto& e : Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report"))
        if (e.args[0] == "sync") {
            EXPECT_EQ("host:ExcuteFunction:" + utf8, e.args[1]);
        }
}

TEST_F(LumoraTest, SynchronousPageCallWithoutHostHandlerAnswersItself)
{
    SetEnvironmentVariableW(kNoHandlerVariable, L"1");   // inherited by the new render process
    Open(Page("bridge.html"));
    std::vector<std::string> args{"{}"};
    ASSERT_TRUE(lumora_.Cef_ExecuteJSFunction("doSync", args));
    ASSERT_TRUE(PumpUntil([] {
        for (auto& e : Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report"))
            if (e.args[0] == "sync") return true;
        return false;
    })) << Describe();
    for (auto& e : Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report"))
        if (e.args[0] == "sync") {
            EXPECT_EQ("NO Cef JS Handler", e.args[1]);
        }
    EXPECT_TRUE(Events(WM_COPYDATA).empty());
}

// ---------------------------------------------------------------------------
// The page object "app" of every render process, observed through a handler
// whose message delegate records what pages send.
namespace {

class RecordingDelegate : public ClientHandler::ProcessMessageDelegate
{
public:
    bool OnProcessMessageReceived(CefRefPtr<ClientHandler>, CefRefPtr<CefBrowser>, CefProcessId,
                                  const MessageSender&, CefRefPtr<CefProcessMessage> message) override
    {
        EnterCriticalSection(&lock_);
        messages_.push_back(message->Copy());
        LeaveCriticalSection(&lock_);
        return true;
    }
    std::vector<CefRefPtr<CefProcessMessage>> Named(const std::string& name)
    {
        std::vector<CefRefPtr<CefProcessMessage>> out;
        EnterCriticalSection(&lock_);
        for (auto& m : messages_)
            if (m->GetName().ToString() == name) out.push_back(m);
        LeaveCriticalSection(&lock_);
        return out;
    }
    RecordingDelegate() { InitializeCriticalSection(&lock_); }
    ~RecordingDelegate() override { DeleteCriticalSection(&lock_); }

private:
    CRITICAL_SECTION lock_;
    std::vector<CefRefPtr<CefProcessMessage>> messages_;   // under lock_ (CEF's UI thread writes)
    IMPLEMENT_REFCOUNTING(RecordingDelegate);
};

class TestHandler : public CMainClientHandler
{
public:
    void AddDelegate(CefRefPtr<ProcessMessageDelegate> d) { m_processMessageDelegates.insert(d); }
};

}  // namespace

namespace {

// Clicks the middle of the button the browser's window draws (its grey fill).
bool ClickDrawnButton(HWND w)
{
    return PumpUntil([&] {
        RECT rc;
        GetClientRect(w, &rc);
        HDC dc = GetDC(w);
        HDC mem = CreateCompatibleDC(dc);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = rc.right;
        bi.bmiHeader.biHeight = -rc.bottom;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(mem, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
        GdiFlush();
        long sx = 0, sy = 0, n = 0;
        const unsigned char* px = static_cast<const unsigned char*>(bits);
        for (int y = 0; px && y < rc.bottom; ++y)
            for (int x = 0; x < rc.right; ++x) {
                const unsigned char* p = px + (y * rc.right + x) * 4;
                if (p[0] == 225 && p[1] == 225 && p[2] == 225) { sx += x; sy += y; ++n; }
            }
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
        ReleaseDC(w, dc);
        if (n < 20) return false;
        PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(sx / n, sy / n));
        return true;
    }, 15000);
}

}  // namespace

// A window is the host page's own only when the frame that asks, after a
// click in it, and every frame above it are of the page's origin: a copy of
// the page that a frame of another site holds is not the page.
TEST_F(LumoraTest, PopupOnlyFromAFrameWhoseEveryAncestorIsOfThePagesOrigin)
{
    struct
    {
        const char* page;
        bool opens;
    } cases[] = {
        {"popup-own-frame.html", true},
        {"popup-held-copy.html", false},
    };
    for (auto& c : cases) {
        g_events.clear();
        CefRefPtr<RecordingHandler> handler = new RecordingHandler();
        handler->SetPageOrigin("http://lumora.test");
        CefRefPtr<CefBrowser> browser = handler->Open(host_, Page(c.page));
        ASSERT_TRUE(browser.get()) << c.page << Describe();
        ASSERT_TRUE(ClickDrawnButton(browser->GetHost()->GetWindowHandle())) << c.page << ": no button drawn";
        ASSERT_TRUE(PumpUntil([&] { return !handler->PopupTargets().empty(); }, 30000)) << c.page << Describe();
        if (c.opens) EXPECT_TRUE(PumpUntil([&] { return handler->Popups().size() == 1; }, 30000)) << c.page;
        ASSERT_TRUE(BrowserCaughtUp(host_));
        EXPECT_EQ(c.opens ? 1u : 0u, handler->Popups().size()) << c.page << Describe();
        for (auto& p : handler->Popups()) p->GetHost()->CloseBrowser(true);
        browser = nullptr;
        handler->Close();
    }
}

// An external protocol is the main frame's navigation's only: a frame of
// another site whose script and frame come from such an address reaches the
// system through neither; the main frame's navigation asks the handler.
// A render process that lies is refused: a frame of another site whose
// render process writes the home page's main frame as the sender of a page
// call. The browser process knows which frame sent it, so the call never
// reaches the host, while the home page's own calls go on.
TEST_F(LumoraTest, APageCallWhoseRenderProcessNamesAnotherFrameIsRefused)
{
    CefRefPtr<RecordingHandler> handler = new RecordingHandler();
    handler->SetPageOrigin("http://lumora.test");
    CefRefPtr<CefBrowser> browser = handler->Open(host_, Page("liar-host.html"));
    ASSERT_TRUE(browser.get()) << Describe();
    ASSERT_TRUE(PumpUntil([&] { return handler->SenderNames().count("liar-done") > 0; }, 60000)) << Describe();
    // the host takes page calls in order: the page's own that follow pass the forged one's place
    const size_t before = Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report").size();
    ASSERT_TRUE(WaitFor(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report", before + 5)) << Describe();
    for (auto& e : Events(WM_JS_EXE_CALLBACK_FUNC, "Evt_Report")) {
        ASSERT_FALSE(e.args.empty());
        EXPECT_EQ("tick", e.args[0]) << "a call the home page never made reached the host";
    }
    browser = nullptr;
    handler->Close();
}

TEST_F(LumoraTest, ExternalProtocolsOnlyForTheMainFramesNavigation)
{
    CefRefPtr<RecordingHandler> handler = new RecordingHandler();
    CefRefPtr<CefBrowser> browser = handler->Open(host_, Page("protocols.html"));
    ASSERT_TRUE(browser.get()) << Describe();
    browser->GetMainFrame()->LoadURL("spotify:main");
    ASSERT_TRUE(PumpUntil([&] { return !handler->Protocols().empty(); }, 20000)) << Describe();
    ASSERT_TRUE(BrowserCaughtUp(host_));
    EXPECT_EQ(std::vector<std::string>{"spotify:main"}, handler->Protocols());
    browser = nullptr;
    handler->Close();
}

// Ends the render process of the browser's page (killed, as by a crash) and
// waits until the handler has heard of it `ended` times in all.
void EndRenderProcess(CefRefPtr<CefBrowser> browser, RecordingHandler* handler, int ended)
{
    // the page's synchronous call comes from its render process, once that
    // knows the host window (after the page's load): asked again till then
    size_t calls = Events(WM_COPYDATA).size();
    for (int asked = 0; asked < 30 && Events(WM_COPYDATA).size() == calls; ++asked) {
        browser->GetMainFrame()->ExecuteJavaScript("o.ExcuteFunction('{}');", "about:blank", 0);
        WaitFor(WM_COPYDATA, "", calls + 1, 1000);
    }
    ASSERT_GT(Events(WM_COPYDATA).size(), calls) << Describe();
    const DWORD pid = (DWORD)Events(WM_COPYDATA).back().wParam;
    ASSERT_NE(GetCurrentProcessId(), pid);
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_TRUE(process);
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
    ASSERT_TRUE(PumpUntil([&] { return handler->terminated.load() == ended; }, 20000)) << Describe();
}

// The render process of the page ends (killed, as by a crash): the start page
// is loaded again, whether another page or the start page itself was shown
// (an empty tab would be left otherwise). A start page whose process ends
// again and again is loaded three times in a row, then left.
TEST_F(LumoraTest, EndedRenderProcessBringsBackTheStartPage)
{
    struct
    {
        const char* what;
        std::string startUrl;
        const char* startTitle;
    } cases[] = {
        {"on another page", Page("basic.html"), "Basic page"},
        {"on the start page", Page("bridge.html"), "Bridge"},
    };
    for (const auto& c : cases) {
        g_events.clear();
        CefRefPtr<RecordingHandler> handler = new RecordingHandler();
        handler->SetStartUrl(c.startUrl);
        CefRefPtr<CefBrowser> browser = handler->Open(host_, Page("bridge.html"));
        ASSERT_TRUE(browser.get()) << c.what << "\n" << Describe();
        const size_t shown = Events(WM_USER_SET_WEB_TITLE, c.startTitle).size();
        ASSERT_NO_FATAL_FAILURE(EndRenderProcess(browser, handler.get(), 1)) << c.what;
        EXPECT_TRUE(WaitFor(WM_USER_SET_WEB_TITLE, c.startTitle, shown + 1)) << c.what << "\n" << Describe();
        EXPECT_EQ(c.startUrl, browser->GetMainFrame()->GetURL().ToString()) << c.what;
        browser = nullptr;
        handler->Close();
    }

    g_events.clear();
    CefRefPtr<RecordingHandler> handler = new RecordingHandler();
    handler->SetStartUrl(Page("bridge.html"));
    CefRefPtr<CefBrowser> browser = handler->Open(host_, Page("bridge.html"));
    ASSERT_TRUE(browser.get()) << Describe();
    for (int ended = 1; ended <= 3; ++ended) {
        ASSERT_NO_FATAL_FAILURE(EndRenderProcess(browser, handler.get(), ended)) << ended;
        ASSERT_TRUE(WaitFor(WM_USER_SET_WEB_TITLE, "Bridge", 1 + ended)) << ended << "\n" << Describe();
    }
    const int started = handler->loadsStarted.load();
    ASSERT_NO_FATAL_FAILURE(EndRenderProcess(browser, handler.get(), 4));
    ASSERT_TRUE(BrowserCaughtUp(host_));
    EXPECT_EQ(started, handler->loadsStarted.load()) << "a fourth end in a row loaded it again";
    EXPECT_EQ(4u, Events(WM_USER_SET_WEB_TITLE, "Bridge").size()) << Describe();
    browser = nullptr;
    handler->Close();
}

TEST_F(LumoraTest, AppObjectSendsArraysAndReceivesMessagesInItsCallbacks)
{
    CefRefPtr<TestHandler> handler = new TestHandler();
    CefRefPtr<RecordingDelegate> rec = new RecordingDelegate();
    handler->AddDelegate(rec.get());
    handler->SetHostWnd(host_);
    CefWindowInfo info;
    RECT rc = {0, 0, 300, 200};
    info.SetAsChild(host_, rc);
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, handler.get(), Page("app.html"), CefBrowserSettings()));
    ASSERT_TRUE(PumpUntil([&] { return !rec->Named("ready").empty(); })) << Describe();

    CefRefPtr<CefListValue> kinds = rec->Named("kinds")[0]->GetArgumentList();
    ASSERT_EQ(5u, kinds->GetSize());
    EXPECT_EQ(VTYPE_INT, kinds->GetType(0));
    EXPECT_EQ(1, kinds->GetInt(0));
    EXPECT_EQ("two", kinds->GetString(1).ToString());
    EXPECT_EQ(VTYPE_BOOL, kinds->GetType(2));
    EXPECT_EQ(VTYPE_DOUBLE, kinds->GetType(3));
    EXPECT_EQ(2.5, kinds->GetDouble(3));
    ASSERT_EQ(VTYPE_LIST, kinds->GetType(4));
    CefRefPtr<CefListValue> nested = kinds->GetList(4);
    ASSERT_EQ(3u, nested->GetSize());
    EXPECT_EQ(3, nested->GetInt(0));
    EXPECT_EQ(VTYPE_NULL, nested->GetType(1));
    EXPECT_EQ(VTYPE_NULL, nested->GetType(2)) << "an object becomes an empty entry";
    EXPECT_FALSE(rec->Named("removed-nothing")[0]->GetArgumentList()->GetBool(0));
    auto errors = rec->Named("error");
    ASSERT_EQ(2u, errors.size());
    for (auto& e : errors) EXPECT_EQ("Invalid method arguments", e->GetArgumentList()->GetString(0).ToString());

    CefRefPtr<CefBrowser> browser = handler->GetMainBrowser();
    ASSERT_TRUE(browser.get());
    CefRefPtr<CefProcessMessage> echo = CefProcessMessage::Create("echo");
    echo->GetArgumentList()->SetString(0, "first");
    const char bytes[] = {1, 2};
    echo->GetArgumentList()->SetBinary(1, CefBinaryValue::Create(bytes, 2));
    CefRefPtr<CefListValue> inner = CefListValue::Create();
    inner->SetInt(0, 7);
    echo->GetArgumentList()->SetList(2, inner);
    browser->SendProcessMessage(PID_RENDERER, echo);
    CefRefPtr<CefProcessMessage> once = CefProcessMessage::Create("once");
    browser->SendProcessMessage(PID_RENDERER, once);
    browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("once"));
    browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("echo"));   // fences the order
    ASSERT_TRUE(PumpUntil([&] { return rec->Named("got").size() >= 2; })) << Describe();
    CefRefPtr<CefListValue> got = rec->Named("got")[0]->GetArgumentList();
    EXPECT_EQ("echo", got->GetString(0).ToString());
    EXPECT_EQ(3, got->GetInt(1));
    EXPECT_EQ("first", got->GetString(2).ToString());
    EXPECT_EQ("null", got->GetString(3).ToString()) << "binary arrives as null";
    EXPECT_EQ("array:7", got->GetString(4).ToString());
    EXPECT_TRUE(rec->Named("second-won").empty()) << "the first callback stays in force";
    auto onceRan = rec->Named("once-ran");
    ASSERT_EQ(1u, onceRan.size()) << "a callback that removes itself runs once";
    EXPECT_TRUE(onceRan[0]->GetArgumentList()->GetBool(0));

    browser->GetHost()->CloseBrowser(true);
    PumpUntil([&] { return !handler->GetMainBrowser().get(); }, 15000);
    handler->StopDispatch();
}

// A frame of another site and a frame of the page's own origin each remove the
// callback the page set: neither removes it (each frame has its own), and the
// page still gets its messages.
TEST_F(LumoraTest, AppObjectCallbacksAreRemovedOnlyByTheFrameThatSetThem)
{
    CefRefPtr<TestHandler> handler = new TestHandler();
    CefRefPtr<RecordingDelegate> rec = new RecordingDelegate();
    handler->AddDelegate(rec.get());
    handler->SetHostWnd(host_);
    CefWindowInfo info;
    RECT rc = {0, 0, 300, 200};
    info.SetAsChild(host_, rc);
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, handler.get(), Page("appremove.html"), CefBrowserSettings()));
    ASSERT_TRUE(PumpUntil([&] { return rec->Named("frame-removed").size() >= 2; })) << Describe();
    for (auto& m : rec->Named("frame-removed")) EXPECT_FALSE(m->GetArgumentList()->GetBool(0));

    CefRefPtr<CefBrowser> browser = handler->GetMainBrowser();
    ASSERT_TRUE(browser.get());
    browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("echo"));
    EXPECT_TRUE(PumpUntil([&] { return !rec->Named("home-echo").empty(); })) << Describe();

    browser->GetHost()->CloseBrowser(true);
    PumpUntil([&] { return !handler->GetMainBrowser().get(); }, 15000);
    handler->StopDispatch();
}

// ---------------------------------------------------------------------------
// The built-in test modules, driven by pages: the page reports what it got as
// "page:" messages, which only this recorder takes.
namespace {

class PageRecorder : public ClientHandler::ProcessMessageDelegate
{
public:
    PageRecorder() { InitializeCriticalSection(&lock_); }
    ~PageRecorder() override { DeleteCriticalSection(&lock_); }
    bool OnProcessMessageReceived(CefRefPtr<ClientHandler>, CefRefPtr<CefBrowser>, CefProcessId,
                                  const MessageSender&, CefRefPtr<CefProcessMessage> message) override
    {
        if (message->GetName().ToString().compare(0, 5, "page:") != 0) return false;
        EnterCriticalSection(&lock_);
        messages_.push_back(message->Copy());
        LeaveCriticalSection(&lock_);
        return true;
    }
    std::vector<CefRefPtr<CefListValue>> Named(const std::string& name)
    {
        std::vector<CefRefPtr<CefListValue>> out;
        EnterCriticalSection(&lock_);
        for (auto& m : messages_)
            if (m->GetName().ToString() == name) out.push_back(m->GetArgumentList());
        LeaveCriticalSection(&lock_);
        return out;
    }
    bool WaitFor(const std::string& name, size_t count = 1)
    {
        return PumpUntil([&] { return Named(name).size() >= count; });
    }

private:
    CRITICAL_SECTION lock_;
    std::vector<CefRefPtr<CefProcessMessage>> messages_;   // under lock_
    IMPLEMENT_REFCOUNTING(PageRecorder);
};

// Stands in for the user at the file dialog: records what was asked and
// answers with the paths given (none: cancelled).
class ScriptedDialogs : public CefDialogHandler
{
public:
    bool OnFileDialog(CefRefPtr<CefBrowser>, FileDialogMode mode, const CefString& title,
                      const CefString& default_file_name, const std::vector<CefString>& accept_types,
                      CefRefPtr<CefFileDialogCallback> callback) override
    {
        std::string asked = std::to_string((int)mode) + "|" + title.ToString() + "|" + default_file_name.ToString();
        for (auto& t : accept_types) asked += "|" + t.ToString();
        EnterCriticalSection(&lock_);
        asked_.push_back(asked);
        std::vector<CefString> answer;
        for (auto& p : answer_) answer.push_back(p);
        LeaveCriticalSection(&lock_);
        if (answer.empty()) callback->Cancel();
        else callback->Continue(answer);
        return true;
    }
    void Answer(const std::vector<std::string>& paths)
    {
        EnterCriticalSection(&lock_);
        answer_ = paths;
        LeaveCriticalSection(&lock_);
    }
    std::vector<std::string> Asked()
    {
        EnterCriticalSection(&lock_);
        std::vector<std::string> out = asked_;
        LeaveCriticalSection(&lock_);
        return out;
    }
    ScriptedDialogs() { InitializeCriticalSection(&lock_); }
    ~ScriptedDialogs() override { DeleteCriticalSection(&lock_); }

private:
    CRITICAL_SECTION lock_;
    std::vector<std::string> answer_, asked_;   // under lock_
    IMPLEMENT_REFCOUNTING(ScriptedDialogs);
};

// Holds the browser's UI thread on the page's message "hold" until released,
// as a host busy with a message of the browser would.
class UiThreadHolder : public ClientHandler::ProcessMessageDelegate
{
public:
    UiThreadHolder() : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~UiThreadHolder() override { CloseHandle(release_); }
    bool OnProcessMessageReceived(CefRefPtr<ClientHandler>, CefRefPtr<CefBrowser>, CefProcessId,
                                  const MessageSender&, CefRefPtr<CefProcessMessage> message) override
    {
        if (message->GetName().ToString() != "hold") return false;
        WaitForSingleObject(release_, 60000);
        return true;
    }
    void Let() { SetEvent(release_); }

private:
    HANDLE release_;
    IMPLEMENT_REFCOUNTING(UiThreadHolder);
};

class BuiltInHandler : public CMainClientHandler
{
public:
    BuiltInHandler() : recorder(new PageRecorder()), dialogs(new ScriptedDialogs()), holder(new UiThreadHolder())
    {
        m_processMessageDelegates.insert(recorder.get());
        m_processMessageDelegates.insert(holder.get());
    }
    CefRefPtr<CefDialogHandler> GetDialogHandler() override { return dialogs.get(); }
    CefRefPtr<PageRecorder> recorder;
    CefRefPtr<ScriptedDialogs> dialogs;
    CefRefPtr<UiThreadHolder> holder;
};

class BuiltInTest : public LumoraTest
{
protected:
    void OpenPage(const std::string& url)
    {
        handler_ = new BuiltInHandler();
        handler_->SetHostWnd(host_);
        CefWindowInfo info;
        RECT rc = {0, 0, 300, 200};
        info.SetAsChild(host_, rc);
        ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, handler_.get(), url, CefBrowserSettings()));
        ASSERT_TRUE(handler_->recorder->WaitFor("page:ready")) << Describe();
        browser_ = handler_->GetMainBrowser();
        ASSERT_TRUE(browser_.get());
    }
    // Asks the page to send a message; the page confirms on "page:done" when it uses it.
    void Do(const std::string& name, CefRefPtr<CefListValue> args = nullptr)
    {
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("do");
        m->GetArgumentList()->SetString(0, name);
        m->GetArgumentList()->SetList(1, args.get() ? args : CefListValue::Create());
        browser_->SendProcessMessage(PID_RENDERER, m);
    }
    void TearDown() override
    {
        if (browser_.get()) {
            browser_->GetHost()->CloseBrowser(true);
            PumpUntil([&] { return !handler_->GetMainBrowser().get(); }, 15000);
            handler_->StopDispatch();
        }
        browser_ = nullptr;
        LumoraTest::TearDown();
    }
    CefRefPtr<BuiltInHandler> handler_;
    CefRefPtr<CefBrowser> browser_;
};

CefRefPtr<CefListValue> Ints(std::initializer_list<int> values)
{
    CefRefPtr<CefListValue> l = CefListValue::Create();
    int i = 0;
    for (int v : values) l->SetInt(i++, v);
    return l;
}

}  // namespace

TEST_F(BuiltInTest, BindingEchoAndTimingFunctionsAnswerAnyPage)
{
    OpenPage(Page("steps.html"));
    CefRefPtr<CefListValue> perf = handler_->recorder->Named("page:perf")[0];
    ASSERT_EQ(19u, perf->GetSize());
    EXPECT_EQ(21, perf->GetInt(0));
    EXPECT_EQ("V8NullCreate", perf->GetString(1).ToString());
    EXPECT_EQ(100000, perf->GetInt(2));
    EXPECT_EQ("V8ContextEval", perf->GetString(3).ToString());
    EXPECT_TRUE(perf->GetBool(4)) << "a test returns its elapsed milliseconds";
    EXPECT_EQ("Unknown test: Nope", perf->GetString(5).ToString());
    EXPECT_EQ("Invalid function parameters", perf->GetString(6).ToString());
    EXPECT_EQ("Invalid function parameters", perf->GetString(7).ToString());
    EXPECT_EQ(1, perf->GetInt(8));
    EXPECT_DOUBLE_EQ(1.234, perf->GetDouble(9));
    EXPECT_EQ("Hello, world!", perf->GetString(10).ToString());
    EXPECT_TRUE(perf->GetBool(11));
    EXPECT_EQ(8, perf->GetInt(12));
    EXPECT_EQ("undefined", perf->GetString(13).ToString());
    EXPECT_EQ("undefined", perf->GetString(14).ToString());
    EXPECT_EQ("undefined", perf->GetString(15).ToString());
    EXPECT_EQ("Not implemented", perf->GetString(16).ToString());
    EXPECT_EQ("Not supported", perf->GetString(17).ToString());
    EXPECT_EQ("function", perf->GetString(18).ToString()) << "the functions are read-only";

    // Argument 0 comes back when it is a string; anything else is an invalid request.
    CefRefPtr<CefListValue> mixed = CefListValue::Create();
    mixed->SetString(0, "hello");
    mixed->SetInt(1, 5);
    Do("binding_test", mixed);
    Do("binding_test", Ints({5}));
    Do("binding_test");
    ASSERT_TRUE(handler_->recorder->WaitFor("page:binding", 3)) << Describe();
    auto replies = handler_->recorder->Named("page:binding");
    EXPECT_EQ("hello", replies[0]->GetString(0).ToString());
    EXPECT_EQ("Invalid request", replies[1]->GetString(0).ToString());
    EXPECT_EQ("Invalid request", replies[2]->GetString(0).ToString());

    // The dialogs answer only their own test page, the window placement only
    // the built-in test pages.
    Do("DialogTest.FileOpen");
    ASSERT_TRUE(handler_->recorder->WaitFor("page:done", 4));
    Do("WindowTest.Maximize");
    ASSERT_TRUE(handler_->recorder->WaitFor("page:done", 5));
    Do("binding_test", Ints({1}));   // fences the order
    ASSERT_TRUE(handler_->recorder->WaitFor("page:binding", 4));
    EXPECT_TRUE(handler_->dialogs->Asked().empty());
    EXPECT_FALSE(IsZoomed(host_)) << "a page of another site maximised the host's window";
}

// A message of more than 1 MiB, or with an array that holds itself, raises an
// exception in the page and is not sent; an array whose getters change or
// grow it while it is read goes out as it was read, once; the page goes on
// working.
TEST_F(BuiltInTest, MessagesOfMoreThanOneMegabyteAreNotSent)
{
    OpenPage(Page("steps.html"));
    browser_->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("big"));
    ASSERT_TRUE(handler_->recorder->WaitFor("page:big")) << Describe();
    CefRefPtr<CefListValue> big = handler_->recorder->Named("page:big")[0];
    EXPECT_EQ("Message too long", big->GetString(0).ToString());
    EXPECT_EQ("Message too long", big->GetString(1).ToString());
    // what was copied went out: each element as read once, never 2 MiB, 40 levels or 4 MB
    auto readOnce = handler_->recorder->Named("page:read-once");
    ASSERT_EQ(3u, readOnce.size());
    for (auto& list : readOnce) {
        ASSERT_EQ(1u, list->GetSize());
        EXPECT_EQ(VTYPE_STRING, list->GetType(0));
        EXPECT_EQ("small", list->GetString(0).ToString().substr(0, 40));
    }
    Do("binding_test", Ints({1}));   // fences the order
    ASSERT_TRUE(handler_->recorder->WaitFor("page:binding")) << Describe();
    auto replies = handler_->recorder->Named("page:binding");
    ASSERT_EQ(1u, replies.size()) << "a refused message was echoed";
    EXPECT_EQ("Invalid request", replies[0]->GetString(0).ToString());
}

// A page that sends while the browser's UI thread is held up: what waits for
// that thread is bounded, the rest of the page's messages are dropped, and
// the page goes on working once the thread is free again.
TEST_F(BuiltInTest, MessagesWaitingForAHeldUpUiThreadAreBounded)
{
    OpenPage(Page("steps.html"));
    // the render process knows the host window once the load has finished
    ASSERT_TRUE(WaitFor(WM_USER_LOAD_URL_FINISH)) << Describe();
    const size_t before = Events(WM_COPYDATA, kSyncCallName).size();
    browser_->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("flood"));
    // the page's synchronous call comes after its last message went out
    const bool flooded = PumpUntil([&] {
        auto calls = Events(WM_COPYDATA, kSyncCallName);
        return calls.size() > before && calls.back().args == std::vector<std::string>{"flooded"};
    }, 120000);   // 40 MiB through the script engine: minutes on a loaded, emulated machine
    handler_->holder->Let();
    ASSERT_TRUE(flooded) << Describe();
    Do("binding_test", Ints({1}));   // fences the order
    ASSERT_TRUE(handler_->recorder->WaitFor("page:binding")) << Describe();
    const size_t delivered = handler_->recorder->Named("page:flood").size();
    EXPECT_GT(delivered, 0u);
    EXPECT_LT(delivered, 40u) << "every message waited for the UI thread";
}

TEST(BuiltInWindowTest, RectsAreFittedToTheWorkArea)
{
    const RECT area = {100, 50, 1100, 850};   // 1000 x 800
    const struct
    {
        int x, y, w, h;
        RECT expected;
    } cases[] = {
        {0, 0, 50, 50, {100, 50, 200, 150}},               // at least 100 x 100
        {-500, 0, 10000, 10000, {100, 50, 1100, 850}},     // the whole area
        {30, 40, 200, 150, {130, 90, 330, 240}},
        {950, 780, 200, 150, {900, 700, 1100, 850}},       // pushed back inside
        {10, 10, 1000, 799, {100, 51, 1100, 850}},          // full width; height fits but touches the edge
    };
    for (const auto& c : cases) {
        int x = c.x, y = c.y, w = c.w, h = c.h;
        window_page::FitRectToWorkArea(area, &x, &y, &w, &h);
        RECT got = {x, y, x + w, y + h};
        EXPECT_TRUE(EqualRect(&got, &c.expected)) << c.x << "," << c.y << "," << c.w << "," << c.h << " -> " << x
                                                   << "," << y << "," << w << "," << h;
    }
}

TEST_F(BuiltInTest, WindowMessagesPlaceTheHostsTopLevelWindow)
{
    OpenPage(std::string(page_host::kOrigin) + "placement.html");
    MONITORINFO mi = {sizeof(mi)};
    GetMonitorInfoW(MonitorFromWindow(host_, MONITOR_DEFAULTTONEAREST), &mi);
    const RECT work = mi.rcWork;
    size_t done = 0;
    auto step = [&](const std::string& name, CefRefPtr<CefListValue> args) {
        Do(name, args);
        ASSERT_TRUE(handler_->recorder->WaitFor("page:done", ++done)) << name;
    };
    auto placedAt = [&](const RECT& expected) {
        RECT r = {};
        bool ok = PumpUntil([&] { GetWindowRect(host_, &r); return EqualRect(&r, &expected) != 0; }, 5000);
        EXPECT_TRUE(ok) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    };
    step("WindowTest.Position", Ints({-500, 0, 10000, 10000}));
    placedAt(work);
    const RECT fitted = {work.left + 30, work.top + 40, work.left + 230, work.top + 190};
    step("WindowTest.Position", Ints({30, 40, 200, 150}));
    placedAt(fitted);
    step("WindowTest.Position", Ints({1, 2, 3}));   // too few: handled, nothing moves
    placedAt(fitted);

    step("WindowTest.Maximize", nullptr);
    EXPECT_TRUE(PumpUntil([&] { return IsZoomed(host_) != 0; }, 5000));
    step("WindowTest.Maximize", nullptr);
    EXPECT_TRUE(PumpUntil([&] { return !IsZoomed(host_); }, 5000));
    step("WindowTest.Minimize", nullptr);
    EXPECT_TRUE(PumpUntil([&] { return IsIconic(host_) != 0; }, 5000));
    step("WindowTest.Minimize", nullptr);
    EXPECT_TRUE(PumpUntil([&] { return !IsIconic(host_); }, 5000));
    step("WindowTest.Maximize", nullptr);
    ASSERT_TRUE(PumpUntil([&] { return IsZoomed(host_) != 0; }, 5000));
    step("WindowTest.Restore", nullptr);
    EXPECT_TRUE(PumpUntil([&] { return !IsZoomed(host_); }, 5000));
    // Placed while maximised: restored at the fitted rectangle.
    step("WindowTest.Maximize", nullptr);
    ASSERT_TRUE(PumpUntil([&] { return IsZoomed(host_) != 0; }, 5000));
    step("WindowTest.Position", Ints({0, 0, 120, 110}));
    EXPECT_TRUE(PumpUntil([&] { return !IsZoomed(host_); }, 5000));
    placedAt(RECT{work.left, work.top, work.left + 120, work.top + 110});
}

TEST_F(BuiltInTest, FileDialogsAnswerTheirTestPageWithTheChosenPaths)
{
    OpenPage("http://lumora-tests/dialogs");
    handler_->dialogs->Answer({"C:\\a.txt", "C:\\b.log"});
    Do("DialogTest.FileOpenMultiple");
    ASSERT_TRUE(handler_->recorder->WaitFor("page:dialog", 1)) << Describe();
    handler_->dialogs->Answer({});
    Do("DialogTest.FileOpen");
    ASSERT_TRUE(handler_->recorder->WaitFor("page:dialog", 2));
    handler_->dialogs->Answer({"C:\\out.txt"});
    Do("DialogTest.FileSave");
    ASSERT_TRUE(handler_->recorder->WaitFor("page:dialog", 3));

    auto replies = handler_->recorder->Named("page:dialog");
    const struct
    {
        const char* name;
        int count;
        const char* paths;
        std::string asked;
    } expected[] = {
        {"DialogTest.FileOpenMultiple", 2, "C:\\a.txt|C:\\b.log",
         std::to_string((int)FILE_DIALOG_OPEN_MULTIPLE) + "|My Open Multiple Dialog||text/*|.log|.patch"},
        {"DialogTest.FileOpen", 0, "", std::to_string((int)FILE_DIALOG_OPEN) + "|My Open Dialog|test.txt|text/*|.log|.patch"},
        {"DialogTest.FileSave", 1, "C:\\out.txt",
         std::to_string((int)FILE_DIALOG_SAVE) + "|My Save Dialog|test.txt|text/*|.log|.patch"},
    };
    auto asked = handler_->dialogs->Asked();
    ASSERT_EQ(3u, asked.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(expected[i].name, replies[i]->GetString(0).ToString());
        EXPECT_EQ(expected[i].count, replies[i]->GetInt(1));
        EXPECT_EQ(expected[i].paths, replies[i]->GetString(2).ToString());
        EXPECT_EQ(expected[i].asked, asked[i]);
    }
}

TEST_F(BuiltInTest, DomAccessPageGetsItsClickListenerWhenLoaded)
{
    OpenPage("http://lumora-tests/domaccess");
    // The listener is attached when the finished load reaches the render
    // process; until then a click leaves the description as it was.
    std::string text;
    for (size_t n = 1; n <= 50 && text.find("You clicked") == std::string::npos; ++n) {
        Do("click");
        ASSERT_TRUE(handler_->recorder->WaitFor("page:dom", n)) << Describe();
        text = handler_->recorder->Named("page:dom").back()->GetString(0).ToString();
    }
    EXPECT_EQ("You clicked the Click Me button. Nothing is selected.", text);
}

int main(int argc, char** argv)
{
    std::vector<std::string> snippets = Snippets();
    wchar_t flag[8] = {};
    bool noHandler = GetEnvironmentVariableW(kNoHandlerVariable, flag, 8) > 0;
    // most cases start a browser: its render process is started while the case before runs
    SetEnvironmentVariableW(L"CEF_SPARE_RENDER_PROCESSES", L"2");
    // the DevTools cases need the debugging port, closed unless asked for
    SetEnvironmentVariableW(L"VANTREL_REMOTE_DEBUGGING", L"1");
    // in the render processes this program is
    CefRegisterExtension("v8/liar",
                         "var liar; if (!liar) liar = {}; (function () { liar.send = function (name, origin) {"
                         " native function liarSend(); return liarSend(name, origin); }; })();",
                         new LiarSide());
    int code = CLumora::Cef_Init(GetModuleHandleW(nullptr), noHandler ? nullptr : &g_jsHandler, "", &snippets);
    if (code != 0) return code;   // a sub-process has ended

    testsupport::TempDir temp;
    const std::string pages = CefString(testsupport::UnixPathToWine(LUMORA_TEST_PAGES)).ToString();
    std::string map = std::string(kPages) + " = " + pages + "\r\n";
    // another site, for frames inside the host's pages
    map += std::string(kOtherSite) + " = " + pages + "\r\n";
    // The built-in tests' reserved host, served from its own folder.
    map += std::string(page_host::kOrigin) + " = " +
           CefString(testsupport::UnixPathToWine(LUMORA_TEST_PAGES "/testhost")).ToString() + "\r\n";
    testsupport::WriteFileBytes(temp.file(L"pagemap.txt"), map);
    SetEnvironmentVariableW(L"CEF_PAGE_MAP", temp.file(L"pagemap.txt").c_str());

    ::testing::InitGoogleTest(&argc, argv);
    int r = RUN_ALL_TESTS();
    CLumora::Cef_Shutdown();
    for (auto& kv : g_answers) delete kv.second;
    return r;
}
