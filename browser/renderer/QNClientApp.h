// The application object of the sub-processes with the page object (default
// "qnCefJsHandler_googleV8") and its native functions: page functions the host
// may call by name, the synchronous call ExcuteFunction, and the asynchronous
// calls declared by the host's snippets. Render process only.
#pragma once
#include "ClientApp.h"
#include "shared/QNCefJSHandler.h"
#include "shared/SharedBlock.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// "%d", "%u", "%3.3f", "1"/"0", a date, UTF-8 text, else "".
std::string V8ValueToText(CefRefPtr<CefV8Value> value);

// Registered page functions by lower-cased name, with their own recursive
// lock; the lock is held while a page function runs (it may register again).
class JsCallbackMap
{
public:
    JsCallbackMap() { InitializeCriticalSection(&lock_); }
    ~JsCallbackMap();
    JsCallbackMap(const JsCallbackMap&) = delete;
    JsCallbackMap& operator=(const JsCallbackMap&) = delete;

    static std::string KeyOf(const std::string& name);
    // `origin`: of the page that registered the function.
    void Register(const std::string& name, CefRefPtr<CefV8Value> function, const std::string& origin = std::string());
    // Null when no function ran or it threw. Only a function registered by a
    // page of `allowedOrigin` runs; none while that is not known (null).
    CefRefPtr<CefV8Value> Run(const std::string& name, const CefV8ValueList& args, const std::string* allowedOrigin);
    bool Has(const std::string& name);
    size_t Size();

private:
    struct JsCallbackRecord
    {
        CefRefPtr<CefV8Value> function;
        std::string origin;
    };
    CRITICAL_SECTION lock_;
    std::map<std::string, JsCallbackRecord*> map_;   // under lock_; owns the records
};

class QNClientAppJsHandler : public CefV8Handler
{
public:
    // What the render process knows of one browser's host: a new render
    // process (after a crash, or a navigation that changed process) starts
    // with nothing and learns it again from the host after its first load.
    // The functions one frame's document registered, run in its own context.
    struct FrameCallbacks
    {
        CefRefPtr<CefV8Context> context;
        JsCallbackMap callbacks;
    };
    struct BrowserState
    {
        // Each frame keeps its own registrations: a frame never replaces
        // another's (the home page's by its map's, or by a copy of it that
        // another site frames). Held shared: a function that runs may end
        // its frame's entry.
        std::vector<std::shared_ptr<FrameCallbacks>> frames;
        int hostWindow = 0;
        // The origin of the page the browser was created with, sent by the
        // host with its window.
        std::string allowedOrigin;
        bool originKnown = false;
        const std::string* AllowedOrigin() const { return originKnown ? &allowedOrigin : nullptr; }
    };

    QNClientAppJsHandler() : hostHandler_(nullptr) {}
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override;

    void SetHostHandler(CQNCefJSHandler* handler) { hostHandler_ = handler; }
    CQNCefJSHandler* HostHandler() const { return hostHandler_; }

    // Render process main thread only, like everything below. Find: null
    // when the browser has neither registered nor been told its host.
    BrowserState* Find(int browserId);
    BrowserState& Get(int browserId);
    // The frame's entry (made on first use).
    FrameCallbacks& FrameOf(BrowserState& state, CefRefPtr<CefV8Context> context);
    // The context's document is gone: its functions go with it.
    void ForgetContext(int browserId, CefRefPtr<CefV8Context> context);

private:
    void Dispatch(const std::string& name, const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                  CefString& exception);
    // Only frames of the host's origin, with only frames of that origin
    // above them, may call the host or register functions for it; true (with
    // a log line) for any other frame.
    bool RefusesFrame(const std::string& name, CefRefPtr<CefV8Context> context, const BrowserState* state,
                      std::string* origin);

    CQNCefJSHandler* hostHandler_;   // borrowed from the host
    std::map<int, std::unique_ptr<BrowserState>> browsers_;
    IMPLEMENT_REFCOUNTING(QNClientAppJsHandler);
};

class QNClientApp : public ClientApp
{
public:
    QNClientApp();

    void SetObjectName(const std::string& name) { objectName_ = name; }
    const std::string& ObjectName() const { return objectName_; }
    void SetSnippets(const std::vector<std::string>& snippets) { snippets_ = snippets; }
    CefRefPtr<QNClientAppJsHandler> GetJsHandler() { return jsHandler_; }
    // The extension source as registered (prefix, registerCallback, snippets, suffix).
    std::string ExtensionSource() const;

    void OnWebKitInitialized() override;
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message) override;
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;
    // Closed to every frame whose origin is not the host's, once the host has
    // told it (the browser process refuses the others' messages meanwhile).
    bool RefusesPageObject(const std::string& function, CefRefPtr<CefV8Context> context) override;

private:
    void WriteAnswer(const std::string& answerId, const std::string& functionName, const std::string& answer);

    std::string objectName_;
    std::vector<std::string> snippets_;
    CefRefPtr<QNClientAppJsHandler> jsHandler_;
    // The last answer's block stays open until the next answer replaces it.
    SharedBlock answerBlock_;
};
