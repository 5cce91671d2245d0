// Small fixtures shared by the tests: temporary folders, the folder of the
// running test program, and Linux-side peers started from a Windows test.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Folder of the running executable, ending in a backslash.
std::wstring ExeFolder();

// A fresh folder under the test's temporary folder, removed with its content.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& path() const { return path_; }   // no trailing backslash
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }
private:
    std::wstring path_;
};

// Deletes a folder tree; ignores what cannot be deleted.
void RemoveTree(const std::wstring& path);

bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
// For a file other test processes may read at the same time (settings beside
// the executables): leaves it alone when it already holds these bytes, else
// replaces it whole in one step, so a reader never sees it half written.
bool ReplaceFileBytes(const std::wstring& path, const std::string& bytes);
bool ReadFileBytes(const std::wstring& path, std::string* bytes);

// Today's log of a module, in the Log folder beside this program ("" when
// there is none yet). Every test process of the folder writes to it.
std::string TodaysModuleLog(const wchar_t* module);
// The lines of a log that one process wrote (its [PID=...] tag), each with "\n".
std::string LinesOfProcess(const std::string& log, DWORD pid = GetCurrentProcessId());

// A free TCP port on 127.0.0.1 (bound once and released). Another process may
// take it before it is used: peers should bind port 0 themselves (SimulatorPeer)
// or be started with UnixPeer::StartListening, which retries on a collision.
int FreeLoopbackPort();

// A socket listening on 127.0.0.1 at a port the system chose (in *port), for
// a server of this process; INVALID_SOCKET when it could not listen. Winsock
// stays started for the process, so the caller only closes the socket.
SOCKET ListenOnLoopback(int* port, int backlog);

// A loopback port that refuses every connection for the object's lifetime: it
// stays bound without listening, so no other process can take it meanwhile.
class ClosedLoopbackPort
{
public:
    ClosedLoopbackPort();
    ~ClosedLoopbackPort();
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;
    int port() const { return port_; }
private:
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = -1;
};

// A long-running program of the Linux side (a peer: simulator, proxy, server).
// Wine starts Unix executables through CreateProcess but gives no usable
// process handle, so the peer runs under tools/peer_guard.py, which records
// its pid for Stop (and the destructor) and ends the peer when this test
// process is gone, however it ended. The command line is one shell command
// without double quotes, e.g. "/usr/bin/tinyproxy -d -c /tmp/x.conf".
class UnixPeer
{
public:
    UnixPeer() = default;
    ~UnixPeer() { Stop(); }
    UnixPeer(const UnixPeer&) = delete;
    UnixPeer& operator=(const UnixPeer&) = delete;
    bool Start(const std::string& commandLine);
    // For a peer that listens on the loopback port its command line names:
    // commandFor(port) builds the command for a free port; when the peer ends
    // before it listens (another process took the port) it is started again
    // on another one. fixedPort > 0: that port only, tried once. Returns the
    // port it listens on, or 0 (see error()).
    int StartListening(const std::function<std::string(int port)>& commandFor, int timeoutMs = 20000,
                       int fixedPort = 0);
    void Stop();
    const std::string& error() const { return error_; }
private:
    bool Spawn(const std::string& commandLine, int listenPort, const std::string& readyFile);
    std::string pidFile_;
    std::string error_;
};

// Runs one shell command on the Linux side and waits for it; returns its exit
// status, or -1 when it could not be started or did not finish in time.
int RunUnix(const std::string& commandLine, int timeoutMs);

// "/tmp/x.png" -> "Z:\tmp\x.png" (Wine maps Z: to the Unix root).
std::wstring UnixPathToWine(const std::string& unixPath);

// Waits until something accepts TCP connections on 127.0.0.1:port.
bool WaitForPort(int port, int timeoutMs);

// The source tree's root as a Unix path (set at build time), for scripts under tools/.
std::string SourceDirUnix();
// The build folder as a Unix path (set at build time): wine-run and bin/.
std::string BinaryDirUnix();

// Waits for a thread the test started. One still running after timeoutMs is
// stuck (a deadlock in the code under test) and still uses the test's
// objects: the process ends at once with a line naming it, instead of
// hanging until the run's time-out.
void JoinThreadOrEnd(HANDLE thread, int timeoutMs, const char* what);

// Where the process waits: each wait of these helpers marks itself (the
// caller's file and line, its bound) while it lasts, so a test process that
// runs out of its time says where it was (CaseWatch.cpp).
class WaitMark
{
public:
    WaitMark(const char* file, int line, int timeoutMs);
    ~WaitMark();
    WaitMark(const WaitMark&) = delete;
    WaitMark& operator=(const WaitMark&) = delete;
    // "waiting at file:line (bound N s, M s so far)", or where the last wait
    // was when none is under way.
    static std::string Describe();
private:
    const char* file_;
    int line_, timeoutMs_;
    DWORD start_;
    WaitMark* outer_;
};

// Waits until pred() holds, checking every stepMs; false after timeoutMs.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs, int stepMs = 20,
               const char* file = __builtin_FILE(), int line = __builtin_LINE());
// The same for a thread with windows: runs its messages while it waits
// (pred is checked after each batch and at least every stepMs).
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 30000, int stepMs = 10,
               const char* file = __builtin_FILE(), int line = __builtin_LINE());
// Runs the thread's messages for ms (timers and posted work of its windows).
void PumpFor(int ms);
// Runs the thread's messages until every message posted to it before the
// call has run (a marker posted behind them comes out); false after timeoutMs.
bool PumpPosted(int timeoutMs = 10000);
// Runs the thread's messages until a timer of intervalMs set now has fired
// ticks times: a timer of the same interval that should have gone (or work it
// should have started) would have shown itself by then.
bool PumpTimerTicks(int intervalMs, int ticks, int timeoutMs = 10000);

// Starts this test program again with args and waits for it; its exit code,
// 0xFFFFFFFF when it did not start, 0xFFFFFFFE when it did not end within
// timeoutMs (it is then ended). *pid (when given) gets its process id.
DWORD RunSelf(const std::wstring& args, DWORD* pid = nullptr, int timeoutMs = 60000);

// Runs one case of this test program in a child process while this thread
// goes on handling its window messages (the child talks to its windows). The
// case is named DISABLED_..., so the program's own run skips it: it runs only
// here. Its exit code, as RunSelf gives it.
DWORD RunOwnCasePumping(const std::wstring& fullName, int timeoutMs = 60000);

// A fresh folder under /tmp that both sides see (peer configurations, scripts,
// logs), removed with its content.
class UnixTempDir
{
public:
    UnixTempDir();
    ~UnixTempDir();
    UnixTempDir(const UnixTempDir&) = delete;
    UnixTempDir& operator=(const UnixTempDir&) = delete;
    const std::string& root() const { return unix_; }
    std::string Unix(const std::string& file) const { return unix_ + "/" + file; }
    std::wstring Win(const std::string& file) const { return UnixPathToWine(Unix(file)); }
    bool Write(const std::string& file, const std::string& bytes) const;
    std::string Read(const std::string& file) const;   // "" when missing
    bool WaitForText(const std::string& file, const std::string& text, int timeoutMs) const;
private:
    std::string unix_;
};

// A GPS server simulator from tools/ (gps_sim.py or a script built on it) with
// its event log, in a folder of its own. It binds a port of its own choosing
// and names it in its log ("LISTEN <port>"), so tests running side by side
// never race for a port; it ends with this object or with the test process.
class SimulatorPeer
{
public:
    SimulatorPeer() = default;
    virtual ~SimulatorPeer() { Stop(); }
    SimulatorPeer(const SimulatorPeer&) = delete;
    SimulatorPeer& operator=(const SimulatorPeer&) = delete;
    // tool: a file under tools/; options: its own options; scriptJson: steps
    // for the first connection (gps_sim.py's --script), if any; fixedPort: a
    // port to listen on again (a restart), 0 for one of its own choosing.
    bool Start(const std::string& tool, const std::string& options = std::string(),
               const std::string& scriptJson = std::string(), int timeoutMs = 20000, int fixedPort = 0);
    void Stop() { peer_.Stop(); }
    int port() const { return port_; }
    std::string Log() const { return dir_.Read("sim.log"); }
    // Waits until needle occurs count times in the log.
    bool WaitForLog(const std::string& needle, int timeoutMs, int count = 1, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE()) const;
    int Occurrences(const std::string& needle) const;
    const UnixTempDir& dir() const { return dir_; }
private:
    UnixTempDir dir_;
    UnixPeer peer_;
    int port_ = 0;
};

// Holds a lock shared by all test processes of a run (a named mutex), for
// tests that must use what the platform fixes for all of them: the dump
// folder, files beside the executables. Waits at most timeoutMs; check held().
class SharedResourceLock
{
public:
    explicit SharedResourceLock(const std::wstring& name, int timeoutMs = 120000);
    ~SharedResourceLock();
    SharedResourceLock(const SharedResourceLock&) = delete;
    SharedResourceLock& operator=(const SharedResourceLock&) = delete;
    bool held() const { return held_; }
private:
    HANDLE mutex_ = NULL;
    bool held_ = false;
};

// Makes a fresh temporary folder the working folder for the object's lifetime,
// for code that writes files relative to it (the working folder of every
// test process is the shared build/bin).
class ScopedWorkingFolder
{
public:
    ScopedWorkingFolder();
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
    const std::wstring& path() const { return dir_.path(); }
private:
    TempDir dir_;
    std::wstring previous_;
};

// The header for reading or making w x h pixels as 32-bit BGRA, top row first.
BITMAPINFO TopDownBgra32(int w, int h);

// Pixels as read from the display or a window: 32-bit BGRA, top row first.
struct Pixels
{
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    COLORREF At(int x, int y) const
    {
        const size_t i = ((size_t)y * w + x) * 4;
        return RGB(px[i + 2], px[i + 1], px[i]);
    }
};

// A window of this process as it is drawn, whole (frame included), as top-down
// 32-bit BGRA rows, read from the window's own surface: other test processes'
// windows may lie over it on the shared display. False when it is no window.
bool CaptureWindow(HWND window, std::vector<unsigned char>* bgra, int* width, int* height);

}  // namespace testsupport
