// The script engine's native handlers, accessors and extensions over
// Duktape: C++ called from script (see ScriptEngine.h for the jump rules).
#include "ScriptEngine.h"

using namespace cefimpl;
using namespace cefimpl::script;

namespace {

// Natives ------------------------------------------------------------------
int CallNative(duk_context* ctx, char* err, size_t errSize)
{
    ContextImpl* c = FromHeap(ctx);
    // The count is taken before anything else is pushed: these functions are made with
    // DUK_VARARGS, so the top is what the script passed, at indexes 0 to nargs - 1.
    duk_idx_t nargs = duk_get_top(ctx);
    duk_push_current_function(ctx);
    // One trampoline serves every handler, so the function object itself says which one is meant.
    // A missing key reads as 0, and ids start at 1, so such a function finds no handler and
    // returns undefined.
    duk_get_prop_string(ctx, -1, kHandlerKey);
    uint32_t hid = (uint32_t)duk_get_uint(ctx, -1);
    duk_pop(ctx);
    duk_get_prop_string(ctx, -1, kNameKey);
    std::string name = duk_is_string(ctx, -1) ? duk_get_string(ctx, -1) : "";
    duk_pop_2(ctx);
    auto it = c->handlers.find(hid);
    if (it == c->handlers.end()) return 0;
    // This reference keeps the handler alive through Execute even if its map entry goes away
    // during the call.
    CefRefPtr<CefV8Handler> handler = it->second;
    CefV8ValueList args;
    for (duk_idx_t i = 0; i < nargs; ++i) args.push_back(Wrap(c, i).get());
    duk_push_this(ctx);
    // A call without a receiver, like f(), arrives here with this undefined; the handler is given
    // the global object instead, as a non-strict script function would be.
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
    // An exception wins over handled and retval. Its text is copied into the caller's plain
    // buffer, cut to errSize - 1 bytes, because the CefString must be destroyed before anything is
    // thrown.
    if (!exception.empty()) {
        snprintf(err, errSize, "%s", exception.ToString().c_str());
        return -1;
    }
    // A return of 0 makes the script see undefined; 1 tells Duktape that the value on the stack
    // top is the result.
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
        // A literal printed into the caller's buffer needs no memory of its own, so reporting
        // works when the heap is exhausted.
        snprintf(err, errSize, "out of memory");
    } catch (...) {
        snprintf(err, errSize, "native function threw");
    }
    return -1;
}

// Splits the C++ work from the throw: each C++ object made by the call is destroyed when this
// returns, and a failure comes back as -1 with its text in err.
int RunNative(duk_context* ctx, char* err, size_t errSize)
{
    return Guarded(err, errSize, [&] { return CallNative(ctx, err, errSize); });
}

// The entry point Duktape calls. Its frame holds only a char array and integers, so the long jump
// of duk_throw skips no destructor. Keep objects with destructors out of it.
duk_ret_t NativeTrampoline(duk_context* ctx)
{
    if (PassedBound(FromHeap(ctx))) return ThrowTimeout(ctx);
    char err[1024];
    int r = RunNative(ctx, err, sizeof(err));
    if (r < 0) {
        // The text goes in as an argument, not as the format, so a percent sign in a handler's
        // message is printed as it is.
        duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", err);
        return duk_throw(ctx);
    }
    return r;
}

// Shared by getter and setter. The property name is read from the running function, where SetValue
// stored it, and the accessor id from this, where CreateObject stored it. Returns like CallNative:
// -1 for an error in err, else the number of results.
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
    // Unlike in CallNative, this wait lasts until the function returns, so wrapping the value and
    // pushing the result fall inside it too.
    ScriptWait embedder(c);
    if (set) {
        CefRefPtr<CefV8Value> value = Wrap(c, 0).get();
        // Only the exception text decides the outcome here; the result of Set is not looked at.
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
}  // namespace

namespace cefimpl {
namespace script {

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
    // A setter has no result to hand back, so 0 is returned whatever RunAccessor gave.
    return 0;
}

// Pushes a native function for handler under name.
void PushNative(ContextImpl* c, const std::string& name, CefRefPtr<CefV8Handler> handler)
{
    // The heap stores only this number and the map holds the counted reference, so Duktape's
    // garbage collector never has to touch a C++ object.
    uint32_t id = c->nextId++;
    c->handlers[id] = handler;
    duk_context* ctx = c->heap;
    // With DUK_VARARGS the stack holds just the passed arguments; a fixed count would pad or cut
    // them and CallNative would count wrongly.
    duk_push_c_function(ctx, NativeTrampoline, DUK_VARARGS);
    duk_push_uint(ctx, id);
    duk_put_prop_string(ctx, -2, kHandlerKey);
    duk_push_string(ctx, name.c_str());
    duk_put_prop_string(ctx, -2, kNameKey);
}
}  // namespace script
}  // namespace cefimpl

namespace {

// "__cefnative(handlerId, name)": used by extension code for its native functions.
duk_ret_t ExtensionNativeFactory(duk_context* ctx)
{
    ContextImpl* c = FromHeap(ctx);
    uint32_t id = (uint32_t)duk_get_uint(ctx, 0);
    const char* name = duk_get_string(ctx, 1);
    // only what an extension declared: the factory stays reachable from pages
    char err[64];
    // Building the pair allocates, so it runs under Guarded, and its string is gone before the
    // pushes below, which may jump. The result is 1 for a declared pair, 0 for another and -1
    // after an exception; the last two give the script undefined.
    if (!name || Guarded(err, sizeof err, [&] { return (int)c->extensionNatives.count({id, std::string(name)}); }) <= 0)
        return 0;
    // PushNative is not used because it would take a new id. All natives of an extension share its
    // one handler, which tells them apart by name.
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
    // With handlerId 3, "native function add(a, b);" becomes "var add = __cefnative(3, 'add');"
    // and the pair (3, add) is declared. Text between declarations is copied unchanged.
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
        // Not a declaration: the text up to q is copied as it stands and the search resumes there.
        // As q lies past the keyword, the loop always moves on.
        if (name.empty() || open == std::string::npos || code[open] != '(') {
            out += code.substr(pos, q - pos);
            pos = q;
            continue;
        }
        size_t close = code.find(')', open);
        // Without a closing parenthesis the rest is copied unchanged, and the engine's parser gets
        // to judge it.
        if (close == std::string::npos) { out += code.substr(pos); break; }
        // The parameter list is dropped. A semicolon after it, even behind blanks, is swallowed
        // because the replacement brings its own; without one, the text right after the
        // parenthesis is kept.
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

// Only adds to the list; the code runs when InstallExtensions is called for a context. An empty
// name or one already registered is refused.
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
    // Built on the first call, so an extension can be registered before other globals are set up.
    // The order of registration is the order of loading.
    static std::vector<ExtensionInfo> list;
    return list;
}
void InstallExtensions(CefRefPtr<CefV8Context> ctx)
{
    ContextImpl* c = static_cast<ContextImpl*>(ctx.get());
    if (!c || !c->heap) return;
    duk_context* h = c->heap;
    // Held over the whole loop, so when this is the outermost run all extensions draw on one time
    // count instead of each starting anew.
    Entered e(c);
    // Extension code makes its natives when its functions first run, so the
    // factory stays: read-only, hidden from enumeration, limited to declared names.
    duk_push_global_object(h);
    duk_push_string(h, "__cefnative");
    duk_push_c_function(h, ExtensionNativeFactory, 2);
    // A HAVE flag without its partner defines that attribute as false.
    duk_def_prop(h, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_HAVE_ENUMERABLE |
                            DUK_DEFPROP_HAVE_CONFIGURABLE);
    duk_pop(h);
    for (auto& ext : Extensions()) {
        uint32_t id = c->nextId++;
        c->handlers[id] = ext.handler;
        // The names are declared before the code runs, since the code may call the factory at
        // once.
        std::string code = TransformExtension(ext.code, id, &c->extensionNatives);
        // A failing extension is logged and the next ones still load.
        if (!RunScript(c, code, ext.name, 1)) LogLine("extension %s failed to load", ext.name.c_str());
    }
}
}  // namespace cefimpl
