// The library's one auto-repeat run of the scroll bars (plain and relative):
// a flag, the bar, its direction, and timer 1289 on the bar's parent window.
// A bar of either kind that starts a run ends any other run first, so two
// bars never share the timer id with two states. UI thread only.
#pragma once
#include <windows.h>

#include "PallidorDef.h"

class CHMICtrlBase;

enum { SCROLL_REPEAT_TIMER_ID = 1289 };

class PALLIDOR_API CScrollRepeat
{
public:
    // Pages the bar once in the run's direction and ends the run when the
    // bar's own stop rules say so.
    typedef void (*TickProc)(CHMICtrlBase* bar, int back);

    // Starts a run for the bar (back: 1 backwards, 0 forwards). The same bar
    // and direction already running: nothing. Nothing is recorded when the
    // timer cannot be set. Returns nonzero while the bar's run is recorded.
    static int Start(CHMICtrlBase* bar, HWND hwnd, UINT periodMs, int back, TickProc tick);
    static void Stop();
    // Ends the run only when it belongs to the bar (a bar being destroyed).
    static void StopFor(const CHMICtrlBase* bar);
    static int IsRunning();
    static CHMICtrlBase* GetBar();
    static int IsBack();
    static void CALLBACK TimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
};
