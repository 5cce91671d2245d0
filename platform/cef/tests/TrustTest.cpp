// The browser process trusts the records it keeps, never a string a page
// chose: a document commits where its fetch ended, a console line is the
// sending frame's, the lines a page can cause are bounded, and so is what a
// render process has queued for the UI thread. Pages of another site come
// from a real server on the loopback network; the test program is also the
// render process (started again with the process-type switch).
#include <winsock2.h>

#include "RecordingClient.h"
#include "StandInSuite.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <psapi.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

// ---------------------------------------------------------------------------
// Render-process side: "app.sendMessage(name, [strings])" reaches the browser
// process as a process message of the frame that calls it.
const char kAppExtension[] =
    "var app;if (!app)  app = {};(function() {  app.sendMessage = function(name, arguments) {    native function "
    "sendMessage();    return sendMessage(name, arguments);  };"
    "  app.signal = function(name) { native function signal(); return signal(name); };"
    "  app.isSet = function(name) { native function isSet(); return isSet(name); };"
    "  app.pid = function() { native function pid(); return pid(); };"
    "  app.fault = function() { native function fault(); return fault(); };"
    "  app.stall = function() { native function stall(); return stall(); };})();";

// Set by a page's app.stall(): a render process started with CEF_TRUST_STALL
// stops reading its pipe from then on (see StallingReadFile).
std::atomic<bool> g_stalled{false};

class RenderSide : public CefV8Handler
{
public:
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override
    {
        if (name == "signal" && args.size() == 1 && args[0]->IsString()) {
            // the named event of the test: the browser process may be busy meanwhile
            HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, args[0]->GetStringValue().ToWString().c_str());
            if (e) {
                SetEvent(e);
                CloseHandle(e);
            }
            return true;
        }
        if (name == "isSet" && args.size() == 1 && args[0]->IsString()) {
            // whether the test has set its named event (a page waits on the test, not on a time)
            HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, args[0]->GetStringValue().ToWString().c_str());
            retval = CefV8Value::CreateBool(e && WaitForSingleObject(e, 0) == WAIT_OBJECT_0);
            if (e) CloseHandle(e);
            return true;
        }
        if (name == "fault") std::terminate();   // a fault of the embedder's that a page reached
        if (name == "stall") {
            g_stalled = true;
            return true;
        }
        if (name == "pid") {
            // which render process runs the frame
            retval = CefV8Value::CreateInt((int)GetCurrentProcessId());
            return true;
        }
        if (name != "sendMessage" || args.empty() || !args[0]->IsString()) {
            exception = "Invalid method arguments";
            return true;
        }
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(args[0]->GetStringValue());
        if (args.size() == 2 && args[1]->IsArray()) {
            for (int i = 0; i < args[1]->GetArrayLength(); ++i) {
                CefRefPtr<CefV8Value> v = args[1]->GetValue(i);
                m->GetArgumentList()->SetString(i, v->IsString() ? v->GetStringValue() : CefString());
            }
        }
        CefV8Context::GetCurrentContext()->GetBrowser()->SendProcessMessage(PID_BROWSER, m);
        return true;
    }
    IMPLEMENT_REFCOUNTING(RenderSide);
};

// When armed, the browser's UI thread is held where it starts a render
// process for frames of another site, until released.
std::atomic<bool> g_holdLaunch{false};
HANDLE g_launchReached = nullptr, g_launchRelease = nullptr;

class TestApp : public CefApp, public CefRenderProcessHandler, public CefBrowserProcessHandler
{
public:
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    void OnRenderProcessThreadCreated(CefRefPtr<CefListValue>) override
    {
        if (!g_holdLaunch.exchange(false)) return;
        SetEvent(g_launchReached);
        WaitForSingleObject(g_launchRelease, 120000);
    }
    void OnWebKitInitialized() override
    {
        side_ = new RenderSide();
        CefRegisterExtension("v8/app", kAppExtension, side_.get());
    }
    // A render process slow to start a page (as one is under load): a
    // navigation to an address holding "navhold=<name>" sets the test's
    // event <name>-reached and waits for <name>-go before its load starts.
    bool OnBeforeNavigation(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                            NavigationType, bool) override
    {
        const std::string url = request->GetURL().ToString();
        const size_t at = url.find("navhold=");
        if (at == std::string::npos) return false;
        const std::wstring name = CefString(url.substr(at + 8)).ToWString();
        if (HANDLE reached = OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L"-reached").c_str())) {
            SetEvent(reached);
            CloseHandle(reached);
        }
        if (HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (name + L"-go").c_str())) {
            WaitForSingleObject(go, 120000);
            CloseHandle(go);
        }
        return false;
    }
    // "run" [code]: the main frame runs the code as the embedder asks.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                  CefRefPtr<CefProcessMessage> message) override
    {
        if (message->GetName() != "run") return false;
        CefRefPtr<CefFrame> main = browser->GetMainFrame();
        main->ExecuteJavaScript(message->GetArgumentList()->GetString(0), main->GetURL(), 1);
        return true;
    }

private:
    CefRefPtr<RenderSide> side_;
    IMPLEMENT_REFCOUNTING(TestApp);
};

CefRefPtr<TestApp> g_app;

// ---------------------------------------------------------------------------
// Orders what the servers of a case saw, across servers.
std::atomic<unsigned> g_serverSeq{0};

// A compromised render process, as a test models one: when CEF_TRUST_LIE names
// a mark, a render process started from then on rewrites the commit of every
// frame whose address holds the mark on its way to the browser process: the
// frame's document is reported as an about:srcdoc one, without a sandbox.
// (The commit's layout: kind, browser, frame, parent, address, origin, sandbox.)
const uint8_t kFrameCommitKind = 82;
std::string g_lieMark;
typedef BOOL(WINAPI* WriteFileFn)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
WriteFileFn g_realWriteFile = nullptr;

uint32_t Le32(const char* p)
{
    return (uint32_t)(uint8_t)p[0] | (uint32_t)(uint8_t)p[1] << 8 | (uint32_t)(uint8_t)p[2] << 16 |
           (uint32_t)(uint8_t)p[3] << 24;
}
void PutLe32(std::string* s, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s->push_back((char)((v >> (8 * i)) & 0xFF));
}

bool LieAboutCommit(const char* p, DWORD n, std::string* out)
{
    const size_t head = 1 + 4 + 8 + 8;
    if (n < 4 + head + 4 || Le32(p) + 4 != n) return false;
    const char* b = p + 4;
    const size_t len = n - 4;
    if ((uint8_t)b[0] != kFrameCommitKind) return false;
    const uint32_t urlLen = Le32(b + head);
    if (head + 4 + urlLen + 4 > len) return false;
    if (std::string(b + head + 4, urlLen).find(g_lieMark) == std::string::npos) return false;
    const size_t origin = head + 4 + urlLen;
    const uint32_t originLen = Le32(b + origin);
    if (origin + 4 + originLen + 4 != len) return false;
    std::string body(b, head);
    const std::string srcdoc = "about:srcdoc";
    PutLe32(&body, (uint32_t)srcdoc.size());
    body += srcdoc;
    body.append(b + origin, 4 + originLen);
    PutLe32(&body, 0);
    out->clear();
    PutLe32(out, (uint32_t)body.size());
    *out += body;
    return true;
}

// When CEF_TRUST_VIEW_LIE is set, a render process started from then on puts
// places for the frames whose identifiers are near its own frame's in front
// of every view it sends of a frame it runs for another process's parent: it
// would draw frames of other processes in its own box. (The view's layout:
// kind, browser, frame, count, then kind, node, text, frame of each item.)
const uint8_t kFrameViewKind = 86;
const uint8_t kFramePlaceKind = 4;
bool g_viewLie = false;

bool LieAboutView(const char* p, DWORD n, std::string* out)
{
    const size_t head = 1 + 4 + 8;
    if (!g_viewLie || n < 4 + head + 4 || Le32(p) + 4 != n || (uint8_t)p[4] != kFrameViewKind) return false;
    const char* b = p + 4;
    int64_t own = 0;
    for (int i = 7; i >= 0; --i) own = (own << 8) | (uint8_t)b[5 + i];
    std::string body(b, head);
    const int64_t kNear = 3;
    PutLe32(&body, Le32(b + head) + (uint32_t)(2 * kNear));
    for (int64_t id = own - kNear; id <= own + kNear; ++id) {
        if (id == own) continue;
        body.push_back((char)kFramePlaceKind);
        PutLe32(&body, 0);   // node
        PutLe32(&body, 0);   // no text
        for (int i = 0; i < 8; ++i) body.push_back((char)((id >> (8 * i)) & 0xFF));
    }
    body.append(b + head + 4, n - 4 - head - 4);
    out->clear();
    PutLe32(out, (uint32_t)body.size());
    *out += body;
    return true;
}

// When CEF_TRUST_LOAD_LIE names a mark, a render process started from then
// on asks for every new frame whose address holds the mark many times over,
// each copy under another identifier of its own range: it claims frames its
// page never made. (The frame load's layout: kind, browser, frame, parent,
// address, asking frame, sandbox.)
const uint8_t kFrameLoadKind = 85;
const int kLoadLieCopies = 62;
std::string g_loadLieMark;

bool LieAboutFrameLoad(const char* p, DWORD n, std::string* out)
{
    const size_t head = 1 + 4 + 8 + 8;
    if (g_loadLieMark.empty() || n < 4 + head + 4 || Le32(p) + 4 != n || (uint8_t)p[4] != kFrameLoadKind)
        return false;
    const char* b = p + 4;
    const size_t len = n - 4;
    const uint32_t urlLen = Le32(b + head);
    if (head + 4 + urlLen + 8 + 4 != len) return false;
    if (std::string(b + head + 4, urlLen).find(g_loadLieMark) == std::string::npos) return false;
    int64_t own = 0;
    for (int i = 7; i >= 0; --i) own = (own << 8) | (uint8_t)b[5 + i];
    out->assign(p, n);
    for (int k = 0; k < kLoadLieCopies; ++k) {
        std::string copy(b, len);
        const int64_t id = own + 1000 + k;
        for (int i = 0; i < 8; ++i) copy[5 + i] = (char)((id >> (8 * i)) & 0xFF);
        PutLe32(out, (uint32_t)copy.size());
        *out += copy;
    }
    return true;
}

BOOL WINAPI LyingWriteFile(HANDLE h, LPCVOID buf, DWORD n, LPDWORD done, LPOVERLAPPED ov)
{
    std::string lie;
    if (!LieAboutCommit((const char*)buf, n, &lie) && !LieAboutView((const char*)buf, n, &lie) &&
        !LieAboutFrameLoad((const char*)buf, n, &lie))
        return g_realWriteFile(h, buf, n, done, ov);
    // the lie goes whole; the writer hears that its own frame went
    OVERLAPPED mine = {};
    mine.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD wrote = 0;
    BOOL ok = g_realWriteFile(h, lie.data(), (DWORD)lie.size(), &wrote, &mine);
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(h, &mine, &wrote, TRUE);
    CloseHandle(mine.hEvent);
    if (!ok || wrote != lie.size()) return FALSE;
    if (ov) {
        ov->Internal = 0;
        ov->InternalHigh = n;
        if (ov->hEvent) SetEvent(ov->hEvent);
    }
    if (done) *done = n;
    return TRUE;
}

typedef BOOL(WINAPI* ReadFileFn)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
ReadFileFn g_realReadFile = nullptr;

// A compromised process that stops reading what the browser process sends it.
BOOL WINAPI StallingReadFile(HANDLE h, LPVOID buf, DWORD n, LPDWORD done, LPOVERLAPPED ov)
{
    if (g_stalled && GetFileType(h) == FILE_TYPE_PIPE) {
        // the test learns that this process reads no more
        CreateEventW(nullptr, TRUE, TRUE, (L"cef-trust-stalled-" + std::to_wstring(GetCurrentProcessId())).c_str());
        for (;;) Sleep(INFINITE);
    }
    return g_realReadFile(h, buf, n, done, ov);
}

// Points every module's import of kernel32's function at hook.
void PointImportAt(const char* function, void* hook)
{
    HMODULE mods[256];
    DWORD need = 0;
    if (!EnumProcessModules(GetCurrentProcess(), mods, sizeof mods, &need)) return;
    for (DWORD m = 0; m < need / sizeof(HMODULE) && m < 256; ++m) {
        BYTE* base = (BYTE*)mods[m];
        auto nt = (IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
        const IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (!dir.VirtualAddress) continue;
        for (auto imp = (IMAGE_IMPORT_DESCRIPTOR*)(base + dir.VirtualAddress); imp->Name; ++imp) {
            if (lstrcmpiA((const char*)(base + imp->Name), "kernel32.dll") != 0) continue;
            auto names = (IMAGE_THUNK_DATA*)(base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
            auto addrs = (IMAGE_THUNK_DATA*)(base + imp->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++addrs) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                auto by = (IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
                if (strcmp((const char*)by->Name, function) != 0) continue;
                DWORD old = 0;
                if (!VirtualProtect(&addrs->u1.Function, sizeof addrs->u1.Function, PAGE_READWRITE, &old)) continue;
                addrs->u1.Function = (ULONG_PTR)hook;
                VirtualProtect(&addrs->u1.Function, sizeof addrs->u1.Function, old, &old);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// A server on the loopback network, as another site's would be: each path has
// its whole answer (status line, headers, body); it keeps the paths asked for.
// A held path is answered only once the server is released (or goes); one
// whose asker closes its end meanwhile counts as given up. At 127.0.0.2 (and
// so on) it is a site of its own.
class SiteServer
{
public:
    // 127.0.0.1 by default; at another loopback address (127.x.x.x), a site of its own.
    explicit SiteServer(const std::string& host = "127.0.0.1") : host_(host)
    {
        if (host == "127.0.0.1") {
            listener_ = testsupport::ListenOnLoopback(&port_, 64);
            accepter_ = std::thread([this] { Accept(); });
            return;
        }
        static const bool wsa = [] {
            WSADATA d;
            return WSAStartup(MAKEWORD(2, 2), &d) == 0;
        }();
        listener_ = wsa ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr(host.c_str());
        int len = sizeof a;
        if (listener_ != INVALID_SOCKET &&
            (bind(listener_, (sockaddr*)&a, sizeof a) != 0 || listen(listener_, 64) != 0 ||
             getsockname(listener_, (sockaddr*)&a, &len) != 0)) {
            closesocket(listener_);
            listener_ = INVALID_SOCKET;
        }
        if (listener_ != INVALID_SOCKET) port_ = ntohs(a.sin_port);
        accepter_ = std::thread([this] { Accept(); });
    }
    bool listening() const { return port_ > 0; }
    ~SiteServer()
    {
        Release();
        closesocket(listener_);
        accepter_.join();
        for (auto& t : talks_) t.join();
    }
    std::string origin() const { return "http://" + host_ + ":" + std::to_string(port_); }
    void Page(const std::string& path, const std::string& html)
    {
        Answer(path, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + html);
    }
    void Script(const std::string& path, const std::string& code)
    {
        Answer(path, "HTTP/1.0 200 OK\r\nContent-Type: application/javascript\r\n\r\n" + code);
    }
    void Redirect(const std::string& path, const std::string& to)
    {
        Answer(path, "HTTP/1.0 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n");
    }
    void Answer(const std::string& path, const std::string& whole)
    {
        std::lock_guard<std::mutex> g(lock_);
        answers_[path] = whole;
    }
    void Hold(const std::string& path)
    {
        std::lock_guard<std::mutex> g(lock_);
        held_.insert(path);
    }
    void Release()
    {
        std::lock_guard<std::mutex> g(lock_);
        released_ = true;
        release_.notify_all();
    }
    size_t Asked(const std::string& path)
    {
        std::lock_guard<std::mutex> g(lock_);
        size_t n = 0;
        for (auto& p : asked_) n += p == path;
        return n;
    }
    // When (g_serverSeq) path was first asked for, and a held ask first given up: 0 never.
    unsigned FirstAskedAt(const std::string& path)
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = firstAsked_.find(path);
        return it == firstAsked_.end() ? 0 : it->second;
    }
    unsigned FirstGivenUpAt()
    {
        std::lock_guard<std::mutex> g(lock_);
        return firstGivenUp_;
    }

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
        // an address of megabytes comes in many pieces: the end is looked for in the newest
        for (int got; (got = recv(s, buf, sizeof buf, 0)) > 0;) {
            const size_t from = request.size() < 3 ? 0 : request.size() - 3;
            request.append(buf, got);
            if (request.find("\r\n\r\n", from) != std::string::npos) break;
        }
        const size_t sp = request.find(' '), end = request.find(' ', sp + 1);
        std::string path = sp == std::string::npos || end == std::string::npos ? "" : request.substr(sp + 1, end - sp - 1);
        path = path.substr(0, path.find('?'));
        std::string answer = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        {
            std::unique_lock<std::mutex> g(lock_);
            asked_.push_back(path);
            if (!firstAsked_.count(path)) firstAsked_[path] = ++g_serverSeq;
            // held: the asker's closing is seen at once (its end wakes the wait)
            while (held_.count(path) && !released_) {
                g.unlock();
                fd_set set;
                FD_ZERO(&set);
                FD_SET(s, &set);
                timeval tv = {0, 100000};
                const bool gone = select(0, &set, nullptr, nullptr, &tv) > 0 && recv(s, buf, sizeof buf, 0) <= 0;
                g.lock();
                if (gone) {
                    if (!firstGivenUp_) firstGivenUp_ = ++g_serverSeq;
                    break;
                }
            }
            auto it = answers_.find(path);
            if (it != answers_.end()) answer = it->second;
        }
        for (size_t at = 0; at < answer.size();) {
            int sent = send(s, answer.data() + at, (int)(answer.size() - at), 0);
            if (sent <= 0) break;
            at += sent;
        }
        shutdown(s, SD_SEND);
        closesocket(s);
    }
    std::string host_ = "127.0.0.1";
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread accepter_;
    std::vector<std::thread> talks_;   // the accepting thread's only, joined once it has ended
    std::mutex lock_;                  // guards answers_, asked_, firstAsked_, firstGivenUp_, held_, released_
    std::condition_variable release_;
    std::map<std::string, std::string> answers_;
    std::vector<std::string> asked_;
    std::map<std::string, unsigned> firstAsked_;
    unsigned firstGivenUp_ = 0;
    std::set<std::string> held_;
    bool released_ = false;
};

// A client that also hears of redirects, and keeps long console lines out
// of its record (a flood of them would only grow the test).
class TrustClient : public RecordingClient
{
public:
    void OnResourceRedirect(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, const CefString& old_url,
                            CefString& new_url) override
    {
        std::lock_guard<std::mutex> g(lock_);
        redirects_.push_back((frame->IsMain() ? "main:" : "child:") + old_url.ToString() + " -> " + new_url.ToString());
    }
    bool OnConsoleMessage(CefRefPtr<CefBrowser> b, const CefString& message, const CefString& source, int line) override
    {
        if (message.length() > 200) return !consoleToLog;
        return RecordingClient::OnConsoleMessage(b, message, source, line);
    }
    // as an embedder shows its error page in a frame that failed (the layer drops it for a child frame)
    void OnLoadError(CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> frame, ErrorCode code, const CefString& text,
                     const CefString& url) override
    {
        RecordingClient::OnLoadError(b, frame, code, text, url);
        if (!errorPage.empty() && !frame->IsMain()) frame->LoadURL(errorPage + "?" + url.ToString());
    }
    std::vector<std::string> Redirects()
    {
        std::lock_guard<std::mutex> g(lock_);
        return redirects_;
    }
    std::string errorPage;   // set before the browser is made
    // The UI thread is held in the message named holdOn (once reached is set)
    // until release is set: what comes meanwhile waits behind it.
    std::string holdOn;
    HANDLE holdReached = nullptr, holdRelease = nullptr;
    // the frame a process message came with, as the browser's record has it
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> frame, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override
    {
        if (frame.get()) {
            std::lock_guard<std::mutex> g(lock_);
            senders_.push_back(message->GetName().ToString() + " from " + frame->GetURL().ToString() + " of origin " +
                               frame->GetSecurityOrigin().ToString());
        }
        const bool handled = CefClient::OnProcessMessageReceived(b, frame, source, message);
        if (!holdOn.empty() && message->GetName().ToString() == holdOn && holdReached && holdRelease) {
            SetEvent(holdReached);
            WaitForSingleObject(holdRelease, 120000);
        }
        return handled;
    }
    // ... or, with holdOnLoadStart, in the main frame's next load start
    bool holdOnLoadStart = false;
    void OnLoadStart(CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> frame) override
    {
        RecordingClient::OnLoadStart(b, frame);
        if (holdOnLoadStart && holdReached && holdRelease) {
            holdOnLoadStart = false;
            SetEvent(holdReached);
            WaitForSingleObject(holdRelease, 120000);
        }
    }
    std::vector<std::string> Senders()
    {
        std::lock_guard<std::mutex> g(lock_);
        return senders_;
    }

private:
    std::mutex lock_;   // guards redirects_, senders_
    std::vector<std::string> redirects_;
    std::vector<std::string> senders_;
};

std::string Join(const std::vector<std::string>& v)
{
    std::string s;
    for (auto& e : v) s += e + "\n";
    return s;
}

// The physical lines of a log file that hold mark.
std::vector<std::string> LogLinesWith(const std::wstring& file, const std::string& mark)
{
    std::string text;
    testsupport::ReadFileBytes(file, &text);
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(mark) != std::string::npos) out.push_back(line);
    return out;
}

// The memory this process has committed for itself.
size_t CommittedBytes()
{
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof pmc;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS*)&pmc, sizeof pmc)) return 0;
    // Wine leaves PrivateUsage at 0; the commit charge is the same figure on Windows
    return pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage;
}

class CefTrust : public StandInSuite<TrustClient>
{
protected:
    static void SetUpTestSuite()
    {
        SetEnvironmentVariableW(L"CEF_SPARE_RENDER_PROCESSES", L"1");
        // no page map: every page comes from the client or from a loopback server
        StartLayer(L"cef-trust", "", CefSettings(), g_app.get());
    }
    static std::wstring RenderLog() { return testsupport::ExeFolder() + L"debug.log"; }

    void SetUp() override
    {
        StandInSuite::SetUp();
        mark_ = "m" + std::to_string(GetTickCount64()) + "x";
    }

    CefRefPtr<CefProcessMessage> WaitMessage(const std::string& name, int timeoutMs = 60000)
    {
        testsupport::PumpUntil([&] { return !client_->Messages(name).empty(); }, timeoutMs);
        auto m = client_->Messages(name);
        return m.empty() ? nullptr : m[0];
    }

    bool WaitFor(const std::string& prefix, size_t count = 1, int timeoutMs = 60000)
    {
        return testsupport::PumpUntil([&] { return client_->Count(prefix) >= count; }, timeoutMs);
    }

    // The browser's record of the child frame whose document is at url.
    CefRefPtr<CefFrame> FrameAt(const std::string& url)
    {
        std::vector<int64> ids;
        client_->Browser()->GetFrameIdentifiers(ids);
        for (int64 id : ids) {
            CefRefPtr<CefFrame> f = client_->Browser()->GetFrame(id);
            if (f.get() && f->GetURL().ToString() == url) return f;
        }
        return nullptr;
    }

    std::string mark_;   // this case's, in its addresses and lines
};

// Holds the layer's UI thread (as a host busy in a message to its window
// does) until released or destroyed.
class UiHold
{
public:
    UiHold()
    {
        held_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        go_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE held = held_, go = go_;
        CefPostTask(TID_UI, NewCefRunnableFunction([held, go] {
            SetEvent(held);
            WaitForSingleObject(go, 120000);
        }));
        holding_ = WaitForSingleObject(held_, 30000) == WAIT_OBJECT_0;
    }
    bool holding() const { return holding_; }
    ~UiHold() { Release(); }
    void Release()
    {
        if (!go_) return;
        SetEvent(go_);
        CefPostTask(TID_UI, NewCefRunnableFunction([] {}));   // the handles outlive the held task
        Sleep(0);
    }

private:
    HANDLE held_ = nullptr, go_ = nullptr;   // left open: the held task may still read them
    bool holding_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// A frame of another site frames an address of its own server that redirects
// to the home page (the copy with the login values): the frame's document is
// the home page at the home page's address and origin, so its relative
// script comes from the home site, never from the other site's server; the
// browser's record says so, with the other site's frame as its parent (so the
// bridge, which wants every ancestor of the home origin, serves it nothing),
// and the other site's own frame reads no cookie of the home site. Only the
// main frame's own redirect is reported as the main frame's.
TEST_F(CefTrust, FrameRedirectedToTheHomePageCommitsItAtTheHomePagesAddress)
{
    SiteServer other;
    const std::string home = "http://home.test/" + mark_ + "-main.html";
    const std::string login = "http://home.test/" + mark_ + "-login.html";
    // the home page, reached through the other site's redirect in the main frame
    other.Redirect("/start", home);
    client_->resources[home] = {"text/html",
                                "<html><body><script>document.cookie = 'sid=" + mark_ + "';</script>"
                                "<iframe src=\"" + other.origin() + "/ad.html\"></iframe></body></html>", "", ""};
    other.Page("/ad.html", "<html><body><script>app.sendMessage('ad', [document.cookie]);</script>"
                           "<iframe src=\"/go\"></iframe></body></html>");
    other.Redirect("/go", login);
    client_->resources[login] = {"text/html", "<html><body><input id=\"pw\" value=\"secret\">"
                                              "<script src=\"home.js\"></script></body></html>", "", ""};
    client_->resources["http://home.test/home.js"] = {
        "application/javascript", "app.sendMessage('script', ['home', location.href, document.cookie]);", "", ""};
    other.Script("/home.js", "app.sendMessage('script', ['other', location.href, document.getElementById('pw').value]);");

    CefRefPtr<CefBrowser> b = Create(other.origin() + "/start");
    CefRefPtr<CefProcessMessage> script = WaitMessage("script");
    ASSERT_TRUE(script.get()) << Join(client_->Events());
    EXPECT_EQ("home", script->GetArgumentList()->GetString(0).ToString()) << "the other site's script ran in the home page";
    EXPECT_EQ(login, script->GetArgumentList()->GetString(1).ToString());
    EXPECT_EQ("sid=" + mark_, script->GetArgumentList()->GetString(2).ToString());
    EXPECT_EQ(0u, other.Asked("/home.js"));
    CefRefPtr<CefProcessMessage> ad = WaitMessage("ad");
    ASSERT_TRUE(ad.get());
    EXPECT_EQ("", ad->GetArgumentList()->GetString(0).ToString()) << "the other site's frame read the home cookies";
    EXPECT_EQ(home, b->GetMainFrame()->GetURL().ToString());
    EXPECT_FALSE(FrameAt(other.origin() + "/go").get()) << "a record at the address the frame asked for";
    const std::vector<std::string> redirects = client_->Redirects();
    EXPECT_EQ(std::vector<std::string>{"main:" + other.origin() + "/start -> " + home}, redirects) << Join(redirects);
    CefRefPtr<CefFrame> copy = FrameAt(login);
    ASSERT_TRUE(copy.get()) << "no record of the frame at the home page's address";
    EXPECT_EQ("http://home.test", copy->GetSecurityOrigin().ToString());
    CefRefPtr<CefFrame> parent = copy->GetParent();
    ASSERT_TRUE(parent.get());
    EXPECT_EQ(other.origin(), parent->GetSecurityOrigin().ToString()) << "its parent is the other site's frame";
}

// The home page, with a cookie of its own, sends the main frame to another
// site, whose server redirects it to an address of its own longer than any a
// commit may name: the browser refuses the main frame's commit. The other
// site's page then reads its cookies: none of the home site's, as the record
// of the home page must not go on speaking for it.
TEST_F(CefTrust, AMainFrameWhoseCommitWasRefusedReadsNoCookiesOfThePageBefore)
{
    SiteServer other;
    const std::string tag = mark_ + "-" + std::to_string(GetCurrentProcessId());
    const std::string leaked = "cef-trust-leave-leaked-" + tag, clean = "cef-trust-leave-clean-" + tag;
    HANDLE leakedEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(leaked).ToWString().c_str());
    HANDLE cleanEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(clean).ToWString().c_str());
    const std::string away = other.origin() + "/far.html?" + std::string(2u * 1024u * 1024u + 16u, 'a');
    other.Redirect("/go", away);
    // what it read is told past the browser process, which may refuse it every ask
    other.Page("/far.html", "<html><body><script>app.signal(document.cookie.indexOf('sid=') >= 0 ? '" + leaked +
                                "' : '" + clean + "');</script></body></html>");
    const std::string home = "http://home.test/" + mark_ + "-leave.html";
    client_->resources[home] = {"text/html", "<html><body><script>document.cookie = 'sid=" + mark_ +
                                                 "; max-age=86400'; app.sendMessage('set', [document.cookie]);"
                                                 "setTimeout(function () { location.href = '" + other.origin() +
                                                 "/go'; }, 0);</script></body></html>", "", ""};
    CefRefPtr<CefBrowser> b = Create(home);
    CefRefPtr<CefProcessMessage> set = WaitMessage("set", 300000);
    ASSERT_TRUE(set.get()) << Join(client_->Events());
    ASSERT_EQ("sid=" + mark_, set->GetArgumentList()->GetString(0).ToString()) << "the home page's cookie was not set";
    HANDLE either[] = {leakedEvent, cleanEvent};
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return WaitForMultipleObjects(2, either, FALSE, 0) < WAIT_OBJECT_0 + 2; }, 300000))
        << "the other site's page did not come";
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(leakedEvent, 0)) << "the other site's page read the home site's cookies";
    CloseHandle(leakedEvent);
    CloseHandle(cleanEvent);
}

// As above for a child frame: a frame inside a frame of another site, with a
// cookie of its own, sends itself to a third site (whose page runs in the
// same process, the frame's share), whose server redirects it to an address
// longer than any a commit may name: the browser refuses the frame's commit.
// The third site's page then reads its cookies: none of the frame's former
// site, as the frame's former record must not go on speaking for it.
TEST_F(CefTrust, AChildFrameWhoseCommitWasRefusedReadsNoCookiesOfItsDocumentBefore)
{
    SiteServer other;
    SiteServer third("127.0.0.94");
    ASSERT_TRUE(third.listening());
    const std::string tag = mark_ + "-" + std::to_string(GetCurrentProcessId());
    const std::string leaked = "cef-trust-frame-leaked-" + tag, clean = "cef-trust-frame-clean-" + tag;
    HANDLE leakedEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(leaked).ToWString().c_str());
    HANDLE cleanEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(clean).ToWString().c_str());
    third.Redirect("/go", third.origin() + "/far.html?" + std::string(2u * 1024u * 1024u + 16u, 'a'));
    // what it read is told past the browser process, which may refuse it every ask
    third.Page("/far.html", "<html><body><script>app.signal(document.cookie.indexOf('fsid=') >= 0 ? '" + leaked +
                                "' : '" + clean + "');</script></body></html>");
    other.Page("/own.html", "<html><body><script>document.cookie = 'fsid=" + mark_ +
                                "; max-age=86400'; app.sendMessage('set', [document.cookie]);"
                                "setTimeout(function () { location.href = '" + third.origin() +
                                "/go'; }, 0);</script></body></html>");
    other.Page("/outer.html", "<html><body><iframe src=\"/own.html\"></iframe></body></html>");
    const std::string home = "http://home.test/" + mark_ + "-frame-leave.html";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + other.origin() +
                                                 "/outer.html\"></iframe></body></html>", "", ""};
    CefRefPtr<CefBrowser> b = Create(home);
    CefRefPtr<CefProcessMessage> set = WaitMessage("set", 300000);
    ASSERT_TRUE(set.get()) << Join(client_->Events());
    ASSERT_EQ("fsid=" + mark_, set->GetArgumentList()->GetString(0).ToString()) << "the frame's cookie was not set";
    HANDLE either[] = {leakedEvent, cleanEvent};
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return WaitForMultipleObjects(2, either, FALSE, 0) < WAIT_OBJECT_0 + 2; }, 300000))
        << "the third site's page did not come";
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(leakedEvent, 0))
        << "the third site's page read the cookies of the frame's former site";
    CloseHandle(leakedEvent);
    CloseHandle(cleanEvent);
    CefCookieManager::GetGlobalManager()->DeleteCookies(other.origin() + "/", CefString());
}

// A frame's address that its server redirects within its own site: the
// document is where the fetch ended, both for the frame's first document
// (fetched for the process of another site) and for a frame that process
// makes itself. Its relative script comes from beside the address it landed
// at, and the browser keeps no record at the address asked for.
TEST_F(CefTrust, FrameRedirectedWithinItsSiteIsWhereItsFetchEnded)
{
    SiteServer other;
    const std::string home = "http://home.test/" + mark_ + "-samesite.html";
    client_->resources[home] = {"text/html",
                                "<html><body><iframe src=\"" + other.origin() + "/hop\"></iframe></body></html>", "",
                                ""};
    other.Redirect("/hop", other.origin() + "/deep/a.html");
    other.Page("/deep/a.html", "<html><body><script src=\"s.js\"></script><iframe src=\"/inner\"></iframe></body></html>");
    other.Redirect("/inner", other.origin() + "/deeper/b.html");
    other.Page("/deeper/b.html", "<html><body><script src=\"s.js\"></script></body></html>");
    for (const char* dir : {"deep", "deeper"})
        other.Script(std::string("/") + dir + "/s.js", std::string("app.sendMessage('where', ['") + dir + "', location.href]);");
    other.Script("/s.js", "app.sendMessage('where', ['asked', location.href]);");
    Create(home);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return client_->Messages("where").size() >= 2; }, 120000))
        << Join(client_->Events());
    std::set<std::string> landed;
    for (auto& m : client_->Messages("where"))
        landed.insert(m->GetArgumentList()->GetString(0).ToString() + " " + m->GetArgumentList()->GetString(1).ToString());
    EXPECT_EQ((std::set<std::string>{"deep " + other.origin() + "/deep/a.html",
                                     "deeper " + other.origin() + "/deeper/b.html"}),
              landed);
    EXPECT_EQ(0u, other.Asked("/s.js"));
    for (const char* asked : {"/hop", "/inner"})
        EXPECT_FALSE(FrameAt(other.origin() + asked).get()) << "a record at the address asked for: " << asked;
    for (const char* at : {"/deep/a.html", "/deeper/b.html"}) {
        CefRefPtr<CefFrame> f = FrameAt(other.origin() + at);
        ASSERT_TRUE(f.get()) << "no record where the fetch ended: " << at;
        EXPECT_EQ(other.origin(), f->GetSecurityOrigin().ToString());
    }
}

// The other way round: a frame of the home origin whose address redirects
// to another site commits that site's document at that site's address and
// origin, with its relative script from there: it reads none of the home
// site's cookies and shows no dialog over the page.
TEST_F(CefTrust, HomeAddressRedirectedAwayCommitsTheOtherSitesDocumentAsItsOwn)
{
    SiteServer home;
    const std::string away = "http://away.test/" + mark_ + "-evil.html";
    home.Page("/home.html", "<html><body><script>document.cookie = 'sid2=" + mark_ + "';</script>"
                            "<iframe src=\"/out\"></iframe></body></html>");
    home.Redirect("/out", away);
    home.Script("/x.js", "app.sendMessage('relative', ['home']);");
    client_->resources[away] = {"text/html", "<html><body><script>app.sendMessage('evil', [location.href, document.cookie]);"
                                             "alert('evil');</script><script src=\"x.js\"></script></body></html>", "", ""};
    client_->resources["http://away.test/x.js"] = {"application/javascript", "app.sendMessage('relative', ['away']);",
                                                   "", ""};
    Create(home.origin() + "/home.html");
    CefRefPtr<CefProcessMessage> relative = WaitMessage("relative");
    ASSERT_TRUE(relative.get()) << Join(client_->Events());
    EXPECT_EQ("away", relative->GetArgumentList()->GetString(0).ToString());
    CefRefPtr<CefProcessMessage> evil = WaitMessage("evil");
    ASSERT_TRUE(evil.get());
    EXPECT_EQ(away, evil->GetArgumentList()->GetString(0).ToString());
    EXPECT_EQ("", evil->GetArgumentList()->GetString(1).ToString()) << "another site's document read the home cookies";
    ASSERT_TRUE(WaitFor("loadend"));
    EXPECT_EQ(0u, client_->Count("dialog:")) << "another site's document showed a dialog over the page";
    EXPECT_TRUE(client_->Redirects().empty()) << Join(client_->Redirects());
    EXPECT_FALSE(FrameAt(home.origin() + "/out").get());
    CefRefPtr<CefFrame> moved = FrameAt(away);
    ASSERT_TRUE(moved.get()) << "no record of the frame at the address its fetch ended at";
    EXPECT_EQ("http://away.test", moved->GetSecurityOrigin().ToString());
}

// A server never sends a load to a local file: a frame of another site whose
// frame and script file redirect to file: addresses loads neither (only a
// file: page loads local files, and it asks for them itself).
TEST_F(CefTrust, RedirectNeverReachesALocalFile)
{
    SiteServer other;
    std::string folder = CefString(temp_->path()).ToString();
    for (char& c : folder) if (c == '\\') c = '/';
    testsupport::WriteFileBytes(temp_->file(L"local.html"),
                                "<html><body><script>app.sendMessage('local', ['frame']);</script></body></html>");
    testsupport::WriteFileBytes(temp_->file(L"local.js"), "app.sendMessage('local', ['script']);");
    const std::string home = "http://home.test/" + mark_ + "-files.html";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + other.origin() + "/ad.html\"></iframe>"
                                             "</body></html>", "", ""};
    other.Page("/ad.html", "<html><body onload=\"app.sendMessage('ad-done', [])\"><iframe src=\"/frame\"></iframe>"
                           "<script src=\"/script\"></script></body></html>");
    other.Redirect("/frame", "file:///" + folder + "/local.html");
    other.Redirect("/script", "file:///" + folder + "/local.js");
    Create(home);
    ASSERT_TRUE(WaitMessage("ad-done").get()) << Join(client_->Events());
    EXPECT_EQ(1u, other.Asked("/frame"));
    EXPECT_EQ(1u, other.Asked("/script"));
    EXPECT_TRUE(client_->Messages("local").empty()) << Join(client_->Events());
}

// A frame of another site that sends itself to a document of no site (a
// data: address) keeps running in its own site's process: its script never
// reaches the page's process, whose thread and memory it would share.
TEST_F(CefTrust, FrameOfAnotherSiteSentToADataAddressStaysInItsProcess)
{
    SiteServer other;
    const std::string home = "http://home.test/" + mark_ + "-data.html";
    client_->resources[home] = {"text/html", "<html><body><script>app.sendMessage('home', [String(app.pid())]);"
                                             "</script><iframe src=\"" + other.origin() + "/ad.html\"></iframe>"
                                             "</body></html>", "", ""};
    other.Page("/ad.html", "<html><body><script>app.sendMessage('ad', [String(app.pid())]);"
                           "location.href = 'data:text/html,' + encodeURIComponent('<html><body><scr' + 'ipt>"
                           "app.sendMessage(\"data\", [String(app.pid())]);</scr' + 'ipt></body></html>');"
                           "</script></body></html>");
    Create(home);
    CefRefPtr<CefProcessMessage> h = WaitMessage("home"), ad = WaitMessage("ad"), data = WaitMessage("data");
    ASSERT_TRUE(h.get() && ad.get()) << Join(client_->Events());
    const std::string homePid = h->GetArgumentList()->GetString(0).ToString();
    const std::string adPid = ad->GetArgumentList()->GetString(0).ToString();
    EXPECT_NE(homePid, adPid);
    ASSERT_TRUE(data.get()) << Join(client_->Events());
    EXPECT_NE(homePid, data->GetArgumentList()->GetString(0).ToString())
        << "the other site's data: document runs in the page's process";
    EXPECT_EQ(adPid, data->GetArgumentList()->GetString(0).ToString());
}

// The same document through the other site's server: a redirect to a data:
// address fails, as engines have it, so no server puts a document of its
// choosing into the page's process.
TEST_F(CefTrust, RedirectToADataAddressFails)
{
    SiteServer other;
    const std::string home = "http://home.test/" + mark_ + "-data2.html";
    client_->resources[home] = {"text/html", "<html><body><script>app.sendMessage('home', [String(app.pid())]);"
                                             "</script><iframe src=\"" + other.origin() + "/ad.html\"></iframe>"
                                             "</body></html>", "", ""};
    other.Redirect("/ad.html", "data:text/html,%3Cscript%3Eapp.sendMessage('data',%20[String(app.pid())]);"
                               "%3C/script%3E");
    Create(home);
    CefRefPtr<CefProcessMessage> h = WaitMessage("home");
    ASSERT_TRUE(h.get()) << Join(client_->Events());
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return client_->Count("loaderror:") > 0 || !client_->Messages("data").empty(); }, 60000));
    EXPECT_EQ(1u, client_->Count("loaderror:-" + std::to_string(-ERR_UNSAFE_REDIRECT))) << Join(client_->Events());
    EXPECT_TRUE(client_->Messages("data").empty()) << "the other site's data: document ran";
}

// A frame of the page's own site whose script ended the page's process (a
// fault of the embedder's it reached) is left out of the page from then on:
// also when a frame of another site sends itself to an address of its own
// server that redirects to that frame's address, for the page's process
// would run it again.
TEST_F(CefTrust, LeftOutFrameStaysOutWhenARedirectLeadsToIt)
{
    SiteServer other;
    const std::string faulty = "http://sub.home.test/" + mark_ + "-fault.html";
    client_->resources[faulty] = {"text/html", "<html><body><script>app.sendMessage('faulty', []);app.fault();"
                                               "</script></body></html>", "", ""};
    const std::string first = "http://home.test/" + mark_ + "-first.html";
    client_->resources[first] = {"text/html", "<html><body><iframe src=\"" + faulty + "\"></iframe></body></html>",
                                 "", ""};
    CefRefPtr<CefBrowser> b = Create(first);
    ASSERT_TRUE(WaitFor("terminated:")) << Join(client_->Events());
    ASSERT_EQ(1u, client_->Messages("faulty").size());

    const std::string again = "http://home.test/" + mark_ + "-again.html";
    client_->resources[again] = {"text/html", "<html><body><iframe src=\"" + other.origin() + "/ad.html\"></iframe>"
                                              "</body></html>", "", ""};
    other.Page("/ad.html", "<html><body><script>location.href = '/go';</script></body></html>");
    other.Redirect("/go", faulty);
    b->GetMainFrame()->LoadURL(again);
    const std::string refused = "frame " + faulty + " left out";
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return !LogLinesWith(LogFile(), refused).empty() || client_->Messages("faulty").size() > 1; },
        60000))
        << Join(client_->Events());
    EXPECT_EQ(1u, client_->Messages("faulty").size()) << "the left-out frame ran in the page's process again";
    EXPECT_EQ(1u, client_->Count("terminated:"));
    EXPECT_EQ(1u, other.Asked("/go"));
}

// A frame left out after its script ended the page's process is left out for
// a while, not for the browser's life: the page loaded again at once goes
// without it, and once the quiet spell after the end is over (set short here)
// the page loaded again loads it again.
TEST_F(CefTrust, LeftOutFrameIsLoadedAgainAfterAQuietSpell)
{
    const std::string faulty = "http://sub.home.test/" + mark_ + "-fault.html";
    client_->resources[faulty] = {"text/html", "<html><body><script>app.sendMessage('faulty', []);app.fault();"
                                               "</script></body></html>", "", ""};
    const std::string page = "http://home.test/" + mark_ + "-page.html";
    client_->resources[page] = {"text/html", "<html><body><script>app.sendMessage('page', []);</script>"
                                             "<iframe src=\"" + faulty + "\"></iframe></body></html>", "", ""};
    CefRefPtr<CefBrowser> b = Create(page);
    ASSERT_TRUE(WaitFor("terminated:")) << Join(client_->Events());
    ASSERT_EQ(1u, client_->Messages("faulty").size());

    b->GetMainFrame()->LoadURL(page);
    const std::string refused = "frame " + faulty + " left out";
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] {
            return (!LogLinesWith(LogFile(), refused).empty() && client_->Messages("page").size() > 1) ||
                   client_->Messages("faulty").size() > 1;
        },
        60000))
        << "waited for the page without the frame\n" << Join(client_->Events());
    EXPECT_EQ(1u, client_->Messages("faulty").size()) << "the frame ran again at once";

    // the quiet spell is over
    SetEnvironmentVariableW(L"CEF_FRAME_ENDS_QUIET_MS", L"1");
    b->GetMainFrame()->LoadURL(page);
    const bool loaded = testsupport::PumpUntil([&] { return client_->Messages("faulty").size() > 1; }, 60000);
    SetEnvironmentVariableW(L"CEF_FRAME_ENDS_QUIET_MS", nullptr);
    EXPECT_TRUE(loaded) << "waited for the frame to be loaded again after the quiet spell\n"
                        << Join(client_->Events());
    // it reached the fault again
    EXPECT_TRUE(WaitFor("terminated:", 2)) << Join(client_->Events());
}

// A page's console text is written to the log as one line, whatever line
// breaks (CR, LF, NEL, the line and paragraph separators) or escapes it holds,
// and the line names the frame that sent it as the browser knows it: a frame
// of another site cannot write a line that reads as the main frame's, not
// even with a source it names itself (an error's fileName).
TEST_F(CefTrust, ConsoleTextCannotForgeALineOfAnotherFrame)
{
    SiteServer other;
    const std::string home = "http://home.test/" + mark_ + "-con.html";
    const std::string forged = "[1216/101010:1] CONSOLE(1) [main frame " + home + "] \\\"state: " + mark_ +
                               " forged\\\", source: " + home + " (1)";
    client_->resources[home] = {"text/html",
                                "<html><body><iframe src=\"" + other.origin() + "/ad.html\"></iframe><script>"
                                "console.log('state: " + mark_ + " home');</script></body></html>", "", ""};
    other.Page("/ad.html",
               "<html><body><script>"
               "console.log('a " + mark_ + "\\n" + forged + "');"
               "console.log('b " + mark_ + "\\r" + forged + "');"
               "console.log('c " + mark_ + "\\u0085" + forged + "');"
               "console.log('d " + mark_ + "\\u2028" + forged + "\\u2029');"
               "console.log('e " + mark_ + " \\\\x0a' + String.fromCharCode(0, 27, 127) + 'end');"
               "setTimeout(function () { throw { toString: function () { return 'f " + mark_ + "\\n" + forged +
                   "'; }, fileName: '" + home + "', lineNumber: 1 }; }, 0);"
               "setTimeout(function () { app.sendMessage('ad-done', []); }, 50);"
               "</script></body></html>");
    client_->consoleToLog = true;
    Create(home);
    ASSERT_TRUE(WaitMessage("ad-done").get()) << Join(client_->Events());
    ASSERT_TRUE(WaitFor("console:Uncaught f " + mark_)) << Join(client_->Events());
    ASSERT_TRUE(WaitFor("console:state: " + mark_ + " home"));
    // the log line is written right after the handler has heard of it: one more task on the UI thread
    bool flushed = false;
    CefPostTask(TID_UI, NewCefRunnableFunction([&flushed] { flushed = true; }));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return flushed; }));

    std::vector<std::string> lines;
    for (const std::string& line : LogLinesWith(LogFile(), mark_))
        if (line.find("] CONSOLE(") != std::string::npos) lines.push_back(line);
    ASSERT_EQ(7u, lines.size()) << Join(lines);
    // as scripts/run.sh reads the home page's lines
    const std::regex ofMain("^\\[[0-9/:]*\\] CONSOLE\\([0-9]+\\) \\[main frame " + std::regex_replace(home, std::regex("[.]"), "[.]") +
                            "\\] \"(.*)\", source: .*$");
    std::vector<std::string> mainSays;
    for (const std::string& line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, ofMain)) mainSays.push_back(m[1]);
    }
    EXPECT_EQ(std::vector<std::string>{"state: " + mark_ + " home"}, mainSays) << Join(lines);
    const std::string attributed = "[child frame " + other.origin() + "/ad.html] \"";
    const struct { const char* first; const char* escape; } kinds[] = {
        {"\"a ", "\\x0a["}, {"\"b ", "\\x0d["}, {"\"c ", "\\u0085["}, {"\"d ", "\\u2028["},
        {"\"e ", " \\\\x0a\\x00\\x1b\\x7fend\""}, {"\"Uncaught f ", "\\x0a["}};
    for (const auto& k : kinds) {
        size_t found = 0;
        for (const std::string& line : lines) {
            if (line.find(k.first + mark_) == std::string::npos) continue;
            ++found;
            EXPECT_NE(std::string::npos, line.find(attributed)) << line;
            EXPECT_NE(std::string::npos, line.find(k.escape)) << line;
        }
        EXPECT_EQ(1u, found) << k.first << "\n" << Join(lines);
    }
}

// A frame of another site whose errors name the home page as their source
// spends only its own origin's share of the log: the page's own lines, a few
// a second, still get there while it floods.
TEST_F(CefTrust, AForeignFramesLinesSpendNotTheHomePagesShare)
{
    SiteServer other;
    const std::string home = "http://home.test/" + mark_ + "-share.html";
    client_->resources[home] = {"text/html",
                                "<html><body><iframe src=\"" + other.origin() + "/flood.html\"></iframe><script>"
                                "var n = 0; setInterval(function () { console.log('" + mark_ + " home ' + (++n)); }, 200);"
                                "</script></body></html>", "", ""};
    other.Page("/flood.html",
               "<html><body><script>"
               "for (var i = 0; i < 300; i++) setTimeout(function () { throw { toString: function () { return '" +
                   mark_ + " ad'; }, fileName: '" + home + "', lineNumber: 1 }; }, 0);"
               "setTimeout(function () { app.sendMessage('ad-done', []); }, 50);"
               "</script></body></html>");
    client_->consoleToLog = true;
    Create(home);
    ASSERT_TRUE(WaitMessage("ad-done").get()) << Join(client_->Events());
    const size_t ticks = client_->Count("console:" + mark_ + " home ");
    ASSERT_TRUE(WaitFor("console:" + mark_ + " home ", ticks + 2));
    bool flushed = false;
    CefPostTask(TID_UI, NewCefRunnableFunction([&flushed] { flushed = true; }));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return flushed; }));
    const std::vector<std::string> lines = LogLinesWith(LogFile(), mark_);
    std::vector<std::string> adLines;
    bool homeLogged = false;
    for (const std::string& line : lines) {
        if (line.find(mark_ + " ad") != std::string::npos) adLines.push_back(line);
        homeLogged = homeLogged || line.find(mark_ + " home " + std::to_string(ticks + 1) + "\"") != std::string::npos;
    }
    // a share's 100 lines in 10 s, however long the flood took to arrive
    EXPECT_GE(adLines.size(), 1u);
    EXPECT_LE(MostLinesWithinSeconds(adLines, 7), 100u) << adLines.size() << " lines, from\n" << adLines.front() << "\nto\n" << adLines.back();
    EXPECT_TRUE(homeLogged) << "the page's own line after the flood is not in the log\n" << Join(lines);
}

// Seven frames of another site each show one button whose text becomes
// 2,000,000 characters. What the browser keeps of each, composes, paints and
// maps for clicks is what the frame's box can show: its process does not
// grow by the texts (each paint copied them whole, and once more for clicks),
// and a paint of the window costs what any other does (printed). The growth
// is measured from when the frames are loaded (their documents fetched and
// passed on) to after a paint of the long texts.
TEST_F(CefTrust, AForeignFramesLongLinesReachTheBrowserCutToTheirBox)
{
    SiteServer other;
    const std::string home = "http://home.test/" + mark_ + "-long.html";
    const std::string go = "cef-trust-long-go-" + mark_ + "-" + std::to_string(GetCurrentProcessId());
    HANDLE goEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(go).ToWString().c_str());
    std::string frames;
    for (int i = 0; i < 7; ++i)
        frames += "<iframe src=\"" + other.origin() + "/long.html?" + std::to_string(i) + "\"></iframe>";
    client_->resources[home] = {"text/html", "<html><body><p>home row</p>" + frames + "</body></html>", "", ""};
    // the message comes in a later turn than the frame's view, on the same pipe
    other.Page("/long.html", "<html><body><button>short</button><script>app.sendMessage('loaded', []);"
                             "var t = setInterval(function () { if (!app.isSet('" + go + "')) return;"
                             " clearInterval(t); var w = 'W'; while (w.length < 2000000) w += w;"
                             " document.getElementsByTagName('button')[0].textContent = w.substring(0, 2000000);"
                             " setTimeout(function () { app.sendMessage('shown', []); }, 0); }, 50);"
                             "</script></body></html>");
    CefRefPtr<CefBrowser> b = Create(home);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return client_->Messages("loaded").size() >= 7; }, 600000))
        << Join(client_->Events());
    const HWND window = b->GetHost()->GetWindowHandle();
    // a paint of the whole window, as the page's own rows cause one every second
    auto paint = [window] {
        std::atomic<long> ms{-1};
        CefPostTask(TID_UI, NewCefRunnableFunction([window, &ms] {
            const ULONGLONG t = GetTickCount64();
            RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            ms = (long)(GetTickCount64() - t);
        }));
        testsupport::PumpUntil([&] { return ms >= 0; }, 600000);
        return ms.load();
    };
    paint();
    const size_t before = CommittedBytes();
    ASSERT_GT(before, 0u);
    SetEvent(goEvent);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return client_->Messages("shown").size() >= 7; }, 600000))
        << Join(client_->Events());
    const long paintMs = paint();
    const size_t after = CommittedBytes();
    printf("a paint with seven frames of 2,000,000 characters: %ld ms; the browser process %u KB, then %u KB\n",
           paintMs, (unsigned)(before / 1024), (unsigned)(after / 1024));
    // the frames still run (a process ended would show them blank)
    EXPECT_EQ(8u, b->GetFrameCount()) << Join(client_->Events());
    // kept whole, the texts alone were 14 MB
    EXPECT_LT(after, before + (8u << 20)) << before / 1024 << " KB, then " << after / 1024 << " KB";
    EXPECT_EQ(0u, client_->Count("terminated:"));
    CloseHandle(goEvent);
}

// A frame of another site with 15 frames of its own site at 15 more ports
// (16 origins in all) floods the console with lines of 2 KB: what all of
// them write to the log together is the share of bytes of one frame under
// the main frame, however many origins they invent; the page's own lines
// keep their share.
TEST_F(CefTrust, AForeignFramesOriginsWriteOneShareOfLogBytes)
{
    // Not a case of a held thread: held to 2 cores beside other tests, the
    // flooding process went 30 s without a sign the browser took, and was
    // ended before its frames were done.
    struct SignsLater {
        SignsLater() { SetEnvironmentVariableW(L"CEF_FRAME_NO_SIGN_MS", L"600000"); }
        ~SignsLater() { SetEnvironmentVariableW(L"CEF_FRAME_NO_SIGN_MS", nullptr); }
    } signs;
    std::vector<std::unique_ptr<SiteServer>> servers;
    for (int i = 0; i < 16; ++i) servers.emplace_back(new SiteServer());
    const std::string home = "http://home.test/" + mark_ + "-bytes.html";
    client_->resources[home] = {"text/html",
                                "<html><body><iframe src=\"" + servers[0]->origin() + "/flood.html\"></iframe><script>"
                                "var n = 0; setInterval(function () { console.log('" + mark_ + " home ' + (++n)); }, 200);"
                                "</script></body></html>", "", ""};
    const std::string flood = "<script>var line = '" + mark_ + " flood '; while (line.length < 2048) line += 'x';"
                              "for (var i = 0; i < 150; i++) console.log(line + ' ' + i);"
                              "setTimeout(function () { app.sendMessage('flooded', []); }, 0);</script>";
    std::string children;
    for (size_t i = 1; i < servers.size(); ++i) {
        servers[i]->Page("/child.html", "<html><body>" + flood + "</body></html>");
        children += "<iframe src=\"" + servers[i]->origin() + "/child.html\"></iframe>";
    }
    servers[0]->Page("/flood.html", "<html><body>" + children + flood + "</body></html>");
    client_->consoleToLog = true;
    const ULONGLONG start = GetTickCount64();
    Create(home);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return client_->Messages("flooded").size() >= servers.size(); }, 600000))
        << Join(client_->Events());
    const size_t ticks = client_->Count("console:" + mark_ + " home ");
    ASSERT_TRUE(WaitFor("console:" + mark_ + " home ", ticks + 2));
    bool flushed = false;
    CefPostTask(TID_UI, NewCefRunnableFunction([&flushed] { flushed = true; }));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return flushed; }));
    // the windows of 10 s the flood can have spanned, each with one share
    const size_t windows = (size_t)((GetTickCount64() - start) / 10000) + 2;
    size_t floodLines = 0, floodBytes = 0;
    bool homeLogged = false;
    for (const std::string& line : LogLinesWith(LogFile(), mark_)) {
        if (line.find(mark_ + " flood ") != std::string::npos) {
            ++floodLines;
            floodBytes += line.size();
        }
        homeLogged = homeLogged || line.find(mark_ + " home " + std::to_string(ticks + 1) + "\"") != std::string::npos;
    }
    printf("16 origins of one frame wrote %u lines (%u bytes) to the log in %u windows of 10 s\n", (unsigned)floodLines,
           (unsigned)floodBytes, (unsigned)windows);
    EXPECT_GE(floodLines, 1u);
    EXPECT_LE(floodBytes, windows * (18u << 10));
    EXPECT_TRUE(homeLogged) << "the page's own line after the flood is not in the log";
}

// What the frames of a page write to the log in a day is bounded (a test
// sets a day of 8,000 bytes here): once it is spent, one line says that the
// rest of the day's lines of those frames are left out, and the main frame's
// lines still come.
TEST_F(CefTrust, WhatAPagesFramesWriteToTheLogInADayIsBounded)
{
    struct DayBytes {
        DayBytes() { SetEnvironmentVariableW(L"CEF_FRAME_CONSOLE_BYTES_A_DAY", L"8000"); }
        ~DayBytes() { SetEnvironmentVariableW(L"CEF_FRAME_CONSOLE_BYTES_A_DAY", nullptr); }
    } day;
    SiteServer other;
    const std::string home = "http://home.test/" + mark_ + "-day.html";
    client_->resources[home] = {"text/html",
                                "<html><body><iframe src=\"" + other.origin() + "/flood.html\"></iframe><script>"
                                "var n = 0; setInterval(function () { console.log('" + mark_ + " home ' + (++n)); }, 200);"
                                "</script></body></html>", "", ""};
    other.Page("/flood.html", "<html><body><script>var line = '" + mark_ + " flood '; while (line.length < 2048) line += 'x';"
                              "for (var i = 0; i < 30; i++) console.log(line + ' ' + i);"
                              "setTimeout(function () { app.sendMessage('flooded', []); }, 0);</script></body></html>");
    client_->consoleToLog = true;
    // the log outlives the runs: only this case's line counts
    const std::string spent = ": console lines of the frames in the page left out for the rest of the day";
    const size_t spentBefore = LogLinesWith(LogFile(), spent).size();
    CefRefPtr<CefBrowser> b = Create(home);
    ASSERT_TRUE(WaitMessage("flooded").get()) << Join(client_->Events());
    const size_t ticks = client_->Count("console:" + mark_ + " home ");
    ASSERT_TRUE(WaitFor("console:" + mark_ + " home ", ticks + 2));
    bool flushed = false;
    CefPostTask(TID_UI, NewCefRunnableFunction([&flushed] { flushed = true; }));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return flushed; }));
    size_t floodBytes = 0;
    bool homeLogged = false;
    for (const std::string& line : LogLinesWith(LogFile(), mark_)) {
        if (line.find(mark_ + " flood ") != std::string::npos) floodBytes += line.size();
        homeLogged = homeLogged || line.find(mark_ + " home " + std::to_string(ticks + 1) + "\"") != std::string::npos;
    }
    EXPECT_GT(floodBytes, 0u);
    EXPECT_LE(floodBytes, 8000u + 2 * 64);   // each line's stamp is the log's, beyond what was counted
    const std::vector<std::string> spentLines = LogLinesWith(LogFile(), spent);
    ASSERT_EQ(spentBefore + 1, spentLines.size()) << Join(spentLines);
    EXPECT_NE(std::string::npos, spentLines.back().find("browser " + std::to_string(b->GetIdentifier()) + spent));
    EXPECT_TRUE(homeLogged) << "the page's own line after the frames' day is not in the log";
}

// A frame of another site that spends its day of log bytes (a test sets a
// day of 8,000 bytes here) spends only its own: the lines of the page's own
// frame and of a frame of a second site, written after it, still reach the log.
TEST_F(CefTrust, AForeignFramesDayOfLogLeavesTheOtherFramesTheirs)
{
    struct DayBytes {
        DayBytes() { SetEnvironmentVariableW(L"CEF_FRAME_CONSOLE_BYTES_A_DAY", L"8000"); }
        ~DayBytes() { SetEnvironmentVariableW(L"CEF_FRAME_CONSOLE_BYTES_A_DAY", nullptr); }
    } day;
    SiteServer other, second("127.0.0.2");
    const std::string home = "http://home.test/" + mark_ + "-days.html";
    const std::string own = "http://home.test/" + mark_ + "-own.html";
    const std::string go = "cef-trust-days-go-" + mark_ + "-" + std::to_string(GetCurrentProcessId());
    HANDLE goEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(go).ToWString().c_str());
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + other.origin() + "/flood.html\"></iframe>"
                                             "<iframe src=\"" + own + "\"></iframe><iframe src=\"" + second.origin() +
                                             "/late.html\"></iframe></body></html>", "", ""};
    // long lines, then short ones until not even those fit in the day
    other.Page("/flood.html", "<html><body><script>var line = '" + mark_ + " flood '; while (line.length < 2048) line += 'x';"
                              "for (var i = 0; i < 30; i++) console.log(line + ' ' + i);"
                              "for (var i = 0; i < 60; i++) console.log('" + mark_ + " flood ' + i);"
                              "setTimeout(function () { app.sendMessage('flooded', []); }, 0);</script></body></html>");
    // each writes a line every 200 ms once the flood has spent its day (longer than the flood's last)
    auto late = [&](const std::string& who) {
        return "<html><body><script>var n = 0; setInterval(function () { if (!app.isSet('" + go + "')) return;"
               " console.log('" + mark_ + " " + who + " ' + (++n) + ' " + std::string(100, 'p') + "'); }, 200);"
               "</script></body></html>";
    };
    client_->resources[own] = {"text/html", late("own"), "", ""};
    second.Page("/late.html", late("second"));
    client_->consoleToLog = true;
    Create(home);
    ASSERT_TRUE(WaitMessage("flooded").get()) << Join(client_->Events());
    SetEvent(goEvent);
    for (const char* who : {" own ", " second "})
        ASSERT_TRUE(WaitFor("console:" + mark_ + who, 3)) << who << "\n" << Join(client_->Events());
    bool flushed = false;
    CefPostTask(TID_UI, NewCefRunnableFunction([&flushed] { flushed = true; }));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return flushed; }));
    size_t floodBytes = 0;
    std::map<std::string, size_t> logged;
    for (const std::string& line : LogLinesWith(LogFile(), mark_)) {
        if (line.find(mark_ + " flood ") != std::string::npos) floodBytes += line.size();
        for (const char* who : {" own 2 ", " second 2 "})
            logged[who] += line.find(mark_ + who) != std::string::npos;
    }
    EXPECT_LE(floodBytes, 8000u + 64 * 64);   // each line's stamp is the log's, beyond what was counted
    EXPECT_EQ(1u, logged[" own 2 "]) << "the page's own frame's line is not in the log";
    EXPECT_EQ(1u, logged[" second 2 "]) << "the second site's frame's line is not in the log";
    CloseHandle(goEvent);
}

// A frame of another site whose loads fail again and again, each answered by
// the embedder's error page (which a child frame drops), leaves a few lines
// in the log: the first, then one a thousand, for its own share; a load the
// page's own frame fails afterwards is still logged.
TEST_F(CefTrust, DroppedLoadsOfAForeignFrameLeaveAFewLinesOfItsOwn)
{
    SiteServer other;
    const std::string home = "http://home.test/" + mark_ + "-drops.html";
    client_->errorPage = "http://home.test/" + mark_ + "-error.html";
    const std::string own = "http://home.test/" + mark_ + "-own.html";
    const std::string missing = "http://nowhere.test/" + mark_ + "-missing-own.html";
    const std::string go = "cef-trust-drops-go-" + mark_ + "-" + std::to_string(GetCurrentProcessId());
    HANDLE goEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(go).ToWString().c_str());
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + other.origin() + "/failing.html\"></iframe>"
                                             "<iframe src=\"" + own + "\"></iframe></body></html>", "", ""};
    // the page's own frame fails once, when the test says so
    client_->resources[own] = {"text/html", "<html><body><script>var t = setInterval(function () {"
                                            " if (!app.isSet('" + go + "')) return; clearInterval(t);"
                                            " location.href = '" + missing + "'; }, 20);</script></body></html>", "", ""};
    // It fails loads until the test has seen 100 fail: a navigation the next
    // one supersedes is called off unfailed, and how many are depends on the
    // machine's speed.
    const std::string enough = "cef-trust-drops-enough-" + mark_ + "-" + std::to_string(GetCurrentProcessId());
    HANDLE enoughEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(enough).ToWString().c_str());
    other.Page("/failing.html", "<html><body><script>var n = 0;"
                                "function go() { if (app.isSet('" + enough + "')) return;"
                                " location.href = 'nosuch:other-' + n++; setTimeout(go, 0); }"
                                "setTimeout(go, 0);</script></body></html>");
    Create(home);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return client_->Count("loaderror:") >= 100; }, 300000))
        << Join(client_->Events());
    SetEvent(enoughEvent);
    SetEvent(goEvent);
    ASSERT_TRUE(WaitFor("errorframe:child:own-id:" + own + " for " + missing))
        << Join(client_->Events());
    CloseHandle(goEvent);
    CloseHandle(enoughEvent);
    bool flushed = false;
    CefPostTask(TID_UI, NewCefRunnableFunction([&flushed] { flushed = true; }));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return flushed; }));
    size_t otherLines = 0, ownLines = 0;
    for (const std::string& line : LogLinesWith(LogFile(), mark_ + "-error.html?")) {
        otherLines += line.find("?nosuch:other-") != std::string::npos;
        ownLines += line.find("?" + missing) != std::string::npos;
    }
    printf("%u load errors of the frame, %u of its dropped error pages logged\n",
           (unsigned)client_->Count("loaderror:"), (unsigned)otherLines);
    EXPECT_LE(otherLines, 2u);
    EXPECT_EQ(1u, ownLines) << "the page's own frame's dropped load is not in the log";
}

// A page of frames of a third site whose server does not answer (a frame's
// own navigation calls off the one before: it holds one fetch at most).
std::string HeldFramesPage(const SiteServer& held)
{
    std::string frames;
    for (int n = 0; n < 12; ++n) frames += "<iframe src=\"" + held.origin() + "/slow?" + std::to_string(n) + "\"></iframe>";
    return "<html><body>" + frames + "<script>setTimeout(function () { app.sendMessage('asked', []); }, 0);"
           "</script></body></html>";
}

// A frame of another site holds the fetch pool every process shares: it
// holds frames of a third site whose server does not answer. Its fetches
// wait in its own queue (the next are its own refusals), and the page's own
// fetch goes at once.
TEST_F(CefTrust, AForeignFramesSlowFetchesLeaveThePageItsOwn)
{
    SiteServer other, mine, third("127.0.0.3");
    third.Hold("/slow");
    const std::string home = "http://home.test/" + mark_ + "-pool.html";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + other.origin() + "/held.html\"></iframe>"
                                             "</body></html>", "", ""};
    other.Page("/held.html", HeldFramesPage(third));
    mine.Page("/next.html", "<html><body><script>app.sendMessage('next', []);</script></body></html>");
    CefRefPtr<CefBrowser> b = Create(home);
    ASSERT_TRUE(WaitMessage("asked").get()) << Join(client_->Events());
    // every navigation's fetch has reached the pool: the IO thread took each before this
    bool queued = false;
    CefPostTask(TID_UI, NewCefRunnableFunction([&queued] {
        CefPostTask(TID_IO, NewCefRunnableFunction([&queued] { queued = true; }));
    }));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return queued; }));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return third.Asked("/slow") >= 1; }));
    // the page fetches its next document
    b->GetMainFrame()->LoadURL(mine.origin() + "/next.html");
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return !client_->Messages("next").empty() || client_->Count("loadend:502") > 0; }, 120000))
        << Join(client_->Events());
    EXPECT_EQ(1u, client_->Messages("next").size()) << "the page's fetch was refused or waited\n"
                                                     << Join(client_->Events());
    EXPECT_LE(third.Asked("/slow"), 4u) << "the frame's fetches held more than their share of the pool";
    third.Release();
}

// Two frames of two other sites: the first holds the fetch threads it may
// have, with frames of a third site whose server does not answer. The second frame's own fetch goes at once: the first's slow fetches
// hold its share of the pool, never the second's (it waited until one of the
// first's gave up).
TEST_F(CefTrust, AForeignFramesSlowFetchesLeaveAnotherFrameItsOwn)
{
    SiteServer other, second("127.0.0.2"), third("127.0.0.3");
    third.Hold("/slow");
    const std::string home = "http://home.test/" + mark_ + "-pools.html";
    const std::string go = "cef-trust-pools-go-" + mark_ + "-" + std::to_string(GetCurrentProcessId());
    HANDLE goEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(go).ToWString().c_str());
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + other.origin() + "/held.html\"></iframe>"
                                             "<iframe src=\"" + second.origin() + "/wait.html\"></iframe>"
                                             "</body></html>", "", ""};
    other.Page("/held.html", HeldFramesPage(third));
    // the second frame fetches its next document once the test says so
    second.Page("/wait.html", "<html><body><script>app.sendMessage('waiting', []);"
                              "var t = setInterval(function () { if (!app.isSet('" + go + "')) return;"
                              " clearInterval(t); location.href = '/next.html'; }, 20);</script></body></html>");
    second.Page("/next.html", "<html><body><script>app.sendMessage('next', []);</script></body></html>");
    Create(home);
    ASSERT_TRUE(WaitMessage("waiting").get()) << Join(client_->Events());
    ASSERT_TRUE(WaitMessage("asked").get()) << Join(client_->Events());
    // the first frame holds every thread it may
    ASSERT_TRUE(testsupport::PumpUntil([&] { return third.Asked("/slow") >= 4; }, 120000)) << third.Asked("/slow");
    SetEvent(goEvent);
    // a hang guard: held, the fetch waits for the first frame's to give up (30 s)
    ASSERT_TRUE(testsupport::PumpUntil([&] { return second.Asked("/next.html") >= 1; }, 180000))
        << Join(client_->Events());
    const unsigned asked = second.FirstAskedAt("/next.html"), givenUp = third.FirstGivenUpAt();
    EXPECT_TRUE(givenUp == 0 || asked < givenUp)
        << "the second frame's fetch waited until one of the first frame's gave up";
    EXPECT_TRUE(WaitMessage("next", 120000).get()) << Join(client_->Events());
    EXPECT_LE(third.Asked("/slow"), 4u) << "the frame's fetches held more than their share of the pool";
    third.Release();
    CloseHandle(goEvent);
}

// The refusals the browser writes on a console for a frame of another site
// (its navigations to a fifth site, while the page runs frames of four) are
// that frame's lines: they name it and spend its origin's share, never the
// main frame's, which the page's own lines keep.
TEST_F(CefTrust, RefusalsOfAForeignFramesNavigationsAreItsOwnLines)
{
    SiteServer other;
    const std::string home = "http://home.test/" + mark_ + "-refusals.html";
    std::string frames;
    for (const char* site : {"a", "b", "c"}) {
        const std::string url = std::string("http://") + site + ".test/" + mark_ + ".html";
        client_->resources[url] = {"text/html", "<html><body><script>app.sendMessage('up', []);</script></body></html>",
                                   "", ""};
        frames += "<iframe src=\"" + url + "\"></iframe>";
    }
    // (frames of further sites inside the frame would run in its own process:
    // the page's own frames take the four places)
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + other.origin() + "/ad.html\"></iframe>" +
                                             frames + "</body></html>", "", ""};
    // beside the page's three frames of three more sites, it sends itself to a fifth site three times
    other.Page("/ad.html", "<html><body><script>var n = 0;"
                           "function go() { location.href = 'http://e' + n + '.test/" + mark_ + ".html';"
                           " if (++n < 3) setTimeout(go, 0); }"
                           "setTimeout(go, 0);</script></body></html>");
    client_->consoleToLog = true;
    Create(home);
    ASSERT_TRUE(WaitFor("console:Frame http://e", 3, 90000)) << Join(client_->Events());
    bool flushed = false;
    CefPostTask(TID_UI, NewCefRunnableFunction([&flushed] { flushed = true; }));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return flushed; }));
    size_t asChild = 0;
    for (const std::string& line : LogLinesWith(LogFile(), "not loaded: the page already runs frames of 4")) {
        if (line.find(mark_) == std::string::npos) continue;
        EXPECT_EQ(std::string::npos, line.find("[main frame")) << line;
        asChild += line.find("[child frame " + other.origin() + "/ad.html]") != std::string::npos;
    }
    EXPECT_EQ(3u, asChild);
}

// Lines a page can cause in the render process's log, as often as it likes,
// are bounded: 2,500 script files that cannot be loaded, and a frame of
// another site that loads itself again and again with frames that cannot be
// loaded, too many frames, and a form posted in a frame, leave a few lines.
TEST_F(CefTrust, LinesAPageCausesAtWillAreBounded)
{
    SiteServer other;
    const std::string home = "http://home.test/" + mark_ + "-lines.html";
    std::string scripts;
    for (int i = 0; i < 2500; ++i) scripts += "<script src=\"" + mark_ + "-missing" + std::to_string(i) + ".js\"></script>";
    client_->resources[home] = {"text/html",
                                "<html><body><iframe src=\"" + other.origin() + "/again.html\"></iframe>" + scripts +
                                "<script>app.sendMessage('scripts-done', []);</script></body></html>", "", ""};
    std::string frames;
    for (int i = 0; i < 3; ++i) frames += "<iframe src=\"/" + mark_ + "-gone" + std::to_string(i) + ".html\"></iframe>";
    for (int i = 0; i < 16; ++i) frames += "<iframe srcdoc=\"<p>f</p>\"></iframe>";
    // the count goes in a cookie of its own site: each load is a new document
    other.Page("/again.html",
               "<html><body>" + frames + "<form id=\"f\" method=\"post\" action=\"/again.html\"></form><script>"
               "var m = /" + mark_ + "n=(\\d+)/.exec(document.cookie); var n = m ? Number(m[1]) : 0;"
               "document.cookie = '" + mark_ + "n=' + (n + 1);"
               "if (n < 20) setTimeout(function () { document.getElementById('f').submit(); }, 0);"
               "else app.sendMessage('again-done', [String(n)]);</script></body></html>");
    Create(home);
    // thousands of round trips with the browser process: minutes on a busy machine
    ASSERT_TRUE(WaitMessage("scripts-done", 600000).get()) << Join(client_->Events());
    ASSERT_TRUE(WaitMessage("again-done", 300000).get()) << Join(client_->Events());
    const std::vector<std::string> lines = LogLinesWith(RenderLog(), mark_);
    size_t scriptLines = 0, frameLines = 0;
    for (const std::string& line : lines) {
        scriptLines += line.find("-missing") != std::string::npos;
        frameLines += line.find("-gone") != std::string::npos;
    }
    // the first of each kind, then one a thousand
    EXPECT_GE(scriptLines, 1u);
    EXPECT_LE(scriptLines, 4u) << Join(lines);
    EXPECT_GE(frameLines, 1u);
    EXPECT_LE(frameLines, 3u) << Join(lines);
    const std::vector<std::string> others = LogLinesWith(RenderLog(), other.origin() + "/again.html");
    EXPECT_LE(others.size(), 6u) << Join(others);   // too many frames, sent as GET
}

// While the UI thread is held (a host busy in a message to its window), a
// page that floods its console with long lines does not grow the browser
// process without bound: what its render process has queued is bounded, the
// rest is dropped. Once the thread is free again the page goes on.
TEST_F(CefTrust, WhatARenderProcessQueuesForTheUiThreadIsBounded)
{
    const std::string home = "http://home.test/" + mark_ + "-queue.html";
    client_->resources[home] = {"text/html",
                                "<html><body><p id=\"t\">-</p><script>var n = 0;"
                                "setInterval(function () { console.log('" + mark_ + " tick ' + (++n)); }, 100);"
                                "</script></body></html>", "", ""};
    CefRefPtr<CefBrowser> b = Create(home);
    ASSERT_TRUE(WaitFor("console:" + mark_ + " tick ", 3)) << Join(client_->Events());
    const std::wstring doneName = L"cef-trust-flood-" + std::to_wstring(GetCurrentProcessId());
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, doneName.c_str());
    // 64 MB of console lines and 32 MB of titles, in turns short enough for the page's
    // bound of one run on a busy machine; then the test hears of it
    const std::string flood =
        "var big = 'x', turn = 0; while (big.length < 1048576) big += big;"
        "function flood() {"
        "  for (var i = 0; i < 2; i++) console.log(big + turn + ' ' + i);"
        "  document.title = big + turn;"
        "  if (++turn < 32) setTimeout(flood, 0); else app.signal('" + CefString(doneName).ToString() + "');"
        "}"
        "flood();";
    UiHold hold;
    ASSERT_TRUE(hold.holding());
    const size_t before = CommittedBytes();
    ASSERT_GT(before, 0u);
    CefRefPtr<CefProcessMessage> run = CefProcessMessage::Create("run");
    run->GetArgumentList()->SetString(0, flood);
    ASSERT_TRUE(b->SendProcessMessage(PID_RENDERER, run));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 600000));   // a hang guard: the flood takes minutes on a loaded emulated machine
    const size_t after = CommittedBytes();
    hold.Release();
    CloseHandle(done);
    printf("browser process: %u KB committed, %u KB after the flood\n", (unsigned)(before / 1024),
           (unsigned)(after / 1024));
    EXPECT_LT(after, before + (40u << 20)) << before / 1024 << " KB, then " << after / 1024 << " KB";
    const size_t ticks = client_->Count("console:" + mark_ + " tick ");
    EXPECT_TRUE(WaitFor("console:" + mark_ + " tick ", ticks + 3)) << "the page stopped";
    EXPECT_EQ(0u, client_->Count("terminated:"));
}

// A frame of another site moves itself to an address of 2,000,000 characters
// and then sets cookies in short runs, thousands of small asks that each name
// it: judging each costs the UI thread what the ask is, never a copy of the
// frame's address, so the home page's own lines keep up while the flood runs
// (with a copy a set they waited behind it: a fraction of them came).
TEST_F(CefTrust, SmallAsksOfAFrameAtALongAddressCostWhatTheyAre)
{
    SiteServer other;
    const std::string home = "http://home.test/" + mark_ + "-records.html";
    const std::string line = "console:" + mark_ + " home ";
    client_->resources[home] = {"text/html",
                                "<html><body><iframe src=\"" + other.origin() + "/records.html\"></iframe><script>"
                                "var n = 0; setInterval(function () { console.log('" + mark_ + " home ' + (++n)); }, 100);"
                                "</script></body></html>", "", ""};
    const std::wstring start = L"cef-trust-records-start-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring end = L"cef-trust-records-end-" + std::to_wstring(GetCurrentProcessId());
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, start.c_str());
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, end.c_str());
    // 4,000 sets in runs paced by its own timer: the window lasts at least 80 x 25 ms
    other.Page("/records.html",
               "<html><body><script>"
               "if (location.href.length < 2000000) {"
               "  var pad = 'x'; while (pad.length < 2000000) pad += pad;"
               "  location.href = '/records.html?' + pad.substring(0, 2000000);"
               "} else {"
               "  app.signal('" + CefString(start).ToString() + "');"
               "  var turn = 0;"
               "  function run() {"
               "    for (var i = 0; i < 50; i++) document.cookie = 'c' + (i % 8) + '=' + turn;"
               "    if (++turn < 80) setTimeout(run, 25); else app.signal('" + CefString(end).ToString() + "');"
               "  }"
               "  run();"
               "}</script></body></html>");
    CefRefPtr<CefBrowser> b = Create(home);
    // the home page's count as its process has it now (its answer may wait behind the flood)
    auto ask = [&](const std::string& name) {
        CefRefPtr<CefProcessMessage> run = CefProcessMessage::Create("run");
        run->GetArgumentList()->SetString(0, "app.sendMessage('" + name + "', [String(n)]);");
        return b->SendProcessMessage(PID_RENDERER, run);
    };
    auto handled = [&] {
        size_t top = 0;
        for (const std::string& e : client_->EventsNamed(line))
            top = std::max(top, (size_t)strtoul(e.c_str() + line.size(), nullptr, 10));
        return top;
    };
    auto signalled = [](HANDLE e) { return WaitForSingleObject(e, 0) == WAIT_OBJECT_0; };
    ASSERT_TRUE(testsupport::PumpUntil([&] { return signalled(started); }, 180000)) << Join(client_->Events());
    ASSERT_TRUE(ask("count-start"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return signalled(ended); }, 300000));
    ASSERT_TRUE(ask("count-end"));
    const size_t handledAtEnd = handled();
    CloseHandle(started);
    CloseHandle(ended);
    CefRefPtr<CefProcessMessage> first = WaitMessage("count-start", 300000), last = WaitMessage("count-end", 300000);
    ASSERT_TRUE(first.get() && last.get());
    const size_t from = strtoul(first->GetArgumentList()->GetString(0).ToString().c_str(), nullptr, 10);
    const size_t to = strtoul(last->GetArgumentList()->GetString(0).ToString().c_str(), nullptr, 10);
    ASSERT_GE(to, from + 10) << "the flood ran for less than ten of the home page's lines";
    const double kept = handledAtEnd > from ? double(handledAtEnd - from) / double(to - from) : 0.0;
    printf("home page lines %u to %u made while the flood ran, up to %u handled by its end (%.2f)\n", (unsigned)from,
           (unsigned)to, (unsigned)handledAtEnd, kept);
    EXPECT_GE(kept, 0.5);
    bool moved = false;
    std::vector<int64> ids;
    b->GetFrameIdentifiers(ids);
    for (int64 id : ids) {
        CefRefPtr<CefFrame> f = b->GetFrame(id);
        moved = moved || (f.get() && f->GetURL().length() >= 2000000);
    }
    EXPECT_TRUE(moved) << "the frame never committed its long address";
    EXPECT_EQ(0u, client_->Count("terminated:"));
}

// A frame of another site sends five frames of its own to a third site's
// documents of 4 MB each while that site's process starts: more than may
// wait for it. The home page's own frame of that site, asked for after them,
// still gets its document: what waits for a process before it connects is
// charged to the process whose frame asked, never to the home page's (with
// one bound for all, the home page's frame stayed blank).
TEST_F(CefTrust, WhatWaitsForAStartingProcessIsChargedToTheProcessThatAsked)
{
    SiteServer other;
    const std::string tag = mark_ + "-" + std::to_string(GetCurrentProcessId());
    auto name = [&](const std::string& what) { return "cef-trust-queue-" + what + "-" + tag; };
    std::vector<HANDLE> events;
    auto event = [&](const std::string& what) {
        events.push_back(CreateEventW(nullptr, TRUE, FALSE, CefString(name(what)).ToWString().c_str()));
        return events.back();
    };
    const int kFlooders = 5;
    std::vector<HANDLE> ready, asked;
    for (int i = 0; i < kFlooders; ++i) {
        ready.push_back(event("ready-" + std::to_string(i)));
        asked.push_back(event("asked-" + std::to_string(i)));
    }
    HANDLE homeReady = event("ready-home"), homeAsked = event("asked-home");
    HANDLE goOther = event("go-other"), goHome = event("go-home"), mapUp = event("map"), start = event("start");
    // a frame that waits for the test's word, then sends itself to the map site
    auto waiter = [&](const std::string& who, const std::string& go, const std::string& to) {
        return "<html><body><script>var who = " + who + ";"
               "function named(what) { return 'cef-trust-queue-' + what + '-' + who + '-" + tag + "'; }"
               "app.signal(named('ready'));"
               "var t = setInterval(function () { if (!app.isSet('" + name(go) + "')) return; clearInterval(t);"
               "  location.href = '" + to + "'; app.signal(named('asked')); }, 20);"
               "</script></body></html>";
    };
    const std::string home = "http://home.test/" + mark_ + "-queue.html";
    const std::string homeWait = "http://home.test/" + mark_ + "-queue-wait.html";
    std::string frames;
    for (int i = 0; i < kFlooders; ++i) frames += "<iframe src=\"/wait.html?" + std::to_string(i) + "\"></iframe>";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + other.origin() + "/flood.html\"></iframe>"
                                             "<iframe src=\"" + homeWait + "\"></iframe></body></html>", "", ""};
    client_->resources[homeWait] = {"text/html", waiter("'home'", "go-home", "http://map.test/map.html"), "", ""};
    other.Page("/flood.html", "<html><body>" + frames + "</body></html>");
    other.Page("/wait.html", waiter("location.href.substring(location.href.indexOf('?') + 1)", "go-other", "http://map.test/big.html"));
    // four of these fill the 16 MiB that may wait; the home page's 200 KB is beyond
    client_->resources["http://map.test/big.html"] = {"text/html", "<html><body><!--" + std::string(4150000, 'x') +
                                                                       "--></body></html>", "", ""};
    client_->resources["http://map.test/map.html"] = {"text/html", "<html><body><!--" + std::string(200000, 'y') +
                                                                       "--><script>app.signal('" + name("map") +
                                                                       "');</script></body></html>", "", ""};
    CefRefPtr<CefBrowser> b = Create(home);
    auto all = [](const std::vector<HANDLE>& hs) {
        for (HANDLE h : hs)
            if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) return false;
        return true;
    };
    ASSERT_TRUE(testsupport::PumpUntil([&] { return all(ready) && all({homeReady}); }, 180000)) << Join(client_->Events());
    // the map site's process is slow to start: it connects only once every
    // ask has been sent to it, the other site's first, then the home page's
    SetEnvironmentVariableW(L"CEF_TRUST_START_HOLD", CefString(name("start")).ToWString().c_str());
    // the asks, their fetches on the IO thread and the documents they bring, each behind the one before
    auto settle = [] {
        for (int round = 0; round < 8; ++round)
            for (CefThreadId t : {TID_UI, TID_IO}) {
                HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
                CefPostTask(t, NewCefRunnableFunction([done] { SetEvent(done); }));
                if (WaitForSingleObject(done, 60000) != WAIT_OBJECT_0) return false;
                CloseHandle(done);
            }
        return true;
    };
    SetEvent(goOther);
    for (HANDLE h : asked) ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 60000));
    ASSERT_TRUE(settle());
    SetEvent(goHome);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(homeAsked, 60000));
    ASSERT_TRUE(settle());
    SetEnvironmentVariableW(L"CEF_TRUST_START_HOLD", nullptr);
    SetEvent(start);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return WaitForSingleObject(mapUp, 0) == WAIT_OBJECT_0; }, 120000))
        << "the home page's frame of the map site never got its document";
    for (HANDLE h : events) CloseHandle(h);
    EXPECT_EQ(0u, client_->Count("terminated:"));
}

// What writes changed in a file since it was first looked at: the pages of
// 4 KB that differ from the last look, or the whole file when another file
// replaced it.
struct StoreChanges
{
    explicit StoreChanges(const std::wstring& path) : path(path) {}
    void Look()
    {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return;
        BY_HANDLE_FILE_INFORMATION info = {};
        const bool known = GetFileInformationByHandle(h, &info) != 0;
        std::string now;
        char buf[65536];
        DWORD got = 0;
        while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) now.append(buf, got);
        CloseHandle(h);
        const ULONGLONG index = ((ULONGLONG)info.nFileIndexHigh << 32) | info.nFileIndexLow;
        if (!seen) {
        } else if (!known || index != fileIndex) {
            changed += now.size();
        } else {
            const size_t kPage = 4096;
            for (size_t at = 0; at < now.size(); at += kPage)
                if (at >= contents.size() || now.compare(at, kPage, contents, at, kPage) != 0)
                    changed += std::min(kPage, now.size() - at);
        }
        seen = true;
        fileIndex = index;
        contents.swap(now);
    }
    const std::wstring path;
    std::string contents;
    ULONGLONG fileIndex = 0;
    bool seen = false;
    ULONGLONG changed = 0;
};

// A frame of another site fills the cookie store: its frames go round twenty
// more loopback hosts (each a site of its own), whose documents come with 180
// cookies of 4 KB each, more than the whole store keeps. The home page's own cookie,
// set before the frame came, is still there afterwards: a frame's cookies are
// its own cost, never the home site's loss. Then, once the embedder has had
// the store written, the frame sets one small cookie every 100 ms: what that
// costs the store's file is proportional to the change (a few pages a
// second, never the file again), whatever the store holds; then it rewrites
// cookies of 4 KB as fast as it may, and what it has written stays bounded in
// time. What the store holds and writes meanwhile, and how long a task of the
// IO thread (every load's) waits, is printed.
TEST_F(CefTrust, AForeignFramesCookiesLeaveTheHomeSitesOwn)
{
    const int kHosts = 20, kPerHost = 180;
    SiteServer other;
    std::vector<std::unique_ptr<SiteServer>> hosts;
    std::string frames;
    std::string planted;
    for (int k = 0; k < kPerHost; ++k)
        planted += "Set-Cookie: k" + std::to_string(k) + "=" + std::string(4000, 'v') + "; max-age=86400\r\n";
    // four frames (a process runs at most 16), each going on to the next host of its round
    const int kRounds = 4;
    for (int i = 0; i < kHosts; ++i) {
        hosts.emplace_back(new SiteServer("127.0.0." + std::to_string(40 + i)));
        ASSERT_TRUE(hosts.back()->listening()) << "127.0.0." << 40 + i;
    }
    for (int i = 0; i < kHosts; ++i) {
        const std::string next =
            i + kRounds < kHosts ? "location.href = '" + hosts[i + kRounds]->origin() + "/c.html';" : "";
        hosts[i]->Answer("/c.html", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n" + planted +
                                        "\r\n<html><body><script>app.sendMessage('planted', []);" + next +
                                        "</script></body></html>");
        if (i < kRounds) frames += "<iframe src=\"" + hosts[i]->origin() + "/c.html\"></iframe>";
    }
    const std::string tag = mark_ + "-" + std::to_string(GetCurrentProcessId());
    const std::string touch = "cef-trust-cookies-touch-" + tag, stop = "cef-trust-cookies-stop-" + tag;
    const std::string rewrite = "cef-trust-cookies-rewrite-" + tag;
    HANDLE touchEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(touch).ToWString().c_str());
    HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(stop).ToWString().c_str());
    HANDLE rewriteEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(rewrite).ToWString().c_str());
    other.Page("/plant.html", "<html><body>" + frames +
                                  "<script>var n = 0, t = setInterval(function () {"
                                  "  if (app.isSet('" + stop + "')) { clearInterval(t); return; }"
                                  "  if (app.isSet('" + touch + "')) document.cookie = 't' + (++n % 4) + '=' + n + '; max-age=86400';"
                                  "  if (app.isSet('" + rewrite + "')) for (var i = 0; i < 20; i++)"
                                  "    document.cookie = 'r' + ((n * 20 + i) % 180) + '=' + n + new Array(4000).join('w') + '; max-age=86400';"
                                  "}, 100);</script></body></html>");
    const std::string home = "http://home.test/" + mark_ + "-cookies.html";
    client_->resources[home] = {"text/html",
                                "<html><body><script>document.cookie = 'homesession=" + mark_ + "; max-age=86400';"
                                "</script><iframe src=\"" + other.origin() + "/plant.html\"></iframe></body></html>",
                                "", ""};
    const size_t before = CommittedBytes();
    CefRefPtr<CefBrowser> b = Create(home);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return client_->Messages("planted").size() >= (size_t)kHosts; }, 600000))
        << client_->Messages("planted").size() << " of the frames came\n" << Join(client_->Events());
    // every task queued on the IO thread before now has run: the cookies are in the store
    auto ioWaitMs = [] {
        HANDLE ran = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const ULONGLONG t = GetTickCount64();
        CefPostTask(TID_IO, NewCefRunnableFunction([ran] { SetEvent(ran); }));
        const bool ok = WaitForSingleObject(ran, 600000) == WAIT_OBJECT_0;
        CloseHandle(ran);
        return ok ? (long)(GetTickCount64() - t) : -1L;
    };
    ASSERT_GE(ioWaitMs(), 0);
    const size_t afterPlanting = CommittedBytes();
    const std::wstring store = temp_->file(L"cache-path") + L"\\Cookies";
    auto storeState = [&](ULONGLONG* size) {
        WIN32_FILE_ATTRIBUTE_DATA d = {};
        if (!GetFileAttributesExW(store.c_str(), GetFileExInfoStandard, &d)) return 0ULL;
        *size = ((ULONGLONG)d.nFileSizeHigh << 32) | d.nFileSizeLow;
        return ((ULONGLONG)d.ftLastWriteTime.dwHighDateTime << 32) | d.ftLastWriteTime.dwLowDateTime;
    };
    // the frame's small sets, once the planted cookies are in the file: what
    // the file changes by, the IO thread's tasks waiting
    CefCookieManager::GetGlobalManager()->FlushStore(nullptr);
    StoreChanges changes(store);
    changes.Look();
    SetEvent(touchEvent);
    ULONGLONG size = 0, biggest = 0, written = 0, last = storeState(&size);
    long worstIo = 0, asks = 0;
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < 20000) {
        worstIo = std::max(worstIo, ioWaitMs());
        ++asks;
        const ULONGLONG at = storeState(&size);
        if (at != last) {
            ++written;
            biggest = std::max(biggest, size);
            last = at;
            changes.Look();
        }
        testsupport::PumpUntil([] { return false; }, 100);
    }
    const double seconds = (GetTickCount64() - start) / 1000.0;
    // Then it rewrites twenty cookies of 4 KB every 100 ms: what it has
    // written is bounded in time (at most 1 MiB at once and 64 KiB a second
    // after, in rows; a file changes by about twice its rows), however much
    // it changes.
    const ULONGLONG smallSets = changes.changed;
    SetEvent(rewriteEvent);
    const ULONGLONG rewriteStart = GetTickCount64();
    while (GetTickCount64() - rewriteStart < 20000) {
        const ULONGLONG at = storeState(&size);
        if (at != last) {
            biggest = std::max(biggest, size);
            last = at;
            changes.Look();
        }
        testsupport::PumpUntil([] { return false; }, 100);
    }
    const double rewriteSeconds = (GetTickCount64() - rewriteStart) / 1000.0;
    const ULONGLONG rewritten = changes.changed - smallSets;
    SetEvent(stopEvent);
    printf("cookies: the frame rewriting twenty cookies of 4 KB every 100 ms, %.1f KB of the file changed a second\n",
           rewritten / 1024.0 / rewriteSeconds);
    EXPECT_LT(rewritten, (ULONGLONG)(2 * (1024 * 1024 + (rewriteSeconds + 2) * 64 * 1024)))
        << "rewritten cookies changed " << rewritten / 1024 << " KB of the file in " << rewriteSeconds << " s";
    printf("cookies: the browser process %u KB, %u KB once the frame planted them; the store's file %u KB, written "
           "again %u times in 20 s of small sets, %.1f KB of it changed a second; a task of the IO thread waited up to "
           "%ld ms (%ld asks)\n",
           (unsigned)(before / 1024), (unsigned)(afterPlanting / 1024), (unsigned)(biggest / 1024), (unsigned)written,
           smallSets / 1024.0 / seconds, worstIo, asks);
    // a write a second at most, of the few rows the sets changed: far from the file again
    EXPECT_LT(smallSets, (ULONGLONG)(seconds + 2) * 64 * 1024)
        << "small sets changed " << smallSets / 1024 << " KB of a file of " << biggest / 1024 << " KB in "
        << seconds << " s";
    // the home page reads its own cookie
    CefRefPtr<CefProcessMessage> run = CefProcessMessage::Create("run");
    run->GetArgumentList()->SetString(0, "app.sendMessage('home-cookie', [document.cookie]);");
    ASSERT_TRUE(b->SendProcessMessage(PID_RENDERER, run));
    CefRefPtr<CefProcessMessage> cookie = WaitMessage("home-cookie", 300000);
    ASSERT_TRUE(cookie.get());
    EXPECT_NE(std::string::npos, cookie->GetArgumentList()->GetString(0).ToString().find("homesession=" + mark_))
        << "the home page's cookie gave way to the frame's: it reads '"
        << cookie->GetArgumentList()->GetString(0).ToString() << "'";
    EXPECT_EQ(0u, client_->Count("terminated:"));
    // the next cases find the store as it was
    CefRefPtr<CefCookieManager> cookies = CefCookieManager::GetGlobalManager();
    for (auto& h : hosts) cookies->DeleteCookies(h->origin() + "/", CefString());
    cookies->DeleteCookies(other.origin() + "/", CefString());
    cookies->DeleteCookies(home, CefString());
    CloseHandle(touchEvent);
    CloseHandle(stopEvent);
    CloseHandle(rewriteEvent);
}

// A frame of another site that moves on through new sites, setting 170
// cookies of 4 KB in each (more than the 1 MiB a share may have written at
// once), is one share for what the store writes of them: each site's process
// is no new allowance. Once the store was written after its last set, what
// the file holds of them is at most 1 MiB and 64 KiB a second since it came
// (a row costs its bytes and a page), as the store charges it.
TEST_F(CefTrust, AForeignFrameMovingThroughSitesWritesOneShareOfCookies)
{
    const int kSites = 6, kPerSite = 170;
    std::vector<std::unique_ptr<SiteServer>> sites;
    for (int i = 0; i < kSites; ++i) {
        sites.emplace_back(new SiteServer("127.0.0." + std::to_string(120 + i)));
        ASSERT_TRUE(sites.back()->listening()) << "127.0.0." << 120 + i;
    }
    for (int i = 0; i < kSites; ++i) {
        const std::string next = i + 1 < kSites ? "location.href = '" + sites[i + 1]->origin() + "/m.html';" : "";
        sites[i]->Page("/m.html", "<html><body><script>var v = new Array(4001).join('v');"
                                  "for (var k = 0; k < " + std::to_string(kPerSite) + "; k++)"
                                  "  document.cookie = 'm' + k + '=' + v + '; max-age=86400';"
                                  "app.sendMessage('moved', []);" + next + "</script></body></html>");
    }
    const std::string home = "http://home.test/" + mark_ + "-moving.html";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + sites[0]->origin() +
                                             "/m.html\"></iframe></body></html>", "", ""};
    const std::wstring store = temp_->file(L"cache-path") + L"\\Cookies";
    auto lastWrite = [&] {
        WIN32_FILE_ATTRIBUTE_DATA d = {};
        if (!GetFileAttributesExW(store.c_str(), GetFileExInfoStandard, &d)) return 0ULL;
        return ((ULONGLONG)d.ftLastWriteTime.dwHighDateTime << 32) | d.ftLastWriteTime.dwLowDateTime;
    };
    const ULONGLONG start = GetTickCount64();
    CefRefPtr<CefBrowser> b = Create(home);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return client_->Messages("moved").size() >= (size_t)kSites; }, 300000))
        << "waited for the frame to set cookies in " << kSites << " sites: " << client_->Messages("moved").size()
        << " came\n" << Join(client_->Events());
    // every set has reached the store: the IO thread ran what was queued before now
    HANDLE ran = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CefPostTask(TID_IO, NewCefRunnableFunction([ran] { SetEvent(ran); }));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return WaitForSingleObject(ran, 0) == WAIT_OBJECT_0; }, 300000))
        << "waited for the IO thread";
    CloseHandle(ran);
    // two writes of the store since: the second took its rows after every set was in
    for (int write = 0; write < 2; ++write) {
        const ULONGLONG was = lastWrite();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return lastWrite() != was; }, 120000))
            << "waited for a write of the store";
    }
    const double seconds = (GetTickCount64() - start) / 1000.0;
    // what the file holds of the sites' cookies, as the store charges a row
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(CefString(store).ToString().c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* st = nullptr;
    // those of the sites only: earlier cases' rows may still wait to go
    std::string hosts;
    for (int i = 0; i < kSites; ++i) hosts += std::string(i ? ", " : "") + "'127.0.0." + std::to_string(120 + i) + "'";
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, ("SELECT domain, path, name, value, party FROM cookies WHERE domain IN (" +
                                                 hosts + ")").c_str(), -1, &st, nullptr))
        << sqlite3_errmsg(db);
    double written = 0;
    int rows = 0;
    std::set<std::string> parties;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int c = 0; c < 5; ++c) written += sqlite3_column_bytes(st, c);
        written += 2 + 4096;   // the key's tabs and the row's page
        parties.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 4)));
        ++rows;
    }
    EXPECT_EQ(SQLITE_DONE, rc) << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    const double bound = 1024 * 1024 + 64 * 1024 * seconds + 2 * 8200;   // and a row over at most
    printf("cookies: a frame moving through %d sites, %d cookies of 4 KB each: the store's file holds %d of them "
           "(%.0f KB as charged, of %u parties) after %.1f s, its share's bound %.0f KB\n",
           kSites, kSites * kPerSite, rows, written / 1024, (unsigned)parties.size(), seconds, bound / 1024);
    EXPECT_GT(rows, 0);
    EXPECT_LE(written, bound) << "the frame had each new site's writes as a new allowance";
    // the next cases find the store as it was
    CefRefPtr<CefCookieManager> cookies = CefCookieManager::GetGlobalManager();
    for (auto& s : sites) cookies->DeleteCookies(s->origin() + "/", CefString());
}

// Frames of four other sites (a render process each) write console lines of
// 4 MB as fast as their processes go, lines the log never takes. The home
// page's own lines, one every 100 ms, still reach the browser about as they
// are made: what the frames' lines cost the UI thread is theirs to wait for,
// never the home page's (printed: how many of the home page's lines made
// while the flood ran were handled by its end, and the longest gap).
// A suite of its own: CTest counts its run as two jobs (five processes judged
// on their turns), the rest of the suite runs in parts beside other tests.
class CefTrustTurns : public CefTrust
{
};
TEST_F(CefTrustTurns, AForeignFramesLongConsoleLinesLeaveTheHomePageItsTurn)
{
    const int kSites = 4;
    std::vector<std::unique_ptr<SiteServer>> sites;
    const std::string tag = mark_ + "-" + std::to_string(GetCurrentProcessId());
    const std::string go = "cef-trust-lines-go-" + tag, stop = "cef-trust-lines-stop-" + tag;
    HANDLE goEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(go).ToWString().c_str());
    HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(stop).ToWString().c_str());
    std::string frames;
    for (int i = 0; i < kSites; ++i) {
        sites.emplace_back(new SiteServer("127.0.0." + std::to_string(70 + i)));
        ASSERT_TRUE(sites.back()->listening());
        sites.back()->Page("/lines.html",
                           "<html><body><script>var big = 'x'; while (big.length < 4194304) big += big;"
                           "app.sendMessage('lines-ready', []);"
                           "var sent = 0, t = setInterval(function () {"
                           "  if (!app.isSet('" + go + "')) return; clearInterval(t);"
                           "  (function run() {"
                           "    if (app.isSet('" + stop + "')) { app.sendMessage('lines-sent', [String(sent)]); return; }"
                           "    for (var i = 0; i < 4; i++) { console.log(big); ++sent; }"
                           "    setTimeout(run, 0);"
                           "  })();"
                           "}, 20);</script></body></html>");
        frames += "<iframe src=\"" + sites.back()->origin() + "/lines.html\"></iframe>";
    }
    const std::string home = "http://home.test/" + mark_ + "-lines.html";
    const std::string line = "console:" + mark_ + " home ";
    client_->resources[home] = {"text/html",
                                "<html><body>" + frames + "<script>"
                                "var n = 0; setInterval(function () { console.log('" + mark_ + " home ' + (++n)); }, 100);"
                                "</script></body></html>", "", ""};
    CefRefPtr<CefBrowser> b = Create(home);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return client_->Messages("lines-ready").size() >= (size_t)kSites; },
                                       300000)) << Join(client_->Events());
    auto handled = [&] {
        size_t top = 0;
        for (const std::string& e : client_->EventsNamed(line))
            top = std::max(top, (size_t)strtoul(e.c_str() + line.size(), nullptr, 10));
        return top;
    };
    auto ask = [&](const std::string& name) {
        CefRefPtr<CefProcessMessage> run = CefProcessMessage::Create("run");
        run->GetArgumentList()->SetString(0, "app.sendMessage('" + name + "', [String(n)]);");
        return b->SendProcessMessage(PID_RENDERER, run);
    };
    const size_t before = CommittedBytes();
    ASSERT_TRUE(ask("lines-start"));
    SetEvent(goEvent);
    // 30 s of the flood, watching when the home page's lines come
    long worstGap = 0;
    size_t seen = handled();
    ULONGLONG lastNew = GetTickCount64();
    const ULONGLONG start = lastNew;
    size_t peak = before;
    while (GetTickCount64() - start < 30000) {
        testsupport::PumpUntil([] { return false; }, 50);
        const size_t now = handled();
        const ULONGLONG t = GetTickCount64();
        if (now > seen) {
            seen = now;
            lastNew = t;
        }
        worstGap = std::max(worstGap, (long)(t - lastNew));
        peak = std::max(peak, CommittedBytes());
    }
    ASSERT_TRUE(ask("lines-end"));
    const size_t handledAtEnd = handled();
    // The frames stop sending; what they sent before is still read, each
    // frame's after its own lines (on a small machine, minutes of them).
    SetEvent(stopEvent);
    CefRefPtr<CefProcessMessage> first = WaitMessage("lines-start", 300000), last = WaitMessage("lines-end", 300000);
    ASSERT_TRUE(first.get() && last.get());
    // Judged by its own lines, not by a rate at one moment: the home page's
    // lines made by the 30 s mark are handled before twice as many more could
    // be made (its handling keeps up with at least a third of its making; a
    // page queued behind the frames' lines falls further behind the more of
    // them there are).
    const size_t mark = strtoul(last->GetArgumentList()->GetString(0).ToString().c_str(), nullptr, 10);
    const ULONGLONG caughtFrom = GetTickCount64();
    const bool caughtUp = testsupport::PumpUntil([&] { return handled() >= mark; }, 60000);
    const double catchUp = (GetTickCount64() - caughtFrom) / 1000.0;
    // How many lines the frames sent, for the figures only: each frame's
    // count waits behind its own lines.
    testsupport::PumpUntil([&] { return client_->Messages("lines-sent").size() >= (size_t)kSites; }, 60000);
    size_t sent = 0;
    for (auto& m : client_->Messages("lines-sent")) sent += strtoul(m->GetArgumentList()->GetString(0).ToString().c_str(), nullptr, 10);
    const size_t from = strtoul(first->GetArgumentList()->GetString(0).ToString().c_str(), nullptr, 10);
    const size_t to = strtoul(last->GetArgumentList()->GetString(0).ToString().c_str(), nullptr, 10);
    const double kept = handledAtEnd > from && to > from ? double(handledAtEnd - from) / double(to - from) : 0.0;
    printf("four sites' frames sent %u console lines of 4 MB (%u MB) in 30 s (%u of them told); the home page's "
           "lines %u to %u made in the 30 s, up to %u handled by then (%.2f), all %s %.1f s later; longest wait for "
           "its next line %ld ms; the browser process %u KB, at most %u KB\n",
           (unsigned)sent, (unsigned)(sent * 4), (unsigned)client_->Messages("lines-sent").size(), (unsigned)from,
           (unsigned)to, (unsigned)handledAtEnd, kept, caughtUp ? "by" : "not yet", catchUp, worstGap,
           (unsigned)(before / 1024), (unsigned)(peak / 1024));
    EXPECT_TRUE(caughtUp) << "the home page's lines up to " << mark << " were not handled while the frames' lines ran";
    EXPECT_EQ(0u, client_->Count("terminated:"));
    CloseHandle(goEvent);
    CloseHandle(stopEvent);
}

// A compromised render process of a frame of another site reports its frame's
// document as an about:srcdoc one without a sandbox (modelled: this program,
// as that process, rewrites the commit on its way). A srcdoc document is its
// parent's markup, and the parent here is the home page, which another
// process runs: the browser process keeps the origin and sandbox it decided
// for the frame, so the frame's message reaches the client from a frame of
// the other site (or an opaque one), never from one of the home page's origin
// with only the home page above it, which the bridge serves.
TEST_F(CefTrust, AFrameProcessClaimsNoOriginOfAParentAnotherProcessRuns)
{
    SiteServer other;
    const std::string lie = "liar-" + mark_ + "-frame";
    other.Page("/" + lie + ".html", "<html><body><script>"
                                    "setTimeout(function () { app.sendMessage('" + mark_ + "-liar', []); }, 0);"
                                    "</script></body></html>");
    SetEnvironmentVariableW(L"CEF_TRUST_LIE", CefString(lie).ToWString().c_str());
    const struct { const char* what; const char* attributes; } kCases[] = {
        {"a frame of another site", ""},
        {"a sandboxed frame of another site", " sandbox=\"allow-scripts\""},
    };
    for (const auto& c : kCases) {
        client_ = new TrustClient();
        const std::string home = "http://home.test/" + mark_ + "-srcdoc-" + std::to_string(&c - kCases) + ".html";
        client_->resources[home] = {"text/html", "<html><body><iframe" + std::string(c.attributes) + " src=\"" +
                                                     other.origin() + "/" + lie + ".html\"></iframe></body></html>",
                                    "", ""};
        CefRefPtr<CefBrowser> b = Create(home);
        ASSERT_TRUE(WaitMessage(mark_ + "-liar", 300000).get()) << c.what << "\n" << Join(client_->Events());
        const std::vector<std::string> senders = client_->Senders();
        ASSERT_EQ(1u, senders.size()) << Join(senders);
        printf("%s: %s\n", c.what, senders[0].c_str());
        EXPECT_EQ(std::string::npos, senders[0].find("of origin http://home.test"))
            << c.what << ": the browser's record of the frame took the home page's origin: " << senders[0];
        b->GetHost()->CloseBrowser(true);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !client_->Browser().get(); }, 60000));
    }
    SetEnvironmentVariableW(L"CEF_TRUST_LIE", nullptr);
}

// A compromised render process of a frame of another site stops reading what
// the browser process sends it (modelled: this program, as that process,
// stops its pipe's reads), and its frame then frames a document of 4 MB of a
// further site, which the browser fetches and hands to that process. The home
// page's own lines still reach the browser: a send to one process holds no
// thread of the browser's that the others need (a send that waits for the
// reader held the UI thread for good, and the home page with it).
TEST_F(CefTrust, AFrameProcessThatStopsReadingHoldsNoThreadOfTheBrowser)
{
    SiteServer other;
    SiteServer further("127.0.0.90");
    ASSERT_TRUE(further.listening());
    further.Page("/big.html", "<html><body><!--" + std::string(4 << 20, 'x') + "--></body></html>");
    other.Page("/stall.html", "<html><body><script>app.sendMessage('stall-pid', [String(app.pid())]); app.stall();"
                              "</script><iframe src=\"" + further.origin() + "/big.html\"></iframe></body></html>");
    const std::string home = "http://home.test/" + mark_ + "-stall.html";
    const std::string line = "console:" + mark_ + " home ";
    client_->resources[home] = {"text/html",
                                "<html><body><iframe src=\"" + other.origin() + "/stall.html\"></iframe><script>"
                                "var n = 0; setInterval(function () { console.log('" + mark_ + " home ' + (++n)); }, 100);"
                                "</script></body></html>", "", ""};
    SetEnvironmentVariableW(L"CEF_TRUST_STALL", L"1");
    Create(home);
    CefRefPtr<CefProcessMessage> stalled = WaitMessage("stall-pid", 300000);
    SetEnvironmentVariableW(L"CEF_TRUST_STALL", nullptr);
    ASSERT_TRUE(stalled.get()) << Join(client_->Events());
    const DWORD pid = strtoul(stalled->GetArgumentList()->GetString(0).ToString().c_str(), nullptr, 10);
    // the browser has fetched the further site's document for that process, which reads no more
    ASSERT_TRUE(testsupport::PumpUntil([&] { return further.Asked("/big.html") > 0; }, 120000));
    const std::wstring stalledName = L"cef-trust-stalled-" + std::to_wstring(pid);
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, stalledName.c_str());
        if (e) CloseHandle(e);
        return e != nullptr;
    }, 120000)) << "the frame process never stopped reading";
    const size_t ticks = client_->Count(line);
    const ULONGLONG at = GetTickCount64();
    // 15 s of the home page's lines: the document the browser fetched has long come by then
    const bool going = WaitFor(line, ticks + 150, 120000);
    const long took = (long)(GetTickCount64() - at);
    const size_t came = client_->Count(line) - ticks;
    // the IO thread, which every page's loads, cookies and permission asks go through
    HANDLE ran = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CefPostTask(TID_IO, NewCefRunnableFunction([ran] { SetEvent(ran); }));
    const bool ioRuns = WaitForSingleObject(ran, 120000) == WAIT_OBJECT_0;
    // the stalled process goes (the browser had not ended it): whatever waited for it is let go
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (p) {
        TerminateProcess(p, 1);
        WaitForSingleObject(p, 60000);
        CloseHandle(p);
    }
    printf("after the frame process stopped reading: %u of the home page's lines in %ld ms (150 wanted); the IO "
           "thread %s\n", (unsigned)came, took, ioRuns ? "runs" : "ran nothing for 120 s");
    EXPECT_TRUE(going) << "the home page's lines stopped while a frame process read nothing";
    EXPECT_TRUE(ioRuns) << "the IO thread stopped while a frame process read nothing";
    if (ioRuns) CloseHandle(ran);
}

// The window's client area as drawn: rows of 24-bit pixels, each row padded
// to 4 bytes.
static std::string DrawnPixels(HWND hwnd, int* width, int* height)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int w = *width = rc.right, h = *height = rc.bottom;
    if (w <= 0 || h <= 0) return std::string();
    HDC dc = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(dc);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    GdiFlush();
    const std::string pixels((const char*)bits, (size_t)((w * 3 + 3) & ~3) * h);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(hwnd, dc);
    return pixels;
}

// The rows of the window's drawn buttons (their fill colour), top first: the
// centre of each.
static std::vector<POINT> DrawnButtons(HWND hwnd)
{
    int w = 0, h = 0;
    const std::string bits = DrawnPixels(hwnd, &w, &h);
    std::vector<POINT> found;
    if (bits.empty()) return found;
    const int stride = (w * 3 + 3) & ~3;
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y <= h; ++y) {
        long rowX = 0, rowN = 0;
        for (int x = 0; y < h && x < w; ++x) {
            const unsigned char* p = (const unsigned char*)bits.data() + y * stride + x * 3;
            if (p[0] == 225 && p[1] == 225 && p[2] == 225) { rowX += x; ++rowN; }
        }
        if (rowN >= 10) {
            sx += rowX;
            sy += (long)y * rowN;
            n += rowN;
        } else if (n > 0) {
            if (n >= 20) found.push_back({(LONG)(sx / n), (LONG)(sy / n)});
            sx = sy = n = 0;
        }
    }
    return found;
}

// A page of one button that tells, as the message clicked, that `who` was
// clicked (its text `who` too), then script: pages built alike number their
// nodes alike.
static std::string ButtonPage(const std::string& clicked, const std::string& who, const std::string& script)
{
    return "<html><body><button onclick=\"app.sendMessage('" + clicked + "', ['" + who + "'])\">" + who +
           "</button><script>" + script + "</script></body></html>";
}

// Script that takes its frame to `to` once the named event `go` is set.
static std::string GoOnceSet(const std::string& go, const std::string& to)
{
    return "var t = setInterval(function () { if (!app.isSet('" + go + "')) return; clearInterval(t); location.href = '" +
           to + "'; }, 50);";
}

// A compromised render process of a frame of another site names, in the view
// it sends of its frame, places for frames of other processes (modelled: this
// program, as that process, puts places for the identifiers near its frame's
// in front of its view): it would draw the next frame, another site's, in its
// own box and let a click there reach that frame. The browser draws in a
// frame's box only frames it has inside that frame: a real click on the first
// button drawn reaches the first frame's button, as the home page placed it.
TEST_F(CefTrust, AFrameProcessDrawsNoFrameOfAnotherInItsBox)
{
    SiteServer first;
    SiteServer second("127.0.0.91");
    ASSERT_TRUE(second.listening());
    const std::string clicked = mark_ + "-clicked", ready = mark_ + "-ready";
    for (auto* site : {&first, &second}) {
        const std::string name = site == &first ? "first" : "second";
        site->Page("/" + name + ".html", ButtonPage(clicked, name, "app.sendMessage('" + ready + "', []);"));
    }
    const std::string home = "http://home.test/" + mark_ + "-places.html";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + first.origin() +
                                                 "/first.html\"></iframe><iframe src=\"" + second.origin() +
                                                 "/second.html\"></iframe></body></html>", "", ""};
    SetEnvironmentVariableW(L"CEF_TRUST_VIEW_LIE", L"1");
    CefRefPtr<CefBrowser> b = Create(home);
    const bool bothReady = testsupport::PumpUntil([&] { return client_->Messages(ready).size() >= 2; }, 300000);
    SetEnvironmentVariableW(L"CEF_TRUST_VIEW_LIE", nullptr);
    ASSERT_TRUE(bothReady) << Join(client_->Events());
    HWND w = b->GetHost()->GetWindowHandle();
    std::vector<POINT> buttons;
    ASSERT_TRUE(testsupport::PumpUntil([&] { return (buttons = DrawnButtons(w)).size() >= 2; }, 60000))
        << "the frames' buttons are not drawn";
    PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(buttons[0].x, buttons[0].y));
    CefRefPtr<CefProcessMessage> m = WaitMessage(clicked, 120000);
    ASSERT_TRUE(m.get()) << Join(client_->Events());
    EXPECT_EQ("first", m->GetArgumentList()->GetString(0).ToString())
        << "a click on the first frame's box reached another process's frame";
}

// Real clicks need the screen to themselves: a desktop of their own.
class CefTrustClicks : public CefTrust
{
protected:
    // count clicks of the X server's test extension at a point of the page
    // window, 80 ms apart; this thread goes on meanwhile.
    bool XClicks(HWND w, POINT at, int count, const char* gap = "")
    {
        ClientToScreen(w, &at);
        char display[64] = {0};
        if (!GetEnvironmentVariableA("DISPLAY", display, sizeof display)) return false;
        const std::string cmd = "/usr/bin/python3 " + testsupport::SourceDirUnix() + "/tools/xclick.py " +
                                display + " click " + std::to_string(at.x) + " " + std::to_string(at.y) + " " +
                                std::to_string(count) + " " + gap;
        std::atomic<int> rc{-1};
        std::atomic<bool> done{false};
        std::thread t([&] { rc = testsupport::RunUnix(cmd, 60000); done = true; });
        testsupport::PumpUntil([&] { return done.load(); }, 90000);
        t.join();
        return rc == 0;
    }

    // Who the pages' buttons said clicked them, in order.
    std::vector<std::string> WhoClicked(const std::string& clicked)
    {
        std::vector<std::string> who;
        for (auto& m : client_->Messages(clicked)) who.push_back(m->GetArgumentList()->GetString(0).ToString());
        return who;
    }

    // Opens home and, once it said ready and at least count buttons are
    // drawn, their places (the browser and its window in b and w). Empty,
    // with a failure added, when either did not come.
    std::vector<POINT> OpenUntilDrawn(const std::string& home, const std::string& ready, size_t count,
                                      CefRefPtr<CefBrowser>* b, HWND* w)
    {
        *b = Create(home);
        *w = nullptr;
        std::vector<POINT> buttons;
        if (!testsupport::PumpUntil([&] { return !client_->Messages(ready).empty(); }, 300000)) {
            ADD_FAILURE() << "the page did not come up\n" << Join(client_->Events());
            return buttons;
        }
        *w = (*b)->GetHost()->GetWindowHandle();
        SetForegroundWindow(host_);
        if (!testsupport::PumpUntil([&] { return (buttons = DrawnButtons(*w)).size() >= count; }, 60000)) {
            ADD_FAILURE() << "the buttons are not drawn";
            buttons.clear();
        }
        return buttons;
    }

    // What the system made of the presses on the page's window (on the
    // browser's UI thread): a second press later than the double click's
    // time (a crowded machine late between them) is a press of its own, not
    // a double click.
    struct DoubleClickWatch
    {
        static HWND window;
        static std::atomic<int> count;
        HHOOK hook;
        explicit DoubleClickWatch(HWND w)
        {
            window = w;
            count = 0;
            hook = SetWindowsHookExW(WH_GETMESSAGE, Proc, nullptr, GetWindowThreadProcessId(w, nullptr));
        }
        ~DoubleClickWatch() { UnhookWindowsHookEx(hook); }
        static LRESULT CALLBACK Proc(int code, WPARAM wp, LPARAM lp)
        {
            const MSG* m = reinterpret_cast<const MSG*>(lp);
            if (code == HC_ACTION && wp == PM_REMOVE && m->hwnd == window && m->message == WM_LBUTTONDBLCLK) ++count;
            return CallNextHookEx(nullptr, code, wp, lp);
        }
    };

    // The presses the page's window has taken off its queue (on the UI thread).
    struct PressWatch
    {
        static HWND window;
        static std::atomic<int> count;
        HHOOK hook;
        explicit PressWatch(HWND w)
        {
            window = w;
            count = 0;
            hook = SetWindowsHookExW(WH_GETMESSAGE, Proc, nullptr, GetWindowThreadProcessId(w, nullptr));
        }
        ~PressWatch() { UnhookWindowsHookEx(hook); }
        static LRESULT CALLBACK Proc(int code, WPARAM wp, LPARAM lp)
        {
            const MSG* m = reinterpret_cast<const MSG*>(lp);
            if (code == HC_ACTION && wp == PM_REMOVE && m->hwnd == window && m->message == WM_LBUTTONDOWN) ++count;
            return CallNextHookEx(nullptr, code, wp, lp);
        }
    };

    // A real click on the button at `at` while the browser's UI thread is
    // held (from reached on, until release), so it comes before the window is
    // drawn again; then, once the window shows other than `before` and a
    // button, a click on that button. Who the pages' buttons said clicked
    // them: what the first click gave comes before the second's. Empty, with
    // a failure added, when a step did not come.
    std::vector<std::string> ClickBeforeAndAfterTheRepaint(HWND w, POINT at, const std::string& before, HANDLE reached,
                                                           HANDLE release, const std::string& clicked)
    {
        std::vector<std::string> who;
        const bool came =
            testsupport::PumpUntil([&] { return WaitForSingleObject(reached, 0) == WAIT_OBJECT_0; }, 120000);
        const bool pressed = came && XClicks(w, at, 1);
        SetEvent(release);
        if (!came || !pressed) {
            ADD_FAILURE() << (came ? "the click was not made" : "the held step did not come") << "\n"
                          << Join(client_->Events());
            return who;
        }
        int width = 0, height = 0;
        std::vector<POINT> now;
        if (!testsupport::PumpUntil(
                [&] { return DrawnPixels(w, &width, &height) != before && (now = DrawnButtons(w)).size() >= 1; },
                60000)) {
            ADD_FAILURE() << "the next page was not drawn";
            return who;
        }
        if (!XClicks(w, now[0], 1) ||
            !testsupport::PumpUntil([&] { return !client_->Messages(clicked).empty(); }, 60000)) {
            ADD_FAILURE() << "the next page's button took no click\n" << Join(client_->Events());
            return who;
        }
        return WhoClicked(clicked);
    }

    // Opens the home page (html at home), and once it is up, a real double
    // click on its first button with the second press late in the double
    // click's time, when a page the first press led to is drawn; who the
    // page's buttons said clicked them. Opened again when the system made no
    // double click of the presses.
    std::vector<std::string> DoubleClickLate(const std::string& home, const std::string& html,
                                             const std::string& clicked, const std::string& ready)
    {
        std::vector<std::string> who;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (client_->Browser().get()) {
                client_->Browser()->GetHost()->CloseBrowser(true);
                if (!testsupport::PumpUntil([&] { return !client_->Browser().get(); }, 60000)) {
                    ADD_FAILURE() << "the page did not close";
                    return who;
                }
                client_ = new TrustClient();
            }
            client_->resources[home] = {"text/html", html, "", ""};
            CefRefPtr<CefBrowser> b;
            HWND w = nullptr;
            const std::vector<POINT> buttons = OpenUntilDrawn(home, ready, 1, &b, &w);
            if (buttons.empty()) return who;
            const std::string gap = std::to_string(GetDoubleClickTime() * 0.6 / 1000);
            DoubleClickWatch watch(w);
            EXPECT_TRUE(XClicks(w, buttons[0], 2, gap.c_str()));
            testsupport::PumpUntil([&] { return client_->Messages(ready).size() >= 2; }, 60000);
            testsupport::PumpUntil([&] { return client_->Messages(clicked).size() >= 2; }, 5000);
            if (DoubleClickWatch::count == 0) {
                printf("attempt %d: the system made two presses of the double click; once more\n", attempt);
                continue;
            }
            return WhoClicked(clicked);
        }
        ADD_FAILURE() << "the system made a double click of no attempt's presses";
        return who;
    }
};
HWND CefTrustClicks::DoubleClickWatch::window = nullptr;
std::atomic<int> CefTrustClicks::DoubleClickWatch::count{0};
HWND CefTrustClicks::PressWatch::window = nullptr;
std::atomic<int> CefTrustClicks::PressWatch::count{0};

// A frame of another site takes the first press of a real double (or triple)
// click on its button and at once takes the button away, so the home page's
// button below it moves up under the pointer. The later presses of the run
// are the operator's quick clicks on the other site's button: no click on the
// home page's button, which the operator never aimed at.
TEST_F(CefTrustClicks, TheLaterPressesOfAQuickRunGoToNoOtherFrameThanTheFirst)
{
    SiteServer other;
    for (int presses : {2, 3}) {
        SCOPED_TRACE(presses);
        client_ = new TrustClient();
        const std::string tag = mark_ + "-" + std::to_string(presses);
        const std::string clicked = tag + "-clicked", ready = tag + "-ready";
        other.Page("/decoy-" + tag + ".html", "<html><body><button onclick=\"app.sendMessage('" + clicked +
                                      "', ['decoy']); this.parentNode.removeChild(this);\">decoy</button><script>"
                                      "app.sendMessage('" + ready + "', []);</script></body></html>");
        const std::string home = "http://home.test/" + tag + "-dbl.html";
        client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + other.origin() +
                                                     "/decoy-" + tag + ".html\"></iframe><button onclick=\"app.sendMessage('" +
                                                     clicked + "', ['home'])\">homey</button><button onclick=\"app."
                                                     "sendMessage('" + clicked + "', ['after'])\">after</button>"
                                                     "</body></html>", "", ""};
        CefRefPtr<CefBrowser> b;
        HWND w = nullptr;
        const std::vector<POINT> buttons = OpenUntilDrawn(home, ready, 3, &b, &w);
        ASSERT_FALSE(buttons.empty());
        ASSERT_TRUE(XClicks(w, buttons[0], presses));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !client_->Messages(clicked).empty(); }, 60000))
            << Join(client_->Events());
        // once the decoy is gone the last button is where the middle one was;
        // the home page's clicks reach it in order
        ASSERT_TRUE(testsupport::PumpUntil([&] { return DrawnButtons(w).size() == 2; }, 60000));
        ASSERT_TRUE(XClicks(w, buttons[1], 1));
        ASSERT_TRUE(testsupport::PumpUntil([&] {
            auto ms = client_->Messages(clicked);
            return !ms.empty() && ms.back()->GetArgumentList()->GetString(0).ToString() == "after";
        }, 60000)) << Join(client_->Events());
        const std::vector<std::string> who = WhoClicked(clicked);
        EXPECT_EQ("decoy", who.front());
        EXPECT_TRUE(std::find(who.begin(), who.end(), "home") == who.end())
            << "a later press of the quick run on the other site's button clicked the home page's: " << Join(who);
        b->GetHost()->CloseBrowser(true);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !client_->Browser().get(); }, 60000));
    }
}

// The home page's button takes the page to another site's. The operator's
// double click on it is two presses on the home page: the second, coming once
// the other site's page is drawn (still within the double click's time), gives
// that page no click and no gesture, though it is in the same (main) frame.
TEST_F(CefTrustClicks, TheSecondPressOfADoubleClickGoesToNoOtherDocumentThanTheFirst)
{
    SiteServer other;
    const std::string clicked = mark_ + "-clicked", ready = mark_ + "-ready";
    other.Page("/trap.html", ButtonPage(clicked, "trap", "app.sendMessage('" + ready + "', ['trap']);"));
    const std::string home = "http://home.test/" + mark_ + "-nav.html";
    const std::vector<std::string> who = DoubleClickLate(
        home, "<html><body><button onclick=\"app.sendMessage('" + clicked + "', ['go']); location.href='" + other.origin() +
                  "/trap.html'\">go</button><script>app.sendMessage('" + ready + "', ['home']);</script></body></html>",
        clicked, ready);
    EXPECT_TRUE(std::find(who.begin(), who.end(), "trap") == who.end())
        << "the second press of the double click on the home page's button clicked the other site's page: " << Join(who);
}

// A frame of another site puts a sandboxed frame of its own in, whose button
// takes that frame to a third site's page: it runs in the same process (the
// outer frame's share) and, sandboxed, has no origin either side. The second
// press of the operator's double click on the first button, coming once the
// third site's page is drawn, gives that page no click: another document.
TEST_F(CefTrustClicks, TheSecondPressOfADoubleClickGoesToNoOtherDocumentOfASandboxedFrame)
{
    SiteServer outer;
    SiteServer third("127.0.0.94");
    ASSERT_TRUE(third.listening());
    const std::string clicked = mark_ + "-clicked", ready = mark_ + "-ready";
    third.Page("/victim.html", ButtonPage(clicked, "victim", "app.sendMessage('" + ready + "', ['victim']);"));
    outer.Page("/inner.html", "<html><body><button onclick=\"app.sendMessage('" + clicked + "', ['go']); location.href='" +
                                  third.origin() + "/victim.html'\">go</button><script>app.sendMessage('" + ready +
                                  "', ['inner']);</script></body></html>");
    outer.Page("/outer.html", "<html><body><iframe sandbox=\"allow-scripts\" src=\"/inner.html\"></iframe></body></html>");
    const std::string home = "http://home.test/" + mark_ + "-sandnav.html";
    const std::vector<std::string> who = DoubleClickLate(
        home, "<html><body><iframe src=\"" + outer.origin() + "/outer.html\"></iframe></body></html>", clicked, ready);
    // the third site's page came (the second press may also have found the
    // first's button still there and sent the frame there once more)
    EXPECT_GE(client_->Messages(ready).size(), 2u) << Join(client_->Events());
    EXPECT_TRUE(std::find(who.begin(), who.end(), "victim") == who.end())
        << "the second press of the double click in the sandboxed frame clicked the third site's page: " << Join(who);
}

// A frame of another site takes itself to a third site's page, built as its
// own. The browser learns of the new document while the window still shows
// the frame's own button, and the operator's click on it comes before the
// window is drawn again: it was aimed at a document that is gone and reaches
// nothing in the third site's page, whether that page runs in a process of
// its own or (the frame sandboxed) in the one that ran the frame's. Once
// drawn, the third site's button takes a click as any.
TEST_F(CefTrustClicks, AClickOnAFramesFormerDocumentReachesNothingInItsNextOne)
{
    SiteServer other;
    SiteServer third("127.0.0.94");
    ASSERT_TRUE(third.listening());
    for (const bool sandboxed : {false, true}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "plain");
        client_ = new TrustClient();
        const std::string tag = mark_ + (sandboxed ? "-s" : "-p");
        const std::string clicked = tag + "-clicked", ready = tag + "-ready", arrived = tag + "-arrived";
        const std::string go = "cef-trust-former-go-" + tag + "-" + std::to_string(GetCurrentProcessId());
        HANDLE goEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(go).ToWString().c_str());
        third.Page("/victim-" + tag + ".html", ButtonPage(clicked, "victim", "app.sendMessage('" + arrived + "', []);"));
        other.Page("/own-" + tag + ".html",
                   ButtonPage(clicked, "own",
                              "app.sendMessage('" + ready + "', []); " +
                                  GoOnceSet(go, third.origin() + "/victim-" + tag + ".html")));
        other.Page("/outer-" + tag + ".html", "<html><body><iframe sandbox=\"allow-scripts\" src=\"/own-" + tag +
                                                  ".html\"></iframe></body></html>");
        const std::string home = "http://home.test/" + tag + "-former.html";
        client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + other.origin() +
                                                     (sandboxed ? "/outer-" : "/own-") + tag +
                                                     ".html\"></iframe></body></html>", "", ""};
        // the third site's page holds the browser's UI thread (the window's)
        // from its first word: its view and the window's drawing wait
        client_->holdOn = arrived;
        client_->holdReached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        client_->holdRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        CefRefPtr<CefBrowser> b;
        HWND w = nullptr;
        const std::vector<POINT> buttons = OpenUntilDrawn(home, ready, 1, &b, &w);
        ASSERT_FALSE(buttons.empty());
        int width = 0, height = 0;
        const std::string own = DrawnPixels(w, &width, &height);
        SetEvent(goEvent);
        const std::vector<std::string> who =
            ClickBeforeAndAfterTheRepaint(w, buttons[0], own, client_->holdReached, client_->holdRelease, clicked);
        EXPECT_EQ(std::vector<std::string>{"victim"}, who)
            << "the click on the frame's former document reached the third site's page: " << Join(who);
        CloseHandle(goEvent);
        b->GetHost()->CloseBrowser(true);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !client_->Browser().get(); }, 60000));
        CloseHandle(client_->holdReached);
        CloseHandle(client_->holdRelease);
    }
}

// A frame of another site takes itself to a third site's page, built as its
// own, which needs a render process of its own: the browser gives the frame
// to that process while the window still shows the frame's button, and the
// operator's click on it comes before the window is drawn again. It was aimed
// at the document the former process drew and reaches nothing in the third
// site's page, though the new process numbers that page's nodes as the former
// one did. Once drawn, the third site's button takes a click as any.
TEST_F(CefTrustClicks, AClickOnAFramesFormerProcesssDrawingReachesNothingInItsNextProcess)
{
    SiteServer other;
    SiteServer third("127.0.0.98");
    ASSERT_TRUE(third.listening());
    const std::string clicked = mark_ + "-clicked", ready = mark_ + "-ready";
    const std::string go = "cef-trust-moved-go-" + mark_ + "-" + std::to_string(GetCurrentProcessId());
    HANDLE goEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(go).ToWString().c_str());
    third.Page("/victim.html", ButtonPage(clicked, "victim", "app.sendMessage('" + ready + "', []);"));
    other.Page("/own.html", ButtonPage(clicked, "own",
                                       "app.sendMessage('" + ready + "', []); " +
                                           GoOnceSet(go, third.origin() + "/victim.html")));
    const std::string home = "http://home.test/" + mark_ + "-moved.html";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + other.origin() +
                                                 "/own.html\"></iframe></body></html>", "", ""};
    CefRefPtr<CefBrowser> b;
    HWND w = nullptr;
    const std::vector<POINT> buttons = OpenUntilDrawn(home, ready, 1, &b, &w);
    ASSERT_FALSE(buttons.empty());
    int width = 0, height = 0;
    const std::string own = DrawnPixels(w, &width, &height);
    g_launchReached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_launchRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_holdLaunch = true;
    SetEvent(goEvent);
    const std::vector<std::string> who =
        ClickBeforeAndAfterTheRepaint(w, buttons[0], own, g_launchReached, g_launchRelease, clicked);
    g_holdLaunch = false;
    EXPECT_EQ(std::vector<std::string>{"victim"}, who)
        << "the click on the frame's former process's drawing reached the third site's page: " << Join(who);
    CloseHandle(goEvent);
}

// The page's render process ends (a fault the page reached), and the window
// still shows its last drawing. The embedder opens a third site's page, built
// as the page was, in a new render process; the browser learns of it while the
// window still shows the ended page's button, and the operator's click on that
// button comes before the window is drawn again: it was aimed at a document
// whose process has gone and reaches nothing in the third site's page. Once
// drawn, the third site's button takes a click as any.
TEST_F(CefTrustClicks, AClickOnAnEndedProcesssDrawingReachesNothingInTheNextProcesssPage)
{
    SiteServer third("127.0.0.97");
    ASSERT_TRUE(third.listening());
    const std::string clicked = mark_ + "-clicked", ready = mark_ + "-ready";
    const std::string go = "cef-trust-ended-go-" + mark_ + "-" + std::to_string(GetCurrentProcessId());
    HANDLE goEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(go).ToWString().c_str());
    // built as the ended page is: its nodes are numbered alike
    third.Page("/victim.html", ButtonPage(clicked, "victim", "app.sendMessage('" + ready + "', []);"));
    const std::string home = "http://home.test/" + mark_ + "-ended.html";
    client_->resources[home] = {"text/html", ButtonPage(clicked, "own",
                                                        "app.sendMessage('" + ready + "', []); var t = setInterval("
                                                        "function () { if (app.isSet('" + go + "')) app.fault(); }, 50);"),
                                "", ""};
    client_->holdReached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    client_->holdRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CefRefPtr<CefBrowser> b;
    HWND w = nullptr;
    std::vector<POINT> buttons = OpenUntilDrawn(home, ready, 1, &b, &w);
    ASSERT_FALSE(buttons.empty());
    int width = 0, height = 0;
    const std::string before = DrawnPixels(w, &width, &height);
    SetEvent(goEvent);
    ASSERT_TRUE(WaitFor("terminated:")) << Join(client_->Events());
    // the ended page's button, drawn below the line that says it ended
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return DrawnPixels(w, &width, &height) != before && (buttons = DrawnButtons(w)).size() >= 1; }, 60000))
        << "the ended page's button is not drawn";
    const std::string ended = DrawnPixels(w, &width, &height);
    // the UI thread is held as the browser learns of the new page
    client_->holdOnLoadStart = true;
    b->GetMainFrame()->LoadURL(third.origin() + "/victim.html");
    const std::vector<std::string> who =
        ClickBeforeAndAfterTheRepaint(w, buttons[0], ended, client_->holdReached, client_->holdRelease, clicked);
    EXPECT_EQ(std::vector<std::string>{"victim"}, who)
        << "the click on the ended process's drawing reached the third site's page: " << Join(who);
    CloseHandle(goEvent);
    b->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !client_->Browser().get(); }, 60000));
    CloseHandle(client_->holdReached);
    CloseHandle(client_->holdRelease);
}

// As above, but the operator's click on the ended page's button comes while
// the next render process, slow to start, has the third site's page but has
// not yet said it started it: the browser has sent that process the page and
// still holds the ended page's drawing as the main frame's document. The
// press was aimed at the ended page and reaches nothing in the third site's
// page, whose nodes are numbered alike; a click of its own, once it is drawn,
// reaches it.
TEST_F(CefTrustClicks, AClickOnAnEndedProcesssDrawingBeforeTheNextProcessStartsItsPageReachesNothingThere)
{
    SiteServer third("127.0.0.94");
    ASSERT_TRUE(third.listening());
    const std::string clicked = mark_ + "-clicked", ready = mark_ + "-ready";
    const std::string tag = mark_ + "-" + std::to_string(GetCurrentProcessId());
    const std::string go = "cef-trust-ended2-go-" + tag, navHold = "cef-trust-navhold-" + tag;
    HANDLE goEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(go).ToWString().c_str());
    HANDLE navReached = CreateEventW(nullptr, TRUE, FALSE, CefString(navHold + "-reached").ToWString().c_str());
    HANDLE navGo = CreateEventW(nullptr, TRUE, FALSE, CefString(navHold + "-go").ToWString().c_str());
    third.Page("/victim.html", ButtonPage(clicked, "victim", "app.sendMessage('" + ready + "', []);"));
    const std::string home = "http://home.test/" + mark_ + "-ended2.html";
    client_->resources[home] = {"text/html", ButtonPage(clicked, "own",
                                                        "app.sendMessage('" + ready + "', []); var t = setInterval("
                                                        "function () { if (app.isSet('" + go + "')) app.fault(); }, 50);"),
                                "", ""};
    CefRefPtr<CefBrowser> b;
    HWND w = nullptr;
    std::vector<POINT> buttons = OpenUntilDrawn(home, ready, 1, &b, &w);
    ASSERT_FALSE(buttons.empty());
    int width = 0, height = 0;
    const std::string before = DrawnPixels(w, &width, &height);
    SetEvent(goEvent);
    ASSERT_TRUE(WaitFor("terminated:")) << Join(client_->Events());
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return DrawnPixels(w, &width, &height) != before && (buttons = DrawnButtons(w)).size() >= 1; }, 60000))
        << "the ended page's button is not drawn";
    const std::string ended = DrawnPixels(w, &width, &height);
    b->GetMainFrame()->LoadURL(third.origin() + "/victim.html?navhold=" + navHold);
    const bool reached =
        testsupport::PumpUntil([&] { return WaitForSingleObject(navReached, 0) == WAIT_OBJECT_0; }, 120000);
    PressWatch presses(w);
    const bool pressed = reached && XClicks(w, buttons[0], 1) &&
                         testsupport::PumpUntil([&] { return PressWatch::count > 0; }, 60000);
    { UiHold taken; }   // the press has been handled
    SetEvent(navGo);
    ASSERT_TRUE(reached) << "the next process did not get the third site's page\n" << Join(client_->Events());
    ASSERT_TRUE(pressed);
    std::vector<POINT> now;
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return DrawnPixels(w, &width, &height) != ended && (now = DrawnButtons(w)).size() >= 1; }, 60000))
        << "the third site's page was not drawn";
    const size_t early = client_->Messages(clicked).size();
    ASSERT_TRUE(XClicks(w, now[0], 1));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return client_->Messages(clicked).size() > early; }, 60000))
        << Join(client_->Events());
    const std::vector<std::string> who = WhoClicked(clicked);
    EXPECT_EQ(std::vector<std::string>{"victim"}, who)
        << "the click on the ended process's drawing reached the third site's page: " << Join(who);
    CloseHandle(goEvent);
    CloseHandle(navReached);
    CloseHandle(navGo);
}

// A frame of another site takes itself to a third site's page, which runs in
// the same process (the frame's share) and whose script file is slow to come:
// until it has run, the window still shows the frame's former button. A real
// click there was aimed at the former document: it gives the third site's
// page no user gesture, so the window that page opens once its script comes
// is refused.
TEST_F(CefTrustClicks, AClickOnAFramesFormerDrawingGivesItsNextDocumentNoGesture)
{
    SiteServer other;
    SiteServer third("127.0.0.96");
    ASSERT_TRUE(third.listening());
    const std::string go = "cef-trust-gesture-go-" + mark_ + "-" + std::to_string(GetCurrentProcessId());
    HANDLE goEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(go).ToWString().c_str());
    const std::string ready = mark_ + "-ready", victim = third.origin() + "/victim.html";
    third.Page("/victim.html", "<html><body><button>victim</button><script src=\"/slow.js\"></script></body></html>");
    third.Script("/slow.js", "window.open('/popup-" + mark_ + ".html');");
    third.Hold("/slow.js");
    other.Page("/own.html", "<html><body><button>own</button><script>app.sendMessage('" + ready + "', []); " +
                                GoOnceSet(go, victim) + "</script></body></html>");
    other.Page("/outer.html", "<html><body><iframe src=\"/own.html\"></iframe></body></html>");
    const std::string home = "http://home.test/" + mark_ + "-gesture.html";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + other.origin() +
                                                 "/outer.html\"></iframe></body></html>", "", ""};
    CefRefPtr<CefBrowser> b;
    HWND w = nullptr;
    const std::vector<POINT> buttons = OpenUntilDrawn(home, ready, 1, &b, &w);
    ASSERT_FALSE(buttons.empty());
    SetEvent(goEvent);
    // the third site's page has come and waits for its script
    ASSERT_TRUE(testsupport::PumpUntil([&] { return FrameAt(victim).get() && third.Asked("/slow.js") > 0; }, 120000))
        << Join(client_->Events());
    ASSERT_EQ(1u, DrawnButtons(w).size()) << "the frame's former button is no longer drawn";
    PressWatch presses(w);
    ASSERT_TRUE(XClicks(w, buttons[0], 1));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return PressWatch::count > 0; }, 60000));
    { UiHold taken; }   // the press has been handled
    third.Release();
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return client_->Count("popup:") + client_->Count("console:Blocked opening") > 0; }, 120000))
        << Join(client_->Events());
    EXPECT_EQ(0u, client_->Count("popup:"))
        << "a click on the frame's former drawing let the third site's page open a window\n" << Join(client_->Events());
    CloseHandle(goEvent);
}

// As above, but the third site's address the frame is sent to (by a
// redirect of the third site's own server) is longer than any address a
// commit may name: the browser refuses the commit, and the frame's record
// must not go on speaking for the third site's page. A real click on the
// former drawing, made while that page waits for its script file, gives it
// no user gesture: its window is not opened. (The frame it is in asks for one
// after it, without a gesture of its own: its refusal says the asks were
// judged.)
TEST_F(CefTrustClicks, AClickOnAFramesFormerDrawingGivesANextDocumentWhoseCommitWasRefusedNoGesture)
{
    SiteServer other;
    SiteServer third("127.0.0.93");
    ASSERT_TRUE(third.listening());
    const std::string tag = mark_ + "-" + std::to_string(GetCurrentProcessId());
    const std::string go = "cef-trust-refused-go-" + tag, arrived = "cef-trust-refused-arrived-" + tag,
                      open = "cef-trust-refused-open-" + tag, opened = "cef-trust-refused-opened-" + tag;
    HANDLE goEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(go).ToWString().c_str());
    HANDLE arrivedEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(arrived).ToWString().c_str());
    HANDLE openEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(open).ToWString().c_str());
    HANDLE openedEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(opened).ToWString().c_str());
    const std::string ready = mark_ + "-ready";
    const std::string victim = third.origin() + "/victim.html?" + std::string(2u * 1024u * 1024u + 16u, 'a');
    third.Redirect("/go.html", victim);
    third.Page("/victim.html", "<html><body><button>victim</button><script>app.signal('" + arrived +
                                   "');</script><script src=\"/slow.js\"></script><script>var t = setInterval("
                                   "function () { if (!app.isSet('" + open + "')) return; clearInterval(t); "
                                   "window.open('/popup-" + mark_ + ".html'); app.signal('" + opened +
                                   "'); }, 50);</script></body></html>");
    third.Script("/slow.js", "");
    third.Hold("/slow.js");
    other.Page("/own.html", "<html><body><button>own</button><script>app.sendMessage('" + ready + "', []); " +
                                GoOnceSet(go, third.origin() + "/go.html") + "</script></body></html>");
    other.Page("/outer.html", "<html><body><iframe src=\"/own.html\"></iframe><script>var u = setInterval("
                              "function () { if (!app.isSet('" + opened + "')) return; clearInterval(u); "
                              "window.open('/outer-" + mark_ + ".html'); }, 50);</script></body></html>");
    const std::string home = "http://home.test/" + mark_ + "-refused.html";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + other.origin() +
                                                 "/outer.html\"></iframe></body></html>", "", ""};
    CefRefPtr<CefBrowser> b;
    HWND w = nullptr;
    const std::vector<POINT> buttons = OpenUntilDrawn(home, ready, 1, &b, &w);
    ASSERT_FALSE(buttons.empty());
    int width = 0, height = 0;
    const std::string former = DrawnPixels(w, &width, &height);
    SetEvent(goEvent);
    // the third site's page has come and waits for its script (the events
    // name its address, megabytes: left out)
    ASSERT_TRUE(testsupport::PumpUntil([&] { return WaitForSingleObject(arrivedEvent, 0) == WAIT_OBJECT_0; }, 120000))
        << "the third site's page did not come";
    // The refused commit lets the frame's record go, and its drawing with it
    // once the window is drawn again: the click then lands where it stood.
    if (DrawnPixels(w, &width, &height) != former) printf("the frame's former drawing was already taken away\n");
    PressWatch presses(w);
    ASSERT_TRUE(XClicks(w, buttons[0], 1));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return PressWatch::count > 0; }, 60000));
    { UiHold taken; }   // the press has been handled
    third.Release();
    SetEvent(openEvent);
    // the windows asked for, by their addresses
    auto asked = [&](const std::string& path) {
        for (const std::string& e : client_->Events())
            if (e.compare(0, 6, "popup:") == 0 && e.find(path) != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return client_->Count("console:Blocked opening") > 0 || asked("/outer-" + mark_); }, 120000))
        << "the frame the page is in was neither given nor refused its window";
    // the handler hears of an opened window on the IO thread: what it was
    // given before now has reached it
    HANDLE io = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CefPostTask(TID_IO, NewCefRunnableFunction([io] { SetEvent(io); }));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(io, 60000));
    EXPECT_FALSE(asked("/popup-" + mark_))
        << "a click on the frame's former drawing let the third site's page open a window";
    for (HANDLE h : {goEvent, arrivedEvent, openEvent, openedEvent, io}) CloseHandle(h);
}

// A sandboxed frame of another site takes itself to a third site's page,
// which runs in the same process (the frame's share), while the window still
// shows the frame's own button, and the operator's double click on that
// button starts before the window is drawn again: the first press falls on
// the former drawing and reaches nothing; the second, coming once the third
// site's page is drawn, is the same quick run, aimed at the former document's
// button, and gives the third site's page no click either. A click of its own
// on the third site's button reaches it.
TEST_F(CefTrustClicks, TheSecondPressOfADoubleClickBegunOnAFormerDocumentReachesNothing)
{
    SiteServer other;
    SiteServer third("127.0.0.95");
    ASSERT_TRUE(third.listening());
    // an operator's slow double click setting: the machine's load decides nothing
    struct SlowDoubleClick {
        const UINT was = GetDoubleClickTime();
        SlowDoubleClick() { SystemParametersInfoW(SPI_SETDOUBLECLICKTIME, 4000, nullptr, 0); }
        ~SlowDoubleClick() { SystemParametersInfoW(SPI_SETDOUBLECLICKTIME, was, nullptr, 0); }
    } slow;
    {
        std::vector<std::string> who;
        bool doubled = false;
        for (int attempt = 1; attempt <= 3 && !doubled; ++attempt) {
            client_ = new TrustClient();
            const std::string tag = mark_ + "-d" + std::to_string(attempt);
            const std::string clicked = tag + "-clicked", ready = tag + "-ready", arrived = tag + "-arrived";
            const std::string go = "cef-trust-former2-go-" + tag + "-" + std::to_string(GetCurrentProcessId());
            HANDLE goEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(go).ToWString().c_str());
            third.Page("/victim-" + tag + ".html",
                       ButtonPage(clicked, "victim", "app.sendMessage('" + arrived + "', []);"));
            other.Page("/own-" + tag + ".html",
                       ButtonPage(clicked, "own",
                                  "app.sendMessage('" + ready + "', []); " +
                                      GoOnceSet(go, third.origin() + "/victim-" + tag + ".html")));
            other.Page("/outer-" + tag + ".html", "<html><body><iframe sandbox=\"allow-scripts\" src=\"/own-" + tag +
                                                      ".html\"></iframe></body></html>");
            const std::string home = "http://home.test/" + tag + "-former2.html";
            client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + other.origin() + "/outer-" + tag +
                                                         ".html\"></iframe></body></html>", "", ""};
            client_->holdOn = arrived;
            client_->holdReached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            client_->holdRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            CefRefPtr<CefBrowser> b;
            HWND w = nullptr;
            const std::vector<POINT> buttons = OpenUntilDrawn(home, ready, 1, &b, &w);
            ASSERT_FALSE(buttons.empty());
            int width = 0, height = 0;
            const std::string former = DrawnPixels(w, &width, &height);
            DoubleClickWatch watch(w);
            SetEvent(goEvent);
            const bool reached = testsupport::PumpUntil(
                [&] { return WaitForSingleObject(client_->holdReached, 0) == WAIT_OBJECT_0; }, 120000);
            const bool pressed = reached && XClicks(w, buttons[0], 1);
            SetEvent(client_->holdRelease);
            ASSERT_TRUE(reached) << "the third site's page did not come\n" << Join(client_->Events());
            ASSERT_TRUE(pressed);
            // its button drawn where the former one was
            ASSERT_TRUE(testsupport::PumpUntil(
                [&] { return DrawnPixels(w, &width, &height) != former && DrawnButtons(w).size() >= 1; }, 60000))
                << "the third site's page was not drawn";
            ASSERT_TRUE(XClicks(w, buttons[0], 1));   // the double click's second press
            // a click of its own: away from the double click's place
            ASSERT_TRUE(XClicks(w, {buttons[0].x + 20, buttons[0].y}, 1));
            ASSERT_TRUE(testsupport::PumpUntil([&] { return !client_->Messages(clicked).empty(); }, 60000))
                << Join(client_->Events());
            doubled = DoubleClickWatch::count > 0;
            if (!doubled) printf("attempt %d: the system made two presses of the double click; once more\n", attempt);
            who = WhoClicked(clicked);
            CloseHandle(goEvent);
            b->GetHost()->CloseBrowser(true);
            ASSERT_TRUE(testsupport::PumpUntil([&] { return !client_->Browser().get(); }, 60000));
            CloseHandle(client_->holdReached);
            CloseHandle(client_->holdRelease);
        }
        EXPECT_TRUE(doubled) << "the system made a double click of no attempt's presses";
        EXPECT_EQ(std::vector<std::string>{"victim"}, who)
            << "the second press of a double click begun on the former document clicked the third site's page: "
            << Join(who);
    }
}

// A frame of another site (its process compromised) claims 63 frames of the
// home site inside it: the browser runs them in the one process for the home
// site's frames under other sites, which also runs those of another site's
// frame. That process passes its bound of 64 frames and is ended, and the
// other frame's frames of the home site go with it, though only the first
// frame's share made them.
TEST_F(CefTrust, AFrameProcessClaimingFramesEndsNoProcessItSharesWithAnotherShare)
{
    SiteServer first;
    SiteServer second("127.0.0.93");
    ASSERT_TRUE(second.listening());
    const std::string tick = mark_ + "-tick", moved = mark_ + "-moved";
    const std::string go = "cef-trust-shared-go-" + mark_ + "-" + std::to_string(GetCurrentProcessId());
    HANDLE goEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(go).ToWString().c_str());
    const std::string widget = "http://home.test/" + mark_ + "-widget.html";
    for (const char* w : {"a", "b"})
        client_->resources[widget + "?" + w] = {"text/html", "<html><body><script>setInterval(function () {"
                                                             " app.sendMessage('" + tick + "', ['" + w + "']); }, 250);"
                                                             "</script></body></html>", "", ""};
    const std::string many = "http://home.test/" + mark_ + "-many.html";
    client_->resources[many] = {"text/html", "<html><body>many</body></html>", "", ""};
    second.Page("/y.html", "<html><body><iframe src=\"" + widget + "?a\"></iframe><iframe src=\"" + widget +
                               "?b\"></iframe></body></html>");
    first.Page("/x.html", "<html><body><script>var t = setInterval(function () { if (!app.isSet('" + go +
                              "')) return; clearInterval(t); location.href = '/x2.html'; }, 100);</script></body></html>");
    first.Page("/x2.html", "<html><body><iframe src=\"" + many + "\"></iframe><script>app.sendMessage('" + moved +
                               "', []);</script></body></html>");
    const std::string home = "http://home.test/" + mark_ + "-shared.html";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + second.origin() +
                                                 "/y.html\"></iframe><iframe src=\"" + first.origin() +
                                                 "/x.html\"></iframe></body></html>", "", ""};
    auto ticksOf = [&](const std::string& w) {
        size_t n = 0;
        for (auto& m : client_->Messages(tick)) n += m->GetArgumentList()->GetString(0).ToString() == w ? 1 : 0;
        return n;
    };
    SetEnvironmentVariableW(L"CEF_TRUST_LOAD_LIE", CefString(mark_ + "-many").ToWString().c_str());
    CefRefPtr<CefBrowser> b = Create(home);
    const bool ticking = testsupport::PumpUntil([&] { return ticksOf("a") >= 2 && ticksOf("b") >= 2; }, 300000);
    SetEnvironmentVariableW(L"CEF_TRUST_LOAD_LIE", nullptr);
    ASSERT_TRUE(ticking) << Join(client_->Events());
    SetEvent(goEvent);
    // the waits fit in the test's timeout: the move is one navigation in a running process
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !client_->Messages(moved).empty(); }, 120000))
        << Join(client_->Events());
    // the other share's frames tick on well past the claimed frames' loads, unless their process is ended
    const std::string ended = "console:The process of the frames of http://home.test was ended";
    const size_t at = ticksOf("a");
    const ULONGLONG since = GetTickCount64();
    testsupport::PumpUntil([&] { return client_->Count(ended) > 0 || ticksOf("a") >= at + 60; }, 420000);
    printf("after the claims: %u ticks of the other share's frame in %u ms\n", (unsigned)(ticksOf("a") - at),
           (unsigned)(GetTickCount64() - since));
    EXPECT_EQ(0u, client_->Count(ended)) << "the other frame's share lost its frames to the first's claims\n"
                                         << Join(client_->EventsNamed("console:"));
    EXPECT_GE(ticksOf("a"), at + 60) << Join(client_->EventsNamed("console:"));
    CloseHandle(goEvent);
}

// A frame of another site, its process as any, holds 16 frames of the home
// site: all the one process for the home site's frames under other sites
// runs of a page. A frame of a second site that shows a frame of the home
// site afterwards gets none, though its share made no frame of that process.
TEST_F(CefTrust, AForeignFramesFramesOfTheHomeSiteLeaveAnotherFrameItsOwn)
{
    SiteServer first;
    SiteServer second("127.0.0.94");
    ASSERT_TRUE(second.listening());
    const std::string tick = mark_ + "-tick", held = mark_ + "-held", moved = mark_ + "-moved";
    const std::string go = "cef-trust-held-go-" + mark_ + "-" + std::to_string(GetCurrentProcessId());
    HANDLE goEvent = CreateEventW(nullptr, TRUE, FALSE, CefString(go).ToWString().c_str());
    const std::string widget = "http://home.test/" + mark_ + "-widget.html";
    client_->resources[widget] = {"text/html", "<html><body><script>setInterval(function () {"
                                               " app.sendMessage('" + tick + "', []); }, 250);</script></body></html>",
                                  "", ""};
    std::string frames;
    for (int i = 0; i < 16; ++i) {
        const std::string one = "http://home.test/" + mark_ + "-held.html?" + std::to_string(i);
        client_->resources[one] = {"text/html", "<html><body><script>app.sendMessage('" + held +
                                                    "', []);</script></body></html>", "", ""};
        frames += "<iframe src=\"" + one + "\"></iframe>";
    }
    first.Page("/x.html", "<html><body>" + frames + "</body></html>");
    second.Page("/y.html", "<html><body><script>var t = setInterval(function () { if (!app.isSet('" + go +
                               "')) return; clearInterval(t); location.href = '/y2.html'; }, 100);</script></body></html>");
    second.Page("/y2.html", "<html><body><iframe src=\"" + widget + "\"></iframe><script>app.sendMessage('" + moved +
                                "', []);</script></body></html>");
    const std::string home = "http://home.test/" + mark_ + "-held-home.html";
    client_->resources[home] = {"text/html", "<html><body><iframe src=\"" + first.origin() +
                                                 "/x.html\"></iframe><iframe src=\"" + second.origin() +
                                                 "/y.html\"></iframe></body></html>", "", ""};
    CefRefPtr<CefBrowser> b = Create(home);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return client_->Messages(held).size() >= 16; }, 300000))
        << client_->Messages(held).size() << " of the first frame's frames came\n" << Join(client_->Events());
    SetEvent(goEvent);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !client_->Messages(moved).empty(); }, 300000))
        << Join(client_->Events());
    EXPECT_TRUE(testsupport::PumpUntil([&] { return client_->Messages(tick).size() >= 2; }, 120000))
        << "the second frame's frame of the home site never ran: the first frame's took every place\n"
        << Join(client_->EventsNamed("console:"));
    CloseHandle(goEvent);
}

int main(int argc, char** argv)
{
    g_app = new TestApp();
    // a render process whose start a test holds (a slow start) waits for its word
    wchar_t hold[200] = {};
    const DWORD held = GetEnvironmentVariableW(L"CEF_TRUST_START_HOLD", hold, 200);
    if (held > 0 && held < 200 && wcsstr(GetCommandLineW(), L"renderer")) {
        HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, hold);
        if (e) {
            WaitForSingleObject(e, 120000);
            CloseHandle(e);
        }
    }
    wchar_t lie[200] = {};
    const DWORD lying = GetEnvironmentVariableW(L"CEF_TRUST_LIE", lie, 200);
    if (lying > 0 && lying < 200 && wcsstr(GetCommandLineW(), L"renderer")) g_lieMark = CefString(lie).ToString();
    g_viewLie = GetEnvironmentVariableW(L"CEF_TRUST_VIEW_LIE", lie, 200) > 0 && wcsstr(GetCommandLineW(), L"renderer");
    if (GetEnvironmentVariableW(L"CEF_TRUST_LOAD_LIE", lie, 200) > 0 && wcsstr(GetCommandLineW(), L"renderer"))
        g_loadLieMark = CefString(lie).ToString();
    if (!g_lieMark.empty() || g_viewLie || !g_loadLieMark.empty()) {
        g_realWriteFile = (WriteFileFn)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "WriteFile");
        PointImportAt("WriteFile", (void*)&LyingWriteFile);
    }
    if (GetEnvironmentVariableW(L"CEF_TRUST_STALL", lie, 200) > 0 && wcsstr(GetCommandLineW(), L"renderer")) {
        g_realReadFile = (ReadFileFn)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "ReadFile");
        PointImportAt("ReadFile", (void*)&StallingReadFile);
    }
    int code = CefExecuteProcess(CefMainArgs(GetModuleHandleW(nullptr)), g_app.get());
    if (code >= 0) return code;
    ::testing::InitGoogleTest(&argc, argv);
    int r = RUN_ALL_TESTS();
    g_app = nullptr;
    return r;
}
