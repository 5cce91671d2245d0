// Module instance, the creating-object hand-over, class registration and
// window centring of the window-class layer.
#include "atl/AtlWin.h"

#include <cwchar>

namespace ATL {

namespace {
// One hand-over per thread: a window is created on the thread that asked.
thread_local void* t_creating = nullptr;
}  // namespace

// Passes its own address to find the module that contains this code, so the answer is right in a
// DLL as well as in an executable. The reference count is left alone, so no FreeLibrary is owed. A
// failed lookup is not cached and is tried again on the next call.
HINSTANCE AtlGetModuleInstance()
{
    static HINSTANCE s_module = nullptr;
    if (!s_module) {
        HMODULE h = nullptr;
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCWSTR>(&AtlGetModuleInstance), &h))
            s_module = h;
    }
    return s_module;
}

void AtlSetCreatingObject(void* object)
{
    t_creating = object;
}

// Reading also clears, so an object is claimed once. Without that, the next window created on this
// thread could attach itself to a stale pointer.
void* AtlTakeCreatingObject()
{
    void* o = t_creating;
    t_creating = nullptr;
    return o;
}

const wchar_t* AtlThisProp()
{
    return L"AtliteWindowObject";
}

// Works on a copy of m_wc and remembers the atom, so later windows of the class only fetch the
// procedure for unhandled messages. The class itself gets startProc, which replaces itself on each
// window at its first message.
ATOM CWndClassInfo::Register(WNDPROC* superProc, WNDPROC startProc)
{
    if (m_atom) {
        if (superProc && pWndProc)
            *superProc = pWndProc;
        return m_atom;
    }
    HINSTANCE module = AtlGetModuleInstance();
    WNDCLASSEXW wc = m_wc;
    wc.cbSize = sizeof(wc);
    if (m_lpszOrigName) {
        // Superclass: everything of the original class but name, module and procedure.
        WNDCLASSEXW orig = {};
        orig.cbSize = sizeof(orig);
        // System classes such as EDIT are found without a module; classes registered by this
        // module need the second lookup.
        if (!GetClassInfoExW(nullptr, m_lpszOrigName, &orig) && !GetClassInfoExW(module, m_lpszOrigName, &orig))
            return 0;
        pWndProc = orig.lpfnWndProc;
        LPCWSTR name = m_wc.lpszClassName;
        // The copy carries over the original's extra window bytes, which its procedure may rely
        // on, but also its name, so ours is put back.
        wc = orig;
        wc.cbSize = sizeof(wc);
        wc.lpszClassName = name;
        wc.lpszMenuName = nullptr;
    } else {
        pWndProc = ::DefWindowProcW;
        if (!wc.hCursor && m_lpszCursorID)
            wc.hCursor = LoadCursorW(m_bSystemCursor ? nullptr : module, m_lpszCursorID);
    }
    if (!wc.lpszClassName) {
        // The address of this structure keeps two unnamed classes in the module from colliding.
        swprintf(m_szAutoName, 40, L"Atlite:%p", (void*)this);
        wc.lpszClassName = m_szAutoName;
    }
    wc.hInstance = module;
    wc.lpfnWndProc = startProc;
    ATOM atom = RegisterClassExW(&wc);
    if (!atom && GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
        // Registered by an earlier load of this module under the same name.
        WNDCLASSEXW have = {};
        have.cbSize = sizeof(have);
        atom = (ATOM)GetClassInfoExW(module, wc.lpszClassName, &have);
    }
    m_atom = atom;
    if (atom && superProc)
        *superProc = pWndProc;
    return atom;
}

BOOL CWindow::CenterWindow(HWND center) const
{
    if (!::IsWindow(m_hWnd))
        return FALSE;
    const DWORD style = GetStyle();
    if (!center)
        center = (style & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
    RECT me, area, within;
    ::GetWindowRect(m_hWnd, &me);
    HMONITOR mon = ::MonitorFromWindow(center ? center : m_hWnd, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    if (mon && ::GetMonitorInfoW(mon, &mi))
        area = mi.rcWork;
    else
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    // A hidden or minimised owner has no useful position on screen, so the work area is used
    // instead.
    if (center && ::IsWindow(center) && !(style & WS_CHILD) && ::IsWindowVisible(center) && !::IsIconic(center))
        ::GetWindowRect(center, &within);
    else if (style & WS_CHILD && center)
        ::GetClientRect(center, &within);
    else
        within = area;
    const int w = me.right - me.left, h = me.bottom - me.top;
    // Midpoint less half the size: a span of 0 to 1000 and a width of 200 give 500 - 100 = 400.
    int x = (within.left + within.right) / 2 - w / 2;
    int y = (within.top + within.bottom) / 2 - h / 2;
    // Child coordinates are relative to the parent, so the screen-based work area does not apply
    // to them. The left and top tests come last so that an oversized window keeps its top left
    // corner visible: with an area of 0 to 800 and a width of 1000, x goes from -100 to -200 and
    // then to 0.
    if (!(style & WS_CHILD)) {
        if (x + w > area.right)
            x = area.right - w;
        if (x < area.left)
            x = area.left;
        if (y + h > area.bottom)
            y = area.bottom - h;
        if (y < area.top)
            y = area.top;
    }
    return ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace ATL
