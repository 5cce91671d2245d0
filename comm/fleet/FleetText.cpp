/*
 * Converts code-page text for the fleet data, either into a caller's wide buffer or into a new
 * BSTR with an optional character limit.
 */
#include "fleet/FleetText.h"

#include <vector>

#include "CodePageText.h"

void AnsiToWide(const char* text, wchar_t* out, int capacity)
{
    if (capacity >= 1)
        codepage::AnsiToWideBuffer(text, out, (size_t)capacity);
}

namespace fleet_text {

BSTR BstrFromAnsi(const char* text, size_t maxBytes, int maxChars)
{
    std::wstring wide = codepage::FieldToWide(text, text ? maxBytes : 0);
    // A negative maxChars leaves the text uncut.
    if (maxChars >= 0 && wide.size() > (size_t)maxChars)
        wide.resize((size_t)maxChars);
    return SysAllocString(wide.c_str());
}

}  // namespace fleet_text
