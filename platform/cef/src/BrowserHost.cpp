// Browser process: the browsers (creation, navigation and history, load
// results, closing, the file dialog) and their main frames. Render processes
// are in RenderHost.cpp, what they tell a browser in BrowserFrames.cpp.
#include "BrowserHost.h"

#include <commdlg.h>
#include <shellapi.h>

using namespace cefimpl;

namespace {

// Creates browsers on the UI thread, keeps them in a table by id, and takes each main-frame load
// from request to render process. Navigate asks a loaded page's before-unload handler, NavigateNow
// numbers the load and starts the fetch, and OnResourceLoaded sends the result on, turns it into a
// download or drops it. FailLoad and FinishLoading end the loading state and tell the load
// handler. The navigation, closing and dialog calls open to the embedder post to the UI thread
// with a counted reference, which keeps the browser alive until the task has run. State under
// stateLock_ is copied out first, and the lock is released before a handler or a render process is
// called.
std::mutex g_browsersLock;   // guards g_browsers and g_nextBrowserId
// An entry holds a reference, so a browser lives at least until ForgetBrowser, or a failed
// creation, erases it.
std::map<int, CefRefPtr<BrowserImpl>> g_browsers;
// Counts up and is not handed back when a creation fails, so an id is not used for a second
// browser.
int g_nextBrowserId = 1;

// Handed to the dialog handler: answers once, from any thread.
class FileDialogCallbackImpl : public CefFileDialogCallback
{
public:
    explicit FileDialogCallbackImpl(std::function<void(const std::vector<CefString>&)> fn) : fn_(std::move(fn)) {}
    // The function is swapped out under the lock, so a second answer finds an empty one and does
    // nothing. It then runs as a UI-thread task, outside lock_.
    void Continue(const std::vector<CefString>& paths) override
    {
        std::function<void(const std::vector<CefString>&)> fn;
        { std::lock_guard<std::mutex> g(lock_); fn.swap(fn_); }
        if (fn) PostFn(TID_UI, [fn, paths] { fn(paths); });
    }
    // An empty list stands for a cancelled dialog. After an earlier Continue this has no effect.
    void Cancel() override { Continue(std::vector<CefString>()); }
private:
    std::mutex lock_;   // guards fn_
    std::function<void(const std::vector<CefString>&)> fn_;
    IMPLEMENT_REFCOUNTING(FileDialogCallbackImpl);
};


// Decides between showing a result and downloading it. Text and image types match by prefix, the
// application types only as a whole: "Text/HTML" gives true, "application/pdf" false. An empty
// type counts as displayable.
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

// The reference is taken under the lock, so the browser cannot be freed between the lookup and the
// caller's use of it. An unknown id gives null.
CefRefPtr<BrowserImpl> FindBrowser(int id)
{
    std::lock_guard<std::mutex> g(g_browsersLock);
    auto it = g_browsers.find(id);
    return it == g_browsers.end() ? nullptr : it->second;
}

// A code without a case of its own is shown as the general failure.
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
    case ERR_UNSAFE_REDIRECT: return "net::ERR_UNSAFE_REDIRECT";
    case ERR_FILE_TOO_BIG: return "net::ERR_FILE_TOO_BIG";
    case ERR_INVALID_URL: return "net::ERR_INVALID_URL";
    default: return "net::ERR_FAILED";
    }
}

// ---------------------------------------------------------------------------
// BrowserImpl
BrowserImpl::BrowserImpl(int id, bool popup, CefRefPtr<CefClient> client, const CefBrowserSettings& settings,
                         HWND opener)
    : id_(id), popup_(popup), client_(client), settings_(settings), opener_(opener)
{
    // The frame keeps a plain pointer back to the browser, so the two do not hold each other alive
    // in a reference cycle.
    frame_ = new FrameImpl(this, id);
}

BrowserImpl::~BrowserImpl()
{
    // frame processes let go end by themselves: their pipes are closed
    for (auto& e : exiting_) CloseHandle(e.first);
}

bool BrowserImpl::CanGoBack() { std::lock_guard<std::mutex> g(stateLock_); return historyIndex_ > 0; }
bool BrowserImpl::CanGoForward()
{
    std::lock_guard<std::mutex> g(stateLock_);
    // The index is -1 while there is no history. With 3 entries, index 1 gives 2 < 3 and true,
    // index 2 gives 3 < 3 and false. The cast keeps the comparison signed.
    return historyIndex_ >= 0 && historyIndex_ + 1 < (int)history_.size();
}
bool BrowserImpl::IsLoading() { std::lock_guard<std::mutex> g(stateLock_); return loading_; }
bool BrowserImpl::HasDocument() { std::lock_guard<std::mutex> g(stateLock_); return hasDocument_; }
std::string BrowserImpl::CurrentUrl() { std::lock_guard<std::mutex> g(stateLock_); return url_; }

// Loads the entry before the current one without moving historyIndex_, so a navigation that is
// refused or fails leaves the history where it was. The -1 travels along as the navigation type.
void BrowserImpl::GoBack()
{
    CefRefPtr<BrowserImpl> self = this;
    PostFn(TID_UI, [self] {
        std::string url;
        {
            // Bounds are checked inside the task, since the history may have changed after the
            // call. The block ends before Navigate, which takes this non-recursive mutex itself.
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
            // The opposite of CanGoForward's test: at index 1 of 3 entries, entry 2 is loaded; at
            // index 2 nothing happens.
            if (self->historyIndex_ < 0 || self->historyIndex_ + 1 >= (int)self->history_.size()) return;
            url = self->history_[self->historyIndex_ + 1];
        }
        CefRefPtr<CefRequest> r = CefRequest::Create();
        r->SetURL(url);
        self->Navigate(r, +1, nullptr);
    });
}

// Builds a new request from the address alone, so nothing else of the request that first loaded
// the page is repeated. Type 2 also tells the before-unload handler that this is a reload.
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
        // Failing the load moves loadId_ on, so a result that still arrives carries an old number
        // and is dropped.
        self->FailLoad(self->loadId_, ERR_ABORTED, self->CurrentUrl());
    });
}

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() { return frame_.get(); }
CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64 identifier)
{
    return identifier == frame_->GetIdentifier() ? frame_.get() : FrameFor(identifier);
}
// The main frame is the one with an empty name; a lookup by another name finds nothing.
CefRefPtr<CefFrame> BrowserImpl::GetFrame(const CefString& name) { return name.empty() ? frame_.get() : nullptr; }
void BrowserImpl::GetFrameIdentifiers(std::vector<int64>& ids)
{
    // The main frame is listed first even before it has a record in frames_, and is skipped in the
    // loop so that it does not appear twice.
    const int64 main = frame_->GetIdentifier();
    ids.push_back(main);
    std::lock_guard<std::mutex> g(framesLock_);
    for (auto& kv : frames_)
        if (kv.first != main) ids.push_back(kv.first);
}
size_t BrowserImpl::GetFrameCount()
{
    std::lock_guard<std::mutex> g(framesLock_);
    // Counts the main frame even when it has no record yet: two child records alone give 2 + 1 =
    // 3, and the same two with the main frame's record give 3 + 0 = 3.
    return std::max<size_t>(1, frames_.size() + (frames_.count(frame_->GetIdentifier()) ? 0 : 1));
}

bool BrowserImpl::SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message)
{
    if (target != PID_RENDERER || !message.get()) return false;
    // The copied pointer keeps the host alive if render_ is replaced meanwhile, and lets Send run
    // without stateLock_ held.
    std::shared_ptr<RenderHost> r;
    { std::lock_guard<std::mutex> g(stateLock_); r = render_; }
    if (!r) return false;
    // The message is a kind byte, the browser's id, then the payload. The render side has to read
    // the fields in the order written here, so both ends must change together.
    ByteWriter w;
    w.U8(F_PROCESS_MESSAGE);
    w.I32(id_);
    w.WStr(message->GetName());
    WriteList(w, message->GetArgumentList());
    return r->Send(w.data());
}

// Without a render process the message is dropped silently; a caller that needs to know has to
// check first.
void BrowserImpl::SendToRender(const std::string& body)
{
    std::shared_ptr<RenderHost> r;
    { std::lock_guard<std::mutex> g(stateLock_); r = render_; }
    if (r) r->Send(body);
}

std::string BrowserImpl::CookieParty(int slot)
{
    // Handled before the lock is taken, because CurrentUrl locks stateLock_ itself and would
    // deadlock under it.
    if (slot == 0) return SiteOf(CurrentUrl());
    std::lock_guard<std::mutex> g(stateLock_);
    auto it = hostParties_.find(slot);
    return it != hostParties_.end() ? it->second : "frames of browser " + std::to_string(id_);
}

std::string BrowserImpl::CookieCharge(int slot, int64 frame)
{
    FrameRecord rec;
    // The record is looked up only for a frame process and a named frame. If there is none, or its
    // share root is 0, the charge falls back to the slot's party; root 12 in browser 3 gives
    // "share 12 of browser 3".
    const int64 share = slot != 0 && frame != 0 && FindFrame(frame, &rec) ? ShareRootOf(rec) : 0;
    return share ? "share " + std::to_string(share) + " of browser " + std::to_string(id_) : CookieParty(slot);
}

void BrowserImpl::SendToSlot(int slot, const std::string& body)
{
    SendToSlot(slot, body, RenderHost::kOwnAsk);
}

void BrowserImpl::SendToSlot(int slot, const std::string& body, int askedBy)
{
    // The page's own process takes the message without the charge to askedBy. For other slots, one
    // without a host drops the message.
    if (slot == 0) return SendToRender(body);
    std::shared_ptr<RenderHost> r;
    {
        std::lock_guard<std::mutex> g(stateLock_);
        auto it = hosts_.find(slot);
        if (it != hosts_.end()) r = it->second;
    }
    if (r) r->Send(body, askedBy);
}

// The answer to a render process's fetch, which its page waits for.
void BrowserImpl::SendFetchResult(int request, bool ok, const std::string& body, int slot, const std::string& url,
                                  int64 frameId, const std::string& initiator)
{
    if (ok && frameId) {
        // before the render process can commit it: the commit is judged by it
        std::lock_guard<std::mutex> g(framesLock_);
        // One entry per frame: a later fetch replaces one not yet committed. With frameId 0
        // nothing is noted.
        fetchedDocs_[frameId] = {url, initiator};
    }
    ByteWriter w;
    w.U8(F_FETCH_RESULT);
    w.I32(request);
    w.U8(ok ? 1 : 0);
    w.Str(body);
    w.Str(url);
    w.Str(initiator);
    SendToSlot(slot, w.data());
}

CefString BrowserImpl::GetDevToolsURL(bool http_scheme)
{
    int port = Global().settings.remote_debugging_port;
    // A port of 0 or below means remote debugging is off, and the result is empty. Otherwise the
    // browser's id ends the page path, so each browser has its own address.
    if (port <= 0) return CefString();
    std::string ws = "localhost:" + std::to_string(port) + "/devtools/page/" + std::to_string(id_);
    return http_scheme ? "http://localhost:" + std::to_string(port) + "/devtools/devtools.html?ws=" + ws
                       : "chrome-devtools://devtools/devtools.html?ws=" + ws;
}

void BrowserImpl::SetFocus(bool enable)
{
    CefRefPtr<BrowserImpl> self = this;
    // The leading :: reaches the Win32 function, which this method's name would otherwise hide.
    // The window is tested when the task runs, not when it is posted.
    PostFn(TID_UI, [self, enable] { if (enable && self->hwnd_) ::SetFocus(self->hwnd_); });
}

void BrowserImpl::WasResized() { Invalidate(CefRect()); }
void BrowserImpl::Invalidate(const CefRect&)
{
    // The rectangle passed in is ignored: a null one makes Windows repaint the whole client area,
    // background included.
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

// Launches a render process, a spare one if there is one, and publishes it in render_ only once it
// has launched. If that fails, render_ is left as it was, and with none set the next NavigateNow
// tries again.
void BrowserImpl::StartRender()
{
    CefRefPtr<CefListValue> extra = CefListValue::Create();
    GlobalState& g = Global();
    CefRefPtr<CefBrowserProcessHandler> bph = g.app.get() ? g.app->GetBrowserProcessHandler() : nullptr;
    // Runs before Launch, so that what the handler puts into the list goes to the new process.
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

void BrowserImpl::Navigate(CefRefPtr<CefRequest> request, int navType, const std::string* inlineHtml,
                           NavigationAsker asker)
{
    if (closing_ || destroyed_) return;
    bool ask;
    {
        std::lock_guard<std::mutex> g(stateLock_);
        // Only a page that has finished loading is asked; one still loading is replaced without a
        // question.
        ask = render_ && hasDocument_ && !loading_;
    }
    // Leaving a loaded page asks its before-unload handler first; shown strings
    // (error pages) replace the page without asking.
    if (!ask || inlineHtml) { NavigateNow(request, navType, inlineHtml, asker); return; }
    CefRefPtr<BrowserImpl> self = this;
    // The answer may come much later, so the request and the asker are captured by value.
    // inlineHtml points into the caller's data and must not be kept; on this path it is null.
    RunBeforeUnload(navType == 2, [self, request, navType, asker](bool proceed) {
        if (proceed) self->NavigateNow(request, navType, nullptr, asker);
    });
}

void BrowserImpl::NavigateNow(CefRefPtr<CefRequest> request, int navType, const std::string* inlineHtml,
                              NavigationAsker asker)
{
    // Checked again because the browser may have begun to close while the before-unload answer was
    // awaited.
    if (closing_ || destroyed_) return;
    // the handler sees the address as it will be loaded (a bad one fails in the load)
    const std::string canonical = CanonicalUrl(request->GetURL().ToString());
    if (!canonical.empty()) request->SetURL(canonical);
    CefRefPtr<CefRequestHandler> rh = client_.get() ? client_->GetRequestHandler() : nullptr;
    // A handler that returns true cancels the navigation. No load number or loading state has been
    // touched yet, so a load already under way goes on.
    if (rh.get() && rh->OnBeforeBrowse(this, frame_.get(), request, false)) return;
    bool hadRender;
    { std::lock_guard<std::mutex> g(stateLock_); hadRender = render_ != nullptr; }
    if (!hadRender) StartRender();
    // Supersedes the load before it: with load 4 under way this one becomes 5, and a result for 4
    // no longer passes the check in OnResourceLoaded.
    int id = ++loadId_;
    pendingNavType_ = navType;
    bool wasLoading;
    {
        std::lock_guard<std::mutex> g(stateLock_);
        wasLoading = loading_;
        loading_ = true;
    }
    CefRefPtr<CefLoadHandler> lh = client_.get() ? client_->GetLoadHandler() : nullptr;
    // The handler hears of the start once for overlapping navigations, and of the end once from
    // FinishLoading. stateLock_ must be free here, as CanGoBack and CanGoForward take it.
    if (!wasLoading && lh.get()) lh->OnLoadingStateChange(this, true, CanGoBack(), CanGoForward());
    // A given string takes the same path as a fetched document, with the default status 200, and
    // is handed over before this call returns.
    if (inlineHtml) {
        std::shared_ptr<LoadResult> r = std::make_shared<LoadResult>();
        r->url = request->GetURL().ToString();
        r->mime = "text/html";
        r->body = *inlineHtml;
        OnResourceLoaded(id, r);
        return;
    }
    StartLoadJob(this, request, id, false, -1, nullptr, asker);
}

void BrowserImpl::OnResourceLoaded(int loadId, std::shared_ptr<LoadResult> r)
{
    // Drops the result of a load that was superseded, stopped or failed, and one that arrives
    // after the browser was destroyed.
    if (loadId != loadId_ || destroyed_) return;
    bool attachment = ToLowerAscii(r->disposition).find("attachment") != std::string::npos;
    if (r->forceDownload || attachment || !Displayable(r->mime)) {
        // as engines do, a page saves nothing without a user gesture in the
        // frame that asked: no download, no Save dialog over the program;
        // and one click saves one
        if (!SpendGesture(r->asker)) {
            // The address is cut to 200 bytes, so a very long one cannot fill the console line.
            RefuseOnConsole("Download of " + r->url.substr(0, 200) +
                            " refused: the frame that asked for it has had no user gesture");
            FailLoad(loadId, ERR_ABORTED, r->url);
            return;
        }
        // The body is moved, not copied, so r->body must not be read after this call.
        BeginDownload(r->url, r->mime, r->disposition, std::move(r->body));
        // NavigateNow passes forceDownload as false, so a navigation that turned out to be a
        // download still has its loading state open. Ending it as aborted clears that state.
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
    // The number goes with the document, so that the report of its start can be matched with the
    // address noted in sentUrls_. The loading state stays on here.
    w.I32(loadId);
    SendToRender(w.data());
    sentLoadId_ = loadId;
    // the document commits where its fetch ended, whatever the render process says
    sentUrls_[loadId] = r->url;
}

// A load fails at most once: the number moves on before the handler runs, so a second failure
// under the same number returns at the first line.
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
        // Only a change from loading to not loading is reported, so a repeated call does not reach
        // the handler.
        if (!loading_) return;
        loading_ = false;
    }
    CefRefPtr<CefLoadHandler> lh = client_.get() ? client_->GetLoadHandler() : nullptr;
    if (lh.get()) lh->OnLoadingStateChange(this, false, CanGoBack(), CanGoForward());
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

// Parks the visitor under a request number that the render process is to send back with its
// answer. The numbers are shared with RunBeforeUnload. UI thread only, as the map has no lock.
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

// Calls then at once with true when there is no document to ask, otherwise when the answer with
// this number arrives. Callers must work with either, so nothing after the call may rely on its
// having run.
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
        // closing_ is not set while the page is being asked, so a forced close can still go
        // through; a late answer then finds closing_ set and does nothing.
        self->RunBeforeUnload(false, [self](bool proceed) { if (proceed) self->DoCloseStep(); });
    });
}

void BrowserImpl::DoCloseStep()
{
    if (closing_ || destroyed_) return;
    // Set before DoClose, so a close asked for from inside the handler is ignored and new
    // navigations are refused.
    closing_ = true;
    CefRefPtr<CefLifeSpanHandler> ls = client_.get() ? client_->GetLifeSpanHandler() : nullptr;
    bool handled = ls.get() && ls->DoClose(this);
    // For a top-level window GetAncestor returns the window itself. Then, or when the handler
    // returned true, the browser's own window is destroyed directly.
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
    // The handle may outlive its window, since destroying a parent destroys its children.
    // DestroyWindow works only on the thread that created the window.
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
        // The handler's dialog and the built-in one answer through the same object, so the
        // embedder's callback runs at most once.
        CefRefPtr<FileDialogCallbackImpl> cb = new FileDialogCallbackImpl(done);
        CefRefPtr<CefDialogHandler> dh = self->client_.get() ? self->client_->GetDialogHandler() : nullptr;
        // A handler that returns true has taken the dialog over and answers through cb, now or
        // later.
        if (dh.get() && dh->OnFileDialog(self.get(), mode, title, default_file_name, accept_types, cb.get())) return;
        std::vector<wchar_t> buf(32768, 0);
        // Copies at most 32767 characters, so the last element stays 0 and the name is terminated
        // even when cut.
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
            // With several files chosen the buffer holds the folder, then each name, each ended by
            // a null, and one more null at the end. Folder "C:\a" with "x.txt" and "y.txt" gives
            // "C:\a\x.txt" and "C:\a\y.txt". A single file comes as one full path, so *p is 0 and
            // it is taken whole.
            std::wstring first = buf.data();
            const wchar_t* p = buf.data() + first.size() + 1;
            if (mode == FILE_DIALOG_OPEN_MULTIPLE && *p) {
                while (*p) { paths.push_back(first + L"\\" + p); p += wcslen(p) + 1; }
            } else {
                paths.push_back(first);
            }
        }
        // A cancelled or failed dialog leaves paths empty, which the callback receives as its
        // answer.
        cb->Continue(paths);
    });
}

// ---------------------------------------------------------------------------
// Frame (browser side)
CefRefPtr<BrowserImpl> FrameImpl::Browser()
{
    // Returns a counted reference made under the lock, or null after Detach, so the callers here
    // test it before use.
    std::lock_guard<std::mutex> g(lock_);
    return browser_;
}
CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return Browser().get(); }
CefString FrameImpl::GetSecurityOrigin()
{
    // the origin the engine decided for the document it shows (a data:
    // document's is opaque), as its render process committed it
    CefRefPtr<BrowserImpl> b = Browser();
    FrameRecord rec;
    if (b.get() && b->FindFrame(MainFrameIdOf(browserId_), &rec)) return rec.origin.str();
    // Reached without a browser or before the main frame has a record: the origin is then worked
    // out from the address alone.
    return DocumentOrigin(GetURL().ToString(), nullptr);
}
CefString FrameImpl::GetURL()
{
    CefRefPtr<BrowserImpl> b = Browser();
    return b.get() ? CefString(b->CurrentUrl()) : CefString();
}
void FrameImpl::GetSource(CefRefPtr<CefStringVisitor> visitor)
{
    CefRefPtr<BrowserImpl> b = Browser();
    // Posted because RequestText changes fields that only the UI thread may touch.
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
    // Type 0 makes a new history entry. The asker is left at its default, the embedder, so a
    // download from this load needs no user gesture.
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
    // The task owns its copy of the text. The pointer to it is good for the whole call, because
    // Navigate handles inline text before it returns. The url is the address the text is shown
    // under; nothing is fetched from it.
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
        // Entered before the window is made, so FindBrowser already works for whatever runs during
        // its creation or the start of the render process.
        g_browsers[id] = b;
    }
    if (!b->CreateWindowFor(info)) {
        LogLine("browser %d: window not created (%lu)", id, GetLastError());
        std::lock_guard<std::mutex> g(g_browsersLock);
        // A browser without a window must not stay in the table. The client is not told through
        // OnAfterCreated; the caller gets null.
        g_browsers.erase(id);
        return nullptr;
    }
    b->StartRender();
    CefRefPtr<CefLifeSpanHandler> ls = client.get() ? client->GetLifeSpanHandler() : nullptr;
    // Comes before the first navigation, so the client knows the browser before load callbacks for
    // it arrive. An empty url leaves it without a document.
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
        // Destroying a window can lead to ForgetBrowser, which takes g_browsersLock and changes
        // the map. Working on a copy avoids a deadlock and a broken iteration, and keeps each
        // browser alive through the loop.
        std::vector<CefRefPtr<BrowserImpl>> all;
        {
            std::lock_guard<std::mutex> g(g_browsersLock);
            for (auto& kv : g_browsers) all.push_back(kv.second);
        }
        for (auto& b : all) b->DestroyNow();
    });    EndSaveDialogs();
    EndLoopbackFetches();
}

}  // namespace cefimpl

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings& settings)
{
    if (!Global().initialized) return false;
    std::string u = url.ToString();
    // True means that the task was posted, not that a browser exists: a window that cannot be made
    // is only logged.
    return PostFn(TID_UI, [windowInfo, client, u, settings] {
        CreateBrowserOnUi(windowInfo, client, u, settings, false, nullptr);
    });
}

CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                        const CefString& url, const CefBrowserSettings& settings)
{
    // The browser is made within this call, which only the UI thread may do; other threads get
    // null and have to use CreateBrowser.
    if (!Global().initialized || !CefCurrentlyOn(TID_UI)) return nullptr;
    return CreateBrowserOnUi(windowInfo, client, url.ToString(), settings, false, nullptr).get();
}
