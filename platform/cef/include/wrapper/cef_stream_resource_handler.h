// A resource handler that answers a request with the bytes of a stream.
#pragma once
#include "include/cef_request.h"

// Answers from memory of a status, MIME type and optional headers, then hands out the stream's
// bytes in chunks until a read yields none. The read position lives in the stream, not here, so a
// handler given a stream already read continues from where that stream stands.
class CefStreamResourceHandler : public CefResourceHandler
{
public:
    CefStreamResourceHandler(const CefString& mime_type, CefRefPtr<CefStreamReader> stream)
        : status_code_(200), mime_type_(mime_type), stream_(stream) {}
    CefStreamResourceHandler(int status_code, const CefString& mime_type, CefResponse::HeaderMap header_map,
                             CefRefPtr<CefStreamReader> stream)
        : status_code_(status_code), mime_type_(mime_type), header_map_(header_map), stream_(stream) {}

    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override
    {
        // Headers need no waiting, so the request is continued at once, inside this call.
        callback->Continue();
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& response_length, CefString& redirectUrl) override
    {
        response->SetStatus(status_code_);
        response->SetStatusText(status_code_ == 200 ? "OK" : "");
        response->SetMimeType(mime_type_);
        if (!header_map_.empty()) response->SetHeaderMap(header_map_);
        // -1 means length unknown: ReadResponse is then called until it returns false.
        response_length = -1;
    }
    bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback) override
    {
        bytes_read = 0;
        // A null stream gives an empty body; status and headers are still sent.
        if (!stream_.get() || bytes_to_read <= 0) return false;
        bytes_read = (int)stream_->Read(data_out, 1, (size_t)bytes_to_read);
        // Zero bytes ends the response, whether the stream is exhausted or failed.
        return bytes_read > 0;
    }
    void Cancel() override {}

private:
    int status_code_;
    CefString mime_type_;
    CefResponse::HeaderMap header_map_;
    CefRefPtr<CefStreamReader> stream_;
    IMPLEMENT_REFCOUNTING(CefStreamResourceHandler);
};
