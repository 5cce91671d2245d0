/*
 * Converts SIM ids between 8 packed bytes and hexadecimal text, and blanks fixed-width text fields
 * with asterisks. The two conversions are not exact inverses, because writing text drops leading
 * nibbles and reading text fills in characters that are not hex digits.
 */
#include "fleet/SimIdText.h"

#include <cstring>

void SimIdToText(char* text, const unsigned char* simId)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (!text)
        return;
    text[0] = '\0';
    if (!simId)
        return;
    // An id of all zero bytes leaves this at 0, so the text comes out empty rather than "0".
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
        // Reading "12-4" from the right, the dash takes the 4 beside it and the id ends in 12 44.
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

void MaskFieldText(char* field, size_t fieldSize)
{
    if (!field || fieldSize == 0)
        return;
    size_t n = fleet_text::FieldLength(field, fieldSize);
    if (n >= fieldSize)
        n = fieldSize - 1;   // keep the terminator inside the field
    // Asterisks and zero fill together cover the whole field, so no byte of the old text stays
    // behind the new terminator.
    memset(field, '*', n);
    memset(field + n, 0, fieldSize - n);
}
