// Browsers, frames, the client and its handler interfaces (browser process).
#pragma once
#include "include/cef_request.h"
#include "include/cef_v8.h"
#include "include/cef_values.h"

class CefBrowserHost;
class CefClient;
class CefDOMVisitor;
class CefFrame;

class CefBrowser : public virtual CefBase
{
public:
    virtual CefRefPtr<CefBrowserHost> GetHost() = 0;   // browser process only
    virtual bool CanGoBack() = 0;
    virtual void GoBack() = 0;
    virtual bool CanGoForward() = 0;
    virtual void GoForward() = 0;
    virtual bool IsLoading() = 0;
    virtual void Reload() = 0;
    virtual void ReloadIgnoreCache() = 0;
    virtual void StopLoad() = 0;
    virtual int GetIdentifier() = 0;
    virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
    virtual bool IsPopup() = 0;
    virtual bool HasDocument() = 0;
    virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
    virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
    virtual CefRefPtr<CefFrame> GetFrame(int64 identifier) = 0;
    virtual CefRefPtr<CefFrame> GetFrame(const CefString& name) = 0;
    virtual size_t GetFrameCount() = 0;
    virtual void GetFrameIdentifiers(std::vector<int64>& identifiers) = 0;
    virtual void GetFrameNames(std::vector<CefString>& names) = 0;
    // Sends to the other process of this browser; false when it cannot be sent.
    virtual bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) = 0;
};

class CefRunFileDialogCallback : public virtual CefBase
{
public:
    virtual void OnFileDialogDismissed(CefRefPtr<CefBrowserHost> browser_host,
                                       const std::vector<CefString>& file_paths) = 0;
};

class CefBrowserHost : public virtual CefBase
{
public:
    typedef cef_file_dialog_mode_t FileDialogMode;
    // Asynchronous: the browser exists once CefLifeSpanHandler::OnAfterCreated has run.
    CEF_EXPORT static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                         const CefString& url, const CefBrowserSettings& settings);
    // UI thread only.
    CEF_EXPORT static CefRefPtr<CefBrowser> CreateBrowserSync(const CefWindowInfo& windowInfo,
                                                              CefRefPtr<CefClient> client, const CefString& url,
                                                              const CefBrowserSettings& settings);
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    virtual void ParentWindowWillClose() = 0;
    // Without force the page's before-unload handler may veto the close.
    virtual void CloseBrowser(bool force_close) = 0;
    virtual void SetFocus(bool enable) = 0;
    virtual CefWindowHandle GetWindowHandle() = 0;
    virtual CefWindowHandle GetOpenerWindowHandle() = 0;
    virtual CefRefPtr<CefClient> GetClient() = 0;
    // Empty when no remote debugging port is set.
    virtual CefString GetDevToolsURL(bool http_scheme) = 0;
    virtual double GetZoomLevel() = 0;
    virtual void SetZoomLevel(double zoomLevel) = 0;
    virtual void RunFileDialog(FileDialogMode mode, const CefString& title, const CefString& default_file_name,
                               const std::vector<CefString>& accept_types,
                               CefRefPtr<CefRunFileDialogCallback> callback) = 0;
    virtual void StartDownload(const CefString& url) = 0;
    virtual void SetMouseCursorChangeDisabled(bool disabled) = 0;
    virtual bool IsMouseCursorChangeDisabled() = 0;
    virtual bool IsWindowRenderingDisabled() = 0;
    virtual void WasResized() = 0;
    virtual void WasHidden(bool hidden) = 0;
    virtual void Invalidate(const CefRect& dirtyRect) = 0;
    virtual void SendKeyEvent(const CefKeyEvent& event) = 0;
};

class CefFrame : public virtual CefBase
{
public:
    virtual bool IsValid() = 0;
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    virtual void Cut() = 0;
    virtual void Copy() = 0;
    virtual void Paste() = 0;
    virtual void Delete() = 0;
    virtual void SelectAll() = 0;
    virtual void ViewSource() = 0;
    // The visitor runs later on the browser's UI thread with the whole text.
    virtual void GetSource(CefRefPtr<CefStringVisitor> visitor) = 0;
    virtual void GetText(CefRefPtr<CefStringVisitor> visitor) = 0;
    virtual void LoadRequest(CefRefPtr<CefRequest> request) = 0;
    virtual void LoadURL(const CefString& url) = 0;
    // Shows string_val as if it had been loaded from url.
    virtual void LoadString(const CefString& string_val, const CefString& url) = 0;
    virtual void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) = 0;
    virtual bool IsMain() = 0;
    virtual bool IsFocused() = 0;
    virtual CefString GetName() = 0;
    virtual int64 GetIdentifier() = 0;
    virtual CefRefPtr<CefFrame> GetParent() = 0;
    virtual CefString GetURL() = 0;
    // The origin of the frame's document as the engine decided it at its load
    // (scheme://host[:port]): a child frame at about:blank or about:srcdoc
    // has its parent's; a data: document or a frame sandboxed without
    // allow-same-origin has an opaque one, given as empty.
    virtual CefString GetSecurityOrigin() = 0;
    // Whether the navigation of the frame's document was started by a frame
    // that is not wholly of the document's origin: of another origin, inside
    // a frame of another origin, or itself started so. The process that made
    // the fetch decides it from the record of the frame that asked; the
    // embedder's own loads never are.
    virtual bool IsStartedByOtherOrigin() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    // Render process only.
    virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
    virtual void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) = 0;
};

// ---------------------------------------------------------------------------
// Handler interfaces. Unless noted they are called on the browser process's UI thread.

class CefMenuModel : public virtual CefBase
{
public:
    virtual bool Clear() = 0;
    virtual int GetCount() = 0;
    virtual bool AddSeparator() = 0;
    virtual bool AddItem(int command_id, const CefString& label) = 0;
    virtual bool InsertItemAt(int index, int command_id, const CefString& label) = 0;
    virtual bool Remove(int command_id) = 0;
    virtual bool RemoveAt(int index) = 0;
    virtual int GetIndexOf(int command_id) = 0;
    virtual int GetCommandIdAt(int index) = 0;
    virtual CefString GetLabelAt(int index) = 0;
    virtual bool IsEnabled(int command_id) = 0;
    virtual bool SetEnabled(int command_id, bool enabled) = 0;
};

class CefContextMenuParams : public virtual CefBase
{
public:
    typedef cef_context_menu_type_flags_t TypeFlags;
    virtual int GetXCoord() = 0;
    virtual int GetYCoord() = 0;
    virtual TypeFlags GetTypeFlags() = 0;
    virtual CefString GetLinkUrl() = 0;
    virtual CefString GetSourceUrl() = 0;
    virtual CefString GetPageUrl() = 0;
    virtual CefString GetFrameUrl() = 0;
    virtual CefString GetSelectionText() = 0;
    virtual bool IsEditable() = 0;
};

class CefContextMenuHandler : public virtual CefBase
{
public:
    typedef cef_event_flags_t EventFlags;
    // Clear the model to show no menu.
    virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {}
    virtual bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefContextMenuParams> params, int command_id,
                                      EventFlags event_flags) { return false; }
    virtual void OnContextMenuDismissed(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {}
};

class CefFileDialogCallback : public virtual CefBase
{
public:
    virtual void Continue(const std::vector<CefString>& file_paths) = 0;
    virtual void Cancel() = 0;
};

class CefDialogHandler : public virtual CefBase
{
public:
    typedef cef_file_dialog_mode_t FileDialogMode;
    // True when the handler shows its own dialog and calls the callback.
    virtual bool OnFileDialog(CefRefPtr<CefBrowser> browser, FileDialogMode mode, const CefString& title,
                              const CefString& default_file_name, const std::vector<CefString>& accept_types,
                              CefRefPtr<CefFileDialogCallback> callback) { return false; }
};

class CefDisplayHandler : public virtual CefBase
{
public:
    virtual void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) {}
    virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {}
    virtual bool OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) { return false; }
    virtual void OnStatusMessage(CefRefPtr<CefBrowser> browser, const CefString& value) {}
    // True stops the message from being written to the log.
    virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message, const CefString& source,
                                  int line) { return false; }
};

class CefDownloadItem : public virtual CefBase
{
public:
    virtual bool IsValid() = 0;
    virtual bool IsInProgress() = 0;
    virtual bool IsComplete() = 0;
    virtual bool IsCanceled() = 0;
    virtual int64 GetCurrentSpeed() = 0;
    virtual int GetPercentComplete() = 0;
    virtual int64 GetTotalBytes() = 0;
    virtual int64 GetReceivedBytes() = 0;
    virtual CefTime GetStartTime() = 0;
    virtual CefTime GetEndTime() = 0;
    virtual CefString GetFullPath() = 0;
    virtual uint32 GetId() = 0;
    virtual CefString GetURL() = 0;
    virtual CefString GetSuggestedFileName() = 0;
    virtual CefString GetContentDisposition() = 0;
    virtual CefString GetMimeType() = 0;
};

class CefBeforeDownloadCallback : public virtual CefBase
{
public:
    // Empty path: the suggested name in the current folder.
    virtual void Continue(const CefString& download_path, bool show_dialog) = 0;
};

class CefDownloadItemCallback : public virtual CefBase
{
public:
    virtual void Cancel() = 0;
};

class CefDownloadHandler : public virtual CefBase
{
public:
    // The download is dropped unless callback->Continue is called.
    virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                  const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) = 0;
    virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                   CefRefPtr<CefDownloadItemCallback> callback) {}
};

class CefDragData : public virtual CefBase
{
public:
    virtual bool IsLink() = 0;
    virtual bool IsFragment() = 0;
    virtual bool IsFile() = 0;
    virtual CefString GetLinkURL() = 0;
    virtual CefString GetLinkTitle() = 0;
    virtual CefString GetFragmentText() = 0;
    virtual CefString GetFileName() = 0;
    virtual bool GetFileNames(std::vector<CefString>& names) = 0;
};

class CefDragHandler : public virtual CefBase
{
public:
    typedef cef_drag_operations_mask_t DragOperationsMask;
    // True refuses the drag.
    virtual bool OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                             DragOperationsMask mask) { return false; }
};

class CefFocusHandler : public virtual CefBase
{
public:
    virtual void OnTakeFocus(CefRefPtr<CefBrowser> browser, bool next) {}
    virtual bool OnSetFocus(CefRefPtr<CefBrowser> browser, int source) { return false; }
    virtual void OnGotFocus(CefRefPtr<CefBrowser> browser) {}
};

class CefGeolocationCallback : public virtual CefBase
{
public:
    virtual void Continue(bool allow) = 0;
};

class CefGeolocationHandler : public virtual CefBase
{
public:
    // Called on the IO thread; without an answer the page's request is denied.
    virtual void OnRequestGeolocationPermission(CefRefPtr<CefBrowser> browser, const CefString& requesting_url,
                                                int request_id, CefRefPtr<CefGeolocationCallback> callback) {}
    virtual void OnCancelGeolocationPermission(CefRefPtr<CefBrowser> browser, const CefString& requesting_url,
                                               int request_id) {}
};

class CefJSDialogCallback : public virtual CefBase
{
public:
    virtual void Continue(bool success, const CefString& user_input) = 0;
};

class CefJSDialogHandler : public virtual CefBase
{
public:
    typedef cef_jsdialog_type_t JSDialogType;
    // True: the handler answers through callback (the page waits). False with
    // suppress_message set: the page gets the default answer at once. False
    // otherwise: the layer's own message box is shown.
    virtual bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& origin_url,
                            const CefString& accept_lang, JSDialogType dialog_type,
                            const CefString& message_text, const CefString& default_prompt_text,
                            CefRefPtr<CefJSDialogCallback> callback, bool& suppress_message) { return false; }
    virtual bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser> browser, const CefString& message_text,
                                      bool is_reload, CefRefPtr<CefJSDialogCallback> callback) { return false; }
    virtual void OnResetDialogState(CefRefPtr<CefBrowser> browser) {}
};

class CefKeyboardHandler : public virtual CefBase
{
public:
    // True consumes the event; set *is_keyboard_shortcut to see it in OnKeyEvent.
    virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                               bool* is_keyboard_shortcut) { return false; }
    virtual bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event)
    {
        return false;
    }
};

class CefLifeSpanHandler : public virtual CefBase
{
public:
    // Called on the IO thread. True cancels the popup.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                               const CefString& target_frame_name, const CefPopupFeatures& popupFeatures,
                               CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                               CefBrowserSettings& settings, bool* no_javascript_access) { return false; }
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) {}
    virtual bool RunModal(CefRefPtr<CefBrowser> browser) { return false; }
    // False: the top-level window that holds the browser receives WM_CLOSE.
    // True: the browser window is destroyed without it.
    virtual bool DoClose(CefRefPtr<CefBrowser> browser) { return false; }
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) {}
};

class CefLoadHandler : public virtual CefBase
{
public:
    typedef cef_errorcode_t ErrorCode;
    virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                      bool canGoForward) {}
    virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {}
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) {}
    virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                             const CefString& errorText, const CefString& failedUrl) {}
};

// Off-screen rendering; never called for windowed browsers.
class CefRenderHandler : public virtual CefBase
{
public:
    enum PaintElementType { PET_VIEW = 0, PET_POPUP };
    typedef std::vector<CefRect> RectList;
    virtual bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) { return false; }
    virtual bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) { return false; }
    virtual bool GetScreenPoint(CefRefPtr<CefBrowser> browser, int viewX, int viewY, int& screenX, int& screenY)
    {
        return false;
    }
    virtual bool GetScreenInfo(CefRefPtr<CefBrowser> browser, CefScreenInfo& screen_info) { return false; }
    virtual void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) {}
    virtual void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) {}
    virtual void OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type, const RectList& dirtyRects,
                         const void* buffer, int width, int height) {}
    virtual void OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor) {}
    virtual void OnScrollOffsetChanged(CefRefPtr<CefBrowser> browser) {}
};

class CefQuotaCallback : public virtual CefBase
{
public:
    virtual void Continue(bool allow) = 0;
    virtual void Cancel() = 0;
};

class CefAuthCallback : public virtual CefBase
{
public:
    virtual void Continue(const CefString& username, const CefString& password) = 0;
    virtual void Cancel() = 0;
};

class CefAllowCertificateErrorCallback : public virtual CefBase
{
public:
    virtual void Continue(bool allow) = 0;
};

class CefWebPluginInfo;

class CefRequestHandler : public virtual CefBase
{
public:
    typedef cef_termination_status_t TerminationStatus;
    // UI thread; true cancels the navigation.
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, bool is_redirect) { return false; }
    // IO thread; true cancels the request.
    virtual bool OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefRequest> request) { return false; }
    // IO thread; null for the default loading.
    virtual CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser,
                                                             CefRefPtr<CefFrame> frame,
                                                             CefRefPtr<CefRequest> request) { return nullptr; }
    virtual void OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    const CefString& old_url, CefString& new_url) {}
    virtual bool GetAuthCredentials(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, bool isProxy,
                                    const CefString& host, int port, const CefString& realm,
                                    const CefString& scheme, CefRefPtr<CefAuthCallback> callback) { return false; }
    // IO thread; true when the handler answers through callback.
    virtual bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url, int64 new_size,
                                CefRefPtr<CefQuotaCallback> callback) { return false; }
    virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                     bool& allow_os_execution) {}
    virtual bool OnBeforePluginLoad(CefRefPtr<CefBrowser> browser, const CefString& url,
                                    const CefString& policy_url, CefRefPtr<CefWebPluginInfo> info) { return false; }
    virtual bool OnCertificateError(cef_errorcode_t cert_error, const CefString& request_url,
                                    CefRefPtr<CefAllowCertificateErrorCallback> callback) { return false; }
    virtual void OnPluginCrashed(CefRefPtr<CefBrowser> browser, const CefString& plugin_path) {}
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) {}
};

class CefClient : public virtual CefBase
{
public:
    virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() { return nullptr; }
    virtual CefRefPtr<CefDialogHandler> GetDialogHandler() { return nullptr; }
    virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
    virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() { return nullptr; }
    virtual CefRefPtr<CefDragHandler> GetDragHandler() { return nullptr; }
    virtual CefRefPtr<CefFocusHandler> GetFocusHandler() { return nullptr; }
    virtual CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() { return nullptr; }
    virtual CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() { return nullptr; }
    virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() { return nullptr; }
    virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    virtual CefRefPtr<CefRenderHandler> GetRenderHandler() { return nullptr; }
    virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }
    // True when the message was handled.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                          CefRefPtr<CefProcessMessage> message) { return false; }
    // The same with the frame whose script sent it, as the browser process
    // knows the sender of the pipe frame (null: the render process's own
    // code). Whatever the message's arguments say, this is who sent it.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefProcessId source_process, CefRefPtr<CefProcessMessage> message)
    {
        return OnProcessMessageReceived(browser, source_process, message);
    }
};
