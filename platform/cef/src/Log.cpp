// The log: one line each, whatever text a page put into it.
#include "Internal.h"

#include <cstdarg>
#include <cstdio>

namespace cefimpl {

std::string EscapeLogText(const std::string& s, bool backslash)
{
    std::string out;
    out.reserve(s.size());
    char esc[12];
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = (unsigned char)s[i];
        if (c < 0x20 || c == 0x7F) {
            snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
            ++i;
            continue;
        }
        if (c == '\\' && backslash) {
            out += "\\\\";
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += (char)c;
            ++i;
            continue;
        }
        // one UTF-8 sequence, checked (the engine's surrogate halves pass)
        const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        uint32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        bool ok = n != 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) {
            const unsigned char d = (unsigned char)s[i + k];
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3F);
        }
        ok = ok && ((n == 2) || (n == 3 && cp >= 0x800) || (n == 4 && cp >= 0x10000 && cp <= 0x10FFFF));
        if (!ok) {
            snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
            ++i;
            continue;
        }
        // C1 controls (NEL among them) and the line and paragraph separators
        if (cp <= 0x9F || cp == 0x2028 || cp == 0x2029) {
            snprintf(esc, sizeof esc, "\\u%04x", (unsigned)cp);
            out += esc;
        } else {
            out.append(s, i, n);
        }
        i += n;
    }
    return out;
}

void LogLine(const char* fmt, ...)
{
    GlobalState& g = Global();
    if (g.settings.log_severity == LOGSEVERITY_DISABLE) return;
    char raw[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(raw, sizeof(raw), fmt, ap);
    va_end(ap);
    // whatever a page put into the line stays on this one line
    const std::string line = EscapeLogText(raw, false);
    std::wstring file = g.settings.log_file.ToWString();
    if (file.empty()) file = g.exeFolder + L"debug.log";
    FILE* f = _wfopen(file.c_str(), L"ab");
    if (!f) return;
    SYSTEMTIME st;
    GetLocalTime(&st);
    fprintf(f, "[%02d%02d/%02d%02d%02d:%lu] %s\n", st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
            GetCurrentProcessId(), line.c_str());
    fclose(f);
}

}  // namespace cefimpl
