// Text conversions of the session: narrow texts are in the system code page.
#pragma once
#include <windows.h>

#include <string>

namespace LoginInfoText {

inline std::string ToAcp(const wchar_t* text)
{
    if (!text || !*text) return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, NULL, 0, NULL, NULL);
    if (n <= 1) return std::string();
    std::string out((size_t)n, '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], n, NULL, NULL);
    out.resize((size_t)n - 1);
    return out;
}

inline std::wstring FromAcp(const char* text)
{
    if (!text || !*text) return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0);
    if (n <= 1) return std::wstring();
    std::wstring out((size_t)n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &out[0], n);
    out.resize((size_t)n - 1);
    return out;
}

}  // namespace LoginInfoText
