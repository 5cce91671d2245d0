// Process start-up and shut-down, and the task threads.
#include "Internal.h"

using namespace cefimpl;

namespace cefimpl {

// ---------------------------------------------------------------------------
// Task threads
TaskThread::TaskThread(CefThreadId id, bool withWindows) : id_(id), withWindows_(withWindows)
{
    // Auto-reset: a signal set while the thread is busy with a task is kept until its next wait,
    // so a post that lands between the queue check in Run and the wait is not lost.
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

TaskThread::~TaskThread()
{
    // CefShutdown deletes a thread object after its Stop has answered true; this second call then
    // finds the thread already joined and returns at once.
    Stop();
    if (handle_) CloseHandle(handle_);
    CloseHandle(wake_);
}

// Returns once the new thread has stored its id and its handle, because IsCurrent compares against
// that id and Stop waits on that handle.
void TaskThread::Start()
{
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    thread_ = std::thread([&] {
        threadId_ = GetCurrentThreadId();
        // GetCurrentThread gives a pseudo handle that means whichever thread uses it, so the new
        // thread itself must duplicate it into a real one. SYNCHRONIZE is the right a wait needs.
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle_, SYNCHRONIZE, FALSE, 0);
        // A first peek makes Windows create the thread's message queue, so the queue exists before
        // Start returns to its caller.
        if (withWindows_) { MSG msg; PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); }
        { std::lock_guard<std::mutex> g(m); started = true; }
        cv.notify_one();
        Run();
    });
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return started; });
    running_ = true;
}

bool TaskThread::Stop(DWORD timeoutMs)
{
    // Without a joinable thread the answer rests on running_: true if it was never started or has
    // been joined, false again if an earlier Stop gave up and detached it.
    if (!thread_.joinable()) return !running_;
    { std::lock_guard<std::mutex> g(lock_); stopping_ = true; }
    SetEvent(wake_);
    // The wait is on the handle because std::thread::join has no time limit and would not serve
    // messages that the ending thread sends to windows of the caller.
    if (!handle_ || WaitServingSentMessages(handle_, timeoutMs)) {
        thread_.join();
        running_ = false;
        return true;
    }
    // A task that does not return (a handler blocked on something outside):
    // the thread is left to end by itself, and this object with it.
    LogLine("thread %d still running after %lu ms; not waited for", (int)id_, timeoutMs);
    thread_.detach();
    return false;
}

bool TaskThread::Post(std::function<void()> fn, int64 delayMs)
{
    std::lock_guard<std::mutex> g(lock_);
    // Refusing posts once stopping_ is set lets the queue run empty: a task run during the drain
    // cannot add another one.
    if (stopping_ || !thread_.joinable()) return false;
    if (items_.size() >= kMaxQueued) {
        static RefusalLine full;
        full.Write("thread %d: a task refused: %u tasks wait already", (int)id_, (unsigned)kMaxQueued);
        return false;
    }
    // The key is due tick, then sequence number. At tick 1000 a post with delay 50 gets (1050, 1)
    // and a later one with delay 0 gets (1000, 2), which runs first. A negative delay counts as 0.
    items_.emplace(std::make_pair(GetTickCount64() + (ULONGLONG)(delayMs > 0 ? delayMs : 0), ++seq_), std::move(fn));
    SetEvent(wake_);
    return true;
}

// Each pass takes at most one task under the lock and runs it outside, so a task may itself call
// Post without locking the mutex twice. The loop ends when stopping_ is set and the queue is
// empty.
void TaskThread::Run()
{
    for (;;) {
        std::function<void()> fn;
        DWORD waitMs = INFINITE;
        bool stop = false;
        {
            std::lock_guard<std::mutex> g(lock_);
            ULONGLONG now = GetTickCount64();
            // the earliest due item, first posted first among equals
            auto best = items_.begin();
            if (best != items_.end()) {
                // While stopping, delayed tasks are no longer waited for: they run at once, still
                // in the order of their keys.
                if (best->first.first <= now || stopping_) {
                    fn = std::move(best->second);
                    items_.erase(best);
                } else {
                    // Sleeps just until the earliest task is due, for example 50 ms for key 1050
                    // at tick 1000. A post meanwhile signals wake_, and the next pass works the
                    // wait out anew.
                    waitMs = (DWORD)(best->first.first - now);
                }
            } else if (stopping_) {
                stop = true;
            }
        }
        if (stop) break;
        if (fn) { fn(); continue; }
        if (withWindows_) {
            // The result is not looked at: whether woken by a post, by input or by the time-out,
            // the thread empties its message queue and then checks the tasks again.
            MsgWaitForMultipleObjects(1, &wake_, FALSE, waitMs, QS_ALLINPUT);
            MSG msg;
            // Takes out every waiting message, since a later MsgWaitForMultipleObjects does not
            // report input that was already seen but left in the queue.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        } else {
            WaitForSingleObject(wake_, waitMs);
        }
    }
}

namespace {
// Indexed by CefThreadId. CefInitialize fills four of the slots; the others stay null, so a post
// to them answers false.
TaskThread* g_threads[TID_RENDERER + 1] = {};
std::mutex g_threadsLock;   // guards g_threads against start/stop races
}

TaskThread* GetTaskThread(CefThreadId id)
{
    if (id < 0 || id > TID_RENDERER) return nullptr;
    std::lock_guard<std::mutex> g(g_threadsLock);
    return g_threads[id];
}

bool PostFn(CefThreadId id, std::function<void()> fn, int64 delayMs)
{
    TaskThread* t = GetTaskThread(id);
    return t && t->Post(std::move(fn), delayMs);
}

bool WaitServingSentMessages(HANDLE object, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 0x20, that is 32 ms.
        const DWORD elapsed = GetTickCount() - start;
        const DWORD left = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
        DWORD w = MsgWaitForMultipleObjects(1, &object, FALSE, left, QS_SENDMESSAGE);
        if (w == WAIT_OBJECT_0) return true;
        // Whatever else ends the wait, time-out or error, a last check without waiting decides, so
        // an object signalled at the last moment still counts.
        if (w != WAIT_OBJECT_0 + 1 || left == 0) return WaitForSingleObject(object, 0) == WAIT_OBJECT_0;
        MSG msg;
        // The peek delivers the pending sent messages as a side effect; its flags leave posted
        // messages in the queue for the thread's own loop.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

void RunOnAndWait(CefThreadId id, std::function<void()> fn, DWORD timeoutMs)
{
    TaskThread* t = GetTaskThread(id);
    // Waiting for a task on the current thread would block the very thread that has to run it, so
    // fn runs directly. It also runs here when the id has no thread.
    if (!t || t->IsCurrent()) { fn(); return; }
    // Shared with the task: it may still run after the wait has given up.
    struct Call {
        std::function<void()> fn;
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ~Call() { if (done) CloseHandle(done); }
    };
    // Since fn may run after this function has returned, it must not refer to locals of a caller
    // that goes on after a time-out.
    std::shared_ptr<Call> call = std::make_shared<Call>();
    call->fn = std::move(fn);
    if (!call->done || !t->Post([call] { call->fn(); SetEvent(call->done); })) return;
    if (!WaitServingSentMessages(call->done, timeoutMs))
        LogLine("task for thread %d not done after %lu ms; not waited for", (int)id, timeoutMs);
}

GlobalState& Global()
{
    static GlobalState g;
    return g;
}

}  // namespace cefimpl

// ---------------------------------------------------------------------------
// Start-up and shut-down
namespace {

class SchemeRegistrarImpl : public CefSchemeRegistrar
{
public:
    bool AddCustomScheme(const CefString& scheme_name, bool is_standard, bool, bool) override
    {
        // Lower case first, so that "HTTP" is refused just as "http" is.
        std::string s = ToLowerAscii(scheme_name.ToString());
        if (s.empty() || s == "http" || s == "https" || s == "file" || s == "about" || s == "data") return false;
        cefimpl::AddCustomScheme(s, is_standard);
        return true;
    }
    IMPLEMENT_REFCOUNTING(SchemeRegistrarImpl);
};

void FillExePath()
{
    GlobalState& g = Global();
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    g.exePath = path;
    // Keeps the backslash: in "C:\app\x.exe" the last one is at 6, so 7 characters remain,
    // "C:\app\". With none, npos + 1 is 0 and the folder is empty.
    g.exeFolder = g.exePath.substr(0, g.exePath.rfind(L'\\') + 1);
}

}  // namespace

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application)
{
    FillExePath();
    CefRefPtr<CefCommandLine> cmd = CefCommandLine::GetGlobalCommandLine();
    std::string type = cmd->GetSwitchValue("type").ToString();
    // A process without a type switch is the browser process: -1 tells the caller to carry on with
    // its own start-up.
    if (type.empty()) return -1;
    if (application.get()) {
        // The application gets a copy, so its changes affect neither the type read above nor the
        // command line handed to RunRenderProcess.
        CefRefPtr<CefCommandLine> copy = cmd->Copy();
        application->OnBeforeCommandLineProcessing(type, copy);
        CefRefPtr<SchemeRegistrarImpl> reg = new SchemeRegistrarImpl();
        application->OnRegisterCustomSchemes(reg.get());
    }
    if (type != "renderer") return 0;   // no other sub-process kinds exist here
    return RunRenderProcess(application, cmd);
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application)
{
    GlobalState& g = Global();
    if (g.initialized) return false;
    FillExePath();
    g.settings = settings;
    {
        // As in CEF, the switches "log-severity" and "log-file" override the settings.
        CefRefPtr<CefCommandLine> cmd = CefCommandLine::GetGlobalCommandLine();
        const std::string severity = ToLowerAscii(cmd->GetSwitchValue("log-severity").ToString());
        static const std::pair<const char*, cef_log_severity_t> kSeverities[] = {
            {"verbose", LOGSEVERITY_VERBOSE}, {"info", LOGSEVERITY_INFO}, {"warning", LOGSEVERITY_WARNING},
            {"error", LOGSEVERITY_ERROR}, {"error-report", LOGSEVERITY_ERROR_REPORT}, {"disable", LOGSEVERITY_DISABLE}};
        // An unknown or absent severity matches no entry and leaves the value from the settings.
        for (const auto& k : kSeverities)
            if (severity == k.first) g.settings.log_severity = k.second;
        const CefString file = cmd->GetSwitchValue("log-file");
        if (!file.empty()) g.settings.log_file = file;
    }
    g.app = application;
    if (application.get()) {
        CefRefPtr<CefCommandLine> copy = CefCommandLine::GetGlobalCommandLine()->Copy();
        application->OnBeforeCommandLineProcessing(CefString(), copy);
        CefRefPtr<SchemeRegistrarImpl> reg = new SchemeRegistrarImpl();
        application->OnRegisterCustomSchemes(reg.get());
    }
    {
        std::lock_guard<std::mutex> l(g_threadsLock);
        g_threads[TID_UI] = new TaskThread(TID_UI, true);
        g_threads[TID_IO] = new TaskThread(TID_IO, false);
        g_threads[TID_FILE] = new TaskThread(TID_FILE, false);
        g_threads[TID_PROCESS_LAUNCHER] = new TaskThread(TID_PROCESS_LAUNCHER, false);
    }
    for (int id : {TID_UI, TID_IO, TID_FILE, TID_PROCESS_LAUNCHER}) g_threads[id]->Start();
    ReadSpareRenderSetting();
    g.initialized = true;
    // Waited for, within the default bound of RunOnAndWait, before OnContextInitialized is posted
    // below.
    RunOnAndWait(TID_IO, [] { InitCookieStore(); });
    LogLine("initialized; cache path \"%s\", locale \"%s\", remote debugging port %d (recorded only)",
            g.settings.cache_path.ToString().c_str(), g.settings.locale.ToString().c_str(),
            g.settings.remote_debugging_port);
    if (application.get()) {
        CefRefPtr<CefBrowserProcessHandler> bph = application->GetBrowserProcessHandler();
        // Posted, not called: the handler runs on the UI thread, possibly after CefInitialize has
        // returned. The captured reference keeps it alive until then.
        if (bph.get()) PostFn(TID_UI, [bph] { bph->OnContextInitialized(); });
    }
    return true;
}

// Browsers, spare processes and the cookie store are dealt with while the task threads still run;
// the threads stop after that, the UI thread first, so its last tasks can still post to the other
// three.
void CefShutdown()
{
    GlobalState& g = Global();
    if (!g.initialized) return;
    ShutdownBrowsers();
    EndSpareRenderHosts();
    FlushCookieStore();
    TaskThread* order[] = {g_threads[TID_UI], g_threads[TID_IO], g_threads[TID_FILE], g_threads[TID_PROCESS_LAUNCHER]};
    bool stopped[4] = {};
    // Stop is called without g_threadsLock, because tasks still draining may call GetTaskThread,
    // which takes it.
    for (int i = 0; i < 4; ++i) stopped[i] = !order[i] || order[i]->Stop();
    {
        std::lock_guard<std::mutex> l(g_threadsLock);
        // The slots are cleared before the objects are deleted, so a later lookup gives null and
        // not a dead pointer.
        for (auto& t : g_threads) t = nullptr;
    }
    // a thread that did not stop still runs on its object: that one is left
    for (int i = 0; i < 4; ++i) if (stopped[i]) delete order[i];
    CefClearSchemeHandlerFactories();
    g.app = nullptr;
    g.initialized = false;
}

// The layer always runs its own UI thread; these exist for callers that drive a loop.
void CefDoMessageLoopWork()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) { TranslateMessage(&msg); DispatchMessageW(&msg); }
}
void CefRunMessageLoop()
{
    MSG msg;
    // GetMessageW gives 0 for the quit message and -1 on an error; the loop ends on both.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) { TranslateMessage(&msg); DispatchMessageW(&msg); }
}
// The quit message goes to the calling thread's queue, so this has to be called on the thread that
// runs the loop.
void CefQuitMessageLoop() { PostQuitMessage(0); }
void CefSetOSModalLoop(bool) {}

bool CefCurrentlyOn(CefThreadId threadId)
{
    TaskThread* t = GetTaskThread(threadId);
    return t && t->IsCurrent();
}

bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task)
{
    return CefPostDelayedTask(threadId, task, 0);
}

bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, int64 delay_ms)
{
    if (!task.get()) return false;
    // The captured reference holds the task until it has run or the queue drops it.
    return PostFn(threadId, [task] { task->Execute(); }, delay_ms);
}

bool CefLaunchProcess(CefRefPtr<CefCommandLine> command_line)
{
    if (!command_line.get() || !CefCurrentlyOn(TID_PROCESS_LAUNCHER)) return false;
    // CreateProcessW may write into the command line it is given, so it needs a buffer of its own
    // that can be changed.
    std::wstring cmd = command_line->GetCommandLineString().ToWString();
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    // Closing both handles does not end the new process; kept open, they would hold its kernel
    // objects for as long as this process lives.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}
