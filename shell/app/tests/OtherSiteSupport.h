// What the tests and the benchmark that put a frame of another site inside
// the home page share: that site's web server on the loopback network
// (tools/other_site_server.py, at a numeric 127.0.0.1 address, which the
// browser fetches from the server itself), and a reader of the home page's
// position lines in the browser's console log (debug.log of the program).
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace othersite {

// Milliseconds since the Unix epoch, as the pages' Date.now() reads them.
inline long long EpochMs()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime;
    u.HighPart = ft.dwHighDateTime;
    return (long long)((u.QuadPart - 116444736000000000ULL) / 10000ULL);
}

class Server
{
public:
    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    bool Start(int timeoutMs = 30000)
    {
        dir_.Write("log", "");
        const std::string cmd = "/usr/bin/python3 " + testsupport::SourceDirUnix() +
                                "/tools/other_site_server.py --port 0 --log " + dir_.Unix("log") + " --state " +
                                dir_.root();
        if (!peer_.Start(cmd)) return false;
        if (!testsupport::WaitUntil([&] { return Log().find("LISTEN ") != std::string::npos; }, timeoutMs, 50))
            return false;
        const std::string log = Log();
        port_ = atoi(log.c_str() + log.find("LISTEN ") + 7);
        return port_ > 0;
    }
    int port() const { return port_; }
    // The site's address: scheme, numeric host and port, no trailing slash.
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The waiting frame (/frame.html) takes up the strike, until endMs (0: for
    // good) or, with forMs, for that long from its take-up (ServedEnd says when).
    bool Arm(const std::string& strike, long long endMs = 0, long long forMs = 0) const
    {
        const std::wstring tmp = dir_.Win("strike.tmp"), file = dir_.Win("strike");
        return testsupport::WriteFileBytes(tmp, strike + " " + std::to_string(endMs) + " " +
                                                    std::to_string(forMs) + "\n") &&
               MoveFileExW(tmp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    std::string Log() const { return dir_.Read("log"); }
    // The end (ms since the epoch) the frame's last take-up of the strike got; 0 before one.
    long long ServedEnd(const std::string& strike) const
    {
        const std::string log = Log(), needle = "SERVED " + strike + " ";
        const size_t at = log.rfind(needle);
        return at == std::string::npos ? 0 : atoll(log.c_str() + at + needle.size());
    }
    int Occurrences(const std::string& needle) const
    {
        const std::string log = Log();
        int n = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
        return n;
    }
    // The paths it was asked for, in order.
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> out;
        const std::string log = "\n" + Log();
        for (size_t at = log.find("\nREQ "); at != std::string::npos; at = log.find("\nREQ ", at + 1)) {
            const size_t end = log.find('\n', at + 1);
            out.push_back(log.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5));
        }
        return out;
    }

private:
    testsupport::UnixTempDir dir_;
    testsupport::UnixPeer peer_;
    int port_ = 0;
};

// One console line of the browser's log: "[stamp] CONSOLE(n) "text", source: url (line)".
struct ConsoleLine
{
    std::string message, source;
};

// A line of debug.log read as the browser writes a page's console line;
// false for any other line.
inline bool ParseConsoleLine(std::string line, ConsoleLine* out)
{
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] != '[') return false;
    const size_t stamp = line.find("] ");
    if (stamp == std::string::npos || line.compare(stamp + 2, 8, "CONSOLE(") != 0) return false;
    const size_t quote = line.find('"', stamp);
    const size_t close = line.rfind("\", source: ");
    if (quote == std::string::npos || close == std::string::npos || close < quote) return false;
    const size_t paren = line.rfind(" (");
    out->message = line.substr(quote + 1, close - quote - 1);
    out->source = line.substr(close + 11, paren != std::string::npos && paren > close ? paren - close - 11
                                                                                       : std::string::npos);
    return true;
}

// Local time of "YYYY-MM-DD HH:MM:SS" (the GPS time the home page shows, the
// simulator's local clock) in seconds; false when the text is none.
inline bool LocalSeconds(const std::string& text, double* out)
{
    SYSTEMTIME st = {};
    int y, mo, d, h, mi, s;
    if (sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return false;
    st.wYear = (WORD)y;
    st.wMonth = (WORD)mo;
    st.wDay = (WORD)d;
    st.wHour = (WORD)h;
    st.wMinute = (WORD)mi;
    st.wSecond = (WORD)s;
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft)) return false;
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime;
    u.HighPart = ft.dwHighDateTime;
    *out = (double)(u.QuadPart / 10000ULL) / 1000.0;
    return true;
}

inline double LocalNowSeconds()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime;
    u.HighPart = ft.dwHighDateTime;
    return (double)(u.QuadPart / 10000ULL) / 1000.0;
}

// Follows the home page's position lines in debug.log as the browser appends
// them: its "status:" lines (each with the count of position updates) and
// the GPS time of its first row ("first row: ... | GPS time | state").
class HomeWatch
{
public:
    explicit HomeWatch(const std::wstring& debugLog, const std::string& homeSource = "http://vantrel.home/index.html")
        : path_(debugLog), home_(homeSource)
    {
    }
    // Forgets what it read (the program started again), keeping its place in the log.
    void Reset()
    {
        Poll();
        statusLines_ = 0;
        updates_ = -1;
        loads_ = 0;
        listed_ = false;
        newestGps_ = 0;
        tail_.clear();
    }
    // Reads what was appended since the last call.
    void Poll()
    {
        HANDLE f = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return;
        LARGE_INTEGER at;
        at.QuadPart = offset_;
        if (SetFilePointerEx(f, at, nullptr, FILE_BEGIN)) {
            std::vector<char> buf(1 << 20);
            DWORD got = 0;
            while (ReadFile(f, buf.data(), (DWORD)buf.size(), &got, nullptr) && got > 0) {
                offset_ += got;
                pending_.append(buf.data(), got);
                size_t start = 0;
                for (size_t nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n', start)) {
                    Line(pending_.substr(start, nl - start));
                    start = nl + 1;
                }
                pending_.erase(0, start);
            }
        }
        CloseHandle(f);
    }
    long statusLines() const { return statusLines_; }   // of the home page, since the start
    long updates() const { return updates_; }           // the count its last status line showed
    bool listed() const { return listed_; }             // "state: Logged in; N vehicles listed" seen
    long loads() const { return loads_; }               // its logins ("state: Connecting to"): one a load
    bool shown() const { return newestGps_ > 0; }
    // Seconds from the GPS time of the newest position the page showed to
    // now (large before it showed one).
    double AgeS() const { return newestGps_ > 0 ? LocalNowSeconds() - newestGps_ : 1e9; }
    const std::vector<std::string>& lastLines() const { return tail_; }

private:
    void Line(const std::string& text)
    {
        ConsoleLine c;
        if (!ParseConsoleLine(text, &c) || c.source != home_) return;
        tail_.push_back(c.message.substr(0, 200));
        if (tail_.size() > 40) tail_.erase(tail_.begin());
        if (c.message.compare(0, 8, "status: ") == 0) {
            ++statusLines_;
            const size_t n = c.message.find("position updates ");
            if (n != std::string::npos) updates_ = atol(c.message.c_str() + n + 17);
        } else if (c.message.compare(0, 11, "first row: ") == 0) {
            // SIM | position | speed | direction | GPS time | state
            std::vector<std::string> cells;
            for (size_t at = 11;;) {
                const size_t bar = c.message.find(" | ", at);
                cells.push_back(c.message.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
                if (bar == std::string::npos) break;
                at = bar + 3;
            }
            double t = 0;
            if (cells.size() >= 6 && LocalSeconds(cells[4], &t) && t > newestGps_) newestGps_ = t;
        } else if (c.message.compare(0, 21, "state: Connecting to ") == 0) {
            ++loads_;
        } else if (c.message.compare(0, 18, "state: Logged in; ") == 0 &&
                   c.message.find(" vehicles listed") != std::string::npos) {
            listed_ = true;
        }
    }

    std::wstring path_;
    std::string home_;
    long long offset_ = 0;
    std::string pending_;
    long statusLines_ = 0, updates_ = -1, loads_ = 0;
    bool listed_ = false;
    double newestGps_ = 0;
    std::vector<std::string> tail_;
};

}  // namespace othersite
