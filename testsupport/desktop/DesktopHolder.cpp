// Started by build/wine-run when it starts the persistent wineserver, with its
// output away from ctest's pipes. Asking for the desktop window makes Wine
// start its desktop process now, as a child of this program: started by a
// test's first window instead, it keeps that test's output pipe open and
// ctest waits for it until the desktop ends. A copy of this program then
// stays on the desktop for the server's lifetime, so the desktop is never
// closed between tests (Wine closes it a moment after its last user goes)
// and started again by one. The server's end ends it.
#include <windows.h>

#include <cwchar>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR args, int)
{
    if (!GetDesktopWindow())
        return 1;
    if (wcsstr(args, L"--hold")) {
        HANDLE never = CreateEventW(NULL, TRUE, FALSE, NULL);
        WaitForSingleObject(never, INFINITE);
        return 0;
    }
    // The holding copy goes on alone; this one ends once the desktop is up,
    // which is what wine-run waits for.
    wchar_t exe[MAX_PATH];
    if (!GetModuleFileNameW(NULL, exe, MAX_PATH))
        return 1;
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --hold";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe, &command[0], NULL, NULL, FALSE, DETACHED_PROCESS, NULL, NULL, &si, &pi))
        return 1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}
