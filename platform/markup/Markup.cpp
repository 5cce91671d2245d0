// The document tree, the parser and the writer of CMarkup. Plain C++ over wide
// text (no Windows headers) so the native fuzz build compiles it unchanged.
#include "Markup.h"

#include <cstdint>
#include <cwchar>
#include <set>
#include <utility>
#include <vector>

namespace {

enum NodeKind { NODE_DOCUMENT, NODE_ELEMENT, NODE_TEXT, NODE_CDATA, NODE_COMMENT, NODE_PI, NODE_DOCTYPE };

// Where the new lines go between added elements: the files are edited by hand.
const wchar_t kNewLine[] = L"\r\n";

// Highest Unicode scalar value a character reference may name.
const uint32_t kMaxCodePoint = 0x10FFFF;

// Just the four blanks XML knows. A wider test such as iswspace would also depend on the locale
// and let other characters separate attributes or stand outside the root.
bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

bool IsNameStart(wchar_t c)
{
    // Everything from U+00C0 up is accepted without a table of ranges. That includes surrogate
    // halves, so a name holding a character beyond U+FFFF passes in 16-bit text too.
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_' || c == L':' ||
           static_cast<uint32_t>(c) >= 0xC0;
}

bool IsNameChar(wchar_t c)
{
    return IsNameStart(c) || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.' || c == 0xB7;
}

// Guards the names that SetAttrib and AddElement take from callers, since Write puts names out
// unescaped. An empty name fails at once, because its terminator is not a name start.
bool IsValidName(const wchar_t* name)
{
    if (!name || !IsNameStart(name[0])) return false;
    for (const wchar_t* p = name + 1; *p; ++p)
        if (!IsNameChar(*p)) return false;
    return true;
}

void AppendCodePoint(std::wstring& out, uint32_t cp)
{
    // Splits a character beyond U+FFFF into a surrogate pair where wchar_t has 16 bits. U+1F600
    // leaves 0xF600 after the subtraction; its upper bits give 0xD83D and its lower ten bits
    // 0xDE00.
    if (sizeof(wchar_t) == 2 && cp > 0xFFFF) {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

// XML's Char production: tab, line feed, carriage return and everything from
// the space up, apart from the surrogates and U+FFFE/U+FFFF.
bool IsXmlChar(uint32_t c)
{
    if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE && c != 0xFFFF && c <= kMaxCodePoint;
}

bool IsHighSurrogate(wchar_t c) { return static_cast<uint32_t>(c) >= 0xD800 && static_cast<uint32_t>(c) <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return static_cast<uint32_t>(c) >= 0xDC00 && static_cast<uint32_t>(c) <= 0xDFFF; }

// The first character of the text that XML does not allow, or end. 16-bit
// text carries characters beyond U+FFFF as surrogate pairs: a high half
// followed by a low half is one character; a half on its own is refused.
const wchar_t* FindBadXmlChar(const wchar_t* p, const wchar_t* end)
{
    for (; p < end; ++p) {
        // A high half at the very end, or before anything but a low half, falls through to
        // IsXmlChar, which refuses it.
        if (IsHighSurrogate(*p) && p + 1 < end && IsLowSurrogate(p[1])) {
            ++p;
            continue;
        }
        if (!IsXmlChar(static_cast<uint32_t>(*p))) return p;
    }
    return end;
}

// Decodes one reference starting at '&' into out. Returns the number of
// characters it used; 0 when it is not a reference this class knows (the '&'
// is then kept as text: hand-written files carry bare '&' and entities no DTD
// declares). A numeric reference to a character XML does not allow sets *bad.
size_t DecodeReference(const wchar_t* p, const wchar_t* end, std::wstring& out, bool* bad)
{
    if (p + 1 < end && p[1] == L'#') {
        const wchar_t* q = p + 2;
        int base = 10;
        if (q < end && (*q == L'x' || *q == L'X')) { base = 16; ++q; }
        const wchar_t* digits = q;
        uint32_t cp = 0;
        bool tooBig = false;
        for (; q < end; ++q) {
            wchar_t c = *q;
            uint32_t digit;
            if (c >= L'0' && c <= L'9') digit = c - L'0';
            else if (base == 16 && c >= L'a' && c <= L'f') digit = c - L'a' + 10;
            else if (base == 16 && c >= L'A' && c <= L'F') digit = c - L'A' + 10;
            else break;
            if (!tooBig) {
                // Before this step cp is at most 0x10FFFF, so even times 16 plus 15 it fits in 32
                // bits. Once tooBig is set the sum stops growing, but the loop still runs over the
                // remaining digits to look for the ';'.
                cp = cp * base + digit;
                tooBig = cp > kMaxCodePoint;   // leading zeros may make a reference as long as it likes
            }
        }
        // Without digits or a closing ';', as in "&#;" or "&#12 ", this is no reference at all: it
        // stays as text and is not an error.
        if (q == digits || q >= end || *q != L';') return 0;
        // A complete reference such as "&#0;" or "&#xD800;" is an error, unlike a malformed one,
        // and makes the whole parse fail.
        if (tooBig || !IsXmlChar(cp)) {
            *bad = true;
            return 0;
        }
        AppendCodePoint(out, cp);
        return static_cast<size_t>(q - p) + 1;
    }
    const wchar_t* semi = p + 1;
    while (semi < end && *semi != L';' && semi - p < 6) ++semi;   // longest: &quot;
    if (semi >= end || *semi != L';') return 0;
    std::wstring name(p + 1, semi);
    size_t used = static_cast<size_t>(semi - p) + 1;
    if (name == L"lt") { out += L'<'; return used; }
    if (name == L"gt") { out += L'>'; return used; }
    if (name == L"amp") { out += L'&'; return used; }
    if (name == L"quot") { out += L'"'; return used; }
    if (name == L"apos") { out += L'\''; return used; }
    return 0;
}

// Text or an attribute value with its references decoded and its line ends
// (CR LF, a lone CR) read as LF; in an attribute value every literal blank
// becomes a space (characters given by reference stay). Returns where a bad
// character reference starts, or null.
const wchar_t* DecodeText(const wchar_t* p, const wchar_t* end, std::wstring& out, bool attribute)
{
    out.clear();
    out.reserve(static_cast<size_t>(end - p));
    while (p < end) {
        wchar_t c = *p;
        if (c == L'&') {
            bool bad = false;
            size_t used = DecodeReference(p, end, out, &bad);
            if (bad) return p;
            // When nothing was used, control falls through and the '&' is copied like any other
            // character, so "a & b" stays as it is. Decoded characters skip the blank handling
            // below, which is how "&#10;" keeps its line feed in an attribute.
            if (used) { p += used; continue; }
        } else if (c == L'\r') {
            if (p + 1 < end && p[1] == L'\n') ++p;
            c = L'\n';
        }
        // A carriage return has already become a line feed here, so CR LF in an attribute value
        // gives one space, not two.
        if (attribute && (c == L'\n' || c == L'\t')) c = L' ';
        out += c;
        ++p;
    }
    return nullptr;
}

// Raw text (comments, CDATA, processing instructions, the DOCTYPE) with its line ends read as LF.
void AssignNormalised(std::wstring& out, const wchar_t* p, const wchar_t* end)
{
    out.clear();
    out.reserve(static_cast<size_t>(end - p));
    for (; p < end; ++p) {
        if (*p == L'\r') {
            if (p + 1 < end && p[1] == L'\n') ++p;
            out += L'\n';
        } else {
            out += *p;
        }
    }
}

// The reverse of DecodeText for the writer. '>' is escaped in text as well, because the parser
// refuses a literal "]]>" there; quotes need it only in attributes, which are written between
// double quotes.
void EscapeInto(std::wstring& out, const std::wstring& text, bool attribute)
{
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': if (attribute) out += L"&quot;"; else out += c; break;
        // kept as references so that a value survives a round trip unchanged
        case L'\r': if (attribute) out += L"&#13;"; else out += c; break;
        case L'\n': if (attribute) out += L"&#10;"; else out += c; break;
        case L'\t': if (attribute) out += L"&#9;"; else out += c; break;
        default: out += c;
        }
    }
}

}  // namespace

// One record serves all kinds of node; the kind decides which fields are filled. Nodes refer to
// each other by index into MarkupDoc::nodes, so the links survive growth of that vector and a
// plain copy of the document. The children are in document order, and indexInParent must match a
// node's place among them.
struct MarkupNode
{
    int kind = NODE_DOCUMENT;
    int parent = -1;
    int indexInParent = 0;
    std::wstring name;    // element name
    std::wstring value;   // text, CDATA, comment, PI body or the whole DOCTYPE
    std::vector<std::pair<std::wstring, std::wstring>> attribs;
    std::vector<int> children;
};

// The tree together with the caller's position in it. Nodes are only added until Clear drops them
// all, so an index stays valid for as long as the document does. The three positions form a chain:
// pos is a child of posParent, and posChild a child of pos.
struct MarkupDoc
{
    // nodes[0] is the document; positions are node indices, 0 = none.
    std::vector<MarkupNode> nodes;
    // Here 0 means the document node itself, so the main position then moves among the top-level
    // nodes.
    int posParent = 0;
    int pos = 0;
    int posChild = 0;
    // Empty after a successful parse; otherwise it tells why the document is empty.
    std::wstring error;

    MarkupDoc() { Clear(); }

    void Clear()
    {
        // Leaves exactly the document node, so nodes[0] can be used without a check even after a
        // failed parse.
        nodes.assign(1, MarkupNode());
        posParent = pos = posChild = 0;
        error.clear();
    }

    // The document node is nobody's child, so its index 0 can stand for "no root".
    int RootElement() const
    {
        for (int c : nodes[0].children)
            if (nodes[c].kind == NODE_ELEMENT) return c;
        return 0;
    }

    // Adding a node may move the whole vector: a reference or pointer to a node, or to its list of
    // children, must not be used after this call. The node has no parent until InsertChild links
    // it.
    int NewNode(int kind)
    {
        nodes.emplace_back();
        nodes.back().kind = kind;
        return static_cast<int>(nodes.size() - 1);
    }

    void InsertChild(int parent, size_t at, int node)
    {
        std::vector<int>& ch = nodes[parent].children;
        ch.insert(ch.begin() + at, node);
        nodes[node].parent = parent;
        // Every child from the insertion point on has moved. Inserting at 1 among three children
        // numbers the new node 1 and the two behind it 2 and 3; without this NextElement would go
        // on from the wrong place.
        for (size_t i = at; i < ch.size(); ++i) nodes[ch[i]].indexInParent = static_cast<int>(i);
    }

    void AppendChild(int parent, int node) { InsertChild(parent, nodes[parent].children.size(), node); }

    // Next element after `after` (0 = from the first child) under parent.
    int NextElement(int parent, int after, const wchar_t* name) const
    {
        const std::vector<int>& ch = nodes[parent].children;
        // The search goes on from the stored index instead of looking for the node, so after has
        // to be a child of this parent.
        size_t i = after ? static_cast<size_t>(nodes[after].indexInParent) + 1 : 0;
        for (; i < ch.size(); ++i) {
            const MarkupNode& n = nodes[ch[i]];
            if (n.kind != NODE_ELEMENT) continue;
            if (!name || !*name || n.name == name) return ch[i];
        }
        return 0;
    }

    bool HasElementChildren(int node) const
    {
        for (int c : nodes[node].children)
            if (nodes[c].kind == NODE_ELEMENT) return true;
        return false;
    }

    // Joins the text and CDATA children in order and passes over comments: "a<![CDATA[b]]>c" reads
    // as "abc". An element that holds other elements gives empty text, even if it has text between
    // them.
    std::wstring Data(int node) const
    {
        std::wstring text;
        if (!node || HasElementChildren(node)) return text;
        for (int c : nodes[node].children)
            if (nodes[c].kind == NODE_TEXT || nodes[c].kind == NODE_CDATA) text += nodes[c].value;
        return text;
    }

    // Null means the attribute is absent, which an empty value does not. The pointer leads into
    // the node, so it holds only until the attributes or the node list change.
    const std::wstring* Attrib(int node, const wchar_t* name) const
    {
        if (!node || !name) return nullptr;
        for (const auto& a : nodes[node].attribs)
            if (a.first == name) return &a.second;
        return nullptr;
    }

    bool SetAttrib(int node, const wchar_t* name, const wchar_t* value)
    {
        if (!node || !IsValidName(name)) return false;
        for (auto& a : nodes[node].attribs) {
            // Overwriting in place keeps the attribute's position in the written tag. A null value
            // is stored as empty text; it does not remove the attribute.
            if (a.first == name) { a.second = value ? value : L""; return true; }
        }
        nodes[node].attribs.emplace_back(name, value ? value : L"");
        return true;
    }

    // Replaces the whole content, so comments and CDATA sections inside the element go too.
    // Elements with child elements are refused, which keeps a subtree from being lost. Null or
    // empty text leaves no children, and the element is then written as an empty tag.
    bool SetData(int node, const wchar_t* text)
    {
        if (!node || HasElementChildren(node)) return false;
        std::vector<int>& ch = nodes[node].children;
        if (ch.size() == 1 && nodes[ch[0]].kind == NODE_TEXT && text && *text) {
            nodes[ch[0]].value = text;   // the usual case reuses its text node
            return true;
        }
        for (int c : ch) nodes[c].parent = -1;   // left unreachable until the document goes
        nodes[node].children.clear();
        if (text && *text) {
            int t = NewNode(NODE_TEXT);
            nodes[t].value = text;
            AppendChild(node, t);
        }
        return true;
    }

    // Inserts a new element under parent, after `after` (0 = at the end), with
    // a line break on each side unless one is already there.
    int AddElement(int parent, int after, const wchar_t* name, const wchar_t* data)
    {
        if (!IsValidName(name)) return 0;
        // Checked before anything is inserted, so a refused call leaves the tree unchanged.
        if (parent == 0 && RootElement()) return 0;   // one root only
        std::vector<int>& ch = nodes[parent].children;
        size_t at = after ? static_cast<size_t>(nodes[after].indexInParent) + 1 : ch.size();
        // after a line break that follows the main element, so breaks stay paired
        if (after && at < ch.size() && IsBlank(ch[at])) ++at;
        // Adding a to an empty element and then b after a gives break, a, break, b, break: the
        // second call finds the break behind a and adds only the last one. The first child of an
        // element gets a leading break, the first node of the document does not. From here on the
        // children are fetched anew each time, because NewNode may have moved them.
        bool breakBefore = at > 0 ? !IsBlank(nodes[parent].children[at - 1]) : parent != 0;
        if (breakBefore) {
            int t = NewNode(NODE_TEXT);
            nodes[t].value = kNewLine;
            InsertChild(parent, at++, t);
        }
        int e = NewNode(NODE_ELEMENT);
        nodes[e].name = name;
        InsertChild(parent, at++, e);
        if (at >= nodes[parent].children.size() || !IsBlank(nodes[parent].children[at])) {
            int t = NewNode(NODE_TEXT);
            nodes[t].value = kNewLine;
            InsertChild(parent, at, t);
        }
        if (data && *data) SetData(e, data);
        return e;
    }

    // True for empty text as well. CDATA, comments and elements are not blank, so AddElement puts
    // a break of its own next to them.
    bool IsBlank(int node) const
    {
        if (nodes[node].kind != NODE_TEXT) return false;
        for (wchar_t c : nodes[node].value)
            if (!IsSpace(c)) return false;
        return true;
    }

    bool Parse(const wchar_t* text, size_t length);
    std::wstring Write() const;
};

namespace {

// Reads the text once from front to back and builds the nodes straight into the document. The
// cursor p_ only moves forward, while begin_ stays put so that Fail can work out line and offset.
// After a failure the tree is half built, and MarkupDoc::Parse throws it away. The text has to
// outlive the parser, which keeps only pointers to it.
class Parser
{
public:
    Parser(MarkupDoc& doc, const wchar_t* text, size_t length)
        : doc_(doc), begin_(text), p_(text), end_(text + length) {}

    bool Run()
    {
        if (p_ < end_ && *p_ == 0xFEFF) ++p_;   // a byte-order mark decoded into the text
        // Taken behind the byte-order mark, so that an XML declaration following the mark still
        // counts as being at the start.
        const wchar_t* docStart = p_;
        // The whole text is checked up front, an embedded null included, so later steps need to
        // look only at characters given by numeric reference.
        if (const wchar_t* bad = FindBadXmlChar(p_, end_); bad != end_)
            return Fail(bad, L"character not allowed in XML (U+" + Hex(*bad) + L")");
        std::vector<int> open;                  // elements not closed yet, innermost last
        // The document node stays at the bottom of the stack: an end tag that would close it is
        // refused below, so open.back() is valid on each pass.
        open.push_back(0);
        bool haveRoot = false;
        while (p_ < end_) {
            int parent = open.back();
            if (*p_ != L'<') {
                const wchar_t* start = p_;
                while (p_ < end_ && *p_ != L'<') ++p_;
                // Outside the root only literal blanks may stand. They are still stored as text
                // nodes, so the writer gives back the line breaks around the root.
                if (parent == 0) {
                    for (const wchar_t* q = start; q < p_; ++q)
                        if (!IsSpace(*q)) return Fail(q, L"text outside the root element");
                }
                // Searched in the raw text before decoding, so the escaped form "]]&gt;" is
                // accepted.
                if (const wchar_t* cdataEnd = Find(start, L"]]>", p_)) return Fail(cdataEnd, L"']]>' in text");
                int t = doc_.NewNode(NODE_TEXT);
                if (const wchar_t* bad = DecodeText(start, p_, doc_.nodes[t].value, false))
                    return Fail(bad, L"reference to a character not allowed in XML");
                doc_.AppendChild(parent, t);
                continue;
            }
            // The special forms are tried before the start tag. Any other "<!" ends up in the last
            // branch, where '!' fails as a name.
            if (StartsWith(L"<?")) {
                const wchar_t* close = Find(p_ + 2, L"?>");
                if (!close) return Fail(p_, L"unterminated processing instruction");
                // Has to run before p_ moves, since it reads the instruction from p_ and reports
                // errors there.
                if (!CheckDeclaration(close, p_ == docStart)) return false;
                AddRaw(parent, NODE_PI, p_ + 2, close);
                p_ = close + 2;
            } else if (StartsWith(L"<!--")) {
                const wchar_t* close = Find(p_ + 4, L"-->");
                if (!close) return Fail(p_, L"unterminated comment");
                const wchar_t* dashes = Find(p_ + 4, L"--", close);
                // The search above stops at close and cannot see a dash that touches the end mark.
                // In "<!--a--->" the content is "a-", and its last dash is the fault; the empty
                // "<!---->" passes.
                if (!dashes && close > p_ + 4 && close[-1] == L'-') dashes = close - 1;
                if (dashes) return Fail(dashes, L"'--' inside a comment");
                AddRaw(parent, NODE_COMMENT, p_ + 4, close);
                p_ = close + 3;
            } else if (StartsWith(L"<![CDATA[")) {
                if (parent == 0) return Fail(p_, L"CDATA outside the root element");
                const wchar_t* close = Find(p_ + 9, L"]]>");
                if (!close) return Fail(p_, L"unterminated CDATA section");
                AddRaw(parent, NODE_CDATA, p_ + 9, close);
                p_ = close + 3;
            } else if (StartsWith(L"<!DOCTYPE")) {
                if (parent != 0 || haveRoot) return Fail(p_, L"misplaced DOCTYPE");
                if (!SkipDoctype()) return false;
            } else if (StartsWith(L"</")) {
                const wchar_t* at = p_;
                p_ += 2;
                std::wstring name;
                if (!ReadName(name)) return Fail(at, L"bad end tag");
                SkipSpace();
                if (p_ >= end_ || *p_ != L'>') return Fail(at, L"bad end tag");
                ++p_;
                // Elements must close in reverse order of opening, with names compared letter by
                // letter, case included. An end tag while nothing but the document is open fails
                // here too.
                if (parent == 0 || doc_.nodes[parent].name != name)
                    return Fail(at, L"end tag does not match the open element");
                open.pop_back();
            } else {
                const wchar_t* at = p_;
                ++p_;
                if (parent == 0 && haveRoot) return Fail(at, L"second root element");
                int e = doc_.NewNode(NODE_ELEMENT);
                if (!ReadName(doc_.nodes[e].name)) return Fail(at, L"bad element name");
                bool empty = false;
                if (!ReadAttributes(e, &empty)) return false;
                doc_.AppendChild(parent, e);
                if (parent == 0) haveRoot = true;
                // An element closed by "/>" gets no end tag, so it must not go on the stack.
                if (!empty) open.push_back(e);
            }
        }
        // Names the innermost open element, usually the one whose end tag is absent.
        if (open.size() > 1) return Fail(end_, L"element not closed: " + doc_.nodes[open.back()].name);
        // Empty text, or text with only blanks and comments, gets this far and is refused.
        if (!haveRoot) return Fail(end_, L"no root element");
        return true;
    }

private:
    // Only looks and does not move p_. Text that ends within the pattern, such as a final "<!-",
    // does not match.
    bool StartsWith(const wchar_t* s) const
    {
        const wchar_t* q = p_;
        for (; *s; ++s, ++q)
            if (q >= end_ || *q != *s) return false;
        return true;
    }

    // The first s from `from` that ends by `to` (the end of the text when null).
    const wchar_t* Find(const wchar_t* from, const wchar_t* s, const wchar_t* to = nullptr) const
    {
        size_t n = wcslen(s);
        if (!to) to = end_;
        for (const wchar_t* q = from; q + n <= to; ++q) {
            size_t i = 0;
            while (i < n && q[i] == s[i]) ++i;
            if (i == n) return q;
        }
        return nullptr;
    }

    void SkipSpace()
    {
        while (p_ < end_ && IsSpace(*p_)) ++p_;
    }

    // Leaves p_ where it was on failure, so the caller's error points at the offending character.
    bool ReadName(std::wstring& name)
    {
        if (p_ >= end_ || !IsNameStart(*p_)) return false;
        const wchar_t* start = p_;
        while (p_ < end_ && IsNameChar(*p_)) ++p_;
        name.assign(start, p_);
        return true;
    }

    // For most kinds the caller passes just the content, and Write adds the delimiters again. A
    // DOCTYPE is passed whole and written back as it stands.
    void AddRaw(int parent, int kind, const wchar_t* from, const wchar_t* to)
    {
        int n = doc_.NewNode(kind);
        AssignNormalised(doc_.nodes[n].value, from, to);
        doc_.AppendChild(parent, n);
    }

    // Looks only for the '>' that ends the DOCTYPE and does not interpret the declarations inside.
    // In <!DOCTYPE r [<!ENTITY a "]>">]> the quoted "]>" is skipped, the '>' after it is ignored
    // at depth 1, and the last one closes.
    bool SkipDoctype()
    {
        const wchar_t* start = p_;
        int depth = 0;
        wchar_t quote = 0;
        for (p_ += 9; p_ < end_; ++p_) {
            wchar_t c = *p_;
            if (quote) { if (c == quote) quote = 0; continue; }
            // Comments and processing instructions of the internal subset may
            // hold quotes of their own ("don't").
            if (depth > 0 && (StartsWith(L"<!--") || StartsWith(L"<?"))) {
                const bool comment = p_[1] == L'!';
                const wchar_t* close = Find(p_ + (comment ? 4 : 2), comment ? L"-->" : L"?>");
                if (!close) return Fail(p_, comment ? L"unterminated comment" : L"unterminated processing instruction");
                // Stops on the final '>' of the comment or instruction; the loop's own increment
                // then steps past it.
                p_ = close + (comment ? 2 : 1);
                continue;
            }
            if (c == L'"' || c == L'\'') quote = c;
            else if (c == L'[') ++depth;
            else if (c == L']') --depth;
            else if (c == L'>' && depth <= 0) {
                ++p_;
                AddRaw(0, NODE_DOCTYPE, start, p_);
                return true;
            }
        }
        return Fail(start, L"unterminated DOCTYPE");
    }

    // Starts right behind the element name and on success leaves p_ behind the closing '>'. An
    // error has already been recorded when it returns false.
    bool ReadAttributes(int e, bool* empty)
    {
        std::set<std::wstring> seen;   // a repeat check that stays fast on hostile attribute lists
        for (;;) {
            const wchar_t* before = p_;
            SkipSpace();
            if (p_ >= end_) return Fail(before, L"unterminated start tag");
            if (*p_ == L'>') { ++p_; return true; }
            if (*p_ == L'/') {
                if (p_ + 1 < end_ && p_[1] == L'>') { p_ += 2; *empty = true; return true; }
                return Fail(p_, L"bad start tag");
            }
            // No blank was skipped and the tag does not end here, so something touches the name or
            // value before it, as in a="1"b="2".
            if (p_ == before) return Fail(p_, L"attributes must be separated by blanks");
            std::wstring name;
            if (!ReadName(name)) return Fail(p_, L"bad attribute name");
            SkipSpace();
            if (p_ >= end_ || *p_ != L'=') return Fail(p_, L"attribute without value");
            ++p_;
            SkipSpace();
            if (p_ >= end_ || (*p_ != L'"' && *p_ != L'\'')) return Fail(p_, L"attribute value not quoted");
            wchar_t quote = *p_++;
            const wchar_t* start = p_;
            // The value runs to the same kind of quote that opened it, so the other kind may stand
            // inside, and so may '>'.
            while (p_ < end_ && *p_ != quote) {
                if (*p_ == L'<') return Fail(p_, L"'<' in attribute value");
                ++p_;
            }
            if (p_ >= end_) return Fail(start, L"unterminated attribute value");
            std::wstring value;
            if (const wchar_t* bad = DecodeText(start, p_, value, true))
                return Fail(bad, L"reference to a character not allowed in XML");
            ++p_;
            // The set takes a copy of the name, which has to happen before the next line moves it
            // away.
            if (!seen.insert(name).second) return Fail(start, L"repeated attribute " + name);
            doc_.nodes[e].attribs.emplace_back(std::move(name), std::move(value));
        }
    }

    // A processing instruction named xml (in any letter case) is the XML
    // declaration: only at the very start, spelt in lower case, with a
    // version, then optionally an encoding and a standalone flag, in that order.
    bool CheckDeclaration(const wchar_t* close, bool atStart)
    {
        const wchar_t* q = p_ + 2;
        const wchar_t* nameEnd = q;
        while (nameEnd < close && IsNameChar(*nameEnd)) ++nameEnd;
        // Setting bit 0x20 turns ASCII capitals into small letters, so "XML" and "Xml" are caught
        // here too and then refused by the exact comparison below.
        if (nameEnd - q != 3 || (q[0] | 0x20) != L'x' || (q[1] | 0x20) != L'm' || (q[2] | 0x20) != L'l')
            return true;   // another processing instruction
        if (!atStart) return Fail(p_, L"XML declaration not at the start of the document");
        if (q[0] != L'x' || q[1] != L'm' || q[2] != L'l') return Fail(p_, L"malformed XML declaration");
        q = nameEnd;
        static const wchar_t* const kNames[] = {L"version", L"encoding", L"standalone"};
        size_t next = 0;
        while (q < close) {
            const wchar_t* blank = q;
            while (q < close && IsSpace(*q)) ++q;
            if (q == close) break;
            // Each entry needs a blank before it, so version="1.0"encoding="x" is refused.
            if (q == blank) return Fail(q, L"malformed XML declaration");
            const wchar_t* name = q;
            while (q < close && IsNameChar(*q)) ++q;
            std::wstring key(name, q);
            // Starting at next enforces the order and rules out repeats. After version, standalone
            // is found at k = 2 and next becomes 3; an encoding after that finds nothing and
            // fails.
            size_t k = next;
            while (k < 3 && key != kNames[k]) ++k;
            if (k == 3 || (next == 0 && k != 0)) return Fail(name, L"malformed XML declaration");
            next = k + 1;
            while (q < close && IsSpace(*q)) ++q;
            if (q >= close || *q != L'=') return Fail(q, L"malformed XML declaration");
            ++q;
            while (q < close && IsSpace(*q)) ++q;
            if (q >= close || (*q != L'"' && *q != L'\'')) return Fail(q, L"malformed XML declaration");
            const wchar_t quote = *q++;
            const wchar_t* value = q;
            while (q < close && *q != quote) ++q;
            if (q >= close || !DeclarationValueOk(k, std::wstring(value, q)))
                return Fail(value, L"malformed XML declaration");
            ++q;
        }
        if (next == 0) return Fail(p_, L"XML declaration without a version");
        return true;
    }

    // The key is the index into kNames. The encoding name is checked for its form only: the text
    // is already wide characters, so nothing is converted by it.
    static bool DeclarationValueOk(size_t key, const std::wstring& v)
    {
        if (key == 0) {   // 1.0, 1.1, ...
            if (v.size() < 3 || v[0] != L'1' || v[1] != L'.') return false;
            for (size_t i = 2; i < v.size(); ++i)
                if (v[i] < L'0' || v[i] > L'9') return false;
            return true;
        }
        if (key == 1) {   // a letter, then letters, digits, '.', '_' or '-'
            if (v.empty() || !((v[0] >= L'a' && v[0] <= L'z') || (v[0] >= L'A' && v[0] <= L'Z'))) return false;
            for (wchar_t c : v)
                if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' ||
                      c == L'_' || c == L'-'))
                    return false;
            return true;
        }
        return v == L"yes" || v == L"no";
    }

    static std::wstring Hex(wchar_t c)
    {
        static const wchar_t kDigits[] = L"0123456789ABCDEF";
        std::wstring out;
        uint32_t v = static_cast<uint32_t>(c);
        // The loop body runs at least once, so 0 gives a digit as well; padding then makes it
        // "0000".
        do {
            out.insert(out.begin(), kDigits[v & 0xF]);
            v >>= 4;
        } while (v);
        while (out.size() < 4) out.insert(out.begin(), L'0');
        return out;
    }

    // Returns false in all cases, so callers can record the error and leave in one statement. The
    // lines are counted only now, which costs a successful parse nothing.
    bool Fail(const wchar_t* at, const std::wstring& what)
    {
        size_t line = 1;
        for (const wchar_t* q = begin_; q < at && q < end_; ++q)
            if (*q == L'\n' || (*q == L'\r' && (q + 1 >= end_ || q[1] != L'\n'))) ++line;
        doc_.error = what + L" at line " + std::to_wstring(line) + L", offset " +
                     std::to_wstring(static_cast<size_t>(at - begin_));
        return false;
    }

    MarkupDoc& doc_;
    const wchar_t* begin_;
    const wchar_t* p_;
    const wchar_t* end_;
};

}  // namespace

bool MarkupDoc::Parse(const wchar_t* text, size_t length)
{
    Clear();
    Parser parser(*this, text, length);
    if (parser.Run()) return true;
    std::wstring keep;
    // Clear also empties the error, so the message is set aside first and put back afterwards. A
    // failed parse thus leaves an empty document with the reason, and nothing of the previous one.
    keep.swap(error);
    Clear();
    error.swap(keep);
    return false;
}

std::wstring MarkupDoc::Write() const
{
    std::wstring out;
    // iterative: documents from outside may nest deeper than the stack allows
    std::vector<std::pair<int, size_t>> stack;   // element, next child to write
    stack.emplace_back(0, 0);
    while (!stack.empty()) {
        int node = stack.back().first;
        size_t next = stack.back().second;
        const MarkupNode& n = nodes[node];
        if (next >= n.children.size()) {
            if (node != 0 && !n.children.empty()) out += L"</" + n.name + L">";
            stack.pop_back();
            continue;
        }
        // Advanced before a child is pushed, because the push may move the stack's storage. On
        // return to this element the writer goes on with the next child.
        ++stack.back().second;
        const MarkupNode& c = nodes[n.children[next]];
        switch (c.kind) {
        case NODE_ELEMENT:
            out += L'<';
            out += c.name;
            for (const auto& a : c.attribs) {
                out += L' ';
                out += a.first;
                out += L"=\"";
                EscapeInto(out, a.second, true);
                out += L'"';
            }
            // An element without children is written in the short form, so "<a></a>" comes back as
            // "<a/>".
            if (c.children.empty()) {
                out += L"/>";
            } else {
                out += L'>';
                stack.emplace_back(n.children[next], 0);
            }
            break;
        case NODE_TEXT: EscapeInto(out, c.value, false); break;
        // Written unescaped, since references are not decoded inside CDATA. Such nodes come only
        // from the parser, which ended them at the first "]]>", so the content cannot hold that
        // mark.
        case NODE_CDATA: out += L"<![CDATA[" + c.value + L"]]>"; break;
        case NODE_COMMENT: out += L"<!--" + c.value + L"-->"; break;
        case NODE_PI: out += L"<?" + c.value + L"?>"; break;
        case NODE_DOCTYPE: out += c.value; break;
        }
    }
    return out;
}

CMarkup::CMarkup() : m_doc(new MarkupDoc) {}

// The result of SetDoc is not visible here; callers learn of a failure through IsWellFormed or
// GetError.
CMarkup::CMarkup(const wchar_t* doc) : m_doc(new MarkupDoc) { SetDoc(doc); }

// Copies the whole tree with its positions and error, so both objects can be moved and changed
// independently. This works because nodes are linked by index.
CMarkup::CMarkup(const CMarkup& other) : m_doc(new MarkupDoc(*other.m_doc)) {}

CMarkup& CMarkup::operator=(const CMarkup& other)
{
    if (this != &other) *m_doc = *other.m_doc;
    return *this;
}

CMarkup::~CMarkup() { delete m_doc; }

bool CMarkup::SetDoc(const wchar_t* doc)
{
    // Null is told apart from empty text, which goes through the parser and fails for want of a
    // root element.
    if (!doc) {
        m_doc->Clear();
        m_doc->error = L"no document";
        return false;
    }
    return m_doc->Parse(doc, wcslen(doc));
}

// Passes the full length, so an embedded null is seen and refused, while the pointer form ends at
// the first one.
bool CMarkup::SetDoc(const std::wstring& doc) { return m_doc->Parse(doc.data(), doc.size()); }

// Drops the current document and its positions, so that IsWellFormed turns false and GetError
// returns the given reason.
void CMarkup::SetLoadError(const std::wstring& error)
{
    m_doc->Clear();
    m_doc->error = error;
}

std::wstring CMarkup::GetDoc() const { return m_doc->Write(); }

// Goes by the presence of a root, which a failed parse leaves absent. A document built up with
// AddElem counts as well.
bool CMarkup::IsWellFormed() const { return m_doc->RootElement() != 0; }

std::wstring CMarkup::GetError() const { return m_doc->error; }

void CMarkup::ResetPos() { m_doc->posParent = m_doc->pos = m_doc->posChild = 0; }

void CMarkup::ResetMainPos() { m_doc->pos = m_doc->posChild = 0; }

void CMarkup::ResetChildPos() { m_doc->posChild = 0; }

// Searches behind the current element, so repeated calls walk through the siblings. When none is
// left the position stays on the last match; ResetMainPos starts again from the first.
bool CMarkup::FindElem(const wchar_t* name)
{
    int found = m_doc->NextElement(m_doc->posParent, m_doc->pos, name);
    if (!found) return false;
    m_doc->pos = found;
    m_doc->posChild = 0;
    return true;
}

bool CMarkup::FindChildElem(const wchar_t* name)
{
    // Without a main position it first moves to the next element, and stays there even if the
    // child is not found.
    if (!m_doc->pos && !FindElem()) return false;
    int found = m_doc->NextElement(m_doc->pos, m_doc->posChild, name);
    if (!found) return false;
    m_doc->posChild = found;
    return true;
}

bool CMarkup::IntoElem()
{
    if (!m_doc->pos) return false;
    m_doc->posParent = m_doc->pos;
    // The child position becomes the main one. If no child was selected this is 0, and the next
    // FindElem starts with the first child.
    m_doc->pos = m_doc->posChild;
    m_doc->posChild = 0;
    return true;
}

bool CMarkup::OutOfElem()
{
    if (!m_doc->posParent) return false;
    m_doc->posChild = m_doc->pos;
    m_doc->pos = m_doc->posParent;
    // The root's parent is index 0, the document, so leaving the root's content brings the
    // position back to the top level, where a further call returns false.
    m_doc->posParent = m_doc->nodes[m_doc->pos].parent;
    return true;
}

std::wstring CMarkup::GetTagName() const { return m_doc->pos ? m_doc->nodes[m_doc->pos].name : std::wstring(); }

std::wstring CMarkup::GetChildTagName() const
{
    return m_doc->posChild ? m_doc->nodes[m_doc->posChild].name : std::wstring();
}

std::wstring CMarkup::GetData() const { return m_doc->Data(m_doc->pos); }

std::wstring CMarkup::GetChildData() const { return m_doc->Data(m_doc->posChild); }

// An absent attribute and an empty one both read as empty text; HasAttrib tells them apart.
std::wstring CMarkup::GetAttrib(const wchar_t* name) const
{
    const std::wstring* v = m_doc->Attrib(m_doc->pos, name);
    return v ? *v : std::wstring();
}

std::wstring CMarkup::GetChildAttrib(const wchar_t* name) const
{
    const std::wstring* v = m_doc->Attrib(m_doc->posChild, name);
    return v ? *v : std::wstring();
}

bool CMarkup::HasAttrib(const wchar_t* name) const { return m_doc->Attrib(m_doc->pos, name) != nullptr; }

bool CMarkup::SetAttrib(const wchar_t* name, const wchar_t* value) { return m_doc->SetAttrib(m_doc->pos, name, value); }

bool CMarkup::SetAttrib(const wchar_t* name, int value)
{
    return m_doc->SetAttrib(m_doc->pos, name, std::to_wstring(value).c_str());
}

bool CMarkup::SetChildAttrib(const wchar_t* name, const wchar_t* value)
{
    return m_doc->SetAttrib(m_doc->posChild, name, value);
}

bool CMarkup::SetChildAttrib(const wchar_t* name, int value)
{
    return m_doc->SetAttrib(m_doc->posChild, name, std::to_wstring(value).c_str());
}

bool CMarkup::SetData(const wchar_t* text) { return m_doc->SetData(m_doc->pos, text); }

bool CMarkup::SetChildData(const wchar_t* text) { return m_doc->SetData(m_doc->posChild, text); }

bool CMarkup::AddElem(const wchar_t* name, const wchar_t* data)
{
    // The new element goes behind the current one, or at the end when there is none, and becomes
    // current itself, so a row of calls keeps its order. At the top level this succeeds only while
    // there is no root.
    int e = m_doc->AddElement(m_doc->posParent, m_doc->pos, name, data);
    if (!e) return false;
    m_doc->pos = e;
    m_doc->posChild = 0;
    return true;
}

bool CMarkup::AddChildElem(const wchar_t* name, const wchar_t* data)
{
    // Index 0 would name the document node and add the element at the top level, so a main
    // position is required.
    if (!m_doc->pos) return false;
    int e = m_doc->AddElement(m_doc->pos, m_doc->posChild, name, data);
    if (!e) return false;
    m_doc->posChild = e;
    return true;
}
