/*
 * Pairs one run record with one window timer. Start fills the record once SetTimer has succeeded,
 * and TimerProc passes each tick to the recorded callback. Stop kills the timer and blanks the
 * record, so a late tick finds nothing to call.
 */
#include "ctrls/ScrollRepeat.h"

namespace {

struct RepeatRun
{
    int running;
    CHMICtrlBase* bar;
    int back;
    HWND hwnd;
    CScrollRepeat::TickProc tick;
};
RepeatRun g_run = {0, nullptr, 0, nullptr, nullptr};

}  // namespace

int CScrollRepeat::Start(CHMICtrlBase* bar, HWND hwnd, UINT periodMs, int back, TickProc tick)
{
    // Without a window SetTimer would make a thread timer of another id that
    // KillTimer(nullptr, 1289) never ends.
    if (!bar || !tick || !hwnd)
        return 0;
    // The same bar and direction keep the timer they have, so its period does not begin again; a
    // bar that turns round gets a new run.
    if (g_run.running) {
        if (g_run.bar == bar && g_run.back == back)
            return 1;
        Stop();
    }
    if (!SetTimer(hwnd, SCROLL_REPEAT_TIMER_ID, periodMs, TimerProc))
        return 0;
    g_run = RepeatRun{1, bar, back, hwnd, tick};
    return 1;
}

void CScrollRepeat::Stop()
{
    if (!g_run.running)
        return;
    KillTimer(g_run.hwnd, SCROLL_REPEAT_TIMER_ID);
    g_run = RepeatRun{0, nullptr, 0, nullptr, nullptr};
}

void CScrollRepeat::StopFor(const CHMICtrlBase* bar)
{
    if (g_run.running && g_run.bar == bar)
        Stop();
}

int CScrollRepeat::IsRunning()
{
    return g_run.running;
}

CHMICtrlBase* CScrollRepeat::GetBar()
{
    return g_run.running ? g_run.bar : nullptr;
}

int CScrollRepeat::IsBack()
{
    return g_run.back;
}

void CALLBACK CScrollRepeat::TimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_run.running && g_run.bar && g_run.tick)
        g_run.tick(g_run.bar, g_run.back);
}
