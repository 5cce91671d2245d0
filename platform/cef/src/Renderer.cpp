// The render process: its loop over the pipe, the browsers it serves, and
// page events. A page's documents and frames are in RenderDocuments.cpp, the
// frames of the browser process in RenderDispatch.cpp.
#include "RenderPage.h"

#include <duktape.h>

#include <exception>

using namespace cefimpl;

namespace cefimpl {
std::map<int, CefRefPtr<RenderBrowser>> g_browsers;
RenderProcess* g_process = nullptr;

void CollectPages(Page* root, std::vector<Page*>* out)
{
    out->push_back(root);
    for (auto& c : root->children) CollectPages(c.get(), out);
}

// The document whose script context owns the heap (natives run in it).
Page* PageOf(duk_context* ctx)
{
    RenderBrowser* b = BrowserOf(CefV8Context::GetCurrentContext());
    if (!b) return nullptr;
    for (Page* p : b->Pages())
        if (ContextHeap(p->context) == ctx) return p;
    return nullptr;
}

Page* PageOfContext(CefRefPtr<CefV8Context> ctx)
{
    RenderBrowser* b = BrowserOf(ctx);
    if (!b) return nullptr;
    for (Page* p : b->Pages())
        if (p->context.get() && p->context->IsSame(ctx)) return p;
    return nullptr;
}

RenderBrowser* BrowserOf(CefRefPtr<CefV8Context> ctx)
{
    if (!ctx.get()) return nullptr;
    CefRefPtr<CefBrowser> b = ctx->GetBrowser();
    if (!b.get()) return nullptr;
    auto it = g_browsers.find(b->GetIdentifier());
    return it == g_browsers.end() ? nullptr : it->second.get();
}

}  // namespace cefimpl

namespace cefimpl {

CefRefPtr<CefRenderProcessHandler> Handler() { return g_process ? g_process->handler : nullptr; }

// Runs after every piece of page work: the view follows the document.
void AfterTurn(RenderBrowser* b)
{
    if (!b || (!b->page && b->roots.empty())) return;
    SendView(b);
    // between turns only: no script or page work holds a node then
    if (CefV8Context::InContext()) return;
    for (Page* p : b->Pages())
        p->doc.Sweep([p](int id) { return p->listeners.count(id) > 0 || p->doc.focused == id; },
                     [p](int id) { p->listeners.erase(id); });
}

bool DispatchEvent(Page* p, Node* target, const std::string& type, int key)
{
    RenderBrowser* b = p->browser;
    std::string result;
    bool notPrevented = true;
    // the handlers run in the context of the document that holds the node
    if (CallGlobal(p->context, "__dispatch", {std::to_string(target ? target->id : -1), type, std::to_string(key)}, &result))
        notPrevented = result != "false";
    // native listeners, from the target up
    for (Node* n = target; n && b->Holds(p); n = n->parent) {
        auto found = p->listeners.find(n->id);
        if (found == p->listeners.end()) continue;
        auto listeners = found->second;
        for (auto& l : listeners) {
            if (l.first != type) continue;
            CefRefPtr<DOMEventImpl> ev = new DOMEventImpl(p, type, target, n);
            l.second->HandleEvent(ev.get());
        }
    }
    return notPrevented;
}

void Focus(Page* p, Node* n)
{
    RenderBrowser* b = p->browser;
    int id = n ? n->id : 0;
    if (p->doc.focused == id) return;
    p->doc.focused = id;
    // The browser learns the new state before any message the handler sends
    // about it: a key that follows such a message must find it there.
    ByteWriter w;
    w.U8(R_FOCUS_EDITABLE);
    w.I32(b->GetIdentifier());
    w.U8(p->doc.Editable(n) ? 1 : 0);
    g_process->Send(w.data());
    CefRefPtr<CefRenderProcessHandler> h = Handler();
    CefRefPtr<CefDOMNode> dn = n ? new DOMNodeImpl(p, n) : nullptr;
    if (h.get()) h->OnFocusedNodeChanged(b, p->frame.get(), dn);
}

std::string UrlEncode(const std::string& s)
{
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') out += (char)c;
        else if (c == ' ') out += '+';
        else { snprintf(buf, sizeof(buf), "%%%02X", c); out += buf; }
    }
    return out;
}

void SubmitForm(Page* p, Node* form, Node* submitter)
{
    RenderBrowser* b = p->browser;
    if (!DispatchEvent(p, form, "submit") || !b->Holds(p)) return;
    std::vector<Node*> controls;
    FindInTree(form, [&](Node* c) {
        if (c != form && c->type == 1 && (c->tag == "input" || c->tag == "textarea" || c->tag == "select" || c->tag == "button"))
            controls.push_back(c);
        return false;
    });
    std::string body;
    for (Node* c : controls) {
        const std::string* name = c->Attr("name");
        if (!name || name->empty() || c->Attr("disabled")) continue;
        const std::string* t = c->Attr("type");
        std::string type = t ? ToLowerAscii(*t) : (c->tag == "button" ? "submit" : "text");
        if ((type == "submit" || type == "button" || type == "reset" || type == "image") && c != submitter) continue;
        if ((type == "checkbox" || type == "radio") && !c->Attr("checked")) continue;
        std::string v = p->doc.ControlValue(c);
        if ((type == "checkbox" || type == "radio") && !c->Attr("value")) v = "on";
        if (!body.empty()) body += "&";
        body += UrlEncode(*name) + "=" + UrlEncode(v);
    }
    const std::string* m = form->Attr("method");
    std::string method = m ? ToLowerAscii(*m) : "get";
    const std::string* a = form->Attr("action");
    std::string action = ResolveUrl(p->doc.url, a ? *a : p->doc.url);
    if (method == "post") {
        NavigateFrame(p, action, "POST", body, "application/x-www-form-urlencoded");
    } else {
        std::string base = action.substr(0, action.find('?'));
        NavigateFrame(p, base + "?" + body);
    }
}

void Click(Page* p, Node* n)
{
    RenderBrowser* b = p->browser;
    if (p->doc.Editable(n) || n->tag == "button" || n->tag == "input" || n->tag == "select") Focus(p, n);
    const std::string* t = n->Attr("type");
    std::string type = t ? ToLowerAscii(*t) : (n->tag == "button" ? "submit" : "");
    if (n->tag == "input" && type == "checkbox") {
        if (n->Attr("checked")) n->RemoveAttr("checked"); else n->SetAttr("checked", "");
    }
    if (!DispatchEvent(p, n, "click") || !b->Holds(p)) return;
    if ((n->tag == "button" || n->tag == "input") && type == "submit") {
        for (Node* f = n->parent; f; f = f->parent) if (f->tag == "form") { SubmitForm(p, f, n); return; }
    }
    for (Node* a = n; a; a = a->parent) {
        if (a->tag == "a" && a->Attr("href")) { NavigateFrame(p, ResolveUrl(p->doc.url, *a->Attr("href"))); return; }
    }
}

}  // namespace cefimpl

// ---------------------------------------------------------------------------
// Frames of the render side
Page* RenderFrame::page()
{
    if (!browser_) return nullptr;
    return childId_ ? page_ : browser_->page.get();
}
void RenderFrame::GetSource(CefRefPtr<CefStringVisitor> visitor)
{
    Page* p = page();
    if (p && visitor.get()) visitor->Visit(p->doc.source);
}
void RenderFrame::GetText(CefRefPtr<CefStringVisitor> visitor)
{
    Page* p = page();
    if (p && visitor.get()) visitor->Visit(PageText(p));
}
void RenderFrame::LoadRequest(CefRefPtr<CefRequest> request)
{
    if (request.get()) LoadURL(request->GetURL());
}
void RenderFrame::LoadURL(const CefString& url)
{
    if (!browser_) return;
    if (!childId_) browser_->Navigate(url.ToString());
    else if (page_) NavigateFrame(page_, url.ToString());
}
void RenderFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line)
{
    Page* p = page();
    if (p && p->context.get()) RunScript(p->context, code.ToString(), script_url.ToString(), start_line);
}
int64 RenderFrame::GetIdentifier()
{
    if (childId_) return browser_ ? childId_ : 0;
    return browser_ ? MainFrameIdOf(browser_->GetIdentifier()) : 0;
}
CefString RenderFrame::GetURL()
{
    Page* p = page();
    return p ? CefString(p->doc.url) : CefString();
}
CefString RenderFrame::GetSecurityOrigin()
{
    Page* p = page();
    return p ? CefString(p->origin) : CefString();
}
bool RenderFrame::IsStartedByOtherOrigin()
{
    Page* p = page();
    return !p || p->startedElsewhere;
}
CefRefPtr<CefFrame> RenderFrame::GetParent()
{
    if (childId_ && page_ && page_->root && browser_) {
        if (page_->above && !page_->above->empty()) return new RemoteFrame(browser_, page_->above, 0);
        auto parent = std::make_shared<FrameChain>(1, std::make_pair(page_->remoteParent, std::string()));
        return new RemoteFrame(browser_, parent, 0);
    }
    return childId_ && page_ && page_->parent ? page_->parent->frame.get() : nullptr;
}
CefRefPtr<CefBrowser> RenderFrame::GetBrowser() { return browser_; }
CefRefPtr<CefV8Context> RenderFrame::GetV8Context()
{
    Page* p = page();
    return p ? p->context : nullptr;
}
void RenderFrame::VisitDOM(CefRefPtr<CefDOMVisitor> visitor)
{
    Page* p = page();
    if (!p || !visitor.get()) return;
    CefRefPtr<DOMDocumentImpl> doc = new DOMDocumentImpl(p);
    visitor->Visit(doc.get());
    AfterTurn(browser_);
}

namespace cefimpl {

void OnUncaught(CefRefPtr<CefV8Context> ctx, CefRefPtr<CefV8Exception> e)
{
    RenderBrowser* b = BrowserOf(ctx);
    Page* p = PageOfContext(ctx);
    if (!b || !p) return;
    p->AddLog(e->GetMessage().ToString());
    ByteWriter w;
    w.U8(R_CONSOLE);
    w.I32(b->GetIdentifier());
    w.Str(e->GetMessage().ToString());
    w.Str(e->GetScriptResourceName().ToString());
    w.I32(e->GetLineNumber());
    w.I64(p->frame->GetIdentifier());   // whose line it is: the browser process knows it by its record
    g_process->Send(w.data());
    CefRefPtr<CefRenderProcessHandler> h = Handler();
    if (h.get() && g_process->uncaughtStackSize > 0) {
        CefRefPtr<CefV8StackTrace> st = CefV8StackTrace::GetCurrent(g_process->uncaughtStackSize);
        h->OnUncaughtException(b, p->frame.get(), ctx, e, st);
    }
}

void OnScriptStopped(CefRefPtr<CefV8Context> ctx, const char* why)
{
    Page* p = PageOfContext(ctx);
    if (!p) return;
    // the frame's page stays as it is, without script: nothing of it is due any more
    p->timers.clear();
    p->permissionAsks.clear();
    static RefusalLine stopped;
    stopped.Write("page %.200s: %s: the page's script is stopped", p->doc.url.c_str(), why);
    ConsoleMessage(p, std::string("Script of the page stopped: ") + why, 0);
}

RenderProcess* RenderProcess::Get() { return g_process; }

bool RenderProcess::Send(const std::string& body) { return channel.Send(body); }

bool RenderProcess::WaitReply(uint8_t kind, int req, std::string* body, DWORD timeoutMs)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        {
            std::lock_guard<std::mutex> g(inboxLock);
            while (!inbox.empty()) {
                std::string f = std::move(inbox.front());
                inbox.pop_front();
                ByteReader r(f);
                if (r.U8() == kind && r.I32() == req && r.ok()) { *body = std::move(f); return true; }
                deferred.push_back(std::move(f));
            }
            if (broken) return false;
        }
        DWORD wait = INFINITE;
        if (timeoutMs != INFINITE) {
            const ULONGLONG passed = GetTickCount64() - start;
            if (passed >= timeoutMs) {
                static RefusalLine givenUp;
                givenUp.Write("render: no answer %d to request %d in %lu ms: given up", kind, req, timeoutMs);
                abandoned.insert(std::make_pair(kind, req));
                return false;
            }
            wait = (DWORD)(timeoutMs - passed);
        }
        WaitForSingleObject(inboxEvent, wait);
    }
}

bool RenderProcess::DropLate(uint8_t kind, int req) { return abandoned.erase(std::make_pair(kind, req)) > 0; }

// Tests hold a render process at one moment of its life: the variable names
// N, the test creates the events N-held and N-go, and the first process to
// reach that moment signals the first and waits (bounded) for the second.
//   CEF_HOLD_RENDER_LAUNCH     before it connects to the browser process;
//   CEF_HOLD_RENDER_CONNECTED  connected, before it takes its first browser;
//   CEF_HOLD_RENDER_END        as CONNECTED, and then it ends at once, as a
//                              render process that crashed would.
bool HoldForTests(const wchar_t* variable)
{
    const DWORD kHoldMs = 60000;
    wchar_t name[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableW(variable, name, MAX_PATH);
    if (n == 0 || n >= MAX_PATH - 8) return false;
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, (std::wstring(name) + L"-held").c_str());
    if (!held) return false;
    // once: a render process started after the held one runs freely
    bool first = WaitForSingleObject(held, 0) == WAIT_TIMEOUT;
    if (first) {
        HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (std::wstring(name) + L"-go").c_str());
        SetEvent(held);
        if (go) {
            WaitForSingleObject(go, kHoldMs);
            CloseHandle(go);
        }
    }
    CloseHandle(held);
    return first;
}

// The process ends with the script of a child frame under way (a fault it
// reached in a native): the browser process hears of which, so the page is
// loaded again without that frame's site, which would end it again.
void ReportEndingFrame()
{
    if (!g_process) return;
    CefRefPtr<CefV8Context> ctx = CefV8Context::GetCurrentContext();
    CefRefPtr<CefFrame> frame = ctx.get() ? ctx->GetFrame() : nullptr;
    CefRefPtr<CefBrowser> b = ctx.get() ? ctx->GetBrowser() : nullptr;
    if (!frame.get() || !b.get() || frame->IsMain()) return;
    ByteWriter w;
    w.U8(R_ENDED_IN_FRAME);
    w.I32(b->GetIdentifier());
    w.Str(frame->GetURL().ToString().substr(0, 2048));
    g_process->Send(w.data());
}

// The process serves its pages only while this thread runs their script.
// Where a thread whose stack overflowed ends alone (Wine ends only that
// thread), the process would live on with pages that never answer: it ends
// with it, so the browser learns that its render process has gone.
void EndWithScriptThread()
{
    HANDLE thread = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread,
                         SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, 0))
        return;
    std::thread([thread] {
        WaitForSingleObject(thread, INFINITE);
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        LogLine("render: the script thread ended (code 0x%lx): the process ends", code);
        ReportEndingFrame();
        // a code the browser reads as a crash
        TerminateProcess(GetCurrentProcess(), code >= 0xC0000000 ? code : 0xC0000001);
    }).detach();
}

int RunRenderProcess(CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> cmd)
{
    EndWithScriptThread();
    static std::terminate_handler s_terminate = std::set_terminate([] {
        ReportEndingFrame();
        if (s_terminate) s_terminate();
        abort();
    });
    HoldForTests(L"CEF_HOLD_RENDER_LAUNCH");
    static RenderProcess process;
    g_process = &process;
    process.app = app;
    process.handler = app.get() ? app->GetRenderProcessHandler() : nullptr;
    process.inboxEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    process.uncaughtStackSize = atoi(cmd->GetSwitchValue("uncaught-exception-stack-size").ToString().c_str());
    // Tests of a render process without its browser shorten the attempts
    // (the switch "channel-attempts"); the browser never passes it.
    int attempts = atoi(cmd->GetSwitchValue("channel-attempts").ToString().c_str());
    if (attempts <= 0) attempts = Channel::kConnectAttempts;
    if (!process.channel.Connect(cmd->GetSwitchValue("channel").ToWString(), attempts)) return 2;
    std::thread reader([] {
        std::string body;
        for (;;) {
            bool ok = g_process->channel.Receive(&body);
            {
                std::lock_guard<std::mutex> g(g_process->inboxLock);
                try {
                    if (ok) g_process->inbox.push_back(std::move(body));
                } catch (const std::bad_alloc&) {
                    ok = false;   // out of memory: the process ends as its pipe broke
                }
                if (!ok) g_process->broken = true;
            }
            SetEvent(g_process->inboxEvent);
            if (!ok) return;
            body = std::string();
        }
    });
    bool initialised = false;
    int exitCode = 0;
    for (;;) {
        std::string frame;
        bool have = false, broken = false;
        if (!process.deferred.empty()) {
            frame = std::move(process.deferred.front());
            process.deferred.pop_front();
            have = true;
        } else {
            std::lock_guard<std::mutex> g(process.inboxLock);
            if (!process.inbox.empty()) {
                frame = std::move(process.inbox.front());
                process.inbox.pop_front();
                have = true;
            } else {
                broken = process.broken;
            }
        }
        if (!have) {
            if (broken) break;
            DWORD wait = initialised ? NextTimerWait() : INFINITE;
            if (WaitForSingleObject(process.inboxEvent, wait) == WAIT_TIMEOUT) {
                FireDueTimers();
                RunFrameNavigations();
            }
            continue;
        }
        if (!initialised) {
            ByteReader r(frame);
            if (r.U8() != F_INIT) continue;   // nothing may come before the start-up frame
            CefRefPtr<CefListValue> extra = ReadList(r);
            if (!extra.get()) extra = CefListValue::Create();
            process.uncaughtStackSize = std::max(process.uncaughtStackSize, (int)r.I32());
            initialised = true;
            if (process.handler.get()) {
                process.handler->OnRenderThreadCreated(extra);
                process.handler->OnWebKitInitialized();
            }
            HoldForTests(L"CEF_HOLD_RENDER_CONNECTED");
            if (HoldForTests(L"CEF_HOLD_RENDER_END")) ExitProcess(3);
            continue;
        }
        if (!HandleFrame(frame)) break;
        FireDueTimers();
        RunFrameNavigations();
    }
    // the browser went away: release what is left
    for (auto& kv : std::map<int, CefRefPtr<RenderBrowser>>(g_browsers)) {
        ReleasePage(kv.second.get());
        if (process.handler.get()) process.handler->OnBrowserDestroyed(kv.second.get());
    }
    g_browsers.clear();
    process.channel.Close();
    reader.join();
    return exitCode;
}

}  // namespace cefimpl
