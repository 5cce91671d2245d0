// The layer under real conditions: the test program is also the render
// process (started again with the process-type switch), pages come from files
// through the page map, and the recording client sees every callback.
#include <winsock2.h>

#include "CookieRows.h"
#include "RecordingClient.h"
#include "StandInSuite.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <set>
#include <sstream>
#include <thread>

namespace {

using testsupport::RunSelf;

// ---------------------------------------------------------------------------
// Render-process side: the application object of the sub-processes.
const char kTestExtension[] =
    "var test;if (!test) test = {};(function() {"
    "  test.kinds = function() { native function kinds(); return kinds.apply(this, arguments); };"
    "  test.overflow = function() { native function overflow(); return overflow(); };"
    "  test.slowHost = function() { native function slowHost(); return slowHost(); };"
    "})();";

// The page object "app", exactly as the browser's own application registers it.
const char kAppExtension[] =
    "var app;if (!app)  app = {};(function() {  app.sendMessage = function(name, arguments) {    native function "
    "sendMessage();    return sendMessage(name, arguments);  };  app.setMessageCallback = function(name, callback) {  "
    "  native function setMessageCallback();    return setMessageCallback(name, callback);  };  "
    "app.removeMessageCallback = function(name) {    native function removeMessageCallback();    return "
    "removeMessageCallback(name);  };})();";

// The host bridge's page object as start-up assembles it (prefix, registerCallback, snippets, suffix).
std::string PageObjectExtension()
{
    const std::string o = "qnCefJsHandler_googleV8";
    std::string s = "var " + o + ";if (!" + o + ")  " + o + " = {};(function() {";
    s += "  " + o + ".registerCallback = function(name, myCallback) {    native function registerCallback();    return registerCallback(name, myCallback);  };";
    struct { const char* n; const char* p; } snippets[] = {{"ExcuteFunction", "strJson"}, {"Evt_ChangeMapState", "IsSuccess"},
                                                           {"Evt_OnFinishDrawLayer", ""}};
    for (auto& sn : snippets)
        s += o + "." + sn.n + " = function(" + sn.p + ") {    native function " + sn.n + "();    return " + sn.n + "(" +
             sn.p + ");};";
    return s + "})();";
}

std::string KindOf(CefRefPtr<CefV8Value> v)
{
    if (v->IsString()) return "string=" + v->GetStringValue().ToString();
    if (v->IsInt()) return "int=" + std::to_string(v->GetIntValue());
    if (v->IsUInt()) return "uint=" + std::to_string(v->GetUIntValue());
    if (v->IsDouble()) { char b[64]; snprintf(b, sizeof(b), "double=%3.3f", v->GetDoubleValue()); return b; }
    if (v->IsBool()) return std::string("bool=") + (v->GetBoolValue() ? "1" : "0");
    if (v->IsNull()) return "null";
    if (v->IsUndefined()) return "undefined";
    return "object";
}

void CopyArray(CefRefPtr<CefV8Value> a, CefRefPtr<CefListValue> list)
{
    int n = a->GetArrayLength();
    if (n > 0) list->SetSize(n);
    for (int i = 0; i < n; ++i) {
        CefRefPtr<CefV8Value> v = a->GetValue(i);
        if (v->IsArray()) { CefRefPtr<CefListValue> sub = CefListValue::Create(); CopyArray(v, sub); list->SetList(i, sub); }
        else if (v->IsString()) list->SetString(i, v->GetStringValue());
        else if (v->IsBool()) list->SetBool(i, v->GetBoolValue());
        else if (v->IsInt()) list->SetInt(i, v->GetIntValue());
        else if (v->IsDouble()) list->SetDouble(i, v->GetDoubleValue());
    }
}

int Deeper(int n);

class RenderSide : public CefV8Handler
{
public:
    CefRefPtr<CefV8Value> callback;
    CefRefPtr<CefV8Context> callbackContext;
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override
    {
        CefRefPtr<CefBrowser> browser = CefV8Context::GetCurrentContext()->GetBrowser();
        std::string n = name.ToString();
        if (n == "kinds") {
            CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("kinds");
            for (size_t i = 0; i < args.size(); ++i) m->GetArgumentList()->SetString((int)i, KindOf(args[i]));
            browser->SendProcessMessage(PID_BROWSER, m);
            return true;
        }
        if (n == "slowHost") {
            // the host answers a call late, as a shell whose logout waits on a slow device platform
            Sleep(11000);
            retval = CefV8Value::CreateString("answered");
            return true;
        }
        if (n == "overflow") {
            // a fault of the embedder's that a page reaches: the script
            // thread's stack overflows, without the tests' crash filter
            SetUnhandledExceptionFilter(nullptr);
            return Deeper(0) != 0;
        }
        if (n == "sendMessage") {
            if (args.empty() || !args[0]->IsString()) { exception = "Invalid method arguments"; return true; }
            CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(args[0]->GetStringValue());
            if (args.size() == 2 && args[1]->IsArray()) CopyArray(args[1], m->GetArgumentList());
            browser->SendProcessMessage(PID_BROWSER, m);
            return true;
        }
        if (n == "registerCallback") {
            if (args.size() != 2 || !args[0]->IsString() || !args[1]->IsFunction()) {
                exception = "Invalid method arguments";
                return true;
            }
            callback = args[1];
            callbackContext = CefV8Context::GetCurrentContext();
            return true;
        }
        if (n == "ExcuteFunction") {
            retval = CefV8Value::CreateString("NO Cef JS Handler");
            return true;
        }
        // any other native: an asynchronous page call to the browser process
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("WebMap.JSExeCFunction");
        m->GetArgumentList()->SetString(0, name);
        for (size_t i = 0; i < args.size(); ++i) m->GetArgumentList()->SetString((int)i + 1, KindOf(args[i]));
        browser->SendProcessMessage(PID_BROWSER, m);
        return true;
    }
    IMPLEMENT_REFCOUNTING(RenderSide);
};

class ClickListener : public CefDOMEventListener
{
public:
    explicit ClickListener(CefRefPtr<CefBrowser> b) : browser_(b) {}
    void HandleEvent(CefRefPtr<CefDOMEvent> event) override
    {
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("dom-click");
        m->GetArgumentList()->SetString(0, event->GetType());
        m->GetArgumentList()->SetString(1, event->GetTarget()->GetElementAttribute("id"));
        browser_->SendProcessMessage(PID_BROWSER, m);
    }
private:
    CefRefPtr<CefBrowser> browser_;
    IMPLEMENT_REFCOUNTING(ClickListener);
};

class DomVisitor : public CefDOMVisitor
{
public:
    explicit DomVisitor(CefRefPtr<CefBrowser> b) : browser_(b) {}
    void Visit(CefRefPtr<CefDOMDocument> doc) override
    {
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("dom");
        CefRefPtr<CefDOMNode> out = doc->GetElementById("out");
        CefRefPtr<CefDOMNode> name = doc->GetElementById("name");
        m->GetArgumentList()->SetString(0, doc->GetTitle());
        m->GetArgumentList()->SetString(1, out.get() ? out->GetElementInnerText() : CefString("(none)"));
        m->GetArgumentList()->SetString(2, name.get() ? name->GetValue() : CefString("(none)"));
        m->GetArgumentList()->SetBool(3, name.get() && name->IsEditable());
        m->GetArgumentList()->SetBool(4, doc->GetElementById("missing").get() != nullptr);
        CefRefPtr<CefDOMNode> go = doc->GetElementById("go");
        if (go.get()) go->AddEventListener("click", new ClickListener(browser_), false);
        browser_->SendProcessMessage(PID_BROWSER, m);
    }
private:
    CefRefPtr<CefBrowser> browser_;
    IMPLEMENT_REFCOUNTING(DomVisitor);
};

// Host values made by native code: a read-only function and an object whose
// property is served by an accessor.
class HostValues : public CefV8Handler, public CefV8Accessor
{
public:
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override
    {
        if (args.size() != 2 || !args[0]->IsInt() || !args[1]->IsInt()) { exception = "two ints wanted"; return true; }
        retval = CefV8Value::CreateInt(args[0]->GetIntValue() + args[1]->GetIntValue());
        return true;
    }
    bool Get(const CefString& name, const CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>& retval, CefString&) override
    {
        retval = CefV8Value::CreateInt(speed_);
        return true;
    }
    bool Set(const CefString& name, const CefRefPtr<CefV8Value>, const CefRefPtr<CefV8Value> value, CefString&) override
    {
        speed_ = value->GetIntValue() * 2;   // visible proof that the accessor ran
        return true;
    }
private:
    int speed_ = 0;
    IMPLEMENT_REFCOUNTING(HostValues);
};

// Recurses until the stack is gone, in small steps as a walk of a deep tree would.
volatile bool g_deeper = true;
__attribute__((noinline)) int Deeper(int n)
{
    volatile char frame[64];
    frame[0] = (char)n;
    return g_deeper ? Deeper(n + 1) + frame[0] : 0;
}

class TestApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler
{
public:
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
    void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra) override { extra->SetString(0, "from-browser"); }

    void OnRenderThreadCreated(CefRefPtr<CefListValue> extra) override
    {
        events_.push_back("thread-created:" + extra->GetString(0).ToString());
    }
    void OnWebKitInitialized() override
    {
        events_.push_back("webkit-initialized");
        side_ = new RenderSide();
        CefRegisterExtension("v8/test", kTestExtension, side_.get());
        CefRegisterExtension("v8/app", kAppExtension, side_.get());
        CefRegisterExtension("v8/qnCefJsHandler_googleV8", PageObjectExtension(), side_.get());
    }
    void OnBrowserCreated(CefRefPtr<CefBrowser>) override { events_.push_back("browser-created"); }
    void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override
    {
        events_.push_back("context-created:" + frame->GetURL().ToString());
        CefRefPtr<HostValues> hv = new HostValues();
        CefRefPtr<CefV8Value> global = context->GetGlobal();
        global->SetValue("hostAdd", CefV8Value::CreateFunction("hostAdd", hv.get()), V8_PROPERTY_ATTRIBUTE_READONLY);
        CefRefPtr<CefV8Value> obj = CefV8Value::CreateObject(hv.get());
        obj->SetValue("speed", V8_ACCESS_CONTROL_DEFAULT, V8_PROPERTY_ATTRIBUTE_NONE);
        global->SetValue("hostObj", obj, V8_PROPERTY_ATTRIBUTE_NONE);
    }
    void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, CefRefPtr<CefDOMNode> node) override
    {
        if (!reportFocus_) return;
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("focus");
        m->GetArgumentList()->SetString(0, node.get() ? node->GetElementAttribute("id") : CefString("(none)"));
        m->GetArgumentList()->SetBool(1, node.get() && node->IsEditable());
        browser->SendProcessMessage(PID_BROWSER, m);
    }
    void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>,
                             CefRefPtr<CefV8Exception> e, CefRefPtr<CefV8StackTrace>) override
    {
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("uncaught");
        m->GetArgumentList()->SetString(0, e->GetMessage());
        m->GetArgumentList()->SetInt(1, e->GetLineNumber());
        browser->SendProcessMessage(PID_BROWSER, m);
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override
    {
        std::string name = message->GetName().ToString();
        if (name == "echo") {
            CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(source == PID_BROWSER ? "echo" : "echo-wrong-source");
            CefRefPtr<CefListValue> copy = message->GetArgumentList()->Copy();
            m->GetArgumentList()->SetList(0, copy);
            m->GetArgumentList()->SetBool(1, message->GetArgumentList()->IsReadOnly());
            browser->SendProcessMessage(PID_BROWSER, m);
            return true;
        }
        if (name == "report") {
            CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("report");
            m->GetArgumentList()->SetInt(0, (int)GetCurrentProcessId());
            for (size_t i = 0; i < events_.size(); ++i) m->GetArgumentList()->SetString((int)i + 1, events_[i]);
            browser->SendProcessMessage(PID_BROWSER, m);
            return true;
        }
        if (name == "overflow-stack") {
            // the script thread's stack overflows in the embedder's code, in a
            // process without the tests' crash filter, as the program's own
            SetUnhandledExceptionFilter(nullptr);
            return Deeper(0) != 0;
        }
        if (name == "visit-dom") {
            reportFocus_ = true;
            browser->GetMainFrame()->VisitDOM(new DomVisitor(browser));
            return true;
        }
        if (name == "WebMap.CExeJSFuncntion" && side_.get() && side_->callback.get()) {
            CefRefPtr<CefV8Context> ctx = side_->callbackContext;
            ctx->Enter();
            CefV8ValueList args;
            args.push_back(CefV8Value::CreateString(message->GetArgumentList()->GetString(1)));
            CefRefPtr<CefV8Value> r = side_->callback->ExecuteFunction(nullptr, args);
            ctx->Exit();
            CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("answer");
            m->GetArgumentList()->SetString(0, r.get() && r->IsString() ? r->GetStringValue() : CefString("(none)"));
            browser->SendProcessMessage(PID_BROWSER, m);
            return true;
        }
        return false;
    }

private:
    std::vector<std::string> events_;
    CefRefPtr<RenderSide> side_;
    bool reportFocus_ = false;
    IMPLEMENT_REFCOUNTING(TestApp);
};

CefRefPtr<TestApp> g_app;

// ---------------------------------------------------------------------------
// Browser-process side
std::wstring PagesFolder() { return testsupport::UnixPathToWine(CEF_TEST_PAGES); }
const char kHome[] = "http://home.test/";

class CefStandIn : public StandInSuite<RecordingClient>
{
protected:
    static void SetUpTestSuite()
    {
        NewFolder();
        const std::string pages = CefString(PagesFolder()).ToString();
        // another site's pages come from the same folder; evil.test (no slash:
        // a plain prefix would take "evil.test@..." too) has a page of its own
        CreateDirectoryW(temp_->file(L"evil").c_str(), nullptr);
        CreateDirectoryW(temp_->file(L"evil\\@home.test").c_str(), nullptr);
        testsupport::WriteFileBytes(temp_->file(L"evil\\@home.test\\basic.html"),
                                    "<html><head><title>Evil page</title></head><body>evil</body></html>");
        std::string map = std::string(kHome) + " = " + pages + "\r\n" + "http://frames.test/ = " + pages + "\r\n" +
                          "http://other.test/ = " + pages + "\r\n" + "http://evil.test = " +
                          CefString(temp_->file(L"evil")).ToString() + "\r\n";
        // every case starts a browser: its render process is started while the case before runs
        SetEnvironmentVariableW(L"CEF_SPARE_RENDER_PROCESSES", L"2");
        CefSettings settings;
        settings.persist_session_cookies = true;
        settings.locale = "zh-CN";
        settings.remote_debugging_port = 8088;
        settings.uncaught_exception_stack_size = 10;
        StartLayer(L"cef-test", map, settings, g_app.get());
    }
    static size_t LogCount(const std::string& needle)
    {
        std::string log;
        testsupport::ReadFileBytes(LogFile(), &log);
        size_t n = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
        return n;
    }

    void SetUp() override
    {
        StandInSuite::SetUp();
        client_->downloadFolder = temp_->path();
    }

    bool WaitFor(const std::string& prefix, size_t count = 1, int timeoutMs = 30000)
    {
        return PumpUntil([&] { return client_->Count(prefix) >= count; }, timeoutMs);
    }

    // The strikes of a frame of another site, each of a site of its own,
    // beside a page that keeps its pace; boundsReached: the browser ends
    // each striking frame's process by a bound (or none when false).
    void StrikesLeaveThePageItsPace(bool boundsReached);

    CefRefPtr<CefProcessMessage> WaitMessage(const std::string& name)
    {
        PumpUntil([&] { return !client_->Messages(name).empty(); });
        auto m = client_->Messages(name);
        return m.empty() ? nullptr : m[0];
    }

};

// Indexes of events in order; -1 for a missing one.
std::vector<int> Positions(const std::vector<std::string>& events, const std::vector<std::string>& wanted)
{
    std::vector<int> out;
    for (auto& w : wanted) {
        int at = -1;
        for (size_t i = 0; i < events.size(); ++i) if (events[i] == w) { at = (int)i; break; }
        out.push_back(at);
    }
    return out;
}

std::string Join(const std::vector<std::string>& v)
{
    std::string s;
    for (auto& e : v) s += e + "\n";
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
TEST(CefProcess, ExecuteProcessReturnsAtOnceInTheBrowserProcessAndRunsSubProcessesToTheirEnd)
{
    EXPECT_EQ(-1, CefExecuteProcess(CefMainArgs(GetModuleHandleW(nullptr)), g_app.get()));
    struct { const wchar_t* args; DWORD exitCode; } cases[] = {
        {L"--type=gpu-process", 0},                                   // other kinds end at once
        {L"--type=renderer --channel=\\\\.\\pipe\\cef-nobody --channel-attempts=2", 2},    // a renderer without its browser
    };
    // the sub-processes are independent: started together
    std::vector<std::future<DWORD>> runs;
    for (auto& c : cases) runs.push_back(std::async(std::launch::async, [&c] { return RunSelf(c.args); }));
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(cases[i].exitCode, runs[i].get()) << CefString(cases[i].args).ToString();
}

TEST_F(CefStandIn, BrowserIsCreatedAsChildAfterCreateBrowserReturnsOnTheUiThread)
{
    CefRefPtr<CefBrowser> b = Create(std::string(kHome) + "basic.html");
    ASSERT_TRUE(b.get());
    auto ev = client_->Events();
    EXPECT_EQ(1u, client_->Count("aftercreated:main")) << Join(ev);
    EXPECT_EQ(0u, client_->Count("aftercreated:main:before-return")) << Join(ev);
    EXPECT_EQ(0u, client_->Count("!off-ui")) << Join(ev);
    HWND w = b->GetHost()->GetWindowHandle();
    EXPECT_EQ(host_, GetParent(w));
    EXPECT_EQ(0x56010000u, (DWORD)GetWindowLongW(w, GWL_STYLE) & 0xFFFF0000u);
    EXPECT_FALSE(b->IsPopup());
}

TEST_F(CefStandIn, RenderProcessIsASeparateProcessRunningTheRenderHandlersInOrder)
{
    CefRefPtr<CefBrowser> b = Create(std::string(kHome) + "basic.html");
    ASSERT_TRUE(WaitFor("loadend"));
    b->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("report"));
    CefRefPtr<CefProcessMessage> m = WaitMessage("report");
    ASSERT_TRUE(m.get());
    CefRefPtr<CefListValue> a = m->GetArgumentList();
    EXPECT_NE((int)GetCurrentProcessId(), a->GetInt(0));
    std::vector<std::string> seen;
    for (size_t i = 1; i < a->GetSize(); ++i) seen.push_back(a->GetString((int)i).ToString());
    std::vector<std::string> expected = {"thread-created:from-browser", "webkit-initialized", "browser-created",
                                         std::string("context-created:") + kHome + "basic.html"};
    EXPECT_EQ(expected, seen);
}

TEST_F(CefStandIn, LoadReportsLoadingStateStartAndEndInOrder)
{
    Create(std::string(kHome) + "basic.html");
    ASSERT_TRUE(WaitFor("loading:false"));
    auto ev = client_->Events();
    auto pos = Positions(ev, {"loading:true", std::string("address:") + kHome + "basic.html", "loadstart",
                              "title:Basic page", "console:basic loaded", "loadend:200", "loading:false"});
    for (size_t i = 0; i < pos.size(); ++i) {
        EXPECT_GE(pos[i], 0) << i << "\n" << Join(ev);
        if (i) { EXPECT_LT(pos[i - 1], pos[i]) << i << "\n" << Join(ev); }
    }
    EXPECT_EQ(0u, client_->Count("!off-ui")) << Join(ev);
}

TEST_F(CefStandIn, FailedLoadsReportTheErrorCallback)
{
    struct { std::string url; int code; const char* extra; } cases[] = {
        {"http://nowhere.test/page.html", ERR_NAME_NOT_RESOLVED, nullptr},
        {std::string(kHome) + "missing.html", ERR_FILE_NOT_FOUND, nullptr},
        {std::string(kHome) + "../secret.txt", ERR_ACCESS_DENIED, nullptr},
        {"spotify:track:1", ERR_UNKNOWN_URL_SCHEME, "protocol:spotify:track:1"},
        {std::string("http://home.test:8o/basic.html"), ERR_INVALID_URL, nullptr},
    };
    CefRefPtr<CefBrowser> b = Create("");
    for (auto& c : cases) {
        client_->Clear();
        b->GetMainFrame()->LoadURL(c.url);
        ASSERT_TRUE(WaitFor("loading:false")) << c.url;
        auto ev = client_->Events();
        auto pos = Positions(ev, {"loading:true", "loaderror:" + std::to_string(c.code) + ":" + c.url, "loading:false"});
        EXPECT_TRUE(pos[0] >= 0 && pos[0] < pos[1] && pos[1] < pos[2]) << c.url << "\n" << Join(ev);
        EXPECT_EQ(0u, client_->Count("loadstart")) << c.url;
        if (c.extra) { EXPECT_EQ(1u, client_->Count(c.extra)) << Join(ev); }
    }
}

TEST_F(CefStandIn, ProcessMessageRoundTripsEveryValueType)
{
    CefRefPtr<CefBrowser> b = Create(std::string(kHome) + "basic.html");
    ASSERT_TRUE(WaitFor("loadend"));
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("echo");
    CefRefPtr<CefListValue> a = m->GetArgumentList();
    const unsigned char bytes[] = {0, 1, 2, 0xFF, 0};
    CefRefPtr<CefListValue> nested = CefListValue::Create();
    nested->SetInt(0, 3);
    nested->SetNull(1);
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetString("name", "车辆");
    dict->SetDouble("speed", 61.5);
    a->SetString(0, "text \xE4\xB8\xAD");
    a->SetInt(1, -2147483647 - 1);
    a->SetDouble(2, 2.5);
    a->SetBool(3, true);
    a->SetNull(4);
    a->SetBinary(5, CefBinaryValue::Create(bytes, sizeof(bytes)));
    a->SetList(6, nested);
    a->SetDictionary(7, dict);
    ASSERT_TRUE(b->SendProcessMessage(PID_RENDERER, m));
    CefRefPtr<CefProcessMessage> r = WaitMessage("echo");
    ASSERT_TRUE(r.get()) << Join(client_->Events());
    EXPECT_TRUE(r->GetArgumentList()->GetBool(1)) << "arguments arrive read-only";
    CefRefPtr<CefListValue> e = r->GetArgumentList()->GetList(0);
    ASSERT_TRUE(e.get());
    ASSERT_EQ(8u, e->GetSize());
    EXPECT_EQ("text \xE4\xB8\xAD", e->GetString(0).ToString());
    EXPECT_EQ(-2147483647 - 1, e->GetInt(1));
    EXPECT_EQ(VTYPE_DOUBLE, e->GetType(2));
    EXPECT_EQ(2.5, e->GetDouble(2));
    EXPECT_EQ(VTYPE_BOOL, e->GetType(3));
    EXPECT_TRUE(e->GetBool(3));
    EXPECT_EQ(VTYPE_NULL, e->GetType(4));
    ASSERT_EQ(VTYPE_BINARY, e->GetType(5));
    unsigned char back[8] = {};
    ASSERT_EQ(sizeof(bytes), e->GetBinary(5)->GetData(back, sizeof(back), 0));
    EXPECT_EQ(0, memcmp(bytes, back, sizeof(bytes)));
    ASSERT_EQ(VTYPE_LIST, e->GetType(6));
    EXPECT_EQ(3, e->GetList(6)->GetInt(0));
    EXPECT_EQ(VTYPE_NULL, e->GetList(6)->GetType(1));
    ASSERT_EQ(VTYPE_DICTIONARY, e->GetType(7));
    EXPECT_EQ("车辆", e->GetDictionary(7)->GetString("name").ToString());
    EXPECT_EQ(61.5, e->GetDictionary(7)->GetDouble("speed"));
}

TEST_F(CefStandIn, NativeFunctionSeesTheNumberKindsTheEngineReports)
{
    Create(std::string(kHome) + "kinds.html");
    CefRefPtr<CefProcessMessage> m = WaitMessage("kinds");
    ASSERT_TRUE(m.get()) << Join(client_->Events());
    std::vector<std::string> got;
    for (size_t i = 0; i < m->GetArgumentList()->GetSize(); ++i) got.push_back(m->GetArgumentList()->GetString((int)i));
    std::vector<std::string> expected = {"int=5", "uint=4294967295", "double=2.500", "bool=1", "null"};
    EXPECT_EQ(expected, got);
}

TEST_F(CefStandIn, ExtensionSourcesRunUnmodifiedAndCallIntoTheHostBothWays)
{
    CefRefPtr<CefBrowser> b = Create(std::string(kHome) + "app.html");
    // app.sendMessage: arrays become typed lists (objects and nulls become null)
    CefRefPtr<CefProcessMessage> hello = WaitMessage("hello");
    ASSERT_TRUE(hello.get()) << Join(client_->Events());
    CefRefPtr<CefListValue> a = hello->GetArgumentList();
    ASSERT_EQ(5u, a->GetSize());
    EXPECT_EQ(VTYPE_INT, a->GetType(0));
    EXPECT_EQ(1, a->GetInt(0));
    EXPECT_EQ("two", a->GetString(1).ToString());
    EXPECT_TRUE(a->GetBool(2));
    EXPECT_EQ(2.5, a->GetDouble(2 + 1));
    ASSERT_EQ(VTYPE_LIST, a->GetType(4));
    EXPECT_EQ(3, a->GetList(4)->GetInt(0));
    EXPECT_EQ(VTYPE_NULL, a->GetList(4)->GetType(1));
    EXPECT_EQ(VTYPE_NULL, a->GetList(4)->GetType(2));
    // the snippet functions reach their native
    CefRefPtr<CefProcessMessage> call = WaitMessage("WebMap.JSExeCFunction");
    ASSERT_TRUE(call.get());
    EXPECT_EQ("Evt_ChangeMapState", call->GetArgumentList()->GetString(0).ToString());
    EXPECT_EQ("int=1", call->GetArgumentList()->GetString(1).ToString());
    CefRefPtr<CefProcessMessage> sync = WaitMessage("sync-answer");
    ASSERT_TRUE(sync.get());
    EXPECT_EQ("NO Cef JS Handler", sync->GetArgumentList()->GetString(0).ToString());
    // host to page: the registered page function runs and answers
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("WebMap.CExeJSFuncntion");
    m->GetArgumentList()->SetString(0, "myFunCallback");
    m->GetArgumentList()->SetString(1, "{\"method\":\"gpsinfo\"}");
    b->SendProcessMessage(PID_RENDERER, m);
    CefRefPtr<CefProcessMessage> answer = WaitMessage("answer");
    ASSERT_TRUE(answer.get());
    EXPECT_EQ("got:{\"method\":\"gpsinfo\"}", answer->GetArgumentList()->GetString(0).ToString());
}

TEST_F(CefStandIn, UncaughtExceptionReachesItsHandlerAndTheConsole)
{
    Create(std::string(kHome) + "error.html");
    CefRefPtr<CefProcessMessage> m = WaitMessage("uncaught");
    ASSERT_TRUE(m.get()) << Join(client_->Events());
    EXPECT_EQ("Uncaught Error: boom", m->GetArgumentList()->GetString(0).ToString());
    EXPECT_EQ(5, m->GetArgumentList()->GetInt(1));
    EXPECT_TRUE(WaitFor("console:Uncaught Error: boom"));
    EXPECT_TRUE(WaitFor("loadend:200")) << "an error in a script does not stop the load";
}


namespace {

std::string InlinePage(const std::string& script)
{
    return "<html><body><p>actions</p><script>" + script + "</script></body></html>";
}

class TextVisitor : public CefStringVisitor
{
public:
    void Visit(const CefString& s) override { std::lock_guard<std::mutex> g(lock); text = s.ToString(); done = true; }
    std::mutex lock;   // the visitor runs on the UI thread
    std::string text;
    bool done = false;
    IMPLEMENT_REFCOUNTING(TextVisitor);
};

std::string ReadText(CefRefPtr<CefFrame> frame, bool source)
{
    CefRefPtr<TextVisitor> v = new TextVisitor();
    if (source) frame->GetSource(v.get()); else frame->GetText(v.get());
    PumpUntil([&] { std::lock_guard<std::mutex> g(v->lock); return v->done; });
    std::lock_guard<std::mutex> g(v->lock);
    return v->text;
}

// The pixels of a window as the screen shows them (24-bit, top-down rows).
struct Shot { int w = 0, h = 0; std::vector<unsigned char> px; };
Shot Capture(HWND hwnd)
{
    Shot s;
    RECT rc;
    GetClientRect(hwnd, &rc);
    s.w = rc.right;
    s.h = rc.bottom;
    HDC dc = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(dc);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = s.w;
    bi.bmiHeader.biHeight = -s.h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, s.w, s.h, dc, 0, 0, SRCCOPY);
    GdiFlush();
    int stride = (s.w * 3 + 3) & ~3;
    s.px.assign((unsigned char*)bits, (unsigned char*)bits + stride * s.h);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(hwnd, dc);
    return s;
}

void SaveBmp(const Shot& s, const std::wstring& path)
{
    int stride = (s.w * 3 + 3) & ~3;
    BITMAPFILEHEADER fh = {};
    BITMAPINFOHEADER ih = {};
    ih.biSize = sizeof(ih);
    ih.biWidth = s.w;
    ih.biHeight = -s.h;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(fh) + sizeof(ih);
    fh.bfSize = fh.bfOffBits + stride * s.h;
    std::string bytes((const char*)&fh, sizeof(fh));
    bytes.append((const char*)&ih, sizeof(ih));
    bytes.append((const char*)s.px.data(), s.px.size());
    testsupport::WriteFileBytes(path, bytes);
}

// Centre of the drawn button (its fill colour), or false.
bool FindButton(const Shot& s, POINT* at)
{
    int stride = (s.w * 3 + 3) & ~3;
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const unsigned char* p = &s.px[y * stride + x * 3];
            if (p[0] == 225 && p[1] == 225 && p[2] == 225) { sx += x; sy += y; ++n; }
        }
    if (n < 20) return false;
    at->x = sx / n;
    at->y = sy / n;
    return true;
}

// Clicks the drawn button of the browser's page (wherever its frame puts it).
bool ClickButton(CefRefPtr<CefBrowser> b)
{
    HWND w = b->GetHost()->GetWindowHandle();
    POINT button = {};
    if (!PumpUntil([&] { return FindButton(Capture(w), &button); }, 15000)) return false;
    PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(button.x, button.y));
    return true;
}

// Waits until every callback a frame already handled on the UI thread can
// still cause has been raised: the UI thread runs the tasks it held when this
// was called and those they posted, then the IO thread (a popup is asked for
// there) and the UI thread once more. A frame from the render process is
// handled on the UI thread in the order it came; each thread runs its tasks in
// the order they were posted.
bool HandlersCaughtUp()
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    CefPostTask(TID_UI, NewCefRunnableFunction([done] {
        CefPostTask(TID_UI, NewCefRunnableFunction([done] {
            CefPostTask(TID_IO, NewCefRunnableFunction([done] {
                CefPostTask(TID_UI, NewCefRunnableFunction([done] { *done = true; }));
            }));
        }));
    }));
    return PumpUntil([&] { return done->load(); }, 10000);
}

// The render process of the browser, as it reports itself.
DWORD RenderProcessId(CefRefPtr<CefBrowser> b, RecordingClient* client)
{
    size_t before = client->Messages("report").size();
    b->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("report"));
    if (!PumpUntil([&] { return client->Messages("report").size() > before; })) return 0;
    return (DWORD)client->Messages("report").back()->GetArgumentList()->GetInt(0);
}

}  // namespace

TEST_F(CefStandIn, PageActionsRaiseExactlyTheirCallback)
{
    // a window opens only for the user's gesture: here a key pressed in the page
    struct { const char* script; const char* event; bool key; } cases[] = {
        {"document.onkeydown = function () { window.open('popup.html', 'w'); };", "popup:http://home.test/popup.html", true},
        {"document.title = 'New title';", "title:New title", false},
        {"alert('hello');", "dialog:alert:hello", false},
    };
    CefRefPtr<CefBrowser> b = Create("");
    for (auto& c : cases) {
        client_->Clear();
        b->GetMainFrame()->LoadString(InlinePage(c.script), std::string(kHome) + "action.html");
        ASSERT_TRUE(WaitFor("loading:false")) << c.script;
        if (c.key) {
            PostMessageW(b->GetHost()->GetWindowHandle(), WM_KEYDOWN, 'K', 1);
            ASSERT_TRUE(WaitFor(c.event)) << Join(client_->Events());
        }
        // the page's frames all came before its load end: late callbacks would show now
        ASSERT_TRUE(HandlersCaughtUp());
        for (auto& other : cases) {
            size_t expected = std::string(other.event) == c.event ? 1 : 0;
            std::string prefix = std::string(other.event).substr(0, std::string(other.event).find(':') + 1);
            EXPECT_EQ(expected, client_->Count(prefix)) << c.script << "\n" << Join(client_->Events());
        }
        EXPECT_EQ(1u, client_->Count(c.event)) << Join(client_->Events());
        EXPECT_EQ(0u, client_->Count("aftercreated:popup"));
        EXPECT_EQ(0u, client_->Count("!off-")) << Join(client_->Events());
    }
}

TEST_F(CefStandIn, DialogsBlockThePageUntilAnswered)
{
    client_->holdDialogs = true;
    CefRefPtr<CefBrowser> b = Create("");
    b->GetMainFrame()->LoadString(
        InlinePage("alert('wait'); console.log('after alert'); console.log('confirm=' + confirm('sure?'));"
                   "console.log('prompt=' + prompt('name?', 'x'));"),
        std::string(kHome) + "dialogs.html");
    ASSERT_TRUE(WaitFor("dialog:alert:wait"));
    PumpUntil([] { return false; }, 1000);
    EXPECT_EQ(0u, client_->Count("console:after alert")) << "the page waits for its answer";
    client_->holdDialogs = false;
    client_->heldDialog->Continue(true, CefString());
    ASSERT_TRUE(WaitFor("console:prompt="));
    EXPECT_EQ(1u, client_->Count("console:after alert"));
    EXPECT_EQ(1u, client_->Count("console:confirm=true"));
    EXPECT_EQ(1u, client_->Count("console:prompt=typed"));
}

// A render process that ends, or that can no longer run script because its
// script thread has ended (where that ends only the thread), is reported.
TEST_F(CefStandIn, KilledRenderProcessIsReportedAndTheNextLoadStartsANewOne)
{
    struct { const char* what; int status; } cases[] = {
        {"killed", TS_PROCESS_WAS_KILLED},
        {"its script thread's stack overflowed", TS_PROCESS_CRASHED},
    };
    CefRefPtr<CefBrowser> b = Create("");
    for (auto& c : cases) {
        client_->Clear();
        b->GetMainFrame()->LoadURL(std::string(kHome) + "basic.html");
        ASSERT_TRUE(WaitFor("loadend")) << c.what;
        DWORD pid = RenderProcessId(b, client_.get());
        ASSERT_NE(0u, pid);
        ASSERT_NE(GetCurrentProcessId(), pid);
        if (c.status == TS_PROCESS_WAS_KILLED) {
            HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
            ASSERT_TRUE(h);
            TerminateProcess(h, 1);
            CloseHandle(h);
        } else {
            b->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("overflow-stack"));
        }
        ASSERT_TRUE(WaitFor("terminated:" + std::to_string(c.status))) << c.what << "\n" << Join(client_->Events());
        client_->Clear();
        b->GetMainFrame()->LoadURL(std::string(kHome) + "basic.html");
        ASSERT_TRUE(WaitFor("loadend:200")) << c.what << "\n" << Join(client_->Events());
        DWORD next = RenderProcessId(b, client_.get());
        EXPECT_NE(0u, next) << c.what;
        EXPECT_NE(pid, next) << c.what;
    }
}

TEST_F(CefStandIn, ScreenshotShowsThePageAndAClickOnTheDrawnButtonRunsItsHandler)
{
    CefRefPtr<CefBrowser> b = Create(std::string(kHome) + "basic.html");
    ASSERT_TRUE(WaitFor("loadend"));
    HWND w = b->GetHost()->GetWindowHandle();
    Shot before;
    POINT button = {};
    ASSERT_TRUE(PumpUntil([&] { before = Capture(w); return FindButton(before, &button); }, 15000));
    CreateDirectoryW((testsupport::ExeFolder() + L"cef-screens").c_str(), nullptr);
    SaveBmp(before, testsupport::ExeFolder() + L"cef-screens\\basic-before.bmp");
    PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(button.x, button.y));
    ASSERT_TRUE(WaitFor("console:clicked")) << Join(client_->Events());
    EXPECT_NE(std::string::npos, ReadText(b->GetMainFrame(), false).find("clicked B-1234"));
    Shot after;
    ASSERT_TRUE(PumpUntil([&] { after = Capture(w); return after.px != before.px; }, 10000));
    SaveBmp(after, testsupport::ExeFolder() + L"cef-screens\\basic-after.bmp");
}

TEST_F(CefStandIn, KeyMessagesBecomeKeyEventsAndARightClickBuildsTheContextMenu)
{
    CefRefPtr<CefBrowser> b = Create(std::string(kHome) + "basic.html");
    ASSERT_TRUE(WaitFor("loadend"));
    HWND w = b->GetHost()->GetWindowHandle();
    PostMessageW(w, WM_SYSKEYDOWN, VK_F11, 1 | (1 << 29));
    ASSERT_TRUE(WaitFor("key:122"));
    EXPECT_EQ(1u, client_->Count("prekey:0:122:8:sys:WM_SYSKEYDOWN")) << Join(client_->Events());
    PostMessageW(w, WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
    ASSERT_TRUE(WaitFor("contextmenu:"));
    EXPECT_EQ(1u, client_->Count("contextmenu:3:4")) << Join(client_->Events());
}

TEST_F(CefStandIn, CloseAsksThePageBeforeUnloadThenClosesInOrder)
{
    CefRefPtr<CefBrowser> b = Create(std::string(kHome) + "unload.html");
    ASSERT_TRUE(WaitFor("loadend"));
    client_->dialogAnswer = false;
    b->GetHost()->CloseBrowser(false);
    ASSERT_TRUE(WaitFor("beforeunload:Leave this page?"));
    ASSERT_TRUE(HandlersCaughtUp());   // the answer is acted on there
    EXPECT_EQ(0u, client_->Count("doclose")) << "the page kept the browser open";
    client_->dialogAnswer = true;
    b->GetHost()->CloseBrowser(false);
    ASSERT_TRUE(WaitFor("beforeclose"));
    auto ev = client_->Events();
    auto pos = Positions(ev, {"doclose", "beforeclose"});
    EXPECT_TRUE(pos[0] >= 0 && pos[0] < pos[1]) << Join(ev);
    EXPECT_EQ(2u, client_->Count("beforeunload:"));
    EXPECT_TRUE(IsWindow(host_)) << "DoClose answered true: the host window got no WM_CLOSE";
}

TEST_F(CefStandIn, PostRequestReachesTheResourceHandlerAndThePageTextAndSourceCanBeRead)
{
    const std::string html = "<html><head><title>Posted</title></head><body><p>a &lt;b&gt; c</p>"
                             "<script>document.write('<p>written</p>');</script></body></html>";
    client_->resources["http://api.test/form"] = {"text/html", html, "", ""};
    CefRefPtr<CefBrowser> b = Create("");
    CefRefPtr<CefRequest> req = CefRequest::Create();
    req->SetURL("http://api.test/form");
    CefRefPtr<CefPostData> post = CefPostData::Create();
    CefRefPtr<CefPostDataElement> el = CefPostDataElement::Create();
    el->SetToBytes(11, "user=op&x=1");
    post->AddElement(el);
    req->SetPostData(post);
    CefRequest::HeaderMap headers;
    headers.insert({"X-My-Header", "My Header Value"});
    req->SetHeaderMap(headers);
    b->GetMainFrame()->LoadRequest(req);
    ASSERT_TRUE(WaitFor("loadend:200")) << Join(client_->Events());
    EXPECT_EQ("user=op&x=1", client_->lastPostBody);
    ASSERT_EQ(1u, client_->lastHeaders.size());
    EXPECT_EQ("My Header Value", client_->lastHeaders.begin()->second.ToString());
    EXPECT_EQ("a <b> c\nwritten", ReadText(b->GetMainFrame(), false));
    EXPECT_EQ(html, ReadText(b->GetMainFrame(), true));
    b->GetMainFrame()->ExecuteJavaScript("document.title = 'from host';", "", 0);
    EXPECT_TRUE(WaitFor("title:from host"));
}

TEST_F(CefStandIn, AttachmentBecomesADownloadAndTheLoadEndsAborted)
{
    const std::string csv = "plate,speed\nB-1234,61\n";
    client_->resources["http://api.test/report"] = {"text/csv", csv, "Content-Disposition", "attachment; filename=\"report.csv\""};
    CefRefPtr<CefBrowser> b = Create("");
    b->GetMainFrame()->LoadURL("http://api.test/report");
    ASSERT_TRUE(WaitFor("download-complete:")) << Join(client_->Events());
    EXPECT_EQ(1u, client_->Count("download-before:report.csv"));
    EXPECT_EQ(1u, client_->Count("download-complete:" + std::to_string(csv.size())));
    EXPECT_EQ(1u, client_->Count("loaderror:-3:http://api.test/report"));
    std::string got;
    ASSERT_TRUE(testsupport::ReadFileBytes(temp_->file(L"report.csv"), &got));
    EXPECT_EQ(csv, got);
}

TEST_F(CefStandIn, PageCookiesAreKeptInTheCachePathAndDeletedOnTheIoThread)
{
    CefRefPtr<CefBrowser> b = Create("");
    b->GetMainFrame()->LoadString(InlinePage("document.cookie = 'session=abc; max-age=3600';"
                                             "console.log('cookie=' + document.cookie);"),
                                  std::string(kHome) + "cookies.html");
    ASSERT_TRUE(WaitFor("console:cookie=session=abc")) << Join(client_->Events());
    // the store writes its changes a while after the first
    const std::wstring store = temp_->file(L"cache-path\\Cookies");
    ASSERT_TRUE(PumpUntil([&] { return cookierows::Rows(store).find("home.test\t/\tsession\tabc") != std::string::npos; }));
    // Another program reads the file while the deletion is written (a
    // reader keeps it from being changed): the write is made again once
    // the reader lets go, not left until the next change.
    const std::string failed = "cookies: the store could not be written";
    const size_t failedBefore = LogCount(failed);
    cookierows::Reader reader(store);
    ASSERT_TRUE(reader.reading());
    CefRefPtr<CefCookieManager> m = CefCookieManager::GetGlobalManager();
    EXPECT_TRUE(CefPostTask(TID_IO, NewCefRunnableMethod(m.get(), &CefCookieManager::DeleteCookies, CefString(), CefString())));
    const bool refused = PumpUntil([&] { return LogCount(failed) > failedBefore; });
    reader.Close();
    ASSERT_TRUE(refused) << "the held file was changed";
    ASSERT_TRUE(PumpUntil([&] { return cookierows::Rows(store).find("session") == std::string::npos; }, 60000));
}

// The store a former version left: a file of its text form is read into the
// database (its cookies still there), and a database the store cannot read
// is kept aside whole while a new one is begun, so no cookie file is lost.
TEST_F(CefStandIn, AFormerTextStoreIsReadAndADamagedOneKeptAside)
{
    const std::string damaged = std::string("SQLite format 3\0", 16) + std::string(8192, 'Z');
    const struct {
        const char* what;
        std::string file;
        const char* reads;          // what the page reads before it sets its own
        const wchar_t* keptAside;   // where the file was kept, or nothing
    } cases[] = {
        {"the former text form",
         "home.test\t/\tformer\tkept\t1\t4102444800.000\t0\t0\thttp://home.test\ndamaged line\n", "former=kept",
         nullptr},
        {"a damaged database", damaged, "", L"Cookies.damaged"},
    };
    const std::string page = std::string(kHome) + "store.html";
    CefRefPtr<CefBrowser> b = Create("");
    int n = 0;
    for (const auto& c : cases) {
        const std::wstring dir = temp_->file(L"former-" + std::to_wstring(++n));
        CreateDirectoryW(dir.c_str(), nullptr);
        ASSERT_TRUE(testsupport::WriteFileBytes(dir + L"\\Cookies", c.file)) << c.what;
        client_->Clear();
        const CefString at = dir;
        ASSERT_TRUE(CefPostTask(TID_IO, NewCefRunnableFunction([at] {
            CefCookieManager::GetGlobalManager()->SetStoragePath(at, false);
        })));
        b->GetMainFrame()->LoadString(InlinePage("console.log('read: ' + document.cookie);"
                                                 "document.cookie = 'after=" + std::to_string(n) + "; max-age=3600';"),
                                      page);
        ASSERT_TRUE(WaitFor("console:read: ")) << c.what << "\n" << Join(client_->Events());
        EXPECT_EQ(1u, client_->Count(std::string("console:read: ") + c.reads)) << c.what << "\n" << Join(client_->Events());
        // the store goes on in its database: the page's own cookie is written
        EXPECT_TRUE(PumpUntil([&] {
            return cookierows::Rows(dir + L"\\Cookies").find("\tafter\t" + std::to_string(n)) != std::string::npos;
        })) << c.what;
        if (c.keptAside) {
            std::string kept;
            EXPECT_TRUE(testsupport::ReadFileBytes(dir + L"\\" + c.keptAside, &kept) && kept == c.file) << c.what;
        }
    }
    const CefString cache = temp_->file(L"cache-path");
    ASSERT_TRUE(CefPostTask(TID_IO, NewCefRunnableFunction([cache] {
        CefCookieManager::GetGlobalManager()->SetStoragePath(cache, true);
    })));
}

// A site sets cookies as an engine lets it: one of more than 4 KB is refused,
// the oldest of a domain give way beyond 180, a domain is taken only when the
// site lies in it (by document.cookie or by Set-Cookie), and a line break
// forges no cookie in the file the store reads at its next start.
TEST_F(CefStandIn, CookiesOfAnotherSiteAreBoundedAndKeptToItsOwnDomain)
{
    const std::string other = "http://other.test/", home = std::string(kHome) + "cookies.html";
    client_->resources[other + "set-cookie.html"] = {"text/html", "<html><body>set</body></html>", "Set-Cookie",
                                                     "sc-planted=1; Domain=home.test; max-age=3600"};
    const std::string setter =
        "var fill = new Array(4000).join('y');"
        "document.cookie = 'big=' + new Array(5000).join('x');"
        "document.cookie = 'planted=1; Domain=home.test; max-age=3600';"
        "document.cookie = 'wide=1; Domain=test; max-age=3600';"
        "document.cookie = 'forged=a\\nhome.test\\t/\\tinjected\\tyes; max-age=3600';"
        "for (var i = 0; i < 200; i++) document.cookie = 'c' + i + '=' + fill + '; max-age=3600';"
        "document.cookie = 'own=1; Domain=other.test; max-age=3600';"
        "var got = document.cookie;"
        "console.log('other: ' + (got.indexOf('big=') >= 0) + ' ' + got.split('; ').length + ' ' +"
        "            (got.indexOf('c0=') >= 0) + ' ' + (got.indexOf('c199=') >= 0) + ' ' + (got.indexOf('own=1') >= 0));";
    const std::string reader = "console.log('home: ' + /planted|wide|forged|injected/.test(document.cookie));";
    const std::string keep = "other: false 180 false true true";
    CefRefPtr<CefBrowser> b = Create(other + "set-cookie.html");
    ASSERT_TRUE(WaitFor("loadend:200")) << Join(client_->Events());
    b->GetMainFrame()->LoadString(InlinePage(setter), other + "cookies.html");
    ASSERT_TRUE(WaitFor("console:other: ")) << Join(client_->Events());
    EXPECT_EQ(1u, client_->Count("console:" + keep)) << Join(client_->Events());
    b->GetMainFrame()->LoadString(InlinePage(reader), home);
    ASSERT_TRUE(WaitFor("console:home: ")) << Join(client_->Events());
    EXPECT_EQ(1u, client_->Count("console:home: false")) << Join(client_->Events());

    // the next start reads the file the store wrote
    client_->Clear();
    const CefString cache = temp_->file(L"cache-path");
    ASSERT_TRUE(CefPostTask(TID_IO, NewCefRunnableFunction([cache] {
        CefCookieManager::GetGlobalManager()->SetStoragePath(cache, true);
    })));
    b->GetMainFrame()->LoadString(InlinePage(reader), home);
    ASSERT_TRUE(WaitFor("console:home: ")) << Join(client_->Events());
    EXPECT_EQ(1u, client_->Count("console:home: false")) << Join(client_->Events());
    b->GetMainFrame()->LoadString(InlinePage("var got = document.cookie; console.log('other: false ' +"
                                             "got.split('; ').length + ' false ' + (got.indexOf('c199=') >= 0) + ' ' +"
                                             "(got.indexOf('own=1') >= 0));"),
                                  other + "cookies.html");
    ASSERT_TRUE(WaitFor("console:other: ")) << Join(client_->Events());
    EXPECT_EQ(1u, client_->Count("console:" + keep)) << Join(client_->Events());
}

// Cookies that match an address together are more than could be sent to the
// render process: the page's document.cookie is empty at once, and the page goes on.
TEST_F(CefStandIn, CookieHeaderTooLargeToSendIsRefusedAtOnce)
{
    std::string host = "deep.test";
    for (int i = 12; i >= 1; --i) host = "l" + std::to_string(i) + "." + host;
    const std::string script =
        // in turns of twenty cookies: one run of them all would pass a run's bound on a busy machine
        "var fill = new Array(4000).join('z'), d = '" + host + "', i = 0;"
        "(function next() {"
        "  for (var n = 0; n < 20; n++) {"
        "    document.cookie = 'k' + i + '=' + fill + '; Domain=' + d;"
        "    if (++i < 180) continue;"
        "    i = 0; d = d.substring(d.indexOf('.') + 1);"
        "    if (d.indexOf('.') < 0) { console.log('deep: ' + document.cookie.length); return; }"
        "  }"
        "  setTimeout(next, 0);"
        "})();";
    CefRefPtr<CefBrowser> b = Create("");
    b->GetMainFrame()->LoadString(InlinePage(script), "http://" + host + "/cookies.html");
    ASSERT_TRUE(WaitFor("console:deep: ", 1, 120000)) << Join(client_->Events());
    EXPECT_EQ(1u, client_->Count("console:deep: 0")) << Join(client_->Events());
    EXPECT_TRUE(CefPostTask(TID_IO, NewCefRunnableMethod(CefCookieManager::GetGlobalManager().get(),
                                                         &CefCookieManager::DeleteCookies, CefString(), CefString())));
}

TEST_F(CefStandIn, NativeCodeVisitsTheDocumentAndListensToItsEvents)
{
    CefRefPtr<CefBrowser> b = Create(std::string(kHome) + "basic.html");
    ASSERT_TRUE(WaitFor("loadend"));
    b->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("visit-dom"));
    CefRefPtr<CefProcessMessage> dom = WaitMessage("dom");
    ASSERT_TRUE(dom.get());
    CefRefPtr<CefListValue> a = dom->GetArgumentList();
    EXPECT_EQ("Basic page", a->GetString(0).ToString());
    EXPECT_EQ("not clicked", a->GetString(1).ToString());
    EXPECT_EQ("B-1234", a->GetString(2).ToString());
    EXPECT_TRUE(a->GetBool(3));
    EXPECT_FALSE(a->GetBool(4));
    b->GetMainFrame()->ExecuteJavaScript("document.getElementById('name').focus(); document.getElementById('go').click();", "", 0);
    CefRefPtr<CefProcessMessage> focus = WaitMessage("focus");
    ASSERT_TRUE(focus.get());
    EXPECT_EQ("name", focus->GetArgumentList()->GetString(0).ToString());
    EXPECT_TRUE(focus->GetArgumentList()->GetBool(1));
    CefRefPtr<CefProcessMessage> click = WaitMessage("dom-click");
    ASSERT_TRUE(click.get());
    EXPECT_EQ("click", click->GetArgumentList()->GetString(0).ToString());
    EXPECT_EQ("go", click->GetArgumentList()->GetString(1).ToString());
    EXPECT_TRUE(WaitFor("console:clicked"));
}

TEST_F(CefStandIn, PopupOpensItsOwnBrowserWhenTheClientLetsIt)
{
    client_->cancelPopups = false;
    CefRefPtr<CefBrowser> b = Create("");
    b->GetMainFrame()->LoadString(InlinePage("document.onkeydown = function () { window.open('basic.html'); };"),
                                  std::string(kHome) + "opener.html");
    ASSERT_TRUE(WaitFor("loading:false"));
    PostMessageW(b->GetHost()->GetWindowHandle(), WM_KEYDOWN, 'K', 1);
    ASSERT_TRUE(WaitFor("aftercreated:popup")) << Join(client_->Events());
    ASSERT_TRUE(WaitFor("title:Basic page"));
    EXPECT_EQ(1u, client_->Count("popup:http://home.test/basic.html"));
    EXPECT_EQ(0u, client_->Count("!off-")) << Join(client_->Events());
    EXPECT_NE(std::string::npos, b->GetHost()->GetDevToolsURL(true).ToString().find("localhost:8088/"));
}

TEST_F(CefStandIn, GeolocationAndQuotaRequestsAskTheClient)
{
    CefRefPtr<CefBrowser> b = Create("");
    b->GetMainFrame()->LoadString(
        InlinePage("navigator.geolocation.getCurrentPosition(function () {}, function (e) { console.log('geo=' + e.code); });"
                   "navigator.webkitPersistentStorage.requestQuota(20971521, function () { console.log('quota granted'); },"
                   " function () { console.log('quota refused'); });"),
        std::string(kHome) + "permissions.html");
    ASSERT_TRUE(WaitFor("console:geo="));
    ASSERT_TRUE(WaitFor("console:quota"));
    EXPECT_EQ(1u, client_->Count("geolocation:http://home.test/permissions.html"));
    EXPECT_EQ(1u, client_->Count("console:geo=2")) << "granted, but there is no position source";
    EXPECT_EQ(1u, client_->Count("quota:20971521"));
    EXPECT_EQ(1u, client_->Count("console:quota refused"));
}

TEST_F(CefStandIn, NativeValuesMadeInContextCreatedServeThePage)
{
    CefRefPtr<CefBrowser> b = Create("");
    b->GetMainFrame()->LoadString(
        InlinePage("hostAdd = null; hostObj.speed = 21;"
                   "var err = ''; try { hostAdd('x'); } catch (e) { err = String(e.message); }"
                   "app.sendMessage('v8', [hostAdd(2, 3), hostObj.speed, err, typeof hostAdd]);"),
        std::string(kHome) + "values.html");
    CefRefPtr<CefProcessMessage> m = WaitMessage("v8");
    ASSERT_TRUE(m.get()) << Join(client_->Events());
    CefRefPtr<CefListValue> a = m->GetArgumentList();
    EXPECT_EQ(5, a->GetInt(0));
    EXPECT_EQ(42, a->GetInt(1));
    EXPECT_EQ("two ints wanted", a->GetString(2).ToString());
    EXPECT_EQ("function", a->GetString(3).ToString()) << "a read-only global stays";
}

namespace {
// Serves "client://tests/handler.html", continuing from another thread and
// handing out its bytes a few at a time.
class SlowHandler : public CefResourceHandler
{
public:
    explicit SlowHandler(std::string body) : body_(std::move(body)) {}
    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override
    {
        std::thread([callback] { Sleep(50); callback->Continue(); }).detach();
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& length, CefString&) override
    {
        response->SetStatus(200);
        response->SetMimeType("text/html");
        length = (int64)body_.size();
    }
    bool ReadResponse(void* out, int want, int& got, CefRefPtr<CefCallback> callback) override
    {
        got = 0;
        if (pos_ >= body_.size()) return false;
        if (!waited_) {   // every other read makes the layer wait for the callback
            waited_ = true;
            std::thread([callback] { Sleep(10); callback->Continue(); }).detach();
            return true;
        }
        waited_ = false;
        got = (int)std::min<size_t>({(size_t)want, (size_t)7, body_.size() - pos_});
        memcpy(out, body_.data() + pos_, got);
        pos_ += got;
        return true;
    }
    void Cancel() override {}
private:
    std::string body_;
    size_t pos_ = 0;
    bool waited_ = false;
    IMPLEMENT_REFCOUNTING(SlowHandler);
};

class ClientSchemeFactory : public CefSchemeHandlerFactory
{
public:
    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& scheme,
                                         CefRefPtr<CefRequest> request) override
    {
        if (request->GetURL().ToString().find("handler.html") == std::string::npos) return nullptr;
        return new SlowHandler("<html><head><title>Client Scheme Handler</title></head><body>served</body></html>");
    }
    IMPLEMENT_REFCOUNTING(ClientSchemeFactory);
};
}  // namespace

TEST_F(CefStandIn, SchemeFactoryServesItsDomainAsynchronously)
{
    ASSERT_TRUE(CefRegisterSchemeHandlerFactory("client", "tests", new ClientSchemeFactory()));
    CefRefPtr<CefBrowser> b = Create("client://tests/handler.html");
    ASSERT_TRUE(WaitFor("loading:false")) << Join(client_->Events());
    EXPECT_EQ(1u, client_->Count("title:Client Scheme Handler")) << Join(client_->Events());
    EXPECT_EQ(1u, client_->Count("loadend:200"));
    client_->Clear();
    b->GetMainFrame()->LoadURL("client://tests/other.html");   // the factory declines
    ASSERT_TRUE(WaitFor("loading:false"));
    EXPECT_EQ(1u, client_->Count("loaderror:"));
    client_->Clear();
    b->GetMainFrame()->LoadURL("client://elsewhere/handler.html");   // another domain: no factory
    ASSERT_TRUE(WaitFor("loading:false"));
    EXPECT_EQ(1u, client_->Count("loaderror:"));
    CefClearSchemeHandlerFactories();
}

TEST_F(CefStandIn, HistoryGoesBackAndForwardAndReloadLoadsAgain)
{
    CefRefPtr<CefBrowser> b = Create(std::string(kHome) + "basic.html");
    ASSERT_TRUE(WaitFor("loadend"));
    b->GetMainFrame()->LoadURL(std::string(kHome) + "unload.html");
    ASSERT_TRUE(WaitFor("loadend", 2));
    EXPECT_TRUE(b->CanGoBack());
    EXPECT_FALSE(b->CanGoForward());
    client_->dialogAnswer = false;   // the page refuses to be left once
    size_t starts = client_->Count("loading:true");
    b->GoBack();
    ASSERT_TRUE(WaitFor("beforeunload:Leave this page?"));
    ASSERT_TRUE(HandlersCaughtUp());   // the answer is acted on there: a navigation would have begun
    EXPECT_EQ(starts, client_->Count("loading:true")) << Join(client_->Events());
    EXPECT_EQ(2u, client_->Count("loadend"));
    client_->dialogAnswer = true;
    b->GoBack();
    ASSERT_TRUE(WaitFor("loadend", 3));
    EXPECT_EQ(std::string(kHome) + "basic.html", b->GetMainFrame()->GetURL().ToString());
    EXPECT_FALSE(b->CanGoBack());
    EXPECT_TRUE(b->CanGoForward());
    b->Reload();
    ASSERT_TRUE(WaitFor("loadend", 4));
    EXPECT_EQ(3u, client_->Count("console:basic loaded"));
    EXPECT_TRUE(b->CanGoForward()) << "a reload keeps the history";
}

TEST_F(CefStandIn, ScriptFilesAreFetchedInOrderAndAMissingOneIsSkipped)
{
    Create(std::string(kHome) + "scripts.html");
    ASSERT_TRUE(WaitFor("loadend")) << Join(client_->Events());
    EXPECT_EQ(1u, client_->Count("console:lib says hello from lib")) << Join(client_->Events());
}

// A child frame of another site has its own document, cookies, timers and
// context: it reads nothing of the page around it, a handler it adds runs in
// its own context, it cannot stop the page's timers, and the page's title is
// not its.
TEST_F(CefStandIn, ChildFrameOfAnotherSiteIsIsolatedFromThePage)
{
    Create("http://frames.test/frames-host.html");
    CefRefPtr<CefProcessMessage> child = WaitMessage("child");
    ASSERT_TRUE(child.get()) << Join(client_->Events());
    std::vector<std::string> got;
    for (size_t i = 0; i < child->GetArgumentList()->GetSize(); ++i)
        got.push_back(child->GetArgumentList()->GetString((int)i).ToString());
    const std::vector<std::string> isolated = {
        "null",        // the page's element
        "undefined",   // top.document
        "blocked",     // top.location.href
        "true",        // top is the parent, not the frame itself
        "child=1",     // its own site's cookies only
        "http://other.test/frames-child.html"};
    EXPECT_EQ(isolated, got);

    CefRefPtr<CefProcessMessage> clicked = WaitMessage("clicked");
    ASSERT_TRUE(clicked.get()) << Join(client_->Events());
    EXPECT_EQ("http://other.test/frames-child.html", clicked->GetArgumentList()->GetString(0).ToString())
        << "the handler of the frame's element ran in another context";
    CefRefPtr<CefProcessMessage> timer = WaitMessage("child-timer");
    ASSERT_TRUE(timer.get()) << "the frame's own timer did not run in its context";
    EXPECT_EQ("http://other.test/frames-child.html", timer->GetArgumentList()->GetString(0).ToString());

    CefRefPtr<CefProcessMessage> host = WaitMessage("host-ticking");
    ASSERT_TRUE(host.get()) << "the page's interval was stopped from the frame\n" << Join(client_->Events());
    EXPECT_EQ("host=1", host->GetArgumentList()->GetString(0).ToString());
    EXPECT_EQ("Frame host", host->GetArgumentList()->GetString(1).ToString());
    ASSERT_TRUE(WaitFor("loadend"));
    EXPECT_EQ(0u, client_->Count("title:Child")) << Join(client_->Events());
    EXPECT_EQ("http://frames.test/frames-host.html", client_->Browser()->GetMainFrame()->GetURL().ToString());
}

// A frame may send the top to another address (never to a script address):
// at once when it is of the top's origin; of another origin, only once a user
// has clicked in it (its script's own click is no gesture).
TEST_F(CefStandIn, ChildFrameMayNavigateTheTopOnly)
{
    const std::string host = "http://frames.test/navhost.html", away = "http://frames.test/basic.html";
    struct
    {
        const char* frame;
        bool clickFirst;
    } cases[] = {
        {"http://frames.test/frames-navtop.html", false},
        {"http://other.test/frames-navtop.html", true},
    };
    CefRefPtr<CefBrowser> b = Create("");
    for (auto& c : cases) {
        client_->Clear();
        b->GetMainFrame()->LoadString(std::string("<html><body><iframe src=\"") + c.frame + "\"></iframe></body></html>",
                                      host);
        if (c.clickFirst) {
            ASSERT_TRUE(WaitFor("console:Navigation of the top frame to " + away + " refused")) << Join(client_->Events());
            ASSERT_TRUE(WaitFor("loadend:200"));
            ASSERT_TRUE(HandlersCaughtUp());
            EXPECT_EQ(0u, client_->Count("address:" + away)) << Join(client_->Events());
            EXPECT_EQ(host, b->GetMainFrame()->GetURL().ToString());
            HWND w = b->GetHost()->GetWindowHandle();
            POINT button = {};
            ASSERT_TRUE(PumpUntil([&] { return FindButton(Capture(w), &button); }, 15000)) << "the frame is not drawn";
            PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(button.x, button.y));
        }
        ASSERT_TRUE(WaitFor("address:" + away)) << c.frame << "\n" << Join(client_->Events());
        ASSERT_TRUE(WaitFor("console:basic loaded"));
        EXPECT_TRUE(client_->Messages("script-in-top").empty()) << c.frame;
    }
}

// A frame below another child frame sends its parent away only when it is of
// the origin of the parent or of a frame above it: a frame of another site
// inside a frame of the home page cannot replace that frame.
TEST_F(CefStandIn, FrameMayNavigateItsParentOnlyFromAnAncestorsOrigin)
{
    const std::string away = "http://frames.test/basic.html";
    struct
    {
        const char* top;
        bool allowed;
    } cases[] = {
        {"http://frames.test/navhost.html", false},
        {"http://other.test/navhost.html", true},   // the frame's origin is the top's
    };
    CefRefPtr<CefBrowser> b = Create("");
    for (auto& c : cases) {
        client_->Clear();
        b->GetMainFrame()->LoadString(
            "<html><body><iframe src=\"http://frames.test/frames-navmid.html\"></iframe></body></html>", c.top);
        if (c.allowed) {
            ASSERT_TRUE(WaitFor("console:basic loaded")) << c.top << "\n" << Join(client_->Events());
        } else {
            ASSERT_TRUE(WaitFor("console:Navigation of the parent frame to " + away + " refused"))
                << Join(client_->Events());
            ASSERT_TRUE(WaitFor("loadend:200"));
            EXPECT_EQ(0u, client_->Count("console:basic loaded")) << Join(client_->Events());
        }
        EXPECT_EQ(0u, client_->Count("console:Navigation of the top")) << c.top;
        EXPECT_EQ(c.top, b->GetMainFrame()->GetURL().ToString());
    }
}

// A frame's sandbox and srcdoc as an engine reads them: a sandbox runs no
// script without allow-scripts, gives the frame an opaque origin (no dialogs)
// without allow-same-origin, keeps the top where it is without
// allow-top-navigation and opens no window without allow-popups; a srcdoc
// document is its page's origin, a data: one an opaque one.
TEST_F(CefStandIn, SandboxedSrcdocAndDataFramesHaveTheOriginAnEngineGives)
{
    const std::string home = "http://frames.test/sandbox-host.html", own = "http://frames.test/sandbox-frame.html",
                      away = "http://frames.test/basic.html", popup = "http://frames.test/popup.html";
    // its window is asked for from a click in it
    const std::string script = "<script>app.sendMessage('frame-ran', [location.href]); alert('from frame');"
                               "function openIt() { window.open('" + popup + "'); }"
                               "top.location.href = '" + away + "';</script><button onclick='openIt()'>Open</button>";
    client_->resources[own] = {"text/html", "<html><body>" + script + "</body></html>", "", ""};
    struct
    {
        std::string frame;   // the <iframe>'s attributes
        bool runs, dialog, navigatesTop, opens;
    } cases[] = {
        {"sandbox src=\"" + own + "\"", false, false, false, false},
        {"sandbox=\"allow-scripts\" src=\"" + own + "\"", true, false, false, false},
        {"sandbox=\"allow-scripts allow-popups\" src=\"" + own + "\"", true, false, false, true},
        {"sandbox=\" allow-same-origin\tallow-scripts\" src=\"" + own + "\"", true, true, false, false},
        {"sandbox=\"allow-scripts allow-same-origin allow-top-navigation\" src=\"" + own + "\"", true, true, true, false},
        {"srcdoc=\"" + script + "\" src=\"http://other.test/basic.html\"", true, true, true, true},
        {"src=\"data:text/html," + script + "\"", true, false, false, true},
    };
    CefRefPtr<CefBrowser> b = Create("");
    for (auto& c : cases) {
        client_->Clear();
        client_->resources[home] = {"text/html", "<html><body><iframe " + c.frame + "></iframe></body></html>", "", ""};
        b->GetMainFrame()->LoadURL(home);
        if (c.navigatesTop) {
            ASSERT_TRUE(WaitFor("address:" + away)) << c.frame << "\n" << Join(client_->Events());
        } else if (c.runs) {
            ASSERT_TRUE(WaitFor("console:Navigation of the top frame to " + away + " refused")) << c.frame << "\n"
                                                                                             << Join(client_->Events());
        }
        ASSERT_TRUE(WaitFor("loadend:200")) << c.frame;
        if (c.runs && !c.navigatesTop) {
            ASSERT_TRUE(ClickButton(b)) << c.frame;
            ASSERT_TRUE(WaitFor(c.opens ? "popup:" + popup : "console:Blocked opening " + popup))
                << c.frame << "\n" << Join(client_->Events());
        }
        ASSERT_TRUE(HandlersCaughtUp());
        EXPECT_EQ(c.runs ? 1u : 0u, client_->Messages("frame-ran").size()) << c.frame << "\n" << Join(client_->Events());
        EXPECT_EQ(c.dialog ? 1u : 0u, client_->Count("dialog:alert:from frame")) << c.frame;
        if (!c.navigatesTop) { EXPECT_EQ(home, b->GetMainFrame()->GetURL().ToString()) << c.frame; }
        // a frame that sends the top away at once is gone before a click could reach it
        EXPECT_EQ(c.opens && !c.navigatesTop ? 1u : 0u, client_->Count("popup:" + popup))
            << c.frame << "\n" << Join(client_->Events());
        EXPECT_EQ(c.runs && !c.opens && !c.navigatesTop ? 1u : 0u, client_->Count("console:Blocked opening " + popup))
            << c.frame;
    }
}

// A child frame's document that cannot be fetched, at once or when the frame
// navigates itself, is reported to the load handler as that frame's failure
// (not the main frame's), and the page's own load ends as it would; the main
// frame's own failure is still the main frame's.
TEST_F(CefStandIn, ChildFrameFailedLoadIsReportedForThatFrame)
{
    CefRefPtr<CefBrowser> b = Create("http://frames.test/frames-failing.html");
    const std::string missing = "http://other.test/missing-frame.html", away = "http://nowhere.test/frame.html";
    ASSERT_TRUE(WaitFor("loaderror:", 2)) << Join(client_->Events());
    auto ev = client_->Events();
    EXPECT_EQ(1u, client_->Count("loaderror:" + std::to_string(ERR_FILE_NOT_FOUND) + ":" + missing)) << Join(ev);
    EXPECT_EQ(1u, client_->Count("errorframe:child:own-id: for " + missing)) << "a frame before its first document\n"
                                                                               << Join(ev);
    EXPECT_EQ(1u, client_->Count("loaderror:" + std::to_string(ERR_NAME_NOT_RESOLVED) + ":" + away)) << Join(ev);
    EXPECT_EQ(1u, client_->Count("errorframe:child:own-id:http://other.test/frames-navfail.html for " + away))
        << Join(ev);
    EXPECT_EQ(0u, client_->Count("errorframe:main")) << Join(ev);
    EXPECT_EQ(1u, client_->Count("loadend:200")) << Join(ev);
    EXPECT_EQ("http://frames.test/frames-failing.html", b->GetMainFrame()->GetURL().ToString());

    client_->Clear();
    b->GetMainFrame()->LoadURL("http://frames.test/missing.html");
    ASSERT_TRUE(WaitFor("errorframe:")) << Join(client_->Events());
    EXPECT_EQ(1u, client_->Count("errorframe:main:main-id:")) << Join(client_->Events());
}

// As in an engine, only a file: page loads file: addresses: an http page's
// script file, frame, navigation and popup of a file: address are refused.
TEST_F(CefStandIn, LocalFilesLoadOnlyIntoFilePages)
{
    std::string folder = CefString(PagesFolder()).ToString();
    for (auto& c : folder) if (c == '\\') c = '/';
    const std::string local = "file:///" + folder + "/";
    const std::string page = "<html><body><script src=\"" + local + "lib/lib.js\"></script>"
                             "<script>console.log('lib: ' + typeof libValue);"
                             "window.open('" + local + "basic.html');"
                             "setTimeout(function () { location.href = '" + local + "basic.html'; console.log('away'); }, 0);"
                             "</script><iframe src=\"" + local + "frames-child.html\"></iframe></body></html>";
    struct
    {
        std::string url;
        const char* lib;
        size_t refusals;
    } cases[] = {
        {"http://home.test/local.html", "undefined", 4},   // script, popup, navigation, frame
        {local + "local.html", "function", 0},
    };
    CefRefPtr<CefBrowser> b = Create("");
    for (auto& c : cases) {
        client_->Clear();
        b->GetMainFrame()->LoadString(page, c.url);
        ASSERT_TRUE(WaitFor("console:away")) << c.url << "\n" << Join(client_->Events());
        ASSERT_TRUE(WaitFor("loading:false"));
        ASSERT_TRUE(HandlersCaughtUp());
        const auto ev = client_->Events();
        EXPECT_EQ(1u, client_->Count(std::string("console:lib: ") + c.lib)) << c.url << "\n" << Join(ev);
        EXPECT_EQ(c.refusals, client_->Count("console:Not allowed to load local resource: " + local)) << c.url << "\n" << Join(ev);
        EXPECT_EQ(c.refusals ? 0u : 1u, client_->Messages("child").size()) << c.url << "\n" << Join(ev);
        if (c.refusals) {
            EXPECT_EQ(0u, client_->Count("popup:" + local + "basic.html")) << Join(ev);
            EXPECT_EQ(c.url, b->GetMainFrame()->GetURL().ToString());
        } else {
            // the address is let through to the popup blocker, which wants a click
            EXPECT_TRUE(WaitFor("console:Blocked opening " + local + "basic.html in a new window: the frame (" + c.url +
                                ") has had no user gesture"))
                << Join(client_->Events());
        }
    }
}

// A file: address never reaches a share of another computer, however it is
// spelt: each such frame of a file: page is refused, not looked for.
TEST_F(CefStandIn, FileAddressesNeverReachAShare)
{
    std::string folder = CefString(PagesFolder()).ToString();
    for (auto& c : folder) if (c == '\\') c = '/';
    const std::string local = "file:///" + folder + "/";
    const char* const shares[] = {
        "file://host/share/x.html",          "file:////host/share/x.html",       "file://///host/share/x.html",
        "file:///%5C%5Chost%5Cshare/x.html", "file:\\\\host\\share\\x.html",     "file://%5C%5Chost/share/x.html",
        "file://127.0.0.1/c$/x.html",        "file:///\\\\host\\share\\x.html",  "file:host/share/x.html",
    };
    std::string page = "<html><body>";
    for (const char* s : shares) page += std::string("<iframe src=\"") + s + "\"></iframe>";
    page += "<iframe src=\"" + local + "basic.html\"></iframe></body></html>";
    CefRefPtr<CefBrowser> b = Create("");
    b->GetMainFrame()->LoadString(page, local + "shares.html");
    ASSERT_TRUE(WaitFor("console:basic loaded")) << Join(client_->Events());
    ASSERT_TRUE(WaitFor("loading:false"));
    ASSERT_TRUE(HandlersCaughtUp());
    for (const char* s : shares)
        EXPECT_EQ(1u, client_->Count("loaderror:" + std::to_string(ERR_ACCESS_DENIED) + ":" + s)) << s << "\n"
                                                                                                 << Join(client_->Events());
}

// A frame of another origin cannot hold the page it is in: its dialogs are
// not shown, a script of it that never returns is interrupted after the
// bound and its page stopped, and an element chain deeper than a walk that
// recursed could follow on the thread's stack (yet built well within the
// bound) is walked as any document; the page's own timer goes on. A frame of
// the page's own origin still shows its dialogs.
TEST_F(CefStandIn, FrameOfAnotherOriginCannotHoldThePage)
{
    const std::string chain =
        "var t0 = Date.now(), c = document.createElement('b'); c.setAttribute('id', 'deepest'); c.appendChild(document.createTextNode('x'));"
        "for (var i = 0; i < 12000; i++) { var d = document.createElement('div'); d.appendChild(c); c = d; }"
        "var box = document.createElement('p'); document.body.appendChild(box); box.appendChild(c);"
        "app.sendMessage('chain', [box.innerHTML.length, c.outerHTML.length, box.textContent,"
        "  document.getElementById('deepest') ? 'found' : 'lost', c.getElementsByTagName('b').length,"
        "  document.getElementsByTagName('div').length, Date.now() - t0]);";
    struct
    {
        const char* what;
        std::string frame;
        std::string script;
        bool interrupted;
        const char* dialog;   // the dialog shown, or none
    } cases[] = {
        {"endless loop", "http://other.test/hold.html", "for (;;) {}", true, nullptr},
        {"loop that catches", "http://other.test/hold.html", "for (;;) { try { for (;;) {} } catch (e) {} }", true, nullptr},
        {"alert loop", "http://other.test/hold.html", "for (;;) alert('again');", true, nullptr},
        {"frame of the page's origin", "http://frames.test/own.html", "alert('mine');", false, "dialog:alert:mine"},
        {"deep element chain", "http://other.test/hold.html", chain, false, nullptr},
    };
    const std::string home = "http://frames.test/holder.html";
    CefRefPtr<CefBrowser> b = Create("");
    for (auto& c : cases) {
        client_->Clear();
        client_->resources[home] = {"text/html", "<html><body><script>var ticks = 0;"
                                                  "setInterval(function () { if (++ticks === 3) app.sendMessage('home-ticking', []); }, 20);"
                                                  "</script><iframe src=\"" + c.frame + "\"></iframe></body></html>", "", ""};
        // the frame's timer would show a page that still runs script
        client_->resources[c.frame] = {"text/html", "<html><body><script>setInterval(function () {"
                                                    " app.sendMessage('frame-alive', []); }, 10);" + c.script +
                                                    "</script></body></html>", "", ""};
        b->GetMainFrame()->LoadURL(home);
        ASSERT_TRUE(PumpUntil([&] { return !client_->Messages("home-ticking").empty(); }, 90000))
            << c.what << "\n" << Join(client_->Events());
        ASSERT_TRUE(WaitFor("loadend:200")) << c.what;
        // the frame runs in a process of its own: the page ticks before the frame's run is interrupted
        if (c.interrupted) {
            EXPECT_TRUE(WaitFor("console:Uncaught RangeError: execution timeout", 1, 90000))
                << c.what << "\n" << Join(client_->Events());
        }
        ASSERT_TRUE(HandlersCaughtUp());
        auto ev = client_->Events();
        EXPECT_EQ(c.dialog ? 1u : 0u, client_->Count("dialog:")) << c.what << "\n" << Join(ev);
        if (c.dialog) { EXPECT_EQ(1u, client_->Count(c.dialog)) << c.what << "\n" << Join(ev); }
        EXPECT_EQ(c.interrupted ? 1u : 0u, client_->Count("console:Uncaught RangeError: execution timeout"))
            << c.what << "\n" << Join(ev);
        if (c.interrupted) { EXPECT_TRUE(client_->Messages("frame-alive").empty()) << c.what; }
    }
    CefRefPtr<CefProcessMessage> walked = WaitMessage("chain");
    ASSERT_TRUE(walked.get()) << Join(client_->Events());
    CefRefPtr<CefListValue> a = walked->GetArgumentList();
    const int markup = 12000 * (int)std::string("<div></div>").size() + (int)std::string("<b id=\"deepest\">x</b>").size();
    EXPECT_EQ(markup, a->GetInt(0));
    EXPECT_EQ(markup, a->GetInt(1));
    EXPECT_EQ("x", a->GetString(2).ToString());
    EXPECT_EQ("found", a->GetString(3).ToString());
    EXPECT_EQ(1, a->GetInt(4));
    EXPECT_EQ(12000, a->GetInt(5)) << "built and walked in " << a->GetInt(6) << " ms";
}

namespace {

// The page a frame sits in: its own timer counts on, and says so every tick.
std::string TickingHome(const std::string& frame)
{
    return "<html><body><script>var ticks = 0;"
           "setInterval(function () { app.sendMessage('home-tick', [++ticks]); }, 30);"
           "</script><iframe src=\"" + frame + "\"></iframe></body></html>";
}

// A loopback server that takes every connection, reads the request and
// answers a byte at a time, one every byteEveryMs: a file that never quite
// comes, however long the reader waits for each piece of it. With repeat the
// answer goes round for good; it sees a client's close within a tenth of a
// second and lets that connection go.
class SlowServer
{
public:
    SlowServer(const std::string& answer, DWORD byteEveryMs, bool repeat)
        : answer_(answer), byteEveryMs_(byteEveryMs), repeat_(repeat)
    {
        listener_ = testsupport::ListenOnLoopback(&port_, 64);
        accepter_ = std::thread([this] { Accept(); });
    }
    ~SlowServer()
    {
        stop_ = true;
        closesocket(listener_);
        accepter_.join();
        for (auto& t : talks_) t.join();
    }
    int port() const { return port_; }
    int accepted() const { return accepted_; }
    // How many it took before it saw a client close one (-1: none closed yet).
    int acceptedBeforeAClose() const { return acceptedBeforeAClose_; }

private:
    void Accept()
    {
        for (;;) {
            SOCKET s = accept(listener_, nullptr, nullptr);
            if (s == INVALID_SOCKET) return;
            ++accepted_;
            talks_.emplace_back([this, s] { Talk(s); });
        }
    }
    void Talk(SOCKET s)
    {
        char buf[4096];
        recv(s, buf, sizeof buf, 0);
        bool closed = false;
        for (size_t i = 0; !stop_ && !closed && (repeat_ || i < answer_.size()) &&
                           send(s, &answer_[i % answer_.size()], 1, 0) == 1;
             ++i) {
            // the client's close is seen within a tenth of a second
            for (DWORD w = 0; w < byteEveryMs_ / 100 && !stop_ && !closed; ++w) {
                fd_set set;
                FD_ZERO(&set);
                FD_SET(s, &set);
                timeval tenth = {0, 100000};
                closed = select(0, &set, nullptr, nullptr, &tenth) == 1 && recv(s, buf, sizeof buf, 0) <= 0;
            }
        }
        // the connections made before the first one's client let it go
        int none = -1;
        acceptedBeforeAClose_.compare_exchange_strong(none, accepted_.load());
        closesocket(s);
    }
    const std::string answer_;
    const DWORD byteEveryMs_;
    const bool repeat_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0}, acceptedBeforeAClose_{-1};
    std::thread accepter_;
    std::vector<std::thread> talks_;   // the accepting thread's only, joined once it has ended
};

}  // namespace

namespace {

// A loopback server that answers each request whole, after delayMs: a script
// file that comes just before the render process would give it up.
class DelayServer
{
public:
    DelayServer(const std::string& answer, DWORD delayMs) : answer_(answer), delayMs_(delayMs)
    {
        listener_ = testsupport::ListenOnLoopback(&port_, 64);
        accepter_ = std::thread([this] {
            for (;;) {
                SOCKET s = accept(listener_, nullptr, nullptr);
                if (s == INVALID_SOCKET) return;
                talks_.emplace_back([this, s] { Talk(s); });
            }
        });
    }
    ~DelayServer()
    {
        stop_ = true;
        closesocket(listener_);
        accepter_.join();
        for (auto& t : talks_) t.join();
    }
    int port() const { return port_; }

private:
    void Talk(SOCKET s)
    {
        char buf[4096];
        recv(s, buf, sizeof buf, 0);
        // the client may have shut its side after the request: only the time counts
        for (DWORD w = 0; w < delayMs_ / 100 && !stop_; ++w) Sleep(100);
        if (!stop_) send(s, answer_.data(), (int)answer_.size(), 0);
        closesocket(s);
    }
    const std::string answer_;
    const DWORD delayMs_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread accepter_;
    std::vector<std::thread> talks_;   // the accepting thread's only, joined once it has ended
};

// A document flood outside the script heap: texts of 1 MiB, as many as the
// process takes.
const char kDocumentFlood[] =
    "var big = 'x'; while (big.length < (1 << 20)) big += big;"
    "for (var i = 0; i < 4000; i++) document.body.appendChild(document.createTextNode(big + i));";

// The same, out of sight and a few texts a turn: no run of it is long, and
// the process answers between its turns, so only its memory can end it.
const char kDocumentFloodInTurns[] =
    "var big = 'x', n = 0, box = document.createElement('noscript'); document.body.appendChild(box);"
    "while (big.length < (1 << 20)) big += big;"
    "(function flood() { for (var k = 0; k < 8; k++) box.appendChild(document.createTextNode(big + (n++)));"
    "  if (n < 4000) setTimeout(flood, 0); })();";

}  // namespace

// A frame of another site is drawn in its frame's box, as engines draw it: a
// document of hundreds of lines pushes none of the page's own out of sight,
// and the page's button below it is drawn and takes the click.
TEST_F(CefStandIn, FrameOfAnotherSiteIsDrawnInItsBoxOnly)
{
    const std::string home = "http://frames.test/tall-frame.html";
    const std::string frame = "http://tall.test/tall.html";
    std::string lines;
    for (int i = 0; i < 300; ++i) lines += "<p>line " + std::to_string(i) + "</p>";
    client_->resources[frame] = {"text/html", "<html><body>" + lines + "<script>setTimeout(function () {"
                                              "app.sendMessage('tall-up', []); }, 0);</script></body></html>", "", ""};
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + frame + "\"></iframe>"
                                             "<button onclick=\"app.sendMessage('home-click', [])\">Home</button>"
                                             "</body></html>", "", ""};
    CefRefPtr<CefBrowser> b = Create(home);
    ASSERT_TRUE(PumpUntil([&] { return !client_->Messages("tall-up").empty(); }, 60000)) << Join(client_->Events());
    ASSERT_TRUE(HandlersCaughtUp());
    ASSERT_TRUE(ClickButton(b)) << "the page's own button is not drawn";
    EXPECT_TRUE(PumpUntil([&] { return !client_->Messages("home-click").empty(); }, 15000)) << Join(client_->Events());
}

// The browser process's bounds on frame processes as a test sets them
// (the product's again at its end).
class FrameProcessBounds
{
public:
    FrameProcessBounds(const wchar_t* commits, const wchar_t* noSignMs, const wchar_t* mib)
    {
        SetEnvironmentVariableW(L"CEF_FRAME_COMMITS_PER_WINDOW", commits);
        SetEnvironmentVariableW(L"CEF_FRAME_NO_SIGN_MS", noSignMs);
        SetEnvironmentVariableW(L"CEF_FRAME_PROCESS_MIB", mib);
    }
    ~FrameProcessBounds()
    {
        for (const wchar_t* name : {L"CEF_FRAME_COMMITS_PER_WINDOW", L"CEF_FRAME_NO_SIGN_MS", L"CEF_FRAME_PROCESS_MIB"})
            SetEnvironmentVariableW(name, nullptr);
    }
};

// Nothing a frame of another site does with its thread slows the page it is
// in: each strike below held the page's one thread (the page ran once every
// few seconds, or never again, or its render process ended with the page);
// now the frame runs in a process of its own and the page's timer keeps its
// pace, whether the browser process ends the striking frame's process
// (every bound small: each strike reaches its own) or not (no bound reached):
// the page never hears of it.
TEST_F(CefStandIn, FrameOfAnotherSiteCannotSlowThePage)
{
    FrameProcessBounds early(L"20", L"3000", L"192");
    StrikesLeaveThePageItsPace(true);
}

TEST_F(CefStandIn, FrameOfAnotherSiteCannotSlowThePageBeforeABoundEndsIt)
{
    FrameProcessBounds never(L"100000000", L"3600000", L"4095");
    StrikesLeaveThePageItsPace(false);
}

void CefStandIn::StrikesLeaveThePageItsPace(bool boundsReached)
{
    DelayServer late("HTTP/1.0 200 OK\r\nContent-Type: application/javascript\r\n\r\nvar late = 1;", 18000);
    SlowServer never("HTTP/1.0 200 OK\r\nContent-Type: application/javascript\r\n\r\nvar never = 1;", 20000, false);
    const std::string lateBase = "http://127.0.0.1:" + std::to_string(late.port()) + "/late";
    std::string lateScripts, failing;
    for (int i = 0; i < 6; ++i) lateScripts += "<script src=\"" + lateBase + std::to_string(i) + ".js\"></script>";
    const std::string longName(1000, 'n');
    for (int i = 0; i < 2000; ++i)
        failing += "<script src=\"http://other.test/missing/" + longName + std::to_string(i) + ".js\"></script>";
    const std::string home = "http://frames.test/struck.html", big = "http://third.test/big.html",
                      bigLoader = "http://third.test/loader.html";
    client_->resources[big] = {"text/html", "<html><body><p>" + std::string(7 << 20, 'b') + "</p></body></html>", "", ""};
    client_->resources[bigLoader] = {"text/html", "<html><body><script>setTimeout(function () { location.href = '" +
                                                      big + "'; }, 3000);</script></body></html>", "", ""};
    struct
    {
        const char* what;
        std::string script;   // run in the frame after it says it strikes
        std::string after;    // markup after that script
        bool bigPage = false; // a second frame loads a 7 MiB page meanwhile
    } cases[] = {
        {"short runs at 0 ms intervals",
         "for (var i = 0; i < 60; i++) setInterval(function () { var t = Date.now(); while (Date.now() - t < 150) {} }, 0);"},
        {"3000 queued navigations of itself",
         "setTimeout(function () { for (var i = 0; i < 3000; i++) location.replace(location.href); }, 0);"},
        {"script files answered after 18 s", "", lateScripts},
        {"a script file that never comes",
         "", "<script src=\"http://127.0.0.1:" + std::to_string(never.port()) + "/never.js\"></script>"},
        {"one slow built-in", "setTimeout(function () { Array.prototype.join.call({length: 2147483647}, ''); }, 0);"},
        {"document memory and a 7 MiB page", std::string("setTimeout(function () {") + kDocumentFlood + "}, 0);", "",
         true},
        {"failing script files", "", failing + "<script>location.reload();</script>"},
        {"runs of 9 s, again at once",
         "function run() { var t = Date.now(); while (Date.now() - t < 9000) {} setTimeout(run, 0); } setTimeout(run, 0);"},
        {"runs of 4 s, each in its document loaded again",
         "setTimeout(function () { var t = Date.now(); while (Date.now() - t < 4000) {} location.reload(); }, 0);"},
        {"runs of 4 s, one in each frame it makes", "",
         "<iframe srcdoc=\"<script>var t = Date.now(); while (Date.now() - t < 4000) {}</script>\"></iframe>"
         "<iframe srcdoc=\"<script>var t = Date.now(); while (Date.now() - t < 4000) {}</script>\"></iframe>"
         "<iframe srcdoc=\"<script>var t = Date.now(); while (Date.now() - t < 4000) {}</script>\"></iframe>"},
        {"endless loop of natives", "setTimeout(function () { for (;;) hostAdd(1, 2) + document.cookie; }, 0);"},
    };
    // one strike alone when CEF_TEST_STRIKE names its place in the table (from 0)
    const char* only = getenv("CEF_TEST_STRIKE");
    CefRefPtr<CefBrowser> b = Create("");
    for (auto& c : cases) {
        if (only && atoi(only) != (int)(&c - cases)) continue;
        client_->Clear();
        // a site of its own: no strike's ends leave out another's frame
        const std::string site = "http://strike" + std::to_string(&c - cases) + ".test";
        const std::string frame = site + "/strike.html";
        std::string page = TickingHome(frame);
        if (c.bigPage) page.replace(page.rfind("</body>"), 7, "<iframe src=\"" + bigLoader + "\"></iframe></body>");
        client_->resources[home] = {"text/html", page, "", ""};
        client_->resources[frame] = {"text/html", "<html><body><script>app.sendMessage('striking', []);" + c.script +
                                                      "</script>" + c.after + "</body></html>", "", ""};
        b->GetMainFrame()->LoadURL(home);
        // it strikes, or a bound has ended it already
        const std::string ended = "console:The process of the frames of " + site + " was ended";
        ASSERT_TRUE(PumpUntil([&] { return !client_->Messages("striking").empty() || client_->Count(ended) > 0; },
                              60000))
            << c.what << "\n" << Join(client_->Events());
        const size_t ticks = client_->Messages("home-tick").size();
        // 200 turns of a 30 ms timer: some 6 s at its pace
        EXPECT_TRUE(PumpUntil([&] { return client_->Messages("home-tick").size() >= ticks + 200; }, 45000))
            << c.what << ": " << ticks << " ticks, then " << client_->Messages("home-tick").size();
        EXPECT_EQ(0u, client_->Count("terminated:")) << c.what;
        if (boundsReached) EXPECT_TRUE(WaitFor(ended, 1, 60000)) << c.what << ": no bound ended its process";
        else EXPECT_EQ(0u, client_->Count(ended)) << c.what << "\n" << Join(client_->Events());
    }
}

// A frame of another origin that fills its script heap and then hands the
// page's functions a large string is stopped at its heap's bound: the
// process and the page go on.
TEST_F(CefStandIn, FrameThatFillsItsHeapIsStoppedAndThePageGoesOn)
{
    const std::string home = "http://frames.test/crowded.html", frame = "http://other.test/hungry.html";
    client_->resources[home] = {"text/html", TickingHome(frame), "", ""};
    client_->resources[frame] = {
        "text/html",
        "<html><body><script>setTimeout(function () {"
        "  var big = 'y', keep = [], piece = 'x';"
        "  while (big.length < (8 << 20)) big += big;"
        "  while (piece.length < (1 << 16)) piece += piece;"
        "  try { for (;;) keep.push(piece + keep.length); } catch (e) {}"
        "  for (;;) {"
        "    try { test.kinds(big); } catch (e) {}"
        "    try { document.title = big; document.body.setAttribute('data-x', big); } catch (e) {}"
        "  }"
        "}, 0);</script></body></html>",
        "", ""};
    CefRefPtr<CefBrowser> b = Create("");
    b->GetMainFrame()->LoadURL(home);
    ASSERT_TRUE(PumpUntil([&] { return client_->Count("console:Script of the page stopped") > 0 ||
                                       client_->Count("terminated:") > 0; }, 180000))
        << Join(client_->Events());
    EXPECT_EQ(0u, client_->Count("terminated:"));
    const size_t ticks = client_->Messages("home-tick").size();
    EXPECT_TRUE(PumpUntil([&] { return client_->Messages("home-tick").size() >= ticks + 30; }, 60000))
        << ticks << " ticks, then " << client_->Messages("home-tick").size();
    EXPECT_EQ(0u, client_->Count("terminated:"));
}

// A frame whose script ends its render process (through a fault of the
// embedder's that its script reached) ends only its own: the page goes on
// without a reload, and the client hears of no ended render process.
TEST_F(CefStandIn, FrameOfAnotherSiteThatEndsItsProcessEndsItAlone)
{
    const std::string home = "http://frames.test/ended.html", frame = "http://other.test/ender.html";
    client_->resources[home] = {"text/html", TickingHome(frame), "", ""};
    client_->resources[frame] = {"text/html", "<html><body><script>setTimeout(function () { test.overflow(); }, 50);"
                                              "</script></body></html>", "", ""};
    CefRefPtr<CefBrowser> b = Create("");
    b->GetMainFrame()->LoadURL(home);
    ASSERT_TRUE(WaitFor("console:The process of the frames of http://other.test ended", 1, 60000))
        << Join(client_->Events());
    const size_t ticks = client_->Messages("home-tick").size();
    EXPECT_TRUE(PumpUntil([&] { return client_->Messages("home-tick").size() >= ticks + 100; }, 45000))
        << ticks << " ticks, then " << client_->Messages("home-tick").size() << "\n" << Join(client_->Events());
    EXPECT_EQ(0u, client_->Count("terminated:")) << Join(client_->Events());
}

// The browser process ends a frame process that passes a bound: one whose
// thread gives no sign of life (a built-in that never asks the time bound),
// one whose memory outside the script heap grows past its bound. Its frame
// shows blank, the page goes on; a site whose process ended twice is not
// loaded again for a while, and a console line says so each time; after a
// quiet spell (a test's short one) its ends are forgotten and it is loaded.
TEST_F(CefStandIn, FrameProcessPastABoundIsEndedAndTwoEndsLeaveItsSiteOutForAWhile)
{
    struct
    {
        const char* what;
        std::string site;
        std::string strike;
        const char* why;
    } cases[] = {
        {"no sign of life", "http://hang.test", "Array.prototype.join.call({length: 2147483647}, '');",
         "it gave no sign of life"},
        {"memory", "http://flood.test", kDocumentFloodInTurns, "its memory passed"},
    };
    const std::string home = "http://frames.test/bounded.html";
    CefRefPtr<CefBrowser> b = Create("");
    HWND w = b->GetHost()->GetWindowHandle();
    for (auto& c : cases) {
        const std::string frame = c.site + "/strike.html";
        client_->resources[home] = {"text/html", TickingHome(frame), "", ""};
        // its button is drawn before it strikes
        client_->resources[frame] = {"text/html", "<html><body><button>Strike</button><script>setTimeout(function () {" +
                                                      c.strike + "}, 1000);</script></body></html>", "", ""};
        for (int round = 1; round <= 4; ++round) {
            client_->Clear();
            // the quiet spell is over
            if (round == 4) SetEnvironmentVariableW(L"CEF_FRAME_ENDS_QUIET_MS", L"1");
            b->GetMainFrame()->LoadURL(home);
            if (round == 3) {
                ASSERT_TRUE(WaitFor("console:Frame " + frame + " not loaded: the process of its site (" + c.site +
                                    ") ended 2 times in this browser; it is loaded again in "))
                    << c.what << "\n" << Join(client_->Events());
            } else if (round == 4) {
                POINT button = {};
                EXPECT_TRUE(PumpUntil([&] { return FindButton(Capture(w), &button); }, 60000))
                    << c.what << ": the frame is not loaded after the quiet spell\n" << Join(client_->Events());
                SetEnvironmentVariableW(L"CEF_FRAME_ENDS_QUIET_MS", nullptr);
                EXPECT_EQ(0u, client_->Count("console:Frame " + frame + " not loaded")) << Join(client_->Events());
            } else {
                POINT button = {};
                ASSERT_TRUE(PumpUntil([&] { return FindButton(Capture(w), &button); }, 60000))
                    << c.what << " " << round << ": the frame is not drawn\n" << Join(client_->Events());
                ASSERT_TRUE(WaitFor("console:The process of the frames of " + c.site + " was ended: " + c.why, 1, 90000))
                    << c.what << " " << round << "\n" << Join(client_->Events());
                EXPECT_TRUE(PumpUntil([&] { return !FindButton(Capture(w), &button); }, 15000))
                    << c.what << " " << round << ": the ended frame is still drawn";
            }
            if (round == 2) {
                EXPECT_TRUE(WaitFor("console:Frames of " + c.site + " are not loaded again for 30 s: their process "
                                    "ended 2 times"))
                    << c.what << "\n" << Join(client_->Events());
            }
            const size_t ticks = client_->Messages("home-tick").size();
            EXPECT_TRUE(PumpUntil([&] { return client_->Messages("home-tick").size() >= ticks + 30; }, 45000))
                << c.what << " " << round << ": " << ticks << " ticks";
            EXPECT_EQ(0u, client_->Count("terminated:")) << c.what;
        }
    }
}

// A page costs its own render process and at most four more, one for each
// other site whose frames it has at once: frames of further sites are not
// loaded, and a console line names each.
TEST_F(CefStandIn, APageRunsFramesOfAtMostFourOtherSites)
{
    const std::string home = "http://frames.test/many-sites.html";
    std::string page = "<html><body>";
    for (int i = 1; i <= 6; ++i) {
        const std::string frame = "http://site" + std::to_string(i) + ".test/up.html";
        client_->resources[frame] = {"text/html", "<html><body><script>app.sendMessage('frame-up', [location.href]);"
                                                  "</script></body></html>", "", ""};
        page += "<iframe src=\"" + frame + "\"></iframe>";
    }
    client_->resources[home] = {"text/html", page + "</body></html>", "", ""};
    Create(home);
    ASSERT_TRUE(PumpUntil([&] { return client_->Messages("frame-up").size() >= 4; }, 90000)) << Join(client_->Events());
    ASSERT_TRUE(WaitFor("console:Frame http://site", 2)) << Join(client_->Events());
    ASSERT_TRUE(HandlersCaughtUp());
    EXPECT_EQ(2u, client_->Count("console:Frame http://site")) << Join(client_->Events());
    for (const char* site : {"site5", "site6"})
        EXPECT_EQ(1u, client_->Count(std::string("console:Frame http://") + site +
                                     ".test/up.html not loaded: the page already runs frames of 4 other sites"))
            << site << "\n" << Join(client_->Events());
    EXPECT_EQ(4u, client_->Messages("frame-up").size()) << Join(client_->Events());
}

namespace {

// The render processes this program has started that run now (spares among them).
std::set<DWORD> ChildProcesses()
{
    std::set<DWORD> out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W e = {};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
        if (e.th32ParentProcessID == GetCurrentProcessId()) out.insert(e.th32ProcessID);
    CloseHandle(snap);
    return out;
}

// Watches the render processes started while a page runs: every one seen,
// and the most that ran at once (those of a case before, still ending, and
// the spares started before are not counted).
struct ProcessWatch
{
    std::set<DWORD> before = ChildProcesses(), seen;
    size_t most = 0;
    void Sample()
    {
        size_t started = 0;
        for (DWORD pid : ChildProcesses()) {
            if (before.count(pid)) continue;
            seen.insert(pid);
            ++started;
        }
        most = std::max(most, started);
    }
};

// Frames of other sites in one page: its processes and their costs, a case
// a CTest test (each runs minutes under emulation).
class CefFrameShares : public CefStandIn
{
protected:
    // A page (returned) whose frame of another site holds a page of the
    // page's own site whose script runs a built-in that never asks the time
    // bound: that process answers nothing for longer than the bound and is
    // ended, whatever else it is sent meanwhile. Loaded twice in b, each load
    // waited for until that end.
    std::string LoadAFrameThatGetsThePagesSiteEndedTwice(CefRefPtr<CefBrowser> b, const std::string& ended)
    {
        client_->resources["http://frames.test/heavy.html"] = {
            "text/html", "<html><body><script>Array.prototype.join.call({length: 2147483647}, '');"
                         "</script></body></html>", "", ""};
        client_->resources["http://other.test/nests.html"] = {
            "text/html", "<html><body><iframe src=\"http://frames.test/heavy.html\"></iframe></body></html>", "", ""};
        const std::string struck = "http://frames.test/struck.html";
        client_->resources[struck] = {"text/html", TickingHome("http://other.test/nests.html"), "", ""};
        for (int round = 1; round <= 2; ++round) {
            client_->Clear();
            b->GetMainFrame()->LoadURL(struck);
            EXPECT_TRUE(WaitFor(ended, 1, 300000)) << round << "\n" << Join(client_->Events());
            if (::testing::Test::HasFailure()) break;
        }
        return struck;
    }
};

// The memory this process (the browser process) has committed for itself.
size_t BrowserProcessBytes()
{
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof pmc;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS*)&pmc, sizeof pmc)) return 0;
    return pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage;
}

const char kFrameUp[] = "<html><body><script>app.sendMessage('frame-up', [location.href]);</script></body></html>";

}  // namespace

// A frame of another site shares the page's processes, it never takes them:
// the sites it frames run in its own process and the page's own site under it
// in one more, which gives way when the page's own frames need its place. So
// a frame of the page that comes after all of them still loads, as engines
// share processes rather than refuse a page its frames, and the page never
// costs more than its own process and four.
TEST_F(CefFrameShares, AFrameOfAnotherSiteNeverTakesThePagesOwnFramesPlaces)
{
    const std::string home = "http://frames.test/shares.html";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"http://other.test/nest.html\"></iframe>"
                                             "<iframe src=\"http://frames.test/later-wait.html\"></iframe></body></html>",
                                "", ""};
    client_->resources["http://other.test/nest.html"] = {
        "text/html", "<html><body><iframe src=\"http://site1.test/up.html\"></iframe>"
                     "<iframe src=\"http://site2.test/up.html\"></iframe><iframe src=\"http://site3.test/up.html\"></iframe>"
                     "<iframe src=\"http://frames.test/up-home.html\"></iframe></body></html>", "", ""};
    // the page's own frame moves on once the test says so (a cookie of the page's site)
    client_->resources["http://frames.test/later-wait.html"] = {
        "text/html", "<html><body><script>var gone = false; setInterval(function () {"
                     " if (!gone && document.cookie.indexOf('go=1') >= 0) { gone = true;"
                     " location.href = 'http://frames.test/later.html'; } }, 100);</script></body></html>", "", ""};
    client_->resources["http://frames.test/later.html"] = {
        "text/html", "<html><body><iframe src=\"http://site4.test/up.html\"></iframe>"
                     "<iframe src=\"http://site5.test/up.html\"></iframe><iframe src=\"http://site6.test/up.html\"></iframe>"
                     "</body></html>", "", ""};
    client_->resources["http://frames.test/up-home.html"] = {"text/html", kFrameUp, "", ""};
    for (int i = 1; i <= 6; ++i)
        client_->resources["http://site" + std::to_string(i) + ".test/up.html"] = {"text/html", kFrameUp, "", ""};
    auto up = [&](const std::string& url) {
        for (auto& m : client_->Messages("frame-up"))
            if (m->GetArgumentList()->GetString(0).ToString() == url) return true;
        return false;
    };
    ProcessWatch watch;
    CefRefPtr<CefBrowser> b = Create(home);
    ASSERT_TRUE(PumpUntil([&] {
        watch.Sample();
        return up("http://site1.test/up.html") && up("http://site2.test/up.html") && up("http://site3.test/up.html");
    }, 90000)) << Join(client_->Events());
    EXPECT_TRUE(PumpUntil([&] { watch.Sample(); return up("http://frames.test/up-home.html"); }, 60000))
        << "the page's own site under the frame of another site is not loaded\n" << Join(client_->Events());
    b->GetMainFrame()->ExecuteJavaScript("document.cookie = 'go=1';", home, 1);
    EXPECT_TRUE(PumpUntil([&] {
        watch.Sample();
        return up("http://site4.test/up.html") && up("http://site5.test/up.html") && up("http://site6.test/up.html");
    }, 90000)) << "the page's own frames are not loaded\n" << Join(client_->Events());
    ASSERT_TRUE(HandlersCaughtUp());
    EXPECT_EQ(0u, client_->Count("console:Frame http://site")) << Join(client_->Events());
    // the page's, four of other sites and at most the two spares started again
    EXPECT_LE(watch.most, 7u) << Join(client_->Events());
}

// When a frame of the page needs a place, the process of the page's site
// under a frame of another site that gives way is the one started last: a
// frame of another site that comes after the page's map and takes the last
// place for the page's site under it never has the map's ended for it.
TEST_F(CefFrameShares, AFrameThatTakesTheLastPlaceForThePagesSiteGivesWayBeforeAnEarlierFrame)
{
    const std::string home = "http://frames.test/places.html";
    auto waitThenGo = [](const std::string& cookie, const std::string& to) {
        return "<html><body><script>var gone = false; setInterval(function () {"
               " if (!gone && document.cookie.indexOf('" + cookie + "') >= 0) { gone = true;"
               " location.href = '" + to + "'; } }, 100);</script></body></html>";
    };
    auto ticking = [](const std::string& name) {
        return "<html><body><script>app.sendMessage('frame-up', [location.href]);"
               "setInterval(function () { app.sendMessage('" + name + "', []); }, 200);</script></body></html>";
    };
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"http://map.test/map.html\"></iframe>"
                                             "<iframe src=\"http://frames.test/wait-other.html\"></iframe>"
                                             "<iframe src=\"http://frames.test/wait-own.html\"></iframe></body></html>",
                                "", ""};
    client_->resources["http://map.test/map.html"] = {
        "text/html", "<html><body><iframe src=\"http://frames.test/map-details.html\"></iframe></body></html>", "", ""};
    client_->resources["http://frames.test/map-details.html"] = {"text/html", ticking("map-tick"), "", ""};
    client_->resources["http://frames.test/wait-other.html"] = {
        "text/html", waitThenGo("goother=1", "http://other.test/nest.html"), "", ""};
    client_->resources["http://other.test/nest.html"] = {
        "text/html", "<html><body><iframe src=\"http://frames.test/other-home.html\"></iframe></body></html>", "", ""};
    client_->resources["http://frames.test/other-home.html"] = {"text/html", ticking("other-tick"), "", ""};
    client_->resources["http://frames.test/wait-own.html"] = {
        "text/html", waitThenGo("goown=1", "http://own.test/up.html"), "", ""};
    client_->resources["http://own.test/up.html"] = {"text/html", kFrameUp, "", ""};
    auto up = [&](const std::string& url) {
        for (auto& m : client_->Messages("frame-up"))
            if (m->GetArgumentList()->GetString(0).ToString() == url) return true;
        return false;
    };
    CefRefPtr<CefBrowser> b = Create(home);
    ASSERT_TRUE(PumpUntil([&] { return up("http://frames.test/map-details.html"); }, 90000)) << Join(client_->Events());
    // then the frame of another site, with the page's site under it: four processes
    b->GetMainFrame()->ExecuteJavaScript("document.cookie = 'goother=1';", home, 1);
    ASSERT_TRUE(PumpUntil([&] { return up("http://frames.test/other-home.html"); }, 90000)) << Join(client_->Events());
    // then a frame of the page's own of one more site
    b->GetMainFrame()->ExecuteJavaScript("document.cookie = 'goown=1';", home, 1);
    ASSERT_TRUE(PumpUntil([&] { return up("http://own.test/up.html"); }, 90000))
        << "the page's own frame is not loaded\n" << Join(client_->Events());
    EXPECT_LT(0u, client_->Count("console:The process of the frames of http://frames.test was ended: a frame of the page"))
        << Join(client_->Events());
    // the map's frame of the page's site still runs
    const size_t ticks = client_->Messages("map-tick").size();
    EXPECT_TRUE(PumpUntil([&] { return client_->Messages("map-tick").size() >= ticks + 10; }, 60000))
        << "the map's frame of the page's site was ended for the later frame's\n" << Join(client_->Events());
}

// Process starts are charged to the frame that asks for them: a frame of
// another site that loads itself again and again, each time with a frame of
// a site never used before, starts none (its frames run in its process),
// and one that sends itself through sites never used before spends its own
// share of starts, then is refused. A process let go counts until it has
// ended: the page never runs more than its own and four at once.
TEST_F(CefFrameShares, ProcessStartsAreChargedToTheFrameThatAsks)
{
    const int kSites = 24;
    for (int i = 1; i <= kSites; ++i) {
        const std::string n = std::to_string(i), next = std::to_string(i + 1);
        client_->resources["http://site" + n + ".test/up.html"] = {"text/html", kFrameUp, "", ""};
        // a frame that loads itself again, each time with a frame of a new site
        client_->resources["http://other.test/churn" + n + ".html"] = {
            "text/html", "<html><body><iframe src=\"http://site" + n + ".test/up.html\"></iframe><script>"
                         "app.sendMessage('churn', []); setTimeout(function () { location.href = '" +
                             (i < kSites ? "http://other.test/churn" + next + ".html" : std::string("about:blank")) +
                             "'; }, 400);</script></body></html>", "", ""};
        // a frame that sends itself to a new site each time
        client_->resources["http://site" + n + ".test/hop.html"] = {
            "text/html", "<html><body><script>app.sendMessage('hop', [location.href]); setTimeout(function () {"
                         " location.href = '" + (i < kSites ? "http://site" + next + ".test/hop.html" : std::string("about:blank")) +
                         "'; }, 200);</script></body></html>", "", ""};
    }
    struct
    {
        const char* what;
        std::string frame;
        size_t mostStarts;   // render processes this case may start (a spare taken is started again)
        bool refused;        // the frame's own share of starts runs out
    } cases[] = {
        {"reloads with frames of new sites", "http://other.test/churn1.html", 6, false},
        {"sends itself through new sites", "http://site1.test/hop.html", 2 * 11, true},
    };
    CefRefPtr<CefBrowser> b = Create("");
    for (auto& c : cases) {
        client_->Clear();
        const std::string home = "http://frames.test/churned.html";
        client_->resources[home] = {"text/html", TickingHome(c.frame), "", ""};
        b->GetMainFrame()->LoadURL(home);
        ASSERT_TRUE(PumpUntil([&] { return client_->Messages("home-tick").size() > 0; }, 60000)) << c.what;
        ProcessWatch watch;
        if (c.refused) {
            EXPECT_TRUE(PumpUntil([&] {
                watch.Sample();
                return client_->Count("console:Frame http://site") > 0;
            }, 180000)) << c.what << "\n" << Join(client_->Events());
            EXPECT_EQ(1u, client_->Count("console:Frame http://site10.test/hop.html not loaded: the frame that asked "
                                         "for it started 8 render processes in the last minute"))
                << c.what << "\n" << Join(client_->Events());
        } else {
            EXPECT_TRUE(PumpUntil([&] {
                watch.Sample();
                return client_->Messages("churn").size() >= (size_t)kSites;
            }, 240000)) << c.what << ": " << client_->Messages("churn").size() << " loads\n"
                        << Join(client_->Events());
        }
        EXPECT_LE(watch.seen.size(), c.mostStarts) << c.what << "\n" << Join(client_->Events());
        // four of other sites and at most the two spares started again
        EXPECT_LE(watch.most, 6u) << c.what;
        EXPECT_EQ(0u, client_->Count("terminated:")) << c.what;
    }
}

// What the browser keeps for a frame goes when the frame goes: a frame of
// another site that loads itself again and again, each time with a frame of
// another site at an address of a megabyte, does not make the browser
// process grow with each load.
TEST_F(CefFrameShares, AFrameThatLoadsItselfAgainDoesNotGrowTheBrowserProcess)
{
    // Two documents every 50 ms reach the commit bound on a fast machine, which
    // then ends the frame's process: what is judged here is the memory of loads.
    struct NoCommitBound
    {
        NoCommitBound() { SetEnvironmentVariableW(L"CEF_FRAME_COMMITS_PER_WINDOW", L"100000000"); }
        ~NoCommitBound() { SetEnvironmentVariableW(L"CEF_FRAME_COMMITS_PER_WINDOW", nullptr); }
    } noCommitBound;
    const std::string child = "http://third.test/doc.html?" + std::string(1 << 20, 'q');
    // (it tells nothing: its address kept by this client would be growth of its own)
    client_->resources[child] = {"text/html", "<html><body><p>child</p></body></html>", "", ""};
    client_->resources["http://other.test/again.html"] = {
        "text/html", "<html><body><iframe src=\"" + child + "\"></iframe><script>app.sendMessage('again', []);"
                     "setTimeout(function () { location.reload(); }, 50);</script></body></html>", "", ""};
    const std::string home = "http://frames.test/again-home.html";
    client_->resources[home] = {"text/html", TickingHome("http://other.test/again.html"), "", ""};
    CefRefPtr<CefBrowser> b = Create(home);
    // settled: what every load keeps for a while (a fetch, a process's first frames) is there
    ASSERT_TRUE(PumpUntil([&] { return client_->Messages("again").size() >= 10; }, 120000)) << Join(client_->Events());
    const size_t start = BrowserProcessBytes();
    const size_t loads = client_->Messages("again").size();
    ASSERT_TRUE(PumpUntil([&] { return client_->Messages("again").size() >= loads + 60; }, 300000))
        << Join(client_->Events());
    const size_t end = BrowserProcessBytes();
    const double grewMb = end > start ? (end - start) / 1048576.0 : 0;
    printf("browser process: %.1f MiB, then %.1f MiB after 60 more loads of the frame\n", start / 1048576.0,
           end / 1048576.0);
    // each load keeps its frame's address of a megabyte when what a frame had stays
    EXPECT_LT(grewMb, 30.0) << "the browser process grew by " << grewMb << " MiB in 60 loads of the frame";
}

// What the browser keeps for a frame goes when the frame goes, also when each
// frame is a new one: a frame of the page's own site that loads itself again
// and again, each time with a new frame of another site that shows a
// screenful of long lines, does not make the browser process grow with the
// frames it had. It loads itself again once the test has seen the frame of
// another site loaded (a cookie it watches is the sign), so each of those
// frames' views has reached the browser before the frame goes. Counted in
// frames, not in seconds; a frame of that site kept in the page keeps its
// process running between them.
TEST_F(CefFrameShares, NewFramesOfAnotherSiteDoNotGrowTheBrowserProcessWithTheirViews)
{
    const size_t kWarm = 10, kFrames = 200;
    std::string lines;
    // more lines than a view keeps, each longer than a line of the window shows
    for (int i = 0; i < 250; ++i) lines += "<p>" + std::to_string(i) + " " + std::string(1000, 'w') + "</p>";
    client_->resources["http://other.test/long.html"] = {
        "text/html", "<html><body>" + lines + "<script>setTimeout(function () { app.sendMessage('long', []); }, 0);"
                     "</script></body></html>", "", ""};
    client_->resources["http://other.test/keep.html"] = {"text/html", "<html><body><p>kept</p></body></html>", "", ""};
    client_->resources["http://frames.test/holder.html"] = {
        "text/html", "<html><body><iframe src=\"http://other.test/long.html\"></iframe><script>"
                     "function sign() { var m = /shown=(\\d+)/.exec(document.cookie); return m ? m[1] : ''; }"
                     "var seen = sign();"
                     "setInterval(function () { if (sign() !== seen) location.reload(); }, 20);"
                     "</script></body></html>", "", ""};
    const std::string home = "http://frames.test/holder-home.html";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"http://other.test/keep.html\"></iframe>"
                                             "<iframe src=\"http://frames.test/holder.html\"></iframe></body></html>",
                                "", ""};
    CefRefPtr<CefBrowser> b = Create(home);
    size_t signed_ = 0;
    // pumps until n frames of another site have shown, telling the holder of each
    auto shown = [&](size_t n, DWORD ms) {
        return PumpUntil([&] {
            const size_t loaded = client_->Messages("long").size();
            if (loaded > signed_) {
                signed_ = loaded;
                CefCookie c;
                c.name = "shown";
                c.value = std::to_string(loaded);
                c.path = "/";
                CefCookieManager::GetGlobalManager()->SetCookie("http://frames.test/", c);
            }
            return loaded >= n;
        }, ms);
    };
    // settled: what every load keeps for a while (a fetch, the process's first frames) is there
    ASSERT_TRUE(shown(kWarm, 120000)) << signed_ << " frames shown\n" << Join(client_->Events());
    const size_t start = BrowserProcessBytes();
    ASSERT_TRUE(shown(kWarm + kFrames, 600000)) << signed_ << " frames shown\n" << Join(client_->Events());
    const size_t end = BrowserProcessBytes();
    const double grewMb = end > start ? (end - start) / 1048576.0 : 0;
    printf("browser process: %.1f MiB, then %.1f MiB after %u more frames of another site\n", start / 1048576.0,
           end / 1048576.0, (unsigned)kFrames);
    // a view kept is near 64 KiB of text with its items: kept for frames gone
    // they added 30 MiB in 300 frames
    EXPECT_LT(grewMb, 8.0) << "the browser process grew by " << grewMb << " MiB in " << kFrames
                           << " frames of another site";
    EXPECT_EQ(0u, client_->Count("terminated:")) << Join(client_->Events());
}

// The commit bound's window made long for a case: the bound is then reached
// however slowly a loaded machine commits (the count is what a case checks).
struct LongCommitWindow
{
    LongCommitWindow() { SetEnvironmentVariableW(L"CEF_FRAME_COMMIT_WINDOW_MS", L"900000"); }
    ~LongCommitWindow() { SetEnvironmentVariableW(L"CEF_FRAME_COMMIT_WINDOW_MS", nullptr); }
};

// A bound charges the frame whose request caused the cost: a frame of
// another site that makes frames of the page's own map site load without end
// spends its own process, never the map's, so the page's map still loads
// after that frame's process has been ended twice.
TEST_F(CefFrameShares, CommitBoundChargesTheFrameThatCausedTheCommits)
{
    const std::string home = "http://frames.test/with-map.html";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"http://map.test/map.html\"></iframe>"
                                             "<iframe src=\"http://other.test/spinner.html\"></iframe></body></html>",
                                "", ""};
    client_->resources["http://map.test/map.html"] = {"text/html", kFrameUp, "", ""};
    std::string spinners;
    for (int i = 0; i < 6; ++i) spinners += "<iframe src=\"http://map.test/spin.html\"></iframe>";
    client_->resources["http://other.test/spinner.html"] = {"text/html", "<html><body>" + spinners + "</body></html>",
                                                            "", ""};
    client_->resources["http://map.test/spin.html"] = {
        "text/html", "<html><body><script>setTimeout(function () { location.reload(); }, 0);</script></body></html>",
        "", ""};
    LongCommitWindow longWindow;
    CefRefPtr<CefBrowser> b = Create("");
    for (int round = 1; round <= 3; ++round) {
        client_->Clear();
        b->GetMainFrame()->LoadURL(home);
        ASSERT_TRUE(PumpUntil([&] { return client_->Messages("frame-up").size() > 0; }, 90000))
            << round << ": the page's map is not loaded\n" << Join(client_->Events());
        if (round < 3) {
            EXPECT_TRUE(WaitFor("console:The process of the frames of http://other.test was ended: its frames loaded "
                                "more than 200 documents in 10 s", 1, 180000))
                << round << "\n" << Join(client_->Events());
        }
        EXPECT_EQ(0u, client_->Count("console:The process of the frames of http://map.test"))
            << round << "\n" << Join(client_->Events());
    }
    EXPECT_EQ(0u, client_->Count("console:Frames of http://map.test")) << Join(client_->Events());
}

// The commit bound charges the frame that caused the commits, never the
// process it moves to: a frame of another site that has its frames load
// documents up to the bound, then sends itself to the page's map site (whose
// process it then shares), is left out there with its frames, and the page's
// map frame is never ended for what it did.
TEST_F(CefFrameShares, ACommitCountStaysWithTheProcessItRanIn)
{
    const std::string home = "http://frames.test/map-and-hopper.html";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"http://map.test/map.html\"></iframe>"
                                             "<iframe src=\"http://other.test/hopper.html\"></iframe></body></html>",
                                "", ""};
    client_->resources["http://map.test/map.html"] = {"text/html", kFrameUp, "", ""};
    client_->resources["http://map.test/hopped.html"] = {
        "text/html", "<html><body><script>app.sendMessage('hopped', [location.href]);</script></body></html>", "", ""};
    // 200 commits in the share: the frame's own and the chains' loads after
    // their first (33 each, one 34); its move to the map site is the 201st
    const int kChains = 6;
    std::string chains;
    for (int i = 0; i < kChains; ++i) {
        const int last = i == 0 ? 34 : 33;
        chains += "<iframe src=\"http://other.test/chain.html?" + std::to_string(i) + "-0\"></iframe>";
        for (int n = 0; n <= last; ++n) {
            const std::string next = "http://other.test/chain.html?" + std::to_string(i) + "-" + std::to_string(n + 1);
            client_->resources["http://other.test/chain.html?" + std::to_string(i) + "-" + std::to_string(n)] = {
                "text/html", "<html><body><script>" +
                                 (n < last ? "location.href = '" + next + "';"
                                           : "var t = /hoptok=(\\w+)/.exec(document.cookie)[1];"
                                             "document.cookie = 'hopdone" + std::to_string(i) + "=' + t;") +
                                 "</script></body></html>", "", ""};
        }
    }
    client_->resources["http://other.test/hopper.html"] = {
        "text/html", "<html><body><script>var tok = 't' + new Date().getTime() + 'x' + Math.floor(Math.random() * 1e9);"
                     "document.cookie = 'hoptok=' + tok;</script>" + chains + "<script>var moved = false;"
                     "setInterval(function () { if (moved) return; var c = document.cookie;"
                     " for (var i = 0; i < " + std::to_string(kChains) + "; ++i)"
                     "  if (c.indexOf('hopdone' + i + '=' + tok) < 0) return;"
                     " moved = true; app.sendMessage('chains-done', []);"
                     " location.href = 'http://map.test/hopped.html'; }, 20);</script></body></html>", "", ""};
    CefRefPtr<CefBrowser> b = Create(home);
    ASSERT_TRUE(PumpUntil([&] { return client_->Messages("frame-up").size() > 0; }, 90000))
        << "the page's map is not loaded\n" << Join(client_->Events());
    ASSERT_TRUE(PumpUntil([&] {
        return client_->Messages("hopped").size() > 0 || client_->Count("console:The process of the frames of") > 0 ||
               client_->Count("console:Frame http://map.test/hopped.html and the frames inside it were left out") > 0;
    }, 180000)) << Join(client_->Events());
    ASSERT_TRUE(HandlersCaughtUp());
    // the chains stayed under the bound (else the case says nothing)
    EXPECT_EQ(0u, client_->Count("console:The process of the frames of http://other.test"))
        << Join(client_->Events());
    EXPECT_EQ(0u, client_->Count("console:The process of the frames of http://map.test")) << Join(client_->Events());
}

// A frame's commit count stays with it when it moves: a frame of another
// site whose frames load documents in runs below the bound, and that sends
// itself to a site never used before after each run, passes the bound all
// the same (its count started anew at each move, and it was never ended).
TEST_F(CefFrameShares, ACommitCountStaysWithTheFrameThatMovesToNewSites)
{
    // runs of 199 commits (the frame's own and 6 x 33 of its chains', their first among them), below the bound of 200;
    // the chains are of another site, whose loads go through the browser side by side
    const int kSites = 4, kChains = 6, kLoads = 31;
    for (int site = 0; site < kSites; ++site) {
        const std::string origin = "http://hop" + std::to_string(site) + ".test";
        std::string chains;
        for (int i = 0; i < kChains; ++i) {
            const std::string chain = "http://spin.test/chain.html?" + std::to_string(site) + "-" + std::to_string(i) + "-";
            chains += "<iframe src=\"" + chain + "0\"></iframe>";
            // the last tells the frame, on a cookie of its site, that its chain is done
            for (int n = 0; n <= kLoads; ++n)
                client_->resources[chain + std::to_string(n)] = {
                    "text/html", "<html><body><script>location.href = '" +
                                     (n < kLoads ? chain + std::to_string(n + 1) : origin + "/done.html?" + std::to_string(i)) +
                                     "';</script></body></html>", "", ""};
            client_->resources[origin + "/done.html?" + std::to_string(i)] = {
                "text/html", "<html><body><script>var t = /runtok=(\\w+)/.exec(document.cookie)[1];"
                             "document.cookie = 'rundone" + std::to_string(i) + "=' + t;</script></body></html>", "", ""};
        }
        const std::string next = site + 1 < kSites ? "http://hop" + std::to_string(site + 1) + ".test/run.html" : "";
        client_->resources[origin + "/run.html"] = {
            "text/html", "<html><body><script>var tok = 't' + new Date().getTime() + 'x' + Math.floor(Math.random() * 1e9);"
                         "document.cookie = 'runtok=' + tok;</script>" + chains + "<script>var moved = false;"
                         "setInterval(function () { if (moved) return; var c = document.cookie;"
                         " for (var i = 0; i < " + std::to_string(kChains) + "; ++i)"
                         "  if (c.indexOf('rundone' + i + '=' + tok) < 0) return;"
                         " moved = true; " +
                         (next.empty() ? std::string("app.sendMessage('runs-done', []);") : "location.href = '" + next + "';") +
                         " }, 250);</script></body></html>", "", ""};
    }
    const std::string home = "http://frames.test/mover.html";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"http://hop0.test/run.html\"></iframe></body></html>",
                                "", ""};
    // The runs reach the bound together however slowly a loaded machine commits them.
    LongCommitWindow longWindow;
    Create(home);
    const std::string ended = "console:The process of the frames of http://hop";
    ASSERT_TRUE(PumpUntil([&] { return client_->Messages("runs-done").size() > 0 || client_->Count(ended) > 0; }, 600000))
        << Join(client_->Events());
    ASSERT_TRUE(HandlersCaughtUp());
    EXPECT_EQ(1u, client_->Count(ended)) << "the frame moved through new sites with its count started anew\n"
                                         << Join(client_->Events());
    EXPECT_EQ(0u, client_->Messages("runs-done").size());
    EXPECT_EQ(0u, client_->Count("console:Frame http://hop")) << Join(client_->Events());
}

// The process of the page's own site under a frame of another site is that
// frame's share: a frame of another site that nests pages of the page's site
// until that process is ended (here a page whose script holds the process's
// thread past the bound) spends its own share, never
// another's. A frame of another site in a page loaded afterwards still loads
// the page's site inside it.
TEST_F(CefFrameShares, EndsOfThePagesSiteUnderAFrameAreChargedToThatFrame)
{
    // a map of another site that shows a page of the page's site
    client_->resources["http://map.test/map.html"] = {
        "text/html", "<html><body><iframe src=\"http://frames.test/details.html\"></iframe></body></html>", "", ""};
    client_->resources["http://frames.test/details.html"] = {"text/html", kFrameUp, "", ""};
    const std::string mapped = "http://frames.test/mapped.html";
    client_->resources[mapped] = {"text/html", "<html><body><iframe src=\"http://map.test/map.html\"></iframe></body></html>",
                                  "", ""};
    CefRefPtr<CefBrowser> b = Create("");
    const std::string ended = "console:The process of the frames of http://frames.test was ended";
    LoadAFrameThatGetsThePagesSiteEndedTwice(b, ended);
    if (HasFailure()) return;
    client_->Clear();
    b->GetMainFrame()->LoadURL(mapped);
    EXPECT_TRUE(PumpUntil([&] { return client_->Messages("frame-up").size() > 0; }, 90000))
        << "the page's site under the map is not loaded\n" << Join(client_->Events());
    EXPECT_EQ(0u, client_->Count("console:Frame http://frames.test/details.html not loaded")) << Join(client_->Events());
}

// Ends of the process of the page's site under a frame of another site are
// that site's doing: they count against it as the ends of its own process do,
// across the page's loads. A frame that got that process ended twice does not
// start it again when the page is loaded once more (before it is forgotten).
TEST_F(CefFrameShares, AFrameThatGotThePagesSiteEndedTwiceDoesNotGetItBackWhenThePageLoadsAgain)
{
    CefRefPtr<CefBrowser> b = Create("");
    const std::string ended = "console:The process of the frames of http://frames.test was ended";
    const std::string struck = LoadAFrameThatGetsThePagesSiteEndedTwice(b, ended);
    if (HasFailure()) return;
    // the same page once more: the frame of another site is refused the page's site
    client_->Clear();
    b->GetMainFrame()->LoadURL(struck);
    EXPECT_TRUE(PumpUntil([&] { return client_->Count("console:Frame http://frames.test/heavy.html not loaded") > 0 ||
                                       client_->Count(ended) > 0; }, 300000))
        << Join(client_->Events());
    EXPECT_EQ(0u, client_->Count(ended)) << "the frame got the page's site ended a third time\n" << Join(client_->Events());
    EXPECT_LT(0u, client_->Count("console:Frame http://frames.test/heavy.html not loaded")) << Join(client_->Events());
}

// The page's own script waits for the host as long as the host takes: a call
// into the host that answers after more than a run's bound does not stop it.
TEST_F(CefStandIn, ALongCallIntoTheHostDoesNotStopThePage)
{
    const std::string home = "http://frames.test/patient.html";
    client_->resources[home] = {"text/html", "<html><body><script>var n = 0;"
                                             "setTimeout(function () { var r = test.slowHost();"
                                             " app.sendMessage('after-host', [r]);"
                                             " setInterval(function () { if (++n === 5) app.sendMessage('ticking-after', []); }, 20);"
                                             "}, 0);</script></body></html>", "", ""};
    Create(home);
    ASSERT_TRUE(WaitFor("loadend:200")) << Join(client_->Events());
    CefRefPtr<CefProcessMessage> after = WaitMessage("after-host");
    ASSERT_TRUE(after.get()) << Join(client_->Events());
    EXPECT_EQ("answered", after->GetArgumentList()->GetString(0).ToString());
    EXPECT_TRUE(WaitMessage("ticking-after").get()) << Join(client_->Events());
    EXPECT_EQ(0u, client_->Count("console:Script of the page stopped")) << Join(client_->Events());
    EXPECT_EQ(0u, client_->Count("console:Uncaught RangeError")) << Join(client_->Events());
}

namespace {

// The memory a process has committed for itself.
size_t CommittedBytes(DWORD pid)
{
    HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!p) return 0;
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof pmc;
    size_t bytes = 0;
    // Wine leaves PrivateUsage at 0; the commit charge is the same figure on Windows
    if (GetProcessMemoryInfo(p, (PROCESS_MEMORY_COUNTERS*)&pmc, sizeof pmc))
        bytes = pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage;
    CloseHandle(p);
    return bytes;
}

}  // namespace

// A page shown for a whole shift replaces the texts of its status and rows
// again and again (and says so on its console): what it replaced goes, so
// the render process does not grow with it. 60 000 texts of 1 KiB would keep
// some 70 MB.
TEST_F(CefStandIn, TextsAPageReplacesForLongAreNotKept)
{
    const std::string home = "http://frames.test/shift.html";
    client_->resources[home] = {
        "text/html",
        "<html><body><p id=\"status\">-</p><table><tr><td id=\"row\">-</td></tr></table><script>"
        "var line = 'x', turns = 0;"
        "while (line.length < 1024) line += line;"
        "function turn() {"
        "  for (var i = 0; i < 2000; i++) {"
        "    document.getElementById('status').textContent = 'updates ' + i + line;"
        "    document.getElementById('row').innerHTML = '<b>' + i + '</b> ' + line;"
        "  }"
        "  console.log('turn ' + turns);"
        "  if (++turns === 15) app.sendMessage('churned', [turns]); else setTimeout(turn, 0);"
        "}"
        "function start() { turns = 0; setTimeout(turn, 0); }"
        "</script></body></html>",
        "", ""};
    CefRefPtr<CefBrowser> b = Create(home);
    ASSERT_TRUE(WaitFor("loadend:200")) << Join(client_->Events());
    b->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("report"));
    CefRefPtr<CefProcessMessage> m = WaitMessage("report");
    ASSERT_TRUE(m.get());
    const DWORD pid = (DWORD)m->GetArgumentList()->GetInt(0);
    // a first round settles what any round takes
    b->GetMainFrame()->ExecuteJavaScript("start()", home, 1);
    ASSERT_TRUE(PumpUntil([&] { return client_->Messages("churned").size() >= 1; }, 120000)) << Join(client_->Events());
    const size_t before = CommittedBytes(pid);
    ASSERT_GT(before, 0u);
    b->GetMainFrame()->ExecuteJavaScript("start()", home, 1);
    ASSERT_TRUE(PumpUntil([&] { return client_->Messages("churned").size() >= 2; }, 120000)) << Join(client_->Events());
    const size_t after = CommittedBytes(pid);
    EXPECT_LT(after, before + (16u << 20)) << before / 1024 << " KB, then " << after / 1024 << " KB";
    EXPECT_EQ(0u, client_->Count("console:Script of the page stopped"));
}

// Addresses are looked up and committed as an engine reads them: user info
// is no part of the host, a backslash ends the host as a slash does.
TEST_F(CefStandIn, AddressesAreLoadedAndCommittedCanonical)
{
    struct
    {
        const char* url;
        const char* address;
        const char* title;
    } cases[] = {
        {"http://evil.test@home.test/basic.html", "http://home.test/basic.html", "Basic page"},
        {"http://evil.test\\@home.test/basic.html", "http://evil.test/@home.test/basic.html", "Evil page"},
        {"HTTP://Home.Test:80/basic.html", "http://home.test/basic.html", "Basic page"},
        {"http://home.test:0080\\basic.html", "http://home.test/basic.html", "Basic page"},
    };
    CefRefPtr<CefBrowser> b = Create("");
    for (auto& c : cases) {
        client_->Clear();
        b->GetMainFrame()->LoadURL(c.url);
        ASSERT_TRUE(WaitFor("loading:false")) << c.url;
        EXPECT_EQ(1u, client_->Count(std::string("address:") + c.address)) << c.url << "\n" << Join(client_->Events());
        EXPECT_EQ(1u, client_->Count(std::string("title:") + c.title)) << c.url << "\n" << Join(client_->Events());
        EXPECT_EQ(c.address, b->GetMainFrame()->GetURL().ToString()) << c.url;
    }
}

namespace {

BOOL CALLBACK CollectDialog(HWND w, LPARAM out)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    if (pid == GetCurrentProcessId() && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(w))
        reinterpret_cast<std::vector<HWND>*>(out)->push_back(w);
    return TRUE;
}

// The dialog boxes this process shows.
std::vector<HWND> DialogBoxes()
{
    std::vector<HWND> found;
    EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

// A window opens only for a real click in the frame that asks, and the popup
// handler learns that frame as its render process committed it: a srcdoc
// frame that a frame of another site adds is of that site and under it, not a
// frame of the page's origin under the page.
TEST_F(CefStandIn, PopupNeedsAClickInThatFrameAndNamesTheFrameAsCommitted)
{
    const std::string home = "http://frames.test/popups.html", ad = "http://other.test/popups-ad.html";
    const std::string noClick = "http://other.test/noclick.html", clicked = "http://other.test/clicked.html";
    client_->resources[home] = {"text/html", "<html><body><p>home</p><iframe src=\"" + ad + "\"></iframe></body></html>",
                                "", ""};
    client_->resources[ad] = {"text/html",
                              "<html><body><p>ad</p><iframe srcdoc=\"<script>function go() { window.open('" + clicked +
                                  "'); } window.open('" + noClick +
                                  "');</script><button onclick='go()'>Open</button>\"></iframe></body></html>",
                              "", ""};
    CefRefPtr<CefBrowser> b = Create(home);
    ASSERT_TRUE(WaitFor("console:Blocked opening " + noClick + " in a new window: the frame (about:srcdoc) has had "
                        "no user gesture"))
        << Join(client_->Events());
    ASSERT_TRUE(WaitFor("loadend:200"));
    ASSERT_TRUE(HandlersCaughtUp());
    EXPECT_EQ(0u, client_->Count("popup:")) << Join(client_->Events());

    ASSERT_TRUE(ClickButton(b)) << "the frame's button is not drawn";
    // The handler records the popup, then the frame that asked: wait for the second line.
    const std::string asker = "popupframe:http://other.test < http://other.test < http://frames.test (main)";
    ASSERT_TRUE(WaitFor(asker)) << Join(client_->Events());
    EXPECT_EQ(1u, client_->Count("popup:" + clicked)) << Join(client_->Events());
    EXPECT_EQ(1u, client_->Count(asker)) << Join(client_->Events());
    EXPECT_EQ(1u, client_->Count("popup:")) << Join(client_->Events());
}

// An external program or a download starts only from a real click in the
// frame that asks (a page of another site in a tab gets no more than that);
// the embedder's own loads start them as before.
TEST_F(CefStandIn, ExternalProgramsAndDownloadsNeedAClickInTheFrameThatAsks)
{
    const std::string tool = "http://api.test/tool.bin";
    client_->resources[tool] = {"application/octet-stream", "MZ tool bytes", "", ""};
    struct
    {
        const char* what;
        std::string go;        // the address the page's script sends its tab to
        bool click;            // from a button's handler, after a real click
        const char* started;   // the callback it starts, or none
        std::string refusal;
    } cases[] = {
        {"protocol without a click", "spotify:track:1", false, nullptr,
         "console:Not allowed to launch 'spotify:track:1': the frame that asked for it has had no user gesture"},
        {"protocol after a click", "spotify:track:2", true, "protocol:spotify:track:2", ""},
        {"download without a click", tool, false, nullptr,
         "console:Download of " + tool + " refused: the frame that asked for it has had no user gesture"},
        {"download after a click", tool, true, "download-complete:13", ""},
    };
    CefRefPtr<CefBrowser> b = Create("");
    for (auto& c : cases) {
        client_->Clear();
        const std::string go = "location.href = '" + c.go + "';";
        b->GetMainFrame()->LoadString(c.click ? "<html><body><button onclick=\"" + go + "\">Go</button></body></html>"
                                              : InlinePage(go),
                                      "http://other.test/leave.html");
        if (c.click) {
            ASSERT_TRUE(WaitFor("loadend:200")) << c.what;
            ASSERT_TRUE(ClickButton(b)) << c.what;
        }
        ASSERT_TRUE(WaitFor(c.started ? c.started : c.refusal)) << c.what << "\n" << Join(client_->Events());
        ASSERT_TRUE(HandlersCaughtUp());
        EXPECT_EQ(c.started && std::string(c.started).find("protocol") == 0 ? 1u : 0u, client_->Count("protocol:"))
            << c.what << "\n" << Join(client_->Events());
        EXPECT_EQ(c.started && std::string(c.started).find("download") == 0 ? 1u : 0u,
                  client_->Count("download-before:"))
            << c.what << "\n" << Join(client_->Events());
    }
    client_->Clear();
    b->GetMainFrame()->LoadURL("spotify:track:3");
    EXPECT_TRUE(WaitFor("protocol:spotify:track:3")) << "the embedder's own load\n" << Join(client_->Events());
}

// One click lets its frame start one program or one download, as engines
// allow: a frame of another site inside the page that was clicked once does
// not go on sending the top to them while its click holds.
TEST_F(CefStandIn, OneClickInAFrameStartsOneProgramOrDownload)
{
    const std::string home = "http://frames.test/once.html", tool = "http://api.test/once.bin";
    for (int i = 1; i <= 3; ++i)
        client_->resources[tool + "?" + std::to_string(i)] = {"application/octet-stream", "MZ once", "", ""};
    struct
    {
        const char* what;
        std::string base;      // the address the frame sends the top to, its attempt's number after it
        const char* started;   // the event each start gives
    } cases[] = {
        {"program", "spotify:track:", "protocol:"},
        {"download", tool + "?", "download-before:"},
    };
    CefRefPtr<CefBrowser> b = Create("");
    for (auto& c : cases) {
        const std::string ad = "http://other.test/once-" + std::string(c.what) + ".html";
        client_->resources[home] = {"text/html", "<html><body><p>home</p><iframe src=\"" + ad + "\"></iframe></body></html>",
                                    "", ""};
        client_->resources[ad] = {"text/html",
                                  "<html><body><script>var n = 0; function send() { top.location.href = '" + c.base +
                                      "' + (++n); }"
                                      "function go() { send(); var t = setInterval(function () { send();"
                                      " if (n == 3) clearInterval(t); }, 300); }</script>"
                                      "<button onclick='go()'>Go</button></body></html>",
                                  "", ""};
        client_->Clear();
        b->GetMainFrame()->LoadURL(home);
        ASSERT_TRUE(WaitFor("loadend:200")) << c.what;
        ASSERT_TRUE(HandlersCaughtUp());
        ASSERT_TRUE(ClickButton(b)) << c.what << ": the frame's button is not drawn";
        ASSERT_TRUE(WaitFor(c.started)) << c.what << "\n" << Join(client_->Events());
        // the third attempt is refused (the top's navigation or the start itself)
        const std::string third = c.base + "3";
        EXPECT_TRUE(PumpUntil([&] {
            for (const std::string& e : client_->Events())
                if (e.compare(0, 8, "console:") == 0 && e.find(third) != std::string::npos &&
                    (e.find(" refused") != std::string::npos || e.find("Not allowed") != std::string::npos))
                    return true;
            return false;
        }, 30000)) << c.what << "\n" << Join(client_->Events());
        ASSERT_TRUE(HandlersCaughtUp());
        EXPECT_EQ(1u, client_->Count(c.started)) << c.what << "\n" << Join(client_->Events());
    }
}

// A frame of another site that floods the console writes a bounded number of
// lines to the library's log, and the page's own lines still get there. Its
// flood starts seconds after the page's first line and goes on for 8 s, past
// 10 s from that line: still no more than its 100 lines in 10 s.
TEST_F(CefStandIn, AFloodingFrameNeitherFillsTheLogNorSilencesThePage)
{
    const std::string mark = "flood-" + std::to_string(GetTickCount64()) + " ";
    const std::string home = "http://frames.test/flood.html", ad = "http://other.test/flood-ad.html";
    client_->resources[home] = {"text/html",
                                "<html><body><p>home</p><iframe src=\"" + ad + "\"></iframe><script>var n = 0;"
                                "setInterval(function () { console.log('" + mark + "home ' + (++n)); }, 200);"
                                "</script></body></html>",
                                "", ""};
    client_->resources[ad] = {"text/html",
                              "<html><body><script>console.log('" + mark + "ad start');"
                              "setTimeout(function () { var from = Date.now(), n = 0;"
                              " var t = setInterval(function () {"
                              "  for (var i = 0; i < 5; ++i) console.log('" + mark + "ad ' + (++n));"
                              "  if (Date.now() - from < 8000) return;"
                              "  clearInterval(t); console.log('" + mark + "ad done'); }, 50); }, 6000);"
                              "</script></body></html>",
                              "", ""};
    client_->consoleToLog = true;
    CefRefPtr<CefBrowser> b = Create(home);
    // a crowded machine delivers the flood slowly: the wait is for its last line, not a rate
    ASSERT_TRUE(WaitFor("console:" + mark + "ad done", 1, 600000)) << client_->Count("console:" + mark + "ad ");
    const size_t ticks = client_->Count("console:" + mark + "home ");
    ASSERT_TRUE(WaitFor("console:" + mark + "home ", ticks + 2));
    ASSERT_TRUE(HandlersCaughtUp());
    std::string log;
    ASSERT_TRUE(testsupport::ReadFileBytes(LogFile(), &log));
    std::vector<std::string> adLines;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(mark + "ad ") != std::string::npos) adLines.push_back(line);
    EXPECT_GE(adLines.size(), 1u);
    EXPECT_LE(MostLinesWithinSeconds(adLines, 7), 100u)
        << "the frame's flood went to the log: " << adLines.size() << " lines, from\n" << adLines.front() << "\nto\n"
        << adLines.back();
    EXPECT_NE(std::string::npos, log.find(mark + "home " + std::to_string(ticks + 1) + "\""))
        << "the page's own line after the flood is not in the log";
}

// A frame of another site that loads documents full of frames over and over
// takes no identifier a frame of the page still has: the page's own frame
// keeps its record (and with it its cookies) in the browser process.
TEST_F(CefStandIn, FrameIdentifiersAreNotTakenFromLiveFrames)
{
    const std::string mark = "wrap" + std::to_string(GetTickCount64());
    const std::string home = "http://frames.test/" + mark + ".html", own = "http://frames.test/" + mark + "-h.html";
    const std::string ad = "http://other.test/" + mark + "-ad.html";
    client_->resources[home] = {"text/html",
                                "<html><body><script>document.cookie = '" + mark + "=home';</script>"
                                "<iframe src=\"" + own + "\"></iframe><iframe src=\"" + ad + "\"></iframe></body></html>",
                                "", ""};
    client_->resources[own] = {"text/html",
                               "<html><body><script>var n = 0; setInterval(function () {"
                               " console.log('own ' + (++n) + ': ' + document.cookie); }, 300);</script></body></html>",
                               "", ""};
    // twelve frames a document, ninety documents: more identifiers than a browser's frames have
    std::string frames;
    for (int i = 0; i < 12; ++i) frames += "<iframe srcdoc=\"<p>f</p>\"></iframe>";
    client_->resources[ad] = {"text/html",
                              "<html><body>" + frames + "<script>var m = /" + mark + "n=(\\d+)/.exec(document.cookie);"
                              "var n = m ? Number(m[1]) : 0; document.cookie = '" + mark + "n=' + (n + 1);"
                              "if (n < 90) location.reload(); else console.log('ad: done ' + n);</script></body></html>",
                              "", ""};
    CefRefPtr<CefBrowser> b = Create(home);
    ASSERT_TRUE(WaitFor("console:ad: done", 1, 240000)) << Join(client_->Events());
    const size_t lines = client_->Count("console:own ");
    ASSERT_TRUE(WaitFor("console:own ", lines + 2)) << Join(client_->Events());
    ASSERT_TRUE(HandlersCaughtUp());
    std::string last;
    for (const std::string& e : client_->Events())
        if (e.compare(0, 12, "console:own ") == 0) last = e;
    EXPECT_NE(std::string::npos, last.find(mark + "=home")) << last << "\n" << Join(client_->Events());
}

// While a download's Save dialog waits for the user, every browser's page
// output goes on (the dialog does not hold the thread that hands it on), and
// the dialog's answer still reaches the download.
TEST_F(CefStandIn, SaveDialogHoldsNoPageOutput)
{
    const std::string tool = "http://api.test/saved.bin";
    client_->resources[tool] = {"application/octet-stream", "MZ saved", "", ""};
    client_->saveDialog = true;
    CefRefPtr<CefBrowser> b = Create("");
    b->GetMainFrame()->LoadString("<html><body><button onclick=\"location.href = '" + tool +
                                      "';\">Save</button><script>var n = 0;"
                                      "setInterval(function () { console.log('tick ' + (++n)); }, 50);</script>"
                                      "</body></html>",
                                  "http://frames.test/saving.html");
    ASSERT_TRUE(WaitFor("console:tick 1")) << Join(client_->Events());
    ASSERT_TRUE(ClickButton(b));
    ASSERT_TRUE(WaitFor("download-before:saved.bin")) << Join(client_->Events());
    std::vector<HWND> dialogs;
    ASSERT_TRUE(PumpUntil([&] { return !(dialogs = DialogBoxes()).empty(); }, 30000)) << "no Save dialog";
    const size_t ticks = client_->Count("console:tick ");
    const bool ticking = PumpUntil([&] { return client_->Count("console:tick ") >= ticks + 5; }, 20000);
    for (HWND d : DialogBoxes()) PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(ticking) << "the page's output stopped while the dialog was open\n" << Join(client_->Events());
    EXPECT_TRUE(WaitFor("download-canceled")) << Join(client_->Events());
    EXPECT_TRUE(PumpUntil([&] { return DialogBoxes().empty(); }, 10000));
}

// Cookies as engines bound them where they come in: a line longer than any
// cookie is refused whole, an attribute longer than any sane one is ignored,
// and a Domain is neither a public suffix nor a part of an address's numbers.
TEST_F(CefStandIn, CookieLinesAndAttributesAreBoundedAndNoPublicSuffixIsADomain)
{
    const std::string shop = "http://shop.example.co.uk/", other = "http://other.example.co.uk/";
    const std::string longPath = "/" + std::string(2000, 'p');
    client_->resources[shop + "set.html"] = {"text/html", "<html><body>set</body></html>", "Set-Cookie",
                                             "hdr=1; Path=" + longPath};
    client_->resources[shop + "big.html"] = {"text/html", "<html><body>big</body></html>", "Set-Cookie",
                                             "hbig=1; Path=/; x=" + std::string(9000, 'h')};
    const std::string setter =
        "document.cookie = 'sfx=1; Domain=co.uk';"
        "document.cookie = 'own=1; Domain=example.co.uk';"
        "document.cookie = 'lpath=1; Path=" + longPath + "';"
        "document.cookie = 'lline=1; Path=/; x=' + new Array(9001).join('y');"
        "console.log('shop: ' + document.cookie);";
    const std::string reader = "console.log('reader: ' + document.cookie);";
    // the server's long path is ignored (its cookie is the site's), its long line refused
    struct
    {
        std::string url, script, seen;
    } pages[] = {
        {shop + "cookies.html", setter, "shop: own=1; hdr=1; lpath=1"},
        {other + "cookies.html", reader, "reader: own=1"},   // the suffix's cookie reaches no other site
        {"http://127.0.0.9/n.html", "document.cookie = 'num=1; Domain=0.0.9';"
                                    "document.cookie = 'host=1; Domain=127.0.0.9';" + reader, "reader: host=1"},
        {"http://1.0.0.9/n.html", reader, "reader: "},
    };
    CefRefPtr<CefBrowser> b = Create(shop + "set.html");
    ASSERT_TRUE(WaitFor("loadend:200"));
    b->GetMainFrame()->LoadURL(shop + "big.html");
    ASSERT_TRUE(WaitFor("loadend:200", 2));
    for (auto& p : pages) {
        client_->Clear();
        b->GetMainFrame()->LoadString(InlinePage(p.script), p.url);
        ASSERT_TRUE(WaitFor("console:" + p.seen.substr(0, p.seen.find(':') + 1))) << p.url << Join(client_->Events());
        const auto ev = client_->Events();
        EXPECT_EQ(1, std::count(ev.begin(), ev.end(), "console:" + p.seen)) << p.url << "\n" << Join(ev);
    }
    EXPECT_TRUE(CefPostTask(TID_IO, NewCefRunnableMethod(CefCookieManager::GetGlobalManager().get(),
                                                         &CefCookieManager::DeleteCookies, CefString(), CefString())));
}


// The threads of this process.
int ThreadsOfThisProcess()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 te = {sizeof te};
    int n = 0;
    for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te))
        n += te.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snap);
    return n;
}

// A loopback server that answers a byte a second holds a fetch no longer than
// the whole exchange's deadline, and navigations that pile up against it
// take a few fetch threads at once, not a thread each.
TEST_F(CefStandIn, LoopbackFetchesEndByTheirDeadlineAndFewRunAtOnce)
{
    SlowServer server("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>", 1000, true);
    ASSERT_NE(0, server.port());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/page";
    CefRefPtr<CefBrowser> b = Create("");
    const int before = ThreadsOfThisProcess();
    const int kLoads = 16, kFetchThreads = 6;
    for (int i = 1; i <= kLoads; ++i) b->GetMainFrame()->LoadURL(base + std::to_string(i) + ".html");
    ASSERT_TRUE(PumpUntil([&] { return server.accepted() >= kFetchThreads; }, 30000)) << server.accepted();
    ASSERT_TRUE(HandlersCaughtUp());
    // the server holds a thread a connection; the layer's other threads may
    // come and go meanwhile: a few more than the fetches
    EXPECT_LE(ThreadsOfThisProcess(), before + kFetchThreads + server.accepted() + 4) << "a thread a fetch";
    // the exchanges end with their deadline, though their server still sends
    ASSERT_TRUE(PumpUntil([&] { return server.acceptedBeforeAClose() >= 0; }, 90000)) << "no fetch ended";
    EXPECT_LE(server.acceptedBeforeAClose(), kFetchThreads + 1) << "fetches at once";
}

namespace {

// The command line of another process, read from its memory as any process
// of the same user can.
std::wstring CommandLineOf(DWORD pid)
{
    typedef LONG(WINAPI * QueryFn)(HANDLE, int, void*, ULONG, ULONG*);
    QueryFn query = (QueryFn)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    std::wstring line;
    struct { LONG exit; void* peb; ULONG_PTR affinity, priority, pid, parent; } basic = {};
    ULONG n = 0;
    if (h && query && query(h, 0, &basic, sizeof(basic), &n) == 0) {
        void* params = nullptr;
        struct { USHORT length, max; wchar_t* buffer; } text = {};
        SIZE_T got = 0;
        if (ReadProcessMemory(h, (char*)basic.peb + 0x10, &params, sizeof(params), &got) &&
            ReadProcessMemory(h, (char*)params + 0x40, &text, sizeof(text), &got) && text.length) {
            line.resize(text.length / 2);
            if (!ReadProcessMemory(h, text.buffer, &line[0], text.length, &got)) line.clear();
        }
    }
    if (h) CloseHandle(h);
    return line;
}

// The pipe names of this process's render processes.
std::vector<std::wstring> RenderPipes()
{
    std::vector<std::wstring> names;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e = {sizeof(e)};
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
        if (e.th32ParentProcessID != GetCurrentProcessId()) continue;
        std::wstring line = CommandLineOf(e.th32ProcessID);
        size_t at = line.find(L"--channel=");
        if (line.find(L"--type=renderer") == std::wstring::npos || at == std::wstring::npos) continue;
        size_t end = line.find_first_of(L" \"", at);
        names.push_back(line.substr(at + 10, end == std::wstring::npos ? std::wstring::npos : end - at - 10));
    }
    CloseHandle(snap);
    return names;
}

// What a process that opens a render pipe gets (the exit codes of the probe).
enum ProbeResult { kServed = 10, kRefused = 20, kBusy = 30, kNotOpened = 31, kNothing = 40 };

int RunPipeProbe(const std::wstring& name)
{
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_PIPE_BUSY ? kBusy : kNotOpened;
    int result = kNothing;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 20000; Sleep(20)) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) { result = kRefused; break; }
        if (available) { result = kServed; break; }
    }
    CloseHandle(pipe);
    return result;
}

}  // namespace

// Only the render process the browser started may use its pipe: another
// process of the same user that reads the name and connects first is
// refused, and so is one that comes second; the page then loads.
TEST_F(CefStandIn, RenderPipeRefusesEveryOtherProcess)
{
    const std::wstring hold = L"cef-test-hold-" + std::to_wstring(GetCurrentProcessId());
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, (hold + L"-held").c_str());
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, (hold + L"-go").c_str());
    SetEnvironmentVariableW(L"CEF_HOLD_RENDER_LAUNCH", hold.c_str());
    Create(std::string(kHome) + "basic.html");
    SetEnvironmentVariableW(L"CEF_HOLD_RENDER_LAUNCH", nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held, 60000));
    // the held process has not connected yet: its pipe is open to whoever comes
    std::vector<std::wstring> pipes = RenderPipes();
    ASSERT_FALSE(pipes.empty());
    int refused = 0;
    for (const std::wstring& name : pipes) {
        // a spare's pipe is taken already, one of a process that ends is gone
        DWORD code = RunSelf(L"--pipe-probe=" + name);
        EXPECT_TRUE(code == kRefused || code == kBusy || code == kNotOpened) << CefString(name).ToString() << ": " << code;
        refused += code == kRefused;
    }
    EXPECT_GE(refused, 1) << "nobody was refused";
    SetEvent(go);
    ASSERT_TRUE(WaitFor("loadend")) << Join(client_->Events());
    EXPECT_EQ(1u, client_->Count("title:Basic page"));
    // once the render process is there, a second client is refused too
    for (const std::wstring& name : RenderPipes()) {
        DWORD code = RunSelf(L"--pipe-probe=" + name);
        EXPECT_TRUE(code == kRefused || code == kBusy || code == kNotOpened) << CefString(name).ToString() << ": " << code;
    }
    CloseHandle(held);
    CloseHandle(go);
}

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], "--pipe-probe=", 13) == 0) return RunPipeProbe(CefString(argv[i] + 13).ToWString());
    g_app = new TestApp();
    int code = CefExecuteProcess(CefMainArgs(GetModuleHandleW(nullptr)), g_app.get());
    if (code >= 0) return code;
    ::testing::InitGoogleTest(&argc, argv);
    int r = RUN_ALL_TESTS();
    g_app = nullptr;
    return r;
}
