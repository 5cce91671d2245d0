// The video tests run under Xvfb with no window manager. Wine hands an
// activated, captioned or full-screen window to the window manager, and each
// time such a window is hidden or destroyed it waits for the manager to let
// go of it: 2 s that always run out here (every pane, dialog and message box
// the tests close). The program asks Wine to place its windows itself (its own
// "Managed" setting). Wine reads it when the display driver loads, before this
// runs, so it holds from the program's next start: the test listing, which
// runs every program once before the tests, is that start. What the tests
// check (styles, parents, rectangles, visibility, activation) is Wine's own
// state and the same either way.
#include <windows.h>

#include <string>

namespace {

struct PlaceWindowsWithoutAManager
{
    PlaceWindowsWithoutAManager()
    {
        if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
            return;   // Windows itself: nothing to do
        wchar_t exe[MAX_PATH] = {0};
        if (!GetModuleFileNameW(nullptr, exe, MAX_PATH))
            return;
        const wchar_t* base = wcsrchr(exe, L'\\');
        const std::wstring key = std::wstring(L"Software\\Wine\\AppDefaults\\") + (base ? base + 1 : exe) +
                                 L"\\X11 Driver";
        HKEY h = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                            nullptr, &h, nullptr) != ERROR_SUCCESS)
            return;
        wchar_t value[8] = {0};
        DWORD size = sizeof(value) - sizeof(wchar_t);
        // Programs of this name running side by side write the same value.
        if (RegQueryValueExW(h, L"Managed", nullptr, nullptr, (BYTE*)value, &size) != ERROR_SUCCESS ||
            wcscmp(value, L"N") != 0)
            RegSetValueExW(h, L"Managed", 0, REG_SZ, (const BYTE*)L"N", 2 * sizeof(wchar_t));
        RegCloseKey(h);
    }
} g_placeWindowsWithoutAManager;

}  // namespace
