// The script engine API of the render process (contexts, values, native
// handlers, accessors, extensions) over Duktape. Duktape reports errors by
// long jumps, so no call that may throw runs with C++ objects on the frames
// between it and its catch point: those calls go through SafeDo or the
// protected call functions, and natives throw only after their C++ work.
// One file: its classes share the heap's hidden keys and these jump rules.
#include "Render.h"

#include <duktape.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

using namespace cefimpl;

namespace {

class ContextImpl;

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

// Contexts entered on the main thread, innermost last.
std::vector<ContextImpl*> g_entered;

const char kHandlerKey[] = DUK_HIDDEN_SYMBOL("cefh");
const char kNameKey[] = DUK_HIDDEN_SYMBOL("cefn");
const char kAccessorKey[] = DUK_HIDDEN_SYMBOL("cefa");
const char kUserDataKey[] = DUK_HIDDEN_SYMBOL("cefu");
const char kRefsKey[] = "refs";

// Runs fn(ctx) as a protected call; fn must keep no C++ objects with
// destructors alive while it calls Duktape. Returns false when it threw; the
// error is then on the stack top when keepError, else popped.
bool SafeDo(duk_context* ctx, int nargs, int nrets, void (*fn)(duk_context*, void*), void* arg, bool keepError = false)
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

class V8ExceptionImpl : public CefV8Exception
{
public:
    std::string message, sourceLine, resource;
    int line = 0;
    CefString GetMessage() override { return message; }
    CefString GetSourceLine() override { return sourceLine; }
    CefString GetScriptResourceName() override { return resource; }
    int GetLineNumber() override { return line; }
    int GetStartPosition() override { return 0; }
    int GetEndPosition() override { return 0; }
    int GetStartColumn() override { return 0; }
    int GetEndColumn() override { return 0; }
    IMPLEMENT_REFCOUNTING(V8ExceptionImpl);
};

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

class ContextImpl : public CefV8Context
{
public:
    ContextImpl(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) : browser_(browser), frame_(frame) {}
    ~ContextImpl() override { ReleaseHeap(); }

    duk_context* heap = nullptr;
    std::map<uint32_t, CefRefPtr<CefV8Handler>> handlers;
    std::map<uint32_t, CefRefPtr<CefV8Accessor>> accessors;
    std::map<uint32_t, CefRefPtr<CefBase>> userData;
    std::set<std::pair<uint32_t, std::string>> extensionNatives;   // declared "native function"s
    uint32_t nextId = 1;
    // The clock of the script bound (see Entered): runs of script nested
    // in this context, the start of the present counted stretch (0 while it
    // waits for the user or the embedder), the time counted in the present
    // outermost run, the bytes its heap holds, and why it runs no more script
    // (null while it may).
    int running = 0;
    ULONGLONG since = 0;
    ULONGLONG runMs = 0;
    size_t heapBytes = 0;
    const char* stopped = nullptr;
    bool stopReported = false;

    // Adds the stretch up to now to the run.
    void Count(ULONGLONG now)
    {
        if (!since) return;
        runMs += now - since;
        since = now;
    }

    void ReleaseHeap()
    {
        if (heap) {
            duk_destroy_heap(heap);
            heap = nullptr;
        }
        handlers.clear();
        accessors.clear();
        userData.clear();
    }

    bool IsValid() override { return heap != nullptr; }
    CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
    CefRefPtr<CefFrame> GetFrame() override { return frame_; }
    CefRefPtr<CefV8Value> GetGlobal() override;
    bool Enter() override
    {
        if (!heap) return false;
        g_entered.push_back(this);
        return true;
    }
    bool Exit() override
    {
        for (auto it = g_entered.rbegin(); it != g_entered.rend(); ++it) {
            if (*it == this) { g_entered.erase(std::next(it).base()); return true; }
        }
        return false;
    }
    bool IsSame(CefRefPtr<CefV8Context> that) override { return that.get() == this; }
    bool Eval(const CefString& code, CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) override;

    // Stash: values referenced from C++ live in stash.refs[key].
    uint32_t StashTop()
    {
        uint32_t key = nextId++;
        duk_push_global_stash(heap);
        duk_get_prop_string(heap, -1, kRefsKey);
        duk_dup(heap, -3);
        duk_put_prop_index(heap, -2, key);
        duk_pop_2(heap);
        return key;
    }
    void PushRef(uint32_t key)
    {
        duk_push_global_stash(heap);
        duk_get_prop_string(heap, -1, kRefsKey);
        duk_get_prop_index(heap, -1, key);
        duk_remove(heap, -2);
        duk_remove(heap, -2);
    }
    void DropRef(uint32_t key)
    {
        if (!heap) return;
        duk_push_global_stash(heap);
        duk_get_prop_string(heap, -1, kRefsKey);
        duk_del_prop_index(heap, -1, key);
        duk_pop_2(heap);
    }

private:
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefFrame> frame_;
    IMPLEMENT_REFCOUNTING(ContextImpl);
};

ContextImpl* FromHeap(duk_context* ctx)
{
    duk_memory_functions f;
    duk_get_memory_functions(ctx, &f);
    return (ContextImpl*)f.udata;
}

ContextImpl* Current() { return g_entered.empty() ? nullptr : g_entered.back(); }

// Enters a context for the life of a scope, as a run of script there: the
// outermost run starts the clock of the bound; its end reports a context
// that passed a bound.
struct Entered {
    explicit Entered(ContextImpl* c) : c_(c)
    {
        if (!c_) return;
        c_->Enter();
        if (c_->running++ == 0) {
            c_->since = GetTickCount64();
            c_->runMs = 0;
        }
    }
    ~Entered()
    {
        if (!c_) return;
        c_->Exit();
        if (--c_->running > 0) return;
        c_->Count(GetTickCount64());
        c_->since = 0;
        if (c_->stopped && !c_->stopReported) {
            c_->stopReported = true;
            OnScriptStopped(c_, c_->stopped);
        }
    }
    ContextImpl* c_;
};

enum Kind { K_INVALID, K_UNDEF, K_NULL, K_BOOL, K_NUMBER, K_DATE, K_STRING, K_OBJECT, K_ARRAY, K_FUNCTION };

class V8ValueImpl : public CefV8Value
{
public:
    Kind kind = K_UNDEF;
    bool b = false;
    double d = 0;
    std::string s;
    CefRefPtr<ContextImpl> ctx;
    uint32_t ref = 0;
    bool userCreated = false;
    bool rethrow = false;
    CefRefPtr<CefV8Exception> exception;

    ~V8ValueImpl() override
    {
        if (ctx.get() && ref) ctx->DropRef(ref);
    }

    bool IsRef() const { return kind == K_OBJECT || kind == K_ARRAY || kind == K_FUNCTION || kind == K_DATE; }
    // Pushes the object; false (nothing pushed) when its context is gone.
    bool PushSelf()
    {
        if (!IsRef() || !ctx.get() || !ctx->heap || !ref) return false;
        ctx->PushRef(ref);
        return true;
    }

    bool IsValid() override { return !IsRef() || (ctx.get() && ctx->heap); }
    bool IsUndefined() override { return kind == K_UNDEF; }
    bool IsNull() override { return kind == K_NULL; }
    bool IsBool() override { return kind == K_BOOL; }
    bool IsInt() override
    {
        return kind == K_NUMBER && std::floor(d) == d && d >= -2147483648.0 && d <= 2147483647.0;
    }
    bool IsUInt() override { return kind == K_NUMBER && std::floor(d) == d && d >= 0 && d <= 4294967295.0; }
    bool IsDouble() override { return kind == K_NUMBER; }
    bool IsDate() override { return kind == K_DATE; }
    bool IsString() override { return kind == K_STRING; }
    bool IsObject() override { return kind == K_OBJECT || kind == K_ARRAY || kind == K_FUNCTION || kind == K_DATE; }
    bool IsArray() override { return kind == K_ARRAY; }
    bool IsFunction() override { return kind == K_FUNCTION; }
    bool IsSame(CefRefPtr<CefV8Value> that) override
    {
        V8ValueImpl* o = static_cast<V8ValueImpl*>(that.get());
        if (!o || o->kind != kind) return false;
        if (!IsRef()) return b == o->b && d == o->d && s == o->s;
        if (ctx.get() != o->ctx.get() || !PushSelf()) return false;
        if (!o->PushSelf()) { duk_pop(ctx->heap); return false; }
        bool same = duk_strict_equals(ctx->heap, -1, -2) != 0;
        duk_pop_2(ctx->heap);
        return same;
    }
    bool GetBoolValue() override { return kind == K_BOOL ? b : false; }
    int32 GetIntValue() override
    {
        if (kind != K_NUMBER) return 0;
        return (int32)(int64)d;
    }
    uint32 GetUIntValue() override
    {
        if (kind != K_NUMBER) return 0;
        return (uint32)(int64)d;
    }
    double GetDoubleValue() override { return kind == K_NUMBER || kind == K_DATE ? d : 0; }
    CefTime GetDateValue() override
    {
        CefTime t;
        if (kind == K_DATE) t.SetDoubleT(d / 1000.0);
        return t;
    }
    CefString GetStringValue() override { return kind == K_STRING ? CefString(s) : CefString(); }

    bool IsUserCreated() override { return userCreated; }
    bool HasException() override { return exception.get() != nullptr; }
    CefRefPtr<CefV8Exception> GetException() override { return exception; }
    bool ClearException() override { exception = nullptr; return true; }
    bool WillRethrowExceptions() override { return rethrow; }
    bool SetRethrowExceptions(bool r) override { rethrow = r; return true; }

    bool HasValue(const CefString& key) override;
    bool HasValue(int index) override;
    bool DeleteValue(const CefString& key) override;
    bool DeleteValue(int index) override;
    CefRefPtr<CefV8Value> GetValue(const CefString& key) override;
    CefRefPtr<CefV8Value> GetValue(int index) override;
    bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) override;
    bool SetValue(int index, CefRefPtr<CefV8Value> value) override;
    bool SetValue(const CefString& key, AccessControl settings, PropertyAttribute attribute) override;
    bool GetKeys(std::vector<CefString>& keys) override;
    bool SetUserData(CefRefPtr<CefBase> user_data) override;
    CefRefPtr<CefBase> GetUserData() override;
    int GetExternallyAllocatedMemory() override { return 0; }
    int AdjustExternallyAllocatedMemory(int) override { return 0; }
    int GetArrayLength() override;
    CefString GetFunctionName() override;
    CefRefPtr<CefV8Handler> GetFunctionHandler() override;
    CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override;
    CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                     const CefV8ValueList& arguments) override;

    IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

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

// Natives ------------------------------------------------------------------
int CallNative(duk_context* ctx, char* err, size_t errSize)
{
    ContextImpl* c = FromHeap(ctx);
    duk_idx_t nargs = duk_get_top(ctx);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kHandlerKey);
    uint32_t hid = (uint32_t)duk_get_uint(ctx, -1);
    duk_pop(ctx);
    duk_get_prop_string(ctx, -1, kNameKey);
    std::string name = duk_is_string(ctx, -1) ? duk_get_string(ctx, -1) : "";
    duk_pop_2(ctx);
    auto it = c->handlers.find(hid);
    if (it == c->handlers.end()) return 0;
    CefRefPtr<CefV8Handler> handler = it->second;
    CefV8ValueList args;
    for (duk_idx_t i = 0; i < nargs; ++i) args.push_back(Wrap(c, i).get());
    duk_push_this(ctx);
    if (duk_is_undefined(ctx, -1)) { duk_pop(ctx); duk_push_global_object(ctx); }
    CefRefPtr<CefV8Value> self = Wrap(c, -1).get();
    duk_pop(ctx);
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    bool handled;
    {
        // the embedder's own time (a call into the host that waits for it) is no script time
        ScriptWait embedder(c);
        handled = handler->Execute(name, self, args, retval, exception);
    }
    if (!exception.empty()) {
        snprintf(err, errSize, "%s", exception.ToString().c_str());
        return -1;
    }
    if (!handled || !retval.get()) return 0;
    Push(c, retval);
    return 1;
}

// C++ exceptions (out of memory among them) must not cross the engine's C
// frames, which ends the process: the script gets an error instead, thrown
// once the C++ work is over.
template <typename F>
int Guarded(char* err, size_t errSize, F work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        snprintf(err, errSize, "out of memory");
    } catch (...) {
        snprintf(err, errSize, "native function threw");
    }
    return -1;
}

int RunNative(duk_context* ctx, char* err, size_t errSize)
{
    return Guarded(err, errSize, [&] { return CallNative(ctx, err, errSize); });
}

duk_ret_t NativeTrampoline(duk_context* ctx)
{
    if (PassedBound(FromHeap(ctx))) return ThrowTimeout(ctx);
    char err[1024];
    int r = RunNative(ctx, err, sizeof(err));
    if (r < 0) {
        duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", err);
        return duk_throw(ctx);
    }
    return r;
}

int CallAccessor(duk_context* ctx, bool set, char* err, size_t errSize)
{
    ContextImpl* c = FromHeap(ctx);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kNameKey);
    std::string name = duk_is_string(ctx, -1) ? duk_get_string(ctx, -1) : "";
    duk_pop_2(ctx);
    duk_push_this(ctx);
    duk_get_prop_string(ctx, -1, kAccessorKey);
    uint32_t aid = (uint32_t)duk_get_uint(ctx, -1);
    duk_pop(ctx);
    CefRefPtr<CefV8Value> self = Wrap(c, -1).get();
    duk_pop(ctx);
    auto it = c->accessors.find(aid);
    if (it == c->accessors.end()) return 0;
    CefRefPtr<CefV8Accessor> acc = it->second;
    CefString exception;
    ScriptWait embedder(c);
    if (set) {
        CefRefPtr<CefV8Value> value = Wrap(c, 0).get();
        acc->Set(name, self, value, exception);
        if (!exception.empty()) { snprintf(err, errSize, "%s", exception.ToString().c_str()); return -1; }
        return 0;
    }
    CefRefPtr<CefV8Value> retval;
    bool ok = acc->Get(name, self, retval, exception);
    if (!exception.empty()) { snprintf(err, errSize, "%s", exception.ToString().c_str()); return -1; }
    if (!ok || !retval.get()) return 0;
    Push(c, retval);
    return 1;
}

int RunAccessor(duk_context* ctx, bool set, char* err, size_t errSize)
{
    return Guarded(err, errSize, [&] { return CallAccessor(ctx, set, err, errSize); });
}

duk_ret_t AccessorGet(duk_context* ctx)
{
    if (PassedBound(FromHeap(ctx))) return ThrowTimeout(ctx);
    char err[1024];
    int r = RunAccessor(ctx, false, err, sizeof(err));
    if (r < 0) { duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", err); return duk_throw(ctx); }
    return r;
}
duk_ret_t AccessorSet(duk_context* ctx)
{
    if (PassedBound(FromHeap(ctx))) return ThrowTimeout(ctx);
    char err[1024];
    int r = RunAccessor(ctx, true, err, sizeof(err));
    if (r < 0) { duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", err); return duk_throw(ctx); }
    return 0;
}

// Pushes a native function for handler under name.
void PushNative(ContextImpl* c, const std::string& name, CefRefPtr<CefV8Handler> handler)
{
    uint32_t id = c->nextId++;
    c->handlers[id] = handler;
    duk_context* ctx = c->heap;
    duk_push_c_function(ctx, NativeTrampoline, DUK_VARARGS);
    duk_push_uint(ctx, id);
    duk_put_prop_string(ctx, -2, kHandlerKey);
    duk_push_string(ctx, name.c_str());
    duk_put_prop_string(ctx, -2, kNameKey);
}

// "__cefnative(handlerId, name)": used by extension code for its native functions.
duk_ret_t ExtensionNativeFactory(duk_context* ctx)
{
    ContextImpl* c = FromHeap(ctx);
    uint32_t id = (uint32_t)duk_get_uint(ctx, 0);
    const char* name = duk_get_string(ctx, 1);
    // only what an extension declared: the factory stays reachable from pages
    char err[64];
    if (!name || Guarded(err, sizeof err, [&] { return (int)c->extensionNatives.count({id, std::string(name)}); }) <= 0)
        return 0;
    duk_push_c_function(ctx, NativeTrampoline, DUK_VARARGS);
    duk_push_uint(ctx, id);
    duk_put_prop_string(ctx, -2, kHandlerKey);
    duk_push_string(ctx, name);
    duk_put_prop_string(ctx, -2, kNameKey);
    return 1;
}

// "native function NAME();" -> "var NAME = __cefnative(id, 'NAME');"
std::string TransformExtension(const std::string& code, uint32_t handlerId, std::set<std::pair<uint32_t, std::string>>* declared)
{
    std::string out;
    size_t pos = 0;
    const std::string kw = "native function";
    for (;;) {
        size_t p = code.find(kw, pos);
        if (p == std::string::npos) { out += code.substr(pos); break; }
        size_t q = p + kw.size();
        while (q < code.size() && isspace((unsigned char)code[q])) ++q;
        size_t ns = q;
        while (q < code.size() && (isalnum((unsigned char)code[q]) || code[q] == '_' || code[q] == '$')) ++q;
        std::string name = code.substr(ns, q - ns);
        size_t open = code.find_first_not_of(" \t\r\n", q);
        if (name.empty() || open == std::string::npos || code[open] != '(') {
            out += code.substr(pos, q - pos);
            pos = q;
            continue;
        }
        size_t close = code.find(')', open);
        if (close == std::string::npos) { out += code.substr(pos); break; }
        size_t end = close + 1;
        size_t semi = code.find_first_not_of(" \t\r\n", end);
        if (semi != std::string::npos && code[semi] == ';') end = semi + 1;
        out += code.substr(pos, p - pos);
        out += "var " + name + " = __cefnative(" + std::to_string(handlerId) + ", '" + name + "');";
        declared->insert({handlerId, name});
        pos = end;
    }
    return out;
}

}  // namespace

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

// V8Value members that talk to the heap -------------------------------------
struct KeyArg { const char* key; size_t len; };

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

bool V8ValueImpl::HasValue(const CefString& key)
{
    if (!PushSelf()) return false;
    bool has = duk_has_prop_lstring(ctx->heap, -1, key.ToString().c_str(), key.ToString().size()) != 0;
    duk_pop(ctx->heap);
    return has;
}
bool V8ValueImpl::HasValue(int index)
{
    if (!PushSelf() || index < 0) return false;
    bool has = duk_has_prop_index(ctx->heap, -1, (duk_uarridx_t)index) != 0;
    duk_pop(ctx->heap);
    return has;
}
bool V8ValueImpl::DeleteValue(const CefString& key)
{
    if (!PushSelf()) return false;
    std::string k = key.ToString();
    duk_push_lstring(ctx->heap, k.data(), k.size());
    bool ok = SafeDo(ctx->heap, 2, 0, [](duk_context* c, void*) { duk_del_prop(c, -2); }, nullptr);
    return ok;
}
bool V8ValueImpl::DeleteValue(int index)
{
    if (!PushSelf() || index < 0) return false;
    duk_push_uint(ctx->heap, (duk_uint_t)index);
    return SafeDo(ctx->heap, 2, 0, [](duk_context* c, void*) { duk_del_prop(c, -2); }, nullptr);
}
CefRefPtr<CefV8Value> V8ValueImpl::GetValue(const CefString& key)
{
    if (!PushSelf()) return nullptr;
    std::string k = key.ToString();
    duk_push_lstring(ctx->heap, k.data(), k.size());
    Entered e(ctx.get());
    if (!SafeDo(ctx->heap, 2, 1, [](duk_context* c, void*) { duk_get_prop(c, -2); duk_remove(c, -2); }, nullptr))
        return nullptr;
    CefRefPtr<CefV8Value> v = Wrap(ctx.get(), -1).get();
    duk_pop(ctx->heap);
    return v;
}
CefRefPtr<CefV8Value> V8ValueImpl::GetValue(int index)
{
    if (!PushSelf() || index < 0) return nullptr;
    duk_push_uint(ctx->heap, (duk_uint_t)index);
    Entered e(ctx.get());
    if (!SafeDo(ctx->heap, 2, 1, [](duk_context* c, void*) { duk_get_prop(c, -2); duk_remove(c, -2); }, nullptr))
        return nullptr;
    CefRefPtr<CefV8Value> v = Wrap(ctx.get(), -1).get();
    duk_pop(ctx->heap);
    return v;
}
bool V8ValueImpl::SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute)
{
    if (!PushSelf()) return false;
    std::string k = key.ToString();
    duk_push_lstring(ctx->heap, k.data(), k.size());
    Push(ctx.get(), value);
    duk_uint_t flags = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_HAVE_ENUMERABLE |
                       DUK_DEFPROP_HAVE_CONFIGURABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY)) flags |= DUK_DEFPROP_WRITABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)) flags |= DUK_DEFPROP_ENUMERABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)) flags |= DUK_DEFPROP_CONFIGURABLE;
    Entered e(ctx.get());
    return SafeDo(ctx->heap, 3, 0, [](duk_context* c, void* f) { duk_def_prop(c, -3, *(duk_uint_t*)f); }, &flags);
}
bool V8ValueImpl::SetValue(int index, CefRefPtr<CefV8Value> value)
{
    if (!PushSelf() || index < 0) return false;
    duk_push_uint(ctx->heap, (duk_uint_t)index);
    Push(ctx.get(), value);
    Entered e(ctx.get());
    return SafeDo(ctx->heap, 3, 0, [](duk_context* c, void*) { duk_put_prop(c, -3); }, nullptr);
}
bool V8ValueImpl::SetValue(const CefString& key, AccessControl, PropertyAttribute attribute)
{
    if (!PushSelf()) return false;
    duk_context* h = ctx->heap;
    duk_get_prop_string(h, -1, kAccessorKey);
    bool hasAccessor = duk_is_number(h, -1);
    duk_pop(h);
    if (!hasAccessor) { duk_pop(h); return false; }
    std::string k = key.ToString();
    duk_push_lstring(h, k.data(), k.size());
    duk_push_c_function(h, AccessorGet, 0);
    duk_push_string(h, k.c_str());
    duk_put_prop_string(h, -2, kNameKey);
    duk_push_c_function(h, AccessorSet, 1);
    duk_push_string(h, k.c_str());
    duk_put_prop_string(h, -2, kNameKey);
    duk_uint_t flags = DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER | DUK_DEFPROP_HAVE_ENUMERABLE |
                       DUK_DEFPROP_HAVE_CONFIGURABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)) flags |= DUK_DEFPROP_ENUMERABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)) flags |= DUK_DEFPROP_CONFIGURABLE;
    return SafeDo(h, 4, 0, [](duk_context* c, void* f) { duk_def_prop(c, -4, *(duk_uint_t*)f); }, &flags);
}
bool V8ValueImpl::GetKeys(std::vector<CefString>& keys)
{
    if (!PushSelf()) return false;
    duk_context* h = ctx->heap;
    duk_enum(h, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
    while (duk_next(h, -1, 0)) {
        keys.push_back(CefString(std::string(duk_safe_to_string(h, -1))));
        duk_pop(h);
    }
    duk_pop_2(h);
    return true;
}
bool V8ValueImpl::SetUserData(CefRefPtr<CefBase> user_data)
{
    if (!PushSelf()) return false;
    uint32_t id = ctx->nextId++;
    ctx->userData[id] = user_data;
    duk_push_uint(ctx->heap, id);
    duk_put_prop_string(ctx->heap, -2, kUserDataKey);
    duk_pop(ctx->heap);
    return true;
}
CefRefPtr<CefBase> V8ValueImpl::GetUserData()
{
    if (!PushSelf()) return nullptr;
    duk_get_prop_string(ctx->heap, -1, kUserDataKey);
    uint32_t id = (uint32_t)duk_get_uint(ctx->heap, -1);
    duk_pop_2(ctx->heap);
    auto it = ctx->userData.find(id);
    return it == ctx->userData.end() ? nullptr : it->second;
}
int V8ValueImpl::GetArrayLength()
{
    if (kind != K_ARRAY || !PushSelf()) return 0;
    int n = (int)duk_get_length(ctx->heap, -1);
    duk_pop(ctx->heap);
    return n;
}
CefString V8ValueImpl::GetFunctionName()
{
    if (kind != K_FUNCTION || !PushSelf()) return CefString();
    duk_get_prop_string(ctx->heap, -1, kNameKey);
    if (!duk_is_string(ctx->heap, -1)) {
        duk_pop(ctx->heap);
        duk_get_prop_string(ctx->heap, -1, "name");
    }
    std::string n = duk_is_string(ctx->heap, -1) ? duk_get_string(ctx->heap, -1) : "";
    duk_pop_2(ctx->heap);
    return n;
}
CefRefPtr<CefV8Handler> V8ValueImpl::GetFunctionHandler()
{
    if (kind != K_FUNCTION || !PushSelf()) return nullptr;
    duk_get_prop_string(ctx->heap, -1, kHandlerKey);
    uint32_t id = (uint32_t)duk_get_uint(ctx->heap, -1);
    duk_pop_2(ctx->heap);
    auto it = ctx->handlers.find(id);
    return it == ctx->handlers.end() ? nullptr : it->second;
}
CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments)
{
    return ExecuteFunctionWithContext(ctx.get(), object, arguments);
}
CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                              CefRefPtr<CefV8Value> object,
                                                              const CefV8ValueList& arguments)
{
    ContextImpl* c = static_cast<ContextImpl*>(context.get());
    if (kind != K_FUNCTION || !c || c != ctx.get() || !c->heap || c->stopped) return nullptr;
    duk_context* h = c->heap;
    if (!duk_check_stack(h, (duk_idx_t)arguments.size() + 8)) return nullptr;
    Entered e(c);
    PushSelf();
    if (object.get()) Push(c, object);
    else duk_push_global_object(h);
    for (auto& a : arguments) Push(c, a);
    exception = nullptr;
    if (duk_pcall_method(h, (duk_idx_t)arguments.size()) != DUK_EXEC_SUCCESS) {
        exception = ExceptionFromError(h).get();
        duk_pop(h);
        return nullptr;
    }
    CefRefPtr<CefV8Value> r = Wrap(c, -1).get();
    duk_pop(h);
    return r;
}

// Static factories -----------------------------------------------------------
CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return NewValue(K_UNDEF).get(); }
CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return NewValue(K_NULL).get(); }
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value)
{
    CefRefPtr<V8ValueImpl> v = NewValue(K_BOOL);
    v->b = value;
    return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32 value)
{
    CefRefPtr<V8ValueImpl> v = NewValue(K_NUMBER);
    v->d = value;
    return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32 value)
{
    CefRefPtr<V8ValueImpl> v = NewValue(K_NUMBER);
    v->d = value;
    return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value)
{
    CefRefPtr<V8ValueImpl> v = NewValue(K_NUMBER);
    v->d = value;
    return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateDate(const CefTime& date)
{
    ContextImpl* c = Current();
    CefRefPtr<V8ValueImpl> v = NewValue(K_DATE);
    v->d = date.GetDoubleT() * 1000.0;
    if (!c || !c->heap) return v.get();
    duk_get_global_string(c->heap, "Date");
    duk_push_number(c->heap, v->d);
    if (duk_pnew(c->heap, 1) != DUK_EXEC_SUCCESS) { duk_pop(c->heap); return v.get(); }
    CefRefPtr<CefV8Value> r = Wrap(c, -1).get();
    duk_pop(c->heap);
    return r;
}
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value)
{
    CefRefPtr<V8ValueImpl> v = NewValue(K_STRING);
    v->s = value.ToString();
    v->userCreated = true;
    return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor> accessor)
{
    ContextImpl* c = Current();
    if (!c || !c->heap) return nullptr;
    duk_push_object(c->heap);
    if (accessor.get()) {
        uint32_t id = c->nextId++;
        c->accessors[id] = accessor;
        duk_push_uint(c->heap, id);
        duk_put_prop_string(c->heap, -2, kAccessorKey);
    }
    CefRefPtr<V8ValueImpl> v = Wrap(c, -1);
    v->userCreated = true;
    duk_pop(c->heap);
    return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length)
{
    ContextImpl* c = Current();
    if (!c || !c->heap) return nullptr;
    duk_push_array(c->heap);
    if (length > 0) {
        duk_push_int(c->heap, length);
        duk_put_prop_string(c->heap, -2, "length");
    }
    CefRefPtr<V8ValueImpl> v = Wrap(c, -1);
    v->userCreated = true;
    duk_pop(c->heap);
    return v.get();
}
CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler)
{
    ContextImpl* c = Current();
    if (!c || !c->heap || !handler.get()) return nullptr;
    PushNative(c, name.ToString(), handler);
    CefRefPtr<V8ValueImpl> v = Wrap(c, -1);
    v->userCreated = true;
    duk_pop(c->heap);
    return v.get();
}

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() { return Current(); }
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return Current(); }
bool CefV8Context::InContext() { return !g_entered.empty(); }

namespace {
class StackFrameImpl : public CefV8StackFrame
{
public:
    std::string script, function;
    int line = 0;
    bool IsValid() override { return true; }
    CefString GetScriptName() override { return script; }
    CefString GetScriptNameOrSourceURL() override { return script; }
    CefString GetFunctionName() override { return function; }
    int GetLineNumber() override { return line; }
    int GetColumn() override { return 0; }
    bool IsEval() override { return false; }
    bool IsConstructor() override { return false; }
    IMPLEMENT_REFCOUNTING(StackFrameImpl);
};
class StackTraceImpl : public CefV8StackTrace
{
public:
    std::vector<CefRefPtr<CefV8StackFrame>> frames;
    bool IsValid() override { return true; }
    int GetFrameCount() override { return (int)frames.size(); }
    CefRefPtr<CefV8StackFrame> GetFrame(int i) override
    {
        return i >= 0 && i < (int)frames.size() ? frames[i] : nullptr;
    }
    IMPLEMENT_REFCOUNTING(StackTraceImpl);
};
}  // namespace

CefRefPtr<CefV8StackTrace> CefV8StackTrace::GetCurrent(int frame_limit)
{
    CefRefPtr<StackTraceImpl> st = new StackTraceImpl();
    ContextImpl* c = Current();
    if (!c || !c->heap) return st.get();
    duk_context* h = c->heap;
    for (int level = -1; level >= -64 && (int)st->frames.size() < frame_limit; --level) {
        duk_inspect_callstack_entry(h, level);
        if (duk_is_undefined(h, -1)) { duk_pop(h); break; }
        CefRefPtr<StackFrameImpl> f = new StackFrameImpl();
        duk_get_prop_string(h, -1, "lineNumber");
        f->line = (int)duk_get_number(h, -1);
        duk_pop(h);
        duk_get_prop_string(h, -1, "function");
        duk_get_prop_string(h, -1, "name");
        if (duk_is_string(h, -1)) f->function = duk_get_string(h, -1);
        duk_pop(h);
        duk_get_prop_string(h, -1, "fileName");
        if (duk_is_string(h, -1)) f->script = duk_get_string(h, -1);
        duk_pop_2(h);
        duk_pop(h);
        if (f->function.empty() && f->line == 0) continue;   // the natives themselves
        st->frames.push_back(f.get());
    }
    return st.get();
}

bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler)
{
    if (extension_name.empty()) return false;
    for (auto& e : Extensions()) if (e.name == extension_name.ToString()) return false;
    Extensions().push_back({extension_name.ToString(), javascript_code.ToString(), handler});
    return true;
}

namespace cefimpl {

std::vector<ExtensionInfo>& Extensions()
{
    static std::vector<ExtensionInfo> list;
    return list;
}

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

void InstallExtensions(CefRefPtr<CefV8Context> ctx)
{
    ContextImpl* c = static_cast<ContextImpl*>(ctx.get());
    if (!c || !c->heap) return;
    duk_context* h = c->heap;
    Entered e(c);
    // Extension code makes its natives when its functions first run, so the
    // factory stays: read-only, hidden from enumeration, limited to declared names.
    duk_push_global_object(h);
    duk_push_string(h, "__cefnative");
    duk_push_c_function(h, ExtensionNativeFactory, 2);
    duk_def_prop(h, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_HAVE_ENUMERABLE |
                            DUK_DEFPROP_HAVE_CONFIGURABLE);
    duk_pop(h);
    for (auto& ext : Extensions()) {
        uint32_t id = c->nextId++;
        c->handlers[id] = ext.handler;
        std::string code = TransformExtension(ext.code, id, &c->extensionNatives);
        if (!RunScript(c, code, ext.name, 1)) LogLine("extension %s failed to load", ext.name.c_str());
    }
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
