// The render process: its loop over the pipe, the browsers it serves, page
// loads (document, script context, scripts, events), the page objects'
// natives and the plain view sent to the browser window.
#include "Render.h"

#include <duktape.h>

#include "PagePrelude.inc"

using namespace cefimpl;

namespace {

class RenderBrowser;
class Page;

std::map<int, CefRefPtr<RenderBrowser>> g_browsers;   // main thread only
RenderProcess* g_process = nullptr;

RenderBrowser* BrowserOf(CefRefPtr<CefV8Context> ctx);

class RenderFrame : public CefFrame
{
public:
    explicit RenderFrame(RenderBrowser* b) : browser_(b) {}
    void Detach() { browser_ = nullptr; }
    bool IsValid() override { return browser_ != nullptr; }
    void Undo() override {}
    void Redo() override {}
    void Cut() override {}
    void Copy() override {}
    void Paste() override {}
    void Delete() override {}
    void SelectAll() override {}
    void ViewSource() override {}
    void GetSource(CefRefPtr<CefStringVisitor> visitor) override;
    void GetText(CefRefPtr<CefStringVisitor> visitor) override;
    void LoadRequest(CefRefPtr<CefRequest> request) override;
    void LoadURL(const CefString& url) override;
    void LoadString(const CefString&, const CefString&) override {}
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
    bool IsMain() override { return true; }
    bool IsFocused() override { return true; }
    CefString GetName() override { return CefString(); }
    int64 GetIdentifier() override;
    CefRefPtr<CefFrame> GetParent() override { return nullptr; }
    CefString GetURL() override;
    CefRefPtr<CefBrowser> GetBrowser() override;
    CefRefPtr<CefV8Context> GetV8Context() override;
    void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) override;
private:
    RenderBrowser* browser_;   // owned by the browser; cleared when it goes
    IMPLEMENT_REFCOUNTING(RenderFrame);
};

class Page : public ScriptHost
{
public:
    Document doc;
    CefRefPtr<CefV8Context> context;
    std::string mime;
    int status = 200;
    int loadId = 0;
    bool loaded = false;
    std::vector<std::string> log;                 // script output shown in the view
    std::map<int, ULONGLONG> timers;              // timer id -> due tick
    std::map<int, std::vector<std::pair<std::string, CefRefPtr<CefDOMEventListener>>>> listeners;   // by node id
    std::string lastView;
    RenderBrowser* browser = nullptr;
    void InstallPageObjects(duk_context* ctx) override;
    void AddLog(const std::string& line)
    {
        log.push_back(line);
        if (log.size() > 30) log.erase(log.begin());
    }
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
    CefRefPtr<CefFrame> GetMainFrame() override { return frame_.get(); }
    CefRefPtr<CefFrame> GetFocusedFrame() override { return frame_.get(); }
    CefRefPtr<CefFrame> GetFrame(int64 identifier) override
    {
        return identifier == frame_->GetIdentifier() ? frame_.get() : nullptr;
    }
    CefRefPtr<CefFrame> GetFrame(const CefString& name) override { return name.empty() ? frame_.get() : nullptr; }
    size_t GetFrameCount() override { return 1; }
    void GetFrameIdentifiers(std::vector<int64>& ids) override { ids.push_back(frame_->GetIdentifier()); }
    void GetFrameNames(std::vector<CefString>& names) override { names.push_back(CefString()); }
    bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override
    {
        if (target != PID_BROWSER || !message.get()) return false;
        ByteWriter w;
        w.U8(F_PROCESS_MESSAGE);
        w.I32(id_);
        w.WStr(message->GetName());
        WriteList(w, message->GetArgumentList());
        return g_process->Send(w.data());
    }

    void Navigate(const std::string& url, const std::string& method = "", const std::string& body = "",
                  const std::string& ctype = "")
    {
        ByteWriter w;
        w.U8(R_NAVIGATE_REQUEST);
        w.I32(id_);
        w.Str(url);
        w.Str(method);
        w.Str(body);
        w.Str(ctype);
        g_process->Send(w.data());
    }

    std::unique_ptr<Page> page;
private:
    int id_;
    bool popup_;
    CefRefPtr<RenderFrame> frame_;
    IMPLEMENT_REFCOUNTING(RenderBrowser);
};

Page* PageOf(duk_context* ctx)
{
    CefRefPtr<CefV8Context> c = CefV8Context::GetCurrentContext();
    RenderBrowser* b = BrowserOf(c);
    return b && b->page && ContextHeap(b->page->context) == ctx ? b->page.get() : nullptr;
}

RenderBrowser* BrowserOf(CefRefPtr<CefV8Context> ctx)
{
    if (!ctx.get()) return nullptr;
    CefRefPtr<CefBrowser> b = ctx->GetBrowser();
    if (!b.get()) return nullptr;
    auto it = g_browsers.find(b->GetIdentifier());
    return it == g_browsers.end() ? nullptr : it->second.get();
}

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

CefRefPtr<CefDOMDocument> DOMNodeImpl::GetDocument() { return new DOMDocumentImpl(p_); }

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

// ---------------------------------------------------------------------------
// View: what the browser window paints.
struct ViewOut {
    uint8_t kind;   // 0 text, 1 input, 2 button, 3 heading
    int node;
    std::string text;
};

bool IsBlock(const std::string& t)
{
    static const char* const kBlocks[] = {"p", "div", "br", "li", "ul", "ol", "tr", "table", "form", "section",
                                          "header", "footer", "pre", "hr", "h1", "h2", "h3", "h4", "h5", "h6",
                                          "article", "nav", "dl", "dt", "dd", "blockquote", "fieldset"};
    for (auto b : kBlocks) if (t == b) return true;
    return false;
}

void FlushLine(std::vector<ViewOut>* items, std::string* line, uint8_t kind = 0)
{
    std::string t;
    bool space = false;
    for (char c : *line) {
        if (isspace((unsigned char)c)) { space = !t.empty(); continue; }
        if (space) t += ' ';
        space = false;
        t += c;
    }
    if (!t.empty()) items->push_back({kind, 0, t});
    line->clear();
}

void BuildView(Page* p, Node* n, std::vector<ViewOut>* items, std::string* line)
{
    for (Node* c : n->children) {
        if (c->type == 3) { *line += c->text; continue; }
        if (c->type != 1) continue;
        const std::string& t = c->tag;
        if (t == "head" || t == "script" || t == "style" || t == "title" || t == "template" || t == "noscript") continue;
        if (t == "input" || t == "textarea" || t == "select" || t == "button") {
            const std::string* ty = c->Attr("type");
            std::string type = ty ? ToLowerAscii(*ty) : (t == "button" ? "submit" : "text");
            if (type == "hidden") continue;
            FlushLine(items, line);
            if (t == "button") {
                items->push_back({2, c->id, p->doc.Text(c)});
            } else if (t == "input" && (type == "button" || type == "submit" || type == "reset")) {
                std::string v = p->doc.ControlValue(c);
                items->push_back({2, c->id, v.empty() ? (type == "submit" ? "Submit" : type == "reset" ? "Reset" : "") : v});
            } else if (t == "input" && (type == "checkbox" || type == "radio")) {
                items->push_back({2, c->id, std::string(c->Attr("checked") ? "[x] " : "[ ] ") + (c->Attr("name") ? *c->Attr("name") : "")});
            } else {
                std::string v = p->doc.ControlValue(c);
                if (type == "password") v = std::string(v.size(), '*');
                items->push_back({1, c->id, v});
            }
            continue;
        }
        if (t == "img") {
            const std::string* alt = c->Attr("alt");
            *line += "[image" + (alt && !alt->empty() ? ": " + *alt : std::string()) + "]";
            continue;
        }
        bool block = IsBlock(t);
        bool heading = t.size() == 2 && t[0] == 'h' && t[1] >= '1' && t[1] <= '6';
        if (block) FlushLine(items, line);
        BuildView(p, c, items, line);
        if (block) FlushLine(items, line, heading ? 3 : 0);
    }
}

void SendView(RenderBrowser* b)
{
    Page* p = b->page.get();
    if (!p) return;
    std::vector<ViewOut> items;
    std::string line;
    Node* body = p->doc.FirstTag("body");
    BuildView(p, body ? body : p->doc.root(), &items, &line);
    FlushLine(&items, &line);
    if (items.size() > 200) items.resize(200);   // the window shows a screenful at most
    ByteWriter w;
    w.U8(R_VIEW);
    w.I32(b->GetIdentifier());
    w.U32((uint32_t)items.size());
    for (auto& it : items) { w.U8(it.kind); w.I32(it.node); w.Str(it.text); }
    w.U32((uint32_t)p->log.size());
    for (auto& l : p->log) w.Str(l);
    if (w.data() == p->lastView) return;
    p->lastView = w.data();
    g_process->Send(w.data());
}

// ---------------------------------------------------------------------------
// Natives of the page objects. They throw nothing: bad arguments give
// undefined or null, so no long jump crosses C++ frames here.
std::string Arg(duk_context* ctx, int i)
{
    if (i >= duk_get_top(ctx) || duk_is_null_or_undefined(ctx, i)) return std::string();
    duk_size_t n = 0;
    const char* p = duk_safe_to_lstring(ctx, i, &n);
    return std::string(p ? p : "", n);
}
int IntArg(duk_context* ctx, int i) { return duk_is_number(ctx, i) ? (int)duk_get_number(ctx, i) : -1; }
Node* NodeArg(Page* p, duk_context* ctx, int i) { return p->doc.Find(IntArg(ctx, i)); }
void PushStr(duk_context* ctx, const std::string& s) { duk_push_lstring(ctx, s.data(), s.size()); }

void SendTitle(RenderBrowser* b)
{
    ByteWriter w;
    w.U8(R_TITLE);
    w.I32(b->GetIdentifier());
    w.Str(b->page->doc.Title());
    g_process->Send(w.data());
}

void Detach(Node* n)
{
    if (!n || !n->parent) return;
    auto& sib = n->parent->children;
    for (auto it = sib.begin(); it != sib.end(); ++it) if (*it == n) { sib.erase(it); break; }
    n->parent = nullptr;
}

bool Contains(Node* a, Node* b)
{
    for (Node* x = b; x; x = x->parent) if (x == a) return true;
    return false;
}

void Focus(RenderBrowser* b, Node* n);
void Click(RenderBrowser* b, Node* n);
void SubmitForm(RenderBrowser* b, Node* form, Node* submitter);

#define PAGE_OR_UNDEFINED(ctx)        \
    Page* p = PageOf(ctx);            \
    if (!p) return 0

duk_ret_t D_type(duk_context* c) { PAGE_OR_UNDEFINED(c); Node* n = NodeArg(p, c, 0); duk_push_int(c, n ? n->type : 0); return 1; }
duk_ret_t D_tag(duk_context* c) { PAGE_OR_UNDEFINED(c); Node* n = NodeArg(p, c, 0); PushStr(c, n ? n->tag : ""); return 1; }
duk_ret_t D_attr(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* n = NodeArg(p, c, 0);
    const std::string* a = n ? n->Attr(Arg(c, 1)) : nullptr;
    if (a) PushStr(c, *a); else duk_push_null(c);
    return 1;
}
duk_ret_t D_setAttr(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* n = NodeArg(p, c, 0);
    if (n && n->type == 1) {
        std::string name = Arg(c, 1);
        n->SetAttr(name, Arg(c, 2));
        if (name == "value") n->valueSet = false;
    }
    return 0;
}
duk_ret_t D_removeAttr(duk_context* c) { PAGE_OR_UNDEFINED(c); Node* n = NodeArg(p, c, 0); if (n) n->RemoveAttr(Arg(c, 1)); return 0; }
duk_ret_t D_value(duk_context* c) { PAGE_OR_UNDEFINED(c); PushStr(c, p->doc.ControlValue(NodeArg(p, c, 0))); return 1; }
duk_ret_t D_setValue(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* n = NodeArg(p, c, 0);
    if (n) { n->value = Arg(c, 1); n->valueSet = true; }
    return 0;
}
duk_ret_t D_text(duk_context* c) { PAGE_OR_UNDEFINED(c); PushStr(c, p->doc.Text(NodeArg(p, c, 0))); return 1; }
duk_ret_t D_setText(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* n = NodeArg(p, c, 0);
    if (!n) return 0;
    if (n->type == 3) { n->text = Arg(c, 1); }
    else {
        for (Node* ch : n->children) ch->parent = nullptr;
        n->children.clear();
        Node* t = p->doc.NewNode(3, "#text");
        t->text = Arg(c, 1);
        t->parent = n;
        n->children.push_back(t);
    }
    if (n->tag == "title" || (n->parent && n->parent->tag == "title")) SendTitle(p->browser);
    return 0;
}
duk_ret_t D_html(duk_context* c) { PAGE_OR_UNDEFINED(c); PushStr(c, p->doc.Markup(NodeArg(p, c, 0), duk_get_boolean(c, 1) != 0)); return 1; }
duk_ret_t D_setHtml(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* n = NodeArg(p, c, 0);
    if (!n || n->type != 1) return 0;
    for (Node* ch : n->children) ch->parent = nullptr;
    n->children.clear();
    p->doc.Parse(Arg(c, 1), n);
    return 0;
}
duk_ret_t D_parent(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* n = NodeArg(p, c, 0);
    if (n && n->parent) duk_push_int(c, n->parent->id); else duk_push_null(c);
    return 1;
}
duk_ret_t D_children(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* n = NodeArg(p, c, 0);
    bool elementsOnly = duk_get_boolean(c, 1) != 0;
    duk_push_array(c);
    duk_uarridx_t i = 0;
    if (n) for (Node* ch : n->children) if (!elementsOnly || ch->type == 1) { duk_push_int(c, ch->id); duk_put_prop_index(c, -2, i++); }
    return 1;
}
duk_ret_t D_byId(duk_context* c) { PAGE_OR_UNDEFINED(c); Node* n = p->doc.ById(Arg(c, 0)); duk_push_int(c, n ? n->id : -1); return 1; }
duk_ret_t D_byTag(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    std::vector<Node*> found;
    p->doc.ByTag(Arg(c, 0), found);
    Node* scope = NodeArg(p, c, 1);
    duk_push_array(c);
    duk_uarridx_t i = 0;
    for (Node* n : found) if (!scope || (n != scope && Contains(scope, n))) { duk_push_int(c, n->id); duk_put_prop_index(c, -2, i++); }
    return 1;
}
duk_ret_t D_byName(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    std::vector<Node*> found;
    p->doc.ByTag("*", found);
    std::string name = Arg(c, 0);
    duk_push_array(c);
    duk_uarridx_t i = 0;
    for (Node* n : found) if (n->Attr("name") && *n->Attr("name") == name) { duk_push_int(c, n->id); duk_put_prop_index(c, -2, i++); }
    return 1;
}
duk_ret_t D_create(duk_context* c) { PAGE_OR_UNDEFINED(c); duk_push_int(c, p->doc.NewNode(1, Arg(c, 0))->id); return 1; }
duk_ret_t D_createText(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* n = p->doc.NewNode(3, "#text");
    n->text = Arg(c, 0);
    duk_push_int(c, n->id);
    return 1;
}
duk_ret_t D_append(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* parent = NodeArg(p, c, 0);
    Node* child = NodeArg(p, c, 1);
    if (!parent || !child || Contains(child, parent)) return 0;   // no cycles
    Detach(child);
    child->parent = parent;
    parent->children.push_back(child);
    return 0;
}
duk_ret_t D_remove(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* parent = NodeArg(p, c, 0);
    Node* child = NodeArg(p, c, 1);
    if (parent && child && child->parent == parent) Detach(child);
    return 0;
}
duk_ret_t D_insertBefore(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* parent = NodeArg(p, c, 0);
    Node* child = NodeArg(p, c, 1);
    Node* ref = NodeArg(p, c, 2);
    if (!parent || !child || Contains(child, parent)) return 0;
    Detach(child);
    auto& sib = parent->children;
    auto it = sib.begin();
    while (it != sib.end() && *it != ref) ++it;
    sib.insert(it, child);
    child->parent = parent;
    return 0;
}
duk_ret_t D_title(duk_context* c) { PAGE_OR_UNDEFINED(c); PushStr(c, p->doc.Title()); return 1; }
duk_ret_t D_setTitle(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    p->doc.SetTitle(Arg(c, 0));
    SendTitle(p->browser);
    return 0;
}
duk_ret_t D_body(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* b = p->doc.FirstTag("body");
    duk_push_int(c, b ? b->id : p->doc.root()->id);
    return 1;
}
duk_ret_t D_docElem(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* h = p->doc.FirstTag("html");
    duk_push_int(c, h ? h->id : p->doc.root()->id);
    return 1;
}
duk_ret_t D_focused(duk_context* c) { PAGE_OR_UNDEFINED(c); duk_push_int(c, p->doc.focused ? p->doc.focused : -1); return 1; }
duk_ret_t D_focus(duk_context* c) { PAGE_OR_UNDEFINED(c); Focus(p->browser, NodeArg(p, c, 0)); return 0; }
duk_ret_t D_click(duk_context* c) { PAGE_OR_UNDEFINED(c); if (Node* n = NodeArg(p, c, 0)) Click(p->browser, n); return 0; }
duk_ret_t D_form(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    for (Node* n = NodeArg(p, c, 0); n; n = n->parent) if (n->tag == "form") { duk_push_int(c, n->id); return 1; }
    duk_push_null(c);
    return 1;
}
duk_ret_t D_submit(duk_context* c) { PAGE_OR_UNDEFINED(c); if (Node* n = NodeArg(p, c, 0)) SubmitForm(p->browser, n, nullptr); return 0; }
duk_ret_t D_write(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* b = p->doc.FirstTag("body");
    p->doc.Parse(Arg(c, 0), b ? b : p->doc.root());
    return 0;
}
duk_ret_t D_reportError(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    OnUncaught(p->context, ExceptionFromValue(p->context, 0));
    return 0;
}

// Asks the browser process and waits for its answer (the page is blocked).
bool AskBrowser(RenderBrowser* b, uint8_t kind, uint8_t replyKind, const std::function<void(ByteWriter&)>& fill,
                std::string* reply)
{
    int req = g_process->NextRequest();
    ByteWriter w;
    w.U8(kind);
    w.I32(b->GetIdentifier());
    w.I32(req);
    fill(w);
    if (!g_process->Send(w.data())) return false;
    return g_process->WaitReply(replyKind, req, reply);
}

int Dialog(Page* p, int type, const std::string& message, const std::string& def, std::string* input)
{
    std::string reply;
    if (!AskBrowser(p->browser, R_DIALOG, F_DIALOG_RESULT, [&](ByteWriter& w) {
            w.I32(type);
            w.Str(message);
            w.Str(def);
            w.Str(p->doc.url);
        }, &reply))
        return 0;
    ByteReader r(reply);
    r.U8();
    r.I32();
    bool ok = r.U8() != 0;
    std::string in = r.Str();
    if (input) *input = in;
    return r.ok() && ok ? 1 : 0;
}

duk_ret_t H_alert(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    std::string m = Arg(c, 0);
    p->AddLog("alert: " + m);
    Dialog(p, JSDIALOGTYPE_ALERT, m, "", nullptr);
    return 0;
}
duk_ret_t H_confirm(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    std::string m = Arg(c, 0);
    int ok = Dialog(p, JSDIALOGTYPE_CONFIRM, m, "", nullptr);
    p->AddLog("confirm: " + m + (ok ? " -> OK" : " -> Cancel"));
    duk_push_boolean(c, ok);
    return 1;
}
duk_ret_t H_prompt(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    std::string input;
    std::string m = Arg(c, 0);
    int ok = Dialog(p, JSDIALOGTYPE_PROMPT, m, Arg(c, 1), &input);
    p->AddLog("prompt: " + m);
    if (ok) PushStr(c, input); else duk_push_null(c);
    return 1;
}
duk_ret_t H_open(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    ByteWriter w;
    w.U8(R_POPUP);
    w.I32(p->browser->GetIdentifier());
    w.Str(Arg(c, 0));
    w.Str(Arg(c, 1));
    g_process->Send(w.data());
    return 0;
}
duk_ret_t H_navigate(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    std::string url = Arg(c, 0);
    if (ToLowerAscii(url).compare(0, 11, "javascript:") == 0) return 0;
    p->browser->Navigate(ResolveUrl(p->doc.url, url));
    return 0;
}
duk_ret_t H_reload(duk_context* c) { PAGE_OR_UNDEFINED(c); p->browser->Navigate(p->doc.url); return 0; }
duk_ret_t H_url(duk_context* c) { PAGE_OR_UNDEFINED(c); PushStr(c, p->doc.url); return 1; }
duk_ret_t H_readyState(duk_context* c) { PAGE_OR_UNDEFINED(c); PushStr(c, p->loaded ? "complete" : "loading"); return 1; }
duk_ret_t H_console(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    std::string m = Arg(c, 1);
    p->AddLog(m);
    int line = 0;
    std::string source = p->doc.url;
    duk_inspect_callstack_entry(c, -2);   // the script that called console.*
    if (duk_is_object(c, -1)) {
        duk_get_prop_string(c, -1, "lineNumber");
        line = (int)duk_get_number(c, -1);
        duk_pop(c);
    }
    duk_pop(c);
    ByteWriter w;
    w.U8(R_CONSOLE);
    w.I32(p->browser->GetIdentifier());
    w.Str(m);
    w.Str(source);
    w.I32(line);
    g_process->Send(w.data());
    return 0;
}
duk_ret_t H_setTimer(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    int id = IntArg(c, 0);
    int ms = std::max(0, std::min(IntArg(c, 1), 86400000));
    if (id > 0) p->timers[id] = GetTickCount64() + (ULONGLONG)ms;
    return 0;
}
duk_ret_t H_clearTimer(duk_context* c) { PAGE_OR_UNDEFINED(c); p->timers.erase(IntArg(c, 0)); return 0; }
duk_ret_t H_cookie(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    std::string reply;
    std::string url = p->doc.url;
    std::string text;
    if (AskBrowser(p->browser, R_COOKIE_GET, F_COOKIE_RESULT, [&](ByteWriter& w) { w.Str(url); }, &reply)) {
        ByteReader r(reply);
        r.U8();
        r.I32();
        text = r.Str();
    }
    PushStr(c, text);
    return 1;
}
duk_ret_t H_setCookie(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    ByteWriter w;
    w.U8(R_COOKIE_SET);
    w.I32(p->browser->GetIdentifier());
    w.Str(p->doc.url);
    w.Str(Arg(c, 0));
    g_process->Send(w.data());
    return 0;
}
duk_ret_t H_permission(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    int kind = IntArg(c, 0);
    double size = duk_is_number(c, 1) ? duk_get_number(c, 1) : 0;
    int req = g_process->NextRequest();
    ByteWriter w;
    w.U8(kind == 1 ? R_QUOTA_REQUEST : R_GEO_REQUEST);
    w.I32(p->browser->GetIdentifier());
    w.I32(req);
    w.Str(p->doc.url);
    if (kind == 1) w.I64((int64)size);
    g_process->Send(w.data());
    duk_push_int(c, req);
    return 1;
}
duk_ret_t H_userAgent(duk_context* c)
{
    std::string ua = CefCommandLine::GetGlobalCommandLine()->GetSwitchValue("user-agent").ToString();
    PushStr(c, ua.empty() ? "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/31.0.1650.57 Safari/537.36" : ua);
    return 1;
}
duk_ret_t H_language(duk_context* c)
{
    std::string lang = CefCommandLine::GetGlobalCommandLine()->GetSwitchValue("lang").ToString();
    PushStr(c, lang.empty() ? "en-US" : lang);
    return 1;
}

struct NativeEntry {
    const char* name;
    duk_c_function fn;
    int nargs;
};
const NativeEntry kDomNatives[] = {
    {"type", D_type, 1}, {"tag", D_tag, 1}, {"attr", D_attr, 2}, {"setAttr", D_setAttr, 3},
    {"removeAttr", D_removeAttr, 2}, {"value", D_value, 1}, {"setValue", D_setValue, 2}, {"text", D_text, 1},
    {"setText", D_setText, 2}, {"html", D_html, 2}, {"setHtml", D_setHtml, 2}, {"parent", D_parent, 1},
    {"children", D_children, 2}, {"byId", D_byId, 1}, {"byTag", D_byTag, 2}, {"byName", D_byName, 1},
    {"create", D_create, 1}, {"createText", D_createText, 1}, {"append", D_append, 2}, {"remove", D_remove, 2},
    {"insertBefore", D_insertBefore, 3}, {"title", D_title, 0}, {"setTitle", D_setTitle, 1}, {"body", D_body, 0},
    {"docElem", D_docElem, 0}, {"focused", D_focused, 0}, {"focus", D_focus, 1}, {"click", D_click, 1},
    {"form", D_form, 1}, {"submit", D_submit, 1}, {"write", D_write, 1}, {"reportError", D_reportError, 1},
};
const NativeEntry kHostNatives[] = {
    {"alert", H_alert, 1}, {"confirm", H_confirm, 1}, {"prompt", H_prompt, 2}, {"open", H_open, 2},
    {"navigate", H_navigate, 1}, {"reload", H_reload, 0}, {"url", H_url, 0}, {"readyState", H_readyState, 0},
    {"console", H_console, 2}, {"setTimer", H_setTimer, 2}, {"clearTimer", H_clearTimer, 1}, {"cookie", H_cookie, 0},
    {"setCookie", H_setCookie, 1}, {"permission", H_permission, 2}, {"userAgent", H_userAgent, 0},
    {"language", H_language, 0},
};

}  // namespace

void Page::InstallPageObjects(duk_context* ctx)
{
    duk_push_global_object(ctx);
    duk_push_object(ctx);
    for (auto& e : kDomNatives) { duk_push_c_function(ctx, e.fn, e.nargs); duk_put_prop_string(ctx, -2, e.name); }
    duk_put_prop_string(ctx, -2, "__dom");
    duk_push_object(ctx);
    for (auto& e : kHostNatives) { duk_push_c_function(ctx, e.fn, e.nargs); duk_put_prop_string(ctx, -2, e.name); }
    duk_put_prop_string(ctx, -2, "__host");
    duk_pop(ctx);
    RunScript(context, kPagePrelude, "page-objects", 1);
}

namespace {

CefRefPtr<CefRenderProcessHandler> Handler() { return g_process ? g_process->handler : nullptr; }

// Runs after every piece of page work: the view follows the document.
void AfterTurn(RenderBrowser* b)
{
    if (b && b->page) SendView(b);
}

bool DispatchEvent(RenderBrowser* b, Node* target, const std::string& type, int key = 0)
{
    Page* p = b->page.get();
    std::string result;
    bool notPrevented = true;
    if (CallGlobal(p->context, "__dispatch", {std::to_string(target ? target->id : -1), type, std::to_string(key)}, &result))
        notPrevented = result != "false";
    // native listeners, from the target up
    for (Node* n = target; n && b->page.get() == p; n = n->parent) {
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

void Focus(RenderBrowser* b, Node* n)
{
    Page* p = b->page.get();
    int id = n ? n->id : 0;
    if (p->doc.focused == id) return;
    p->doc.focused = id;
    CefRefPtr<CefRenderProcessHandler> h = Handler();
    CefRefPtr<CefDOMNode> dn = n ? new DOMNodeImpl(p, n) : nullptr;
    if (h.get()) h->OnFocusedNodeChanged(b, b->GetMainFrame(), dn);
    ByteWriter w;
    w.U8(R_FOCUS_EDITABLE);
    w.I32(b->GetIdentifier());
    w.U8(p->doc.Editable(n) ? 1 : 0);
    g_process->Send(w.data());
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

void SubmitForm(RenderBrowser* b, Node* form, Node* submitter)
{
    Page* p = b->page.get();
    if (!DispatchEvent(b, form, "submit") || b->page.get() != p) return;
    std::vector<Node*> controls;
    std::function<void(Node*)> collect = [&](Node* n) {
        for (Node* c : n->children) {
            if (c->type == 1 && (c->tag == "input" || c->tag == "textarea" || c->tag == "select" || c->tag == "button"))
                controls.push_back(c);
            collect(c);
        }
    };
    collect(form);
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
        b->Navigate(action, "POST", body, "application/x-www-form-urlencoded");
    } else {
        std::string base = action.substr(0, action.find('?'));
        b->Navigate(base + "?" + body);
    }
}

void Click(RenderBrowser* b, Node* n)
{
    Page* p = b->page.get();
    if (p->doc.Editable(n) || n->tag == "button" || n->tag == "input" || n->tag == "select") Focus(b, n);
    const std::string* t = n->Attr("type");
    std::string type = t ? ToLowerAscii(*t) : (n->tag == "button" ? "submit" : "");
    if (n->tag == "input" && type == "checkbox") {
        if (n->Attr("checked")) n->RemoveAttr("checked"); else n->SetAttr("checked", "");
    }
    if (!DispatchEvent(b, n, "click") || b->page.get() != p) return;
    if ((n->tag == "button" || n->tag == "input") && type == "submit") {
        for (Node* f = n->parent; f; f = f->parent) if (f->tag == "form") { SubmitForm(b, f, n); return; }
    }
    for (Node* a = n; a; a = a->parent) {
        if (a->tag == "a" && a->Attr("href")) { b->Navigate(ResolveUrl(p->doc.url, *a->Attr("href"))); return; }
    }
}

void ReleasePage(RenderBrowser* b)
{
    if (!b->page) return;
    std::unique_ptr<Page> old = std::move(b->page);
    b->page = std::move(old);   // still reachable while the handlers see it
    CefRefPtr<CefRenderProcessHandler> h = Handler();
    if (h.get() && b->page->context.get()) {
        b->page->context->Enter();
        h->OnContextReleased(b, b->GetMainFrame(), b->page->context);
        b->page->context->Exit();
    }
    if (b->page->context.get()) ReleaseScriptContext(b->page->context);
    b->page.reset();
}

void LoadPage(RenderBrowser* b, const std::string& url, const std::string& mime, int status, const std::string& body,
              int loadId)
{
    ReleasePage(b);
    b->page.reset(new Page());
    Page* p = b->page.get();
    p->browser = b;
    p->doc.url = url;
    p->doc.source = body;
    p->mime = mime;
    p->status = status;
    p->loadId = loadId;
    ByteWriter start;
    start.U8(R_LOAD_START);
    start.I32(b->GetIdentifier());
    start.Str(url);
    start.I32(loadId);
    g_process->Send(start.data());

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

    p->context = NewScriptContext(b, b->GetMainFrame());
    duk_context* heap = ContextHeap(p->context);
    if (heap) {
        p->InstallPageObjects(heap);
        InstallExtensions(p->context);
        CefRefPtr<CefRenderProcessHandler> h = Handler();
        // the handler runs inside the new context, so it can make values there
        p->context->Enter();
        if (h.get()) h->OnContextCreated(b, b->GetMainFrame(), p->context);
        p->context->Exit();
        std::vector<Node*> scripts;
        p->doc.ByTag("script", scripts);
        for (Node* s : scripts) {
            if (b->page.get() != p) return;   // the page navigated away while its scripts ran
            const std::string* type = s->Attr("type");
            if (type && ToLowerAscii(*type).find("javascript") == std::string::npos && !type->empty()) continue;
            if (s->Attr("src")) {
                // a script file: fetched through the browser process, the page waits
                std::string src = ResolveUrl(url, *s->Attr("src"));
                std::string reply;
                bool got = AskBrowser(b, R_FETCH, F_FETCH_RESULT, [&](ByteWriter& w) { w.Str(src); }, &reply);
                ByteReader fr(reply);
                fr.U8();
                fr.I32();
                bool ok = got && fr.U8() != 0;
                std::string code = fr.Str();
                if (ok && fr.ok()) RunScript(p->context, code, src, 1);
                else LogLine("page %s: script %s not loaded", url.c_str(), src.c_str());
                continue;
            }
            // line of the script inside the page, for error reports
            int line = 1;
            std::string code = p->doc.Text(s);
            size_t at = body.find(code);
            if (!code.empty() && at != std::string::npos) line = 1 + (int)std::count(body.begin(), body.begin() + at, '\n');
            RunScript(p->context, code, url, line);
        }
        if (b->page.get() != p) return;
        p->loaded = true;
        DispatchEvent(b, p->doc.root(), "DOMContentLoaded");
        if (b->page.get() != p) return;
        Node* bodyEl = p->doc.FirstTag("body");
        if (bodyEl && bodyEl->Attr("onload")) RunScript(p->context, *bodyEl->Attr("onload"), url, 1);
        DispatchEvent(b, nullptr, "load");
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

std::string PageText(Page* p)
{
    std::vector<ViewOut> items;
    std::string line;
    Node* body = p->doc.FirstTag("body");
    BuildView(p, body ? body : p->doc.root(), &items, &line);
    FlushLine(&items, &line);
    std::string out;
    for (auto& it : items) {
        if (it.kind == 1 || it.kind == 2) continue;
        if (!out.empty()) out += "\n";
        out += it.text;
    }
    return out;
}

RenderBrowser* Find(int id)
{
    auto it = g_browsers.find(id);
    return it == g_browsers.end() ? nullptr : it->second.get();
}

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
        if (!r.ok() || Find(id)) return true;
        CefRefPtr<RenderBrowser> b = new RenderBrowser(id, popup);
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
    RenderBrowser* b = Find(id);
    if (!r.ok() || !b) {
        LogLine("render: frame %d for unknown browser %d refused", kind, id);
        return true;
    }
    CefRefPtr<RenderBrowser> keep = b;
    switch (kind) {
    case F_NAVIGATE: {
        std::string url = r.Str(), mime = r.Str();
        int status = r.I32();
        std::string page = r.Str();
        int loadId = r.I32();
        if (!r.ok()) { LogLine("render: malformed navigation refused"); return true; }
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
                return true;
            }
        }
        LoadPage(b, url, mime, status, page, loadId);
        break;
    }
    case F_PROCESS_MESSAGE: {
        CefString name = r.WStr();
        CefRefPtr<CefListValue> args = ReadList(r);
        if (!r.ok() || !args.get()) { LogLine("render: malformed process message refused"); return true; }
        SetReadOnly(args);
        if (h.get()) h->OnProcessMessageReceived(b, PID_BROWSER, MakeMessage(name, args));
        break;
    }
    case F_EXECUTE_JS: {
        std::string code = r.Str(), url = r.Str();
        int line = r.I32();
        if (r.ok() && b->page && b->page->context.get()) RunScript(b->page->context, code, url.empty() ? b->page->doc.url : url, line);
        break;
    }
    case F_GET_TEXT: {
        int req = r.I32();
        bool source = r.U8() != 0;
        if (!r.ok()) return true;
        ByteWriter w;
        w.U8(R_TEXT);
        w.I32(id);
        w.I32(req);
        w.Str(!b->page ? std::string() : source ? b->page->doc.source : PageText(b->page.get()));
        g_process->Send(w.data());
        break;
    }
    case F_CLICK: {
        int node = r.I32();
        if (r.ok() && b->page) if (Node* n = b->page->doc.Find(node)) Click(b, n);
        break;
    }
    case F_KEY: {
        int type = r.I32(), key = r.I32(), ch = r.I32();
        r.I32();
        if (!r.ok() || !b->page) return true;
        Page* p = b->page.get();
        Node* f = p->doc.Find(p->doc.focused);
        if (type == KEYEVENT_RAWKEYDOWN) {
            DispatchEvent(b, f ? f : p->doc.FirstTag("body"), "keydown", key);
        } else if (type == KEYEVENT_CHAR && f && p->doc.Editable(f)) {
            std::string v = p->doc.ControlValue(f);
            if (ch == 8) {
                while (!v.empty() && ((unsigned char)v.back() & 0xC0) == 0x80) v.pop_back();
                if (!v.empty()) v.pop_back();
            } else if (ch == 13) {
                for (Node* form = f->parent; form; form = form->parent)
                    if (form->tag == "form") { SubmitForm(b, form, nullptr); break; }
                break;
            } else if (ch >= 32) {
                v += CefString(std::wstring(1, (wchar_t)ch)).ToString();
            }
            f->value = v;
            f->valueSet = true;
            DispatchEvent(b, f, "input");
        }
        break;
    }
    case F_GEO_RESULT: {
        int req = r.I32();
        bool allowed = r.U8() != 0;
        if (r.ok() && b->page) CallGlobal(b->page->context, "__permResult", {std::to_string(req), allowed ? "1" : ""}, nullptr);
        break;
    }
    case F_BEFORE_UNLOAD: {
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
        break;
    }
    default:
        LogLine("render: unexpected frame kind %d", kind);
        break;
    }
    AfterTurn(Find(id));
    return true;
}

void FireDueTimers()
{
    for (auto& kv : std::map<int, CefRefPtr<RenderBrowser>>(g_browsers)) {
        RenderBrowser* b = kv.second.get();
        if (!b->page) continue;
        ULONGLONG now = GetTickCount64();
        std::vector<int> due;
        for (auto& t : b->page->timers) if (t.second <= now) due.push_back(t.first);
        for (int id : due) {
            if (!b->page) break;
            b->page->timers.erase(id);
            CallGlobal(b->page->context, "__fireTimer", {std::to_string(id)}, nullptr);
        }
        if (!due.empty()) AfterTurn(b);
    }
}

DWORD NextTimerWait()
{
    ULONGLONG next = ~0ULL;
    for (auto& kv : g_browsers)
        if (kv.second->page) for (auto& t : kv.second->page->timers) next = std::min(next, t.second);
    if (next == ~0ULL) return INFINITE;
    ULONGLONG now = GetTickCount64();
    return next <= now ? 0 : (DWORD)std::min<ULONGLONG>(next - now, 60000);
}

}  // namespace

// ---------------------------------------------------------------------------
// Frames of the render side
void RenderFrame::GetSource(CefRefPtr<CefStringVisitor> visitor)
{
    if (browser_ && browser_->page && visitor.get()) visitor->Visit(browser_->page->doc.source);
}
void RenderFrame::GetText(CefRefPtr<CefStringVisitor> visitor)
{
    if (browser_ && browser_->page && visitor.get()) visitor->Visit(PageText(browser_->page.get()));
}
void RenderFrame::LoadRequest(CefRefPtr<CefRequest> request)
{
    if (browser_ && request.get()) browser_->Navigate(request->GetURL().ToString());
}
void RenderFrame::LoadURL(const CefString& url) { if (browser_) browser_->Navigate(url.ToString()); }
void RenderFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line)
{
    if (browser_ && browser_->page && browser_->page->context.get())
        RunScript(browser_->page->context, code.ToString(), script_url.ToString(), start_line);
}
int64 RenderFrame::GetIdentifier() { return browser_ ? (int64)browser_->GetIdentifier() * 1000 + 1 : 0; }
CefString RenderFrame::GetURL() { return browser_ && browser_->page ? CefString(browser_->page->doc.url) : CefString(); }
CefRefPtr<CefBrowser> RenderFrame::GetBrowser() { return browser_; }
CefRefPtr<CefV8Context> RenderFrame::GetV8Context()
{
    return browser_ && browser_->page ? browser_->page->context : nullptr;
}
void RenderFrame::VisitDOM(CefRefPtr<CefDOMVisitor> visitor)
{
    if (!browser_ || !browser_->page || !visitor.get()) return;
    CefRefPtr<DOMDocumentImpl> doc = new DOMDocumentImpl(browser_->page.get());
    visitor->Visit(doc.get());
    AfterTurn(browser_);
}

namespace cefimpl {

void OnUncaught(CefRefPtr<CefV8Context> ctx, CefRefPtr<CefV8Exception> e)
{
    RenderBrowser* b = BrowserOf(ctx);
    if (!b || !b->page) return;
    b->page->AddLog(e->GetMessage().ToString());
    ByteWriter w;
    w.U8(R_CONSOLE);
    w.I32(b->GetIdentifier());
    w.Str(e->GetMessage().ToString());
    w.Str(e->GetScriptResourceName().ToString());
    w.I32(e->GetLineNumber());
    g_process->Send(w.data());
    CefRefPtr<CefRenderProcessHandler> h = Handler();
    if (h.get() && g_process->uncaughtStackSize > 0) {
        CefRefPtr<CefV8StackTrace> st = CefV8StackTrace::GetCurrent(g_process->uncaughtStackSize);
        h->OnUncaughtException(b, b->GetMainFrame(), ctx, e, st);
    }
}

RenderProcess* RenderProcess::Get() { return g_process; }

bool RenderProcess::Send(const std::string& body) { return channel.Send(body); }

bool RenderProcess::WaitReply(uint8_t kind, int req, std::string* body)
{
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
        WaitForSingleObject(inboxEvent, INFINITE);
    }
}

int RunRenderProcess(CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> cmd)
{
    static RenderProcess process;
    g_process = &process;
    process.app = app;
    process.handler = app.get() ? app->GetRenderProcessHandler() : nullptr;
    process.inboxEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    process.uncaughtStackSize = atoi(cmd->GetSwitchValue("uncaught-exception-stack-size").ToString().c_str());
    if (!process.channel.Connect(cmd->GetSwitchValue("channel").ToWString())) return 2;
    std::thread reader([] {
        std::string body;
        for (;;) {
            bool ok = g_process->channel.Receive(&body);
            {
                std::lock_guard<std::mutex> g(g_process->inboxLock);
                if (ok) g_process->inbox.push_back(std::move(body));
                else g_process->broken = true;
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
            if (WaitForSingleObject(process.inboxEvent, wait) == WAIT_TIMEOUT) FireDueTimers();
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
            continue;
        }
        if (!HandleFrame(frame)) break;
        FireDueTimers();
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
