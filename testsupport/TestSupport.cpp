/*
 * Gives tests temporary folders, child processes, Linux peers, loopback sockets, bounded waits and
 * window pixels, for a Windows program running under Wine. Linux programs yield no process handle,
 * so both sides talk through small files under /tmp (pid, ready state, exit status, log), which
 * this side polls through drive Z:. The polling goes through WaitUntil; threads with windows use
 * PumpUntil instead. Both put a WaitMark on a process-wide list, from which Describe tells where
 * the process waits. Temporary names join the process id and a counter, so test processes running
 * side by side do not collide.
 */
#include "TestSupport.h"
#include "FileCopy.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#ifndef GPS_SOURCE_DIR
#define GPS_SOURCE_DIR ""
#endif
#ifndef GPS_BINARY_DIR
#define GPS_BINARY_DIR ""
#endif

namespace testsupport {

std::wstring ExeFolder()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L'\\') + 1);
}

std::string TodaysModuleLog(const wchar_t* module)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t name[64];
    swprintf(name, 64, L"Log\\%ls_%04d%02d%02d.log", module, now.wYear, now.wMonth, now.wDay);
    std::string bytes;
    ReadFileBytes(ExeFolder() + name, &bytes);
    return bytes;
}

std::string LinesOfProcess(const std::string& log, DWORD pid)
{
    char tag[32];
    // The pid is padded to five places: 312 gives "[PID=  312]", and a pid of six digits is
    // printed in full.
    snprintf(tag, sizeof tag, "[PID=%5lu]", (unsigned long)pid);
    std::string own;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        // A last line without a newline still counts; it gains one in the result.
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        if (line.find(tag) != std::string::npos) own += line + "\n";
        at = end + 1;
    }
    return own;
}

TempDir::TempDir()
{
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static LONG counter = 0;
    // CreateDirectoryW fails on a name that exists, such as a folder left by an earlier process
    // with the same pid, and the counter then gives the next name. Success therefore means that
    // the folder is new and belongs to this object alone.
    for (;;) {
        wchar_t name[64];
        swprintf(name, 64, L"gpst_%lu_%ld", GetCurrentProcessId(), InterlockedIncrement(&counter));
        path_ = std::wstring(base) + name;
        if (CreateDirectoryW(path_.c_str(), NULL)) break;
    }
}

TempDir::~TempDir() { RemoveTree(path_); }

// Works depth first, because RemoveDirectoryW takes only an empty folder: files and subfolders go
// before the folder that holds them.
void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring n = fd.cFileName;
            if (n == L"." || n == L"..") continue;
            std::wstring full = path + L"\\" + n;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(full);
            else {
                // A read-only file cannot be deleted until that attribute is cleared.
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    FILE* fp = _wfopen(path.c_str(), L"wb");
    if (!fp) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It comes first
    // in the expression so that the file is closed after a short write too.
    return fclose(fp) == 0 && ok;
}

bool ReplaceFileBytes(const std::wstring& path, const std::string& bytes)
{
    std::string current;
    if (ReadFileBytes(path, &current) && current == bytes) return true;
    static LONG counter = 0;
    // The new content is written beside the target, so the move stays on one volume and is a
    // rename. Process id and counter give each writer a temporary file of its own.
    std::wstring tmp = path + L"." + std::to_wstring(GetCurrentProcessId()) + L"_" +
                       std::to_wstring(InterlockedIncrement(&counter)) + L".tmp";
    if (!WriteFileBytes(tmp, bytes)) return false;
    if (MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileW(tmp.c_str());
    return false;
}

bool ReadFileBytes(const std::wstring& path, std::string* bytes)
{
    FILE* fp = _wfopen(path.c_str(), L"rb");
    if (!fp) return false;
    // Cleared only once the file is open: after a failed open the caller's string keeps its old
    // content.
    bytes->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) bytes->append(buf, n);
    fclose(fp);
    return true;
}

namespace {
struct WsaInit
{
    WsaInit() { WSADATA d; WSAStartup(MAKEWORD(2, 2), &d); }
};
// The function-local static runs WSAStartup once, on the first call, even when several threads
// arrive together. No WSACleanup follows, so Winsock stays up until the process ends.
void EnsureWsa() { static WsaInit init; }

// Wine gives no usable handle for a Unix child, so the shell records its pid.
bool SpawnUnix(const std::string& commandLine)
{
    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    std::string cmd = commandLine;
    if (!CreateProcessA(NULL, &cmd[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return false;
    // Wine hands back no handles for a Linux program: pi holds leftovers of
    // its stack, possibly the value of a handle of ours (the guard's socket),
    // so nothing in it is closed.
    return true;
}

// Only makes up a name and creates nothing, so a leftover of an earlier process with the same pid
// would go unnoticed; the tick count makes such a clash unlikely.
std::string UniqueUnixPath(const char* suffix)
{
    static LONG counter = 0;
    char buf[128];
    snprintf(buf, sizeof buf, "/tmp/gpspeer_%lu_%ld_%lu%s", GetCurrentProcessId(),
             InterlockedIncrement(&counter), GetTickCount(), suffix);
    return buf;
}

std::wstring UnixToWine(const std::string& unixPath)
{
    std::wstring w = L"Z:";
    // Each byte becomes one character. The step through unsigned char keeps bytes above 127 from
    // being sign-extended: 0xE9 gives 0x00E9, not 0xFFE9.
    for (char c : unixPath) w += (c == '/') ? L'\\' : (wchar_t)(unsigned char)c;
    return w;
}

// The guard's anchor: a loopback socket this process keeps listening on and
// never accepts from. The system closes it when the process ends, however it
// ends, and every peer guard connected to it then ends its peer.
int GuardPort()
{
    // Set up once, on first use. A failure is kept as well: the -1 stays, and each later Spawn
    // ends with "no guard socket".
    static int port = [] {
        int listening = -1;
        SOCKET s = ListenOnLoopback(&listening, SOMAXCONN);
        if (s == INVALID_SOCKET) return -1;
        // Not handed to child processes: one that outlived us would keep the peers alive.
        SetHandleInformation((HANDLE)s, HANDLE_FLAG_INHERIT, 0);
        return listening;   // the socket stays open until the process ends
    }();
    return port;
}

bool FileExists(const std::string& unixPath)
{
    return GetFileAttributesW(UnixToWine(unixPath).c_str()) != INVALID_FILE_ATTRIBUTES;
}
}  // namespace

// Starts the command under the guard, ending an earlier peer first because its pid file name is
// about to be overwritten. True means only that the pid file has appeared; whether the peer
// listens is for StartListening or a log to find out. After the 15 s time-out pidFile_ is kept, so
// that Stop can still end a guard that came up late.
bool UnixPeer::Spawn(const std::string& commandLine, int listenPort, const std::string& readyFile)
{
    Stop();
    int guard = GuardPort();
    if (guard <= 0) {
        error_ = "no guard socket";
        return false;
    }
    pidFile_ = UniqueUnixPath(".pid");
    std::string cmd = "/usr/bin/python3 " + SourceDirUnix() + "/tools/peer_guard.py --guard-port " +
                      std::to_string(guard) + " --pid-file " + pidFile_;
    if (listenPort > 0) cmd += " --listen-port " + std::to_string(listenPort) + " --ready-file " + readyFile;
    cmd += " -- \"" + commandLine + "\"";
    if (!SpawnUnix(cmd)) {
        error_ = "could not start: " + commandLine;
        pidFile_.clear();
        return false;
    }
    if (WaitUntil([&] { return FileExists(pidFile_); }, 15000, 25)) return true;
    error_ = "peer did not start within 15 s: " + commandLine;
    return false;
}

bool UnixPeer::Start(const std::string& commandLine) { return Spawn(commandLine, 0, std::string()); }

// Picks a port, spawns the peer and waits for the guard's ready file, whose text tells whether the
// peer listens or has ended. Only an ended peer leads to another try; a failed spawn or a time-out
// returns 0 at once. On success the peer goes on running until Stop.
int UnixPeer::StartListening(const std::function<std::string(int port)>& commandFor, int timeoutMs, int fixedPort)
{
    DWORD start = GetTickCount();
    // A free port is released before the peer binds it and can be lost in between, hence up to
    // five tries. Trying again cannot help with a fixed port.
    for (int attempt = 0; attempt < (fixedPort > 0 ? 1 : 5); ++attempt) {
        int port = fixedPort > 0 ? fixedPort : FreeLoopbackPort();
        std::string ready = UniqueUnixPath(".ready");
        std::string command = commandFor(port);
        if (!Spawn(command, port, ready)) return 0;
        std::string state;
        // timeoutMs covers all the tries together: with 20000 ms given and 6000 already used, this
        // wait gets 14000. An empty file does not count as an answer yet.
        bool answered = WaitUntil([&] { return ReadFileBytes(UnixToWine(ready), &state) && !state.empty(); },
                                  timeoutMs - (int)(GetTickCount() - start), 25);
        DeleteFileW(UnixToWine(ready).c_str());
        if (!answered) {
            error_ = "peer not listening on port " + std::to_string(port) + " after " + std::to_string(timeoutMs) +
                     " ms: " + command;
            Stop();
            return 0;
        }
        if (state.compare(0, 7, "LISTEN ") == 0) return port;
        error_ = "peer ended before it listened on port " + std::to_string(port) + " (" +
                 state.substr(0, state.find('\n')) + "): " + command;
        Stop();
    }
    return 0;
}

void UnixPeer::Stop()
{
    // No pid file means no peer, so Stop may be called repeatedly, and before any start.
    if (pidFile_.empty()) return;
    // Only while that pid is still this peer's guard (its command line names
    // the pid file): a guard whose peer ended has gone, and on a busy machine
    // its pid may already belong to another run's process.
    const std::string& f = pidFile_;
    std::string cmd = "/bin/sh -c \"p=$(cat " + f + " 2>/dev/null) && grep -qaF -- " + f +
                      " /proc/$p/cmdline 2>/dev/null && kill $p; rm -f " + f + "\"";
    SpawnUnix(cmd);
    // Removing the pid file is the last step of the shell command, so once it is gone the kill, if
    // one was due, has been sent.
    WaitUntil([&] { return !FileExists(pidFile_); }, 5000, 25);
    pidFile_.clear();
}

// Runs the command in a shell under timeout and polls for a file that receives its exit status.
// The command ends up inside single quotes within double quotes, so it must contain neither kind;
// RunCase passes the path of a script file instead.
int RunUnix(const std::string& commandLine, int timeoutMs)
{
    // The command is killed at the time-out, so nothing it holds (a display
    // grab, a port) outlives the wait.
    std::string done = UniqueUnixPath(".rc");
    char limit[32];
    // timeout takes seconds: 1500 ms becomes "1.500" and 90 ms becomes "0.090".
    snprintf(limit, sizeof limit, "%d.%03d", timeoutMs / 1000, timeoutMs % 1000);
    // The status is written under another name and then renamed, so the poll below never meets a
    // file that exists but is still incomplete.
    std::string cmd = "/bin/sh -c \"timeout -k 2 " + std::string(limit) + " /bin/sh -c '" + commandLine +
                      "'; echo $? > " + done + ".tmp; mv " + done + ".tmp " + done + "\"";
    if (!SpawnUnix(cmd)) return -1;
    std::wstring w = UnixToWine(done);
    std::string rc;
    // A command that ignores the first signal is killed 2 s after the limit, so the status can
    // come later than timeoutMs. The extra 10 s leave room for that.
    if (!WaitUntil([&] { return ReadFileBytes(w, &rc) && !rc.empty(); }, timeoutMs + 10000, 25)) return -1;
    DeleteFileW(w.c_str());
    int status = atoi(rc.c_str());
    // timeout reports 124 when the limit ended the command and 137 (128 + 9) when the kill signal
    // was needed. Both become -1, and so would a command that returns one of these numbers itself.
    return status == 124 || status == 137 ? -1 : status;
}

int FreeLoopbackPort()
{
    EnsureWsa();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then tells which port it took. The result stays
    // -1 when bind fails.
    a.sin_port = 0;
    int port = -1;
    if (bind(s, (sockaddr*)&a, sizeof a) == 0) {
        int len = sizeof a;
        getsockname(s, (sockaddr*)&a, &len);
        port = ntohs(a.sin_port);
    }
    closesocket(s);
    return port;
}

SOCKET ListenOnLoopback(int* port, int backlog)
{
    EnsureWsa();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return INVALID_SOCKET;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    // The chosen port can be read only after bind. If a step fails, the socket is closed here and
    // *port is left untouched.
    if (bind(s, (sockaddr*)&a, sizeof a) != 0 || listen(s, backlog) != 0 || getsockname(s, (sockaddr*)&a, &len) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    *port = ntohs(a.sin_port);
    return s;
}

ClosedLoopbackPort::ClosedLoopbackPort()
{
    EnsureWsa();
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    // The steps depend on each other, and port_ stays -1 unless all of them succeed. The socket is
    // kept open, since closing it would free the port.
    if (socket_ != INVALID_SOCKET && bind(socket_, (sockaddr*)&a, sizeof a) == 0 &&
        getsockname(socket_, (sockaddr*)&a, &len) == 0)
        port_ = ntohs(a.sin_port);
}

ClosedLoopbackPort::~ClosedLoopbackPort()
{
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
}

bool WaitForPort(int port, int timeoutMs)
{
    EnsureWsa();
    // Counts the pauses, not the time spent in connect, so the real wait can be longer. A bound of
    // 100 gives three tries, at 0, 50 and 100, and a bound of 0 still gives one. The successful
    // try is a real connection that the server sees.
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((u_short)port);
        bool ok = connect(s, (sockaddr*)&a, sizeof a) == 0;
        closesocket(s);
        if (ok) return true;
        Sleep(50);
    }
    return false;
}

std::string SourceDirUnix() { return GPS_SOURCE_DIR; }
std::string BinaryDirUnix() { return GPS_BINARY_DIR; }

std::wstring UnixPathToWine(const std::string& unixPath) { return UnixToWine(unixPath); }

}  // namespace testsupport

namespace testsupport {

// Returns only when the thread has ended. Otherwise it writes the reason straight to the error
// handle and ends the process with code 4.
void JoinThreadOrEnd(HANDLE thread, int timeoutMs, const char* what)
{
    if (WaitForSingleObject(thread, (DWORD)timeoutMs) == WAIT_OBJECT_0) return;
    char line[512];
    int n = snprintf(line, sizeof line, "\n%s: the thread did not end within %d ms (deadlock?): test process ends\n",
                     what, timeoutMs);
    fflush(stdout);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, n > 0 ? (DWORD)n : 0, &written, NULL);
    // Ends the process without running destructors or exit handlers, which could touch objects the
    // stuck thread still uses or wait for a lock it holds.
    TerminateProcess(GetCurrentProcess(), 4);
}

namespace {
// The innermost wait under way and the last one that ended (file, line).
SRWLOCK g_waitLock = SRWLOCK_INIT;
// Head of a list linked through outer_, newest mark first, shared by all threads and guarded by
// g_waitLock.
WaitMark* g_wait = nullptr;
const char* g_lastFile = nullptr;
int g_lastLine = 0;
DWORD g_lastEnd = 0;

const char* BaseName(const char* file)
{
    const char* base = file;
    for (const char* c = file; *c; ++c)
        if (*c == '/' || *c == '\\') base = c + 1;
    return base;
}
}  // namespace

// Puts this mark at the head of the list. Only the file pointer is kept, and g_lastFile holds it
// even after the mark is gone, so it must point to text that lasts, as __builtin_FILE() gives.
WaitMark::WaitMark(const char* file, int line, int timeoutMs)
    : file_(file), line_(line), timeoutMs_(timeoutMs), start_(GetTickCount())
{
    AcquireSRWLockExclusive(&g_waitLock);
    outer_ = g_wait;
    g_wait = this;
    ReleaseSRWLockExclusive(&g_waitLock);
}

WaitMark::~WaitMark()
{
    AcquireSRWLockExclusive(&g_waitLock);
    // waits of other threads may have ended out of order: unlink this one wherever it is
    for (WaitMark** at = &g_wait; *at; at = &(*at)->outer_)
        if (*at == this) {
            *at = outer_;
            break;
        }
    g_lastFile = file_;
    g_lastLine = line_;
    g_lastEnd = GetTickCount();
    ReleaseSRWLockExclusive(&g_waitLock);
}

// Marks live on the stacks of waiting threads. Their destructor needs the lock exclusively, so
// holding it shared keeps every listed mark alive while it is read here.
std::string WaitMark::Describe()
{
    char text[512];
    AcquireSRWLockShared(&g_waitLock);
    const DWORD now = GetTickCount();
    if (g_wait) {
        // the innermost wait, and the test's own one it runs inside, if another
        const WaitMark* outer = g_wait;
        while (outer->outer_) outer = outer->outer_;
        int n = snprintf(text, sizeof text, "waiting at %s:%d (bound %d s, %lu s so far)", BaseName(g_wait->file_),
                         g_wait->line_, g_wait->timeoutMs_ / 1000, (unsigned long)((now - g_wait->start_) / 1000));
        // snprintf returns the length it wanted to write. A value of sizeof text or more means the
        // buffer is already full, and adding at text + n would run past its end.
        if (outer != g_wait && n > 0 && n < (int)sizeof text)
            snprintf(text + n, sizeof text - n, " inside the wait at %s:%d (bound %d s, %lu s so far)",
                     BaseName(outer->file_), outer->line_, outer->timeoutMs_ / 1000,
                     (unsigned long)((now - outer->start_) / 1000));
    }
    else if (g_lastFile)
        snprintf(text, sizeof text, "in no wait of the helpers; the last one, at %s:%d, ended %lu s ago",
                 BaseName(g_lastFile), g_lastLine, (unsigned long)((now - g_lastEnd) / 1000));
    else
        snprintf(text, sizeof text, "in no wait of the helpers, and none has run");
    ReleaseSRWLockShared(&g_waitLock);
    return text;
}

// Checks pred before the first pause, so a condition that already holds costs no delay, and it
// does so even when timeoutMs is 0.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs, int stepMs, const char* file, int line)
{
    WaitMark mark(file, line, timeoutMs);
    DWORD start = GetTickCount();
    for (;;) {
        if (pred()) return true;
        // One last look once the time is up, in case the condition came true late. The signed
        // comparison makes a negative timeoutMs count as expired, which StartListening can pass
        // when its time is used up.
        if ((int)(GetTickCount() - start) >= timeoutMs) return pred();
        Sleep(stepMs);
    }
}

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs, int stepMs, const char* file, int line)
{
    WaitMark mark(file, line, timeoutMs);
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        // Empties the queue before pred is asked, so pred sees the effect of the messages that
        // were waiting.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (pred()) return true;
        if (GetTickCount() - start >= (DWORD)timeoutMs) return false;
        // Returns as soon as new input arrives, else after stepMs, so messages are handled without
        // the delay a plain Sleep would add.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, (DWORD)stepMs, QS_ALLINPUT);
    }
}

void PumpFor(int ms)
{
    // The condition never holds, so the full time passes. The mark of this wait names this line,
    // not the caller's.
    PumpUntil([] { return false; }, ms);
}

bool PumpPosted(int timeoutMs)
{
    // A registered message has a number that no other registered name shares, so the marker is not
    // mistaken for a message of the code under test.
    static const UINT kMarker = RegisterWindowMessageW(L"testsupport.PumpPosted");
    static LONG s_sequence = 0;
    const LPARAM tag = InterlockedIncrement(&s_sequence);
    if (!PostThreadMessageW(GetCurrentThreadId(), kMarker, 0, tag)) return false;
    bool seen = false;
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        // Stops at the marker: messages posted behind it stay in the queue for the next pump.
        // Messages dispatched before it may post more, and those are not waited for either.
        while (!seen && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == nullptr && msg.message == kMarker) {
                seen = msg.lParam == tag;   // an older marker of a timed-out call is dropped
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (seen) return true;
        if (GetTickCount() - start >= (DWORD)timeoutMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

namespace {
// One counter for the whole process, reset by each PumpTimerTicks call, so two such calls must not
// overlap.
LONG g_timerTicks = 0;
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++g_timerTicks; }
}  // namespace

bool PumpTimerTicks(int intervalMs, int ticks, int timeoutMs)
{
    g_timerTicks = 0;
    // A timer without a window belongs to this thread, and CountTick runs when PumpUntil
    // dispatches its message. Counting thus happens on the waiting thread and needs no lock.
    const UINT_PTR id = SetTimer(nullptr, 0, (UINT)intervalMs, &CountTick);
    if (!id) return false;
    const bool done = PumpUntil([&] { return g_timerTicks >= ticks; }, timeoutMs);
    KillTimer(nullptr, id);
    return done;
}

// A hard link needs both names on one volume and a target that does not exist yet; otherwise the
// file is copied, over an existing target if need be. A link shares its content with the source,
// so writing into it changes both.
bool LinkOrCopy(const std::wstring& from, const std::wstring& to)
{
    return CreateHardLinkW(to.c_str(), from.c_str(), nullptr) || CopyFileW(from.c_str(), to.c_str(), FALSE);
}

namespace {

// Only the last extension counts, in any case: "A.DLL" is a binary, "a.dll.bak" is not.
bool IsBinary(const std::wstring& name)
{
    const size_t dot = name.rfind(L'.');
    const std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot);
    return _wcsicmp(ext.c_str(), L".dll") == 0 || _wcsicmp(ext.c_str(), L".exe") == 0;
}

// Copies one folder level and calls itself for subfolders, with rel as the path below the starting
// folder. Errors are not reported: what cannot be copied is missing from the target.
void CopyTreeBelow(const std::wstring& from, const std::wstring& to, const std::wstring& rel,
                   const std::vector<std::wstring>& omit, bool linkBinaries)
{
    CreateDirectoryW(to.c_str(), nullptr);
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((from + L"\\*").c_str(), &fd);
    if (f == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring n = fd.cFileName;
        if (n == L"." || n == L"..") continue;
        const std::wstring r = rel.empty() ? n : rel + L"\\" + n;
        bool skip = false;
        // Entries of omit are compared with the whole relative path, ignoring case: "Log" leaves
        // out the top Log folder and all below it, but not "Data\Log".
        for (const std::wstring& o : omit) skip = skip || _wcsicmp(o.c_str(), r.c_str()) == 0;
        if (skip) continue;
        const std::wstring src = from + L"\\" + n, dst = to + L"\\" + n;
        // With linkBinaries only programs and libraries are linked. Other files are real copies,
        // so changing them in the new tree leaves the source as it was.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) CopyTreeBelow(src, dst, r, omit, linkBinaries);
        else if (linkBinaries && IsBinary(n)) LinkOrCopy(src, dst);
        else CopyFileW(src.c_str(), dst.c_str(), FALSE);
    } while (FindNextFileW(f, &fd));
    FindClose(f);
}

}  // namespace

void CopyTree(const std::wstring& from, const std::wstring& to, const std::vector<std::wstring>& omit)
{
    CopyTreeBelow(from, to, std::wstring(), omit, false);
}

void CopyProgramTree(const std::wstring& from, const std::wstring& to)
{
    CopyTreeBelow(from, to, std::wstring(), {}, true);
}

DWORD RunSelf(const std::wstring& args, DWORD* pid, int timeoutMs)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // The program's path is quoted because it may contain spaces; args is passed on as it is.
    // CreateProcessW may write into the command line, so it gets this string's own buffer.
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" " + args;
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0xFFFFFFFF;
    if (pid) *pid = pi.dwProcessId;
    // Stays in place unless the child ends in time, which is how the caller recognises a time-out.
    DWORD code = 0xFFFFFFFE;
    if (WaitForSingleObject(pi.hProcess, (DWORD)timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
}

DWORD RunOwnCasePumping(const std::wstring& fullName, int timeoutMs)
{
    // RunSelf blocks, so it gets a thread of its own while this one pumps. Capturing by reference
    // holds because child.get() waits for that thread before this function returns.
    auto child = std::async(std::launch::async, [&] {
        return RunSelf(L"--gtest_also_run_disabled_tests --gtest_filter=" + fullName, nullptr, timeoutMs);
    });
    // RunSelf ends a child that outlives timeoutMs, so this wait is bounded
    PumpUntil([&] { return child.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
              timeoutMs + 30000);
    return child.get();
}

UnixTempDir::UnixTempDir()
{
    static LONG counter = 0;
    // As in TempDir, an existing folder makes the creation fail and the next counter value is
    // tried.
    for (;;) {
        char name[128];
        snprintf(name, sizeof name, "/tmp/gpstest_%lu_%ld_%lu", GetCurrentProcessId(), InterlockedIncrement(&counter),
                 GetTickCount());
        unix_ = name;
        if (CreateDirectoryW(UnixPathToWine(unix_).c_str(), NULL)) break;
    }
}

UnixTempDir::~UnixTempDir() { RemoveTree(UnixPathToWine(unix_)); }

bool UnixTempDir::Write(const std::string& file, const std::string& bytes) const
{
    return WriteFileBytes(Win(file), bytes);
}

std::string UnixTempDir::Read(const std::string& file) const
{
    std::string s;
    ReadFileBytes(Win(file), &s);
    return s;
}

bool UnixTempDir::WaitForText(const std::string& file, const std::string& text, int timeoutMs) const
{
    // A missing file reads as "", so this also waits for the file to be created.
    return WaitUntil([&] { return Read(file).find(text) != std::string::npos; }, timeoutMs, 50);
}

bool SimulatorPeer::Start(const std::string& tool, const std::string& options, const std::string& scriptJson,
                          int timeoutMs, int fixedPort)
{
    Stop();
    port_ = 0;
    // Emptied before the start, or the "LISTEN " line of an earlier run would be taken for the new
    // one.
    dir_.Write("sim.log", "");
    std::string cmd = "/usr/bin/python3 " + SourceDirUnix() + "/tools/" + tool + " --port " +
                      std::to_string(fixedPort > 0 ? fixedPort : 0) + " --log " + dir_.Unix("sim.log");
    if (!scriptJson.empty()) {
        dir_.Write("script.json", scriptJson);
        cmd += " --script " + dir_.Unix("script.json");
    }
    if (!options.empty()) cmd += " " + options;
    // The port comes from the log: a probe connection would take the script.
    if (!peer_.Start(cmd) || !WaitForLog("LISTEN ", timeoutMs)) return false;
    std::string log = Log();
    // Skips the seven characters of "LISTEN ": "LISTEN 40123" gives 40123. WaitForLog has seen the
    // text, so find succeeds.
    port_ = atoi(log.c_str() + log.find("LISTEN ") + 7);
    return port_ > 0;
}

int SimulatorPeer::Occurrences(const std::string& needle) const
{
    std::string log = Log();
    int n = 0;
    // Moves on by one character, so overlapping matches count too: "aa" occurs twice in "aaa".
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
}

bool SimulatorPeer::WaitForLog(const std::string& needle, int timeoutMs, int count, const char* file,
                               int line) const
{
    // Hands on the caller's file and line, so Describe names the test and not this helper.
    return WaitUntil([&] { return Occurrences(needle) >= count; }, timeoutMs, 50, file, line);
}

SharedResourceLock::SharedResourceLock(const std::wstring& name, int timeoutMs)
{
    // Created without owning it; ownership comes only from the wait below, whether the mutex is
    // new or was opened by name.
    mutex_ = CreateMutexW(NULL, FALSE, (L"gpstest_lock_" + name).c_str());
    if (!mutex_) return;
    DWORD r = WaitForSingleObject(mutex_, (DWORD)timeoutMs);
    held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;   // abandoned: its last holder died
}

SharedResourceLock::~SharedResourceLock()
{
    // A mutex belongs to the thread that acquired it, so this object must be destroyed on the
    // thread that made it.
    if (held_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
}

ScopedWorkingFolder::ScopedWorkingFolder()
{
    wchar_t cur[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, cur);
    // When the buffer is too small, the call returns the size it needs instead of a length.
    // previous_ then stays empty, and the destructor changes nothing back.
    previous_.assign(cur, n < MAX_PATH ? n : 0);
    SetCurrentDirectoryW(dir_.path().c_str());
}

ScopedWorkingFolder::~ScopedWorkingFolder()
{
    // Runs before the member dir_ is destroyed, so its folder is no longer the working folder,
    // which Windows would refuse to remove.
    if (!previous_.empty()) SetCurrentDirectoryW(previous_.c_str());
}

BITMAPINFO TopDownBgra32(int w, int h)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;   // negative: top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

bool CaptureWindow(HWND window, std::vector<unsigned char>* bgra, int* width, int* height)
{
    RECT wr;
    if (!GetWindowRect(window, &wr))
        return false;
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;
    HDC src = GetWindowDC(window);
    HDC mem = CreateCompatibleDC(src);
    BITMAPINFO bi = TopDownBgra32(w, h);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(src, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, src, 0, 0, SRCCOPY);
    // GDI may hold drawing calls back in a batch; they must be finished before the pixels are read
    // directly from memory.
    GdiFlush();
    // The pixels belong to the bitmap, so they are copied out before it is deleted. At 4 bytes a
    // pixel the rows need no padding: 200 x 100 gives 80000 bytes.
    bgra->assign((unsigned char*)bits, (unsigned char*)bits + (size_t)w * h * 4);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(window, src);
    *width = w;
    *height = h;
    return true;
}

}  // namespace testsupport
