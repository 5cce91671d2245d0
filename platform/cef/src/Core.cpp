// Process start-up, task threads, the pipe, the command line, time and URL helpers.
#include "Internal.h"

#include <bcrypt.h>
#include <shlwapi.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <set>

using namespace cefimpl;

namespace cefimpl {

// ---------------------------------------------------------------------------
// Channel
Channel::~Channel()
{
    Close();
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    if (stop_) CloseHandle(stop_);
}

std::wstring Channel::NewName()
{
    unsigned char bytes[16];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return L"";
    std::wstring name = L"\\\\.\\pipe\\cef-render-";
    wchar_t hex[3];
    for (unsigned char c : bytes) {
        swprintf(hex, 3, L"%02x", c);
        name += hex;
    }
    return name;
}

namespace {

// A security descriptor that lets the current user, and nobody else, open
// the pipe (the render processes run as that user).
class OwnerOnlySecurity
{
public:
    OwnerOnlySecurity()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD n = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &n);
        user_.resize(n);
        bool got = n && GetTokenInformation(token, TokenUser, user_.data(), n, &n);
        CloseHandle(token);
        if (!got) return;
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        PACL acl = reinterpret_cast<PACL>(acl_.data());
        ok_ = InitializeAcl(acl, (DWORD)acl_.size(), ACL_REVISION) &&
              AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) &&
              InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION) &&
              SetSecurityDescriptorOwner(&sd_, sid, FALSE) && SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE);
        sa_.nLength = sizeof(sa_);
        sa_.lpSecurityDescriptor = &sd_;
        sa_.bInheritHandle = FALSE;
    }
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
    SECURITY_ATTRIBUTES* get() { return ok_ ? &sa_ : nullptr; }
private:
    std::vector<unsigned char> user_;   // TOKEN_USER; the SID the ACE and owner point into
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR sd_ = {};
    SECURITY_ATTRIBUTES sa_ = {};
    bool ok_ = false;
};

}  // namespace

bool Channel::Create(const std::wstring& name)
{
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (name.empty()) return false;
    OwnerOnlySecurity security;
    if (!security.get()) {
        LogLine("pipe: no owner-only security descriptor (%lu); not created", GetLastError());
        return false;
    }
    pipe_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
                             65536, 0, security.get());
    return pipe_ != INVALID_HANDLE_VALUE;
}

bool Channel::Accept(DWORD timeoutMs, DWORD clientPid)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        OVERLAPPED ov = {};
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool ok = false;
        if (ConnectNamedPipe(pipe_, &ov)) {
            ok = true;
        } else {
            DWORD err = GetLastError();
            if (err == ERROR_PIPE_CONNECTED) {
                ok = true;
            } else if (err == ERROR_IO_PENDING) {
                const ULONGLONG now = GetTickCount64();
                HANDLE hs[2] = {ov.hEvent, stop_};
                DWORD w = WaitForMultipleObjects(2, hs, FALSE, now >= deadline ? 0 : (DWORD)(deadline - now));
                DWORD n = 0;
                if (w == WAIT_OBJECT_0 && GetOverlappedResult(pipe_, &ov, &n, FALSE)) {
                    ok = true;
                } else {
                    CancelIo(pipe_);
                    GetOverlappedResult(pipe_, &ov, &n, TRUE);
                }
            }
        }
        CloseHandle(ov.hEvent);
        if (!ok) return false;
        ULONG pid = 0;
        if (GetNamedPipeClientProcessId(pipe_, &pid) && pid == clientPid) return true;
        // Someone else came first: it reads nothing, and the render process
        // that was started may still connect.
        LogLine("pipe: client process %lu refused (the render process is %lu)", pid, clientPid);
        DisconnectNamedPipe(pipe_);
        if (GetTickCount64() >= deadline || WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return false;
    }
}

bool Channel::Connect(const std::wstring& name, int attempts)
{
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // identification only: the browser process may not act as this process
        pipe_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe_ != INVALID_HANDLE_VALUE) return true;
        if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(name.c_str(), 100);
        else Sleep(50);
    }
    return false;
}

bool Channel::Io(bool write, void* buf, DWORD n, DWORD stallMs)
{
    char* p = (char*)buf;
    while (n > 0) {
        if (pipe_ == INVALID_HANDLE_VALUE || WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return false;
        OVERLAPPED ov = {};
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD done = 0;
        BOOL r = write ? WriteFile(pipe_, p, n, &done, &ov) : ReadFile(pipe_, p, n, &done, &ov);
        if (!r) {
            if (GetLastError() != ERROR_IO_PENDING) { CloseHandle(ov.hEvent); return false; }
            HANDLE hs[2] = {ov.hEvent, stop_};
            DWORD w = WaitForMultipleObjects(2, hs, FALSE, stallMs);
            if (w != WAIT_OBJECT_0) {
                CancelIo(pipe_);
                GetOverlappedResult(pipe_, &ov, &done, TRUE);
                CloseHandle(ov.hEvent);
                return false;
            }
            if (!GetOverlappedResult(pipe_, &ov, &done, FALSE)) { CloseHandle(ov.hEvent); return false; }
        } else if (!GetOverlappedResult(pipe_, &ov, &done, TRUE)) {
            CloseHandle(ov.hEvent);
            return false;
        }
        CloseHandle(ov.hEvent);
        if (done == 0) return false;
        p += done;
        n -= done;
    }
    return true;
}

bool Channel::Send(const std::string& body, DWORD stallMs)
{
    if (body.size() > kMaxFrameBytes) return false;
    std::lock_guard<std::mutex> g(sendLock_);
    std::string frame;
    uint32_t n = (uint32_t)body.size();
    frame.resize(4);
    for (int i = 0; i < 4; ++i) frame[i] = (char)((n >> (8 * i)) & 0xFF);
    frame += body;
    return Io(true, &frame[0], (DWORD)frame.size(), stallMs);
}

bool Channel::Receive(std::string* body)
{
    unsigned char hdr[4];
    if (!Io(false, hdr, 4)) return false;
    uint32_t n = hdr[0] | (hdr[1] << 8) | (hdr[2] << 16) | ((uint32_t)hdr[3] << 24);
    if (n == 0 || n > kMaxFrameBytes) {
        LogLine("pipe: refused frame of %u bytes", n);
        return false;
    }
    // a process short of memory ends the pipe cleanly, never aborts in here
    try {
        body->resize(n);
    } catch (const std::bad_alloc&) {
        LogLine("pipe: no memory for a frame of %u bytes", n);
        return false;
    }
    return Io(false, &(*body)[0], n);
}

void Channel::Close()
{
    if (stop_) SetEvent(stop_);
}

void Channel::Disconnect()
{
    Close();
    std::lock_guard<std::mutex> g(sendLock_);
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
}

// ---------------------------------------------------------------------------
// Task threads
TaskThread::TaskThread(CefThreadId id, bool withWindows) : id_(id), withWindows_(withWindows)
{
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

TaskThread::~TaskThread()
{
    Stop();
    if (handle_) CloseHandle(handle_);
    CloseHandle(wake_);
}

void TaskThread::Start()
{
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    thread_ = std::thread([&] {
        threadId_ = GetCurrentThreadId();
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle_, SYNCHRONIZE, FALSE, 0);
        if (withWindows_) { MSG msg; PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); }
        { std::lock_guard<std::mutex> g(m); started = true; }
        cv.notify_one();
        Run();
    });
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return started; });
    running_ = true;
}

bool TaskThread::Stop(DWORD timeoutMs)
{
    if (!thread_.joinable()) return !running_;
    { std::lock_guard<std::mutex> g(lock_); stopping_ = true; }
    SetEvent(wake_);
    if (!handle_ || WaitServingSentMessages(handle_, timeoutMs)) {
        thread_.join();
        running_ = false;
        return true;
    }
    // A task that does not return (a handler blocked on something outside):
    // the thread is left to end by itself, and this object with it.
    LogLine("thread %d still running after %lu ms; not waited for", (int)id_, timeoutMs);
    thread_.detach();
    return false;
}

bool TaskThread::Post(std::function<void()> fn, int64 delayMs)
{
    std::lock_guard<std::mutex> g(lock_);
    if (stopping_ || !thread_.joinable()) return false;
    if (items_.size() >= kMaxQueued) {
        static RefusalLine full;
        full.Write("thread %d: a task refused: %u tasks wait already", (int)id_, (unsigned)kMaxQueued);
        return false;
    }
    items_.emplace(std::make_pair(GetTickCount64() + (ULONGLONG)(delayMs > 0 ? delayMs : 0), ++seq_), std::move(fn));
    SetEvent(wake_);
    return true;
}

void TaskThread::Run()
{
    for (;;) {
        std::function<void()> fn;
        DWORD waitMs = INFINITE;
        bool stop = false;
        {
            std::lock_guard<std::mutex> g(lock_);
            ULONGLONG now = GetTickCount64();
            // the earliest due item, first posted first among equals
            auto best = items_.begin();
            if (best != items_.end()) {
                if (best->first.first <= now || stopping_) {
                    fn = std::move(best->second);
                    items_.erase(best);
                } else {
                    waitMs = (DWORD)(best->first.first - now);
                }
            } else if (stopping_) {
                stop = true;
            }
        }
        if (stop) break;
        if (fn) { fn(); continue; }
        if (withWindows_) {
            MsgWaitForMultipleObjects(1, &wake_, FALSE, waitMs, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        } else {
            WaitForSingleObject(wake_, waitMs);
        }
    }
}

namespace {
TaskThread* g_threads[TID_RENDERER + 1] = {};
std::mutex g_threadsLock;   // guards g_threads against start/stop races
}

TaskThread* GetTaskThread(CefThreadId id)
{
    if (id < 0 || id > TID_RENDERER) return nullptr;
    std::lock_guard<std::mutex> g(g_threadsLock);
    return g_threads[id];
}

bool PostFn(CefThreadId id, std::function<void()> fn, int64 delayMs)
{
    TaskThread* t = GetTaskThread(id);
    return t && t->Post(std::move(fn), delayMs);
}

bool WaitServingSentMessages(HANDLE object, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        const DWORD left = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
        DWORD w = MsgWaitForMultipleObjects(1, &object, FALSE, left, QS_SENDMESSAGE);
        if (w == WAIT_OBJECT_0) return true;
        if (w != WAIT_OBJECT_0 + 1 || left == 0) return WaitForSingleObject(object, 0) == WAIT_OBJECT_0;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

void RunOnAndWait(CefThreadId id, std::function<void()> fn, DWORD timeoutMs)
{
    TaskThread* t = GetTaskThread(id);
    if (!t || t->IsCurrent()) { fn(); return; }
    // Shared with the task: it may still run after the wait has given up.
    struct Call {
        std::function<void()> fn;
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ~Call() { if (done) CloseHandle(done); }
    };
    std::shared_ptr<Call> call = std::make_shared<Call>();
    call->fn = std::move(fn);
    if (!call->done || !t->Post([call] { call->fn(); SetEvent(call->done); })) return;
    if (!WaitServingSentMessages(call->done, timeoutMs))
        LogLine("task for thread %d not done after %lu ms; not waited for", (int)id, timeoutMs);
}

GlobalState& Global()
{
    static GlobalState g;
    return g;
}

// ---------------------------------------------------------------------------
// Helpers
std::string ToLowerAscii(std::string s)
{
    for (auto& c : s) if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

std::string UrlScheme(const std::string& url)
{
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return std::string();
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        if (!(isalnum((unsigned char)c) || c == '+' || c == '-' || c == '.')) return std::string();
    }
    return ToLowerAscii(url.substr(0, colon));
}

std::string UrlHost(const std::string& url)
{
    size_t p = url.find("://");
    if (p == std::string::npos) return std::string();
    p += 3;
    size_t e = url.find_first_of("/?#", p);
    std::string host = url.substr(p, e == std::string::npos ? std::string::npos : e - p);
    size_t at = host.rfind('@');
    if (at != std::string::npos) host = host.substr(at + 1);
    size_t colon = host.find(':');
    if (colon != std::string::npos) host = host.substr(0, colon);
    return ToLowerAscii(host);
}

std::string ResolveUrl(const std::string& base, const std::string& rel)
{
    if (rel.empty()) return base;
    if (!UrlScheme(rel).empty()) return rel;
    size_t sp = base.find("://");
    if (sp == std::string::npos) return rel;
    size_t pathStart = base.find('/', sp + 3);
    std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
    if (rel.compare(0, 2, "//") == 0) return base.substr(0, sp + 1) + rel;
    if (rel[0] == '/') return origin + rel;
    std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    size_t cut = path.find_first_of("?#");
    if (cut != std::string::npos) path = path.substr(0, cut);
    if (rel[0] == '#' || rel[0] == '?') return origin + path + rel;
    path = path.substr(0, path.rfind('/') + 1) + rel;
    // fold "." and ".." segments
    std::vector<std::string> segs;
    size_t q = path.find_first_of("?#");
    std::string tail = q == std::string::npos ? "" : path.substr(q);
    std::string p = q == std::string::npos ? path : path.substr(0, q);
    size_t i = 1;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string s = p.substr(i, j - i);
        if (s == "..") { if (!segs.empty()) segs.pop_back(); if (j == p.size()) segs.push_back(""); }
        else if (s == ".") { if (j == p.size()) segs.push_back(""); }
        else segs.push_back(s);
        i = j + 1;
    }
    std::string out;
    for (auto& s : segs) out += "/" + s;
    if (out.empty()) out = "/";
    return origin + out + tail;
}

std::string CanonicalUrl(const std::string& raw)
{
    // surrounding spaces and controls go, tabs and line breaks anywhere
    size_t first = 0, last = raw.size();
    while (first < last && (unsigned char)raw[first] <= 0x20) ++first;
    while (last > first && (unsigned char)raw[last - 1] <= 0x20) --last;
    std::string url;
    for (size_t i = first; i < last; ++i)
        if (raw[i] != '\t' && raw[i] != '\r' && raw[i] != '\n') url += raw[i];
    const std::string scheme = UrlScheme(url);
    if (scheme != "http" && scheme != "https") return url;
    const size_t tail = url.find_first_of("?#");
    for (size_t i = 0; i < url.size() && i < tail; ++i)
        if (url[i] == '\\') url[i] = '/';
    size_t start = scheme.size() + 1;
    while (start < url.size() && url[start] == '/') ++start;
    const size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string rest = end == std::string::npos ? std::string() : url.substr(end);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    std::string host = authority, port;
    const size_t close = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    host = ToLowerAscii(host);
    if (host.empty()) return std::string();
    if (!port.empty()) {
        unsigned long n = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::string();
            n = n * 10 + (unsigned long)(c - '0');
            if (n > 65535) return std::string();
        }
        port = (scheme == "http" && n == 80) || (scheme == "https" && n == 443) ? std::string() : std::to_string(n);
    }
    std::string out = scheme + "://" + host + (port.empty() ? "" : ":" + port);
    if (rest.empty() || rest[0] != '/') out += "/";
    return out + rest;
}

std::string PercentDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && isxdigit((unsigned char)s[i + 1]) && isxdigit((unsigned char)s[i + 2])) {
            out += (char)strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A path on a local drive, or nothing: a file: address never reaches a share
// of another computer (a load from "\\\\host\\share" hands that host the
// user's network credentials), however it is spelt.
std::wstring FileUrlToPath(const std::string& url)
{
    if (UrlScheme(url) != "file") return std::wstring();
    std::string rest = url.substr(5);
    size_t cut = rest.find_first_of("?#");
    if (cut != std::string::npos) rest = rest.substr(0, cut);
    for (auto& c : rest) if (c == '\\') c = '/';
    if (rest.compare(0, 2, "//") == 0) {
        const size_t end = rest.find('/', 2);
        const std::string host = ToLowerAscii(rest.substr(2, end == std::string::npos ? std::string::npos : end - 2));
        if (!host.empty() && host != "localhost") return std::wstring();
        rest = end == std::string::npos ? std::string() : rest.substr(end);
    }
    if (rest.compare(0, 1, "/") == 0) rest.erase(0, 1);
    rest = PercentDecode(rest);
    for (auto& c : rest) if (c == '/') c = '\\';
    const bool drive = rest.size() >= 3 && isalpha((unsigned char)rest[0]) && rest[1] == ':' && rest[2] == '\\';
    if (!drive) return std::wstring();
    for (char c : rest) if ((unsigned char)c < 0x20) return std::wstring();
    return CefString(rest).ToWString();
}

std::string PathToFileUrl(const std::wstring& path)
{
    std::string p = CefString(path).ToString();
    for (auto& c : p) if (c == '\\') c = '/';
    return "file:///" + p;
}

std::string MimeFromPath(const std::string& path)
{
    std::string lower = ToLowerAscii(path);
    size_t q = lower.find_first_of("?#");
    if (q != std::string::npos) lower = lower.substr(0, q);
    size_t dot = lower.rfind('.');
    std::string ext = dot == std::string::npos ? "" : lower.substr(dot + 1);
    static const struct { const char* ext; const char* mime; } kTypes[] = {
        {"html", "text/html"}, {"htm", "text/html"}, {"txt", "text/plain"}, {"js", "application/javascript"},
        {"css", "text/css"}, {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
        {"gif", "image/gif"}, {"json", "application/json"}, {"xml", "text/xml"},
    };
    for (auto& t : kTypes) if (ext == t.ext) return t.mime;
    return "application/octet-stream";
}

std::string EscapeLogText(const std::string& s, bool backslash)
{
    std::string out;
    out.reserve(s.size());
    char esc[12];
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = (unsigned char)s[i];
        if (c < 0x20 || c == 0x7F) {
            snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
            ++i;
            continue;
        }
        if (c == '\\' && backslash) {
            out += "\\\\";
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += (char)c;
            ++i;
            continue;
        }
        // one UTF-8 sequence, checked (the engine's surrogate halves pass)
        const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        uint32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        bool ok = n != 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) {
            const unsigned char d = (unsigned char)s[i + k];
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3F);
        }
        ok = ok && ((n == 2) || (n == 3 && cp >= 0x800) || (n == 4 && cp >= 0x10000 && cp <= 0x10FFFF));
        if (!ok) {
            snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
            ++i;
            continue;
        }
        // C1 controls (NEL among them) and the line and paragraph separators
        if (cp <= 0x9F || cp == 0x2028 || cp == 0x2029) {
            snprintf(esc, sizeof esc, "\\u%04x", (unsigned)cp);
            out += esc;
        } else {
            out.append(s, i, n);
        }
        i += n;
    }
    return out;
}

void LogLine(const char* fmt, ...)
{
    GlobalState& g = Global();
    if (g.settings.log_severity == LOGSEVERITY_DISABLE) return;
    char raw[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(raw, sizeof(raw), fmt, ap);
    va_end(ap);
    // whatever a page put into the line stays on this one line
    const std::string line = EscapeLogText(raw, false);
    std::wstring file = g.settings.log_file.ToWString();
    if (file.empty()) file = g.exeFolder + L"debug.log";
    FILE* f = _wfopen(file.c_str(), L"ab");
    if (!f) return;
    SYSTEMTIME st;
    GetLocalTime(&st);
    fprintf(f, "[%02d%02d/%02d%02d%02d:%lu] %s\n", st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
            GetCurrentProcessId(), line.c_str());
    fclose(f);
}

namespace {
std::mutex g_schemeLock;   // guards g_schemes
std::map<std::string, bool> g_schemes;
}

void AddCustomScheme(const std::string& name, bool standard)
{
    std::lock_guard<std::mutex> g(g_schemeLock);
    g_schemes[ToLowerAscii(name)] = standard;
}

bool IsCustomScheme(const std::string& name)
{
    std::lock_guard<std::mutex> g(g_schemeLock);
    return g_schemes.count(ToLowerAscii(name)) != 0;
}

}  // namespace cefimpl

// ---------------------------------------------------------------------------
// Command line
namespace {

class CommandLineImpl : public CefCommandLine
{
public:
    explicit CommandLineImpl(bool readOnly = false) : readOnly_(readOnly) {}
    bool IsValid() override { return true; }
    bool IsReadOnly() override { return readOnly_; }
    void MakeReadOnly() { readOnly_ = true; }
    CefRefPtr<CefCommandLine> Copy() override
    {
        CefRefPtr<CommandLineImpl> c = new CommandLineImpl();
        c->program_ = program_; c->switches_ = switches_; c->order_ = order_; c->args_ = args_; c->wrappers_ = wrappers_;
        return c.get();
    }
    void InitFromArgv(int argc, const char* const* argv) override
    {
        if (readOnly_) return;
        Reset();
        for (int i = 0; i < argc; ++i) {
            if (i == 0) program_ = CefString(argv[0]).ToWString();
            else AddToken(CefString(argv[i]).ToWString());
        }
    }
    void InitFromString(const CefString& command_line) override
    {
        if (readOnly_) return;
        Reset();
        std::vector<std::wstring> toks = Split(command_line.ToWString());
        for (size_t i = 0; i < toks.size(); ++i) {
            if (i == 0) program_ = toks[0];
            else AddToken(toks[i]);
        }
    }
    void Reset() override
    {
        if (readOnly_) return;
        program_.clear(); switches_.clear(); order_.clear(); args_.clear(); wrappers_.clear();
    }
    void GetArgv(std::vector<CefString>& argv) override
    {
        argv.push_back(program_);
        for (auto& k : order_) argv.push_back(SwitchText(k));
        for (auto& a : args_) argv.push_back(a);
    }
    CefString GetCommandLineString() override
    {
        std::wstring s;
        for (auto& w : wrappers_) s += Quote(w) + L" ";
        s += Quote(program_);
        for (auto& k : order_) s += L" " + Quote(SwitchText(k));
        for (auto& a : args_) s += L" " + Quote(a);
        return s;
    }
    CefString GetProgram() override { return program_; }
    void SetProgram(const CefString& program) override { if (!readOnly_) program_ = program.ToWString(); }
    bool HasSwitches() override { return !switches_.empty(); }
    bool HasSwitch(const CefString& name) override { return switches_.count(Lower(name.ToWString())) != 0; }
    CefString GetSwitchValue(const CefString& name) override
    {
        auto it = switches_.find(Lower(name.ToWString()));
        return it == switches_.end() ? CefString() : CefString(it->second);
    }
    void GetSwitches(SwitchMap& switches) override
    {
        for (auto& kv : switches_) switches[kv.first] = kv.second;
    }
    void AppendSwitch(const CefString& name) override { AppendSwitchWithValue(name, CefString()); }
    void AppendSwitchWithValue(const CefString& name, const CefString& value) override
    {
        if (readOnly_) return;
        std::wstring k = Lower(name.ToWString());
        if (!switches_.count(k)) order_.push_back(k);
        switches_[k] = value.ToWString();
    }
    bool HasArguments() override { return !args_.empty(); }
    void GetArguments(ArgumentList& arguments) override { for (auto& a : args_) arguments.push_back(a); }
    void AppendArgument(const CefString& argument) override { if (!readOnly_) args_.push_back(argument.ToWString()); }
    void PrependWrapper(const CefString& wrapper) override
    {
        if (readOnly_) return;
        std::vector<std::wstring> toks = Split(wrapper.ToWString());
        wrappers_.insert(wrappers_.begin(), toks.begin(), toks.end());
    }

private:
    static std::wstring Lower(std::wstring s) { for (auto& c : s) if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a'; return s; }
    static std::wstring Quote(const std::wstring& s)
    {
        if (!s.empty() && s.find_first_of(L" \t\"") == std::wstring::npos) return s;
        std::wstring q = L"\"";
        for (wchar_t c : s) { if (c == L'"') q += L'\\'; q += c; }
        return q + L"\"";
    }
    std::wstring SwitchText(const std::wstring& k)
    {
        const std::wstring& v = switches_[k];
        return v.empty() ? L"--" + k : L"--" + k + L"=" + v;
    }
    void AddToken(const std::wstring& t)
    {
        if (t.size() > 2 && t.compare(0, 2, L"--") == 0) {
            size_t eq = t.find(L'=');
            std::wstring k = Lower(t.substr(2, eq == std::wstring::npos ? std::wstring::npos : eq - 2));
            std::wstring v = eq == std::wstring::npos ? L"" : t.substr(eq + 1);
            if (!switches_.count(k)) order_.push_back(k);
            switches_[k] = v;
        } else {
            args_.push_back(t);
        }
    }
    static std::vector<std::wstring> Split(const std::wstring& s)
    {
        std::vector<std::wstring> out;
        int n = 0;
        LPWSTR* argv = CommandLineToArgvW(s.c_str(), &n);
        if (argv) {
            for (int i = 0; i < n; ++i) out.push_back(argv[i]);
            LocalFree(argv);
        }
        return out;
    }

    bool readOnly_;
    std::wstring program_;
    std::map<std::wstring, std::wstring> switches_;
    std::vector<std::wstring> order_;
    std::vector<std::wstring> args_;
    std::vector<std::wstring> wrappers_;
    IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

CefRefPtr<CefCommandLine> g_globalCommandLine;
std::mutex g_cmdLock;   // guards g_globalCommandLine creation

}  // namespace

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CommandLineImpl(); }

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine()
{
    std::lock_guard<std::mutex> g(g_cmdLock);
    if (!g_globalCommandLine.get()) {
        CefRefPtr<CommandLineImpl> c = new CommandLineImpl();
        c->InitFromString(GetCommandLineW());
        c->MakeReadOnly();
        g_globalCommandLine = c.get();
    }
    return g_globalCommandLine;
}

// ---------------------------------------------------------------------------
// Time
namespace {
int64_t DaysFromCivil(int y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}
void CivilFromDays(int64_t z, int* y, int* m, int* d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = (unsigned)(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t yy = (int64_t)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = (int)(doy - (153 * mp + 2) / 5 + 1);
    *m = (int)(mp < 10 ? mp + 3 : mp - 9);
    *y = (int)(yy + (*m <= 2));
}
}  // namespace

extern "C" {
int cef_time_to_doublet(const cef_time_t* t, double* out)
{
    if (!t || !out) return 0;
    int64_t days = DaysFromCivil(t->year, (unsigned)t->month, (unsigned)t->day_of_month);
    *out = (double)days * 86400.0 + t->hour * 3600.0 + t->minute * 60.0 + t->second + t->millisecond / 1000.0;
    return 1;
}
int cef_time_from_doublet(double v, cef_time_t* t)
{
    if (!t) return 0;
    int64_t ms = (int64_t)(v * 1000.0 + (v >= 0 ? 0.5 : -0.5));
    int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    int64_t rem = ms - days * 86400000;
    CivilFromDays(days, &t->year, &t->month, &t->day_of_month);
    t->day_of_week = (int)(((days % 7) + 11) % 7);   // 1970-01-01 was a Thursday
    t->hour = (int)(rem / 3600000);
    t->minute = (int)(rem / 60000 % 60);
    t->second = (int)(rem / 1000 % 60);
    t->millisecond = (int)(rem % 1000);
    return 1;
}
int cef_time_to_timet(const cef_time_t* t, time_t* out)
{
    double d = 0;
    if (!out || !cef_time_to_doublet(t, &d)) return 0;
    *out = (time_t)d;
    return 1;
}
int cef_time_from_timet(time_t v, cef_time_t* t) { return cef_time_from_doublet((double)v, t); }
int cef_time_now(cef_time_t* t)
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    uint64_t v = ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
    double secs = (double)(v / 10000) / 1000.0 - 11644473600.0;
    return cef_time_from_doublet(secs, t);
}
int cef_time_delta(const cef_time_t* t1, const cef_time_t* t2, long long* delta)
{
    double a = 0, b = 0;
    if (!delta || !cef_time_to_doublet(t1, &a) || !cef_time_to_doublet(t2, &b)) return 0;
    *delta = (long long)((b - a) * 1000.0 + (b >= a ? 0.5 : -0.5));
    return 1;
}
}

// ---------------------------------------------------------------------------
// Start-up and shut-down
namespace {

class SchemeRegistrarImpl : public CefSchemeRegistrar
{
public:
    bool AddCustomScheme(const CefString& scheme_name, bool is_standard, bool, bool) override
    {
        std::string s = ToLowerAscii(scheme_name.ToString());
        if (s.empty() || s == "http" || s == "https" || s == "file" || s == "about" || s == "data") return false;
        cefimpl::AddCustomScheme(s, is_standard);
        return true;
    }
    IMPLEMENT_REFCOUNTING(SchemeRegistrarImpl);
};

void FillExePath()
{
    GlobalState& g = Global();
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    g.exePath = path;
    g.exeFolder = g.exePath.substr(0, g.exePath.rfind(L'\\') + 1);
}

}  // namespace

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application)
{
    FillExePath();
    CefRefPtr<CefCommandLine> cmd = CefCommandLine::GetGlobalCommandLine();
    std::string type = cmd->GetSwitchValue("type").ToString();
    if (type.empty()) return -1;
    if (application.get()) {
        CefRefPtr<CefCommandLine> copy = cmd->Copy();
        application->OnBeforeCommandLineProcessing(type, copy);
        CefRefPtr<SchemeRegistrarImpl> reg = new SchemeRegistrarImpl();
        application->OnRegisterCustomSchemes(reg.get());
    }
    if (type != "renderer") return 0;   // no other sub-process kinds exist here
    return RunRenderProcess(application, cmd);
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application)
{
    GlobalState& g = Global();
    if (g.initialized) return false;
    FillExePath();
    g.settings = settings;
    {
        // As in CEF, the switches "log-severity" and "log-file" override the settings.
        CefRefPtr<CefCommandLine> cmd = CefCommandLine::GetGlobalCommandLine();
        const std::string severity = ToLowerAscii(cmd->GetSwitchValue("log-severity").ToString());
        static const std::pair<const char*, cef_log_severity_t> kSeverities[] = {
            {"verbose", LOGSEVERITY_VERBOSE}, {"info", LOGSEVERITY_INFO}, {"warning", LOGSEVERITY_WARNING},
            {"error", LOGSEVERITY_ERROR}, {"error-report", LOGSEVERITY_ERROR_REPORT}, {"disable", LOGSEVERITY_DISABLE}};
        for (const auto& k : kSeverities)
            if (severity == k.first) g.settings.log_severity = k.second;
        const CefString file = cmd->GetSwitchValue("log-file");
        if (!file.empty()) g.settings.log_file = file;
    }
    g.app = application;
    if (application.get()) {
        CefRefPtr<CefCommandLine> copy = CefCommandLine::GetGlobalCommandLine()->Copy();
        application->OnBeforeCommandLineProcessing(CefString(), copy);
        CefRefPtr<SchemeRegistrarImpl> reg = new SchemeRegistrarImpl();
        application->OnRegisterCustomSchemes(reg.get());
    }
    {
        std::lock_guard<std::mutex> l(g_threadsLock);
        g_threads[TID_UI] = new TaskThread(TID_UI, true);
        g_threads[TID_IO] = new TaskThread(TID_IO, false);
        g_threads[TID_FILE] = new TaskThread(TID_FILE, false);
        g_threads[TID_PROCESS_LAUNCHER] = new TaskThread(TID_PROCESS_LAUNCHER, false);
    }
    for (int id : {TID_UI, TID_IO, TID_FILE, TID_PROCESS_LAUNCHER}) g_threads[id]->Start();
    ReadSpareRenderSetting();
    g.initialized = true;
    RunOnAndWait(TID_IO, [] { InitCookieStore(); });
    LogLine("initialized; cache path \"%s\", locale \"%s\", remote debugging port %d (recorded only)",
            g.settings.cache_path.ToString().c_str(), g.settings.locale.ToString().c_str(),
            g.settings.remote_debugging_port);
    if (application.get()) {
        CefRefPtr<CefBrowserProcessHandler> bph = application->GetBrowserProcessHandler();
        if (bph.get()) PostFn(TID_UI, [bph] { bph->OnContextInitialized(); });
    }
    return true;
}

void CefShutdown()
{
    GlobalState& g = Global();
    if (!g.initialized) return;
    ShutdownBrowsers();
    EndSpareRenderHosts();
    FlushCookieStore();
    TaskThread* order[] = {g_threads[TID_UI], g_threads[TID_IO], g_threads[TID_FILE], g_threads[TID_PROCESS_LAUNCHER]};
    bool stopped[4] = {};
    for (int i = 0; i < 4; ++i) stopped[i] = !order[i] || order[i]->Stop();
    {
        std::lock_guard<std::mutex> l(g_threadsLock);
        for (auto& t : g_threads) t = nullptr;
    }
    // a thread that did not stop still runs on its object: that one is left
    for (int i = 0; i < 4; ++i) if (stopped[i]) delete order[i];
    CefClearSchemeHandlerFactories();
    g.app = nullptr;
    g.initialized = false;
}

// The layer always runs its own UI thread; these exist for callers that drive a loop.
void CefDoMessageLoopWork()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) { TranslateMessage(&msg); DispatchMessageW(&msg); }
}
void CefRunMessageLoop()
{
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) { TranslateMessage(&msg); DispatchMessageW(&msg); }
}
void CefQuitMessageLoop() { PostQuitMessage(0); }
void CefSetOSModalLoop(bool) {}

bool CefCurrentlyOn(CefThreadId threadId)
{
    TaskThread* t = GetTaskThread(threadId);
    return t && t->IsCurrent();
}

bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task)
{
    return CefPostDelayedTask(threadId, task, 0);
}

bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, int64 delay_ms)
{
    if (!task.get()) return false;
    return PostFn(threadId, [task] { task->Execute(); }, delay_ms);
}

bool CefLaunchProcess(CefRefPtr<CefCommandLine> command_line)
{
    if (!command_line.get() || !CefCurrentlyOn(TID_PROCESS_LAUNCHER)) return false;
    std::wstring cmd = command_line->GetCommandLineString().ToWString();
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}
