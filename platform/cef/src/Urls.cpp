// Address helpers: scheme, host, resolving, the canonical form an engine
// commits, local file paths, the types of files, the schemes the embedder registered.
#include "Internal.h"

namespace cefimpl {

// Only the letters A to Z change, so the result doesn't depend on the locale and the bytes of
// UTF-8 text stay as they are.
std::string ToLowerAscii(std::string s)
{
    for (auto& c : s) if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// Gives the scheme in lower case, or an empty string when there is none. A colon counts only if
// every character before it may stand in a scheme, so "a/b:c" has no scheme because of its slash
// and ResolveUrl treats it as relative.
std::string UrlScheme(const std::string& url)
{
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return std::string();
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        // The cast matters: isalnum is undefined for the negative values a plain char can hold.
        if (!(isalnum((unsigned char)c) || c == '+' || c == '-' || c == '.')) return std::string();
    }
    return ToLowerAscii(url.substr(0, colon));
}

std::string UrlHost(const std::string& url)
{
    size_t p = url.find("://");
    if (p == std::string::npos) return std::string();
    p += 3;
    size_t e = url.find_first_of("/?#", p);
    std::string host = url.substr(p, e == std::string::npos ? std::string::npos : e - p);
    // The user part goes before the port is looked for, as a password may follow a colon of its
    // own. The last @ decides: "a@b@c:80" gives "c".
    size_t at = host.rfind('@');
    if (at != std::string::npos) host = host.substr(at + 1);
    size_t colon = host.find(':');
    if (colon != std::string::npos) host = host.substr(0, colon);
    return ToLowerAscii(host);
}

// Base path /a/b/c.html with ../d.html?y: the file name is cut to give /a/b/../d.html?y, the tail
// ?y is set aside, ".." drops b, and the result is /a/d.html?y on the base's origin.
std::string ResolveUrl(const std::string& base, const std::string& rel)
{
    if (rel.empty()) return base;
    if (!UrlScheme(rel).empty()) return rel;
    size_t sp = base.find("://");
    if (sp == std::string::npos) return rel;
    size_t pathStart = base.find('/', sp + 3);
    std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
    // Must come before the test for a single slash, which would match this form too and keep the
    // old host.
    if (rel.compare(0, 2, "//") == 0) return base.substr(0, sp + 1) + rel;
    if (rel[0] == '/') return origin + rel;
    std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    size_t cut = path.find_first_of("?#");
    if (cut != std::string::npos) path = path.substr(0, cut);
    if (rel[0] == '#' || rel[0] == '?') return origin + path + rel;
    path = path.substr(0, path.rfind('/') + 1) + rel;
    // fold "." and ".." segments
    std::vector<std::string> segs;
    size_t q = path.find_first_of("?#");
    std::string tail = q == std::string::npos ? "" : path.substr(q);
    std::string p = q == std::string::npos ? path : path.substr(0, q);
    size_t i = 1;
    // The bound is inclusive so that a path ending in a slash yields one last empty segment, which
    // puts the slash back when the segments are joined.
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string s = p.substr(i, j - i);
        // Going above the root is ignored. A dot segment at the very end leaves an empty segment,
        // so /a/b/.. becomes /a/ and not /a.
        if (s == "..") { if (!segs.empty()) segs.pop_back(); if (j == p.size()) segs.push_back(""); }
        else if (s == ".") { if (j == p.size()) segs.push_back(""); }
        else segs.push_back(s);
        i = j + 1;
    }
    std::string out;
    for (auto& s : segs) out += "/" + s;
    if (out.empty()) out = "/";
    return origin + out + tail;
}

std::string CanonicalUrl(const std::string& raw)
{
    // surrounding spaces and controls go, tabs and line breaks anywhere
    size_t first = 0, last = raw.size();
    while (first < last && (unsigned char)raw[first] <= 0x20) ++first;
    while (last > first && (unsigned char)raw[last - 1] <= 0x20) --last;
    std::string url;
    for (size_t i = first; i < last; ++i)
        if (raw[i] != '\t' && raw[i] != '\r' && raw[i] != '\n') url += raw[i];
    const std::string scheme = UrlScheme(url);
    if (scheme != "http" && scheme != "https") return url;
    // Backslashes turn into slashes only before the query or fragment, where they would separate
    // path parts; after that they are data.
    const size_t tail = url.find_first_of("?#");
    for (size_t i = 0; i < url.size() && i < tail; ++i)
        if (url[i] == '\\') url[i] = '/';
    size_t start = scheme.size() + 1;
    while (start < url.size() && url[start] == '/') ++start;
    const size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string rest = end == std::string::npos ? std::string() : url.substr(end);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    std::string host = authority, port;
    const size_t close = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    // A colon inside the brackets of an IPv6 address is not a port separator, so it counts only
    // after the closing bracket.
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    host = ToLowerAscii(host);
    if (host.empty()) return std::string();
    if (!port.empty()) {
        unsigned long n = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::string();
            n = n * 10 + (unsigned long)(c - '0');
            // Checked after each digit, so n can't overflow however long the port is.
            if (n > 65535) return std::string();
        }
        // Going through the number drops leading zeros, so 0080 is recognised as the default port
        // too.
        port = (scheme == "http" && n == 80) || (scheme == "https" && n == 443) ? std::string() : std::to_string(n);
    }
    std::string out = scheme + "://" + host + (port.empty() ? "" : ":" + port);
    if (rest.empty() || rest[0] != '/') out += "/";
    return out + rest;
}

// A % without two hex digits after it is kept as it stands. Decoding is done once: %2541 gives
// %41, not A.
std::string PercentDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && isxdigit((unsigned char)s[i + 1]) && isxdigit((unsigned char)s[i + 2])) {
            out += (char)strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A path on a local drive, or nothing: a file: address never reaches a share
// of another computer (a load from "\\\\host\\share" hands that host the
// user's network credentials), however it is spelt.
std::wstring FileUrlToPath(const std::string& url)
{
    if (UrlScheme(url) != "file") return std::wstring();
    std::string rest = url.substr(5);
    size_t cut = rest.find_first_of("?#");
    if (cut != std::string::npos) rest = rest.substr(0, cut);
    for (auto& c : rest) if (c == '\\') c = '/';
    if (rest.compare(0, 2, "//") == 0) {
        const size_t end = rest.find('/', 2);
        // Three slashes leave the host empty, which counts as local, like localhost.
        const std::string host = ToLowerAscii(rest.substr(2, end == std::string::npos ? std::string::npos : end - 2));
        if (!host.empty() && host != "localhost") return std::wstring();
        rest = end == std::string::npos ? std::string() : rest.substr(end);
    }
    if (rest.compare(0, 1, "/") == 0) rest.erase(0, 1);
    // Decoded only after the cut at ? and #, so %23 can be part of a file name. The drive and
    // control character tests come later so that they see what the escapes turned into: an encoded
    // backslash or %00 can't slip past them.
    rest = PercentDecode(rest);
    for (auto& c : rest) if (c == '/') c = '\\';
    // Wants a letter, a colon and a backslash: C:\a passes, while C:a, which depends on the
    // current folder, and \\host\share don't.
    const bool drive = rest.size() >= 3 && isalpha((unsigned char)rest[0]) && rest[1] == ':' && rest[2] == '\\';
    if (!drive) return std::wstring();
    for (char c : rest) if ((unsigned char)c < 0x20) return std::wstring();
    return CefString(rest).ToWString();
}

std::string PathToFileUrl(const std::wstring& path)
{
    std::string p = CefString(path).ToString();
    for (auto& c : p) if (c == '\\') c = '/';
    return "file:///" + p;
}

// The query and fragment go first, so that a dot in them isn't taken for the extension. No
// extension, or an unknown one, gives the general binary type.
std::string MimeFromPath(const std::string& path)
{
    std::string lower = ToLowerAscii(path);
    size_t q = lower.find_first_of("?#");
    if (q != std::string::npos) lower = lower.substr(0, q);
    size_t dot = lower.rfind('.');
    std::string ext = dot == std::string::npos ? "" : lower.substr(dot + 1);
    static const struct { const char* ext; const char* mime; } kTypes[] = {
        {"html", "text/html"}, {"htm", "text/html"}, {"txt", "text/plain"}, {"js", "application/javascript"},
        {"css", "text/css"}, {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
        {"gif", "image/gif"}, {"json", "application/json"}, {"xml", "text/xml"},
    };
    for (auto& t : kTypes) if (ext == t.ext) return t.mime;
    return "application/octet-stream";
}


namespace {
std::mutex g_schemeLock;   // guards g_schemes
std::map<std::string, bool> g_schemes;
}

// Names are stored in lower case, which makes the lookup in IsCustomScheme blind to case.
// Registering a name again replaces its flag.
void AddCustomScheme(const std::string& name, bool standard)
{
    std::lock_guard<std::mutex> g(g_schemeLock);
    g_schemes[ToLowerAscii(name)] = standard;
}

bool IsCustomScheme(const std::string& name)
{
    std::lock_guard<std::mutex> g(g_schemeLock);
    // Only the presence of the name counts, so a scheme registered with standard false is found
    // too.
    return g_schemes.count(ToLowerAscii(name)) != 0;
}

}  // namespace cefimpl
