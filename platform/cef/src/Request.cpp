// Requests, responses, streams, scheme handler factories and the layer's own
// loaders: file: URLs and the page map (the only pages there are: no network).
#include "Internal.h"

#include <cstdio>

using namespace cefimpl;

namespace {

// Holds the request, post data, response and stream objects, the table of scheme handler
// factories, and the loaders that answer addresses without a factory. A request's URL selects
// either a registered factory's handler or a built-in one that has its whole body in memory before
// it is returned. A handler is then driven in order: processing, response headers, then repeated
// reads until one returns false. The factory table is shared by registration and lookup under one
// mutex, while the page map is read from disk for each lookup that gets that far.
class PostDataElementImpl : public CefPostDataElement
{
public:
    bool IsReadOnly() override { return false; }
    void SetToEmpty() override { type_ = PDE_TYPE_EMPTY; bytes_.clear(); file_.clear(); }
    void SetToFile(const CefString& fileName) override { type_ = PDE_TYPE_FILE; file_ = fileName; bytes_.clear(); }
    void SetToBytes(size_t size, const void* bytes) override
    {
        type_ = PDE_TYPE_BYTES;
        // A null pointer stores an empty body whatever size says, so assign does not read from
        // null.
        bytes_.assign((const char*)bytes, bytes ? size : 0);
        file_.clear();
    }
    Type GetType() override { return type_; }
    CefString GetFile() override { return file_; }
    size_t GetBytesCount() override { return bytes_.size(); }
    size_t GetBytes(size_t size, void* bytes) override
    {
        // Copies at most what the caller's buffer holds, always from the start: there is no read
        // position, so a second call returns the same bytes again.
        size_t n = std::min(size, bytes_.size());
        if (bytes && n) memcpy(bytes, bytes_.data(), n);
        return n;
    }
private:
    Type type_ = PDE_TYPE_EMPTY;
    std::string bytes_;
    CefString file_;
    IMPLEMENT_REFCOUNTING(PostDataElementImpl);
};

class PostDataImpl : public CefPostData
{
public:
    bool IsReadOnly() override { return false; }
    size_t GetElementCount() override { return elements_.size(); }
    // The caller gets its own list, but the elements in it are shared: changing an element changes
    // this post data, while adding to the list does not.
    void GetElements(ElementVector& elements) override { elements = elements_; }
    bool RemoveElement(CefRefPtr<CefPostDataElement> element) override
    {
        for (auto it = elements_.begin(); it != elements_.end(); ++it)
            if (it->get() == element.get()) { elements_.erase(it); return true; }
        return false;
    }
    bool AddElement(CefRefPtr<CefPostDataElement> element) override
    {
        // Null elements and ones already held are refused. Sameness is by object, so two separate
        // elements with equal bytes can both be added.
        if (!element.get()) return false;
        for (auto& e : elements_) if (e.get() == element.get()) return false;
        elements_.push_back(element);
        return true;
    }
    void RemoveElements() override { elements_.clear(); }
private:
    ElementVector elements_;
    IMPLEMENT_REFCOUNTING(PostDataImpl);
};

class RequestImpl : public CefRequest
{
public:
    bool IsReadOnly() override { return false; }
    CefString GetURL() override { std::lock_guard<std::mutex> g(lock_); return url_; }
    void SetURL(const CefString& url) override { std::lock_guard<std::mutex> g(lock_); url_ = url; }
    CefString GetMethod() override
    {
        // An explicitly set method wins; otherwise it follows the body, so it changes from GET to
        // POST once post data is set. The fields are read directly because lock_ is not recursive:
        // calling GetPostData here would deadlock.
        std::lock_guard<std::mutex> g(lock_);
        if (!method_.empty()) return method_;
        return post_.get() ? "POST" : "GET";
    }
    void SetMethod(const CefString& method) override { std::lock_guard<std::mutex> g(lock_); method_ = method; }
    CefRefPtr<CefPostData> GetPostData() override { std::lock_guard<std::mutex> g(lock_); return post_; }
    void SetPostData(CefRefPtr<CefPostData> postData) override { std::lock_guard<std::mutex> g(lock_); post_ = postData; }
    void GetHeaderMap(HeaderMap& headerMap) override { std::lock_guard<std::mutex> g(lock_); headerMap = headers_; }
    void SetHeaderMap(const HeaderMap& headerMap) override { std::lock_guard<std::mutex> g(lock_); headers_ = headerMap; }
    void Set(const CefString& url, const CefString& method, CefRefPtr<CefPostData> postData,
             const HeaderMap& headerMap) override
    {
        // One lock covers all four assignments, so no getter that takes the lock runs between
        // them. The flags and the first-party URL keep their earlier values.
        std::lock_guard<std::mutex> g(lock_);
        url_ = url; method_ = method; post_ = postData; headers_ = headerMap;
    }
    int GetFlags() override { return flags_; }
    void SetFlags(int flags) override { flags_ = flags; }
    CefString GetFirstPartyForCookies() override { std::lock_guard<std::mutex> g(lock_); return firstParty_; }
    void SetFirstPartyForCookies(const CefString& url) override { std::lock_guard<std::mutex> g(lock_); firstParty_ = url; }
private:
    std::mutex lock_;   // requests are handed between the UI and IO threads
    CefString url_, method_, firstParty_;
    CefRefPtr<CefPostData> post_;
    HeaderMap headers_;
    int flags_ = 0;
    IMPLEMENT_REFCOUNTING(RequestImpl);
};

class ResponseImpl : public CefResponse
{
public:
    bool IsReadOnly() override { return false; }
    int GetStatus() override { return status_; }
    void SetStatus(int status) override { status_ = status; }
    CefString GetStatusText() override { return statusText_; }
    void SetStatusText(const CefString& t) override { statusText_ = t; }
    CefString GetMimeType() override { return mime_; }
    void SetMimeType(const CefString& m) override { mime_ = m; }
    CefString GetHeader(const CefString& name) override
    {
        // Header names compare without regard to ASCII case, so "content-type" finds
        // "Content-Type". The first match in map order is returned, and an absent header gives an
        // empty string, the same as a header with an empty value.
        std::string n = ToLowerAscii(name.ToString());
        for (auto& kv : headers_) if (ToLowerAscii(kv.first.ToString()) == n) return kv.second;
        return CefString();
    }
    void GetHeaderMap(HeaderMap& headerMap) override { headerMap = headers_; }
    void SetHeaderMap(const HeaderMap& headerMap) override { headers_ = headerMap; }
private:
    int status_ = 0;
    CefString statusText_, mime_;
    HeaderMap headers_;
    IMPLEMENT_REFCOUNTING(ResponseImpl);
};

// Streams -------------------------------------------------------------------
class DataStream : public CefStreamReader
{
public:
    // owned: a copy kept by the stream; otherwise the caller's bytes in place
    DataStream(const char* p, size_t n, bool copy) : p_(p), n_(n)
    {
        // p_ must point into own_ once the bytes are copied, since the caller's buffer may go away
        // after the constructor returns.
        if (copy) { own_.assign(p, n); p_ = own_.data(); }
    }
    size_t Read(void* ptr, size_t size, size_t n) override
    {
        if (!ptr || size == 0) return 0;
        size_t want = size * n;
        size_t can = std::min(want, n_ - pos_);
        // Only whole items are handed out, as with fread. With size 4, n 10 and 10 bytes left, can
        // goes from 10 to 8, the call returns 2, and the last 2 bytes stay unread.
        can -= can % size;
        memcpy(ptr, p_ + pos_, can);
        pos_ += can;
        return can / size;
    }
    int Seek(int64 offset, int whence) override
    {
        // Any whence other than SEEK_SET and SEEK_CUR counts from the end.
        int64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (int64)pos_ : (int64)n_;
        int64 np = base + offset;
        // The position may equal n_, which is the end of the data, but not pass it; this keeps n_
        // - pos_ in Read from wrapping. A refused seek leaves the position as it was.
        if (np < 0 || np > (int64)n_) return -1;
        pos_ = (size_t)np;
        return 0;
    }
    int64 Tell() override { return (int64)pos_; }
    // True as soon as the position reaches the end, without a failed read first, so an empty
    // stream starts at its end.
    int Eof() override { return pos_ >= n_; }
private:
    const char* p_;
    size_t n_;
    size_t pos_ = 0;
    std::string own_;
    IMPLEMENT_REFCOUNTING(DataStream);
};

class HandlerStream : public CefStreamReader
{
public:
    // The handler must not be null, as each call is forwarded unchecked; CreateForHandler sees to
    // that.
    explicit HandlerStream(CefRefPtr<CefReadHandler> h) : h_(h) {}
    size_t Read(void* ptr, size_t size, size_t n) override { return h_->Read(ptr, size, n); }
    int Seek(int64 offset, int whence) override { return h_->Seek(offset, whence); }
    int64 Tell() override { return h_->Tell(); }
    int Eof() override { return h_->Eof(); }
private:
    CefRefPtr<CefReadHandler> h_;
    IMPLEMENT_REFCOUNTING(HandlerStream);
};

// Fills out with the file's bytes and returns true only if all of them were read. On failure out
// may already be resized or partly filled, so callers use it only after true.
bool ReadWholeFile(const std::wstring& path, std::string* out)
{
    // Sharing for write as well lets a file be read while another program has it open for writing.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    // The size is checked before the resize, so a file of kMaxFrameBytes or more fails without
    // allocating a buffer for it.
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart < (int64)kMaxFrameBytes;
    if (ok) {
        out->resize((size_t)size.QuadPart);
        DWORD got = 0;
        // An empty file counts as success without a ReadFile call. A short read, as when the file
        // shrinks after its size was taken, is a failure.
        ok = out->empty() || (ReadFile(h, &(*out)[0], (DWORD)out->size(), &got, nullptr) && got == out->size());
    }
    CloseHandle(h);
    return ok;
}

// Serves bytes already in memory.
class BytesHandler : public CefResourceHandler
{
public:
    BytesHandler(std::string data, std::string mime) : data_(std::move(data)), mime_(std::move(mime)) {}
    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override
    {
        // The body is already in memory, so the headers can be asked for at once.
        callback->Continue();
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& length, CefString&) override
    {
        response->SetStatus(200);
        response->SetStatusText("OK");
        response->SetMimeType(mime_);
        // The exact length is announced; it is 0 for about:blank, whose first read then returns
        // false.
        length = (int64)data_.size();
    }
    bool ReadResponse(void* out, int want, int& got, CefRefPtr<CefCallback>) override
    {
        got = 0;
        // Returning false with got at 0 ends the body, so the last bytes go out with true and the
        // end is reported by the following call.
        if (pos_ >= data_.size() || want <= 0) return false;
        got = (int)std::min((size_t)want, data_.size() - pos_);
        memcpy(out, data_.data() + pos_, got);
        pos_ += got;
        return true;
    }
    void Cancel() override {}
private:
    std::string data_;
    std::string mime_;
    size_t pos_ = 0;
    IMPLEMENT_REFCOUNTING(BytesHandler);
};

// Scheme factories ----------------------------------------------------------
struct FactoryEntry {
    std::string scheme;
    // Scheme and domain are stored in lower case. An empty domain stands for every host of the
    // scheme.
    std::string domain;
    CefRefPtr<CefSchemeHandlerFactory> factory;
};
std::mutex g_factoryLock;   // guards g_factories (UI and IO threads)
std::vector<FactoryEntry> g_factories;

// The page map: "<url prefix> = <local file or folder>" per line; '#' starts a comment.
std::vector<std::pair<std::string, std::wstring>> ReadPageMap()
{
    std::vector<std::pair<std::string, std::wstring>> map;
    wchar_t env[MAX_PATH] = {};
    // The environment variable names the map file; without it the map is looked for beside the
    // program.
    std::wstring file = GetEnvironmentVariableW(L"CEF_PAGE_MAP", env, MAX_PATH) ? std::wstring(env)
                                                                                : Global().exeFolder + L"CefPageMap.txt";
    std::string text;
    // No readable map file simply means no mappings, and the other loaders go on as usual.
    if (!ReadWholeFile(file, &text)) return map;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t e = text.find('\n', pos);
        // The last line may lack a line break; e + 1 then passes the end of the text and stops the
        // loop.
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(pos, e - pos);
        pos = e + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        size_t eq = line.find(" = ");
        if (eq == std::string::npos) {
            LogLine("page map: line without \" = \" ignored: %s", line.c_str());
            continue;
        }
        map.push_back({line.substr(start, eq - start), CefString(line.substr(eq + 3)).ToWString()});
    }
    return map;
}

}  // namespace

CefRefPtr<CefRequest> CefRequest::Create() { return new RequestImpl(); }
CefRefPtr<CefPostData> CefPostData::Create() { return new PostDataImpl(); }
CefRefPtr<CefPostDataElement> CefPostDataElement::Create() { return new PostDataElementImpl(); }
CefRefPtr<CefResponse> CefResponse::Create() { return new ResponseImpl(); }

CefRefPtr<CefStreamReader> CefStreamReader::CreateForFile(const CefString& fileName)
{
    std::string data;
    if (!ReadWholeFile(fileName.ToWString(), &data)) return nullptr;
    // Copied, because data ends with this function.
    return new DataStream(data.data(), data.size(), true);
}
CefRefPtr<CefStreamReader> CefStreamReader::CreateForData(void* data, size_t size)
{
    if (!data && size) return nullptr;
    // The bytes are not copied: the caller must keep them alive and unchanged for as long as the
    // stream is read.
    return new DataStream((const char*)data, size, false);
}
CefRefPtr<CefStreamReader> CefStreamReader::CreateForHandler(CefRefPtr<CefReadHandler> handler)
{
    return handler.get() ? new HandlerStream(handler) : nullptr;
}

// Keeps at most one factory for each scheme and domain pair: a new one replaces the old, and a
// null factory just removes it. True is returned even if there was nothing to remove; only an
// empty scheme fails.
bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                     CefRefPtr<CefSchemeHandlerFactory> factory)
{
    std::string scheme = ToLowerAscii(scheme_name.ToString());
    if (scheme.empty()) return false;
    std::string domain = ToLowerAscii(domain_name.ToString());
    std::lock_guard<std::mutex> g(g_factoryLock);
    for (auto it = g_factories.begin(); it != g_factories.end(); ++it) {
        if (it->scheme == scheme && it->domain == domain) { g_factories.erase(it); break; }
    }
    if (factory.get()) g_factories.push_back({scheme, domain, factory});
    return true;
}

bool CefClearSchemeHandlerFactories()
{
    std::lock_guard<std::mutex> g(g_factoryLock);
    g_factories.clear();
    return true;
}

namespace cefimpl {

CefRefPtr<CefResponse> NewResponse() { return new ResponseImpl(); }

// The domain is ignored, so a factory registered for one host makes this true for the whole
// scheme.
bool SchemeHasFactory(const std::string& scheme)
{
    std::lock_guard<std::mutex> g(g_factoryLock);
    for (auto& f : g_factories) if (f.scheme == scheme) return true;
    return false;
}

// Returns null if no factory fits or if the chosen factory declines, and the caller cannot tell
// the two apart.
CefRefPtr<CefResourceHandler> CreateSchemeHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                  CefRefPtr<CefRequest> request)
{
    std::string url = request->GetURL().ToString();
    std::string scheme = UrlScheme(url);
    std::string host = UrlHost(url);
    CefRefPtr<CefSchemeHandlerFactory> exact, any;
    {
        std::lock_guard<std::mutex> g(g_factoryLock);
        for (auto& f : g_factories) {
            if (f.scheme != scheme) continue;
            // With factories for "ui" and for the empty domain, a request to host "ui" takes the
            // first and one to any other host the second. The order of registration does not
            // matter, as both candidates are collected before choosing.
            if (!f.domain.empty() && f.domain == host) exact = f.factory;
            else if (f.domain.empty()) any = f.factory;
        }
    }
    CefRefPtr<CefSchemeHandlerFactory> factory = exact.get() ? exact : any;
    if (!factory.get()) return nullptr;
    // Called after the lock is released: a factory that registers or clears factories from Create
    // would otherwise deadlock on the mutex.
    return factory->Create(browser, frame, scheme, request);
}

// Returns a handler with *errorCode at ERR_NONE, or null with the reason in it; errorCode must not
// be null. The order of the checks matters: about:blank and data: are answered before the page map
// is read, so mapping them has no effect, while a mapping does take precedence over file: and
// loopback loading.
CefRefPtr<CefResourceHandler> CreateBuiltinHandler(CefRefPtr<CefRequest> request, int* errorCode,
                                                   const FetchParty& party)
{
    std::string url = request->GetURL().ToString();
    std::string scheme = UrlScheme(url);
    *errorCode = ERR_NONE;
    if (ToLowerAscii(url) == "about:blank") return new BytesHandler("", "text/html");
    if (scheme == "data") {
        // data:[type][;charset=..],text - the document the address holds
        // (its base64 form is not read)
        const size_t comma = url.find(',');
        // The 5 skips "data:". For "data:text/html;charset=utf-8,hi" the comma is at 28, head is
        // "text/html;charset=utf-8" and type becomes "text/html". Without a comma head is empty
        // and the check below refuses the address.
        const std::string head = ToLowerAscii(url.substr(5, comma == std::string::npos ? 0 : comma - 5));
        if (comma == std::string::npos || head.find(";base64") != std::string::npos) {
            *errorCode = ERR_INVALID_URL;
            return nullptr;
        }
        const std::string type = head.substr(0, head.find(';'));
        return new BytesHandler(PercentDecode(url.substr(comma + 1)), type.empty() ? "text/plain" : type);
    }
    // the page map comes first, so a test can stand a local file in for any address
    std::string bare = url.substr(0, url.find_first_of("?#"));
    std::pair<std::string, std::wstring> best;
    for (auto& entry : ReadPageMap())
        if (bare.compare(0, entry.first.size(), entry.first) == 0 && entry.first.size() > best.first.size())
            best = entry;
    if (!best.first.empty()) {
        // Decoding must come before the check below, so that encoded dots and slashes are seen as
        // the characters they become.
        std::string rest = PercentDecode(bare.substr(best.first.size()));
        // the rest of the address stays inside the mapped folder
        std::string probe = "/" + rest + "/";
        // Backslashes count as separators too, and the added slashes let one search find ".." at
        // the start, middle or end: "x%2F..%2Fy" becomes "/x/../y/" and is refused, while "a..b"
        // passes. A colon is refused as well, since it can name a drive or a file stream on
        // Windows.
        for (auto& c : probe) if (c == '\\') c = '/';
        if (probe.find("/../") != std::string::npos || rest.find(':') != std::string::npos) {
            static RefusalLine outside;
            outside.Write("page map: refused path outside the mapped folder: %.200s", url.c_str());
            *errorCode = ERR_ACCESS_DENIED;
            return nullptr;
        }
        std::wstring path = best.second;
        std::wstring wrest = CefString(rest).ToWString();
        for (auto& c : wrest) if (c == L'/') c = L'\\';
        // An empty rest leaves the mapped path as it is, so a line can map one address to a single
        // file. Otherwise exactly one separator is put between them: "C:\site" and "/css/a.css"
        // give "C:\site\css\a.css".
        if (!wrest.empty()) {
            if (!path.empty() && path.back() != L'\\') path += L'\\';
            while (!wrest.empty() && wrest[0] == L'\\') wrest.erase(0, 1);
            path += wrest;
        }
        DWORD attr = GetFileAttributesW(path.c_str());
        // An address that ends at a folder serves the index.html in it; without that file the load
        // ends as not found.
        if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY))
            path += (path.back() == L'\\' ? L"" : L"\\") + std::wstring(L"index.html");
        std::string data;
        if (!ReadWholeFile(path, &data)) { *errorCode = ERR_FILE_NOT_FOUND; return nullptr; }
        return new BytesHandler(std::move(data), MimeFromPath(CefString(path).ToString()));
    }
    if (scheme == "file") {
        std::string data;
        std::wstring path = FileUrlToPath(url);
        // An empty path is how FileUrlToPath's refusal shows here; it is reported as denied access
        // rather than as a missing file.
        if (path.empty()) {
            static RefusalLine notLocal;
            notLocal.Write("file: %.200s refused: not a path on a local drive", url.c_str());
            *errorCode = ERR_ACCESS_DENIED;
            return nullptr;
        }
        if (!ReadWholeFile(path, &data)) { *errorCode = ERR_FILE_NOT_FOUND; return nullptr; }
        return new BytesHandler(std::move(data), MimeFromPath(url));
    }
    if (scheme == "http") {
        // A null loopback handler is not an error in itself: the request falls through to the name
        // error below, the same one https gets.
        if (CefRefPtr<CefResourceHandler> loopback = CreateLoopbackHandler(url, party)) return loopback;
    }
    if (scheme == "http" || scheme == "https") { *errorCode = ERR_NAME_NOT_RESOLVED; return nullptr; }
    // A scheme that is declared custom or has a factory is known, so it reports a plain failure;
    // the unknown-scheme error is left for the rest.
    if (IsCustomScheme(scheme) || SchemeHasFactory(scheme)) { *errorCode = ERR_FAILED; return nullptr; }
    *errorCode = ERR_UNKNOWN_URL_SCHEME;
    return nullptr;
}

}  // namespace cefimpl
