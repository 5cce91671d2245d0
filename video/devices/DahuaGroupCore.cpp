#include "DahuaGroupCore.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace {

// Byte classes of element and attribute names. Bytes from 0x80 on are name
// bytes, so names in any ASCII-compatible encoding read as their bytes;
// names and ids are compared as bytes.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameStart(char c)
{
    unsigned char u = (unsigned char)c;
    return u >= 0x80 || isalpha(u) || c == '_' || c == ':';
}
bool IsNameChar(char c)
{
    unsigned char u = (unsigned char)c;
    return IsNameStart(c) || isdigit(u) || c == '-' || c == '.';
}

void AppendUtf8(unsigned long cp, std::string* out)
{
    if (cp < 0x80) {
        *out += (char)cp;
    } else if (cp < 0x800) {
        *out += (char)(0xC0 | (cp >> 6));
        *out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += (char)(0xE0 | (cp >> 12));
        *out += (char)(0x80 | ((cp >> 6) & 0x3F));
        *out += (char)(0x80 | (cp & 0x3F));
    } else {
        *out += (char)(0xF0 | (cp >> 18));
        *out += (char)(0x80 | ((cp >> 12) & 0x3F));
        *out += (char)(0x80 | ((cp >> 6) & 0x3F));
        *out += (char)(0x80 | (cp & 0x3F));
    }
}

// One reference at p ('&'): its text appended and the length it spans, or 0
// when it is none (the '&' is then kept as it stands, as lists written by
// hand have it). A character reference ends at the ';' right after its digits.
size_t DecodeReference(const char* p, const char* end, std::string* out)
{
    static const struct { const char* name; char c; } kNamed[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    const size_t left = (size_t)(end - p);
    for (const auto& n : kNamed) {
        const size_t len = strlen(n.name);
        if (left >= len && memcmp(p, n.name, len) == 0) {
            *out += n.c;
            return len;
        }
    }
    if (left < 4 || p[1] != '#') return 0;
    const bool hex = p[2] == 'x';
    const char* q = p + (hex ? 3 : 2);
    unsigned long cp = 0;
    int digits = 0;
    for (; q < end && digits <= 8; ++q, ++digits) {
        const unsigned char c = (unsigned char)*q;
        if (hex ? !isxdigit(c) : !isdigit(c)) break;
        cp = cp * (hex ? 16 : 10) + (unsigned long)(isdigit(c) ? c - '0' : (tolower(c) - 'a' + 10));
    }
    if (digits == 0 || digits > 8 || q == end || *q != ';') return 0;
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    AppendUtf8(cp, out);
    return (size_t)(q + 1 - p);
}

// The one pass over the list. Text, comments, CDATA, processing instructions
// and declarations are stepped over; of the elements only the open ones'
// names are kept (to match end tags) and the few attributes the driver reads.
class GroupListReader
{
public:
    GroupListReader(const std::string& text, const std::string& code)
        : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()), code_(code)
    {
    }

    // False with the reason when the text is refused.
    bool Read(DahuaGroupList* result, std::string* reason);

private:
    struct Name
    {
        const char* at;
        size_t length;
        bool Is(const char* s) const { return length == strlen(s) && memcmp(at, s, length) == 0; }
    };
    // Attributes of one start tag; only those the driver reads are kept.
    struct Attributes
    {
        std::string coding, name, id;
        bool hasCoding = false, hasName = false, hasId = false;
    };

    bool Fail(const char* what)
    {
        error_ = std::string("no XML: ") + what + " at byte " + std::to_string(p_ - begin_);
        return false;
    }
    bool Starts(const char* s) const
    {
        const size_t n = strlen(s);
        return (size_t)(end_ - p_) >= n && memcmp(p_, s, n) == 0;
    }
    void SkipSpace()
    {
        while (p_ < end_ && IsSpace(*p_)) ++p_;
    }
    // Past the first `close` after p_; false when there is none.
    bool SkipPast(const char* close)
    {
        const size_t n = strlen(close);
        for (const char* q = p_; (size_t)(end_ - q) >= n; ++q)
            if (memcmp(q, close, n) == 0) {
                p_ = q + n;
                return true;
            }
        return false;
    }
    Name ReadName()
    {
        const char* at = p_;
        while (p_ < end_ && IsNameChar(*p_)) ++p_;
        return Name{at, (size_t)(p_ - at)};
    }
    bool SkipDeclaration();
    bool ReadAttributes(Attributes* attrs, bool* empty);
    bool StartTag(DahuaGroupList* r);
    bool EndTag();

    const char* p_;
    const char* const begin_;
    const char* const end_;
    const std::string& code_;
    std::string error_;
    std::vector<Name> open_;   // the open elements, outermost first; at most kDahuaGroupMaxDepth
    // Where the driver's elements stand: the root is the document's first
    // element; the department its first child "Department"; the device list the
    // first "Devices" after it among the root's children.
    bool rootSeen_ = false, inRoot_ = false, devicesSeen_ = false, inDevices_ = false;
};

bool GroupListReader::SkipDeclaration()
{
    // "<!DOCTYPE ...>" and the like: up to its '>', over quoted texts and an
    // internal subset in brackets (whose declarations hold '>' of their own).
    char quote = 0;
    int brackets = 0;
    for (p_ += 2; p_ < end_; ++p_) {
        const char c = *p_;
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            if (brackets > 0) --brackets;
        } else if (c == '>' && brackets == 0) {
            ++p_;
            return true;
        }
    }
    return Fail("declaration not closed");
}

bool GroupListReader::ReadAttributes(Attributes* attrs, bool* empty)
{
    for (;;) {
        SkipSpace();
        if (p_ >= end_) return Fail("start tag not closed");
        if (*p_ == '>') {
            ++p_;
            *empty = false;
            return true;
        }
        if (*p_ == '/') {
            if (p_ + 1 >= end_ || p_[1] != '>') return Fail("'/' inside a start tag");
            p_ += 2;
            *empty = true;
            return true;
        }
        if (!IsNameStart(*p_)) return Fail("no attribute name");
        const Name name = ReadName();
        SkipSpace();
        if (p_ >= end_ || *p_ != '=') return Fail("attribute without '='");
        ++p_;
        SkipSpace();
        if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) return Fail("attribute value not quoted");
        const char quote = *p_++;
        std::string* value = nullptr;
        bool* has = nullptr;
        if (name.Is("coding")) value = &attrs->coding, has = &attrs->hasCoding;
        else if (name.Is("name")) value = &attrs->name, has = &attrs->hasName;
        else if (name.Is("id")) value = &attrs->id, has = &attrs->hasId;
        // The first of two values would be as good a guess as the second.
        if (has && *has) return Fail("attribute given twice");
        if (has) *has = true;
        for (;;) {
            if (p_ >= end_) return Fail("attribute value not closed");
            const char c = *p_;
            if (c == quote) {
                ++p_;
                break;
            }
            if (c == '<') return Fail("'<' inside an attribute value");
            size_t n = c == '&' && value ? DecodeReference(p_, end_, value) : 0;
            if (n) {
                p_ += n;
                continue;
            }
            if (value) *value += c;
            ++p_;
        }
    }
}

bool GroupListReader::StartTag(DahuaGroupList* r)
{
    ++p_;   // '<'
    const Name name = ReadName();
    Attributes attrs;
    bool empty = false;
    if (!ReadAttributes(&attrs, &empty)) return false;
    const size_t depth = open_.size();   // of this element's parent
    if (!rootSeen_) {
        rootSeen_ = true;
        inRoot_ = !empty;
    } else if (inRoot_ && depth == 1) {
        if (!r->hasDepartment && name.Is("Department")) {
            r->hasDepartment = true;
            r->groupCode = attrs.coding;
        } else if (r->hasDepartment && !devicesSeen_ && name.Is("Devices")) {
            devicesSeen_ = true;
            inDevices_ = !empty;
        }
    } else if (inDevices_ && depth == 2 && !r->found && name.Is("Device") && attrs.hasName &&
               attrs.name == code_) {
        r->found = true;
        r->deviceId = attrs.id;
    }
    if (empty) return true;
    if (depth >= (size_t)kDahuaGroupMaxDepth) {
        error_ = "device-group list nested deeper than " + std::to_string(kDahuaGroupMaxDepth) + " elements";
        return false;
    }
    open_.push_back(name);
    return true;
}

bool GroupListReader::EndTag()
{
    p_ += 2;   // "</"
    const Name name = ReadName();
    SkipSpace();
    if (p_ >= end_ || *p_ != '>') return Fail("end tag not closed");
    if (open_.empty() || open_.back().length != name.length || memcmp(open_.back().at, name.at, name.length) != 0)
        return Fail("end tag that closes no open element");
    ++p_;
    open_.pop_back();
    if (open_.size() == 1 && inDevices_) inDevices_ = false;
    if (open_.empty()) inRoot_ = false;
    return true;
}

bool GroupListReader::Read(DahuaGroupList* result, std::string* reason)
{
    DahuaGroupList r;
    bool ok = true;
    while (ok && p_ < end_) {
        if (*p_ != '<') {
            ++p_;   // text is not read
        } else if (Starts("<!--")) {
            ok = SkipPast("-->") || Fail("comment not closed");
        } else if (Starts("<![CDATA[")) {
            ok = SkipPast("]]>") || Fail("CDATA section not closed");
        } else if (Starts("<?")) {
            ok = SkipPast("?>") || Fail("processing instruction not closed");
        } else if (Starts("<!")) {
            ok = SkipDeclaration();
        } else if (Starts("</")) {
            ok = EndTag();
        } else if (p_ + 1 < end_ && IsNameStart(p_[1])) {
            ok = StartTag(&r);
        } else {
            ok = Fail("'<' that starts no tag");
        }
    }
    if (ok && !open_.empty()) ok = Fail("element not closed");
    if (ok && !rootSeen_) ok = Fail("no element");
    if (!ok) {
        *reason = error_;
        return false;
    }
    *result = r;
    return true;
}

}  // namespace

bool ParseDahuaGroupList(const std::string& text, const std::string& deviceCode, DahuaGroupList* out)
{
    // The platform's buffer ends at its first zero byte; a leading
    // byte-order mark is no part of the list.
    std::string list(text.c_str());
    if (list.compare(0, 3, "\xEF\xBB\xBF") == 0) list.erase(0, 3);
    GroupListReader reader(list, deviceCode);
    DahuaGroupList read;
    if (!reader.Read(&read, &out->refused)) return false;
    *out = read;
    return out->found;
}
