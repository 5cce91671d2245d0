// The render process: the frames the browser process sends, one handler per
// kind, and the pages' timers.
#include "RenderPage.h"

#include <duktape.h>

namespace cefimpl {

// The embedder's calls under way: ExecuteJavaScript and process messages
// from the browser process.
int g_embedderCalls = 0;   // main thread only
// A count rather than a flag, so calls can nest: when an inner one ends the count falls from 2 to
// 1 and the outer one still shows. The destructor lowers it on each way out of the scope.
struct EmbedderCall {
    EmbedderCall() { ++g_embedderCalls; }
    ~EmbedderCall() { --g_embedderCalls; }
};

// True only for a main frame's page while an EmbedderCall is alive. A child frame's page gets
// false even then, and so does a null page.
bool EmbedderAsks(Page* p) { return g_embedderCalls > 0 && p && p->IsMain(); }

// Gives a bare pointer that holds no reference. A caller that goes on to run handlers or script
// takes a CefRefPtr of its own first, as HandleFrame does with keep.
RenderBrowser* Find(int id)
{
    auto it = g_browsers.find(id);
    return it == g_browsers.end() ? nullptr : it->second.get();
}

// Frames for one browser, one handler per kind. A handler returns false when
// the frame ended without a script turn (refused, or answered at once).
namespace {

bool OnNavigateFrame(RenderBrowser* b, int id, ByteReader& r)
{
    // Declarators are initialised left to right, so url is read before mime. Reading both as
    // arguments of one call would leave that order open.
    std::string url = r.Str(), mime = r.Str();
    int status = r.I32();
    std::string page = r.Str();
    int loadId = r.I32();
    if (!r.ok()) { LogLine("render: malformed navigation refused"); return false; }
    CefRefPtr<CefRenderProcessHandler> h = Handler();
    if (h.get()) {
        CefRefPtr<CefRequest> req = CefRequest::Create();
        req->SetURL(url);
        // True from the handler cancels the navigation. The current document stays, and the
        // browser process still gets a load end, with status 0 and the same loadId, so the load it
        // started does not stay open.
        if (h->OnBeforeNavigation(b, b->GetMainFrame(), req, NAVIGATION_OTHER, false)) {
            ByteWriter w;   // the navigation ends without a page
            w.U8(R_LOAD_END);
            w.I32(id);
            w.Str(url);
            w.I32(0);
            w.I32(loadId);
            g_process->Send(w.data());
            return false;
        }
    }
    LoadPage(b, url, mime, status, page, loadId);
    return true;
}

bool OnProcessMessageFrame(RenderBrowser* b, int, ByteReader& r)
{
    CefString name = r.WStr();
    CefRefPtr<CefListValue> args = ReadList(r);
    if (!r.ok() || !args.get()) { LogLine("render: malformed process message refused"); return false; }
    SetReadOnly(args);
    CefRefPtr<CefRenderProcessHandler> h = Handler();
    // Lives until the function returns, so EmbedderAsks holds for whatever the handler does in the
    // main page during this call.
    EmbedderCall embedder;
    if (h.get()) h->OnProcessMessageReceived(b, PID_BROWSER, MakeMessage(name, args));
    return true;
}

bool OnExecuteJsFrame(RenderBrowser* b, int, ByteReader& r)
{
    std::string code = r.Str(), url = r.Str();
    int line = r.I32();
    EmbedderCall embedder;
    if (r.ok() && b->page && b->page->context.get()) RunScript(b->page->context, code, url.empty() ? b->page->doc.url : url, line);
    return true;
}

bool OnGetTextFrame(RenderBrowser* b, int id, ByteReader& r)
{
    int req = r.I32();
    bool source = r.U8() != 0;
    if (!r.ok()) return false;
    ByteWriter w;
    w.U8(R_TEXT);
    w.I32(id);
    w.I32(req);
    // The answer goes out even without a page, as an empty text, so that the request is not left
    // waiting.
    w.Str(!b->page ? std::string() : source ? b->page->doc.source : PageText(b->page.get()));
    g_process->Send(w.data());
    return true;
}

// A real click: the document it lands in has had a user gesture from now on.
bool OnClickFrame(RenderBrowser* b, int, ByteReader& r)
{
    int node = r.I32();
    int64 frame = r.I64();
    if (!r.ok()) return true;
    for (Page* p : b->Pages()) {
        // A frame of 0 means the main page, so child pages are skipped. Any other value skips the
        // main page and every child with a different identifier: with 7, only the child page whose
        // identifier is 7 passes.
        if (frame ? p->IsMain() || p->frame->GetIdentifier() != frame : !p->IsMain()) continue;
        if (Node* n = p->doc.Find(node)) {
            // Set before the click is dispatched, so script run by the click already sees the
            // gesture.
            p->activated = true;
            Click(p, n);
        }
        break;
    }
    return true;
}

bool OnKeyFrame(RenderBrowser* b, int, ByteReader& r)
{
    int type = r.I32(), key = r.I32(), ch = r.I32();
    // Reads past a field that has no use here; it still has to be taken before r.ok() judges the
    // whole frame.
    r.I32();
    if (!r.ok() || !b->page) return false;
    Page* p = b->page.get();
    Node* f = p->doc.Find(p->doc.focused);
    if (type == KEYEVENT_RAWKEYDOWN) {
        DispatchEvent(p, f ? f : p->doc.FirstTag("body"), "keydown", key);
    } else if (type == KEYEVENT_CHAR && f && p->doc.Editable(f)) {
        std::string v = p->doc.ControlValue(f);
        // Backspace removes one UTF-8 character, not one byte: continuation bytes (10xxxxxx) go
        // first, then the lead byte. For C3 A9 the loop drops A9 and the next line drops C3.
        if (ch == 8) {
            while (!v.empty() && ((unsigned char)v.back() & 0xC0) == 0x80) v.pop_back();
            if (!v.empty()) v.pop_back();
        } else if (ch == 13) {
            // Enter submits the nearest enclosing form and leaves the value alone; the return
            // below skips the input event.
            for (Node* form = f->parent; form; form = form->parent)
                if (form->tag == "form") { SubmitForm(p, form, nullptr); break; }
            return true;
        } else if (ch >= 32) {
            v += CefString(std::wstring(1, (wchar_t)ch)).ToString();
        }
        f->value = v;
        f->valueSet = true;
        DispatchEvent(p, f, "input");
    }
    return true;
}

bool OnGeoResultFrame(RenderBrowser* b, int, ByteReader& r)
{
    int req = r.I32();
    bool allowed = r.U8() != 0;
    if (!r.ok()) return true;
    // the answer goes to the frame that asked
    for (Page* p : b->Pages()) {
        // erase returns how many entries it removed, so this both finds the page that asked and
        // uses up the request: a second answer with the same id reaches no page.
        if (!p->permissionAsks.erase(req)) continue;
        CallGlobal(p->context, "__permResult", {std::to_string(req), allowed ? "1" : ""}, nullptr);
        break;
    }
    return true;
}

bool OnBeforeUnloadFrame(RenderBrowser* b, int id, ByteReader& r)
{
    int req = r.I32();
    bool isReload = r.U8() != 0;
    std::string message;
    // Without a page or context the message stays empty and the reply below carries 0, so the
    // browser process still gets its answer.
    if (b->page && b->page->context.get()) CallGlobal(b->page->context, "__beforeUnload", {}, &message);
    ByteWriter w;
    w.U8(R_BEFORE_UNLOAD_DONE);
    w.I32(id);
    w.I32(req);
    w.U8(message.empty() ? 0 : 1);
    w.Str(message);
    w.U8(isReload ? 1 : 0);
    g_process->Send(w.data());
    return true;
}

bool OnLoadFrameFrame(RenderBrowser* b, int, ByteReader& r)
{
    const int64 frame = r.I64(), parent = r.I64();
    const int depth = r.I32();
    const int sandbox = (int)r.U32();
    const std::string url = r.Str();
    r.Str();   // the type: a frame's document is read as HTML
    const std::string body = r.Str();
    const uint32_t n = r.U32();
    auto above = std::make_shared<FrameChain>();
    for (uint32_t i = 0; i < n && i < 8 && r.ok(); ++i) {
        const int64 id = r.I64();
        above->push_back({id, r.Str()});
    }
    // A longer chain is refused, not cut short. With n = 9 the loop stops after eight entries, and
    // the ninth would be read as the initiator.
    if (n > 8) return false;
    const std::string initiator = r.Str();
    // The chain runs from the nearest frame upwards: its first entry must be the parent named
    // above, and its last is the one compared with the main frame.
    if (!r.ok() || above->empty() || above->front().first != parent) return false;
    if (above->back().first == MainFrameIdOf(b->GetIdentifier()))
        b->mainChain = std::make_shared<FrameChain>(1, above->back());
    return LoadFrameDocument(b, frame, parent, depth, sandbox, url, body, above, initiator);
}

bool OnFrameDetachFrame(RenderBrowser* b, int, ByteReader& r)
{
    const int64 frame = r.I64();
    if (!r.ok()) return false;
    DetachFrame(b, frame);
    return true;
}

// The browser process asks whether the thread is free: the answer comes
// only from between runs of script.
bool OnPingFrame(RenderBrowser*, int id, ByteReader& r)
{
    const int seq = r.I32();
    ByteWriter w;
    w.U8(R_PONG);
    w.I32(id);
    w.I32(seq);
    g_process->Send(w.data());
    return false;
}

// Searched in order by HandleFrame for kinds its switch does not take. A new kind needs a row
// here, or it is only logged as unexpected.
const struct {
    uint8_t kind;
    bool (*handle)(RenderBrowser* b, int id, ByteReader& r);
} kBrowserFrames[] = {
    {F_NAVIGATE, OnNavigateFrame},     {F_PROCESS_MESSAGE, OnProcessMessageFrame},
    {F_EXECUTE_JS, OnExecuteJsFrame},  {F_GET_TEXT, OnGetTextFrame},
    {F_CLICK, OnClickFrame},           {F_KEY, OnKeyFrame},
    {F_GEO_RESULT, OnGeoResultFrame},  {F_BEFORE_UNLOAD, OnBeforeUnloadFrame},
    {F_LOAD_FRAME, OnLoadFrameFrame},  {F_FRAME_DETACH, OnFrameDetachFrame},
    {F_PING, OnPingFrame},
};

}  // namespace

// Returns false when the process should end.
bool HandleFrame(const std::string& body)
{
    ByteReader r(body);
    uint8_t kind = r.U8();
    CefRefPtr<CefRenderProcessHandler> h = Handler();
    switch (kind) {
    case F_BROWSER_CREATED: {
        int id = r.I32();
        bool popup = r.U8() != 0;
        const int slot = r.I32();
        const std::string site = r.Str();
        // A refused creation returns true, as false would end the process. An id already in use
        // keeps its present browser.
        if (!r.ok() || Find(id) || slot < 0 || slot > kMaxProcessSlots) return true;
        CefRefPtr<RenderBrowser> b = new RenderBrowser(id, popup);
        b->slot = slot;
        b->site = site;
        g_browsers[id] = b;
        if (h.get()) h->OnBrowserCreated(b.get());
        return true;
    }
    case F_BROWSER_DESTROYED: {
        int id = r.I32();
        RenderBrowser* b = Find(id);
        if (!b) return true;
        // Holds the browser past the erase from g_browsers. The page is released and the handler
        // told while the browser can still be found there.
        CefRefPtr<RenderBrowser> keep = b;
        ReleasePage(b);
        if (h.get()) h->OnBrowserDestroyed(b);
        g_browsers.erase(id);
        // The process ends with its last browser.
        return !g_browsers.empty();
    }
    case F_INIT: return true;   // handled at start-up
    default: break;
    }
    int id = r.I32();
    // Must come before the browser lookup: in an answer this field is a request id, and request 5
    // could otherwise be taken for browser 5.
    if (r.ok() && g_process->DropLate(kind, id)) return true;   // an answer given up on: its request id
    RenderBrowser* b = Find(id);
    if (!r.ok() || !b) {
        LogLine("render: frame %d for unknown browser %d refused", kind, id);
        return true;
    }
    CefRefPtr<RenderBrowser> keep = b;
    bool turned = true;
    bool known = false;
    for (const auto& f : kBrowserFrames) {
        if (f.kind == kind) {
            known = true;
            turned = f.handle(b, id, r);
            break;
        }
    }
    if (!known) LogLine("render: unexpected frame kind %d", kind);
    // Looked up again instead of using b, since the handler may have run script and the browser
    // may have left the map by now.
    if (turned) AfterTurn(Find(id));
    return true;
}

void FireDueTimers()
{
    // Walks a copy, so callbacks may add or remove browsers without upsetting the loop, and the
    // copy's references keep each browser alive through its turn.
    for (auto& kv : std::map<int, CefRefPtr<RenderBrowser>>(g_browsers)) {
        RenderBrowser* b = kv.second.get();
        bool fired = false;
        // each document's timers run in its own context
        for (Page* p : b->Pages()) {
            if (!b->Holds(p)) continue;
            ULONGLONG now = GetTickCount64();
            // Due ids are gathered first because callbacks can change p->timers. A timer set by
            // one of them waits for the next call, even with no delay, so this loop ends.
            std::vector<int> due;
            for (auto& t : p->timers) if (t.second <= now) due.push_back(t.first);
            for (int id : due) {
                // An earlier callback may have navigated the page away; p must not be touched once
                // the browser no longer holds it.
                if (!b->Holds(p)) break;
                // Erased before the call, so each entry fires once, and an entry the callback sets
                // under the same id survives.
                p->timers.erase(id);
                CallGlobal(p->context, "__fireTimer", {std::to_string(id)}, nullptr);
                fired = true;
            }
        }
        if (fired) AfterTurn(b);
    }
}

DWORD NextTimerWait()
{
    // Waiting frame navigations must be carried out between turns, so the loop is not to sleep at
    // all.
    if (FrameNavigationsWaiting()) return 0;
    ULONGLONG next = ~0ULL;
    for (auto& kv : g_browsers)
        for (Page* p : kv.second->Pages())
            for (auto& t : p->timers) next = std::min(next, t.second);
    if (next == ~0ULL) return INFINITE;
    ULONGLONG now = GetTickCount64();
    // An overdue timer gives 0; subtracting there would wrap, as the values are unsigned. Longer
    // waits are capped: a timer 90000 ms away gives 60000, and the remainder is worked out at the
    // next call.
    return next <= now ? 0 : (DWORD)std::min<ULONGLONG>(next - now, 60000);
}

}  // namespace cefimpl
