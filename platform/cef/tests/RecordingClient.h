// A client that records every callback the layer raises (name, and whether it
// came on the UI thread), answers dialogs and serves test resources.
#pragma once
#include "include/cef_app.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"

class RecordingClient : public CefClient,
                        public CefContextMenuHandler,
                        public CefDisplayHandler,
                        public CefDownloadHandler,
                        public CefDragHandler,
                        public CefGeolocationHandler,
                        public CefJSDialogHandler,
                        public CefKeyboardHandler,
                        public CefLifeSpanHandler,
                        public CefLoadHandler,
                        public CefRequestHandler
{
public:
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
    CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
    CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() override { return this; }
    CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
    CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override;

    void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams> params,
                             CefRefPtr<CefMenuModel> model) override;
    void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url) override;
    void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override;
    bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString& source, int line) override;
    void OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item, const CefString& suggested_name,
                          CefRefPtr<CefBeforeDownloadCallback> callback) override;
    void OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                           CefRefPtr<CefDownloadItemCallback>) override;
    bool OnDragEnter(CefRefPtr<CefBrowser>, CefRefPtr<CefDragData> data, DragOperationsMask mask) override;
    void OnRequestGeolocationPermission(CefRefPtr<CefBrowser>, const CefString& url, int request_id,
                                        CefRefPtr<CefGeolocationCallback> callback) override;
    bool OnJSDialog(CefRefPtr<CefBrowser>, const CefString& origin_url, const CefString& accept_lang,
                    JSDialogType type, const CefString& message, const CefString& default_prompt,
                    CefRefPtr<CefJSDialogCallback> callback, bool& suppress) override;
    bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser>, const CefString& message, bool is_reload,
                              CefRefPtr<CefJSDialogCallback> callback) override;
    bool OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle, bool* shortcut) override;
    bool OnKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle) override;
    bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url, const CefString& name,
                       const CefPopupFeatures&, CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&,
                       bool*) override;
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    bool DoClose(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
    void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool isLoading, bool, bool) override;
    void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) override;
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int status) override;
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode code, const CefString& text,
                     const CefString& url) override;
    CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                     CefRefPtr<CefRequest> request) override;
    bool OnQuotaRequest(CefRefPtr<CefBrowser>, const CefString& url, int64 size,
                        CefRefPtr<CefQuotaCallback> callback) override;
    void OnProtocolExecution(CefRefPtr<CefBrowser>, const CefString& url, bool& allow) override;
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status) override;

    // Test side. Events are "name" or "name:detail"; every callback that is
    // not on the layer's UI thread (where it must be) adds "!off-ui:name".
    std::vector<std::string> Events();
    std::vector<std::string> EventsNamed(const std::string& prefix);
    size_t Count(const std::string& prefix) { return EventsNamed(prefix).size(); }
    void Clear();
    CefRefPtr<CefBrowser> Browser();
    std::vector<CefRefPtr<CefProcessMessage>> Messages(const std::string& name);

    // Behaviour switches (set before the action).
    bool cancelPopups = true;
    bool doCloseResult = true;
    bool dialogAnswer = true;
    bool holdDialogs = false;                 // keep the callback instead of answering
    bool allowGeolocation = true;
    std::string promptAnswer = "typed";
    std::wstring downloadFolder;
    bool saveDialog = false;                  // a download asks where to save it
    bool consoleToLog = false;                // console lines are left to the library's log
    std::string downloadedPath;
    bool createReturned = false;              // set by the test after CreateBrowser returns
    CefRefPtr<CefJSDialogCallback> heldDialog;
    // Served by GetResourceHandler: url -> (mime, body, extra header)
    struct Resource { std::string mime, body, header, headerValue; };
    std::map<std::string, Resource> resources;
    std::string lastPostBody;
    CefRequest::HeaderMap lastHeaders;

private:
    void Add(const std::string& event, bool mustBeUi = true);
    std::mutex lock_;   // guards everything the layer's threads record
    std::vector<std::string> events_;
    std::vector<CefRefPtr<CefProcessMessage>> messages_;
    CefRefPtr<CefBrowser> browser_;
    IMPLEMENT_REFCOUNTING(RecordingClient);
};

using testsupport::PumpUntil;

// The most of these log lines ("[MMDD/HHMMSS:pid] ...") stamped within any
// `seconds` whole seconds in a row. A bound of lines in 10 s is judged so from
// the log itself, however long a busy machine took to deliver them: lines
// stamped within 7 seconds were let through within 10 s, even when each was
// written up to 3 s after the browser let it through.
size_t MostLinesWithinSeconds(const std::vector<std::string>& lines, int seconds);
