// A hostile frame of another site against the browser's frame records, in
// the real layer: the test program is also the render process; the home
// page and the hostile site come from files through the page map. What the
// hostile frame sends to the home origin stays marked as its doing however
// the document goes on.
#include <winsock2.h>

#include "RecordingClient.h"
#include "StandInSuite.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Render-process side: app.sendMessage(name) reaches the browser process;
// app.report(tag) sends "landed:<tag>:<verdict>", the verdict the embedder
// would make for the bridge: "wholly" when the frame and every frame above it
// are of its origin and none is marked as sent there by another origin; and
// "mark:<tag>:<mark>", the frame's own mark alone ("elsewhere" or "own"),
// which is all that tells an opaque frame's reason apart.
const char kAppExtension[] =
    "var app;if (!app)  app = {};(function() {"
    "  app.sendMessage = function(name) { native function sendMessage(); return sendMessage(name); };"
    "  app.report = function(tag) { native function report(); return report(tag); };"
    "})();";

std::string Verdict(CefRefPtr<CefFrame> frame)
{
    if (!frame.get()) return "none";
    const std::string origin = frame->GetSecurityOrigin().ToString();
    if (origin.empty() || frame->IsStartedByOtherOrigin()) return "marked";
    int hops = 0;
    for (CefRefPtr<CefFrame> up = frame->GetParent(); up.get(); up = up->GetParent())
        if (++hops > 8 || up->GetSecurityOrigin().ToString() != origin || up->IsStartedByOtherOrigin())
            return "marked";
    return "wholly";
}

std::string Mark(CefRefPtr<CefFrame> frame)
{
    if (!frame.get()) return "none";
    return frame->IsStartedByOtherOrigin() ? "elsewhere" : "own";
}

class RenderSide : public CefV8Handler
{
public:
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args, CefRefPtr<CefV8Value>&,
                 CefString& exception) override
    {
        if (args.empty() || !args[0]->IsString()) {
            exception = "Invalid method arguments";
            return true;
        }
        CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
        std::string message = args[0]->GetStringValue();
        CefRefPtr<CefBrowser> browser = context->GetBrowser();
        if (name == "report") {
            CefRefPtr<CefFrame> frame = context->GetFrame();
            browser->SendProcessMessage(PID_BROWSER,
                                        CefProcessMessage::Create("mark:" + message + ":" + Mark(frame)));
            message = "landed:" + message + ":" + Verdict(frame);
        }
        browser->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create(message));
        return true;
    }
    IMPLEMENT_REFCOUNTING(RenderSide);
};

class TestApp : public CefApp, public CefRenderProcessHandler
{
public:
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
    void OnWebKitInitialized() override { CefRegisterExtension("v8/app", kAppExtension, new RenderSide()); }
    IMPLEMENT_REFCOUNTING(TestApp);
};
CefRefPtr<TestApp> g_app;

// ---------------------------------------------------------------------------
// Browser-process side

// The home page: it frames what it is given.
std::string HomePage(const std::vector<std::string>& frames)
{
    std::string page = "<html><body>";
    for (auto& f : frames) page += "<iframe src=\"" + f + "\"></iframe>";
    return page + "</body></html>";
}

// A page of the hostile site that sends its frame where its query says.
const char kAway[] = "<html><body><script>"
                     "location.href = location.href.substring(location.href.indexOf('?') + 1);"
                     "</script></body></html>";

// A page of the home origin that reports its verdict; sent there as "sent",
// it goes on to a page of its own origin by itself.
const char kLanding[] = "<html><body><script>"
                        "var tag = location.href.substring(location.href.indexOf('?') + 1);"
                        "app.report(tag);"
                        "if (tag == 'sent') setTimeout(function () { location.href = 'landing.html?again'; }, 0);"
                        "</script></body></html>";

// A page of the home origin that reports and frames one of its own origin.
const char kNest[] = "<html><body><script>app.report('nest');</script>"
                     "<iframe src=\"landing.html?child\"></iframe>"
                     "<iframe srcdoc=\"<script>app.report('srcdoc');</script>\"></iframe></body></html>";

class CefHostile : public StandInSuite<RecordingClient>
{
protected:
    static void SetUpTestSuite()
    {
        NewFolder();
        for (const wchar_t* site : {L"home", L"hostile"})
            CreateDirectoryW(temp_->file(site).c_str(), nullptr);
        testsupport::WriteFileBytes(temp_->file(L"hostile\\away.html"), kAway);
        testsupport::WriteFileBytes(temp_->file(L"home\\landing.html"), kLanding);
        testsupport::WriteFileBytes(temp_->file(L"home\\nest.html"), kNest);
        std::string map;
        for (const char* site : {"home", "hostile"})
            map += std::string("http://") + site + ".test/ = " +
                   CefString(temp_->file(CefString(site).ToWString())).ToString() + "\r\n";
        StartLayer(L"cef-hostile", map, CefSettings(), g_app.get());
    }
    // The names of the messages that start with prefix, in order.
    std::vector<std::string> Named(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (auto& e : client_->EventsNamed("message:" + prefix)) out.push_back(e.substr(8));
        return out;
    }
};

}  // namespace

// A frame of another site sends itself to the home origin (a page that then
// goes on to another page of its origin by itself, and one that frames pages
// of its origin), and to about:blank, which takes its parent's origin. None
// of those documents, nor a frame inside them, is the home origin's own, on
// the render side (the verdict the embedder makes for the bridge) and in the
// browser's records; the home page's own frame is.
TEST_F(CefHostile, WhatAnotherSiteSentToTheHomeOriginStaysItsDoing)
{
    testsupport::WriteFileBytes(temp_->file(L"home\\top.html"),
                                HomePage({"landing.html?own",
                                             "http://hostile.test/away.html?http://home.test/landing.html?sent",
                                             "http://hostile.test/away.html?http://home.test/nest.html",
                                             "http://hostile.test/away.html?about:blank"}));
    CefRefPtr<CefBrowser> b = Create("http://home.test/top.html");
    const std::vector<std::string> tags = {"own", "sent", "again", "nest", "child", "srcdoc"};
    auto landed = [&](const std::string& tag) {
        std::vector<std::string> v;
        for (auto& m : Named("landed:" + tag + ":")) v.push_back(m.substr(m.rfind(':') + 1));
        return v;
    };
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        for (auto& t : tags)
            if (landed(t).empty()) return false;
        return true;
    }, 60000)) << "not every page reported";
    // the frame sent to about:blank has committed it
    auto blankFrames = [&] {
        std::vector<int64> ids;
        b->GetFrameIdentifiers(ids);
        size_t n = 0;
        for (int64 id : ids) {
            CefRefPtr<CefFrame> f = b->GetFrame(id);
            n += f.get() && !f->IsMain() && f->GetURL().ToString() == "about:blank";
        }
        return n;
    };
    ASSERT_TRUE(testsupport::PumpUntil([&] { return blankFrames() >= 1; }, 60000)) << "no frame at about:blank";
    for (auto& t : tags) {
        const std::vector<std::string> v = landed(t);
        ASSERT_EQ(1u, v.size()) << t;
        EXPECT_EQ(t == "own" ? "wholly" : "marked", v[0]) << t << " on the render side";
    }
    // the browser's records: every child frame of the home origin but the own one is marked
    std::vector<int64> ids;
    b->GetFrameIdentifiers(ids);
    size_t seen = 0;
    for (int64 id : ids) {
        CefRefPtr<CefFrame> f = b->GetFrame(id);
        if (!f.get() || f->IsMain()) continue;
        const std::string url = f->GetURL().ToString();
        ++seen;
        EXPECT_EQ(url.find("?own") != std::string::npos ? "wholly" : "marked", Verdict(f))
            << url << " in the browser's records (origin " << f->GetSecurityOrigin().ToString() << ")";
    }
    EXPECT_GE(seen, 5u);
    EXPECT_EQ(1u, blankFrames()) << "the frame sent to about:blank";
    EXPECT_EQ(0u, client_->Count("terminated:"));
}

// The home page's own sandboxed frames (a page of its origin, a srcdoc) are
// opaque, and so no frame of the home origin, but nobody else sent them
// there: their mark says so, as their address's origin is the home page's
// own. What another site sends to the home origin is marked whether the
// frame it sends is sandboxed or not: a sandboxed frame of it that goes
// there, and a sandboxed frame it makes there.
TEST_F(CefHostile, TheHomePagesOwnSandboxedFrameIsNotMarkedAsSentByAnother)
{
    testsupport::WriteFileBytes(temp_->file(L"hostile\\boxes.html"),
                                "<html><body><iframe sandbox=\"allow-scripts\" "
                                "src=\"http://home.test/landing.html?hostile-boxed\"></iframe></body></html>");
    testsupport::WriteFileBytes(
        temp_->file(L"home\\boxed-top.html"),
        "<html><body>"
        "<iframe sandbox=\"allow-scripts\" src=\"landing.html?boxed\"></iframe>"
        "<iframe sandbox=\"allow-scripts\" srcdoc=\"<script>app.report('boxed-srcdoc');</script>\"></iframe>"
        "<iframe sandbox=\"allow-scripts\" "
        "src=\"http://hostile.test/away.html?http://home.test/landing.html?boxed-sent\"></iframe>"
        "<iframe src=\"http://hostile.test/boxes.html\"></iframe>"
        "</body></html>");
    CefRefPtr<CefBrowser> b = Create("http://home.test/boxed-top.html");
    const struct {
        const char* tag;
        const char* mark;
    } cases[] = {
        {"boxed", "own"},
        {"boxed-srcdoc", "own"},
        {"boxed-sent", "elsewhere"},
        {"hostile-boxed", "elsewhere"},
    };
    auto reported = [&](const std::string& kind, const std::string& tag) {
        std::vector<std::string> v;
        for (auto& m : Named(kind + ":" + tag + ":")) v.push_back(m.substr(m.rfind(':') + 1));
        return v;
    };
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        for (auto& c : cases)
            if (reported("landed", c.tag).empty() || reported("mark", c.tag).empty()) return false;
        return true;
    }, 60000)) << "not every page reported";
    for (auto& c : cases) {
        // opaque either way: no bridge for any of them
        EXPECT_EQ(std::vector<std::string>{"marked"}, reported("landed", c.tag)) << c.tag;
        EXPECT_EQ(std::vector<std::string>{c.mark}, reported("mark", c.tag)) << c.tag << " on the render side";
    }
    // the browser's records: the frame of each reporting page by its address
    // (the srcdoc one is the only about:srcdoc)
    std::vector<int64> ids;
    b->GetFrameIdentifiers(ids);
    size_t seen = 0;
    for (int64 id : ids) {
        CefRefPtr<CefFrame> f = b->GetFrame(id);
        if (!f.get()) continue;
        const std::string url = f->GetURL().ToString();
        for (auto& c : cases) {
            const bool srcdoc = std::string(c.tag) == "boxed-srcdoc";
            if (srcdoc ? url != "about:srcdoc" : url != std::string("http://home.test/landing.html?") + c.tag) continue;
            ++seen;
            EXPECT_EQ(c.mark, Mark(f)) << url << " in the browser's records (origin "
                                       << f->GetSecurityOrigin().ToString() << ")";
        }
    }
    EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), seen) << "frames of the reporting pages in the browser's records";
    EXPECT_EQ(0u, client_->Count("terminated:"));
}

int main(int argc, char** argv)
{
    g_app = new TestApp();
    int code = CefExecuteProcess(CefMainArgs(GetModuleHandleW(nullptr)), g_app.get());
    if (code >= 0) return code;
    ::testing::InitGoogleTest(&argc, argv);
    int r = RUN_ALL_TESTS();
    g_app = nullptr;
    return r;
}
