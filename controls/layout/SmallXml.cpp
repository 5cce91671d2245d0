/*
 * Turns text into a tree of elements and a tree back into text. Next cuts the text into tokens;
 * ParseTag reads an element's attributes and hands over to ParseContent, which reads texts,
 * sections and children and calls ParseTag for each child. They share one State, whose position
 * only moves forward, and a tag that ends a nested element on behalf of an outer one travels up
 * through its pending fields. A new element is linked to its parent at once, so freeing the root
 * also releases a half-built tree. The lookups scan an element's single entry list, which mixes
 * attributes, children, texts and sections.
 */
#include "layout/SmallXml.h"

#include <cstdlib>
#include <cstring>

namespace {

enum TokenKind
{
    TOKEN_NONE,
    TOKEN_WORD,
    TOKEN_QUOTED,
    TOKEN_OPEN,         // <
    TOKEN_OPEN_END,     // </
    TOKEN_OPEN_DECL,    // <?
    TOKEN_CLOSE,        // >
    TOKEN_CLOSE_EMPTY,  // />
    TOKEN_EQUALS,
    TOKEN_SECTION,
};

struct SectionKind
{
    const char* open;
    const char* close;
};

// Tried in this order; the comment's content is dropped.
const SectionKind kSections[] = {
    {"<![CDATA[", "]]>"}, {"<PRE>", "</PRE>"}, {"<Script>", "</Script>"}, {"<!--", "-->"}, {"<!DOCTYPE", ">"},
};
// Index of the "<!--" row in kSections, by which ParseSection drops comments; it has to follow any
// change in the table's order. Row 0 is also used by position: SmallXmlAddSection takes its
// markers from there.
const int kCommentSection = 3;

// Indexed by the SMALLXML_ error codes 0 to 10, so a new code needs its text at the same position.
const char* const kErrorTexts[] = {
    "No error",          "No XML data",       "First token not start tag", "Missing start tag name",
    "Missing end tag name", "Unmatched quote", "Unmatched end tag",        "Unexpected token found",
    "Invalid tag found", "No elements found", "Nesting too deep",
};

// start points into the parsed text and is not terminated there, so len has to go with it. A
// quoted token includes both quotes. section is a row of kSections, or -1 for the other kinds.
struct Token
{
    int kind;
    const char* start;
    size_t len;
    int section;
};

// One State serves all levels of a parse. The pending pointers refer to the source text, null
// means that nothing is handed up, and at most one of pendingEnd and pendingStart is set when a
// nested call returns.
struct State
{
    const char* text;
    const char* pos;
    int error;
    const char* pendingEnd;      // an end tag handed up from a nested element
    size_t pendingEndLen;
    const char* pendingStart;    // a start tag handed up likewise
    size_t pendingStartLen;
    int pendingStartDecl;
};

void* Alloc(size_t n)
{
    // malloc(0) may return null, which the check below would take for exhausted memory.
    void* p = std::malloc(n ? n : 1);
    if (!p)
        std::abort();   // out of memory is not handled
    return p;
}

char* CopyBytes(const char* s, size_t n)
{
    char* p = static_cast<char*>(Alloc(n + 1));
    if (n)
        std::memcpy(p, s, n);
    p[n] = 0;
    return p;
}

// Folds ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass unchanged.
char Fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

// a is counted and b is NUL-terminated, so a token can be compared in place. Both must end
// together: "ab" against "abc" is false. A null on either side is false too, which keeps the
// unnamed root from matching any tag.
bool EqualsNoCase(const char* a, size_t alen, const char* b)
{
    if (!a || !b)
        return false;
    size_t i = 0;
    for (; i < alen && b[i]; ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return i == alen && b[i] == 0;
}

bool StartsNoCase(const char* s, const char* prefix)
{
    for (; *prefix; ++s, ++prefix)
        if (!*s || Fold(*s) != Fold(*prefix))
            return false;
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Takes over item, which SmallXmlFree later releases according to its kind. The array grows by 5
// entries (0, 5, 10 and so on) and moves when it grows, so a SmallXmlEntry pointer obtained
// earlier must not be used after an entry is added.
void AddEntry(SmallXmlElement* el, int kind, void* item)
{
    if (el->count == el->capacity) {
        const int cap = el->capacity + 5;
        SmallXmlEntry* grown = static_cast<SmallXmlEntry*>(Alloc(sizeof(SmallXmlEntry) * (size_t)cap));
        if (el->count)
            std::memcpy(grown, el->entries, sizeof(SmallXmlEntry) * (size_t)el->count);
        std::free(el->entries);
        el->entries = grown;
        el->capacity = cap;
    }
    el->entries[el->count].kind = kind;
    el->entries[el->count].item = item;
    ++el->count;
}

SmallXmlElement* NewElement(const char* name, size_t len, int decl, SmallXmlElement* parent)
{
    SmallXmlElement* el = static_cast<SmallXmlElement*>(Alloc(sizeof(SmallXmlElement)));
    // Zeroed fields make a valid empty entry list; AddEntry allocates the array on first use.
    std::memset(el, 0, sizeof(*el));
    el->name = name ? CopyBytes(name, len) : nullptr;
    el->declaration = decl;
    el->parent = parent;
    // Linking happens before the element's own content is read, so a failed parse can free it
    // through the root.
    if (parent)
        AddEntry(parent, SMALLXML_ELEMENT, el);
    return el;
}

// Frees one entry that is not a child element.
void FreeLeafEntry(const SmallXmlEntry& e)
{
    switch (e.kind) {
    case SMALLXML_ATTRIBUTE: {
        SmallXmlAttribute* a = static_cast<SmallXmlAttribute*>(e.item);
        std::free(a->name);
        std::free(a->value);
        std::free(a);
        break;
    }
    case SMALLXML_TEXT:
        std::free(e.item);
        break;
    // open and close point into kSections, so only the content and the record belong to the entry.
    case SMALLXML_SECTION: {
        SmallXmlSection* s = static_cast<SmallXmlSection*>(e.item);
        std::free(s->content);
        std::free(s);
        break;
    }
    }
}

// ---- tokenizer ----

Token Next(State& s)
{
    // On success the position ends just behind the token. At the end of the text the kind stays
    // TOKEN_NONE and the position rests on the terminator, which ParseContent uses as the end of
    // the last text run.
    Token t = {TOKEN_NONE, nullptr, 0, -1};
    while (IsBlank(*s.pos))
        ++s.pos;
    const char* p = s.pos;
    t.start = p;
    if (!*p)
        return t;
    // Sections are tried first, because "<!--" would otherwise come out as TOKEN_OPEN followed by
    // a word. Only the opening marker is consumed; ParseSection looks for the closing one.
    for (int i = 0; i < (int)(sizeof(kSections) / sizeof(kSections[0])); ++i) {
        if (StartsNoCase(p, kSections[i].open)) {
            t.kind = TOKEN_SECTION;
            t.section = i;
            t.len = std::strlen(kSections[i].open);
            s.pos = p + t.len;
            return t;
        }
    }
    switch (*p) {
    // A quote counts only at the start of a token, so don't is a single word. A quoted token may
    // contain '<' and '>' and runs to the next quote of the same sort. If there is none, the
    // position stays on the opening quote and the error is reported there.
    case '"':
    case '\'': {
        const char* q = std::strchr(p + 1, *p);
        if (!q) {
            s.error = SMALLXML_UNMATCHED_QUOTE;
            return t;
        }
        t.kind = TOKEN_QUOTED;
        t.len = (size_t)(q - p) + 1;
        break;
    }
    case '<':
        t.kind = p[1] == '/' ? TOKEN_OPEN_END : p[1] == '?' ? TOKEN_OPEN_DECL : TOKEN_OPEN;
        t.len = t.kind == TOKEN_OPEN ? 1 : 2;
        break;
    case '>':
        t.kind = TOKEN_CLOSE;
        t.len = 1;
        break;
    case '=':
        t.kind = TOKEN_EQUALS;
        t.len = 1;
        break;
    default:
        if (p[0] == '/' && p[1] == '>') {
            t.kind = TOKEN_CLOSE_EMPTY;
            t.len = 2;
            break;
        }
        {
            // The first character cannot be one of the stops at this point, so a word has at least
            // one byte and the scan advances. A '/' ends a word only before '>': a/b is one word,
            // but a/> gives the word a and then TOKEN_CLOSE_EMPTY.
            const char* q = p;
            while (*q && !IsBlank(*q) && *q != '<' && *q != '=' && *q != '>' && !(q[0] == '/' && q[1] == '>'))
                ++q;
            t.kind = TOKEN_WORD;
            t.len = (size_t)(q - p);
        }
        break;
    }
    s.pos = p + t.len;
    return t;
}

bool Fail(State& s, int code)
{
    s.error = code;
    return false;
}

// ---- attributes ----

// The value between its first and last characters, entities decoded: an
// unknown name gives '?', an '&' without a later ';' drops the rest.
char* DecodeValue(const char* v, size_t len)
{
    if (len < 2)
        return nullptr;
    v += 1;
    len -= 2;
    // Decoding never lengthens the value, since an entity shrinks to one byte, so len + 1 bytes
    // are enough.
    char* out = static_cast<char*>(Alloc(len + 1));
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        if (v[i] != '&') {
            out[n++] = v[i];
            continue;
        }
        // In a&amp;b the '&' is at 1 and the ';' at 5, so the name is the three bytes between
        // them, one '&' is stored and i jumps to 5. The loop then goes on with b.
        const char* semi = static_cast<const char*>(std::memchr(v + i + 1, ';', len - i - 1));
        if (!semi)
            break;
        const char* name = v + i + 1;
        const size_t nlen = (size_t)(semi - name);
        char c = '?';
        if (nlen == 3 && std::memcmp(name, "amp", 3) == 0)
            c = '&';
        else if (nlen == 4 && std::memcmp(name, "quot", 4) == 0)
            c = '"';
        else if (nlen == 2 && std::memcmp(name, "lt", 2) == 0)
            c = '<';
        else if (nlen == 2 && std::memcmp(name, "gt", 2) == 0)
            c = '>';
        out[n++] = c;
        i = (size_t)(semi - v);
    }
    out[n] = 0;
    // An empty value is stored as null, so an attribute with empty quotes and one without a value
    // look the same from here on, to the writer as well.
    if (n == 0) {
        std::free(out);
        return nullptr;
    }
    return out;
}

// Takes over value, which is either stored in the new attribute or freed when the name is dropped.
// stripQuestion is for the last name in a declaration, where the closing '?' sticks to the word:
// "a?" becomes "a".
void AddAttribute(SmallXmlElement* el, const Token& name, char* value, bool stripQuestion)
{
    size_t len = name.len;
    if (stripQuestion && len && name.start[len - 1] == '?')
        --len;
    if (!len) {   // "<?xml ... ?>" leaves a lone "?" behind the last value
        std::free(value);
        return;
    }
    SmallXmlAttribute* a = static_cast<SmallXmlAttribute*>(Alloc(sizeof(SmallXmlAttribute)));
    a->name = CopyBytes(name.start, len);
    a->value = value;
    AddEntry(el, SMALLXML_ATTRIBUTE, a);
}

// ---- elements ----

void AddText(SmallXmlElement* el, const char* start, const char* end)
{
    if (!start)
        return;
    // start is the start of a token and so has no blanks before it; only the end needs trimming.
    // Blanks and line breaks inside the run are kept, and entities in it are not decoded.
    while (end > start && IsBlank(end[-1]))
        --end;
    if (end > start)
        AddEntry(el, SMALLXML_TEXT, CopyBytes(start, (size_t)(end - start)));
}

bool ParseSection(State& s, SmallXmlElement* el, int kind)
{
    // The position is just behind the opening marker. The first closing marker found ends the
    // section, so sections do not nest, and what lies between is copied as it stands, without
    // looking for tags or entities.
    const char* close = std::strstr(s.pos, kSections[kind].close);
    if (!close)
        return Fail(s, SMALLXML_UNMATCHED_END);
    const char* content = s.pos;
    s.pos = close + std::strlen(kSections[kind].close);
    if (kind == kCommentSection)
        return true;
    SmallXmlSection* sec = static_cast<SmallXmlSection*>(Alloc(sizeof(SmallXmlSection)));
    sec->open = kSections[kind].open;
    sec->close = kSections[kind].close;
    sec->content = CopyBytes(content, (size_t)(close - content));
    AddEntry(el, SMALLXML_SECTION, sec);
    return true;
}

bool ParseContent(State& s, SmallXmlElement* el, int depth);

// Tag mode, just after the element's name: its attributes up to '>' (content
// follows) or '/>' (the element ends).
bool ParseTag(State& s, SmallXmlElement* el, int depth)
{
    // A name waits until the next token shows whether a value follows. For the attributes a b="1",
    // the word b stores a without a value, '=' switches to EXPECT_VALUE, and the quoted token
    // stores b with 1.
    enum { EXPECT_NAME, AFTER_NAME, EXPECT_VALUE } state = EXPECT_NAME;
    Token name = {TOKEN_NONE, nullptr, 0, -1};
    const bool decl = el->declaration != 0;
    for (;;) {
        Token t = Next(s);
        if (s.error)
            return false;
        if (t.kind == TOKEN_NONE) {   // the end of the text ends the element
            // A name that is still waiting, with or without its '=', is kept without a value.
            if (state != EXPECT_NAME)
                AddAttribute(el, name, nullptr, decl);
            return true;
        }
        switch (state) {
        case EXPECT_NAME:
            if (t.kind == TOKEN_WORD) {
                name = t;
                state = AFTER_NAME;
                continue;
            }
            // A declaration goes this way too, so whatever follows "<?xml ... ?>" is read as that
            // element's content and becomes its children.
            if (t.kind == TOKEN_CLOSE)
                return ParseContent(s, el, depth);
            if (t.kind == TOKEN_CLOSE_EMPTY)
                return true;
            return Fail(s, SMALLXML_UNEXPECTED_TOKEN);
        case AFTER_NAME:
            if (t.kind == TOKEN_WORD) {
                AddAttribute(el, name, nullptr, false);
                name = t;
                continue;
            }
            if (t.kind == TOKEN_EQUALS) {
                state = EXPECT_VALUE;
                continue;
            }
            if (t.kind == TOKEN_CLOSE || t.kind == TOKEN_CLOSE_EMPTY) {
                AddAttribute(el, name, nullptr, decl);
                return t.kind == TOKEN_CLOSE ? ParseContent(s, el, depth) : true;
            }
            return Fail(s, SMALLXML_UNEXPECTED_TOKEN);
        case EXPECT_VALUE:
            if (t.kind == TOKEN_WORD || t.kind == TOKEN_QUOTED) {
                size_t len = t.len;
                if (decl && len && t.start[len - 1] == '?')
                    --len;
                AddAttribute(el, name, DecodeValue(t.start, len), false);
                state = EXPECT_NAME;
                continue;
            }
            return Fail(s, SMALLXML_UNEXPECTED_TOKEN);
        }
    }
}

// Content mode: texts, sections, child elements, up to the element's end tag
// (or an end tag or a same-named start tag that ends it for an ancestor).
bool ParseContent(State& s, SmallXmlElement* el, int depth)
{
    const char* run = nullptr;   // first token of a pending text run
    for (;;) {
        Token t = Next(s);
        if (s.error)
            return false;
        switch (t.kind) {
        case TOKEN_NONE:
            AddText(el, run, s.pos);
            return true;
        case TOKEN_WORD:
        case TOKEN_QUOTED:
        case TOKEN_EQUALS:
            // Later tokens only extend the run. It is copied from the source in one piece when
            // markup or the end of the text arrives, so the spacing between the words survives.
            if (!run)
                run = t.start;
            continue;
        // A bare '>' or '/>' between tags ends the parse with an error, while '=' and quoted
        // strings count as text.
        case TOKEN_CLOSE:
        case TOKEN_CLOSE_EMPTY:
            return Fail(s, SMALLXML_UNEXPECTED_TOKEN);
        case TOKEN_SECTION:
            AddText(el, run, t.start);
            run = nullptr;
            if (!ParseSection(s, el, t.section))
                return false;
            continue;
        case TOKEN_OPEN_END: {
            AddText(el, run, t.start);
            run = nullptr;
            Token n = Next(s);
            if (s.error)
                return false;
            if (n.kind != TOKEN_WORD)
                return Fail(s, SMALLXML_MISSING_END_NAME);
            Token c = Next(s);
            if (s.error)
                return false;
            if (c.kind != TOKEN_CLOSE)
                return Fail(s, SMALLXML_MISSING_END_NAME);
            // The tag has been read up to its '>' by now, so handing it up takes only the name. If
            // b is left open inside a, the end tag of a ends b here, and the level that holds b
            // then finds its own name in pendingEnd.
            if (!EqualsNoCase(n.start, n.len, el->name)) {
                s.pendingEnd = n.start;
                s.pendingEndLen = n.len;
            }
            return true;
        }
        case TOKEN_OPEN:
        case TOKEN_OPEN_DECL: {
            AddText(el, run, t.start);
            run = nullptr;
            Token n = Next(s);
            if (s.error)
                return false;
            if (n.kind != TOKEN_WORD)
                return Fail(s, SMALLXML_MISSING_START_NAME);
            const char* tag = n.start;
            size_t tagLen = n.len;
            int decl = t.kind == TOKEN_OPEN_DECL;
            // Runs again when the child was ended by a start tag of its own name. That name is
            // already consumed, so the sibling has to be made from pendingStart. Two unclosed li
            // elements in a ul thus become two children of the ul; by the same rule an element
            // cannot directly hold a child of its own name.
            for (;;) {
                if (EqualsNoCase(tag, tagLen, el->name)) {
                    // An unclosed element followed by a sibling of its name.
                    s.pendingStart = tag;
                    s.pendingStartLen = tagLen;
                    s.pendingStartDecl = decl;
                    return true;
                }
                // The root is read at depth 0 and a child at depth + 1, so 256 nested elements are
                // accepted and the 257th is refused before it is allocated. This is what bounds
                // the recursion between ParseTag and ParseContent.
                if (depth >= SMALLXML_MAX_DEPTH)
                    return Fail(s, SMALLXML_TOO_DEEP);
                SmallXmlElement* child = NewElement(tag, tagLen, decl, el);
                if (!ParseTag(s, child, depth + 1))
                    return false;
                // The child was ended by a tag with another name. If it names this element, this
                // one ends as well; otherwise pendingEnd stays set for the next level up to
                // compare. The unnamed root has no level above it, so there the tag is an error.
                if (s.pendingEnd) {
                    if (EqualsNoCase(s.pendingEnd, s.pendingEndLen, el->name)) {
                        s.pendingEnd = nullptr;
                        return true;
                    }
                    if (!el->name)
                        return Fail(s, SMALLXML_UNMATCHED_END);
                    return true;   // left for an ancestor
                }
                if (!s.pendingStart)
                    break;
                tag = s.pendingStart;
                tagLen = s.pendingStartLen;
                decl = s.pendingStartDecl;
                s.pendingStart = nullptr;
            }
            continue;
        }
        }
    }
}

// ---- writer ----

struct Writer
{
    // The same calls run twice: first with out null, when only n grows, then into a buffer of the
    // size found. What is put must depend on the tree and format alone, or the second pass could
    // overrun that buffer.
    char* out;   // null while measuring
    size_t n;
    int format;

    void Put(const char* s, size_t len)
    {
        if (out && len)
            std::memcpy(out + n, s, len);
        n += len;
    }
    void Put(const char* s) { Put(s, std::strlen(s)); }
    void Line(int depth)
    {
        if (!format)
            return;
        // Nothing has been written before the first item, so the result does not begin with an
        // empty line.
        if (n)
            Put("\n", 1);
        for (int i = 0; i < depth; ++i)
            Put("\t", 1);
    }
    // Attributes are passed over here, since Element has already written them inside the start
    // tag.
    void Entries(const SmallXmlElement* el, int depth)
    {
        for (int i = 0; i < el->count; ++i) {
            const SmallXmlEntry& e = el->entries[i];
            if (e.kind == SMALLXML_ELEMENT) {
                Element(static_cast<const SmallXmlElement*>(e.item), depth);
            } else if (e.kind == SMALLXML_TEXT) {
                Line(depth);
                Put(static_cast<const char*>(e.item));
            } else if (e.kind == SMALLXML_SECTION) {
                const SmallXmlSection* sec = static_cast<const SmallXmlSection*>(e.item);
                Line(depth);
                Put(sec->open);
                Put(sec->content);
                Put(sec->close);
            }
        }
    }
    void Element(const SmallXmlElement* el, int depth)
    {
        // The unnamed root has no tag of its own; its entries are written at the depth it was
        // given.
        if (!el->name) {
            Entries(el, depth);
            return;
        }
        Line(depth);
        Put("<", 1);
        Put(el->name);
        bool content = false;
        // Attributes may stand anywhere among the entries, so the whole list is scanned before the
        // start tag is closed. Any other entry calls for an end tag. With format 0, an element a
        // with attribute x of 1 and the text hi becomes <a x="1">hi</a>, 15 bytes.
        for (int i = 0; i < el->count; ++i) {
            const SmallXmlEntry& e = el->entries[i];
            if (e.kind != SMALLXML_ATTRIBUTE) {
                content = true;
                continue;
            }
            const SmallXmlAttribute* a = static_cast<const SmallXmlAttribute*>(e.item);
            Put(" ", 1);
            Put(a->name);
            if (a->value) {
                Put("=\"", 2);
                Put(a->value);
                Put("\"", 1);
            }
        }
        if (!content) {
            Put("/>", 2);
            return;
        }
        Put(">", 1);
        Entries(el, depth + 1);
        Line(depth);
        Put("</", 2);
        Put(el->name);
        Put(">", 1);
    }
};

}  // namespace

// Null text is read as empty text, which gives a root without entries and not null. The caller
// releases the result with SmallXmlFree.
SmallXmlElement* SmallXmlParseDocument(const char* text, SmallXmlError* err)
{
    State s;
    std::memset(&s, 0, sizeof(s));
    s.text = text ? text : "";
    s.pos = s.text;
    SmallXmlElement* root = NewElement(nullptr, 0, 0, nullptr);
    if (ParseContent(s, root, 0) && s.pendingEnd)
        s.error = SMALLXML_UNMATCHED_END;   // an end tag with no element open
    if (err) {
        err->code = s.error;
        err->line = 1;
        err->column = 1;
        for (const char* p = s.text; p < s.pos; ++p) {
            if (*p == '\n') {
                ++err->line;
                err->column = 1;
            } else {
                ++err->column;
            }
        }
    }
    if (s.error) {
        SmallXmlFree(root);
        return nullptr;
    }
    return root;
}

// Without recursion: each element's entries are taken from the back, and a
// child element is entered before its parent is freed.
void SmallXmlFree(SmallXmlElement* root)
{
    SmallXmlElement* el = root;
    while (el) {
        if (el->count > 0) {
            // The count drops before a child is entered, so on the way back the walk goes on with
            // the entry before it. The parent pointers take the place of a stack.
            const SmallXmlEntry e = el->entries[--el->count];
            if (e.kind == SMALLXML_ELEMENT)
                el = static_cast<SmallXmlElement*>(e.item);
            else
                FreeLeafEntry(e);
            continue;
        }
        // Both values are needed after el is freed, so they are taken first. The walk ends at root
        // even when root has a parent, whose entry list is left as it is.
        SmallXmlElement* parent = el->parent;
        const bool done = el == root;
        std::free(el->entries);
        std::free(el->name);
        std::free(el);
        el = done ? nullptr : parent;
    }
}

const char* SmallXmlGetErrorText(int code)
{
    if (code < 0 || code >= (int)(sizeof(kErrorTexts) / sizeof(kErrorTexts[0])))
        return "Unknown";
    return kErrorTexts[code];
}

namespace {

SmallXmlElement* WalkPath(SmallXmlElement* el, const char* path, bool add)
{
    if (!el || !path)
        return nullptr;
    const char* p = path;
    // Each round takes the part up to the next '/'. "a/" ends after a because nothing follows the
    // slash. An empty path and "a//b" reach a part of length 0 and give null; with add set, a has
    // been added by then.
    do {
        const char* slash = std::strchr(p, '/');
        const size_t len = slash ? (size_t)(slash - p) : std::strlen(p);
        if (len == 0)
            return nullptr;
        SmallXmlElement* found = nullptr;
        // The first match is final. If the first a has no b but a second a does, "a/b" finds
        // nothing, or with add set puts a new b under the first a.
        for (int i = 0; i < el->count && !found; ++i) {
            if (el->entries[i].kind != SMALLXML_ELEMENT)
                continue;
            SmallXmlElement* c = static_cast<SmallXmlElement*>(el->entries[i].item);
            if (EqualsNoCase(p, len, c->name))
                found = c;
        }
        if (!found) {
            if (!add)
                return nullptr;
            found = NewElement(p, len, 0, el);
        }
        el = found;
        p = slash ? slash + 1 : p + len;
    } while (*p);
    return el;
}

}  // namespace

SmallXmlElement* SmallXmlFindPath(SmallXmlElement* el, const char* path)
{
    return WalkPath(el, path, false);
}

SmallXmlElement* SmallXmlFindOrAddPath(SmallXmlElement* el, const char* path)
{
    return WalkPath(el, path, true);
}

// Names are compared with ASCII case folded, and the first of several equal names wins.
SmallXmlAttribute* SmallXmlFindAttribute(SmallXmlElement* el, const char* name)
{
    if (!el || !name)
        return nullptr;
    for (int i = 0; i < el->count; ++i) {
        if (el->entries[i].kind != SMALLXML_ATTRIBUTE)
            continue;
        SmallXmlAttribute* a = static_cast<SmallXmlAttribute*>(el->entries[i].item);
        if (EqualsNoCase(a->name, std::strlen(a->name), name))
            return a;
    }
    return nullptr;
}

// index counts child elements only: among an attribute, child a, a text and child b, index 1 gives
// b. Each call scans from the front, so SmallXmlNextChild is the cheaper way through all children.
SmallXmlElement* SmallXmlChildAt(SmallXmlElement* el, int index)
{
    if (!el || index < 0)
        return nullptr;
    for (int i = 0; i < el->count; ++i) {
        if (el->entries[i].kind != SMALLXML_ELEMENT)
            continue;
        if (index-- == 0)
            return static_cast<SmallXmlElement*>(el->entries[i].item);
    }
    return nullptr;
}

int SmallXmlChildCount(const SmallXmlElement* el)
{
    int n = 0;
    for (int i = 0; el && i < el->count; ++i)
        if (el->entries[i].kind == SMALLXML_ELEMENT)
            ++n;
    return n;
}

namespace {

// *pos is an index into all the entries, not just those of the wanted kind, so it starts at 0 and
// also moves past the ones skipped. Kind 0, which no entry carries, stands for any kind.
SmallXmlEntry* NextOfKind(SmallXmlElement* el, int* pos, int kind)
{
    if (!el || !pos || *pos < 0)
        return nullptr;
    while (*pos < el->count) {
        SmallXmlEntry* e = &el->entries[(*pos)++];
        if (kind == 0 || e->kind == kind)
            return e;
    }
    return nullptr;
}

}  // namespace

SmallXmlElement* SmallXmlNextChild(SmallXmlElement* el, int* pos)
{
    SmallXmlEntry* e = NextOfKind(el, pos, SMALLXML_ELEMENT);
    return e ? static_cast<SmallXmlElement*>(e->item) : nullptr;
}

SmallXmlAttribute* SmallXmlNextAttribute(SmallXmlElement* el, int* pos)
{
    SmallXmlEntry* e = NextOfKind(el, pos, SMALLXML_ATTRIBUTE);
    return e ? static_cast<SmallXmlAttribute*>(e->item) : nullptr;
}

SmallXmlEntry* SmallXmlNextEntry(SmallXmlElement* el, int* pos)
{
    return NextOfKind(el, pos, 0);
}

void SmallXmlAddSection(SmallXmlElement* el, const char* content)
{
    if (!el)
        return;
    SmallXmlSection* sec = static_cast<SmallXmlSection*>(Alloc(sizeof(SmallXmlSection)));
    sec->open = kSections[0].open;
    sec->close = kSections[0].close;
    // Null content is stored as an empty string, because the writer takes the length of content
    // without a check.
    sec->content = CopyBytes(content ? content : "", content ? std::strlen(content) : 0);
    AddEntry(el, SMALLXML_SECTION, sec);
}

char* SmallXmlWrite(const SmallXmlElement* el, int format, int* length)
{
    if (!el) {
        if (length)
            *length = 0;
        return nullptr;
    }
    Writer measure = {nullptr, 0, format};
    measure.Element(el, 0);
    // The extra byte is for the terminator, which *length does not count.
    char* out = static_cast<char*>(Alloc(measure.n + 1));
    Writer w = {out, 0, format};
    w.Element(el, 0);
    out[w.n] = 0;
    if (length)
        *length = (int)w.n;
    return out;
}
