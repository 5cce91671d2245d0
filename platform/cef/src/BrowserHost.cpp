// Browser process: browser windows, their render processes, the load pipeline.
#include "BrowserHost.h"

#include <commdlg.h>
#include <shellapi.h>

using namespace cefimpl;


namespace {

const DWORD kRenderConnectTimeoutMs = 60000;   // process start under emulation is slow

std::mutex g_browsersLock;   // guards g_browsers and g_nextBrowserId
std::map<int, CefRefPtr<BrowserImpl>> g_browsers;
int g_nextBrowserId = 1;

// Callbacks handed to handlers: each answers once, from any thread.
class JSDialogCallbackImpl : public CefJSDialogCallback
{
public:
    explicit JSDialogCallbackImpl(std::function<void(bool, const std::string&)> fn) : fn_(std::move(fn)) {}
    void Continue(bool success, const CefString& input) override
    {
        std::function<void(bool, const std::string&)> fn;
        { std::lock_guard<std::mutex> g(lock_); fn.swap(fn_); }
        if (fn) fn(success, input.ToString());
    }
private:
    std::mutex lock_;   // guards fn_
    std::function<void(bool, const std::string&)> fn_;
    IMPLEMENT_REFCOUNTING(JSDialogCallbackImpl);
};

class BoolCallbackImpl : public CefGeolocationCallback, public CefQuotaCallback, public CefAllowCertificateErrorCallback
{
public:
    explicit BoolCallbackImpl(std::function<void(bool)> fn) : fn_(std::move(fn)) {}
    void Continue(bool allow) override
    {
        std::function<void(bool)> fn;
        { std::lock_guard<std::mutex> g(lock_); fn.swap(fn_); }
        if (fn) fn(allow);
    }
    void Cancel() override { Continue(false); }
private:
    std::mutex lock_;   // guards fn_
    std::function<void(bool)> fn_;
    IMPLEMENT_REFCOUNTING(BoolCallbackImpl);
};

class FileDialogCallbackImpl : public CefFileDialogCallback
{
public:
    explicit FileDialogCallbackImpl(std::function<void(const std::vector<CefString>&)> fn) : fn_(std::move(fn)) {}
    void Continue(const std::vector<CefString>& paths) override
    {
        std::function<void(const std::vector<CefString>&)> fn;
        { std::lock_guard<std::mutex> g(lock_); fn.swap(fn_); }
        if (fn) PostFn(TID_UI, [fn, paths] { fn(paths); });
    }
    void Cancel() override { Continue(std::vector<CefString>()); }
private:
    std::mutex lock_;   // guards fn_
    std::function<void(const std::vector<CefString>&)> fn_;
    IMPLEMENT_REFCOUNTING(FileDialogCallbackImpl);
};


bool Displayable(const std::string& mime)
{
    std::string m = ToLowerAscii(mime);
    return m.empty() || m.compare(0, 5, "text/") == 0 || m.compare(0, 6, "image/") == 0 ||
           m == "application/xhtml+xml" || m == "application/json" || m == "application/javascript";
}

}  // namespace

namespace cefimpl {

void ForgetBrowser(int id)
{
    std::lock_guard<std::mutex> g(g_browsersLock);
    g_browsers.erase(id);
}

CefRefPtr<BrowserImpl> FindBrowser(int id)
{
    std::lock_guard<std::mutex> g(g_browsersLock);
    auto it = g_browsers.find(id);
    return it == g_browsers.end() ? nullptr : it->second;
}

std::string ErrorText(int code)
{
    switch (code) {
    case ERR_FAILED: return "net::ERR_FAILED";
    case ERR_ABORTED: return "net::ERR_ABORTED";
    case ERR_FILE_NOT_FOUND: return "net::ERR_FILE_NOT_FOUND";
    case ERR_ACCESS_DENIED: return "net::ERR_ACCESS_DENIED";
    case ERR_NAME_NOT_RESOLVED: return "net::ERR_NAME_NOT_RESOLVED";
    case ERR_UNKNOWN_URL_SCHEME: return "net::ERR_UNKNOWN_URL_SCHEME";
    case ERR_TOO_MANY_REDIRECTS: return "net::ERR_TOO_MANY_REDIRECTS";
    case ERR_FILE_TOO_BIG: return "net::ERR_FILE_TOO_BIG";
    case ERR_INVALID_URL: return "net::ERR_INVALID_URL";
    default: return "net::ERR_FAILED";
    }
}

namespace {

// A child frame of a browser's page as the browser process sees it when the
// frame asks for a popup: its URL and its parent; it loads nothing.
class ChildFrameRef : public CefFrame
{
public:
    ChildFrameRef(CefRefPtr<CefFrame> parent, CefRefPtr<CefBrowser> browser, const std::string& url)
        : parent_(parent), browser_(browser), url_(url) {}
    bool IsValid() override { return true; }
    void Undo() override {}
    void Redo() override {}
    void Cut() override {}
    void Copy() override {}
    void Paste() override {}
    void Delete() override {}
    void SelectAll() override {}
    void ViewSource() override {}
    void GetSource(CefRefPtr<CefStringVisitor>) override {}
    void GetText(CefRefPtr<CefStringVisitor>) override {}
    void LoadRequest(CefRefPtr<CefRequest>) override {}
    void LoadURL(const CefString&) override {}
    void LoadString(const CefString&, const CefString&) override {}
    void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
    bool IsMain() override { return false; }
    bool IsFocused() override { return false; }
    CefString GetName() override { return CefString(); }
    int64 GetIdentifier() override { return parent_.get() ? parent_->GetIdentifier() + 1 : 0; }
    CefRefPtr<CefFrame> GetParent() override { return parent_; }
    CefString GetURL() override { return url_; }
    CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
    CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
    void VisitDOM(CefRefPtr<CefDOMVisitor>) override {}

private:
    CefRefPtr<CefFrame> parent_;
    CefRefPtr<CefBrowser> browser_;
    std::string url_;
    IMPLEMENT_REFCOUNTING(ChildFrameRef);
};

}  // namespace

// ---------------------------------------------------------------------------
// RenderHost
namespace {

std::wstring CurrentEnvironment()
{
    std::wstring env;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return env;
    const wchar_t* p = block;
    while (*p) p += wcslen(p) + 1;
    env.assign(block, (size_t)(p - block));
    FreeEnvironmentStringsW(block);
    return env;
}

}  // namespace

RenderHost::~RenderHost()
{
    Detach();
    if (reader_.joinable()) {
        if (reader_.get_id() == std::this_thread::get_id()) reader_.detach();
        else reader_.join();
    }
    if (process_) {
        if (browserId_ == 0) {
            // a spare never served a page: nothing of it needs an orderly end
            TerminateProcess(process_, 1);
        } else {
            // a render process ends by itself when its pipe closes: closed first
            channel_.Disconnect();
            if (WaitForSingleObject(process_, 3000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
        }
        CloseHandle(process_);
    }
}

bool RenderHost::Start()
{
    if (process_) return true;
    static std::atomic<int> counter{0};
    wchar_t name[128];
    swprintf(name, 128, L"\\\\.\\pipe\\cef-layer-%lu-%d", GetCurrentProcessId(), ++counter);
    if (!channel_.Create(name)) {
        LogLine("render: cannot create pipe (%lu)", GetLastError());
        return false;
    }
    GlobalState& g = Global();
    CefRefPtr<CefCommandLine> cmd = CefCommandLine::CreateCommandLine();
    std::wstring exe = g.settings.browser_subprocess_path.empty() ? g.exePath
                                                                  : g.settings.browser_subprocess_path.ToWString();
    cmd->SetProgram(exe);
    cmd->AppendSwitchWithValue("type", "renderer");
    cmd->AppendSwitchWithValue("channel", CefString(std::wstring(name)));
    if (g.settings.uncaught_exception_stack_size > 0)
        cmd->AppendSwitchWithValue("uncaught-exception-stack-size", std::to_string(g.settings.uncaught_exception_stack_size));
    if (!g.settings.locale.empty()) cmd->AppendSwitchWithValue("lang", g.settings.locale);
    CefRefPtr<CefBrowserProcessHandler> bph = g.app.get() ? g.app->GetBrowserProcessHandler() : nullptr;
    if (bph.get()) bph->OnBeforeChildProcessLaunch(cmd);
    std::wstring line = cmd->GetCommandLineString().ToWString();
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    environment_ = CurrentEnvironment();
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        LogLine("render: cannot start \"%s\" (%lu)", CefString(line).ToString().c_str(), GetLastError());
        return false;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    reader_ = std::thread([this] { ReaderThread(); });
    return true;
}

bool RenderHost::Launch(int browserId, bool isPopup, CefRefPtr<CefListValue> extraInfo)
{
    if (!Start()) return false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (ended_) return false;
        browserId_ = browserId;
    }
    isPopup_ = isPopup;
    ByteWriter w;
    w.U8(F_INIT);
    WriteList(w, extraInfo);
    w.I32(Global().settings.uncaught_exception_stack_size);
    Send(w.data());
    ByteWriter c;
    c.U8(F_BROWSER_CREATED);
    c.I32(browserId);
    c.U8(isPopup ? 1 : 0);
    Send(c.data());
    return true;
}

bool RenderHost::UsableAsSpare() const
{
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT && environment_ == CurrentEnvironment();
}

bool RenderHost::Send(const std::string& body)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        if (detached_) return false;
        if (!connected_) { pending_.push_back(body); return true; }
    }
    return channel_.Send(body);
}

void RenderHost::Detach()
{
    detached_ = true;
    channel_.Close();
}

void RenderHost::ReaderThread()
{
    bool ok = channel_.Accept(kRenderConnectTimeoutMs);
    if (ok) {
        {
            // the queued frames go first: a frame sent meanwhile waits for
            // the lock, and finds the process connected after them
            std::lock_guard<std::mutex> g(lock_);
            for (auto& f : pending_) channel_.Send(f);
            pending_.clear();
            connected_ = true;
        }
        std::string body;
        while (channel_.Receive(&body)) {
            // the browser of a spare is known from its first frame on
            int id = browserId_;
            std::string copy;
            copy.swap(body);
            PostFn(TID_UI, [id, copy] {
                CefRefPtr<BrowserImpl> b = FindBrowser(id);
                if (b.get()) b->OnFrame(copy);
            });
        }
    }
    if (detached_) return;
    // The pipe broke while the browser still wanted its render process.
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process_, 5000) == WAIT_OBJECT_0) GetExitCodeProcess(process_, &code);
    int status = code >= 0xC0000000 ? TS_PROCESS_CRASHED : code == 0 ? TS_ABNORMAL_TERMINATION : TS_PROCESS_WAS_KILLED;
    if (code == STILL_ACTIVE) { TerminateProcess(process_, 1); status = TS_ABNORMAL_TERMINATION; }
    int id;
    {
        std::lock_guard<std::mutex> g(lock_);
        ended_ = true;
        id = browserId_;
    }
    LogLine("render: process %lu of browser %d ended (code 0x%lx)", pid_, id, code);
    if (id == 0) return;   // a spare: no browser to tell (Launch refuses it from now on)
    PostFn(TID_UI, [id, status] {
        CefRefPtr<BrowserImpl> b = FindBrowser(id);
        if (b.get()) b->OnRenderGone(status);
    });
}

// ---------------------------------------------------------------------------
// Spare render processes
namespace {

std::mutex g_sparesLock;                             // guards the three below
int g_spareCount = 0;
bool g_sparesEnded = false;
std::deque<std::shared_ptr<RenderHost>> g_spares;

// UI thread (render processes are launched there): starts spares up to the count.
void FillSpares()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> g(g_sparesLock);
            if (g_sparesEnded || (int)g_spares.size() >= g_spareCount) return;
        }
        std::shared_ptr<RenderHost> r = std::make_shared<RenderHost>();
        if (!r->Start()) return;
        std::lock_guard<std::mutex> g(g_sparesLock);
        if (g_sparesEnded) return;   // shut-down began meanwhile: ended here
        g_spares.push_back(r);
    }
}

}  // namespace

void ReadSpareRenderSetting()
{
    wchar_t text[8] = {};
    DWORD n = GetEnvironmentVariableW(L"CEF_SPARE_RENDER_PROCESSES", text, 8);
    int count = n > 0 && n < 8 ? _wtoi(text) : 0;
    std::lock_guard<std::mutex> g(g_sparesLock);
    g_spareCount = std::max(0, std::min(count, 4));
    g_sparesEnded = false;
}

std::shared_ptr<RenderHost> TakeSpareRenderHost()
{
    std::shared_ptr<RenderHost> taken;
    std::vector<std::shared_ptr<RenderHost>> unusable;
    {
        std::lock_guard<std::mutex> g(g_sparesLock);
        if (g_spareCount == 0 || g_sparesEnded) return nullptr;
        while (!g_spares.empty() && !taken) {
            std::shared_ptr<RenderHost> r = g_spares.front();
            g_spares.pop_front();
            if (r->UsableAsSpare()) taken = r;
            else unusable.push_back(r);
        }
    }
    // an unusable spare's end may wait for its reader: not on this thread
    for (auto& r : unusable) PostFn(TID_FILE, [r] {});
    PostFn(TID_UI, [] { FillSpares(); });
    return taken;
}

void EndSpareRenderHosts()
{
    std::deque<std::shared_ptr<RenderHost>> spares;
    {
        std::lock_guard<std::mutex> g(g_sparesLock);
        g_sparesEnded = true;
        spares.swap(g_spares);
    }
    spares.clear();
}

// ---------------------------------------------------------------------------
// BrowserImpl
BrowserImpl::BrowserImpl(int id, bool popup, CefRefPtr<CefClient> client, const CefBrowserSettings& settings,
                         HWND opener)
    : id_(id), popup_(popup), client_(client), settings_(settings), opener_(opener)
{
    frame_ = new FrameImpl(this, id);
}

BrowserImpl::~BrowserImpl() {}

bool BrowserImpl::CanGoBack() { std::lock_guard<std::mutex> g(stateLock_); return historyIndex_ > 0; }
bool BrowserImpl::CanGoForward()
{
    std::lock_guard<std::mutex> g(stateLock_);
    return historyIndex_ >= 0 && historyIndex_ + 1 < (int)history_.size();
}
bool BrowserImpl::IsLoading() { std::lock_guard<std::mutex> g(stateLock_); return loading_; }
bool BrowserImpl::HasDocument() { std::lock_guard<std::mutex> g(stateLock_); return hasDocument_; }
std::string BrowserImpl::CurrentUrl() { std::lock_guard<std::mutex> g(stateLock_); return url_; }

void BrowserImpl::GoBack()
{
    CefRefPtr<BrowserImpl> self = this;
    PostFn(TID_UI, [self] {
        std::string url;
        {
            std::lock_guard<std::mutex> g(self->stateLock_);
            if (self->historyIndex_ <= 0) return;
            url = self->history_[self->historyIndex_ - 1];
        }
        CefRefPtr<CefRequest> r = CefRequest::Create();
        r->SetURL(url);
        self->Navigate(r, -1, nullptr);
    });
}

void BrowserImpl::GoForward()
{
    CefRefPtr<BrowserImpl> self = this;
    PostFn(TID_UI, [self] {
        std::string url;
        {
            std::lock_guard<std::mutex> g(self->stateLock_);
            if (self->historyIndex_ < 0 || self->historyIndex_ + 1 >= (int)self->history_.size()) return;
            url = self->history_[self->historyIndex_ + 1];
        }
        CefRefPtr<CefRequest> r = CefRequest::Create();
        r->SetURL(url);
        self->Navigate(r, +1, nullptr);
    });
}

void BrowserImpl::Reload()
{
    CefRefPtr<BrowserImpl> self = this;
    PostFn(TID_UI, [self] {
        std::string url = self->CurrentUrl();
        if (url.empty()) return;
        CefRefPtr<CefRequest> r = CefRequest::Create();
        r->SetURL(url);
        self->Navigate(r, 2, nullptr);
    });
}

void BrowserImpl::StopLoad()
{
    CefRefPtr<BrowserImpl> self = this;
    PostFn(TID_UI, [self] {
        if (!self->IsLoading()) return;
        self->FailLoad(self->loadId_, ERR_ABORTED, self->CurrentUrl());
    });
}

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() { return frame_.get(); }
CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64 identifier)
{
    return identifier == frame_->GetIdentifier() ? frame_.get() : nullptr;
}
CefRefPtr<CefFrame> BrowserImpl::GetFrame(const CefString& name) { return name.empty() ? frame_.get() : nullptr; }
void BrowserImpl::GetFrameIdentifiers(std::vector<int64>& ids) { ids.push_back(frame_->GetIdentifier()); }

bool BrowserImpl::SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message)
{
    if (target != PID_RENDERER || !message.get()) return false;
    std::shared_ptr<RenderHost> r;
    { std::lock_guard<std::mutex> g(stateLock_); r = render_; }
    if (!r) return false;
    ByteWriter w;
    w.U8(F_PROCESS_MESSAGE);
    w.I32(id_);
    w.WStr(message->GetName());
    WriteList(w, message->GetArgumentList());
    return r->Send(w.data());
}

void BrowserImpl::SendToRender(const std::string& body)
{
    std::shared_ptr<RenderHost> r;
    { std::lock_guard<std::mutex> g(stateLock_); r = render_; }
    if (r) r->Send(body);
}

CefString BrowserImpl::GetDevToolsURL(bool http_scheme)
{
    int port = Global().settings.remote_debugging_port;
    if (port <= 0) return CefString();
    std::string ws = "localhost:" + std::to_string(port) + "/devtools/page/" + std::to_string(id_);
    return http_scheme ? "http://localhost:" + std::to_string(port) + "/devtools/devtools.html?ws=" + ws
                       : "chrome-devtools://devtools/devtools.html?ws=" + ws;
}

void BrowserImpl::SetFocus(bool enable)
{
    CefRefPtr<BrowserImpl> self = this;
    PostFn(TID_UI, [self, enable] { if (enable && self->hwnd_) ::SetFocus(self->hwnd_); });
}

void BrowserImpl::WasResized() { Invalidate(CefRect()); }
void BrowserImpl::Invalidate(const CefRect&)
{
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void BrowserImpl::SendKeyEvent(const CefKeyEvent& event)
{
    ByteWriter w;
    w.U8(F_KEY);
    w.I32(id_);
    w.I32(event.type);
    w.I32(event.windows_key_code);
    w.I32(event.character);
    w.I32((int)event.modifiers);
    SendToRender(w.data());
}

void BrowserImpl::StartRender()
{
    CefRefPtr<CefListValue> extra = CefListValue::Create();
    GlobalState& g = Global();
    CefRefPtr<CefBrowserProcessHandler> bph = g.app.get() ? g.app->GetBrowserProcessHandler() : nullptr;
    if (bph.get()) bph->OnRenderProcessThreadCreated(extra);
    std::shared_ptr<RenderHost> r = TakeSpareRenderHost();
    // a spare that ended before it was wanted gives way to a process of its own
    if (r && !r->Launch(id_, popup_, extra)) r = nullptr;
    if (!r) {
        r = std::make_shared<RenderHost>();
        if (!r->Launch(id_, popup_, extra)) {
            LogLine("browser %d: no render process", id_);
            return;
        }
    }
    renderGone_ = false;
    std::lock_guard<std::mutex> l(stateLock_);
    render_ = r;
}

void BrowserImpl::Navigate(CefRefPtr<CefRequest> request, int navType, const std::string* inlineHtml)
{
    if (closing_ || destroyed_) return;
    bool ask;
    {
        std::lock_guard<std::mutex> g(stateLock_);
        ask = render_ && hasDocument_ && !loading_;
    }
    // Leaving a loaded page asks its before-unload handler first; shown strings
    // (error pages) replace the page without asking.
    if (!ask || inlineHtml) { NavigateNow(request, navType, inlineHtml); return; }
    CefRefPtr<BrowserImpl> self = this;
    RunBeforeUnload(navType == 2, [self, request, navType](bool proceed) {
        if (proceed) self->NavigateNow(request, navType, nullptr);
    });
}

void BrowserImpl::NavigateNow(CefRefPtr<CefRequest> request, int navType, const std::string* inlineHtml)
{
    if (closing_ || destroyed_) return;
    CefRefPtr<CefRequestHandler> rh = client_.get() ? client_->GetRequestHandler() : nullptr;
    if (rh.get() && rh->OnBeforeBrowse(this, frame_.get(), request, false)) return;
    bool hadRender;
    { std::lock_guard<std::mutex> g(stateLock_); hadRender = render_ != nullptr; }
    if (!hadRender) StartRender();
    int id = ++loadId_;
    pendingNavType_ = navType;
    bool wasLoading;
    {
        std::lock_guard<std::mutex> g(stateLock_);
        wasLoading = loading_;
        loading_ = true;
    }
    CefRefPtr<CefLoadHandler> lh = client_.get() ? client_->GetLoadHandler() : nullptr;
    if (!wasLoading && lh.get()) lh->OnLoadingStateChange(this, true, CanGoBack(), CanGoForward());
    if (inlineHtml) {
        std::shared_ptr<LoadResult> r = std::make_shared<LoadResult>();
        r->url = request->GetURL().ToString();
        r->mime = "text/html";
        r->body = *inlineHtml;
        OnResourceLoaded(id, r);
        return;
    }
    StartLoadJob(this, request, id, false);
}

void BrowserImpl::OnResourceLoaded(int loadId, std::shared_ptr<LoadResult> r)
{
    if (loadId != loadId_ || destroyed_) return;
    bool attachment = ToLowerAscii(r->disposition).find("attachment") != std::string::npos;
    if (r->forceDownload || attachment || !Displayable(r->mime)) {
        BeginDownload(r->url, r->mime, r->disposition, std::move(r->body));
        if (!r->forceDownload) FailLoad(loadId, ERR_ABORTED, r->url);
        return;
    }
    ByteWriter w;
    w.U8(F_NAVIGATE);
    w.I32(id_);
    w.Str(r->url);
    w.Str(r->mime);
    w.I32(r->status);
    w.Str(r->body);
    w.I32(loadId);
    SendToRender(w.data());
}

void BrowserImpl::FailLoad(int loadId, int code, const std::string& url)
{
    if (loadId != loadId_ || destroyed_) return;
    ++loadId_;   // late answers of this load are dropped
    CefRefPtr<CefLoadHandler> lh = client_.get() ? client_->GetLoadHandler() : nullptr;
    if (lh.get()) lh->OnLoadError(this, frame_.get(), (cef_errorcode_t)code, ErrorText(code), url);
    FinishLoading();
}

void BrowserImpl::FinishLoading()
{
    {
        std::lock_guard<std::mutex> g(stateLock_);
        if (!loading_) return;
        loading_ = false;
    }
    CefRefPtr<CefLoadHandler> lh = client_.get() ? client_->GetLoadHandler() : nullptr;
    if (lh.get()) lh->OnLoadingStateChange(this, false, CanGoBack(), CanGoForward());
}

// One handler per frame kind from the render process; each reads its own
// fields and returns early on a malformed frame.
void BrowserImpl::OnFrame(const std::string& body)
{
    if (destroyed_) return;
    ByteReader r(body);
    uint8_t kind = r.U8();
    int bid = r.I32();
    if (!r.ok() || bid != id_) return;
    static const struct { uint8_t kind; void (BrowserImpl::*handle)(ByteReader&); } kHandlers[] = {
        {F_PROCESS_MESSAGE, &BrowserImpl::OnRenderProcessMessage},
        {R_LOAD_START, &BrowserImpl::OnRenderLoadStart},
        {R_LOAD_END, &BrowserImpl::OnRenderLoadEnd},
        {R_TITLE, &BrowserImpl::OnRenderTitle},
        {R_CONSOLE, &BrowserImpl::OnRenderConsole},
        {R_VIEW, &BrowserImpl::OnRenderView},
        {R_POPUP, &BrowserImpl::OnRenderPopup},
        {R_DIALOG, &BrowserImpl::OnRenderDialog},
        {R_NAVIGATE_REQUEST, &BrowserImpl::OnRenderNavigateRequest},
        {R_TEXT, &BrowserImpl::OnRenderText},
        {R_FOCUS_EDITABLE, &BrowserImpl::OnRenderFocusEditable},
        {R_GEO_REQUEST, &BrowserImpl::OnRenderGeoRequest},
        {R_QUOTA_REQUEST, &BrowserImpl::OnRenderQuotaRequest},
        {R_BEFORE_UNLOAD_DONE, &BrowserImpl::OnRenderBeforeUnloadDone},
        {R_COOKIE_GET, &BrowserImpl::OnRenderCookieGet},
        {R_FETCH, &BrowserImpl::OnRenderFetch},
        {R_COOKIE_SET, &BrowserImpl::OnRenderCookieSet},
    };
    for (const auto& h : kHandlers) {
        if (h.kind == kind) {
            (this->*h.handle)(r);
            return;
        }
    }
    LogLine("browser %d: unknown frame kind %d refused", id_, kind);
}

void BrowserImpl::OnRenderProcessMessage(ByteReader& r)
{
    CefString name = r.WStr();
    CefRefPtr<CefListValue> args = ReadList(r);
    if (!r.ok() || !args.get()) { LogLine("browser %d: malformed process message refused", id_); return; }
    SetReadOnly(args);
    CefRefPtr<CefProcessMessage> msg = MakeMessage(name, args);
    if (client_.get()) client_->OnProcessMessageReceived(this, PID_RENDERER, msg);
}

void BrowserImpl::OnRenderLoadStart(ByteReader& r)
{
    CefRefPtr<CefDisplayHandler> dh = client_.get() ? client_->GetDisplayHandler() : nullptr;
    CefRefPtr<CefLoadHandler> lh = client_.get() ? client_->GetLoadHandler() : nullptr;
    std::string url = r.Str();
    int loadId = r.I32();
    if (!r.ok() || loadId != loadId_) return;
    {
        std::lock_guard<std::mutex> g(stateLock_);
        url_ = url;
        hasDocument_ = true;
        if (pendingNavType_ == -1 && historyIndex_ > 0) --historyIndex_;
        else if (pendingNavType_ == 1 && historyIndex_ + 1 < (int)history_.size()) ++historyIndex_;
        else if (pendingNavType_ == 2 && historyIndex_ >= 0) history_[historyIndex_] = url;
        else {
            history_.resize(historyIndex_ + 1);
            history_.push_back(url);
            historyIndex_ = (int)history_.size() - 1;
        }
    }
    title_.clear();
    view_.clear();
    scriptLog_.clear();
    if (dh.get()) dh->OnAddressChange(this, frame_.get(), url);
    if (lh.get()) lh->OnLoadStart(this, frame_.get());
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void BrowserImpl::OnRenderLoadEnd(ByteReader& r)
{
    CefRefPtr<CefLoadHandler> lh = client_.get() ? client_->GetLoadHandler() : nullptr;
    std::string url = r.Str();
    int status = r.I32();
    int loadId = r.I32();
    if (!r.ok() || loadId != loadId_) return;
    if (lh.get()) lh->OnLoadEnd(this, frame_.get(), status);
    FinishLoading();
}

void BrowserImpl::OnRenderTitle(ByteReader& r)
{
    CefRefPtr<CefDisplayHandler> dh = client_.get() ? client_->GetDisplayHandler() : nullptr;
    std::string title = r.Str();
    if (!r.ok()) return;
    title_ = title;
    if (popup_ && hwnd_) SetWindowTextW(hwnd_, CefString(title).c_str());
    if (dh.get()) dh->OnTitleChange(this, title);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void BrowserImpl::OnRenderConsole(ByteReader& r)
{
    CefRefPtr<CefDisplayHandler> dh = client_.get() ? client_->GetDisplayHandler() : nullptr;
    std::string message = r.Str(), source = r.Str();
    int line = r.I32();
    if (!r.ok()) return;
    bool handled = dh.get() && dh->OnConsoleMessage(this, message, source, line);
    if (!handled) LogLine("CONSOLE(%d) \"%s\", source: %s (%d)", id_, message.c_str(), source.c_str(), line);
}

void BrowserImpl::OnRenderView(ByteReader& r)
{
    uint32_t n = r.U32();
    if (!r.ok() || n > r.left()) return;
    std::vector<ViewItem> items;
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        ViewItem it;
        it.kind = r.U8();
        it.node = r.I32();
        it.text = r.Str();
        items.push_back(it);
    }
    uint32_t m = r.U32();
    if (!r.ok() || m > r.left()) return;
    std::vector<std::string> log;
    for (uint32_t i = 0; i < m && r.ok(); ++i) log.push_back(r.Str());
    if (!r.ok()) return;
    view_.swap(items);
    scriptLog_.swap(log);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void BrowserImpl::OnRenderPopup(ByteReader& r)
{
    std::string url = r.Str(), name = r.Str();
    if (!r.ok()) return;
    bool child = r.U8() != 0;
    std::string childUrl = r.Str();
    if (!r.ok()) return;
    CefRefPtr<BrowserImpl> self = this;
    std::string target = ResolveUrl(child ? childUrl : CurrentUrl(), url);
    // as the engine does, the handler learns which frame asked for the popup
    CefRefPtr<CefFrame> opener = self->frame_.get();
    if (child) opener = new ChildFrameRef(self->frame_.get(), self.get(), childUrl);
    PostFn(TID_IO, [self, target, name, opener] {
        CefRefPtr<CefClient> client = self->client_;
        CefRefPtr<CefLifeSpanHandler> ls = client.get() ? client->GetLifeSpanHandler() : nullptr;
        CefPopupFeatures features;
        CefWindowInfo info;
        info.SetAsPopup(nullptr, CefString());
        CefBrowserSettings settings = self->settings_;
        bool noJs = false;
        if (ls.get() && ls->OnBeforePopup(self.get(), opener, target, name, features, info, client,
                                          settings, &noJs))
            return;
        HWND opener = self->hwnd_;
        PostFn(TID_UI, [info, client, target, settings, opener] {
            CreateBrowserOnUi(info, client, target, settings, true, opener);
        });
    });
}

void BrowserImpl::OnRenderDialog(ByteReader& r)
{
    int req = r.I32();
    int type = r.I32();
    std::string message = r.Str(), def = r.Str(), origin = r.Str();
    if (!r.ok()) return;
    CefRefPtr<BrowserImpl> self = this;
    CefRefPtr<JSDialogCallbackImpl> cb = new JSDialogCallbackImpl([self, req](bool ok, const std::string& input) {
        ByteWriter w;
        w.U8(F_DIALOG_RESULT);
        w.I32(req);
        w.U8(ok ? 1 : 0);
        w.Str(input);
        self->SendToRender(w.data());
    });
    CefRefPtr<CefJSDialogHandler> jh = client_.get() ? client_->GetJSDialogHandler() : nullptr;
    bool suppress = false;
    if (jh.get() && jh->OnJSDialog(this, origin, Global().settings.locale, (cef_jsdialog_type_t)type, message, def,
                                   cb.get(), suppress))
        return;
    if (suppress) { cb->Continue(false, CefString()); return; }
    // the layer's own box: no input field, so a prompt is answered as cancelled
    UINT flags = type == JSDIALOGTYPE_ALERT ? MB_OK : MB_OKCANCEL;
    int pressed = MessageBoxW(hwnd_, CefString(message).c_str(), L"JavaScript", flags);
    cb->Continue(type != JSDIALOGTYPE_PROMPT && pressed == IDOK, CefString());
}

void BrowserImpl::OnRenderNavigateRequest(ByteReader& r)
{
    std::string url = r.Str(), method = r.Str(), post = r.Str(), ctype = r.Str();
    if (!r.ok()) return;
    CefRefPtr<CefRequest> req = CefRequest::Create();
    req->SetURL(ResolveUrl(CurrentUrl(), url));
    if (!method.empty()) req->SetMethod(method);
    if (ToLowerAscii(method) == "post") {
        CefRefPtr<CefPostData> pd = CefPostData::Create();
        CefRefPtr<CefPostDataElement> el = CefPostDataElement::Create();
        el->SetToBytes(post.size(), post.data());
        pd->AddElement(el);
        req->SetPostData(pd);
        CefRequest::HeaderMap h;
        h.insert({"Content-Type", ctype});
        req->SetHeaderMap(h);
    }
    Navigate(req, 0, nullptr);
}

void BrowserImpl::OnRenderText(ByteReader& r)
{
    int req = r.I32();
    std::string text = r.Str();
    if (!r.ok()) return;
    auto it = textVisitors_.find(req);
    if (it == textVisitors_.end()) return;
    CefRefPtr<CefStringVisitor> v = it->second;
    textVisitors_.erase(it);
    v->Visit(text);
}

void BrowserImpl::OnRenderFocusEditable(ByteReader& r) { focusEditable_ = r.U8() != 0; }

void BrowserImpl::OnRenderGeoRequest(ByteReader& r)
{
    int req = r.I32();
    std::string url = r.Str();
    if (!r.ok()) return;
    CefRefPtr<BrowserImpl> self = this;
    PostFn(TID_IO, [self, req, url] {
        CefRefPtr<BoolCallbackImpl> cb = new BoolCallbackImpl([self, req](bool allow) {
            ByteWriter w;
            w.U8(F_GEO_RESULT);
            w.I32(self->GetIdentifier());
            w.I32(req);
            w.U8(allow ? 1 : 0);
            self->SendToRender(w.data());
        });
        CefRefPtr<CefGeolocationHandler> gh = self->client_.get() ? self->client_->GetGeolocationHandler() : nullptr;
        if (gh.get()) gh->OnRequestGeolocationPermission(self.get(), url, req, cb.get());
        else cb->Continue(false);
    });
}

void BrowserImpl::OnRenderQuotaRequest(ByteReader& r)
{
    int req = r.I32();
    std::string url = r.Str();
    int64 size = r.I64();
    if (!r.ok()) return;
    CefRefPtr<BrowserImpl> self = this;
    PostFn(TID_IO, [self, req, url, size] {
        CefRefPtr<BoolCallbackImpl> cb = new BoolCallbackImpl([self, req](bool allow) {
            ByteWriter w;
            w.U8(F_GEO_RESULT);
            w.I32(self->GetIdentifier());
            w.I32(req);
            w.U8(allow ? 1 : 0);
            self->SendToRender(w.data());
        });
        CefRefPtr<CefRequestHandler> rh = self->client_.get() ? self->client_->GetRequestHandler() : nullptr;
        if (!rh.get() || !rh->OnQuotaRequest(self.get(), url, size, cb.get())) cb->Continue(false);
    });
}

void BrowserImpl::OnRenderBeforeUnloadDone(ByteReader& r)
{
    int req = r.I32();
    bool ask = r.U8() != 0;
    std::string message = r.Str();
    bool isReload = r.U8() != 0;
    if (!r.ok()) return;
    auto it = unloadWaits_.find(req);
    if (it == unloadWaits_.end()) return;
    std::function<void(bool)> then = it->second;
    unloadWaits_.erase(it);
    if (!ask) { then(true); return; }
    CefRefPtr<JSDialogCallbackImpl> cb = new JSDialogCallbackImpl([then](bool ok, const std::string&) {
        PostFn(TID_UI, [then, ok] { then(ok); });
    });
    CefRefPtr<CefJSDialogHandler> jh = client_.get() ? client_->GetJSDialogHandler() : nullptr;
    if (jh.get() && jh->OnBeforeUnloadDialog(this, message, isReload, cb.get())) return;
    int pressed = MessageBoxW(hwnd_, CefString(message).c_str(), L"JavaScript", MB_OKCANCEL);
    cb->Continue(pressed == IDOK, CefString());
}

void BrowserImpl::OnRenderCookieGet(ByteReader& r)
{
    int req = r.I32();
    std::string url = r.Str();
    if (!r.ok()) return;
    CefRefPtr<BrowserImpl> self = this;
    PostFn(TID_IO, [self, req, url] {
        ByteWriter w;
        w.U8(F_COOKIE_RESULT);
        w.I32(req);
        w.Str(CookieHeaderFor(url));
        self->SendToRender(w.data());
    });
}

void BrowserImpl::OnRenderFetch(ByteReader& r)
{
    int req = r.I32();
    std::string url = r.Str();
    if (!r.ok()) return;
    CefRefPtr<CefRequest> fetch = CefRequest::Create();
    fetch->SetURL(url);
    StartLoadJob(this, fetch, loadId_, false, req);
}

void BrowserImpl::OnRenderCookieSet(ByteReader& r)
{
    std::string url = r.Str(), line = r.Str();
    if (!r.ok()) return;
    PostFn(TID_IO, [url, line] { StoreCookieLine(url, line); });
}

void BrowserImpl::OnRenderGone(int status)
{
    {
        std::lock_guard<std::mutex> g(stateLock_);
        render_.reset();
    }
    renderGone_ = true;
    textVisitors_.clear();
    unloadWaits_.clear();
    ++loadId_;
    InvalidateRect(hwnd_, nullptr, TRUE);
    CefRefPtr<CefRequestHandler> rh = client_.get() ? client_->GetRequestHandler() : nullptr;
    if (rh.get()) rh->OnRenderProcessTerminated(this, (cef_termination_status_t)status);
    FinishLoading();
}

void BrowserImpl::ExecuteScript(const std::string& code, const std::string& url, int line)
{
    ByteWriter w;
    w.U8(F_EXECUTE_JS);
    w.I32(id_);
    w.Str(code);
    w.Str(url);
    w.I32(line);
    SendToRender(w.data());
}

void BrowserImpl::RequestText(bool source, CefRefPtr<CefStringVisitor> visitor)
{
    int req = nextRequestId_++;
    textVisitors_[req] = visitor;
    ByteWriter w;
    w.U8(F_GET_TEXT);
    w.I32(id_);
    w.I32(req);
    w.U8(source ? 1 : 0);
    SendToRender(w.data());
}

void BrowserImpl::RunBeforeUnload(bool isReload, std::function<void(bool)> then)
{
    bool haveRender;
    { std::lock_guard<std::mutex> g(stateLock_); haveRender = render_ && hasDocument_; }
    if (!haveRender) { then(true); return; }
    int req = nextRequestId_++;
    unloadWaits_[req] = then;
    ByteWriter w;
    w.U8(F_BEFORE_UNLOAD);
    w.I32(id_);
    w.I32(req);
    w.U8(isReload ? 1 : 0);
    SendToRender(w.data());
}

void BrowserImpl::CloseBrowser(bool force_close)
{
    CefRefPtr<BrowserImpl> self = this;
    PostFn(TID_UI, [self, force_close] {
        if (self->closing_ || self->destroyed_) return;
        if (force_close) { self->DoCloseStep(); return; }
        self->RunBeforeUnload(false, [self](bool proceed) { if (proceed) self->DoCloseStep(); });
    });
}

void BrowserImpl::DoCloseStep()
{
    if (closing_ || destroyed_) return;
    closing_ = true;
    CefRefPtr<CefLifeSpanHandler> ls = client_.get() ? client_->GetLifeSpanHandler() : nullptr;
    bool handled = ls.get() && ls->DoClose(this);
    HWND root = GetAncestor(hwnd_, GA_ROOT);
    if (!handled && root && root != hwnd_) {
        // the host's top-level window decides; its destruction takes the browser with it
        PostMessageW(root, WM_CLOSE, 0, 0);
        return;
    }
    DestroyNow();
}

void BrowserImpl::DestroyNow()
{
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

void BrowserImpl::RunFileDialog(FileDialogMode mode, const CefString& title, const CefString& default_file_name,
                                const std::vector<CefString>& accept_types,
                                CefRefPtr<CefRunFileDialogCallback> callback)
{
    CefRefPtr<BrowserImpl> self = this;
    PostFn(TID_UI, [self, mode, title, default_file_name, accept_types, callback] {
        auto done = [self, callback](const std::vector<CefString>& paths) {
            if (callback.get()) callback->OnFileDialogDismissed(self.get(), paths);
        };
        CefRefPtr<FileDialogCallbackImpl> cb = new FileDialogCallbackImpl(done);
        CefRefPtr<CefDialogHandler> dh = self->client_.get() ? self->client_->GetDialogHandler() : nullptr;
        if (dh.get() && dh->OnFileDialog(self.get(), mode, title, default_file_name, accept_types, cb.get())) return;
        std::vector<wchar_t> buf(32768, 0);
        wcsncpy(buf.data(), default_file_name.c_str(), buf.size() - 1);
        std::wstring t = title.ToWString();
        OPENFILENAMEW ofn = {sizeof(ofn)};
        ofn.hwndOwner = self->hwnd_;
        ofn.lpstrFile = buf.data();
        ofn.nMaxFile = (DWORD)buf.size();
        ofn.lpstrTitle = t.empty() ? nullptr : t.c_str();
        ofn.Flags = OFN_EXPLORER | (mode == FILE_DIALOG_OPEN_MULTIPLE ? OFN_ALLOWMULTISELECT : 0) |
                    (mode == FILE_DIALOG_SAVE ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
        BOOL ok = mode == FILE_DIALOG_SAVE ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
        std::vector<CefString> paths;
        if (ok) {
            std::wstring first = buf.data();
            const wchar_t* p = buf.data() + first.size() + 1;
            if (mode == FILE_DIALOG_OPEN_MULTIPLE && *p) {
                while (*p) { paths.push_back(first + L"\\" + p); p += wcslen(p) + 1; }
            } else {
                paths.push_back(first);
            }
        }
        cb->Continue(paths);
    });
}

// ---------------------------------------------------------------------------
// Frame (browser side)
CefRefPtr<BrowserImpl> FrameImpl::Browser()
{
    std::lock_guard<std::mutex> g(lock_);
    return browser_;
}
CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return Browser().get(); }
CefString FrameImpl::GetURL()
{
    CefRefPtr<BrowserImpl> b = Browser();
    return b.get() ? CefString(b->CurrentUrl()) : CefString();
}
void FrameImpl::GetSource(CefRefPtr<CefStringVisitor> visitor)
{
    CefRefPtr<BrowserImpl> b = Browser();
    if (b.get() && visitor.get()) PostFn(TID_UI, [b, visitor] { b->RequestText(true, visitor); });
}
void FrameImpl::GetText(CefRefPtr<CefStringVisitor> visitor)
{
    CefRefPtr<BrowserImpl> b = Browser();
    if (b.get() && visitor.get()) PostFn(TID_UI, [b, visitor] { b->RequestText(false, visitor); });
}
void FrameImpl::LoadRequest(CefRefPtr<CefRequest> request)
{
    CefRefPtr<BrowserImpl> b = Browser();
    if (b.get() && request.get()) PostFn(TID_UI, [b, request] { b->Navigate(request, 0, nullptr); });
}
void FrameImpl::LoadURL(const CefString& url)
{
    CefRefPtr<CefRequest> r = CefRequest::Create();
    r->SetURL(url);
    LoadRequest(r);
}
void FrameImpl::LoadString(const CefString& string_val, const CefString& url)
{
    CefRefPtr<BrowserImpl> b = Browser();
    if (!b.get()) return;
    std::string html = string_val.ToString();
    CefRefPtr<CefRequest> r = CefRequest::Create();
    r->SetURL(url);
    PostFn(TID_UI, [b, r, html] { b->Navigate(r, 0, &html); });
}
void FrameImpl::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line)
{
    CefRefPtr<BrowserImpl> b = Browser();
    if (!b.get()) return;
    std::string c = code.ToString(), u = script_url.ToString();
    PostFn(TID_UI, [b, c, u, start_line] { b->ExecuteScript(c, u, start_line); });
}

CefRefPtr<BrowserImpl> CreateBrowserOnUi(const CefWindowInfo& info, CefRefPtr<CefClient> client,
                                         const std::string& url, const CefBrowserSettings& settings, bool popup,
                                         HWND opener)
{
    int id;
    {
        std::lock_guard<std::mutex> g(g_browsersLock);
        id = g_nextBrowserId++;
    }
    CefRefPtr<BrowserImpl> b = new BrowserImpl(id, popup, client, settings, opener);
    {
        std::lock_guard<std::mutex> g(g_browsersLock);
        g_browsers[id] = b;
    }
    if (!b->CreateWindowFor(info)) {
        LogLine("browser %d: window not created (%lu)", id, GetLastError());
        std::lock_guard<std::mutex> g(g_browsersLock);
        g_browsers.erase(id);
        return nullptr;
    }
    b->StartRender();
    CefRefPtr<CefLifeSpanHandler> ls = client.get() ? client->GetLifeSpanHandler() : nullptr;
    if (ls.get()) ls->OnAfterCreated(b.get());
    if (!url.empty()) {
        CefRefPtr<CefRequest> r = CefRequest::Create();
        r->SetURL(url);
        b->Navigate(r, 0, nullptr);
    }
    return b;
}

void ShutdownBrowsers()
{
    RunOnAndWait(TID_UI, [] {
        std::vector<CefRefPtr<BrowserImpl>> all;
        {
            std::lock_guard<std::mutex> g(g_browsersLock);
            for (auto& kv : g_browsers) all.push_back(kv.second);
        }
        for (auto& b : all) b->DestroyNow();
    });
}

}  // namespace cefimpl

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings& settings)
{
    if (!Global().initialized) return false;
    std::string u = url.ToString();
    return PostFn(TID_UI, [windowInfo, client, u, settings] {
        CreateBrowserOnUi(windowInfo, client, u, settings, false, nullptr);
    });
}

CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                        const CefString& url, const CefBrowserSettings& settings)
{
    if (!Global().initialized || !CefCurrentlyOn(TID_UI)) return nullptr;
    return CreateBrowserOnUi(windowInfo, client, url.ToString(), settings, false, nullptr).get();
}
