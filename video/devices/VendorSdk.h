// Loading a camera vendor's SDK library from the video SDK folders beside the
// executable, with the library's own folder searched for its dependencies.
#pragma once
#include <windows.h>

#include <string>

// relative: e.g. L"VideoDependsDLL\\DH\\DPSDK_Core.dll"; null when it does not load.
HMODULE LoadVendorLibrary(const wchar_t* relative);

template <class F>
void BindProc(HMODULE module, const char* name, F* out)
{
    *out = module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
}

// Narrow text (system code page) to wide and back.
std::wstring AnsiToWide(const std::string& s);
std::string WideToAnsi(const std::wstring& s);
// The current local time.
SYSTEMTIME LocalNow();
