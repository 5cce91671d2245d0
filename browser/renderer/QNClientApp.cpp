/*
 * Puts a further object into pages, under the name in objectName_, and carries calls between it
 * and the host program. A page call enters QNClientAppJsHandler::Dispatch, which registers a
 * function, asks hostHandler_ for an answer, or sends a message to the browser process. Calls from
 * the host enter QNClientApp::OnProcessMessageReceived and run the functions that frames
 * registered. Both directions share one BrowserState per browser id, with the host window, the
 * allowed origin and the frames' functions. The message naming the host's origin must precede its
 * calls, because registered functions are refused until then.
 */
#include "QNClientApp.h"
#include "shared/MessageSender.h"
#include "shared/PageBridge.h"
#include "ScrubText.h"
#include "ScopedCS.h"

#include "RefusalLog.h"
#include "LogWriter.h"

#include <cstdio>
#include <exception>

namespace {

// _snprintf writes no terminator when the text fills the buffer, so the code below sets the last
// byte itself, and 100 leaves 99 characters. A double such as 1e300 needs 305 characters in
// "%3.3f" and is cut.
const size_t kNumberBufferBytes = 100;
const size_t kDateBufferBytes = 50;
const size_t kPrefixBufferBytes = 500;
const size_t kExceptionBufferBytes = 256;
const size_t kMaxKeyBytes = 499;

}  // namespace

// The number tests go from narrow to wide: 3.0 passes IsInt and becomes "3", 3000000000 falls to
// IsUInt, and 1.5 becomes "1.500". Undefined, objects, arrays and functions give an empty text,
// which keeps their place among the arguments.
std::string V8ValueToText(CefRefPtr<CefV8Value> v)
{
    if (!v.get()) return std::string();
    char buf[kNumberBufferBytes];
    if (v->IsString()) return v->GetStringValue().ToString();
    if (v->IsInt()) {
        _snprintf(buf, sizeof buf, "%d", v->GetIntValue());
    } else if (v->IsUInt()) {
        _snprintf(buf, sizeof buf, "%u", v->GetUIntValue());
    } else if (v->IsDouble()) {
        _snprintf(buf, sizeof buf, "%3.3f", v->GetDoubleValue());
    } else if (v->IsBool()) {
        return v->GetBoolValue() ? "1" : "0";
    } else if (v->IsDate()) {
        CefTime t = v->GetDateValue();
        char date[kDateBufferBytes];
        _snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day_of_month, t.hour,
                  t.minute, t.second);
        date[sizeof date - 1] = '\0';
        return date;
    } else {
        return std::string();
    }
    buf[sizeof buf - 1] = '\0';
    return buf;
}

// ---------------------------------------------------------------------------
JsCallbackMap::~JsCallbackMap()
{
    {
        // The inner block releases the lock before DeleteCriticalSection, which must not run on a
        // section still held. The map owns its records through plain pointers, hence the delete.
        CScopedCS<CRITICAL_SECTION> lock(&lock_);
        for (auto& kv : map_) delete kv.second;
        map_.clear();
    }
    DeleteCriticalSection(&lock_);
}

// Names that differ only in ASCII case or after byte 499 share one entry: "OnReady" and "onready"
// are the same callback. Register, Run and Has must all build their key here, or a lookup misses.
std::string JsCallbackMap::KeyOf(const std::string& name)
{
    std::string key = name.substr(0, kMaxKeyBytes);
    for (auto& c : key)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return key;
}

// The last registration wins, unlike BindMessageCallback in the base class, which keeps the first.
// Function and origin change together under the lock, since Run judges the function by the origin
// stored beside it.
void JsCallbackMap::Register(const std::string& name, CefRefPtr<CefV8Value> function, const std::string& origin)
{
    std::string key = KeyOf(name);
    CScopedCS<CRITICAL_SECTION> lock(&lock_);
    auto it = map_.find(key);
    if (it != map_.end()) {
        it->second->function = function;
        it->second->origin = origin;
    } else {
        JsCallbackRecord* r = new JsCallbackRecord();
        r->function = function;
        r->origin = origin;
        map_[key] = r;
    }
}

// Returns null when the name is not registered, the call is refused or the function throws. The
// caller must have entered the function's context. A null allowedOrigin means not known yet and is
// tested first, because the next branch dereferences it.
CefRefPtr<CefV8Value> JsCallbackMap::Run(const std::string& name, const CefV8ValueList& args,
                                         const std::string* allowedOrigin)
{
    CefRefPtr<CefV8Value> result;
    CScopedCS<CRITICAL_SECTION> lock(&lock_);
    auto it = map_.find(KeyOf(name));
    if (it != map_.end() && !allowedOrigin) {
        // a page of any origin may have registered it: nothing runs until the host has said whose it is
        static RefusalLog s_refusals;
        s_refusals.Write("QNClientApp: host call %s refused: the host's origin is not known yet",
                         name.c_str());
    } else if (it != map_.end() && it->second->origin != *allowedOrigin) {
        // registered before the host's origin was known, by a page of another one
        static RefusalLog s_refusals;
        s_refusals.Write("QNClientApp: host call %s refused: registered by a page of origin %s", name.c_str(),
                         it->second->origin.c_str());
    } else if (it != map_.end() && it->second->function.get()) {
        // the function may register again: the lock is recursive
        CefRefPtr<CefV8Value> fn = it->second->function;
        result = fn->ExecuteFunction(nullptr, args);
    }
    return result;
}

bool JsCallbackMap::Has(const std::string& name)
{
    CScopedCS<CRITICAL_SECTION> lock(&lock_);
    return map_.count(KeyOf(name)) > 0;
}

size_t JsCallbackMap::Size()
{
    CScopedCS<CRITICAL_SECTION> lock(&lock_);
    return map_.size();
}

// ---------------------------------------------------------------------------
bool QNClientAppJsHandler::Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                                   CefRefPtr<CefV8Value>& retval, CefString& exception)
{
    std::string n = name.ToString();
    // C++ exceptions must not pass into the CEF code that called this, so they end here and become
    // a script exception with the method's name.
    try {
        Dispatch(n, arguments, retval, exception);
    } catch (const std::exception&) {
        // the text always names the default object, whatever name is in use
        char buf[kExceptionBufferBytes];
        _snprintf(buf, sizeof buf, "Execute qnCefJsHandler_googleV8 method [%s] error", n.c_str());
        buf[sizeof buf - 1] = '\0';
        exception = buf;
    }
    return true;
}

// Null stands for a browser without state, which callers treat as origin not known. Get creates
// the missing state, so it belongs only where one should come into being.
QNClientAppJsHandler::BrowserState* QNClientAppJsHandler::Find(int browserId)
{
    auto it = browsers_.find(browserId);
    return it == browsers_.end() ? nullptr : it->second.get();
}

QNClientAppJsHandler::BrowserState& QNClientAppJsHandler::Get(int browserId)
{
    std::unique_ptr<BrowserState>& slot = browsers_[browserId];
    if (!slot) slot.reset(new BrowserState());
    return *slot;
}

// Callbacks belong to a context, not to a frame id, so a new document in the same frame starts
// with none. A context not found is added at the end; a null one matches nothing and gets a new
// entry.
QNClientAppJsHandler::FrameCallbacks& QNClientAppJsHandler::FrameOf(BrowserState& state,
                                                                    CefRefPtr<CefV8Context> context)
{
    for (auto& f : state.frames)
        if (f->context.get() && context.get() && f->context->IsSame(context)) return *f;
    state.frames.push_back(std::make_shared<FrameCallbacks>());
    state.frames.back()->context = context;
    return *state.frames.back();
}

// Drops only the list's reference: a host call in progress holds its own shared_ptr copies, so the
// entry lives until that call ends.
void QNClientAppJsHandler::ForgetContext(int browserId, CefRefPtr<CefV8Context> context)
{
    BrowserState* state = Find(browserId);
    if (!state || !context.get()) return;
    for (auto it = state->frames.begin(); it != state->frames.end();) {
        if ((*it)->context.get() && (*it)->context->IsSame(context)) it = state->frames.erase(it);
        else ++it;
    }
}

// Takes one of four paths by name: registerCallback stores a function, removeCallback raises an
// error, kSyncCallName returns the host's answer, and other names go to the browser process as a
// message without a result. RefusesFrame is asked before arguments are converted or state is
// created.
void QNClientAppJsHandler::Dispatch(const std::string& name, const CefV8ValueList& arguments,
                                    CefRefPtr<CefV8Value>& retval, CefString& exception)
{
    std::string origin;
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    CefRefPtr<CefBrowser> browser = context.get() ? context->GetBrowser() : nullptr;
    const int browserId = browser.get() ? browser->GetIdentifier() : 0;
    if (name == "registerCallback") {
        if (arguments.size() != 2 || !arguments[0]->IsString() || !arguments[1]->IsFunction()) {
            exception = "Invalid method arguments";
            return;
        }
        // a refused page's functions must never receive the host's calls
        if (RefusesFrame(name, context, Find(browserId), &origin)) return;
        // Get creates the state after the check, so a refused page leaves none behind. The origin
        // that RefusesFrame wrote is stored and compared again in Run, when the host's origin may
        // have become known.
        FrameOf(Get(browserId), context).callbacks.Register(arguments[0]->GetStringValue().ToString(), arguments[1],
                                                           origin);
        return;
    }
    if (name == "removeCallback") {
        exception = "Invalid method arguments";
        return;
    }
    BrowserState* state = Find(browserId);
    if (RefusesFrame(name, context, state, &origin)) {
        if (name == kSyncCallName) retval = CefV8Value::CreateString(kRefusedPageCall);
        return;
    }
    std::vector<std::string> texts;
    // The name counts too: 4 bytes of name with "abc" and 1.5 make 4 + 3 + 5 = 12, as 1.5 becomes
    // "1.500". The break leaves bytes above the bound, which the test after the loop relies on.
    size_t bytes = name.size();
    for (auto& a : arguments) {
        texts.push_back(V8ValueToText(a));
        bytes += texts.back().size();
        // refused before more copies are made, here and in the shell
        if (bytes > kMaxPageRequestBytes) break;
    }
    if (bytes > kMaxPageRequestBytes) {
        static RefusalLog s_refusals;
        s_refusals.Write("QNClientApp: page call %s refused: more than %u bytes", name.c_str(),
                         (unsigned)kMaxPageRequestBytes);
        if (name == kSyncCallName) retval = CefV8Value::CreateString(kPageRequestTooLong);
        return;
    }
    if (name == kSyncCallName) {
        // Stays the answer when no host handler is set.
        std::string answer = "NO Cef JS Handler";
        if (hostHandler_) {
            // blocks this thread until the host has answered
            answer = hostHandler_->ExcuteFunction(browserId, state ? state->hostWindow : 0, name, texts);
        }
        // the call may have carried a login password
        for (auto& t : texts) ScrubText(&t);
        retval = CefV8Value::CreateString(answer);
        return;
    }
    if (!browser.get()) return;
    CefRefPtr<CefProcessMessage> message = CreateSenderMessage(kMsgPageToHost, MessageSender::OfContext(context));
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    // Entry 0 stays as CreateSenderMessage made it, the name is entry 1 and the texts follow from
    // 2, so two arguments make a list of 4.
    list->SetSize(texts.size() + 2);
    list->SetString(1, name);
    for (size_t i = 0; i < texts.size(); ++i) list->SetString((int)i + 2, texts[i]);
    browser->SendProcessMessage(PID_BROWSER, message);
}

// Writes *origin in both outcomes, which registerCallback relies on. Returns false only when the
// frame's origin is not empty, equals the expected one and WhollyOfOrigin holds; otherwise it logs
// the refusal and returns true.
bool QNClientAppJsHandler::RefusesFrame(const std::string& name, CefRefPtr<CefV8Context> context,
                                        const BrowserState* state, std::string* origin)
{
    CefRefPtr<CefFrame> frame = context.get() ? context->GetFrame() : nullptr;
    bool main = frame.get() && frame->IsMain();
    *origin = FrameOrigin(frame);
    const bool known = state && state->originKnown;
    // Every frame of the host's origin, main or child, has the bridge. Before
    // the host's origin is known the host window is not either, so a
    // synchronous call reaches nobody, and registered functions are not run;
    // the browser side checks the others; a child frame of another origin
    // than its page's cannot be of the host's. A page of no origin (the error
    // page, a data: frame) never has it.
    CefRefPtr<CefBrowser> browser = context.get() ? context->GetBrowser() : nullptr;
    // While the host's origin is unknown, a main frame is measured against itself and a child
    // against its main frame. With a main frame of origin A, a child of origin B is refused even
    // then. Once the host has named its origin, both are measured against that.
    const std::string expected = known              ? state->allowedOrigin
                                 : main || !browser.get() ? *origin
                                                          : FrameOrigin(browser->GetMainFrame());
    // A copy of the host's page that another site frames, or that another
    // site sent a frame to, is not the host's page: every frame above must be
    // of the host's origin too, and none sent there by another.
    const bool inside = !WhollyOfOrigin(frame, expected);
    // An empty origin is excluded separately, since two empty texts would compare equal.
    const bool ownOrigin = !origin->empty() && *origin == expected;
    if (ownOrigin && !inside) return false;
    static RefusalLog s_refusals;
    // what is above it or who sent it is the reason only for a frame of the host's origin
    s_refusals.Write("QNClientApp: page call %s refused from the %s frame of origin %s%s (the host's is %s)",
                     name.c_str(), main ? "main" : "child", origin->c_str(),
                     ownOrigin ? " inside or sent there by a frame of another origin" : "",
                     known ? state->allowedOrigin.c_str() : "not known yet");
    return true;
}

// ---------------------------------------------------------------------------
QNClientApp::QNClientApp() : objectName_(kDefaultPageObjectName), jsHandler_(new QNClientAppJsHandler()) {}

// For a name X the source begins "var X;if (!X)  X = {};(function() {", followed by
// registerCallback, the snippets and "})();". Snippets therefore run inside that function and must
// be complete statements. A native function they declare reaches Dispatch under its own name.
std::string QNClientApp::ExtensionSource() const
{
    const char* o = objectName_.c_str();
    char prefix[kPrefixBufferBytes];
    _snprintf(prefix, sizeof prefix, "var %s;if (!%s)  %s = {};(function() {", o, o, o);
    prefix[sizeof prefix - 1] = '\0';
    std::string source = prefix;
    source += "  " + objectName_ +
              ".registerCallback = function(name, myCallback) {    native function registerCallback();    return "
              "registerCallback(name, myCallback);  };";
    for (auto& s : snippets_) source += s;
    source += "})();";
    return source;
}

// The source is built once, here, so objectName_ and snippets_ must be final by now.
void QNClientApp::OnWebKitInitialized()
{
    if (jsHandler_.get()) CefRegisterExtension("v8/" + objectName_, ExtensionSource(), jsHandler_.get());
    ClientApp::OnWebKitInitialized();
}

// Entry 0 names the function. In the window form, 1 is the window, 2 the origin, 3 the call token
// and 4 a number echoed back. In a call, 1 is "1" when an answer is wanted, 2 is the answer's id,
// and arguments start at 3. Messages of another name, and calls for a browser without state, go to
// the base class.
bool QNClientApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                           CefRefPtr<CefProcessMessage> message)
{
    if (!jsHandler_.get() || message->GetName().ToString() != kMsgHostToPage)
        return ClientApp::OnProcessMessageReceived(browser, source_process, message);
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    size_t count = list->GetSize();
    std::string function = count >= 1 && list->GetType(0) == VTYPE_STRING ? list->GetString(0).ToString() : "";
    bool hostWindowForm = function == kHostWindowFunction;
    const int browserId = browser->GetIdentifier();
    QNClientAppJsHandler::BrowserState* state = jsHandler_->Find(browserId);
    if (!hostWindowForm && !state) return ClientApp::OnProcessMessageReceived(browser, source_process, message);

    bool wantAnswer = count >= 2 && list->GetType(1) == VTYPE_STRING && list->GetString(1).ToString() == "1";
    std::string answerId = count >= 3 && list->GetType(2) == VTYPE_STRING ? list->GetString(2).ToString() : "";

    if (hostWindowForm) {
        if (count >= 2 && list->GetType(1) == VTYPE_INT) {
            int hwnd = list->GetInt(1);
            // Creates the state if no page has registered yet, so the host can announce itself
            // first. A message without an origin text updates the window and keeps the origin as
            // it was.
            QNClientAppJsHandler::BrowserState& s = jsHandler_->Get(browserId);
            s.hostWindow = hwnd;
            if (count >= 3 && list->GetType(2) == VTYPE_STRING) {
                s.allowedOrigin = list->GetString(2).ToString();
                s.originKnown = true;
            }
            // the host's check of this browser's synchronous calls
            if (count >= 4 && list->GetType(3) == VTYPE_STRING && jsHandler_->HostHandler())
                jsHandler_->HostHandler()->SetCallToken(hwnd, list->GetString(3).ToString());
            // from this process, not a page, and naming the sending it answers
            CefRefPtr<CefProcessMessage> ack = CreateSenderMessage(kMsgPageToHost, MessageSender::Process());
            ack->GetArgumentList()->SetString(1, kHostWindowFunction);
            ack->GetArgumentList()->SetInt(2, hwnd);
            if (count >= 5 && list->GetType(4) == VTYPE_INT) ack->GetArgumentList()->SetInt(3, list->GetInt(4));
            // Sent last, so the window and origin are already in place when the browser process
            // reads it.
            browser->SendProcessMessage(PID_BROWSER, ack);
        }
    } else {
        // Every frame that registered the function runs it in its own
        // context, the main frame's first; the answer is the first one's.
        std::vector<std::shared_ptr<QNClientAppJsHandler::FrameCallbacks>> order;
        // The loop below walks copies of the shared_ptr instead of state->frames, because a
        // function may add or release frames while it runs, which changes that list.
        for (int pass = 0; pass < 2; ++pass)
            for (auto& f : state->frames) {
                CefRefPtr<CefFrame> frame = f->context.get() ? f->context->GetFrame() : nullptr;
                if ((pass == 0) == (frame.get() && frame->IsMain())) order.push_back(f);
            }
        CefRefPtr<CefV8Value> result;
        bool ran = false;
        for (auto& f : order) {
            if (!f->callbacks.Has(function)) continue;
            const bool entered = f->context->Enter();
            CefV8ValueList args;
            // Only texts are passed; an entry of another type is skipped and those after it move
            // forward.
            for (size_t i = 3; i < count; ++i)
                if (list->GetType((int)i) == VTYPE_STRING)
                    args.push_back(CefV8Value::CreateString(list->GetString((int)i)));
            CefRefPtr<CefV8Value> r = f->callbacks.Run(function, args, state->AllowedOrigin());
            // ran is kept apart from result because the first frame may yield null, by a refusal
            // or a failed call, and that null must stay the answer.
            if (!ran) result = r;
            ran = true;
            if (entered) f->context->Exit();
        }
        if (wantAnswer) {
            // Null, also when no frame had the function, and booleans are answered with an empty
            // text, so the host is not left waiting for them.
            if (!result.get() || result->IsBool()) {
                WriteAnswer(answerId, function, "");
            } else if (result->IsString()) {
                std::string ansi = WideToAnsi(result->GetStringValue().ToWString());
                if (ansi.size() > kMaxAnswerBytes) ansi.resize(kMaxAnswerBytes);
                WriteAnswer(answerId, function, ansi);
            }
            // any other kind writes nothing: the waiting host runs into its time-out
        }
    }
    return true;
}

// Both the base class's table and the frame list here hold references to the context, so each has
// to drop its own.
void QNClientApp::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefV8Context> context)
{
    ClientApp::OnContextReleased(browser, frame, context);
    if (jsHandler_.get() && browser.get()) jsHandler_->ForgetContext(browser->GetIdentifier(), context);
}

// Applies the host's origin to the base class's object app. Until that origin is known nothing is
// refused here; ClientApp::OnProcessMessageReceived asks again at delivery, so a callback set
// earlier by another origin is passed over then. function serves only as text for the log.
bool QNClientApp::RefusesPageObject(const std::string& function, CefRefPtr<CefV8Context> context)
{
    CefRefPtr<CefBrowser> browser = context.get() ? context->GetBrowser() : nullptr;
    QNClientAppJsHandler::BrowserState* state = browser.get() ? jsHandler_->Find(browser->GetIdentifier()) : nullptr;
    if (!state || !state->originKnown) return false;
    MessageSender sender = MessageSender::OfContext(context);
    if (!sender.origin.empty() && sender.origin == state->allowedOrigin && !sender.insideOtherOrigin) return false;
    static RefusalLog s_refusals;
    s_refusals.Write("QNClientApp: %s refused from the %s (the host's is %s)", function.c_str(),
                     sender.Describe().c_str(), state->allowedOrigin.c_str());
    return true;
}

// With an empty id nothing is written. One block member is reused: the former block is closed
// before the new one is created, and the new one stays open after the return until the next answer
// closes it.
void QNClientApp::WriteAnswer(const std::string& answerId, const std::string& functionName, const std::string& answer)
{
    if (answerId.empty()) return;
    answerBlock_.Close();
    if (!answerBlock_.Create(answerId.c_str(), kAnswerBlockBytes)) {
        CLogWriter::WriteFormat("QNClientApp: answer block %s not created, error %lu", answerId.c_str(),
                                answerBlock_.LastError());
        return;
    }
    std::vector<std::string> items(1, answer);
    answerBlock_.WriteList(items, functionName);
}
