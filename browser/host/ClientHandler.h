// The CEF client of every browser that CLumora creates: turns browser events
// into window messages for the host window and decides how the embedded
// browser deviates from a plain browser (popups, error page, downloads,
// dialogs, context menu, Alt shortcuts). CMainClientHandler adds the dispatch
// thread that hands queued asynchronous page calls to the host.
#pragma once
#include "include/cef_app.h"
#include "shared/MessageSender.h"
#include "shared/PageBridge.h"
#include "RefusalLog.h"

#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <string>

class ClientHandler : public CefClient,
                      public CefContextMenuHandler,
                      public CefDisplayHandler,
                      public CefDownloadHandler,
                      public CefDragHandler,
                      public CefGeolocationHandler,
                      public CefKeyboardHandler,
                      public CefLifeSpanHandler,
                      public CefLoadHandler,
                      public CefRenderHandler,
                      public CefJSDialogHandler,
                      public CefRequestHandler
{
public:
    // Browser-side message delegates (the built-in pages plug in here). They
    // get the message as its sender wrote it, and who sent it.
    class ProcessMessageDelegate : public virtual CefBase
    {
    public:
        virtual bool OnProcessMessageReceived(CefRefPtr<ClientHandler> handler, CefRefPtr<CefBrowser> browser,
                                              CefProcessId source_process, const MessageSender& sender,
                                              CefRefPtr<CefProcessMessage> message) { return false; }
    };
    typedef std::set<CefRefPtr<ProcessMessageDelegate>> ProcessMessageDelegateSet;

    ClientHandler();
    ~ClientHandler() override;

    // CefClient
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
    CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
    CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() override { return this; }
    CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
    CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    // Takes the sender off a render process's message (refusing one without),
    // holds it to the frame the browser process knows sent it, and hands
    // both to OnSenderMessage.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefProcessId source_process, CefRefPtr<CefProcessMessage> message) override;
    // Without the sending frame: only the render process's own messages.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message) override;
    // The focus report from the render process itself; a page's message only
    // from a frame of the page's origin (the page object "app" serves no
    // other), then offered to the delegates.
    virtual bool OnSenderMessage(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                 const MessageSender& sender, CefRefPtr<CefProcessMessage> message);

    void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
    void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
    bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message, const CefString& source,
                          int line) override;
    void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                          const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) override;
    void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                           CefRefPtr<CefDownloadItemCallback> callback) override;
    bool OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                     DragOperationsMask mask) override;
    void OnRequestGeolocationPermission(CefRefPtr<CefBrowser> browser, const CefString& requesting_url,
                                        int request_id, CefRefPtr<CefGeolocationCallback> callback) override;
    bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                       bool* is_keyboard_shortcut) override;
    bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event) override;
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                       const CefString& target_frame_name, const CefPopupFeatures& popupFeatures,
                       CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                       bool* no_javascript_access) override;
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    bool DoClose(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
    void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                              bool canGoForward) override;
    // The tab's origin: where its first load lands after its server's redirects.
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                     const CefString& errorText, const CefString& failedUrl) override;
    bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& origin_url, const CefString& accept_lang,
                    JSDialogType dialog_type, const CefString& message_text, const CefString& default_prompt_text,
                    CefRefPtr<CefJSDialogCallback> callback, bool& suppress_message) override;
    bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser> browser, const CefString& message_text, bool is_reload,
                              CefRefPtr<CefJSDialogCallback> callback) override;
    CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                     CefRefPtr<CefRequest> request) override;
    void OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& old_url,
                            CefString& new_url) override;
    bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url, int64 new_size,
                        CefRefPtr<CefQuotaCallback> callback) override;
    void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url, bool& allow_os_execution) override;
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override;

    // Host-facing operations.
    int GetPostRequestText();
    int GetWebSourceText();
    // Sends the host window, origin and token, naming the sending (a serial)
    // that the render process's acknowledgement must answer.
    void NotifyProcessForMainWndHandle();
    // The render process (a new one, after a load or a crash) must be told
    // again: no acknowledgement of an earlier sending counts any more.
    void ForgetHostWndDelivery();
    // True, and the flag set, when the acknowledgement answers the last sending.
    bool TakeHostWndAcknowledgement(const MessageSender& sender, CefRefPtr<CefListValue> args);
    void OpenDevTools(CefRefPtr<CefBrowser> browser);
    std::string GetStartUrl();
    void SetStartUrl(const std::string& url);
    // The origin whose frames may call the host and register functions for
    // it: that of the address the browser was created with until its first
    // load has landed, then where that load landed after its server's
    // redirects (told to the host once). Sent to the render process with the
    // host window.
    void SetPageOrigin(const std::string& origin);
    bool GetPageOrigin(std::string* origin);
    // The secret the render process puts into the browser's synchronous
    // calls; sent to it with the host window.
    void SetCallToken(const std::string& token);
    std::string GetCallToken();

    // Under the lock: read by the exported operations on the caller's thread.
    CefRefPtr<CefBrowser> GetMainBrowser();
    HWND GetHostWnd();
    void SetHostWnd(HWND hwnd);
    int GetMainBrowserId();
    // The tab's own browser (not a popup or DevTools window of this handler).
    bool IsMainBrowser(CefRefPtr<CefBrowser> browser);

    static int BrowserCount() { return s_nBrowserCount; }
    // My Documents + "\\" + the suggested name made safe (SafeDownloadName).
    static std::string MakeDownloadPath(const std::string& name);
    // The suggested name (UTF-8) as a plain file name: only its last path
    // component, the characters Windows does not allow in names replaced by
    // "_", trailing dots and blanks dropped; "download" when nothing is left.
    static std::string SafeDownloadName(const std::string& name);
    // Replaces every occurrence, continuing after each inserted replacement.
    static void ReplaceAllText(std::string& text, const std::string& from, const std::string& to);
    // Text as HTML character data or attribute value (& < > " ').
    static std::string EscapeHtml(const std::string& text);
    // Page-host URL -> resource name and MIME type; false when the path is not acceptable.
    static bool SplitPageHostUrl(const std::string& url, std::string* name, std::string* mime);

    std::atomic<bool> m_bHostWndDelivered;
    std::atomic<bool> m_bMainClosing;
    // Set when the host closed before the main browser existed: it is closed on creation.
    std::atomic<bool> m_bCloseOnCreate{false};
    // Set by the host's first close request, before the browser's own close
    // runs on the UI thread: a second request in between finds it under way.
    std::atomic<bool> m_bCloseAsked{false};
    std::atomic<bool> m_bHasPostOperator;
    std::atomic<bool> m_bReportLoadEnd;
    std::atomic<bool> m_bPopupsToHost;
    bool m_bDevToolsExternal;   // constant after construction
    bool m_bNoCursorChange;     // constant after construction

protected:
    ProcessMessageDelegateSet m_processMessageDelegates;
    // What this tab's pages had refused, each logged the first time and then
    // once a thousand.
    RefusalLog m_refusedUnsigned, m_refusedMessages, m_refusedPopups, m_unreportedLoadErrors, m_refusedForged;
    // The sender a render process wrote into its message, held to the frame
    // the browser process knows sent it (null: the process's own code): the
    // frame's kind, origin and ancestors come from the browser's record, and
    // a message naming another frame than its sender is false (a render
    // process that lies).
    static bool BindSender(CefRefPtr<CefFrame> frame, MessageSender* sender);
    // True while no page origin is set or the frame's is it; otherwise false,
    // with the frame's origin and the host's for the caller's log line.
    bool FrameOfPageOrigin(CefRefPtr<CefFrame> frame, std::string* origin, std::string* allowed);
    // The same for the frame that sent a message (false for the process),
    // which must also have only frames of that origin above it: as the render
    // process saw it and, where this process knows the frame, as it knows it.
    bool SenderOfPageOrigin(CefRefPtr<CefBrowser> browser, const MessageSender& sender, std::string* allowed);
    // The error page beside the executable, or the built-in one, into frame.
    void ShowErrorPage(CefRefPtr<CefFrame> frame, ErrorCode errorCode, const CefString& errorText,
                       const CefString& failedUrl);

private:
    // The end of the tab's own load: the host window's delivery, the POST
    // text and the load-end report the host waits for.
    void ReportMainLoadEnd();
    void LaunchDevToolsProcess(const std::string& url);
    void RequestFrameText(bool source);

    CRITICAL_SECTION m_lock;
    CefRefPtr<CefBrowser> m_pMainBrowser;   // under m_lock
    HWND m_hHostWnd;                        // under m_lock
    int m_nMainBrowserId;                   // under m_lock
    bool m_bConsoleReported;                // under m_lock
    std::string m_strStartUrl;              // under m_lock
    std::string m_strPageOrigin;            // under m_lock
    bool m_bPageOriginSet = false;          // under m_lock
    // Until the first load of the browser's address has landed: the origin
    // its redirects have reached so far (empty once it has landed).
    std::string m_strLandingOrigin;         // under m_lock
    std::string m_strCallToken;             // under m_lock
    int m_nHostWndSending = 0;              // under m_lock: serial of the last sending of the host window
    int m_nHostWndAwaited = 0;              // under m_lock: the sending whose acknowledgement counts; 0 none
    std::set<std::string> m_setDevToolsUrls;  // CEF's UI thread only
    // The address each popup was opened with (its page may show another one,
    // such as the error page's): asked for, not yet created, under m_lock;
    // by popup browser id, CEF's UI thread only.
    std::deque<std::string> m_popupTargets;
    std::map<int, std::string> m_popupUrls;
    bool m_bLastFocusEditable;              // CEF's UI thread only
    // Start-address loads after render-process ends, by browser id: how many
    // in a row and when the last was; CEF's UI thread only.
    struct RenderRestarts {
        int count = 0;
        ULONGLONG last = 0;
    };
    std::map<int, RenderRestarts> m_renderRestarts;

    // Open browsers of all handlers of the process; CEF's UI thread only.
    static int s_nBrowserCount;

    IMPLEMENT_REFCOUNTING(ClientHandler);
};

class CMainClientHandler : public ClientHandler
{
public:
    CMainClientHandler();
    ~CMainClientHandler() override;

    // The page's asynchronous calls, only from frames of the page's origin,
    // and the render process's acknowledgement of the host window.
    bool OnSenderMessage(CefRefPtr<CefBrowser> browser, CefProcessId source_process, const MessageSender& sender,
                         CefRefPtr<CefProcessMessage> message) override;
    // Signal, wait at most 2000 ms (the thread keeps the handler alive until it
    // ends), clear the queue.
    void StopDispatch();
    bool IsDispatchRunning() const { return m_bRunning != 0; }
    size_t QueuedCalls() { return m_queue.Size(); }

private:
    static unsigned __stdcall DispatchThreadProc(void* param);
    void DispatchLoop();

    RefusalLog m_refusedAcknowledgements, m_refusedPageCalls, m_refusedLongPageCalls, m_droppedPageCalls;
    std::atomic<int> m_bRunning;
    HANDLE m_hStopEvent;
    HANDLE m_hDispatchThread;
    DWORD m_dwDispatchThreadId;
    PageCallQueue m_queue;
};

// The built-in default start page, used without "url" switch and URL.
extern const char kDefaultStartUrl[];
// The address the built-in load-error page is shown under: no origin, so no
// bridge rights, whatever URL failed.
extern const char kErrorPageUrl[];
// The browser's remote debugging port for a command line: 0 (off) unless it
// holds the switch "--remote-debugging".
int RemoteDebuggingPortFor(const wchar_t* commandLine);
// For this process: on also when VANTREL_REMOTE_DEBUGGING is 1.
int RemoteDebuggingPort();
