/*
 * Runs the tree's life cycle: items are copied from a template node, laid out, opened, closed and
 * deleted. A click on a node's button reaches that node's OnHMIEvent, which toggles it through
 * Expend. Expend shows or hides the child nodes and then fires an expand event, which each parent
 * node re-raises until the tree closes the other top-level nodes and redraws. Positions are worked
 * out again in OnPaint, so changing the nodes only needs a redraw. The first node is the copying
 * source, so layout skips it and DeleteItem refuses it.
 */
#include "ctrls/CtrlTree.h"

#include <cwchar>

#include "ctrls/TreeShared.h"

namespace {

// Null and controls of other types both give nullptr, so callers can pass the result of GetAt
// straight in and test once.
CHMICtrlTreeNode* AsNode(CHMICtrlBase* c)
{
    return (c && c->GetCtrlType() == CTRL_TYPE_TREENODE) ? static_cast<CHMICtrlTreeNode*>(c) : nullptr;
}

// The node's button mirrors its expanded state whatever the button's enabled
// state (the button's own setter ignores disabled buttons).
void SetButtonCheck(CHMICtrlBtn* btn, int check)
{
    if (btn && btn->IsStyle(BTN_STYLE_CHECK))
        btn->SetStyle(BTN_STYLE_CHECKED, check ? 1 : 0, 1);
}

// A control counts as inside itself. A null outer gives 0, which lets DeleteItem call this even
// when the tree has no template node.
int IsInside(const CHMICtrlBase* c, const CHMICtrlBase* outer)
{
    for (; c; c = c->GetParentCtrl())
        if (c == outer)
            return 1;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- node

CHMICtrlTreeNode::CHMICtrlTreeNode() : m_bExpanded(0), m_nParam(0), m_lParam(0), m_bFirstChildCheck(1) {}

CHMICtrlTreeNode::~CHMICtrlTreeNode() {}

int CHMICtrlTreeNode::GetCtrlType() const
{
    return CTRL_TYPE_TREENODE;
}

// Only child 0 is looked at, so the button has to be inserted before the icon and the child nodes.
CHMICtrlBtn* CHMICtrlTreeNode::GetNodeBTN() const
{
    CHMICtrlBase* c = m_listCtrl.GetAt(0);
    return (c && c->GetCtrlType() == CTRL_TYPE_BUTTON) ? static_cast<CHMICtrlBtn*>(c) : nullptr;
}

CHMICtrlTreeNode* CHMICtrlTreeNode::GetChildNode(int i) const
{
    // The index counts child nodes only: with the children button, icon, A, B, index 0 is A.
    return treeshared::NthNode(m_listCtrl, i, AsNode);
}

int CHMICtrlTreeNode::GetChildNodeSize() const
{
    return treeshared::CountNodes(m_listCtrl, AsNode);
}

void CHMICtrlTreeNode::SetCheck(int check)
{
    // Uses the button's own setter, so a disabled button is left as it is, unlike in Expend, which
    // writes the style directly.
    if (CHMICtrlBtn* b = GetNodeBTN())
        b->SetCheck(check);
}

int CHMICtrlTreeNode::GetCheck() const
{
    CHMICtrlBtn* b = GetNodeBTN();
    return b ? b->IsChecked() : 0;
}

// Collapses the direct child nodes except keep, which may be a child node or that node's button.
// Expend(0, ...) calls this again with nullptr, so the whole subtree below each collapsed node
// closes too.
void CHMICtrlTreeNode::ClearCheck(CHMICtrlBase* keep)
{
    for (int k = 0; k < m_listCtrl.GetCount(); ++k) {
        CHMICtrlTreeNode* n = AsNode(m_listCtrl.GetAt(k));
        if (!n || n == keep || (keep && n->GetNodeBTN() == keep))
            continue;
        n->Expend(0, 1);
    }
}

// Tests the own button first, then searches the child nodes depth first. Names are case-sensitive,
// and with duplicates the first one found wins.
CHMICtrlBtn* CHMICtrlTreeNode::FindButton(const wchar_t* name)
{
    if (!name)
        return nullptr;
    CHMICtrlBtn* own = GetNodeBTN();
    if (own && own->GetCtrlName() && wcscmp(own->GetCtrlName(), name) == 0)
        return own;
    for (int k = 0; k < m_listCtrl.GetCount(); ++k)
        if (CHMICtrlTreeNode* n = AsNode(m_listCtrl.GetAt(k)))
            if (CHMICtrlBtn* b = n->FindButton(name))
                return b;
    return nullptr;
}

void CHMICtrlTreeNode::SetParam(unsigned param, long lParam, int firstChildCheck)
{
    m_nParam = param;
    m_lParam = lParam;
    m_bFirstChildCheck = firstChildCheck;
}

void CHMICtrlTreeNode::GetParam(unsigned& param, long& lParam) const
{
    param = m_nParam;
    lParam = m_lParam;
}

// The new state is stored before any event goes out, so handlers already see it in IsExpended. The
// expand event is fired last, when the children have their new visibility. Pass exactly 1 to open:
// the tree compares the value with 1 before it closes the other nodes.
void CHMICtrlTreeNode::Expend(int expand, int redraw)
{
    m_bExpanded = expand;
    SetButtonCheck(GetNodeBTN(), expand);
    if (expand) {
        if (CHMICtrlTreeNode* first = GetChildNode(0)) {
            if (CHMICtrlBtn* b = first->GetNodeBTN()) {
                // Imitates a user's press and click, so opening a node also activates its first
                // child. The check is set afterwards, so it has the last word over what the click
                // did.
                b->FireEvent(CTRL_EVENT_LBUTTONDOWN, 0, 0);
                b->FireEvent(CTRL_EVENT_CLICK, 0, 0);
            }
            if (m_bFirstChildCheck)
                first->SetCheck(1);
        }
    }
    for (int k = 0; k < m_listCtrl.GetCount(); ++k)
        if (CHMICtrlTreeNode* n = AsNode(m_listCtrl.GetAt(k)))
            n->SetStyle(CTRL_STYLE_VISIBLE, expand ? 1 : 0, 0);
    // Descendants are closed as well, so the node does not reopen with old branches still
    // expanded.
    if (!expand)
        ClearCheck(nullptr);
    FireEvent(CTRL_EVENT_EXPAND, (UINT)expand, (LONG)redraw);
}

void CHMICtrlTreeNode::CalculateRect(RECT& rect)
{
    const int w = m_rcCtrl.right - m_rcCtrl.left;
    // The shift is measured from the old rectangle, so it must happen before m_rcCtrl is
    // overwritten.
    treeshared::OffsetSilently(this, rect.left - m_rcCtrl.left, rect.bottom - m_rcCtrl.top);
    m_rcCtrl = RECT{rect.left, rect.bottom, rect.left + w, rect.bottom};
    CHMICtrlBtn* own = GetNodeBTN();
    const int lineH = own ? own->GetCtrlRect().bottom - own->GetCtrlRect().top : 0;
    bool lineOpen = false;
    for (int k = 0; k < m_listCtrl.GetCount(); ++k) {
        CHMICtrlBase* c = m_listCtrl.GetAt(k);
        if (!c || !c->IsVisible())
            continue;
        const RECT cr = c->GetCtrlRect();
        if (CHMICtrlTreeNode* n = AsNode(c)) {
            CHMICtrlBtn* b = n->GetNodeBTN();
            if (!b)
                continue;
            // The first visible child reserves the button's line once; child nodes are then
            // stacked below it.
            if (!lineOpen) {
                lineOpen = true;
                m_rcCtrl.bottom = m_rcCtrl.top + lineH;
            }
            // Read before the shift, but only left, right and height are used, and a vertical move
            // leaves those unchanged.
            const RECT br = b->GetCtrlRect();
            const int top = m_rcCtrl.bottom;
            treeshared::OffsetSilently(n, 0, top - cr.top);
            n->SetCtrlRectOnlySelf(RECT{br.left, top, br.right, top + (br.bottom - br.top)});
            m_rcCtrl.bottom = top + (br.bottom - br.top);
        } else {
            if (!lineOpen) {
                lineOpen = true;
                m_rcCtrl.bottom = m_rcCtrl.top + lineH;
            }
            // Centres the button or icon in the line: a 10 high icon in a 30 high line starts 10
            // below the top.
            const int top = m_rcCtrl.top + (lineH - (cr.bottom - cr.top)) / 2;
            treeshared::OffsetSilently(c, 0, top - cr.top);
        }
    }
    rect = m_rcCtrl;
}

long CHMICtrlTreeNode::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam)
{
    if (event == CTRL_EVENT_CLICK && ctrl) {
        if (ctrl == GetNodeBTN()) {
            // The own button's click goes on with the values stored by SetParam in place of the
            // event's own, so listeners can tell which item was chosen.
            Expend(!m_bExpanded, 1);
            return CHMICtrlContainer::OnHMIEvent(ctrl, event, m_nParam, m_lParam);
        }
        ClearCheck(ctrl);
        return CHMICtrlContainer::OnHMIEvent(ctrl, event, wParam, lParam);
    }
    // Re-raised as this node's own event, so the tree, which compares the sender with its
    // top-level nodes, receives the top-level one.
    if (event == CTRL_EVENT_EXPAND && AsNode(ctrl) && m_listCtrl.Contains(ctrl)) {
        FireEvent(event, wParam, lParam);
        return 1;
    }
    return CHMICtrlContainer::OnHMIEvent(ctrl, event, wParam, lParam);
}

// ---------------------------------------------------------------- tree

CHMICtrlTree::CHMICtrlTree() {}

CHMICtrlTree::~CHMICtrlTree() {}

int CHMICtrlTree::GetCtrlType() const
{
    return CTRL_TYPE_TREE;
}

CHMICtrlTreeNode* CHMICtrlTree::GetChildNode(int i) const
{
    return treeshared::NthNode(m_listCtrl, i, AsNode);
}

int CHMICtrlTree::GetChildNodeSize() const
{
    return treeshared::CountNodes(m_listCtrl, AsNode);
}

// The order of the tests is the priority: a button that is both focused and disabled gives 1, not
// 2.
int CHMICtrlTree::GetFirstStateIdx(const CHMICtrlBtn* btn)
{
    if (!btn)
        return 0;
    if (btn->IsFocus())
        return 1;
    if (!btn->IsEnable())
        return 2;
    if (btn->IsHighlight())
        return 3;
    return 0;
}

CHMICtrlBase* CHMICtrlTree::CopyControl(CHMICtrlBase* source, _CTRL_TYPE type)
{
    if (type != CTRL_TYPE_BUTTON && type != CTRL_TYPE_RECT)
        return nullptr;
    return treeshared::CopyControl(source, type, treeshared::COPY_TEXTENABLED);
}

CHMICtrlTreeNode* CHMICtrlTree::AddItem(const wchar_t* name, const wchar_t* text, XBMP* image,
                                        CHMICtrlTreeNode* parent, unsigned param, long lParam, int firstChildCheck)
{
    // The source is a sibling if there is one. A parent without children borrows the first child
    // of the tree's template; if that is missing too, nothing is added.
    CHMICtrlTreeNode* tpl = nullptr;
    bool firstChild = false;
    if (!parent) {
        tpl = GetChildNode(0);
    } else {
        tpl = parent->GetChildNode(0);
        if (!tpl) {
            firstChild = true;
            if (CHMICtrlTreeNode* root = GetChildNode(0))
                tpl = root->GetChildNode(0);
        }
    }
    if (!tpl)
        return nullptr;
    CHMICtrlBase* src = tpl->GetAt(0);
    if (!src)
        return nullptr;
    CHMICtrlBase* btn = CopyControl(src, CTRL_TYPE_BUTTON);
    if (!btn)
        return nullptr;
    btn->SetCtrlName(name);
    btn->SetText(text, 1);
    CHMICtrlRect* icon = nullptr;
    // Without an image, or when the template has no rectangle as child 1, the item is made without
    // an icon.
    if (image) {
        CHMICtrlBase* srcIcon = tpl->GetAt(1);
        if (srcIcon && srcIcon->GetCtrlType() == CTRL_TYPE_RECT) {
            icon = static_cast<CHMICtrlRect*>(CopyControl(srcIcon, CTRL_TYPE_RECT));
            if (icon)
                icon->SetImage(image);
        }
    }
    // A parent getting its first child switches its button to the image choice of
    // GetFirstStateIdx; DeleteItem takes this back with the last child.
    if (firstChild)
        if (CHMICtrlBtn* pb = parent->GetNodeBTN())
            pb->BindGetIdxProc(&CHMICtrlTree::GetFirstStateIdx);
    return AddItem(btn, icon, parent, param, lParam, firstChildCheck);
}

// The button and icon become children of the new node. Added at top level to a tree without nodes,
// the node takes the button's rectangle and becomes the template for later items.
CHMICtrlTreeNode* CHMICtrlTree::AddItem(CHMICtrlBase* button, CHMICtrlRect* icon, CHMICtrlTreeNode* parent,
                                        unsigned param, long lParam, int firstChildCheck)
{
    if (!button)
        return nullptr;
    CHMICtrlTreeNode* node = new CHMICtrlTreeNode();
    RECT rc = button->GetCtrlRect();
    DWORD style = 0;
    CHMICtrlTreeNode* tpl = GetChildNode(0);
    if (!parent && tpl) {
        rc = tpl->GetCtrlRect();
        style = tpl->GetStyle() & ~(DWORD)CTRL_STYLE_FOCUS;
    }
    wchar_t nodeName[300];
    _snwprintf(nodeName, 299, L"%s_Node", button->GetCtrlName() ? button->GetCtrlName() : L"");
    // _snwprintf writes no terminator when the name is cut, so the last element is set by hand.
    nodeName[299] = 0;
    node->Create(GetParentHwnd(), 0, style, &rc, nodeName, GetStretchType(), GetSyncType());
    if (!parent && tpl)
        treeshared::ShareImage(treeshared::FindAgent(this), node, tpl->GetImage(0));
    // Child nodes start hidden and appear when their parent is expanded.
    node->ChangeStyle(0, CTRL_STYLE_ENABLE | (parent ? 0 : CTRL_STYLE_VISIBLE));
    node->SetParam(param, lParam, firstChildCheck);
    node->InsertCtrl(button);
    if (icon)
        node->InsertCtrl(icon);
    if (parent)
        parent->InsertCtrl(node);
    else
        InsertCtrl(node);
    return node;
}

int CHMICtrlTree::DeleteItem(CHMICtrlTreeNode* node)
{
    // The template and everything in it are refused because AddItem copies from them.
    if (!node || node == GetChildNode(0) || !IsInside(node, this) || IsInside(node, GetChildNode(0)))
        return 0;
    CHMICtrlBase* parent = node->GetParentCtrl();
    treeshared::ReleaseCached(treeshared::FindAgent(this), node);
    node->RemoveAll();
    if (parent == this) {
        RemoveCtrl(node);
    } else if (CHMICtrlTreeNode* p = AsNode(parent)) {
        p->RemoveCtrl(node);
        if (p->GetChildNodeSize() == 0)
            if (CHMICtrlBtn* b = p->GetNodeBTN())
                b->BindGetIdxProc(nullptr);
    }
    Redraw(nullptr, 0);
    return 1;
}

int CHMICtrlTree::DeleteItem(const wchar_t* name)
{
    CHMICtrlTreeNode* top = nullptr;
    CHMICtrlBtn* b = treeshared::FindNamedButton(this, name, &top);
    return b ? DeleteItem(AsNode(b->GetParentCtrl())) : 0;
}

int CHMICtrlTree::GoToItem(const wchar_t* name)
{
    CHMICtrlTreeNode* top = nullptr;
    CHMICtrlBtn* b = treeshared::FindNamedButton(this, name, &top);
    if (!b)
        return 0;
    // Expanding comes first because it activates the first child; the wanted button is checked and
    // the others are collapsed only after that.
    top->Expend(1, 1);
    SetButtonCheck(b, 1);
    top->ClearCheck(b);
    return 1;
}

void CHMICtrlTree::LayoutNodes()
{
    CHMICtrlTreeNode* tpl = GetChildNode(0);
    // The template is hidden as soon as the tree has another child, and it takes no space in the
    // layout.
    if (tpl && m_listCtrl.GetCount() > 1)
        tpl->ChangeStyle(CTRL_STYLE_VISIBLE, 0);
    // Starts as a zero-height strip at the tree's top. Each CalculateRect call moves it on, so the
    // next node begins where the last one ended.
    RECT r = {m_rcCtrl.left, m_rcCtrl.top, m_rcCtrl.right, m_rcCtrl.top};
    for (int k = 0; k < m_listCtrl.GetCount(); ++k) {
        CHMICtrlTreeNode* n = AsNode(m_listCtrl.GetAt(k));
        if (!n || n == tpl)
            continue;
        n->CalculateRect(r);
    }
}

int CHMICtrlTree::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    LayoutNodes();
    return CHMICtrlContainer::OnPaint(xdc, ps);
}

long CHMICtrlTree::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam)
{
    if (event == CTRL_EVENT_EXPAND) {
        // The collapsing nodes send expand events with wParam 0, so they do not enter this loop
        // again.
        if (wParam == 1)
            for (int i = 0; i < GetChildNodeSize(); ++i) {
                CHMICtrlTreeNode* n = GetChildNode(i);
                if (n != ctrl && n->IsExpended())
                    n->Expend(0, 0);
            }
        if (lParam) {
            // At once, so the next press meets the new rows; never from
            // another thread, where it would wait for the UI thread.
            HWND hwnd = GetParentHwnd();
            Redraw(nullptr, hwnd && GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId());
        }
        return 0;
    }
    return CHMICtrlContainer::OnHMIEvent(ctrl, event, wParam, lParam);
}
