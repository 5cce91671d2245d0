#include "JsonText.h"

#include <json/json.h>

#include <windows.h>

#include <cstring>

namespace vantrel {

std::string AnsiToUtf8(const char* text, size_t maxBytes)
{
    if (!text) return std::string();
    size_t n = strnlen(text, maxBytes);
    bool ascii = true;
    for (size_t i = 0; i < n && ascii; ++i) ascii = (unsigned char)text[i] < 0x80;
    if (ascii) return std::string(text, n);   // the same bytes in both code pages
    int wide = MultiByteToWideChar(CP_ACP, 0, text, (int)n, nullptr, 0);
    if (wide <= 0) return std::string();
    std::wstring w((size_t)wide, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, (int)n, &w[0], wide);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string utf8((size_t)(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

void OrderedJsonObject::Key(const char* key)
{
    if (m_text.size() > 1) m_text += ",";
    m_text += "\"";
    m_text += key;
    m_text += "\": ";
}

OrderedJsonObject& OrderedJsonObject::AddInt(const char* key, long long value)
{
    Key(key);
    m_text += Json::valueToString((Json::LargestInt)value);
    return *this;
}

OrderedJsonObject& OrderedJsonObject::AddText(const char* key, const std::string& utf8)
{
    Key(key);
    // A text is a C string here: it ends at its first zero byte.
    m_text += Json::valueToQuotedString(utf8.c_str());
    return *this;
}

OrderedJsonObject& OrderedJsonObject::AddNull(const char* key)
{
    Key(key);
    m_text += "null";
    return *this;
}

OrderedJsonObject& OrderedJsonObject::AddRaw(const char* key, const std::string& writtenJson)
{
    Key(key);
    m_text += writtenJson;
    return *this;
}

}  // namespace vantrel
