/*
 * Runs a combo box built from an edit, a drop button and a popup list whose window is made when
 * first needed. The items sit in a vector with a key index beside it, both guarded by one lock.
 * Typing or dropping down copies the matching items into the popup, and a pick returns through a
 * static callback that writes the edit and tells the owner. The owner hears of picks, edits,
 * drop-downs and timer ticks through one function pointer. HostNotify takes what the host passes
 * on, OnXWndEvent the box's own events.
 */
#include <winsock2.h>

#include "tree/UITP_ComboBox.h"
#include <cwchar>
#include <cwctype>

#include "CtrlExEdit.h"
#include "page/Frame.h"
#include "window/PluginUi.h"
#include "module/QuillonModule.h"
#include "ScopedCS.h"
#include "common/CommonMethod.h"
#include "ctrls/list/ListCtrl.h"

namespace {

const DWORD kChildStyle = 0x50000000;   // WS_CHILD | WS_VISIBLE
const DWORD kPopupStyle = 0x820B0000;

// Draws from a counter shared through CCommonMethod, so that each box gets a timer id of its own.
UINT NextTimerID()
{
    return (UINT)(++CCommonMethod::m_nTimerID);
}

// Filter applies this to both the typed text and the item text, which makes the search ignore
// case.
std::wstring Upper(const std::wstring& s)
{
    std::wstring u(s);
    for (wchar_t& c : u)
        c = (wchar_t)towupper(c);
    return u;
}

}  // namespace

CUITP_ComboBox::CUITP_ComboBox()
    : m_pBtnDrop(nullptr), m_pEdit(nullptr), m_nTimerID(0), m_nOwnerID(100), m_pfnOwner(nullptr),
      m_pOwnerWnd(nullptr), m_nStyle(0), m_bListText(0), m_pPopup(nullptr)
{
    InitializeCriticalSection(&m_csItems);
}

CUITP_ComboBox::~CUITP_ComboBox()
{
    // The popup goes before the lock is deleted, because its select callback enters m_csItems.
    if (m_pPopup) {
        if (m_pPopup->IsCreate())
            m_pPopup->Destroy(0, TRUE);
        delete m_pPopup;
    }
    DeleteCriticalSection(&m_csItems);
}

int CUITP_ComboBox::CreateBox(XWnd* owner, const RECT& rect)
{
    RECT rc = rect;
    if (!Create(L"COM_CLD_ComboBox", owner, nullptr, &rc, kChildStyle, 0, FALSE))
        return 0;
    if (CFrame* page = GetFrame())
        page->SetCtrlRect(&rc, true);
    return 1;
}

// A pos of -1 appends and 0 up to the item count inserts there. A key already present or a pos
// outside that range changes nothing and returns -1.
int CUITP_ComboBox::AddItem(DWORD key, const std::wstring& text, int pos)
{
    CScopedCS<CRITICAL_SECTION> lock(&m_csItems);
    int result = -1;
    if (m_keys.find(key) == m_keys.end() && pos >= -1 && pos <= (int)m_items.size()) {
        tagItemInfo item = {pos, key, text};
        if (pos == -1)
            m_items.push_back(item);
        else
            m_items.insert(m_items.begin() + pos, item);
        // An insertion shifts the later items, so the whole index is rebuilt: with keys 5 and 9,
        // inserting 7 at position 1 moves 9 from index 1 to 2. OnPopupSelect relies on these
        // indexes.
        m_keys.clear();
        for (size_t i = 0; i < m_items.size(); ++i)
            m_keys[m_items[i].dwKey] = i;
        result = (int)m_items.size() - 1;
    }
    return result;
}

void CUITP_ComboBox::Clear()
{
    // The popup holds its own rows, so it has to be emptied separately; this is done before the
    // lock is taken.
    if (m_pPopup)
        m_pPopup->SetRows({});
    CScopedCS<CRITICAL_SECTION> lock(&m_csItems);
    m_items.clear();
    m_keys.clear();
}

int CUITP_ComboBox::GetItemCount()
{
    CScopedCS<CRITICAL_SECTION> lock(&m_csItems);
    const int n = (int)m_items.size();
    return n;
}

// Returns copies in item order, so the caller can fill the popup after the lock is gone. Empty
// text matches every item; "ab" matches "Cab 4".
std::vector<std::pair<DWORD, std::wstring>> CUITP_ComboBox::Filter(const std::wstring& text)
{
    std::vector<std::pair<DWORD, std::wstring>> rows;
    const std::wstring needle = Upper(text);
    CScopedCS<CRITICAL_SECTION> lock(&m_csItems);
    for (const tagItemInfo& it : m_items)
        if (needle.empty() || Upper(it.strText).find(needle) != std::wstring::npos)
            rows.push_back(std::make_pair(it.dwKey, it.strText));
    return rows;
}

// The popup object outlives its window: after a close only the window is created again, and the
// settings are written afresh each time. Creation can fail, so FilterAndShow tests IsCreate
// afterwards.
void CUITP_ComboBox::EnsurePopup()
{
    if (m_pPopup && m_pPopup->IsCreate())
        return;
    if (!m_pPopup)
        m_pPopup = new CUITp_PopupList();
    m_pPopup->m_pOwner = this;
    m_pPopup->m_bDestroyOnClose = 1;
    m_pPopup->m_bKeepOnFocusLoss = 1;
    m_pPopup->m_bPickSingle = m_nStyle == 0 ? 1 : 0;
    m_pPopup->m_pfnSelect = &CUITP_ComboBox::OnPopupSelect;
    RECT rc = {0, 0, 100, 22};
    // The window starts hidden, so that it can be filled and placed before ShowUnder displays it.
    m_pPopup->Create(L"Cons_PopupList", this, nullptr, &rc, kPopupStyle & ~WS_VISIBLE, WS_EX_TOOLWINDOW, FALSE);
}

bool CUITP_ComboBox::IsPopupVisible()
{
    return m_pPopup && m_pPopup->IsCreate() && m_pPopup->IsWindowVisible();
}

void CUITP_ComboBox::ClosePopup()
{
    if (m_pPopup && m_pPopup->IsCreate())
        m_pPopup->Close();
}

void CUITP_ComboBox::FilterAndShow() { FilterAndShow(GetEditText()); }

void CUITP_ComboBox::FilterAndShow(const std::wstring& text)
{
    EnsurePopup();
    if (!m_pPopup->IsCreate())
        return;
    m_pPopup->SetRows(Filter(text));
    // The list opens 2 pixels below the box and as wide as it: a box from 10 to 110 with its
    // bottom at 30 gives the point (10, 32) and width 100, before the change to screen
    // coordinates.
    RECT rc = GetFrame() ? GetFrame()->GetCtrlRect() : RECT{0, 0, 100, 22};
    POINT pt = {rc.left, rc.bottom + 2};
    HWND host = GetSafeHwndEx();
    if (host)
        ClientToScreen(host, &pt);
    m_pPopup->ShowUnder(pt, rc.right - rc.left);
}

void CUITP_ComboBox::OnPopupSelect(DWORD key, void* owner)
{
    CUITP_ComboBox* self = static_cast<CUITP_ComboBox*>(owner);
    // Without a selected row the text stays empty, the edit is cleared and the owner is still
    // told, with row -1.
    int row = self->m_pPopup ? self->m_pPopup->GetSelectedRow() : -1;
    std::wstring text;
    if (self->m_pPopup && row >= 0) {
        CScopedCS<CRITICAL_SECTION> lock(&self->m_csItems);
        auto it = self->m_keys.find(key);
        if (it != self->m_keys.end())
            text = self->m_items[it->second].strText;
    }
    // Set before the text, because HostNotify takes the next edit change as the list's own and
    // skips filtering, which would otherwise open the popup again after a pick.
    self->m_bListText = 1;
    self->SetEditText(text);
    if (self->m_pfnOwner)
        self->m_pfnOwner(self->m_nOwnerID, COMBO_NOTIFY_CHOSEN, self->m_pOwnerWnd, row, (int)key);
}

std::wstring CUITP_ComboBox::GetEditText()
{
    const wchar_t* t = m_pEdit ? m_pEdit->GetText() : nullptr;
    return t ? std::wstring(t) : std::wstring();
}

void CUITP_ComboBox::SetEditText(const std::wstring& text)
{
    if (m_pEdit)
        m_pEdit->SetText(text.c_str(), 1);
}

void CUITP_ComboBox::SetCueText(const wchar_t* text)
{
    // Kept as well as applied, so a cue set before the window exists is put in place by the create
    // event.
    m_strCue = text ? text : L"";
    if (m_pEdit)
        m_pEdit->SetCueText(m_strCue.c_str(), TRUE);
}

bool CUITP_ComboBox::EditHasFocus()
{
    return m_pEdit && m_pEdit->GetCtrlHWND() && GetFocus() == m_pEdit->GetCtrlHWND();
}

void CUITP_ComboBox::ShowBox(int command)
{
    if (!IsCreate())
        return;
    ShowWindow(command);
    // Any command other than SW_SHOW takes the hiding branch, which stops the timer. The edit has
    // a window of its own, so it is shown and hidden separately.
    if (command == SW_SHOW) {
        if (!m_nTimerID)
            m_nTimerID = NextTimerID();
        SetTimer(m_nTimerID, 1000, nullptr);
        if (m_pEdit && m_pEdit->GetCtrlHWND())
            ::ShowWindow(m_pEdit->GetCtrlHWND(), SW_SHOW);
    } else {
        if (m_nTimerID)
            KillTimer(m_nTimerID);
        if (m_pEdit && m_pEdit->GetCtrlHWND())
            ::ShowWindow(m_pEdit->GetCtrlHWND(), SW_HIDE);
    }
}

// The upper 16 bits of code select the case. The result is 1 only for an edit change that was
// acted on; a pick's own text change returns 0 and does not reach the owner.
int CUITP_ComboBox::HostNotify(unsigned int code, void* data)
{
    const unsigned kind = code >> 16;
    if (kind == 0x201) {
        if (IsPopupVisible()) {
            const LONG packed = (LONG)(LONG_PTR)data;
            // The words hold screen coordinates and are read as signed, since a monitor left of or
            // above the primary one gives negative values: 0xFFF6 is -10.
            POINT pt = {(short)LOWORD(packed), (short)HIWORD(packed)};
            RECT rc = GetFrame() ? GetFrame()->GetCtrlRect() : RECT{0, 0, 0, 0};
            HWND host = GetSafeHwndEx();
            POINT tl = {rc.left, rc.top}, br = {rc.right, rc.bottom};
            if (host) {
                ClientToScreen(host, &tl);
                ClientToScreen(host, &br);
            }
            RECT box = {tl.x, tl.y, br.x, br.y};
            RECT popup = {0, 0, 0, 0};
            if (m_pPopup->GetSafeHwnd())
                GetWindowRect(m_pPopup->GetSafeHwnd(), &popup);
            if (!PtInRect(&box, pt) && !PtInRect(&popup, pt))
                ClosePopup();
        }
        return 0;
    }
    if (kind == 0x300) {
        // The host may pass on changes of other edits, so the window handle must match this box's
        // edit.
        if (!m_pEdit || (HWND)data != m_pEdit->GetCtrlHWND())
            return 0;
        if (m_bListText) {
            m_bListText = 0;
            return 0;
        }
        const std::wstring text = GetEditText();
        // Empty text closes the list here, although an empty filter would match every item.
        // Otherwise the focus is set back to the edit after the popup is shown, so typing can go
        // on.
        if (!text.empty()) {
            FilterAndShow(text);
            ::SetFocus(m_pEdit->GetCtrlHWND());
        } else {
            ClosePopup();
        }
        if (m_pfnOwner)
            m_pfnOwner(m_nOwnerID, COMBO_NOTIFY_EDIT, m_pOwnerWnd, (int)code, (int)(INT_PTR)data);
        return 1;
    }
    return 0;
}

LRESULT CUITP_ComboBox::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        switch (code) {
        case XWND_EVENT_CREATE: {
            XWnd::OnCreate(wParam, lParam);
            CFrame* page = GetFrame();
            m_pBtnDrop = page->GetCtrlByName(L"Btn_DropDwon");
            CHMICtrlBase* edit = page->GetCtrlByName(L"EX_EDIT_Text");
            // The type is checked before the cast; a control of another type leaves m_pEdit null,
            // which the other methods allow for.
            m_pEdit = edit && edit->GetCtrlType() == CTRL_TYPE_EX_EDIT ? static_cast<CHMICtrl_EX_Edit*>(edit) : nullptr;
            // Style 0 has no drop button: the edit takes the whole box less 2 pixels on each side,
            // so 100 by 22 becomes 96 by 18.
            if (m_nStyle == 0 && m_pBtnDrop && m_pEdit) {
                m_pBtnDrop->SetVisible(0);
                RECT rc = page->GetCtrlRect();
                InflateRect(&rc, -2, -2);
                m_pEdit->SetCtrlRect(&rc, 1);
            }
            if (m_pEdit && m_nStyle == 2)
                m_pEdit->SetReadOnly(TRUE);
            if (m_pEdit && !m_strCue.empty())
                m_pEdit->SetCueText(m_strCue.c_str(), TRUE);
            return 0;
        }
        case XWND_EVENT_DESTROY:
            if (m_nTimerID)
                KillTimer(m_nTimerID);
            // The popup is closed and the control pointers are cleared before the base class
            // handles the destruction, so later calls find null instead of controls that are gone.
            ClosePopup();
            m_pEdit = nullptr;
            m_pBtnDrop = nullptr;
            return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
        case XWND_EVENT_TIMER:
            // The owner gets 0 while the cursor is inside the host window and 1 while it is
            // outside.
            if (wParam == m_nTimerID && m_pfnOwner)
                m_pfnOwner(m_nOwnerID, COMBO_NOTIFY_TIMER, m_pOwnerWnd, CursorInside(GetSafeHwndEx()) ? 0 : 1, 0);
            return 0;
        default:
            return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
        }
    }
    if (ctrl == m_pBtnDrop && code == CTRL_EVENT_CLICK) {
        if (IsPopupVisible()) {
            ClosePopup();
        } else {
            EnsurePopup();
            if (m_pPopup->GetRowCount() != GetItemCount())
                m_pPopup->SetRows(Filter(std::wstring()));
            // The empty text is passed explicitly so that the button lists every item, whatever
            // the edit holds. The owner is told below on closing as well as on opening.
            FilterAndShow(std::wstring());
        }
        if (m_pfnOwner)
            m_pfnOwner(m_nOwnerID, COMBO_NOTIFY_DROPDOWN, m_pOwnerWnd, 0, 0);
        return 0;
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}
