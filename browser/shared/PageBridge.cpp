#include "PageBridge.h"
#include "UrlOrigin.h"

#include <objbase.h>

#include <cctype>
#include <cstdio>

namespace {

std::wstring Widen(const std::string& s, UINT cp)
{
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(cp, 0, s.data(), (int)s.size(), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(cp, 0, s.data(), (int)s.size(), &w[0], n);
    return w;
}

std::string Narrow(const std::wstring& w, UINT cp)
{
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(cp, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string s((size_t)n, '\0');
    WideCharToMultiByte(cp, 0, w.data(), (int)w.size(), &s[0], n, nullptr, nullptr);
    return s;
}

}  // namespace

std::string AnsiToUtf8(const std::string& ansi) { return Narrow(Widen(ansi, CP_ACP), CP_UTF8); }
std::wstring AnsiToWide(const std::string& ansi) { return Widen(ansi, CP_ACP); }
std::string WideToAnsi(const std::wstring& wide) { return Narrow(wide, CP_ACP); }
std::string WideToUtf8(const std::wstring& wide) { return Narrow(wide, CP_UTF8); }

std::string MakeGuidText()
{
    GUID g;
    if (CoCreateGuid(&g) != S_OK) return std::string();
    char buf[64];
    _snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", (unsigned)g.Data1, g.Data2,
              g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
              g.Data4[7]);
    buf[sizeof buf - 1] = '\0';
    return buf;
}

std::string PageOrigin(const std::string& url)
{
    return weborigin::UrlOrigin(url);
}
