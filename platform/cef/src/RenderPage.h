// The render process's browsers, their pages and the document-model
// interfaces over a page. Main thread of the render process only.
#pragma once
#include "Render.h"

#include <functional>
#include <set>

namespace cefimpl {

class RenderBrowser;
class Page;

// Frames another process runs, as this one knows them: identifier and origin
// of each, a frame first and the main frame last.
typedef std::vector<std::pair<int64, std::string>> FrameChain;

extern std::map<int, CefRefPtr<RenderBrowser>> g_browsers;   // main thread only
extern RenderProcess* g_process;


// A frame of a browser: the main frame, or a child frame of an <iframe>.
// Each frame has a document of its own (Page): its URL, its script context,
// its timers and listeners; the browser holds the tree of them.
class RenderFrame : public FrameWithoutEditing
{
public:
    explicit RenderFrame(RenderBrowser* b) : browser_(b), childId_(0) {}
    RenderFrame(RenderBrowser* b, int64 childId, Page* page) : browser_(b), childId_(childId), page_(page) {}
    void Detach() { browser_ = nullptr; page_ = nullptr; }
    // A child frame gets a new document when it navigates; the frame stays.
    void SetPage(Page* page) { page_ = page; }
    // The frame's current document; null once the frame has gone.
    Page* page();
    bool IsValid() override { return browser_ != nullptr; }
    void GetSource(CefRefPtr<CefStringVisitor> visitor) override;
    void GetText(CefRefPtr<CefStringVisitor> visitor) override;
    void LoadRequest(CefRefPtr<CefRequest> request) override;
    void LoadURL(const CefString& url) override;
    void LoadString(const CefString&, const CefString&) override {}
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
    bool IsMain() override { return childId_ == 0; }
    bool IsFocused() override { return childId_ == 0; }
    CefString GetName() override { return CefString(); }
    int64 GetIdentifier() override;
    CefRefPtr<CefFrame> GetParent() override;
    CefString GetURL() override;
    CefString GetSecurityOrigin() override;
    bool IsStartedByOtherOrigin() override;
    CefRefPtr<CefBrowser> GetBrowser() override;
    CefRefPtr<CefV8Context> GetV8Context() override;
    void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) override;
    int ownerNode = 0;   // a child frame's <iframe> element in its parent's document
    int sandbox = 0;     // the Sandbox flags of the frame, its ancestors' with its own
private:
    RenderBrowser* browser_;   // owned by the browser; cleared when it goes
    int64 childId_;            // 0 for the main frame
    Page* page_ = nullptr;     // a child frame's document (the main frame's is the browser's page)
    IMPLEMENT_REFCOUNTING(RenderFrame);
};

// One frame's document with everything a page script reaches: no frame sees
// another's document, context, timers or listeners.
class Page : public ScriptHost
{
public:
    Document doc;
    CefRefPtr<CefV8Context> context;
    std::string mime;
    std::string origin;   // as DocumentOrigin gives it, opaque (empty) in a sandbox without allow-same-origin
    // The origin the frame that started this document spoke for wholly, as
    // the browser process decided it at the fetch (a srcdoc one's: its
    // parent's here); a child document of another origin than it was started
    // by another origin.
    std::string initiator;
    bool startedElsewhere = false;
    int status = 200;
    int loadId = 0;
    bool loaded = false;
    bool activated = false;                       // a real click reached this document
    std::vector<std::string> log;                 // script output shown in the view
    std::map<int, ULONGLONG> timers;              // timer id -> due tick
    std::map<int, std::vector<std::pair<std::string, CefRefPtr<CefDOMEventListener>>>> listeners;   // by node id
    std::set<int> permissionAsks;                 // ids of this frame's open permission asks
    bool dialogRefused = false;                   // a dialog of this frame was not shown (logged once)
    std::string lastView;
    // A frame whose document another process runs (another site's) is only
    // its element's place here: no document, no script. A frame whose parent
    // runs in another process is a root of this one, under that parent.
    bool remote = false;
    bool root = false;
    int64 remoteParent = 0;                       // a root's parent frame
    std::shared_ptr<const FrameChain> above;   // a root's frames above, its parent first

    RenderBrowser* browser = nullptr;
    CefRefPtr<RenderFrame> frame;                 // the frame this is the document of
    Page* parent = nullptr;                       // null in the main frame
    int depth = 0;                                // 0 in the main frame
    std::vector<std::unique_ptr<Page>> children;  // of the document's <iframe src> elements
    bool IsMain() const { return parent == nullptr && !root; }
    void InstallPageObjects(duk_context* ctx) override;
    void AddLog(const std::string& line)
    {
        log.push_back(line);
        if (log.size() > 30) log.erase(log.begin());
    }
};

// Whether p asks on the embedder's behalf: the main frame's script that the
// embedder runs or calls (its ExecuteJavaScript, a call through a process
// message) may do what otherwise needs a user gesture, as the embedder may.
bool EmbedderAsks(Page* p);

// Every document of the tree under root (root first, parents before children).
void CollectPages(Page* root, std::vector<Page*>* out);

// A frame another process runs, as this one knows it: its identifier and
// origin and the same of the frames above it (nothing of its document).
class RemoteFrame : public FrameWithoutEditing
{
public:
    RemoteFrame(CefRefPtr<CefBrowser> browser, std::shared_ptr<const FrameChain> chain, size_t at)
        : browser_(browser), chain_(chain), at_(at) {}
    bool IsValid() override { return true; }
    void GetSource(CefRefPtr<CefStringVisitor>) override {}
    void GetText(CefRefPtr<CefStringVisitor>) override {}
    void LoadRequest(CefRefPtr<CefRequest>) override {}
    void LoadURL(const CefString&) override {}
    void LoadString(const CefString&, const CefString&) override {}
    void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
    bool IsMain() override { return browser_.get() && GetIdentifier() == MainFrameIdOf(browser_->GetIdentifier()); }
    bool IsFocused() override { return false; }
    CefString GetName() override { return CefString(); }
    int64 GetIdentifier() override { return (*chain_)[at_].first; }
    CefRefPtr<CefFrame> GetParent() override
    {
        return at_ + 1 < chain_->size() ? new RemoteFrame(browser_, chain_, at_ + 1) : nullptr;
    }
    CefString GetURL() override { return CefString(); }
    CefString GetSecurityOrigin() override { return (*chain_)[at_].second; }
    // the browser process judges by its own records; here only the origins are known
    bool IsStartedByOtherOrigin() override { return false; }
    CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
    CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
    void VisitDOM(CefRefPtr<CefDOMVisitor>) override {}
private:
    CefRefPtr<CefBrowser> browser_;
    std::shared_ptr<const FrameChain> chain_;
    size_t at_;
    IMPLEMENT_REFCOUNTING(RemoteFrame);
};

class RenderBrowser : public CefBrowser
{
public:
    RenderBrowser(int id, bool popup) : id_(id), popup_(popup) { frame_ = new RenderFrame(this); }
    ~RenderBrowser() override { frame_->Detach(); }
    CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
    bool CanGoBack() override { return false; }
    void GoBack() override { Navigate("javascript:history.back()"); }
    bool CanGoForward() override { return false; }
    void GoForward() override {}
    bool IsLoading() override { return page && !page->loaded; }
    void Reload() override { if (page) Navigate(page->doc.url); }
    void ReloadIgnoreCache() override { Reload(); }
    void StopLoad() override {}
    int GetIdentifier() override { return id_; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() && that->GetIdentifier() == id_; }
    bool IsPopup() override { return popup_; }
    bool HasDocument() override { return page != nullptr; }
    // In a process of another site's frames the main frame runs elsewhere.
    CefRefPtr<CefFrame> GetMainFrame() override
    {
        if (slot == 0 || !mainChain) return frame_.get();
        return new RemoteFrame(this, mainChain, 0);
    }
    CefRefPtr<RenderFrame> MainRenderFrame() { return frame_; }
    CefRefPtr<CefFrame> GetFocusedFrame() override { return frame_.get(); }
    CefRefPtr<CefFrame> GetFrame(int64 identifier) override
    {
        for (Page* p : Pages())
            if (p->frame.get() && p->frame->GetIdentifier() == identifier) return p->frame.get();
        return identifier == frame_->GetIdentifier() ? frame_.get() : nullptr;
    }
    CefRefPtr<CefFrame> GetFrame(const CefString& name) override { return name.empty() ? frame_.get() : nullptr; }
    size_t GetFrameCount() override { return page ? Pages().size() : 1; }
    void GetFrameIdentifiers(std::vector<int64>& ids) override
    {
        if (!page) { ids.push_back(frame_->GetIdentifier()); return; }
        for (Page* p : Pages()) ids.push_back(p->frame->GetIdentifier());
    }
    void GetFrameNames(std::vector<CefString>& names) override
    {
        size_t n = GetFrameCount();
        for (size_t i = 0; i < n; ++i) names.push_back(CefString());
    }
    bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override
    {
        if (target != PID_BROWSER || !message.get()) return false;
        ByteWriter w;
        w.U8(F_PROCESS_MESSAGE);
        w.I32(id_);
        w.WStr(message->GetName());
        WriteList(w, message->GetArgumentList());
        // the frame whose script sends it: the browser process knows it by its id
        CefRefPtr<CefV8Context> ctx = CefV8Context::GetCurrentContext();
        CefRefPtr<CefFrame> sender = ctx.get() ? ctx->GetFrame() : nullptr;
        w.I64(sender.get() ? sender->GetIdentifier() : 0);
        return g_process->Send(w.data());
    }

    // The main frame's navigation, which the browser process carries out; the
    // frame that asked for it (0: this process's own code) decides what it may.
    void Navigate(const std::string& url, const std::string& method = "", const std::string& body = "",
                  const std::string& ctype = "", int64 asking = 0)
    {
        ByteWriter w;
        w.U8(R_NAVIGATE_REQUEST);
        w.I32(id_);
        w.Str(url);
        w.Str(method);
        w.Str(body);
        w.Str(ctype);
        w.I64(asking);
        w.U8(asking == MainFrameIdOf(id_) && page && EmbedderAsks(page.get()) ? 1 : 0);
        g_process->Send(w.data());
    }

    // Every document of the page this process runs, main frame first, then
    // the frames of this process's site under frames of other processes.
    std::vector<Page*> Pages()
    {
        std::vector<Page*> all;
        if (page) CollectPages(page.get(), &all);
        for (auto& r : roots) CollectPages(r.get(), &all);
        return all;
    }
    // The site whose documents this process runs: its page's, or the one the
    // browser process gave it.
    std::string OwnSite() { return slot == 0 ? (page ? SiteOf(page->doc.url) : std::string()) : site; }
    // Whether a document at url runs in another process (a frame of another site).
    bool Elsewhere(const std::string& url)
    {
        const std::string s = SiteOf(url);
        return !s.empty() && s != OwnSite();
    }
    bool Holds(Page* p)
    {
        for (Page* q : Pages()) if (q == p) return true;
        return false;
    }
    // A new frame's identifier: never one a frame of the page still has (the
    // browser process judges each request by the record of the frame it names),
    // however often a frame loads documents with frames of their own.
    int64 NextChildFrameId()
    {
        const std::vector<Page*> live = Pages();
        const int64 base = MainFrameIdOf(id_) - 1 + (int64)slot * kFrameIdsPerProcess;
        for (;;) {
            const int64 id = base + 2 + (int64)(nextChild_++ % (uint64_t)(kFrameIdsPerProcess - 2));
            bool held = false;
            for (Page* p : live) held = held || (p->frame.get() && p->frame->GetIdentifier() == id);
            if (!held) return id;   // a process holds a few dozen frames of its range at most
        }
    }

    std::unique_ptr<Page> page;   // the main frame's document (none in a process of another site's frames)
    std::vector<std::unique_ptr<Page>> roots;   // frames of this process whose parent runs elsewhere
    int slot = 0;                 // this process among the browser's (0: its page's own)
    std::shared_ptr<const FrameChain> mainChain;   // the main frame, in a process of another site's frames
    std::string site;             // the site of a process of frames of another site
private:
    int id_;
    bool popup_;
    uint64_t nextChild_ = 0;
    CefRefPtr<RenderFrame> frame_;
    IMPLEMENT_REFCOUNTING(RenderBrowser);
};

Page* PageOf(duk_context* ctx);
Page* PageOfContext(CefRefPtr<CefV8Context> ctx);
RenderBrowser* BrowserOf(CefRefPtr<CefV8Context> ctx);

// ---------------------------------------------------------------------------
// Document-model interfaces over the page's tree; valid while the page lives.
class DOMDocumentImpl;

class DOMNodeImpl : public CefDOMNode
{
public:
    DOMNodeImpl(Page* p, Node* n) : p_(p), n_(n) {}
    Node* node() { return n_; }
    Type GetType() override
    {
        switch (n_->type) {
        case 1: return DOM_NODE_TYPE_ELEMENT;
        case 3: return DOM_NODE_TYPE_TEXT;
        case 8: return DOM_NODE_TYPE_COMMENT;
        case 9: return DOM_NODE_TYPE_DOCUMENT;
        default: return DOM_NODE_TYPE_UNSUPPORTED;
        }
    }
    bool IsText() override { return n_->type == 3; }
    bool IsElement() override { return n_->type == 1; }
    bool IsEditable() override { return p_->doc.Editable(n_); }
    bool IsFormControlElement() override
    {
        return n_->type == 1 && (n_->tag == "input" || n_->tag == "textarea" || n_->tag == "select" || n_->tag == "button");
    }
    CefString GetFormControlElementType() override
    {
        if (!IsFormControlElement()) return CefString();
        const std::string* t = n_->Attr("type");
        if (n_->tag == "input") return t ? ToLowerAscii(*t) : "text";
        if (n_->tag == "select") return "select-one";
        if (n_->tag == "button") return t ? ToLowerAscii(*t) : "submit";
        return n_->tag;
    }
    bool IsSame(CefRefPtr<CefDOMNode> that) override
    {
        DOMNodeImpl* o = static_cast<DOMNodeImpl*>(that.get());
        return o && o->n_ == n_;
    }
    CefString GetName() override
    {
        if (n_->type == 1) { std::string t = n_->tag; for (auto& c : t) c = (char)toupper((unsigned char)c); return t; }
        return n_->tag;
    }
    CefString GetValue() override
    {
        if (n_->type == 3 || n_->type == 8) return n_->text;
        return IsFormControlElement() ? CefString(p_->doc.ControlValue(n_)) : CefString();
    }
    bool SetValue(const CefString& value) override
    {
        if (n_->type == 3) { n_->text = value.ToString(); return true; }
        if (IsFormControlElement()) { n_->value = value.ToString(); n_->valueSet = true; return true; }
        return false;
    }
    CefString GetAsMarkup() override { return p_->doc.Markup(n_, true); }
    CefRefPtr<CefDOMDocument> GetDocument() override;
    CefRefPtr<CefDOMNode> GetParent() override { return Make(n_->parent); }
    CefRefPtr<CefDOMNode> GetPreviousSibling() override { return Sibling(-1); }
    CefRefPtr<CefDOMNode> GetNextSibling() override { return Sibling(1); }
    bool HasChildren() override { return !n_->children.empty(); }
    CefRefPtr<CefDOMNode> GetFirstChild() override { return n_->children.empty() ? nullptr : Make(n_->children.front()); }
    CefRefPtr<CefDOMNode> GetLastChild() override { return n_->children.empty() ? nullptr : Make(n_->children.back()); }
    void AddEventListener(const CefString& eventType, CefRefPtr<CefDOMEventListener> listener, bool) override
    {
        if (listener.get()) p_->listeners[n_->id].push_back({eventType.ToString(), listener});
    }
    CefString GetElementTagName() override { return n_->type == 1 ? GetName() : CefString(); }
    bool HasElementAttributes() override { return !n_->attrs.empty(); }
    bool HasElementAttribute(const CefString& name) override { return n_->Attr(ToLowerAscii(name.ToString())) != nullptr; }
    CefString GetElementAttribute(const CefString& name) override
    {
        const std::string* a = n_->Attr(ToLowerAscii(name.ToString()));
        return a ? CefString(*a) : CefString();
    }
    void GetElementAttributes(AttributeMap& m) override { for (auto& a : n_->attrs) m[a.first] = a.second; }
    bool SetElementAttribute(const CefString& name, const CefString& value) override
    {
        if (n_->type != 1) return false;
        n_->SetAttr(ToLowerAscii(name.ToString()), value.ToString());
        return true;
    }
    CefString GetElementInnerText() override { return p_->doc.Text(n_); }

    CefRefPtr<CefDOMNode> Make(Node* n) { return n ? new DOMNodeImpl(p_, n) : nullptr; }
private:
    CefRefPtr<CefDOMNode> Sibling(int d)
    {
        if (!n_->parent) return nullptr;
        auto& sib = n_->parent->children;
        for (size_t i = 0; i < sib.size(); ++i) {
            if (sib[i] != n_) continue;
            long j = (long)i + d;
            return j >= 0 && j < (long)sib.size() ? Make(sib[j]) : nullptr;
        }
        return nullptr;
    }
    Page* p_;
    Node* n_;
    IMPLEMENT_REFCOUNTING(DOMNodeImpl);
};

class DOMDocumentImpl : public CefDOMDocument
{
public:
    explicit DOMDocumentImpl(Page* p) : p_(p) {}
    Type GetType() override { return DOM_DOCUMENT_TYPE_HTML; }
    CefRefPtr<CefDOMNode> GetDocument() override { return new DOMNodeImpl(p_, p_->doc.root()); }
    CefRefPtr<CefDOMNode> GetBody() override { return Node_(p_->doc.FirstTag("body")); }
    CefRefPtr<CefDOMNode> GetHead() override { return Node_(p_->doc.FirstTag("head")); }
    CefString GetTitle() override { return p_->doc.Title(); }
    CefRefPtr<CefDOMNode> GetElementById(const CefString& id) override { return Node_(p_->doc.ById(id.ToString())); }
    CefRefPtr<CefDOMNode> GetFocusedNode() override { return Node_(p_->doc.Find(p_->doc.focused)); }
    bool HasSelection() override { return false; }
    CefRefPtr<CefDOMNode> GetSelectionStartNode() override { return nullptr; }
    int GetSelectionStartOffset() override { return 0; }
    CefRefPtr<CefDOMNode> GetSelectionEndNode() override { return nullptr; }
    int GetSelectionEndOffset() override { return 0; }
    CefString GetSelectionAsMarkup() override { return CefString(); }
    CefString GetSelectionAsText() override { return CefString(); }
    CefString GetBaseURL() override { return p_->doc.url; }
    CefString GetCompleteURL(const CefString& partial) override { return ResolveUrl(p_->doc.url, partial.ToString()); }
private:
    CefRefPtr<CefDOMNode> Node_(Node* n) { return n ? new DOMNodeImpl(p_, n) : nullptr; }
    Page* p_;
    IMPLEMENT_REFCOUNTING(DOMDocumentImpl);
};

inline CefRefPtr<CefDOMDocument> DOMNodeImpl::GetDocument() { return new DOMDocumentImpl(p_); }

class DOMEventImpl : public CefDOMEvent
{
public:
    DOMEventImpl(Page* p, const std::string& type, Node* target, Node* current)
        : p_(p), type_(type), target_(target), current_(current) {}
    CefString GetType() override { return type_; }
    Category GetCategory() override { return DOM_EVENT_CATEGORY_MOUSE; }
    Phase GetPhase() override { return target_ == current_ ? DOM_EVENT_PHASE_AT_TARGET : DOM_EVENT_PHASE_BUBBLING; }
    bool CanBubble() override { return true; }
    bool CanCancel() override { return true; }
    CefRefPtr<CefDOMDocument> GetDocument() override { return new DOMDocumentImpl(p_); }
    CefRefPtr<CefDOMNode> GetTarget() override { return new DOMNodeImpl(p_, target_); }
    CefRefPtr<CefDOMNode> GetCurrentTarget() override { return new DOMNodeImpl(p_, current_); }
private:
    Page* p_;
    std::string type_;
    Node* target_;
    Node* current_;
    IMPLEMENT_REFCOUNTING(DOMEventImpl);
};

// Page work (Renderer.cpp)
// Each works on the document p of one frame, in that frame's context.
void Focus(Page* p, Node* n);
void Click(Page* p, Node* n);
void SubmitForm(Page* p, Node* form, Node* submitter);
bool DispatchEvent(Page* p, Node* target, const std::string& type, int key = 0);
// The frame of p goes to url: the main frame through the browser process, a
// child frame here, once the present script turn has ended.
// The frame asking is p's own unless another (a child sending its top away) is named.
void NavigateFrame(Page* p, const std::string& url, const std::string& method = "", const std::string& body = "",
                   const std::string& ctype = "", Page* asking = nullptr);
// Asks the browser process to load url into a frame (a new one under
// parentId) where its site runs; asking is the frame whose script asked.
void SendFrameLoad(RenderBrowser* b, int64 frameId, int64 parentId, const std::string& url, int64 asking,
                   int sandbox);
// The process (Renderer.cpp)
CefRefPtr<CefRenderProcessHandler> Handler();
// Runs after every piece of page work: the view follows the document.
void AfterTurn(RenderBrowser* b);
// Documents and frames (RenderDocuments.cpp)
void ReleasePage(RenderBrowser* b);
void LoadPage(RenderBrowser* b, const std::string& url, const std::string& mime, int status, const std::string& body,
              int loadId);
bool LoadFrameDocument(RenderBrowser* b, int64 frameId, int64 parentId, int depth, int sandbox, const std::string& url,
                       const std::string& body, std::shared_ptr<const FrameChain> above,
                       const std::string& initiator);
void DetachFrame(RenderBrowser* b, int64 frameId);
void RunFrameNavigations();
bool FrameNavigationsWaiting();
// Frames of the browser process and timers (RenderDispatch.cpp)
RenderBrowser* Find(int id);
// Returns false when the process should end.
bool HandleFrame(const std::string& body);
void FireDueTimers();
DWORD NextTimerWait();
// Page objects and view (PageObjects.cpp)
void SendView(RenderBrowser* b);
// A message of the engine on the page's console (the display handler hears it).
void ConsoleMessage(Page* p, const std::string& message, int line);
// As in an engine, only a file: page loads file: addresses; a refusal is on its console.
bool MayLoad(Page* p, const std::string& url);
void SendTitle(RenderBrowser* b);
std::string PageText(Page* p);
// Asks the browser process and waits for its answer, the whole thread with
// the page: at most kBrowserAnswerMs, unless the answer is the user's.
const DWORD kBrowserAnswerMs = 20000;
bool AskBrowser(RenderBrowser* b, uint8_t kind, uint8_t replyKind, const std::function<void(ByteWriter&)>& fill,
                std::string* reply, DWORD timeoutMs = kBrowserAnswerMs);

}  // namespace cefimpl
