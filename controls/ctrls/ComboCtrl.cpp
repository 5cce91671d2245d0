/*
 * Builds a combo box out of three child controls, an edit, a button and a list, and passes
 * painting and input on to them. The parts are picked up by InsertCtrl or set by the Attach
 * methods, and each may be absent, so they are tested before use. A button press opens or closes
 * the list, and a release on a row takes that row and closes it. m_nChosen holds the taken row,
 * which OnPaint draws into the edit's rectangle; it is kept apart from the list's own selection.
 */
#include "ctrls/ComboCtrl.h"

#include <string>
#include <vector>

CHMIComboCtrl::CHMIComboCtrl() : m_pList(nullptr), m_pEdit(nullptr), m_pBtn(nullptr), m_nChosen(-1), m_nTextColumn(0)
{
}

CHMIComboCtrl::~CHMIComboCtrl() {}

int CHMIComboCtrl::GetCtrlType() const
{
    return CTRL_TYPE_COMBO;
}

// ---- parts ----

CHMICtrlBase* CHMIComboCtrl::InsertCtrl(CHMICtrlBase* ctrl)
{
    // The base class goes first: a control it refuses must not be remembered as a part.
    if (!CHMICtrlContainer::InsertCtrl(ctrl))
        return nullptr;
    // By ID, and only a control of the part's kind: anything else stays a
    // plain child rather than being used as a part it is not.
    const int type = ctrl->GetCtrlType();
    switch (ctrl->GetID()) {
    case COMBO_PART_EDIT:
        if (type == CTRL_TYPE_EDIT)
            m_pEdit = static_cast<CHMICtrlEdit*>(ctrl);
        break;
    case COMBO_PART_BUTTON:
        if (type == CTRL_TYPE_BUTTON)
            m_pBtn = static_cast<CHMICtrlBtn*>(ctrl);
        break;
    case COMBO_PART_LIST:
        if (type == CTRL_TYPE_LIST)
            m_pList = static_cast<CHMIListCtrl*>(ctrl);
        break;
    }
    return ctrl;
}

void CHMIComboCtrl::RemoveCtrl(CHMICtrlBase* ctrl)
{
    if (!ctrl)
        return;
    // The part pointer is cleared before the base class lets the control go, so it cannot outlive
    // the child.
    if (ctrl == m_pBtn)
        m_pBtn = nullptr;
    else if (ctrl == m_pEdit)
        m_pEdit = nullptr;
    else if (ctrl == m_pList)
        m_pList = nullptr;
    CHMICtrlContainer::RemoveCtrl(ctrl);
}

void CHMIComboCtrl::AttachEidt(CHMICtrlEdit* edit)
{
    if (edit == m_pEdit)
        return;
    // With no edit yet this passes null, which RemoveCtrl ignores. Only the pointer is stored
    // afterwards; the new edit is not inserted as a child here.
    RemoveCtrl(m_pEdit);
    m_pEdit = edit;
}

void CHMIComboCtrl::AttachBtn(CHMICtrlBtn* btn)
{
    if (btn == m_pBtn)
        return;
    RemoveCtrl(m_pBtn);
    m_pBtn = btn;
}

void CHMIComboCtrl::AttachList(CHMIListCtrl* list)
{
    if (list == m_pList)
        return;
    RemoveCtrl(m_pList);
    m_pList = list;
}

// ---- list operations ----

std::wstring CHMIComboCtrl::RowText(int row)
{
    if (!m_pList || row < 0)
        return std::wstring();
    // Texts of any length: the buffer grows until the text fits.
    std::vector<wchar_t> buf(128);
    for (;;) {
        if (m_pList->GetItemText(row, m_nTextColumn, &buf[0], buf.size()))
            return std::wstring(&buf[0]);
        // A failed read that left the buffer less than full is taken as no text, a full one as a
        // text cut short. A 200-character text fails at 128 and is read at 256; doubling stops at
        // 1048576.
        if (wcslen(&buf[0]) + 1 < buf.size() || buf.size() >= (1u << 20))
            return std::wstring();   // no text cell there (or absurdly long)
        buf.assign(buf.size() * 2, 0);
    }
}

void CHMIComboCtrl::SetCurSel(int index)
{
    if (!m_pList || index == m_pList->GetCurSel())
        return;
    m_pList->SetCurSel(index);
    // Set before the event, so a handler that causes a repaint gets the new row. The text is set
    // only after the event.
    m_nChosen = index;
    FireEvent(CTRL_EVENT_COMBOSELCHANGE, (UINT)index, 0);
    SetText(RowText(index).c_str(), 1);
}

int CHMIComboCtrl::GetCurSel()
{
    return m_pList ? m_pList->GetCurSel() : -1;
}

void CHMIComboCtrl::SetComboTextColumnNo(int column)
{
    // Callers count columns from 1: 3 is stored as 2, and 0 or less selects the first column.
    m_nTextColumn = column > 0 ? column - 1 : 0;
}

void CHMIComboCtrl::SetItemData(int row, DWORD data)
{
    if (m_pList)
        m_pList->SetItemData(row, data);
}

DWORD CHMIComboCtrl::GetItemData(int row)
{
    return m_pList ? m_pList->GetItemData(row) : 0;
}

int CHMIComboCtrl::AddListItem(DWORD data)
{
    return m_pList ? m_pList->InsertData(data, -1) : -1;
}

void CHMIComboCtrl::DelListItem(int row)
{
    if (!m_pList)
        return;
    // Must be read before the deletion, which can change the list's selection. The text then
    // follows the row selected afterwards, or becomes empty if there is none.
    const bool wasSelected = row == m_pList->GetCurSel();
    m_pList->DeleteItem(row);
    if (wasSelected)
        SetText(RowText(m_pList->GetCurSel()).c_str(), 1);
}

void CHMIComboCtrl::ResetList()
{
    if (m_pList)
        m_pList->DeleteAll();
    SetText(L"", 1);
}

void CHMIComboCtrl::SetListItemStatus(int row, int status)
{
    if (m_pList)
        m_pList->SetItemStatus(row, status);
}

bool CHMIComboCtrl::SetSubItemText(int row, int column, const wchar_t* text)
{
    return m_pList ? m_pList->SetSubItemText(row, column, text) : false;
}

bool CHMIComboCtrl::SetSubItemIconIndex(int row, int column, int icon)
{
    if (!m_pList)
        return false;
    m_pList->SetSubItemIconIndex(row, column, icon);
    // True says only that there is a list, not that the cell exists.
    return true;
}

int CHMIComboCtrl::GetCellCount()
{
    return m_pList ? m_pList->GetCellCount() : 0;
}

// ---- painting ----

int CHMIComboCtrl::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT*)
{
    if (!IsVisible())
        return 0;
    if (m_pBtn) {
        m_pBtn->SetRePaintFlag(1);
        m_pBtn->OnPaint(xdc, nullptr);
    }
    if (m_pList && m_pList->IsVisible()) {
        m_pList->SetRePaintFlag(1);
        m_pList->OnPaint(xdc, nullptr);
    }
    if (!m_pEdit)
        return 1;
    m_pEdit->SetRePaintFlag(1);
    m_pEdit->OnPaint(xdc, nullptr);
    // Drawn after the edit's own painting, which would otherwise cover the row.
    if (m_pList && m_nChosen != -1) {
        // The edit box shows the chosen row as the list draws it.
        RECT rc = m_pEdit->GetCtrlRect();
        m_pList->DrawListItem2Rect(m_nChosen, rc, xdc);
    }
    m_bRepaint = 0;
    return 1;
}

// ---- input ----

void CHMIComboCtrl::ShowList(int show)
{
    // Both sides are reduced to true or false, since different nonzero values mean the same;
    // SetVisible is called only on a real change.
    if (m_pList && (m_pList->IsVisible() != 0) != (show != 0))
        m_pList->SetVisible(show);
}

int CHMIComboCtrl::OnLButtonDown(int flags, const POINT& pt)
{
    m_pActiveCtrl = nullptr;
    if (!IsEnable() || !IsVisible())
        return 0;
    // The part that takes the press may make itself the active child through
    // its focus event; the result follows the rule, not that bookkeeping.
    CHMICtrlBase* part = nullptr;
    if (m_pBtn && m_pBtn->OnLButtonDown(flags, pt)) {
        ShowList(!(m_pList && m_pList->IsVisible()));
        part = m_pBtn;
    } else if (m_pEdit && m_pEdit->OnLButtonDown(flags, pt)) {
        // part stays null here, so a press on the edit closes the list but is reported as not
        // handled, and the combo does not take the focus itself.
        ShowList(0);
    } else if (m_pList && m_pList->IsVisible() && m_pList->OnLButtonDown(flags, pt)) {
        part = m_pList;
    }
    if (!part)
        return 0;
    // Assigned after the parts' handlers have run, so it overrides whatever their focus events
    // stored.
    m_pActiveCtrl = part;
    SetFocus();
    return 1;
}

int CHMIComboCtrl::OnLButtonUp(int flags, const POINT& pt)
{
    if (!IsEnable() || !IsVisible()) {
        m_pActiveCtrl = nullptr;
        return 0;
    }
    if (m_pList && m_pList->IsVisible() && m_pList->OnLButtonUp(flags, pt)) {
        // With another hit-test result the release is still consumed, but the list stays open and
        // the chosen row is unchanged.
        if (m_pList->GetHitTest() == 1) {
            const int sel = m_pList->GetCurSel();
            if (sel != -1)
                m_nChosen = sel;
            // Fires even when the same row is taken again, unlike SetCurSel. If the list has no
            // selection, the event carries the earlier choice.
            FireEvent(CTRL_EVENT_COMBOSELCHANGE, (UINT)m_nChosen, 0);
            ShowList(0);
        }
        return 1;
    }
    if (m_pBtn && m_pBtn->OnLButtonUp(flags, pt))
        return 1;
    if (m_pEdit && m_pEdit->OnLButtonUp(flags, pt))
        return 1;
    return 0;
}

int CHMIComboCtrl::OnMouseMove(int flags, const POINT& pt)
{
    if (!IsFocus())
        return 0;
    // A focused list gets the move directly, bypassing the container's dispatch.
    if (m_pList && m_pList->IsFocus())
        return m_pList->OnMouseMove(flags, pt);
    return CHMICtrlContainer::OnMouseMove(flags, pt);
}

int CHMIComboCtrl::OnKeyDown(int key, int repeat, int keyFlags)
{
    if (!IsFocus() || !m_pEdit)
        return 0;
    // Keys go to the edit even while the list is open.
    return m_pEdit->OnKeyDown(key, repeat, keyFlags);
}

int CHMIComboCtrl::OnChar(int ch, int repeat, int keyFlags)
{
    if (!IsFocus() || !m_pEdit)
        return 0;
    return m_pEdit->OnChar(ch, repeat, keyFlags);
}

void CHMIComboCtrl::OnKillFocus()
{
    if (m_pBtn) {
        m_pBtn->KillFocus();
        m_pBtn->Redraw(nullptr, 0);
    }
    if (m_pList) {
        // The list is hidden before its redraw is requested, so it is not drawn open again.
        ShowList(0);
        m_pList->Redraw(nullptr, 0);
    }
    CHMICtrlContainer::OnKillFocus();
}

CHMICtrlBase* CHMIComboCtrl::HitTest(POINT& pt, int deep)
{
    CHMICtrlBase* hit = CHMICtrlContainer::HitTest(pt, deep);
    if (!hit)
        return nullptr;
    if (m_pList) {
        // The hit may be a control nested inside the list, so its parents are walked up to the
        // combo. Anything within a hidden list counts as no hit.
        for (CHMICtrlBase* c = hit; c && c != this; c = c->GetParentCtrl())
            if (c == m_pList)
                return m_pList->IsVisible() ? hit : nullptr;
    }
    if (hit == this && m_pList && m_pEdit && m_pBtn) {
        const RECT e = m_pEdit->GetCtrlRect(), b = m_pBtn->GetCtrlRect(), l = m_pList->GetCtrlRect();
        // A point on the combo itself but outside all three parts is no hit, so gaps between them
        // do not catch the mouse.
        if (!PtInRect(&e, pt) && !PtInRect(&b, pt) && !PtInRect(&l, pt))
            return nullptr;
    }
    return hit;
}
