// Helpers the two trees share: cloning template controls, and keeping the
// image and font caches' counts right for the clones (the page gives one
// reference back per control when it goes).
#pragma once
#include "page/CtrlBase.h"

class CAgent;
class CHMICtrlBtn;

namespace treeshared {

// The agent of the page that holds ctrl; null off a page.
CAgent* FindAgent(CHMICtrlBase* ctrl);

enum CopyFlags
{
    COPY_EXSTYLE = 0x1,        // ex-style copied (with a redraw) and text output on
    COPY_TEXTENABLED = 0x2,    // the text-enabled flag copied
};

// A new button (1), rectangle (2) or label (3) copied from source; null for
// other types or a null source.
CHMICtrlBase* CopyControl(CHMICtrlBase* source, int type, int flags);

// Appends image to ctrl's images, with one more reference when it is cached.
void ShareImage(CAgent* agent, CHMICtrlBase* ctrl, XBMP* image);

// Gives back the cached images and fonts of ctrl and everything inside it.
void ReleaseCached(CAgent* agent, CHMICtrlBase* ctrl);

// Width of text in font, on a device context of its own (safe off the UI
// thread, unlike the pages' shared back buffer); 0 without a font or text.
int TextWidth(XFONT* font, const wchar_t* text);

// Moves ctrl and, for containers, everything inside it, without events.
void OffsetSilently(CHMICtrlBase* ctrl, int dx, int dy);

// The i-th control of list that asNode takes for a node (other controls, such
// as an item's own button, are skipped); null past the end or for i < 0.
template <class List, class AsNodeFn>
auto NthNode(const List& list, int i, AsNodeFn asNode) -> decltype(asNode(list.GetAt(0)))
{
    if (i < 0)
        return nullptr;
    for (int k = 0; k < list.GetCount(); ++k)
        if (auto n = asNode(list.GetAt(k)))
            if (i-- == 0)
                return n;
    return nullptr;
}

// How many controls of list asNode takes for a node.
template <class List, class AsNodeFn>
int CountNodes(const List& list, AsNodeFn asNode)
{
    int n = 0;
    for (int k = 0; k < list.GetCount(); ++k)
        if (asNode(list.GetAt(k)))
            ++n;
    return n;
}

// The first button named name in the subtrees of tree's top nodes, with the
// top node that holds it in *top; null for a null name or when none has it.
template <class Tree, class Node>
CHMICtrlBtn* FindNamedButton(Tree* tree, const wchar_t* name, Node** top)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < tree->GetChildNodeSize(); ++i) {
        Node* node = tree->GetChildNode(i);
        if (CHMICtrlBtn* b = node->FindButton(name)) {
            *top = node;
            return b;
        }
    }
    return nullptr;
}

}  // namespace treeshared
