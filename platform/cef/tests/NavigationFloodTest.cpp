// A frame of another site that sends itself, at every turn of its script, to
// a big page of its own site (a new query each time), in the real layer: the
// test program is also the render process, the home page and the frame come
// from files through the page map or from a real server on the loopback
// network. A navigation the frame's next one supersedes is called off where
// it stands, and what the frame's share has fetched and not handed on is
// bounded, so the browser process (this one) does not grow with the flood
// and the home page keeps its pace.
#include <winsock2.h>

#include "RecordingClient.h"
#include "StandInSuite.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Render-process side: "app.sendMessage(name, [])" reaches the browser process.
const char kAppExtension[] =
    "var app;if (!app)  app = {};(function() {  app.sendMessage = function(name, arguments) {    native function "
    "sendMessage();    return sendMessage(name, arguments);  };})();";

class RenderSide : public CefV8Handler
{
public:
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args, CefRefPtr<CefV8Value>&,
                 CefString& exception) override
    {
        if (name != "sendMessage" || args.empty() || !args[0]->IsString()) {
            exception = "Invalid method arguments";
            return true;
        }
        CefRefPtr<CefBrowser> browser = CefV8Context::GetCurrentContext()->GetBrowser();
        browser->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create(args[0]->GetStringValue()));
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

// The memory this process (the browser process) has committed for itself.
size_t BrowserProcessBytes()
{
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof pmc;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS*)&pmc, sizeof pmc)) return 0;
    return pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage;
}

// The page a frame sits in: its own timer counts on, and says so every tick.
std::string TickingHome(const std::string& frame)
{
    return "<html><body><script>var ticks = 0;"
           "setInterval(function () { app.sendMessage('home-tick', []); }, 30);"
           "</script><iframe src=\"" + frame + "\"></iframe></body></html>";
}

// A page that sends its frame to page (relative, with a new query) at every
// turn of its script, from its first line on: the big page is such a page too.
std::string FloodingPage(const std::string& page, size_t filler)
{
    return "<html><body><script>app.sendMessage('flooding', []); var n = 0;"
           "(function go() { location.href = '" + page + "?' + (++n) + '-' + Math.random(); setTimeout(go, 0); })();"
           "</script><p>" + std::string(filler, 'b') + "</p></body></html>";
}

// A loopback server that answers every request for a path starting with
// /big with the big page, and any other with the small one that starts the
// flood. It counts the big answers sent whole and those the client let go
// before their end (a fetch called off).
class FloodServer
{
public:
    FloodServer(const std::string& start, const std::string& big) : start_(start), big_(big)
    {
        listener_ = testsupport::ListenOnLoopback(&port_, 64);
        accepter_ = std::thread([this] { Accept(); });
    }
    ~FloodServer()
    {
        stop_ = true;
        closesocket(listener_);
        accepter_.join();
        for (auto& t : talks_) t.join();
    }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int bigAsked() const { return bigAsked_; }
    int bigWhole() const { return bigWhole_; }
    int bigCut() const { return bigCut_; }

private:
    void Accept()
    {
        for (;;) {
            SOCKET s = accept(listener_, nullptr, nullptr);
            if (s == INVALID_SOCKET) return;
            talks_.emplace_back([this, s] { Talk(s); });
        }
    }
    void Talk(SOCKET s)
    {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const int n = recv(s, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, (size_t)n);
        }
        const bool big = request.compare(0, 8, "GET /big") == 0;
        if (big) ++bigAsked_;
        // sent from the one copy: the server, in this process too, adds little to what is measured
        const std::string& body = big ? big_ : start_;
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n";
        const bool whole = SendAll(s, head) && SendAll(s, body);
        if (big) ++(whole ? bigWhole_ : bigCut_);
        closesocket(s);
    }
    bool SendAll(SOCKET s, const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            if (stop_) return false;
            const int n = send(s, bytes.data() + sent, (int)std::min<size_t>(bytes.size() - sent, 65536), 0);
            if (n <= 0) return false;
            sent += (size_t)n;
        }
        return true;
    }
    const std::string start_, big_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> bigAsked_{0}, bigWhole_{0}, bigCut_{0};
    std::thread accepter_;
    std::vector<std::thread> talks_;   // the accepting thread's only, joined once it has ended
};

class CefNavigationFlood : public StandInSuite<RecordingClient>
{
protected:
    static void SetUpTestSuite()
    {
        NewFolder();
        // the home page and a site of its own for the frame, from files
        CreateDirectoryW(temp_->file(L"home").c_str(), nullptr);
        CreateDirectoryW(temp_->file(L"flood").c_str(), nullptr);
        testsupport::WriteFileBytes(temp_->file(L"flood\\start.html"), FloodingPage("big.html", 0));
        testsupport::WriteFileBytes(temp_->file(L"flood\\big.html"), FloodingPage("big.html", kBigBytes));
        testsupport::WriteFileBytes(temp_->file(L"home\\files.html"), TickingHome("http://flood.test/start.html"));
        const std::string map = "http://navhome.test/ = " + CefString(temp_->file(L"home")).ToString() + "\r\n" +
                                "http://flood.test/ = " + CefString(temp_->file(L"flood")).ToString() + "\r\n";
        StartLayer(L"cef-navflood", map, CefSettings(), g_app.get());
    }

    static const size_t kBigBytes = (size_t)7 << 20;
};
const size_t CefNavigationFlood::kBigBytes;

}  // namespace

// The frame floods with 7 MiB pages: from files (read as fast as the disk
// gives them) and from a server of its own on the loopback network. The
// browser process grows by no more than a few of those pages while the home
// page's timer ticks 400 times (some 12 s at its pace), the frame asks for
// pages all along, and each superseded fetch from the server is let go
// before its end. Before, every navigation was fetched whole and queued for
// the UI thread, which dropped it only when it got to it: the process grew
// by hundreds of MiB in seconds until an allocation failed.
TEST_F(CefNavigationFlood, ANavigationFloodOfBigPagesDoesNotGrowTheBrowserProcess)
{
    FloodServer server(FloodingPage("/big.html", 0), FloodingPage("/big.html", kBigBytes));
    testsupport::WriteFileBytes(temp_->file(L"home\\served.html"), TickingHome(server.Origin() + "/start.html"));
    struct
    {
        const char* what;
        const char* home;
        bool served;
    } cases[] = {
        {"pages from files", "http://navhome.test/files.html", false},
        {"pages from a loopback server", "http://navhome.test/served.html", true},
    };
    // grown past this, the case is over: the process must not run out of memory
    const size_t kGiveUp = (size_t)600 << 20, kBound = (size_t)96 << 20;
    CefRefPtr<CefBrowser> b = Create("");
    for (auto& c : cases) {
        client_->Clear();
        b->GetMainFrame()->LoadURL(c.home);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return client_->Messages("flooding").size() >= 1; }, 60000))
            << c.what << ": the frame did not start";
        // what a page and its frame's first documents keep is there
        ASSERT_TRUE(testsupport::PumpUntil([&] { return client_->Messages("home-tick").size() >= 100; }, 60000))
            << c.what << ": the home page did not tick";
        const size_t start = BrowserProcessBytes();
        const size_t ticks = client_->Messages("home-tick").size();
        const int asked = server.bigAsked();
        size_t peak = start;
        const bool paced = testsupport::PumpUntil([&] {
            peak = std::max(peak, BrowserProcessBytes());
            return client_->Messages("home-tick").size() >= ticks + 400 || peak - start > kGiveUp;
        }, 120000);
        const double grewMib = (peak - start) / 1048576.0;
        printf("%s: browser process %.1f MiB, at most %.1f MiB more during 400 ticks of the home page; %d big pages "
               "asked of the server (%d sent whole, %d let go before their end)\n", c.what, start / 1048576.0, grewMib,
               server.bigAsked() - asked, server.bigWhole(), server.bigCut());
        EXPECT_LT(peak - start, kBound) << c.what << ": the browser process grew by " << grewMib << " MiB";
        EXPECT_TRUE(paced && peak - start <= kGiveUp)
            << c.what << ": the home page ticked " << client_->Messages("home-tick").size() - ticks << " times";
        // the flood went on all along: the frame still asks for pages
        if (c.served) {
            const int now = server.bigAsked();
            EXPECT_TRUE(testsupport::PumpUntil([&] { return server.bigAsked() > now; }, 60000))
                << c.what << ": the frame stopped asking";
            EXPECT_GT(server.bigAsked() - asked, 20) << c.what;
            // the fetches its next navigation superseded were stopped where they stood
            EXPECT_GT(server.bigCut(), 0) << c.what << ": " << server.bigWhole() << " big pages read whole";
        }
        EXPECT_EQ(0u, client_->Count("terminated:")) << c.what;
        if (peak - start > kGiveUp) break;
    }
    b->GetMainFrame()->LoadURL("about:blank");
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
