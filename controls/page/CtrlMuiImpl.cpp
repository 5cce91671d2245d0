/*
 * Fills a keyed table of texts from an XML language file through MSXML and answers lookups from
 * it. ResetLangFile checks the document first, then lowers the ready flag, passes each res element
 * through GetAttrText to Add, and raises the flag again. GetLangStrByKey looks at that flag before
 * it goes to Find, so a lookup during a load gets the empty text. Add and Find fold the key the
 * same way before they touch the map, and they and Clear hold the one critical section while they
 * do.
 */
#include "page/CtrlMuiImpl.h"

#include <cstdlib>
#include <cwchar>
#include "ScopedCS.h"

namespace {

// Copies with malloc, so the result must go to free; null when memory runs out.
wchar_t* DupText(const wchar_t* s)
{
    size_t n = wcslen(s);
    wchar_t* d = static_cast<wchar_t*>(malloc((n + 1) * sizeof(wchar_t)));
    if (d)
        wmemcpy(d, s, n + 1);
    return d;
}

// The attribute as text, or false when absent.
bool GetAttrText(IXMLDOMElement* el, const wchar_t* name, std::wstring* out)
{
    BSTR bname = SysAllocString(name);
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = el->getAttribute(bname, &v);
    SysFreeString(bname);
    // getAttribute answers S_FALSE with a null variant for a missing attribute, which a mere
    // FAILED test would let through.
    bool ok = hr == S_OK && v.vt == VT_BSTR;
    if (ok)
        out->assign(v.bstrVal ? v.bstrVal : L"", v.bstrVal ? SysStringLen(v.bstrVal) : 0);
    VariantClear(&v);
    return ok;
}

}  // namespace

CMuiImpl::CMuiImpl()
{
    m_strMap.lock = new CRITICAL_SECTION;
    InitializeCriticalSection(m_strMap.lock);
    m_strMap.ready = false;
}

CMuiImpl::~CMuiImpl()
{
    // The owner clears first; entries left over are freed here all the same.
    Clear();
    DeleteCriticalSection(m_strMap.lock);
    delete m_strMap.lock;
}

// Only A to Z change, so the result does not depend on the locale: "Btn_OK" becomes "btn_ok",
// while an accented capital stays as it is. The key must not be null.
std::wstring CMuiImpl::FoldKey(const wchar_t* key)
{
    std::wstring k(key);
    for (auto& ch : k) {
        if (ch >= L'A' && ch <= L'Z')
            ch = (wchar_t)(ch - L'A' + L'a');
    }
    return k;
}

bool CMuiImpl::Add(const wchar_t* key, const wchar_t* text)
{
    if (!key || !text)
        return true;
    std::wstring folded = FoldKey(key);
    CScopedCS lock(m_strMap.lock);
    if (m_strMap.map.find(folded) == m_strMap.map.end()) {
        Entry* e = new Entry{DupText(key), DupText(text)};
        if (e->key && e->text) {
            m_strMap.map.emplace(folded, e);
        } else {
            // Either copy may have failed on its own; free accepts null, so both are released
            // without asking which one it was.
            free(e->key);
            free(e->text);
            delete e;
        }
    }
    return true;
}

// The pointer belongs to the table and outlives the lock: Add leaves a present entry alone, so the
// text stays put until Clear frees it.
const wchar_t* CMuiImpl::Find(const wchar_t* key)
{
    if (!key)
        return nullptr;
    std::wstring folded = FoldKey(key);
    const wchar_t* out = nullptr;
    CScopedCS lock(m_strMap.lock);
    auto it = m_strMap.map.find(folded);
    if (it != m_strMap.map.end())
        out = it->second->text;
    return out;
}

void CMuiImpl::Clear()
{
    CScopedCS lock(m_strMap.lock);
    for (auto& kv : m_strMap.map) {
        free(kv.second->key);
        free(kv.second->text);
        delete kv.second;
    }
    m_strMap.map.clear();
}

const wchar_t* CMuiImpl::GetLangStrByKey(const wchar_t* key)
{
    static const wchar_t kEmpty[] = L"";
    if (!m_strMap.ready)
        return kEmpty;
    const wchar_t* t = Find(key);
    return t ? t : kEmpty;
}

int CMuiImpl::ResetLangFile(const wchar_t* path, int* hasFonts, IXMLDOMNodeList** fonts)
{
    if (!path)
        return 0;
    IXMLDOMDocument* doc = nullptr;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &clsid)))
        return 0;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                reinterpret_cast<void**>(&doc))) || !doc)
        return 0;
    doc->put_async(VARIANT_FALSE);
    VARIANT src;
    VariantInit(&src);
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocString(path);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    HRESULT hr = doc->load(src, &loaded);
    VariantClear(&src);
    IXMLDOMElement* root = nullptr;
    // load reports a missing or malformed file through loaded, with a success code, so both are
    // tested.
    if (FAILED(hr) || loaded != VARIANT_TRUE || doc->get_documentElement(&root) != S_OK || !root) {
        doc->Release();
        return 0;
    }
    BSTR rootName = nullptr;
    bool isText = root->get_nodeName(&rootName) == S_OK && rootName && _wcsicmp(rootName, L"TEXT") == 0;
    SysFreeString(rootName);
    if (!isText) {
        root->Release();
        doc->Release();
        return 0;
    }

    m_strMap.ready = false;
    IXMLDOMNodeList* children = nullptr;
    long count = 0;
    if (root->get_childNodes(&children) == S_OK && children)
        children->get_length(&count);
    for (long i = 0; i < count; ++i) {
        IXMLDOMNode* node = nullptr;
        if (children->get_item(i, &node) != S_OK || !node)
            continue;
        DOMNodeType type = NODE_INVALID;
        node->get_nodeType(&type);
        BSTR name = nullptr;
        if (type == NODE_ELEMENT && node->get_nodeName(&name) == S_OK && name) {
            if (_wcsicmp(name, L"Fonts") == 0) {
                if (hasFonts && fonts) {
                    IXMLDOMNodeList* list = nullptr;
                    if (node->get_childNodes(&list) == S_OK && list) {
                        // A reference left by an earlier Fonts element, or passed in by the
                        // caller, is released here, so *fonts must be null or valid on entry.
                        // *hasFonts is written only when the element is found, so the caller
                        // presets it.
                        if (*fonts)
                            (*fonts)->Release();
                        *fonts = list;
                        *hasFonts = 1;
                    }
                }
            } else if (_wcsicmp(name, L"res") == 0) {
                IXMLDOMElement* el = nullptr;
                if (node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&el)) == S_OK && el) {
                    std::wstring key, value;
                    if (GetAttrText(el, L"keyname", &key) && GetAttrText(el, L"value", &value))
                        Add(key.c_str(), value.c_str());
                    el->Release();
                }
            }
        }
        SysFreeString(name);
        node->Release();
    }
    if (children)
        children->Release();
    root->Release();
    doc->Release();
    m_strMap.ready = true;
    return 1;
}
