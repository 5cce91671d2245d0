// Browser process: a page's console lines that no handler took, in the log.
// What reaches the disk is charged to the frame that wrote it, by its record:
// the main frame has a share of its own, every frame under it another with
// the frames inside it (however many origins they take up), all of those
// together one more; a day, the main frame has a budget of bytes, the page's
// own frames one, each frame of another site (with those inside it) one, and
// all of those of other sites together twice that.
#include "BrowserHost.h"

namespace cefimpl {

namespace {

const ULONGLONG kWindowMs = 10000;
const unsigned kLinesPerWindow = 100;            // a share's lines; a page's own are a few a second
const size_t kFrameBytesPerWindow = 16 << 10;    // a frame under the main frame, with the frames inside it
const size_t kFramesBytesPerWindow = 64 << 10;   // all the frames under the main frame together
const size_t kShares = 16;                       // frames under the main frame with a share; the others share one
const size_t kMainBytesPerDay = (size_t)128 << 20;
const size_t kFramesBytesPerDay = (size_t)32 << 20;   // a share of frames'; all of other sites twice it
const int kMaxHops = 8;                          // frames nest at most 4 deep
const char kMainShare[] = "the main frame";
const char kOtherShare[] = "(other frames)";

// At most max bytes of a text a page chose, escaped for one log line.
std::string LogText(const std::string& s, size_t max)
{
    bool cut = s.size() > max;
    std::string e = EscapeLogText(s.substr(0, max));
    if (e.size() > max) {
        e.resize(max);
        cut = true;
    }
    return cut ? e + "..." : e;
}

int LocalDate()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    return st.wYear * 10000 + st.wMonth * 100 + st.wDay;
}

// The day's bytes of a share of frames of a browser; a test may set fewer
// (CEF_FRAME_CONSOLE_BYTES_A_DAY), never more.
size_t FramesBytesPerDay()
{
    wchar_t text[24] = {};
    const DWORD n = GetEnvironmentVariableW(L"CEF_FRAME_CONSOLE_BYTES_A_DAY", text, 24);
    const unsigned long long v = n > 0 && n < 24 ? _wcstoui64(text, nullptr, 10) : 0;
    return v > 0 && v < kFramesBytesPerDay ? (size_t)v : kFramesBytesPerDay;
}

}  // namespace

void BrowserImpl::ConsoleShareOf(const FrameRecord& rec, std::string* key, std::string* name, int64* dayShare)
{
    // The share by the sending frame's record, never by a source the page
    // named: a frame under the main frame and every frame inside it are one,
    // whatever origins they are of.
    *key = kMainShare;
    *name = kMainShare;
    *dayShare = -1;
    if (rec.parent == 0) return;
    // the day is the share's whose costs the frame's are: the page's own
    // frames together, or a frame of another site with those inside it
    *dayShare = ShareRootOf(rec);
    std::lock_guard<std::mutex> g(framesLock_);
    int64 top = rec.id, parent = rec.parent;
    std::string url = rec.url;
    for (int hops = 0; hops < kMaxHops && parent && parent != MainFrameIdOf(id_); ++hops) {
        auto it = frames_.find(parent);
        if (it == frames_.end()) break;
        top = it->first;
        parent = it->second.parent;
        url = it->second.url.substr(0, 200);
    }
    *key = "frame " + std::to_string(top);
    *name = "the frame " + url.substr(0, 200) + " and the frames inside it";
}

void BrowserImpl::TurnConsoleDays(int today, std::vector<std::string>* notes)
{
    const std::string who = "browser " + std::to_string(id_) + ": ";
    auto newDay = [&](ConsoleDay& day, const std::string& of, size_t budget) {
        if (day.date == today) return;
        if (day.leftLines)
            notes->push_back(who + std::to_string(day.leftLines) + " console lines (" + std::to_string(day.leftBytes) +
                             " bytes) of " + of + " were left out on day " + std::to_string(day.date) + ": its " +
                             std::to_string(day.budget) + " bytes were written");
        day = ConsoleDay();
        day.date = today;
        day.budget = budget;
    };
    newDay(consoleDay_[0], "the main frame", kMainBytesPerDay);
    // frames of other sites together: twice a share's day
    newDay(consoleDay_[1], "the frames of other sites in the page", 2 * FramesBytesPerDay());
    if (consoleDayShares_.empty() || consoleDayShares_.begin()->second.date != today) {
        for (auto& kv : consoleDayShares_)
            newDay(kv.second, kv.first == 0 ? "the page's own frames" : "the frame " + std::to_string(kv.first),
                   FramesBytesPerDay());
        consoleDayShares_.clear();
    }
}

void BrowserImpl::ExpireConsoleWindows(ULONGLONG now, std::vector<std::string>* notes)
{
    // Each share's lines count for the 10 s after they were written, not for a
    // window of the clock: a flood that spans a window's end would otherwise
    // write two windows' lines at once.
    auto expire = [now](LoggedLines& logged, size_t& bytes) {
        while (!logged.empty() && now - logged.front().first >= kWindowMs) {
            bytes -= logged.front().second;
            logged.pop_front();
        }
    };
    for (auto& kv : consoleShares_) expire(kv.second.logged, kv.second.bytes);
    expire(consoleFramesLogged_, consoleFramesBytes_);
    if (now - consoleNotedAt_ < kWindowMs) return;
    const std::string who = "browser " + std::to_string(id_) + ": ";
    for (auto& kv : consoleShares_) {
        if (!kv.second.leftLines) continue;
        // a line of the day's bytes of its share, while there are any
        const std::string line = who + std::to_string(kv.second.leftLines) + " console lines (" +
                                 std::to_string(kv.second.leftBytes) + " bytes) of " + kv.second.name +
                                 " not logged in " + std::to_string(kWindowMs / 1000) + " s";
        ConsoleDay* of = &consoleDay_[0];
        ConsoleDay* ofTotal = nullptr;
        if (kv.second.dayShare >= 0) {
            auto d = consoleDayShares_.find(kv.second.dayShare);
            if (d == consoleDayShares_.end()) continue;
            of = &d->second;
            if (kv.second.dayShare != 0) ofTotal = &consoleDay_[1];
        }
        if (of->bytes + line.size() > of->budget || (ofTotal && ofTotal->bytes + line.size() > ofTotal->budget))
            continue;
        of->bytes += line.size();
        if (ofTotal) ofTotal->bytes += line.size();
        notes->push_back(line);
    }
    // a share holds its place while it has lines in the last 10 s
    for (auto it = consoleShares_.begin(); it != consoleShares_.end();) {
        it->second.leftLines = 0;
        it->second.leftBytes = 0;
        it = it->second.logged.empty() ? consoleShares_.erase(it) : std::next(it);
    }
    consoleNotedAt_ = now;
}

bool BrowserImpl::ConsoleLineDue(const FrameRecord& rec, size_t bytes, std::vector<std::string>* notes)
{
    const bool main = rec.parent == 0;
    std::string key, name;
    int64 dayShare;
    ConsoleShareOf(rec, &key, &name, &dayShare);
    const std::string dayName = main             ? std::string("the main frame")
                                : dayShare == 0 ? std::string("the page's own frames")
                                                 : "the frame " + rec.url.substr(0, 200) + " of another site";
    std::lock_guard<std::mutex> g(consoleLock_);
    const int today = LocalDate();
    TurnConsoleDays(today, notes);
    ConsoleDay* day = &consoleDay_[0];
    ConsoleDay* total = nullptr;   // the bound of all frames of other sites, for one of them
    if (!main) {
        day = &consoleDayShares_[dayShare];
        if (!day->date) {
            day->date = today;
            day->budget = FramesBytesPerDay();
        }
        if (dayShare != 0) total = &consoleDay_[1];
    }
    const ULONGLONG now = GetTickCount64();
    ExpireConsoleWindows(now, notes);
    if (!main && !consoleShares_.count(key) && consoleShares_.size() >= kShares + 1) {
        key = kOtherShare;
        name = "the other frames in the page";
    }
    ConsoleShare& share = consoleShares_[key];
    if (share.name.empty()) {
        share.name = name;
        share.dayShare = dayShare;
    }
    // the day's bytes are spent (the share's, or those of all frames of other
    // sites): one line says so, the next day's first one how many were left out
    ConsoleDay* spent = day->bytes + bytes > day->budget ? day
                        : total && total->bytes + bytes > total->budget ? total
                                                                         : nullptr;
    if (spent) {
        if (!spent->leftLines) {
            const std::string whose = main ? std::string("the main frame")
                                           : "the frames in the page left out for the rest of the day: those of " +
                                                 (spent == total ? std::string("all frames of other sites") : dayName);
            notes->push_back("browser " + std::to_string(id_) + ": console lines of " + whose +
                             (main ? " left out for the rest of the day" : "") + ": its " +
                             std::to_string(spent->budget) + " bytes are written");
        }
        ++spent->leftLines;
        spent->leftBytes += bytes;
        return false;
    }
    if (share.logged.size() >= kLinesPerWindow ||
        (!main && (share.bytes + bytes > kFrameBytesPerWindow || consoleFramesBytes_ + bytes > kFramesBytesPerWindow))) {
        ++share.leftLines;
        share.leftBytes += bytes;
        return false;
    }
    share.logged.emplace_back(now, bytes);
    share.bytes += bytes;
    if (!main) {
        consoleFramesLogged_.emplace_back(now, bytes);
        consoleFramesBytes_ += bytes;
    }
    day->bytes += bytes;
    if (total) total->bytes += bytes;
    return true;
}

void BrowserImpl::ForgetConsoleDays(const std::set<int64>& gone)
{
    std::lock_guard<std::mutex> g(consoleLock_);
    for (int64 f : gone) {
        auto it = consoleDayShares_.find(f);
        if (it == consoleDayShares_.end()) continue;
        consoleDay_[1].leftLines += it->second.leftLines;
        consoleDay_[1].leftBytes += it->second.leftBytes;
        consoleDayShares_.erase(it);
    }
}

// A console line in the log, attributed to the frame that sent it as its
// record has it ("[main frame <url>]" or "[child frame <url>]"), before any
// text of the page: no message or source can pass for another frame's line.
void BrowserImpl::LogConsoleLine(const FrameRecord& rec, const std::string& message, const std::string& source,
                                 int line)
{
    std::string url;
    for (char c : rec.url.substr(0, 300)) {
        if (c == ' ') url += "%20";
        else if (c == '"') url += "%22";
        else if (c == ']') url += "%5D";
        else url += c;
    }
    const std::string text = "CONSOLE(" + std::to_string(id_) + ") [" + (rec.parent ? "child" : "main") + " frame " +
                             LogText(url, 300) + "] \"" + LogText(message, 1400) + "\", source: " +
                             LogText(source, 300) + " (" + std::to_string(line) + ")";
    std::vector<std::string> notes;
    const bool due = ConsoleLineDue(rec, text.size(), &notes);
    for (const std::string& note : notes) LogLine("%s", note.c_str());
    if (due) LogLine("%s", text.c_str());
}

}  // namespace cefimpl
