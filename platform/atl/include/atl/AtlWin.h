// Our own small window-class layer: message maps with chaining, a window
// handle wrapper, window implementations over a class registered by the
// module (or superclassing an existing class, or subclassing a window), and
// modal dialogs over a dialog template. Everything runs on the thread that
// created the window. The object of a window is found through a window
// property, so the window procedure needs no generated code.
#pragma once
#include <windows.h>

namespace ATL {

// The module this layer is compiled into: its classes are registered under
// it and its dialog templates are read from it.
HINSTANCE AtlGetModuleInstance();
inline HINSTANCE AtlGetResourceInstance() { return AtlGetModuleInstance(); }

// The object whose window the calling thread is creating; handed from
// Create/DoModal to the first message of the new window.
void AtlSetCreatingObject(void* object);
void* AtlTakeCreatingObject();
// Name of the window property that holds a window's object.
const wchar_t* AtlThisProp();

class CMessageMap
{
public:
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) = 0;
};

// A window handle and the calls on it that the framework makes.
class CWindow
{
public:
    HWND m_hWnd;

    CWindow(HWND hWnd = nullptr) : m_hWnd(hWnd) {}
    operator HWND() const { return m_hWnd; }
    void Attach(HWND hWnd) { m_hWnd = hWnd; }
    HWND Detach()
    {
        HWND h = m_hWnd;
        m_hWnd = nullptr;
        return h;
    }
    BOOL IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
    BOOL DestroyWindow()
    {
        if (!::DestroyWindow(m_hWnd))
            return FALSE;
        m_hWnd = nullptr;
        return TRUE;
    }
    LRESULT SendMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageW(m_hWnd, msg, w, l); }
    BOOL PostMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageW(m_hWnd, msg, w, l); }
    BOOL ShowWindow(int cmd) const { return ::ShowWindow(m_hWnd, cmd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) const { return ::EnableWindow(m_hWnd, enable); }
    HWND SetFocus() const { return ::SetFocus(m_hWnd); }
    BOOL GetClientRect(RECT* rc) const { return ::GetClientRect(m_hWnd, rc); }
    BOOL GetWindowRect(RECT* rc) const { return ::GetWindowRect(m_hWnd, rc); }
    BOOL MoveWindow(const RECT* rc, BOOL repaint = TRUE) const
    {
        return ::MoveWindow(m_hWnd, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, repaint);
    }
    BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) const
    {
        return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
    }
    BOOL SetWindowText(const wchar_t* text) const { return ::SetWindowTextW(m_hWnd, text); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    HWND GetParent() const { return ::GetParent(m_hWnd); }
    DWORD GetStyle() const { return (DWORD)::GetWindowLongPtrW(m_hWnd, GWL_STYLE); }
    DWORD GetExStyle() const { return (DWORD)::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE); }
    void SetFont(HFONT font, BOOL redraw = TRUE) const { ::SendMessageW(m_hWnd, WM_SETFONT, (WPARAM)font, redraw); }
    HFONT GetFont() const { return (HFONT)::SendMessageW(m_hWnd, WM_GETFONT, 0, 0); }
    BOOL Invalidate(BOOL erase = TRUE) const { return ::InvalidateRect(m_hWnd, nullptr, erase); }
    // Centres over the given window (else the owner or parent), or over the
    // work area without one; the result is kept inside the work area.
    BOOL CenterWindow(HWND center = nullptr) const;
};

template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0>
class CWinTraits
{
public:
    static DWORD GetWndStyle(DWORD style) { return style == 0 ? t_dwStyle : style; }
    static DWORD GetWndExStyle(DWORD exStyle) { return exStyle == 0 ? t_dwExStyle : exStyle; }
};

typedef CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0> CControlWinTraits;
typedef CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE>
    CFrameWinTraits;
typedef CWinTraits<0, 0> CNullTraits;

// A window class the module registers once: its own, or a superclass of an
// existing class (m_lpszOrigName), whose procedure then handles what the
// implementation leaves.
struct CWndClassInfo
{
    WNDCLASSEXW m_wc;
    LPCWSTR m_lpszOrigName;
    WNDPROC pWndProc;           // the original class's procedure (superclass)
    LPCWSTR m_lpszCursorID;
    BOOL m_bSystemCursor;
    ATOM m_atom;
    wchar_t m_szAutoName[40];   // a generated name for classes declared without one

    // Registers on first use; *superProc receives the procedure for unhandled
    // messages. 0 when the class cannot be registered.
    ATOM Register(WNDPROC* superProc, WNDPROC startProc);
};

// Window procedures and life cycle shared by every implementation class.
template <class TBase = CWindow>
class CWindowImplRoot : public TBase, public CMessageMap
{
public:
    const MSG* m_pCurrentMsg;
    bool m_bDestroyed;   // the window went while one of its messages was still running

    CWindowImplRoot() : m_pCurrentMsg(nullptr), m_bDestroyed(false) {}
    virtual ~CWindowImplRoot() {}
    const MSG* GetCurrentMessage() const { return m_pCurrentMsg; }
};

template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImplBaseT : public CWindowImplRoot<TBase>
{
public:
    WNDPROC m_pfnSuperWindowProc;

    CWindowImplBaseT() : m_pfnSuperWindowProc(::DefWindowProcW) {}
    virtual WNDPROC GetWindowProc() { return WindowProc; }
    // Called after the window's last message; the object may delete itself here.
    virtual void OnFinalMessage(HWND) {}

    static DWORD GetWndStyle(DWORD style) { return TWinTraits::GetWndStyle(style); }
    static DWORD GetWndExStyle(DWORD exStyle) { return TWinTraits::GetWndExStyle(exStyle); }

    LRESULT DefWindowProc(UINT msg, WPARAM w, LPARAM l)
    {
        return ::CallWindowProcW(m_pfnSuperWindowProc, this->m_hWnd, msg, w, l);
    }
    LRESULT DefWindowProc()
    {
        const MSG* m = this->m_pCurrentMsg;
        return m ? DefWindowProc(m->message, m->wParam, m->lParam) : 0;
    }

    // Takes over an existing window: its messages come here first and go on to
    // its own procedure.
    BOOL SubclassWindow(HWND hWnd)
    {
        if (this->m_hWnd || !::IsWindow(hWnd))
            return FALSE;
        ::SetPropW(hWnd, AtlThisProp(), static_cast<CWindowImplBaseT*>(this));
        WNDPROC old = (WNDPROC)::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, (LONG_PTR)GetWindowProc());
        if (!old) {
            ::RemovePropW(hWnd, AtlThisProp());
            return FALSE;
        }
        m_pfnSuperWindowProc = old;
        this->m_hWnd = hWnd;
        return TRUE;
    }
    // Gives the window its own procedure back (only while ours is installed).
    HWND UnsubclassWindow(BOOL force = FALSE)
    {
        HWND h = this->m_hWnd;
        if (!h)
            return nullptr;
        if ((WNDPROC)::GetWindowLongPtrW(h, GWLP_WNDPROC) != GetWindowProc() && !force)
            return nullptr;
        ::SetWindowLongPtrW(h, GWLP_WNDPROC, (LONG_PTR)m_pfnSuperWindowProc);
        ::RemovePropW(h, AtlThisProp());
        m_pfnSuperWindowProc = ::DefWindowProcW;
        this->m_hWnd = nullptr;
        return h;
    }

    static LRESULT CALLBACK StartWindowProc(HWND hWnd, UINT msg, WPARAM w, LPARAM l)
    {
        CWindowImplBaseT* self = static_cast<CWindowImplBaseT*>(AtlTakeCreatingObject());
        if (!self)
            return ::DefWindowProcW(hWnd, msg, w, l);
        self->m_hWnd = hWnd;
        ::SetPropW(hWnd, AtlThisProp(), self);
        WNDPROC proc = self->GetWindowProc();
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, (LONG_PTR)proc);
        return proc(hWnd, msg, w, l);
    }

    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT msg, WPARAM w, LPARAM l)
    {
        CWindowImplBaseT* self = static_cast<CWindowImplBaseT*>(::GetPropW(hWnd, AtlThisProp()));
        if (!self)
            return ::DefWindowProcW(hWnd, msg, w, l);
        MSG current = {hWnd, msg, w, l, 0, {0, 0}};
        const MSG* outer = self->m_pCurrentMsg;
        self->m_pCurrentMsg = &current;
        LRESULT result = 0;
        BOOL handled = self->ProcessWindowMessage(hWnd, msg, w, l, result, 0);
        if (!handled)
            result = ::CallWindowProcW(self->m_pfnSuperWindowProc, hWnd, msg, w, l);
        if (msg == WM_NCDESTROY) {
            // The window is gone: unhook now; the object hears of it once the
            // outermost of its messages has returned (it may delete itself then).
            if ((WNDPROC)::GetWindowLongPtrW(hWnd, GWLP_WNDPROC) == self->GetWindowProc())
                ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, (LONG_PTR)self->m_pfnSuperWindowProc);
            ::RemovePropW(hWnd, AtlThisProp());
            self->m_hWnd = nullptr;
            self->m_bDestroyed = true;
        }
        self->m_pCurrentMsg = outer;
        if (self->m_bDestroyed && !outer) {
            self->m_bDestroyed = false;
            self->OnFinalMessage(hWnd);
        }
        return result;
    }

protected:
    HWND CreateWithAtom(HWND parent, const RECT* rect, LPCWSTR name, DWORD style, DWORD exStyle, UINT_PTR idOrMenu,
                        ATOM atom, LPVOID param)
    {
        if (!atom || this->m_hWnd)
            return nullptr;
        int x = CW_USEDEFAULT, y = CW_USEDEFAULT, cx = CW_USEDEFAULT, cy = CW_USEDEFAULT;
        if (rect) {
            x = rect->left;
            y = rect->top;
            cx = rect->right - rect->left;
            cy = rect->bottom - rect->top;
        }
        AtlSetCreatingObject(static_cast<CWindowImplBaseT*>(this));
        HWND h = ::CreateWindowExW(exStyle, MAKEINTATOM(atom), name, style, x, y, cx, cy, parent, (HMENU)idOrMenu,
                                   AtlGetModuleInstance(), param);
        AtlTakeCreatingObject();   // not taken when creation failed early
        return h;
    }
};

// A window implementation: T declares its class (DECLARE_WND_CLASS_EX or
// DECLARE_WND_SUPERCLASS) and its message map.
template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase, TWinTraits>
{
public:
    static CWndClassInfo& GetWndClassInfo()
    {
        static CWndClassInfo wc = {{sizeof(WNDCLASSEXW), CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, nullptr, 0, 0, nullptr,
                                    nullptr, nullptr, (HBRUSH)(COLOR_WINDOW + 1), nullptr, nullptr, nullptr},
                                   nullptr, nullptr, IDC_ARROW, TRUE, 0, {0}};
        return wc;
    }

    HWND Create(HWND parent, const RECT* rect = nullptr, LPCWSTR name = nullptr, DWORD style = 0,
                DWORD exStyle = 0, UINT_PTR idOrMenu = 0, LPVOID param = nullptr)
    {
        typedef CWindowImplBaseT<TBase, TWinTraits> Base;
        ATOM atom = T::GetWndClassInfo().Register(&this->m_pfnSuperWindowProc, &Base::StartWindowProc);
        return this->CreateWithAtom(parent, rect, name, T::GetWndStyle(style), T::GetWndExStyle(exStyle), idOrMenu,
                                    atom, param);
    }
};

// Dialogs over a template of this module (T::IDD).
template <class TBase = CWindow>
class CDialogImplBaseT : public CWindowImplRoot<TBase>
{
public:
    virtual DLGPROC GetDialogProc() { return DialogProc; }
    virtual void OnFinalMessage(HWND) {}

    static INT_PTR CALLBACK StartDialogProc(HWND hWnd, UINT msg, WPARAM w, LPARAM l)
    {
        CDialogImplBaseT* self = static_cast<CDialogImplBaseT*>(AtlTakeCreatingObject());
        if (!self)
            return FALSE;
        self->m_hWnd = hWnd;
        ::SetPropW(hWnd, AtlThisProp(), self);
        DLGPROC proc = self->GetDialogProc();
        ::SetWindowLongPtrW(hWnd, DWLP_DLGPROC, (LONG_PTR)proc);
        return proc(hWnd, msg, w, l);
    }

    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT msg, WPARAM w, LPARAM l)
    {
        CDialogImplBaseT* self = static_cast<CDialogImplBaseT*>(::GetPropW(hWnd, AtlThisProp()));
        if (!self)
            return FALSE;
        MSG current = {hWnd, msg, w, l, 0, {0, 0}};
        const MSG* outer = self->m_pCurrentMsg;
        self->m_pCurrentMsg = &current;
        LRESULT result = 0;
        BOOL handled = self->ProcessWindowMessage(hWnd, msg, w, l, result, 0);
        if (msg == WM_NCDESTROY) {
            ::RemovePropW(hWnd, AtlThisProp());
            self->m_hWnd = nullptr;
            self->m_bDestroyed = true;
        }
        self->m_pCurrentMsg = outer;
        if (self->m_bDestroyed) {
            if (!outer) {
                self->m_bDestroyed = false;
                self->OnFinalMessage(hWnd);
            }
            return FALSE;
        }
        if (!handled)
            return FALSE;
        switch (msg) {
        // These answer through the procedure's own result.
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_INITDIALOG:
        case WM_QUERYDRAGICON:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            return (INT_PTR)result;
        default:
            ::SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, result);
            return TRUE;
        }
    }
};

template <class T, class TBase = CWindow>
class CDialogImpl : public CDialogImplBaseT<TBase>
{
public:
    // Runs the dialog modally; its end code, or -1 when it could not be created.
    INT_PTR DoModal(HWND parent = ::GetActiveWindow(), LPARAM initParam = 0)
    {
        if (this->m_hWnd)
            return -1;
        AtlSetCreatingObject(static_cast<CDialogImplBaseT<TBase>*>(this));
        INT_PTR r = ::DialogBoxParamW(AtlGetResourceInstance(), MAKEINTRESOURCEW(T::IDD), parent,
                                      &CDialogImplBaseT<TBase>::StartDialogProc, initParam);
        AtlTakeCreatingObject();
        return r;
    }
    BOOL EndDialog(int code) { return ::EndDialog(this->m_hWnd, code); }
};

}  // namespace ATL

// Message map: one ProcessWindowMessage built from handler lines. A handler
// clears bHandled to let the message go on to later lines and, at the end, to
// the default procedure. CHAIN_MSG_MAP hands the message to a base's map.
#define BEGIN_MSG_MAP(theClass)                                                                                  \
public:                                                                                                          \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,             \
                              DWORD dwMsgMapID = 0)                                                              \
    {                                                                                                            \
        BOOL bHandled = TRUE;                                                                                    \
        (void)hWnd;                                                                                              \
        (void)uMsg;                                                                                              \
        (void)wParam;                                                                                            \
        (void)lParam;                                                                                            \
        (void)lResult;                                                                                           \
        (void)bHandled;                                                                                          \
        switch (dwMsgMapID) {                                                                                    \
        case 0:

#define ALT_MSG_MAP(msgMapID) \
    break;                    \
    case msgMapID:

#define MESSAGE_HANDLER(msg, func)                            \
    if (uMsg == (msg)) {                                      \
        bHandled = TRUE;                                      \
        lResult = func(uMsg, wParam, lParam, bHandled);       \
        if (bHandled)                                         \
            return TRUE;                                      \
    }

#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)        \
    if (uMsg >= (msgFirst) && uMsg <= (msgLast)) {            \
        bHandled = TRUE;                                      \
        lResult = func(uMsg, wParam, lParam, bHandled);       \
        if (bHandled)                                         \
            return TRUE;                                      \
    }

#define COMMAND_ID_HANDLER(id, func)                                                  \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == (id)) {                               \
        bHandled = TRUE;                                                              \
        lResult = func(HIWORD(wParam), LOWORD(wParam), (HWND)lParam, bHandled);       \
        if (bHandled)                                                                 \
            return TRUE;                                                              \
    }

#define COMMAND_HANDLER(id, code, func)                                                        \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == (id) && HIWORD(wParam) == (code)) {            \
        bHandled = TRUE;                                                                       \
        lResult = func(HIWORD(wParam), LOWORD(wParam), (HWND)lParam, bHandled);                \
        if (bHandled)                                                                          \
            return TRUE;                                                                       \
    }

#define NOTIFY_HANDLER(id, cd, func)                                                                   \
    if (uMsg == WM_NOTIFY && ((LPNMHDR)lParam)->idFrom == (UINT_PTR)(id) &&                            \
        ((LPNMHDR)lParam)->code == (UINT)(cd)) {                                                       \
        bHandled = TRUE;                                                                               \
        lResult = func((int)wParam, (LPNMHDR)lParam, bHandled);                                        \
        if (bHandled)                                                                                  \
            return TRUE;                                                                               \
    }

#define CHAIN_MSG_MAP(theChainClass)                                                         \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0))        \
        return TRUE;

#define CHAIN_MSG_MAP_MEMBER(theChainMember)                                                \
    if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0))      \
        return TRUE;

#define END_MSG_MAP() \
    break;            \
    default:          \
        break;        \
        }             \
        return FALSE; \
        }

// Class declarations for CWindowImpl subclasses.
#define DECLARE_WND_CLASS_EX(WndClassName, classStyle, bkgnd)                                                   \
    static ATL::CWndClassInfo& GetWndClassInfo()                                                                \
    {                                                                                                           \
        static ATL::CWndClassInfo wc = {{sizeof(WNDCLASSEXW), (classStyle), nullptr, 0, 0, nullptr, nullptr,    \
                                         nullptr, (HBRUSH)(INT_PTR)((bkgnd) + 1), nullptr, (WndClassName),      \
                                         nullptr},                                                              \
                                        nullptr, nullptr, IDC_ARROW, TRUE, 0, {0}};                             \
        return wc;                                                                                              \
    }

#define DECLARE_WND_CLASS(WndClassName) \
    DECLARE_WND_CLASS_EX(WndClassName, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)

#define DECLARE_WND_SUPERCLASS(WndClassName, OrigWndClassName)                                                  \
    static ATL::CWndClassInfo& GetWndClassInfo()                                                                \
    {                                                                                                           \
        static ATL::CWndClassInfo wc = {{sizeof(WNDCLASSEXW), 0, nullptr, 0, 0, nullptr, nullptr, nullptr,     \
                                         nullptr, nullptr, (WndClassName), nullptr},                            \
                                        (OrigWndClassName), nullptr, nullptr, TRUE, 0, {0}};                    \
        return wc;                                                                                              \
    }
