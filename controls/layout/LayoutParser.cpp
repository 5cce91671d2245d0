// The MSXML side of the layout reader: DOM nodes seen through LayoutCore's
// node interfaces, page and container selection, and the writer.
#include "layout/LayoutParser.h"

#include <cstring>
#include <cwchar>

#include "Trace.h"

namespace {

// Takes any COM interface, and null does nothing. The caller's pointer itself is not cleared, so
// it must not be used afterwards unless another reference still holds the object.
void SafeRelease(IUnknown* p)
{
    if (p)
        p->Release();
}

// Stores value in a slot that owns one reference. The slot takes a reference of its own, so a
// caller holding one must still release it, as Load does with doc. Passing null empties the slot,
// and T must then be spelled out because it cannot be deduced from nullptr.
template <class T>
void Replace(T*& slot, T* value)
{
    // The new reference is taken before the old one is dropped. If slot and value are the same
    // object, the reverse order could destroy it while it is being stored.
    if (value)
        value->AddRef();
    SafeRelease(slot);
    slot = value;
}

void LogLine(const wchar_t* line)
{
    // The line goes in as an argument, not as the format, because it can carry text from the
    // layout file and a percent sign there would be read as a conversion.
    TraceFormatMessage(L"%s", line);
}

std::wstring BstrText(BSTR b)
{
    // The length comes from the BSTR's own prefix, so embedded NULs are kept. A null BSTR is a
    // valid empty string in COM and gives an empty result.
    return b ? std::wstring(b, SysStringLen(b)) : std::wstring();
}

// Read-only view of one DOM node. It owns a reference to the node and fetches the child and
// attribute lists on first use, so repeated indexed access does not ask the DOM for a new list
// each time.
class DomNode : public LayoutCore::Node
{
public:
    explicit DomNode(IXMLDOMNode* node) : m_node(node), m_children(nullptr), m_attrs(nullptr)
    {
        m_node->AddRef();
    }
    ~DomNode()
    {
        SafeRelease(m_attrs);
        SafeRelease(m_children);
        m_node->Release();
    }
    // A copy would share the raw pointers without adding references, and the two destructors would
    // then release them twice.
    DomNode(const DomNode&) = delete;
    DomNode& operator=(const DomNode&) = delete;

    // Borrowed: the pointer carries no new reference, so callers use QueryInterface on it when
    // they need to outlive this wrapper.
    IXMLDOMNode* Raw() const { return m_node; }

    bool IsElement() const override
    {
        DOMNodeType t = NODE_INVALID;
        return m_node->get_nodeType(&t) == S_OK && t == NODE_ELEMENT;
    }
    std::wstring Name() const override
    {
        BSTR b = nullptr;
        std::wstring s;
        if (m_node->get_nodeName(&b) == S_OK)
            s = BstrText(b);
        SysFreeString(b);
        return s;
    }
    // Gives true for a present attribute even when its text is empty, and false when it is missing
    // or the node has no attribute map, as with a text node. When it gives false, value is left as
    // it was.
    bool Attr(const wchar_t* name, std::wstring* value) const override
    {
        IXMLDOMNamedNodeMap* attrs = Attributes();
        if (!attrs)
            return false;
        BSTR bname = SysAllocString(name);
        IXMLDOMNode* a = nullptr;
        HRESULT hr = attrs->getNamedItem(bname, &a);
        SysFreeString(bname);
        // A missing attribute is reported as S_FALSE, which SUCCEEDED would accept, hence the
        // exact comparison with S_OK.
        if (hr != S_OK || !a)
            return false;
        VARIANT v;
        VariantInit(&v);
        bool ok = a->get_nodeValue(&v) == S_OK;
        if (ok && value)
            *value = v.vt == VT_BSTR ? BstrText(v.bstrVal) : std::wstring();
        // Frees the string that get_nodeValue allocated, so the text has to be copied out before
        // this point.
        VariantClear(&v);
        a->Release();
        return ok;
    }
    int AttrCount() const override
    {
        IXMLDOMNamedNodeMap* attrs = Attributes();
        long n = 0;
        if (attrs && attrs->get_length(&n) != S_OK)
            n = 0;
        return (int)n;
    }
    std::wstring AttrName(int index) const override
    {
        IXMLDOMNamedNodeMap* attrs = Attributes();
        IXMLDOMNode* a = nullptr;
        std::wstring s;
        if (attrs && attrs->get_item(index, &a) == S_OK && a) {
            BSTR b = nullptr;
            if (a->get_nodeName(&b) == S_OK)
                s = BstrText(b);
            SysFreeString(b);
            a->Release();
        }
        return s;
    }
    int ChildCount() const override
    {
        IXMLDOMNodeList* list = Children();
        long n = 0;
        if (list && list->get_length(&n) != S_OK)
            n = 0;
        return (int)n;
    }
    std::unique_ptr<LayoutCore::Node> Child(int index) const override
    {
        IXMLDOMNodeList* list = Children();
        IXMLDOMNode* c = nullptr;
        if (!list || list->get_item(index, &c) != S_OK || !c)
            return nullptr;
        // The wrapper takes its own reference in its constructor, so the one received from
        // get_item is released straight after. The result stays valid without this parent node.
        std::unique_ptr<LayoutCore::Node> out(new DomNode(c));
        c->Release();
        return out;
    }

private:
    IXMLDOMNodeList* Children() const
    {
        // The const methods fill this cache, which is why the member is mutable. A failed fetch
        // leaves it null and is tried again on the next call.
        if (!m_children)
            m_node->get_childNodes(&m_children);
        return m_children;
    }
    IXMLDOMNamedNodeMap* Attributes() const
    {
        if (!m_attrs)
            m_node->get_attributes(&m_attrs);
        return m_attrs;
    }

    IXMLDOMNode* m_node;
    mutable IXMLDOMNodeList* m_children;
    mutable IXMLDOMNamedNodeMap* m_attrs;
};

// Indexed view of a DOM node list that may be null, which then counts as empty. It takes no
// reference, so the list must outlive it; the nodes it hands out hold their own references and may
// outlive both.
class DomList : public LayoutCore::NodeList
{
public:
    explicit DomList(IXMLDOMNodeList* list) : m_list(list) {}
    int Count() const override
    {
        long n = 0;
        if (!m_list || m_list->get_length(&n) != S_OK)
            return 0;
        return (int)n;
    }
    std::unique_ptr<LayoutCore::Node> Item(int index) const override
    {
        IXMLDOMNode* c = nullptr;
        if (!m_list || m_list->get_item(index, &c) != S_OK || !c)
            return nullptr;
        std::unique_ptr<LayoutCore::Node> out(new DomNode(c));
        c->Release();
        return out;
    }

private:
    IXMLDOMNodeList* m_list;   // borrowed
};

// Writing counterpart of DomNode. It owns a reference to the element but only borrows the
// document, which it needs as the factory for child elements, so the document must outlive every
// writer made from it.
class DomWriteNode : public LayoutCore::WriteNode
{
public:
    DomWriteNode(IXMLDOMDocument* doc, IXMLDOMElement* el) : m_doc(doc), m_el(el) { m_el->AddRef(); }
    ~DomWriteNode() { m_el->Release(); }
    DomWriteNode(const DomWriteNode&) = delete;
    DomWriteNode& operator=(const DomWriteNode&) = delete;

    bool SetAttr(const wchar_t* name, const std::wstring& value) override
    {
        BSTR bname = SysAllocString(name);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(value.data(), (UINT)value.size());
        HRESULT hr = m_el->setAttribute(bname, v);
        // Frees the value string allocated above; the DOM keeps its own copy of the text.
        VariantClear(&v);
        SysFreeString(bname);
        return hr == S_OK;
    }
    // Creates the element through the document, then attaches it. Null comes back if either step
    // fails, so a caller never receives a writer for an element that is not in the tree.
    std::unique_ptr<LayoutCore::WriteNode> AppendChild(const wchar_t* name) override
    {
        IXMLDOMElement* child = nullptr;
        BSTR bname = SysAllocString(name);
        HRESULT hr = m_doc->createElement(bname, &child);
        SysFreeString(bname);
        if (hr != S_OK || !child)
            return nullptr;
        IXMLDOMNode* added = nullptr;
        hr = m_el->appendChild(child, &added);
        SafeRelease(added);
        std::unique_ptr<LayoutCore::WriteNode> out;
        if (hr == S_OK)
            out.reset(new DomWriteNode(m_doc, child));
        // The writer, if one was made, and the tree hold their own references by now, so only the
        // creation reference is dropped here.
        child->Release();
        return out;
    }

private:
public:
    // Borrowed, like DomNode::Raw; AddFrame stores it through Replace, which adds the reference
    // that keeps it.
    IXMLDOMElement* Element() const { return m_el; }

private:
    IXMLDOMDocument* m_doc;   // borrowed
    IXMLDOMElement* m_el;
};

// Creates an empty document set up for reading or writing. The caller receives the only reference
// and must release it. Null means the MSXML class is not registered or could not be created, for
// instance because the thread has not initialised COM.
IXMLDOMDocument* NewDocument()
{
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &clsid)))
        return nullptr;
    IXMLDOMDocument* doc = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                reinterpret_cast<void**>(&doc))))
        return nullptr;
    // With asynchronous loading, load could return before the tree is complete, and Load asks for
    // the root element directly after it.
    doc->put_async(VARIANT_FALSE);
    // A layout file is data: no external entities or DTDs are fetched.
    doc->put_resolveExternals(VARIANT_FALSE);
    doc->put_validateOnParse(VARIANT_FALSE);
    return doc;
}

// Gives a new reference the caller must release, or null. The DOM's child list holds every kind of
// node, comments included, so indexes and counts taken from it are not limited to elements.
IXMLDOMNodeList* ChildList(IXMLDOMNode* node)
{
    IXMLDOMNodeList* list = nullptr;
    if (node && node->get_childNodes(&list) != S_OK)
        list = nullptr;
    return list;
}

}  // namespace

// ---- record conversions ----

void CtrlInfoToLayoutRecord(const CTRL_INFO& info, LayoutCore::Record* rec)
{
    // Clearing the record first gives defined values to whatever is not copied below, such as the
    // item offsets when the caller has no buffer.
    rec->Init();
    rec->type = info.type;
    rec->id = info.id;
    rec->left = info.rect.left;
    rec->top = info.rect.top;
    rec->right = info.rect.right;
    rec->bottom = info.rect.bottom;
    rec->style = info.style;
    rec->sync_type = info.sync_type;
    rec->stretch = info.stretch;
    // Copies at most 259 characters into the 260 element array, so the last element keeps the
    // value Init gave it. The other strings here follow the same pattern.
    wcsncpy(rec->name, info.name, LayoutCore::kNameLen - 1);
    for (int i = 0; i < LayoutCore::kSlots; ++i) {
        wcsncpy(rec->images[i], info.images[i], LayoutCore::kNameLen - 1);
        const LOGFONTW& lf = info.fonts[i];
        LayoutCore::Font& f = rec->fonts[i];
        f.height = lf.lfHeight;
        f.width = lf.lfWidth;
        f.weight = lf.lfWeight;
        f.underline = lf.lfUnderline;
        f.italic = lf.lfItalic;
        wcsncpy(f.face, lf.lfFaceName, LayoutCore::kFaceLen - 1);
        rec->colors[i] = info.colors[i].value();
        rec->shadow_colors[i] = info.shadow_colors[i].value();
        rec->font_indexes[i] = info.font_indexes[i];
    }
    rec->action = info.action.action;
    rec->animation = info.action.animation;
    wcsncpy(rec->target, info.action.target, LayoutCore::kNameLen - 1);
    rec->item_count = info.item_count;
    rec->item_offset = info.item_offset;
    rec->text_offset_x = info.text_offset_x;
    rec->text_offset_y = info.text_offset_y;
    rec->text_enabled = info.text_enabled;
    rec->ex_style = info.ex_Style;
    rec->shadow_offset_x = info.shadow_offset_x;
    rec->shadow_offset_y = info.shadow_offset_y;
    memcpy(rec->margins, info.margins, sizeof(rec->margins));
    rec->font_no = info.font_no;
    wcsncpy(rec->track, info.track, LayoutCore::kTrackLen - 1);
    rec->has_item_offsets = info.item_offsets != nullptr;
    // Copies all eight entries whatever item_count says, so a non-null buffer must have room for
    // kMaxRadioItems values of 32 bits, 32 bytes in total.
    if (info.item_offsets)
        memcpy(rec->item_offsets, info.item_offsets, sizeof(rec->item_offsets));
}

// The reverse of CtrlInfoToLayoutRecord. Strings are cut to the target's size and terminated
// explicitly, since wcsncpy adds no terminator when the source fills the count.
void LayoutRecordToCtrlInfo(const LayoutCore::Record& rec, CTRL_INFO* info)
{
    info->type = rec.type;
    info->id = rec.id;
    SetRect(&info->rect, rec.left, rec.top, rec.right, rec.bottom);
    info->style = rec.style;
    info->sync_type = rec.sync_type;
    info->stretch = rec.stretch;
    wcsncpy(info->name, rec.name, CTRL_INFO_NAME_LEN - 1);
    info->name[CTRL_INFO_NAME_LEN - 1] = 0;
    for (int i = 0; i < CTRL_INFO_SLOTS; ++i) {
        wcsncpy(info->images[i], rec.images[i], CTRL_INFO_NAME_LEN - 1);
        info->images[i][CTRL_INFO_NAME_LEN - 1] = 0;
        LOGFONTW& lf = info->fonts[i];
        const LayoutCore::Font& f = rec.fonts[i];
        lf.lfHeight = f.height;
        lf.lfWidth = f.width;
        lf.lfWeight = f.weight;
        lf.lfUnderline = f.underline;
        lf.lfItalic = f.italic;
        wcsncpy(lf.lfFaceName, f.face, LF_FACESIZE - 1);
        lf.lfFaceName[LF_FACESIZE - 1] = 0;
        info->colors[i] = XCOLOR::FromValue(rec.colors[i]);
        info->shadow_colors[i] = XCOLOR::FromValue(rec.shadow_colors[i]);
        info->font_indexes[i] = rec.font_indexes[i];
    }
    info->action.action = rec.action;
    info->action.animation = rec.animation;
    wcsncpy(info->action.target, rec.target, 259);
    info->action.target[259] = 0;
    info->item_count = rec.item_count;
    info->item_offset = rec.item_offset;
    info->text_offset_x = rec.text_offset_x;
    info->text_offset_y = rec.text_offset_y;
    info->text_enabled = rec.text_enabled;
    info->ex_Style = rec.ex_style;
    info->shadow_offset_x = rec.shadow_offset_x;
    info->shadow_offset_y = rec.shadow_offset_y;
    memcpy(info->margins, rec.margins, sizeof(info->margins));
    info->font_no = rec.font_no;
    wcsncpy(info->track, rec.track, CTRL_INFO_TRACK_LEN - 1);
    info->track[CTRL_INFO_TRACK_LEN - 1] = 0;
    // The buffer belongs to the caller: its contents are overwritten but the pointer is never
    // replaced. Without a buffer the offsets from the file are dropped.
    if (info->item_offsets && rec.has_item_offsets)
        memcpy(info->item_offsets, rec.item_offsets, sizeof(rec.item_offsets));
}

// ---- CParserXML ----

CParserXML::CParserXML()
    : m_pDoc(nullptr), m_pFrame(nullptr), m_pFrameList(nullptr), m_pCtrlList(nullptr), m_pSubList(nullptr),
      m_pFontList(nullptr)
{
}

// Drops the six references the parser holds. This makes COM calls, so the parser has to be
// destroyed before its thread uninitialises COM.
CParserXML::~CParserXML()
{
    SafeRelease(m_pFontList);
    SafeRelease(m_pSubList);
    SafeRelease(m_pCtrlList);
    SafeRelease(m_pFrameList);
    SafeRelease(m_pFrame);
    SafeRelease(m_pDoc);
}

// Returns 1 once the file has parsed and has a root element, even if it holds no pages or fonts.
// On failure it returns 0 and leaves the earlier document, the selections and hasFontList
// untouched.
int CParserXML::Load(const wchar_t* path, int* hasFontList)
{
    if (!path)
        return 0;
    IXMLDOMDocument* doc = NewDocument();
    if (!doc)
        return 0;
    VARIANT src;
    VariantInit(&src);
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocString(path);
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = doc->load(src, &ok);
    VariantClear(&src);
    IXMLDOMElement* root = nullptr;
    if (hr != S_OK || ok != VARIANT_TRUE || doc->get_documentElement(&root) != S_OK || !root) {
        TraceFormatMessage(L"Layout: %s does not parse", path);
        doc->Release();
        return 0;
    }
    // Only now, with the new document known to be good, is the old state given up. The page,
    // control, container and font references all point into the old tree and must go with it. A
    // list given to SetFontList is dropped too, so call that after Load.
    Replace(m_pDoc, doc);
    doc->Release();
    Replace<IXMLDOMElement>(m_pFrame, nullptr);
    Replace<IXMLDOMNodeList>(m_pCtrlList, nullptr);
    Replace<IXMLDOMNodeList>(m_pSubList, nullptr);
    Replace<IXMLDOMNodeList>(m_pFontList, nullptr);
    if (hasFontList)
        *hasFontList = 0;

    // Pages are collected by exact tag name in document order, so a page index is its position
    // among the Frame elements of the file.
    IXMLDOMNodeList* pages = nullptr;
    BSTR tag = SysAllocString(L"Frame");
    if (root->getElementsByTagName(tag, &pages) != S_OK)
        pages = nullptr;
    SysFreeString(tag);
    Replace(m_pFrameList, pages);
    SafeRelease(pages);

    IXMLDOMNodeList* fontsEls = nullptr;
    tag = SysAllocString(L"Fonts");
    if (root->getElementsByTagName(tag, &fontsEls) == S_OK && fontsEls) {
        IXMLDOMNode* first = nullptr;
        // Only the first Fonts element counts. Its children become the font list and the flag is
        // raised even when it has no children.
        if (fontsEls->get_item(0, &first) == S_OK && first) {
            IXMLDOMNodeList* fonts = ChildList(first);
            if (fonts) {
                Replace(m_pFontList, fonts);
                fonts->Release();
                if (hasFontList)
                    *hasFontList = 1;
            }
            first->Release();
        }
        fontsEls->Release();
    }
    SysFreeString(tag);
    root->Release();
    return 1;
}

void CParserXML::SetFontList(IXMLDOMNodeList* fonts)
{
    Replace(m_pFontList, fonts);
}

int CParserXML::GetFrameCount()
{
    return DomList(m_pFrameList).Count();
}

int CParserXML::GetFontCount()
{
    return DomList(m_pFontList).Count();
}

int CParserXML::GetCtrlCount()
{
    return DomList(m_pCtrlList).Count();
}

int CParserXML::GetSubCtrlCount()
{
    return DomList(m_pSubList).Count();
}

// Leaves font unchanged when the index has no entry. Otherwise the caller's face name is the
// starting value and survives an entry without one, while height, width, weight, underline and
// italic start from zero and are always overwritten.
void CParserXML::GetFont(int index, LOGFONTW* font)
{
    if (!font)
        return;
    std::unique_ptr<LayoutCore::Node> entry = DomList(m_pFontList).Item(index);
    if (!entry)
        return;
    LayoutCore::Font f;
    memset(&f, 0, sizeof(f));
    wcsncpy(f.face, font->lfFaceName, LayoutCore::kFaceLen - 1);
    LayoutCore::ReadFontEntry(*entry, &f);
    wcsncpy(font->lfFaceName, f.face, LF_FACESIZE - 1);
    font->lfFaceName[LF_FACESIZE - 1] = 0;
    font->lfHeight = f.height;
    font->lfWidth = f.width;
    font->lfWeight = f.weight;
    font->lfUnderline = f.underline;
    font->lfItalic = f.italic;
}

// Returns 1 for any valid index, even if the page has no name; the buffer then keeps its contents,
// so callers should preset it. It must hold CTRL_INFO_NAME_LEN characters.
int CParserXML::GetFrameName(int index, wchar_t* name)
{
    if (!name || index < 0 || index >= GetFrameCount())
        return 0;
    std::unique_ptr<LayoutCore::Node> page = DomList(m_pFrameList).Item(index);
    std::wstring text;
    if (page && page->Attr(L"name", &text) && !text.empty()) {
        wcsncpy(name, text.c_str(), CTRL_INFO_NAME_LEN - 1);
        name[CTRL_INFO_NAME_LEN - 1] = 0;
    }
    return 1;
}

// Reads one element over the values already in info. These seed the record handed to ReadCtrl, so
// info must be initialised, with item_offsets either null or a full buffer. If the node is
// refused, info is not written at all.
int CParserXML::ReadNode(IXMLDOMNode* node, CTRL_INFO* info)
{
    if (!node || !info)
        return 0;
    LayoutCore::Record rec;
    CtrlInfoToLayoutRecord(*info, &rec);
    DomList fonts(m_pFontList);
    DomNode n(node);
    if (!LayoutCore::ReadCtrl(n, m_pFontList ? &fonts : nullptr, &rec, LogLine))
        return 0;
    LayoutRecordToCtrlInfo(rec, info);
    return 1;
}

// Gives 0 for a null list, an index outside it, or a node that is no control element. A caller
// looping up to the count should skip such entries rather than stop at the first 0.
int CParserXML::ReadListItem(IXMLDOMNodeList* list, int index, CTRL_INFO* info)
{
    if (!list || index < 0)
        return 0;
    IXMLDOMNode* node = nullptr;
    if (list->get_item(index, &node) != S_OK || !node)
        return 0;
    int r = ReadNode(node, info);
    node->Release();
    return r;
}

int CParserXML::GetCtrlInfo(int index, CTRL_INFO* info)
{
    return ReadListItem(m_pCtrlList, index, info);
}

int CParserXML::GetSubCtrlInfo(int index, CTRL_INFO* info)
{
    return ReadListItem(m_pSubList, index, info);
}

int CParserXML::GetFrameInfo(CTRL_INFO* info)
{
    return m_pFrame ? ReadNode(m_pFrame, info) : 0;
}

// Selects the first page whose name matches with ASCII case folded and fetches its children for
// GetCtrlInfo. If none matches, the earlier selection stays in force, unlike SelectFrameByIndex.
int CParserXML::SelectFrame(const wchar_t* name)
{
    if (!name)
        return 0;
    DomList pages(m_pFrameList);
    const int n = pages.Count();
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<LayoutCore::Node> page = pages.Item(i);
        std::wstring text;
        if (!page || !page->Attr(L"name", &text) || !LayoutCore::EqualsNoCase(text.c_str(), name))
            continue;
        IXMLDOMElement* el = nullptr;
        // The downcast holds because DomList::Item creates nothing but DomNode objects.
        IXMLDOMNode* raw = static_cast<DomNode*>(page.get())->Raw();
        if (raw->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&el)) != S_OK || !el)
            continue;
        Replace(m_pFrame, el);
        el->Release();
        IXMLDOMNodeList* children = ChildList(m_pFrame);
        Replace(m_pCtrlList, children);
        SafeRelease(children);
        return 1;
    }
    return 0;
}

int CParserXML::SelectFrameByIndex(int index)
{
    // The selection is cleared before the index is checked, so a bad index leaves no page selected
    // and a control count of 0.
    Replace<IXMLDOMElement>(m_pFrame, nullptr);
    Replace<IXMLDOMNodeList>(m_pCtrlList, nullptr);
    if (index < 0 || index >= GetFrameCount())
        return 0;
    IXMLDOMNode* node = nullptr;
    if (m_pFrameList->get_item(index, &node) != S_OK || !node)
        return 0;
    IXMLDOMElement* el = nullptr;
    node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&el));
    node->Release();
    if (!el)
        return 0;
    Replace(m_pFrame, el);
    el->Release();
    IXMLDOMNodeList* children = ChildList(m_pFrame);
    Replace(m_pCtrlList, children);
    SafeRelease(children);
    return 1;
}

// Searches inside the selected page only, so without a selection it finds nothing.
IXMLDOMElement* CParserXML::FindBelowPage(const wchar_t* name)
{
    if (!m_pFrame || !name)
        return nullptr;
    DomNode page(m_pFrame);
    std::unique_ptr<LayoutCore::Node> found = LayoutCore::FindByName(page, name);
    if (!found)
        return nullptr;
    IXMLDOMElement* el = nullptr;
    // QueryInterface adds the reference that is passed to the caller; it keeps the element alive
    // after the wrapper in found is destroyed.
    static_cast<DomNode*>(found.get())->Raw()->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&el));
    return el;
}

int CParserXML::GetCtrlInfoByName(const wchar_t* name, CTRL_INFO* info)
{
    IXMLDOMElement* el = FindBelowPage(name);
    if (!el)
        return 0;
    int r = ReadNode(el, info);
    el->Release();
    return r;
}

// Makes the children of a named element the list behind GetSubCtrlCount and GetSubCtrlInfo. On
// failure the previous list stays. Selecting another page does not clear it either, so call this
// again after changing pages.
int CParserXML::SelectSubNode(const wchar_t* name)
{
    IXMLDOMElement* el = FindBelowPage(name);
    if (!el)
        return 0;
    IXMLDOMNodeList* children = ChildList(el);
    el->Release();
    if (!children)
        return 0;
    Replace(m_pSubList, children);
    children->Release();
    return 1;
}

// ---- writing ----

bool CParserXML::CreateDocument()
{
    IXMLDOMDocument* doc = NewDocument();
    if (!doc)
        return false;
    bool ok = false;
    IXMLDOMProcessingInstruction* pi = nullptr;
    BSTR target = SysAllocString(L"xml");
    BSTR data = SysAllocString(L"version=\"1.0\" encoding=\"UTF-8\"");
    if (doc->createProcessingInstruction(target, data, &pi) == S_OK && pi) {
        IXMLDOMNode* added = nullptr;
        // The declaration has to be appended before the root, because XML allows nothing ahead of
        // it.
        if (doc->appendChild(pi, &added) == S_OK) {
            SafeRelease(added);
            IXMLDOMElement* root = nullptr;
            BSTR rootName = SysAllocString(L"FrameMgr");
            if (doc->createElement(rootName, &root) == S_OK && root) {
                VARIANT v;
                VariantInit(&v);
                v.vt = VT_BSTR;
                v.bstrVal = SysAllocString(L"1.6");
                BSTR attr = SysAllocString(L"version");
                root->setAttribute(attr, v);
                SysFreeString(attr);
                VariantClear(&v);
                if (doc->appendChild(root, &added) == S_OK) {
                    SafeRelease(added);
                    ok = true;
                }
                root->Release();
            }
            SysFreeString(rootName);
        }
        pi->Release();
    }
    SysFreeString(data);
    SysFreeString(target);
    // Stored only when both the declaration and the root are in place, so a half-built document
    // never becomes m_pDoc and the next write starts afresh.
    if (ok)
        Replace(m_pDoc, doc);
    doc->Release();
    return ok;
}

void CParserXML::WriteInto(IXMLDOMElement* el, CTempList<CTRL_INFO>* infos)
{
    if (!el || !infos || !m_pDoc)
        return;
    // Sized once, before any address is taken: list points into this vector, and growing it would
    // move the records. Null entries are left out of list, so with the second of three null, list
    // holds the addresses of recs[0] and recs[2].
    std::vector<LayoutCore::Record> recs(infos->GetCount());
    std::vector<const LayoutCore::Record*> list;
    for (int i = 0; i < infos->GetCount(); ++i) {
        if (CTRL_INFO* info = infos->GetAt(i)) {
            CtrlInfoToLayoutRecord(*info, &recs[i]);
            list.push_back(&recs[i]);
        }
    }
    DomWriteNode w(m_pDoc, el);
    LayoutCore::WriteList(list, w);
}

// Appends a new page to the loaded document, or to a fresh one if there is none, and selects it so
// that AddSubNodes can then find containers in it. The control list of the earlier selection is
// not changed.
void CParserXML::AddFrame(CTempList<CTRL_INFO>* infos)
{
    if (!m_pDoc && !CreateDocument())
        return;
    IXMLDOMElement* root = nullptr;
    if (m_pDoc->get_documentElement(&root) != S_OK || !root)
        return;
    DomWriteNode rootWriter(m_pDoc, root);
    // The writer has taken its own reference to the root, so the local one can go before the
    // writer is used.
    root->Release();
    std::unique_ptr<LayoutCore::WriteNode> page = rootWriter.AppendChild(L"Frame");
    if (!page)
        return;
    IXMLDOMElement* el = static_cast<DomWriteNode*>(page.get())->Element();
    Replace(m_pFrame, el);
    WriteInto(el, infos);
}

// Writes the records into a named element of the selected page. The container must already be
// there, normally written by AddFrame; an unknown name writes nothing.
void CParserXML::AddSubNodes(const wchar_t* container, CTempList<CTRL_INFO>* infos)
{
    IXMLDOMElement* el = FindBelowPage(container);
    if (!el)
        return;
    WriteInto(el, infos);
    el->Release();
}

// The result reports only the save itself. The page list is rebuilt from the root's children in
// either case, since a document made by CreateDocument starts without one.
int CParserXML::Save(const wchar_t* path)
{
    if (!m_pDoc || !path)
        return 0;
    VARIANT dst;
    VariantInit(&dst);
    dst.vt = VT_BSTR;
    dst.bstrVal = SysAllocString(path);
    HRESULT hr = m_pDoc->save(dst);
    VariantClear(&dst);
    IXMLDOMElement* root = nullptr;
    if (m_pDoc->get_documentElement(&root) == S_OK && root) {
        IXMLDOMNodeList* children = ChildList(root);
        Replace(m_pFrameList, children);
        SafeRelease(children);
        root->Release();
    }
    return hr == S_OK ? 1 : 0;
}

// Appends one Fonts element whose entries are named by position, so three fonts give Font0, Font1
// and Font2. Load reads only the first Fonts element, so call this once per document. The parser's
// own font list is not updated.
void CParserXML::AppendFonts(const LOGFONTW* fonts, int count)
{
    if (!fonts || count <= 0)
        return;
    if (!m_pDoc && !CreateDocument())
        return;
    IXMLDOMElement* root = nullptr;
    if (m_pDoc->get_documentElement(&root) != S_OK || !root)
        return;
    DomWriteNode rootWriter(m_pDoc, root);
    root->Release();
    std::unique_ptr<LayoutCore::WriteNode> list = rootWriter.AppendChild(L"Fonts");
    // Testing list here makes the loop do nothing when the Fonts element could not be created.
    for (int i = 0; list && i < count; ++i) {
        std::unique_ptr<LayoutCore::WriteNode> entry = list->AppendChild((L"Font" + LayoutCore::FormatNumber(i)).c_str());
        if (!entry)
            break;
        LayoutCore::Font f;
        memset(&f, 0, sizeof(f));
        f.height = fonts[i].lfHeight;
        f.width = fonts[i].lfWidth;
        f.weight = fonts[i].lfWeight;
        f.underline = fonts[i].lfUnderline;
        f.italic = fonts[i].lfItalic;
        wcsncpy(f.face, fonts[i].lfFaceName, LayoutCore::kFaceLen - 1);
        LayoutCore::WriteFontEntry(f, *entry);
    }
}
