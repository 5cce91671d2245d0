/*
 * Gives pages three JavaScript functions for timing V8 operations in the render process. A new
 * script context gets them as globals, all backed by one handler that tells them apart by name. A
 * page can list the tests, then run one by name: the handler finds its table row and calls the
 * row's function, which prepares its values and passes a single step to the timing loop. The run
 * is synchronous, so the page's script waits for it and the tests can use the caller's current
 * context.
 */
#include "BuiltInPages.h"

namespace performance_page {

namespace {

// A test takes the number of passes and returns the milliseconds they took together, not the time
// per pass.
typedef long long (*TimedLoop)(int iterations);

struct TimedLoopRow
{
    const char* name;
    TimedLoop test;
    int iterations;
};

// Everything a test needs is made before the first clock reading.
class Clock
{
public:
    Clock() { start_.Now(); }
    long long Elapsed()
    {
        CefTime end;
        end.Now();
        // The difference is end minus start in whole milliseconds, which is why a step is repeated
        // many times: 50 ms over 100000 passes is 0.5 microseconds each. It is wall-clock time, so
        // a change of the system clock during a run shows in the result.
        return start_.Delta(end);
    }

private:
    CefTime start_;
};

// Runs the step n times between two clock readings.
template <typename Step>
long long TimeLoop(int n, Step step)
{
    // The step's type is a template parameter, so the lambda is called directly, with no function
    // pointer in between to add to the time. With n of zero or less only the two clock readings
    // remain.
    Clock c;
    for (int i = 0; i < n; ++i)
        step();
    return c.Elapsed();
}

// A native function that does nothing but report whether it handled the call. It leaves the return
// value and the exception alone, so a call measures the cost of getting into native code and back.
class Handled : public CefV8Handler
{
public:
    explicit Handled(bool handled) : handled_(handled) {}
    bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList&, CefRefPtr<CefV8Value>&,
                 CefString&) override
    {
        return handled_;
    }

private:
    bool handled_;
    IMPLEMENT_REFCOUNTING(Handled);
};

// Answers every get and set; keeps the value set when asked to.
class Accessor : public CefV8Accessor
{
public:
    explicit Accessor(bool keep) : keep_(keep) {}
    bool Get(const CefString&, const CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>& retval, CefString&) override
    {
        // The kept value is returned only once one has been set; until then, and whenever keeping
        // is off, a new true value is made for each read.
        retval = keep_ && value_.get() ? value_ : CefV8Value::CreateBool(true);
        return true;
    }
    bool Set(const CefString&, const CefRefPtr<CefV8Value>, const CefRefPtr<CefV8Value> value, CefString&) override
    {
        // Without keep_ the value is dropped, yet the call still reports success, so V8 treats the
        // assignment as handled.
        if (keep_)
            value_ = value;
        return true;
    }

private:
    bool keep_;
    CefRefPtr<CefV8Value> value_;
    IMPLEMENT_REFCOUNTING(Accessor);
};

long long NullCreate(int n)
{
    // The returned reference is dropped at once, so this and the other create tests time the
    // release of the wrapper object along with its creation.
    return TimeLoop(n, [] { CefV8Value::CreateNull(); });
}

long long BoolCreate(int n)
{
    return TimeLoop(n, [] { CefV8Value::CreateBool(true); });
}

long long IntCreate(int n)
{
    return TimeLoop(n, [] { CefV8Value::CreateInt(-5); });
}

long long UIntCreate(int n)
{
    return TimeLoop(n, [] { CefV8Value::CreateUInt(10); });
}

long long DoubleCreate(int n)
{
    return TimeLoop(n, [] { CefV8Value::CreateDouble(12.432); });
}

long long DateCreate(int n)
{
    // CefTime starts with all fields zero, so setting these four gives midnight on 1 January 2012,
    // a Sunday, which is day_of_week 0.
    CefTime date;
    date.year = 2012;
    date.month = 1;
    date.day_of_week = 0;
    date.day_of_month = 1;
    return TimeLoop(n, [&] { CefV8Value::CreateDate(date); });
}

long long StringCreate(int n)
{
    // The CefString is built once, outside the loop, so the conversion from a char literal is not
    // part of the measurement.
    const CefString text = "test string";
    return TimeLoop(n, [&] { CefV8Value::CreateString(text); });
}

long long ArrayCreate(int n)
{
    return TimeLoop(n, [] { CefV8Value::CreateArray(1); });
}

long long ArraySetValue(int n)
{
    CefRefPtr<CefV8Value> value = CefV8Value::CreateBool(true);
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(1);
    // Element 0 is filled before the clock starts, so each timed pass overwrites an existing
    // element and none pays for adding it.
    array->SetValue(0, value);
    return TimeLoop(n, [&] { array->SetValue(0, value); });
}

long long ArrayGetValue(int n)
{
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(1);
    array->SetValue(0, CefV8Value::CreateBool(true));
    return TimeLoop(n, [&] { array->GetValue(0); });
}

long long FunctionCreate(int n)
{
    // One handler is shared by all the functions created. It is never called here, so the value it
    // would return does not matter.
    CefRefPtr<CefV8Handler> handler = new Handled(false);
    const CefString name = "name";
    return TimeLoop(n, [&] { CefV8Value::CreateFunction(name, handler); });
}

long long FunctionExecute(int n)
{
    CefRefPtr<CefV8Value> fn = CefV8Value::CreateFunction("name", new Handled(true));
    // The handler returns true so that each call counts as handled. The global object serves as
    // "this", and there must be a current context, which holds because the tests run inside a
    // script's call.
    CefRefPtr<CefV8Value> global = CefV8Context::GetCurrentContext()->GetGlobal();
    const CefV8ValueList args;
    return TimeLoop(n, [&] { fn->ExecuteFunction(global, args); });
}

long long FunctionExecuteWithContext(int n)
{
    CefRefPtr<CefV8Value> fn = CefV8Value::CreateFunction("name", new Handled(true));
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    const CefV8ValueList args;
    // Differs from the plain execute test only in naming the context for each call, so comparing
    // the two results shows what that costs.
    return TimeLoop(n, [&] { fn->ExecuteFunctionWithContext(context, global, args); });
}

long long ObjectCreate(int n)
{
    return TimeLoop(n, [] { CefV8Value::CreateObject(nullptr); });
}

long long ObjectCreateWithAccessor(int n)
{
    // All the objects share this accessor. No property is bound to it, so its Get and Set are not
    // called and only creation is timed.
    CefRefPtr<CefV8Accessor> accessor = new Accessor(false);
    return TimeLoop(n, [&] { CefV8Value::CreateObject(accessor); });
}

long long ObjectSetValue(int n)
{
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    const CefString name = "name";
    CefRefPtr<CefV8Value> value = CefV8Value::CreateBool(true);
    // As in the array test, the property exists before timing starts, so the loop measures
    // replacing a value.
    object->SetValue(name, value, V8_PROPERTY_ATTRIBUTE_NONE);
    return TimeLoop(n, [&] { object->SetValue(name, value, V8_PROPERTY_ATTRIBUTE_NONE); });
}

long long ObjectGetValue(int n)
{
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    const CefString name = "name";
    object->SetValue(name, CefV8Value::CreateBool(true), V8_PROPERTY_ATTRIBUTE_NONE);
    return TimeLoop(n, [&] { object->GetValue(name); });
}

long long ObjectSetValueWithAccessor(int n)
{
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(new Accessor(true));
    const CefString name = "name";
    CefRefPtr<CefV8Value> value = CefV8Value::CreateBool(true);
    // This overload takes no value: it binds the name to the object's accessor. It has to come
    // before the sets by value, which then go to Accessor::Set instead of storing a plain
    // property.
    object->SetValue(name, V8_ACCESS_CONTROL_DEFAULT, V8_PROPERTY_ATTRIBUTE_NONE);
    object->SetValue(name, value, V8_PROPERTY_ATTRIBUTE_NONE);
    return TimeLoop(n, [&] { object->SetValue(name, value, V8_PROPERTY_ATTRIBUTE_NONE); });
}

long long ObjectGetValueWithAccessor(int n)
{
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(new Accessor(false));
    const CefString name = "name";
    // Once the name is bound, each timed read calls Accessor::Get. The accessor does not keep
    // values, so the time includes making a new boolean on each read.
    object->SetValue(name, V8_ACCESS_CONTROL_DEFAULT, V8_PROPERTY_ATTRIBUTE_NONE);
    return TimeLoop(n, [&] { object->GetValue(name); });
}

long long ContextEnterExit(int n)
{
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    return TimeLoop(n, [&] {
        // Enter and Exit must stay paired within the step, so that each pass leaves the context
        // stack as it found it.
        context->Enter();
        context->Exit();
    });
}

long long ContextEval(int n)
{
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    // JavaScript allows a var to be declared again, so the same script can run on every pass. The
    // result and exception references are reused and overwritten.
    const CefString code = "var i = 0;";
    CefRefPtr<CefV8Value> retval;
    CefRefPtr<CefV8Exception> exception;
    return TimeLoop(n, [&] { context->Eval(code, retval, exception); });
}

// The table drives both the list and the lookup, so a new test needs only its function and a row
// here. Names are what scripts pass in; they must be unique, because the search stops at the first
// match.
const TimedLoopRow kPerfTests[] = {
    {"V8NullCreate", NullCreate, kDefaultIterations},
    {"V8BoolCreate", BoolCreate, kDefaultIterations},
    {"V8IntCreate", IntCreate, kDefaultIterations},
    {"V8UIntCreate", UIntCreate, kDefaultIterations},
    {"V8DoubleCreate", DoubleCreate, kDefaultIterations},
    {"V8DateCreate", DateCreate, kDefaultIterations},
    {"V8StringCreate", StringCreate, kDefaultIterations},
    {"V8ArrayCreate", ArrayCreate, kDefaultIterations},
    {"V8ArraySetValue", ArraySetValue, kDefaultIterations},
    {"V8ArrayGetValue", ArrayGetValue, kDefaultIterations},
    {"V8FunctionCreate", FunctionCreate, kDefaultIterations},
    {"V8FunctionExecute", FunctionExecute, kDefaultIterations},
    {"V8FunctionExecuteWithContext", FunctionExecuteWithContext, kDefaultIterations},
    {"V8ObjectCreate", ObjectCreate, kDefaultIterations},
    {"V8ObjectCreateWithAccessor", ObjectCreateWithAccessor, kDefaultIterations},
    {"V8ObjectSetValue", ObjectSetValue, kDefaultIterations},
    {"V8ObjectGetValue", ObjectGetValue, kDefaultIterations},
    {"V8ObjectSetValueWithAccessor", ObjectSetValueWithAccessor, kDefaultIterations},
    {"V8ObjectGetValueWithAccessor", ObjectGetValueWithAccessor, kDefaultIterations},
    {"V8ContextEnterExit", ContextEnterExit, kDefaultIterations},
    {"V8ContextEval", ContextEval, kDefaultIterations},
};

// These names are used twice, as the global property names that scripts see and as the keys that
// Execute compares, so both sides change together.
const char kGetPerfTests[] = "GetPerfTests";
const char kRunPerfTest[] = "RunPerfTest";
const char kPerfTestReturnValue[] = "PerfTestReturnValue";

class V8Handler : public CefV8Handler
{
public:
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override
    {
        const std::string fn = name.ToString();
        if (fn == kRunPerfTest) {
            if (arguments.size() != 1 || !arguments[0]->IsString()) {
                exception = "Invalid function parameters";
                // Returning true matters even for an error: CEF throws the exception text into the
                // script only when the call is reported as handled.
                return true;
            }
            const std::string test = arguments[0]->GetStringValue().ToString();
            for (const TimedLoopRow& row : kPerfTests) {
                if (test == row.name) {
                    // The 64-bit time is narrowed to 32 bits, which holds about 24.8 days of
                    // milliseconds.
                    retval = CefV8Value::CreateInt((int32)row.test(row.iterations));
                    return true;
                }
            }
            exception = "Unknown test: " + test;
        } else if (fn == kGetPerfTests) {
            // The count comes from the table's size, so the list follows the table. Each entry is
            // a pair, for example "V8NullCreate" and 100000.
            const int count = (int)(sizeof(kPerfTests) / sizeof(kPerfTests[0]));
            retval = CefV8Value::CreateArray(count);
            for (int i = 0; i < count; ++i) {
                CefRefPtr<CefV8Value> entry = CefV8Value::CreateArray(2);
                entry->SetValue(0, CefV8Value::CreateString(kPerfTests[i].name));
                entry->SetValue(1, CefV8Value::CreateUInt((uint32)kPerfTests[i].iterations));
                retval->SetValue(i, entry);
            }
        } else if (fn == kPerfTestReturnValue) {
            retval = ReturnValue(arguments, exception);
        }
        return true;
    }

private:
    static CefRefPtr<CefV8Value> ReturnValue(const CefV8ValueList& arguments, CefString& exception)
    {
        // With no argument the result is the integer 1. More than one argument, or one that is not
        // an integer, gives undefined without an exception.
        if (arguments.empty())
            return CefV8Value::CreateInt(1);
        if (arguments.size() != 1 || !arguments[0]->IsInt())
            return CefV8Value::CreateUndefined();
        // The index picks the kind of value returned, so a page can time or check each conversion:
        // 3 gives the integer 1, and 9 an array of length 8. The last two branches set an
        // exception, which takes the place of the null return value.
        switch (arguments[0]->GetIntValue()) {
        case 0: return CefV8Value::CreateUndefined();
        case 1: return CefV8Value::CreateNull();
        case 2: return CefV8Value::CreateBool(true);
        case 3: return CefV8Value::CreateInt(1);
        case 4: return CefV8Value::CreateUInt(1);
        case 5: return CefV8Value::CreateDouble(1.234);
        case 6: {
            CefTime now;
            now.Now();
            return CefV8Value::CreateDate(now);
        }
        case 7: return CefV8Value::CreateString("Hello, world!");
        case 8: return CefV8Value::CreateObject(nullptr);
        case 9: return CefV8Value::CreateArray(8);
        case 10: exception = "Not implemented"; return nullptr;
        default: exception = "Not supported"; return nullptr;
        }
    }

    IMPLEMENT_REFCOUNTING(V8Handler);
};

// Every frame of every page gets the three functions, read-only.
class RenderDelegate : public ClientApp::RenderDelegate
{
public:
    void OnContextCreated(CefRefPtr<ClientApp>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                          CefRefPtr<CefV8Context> context) override
    {
        // One handler backs all three functions of a context, since Execute receives the name of
        // the function called. The functions hold counted references, which keep the handler alive
        // after this method returns.
        CefRefPtr<CefV8Handler> handler = new V8Handler();
        CefRefPtr<CefV8Value> global = context->GetGlobal();
        for (const char* fn : {kGetPerfTests, kRunPerfTest, kPerfTestReturnValue})
            global->SetValue(fn, CefV8Value::CreateFunction(fn, handler), V8_PROPERTY_ATTRIBUTE_READONLY);
    }

private:
    IMPLEMENT_REFCOUNTING(RenderDelegate);
};

}  // namespace

void CreateRenderDelegates(ClientApp::RenderDelegateSet& delegates)
{
    delegates.insert(new RenderDelegate());
}

}  // namespace performance_page
