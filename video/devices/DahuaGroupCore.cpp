#include "DahuaGroupCore.h"

#include <cctype>
#include <cstring>
#include <vector>

#include <tinyxml.h>

namespace {

// Byte classes of element and attribute names. Bytes from 0x80 on are name
// bytes, so names in any ASCII-compatible encoding read as their bytes;
// names and ids are compared as bytes. Spaces are TinyXML's (vertical tab
// and form feed among them), so a tag ends where TinyXML ends it.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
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

// Whether TinyXML's UTF-8 reading keeps to the bytes of [p, end): it takes
// a lead byte's length on trust and would step over a quote or past the end
// after a cut character. Tags that are no well-formed UTF-8 are read byte by
// byte instead, as the lists of other code pages need.
bool KeepsToBytes(const char* p, const char* end)
{
    while (p < end) {
        const unsigned char c = (unsigned char)*p++;
        const int more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        for (int i = 0; i < more; ++i, ++p)
            if (p >= end || ((unsigned char)*p & 0xC0) != 0x80) return false;
    }
    return true;
}

// The one pass over the list. Text, comments, CDATA, processing instructions
// and declarations are stepped over; of the elements only the open ones'
// names are kept (to match end tags). The pass finds where each start tag
// ends; TinyXML reads the tag itself (name, attributes, quoting, references),
// handed over as one element without content, so it never nests a call
// whatever the list holds. A fault ends the pass; what was read before it
// stands. Nesting past the bound refuses the whole text.
class GroupListReader
{
public:
    GroupListReader(const char* begin, const char* end, const std::string& code)
        : p_(begin), begin_(begin), end_(end), code_(code)
    {
    }

    // What was read, and where and why it stopped; only the reason when the
    // text is refused.
    void Read(DahuaGroupList* result);

private:
    struct Name
    {
        const char* at;
        size_t length;
        bool Is(const char* s) const { return length == strlen(s) && memcmp(at, s, length) == 0; }
    };
    bool Fail(const std::string& what, const char* at = nullptr)
    {
        error_ = what + " at byte " + std::to_string((at ? at : p_) - begin_);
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
    bool SkipAttributes(bool* empty);
    const TiXmlElement* ReadTag(const char* tag, const char* close, const Name& name);
    bool StartTag(DahuaGroupList* r);
    bool EndTag();

    const char* p_;
    const char* const begin_;
    const char* const end_;
    const std::string& code_;
    std::string error_;
    bool tooDeep_ = false;
    std::vector<Name> open_;   // the open elements, outermost first; at most kDahuaGroupMaxDepth
    TiXmlDocument tag_;        // the start tag last read
    std::string tagText_;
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

// Steps over the attributes of a start tag to its '>' or "/>", as TinyXML
// reads them: a quoted value to its closing quote ('<' and '>' in it are
// text), an unquoted one to a space, '/' or '>'.
bool GroupListReader::SkipAttributes(bool* empty)
{
    for (int count = 0;; ++count) {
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
        if (count == kDahuaGroupMaxAttributes)
            return Fail("start tag with more than " + std::to_string(kDahuaGroupMaxAttributes) + " attributes");
        if (!IsNameStart(*p_)) return Fail("no attribute name");
        ReadName();
        SkipSpace();
        if (p_ >= end_ || *p_ != '=') return Fail("attribute without '='");
        ++p_;
        SkipSpace();
        if (p_ < end_ && (*p_ == '"' || *p_ == '\'')) {
            const char quote = *p_++;
            while (p_ < end_ && *p_ != quote) ++p_;
            if (p_ >= end_) return Fail("attribute value not closed");
            ++p_;
            continue;
        }
        for (; p_ < end_ && !IsSpace(*p_) && *p_ != '/' && *p_ != '>'; ++p_)
            if (*p_ == '"' || *p_ == '\'') return Fail("quote inside an unquoted attribute value");
    }
}

// TinyXML's reading of the start tag [tag, close) ('<' up to its '>' or
// "/>"), closed as an element without content; null (with the reason) when
// TinyXML refuses it or reads it as something other than this one element.
const TiXmlElement* GroupListReader::ReadTag(const char* tag, const char* close, const Name& name)
{
    // TinyXML drops an '&' that starts no reference in a quoted value; lists
    // written by hand have them, kept as they stand. An unquoted value is
    // taken as it stands by TinyXML too. The pass has checked the tag, so
    // a quote outside a value opens one.
    static const char* const kNamed[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    tagText_.clear();
    char quote = 0;
    for (const char* q = tag; q < close; ++q) {
        tagText_ += *q;
        if (!quote && (*q == '"' || *q == '\'')) quote = *q;
        else if (*q == quote) quote = 0;
        if (!quote || *q != '&' || (close - q > 1 && q[1] == '#')) continue;
        bool named = false;
        for (const char* n : kNamed)
            named = named || ((size_t)(close - q) >= strlen(n) && memcmp(q, n, strlen(n)) == 0);
        if (!named) tagText_ += "amp;";
    }
    tagText_ += "/>";
    // Zero bytes past the end keep any reading inside the buffer.
    tagText_.append(8, '\0');
    tag_.Clear();
    tag_.ClearError();
    tag_.Parse(tagText_.c_str(), nullptr, KeepsToBytes(tag, close) ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
    if (tag_.Error()) {
        Fail(std::string("start tag refused (") + (tag_.ErrorDesc() ? tag_.ErrorDesc() : "") + ")", tag);
        return nullptr;
    }
    const TiXmlElement* e = tag_.RootElement();
    if (!e || tag_.FirstChild() != e || e->NextSibling() || e->FirstChild() ||
        e->ValueStr() != std::string(name.at, name.length)) {
        Fail("start tag read otherwise", tag);
        return nullptr;
    }
    // A reference to character 0 would cut the value short unseen.
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
        if (a->ValueStr().find('\0') != std::string::npos) {
            Fail("reference to character 0", tag);
            return nullptr;
        }
    return e;
}

bool GroupListReader::StartTag(DahuaGroupList* r)
{
    const char* tag = p_;
    ++p_;   // '<'
    const Name name = ReadName();
    bool empty = false;
    if (!SkipAttributes(&empty)) return false;
    if (p_ - tag > kDahuaGroupMaxTagBytes)
        return Fail("start tag of more than " + std::to_string(kDahuaGroupMaxTagBytes) + " bytes", tag);
    const TiXmlElement* e = ReadTag(tag, p_ - (empty ? 2 : 1), name);
    if (!e) return false;
    auto attribute = [e](const char* n) {
        const char* v = e->Attribute(n);
        return std::string(v ? v : "");
    };
    const size_t depth = open_.size();   // of this element's parent
    if (!rootSeen_) {
        rootSeen_ = true;
        inRoot_ = !empty;
    } else if (inRoot_ && depth == 1) {
        if (!r->hasDepartment && name.Is("Department")) {
            r->hasDepartment = true;
            r->groupCode = attribute("coding");
        } else if (r->hasDepartment && !devicesSeen_ && name.Is("Devices")) {
            devicesSeen_ = true;
            inDevices_ = !empty;
        }
    } else if (inDevices_ && depth == 2 && !r->found && name.Is("Device") && e->Attribute("name") &&
               attribute("name") == code_) {
        r->found = true;
        r->deviceId = attribute("id");
    }
    if (empty) return true;
    if (depth >= (size_t)kDahuaGroupMaxDepth) {
        tooDeep_ = true;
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

void GroupListReader::Read(DahuaGroupList* result)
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
    if (tooDeep_) {
        result->refused = error_;
        return;
    }
    *result = r;
    if (!ok) result->stopped = error_;
}

}  // namespace

bool ParseDahuaGroupList(const std::string& text, const std::string& deviceCode, DahuaGroupList* out)
{
    // The platform's buffer ends at its first zero byte; a leading
    // byte-order mark is no part of the list. Read in place: the list may
    // be tens of megabytes.
    const char* begin = text.data();
    const char* zero = static_cast<const char*>(memchr(begin, 0, text.size()));
    const char* end = zero ? zero : begin + text.size();
    if (end - begin >= 3 && memcmp(begin, "\xEF\xBB\xBF", 3) == 0) begin += 3;
    GroupListReader reader(begin, end, deviceCode);
    reader.Read(out);
    return out->refused.empty() && out->found;
}
