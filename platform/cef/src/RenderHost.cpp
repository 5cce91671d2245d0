// Browser process: the render processes, one per browser, with the pipe to
// each, and the spare processes started ahead of the browsers that take them.
#include "BrowserHost.h"

#include <psapi.h>

namespace cefimpl {

namespace {

const DWORD kRenderConnectTimeoutMs = 60000;   // process start under emulation is slow

// What a frame waiting for the UI thread costs beyond its bytes (its task, its
// place in the queue): a flood of small frames is bounded as one of large ones.
const size_t kQueuedFrameCost = 256;

// What may wait to be written to one render process: a few of the largest
// frames. A process that lets more pile up reads nothing and is ended.
const size_t kMaxOutgoingBytes = 4 * (size_t)kMaxFrameBytes;

// A write the process takes nothing of for this long: it reads no more (the
// bound the browser gives a frame process's sign of life).
const DWORD kWriteStallMs = 30000;

// Whether a frame of a render process may be dropped when too many of its
// frames wait for the UI thread: a page's line, view, title, popup,
// navigation, cookie, permission ask or process message is lost. Those that
// keep the browser's records (loads, commits) and those the render process
// waits for (a fetch, cookies, a dialog, the answers to the browser's own
// asks) go through: a page sends them one round trip or one document at a time.
bool MayDrop(uint8_t kind)
{
    switch (kind) {
    case R_LOAD_START:
    case R_LOAD_END:
    case R_FRAME_COMMIT:
    case R_FRAME_GONE:
    case R_FRAME_LOAD:   // a frame's document: its page waits for it
    case R_PONG:         // a busy process's sign of life, never taken for a silent one
    case R_ENDED_IN_FRAME:
    case R_FETCH:
    case R_COOKIE_GET:
    case R_DIALOG:
    case R_TEXT:
    case R_BEFORE_UNLOAD_DONE:
        return false;
    default:
        return true;
    }
}

std::wstring CurrentEnvironment()
{
    std::wstring env;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return env;
    const wchar_t* p = block;
    while (*p) p += wcslen(p) + 1;
    env.assign(block, (size_t)(p - block));
    FreeEnvironmentStringsW(block);
    return env;
}

}  // namespace

RenderHost::~RenderHost()
{
    Detach();
    for (std::thread* t : {&reader_, &writer_}) {
        if (!t->joinable()) continue;
        if (t->get_id() == std::this_thread::get_id()) t->detach();
        else t->join();
    }
    if (process_) {
        if (browserId_ == 0) {
            // a spare never served a page: nothing of it needs an orderly end
            TerminateProcess(process_, 1);
        } else {
            // a render process ends by itself when its pipe closes: closed first
            channel_.Disconnect();
            if (WaitForSingleObject(process_, 3000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
        }
        CloseHandle(process_);
    }
}

bool RenderHost::Start()
{
    if (process_) return true;
    const std::wstring name = Channel::NewName();
    if (!channel_.Create(name)) {
        LogLine("render: cannot create pipe (%lu)", GetLastError());
        return false;
    }
    GlobalState& g = Global();
    CefRefPtr<CefCommandLine> cmd = CefCommandLine::CreateCommandLine();
    std::wstring exe = g.settings.browser_subprocess_path.empty() ? g.exePath
                                                                  : g.settings.browser_subprocess_path.ToWString();
    cmd->SetProgram(exe);
    cmd->AppendSwitchWithValue("type", "renderer");
    cmd->AppendSwitchWithValue("channel", CefString(name));
    if (g.settings.uncaught_exception_stack_size > 0)
        cmd->AppendSwitchWithValue("uncaught-exception-stack-size", std::to_string(g.settings.uncaught_exception_stack_size));
    if (!g.settings.locale.empty()) cmd->AppendSwitchWithValue("lang", g.settings.locale);
    CefRefPtr<CefBrowserProcessHandler> bph = g.app.get() ? g.app->GetBrowserProcessHandler() : nullptr;
    if (bph.get()) bph->OnBeforeChildProcessLaunch(cmd);
    std::wstring line = cmd->GetCommandLineString().ToWString();
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    environment_ = CurrentEnvironment();
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        LogLine("render: cannot start \"%s\" (%lu)", CefString(line).ToString().c_str(), GetLastError());
        return false;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    reader_ = std::thread([this] { ReaderThread(); });
    writer_ = std::thread([this] { WriterThread(); });
    return true;
}

bool RenderHost::Launch(int browserId, bool isPopup, CefRefPtr<CefListValue> extraInfo, int slot,
                        const std::string& site)
{
    if (!Start()) return false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (ended_) return false;
        browserId_ = browserId;
        slot_ = slot;
    }
    isPopup_ = isPopup;
    ByteWriter w;
    w.U8(F_INIT);
    WriteList(w, extraInfo);
    w.I32(Global().settings.uncaught_exception_stack_size);
    Send(w.data());
    ByteWriter c;
    c.U8(F_BROWSER_CREATED);
    c.I32(browserId);
    c.U8(isPopup ? 1 : 0);
    c.I32(slot);
    c.Str(site);
    Send(c.data());
    return true;
}

void RenderHost::Terminate()
{
    if (process_) TerminateProcess(process_, 1);
}

size_t RenderHost::CommittedBytes() const
{
    if (!process_) return 0;
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof pmc;
    if (!GetProcessMemoryInfo(process_, (PROCESS_MEMORY_COUNTERS*)&pmc, sizeof pmc)) return 0;
    // Wine leaves PrivateUsage at 0; the commit charge is the same figure on Windows
    return pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage;
}

bool RenderHost::UsableAsSpare() const
{
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT && environment_ == CurrentEnvironment();
}

bool RenderHost::Send(const std::string& body, int askedBy)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        if (detached_) return false;
        if (!connected_) {
            // what the frames of another site ask for before their process is
            // up waits here, bounded for each process that asked: past it that
            // process's asks get nothing more, another's still wait
            const size_t kMaxPendingBytes = (size_t)16 << 20, kMaxPendingFrames = 4096;
            const int party = askedBy == kOwnAsk ? slot_ : askedBy;
            Waiting& w = waiting_[party];
            if (slot_ != 0 && (w.bytes + body.size() > kMaxPendingBytes || w.frames >= kMaxPendingFrames)) {
                static RefusalLine dropped;
                dropped.Write("render host: a frame for the frame process %d of browser %d dropped: %u frames (%u "
                              "bytes) that process %d asked for wait for it to connect",
                              slot_, browserId_.load(), (unsigned)w.frames, (unsigned)w.bytes, party);
                return false;
            }
            pending_.push_back(body);
            w.bytes += body.size();
            ++w.frames;
            return true;
        }
    }
    return Queue(body);
}

bool RenderHost::Queue(std::string body)
{
    if (body.size() > kMaxFrameBytes) {
        static RefusalLine tooLong;   // the pipe takes no such frame; the process did nothing wrong
        tooLong.Write("render: a frame of %u bytes for process %lu not sent", (unsigned)body.size(), pid_);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(outLock_);
        if (outClosed_) return false;
        if (outBytes_ + body.size() <= kMaxOutgoingBytes) {
            outBytes_ += body.size();
            out_.push_back(std::move(body));
            outReady_.notify_one();
            return true;
        }
        outClosed_ = true;
        out_.clear();
        outBytes_ = 0;
        outReady_.notify_one();
    }
    LogLine("render: process %lu of browser %d reads too little of what is sent to it (%u bytes wait): it is ended",
            pid_, browserId_.load(), (unsigned)kMaxOutgoingBytes);
    Terminate();   // its end comes back through its reader as any other
    return false;
}

void RenderHost::WriterThread()
{
    for (;;) {
        std::string body;
        {
            std::unique_lock<std::mutex> g(outLock_);
            outReady_.wait(g, [this] { return outClosed_ || !out_.empty(); });
            if (outClosed_) return;
            body.swap(out_.front());
            out_.pop_front();
        }
        const bool sent = channel_.Send(body, kWriteStallMs);
        {
            std::lock_guard<std::mutex> g(outLock_);
            outBytes_ -= std::min(outBytes_, body.size());
            if (sent) continue;
            if (outClosed_) return;
            outClosed_ = true;
            out_.clear();
            outBytes_ = 0;
        }
        if (detached_) return;
        // a broken pipe or one the process took nothing of for the bound
        LogLine("render: process %lu of browser %d took nothing written to it for %lu ms, or its pipe broke: it is "
                "ended", pid_, browserId_.load(), kWriteStallMs);
        Terminate();
        return;
    }
}

void RenderHost::Detach()
{
    detached_ = true;
    channel_.Close();
    std::lock_guard<std::mutex> g(outLock_);
    outClosed_ = true;
    out_.clear();
    outBytes_ = 0;
    outReady_.notify_one();
}

HANDLE RenderHost::LetGo()
{
    Detach();
    std::vector<std::string> queued;
    {
        std::lock_guard<std::mutex> g(lock_);
        queued.swap(pending_);
    }
    HANDLE h = nullptr;
    if (process_ && !DuplicateHandle(GetCurrentProcess(), process_, GetCurrentProcess(), &h,
                                     SYNCHRONIZE | PROCESS_TERMINATE, FALSE, 0))
        h = nullptr;
    return h;
}

void RenderHost::ReaderThread()
{
    // only the process started here may connect
    bool ok = channel_.Accept(kRenderConnectTimeoutMs, pid_);
    if (ok) {
        {
            // the queued frames go first: a frame sent meanwhile waits for
            // the lock, and finds the process connected after them
            std::lock_guard<std::mutex> g(lock_);
            for (auto& f : pending_) Queue(std::move(f));
            pending_.clear();
            waiting_.clear();
            connected_ = true;
        }
        std::string body;
        // What this process has queued for the UI thread, which may be held
        // up (in a message to its host window) while a page goes on sending:
        // one budget for every kind; past it what may be dropped is, and a
        // process that goes on past twice the budget misbehaves and is ended.
        // Other processes' readers never wait for this one.
        std::shared_ptr<std::atomic<size_t>> waiting = std::make_shared<std::atomic<size_t>>(0);
        while (channel_.Receive(&body)) {
            // the browser of a spare is known from its first frame on
            int id = browserId_;
            const int slot = slot_;
            const uint8_t kind = body.empty() ? 0 : (uint8_t)body[0];
            const size_t size = body.size() + kQueuedFrameCost;
            const size_t queued = *waiting;
            if (queued + size > kMaxWaitingFrameBytes && MayDrop(kind)) {
                static RefusalLine dropped;
                dropped.Write("render: process %lu: a frame of kind %d dropped: %u bytes wait for the UI thread", pid_,
                              kind, (unsigned)queued);
                continue;
            }
            if (queued + size > 2 * kMaxWaitingFrameBytes) {
                LogLine("render: process %lu sends more than its UI thread takes: it is ended", pid_);
                channel_.Close();
                break;
            }
            *waiting += size;
            std::string copy;
            copy.swap(body);
            const RenderHost* host = this;
            PostFn(TID_UI, [id, slot, host, copy, waiting, size] {
                *waiting -= size;
                CefRefPtr<BrowserImpl> b = FindBrowser(id);
                if (b.get()) b->OnFrame(copy, slot, host);
            });
        }
    }
    if (detached_) return;
    // The pipe broke while the browser still wanted its render process.
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process_, 5000) == WAIT_OBJECT_0) GetExitCodeProcess(process_, &code);
    int status = code >= 0xC0000000 ? TS_PROCESS_CRASHED : code == 0 ? TS_ABNORMAL_TERMINATION : TS_PROCESS_WAS_KILLED;
    if (code == STILL_ACTIVE) { TerminateProcess(process_, 1); status = TS_ABNORMAL_TERMINATION; }
    int id, slot;
    {
        std::lock_guard<std::mutex> g(lock_);
        ended_ = true;
        id = browserId_;
        slot = slot_;
    }
    LogLine("render: process %lu of browser %d ended (code 0x%lx)", pid_, id, code);
    if (id == 0) return;   // a spare: no browser to tell (Launch refuses it from now on)
    const RenderHost* host = this;
    PostFn(TID_UI, [id, slot, host, status] {
        CefRefPtr<BrowserImpl> b = FindBrowser(id);
        if (!b.get()) return;
        if (slot == 0) b->OnRenderGone(status);
        else b->OnFrameProcessGone(slot, host);
    });
}

// ---------------------------------------------------------------------------
// Spare render processes
namespace {

std::mutex g_sparesLock;                             // guards the three below
int g_spareCount = 0;
bool g_sparesEnded = false;
std::deque<std::shared_ptr<RenderHost>> g_spares;

// UI thread (render processes are launched there): starts spares up to the count.
void FillSpares()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> g(g_sparesLock);
            if (g_sparesEnded || (int)g_spares.size() >= g_spareCount) return;
        }
        std::shared_ptr<RenderHost> r = std::make_shared<RenderHost>();
        if (!r->Start()) return;
        std::lock_guard<std::mutex> g(g_sparesLock);
        if (g_sparesEnded) return;   // shut-down began meanwhile: ended here
        g_spares.push_back(r);
    }
}

}  // namespace

void ReadSpareRenderSetting()
{
    wchar_t text[8] = {};
    DWORD n = GetEnvironmentVariableW(L"CEF_SPARE_RENDER_PROCESSES", text, 8);
    int count = n > 0 && n < 8 ? _wtoi(text) : 0;
    std::lock_guard<std::mutex> g(g_sparesLock);
    g_spareCount = std::max(0, std::min(count, 4));
    g_sparesEnded = false;
}

std::shared_ptr<RenderHost> TakeSpareRenderHost()
{
    std::shared_ptr<RenderHost> taken;
    std::vector<std::shared_ptr<RenderHost>> unusable;
    {
        std::lock_guard<std::mutex> g(g_sparesLock);
        if (g_spareCount == 0 || g_sparesEnded) return nullptr;
        while (!g_spares.empty() && !taken) {
            std::shared_ptr<RenderHost> r = g_spares.front();
            g_spares.pop_front();
            if (r->UsableAsSpare()) taken = r;
            else unusable.push_back(r);
        }
    }
    // an unusable spare's end may wait for its reader: not on this thread
    for (auto& r : unusable) PostFn(TID_FILE, [r] {});
    PostFn(TID_UI, [] { FillSpares(); });
    return taken;
}

void EndSpareRenderHosts()
{
    std::deque<std::shared_ptr<RenderHost>> spares;
    {
        std::lock_guard<std::mutex> g(g_sparesLock);
        g_sparesEnded = true;
        spares.swap(g_spares);
    }
    spares.clear();
}

}  // namespace cefimpl
