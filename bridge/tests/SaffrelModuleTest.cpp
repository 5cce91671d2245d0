// Web modules through the binder with real render processes: module windows,
// the registries, and the browser's messages as named events.
#include "SaffrelTestHost.h"
#include "SaffrelApi.h"

#include "host/BrowserHostMessage.h"

#include <gtest/gtest.h>

#include <thread>

using namespace saffrel_test;

namespace {

// Opens web modules in real windows, acts on them through the binder, the bridge's own exports or
// hand-sent window messages, and checks return values, window state, log lines and the events
// collected in g_events. What a page sends arrives later, so a test notes the event count, acts,
// and waits for a higher count. A message sent with SendMessageW has been handled when the call
// returns, so there the count is compared at once. Tests that need a fresh count first wait for
// the events of the page load and then clear g_events. The last two tests form a pair: one starts
// the other in a second process.
class SaffrelModules : public ModuleFixture
{
protected:
    std::string Open(const std::string& url, RECT rc = RECT{0, 0, 400, 300}) { return OpenIn(url, rc); }
};

bool HasLogLine(const std::string& part)
{
    for (auto& l : SaffrelLogLines(GetCurrentProcessId()))
        if (l.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST_F(SaffrelModules, PageLoadedFiresOncePerCreationAndOncePerReload)
{
    std::string id = Open(Page("module.html"));
    ASSERT_FALSE(id.empty()) << Describe();
    HWND sub = Mgr()->CEF_GETSUBWND(id.c_str());
    ASSERT_TRUE(IsWindow(sub));
    EXPECT_EQ(parent_, GetParent(sub));
    // WS_POPUP is in the mask but not in the expected value, so the comparison also fails if the
    // window were a popup.
    EXPECT_EQ((DWORD)(WS_CHILD | WS_VISIBLE), (DWORD)GetWindowLongW(sub, GWL_STYLE) & (WS_CHILD | WS_VISIBLE | WS_POPUP));
    auto loaded = Events(id, "Evt_CompletedPageLoaded");
    ASSERT_EQ(1u, loaded.size());
    EXPECT_EQ(std::vector<std::string>{"1"}, loaded[0].args);
    EXPECT_EQ(&g_contextTag, loaded[0].context);
    ASSERT_TRUE(WaitForEvents(id, "Evt_RetSetWebTitle", 1)) << Describe();
    EXPECT_EQ("Module page", Events(id, "Evt_RetSetWebTitle")[0].args.at(1));

    // more load-finished messages without a reload: no further event
    SendMessageW(sub, WM_USER_LOAD_URL_FINISH, 0, 1);
    // SendMessageW returns only after the window procedure has run, so a wrongly raised event
    // would already be counted on the next line and no wait is needed.
    SendMessageW(sub, WM_USER_LOAD_URL_FINISH, 0, 1);
    EXPECT_EQ(1u, Events(id, "Evt_CompletedPageLoaded").size());
    // creating again shows the same window and makes no second browser
    RECT rc = {0, 0, 400, 300};
    // The call passes a different URL on purpose. The window stays the same, but the new URL
    // becomes the stored one, which is why the first plain reload below shows "Other page" and not
    // "Module page".
    EXPECT_EQ(1, Mgr()->CEF_CREATEMODULE(id.c_str(), parent_, rc, Page("other.html").c_str(), GetModuleHandleW(nullptr), 0));
    EXPECT_EQ(sub, Mgr()->CEF_GETSUBWND(id.c_str()));

    // each reload re-arms it: by the binder, by the reload notify code, with a URL, then the stored URL again
    struct { const char* what; std::function<void()> reload; const char* title; } reloads[] = {
        {"reload", [&] { Mgr()->CEF_RELOADURL(id.c_str(), nullptr); }, "Other page"},
        {"notify 0xA805", [&] { Mgr()->CEF_ONNOTIFYPROC(id.c_str(), (long)0xA8050000, 0); }, "Other page"},
        {"new URL", [&] { Mgr()->CEF_RELOADURL(id.c_str(), Page("module.html").c_str()); }, "Module page"},
        {"stored URL again", [&] { Mgr()->CEF_RELOADURL(id.c_str(), nullptr); }, "Other page"},
    };
    // Starts at 1 for the load of the creation and grows by one per reload, so it is 5 after the
    // four cases.
    size_t expected = 1;
    for (auto& r : reloads) {
        // WaitForEvents waits for a total, not for new events, so the titles seen so far are
        // counted before the reload and one more is awaited.
        size_t titles = Events(id, "Evt_RetSetWebTitle").size();
        r.reload();
        ++expected;
        ASSERT_TRUE(WaitForEvents(id, "Evt_CompletedPageLoaded", expected)) << r.what << "\n" << Describe();
        ASSERT_TRUE(WaitForEvents(id, "Evt_RetSetWebTitle", titles + 1)) << r.what;
        EXPECT_EQ(r.title, Events(id, "Evt_RetSetWebTitle").back().args.at(1)) << r.what;
    }
    // the page's source is answered after its load has ended: a second
    // report of that load would have come first
    size_t sources = Events(id, "Evt_Ret_WebSource").size();
    EXPECT_EQ(1, Bridge<PFN_CEF_GetWebSourceText>("CEF_GetWebSourceText")(id.c_str()));
    ASSERT_TRUE(WaitForEvents(id, "Evt_Ret_WebSource", sources + 1)) << Describe();
    EXPECT_EQ(expected, Events(id, "Evt_CompletedPageLoaded").size()) << Describe();
}

TEST_F(SaffrelModules, HostCallsReachThePageAndPageCallsComeBackAsEvents)
{
    std::string id = Open(Page("module.html"));
    ASSERT_FALSE(id.empty()) << Describe();
    // host-to-page texts in the system code page; page-to-host texts in UTF-8
    CEF_ArgList args{Ansi(L"车辆 B-1234")};
    EXPECT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "myFunCallback", args));
    ASSERT_TRUE(WaitForReport(id, "cb:")) << Describe();
    EXPECT_EQ("cb:" + Utf8(L"车辆 B-1234"), Reports(id, "cb:")[0]);

    // pushes come from the shell's forwarding threads too, while the UI thread serves events
    std::thread forwarder([&] {
        for (int i = 0; i < 10; ++i) {
            CEF_ArgList pushed{"t" + std::to_string(i)};
            Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "myFunCallback", pushed);
        }
    });
    // The longer prefix "cb:t" leaves out the earlier report of the vehicle text, so the reports
    // found start with t0. The wait comes before the join because this thread has to go on serving
    // events while the other one pushes.
    bool all = WaitForReport(id, "cb:t", 10);
    forwarder.join();
    // The result is asserted only after the join: a failing ASSERT leaves the function, and
    // destroying a thread that is still joinable ends the whole process. It also guarantees the
    // ten entries that the loop below indexes.
    ASSERT_TRUE(all) << Describe();
    std::vector<std::string> pushed = Reports(id, "cb:t");
    for (int i = 0; i < 10; ++i) EXPECT_EQ("cb:t" + std::to_string(i), pushed[i]) << "in order";

    // Starts with a text the page does not return, so "ok" can only have been written by the call.
    std::string result = "unchanged";
    CEF_ArgList one{"x"};
    EXPECT_EQ(1, RetValueOnceAnswered(id, "myFunCallback", one, result));
    EXPECT_EQ("ok", result);

    CEF_ArgList none;
    EXPECT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "mapState", none));
    ASSERT_TRUE(WaitForEvents(id, "Evt_ChangeMapState", 1)) << Describe();
    EXPECT_EQ(std::vector<std::string>{"1"}, Events(id, "Evt_ChangeMapState")[0].args);
    EXPECT_TRUE(HasLogLine("state=JS_EVT_CHANGEMAPSTATE JS Load Finish"));

    EXPECT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "selectRect", none));
    ASSERT_TRUE(WaitForEvents(id, "Evt_OnFinishDrawLayer", 1)) << Describe();
    // Only the finish event is awaited. The rectangle event is read without a wait of its own, so
    // this relies on it arriving first; at(0) throws if it has not.
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5", "6"}), Events(id, "Evt_ReturnRectSelect").at(0).args);
    EXPECT_TRUE(Events(id, "Evt_OnFinishDrawLayer")[0].args.empty());

    // a page call whose lParam is an address, not the key of a request of
    // the browser, raises nothing (and nothing is read or freed through it)
    HWND sub = Mgr()->CEF_GETSUBWND(id.c_str());
    size_t before = g_events.size();
    std::vector<std::string> handMade(1, "a");
    SendMessageW(sub, WM_JS_EXE_CALLBACK_FUNC, (WPARAM) "Evt_ReturnSpecialPoint", (LPARAM)&handMade);
    SendMessageW(sub, WM_JS_EXE_CALLBACK_FUNC, 0, 0);
    EXPECT_EQ(before, g_events.size());

    // 600 characters of two bytes each in the system code page: the title
    // is cut to whole characters within 999 bytes
    std::wstring longTitle(600, L'\x4E2D');
    CEF_ArgList title{Ansi(longTitle)};
    size_t titles = Events(id, "Evt_RetSetWebTitle").size();
    EXPECT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "setTitle", title));
    ASSERT_TRUE(WaitForEvents(id, "Evt_RetSetWebTitle", titles + 1)) << Describe();
    // 600 characters make 1200 bytes. 499 of them fill 998 bytes, and a 500th would need byte
    // 1000, so one of the 999 bytes stays unused instead of holding half a character.
    std::string cut = Ansi(longTitle.substr(0, 499));
    EXPECT_EQ(998u, cut.size());
    EXPECT_EQ(cut, Events(id, "Evt_RetSetWebTitle").back().args.at(1));

    EXPECT_EQ(1, Bridge<PFN_CEF_GetWebSourceText>("CEF_GetWebSourceText")(id.c_str()));
    ASSERT_TRUE(WaitForEvents(id, "Evt_Ret_WebSource", 1)) << Describe();
    EXPECT_NE(std::string::npos, Events(id, "Evt_Ret_WebSource")[0].args.at(0).find("module page"));
}

TEST_F(SaffrelModules, MoveShowAndNotifyCodes)
{
    std::string id = Open(Page("other.html"));
    ASSERT_FALSE(id.empty()) << Describe();
    HWND sub = Mgr()->CEF_GETSUBWND(id.c_str());
    RECT to = {10, 20, 310, 220};
    // The last argument carries the address of a RECT with edges relative to the parent, not a
    // size: 310 - 10 gives the width 300 and 220 - 20 the height 200.
    EXPECT_EQ(1, Mgr()->CEF_ONNOTIFYPROC(id.c_str(), (long)0xA8020000, (long)(INT_PTR)&to));
    RECT got = {};
    GetWindowRect(sub, &got);
    // GetWindowRect answers in screen coordinates; mapping the rectangle as two points brings it
    // into the parent's, in which the move was given.
    MapWindowPoints(nullptr, parent_, (POINT*)&got, 2);
    EXPECT_EQ(10, got.left);
    EXPECT_EQ(20, got.top);
    EXPECT_EQ(300, got.right - got.left);
    EXPECT_EQ(200, got.bottom - got.top);
    // The browser's window is the first child of the module window and has to follow its size,
    // otherwise the page would keep the old 400 by 300 area.
    HWND browser = GetWindow(sub, GW_CHILD);
    ASSERT_TRUE(browser);
    RECT inner = {};
    GetClientRect(browser, &inner);
    EXPECT_EQ(300, inner.right);
    EXPECT_EQ(200, inner.bottom);

    EXPECT_EQ(1, Mgr()->CEF_ONNOTIFYPROC(id.c_str(), (long)0xA8030000, 0));   // not for the bridge
    EXPECT_EQ(1, Mgr()->CEF_SHOWMODULE(id.c_str(), SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(sub));
    EXPECT_EQ(1, Mgr()->CEF_SHOWMODULE(id.c_str(), SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(sub));
    EXPECT_EQ(1, Mgr()->CEF_ISWEBBROWSERCREATE(id.c_str()));

    // the binder answers 0 for destruction; the bridge destroyed the window
    EXPECT_EQ(0, Mgr()->CEF_DESTROYMODULE(id.c_str()));
    EXPECT_FALSE(IsWindow(sub));
    EXPECT_EQ(nullptr, Mgr()->CEF_GETSUBWND(id.c_str()));
    EXPECT_EQ(0, Bridge<PFN_CEF_DestroyModule>("CEF_DestroyModule")(id.c_str()));
    // The module is already destroyed, so its id is taken off the fixture's list of opened
    // modules.
    opened_.clear();
}

TEST_F(SaffrelModules, NullAndUnknownIdsAnswerWithoutEffect)
{
    RECT rc = {0, 0, 10, 10};
    CEF_ArgList args;
    std::string result = "kept";
    const char* unknown = "no-such-module";
    // Each entry holds the answer for a null id and for an id that was never created; -1 in the
    // last column skips the second call. Many calls answer 1 for an unknown id, so a 1 does not
    // show that a module exists.
    struct { const char* what; std::function<int(const char*)> call; int onNull; int onUnknown; } cases[] = {
        {"ShowModule", [](const char* id) { return Bridge<PFN_CEF_ShowModule>("CEF_ShowModule")(id, SW_SHOW); }, 0, 0},
        {"OnNotifyProc", [](const char* id) { return Bridge<PFN_CEF_OnNotifyProc>("CEF_OnNotifyProc")(id, (long)0xA8050000, 0); }, 1, 1},
        {"GetSubWnd", [](const char* id) { return (int)(INT_PTR)Bridge<PFN_CEF_GetSubWnd>("CEF_GetSubWnd")(id); }, 0, 0},
        {"DestroyModule", [](const char* id) { return Bridge<PFN_CEF_DestroyModule>("CEF_DestroyModule")(id); }, 0, 0},
        {"MoveWindow", [&](const char* id) { return Bridge<PFN_CEF_MoveWindow>("CEF_MoveWindow")(id, &rc, 1); }, 0, 1},
        {"ReLoadUrl", [](const char* id) { return Bridge<PFN_CEF_ReLoadUrl>("CEF_ReLoadUrl")(id, nullptr); }, 0, 1},
        {"ExecuteJSFunction", [&](const char* id) { return Bridge<PFN_CEF_ExecuteJSFunction>("CEF_ExecuteJSFunction")(id, "f", args); }, 0, 1},
        {"ExecuteJSFunctionForRetValue", [&](const char* id) { return Bridge<PFN_CEF_ExecuteJSFunctionForRetValue>("CEF_ExecuteJSFunctionForRetValue")(id, "f", args, result); }, 0, 0},
        {"SendPostRequest", [](const char* id) { return Bridge<PFN_CEF_SendPostRequest>("CEF_SendPostRequest")(id, "http://127.0.0.1/", "a=1"); }, 0, 0},
        {"GetWebSourceText", [](const char* id) { return Bridge<PFN_CEF_GetWebSourceText>("CEF_GetWebSourceText")(id); }, 0, 1},
        {"SetOpenUrlMode", [](const char* id) { return Bridge<PFN_CEF_SetOpenUrlMode>("CEF_SetOpenUrlMode")(id, 1); }, 0, 1},
        {"IsWebBrowserCreate", [](const char* id) { return Bridge<PFN_CEF_IsWebBrowserCreate>("CEF_IsWebBrowserCreate")(id); }, 0, 0},
        // last: it makes a record for the unknown id
        {"RegisterCallBack", [](const char* id) { return Bridge<PFN_CEF_RegisterCallBack>("CEF_RegisterCallBack")(id, nullptr); }, 0, 1},
        {"CreateModule", [&](const char* id) { return id ? -1 : Bridge<PFN_CEF_CreateModule>("CEF_CreateModule")(id, parent_, rc, "", GetModuleHandleW(nullptr), 0); }, 0, -1},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.onNull, c.call(nullptr)) << c.what << " with a null id";
        if (c.onUnknown != -1) {
            EXPECT_EQ(c.onUnknown, c.call(unknown)) << c.what << " with an unknown id";
        }
        // Checked after each case, because an answer of 1 alone would not tell whether the call
        // had created something.
        EXPECT_EQ(nullptr, Bridge<PFN_CEF_GetSubWnd>("CEF_GetSubWnd")(unknown)) << c.what << " made no window";
    }
    EXPECT_EQ("kept", result);
    // only registering a callback or setting a URL makes a record without a window
    EXPECT_EQ(1, Mgr()->CEF_SHOWMODULE(unknown, SW_SHOW)) << "registered above";
    EXPECT_EQ(0, Mgr()->CEF_SHOWMODULE("no-such-module-2", SW_SHOW));
    EXPECT_EQ(1, Mgr()->CEF_SETWEBURL("no-such-module-2", nullptr));
    EXPECT_EQ(1, Mgr()->CEF_SHOWMODULE("no-such-module-2", SW_SHOW));
    EXPECT_TRUE(g_events.empty()) << Describe();
    EXPECT_EQ(1, Bridge<PFN_CEF_DeleteCookies>("CEF_DeleteCookies")());
    // Neither id was opened through the fixture, so the test itself destroys what it registered
    // under them.
    Bridge<PFN_CEF_DestroyModule>("CEF_DestroyModule")(unknown);
    Bridge<PFN_CEF_DestroyModule>("CEF_DestroyModule")("no-such-module-2");
}

TEST_F(SaffrelModules, PostTextAndQueryUrlsAreLoggedByLength)
{
    std::string id = Open(Page("other.html"));
    ASSERT_FALSE(id.empty()) << Describe();
    EXPECT_EQ(1, Mgr()->CEF_SENDPOSTREQUEST(id.c_str(), "http://lumora-tests/request.html", "user=op1&pwd=SecretPost"));
    ASSERT_TRUE(WaitForEvents(id, "Evt_Ret_Post_Content", 1)) << Describe();
    auto post = Events(id, "Evt_Ret_Post_Content")[0];
    EXPECT_EQ("1", post.args.at(0));
    EXPECT_NE(std::string::npos, post.args.at(1).find("Bytes: user=op1&pwd=SecretPost")) << post.args.at(1);

    Mgr()->CEF_RELOADURL(id.c_str(), (Page("other.html") + "?user=op1&token=SecretQuery").c_str());
    // The second load, after that of the creation, shows that the reload has gone through, so the
    // log is searched only once both secret texts have passed through the bridge.
    ASSERT_TRUE(WaitForEvents(id, "Evt_CompletedPageLoaded", 2)) << Describe();
    char expected[64];
    // The length is taken from the text the event delivered, so the log line has to give the size
    // of exactly what the host received.
    snprintf(expected, sizeof expected, "WM_USER_RET_POST_CONTENT , 1,<%u bytes>", (unsigned)post.args[1].size());
    EXPECT_TRUE(HasLogLine(expected)) << expected;
    // "user=op1&token=SecretQuery" has 8 + 1 + 17 = 26 bytes; the address before the question mark
    // stays readable.
    EXPECT_TRUE(HasLogLine("Start CEF_ReLoadUrl:" + Page("other.html") + "?<26 bytes>"));
    for (auto& line : SaffrelLogLines(GetCurrentProcessId())) {
        EXPECT_EQ(std::string::npos, line.find("SecretPost")) << line;
        EXPECT_EQ(std::string::npos, line.find("SecretQuery")) << line;
    }
}

TEST_F(SaffrelModules, BrowserMessagesBecomeNamedEvents)
{
    std::string id = Open(Page("other.html"));
    ASSERT_FALSE(id.empty()) << Describe();
    HWND sub = Mgr()->CEF_GETSUBWND(id.c_str());
    // the page's own title, sent as it loads, is in before the count starts
    ASSERT_TRUE(WaitForEvents(id, "Evt_RetSetWebTitle", 1)) << Describe();
    g_events.clear();
    // texts travel as keys of the browser's requests: an address made here
    // (or sent by another process) is no key and raises nothing
    std::wstring popup = L"http://127.0.0.1/a?b=1";
    std::wstring title = L"title";
    int suppress = 0;
    // A null name means that the message must raise no event; otherwise exactly one event with
    // this name and these arguments is expected. The return value is compared in both cases.
    struct { const char* what; UINT msg; WPARAM w; LPARAM l; LRESULT ret; const char* name; std::vector<std::string> args; } cases[] = {
        {"popup by address", WM_USER_OPEN_NEW_URL, 0, (LPARAM)popup.c_str(), 0, nullptr, {}},
        {"download done", WM_USER_DOWNLOAD_FINISH, 0, 0, 0, "Evt_DownFileResult", {"1", ""}},
        {"download failed", WM_USER_DOWNLOAD_FAILED, 0, 0, 0, "Evt_DownFileResult", {"0", ""}},
        {"title by address", WM_USER_SET_WEB_TITLE, 7, (LPARAM)title.c_str(), 0, nullptr, {}},
        {"post text by address", WM_USER_RET_POST_CONTENT, 1, (LPARAM) "page text", 0, nullptr, {}},
        {"source by address", WM_USER_RET_WEB_SOURCE, 1, (LPARAM) "&lt;html&gt;", 0, nullptr, {}},
        {"load error: no event, the error page stays", WM_USER_LOADURL_ERROR, (WPARAM)&suppress, -105, 0, nullptr, {}},
        {"browser created: default processing", WM_USER_BROWSER_CREATED, 0, 1, 0, nullptr, {}},
        {"0x500: default processing", 0x500, 5, 0, 0, nullptr, {}},
        {"0x501", 0x501, 0, 0, 0, nullptr, {}},
        {"erase background", WM_ERASEBKGND, 0, 0, 1, nullptr, {}},
        {"right button", WM_RBUTTONDOWN, 0, 0, 1, nullptr, {}},
    };
    for (auto& c : cases) {
        size_t before = g_events.size();
        EXPECT_EQ(c.ret, SendMessageW(sub, c.msg, c.w, c.l)) << c.what;
        if (!c.name) {
            EXPECT_EQ(before, g_events.size()) << c.what << "\n" << Describe();
            continue;
        }
        ASSERT_EQ(before + 1, g_events.size()) << c.what;
        EXPECT_EQ(c.name, g_events.back().name) << c.what;
        EXPECT_EQ(c.args, g_events.back().args) << c.what;
        EXPECT_EQ(id, g_events.back().module) << c.what;
    }
    // The load error case passed the address of this variable as wParam; it is still 0, so the
    // handler wrote nothing through it.
    EXPECT_EQ(0, suppress);
    // a window without a callback consumes the messages
    std::string quiet = Mgr()->GetCEFModeID();
    RECT rc = {0, 0, 50, 50};
    // Created directly through the binder with no callback registered. The same download message
    // raised Evt_DownFileResult in the table above, so the missing callback is what makes the
    // difference here.
    ASSERT_EQ(1, Mgr()->CEF_CREATEMODULE(quiet.c_str(), parent_, rc, Page("other.html").c_str(), GetModuleHandleW(nullptr), 0));
    opened_.push_back(quiet);
    size_t before = g_events.size();
    EXPECT_EQ(0, SendMessageW(Mgr()->CEF_GETSUBWND(quiet.c_str()), WM_USER_DOWNLOAD_FINISH, 0, 0));
    EXPECT_EQ(before, g_events.size());
}

// Another process of the session sends the module window the messages that
// carry texts, with addresses of its own or made up as lParam and wParam.
TEST(SaffrelForeignSender, DISABLED_SendsAddressesToTheModuleWindow)
{
    wchar_t text[64] = {0};
    ASSERT_NE(0u, GetEnvironmentVariableW(L"SAFFREL_TEST_MODULE_WINDOW", text, 64));
    // A window handle is valid in other processes too, so it can travel as a decimal number, the
    // form std::to_wstring writes in the parent.
    HWND sub = (HWND)(UINT_PTR)_wcstoui64(text, nullptr, 10);
    std::vector<std::string> own(1, "{\"method\":\"logout\",\"param\":{}}");
    // Two made-up numbers and two addresses that mean something only in this process; read in the
    // receiver, they would point to unrelated or unmapped memory.
    const LPARAM values[] = {0x10, 0x7FFE0000, (LPARAM)&own, (LPARAM) "ExcuteFunction"};
    const UINT messages[] = {WM_USER_OPEN_NEW_URL, WM_USER_SET_WEB_TITLE, WM_JS_EXE_CALLBACK_FUNC,
                             WM_USER_RET_POST_CONTENT, WM_USER_RET_WEB_SOURCE};
    for (UINT m : messages)
        for (LPARAM v : values) {
            DWORD_PTR result = 0;
            // answered: the window's thread is alive after each
            ASSERT_TRUE(SendMessageTimeoutW(sub, m, (WPARAM)v, v, SMTO_NORMAL, 30000, &result)) << m << " " << v;
        }
}

TEST_F(SaffrelModules, AddressesSentByAnotherProcessAreNeitherReadNorFreed)
{
    std::string id = Open(Page("module.html"));
    ASSERT_FALSE(id.empty()) << Describe();
    HWND sub = Mgr()->CEF_GETSUBWND(id.c_str());
    // what the page itself sends as it loads is in before the count starts
    ASSERT_TRUE(WaitForEvents(id, "Evt_RetSetWebTitle", 1)) << Describe();
    ASSERT_TRUE(WaitForReport(id, "early:")) << Describe();
    g_events.clear();
    // Set before the child starts, because a process gets its copy of the environment when it is
    // created.
    SetEnvironmentVariableW(L"SAFFREL_TEST_MODULE_WINDOW", std::to_wstring((UINT_PTR)sub).c_str());
    // This thread owns the module window and has to keep handling messages while the child runs; a
    // plain wait would leave the child's sends unanswered until they time out.
    const DWORD childExit = testsupport::RunOwnCasePumping(L"SaffrelForeignSender.DISABLED_SendsAddressesToTheModuleWindow");
    SetEnvironmentVariableW(L"SAFFREL_TEST_MODULE_WINDOW", nullptr);
    EXPECT_EQ(0u, childExit) << "a message went unanswered";
    EXPECT_TRUE(g_events.empty()) << Describe();
    // the browser's own messages still arrive
    CEF_ArgList none;
    EXPECT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "mapState", none));
    EXPECT_TRUE(WaitForEvents(id, "Evt_ChangeMapState", 1)) << Describe();
}
