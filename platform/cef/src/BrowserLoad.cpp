// Browser process: the load pipeline on the IO thread (request handlers,
// scheme factories, the layer's own loaders) and downloads.
#include "BrowserHost.h"

#include <commdlg.h>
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
                      int fetchRequest = -1, const ChildFrameLoad* frame = nullptr)
    {
        std::shared_ptr<LoadJob> job(new LoadJob());
        if (frame) job->frame_ = *frame;
        job->browser_ = browser;
        job->request_ = request;
        job->loadId_ = loadId;
        job->forceDownload_ = forceDownload;
        job->fetchRequest_ = fetchRequest;
        job->self_ = job;
        PostFn(TID_IO, [job] { job->Begin(); });
    }

private:
    void Begin()
    {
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
            handler_ = CreateBuiltinHandler(request_, &code);
            if (!handler_.get()) {
                // as an engine does, only the main frame's navigation may hand its
                // address to the system (a frame's or a script's fetch never does)
                if (code == ERR_UNKNOWN_URL_SCHEME && fetchRequest_ < 0 && !forceDownload_) {
                    CefRefPtr<BrowserImpl> b = browser_;
                    std::string url = request_->GetURL().ToString();
                    PostFn(TID_UI, [b, rh, url] {
                        bool allow = false;
                        if (rh.get()) rh->OnProtocolExecution(b.get(), url, allow);
                        if (allow) ShellExecuteW(nullptr, L"open", CefString(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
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
        CefRefPtr<CefResponse> response = NewResponse();
        int64 length = -1;
        CefString redirect;
        handler_->GetResponseHeaders(response, length, redirect);
        if (!redirect.empty()) {
            if (++redirects_ > 20) return Fail(ERR_TOO_MANY_REDIRECTS);
            CefRefPtr<CefClient> client = browser_->GetClient();
            CefRefPtr<CefRequestHandler> rh = client.get() ? client->GetRequestHandler() : nullptr;
            CefString newUrl = ResolveUrl(request_->GetURL().ToString(), redirect.ToString());
            if (rh.get()) rh->OnResourceRedirect(browser_.get(), browser_->GetMainFrame(), request_->GetURL(), newUrl);
            request_->SetURL(newUrl);
            handler_ = nullptr;
            return Begin();
        }
        result_ = std::make_shared<LoadResult>();
        result_->url = request_->GetURL().ToString();
        result_->status = response->GetStatus() ? response->GetStatus() : 200;
        result_->mime = response->GetMimeType().ToString();
        CefResponse::HeaderMap headers;
        response->GetHeaderMap(headers);
        result_->disposition = HeaderValue(headers, "Content-Disposition");
        result_->forceDownload = forceDownload_;
        for (auto& kv : headers) {
            if (ToLowerAscii(kv.first.ToString()) != "set-cookie") continue;
            CefCookie probe;
            if (handler_->CanSetCookie(probe)) StoreCookieLine(result_->url, kv.second.ToString());
        }
        Read();
    }

    void Read()
    {
        char buf[32768];
        for (;;) {
            int got = 0;
            std::shared_ptr<LoadJob> self = self_;
            callback_->Arm([self](bool ok) { ok ? self->Read() : self->Fail(ERR_ABORTED); });
            bool more = handler_->ReadResponse(buf, (int)sizeof(buf), got, callback_.get());
            if (!more) { callback_->Arm(nullptr); return Done(); }
            if (got <= 0) return;   // the handler continues through the callback
            callback_->Arm(nullptr);
            if (got > (int)sizeof(buf)) got = sizeof(buf);   // a handler that claims more than it had room for
            result_->body.append(buf, got);
            if (result_->body.size() > kMaxFrameBytes - 65536) {
                handler_->Cancel();
                return Fail(ERR_FILE_TOO_BIG);
            }
        }
    }

    void Fetched(bool ok, const std::string& body)
    {
        browser_->SendFetchResult(fetchRequest_, ok, body);
        self_.reset();
    }

    void Done()
    {
        if (fetchRequest_ >= 0) return Fetched(result_->status < 400, result_->body);
        CefRefPtr<BrowserImpl> b = browser_;
        int id = loadId_;
        std::shared_ptr<LoadResult> r = result_;
        PostFn(TID_UI, [b, id, r] { b->OnResourceLoaded(id, r); });
        self_.reset();
    }

    void Fail(int code)
    {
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
};


void StartLoadJob(CefRefPtr<BrowserImpl> browser, CefRefPtr<CefRequest> request, int loadId, bool forceDownload,
                  int fetchRequest, const ChildFrameLoad* frame)
{
    LoadJob::Start(browser, request, loadId, forceDownload, fetchRequest, frame);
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
    cbs = new DownloadCallbacks([self, item, data, dh, name](const std::wstring& chosen, bool showDialog) {
        std::wstring path = chosen.empty() ? CefString(name).ToWString() : chosen;
        if (showDialog) {
            wchar_t buf[MAX_PATH] = {};
            wcsncpy(buf, path.c_str(), MAX_PATH - 1);
            OPENFILENAMEW ofn = {sizeof(ofn)};
            ofn.hwndOwner = self->hwnd_;
            ofn.lpstrFile = buf;
            ofn.nMaxFile = MAX_PATH;
            ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
            if (!GetSaveFileNameW(&ofn)) {
                item->inProgress = false;
                item->canceled = true;
                dh->OnDownloadUpdated(self.get(), item.get(), nullptr);
                return;
            }
            path = buf;
        }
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
    });
    dh->OnBeforeDownload(this, item.get(), name, cbs.get());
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
