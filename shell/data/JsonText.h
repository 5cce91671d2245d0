// Writing JSON for the pages. Every value is written by JsonCpp's own value
// writers, so quotes, backslashes and control characters in server texts are
// escaped and anything outside ASCII is written as \u escapes: the text is
// plain ASCII and reads the same whether the page takes it as UTF-8 or as the
// ANSI code page. Objects keep their members in the order they were added.
#pragma once
#include <string>

namespace vantrel {

// A text of the system ANSI code page (at most maxBytes, stopping at a zero)
// converted to UTF-8; a text cut inside a double-byte character loses that byte.
std::string AnsiToUtf8(const char* text, size_t maxBytes);

// An object written member by member in insertion order: "key": value,
// separated by commas. Keys are this program's own identifiers; every value
// is written by JsonCpp (texts quoted and escaped).
class OrderedJsonObject
{
public:
    OrderedJsonObject() { m_text.reserve(1024); }
    OrderedJsonObject& AddInt(const char* key, long long value);
    OrderedJsonObject& AddText(const char* key, const std::string& utf8);
    OrderedJsonObject& AddNull(const char* key);
    OrderedJsonObject& AddRaw(const char* key, const std::string& writtenJson);   // a value already written
    std::string Write() const { return m_text + "}"; }

private:
    void Key(const char* key);
    std::string m_text = "{";
};

}  // namespace vantrel
