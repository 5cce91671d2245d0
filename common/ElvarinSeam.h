// Narrow seams over the few Windows services whose effect Wine does not show
// (the event log is not kept, there is no console session, the reported OS
// version is fixed) or that would start another program (HTML Help). Production
// code always calls through these; a null hook means the real API. Tests set
// hooks before use, from one thread: the hooks are read without a lock.
#pragma once
#include <windows.h>

#include "ElvarinDef.h"

namespace ElvarinSeam {

// Registers `source`, reports one event with one string and deregisters.
// Returns false when the source cannot be registered (nothing is reported).
typedef bool (*WriteEventLogFn)(const wchar_t* source, WORD type, WORD category, DWORD eventId, const wchar_t* text);
// The interface language of the user at the console (impersonated when there is one).
typedef LANGID (*UiLanguageFn)();
// HtmlHelpW's signature.
typedef HWND (WINAPI* HtmlHelpFn)(HWND owner, LPCWSTR file, UINT command, DWORD_PTR data);
// GetVersionExW's signature; the size field tells the short or the EX record.
typedef BOOL (WINAPI* ReadVersionFn)(OSVERSIONINFOW* info);

ELVARIN_API void SetWriteEventLog(WriteEventLogFn fn);
ELVARIN_API void SetUiLanguage(UiLanguageFn fn);
ELVARIN_API void SetOpenHtmlHelp(HtmlHelpFn fn);
ELVARIN_API void SetReadVersion(ReadVersionFn fn);

// What production code calls.
bool WriteEventLog(const wchar_t* source, WORD type, WORD category, DWORD eventId, const wchar_t* text);
LANGID ConsoleUiLanguage();
HWND OpenHtmlHelp(HWND owner, LPCWSTR file, UINT command, DWORD_PTR data);
BOOL ReadVersion(OSVERSIONINFOW* info);

}  // namespace ElvarinSeam
