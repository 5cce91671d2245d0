/*
 * Turns CEF callbacks into short text events such as "title:Home", which a test later reads back
 * by prefix, and answers the callbacks from settings the test makes beforehand. Add puts the
 * events in one list in order of arrival; Events, EventsNamed and Messages hand out copies, so a
 * test can go through them while callbacks still come in. The list, the kept messages and the
 * browser reference are shared under lock_, because callbacks arrive on more than one thread. That
 * mutex is not recursive, so a callback calls Add before it takes the lock itself. Apart from
 * this, requests for registered URLs are served from memory, and log lines are counted by their
 * time stamps.
 */
#include "RecordingClient.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

// Finds the largest number of stamped lines that fall inside one span of the given length, by
// sliding a window over their sorted times. Lines without a stamp are passed over, and with none
// left the result is 0. The length must be at least 1, so that a line's own time lies in its
// window and last stays ahead of first.
size_t MostLinesWithinSeconds(const std::vector<std::string>& lines, int seconds)
{
    std::vector<long> at;
    for (const std::string& line : lines) {
        int month, day, h, m, s;
        // The stamp becomes seconds counted by day of the month: "[0305/101502:" is day 5,
        // 10:15:02, so ((5 * 24 + 10) * 60 + 15) * 60 + 2 = 468902.
        if (sscanf(line.c_str(), "[%2d%2d/%2d%2d%2d:", &month, &day, &h, &m, &s) == 5)
            at.push_back(((day * 24L + h) * 60 + m) * 60 + s);
    }
    std::sort(at.begin(), at.end());
    size_t most = 0;
    // The far end of the span is excluded: times 10, 11 and 14 with 3 seconds give 2, as 14 - 11
    // is not below 3. Since the times are sorted, last never has to move back.
    for (size_t first = 0, last = 0; first < at.size(); ++first) {
        while (last < at.size() && at[last] - at[first] < seconds) ++last;
        most = std::max(most, last - first);
    }
    return most;
}

void RecordingClient::Add(const std::string& event, bool mustBeUi)
{
    std::lock_guard<std::mutex> g(lock_);
    // An event on the wrong thread is listed twice, marked and then plain, under one lock. A
    // search for the plain name still finds it, and the mark shows up separately.
    if (mustBeUi && !CefCurrentlyOn(TID_UI)) events_.push_back("!off-ui:" + event);
    events_.push_back(event);
}

std::vector<std::string> RecordingClient::Events()
{
    std::lock_guard<std::mutex> g(lock_);
    return events_;
}

// Matches by prefix, so "loadstart" also finds "loadstart:sub". It takes no lock here, since
// Events does so and returns a copy.
std::vector<std::string> RecordingClient::EventsNamed(const std::string& prefix)
{
    std::vector<std::string> out;
    for (auto& e : Events()) if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
}

// Forgets events and messages only; the browser reference and the last request's body and headers
// stay.
void RecordingClient::Clear()
{
    std::lock_guard<std::mutex> g(lock_);
    events_.clear();
    messages_.clear();
}

CefRefPtr<CefBrowser> RecordingClient::Browser()
{
    std::lock_guard<std::mutex> g(lock_);
    return browser_;
}

std::vector<CefRefPtr<CefProcessMessage>> RecordingClient::Messages(const std::string& name)
{
    std::lock_guard<std::mutex> g(lock_);
    std::vector<CefRefPtr<CefProcessMessage>> out;
    for (auto& m : messages_) if (m->GetName().ToString() == name) out.push_back(m);
    return out;
}

bool RecordingClient::OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId source,
                                               CefRefPtr<CefProcessMessage> message)
{
    // Recorded before the message is kept, so whoever finds it through Messages has had its event
    // listed already.
    Add("message:" + message->GetName().ToString() + (source == PID_RENDERER ? "" : "!wrong-source"));
    std::lock_guard<std::mutex> g(lock_);
    messages_.push_back(message);
    return true;
}

void RecordingClient::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                          CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model)
{
    Add("contextmenu:" + std::to_string(params->GetTypeFlags()) + ":" + std::to_string(model->GetCount()));
    model->Clear();   // no menu window: nothing would dismiss it
}

void RecordingClient::OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url)
{
    Add("address:" + url.ToString());
}

void RecordingClient::OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) { Add("title:" + title.ToString()); }

bool RecordingClient::OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString&, int line)
{
    Add("console:" + message.ToString());
    // True keeps the message out of CEF's own log.
    return !consoleToLog;
}

void RecordingClient::OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                                       const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback)
{
    Add("download-before:" + suggested_name.ToString());
    callback->Continue(downloadFolder + L"\\" + suggested_name.ToWString(), saveDialog);
}

void RecordingClient::OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                                        CefRefPtr<CefDownloadItemCallback>)
{
    if (item->IsComplete()) {
        {
            // The path is set before the completion event is added, so a test that waits for the
            // event can read the path at once.
            std::lock_guard<std::mutex> g(lock_);
            downloadedPath = item->GetFullPath().ToString();
        }
        Add("download-complete:" + std::to_string(item->GetReceivedBytes()));
    } else {
        Add(item->IsCanceled() ? "download-canceled" : "download-progress");
    }
}

bool RecordingClient::OnDragEnter(CefRefPtr<CefBrowser>, CefRefPtr<CefDragData> data, DragOperationsMask mask)
{
    Add("drag:" + data->GetFileName().ToString() + ":" + std::to_string(mask));
    return false;
}

void RecordingClient::OnRequestGeolocationPermission(CefRefPtr<CefBrowser>, const CefString& url, int,
                                                     CefRefPtr<CefGeolocationCallback> callback)
{
    // Passes false, as this callback is not held to the UI thread.
    Add("geolocation:" + url.ToString(), false);
    callback->Continue(allowGeolocation);
}

bool RecordingClient::OnJSDialog(CefRefPtr<CefBrowser>, const CefString&, const CefString&, JSDialogType type,
                                 const CefString& message, const CefString& default_prompt,
                                 CefRefPtr<CefJSDialogCallback> callback, bool& suppress)
{
    // Indexed by the dialog type, so the order must follow CEF's enum: alert 0, confirm 1, prompt
    // 2.
    static const char* const kTypes[] = {"alert", "confirm", "prompt"};
    Add(std::string("dialog:") + kTypes[type] + ":" + message.ToString());
    // Returning true without running the callback leaves the dialog open and the page's script
    // waiting until the test answers through heldDialog. A later dialog replaces the one held.
    if (holdDialogs) {
        std::lock_guard<std::mutex> g(lock_);
        heldDialog = callback;
        return true;
    }
    callback->Continue(dialogAnswer, type == JSDIALOGTYPE_PROMPT ? CefString(promptAnswer) : CefString());
    return true;
}

bool RecordingClient::OnBeforeUnloadDialog(CefRefPtr<CefBrowser>, const CefString& message, bool,
                                           CefRefPtr<CefJSDialogCallback> callback)
{
    Add("beforeunload:" + message.ToString());
    callback->Continue(dialogAnswer, CefString());
    return true;
}

bool RecordingClient::OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle os, bool*)
{
    // Empty parts keep their colons, so the fields stay in place: type 0, key 65, no modifiers and
    // no system key gives "prekey:0:65:0::".
    Add("prekey:" + std::to_string(event.type) + ":" + std::to_string(event.windows_key_code) + ":" +
        std::to_string(event.modifiers) + ":" + (event.is_system_key ? "sys" : "") + ":" +
        (os && os->message == WM_SYSKEYDOWN ? "WM_SYSKEYDOWN" : ""));
    return false;
}

bool RecordingClient::OnKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle)
{
    Add("key:" + std::to_string(event.windows_key_code));
    return false;
}

bool RecordingClient::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, const CefString& url,
                                    const CefString& name, const CefPopupFeatures&, CefWindowInfo&,
                                    CefRefPtr<CefClient>&, CefBrowserSettings&, bool*)
{
    Add("popup:" + url.ToString(), false);
    if (!CefCurrentlyOn(TID_IO)) Add("!off-io:popup", false);
    // the frame that asked and those above it, by their origins (empty: opaque)
    std::string chain;
    int hops = 0;
    for (CefRefPtr<CefFrame> f = frame; f.get() && hops < 8; f = f->GetParent(), ++hops)
        chain += (hops ? " < " : "") + f->GetSecurityOrigin().ToString() + (f->IsMain() ? " (main)" : "");
    Add("popupframe:" + chain, false);
    return cancelPopups;
}

void RecordingClient::OnAfterCreated(CefRefPtr<CefBrowser> browser)
{
    bool returned;
    {
        std::lock_guard<std::mutex> g(lock_);
        returned = createReturned;
    }
    Add(std::string("aftercreated:") + (browser->IsPopup() ? "popup" : "main") + (returned ? "" : ":before-return"));
    std::lock_guard<std::mutex> g(lock_);   // the test waits for the browser: record first
    // Only the first browser is kept; a popup created while it lives does not take its place.
    if (!browser_.get()) browser_ = browser;
}

bool RecordingClient::DoClose(CefRefPtr<CefBrowser>)
{
    Add("doclose");
    return doCloseResult;
}

void RecordingClient::OnBeforeClose(CefRefPtr<CefBrowser> browser)
{
    Add("beforeclose");
    std::lock_guard<std::mutex> g(lock_);
    // Compared by identity, so closing a popup leaves the main browser's reference alone.
    if (browser_.get() && browser_->IsSame(browser)) browser_ = nullptr;
}

void RecordingClient::OnLoadingStateChange(CefRefPtr<CefBrowser>, bool isLoading, bool, bool)
{
    Add(isLoading ? "loading:true" : "loading:false");
}

void RecordingClient::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame)
{
    Add(std::string("loadstart") + (frame->IsMain() ? "" : ":sub"));
}

void RecordingClient::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int status)
{
    Add("loadend:" + std::to_string(status));
}

void RecordingClient::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode code,
                                  const CefString&, const CefString& url)
{
    Add("loaderror:" + std::to_string(code) + ":" + url.ToString());
    // which frame failed: main or child, whether it bears the main frame's
    // identifier, and the URL it shows
    const bool mainId = frame->GetIdentifier() == browser->GetMainFrame()->GetIdentifier();
    Add(std::string("errorframe:") + (frame->IsMain() ? "main" : "child") + (mainId ? ":main-id:" : ":own-id:") +
        frame->GetURL().ToString() + " for " + url.ToString());
}

namespace {
// Serves one in-memory resource, using its own copy, so later changes to the table do not touch a
// response under way.
class StringHandler : public CefResourceHandler
{
public:
    StringHandler(const RecordingClient::Resource& r) : r_(r) {}
    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> cb) override { cb->Continue(); return true; }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& length, CefString&) override
    {
        response->SetStatus(200);
        response->SetMimeType(r_.mime);
        if (!r_.header.empty()) {
            CefResponse::HeaderMap h;
            h.insert({r_.header, r_.headerValue});
            response->SetHeaderMap(h);
        }
        length = (int64)r_.body.size();
    }
    bool ReadResponse(void* out, int want, int& got, CefRefPtr<CefCallback>) override
    {
        // Hands out the next piece, never beyond the body's end: 100000 bytes asked for in steps
        // of 65536 come as 65536, then 34464, then 0 with false, which ends the response.
        got = (int)std::min((size_t)want, r_.body.size() - pos_);
        memcpy(out, r_.body.data() + pos_, got);
        pos_ += got;
        return got > 0;
    }
    void Cancel() override {}
private:
    RecordingClient::Resource r_;
    size_t pos_ = 0;
    IMPLEMENT_REFCOUNTING(StringHandler);
};
}  // namespace

CefRefPtr<CefResourceHandler> RecordingClient::GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                  CefRefPtr<CefRequest> request)
{
    if (!CefCurrentlyOn(TID_IO)) Add("!off-io:resource", false);
    std::lock_guard<std::mutex> g(lock_);
    auto it = resources.find(request->GetURL().ToString());
    // The key is the whole URL, query included. Null lets CEF load the request in its usual way,
    // and the last body and headers recorded stay as they were.
    if (it == resources.end()) return nullptr;
    CefRefPtr<CefPostData> post = request->GetPostData();
    lastPostBody.clear();
    if (post.get()) {
        CefPostData::ElementVector els;
        post->GetElements(els);
        for (auto& e : els) {
            std::string bytes(e->GetBytesCount(), '\0');
            e->GetBytes(bytes.size(), &bytes[0]);
            lastPostBody += bytes;
        }
    }
    lastHeaders.clear();
    request->GetHeaderMap(lastHeaders);
    return new StringHandler(it->second);
}

bool RecordingClient::OnQuotaRequest(CefRefPtr<CefBrowser>, const CefString&, int64 size,
                                     CefRefPtr<CefQuotaCallback> callback)
{
    Add("quota:" + std::to_string(size), false);
    // Grants up to and including 20 MiB (20 * 1048576 bytes) and refuses one byte more.
    callback->Continue(size <= 20971520);
    return true;
}

void RecordingClient::OnProtocolExecution(CefRefPtr<CefBrowser>, const CefString& url, bool& allow)
{
    Add("protocol:" + url.ToString());
    // Keeps the system from starting an outside program for the URL.
    allow = false;
}

void RecordingClient::OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status)
{
    Add("terminated:" + std::to_string(status));
}

