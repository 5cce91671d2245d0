#include "ModuleThreads.h"

#include <vector>

#include "BaseWnd.h"
#include "LogWriter.h"
#include "PagePaint.h"
#include "ScopedCS.h"
#include "XWnd.h"

namespace {

CRITICAL_SECTION* ThreadsLock()
{
    static CRITICAL_SECTION* cs = [] {
        CRITICAL_SECTION* c = new CRITICAL_SECTION;
        InitializeCriticalSection(c);
        return c;
    }();
    return cs;
}

std::vector<HANDLE>& Threads()
{
    static std::vector<HANDLE> threads;
    return threads;
}

volatile LONG g_bKeptLoaded = 0;
volatile LONG g_bEnding = 0;
volatile LONG g_bStarting = 0;
volatile LONG g_nEndStart = 0;
// The slowest call before the logout the current end has seen, in ms.
volatile LONG g_nSlowestEndCall = 0;

bool Ended(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

// Written on the user-interface thread only (creation), read by its waits.
HWND g_hModuleMain = nullptr;
HWND g_hProgramRoot = nullptr;

// The program's window the module's page is drawn on, and where on it
// (client coordinates), as the start or the end began. Written on the
// user-interface thread only, before their waits.
HWND g_hEndRoot = nullptr;
RECT g_rcEndArea = {0, 0, 0, 0};

// A shown popup of the program's own (its menu) that its window owns: the
// module's popups have the same owner, but they are being made or torn down.
bool IsProgramPopup(HWND w)
{
    HWND top = w ? GetAncestor(w, GA_ROOT) : nullptr;
    if (!top || !g_hEndRoot || top == g_hEndRoot || GetWindow(top, GW_OWNER) != g_hEndRoot ||
        !IsWindowVisible(top) || !IsWindowEnabled(top))
        return false;
    wchar_t cls[32] = {0};
    GetClassNameW(top, cls, 32);
    if (wcscmp(cls, L"ToskarWindowClass") != 0)
        return false;
    void* object = GetPropW(top, ATL::AtlThisProp());
    if (!object)
        return false;
    typedef ATL::CWindowImplBaseT<ATL::CWindow, ATL::CWinTraits<0, 0>> Base;
    XWnd* xwnd = static_cast<CBaseWnd*>(static_cast<Base*>(object))->m_pOwner;
    return xwnd && xwnd->GetModule() != ThisModule();
}

bool IsProgramWindow(HWND w)
{
    if (IsProgramPopup(w))
        return true;
    if (!g_hProgramRoot || !IsWindow(g_hProgramRoot) || GetAncestor(w, GA_ROOT) != g_hProgramRoot)
        return false;
    // Before the module's window exists (its start) only the program's own
    // window: the module's windows are being made.
    if (!g_hModuleMain)
        return w == g_hProgramRoot;
    return w != g_hModuleMain && !IsChild(g_hModuleMain, w);
}

// Repaints what is due on this thread's windows of the program, outside
// the module; the module's windows are left for later (their repaint is
// asked for again once the wait is over).
void ServePaint(std::vector<HWND>* later)
{
    MSG msg;
    for (int i = 0; i < 64 && PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i) {
        if (msg.hwnd && IsProgramWindow(msg.hwnd)) {
            if (msg.hwnd == g_hEndRoot && !IsRectEmpty(&g_rcEndArea)) {
                // Its repaint would draw the page too, which is being made
                // or torn down: what is around it (caption, tab strip,
                // status bar) now, the page's part once the wait is over.
                if (PaintAroundPage(msg.hwnd, g_rcEndArea))
                    later->push_back(msg.hwnd);
            } else {
                DispatchMessageW(&msg);
            }
            continue;
        }
        if (!msg.hwnd)
            continue;
        RECT r;
        if (GetUpdateRect(msg.hwnd, &r, FALSE)) {
            later->push_back(msg.hwnd);
            ValidateRect(msg.hwnd, nullptr);
        }
    }
}

// During the module's start or end, on the user-interface thread: the operator's
// clicks on the program's window outside the module's page (its caption,
// tab strip, status bar), its system keys (Alt+F4) and its menu are answered; the main
// window queues for its own loop what would end or make modules. The rest
// may be meant for the module's page or windows, which are being made or
// torn down: it is handed on once the wait is over, as it always was.
bool AnswersInput()
{
    return (InterlockedCompareExchange(&g_bEnding, 0, 0) || InterlockedCompareExchange(&g_bStarting, 0, 0)) &&
           g_hEndRoot && IsWindow(g_hEndRoot) &&
           GetWindowThreadProcessId(g_hEndRoot, nullptr) == GetCurrentThreadId();
}

// The keys that open the window menu (Alt+Space, Alt or F10 alone, an Alt
// mnemonic): its modal loop would run inside the wait, dispatching what is
// posted and painting the module's half-made windows. Put off until the wait
// is over; Alt+F4 is answered.
bool OpensWindowMenu(const MSG& m)
{
    if (m.message == WM_SYSCHAR)
        return true;
    if (m.message == WM_SYSKEYDOWN)
        return m.wParam == VK_SPACE;
    if (m.message == WM_SYSKEYUP)
        return m.wParam == VK_MENU || m.wParam == VK_LMENU || m.wParam == VK_RMENU || m.wParam == VK_F10;
    return false;
}

bool AnswersNow(const MSG& m)
{
    if (OpensWindowMenu(m))
        return false;
    // What the program's menu does is its own, or queued by its window like the rest.
    if (IsProgramPopup(m.hwnd) && IsWindowEnabled(g_hEndRoot))
        return true;
    if (m.hwnd != g_hEndRoot || !IsWindowEnabled(g_hEndRoot))
        return false;
    if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST)
        return m.message == WM_SYSKEYDOWN || m.message == WM_SYSKEYUP || m.message == WM_SYSCHAR;
    if (m.message < WM_MOUSEFIRST || m.message > WM_MOUSELAST || m.message == WM_MOUSEWHEEL ||
        m.message == WM_MOUSEHWHEEL)
        return false;   // non-client, or the wheel's screen point
    const POINT pt = {(short)LOWORD(m.lParam), (short)HIWORD(m.lParam)};
    return !PtInRect(&g_rcEndArea, pt);
}

void ServeInput(std::vector<MSG>* later)
{
    const UINT ranges[][2] = {{WM_KEYFIRST, WM_KEYLAST}, {WM_MOUSEFIRST, WM_MOUSELAST},
                              {WM_NCMOUSEMOVE, WM_NCMBUTTONDBLCLK}};
    MSG msg;
    for (const auto& r : ranges) {
        for (int i = 0; i < 64 && PeekMessageW(&msg, nullptr, r[0], r[1], PM_REMOVE); ++i) {
            if (!AnswersNow(msg)) {
                later->push_back(msg);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

DWORD Remaining(DWORD start, DWORD boundMs)
{
    const DWORD spent = GetTickCount() - start;
    return spent >= boundMs ? 0 : boundMs - spent;
}

// Waits for count handles (none: only the time) for at most ms, serving
// messages sent to this thread and repainting the program's windows (on the
// user-interface thread). True when one was signalled.
bool WaitServing(DWORD count, HANDLE* handles, DWORD ms, std::vector<HWND>* later, std::vector<MSG>* inputLater)
{
    const DWORD start = GetTickCount();
    bool signalled = false;
    for (;;) {
        const bool input = AnswersInput() && inputLater;
        // Input already seen by an earlier peek wakes the wait too.
        const DWORD w = MsgWaitForMultipleObjectsEx(count, handles, Remaining(start, ms),
                                                    QS_SENDMESSAGE | QS_PAINT | (input ? QS_KEY | QS_MOUSE : 0),
                                                    input ? MWMO_INPUTAVAILABLE : 0);
        if (count > 0 && w < WAIT_OBJECT_0 + count) {
            signalled = true;
            break;
        }
        if (w != WAIT_OBJECT_0 + count)
            break;   // the time is up (or the handle is bad)
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        if (input)
            ServeInput(inputLater);
        ServePaint(later);
        if (Remaining(start, ms) == 0) {
            signalled = count > 0 && WaitForMultipleObjects(count, handles, FALSE, 0) < WAIT_OBJECT_0 + count;
            break;
        }
    }
    return signalled;
}

// The module's windows whose repaint a wait put off: asked for again once it
// is over; and the input it did not answer, handed on in order.
struct PutOffPaint
{
    std::vector<HWND> windows;
    std::vector<MSG> input;
    ~PutOffPaint()
    {
        for (const MSG& m : input) {
            if (IsWindow(m.hwnd))
                PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
        }
        for (HWND h : windows) {
            if (IsWindow(h))
                InvalidateRect(h, nullptr, FALSE);
        }
    }
};

// What the steps of a start put off, for the whole start (user-interface thread).
PutOffPaint* g_pStartLater = nullptr;

DWORD WINAPI RunWork(void* p)
{
    std::function<void()>* work = static_cast<std::function<void()>*>(p);
    (*work)();
    delete work;
    return 0;
}

}  // namespace

HINSTANCE ThisModule()
{
    HMODULE m = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &m);
    return m;
}

void SetModuleArea(HWND programRoot, const RECT& area)
{
    g_hEndRoot = programRoot;
    g_rcEndArea = area;
}

void SetModuleWindow(HWND main)
{
    g_hModuleMain = main;
    // A module whose page has no window of its own draws it on the program's
    // window: the program's window stays the one its start named.
    if (!main)
        return;
    g_hProgramRoot = GetAncestor(main, GA_ROOT);
    if (g_hProgramRoot == main)
        g_hProgramRoot = nullptr;   // no program window around it
}

bool RunOffUiThread(const std::function<void()>& work, DWORD boundMs, const char* why)
{
    std::function<void()>* copy = new std::function<void()>(work);
    HANDLE thread = CreateThread(nullptr, 0, RunWork, copy, 0, nullptr);
    if (!thread) {
        // No thread to be had: done here, as it always was.
        delete copy;
        CLogWriter::WriteFormat(L"RunOffUiThread: no thread (%lu); the work runs on the caller's", GetLastError());
        work();
        return true;
    }
    TrackModuleThread(thread);
    const bool ended = JoinServingSent(thread, boundMs);
    CloseHandle(thread);
    if (!ended)
        KeepModuleLoaded(why);
    return ended;
}

void StartModuleStart(HWND programRoot, const RECT& area)
{
    SetModuleArea(programRoot, area);
    // The module's window of an earlier start is gone; the new one is not made yet.
    g_hModuleMain = nullptr;
    g_hProgramRoot = programRoot;
    InterlockedExchange(&g_bStarting, 1);
}

void FinishModuleStart()
{
    InterlockedExchange(&g_bStarting, 0);
    // Handed on once the start's windows are all made.
    delete g_pStartLater;
    g_pStartLater = nullptr;
}

void ServeOperatorDuringStart()
{
    if (!InterlockedCompareExchange(&g_bStarting, 0, 0) || !g_hProgramRoot ||
        GetWindowThreadProcessId(g_hProgramRoot, nullptr) != GetCurrentThreadId())
        return;
    if (!g_pStartLater)
        g_pStartLater = new PutOffPaint;
    WaitServing(0, nullptr, 0, &g_pStartLater->windows, &g_pStartLater->input);
}

void StartModuleEnd()
{
    InterlockedExchange(&g_nSlowestEndCall, 0);
    InterlockedExchange(&g_nEndStart, (LONG)GetTickCount());
    InterlockedExchange(&g_bEnding, 1);
}

void FinishModuleEnd() { InterlockedExchange(&g_bEnding, 0); }

DWORD WaitBoundMs()
{
    if (!InterlockedCompareExchange(&g_bEnding, 0, 0))
        return kModuleWaitBoundMs;
    return Remaining((DWORD)InterlockedCompareExchange(&g_nEndStart, 0, 0), kModuleWaitBoundMs);
}

DWORD BeforeLogoutBoundMs()
{
    const DWORD left = WaitBoundMs();
    if (!InterlockedCompareExchange(&g_bEnding, 0, 0))
        return left;
    return left > kLogoutShareMs ? left - kLogoutShareMs : 0;
}

bool EndHasTimeBeforeLogout()
{
    if (!InterlockedCompareExchange(&g_bEnding, 0, 0))
        return true;
    return BeforeLogoutBoundMs() > (DWORD)InterlockedCompareExchange(&g_nSlowestEndCall, 0, 0);
}

void NoteEndCallMs(DWORD ms)
{
    if (!InterlockedCompareExchange(&g_bEnding, 0, 0))
        return;
    LONG seen = InterlockedCompareExchange(&g_nSlowestEndCall, 0, 0);
    while ((LONG)ms > seen) {
        const LONG was = InterlockedCompareExchange(&g_nSlowestEndCall, (LONG)ms, seen);
        if (was == seen)
            break;
        seen = was;
    }
}

bool JoinServingSent(HANDLE h, DWORD boundMs)
{
    if (!h || Ended(h))
        return true;
    PutOffPaint later;
    return WaitServing(1, &h, boundMs, &later.windows, &later.input);
}

bool WaitServingSent(const std::function<bool()>& done, DWORD boundMs)
{
    const DWORD start = GetTickCount();
    PutOffPaint later;
    while (!done()) {
        const DWORD left = Remaining(start, boundMs);
        if (left == 0)
            return false;
        WaitServing(0, nullptr, left < 10 ? left : 10, &later.windows, &later.input);
    }
    return true;
}

bool EnterServingSent(CRITICAL_SECTION* cs, DWORD boundMs)
{
    return WaitServingSent([cs] { return TryEnterCriticalSection(cs) != FALSE; }, boundMs);
}

void TrackModuleThread(HANDLE thread)
{
    if (!thread)
        return;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0)) {
        CLogWriter::WriteFormat(L"TrackModuleThread: the thread's handle could not be kept (%lu)", GetLastError());
        return;
    }
    CScopedCS<CRITICAL_SECTION> lock(ThreadsLock());
    std::vector<HANDLE>& all = Threads();
    // Those that ended meanwhile go, so the list stays as long as the running ones.
    for (size_t i = 0; i < all.size();) {
        if (Ended(all[i])) {
            CloseHandle(all[i]);
            all[i] = all.back();
            all.pop_back();
        } else {
            ++i;
        }
    }
    all.push_back(copy);
}

int WaitForModuleThreads(DWORD boundMs)
{
    const DWORD start = GetTickCount();
    bool logged = false;
    std::vector<HANDLE> left;
    for (;;) {
        std::vector<HANDLE> taken;
        {
            CScopedCS<CRITICAL_SECTION> lock(ThreadsLock());
            taken.swap(Threads());
        }
        if (taken.empty())
            break;
        for (HANDLE h : taken) {
            if (!Ended(h)) {
                if (!logged) {
                    logged = true;
                    CLogWriter::WriteFormat(L"The module waits for its threads to end");
                }
                if (!JoinServingSent(h, Remaining(start, boundMs))) {
                    left.push_back(h);
                    continue;
                }
            }
            CloseHandle(h);
        }
    }
    if (!left.empty()) {
        // The time waited, counted from the end's start when the bound is the
        // end's: the end's earlier waits spent part of it.
        DWORD since = start;
        if (InterlockedCompareExchange(&g_bEnding, 0, 0))
            since = (DWORD)InterlockedCompareExchange(&g_nEndStart, 0, 0);
        CLogWriter::WriteFormat(L"%u of the module's threads are still inside calls after %lu ms",
                                (unsigned)left.size(), GetTickCount() - since);
        CScopedCS<CRITICAL_SECTION> lock(ThreadsLock());
        Threads().insert(Threads().end(), left.begin(), left.end());
    }
    return (int)left.size();
}

void KeepModuleLoaded(const char* why)
{
    HMODULE pinned = nullptr;
    const BOOL ok = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                       reinterpret_cast<LPCWSTR>(&KeepModuleLoaded), &pinned);
    InterlockedExchange(&g_bKeptLoaded, 1);
    if (ok)
        CLogWriter::WriteFormat("The module stays loaded for the program's life: %s", why);
    else
        CLogWriter::WriteFormat("The module could not be kept loaded (%lu): %s", GetLastError(), why);
}

bool ModuleKeptLoaded() { return InterlockedCompareExchange(&g_bKeptLoaded, 0, 0) != 0; }
