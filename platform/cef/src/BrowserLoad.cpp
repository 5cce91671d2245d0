// Browser process: the load pipeline on the IO thread (request handlers,
// scheme factories, the layer's own loaders) and downloads.
#include "BrowserHost.h"

#include <commdlg.h>
#include <process.h>
#include <shellapi.h>

using namespace cefimpl;

namespace {

class DownloadItemImpl : public CefDownloadItem
{
public:
    uint32 id = 0;
    std::string url, suggested, disposition, mime;
    std::wstring fullPath;
    int64 total = 0, received = 0;
    bool inProgress = true, complete = false, canceled = false;
    CefTime start, end;
    bool IsValid() override { return true; }
    bool IsInProgress() override { return inProgress; }
    bool IsComplete() override { return complete; }
    bool IsCanceled() override { return canceled; }
    int64 GetCurrentSpeed() override { return 0; }
    int GetPercentComplete() override { return total > 0 ? (int)(received * 100 / total) : (complete ? 100 : -1); }
    int64 GetTotalBytes() override { return total; }
    int64 GetReceivedBytes() override { return received; }
    CefTime GetStartTime() override { return start; }
    CefTime GetEndTime() override { return end; }
    CefString GetFullPath() override { return fullPath; }
    uint32 GetId() override { return id; }
    CefString GetURL() override { return url; }
    CefString GetSuggestedFileName() override { return suggested; }
    CefString GetContentDisposition() override { return disposition; }
    CefString GetMimeType() override { return mime; }
    IMPLEMENT_REFCOUNTING(DownloadItemImpl);
};

class DownloadCallbacks : public CefBeforeDownloadCallback, public CefDownloadItemCallback
{
public:
    explicit DownloadCallbacks(std::function<void(const std::wstring&, bool)> fn) : fn_(std::move(fn)) {}
    void Continue(const CefString& path, bool show_dialog) override
    {
        std::function<void(const std::wstring&, bool)> fn;
        { std::lock_guard<std::mutex> g(lock_); fn.swap(fn_); }
        std::wstring p = path.ToWString();
        if (fn) PostFn(TID_UI, [fn, p, show_dialog] { fn(p, show_dialog); });
    }
    void Cancel() override { canceled = true; }
    std::atomic<bool> canceled{false};
private:
    std::mutex lock_;   // guards fn_
    std::function<void(const std::wstring&, bool)> fn_;
    IMPLEMENT_REFCOUNTING(DownloadCallbacks);
};


class ResourceCallback : public CefCallback
{
public:
    explicit ResourceCallback(std::function<void(bool)> fn) : fn_(std::move(fn)) {}
    void Continue() override { Fire(true); }
    void Cancel() override { Fire(false); }
    // A read step may ask again: the callback can fire once per arming.
    void Arm(std::function<void(bool)> fn) { std::lock_guard<std::mutex> g(lock_); fn_ = std::move(fn); }
private:
    void Fire(bool ok)
    {
        std::function<void(bool)> fn;
        { std::lock_guard<std::mutex> g(lock_); fn.swap(fn_); }
        if (fn) PostFn(TID_IO, [fn, ok] { fn(ok); });
    }
    std::mutex lock_;   // guards fn_
    std::function<void(bool)> fn_;
    IMPLEMENT_REFCOUNTING(ResourceCallback);
};

// Save dialogs run each on a thread of its own: the modal loop of one on the
// UI thread would hold every browser's page output until the user answers.
// Shut-down cancels those still open and waits for their threads.
struct SaveDialog {
    HANDLE thread = nullptr;
    std::atomic<HWND> window{nullptr};
    HWND owner = nullptr;
    std::wstring path;
    std::function<void(bool, const std::wstring&)> done;   // on the UI thread
};
std::mutex g_saveDialogsLock;   // guards g_saveDialogs
std::vector<std::shared_ptr<SaveDialog>> g_saveDialogs;

UINT_PTR CALLBACK SaveDialogHook(HWND hook, UINT msg, WPARAM, LPARAM lp)
{
    // the hook's window is a child of the dialog: the dialog is what shut-down cancels
    if (msg == WM_INITDIALOG) {
        SaveDialog* d = reinterpret_cast<SaveDialog*>(reinterpret_cast<OPENFILENAMEW*>(lp)->lCustData);
        d->window = GetParent(hook);
    }
    return 0;
}

unsigned __stdcall SaveDialogThread(void* arg)
{
    std::shared_ptr<SaveDialog> d = *static_cast<std::shared_ptr<SaveDialog>*>(arg);
    delete static_cast<std::shared_ptr<SaveDialog>*>(arg);
    wchar_t buf[MAX_PATH] = {};
    wcsncpy(buf, d->path.c_str(), MAX_PATH - 1);
    OPENFILENAMEW ofn = {sizeof(ofn)};
    ofn.hwndOwner = d->owner;
    ofn.lpstrFile = buf;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLEHOOK;
    ofn.lpfnHook = SaveDialogHook;
    ofn.lCustData = reinterpret_cast<LPARAM>(d.get());
    const bool ok = GetSaveFileNameW(&ofn) != FALSE;
    d->window = nullptr;
    const std::wstring chosen = buf;
    auto done = d->done;
    PostFn(TID_UI, [done, ok, chosen] { done(ok, chosen); });
    return 0;
}

void RunSaveDialog(HWND owner, const std::wstring& path, std::function<void(bool, const std::wstring&)> done)
{
    std::shared_ptr<SaveDialog> d = std::make_shared<SaveDialog>();
    d->owner = owner;
    d->path = path;
    d->done = std::move(done);
    std::lock_guard<std::mutex> g(g_saveDialogsLock);
    // those answered meanwhile are let go
    for (auto it = g_saveDialogs.begin(); it != g_saveDialogs.end();) {
        if (WaitForSingleObject((*it)->thread, 0) != WAIT_OBJECT_0) { ++it; continue; }
        CloseHandle((*it)->thread);
        it = g_saveDialogs.erase(it);
    }
    unsigned tid = 0;
    d->thread = (HANDLE)_beginthreadex(nullptr, 0, SaveDialogThread, new std::shared_ptr<SaveDialog>(d), 0, &tid);
    if (!d->thread) {
        LogLine("download: no thread for the Save dialog (%lu)", GetLastError());
        auto fn = d->done;
        PostFn(TID_UI, [fn] { fn(false, std::wstring()); });
        return;
    }
    g_saveDialogs.push_back(d);
}

std::string HeaderValue(const CefResponse::HeaderMap& h, const char* name)
{
    std::string n = ToLowerAscii(name);
    for (auto& kv : h) if (ToLowerAscii(kv.first.ToString()) == n) return kv.second.ToString();
    return std::string();
}

}  // namespace

namespace cefimpl {

// ---------------------------------------------------------------------------
// Load pipeline (IO thread)


class LoadJob
{
public:
    // fetchRequest >= 0: a script file or a child frame's document (frame
    // set) the page asked for; its bytes go back to the render process
    // instead of becoming the page.
    static void Start(CefRefPtr<BrowserImpl> browser, CefRefPtr<CefRequest> request, int loadId, bool forceDownload,
                      int fetchRequest, const ChildFrameLoad* frame, NavigationAsker asker, int slot = 0,
                      std::function<void(std::shared_ptr<LoadResult>)> document = nullptr,
                      std::shared_ptr<LoadTicket> ticket = nullptr)
    {
        std::shared_ptr<LoadJob> job(new LoadJob());
        job->slot_ = slot;
        job->ticket_ = std::move(ticket);
        job->document_ = std::move(document);
        if (frame) job->frame_ = *frame;
        job->asker_ = asker;
        job->browser_ = browser;
        job->request_ = request;
        job->loadId_ = loadId;
        job->forceDownload_ = forceDownload;
        job->fetchRequest_ = fetchRequest;
        job->self_ = job;
        if (!PostFn(TID_IO, [job] { job->Begin(); })) job->self_.reset();
    }

private:
    bool CalledOff() const { return ticket_ && ticket_->cancelled(); }

    // A load called off ends where it stands: its fetch is stopped, what it
    // read is freed, and nobody hears of it.
    void Abort()
    {
        if (handler_.get()) handler_->Cancel();
        if (callback_.get()) callback_->Arm(nullptr);
        handler_ = nullptr;
        result_.reset();
        self_.reset();
    }

    void Begin()
    {
        if (CalledOff()) return Abort();
        if (ticket_ && !ticket_->onCancel) {
            std::weak_ptr<LoadJob> job = self_;
            ticket_->onCancel = [job] {
                if (std::shared_ptr<LoadJob> j = job.lock()) j->Abort();
            };
        }
        // looked up and committed as an engine would read the address
        const std::string canonical = CanonicalUrl(request_->GetURL().ToString());
        if (canonical.empty()) return Fail(ERR_INVALID_URL);
        request_->SetURL(canonical);
        CefRefPtr<CefFrame> frame = browser_->GetMainFrame();
        CefRefPtr<CefClient> client = browser_->GetClient();
        CefRefPtr<CefRequestHandler> rh = client.get() ? client->GetRequestHandler() : nullptr;
        if (rh.get() && rh->OnBeforeResourceLoad(browser_.get(), frame, request_)) return Fail(ERR_ABORTED);
        if (rh.get()) handler_ = rh->GetResourceHandler(browser_.get(), frame, request_);
        if (!handler_.get()) handler_ = CreateSchemeHandler(browser_.get(), frame, request_);
        if (!handler_.get()) {
            int code = ERR_NONE;
            // charged to the process that asked for it (a frame process's document to the one whose frame asked)
            handler_ = CreateBuiltinHandler(request_, &code, FetchParty{browser_->GetIdentifier(), slot_});
            if (!handler_.get()) {
                // as an engine does, only the main frame's navigation may hand its
                // address to the system (a frame's or a script's fetch never does)
                // and, as engines ask, only after a user gesture in the frame that
                // asked for it (the embedder's own loads may)
                if (code == ERR_UNKNOWN_URL_SCHEME && fetchRequest_ < 0 && !forceDownload_) {
                    CefRefPtr<BrowserImpl> b = browser_;
                    std::string url = request_->GetURL().ToString();
                    const NavigationAsker asker = asker_;
                    PostFn(TID_UI, [b, rh, url, asker] {
                        // one program per click, as engines allow
                        if (!b->SpendGesture(asker)) {
                            // on the console of the frame that asked
                            FrameRecord rec;
                            const bool known = asker.frame && b->FindFrame(asker.frame, &rec);
                            b->RefuseOnConsole("Not allowed to launch '" + url.substr(0, 200) +
                                                   "': the frame that asked for it has had no user gesture",
                                               known ? &rec : nullptr);
                            return;
                        }
                        bool allow = false;
                        if (rh.get()) rh->OnProtocolExecution(b.get(), url, allow);
                        if (!allow) return;
                        LogLine("browser %d: %s handed to the system", b->GetIdentifier(), url.substr(0, 200).c_str());
                        ShellExecuteW(nullptr, L"open", CefString(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
                    });
                }
                return Fail(code == ERR_NONE ? ERR_FAILED : code);
            }
        }
        callback_ = new ResourceCallback(nullptr);
        std::shared_ptr<LoadJob> self = self_;
        callback_->Arm([self](bool ok) { ok ? self->Headers() : self->Fail(ERR_ABORTED); });
        if (!handler_->ProcessRequest(request_, callback_.get())) {
            callback_->Arm(nullptr);
            return Fail(ERR_ABORTED);
        }
    }

    void Headers()
    {
        if (CalledOff()) return Abort();
        CefRefPtr<CefResponse> response = NewResponse();
        int64 length = -1;
        CefString redirect;
        handler_->GetResponseHeaders(response, length, redirect);
        if (!redirect.empty()) {
            if (++redirects_ > 20) return Fail(ERR_TOO_MANY_REDIRECTS);
            CefRefPtr<CefClient> client = browser_->GetClient();
            CefRefPtr<CefRequestHandler> rh = client.get() ? client->GetRequestHandler() : nullptr;
            CefString newUrl = ResolveUrl(request_->GetURL().ToString(), redirect.ToString());
            // as engines do, a server sends a load only to another web
            // address: never to a local file (only a file: page loads those,
            // and it asks for them itself), nor to a document the address
            // itself holds (data:, about:), which would run in the process
            // of whoever asked
            const std::string scheme = UrlScheme(newUrl.ToString());
            if (scheme != "http" && scheme != "https" && !IsCustomScheme(scheme)) return Fail(ERR_UNSAFE_REDIRECT);
            // the handler hears of the main frame's redirects; a script file's
            // or a child frame's is none of the main frame's
            if (rh.get() && fetchRequest_ < 0)
                rh->OnResourceRedirect(browser_.get(), browser_->GetMainFrame(), request_->GetURL(), newUrl);
            request_->SetURL(newUrl);
            handler_ = nullptr;
            return Begin();
        }
        result_ = std::make_shared<LoadResult>();
        if (ticket_) result_->share = ticket_->share();
        result_->url = request_->GetURL().ToString();
        result_->status = response->GetStatus() ? response->GetStatus() : 200;
        result_->mime = response->GetMimeType().ToString();
        CefResponse::HeaderMap headers;
        response->GetHeaderMap(headers);
        result_->disposition = HeaderValue(headers, "Content-Disposition");
        result_->forceDownload = forceDownload_;
        result_->asker = asker_;
        for (auto& kv : headers) {
            if (ToLowerAscii(kv.first.ToString()) != "set-cookie") continue;
            CefCookie probe;
            if (!handler_->CanSetCookie(probe)) continue;
            // a page's own document is its site's; what a render process asked for, that process's party's
            const bool page = fetchRequest_ < 0 && !frame_.id;
            StoreCookieLine(result_->url, kv.second.ToString(), page ? SiteOf(result_->url) : browser_->CookieParty(slot_),
                            page ? std::string() : browser_->CookieCharge(slot_, frame_.id));
        }
        Read();
    }

    void Read()
    {
        char buf[32768];
        for (;;) {
            if (CalledOff()) return Abort();
            int got = 0;
            std::shared_ptr<LoadJob> self = self_;
            callback_->Arm([self](bool ok) { ok ? self->Read() : self->Fail(ERR_ABORTED); });
            bool more = handler_->ReadResponse(buf, (int)sizeof(buf), got, callback_.get());
            if (!more) { callback_->Arm(nullptr); return Done(); }
            if (got <= 0) return;   // the handler continues through the callback
            callback_->Arm(nullptr);
            if (got > (int)sizeof(buf)) got = sizeof(buf);   // a handler that claims more than it had room for
            // charged to the share of the frame it is for as it is read
            if (result_->share) {
                if (!result_->share->Take((size_t)got)) {
                    static RefusalLine refused;
                    refused.Write("browser %d: document %s refused: the frame's share holds %u MiB of documents "
                                  "not yet handed to a render process", browser_->GetIdentifier(),
                                  result_->url.substr(0, 200).c_str(), (unsigned)(ShareBytes::kMax >> 20));
                    handler_->Cancel();
                    return Fail(ERR_FAILED);
                }
                result_->charged += (size_t)got;
            }
            result_->body.append(buf, got);
            if (result_->body.size() > kMaxFrameBytes - 65536) {
                handler_->Cancel();
                return Fail(ERR_FILE_TOO_BIG);
            }
        }
    }

    void Fetched(bool ok, const std::string& body)
    {
        if (document_) {
            // a frame process's document: it runs where its site runs. It
            // waits for the UI thread in its ticket, where a newer load of
            // the frame frees it at once.
            std::function<void(std::shared_ptr<LoadResult>)> done = document_;
            std::shared_ptr<LoadTicket> ticket = ticket_ ? ticket_ : std::make_shared<LoadTicket>(nullptr);
            ticket->Hold(ok ? result_ : nullptr);
            result_.reset();
            PostFn(TID_UI, [done, ticket] {
                std::shared_ptr<LoadResult> r = ticket->Take();
                if (!ticket->cancelled()) done(r);
            });
        } else {
            // where the fetch ended, after its redirects: a child frame's document commits there
            browser_->SendFetchResult(fetchRequest_, ok, body, slot_, ok ? request_->GetURL().ToString() : std::string(),
                                      frame_.id, frame_.initiator);
        }
        self_.reset();
    }

    void Done()
    {
        if (CalledOff()) return Abort();
        if (fetchRequest_ >= 0) return Fetched(result_->status < 400, result_->body);
        CefRefPtr<BrowserImpl> b = browser_;
        int id = loadId_;
        std::shared_ptr<LoadResult> r = result_;
        PostFn(TID_UI, [b, id, r] { b->OnResourceLoaded(id, r); });
        self_.reset();
    }

    void Fail(int code)
    {
        if (CalledOff()) return Abort();
        if (fetchRequest_ >= 0 && frame_.id) {
            // as an engine does, the handler hears of a child frame's failed
            // load (not of a script file's, nor of an error status)
            CefRefPtr<BrowserImpl> b = browser_;
            ChildFrameLoad frame = frame_;
            std::string url = request_->GetURL().ToString();
            PostFn(TID_UI, [b, frame, code, url] { b->OnChildFrameLoadError(frame, code, url); });
        }
        if (fetchRequest_ >= 0) return Fetched(false, std::string());
        CefRefPtr<BrowserImpl> b = browser_;
        int id = loadId_;
        std::string url = request_->GetURL().ToString();
        PostFn(TID_UI, [b, id, code, url] { b->FailLoad(id, code, url); });
        self_.reset();
    }

    CefRefPtr<BrowserImpl> browser_;
    CefRefPtr<CefRequest> request_;
    CefRefPtr<CefResourceHandler> handler_;
    CefRefPtr<ResourceCallback> callback_;
    std::shared_ptr<LoadResult> result_;
    std::shared_ptr<LoadJob> self_;   // keeps the job alive until it ends
    int loadId_ = 0;
    int redirects_ = 0;
    bool forceDownload_ = false;
    int fetchRequest_ = -1;
    ChildFrameLoad frame_;   // id 0: no child frame's document
    NavigationAsker asker_ = kAskedByEmbedder;
    int slot_ = 0;           // the render process that asked for the fetch
    std::function<void(std::shared_ptr<LoadResult>)> document_;   // a frame process's document
    std::shared_ptr<LoadTicket> ticket_;   // with document_: how the browser calls the load off
};


void StartLoadJob(CefRefPtr<BrowserImpl> browser, CefRefPtr<CefRequest> request, int loadId, bool forceDownload,
                  int fetchRequest, const ChildFrameLoad* frame, NavigationAsker asker, int slot)
{
    LoadJob::Start(browser, request, loadId, forceDownload, fetchRequest, frame, asker, slot);
}

void StartFrameDocumentLoad(CefRefPtr<BrowserImpl> browser, CefRefPtr<CefRequest> request, const ChildFrameLoad& frame,
                            std::function<void(std::shared_ptr<LoadResult>)> done, int asking,
                            std::shared_ptr<LoadTicket> ticket)
{
    LoadJob::Start(browser, request, 0, false, 0, &frame, kAskedByEmbedder, asking, std::move(done),
                   std::move(ticket));
}

void LoadTicket::Cancel(const std::shared_ptr<LoadTicket>& t)
{
    if (!t || t->cancelled_.exchange(true)) return;
    t->Take();   // what waits for the UI thread goes now
    PostFn(TID_IO, [t] {
        std::function<void()> stop;
        stop.swap(t->onCancel);
        if (stop) stop();
    });
}

void LoadTicket::Hold(std::shared_ptr<LoadResult> r)
{
    std::lock_guard<std::mutex> g(lock_);
    if (!cancelled_) held_ = std::move(r);
}

std::shared_ptr<LoadResult> LoadTicket::Take()
{
    std::shared_ptr<LoadResult> r;
    std::lock_guard<std::mutex> g(lock_);
    r.swap(held_);
    return r;
}

void BrowserImpl::BeginDownload(const std::string& url, const std::string& mime, const std::string& disposition,
                                std::string body)
{
    CefRefPtr<CefDownloadHandler> dh = client_.get() ? client_->GetDownloadHandler() : nullptr;
    if (!dh.get()) { LogLine("browser %d: download of %s dropped (no handler)", id_, url.c_str()); return; }
    static uint32 nextId = 1;
    CefRefPtr<DownloadItemImpl> item = new DownloadItemImpl();
    item->id = nextId++;
    item->url = url;
    item->mime = mime;
    item->disposition = disposition;
    item->total = (int64)body.size();
    item->start.Now();
    std::string name;
    size_t fn = ToLowerAscii(disposition).find("filename=");
    if (fn != std::string::npos) {
        name = disposition.substr(fn + 9);
        size_t semi = name.find(';');
        if (semi != std::string::npos) name = name.substr(0, semi);
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    } else {
        std::string bare = url.substr(0, url.find_first_of("?#"));
        name = PercentDecode(bare.substr(bare.rfind('/') + 1));
    }
    // the suggested name never carries a folder
    for (char sep : {'/', '\\', ':'}) {
        size_t p = name.rfind(sep);
        if (p != std::string::npos) name = name.substr(p + 1);
    }
    if (name.empty() || name == "." || name == "..") name = "download";
    item->suggested = name;
    CefRefPtr<BrowserImpl> self = this;
    std::shared_ptr<std::string> data = std::make_shared<std::string>(std::move(body));
    CefRefPtr<DownloadCallbacks> cbs;
    auto save = [self, item, data, dh](const std::wstring& path) {
        item->fullPath = path;
        dh->OnDownloadUpdated(self.get(), item.get(), nullptr);
        PostFn(TID_FILE, [self, item, data, dh, path] {
            HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD wrote = 0;
            bool ok = h != INVALID_HANDLE_VALUE &&
                      (data->empty() || WriteFile(h, data->data(), (DWORD)data->size(), &wrote, nullptr));
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            PostFn(TID_UI, [self, item, dh, ok, wrote] {
                item->inProgress = false;
                item->received = wrote;
                item->complete = ok;
                item->canceled = !ok;
                item->end.Now();
                dh->OnDownloadUpdated(self.get(), item.get(), nullptr);
            });
        });
    };
    cbs = new DownloadCallbacks([self, item, dh, name, save](const std::wstring& chosen, bool showDialog) {
        std::wstring path = chosen.empty() ? CefString(name).ToWString() : chosen;
        if (!showDialog) return save(path);
        RunSaveDialog(self->hwnd_, path, [self, item, dh, save](bool ok, const std::wstring& picked) {
            if (ok) return save(picked);
            item->inProgress = false;
            item->canceled = true;
            dh->OnDownloadUpdated(self.get(), item.get(), nullptr);
        });
    });
    dh->OnBeforeDownload(this, item.get(), name, cbs.get());
}

void EndSaveDialogs()
{
    std::vector<std::shared_ptr<SaveDialog>> open;
    {
        std::lock_guard<std::mutex> g(g_saveDialogsLock);
        open.swap(g_saveDialogs);
    }
    for (auto& d : open) {
        // the dialog may be still on its way up: asked again until its thread ends
        for (int tries = 0; tries < 50 && WaitForSingleObject(d->thread, 100) == WAIT_TIMEOUT; ++tries)
            if (HWND w = d->window) PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
        if (WaitForSingleObject(d->thread, 0) == WAIT_TIMEOUT) LogLine("download: a Save dialog did not close");
        CloseHandle(d->thread);
    }
}

void BrowserImpl::StartDownload(const CefString& url)
{
    CefRefPtr<BrowserImpl> self = this;
    std::string u = url.ToString();
    PostFn(TID_UI, [self, u] {
        CefRefPtr<CefRequest> r = CefRequest::Create();
        r->SetURL(u);
        StartLoadJob(self, r, self->loadId_, true);
    });
}


}  // namespace cefimpl
