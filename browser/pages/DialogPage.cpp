/*
 * Opens native file dialogs for the built-in dialogs page and returns the chosen paths to it. A
 * request first passes the sender check, then its message name selects the dialog mode. The answer
 * comes later, from a callback object that carries the same name, which is how the page can tell
 * the three kinds of reply apart.
 */
#include "BuiltInPages.h"

#include <vector>

namespace dialog_page {

namespace {

// Sends the chosen paths (none when cancelled) to the page under the
// request's message name.
class RunFileDialogCallback : public CefRunFileDialogCallback
{
public:
    explicit RunFileDialogCallback(const std::string& name) : name_(name) {}
    void OnFileDialogDismissed(CefRefPtr<CefBrowserHost> host, const std::vector<CefString>& paths) override
    {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name_);
        CefRefPtr<CefListValue> list = CefListValue::Create();
        for (size_t i = 0; i < paths.size(); ++i)
            list->SetString((int)i, paths[i]);
        // The paths travel as one nested list in argument 0: two chosen files give a list of two
        // strings, a cancelled dialog an empty list.
        message->GetArgumentList()->SetList(0, list);
        // The dialog is dismissed some time after the request, so the browser is checked again
        // here; without one the answer is dropped.
        if (host.get() && host->GetBrowser().get())
            host->GetBrowser()->SendProcessMessage(PID_RENDERER, message);
    }

private:
    std::string name_;
    IMPLEMENT_REFCOUNTING(RunFileDialogCallback);
};

class ProcessMessageDelegate : public ClientHandler::ProcessMessageDelegate
{
public:
    bool OnProcessMessageReceived(CefRefPtr<ClientHandler>, CefRefPtr<CefBrowser> browser, CefProcessId,
                                  const MessageSender& sender, CefRefPtr<CefProcessMessage> message) override
    {
        // the test page itself, not a frame inside it
        CefRefPtr<CefFrame> frame = browser->GetMainFrame();
        // The address is compared as a prefix, so the page matches with its file extension or a
        // query behind it. Returning false reports the message as not handled.
        if (sender.kind != MessageSender::kMainFrame || !frame.get() ||
            frame->GetURL().ToString().compare(0, PageUrl().size(), PageUrl()) != 0)
            return false;
        const std::string name = message->GetName().ToString();
        // One filter list, a MIME type and two extensions, serves all three dialogs.
        std::vector<CefString> types;
        types.push_back("text/*");
        types.push_back(".log");
        types.push_back(".patch");
        CefRefPtr<CefBrowserHost> host = browser->GetHost();
        if (name == kFileOpen)
            host->RunFileDialog(FILE_DIALOG_OPEN, "My Open Dialog", "test.txt", types, new RunFileDialogCallback(name));
        else if (name == kFileOpenMultiple)
            host->RunFileDialog(FILE_DIALOG_OPEN_MULTIPLE, "My Open Multiple Dialog", "", types,
                                new RunFileDialogCallback(name));
        else if (name == kFileSave)
            host->RunFileDialog(FILE_DIALOG_SAVE, "My Save Dialog", "test.txt", types, new RunFileDialogCallback(name));
        else
            return false;
        return true;
    }

private:
    IMPLEMENT_REFCOUNTING(ProcessMessageDelegate);
};

}  // namespace

std::string PageUrl()
{
    return std::string(page_host::kOrigin) + "dialogs";
}

void CreateProcessMessageDelegates(ClientHandler::ProcessMessageDelegateSet& delegates)
{
    delegates.insert(new ProcessMessageDelegate());
}

}  // namespace dialog_page
