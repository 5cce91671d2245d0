// Helpers of the plug-in's window tests: the module's layout and language
// loaded from the source tree, finding this thread's framework windows, and
// driving a modal window from a timer that runs inside its loop.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <string>

#include "CtrlBase.h"
#include "Frame.h"
#include "XApp.h"

namespace plugin_test {

// The plug-in's own resource files in the source tree, as Windows paths.
std::wstring ResLayout();
std::wstring ResLanguage(const wchar_t* file = L"Quillon_Lang.xml");

// The topmost visible top-level framework window of this thread.
HWND FindThreadWindow();

// A click on the centre of a control of the page a top-level window shows.
void ClickCtrl(HWND window, CHMICtrlBase* ctrl);
void ClickAt(HWND window, int x, int y);

// Runs act once a visible framework window of this thread exists, from a
// timer inside whatever loop runs then (a modal box's). When no window shows
// or act leaves it open, the window is closed after boundMs and *timedOut set.
class ModalDriver
{
public:
    ModalDriver(std::function<void(HWND)> act, DWORD boundMs = 30000);
    ~ModalDriver();
    bool acted() const { return m_acted; }
    bool timedOut() const { return m_timedOut; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    std::function<void(HWND)> m_act;
    DWORD m_start, m_bound;
    bool m_acted = false, m_timedOut = false;
    UINT_PTR m_timer;
    HWND m_hWnd = nullptr;
};

// Pumps this thread's messages until done() or boundMs passed; false on time-out.
bool PumpUntil(const std::function<bool()>& done, DWORD boundMs);

}  // namespace plugin_test
