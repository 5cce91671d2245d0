/*
 * Passes the events of CEF's browser and render processes on to sets of delegates, and carries
 * messages between page script and the browser process. Script reaches
 * ClientAppExtensionHandler::Execute through the extension registered in OnWebKitInitialized;
 * Execute either sends a message or changes the table callbacks_. An incoming message is offered
 * to the delegates first and then to the callbacks in that table. The copy functions turn script
 * arrays into CEF lists and back on these two paths. A table entry lives until script removes it
 * or its V8 context is released.
 */
#include "ClientApp.h"

#include "pages/BuiltInPages.h"
#include "pages/SchemePage.h"
#include "shared/MessageSender.h"
#include "PageRequestLimits.h"

#include "RefusalLog.h"
#include "LogWriter.h"

#include <cstdint>

// The names after "native function" arrive in ClientAppExtensionHandler::Execute as its name
// argument, so a name changed here must change there too, or the call ends in "Invalid method
// arguments". An existing object app is kept and extended.
const char kClientAppExtensionSource[] =
    "var app;if (!app)  app = {};(function() {  app.sendMessage = function(name, arguments) {    native function "
    "sendMessage();    return sendMessage(name, arguments);  };  app.setMessageCallback = function(name, callback) {  "
    "  native function setMessageCallback();    return setMessageCallback(name, callback);  };  "
    "app.removeMessageCallback = function(name) {    native function removeMessageCallback();    return "
    "removeMessageCallback(name);  };})();";

// Only renderDelegates_ is filled here; the loops over browserDelegates_ do nothing until a
// subclass inserts into that set. Both sets are ordered by pointer value, not by insertion, so no
// delegate may count on being called before another.
ClientApp::ClientApp()
{
    renderDelegates_.insert(new client_renderer::ClientRenderDelegate());
    dom_page::CreateRenderDelegates(renderDelegates_);
    performance_page::CreateRenderDelegates(renderDelegates_);
    cookieableSchemes_.push_back("http");
    cookieableSchemes_.push_back("https");
}

namespace {

// Gives the frame part of the callback key. A context without a frame yields 0, so binding and
// unbinding still build the same key for it.
int64 FrameIdOf(CefRefPtr<CefV8Context> context)
{
    CefRefPtr<CefFrame> frame = context.get() ? context->GetFrame() : nullptr;
    return frame.get() ? frame->GetIdentifier() : 0;
}

}  // namespace

// The context is stored beside the function because OnProcessMessageReceived must enter it before
// the call. A second function for the same key is ignored without a sign to the page, so replacing
// one takes a removal first.
void ClientApp::BindMessageCallback(const std::string& name, int browser_id, CefRefPtr<CefV8Context> context,
                                    CefRefPtr<CefV8Value> function)
{
    callbacks_.insert(std::make_pair(std::make_tuple(name, browser_id, FrameIdOf(context)),
                                     std::make_pair(context, function)));
}

bool ClientApp::UnbindMessageCallback(const std::string& name, int browser_id, CefRefPtr<CefV8Context> context)
{
    auto it = callbacks_.find(std::make_tuple(name, browser_id, FrameIdOf(context)));
    // a frame's new document does not remove what the one before it set
    if (it == callbacks_.end() || !it->second.first.get() || !it->second.first->IsSame(context)) return false;
    callbacks_.erase(it);
    return true;
}

void ClientApp::OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar)
{
    scheme_page::RegisterClientScheme(registrar);
}

void ClientApp::OnContextInitialized()
{
    CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager();
    if (manager.get()) manager->SetSupportedSchemes(cookieableSchemes_);
    for (auto& d : browserDelegates_) d->OnContextInitialized(this);
}

void ClientApp::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line)
{
    for (auto& d : browserDelegates_) d->OnBeforeChildProcessLaunch(this, command_line);
}

void ClientApp::OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info)
{
    for (auto& d : browserDelegates_) d->OnRenderProcessThreadCreated(this, extra_info);
}

void ClientApp::OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info)
{
    for (auto& d : renderDelegates_) d->OnRenderThreadCreated(this, extra_info);
}

// CEF expects extensions to be registered in this callback. The handler keeps a reference to this
// application object, through which Execute reaches the callback table and the virtual
// RefusesPageObject.
void ClientApp::OnWebKitInitialized()
{
    CefRegisterExtension("v8/app", kClientAppExtensionSource, new ClientAppExtensionHandler(this));
    for (auto& d : renderDelegates_) d->OnWebKitInitialized(this);
}

void ClientApp::OnBrowserCreated(CefRefPtr<CefBrowser> browser)
{
    for (auto& d : renderDelegates_) d->OnBrowserCreated(this, browser);
}

void ClientApp::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser)
{
    for (auto& d : renderDelegates_) d->OnBrowserDestroyed(this, browser);
}

// The first delegate with a handler wins and the others are not asked.
CefRefPtr<CefLoadHandler> ClientApp::GetLoadHandler()
{
    for (auto& d : renderDelegates_) {
        CefRefPtr<CefLoadHandler> h = d->GetLoadHandler(this);
        if (h.get()) return h;
    }
    return nullptr;
}

// True cancels the navigation in CEF. The loop stops at the first delegate that says so, and those
// after it do not hear of this navigation.
bool ClientApp::OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest> request, NavigationType navigation_type, bool is_redirect)
{
    for (auto& d : renderDelegates_)
        if (d->OnBeforeNavigation(this, browser, frame, request, navigation_type, is_redirect)) return true;
    return false;
}

void ClientApp::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context)
{
    for (auto& d : renderDelegates_) d->OnContextCreated(this, browser, frame, context);
}

void ClientApp::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context)
{
    for (auto& d : renderDelegates_) d->OnContextReleased(this, browser, frame, context);
    // no callback outlives its context
    for (auto it = callbacks_.begin(); it != callbacks_.end();) {
        // IsSame is needed since two references to one context may point to different wrapper
        // objects. Entries of the same name set by other frames stay.
        if (it->second.first.get() && it->second.first->IsSame(context)) it = callbacks_.erase(it);
        else ++it;
    }
}

void ClientApp::OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                    CefRefPtr<CefV8StackTrace> stackTrace)
{
    for (auto& d : renderDelegates_) d->OnUncaughtException(this, browser, frame, context, exception, stackTrace);
}

void ClientApp::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefDOMNode> node)
{
    for (auto& d : renderDelegates_) d->OnFocusedNodeChanged(this, browser, frame, node);
}

// Returns true once a delegate takes the message or a callback returns the boolean true. Otherwise
// the message counts as unhandled, even if callbacks have run.
bool ClientApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                         CefRefPtr<CefProcessMessage> message)
{
    for (auto& d : renderDelegates_)
        if (d->OnProcessMessageReceived(this, browser, source_process, message)) return true;
    if (callbacks_.empty()) return false;
    // Every frame that set a callback of the name gets the message, the main
    // frame first. Local references: a callback may remove entries.
    const std::string name = message->GetName().ToString();
    const int browserId = browser->GetIdentifier();
    std::vector<std::pair<CefRefPtr<CefV8Context>, CefRefPtr<CefV8Value>>> targets;
    // Pass 0 collects the main frame's entries and pass 1 the others, those without a frame
    // included. lower_bound with the smallest frame id lands on the first key of this name and
    // browser. With child frame 5 and main frame 9 the map order is 5, 9, but targets becomes 9,
    // 5.
    for (int pass = 0; pass < 2; ++pass)
        for (auto it = callbacks_.lower_bound(std::make_tuple(name, browserId, (int64)INT64_MIN));
             it != callbacks_.end() && std::get<0>(it->first) == name && std::get<1>(it->first) == browserId; ++it) {
            CefRefPtr<CefFrame> frame = it->second.first.get() ? it->second.first->GetFrame() : nullptr;
            if ((pass == 0) == (frame.get() && frame->IsMain())) targets.push_back(it->second);
        }
    bool handled = false;
    for (auto& target : targets) {
        CefRefPtr<CefV8Context> context = target.first;
        // set by a frame of another origin before the host's origin was known
        if (!context.get() || RefusesPageObject("message callback " + name, context)) continue;
        // V8 values can be made and functions called only inside an entered context, so the array,
        // its copy and the call all stand between Enter and Exit. Each target gets a new array,
        // and one page's changes to it do not reach the next.
        context->Enter();
        CefRefPtr<CefListValue> list = message->GetArgumentList();
        CefRefPtr<CefV8Value> array = CefV8Value::CreateArray((int)list->GetSize());
        CopyListToV8Array(list, array);
        CefV8ValueList args;
        args.push_back(CefV8Value::CreateString(message->GetName()));
        args.push_back(array);
        // ExecuteFunction gives null when the function throws, which counts as not handled; the
        // remaining targets still run.
        CefRefPtr<CefV8Value> result = target.second->ExecuteFunction(nullptr, args);
        context->Exit();
        handled = (result.get() && result->IsBool() && result->GetBoolValue()) || handled;
    }
    return handled;
}

// Returning true tells CEF the call was dealt with, and a text in exception is then thrown in the
// page. Wrong arguments, a missing browser, an empty name in sendMessage and an unknown function
// share one error text. A refusal by RefusesPageObject raises nothing: sendMessage and
// setMessageCallback return undefined, removeMessageCallback returns false.
bool ClientAppExtensionHandler::Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                                        CefRefPtr<CefV8Value>& retval, CefString& exception)
{
    std::string n = name.ToString();
    bool ok = false;
    if (n == "sendMessage") {
        if ((arguments.size() == 1 || arguments.size() == 2) && arguments[0]->IsString()) {
            CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
            CefRefPtr<CefBrowser> browser = context.get() ? context->GetBrowser() : nullptr;
            std::string messageName = arguments[0]->GetStringValue().ToString();
            // A second argument that is not an array is ignored; the message still goes out,
            // without page arguments.
            const bool withArray = arguments.size() == 2 && arguments[1]->IsArray();
            if (browser.get() && !messageName.empty()) {
                ok = true;
                if (app_->RefusesPageObject("app.sendMessage " + messageName, context)) return true;
                // the same bound as a page call: each message is copied on its way.
                // What is copied is what counts: a getter may answer differently each time.
                CefRefPtr<CefListValue> args = CefListValue::Create();
                // The name's length is tested first, which keeps the subtraction from wrapping
                // below zero. With a bound of 100 and a name of 30 bytes, the array may use 70.
                if (messageName.size() > kMaxPageRequestBytes ||
                    (withArray && !CopyV8ArrayToList(arguments[1], args, kMaxPageRequestBytes - messageName.size()))) {
                    static RefusalLog s_refusals;
                    s_refusals.Write("ClientApp: message %s refused: more than %u bytes or arrays nested "
                                     "more than %d deep",
                                     messageName.substr(0, 100).c_str(), (unsigned)kMaxPageRequestBytes,
                                     kMaxMessageArrayDepth);
                    exception = kMessageTooLong;
                    return true;
                }
                // the browser process decides on the frame that sent it, not on the name
                browser->SendProcessMessage(PID_BROWSER,
                                            CreateSenderMessage(messageName, MessageSender::OfContext(context), args));
            }
        }
    } else if (n == "setMessageCallback") {
        if (arguments.size() == 2 && arguments[0]->IsString() && arguments[1]->IsFunction()) {
            CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
            CefRefPtr<CefBrowser> browser = context.get() ? context->GetBrowser() : nullptr;
            if (browser.get()) {
                ok = true;
                const std::string callbackName = arguments[0]->GetStringValue().ToString();
                if (!app_->RefusesPageObject("app.setMessageCallback " + callbackName, context))
                    app_->BindMessageCallback(callbackName, browser->GetIdentifier(), context, arguments[1]);
            }
        }
    } else if (n == "removeMessageCallback") {
        if (arguments.size() == 1 && arguments[0]->IsString()) {
            CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
            CefRefPtr<CefBrowser> browser = context.get() ? context->GetBrowser() : nullptr;
            if (browser.get()) {
                const std::string callbackName = arguments[0]->GetStringValue().ToString();
                // the same check as setting; and a frame removes only what it set itself
                bool removed = !app_->RefusesPageObject("app.removeMessageCallback " + callbackName, context) &&
                               app_->UnbindMessageCallback(callbackName, browser->GetIdentifier(), context);
                retval = CefV8Value::CreateBool(removed);
                ok = true;
            }
        }
    }
    if (!ok) exception = "Invalid method arguments";
    return true;
}

namespace {

// One counter serves the whole recursion, so nesting does not reset the bound. An entry costs 8
// bytes, and a text its UTF-8 length on top: ["abc", 5] costs 8 + 3 + 8 = 19, so a limit of 19
// passes and 18 fails at the 5.
bool CopyArray(CefRefPtr<CefV8Value> source, CefRefPtr<CefListValue> target, size_t limit, size_t* bytes, int depth)
{
    // The outermost array counts as 1, so 32 levels pass and a 33rd fails.
    if (depth > kMaxMessageArrayDepth) return false;
    // the length is read once: a getter that grows the array adds nothing
    const int n = source->GetArrayLength();
    for (int i = 0; i < n; ++i) {
        *bytes += 8;
        if (*bytes > limit) return false;
        CefRefPtr<CefV8Value> v = source->GetValue(i);
        // GetValue gives null when a getter throws; the entry then becomes null in the list.
        if (!v.get()) continue;
        if (v->IsArray()) {
            CefRefPtr<CefListValue> nested = CefListValue::Create();
            if (!CopyArray(v, nested, limit, bytes, depth + 1)) return false;
            target->SetList(i, nested);
        } else if (v->IsString()) {
            const CefString text = v->GetStringValue();
            *bytes += text.ToString().size();
            if (*bytes > limit) return false;
            target->SetString(i, text);
        } else if (v->IsBool()) {
            target->SetBool(i, v->GetBoolValue());
        } else if (v->IsInt()) {
            target->SetInt(i, v->GetIntValue());
        } else if (v->IsDouble()) {
            target->SetDouble(i, v->GetDoubleValue());
        }
    }
    // entries left empty stay null
    if (n > 0 && target->GetSize() < (size_t)n) target->SetSize((size_t)n);
    return true;
}

}  // namespace

bool CopyV8ArrayToList(CefRefPtr<CefV8Value> source, CefRefPtr<CefListValue> target, size_t limit)
{
    size_t bytes = 0;
    return CopyArray(source, target, limit, &bytes, 1);
}

// Needs an entered context, as it creates V8 values. Nested lists are copied by recursion, and
// kinds without a case here, a dictionary for instance, become null so that later indexes do not
// shift.
void CopyListToV8Array(CefRefPtr<CefListValue> source, CefRefPtr<CefV8Value> target)
{
    int n = (int)source->GetSize();
    for (int i = 0; i < n; ++i) {
        CefRefPtr<CefV8Value> v;
        switch (source->GetType(i)) {
        case VTYPE_LIST: {
            CefRefPtr<CefListValue> nested = source->GetList(i);
            v = CefV8Value::CreateArray((int)nested->GetSize());
            CopyListToV8Array(nested, v);
            break;
        }
        case VTYPE_BOOL: v = CefV8Value::CreateBool(source->GetBool(i)); break;
        case VTYPE_INT: v = CefV8Value::CreateInt(source->GetInt(i)); break;
        case VTYPE_DOUBLE: v = CefV8Value::CreateDouble(source->GetDouble(i)); break;
        case VTYPE_STRING: v = CefV8Value::CreateString(source->GetString(i)); break;
        default: v = CefV8Value::CreateNull(); break;
        }
        target->SetValue(i, v);
    }
}

namespace client_renderer {

// Sends only when the flag changes: going from one text field to another sends nothing, going on
// to a link sends false. A null node counts as not editable.
void ClientRenderDelegate::OnFocusedNodeChanged(CefRefPtr<ClientApp>, CefRefPtr<CefBrowser> browser,
                                                CefRefPtr<CefFrame>, CefRefPtr<CefDOMNode> node)
{
    bool editable = node.get() && node->IsEditable();
    if (editable == lastNodeIsEditable_) return;
    lastNodeIsEditable_ = editable;
    CefRefPtr<CefProcessMessage> message = CreateSenderMessage(kFocusedNodeChangedMessage, MessageSender::Process());
    // Entry 0 is left as CreateSenderMessage made it, so the flag goes to 1.
    message->GetArgumentList()->SetBool(1, editable);
    browser->SendProcessMessage(PID_BROWSER, message);
}

}  // namespace client_renderer
