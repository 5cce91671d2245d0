// A plug-in module that records what the shell delivers to it, for the
// shell's tests. Exports the six default module functions and its record.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>

#include "RecorderModule.h"
#include "fleet/BuildTreeInterfaces.h"
#include "session/ILoginInfo.h"

namespace {

RecorderState g_state;
// Guards the slot choice and the count in RecordVehicle; the other counters rely on interlocked
// operations or plain volatile writes.
CRITICAL_SECTION g_lock;
ICallBackLoginInfo* g_host = nullptr;
wchar_t g_id[32] = {0};

// nGps goes on counting past kMaxVehicles, while the pointers stop at the array's end: delivery
// 100001 raises the count and is not stored.
void RecordVehicle(void* vehicle)
{
    EnterCriticalSection(&g_lock);
    const LONG n = g_state.nGps;
    if (n < RecorderState::kMaxVehicles) g_state.vehicles[n] = vehicle;
    g_state.nGps = n + 1;
    LeaveCriticalSection(&g_lock);
    // Signalled after the count is raised, so a test woken by the event finds this delivery
    // already in nGps.
    if (g_state.hGpsEvent) SetEvent(g_state.hGpsEvent);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&g_lock);
        // Set at load, so a test can change the flags through Recorder_State before CreateModule;
        // 0 skips the registration.
        g_state.nRegisterFlags = MODULE_REG_GPS | MODULE_REG_COMMAND | MODULE_REG_POSITION;
    } else if (reason == DLL_PROCESS_DETACH) {
        DeleteCriticalSection(&g_lock);
    }
    return TRUE;
}

extern "C" {

__declspec(dllexport) RecorderState* Recorder_State() { return &g_state; }

__declspec(dllexport) void NewModule(int, int) { InterlockedIncrement(&g_state.nInit); }

__declspec(dllexport) int CreateModule(XWnd*, RECT, int id, ICallBackLoginInfo* host)
{
    // Which session the module starts on: the one a login ended has its tree built.
    ILoginInfo* login = nullptr;
    IBuildTreeManage* tree = nullptr;
    // Stays -1 when the host gives no login object or the login gives no tree.
    int built = -1;
    if (host) host->GetLoginObject(&login);
    if (login) login->GetBuildTreeManage(&tree);
    if (tree) tree->IsTreeBuilt(&built);
    // Written before nCreate is raised, so a test that waits for nCreate reads the value of that
    // creation.
    InterlockedExchange(&g_state.nTreeBuiltAtCreate, built);
    InterlockedIncrement(&g_state.nCreate);
    g_host = host;
    swprintf(g_id, 32, L"%d", id);
    if (host && g_state.nRegisterFlags) {
        BSTR name = SysAllocString(g_id);
        host->RegisterModule(&name, g_state.nRegisterFlags);
        SysFreeString(name);
    }
    return 0;
}

__declspec(dllexport) void ShowModule(int command, int)
{
    g_state.nLastShow = command;
}

__declspec(dllexport) void NotifyModule(int code, void* data)
{
    // The unsigned cast keeps the shift from dragging the sign along: 0xA8020000 gives kind
    // 0xA802, not 0xFFFFA802.
    const unsigned kind = (unsigned)code >> 16;
    if (kind == MODULE_KIND_BUS_UPDATE && (code & 0xFFFF) != 2) {
        InterlockedExchange(&g_state.nInDelivery, 1);
        RecordVehicle(data);
        if (g_state.nDelayMs) Sleep(g_state.nDelayMs);
        if (g_state.hEntered && g_state.hRelease) {
            // Stored before hEntered is set, so the woken test can read which thread is held.
            g_state.dwHeldThread = GetCurrentThreadId();
            SetEvent(g_state.hEntered);
            // The time limit lets the shell go on when a test ends early and never sets hRelease.
            WaitForSingleObject(g_state.hRelease, 20000);
        }
        InterlockedExchange(&g_state.nInDelivery, 0);
    }
    else if (kind == MODULE_KIND_BUS_UPDATE) {
        InterlockedIncrement(&g_state.nPosition);
        if (g_state.hPositionEntered && g_state.hPositionRelease) {
            SetEvent(g_state.hPositionEntered);
            WaitForSingleObject(g_state.hPositionRelease, 20000);
        }
        // Raised after the wait, so nPosition minus nPositionEnded is the number of address texts
        // still being delivered.
        InterlockedIncrement(&g_state.nPositionEnded);
    }
    else if (kind == (WM_MODULE_QUERY_CLOSE >> 16)) {
        InterlockedIncrement(&g_state.nCloseQuery);
        *static_cast<int*>(data) = g_state.nCloseAnswer;   // the shell checks the pointer first
    } else {
        if ((unsigned)code == WM_MODULE_MOVE_CODE && data) {
            g_state.rcLastMove = *static_cast<RECT*>(data);
            InterlockedIncrement(&g_state.nMoves);
        }
        g_state.nLastOther = code;
        InterlockedIncrement(&g_state.nOther);
    }
}

__declspec(dllexport) void DestroyModule(int, int)
{
    InterlockedIncrement(&g_state.nDestroy);
    // Frozen here: a value below nPosition shows that the module was destroyed while a delivery
    // was still inside it.
    InterlockedExchange(&g_state.nPositionEndedAtDestroy, g_state.nPositionEnded);
    // Set before the unregistration below, so a woken test can't take that as done.
    if (g_state.hDestroyed) SetEvent(g_state.hDestroyed);
    // The flags are read again, so they must still be those of CreateModule for the two calls to
    // match.
    if (g_host && g_state.nRegisterFlags) {
        BSTR name = SysAllocString(g_id);
        g_host->UnregisterModule(&name, g_state.nRegisterFlags);
        SysFreeString(name);
    }
    g_host = nullptr;
}

__declspec(dllexport) void DeleteModule(int) { InterlockedIncrement(&g_state.nDelete); }

}  // extern "C"
