// Text conversions of the session: narrow texts are in the system code page,
// converted by the project's one rule (CodePageText.h).
#pragma once
#include <string>

#include "CodePageText.h"

namespace LoginInfoText {

inline std::string ToAcp(const wchar_t* text) { return codepage::WideToAnsi(text); }

inline std::wstring FromAcp(const char* text) { return codepage::AnsiToWide(text); }

}  // namespace LoginInfoText
