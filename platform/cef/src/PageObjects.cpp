// The page objects' natives (document and host services for the prelude),
// and the plain view of the page that the browser window paints.
#include "RenderPage.h"

#include <duktape.h>

#include "UrlOrigin.h"

#include "PagePrelude.inc"

namespace cefimpl {

// ---------------------------------------------------------------------------
// View: what the browser window paints.
struct ViewOut {
    // AddFrameView also stores 4 here, for the place of a frame that another process draws. Such
    // an item has node 0, no text, and the child's identifier in frame.
    uint8_t kind;   // 0 text, 1 input, 2 button, 3 heading
    // An element id for inputs and buttons. Text and headings come from FlushLine, which may join
    // the text of several nodes, so they carry 0.
    int node;
    std::string text;
    // The default lets the three-value initialisers below leave the frame out. AddFrameView fills
    // it in afterwards for the items of a child frame.
    int64 frame = 0;   // the child frame whose node it is; 0 for the main frame's
};

// Compares exactly, so the tag must already be in lower case. Cells (td, th) are not listed, which
// keeps the cells of a table row on one line.
bool IsBlock(const std::string& t)
{
    static const char* const kBlocks[] = {"p", "div", "br", "li", "ul", "ol", "tr", "table", "form", "section",
                                          "header", "footer", "pre", "hr", "h1", "h2", "h3", "h4", "h5", "h6",
                                          "article", "nav", "dl", "dt", "dd", "blockquote", "fieldset"};
    for (auto b : kBlocks) if (t == b) return true;
    return false;
}

// Turns the raw text gathered so far into one item and empties the buffer. Runs of white space
// shrink to one space and those at the ends vanish: "  a \n b " becomes "a b". A line of nothing
// but white space adds no item, so nested or empty blocks leave no blank lines.
void FlushLine(std::vector<ViewOut>* items, std::string* line, uint8_t kind = 0)
{
    std::string t;
    bool space = false;
    for (char c : *line) {
        // The space is only remembered here and written when the next visible character comes,
        // which is what drops trailing space; the test on t drops leading space. The cast matters
        // because isspace is undefined for negative values, and bytes of UTF-8 text can be
        // negative in a signed char.
        if (isspace((unsigned char)c)) { space = !t.empty(); continue; }
        if (space) t += ' ';
        space = false;
        t += c;
    }
    if (!t.empty()) items->push_back({kind, 0, t});
    line->clear();
}

// Declared ahead because BuildView and AddFrameView call each other. That recursion goes one level
// deeper for each nested frame, not for each nested element.
void BuildView(Page* p, Node* root, std::vector<ViewOut>* items, std::string* line);

// A child frame is drawn in its <iframe>'s place; its items name the frame,
// so a click on them reaches that frame's document.
void AddFrameView(Page* p, Node* owner, std::vector<ViewOut>* items)
{
    // ownerNode is the id of the <iframe> element in p's document. The first child that matches is
    // drawn and ends the search; if none matches, the <iframe> adds nothing to the view.
    for (auto& c : p->children) {
        if (c->frame->ownerNode != owner->id) continue;
        if (c->remote) {
            // its drawing comes from the process that runs it, through the browser process
            ViewOut place = {4, 0, std::string()};
            place.frame = c->frame->GetIdentifier();
            items->push_back(place);
            return;
        }
        // Marks where the child's items begin, so that the items p has already added are not
        // stamped with the child's frame below.
        const size_t first = items->size();
        std::string line;
        Node* body = c->doc.FirstTag("body");
        BuildView(c.get(), body ? body : c->doc.root(), items, &line);
        FlushLine(items, &line);
        // Frames nested inside this child have stamped their items by the time BuildView returns,
        // so just the items still at 0 belong to the child itself. With 5 items before the call
        // and 8 after it, items 5 to 7 are looked at.
        for (size_t i = first; i < items->size(); ++i)
            if (!(*items)[i].frame) (*items)[i].frame = c->frame->GetIdentifier();
        return;
    }
}

// The lines of the subtree under root, walked without recursion (a page can
// nest elements as deep as it likes): a block element ends the line before
// it and its own last line.
void BuildView(Page* p, Node* root, std::vector<ViewOut>* items, std::string* line)
{
    // One element whose children are being walked; next is the index of the child to visit when
    // the walk comes back to it.
    struct Open { Node* node; size_t next; bool block, heading; };
    // The root is entered with block false, so text left after its last block stays in line. That
    // is why the callers run FlushLine once more after BuildView.
    std::vector<Open> open{{root, 0, false, false}};
    while (!open.empty()) {
        if (open.back().next == open.back().node->children.size()) {
            // Copied, not referenced, since pop_back destroys the entry before its flags are used.
            const Open done = open.back();
            open.pop_back();
            if (done.block) FlushLine(items, line, done.heading ? 3 : 0);
            continue;
        }
        // next moves on before anything is pushed, so the walk resumes at the following sibling.
        // No reference to the entry is kept, because push_back may move the whole stack.
        Node* c = open.back().node->children[open.back().next++];
        // Text is added raw, without a separator, so the pieces of "<b>a</b>b" join to "ab".
        // FlushLine tidies the white space later.
        if (c->type == 3) { *line += c->text; continue; }
        if (c->type != 1) continue;
        const std::string& t = c->tag;
        if (t == "iframe") {
            // The text before the frame has to become an item first, or it would be listed after
            // the frame's own items. Whatever stands inside the <iframe> element is not walked.
            FlushLine(items, line);
            AddFrameView(p, c, items);
            continue;
        }
        if (t == "head" || t == "script" || t == "style" || t == "title" || t == "template" || t == "noscript") continue;
        if (t == "input" || t == "textarea" || t == "select" || t == "button") {
            const std::string* ty = c->Attr("type");
            // Without a type attribute a <button> counts as "submit"; an input, textarea or select
            // counts as "text" and ends in the last branch below.
            std::string type = ty ? ToLowerAscii(*ty) : (t == "button" ? "submit" : "text");
            if (type == "hidden") continue;
            // Comes after the test for hidden inputs, so that a hidden input does not split the
            // line of text around it.
            FlushLine(items, line);
            if (t == "button") {
                // The label is the element's whole text. The loop then continues without pushing
                // the button, so its children are not drawn a second time.
                items->push_back({2, c->id, p->doc.Text(c)});
            } else if (t == "input" && (type == "button" || type == "submit" || type == "reset")) {
                std::string v = p->doc.ControlValue(c);
                // An explicit value is the label. Without one, submit shows "Submit", reset shows
                // "Reset", and a plain button has an empty label.
                items->push_back({2, c->id, v.empty() ? (type == "submit" ? "Submit" : type == "reset" ? "Reset" : "") : v});
            } else if (t == "input" && (type == "checkbox" || type == "radio")) {
                // Drawn as a button, with the state taken from the checked attribute: a checked
                // box named news shows as "[x] news".
                items->push_back({2, c->id, std::string(c->Attr("checked") ? "[x] " : "[ ] ") + (c->Attr("name") ? *c->Attr("name") : "")});
            } else {
                std::string v = p->doc.ControlValue(c);
                // The view carries a mask in place of the typed text. It has one asterisk per
                // byte, so a character of two UTF-8 bytes shows as two.
                if (type == "password") v = std::string(v.size(), '*');
                items->push_back({1, c->id, v});
            }
            continue;
        }
        // An image stays within its line of text, as "[image: logo]" with an alt text of "logo",
        // or "[image]" when alt is missing or empty.
        if (t == "img") {
            const std::string* alt = c->Attr("alt");
            *line += "[image" + (alt && !alt->empty() ? ": " + *alt : std::string()) + "]";
            continue;
        }
        bool block = IsBlock(t);
        // h1 to h6; "hr" fails the digit test. These tags are also in kBlocks, which matters
        // because the heading flag is read just when a block closes.
        bool heading = t.size() == 2 && t[0] == 'h' && t[1] >= '1' && t[1] <= '6';
        // Ends the text that came before the block. The block's own last line is flushed when its
        // entry is popped, so tags without children, such as br, simply break the line.
        if (block) FlushLine(items, line);
        open.push_back({c, 0, block, heading});
    }
}

// The view of one document and the frames of this process inside it: the
// page's (kind R_VIEW, with the script output), or a root's (R_FRAME_VIEW,
// its items naming it where they name no frame of their own).
static void SendDocumentView(RenderBrowser* b, Page* p)
{
    std::vector<ViewOut> items;
    std::string line;
    Node* body = p->doc.FirstTag("body");
    BuildView(p, body ? body : p->doc.root(), &items, &line);
    FlushLine(&items, &line);
    if (items.size() > 200) items.resize(200);   // the window shows a screenful at most
    ByteWriter w;
    // The order of the fields is the message format, and the reader has to follow it: kind,
    // browser, the frame for a root, the item count, the items, and for the page the script
    // output.
    w.U8(p->root ? R_FRAME_VIEW : R_VIEW);
    w.I32(b->GetIdentifier());
    if (p->root) w.I64(p->frame->GetIdentifier());
    w.U32((uint32_t)items.size());
    for (auto& it : items) {
        w.U8(it.kind);
        w.I32(it.node);
        w.Str(it.text);
        // An item that names a frame keeps it. A 0 stays 0 in the page's view, where it means the
        // main frame, but becomes the root's own identifier in a root's view.
        w.I64(it.frame || !p->root ? it.frame : p->frame->GetIdentifier());
    }
    if (!p->root) {
        w.U32((uint32_t)p->log.size());
        for (auto& l : p->log) w.Str(l);
    }
    // Compares the whole message with the last one and stays silent if nothing changed. As the log
    // is part of the page's message, a new log line is enough to send the view again.
    if (w.data() == p->lastView) return;
    p->lastView = w.data();
    g_process->Send(w.data());
}

void SendView(RenderBrowser* b)
{
    // The page may be missing, in a process that runs just frames of another site; its roots are
    // then sent alone.
    if (b->page) SendDocumentView(b, b->page.get());
    for (auto& r : b->roots) SendDocumentView(b, r.get());
}

// ---------------------------------------------------------------------------
// Natives of the page objects. They throw nothing: bad arguments give
// undefined or null, so no long jump crosses C++ frames here.
std::string Arg(duk_context* ctx, int i)
{
    // A missing, null or undefined argument reads as an empty string, so natives that must tell
    // these apart cannot do it through Arg.
    if (i >= duk_get_top(ctx) || duk_is_null_or_undefined(ctx, i)) return std::string();
    duk_size_t n = 0;
    // The safe variant turns a failing conversion into a string instead of throwing. It also
    // replaces the value on the stack, so a second Arg for the same index gives the same string
    // without converting again. The length is kept, so zero bytes inside the text survive.
    const char* p = duk_safe_to_lstring(ctx, i, &n);
    return std::string(p ? p : "", n);
}
// Does not convert: a value that is not a number, such as "5" or undefined, gives -1.
int IntArg(duk_context* ctx, int i) { return duk_is_number(ctx, i) ? (int)duk_get_number(ctx, i) : -1; }
// Script names nodes by id and never holds a pointer. The result can be null, which the setters
// below test for before they write.
Node* NodeArg(Page* p, duk_context* ctx, int i) { return p->doc.Find(IntArg(ctx, i)); }
void PushStr(duk_context* ctx, const std::string& s) { duk_push_lstring(ctx, s.data(), s.size()); }

// Needs b->page to exist and does not check it. The callers here ask IsMain first.
void SendTitle(RenderBrowser* b)
{
    ByteWriter w;
    w.U8(R_TITLE);
    w.I32(b->GetIdentifier());
    w.Str(b->page->doc.Title());
    g_process->Send(w.data());
}

// Cuts the link in both directions, so the parent's list and the node's parent pointer stay in
// agreement. The node is not deleted and can be inserted again; without a parent there is nothing
// to do.
void Detach(Node* n)
{
    if (!n || !n->parent) return;
    auto& sib = n->parent->children;
    for (auto it = sib.begin(); it != sib.end(); ++it) if (*it == n) { sib.erase(it); break; }
    n->parent = nullptr;
}

// True if a is b or lies above it. It climbs from b, so the cost is the depth of b and not the
// size of a's subtree.
bool Contains(Node* a, Node* b)
{
    for (Node* x = b; x; x = x->parent) if (x == a) return true;
    return false;
}


// Declares p in the calling function, so it has to stand before any use of p. Returning 0 tells
// Duktape that there is no result, which script sees as undefined.
#define PAGE_OR_UNDEFINED(ctx)        \
    Page* p = PageOf(ctx);            \
    if (!p) return 0

// The node's type, as its wrapper is made: from now on script may reach it.
duk_ret_t D_hold(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* n = NodeArg(p, c, 0);
    if (n) n->held = true;
    // An id that names no node gives type 0.
    duk_push_int(c, n ? n->type : 0);
    return 1;
}
// The same answer as D_hold, but without marking the node as held.
duk_ret_t D_type(duk_context* c) { PAGE_OR_UNDEFINED(c); Node* n = NodeArg(p, c, 0); duk_push_int(c, n ? n->type : 0); return 1; }
duk_ret_t D_tag(duk_context* c) { PAGE_OR_UNDEFINED(c); Node* n = NodeArg(p, c, 0); PushStr(c, n ? n->tag : ""); return 1; }
duk_ret_t D_attr(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* n = NodeArg(p, c, 0);
    const std::string* a = n ? n->Attr(Arg(c, 1)) : nullptr;
    // null stands for an attribute that is absent, as opposed to one that is present but empty.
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
        // valueSet marks a value stored by D_setValue, apart from the attribute. A newly written
        // value attribute withdraws that mark.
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
    // Leaves the value attribute as it is; the flag records that the control has a value of its
    // own, even if that is an empty string.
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
        // The children are unlinked, not deleted. Their parent pointers must go along with the
        // list, or Detach and Contains would later follow them to a node that no longer lists
        // them.
        for (Node* ch : n->children) ch->parent = nullptr;
        n->children.clear();
        // An empty string also makes a text node here.
        Node* t = p->doc.NewNode(3, "#text");
        t->text = Arg(c, 1);
        t->parent = n;
        n->children.push_back(t);
    }
    // The title changes in two ways: through the title element itself or through a text node
    // directly inside it. Just the main frame's title is reported.
    if (p->IsMain() && (n->tag == "title" || (n->parent && n->parent->tag == "title"))) SendTitle(p->browser);
    return 0;
}
duk_ret_t D_html(duk_context* c) { PAGE_OR_UNDEFINED(c); PushStr(c, p->doc.Markup(NodeArg(p, c, 0), duk_get_boolean(c, 1) != 0)); return 1; }
duk_ret_t D_setHtml(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* n = NodeArg(p, c, 0);
    if (!n || n->type != 1) return 0;
    // Unlinked in the same way as in D_setText, before Parse is given the now empty element to
    // fill.
    for (Node* ch : n->children) ch->parent = nullptr;
    n->children.clear();
    p->doc.Parse(Arg(c, 1), n);
    return 0;
}
duk_ret_t D_parent(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* n = NodeArg(p, c, 0);
    // null for the document's root and for a node that is not in any tree at the moment.
    if (n && n->parent) duk_push_int(c, n->parent->id); else duk_push_null(c);
    return 1;
}
duk_ret_t D_children(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* n = NodeArg(p, c, 0);
    // Gives false for a value that is not a boolean, so without the flag text nodes are listed
    // too.
    bool elementsOnly = duk_get_boolean(c, 1) != 0;
    duk_push_array(c);
    duk_uarridx_t i = 0;
    // The index grows just for children that are taken, so the array has no holes: for text, p,
    // text, div with elementsOnly it holds the ids of p and div at 0 and 1.
    if (n) for (Node* ch : n->children) if (!elementsOnly || ch->type == 1) { duk_push_int(c, ch->id); duk_put_prop_index(c, -2, i++); }
    return 1;
}
// No match is told as -1 here, not as null.
duk_ret_t D_byId(duk_context* c) { PAGE_OR_UNDEFINED(c); Node* n = p->doc.ById(Arg(c, 0)); duk_push_int(c, n ? n->id : -1); return 1; }
duk_ret_t D_byTag(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    std::vector<Node*> found;
    const std::string tag = Arg(c, 0);
    Node* scope = NodeArg(p, c, 1);
    // Without a usable scope the whole document is searched. With one, the scope element itself is
    // left out of the result, and the callback answers false for each node because it gathers
    // matches instead of stopping at the first.
    if (!scope) p->doc.ByTag(tag, found);
    else FindInTree(scope, [&](Node* n) {   // only the scope's subtree is walked
        if (n != scope && n->type == 1 && (tag == "*" || n->tag == tag)) found.push_back(n);
        return false;
    });
    duk_push_array(c);
    duk_uarridx_t i = 0;
    for (Node* n : found) { duk_push_int(c, n->id); duk_put_prop_index(c, -2, i++); }
    return 1;
}
duk_ret_t D_byName(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    std::vector<Node*> found;
    // Gathers the elements of the document first and then compares their name attributes exactly,
    // so each call costs a walk of the whole tree.
    p->doc.ByTag("*", found);
    std::string name = Arg(c, 0);
    duk_push_array(c);
    duk_uarridx_t i = 0;
    for (Node* n : found) if (n->Attr("name") && *n->Attr("name") == name) { duk_push_int(c, n->id); duk_put_prop_index(c, -2, i++); }
    return 1;
}
// The new element has no parent yet. Script gets its id and places it with append or insertBefore.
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
    // A node may be in one child list at a time, so it leaves its old place first; appending a
    // child that is already there moves it to the end. The cycle test above comes earlier, so a
    // refused move leaves the tree untouched.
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
    // Does nothing if the child belongs to another parent, so a stale call cannot pull a node out
    // of its new place.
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
    // Has to come before the search below: child may be in this same list, and erasing it later
    // would invalidate the iterator. Moving c before a in [a, b, c] gives [a, b] and then [c, a,
    // b].
    Detach(child);
    auto& sib = parent->children;
    auto it = sib.begin();
    while (it != sib.end() && *it != ref) ++it;
    // If ref is null or not a child of parent, the search has run to the end and this appends.
    sib.insert(it, child);
    child->parent = parent;
    return 0;
}
duk_ret_t D_title(duk_context* c) { PAGE_OR_UNDEFINED(c); PushStr(c, p->doc.Title()); return 1; }
duk_ret_t D_setTitle(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    p->doc.SetTitle(Arg(c, 0));
    if (p->IsMain()) SendTitle(p->browser);   // a child frame's title is its own
    return 0;
}
duk_ret_t D_body(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* b = p->doc.FirstTag("body");
    // Falls back to the root, so script gets the id of a real node even in a document without a
    // body.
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
// The document keeps 0 for no focus; script is told -1.
duk_ret_t D_focused(duk_context* c) { PAGE_OR_UNDEFINED(c); duk_push_int(c, p->doc.focused ? p->doc.focused : -1); return 1; }
duk_ret_t D_focus(duk_context* c) { PAGE_OR_UNDEFINED(c); Focus(p, NodeArg(p, c, 0)); return 0; }
duk_ret_t D_click(duk_context* c) { PAGE_OR_UNDEFINED(c); if (Node* n = NodeArg(p, c, 0)) Click(p, n); return 0; }
duk_ret_t D_form(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    // The search begins at the node itself, so a form given as argument is its own answer. null
    // means that no form encloses the node.
    for (Node* n = NodeArg(p, c, 0); n; n = n->parent) if (n->tag == "form") { duk_push_int(c, n->id); return 1; }
    duk_push_null(c);
    return 1;
}
duk_ret_t D_submit(duk_context* c) { PAGE_OR_UNDEFINED(c); if (Node* n = NodeArg(p, c, 0)) SubmitForm(p, n, nullptr); return 0; }
duk_ret_t D_write(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Node* b = p->doc.FirstTag("body");
    // Nothing is cleared first, unlike in D_setHtml: the markup is parsed into the body, or into
    // the root if there is no body.
    p->doc.Parse(Arg(c, 0), b ? b : p->doc.root());
    return 0;
}
duk_ret_t D_reportError(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    OnUncaught(p->context, ExceptionFromValue(p->context, 0));
    return 0;
}

// Sends a question under a fresh request number and blocks this thread until the answer with that
// number arrives or the time is up. fill adds the fields that follow the common start of kind,
// browser and number. reply is meaningful just when the result is true.
bool AskBrowser(RenderBrowser* b, uint8_t kind, uint8_t replyKind, const std::function<void(ByteWriter&)>& fill,
                std::string* reply, DWORD timeoutMs)
{
    int req = g_process->NextRequest();
    ByteWriter w;
    w.U8(kind);
    w.I32(b->GetIdentifier());
    w.I32(req);
    fill(w);
    if (!g_process->Send(w.data())) return false;
    return g_process->WaitReply(replyKind, req, reply, timeoutMs);
}

std::string DocumentOrigin(const std::string& url, const std::string* parentOrigin)
{
    // Query and fragment are cut off and case is ignored, so "About:Blank#top" is still recognised
    // as about:blank and takes the parent's origin. Without a parent origin such an address is
    // judged like any other.
    const std::string bare = ToLowerAscii(url.substr(0, url.find_first_of("?#")));
    if (parentOrigin && (bare == "about:blank" || bare == "about:srcdoc")) return *parentOrigin;
    return weborigin::UrlOrigin(url);
}

int Dialog(Page* p, int type, const std::string& message, const std::string& def, std::string* input)
{
    // As engines do, a frame of another origin than the page's shows no
    // dialog: it would hold the page (and every frame) behind it.
    if (!p->IsMain() && (p->origin.empty() || !p->browser->page || p->origin != p->browser->page->origin)) {
        // The report is made once per page, as dialogRefused stays set. The 0 returned is the same
        // as for Cancel, so confirm gives false and prompt gives null. An empty origin counts as
        // foreign even if the page's is empty too.
        static RefusalLine notShown;
        if (!p->dialogRefused)
            notShown.Write("page %.200s: dialogs of a frame of another origin are not shown", p->doc.url.c_str());
        p->dialogRefused = true;
        return 0;
    }
    ScriptWait userTime;
    std::string reply;
    // INFINITE because the user may take any time to answer; the calling script stands still until
    // then.
    if (!AskBrowser(p->browser, R_DIALOG, F_DIALOG_RESULT, [&](ByteWriter& w) {
            w.I32(type);
            w.Str(message);
            w.Str(def);
            w.I64(p->frame->GetIdentifier());
        }, &reply, INFINITE))
        return 0;
    ByteReader r(reply);
    // Steps over the message kind and the request number to reach the answer itself.
    r.U8();
    r.I32();
    bool ok = r.U8() != 0;
    std::string in = r.Str();
    // Filled in on Cancel too, so the caller has to look at the result before using it.
    if (input) *input = in;
    // ok of the reader is asked after the last read, so a reply that is cut short counts as
    // Cancel.
    return r.ok() && ok ? 1 : 0;
}

duk_ret_t H_alert(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    std::string m = Arg(c, 0);
    // Logged before the dialog opens, while H_confirm logs afterwards because its line includes
    // the answer.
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
    // Logs the question but not what the user typed.
    p->AddLog("prompt: " + m);
    // null means Cancel; an empty string means OK with nothing entered.
    if (ok) PushStr(c, input); else duk_push_null(c);
    return 1;
}
duk_ret_t H_open(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    // MayLoad writes its own refusal to the console, so returning is enough.
    if (!MayLoad(p, ResolveUrl(p->doc.url, Arg(c, 0)))) return 0;
    // the browser side knows the frame by its address only, not its sandbox
    if (p->frame->sandbox & kSandboxNoPopups) {
        ConsoleMessage(p, "Blocked opening " + Arg(c, 0).substr(0, 200) + " in a new window: the frame (" +
                              p->doc.url.substr(0, 200) + ") is sandboxed without allow-popups", 0);
        return 0;
    }
    ByteWriter w;
    w.U8(R_POPUP);
    w.I32(p->browser->GetIdentifier());
    w.Str(Arg(c, 0));
    w.Str(Arg(c, 1));
    // the frame whose script asked: the browser process judges it by its record
    w.I64(p->frame->GetIdentifier());
    w.U8(EmbedderAsks(p) ? 1 : 0);
    g_process->Send(w.data());
    return 0;
}
duk_ret_t H_navigate(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    std::string url = Arg(c, 0);
    // The scheme is compared without regard to case. An address shorter than the 11 characters of
    // "javascript:" just compares unequal.
    if (ToLowerAscii(url).compare(0, 11, "javascript:") == 0) return 0;
    NavigateFrame(p, ResolveUrl(p->doc.url, url));
    return 0;
}
duk_ret_t H_reload(duk_context* c) { PAGE_OR_UNDEFINED(c); NavigateFrame(p, p->doc.url); return 0; }
// How deep the calling frame lies: 0 in the main frame.
duk_ret_t H_frameDepth(duk_context* c) { PAGE_OR_UNDEFINED(c); duk_push_int(c, p->depth); return 1; }
// As an engine decides whether frame p may send its ancestor target away: p
// is of the origin of target or of a frame above it; or target is the top and
// a user has clicked in p (an advertisement cannot replace the page around
// it, nor a frame of the page inside it).
bool MayNavigateAncestor(Page* p, Page* target)
{
    const std::string& origin = p->origin;
    // An empty origin matches nothing, not even another empty one. Otherwise the climb starts at
    // target itself: a frame of origin A may send away a parent of origin B if that parent lies in
    // a page of origin A. Just the frames of this process are seen.
    if (!origin.empty())
        for (Page* a = target; a; a = a->parent)
            if (a->origin == origin) return true;
    return target->IsMain() && p->activated;
}
// A child frame's only reach into the frames above it: it may send the top
// (0) or its parent (1) to another address, as an engine lets a frame of
// another origin do, and read nothing of them.
duk_ret_t H_navigateAncestor(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    Page* top = p->browser->page.get();   // none in a process of another site's frames
    // Any value other than 0 means the parent, including the -1 that stands for a missing number.
    const bool toTop = IntArg(c, 0) == 0;
    Page* target = toTop ? top : p->parent;
    std::string url = Arg(c, 1);
    if (p->IsMain() || p->remote || ToLowerAscii(url).compare(0, 11, "javascript:") == 0) return 0;
    url = ResolveUrl(p->doc.url, url);
    if (!MayLoad(p, url)) return 0;
    // a sandboxed frame navigates only itself, and the top with allow-top-navigation
    const int sandbox = p->frame->sandbox;
    // The parent can be the top frame without being in this process: p is then a root here at
    // depth 1. It counts as the top for the sandbox rule.
    const bool topTarget = toTop || (!target && p->root && p->depth == 1);
    // A sandboxed frame is refused a parent that is not the top in every case, and the top unless
    // its sandbox allows it. A frame without a sandbox passes on to the origin test.
    if ((sandbox & kSandboxed) && (!topTarget || (sandbox & kSandboxNoTop))) {
        ConsoleMessage(p, "Navigation of " + std::string(topTarget ? "the top" : "the parent") + " frame to " +
                              url.substr(0, 200) + " refused: the frame (" + p->doc.url.substr(0, 200) +
                              ") is sandboxed", 0);
        return 0;
    }
    if (!target) {
        // the frame above runs in another process: the browser process
        // decides by the records of both frames
        if (topTarget) p->browser->Navigate(url, "", "", "", p->frame->GetIdentifier());
        else SendFrameLoad(p->browser, p->remoteParent, 0, url, p->frame->GetIdentifier(), sandbox);
        return 0;
    }
    if (!MayNavigateAncestor(p, target)) {
        // an origin above this process's frames may still allow it: the browser knows
        Page* at = p;
        while (at->parent) at = at->parent;
        // The climb ends at the highest frame of this process. If that one is a root, there are
        // frames above it whose origins MayNavigateAncestor could not see, so its refusal is not
        // final.
        if (at->root && target != top) {
            SendFrameLoad(p->browser, target->frame->GetIdentifier(), 0, url, p->frame->GetIdentifier(), sandbox);
            return 0;
        }
        ConsoleMessage(p, std::string("Navigation of the ") + (target == top ? "top" : "parent") + " frame to " +
                              url.substr(0, 200) + " refused: the frame (" + p->doc.url.substr(0, 200) +
                              ") is of another origin" + (target == top ? " and has had no user gesture" : ""), 0);
        return 0;
    }
    NavigateFrame(target, url, "", "", "", p);
    return 0;
}
duk_ret_t H_url(duk_context* c) { PAGE_OR_UNDEFINED(c); PushStr(c, p->doc.url); return 1; }
duk_ret_t H_readyState(duk_context* c) { PAGE_OR_UNDEFINED(c); PushStr(c, p->loaded ? "complete" : "loading"); return 1; }
// Callers that have no script line to name pass 0 for line.
void ConsoleMessage(Page* p, const std::string& message, int line)
{
    ByteWriter w;
    w.U8(R_CONSOLE);
    w.I32(p->browser->GetIdentifier());
    w.Str(message);
    w.Str(p->doc.url);
    w.I32(line);
    w.I64(p->frame->GetIdentifier());   // whose line it is: the browser process knows it by its record
    g_process->Send(w.data());
}
bool MayLoad(Page* p, const std::string& url)
{
    // A file: address may be loaded just by a document that is itself a file: address; other
    // schemes pass. A refusal is reported here, so callers need only stop.
    if (UrlScheme(url) != "file" || UrlScheme(p->doc.url) == "file") return true;
    ConsoleMessage(p, "Not allowed to load local resource: " + url.substr(0, 200), 0);
    return false;
}
duk_ret_t H_console(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    std::string m = Arg(c, 1);
    p->AddLog(m);
    int line = 0;
    duk_inspect_callstack_entry(c, -2);   // the script that called console.*
    // If the call stack has no such entry, the value is not an object and line stays 0. The value
    // is popped in both cases.
    if (duk_is_object(c, -1)) {
        duk_get_prop_string(c, -1, "lineNumber");
        line = (int)duk_get_number(c, -1);
        duk_pop(c);
    }
    duk_pop(c);
    ConsoleMessage(p, m, line);
    return 0;
}
duk_ret_t H_setTimer(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    int id = IntArg(c, 0);
    // Limits the delay to between 0 and 86400000 ms, which is one day. A missing or non-numeric
    // delay reads as -1 and becomes 0.
    int ms = std::max(0, std::min(IntArg(c, 1), 86400000));
    // Stores the moment the timer is due, not the delay. Setting the same id again replaces that
    // moment, and the -1 of a bad id is refused.
    if (id > 0) p->timers[id] = GetTickCount64() + (ULONGLONG)ms;
    return 0;
}
duk_ret_t H_clearTimer(duk_context* c) { PAGE_OR_UNDEFINED(c); p->timers.erase(IntArg(c, 0)); return 0; }
duk_ret_t H_cookie(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    std::string reply;
    std::string text;
    const int64 frame = p->frame->GetIdentifier();
    // Each read asks the browser process and waits for it. If that fails, script sees an empty
    // cookie string and no error.
    if (AskBrowser(p->browser, R_COOKIE_GET, F_COOKIE_RESULT, [&](ByteWriter& w) { w.I64(frame); }, &reply)) {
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
    // a line longer than any cookie may be is refused here, never copied on
    duk_size_t n = 0;
    if (duk_is_string(c, 0)) duk_get_lstring(c, 0, &n);
    if (n > kMaxCookieLineBytes) {
        static RefusalLine refused;
        refused.Write("page %s: cookie line of %u bytes refused", p->doc.url.substr(0, 200).c_str(), (unsigned)n);
        return 0;
    }
    ByteWriter w;
    w.U8(R_COOKIE_SET);
    w.I32(p->browser->GetIdentifier());
    w.I64(p->frame->GetIdentifier());
    w.Str(Arg(c, 0));
    // Does not wait for an answer, so script is not told whether the cookie was accepted.
    g_process->Send(w.data());
    return 0;
}
duk_ret_t H_permission(duk_context* c)
{
    PAGE_OR_UNDEFINED(c);
    int kind = IntArg(c, 0);
    // The size is used just for kind 1, the quota request, whose message has this one field more
    // than the location request.
    double size = duk_is_number(c, 1) ? duk_get_number(c, 1) : 0;
    int req = g_process->NextRequest();
    ByteWriter w;
    w.U8(kind == 1 ? R_QUOTA_REQUEST : R_GEO_REQUEST);
    w.I32(p->browser->GetIdentifier());
    w.I32(req);
    w.I64(p->frame->GetIdentifier());
    if (kind == 1) w.I64((int64)size);
    // Noted before the request goes out, so the number is already on record when an answer comes.
    // Nothing waits here, unlike AskBrowser: script gets the number at once.
    p->permissionAsks.insert(req);
    g_process->Send(w.data());
    duk_push_int(c, req);
    return 1;
}
duk_ret_t H_userAgent(duk_context* c)
{
    // Needs no page, as the answer depends on the process's command line alone, with a fixed text
    // when the switch is absent or empty.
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

// Every page native ends here: a C++ exception (out of memory among them)
// must not cross the engine's C frames, which would end the process with
// every frame in it; the script gets an error instead, thrown once the C++
// work is over.
template <duk_c_function F>
duk_ret_t Guarded(duk_context* c)
{
    // Checked before the native does any work, so a script that has used up its time gets the
    // error at its next call into the page objects.
    if (ScriptPassedBound(c)) return duk_error(c, DUK_ERR_RANGE_ERROR, "execution timeout");
    // Points to string literals, so reporting a lack of memory needs no C++ allocation. duk_error
    // does not return; it is called after the handlers have ended because a jump out of them would
    // skip the release of the exception.
    const char* failed = nullptr;
    try {
        return F(c);
    } catch (const std::bad_alloc&) {
        failed = "out of memory";
    } catch (...) {
        failed = "page function failed";
    }
    return duk_error(c, DUK_ERR_RANGE_ERROR, "%s", failed);
}

struct NativeEntry {
    const char* name;
    duk_c_function fn;
    // Duktape fills or cuts the arguments to this count, so a native can read its fixed indexes,
    // and one that script left out reads as undefined.
    int nargs;
};
// The names become properties of __dom. A new native must be entered through Guarded, or its C++
// exceptions would reach the engine.
const NativeEntry kDomNatives[] = {
    {"type", Guarded<D_type>, 1}, {"hold", Guarded<D_hold>, 1}, {"tag", Guarded<D_tag>, 1}, {"attr", Guarded<D_attr>, 2}, {"setAttr", Guarded<D_setAttr>, 3},
    {"removeAttr", Guarded<D_removeAttr>, 2}, {"value", Guarded<D_value>, 1}, {"setValue", Guarded<D_setValue>, 2}, {"text", Guarded<D_text>, 1},
    {"setText", Guarded<D_setText>, 2}, {"html", Guarded<D_html>, 2}, {"setHtml", Guarded<D_setHtml>, 2}, {"parent", Guarded<D_parent>, 1},
    {"children", Guarded<D_children>, 2}, {"byId", Guarded<D_byId>, 1}, {"byTag", Guarded<D_byTag>, 2}, {"byName", Guarded<D_byName>, 1},
    {"create", Guarded<D_create>, 1}, {"createText", Guarded<D_createText>, 1}, {"append", Guarded<D_append>, 2}, {"remove", Guarded<D_remove>, 2},
    {"insertBefore", Guarded<D_insertBefore>, 3}, {"title", Guarded<D_title>, 0}, {"setTitle", Guarded<D_setTitle>, 1}, {"body", Guarded<D_body>, 0},
    {"docElem", Guarded<D_docElem>, 0}, {"focused", Guarded<D_focused>, 0}, {"focus", Guarded<D_focus>, 1}, {"click", Guarded<D_click>, 1},
    {"form", Guarded<D_form>, 1}, {"submit", Guarded<D_submit>, 1}, {"write", Guarded<D_write>, 1}, {"reportError", Guarded<D_reportError>, 1},
};
const NativeEntry kHostNatives[] = {
    {"alert", Guarded<H_alert>, 1}, {"confirm", Guarded<H_confirm>, 1}, {"prompt", Guarded<H_prompt>, 2}, {"open", Guarded<H_open>, 2},
    {"navigate", Guarded<H_navigate>, 1}, {"reload", Guarded<H_reload>, 0}, {"url", Guarded<H_url>, 0}, {"readyState", Guarded<H_readyState>, 0},
    {"frameDepth", Guarded<H_frameDepth>, 0}, {"navigateAncestor", Guarded<H_navigateAncestor>, 2},
    {"console", Guarded<H_console>, 2}, {"setTimer", Guarded<H_setTimer>, 2}, {"clearTimer", Guarded<H_clearTimer>, 1}, {"cookie", Guarded<H_cookie>, 0},
    {"setCookie", Guarded<H_setCookie>, 1}, {"permission", Guarded<H_permission>, 2}, {"userAgent", Guarded<H_userAgent>, 0},
    {"language", Guarded<H_language>, 0},
};


void Page::InstallPageObjects(duk_context* ctx)
{
    duk_push_global_object(ctx);
    duk_push_object(ctx);
    // Storing the property pops the function, which leaves the object on top again for the next
    // entry.
    for (auto& e : kDomNatives) { duk_push_c_function(ctx, e.fn, e.nargs); duk_put_prop_string(ctx, -2, e.name); }
    duk_put_prop_string(ctx, -2, "__dom");
    duk_push_object(ctx);
    for (auto& e : kHostNatives) { duk_push_c_function(ctx, e.fn, e.nargs); duk_put_prop_string(ctx, -2, e.name); }
    duk_put_prop_string(ctx, -2, "__host");
    duk_pop(ctx);
    // Has to come last: the prelude builds the page objects on __dom and __host, so both must be
    // in the global object before it runs.
    RunScript(context, kPagePrelude, "page-objects", 1);
}

// Uses the same walk as the painted view, so it includes child frames run by this process, but
// without the limit of 200 items.
std::string PageText(Page* p)
{
    std::vector<ViewOut> items;
    std::string line;
    Node* body = p->doc.FirstTag("body");
    BuildView(p, body ? body : p->doc.root(), &items, &line);
    FlushLine(&items, &line);
    std::string out;
    for (auto& it : items) {
        // The contents of inputs and the labels of buttons are left out of the text.
        if (it.kind == 1 || it.kind == 2) continue;
        if (!out.empty()) out += "\n";
        out += it.text;
    }
    return out;
}

}  // namespace cefimpl
