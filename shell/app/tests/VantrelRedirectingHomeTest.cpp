// A home address whose server sends the program on: the configured home page
// is http://127.0.0.1:A/, which a server on the loopback network answers with
// a redirect to the same host on another port, where the home page is. The
// real program, with the GPS server simulator as its server, logs in from the
// page where the address landed.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const wchar_t kFrameworkClass[] = L"ToskarWindowClass";
const DWORD kLoginMs = 240000;   // start, page load and login under emulation

// Two listeners on 127.0.0.1: the home address, answered with a redirect to
// the other one, which serves the home page and its script from files.
class RedirectingHomeServer
{
public:
    RedirectingHomeServer(const std::wstring& page, const std::wstring& script) : page_(page), script_(script) {}
    ~RedirectingHomeServer()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (SOCKET s : listeners_)
            if (s != INVALID_SOCKET) closesocket(s);
    }
    bool Start()
    {
        for (int i = 0; i < 2; ++i)
            if ((listeners_[i] = testsupport::ListenOnLoopback(&ports_[i], 8)) == INVALID_SOCKET) return false;
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    int HomePort() const { return ports_[0]; }
    int PagePort() const { return ports_[1]; }

private:
    void Serve()
    {
        while (!stop_) {
            fd_set ready;
            FD_ZERO(&ready);
            for (SOCKET s : listeners_) FD_SET(s, &ready);
            timeval wait = {0, 200000};
            if (select(0, &ready, nullptr, nullptr, &wait) <= 0) continue;
            for (int i = 0; i < 2; ++i)
                if (FD_ISSET(listeners_[i], &ready)) Answer(accept(listeners_[i], nullptr, nullptr), i == 0);
        }
    }
    void Answer(SOCKET c, bool home)
    {
        if (c == INVALID_SOCKET) return;
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            int n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, (size_t)n);
        }
        const size_t start = request.find(' ') + 1, end = request.find(' ', start);
        const std::string path = start && end != std::string::npos ? request.substr(start, end - start) : "";
        std::string reply;
        std::string body;
        if (home) {
            reply = "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(PagePort()) +
                    "/index.html\r\n\r\n";
        } else if ((path == "/index.html" && testsupport::ReadFileBytes(page_, &body)) ||
                   (path == "/home.js" && testsupport::ReadFileBytes(script_, &body))) {
            reply = std::string("HTTP/1.0 200 OK\r\nContent-Type: ") +
                    (path == "/home.js" ? "application/javascript" : "text/html") +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        } else {
            reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        }
        for (size_t sent = 0; sent < reply.size();) {
            int n = send(c, reply.data() + sent, (int)(reply.size() - sent), 0);
            if (n <= 0) break;
            sent += (size_t)n;
        }
        closesocket(c);
    }

    std::wstring page_, script_;
    SOCKET listeners_[2] = {INVALID_SOCKET, INVALID_SOCKET};
    int ports_[2] = {0, 0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

// The shell and the browser both take the home origin from where the address
// landed: the page's login reaches the server and the shell says so.
TEST(VantrelRedirectingHome, AHomeAddressAnsweredWithARedirectLogsIn)
{
    ProgramRun run;
    ASSERT_TRUE(run.sim.Start("gps_sim_terminal.py",
                              "--departments 1 --vehicles 2 --rate 5 --user operator --password pw-7"))
        << run.sim.Log();
    // the program's home page document, with the login values, written by the start below
    RedirectingHomeServer server(run.priv.file(L"index.html"), run.inst.Path(L"Home\\home.js"));
    ASSERT_TRUE(server.Start());
    const std::wstring home = L"http://127.0.0.1:" + std::to_wstring(server.HomePort()) + L"/";
    run.homePage = home.c_str();
    const std::string login = "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", \"ip\": "
                              "\"127.0.0.1\", \"port\": \"" + std::to_string(run.sim.port()) + "\"};\n";
    ASSERT_NO_FATAL_FAILURE(run.StartProgram(login, "", L"--log-severity=info", kFrameworkClass));
    const std::string landed = "http://127.0.0.1:" + std::to_string(server.PagePort());
    auto describe = [&] {
        std::string console;
        for (auto& l : PageConsole(run.inst, "")) console += l + "\n";
        return "\n--- page console ---\n" + console + "--- simulator ---\n" + run.sim.Log() +
               "--- program log ---\n" + LogText(run.inst);
    };
    ASSERT_TRUE(run.sim.WaitForLog("LOGIN operator", (int)kLoginMs)) << describe();
    EXPECT_TRUE(PageConsole(run.inst, "state: The shell does not answer").empty()) << describe();
    EXPECT_NE(std::string::npos, LogText(run.inst).find("the home origin is " + landed)) << describe();
}
