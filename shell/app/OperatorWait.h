// The user-interface thread's waits for another thread, made so that the
// operator's window stays answered: what another thread sends to it is
// served, the windows repainted, and the operator's keys and clicks answered
// where the owner says they may be; nothing else of the queue is taken (the
// main window's queued work stays for its own loop).
#pragma once
#include <windows.h>

#include <functional>

// For a key or click: true to answer it now; input it refuses is handed on
// once the wait is over. For a WM_PAINT: true to repaint that window now,
// else its repaint waits until the wait is over.
typedef std::function<bool(const MSG&)> InputFilter;

// A window whose repaint also draws the modules' pages (made or torn down
// under the wait): what is due outside page (client coordinates) is painted
// at once, the page's part once the wait is over.
struct PaintAround
{
    HWND window;
    RECT page;
};

// Waits for h for at most ms. On a thread without windows this is a plain
// wait. True when h was signalled.
bool WaitAnsweringOperator(HANDLE h, DWORD ms, const InputFilter& answers, const PaintAround* around = nullptr);
