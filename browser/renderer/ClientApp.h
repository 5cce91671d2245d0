// The CEF application object of the embedded browser's sub-processes: render
// delegates, the page object "app" of the extension "v8/app" with its table of
// page callbacks for process messages, and the custom scheme registration.
#pragma once
#include "include/cef_app.h"

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class ClientApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler
{
public:
    // Reference-counted interfaces; each receives the application object first.
    class RenderDelegate : public virtual CefBase
    {
    public:
        virtual void OnRenderThreadCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefListValue> extra_info) {}
        virtual void OnWebKitInitialized(CefRefPtr<ClientApp> app) {}
        virtual void OnBrowserCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser) {}
        virtual void OnBrowserDestroyed(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser) {}
        virtual CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<ClientApp> app) { return nullptr; }
        virtual bool OnBeforeNavigation(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                                        cef_navigation_type_t navigation_type, bool is_redirect) { return false; }
        virtual void OnContextCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {}
        virtual void OnContextReleased(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {}
        virtual void OnUncaughtException(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                                         CefRefPtr<CefV8Exception> exception,
                                         CefRefPtr<CefV8StackTrace> stackTrace) {}
        virtual void OnFocusedNodeChanged(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                          CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node) {}
        virtual bool OnProcessMessageReceived(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                              CefProcessId source_process,
                                              CefRefPtr<CefProcessMessage> message) { return false; }
    };
    typedef std::set<CefRefPtr<RenderDelegate>> RenderDelegateSet;

    class BrowserProcessDelegate : public virtual CefBase
    {
    public:
        virtual void OnContextInitialized(CefRefPtr<ClientApp> app) {}
        virtual void OnBeforeChildProcessLaunch(CefRefPtr<ClientApp> app, CefRefPtr<CefCommandLine> command_line) {}
        virtual void OnRenderProcessThreadCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefListValue> extra_info) {}
    };
    typedef std::set<CefRefPtr<BrowserProcessDelegate>> BrowserProcessDelegateSet;

    ClientApp();

    // Each frame has its own callbacks: inserts unless the key (name, browser
    // id, the context's frame) exists; then the new pair is dropped.
    void BindMessageCallback(const std::string& name, int browser_id, CefRefPtr<CefV8Context> context,
                             CefRefPtr<CefV8Value> function);
    // Removes only what the context's own frame set.
    bool UnbindMessageCallback(const std::string& name, int browser_id, CefRefPtr<CefV8Context> context);
    size_t MessageCallbackCount() const { return callbacks_.size(); }
    // Whether the page object "app" is closed to the frame of this context:
    // it serves only pages of the host's own origin. Here never (no host is
    // known); the subclass that knows the host's origin decides.
    virtual bool RefusesPageObject(const std::string& function, CefRefPtr<CefV8Context> context) { return false; }

    // CefApp
    void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar) override;
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

    // CefBrowserProcessHandler
    void OnContextInitialized() override;
    void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) override;
    void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) override;

    // CefRenderProcessHandler
    void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) override;
    void OnWebKitInitialized() override;
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
    CefRefPtr<CefLoadHandler> GetLoadHandler() override;
    bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                            NavigationType navigation_type, bool is_redirect) override;
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;
    void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                             CefRefPtr<CefV8StackTrace> stackTrace) override;
    void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefDOMNode> node) override;
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message) override;

protected:
    // Render-process state: touched only on the render process's main thread.
    typedef std::tuple<std::string, int, int64> MessageCallbackKey;   // name, browser id, frame id
    typedef std::map<MessageCallbackKey, std::pair<CefRefPtr<CefV8Context>, CefRefPtr<CefV8Value>>>
        MessageCallbackMap;
    MessageCallbackMap callbacks_;
    BrowserProcessDelegateSet browserDelegates_;
    RenderDelegateSet renderDelegates_;
    std::vector<CefString> cookieableSchemes_;

    IMPLEMENT_REFCOUNTING(ClientApp);
};

// Serves the three functions of the page object "app"; one per render process.
class ClientAppExtensionHandler : public CefV8Handler
{
public:
    explicit ClientAppExtensionHandler(CefRefPtr<ClientApp> app) : app_(app) {}
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override;

private:
    CefRefPtr<ClientApp> app_;
    IMPLEMENT_REFCOUNTING(ClientAppExtensionHandler);
};

// Source of the extension "v8/app", registered exactly as it stands.
extern const char kClientAppExtensionSource[];

// Copies the array into the list in one pass, each element read once (an
// index getter runs once), counting what it copies: texts' bytes, 8 per other
// entry. False, with the list incomplete, once that passes `limit` or an array
// is nested deeper than kMaxMessageArrayDepth (one that holds itself).
bool CopyV8ArrayToList(CefRefPtr<CefV8Value> source, CefRefPtr<CefListValue> target, size_t limit);
const int kMaxMessageArrayDepth = 32;
// What app.sendMessage raises for a message longer than kMaxPageRequestBytes.
const char kMessageTooLong[] = "Message too long";
void CopyListToV8Array(CefRefPtr<CefListValue> source, CefRefPtr<CefV8Value> target);

namespace client_renderer {

const char kFocusedNodeChangedMessage[] = "ClientRenderer.FocusedNodeChanged";

// Reports to the browser process whether the focused element is editable.
// One per process, so the flag is shared by the browsers of a render process.
class ClientRenderDelegate : public ClientApp::RenderDelegate
{
public:
    ClientRenderDelegate() : lastNodeIsEditable_(false) {}
    void OnFocusedNodeChanged(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefDOMNode> node) override;

private:
    bool lastNodeIsEditable_;
    IMPLEMENT_REFCOUNTING(ClientRenderDelegate);
};

}  // namespace client_renderer
