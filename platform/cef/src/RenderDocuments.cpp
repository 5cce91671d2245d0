// The render process: a page's documents (their load, script context and
// scripts), its child frames, the frames another process runs in its place
// and the frames' navigations.
#include "RenderPage.h"

#include <duktape.h>

namespace cefimpl {

// Child frames under one main frame document, and how deep they nest: a page
// that frames itself must end.
const int kMaxChildFrames = 16;
const int kMaxFrameDepth = 4;

// The documents under p go, children first: each context ends (the handler
// hears of it) and each child frame with it; p's own frame stays when it only
// gets a new document.
static void ReleaseDocument(RenderBrowser* b, Page* p, bool frameGoes)
{
    for (auto& c : p->children) ReleaseDocument(b, c.get(), true);
    if (frameGoes && p->frame.get() && !p->IsMain()) {
        // the browser process forgets the frame: nothing is asked in its name any more
        ByteWriter w;
        w.U8(R_FRAME_GONE);
        w.I32(b->GetIdentifier());
        w.I64(p->frame->GetIdentifier());
        g_process->Send(w.data());
    }
    CefRefPtr<CefRenderProcessHandler> h = Handler();
    if (h.get() && p->context.get()) {
        p->context->Enter();
        h->OnContextReleased(b, p->frame.get(), p->context);
        p->context->Exit();
    }
    if (p->context.get()) ReleaseScriptContext(p->context);
    if (frameGoes && p->frame.get()) p->frame->Detach();
}

void ReleasePage(RenderBrowser* b)
{
    if (b->page) {
        ReleaseDocument(b, b->page.get(), false);   // the handlers still reach it meanwhile
        b->page.reset();
    }
    std::vector<std::unique_ptr<Page>> roots;
    roots.swap(b->roots);
    for (auto& r : roots) ReleaseDocument(b, r.get(), true);
}

// Fetched through the browser process, the page waits; false when not loaded.
// A child frame's document names the frame (its id and the URL it shows):
// the browser process reports the frame's failed load to the load handler.
// The frame asking (the page of a script file, the parent of a new frame, the
// frame whose script navigates one) is judged by its own record there.
// *finalUrl (when given) is the address where the fetch ended, after redirects.
static bool FetchThroughBrowser(RenderBrowser* b, int64 asking, const std::string& url, std::string* body,
                                int64 frameId = 0, const std::string& frameUrl = std::string(),
                                std::string* finalUrl = nullptr, std::string* initiator = nullptr)
{
    std::string reply;
    bool got = AskBrowser(b, R_FETCH, F_FETCH_RESULT, [&](ByteWriter& w) {
        w.Str(url);
        w.I64(frameId);
        w.Str(frameUrl);
        w.I64(asking);
    }, &reply);
    ByteReader fr(reply);
    fr.U8();
    fr.I32();
    bool ok = got && fr.U8() != 0;
    *body = fr.Str();
    const std::string ended = fr.Str();
    const std::string startedBy = fr.Str();
    if (finalUrl) *finalUrl = ended;
    if (initiator) *initiator = startedBy;
    return ok && fr.ok();
}

// The document's scripts in order: inline ones as they stand, script files
// fetched through the browser process while the page waits.
static void RunScripts(Page* p, const std::string& body)
{
    RenderBrowser* b = p->browser;
    const std::string url = p->doc.url;
    std::vector<Node*> scripts;
    p->doc.ByTag("script", scripts);
    for (Node* s : scripts) {
        if (!b->Holds(p)) return;   // the page navigated away while its scripts ran
        if (ScriptStopped(p->context)) return;
        const std::string* type = s->Attr("type");
        if (type && ToLowerAscii(*type).find("javascript") == std::string::npos && !type->empty()) continue;
        if (s->Attr("src")) {
            std::string src = ResolveUrl(url, *s->Attr("src"));
            std::string code;
            if (!MayLoad(p, src)) continue;
            if (FetchThroughBrowser(b, p->frame->GetIdentifier(), src, &code)) {
                RunScript(p->context, code, src, 1);
            } else {
                static RefusalLine notLoaded;
                notLoaded.Write("page %.200s: script %.200s not loaded", url.c_str(), src.c_str());
            }
            continue;
        }
        // line of the script inside the page, for error reports
        int line = 1;
        std::string code = p->doc.Text(s);
        size_t at = body.find(code);
        if (!code.empty() && at != std::string::npos) line = 1 + (int)std::count(body.begin(), body.begin() + at, '\n');
        RunScript(p->context, code, url, line);
    }
}

// A document's own context (page objects, extensions, the handler's
// OnContextCreated inside it), then its scripts; false without a context.
static bool StartDocument(Page* p, const std::string& body)
{
    RenderBrowser* b = p->browser;
    // a sandbox without allow-scripts: no context, so no script of the
    // document, its handlers or the embedder's ever runs in it
    if (p->frame->sandbox & kSandboxNoScript) return true;
    p->context = NewScriptContext(b, p->frame.get());
    duk_context* heap = ContextHeap(p->context);
    if (!heap) return false;
    p->InstallPageObjects(heap);
    InstallExtensions(p->context);
    CefRefPtr<CefRenderProcessHandler> h = Handler();
    // the handler runs inside the new context, so it can make values there
    p->context->Enter();
    if (h.get()) h->OnContextCreated(b, p->frame.get(), p->context);
    p->context->Exit();
    RunScripts(p, body);
    return true;
}

static void LoadChildFrames(Page* p);

// The end of a document's load: its frames load, then DOMContentLoaded, the
// body's onload and load.
static void FinishDocument(Page* p)
{
    RenderBrowser* b = p->browser;
    if (!b->Holds(p)) return;
    LoadChildFrames(p);
    if (!b->Holds(p)) return;
    p->loaded = true;
    DispatchEvent(p, p->doc.root(), "DOMContentLoaded");
    if (!b->Holds(p)) return;
    Node* bodyEl = p->doc.FirstTag("body");
    if (bodyEl && bodyEl->Attr("onload")) RunScript(p->context, *bodyEl->Attr("onload"), p->doc.url, 1);
    if (!b->Holds(p)) return;
    DispatchEvent(p, nullptr, "load");
}

static std::unique_ptr<Page> NewChildPage(Page* parent, CefRefPtr<RenderFrame> frame, int64 frameId,
                                          const std::string& url, const std::string& html);

// A child document for frame (a new frame when null) under parent, from
// url, as the frame asking wants it; null when its body could not be fetched.
static std::unique_ptr<Page> NewChildDocument(Page* parent, CefRefPtr<RenderFrame> frame, const std::string& address,
                                              int64 asking, std::string* elsewhere = nullptr,
                                              int64* frameIdOut = nullptr)
{
    RenderBrowser* b = parent->browser;
    // the frame's URL is the address as the browser process loads it (a bad
    // one is sent as it is, and fails there as the main frame's would)
    const std::string canonical = CanonicalUrl(address);
    const std::string url = canonical.empty() ? address : canonical;
    // a new frame has its identifier before its first load: that load may fail
    const int64 frameId = frame.get() ? frame->GetIdentifier() : b->NextChildFrameId();
    const std::string shown = frame.get() ? frame->GetURL().ToString() : std::string();
    std::string html, ended, initiator;
    if (!FetchThroughBrowser(b, asking, url, &html, frameId, shown, &ended, &initiator) || canonical.empty() ||
        ended.empty()) {
        static RefusalLine notLoaded;
        notLoaded.Write("page %.200s: frame %.200s not loaded", parent->doc.url.c_str(), address.c_str());
        return nullptr;
    }
    if (b->Elsewhere(ended)) {
        // a redirect to another site: that site's documents never run in this
        // process; the caller has the browser load it where its site runs
        if (elsewhere) *elsewhere = ended;
        if (frameIdOut) *frameIdOut = frameId;
        return nullptr;
    }
    // the document is where its fetch ended (after redirects), with that
    // address's origin: its relative addresses resolve against it
    std::unique_ptr<Page> child = NewChildPage(parent, frame, frameId, ended, html);
    child->initiator = initiator;
    return child;
}

// A child document of the markup html shown at url.
static std::unique_ptr<Page> NewChildPage(Page* parent, CefRefPtr<RenderFrame> frame, int64 frameId,
                                          const std::string& url, const std::string& html)
{
    RenderBrowser* b = parent->browser;
    std::unique_ptr<Page> child(new Page());
    child->browser = b;
    child->parent = parent;
    child->depth = parent->depth + 1;
    child->frame = frame.get() ? frame : CefRefPtr<RenderFrame>(new RenderFrame(b, frameId, nullptr));
    child->doc.url = url;
    child->doc.source = html;
    child->mime = "text/html";
    child->doc.Parse(html, child->doc.root());
    return child;
}

// The browser process learns each document a frame commits, before anything
// of it can ask for something: the frame's id, parent, URL, the origin as
// decided here (empty: opaque) and the sandbox.
static void SendFrameCommit(Page* p)
{
    ByteWriter w;
    w.U8(R_FRAME_COMMIT);
    w.I32(p->browser->GetIdentifier());
    w.I64(p->frame->GetIdentifier());
    w.I64(p->parent ? p->parent->frame->GetIdentifier() : p->remoteParent);
    w.Str(p->doc.url);
    w.Str(p->origin);
    w.U32((uint32_t)p->frame->sandbox);
    g_process->Send(w.data());
}

// p's origin when p and every frame above it are of that origin and none
// was started by another; empty otherwise (as the browser process decides).
static std::string WholeOriginOf(Page* p)
{
    if (p->origin.empty() || p->startedElsewhere) return std::string();
    Page* at = p;
    for (; at->parent; at = at->parent)
        if (at->parent->origin != p->origin || at->parent->startedElsewhere) return std::string();
    if (at->root) {
        if (!at->above) return std::string();
        for (auto& up : *at->above)
            if (up.second != p->origin) return std::string();
    }
    return p->origin;
}

// Runs a child document that is already in its parent's list.
static void RunChildDocument(Page* c)
{
    c->frame->SetPage(c);
    const std::string addressOrigin = DocumentOrigin(c->doc.url, c->parent ? &c->parent->origin : nullptr);
    c->origin = c->frame->sandbox & kSandboxOpaque ? std::string() : addressOrigin;
    // a srcdoc document is its parent's doing; the mark goes by the address's
    // origin, as a sandbox makes the page's own frame opaque, not another's doing
    if (c->doc.url == "about:srcdoc" && c->parent) c->initiator = WholeOriginOf(c->parent);
    c->startedElsewhere = c->initiator.empty() || c->initiator != addressOrigin;
    SendFrameCommit(c);
    if (StartDocument(c, c->doc.source)) FinishDocument(c);
    else c->loaded = true;
}

// The sandbox of the frame of an <iframe> in p's document: p's own, with
// every restriction but those its allow- words lift when it has the attribute.
static int SandboxOf(Page* p, Node* iframe)
{
    const std::string* attr = iframe->Attr("sandbox");
    if (!attr) return p->frame->sandbox;
    int own = kSandboxed | kSandboxNoScript | kSandboxOpaque | kSandboxNoTop | kSandboxNoPopups;
    const std::string words = ToLowerAscii(*attr);
    const char* space = " \t\r\n\f";
    for (size_t at = words.find_first_not_of(space); at != std::string::npos;
         at = words.find_first_not_of(space, at)) {
        const size_t end = std::min(words.find_first_of(space, at), words.size());
        const std::string word = words.substr(at, end - at);
        if (word == "allow-scripts") own &= ~kSandboxNoScript;
        else if (word == "allow-same-origin") own &= ~kSandboxOpaque;
        else if (word == "allow-top-navigation") own &= ~kSandboxNoTop;
        else if (word == "allow-popups") own &= ~kSandboxNoPopups;
        at = end;
    }
    return p->frame->sandbox | own;
}

// The place of a frame another process runs: no document, no script.
static std::unique_ptr<Page> NewRemoteChild(Page* parent, int64 frameId, int ownerNode, int sandbox,
                                            CefRefPtr<RenderFrame> frame = nullptr)
{
    std::unique_ptr<Page> place(new Page());
    place->browser = parent->browser;
    place->parent = parent;
    place->depth = parent->depth + 1;
    place->remote = true;
    place->loaded = true;
    place->frame = frame.get() ? frame : CefRefPtr<RenderFrame>(new RenderFrame(parent->browser, frameId, nullptr));
    place->frame->ownerNode = ownerNode;
    place->frame->sandbox = sandbox;
    place->frame->SetPage(place.get());
    return place;
}

// Asks the browser process for a document of another site (or any document
// of a frame whose parent runs elsewhere): it fetches it and hands it to the
// process that runs its site. The frame asking is judged there by its record.
void SendFrameLoad(RenderBrowser* b, int64 frameId, int64 parentId, const std::string& url, int64 asking,
                   int sandbox)
{
    ByteWriter w;
    w.U8(R_FRAME_LOAD);
    w.I32(b->GetIdentifier());
    w.I64(frameId);
    w.I64(parentId);
    w.Str(url);
    w.I64(asking);
    w.U32((uint32_t)sandbox);
    g_process->Send(w.data());
}

// Each <iframe src> or <iframe srcdoc> (which wins) gets a child frame with a
// document and context of its own; a srcdoc one shows about:srcdoc.
static void LoadChildFrames(Page* p)
{
    RenderBrowser* b = p->browser;
    std::vector<Node*> iframes;
    p->doc.ByTag("iframe", iframes);
    for (Node* n : iframes) {
        if (!b->Holds(p)) return;
        if (p->context.get() && ScriptStopped(p->context)) return;   // a stopped document loads no more frames
        const std::string* srcAttr = n->Attr("src");
        const std::string* srcdoc = n->Attr("srcdoc");
        if (!srcAttr && !srcdoc) continue;
        if (p->depth >= kMaxFrameDepth || b->Pages().size() > (size_t)kMaxChildFrames) {
            static RefusalLine tooMany;
            tooMany.Write("page %.200s: frame %.200s not loaded: too many frames", p->doc.url.c_str(),
                          srcdoc ? "about:srcdoc" : srcAttr->c_str());
            return;
        }
        std::unique_ptr<Page> child;
        if (srcdoc) {
            child = NewChildPage(p, nullptr, b->NextChildFrameId(), "about:srcdoc", *srcdoc);
        } else {
            std::string src = ResolveUrl(p->doc.url, *srcAttr);
            if (ToLowerAscii(src).compare(0, 11, "javascript:") == 0 || !MayLoad(p, src)) continue;
            if (b->Elsewhere(src)) {
                // another site's frame: its process runs it, this one keeps its place
                std::unique_ptr<Page> place = NewRemoteChild(p, b->NextChildFrameId(), n->id, SandboxOf(p, n));
                const int64 placeId = place->frame->GetIdentifier();
                p->children.push_back(std::move(place));
                SendFrameLoad(b, placeId, p->frame->GetIdentifier(), src, p->frame->GetIdentifier(),
                              p->children.back()->frame->sandbox);
                continue;
            }
            std::string moved;
            int64 movedId = 0;
            child = NewChildDocument(p, nullptr, src, p->frame->GetIdentifier(), &moved, &movedId);
            if (!child && !moved.empty() && b->Holds(p)) {
                // redirected to another site: its process runs it, this one keeps its place
                std::unique_ptr<Page> place = NewRemoteChild(p, movedId, n->id, SandboxOf(p, n));
                p->children.push_back(std::move(place));
                SendFrameLoad(b, movedId, p->frame->GetIdentifier(), moved, p->frame->GetIdentifier(),
                              p->children.back()->frame->sandbox);
                continue;
            }
        }
        if (!child || !b->Holds(p)) continue;
        Page* c = child.get();
        c->frame->ownerNode = n->id;
        c->frame->sandbox = SandboxOf(p, n);
        p->children.push_back(std::move(child));
        RunChildDocument(c);
    }
}

// Navigations of child frames, carried out between script turns: a document
// never goes while its own script runs.
struct FrameNavigation {
    int browserId;
    int64 frameId;
    std::string url;
    int64 asking;   // the frame whose script asked
};
std::vector<FrameNavigation> g_frameNavigations;   // main thread only

void NavigateFrame(Page* p, const std::string& url, const std::string& method, const std::string& body,
                   const std::string& ctype, Page* asking)
{
    if (!MayLoad(p, url)) return;
    const int64 askingId = (asking ? asking : p)->frame->GetIdentifier();
    if (p->IsMain()) {
        p->browser->Navigate(url, method, body, ctype, askingId);
        return;
    }
    if (ToLowerAscii(url).compare(0, 11, "javascript:") == 0) return;
    // a frame's document is fetched as a GET; a form it posts goes as one
    if (!method.empty() && ToLowerAscii(method) != "get") {
        static RefusalLine asGet;
        asGet.Write("frame %.200s: %.20s of a child frame sent as GET", url.c_str(), method.c_str());
    }
    g_frameNavigations.push_back({p->browser->GetIdentifier(), p->frame->GetIdentifier(), url, askingId});
}

RenderBrowser* Find(int id);

// The navigations asked for until now; those they ask for wait for the next
// call. Only the last one asked for a frame is carried out, as a newer
// navigation cancels the one before.
void RunFrameNavigations()
{
    std::vector<FrameNavigation> now;
    now.swap(g_frameNavigations);
    for (size_t i = 0; i < now.size(); ++i) {
        const FrameNavigation& n = now[i];
        bool later = false;
        for (size_t j = i + 1; j < now.size() && !later; ++j)
            later = now[j].browserId == n.browserId && now[j].frameId == n.frameId;
        if (later) continue;
        RenderBrowser* b = Find(n.browserId);
        if (!b) continue;
        CefRefPtr<RenderBrowser> keep = b;
        Page* old = nullptr;
        for (Page* p : b->Pages())
            if (!p->IsMain() && p->frame->GetIdentifier() == n.frameId) old = p;
        if (!old || old->remote) continue;   // the frame went meanwhile, or runs elsewhere
        // a root's documents, and those of another site, come through the
        // browser process from where their site runs
        if (old->root || b->Elsewhere(n.url)) {
            SendFrameLoad(b, n.frameId, old->root ? old->remoteParent : old->parent->frame->GetIdentifier(), n.url,
                          n.asking, old->frame->sandbox);
            continue;
        }
        Page* parent = old->parent;
        CefRefPtr<RenderFrame> frame = old->frame;
        std::string moved;
        std::unique_ptr<Page> next = NewChildDocument(parent, frame, n.url, n.asking, &moved);
        if (!b->Holds(parent) || !b->Holds(old)) continue;
        if (!next && !moved.empty()) {
            // redirected to another site: the browser moves the frame to that site's process
            SendFrameLoad(b, n.frameId, parent->frame->GetIdentifier(), moved, n.asking, old->frame->sandbox);
            continue;
        }
        for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
            if (it->get() != old) continue;
            ReleaseDocument(b, old, !next);
            if (next) *it = std::move(next);
            else parent->children.erase(it);
            break;
        }
        for (auto& c : parent->children)
            if (c->frame.get() == frame.get()) { RunChildDocument(c.get()); break; }
        AfterTurn(Find(n.browserId));
    }
}

// A document for a frame of this process from the browser process: a frame
// of its site under a frame of another process (a root of this one), or a
// frame of its own whose document comes from where it was fetched.
bool LoadFrameDocument(RenderBrowser* b, int64 frameId, int64 parentId, int depth, int sandbox, const std::string& url,
                       const std::string& body, std::shared_ptr<const FrameChain> above, const std::string& initiator)
{
    Page* at = nullptr;
    for (Page* p : b->Pages())
        if (!p->IsMain() && p->frame->GetIdentifier() == frameId) at = p;
    if (at && !at->root) {
        Page* parent = at->parent;
        CefRefPtr<RenderFrame> frame = at->frame;
        std::unique_ptr<Page> next = NewChildPage(parent, frame, frameId, url, body);
        next->initiator = initiator;
        for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
            if (it->get() != at) continue;
            ReleaseDocument(b, at, false);
            *it = std::move(next);
            RunChildDocument(it->get());
            break;
        }
        return true;
    }
    if (depth < 1 || depth > kMaxFrameDepth || !IsChildFrameIdOf(b->GetIdentifier(), frameId)) return false;
    CefRefPtr<RenderFrame> frame = at ? at->frame : nullptr;
    if (at) {
        for (auto it = b->roots.begin(); it != b->roots.end(); ++it) {
            if (it->get() != at) continue;
            ReleaseDocument(b, at, false);
            b->roots.erase(it);
            break;
        }
    } else if (b->roots.size() >= (size_t)kMaxChildFrames) {
        static RefusalLine refused;
        refused.Write("render: frame %s not loaded: too many frames", url.substr(0, 200).c_str());
        return false;
    }
    std::unique_ptr<Page> root(new Page());
    root->browser = b;
    root->root = true;
    root->remoteParent = parentId;
    root->above = above;
    root->depth = depth;
    root->frame = frame.get() ? frame : CefRefPtr<RenderFrame>(new RenderFrame(b, frameId, nullptr));
    root->frame->sandbox = sandbox;
    root->doc.url = url;
    root->doc.source = body;
    root->initiator = initiator;
    root->mime = "text/html";
    root->doc.Parse(body, root->doc.root());
    b->roots.push_back(std::move(root));
    RunChildDocument(b->roots.back().get());
    return true;
}

// The frame's document goes to another process: a root of this one goes
// whole, a frame under a frame of this one keeps its place.
void DetachFrame(RenderBrowser* b, int64 frameId)
{
    for (auto it = b->roots.begin(); it != b->roots.end(); ++it) {
        if ((*it)->frame->GetIdentifier() != frameId) continue;
        std::unique_ptr<Page> gone = std::move(*it);
        b->roots.erase(it);
        ReleaseDocument(b, gone.get(), false);
        gone->frame->Detach();
        return;
    }
    for (Page* p : b->Pages()) {
        if (p->IsMain() || p->root || p->remote || p->frame->GetIdentifier() != frameId) continue;
        Page* parent = p->parent;
        for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
            if (it->get() != p) continue;
            ReleaseDocument(b, p, false);
            CefRefPtr<RenderFrame> frame = p->frame;
            *it = NewRemoteChild(parent, frameId, frame->ownerNode, frame->sandbox, frame);
            return;
        }
    }
}

bool FrameNavigationsWaiting() { return !g_frameNavigations.empty(); }

void LoadPage(RenderBrowser* b, const std::string& url, const std::string& mime, int status, const std::string& body,
              int loadId)
{
    ReleasePage(b);
    b->page.reset(new Page());
    Page* p = b->page.get();
    p->browser = b;
    p->frame = b->MainRenderFrame();
    p->doc.url = url;
    p->doc.source = body;
    p->origin = DocumentOrigin(url, nullptr);
    p->mime = mime;
    p->status = status;
    p->loadId = loadId;
    ByteWriter start;
    start.U8(R_LOAD_START);
    start.I32(b->GetIdentifier());
    start.Str(url);
    start.I32(loadId);
    g_process->Send(start.data());
    SendFrameCommit(p);

    std::string m = ToLowerAscii(mime);
    if (m.empty() || m.find("html") != std::string::npos) {
        p->doc.Parse(body, p->doc.root());
    } else if (m.compare(0, 6, "image/") == 0) {
        p->doc.Parse("<html><body><img alt=\"" + url + "\"></body></html>", p->doc.root());
    } else {
        Node* html = p->doc.NewNode(1, "html");
        Node* bodyEl = p->doc.NewNode(1, "body");
        Node* pre = p->doc.NewNode(1, "pre");
        Node* text = p->doc.NewNode(3, "#text");
        text->text = body;
        html->parent = p->doc.root(); p->doc.root()->children.push_back(html);
        bodyEl->parent = html; html->children.push_back(bodyEl);
        pre->parent = bodyEl; bodyEl->children.push_back(pre);
        text->parent = pre; pre->children.push_back(text);
    }
    if (!p->doc.Title().empty()) SendTitle(b);

    if (StartDocument(p, body)) {
        FinishDocument(p);
        if (b->page.get() != p) return;
    }
    p->loaded = true;
    ByteWriter end;
    end.U8(R_LOAD_END);
    end.I32(b->GetIdentifier());
    end.Str(url);
    end.I32(status);
    end.I32(loadId);
    g_process->Send(end.data());
}

}  // namespace cefimpl
