// Private to the script engine's files (Script.cpp: contexts, their heaps
// and the bound of their runs; ScriptValues.cpp: values; ScriptNatives.cpp:
// native handlers, accessors and extensions): the classes over Duktape, the
// heap's hidden keys and the jump rules they all keep. Duktape reports errors
// by long jumps, so no call that may throw runs with C++ objects on the frames
// between it and its catch point: those calls go through SafeDo or the
// protected call functions, and natives throw only after their C++ work.
#pragma once
#include "Render.h"

#include <duktape.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cefimpl {
namespace script {

class ContextImpl;

// Contexts entered on the main thread, innermost last.
extern std::vector<ContextImpl*> g_entered;

const char kHandlerKey[] = DUK_HIDDEN_SYMBOL("cefh");
const char kNameKey[] = DUK_HIDDEN_SYMBOL("cefn");
const char kAccessorKey[] = DUK_HIDDEN_SYMBOL("cefa");
const char kUserDataKey[] = DUK_HIDDEN_SYMBOL("cefu");
const char kRefsKey[] = "refs";
// Runs fn(ctx) as a protected call; fn must keep no C++ objects with
// destructors alive while it calls Duktape. Returns false when it threw; the
// error is then on the stack top when keepError, else popped.
bool SafeDo(duk_context* ctx, int nargs, int nrets, void (*fn)(duk_context*, void*), void* arg, bool keepError = false);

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
CefRefPtr<V8ExceptionImpl> ExceptionFromError(duk_context* ctx);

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
ContextImpl* FromHeap(duk_context* ctx);
ContextImpl* Current();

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
CefRefPtr<V8ValueImpl> NewValue(Kind k);
// Wraps the value at idx (left in place).
CefRefPtr<V8ValueImpl> Wrap(ContextImpl* c, duk_idx_t idx);
// Pushes a value into ctx; values of another context push undefined.
void Push(ContextImpl* c, CefRefPtr<CefV8Value> value);
// Whether the context's script may run no more: stopped already, or its run
// past the bound now (it is stopped then). The engine asks every so
// many instructions, each native as it is called: a script that spends its
// time inside natives gets to the engine's own check too rarely.
bool PassedBound(ContextImpl* c);
duk_ret_t ThrowTimeout(duk_context* ctx);

// The getter and setter of an accessor's property (ScriptNatives.cpp).
duk_ret_t AccessorGet(duk_context* ctx);
duk_ret_t AccessorSet(duk_context* ctx);
// Pushes a native function for handler under name.
void PushNative(ContextImpl* c, const std::string& name, CefRefPtr<CefV8Handler> handler);

}  // namespace script
}  // namespace cefimpl
