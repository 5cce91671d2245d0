// Text helpers of the fleet data: the system code page to wide conversion
// the getters use, and (through SimIdText.h) the SIM id texts and masking.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <string>

#include "CorbiskDef.h"
#include "fleet/SimIdText.h"

// System code page text -> wide text of at most capacity - 1 characters,
// always terminated when capacity >= 1.
CORBISK_API void AnsiToWide(const char* text, wchar_t* out, int capacity);

namespace fleet_text {

// New BSTR from at most maxBytes bytes of a code-page text; empty on failure.
BSTR BstrFromAnsi(const char* text, size_t maxBytes, int maxChars);

}  // namespace fleet_text
