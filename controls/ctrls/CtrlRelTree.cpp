/*
 * Shows a scrollable tree in which an item is a container holding both its own buttons and its
 * child items. Events climb from a button through the items above it to the tree, and on the way
 * the handlers adjust selection, ticks and expansion. The first top-level item is not a row but
 * the template from which AddItem() copies new ones. Rectangles are recomputed at paint time,
 * starting from a scroll offset of zero or less that the bar's page events move. Adding, deleting,
 * jumping to an item and painting all hold the tree's lock, so a worker thread can change the
 * items.
 */
#include "ctrls/CtrlRelTree.h"

#include <cwchar>

#include "page/ContainerChildren.h"
#include "ctrls/TreeShared.h"

namespace {

// The type number alone guards the cast, so a class that reports CTRL_TYPE_RELTREENODE must derive
// from CHMICtrlRelTreeNode. Null and other controls give null, which lets callers pass list
// entries unchecked.
CHMICtrlRelTreeNode* AsNode(CHMICtrlBase* c)
{
    return (c && c->GetCtrlType() == CTRL_TYPE_RELTREENODE) ? static_cast<CHMICtrlRelTreeNode*>(c) : nullptr;
}

CHMICtrlBtn* AsButton(CHMICtrlBase* c)
{
    return (c && c->GetCtrlType() == CTRL_TYPE_BUTTON) ? static_cast<CHMICtrlBtn*>(c) : nullptr;
}

int Height(const RECT& r)
{
    return r.bottom - r.top;
}

// Checked state of a button whatever its enabled state (the button's own
// setter ignores disabled buttons).
void SetButtonCheck(CHMICtrlBtn* btn, int check)
{
    // A null button or one without the check style is passed over, so callers need not test for a
    // missing part.
    if (btn && btn->IsStyle(BTN_STYLE_CHECK))
        btn->SetStyle(BTN_STYLE_CHECKED, check ? 1 : 0, 1);
}

}  // namespace

// ---------------------------------------------------------------- item

CHMICtrlRelTreeNode::CHMICtrlRelTreeNode(unsigned int param1, long param2)
    : m_bExpanded(0), m_nParam1(param1), m_nParam2(param2), m_pSingleCheck(nullptr), m_bPressed(0), m_nRowH(0)
{
}

CHMICtrlRelTreeNode::~CHMICtrlRelTreeNode() {}

int CHMICtrlRelTreeNode::GetCtrlType() const
{
    return CTRL_TYPE_RELTREENODE;
}

// The index is a raw position in the child list, so it depends on the order in which AddItem()
// inserts the parts. A slot holding something other than a button gives null.
CHMICtrlBtn* CHMICtrlRelTreeNode::ButtonAt(int index) const
{
    return AsButton(m_listCtrl.GetAt(index));
}

void CHMICtrlRelTreeNode::SetCheck(int check)
{
    SetButtonCheck(GetNodeBTN(), check);
}

int CHMICtrlRelTreeNode::GetCheck() const
{
    CHMICtrlBtn* b = GetNodeBTN();
    return b ? b->IsChecked() : 0;
}

void CHMICtrlRelTreeNode::SetParam(unsigned int param1, long param2)
{
    m_nParam1 = param1;
    m_nParam2 = param2;
}

void CHMICtrlRelTreeNode::GetParam(unsigned int& param1, long& param2) const
{
    param1 = m_nParam1;
    param2 = m_nParam2;
}

// Here i counts child items only, skipping the buttons and labels in the same list. It must not be
// mixed with the raw positions ButtonAt() takes.
CHMICtrlRelTreeNode* CHMICtrlRelTreeNode::GetChildNode(int i) const
{
    return treeshared::NthNode(m_listCtrl, i, AsNode);
}

int CHMICtrlRelTreeNode::GetChildNodeSize() const
{
    return treeshared::CountNodes(m_listCtrl, AsNode);
}

// True for a button directly in this item that is none of the three standard ones. A button inside
// a child item gives 0, because the list holds direct children only.
int CHMICtrlRelTreeNode::IsOwnExtraButton(CHMICtrlBase* ctrl) const
{
    if (!AsButton(ctrl) || !m_listCtrl.Contains(ctrl))
        return 0;
    return ctrl != GetNodeBTN() && ctrl != GetNodeCheckBTN() && ctrl != GetNodeExpandBTN();
}

// Shows or hides the direct child items only. Deeper items keep their own state, so opening this
// item again brings back the subtree as it was expanded before.
void CHMICtrlRelTreeNode::Expand(int expand, int redraw)
{
    m_bExpanded = expand;
    for (int k = 0; k < m_listCtrl.GetCount(); ++k)
        if (CHMICtrlRelTreeNode* n = AsNode(m_listCtrl.GetAt(k)))
            n->SetStyle(CTRL_STYLE_VISIBLE, expand ? 1 : 0, 0);
    // A collapse hides the rows below, so a selection among them is dropped. Passing the own
    // button as the one to keep leaves this item's selection alone.
    if (!expand) {
        CHMICtrlBtn* own = GetNodeBTN();
        ClearCheck(own);
    }
    SetButtonCheck(GetNodeExpandBTN(), expand);
    // The event carries the new state and the redraw flag up to the tree, which schedules the
    // scroll correction and repaints when the flag is set.
    FireEvent(CTRL_EVENT_EXPAND, (UINT)expand, (LONG)redraw);
}

// Selection is the check state of the item button, a tick that of the check box. Both are cleared
// by the same walk, which differs only in the button it picks.
void CHMICtrlRelTreeNode::ClearCheck(CHMICtrlBase* keep)
{
    ClearPicked(&CHMICtrlRelTreeNode::GetNodeBTN, keep);
}

void CHMICtrlRelTreeNode::ClearCheckbox(CHMICtrlBase* keep)
{
    ClearPicked(&CHMICtrlRelTreeNode::GetNodeCheckBTN, keep);
}

// The button to keep may be null, which clears everything reached. A child that is kept, or whose
// picked button is kept, is skipped together with its subtree: with A over B over C all checked
// and B's button kept, A is cleared while B and C stay as they are.
void CHMICtrlRelTreeNode::ClearPicked(PickButton pick, CHMICtrlBase* keep)
{
    CHMICtrlBtn* own = (this->*pick)();
    if (own && own != keep)
        SetButtonCheck(own, 0);
    for (int k = 0; k < m_listCtrl.GetCount(); ++k) {
        CHMICtrlRelTreeNode* n = AsNode(m_listCtrl.GetAt(k));
        if (!n || n == keep || (n->*pick)() == keep)
            continue;
        n->ClearPicked(pick, keep);
    }
}

// Copies the state of the given box to the boxes of the direct children. Deeper levels follow
// through events: the simulated click lands in the child's OnHMIEvent(), which calls this method
// again for its own children unless single-check mode is on.
void CHMICtrlRelTreeNode::SetCheckBtn(CHMICtrlBase* check)
{
    CHMICtrlBtn* src = AsButton(check);
    if (!src)
        return;
    // Read once before the loop, so all children get the same state even if a handler called from
    // it changes the source.
    const int state = src->IsChecked();
    // By index: the children's handlers do not change this list, but a
    // caller's sink might.
    for (int k = 0; k < m_listCtrl.GetCount(); ++k) {
        CHMICtrlRelTreeNode* n = AsNode(m_listCtrl.GetAt(k));
        CHMICtrlBtn* box = n ? n->GetNodeCheckBTN() : nullptr;
        if (!box)
            continue;
        SetButtonCheck(box, state);
        // The press has to come first: OnHMIEvent() acts on a click only after m_bPressed has been
        // set, and each click uses that flag up.
        box->FireEvent(CTRL_EVENT_LBUTTONDOWN, 0, 0);
        box->FireEvent(CTRL_EVENT_CLICK, 0, 0);
    }
}

// Searches depth first, the own button before the children, so with duplicate names the first in
// tree order wins. The comparison is case-sensitive, and an unnamed button does not stop the
// search below it.
CHMICtrlBtn* CHMICtrlRelTreeNode::FindButton(const wchar_t* name)
{
    if (!name)
        return nullptr;
    CHMICtrlBtn* own = GetNodeBTN();
    if (own && own->GetCtrlName() && wcscmp(own->GetCtrlName(), name) == 0)
        return own;
    for (int k = 0; k < m_listCtrl.GetCount(); ++k)
        if (CHMICtrlRelTreeNode* n = AsNode(m_listCtrl.GetAt(k)))
            if (CHMICtrlBtn* b = n->FindButton(name))
                return b;
    return nullptr;
}

// Depth-first search for the two parameters, where a param2 of -1 matches any value: (7, -1) finds
// an item holding (7, 3), while (7, 4) does not. The first match is selected and returned; null
// means nothing matched in this subtree.
CHMICtrlRelTreeNode* CHMICtrlRelTreeNode::GoToItem(unsigned int param1, long param2, int check)
{
    if (m_nParam1 == param1 && (param2 == -1 || m_nParam2 == param2)) {
        CHMICtrlBtn* box = GetNodeCheckBTN();
        if (check && box) {
            // Ticked before the events go out, because the click handler reads the box's state to
            // pass it on to the child items.
            SetButtonCheck(box, 1);
            box->FireEvent(CTRL_EVENT_LBUTTONDOWN, 0, 0);
            box->FireEvent(CTRL_EVENT_CLICK, 0, 0);
            if (m_pSingleCheck && *m_pSingleCheck == 1)
                FireEvent(CTRL_EVENT_GOTOITEM, 0, 0);
        }
        // After the box: its clicks reaching the child items come back up as
        // clicks of descendants, which clear the selection in this subtree.
        SetCheck(1);
        return this;
    }
    for (int k = 0; k < m_listCtrl.GetCount(); ++k) {
        CHMICtrlRelTreeNode* n = AsNode(m_listCtrl.GetAt(k));
        if (!n)
            continue;
        if (CHMICtrlRelTreeNode* match = n->GoToItem(param1, param2, check)) {
            // Runs while the recursion unwinds, so the items above the match open from the
            // innermost outwards. The match itself is not expanded.
            Expand(1, 1);
            return match;
        }
    }
    return nullptr;
}

// Empties the item completely, its own buttons and label included, deepest items first. Counting
// down keeps the remaining indexes valid while entries disappear.
void CHMICtrlRelTreeNode::RemoveAllChild()
{
    for (int k = m_listCtrl.GetCount() - 1; k >= 0; --k) {
        CHMICtrlBase* c = m_listCtrl.GetAt(k);
        if (CHMICtrlRelTreeNode* n = AsNode(c))
            n->RemoveAllChild();
        RemoveCtrl(c);
    }
}

// Sets the item's rectangle from its visible content and returns the height. The given top is in
// the parent's coordinates, while y starts at 0 because children are relative to this item. With a
// row of 20 and two visible childless items of 20, the children start at 20 and 40 and the result
// is 60; collapsed, it is 20.
int CHMICtrlRelTreeNode::Layout(int top)
{
    RECT rc = m_rcCtrl;
    rc.top = rc.bottom = top;
    // The button's right edge is relative to the item and so is compared with a width. An item at
    // left 10 and 100 wide, with a button ending at 130, gets its right edge at 140. The width
    // only grows here.
    if (CHMICtrlBtn* b = GetNodeBTN())
        if (rc.right - rc.left < b->GetCtrlRect().right)
            rc.right = rc.left + b->GetCtrlRect().right;
    int rowH = -1, y = 0;
    for (int k = 0; k < m_listCtrl.GetCount(); ++k) {
        CHMICtrlBase* c = m_listCtrl.GetAt(k);
        if (!c || !c->IsVisible())
            continue;
        if (CHMICtrlRelTreeNode* n = AsNode(c)) {
            y += n->Layout(y);
        } else if (rowH < 0) {
            // The first visible control that is not an item fixes the row height. Later parts do
            // not change it, so a taller label will not push the child items down.
            rowH = Height(c->GetCtrlRect());
            if (y < rowH)
                y = rowH;
        }
    }
    rc.bottom = top + y;
    m_rcCtrl = rc;   // directly: no redraw, no events
    // An item without a visible part has row height 0; callers that divide by the height must test
    // for that.
    m_nRowH = rowH < 0 ? 0 : rowH;
    return y;
}

// Gives the item's own row without its children, in the coordinates inside outer, by adding the
// corner of each item in between. A row at top 20 in a parent at top 100 yields 120. The height
// comes from the last Layout(), so a layout has to precede this call.
RECT CHMICtrlRelTreeNode::RowIn(const CHMICtrlBase* outer) const
{
    RECT row = {m_rcCtrl.left, m_rcCtrl.top, m_rcCtrl.right, m_rcCtrl.top + m_nRowH};
    for (CHMICtrlBase* p = GetParentCtrl(); p && p != outer; p = p->GetParentCtrl()) {
        if (p->GetCtrlType() != CTRL_TYPE_RELTREENODE)
            break;
        const RECT pr = p->GetCtrlRect();
        OffsetRect(&row, pr.left, pr.top);
    }
    return row;
}

// An item counts as inside itself, which the delete methods use to cover the template and its
// contents in one test. A null outer gives 0, so the test also works for a tree without a
// template.
int CHMICtrlRelTreeNode::IsInside(const CHMICtrlBase* outer) const
{
    for (const CHMICtrlBase* c = this; c; c = c->GetParentCtrl())
        if (c == outer)
            return 1;
    return 0;
}

// Lays the subtree out at its present top first, so the row is up to date. The result is in the
// coordinates of this item's parent, and out is left untouched when 0 is returned.
int CHMICtrlRelTreeNode::CalculateRect(RECT& out, CHMICtrlRelTreeNode* target)
{
    Layout(m_rcCtrl.top);
    if (!target || !target->IsInside(this))
        return 0;
    out = target->RowIn(GetParentCtrl());
    return 1;
}

// The firing control may be an own button or one deep in a child item. For own buttons the event's
// parameters are mostly replaced by the item's two, so a handler further up can tell which item
// was used; events from descendants pass with their values unchanged.
long CHMICtrlRelTreeNode::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam)
{
    switch (event) {
    case CTRL_EVENT_LBUTTONDOWN:
    case CTRL_EVENT_RBUTTONDOWN:
        m_bPressed = 1;
        break;
    case CTRL_EVENT_CLICK: {
        CHMICtrlBtn* btn = AsButton(ctrl);
        // Without a preceding press the click has no effect on this item but still goes to the
        // base handler below.
        if (!btn || !m_bPressed)
            break;
        m_bPressed = 0;
        if (btn == GetNodeBTN()) {
            // Set explicitly so that a second click collapses the item yet leaves it selected.
            // Expand() runs even for an item without children, because its event is what makes the
            // tree clear the selection under the other top-level items.
            SetCheck(1);
            Expand(!m_bExpanded, 1);
            return CHMICtrlRelContainer::OnHMIEvent(ctrl, event, m_nParam1, m_nParam2);
        }
        if (btn == GetNodeExpandBTN()) {
            Expand(!m_bExpanded, 1);
            return CHMICtrlRelContainer::OnHMIEvent(ctrl, event, wParam, lParam);
        }
        if (btn == GetNodeCheckBTN()) {
            // In single-check mode the event makes the tree clear the ticks under the other
            // top-level items; otherwise the new state is copied down to the children.
            if (IsSingleCheck())
                FireEvent(CTRL_EVENT_GOTOITEM, 0, 0);
            else
                SetCheckBtn(btn);
            return CHMICtrlRelContainer::OnHMIEvent(ctrl, event, m_nParam1, m_nParam2);
        }
        if (IsOwnExtraButton(btn))
            return CHMICtrlRelContainer::OnHMIEvent(ctrl, event, m_nParam1, m_nParam2);
        // A descendant's button: one selection in this subtree.
        ClearCheck(btn);
        CHMICtrlBtn* box = GetNodeCheckBTN();
        // Equal names are how a click on a descendant's check box is told from one on its other
        // buttons. Single-check mode therefore depends on the boxes of all levels sharing a name.
        if (IsSingleCheck() && box && box->GetCtrlName() && btn->GetCtrlName() &&
            wcscmp(box->GetCtrlName(), btn->GetCtrlName()) == 0)
            ClearCheckbox(btn);
        return CHMICtrlRelContainer::OnHMIEvent(ctrl, event, wParam, lParam);
    }
    case CTRL_EVENT_DBLCLICK:
        if (ctrl && ctrl == GetNodeBTN())
            return CHMICtrlRelContainer::OnHMIEvent(ctrl, event, m_nParam1, m_nParam2);
        break;
    case CTRL_EVENT_RBUTTONUP: {
        CHMICtrlBtn* btn = AsButton(ctrl);
        if (!btn || !m_bPressed)
            break;
        m_bPressed = 0;
        // Unlike a left click, a right click on the expand button also reports the item's
        // parameters.
        if (btn == GetNodeBTN() || btn == GetNodeExpandBTN() || btn == GetNodeCheckBTN() || IsOwnExtraButton(btn))
            return CHMICtrlRelContainer::OnHMIEvent(ctrl, event, m_nParam1, m_nParam2);
        return CHMICtrlRelContainer::OnHMIEvent(ctrl, event, wParam, lParam);
    }
    case CTRL_EVENT_EXPAND:
    case CTRL_EVENT_GOTOITEM:
        if (AsNode(ctrl) && m_listCtrl.Contains(ctrl)) {
            // Fired again in this item's name, so each level sees its direct child as the sender
            // and the tree finally gets a top-level item it can compare. Returning here keeps the
            // original from going up beside the copy.
            FireEvent(event, wParam, lParam);
            return 1;
        }
        break;
    default:
        break;
    }
    return CHMICtrlRelContainer::OnHMIEvent(ctrl, event, wParam, lParam);
}

// ---------------------------------------------------------------- tree

CHMICtrlRelTree::CHMICtrlRelTree()
    : m_pVScroll(nullptr), m_pSecondBar(nullptr), m_nHOrigin(0), m_nScrollOffset(0), m_pCS(nullptr),
      m_nSingleCheck(0), m_bRelayout(0)
{
    InitCS();
}

CHMICtrlRelTree::~CHMICtrlRelTree()
{
    // The children go first: a worker may still be between its Acquire and
    // Release until the owner has stopped it, which is the owner's part.
    {
        CRelTreeLock hold(this);
        // The bar is itself one of the children, so the pointer is dropped before they are
        // removed.
        m_pVScroll = nullptr;
        CHMICtrlContainer::RemoveAll();
    }
    // The scope above has ended by now: a critical section must not be deleted while it is held.
    DeleteCS();
}

int CHMICtrlRelTree::GetCtrlType() const
{
    return CTRL_TYPE_RELTREE;
}

void CHMICtrlRelTree::InitCS()
{
    if (m_pCS)
        return;
    m_pCS = new CRITICAL_SECTION;
    InitializeCriticalSection(m_pCS);
}

void CHMICtrlRelTree::DeleteCS()
{
    if (!m_pCS)
        return;
    DeleteCriticalSection(m_pCS);
    delete m_pCS;
    m_pCS = nullptr;
}

// A critical section may be entered repeatedly by the thread that owns it. Methods here rely on
// this, as DeleteItem() by name calls DeleteItem() by pointer under the lock; each entry needs its
// own release.
void CHMICtrlRelTree::AcquireCS()
{
    if (m_pCS)
        EnterCriticalSection(m_pCS);
}

void CHMICtrlRelTree::ReleaseCS()
{
    if (m_pCS)
        LeaveCriticalSection(m_pCS);
}

// Only changes the mode; ticks already set stay until the next click or clear.
void CHMICtrlRelTree::SetSingleCheckbox(int single)
{
    m_nSingleCheck = single;
}

int CHMICtrlRelTree::GetSingleCheckbox()
{
    return m_nSingleCheck;
}

// Combines one of four base states with 4 for checked, giving 0 to 7. Focus wins over disabled,
// and disabled over highlight: a focused, checked button gives 5 and a disabled, checked one 6.
int CHMICtrlRelTree::GetFirstStateIdx(const CHMICtrlBtn* btn)
{
    if (!btn)
        return 0;
    int idx = 0;
    if (btn->IsFocus())
        idx = 1;
    else if (!btn->IsEnable())
        idx = 2;
    else if (btn->IsHighlight())
        idx = 3;
    if (btn->IsChecked())
        idx += 4;
    return idx;
}

// Index 0 is the template; real rows start at 1. GetChildNodeSize() counts the template too, so a
// size of 1 means an empty tree.
CHMICtrlRelTreeNode* CHMICtrlRelTree::GetChildNode(int i) const
{
    return treeshared::NthNode(m_listCtrl, i, AsNode);
}

int CHMICtrlRelTree::GetChildNodeSize() const
{
    return treeshared::CountNodes(m_listCtrl, AsNode);
}

CHMICtrlBase* CHMICtrlRelTree::InsertCtrl(CHMICtrlBase* ctrl)
{
    CHMICtrlBase* c = CHMICtrlRelContainer::InsertCtrl(ctrl);
    if (c && c->GetCtrlType() == CTRL_TYPE_RELSCROLL && c->IsStyle(0x800)) {
        m_pVScroll = static_cast<CHMICtrlRelScrollBar*>(c);
        m_pVScroll->SetStyle(CTRL_STYLE_VISIBLE, 1, 0);
        // Only a starting value, since each paint sets the range again from the measured content.
        m_pVScroll->SetScrollRange(0, Height(m_rcCtrl), 0);
        m_pVScroll->SetTrackPos(1);
        m_pVScroll->SetRepeatInterval(10);
    }
    return c;
}

void CHMICtrlRelTree::RedrawTree(int now)
{
    // Painting at once from a worker would wait for the UI thread, which may
    // itself be waiting for our lock: off the window's thread only invalidate.
    if (now && GetParentHwnd() && GetWindowThreadProcessId(GetParentHwnd(), nullptr) != GetCurrentThreadId())
        now = 0;
    Redraw(nullptr, now);
}

// Climbs to the ancestor directly below this tree and checks that it is still listed. Null and
// items of another tree give 0, but the pointer is followed, so it must refer to a living item.
int CHMICtrlRelTree::OwnsItem(CHMICtrlRelTreeNode* item) const
{
    for (CHMICtrlBase* c = item; c; c = c->GetParentCtrl())
        if (c->GetParentCtrl() == this)
            return m_listCtrl.Contains(c);
    return 0;
}

CHMICtrlBase* CHMICtrlRelTree::CopyControl(CHMICtrlBase* source, _CTRL_TYPE type)
{
    return treeshared::CopyControl(source, type, treeshared::COPY_EXSTYLE);
}

CHMICtrlRelTreeNode* CHMICtrlRelTree::AddItem(const wchar_t* name, const wchar_t* text, XBMP* icon,
                                              unsigned long extraIndex, CHMICtrlRelTreeNode* parent,
                                              unsigned int param1, long param2)
{
    CRelTreeLock hold(this);
    CHMICtrlRelTreeNode* tpl = nullptr;
    // A child item is modelled on the parent's first child, or failing that on the first child
    // inside the tree's template. A top-level item is modelled on the template itself.
    if (parent) {
        tpl = parent->GetChildNode(0);
        if (!tpl)
            if (CHMICtrlRelTreeNode* root = GetChildNode(0))
                tpl = root->GetChildNode(0);
    } else {
        tpl = GetChildNode(0);
    }
    if (!tpl)
        return nullptr;
    CHMICtrlBase* srcBtn = tpl->GetCtrlByIndex(RELTREE_IDX_BUTTON);
    CHMICtrlBase* srcCheck = tpl->GetCtrlByIndex(RELTREE_IDX_CHECK);
    CHMICtrlBase* srcExpand = tpl->GetCtrlByIndex(RELTREE_IDX_EXPAND);
    CHMICtrlBase* srcLabel = tpl->GetCtrlByIndex(RELTREE_IDX_LABEL);
    // Tested before anything is copied, so a template lacking a required part leaves no half-built
    // copies behind.
    if (!srcBtn || !srcCheck || !srcExpand || !srcLabel)
        return nullptr;

    CHMICtrlBase* btn = CopyControl(srcBtn, CTRL_TYPE_BUTTON);
    CHMICtrlBase* check = CopyControl(srcCheck, CTRL_TYPE_BUTTON);
    CHMICtrlBase* expand = CopyControl(srcExpand, CTRL_TYPE_BUTTON);
    CHMICtrlBase* label = CopyControl(srcLabel, CTRL_TYPE_LABEL);
    CHMICtrlBase* extras[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int i = RELTREE_IDX_EXTRA_FIRST; i <= RELTREE_IDX_EXTRA_LAST; ++i) {
        CHMICtrlBase* src = tpl->GetCtrlByIndex(i);
        // Child items share the list with the parts, so one of these positions may hold an item;
        // that must not be copied as an extra.
        if (src && !AsNode(src))
            extras[i - RELTREE_IDX_EXTRA_FIRST] = CopyControl(src, (_CTRL_TYPE)src->GetCtrlType());
    }
    CHMICtrlRect* iconCtrl = nullptr;
    CHMICtrlBase* srcIcon = tpl->GetCtrlByIndex(RELTREE_IDX_ICON);
    if (srcIcon && srcIcon->GetCtrlType() == CTRL_TYPE_RECT) {
        iconCtrl = static_cast<CHMICtrlRect*>(CopyControl(srcIcon, CTRL_TYPE_RECT));
        if (iconCtrl && icon)
            iconCtrl->SetImage(icon);
    }
    CHMICtrlBase* extraBtn = nullptr;
    // A value of -1 asks for no extra button. The upper bound keeps the cast to int from turning
    // negative, as 0x80000000 would.
    if (extraIndex != (unsigned long)-1 && extraIndex < 0x7FFFFFFF)
        if (CHMICtrlBase* src = AsButton(tpl->GetCtrlByIndex((int)extraIndex)))
            extraBtn = CopyControl(src, CTRL_TYPE_BUTTON);

    CHMICtrlBtn* b = static_cast<CHMICtrlBtn*>(btn);
    b->SetCtrlName(name);
    b->SetText(text, 1);
    // Whatever state the copies start in, a new row begins unchecked and without highlight.
    SetButtonCheck(b, 0);
    b->SetStyle(CTRL_STYLE_HIGHLIGHT, 0, 0);
    SetButtonCheck(static_cast<CHMICtrlBtn*>(check), 0);
    SetButtonCheck(static_cast<CHMICtrlBtn*>(expand), 0);
    // A new item has no children, so its expand button starts hidden. The parent's is shown
    // instead, as it now has at least one; DeleteNodeLocked() hides it again with the last child.
    expand->SetStyle(CTRL_STYLE_VISIBLE, 0, 1);
    if (parent)
        if (CHMICtrlBtn* pe = parent->GetNodeExpandBTN())
            pe->SetStyle(CTRL_STYLE_VISIBLE, 1, 1);

    CHMICtrlRelTreeNode* node = AddItem(btn, iconCtrl, check, expand, label, extraBtn, parent, param1, param2,
                                        extras[0], extras[1], extras[2], extras[3]);
    // The item gets the address of the tree's flag and not its value, so a later
    // SetSingleCheckbox() reaches existing items without visiting them.
    if (node)
        node->SetSingleCheckbox(&m_nSingleCheck);
    return node;
}

CHMICtrlRelTreeNode* CHMICtrlRelTree::AddItem(CHMICtrlBase* item, CHMICtrlRect* icon, CHMICtrlBase* check,
                                              CHMICtrlBase* expand, CHMICtrlBase* label, CHMICtrlBase* extraButton,
                                              CHMICtrlRelTreeNode* parent, unsigned int param1, long param2,
                                              CHMICtrlBase* extra1, CHMICtrlBase* extra2, CHMICtrlBase* extra3,
                                              CHMICtrlBase* extra4)
{
    if (!item || !check || !expand || !label)
        return nullptr;
    CRelTreeLock hold(this);
    CHMICtrlRelTreeNode* node = new CHMICtrlRelTreeNode(param1, param2);
    // A text wider than its button widens the button.
    RECT br = item->GetCtrlRect();
    // With a text 120 wide and an offset of 20, 140 is needed; a button from 5 to 105 then ends at
    // 145. Wide enough buttons keep their size.
    const int need = treeshared::TextWidth(item->GetFont(0), item->GetText()) + item->GetTextOffsetX();
    if (item->GetText() && need > br.right - br.left) {
        br.right = br.left + need;
        item->SetCtrlRectOnlySelf(br);
    }
    RECT rc = br;
    DWORD style = 0;
    CHMICtrlRelTreeNode* tpl = GetChildNode(0);
    if (!parent && tpl) {
        rc = tpl->GetCtrlRect();
        style = tpl->GetStyle();
    }
    wchar_t nodeName[300];
    _snwprintf(nodeName, 299, L"%s_Node", item->GetCtrlName() ? item->GetCtrlName() : L"");
    // _snwprintf() writes no terminator when the text fills the buffer, so a long name is cut and
    // closed here.
    nodeName[299] = 0;
    node->Create(GetParentHwnd(), 0, style, &rc, nodeName, GetStretchType(), GetSyncType());
    if (!parent && tpl)
        treeshared::ShareImage(treeshared::FindAgent(this), node, tpl->GetImage(0));
    node->ChangeStyle(0, CTRL_STYLE_ENABLE);
    if (parent) {
        // A child of a collapsed or hidden parent must start hidden, or Layout() would add its
        // height to the parent. Expand() shows it later.
        if (parent->IsVisible() && parent->IsExpanded())
            node->ChangeStyle(0, CTRL_STYLE_VISIBLE);
        else
            node->ChangeStyle(CTRL_STYLE_VISIBLE, 0);
    } else {
        node->ChangeStyle(0, CTRL_STYLE_VISIBLE);
    }
    // Without an icon a hidden, empty rectangle keeps its place, so the check
    // box and the expand button stay at the indexes the item finds them by.
    CHMICtrlBase* iconSlot = icon;
    if (!iconSlot) {
        RECT none = {br.left, br.top, br.left, br.top};
        iconSlot = new CHMICtrlRect();
        iconSlot->Create(GetParentHwnd(), 0, 0, &none, nullptr, GetStretchType(), GetSyncType());
    }
    // The order is fixed, because the item finds its parts by list position. Missing extras are
    // skipped without a placeholder, so those after them move up one place.
    CHMICtrlBase* parts[] = {item, iconSlot, check, expand, label, extraButton, extra1, extra2, extra3, extra4};
    for (CHMICtrlBase* c : parts)
        if (c)
            node->InsertCtrl(c);
    // Top-level items go in ahead of the bar, which keeps the bar behind the rows in the list.
    if (parent)
        parent->InsertCtrl(node);
    else if (m_pVScroll)
        InsertCtrlBefore(node, m_pVScroll);
    else
        CHMICtrlRelContainer::InsertCtrl(node);
    // Only invalidates; the new item gets its real position at the next layout.
    RedrawTree(0);
    return node;
}

// The caller must hold the lock and have ruled out null, foreign items and the template.
void CHMICtrlRelTree::DeleteNodeLocked(CHMICtrlRelTreeNode* item)
{
    // Less content: the next paint may have to bring the offset back, as
    // after a collapse, or the first rows would stay above the top.
    m_bRelayout = 1;
    // Parent and cached resources are dealt with while the item is still in the tree; after its
    // removal it is not touched again.
    CHMICtrlBase* parent = item->GetParentCtrl();
    treeshared::ReleaseCached(treeshared::FindAgent(this), item);
    item->RemoveAllChild();
    if (parent == this) {
        RemoveCtrl(item);
        return;
    }
    CHMICtrlRelTreeNode* p = AsNode(parent);
    if (!p)
        return;
    p->RemoveCtrl(item);
    if (p->GetChildNodeSize() == 0) {
        if (CHMICtrlBtn* b = p->GetNodeBTN())
            b->BindGetIdxProc(nullptr);
        if (CHMICtrlBtn* e = p->GetNodeExpandBTN())
            e->SetStyle(CTRL_STYLE_VISIBLE, 0, 0);
    }
}

// Refuses null, items of other trees, and the template with its contents by returning 0. The
// redraw flag only invalidates the window.
int CHMICtrlRelTree::DeleteItem(CHMICtrlRelTreeNode* item, int redraw)
{
    CRelTreeLock hold(this);
    if (!item || item == GetChildNode(0) || !OwnsItem(item))
        return 0;
    // Items inside the template are templates for child items.
    if (item->IsInside(GetChildNode(0)))
        return 0;
    DeleteNodeLocked(item);
    if (redraw)
        RedrawTree(0);
    return 1;
}

int CHMICtrlRelTree::DeleteItemExceptSelf(CHMICtrlRelTreeNode* item, int redraw)
{
    CRelTreeLock hold(this);
    if (!item || !OwnsItem(item) || item->IsInside(GetChildNode(0)))
        return 0;
    int deleted = 0;
    // Counting down keeps the index valid as the list shrinks. The result is 1 only if there was a
    // child to delete.
    for (int i = item->GetChildNodeSize() - 1; i >= 0; --i) {
        DeleteNodeLocked(item->GetChildNode(i));
        deleted = 1;
    }
    if (CHMICtrlBtn* b = item->GetNodeBTN())
        b->BindGetIdxProc(nullptr);
    if (CHMICtrlBtn* e = item->GetNodeExpandBTN())
        e->SetStyle(CTRL_STYLE_VISIBLE, 0, 0);
    if (redraw)
        RedrawTree(0);
    return deleted;
}

int CHMICtrlRelTree::DeleteItem(const wchar_t* name)
{
    CRelTreeLock hold(this);
    CHMICtrlRelTreeNode* top = nullptr;
    CHMICtrlBtn* b = treeshared::FindNamedButton(this, name, &top);
    return b ? DeleteItem(AsNode(b->GetParentCtrl()), 1) : 0;
}

int CHMICtrlRelTree::DeleteAll()
{
    CRelTreeLock hold(this);
    int deleted = 0;
    // Stops at 1 so that the template survives; without it AddItem() by name would have nothing to
    // copy.
    for (int i = GetChildNodeSize() - 1; i >= 1; --i) {
        DeleteNodeLocked(GetChildNode(i));
        deleted = 1;
    }
    if (m_pVScroll)
        m_pVScroll->ResetScroll();
    // Items added later start at the top again.
    m_nScrollOffset = 0;
    RedrawTree(0);
    return deleted;
}

int CHMICtrlRelTree::GoToItem(const wchar_t* name)
{
    CRelTreeLock hold(this);
    CHMICtrlRelTreeNode* top = nullptr;
    CHMICtrlBtn* b = treeshared::FindNamedButton(this, name, &top);
    if (!b)
        return 0;
    // Besides opening the top-level item that holds the match, this event makes the tree clear the
    // selection under the others. ClearCheck() below then covers the rest of this one.
    top->Expand(1, 1);
    SetButtonCheck(b, 1);
    top->ClearCheck(b);
    return 1;
}

int CHMICtrlRelTree::GoToItem(unsigned int param1, long param2, int check)
{
    CRelTreeLock hold(this);
    CHMICtrlRelTreeNode* match = nullptr;
    CHMICtrlRelTreeNode* holder = nullptr;
    for (int i = 0; i < GetChildNodeSize() && !match; ++i) {
        holder = GetChildNode(i);
        match = holder->GoToItem(param1, param2, check);
    }
    if (!match)
        return 0;
    if (match != holder)
        holder->Expand(1, 1);
    holder->ClearCheck(match->GetNodeBTN());
    RECT row;
    // Lays the tree out afresh, which is needed because the expansions above have moved rows.
    if (m_pVScroll && CalculateRect(row, match)) {
        const int h = row.bottom - row.top;
        if (h > 0) {
            // Subtracting the offset gives the distance from the top of the content, and dividing
            // by the row height the rows above. With offset -40, row top 60 and height 20, (60 +
            // 40) / 20 gives page 5.
            int page = (row.top - m_nScrollOffset) / h;
            if (page > m_pVScroll->GetTotalPageNum())
                page = m_pVScroll->GetTotalPageNum();
            // Page 0 does not exist: the first row is on page 1.
            if (page < 1)
                page = 1;
            // Notification is on because the tree scrolls only when a page event reaches its
            // OnHMIEvent().
            m_pVScroll->SetCurPageNum(page, 1);
        }
    }
    return 0;
}

void CHMICtrlRelTree::ClearAllCheckBox(int propagate)
{
    CRelTreeLock hold(this);
    for (int i = 0; i < GetChildNodeSize(); ++i) {
        CHMICtrlRelTreeNode* top = GetChildNode(i);
        top->ClearCheckbox(nullptr);
        // The boxes are already cleared at this point; propagating repeats the cleared state
        // through press and click events, so handlers learn of it.
        if (propagate)
            if (CHMICtrlBtn* box = top->GetNodeCheckBTN())
                top->SetCheckBtn(box);
    }
    RedrawTree(0);
}

// Stacks the top-level items from the scroll offset down, leaving out the template. With offset
// -20 and three rows of 20 the tops are -20, 0 and 20. A null target does the layout alone and
// returns 0.
int CHMICtrlRelTree::CalculateRect(RECT& out, CHMICtrlRelTreeNode* target)
{
    int y = m_nScrollOffset, found = 0;
    CHMICtrlRelTreeNode* tpl = GetChildNode(0);
    for (int k = 0; k < m_listCtrl.GetCount(); ++k) {
        CHMICtrlRelTreeNode* n = AsNode(m_listCtrl.GetAt(k));
        if (!n || n == tpl)
            continue;
        y += n->Layout(y);
    }
    if (target && target->IsInside(this) && !target->IsInside(tpl)) {
        out = target->RowIn(this);
        found = 1;
    }
    return found;
}

void CHMICtrlRelTree::LayoutForPaint()
{
    // The template is never a row, also while the tree is empty: top
    // items are made visible when added, whatever the template's style.
    CHMICtrlRelTreeNode* tpl = GetChildNode(0);
    if (tpl)
        tpl->ChangeStyle(CTRL_STYLE_VISIBLE, 0);
    RECT unused;
    CalculateRect(unused, nullptr);
    if (!m_pVScroll)
        return;
    const int T = Height(m_rcCtrl);
    // Measures from the bottom of the last row, less the offset: a bottom of 160 at offset -40
    // means 200. Without rows it is 0.
    auto contentHeight = [&]() {
        int bottom = m_nScrollOffset;
        for (int k = m_listCtrl.GetCount() - 1; k >= 0; --k) {
            CHMICtrlRelTreeNode* n = AsNode(m_listCtrl.GetAt(k));
            if (n && n != tpl) {
                bottom = n->GetCtrlRect().bottom;
                break;
            }
        }
        return bottom - m_nScrollOffset;
    };
    int H = contentHeight();
    m_pVScroll->SetScrollRange(0, H > T ? H : T, 0);
    // Pulls the content back when it may have become too short for the offset. The flag is set by
    // expanding, collapsing, deleting and resizing, so ordinary scrolling to the last page is left
    // alone.
    if (m_pVScroll->IsLastPage() && m_nScrollOffset < 0 && m_bRelayout) {
        m_bRelayout = 0;
        CHMICtrlRelTreeNode* first = GetChildNode(1);
        const int itemH = first ? first->GetRowHeight() : 0;
        // Puts a whole row at the top of the last view. With rows of 30, a view of 100 and content
        // of 300, 30 * 3 - 300 gives -210, so the last three rows show. This takes the first real
        // row's height for all rows.
        if (H > T && itemH > 0)
            m_nScrollOffset = itemH * (T / itemH) - H;
        else
            m_nScrollOffset = 0;
        // The offset has changed, so rectangles and bar range are computed again before painting.
        CalculateRect(unused, nullptr);
        H = contentHeight();
        m_pVScroll->SetScrollRange(0, H > T ? H : T, 0);
    }
    m_pVScroll->SetStyle(CTRL_STYLE_VISIBLE, m_pVScroll->GetTotalPageNum() > 1 ? 1 : 0, 0);
}

int CHMICtrlRelTree::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    CRelTreeLock hold(this);
    // Layout writes rectangles without redrawing, so it has to run before the base class paints.
    // The lock covers both, which keeps a worker from removing an item in between.
    LayoutForPaint();
    return CHMICtrlRelContainer::OnPaint(xdc, ps);
}

int CHMICtrlRelTree::OnLButtonDown(int flags, const POINT& pt)
{
    CRelTreeLock hold(this);
    if (!IsVisible() || !PtInRect(&m_rcCtrl, pt))
        return 0;
    m_nPressTaken = 0;
    m_pPressCtrl = nullptr;
    // A disabled tree still reports the press inside it as handled.
    if (!IsEnable())
        return 1;
    FireEvent(CTRL_EVENT_LBUTTONDOWN, 0, 0);
    SetFocus();
    const POINT in = ToInner(pt);
    // The bar is asked before the rows, so a press it takes does not also reach an item.
    if (m_pVScroll && m_pVScroll->OnLButtonDown(flags, in)) {
        m_nPressTaken = 1;
        // The press runs handlers that may have removed the bar, hence the second look in the
        // list.
        if (m_listCtrl.Contains(m_pVScroll))
            m_pVScroll->SetFocus();
        return 1;
    }
    m_nPressTaken = PressChildren(m_listCtrl, flags, in, m_pPressCtrl, m_pVScroll);
    return 1;
}

int CHMICtrlRelTree::OnLButtonUp(int flags, const POINT& pt)
{
    CRelTreeLock hold(this);
    if (!IsVisible() || !IsFocus())
        return 0;
    if (m_pVScroll && m_pVScroll->OnLButtonUp(flags, ToInner(pt)))
        return 1;
    return CHMICtrlRelContainer::OnLButtonUp(flags, pt);
}

int CHMICtrlRelTree::OnMouseMove(int flags, const POINT& pt)
{
    CRelTreeLock hold(this);
    if (!IsVisible() || !IsEnable())
        return 0;
    const POINT in = ToInner(pt);
    if (m_pVScroll) {
        if (m_pVScroll->OnMouseMove(flags, in) && (flags & MK_LBUTTON))
            return 1;
        RECT br = m_pVScroll->GetCtrlRect();
        // Hovering over the visible bar ends here, so that rows beneath it do not react.
        if (!(flags & MK_LBUTTON) && m_pVScroll->IsVisible() && PtInRect(&br, in))
            return 1;
    }
    return CHMICtrlRelContainer::OnMouseMove(flags, pt);
}

int CHMICtrlRelTree::OnMouseWheel(UINT flags, short delta, const POINT& pt)
{
    CRelTreeLock hold(this);
    // Scales the wheel movement by ten: 120 becomes 1200. A delta of 4000 would give 40000, which
    // wraps to a negative short and reverses the direction, so the value is limited first.
    int d = delta * 10;
    if (d > 32767)
        d = 32767;
    if (d < -32768)
        d = -32768;
    return CHMICtrlRelContainer::OnMouseWheel(flags, (short)d, pt);
}

int CHMICtrlRelTree::OnSizeChange(const SIZE& oldSize, const SIZE& newSize)
{
    if (!CHMICtrlBase::OnSizeChange(oldSize, newSize))
        return 0;
    // A taller view may leave empty space below the last row; the next paint then corrects the
    // offset. Only the bar is resized here, as rows get their places from the layout.
    m_bRelayout = 1;
    if (!m_pVScroll)
        return 1;
    FollowParentSize(m_pVScroll, newSize.cx - oldSize.cx, newSize.cy - oldSize.cy);
    return 1;
}

long CHMICtrlRelTree::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam)
{
    switch (event) {
    case CTRL_EVENT_EXPAND: {
        m_bRelayout = 1;
        // The sender is a top-level item, because the items below repeat the event in their own
        // name. It keeps its selection while the others lose theirs.
        for (int i = 0; i < GetChildNodeSize(); ++i) {
            CHMICtrlRelTreeNode* top = GetChildNode(i);
            if (top != ctrl)
                top->ClearCheck(nullptr);
        }
        if (lParam)
            RedrawTree(1);
        return 0;
    }
    case CTRL_EVENT_GOTOITEM:
        for (int i = 0; i < GetChildNodeSize(); ++i) {
            CHMICtrlRelTreeNode* top = GetChildNode(i);
            if (top != ctrl)
                top->ClearCheckbox(nullptr);
        }
        break;
    case CTRL_EVENT_PAGEBACK:
    case CTRL_EVENT_PAGEFORWARD:
        if (ctrl && ctrl == m_pVScroll) {
            // Cleared so that the next paint does not replace the position just scrolled to with
            // the computed last view.
            m_bRelayout = 0;
            // The event's lParam is the signed distance in pixels. From offset -40, a step of -60
            // would give 20, which is cut to 0 so that the first row cannot sink below the top.
            m_nScrollOffset -= lParam;
            if (m_nScrollOffset > 0)
                m_nScrollOffset = 0;
            RedrawTree(0);
        }
        break;
    default:
        break;
    }
    return CHMICtrlRelContainer::OnHMIEvent(ctrl, event, wParam, lParam);
}
