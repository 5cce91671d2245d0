// Shared internals of the layer: byte codec, the value codec, the pipe
// between the browser process and a render process, task threads, helpers.
#pragma once
#include "include/cef_app.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace cefimpl {

// The editing commands of a frame, which no frame of this layer carries out.
class FrameWithoutEditing : public CefFrame
{
public:
    void Undo() override {}
    void Redo() override {}
    void Cut() override {}
    void Copy() override {}
    void Paste() override {}
    void Delete() override {}
    void SelectAll() override {}
    void ViewSource() override {}
};

// ---------------------------------------------------------------------------
// Bytes on the pipe: little-endian integers, length-prefixed texts.
class ByteWriter
{
public:
    void U8(uint8_t v) { buf_.push_back((char)v); }
    void U32(uint32_t v) { for (int i = 0; i < 4; ++i) buf_.push_back((char)((v >> (8 * i)) & 0xFF)); }
    void I32(int32_t v) { U32((uint32_t)v); }
    void I64(int64_t v) { U32((uint32_t)(v & 0xFFFFFFFF)); U32((uint32_t)((uint64_t)v >> 32)); }
    void F64(double v) { uint64_t u; memcpy(&u, &v, 8); I64((int64_t)u); }
    void Bytes(const void* p, size_t n) { U32((uint32_t)n); buf_.append((const char*)p, n); }
    void Str(const std::string& s) { Bytes(s.data(), s.size()); }
    void WStr(const CefString& s) { Str(s.ToString()); }
    std::string& data() { return buf_; }
private:
    std::string buf_;
};

// Every read is checked against what is left; a short or bad input sets the
// failed flag and yields zero values from then on.
class ByteReader
{
public:
    ByteReader(const char* p, size_t n) : p_(p), n_(n) {}
    explicit ByteReader(const std::string& s) : p_(s.data()), n_(s.size()) {}
    bool ok() const { return ok_; }
    size_t left() const { return n_ - pos_; }
    uint8_t U8() { return Need(1) ? (uint8_t)p_[pos_++] : 0; }
    uint32_t U32()
    {
        if (!Need(4)) return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= (uint32_t)(uint8_t)p_[pos_ + i] << (8 * i);
        pos_ += 4;
        return v;
    }
    int32_t I32() { return (int32_t)U32(); }
    int64_t I64() { uint32_t lo = U32(); uint32_t hi = U32(); return (int64_t)(((uint64_t)hi << 32) | lo); }
    double F64() { uint64_t u = (uint64_t)I64(); double d; memcpy(&d, &u, 8); return d; }
    std::string Str()
    {
        uint32_t n = U32();
        if (!Need(n)) return std::string();
        std::string s(p_ + pos_, n);
        pos_ += n;
        return s;
    }
    // A text of at most max bytes; a longer one is skipped, never copied
    // (*tooLong set, the reading goes on after it).
    std::string Str(size_t max, bool* tooLong)
    {
        uint32_t n = U32();
        *tooLong = false;
        if (!Need(n)) return std::string();
        if (n > max) {
            *tooLong = true;
            pos_ += n;
            return std::string();
        }
        std::string s(p_ + pos_, n);
        pos_ += n;
        return s;
    }
    // The first max bytes of a text; the rest is skipped, never copied.
    std::string StrPrefix(size_t max)
    {
        uint32_t n = U32();
        if (!Need(n)) return std::string();
        std::string s(p_ + pos_, n < max ? n : max);
        pos_ += n;
        return s;
    }
    CefString WStr() { return CefString(Str()); }
private:
    bool Need(size_t n)
    {
        if (!ok_ || n > n_ - pos_) { ok_ = false; return false; }
        return true;
    }
    const char* p_;
    size_t n_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Value codec: one type byte, then the value. Nesting is bounded so that a
// hostile peer cannot exhaust the stack.
const int kMaxValueDepth = 64;
void WriteList(ByteWriter& w, CefRefPtr<CefListValue> list);
CefRefPtr<CefListValue> ReadList(ByteReader& r, int depth = 0);
// Marks a list (and its children) read-only, as received message arguments are.
void SetReadOnly(CefRefPtr<CefListValue> list);
CefRefPtr<CefProcessMessage> MakeMessage(const CefString& name, CefRefPtr<CefListValue> args);

// ---------------------------------------------------------------------------
// Frames on the pipe: u32 body length, then the body (u8 kind + payload).
// A frame carries at most one page body or script file; a peer's length
// beyond this ends the pipe before anything is allocated for it.
const uint32_t kMaxFrameBytes = 8u * 1024u * 1024u;
// What one render process may have queued for the browser's UI thread (see
// RenderHost's reader).
const size_t kMaxWaitingFrameBytes = 16u * 1024u * 1024u;
// The longest address a render process may name, as engines bound theirs.
const size_t kMaxUrlBytes = 2u * 1024u * 1024u;

// Frame identifiers of a browser: its main frame, then the child frames each
// of its render processes makes, from a range of its own (the process's slot:
// 0 the page's own process, 1 and on a process for frames of another site).
// The browser process checks a render process's claim of a new child frame
// against its range: a child never passes for the main frame, nor for a frame
// of another process.
const int64 kFrameIdsPerBrowser = (int64)1 << 24;
const int64 kFrameIdsPerProcess = (int64)1 << 16;
const int kMaxProcessSlots = 255;
inline int64 MainFrameIdOf(int browserId) { return (int64)browserId * kFrameIdsPerBrowser + 1; }
inline bool IsChildFrameIdOf(int browserId, int64 frameId)
{
    return browserId > 0 && frameId / kFrameIdsPerBrowser == browserId && frameId % kFrameIdsPerProcess >= 2;
}
// The slot of the process that made the frame.
inline int ProcessSlotOfFrameId(int64 frameId) { return (int)((frameId % kFrameIdsPerBrowser) / kFrameIdsPerProcess); }

enum FrameKind : uint8_t {
    // browser -> render
    F_INIT = 1,            // extra info list, settings
    F_BROWSER_CREATED,     // browser id, is popup
    F_BROWSER_DESTROYED,   // browser id
    F_NAVIGATE,            // browser id, url, mime, status, body, load id
    F_PROCESS_MESSAGE,     // browser id, name, list (both directions)
    F_EXECUTE_JS,          // browser id, code, url, line
    F_GET_TEXT,            // browser id, request id, 0 text / 1 source
    F_CLICK,               // browser id, node id, frame id (0: the main frame)
    F_KEY,                 // browser id, type, key code, character, modifiers
    F_DIALOG_RESULT,       // request id, success, input
    F_GEO_RESULT,          // browser id, request id, allowed (geolocation and quota)
    F_BEFORE_UNLOAD,       // browser id, request id, is reload
    F_COOKIE_RESULT,       // request id, text
    F_FETCH_RESULT,        // request id, ok, body (a page's script file), the address the fetch ended at,
                           // the initiator's whole origin (see BrowserImpl::InitiatorOf)
    F_LOAD_FRAME,          // browser id, frame id, parent id, depth, sandbox, url, mime, body, the frames above
                           // (count, then id and origin of each, the parent first), the initiator's whole
                           // origin: a document of a frame of this process's site whose fetch the browser made
    F_FRAME_DETACH,        // browser id, frame id: the frame's document goes to another process
    F_PING,                // browser id, sequence: answered between script runs
    // render -> browser
    R_HELLO = 64,          // process id
    R_LOAD_START,          // browser id, url
    R_LOAD_END,            // browser id, url, status
    R_TITLE,               // browser id, title
    R_CONSOLE,             // browser id, message, source, line, frame id
    R_POPUP,               // browser id, url, target name, frame id, asked on the embedder's behalf (u8)
    R_DIALOG,              // browser id, request id, type, message, default text, frame id
    R_NAVIGATE_REQUEST,    // browser id, url, method, body, content type, frame id (0: the process's own),
                           // asked on the embedder's behalf (u8)
    R_VIEW,                // browser id, view description
    R_TEXT,                // browser id, request id, text
    R_FOCUS_EDITABLE,      // browser id, editable
    R_GEO_REQUEST,         // browser id, request id, frame id
    R_BEFORE_UNLOAD_ASK,   // browser id, request id, message (page wants a confirmation)
    R_BEFORE_UNLOAD_DONE,  // browser id, request id, proceed
    R_COOKIE_GET,          // browser id, request id, frame id
    R_COOKIE_SET,          // browser id, frame id, cookie line
    R_QUOTA_REQUEST,       // browser id, request id, frame id, size
    R_FETCH,               // browser id, request id, url, frame id (0: a script file), frame url, asking frame id
    R_FRAME_COMMIT,        // browser id, frame id, parent id (0: the main frame), url, origin, sandbox flags
    R_FRAME_GONE,          // browser id, frame id
    R_ENDED_IN_FRAME,      // browser id, url of the child frame whose script was under way as the process ended
    R_FRAME_LOAD,          // browser id, frame id, parent id, url, asking frame id, sandbox: a document of
                           // another site for a frame (a new one, or a navigation), loaded where its site runs
    R_FRAME_VIEW,          // browser id, frame id, view description of a frame whose parent is in another process
    R_PONG,                // browser id, sequence
};
// What a frame's sandbox takes from its documents: an <iframe sandbox> sets
// them all; each allow- word gives one back; a frame inside has them too.
// The browser process judges a frame's requests by them too.
enum Sandbox {
    kSandboxed = 1,          // navigates no frame but its own (and the top, as below)
    kSandboxNoScript = 2,    // unless allow-scripts
    kSandboxOpaque = 4,      // unless allow-same-origin
    kSandboxNoTop = 8,       // unless allow-top-navigation
    kSandboxNoPopups = 16,   // unless allow-popups
};

// F_PROCESS_MESSAGE from a render process ends with the sending frame's id (0:
// the process's own code, outside any frame's script).

// The longest cookie line a page may set, and the longest value of one of its
// attributes, as engines bound them: a longer one is refused before it is
// copied or queued (the render process refuses it before sending, the browser
// process where it comes in).
const size_t kMaxCookieLineBytes = 8192;
const size_t kMaxCookieAttributeBytes = 1024;

// A refusal a page can cause as often as it likes: the first is logged, then
// one line a thousand with the count. One per place, as a function-local static.
class RefusalLine
{
public:
    template <typename... Args> void Write(const char* fmt, Args... args)
    {
        const unsigned long n = ++count_;
        if (n % 1000 != 1) return;
        char line[1024];
        snprintf(line, sizeof line, fmt, args...);
        LogRefusal(line, n);
    }
private:
    static void LogRefusal(const char* line, unsigned long n);
    std::atomic<unsigned long> count_{0};
};

// One end of the duplex pipe. Overlapped I/O so that a blocked read never
// holds up a write from another thread.
class Channel
{
public:
    Channel() = default;
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    // Browser side: a new name nobody can guess ("\\.\pipe\cef-render-"
    // and 128 random bits), empty when the system has no random bytes.
    static std::wstring NewName();
    // Browser side: create the server end under name: one instance, open to
    // the current user only, no clients from other machines.
    bool Create(const std::wstring& name);
    // Browser side: wait until the process clientPid has connected. Any
    // other process that connects is refused (logged and disconnected) and
    // the wait goes on.
    bool Accept(DWORD timeoutMs, DWORD clientPid);
    // Render side: open the client end, trying `attempts` times about 50 ms
    // apart (the pipe may be busy for a moment).
    static const int kConnectAttempts = 100;
    bool Connect(const std::wstring& name, int attempts = kConnectAttempts);
    // Thread-safe. A write that makes no progress for stallMs fails.
    bool Send(const std::string& body, DWORD stallMs = INFINITE);
    // Blocks until a whole frame arrives; false when the pipe broke or the
    // frame was refused (too long).
    bool Receive(std::string* body);
    // Breaks a blocked Receive and refuses further I/O.
    void Close();
    // Close, then lets the pipe go, so the other end sees it broken at once.
    // Not while a Receive may still run.
    void Disconnect();
private:
    bool Io(bool write, void* buf, DWORD n, DWORD stallMs = INFINITE);
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE stop_ = nullptr;   // manual-reset; set by Close
    std::mutex sendLock_;     // one frame at a time on the wire
};

// ---------------------------------------------------------------------------
// A thread that runs tasks in order, optionally with a window message loop
// (the UI thread owns the browser windows).
class TaskThread
{
public:
    TaskThread(CefThreadId id, bool withWindows);
    ~TaskThread();
    void Start();
    // Runs what is queued, then joins; false (the thread left running, and
    // this object must then stay) when it has not ended within the bound.
    bool Stop(DWORD timeoutMs = kStopWaitMs);
    // False when the thread stops, or when kMaxQueued tasks wait already
    // (logged): whatever posts faster than the thread runs, the queue and
    // what its tasks hold stay bounded.
    bool Post(std::function<void()> fn, int64 delayMs = 0);
    bool IsCurrent() const { return GetCurrentThreadId() == threadId_; }
    CefThreadId id() const { return id_; }
    static const size_t kMaxQueued = (size_t)1 << 20;
private:
    void Run();
    CefThreadId id_;
    bool withWindows_;
    static const DWORD kStopWaitMs = 10000;
    std::thread thread_;
    HANDLE handle_ = nullptr;   // the thread's, for a bounded wait
    bool running_ = false;
    DWORD threadId_ = 0;
    HANDLE wake_ = nullptr;
    std::mutex lock_;             // guards items_, stopping_, seq_
    // by when due, then first posted first: the next task is the first one,
    // however many wait
    std::map<std::pair<ULONGLONG, uint64_t>, std::function<void()>> items_;
    bool stopping_ = false;
    uint64_t seq_ = 0;
};

TaskThread* GetTaskThread(CefThreadId id);
bool PostFn(CefThreadId id, std::function<void()> fn, int64 delayMs = 0);

// Waits for the object, serving messages sent to this thread meanwhile (the
// other side may be sending to a window of this thread); false on time-out.
bool WaitServingSentMessages(HANDLE object, DWORD timeoutMs);
// Runs fn on thread id and waits for it, at most timeoutMs (runs at once when
// already there).
void RunOnAndWait(CefThreadId id, std::function<void()> fn, DWORD timeoutMs = 10000);

// ---------------------------------------------------------------------------
// Process-wide settings of the browser process.
struct GlobalState {
    bool initialized = false;
    CefSettings settings;
    CefRefPtr<CefApp> app;
    std::wstring exePath;
    std::wstring exeFolder;   // with trailing backslash
};
GlobalState& Global();

// Helpers
std::string ToLowerAscii(std::string s);
// The origin of a document at url as an engine gives it: a child frame's
// (parentOrigin given) at about:blank or about:srcdoc is its parent's; one
// without a host (data:) is opaque, empty.
std::string DocumentOrigin(const std::string& url, const std::string* parentOrigin);
std::string UrlScheme(const std::string& url);      // lower case, without ':'
std::string UrlHost(const std::string& url);        // lower case
std::string ResolveUrl(const std::string& base, const std::string& rel);
// An http or https address as an engine commits it: tabs and line breaks
// dropped, '\\' read as '/' before the query, user info dropped, the host in
// lower case, the default port dropped, an empty path as "/". Other schemes
// unchanged; empty for an http(s) address without a host or with a bad port.
std::string CanonicalUrl(const std::string& url);
std::wstring FileUrlToPath(const std::string& url); // empty when not a file URL of a local drive
std::string PathToFileUrl(const std::wstring& path);
std::string PercentDecode(const std::string& s);
// The site of an address, as engines isolate them: scheme and registrable
// domain (a numeric host is its own), "file:" for every local file; empty for
// a document that takes its parent's (about:, data:, javascript:) or one that
// cannot load into a frame.
std::string SiteOf(const std::string& url);
// A cookie's Domain a site may not name: a public suffix (the list beside the
// library, else a few common ones built in).
bool IsPublicSuffix(const std::string& domain);
std::string MimeFromPath(const std::string& path);
// Writes one line to the log; control characters in it are escaped (below).
void LogLine(const char* fmt, ...);
// A text as one log line may hold it: control characters (C0, DEL, C1, the
// line and paragraph separators) and bytes that are no UTF-8 become escapes
// ("\x0a"; a character "\u" and four hex digits), and with backslash the
// backslash too (doubled), so a text a page chose can neither break a line
// nor pass for an escape.
std::string EscapeLogText(const std::string& s, bool backslash = true);

// Custom schemes registered in this process (name -> standard).
void AddCustomScheme(const std::string& name, bool standard);
bool IsCustomScheme(const std::string& name);

// Render process entry (Renderer.cpp).
int RunRenderProcess(CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> cmd);

// Browser process: tear down browsers and threads (BrowserHost.cpp).
void ShutdownBrowsers();
// Shut-down: Save dialogs still open are cancelled and their threads waited
// for (BrowserLoad.cpp); loopback fetches are ended and waited for (LoopbackHttp.cpp).
void EndSaveDialogs();
void EndLoopbackFetches();
// Spare render processes (RenderHost.cpp): a test seam that hides the start
// of a render process (about a second under Wine) behind the work before it
// is wanted. The environment variable CEF_SPARE_RENDER_PROCESSES (read at
// initialisation, 0 to 4; unset: 0, none) names how many are kept started
// once a browser has started its own. Each browser still gets a process of
// its own that served no page before; a spare started with an environment
// other than the present one is not used.
void ReadSpareRenderSetting();
// Ends the spares (shut-down).
void EndSpareRenderHosts();
// Cookies (Cookies.cpp): load the store named by the settings; header text
// for url; store one Set-Cookie / document.cookie line.
void InitCookieStore();
void FlushCookieStore();   // the changes not yet written, at shutdown
std::string CookieHeaderFor(const std::string& url);
// Whom a fetch is charged to in the fetch pool every process shares: a
// browser's page (slot 0, its own render process) or one of the processes of
// its frames of another site (slot 1 and on).
struct FetchParty {
    int browser = 0;
    int slot = 0;
    bool operator<(const FetchParty& o) const { return browser != o.browser ? browser < o.browser : slot < o.slot; }
    bool operator==(const FetchParty& o) const { return browser == o.browser && slot == o.slot; }
};
// A handler fetching an http address of the loopback network (127.x.x.x)
// from its server, charged to party; null for any other address.
CefRefPtr<CefResourceHandler> CreateLoopbackHandler(const std::string& url, const FetchParty& party);
// party: whom the cookie is charged to (a site, or a share of frames of
// another site); a party's cookies give way to its own new ones only.
// charged: whom writing it to the disk is charged to (empty: the party).
void StoreCookieLine(const std::string& url, const std::string& line, const std::string& party = std::string(),
                     const std::string& charged = std::string());

// Requests (Request.cpp)
CefRefPtr<CefResourceHandler> CreateSchemeHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                  CefRefPtr<CefRequest> request);
CefRefPtr<CefResourceHandler> CreateBuiltinHandler(CefRefPtr<CefRequest> request, int* errorCode,
                                                   const FetchParty& party = FetchParty());
CefRefPtr<CefResponse> NewResponse();
CefRefPtr<CefDownloadItem> NewDownloadItem();
bool SchemeHasFactory(const std::string& scheme);

}  // namespace cefimpl
