/*
 * Serves the client scheme's two responses and finds the test resources built into the executable.
 * The scheme is registered first, then a factory for its host, which makes one handler per
 * request. That handler builds the whole body in ProcessRequest, reports its size with the
 * headers, and hands it out in pieces as the reads come. The resource functions go from a file
 * name to a numeric id to the bytes in the module.
 */
#include "SchemePage.h"
#include "PageHost.h"
#include "host/ClientHandler.h"

namespace scheme_page {

namespace {

struct HostResource
{
    const char* name;
    int id;
};
// Names compare exactly (case matters); 1005 is not used.
const HostResource kHostResources[] = {
    {"binding.html", 1000},     {"dialogs.html", 1001},      {"domaccess.html", 1002},
    {"localstorage.html", 1003}, {"logo.png", 1004},          {"osr_test.html", 1006},
    {"other_tests.html", 1007}, {"performance.html", 1008},  {"performance2.html", 1012},
    {"transparency.html", 1009}, {"window.html", 1010},       {"xmlhttprequest.html", 1011},
};

std::string HandlerPage(CefRefPtr<CefRequest> request)
{
    std::string html =
        "<html><head><title>Client Scheme Handler</title></head><body bgcolor=\"white\">"
        "This contents of this page page are served by the ClientSchemeHandler class handling the client:// "
        "protocol.<br/>You should see an image:<br/><img src=\"";
    // The image address uses the same scheme and host as the page, so showing the page causes a
    // second request, which ProcessRequest answers from logo.png.
    html += std::string(kScheme) + "://" + page_host::kName + "/client.png\"><pre>";
    // the request's address, headers and body are whoever sent them: shown as text
    html += ClientHandler::EscapeHtml(FormatRequestDump(request));
    // The form posts to a relative address that again contains "handler.html", so submitting it
    // brings up this page once more, with the two fields in its dump.
    html += "</pre><br/>Try the test form:<form method=\"POST\" action=\"handler.html\">"
            "<input type=\"text\" name=\"field1\"><input type=\"text\" name=\"field2\">"
            "<input type=\"submit\"></form></body></html>";
    return html;
}

}  // namespace

void RegisterClientScheme(CefRefPtr<CefSchemeRegistrar> registrar)
{
    // The first flag makes the scheme a standard one, whose addresses have a host and a path; the
    // factory's host match and the form's relative address depend on that. CEF requires the same
    // registration in every process.
    if (registrar.get()) registrar->AddCustomScheme(kScheme, true, false, false);
}

void RegisterClientSchemeFactory()
{
    CefRegisterSchemeHandlerFactory(kScheme, page_host::kName, new ClientSchemeHandlerFactory());
}

CefRefPtr<CefResourceHandler> ClientSchemeHandlerFactory::Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                 const CefString&, CefRefPtr<CefRequest>)
{
    // A handler holds the body and read position of a single response, so it cannot be shared
    // between requests.
    return new ClientSchemeHandler();
}

bool ClientSchemeHandler::ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback)
{
    bool handled = false;
    {
        AutoLock lock_scope(this);
        std::string url = request->GetURL().ToString();
        // The names are looked for anywhere in the address, including the query. The page is
        // tested first, so an address containing both names gets the page.
        if (url.find("handler.html") != std::string::npos) {
            data_ = HandlerPage(request);
            mimeType_ = "text/html";
            handled = true;
        } else if (url.find("client.png") != std::string::npos) {
            // If the resource cannot be loaded, data_ stays unchanged and the request is reported
            // as not handled.
            if (LoadHostResourceText("logo.png", &data_)) {
                mimeType_ = "image/png";
                handled = true;
            }
        }
    }
    // raised outside the lock: the layer may run the continuation at once
    if (handled) callback->Continue();
    return handled;
}

void ClientSchemeHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64& response_length, CefString&)
{
    AutoLock lock_scope(this);
    response->SetMimeType(mimeType_);
    response->SetStatus(200);
    // The whole body is already in memory, so the exact length can be given.
    response_length = (int64)data_.size();
}

bool ClientSchemeHandler::ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback>)
{
    AutoLock lock_scope(this);
    bytes_read = 0;
    // Returning false with zero bytes read tells CEF that the response is complete.
    if (offset_ >= data_.size() || bytes_to_read <= 0) return false;
    // Copies the smaller of what is left and what fits. A body of 10000 bytes read 4096 at a time
    // gives 4096, 4096 and 1808 bytes, and the next call ends the response.
    size_t n = data_.size() - offset_;
    if (n > (size_t)bytes_to_read) n = (size_t)bytes_to_read;
    memcpy(data_out, data_.data() + offset_, n);
    offset_ += n;
    bytes_read = (int)n;
    return true;
}

// Builds a plain-text dump without any HTML escaping, so a caller that puts it into a page has to
// escape it, as HandlerPage does. The header and post sections are left out when there is nothing
// to show.
std::string FormatRequestDump(CefRefPtr<CefRequest> request)
{
    std::string dump = "URL: " + request->GetURL().ToString();
    dump += "\nMethod: " + request->GetMethod().ToString();
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    if (!headers.empty()) {
        dump += "\nHeaders:";
        for (auto& h : headers) dump += "\n\t" + h.first.ToString() + ": " + h.second.ToString();
    }
    CefRefPtr<CefPostData> post = request->GetPostData();
    if (post.get() && post->GetElementCount() > 0) {
        dump += "\nPost Data:";
        CefPostData::ElementVector elements;
        post->GetElements(elements);
        for (auto& e : elements) {
            if (e->GetType() == PDE_TYPE_BYTES) {
                dump += "\n\tBytes: ";
                size_t n = e->GetBytesCount();
                if (n == 0) {
                    dump += "(empty)";
                } else {
                    std::string bytes(n, '\0');
                    // GetBytes returns how many bytes it copied, and only that many are appended.
                    // The explicit length also keeps zero bytes in the data.
                    n = e->GetBytes(n, &bytes[0]);
                    dump.append(bytes.data(), n);
                }
            } else if (e->GetType() == PDE_TYPE_FILE) {
                dump += "\n\tFile: " + e->GetFile().ToString();
            }
        }
    }
    return dump;
}

int FindHostResourceId(const std::string& name)
{
    // Zero can stand for "not found" because the ids in the table start at 1000.
    for (auto& r : kHostResources)
        if (name == r.name) return r.id;
    return 0;
}

bool LoadHostResource(int id, DWORD* size, LPBYTE* bytes)
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(kHostResourceType));
    if (!res) return false;
    HGLOBAL loaded = LoadResource(module, res);
    if (!loaded) return false;
    *size = SizeofResource(module, res);
    *bytes = (LPBYTE)LockResource(loaded);
    // An empty resource counts as a failure. The bytes belong to the module, so the caller must
    // neither free nor change them.
    return *size != 0 && *bytes != nullptr;
}

bool LoadHostResourceText(const std::string& name, std::string* out)
{
    int id = FindHostResourceId(name);
    if (id == 0) return false;
    DWORD size = 0;
    LPBYTE bytes = nullptr;
    if (!LoadHostResource(id, &size, &bytes)) return false;
    // The size is passed explicitly because resource data has no terminator and an image may
    // contain zero bytes.
    out->assign((const char*)bytes, size);
    return true;
}

CefRefPtr<CefStreamReader> OpenHostResourceStream(const std::string& name)
{
    int id = FindHostResourceId(name);
    if (id == 0) return nullptr;
    DWORD size = 0;
    LPBYTE bytes = nullptr;
    if (!LoadHostResource(id, &size, &bytes)) return nullptr;
    // the bytes stay in the module, which outlives every reader
    return CefStreamReader::CreateForData(bytes, size);
}

}  // namespace scheme_page
