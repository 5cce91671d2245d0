// What a hostile page can do through real render processes: a script smuggled
// into the address of a page that fails to load, a popup from a frame of
// another site, a render process that ends and comes back, calls of some
// megabytes, a flood of calls and messages that would each leave a log line.
// Each is driven from the page side (or another process) as an attacker would.
#include "SaffrelTestHost.h"
#include "SaffrelApi.h"

#include "TestSupport.h"
#include "host/BrowserHostMessage.h"

#include <gtest/gtest.h>

using namespace saffrel_test;

namespace {

const char kRefused[] = "json: method extend explicit";

bool HasTitle(const std::string& id, const std::string& prefix)
{
    for (auto& e : Events(id, "Evt_RetSetWebTitle"))
        if (e.args.size() >= 2 && e.args[1].compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

bool HasPopup(const std::string& id, const std::string& part)
{
    for (auto& e : Events(id, "Evt_OpenNewUrl"))
        if (!e.args.empty() && e.args[0].find(part) != std::string::npos) return true;
    return false;
}

std::string AnswerTo(const JSEventRecord& e) { return "answer to " + (e.vecArgs.empty() ? "" : e.vecArgs[0]); }

class SaffrelHostilePage : public ModuleFixture
{
protected:
    // Calls the page's doSync with `json` until the page reports the host's
    // answer (a render process learns the host only after its first load).
    bool AnswersAgain(const std::string& id, const std::string& json)
    {
        const std::string want = "sync:answer to " + json;
        DWORD sent = 0;
        return PumpUntil([&] {
            for (auto& r : Reports(id, "sync:"))
                if (r == want) return true;
            if (GetTickCount() - sent >= 300) {
                CEF_ArgList args{json};
                Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "doSync", args);
                sent = GetTickCount();
            }
            return false;
        }, 30000);
    }

    // The module's render process: the page makes a synchronous call whose
    // answer has a length no other call of this test program had, and the
    // render process logs that length under its process id. Only lines
    // written after the call count: the day's log keeps earlier runs' lines
    // of the same length, and the render process may write its line after
    // the page's report has arrived.
    DWORD RenderProcessOf(const std::string& id)
    {
        static size_t s_length = 3000;
        const size_t length = ++s_length;
        g_answer = [length](const JSEventRecord&) { return std::string(length, 'p'); };
        const std::string size = "RetValue size=" + std::to_string(length) + " ";
        const size_t earlier = ModuleLogLines(L"Saffrel", size).size();
        const size_t before = Reports(id, "sync:").size();
        CEF_ArgList args{"{\"method\":\"which process\"}"};
        Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "doSync", args);
        if (!WaitForReport(id, "sync:", before + 1)) return 0;
        DWORD pid = 0;
        PumpUntil([&] {
            const auto lines = ModuleLogLines(L"Saffrel", size);
            for (size_t i = earlier; i < lines.size(); ++i) {
                const std::string& line = lines[i];
                size_t at = line.find("[PID=");
                if (line.find("CAnalyseJSHandler") != std::string::npos && at != std::string::npos)
                    pid = (DWORD)strtoul(line.c_str() + at + 5, nullptr, 10);
            }
            return pid != 0;
        }, 60000);
        g_answer = &AnswerTo;
        return pid;
    }
};

}  // namespace

// A page's address that fails to load is shown as text on the error page: a
// script in its fragment does not run, and the error page is no page of the
// module's origin.
TEST_F(SaffrelHostilePage, ErrorPageShowsTheFailedAddressAsTextOnly)
{
    g_answer = &AnswerTo;
    std::string id = OpenIn(Page("home.html"), RECT{0, 0, 400, 300});
    ASSERT_FALSE(id.empty()) << Describe();
    const std::string attack = "<title>pwned</title><script>qnCefJsHandler_googleV8.Evt_ReturnSpecialPoint('xss:'+"
                               "qnCefJsHandler_googleV8.ExcuteFunction('{}'))</script>";
    CEF_ArgList to{Page("missing.html") + "#" + attack};
    ASSERT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "goTo", to));
    // the error page is shown (its source, as the browser hands it over)
    DWORD asked = 0;
    ASSERT_TRUE(PumpUntil([&] {
        for (auto& e : Events(id, "Evt_Ret_WebSource"))
            if (!e.args.empty() && e.args[0].find("Failed to load URL") != std::string::npos) return true;
        if (GetTickCount() - asked >= 300) {
            Bridge<PFN_CEF_GetWebSourceText>("CEF_GetWebSourceText")(id.c_str());
            asked = GetTickCount();
        }
        return false;
    }, 30000)) << Describe();

    // Back to the module's page, whose report comes after anything the error
    // page's script would have sent.
    Mgr()->CEF_RELOADURL(id.c_str(), nullptr);
    ASSERT_TRUE(WaitForEvents(id, "Evt_CompletedPageLoaded", 2)) << Describe();
    ASSERT_TRUE(AnswersAgain(id, "{\"method\":\"home\"}")) << Describe();
    EXPECT_TRUE(Reports(id, "xss").empty()) << "the fragment's script ran\n" << Describe();
    EXPECT_FALSE(HasTitle(id, "pwned")) << "the fragment's markup became the page's\n" << Describe();
    for (auto& e : Events(id, "ExcuteFunction"))
        EXPECT_NE(std::vector<std::string>{"{}"}, e.args) << "the error page reached the host";
}

// Only the module's own page opens new tabs: a frame of another site inside
// it is refused (it has had no click in it: the engine blocks it), the page
// itself is not (here on the host's call).
TEST_F(SaffrelHostilePage, PopupOfAFrameOfAnotherSiteIsRefused)
{
    std::string id = OpenIn(Page("framepopup.html"), RECT{0, 0, 400, 300});
    ASSERT_FALSE(id.empty()) << Describe();
    // the frame's script, and its window, came before the page's load ended
    ASSERT_TRUE(WaitForEvents(id, "Evt_CompletedPageLoaded", 1)) << Describe();
    CEF_ArgList none;
    ASSERT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "openMain", none));
    ASSERT_TRUE(PumpUntil([&] { return HasPopup(id, "from=main"); }, 30000)) << Describe();
    EXPECT_FALSE(HasPopup(id, "from=frame")) << Describe();
}

// The module's render process ends; the browser loads the module's page
// again in a new one, which learns the host window and the host's origin:
// the page is answered again, and a page of another site loaded in that
// process neither gets answers nor receives the host's calls.
TEST_F(SaffrelHostilePage, NewRenderProcessLearnsTheHostAgain)
{
    g_answer = &AnswerTo;
    std::string id = OpenIn(Page("home.html"), RECT{0, 0, 400, 300});
    ASSERT_FALSE(id.empty()) << Describe();
    ASSERT_TRUE(AnswersAgain(id, "{\"method\":\"first\"}")) << Describe();
    const DWORD pid = RenderProcessOf(id);
    ASSERT_NE(0u, pid) << Describe();
    // away from the start page: the browser goes back to it when the process ends
    CEF_ArgList to{Page("other.html")};
    ASSERT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "goTo", to));
    ASSERT_TRUE(PumpUntil([&] { return HasTitle(id, "Other page"); }, 30000)) << Describe();

    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(nullptr, process);
    ASSERT_TRUE(TerminateProcess(process, 1));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 10000));
    CloseHandle(process);

    ASSERT_TRUE(AnswersAgain(id, "{\"method\":\"again\"}")) << "the new render process reaches nobody\n" << Describe();
    EXPECT_NE(pid, RenderProcessOf(id));

    CEF_ArgList foreign{std::string(kOtherSite) + "foreign.html"};
    ASSERT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "goTo", foreign));
    ASSERT_TRUE(PumpUntil([&] { return HasTitle(id, "foreign sync:"); }, 30000)) << Describe();
    EXPECT_TRUE(HasTitle(id, std::string("foreign sync:") + kRefused)) << Describe();
    std::string result = "unchanged";
    CEF_ArgList one{"fleet"};
    EXPECT_EQ(1, RetValueOnceAnswered(id, "myFunCallback", one, result));
    EXPECT_EQ(std::string::npos, result.find("stolen")) << result;
    EXPECT_TRUE(Reports(id, "foreign").empty()) << Describe();
}

// Calls of 2 MiB: the synchronous one gets the error reply without reaching
// the host, the asynchronous one is dropped, and the page goes on working.
TEST_F(SaffrelHostilePage, CallsOfMoreThanOneMegabyteAreRefused)
{
    g_answer = &AnswerTo;
    std::string id = OpenIn(Page("large.html"), RECT{0, 0, 400, 300});
    ASSERT_FALSE(id.empty()) << Describe();
    CEF_ArgList none;
    ASSERT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "bigSync", none));
    ASSERT_TRUE(WaitForReport(id, "big sync:")) << Describe();
    EXPECT_EQ("big sync:json: request too long", Reports(id, "big sync:")[0].substr(0, 80));
    EXPECT_TRUE(Events(id, "ExcuteFunction").empty()) << "the host's handler was reached";

    ASSERT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "bigAsync", none));
    ASSERT_TRUE(WaitForReport(id, "after big async")) << Describe();
    EXPECT_TRUE(Reports(id, "big async:").empty()) << Describe();

    ASSERT_TRUE(AnswersAgain(id, "{\"method\":\"small\"}")) << Describe();
}

// Another process posts the module window the browser's load-error message,
// as often as it likes.
TEST(SaffrelForeignPoster, DISABLED_PostsLoadErrors)
{
    wchar_t text[64] = {0};
    ASSERT_NE(0u, GetEnvironmentVariableW(L"SAFFREL_TEST_MODULE_WINDOW", text, 64));
    HWND sub = (HWND)(UINT_PTR)_wcstoui64(text, nullptr, 10);
    for (int i = 0; i < 2000; ++i) {
        DWORD_PTR result = 0;
        ASSERT_TRUE(SendMessageTimeoutW(sub, WM_USER_LOADURL_ERROR, 0, 0, SMTO_NORMAL, 30000, &result)) << i;
    }
}

// A page of the module's origin makes 1,500 synchronous calls and as many
// events, and another process sends the module window 2,000 load errors:
// each kind leaves the first hundred lines and one a thousand, not one line
// a call, in the shell's and the render process's log.
TEST_F(SaffrelHostilePage, AFloodOfCallsAndMessagesLeavesAFewLogLines)
{
    g_answer = &AnswerTo;
    std::string id = OpenIn(Page("synccalls.html"), RECT{0, 0, 400, 300});
    ASSERT_FALSE(id.empty()) << Describe();
    ASSERT_TRUE(AnswersAgain(id, "{\"method\":\"first\"}")) << Describe();
    const DWORD render = RenderProcessOf(id);
    ASSERT_NE(0u, render) << Describe();
    // lines of one process: other test programs may write the same log meanwhile
    auto count = [](DWORD pid, const char* text) {
        size_t n = 0;
        for (auto& line : SaffrelLogLines(pid)) n += line.find(text) != std::string::npos;
        return n;
    };
    struct Kind
    {
        DWORD pid;
        const char* line;
        size_t before;
    } kinds[] = {
        {GetCurrentProcessId(), "WM_WEB_CALLBACK_JSFUNC_RET  ,fun=ExcuteFunction", 0},
        {render, "CAnalyseJSHandler::ExcuteFunction", 0},
        {GetCurrentProcessId(), "JS_EVT_CHANGEMAPSTATE", 0},
        {GetCurrentProcessId(), "WM_USER_LOADURL_ERROR", 0},
    };
    for (Kind& k : kinds) k.before = count(k.pid, k.line);

    const size_t calls = Events(id, "ExcuteFunction").size();
    CEF_ArgList n{"1500"};
    ASSERT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "flood", n));
    ASSERT_TRUE(WaitForReport(id, "flooded", 1, 300000)) << Describe();
    EXPECT_EQ(calls + 1500, Events(id, "ExcuteFunction").size());
    // the events queued before it have all been delivered or dropped
    ASSERT_TRUE(AnswersAgain(id, "{\"method\":\"after\"}")) << Describe();
    EXPECT_LE(1000u, Events(id, "Evt_ChangeMapState").size());

    HWND sub = Mgr()->CEF_GETSUBWND(id.c_str());
    SetEnvironmentVariableW(L"SAFFREL_TEST_MODULE_WINDOW", std::to_wstring((UINT_PTR)sub).c_str());
    const DWORD childExit = testsupport::RunOwnCasePumping(L"SaffrelForeignPoster.DISABLED_PostsLoadErrors", 120000);
    SetEnvironmentVariableW(L"SAFFREL_TEST_MODULE_WINDOW", nullptr);
    EXPECT_EQ(0u, childExit);

    for (const Kind& k : kinds) {
        const size_t lines = count(k.pid, k.line) - k.before;
        EXPECT_LE(1u, lines) << k.line;
        EXPECT_GE(110u, lines) << k.line;
    }
    EXPECT_TRUE(AnswersAgain(id, "{\"method\":\"last\"}")) << Describe();
}
