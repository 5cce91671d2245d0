// Browser process: http addresses of the loopback network (127.x.x.x) are
// fetched from the server there, as an engine would: HTTP/1.0, one request
// per connection, the answer read to its end by one of a few fetch threads,
// within a deadline for the whole exchange; a redirect is handed to the load
// (which follows it), cookies go both ways. No other host is reached: there
// is no network beyond loopback here.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "Internal.h"

#include <map>

namespace cefimpl {

namespace {

// A whole exchange, however slowly a server answers, takes at most this long.
const ULONGLONG kFetchDeadlineMs = 30000;
// Fetches under way at once. Each party (a browser's page, or one process
// of its frames of another site) waits in a queue of its own, at most
// kMaxWaitingFetches (its next is refused, never another's), and holds at
// most its own number of threads: the page kFetchThreads, a frame process
// kMaxFrameProcessFetches. The pool starts a thread whenever a party below
// its own bound finds none free, so one party's slow fetches never hold
// another's; kMaxThreads bounds the pool if ever that many parties fetch.
const size_t kFetchThreads = 6;
const size_t kMaxFrameProcessFetches = 4;
const size_t kMaxWaitingFetches = 64;
const size_t kMaxThreads = 64;
// How often a wait looks whether shut-down ends it.
const DWORD kPollMs = 200;

// The fetch threads: started with the first fetch, ended at shut-down.
struct FetchPool {
    struct Party {
        std::deque<std::function<void()>> waiting;
        size_t running = 0;
    };
    std::mutex lock;   // guards everything below
    std::condition_variable wake;
    std::map<FetchParty, Party> parties;   // those with a fetch waiting or under way
    FetchParty last;                       // whose fetch was taken last: the next party's turn comes first
    size_t idle = 0;                       // threads waiting for a fetch, or started and not yet waiting
    std::vector<std::thread> threads;
    bool stopping = false;
    static size_t BoundOf(const FetchParty& party) { return party.slot == 0 ? kFetchThreads : kMaxFrameProcessFetches; }
    // Fetches that could start now, each party within its own bound.
    size_t Startable() const
    {
        size_t n = 0;
        for (auto& kv : parties) {
            const size_t room = BoundOf(kv.first) > kv.second.running ? BoundOf(kv.first) - kv.second.running : 0;
            n += std::min(room, kv.second.waiting.size());
        }
        return n;
    }
    // Shut-down joined every thread; one a late load started after it is let
    // go at the process's end rather than ending the process.
    ~FetchPool()
    {
        for (auto& t : threads)
            if (t.joinable()) t.detach();
    }
    // The next party whose fetch may start now, after last in turn; none: end().
    std::map<FetchParty, Party>::iterator NextDue()
    {
        auto due = [&](const std::pair<const FetchParty, Party>& p) {
            return !p.second.waiting.empty() && p.second.running < BoundOf(p.first);
        };
        auto from = parties.upper_bound(last);
        for (auto it = from; it != parties.end(); ++it)
            if (due(*it)) return it;
        for (auto it = parties.begin(); it != from; ++it)
            if (due(*it)) return it;
        return parties.end();
    }
};
FetchPool& Pool()
{
    static FetchPool pool;
    return pool;
}
std::atomic<bool> g_ending{false};

void FetchThread()
{
    FetchPool& p = Pool();
    for (;;) {
        std::function<void()> job;
        FetchParty party;
        {
            std::unique_lock<std::mutex> g(p.lock);
            auto next = p.parties.end();
            p.wake.wait(g, [&] { return p.stopping || (next = p.NextDue()) != p.parties.end(); });
            --p.idle;
            if (next == p.parties.end()) return;
            party = next->first;
            job = std::move(next->second.waiting.front());
            next->second.waiting.pop_front();
            ++next->second.running;
            p.last = party;
        }
        job();   // at shut-down it ends at its next look
        std::lock_guard<std::mutex> g(p.lock);
        ++p.idle;
        auto it = p.parties.find(party);
        if (it != p.parties.end() && --it->second.running == 0 && it->second.waiting.empty()) p.parties.erase(it);
        p.wake.notify_all();   // the party's bound may let its next start
    }
}

// False when the party has too many waiting already.
bool QueueFetch(const FetchParty& party, std::function<void()> job)
{
    FetchPool& p = Pool();
    std::lock_guard<std::mutex> g(p.lock);
    if (p.stopping) return false;
    FetchPool::Party& q = p.parties[party];
    if (q.waiting.size() >= kMaxWaitingFetches) return false;
    q.waiting.push_back(std::move(job));
    // a thread for each fetch that may start now: none waits for another party's
    while (p.idle < p.Startable() && p.threads.size() < kMaxThreads) {
        ++p.idle;
        p.threads.emplace_back(FetchThread);
    }
    p.wake.notify_all();
    return true;
}

// Waits until the socket can be read (or written), the deadline passes,
// the fetch is called off or shut-down begins; false for the last three.
bool WaitSocket(SOCKET s, bool write, ULONGLONG deadline, const std::atomic<bool>& calledOff)
{
    for (;;) {
        if (g_ending || calledOff) return false;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        fd_set err;
        FD_ZERO(&err);
        FD_SET(s, &err);
        const DWORD ms = (DWORD)std::min<ULONGLONG>(deadline - now, kPollMs);
        timeval tv = {(long)(ms / 1000), (long)(ms % 1000) * 1000};
        const int n = select(0, write ? nullptr : &set, write ? &set : nullptr, &err, &tv);
        if (n < 0) return false;
        if (n > 0) return true;   // ready, or failed: the next call says which
    }
}

// "127.a.b.c" as written (no names): the loopback network only.
bool LoopbackAddress(const std::string& host, in_addr* out)
{
    int parts[4];
    char tail = 0;
    if (sscanf(host.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4) return false;
    if (parts[0] != 127) return false;
    for (int p : parts)
        if (p < 0 || p > 255) return false;
    out->s_addr = htonl((127u << 24) | ((unsigned)parts[1] << 16) | ((unsigned)parts[2] << 8) | (unsigned)parts[3]);
    return true;
}

struct Target {
    in_addr address;
    int port = 80;
    std::string hostHeader;   // host[:port] as in the address
    std::string path;         // from the first '/', query included, fragment dropped
};

bool ParseTarget(const std::string& url, Target* t)
{
    if (UrlScheme(url) != "http") return false;
    const size_t start = url.find("://");
    if (start == std::string::npos) return false;
    const size_t end = url.find_first_of("/?#", start + 3);
    t->hostHeader = url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
    std::string host = t->hostHeader;
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        t->port = atoi(host.c_str() + colon + 1);
        host.resize(colon);
        if (t->port <= 0 || t->port > 65535) return false;
    }
    if (!LoopbackAddress(host, &t->address)) return false;
    std::string rest = end == std::string::npos ? std::string("/") : url.substr(end);
    rest = rest.substr(0, rest.find('#'));
    if (rest.empty() || rest[0] != '/') rest = "/" + rest;
    t->path = rest;
    return true;
}

class LoopbackHandler : public CefResourceHandler
{
public:
    LoopbackHandler(const Target& target, const FetchParty& party) : target_(target), party_(party) {}

    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override
    {
        std::string method = request->GetMethod().ToString();
        if (method.empty()) method = request->GetPostData().get() ? "POST" : "GET";
        std::string body;
        if (CefRefPtr<CefPostData> post = request->GetPostData()) {
            CefPostData::ElementVector elements;
            post->GetElements(elements);
            for (auto& e : elements) {
                std::string bytes(e->GetBytesCount(), '\0');
                if (!bytes.empty()) e->GetBytes(bytes.size(), &bytes[0]);
                body += bytes;
            }
        }
        const std::string url = request->GetURL().ToString();
        std::string head = method + " " + target_.path + " HTTP/1.0\r\nHost: " + target_.hostHeader +
                           "\r\nConnection: close\r\n";
        const std::string cookies = CookieHeaderFor(url);
        if (!cookies.empty()) head += "Cookie: " + cookies + "\r\n";
        CefRequest::HeaderMap headers;
        request->GetHeaderMap(headers);
        for (auto& h : headers) {
            const std::string name = h.first.ToString(), value = h.second.ToString();
            if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
                continue;
            head += name + ": " + value + "\r\n";
        }
        if (!body.empty()) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        head += "\r\n" + body;
        CefRefPtr<LoopbackHandler> self = this;
        const bool queued = QueueFetch(party_, [self, head, callback] {
            // one called off while it waited takes no thread's time
            if (!self->calledOff_) self->Exchange(head);
            callback->Continue();
        });
        if (!queued) {
            static RefusalLine refused;
            refused.Write("loopback: fetch of %s refused: %u fetches of browser %d's %s wait already",
                          url.substr(0, 200).c_str(), (unsigned)kMaxWaitingFetches, party_.browser,
                          party_.slot ? "frame process" : "page");
            Failed("too many fetches at once");
            callback->Continue();
        }
        return true;
    }

    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& length, CefString& redirectUrl) override
    {
        response->SetStatus(status_);
        response->SetStatusText(statusText_);
        response->SetMimeType(mime_);
        response->SetHeaderMap(headers_);
        if (status_ >= 300 && status_ < 400 && !location_.empty()) redirectUrl = location_;
        length = (int64)body_.size();
    }

    bool ReadResponse(void* out, int size, int& read, CefRefPtr<CefCallback>) override
    {
        read = (int)std::min(body_.size() - at_, (size_t)(size > 0 ? size : 0));
        if (read > 0) memcpy(out, body_.data() + at_, read);
        at_ += read;
        return read > 0;
    }

    // The load no longer wants it (a newer navigation of its frame): the
    // exchange stops at its next look, and one still waiting never starts.
    void Cancel() override { calledOff_ = true; }

private:
    // Sends the request and reads the answer to its end; a server that cannot
    // be reached or answers no HTTP gives a 502 page naming the address.
    void Exchange(const std::string& request)
    {
        std::string answer;
        const bool ok = Talk(request, &answer) && Parse(answer);
        if (!ok && calledOff_) return;   // nobody waits for it
        if (!ok) {
            static RefusalLine unanswered;
            unanswered.Write("loopback: no HTTP answer from %s", target_.hostHeader.c_str());
            Failed("no HTTP answer from " + target_.hostHeader);
        }
    }

    void Failed(const std::string& why)
    {
        status_ = 502;
        statusText_ = "Bad Gateway";
        mime_ = "text/plain";
        headers_.clear();
        location_.clear();
        body_ = why;
    }

    bool Talk(const std::string& request, std::string* answer)
    {
        WSADATA wsa;
        if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
        bool ok = false;
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s != INVALID_SOCKET) {
            // every step waits within one deadline for the whole exchange
            const ULONGLONG deadline = GetTickCount64() + kFetchDeadlineMs;
            u_long nonBlocking = 1;
            ioctlsocket(s, FIONBIO, &nonBlocking);
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_addr = target_.address;
            a.sin_port = htons((u_short)target_.port);
            bool connected = connect(s, (sockaddr*)&a, sizeof a) == 0;
            if (!connected && WSAGetLastError() == WSAEWOULDBLOCK && WaitSocket(s, true, deadline, calledOff_)) {
                int error = 0, len = sizeof error;
                connected = getsockopt(s, SOL_SOCKET, SO_ERROR, (char*)&error, &len) == 0 && error == 0;
            }
            if (connected) {
                size_t sent = 0;
                while (sent < request.size()) {
                    int n = send(s, request.data() + sent, (int)(request.size() - sent), 0);
                    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK && WaitSocket(s, true, deadline, calledOff_)) continue;
                    if (n <= 0) break;
                    sent += (size_t)n;
                }
                char buf[16384];
                while (sent == request.size() && !calledOff_) {
                    int n = recv(s, buf, sizeof buf, 0);
                    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK && WaitSocket(s, false, deadline, calledOff_)) continue;
                    if (n <= 0) {
                        ok = n == 0;
                        break;
                    }
                    answer->append(buf, (size_t)n);
                    if (answer->size() > kMaxFrameBytes) break;   // the load refuses it anyway
                }
                if (!ok && GetTickCount64() >= deadline) {
                    static RefusalLine late;
                    late.Write("loopback: %s gave no whole answer within %u s", target_.hostHeader.c_str(),
                               (unsigned)(kFetchDeadlineMs / 1000));
                }
            }
            closesocket(s);
        }
        WSACleanup();
        return ok;
    }

    bool Parse(const std::string& answer)
    {
        const size_t end = answer.find("\r\n\r\n");
        if (end == std::string::npos || answer.compare(0, 5, "HTTP/") != 0) return false;
        const size_t space = answer.find(' ');
        if (space == std::string::npos || space > end) return false;
        status_ = atoi(answer.c_str() + space + 1);
        if (status_ < 100 || status_ > 999) return false;
        const size_t lineEnd = answer.find("\r\n");
        const size_t text = answer.find(' ', space + 1);
        if (text != std::string::npos && text < lineEnd) statusText_ = answer.substr(text + 1, lineEnd - text - 1);
        for (size_t at = lineEnd + 2; at < end;) {
            size_t next = answer.find("\r\n", at);
            std::string line = answer.substr(at, next - at);
            at = next + 2;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon), value = line.substr(colon + 1);
            while (!value.empty() && (value[0] == ' ' || value[0] == '\t')) value.erase(0, 1);
            headers_.insert(std::make_pair(CefString(name), CefString(value)));
            const std::string lower = ToLowerAscii(name);
            if (lower == "location") location_ = value;
            else if (lower == "content-type") mime_ = ToLowerAscii(value.substr(0, value.find(';')));
        }
        while (!mime_.empty() && mime_.back() == ' ') mime_.pop_back();
        body_ = answer.substr(end + 4);
        return true;
    }

    Target target_;
    FetchParty party_;   // whom the fetch is charged to
    // written by the exchange's thread before the load is let go on
    int status_ = 200;
    std::string statusText_ = "OK";
    std::string mime_;
    std::string location_;
    std::string body_;
    CefResponse::HeaderMap headers_;
    size_t at_ = 0;
    std::atomic<bool> calledOff_{false};
    IMPLEMENT_REFCOUNTING(LoopbackHandler);
};

}  // namespace

void EndLoopbackFetches()
{
    FetchPool& p = Pool();
    std::vector<std::thread> threads;
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard<std::mutex> g(p.lock);
        p.stopping = true;
        threads.swap(p.threads);
        for (auto& kv : p.parties)
            for (auto& job : kv.second.waiting) waiting.push_back(std::move(job));
        p.parties.clear();   // those under way count themselves out as they end
    }
    g_ending = true;   // fetches under way end at their next look
    p.wake.notify_all();
    for (auto& t : threads) t.join();
    for (auto& job : waiting) job();   // each ends at once, answered as failed
    // a later start of the layer fetches again
    std::lock_guard<std::mutex> g(p.lock);
    p.stopping = false;
    g_ending = false;
}

CefRefPtr<CefResourceHandler> CreateLoopbackHandler(const std::string& url, const FetchParty& party)
{
    Target target;
    if (!ParseTarget(url, &target)) return nullptr;
    return new LoopbackHandler(target, party);
}

}  // namespace cefimpl
