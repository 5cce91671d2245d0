/*
 * Forwards text conversion and origin parsing to the codepage and weborigin helpers, and formats
 * new GUIDs as text.
 */
#include "PageBridge.h"
#include "UrlOrigin.h"

#include <objbase.h>

#include <cctype>
#include <cstdio>

#include "CodePageText.h"

std::string AnsiToUtf8(const std::string& ansi) { return codepage::AnsiToUtf8(ansi); }
std::wstring AnsiToWide(const std::string& ansi) { return codepage::AnsiToWide(ansi); }
std::string WideToAnsi(const std::wstring& wide) { return codepage::WideToAnsi(wide); }
std::string WideToUtf8(const std::wstring& wide) { return codepage::WideToUtf8(wide); }

std::string MakeGuidText()
{
    GUID g;
    if (CoCreateGuid(&g) != S_OK) return std::string();
    char buf[64];
    _snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", (unsigned)g.Data1, g.Data2,
              g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
              g.Data4[7]);
    // _snprintf adds no terminator when the text fills the buffer. The 36 characters written here
    // fit in 64, so this matters only for a longer format.
    buf[sizeof buf - 1] = '\0';
    return buf;
}

std::string PageOrigin(const std::string& url)
{
    return weborigin::UrlOrigin(url);
}
