// The page's document: a tolerant HTML reader into a small tree.
#include "Html.h"

#include <atomic>

#include <cctype>
#include <cstdlib>
#include <functional>

using namespace cefimpl;

namespace {

std::string ToLowerAscii(std::string s)
{
    // Bytes outside A to Z stay as they are, so UTF-8 sequences come through whole.
    for (auto& c : s) if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// Writes one code point in one to four bytes: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
// Surrogates and values above 0x10FFFF are not checked here; DecodeEntities sorts them out before
// the call.
void AppendUtf8(std::string& out, unsigned long cp)
{
    if (cp < 0x80) out += (char)cp;
    else if (cp < 0x800) { out += (char)(0xC0 | (cp >> 6)); out += (char)(0x80 | (cp & 0x3F)); }
    else if (cp < 0x10000) {
        out += (char)(0xE0 | (cp >> 12)); out += (char)(0x80 | ((cp >> 6) & 0x3F)); out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | (cp >> 18)); out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F)); out += (char)(0x80 | (cp & 0x3F));
    }
}

// Elements without content or end tag: Parse does not open them for children, and Markup writes no
// end tag for them.
const char* const kVoid[] = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                             "param", "source", "track", "wbr"};
// Elements whose content Parse takes as a single text up to their end tag, so a '<' inside starts
// no element.
const char* const kRawText[] = {"script", "style", "textarea", "title", "xmp"};

bool In(const std::string& s, const char* const* list, size_t n)
{
    for (size_t i = 0; i < n; ++i) if (s == list[i]) return true;
    return false;
}

// Whatever is not a known entity stays as written: just the '&' is copied and the scan goes on
// with the character after it, so a stray '&' costs no text.
std::string DecodeEntities(const std::string& s)
{
    if (s.find('&') == std::string::npos) return s;
    static const struct { const char* name; const char* text; } kNamed[] = {
        {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"},
        {"copy", "\xC2\xA9"}, {"reg", "\xC2\xAE"},
    };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') { out += s[i]; continue; }
        size_t semi = s.find(';', i);
        // The ';' must come within 10 characters of the '&', which leaves at most 9 for the name
        // or number.
        if (semi == std::string::npos || semi - i > 10) { out += s[i]; continue; }
        std::string ent = s.substr(i + 1, semi - i - 1);
        std::string rep;
        if (!ent.empty() && ent[0] == '#') {
            // "&#x41;" is read as base 16 from after the x and "&#65;" as base 10 from after the
            // '#'; both give 65, an "A". Without digits the result is 0, which the next check
            // turns away.
            unsigned long cp = (ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X')) ? strtoul(ent.c_str() + 2, nullptr, 16)
                                                                                     : strtoul(ent.c_str() + 1, nullptr, 10);
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { out += s[i]; continue; }
            AppendUtf8(rep, cp);
        } else {
            for (auto& e : kNamed) if (ent == e.name) rep = e.text;
            if (rep.empty()) { out += s[i]; continue; }
        }
        out += rep;
        // Goes on after the ';', so the replacement is not decoded again: "&amp;lt;" becomes
        // "&lt;" and not "<".
        i = semi;
    }
    return out;
}

// A double quote is escaped for attribute values only, because Markup puts those between double
// quotes.
std::string Escape(const std::string& s, bool attr)
{
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (attr && c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

}  // namespace

namespace cefimpl {

// The name is compared exactly, so callers pass it in lower case, as Parse stores it. The pointer
// leads into attrs and is good only until an attribute is added or removed.
const std::string* Node::Attr(const std::string& name) const
{
    for (auto& a : attrs) if (a.first == name) return &a.second;
    return nullptr;
}
void Node::SetAttr(const std::string& name, const std::string& v)
{
    // An existing attribute is changed in place, which keeps names unique and the order Markup
    // writes.
    for (auto& a : attrs) if (a.first == name) { a.second = v; return; }
    attrs.push_back({name, v});
}
void Node::RemoveAttr(const std::string& name)
{
    // Returns right after the erase, since the iterator is invalid from then on.
    for (auto it = attrs.begin(); it != attrs.end(); ++it) if (it->first == name) { attrs.erase(it); return; }
}

Document::Document() { root_ = NewNode(9, "#document"); }

// Ids are never reused by another document of the process: a click or a
// call that names a node of the document a frame showed finds nothing in the
// document it shows now, though both were built alike.
static std::atomic<unsigned> g_nextNodeId{1};

// The document owns the node through nodes_; parent and children are plain pointers. A new node is
// linked nowhere: the caller sets its parent and adds it to that parent's children, both sides
// together.
Node* Document::NewNode(int type, const std::string& tag)
{
    int id;
    do {
        id = (int)(g_nextNodeId.fetch_add(1) & 0x7fffffffu);   // past the last id, round from 1 again
    } while (id == 0 || nodes_.count(id));
    Node* n = new Node();
    n->id = id;
    n->type = type;
    n->tag = tag;
    nodes_[n->id].reset(n);
    return n;
}

Node* Document::Find(int id)
{
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : it->second.get();
}

void Document::Sweep(const std::function<bool(int)>& kept, const std::function<void(int)>& freed)
{
    // a page that replaces text or markup again and again leaves the old
    // nodes behind: without this the document grows for as long as it is shown
    if (nodes_.size() < 2 * sweptCount_ + 256) return;
    std::vector<Node*> dead;
    for (auto& kv : nodes_) {
        Node* top = kv.second.get();
        // A tree is judged from its top only: nodes with a parent are reached through it, and the
        // root is the shown document itself.
        if (top->parent || top == root_) continue;
        const size_t first = dead.size();
        bool reached = false;
        // Nodes go on the list as they are visited. The first one held or kept ends the walk, and
        // cutting the list back to its former length spares the whole tree, including nodes
        // already listed.
        FindInTree(top, [&](Node* n) {
            dead.push_back(n);
            reached = n->held || kept(n->id);
            return reached;
        });
        if (reached) dead.resize(first);
    }
    // Freed in a second pass, because erasing from nodes_ while looping over it would invalidate
    // the iterator.
    for (Node* n : dead) {
        // Copied first, as the erase destroys the node that holds it. The callback runs before
        // that, while Find still knows the id.
        const int id = n->id;
        freed(id);
        nodes_.erase(id);
    }
    sweptCount_ = nodes_.size();
}

Node* FindInTree(Node* n, const std::function<bool(Node*)>& visit)
{
    std::vector<Node*> todo;
    if (n) todo.push_back(n);
    while (!todo.empty()) {
        Node* x = todo.back();
        todo.pop_back();
        if (visit(x)) return x;
        // Pushed in reverse so that the first child is popped next: for children a and b, a and
        // all under it come before b. The children are read after visit has returned, so visit
        // must not free the node it is given.
        todo.insert(todo.end(), x->children.rbegin(), x->children.rend());
    }
    return nullptr;
}

// Looks through the tree under the root, so nodes not attached to it are not found. Of several
// elements with the same id the first in document order wins.
Node* Document::ById(const std::string& id)
{
    return FindInTree(root_, [&](Node* n) { const std::string* a = n->type == 1 ? n->Attr("id") : nullptr; return a && *a == id; });
}
Node* Document::FirstTag(const std::string& tag)
{
    return FindInTree(root_, [&](Node* n) { return n->type == 1 && n->tag == tag; });
}
void Document::ByTag(const std::string& tag, std::vector<Node*>& out)
{
    // The visit answers false each time so that the walk covers the whole tree. Matches are added
    // to what out already holds.
    FindInTree(root_, [&](Node* n) { if (n->type == 1 && (tag == "*" || n->tag == tag)) out.push_back(n); return false; });
}

// Adds to what into already holds. The stack has the open elements, the innermost last, and new
// nodes go under its top. Each branch of the loop moves i forward, so even broken markup comes to
// an end.
void Document::Parse(const std::string& html, Node* into)
{
    std::vector<Node*> stack{into};
    size_t i = 0, n = html.size();
    auto top = [&] { return stack.back(); };
    auto addText = [&](const std::string& t) {
        if (t.empty()) return;
        Node* tn = NewNode(3, "#text");
        tn->text = DecodeEntities(t);
        tn->parent = top();
        top()->children.push_back(tn);
    };
    // An element met at this depth still joins the tree but is not opened, so what it contains
    // becomes its siblings.
    const int kMaxDepth = 256;   // hostile nesting is flattened, not followed
    while (i < n) {
        size_t lt = html.find('<', i);
        if (lt == std::string::npos) { addText(html.substr(i)); break; }
        if (lt > i) addText(html.substr(i, lt - i));
        i = lt;
        if (html.compare(i, 4, "<!--") == 0) {
            size_t e = html.find("-->", i + 4);
            Node* c = NewNode(8, "#comment");
            // A comment without an end takes the rest of the input. Its text is kept as written,
            // without decoding entities, and Markup writes it back the same way.
            c->text = html.substr(i + 4, (e == std::string::npos ? n : e) - i - 4);
            c->parent = top();
            top()->children.push_back(c);
            i = e == std::string::npos ? n : e + 3;
            continue;
        }
        // Doctypes and processing instructions are passed over and leave no node, so Markup cannot
        // give them back.
        if (html.compare(i, 2, "<!") == 0 || html.compare(i, 2, "<?") == 0) {
            size_t e = html.find('>', i);
            i = e == std::string::npos ? n : e + 1;
            continue;
        }
        bool closing = i + 1 < n && html[i + 1] == '/';
        size_t p = i + (closing ? 2 : 1);
        size_t ns = p;
        while (p < n && (isalnum((unsigned char)html[p]) || html[p] == '-' || html[p] == ':' || html[p] == '_')) ++p;
        // "a < b" therefore gives three text nodes: "a ", "<" and " b".
        if (p == ns) { addText("<"); ++i; continue; }   // a lone '<' is text
        std::string tag = ToLowerAscii(html.substr(ns, p - ns));
        if (closing) {
            size_t e = html.find('>', p);
            i = e == std::string::npos ? n : e + 1;
            // Closes the nearest open element of that name and all opened inside it: in
            // "<b><i></b>" the i ends with the b. Without a match the end tag is ignored. Index 0,
            // the node parsed into, is not a candidate.
            for (size_t k = stack.size(); k-- > 1;) {
                if (stack[k]->tag == tag) { stack.resize(k); break; }
            }
            continue;
        }
        Node* el = NewNode(1, tag);
        // attributes
        bool selfClose = false;
        while (p < n) {
            while (p < n && isspace((unsigned char)html[p])) ++p;
            if (p >= n) break;
            if (html[p] == '>') { ++p; break; }
            if (html[p] == '/' ) { selfClose = true; ++p; continue; }
            size_t as = p;
            while (p < n && !isspace((unsigned char)html[p]) && html[p] != '=' && html[p] != '>' && html[p] != '/') ++p;
            std::string name = ToLowerAscii(html.substr(as, p - as));
            std::string value;
            while (p < n && isspace((unsigned char)html[p])) ++p;
            if (p < n && html[p] == '=') {
                ++p;
                while (p < n && isspace((unsigned char)html[p])) ++p;
                if (p < n && (html[p] == '"' || html[p] == '\'')) {
                    char q = html[p++];
                    size_t ve = html.find(q, p);
                    // A quote that is never closed takes the rest of the input as the value.
                    if (ve == std::string::npos) ve = n;
                    value = html.substr(p, ve - p);
                    p = ve < n ? ve + 1 : n;
                } else {
                    size_t vs = p;
                    while (p < n && !isspace((unsigned char)html[p]) && html[p] != '>') ++p;
                    value = html.substr(vs, p - vs);
                }
            }
            // The first of two attributes with the same name counts, as in browsers. Values are
            // stored decoded, and Markup escapes them again.
            if (!name.empty() && !el->Attr(name)) el->attrs.push_back({name, DecodeEntities(value)});
            if (name.empty() && p < n) ++p;   // a stray character: skipped
        }
        i = p < n ? p : n;
        // implied ends
        if (tag == "p" || tag == "li" || tag == "option" || tag == "tr" || tag == "td" || tag == "th") {
            std::string same = tag == "td" || tag == "th" ? "td" : tag;
            if (top()->tag == tag || top()->tag == same || (tag == "th" && top()->tag == "th")) stack.pop_back();
        }
        el->parent = top();
        top()->children.push_back(el);
        if (In(tag, kRawText, sizeof(kRawText) / sizeof(kRawText[0]))) {
            std::string endTag = "</" + tag;
            size_t e = i;
            for (;;) {
                e = html.find("</", e);
                if (e == std::string::npos) break;
                // Compared in lower case and without the '>', so "</SCRIPT >" ends a script, while
                // "</b>" inside one remains part of its text.
                if (ToLowerAscii(html.substr(e, endTag.size())) == endTag) break;
                e += 2;
            }
            std::string body = html.substr(i, (e == std::string::npos ? n : e) - i);
            Node* tn = NewNode(3, "#text");
            // Entities mean nothing in script and style: "&lt;" stays as it is there but becomes
            // "<" in a title or textarea. Markup makes the same distinction when it writes them
            // out.
            tn->text = (tag == "script" || tag == "style") ? body : DecodeEntities(body);
            tn->parent = el;
            // The text node is added even when the body is empty.
            el->children.push_back(tn);
            if (e == std::string::npos) { i = n; continue; }
            size_t gt = html.find('>', e);
            i = gt == std::string::npos ? n : gt + 1;
            continue;
        }
        if (!selfClose && !In(tag, kVoid, sizeof(kVoid) / sizeof(kVoid[0])) && (int)stack.size() < kMaxDepth)
            stack.push_back(el);
    }
}

std::string Document::Text(Node* n)
{
    std::string out;
    std::vector<Node*> todo;
    if (n) todo.push_back(n);
    while (!todo.empty()) {
        Node* x = todo.back();
        todo.pop_back();
        // Comments add nothing, but the text inside script and style elements does count.
        if (x->type == 3) out += x->text;
        else if (x->type != 8) todo.insert(todo.end(), x->children.rbegin(), x->children.rend());
    }
    return out;
}

// With outer false only what lies inside n is written. The walk keeps its own stack, not
// recursion, so deep nesting cannot exhaust the thread's. For a p holding "a" and a br it writes
// "<p>", "a", "<br>", then "</p>" once the children are used up.
std::string Document::Markup(Node* n, bool outer)
{
    std::string out;
    if (!n) return out;
    // an element whose tags are written stays on the stack until its children are
    struct Open { Node* node; size_t next; bool close; };
    std::vector<Open> open;
    auto enter = [&](Node* x, bool tags) {
        if (x->type == 3) {
            bool raw = x->parent && (x->parent->tag == "script" || x->parent->tag == "style");
            out += raw ? x->text : Escape(x->text, false);
            return;
        }
        if (x->type == 8) { out += "<!--" + x->text + "-->"; return; }
        // A document node has no tags of its own, so even with outer true only its children are
        // written.
        tags = tags && x->type != 9;
        if (tags) {
            out += "<" + x->tag;
            for (auto& a : x->attrs) out += " " + a.first + "=\"" + Escape(a.second, true) + "\"";
            out += ">";
            if (In(x->tag, kVoid, sizeof(kVoid) / sizeof(kVoid[0]))) return;
        }
        open.push_back({x, 0, tags});
    };
    enter(n, outer);
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next < top.node->children.size()) {
            Node* c = top.node->children[top.next++];
            enter(c, true);   // may move the stack: top is not used after it
            continue;
        }
        // False for the starting node when only its inside was asked for, and for a document node.
        if (top.close) out += "</" + top.node->tag + ">";
        open.pop_back();
    }
    return out;
}

std::string Document::Title()
{
    Node* t = FirstTag("title");
    std::string s = Text(t);
    // collapse white space as browsers do for titles
    std::string out;
    bool space = false;
    for (char c : s) {
        // White space is only noted here and written before the next other character, so none
        // appears at either end: "  a \n b " gives "a b".
        if (isspace((unsigned char)c)) { space = !out.empty(); continue; }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

void Document::SetTitle(const std::string& t)
{
    Node* title = FirstTag("title");
    if (!title) {
        Node* head = FirstTag("head");
        Node* parent = head ? head : root_;
        title = NewNode(1, "title");
        title->parent = parent;
        // Put in front of the other children. The walk of FirstTag visits it there before its
        // later siblings.
        parent->children.insert(parent->children.begin(), title);
    }
    title->children.clear();
    Node* tn = NewNode(3, "#text");
    // Stored as given, without decoding: a title of "a&amp;b" keeps all its characters, and Markup
    // escapes the '&' once more.
    tn->text = t;
    tn->parent = title;
    title->children.push_back(tn);
}

bool Document::Editable(Node* n)
{
    if (!n || n->type != 1) return false;
    if (n->tag == "textarea") return true;
    if (n->tag == "input") {
        const std::string* t = n->Attr("type");
        // An input without a type is a text field. Types missing from the list below, such as
        // checkbox or button, take no typed text.
        std::string type = t ? ToLowerAscii(*t) : "text";
        return type == "text" || type == "password" || type == "search" || type == "email" || type == "url" ||
               type == "tel" || type == "number";
    }
    const std::string* ce = n->Attr("contenteditable");
    // An empty attribute means the same as "true". Only the element's own attribute is looked at.
    return ce && (*ce == "" || ToLowerAscii(*ce) == "true");
}

std::string Document::ControlValue(Node* n)
{
    if (!n) return std::string();
    // The flag tells a value set to empty from one never set; without it, clearing a field would
    // bring back the default from the markup.
    if (n->valueSet) return n->value;
    if (n->tag == "textarea") return Text(n);
    if (n->tag == "select") {
        std::vector<Node*> opts;
        // Options are collected at any depth, so those inside an optgroup count too.
        FindInTree(n, [&](Node* x) { if (x != n && x->type == 1 && x->tag == "option") opts.push_back(x); return false; });
        // The first option marked selected wins, otherwise the first of all, and with no options
        // the value is empty. An option without a value attribute gives its text, so a plain
        // "<option>Red" has the value "Red".
        for (Node* o : opts) if (o->Attr("selected")) return o->Attr("value") ? *o->Attr("value") : Text(o);
        return opts.empty() ? "" : (opts[0]->Attr("value") ? *opts[0]->Attr("value") : Text(opts[0]));
    }
    const std::string* v = n->Attr("value");
    return v ? *v : std::string();
}

}  // namespace cefimpl
