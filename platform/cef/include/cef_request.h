// Requests, responses, resource handlers, scheme factories, streams and cookies.
#pragma once
#include "include/internal/cef_types.h"

#include <map>

class CefBrowser;
class CefFrame;
class CefPostData;
class CefPostDataElement;

class CefRequest : public virtual CefBase
{
public:
    typedef std::multimap<CefString, CefString> HeaderMap;
    CEF_EXPORT static CefRefPtr<CefRequest> Create();
    virtual bool IsReadOnly() = 0;
    virtual CefString GetURL() = 0;
    virtual void SetURL(const CefString& url) = 0;
    // "GET" without post data, "POST" with it, unless set explicitly.
    virtual CefString GetMethod() = 0;
    virtual void SetMethod(const CefString& method) = 0;
    virtual CefRefPtr<CefPostData> GetPostData() = 0;
    virtual void SetPostData(CefRefPtr<CefPostData> postData) = 0;
    virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
    virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
    virtual void Set(const CefString& url, const CefString& method, CefRefPtr<CefPostData> postData,
                     const HeaderMap& headerMap) = 0;
    virtual int GetFlags() = 0;
    virtual void SetFlags(int flags) = 0;
    virtual CefString GetFirstPartyForCookies() = 0;
    virtual void SetFirstPartyForCookies(const CefString& url) = 0;
};

class CefPostData : public virtual CefBase
{
public:
    typedef std::vector<CefRefPtr<CefPostDataElement>> ElementVector;
    CEF_EXPORT static CefRefPtr<CefPostData> Create();
    virtual bool IsReadOnly() = 0;
    virtual size_t GetElementCount() = 0;
    virtual void GetElements(ElementVector& elements) = 0;
    virtual bool RemoveElement(CefRefPtr<CefPostDataElement> element) = 0;
    virtual bool AddElement(CefRefPtr<CefPostDataElement> element) = 0;
    virtual void RemoveElements() = 0;
};

class CefPostDataElement : public virtual CefBase
{
public:
    typedef cef_postdataelement_type_t Type;
    CEF_EXPORT static CefRefPtr<CefPostDataElement> Create();
    virtual bool IsReadOnly() = 0;
    virtual void SetToEmpty() = 0;
    virtual void SetToFile(const CefString& fileName) = 0;
    virtual void SetToBytes(size_t size, const void* bytes) = 0;
    virtual Type GetType() = 0;
    virtual CefString GetFile() = 0;
    virtual size_t GetBytesCount() = 0;
    virtual size_t GetBytes(size_t size, void* bytes) = 0;
};

class CefResponse : public virtual CefBase
{
public:
    typedef std::multimap<CefString, CefString> HeaderMap;
    CEF_EXPORT static CefRefPtr<CefResponse> Create();
    virtual bool IsReadOnly() = 0;
    virtual int GetStatus() = 0;
    virtual void SetStatus(int status) = 0;
    virtual CefString GetStatusText() = 0;
    virtual void SetStatusText(const CefString& statusText) = 0;
    virtual CefString GetMimeType() = 0;
    virtual void SetMimeType(const CefString& mimeType) = 0;
    virtual CefString GetHeader(const CefString& name) = 0;
    virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
    virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
};

// Continues or cancels an asynchronous step of a resource handler.
class CefCallback : public virtual CefBase
{
public:
    virtual void Continue() = 0;
    virtual void Cancel() = 0;
};

class CefCompletionCallback : public virtual CefBase
{
public:
    virtual void OnComplete() = 0;
};

// Serves one request. Called on the IO thread.
class CefResourceHandler : public virtual CefBase
{
public:
    // True to take the request; call callback->Continue() once the headers are known.
    virtual bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) = 0;
    // Length -1 when unknown; a non-empty redirectUrl restarts the request there.
    virtual void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& response_length,
                                    CefString& redirectUrl) = 0;
    // True with bytes_read > 0 for data; true with 0 bytes to wait for callback->Continue();
    // false when the response is complete.
    virtual bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                              CefRefPtr<CefCallback> callback) = 0;
    virtual bool CanGetCookie(const CefCookie& cookie) { return true; }
    virtual bool CanSetCookie(const CefCookie& cookie) { return true; }
    virtual void Cancel() = 0;
};

class CefSchemeRegistrar : public virtual CefBase
{
public:
    virtual bool AddCustomScheme(const CefString& scheme_name, bool is_standard, bool is_local,
                                 bool is_display_isolated) = 0;
};

class CefSchemeHandlerFactory : public virtual CefBase
{
public:
    // Called on the IO thread; browser and frame are null for requests without a browser.
    virtual CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                 const CefString& scheme_name,
                                                 CefRefPtr<CefRequest> request) = 0;
};

// Registers a factory for scheme_name, limited to domain_name when it is not empty.
CEF_EXPORT bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                                CefRefPtr<CefSchemeHandlerFactory> factory);
CEF_EXPORT bool CefClearSchemeHandlerFactories();

class CefReadHandler : public virtual CefBase
{
public:
    virtual size_t Read(void* ptr, size_t size, size_t n) = 0;
    virtual int Seek(int64 offset, int whence) = 0;
    virtual int64 Tell() = 0;
    virtual int Eof() = 0;
};

class CefStreamReader : public virtual CefBase
{
public:
    CEF_EXPORT static CefRefPtr<CefStreamReader> CreateForFile(const CefString& fileName);
    // Reads the caller's bytes in place; they must outlive the reader.
    CEF_EXPORT static CefRefPtr<CefStreamReader> CreateForData(void* data, size_t size);
    CEF_EXPORT static CefRefPtr<CefStreamReader> CreateForHandler(CefRefPtr<CefReadHandler> handler);
    virtual size_t Read(void* ptr, size_t size, size_t n) = 0;
    virtual int Seek(int64 offset, int whence) = 0;
    virtual int64 Tell() = 0;
    virtual int Eof() = 0;
};

class CefStringVisitor : public virtual CefBase
{
public:
    virtual void Visit(const CefString& string) = 0;
};

class CefCookieVisitor : public virtual CefBase
{
public:
    virtual bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) = 0;
};

// Cookies of the browser process. The global manager keeps them under the
// settings' cache path (session cookies only with persist_session_cookies).
class CefCookieManager : public virtual CefBase
{
public:
    CEF_EXPORT static CefRefPtr<CefCookieManager> GetGlobalManager();
    CEF_EXPORT static CefRefPtr<CefCookieManager> CreateManager(const CefString& path, bool persist_session_cookies);
    virtual void SetSupportedSchemes(const std::vector<CefString>& schemes) = 0;
    virtual bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) = 0;
    virtual bool VisitUrlCookies(const CefString& url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) = 0;
    virtual bool SetCookie(const CefString& url, const CefCookie& cookie) = 0;
    // Empty url and name delete every cookie; must run on the IO thread.
    virtual bool DeleteCookies(const CefString& url, const CefString& cookie_name) = 0;
    virtual bool SetStoragePath(const CefString& path, bool persist_session_cookies) = 0;
    virtual bool FlushStore(CefRefPtr<CefCompletionCallback> callback) = 0;
};
