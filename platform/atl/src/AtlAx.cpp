// The ActiveX host window classes.
#include "atl/AtlAx.h"

#include <cwchar>

namespace ATL {

namespace {

// Host windows turn their window text into a COM object at WM_CREATE and keep it in a window
// property until WM_NCDESTROY releases it. That property is the one link between the window
// procedure and CAxWindow, which stores nothing but the handle. A host created with the address of
// kEmptyHost as its parameter skips that step and is filled later through CreateControl. The
// calling thread must have initialised COM beforehand, since nothing here does.
const wchar_t kControlProp[] = L"AtliteAxControl";
// Creation parameter of a host made empty on purpose.
char kEmptyHost;

// Creates the object named by the window text; null when it cannot be made.
IUnknown* CreateControl(const wchar_t* name)
{
    if (!name || !*name)
        return nullptr;
    CLSID clsid;
    // The first character picks the lookup: "{0000..." is parsed as a CLSID, while
    // "No.Such.Control" is looked up as a ProgID.
    HRESULT hr = name[0] == L'{' ? CLSIDFromString(const_cast<LPOLESTR>(name), &clsid)
                                 : CLSIDFromProgID(name, &clsid);
    if (FAILED(hr))
        return nullptr;
    IUnknown* unk = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                          reinterpret_cast<void**>(&unk));
    return SUCCEEDED(hr) ? unk : nullptr;
}

LRESULT CALLBACK AxHostProc(HWND hWnd, UINT msg, WPARAM w, LPARAM l)
{
    switch (msg) {
    case WM_CREATE: {
        const CREATESTRUCTW* cs = reinterpret_cast<const CREATESTRUCTW*>(l);
        // The marker is recognised by its address. This test has to precede the name lookup: an
        // empty host has empty text, for which CreateControl answers null and creation would be
        // refused.
        if (cs && cs->lpCreateParams == &kEmptyHost)
            return 0;
        IUnknown* unk = CreateControl(cs ? cs->lpszName : nullptr);
        if (!unk) {
            wchar_t text[400];
            swprintf(text, 400, L"ActiveX host: control \"%ls\" is not available\n",
                     cs && cs->lpszName ? cs->lpszName : L"");
            OutputDebugStringW(text);
            return -1;   // CreateWindow answers null
        }
        // The reference moves into the property without an AddRef, matching the single Release at
        // WM_NCDESTROY.
        SetPropW(hWnd, kControlProp, unk);
        return 0;
    }
    case WM_NCDESTROY: {
        // This also runs after WM_CREATE has answered -1, when no property was set, hence the null
        // test.
        IUnknown* unk = static_cast<IUnknown*>(RemovePropW(hWnd, kControlProp));
        if (unk)
            unk->Release();
        break;
    }
    default:
        break;
    }
    return DefWindowProcW(hWnd, msg, w, l);
}

}  // namespace

BOOL AtlAxWinInit()
{
    HINSTANCE module = AtlGetModuleInstance();
    const wchar_t* names[] = {L"AtlAxWin90", L"AtlAxWinLic90"};
    BOOL ok = TRUE;
    for (const wchar_t* name : names) {
        WNDCLASSEXW have = {};
        have.cbSize = sizeof(have);
        // Create and CreateHost call this function each time, so a class that is already
        // registered is skipped.
        if (GetClassInfoExW(module, name, &have))
            continue;
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = AxHostProc;
        wc.hInstance = module;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = name;
        // Losing a race to another thread that registers the class after the check above still
        // counts as success.
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            ok = FALSE;
    }
    return ok;
}

HWND CAxWindow::Create(HWND parent, const RECT* rect, LPCWSTR control, DWORD style, DWORD exStyle, UINT_PTR id)
{
    if (!AtlAxWinInit())
        return nullptr;
    RECT rc = rect ? *rect : RECT{0, 0, 0, 0};
    // WM_CREATE runs inside this call, so a handle that comes back already has its control.
    m_hWnd = CreateWindowExW(exStyle, GetWndClassName(), control, style, rc.left, rc.top, rc.right - rc.left,
                             rc.bottom - rc.top, parent, (HMENU)id, AtlGetModuleInstance(), nullptr);
    return m_hWnd;
}

HWND CAxWindow::CreateHost(HWND parent, const RECT* rect, DWORD style, DWORD exStyle, UINT_PTR id)
{
    if (!AtlAxWinInit())
        return nullptr;
    RECT rc = rect ? *rect : RECT{0, 0, 0, 0};
    m_hWnd = CreateWindowExW(exStyle, GetWndClassName(), L"", style, rc.left, rc.top, rc.right - rc.left,
                             rc.bottom - rc.top, parent, (HMENU)id, AtlGetModuleInstance(), &kEmptyHost);
    return m_hWnd;
}

HRESULT CAxWindow::CreateControl(LPCWSTR control)
{
    if (!m_hWnd || !::IsWindow(m_hWnd))
        return E_HANDLE;
    // One control per host: overwriting the property would lose the reference it holds.
    if (GetPropW(m_hWnd, kControlProp))
        return E_UNEXPECTED;
    if (!control || !*control)
        return E_INVALIDARG;
    CLSID clsid;
    HRESULT hr = control[0] == L'{' ? CLSIDFromString(const_cast<LPOLESTR>(control), &clsid)
                                    : CLSIDFromProgID(control, &clsid);
    if (FAILED(hr))
        return hr;
    IUnknown* unk = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                          reinterpret_cast<void**>(&unk));
    if (FAILED(hr))
        return hr;
    if (!unk)
        return E_FAIL;
    SetPropW(m_hWnd, kControlProp, unk);
    return S_OK;
}

HRESULT CAxWindow::QueryControl(REFIID iid, void** out) const
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The property keeps its own reference; the caller receives a separate one from QueryInterface
    // and must release it.
    IUnknown* unk = m_hWnd ? static_cast<IUnknown*>(GetPropW(m_hWnd, kControlProp)) : nullptr;
    return unk ? unk->QueryInterface(iid, out) : E_FAIL;
}

}  // namespace ATL
