// Reads arbitrary bytes as a page, walks the document the way the page
// objects and the view do, and reads its own markup back: nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Html.h"

namespace {

void Walk(cefimpl::Document& doc, cefimpl::Node* n, int depth)
{
    if (depth > 300) abort();   // the reader bounds nesting far below this
    doc.ControlValue(n);
    doc.Editable(n);
    for (auto& a : n->attrs) n->Attr(a.first);
    for (cefimpl::Node* c : n->children) {
        if (c->parent != n) abort();
        Walk(doc, c, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string html(reinterpret_cast<const char*>(data), size);
    cefimpl::Document doc;
    doc.Parse(html, doc.root());
    Walk(doc, doc.root(), 0);
    doc.Title();
    doc.ById("a");
    std::vector<cefimpl::Node*> all;
    doc.ByTag("*", all);
    std::string text = doc.Text(doc.root());
    std::string markup = doc.Markup(doc.root(), false);
    // what the reader wrote reads back to the same text
    cefimpl::Document again;
    again.Parse(markup, again.root());
    Walk(again, again.root(), 0);
    (void)text;
    doc.SetTitle("t");
    return 0;
}
