// CHMICtrlRelTree (type 16): a scrolling tree whose items are groups of drawn
// controls cloned from a template item of the layout; CHMICtrlRelTreeNode
// (type 17): one item, holding its controls and its child items below itself.
// Both are relative containers, so an item's content moves with the item.
//
// Threads: callers may add and delete items on worker threads while the UI
// thread paints; the tree's lock guards those changes, the paint and the
// pointer input (AcquireCS/ReleaseCS around compound changes).
#pragma once
#include "ctrls/CtrlBtn.h"
#include "ctrls/CtrlRelContainer.h"
#include "ScopedCS.h"

class CHMICtrlRelTree;

// Children of an item by index.
enum
{
    RELTREE_IDX_BUTTON = 0,
    RELTREE_IDX_ICON = 1,
    RELTREE_IDX_CHECK = 2,
    RELTREE_IDX_EXPAND = 3,
    RELTREE_IDX_LABEL = 4,
    RELTREE_IDX_EXTRA_FIRST = 5,
    RELTREE_IDX_EXTRA_LAST = 8,
    RELTREE_PARAM_UNSET = (int)0xCCCCCCCC,
};

class PALLIDOR_API CHMICtrlRelTreeNode : public CHMICtrlRelContainer
{
public:
    CHMICtrlRelTreeNode(unsigned int param1 = (unsigned int)RELTREE_PARAM_UNSET, long param2 = RELTREE_PARAM_UNSET);
    virtual ~CHMICtrlRelTreeNode();
    virtual int GetCtrlType() const;
    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    using CHMICtrlRelContainer::OnHMIEvent;

    CHMICtrlBtn* GetNodeBTN() const { return ButtonAt(RELTREE_IDX_BUTTON); }
    CHMICtrlBtn* GetNodeCheckBTN() const { return ButtonAt(RELTREE_IDX_CHECK); }
    CHMICtrlBtn* GetNodeExpandBTN() const { return ButtonAt(RELTREE_IDX_EXPAND); }
    void SetCheck(int check);
    int GetCheck() const;
    void SetParam(unsigned int param1, long param2);
    void GetParam(unsigned int& param1, long& param2) const;
    int IsExpanded() const { return m_bExpanded; }
    void SetSingleCheckbox(int* flag) { m_pSingleCheck = flag; }
    int IsPressed() const { return m_bPressed; }

    void Expand(int expand, int redraw);
    void ClearCheck(CHMICtrlBase* keep);
    void ClearCheckbox(CHMICtrlBase* keep);
    void SetCheckBtn(CHMICtrlBase* check);
    CHMICtrlBtn* FindButton(const wchar_t* name);
    CHMICtrlRelTreeNode* GoToItem(unsigned int param1, long param2, int check);
    void RemoveAllChild();
    CHMICtrlRelTreeNode* GetChildNode(int i) const;
    int GetChildNodeSize() const;
    // Lays this item and its visible child items out where it stands; when
    // target lies in this subtree, out receives its row in the coordinates
    // of this item's parent and the result is 1.
    int CalculateRect(RECT& out, CHMICtrlRelTreeNode* target);
    // The same from top (the parent's coordinates); returns the item's height.
    int Layout(int top);
    // This item's row (its first line) in the coordinates of outer.
    RECT RowIn(const CHMICtrlBase* outer) const;
    int IsInside(const CHMICtrlBase* outer) const;
    int GetRowHeight() const { return m_nRowH; }

protected:
    CHMICtrlBtn* ButtonAt(int index) const;
    int IsSingleCheck() const { return !m_pSingleCheck || *m_pSingleCheck; }
    int IsOwnExtraButton(CHMICtrlBase* ctrl) const;
    // Unchecks the button pick gives of this item and of every item below,
    // but keep (and the subtree of an item that is keep or whose button is).
    typedef CHMICtrlBtn* (CHMICtrlRelTreeNode::*PickButton)() const;
    void ClearPicked(PickButton pick, CHMICtrlBase* keep);

    int m_bExpanded;
    unsigned int m_nParam1;
    long m_nParam2;
    int* m_pSingleCheck;   // the tree's flag; null counts as single-check mode
    int m_bPressed;
    int m_nRowH;           // height of the first line at the last layout
};

class PALLIDOR_API CHMICtrlRelTree : public CHMICtrlRelContainer
{
public:
    CHMICtrlRelTree();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual ~CHMICtrlRelTree();
    virtual int GetCtrlType() const;
    virtual int OnMouseWheel(UINT flags, short delta, const POINT& pt);
    virtual int OnSizeChange(const SIZE& oldSize, const SIZE& newSize);
    virtual CHMICtrlBase* InsertCtrl(CHMICtrlBase* ctrl);
    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    using CHMICtrlRelContainer::OnHMIEvent;

    CHMICtrlRelTreeNode* AddItem(const wchar_t* name, const wchar_t* text, XBMP* icon, unsigned long extraIndex,
                                 CHMICtrlRelTreeNode* parent, unsigned int param1, long param2);
    CHMICtrlRelTreeNode* AddItem(CHMICtrlBase* item, CHMICtrlRect* icon, CHMICtrlBase* check, CHMICtrlBase* expand,
                                 CHMICtrlBase* label, CHMICtrlBase* extraButton, CHMICtrlRelTreeNode* parent,
                                 unsigned int param1, long param2, CHMICtrlBase* extra1, CHMICtrlBase* extra2,
                                 CHMICtrlBase* extra3, CHMICtrlBase* extra4);
    CHMICtrlBase* CopyControl(CHMICtrlBase* source, _CTRL_TYPE type);
    int DeleteItem(CHMICtrlRelTreeNode* item, int redraw);
    int DeleteItem(const wchar_t* name);
    int DeleteItemExceptSelf(CHMICtrlRelTreeNode* item, int redraw);
    int DeleteAll();
    int GoToItem(const wchar_t* name);
    int GoToItem(unsigned int param1, long param2, int check);
    CHMICtrlRelTreeNode* GetChildNode(int i) const;
    int GetChildNodeSize() const;
    void ClearAllCheckBox(int propagate);
    void SetSingleCheckbox(int single);
    int GetSingleCheckbox();
    void InitCS();
    void DeleteCS();
    void AcquireCS();
    void ReleaseCS();
    static int GetFirstStateIdx(const CHMICtrlBtn* btn);

    CHMICtrlRelScrollBar* GetScrollBar() const { return m_pVScroll; }
    int GetScrollOffset() const { return m_nScrollOffset; }
    int IsRelayout() const { return m_bRelayout; }
    // Lays the items out from the scroll offset; out receives target's row in
    // the tree's coordinates. 1 when target was met.
    int CalculateRect(RECT& out, CHMICtrlRelTreeNode* target);

protected:
    void LayoutForPaint();
    void RedrawTree(int now);
    int OwnsItem(CHMICtrlRelTreeNode* item) const;
    void DeleteNodeLocked(CHMICtrlRelTreeNode* item);

    CHMICtrlRelScrollBar* m_pVScroll;   // a child; owned through the list
    CHMICtrlBase* m_pSecondBar;         // never filled
    int m_nHOrigin;
    int m_nScrollOffset;                // 0 or negative
    CRITICAL_SECTION* m_pCS;
    int m_nSingleCheck;
    int m_bRelayout;
};

// Scoped hold of a tree's lock.
using CRelTreeLock = CScopedCS<CHMICtrlRelTree>;
