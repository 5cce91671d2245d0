// The demo program (LinkDemo.exe) run as a user runs it, against the GPS server
// simulator (tools/gps_sim_terminal.py): its console output is read line by
// line, and every wait ends on a line or on its bound.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "SessionSeams.h"
#include "TestSupport.h"

namespace {

const char* const kUser = "operator";
const char* const kPassword = "demo-pass";
// The session's periods for the runs: the link check (every tenth connection
// cycle) every 2.5 s instead of 30 s, the on/off-line scan every 0.5 s, and
// the fleet asked for after 2 s of quiet instead of 7.
const wchar_t* const kShortTimings = L"--connect-cycle-ms 250 --scan-cycle-ms 500 --download-quiet-s 2";

typedef std::function<bool(const std::string&)> LineTest;

LineTest Contains(const std::string& text)
{
    return [text](const std::string& line) { return line.find(text) != std::string::npos; };
}

LineTest StartsWith(const std::string& text)
{
    return [text](const std::string& line) { return line.compare(0, text.size(), text) == 0; };
}

// tools/gps_sim_terminal.py on loopback, in a folder of its own.
class Simulator : public testsupport::SimulatorPeer
{
public:
    // port 0 takes one of its own choosing; a restart passes the port it had.
    bool Start(const std::string& options, int onPort = 0)
    {
        return SimulatorPeer::Start("gps_sim_terminal.py",
                                    std::string("--user ") + kUser + " --password " + kPassword + " --rate 20 " + options,
                                    std::string(), 15000, onPort);
    }
};

// LinkDemo.exe with its standard output on a pipe, collected line by line.
// Each run keeps the session's server index in a key of its own below this
// process's private one, never in the client's shared key.
class DemoRun
{
public:
    DemoRun() = default;
    DemoRun(const DemoRun&) = delete;
    DemoRun& operator=(const DemoRun&) = delete;
    ~DemoRun()
    {
        if (process_) {
            if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 10000);
            CloseHandle(process_);
        }
        if (thread_) {
            WaitForSingleObject(thread_, 10000);
            CloseHandle(thread_);
        }
        if (readPipe_) CloseHandle(readPipe_);
    }

    bool Start(int port, int seconds)
    {
        SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
        HANDLE writePipe = NULL;
        if (!CreatePipe(&readPipe_, &writePipe, &sa, 0)) return false;
        SetHandleInformation(readPipe_, HANDLE_FLAG_INHERIT, 0);
        std::wstring exe = testsupport::ExeFolder() + L"LinkDemo.exe";
        static int runs = 0;
        regKey_ = g_privateSessionRegKey.path + "demo" + std::to_string(++runs);
        std::wstring cmd = L"\"" + exe + L"\" --reg-key " + std::wstring(regKey_.begin(), regKey_.end()) + L" " +
                           kShortTimings + L" 127.0.0.1 " + std::to_wstring(port) + L" " +
                           std::wstring(kUser, kUser + strlen(kUser)) + L" - " + std::to_wstring(seconds);
        // as the demo run passes it: through the environment, never on the command line
        SetEnvironmentVariableW(L"LINKDEMO_PASSWORD", std::wstring(kPassword, kPassword + strlen(kPassword)).c_str());
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = writePipe;
        si.hStdError = writePipe;
        PROCESS_INFORMATION pi = {};
        BOOL ok = CreateProcessW(exe.c_str(), &cmd[0], NULL, NULL, TRUE, 0, NULL, testsupport::ExeFolder().c_str(),
                                 &si, &pi);
        SetEnvironmentVariableW(L"LINKDEMO_PASSWORD", nullptr);
        // Our copy of the write end goes at once, so the pipe ends with the program.
        CloseHandle(writePipe);
        if (!ok) return false;
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        thread_ = CreateThread(NULL, 0, &DemoRun::ReadThread, this, 0, NULL);
        return thread_ != NULL;
    }

    // Index of the first line from `from` on that passes the test, waiting up
    // to timeoutMs for it; -1 when it did not come or the program ended first.
    int WaitLine(const LineTest& test, int timeoutMs, int from = 0)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        int found = -1;
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            found = FindLocked(test, from);
            return found >= 0 || ended_;
        });
        return found;
    }
    int First(const LineTest& test, int from = 0)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return FindLocked(test, from);
    }
    int Last(const LineTest& test)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = (int)lines_.size() - 1; i >= 0; --i)
            if (test(lines_[i])) return i;
        return -1;
    }
    // The server index the run's session stored in its own key; -1 when none.
    int StoredServerIndex() const
    {
        HKEY key = NULL;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, regKey_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
        DWORD value = 0, size = sizeof value, type = 0;
        const LONG r = RegQueryValueExA(key, CBaseLoginInfo::kRegServerIndex, NULL, &type, (BYTE*)&value, &size);
        RegCloseKey(key);
        return r == ERROR_SUCCESS && type == REG_DWORD ? (int)value : -1;
    }
    // The whole output so far, for failure messages.
    std::string Output()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string all;
        for (const std::string& l : lines_) all += "  | " + l + "\n";
        return all;
    }

private:
    int FindLocked(const LineTest& test, int from)
    {
        for (int i = from < 0 ? 0 : from; i < (int)lines_.size(); ++i)
            if (test(lines_[i])) return i;
        return -1;
    }

    static DWORD WINAPI ReadThread(LPVOID param)
    {
        DemoRun* self = static_cast<DemoRun*>(param);
        std::string partial;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(self->readPipe_, buffer, sizeof buffer, &got, NULL) && got > 0) {
            partial.append(buffer, got);
            std::lock_guard<std::mutex> lock(self->mutex_);
            size_t nl;
            while ((nl = partial.find('\n')) != std::string::npos) {
                std::string line = partial.substr(0, nl);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                self->lines_.push_back(line);
                partial.erase(0, nl + 1);
            }
            self->cv_.notify_all();
        }
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (!partial.empty()) self->lines_.push_back(partial);
        self->ended_ = true;
        self->cv_.notify_all();
        return 0;
    }

    std::string regKey_;
    HANDLE process_ = NULL;
    HANDLE readPipe_ = NULL;
    HANDLE thread_ = NULL;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

bool IsDepartmentLine(const std::string& l) { return StartsWith("department ")(l); }
bool IsVehicleLine(const std::string& l)
{
    return StartsWith("vehicle ")(l) && Contains(" in department ")(l);
}

// The download must be complete before the demo subscribes, whichever kind of
// record finishes last and whether or not any vehicle is announced.
struct OrderCase
{
    const char* name;
    const char* simOptions;
    const char* loaded;          // the counts of the "all data loaded" line
    LineTest firstKind, laterKind;   // records that must all arrive before the other kind's first
    const char* gpsLine;
};

}  // namespace

TEST(LinkDemoDownload, SubscribesOnceBothDownloadsAreCompleteInEveryOrderAndShowsOffLineVehicles)
{
    const OrderCase cases[] = {
        {"departments first",
         "--departments 3 --vehicles 8 --records-order departments-first --silent-vehicle 3 --silent-age 1794",
         "3 departments, 8 vehicles", IsDepartmentLine, IsVehicleLine, "gps vehicle "},
        {"vehicles first", "--departments 3 --vehicles 8 --records-order vehicles-first", "3 departments, 8 vehicles",
         IsVehicleLine, IsDepartmentLine, "gps vehicle "},
        {"no vehicles", "--departments 2 --vehicles 0 --stream-count 3", "2 departments, 0 vehicles", nullptr, nullptr,
         "gps terminal 13800000001 (not in the fleet)"},
    };
    const size_t n = sizeof cases / sizeof cases[0];
    // The runs wait out the session's quiet time before the records are asked
    // for; side by side they take that time once.
    Simulator sims[n];
    DemoRun demos[n];
    for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(sims[i].Start(cases[i].simOptions)) << cases[i].name;
        ASSERT_TRUE(demos[i].Start(sims[i].port(), 300)) << cases[i].name;
    }
    for (size_t i = 0; i < n; ++i) {
        const OrderCase& c = cases[i];
        DemoRun& demo = demos[i];
        SCOPED_TRACE(c.name);
        int loaded = demo.WaitLine(Contains(std::string("all data loaded: ") + c.loaded), 120000);
        ASSERT_GE(loaded, 0) << "no \"all data loaded\" line:\n" << demo.Output();
        EXPECT_GE(demo.WaitLine(StartsWith(c.gpsLine), 30000, loaded), 0) << "no GPS line:\n" << demo.Output();
        if (c.firstKind) {
            int lastFirst = demo.Last(c.firstKind);
            int firstLater = demo.First(c.laterKind);
            ASSERT_GE(lastFirst, 0) << demo.Output();
            ASSERT_GE(firstLater, 0) << demo.Output();
            EXPECT_LT(lastFirst, firstLater) << "the records did not come in the scripted order:\n" << demo.Output();
        }
    }

    // Vehicle 3's last pack was dated 6 s short of the silence limit (1800 s)
    // and the stream leaves it out: on-line when its record arrives, then the
    // scan reports it off-line (state 2).
    DemoRun& first = demos[0];
    EXPECT_GE(first.WaitLine(Contains("vehicle 100003: offline (was online)"), 90000), 0) << first.Output();
    EXPECT_LT(first.First(Contains("vehicle 100003: online")), 0) << first.Output();
}

// A server's names reach the console as text: a department name with an escape
// sequence and a line break neither colours the console nor forges a line.
TEST(LinkDemoDownload, ControlCharactersOfServerNamesArePrintedEscaped)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start("--departments 2 --vehicles 1 "
                          "--department-name '2=\\x1b[31mred\\r\\nvehicle 9 in department 1: forged / X'"));
    DemoRun demo;
    ASSERT_TRUE(demo.Start(sim.port(), 300));
    ASSERT_GE(demo.WaitLine(Contains("all data loaded"), 120000), 0) << demo.Output();
    const std::string shown = "department 1002 (parent 1001): \\x1B[31mred\\x0D\\x0Avehicle 9 in department 1: forged / X";
    EXPECT_GE(demo.First([&](const std::string& l) { return l == shown; }), 0) << demo.Output();
    EXPECT_LT(demo.First(StartsWith("vehicle 9 ")), 0) << "a forged line:\n" << demo.Output();
    EXPECT_LT(demo.First([](const std::string& l) { return l.find_first_of("\x1b\r") != std::string::npos; }), 0)
        << "a control character reached the console:\n" << demo.Output();
}

TEST(LinkDemoReconnect, ServerRestartOnTheSamePortIsReconnectedAndPositionsResume)
{
    const std::string options = "--departments 2 --vehicles 4";
    Simulator sim;
    ASSERT_TRUE(sim.Start(options));
    DemoRun demo;
    ASSERT_TRUE(demo.Start(sim.port(), 300));
    int gps = demo.WaitLine(StartsWith("gps vehicle "), 120000);
    ASSERT_GE(gps, 0) << demo.Output();
    EXPECT_GE(demo.First(Contains("link state: logged in (was down)")), 0) << demo.Output();

    sim.Stop();
    int down = demo.WaitLine(Contains("link state: down (was logged in)"), 30000, gps);
    ASSERT_GE(down, 0) << "the lost link was not shown:\n" << demo.Output();
    const int port = sim.port();
    ASSERT_TRUE(sim.Start(options, port)) << "the simulator did not listen again on port " << port;

    // The link check runs every tenth supervision cycle (2.5 s here).
    int again = demo.WaitLine(Contains("reconnected (reconnection 1)"), 120000, down);
    ASSERT_GE(again, 0) << "no reconnection:\n" << demo.Output();
    EXPECT_GE(demo.WaitLine(Contains("link state: logged in (was down)"), 10000, down), 0) << demo.Output();
    EXPECT_GE(demo.WaitLine(StartsWith("gps vehicle "), 30000, again), 0)
        << "positions did not resume after the reconnection:\n" << demo.Output();
    EXPECT_LT(demo.First(Contains("all data loaded"), again), 0) << "the fleet is kept across a reconnection";
    // A reconnection connects to the server list's entry and stores its index:
    // in the run's own key.
    EXPECT_EQ(0, demo.StoredServerIndex()) << "no server index in the run's key";
}
