// Messages a page sends through the generic page object "app" (process
// messages of any name) reach the host only from frames of the module's own
// origin, and never under the names of the host's own events or of the
// synchronous call; the built-in window test moves no module's window.
// Real pages with a real frame of another site in the browser stand-in.
#include "SaffrelTestHost.h"
#include "SaffrelApi.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace saffrel_test;

namespace {

bool HasEvent(const std::string& id, const char* name, size_t arg, const std::string& part)
{
    for (auto& e : Events(id, name))
        if (e.args.size() > arg && e.args[arg].find(part) != std::string::npos) return true;
    return false;
}

class SaffrelFrameMessages : public ModuleFixture
{
};

}  // namespace

// The frame of another site, and a page of the module's origin that such a
// frame frames, each send their messages while the page loads (before the
// render process knows the host's origin, so the browser process decides).
TEST_F(SaffrelFrameMessages, AFrameOfAnotherSiteReachesNeitherTheHostNorItsWindow)
{
    struct Case
    {
        const char* what;
        const char* page;
    } cases[] = {
        {"frame of another site", "appframed.html"},
        {"page of the module's origin inside a frame of another site", "appcopyframed.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_events.clear();
        g_answer = [](const JSEventRecord&) { return std::string("answered"); };
        std::string id = OpenIn(Page(c.page), RECT{0, 0, 400, 300});
        ASSERT_FALSE(id.empty()) << Describe();
        // the page's load event comes after the frame's script has run
        ASSERT_TRUE(WaitForReport(id, "loaded")) << Describe();
        // the page's own main frame, once the host has told it the host window
        std::string result;
        CEF_ArgList none;
        ASSERT_EQ(1, RetValueOnceAnswered(id, "forge", none, result)) << Describe();
        EXPECT_EQ("ok", result);
        ASSERT_TRUE(WaitForReport(id, "forged")) << Describe();

        EXPECT_TRUE(Reports(id, "frame async").empty()) << "the frame's call reached the host\n" << Describe();
        EXPECT_FALSE(IsZoomed(parent_)) << "the frame maximised the host's window";
        EXPECT_TRUE(Events(id, "ExcuteFunction").empty()) << "a request reached the host's handler\n" << Describe();
        EXPECT_FALSE(HasEvent(id, "Evt_OpenNewUrl", 0, "from=")) << Describe();
        EXPECT_FALSE(HasEvent(id, "Evt_RetSetWebTitle", 1, "forged")) << Describe();
        // where the module's address landed is the browser's word alone
        EXPECT_FALSE(HasEvent(id, "Evt_PageOrigin", 0, "other.test")) << Describe();
        EXPECT_TRUE(HasEvent(id, "Evt_PageOrigin", 0, "http://saffrel.test")) << Describe();
    }
    g_answer = nullptr;
}
