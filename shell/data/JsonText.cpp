#include "JsonText.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <sstream>

namespace vantrel {

std::string WriteJsonValue(const Json::Value& value)
{
    // A writer keeps state while it writes: one per thread (replies on the
    // user-interface thread, GPS pushes on the forwarding threads).
    thread_local const std::unique_ptr<Json::StreamWriter> writer([] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = false;
        return builder.newStreamWriter();
    }());
    std::ostringstream out;
    writer->write(value, &out);
    return out.str();
}

Json::Value AnsiText(const char* text, size_t maxBytes)
{
    if (!text) return Json::Value("");
    size_t n = strnlen(text, maxBytes);
    if (n == 0) return Json::Value("");
    int wide = MultiByteToWideChar(CP_ACP, 0, text, (int)n, nullptr, 0);
    if (wide <= 0) return Json::Value("");
    std::wstring w((size_t)wide, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, (int)n, &w[0], wide);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string utf8((size_t)(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, &utf8[0], bytes, nullptr, nullptr);
    return Json::Value(utf8);
}

OrderedJsonObject& OrderedJsonObject::Add(const char* key, const Json::Value& value)
{
    m_members.emplace_back(key, WriteJsonValue(value));
    return *this;
}

OrderedJsonObject& OrderedJsonObject::AddRaw(const char* key, const std::string& writtenJson)
{
    m_members.emplace_back(key, writtenJson);
    return *this;
}

std::string OrderedJsonObject::Write() const
{
    std::string out = "{";
    for (size_t i = 0; i < m_members.size(); ++i)
    {
        if (i) out += ",";
        out += WriteJsonValue(Json::Value(m_members[i].first));
        out += ": ";
        out += m_members[i].second;
    }
    out += "}";
    return out;
}

}  // namespace vantrel
