// The cookie store of the browser process. Kept in memory and in the database
// "<cache path>\Cookies" when a cache path is set: cookies with an expiry
// always, session cookies only with persist_session_cookies. Writes are
// gathered: the rows changed are written a second after the first change, at
// FlushStore, at shutdown and before another store is read, each at most once
// for the changes of a while, and what a party may have written a second is
// bounded.
#include "Internal.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

using namespace cefimpl;

namespace {

// Bounds as engines keep them: the bytes of one cookie's name and value, the
// cookies of one domain (its oldest go first) and of the whole store.
const size_t kMaxCookieBytes = 4096;
const size_t kMaxCookiesPerDomain = 180;
const size_t kMaxCookies = 3300;
// What one party (a site, or a share of frames of another site) may keep:
// two thirds of the store, so a full store always has a larger party than
// one that keeps a few, and takes from that one.
const size_t kMaxCookiesPerParty = 2200;
// A header the render process could not be sent is refused at once.
const size_t kMaxCookieHeaderBytes = kMaxFrameBytes - 65536;
const int64 kSaveDelayMs = 1000;   // the rows changed in a while are written together
const int64 kRetryDelayMs = 5000;  // after a write another program held back
// What a party's changes may cost the disk: a row written costs its bytes and
// a page of the file. A party may write this much at once, and this much a
// second after; its further changes wait, gathered, each row written once
// with its last value. The changes of frames of another site are charged to
// their share, whichever sites its frames move through: a new site is no
// new allowance.
const size_t kRowWriteCost = 4096;
const double kPartyWriteBurstBytes = 1024 * 1024;
const double kPartyWriteBytesPerSecond = 64 * 1024;

struct StoredCookie {
    CefCookie c;
    uint64_t order = 0;   // when it was set: the oldest goes first
    std::string party;    // who set it, charged for it
    std::string key() const { return c.domain.ToString() + "\t" + c.path.ToString() + "\t" + c.name.ToString(); }
    std::string bareDomain() const
    {
        std::string d = ToLowerAscii(c.domain.ToString());
        return !d.empty() && d[0] == '.' ? d.substr(1) : d;
    }
};

// A field of the file is tab-separated and ends at a line break: a control
// character in a cookie would forge fields or lines, so such a cookie is refused.
bool HasControl(const std::string& s)
{
    for (char ch : s)
        if ((unsigned char)ch < 0x20 || ch == 0x7F) return true;
    return false;
}

// host is domain or lies under it; a single label (a top-level domain) is no
// domain a page may name.
bool DomainMatches(const std::string& host, const std::string& domain)
{
    if (domain.empty() || domain.find('.') == std::string::npos) return false;
    return host == domain || (host.size() > domain.size() &&
                              host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                              host[host.size() - domain.size() - 1] == '.');
}

// A host written as an address (IPv4 numbers or a bracketed IPv6 one): no
// other host lies in it, so a cookie's Domain can only be the host itself.
bool NumericHost(const std::string& host)
{
    if (!host.empty() && host[0] == '[') return true;
    if (host.empty() || host.find_first_not_of("0123456789.") != std::string::npos) return false;
    return true;
}

// The public suffixes under which anyone may register a name (co.uk,
// github.io): a Domain naming one would reach every site below it. The list
// beside the library (public_suffix_list.dat, laid out by the build), else
// the common ones built in.
class PublicSuffixes
{
public:
    PublicSuffixes()
    {
        if (!Load(ListPath())) {
            LogLine("cookies: no public suffix list beside the library: the built-in suffixes only");
            static const char* const kBuiltIn[] = {
                "com.cn", "net.cn", "org.cn", "gov.cn", "edu.cn", "ac.cn", "com.hk", "com.tw", "co.uk", "org.uk",
                "ac.uk", "gov.uk", "me.uk", "ltd.uk", "plc.uk", "co.jp", "ne.jp", "or.jp", "ac.jp", "go.jp",
                "com.au", "net.au", "org.au", "co.nz", "co.kr", "com.br", "com.ru", "co.in", "com.sg", "com.tr",
                "com.mx", "com.ar", "co.za", "github.io", "gitlab.io", "blogspot.com", "appspot.com",
                "herokuapp.com", "azurewebsites.net", "cloudfront.net", "netlify.app", "vercel.app", "pages.dev",
                "workers.dev", "web.app", "firebaseapp.com", "s3.amazonaws.com"};
            for (const char* r : kBuiltIn) rules_.insert(r);
        }
    }
    bool Is(const std::string& domain) const
    {
        if (exceptions_.count(domain)) return false;
        if (rules_.count(domain)) return true;
        const size_t dot = domain.find('.');
        return dot != std::string::npos && wildcards_.count(domain.substr(dot + 1)) != 0;
    }

private:
    static std::wstring ListPath()
    {
        HMODULE self = nullptr;
        wchar_t path[MAX_PATH] = {};
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCWSTR>(&NumericHost), &self))
            return std::wstring();
        const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return std::wstring();
        std::wstring p(path);
        return p.substr(0, p.rfind(L'\\') + 1) + L"public_suffix_list.dat";
    }
    // Rules one a line ("//" comments); "*.x" any name under x, "!y" an exception.
    bool Load(const std::wstring& path)
    {
        if (path.empty()) return false;
        FILE* f = _wfopen(path.c_str(), L"rb");
        if (!f) return false;
        char line[512];
        while (fgets(line, sizeof line, f)) {
            std::string rule(line);
            const size_t end = rule.find_first_of(" \t\r\n");
            if (end != std::string::npos) rule.resize(end);
            if (rule.empty() || rule.compare(0, 2, "//") == 0) continue;
            rule = ToLowerAscii(rule);
            if (rule[0] == '!') exceptions_.insert(rule.substr(1));
            else if (rule.compare(0, 2, "*.") == 0) wildcards_.insert(rule.substr(2));
            else rules_.insert(rule);
        }
        fclose(f);
        return !rules_.empty();
    }
    std::unordered_set<std::string> rules_, wildcards_, exceptions_;
};

// The store's database: one row for each cookie the file keeps, so a change
// costs the rows it changes, never the whole store.
class CookieDatabase
{
public:
    ~CookieDatabase() { Close(); }
    bool IsOpen() const { return db_ != nullptr; }
    const std::wstring& path() const { return path_; }
    void Close()
    {
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
        path_.clear();
    }

    // Opens the database at to, made if missing. A file of the text form
    // the store wrote before is read into it, and one SQLite cannot read is
    // kept aside, never overwritten. 0, or why it failed (its callers log it
    // once: a write is tried again while it fails).
    DWORD Open(const std::wstring& to)
    {
        if (db_ && path_ == to) return 0;
        Close();
        const std::wstring text = to + L".text";
        if (IsTextStore(to) && !MoveFileExW(to.c_str(), text.c_str(), MOVEFILE_REPLACE_EXISTING))
            return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        int rc = OpenFile(to);
        if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) {
            Close();
            const std::wstring aside = to + L".damaged";
            LogLine("cookies: the store's file is damaged (%d): kept aside, a new one begun", rc);
            if (!MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) return ERROR_FILE_CORRUPT;
            DeleteFileW((to + L"-journal").c_str());
            rc = OpenFile(to);
        }
        if (rc != SQLITE_OK) {
            Close();
            return ERROR_OPEN_FAILED;
        }
        path_ = to;
        // a crash while it was read leaves the text file: it is read again
        if (GetFileAttributesW(text.c_str()) != INVALID_FILE_ATTRIBUTES) {
            if (!ImportText(text)) {
                Close();
                return ERROR_WRITE_FAULT;
            }
            DeleteFileW(text.c_str());
        }
        return 0;
    }

    // Every row, oldest first; the expired ones, and the session ones when
    // they are not kept, are deleted first.
    bool ReadAll(bool persistSession, std::vector<StoredCookie>* out)
    {
        if (!db_) return false;
        CefTime t; t.Now();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, "DELETE FROM cookies WHERE (has_expires AND expires <= ?1) OR (?2 AND NOT has_expires)",
                               -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_double(st, 1, t.GetDoubleT());
            sqlite3_bind_int(st, 2, persistSession ? 0 : 1);
            sqlite3_step(st);
        }
        sqlite3_finalize(st);
        st = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT domain, path, name, value, has_expires, expires, secure, httponly, party, "
                                    "ord FROM cookies ORDER BY ord", -1, &st, nullptr) != SQLITE_OK)
            return false;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            StoredCookie sc;
            sc.c.domain = Column(st, 0); sc.c.path = Column(st, 1); sc.c.name = Column(st, 2);
            const std::string value = Column(st, 3);
            sc.c.value = value;
            sc.c.has_expires = sqlite3_column_int(st, 4) != 0;
            sc.c.expires.SetDoubleT(sqlite3_column_double(st, 5));
            sc.c.secure = sqlite3_column_int(st, 6) != 0;
            sc.c.httponly = sqlite3_column_int(st, 7) != 0;
            sc.party = Column(st, 8);
            sc.order = (uint64_t)sqlite3_column_int64(st, 9);
            if (sc.c.name.ToString().size() + value.size() > kMaxCookieBytes) continue;
            out->push_back(sc);
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) LogLine("cookies: the store's file could not be read whole (%d)", rc);
        return rc == SQLITE_DONE;
    }

    // A row to write: the cookie as it is now, or its deletion.
    struct Change {
        bool keep = false;
        StoredCookie sc;       // its domain, path and name say which row
        std::string charged;   // the party whose write it is
    };
    // The changes in one transaction: all of them, or none. 0, or why not.
    DWORD Write(const std::vector<Change>& changes)
    {
        if (!db_) return ERROR_INVALID_HANDLE;
        if (changes.empty()) return 0;
        int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt *put = nullptr, *del = nullptr;
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(db_, "INSERT INTO cookies (domain, path, name, value, has_expires, expires, secure, "
                                         "httponly, party, ord) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                                         "ON CONFLICT (domain, path, name) DO UPDATE SET value = excluded.value, "
                                         "has_expires = excluded.has_expires, expires = excluded.expires, "
                                         "secure = excluded.secure, httponly = excluded.httponly, "
                                         "party = excluded.party, ord = excluded.ord",
                                    -1, &put, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(db_, "DELETE FROM cookies WHERE domain = ?1 AND path = ?2 AND name = ?3", -1, &del,
                                    nullptr);
        for (size_t i = 0; rc == SQLITE_OK && i < changes.size(); ++i) {
            const Change& ch = changes[i];
            const CefCookie& c = ch.sc.c;
            sqlite3_stmt* st = ch.keep ? put : del;
            sqlite3_reset(st);
            Bind(st, 1, c.domain.ToString());
            Bind(st, 2, c.path.ToString());
            Bind(st, 3, c.name.ToString());
            if (ch.keep) {
                Bind(st, 4, c.value.ToString());
                sqlite3_bind_int(st, 5, c.has_expires ? 1 : 0);
                sqlite3_bind_double(st, 6, c.expires.GetDoubleT());
                sqlite3_bind_int(st, 7, c.secure ? 1 : 0);
                sqlite3_bind_int(st, 8, c.httponly ? 1 : 0);
                Bind(st, 9, ch.sc.party);
                sqlite3_bind_int64(st, 10, (sqlite3_int64)ch.sc.order);
            }
            rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db_);
        }
        sqlite3_finalize(put);
        sqlite3_finalize(del);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? (DWORD)ERROR_LOCK_VIOLATION : (DWORD)ERROR_WRITE_FAULT;
        }
        return 0;
    }

private:
    int OpenFile(const std::wstring& to)
    {
        int rc = sqlite3_open_v2(CefString(to).ToString().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                 nullptr);
        if (rc != SQLITE_OK) return rc;
        // another program reading the file holds a write back a while, not
        // the file thread for long; what is deleted leaves nothing behind
        sqlite3_busy_timeout(db_, 500);
        rc = sqlite3_exec(db_, "PRAGMA secure_delete = ON;"
                               "CREATE TABLE IF NOT EXISTS cookies (domain TEXT NOT NULL, path TEXT NOT NULL, "
                               "name TEXT NOT NULL, value TEXT NOT NULL, has_expires INTEGER NOT NULL, "
                               "expires REAL NOT NULL, secure INTEGER NOT NULL, httponly INTEGER NOT NULL, "
                               "party TEXT NOT NULL, ord INTEGER NOT NULL, PRIMARY KEY (domain, path, name))",
                          nullptr, nullptr, nullptr);
        return rc;
    }

    // The form the store wrote before: a line a cookie, its fields
    // tab-separated (domain, path, name, value, has expiry, expiry, secure,
    // http only[, party]).
    static bool IsTextStore(const std::wstring& to)
    {
        FILE* f = _wfopen(to.c_str(), L"rb");
        if (!f) return false;
        char head[16] = {};
        const size_t n = fread(head, 1, sizeof head, f);
        fclose(f);
        return n > 0 && (n < sizeof head || memcmp(head, "SQLite format 3", 16) != 0);
    }
    bool ImportText(const std::wstring& text)
    {
        FILE* f = _wfopen(text.c_str(), L"rb");
        if (!f) return false;
        std::vector<Change> rows;
        char line[8192];
        CefTime t; t.Now();
        const double now = t.GetDoubleT();
        while (fgets(line, sizeof(line), f)) {
            std::vector<std::string> parts;
            std::string s(line);
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
            size_t p = 0;
            for (;;) {
                size_t e = s.find('\t', p);
                parts.push_back(s.substr(p, e == std::string::npos ? std::string::npos : e - p));
                if (e == std::string::npos) break;
                p = e + 1;
            }
            if (parts.size() != 8 && parts.size() != 9) continue;   // damaged line: skipped
            Change ch;
            ch.keep = true;
            StoredCookie& sc = ch.sc;
            sc.c.domain = ToLowerAscii(parts[0]); sc.c.path = parts[1]; sc.c.name = parts[2]; sc.c.value = parts[3];
            sc.c.has_expires = parts[4] == "1";
            sc.c.expires.SetDoubleT(atof(parts[5].c_str()));
            sc.c.secure = parts[6] == "1"; sc.c.httponly = parts[7] == "1";
            if (parts.size() == 9) sc.party = parts[8];
            sc.order = rows.size() + 1;
            if (sc.c.has_expires && sc.c.expires.GetDoubleT() <= now) continue;
            if (parts[2].size() + parts[3].size() > kMaxCookieBytes) continue;
            rows.push_back(ch);
        }
        fclose(f);
        const DWORD error = Write(rows);
        if (error) LogLine("cookies: the store's former file could not be read into the new one (%lu)", error);
        else LogLine("cookies: %u cookies read from the store's former file", (unsigned)rows.size());
        return error == 0;
    }
    static std::string Column(sqlite3_stmt* st, int i)
    {
        const unsigned char* p = sqlite3_column_text(st, i);
        return p ? std::string((const char*)p, (size_t)sqlite3_column_bytes(st, i)) : std::string();
    }
    static void Bind(sqlite3_stmt* st, int i, const std::string& s)
    {
        sqlite3_bind_text(st, i, s.data(), (int)s.size(), SQLITE_TRANSIENT);
    }

    sqlite3* db_ = nullptr;
    std::wstring path_;
};

class CookieStore
{
public:
    using Iter = std::map<std::string, StoredCookie>::iterator;
    // Held over a write, from taking its changes on, and over a read of the
    // file: a store read never sees a file changes already taken have yet to
    // reach. Guards database and writeFailing. Taken before lock.
    std::mutex writing;
    CookieDatabase database;
    bool writeFailing = false;   // the last write failed (logged once)
    std::mutex lock;   // guards everything below (IO thread and callers' threads)
    std::map<std::string, StoredCookie> cookies;
    std::map<std::string, size_t> perParty;   // how many of cookies each party holds
    // The keys changed since their last write, each with the party whose
    // write it is (the one that set the cookie or made it give way).
    std::map<std::string, std::string> dirty;
    // What each party may still have written now: a party's changes wait,
    // gathered, while it has written its share of a while.
    struct Budget {
        double bytes = 0;
        ULONGLONG at = 0;
    };
    std::map<std::string, Budget> budgets;
    std::wstring path;
    bool persistSession = false;
    bool savePending = false;
    uint64_t nextOrder = 0;
    std::vector<CefString> schemes{"http", "https"};

    // Called with lock held. causer: the party the deletion is charged to.
    Iter Erase(Iter it, const std::string& causer)
    {
        auto n = perParty.find(it->second.party);
        if (n != perParty.end() && --n->second == 0) perParty.erase(n);
        MarkDirty(it->first, causer);
        return cookies.erase(it);
    }
    void MarkDirty(const std::string& key, const std::string& causer)
    {
        if (!path.empty()) dirty[key] = causer;
    }
    void Clear()
    {
        cookies.clear();
        perParty.clear();
        dirty.clear();
    }

    // Called with lock held. Within the bounds, the oldest of the domain,
    // then of its party, give way; a full store takes room from the party
    // that holds most (the one setting, when it holds as many). A cookie read
    // from the file keeps its age and is no change. charged: whom writing
    // what changes is charged to (empty: the party).
    void Put(StoredCookie sc, bool fromFile = false, const std::string& charged = std::string())
    {
        sc.c.domain = ToLowerAscii(sc.c.domain.ToString());
        if (fromFile) nextOrder = std::max(nextOrder, sc.order);
        else sc.order = ++nextOrder;
        const std::string domain = sc.bareDomain();
        const std::string party = sc.party;
        const std::string causer = charged.empty() ? party : charged;
        auto had = cookies.find(sc.key());
        if (had != cookies.end()) Erase(had, causer);
        cookies[sc.key()] = sc;
        ++perParty[party];
        if (fromFile) dirty.erase(sc.key());
        else MarkDirty(sc.key(), causer);
        Iter oldest = cookies.end();
        size_t inDomain = 0;
        for (const std::string& prefix : {domain + "\t", "." + domain + "\t"}) {
            for (Iter it = cookies.lower_bound(prefix); it != cookies.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
                ++inDomain;
                if (oldest == cookies.end() || it->second.order < oldest->second.order) oldest = it;
            }
        }
        if (inDomain > kMaxCookiesPerDomain) Erase(oldest, causer);
        if (perParty[party] > kMaxCookiesPerParty) EraseOldestOf(party, causer);
        if (cookies.size() <= kMaxCookies) return;
        std::string largest = party;
        for (auto& kv : perParty)
            if (kv.second > perParty[largest]) largest = kv.first;
        EraseOldestOf(largest, causer);
    }
    void EraseOldestOf(const std::string& party, const std::string& causer)
    {
        Iter oldest = cookies.end();
        for (Iter it = cookies.begin(); it != cookies.end(); ++it)
            if (it->second.party == party && (oldest == cookies.end() || it->second.order < oldest->second.order))
                oldest = it;
        if (oldest != cookies.end()) Erase(oldest, causer);
    }

    // Called with lock held: one write for the changes of a while, made on
    // the file thread without the lock (a set or a header waits for no file).
    void SaveSoon(int64 delayMs = kSaveDelayMs)
    {
        if (path.empty() || savePending || dirty.empty()) return;
        savePending = true;
        PostFn(TID_FILE, [this] {
            std::lock_guard<std::mutex> w(writing);
            std::wstring to;
            std::vector<CookieDatabase::Change> changes;
            {
                std::lock_guard<std::mutex> g(lock);
                if (!savePending) return;
                savePending = false;
                to = path;
                TakeChanges(false, &changes);
            }
            WriteOrRetry(to, changes);
        }, delayMs);
    }

    // Called with lock held: the rows to write now, each charged to its
    // party; a party past its share waits for the next write. all: every
    // row, at a flush or a move to another store. What waits is left for
    // another write.
    void TakeChanges(bool all, std::vector<CookieDatabase::Change>* changes)
    {
        const ULONGLONG now = GetTickCount64();
        bool waiting = false;
        for (auto it = dirty.begin(); it != dirty.end();) {
            Budget& b = BudgetOf(it->second, now);
            if (!all && b.bytes <= 0) {
                waiting = true;
                ++it;
                continue;
            }
            CookieDatabase::Change ch;
            auto c = cookies.find(it->first);
            if (c != cookies.end()) {
                ch.sc = c->second;
                ch.keep = c->second.c.has_expires || persistSession;
            } else {
                // the key names the row: domain, path and name, tab-separated
                const size_t a = it->first.find('\t'), z = it->first.find('\t', a + 1);
                ch.sc.c.domain = it->first.substr(0, a);
                ch.sc.c.path = it->first.substr(a + 1, z - a - 1);
                ch.sc.c.name = it->first.substr(z + 1);
            }
            // the embedder's flush is its own cost, never a party's
            if (!all)
                b.bytes -= (double)(it->first.size() + ch.sc.c.value.ToString().size() + ch.sc.party.size() +
                                    kRowWriteCost);
            ch.charged = it->second;
            changes->push_back(ch);
            it = dirty.erase(it);
        }
        // a party that has its whole share again is forgotten
        for (auto it = budgets.begin(); it != budgets.end();)
            it = BudgetOf(it->first, now).bytes >= kPartyWriteBurstBytes ? budgets.erase(it) : std::next(it);
        if (waiting) SaveSoon(kSaveDelayMs);
    }
    Budget& BudgetOf(const std::string& party, ULONGLONG now)
    {
        auto ins = budgets.emplace(party, Budget());
        Budget& b = ins.first->second;
        if (ins.second) b.bytes = kPartyWriteBurstBytes;
        else b.bytes = std::min<double>(kPartyWriteBurstBytes, b.bytes + (now - b.at) * kPartyWriteBytesPerSecond / 1000.0);
        b.at = now;
        return b;
    }

    // With writing held, without the lock. A write that fails (another
    // program reading the file holds it) is made again a while later, unless
    // the store has moved to another file meanwhile.
    void WriteOrRetry(const std::wstring& to, const std::vector<CookieDatabase::Change>& changes)
    {
        if (to.empty() || changes.empty()) return;
        DWORD error = database.Open(to);
        if (error == 0) error = database.Write(changes);
        if (error == 0) {
            if (writeFailing) LogLine("cookies: the store is written again");
            writeFailing = false;
            return;
        }
        if (!writeFailing) LogLine("cookies: the store could not be written (%lu): tried again later", error);
        writeFailing = true;
        std::lock_guard<std::mutex> g(lock);
        if (path != to) return;
        // a key changed again since is written as it is then
        for (const CookieDatabase::Change& ch : changes) dirty.emplace(ch.sc.key(), ch.charged);
        SaveSoon(kRetryDelayMs);
    }

    // With writing and lock held: the store of the file at path.
    void Load()
    {
        if (path.empty()) return;
        if (const DWORD error = database.Open(path)) {
            LogLine("cookies: the store's file could not be opened (%lu): the changes wait for it", error);
            return;
        }
        std::vector<StoredCookie> rows;
        database.ReadAll(persistSession, &rows);
        for (StoredCookie& sc : rows) Put(sc, true);
    }

    // Writes the store's changes now, on the caller's thread.
    void SaveNow()
    {
        std::lock_guard<std::mutex> w(writing);
        SaveNowWriting();
    }
    // The same with writing held.
    void SaveNowWriting()
    {
        std::wstring to;
        std::vector<CookieDatabase::Change> changes;
        {
            std::lock_guard<std::mutex> g(lock);
            savePending = false;
            to = path;
            TakeChanges(true, &changes);
        }
        WriteOrRetry(to, changes);
    }
};

CookieStore& Store()
{
    static CookieStore s;
    return s;
}

std::string UrlPath(const std::string& url)
{
    size_t p = url.find("://");
    if (p == std::string::npos) return "/";
    size_t s = url.find('/', p + 3);
    if (s == std::string::npos) return "/";
    size_t e = url.find_first_of("?#", s);
    return url.substr(s, e == std::string::npos ? std::string::npos : e - s);
}

bool Matches(const CefCookie& c, const std::string& url)
{
    std::string host = UrlHost(url);
    std::string domain = ToLowerAscii(c.domain.ToString());
    if (!domain.empty() && domain[0] == '.') domain = domain.substr(1);
    bool hostOk = host == domain ||
                  (host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                   host[host.size() - domain.size() - 1] == '.');
    std::string path = c.path.ToString();
    return hostOk && UrlPath(url).compare(0, path.size(), path) == 0;
}

class CookieManagerImpl : public CefCookieManager
{
public:
    void SetSupportedSchemes(const std::vector<CefString>& schemes) override
    {
        std::lock_guard<std::mutex> g(Store().lock);
        Store().schemes = schemes;
    }
    bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) override { return Visit(std::string(), visitor); }
    bool VisitUrlCookies(const CefString& url, bool, CefRefPtr<CefCookieVisitor> visitor) override
    {
        return Visit(url.ToString(), visitor);
    }
    bool SetCookie(const CefString& url, const CefCookie& cookie) override
    {
        return SetFor(url, cookie, std::string(), std::string());
    }
    bool SetFor(const CefString& url, const CefCookie& cookie, const std::string& party, const std::string& charged)
    {
        std::string u = url.ToString();
        const std::string host = UrlHost(u);
        if (host.empty()) return false;
        StoredCookie sc;
        sc.c = cookie;
        const std::string name = sc.c.name.ToString(), value = sc.c.value.ToString();
        if (name.size() + value.size() > kMaxCookieBytes || HasControl(name) || HasControl(value) ||
            HasControl(sc.c.domain.ToString()) || HasControl(sc.c.path.ToString()) ||
            sc.c.domain.ToString().size() > kMaxCookieAttributeBytes ||
            sc.c.path.ToString().size() > kMaxCookieAttributeBytes)
            return false;
        // a domain is taken only when the setting address lies in it: no
        // site sets cookies for another, nor for every site under a public
        // suffix, and an address's numbers have no other host in them
        const std::string bare = sc.bareDomain();
        if (sc.c.domain.empty()) {
            sc.c.domain = host;
        } else if (!DomainMatches(host, bare) || (bare != host && (NumericHost(host) || IsPublicSuffix(bare)))) {
            static RefusalLine refused;
            refused.Write("cookies: %s may not set a cookie for %s", host.substr(0, 200).c_str(),
                          sc.c.domain.ToString().substr(0, 200).c_str());
            return false;
        }
        if (sc.c.path.empty()) sc.c.path = "/";
        sc.party = HasControl(party) ? std::string() : party;
        std::lock_guard<std::mutex> g(Store().lock);
        Store().Put(sc, false, charged);
        Store().SaveSoon();
        return true;
    }
    bool DeleteCookies(const CefString& url, const CefString& cookie_name) override
    {
        std::string u = url.ToString();
        std::string name = cookie_name.ToString();
        std::lock_guard<std::mutex> g(Store().lock);
        auto& m = Store().cookies;
        for (auto it = m.begin(); it != m.end();) {
            bool hit = (u.empty() || Matches(it->second.c, u)) && (name.empty() || it->second.c.name.ToString() == name);
            it = hit ? Store().Erase(it, std::string()) : std::next(it);
        }
        Store().SaveSoon();
        return true;
    }
    bool SetStoragePath(const CefString& path, bool persist_session_cookies) override
    {
        // the changes so far go to the store they were made in, and a write
        // under way ends before any file is read
        std::lock_guard<std::mutex> w(Store().writing);
        Store().SaveNowWriting();
        std::lock_guard<std::mutex> g(Store().lock);
        Store().path = path.empty() ? std::wstring() : path.ToWString() + L"\\Cookies";
        if (Store().database.path() != Store().path) Store().database.Close();
        Store().persistSession = persist_session_cookies;
        if (!path.empty()) CreateDirectoryW(path.ToWString().c_str(), nullptr);
        Store().Clear();
        Store().Load();
        return true;
    }
    bool FlushStore(CefRefPtr<CefCompletionCallback> callback) override
    {
        Store().SaveNow();
        if (callback.get()) PostFn(TID_IO, [callback] { callback->OnComplete(); });
        return true;
    }

private:
    bool Visit(const std::string& url, CefRefPtr<CefCookieVisitor> visitor)
    {
        if (!visitor.get()) return false;
        std::vector<StoredCookie> snapshot;
        {
            std::lock_guard<std::mutex> g(Store().lock);
            for (auto& kv : Store().cookies) if (url.empty() || Matches(kv.second.c, url)) snapshot.push_back(kv.second);
        }
        // the visitor runs without the lock: it may call back into the manager
        int total = (int)snapshot.size();
        for (int i = 0; i < total; ++i) {
            bool del = false;
            bool more = visitor->Visit(snapshot[i].c, i, total, del);
            if (del) {
                std::lock_guard<std::mutex> g(Store().lock);
                auto it = Store().cookies.find(snapshot[i].key());
                if (it != Store().cookies.end()) Store().Erase(it, std::string());
                Store().SaveSoon();
            }
            if (!more) break;
        }
        return true;
    }
    IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

CefRefPtr<CookieManagerImpl> g_global;
std::mutex g_globalLock;   // guards g_global creation

}  // namespace

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager()
{
    std::lock_guard<std::mutex> g(g_globalLock);
    if (!g_global.get()) g_global = new CookieManagerImpl();
    return g_global.get();
}

// Separate stores are not kept: every manager shares the global store.
CefRefPtr<CefCookieManager> CefCookieManager::CreateManager(const CefString& path, bool persist_session_cookies)
{
    CefRefPtr<CefCookieManager> m = GetGlobalManager();
    if (!path.empty()) m->SetStoragePath(path, persist_session_cookies);
    return m;
}

namespace cefimpl {

void InitCookieStore()
{
    const CefSettings& s = Global().settings;
    CefCookieManager::GetGlobalManager()->SetStoragePath(s.cache_path, s.persist_session_cookies);
}

void FlushCookieStore()
{
    Store().SaveNow();
    std::lock_guard<std::mutex> w(Store().writing);
    Store().database.Close();   // a later change opens it again
}

std::string CookieHeaderFor(const std::string& url)
{
    std::string out;
    CefTime now; now.Now();
    std::lock_guard<std::mutex> g(Store().lock);
    for (auto& kv : Store().cookies) {
        const CefCookie& c = kv.second.c;
        if (c.has_expires && c.expires.GetDoubleT() <= now.GetDoubleT()) continue;
        if (!Matches(c, url)) continue;
        if (!out.empty()) out += "; ";
        out += c.name.ToString() + "=" + c.value.ToString();
        if (out.size() > kMaxCookieHeaderBytes) {
            static RefusalLine tooLarge;
            tooLarge.Write("cookies: the cookies for %.200s are too large to send: none sent", url.c_str());
            return std::string();
        }
    }
    return out;
}

bool IsPublicSuffix(const std::string& domain)
{
    static const PublicSuffixes list;
    return list.Is(ToLowerAscii(domain));
}

std::string SiteOf(const std::string& url)
{
    const std::string scheme = UrlScheme(url);
    if (scheme == "file") return "file:";
    const bool web = scheme == "http" || scheme == "https";
    if (!web && !IsCustomScheme(scheme)) return std::string();
    const std::string canonical = web ? CanonicalUrl(url) : url;
    std::string host = UrlHost(canonical.empty() ? url : canonical);
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty()) return std::string();
    if (NumericHost(host) || host.find('.') == std::string::npos) return scheme + "://" + host;
    // the longest public suffix and one label more; a name under no listed
    // suffix has its last label as one
    std::string registrable;
    for (size_t at = 0; registrable.empty();) {
        const size_t dot = host.find('.', at);
        const std::string rest = host.substr(dot + 1);
        if (IsPublicSuffix(rest) || rest.find('.') == std::string::npos) registrable = host.substr(at);
        at = dot + 1;
    }
    return scheme + "://" + (registrable.empty() ? host : registrable);
}

void StoreCookieLine(const std::string& url, const std::string& line, const std::string& party,
                     const std::string& charged)
{
    // a line no cookie can fill is refused whole (a server's Set-Cookie too)
    if (line.size() > kMaxCookieLineBytes) {
        static RefusalLine refused;
        refused.Write("cookies: a line of %u bytes from %s refused", (unsigned)line.size(), url.substr(0, 200).c_str());
        return;
    }
    // name=value[; path=..][; domain=..][; expires=<date> | max-age=<seconds>]
    CefCookie c;
    size_t p = 0;
    bool first = true;
    while (p <= line.size()) {
        size_t e = line.find(';', p);
        if (e == std::string::npos) e = line.size();
        std::string part = line.substr(p, e - p);
        size_t a = part.find_first_not_of(' ');
        part = a == std::string::npos ? "" : part.substr(a);
        size_t eq = part.find('=');
        std::string k = part.substr(0, eq), v = eq == std::string::npos ? "" : part.substr(eq + 1);
        if (first) {
            if (eq == std::string::npos || k.empty()) return;
            c.name = k; c.value = v; first = false;
        } else {
            std::string lk = ToLowerAscii(k);
            // as engines do, an attribute longer than any sane one is ignored
            if (v.size() > kMaxCookieAttributeBytes) {
                static RefusalLine ignored;
                ignored.Write("cookies: attribute %s of %u bytes from %s ignored", lk.substr(0, 20).c_str(),
                              (unsigned)v.size(), url.substr(0, 200).c_str());
            } else if (lk == "path") c.path = v;
            else if (lk == "domain") c.domain = v;
            else if (lk == "max-age") { c.has_expires = true; CefTime t; t.Now(); c.expires.SetDoubleT(t.GetDoubleT() + atof(v.c_str())); }
            else if (lk == "secure") c.secure = true;
            else if (lk == "httponly") c.httponly = true;
        }
        p = e + 1;
    }
    CefCookieManager::GetGlobalManager();
    g_global->SetFor(url, c, party, charged);
}

}  // namespace cefimpl
