// Browser process: frames of another site than the page's. Each such site's
// frames run in a render process of their own (one per site and browser),
// so nothing they do with their thread or memory reaches the page's; the
// page's process holds an empty element in their place, whose drawing the
// browser composes from the other process's. The browser process bounds
// each of those processes and ends one that passes a bound.
#include "BrowserHost.h"

#include "UrlOrigin.h"

#include <algorithm>

namespace cefimpl {

namespace {

// Processes for frames of other sites a page may have at once, besides its own.
const int kMaxFrameProcesses = 4;
// What one of them may take before it is ended.
const size_t kMaxFramesPerProcess = 64;
const size_t kMaxFrameProcessBytes = (size_t)512 << 20;
const ULONGLONG kNoSignMs = 30000;     // its thread held beyond every run's own bound and a fetch's wait
const ULONGLONG kFirstSignMs = 60000;  // a process start under emulation is slow
const ULONGLONG kTickMs = 1000;
// A site whose process ended this often is not loaded again for a while,
// which doubles with each further end up to the longest, and its ends are
// forgotten after a quiet spell without one: a busy machine that ended a
// legitimate frame's process twice does not lose that frame for the shift.
const int kEndsBeforeLeftOut = 2;
const ULONGLONG kFirstRefusalMs = 30000;
const ULONGLONG kLongestRefusalMs = 15 * 60000;
const ULONGLONG kQuietSpellMs = 30 * 60000;
// Processes the frames of one share (the page's own, or a frame of another
// site under it) may start in a minute.
const size_t kStartsPerWindow = 8;
const ULONGLONG kStartWindowMs = 60000;
// Documents the frames of one share may commit in 10 s.
const size_t kCommitsPerWindow = 200;
const ULONGLONG kCommitWindowMs = 10000;

// The commit bound's window; a test may set a longer one
// (CEF_FRAME_COMMIT_WINDOW_MS: the bound only gets stricter), never shorter,
// so a case passes the bound however slowly a loaded machine commits.
ULONGLONG CommitWindowMs()
{
    wchar_t text[24] = {};
    const DWORD n = GetEnvironmentVariableW(L"CEF_FRAME_COMMIT_WINDOW_MS", text, 24);
    const unsigned long long v = n > 0 && n < 24 ? _wcstoui64(text, nullptr, 10) : 0;
    return v > kCommitWindowMs ? (ULONGLONG)v : kCommitWindowMs;
}
// A bound as the product has it, or as a test sets it through the
// environment (name): a test runs its cases with every bound reached early,
// or with none reached. Read when used.
ULONGLONG TestSetting(const wchar_t* name, ULONGLONG product)
{
    wchar_t text[24] = {};
    const DWORD n = GetEnvironmentVariableW(name, text, 24);
    const unsigned long long v = n > 0 && n < 24 ? _wcstoui64(text, nullptr, 10) : 0;
    return v > 0 ? (ULONGLONG)v : product;
}
size_t CommitsPerWindow() { return (size_t)TestSetting(L"CEF_FRAME_COMMITS_PER_WINDOW", kCommitsPerWindow); }
ULONGLONG NoSignMs() { return TestSetting(L"CEF_FRAME_NO_SIGN_MS", kNoSignMs); }
size_t FrameProcessBytes() { return (size_t)TestSetting(L"CEF_FRAME_PROCESS_MIB", kMaxFrameProcessBytes >> 20) << 20; }
ULONGLONG QuietSpellMs() { return TestSetting(L"CEF_FRAME_ENDS_QUIET_MS", kQuietSpellMs); }

// A process let go ends by itself once its pipe closes; one that lingers is ended.
const ULONGLONG kLetGoMs = 5000;
// A document waits for a process to end before its own starts.
const int kWaitForSlot = -2;
const char kGivenWayWhy[] = "a frame of the page needs its place";
// The key of a process that runs the page's own site under a frame of another site.
const char kUnderAnotherSite[] = "under another site: ";
// The key its ends are charged to for the browser's life: the share's site's.
const char kUnderFramesOf[] = "under frames of ";
// Frames nest at most 4 deep: a walk up the records never goes further.
const int kMaxHops = 8;

// What the browser keeps of a frame's view that another process sends: at
// most what its box can show of it, whatever the process sends, so the
// views its frames keep here are bounded by the frames it may have.
void KeepViewBounded(std::vector<ViewItem>* items)
{
    const size_t kMaxItems = 200, kMaxBytes = 64 * 1024;
    if (items->size() > kMaxItems) items->resize(kMaxItems);
    size_t bytes = 0;
    for (size_t i = 0; i < items->size(); ++i) {
        ViewItem& it = (*items)[i];
        if (bytes + it.text.size() > kMaxBytes) {
            size_t keep = kMaxBytes - bytes;
            while (keep > 0 && ((unsigned char)it.text[keep] & 0xC0) == 0x80) --keep;   // a whole character
            it.text.resize(keep);
            items->resize(i + 1);
            break;
        }
        bytes += it.text.size();
    }
}

}  // namespace

ULONGLONG EndsQuietSpellMs() { return QuietSpellMs(); }

ULONGLONG RefusalAfterEnds(ULONGLONG first, int over)
{
    ULONGLONG refusal = first;
    for (int n = 0; n < over && refusal < kLongestRefusalMs; ++n) refusal *= 2;
    return std::min(refusal, kLongestRefusalMs);
}

bool BrowserImpl::FrameProcessMayAsk(uint8_t kind)
{
    switch (kind) {
    case F_PROCESS_MESSAGE: case R_CONSOLE: case R_POPUP: case R_DIALOG: case R_NAVIGATE_REQUEST:
    case R_GEO_REQUEST: case R_QUOTA_REQUEST: case R_COOKIE_GET: case R_COOKIE_SET: case R_FETCH:
    case R_FRAME_COMMIT: case R_FRAME_GONE: case R_FRAME_LOAD: case R_FRAME_VIEW: case R_PONG:
        return true;
    default:
        return false;
    }
}

std::string BrowserImpl::HomeSite()
{
    FrameRecord main;
    return SiteOf(FindFrame(MainFrameIdOf(id_), &main) ? main.url : CurrentUrl());
}

int BrowserImpl::FrameDepth(int64 id)
{
    FrameRecord at;
    int depth = 0;
    for (int hops = 0; hops < kMaxHops && FindFrame(id, &at) && at.parent; ++hops, id = at.parent) ++depth;
    return depth;
}

int64 BrowserImpl::ShareRootOf(const FrameRecord& rec)
{
    if (rec.process == 0) return 0;
    FrameRecord at = rec, up;
    for (int hops = 0; hops < kMaxHops && at.parent && FindFrame(at.parent, &up); ++hops) {
        if (up.process == 0) break;
        at = up;
    }
    return at.id;
}

int BrowserImpl::SlotForDocument(const FrameRecord& parent, const std::string& url, int asking,
                                 const FrameRecord& askingRec)
{
    const std::string site = SiteOf(url);
    const std::string home = HomeSite();
    int beside = -1;
    if (RunsBeside(parent, url, site, home, asking, askingRec, &beside)) return beside;
    std::string key, byKey;
    ProcessKeys(parent, site, home, &key, &byKey);
    for (auto& kv : frameProcs_)
        if (!kv.second.endedFor && kv.second.key == key) return kv.first;
    const std::string shown = url.substr(0, 200);
    const ULONGLONG now = GetTickCount64();
    if (RefusedForEnds(key, byKey, site, shown, askingRec, now)) return -1;
    // starts are charged to the share of the frame that asks: a frame that
    // loads itself again and again with frames of new sites spends its own
    const int64 share = ShareRootOf(askingRec);
    std::deque<ULONGLONG>& starts = shareStarts_[share];
    while (!starts.empty() && now - starts.front() > kStartWindowMs) starts.pop_front();
    if (starts.size() >= kStartsPerWindow) {
        RefuseOnConsole("Frame " + shown + " not loaded: the frame that asked for it started " +
                            std::to_string(kStartsPerWindow) + " render processes in the last minute",
                        &askingRec);
        return -1;
    }
    const int slot = FreeProcessSlot();
    // every process counts until it has ended, those let go and those ended by a bound among them
    if (FrameProcessesAlive() >= (size_t)kMaxFrameProcesses || !slot)
        return SlotWhenAllTaken(parent, askingRec, shown);
    if (!StartFrameProcess(slot, site, key, byKey, now)) return -1;
    starts.push_back(now);
    return slot;
}

bool BrowserImpl::RunsBeside(const FrameRecord& parent, const std::string& url, const std::string& site,
                             const std::string& home, int asking, const FrameRecord& askingRec, int* slot)
{
    auto parentProc = frameProcs_.find(parent.process);
    const std::string parentSite = parent.process == 0 ? home
                                   : parentProc != frameProcs_.end() ? parentProc->second.site
                                                                     : std::string();
    // a document of no site that holds what its address says (data:) runs
    // where the frame that asked for it runs: a frame of another site that
    // sends itself there never puts its script into its parent's process
    if (site.empty() && ToLowerAscii(url).compare(0, 6, "about:") != 0) {
        *slot = asking;
        return true;
    }
    // about: documents (empty, of their parent's origin) stay with their
    // parent; a frame of its parent's site too
    if (site.empty() || site == parentSite) {
        *slot = parent.process;
        return true;
    }
    if (parent.process == 0 || site == home) return false;
    // Inside a frame of another site, frames of further sites are that
    // frame's share: they run in its process, as engines share processes
    // once they have used theirs, never in the page's nor in one the
    // page's own frames need.
    FrameRecord root;
    if (parent.process > 0 && FindFrame(ShareRootOf(parent), &root) && root.process > 0) {
        auto p = frameProcs_.find(root.process);
        if (p != frameProcs_.end() && !p->second.endedFor) {
            *slot = root.process;
            return true;
        }
    }
    RefuseOnConsole("Frame " + url.substr(0, 200) + " not loaded: the frame it is in has no process", &askingRec);
    *slot = -1;
    return true;
}

void BrowserImpl::ProcessKeys(const FrameRecord& parent, const std::string& site, const std::string& home,
                              std::string* key, std::string* byKey)
{
    // the page's own site under a frame of another site gets a process of its
    // own: nothing of the other site's reaches the page's process. One for
    // each share: a frame of another site that fills its process or passes a
    // bound there takes no other share's frames of the page's site with it.
    *key = site == home ? kUnderAnotherSite + site + " in frame " + std::to_string(ShareRootOf(parent)) : site;
    // its ends are also the share's site's, whose own ends outlive the page:
    // a page loaded again gives the frame of that site no fresh count
    byKey->clear();
    if (site == home) {
        FrameRecord root;
        std::string shareSite;
        if (FindFrame(ShareRootOf(parent), &root)) {
            auto p = frameProcs_.find(root.process);
            shareSite = p != frameProcs_.end() ? p->second.site : SiteOf(root.url);
        }
        *byKey = kUnderFramesOf + shareSite + ": " + site;
    }
}

bool BrowserImpl::RefusedForEnds(const std::string& key, const std::string& byKey, const std::string& site,
                                 const std::string& shown, const FrameRecord& askingRec, ULONGLONG now)
{
    // counted by process key: the page's site under one share's frame is
    // that share's, so its ends refuse no other share's frames of the site
    const std::string* keys[] = {&key, &byKey};
    for (const std::string* k : keys) {
        auto ends = siteEnds_.find(*k);
        if (ends == siteEnds_.end()) continue;
        if (now - ends->second.lastEnd > QuietSpellMs()) {
            siteEnds_.erase(ends);   // forgotten
            continue;
        }
        if (now >= ends->second.refusedUntil) continue;
        RefuseOnConsole("Frame " + shown + " not loaded: the process of its site (" + site +
                            (key == site ? "" : " under this frame of another site") + ") ended " +
                            std::to_string(ends->second.count) + " times in this browser; it is loaded again in " +
                            std::to_string((ends->second.refusedUntil - now + 999) / 1000) + " s",
                        &askingRec);
        return true;
    }
    return false;
}

int BrowserImpl::FreeProcessSlot()
{
    // a slot no process and no frame of the page holds (its identifiers are free)
    std::set<int> held;
    for (auto& kv : frameProcs_) held.insert(kv.first);
    {
        std::lock_guard<std::mutex> g(framesLock_);
        for (auto& kv : frames_) {
            held.insert(kv.second.process);
            held.insert(ProcessSlotOfFrameId(kv.first));
        }
    }
    for (int s = 1; s <= kMaxProcessSlots; ++s)
        if (!held.count(s)) return s;
    return 0;
}

int BrowserImpl::SlotWhenAllTaken(const FrameRecord& parent, const FrameRecord& askingRec, const std::string& shown)
{
    bool ending = !exiting_.empty();
    for (auto& kv : frameProcs_) ending = ending || kv.second.endedFor;
    if (parent.process == 0 && askingRec.process == 0 && !ending) {
        // a frame of the page's own comes before what a frame of another
        // site made: the process of the page's site under such frames gives
        // way, the one started last (the share that took the last place)
        int last = 0;
        for (auto& kv : frameProcs_) {
            if (kv.second.key.compare(0, sizeof kUnderAnotherSite - 1, kUnderAnotherSite) != 0) continue;
            if (!last || kv.second.startedAt >= frameProcs_[last].startedAt) last = kv.first;
        }
        if (last) {
            EndFrameProcess(last, kGivenWayWhy);
            ending = true;
        }
    }
    if (ending) return kWaitForSlot;
    RefuseOnConsole("Frame " + shown + " not loaded: the page already runs frames of " +
                        std::to_string(kMaxFrameProcesses) + " other sites, each in a process of its own",
                    &askingRec);
    return -1;
}

bool BrowserImpl::StartFrameProcess(int slot, const std::string& site, const std::string& key,
                                    const std::string& byKey, ULONGLONG now)
{
    CefRefPtr<CefListValue> extra = CefListValue::Create();
    CefRefPtr<CefBrowserProcessHandler> bph = Global().app.get() ? Global().app->GetBrowserProcessHandler() : nullptr;
    if (bph.get()) bph->OnRenderProcessThreadCreated(extra);
    std::shared_ptr<RenderHost> host = TakeSpareRenderHost();
    if (host && !host->Launch(id_, popup_, extra, slot, site)) host = nullptr;
    if (!host) {
        host = std::make_shared<RenderHost>();
        if (!host->Launch(id_, popup_, extra, slot, site)) {
            LogLine("browser %d: no render process for the frames of %s", id_, site.c_str());
            return false;
        }
    }
    FrameProcess& fp = frameProcs_[slot];
    fp.host = host;
    fp.site = site;
    fp.key = key;
    fp.byKey = byKey;
    fp.startedAt = now;
    // a start is given the first-sign while, at the same scale as the no-sign bound
    fp.lastSign = fp.startedAt + NoSignMs() * (kFirstSignMs / kNoSignMs - 1);
    const std::string party = "frames of " + key + " in " + HomeSite();
    {
        std::lock_guard<std::mutex> g(stateLock_);
        hosts_[slot] = host;
        hostParties_[slot] = party;
    }
    LogLine("browser %d: frames of %s run in render process %lu", id_, site.c_str(), host->processId());
    StartTicking();
    return true;
}

void BrowserImpl::StartTicking()
{
    if (ticking_) return;
    CefRefPtr<BrowserImpl> self = this;
    // a full queue refuses it: the next call tries again
    ticking_ = PostFn(TID_UI, [self] { self->FrameProcessTick(); }, kTickMs);
}

void BrowserImpl::ChargeCommit(const FrameRecord& rec)
{
    const int64 share = ShareRootOf(rec);
    FrameRecord root;
    if (!share || !FindFrame(share, &root) || root.process <= 0) return;
    const ULONGLONG now = GetTickCount64();
    std::deque<ULONGLONG>& commits = shareCommits_[share];
    commits.push_back(now);
    const ULONGLONG window = CommitWindowMs();
    while (!commits.empty() && now - commits.front() > window) commits.pop_front();
    if (commits.size() <= CommitsPerWindow()) return;
    commits.clear();
    // The count stays with the share wherever its frame moves. Its own
    // process is ended; one that also runs frames of other shares (the
    // page's own frames of that site among them) loses only this share's.
    std::vector<FrameRecord> there;
    {
        std::lock_guard<std::mutex> g(framesLock_);
        for (auto& kv : frames_)
            if (kv.second.process == root.process) there.push_back(kv.second);
    }
    bool shared = false;
    for (const FrameRecord& f : there) shared = shared || ShareRootOf(f) != share;
    if (!shared) {
        EndFrameProcess(root.process, "its frames loaded more than 200 documents in 10 s");
        return;
    }
    const std::string shown = root.url.substr(0, 200);
    LogLine("browser %d: frame %s and the frames inside it are left out: they loaded more than 200 documents in 10 s",
            id_, shown.c_str());
    RefuseOnConsole("Frame " + shown + " and the frames inside it were left out: they loaded more than 200 documents "
                    "in 10 s");
    ForgetFrames({share}, -1);
}

void BrowserImpl::LetGoFrameProcess(std::shared_ptr<RenderHost> host)
{
    if (!host) return;
    if (HANDLE h = host->LetGo()) exiting_.push_back({h, GetTickCount64()});
    PostFn(TID_FILE, [host = std::move(host)] {});   // its end may wait for it: not on this thread
    StartTicking();
}

size_t BrowserImpl::FrameProcessesAlive()
{
    const ULONGLONG now = GetTickCount64();
    for (auto it = exiting_.begin(); it != exiting_.end();) {
        if (WaitForSingleObject(it->first, 0) == WAIT_OBJECT_0) {
            CloseHandle(it->first);
            it = exiting_.erase(it);
            continue;
        }
        // one that lingers after its pipe closed is ended
        if (now - it->second > kLetGoMs) TerminateProcess(it->first, 1);
        ++it;
    }
    return frameProcs_.size() + exiting_.size();
}

void BrowserImpl::RetryWaitingDocuments()
{
    if (waitingForSlot_.empty() || destroyed_) return;
    std::map<int64, std::function<void()>> now;
    now.swap(waitingForSlot_);
    for (auto& kv : now) kv.second();
}

// A frame's document of another site than its process's, or any document of
// a frame whose parent runs in another process: the browser fetches it and
// hands it to the process of its site.
void BrowserImpl::OnRenderFrameLoad(ByteReader& r)
{
    const int64 frameId = r.I64();
    int64 parentId = r.I64();
    const std::string url = r.Str();
    const int64 askingId = r.I64();
    const uint32_t sandbox = r.U32();
    if (!r.ok() || r.left() != 0 || url.size() > kMaxUrlBytes) {
        static RefusalLine refused;
        refused.Write("browser %d: malformed frame load refused", id_);
        return;
    }
    FrameRecord asking, rec, parent;
    if (!SenderRecord(askingId, "frame load", &asking)) return;
    const std::string shown = url.substr(0, 200);
    if (FindFrame(frameId, &rec)) {
        // a frame's navigation: itself or one inside it; one above it only
        // from its origin or one above that, never from a sandbox
        parentId = rec.parent;
        if (!rec.parent || !MayLoadFrame(asking, frameId)) {
            const bool boxed = (asking.sandbox & kSandboxed) != 0;
            RefuseOnConsole("Navigation of the " + std::string(asking.parent == frameId ? "parent" : "other") +
                                " frame to " + shown + " refused: the frame (" + asking.url.substr(0, 200) + ") " +
                                (boxed ? "is sandboxed" : "is of another origin"),
                            &asking);
            return;
        }
    } else {
        // a new frame: its parent asks, in the parent's process, with an
        // identifier of that process's range
        if (!IsChildFrameIdOf(id_, frameId) || ProcessSlotOfFrameId(frameId) != sender_ || askingId != parentId) {
            static RefusalLine refused;
            refused.Write("browser %d: frame load of %lld under %lld refused", id_, (long long)frameId,
                          (long long)parentId);
            return;
        }
        rec.id = frameId;
        rec.parent = parentId;
        rec.sandbox = sandbox | asking.sandbox;
        rec.process = -1;   // none runs it until its document comes
        std::lock_guard<std::mutex> g(framesLock_);
        size_t made = 0;
        for (auto& kv : frames_) made += ProcessSlotOfFrameId(kv.first) == sender_ ? 1 : 0;
        if (made >= kMaxFramesPerProcess) {
            static RefusalLine refused;
            refused.Write("browser %d: frame load of %lld refused: its process made %u frames", id_,
                          (long long)frameId, (unsigned)made);
            return;
        }
        frames_[frameId] = rec;
    }
    if (!FindFrame(parentId, &parent)) return;
    if (LeftOut(url)) {
        static RefusalLine leftOut;   // a frame asks as often as it likes
        leftOut.Write("browser %d: frame %s left out: a frame of its site was running as the render process ended",
                      id_, shown.c_str());
        return;
    }
    const int slot = SlotForDocument(parent, url, sender_, asking);
    if (slot < 0 && slot != kWaitForSlot) return;
    LoadFrameDocument(frameId, parentId, url, askingId, rec.sandbox, sender_);
}

void BrowserImpl::LoadFrameDocument(int64 frame, int64 parent, const std::string& url, int64 askingId, uint32_t,
                                    int asking)
{
    // the process of the frame that asked, as it is now: a slot given to
    // another process meanwhile is not it
    std::weak_ptr<RenderHost> askingHost;
    auto proc = frameProcs_.find(asking);
    if (proc != frameProcs_.end()) askingHost = proc->second.host;
    const int seq = ++frameLoadSeq_[frame];
    // a frame's new navigation calls off the one it supersedes, as engines
    // do: its fetch stops and its bytes go now, not when it would have come
    std::shared_ptr<LoadTicket>& ticket = frameLoads_[frame];
    LoadTicket::Cancel(ticket);
    // charged to the share of the frame it is for
    FrameRecord shareOf;
    const int64 share = FindFrame(frame, &shareOf) ? ShareRootOf(shareOf) : 0;
    std::shared_ptr<ShareBytes>& bytes = shareBytes_[share];
    if (!bytes) bytes = std::make_shared<ShareBytes>();
    ticket = std::make_shared<LoadTicket>(bytes);
    ChildFrameLoad load;
    FrameRecord rec;
    load.id = frame;
    if (FindFrame(frame, &rec)) load.url = rec.url;   // shared, not copied
    load.asking = parent;
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    CefRefPtr<BrowserImpl> self = this;
    StartFrameDocumentLoad(this, request, load,
                           [self, frame, seq, asking, askingHost, askingId](std::shared_ptr<LoadResult> doc) {
        int slot = asking;
        if (asking != 0) {
            auto p = self->frameProcs_.find(asking);
            if (p == self->frameProcs_.end() || p->second.host != askingHost.lock()) slot = -1;
        }
        self->OnFrameDocument(frame, seq, slot, askingId, doc != nullptr, doc);
    }, asking, ticket);
}

void BrowserImpl::CancelFrameLoads(const std::set<int64>& frames)
{
    for (int64 f : frames) {
        auto it = frameLoads_.find(f);
        if (it == frameLoads_.end()) continue;
        LoadTicket::Cancel(it->second);
        frameLoads_.erase(it);
    }
}

void BrowserImpl::OnFrameDocument(int64 frame, int seq, int asking, int64 askingId, bool ok,
                                  std::shared_ptr<LoadResult> doc)
{
    auto last = frameLoadSeq_.find(frame);
    if (destroyed_ || last == frameLoadSeq_.end() || last->second != seq) return;   // a newer load, or gone
    frameLoads_.erase(frame);   // it has come: nothing to call off
    FrameRecord rec, parent;
    if (!ok || !FindFrame(frame, &rec)) return;   // a failure was reported; the frame keeps what it shows
    // left out by where its fetch ended, not by the address asked for: a
    // redirect of another site's server leads the page's process to it no more
    if (LeftOut(doc->url)) {
        static RefusalLine leftOut;
        leftOut.Write("browser %d: frame %s left out: a frame of its site was running as the render process ended",
                      id_, doc->url.substr(0, 200).c_str());
        return;
    }
    // The document runs where the site its fetch ended at runs: a redirect to
    // another site (the page's own among them) takes it to that site's process.
    if (!FindFrame(rec.parent, &parent)) return;
    // a refusal is a line of the frame that asked (the frame itself once that one has gone)
    FrameRecord askingRec;
    if (!FindFrame(askingId, &askingRec)) askingRec = rec;
    int slot = SlotForDocument(parent, doc->url, asking, askingRec);
    if (slot == kWaitForSlot) {
        // a process is ending: the document goes where it runs once it has
        CefRefPtr<BrowserImpl> self = this;
        waitingForSlot_[frame] = [self, frame, seq, asking, askingId, doc] {
            self->OnFrameDocument(frame, seq, asking, askingId, true, doc);
        };
        StartTicking();
        return;
    }
    if (slot < 0) return;
    if (slot != 0) {
        auto p = frameProcs_.find(slot);
        if (p == frameProcs_.end() || p->second.endedFor) return;
    }
    if (rec.process != slot) {
        // the frame leaves the process that ran it, and its frames with it
        if (rec.process >= 0) {
            ByteWriter d;
            d.U8(F_FRAME_DETACH);
            d.I32(id_);
            d.I64(frame);
            SendToSlot(rec.process, d.data());
        }
        std::set<int64> inside;
        {
            std::lock_guard<std::mutex> g(framesLock_);
            for (auto& kv : frames_)
                if (kv.second.parent == frame) inside.insert(kv.first);
            FrameRecord& moved = frames_[frame];
            moved.process = slot;
            moved.origin.clear();   // opaque until its new document commits
        }
        frameViews_.erase(frame);
        if (slot != 0) frameProcs_[slot].used = true;
        if (!inside.empty()) ForgetFrames(inside, -1);
        else LetGoIdleFrameProcesses();   // the process it left may run nothing now
    }
    // who started it, by the record of the frame that asked
    FrameRecord asker;
    const std::string initiator = FindFrame(askingId, &asker) ? InitiatorOf(asker) : std::string();
    {
        // the commit is judged by where the fetch ended, whatever the process reports
        std::lock_guard<std::mutex> g(framesLock_);
        fetchedDocs_[frame] = {doc->url, initiator};
    }
    ByteWriter w;
    w.U8(F_LOAD_FRAME);
    w.I32(id_);
    w.I64(frame);
    w.I64(rec.parent);
    w.I32(FrameDepth(frame));
    w.U32(rec.sandbox);
    w.Str(doc->url);
    w.Str(doc->mime);
    w.Str(doc->body);
    // the frames above it as engines tell every process of them: identifier and origin
    std::vector<FrameRecord> above;
    FrameRecord at;
    for (int64 up = rec.parent; up && (int)above.size() < kMaxHops && FindFrame(up, &at); up = at.parent)
        above.push_back(at);
    w.U32((uint32_t)above.size());
    for (auto& a : above) {
        w.I64(a.id);
        w.Str(a.origin);
    }
    w.Str(initiator);
    // what waits for that process is charged to the one whose frame asked
    SendToSlot(slot, w.data(), asking);
}

void BrowserImpl::OnRenderFrameView(ByteReader& r)
{
    const int64 frameId = r.I64();
    std::vector<ViewItem> items;
    // cut to its box here, before it is kept, composed, painted and mapped for clicks
    if (!ReadViewItems(r, &items, ViewLineChars())) return;
    FrameRecord rec, parent;
    if (!r.ok() || !FindFrame(frameId, &rec) || rec.process != sender_ || !FindFrame(rec.parent, &parent) ||
        parent.process == sender_)
        return;
    KeepViewBounded(&items);
    KeepOwnPlaceholders(frameId, &items);
    // its items name frames of its own process only
    for (auto& it : items) {
        FrameRecord f;
        bool known = it.frame != 0 && FindFrame(it.frame, &f);
        if (it.frame == 0 || (it.kind != 4 && (!known || f.process != sender_))) {
            it.frame = frameId;
            f = rec;
            known = true;
        }
        it.process = sender_;
        it.document = known ? f.document : 0;
    }
    frameViews_[frameId].swap(items);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void BrowserImpl::KeepOwnPlaceholders(int64 root, std::vector<ViewItem>* items)
{
    auto inTree = [&](int64 frame) {
        FrameRecord f, at;
        if (!FindFrame(frame, &f) || f.id == root) return false;
        int64 up = f.parent;
        for (int hops = 0; hops < kMaxHops && FindFrame(up, &at) && at.process == sender_; ++hops) {
            if (at.id == root) return true;
            up = at.parent;
        }
        return false;
    };
    const size_t before = items->size();
    items->erase(std::remove_if(items->begin(), items->end(),
                                [&](const ViewItem& it) { return it.kind == 4 && !inTree(it.frame); }),
                 items->end());
    if (items->size() != before) {
        static RefusalLine foreign;
        foreign.Write("browser %d: %u frame places in the view of frame %lld from process %d refused: they name "
                      "frames outside its own", id_, (unsigned)(before - items->size()), (long long)root, sender_);
    }
}

void BrowserImpl::OnRenderPong(ByteReader& r)
{
    r.I32();
    auto it = frameProcs_.find(sender_);
    if (r.ok() && it != frameProcs_.end()) it->second.lastSign = GetTickCount64();
}

void BrowserImpl::ComposedView(std::vector<ViewItem>* out)
{
    const size_t kMaxItems = 400;
    // A frame of another process is drawn in its box, as engines draw an
    // iframe (150 px high unless told): its document and the frames inside
    // it take at most that many lines, so no such frame pushes the page's own
    // out of sight or puts its lines where the page's were.
    const size_t kFrameLines = 8;
    struct Open { const std::vector<ViewItem>* items; size_t next; };
    std::vector<Open> open{{&view_, 0}};
    std::set<int64> shown;   // each frame once: no cycle of records composes for ever
    size_t frameLeft = 0;    // lines left in the box of the frame open at the top level
    while (!open.empty() && out->size() < kMaxItems) {
        Open& at = open.back();
        if (at.next >= at.items->size() || (open.size() > 1 && frameLeft == 0)) { open.pop_back(); continue; }
        const ViewItem& it = (*at.items)[at.next++];
        if (it.kind != 4) {
            out->push_back(it);
            if (open.size() > 1) --frameLeft;
            continue;
        }
        auto v = frameViews_.find(it.frame);
        if (v != frameViews_.end() && open.size() < (size_t)kMaxHops && shown.insert(it.frame).second) {
            if (open.size() == 1) frameLeft = kFrameLines;
            open.push_back({&v->second, 0});
        }
    }
}

void BrowserImpl::ForgetFrames(std::set<int64> gone, int except)
{
    std::vector<std::pair<int64, int>> roots;   // frames another process runs as its own
    {
        std::lock_guard<std::mutex> g(framesLock_);
        for (bool more = true; more;) {
            more = false;
            for (auto& kv : frames_)
                if (gone.count(kv.second.parent) && gone.insert(kv.first).second) more = true;
        }
        for (int64 f : gone) {
            auto it = frames_.find(f);
            if (it == frames_.end()) continue;
            auto parent = frames_.find(it->second.parent);
            const bool root = parent == frames_.end() || parent->second.process != it->second.process;
            if (root && it->second.process > 0 && it->second.process != except)
                roots.push_back({f, it->second.process});
        }
        for (int64 f : gone) {
            frames_.erase(f);
            fetchedDocs_.erase(f);   // fetched for it, never committed: it goes with the frame
        }
    }
    // what the browser keeps for a frame goes with it, its document on the way among it
    CancelFrameLoads(gone);
    for (int64 f : gone) {
        shareBytes_.erase(f);   // loads still charged to it hold it until they end
        frameViews_.erase(f);
        frameLoadSeq_.erase(f);
        shareCommits_.erase(f);
        shareStarts_.erase(f);
        waitingForSlot_.erase(f);
    }
    ForgetConsoleDays(gone);
    {
        std::lock_guard<std::mutex> g(droppedLock_);
        for (int64 f : gone) droppedLines_.erase(f);
    }
    for (auto& r : roots) {
        ByteWriter d;
        d.U8(F_FRAME_DETACH);
        d.I32(id_);
        d.I64(r.first);
        SendToSlot(r.second, d.data());
    }
    LetGoIdleFrameProcesses();
}

void BrowserImpl::LetGoIdleFrameProcesses()
{
    // a process that runs no frame any more is let go; one started for a
    // document still on its way waits for it a while
    std::set<int> busy;
    {
        std::lock_guard<std::mutex> g(framesLock_);
        for (auto& kv : frames_) busy.insert(kv.second.process);
    }
    const ULONGLONG now = GetTickCount64();
    std::vector<int> idle;
    for (auto& kv : frameProcs_) {
        if (busy.count(kv.first)) kv.second.used = true;
        else if (!kv.second.endedFor && (kv.second.used || now - kv.second.startedAt > kFirstSignMs))
            idle.push_back(kv.first);
    }
    for (int slot : idle) {
        std::shared_ptr<RenderHost> host = std::move(frameProcs_[slot].host);
        frameProcs_.erase(slot);
        {
            std::lock_guard<std::mutex> g(stateLock_);
            hosts_.erase(slot);
        }
        LetGoFrameProcess(std::move(host));
    }
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void BrowserImpl::EndFrameProcess(int slot, const char* why)
{
    auto it = frameProcs_.find(slot);
    if (it == frameProcs_.end() || it->second.endedFor) return;
    it->second.endedFor = why;
    LogLine("browser %d: the process of the frames of %s is ended: %s", id_, it->second.site.c_str(), why);
    RefuseOnConsole("The process of the frames of " + it->second.site + " was ended: " + why);
    it->second.host->Terminate();   // its end comes back as any other
}

void BrowserImpl::EndAllFrameProcesses()
{
    std::map<int, FrameProcess> all;
    all.swap(frameProcs_);
    {
        std::lock_guard<std::mutex> g(stateLock_);
        hosts_.clear();
    }
    frameViews_.clear();
    {
        std::set<int64> loading;
        for (auto& kv : frameLoads_) loading.insert(kv.first);
        CancelFrameLoads(loading);
    }
    shareBytes_.clear();
    frameLoadSeq_.clear();
    shareCommits_.clear();
    shareStarts_.clear();
    waitingForSlot_.clear();
    // so do the ends counted for them: a later frame may get one's identifier
    for (auto it = siteEnds_.begin(); it != siteEnds_.end();) {
        if (it->first.compare(0, sizeof kUnderAnotherSite - 1, kUnderAnotherSite) == 0) it = siteEnds_.erase(it);
        else ++it;
    }
    // the shares of frames of other sites go with the page's frames
    std::set<int64> shares;
    {
        std::lock_guard<std::mutex> g(droppedLock_);
        for (auto& kv : droppedLines_)
            if (kv.first) shares.insert(kv.first);
        for (int64 f : shares) droppedLines_.erase(f);
    }
    {
        std::lock_guard<std::mutex> g(consoleLock_);
        for (auto& kv : consoleDayShares_)
            if (kv.first) shares.insert(kv.first);
    }
    ForgetConsoleDays(shares);
    for (auto& kv : all) LetGoFrameProcess(std::move(kv.second.host));
}

void BrowserImpl::OnFrameProcessGone(int slot, const RenderHost* host)
{
    auto it = frameProcs_.find(slot);
    if (it == frameProcs_.end() || it->second.host.get() != host) return;   // let go already
    FrameProcess fp = it->second;
    frameProcs_.erase(it);
    {
        std::lock_guard<std::mutex> g(stateLock_);
        hosts_.erase(slot);
    }
    LetGoFrameProcess(std::move(fp.host));
    if (!fp.endedFor) {
        LogLine("browser %d: the process of the frames of %s ended", id_, fp.site.c_str());
        RefuseOnConsole("The process of the frames of " + fp.site + " ended");
    }
    // one that gave way to a frame of the page did nothing wrong
    // counted for the share whose process it was (a site's own is the site's)
    if (fp.endedFor != kGivenWayWhy) {
        const ULONGLONG now = GetTickCount64();
        for (auto it = siteEnds_.begin(); it != siteEnds_.end();) {
            if (now - it->second.lastEnd > QuietSpellMs()) it = siteEnds_.erase(it);   // forgotten
            else ++it;
        }
        for (const std::string* k : {&fp.byKey, &fp.key}) {
            if (k->empty()) continue;
            SiteEnds& ends = siteEnds_[*k];
            ++ends.count;
            ends.lastEnd = now;
            if (ends.count < kEndsBeforeLeftOut) continue;
            const ULONGLONG refusal = RefusalAfterEnds(kFirstRefusalMs, ends.count - kEndsBeforeLeftOut);
            ends.refusedUntil = now + refusal;
            if (k != &fp.key) continue;
            const std::string whose = fp.key == fp.site ? fp.site : fp.site + " under one frame of another site";
            const std::string secs = std::to_string(refusal / 1000);
            LogLine("browser %d: frames of %s are not loaded again for %s s: their process ended %d times", id_,
                    whose.c_str(), secs.c_str(), ends.count);
            RefuseOnConsole("Frames of " + whose + " are not loaded again for " + secs + " s: their process ended " +
                            std::to_string(ends.count) + " times");
        }
    }
    // its frames show blank; the page goes on
    std::set<int64> gone;
    {
        std::lock_guard<std::mutex> g(framesLock_);
        for (auto& kv : frames_)
            if (kv.second.process == slot) gone.insert(kv.first);
    }
    ForgetFrames(gone, slot);
    RetryWaitingDocuments();
}

void BrowserImpl::FrameProcessTick()
{
    ticking_ = false;
    if (destroyed_) return;
    LetGoIdleFrameProcesses();
    FrameProcessesAlive();
    RetryWaitingDocuments();
    const ULONGLONG now = GetTickCount64();
    std::vector<int> slots;
    for (auto& kv : frameProcs_) slots.push_back(kv.first);
    for (int slot : slots) {
        auto it = frameProcs_.find(slot);
        if (it == frameProcs_.end() || it->second.endedFor) continue;
        FrameProcess& fp = it->second;
        size_t frames = 0;
        {
            std::lock_guard<std::mutex> g(framesLock_);
            for (auto& kv : frames_)
                frames += kv.second.process == slot || ProcessSlotOfFrameId(kv.first) == slot ? 1 : 0;
        }
        if (now > fp.lastSign && now - fp.lastSign > NoSignMs()) {
            EndFrameProcess(slot, "it gave no sign of life for 30 s (its thread is held)");
        } else if (fp.host->CommittedBytes() > FrameProcessBytes()) {
            EndFrameProcess(slot, "its memory passed 512 MiB");
        } else if (frames > kMaxFramesPerProcess) {
            EndFrameProcess(slot, "it ran or made more than 64 frames");
        } else {
            ByteWriter w;
            w.U8(F_PING);
            w.I32(id_);
            w.I32(++fp.pingSeq);
            fp.host->Send(w.data());
        }
    }
    if (frameProcs_.empty() && exiting_.empty() && waitingForSlot_.empty()) return;
    StartTicking();
}

}  // namespace cefimpl
