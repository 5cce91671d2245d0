#include "VendorSdk.h"

HMODULE LoadVendorLibrary(const wchar_t* relative)
{
    wchar_t exe[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder = exe;
    size_t slash = folder.rfind(L'\\');
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
    return LoadLibraryExW((folder + relative).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::wstring AnsiToWide(const std::string& s)
{
    if (s.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), (int)s.size(), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), (int)s.size(), &w[0], n);
    return w;
}

std::string WideToAnsi(const std::wstring& s)
{
    if (s.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, s.data(), (int)s.size(), nullptr, 0, nullptr, nullptr);
    std::string a(n, '\0');
    WideCharToMultiByte(CP_ACP, 0, s.data(), (int)s.size(), &a[0], n, nullptr, nullptr);
    return a;
}

SYSTEMTIME LocalNow()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    return st;
}
