/*
 * Answers the browser engine's callbacks for a tab and its popups and passes on to the host window
 * what concerns it. The first browser created is the main one, and most reports to the host are
 * about it alone. The host may set a page origin; page messages, popups and location requests are
 * then judged by the frame they come from. m_lock guards the state that several threads use and is
 * released before a message is sent, because the receiver may call back. CMainClientHandler adds a
 * queue and a thread that hands page calls to the host, so a slow host does not hold up the
 * engine's callbacks.
 */
#include "ClientHandler.h"
#include "ScopedCS.h"
#include "BrowserHostMessage.h"
#include "HostRequests.h"
#include "pages/BuiltInPages.h"
#include "pages/SchemePage.h"
#include "pages/PageHost.h"

#include "RefusalLog.h"
#include "LogWriter.h"
#include "include/wrapper/cef_stream_resource_handler.h"

#include <cstring>
#include <process.h>
#include <shlobj.h>

#include <cstdio>

const char kDefaultStartUrl[] = "http://www.example.com/";
const char kErrorPageUrl[] = "about:blank";

namespace {

const int64 kMaxQuotaBytes = 20971520;   // 20 MiB
const DWORD kDispatchPollMs = 10;
const DWORD kDispatchStopWaitMs = 2000;
const char kAllowedExternalScheme[] = "spotify:";
// Start-address loads after render-process ends that count as in a row: those
// less than this apart, at most this many.
const ULONGLONG kRenderRestartWindowMs = 60000;
const int kMaxRenderRestarts = 3;
const wchar_t kDialogCaption[] = L"信息提示";
const wchar_t kPromptRefusal[] = L"系统不支持prompt形式的提示框";
const wchar_t kUnloadText[] = L"本页面要求您确认您要离开 - 您输入的数据可能不会被保存。";
const wchar_t kUnloadCaption[] = L"您确定吗？";

// A text shorter than the prefix compares as unequal, so no length check is needed.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string ExeFolder()
{
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A return value of MAX_PATH means the path was cut, so it counts as a failure. The result
    // keeps its last backslash, and file names are appended to it directly.
    if (n == 0 || n >= MAX_PATH) return std::string();
    std::wstring p(path);
    return WideToAnsi(p.substr(0, p.rfind(L'\\') + 1));
}

// Hands the whole page text or source to the host as 0x413 or 0x414.
class Visitor : public CefStringVisitor
{
public:
    // The text arrives some time after it was asked for; the two references keep browser and
    // handler alive until then.
    Visitor(CefRefPtr<CefBrowser> browser, CefRefPtr<ClientHandler> handler, bool source)
        : browser_(browser), handler_(handler), source_(source) {}
    void Visit(const CefString& string) override
    {
        // Only the angle brackets are replaced, so "a<b" arrives as "a&lt;b", while an ampersand
        // of the page passes unchanged. The host window is read now, not when the text was asked
        // for.
        std::string text = string.ToString();
        ClientHandler::ReplaceAllText(text, "<", "&lt;");
        ClientHandler::ReplaceAllText(text, ">", "&gt;");
        HWND host = handler_->GetHostWnd();
        HostRequest request;
        request.text = text;
        if (host) SendHostRequest(host, source_ ? WM_USER_RET_WEB_SOURCE : WM_USER_RET_POST_CONTENT, 1, request);
    }

private:
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<ClientHandler> handler_;
    bool source_;
    IMPLEMENT_REFCOUNTING(Visitor);
};

}  // namespace

int ClientHandler::s_nBrowserCount = 0;

ClientHandler::ClientHandler()
    : m_bHostWndDelivered(false), m_bMainClosing(false), m_bHasPostOperator(false), m_bReportLoadEnd(true),
      m_bPopupsToHost(false), m_bDevToolsExternal(false), m_bNoCursorChange(false), m_hHostWnd(nullptr),
      m_nMainBrowserId(0), m_bConsoleReported(false), m_bLastFocusEditable(false)
{
    InitializeCriticalSection(&m_lock);
    CefRefPtr<CefCommandLine> cmd = CefCommandLine::GetGlobalCommandLine();
    if (cmd.get()) {
        if (cmd->HasSwitch("url")) m_strStartUrl = cmd->GetSwitchValue("url").ToString();
        m_bDevToolsExternal = cmd->HasSwitch("external-devtools");
        m_bNoCursorChange = cmd->HasSwitch("mouse-cursor-change-disabled");
    }
    if (m_strStartUrl.empty()) m_strStartUrl = kDefaultStartUrl;
    // The order matters: OnSenderMessage offers a message to the delegates in this order and stops
    // at the first that takes it.
    binding_page::CreateProcessMessageDelegates(m_processMessageDelegates);
    dialog_page::CreateProcessMessageDelegates(m_processMessageDelegates);
    window_page::CreateProcessMessageDelegates(m_processMessageDelegates);
}

ClientHandler::~ClientHandler() { DeleteCriticalSection(&m_lock); }

CefRefPtr<CefBrowser> ClientHandler::GetMainBrowser()
{
    CScopedCS<CRITICAL_SECTION> lock(m_lock);
    return m_pMainBrowser;
}

HWND ClientHandler::GetHostWnd()
{
    CScopedCS<CRITICAL_SECTION> lock(m_lock);
    return m_hHostWnd;
}

void ClientHandler::SetHostWnd(HWND hwnd)
{
    CScopedCS<CRITICAL_SECTION> lock(m_lock);
    m_hHostWnd = hwnd;
}

int ClientHandler::GetMainBrowserId()
{
    CScopedCS<CRITICAL_SECTION> lock(m_lock);
    return m_nMainBrowserId;
}

bool ClientHandler::IsMainBrowser(CefRefPtr<CefBrowser> browser)
{
    return browser.get() && browser->GetIdentifier() == GetMainBrowserId();
}

std::string ClientHandler::GetStartUrl()
{
    CScopedCS<CRITICAL_SECTION> lock(m_lock);
    return m_strStartUrl;
}

void ClientHandler::SetStartUrl(const std::string& url)
{
    CScopedCS<CRITICAL_SECTION> lock(m_lock);
    m_strStartUrl = url;
}

// Two origins start out equal: m_strPageOrigin is what senders are compared with at once,
// m_strLandingOrigin follows the redirects until the main frame lands. An empty origin still
// counts as set, and then pages are refused, whereas an origin that was not set at all lets them
// through.
void ClientHandler::SetPageOrigin(const std::string& origin)
{
    CScopedCS<CRITICAL_SECTION> lock(m_lock);
    m_strPageOrigin = origin;
    m_strLandingOrigin = origin;
    m_bPageOriginSet = true;
}

void ClientHandler::OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       const CefString& old_url, CefString& new_url)
{
    if (!IsMainBrowser(browser) || !frame.get() || !frame->IsMain()) return;
    // the server of the address so far names the next one
    CScopedCS<CRITICAL_SECTION> lock(m_lock);
    // Only a redirect that leaves the origin expected so far moves the expectation. For an address
    // at A that goes to B and then to C, the landing origin is A, B, C in turn, while
    // m_strPageOrigin stays A until the load starts. Once the landing origin is empty, redirects
    // change nothing.
    if (!m_strLandingOrigin.empty() && PageOrigin(old_url.ToString()) == m_strLandingOrigin)
        m_strLandingOrigin = PageOrigin(new_url.ToString());
}

void ClientHandler::OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
{
    if (!IsMainBrowser(browser) || !frame.get() || !frame->IsMain()) return;
    const std::string landed = FrameOrigin(frame);
    std::string learned;
    {
        CScopedCS<CRITICAL_SECTION> lock(m_lock);
        if (m_strLandingOrigin.empty()) return;   // the origin is settled
        // Clearing the landing origin settles the matter: a later navigation of the tab returns
        // above and cannot make its own origin the host's. With A redirected to B, a load at B
        // sets both learned and the page origin to B.
        if (!landed.empty() && landed == m_strLandingOrigin) {
            m_strPageOrigin = learned = landed;
            m_strLandingOrigin.clear();
        } else {
            // not where the address led (the error page of a failed load): the
            // next load of the address starts from it again
            m_strLandingOrigin = m_strPageOrigin;
        }
    }
    // Empty when the load was not the expected one, so the host hears only of a settled origin.
    // The lock is already released here, because sending waits for the host's thread, which may
    // call into this handler.
    if (learned.empty()) return;
    CLogWriter::WriteFormat("ClientHandler: the page's origin is %s", learned.c_str());
    HWND host = GetHostWnd();
    HostRequest request;
    request.text = learned;
    if (host) SendHostRequest(host, WM_USER_PAGE_ORIGIN, 0, request);
}

void ClientHandler::SetCallToken(const std::string& token)
{
    CScopedCS<CRITICAL_SECTION> lock(m_lock);
    m_strCallToken = token;
}

std::string ClientHandler::GetCallToken()
{
    CScopedCS<CRITICAL_SECTION> lock(m_lock);
    return m_strCallToken;
}

// The result tells whether the host set an origin, not whether the text is non-empty. Callers
// differ in what they make of false: frames and page messages are let through, a location request
// is refused.
bool ClientHandler::GetPageOrigin(std::string* origin)
{
    CScopedCS<CRITICAL_SECTION> lock(m_lock);
    *origin = m_strPageOrigin;
    return m_bPageOriginSet;
}

// With no origin set each frame passes and *origin is left as it was; otherwise a frame without an
// origin is refused even when the allowed text is empty too.
bool ClientHandler::FrameOfPageOrigin(CefRefPtr<CefFrame> frame, std::string* origin, std::string* allowed)
{
    if (!GetPageOrigin(allowed)) return true;
    *origin = FrameOrigin(frame);
    return !origin->empty() && *origin == *allowed;
}

bool ClientHandler::SenderOfPageOrigin(CefRefPtr<CefBrowser> browser, const MessageSender& sender,
                                       std::string* allowed)
{
    // With no origin set, a page sender is enough. With one, the sender's origin, its nesting and
    // the browser's present record of the frame must all agree; the frame is looked up again
    // because it may have gone elsewhere or disappeared since the message was bound.
    if (!GetPageOrigin(allowed)) return sender.IsPage();
    if (!sender.IsPage() || sender.origin.empty() || sender.origin != *allowed) return false;
    // a copy of the host's page inside a frame of another site is not the host's page
    if (sender.insideOtherOrigin) return false;
    // judged by the sending frame's own record: a frame the browser does not know is refused
    CefRefPtr<CefFrame> frame = browser.get() && sender.frameId ? browser->GetFrame(sender.frameId) : nullptr;
    if (!frame.get()) return false;
    return FrameOrigin(frame) == *allowed && WhollyOfOrigin(frame, *allowed);
}

// Replaces what the render process says about the sender with what the browser process knows about
// the frame the message came through. For a page sender, kind, origin and nesting are filled in
// from that frame; when the result is false the sender is left unchanged.
bool ClientHandler::BindSender(CefRefPtr<CefFrame> frame, MessageSender* sender)
{
    if (!frame.get()) return sender->kind == MessageSender::kProcess;
    // the page's own process's code during a turn of one of its frames: the
    // main frame, or one of the main frame's origin with only such frames
    // above it, which no process of another site runs
    if (sender->kind == MessageSender::kProcess) {
        if (frame->IsMain()) return true;
        CefRefPtr<CefBrowser> browser = frame->GetBrowser();
        const std::string home = browser.get() ? FrameOrigin(browser->GetMainFrame()) : std::string();
        // Being of the main frame's origin is not enough: with a main frame of H, a child of X and
        // in it a child of H, the innermost frame matches H but has X above it and is refused.
        return !home.empty() && FrameOrigin(frame) == home && WhollyOfOrigin(frame, home);
    }
    // A message naming another frame than the one it came through is not taken for either of them.
    if (sender->frameId != frame->GetIdentifier()) return false;
    sender->kind = frame->IsMain() ? MessageSender::kMainFrame : MessageSender::kChildFrame;
    sender->origin = FrameOrigin(frame);
    sender->insideOtherOrigin = !WhollyOfOrigin(frame, sender->origin);
    return true;
}

bool ClientHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                             CefRefPtr<CefProcessMessage> message)
{
    // With no frame to compare with, BindSender accepts only messages of the process itself, so
    // page messages arriving this way are refused.
    return OnProcessMessageReceived(browser, nullptr, source_process, message);
}

bool ClientHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                             CefProcessId source_process, CefRefPtr<CefProcessMessage> message)
{
    MessageSender sender;
    CefRefPtr<CefProcessMessage> sent;
    // Splits the message into its sender and the message proper; from here on only the inner one,
    // sent, is passed along.
    if (!TakeSender(message, &sender, &sent)) {
        m_refusedUnsigned.Write("ClientHandler: message %s refused: it names no sender",
                                message->GetName().ToString().substr(0, 100).c_str());
        // True means handled: a refused message goes to nobody else.
        return true;
    }
    // Taken before BindSender, which overwrites the sender's fields, so that the log can show what
    // was claimed. Names and descriptions are cut to 100 and 200 bytes because the render process
    // chooses them.
    const std::string claimed = sender.Describe();
    const int64 claimedId = sender.frameId;
    if (!BindSender(frame, &sender)) {
        m_refusedForged.Write("ClientHandler: message %s refused: its render process names the %s (frame %lld) as "
                              "its sender, the browser process knows frame %lld",
                              message->GetName().ToString().substr(0, 100).c_str(), claimed.substr(0, 200).c_str(),
                              (long long)claimedId, frame.get() ? (long long)frame->GetIdentifier() : 0LL);
        return true;
    }
    return OnSenderMessage(browser, source_process, sender, sent);
}

bool ClientHandler::OnSenderMessage(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                    const MessageSender& sender, CefRefPtr<CefProcessMessage> message)
{
    const std::string name = message->GetName().ToString();
    if (sender.kind == MessageSender::kProcess) {
        if (name == client_renderer::kFocusedNodeChangedMessage) {
            CefRefPtr<CefListValue> args = message->GetArgumentList();
            // A missing argument counts as no editable field.
            m_bLastFocusEditable = args->GetSize() > 0 && args->GetBool(0);
            return true;
        }
        // Messages of the process end here and do not reach the delegates, which serve pages.
        return false;
    }
    // a frame of another site inside the page, or a page the browser went to
    std::string allowed;
    if (!SenderOfPageOrigin(browser, sender, &allowed)) {
        m_refusedMessages.Write("ClientHandler: message %s refused from the %s (the host's is %s)",
                                name.substr(0, 100).c_str(), sender.Describe().c_str(), allowed.c_str());
        return true;
    }
    for (auto& d : m_processMessageDelegates)
        if (d->OnProcessMessageReceived(this, browser, source_process, sender, message)) return true;
    return false;
}

void ClientHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                        CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model)
{
    // An emptied model shows no menu. Either flag is enough, whatever else lies under the pointer.
    if (params->GetTypeFlags() & (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME)) model->Clear();
}

void ClientHandler::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title)
{
    // a popup's title is its own window's (the engine shows it there)
    if (!IsMainBrowser(browser)) return;
    HWND host = GetHostWnd();
    if (!host) return;
    // Only a child window has a control id; a top-level host gets 0.
    WPARAM id = (GetWindowLongW(host, GWL_STYLE) & WS_CHILD) ? (WPARAM)GetDlgCtrlID(host) : 0;
    HostRequest request;
    request.wide = title.ToWString();
    SendHostRequest(host, WM_USER_SET_WEB_TITLE, id, request);
}

bool ClientHandler::OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString&, const CefString&, int)
{
    CScopedCS<CRITICAL_SECTION> lock(m_lock);
    // The flag is set under the lock, so of several messages arriving together one is the first.
    // It is set even when there is no host window yet, and later messages are then not reported
    // either.
    bool first = !m_bConsoleReported;
    m_bConsoleReported = true;
    HWND host = m_hHostWnd;
    lock.Release();
    if (first && host) PostMessageW(host, WM_WEB_CONSOLE_MESSAGE, 0, 0);
    return false;
}

std::string ClientHandler::EscapeHtml(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Going byte by byte is enough: these five characters are ASCII and do not occur inside a
    // multi-byte UTF-8 sequence. One pass also means the ampersand of an inserted entity is not
    // escaped again.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
    return out;
}

void ClientHandler::ReplaceAllText(std::string& text, const std::string& from, const std::string& to)
{
    // An empty search text is found at every position, and the loop would not end.
    if (from.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();   // inserted text is never scanned again
    }
}

std::string ClientHandler::SafeDownloadName(const std::string& name)
{
    // the server names the file: a folder in it must not move the download
    // out of My Documents
    size_t slash = name.find_last_of("/\\");
    // The name "..\x\a:b.exe." becomes "a:b.exe." here, then "a_b.exe." and at last "a_b.exe", as
    // Windows drops trailing dots and spaces itself. A name such as ".." is used up entirely and
    // becomes "download".
    std::string out = slash == std::string::npos ? name : name.substr(slash + 1);
    for (char& c : out)
        if ((unsigned char)c < 0x20 || strchr("<>:\"|?*", c)) c = '_';
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    return out.empty() ? "download" : out;
}

std::string ClientHandler::MakeDownloadPath(const std::string& name)
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, folder))) return std::string();
    return WideToUtf8(folder) + "\\" + SafeDownloadName(name);
}

void ClientHandler::OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>,
                                     const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback)
{
    // True asks the user with a save dialog that proposes this path. If the documents folder was
    // not found the path is empty, and the engine chooses the place.
    callback->Continue(MakeDownloadPath(suggested_name.ToString()), true);
}

void ClientHandler::OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> download_item,
                                      CefRefPtr<CefDownloadItemCallback>)
{
    // Called again and again while a download runs. Only completion is posted, so the host hears
    // nothing of a cancelled or broken one.
    if (!download_item->IsComplete()) return;
    HWND host = GetHostWnd();
    if (host) PostMessageW(host, WM_USER_DOWNLOAD_FINISH, 0, 0);
}

bool ClientHandler::OnDragEnter(CefRefPtr<CefBrowser>, CefRefPtr<CefDragData>, DragOperationsMask mask)
{
    // True cancels the drag, so whatever could be dropped as a link is kept from navigating the
    // page.
    return (mask & DRAG_OPERATION_LINK) != 0;
}

void ClientHandler::OnRequestGeolocationPermission(CefRefPtr<CefBrowser>, const CefString& requesting_url, int,
                                                   CefRefPtr<CefGeolocationCallback> callback)
{
    // where the machine is goes to the host's own pages only, never to a
    // frame of another site (the address is the asking frame's, as the
    // browser recorded it)
    std::string allowed;
    const std::string origin = PageOrigin(requesting_url.ToString());
    // Stricter than the page checks: as long as the host has set no origin, the location is
    // refused to everyone.
    const bool own = GetPageOrigin(&allowed) && !origin.empty() && origin == allowed;
    static RefusalLog s_refused;
    if (!own)
        s_refused.Write("ClientHandler: location refused to a frame of origin %s (the host's is %s)",
                        origin.substr(0, 200).c_str(), allowed.c_str());
    callback->Continue(own);
}

bool ClientHandler::OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle,
                                  bool* is_keyboard_shortcut)
{
    // Announces Alt combinations outside editable fields as shortcuts, so that they come to
    // OnKeyEvent; false lets the event go on.
    if (event.is_system_key && !event.focus_on_editable_field && is_keyboard_shortcut) *is_keyboard_shortcut = true;
    return false;
}

bool ClientHandler::OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event)
{
    // Alt with a key arrives as WM_SYSKEYDOWN. Keys typed in an editable field are left to the
    // page. The function returns false even after acting, so the engine still processes the key.
    if (!os_event || os_event->message != WM_SYSKEYDOWN || !(event.modifiers & EVENTFLAG_ALT_DOWN) ||
        event.focus_on_editable_field)
        return false;
    switch (event.windows_key_code) {
    case VK_F11: OpenDevTools(browser); break;
    case VK_LEFT:
        if (browser->CanGoBack()) browser->GoBack();
        break;
    case VK_RIGHT:
        if (browser->CanGoForward()) browser->GoForward();
        break;
    case VK_F5: browser->Reload(); break;
    default: break;
    }
    return false;
}

bool ClientHandler::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, const CefString& target_url,
                                  const CefString&, const CefPopupFeatures&, CefWindowInfo&, CefRefPtr<CefClient>&,
                                  CefBrowserSettings&, bool*)
{
    // Each popup is a new tab with its own render process: only frames of the
    // host's own page may ask for one (not a frame of another site inside it,
    // nor a copy of the page that such a frame holds): the frame and every
    // frame above it are of the host's origin.
    std::string origin, allowed;
    const bool own = FrameOfPageOrigin(frame, &origin, &allowed);
    // With no origin set, own is true and the second test is skipped. With one, a frame of the
    // right origin can still fail because of a frame above it, and the log then says so.
    if (!own || (GetPageOrigin(&allowed) && !WhollyOfOrigin(frame, allowed))) {
        m_refusedPopups.Write("ClientHandler: popup refused from a %s frame of origin %s%s (the host's is %s)",
                              frame.get() && frame->IsMain() ? "main" : "child", origin.c_str(),
                              own ? " inside or sent there by a frame of another origin" : "", allowed.c_str());
        return true;
    }
    HWND host = GetHostWnd();
    if (m_bPopupsToHost && host) {
        HostRequest request;
        request.wide = target_url.ToWString();
        SendHostRequest(host, WM_USER_OPEN_NEW_URL, 0, request);
        return true;
    }
    {
        CScopedCS<CRITICAL_SECTION> lock(m_lock);
        // The browser for this popup does not exist yet; OnAfterCreated takes the addresses from
        // the front of the queue to learn which browser was opened for which one.
        m_popupTargets.push_back(target_url.ToString());
    }
    return false;
}

void ClientHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser)
{
    if (m_bNoCursorChange) browser->GetHost()->SetMouseCursorChangeDisabled(true);
    {
        CScopedCS<CRITICAL_SECTION> lock(m_lock);
        // Also empty after the main browser has closed, so the next browser created then takes its
        // place.
        if (!m_pMainBrowser.get()) {
            m_pMainBrowser = browser;
            m_nMainBrowserId = browser->GetIdentifier();
        } else if (browser->GetIdentifier() != m_nMainBrowserId && !m_popupTargets.empty()) {
            // Remembered by browser id, because the popup may show another address by the time it
            // closes and OnBeforeClose needs the one it was opened with.
            m_popupUrls[browser->GetIdentifier()] = m_popupTargets.front();
            m_popupTargets.pop_front();
        }
        ++s_nBrowserCount;
        HWND host = m_hHostWnd;
        if (host) PostMessageW(host, WM_USER_BROWSER_CREATED, 0, (LPARAM)browser->GetIdentifier());
    }
    // For a close asked for before there was a browser. It is done after the lock is released, as
    // closing leads back into this handler.
    if (m_bCloseOnCreate && IsMainBrowser(browser)) browser->GetHost()->CloseBrowser(true);
}

bool ClientHandler::DoClose(CefRefPtr<CefBrowser> browser)
{
    if (IsMainBrowser(browser)) {
        browser->GetHost()->ParentWindowWillClose();
        m_bMainClosing = true;
    }
    // True keeps the engine from sending a close of its own to the top-level window, which belongs
    // to the host.
    return true;
}

void ClientHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser)
{
    CScopedCS<CRITICAL_SECTION> lock(m_lock);
    bool main = browser->GetIdentifier() == m_nMainBrowserId;
    // Drops the handler's reference, which would otherwise keep the browser object alive;
    // m_nMainBrowserId keeps its value and can still be compared.
    if (main) m_pMainBrowser = nullptr;
    HWND host = m_hHostWnd;
    lock.Release();
    if (!main) {
        // a DevTools popup may show the error page, under another address
        auto opened = m_popupUrls.find(browser->GetIdentifier());
        if (opened != m_popupUrls.end()) {
            // Both the address the popup was opened with and the one it shows now are forgotten;
            // while an address stays in the set, OpenDevTools does not open it again.
            m_setDevToolsUrls.erase(opened->second);
            m_popupUrls.erase(opened);
        }
        m_setDevToolsUrls.erase(browser->GetMainFrame()->GetURL().ToString());
    }
    // The count is shared by all handlers of the process, so the message comes from whichever
    // handler loses the last browser, and goes to that handler's host.
    if (--s_nBrowserCount == 0 && host) PostMessageW(host, WM_USER_BROWSER_CLOSED, 0, 0);
}

void ClientHandler::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool, bool)
{
    if (isLoading) {
        // the load may land in another render process, which knows nothing
        // of the host yet: told again when it ends
        if (IsMainBrowser(browser)) ForgetHostWndDelivery();
        return;
    }
    // a popup's loads are its own: the host waits for the tab's
    if (IsMainBrowser(browser)) ReportMainLoadEnd();
    CefRefPtr<CefFrame> frame = browser.get() ? browser->GetMainFrame() : nullptr;
    // Not limited to the main browser: a popup showing this page gets its message as well, once
    // loading has ended and the page is there to receive it.
    if (frame.get() && frame->GetURL().ToString() == dom_page::PageUrl()) dom_page::SendDomMessage(browser);
}

void ClientHandler::ReportMainLoadEnd()
{
    const int id = GetMainBrowserId();
    if (!m_bHostWndDelivered || m_bReportLoadEnd || m_bHasPostOperator)
        CLogWriter::WriteFormat("ClientHandler::OnLoadingStateChange , m_bHasPostOperator=%d, id=%d ",
                                (int)m_bHasPostOperator, id);
    // Comes before the report below, so the page's process is sent the host window before the host
    // acts on the loaded page. The flag turns true only with the acknowledgement, so until then
    // each load end sends again.
    if (!m_bHostWndDelivered) NotifyProcessForMainWndHandle();
    // exchange reads and clears in one step, so one post is answered with one text.
    if (m_bHasPostOperator.exchange(false)) GetPostRequestText();
    // cleared before the report: the host may re-arm it (Cef_LoadURL) while
    // handling this very message, and that must not be lost
    if (m_bReportLoadEnd.exchange(false)) {
        HWND host = GetHostWnd();
        if (host) SendMessageW(host, WM_USER_LOAD_URL_FINISH, 0, (LPARAM)id);
    }
}

void ClientHandler::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                                const CefString& errorText, const CefString& failedUrl)
{
    // An aborted load was cancelled or replaced by another one, so there is no failure to show.
    if (errorCode == ERR_ABORTED || !frame.get()) return;
    // the cheap facts first: only a main frame shows the external scheme, and
    // a child frame's address (another site's, megabytes it may be) is never copied
    const bool main = frame->IsMain();
    if (main && errorCode == ERR_UNKNOWN_URL_SCHEME && StartsWith(frame->GetURL().ToString(), kAllowedExternalScheme))
        return;
    // A frame inside the page (another site's, it may be) or a popup the page
    // opened fails on its own: the page the host waits for goes on, so the
    // host hears nothing of it.
    if (!main || !IsMainBrowser(browser)) {
        m_unreportedLoadErrors.Write("ClientHandler: load error %d of %s %lld (%s) not reported to the host",
                                     (int)errorCode, main ? "popup browser" : "child frame",
                                     main && browser.get() ? (long long)browser->GetIdentifier()
                                                           : (long long)frame->GetIdentifier(),
                                     failedUrl.ToString().substr(0, 200).c_str());
        ShowErrorPage(frame, errorCode, errorText, failedUrl);
        return;
    }
    HWND host = GetHostWnd();
    // A host waiting for the text of a post gets an empty one with 0. Clearing the flag here also
    // keeps the end of the error page's own load from sending that page's text as the answer.
    if (m_bHasPostOperator.exchange(false) && host) SendHostRequest(host, WM_USER_RET_POST_CONTENT, 0, HostRequest());
    // The host writes through this pointer, which works because SendMessageW returns only after
    // the message is handled, and requires the host window to belong to this process. Without a
    // host it stays 0 and the error page is shown.
    int suppress = 0;
    if (host) SendMessageW(host, WM_USER_LOADURL_ERROR, (WPARAM)&suppress, (LPARAM)errorCode);
    if (suppress) return;
    ShowErrorPage(frame, errorCode, errorText, failedUrl);
}

void ClientHandler::ShowErrorPage(CefRefPtr<CefFrame> frame, ErrorCode errorCode, const CefString& errorText,
                                  const CefString& failedUrl)
{
    std::string path = ExeFolder() + "PageError\\PageError.html";
    if (path.size() <= MAX_PATH) {
        // Opened only to learn whether the file is there: loading a missing one would end in
        // another load error and come back here.
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            // as a file URL: a bare path is no address the engine loads
            std::string url = "file:///" + AnsiToUtf8(path);
            for (auto& c : url)
                if (c == '\\') c = '/';
            frame->LoadURL(url);
            return;
        }
    }
    char code[16];
    _snprintf(code, sizeof code, "%d", (int)errorCode);
    // _snprintf writes no terminating zero when the text fills the buffer, so the last byte is set
    // by hand.
    code[sizeof code - 1] = '\0';
    // The texts come from the page that failed (its URL, fragment included):
    // shown as text only, and under an address of no origin, so nothing in
    // them runs and the page has no bridge rights.
    std::string html = "<html><body bgcolor=\"white\"><h2>Failed to load URL " + EscapeHtml(failedUrl.ToString()) +
                       " with error " + EscapeHtml(errorText.ToString()) + " (" + code + ").</h2></body></html>";
    frame->LoadString(html, kErrorPageUrl);
}

bool ClientHandler::OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString&, const CefString&,
                               JSDialogType dialog_type, const CefString& message_text, const CefString&,
                               CefRefPtr<CefJSDialogCallback> callback, bool& suppress_message)
{
    // With no host window the engine shows its own dialog.
    if (!GetHostWnd()) return false;
    HWND owner = browser->GetHost()->GetWindowHandle();
    std::wstring text = message_text.ToWString();
    switch (dialog_type) {
    case JSDIALOGTYPE_ALERT:
        MessageBoxW(owner, text.c_str(), kDialogCaption, MB_OK);
        // Suppressing and returning false tells the engine that nothing is left to show and no
        // callback will come; the box above has already been closed by the user.
        suppress_message = true;
        return false;
    case JSDIALOGTYPE_CONFIRM: {
        int pressed = MessageBoxW(owner, text.c_str(), kDialogCaption, MB_OKCANCEL);
        suppress_message = false;
        // Here the page waits for an answer, so the callback carries it and true claims the
        // dialog. OK gives the page true, Cancel or closing the box gives false.
        callback->Continue(pressed == IDOK, CefString());
        return true;
    }
    case JSDIALOGTYPE_PROMPT:
    default:
        MessageBoxW(owner, kPromptRefusal, kDialogCaption, MB_OK);
        suppress_message = true;
        return false;
    }
}

bool ClientHandler::OnBeforeUnloadDialog(CefRefPtr<CefBrowser> browser, const CefString&, bool,
                                         CefRefPtr<CefJSDialogCallback> callback)
{
    if (!GetHostWnd()) return false;
    int pressed = MessageBoxW(browser->GetHost()->GetWindowHandle(), kUnloadText, kUnloadCaption, MB_OKCANCEL);
    // OK leaves the page, Cancel stays on it.
    callback->Continue(pressed == IDOK, CefString());
    return true;
}

bool ClientHandler::SplitPageHostUrl(const std::string& url, std::string* name, std::string* mime)
{
    if (!StartsWith(url, page_host::kOrigin)) return false;
    // sizeof counts the terminating zero, hence the -1; this holds only while kOrigin is an array
    // and not a pointer.
    std::string path = url.substr(sizeof(page_host::kOrigin) - 1);
    if (path.empty()) return false;
    // With no slash, percent sign or question mark allowed, the name cannot lead into another
    // folder or carry a query. After the origin, "about" gives about.html, "logo.png" an image,
    // and "a.js", "a/b" and ".." are refused; the outputs are set only on success.
    for (char c : path) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (!ok) return false;
    }
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        *name = path + ".html";
        *mime = "text/html";
        return true;
    }
    std::string ext = path.substr(dot + 1);
    if (ext == "html") *mime = "text/html";
    else if (ext == "png") *mime = "image/png";
    else return false;
    *name = path;
    return true;
}

CefRefPtr<CefResourceHandler> ClientHandler::GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                CefRefPtr<CefRequest> request)
{
    std::string url = request->GetURL().ToString();
    // Null leaves the request to the engine, so every other address loads as usual.
    if (!StartsWith(url, page_host::kOrigin)) return nullptr;
    std::string name, mime;
    if (!SplitPageHostUrl(url, &name, &mime)) return nullptr;
    if (name == "request.html") {
        std::string html =
            // the request's address, headers and body are whoever sent them: shown as text
            "<html><body bgcolor=\"white\"><pre>" + EscapeHtml(scheme_page::FormatRequestDump(request)) +
            "</pre></body></html>";
        // the generated page is owned by its stream
        class OwningStream : public CefReadHandler
        {
        public:
            explicit OwningStream(std::string bytes) : bytes_(std::move(bytes)), pos_(0) {}
            size_t Read(void* ptr, size_t size, size_t n) override
            {
                size_t want = size * n, left = bytes_.size() - pos_;
                // Only whole items are delivered: size 4 and n 10 ask for 40 bytes, and with 10
                // left, 8 are copied and 2 is returned. A size of 0 copies nothing and must not be
                // divided by.
                if (want > left) want = left - left % (size ? size : 1);
                memcpy(ptr, bytes_.data() + pos_, want);
                pos_ += want;
                return size ? want / size : 0;
            }
            // Reports failure: the stream is read once from front to back.
            int Seek(int64, int) override { return -1; }
            int64 Tell() override { return (int64)pos_; }
            int Eof() override { return pos_ >= bytes_.size(); }

        private:
            std::string bytes_;
            size_t pos_;
            IMPLEMENT_REFCOUNTING(OwningStream);
        };
        return new CefStreamResourceHandler(mime, CefStreamReader::CreateForHandler(new OwningStream(html)));
    }
    CefRefPtr<CefStreamReader> stream = scheme_page::OpenHostResourceStream(name);
    if (!stream.get()) return nullptr;
    return new CefStreamResourceHandler(mime, stream);
}

bool ClientHandler::OnQuotaRequest(CefRefPtr<CefBrowser>, const CefString&, int64 new_size,
                                   CefRefPtr<CefQuotaCallback> callback)
{
    // Exactly 20 MiB is still granted, one byte more is denied. The answer is given at once, and
    // true tells the engine so.
    callback->Continue(new_size <= kMaxQuotaBytes);
    return true;
}

void ClientHandler::OnProtocolExecution(CefRefPtr<CefBrowser>, const CefString& url, bool& allow_os_execution)
{
    // Other schemes keep the value the engine passed in.
    if (StartsWith(url.ToString(), kAllowedExternalScheme)) allow_os_execution = true;
}

void ClientHandler::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status)
{
    // the next render process learns the host window and origin afresh
    if (IsMainBrowser(browser)) ForgetHostWndDelivery();
    // The start address is loaded again, the start page too: a page whose
    // process ended shows nothing. A page that ends its process each time
    // is given up after a few loads in a row.
    RenderRestarts& r = m_renderRestarts[browser->GetIdentifier()];
    // Ends at 0, 10 and 20 seconds each load the start address and bring the count to 3; one at 30
    // seconds is logged as the fourth in a row and nothing is loaded. The time is that of the last
    // reload, so an end more than 60 seconds after it starts again from 0. Each browser, popups
    // included, has its own count.
    const ULONGLONG now = GetTickCount64();
    if (r.count > 0 && now - r.last > kRenderRestartWindowMs) r.count = 0;
    std::string start = GetStartUrl();
    if (r.count >= kMaxRenderRestarts) {
        CLogWriter::WriteFormat("ClientHandler: render process of browser %d ended (status %d) %d times in a row: %s "
                                "not loaded again",
                                browser->GetIdentifier(), (int)status, r.count + 1, start.c_str());
        return;
    }
    ++r.count;
    r.last = now;
    browser->GetMainFrame()->LoadURL(start);
}

void ClientHandler::RequestFrameText(bool source)
{
    CefRefPtr<CefBrowser> b = GetMainBrowser();
    if (!b.get()) return;
    // The call returns before the text is there; Visitor passes it on when it comes.
    CefRefPtr<CefStringVisitor> v = new Visitor(b, this, source);
    if (source) b->GetMainFrame()->GetSource(v);
    else b->GetMainFrame()->GetText(v);
}

int ClientHandler::GetPostRequestText()
{
    if (!GetMainBrowser().get()) return 0;
    RequestFrameText(false);
    // 1 means the text was asked for, not that it has reached the host.
    return 1;
}

int ClientHandler::GetWebSourceText()
{
    if (!GetMainBrowser().get()) return 0;
    RequestFrameText(true);
    return 1;
}

void ClientHandler::NotifyProcessForMainWndHandle()
{
    CefRefPtr<CefBrowser> b = GetMainBrowser();
    if (!b.get()) return;
    CLogWriter::WriteFormat("ClientHandler::NotifyProcessForMainWndHandle, id=%d", b->GetIdentifier());
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(kMsgHostToPage);
    // The arguments go by position: name, window, origin, token, number of the sending. Origin and
    // token are left out when the host set none, but the number keeps its place at 4.
    m->GetArgumentList()->SetString(0, kHostWindowFunction);
    // A window handle has only 32 significant bits, in a 64-bit process too, so an int carries it.
    m->GetArgumentList()->SetInt(1, (int)(INT_PTR)GetHostWnd());
    std::string origin;
    if (GetPageOrigin(&origin)) m->GetArgumentList()->SetString(2, origin);
    std::string token = GetCallToken();
    if (!token.empty()) m->GetArgumentList()->SetString(3, token);
    int sending;
    {
        CScopedCS<CRITICAL_SECTION> lock(m_lock);
        // The number stays above 0 because 0 stands for no sending awaited. Only the newest one is
        // awaited: after sendings 4 and 5, an acknowledgement of 4 is refused.
        if (++m_nHostWndSending <= 0) m_nHostWndSending = 1;
        sending = m_nHostWndAwaited = m_nHostWndSending;
    }
    m->GetArgumentList()->SetInt(4, sending);
    b->SendProcessMessage(PID_RENDERER, m);
}

void ClientHandler::ForgetHostWndDelivery()
{
    CScopedCS<CRITICAL_SECTION> lock(m_lock);
    // A late acknowledgement from the earlier render process must not count for the next one,
    // which would then not be told the host window.
    m_nHostWndAwaited = 0;
    m_bHostWndDelivered = false;
}

bool ClientHandler::TakeHostWndAcknowledgement(const MessageSender& sender, CefRefPtr<CefListValue> args)
{
    // [name, host window, sending]: a page's script can send the name, not as the process
    const int sending = args->GetSize() >= 3 && args->GetType(2) == VTYPE_INT ? args->GetInt(2) : 0;
    CScopedCS<CRITICAL_SECTION> lock(m_lock);
    if (sender.kind != MessageSender::kProcess || sending == 0 || sending != m_nHostWndAwaited) return false;
    // Used up, so the same acknowledgement does not count twice.
    m_nHostWndAwaited = 0;
    m_bHostWndDelivered = true;
    return true;
}

void ClientHandler::OpenDevTools(CefRefPtr<CefBrowser> browser)
{
    std::string address = browser->GetHost()->GetDevToolsURL(true).ToString();
    if (address.empty()) return;
    if (m_bDevToolsExternal) {
        LaunchDevToolsProcess(address);
        return;
    }
    if (m_setDevToolsUrls.count(address)) return;
    // Noted before the window opens, so that pressing the key again opens no second one;
    // OnBeforeClose takes it out. The window opened by the script passes through OnBeforePopup
    // like any other popup.
    m_setDevToolsUrls.insert(address);
    browser->GetMainFrame()->ExecuteJavaScript("window.open('" + address + "');", "about:blank", 0);
}

void ClientHandler::LaunchDevToolsProcess(const std::string& url)
{
    if (!CefCurrentlyOn(TID_PROCESS_LAUNCHER)) {
        // CefLaunchProcess has to be called on the launcher thread, so the method posts itself
        // there and does its work on the second entry.
        CefPostTask(TID_PROCESS_LAUNCHER, NewCefRunnableMethod(this, &ClientHandler::LaunchDevToolsProcess, url));
        return;
    }
    CefRefPtr<CefCommandLine> cmd = CefCommandLine::CreateCommandLine();
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    cmd->SetProgram(exe);
    // The new process runs this same program, whose handler takes its start address from the "url"
    // switch.
    cmd->AppendSwitchWithValue("url", url);
    CefLaunchProcess(cmd);
}

// ---------------------------------------------------------------------------
CMainClientHandler::CMainClientHandler()
    : m_bRunning(1), m_hStopEvent(nullptr), m_hDispatchThread(nullptr), m_dwDispatchThreadId(0)
{
    // Manual reset: once set it stays set, so the thread sees the stop even if it was busy sending
    // at that moment.
    m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    unsigned id = 0;
    // Started suspended so that the handle, the thread id and the extra reference are in place
    // before it runs. If it cannot be created, m_bRunning is 0 and OnSenderMessage queues nothing.
    m_hDispatchThread = (HANDLE)_beginthreadex(nullptr, 0, &CMainClientHandler::DispatchThreadProc, this,
                                               CREATE_SUSPENDED, &id);
    if (!m_hDispatchThread) {
        m_bRunning = 0;
        return;
    }
    m_dwDispatchThreadId = id;
    // The thread holds a reference of its own, released as its last step: the
    // handler outlives it however long its last message to the host takes,
    // so nobody ever waits for it without a bound.
    AddRef();
    ResumeThread(m_hDispatchThread);
}

CMainClientHandler::~CMainClientHandler()
{
    StopDispatch();
    // The thread's own reference is gone when this destructor runs, so nothing waits on the event
    // any more.
    if (m_hStopEvent) CloseHandle(m_hStopEvent);
}

unsigned __stdcall CMainClientHandler::DispatchThreadProc(void* param)
{
    CMainClientHandler* self = static_cast<CMainClientHandler*>(param);
    self->DispatchLoop();
    // May delete the handler, so self must not be used afterwards.
    self->Release();
    return 0;
}

void CMainClientHandler::DispatchLoop()
{
    for (;;) {
        // The wait is also the polling pause: Push wakes nobody, so a call may lie in the queue
        // for about 10 ms before it is taken.
        if (WaitForSingleObject(m_hStopEvent, kDispatchPollMs) == WAIT_OBJECT_0 || !m_bRunning) break;
        PageCallRecord r;
        // The flag is read again for each call, so a stop takes effect between two messages and
        // not only once the queue is empty.
        while (m_bRunning && m_queue.Size() > 0 && m_queue.PopFront(&r)) {
            HostRequest request;
            request.name = r.name;
            request.args.swap(r.args);
            // Read for each call, as the host may change it in between; calls taken while there is
            // no host window are lost.
            HWND host = GetHostWnd();
            if (host) SendHostRequest(host, WM_JS_EXE_CALLBACK_FUNC, 0, request);
        }
    }
}

void CMainClientHandler::StopDispatch()
{
    m_bRunning = 0;
    if (m_hStopEvent) SetEvent(m_hStopEvent);
    HANDLE thread = m_hDispatchThread;
    // Taken out of the member first, so a second stop, such as the destructor's, finds no thread
    // to wait for.
    m_hDispatchThread = nullptr;
    if (thread) {
        // Not on the dispatch thread itself (it may drop the last reference).
        // It may be blocked in a message to this very thread's window: serve
        // sent messages while waiting.
        if (GetCurrentThreadId() != m_dwDispatchThreadId) {
            DWORD start = GetTickCount();
            for (;;) {
                // The unsigned difference stays right when the tick count wraps around. What is
                // left of the 2000 ms goes into the next wait, so served messages do not prolong
                // the total.
                DWORD elapsed = GetTickCount() - start;
                if (elapsed >= kDispatchStopWaitMs) break;
                DWORD w = MsgWaitForMultipleObjects(1, &thread, FALSE, kDispatchStopWaitMs - elapsed, QS_SENDMESSAGE);
                if (w == WAIT_OBJECT_0 + 1) {
                    MSG msg;
                    // The peek delivers waiting sent messages to their windows, which frees a
                    // dispatch thread blocked in one; posted messages stay in the queue.
                    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
                    continue;
                }
                break;
            }
            if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)
                CLogWriter::WriteFormat("CMainClientHandler: dispatch thread still running after %lu ms; it ends when "
                                        "its message to the host returns",
                                        kDispatchStopWaitMs);
        }
        // Gives up the handle only; a thread still running goes on and ends by itself.
        CloseHandle(thread);
    }
    // Calls not yet handed over are dropped.
    m_queue.Clear();
}

bool CMainClientHandler::OnSenderMessage(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                         const MessageSender& sender, CefRefPtr<CefProcessMessage> message)
{
    CefRefPtr<CefBrowser> main = GetMainBrowser();
    // Popups, and messages other than page calls, take the general path of the base class.
    if (!main.get() || main->GetIdentifier() != browser->GetIdentifier() ||
        message->GetName().ToString() != kMsgPageToHost)
        return ClientHandler::OnSenderMessage(browser, source_process, sender, message);
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    size_t count = list->GetSize();
    // A first argument that is missing or not a string gives an empty name.
    std::string name = count > 0 && list->GetType(0) == VTYPE_STRING ? list->GetString(0).ToString() : std::string();
    if (name == kHostWindowFunction) {
        // a frame's forged one would keep the host window, origin and token from the page
        if (!TakeHostWndAcknowledgement(sender, list)) {
            m_refusedAcknowledgements.Write("CMainClientHandler: host window acknowledgement refused from the %s: it "
                                            "answers no sending of this browser",
                                            sender.Describe().c_str());
            return true;
        }
        CLogWriter::WriteFormat(
            "CMainClientHandler.OnProcessMessageReceived, id=%d, recv success set app main wnd handle.",
            browser->GetIdentifier());
        return true;
    }
    // Frames of the host's origin call the host, main or child (a page's map
    // in a frame of its own): the frame that sent it decides, not the page
    // the main frame shows.
    std::string allowed;
    if (!SenderOfPageOrigin(browser, sender, &allowed)) {
        m_refusedPageCalls.Write("CMainClientHandler: page call %s refused from the %s (the host's is %s)",
                                 name.substr(0, 100).c_str(), sender.Describe().c_str(), allowed.c_str());
        return true;
    }
    PageCallRecord r;
    r.name = name;
    size_t bytes = name.size();
    // The sum includes the name, and copying stops once the limit is passed, so at most one
    // argument beyond it is copied. Arguments that are not strings are skipped, which moves later
    // ones forward.
    for (size_t i = 1; i < count && bytes <= kMaxPageRequestBytes; ++i)
        if (list->GetType((int)i) == VTYPE_STRING) {
            r.args.push_back(list->GetString((int)i).ToString());
            bytes += r.args.back().size();
        }
    if (bytes > kMaxPageRequestBytes) {
        m_refusedLongPageCalls.Write("CMainClientHandler: page call %s refused: more than %u bytes", name.c_str(),
                                     (unsigned)kMaxPageRequestBytes);
        return true;
    }
    // a page that calls faster than the host takes the calls loses the newest
    if (m_queue.Size() >= kMaxQueuedPageCalls || m_queue.Bytes() + bytes > kMaxQueuedPageCallBytes) {
        m_droppedPageCalls.Write("CMainClientHandler: page call %s dropped: %u calls (%u bytes) wait for the host",
                                 name.c_str(), (unsigned)m_queue.Size(), (unsigned)m_queue.Bytes());
        return true;
    }
    // After a stop the call is dropped, but still reported as handled.
    if (m_bRunning) m_queue.Push(r);
    return true;
}
