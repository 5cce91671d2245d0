// Render process internals: the page's document, the script contexts over
// Duktape and the process loop. Everything runs on the render process's main
// thread; only the pipe reader thread feeds the inbox.
#pragma once
#include "Html.h"
#include "Internal.h"

#include <memory>
#include <set>

struct duk_hthread;
typedef struct duk_hthread duk_context;

namespace cefimpl {

// ---------------------------------------------------------------------------
// The render process: pipe, inbox, the browser it serves.
class RenderProcess
{
public:
    static RenderProcess* Get();
    bool Send(const std::string& body);
    // Waits for the frame of kind with request id req, at most timeoutMs;
    // other frames wait their turn. False when the pipe broke or the time
    // ran out (a late answer is dropped).
    bool WaitReply(uint8_t kind, int req, std::string* body, DWORD timeoutMs = INFINITE);
    // An answer the last WaitReply gave up on comes later: true (once) when
    // kind and req name one.
    bool DropLate(uint8_t kind, int req);
    int NextRequest() { return ++nextRequest_; }
    std::set<std::pair<uint8_t, int>> abandoned;   // main thread only
    CefRefPtr<CefApp> app;
    CefRefPtr<CefRenderProcessHandler> handler;
    int uncaughtStackSize = 0;
    Channel channel;
    std::mutex inboxLock;                 // guards inbox, broken
    std::deque<std::string> inbox;
    bool broken = false;
    HANDLE inboxEvent = nullptr;
    std::deque<std::string> deferred;     // main thread only
    int nextRequest_ = 0;
};

// ---------------------------------------------------------------------------
// Script engine bridge (Script.cpp; extensions in ScriptNatives.cpp)
struct ExtensionInfo {
    std::string name;
    std::string code;
    CefRefPtr<CefV8Handler> handler;
};
std::vector<ExtensionInfo>& Extensions();

class ScriptHost
{
public:
    virtual ~ScriptHost() {}
    // Native services of the page objects (Page.cpp).
    virtual void InstallPageObjects(duk_context* ctx) = 0;
};

CefRefPtr<CefV8Context> NewScriptContext(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);
// Runs the registered extensions' code in the context.
void InstallExtensions(CefRefPtr<CefV8Context> ctx);
duk_context* ContextHeap(CefRefPtr<CefV8Context> ctx);
// For the life of the object the context's script (the current one's by
// default) waits for the user at a dialog or for the embedder in one of its
// functions: that time does not count toward the run's bound (the time inside
// the page's own natives does). Script run meanwhile (a callback) counts
// again from the engine's next check.
class ScriptWait
{
public:
    explicit ScriptWait(CefRefPtr<CefV8Context> ctx = CefV8Context::GetCurrentContext());
    ~ScriptWait();
    ScriptWait(const ScriptWait&) = delete;
    ScriptWait& operator=(const ScriptWait&) = delete;
private:
    CefRefPtr<CefV8Context> context_;   // null when no counted run waits
};
// Runs code in the context; a thrown error is reported as uncaught.
bool RunScript(CefRefPtr<CefV8Context> ctx, const std::string& code, const std::string& file, int line);
// Calls the global function name with the pushed-by-caller arguments.
bool CallGlobal(CefRefPtr<CefV8Context> ctx, const char* name, const std::vector<std::string>& args,
                std::string* result);
void ReleaseScriptContext(CefRefPtr<CefV8Context> ctx);
// Reports the error on top of the stack as uncaught and pops it.
void ReportUncaught(CefRefPtr<CefV8Context> ctx);
CefRefPtr<CefV8Exception> ExceptionFromValue(CefRefPtr<CefV8Context> ctx, int idx);
// Raised for every uncaught error (Renderer.cpp).
void OnUncaught(CefRefPtr<CefV8Context> ctx, CefRefPtr<CefV8Exception> e);
// Whether the script of the heap's context may run no more (stopped, or its
// run past the bound now): each native asks as it is called.
bool ScriptPassedBound(duk_context* heap);
// Whether the context's script was stopped.
bool ScriptStopped(CefRefPtr<CefV8Context> ctx);
// The context runs no more script from now on (a run of it under way is
// interrupted at the engine's next check); why says for the log.
void StopScript(CefRefPtr<CefV8Context> ctx, const char* why);
// The process is ending: tells the browser process of the child frame whose
// script was under way, if any (Renderer.cpp).
void ReportEndingFrame();
// Raised once when the context's script was stopped: a run of it passed a
// bound (the time of one run, its heap) or StopScript (Renderer.cpp).
void OnScriptStopped(CefRefPtr<CefV8Context> ctx, const char* why);

}  // namespace cefimpl
