// Every frame of the module's own origin reaches the host, main or child (the
// page's map in a frame of its own, a srcdoc frame); a frame of another site
// or of an opaque origin (sandboxed, data:) inside the page, a page of the
// module's origin that another site frames, and the main frame once it went
// to another site, get the refusal text, their callbacks are never called and
// their asynchronous calls never arrive. A frame's function never replaces
// the main frame's. Real pages in the browser stand-in.
#include "SaffrelTestHost.h"
#include "SaffrelApi.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace saffrel_test;

namespace {

const char kRefused[] = "json: method extend explicit";

bool TitleEvent(const std::string& id, const std::string& title)
{
    for (auto& e : Events(id, "Evt_RetSetWebTitle"))
        if (e.args.size() >= 2 && e.args[1] == title) return true;
    return false;
}

}  // namespace

TEST(SaffrelPageOrigin, OnlyFramesOfTheModulesOriginReachTheHost)
{
    ASSERT_EQ(1, BindResult());
    struct Case
    {
        const char* what;
        const char* page;       // the module's page, of the module's origin
        bool navigateAway;      // its main frame then goes to the other site
        const char* logPart;    // the render side's refusal line; none: the frame reaches the host
        const char* answer;     // of the host's call of myFunCallback
    } cases[] = {
        {"frame of another site", "framed.html", false, "refused from the child frame of origin http://other.test", ""},
        {"main frame gone to another site", "home.html", true, "refused from the main frame of origin http://other.test",
         ""},
        {"frame of the module's origin", "ownframed.html", false, nullptr, "map:x"},
        // an engine gives a sandboxed frame an opaque origin unless it keeps its own,
        // a data: frame always; a srcdoc frame has its page's
        {"sandboxed frame of the module's origin", "sandboxed.html", false, "refused from the child frame of origin  (",
         ""},
        {"data: frame", "dataframed.html", false, "refused from the child frame of origin  (", ""},
        {"sandboxed frame that keeps its origin", "sandboxsame.html", false, nullptr, "map:x"},
        {"srcdoc frame of the module's page", "srcdocframed.html", false, nullptr, "map:x"},
        // the module's page copied into a frame of another site inside the module's page
        {"page of the module's origin framed by another site", "copyframed.html", false,
         "refused from the child frame of origin http://saffrel.test inside or sent there by a frame of another origin",
         "home:x"},
    };
    HWND parent = CreateParentWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_events.clear();
        g_answer = [](const JSEventRecord& e) { return "answer to " + (e.vecArgs.empty() ? "" : e.vecArgs[0]); };
        const bool refused = c.logPart != nullptr;
        size_t logBefore = refused ? ModuleLogLines(L"CefBrowser", c.logPart).size() : 0;

        std::string id = OpenModule(parent, Page(c.page));
        ASSERT_FALSE(id.empty()) << Describe();
        if (c.navigateAway) {
            CEF_ArgList to{std::string(kOtherSite) + "foreign.html"};
            ASSERT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "goTo", to));
        }
        if (refused) {
            // the first refusal of the render process is logged (a flood is not)
            ASSERT_TRUE(PumpUntil([&] { return ModuleLogLines(L"CefBrowser", c.logPart).size() >= logBefore + 1; }))
                << Describe();
        } else {
            ASSERT_TRUE(WaitForReport(id, "map async")) << "the frame's event\n" << Describe();
        }
        // the foreign page shows its synchronous call's answer in its title,
        // which is the tab's only when it is the main frame's
        const std::string foreignTitle = std::string("foreign sync:") + kRefused;
        if (c.navigateAway) {
            ASSERT_TRUE(PumpUntil([&] { return TitleEvent(id, foreignTitle); })) << Describe();
        } else {
            EXPECT_FALSE(TitleEvent(id, foreignTitle)) << "the frame's title became the page's\n" << Describe();
        }
        EXPECT_TRUE(Events(id, "ExcuteFunction").empty()) << "the host's handler was reached\n" << Describe();

        // the foreign page's function was not registered for the host's calls, the map's was
        std::string result = "unchanged";
        CEF_ArgList one{"x"};
        EXPECT_EQ(1, RetValueOnceAnswered(id, "myFunCallback", one, result));
        EXPECT_EQ(c.answer, result);

        if (c.navigateAway) {
            Mgr()->CEF_RELOADURL(id.c_str(), nullptr);   // the binder answers 0 whatever happens
            ASSERT_TRUE(WaitForEvents(id, "Evt_CompletedPageLoaded", 2)) << Describe();
        }
        // the module's own main frame still works; its report comes after any
        // asynchronous call the foreign page made
        CEF_ArgList json{"{\"method\":\"home\"}"};
        ASSERT_EQ(1, Mgr()->CEF_EXECUTEJSFUNCTION(id.c_str(), "doSync", json));
        ASSERT_TRUE(WaitForReport(id, "sync:")) << Describe();
        EXPECT_EQ("sync:answer to {\"method\":\"home\"}", Reports(id, "sync:")[0]);
        EXPECT_TRUE(Reports(id, "foreign").empty()) << Describe();

        Bridge<PFN_CEF_DestroyModule>("CEF_DestroyModule")(id.c_str());
    }
    DestroyWindow(parent);
    g_answer = nullptr;
}
