// Browser process: what a browser's render process tells it, one handler per
// frame kind, and the callbacks through which the handlers answer the page's
// dialogs, popups and permission asks.
#include "BrowserHost.h"

#include "UrlOrigin.h"

#include <climits>

namespace cefimpl {

namespace {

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

// The answer to a page's permission ask (location or storage quota alike),
// sent back under the ask's id.
CefRefPtr<BoolCallbackImpl> PermissionAnswer(CefRefPtr<BrowserImpl> self, int req, int slot)
{
    return new BoolCallbackImpl([self, req, slot](bool allow) {
        ByteWriter w;
        w.U8(F_GEO_RESULT);
        w.I32(self->GetIdentifier());
        w.I32(req);
        w.U8(allow ? 1 : 0);
        self->SendToSlot(slot, w.data());
    });
}

// A child frame of a browser's page as the browser process sees it: its
// identifier, URL and origin as its render process committed them, its
// parent from the records (one that has gone meanwhile has an opaque origin,
// so a walk up the chain never passes it). It loads nothing: a load the
// handler asks of it (an error page) is logged and dropped.
class ChildFrameImpl : public FrameWithoutEditing
{
public:
    ChildFrameImpl(CefRefPtr<BrowserImpl> browser, const FrameRecord& rec) : browser_(browser), rec_(rec) {}
    bool IsValid() override
    {
        FrameRecord now;
        return browser_->FindFrame(rec_.id, &now) && now.parent == rec_.parent && now.url == rec_.url;
    }
    void GetSource(CefRefPtr<CefStringVisitor>) override {}
    void GetText(CefRefPtr<CefStringVisitor>) override {}
    void LoadRequest(CefRefPtr<CefRequest> request) override { Dropped(request.get() ? request->GetURL() : CefString()); }
    void LoadURL(const CefString& url) override { Dropped(url); }
    void LoadString(const CefString&, const CefString& url) override { Dropped(url); }
    void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
    bool IsMain() override { return false; }
    bool IsFocused() override { return false; }
    CefString GetName() override { return CefString(); }
    int64 GetIdentifier() override { return rec_.id; }
    CefRefPtr<CefFrame> GetParent() override
    {
        CefRefPtr<CefFrame> parent = browser_->FrameFor(rec_.parent ? rec_.parent : MainFrameIdOf(browser_->GetIdentifier()));
        if (parent.get()) return parent;
        FrameRecord gone;
        gone.id = rec_.parent;
        gone.parent = MainFrameIdOf(browser_->GetIdentifier());
        return new ChildFrameImpl(browser_, gone);
    }
    CefString GetURL() override { return rec_.url.str(); }
    CefString GetSecurityOrigin() override { return rec_.origin.str(); }
    bool IsStartedByOtherOrigin() override { return rec_.startedElsewhere; }
    CefRefPtr<CefBrowser> GetBrowser() override { return browser_.get(); }
    CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
    void VisitDOM(CefRefPtr<CefDOMVisitor>) override {}

private:
    void Dropped(const CefString& url) { browser_->LogDroppedChildLoad(rec_, url); }
    CefRefPtr<BrowserImpl> browser_;
    FrameRecord rec_;
    IMPLEMENT_REFCOUNTING(ChildFrameImpl);
};

// The part of a frame's address its cookies and permission asks go by: the
// query and fragment go, and the path is cut past the longest path a cookie
// may name, so a cookie matches it as it would the whole address.
std::string AskUrlOf(const std::string& url)
{
    size_t end = url.find_first_of("?#");
    if (end == std::string::npos) end = url.size();
    const size_t scheme = url.find("://");
    const size_t path = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
    if (path != std::string::npos && path < end && end - path > kMaxCookieAttributeBytes + 1)
        end = path + kMaxCookieAttributeBytes + 1;
    return url.substr(0, end);
}

// How long a real click lets its frame do what needs a user gesture.
const ULONGLONG kGestureMs = 10000;

// The record of the frame and of every frame inside it go.
// rec's origin when rec and every frame above it are of that origin and
// none of their documents was started by another; empty otherwise.
std::string WholeOriginOf(const std::map<int64, FrameRecord>& frames, const FrameRecord& rec)
{
    if (rec.origin.empty() || rec.startedElsewhere) return std::string();
    const FrameRecord* at = &rec;
    for (int hops = 0; at->parent; ++hops) {
        auto up = frames.find(at->parent);
        if (hops >= 64 || up == frames.end()) return std::string();
        at = &up->second;
        if (at->origin != rec.origin || at->startedElsewhere) return std::string();
    }
    return rec.origin;
}

void ForgetFrameTree(std::map<int64, FrameRecord>& frames, int64 id)
{
    std::set<int64> gone{id};
    for (bool more = true; more;) {
        more = false;
        for (auto& kv : frames)
            if (gone.count(kv.second.parent) && gone.insert(kv.first).second) more = true;
    }
    for (int64 f : gone) frames.erase(f);
}

}  // namespace

// One handler per frame kind from the render process; each reads its own
// fields and returns early on a malformed frame.
void BrowserImpl::OnFrame(const std::string& body, int slot, const RenderHost* host)
{
    if (destroyed_) return;
    ByteReader r(body);
    uint8_t kind = r.U8();
    int bid = r.I32();
    if (!r.ok() || bid != id_) return;
    // a frame process speaks only for the frames it runs, never for the page
    auto proc = frameProcs_.find(slot);
    if (slot != 0 && (proc == frameProcs_.end() || proc->second.host.get() != host || !FrameProcessMayAsk(kind))) {
        static RefusalLine refused;
        refused.Write("browser %d: frame kind %d of frame process %d refused", id_, kind, slot);
        return;
    }
    sender_ = slot;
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
        {R_FRAME_COMMIT, &BrowserImpl::OnRenderFrameCommit},
        {R_FRAME_GONE, &BrowserImpl::OnRenderFrameGone},
        {R_ENDED_IN_FRAME, &BrowserImpl::OnRenderEndedInFrame},
        {R_FRAME_LOAD, &BrowserImpl::OnRenderFrameLoad},
        {R_FRAME_VIEW, &BrowserImpl::OnRenderFrameView},
        {R_PONG, &BrowserImpl::OnRenderPong},
    };
    for (const auto& h : kHandlers) {
        if (h.kind == kind) {
            (this->*h.handle)(r);
            return;
        }
    }
    static RefusalLine unknown;
    unknown.Write("browser %d: unknown frame kind %d refused", id_, kind);
}

// ---------------------------------------------------------------------------
// The frame table

void RefusalLine::LogRefusal(const char* line, unsigned long n) { LogLine("%s (%lu refused so far)", line, n); }

void BrowserImpl::LogDroppedChildLoad(const FrameRecord& rec, const CefString& url)
{
    // a frame can have its loads fail at will, and the embedder answers each
    // with an error page: its share's lines are rate-limited, not another's
    FrameRecord now;
    const int64 share = ShareRootOf(FindFrame(rec.id, &now) ? now : rec);
    std::shared_ptr<RefusalLine> line;   // outlives its frame's going on another thread
    {
        std::lock_guard<std::mutex> g(droppedLock_);
        std::shared_ptr<RefusalLine>& l = droppedLines_[share];
        if (!l) l = std::make_shared<RefusalLine>();
        line = l;
    }
    // only what is shown is converted: the address may be megabytes
    const std::string shown = CefString(std::wstring(url.c_str(), std::min<size_t>(url.length(), 200))).ToString();
    line->Write("browser %d: load of %s into child frame %lld dropped (child frames load only from their page)", id_,
                shown.c_str(), (long long)rec.id);
}

bool BrowserImpl::FindFrame(int64 id, FrameRecord* out)
{
    std::lock_guard<std::mutex> g(framesLock_);
    auto it = frames_.find(id);
    if (it == frames_.end()) return false;
    *out = it->second;
    return true;
}

std::string BrowserImpl::InitiatorOf(const FrameRecord& rec)
{
    std::lock_guard<std::mutex> g(framesLock_);
    return WholeOriginOf(frames_, rec);
}

CefRefPtr<CefFrame> BrowserImpl::FrameFor(int64 id)
{
    if (id == MainFrameIdOf(id_)) return frame_.get();
    FrameRecord rec;
    if (!FindFrame(id, &rec)) return nullptr;
    return new ChildFrameImpl(this, rec);
}

void BrowserImpl::NoteGesture(int64 frameId)
{
    std::lock_guard<std::mutex> g(framesLock_);
    auto it = frames_.find(frameId ? frameId : MainFrameIdOf(id_));
    if (it != frames_.end()) it->second.gestureAt = GetTickCount64();
}

bool BrowserImpl::HadGesture(int64 id, bool consume)
{
    std::lock_guard<std::mutex> g(framesLock_);
    auto it = frames_.find(id);
    if (it == frames_.end() || !it->second.gestureAt || GetTickCount64() - it->second.gestureAt > kGestureMs)
        return false;
    if (consume) it->second.gestureAt = 0;
    return true;
}

ULONGLONG BrowserImpl::GestureAt(int64 id)
{
    std::lock_guard<std::mutex> g(framesLock_);
    auto it = frames_.find(id);
    if (it == frames_.end() || !it->second.gestureAt || GetTickCount64() - it->second.gestureAt > kGestureMs) return 0;
    return it->second.gestureAt;
}

bool BrowserImpl::SpendGesture(const NavigationAsker& asker)
{
    if (asker.kind != kAskedWithGesture) return asker.kind == kAskedByEmbedder;
    std::lock_guard<std::mutex> g(framesLock_);
    const ULONGLONG now = GetTickCount64();
    for (auto it = spentGestures_.begin(); it != spentGestures_.end();)
        it = now - it->second > kGestureMs ? spentGestures_.erase(it) : std::next(it);
    if (now - asker.gestureAt > kGestureMs || !spentGestures_.insert({asker.frame, asker.gestureAt}).second) return false;
    // nor a window from the same click
    auto f = frames_.find(asker.frame);
    if (f != frames_.end() && f->second.gestureAt == asker.gestureAt) f->second.gestureAt = 0;
    return true;
}

bool BrowserImpl::SenderRecord(int64 id, const char* what, FrameRecord* out)
{
    // a frame the sending process runs: no process speaks for another's
    if (FindFrame(id, out) && out->process == sender_) return true;
    static RefusalLine refused;
    refused.Write("browser %d: %s refused: frame %lld is none its render process %d committed", id_, what,
                  (long long)id, sender_);
    return false;
}

SharedText BrowserImpl::BaseUrlOf(const FrameRecord& rec)
{
    FrameRecord at = rec;
    for (int hops = 0; hops < 8 && ToLowerAscii(at.url.substr(0, 6)) == "about:" && at.parent; ++hops)
        if (!FindFrame(at.parent, &at)) break;
    return at.url;
}

bool BrowserImpl::MayLoadFrame(const FrameRecord& asking, int64 target)
{
    FrameRecord t;
    if (!FindFrame(target, &t)) return true;   // a new frame: the asking one holds it
    const int kMaxHops = 8;   // frames nest at most 4 deep
    FrameRecord at = t;
    for (int hops = 0; hops < kMaxHops; ++hops) {
        if (at.id == asking.id) return true;   // itself or a frame inside it
        if (!at.parent || !FindFrame(at.parent, &at)) break;
    }
    bool above = false;
    at = asking;
    for (int hops = 0; hops < kMaxHops && !above && at.parent && FindFrame(at.parent, &at); ++hops)
        above = at.id == target;
    if (!above || (asking.sandbox & kSandboxed) || asking.origin.empty()) return false;
    at = t;
    for (int hops = 0; hops < kMaxHops; ++hops) {
        if (at.origin == asking.origin) return true;
        if (!at.parent || !FindFrame(at.parent, &at)) break;
    }
    return false;
}

void BrowserImpl::RefuseOnConsole(const std::string& message, const FrameRecord* rec)
{
    FrameRecord main;
    if (!rec) {
        if (!FindFrame(MainFrameIdOf(id_), &main)) {
            main.id = MainFrameIdOf(id_);
            main.url = CurrentUrl();
        }
        rec = &main;
    }
    CefRefPtr<CefDisplayHandler> dh = client_.get() ? client_->GetDisplayHandler() : nullptr;
    // as the page's own console lines are, its source the frame's address:
    // cut, as a refusal a small ask causes costs no more than the ask
    const size_t kMaxSourceBytes = 2048;
    const std::string source = rec->url.substr(0, kMaxSourceBytes);
    if (dh.get() && dh->OnConsoleMessage(this, message, source, 0)) return;
    LogConsoleLine(*rec, message, source, 0);
}

// A frame's document as its render process commits it: whether that
// process may commit it, where the document is, the lines on what its report
// got wrong, and the bound on how often a frame process's frames commit.
void BrowserImpl::OnRenderFrameCommit(ByteReader& r)
{
    FrameRecord rec;
    rec.id = r.I64();
    rec.parent = r.I64();
    rec.url = r.Str();
    const std::string reported = r.Str();
    rec.sandbox = r.U32();
    rec.process = sender_;
    const bool newPage = rec.id == MainFrameIdOf(id_);
    const std::string mainUrl = CurrentUrl();   // the main frame's document, where its load ended
    bool known = false;
    {
        std::unique_lock<std::mutex> g(framesLock_);
        if (!r.ok() || !MayCommitLocked(rec, reported, &known)) {
            static RefusalLine malformed;
            malformed.Write("browser %d: malformed frame commit refused (frame %lld, parent %lld, process %d)", id_,
                            (long long)rec.id, (long long)rec.parent, sender_);
            // the process that runs the frame shows a document the browser
            // refused: what it drew of the one before is no longer there
            auto had = frames_.find(rec.id);
            const bool left = r.ok() && had != frames_.end() && had->second.process == sender_;
            if (left) had->second.document = ++lastDocument_;
            // the page's own process has left the page before: nothing of
            // that page speaks for the next (its cookies, its bridge)
            if (r.ok() && newPage && sender_ == 0) {
                frames_.clear();
                fetchedDocs_.clear();
                g.unlock();
                EndAllFrameProcesses();
            } else if (left && !newPage) {
                // a child frame has left its document before: the frame and
                // those inside it go, so nothing is asked in their names
                g.unlock();
                ForgetFrames({rec.id}, -1);
            }
            return;
        }
        const SharedText reportedUrl = rec.url;
        if (!DecideCommitAddressLocked(&rec, mainUrl)) {
            static RefusalLine unfetched;
            unfetched.Write("browser %d: commit of frame %lld refused: no document was fetched for it", id_,
                            (long long)rec.id);
            // nothing is asked in its name from now on, nor in that of a frame inside it
            ForgetFrameTree(frames_, rec.id);
            return;
        }
        LogCommitCorrections(rec, reportedUrl, reported);
        // a new main document takes every frame of the one before with it; a
        // frame's new document starts without the gesture of the one before
        if (newPage) {
            frames_.clear();
            fetchedDocs_.clear();
        }
        rec.document = ++lastDocument_;
        frames_[rec.id] = rec;
    }
    if (newPage) EndAllFrameProcesses();
    else if (sender_ != 0 && known) ChargeCommit(rec);   // frames that load documents without end are ended
}

bool BrowserImpl::MayCommitLocked(const FrameRecord& rec, const std::string& reported, bool* known)
{
    // the main frame only from the page's own process; a frame another
    // process runs only from the process the browser gave it to; a new
    // frame from its parent's process, with an identifier of its range
    auto had = frames_.find(rec.id);
    auto parentAt = frames_.find(rec.parent);
    *known = had != frames_.end();
    if (rec.url.size() > kMaxUrlBytes || reported.size() > kMaxUrlBytes) return false;
    if (rec.id == MainFrameIdOf(id_)) return rec.parent == 0 && sender_ == 0;
    if (!IsChildFrameIdOf(id_, rec.id) || rec.parent == rec.id || parentAt == frames_.end()) return false;
    return *known ? had->second.process == sender_ && had->second.parent == rec.parent
                  : parentAt->second.process == sender_ && ProcessSlotOfFrameId(rec.id) == sender_;
}

bool BrowserImpl::DecideCommitAddressLocked(FrameRecord* rec, const std::string& mainUrl)
{
    // This process made the fetch: the document is at the address where it
    // ended (after its redirects) and of that address's origin, whatever the
    // render process says. A srcdoc document is its parent's attribute.
    // A child frame's document started by a frame not wholly of its
    // address's origin is marked so (the embedder serves such a document
    // less): the frame that asked is judged by its record when it asked; a
    // srcdoc one's is its parent.
    std::string initiator;
    if (rec->id == MainFrameIdOf(id_)) {
        rec->url = mainUrl;
    } else if (rec->url != "about:srcdoc") {
        auto f = fetchedDocs_.find(rec->id);
        if (f == fetchedDocs_.end()) return false;
        rec->url = f->second.url;
        initiator = f->second.initiator;
        fetchedDocs_.erase(f);
    } else {
        auto p = frames_.find(rec->parent);
        if (p != frames_.end()) initiator = WholeOriginOf(frames_, p->second);
    }
    // A known frame keeps the sandbox its parent's process gave it at its
    // creation: a later report may narrow it, and only from that process.
    auto had = frames_.find(rec->id);
    std::string parentOrigin;
    bool inherits = false;
    if (rec->parent) {
        const FrameRecord& parent = frames_[rec->parent];
        parentOrigin = parent.origin;
        // an about: document is of its parent's origin only where the parent
        // runs: another process has no parent's markup to show
        inherits = parent.process == sender_;
        if (had != frames_.end()) rec->sandbox = had->second.sandbox | (inherits ? rec->sandbox : 0);
        rec->sandbox |= parent.sandbox;   // a frame inside a sandbox has it too
    }
    // the mark goes by the address's origin, not the committed one: a
    // sandbox makes the page's own frame opaque, not another's doing
    const std::string addressOrigin = DocumentOrigin(rec->url, rec->parent && inherits ? &parentOrigin : nullptr);
    rec->origin = (rec->sandbox & kSandboxOpaque) ? std::string() : addressOrigin;
    if (rec->parent && !inherits && ToLowerAscii(rec->url.substr(0, 6)) == "about:") {
        static RefusalLine opaque;
        opaque.Write("browser %d: frame %lld committed %.200s from process %d, not its parent's: its origin is opaque",
                     id_, (long long)rec->id, rec->url.c_str(), sender_);
    }
    rec->startedElsewhere = rec->id != MainFrameIdOf(id_) && (initiator.empty() || initiator != addressOrigin);
    rec->askUrl = AskUrlOf(rec->url);
    return true;
}

void BrowserImpl::LogCommitCorrections(const FrameRecord& rec, const std::string& reportedUrl,
                                       const std::string& reportedOrigin)
{
    if (rec.url != reportedUrl) {
        static RefusalLine moved;
        moved.Write("browser %d: frame %lld reported its document at %.200s: committed where its fetch ended, %.200s",
                    id_, (long long)rec.id, reportedUrl.c_str(), rec.url.c_str());
    }
    if (rec.origin != reportedOrigin) {
        static RefusalLine other;
        other.Write("browser %d: frame %lld reported the origin %.200s: its document's is %.200s", id_,
                    (long long)rec.id, reportedOrigin.c_str(), rec.origin.c_str());
    }
}

void BrowserImpl::OnRenderFrameGone(ByteReader& r)
{
    const int64 id = r.I64();
    if (!r.ok() || id == MainFrameIdOf(id_)) return;
    // a frame the sender runs, or a frame of another process in an element of its own
    FrameRecord rec, parent;
    if (!FindFrame(id, &rec)) return;
    if (rec.process != sender_ && !(FindFrame(rec.parent, &parent) && parent.process == sender_)) return;
    ForgetFrames({id}, sender_);
}

void BrowserImpl::OnRenderProcessMessage(ByteReader& r)
{
    CefString name = r.WStr();
    CefRefPtr<CefListValue> args = ReadList(r);
    const int64 sender = r.I64();
    if (!r.ok() || !args.get()) {
        static RefusalLine malformed;
        malformed.Write("browser %d: malformed process message refused", id_);
        return;
    }
    FrameRecord rec;
    if (sender != 0 && !SenderRecord(sender, "process message", &rec)) return;
    if (sender == 0 && sender_ != 0) return;   // only the page's own process speaks for itself
    SetReadOnly(args);
    CefRefPtr<CefProcessMessage> msg = MakeMessage(name, args);
    // the handler learns the sender from the record, whatever the arguments claim
    CefRefPtr<CefFrame> frame = sender != 0 ? FrameFor(rec.id) : nullptr;
    if (client_.get()) client_->OnProcessMessageReceived(this, frame, PID_RENDERER, msg);
}

void BrowserImpl::OnRenderLoadStart(ByteReader& r)
{
    CefRefPtr<CefDisplayHandler> dh = client_.get() ? client_->GetDisplayHandler() : nullptr;
    CefRefPtr<CefLoadHandler> lh = client_.get() ? client_->GetLoadHandler() : nullptr;
    std::string url = r.Str();
    int loadId = r.I32();
    // The render process shows every document it was sent, also one whose
    // navigation a newer one has superseded here meanwhile: what it shows
    // is the frame's URL (the newer navigation goes on).
    if (!r.ok() || loadId <= committedLoadId_ || loadId > sentLoadId_) return;
    // the document is where this process's load of it ended
    auto sent = sentUrls_.find(loadId);
    if (sent == sentUrls_.end()) return;
    if (url != sent->second) {
        static RefusalLine moved;
        moved.Write("browser %d: load %d reported at %.200s: committed where it ended, %.200s", id_, loadId,
                    url.c_str(), sent->second.c_str());
        url = sent->second;
    }
    sentUrls_.erase(sentUrls_.begin(), sentUrls_.upper_bound(loadId));
    committedLoadId_ = loadId;
    const int navType = loadId == loadId_ ? pendingNavType_ : 0;
    {
        std::lock_guard<std::mutex> g(stateLock_);
        url_ = url;
        hasDocument_ = true;
        if (navType == -1 && historyIndex_ > 0) --historyIndex_;
        else if (navType == 1 && historyIndex_ + 1 < (int)history_.size()) ++historyIndex_;
        else if (navType == 2 && historyIndex_ >= 0) history_[historyIndex_] = url;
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
    const int64 frameId = r.I64();
    // the line is the sending frame's, as its record has it (the source is the page's word)
    FrameRecord rec;
    if (!r.ok() || !SenderRecord(frameId, "console line", &rec)) return;
    bool handled = dh.get() && dh->OnConsoleMessage(this, message, source, line);
    if (!handled) LogConsoleLine(rec, message, source, line);
}

void BrowserImpl::OnRenderView(ByteReader& r)
{
    std::vector<ViewItem> items;
    const size_t lineChars = ViewLineChars();
    if (!ReadViewItems(r, &items, lineChars)) return;
    uint32_t m = r.U32();
    if (!r.ok() || m > r.left()) return;
    std::vector<std::string> log;
    for (uint32_t i = 0; i < m && r.ok(); ++i) {
        std::string l = FirstChars(r.StrPrefix(i < kMaxViewItems ? lineChars * 4 : 0), lineChars);
        if (i < kMaxViewItems) log.push_back(std::move(l));
    }
    if (!r.ok()) return;
    // drawn from the documents the browser knows its frames hold now (the
    // process's commits come before its views)
    for (auto& it : items) {
        FrameRecord f;
        it.document = it.frame == 0 ? (uint64_t)committedLoadId_ : FindFrame(it.frame, &f) ? f.document : 0;
    }
    view_.swap(items);
    scriptLog_.swap(log);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void BrowserImpl::OnRenderPopup(ByteReader& r)
{
    std::string url = r.Str(), name = r.Str();
    const int64 frameId = r.I64();
    const bool embedder = r.U8() != 0;
    FrameRecord rec;
    if (!r.ok() || !SenderRecord(frameId, "popup", &rec)) return;
    CefRefPtr<BrowserImpl> self = this;
    // as engines' popup blockers do: a window only for a click in that very
    // frame; a refusal names the address as asked (resolving it against a
    // long address would cost that address for each ask)
    const std::string blocked = "Blocked opening " + url.substr(0, 200) + " in a new window: the frame (" +
                                rec.url.substr(0, 200) + ") ";
    if (rec.sandbox & kSandboxNoPopups) {
        RefuseOnConsole(blocked + "is sandboxed without allow-popups", &rec);
        return;
    }
    // the embedder's own call into the main frame may, as the embedder may
    if (!(embedder && rec.parent == 0) && !HadGesture(rec.id, true)) {
        RefuseOnConsole(blocked + "has had no user gesture", &rec);
        return;
    }
    // as asked: the popup's own load canonicalises it
    const std::string target = ResolveUrl(BaseUrlOf(rec), url);
    // as the engine does, the handler learns which frame asked for the popup
    CefRefPtr<CefFrame> opener = FrameFor(rec.id);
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
    std::string message = r.Str(), def = r.Str();
    const int64 frameId = r.I64();
    if (!r.ok()) return;
    CefRefPtr<BrowserImpl> self = this;
    const int slot = sender_;
    CefRefPtr<JSDialogCallbackImpl> cb = new JSDialogCallbackImpl([self, req, slot](bool ok, const std::string& input) {
        ByteWriter w;
        w.U8(F_DIALOG_RESULT);
        w.I32(req);
        w.U8(ok ? 1 : 0);
        w.Str(input);
        self->SendToSlot(slot, w.data());
    });
    // a frame of another origin than the page's (an opaque one among them)
    // shows no dialog over the page, as engines do
    FrameRecord rec, main;
    if (!SenderRecord(frameId, "dialog", &rec) ||
        (rec.parent && (rec.origin.empty() || !FindFrame(MainFrameIdOf(id_), &main) || main.origin != rec.origin))) {
        cb->Continue(false, CefString());
        return;
    }
    CefRefPtr<CefJSDialogHandler> jh = client_.get() ? client_->GetJSDialogHandler() : nullptr;
    bool suppress = false;
    if (jh.get() && jh->OnJSDialog(this, rec.url.str(), Global().settings.locale, (cef_jsdialog_type_t)type, message, def,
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
    const int64 asking = r.I64();
    const bool embedder = r.U8() != 0;
    if (!r.ok()) return;
    // the render process's own code (0, outside any page's script) navigates
    // for the embedder; a frame with a gesture in it, or the main frame on the
    // embedder's call, as the user or the embedder asked
    FrameRecord rec;
    if (asking != 0 && !SenderRecord(asking, "navigation", &rec)) return;
    if (asking == 0 && sender_ != 0) return;   // only the page's own process navigates for the embedder
    const bool mainAsks = asking == MainFrameIdOf(id_) && embedder;
    const ULONGLONG clicked = asking == 0 || mainAsks ? 0 : GestureAt(asking);
    NavigationAsker asker = asking == 0 || mainAsks ? kAskedByEmbedder
                            : clicked               ? kAskedWithGesture
                                                    : kAskedWithoutGesture;
    asker.frame = asking;
    asker.gestureAt = clicked;
    if (asking != 0 && rec.parent != 0) {
        // a child frame sends the top away: only of the top's origin, or after
        // a click in it, and a sandbox only with allow-top-navigation
        FrameRecord top;
        const bool sameOrigin = !rec.origin.empty() && FindFrame(MainFrameIdOf(id_), &top) && top.origin == rec.origin;
        const bool boxed = (rec.sandbox & kSandboxed) && (rec.sandbox & kSandboxNoTop);
        if (boxed || (!sameOrigin && asker != kAskedWithGesture)) {
            RefuseOnConsole("Navigation of the top frame to " + url.substr(0, 200) + " refused: the frame (" +
                                rec.url.substr(0, 200) + ") " +
                                (boxed ? "is sandboxed" : "is of another origin and has had no user gesture"),
                            &rec);
            return;
        }
    }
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
    Navigate(req, 0, nullptr, asker);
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
    const int64 frameId = r.I64();
    FrameRecord rec;
    if (!r.ok()) return;
    CefRefPtr<BrowserImpl> self = this;
    if (!SenderRecord(frameId, "location ask", &rec)) { PermissionAnswer(self, req, sender_)->Continue(false); return; }
    const int slot = sender_;
    PostFn(TID_IO, [self, req, url = rec.askUrl, slot] {
        CefRefPtr<BoolCallbackImpl> cb = PermissionAnswer(self, req, slot);
        CefRefPtr<CefGeolocationHandler> gh = self->client_.get() ? self->client_->GetGeolocationHandler() : nullptr;
        if (gh.get()) gh->OnRequestGeolocationPermission(self.get(), url.str(), req, cb.get());
        else cb->Continue(false);
    });
}

void BrowserImpl::OnRenderQuotaRequest(ByteReader& r)
{
    int req = r.I32();
    const int64 frameId = r.I64();
    int64 size = r.I64();
    FrameRecord rec;
    if (!r.ok()) return;
    CefRefPtr<BrowserImpl> self = this;
    if (!SenderRecord(frameId, "storage ask", &rec)) { PermissionAnswer(self, req, sender_)->Continue(false); return; }
    const int slot = sender_;
    PostFn(TID_IO, [self, req, url = rec.askUrl, size, slot] {
        CefRefPtr<BoolCallbackImpl> cb = PermissionAnswer(self, req, slot);
        CefRefPtr<CefRequestHandler> rh = self->client_.get() ? self->client_->GetRequestHandler() : nullptr;
        if (!rh.get() || !rh->OnQuotaRequest(self.get(), url.str(), size, cb.get())) cb->Continue(false);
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
    const int64 frameId = r.I64();
    if (!r.ok()) return;
    // the frame's own document decides whose cookies it reads: an opaque one none
    FrameRecord rec;
    SharedText url;
    if (SenderRecord(frameId, "cookie read", &rec) && !rec.origin.empty()) url = rec.askUrl;
    CefRefPtr<BrowserImpl> self = this;
    const int slot = sender_;
    PostFn(TID_IO, [self, req, url, slot] {
        ByteWriter w;
        w.U8(F_COOKIE_RESULT);
        w.I32(req);
        w.Str(url.empty() ? std::string() : CookieHeaderFor(url.str()));
        self->SendToSlot(slot, w.data());
    });
}

void BrowserImpl::OnRenderFetch(ByteReader& r)
{
    int req = r.I32();
    std::string url = r.Str();
    ChildFrameLoad frame;
    frame.id = r.I64();
    frame.url = r.Str();
    frame.asking = r.I64();
    if (!r.ok()) {
        static RefusalLine malformed;
        malformed.Write("browser %d: malformed fetch refused", id_);
        return;
    }
    // only a child frame's load may fail as a frame's: never the main frame's
    FrameRecord asking;
    if (r.left() != 0 || (frame.id != 0 && !IsChildFrameIdOf(id_, frame.id)) || url.size() > kMaxUrlBytes ||
        frame.url.size() > kMaxUrlBytes || !SenderRecord(frame.asking, "fetch", &asking) ||
        (frame.id != 0 && !MayLoadFrame(asking, frame.id))) {
        static RefusalLine refused;
        refused.Write("browser %d: fetch %d refused: frame %lld asked by %lld, %u trailing bytes, address of %u bytes",
                      id_, req, (long long)frame.id, (long long)frame.asking, (unsigned)r.left(), (unsigned)url.size());
        SendFetchResult(req, false, std::string(), sender_);   // the page waits for an answer: it gets nothing
        return;
    }
    if (frame.id != 0 && LeftOut(url)) {
        static RefusalLine leftOut;
        leftOut.Write("browser %d: frame %.200s left out: a frame of its site was running as the render process ended",
                      id_, url.c_str());
        SendFetchResult(req, false, std::string(), sender_);
        return;
    }
    // who started the document, by the asking frame's record as it is now
    if (frame.id) frame.initiator = InitiatorOf(asking);
    CefRefPtr<CefRequest> fetch = CefRequest::Create();
    fetch->SetURL(url);
    StartLoadJob(this, fetch, loadId_, false, req, frame.id ? &frame : nullptr, kAskedByEmbedder, sender_);
}

// The page is loaded again without a frame of the site that ended its
// render process (it would end the next one too); never the main frame's.
// It is left out for a while, which doubles with each further end, and its
// ends are forgotten after a quiet spell: a frame that once reached a fault
// is not lost for the browser's life.
void BrowserImpl::OnRenderEndedInFrame(ByteReader& r)
{
    const std::string url = r.Str();
    if (!r.ok()) return;
    const std::string origin = weborigin::UrlOrigin(url);
    if (origin.empty() || origin == weborigin::UrlOrigin(CurrentUrl())) return;
    LeftOut(url);   // the forgotten make room
    auto it = leftOut_.find(origin);
    if (it == leftOut_.end()) {
        if (leftOut_.size() >= 16) return;
        it = leftOut_.emplace(origin, LeftOutOrigin()).first;
    }
    const ULONGLONG now = GetTickCount64();
    LeftOutOrigin& ends = it->second;
    ++ends.ends;
    ends.lastEnd = now;
    // longer at first than a frame process's: this end cost the whole page
    const ULONGLONG refusal = RefusalAfterEnds(2 * 60000, ends.ends - 1);
    ends.until = now + refusal;
    LogLine("browser %d: the render process ends with script of frame %.200s under way: its origin is left out for %u s "
            "(%d ends)", id_, url.c_str(), (unsigned)(refusal / 1000), ends.ends);
}

bool BrowserImpl::LeftOut(const std::string& url)
{
    const ULONGLONG now = GetTickCount64();
    for (auto it = leftOut_.begin(); it != leftOut_.end();) {
        if (now - it->second.lastEnd > EndsQuietSpellMs()) it = leftOut_.erase(it);   // forgotten
        else ++it;
    }
    auto it = leftOut_.find(weborigin::UrlOrigin(url));
    return it != leftOut_.end() && now < it->second.until;
}

void BrowserImpl::OnChildFrameLoadError(const ChildFrameLoad& frame, int code, const std::string& url)
{
    if (destroyed_) return;
    CefRefPtr<CefLoadHandler> lh = client_.get() ? client_->GetLoadHandler() : nullptr;
    // the frame as committed; a new one (before its first document) under the frame that asked
    FrameRecord rec;
    if (!FindFrame(frame.id, &rec) || rec.url != frame.url) {
        rec = FrameRecord();
        rec.id = frame.id;
        rec.parent = frame.asking;
        rec.url = frame.url;
    }
    CefRefPtr<CefFrame> child = new ChildFrameImpl(this, rec);
    if (lh.get()) lh->OnLoadError(this, child, (cef_errorcode_t)code, ErrorText(code), url);
}

void BrowserImpl::OnRenderCookieSet(ByteReader& r)
{
    const int64 frameId = r.I64();
    bool tooLong = false;
    std::string line = r.Str(kMaxCookieLineBytes, &tooLong);
    if (!r.ok()) return;
    // refused where it comes in: never copied and queued for the store
    if (tooLong) {
        static RefusalLine refused;
        refused.Write("browser %d: cookie line longer than %u bytes refused", id_, (unsigned)kMaxCookieLineBytes);
        return;
    }
    // the frame's own document decides where it sets: an opaque one nowhere
    FrameRecord rec;
    if (!SenderRecord(frameId, "cookie", &rec) || rec.origin.empty()) return;
    PostFn(TID_IO, [url = rec.askUrl, line, party = CookieParty(sender_), charged = CookieCharge(sender_, rec.id)] {
        StoreCookieLine(url, line, party, charged);
    });
}

void BrowserImpl::OnRenderGone(int status)
{
    {
        std::lock_guard<std::mutex> g(stateLock_);
        render_.reset();
    }
    EndAllFrameProcesses();   // the page's frames go with it
    renderGone_ = true;
    // its drawing stays in sight, but a press on it goes to no process (no
    // slot, not even a frame's awaiting one, is this): the next process
    // numbers its frames and nodes from the start again
    for (auto& it : view_) it.process = INT_MIN;
    hitRects_.clear();
    sentUrls_.clear();
    textVisitors_.clear();
    unloadWaits_.clear();
    ++loadId_;
    InvalidateRect(hwnd_, nullptr, TRUE);
    CefRefPtr<CefRequestHandler> rh = client_.get() ? client_->GetRequestHandler() : nullptr;
    if (rh.get()) rh->OnRenderProcessTerminated(this, (cef_termination_status_t)status);
    FinishLoading();
}

}  // namespace cefimpl
