// Layout files through the layout reader's rules: the bytes are parsed into a
// small element tree (the DOM's part), every page and control is read, names
// are searched, and the records are written and read back: writing what was
// read back must give the same records again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "layout/LayoutCore.h"

namespace {

// One node of the parsed tree. A parent owns its children, so the raw Elem pointers in the views,
// the writers and the page lists are good only while the root lives. A text run is a node with
// element false and its characters in attribute v.
struct Elem
{
    bool element = true;
    std::wstring name;
    std::vector<std::pair<std::wstring, std::wstring>> attrs;
    std::vector<std::unique_ptr<Elem>> children;
};

class View : public LayoutCore::Node
{
public:
    explicit View(const Elem* e) : m_e(e) {}
    bool IsElement() const override { return m_e->element; }
    std::wstring Name() const override { return m_e->name; }
    bool Attr(const wchar_t* name, std::wstring* value) const override
    {
        // The parser keeps repeated attributes, and the first of a name wins here: a="1" a="2"
        // reads as 1.
        for (auto& a : m_e->attrs)
            if (a.first == name) {
                // A null value asks only whether the attribute is there.
                if (value) *value = a.second;
                return true;
            }
        return false;
    }
    int AttrCount() const override { return (int)m_e->attrs.size(); }
    std::wstring AttrName(int i) const override { return m_e->attrs[i].first; }
    int ChildCount() const override { return (int)m_e->children.size(); }
    // Each call makes a new view that the caller owns; the element stays with the tree. The index
    // is not checked, so it must lie below ChildCount.
    std::unique_ptr<LayoutCore::Node> Child(int i) const override
    {
        return std::unique_ptr<LayoutCore::Node>(new View(m_e->children[i].get()));
    }

private:
    const Elem* m_e;
};

// The child nodes of one element as a list, text runs included. A null element is an empty list,
// which is how a document without Fonts is passed on.
class Children : public LayoutCore::NodeList
{
public:
    explicit Children(const Elem* e) : m_e(e) {}
    int Count() const override { return m_e ? (int)m_e->children.size() : 0; }
    std::unique_ptr<LayoutCore::Node> Item(int i) const override
    {
        return std::unique_ptr<LayoutCore::Node>(new View(m_e->children[i].get()));
    }

private:
    const Elem* m_e;
};

class Writer : public LayoutCore::WriteNode
{
public:
    explicit Writer(Elem* e) : m_e(e) {}
    bool SetAttr(const wchar_t* name, const std::wstring& value) override
    {
        // An existing attribute is overwritten in place, so a tree built through Writer never
        // holds the same name twice.
        for (auto& a : m_e->attrs)
            if (a.first == name) {
                a.second = value;
                return true;
            }
        m_e->attrs.emplace_back(name, value);
        return true;
    }
    std::unique_ptr<LayoutCore::WriteNode> AppendChild(const wchar_t* name) override
    {
        m_e->children.emplace_back(new Elem);
        m_e->children.back()->name = name;
        // The new writer points at the heap element and not into the vector, so it stays good when
        // later appends make the vector grow.
        return std::unique_ptr<LayoutCore::WriteNode>(new Writer(m_e->children.back().get()));
    }

private:
    Elem* m_e;
};

// A forgiving XML reader: elements, attributes, text, comments and
// declarations; each byte is one character.
class Parser
{
public:
    Parser(const uint8_t* d, size_t n) : m_d(d), m_n(n) {}

    std::unique_ptr<Elem> Parse()
    {
        std::unique_ptr<Elem> doc(new Elem);
        // The chain of open elements, innermost last. The document node sits at the bottom and is
        // never popped, so back() is always valid.
        std::vector<Elem*> open{doc.get()};
        while (m_i < m_n) {
            if (m_d[m_i] != '<') {
                size_t start = m_i;
                while (m_i < m_n && m_d[m_i] != '<') ++m_i;
                std::unique_ptr<Elem> t(new Elem);
                t->element = false;
                t->name = L"#text";
                t->attrs.emplace_back(L"v", Text(start, m_i));
                open.back()->children.push_back(std::move(t));
                continue;
            }
            ++m_i;
            // A declaration or comment ends at the first '>', even inside a comment: <!-- a>b -->
            // leaves "b -->" to be read as text.
            if (m_i < m_n && (m_d[m_i] == '?' || m_d[m_i] == '!')) {
                while (m_i < m_n && m_d[m_i] != '>') ++m_i;
                // With no '>' left this puts m_i one past m_n, so the end must be tested with < or
                // >= and never with equality.
                ++m_i;
                continue;
            }
            if (m_i < m_n && m_d[m_i] == '/') {
                while (m_i < m_n && m_d[m_i] != '>') ++m_i;
                ++m_i;
                // The name in a closing tag is not compared: any closing tag ends the innermost
                // element, and a surplus one is ignored.
                if (open.size() > 1) open.pop_back();
                continue;
            }
            std::unique_ptr<Elem> e(new Elem);
            e->name = Name();
            // Refuses the whole input when no name follows '<', as in "< a>" or a '<' as the last
            // byte.
            if (e->name.empty()) return nullptr;
            bool selfClosed = false;
            for (;;) {
                Blanks();
                if (m_i >= m_n) return nullptr;
                // A slash anywhere between attributes marks the element as closed, so <a/ b="1">
                // still gets b but takes no children.
                if (m_d[m_i] == '/') { selfClosed = true; ++m_i; continue; }
                if (m_d[m_i] == '>') { ++m_i; break; }
                std::wstring an = Name();
                if (an.empty()) return nullptr;
                Blanks();
                if (m_i >= m_n || m_d[m_i] != '=') return nullptr;
                ++m_i;
                Blanks();
                if (m_i >= m_n || (m_d[m_i] != '"' && m_d[m_i] != '\'')) return nullptr;
                const uint8_t q = m_d[m_i++];
                size_t start = m_i;
                while (m_i < m_n && m_d[m_i] != q) ++m_i;
                if (m_i >= m_n) return nullptr;
                e->attrs.emplace_back(an, Text(start, m_i));
                ++m_i;
            }
            // Taken before the move below, which leaves e null.
            Elem* raw = e.get();
            open.back()->children.push_back(std::move(e));
            if (!selfClosed) {
                // The count includes the document node, so 200 elements may be open at once and
                // the next one that is not self-closed refuses the input. This also bounds the
                // recursion when the nested Elems are destroyed.
                if (open.size() > 200) return nullptr;
                open.push_back(raw);
            }
        }
        // Elements still open at the end of the input are accepted as they are.
        return doc;
    }

private:
    void Blanks()
    {
        while (m_i < m_n && (m_d[m_i] == ' ' || m_d[m_i] == '\t' || m_d[m_i] == '\r' || m_d[m_i] == '\n')) ++m_i;
    }
    std::wstring Name()
    {
        std::wstring s;
        while (m_i < m_n) {
            const uint8_t c = m_d[m_i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '=' || c == '>' || c == '/' || c == '<' ||
                c == '"' || c == '\'')
                break;
            s += (wchar_t)c;
            ++m_i;
        }
        return s;
    }
    // Widens the bytes from a up to but not including b. References are not decoded: &amp; stays
    // five characters.
    std::wstring Text(size_t a, size_t b)
    {
        std::wstring s;
        for (size_t i = a; i < b; ++i) s += (wchar_t)m_d[i];
        return s;
    }

    const uint8_t* m_d;
    size_t m_n;
    size_t m_i = 0;
};

// Gathers the elements of that name below e; e itself is not tested. An explicit stack replaces
// recursion. Siblings are added last first: frames A and B under one parent come out as B, A.
void Collect(const Elem* e, const wchar_t* name, std::vector<const Elem*>* out)
{
    std::vector<const Elem*> stack{e};
    while (!stack.empty()) {
        const Elem* top = stack.back();
        stack.pop_back();
        for (auto it = top->children.rbegin(); it != top->children.rend(); ++it) {
            if ((*it)->element && (*it)->name == name) out->push_back(it->get());
            stack.push_back(it->get());
        }
    }
}

// Write the records into a fresh page and read them back.
std::vector<LayoutCore::Record> RoundTrip(const std::vector<LayoutCore::Record>& in)
{
    Elem page;
    page.name = L"Frame";
    Writer w(&page);
    std::vector<const LayoutCore::Record*> list;
    // These pointers lead into the caller's vector, which must not change until WriteList returns.
    for (auto& r : in) list.push_back(&r);
    if (!LayoutCore::WriteList(list, w)) abort();
    std::vector<LayoutCore::Record> out;
    View pv(&page);
    // The page's own record first (when the list had one), then its children.
    for (auto& r : in) {
        if (r.type != LayoutCore::kTypeFrame) continue;
        LayoutCore::Record rec;
        rec.has_item_offsets = true;
        // No font list is given here, unlike the first read of a page, so the comparison at the
        // end is between two results of RoundTrip.
        if (!LayoutCore::ReadCtrl(pv, nullptr, &rec, nullptr)) abort();
        out.push_back(rec);
        // The page is a single element, so it gives back one record of its own at most.
        break;
    }
    for (int i = 0; i < pv.ChildCount(); ++i) {
        std::unique_ptr<LayoutCore::Node> c = pv.Child(i);
        LayoutCore::Record rec;
        rec.has_item_offsets = true;
        // An element of no known control type is skipped, but one with a known type has to be
        // readable, or the run aborts.
        if (LayoutCore::CtrlTypeOfElement(c->Name().c_str()) == 0) continue;
        if (!LayoutCore::ReadCtrl(*c, nullptr, &rec, nullptr)) abort();
        out.push_back(rec);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536) return 0;
    std::unique_ptr<Elem> doc = Parser(data, size).Parse();
    if (!doc) return 0;

    std::vector<const Elem*> pages, fontEls;
    Collect(doc.get(), L"Frame", &pages);
    Collect(doc.get(), L"Fonts", &fontEls);
    Children fonts(fontEls.empty() ? nullptr : fontEls.front());
    for (int i = 0; i < fonts.Count(); ++i) {
        LayoutCore::Font f = {};
        LayoutCore::ReadFontEntry(*fonts.Item(i), &f);
        // The face must end in a zero within its fixed array, however long the attribute was.
        if (f.face[LayoutCore::kFaceLen - 1] != 0) abort();
    }

    for (const Elem* p : pages) {
        View page(p);
        std::vector<LayoutCore::Record> records;
        LayoutCore::Record own;
        own.has_item_offsets = true;
        if (LayoutCore::ReadCtrl(page, &fonts, &own, nullptr)) records.push_back(own);
        for (int i = 0; i < page.ChildCount(); ++i) {
            std::unique_ptr<LayoutCore::Node> c = page.Child(i);
            LayoutCore::Record rec;
            rec.has_item_offsets = true;
            // Text runs and elements that are no control may be refused here; that is no failure.
            if (!LayoutCore::ReadCtrl(*c, &fonts, &rec, nullptr)) continue;
            if (rec.name[LayoutCore::kNameLen - 1] != 0 || rec.track[LayoutCore::kTrackLen - 1] != 0) abort();
            if (rec.type == LayoutCore::kTypeRadio && (rec.item_count < 0 || rec.item_count > 8)) abort();
            if (rec.name[0]) {
                // A name that was read must be found again from its page. Only the presence of a
                // match is checked, since two controls may share a name.
                std::unique_ptr<LayoutCore::Node> found = LayoutCore::FindByName(page, rec.name);
                if (!found) abort();
            }
            records.push_back(rec);
        }
        // Writing what was read and reading it back is stable from the second round on.
        std::vector<LayoutCore::Record> once = RoundTrip(records);
        std::vector<LayoutCore::Record> twice = RoundTrip(once);
        // The sizes are compared first because the loop indexes both lists by the length of once.
        if (once.size() != twice.size()) abort();
        for (size_t i = 0; i < once.size(); ++i)
            if (!(once[i] == twice[i])) abort();
    }
    return 0;
}
