// The script engine's values over Duktape: the members that read and write
// the heap, and the factories (see ScriptEngine.h for the jump rules).
#include "ScriptEngine.h"

using namespace cefimpl;
using namespace cefimpl::script;

// False also for a plain value or when the context's heap is gone; PushSelf has pushed nothing
// then. The key is passed with its length, so zero bytes in it count.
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
// The stack holds object and key; SafeDo takes both and leaves nothing, so no pop follows. True
// means that the delete did not throw, so a key that was never there gives true as well.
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
    // A number serves as the key here; Duktape turns it into a property key by itself.
    duk_push_uint(ctx->heap, (duk_uint_t)index);
    return SafeDo(ctx->heap, 2, 0, [](duk_context* c, void*) { duk_del_prop(c, -2); }, nullptr);
}
CefRefPtr<CefV8Value> V8ValueImpl::GetValue(const CefString& key)
{
    if (!PushSelf()) return nullptr;
    std::string k = key.ToString();
    duk_push_lstring(ctx->heap, k.data(), k.size());
    // Reading a property may run a script getter, so it counts as a run of script in this context.
    Entered e(ctx.get());
    // The lambda replaces the key by the value and then removes the object below it, which leaves
    // the single result SafeDo was told to expect. If the getter throws, the error is popped and
    // the caller gets null.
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
    // Wrap leaves the value on the stack, so the pop after it restores the height.
    CefRefPtr<CefV8Value> v = Wrap(ctx.get(), -1).get();
    duk_pop(ctx->heap);
    return v;
}
// Defines the property rather than assigning it: an existing setter is not called, and the
// attributes are set anew each time.
bool V8ValueImpl::SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute)
{
    if (!PushSelf()) return false;
    std::string k = key.ToString();
    duk_push_lstring(ctx->heap, k.data(), k.size());
    Push(ctx.get(), value);
    duk_uint_t flags = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_HAVE_ENUMERABLE |
                       DUK_DEFPROP_HAVE_CONFIGURABLE;
    // The CEF attributes forbid while Duktape's flags allow, so each test is inverted. READONLY
    // alone, for example, gives a property that is enumerable and configurable but not writable.
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY)) flags |= DUK_DEFPROP_WRITABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)) flags |= DUK_DEFPROP_ENUMERABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)) flags |= DUK_DEFPROP_CONFIGURABLE;
    Entered e(ctx.get());
    // SafeDo takes a plain function pointer, so the lambda can capture nothing and gets the flags
    // through the void pointer. Object, key and value sit at -3, -2 and -1.
    return SafeDo(ctx->heap, 3, 0, [](duk_context* c, void* f) { duk_def_prop(c, -3, *(duk_uint_t*)f); }, &flags);
}
bool V8ValueImpl::SetValue(int index, CefRefPtr<CefV8Value> value)
{
    if (!PushSelf() || index < 0) return false;
    duk_push_uint(ctx->heap, (duk_uint_t)index);
    Push(ctx.get(), value);
    Entered e(ctx.get());
    // An ordinary assignment, unlike the version with a key: setters may run, and writing past the
    // end of an array raises its length.
    return SafeDo(ctx->heap, 3, 0, [](duk_context* c, void*) { duk_put_prop(c, -3); }, nullptr);
}
// Makes a property whose reads and writes go to the CefV8Accessor given to CreateObject. An object
// made without one has no id under kAccessorKey and is refused.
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
    // Each property gets its own pair of functions because CallAccessor learns the property's name
    // from the function that runs. The accessor is not stored on them; it is found through this.
    duk_push_c_function(h, AccessorGet, 0);
    duk_push_string(h, k.c_str());
    duk_put_prop_string(h, -2, kNameKey);
    duk_push_c_function(h, AccessorSet, 1);
    duk_push_string(h, k.c_str());
    duk_put_prop_string(h, -2, kNameKey);
    // A property with getter and setter has no writable attribute, so none is given; Duktape
    // rejects a descriptor that mixes the two.
    duk_uint_t flags = DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER | DUK_DEFPROP_HAVE_ENUMERABLE |
                       DUK_DEFPROP_HAVE_CONFIGURABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)) flags |= DUK_DEFPROP_ENUMERABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)) flags |= DUK_DEFPROP_CONFIGURABLE;
    // Object, key, getter and setter are the four values taken, which puts the object at -4.
    return SafeDo(h, 4, 0, [](duk_context* c, void* f) { duk_def_prop(c, -4, *(duk_uint_t*)f); }, &flags);
}
// Appends the object's own enumerable keys and does not clear the vector first. Hidden symbols
// such as kUserDataKey are left out by duk_enum unless asked for.
bool V8ValueImpl::GetKeys(std::vector<CefString>& keys)
{
    if (!PushSelf()) return false;
    duk_context* h = ctx->heap;
    duk_enum(h, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
    // With 0 as its last argument duk_next pushes only the key, hence one pop a round. At the end
    // it pushes nothing, so the enumerator and the object are what remains to pop.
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
    // The object carries only the id; the reference to the C++ object stays in the map, which
    // ReleaseHeap clears.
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
    // An object without user data reads as id 0, which is never handed out first since nextId
    // starts at 1, so the lookup gives null.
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
    // PushNative keeps a native's name under the hidden key, so that is asked first; a script
    // function has none there and answers with its name property. Both ways leave one property
    // above the function, which the final duk_pop_2 relies on.
    duk_get_prop_string(ctx->heap, -1, kNameKey);
    if (!duk_is_string(ctx->heap, -1)) {
        duk_pop(ctx->heap);
        duk_get_prop_string(ctx->heap, -1, "name");
    }
    // The text is copied before the pop, because Duktape's pointer holds only while the string is
    // reachable.
    std::string n = duk_is_string(ctx->heap, -1) ? duk_get_string(ctx->heap, -1) : "";
    duk_pop_2(ctx->heap);
    return n;
}
CefRefPtr<CefV8Handler> V8ValueImpl::GetFunctionHandler()
{
    if (kind != K_FUNCTION || !PushSelf()) return nullptr;
    // A function written in script has no handler id, so the result for it is null.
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
    // Stack values and stash keys belong to one heap, so the function runs only in the context it
    // came from. A stopped context is refused before anything is pushed.
    if (kind != K_FUNCTION || !c || c != ctx.get() || !c->heap || c->stopped) return nullptr;
    duk_context* h = c->heap;
    // Outside a running native the value stack has only limited room, and pushing past it throws.
    // Three arguments need 5 slots with the function and this; 11 are reserved.
    if (!duk_check_stack(h, (duk_idx_t)arguments.size() + 8)) return nullptr;
    Entered e(c);
    PushSelf();
    // From here the order is the one duk_pcall_method expects: function, this, arguments. Without
    // an object the function runs on the global one.
    if (object.get()) Push(c, object);
    else duk_push_global_object(h);
    for (auto& a : arguments) Push(c, a);
    // Clears what an earlier call left, so HasException speaks of the latest call only.
    exception = nullptr;
    // The protected call takes function, this and arguments and leaves one value, the result or
    // the error, so each path pops exactly once. After an error the caller gets null and finds the
    // details in GetException.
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
// Numbers of all three factories are kept as a double, which holds every 32-bit integer exactly.
// The type tests go by value: CreateDouble(5.0) answers true to IsInt and IsUInt as well.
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
    // CefTime counts seconds and script dates milliseconds: 1.5 becomes 1500, and GetDateValue
    // divides again.
    v->d = date.GetDoubleT() * 1000.0;
    if (!c || !c->heap) return v.get();
    duk_get_global_string(c->heap, "Date");
    duk_push_number(c->heap, v->d);
    // Script can replace the global Date, so the constructor is called protected. On failure the
    // value still carries its time, but without a Date object behind it.
    if (duk_pnew(c->heap, 1) != DUK_EXEC_SUCCESS) { duk_pop(c->heap); return v.get(); }
    CefRefPtr<CefV8Value> r = Wrap(c, -1).get();
    duk_pop(c->heap);
    return r;
}
// Strings live in the C++ value, so no entered context is needed; Push brings them into a heap
// later.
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
    // Objects live in a heap, so without an entered context there is nowhere to make one and the
    // result is null.
    if (!c || !c->heap) return nullptr;
    duk_push_object(c->heap);
    if (accessor.get()) {
        uint32_t id = c->nextId++;
        c->accessors[id] = accessor;
        duk_push_uint(c->heap, id);
        // This id is what SetValue with AccessControl checks for and what CallAccessor looks up.
        duk_put_prop_string(c->heap, -2, kAccessorKey);
    }
    // Wrapped before the pop: until the value has its stash reference, the stack slot is all that
    // keeps the new object from being collected.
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
    // Setting length makes an array of holes: CreateArray(3) reports 3 but has no elements. Zero
    // or a negative length gives an empty array.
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
    // Leaves the new function on the stack top, where Wrap takes it.
    PushNative(c, name.ToString(), handler);
    CefRefPtr<V8ValueImpl> v = Wrap(c, -1);
    v->userCreated = true;
    duk_pop(c->heap);
    return v.get();
}
namespace {
// A copy of plain strings and a number, so a frame stays readable after the call it describes has
// ended and even after its heap is gone.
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
// Holds the frames innermost first, as GetCurrent collects them; an index out of range gives null.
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
    // Level -1 is the innermost call and at most 64 levels are looked at. The limit counts kept
    // frames only: with a limit of 2 and a skipped frame on top, levels -1 to -3 are read.
    for (int level = -1; level >= -64 && (int)st->frames.size() < frame_limit; --level) {
        duk_inspect_callstack_entry(h, level);
        // Duktape pushes undefined for a level that does not exist, which marks the end of the
        // call stack.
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
        // Takes off the file name and the function; the pop after it takes off the entry itself,
        // so each round ends at the height it began with.
        duk_pop_2(h);
        duk_pop(h);
        if (f->function.empty() && f->line == 0) continue;   // the natives themselves
        st->frames.push_back(f.get());
    }
    return st.get();
}
