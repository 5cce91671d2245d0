// Writing JSON for the pages. Every value goes through JsonCpp's writer, so
// quotes, backslashes and control characters in server texts are escaped and
// anything outside ASCII is written as \u escapes: the reply is plain ASCII
// and reads the same whether the page takes it as UTF-8 or as the ANSI code
// page. Objects keep their members in the order they were added.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

namespace vantrel {

// Compact text of one value (no line ends, non-ASCII escaped).
std::string WriteJsonValue(const Json::Value& value);

// A text of the system ANSI code page as a JSON string value (converted to
// UTF-8; a text cut inside a double-byte character loses that byte).
Json::Value AnsiText(const char* text, size_t maxBytes);

// An object written member by member in insertion order: "key": value,
// separated by commas.
class OrderedJsonObject
{
public:
    OrderedJsonObject& Add(const char* key, const Json::Value& value);
    OrderedJsonObject& AddRaw(const char* key, const std::string& writtenJson);   // a value already written
    std::string Write() const;

private:
    std::vector<std::pair<std::string, std::string>> m_members;   // key, written value
};

}  // namespace vantrel
