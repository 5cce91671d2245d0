// Language texts of the calling module. They come from the window framework's
// application object once that library exists; until then a source is set by
// the owner (the shell, a plug-in, a test) and a missing source or key gives
// an empty text, as a missing key does there.
#pragma once
#include <string>

#include "IntegrationDef.h"

namespace IntegrationLang {

typedef std::wstring (*LangSource)(const wchar_t* key);

INTEGRATION_API void SetLangSource(LangSource source);
INTEGRATION_API std::wstring GetMuiLangByKey(const wchar_t* key);

}  // namespace IntegrationLang
