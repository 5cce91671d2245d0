// How a module posts or sends a request (message 0xA803) to the main window:
// the block is entered in the process's table of requests first, which is how
// the main window tells it from a number another process posted
// (CModuleRequestTable, in the integration layer every module links).
#pragma once
#include <cstdlib>

#include "ModuleInterface.h"
#include "global/ModuleRequestTable.h"

// request: allocated zero-filled with calloc (the run-time heap shared with
// the shell). Posted with code as wParam; when it cannot be posted the block
// is freed here.
inline bool PostModuleRequest(HWND mainWnd, WPARAM code, ModuleRequest* request)
{
    if (!request) return false;
    if (!CModuleRequestTable::Add(request, code)) {
        free(request);
        return false;
    }
    if (PostMessageW(mainWnd, WM_MODULE_REQUEST, code, (LPARAM)request)) return true;
    if (CModuleRequestTable::Withdraw(request)) free(request);
    return false;
}

// As PostModuleRequest, sent and waited for up to timeoutMs. When the send
// fails or times out the block is freed here unless the main window has taken
// it (it then frees it itself, however late); a caller's data the request
// points to must outlive such a late answer.
inline bool SendModuleRequest(HWND mainWnd, WPARAM code, ModuleRequest* request, UINT timeoutMs)
{
    if (!request) return false;
    if (!CModuleRequestTable::Add(request, code)) {
        free(request);
        return false;
    }
    if (SendMessageTimeoutW(mainWnd, WM_MODULE_REQUEST, code, (LPARAM)request, SMTO_NORMAL, timeoutMs, nullptr))
        return true;
    if (CModuleRequestTable::Withdraw(request)) free(request);
    return false;
}
