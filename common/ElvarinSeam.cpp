// The real Windows calls behind the seams, and the hooks tests put in their place.
#include "ElvarinSeam.h"

#include <wtsapi32.h>

#include <atomic>

namespace ElvarinSeam {
namespace {

// Null, the initial value, selects the real call. Each wrapper at the end copies its hook into a
// local once, so the pointer it tests is also the one it calls, even if a setter runs in between.
std::atomic<WriteEventLogFn> g_writeEventLog{nullptr};
std::atomic<UiLanguageFn> g_uiLanguage{nullptr};
std::atomic<HtmlHelpFn> g_htmlHelp{nullptr};
std::atomic<ReadVersionFn> g_readVersion{nullptr};

bool RealWriteEventLog(const wchar_t* source, WORD type, WORD category, DWORD eventId, const wchar_t* text)
{
    HANDLE log = RegisterEventSourceW(NULL, source);
    // The result depends on this registration alone; what ReportEventW returns is not passed on.
    if (!log) return false;
    LPCWSTR strings[1] = {text};
    ReportEventW(log, type, category, eventId, NULL, 1, 0, strings, NULL);
    DeregisterEventSource(log);
    return true;
}

LANGID RealConsoleUiLanguage()
{
    HANDLE token = NULL;
    bool impersonated = false;
    // Without a console user's token the query fails, and the language read below is that of the
    // account this thread already runs under.
    if (WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &token) && token)
        impersonated = ImpersonateLoggedOnUser(token) != FALSE;
    LANGID lang = GetUserDefaultUILanguage();
    // Impersonation belongs to the thread, so leaving it on would run the caller's later work as
    // the console user.
    if (impersonated) RevertToSelf();
    if (token) CloseHandle(token);
    return lang;
}

// HTML Help lives in the control registered under this class id; its file
// name is the fallback when the registration cannot be read.
const wchar_t kHtmlHelpKey[] = L"CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";

HtmlHelpFn LoadHtmlHelp()
{
    wchar_t path[MAX_PATH] = L"";
    DWORD size = sizeof(path) - sizeof(wchar_t);   // room for the terminator RegQueryValueEx may omit
    HKEY key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kHtmlHelpKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        DWORD type = 0;
        // A value too long for the buffer also fails here, which leaves the path empty and leads
        // to the load by file name. At most 518 bytes are read, so the terminator goes no further
        // than path[259].
        if (RegQueryValueExW(key, NULL, NULL, &type, reinterpret_cast<BYTE*>(path), &size) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            path[0] = 0;
        else
            path[size / sizeof(wchar_t)] = 0;
        RegCloseKey(key);
        if (type == REG_EXPAND_SZ && path[0]) {
            wchar_t expanded[MAX_PATH];
            DWORD n = ExpandEnvironmentStringsW(path, expanded, MAX_PATH);
            // The count includes the terminator; one above MAX_PATH means the expansion did not
            // fit.
            if (n && n <= MAX_PATH) lstrcpynW(path, expanded, MAX_PATH);
            else path[0] = 0;
        }
    }
    // The module is not freed, because the returned function pointer leads into it.
    HMODULE module = path[0] ? LoadLibraryW(path) : NULL;
    if (!module) module = LoadLibraryW(L"hhctrl.ocx");
    return module ? reinterpret_cast<HtmlHelpFn>(GetProcAddress(module, "HtmlHelpW")) : nullptr;
}

HWND WINAPI RealOpenHtmlHelp(HWND owner, LPCWSTR file, UINT command, DWORD_PTR data)
{
    // A null result is kept too: after a failed load, later calls return NULL without trying
    // again.
    static HtmlHelpFn htmlHelp = LoadHtmlHelp();   // loaded on first use, kept for the process
    return htmlHelp ? htmlHelp(owner, file, command, data) : NULL;
}

}  // namespace

void SetWriteEventLog(WriteEventLogFn fn) { g_writeEventLog = fn; }
void SetUiLanguage(UiLanguageFn fn) { g_uiLanguage = fn; }
void SetOpenHtmlHelp(HtmlHelpFn fn) { g_htmlHelp = fn; }
void SetReadVersion(ReadVersionFn fn) { g_readVersion = fn; }

bool WriteEventLog(const wchar_t* source, WORD type, WORD category, DWORD eventId, const wchar_t* text)
{
    WriteEventLogFn fn = g_writeEventLog;
    return (fn ? fn : RealWriteEventLog)(source, type, category, eventId, text);
}

LANGID ConsoleUiLanguage()
{
    UiLanguageFn fn = g_uiLanguage;
    return (fn ? fn : RealConsoleUiLanguage)();
}

HWND OpenHtmlHelp(HWND owner, LPCWSTR file, UINT command, DWORD_PTR data)
{
    HtmlHelpFn fn = g_htmlHelp;
    return (fn ? fn : RealOpenHtmlHelp)(owner, file, command, data);
}

BOOL ReadVersion(OSVERSIONINFOW* info)
{
    ReadVersionFn fn = g_readVersion;
    // The caller must set the record's size field beforehand.
    return (fn ? fn : GetVersionExW)(info);
}

}  // namespace ElvarinSeam
