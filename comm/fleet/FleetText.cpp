#include "fleet/FleetText.h"

#include <cstring>
#include <vector>

void AnsiToWide(const char* text, wchar_t* out, int capacity)
{
    if (!out || capacity < 1)
        return;
    out[0] = L'\0';
    if (!text || !*text)
        return;
    int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0);
    if (needed <= 0)
        return;
    std::vector<wchar_t> wide(needed);
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), needed) <= 0)
        return;
    int chars = needed - 1;
    if (chars > capacity - 1)
        chars = capacity - 1;
    memcpy(out, wide.data(), chars * sizeof(wchar_t));
    out[chars] = L'\0';
}

namespace fleet_text {

BSTR BstrFromAnsi(const char* text, size_t maxBytes, int maxChars)
{
    std::string bounded;
    if (text)
        bounded.assign(text, FieldLength(text, maxBytes));
    std::vector<wchar_t> wide(maxChars + 1, L'\0');
    AnsiToWide(bounded.c_str(), wide.data(), maxChars + 1);
    return SysAllocString(wide.data());
}

std::string WideToAnsi(const wchar_t* text)
{
    if (!text || !*text)
        return std::string();
    int needed = WideCharToMultiByte(CP_ACP, 0, text, -1, NULL, 0, NULL, NULL);
    if (needed <= 0)
        return std::string();
    std::vector<char> narrow(needed);
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), needed, NULL, NULL) <= 0)
        return std::string();
    return std::string(narrow.data());
}

}  // namespace fleet_text
