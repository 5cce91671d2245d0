#include "OperatorWait.h"

#include <algorithm>
#include <vector>

#include "PagePaint.h"

namespace {

DWORD Remaining(DWORD start, DWORD ms)
{
    const DWORD spent = GetTickCount() - start;
    return spent >= ms ? 0 : ms - spent;
}

// What the wait put off: handed on, in order, once it is over.
struct PutOff
{
    std::vector<MSG> input;
    std::vector<HWND> paint;
    ~PutOff()
    {
        for (const MSG& m : input)
            if (IsWindow(m.hwnd)) PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
        for (HWND h : paint)
            if (IsWindow(h)) InvalidateRect(h, nullptr, FALSE);
    }
};

void PutOffPaint(HWND h, PutOff* later)
{
    if (std::find(later->paint.begin(), later->paint.end(), h) == later->paint.end()) later->paint.push_back(h);
}

// The keys that open the window menu (Alt+Space, Alt or F10 alone, an Alt
// mnemonic): its modal loop would run inside the wait, dispatching what is
// posted and painting the modules' half-made windows. Put off whatever the
// owner says; Alt+F4 is the owner's to answer.
bool OpensWindowMenu(const MSG& m)
{
    if (m.message == WM_SYSCHAR) return true;
    if (m.message == WM_SYSKEYDOWN) return m.wParam == VK_SPACE;
    if (m.message == WM_SYSKEYUP)
        return m.wParam == VK_MENU || m.wParam == VK_LMENU || m.wParam == VK_RMENU || m.wParam == VK_F10;
    return false;
}

void Serve(const InputFilter& answers, const PaintAround* around, PutOff* later)
{
    MSG msg;
    // What other threads send is served by the peek itself.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    const UINT ranges[][2] = {{WM_KEYFIRST, WM_KEYLAST}, {WM_MOUSEFIRST, WM_MOUSELAST},
                              {WM_NCMOUSEMOVE, WM_NCMBUTTONDBLCLK}};
    for (const auto& r : ranges) {
        for (int i = 0; i < 64 && PeekMessageW(&msg, nullptr, r[0], r[1], PM_REMOVE); ++i) {
            if (!msg.hwnd) continue;
            if (answers && !OpensWindowMenu(msg) && answers(msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            } else {
                later->input.push_back(msg);
            }
        }
    }
    for (int i = 0; i < 64 && PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i) {
        if (!msg.hwnd) continue;
        if (answers && answers(msg)) {
            DispatchMessageW(&msg);
            continue;
        }
        if (around && msg.hwnd == around->window) {
            if (PaintAroundPage(around->window, around->page)) PutOffPaint(around->window, later);
            continue;
        }
        RECT r;
        if (GetUpdateRect(msg.hwnd, &r, FALSE)) {
            later->paint.push_back(msg.hwnd);
            ValidateRect(msg.hwnd, nullptr);
        }
    }
}

}  // namespace

bool WaitAnsweringOperator(HANDLE h, DWORD ms, const InputFilter& answers, const PaintAround* around)
{
    if (!h) return true;
    if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) return true;
    PutOff later;
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD left = Remaining(start, ms);
        // Input already seen by an earlier peek wakes the wait too.
        const DWORD w = MsgWaitForMultipleObjectsEx(1, &h, left, QS_SENDMESSAGE | QS_PAINT | QS_KEY | QS_MOUSE,
                                                    MWMO_INPUTAVAILABLE);
        if (w == WAIT_OBJECT_0) return true;
        if (w != WAIT_OBJECT_0 + 1) return false;   // the time is up (or the handle is bad)
        Serve(answers, around, &later);
        if (Remaining(start, ms) == 0) return WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    }
}
