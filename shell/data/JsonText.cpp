/*
 * Converts ANSI bytes to UTF-8 and builds a JSON object by appending to one string that begins as
 * an open brace; the closing brace is added only to the copy that Write returns.
 */
#include "JsonText.h"

#include <json/json.h>

#include <windows.h>

#include <cstring>

#include "CodePageText.h"

namespace vantrel {

std::string AnsiToUtf8(const char* text, size_t maxBytes)
{
    if (!text) return std::string();
    size_t n = strnlen(text, maxBytes);
    bool ascii = true;
    // Without the cast, a byte such as 0xB0 would be negative where char is signed and pass for
    // ASCII.
    for (size_t i = 0; i < n && ascii; ++i) ascii = (unsigned char)text[i] < 0x80;
    if (ascii) return std::string(text, n);   // the same bytes in both code pages
    return codepage::AnsiToUtf8(std::string(text, n));
}

void OrderedJsonObject::Key(const char* key)
{
    // Length 1 means just the opening brace, so no comma before the first member: {"a": 1, "b":
    // 2}.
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
