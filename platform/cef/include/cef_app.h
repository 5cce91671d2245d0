// Process start-up and shut-down, the application object and its process
// handlers, the command line, tasks on the layer's threads, process launch.
#pragma once
#include "include/cef_browser.h"

#include <tuple>
#include <utility>

// Carries an embedder's process from launch to exit and moves work between the layer's threads.
// Start-up runs CefExecuteProcess first and goes on to CefInitialize only after a -1; then comes
// one of the message loop styles, and CefShutdown last. Both start-up calls take the CefApp, whose
// getters hand out the handlers for the browser and render side. For work on another thread, a
// NewCefRunnable helper packs a call and its arguments into a CefTask, which CefPostTask or
// CefPostDelayedTask queues for the thread named by its id.
class CefBrowserProcessHandler;
class CefRenderProcessHandler;
class CefResourceBundleHandler;

class CefCommandLine : public virtual CefBase
{
public:
    typedef std::vector<CefString> ArgumentList;
    // One entry per switch name, so a switch repeated on the command line shows up once;
    // ArgumentList keeps order and duplicates.
    typedef std::map<CefString, CefString> SwitchMap;
    CEF_EXPORT static CefRefPtr<CefCommandLine> CreateCommandLine();
    // The process's own command line; read-only.
    CEF_EXPORT static CefRefPtr<CefCommandLine> GetGlobalCommandLine();
    virtual bool IsValid() = 0;
    virtual bool IsReadOnly() = 0;
    // The way to get an editable command line from the read-only global one.
    virtual CefRefPtr<CefCommandLine> Copy() = 0;
    virtual void InitFromArgv(int argc, const char* const* argv) = 0;
    virtual void InitFromString(const CefString& command_line) = 0;
    virtual void Reset() = 0;
    virtual void GetArgv(std::vector<CefString>& argv) = 0;
    virtual CefString GetCommandLineString() = 0;
    virtual CefString GetProgram() = 0;
    virtual void SetProgram(const CefString& program) = 0;
    virtual bool HasSwitches() = 0;
    virtual bool HasSwitch(const CefString& name) = 0;
    // Empty also for a switch that has no value, so presence has to be tested with HasSwitch.
    virtual CefString GetSwitchValue(const CefString& name) = 0;
    virtual void GetSwitches(SwitchMap& switches) = 0;
    virtual void AppendSwitch(const CefString& name) = 0;
    virtual void AppendSwitchWithValue(const CefString& name, const CefString& value) = 0;
    virtual bool HasArguments() = 0;
    virtual void GetArguments(ArgumentList& arguments) = 0;
    virtual void AppendArgument(const CefString& argument) = 0;
    virtual void PrependWrapper(const CefString& wrapper) = 0;
};

class CefApp : public virtual CefBase
{
public:
    // There is no result to return: changes are made in place through command_line.
    virtual void OnBeforeCommandLineProcessing(const CefString& process_type,
                                               CefRefPtr<CefCommandLine> command_line) {}
    virtual void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar) {}
    virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
    virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
    // Browser and render processes each have their own CefApp object in their own memory. State
    // set in one is not visible in the other; it has to travel through extra_info or a process
    // message.
    virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

class CefResourceBundleHandler : public virtual CefBase
{
public:
    virtual bool GetLocalizedString(int message_id, CefString& string) = 0;
    // The handler hands out a pointer instead of filling a buffer, and nothing in this interface
    // reports when the caller has finished with the memory.
    virtual bool GetDataResource(int resource_id, void*& data, size_t& data_size) = 0;
};

class CefBrowserProcessHandler : public virtual CefBase
{
public:
    virtual void OnContextInitialized() {}
    virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) {}
    // Fill extra_info for the new render process's OnRenderThreadCreated.
    virtual void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) {}
};

class CefRenderProcessHandler : public virtual CefBase
{
public:
    typedef cef_navigation_type_t NavigationType;
    virtual void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) {}
    virtual void OnWebKitInitialized() {}
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser) {}
    virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {}
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    // True cancels the navigation.
    virtual bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, NavigationType navigation_type,
                                    bool is_redirect) { return false; }
    virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context) {}
    // Counterpart of OnContextCreated: references kept to the context or its values should be
    // dropped here.
    virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context) {}
    // Only when CefSettings::uncaught_exception_stack_size > 0.
    virtual void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                     CefRefPtr<CefV8StackTrace> stackTrace) {}
    virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefDOMNode> node) {}
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                          CefRefPtr<CefProcessMessage> message) { return false; }
};

// In the browser process (no process-type switch) returns -1 at once. In a
// sub-process started by the layer it runs that process to its end and
// returns its exit code.
CEF_EXPORT int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application);
CEF_EXPORT bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application);
CEF_EXPORT void CefShutdown();
// For a host that owns its message loop: does one round of work and returns, so it must be called
// regularly. CefRunMessageLoop instead blocks until CefQuitMessageLoop.
CEF_EXPORT void CefDoMessageLoopWork();
CEF_EXPORT void CefRunMessageLoop();
CEF_EXPORT void CefQuitMessageLoop();
CEF_EXPORT void CefSetOSModalLoop(bool osModalLoop);

// ---------------------------------------------------------------------------
// Tasks
class CefTask : public virtual CefBase
{
public:
    virtual void Execute() = 0;
};

CEF_EXPORT bool CefCurrentlyOn(CefThreadId threadId);
CEF_EXPORT bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task);
CEF_EXPORT bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, int64 delay_ms);

// Tasks that call a function or a method with bound arguments (the object is
// held by a counted reference while the task lives).
template <class F, class Tuple>
class CefRunnableFunctionTask : public CefTask
{
public:
    CefRunnableFunctionTask(F f, Tuple args) : f_(f), args_(std::move(args)) {}
    // Arguments are passed as stored lvalues, so a function taking int& changes the task's copy,
    // not the caller's variable. A result is discarded.
    void Execute() override { std::apply(f_, args_); }
private:
    F f_;
    Tuple args_;
    IMPLEMENT_REFCOUNTING(CefRunnableFunctionTask);
};

template <class F, class... Args>
CefRefPtr<CefTask> NewCefRunnableFunction(F f, Args... args)
{
    // Arguments are copied into the task because it outlives this call: (f, 5, ref) stores an int
    // and a counted reference. A raw pointer or string literal is stored as a pointer only, so its
    // target must live until the task has run. Decay strips references even when Args is spelled
    // out explicitly.
    typedef std::tuple<typename std::decay<Args>::type...> Tuple;
    return new CefRunnableFunctionTask<F, Tuple>(f, Tuple(args...));
}

template <class T, class M, class Tuple>
class CefRunnableMethodTask : public CefTask
{
public:
    CefRunnableMethodTask(T* obj, M m, Tuple args) : obj_(obj), m_(m), args_(std::move(args)) {}
    void Execute() override
    {
        // The object is not part of the tuple, so the lambda supplies it and apply unpacks only
        // the arguments. The pointer is dereferenced unchecked: obj must not be null.
        std::apply([this](auto&... a) { ((*obj_.get()).*m_)(a...); }, args_);
    }
private:
    // Keeps the object alive until the task is destroyed, not just until it has run. An object
    // that stores its own task therefore keeps itself alive.
    CefRefPtr<T> obj_;
    M m_;
    Tuple args_;
    IMPLEMENT_REFCOUNTING(CefRunnableMethodTask);
};

template <class T, class M, class... Args>
CefRefPtr<CefTask> NewCefRunnableMethod(T* obj, M method, Args... args)
{
    typedef std::tuple<typename std::decay<Args>::type...> Tuple;
    // T needs the reference counting that CefRefPtr relies on, and the method may run on a
    // different thread from the one that called this helper.
    return new CefRunnableMethodTask<T, M, Tuple>(obj, method, Tuple(args...));
}

// Starts a new process; must run on TID_PROCESS_LAUNCHER.
CEF_EXPORT bool CefLaunchProcess(CefRefPtr<CefCommandLine> command_line);
