#include "DahuaGroupCore.h"

#include <cctype>
#include <cstring>

#include <tinyxml.h>

namespace {

// The list is read byte by byte (TinyXML's legacy encoding): its UTF-8 mode
// takes a lead byte's length on trust and can step over a quote or a '<',
// which no count made ahead of the parse could follow. Names and ids are
// compared as bytes either way; a leading byte-order mark is dropped here.
const TiXmlEncoding kEncoding = TIXML_ENCODING_LEGACY;

std::string Prepared(const std::string& text)
{
    // TinyXML reads up to the first zero byte
    std::string s(text.c_str());
    if (s.compare(0, 3, "\xEF\xBB\xBF") == 0)
        s.erase(0, 3);
    return s;
}

// TinyXML's character classes and prefix test, byte for byte.
bool IsSpace(char c) { return isspace((unsigned char)c) || c == '\n' || c == '\r'; }
bool IsNameStart(char c)
{
    unsigned char u = (unsigned char)c;
    return u >= 127 || isalpha(u) || c == '_';
}
bool IsNameChar(char c)
{
    unsigned char u = (unsigned char)c;
    return u >= 127 || isalnum(u) || c == '_' || c == '-' || c == '.' || c == ':';
}
bool StartsWith(const char* p, const char* tag, bool ignoreCase)
{
    for (; *tag; ++p, ++tag) {
        if (!*p)
            return false;
        if (ignoreCase ? tolower((unsigned char)*p) != tolower((unsigned char)*tag) : *p != *tag)
            return false;
    }
    return true;
}
const char* SkipSpace(const char* p)
{
    while (*p && IsSpace(*p))
        ++p;
    return p;
}
// Past the first `end` (or at the terminator when there is none).
const char* SkipPast(const char* p, const char* end)
{
    const char* at = strstr(p, end);
    return at ? at + strlen(end) : p + strlen(p);
}

// One attribute as TinyXML reads it (name, '=', quoted or bare value); null
// where TinyXML reports an error.
const char* SkipAttribute(const char* p)
{
    if (!IsNameStart(*p))
        return nullptr;
    while (*p && IsNameChar(*p))
        ++p;
    p = SkipSpace(p);
    if (*p != '=')
        return nullptr;
    p = SkipSpace(p + 1);
    if (*p == '\'' || *p == '"') {
        const char* close = strchr(p + 1, *p);
        return close ? close + 1 : nullptr;
    }
    while (*p && !IsSpace(*p) && *p != '/' && *p != '>') {
        if (*p == '\'' || *p == '"')
            return nullptr;
        ++p;
    }
    return *p ? p : nullptr;
}

}  // namespace

// Follows TinyXML's reading of elements, text, end tags, comments, CDATA,
// declarations and unknown tags (the only places where it skips over a '<').
// Where TinyXML would stop with an error the count goes on as if the element
// had opened: it may count more than TinyXML reaches, never less.
int DahuaGroupNestingDepth(const std::string& text, int limit)
{
    const std::string s = Prepared(text);
    const char* p = s.c_str();
    int depth = 0, deepest = 0;
    auto open = [&] {
        if (++depth > deepest)
            deepest = depth;
    };
    while (*p && deepest <= limit) {
        if (*p != '<') {
            ++p;   // text: read up to the next '<'
            continue;
        }
        if (p[1] == '/') {
            if (depth > 0)
                --depth;
            p += 2;
        } else if (StartsWith(p, "<?xml", true)) {
            p += 5;
            while (*p && *p != '>') {
                p = SkipSpace(p);
                if (StartsWith(p, "version", true) || StartsWith(p, "encoding", true) ||
                    StartsWith(p, "standalone", true)) {
                    const char* next = SkipAttribute(p);
                    if (!next)
                        break;   // TinyXML stops; the rest is read as text
                    p = next;
                } else {
                    while (*p && *p != '>' && !IsSpace(*p))
                        ++p;
                }
            }
            if (*p == '>')
                ++p;
        } else if (StartsWith(p, "<!--", false)) {
            p = SkipPast(p + 4, "-->");
        } else if (StartsWith(p, "<![CDATA[", false)) {
            p = SkipPast(p + 9, "]]>");
        } else if (IsNameStart(p[1])) {
            p += 1;
            while (*p && IsNameChar(*p))
                ++p;
            for (;;) {
                p = SkipSpace(p);
                if (p[0] == '/' && p[1] == '>') {
                    p += 2;   // empty element
                    break;
                }
                if (*p == '>') {
                    ++p;
                    open();
                    break;
                }
                const char* next = *p ? SkipAttribute(p) : nullptr;
                if (!next) {
                    open();
                    break;
                }
                p = next;
            }
        } else {
            p = SkipPast(p + 1, ">");   // "<!...", "<?...", "< ...": up to the first '>'
        }
    }
    return deepest;
}

bool ReadDahuaGroupDocument(const std::string& text, TiXmlDocument* doc, std::string* refused)
{
    if (DahuaGroupNestingDepth(text, kDahuaGroupMaxDepth) > kDahuaGroupMaxDepth) {
        *refused = "device-group list nested deeper than " + std::to_string(kDahuaGroupMaxDepth) + " elements";
        return false;
    }
    // TinyXML's UTF-8 reading could step over the terminator when the text
    // ends inside a character; a few more zero bytes keep any reading inside
    // the buffer.
    std::string padded = Prepared(text);
    padded.append(8, '\0');
    doc->Parse(padded.c_str(), nullptr, kEncoding);
    if (doc->Error()) {
        *refused = std::string("no XML: ") + (doc->ErrorDesc() ? doc->ErrorDesc() : "");
        return false;
    }
    return true;
}

bool ParseDahuaGroupList(const std::string& text, const std::string& deviceCode, DahuaGroupList* out)
{
    TiXmlDocument doc;
    if (!ReadDahuaGroupDocument(text, &doc, &out->refused))
        return false;
    TiXmlElement* root = doc.FirstChildElement();
    if (!root)
        return false;
    // Only the first department and the device list that follows it (a
    // sibling, not a child) are read.
    TiXmlElement* dep = root->FirstChildElement("Department");
    if (!dep)
        return false;
    out->hasDepartment = true;
    const char* coding = dep->Attribute("coding");
    out->groupCode = coding ? coding : "";
    TiXmlElement* devices = dep->NextSiblingElement("Devices");
    if (!devices)
        return false;
    for (TiXmlElement* d = devices->FirstChildElement("Device"); d; d = d->NextSiblingElement("Device")) {
        const char* name = d->Attribute("name");
        if (!name || deviceCode != name)
            continue;
        const char* id = d->Attribute("id");
        out->found = true;
        out->deviceId = id ? id : "";
        return true;
    }
    return false;
}
