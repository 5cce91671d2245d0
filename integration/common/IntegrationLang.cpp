#include "common/IntegrationLang.h"

namespace {
// Set once by the owner before user-interface threads run; read afterwards.
IntegrationLang::LangSource g_source = nullptr;
}  // namespace

void IntegrationLang::SetLangSource(LangSource source)
{
    g_source = source;
}

std::wstring IntegrationLang::GetMuiLangByKey(const wchar_t* key)
{
    if (!g_source || !key)
        return std::wstring();
    return g_source(key);
}
