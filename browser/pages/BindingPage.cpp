/*
 * Answers the page's "binding_test" message with a message of the same name that carries one
 * string back to the renderer. The delegate keeps no state between messages, and its return value
 * says whether it took the message.
 */
#include "BuiltInPages.h"

namespace binding_page {

namespace {

// Echoes argument 0 back to the page's callback of the same name.
class ProcessMessageDelegate : public ClientHandler::ProcessMessageDelegate
{
public:
    bool OnProcessMessageReceived(CefRefPtr<ClientHandler>, CefRefPtr<CefBrowser> browser, CefProcessId,
                                  const MessageSender&, CefRefPtr<CefProcessMessage> message) override
    {
        if (message->GetName().ToString() != kMessageName)
            return false;
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        // This text is sent unless argument 0 is present and a string, so a request with no
        // arguments, or with a number, still gets a reply.
        std::string text = "Invalid request";
        if (args.get() && args->GetSize() > 0 && args->GetType(0) == VTYPE_STRING)
            text = args->GetString(0).ToString();
        CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create(kMessageName);
        reply->GetArgumentList()->SetString(0, text);
        browser->SendProcessMessage(PID_RENDERER, reply);
        return true;
    }

private:
    IMPLEMENT_REFCOUNTING(ProcessMessageDelegate);
};

}  // namespace

void CreateProcessMessageDelegates(ClientHandler::ProcessMessageDelegateSet& delegates)
{
    delegates.insert(new ProcessMessageDelegate());
}

}  // namespace binding_page
