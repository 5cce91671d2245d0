// The shell's entry: CEF sub-process starts, the single instance, the hidden
// window on the main thread, and the user-interface thread that runs every
// window of the program. Tests' shorter session waits: TestSessionWaits.cpp.
#include <winsock2.h>
#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>

#include <string>

#include "CrashReport.h"
#include "DBManage.h"
#include "LogWriter.h"

#include "MainDialog.h"
#include "ProductUtility.h"
#include "ShellProcess.h"
#include "SingletonUtility.h"
#include "TestSessionWaits.h"
#include "XApp.h"
#include "cef/CEF_Mgr.h"

using namespace shellproc;

namespace {

HINSTANCE g_hInstance = NULL;
HWND g_hHiddenWnd = NULL;            // written before the UI thread starts
wchar_t g_szClassName[500] = {0};
std::wstring g_strGuardName;         // written before the UI thread starts

HANDLE g_hUiThread = NULL;            // main thread only
// How long the session's end waits for the user-interface thread's careful end.
const DWORD kEndSessionWaitMs = 30000;

// Serves sent messages (the UI thread's end sends WM_DESTROY here) until the
// user-interface thread has ended, at most ms.
void WaitForUiThread(DWORD ms)
{
    if (!g_hUiThread) return;
    const DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms. The test below keeps ms - spent from going under zero.
        const DWORD spent = GetTickCount() - start;
        if (spent >= ms) {
            CLogWriter::WriteFormat(L"_tWinMain : the user interface did not end within %lu ms", ms);
            return;
        }
        const DWORD w = MsgWaitForMultipleObjects(1, &g_hUiThread, FALSE, ms - spent, QS_SENDMESSAGE);
        // Only WAIT_OBJECT_0 + 1, a waiting sent message, keeps the loop going; the thread's end,
        // a timeout or a failed wait returns.
        if (w != WAIT_OBJECT_0 + 1) return;
        MSG msg;
        // The call itself delivers waiting sent messages to the window procedure, and PM_NOREMOVE
        // leaves the queue as it is. Without it the UI thread's SendMessage would block on this
        // thread while this thread waits for it.
        PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

LRESULT CALLBACK HiddenWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    // Reached by EndHiddenWindow's message as well as by a real DestroyWindow; either way the quit
    // message ends the loop in wWinMain.
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        // Never the default (which destroys this window and so leaves the
        // process under the running modules): the main window's one end.
        CLogWriter::WriteFormat(L"_tWinMain : a close message to the hidden window");
        CMainDialog::AskToEndFromOutside("a close message to the hidden window");
        return 0;
    case WM_QUERYENDSESSION:
        // Agrees at once and ends nothing yet, since the session's end can still be cancelled;
        // WM_ENDSESSION then comes with wParam zero.
        return TRUE;
    case WM_ENDSESSION:
        // The process may be ended once this returns: the modules first.
        if (wParam) {
            CMainDialog::AskToEndFromOutside("the end of the session");
            WaitForUiThread(kEndSessionWaitMs);
        }
        return 0;
    default:
        return DefWindowProcW(hWnd, msg, wParam, lParam);
    }
}

// Returns 1 with XApp ready for use. On 0 no XApp instance is left: the file check comes before
// its creation, and a failed load deletes it.
int LoadLayoutAndLanguage()
{
    ProductUtility pu;
    wchar_t layout[MAX_PATH] = {0}, language[MAX_PATH] = {0};
    lstrcpynW(layout, pu.GetPath(ProductUtility::PATH_LAYOUT, L"LayoutVantrel.xml").c_str(), MAX_PATH);
    lstrcpynW(language, pu.GetPath(ProductUtility::PATH_MUILANG, pu.GetUserDefaultLang()).c_str(), MAX_PATH);
    if (!PathFileExistsW(layout) || !PathFileExistsW(language)) {
        std::wstring caption = pu.GetName(ProductUtility::NAME_FULL, false);
        MessageBoxW(NULL, L"Loading resource files failed\xFF0Cplease check if the resource files exist.",
                    caption.c_str(), MB_ICONERROR);
        return 0;
    }
    XApp::InitInstance();
    XApp* app = XApp::GetInstance(nullptr);
    if (app && app->LoadFile(layout, language)) return 1;
    CLogWriter::WriteFormat(L"LoadLayoutAndLanguage: the layout did not load");
    XApp::DeleteInstance();
    return 0;
}

// With wait the call returns after the main thread has handled the message. Without it the message
// is queued and is still found if the main loop has not begun yet.
void EndHiddenWindow(bool wait)
{
    if (!g_hHiddenWnd) return;
    if (wait) SendMessageW(g_hHiddenWnd, WM_DESTROY, 0, 0);
    else PostMessageW(g_hHiddenWnd, WM_DESTROY, 0, 0);
}

DWORD WINAPI CreateLoginUIProc(LPVOID)
{
    CoInitialize(NULL);
    int ret = 0;
    {
        // The braces keep the guard alive through all main windows and the deletion of XApp, so
        // that another start sees this one until then.
        SingletonUtility guard(g_strGuardName, true);
        if (!LoadLayoutAndLanguage()) {
            CoUninitialize();
            EndHiddenWindow(false);
            return 0;
        }
        if (guard.IsExist()) {
            CLogWriter::WriteFormat(L"App:ThreadProc another start of this installation runs");
            XApp::DeleteInstance();
            CoUninitialize();
            EndHiddenWindow(false);
            return 0;
        }
        // Done only once the guard has shown no other start, because a running one may be using
        // these folders.
        DeleteFolderTree(ExeFolder() + L"cache-path\\Local Storage");
        if (CDBManage::m_pInstance) CDBManage::m_pInstance->InitDBFile((ExeFolder() + L"DB").c_str(), -1);

        int relogin = 0;
        do {
            // The dialog holds a pointer to this flag and sets it to 1 to ask for another login.
            // Clearing it each round keeps an old request from repeating; XApp and the database
            // carry over to the new dialog.
            relogin = 0;
            ProductUtility pu;
            wchar_t title[MAX_PATH] = {0};
            lstrcpynW(title, pu.GetName(ProductUtility::NAME_FULL, false).c_str(), MAX_PATH);
            CMainDialog* dlg = new CMainDialog(&relogin);
            ret = dlg->Run(title);
            delete dlg;
            CLogWriter::WriteFormat(L"App:ThreadProc Wait CreateLoginUIProc exit");
        } while (relogin == 1);
        XApp::DeleteInstance();
    }
    CoUninitialize();
    CLogWriter::WriteFormat(L"App:ThreadProc Destory Hide Wnd");
    EndHiddenWindow(true);
    CLogWriter::WriteFormat(L"App:ThreadProc Exit");
    (void)ret;
    return 0;
}

// Ends in ExitProcess and does not return, so the failure branches in wWinMain can call it without
// a return of their own.
void ShutDown()
{
    CLogWriter::WriteFormat(L"_tWinMain :Start UnloadWebBrowserDLL");
    SaveProcessList();
    if (CCEF_Mgr::m_pInstance) CCEF_Mgr::m_pInstance->UnLoadCEF();
    CCEF_Mgr::DeleteCEFInatance();
    DeleteProcessIdFile();
    CLogWriter::WriteFormat(L"_tWinMain :End UnloadWebBrowserDLL()=%d", 0);
    ExitProcess(0);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR cmdLine, int)
{
    g_hInstance = hInstance;
    CCEF_Mgr::InitCEFInstance();
    // Stays in the log line below as the sign that there was no CEF manager to load with.
    int loadResult = -9999;
    if (CCEF_Mgr::m_pInstance) {
        // Comes before the window check and the UI thread because CEF starts this same program for
        // its sub-processes. For those the result is -1, and they must leave here without opening
        // a window.
        loadResult = CCEF_Mgr::m_pInstance->LoadCEF(InFolder(L"Saffrel.dll"), hInstance);
        if (loadResult == -1) {
            CLogWriter::InitFromModule(NULL);
            CLogWriter::WriteFormat(L"_tWinMain : Cef sub process exit");
            return 1;
        }
    }
    if (CCEF_Mgr::m_pInstance) CCEF_Mgr::m_pInstance->SetMainInstance(hInstance);
    CLogWriter::InitFromModule(NULL);
    CLogWriter::WriteFormat(L"_tWinMain : Start [1], CEFRet = %d ", loadResult);

    BindCrashFunctions();
    SetUnhandledExceptionFilter(CrashExceptionFilter);
    UseTestSessionWaits();

    g_strGuardName = MakeGuardName(ExeFolder());
    CLogWriter::WriteFormat(L"[2]_tWinMain()");
    swprintf(g_szClassName, 500, L"%ls", kInstanceWindowName);

    // Class and title are the same string, as in CreateWindowExW below, so this finds the hidden
    // window of an earlier start. If the sweep returns 1 this start goes on; otherwise it brings
    // the running one forward and leaves.
    if (FindWindowW(g_szClassName, g_szClassName)) {
        if (SweepStaleProcesses() == 1) {
            Sleep(10);
        } else {
            CLogWriter::WriteFormat(L"App:Exists and SetActiveWindow");
            EnumWindows(ActivateRunningInstance, 0);
            if (CCEF_Mgr::m_pInstance) CCEF_Mgr::m_pInstance->UnLoadCEF();
            CCEF_Mgr::DeleteCEFInatance();
            CLogWriter::WriteFormat(L"App:Exists and SetActiveWindow2");
            // Returns without ShutDown, which would save the process list and delete the process
            // id file.
            return 0;
        }
    }
    CLogWriter::WriteFormat(L"[3]_tWinMain()");
    SweepStaleProcesses();
    SaveProcessList();
    CLogWriter::WriteFormat(L"[4]_tWinMain()");

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = HiddenWndProc;
    wc.hInstance = hInstance;
    wc.hCursor = LoadCursorW(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = g_szClassName;
    if (!RegisterClassExW(&wc)) ShutDown();

    HWND h = CreateWindowExW(0, g_szClassName, g_szClassName, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, -100,
                             -100, NULL, NULL, NULL, NULL);
    if (!h) ShutDown();
    // Set before the thread is created, since a start that fails early posts to this window right
    // away.
    g_hHiddenWnd = h;
    ShowWindow(h, SW_HIDE);
    UpdateWindow(h);
    g_hUiThread = CreateThread(NULL, 0, CreateLoginUIProc, cmdLine, 0, NULL);
    // DestroyWindow sends WM_DESTROY, whose quit message makes the loop below end on its first
    // pass and leads to ShutDown.
    if (!g_hUiThread) DestroyWindow(h);   // no user interface: leave at once

    MSG msg;
    for (;;) {
        BOOL r = GetMessageW(&msg, NULL, 0, 0);
        // GetMessageW returns 0 for the quit message and -1 on an error; testing only for zero
        // would loop on an error.
        if (r == 0 || r == -1) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    ShutDown();
    return 0;
}
