/*
 * Runs a small DOM test across two processes. The browser side sends a message to the renderer,
 * where the delegate visits the main frame's document and the visitor attaches a click listener to
 * the element with the id "button". From then on each click is handled in the renderer alone, and
 * the listener writes its result into the element with the id "description".
 */
#include "BuiltInPages.h"

#include <sstream>

namespace dom_page {

namespace {

// The id of the node's element (the node itself, or its parent for a text
// node), else the node's name.
std::string NameOf(CefRefPtr<CefDOMNode> node)
{
    if (!node.get())
        return std::string();
    CefRefPtr<CefDOMNode> el = node->IsElement() ? node : node->GetParent();
    if (el.get() && el->IsElement() && el->HasElementAttribute("id"))
        return el->GetElementAttribute("id").ToString();
    // An element without an id gives its tag name; a node that has no parent gives its own name.
    return (el.get() ? el : node)->GetName().ToString();
}

class ClientDOMEventListener : public CefDOMEventListener
{
public:
    void HandleEvent(CefRefPtr<CefDOMEvent> event) override
    {
        // The listener stores no document or node and asks the event for them each time, because
        // CEF's DOM objects are valid only during the callback that supplies them.
        CefRefPtr<CefDOMDocument> document = event->GetDocument();
        CefRefPtr<CefDOMNode> target = event->GetTarget();
        if (!document.get())
            return;
        std::stringstream text;
        text << "You clicked the " << (target.get() ? target->GetElementAttribute("value").ToString() : "")
             << " button. ";
        // Offsets follow the names after a colon, so a selection from offset 2 in "a" to offset 5
        // in "b" reads "from a:2 to b:5".
        if (document->HasSelection())
            text << "The selection is from " << NameOf(document->GetSelectionStartNode()) << ":"
                 << document->GetSelectionStartOffset() << " to " << NameOf(document->GetSelectionEndNode()) << ":"
                 << document->GetSelectionEndOffset();
        else
            text << "Nothing is selected.";
        // The text replaces the value of the description's first child, so that element must
        // already hold a text node; if it is empty, nothing is written.
        CefRefPtr<CefDOMNode> description = document->GetElementById("description");
        CefRefPtr<CefDOMNode> first = description.get() ? description->GetFirstChild() : nullptr;
        if (first.get())
            first->SetValue(text.str());
    }

private:
    IMPLEMENT_REFCOUNTING(ClientDOMEventListener);
};

class ClientDOMVisitor : public CefDOMVisitor
{
public:
    void Visit(CefRefPtr<CefDOMDocument> document) override
    {
        // Each visit adds a new listener, and a page without the button is left as it is.
        CefRefPtr<CefDOMNode> button = document->GetElementById("button");
        if (button.get())
            button->AddEventListener("click", new ClientDOMEventListener(), false);
    }

private:
    IMPLEMENT_REFCOUNTING(ClientDOMVisitor);
};

class DOMRenderDelegate : public ClientApp::RenderDelegate
{
public:
    bool OnProcessMessageReceived(CefRefPtr<ClientApp>, CefRefPtr<CefBrowser> browser, CefProcessId,
                                  CefRefPtr<CefProcessMessage> message) override
    {
        if (message->GetName().ToString() != kMessageName)
            return false;
        // Only the main frame is visited, so a button inside a subframe gets no listener.
        browser->GetMainFrame()->VisitDOM(new ClientDOMVisitor());
        return true;
    }

private:
    IMPLEMENT_REFCOUNTING(DOMRenderDelegate);
};

}  // namespace

std::string PageUrl()
{
    return std::string(page_host::kOrigin) + "domaccess";
}

void CreateRenderDelegates(ClientApp::RenderDelegateSet& delegates)
{
    delegates.insert(new DOMRenderDelegate());
}

void SendDomMessage(CefRefPtr<CefBrowser> browser)
{
    browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create(kMessageName));
}

}  // namespace dom_page
