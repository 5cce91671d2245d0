#include "fleet/FleetText.h"

#include <cstring>
#include <vector>

void SimIdToText(char* text, const unsigned char* simId)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (!text)
        return;
    text[0] = '\0';
    if (!simId)
        return;
    int out = 0;
    bool digitWritten = false;
    for (int i = 0; i < SIM_ID_BYTES * 2; ++i)
    {
        unsigned char nibble = (i % 2 == 0) ? (simId[i / 2] >> 4) : (simId[i / 2] & 0x0F);
        if (!digitWritten && nibble == 0)
            continue;
        if (nibble >= 1 && nibble <= 9)
            digitWritten = true;
        text[out++] = kHex[nibble];
    }
    text[out] = '\0';
}

static int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void TextToSimId(unsigned char* simId, const char* text)
{
    if (!simId)
        return;
    memset(simId, 0, SIM_ID_BYTES);
    if (!text)
        return;
    size_t len = strlen(text);
    size_t count = len < SIM_TEXT_MAX ? len : SIM_TEXT_MAX;
    int previous = 0;   // the nibble to the right of the current character
    for (size_t k = 0; k < count; ++k)
    {
        char c = text[len - 1 - k];
        int value = HexValue(c);
        if (value < 0)
            value = previous;
        previous = value;
        unsigned char& byte = simId[SIM_ID_BYTES - 1 - k / 2];
        if (k % 2 == 0)
            byte = static_cast<unsigned char>((byte & 0xF0) | value);
        else
            byte = static_cast<unsigned char>((byte & 0x0F) | (value << 4));
    }
}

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

void MaskFieldText(char* field, size_t fieldSize)
{
    if (!field || fieldSize == 0)
        return;
    size_t n = fleet_text::FieldLength(field, fieldSize);
    if (n >= fieldSize)
        n = fieldSize - 1;   // keep the terminator inside the field
    memset(field, '*', n);
    memset(field + n, 0, fieldSize - n);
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
