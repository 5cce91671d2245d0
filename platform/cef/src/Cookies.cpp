// The cookie store of the browser process. Kept in memory and written to
// "<cache path>\Cookies" when a cache path is set: cookies with an expiry
// always, session cookies only with persist_session_cookies. Writes are
// gathered: the file is written a while after the first change, not once per
// cookie, and at shutdown.
#include "Internal.h"

#include <cstdio>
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
const int64 kSaveDelayMs = 5000;   // the file is written once for the changes of a while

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

class CookieStore
{
public:
    using Iter = std::map<std::string, StoredCookie>::iterator;
    // Held over a write, from its snapshot on, and over a read of the file:
    // a store read never sees a file a snapshot already taken has yet to replace.
    std::mutex writing;
    bool writeFailing = false;   // with writing held: the last write failed (logged once)
    std::mutex lock;   // guards everything below (IO thread and callers' threads)
    std::map<std::string, StoredCookie> cookies;
    std::map<std::string, size_t> perParty;   // how many of cookies each party holds
    std::wstring path;
    bool persistSession = false;
    bool savePending = false;
    uint64_t nextOrder = 0;
    std::vector<CefString> schemes{"http", "https"};

    // Called with lock held.
    Iter Erase(Iter it)
    {
        auto n = perParty.find(it->second.party);
        if (n != perParty.end() && --n->second == 0) perParty.erase(n);
        return cookies.erase(it);
    }
    void Clear()
    {
        cookies.clear();
        perParty.clear();
    }

    // Called with lock held. Within the bounds, the oldest of the domain,
    // then of its party, give way; a full store takes room from the party
    // that holds most (the one setting, when it holds as many).
    void Put(StoredCookie sc)
    {
        sc.c.domain = ToLowerAscii(sc.c.domain.ToString());
        sc.order = ++nextOrder;
        const std::string domain = sc.bareDomain();
        const std::string party = sc.party;
        auto had = cookies.find(sc.key());
        if (had != cookies.end()) Erase(had);
        cookies[sc.key()] = sc;
        ++perParty[party];
        Iter oldest = cookies.end();
        size_t inDomain = 0;
        for (const std::string& prefix : {domain + "\t", "." + domain + "\t"}) {
            for (Iter it = cookies.lower_bound(prefix); it != cookies.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
                ++inDomain;
                if (oldest == cookies.end() || it->second.order < oldest->second.order) oldest = it;
            }
        }
        if (inDomain > kMaxCookiesPerDomain) Erase(oldest);
        if (perParty[party] > kMaxCookiesPerParty) EraseOldestOf(party);
        if (cookies.size() <= kMaxCookies) return;
        std::string largest = party;
        for (auto& kv : perParty)
            if (kv.second > perParty[largest]) largest = kv.first;
        EraseOldestOf(largest);
    }
    void EraseOldestOf(const std::string& party)
    {
        Iter oldest = cookies.end();
        for (Iter it = cookies.begin(); it != cookies.end(); ++it)
            if (it->second.party == party && (oldest == cookies.end() || it->second.order < oldest->second.order))
                oldest = it;
        if (oldest != cookies.end()) Erase(oldest);
    }

    // Called with lock held: one write for the changes of a while, made on
    // the file thread without the lock (a set or a header waits for no file).
    void SaveSoon()
    {
        if (path.empty() || savePending) return;
        savePending = true;
        PostFn(TID_FILE, [this] {
            std::lock_guard<std::mutex> w(writing);
            std::wstring to;
            std::vector<StoredCookie> list;
            {
                std::lock_guard<std::mutex> g(lock);
                if (!savePending) return;
                Snapshot(&to, &list);
            }
            WriteOrRetry(to, list);
        }, kSaveDelayMs);
    }

    // With writing held, without the lock. A write that fails (a reader
    // holding the file keeps it from being replaced) is made again a while
    // later, unless the store has moved to another file meanwhile.
    void WriteOrRetry(const std::wstring& to, const std::vector<StoredCookie>& list)
    {
        const DWORD error = Write(to, list);
        if (error == 0) {
            if (writeFailing) LogLine("cookies: the store is written again");
            writeFailing = false;
            return;
        }
        if (!writeFailing) LogLine("cookies: the store could not be written (%lu): tried again later", error);
        writeFailing = true;
        std::lock_guard<std::mutex> g(lock);
        if (path == to) SaveSoon();
    }

    // Called with lock held: what the file is to hold, and where.
    void Snapshot(std::wstring* to, std::vector<StoredCookie>* list)
    {
        savePending = false;
        *to = path;
        if (path.empty()) return;
        list->reserve(cookies.size());
        for (auto& kv : cookies)
            if (kv.second.c.has_expires || persistSession) list->push_back(kv.second);
    }

    void Load()
    {
        if (path.empty()) return;
        FILE* f = _wfopen(path.c_str(), L"rb");
        if (!f) return;
        char line[8192];
        double now = 0;
        CefTime t; t.Now(); now = t.GetDoubleT();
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
            StoredCookie sc;
            sc.c.domain = parts[0]; sc.c.path = parts[1]; sc.c.name = parts[2]; sc.c.value = parts[3];
            sc.c.has_expires = parts[4] == "1";
            sc.c.expires.SetDoubleT(atof(parts[5].c_str()));
            sc.c.secure = parts[6] == "1"; sc.c.httponly = parts[7] == "1";
            if (parts.size() == 9) sc.party = parts[8];
            if (sc.c.has_expires && sc.c.expires.GetDoubleT() <= now) continue;
            if (parts[2].size() + parts[3].size() > kMaxCookieBytes) continue;
            Put(sc);
        }
        fclose(f);
    }

    // With writing held, without the lock. Each write goes whole to a file of
    // its own first: the store's file is the last whole one, never half of one.
    // 0, or why it failed.
    static DWORD Write(const std::wstring& to, const std::vector<StoredCookie>& list)
    {
        if (to.empty()) return 0;
        const std::wstring part = to + L".new";
        FILE* f = _wfopen(part.c_str(), L"wb");
        if (!f) return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        bool ok = true;
        for (const StoredCookie& sc : list) {
            const CefCookie& c = sc.c;
            ok = fprintf(f, "%s\t%s\t%s\t%s\t%d\t%.3f\t%d\t%d\t%s\n", c.domain.ToString().c_str(),
                         c.path.ToString().c_str(), c.name.ToString().c_str(), c.value.ToString().c_str(),
                         c.has_expires ? 1 : 0, c.expires.GetDoubleT(), c.secure ? 1 : 0, c.httponly ? 1 : 0,
                         sc.party.c_str()) > 0 && ok;
        }
        ok = fclose(f) == 0 && ok;
        if (!ok || !MoveFileExW(part.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            const DWORD error = !ok ? (DWORD)ERROR_WRITE_FAULT : GetLastError();
            DeleteFileW(part.c_str());
            return error ? error : ERROR_WRITE_FAULT;
        }
        return 0;
    }

    // Writes the store now, on the caller's thread (only when it has changes
    // not yet written, with onlyPending).
    void SaveNow(bool onlyPending = false)
    {
        std::lock_guard<std::mutex> w(writing);
        SaveNowWriting(onlyPending);
    }
    // The same with writing held.
    void SaveNowWriting(bool onlyPending)
    {
        std::wstring to;
        std::vector<StoredCookie> list;
        {
            std::lock_guard<std::mutex> g(lock);
            if (onlyPending && !savePending) return;
            Snapshot(&to, &list);
        }
        WriteOrRetry(to, list);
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
        return SetFor(url, cookie, std::string());
    }
    bool SetFor(const CefString& url, const CefCookie& cookie, const std::string& party)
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
        Store().Put(sc);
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
            it = hit ? Store().Erase(it) : std::next(it);
        }
        Store().SaveSoon();
        return true;
    }
    bool SetStoragePath(const CefString& path, bool persist_session_cookies) override
    {
        // the changes so far go to the store they were made in, and a write
        // under way ends before any file is read
        std::lock_guard<std::mutex> w(Store().writing);
        Store().SaveNowWriting(true);
        std::lock_guard<std::mutex> g(Store().lock);
        Store().path = path.empty() ? std::wstring() : path.ToWString() + L"\\Cookies";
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
                if (it != Store().cookies.end()) Store().Erase(it);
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
    Store().SaveNow(true);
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

void StoreCookieLine(const std::string& url, const std::string& line, const std::string& party)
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
    g_global->SetFor(url, c, party);
}

}  // namespace cefimpl
