// The script engine API of the render process over Duktape: its contexts,
// their heaps and the bound of their runs. Values are in ScriptValues.cpp,
// native handlers, accessors and extensions in ScriptNatives.cpp; what they
// share, and the jump rules they keep, in ScriptEngine.h.
#include "ScriptEngine.h"

using namespace cefimpl;
using namespace cefimpl::script;

namespace {

// One run of a frame's script (its document's scripts, a timer, a handler,
// a call into the page) may hold the thread this long before it is
// interrupted and its context stopped: far above what a page's own work takes,
// even on a busy machine. The time it waits for the user at a dialog or for
// the embedder inside the embedder's functions is not counted. A frame of
// another site runs in a process of its own, which the browser process bounds.
const ULONGLONG kRunBoundMs = 10000;

// A frame's script heap holds at most this much: past it the allocation
// fails and the context is stopped, so no frame takes the memory of the
// process (a 32-bit one, shared by every frame) from the others.
const size_t kHeapBound = (size_t)64 << 20;

const char kStoppedForTime[] = "a run of its script took more than 10 s";
const char kStoppedForHeap[] = "its script heap passed its bound";
}  // namespace

namespace cefimpl {
namespace script {

std::vector<ContextImpl*> g_entered;

bool SafeDo(duk_context* ctx, int nargs, int nrets, void (*fn)(duk_context*, void*), void* arg, bool keepError)
{
    struct Thunk { void (*fn)(duk_context*, void*); void* arg; } t = {fn, arg};
    duk_int_t rc = duk_safe_call(
        ctx,
        [](duk_context* c, void* u) -> duk_ret_t {
            Thunk* th = (Thunk*)u;
            th->fn(c, th->arg);
            return 1;
        },
        &t, nargs, 1);
    if (rc != DUK_EXEC_SUCCESS) {
        if (!keepError) duk_pop(ctx);
        return false;
    }
    if (nrets == 0) duk_pop(ctx);
    return true;
}
CefRefPtr<V8ExceptionImpl> ExceptionFromError(duk_context* ctx)
{
    CefRefPtr<V8ExceptionImpl> e = new V8ExceptionImpl();
    if (duk_is_object(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "lineNumber");
        e->line = duk_is_number(ctx, -1) ? (int)duk_get_number(ctx, -1) : 0;
        duk_pop(ctx);
        duk_get_prop_string(ctx, -1, "fileName");
        if (duk_is_string(ctx, -1)) e->resource = duk_get_string(ctx, -1);
        duk_pop(ctx);
    }
    duk_dup_top(ctx);
    e->message = std::string("Uncaught ") + duk_safe_to_string(ctx, -1);
    duk_pop(ctx);
    return e;
}
ContextImpl* FromHeap(duk_context* ctx)
{
    duk_memory_functions f;
    duk_get_memory_functions(ctx, &f);
    return (ContextImpl*)f.udata;
}

ContextImpl* Current() { return g_entered.empty() ? nullptr : g_entered.back(); }
CefRefPtr<V8ValueImpl> NewValue(Kind k)
{
    CefRefPtr<V8ValueImpl> v = new V8ValueImpl();
    v->kind = k;
    return v;
}
// Wraps the value at idx (left in place).
CefRefPtr<V8ValueImpl> Wrap(ContextImpl* c, duk_idx_t idx)
{
    duk_context* ctx = c->heap;
    idx = duk_normalize_index(ctx, idx);
    CefRefPtr<V8ValueImpl> v = new V8ValueImpl();
    if (duk_is_undefined(ctx, idx)) { v->kind = K_UNDEF; return v; }
    if (duk_is_null(ctx, idx)) { v->kind = K_NULL; return v; }
    if (duk_is_boolean(ctx, idx)) { v->kind = K_BOOL; v->b = duk_get_boolean(ctx, idx) != 0; return v; }
    if (duk_is_number(ctx, idx)) { v->kind = K_NUMBER; v->d = duk_get_number(ctx, idx); return v; }
    if (duk_is_string(ctx, idx)) {
        duk_size_t n = 0;
        const char* p = duk_get_lstring(ctx, idx, &n);
        v->kind = K_STRING;
        v->s.assign(p ? p : "", n);
        return v;
    }
    if (!duk_is_object(ctx, idx)) { v->kind = K_UNDEF; return v; }
    if (duk_is_function(ctx, idx)) v->kind = K_FUNCTION;
    else if (duk_is_array(ctx, idx)) v->kind = K_ARRAY;
    else {
        v->kind = K_OBJECT;
        duk_get_global_string(ctx, "Date");
        bool isDate = duk_is_function(ctx, -1) && duk_instanceof(ctx, idx, -1);
        duk_pop(ctx);
        if (isDate) {
            v->kind = K_DATE;
            duk_dup(ctx, idx);
            duk_push_string(ctx, "getTime");
            if (duk_pcall_prop(ctx, -2, 0) == DUK_EXEC_SUCCESS) v->d = duk_get_number(ctx, -1);
            duk_pop_2(ctx);
        }
    }
    duk_dup(ctx, idx);
    v->ctx = c;
    v->ref = c->StashTop();
    duk_pop(ctx);
    return v;
}

// Pushes a value into ctx; values of another context push undefined.
void Push(ContextImpl* c, CefRefPtr<CefV8Value> value)
{
    duk_context* ctx = c->heap;
    V8ValueImpl* v = static_cast<V8ValueImpl*>(value.get());
    if (!v) { duk_push_undefined(ctx); return; }
    switch (v->kind) {
    case K_NULL: duk_push_null(ctx); return;
    case K_BOOL: duk_push_boolean(ctx, v->b); return;
    case K_NUMBER: duk_push_number(ctx, v->d); return;
    case K_STRING: duk_push_lstring(ctx, v->s.data(), v->s.size()); return;
    case K_OBJECT: case K_ARRAY: case K_FUNCTION: case K_DATE:
        if (v->ctx.get() == c && c->heap) { c->PushRef(v->ref); return; }
        if (v->kind == K_DATE) {
            // a date made outside any context: build it here
            duk_get_global_string(ctx, "Date");
            duk_push_number(ctx, v->d);
            if (duk_pnew(ctx, 1) != DUK_EXEC_SUCCESS) { duk_pop(ctx); duk_push_undefined(ctx); }
            return;
        }
        duk_push_undefined(ctx);
        return;
    default: duk_push_undefined(ctx); return;
    }
}

// Whether the context's script may run no more: stopped already, or its run
// past the bound now (it is stopped then). The engine asks every so
// many instructions, each native as it is called: a script that spends its
// time inside natives gets to the engine's own check too rarely.
bool PassedBound(ContextImpl* c)
{
    if (c->stopped) return true;
    if (!c->running) return false;   // the embedder's own value work, outside any run
    ULONGLONG now = GetTickCount64();
    if (!c->since) {   // script of a callback inside a wait: counted from here
        c->since = now;
        return false;
    }
    c->Count(now);
    if (c->runMs <= kRunBoundMs) return false;
    c->stopped = kStoppedForTime;
    return true;
}

duk_ret_t ThrowTimeout(duk_context* ctx)
{
    duk_push_error_object(ctx, DUK_ERR_RANGE_ERROR, "execution timeout");
    return duk_throw(ctx);
}
}  // namespace script
}  // namespace cefimpl

// Called by the engine every so many instructions of a heap's script (its
// user data is the context): true throws a RangeError there, and goes on
// doing so until the script has unwound to the embedder.
extern "C" duk_bool_t duk_exec_timeout_check(void* udata)
{
    ContextImpl* c = static_cast<ContextImpl*>(udata);
    return c && PassedBound(c);
}

namespace {

// The heap's memory, counted per context: each block carries its size.
const size_t kBlockHead = 8;   // keeps the engine's blocks 8-byte aligned

void* HeapAllocate(void* udata, duk_size_t size)
{
    ContextImpl* c = static_cast<ContextImpl*>(udata);
    if (size > kHeapBound - std::min(kHeapBound, c->heapBytes)) {
        // script of the frame asked for it: the engine throws, the frame stops.
        // The embedder's own work outside a run gets it, as it cannot fail.
        if (c->running) {
            if (!c->stopped) c->stopped = kStoppedForHeap;
            return nullptr;
        }
    }
    char* p = static_cast<char*>(malloc(size + kBlockHead));
    if (!p) return nullptr;
    *reinterpret_cast<size_t*>(p) = size;
    c->heapBytes += size;
    return p + kBlockHead;
}

void HeapFree(void* udata, void* ptr)
{
    if (!ptr) return;
    ContextImpl* c = static_cast<ContextImpl*>(udata);
    char* p = static_cast<char*>(ptr) - kBlockHead;
    c->heapBytes -= *reinterpret_cast<size_t*>(p);
    free(p);
}

void* HeapReallocate(void* udata, void* ptr, duk_size_t size)
{
    if (!ptr) return HeapAllocate(udata, size);
    if (size == 0) {
        HeapFree(udata, ptr);
        return nullptr;
    }
    ContextImpl* c = static_cast<ContextImpl*>(udata);
    char* p = static_cast<char*>(ptr) - kBlockHead;
    const size_t old = *reinterpret_cast<size_t*>(p);
    if (size > old && size - old > kHeapBound - std::min(kHeapBound, c->heapBytes) && c->running) {
        if (!c->stopped) c->stopped = kStoppedForHeap;
        return nullptr;
    }
    char* q = static_cast<char*>(realloc(p, size + kBlockHead));
    if (!q) return nullptr;
    *reinterpret_cast<size_t*>(q) = size;
    c->heapBytes = c->heapBytes - old + size;
    return q + kBlockHead;
}

void FatalHandler(void*, const char* msg)
{
    LogLine("script engine fatal error: %s", msg ? msg : "");
    ReportEndingFrame();
    ExitProcess(3);
}
}  // namespace

CefRefPtr<CefV8Value> ContextImpl::GetGlobal()
{
    if (!heap) return nullptr;
    duk_push_global_object(heap);
    CefRefPtr<CefV8Value> v = Wrap(this, -1).get();
    duk_pop(heap);
    return v;
}

bool ContextImpl::Eval(const CefString& code, CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception)
{
    if (!heap || stopped) return false;
    Entered e(this);
    std::string src = code.ToString();
    duk_push_string(heap, "eval");
    if (duk_pcompile_lstring_filename(heap, DUK_COMPILE_EVAL, src.data(), src.size()) != 0 ||
        duk_pcall(heap, 0) != DUK_EXEC_SUCCESS) {
        exception = ExceptionFromError(heap).get();
        duk_pop(heap);
        return false;
    }
    retval = Wrap(this, -1).get();
    duk_pop(heap);
    return true;
}
CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() { return Current(); }
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return Current(); }
bool CefV8Context::InContext() { return !g_entered.empty(); }
namespace cefimpl {
CefRefPtr<CefV8Context> NewScriptContext(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
{
    CefRefPtr<ContextImpl> c = new ContextImpl(browser, frame);
    c->heap = duk_create_heap(HeapAllocate, HeapReallocate, HeapFree, c.get(), FatalHandler);
    if (!c->heap) return nullptr;
    duk_context* h = c->heap;
    duk_push_global_stash(h);
    duk_push_object(h);
    duk_put_prop_string(h, -2, kRefsKey);
    duk_pop(h);
    return c.get();
}
duk_context* ContextHeap(CefRefPtr<CefV8Context> ctx)
{
    ContextImpl* c = static_cast<ContextImpl*>(ctx.get());
    return c ? c->heap : nullptr;
}

void ReleaseScriptContext(CefRefPtr<CefV8Context> ctx)
{
    ContextImpl* c = static_cast<ContextImpl*>(ctx.get());
    if (c) c->ReleaseHeap();
}

bool ScriptPassedBound(duk_context* heap)
{
    ContextImpl* c = heap ? FromHeap(heap) : nullptr;
    return c && PassedBound(c);
}

bool ScriptStopped(CefRefPtr<CefV8Context> ctx)
{
    ContextImpl* c = static_cast<ContextImpl*>(ctx.get());
    return c && c->stopped;
}

void StopScript(CefRefPtr<CefV8Context> ctx, const char* why)
{
    ContextImpl* c = static_cast<ContextImpl*>(ctx.get());
    if (!c || c->stopped) return;
    c->stopped = why;
    if (c->running) return;   // reported as its run ends
    c->stopReported = true;
    OnScriptStopped(ctx, why);
}

ScriptWait::ScriptWait(CefRefPtr<CefV8Context> ctx)
{
    ContextImpl* c = static_cast<ContextImpl*>(ctx.get());
    if (!c || !c->running || !c->since) return;
    c->Count(GetTickCount64());
    c->since = 0;
    context_ = ctx;
}

ScriptWait::~ScriptWait()
{
    ContextImpl* c = static_cast<ContextImpl*>(context_.get());
    if (!c) return;
    ULONGLONG now = GetTickCount64();
    c->Count(now);
    c->since = now;
}

bool RunScript(CefRefPtr<CefV8Context> ctx, const std::string& code, const std::string& file, int line)
{
    ContextImpl* c = static_cast<ContextImpl*>(ctx.get());
    if (!c || !c->heap || c->stopped) return false;
    duk_context* h = c->heap;
    Entered e(c);
    // leading line breaks keep the line numbers of scripts inside a page
    std::string src = line > 1 ? std::string((size_t)(line - 1), '\n') + code : code;
    duk_push_string(h, file.c_str());
    if (duk_pcompile_lstring_filename(h, 0, src.data(), src.size()) != 0 || duk_pcall(h, 0) != DUK_EXEC_SUCCESS) {
        ReportUncaught(ctx);
        return false;
    }
    duk_pop(h);
    return true;
}

void ReportUncaught(CefRefPtr<CefV8Context> ctx)
{
    ContextImpl* c = static_cast<ContextImpl*>(ctx.get());
    CefRefPtr<CefV8Exception> e = ExceptionFromError(c->heap).get();
    duk_pop(c->heap);
    OnUncaught(ctx, e);
}

CefRefPtr<CefV8Exception> ExceptionFromValue(CefRefPtr<CefV8Context> ctx, int idx)
{
    ContextImpl* c = static_cast<ContextImpl*>(ctx.get());
    duk_dup(c->heap, idx);
    CefRefPtr<CefV8Exception> e = ExceptionFromError(c->heap).get();
    duk_pop(c->heap);
    return e;
}

bool CallGlobal(CefRefPtr<CefV8Context> ctx, const char* name, const std::vector<std::string>& args,
                std::string* result)
{
    ContextImpl* c = static_cast<ContextImpl*>(ctx.get());
    if (!c || !c->heap || c->stopped) return false;
    duk_context* h = c->heap;
    Entered e(c);
    if (!duk_get_global_string(h, name) || !duk_is_function(h, -1)) { duk_pop(h); return false; }
    for (auto& a : args) duk_push_lstring(h, a.data(), a.size());
    if (duk_pcall(h, (duk_idx_t)args.size()) != DUK_EXEC_SUCCESS) {
        ReportUncaught(ctx);
        return false;
    }
    if (result) *result = duk_is_null_or_undefined(h, -1) ? std::string() : std::string(duk_safe_to_string(h, -1));
    duk_pop(h);
    return true;
}

}  // namespace cefimpl
