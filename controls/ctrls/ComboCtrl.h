// CHMIComboCtrl (type 6): an edit box showing the chosen entry, a push button
// that opens and closes the list, and a list that drops down, joined in one
// container. Its rectangle covers the dropped list; only its parts take the
// pointer. While it is the page's active control the page gives it the mouse
// first and paints it last, so the open list lies over the controls below.
// UI thread only.
#pragma once
#include "page/CtrlContainer.h"
#include "ctrls/CtrlBtn.h"
#include "ctrls/CtrlEdit.h"
#include "ctrls/list/ListCtrl.h"

// Layout IDs of the parts.
enum
{
    COMBO_PART_EDIT = 1,
    COMBO_PART_BUTTON = 2,
    COMBO_PART_LIST = 3,
};

class PALLIDOR_API CHMIComboCtrl : public CHMICtrlContainer
{
public:
    CHMIComboCtrl();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual ~CHMIComboCtrl();
    virtual CHMICtrlBase* HitTest(POINT& pt, int deep);
    virtual int GetCtrlType() const;
    virtual int OnKeyDown(int key, int repeat, int keyFlags);
    virtual int OnChar(int ch, int repeat, int keyFlags);
    virtual void OnKillFocus();
    virtual CHMICtrlBase* InsertCtrl(CHMICtrlBase* ctrl);
    virtual void RemoveCtrl(CHMICtrlBase* ctrl);

    void AttachEidt(CHMICtrlEdit* edit);
    void AttachBtn(CHMICtrlBtn* btn);
    void AttachList(CHMIListCtrl* list);
    CHMICtrlEdit* GetEdit() const { return m_pEdit; }
    CHMICtrlBtn* GetPushBtn() const { return m_pBtn; }
    CHMIListCtrl* GetList() const { return m_pList; }

    void SetCurSel(int index);
    int GetCurSel();
    int GetPreSel() const { return m_nChosen; }
    // Columns counted from 1; 0 or less gives the first.
    void SetComboTextColumnNo(int column);
    void SetItemData(int row, DWORD data);
    DWORD GetItemData(int row);
    int AddListItem(DWORD data);
    void DelListItem(int row);
    void ResetList();
    void SetListItemStatus(int row, int status);
    bool SetSubItemText(int row, int column, const wchar_t* text);
    bool SetSubItemIconIndex(int row, int column, int icon);
    int GetCellCount();
    void SetPushBtnPos(int, int, int, int) {}
    void SetPushBtnImage(XBMP*) {}

private:
    // The row's text in the text column, whole; empty when it has none.
    std::wstring RowText(int row);
    void ShowList(int show);

    CHMIListCtrl* m_pList;    // parts: children of the combo box, owned through its child list
    CHMICtrlEdit* m_pEdit;
    CHMICtrlBtn* m_pBtn;
    int m_nChosen;
    int m_nTextColumn;
};
