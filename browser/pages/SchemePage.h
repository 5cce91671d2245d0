// The custom scheme "client" with its generated page and image, the request
// dump shared with the client handler, and the test resources (type 256 in the
// process's executable module).
#pragma once
#include "include/cef_app.h"

#include <string>

namespace scheme_page {

const char kScheme[] = "client";
// Resource type of the test resources in the executable module.
const int kHostResourceType = 256;

void RegisterClientScheme(CefRefPtr<CefSchemeRegistrar> registrar);
void RegisterClientSchemeFactory();

class ClientSchemeHandlerFactory : public CefSchemeHandlerFactory
{
public:
    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         const CefString& scheme_name, CefRefPtr<CefRequest> request) override;
    IMPLEMENT_REFCOUNTING(ClientSchemeHandlerFactory);
};

// Runs on CEF's IO thread; request and read steps hold its own lock.
class ClientSchemeHandler : public CefResourceHandler
{
public:
    ClientSchemeHandler() : offset_(0) {}
    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& response_length, CefString& redirectUrl) override;
    bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback) override;
    bool CanGetCookie(const CefCookie&) override { return true; }
    bool CanSetCookie(const CefCookie&) override { return true; }
    void Cancel() override {}
    void Lock() { lock_.Lock(); }
    void Unlock() { lock_.Unlock(); }

private:
    std::string data_;       // under lock_
    std::string mimeType_;   // under lock_
    size_t offset_;          // under lock_
    CefCriticalSection lock_;
    IMPLEMENT_REFCOUNTING(ClientSchemeHandler);
};

std::string FormatRequestDump(CefRefPtr<CefRequest> request);

int FindHostResourceId(const std::string& name);
bool LoadHostResource(int id, DWORD* size, LPBYTE* bytes);
bool LoadHostResourceText(const std::string& name, std::string* out);
CefRefPtr<CefStreamReader> OpenHostResourceStream(const std::string& name);

}  // namespace scheme_page
