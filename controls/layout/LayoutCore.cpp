/*
 * Translates layout nodes into flat Record values and writes Records back as nodes. ReadCtrl picks
 * the type from the element name, reads the attributes, then walks the direct children for action,
 * images, fonts and item offsets; nested controls are left to further calls. WriteRecord and
 * WriteList do the reverse with the same names and numbering, so that a saved layout can be read
 * again. Reading fills in what the node supplies and leaves the rest alone, so Record::Init has to
 * run first to set the defaults.
 */
#include "layout/LayoutCore.h"

#include <climits>
#include <cstring>
#include <cwchar>

namespace LayoutCore {

namespace {

// One row of the map between element names and type codes, searched in both directions. Code 0
// must stay unused because CtrlTypeOfElement returns it for an unknown name.
struct TypeName
{
    const wchar_t* element;
    int type;
};

// Searched in this order.
const TypeName kCtrlTable[] = {
    {L"CtrlBtn", 1},          {L"CtrlRect", 2},         {L"CtrlLabel", 3},      {L"CtrlList", 4},
    {L"CtrlEdit", 5},         {L"CtrlCombo", 6},        {L"CtrlRadio", 7},      {L"CtrlScroll", 8},
    {L"CtrlSlider", 9},       {L"CtrlShotItem", 10},    {L"CtrlTree", 12},      {L"CtrlTreeNote", 13},
    {L"CtrlHeader", 14},      {L"CtrlSimpleList", 15},  {L"CtrlRelTree", 16},   {L"CtrlRelTreeNode", 17},
    {L"CtrlRelScroll", 18},   {L"Frame", 100},          {L"FrameTemplate", 99},
};

// Decides whether an attribute is reported as unknown; the reading itself is spelled out in
// ReadAttributes. An attribute added there needs an entry here as well, or it is logged as skipped
// although it was read.
const wchar_t* const kAttrTable[] = {
    L"name",          L"id",          L"style",           L"ex_Style",        L"left",
    L"top",           L"width",       L"height",          L"stretch",         L"sync_type",
    L"track",         L"text_offset_x", L"text_offset_y", L"shadow_offset_x", L"shadow_offset_y",
    L"margin_left",   L"margin_top",  L"margin_right",    L"margin_bottom",   L"text_enabled",
    L"item_count",    L"item_offset",
};

wchar_t Fold(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? (wchar_t)(c - L'A' + L'a') : c;
}

// Copies text into a fixed field, cut to the field and always terminated.
// True when the text had to be cut.
bool CopyText(wchar_t* field, size_t fieldLen, const std::wstring& text)
{
    // fieldLen counts the terminator and must be at least 1, as fieldLen - 1 would wrap for 0. A
    // 35-character text in a 30-character field keeps 29 characters plus the terminator.
    size_t n = text.size();
    bool cut = false;
    if (n > fieldLen - 1) {
        n = fieldLen - 1;
        cut = true;
    }
    if (n)
        memcpy(field, text.data(), n * sizeof(wchar_t));
    field[n] = 0;
    return cut;
}

// "Image3" with prefix "Image" and counter 3, letters compared without case.
bool IsNumbered(const std::wstring& name, const wchar_t* prefix, int counter)
{
    std::wstring expected = prefix + FormatNumber(counter);
    return EqualsNoCase(name.c_str(), expected.c_str());
}

bool StartsNoCase(const std::wstring& name, const wchar_t* prefix)
{
    size_t n = wcslen(prefix);
    if (name.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (Fold(name[i]) != Fold(prefix[i]))
            return false;
    return true;
}

bool IsPropertyElement(const std::wstring& name)
{
    if (EqualsNoCase(name.c_str(), L"Action") || EqualsNoCase(name.c_str(), L"ItemOffset") ||
        EqualsNoCase(name.c_str(), L"Fonts"))
        return true;
    // FontNo has to be tried before Font: FontNo3 also starts with Font, and the N after that
    // prefix would end the search with false.
    for (const wchar_t* p : {L"Image", L"FontNo", L"Font"}) {
        if (!StartsNoCase(name, p))
            continue;
        size_t i = wcslen(p);
        if (i == name.size())
            return false;
        for (; i < name.size(); ++i)
            if (name[i] < L'0' || name[i] > L'9')
                return false;
        return true;
    }
    return false;
}

bool IsKnownAttr(const std::wstring& name)
{
    for (const wchar_t* a : kAttrTable)
        if (name == a)
            return true;
    return false;
}

class Reader
{
public:
    Reader(const Node& node, Record* rec, LogFn log) : m_node(node), m_rec(rec), m_log(log) {}

    bool Text(const wchar_t* attr, wchar_t* field, size_t len)
    {
        std::wstring v;
        if (!m_node.Attr(attr, &v) || v.empty())
            return false;
        if (CopyText(field, len, v) && !m_cutLogged) {
            m_cutLogged = true;
            Log(L"attribute ", attr, L" longer than its field: cut");
        }
        return true;
    }
    // Leaves *out alone when the attribute is absent or empty, which is how defaults survive. Text
    // that holds no number, such as abc, still counts as present and stores 0.
    bool Number(const wchar_t* attr, int32_t* out)
    {
        std::wstring v;
        if (!m_node.Attr(attr, &v) || v.empty())
            return false;
        *out = ParseNumber(v.c_str());
        return true;
    }
    void Log(const wchar_t* a, const wchar_t* b, const wchar_t* c)
    {
        if (!m_log)
            return;
        // The name is shown short so the trace line keeps its reason.
        std::wstring line = L"Layout: <" + m_node.Name() + L" name=\"" + std::wstring(m_rec->name).substr(0, 40) +
                            L"\">: " + a + b + c;
        m_log(line.c_str());
    }

private:
    const Node& m_node;
    Record* m_rec;
    LogFn m_log;
    bool m_cutLogged = false;
};

void ReadAttributes(const Node& node, Record* rec, LogFn log)
{
    Reader r(node, rec, log);
    // The name comes first because the log lines quote it from the record.
    r.Text(L"name", rec->name, kNameLen);
    int32_t v;
    if (r.Number(L"id", &v))
        rec->id = (uint32_t)v;
    if (r.Number(L"style", &v))
        rec->style = (uint32_t)v;
    if (r.Number(L"ex_Style", &v))
        rec->ex_style = (uint32_t)v;
    r.Number(L"left", &rec->left);
    r.Number(L"top", &rec->top);
    int32_t w = 0, h = 0;
    r.Number(L"width", &w);
    r.Number(L"height", &h);
    // The file stores sizes and the record stores edges: left 10 and width 100 give right 110. The
    // sum is formed in 64 bits because signed 32-bit overflow is undefined; an oversized sum wraps
    // in the cast, and the subtraction in WriteRecord wraps back to the same width.
    rec->right = (int32_t)((int64_t)rec->left + w);
    rec->bottom = (int32_t)((int64_t)rec->top + h);
    r.Number(L"stretch", &rec->stretch);
    if (r.Number(L"sync_type", &v))
        rec->sync_type = (uint8_t)v;
    r.Text(L"track", rec->track, kTrackLen);
    r.Number(L"text_offset_x", &rec->text_offset_x);
    r.Number(L"text_offset_y", &rec->text_offset_y);
    r.Number(L"shadow_offset_x", &rec->shadow_offset_x);
    r.Number(L"shadow_offset_y", &rec->shadow_offset_y);
    r.Number(L"margin_left", &rec->margins[0]);
    r.Number(L"margin_top", &rec->margins[1]);
    r.Number(L"margin_right", &rec->margins[2]);
    r.Number(L"margin_bottom", &rec->margins[3]);
    r.Number(L"text_enabled", &rec->text_enabled);
    r.Number(L"item_count", &rec->item_count);
    r.Number(L"item_offset", &rec->item_offset);

    // A radio group holds at most eight items and its record eight spaces.
    if (rec->type == kTypeRadio && (rec->item_count > kMaxRadioItems || rec->item_count < 0)) {
        std::wstring was = FormatNumber(rec->item_count);
        rec->item_count = rec->item_count < 0 ? 0 : kMaxRadioItems;
        r.Log(L"item_count ", was.c_str(), L" clamped to 0..8");
    }

    // Purely for the trace: the fields are already filled, and the loop ends after reporting the
    // first unknown attribute.
    const int n = node.AttrCount();
    for (int i = 0; i < n; ++i) {
        std::wstring a = node.AttrName(i);
        if (!IsKnownAttr(a)) {
            r.Log(L"unknown attribute ", a.c_str(), L" skipped");
            break;
        }
    }
}

// Height, width, weight, underlined, italic and then the colours through one
// value, so an absent attribute repeats the value read before it.
struct ChainReader
{
    const Node& node;
    // Starts at 0, so a missing first attribute gives 0. With height 16 as the only number on a
    // Font0 element, width, weight, underlined and italic also become 16 and both colours
    // 0xFF000010.
    int32_t value = 0;
    int32_t Next(const wchar_t* attr)
    {
        std::wstring v;
        if (node.Attr(attr, &v) && !v.empty())
            value = ParseNumber(v.c_str());
        return value;
    }
};

void ReadFace(const Node& node, Font* font)
{
    std::wstring face;
    if (node.Attr(L"name", &face) && !face.empty())
        CopyText(font->face, kFaceLen, face);
}

// Keeps the low 24 bits and sets the top byte to 0xFF, so 255 becomes 0xFF0000FF. WriteColor
// strips that byte again.
uint32_t ToColor(int32_t value)
{
    return ((uint32_t)value & 0x00FFFFFFu) | 0xFF000000u;
}

}  // namespace

void Record::Init()
{
    // Clearing raw memory is valid only while Record stays plain data: a std::wstring member or a
    // virtual method would be corrupted here. The nonzero defaults have to follow the clear.
    memset(this, 0, sizeof(*this));
    sync_type = 3;
    stretch = 1;
    for (int i = 0; i < kSlots; ++i) {
        colors[i] = kOpaqueBlack;
        shadow_colors[i] = kOpaqueBlack;
    }
}

namespace {

bool SameText(const wchar_t* a, const wchar_t* b, size_t n)
{
    return wcsncmp(a, b, n) == 0;
}

bool SameFont(const Font& a, const Font& b)
{
    return a.height == b.height && a.width == b.width && a.weight == b.weight && a.underline == b.underline &&
           a.italic == b.italic && SameText(a.face, b.face, kFaceLen);
}

}  // namespace

// Field by field: padding bytes take no part.
bool Record::operator==(const Record& o) const
{
    // A field added to Record has to be added to this comparison by hand, or records that differ
    // only in it compare equal.
    bool same = type == o.type && id == o.id && left == o.left && top == o.top && right == o.right &&
                bottom == o.bottom && style == o.style && sync_type == o.sync_type && stretch == o.stretch &&
                SameText(name, o.name, kNameLen) && action == o.action && animation == o.animation &&
                SameText(target, o.target, kNameLen) && item_count == o.item_count && item_offset == o.item_offset &&
                text_offset_x == o.text_offset_x && text_offset_y == o.text_offset_y &&
                text_enabled == o.text_enabled && ex_style == o.ex_style && shadow_offset_x == o.shadow_offset_x &&
                shadow_offset_y == o.shadow_offset_y && font_no == o.font_no &&
                SameText(track, o.track, kTrackLen) && has_item_offsets == o.has_item_offsets;
    for (int i = 0; same && i < 4; ++i)
        same = margins[i] == o.margins[i];
    for (int i = 0; same && i < kSlots; ++i)
        same = SameText(images[i], o.images[i], kNameLen) && SameFont(fonts[i], o.fonts[i]) &&
               colors[i] == o.colors[i] && shadow_colors[i] == o.shadow_colors[i] &&
               font_indexes[i] == o.font_indexes[i] && item_offsets[i] == o.item_offsets[i];
    return same;
}

// Skips leading white space, takes one optional sign and reads decimal digits up to the first
// other character: -12px gives -12 and 0x10 gives 0. Null or text without digits also gives 0.
int32_t ParseNumber(const wchar_t* text)
{
    if (!text)
        return 0;
    const wchar_t* p = text;
    while (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n' || *p == L'\v' || *p == L'\f')
        ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-') {
        negative = *p == L'-';
        ++p;
    }
    int64_t v = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        // v is at most 2147483648 before the multiplication, so the product plus a digit fits in
        // 64 bits however long the digit string is. The cap sits one above INT_MAX, at the
        // magnitude of INT_MIN, so that both limits can be reached.
        v = v * 10 + (*p - L'0');
        if (v > (int64_t)INT_MAX + 1)
            v = (int64_t)INT_MAX + 1;   // saturate; the sign decides the limit
    }
    if (negative)
        return v > (int64_t)INT_MAX ? INT_MIN : (int32_t)-v;
    return v > INT_MAX ? INT_MAX : (int32_t)v;
}

std::wstring FormatNumber(int32_t value)
{
    wchar_t buf[16];
    // Widened first because INT_MIN cannot be negated in 32 bits. Digits are filled in from the
    // end; the longest result, -2147483648, takes 11 characters plus the terminator, within the
    // 16.
    int64_t v = value;
    bool neg = v < 0;
    if (neg)
        v = -v;
    int i = 15;
    buf[i] = 0;
    do {
        buf[--i] = (wchar_t)(L'0' + v % 10);
        v /= 10;
    } while (v);
    if (neg)
        buf[--i] = L'-';
    return std::wstring(buf + i);
}

bool EqualsNoCase(const wchar_t* a, const wchar_t* b)
{
    // Null equals nothing, not even another null.
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b)
        if (Fold(*a) != Fold(*b))
            return false;
    return *a == *b;
}

int CtrlTypeOfElement(const wchar_t* name)
{
    for (const TypeName& t : kCtrlTable)
        if (EqualsNoCase(name, t.element))
            return t.type;
    return 0;
}

// Null for a code without a row, such as 11, which makes WriteList leave the record out.
const wchar_t* ElementOfCtrlType(int type)
{
    for (const TypeName& t : kCtrlTable)
        if (t.type == type)
            return t.element;
    return nullptr;
}

// Fills face and metrics; colours come from the FontNo element that refers to the entry. The calls
// to Next must keep this order, since a missing attribute takes the value before it.
void ReadFontEntry(const Node& node, Font* font)
{
    ReadFace(node, font);
    ChainReader c{node};
    font->height = c.Next(L"height");
    font->width = c.Next(L"width");
    font->weight = c.Next(L"weight");
    font->underline = (uint8_t)c.Next(L"underlined");
    font->italic = (uint8_t)c.Next(L"italic");
}

// Returns 1 when the node is a control and 0 otherwise. rec must arrive initialised, with
// has_item_offsets already set if offsets are wanted, because neither is done here. fonts may be
// null; FontNo indexes are then stored without being resolved.
int ReadCtrl(const Node& node, const NodeList* fonts, Record* rec, LogFn log)
{
    if (!node.IsElement())
        return 0;
    const std::wstring element = node.Name();
    rec->type = CtrlTypeOfElement(element.c_str());
    if (rec->type == 0) {
        if (log && !IsPropertyElement(element)) {
            std::wstring name;
            node.Attr(L"name", &name);
            std::wstring line = L"Layout: element <" + element + L" name=\"" + name + L"\"> is no control: skipped";
            log(line.c_str());
        }
        return 0;
    }
    // The type is set before this call because the radio clamp tests it.
    ReadAttributes(node, rec, log);

    // Each counter is the only number accepted next for its kind, and doubles as the slot to fill.
    // With Image0 followed by Image2, the second does not match counter 1 and is ignored. Children
    // of different kinds may be interleaved.
    int nImage = 0, nFont = 0, nFontNo = 0;
    const int children = node.ChildCount();
    for (int i = 0; i < children; ++i) {
        std::unique_ptr<Node> child = node.Child(i);
        if (!child || !child->IsElement())
            continue;
        const std::wstring name = child->Name();
        if (EqualsNoCase(name.c_str(), L"Action")) {
            std::wstring v;
            if (child->Attr(L"target", &v) && !v.empty() && CopyText(rec->target, kNameLen, v) && log)
                log(L"Layout: action target longer than its field: cut");
            if (child->Attr(L"action", &v) && !v.empty())
                rec->action = ParseNumber(v.c_str());
            if (child->Attr(L"animation", &v) && !v.empty())
                rec->animation = ParseNumber(v.c_str());
        } else if (nImage < kSlots && IsNumbered(name, L"Image", nImage)) {
            std::wstring v;
            if (child->Attr(L"name", &v) && !v.empty() && CopyText(rec->images[nImage], kNameLen, v) && log)
                log(L"Layout: image name longer than its field: cut");
            ++nImage;
        } else if (nFont < kSlots && IsNumbered(name, L"Font", nFont)) {
            Font& f = rec->fonts[nFont];
            ReadFace(*child, &f);
            ChainReader c{*child};
            f.height = c.Next(L"height");
            f.width = c.Next(L"width");
            f.weight = c.Next(L"weight");
            f.underline = (uint8_t)c.Next(L"underlined");
            f.italic = (uint8_t)c.Next(L"italic");
            rec->colors[nFont] = ToColor(c.Next(L"color"));
            rec->shadow_colors[nFont] = ToColor(c.Next(L"shadow_color"));
            ++nFont;
        } else if (nFontNo < kSlots && IsNumbered(name, L"FontNo", nFontNo)) {
            std::wstring v;
            // An index outside the font list is still kept in font_indexes, but the slot's font
            // stays as it was. The colours below are read without the chain, so an absent one
            // keeps its present value.
            if (child->Attr(L"index", &v) && !v.empty()) {
                const int32_t index = ParseNumber(v.c_str());
                rec->font_no = 1;
                rec->font_indexes[nFontNo] = index;
                if (fonts && index >= 0 && index < fonts->Count()) {
                    if (std::unique_ptr<Node> entry = fonts->Item(index)) {
                        Font& f = rec->fonts[nFontNo];
                        ReadFontEntry(*entry, &f);
                    }
                }
            }
            if (child->Attr(L"color", &v) && !v.empty())
                rec->colors[nFontNo] = ToColor(ParseNumber(v.c_str()));
            if (child->Attr(L"shadow_color", &v) && !v.empty())
                rec->shadow_colors[nFontNo] = ToColor(ParseNumber(v.c_str()));
            ++nFontNo;
        } else if (EqualsNoCase(name.c_str(), L"ItemOffset")) {
            if (rec->has_item_offsets) {
                int k = child->AttrCount();
                if (k > kMaxRadioItems)
                    k = kMaxRadioItems;
                for (int n = 0; n < k; ++n) {
                    rec->item_offsets[n] = 0;
                    std::wstring attr = L"item" + FormatNumber(n), val;
                    if (child->Attr(attr.c_str(), &val) && !val.empty())
                        rec->item_offsets[n] = ParseNumber(val.c_str());
                }
            }
        }
        // Anything else: child controls are read by their own calls.
    }
    return 1;
}

// Depth-first search in document order that returns the first descendant whose name matches
// without regard to case, or null. The starting node itself is not tested, and an element without
// a name attribute is passed over with its whole subtree.
std::unique_ptr<Node> FindByName(const Node& under, const wchar_t* name)
{
    if (!name)
        return nullptr;
    // An explicit stack: a hostile file may nest deeply.
    struct Level
    {
        // Keeps the node alive while its children are visited; empty for the starting node, which
        // belongs to the caller.
        std::unique_ptr<Node> owned;
        const Node* node;
        int next;
    };
    std::vector<Level> stack;
    stack.push_back({nullptr, &under, 0});
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next >= top.node->ChildCount()) {
            stack.pop_back();
            continue;
        }
        std::unique_ptr<Node> child = top.node->Child(top.next++);
        if (!child || !child->IsElement())
            continue;
        std::wstring n;
        if (!child->Attr(L"name", &n))
            continue;
        if (EqualsNoCase(n.c_str(), name))
            return child;
        // Fetched before the move empties child. push_back may reallocate the stack, so top must
        // not be used after it; raw stays valid because the node itself does not move.
        const Node* raw = child.get();
        stack.push_back({std::move(child), raw, 0});
    }
    return nullptr;
}

// ---- writing ----

namespace {

void SetNumber(WriteNode& el, const wchar_t* name, int32_t v)
{
    el.SetAttr(name, FormatNumber(v));
}

void WriteColor(WriteNode& el, const wchar_t* name, uint32_t color)
{
    SetNumber(el, name, (int32_t)(color & 0x00FFFFFFu));
}

}  // namespace

// Writes each attribute that ReadFontEntry asks for, even when it is zero, so that reading a
// number back does not repeat the preceding one.
void WriteFontEntry(const Font& f, WriteNode& el)
{
    el.SetAttr(L"name", f.face);
    SetNumber(el, L"height", f.height);
    SetNumber(el, L"width", f.width);
    SetNumber(el, L"weight", f.weight);
    SetNumber(el, L"underlined", f.underline);
    SetNumber(el, L"italic", f.italic);
}

void WriteRecord(const Record& r, WriteNode& el)
{
    el.SetAttr(L"name", r.name);
    // Unsigned fields go out as signed numbers because ParseNumber saturates at INT_MAX:
    // 0x80000000 is written as -2147483648 and comes back unchanged, while 2147483648 would be
    // read as 2147483647.
    SetNumber(el, L"id", (int32_t)r.id);
    SetNumber(el, L"style", (int32_t)r.style);
    SetNumber(el, L"ex_Style", (int32_t)r.ex_style);
    SetNumber(el, L"left", r.left);
    SetNumber(el, L"top", r.top);
    SetNumber(el, L"width", (int32_t)((int64_t)r.right - r.left));
    SetNumber(el, L"height", (int32_t)((int64_t)r.bottom - r.top));
    // Written unconditionally, as the defaults of stretch and sync_type are not zero: a stretch of
    // 0 left out would be read back as 1. The optional numbers below can be omitted at 0 because
    // Init clears them.
    SetNumber(el, L"stretch", r.stretch);
    SetNumber(el, L"sync_type", r.sync_type);
    el.SetAttr(L"track", r.track);
    if (r.text_offset_x != 0)
        SetNumber(el, L"text_offset_x", r.text_offset_x);
    if (r.text_offset_y != 0)
        SetNumber(el, L"text_offset_y", r.text_offset_y);
    if (r.shadow_offset_x != 0)
        SetNumber(el, L"shadow_offset_x", r.shadow_offset_x);
    if (r.shadow_offset_y != 0)
        SetNumber(el, L"shadow_offset_y", r.shadow_offset_y);
    static const wchar_t* const kMargins[4] = {L"margin_left", L"margin_top", L"margin_right", L"margin_bottom"};
    for (int i = 0; i < 4; ++i)
        if (r.margins[i] > 0)
            SetNumber(el, kMargins[i], r.margins[i]);
    if (r.text_enabled != 0)
        SetNumber(el, L"text_enabled", r.text_enabled);
    if (r.item_count != 0)
        SetNumber(el, L"item_count", r.item_count);
    if (r.item_offset != 0)
        SetNumber(el, L"item_offset", r.item_offset);

    if (r.type == kTypeRadio && r.has_item_offsets) {
        if (std::unique_ptr<WriteNode> io = el.AppendChild(L"ItemOffset")) {
            const int n = r.item_count < kMaxRadioItems ? r.item_count : kMaxRadioItems;
            for (int i = 0; i < n; ++i)
                SetNumber(*io, (L"item" + FormatNumber(i)).c_str(), r.item_offsets[i]);
        }
    }

    if (r.action != 0) {
        if (std::unique_ptr<WriteNode> a = el.AppendChild(L"Action")) {
            SetNumber(*a, L"action", r.action);
            a->SetAttr(L"target", r.target);
            SetNumber(*a, L"animation", r.animation);
        }
    }

    // Style bit 0x20000000 on a rectangle suppresses its images; with text disabled it also makes
    // the last branch write a single Font0.
    const bool bkRect = r.type == kTypeRect && (r.style & 0x20000000u);
    int m = 0;
    if (!bkRect)
        for (int i = 0; i < kSlots; ++i)
            if (r.images[i][0])
                m = i + 1;
    // Images in slots 0 and 2 give m = 3. Buttons and radios write an empty Image1 so that Image2
    // keeps its slot on reading; other types stop at the gap and write Image0 alone.
    const bool keepEmpty = r.type == kTypeButton || r.type == kTypeRadio;
    for (int i = 0; i < m; ++i) {
        if (!r.images[i][0] && !keepEmpty)
            break;
        if (std::unique_ptr<WriteNode> img = el.AppendChild((L"Image" + FormatNumber(i)).c_str()))
            img->SetAttr(L"name", r.images[i]);
    }

    if (r.text_enabled != 0) {
        const int slots = (r.type == kTypeRadio || (r.type == kTypeButton && (r.style & 0x200u))) ? 8 : 4;
        for (int i = 0; i < slots; ++i) {
            if (r.font_no) {
                std::unique_ptr<WriteNode> f = el.AppendChild((L"FontNo" + FormatNumber(i)).c_str());
                if (!f)
                    continue;
                SetNumber(*f, L"index", r.font_indexes[i]);
                WriteColor(*f, L"color", r.colors[i]);
                WriteColor(*f, L"shadow_color", r.shadow_colors[i]);
            } else {
                // Stopping at the first font of height 0 keeps the numbers consecutive, which
                // ReadCtrl requires. The FontNo branch has no such end mark and goes through all 4
                // or 8 slots.
                if (r.fonts[i].height == 0)
                    break;
                std::unique_ptr<WriteNode> f = el.AppendChild((L"Font" + FormatNumber(i)).c_str());
                if (!f)
                    continue;
                WriteFontEntry(r.fonts[i], *f);
                WriteColor(*f, L"color", r.colors[i]);
                WriteColor(*f, L"shadow_color", r.shadow_colors[i]);
            }
        }
    } else if (bkRect) {
        if (std::unique_ptr<WriteNode> f = el.AppendChild(L"Font0")) {
            WriteFontEntry(r.fonts[0], *f);
            WriteColor(*f, L"color", r.colors[0]);
            WriteColor(*f, L"shadow_color", r.shadow_colors[0]);
        }
    }
}

// A frame record goes into el itself, while the others become child elements of el in list order.
// Null records and types without an element name are skipped. False means a child element could
// not be created; the earlier ones are already written by then.
bool WriteList(const std::vector<const Record*>& list, WriteNode& el)
{
    for (const Record* r : list) {
        if (!r)
            continue;
        if (r->type == kTypeFrame) {
            WriteRecord(*r, el);
            continue;
        }
        const wchar_t* element = ElementOfCtrlType(r->type);
        if (!element)
            continue;
        std::unique_ptr<WriteNode> child = el.AppendChild(element);
        if (!child)
            return false;
        WriteRecord(*r, *child);
    }
    return true;
}

}  // namespace LayoutCore
