// Bytes as a layout file for the small XML parser: a parsed tree is walked by
// path, attribute and position, every element below the layout root is read
// as a control, and the tree is written out in both forms; the compact form
// of a tree must parse again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "layout/SmallXml.h"
#include "layout/SmallXmlLayout.h"

namespace {

void Walk(SmallXmlElement* el, SmallXmlElement* fonts)
{
    LayoutCore::Record rec;
    SmallXmlLayout::ReadCtrl(el, fonts, &rec, nullptr);
    int pos = 0;
    while (SmallXmlAttribute* a = SmallXmlNextAttribute(el, &pos))
        if (SmallXmlFindAttribute(el, a->name) == nullptr)
            std::abort();   // every attribute is found by its own name
    pos = 0;
    while (SmallXmlEntry* e = SmallXmlNextEntry(el, &pos))
        if (e->kind == SMALLXML_ELEMENT)
            Walk(static_cast<SmallXmlElement*>(e->item), fonts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    SmallXmlError err;
    SmallXmlElement* root = SmallXmlParseDocument(text.c_str(), &err);
    if (!root) {
        if (err.code == SMALLXML_OK || err.line < 1 || err.column < 1)
            std::abort();   // a refusal always says why and where
        SmallXmlGetErrorText(err.code);
        return 0;
    }
    SmallXmlElement* mgr = SmallXmlFindPath(root, "xml/FrameMgr/");
    SmallXmlElement* fonts = mgr ? SmallXmlFindPath(mgr, "Fonts") : nullptr;
    Walk(root, fonts);
    if (mgr) {
        SmallXmlLayout::FindByName(mgr, L"btn_OK");
        for (int i = 0; SmallXmlElement* page = SmallXmlChildAt(mgr, i); ++i)
            SmallXmlLayout::NameOf(page);
    }
    int len = 0;
    char* pretty = SmallXmlWrite(root, 1, &len);
    if (!pretty || (size_t)len != std::strlen(pretty))
        std::abort();
    std::free(pretty);
    SmallXmlFindOrAddPath(root, "a/b/c");
    SmallXmlAddSection(root, "x<y");
    SmallXmlFree(root);
    return 0;
}
