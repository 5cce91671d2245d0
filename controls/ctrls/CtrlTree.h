// CHMICtrlTree (type 12): an accordion tree of button items; expanding a node
// shows its children, collapses the other expanded top-level nodes and clicks
// its first child. CHMICtrlTreeNode (type 13): one item, a container whose
// child 0 is its button, then an optional icon, then its child nodes. Items
// are copied from the tree's first node, the template. UI thread only.
#pragma once
#include "page/CtrlContainer.h"
#include "ctrls/CtrlBtn.h"

class PALLIDOR_API CHMICtrlTreeNode : public CHMICtrlContainer
{
public:
    CHMICtrlTreeNode();
    virtual ~CHMICtrlTreeNode();
    virtual int GetCtrlType() const;
    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    using CHMICtrlContainer::OnHMIEvent;

    int IsExpended() const { return m_bExpanded; }
    CHMICtrlBtn* GetNodeBTN() const;
    CHMICtrlTreeNode* GetChildNode(int i) const;
    int GetChildNodeSize() const;
    void SetCheck(int check);
    int GetCheck() const;
    void ClearCheck(CHMICtrlBase* keep);
    CHMICtrlBtn* FindButton(const wchar_t* name);
    void SetParam(unsigned param, long lParam, int firstChildCheck);
    void GetParam(unsigned& param, long& lParam) const;
    void Expend(int expand, int redraw);
    void CalculateRect(RECT& rect);

protected:
    int m_bExpanded;
    unsigned m_nParam;
    long m_lParam;
    int m_bFirstChildCheck;
};

class PALLIDOR_API CHMICtrlTree : public CHMICtrlContainer
{
public:
    CHMICtrlTree();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual ~CHMICtrlTree();
    virtual int GetCtrlType() const;
    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    using CHMICtrlContainer::OnHMIEvent;

    CHMICtrlTreeNode* GetChildNode(int i) const;
    int GetChildNodeSize() const;
    CHMICtrlTreeNode* AddItem(const wchar_t* name, const wchar_t* text, XBMP* image, CHMICtrlTreeNode* parent,
                              unsigned param, long lParam, int firstChildCheck);
    CHMICtrlTreeNode* AddItem(CHMICtrlBase* button, CHMICtrlRect* icon, CHMICtrlTreeNode* parent, unsigned param,
                              long lParam, int firstChildCheck);
    CHMICtrlBase* CopyControl(CHMICtrlBase* source, _CTRL_TYPE type);
    int DeleteItem(CHMICtrlTreeNode* node);
    int DeleteItem(const wchar_t* name);
    int GoToItem(const wchar_t* name);
    static int GetFirstStateIdx(const CHMICtrlBtn* btn);

    // Lays the top-level nodes out below each other from the tree's top.
    void LayoutNodes();
};
