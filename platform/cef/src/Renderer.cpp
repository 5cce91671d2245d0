// The render process: its loop over the pipe, the browsers it serves, page
// loads (document, script context, scripts) and page events.
#include "RenderPage.h"

#include <duktape.h>

#include <exception>

using namespace cefimpl;

namespace cefimpl {
std::map<int, CefRefPtr<RenderBrowser>> g_browsers;
RenderProcess* g_process = nullptr;

void CollectPages(Page* root, std::vector<Page*>* out)
{
    out->push_back(root);
    for (auto& c : root->children) CollectPages(c.get(), out);
}

// The document whose script context owns the heap (natives run in it).
Page* PageOf(duk_context* ctx)
{
    RenderBrowser* b = BrowserOf(CefV8Context::GetCurrentContext());
    if (!b) return nullptr;
    for (Page* p : b->Pages())
        if (ContextHeap(p->context) == ctx) return p;
    return nullptr;
}

Page* PageOfContext(CefRefPtr<CefV8Context> ctx)
{
    RenderBrowser* b = BrowserOf(ctx);
    if (!b) return nullptr;
    for (Page* p : b->Pages())
        if (p->context.get() && p->context->IsSame(ctx)) return p;
    return nullptr;
}

RenderBrowser* BrowserOf(CefRefPtr<CefV8Context> ctx)
{
    if (!ctx.get()) return nullptr;
    CefRefPtr<CefBrowser> b = ctx->GetBrowser();
    if (!b.get()) return nullptr;
    auto it = g_browsers.find(b->GetIdentifier());
    return it == g_browsers.end() ? nullptr : it->second.get();
}

}  // namespace cefimpl

namespace cefimpl {

CefRefPtr<CefRenderProcessHandler> Handler() { return g_process ? g_process->handler : nullptr; }

// Runs after every piece of page work: the view follows the document.
void AfterTurn(RenderBrowser* b)
{
    if (!b || (!b->page && b->roots.empty())) return;
    SendView(b);
    // between turns only: no script or page work holds a node then
    if (CefV8Context::InContext()) return;
    for (Page* p : b->Pages())
        p->doc.Sweep([p](int id) { return p->listeners.count(id) > 0 || p->doc.focused == id; },
                     [p](int id) { p->listeners.erase(id); });
}

bool DispatchEvent(Page* p, Node* target, const std::string& type, int key)
{
    RenderBrowser* b = p->browser;
    std::string result;
    bool notPrevented = true;
    // the handlers run in the context of the document that holds the node
    if (CallGlobal(p->context, "__dispatch", {std::to_string(target ? target->id : -1), type, std::to_string(key)}, &result))
        notPrevented = result != "false";
    // native listeners, from the target up
    for (Node* n = target; n && b->Holds(p); n = n->parent) {
        auto found = p->listeners.find(n->id);
        if (found == p->listeners.end()) continue;
        auto listeners = found->second;
        for (auto& l : listeners) {
            if (l.first != type) continue;
            CefRefPtr<DOMEventImpl> ev = new DOMEventImpl(p, type, target, n);
            l.second->HandleEvent(ev.get());
        }
    }
    return notPrevented;
}

void Focus(Page* p, Node* n)
{
    RenderBrowser* b = p->browser;
    int id = n ? n->id : 0;
    if (p->doc.focused == id) return;
    p->doc.focused = id;
    // The browser learns the new state before any message the handler sends
    // about it: a key that follows such a message must find it there.
    ByteWriter w;
    w.U8(R_FOCUS_EDITABLE);
    w.I32(b->GetIdentifier());
    w.U8(p->doc.Editable(n) ? 1 : 0);
    g_process->Send(w.data());
    CefRefPtr<CefRenderProcessHandler> h = Handler();
    CefRefPtr<CefDOMNode> dn = n ? new DOMNodeImpl(p, n) : nullptr;
    if (h.get()) h->OnFocusedNodeChanged(b, p->frame.get(), dn);
}

std::string UrlEncode(const std::string& s)
{
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') out += (char)c;
        else if (c == ' ') out += '+';
        else { snprintf(buf, sizeof(buf), "%%%02X", c); out += buf; }
    }
    return out;
}

void SubmitForm(Page* p, Node* form, Node* submitter)
{
    RenderBrowser* b = p->browser;
    if (!DispatchEvent(p, form, "submit") || !b->Holds(p)) return;
    std::vector<Node*> controls;
    FindInTree(form, [&](Node* c) {
        if (c != form && c->type == 1 && (c->tag == "input" || c->tag == "textarea" || c->tag == "select" || c->tag == "button"))
            controls.push_back(c);
        return false;
    });
    std::string body;
    for (Node* c : controls) {
        const std::string* name = c->Attr("name");
        if (!name || name->empty() || c->Attr("disabled")) continue;
        const std::string* t = c->Attr("type");
        std::string type = t ? ToLowerAscii(*t) : (c->tag == "button" ? "submit" : "text");
        if ((type == "submit" || type == "button" || type == "reset" || type == "image") && c != submitter) continue;
        if ((type == "checkbox" || type == "radio") && !c->Attr("checked")) continue;
        std::string v = p->doc.ControlValue(c);
        if ((type == "checkbox" || type == "radio") && !c->Attr("value")) v = "on";
        if (!body.empty()) body += "&";
        body += UrlEncode(*name) + "=" + UrlEncode(v);
    }
    const std::string* m = form->Attr("method");
    std::string method = m ? ToLowerAscii(*m) : "get";
    const std::string* a = form->Attr("action");
    std::string action = ResolveUrl(p->doc.url, a ? *a : p->doc.url);
    if (method == "post") {
        NavigateFrame(p, action, "POST", body, "application/x-www-form-urlencoded");
    } else {
        std::string base = action.substr(0, action.find('?'));
        NavigateFrame(p, base + "?" + body);
    }
}

void Click(Page* p, Node* n)
{
    RenderBrowser* b = p->browser;
    if (p->doc.Editable(n) || n->tag == "button" || n->tag == "input" || n->tag == "select") Focus(p, n);
    const std::string* t = n->Attr("type");
    std::string type = t ? ToLowerAscii(*t) : (n->tag == "button" ? "submit" : "");
    if (n->tag == "input" && type == "checkbox") {
        if (n->Attr("checked")) n->RemoveAttr("checked"); else n->SetAttr("checked", "");
    }
    if (!DispatchEvent(p, n, "click") || !b->Holds(p)) return;
    if ((n->tag == "button" || n->tag == "input") && type == "submit") {
        for (Node* f = n->parent; f; f = f->parent) if (f->tag == "form") { SubmitForm(p, f, n); return; }
    }
    for (Node* a = n; a; a = a->parent) {
        if (a->tag == "a" && a->Attr("href")) { NavigateFrame(p, ResolveUrl(p->doc.url, *a->Attr("href"))); return; }
    }
}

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
                                std::string* finalUrl = nullptr)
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
    if (finalUrl) *finalUrl = ended;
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
    std::string html, ended;
    if (!FetchThroughBrowser(b, asking, url, &html, frameId, shown, &ended) || canonical.empty() || ended.empty()) {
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
    return NewChildPage(parent, frame, frameId, ended, html);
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

// Runs a child document that is already in its parent's list.
static void RunChildDocument(Page* c)
{
    c->frame->SetPage(c);
    c->origin = c->frame->sandbox & kSandboxOpaque ? std::string()
                : DocumentOrigin(c->doc.url, c->parent ? &c->parent->origin : nullptr);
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
                       const std::string& body, std::shared_ptr<const FrameChain> above)
{
    Page* at = nullptr;
    for (Page* p : b->Pages())
        if (!p->IsMain() && p->frame->GetIdentifier() == frameId) at = p;
    if (at && !at->root) {
        Page* parent = at->parent;
        CefRefPtr<RenderFrame> frame = at->frame;
        std::unique_ptr<Page> next = NewChildPage(parent, frame, frameId, url, body);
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

// The embedder's calls under way: ExecuteJavaScript and process messages
// from the browser process.
int g_embedderCalls = 0;   // main thread only
struct EmbedderCall {
    EmbedderCall() { ++g_embedderCalls; }
    ~EmbedderCall() { --g_embedderCalls; }
};

bool EmbedderAsks(Page* p) { return g_embedderCalls > 0 && p && p->IsMain(); }

RenderBrowser* Find(int id)
{
    auto it = g_browsers.find(id);
    return it == g_browsers.end() ? nullptr : it->second.get();
}

// Frames for one browser, one handler per kind. A handler returns false when
// the frame ended without a script turn (refused, or answered at once).
namespace {

bool OnNavigateFrame(RenderBrowser* b, int id, ByteReader& r)
{
    std::string url = r.Str(), mime = r.Str();
    int status = r.I32();
    std::string page = r.Str();
    int loadId = r.I32();
    if (!r.ok()) { LogLine("render: malformed navigation refused"); return false; }
    CefRefPtr<CefRenderProcessHandler> h = Handler();
    if (h.get()) {
        CefRefPtr<CefRequest> req = CefRequest::Create();
        req->SetURL(url);
        if (h->OnBeforeNavigation(b, b->GetMainFrame(), req, NAVIGATION_OTHER, false)) {
            ByteWriter w;   // the navigation ends without a page
            w.U8(R_LOAD_END);
            w.I32(id);
            w.Str(url);
            w.I32(0);
            w.I32(loadId);
            g_process->Send(w.data());
            return false;
        }
    }
    LoadPage(b, url, mime, status, page, loadId);
    return true;
}

bool OnProcessMessageFrame(RenderBrowser* b, int, ByteReader& r)
{
    CefString name = r.WStr();
    CefRefPtr<CefListValue> args = ReadList(r);
    if (!r.ok() || !args.get()) { LogLine("render: malformed process message refused"); return false; }
    SetReadOnly(args);
    CefRefPtr<CefRenderProcessHandler> h = Handler();
    EmbedderCall embedder;
    if (h.get()) h->OnProcessMessageReceived(b, PID_BROWSER, MakeMessage(name, args));
    return true;
}

bool OnExecuteJsFrame(RenderBrowser* b, int, ByteReader& r)
{
    std::string code = r.Str(), url = r.Str();
    int line = r.I32();
    EmbedderCall embedder;
    if (r.ok() && b->page && b->page->context.get()) RunScript(b->page->context, code, url.empty() ? b->page->doc.url : url, line);
    return true;
}

bool OnGetTextFrame(RenderBrowser* b, int id, ByteReader& r)
{
    int req = r.I32();
    bool source = r.U8() != 0;
    if (!r.ok()) return false;
    ByteWriter w;
    w.U8(R_TEXT);
    w.I32(id);
    w.I32(req);
    w.Str(!b->page ? std::string() : source ? b->page->doc.source : PageText(b->page.get()));
    g_process->Send(w.data());
    return true;
}

// A real click: the document it lands in has had a user gesture from now on.
bool OnClickFrame(RenderBrowser* b, int, ByteReader& r)
{
    int node = r.I32();
    int64 frame = r.I64();
    if (!r.ok()) return true;
    for (Page* p : b->Pages()) {
        if (frame ? p->IsMain() || p->frame->GetIdentifier() != frame : !p->IsMain()) continue;
        if (Node* n = p->doc.Find(node)) {
            p->activated = true;
            Click(p, n);
        }
        break;
    }
    return true;
}

bool OnKeyFrame(RenderBrowser* b, int, ByteReader& r)
{
    int type = r.I32(), key = r.I32(), ch = r.I32();
    r.I32();
    if (!r.ok() || !b->page) return false;
    Page* p = b->page.get();
    Node* f = p->doc.Find(p->doc.focused);
    if (type == KEYEVENT_RAWKEYDOWN) {
        DispatchEvent(p, f ? f : p->doc.FirstTag("body"), "keydown", key);
    } else if (type == KEYEVENT_CHAR && f && p->doc.Editable(f)) {
        std::string v = p->doc.ControlValue(f);
        if (ch == 8) {
            while (!v.empty() && ((unsigned char)v.back() & 0xC0) == 0x80) v.pop_back();
            if (!v.empty()) v.pop_back();
        } else if (ch == 13) {
            for (Node* form = f->parent; form; form = form->parent)
                if (form->tag == "form") { SubmitForm(p, form, nullptr); break; }
            return true;
        } else if (ch >= 32) {
            v += CefString(std::wstring(1, (wchar_t)ch)).ToString();
        }
        f->value = v;
        f->valueSet = true;
        DispatchEvent(p, f, "input");
    }
    return true;
}

bool OnGeoResultFrame(RenderBrowser* b, int, ByteReader& r)
{
    int req = r.I32();
    bool allowed = r.U8() != 0;
    if (!r.ok()) return true;
    // the answer goes to the frame that asked
    for (Page* p : b->Pages()) {
        if (!p->permissionAsks.erase(req)) continue;
        CallGlobal(p->context, "__permResult", {std::to_string(req), allowed ? "1" : ""}, nullptr);
        break;
    }
    return true;
}

bool OnBeforeUnloadFrame(RenderBrowser* b, int id, ByteReader& r)
{
    int req = r.I32();
    bool isReload = r.U8() != 0;
    std::string message;
    if (b->page && b->page->context.get()) CallGlobal(b->page->context, "__beforeUnload", {}, &message);
    ByteWriter w;
    w.U8(R_BEFORE_UNLOAD_DONE);
    w.I32(id);
    w.I32(req);
    w.U8(message.empty() ? 0 : 1);
    w.Str(message);
    w.U8(isReload ? 1 : 0);
    g_process->Send(w.data());
    return true;
}

bool OnLoadFrameFrame(RenderBrowser* b, int, ByteReader& r)
{
    const int64 frame = r.I64(), parent = r.I64();
    const int depth = r.I32();
    const int sandbox = (int)r.U32();
    const std::string url = r.Str();
    r.Str();   // the type: a frame's document is read as HTML
    const std::string body = r.Str();
    const uint32_t n = r.U32();
    auto above = std::make_shared<FrameChain>();
    for (uint32_t i = 0; i < n && i < 8 && r.ok(); ++i) {
        const int64 id = r.I64();
        above->push_back({id, r.Str()});
    }
    if (!r.ok() || above->empty() || above->front().first != parent) return false;
    if (above->back().first == MainFrameIdOf(b->GetIdentifier()))
        b->mainChain = std::make_shared<FrameChain>(1, above->back());
    return LoadFrameDocument(b, frame, parent, depth, sandbox, url, body, above);
}

bool OnFrameDetachFrame(RenderBrowser* b, int, ByteReader& r)
{
    const int64 frame = r.I64();
    if (!r.ok()) return false;
    DetachFrame(b, frame);
    return true;
}

// The browser process asks whether the thread is free: the answer comes
// only from between runs of script.
bool OnPingFrame(RenderBrowser*, int id, ByteReader& r)
{
    const int seq = r.I32();
    ByteWriter w;
    w.U8(R_PONG);
    w.I32(id);
    w.I32(seq);
    g_process->Send(w.data());
    return false;
}

const struct {
    uint8_t kind;
    bool (*handle)(RenderBrowser* b, int id, ByteReader& r);
} kBrowserFrames[] = {
    {F_NAVIGATE, OnNavigateFrame},     {F_PROCESS_MESSAGE, OnProcessMessageFrame},
    {F_EXECUTE_JS, OnExecuteJsFrame},  {F_GET_TEXT, OnGetTextFrame},
    {F_CLICK, OnClickFrame},           {F_KEY, OnKeyFrame},
    {F_GEO_RESULT, OnGeoResultFrame},  {F_BEFORE_UNLOAD, OnBeforeUnloadFrame},
    {F_LOAD_FRAME, OnLoadFrameFrame},  {F_FRAME_DETACH, OnFrameDetachFrame},
    {F_PING, OnPingFrame},
};

}  // namespace

// Returns false when the process should end.
bool HandleFrame(const std::string& body)
{
    ByteReader r(body);
    uint8_t kind = r.U8();
    CefRefPtr<CefRenderProcessHandler> h = Handler();
    switch (kind) {
    case F_BROWSER_CREATED: {
        int id = r.I32();
        bool popup = r.U8() != 0;
        const int slot = r.I32();
        const std::string site = r.Str();
        if (!r.ok() || Find(id) || slot < 0 || slot > kMaxProcessSlots) return true;
        CefRefPtr<RenderBrowser> b = new RenderBrowser(id, popup);
        b->slot = slot;
        b->site = site;
        g_browsers[id] = b;
        if (h.get()) h->OnBrowserCreated(b.get());
        return true;
    }
    case F_BROWSER_DESTROYED: {
        int id = r.I32();
        RenderBrowser* b = Find(id);
        if (!b) return true;
        CefRefPtr<RenderBrowser> keep = b;
        ReleasePage(b);
        if (h.get()) h->OnBrowserDestroyed(b);
        g_browsers.erase(id);
        return !g_browsers.empty();
    }
    case F_INIT: return true;   // handled at start-up
    default: break;
    }
    int id = r.I32();
    if (r.ok() && g_process->DropLate(kind, id)) return true;   // an answer given up on: its request id
    RenderBrowser* b = Find(id);
    if (!r.ok() || !b) {
        LogLine("render: frame %d for unknown browser %d refused", kind, id);
        return true;
    }
    CefRefPtr<RenderBrowser> keep = b;
    bool turned = true;
    bool known = false;
    for (const auto& f : kBrowserFrames) {
        if (f.kind == kind) {
            known = true;
            turned = f.handle(b, id, r);
            break;
        }
    }
    if (!known) LogLine("render: unexpected frame kind %d", kind);
    if (turned) AfterTurn(Find(id));
    return true;
}

void FireDueTimers()
{
    for (auto& kv : std::map<int, CefRefPtr<RenderBrowser>>(g_browsers)) {
        RenderBrowser* b = kv.second.get();
        bool fired = false;
        // each document's timers run in its own context
        for (Page* p : b->Pages()) {
            if (!b->Holds(p)) continue;
            ULONGLONG now = GetTickCount64();
            std::vector<int> due;
            for (auto& t : p->timers) if (t.second <= now) due.push_back(t.first);
            for (int id : due) {
                if (!b->Holds(p)) break;
                p->timers.erase(id);
                CallGlobal(p->context, "__fireTimer", {std::to_string(id)}, nullptr);
                fired = true;
            }
        }
        if (fired) AfterTurn(b);
    }
}

DWORD NextTimerWait()
{
    if (FrameNavigationsWaiting()) return 0;
    ULONGLONG next = ~0ULL;
    for (auto& kv : g_browsers)
        for (Page* p : kv.second->Pages())
            for (auto& t : p->timers) next = std::min(next, t.second);
    if (next == ~0ULL) return INFINITE;
    ULONGLONG now = GetTickCount64();
    return next <= now ? 0 : (DWORD)std::min<ULONGLONG>(next - now, 60000);
}

}  // namespace cefimpl

// ---------------------------------------------------------------------------
// Frames of the render side
Page* RenderFrame::page()
{
    if (!browser_) return nullptr;
    return childId_ ? page_ : browser_->page.get();
}
void RenderFrame::GetSource(CefRefPtr<CefStringVisitor> visitor)
{
    Page* p = page();
    if (p && visitor.get()) visitor->Visit(p->doc.source);
}
void RenderFrame::GetText(CefRefPtr<CefStringVisitor> visitor)
{
    Page* p = page();
    if (p && visitor.get()) visitor->Visit(PageText(p));
}
void RenderFrame::LoadRequest(CefRefPtr<CefRequest> request)
{
    if (request.get()) LoadURL(request->GetURL());
}
void RenderFrame::LoadURL(const CefString& url)
{
    if (!browser_) return;
    if (!childId_) browser_->Navigate(url.ToString());
    else if (page_) NavigateFrame(page_, url.ToString());
}
void RenderFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line)
{
    Page* p = page();
    if (p && p->context.get()) RunScript(p->context, code.ToString(), script_url.ToString(), start_line);
}
int64 RenderFrame::GetIdentifier()
{
    if (childId_) return browser_ ? childId_ : 0;
    return browser_ ? MainFrameIdOf(browser_->GetIdentifier()) : 0;
}
CefString RenderFrame::GetURL()
{
    Page* p = page();
    return p ? CefString(p->doc.url) : CefString();
}
CefString RenderFrame::GetSecurityOrigin()
{
    Page* p = page();
    return p ? CefString(p->origin) : CefString();
}
CefRefPtr<CefFrame> RenderFrame::GetParent()
{
    if (childId_ && page_ && page_->root && browser_) {
        if (page_->above && !page_->above->empty()) return new RemoteFrame(browser_, page_->above, 0);
        auto parent = std::make_shared<FrameChain>(1, std::make_pair(page_->remoteParent, std::string()));
        return new RemoteFrame(browser_, parent, 0);
    }
    return childId_ && page_ && page_->parent ? page_->parent->frame.get() : nullptr;
}
CefRefPtr<CefBrowser> RenderFrame::GetBrowser() { return browser_; }
CefRefPtr<CefV8Context> RenderFrame::GetV8Context()
{
    Page* p = page();
    return p ? p->context : nullptr;
}
void RenderFrame::VisitDOM(CefRefPtr<CefDOMVisitor> visitor)
{
    Page* p = page();
    if (!p || !visitor.get()) return;
    CefRefPtr<DOMDocumentImpl> doc = new DOMDocumentImpl(p);
    visitor->Visit(doc.get());
    AfterTurn(browser_);
}

namespace cefimpl {

void OnUncaught(CefRefPtr<CefV8Context> ctx, CefRefPtr<CefV8Exception> e)
{
    RenderBrowser* b = BrowserOf(ctx);
    Page* p = PageOfContext(ctx);
    if (!b || !p) return;
    p->AddLog(e->GetMessage().ToString());
    ByteWriter w;
    w.U8(R_CONSOLE);
    w.I32(b->GetIdentifier());
    w.Str(e->GetMessage().ToString());
    w.Str(e->GetScriptResourceName().ToString());
    w.I32(e->GetLineNumber());
    w.I64(p->frame->GetIdentifier());   // whose line it is: the browser process knows it by its record
    g_process->Send(w.data());
    CefRefPtr<CefRenderProcessHandler> h = Handler();
    if (h.get() && g_process->uncaughtStackSize > 0) {
        CefRefPtr<CefV8StackTrace> st = CefV8StackTrace::GetCurrent(g_process->uncaughtStackSize);
        h->OnUncaughtException(b, p->frame.get(), ctx, e, st);
    }
}

void OnScriptStopped(CefRefPtr<CefV8Context> ctx, const char* why)
{
    Page* p = PageOfContext(ctx);
    if (!p) return;
    // the frame's page stays as it is, without script: nothing of it is due any more
    p->timers.clear();
    p->permissionAsks.clear();
    static RefusalLine stopped;
    stopped.Write("page %.200s: %s: the page's script is stopped", p->doc.url.c_str(), why);
    ConsoleMessage(p, std::string("Script of the page stopped: ") + why, 0);
}

RenderProcess* RenderProcess::Get() { return g_process; }

bool RenderProcess::Send(const std::string& body) { return channel.Send(body); }

bool RenderProcess::WaitReply(uint8_t kind, int req, std::string* body, DWORD timeoutMs)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        {
            std::lock_guard<std::mutex> g(inboxLock);
            while (!inbox.empty()) {
                std::string f = std::move(inbox.front());
                inbox.pop_front();
                ByteReader r(f);
                if (r.U8() == kind && r.I32() == req && r.ok()) { *body = std::move(f); return true; }
                deferred.push_back(std::move(f));
            }
            if (broken) return false;
        }
        DWORD wait = INFINITE;
        if (timeoutMs != INFINITE) {
            const ULONGLONG passed = GetTickCount64() - start;
            if (passed >= timeoutMs) {
                static RefusalLine givenUp;
                givenUp.Write("render: no answer %d to request %d in %lu ms: given up", kind, req, timeoutMs);
                abandoned.insert(std::make_pair(kind, req));
                return false;
            }
            wait = (DWORD)(timeoutMs - passed);
        }
        WaitForSingleObject(inboxEvent, wait);
    }
}

bool RenderProcess::DropLate(uint8_t kind, int req) { return abandoned.erase(std::make_pair(kind, req)) > 0; }

// Tests hold a render process at one moment of its life: the variable names
// N, the test creates the events N-held and N-go, and the first process to
// reach that moment signals the first and waits (bounded) for the second.
//   CEF_HOLD_RENDER_LAUNCH     before it connects to the browser process;
//   CEF_HOLD_RENDER_CONNECTED  connected, before it takes its first browser;
//   CEF_HOLD_RENDER_END        as CONNECTED, and then it ends at once, as a
//                              render process that crashed would.
bool HoldForTests(const wchar_t* variable)
{
    const DWORD kHoldMs = 60000;
    wchar_t name[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableW(variable, name, MAX_PATH);
    if (n == 0 || n >= MAX_PATH - 8) return false;
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, (std::wstring(name) + L"-held").c_str());
    if (!held) return false;
    // once: a render process started after the held one runs freely
    bool first = WaitForSingleObject(held, 0) == WAIT_TIMEOUT;
    if (first) {
        HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (std::wstring(name) + L"-go").c_str());
        SetEvent(held);
        if (go) {
            WaitForSingleObject(go, kHoldMs);
            CloseHandle(go);
        }
    }
    CloseHandle(held);
    return first;
}

// The process ends with the script of a child frame under way (a fault it
// reached in a native): the browser process hears of which, so the page is
// loaded again without that frame's site, which would end it again.
void ReportEndingFrame()
{
    if (!g_process) return;
    CefRefPtr<CefV8Context> ctx = CefV8Context::GetCurrentContext();
    CefRefPtr<CefFrame> frame = ctx.get() ? ctx->GetFrame() : nullptr;
    CefRefPtr<CefBrowser> b = ctx.get() ? ctx->GetBrowser() : nullptr;
    if (!frame.get() || !b.get() || frame->IsMain()) return;
    ByteWriter w;
    w.U8(R_ENDED_IN_FRAME);
    w.I32(b->GetIdentifier());
    w.Str(frame->GetURL().ToString().substr(0, 2048));
    g_process->Send(w.data());
}

// The process serves its pages only while this thread runs their script.
// Where a thread whose stack overflowed ends alone (Wine ends only that
// thread), the process would live on with pages that never answer: it ends
// with it, so the browser learns that its render process has gone.
void EndWithScriptThread()
{
    HANDLE thread = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread,
                         SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, 0))
        return;
    std::thread([thread] {
        WaitForSingleObject(thread, INFINITE);
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        LogLine("render: the script thread ended (code 0x%lx): the process ends", code);
        ReportEndingFrame();
        // a code the browser reads as a crash
        TerminateProcess(GetCurrentProcess(), code >= 0xC0000000 ? code : 0xC0000001);
    }).detach();
}

int RunRenderProcess(CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> cmd)
{
    EndWithScriptThread();
    static std::terminate_handler s_terminate = std::set_terminate([] {
        ReportEndingFrame();
        if (s_terminate) s_terminate();
        abort();
    });
    HoldForTests(L"CEF_HOLD_RENDER_LAUNCH");
    static RenderProcess process;
    g_process = &process;
    process.app = app;
    process.handler = app.get() ? app->GetRenderProcessHandler() : nullptr;
    process.inboxEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    process.uncaughtStackSize = atoi(cmd->GetSwitchValue("uncaught-exception-stack-size").ToString().c_str());
    // Tests of a render process without its browser shorten the attempts
    // (the switch "channel-attempts"); the browser never passes it.
    int attempts = atoi(cmd->GetSwitchValue("channel-attempts").ToString().c_str());
    if (attempts <= 0) attempts = Channel::kConnectAttempts;
    if (!process.channel.Connect(cmd->GetSwitchValue("channel").ToWString(), attempts)) return 2;
    std::thread reader([] {
        std::string body;
        for (;;) {
            bool ok = g_process->channel.Receive(&body);
            {
                std::lock_guard<std::mutex> g(g_process->inboxLock);
                try {
                    if (ok) g_process->inbox.push_back(std::move(body));
                } catch (const std::bad_alloc&) {
                    ok = false;   // out of memory: the process ends as its pipe broke
                }
                if (!ok) g_process->broken = true;
            }
            SetEvent(g_process->inboxEvent);
            if (!ok) return;
            body = std::string();
        }
    });
    bool initialised = false;
    int exitCode = 0;
    for (;;) {
        std::string frame;
        bool have = false, broken = false;
        if (!process.deferred.empty()) {
            frame = std::move(process.deferred.front());
            process.deferred.pop_front();
            have = true;
        } else {
            std::lock_guard<std::mutex> g(process.inboxLock);
            if (!process.inbox.empty()) {
                frame = std::move(process.inbox.front());
                process.inbox.pop_front();
                have = true;
            } else {
                broken = process.broken;
            }
        }
        if (!have) {
            if (broken) break;
            DWORD wait = initialised ? NextTimerWait() : INFINITE;
            if (WaitForSingleObject(process.inboxEvent, wait) == WAIT_TIMEOUT) {
                FireDueTimers();
                RunFrameNavigations();
            }
            continue;
        }
        if (!initialised) {
            ByteReader r(frame);
            if (r.U8() != F_INIT) continue;   // nothing may come before the start-up frame
            CefRefPtr<CefListValue> extra = ReadList(r);
            if (!extra.get()) extra = CefListValue::Create();
            process.uncaughtStackSize = std::max(process.uncaughtStackSize, (int)r.I32());
            initialised = true;
            if (process.handler.get()) {
                process.handler->OnRenderThreadCreated(extra);
                process.handler->OnWebKitInitialized();
            }
            HoldForTests(L"CEF_HOLD_RENDER_CONNECTED");
            if (HoldForTests(L"CEF_HOLD_RENDER_END")) ExitProcess(3);
            continue;
        }
        if (!HandleFrame(frame)) break;
        FireDueTimers();
        RunFrameNavigations();
    }
    // the browser went away: release what is left
    for (auto& kv : std::map<int, CefRefPtr<RenderBrowser>>(g_browsers)) {
        ReleasePage(kv.second.get());
        if (process.handler.get()) process.handler->OnBrowserDestroyed(kv.second.get());
    }
    g_browsers.clear();
    process.channel.Close();
    reader.join();
    return exitCode;
}

}  // namespace cefimpl
