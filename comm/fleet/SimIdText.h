// SIM id texts and fixed-width field texts: plain C++ over bytes, shared by
// the server link and its native fuzz target.
#pragma once

#include <cstddef>

#ifndef CORBISK_API
#include "CorbiskDef.h"
#endif

enum { SIM_ID_BYTES = 8, SIM_TEXT_MAX = 16 };

// 8-byte packed-BCD SIM id -> upper-case hexadecimal text without leading
// zeros (a 0 nibble is skipped until a digit 1-9 has been written; the
// letters A-F do not end that suppression). text holds at least 17 chars.
// Ids with letters therefore do not round-trip through TextToSimId
// ("A0 00 .. 01" gives "A1"); callers rely on the text as it stands.
CORBISK_API void SimIdToText(char* text, const unsigned char* simId);

// Text -> 8-byte SIM id, read from the end two characters per byte; at most
// the last 16 characters count. A character that is no hex digit takes the
// value of the nibble to its right (0 for the last character).
CORBISK_API void TextToSimId(unsigned char* simId, const char* text);

// Replaces the text of a fixed-width field by as many '*' as it has bytes,
// never writing past the field and keeping its terminator inside it.
CORBISK_API void MaskFieldText(char* field, size_t fieldSize);

namespace fleet_text {

// Length of a text kept in a fixed-width field (the field may lack its NUL).
inline size_t FieldLength(const char* field, size_t fieldSize)
{
    size_t n = 0;
    while (n < fieldSize && field[n] != '\0')
        ++n;
    return n;
}

}  // namespace fleet_text
