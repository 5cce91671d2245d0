// The module's own lifetime: the threads it starts, the waits of the
// user-interface thread for them, and the module's image. The shell unloads
// the DLL right after the module's end; a thread still inside it (a pane's
// worker in a slow platform call) or a platform callback still due (a stream
// the platform would not close) would run unmapped code. What cannot be
// waited for within the bound keeps the image loaded for the process's life.
#pragma once
#include <windows.h>

#include <functional>

#include "QuillonDef.h"

// This DLL's instance: window classes belong to it, not to the program.
QUILLON_API HINSTANCE ThisModule();

// The bound of every wait of the user-interface thread for a thread or a
// platform call of the module: above the platform's own call time-out, so a
// platform that keeps to it is always waited for.
const DWORD kModuleWaitBoundMs = 15000;

// The module's end (from the window's destruction to the module's deletion)
// waits within one bound in all: WaitBoundMs is what is left of it then, the
// whole bound at any other time.
QUILLON_API void StartModuleEnd();
// Before the end: the program's window the module's page is drawn on and the
// page's place on it (client coordinates). The end's waits answer the
// operator's clicks on that window outside the page.
QUILLON_API void SetModuleArea(HWND programRoot, const RECT& area);
QUILLON_API void FinishModuleEnd();
QUILLON_API DWORD WaitBoundMs();

// The part of the end's bound kept for the platform's logout, which ends
// what the platform would not close: the calls before it (a stream's close,
// the wait for a worker inside one) are made only while one as slow as the
// slowest the end has seen still leaves it, so a platform that holds every
// close is still logged out of within the bound.
const DWORD kLogoutShareMs = 5000;
// During the end: whether a call before the logout still fits (true at any
// other time), and what of the bound is left for one, the share kept.
QUILLON_API bool EndHasTimeBeforeLogout();
QUILLON_API DWORD BeforeLogoutBoundMs();
// During the end: how long a call before the logout took (or was waited for).
QUILLON_API void NoteEndCallMs(DWORD ms);

// The module's start (its window's creation): its waits answer the
// operator's clicks on programRoot outside area (client coordinates), where
// the module's page will be, as the end's waits do.
QUILLON_API void StartModuleStart(HWND programRoot, const RECT& area);
QUILLON_API void FinishModuleStart();
// Between two steps of the start's work on the user-interface thread (its
// windows are built there): what is due for the operator is served as the
// start's waits serve it, so no step holds the window longer than itself.
// What is put off waits until FinishModuleStart. Nothing outside a start.
QUILLON_API void ServeOperatorDuringStart();

// The module's top window, once created: the waits below repaint the
// program's windows around it (the window the operator sees), never the
// module's own, which may be half torn down under the wait. Null when the
// module's page is drawn on the program's window: that window is repainted
// around the page's place.
QUILLON_API void SetModuleWindow(HWND main);

// Waits for h for at most boundMs, serving messages sent to the calling
// thread (the thread waited for may be sending to it) and, on the
// user-interface thread, repainting the program's windows. Input waits
// until the wait is over, except during the module's start and end: the operator's
// clicks on the program's window outside the module's page, its system
// keys and its menu are answered then. True when it ended.
QUILLON_API bool JoinServingSent(HANDLE h, DWORD boundMs);
// The same for a condition other threads make true (polled every 10 ms).
QUILLON_API bool WaitServingSent(const std::function<bool()>& done, DWORD boundMs);

// Enters cs as the two above wait (another thread may hold it across a slow
// platform call). True when entered; the caller leaves it.
QUILLON_API bool EnterServingSent(CRITICAL_SECTION* cs, DWORD boundMs);

// Runs work on a thread of the module's own and waits for it as
// JoinServingSent does: the platform's calls are never made on the
// user-interface thread. True when it ended within the bound; past it the
// thread stays recorded (WaitForModuleThreads) and what is described by why
// keeps the image loaded.
QUILLON_API bool RunOffUiThread(const std::function<void()>& work, DWORD boundMs, const char* why);

// Records a thread just started; the caller keeps or closes its handle as
// before (a copy is kept here).
QUILLON_API void TrackModuleThread(HANDLE thread);
// Waits, for at most boundMs in all, until every recorded thread has ended,
// serving sent messages meanwhile. The number still running after it; those
// stay recorded, and the image is kept loaded for them.
QUILLON_API int WaitForModuleThreads(DWORD boundMs);

// Keeps this DLL mapped for the rest of the process, whatever the shell
// frees: something of the platform may still call into it. Logged with why.
QUILLON_API void KeepModuleLoaded(const char* why);
// Whether that has happened.
QUILLON_API bool ModuleKeptLoaded();
