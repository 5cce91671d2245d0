// The origin of a URL (scheme://host[:port], lower case, user info and
// default ports dropped; "file://" for every file URL; empty when it has none
// or its port is no number). The shell and the browser's page process both
// decide by it whether a page may use the bridge, so they must agree: one
// definition, header-only, since the browser does not link this library. It
// reads the authority as the browser does: a '\\' ends it as '/' does.
#pragma once
#include <ctype.h>
#include <string>

namespace weborigin {

// The bridge's event telling the shell where a web module's address landed
// after its server's redirects (its one argument: that origin). The browser
// raises it; no page can.
const char kPageOriginEvent[] = "Evt_PageOrigin";

inline std::string UrlOrigin(const std::string& url)
{
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return std::string();
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        char c = (char)tolower((unsigned char)url[i]);
        if (!isalnum((unsigned char)c) && c != '+' && c != '-' && c != '.') return std::string();
        scheme += c;
    }
    if (scheme == "file") return "file://";
    if (url.compare(colon, 3, "://") != 0) return std::string();
    size_t start = colon + 3;
    size_t end = url.find_first_of("/\\?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    for (char& c : authority) c = (char)tolower((unsigned char)c);
    if (authority.empty()) return std::string();
    size_t portColon = authority.rfind(':');
    if (portColon != std::string::npos && authority.find(']', portColon) == std::string::npos) {
        std::string port = authority.substr(portColon + 1);
        for (char c : port)
            if (c < '0' || c > '9') return std::string();
        const size_t digit = port.find_first_not_of('0');
        port = digit == std::string::npos ? (port.empty() ? port : "0") : port.substr(digit);
        authority.resize(portColon);
        if (authority.empty()) return std::string();
        if (port.size() > 5 || (port.size() == 5 && port > "65535")) return std::string();
        const bool defaultPort = (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
        if (!port.empty() && !defaultPort) authority += ":" + port;
    }
    return scheme + "://" + authority;
}

}  // namespace weborigin
