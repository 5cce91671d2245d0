/*
 * Lets the layout reader in LayoutCore work on a tree built by the small XML parser. ElementNode
 * and FontList present elements through LayoutCore's node interfaces, and ReadCtrl wraps a
 * control's element and the fonts element in them before calling LayoutCore::ReadCtrl. Names and
 * values are converted by Widen each time they are asked for. The wrappers own nothing, so the
 * tree has to outlive them.
 */
#include "layout/SmallXmlLayout.h"

#include <cstring>
#include <utility>
#include <vector>

namespace SmallXmlLayout {

namespace {

// Where wchar_t has 2 bytes, a code point above 0xFFFF becomes a surrogate pair: 0x1F600 less
// 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
void Append(std::wstring& out, unsigned long cp)
{
    if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
        cp -= 0x10000;
        out += (wchar_t)(0xD800 + (cp >> 10));
        out += (wchar_t)(0xDC00 + (cp & 0x3FF));
    } else {
        out += (wchar_t)cp;
    }
}

// Keeps bare pointers to the element and to nameAs, so both must outlive the node. Nodes made by
// Child get no replacement name and report their own.
class ElementNode : public LayoutCore::Node
{
public:
    // nameAs replaces the element's name for the reader (null keeps it).
    ElementNode(SmallXmlElement* el, const wchar_t* nameAs = nullptr) : m_el(el), m_nameAs(nameAs) {}

    bool IsElement() const override { return true; }
    std::wstring Name() const override { return m_nameAs ? std::wstring(m_nameAs) : Widen(m_el->name); }
    bool Attr(const wchar_t* name, std::wstring* value) const override
    {
        // The second reader does not read the track data.
        if (std::wcscmp(name, L"track") == 0)
            return false;
        // Names must match in case here, unlike in SmallXmlFindAttribute. An attribute without a
        // value is found and gives an empty string; value may be null when only its presence
        // matters.
        for (int i = 0; i < m_el->count; ++i) {
            if (m_el->entries[i].kind != SMALLXML_ATTRIBUTE)
                continue;
            const SmallXmlAttribute* a = static_cast<const SmallXmlAttribute*>(m_el->entries[i].item);
            if (Widen(a->name) != name)
                continue;
            if (value)
                *value = a->value ? Widen(a->value) : std::wstring();
            return true;
        }
        return false;
    }
    // A track attribute is still counted here and listed by AttrName, although Attr does not find
    // it.
    int AttrCount() const override
    {
        int n = 0;
        for (int i = 0; i < m_el->count; ++i)
            if (m_el->entries[i].kind == SMALLXML_ATTRIBUTE)
                ++n;
        return n;
    }
    std::wstring AttrName(int index) const override
    {
        for (int i = 0; i < m_el->count; ++i) {
            if (m_el->entries[i].kind != SMALLXML_ATTRIBUTE)
                continue;
            if (index-- == 0)
                return Widen(static_cast<const SmallXmlAttribute*>(m_el->entries[i].item)->name);
        }
        return std::wstring();
    }
    int ChildCount() const override { return SmallXmlChildCount(m_el); }
    std::unique_ptr<LayoutCore::Node> Child(int index) const override
    {
        SmallXmlElement* c = SmallXmlChildAt(m_el, index);
        if (!c)
            return nullptr;
        return std::unique_ptr<LayoutCore::Node>(new ElementNode(c));
    }

private:
    SmallXmlElement* m_el;
    const wchar_t* m_nameAs;
};

// Entry i of the font list is the i-th child element of the Fonts element.
class FontList : public LayoutCore::NodeList
{
public:
    // fonts may be null: Count is then 0 and Item gives null, since the child lookups accept a
    // null element.
    explicit FontList(SmallXmlElement* fonts) : m_fonts(fonts) {}
    int Count() const override { return SmallXmlChildCount(m_fonts); }
    std::unique_ptr<LayoutCore::Node> Item(int index) const override
    {
        SmallXmlElement* c = SmallXmlChildAt(m_fonts, index);
        if (!c)
            return nullptr;
        return std::unique_ptr<LayoutCore::Node>(new ElementNode(c));
    }

private:
    SmallXmlElement* m_fonts;
};

}  // namespace

std::wstring Widen(const char* utf8)
{
    std::wstring out;
    if (!utf8)
        return out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        unsigned long cp;
        int more;
        const unsigned char c = *p;
        if (c < 0x80) {
            out += (wchar_t)c;
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            more = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            more = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            more = 3;
        } else {
            Append(out, 0xFFFD);
            ++p;
            continue;
        }
        // The terminator is not a continuation byte, so a sequence cut off by the end of the
        // string stops there. E2 82 AC gives 0x20AC; in E2 82 41 the loop stops at i = 2, one
        // replacement character is added and 41 is then read as A.
        int i = 1;
        for (; i <= more && (p[i] & 0xC0) == 0x80; ++i)
            cp = (cp << 6) | (p[i] & 0x3F);
        const bool overlong = (more == 1 && cp < 0x80) || (more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000);
        if (i <= more || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            Append(out, 0xFFFD);
            p += i;   // the lead byte and the continuation bytes read so far
            continue;
        }
        Append(out, cp);
        p += i;
    }
    return out;
}

std::wstring NameOf(SmallXmlElement* el)
{
    // A missing attribute and an empty one both give an empty string.
    std::wstring v;
    if (el && ElementNode(el).Attr(L"name", &v))
        return v;
    return std::wstring();
}

int ReadCtrl(SmallXmlElement* el, SmallXmlElement* fonts, LayoutCore::Record* rec, LayoutCore::LogFn log)
{
    if (!el || !rec)
        return 0;
    FontList list(fonts);
    // The flag belongs to the caller's record; it is cleared only for the read and put back after
    // either branch.
    const bool offsets = rec->has_item_offsets;
    rec->has_item_offsets = false;   // the item spacing is not read
    const std::wstring name = Widen(el->name);
    if (LayoutCore::CtrlTypeOfElement(name.c_str()) == 0) {
        // Read like a page, which gives the record nothing of its own, then typed 0.
        ElementNode node(el, L"Frame");
        LayoutCore::ReadCtrl(node, fonts ? &list : nullptr, rec, nullptr);
        rec->type = 0;
    } else {
        ElementNode node(el);
        LayoutCore::ReadCtrl(node, fonts ? &list : nullptr, rec, log);
    }
    rec->has_item_offsets = offsets;
    return 1;
}

SmallXmlElement* FindByName(SmallXmlElement* under, const wchar_t* name)
{
    if (!under || !name)
        return nullptr;
    // Each pair holds an element and its position for SmallXmlNextChild, so the search needs no
    // recursion. under itself is not tested, only what lies below it.
    std::vector<std::pair<SmallXmlElement*, int>> stack(1, std::make_pair(under, 0));
    while (!stack.empty()) {
        SmallXmlElement* c = SmallXmlNextChild(stack.back().first, &stack.back().second);
        if (!c) {
            stack.pop_back();
            continue;
        }
        std::wstring n;
        if (ElementNode(c).Attr(L"name", &n) && LayoutCore::EqualsNoCase(n.c_str(), name))
            return c;
        // The child's own children are searched before its next sibling, so the first match in
        // document order is returned.
        stack.push_back(std::make_pair(c, 0));
    }
    return nullptr;
}

}  // namespace SmallXmlLayout
