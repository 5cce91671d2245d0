/*
 * Reads a language file into a list of key and text pairs and answers lookups from it.
 * ResetLangFile has MSXML parse the file and checks its root, then empties the CPT_Map and adds a
 * pair for a res element that carries both attributes; GetLangStrByKey searches those pairs. The
 * strings are malloc copies that live until RemoveAll or InitMap frees them, so a text pointer
 * from a lookup must be used or copied before the next load or Release.
 */
#include "MuiImpl.h"

#include <windows.h>
#include <msxml.h>
#include <oleauto.h>

#include <cstdlib>
#include <cwchar>

namespace {

// The caller frees the copy with free(). Null when memory runs out; text itself must not be null,
// since wcslen reads it.
wchar_t* CopyText(const wchar_t* text)
{
    size_t n = wcslen(text) + 1;
    wchar_t* copy = static_cast<wchar_t*>(malloc(n * sizeof(wchar_t)));
    if (copy) memcpy(copy, text, n * sizeof(wchar_t));
    return copy;
}

const wchar_t kEmpty[] = L"";

// Releases a COM pointer when the scope ends.
template <typename T>
struct ComPtr
{
    T* p = nullptr;
    ~ComPtr() { if (p) p->Release(); }
    // Hands the raw slot to calls that return an interface. A pointer already held is not released
    // first, so fill each ComPtr only once.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

// The attribute's text, or false when it is missing or not a text.
bool GetAttributeText(IXMLDOMElement* element, const wchar_t* name, BSTR* text)
{
    *text = NULL;
    // A BSTR carries its length in front of the characters, so a plain wide literal cannot stand
    // in for one.
    BSTR attrName = SysAllocString(name);
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = attrName ? element->getAttribute(attrName, &value) : E_OUTOFMEMORY;
    SysFreeString(attrName);
    // A missing attribute comes back as S_FALSE, which SUCCEEDED would let through; hence the
    // exact test for S_OK.
    if (hr != S_OK || value.vt != VT_BSTR) {
        VariantClear(&value);
        return false;
    }
    *text = value.bstrVal;   // ownership moves to the caller
    return true;
}

}  // namespace

CPT_Map::CPT_Map() : m_pPairs(nullptr), m_nCapacity(0), m_nCount(0) {}

// An array that is already large enough is kept. If calloc fails the capacity becomes 0, and the
// next Add tries to allocate again.
void CPT_Map::InitMap(unsigned long capacity)
{
    // Must come before the free below: the strings are reached only through the array.
    RemoveAll(false);
    if (m_pPairs && m_nCapacity >= capacity) return;
    free(m_pPairs);
    m_pPairs = static_cast<PAIR*>(calloc(capacity ? capacity : 1, sizeof(PAIR)));
    m_nCapacity = m_pPairs ? capacity : 0;
}

void CPT_Map::RemoveAll(bool freeArray)
{
    for (int i = 0; i < m_nCount; ++i) {
        free(m_pPairs[i].key);
        free(m_pPairs[i].text);
    }
    m_nCount = 0;
    if (freeArray) {
        free(m_pPairs);
        m_pPairs = nullptr;
        m_nCapacity = 0;
    }
}

bool CPT_Map::Add(const wchar_t* key, const wchar_t* text)
{
    if (!key || !text) return false;
    // With 1024 pairs in 1024 places, the next Add moves to an array of 2048.
    if (static_cast<unsigned long>(m_nCount) >= m_nCapacity) {
        unsigned long capacity = m_nCapacity + GROW_PAIRS;
        PAIR* pairs = static_cast<PAIR*>(calloc(capacity, sizeof(PAIR)));
        // The old array is still in place here, so a failed growth loses no pairs.
        if (!pairs) return false;
        // the texts move with their pointers; only the array is new
        if (m_nCount) memcpy(pairs, m_pPairs, m_nCount * sizeof(PAIR));
        free(m_pPairs);
        m_pPairs = pairs;
        m_nCapacity = capacity;
    }
    PAIR pair = {CopyText(key), CopyText(text)};
    if (!pair.key || !pair.text) {
        free(pair.key);
        free(pair.text);
        return false;
    }
    m_pPairs[m_nCount++] = pair;
    return true;
}

// A linear search that ignores case. Add does not look for duplicates, so of two equal keys the
// one added first is found.
const wchar_t* CPT_Map::operator[](const wchar_t* key) const
{
    if (!key) return nullptr;
    for (int i = 0; i < m_nCount; ++i)
        if (_wcsicmp(m_pPairs[i].key, key) == 0) return m_pPairs[i].text;
    return nullptr;
}

CPT_Map& CPT_Map::operator=(const CPT_Map& other)
{
    m_pPairs = other.m_pPairs;
    m_nCapacity = other.m_nCapacity;
    m_nCount = other.m_nCount;
    return *this;
}

CMuiImpl::CMuiImpl() : m_bLoaded(false) {}

CMuiImpl::CMuiImpl(const CMuiImpl& other) : m_map(), m_bLoaded(other.m_bLoaded) { m_map = other.m_map; }

CMuiImpl& CMuiImpl::operator=(const CMuiImpl& other)
{
    m_map = other.m_map;
    m_bLoaded = other.m_bLoaded;
    return *this;
}

CMuiImpl::~CMuiImpl() {}

bool CMuiImpl::ResetLangFile(const wchar_t* path)
{
    if (!path) return false;
    ComPtr<IXMLDOMDocument> doc;
    if (FAILED(CoCreateInstance(CLSID_DOMDocument, NULL, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                reinterpret_cast<void**>(&doc))))
        return false;
    // Makes load return only after the whole document has been parsed.
    doc->put_async(VARIANT_FALSE);
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(path);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    HRESULT hr = source.bstrVal ? doc->load(source, &loaded) : E_OUTOFMEMORY;
    VariantClear(&source);
    // A file that is missing or not well-formed can give S_FALSE, which is no failure code, so the
    // loaded flag is tested too.
    if (FAILED(hr) || loaded != VARIANT_TRUE) return false;

    ComPtr<IXMLDOMElement> root;
    if (doc->get_documentElement(&root) != S_OK || !root.p) return false;
    BSTR rootName = NULL;
    bool isLanguageFile = SUCCEEDED(root->get_nodeName(&rootName)) && rootName &&
                          _wcsicmp(rootName, MUI_ROOT_ELEMENT) == 0;
    SysFreeString(rootName);
    if (!isLanguageFile) return false;

    // The checks that can reject the file lie above this point; from here on the old pairs are
    // gone.
    m_bLoaded = false;
    m_map.InitMap(CPT_Map::GROW_PAIRS);
    ComPtr<IXMLDOMNodeList> children;
    long count = 0;
    if (SUCCEEDED(root->get_childNodes(&children)) && children.p) children->get_length(&count);
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> node;
        if (children->get_item(i, &node) != S_OK || !node.p) continue;
        DOMNodeType type;
        // White space between elements can appear as text nodes, which are skipped here.
        if (FAILED(node->get_nodeType(&type)) || type != NODE_ELEMENT) continue;
        BSTR name = NULL;
        bool isRes = SUCCEEDED(node->get_nodeName(&name)) && name && _wcsicmp(name, MUI_RES_ELEMENT) == 0;
        SysFreeString(name);
        if (!isRes) continue;   // Fonts and anything else belong to other readers
        ComPtr<IXMLDOMElement> element;
        if (FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element)))) continue;
        BSTR key = NULL, text = NULL;
        // When the value is missing, key is already allocated; both strings are therefore freed
        // below whatever the outcome.
        if (GetAttributeText(element.p, MUI_KEY_ATTRIBUTE, &key) &&
            GetAttributeText(element.p, MUI_VALUE_ATTRIBUTE, &text))
            m_map.Add(key ? key : L"", text ? text : L"");   // an empty BSTR may come as null
        SysFreeString(key);
        SysFreeString(text);
    }
    m_bLoaded = true;
    return true;
}

const wchar_t* CMuiImpl::GetLangStrByKey(const wchar_t* key) const
{
    if (!m_bLoaded) return kEmpty;
    const wchar_t* text = m_map[key];
    return text ? text : kEmpty;
}

bool CMuiImpl::HasLoadLangFile() const { return m_bLoaded; }

// m_bLoaded stays as it was; after this a lookup finds no pair and gives the empty text.
void CMuiImpl::Release(bool freeArray) { m_map.RemoveAll(freeArray); }
