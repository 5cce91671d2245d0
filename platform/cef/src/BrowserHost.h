// The browser-process side of one browser: its window, its render process
// (RenderHost.h) and the load pipeline. Every handler callback is raised on
// the UI thread unless the handler interface says otherwise.
#pragma once
#include "Internal.h"
#include "RenderHost.h"

#include <deque>
#include <functional>
#include <memory>
#include <set>

namespace cefimpl {

class BrowserImpl;

struct ViewItem {
    uint8_t kind;     // 0 text, 1 input, 2 button, 3 heading
    int32_t node;
    std::string text;
    int64 frame = 0;   // the child frame the node is in; 0 for the main frame
    int process = 0;   // the slot of the render process that drew it: a click goes nowhere else
    uint64_t document = 0;   // the document it was drawn from: the frame's commit, the main frame's load
};
// A view keeps at most this many items (a screenful), as the render side sends it.
const size_t kMaxViewItems = 200;
// Reads a view's items as a render process sends them, each text cut to at
// most lineChars characters before it is copied; false when malformed.
bool ReadViewItems(ByteReader& r, std::vector<ViewItem>* items, size_t lineChars);
// The first max characters of a UTF-8 text.
std::string FirstChars(const std::string& text, size_t max);
// Ends (of a frame process, or of the page's with a frame's script under way)
// are forgotten after this quiet spell without one; a test may set it shorter.
ULONGLONG EndsQuietSpellMs();
// The while ends refuse for: the first refused end's, doubled for each further
// one (over), up to the longest (15 minutes).
ULONGLONG RefusalAfterEnds(ULONGLONG first, int over);

// A text of a frame's record that is set once per document and read for every
// message the frame sends: shared, never copied, so judging a small message
// costs the same whatever address the frame moved itself to.
class SharedText
{
public:
    SharedText() = default;
    explicit SharedText(std::string s) { *this = std::move(s); }
    SharedText& operator=(std::string s)
    {
        text_ = s.empty() ? nullptr : std::make_shared<const std::string>(std::move(s));
        return *this;
    }
    const std::string& str() const { return text_ ? *text_ : Empty(); }
    operator const std::string&() const { return str(); }
    size_t size() const { return str().size(); }
    bool empty() const { return str().empty(); }
    const char* c_str() const { return str().c_str(); }
    std::string substr(size_t at, size_t n = std::string::npos) const { return str().substr(at, n); }
    int compare(size_t at, size_t n, const char* s) const { return str().compare(at, n, s); }
    void clear() { text_.reset(); }
    // the same text, without reading it
    bool SharedWith(const SharedText& o) const { return text_ == o.text_; }
private:
    static const std::string& Empty()
    {
        static const std::string empty;
        return empty;
    }
    std::shared_ptr<const std::string> text_;
};
inline bool operator==(const SharedText& a, const SharedText& b) { return a.SharedWith(b) || a.str() == b.str(); }
inline bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
inline bool operator==(const std::string& a, const SharedText& b) { return a == b.str(); }
inline bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
template <class T> bool operator!=(const SharedText& a, const T& b) { return !(a == b); }
inline bool operator!=(const std::string& a, const SharedText& b) { return !(a == b); }

class FrameImpl;

// The child frame whose document a render process fetches: the browser
// process reports that load's failure for it (the render process named it).
struct ChildFrameLoad {
    int64 id = 0;
    SharedText url;    // what the frame shows now; empty before its first document
    int64 asking = 0;  // the frame that asked (a new frame's parent)
    std::string initiator;   // see BrowserImpl::InitiatorOf, for the frame that asked
};

// A child frame's document fetched and not yet committed: where its fetch
// ended, and the origin the frame that asked for it spoke for wholly.
struct FetchedDocument {
    std::string url;
    std::string initiator;
};

// A frame of a browser's page as its render process committed the frame's
// document: every request of the render process is judged by the record of
// the frame that sent it, found by its id. A copy is cheap: its texts are
// shared.
struct FrameRecord {
    int64 id = 0;
    int64 parent = 0;          // 0 for the main frame
    SharedText url;
    SharedText origin;         // as the engine decided it at the load; empty when opaque
    // The address its cookies and permission asks go by: without query or
    // fragment, its path cut past the longest path a cookie may name (so
    // matching a cookie gives what the whole address would).
    SharedText askUrl;
    uint32_t sandbox = 0;      // Sandbox flags
    ULONGLONG gestureAt = 0;   // when a real click last reached it (0: never)
    int process = 0;           // the slot of the render process that runs it (0: the page's own)
    uint64_t document = 0;     // which commit of the browser's made this record: each document its own
    // Its navigation was started by a frame not wholly of its origin (see
    // CefFrame::IsStartedByOtherOrigin): decided here, from the asking
    // frame's record at the fetch.
    bool startedElsewhere = false;
};

// A render process of a browser that runs the frames of one site other than
// its page's (slot 1 and on, one no frame of the page holds). The
// browser process bounds it: past a bound it is ended, and its frames show
// blank while the page goes on.
struct FrameProcess {
    std::shared_ptr<RenderHost> host;
    std::string site;            // whose frames it runs
    std::string key;             // site, or the page's own site for its frames under one share's frame
    std::string byKey;           // for the page's site under a share: the ends its share's site is charged
    ULONGLONG startedAt = 0;
    ULONGLONG lastSign = 0;      // its last answer to a ping (its start until the first)
    int pingSeq = 0;
    const char* endedFor = nullptr;  // why the browser ended it
    bool used = false;               // a frame has run in it
};

// Who asked for a main-frame navigation. Only one a page asked for without a
// user gesture in the frame that asked is kept from leaving the browser (an
// external program, a download): the embedder's own loads may.
enum AskerKind { kAskedByEmbedder, kAskedWithGesture, kAskedWithoutGesture };
struct NavigationAsker {
    AskerKind kind = kAskedByEmbedder;
    int64 frame = 0;            // with a gesture: the frame clicked
    ULONGLONG gestureAt = 0;    // and the click's time: one click lets one thing out
    NavigationAsker(AskerKind k = kAskedByEmbedder) : kind(k) {}
    bool operator==(AskerKind k) const { return kind == k; }
    bool operator!=(AskerKind k) const { return kind != k; }
};

// The bytes of documents a share (the page's own frames, or a frame of
// another site with the frames inside it) has fetched and not yet handed to
// a render process: read, waiting for the UI thread or for a process. Past
// kMax a fetch of the share fails; no other share's is held.
struct ShareBytes {
    static const size_t kMax = (size_t)32 << 20;
    std::atomic<size_t> held{0};
    bool Take(size_t n)
    {
        size_t was = held.load();
        do {
            if (was + n > kMax) return false;
        } while (!held.compare_exchange_weak(was, was + n));
        return true;
    }
};

// What a load produced, handed from the IO thread to the UI thread.
struct LoadResult {
    std::string url;
    std::string mime;
    int status = 200;
    std::string body;
    std::string disposition;
    bool forceDownload = false;
    NavigationAsker asker = kAskedByEmbedder;
    // what body is charged to, given back as it is freed
    std::shared_ptr<ShareBytes> share;
    size_t charged = 0;
    LoadResult() = default;
    LoadResult(const LoadResult&) = delete;
    LoadResult& operator=(const LoadResult&) = delete;
    ~LoadResult() { if (share) share->held -= charged; }
};

// A frame's document load that a newer navigation of the frame, or the
// frame's end, calls off: its fetch stops where it stands and what it has
// read, or has waiting for the UI thread, is freed at once.
class LoadTicket
{
public:
    explicit LoadTicket(std::shared_ptr<ShareBytes> share) : share_(std::move(share)) {}
    // Any thread; the load ends on the IO thread.
    static void Cancel(const std::shared_ptr<LoadTicket>& t);
    bool cancelled() const { return cancelled_; }
    const std::shared_ptr<ShareBytes>& share() const { return share_; }
    // What the load fetched, kept here until the UI thread takes it.
    void Hold(std::shared_ptr<LoadResult> r);
    std::shared_ptr<LoadResult> Take();
    // IO thread: how the load under way is stopped.
    std::function<void()> onCancel;
private:
    std::atomic<bool> cancelled_{false};
    std::shared_ptr<ShareBytes> share_;
    std::mutex lock_;   // guards held_
    std::shared_ptr<LoadResult> held_;
};

class BrowserImpl : public CefBrowser, public CefBrowserHost
{
public:
    BrowserImpl(int id, bool popup, CefRefPtr<CefClient> client, const CefBrowserSettings& settings, HWND opener);
    ~BrowserImpl();

    // CefBrowser
    CefRefPtr<CefBrowserHost> GetHost() override { return this; }
    bool CanGoBack() override;
    void GoBack() override;
    bool CanGoForward() override;
    void GoForward() override;
    bool IsLoading() override;
    void Reload() override;
    void ReloadIgnoreCache() override { Reload(); }
    void StopLoad() override;
    int GetIdentifier() override { return id_; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() && that->GetIdentifier() == id_; }
    bool IsPopup() override { return popup_; }
    bool HasDocument() override;
    CefRefPtr<CefFrame> GetMainFrame() override;
    CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
    CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
    CefRefPtr<CefFrame> GetFrame(const CefString& name) override;
    size_t GetFrameCount() override;
    void GetFrameIdentifiers(std::vector<int64>& ids) override;
    void GetFrameNames(std::vector<CefString>& names) override { names.push_back(CefString()); }
    bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override;

    // CefBrowserHost
    CefRefPtr<CefBrowser> GetBrowser() override { return this; }
    void ParentWindowWillClose() override {}
    void CloseBrowser(bool force_close) override;
    void SetFocus(bool enable) override;
    CefWindowHandle GetWindowHandle() override { return hwnd_; }
    CefWindowHandle GetOpenerWindowHandle() override { return opener_; }
    CefRefPtr<CefClient> GetClient() override { return client_; }
    CefString GetDevToolsURL(bool http_scheme) override;
    double GetZoomLevel() override { return zoom_; }
    void SetZoomLevel(double z) override { zoom_ = z; }
    void RunFileDialog(FileDialogMode mode, const CefString& title, const CefString& default_file_name,
                       const std::vector<CefString>& accept_types,
                       CefRefPtr<CefRunFileDialogCallback> callback) override;
    void StartDownload(const CefString& url) override;
    void SetMouseCursorChangeDisabled(bool disabled) override { noCursorChange_ = disabled; }
    bool IsMouseCursorChangeDisabled() override { return noCursorChange_; }
    bool IsWindowRenderingDisabled() override { return false; }
    void WasResized() override;
    void WasHidden(bool) override {}
    void Invalidate(const CefRect&) override;
    void SendKeyEvent(const CefKeyEvent& event) override;

    // Layer-internal, UI thread unless noted.
    bool CreateWindowFor(const CefWindowInfo& info);
    void StartRender();
    // navType: 0 new entry, -1 back, +1 forward, 2 reload.
    void Navigate(CefRefPtr<CefRequest> request, int navType, const std::string* inlineHtml,
                  NavigationAsker asker = kAskedByEmbedder);
    void NavigateNow(CefRefPtr<CefRequest> request, int navType, const std::string* inlineHtml,
                     NavigationAsker asker = kAskedByEmbedder);
    // A frame from a render process: slot 0 the page's own, another one of
    // its frame processes.
    void OnFrame(const std::string& body, int slot = 0, const RenderHost* host = nullptr);
    void OnRenderGone(int status);
    // A frame process ended (by a bound, a crash or the page going).
    void OnFrameProcessGone(int slot, const RenderHost* host);
    void ExecuteScript(const std::string& code, const std::string& url, int line);
    void RequestText(bool source, CefRefPtr<CefStringVisitor> visitor);
    std::string CurrentUrl();                      // any thread
    // Whom the cookies the process of slot sets are charged to: the page's
    // site, or the share of frames of another site that process runs. Any thread.
    std::string CookieParty(int slot);
    // Whom the disk's writes of the cookies frame sets are charged to: the
    // share the frame is of (the frame of another site directly under the
    // page's own frames, with every frame inside it), wherever it has moved;
    // the page's own frames, or no frame, the party of slot. Any thread.
    std::string CookieCharge(int slot, int64 frame);
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
    void SendToRender(const std::string& body);   // any thread
    // The answer to the fetch of the render process of slot. Any thread. A
    // child frame's document (frameId set) that came is noted as fetched from
    // url, the address the fetch ended at: the frame commits it there.
    void SendFetchResult(int request, bool ok, const std::string& body, int slot = 0,
                         const std::string& url = std::string(), int64 frameId = 0,
                         const std::string& initiator = std::string());
    void SendToSlot(int slot, const std::string& body);   // any thread
    // As asked by the process in slot askedBy: it is charged for what waits
    // for the process in slot before that one connects.
    void SendToSlot(int slot, const std::string& body, int askedBy);
    void DestroyNow();
    HWND hwnd() const { return hwnd_; }
    void AttachWindow(HWND h) { hwnd_ = h; }

    // The frame table (any thread). A frame's record by its id; false when the
    // render process committed no such frame.
    bool FindFrame(int64 id, FrameRecord* out);
    // The origin a document the frame of rec asks for may count as started
    // by its own: rec's origin when rec and every frame above it are of that
    // origin and none was started by another; empty otherwise.
    std::string InitiatorOf(const FrameRecord& rec);
    // The frame of that id as handlers see it (its URL, origin and parents
    // from the records); null for an unknown one.
    CefRefPtr<CefFrame> FrameFor(int64 id);
    // A real click was sent to the frame (0: the main frame). UI thread.
    void NoteGesture(int64 frameId);
    // A refusal the page can read on its console, as an engine writes it, for
    // the frame of that record (null: the main frame). UI thread.
    void RefuseOnConsole(const std::string& message, const FrameRecord* rec = nullptr);
    // Writes a console line no handler took to the log, for the frame of that
    // record, when its share has room (BrowserConsole.cpp).
    void LogConsoleLine(const FrameRecord& rec, const std::string& message, const std::string& source, int line);
    // A load the embedder asked of a child frame, which loads only from its
    // page, is dropped: logged rate-limited, each share of frames apart.
    void LogDroppedChildLoad(const FrameRecord& rec, const CefString& url);

private:
    friend class LoadJob;
    // Frames from the render process, one handler per kind (UI thread).
    void OnRenderProcessMessage(ByteReader& r);
    void OnRenderLoadStart(ByteReader& r);
    void OnRenderLoadEnd(ByteReader& r);
    void OnRenderTitle(ByteReader& r);
    void OnRenderConsole(ByteReader& r);
    void OnRenderView(ByteReader& r);
    void OnRenderPopup(ByteReader& r);
    void OnRenderDialog(ByteReader& r);
    void OnRenderNavigateRequest(ByteReader& r);
    void OnRenderText(ByteReader& r);
    void OnRenderFocusEditable(ByteReader& r);
    void OnRenderGeoRequest(ByteReader& r);
    void OnRenderQuotaRequest(ByteReader& r);
    void OnRenderBeforeUnloadDone(ByteReader& r);
    void OnRenderCookieGet(ByteReader& r);
    void OnRenderFetch(ByteReader& r);
    void OnRenderCookieSet(ByteReader& r);
    void OnRenderFrameCommit(ByteReader& r);
    // The commit's concerns, in order; the first two with framesLock_ held.
    // Whether the sending process may commit that frame's document (known:
    // the frame had a record).
    bool MayCommitLocked(const FrameRecord& rec, const std::string& reported, bool* known);
    // Where the document is and of which origin, by this process's fetch of
    // it; false when it fetched none for the frame.
    bool DecideCommitAddressLocked(FrameRecord* rec, const std::string& mainUrl);
    void LogCommitCorrections(const FrameRecord& rec, const std::string& reportedUrl,
                              const std::string& reportedOrigin);
    void OnRenderFrameGone(ByteReader& r);
    // The record of the frame a request names; an unknown one is refused (logged).
    bool SenderRecord(int64 id, const char* what, FrameRecord* out);
    // Whether a real click reached the frame a short while ago; consume: a
    // popup takes it, as engines let one click open one window.
    bool HadGesture(int64 id, bool consume);
    // The time of the frame's last real click while it still holds (0: none).
    ULONGLONG GestureAt(int64 id);
    // Spends the click behind a navigation on a program or a download: a
    // click already spent so lets nothing more out.
    bool SpendGesture(const NavigationAsker& asker);
    // The address a frame's relative addresses resolve against (a srcdoc or
    // blank frame's is the first real one above it).
    SharedText BaseUrlOf(const FrameRecord& rec);
    // Whether the frame asking may load a document into the frame target: a
    // new frame, itself or one inside it; one above it only from that frame's
    // origin or one above that, never from a sandbox.
    bool MayLoadFrame(const FrameRecord& asking, int64 target);
    // Drops the placeholders of a view of the frame root (which the sending
    // process runs) that name a frame the records have under none of that
    // process's frames inside root.
    void KeepOwnPlaceholders(int64 root, std::vector<ViewItem>* items);
    void OnRenderEndedInFrame(ByteReader& r);
    // Whether the origin of url is left out now (forgetting those whose quiet spell is over).
    bool LeftOut(const std::string& url);
    // Frames of another site (BrowserSites.cpp).
    void OnRenderFrameLoad(ByteReader& r);
    void OnRenderFrameView(ByteReader& r);
    void OnRenderPong(ByteReader& r);
    // Whether a frame of this kind may come from a frame process.
    static bool FrameProcessMayAsk(uint8_t kind);
    // The site the page's own process runs (its main frame's).
    std::string HomeSite();
    // The slot that is to run a document at url in frame (a child of parent),
    // asked for by the frame of askingRec, of the process of slot asking (-1:
    // none that still runs): -1 when none may (a console line of the frame
    // that asked says why).
    int SlotForDocument(const FrameRecord& parent, const std::string& url, int asking, const FrameRecord& askingRec);
    // Its steps. Whether the document runs beside frames already running (of
    // the frame that asked, of its parent, of the share of another site it is
    // in) with no process of its site's: *slot then (-1 refused); the keys
    // the process of site's frames is found and its ends counted by; whether
    // those ends refuse it now; a slot nothing holds (0 when none); the answer
    // when the page runs all the processes it may (kWaitForSlot while one
    // ends, or -1); and the start of that process in slot (false: none).
    bool RunsBeside(const FrameRecord& parent, const std::string& url, const std::string& site,
                    const std::string& home, int asking, const FrameRecord& askingRec, int* slot);
    void ProcessKeys(const FrameRecord& parent, const std::string& site, const std::string& home, std::string* key,
                     std::string* byKey);
    bool RefusedForEnds(const std::string& key, const std::string& byKey, const std::string& site,
                        const std::string& shown, const FrameRecord& askingRec, ULONGLONG now);
    int FreeProcessSlot();
    int SlotWhenAllTaken(const FrameRecord& parent, const FrameRecord& askingRec, const std::string& shown);
    bool StartFrameProcess(int slot, const std::string& site, const std::string& key, const std::string& byKey,
                           ULONGLONG now);
    // The frame whose share a frame's costs are charged to: the frame of
    // another site directly under a frame of the page's own process that it
    // is in (or is); 0 for a frame the page's process runs.
    int64 ShareRootOf(const FrameRecord& rec);
    // A frame process committed a document of a frame it runs again: counted
    // against the share that frame is in, whose process is ended past the bound.
    void ChargeCommit(const FrameRecord& rec);
    // Lets a frame process go: counted until it has really ended.
    void LetGoFrameProcess(std::shared_ptr<RenderHost> host);
    // The frame processes of the page, those let go that have not ended yet among them.
    size_t FrameProcessesAlive();
    void RetryWaitingDocuments();
    void LoadFrameDocument(int64 frame, int64 parent, const std::string& url, int64 askingId, uint32_t sandbox,
                           int asking);
    void OnFrameDocument(int64 frame, int seq, int asking, int64 askingId, bool ok, std::shared_ptr<LoadResult> doc);
    // Ends a frame process (why: for the log and the console); counted
    // against its site unless the page itself let it go.
    void EndFrameProcess(int slot, const char* why);
    void EndAllFrameProcesses();
    // Forgets the frames of ids and every frame inside them; a frame another
    // process runs as its own is let go there.
    void ForgetFrames(std::set<int64> gone, int except);
    void FrameProcessTick();
    void StartTicking();
    // Lets every frame process go that runs no frame.
    void LetGoIdleFrameProcesses();
    int FrameDepth(int64 id);
    // The view with every frame of another process in its place.
    void ComposedView(std::vector<ViewItem>* out);
    // The most characters a line of a box in the window can show: what a
    // render process sends beyond it is cut where it arrives.
    size_t ViewLineChars();
    void OnResourceLoaded(int loadId, std::shared_ptr<LoadResult> r);
    void OnChildFrameLoadError(const ChildFrameLoad& frame, int code, const std::string& url);
    void FailLoad(int loadId, int code, const std::string& url);
    void FinishLoading();
    void BeginDownload(const std::string& url, const std::string& mime, const std::string& disposition,
                       std::string body);
    void RunBeforeUnload(bool isReload, std::function<void(bool)> then);
    void DoCloseStep();
    void Paint(HDC dc);
    void ShowContextMenu(int x, int y);
    void HandleKey(UINT msg, WPARAM wp, LPARAM lp);

    const int id_;
    const bool popup_;
    CefRefPtr<CefClient> client_;
    CefBrowserSettings settings_;
    HWND opener_;
    HWND hwnd_ = nullptr;
    CefRefPtr<FrameImpl> frame_;
    double zoom_ = 0;
    bool noCursorChange_ = false;

    std::mutex stateLock_;                 // guards the fields below that other threads read
    std::shared_ptr<RenderHost> render_;
    std::string url_;
    bool loading_ = false;
    bool hasDocument_ = false;
    std::vector<std::string> history_;
    int historyIndex_ = -1;

    // UI thread only
    int loadId_ = 0;
    int sentLoadId_ = 0;        // the last load whose document went to the render process
    int committedLoadId_ = 0;   // the last load the render process reported started
    uint64_t lastDocument_ = 0;  // the last frame commit's number (with framesLock_)
    std::map<int, std::string> sentUrls_;   // the address of each load sent and not yet started
    int pendingNavType_ = 0;
    bool closing_ = false;
    bool destroyed_ = false;
    bool renderGone_ = false;
    // Origins of child frames whose script was under way as the page's render
    // process ended: left out for a while that grows with each such end, and
    // forgotten after a quiet spell without one.
    struct LeftOutOrigin {
        int ends = 0;
        ULONGLONG lastEnd = 0;
        ULONGLONG until = 0;
    };
    std::map<std::string, LeftOutOrigin> leftOut_;
    bool focusEditable_ = false;
    int nextRequestId_ = 1;
    std::string title_;
    std::vector<ViewItem> view_;
    std::vector<std::string> scriptLog_;
    std::vector<std::pair<RECT, ViewItem>> hitRects_;
    // What the first press of the last quick run of presses hit, and the last
    // press's time and place (window thread).
    struct PressTarget {
        bool hit = false;
        int64 frame = 0;
        int slot = 0;
        uint64_t document = 0;   // the document drawn where it hit
        bool operator==(const PressTarget& o) const
        {
            return hit == o.hit && frame == o.frame && slot == o.slot && document == o.document;
        }
    };
    PressTarget pressTarget_;
    bool pressRun_ = false;   // the last press was a double click's second
    DWORD pressTime_ = 0;
    POINT pressPt_ = {0, 0};
    std::map<int, CefRefPtr<CefStringVisitor>> textVisitors_;
    std::map<int, std::function<void(bool)>> unloadWaits_;

    std::mutex framesLock_;                // guards frames_ (handlers read frames on any thread)
    std::map<int64, FrameRecord> frames_;
    std::map<int64, FetchedDocument> fetchedDocs_;   // by child frame: its fetched document, until it commits
    // The console lines written to the log: each share's in the last 10 s
    // (the main frame's, and each frame's under it with the frames inside that
    // one), what the frames under the main frame wrote together in them, and
    // the day's bytes of either kind.
    using LoggedLines = std::deque<std::pair<ULONGLONG, size_t>>;   // when, bytes
    struct ConsoleShare {
        LoggedLines logged;
        unsigned leftLines = 0;
        size_t bytes = 0, leftBytes = 0;   // bytes: of logged
        std::string name;    // for the line that says what was left out
        int64 dayShare = -1; // whose day its notes spend (-1 the main frame's)
    };
    struct ConsoleDay {
        int date = 0;   // yyyymmdd, local
        size_t budget = 0, bytes = 0, leftBytes = 0;
        unsigned leftLines = 0;
    };
    // Whether a console line of bytes of the frame of that record goes to
    // the log; notes gets the lines that say what was left out.
    bool ConsoleLineDue(const FrameRecord& rec, size_t bytes, std::vector<std::string>* notes);
    // Its steps. The window share (its key and name) and the day share (-1
    // the main frame's) a frame's lines are charged to, by its record.
    void ConsoleShareOf(const FrameRecord& rec, std::string* key, std::string* name, int64* dayShare);
    // With consoleLock_ held: a new local date starts every day afresh, with
    // a note of what the day before left out.
    void TurnConsoleDays(int today, std::vector<std::string>* notes);
    // With consoleLock_ held: the lines of the last 10 s only; every 10 s, a
    // note of what each share left out, and the shares without lines go.
    void ExpireConsoleWindows(ULONGLONG now, std::vector<std::string>* notes);
    // A frame's console day is charged to its share (ShareRootOf: 0 the
    // page's own frames), so a frame of another site that spends its day
    // silences no other frame; all frames of other sites together have one
    // more bound, so new shares never make the day's bytes grow without end.
    // Forgotten with the share's frame (its lines left out go to the total).
    void ForgetConsoleDays(const std::set<int64>& gone);
    std::mutex consoleLock_;                        // guards the six below
    std::map<std::string, ConsoleShare> consoleShares_;
    LoggedLines consoleFramesLogged_;
    size_t consoleFramesBytes_ = 0;                 // of consoleFramesLogged_
    ULONGLONG consoleNotedAt_ = 0;                  // when the lines left out were last told
    ConsoleDay consoleDay_[2];                      // the main frame's, all frames' of other sites together
    std::map<int64, ConsoleDay> consoleDayShares_;  // by share root (0 the page's own frames)
    std::mutex droppedLock_;   // guards droppedLines_ (an embedder may load into a frame on any thread)
    std::map<int64, std::shared_ptr<RefusalLine>> droppedLines_;   // by share root, until its frame goes
    std::set<std::pair<int64, ULONGLONG>> spentGestures_;   // clicks spent on a launch; guarded by framesLock_

    // Frame processes. UI thread, but hosts_ (under stateLock_), which any
    // thread sends by.
    int sender_ = 0;                                  // the slot of the frame being handled
    std::map<int, FrameProcess> frameProcs_;          // by slot
    std::map<int, std::shared_ptr<RenderHost>> hosts_;
    std::map<int, std::string> hostParties_;          // under stateLock_: see CookieParty
    // The ends of each process key (a site, or the page's under one share)
    // not yet forgotten, and until when its frames are refused for them.
    struct SiteEnds {
        int count = 0;
        ULONGLONG lastEnd = 0;
        ULONGLONG refusedUntil = 0;
    };
    std::map<std::string, SiteEnds> siteEnds_;
    std::map<int64, std::vector<ViewItem>> frameViews_;   // of each frame another process runs
    std::map<int64, int> frameLoadSeq_;               // the last document load asked for each frame
    std::map<int64, std::shared_ptr<LoadTicket>> frameLoads_;   // by frame: its document load under way
    std::map<int64, std::shared_ptr<ShareBytes>> shareBytes_;   // by share root (0 the page's own frames)
    // Calls off the frames' document loads under way.
    void CancelFrameLoads(const std::set<int64>& frames);
    std::map<int64, std::deque<ULONGLONG>> shareCommits_;   // by share root: its frames' commits in the window
    std::map<int64, std::deque<ULONGLONG>> shareStarts_;    // by share root (0 the page): processes it started
    std::vector<std::pair<HANDLE, ULONGLONG>> exiting_;     // processes let go, until they end; when let go
    std::map<int64, std::function<void()>> waitingForSlot_;  // by frame: its document, once a process has ended
    bool ticking_ = false;
    IMPLEMENT_REFCOUNTING(BrowserImpl);
};

class FrameImpl : public FrameWithoutEditing
{
public:
    FrameImpl(BrowserImpl* browser, int id) : browserId_(id), browser_(browser) {}
    void Detach() { std::lock_guard<std::mutex> g(lock_); browser_ = nullptr; }
    bool IsValid() override { std::lock_guard<std::mutex> g(lock_); return browser_ != nullptr; }
    void GetSource(CefRefPtr<CefStringVisitor> visitor) override;
    void GetText(CefRefPtr<CefStringVisitor> visitor) override;
    void LoadRequest(CefRefPtr<CefRequest> request) override;
    void LoadURL(const CefString& url) override;
    void LoadString(const CefString& string_val, const CefString& url) override;
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
    bool IsMain() override { return true; }
    bool IsFocused() override { return true; }
    CefString GetName() override { return CefString(); }
    int64 GetIdentifier() override { return MainFrameIdOf(browserId_); }
    CefRefPtr<CefFrame> GetParent() override { return nullptr; }
    CefString GetURL() override;
    CefString GetSecurityOrigin() override;
    // not decided for the main frame: its documents are the embedder's loads
    // and those its frames ask for (one of another origin only after a click)
    bool IsStartedByOtherOrigin() override { return false; }
    CefRefPtr<CefBrowser> GetBrowser() override;
    CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
    void VisitDOM(CefRefPtr<CefDOMVisitor>) override {}
private:
    CefRefPtr<BrowserImpl> Browser();
    const int browserId_;
    std::mutex lock_;           // guards browser_
    BrowserImpl* browser_;      // the browser owns the frame; cleared when it goes
    IMPLEMENT_REFCOUNTING(FrameImpl);
};

CefRefPtr<BrowserImpl> FindBrowser(int id);
// fetchRequest >= 0: a page's script file or a child frame's document (frame
// set), answered to the render process.
void StartLoadJob(CefRefPtr<BrowserImpl> browser, CefRefPtr<CefRequest> request, int loadId, bool forceDownload,
                  int fetchRequest = -1, const ChildFrameLoad* frame = nullptr,
                  NavigationAsker asker = kAskedByEmbedder, int slot = 0);
// A frame's document for a frame process: done runs on the UI thread with
// what was fetched (null when it failed; the failure is reported as a child
// frame's). The fetch is charged to the process of slot asking.
// ticket: how the browser calls it off; done is not run for a load called off.
void StartFrameDocumentLoad(CefRefPtr<BrowserImpl> browser, CefRefPtr<CefRequest> request, const ChildFrameLoad& frame,
                            std::function<void(std::shared_ptr<LoadResult>)> done, int asking,
                            std::shared_ptr<LoadTicket> ticket);
void ForgetBrowser(int id);
CefRefPtr<BrowserImpl> CreateBrowserOnUi(const CefWindowInfo& info, CefRefPtr<CefClient> client,
                                         const std::string& url, const CefBrowserSettings& settings, bool popup,
                                         HWND opener);
std::string ErrorText(int code);

}  // namespace cefimpl
