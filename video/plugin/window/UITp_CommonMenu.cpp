/*
 * A popup menu run as a modal window. The caller adds items and sets the position before Show,
 * because the rows are built only once, in OnMenuCreate, from a copy of m_vecItems. Each row
 * carries its item's index as control ID; OnItemClick uses it to find the item, updates the check
 * state, hides the window and runs the callback. The modal result is the index plus one, or 0 when
 * the menu closes without a choice. The item list is guarded by m_cs.
 */
#include "window/UITp_CommonMenu.h"
#include <cwchar>

#include "page/Agent.h"
#include "ctrls/CtrlRect.h"
#include "page/Frame.h"
#include "ScopedCS.h"
#include "XApp.h"
#include "ctrls/CtrlBtn.h"

namespace {

const wchar_t kLayout[] = L"Cons_CommonMenu";
const DWORD kMenuStyle = 0x820B0000;

// The target must hold 260 characters. A null source gives an empty string, which for an icon path
// means no icon.
void CopyText(wchar_t* to, const wchar_t* from)
{
    // Longer texts are cut at 259 characters.
    lstrcpynW(to, from ? from : L"", 260);
}

bool IsRow(CHMICtrlBase* ctrl)
{
    const wchar_t* n = ctrl ? ctrl->GetCtrlName() : nullptr;
    return n && wcscmp(n, L"btn_Menu") == 0;
}

void SetCheckOf(CHMICtrlBase* row, int checked)
{
    if (row && row->GetCtrlType() == CTRL_TYPE_BUTTON)
        static_cast<CHMICtrlBtn*>(row)->SetCheck(checked);
}

int IsCheckedRow(CHMICtrlBase* row)
{
    return (row && row->GetCtrlType() == CTRL_TYPE_BUTTON) ? static_cast<CHMICtrlBtn*>(row)->IsChecked() : 0;
}

}  // namespace

CUITp_CommonMenu::CUITp_CommonMenu()
    : m_pLastCtrl(nullptr), m_pCheckMark(nullptr), m_pOwner(nullptr), m_nX(0), m_nY(0),
      m_nAnchor(MENU_ANCHOR_TOPLEFT), m_bShowCheck(0), m_nWidth(0), m_bMultiCheck(0), m_nPrevSel(0), m_nSel(0),
      m_bCloseAfterClick(1)
{
    InitializeCriticalSection(&m_cs);
}

CUITp_CommonMenu::~CUITp_CommonMenu() { DeleteCriticalSection(&m_cs); }

void CUITp_CommonMenu::AddItem(const wchar_t* text, MenuItemCallback callback, int itemData, int itemValue,
                               int enabled, int checked)
{
    MenuItemRecord r = {};
    CopyText(r.szText, text);
    r.nData = itemData;
    r.nValue = itemValue;
    r.pfnCallback = callback;
    r.bEnabled = enabled;
    r.bChecked = checked;
    CScopedCS<CRITICAL_SECTION> lock(&m_cs);
    m_vecItems.push_back(r);
    // The last item added as checked becomes the selection: if it is the third, m_nSel is 2.
    // m_bMultiCheck is read here, so it has to be set before items are added.
    if (!m_bMultiCheck && checked)
        m_nSel = (int)m_vecItems.size() - 1;
}

void CUITp_CommonMenu::AddIconItem(const wchar_t* text, const wchar_t* iconPath, MenuItemCallback callback,
                                   int itemData, int itemValue, int enabled)
{
    MenuItemRecord r = {};
    CopyText(r.szText, text);
    CopyText(r.szIcon, iconPath);
    r.nData = itemData;
    r.nValue = itemValue;
    r.pfnCallback = callback;
    r.bEnabled = enabled;
    CScopedCS<CRITICAL_SECTION> lock(&m_cs);
    m_vecItems.push_back(r);
}

void CUITp_CommonMenu::Clear()
{
    CScopedCS<CRITICAL_SECTION> lock(&m_cs);
    m_vecItems.clear();
    // 0 is the first item, not an empty selection, so with m_bShowCheck set the mark stands at the
    // first row of the next list.
    m_nSel = m_nPrevSel = 0;
}

void CUITp_CommonMenu::SetPosition(int x, int y)
{
    m_nX = x;
    m_nY = y;
    // Resets the anchor, so a different corner has to be chosen after this call.
    m_nAnchor = MENU_ANCHOR_TOPLEFT;
}

int CUITp_CommonMenu::GetItemCount()
{
    CScopedCS<CRITICAL_SECTION> lock(&m_cs);
    const int n = (int)m_vecItems.size();
    return n;
}

bool CUITp_CommonMenu::GetItem(int i, MenuItemRecord* out)
{
    CScopedCS<CRITICAL_SECTION> lock(&m_cs);
    const bool ok = i >= 0 && i < (int)m_vecItems.size() && out;
    if (ok)
        *out = m_vecItems[i];
    return ok;
}

int CUITp_CommonMenu::Show(XWnd* owner)
{
    // Only a starting size; OnMenuCreate sets the real place and size once the number of rows is
    // known.
    RECT rc = {0, 0, 100, 100};
    return DoModal(kLayout, owner, nullptr, &rc, kMenuStyle, 0);
}

CHMICtrlBase* CUITp_CommonMenu::RowOf(int index)
{
    return (index >= 0 && index < (int)m_rows.size()) ? m_rows[index] : nullptr;
}

LRESULT CUITp_CommonMenu::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        switch (code) {
        case XWND_EVENT_CREATE:
            return OnMenuCreate(wParam, lParam);
        case WM_MOUSEMOVE:
            if (HWND h = GetSafeHwnd()) {
                // The menu needs the capture to be told of clicks outside its window, so it takes
                // it back on a mouse move if it was lost.
                if (GetCapture() != h)
                    SetCapture(h);
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN: {
            HWND h = GetSafeHwnd();
            RECT client;
            // With the capture held, a point left of or above the window is negative. Without the
            // cast to short, -5 would be read as 65531.
            POINT pt = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
            if (h && GetClientRect(h, &client) && !PtInRect(&client, pt)) {
                CloseMenu(0);
                return 0;
            }
            break;
        }
        case WM_KILLFOCUS:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            break;
        default:
            break;
        }
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    if (code == CTRL_EVENT_CLICK && IsRow(ctrl)) {
        OnItemClick(ctrl);
        return 0;
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

int CUITp_CommonMenu::OnMenuCreate(UINT wParam, LONG lParam)
{
    XWnd::OnCreate(wParam, lParam);
    m_rows.clear();
    CFrame* page = GetFrame();
    XApp* app = XApp::FindInstance(m_hModule);
    std::vector<MenuItemRecord> items;
    {
        // Works on a copy, so the lock is not held while controls are made and images loaded.
        CScopedCS<CRITICAL_SECTION> lock(&m_cs);
        items = m_vecItems;
    }
    CHMICtrlBase* row0 = page ? page->GetCtrlByName(L"btn_Menu") : nullptr;
    m_pCheckMark = page ? page->GetCtrlByName(L"Rect_SingleCheck") : nullptr;
    CHMICtrlBase* icon0 = page ? page->GetCtrlByName(L"Rect_Icon") : nullptr;
    if (m_pCheckMark)
        m_pCheckMark->SetVisible(0);
    if (!app || items.empty() || !row0)
        return 0;   // the layout as it is

    const RECT tpl = row0->GetCtrlRect();
    const int rowH = tpl.bottom - tpl.top;
    const RECT pageRc = page->GetCtrlRect();
    const int width = m_nWidth > 0 ? m_nWidth : pageRc.right - pageRc.left;
    // The layout's page already holds one row: a page 30 high with rows of 22 and 4 items becomes
    // 30 + 3 * 22 = 96.
    const int height = (pageRc.bottom - pageRc.top) + ((int)items.size() - 1) * rowH;
    const RECT iconTpl = icon0 ? icon0->GetCtrlRect() : RECT{0, 0, 0, 0};
    if (icon0)
        icon0->SetVisible(0);
    for (int i = 0; i < (int)items.size(); ++i) {
        const MenuItemRecord& it = items[i];
        // The layout's own row serves the first item and is the pattern for the others. If an
        // insert fails the loop ends, and m_rows is then shorter than the item list.
        CHMICtrlBase* row = row0;
        if (i > 0) {
            row = page->InsertCtrlByName(L"btn_Menu", nullptr, app);
            if (!row)
                break;
            if (m_pCheckMark)
                page->MoveCtrlBefore(row, m_pCheckMark);   // the check mark stays on top
        }
        RECT rc = tpl;
        OffsetRect(&rc, 0, i * rowH);
        if (m_nWidth > 0)
            rc.right = rc.left + m_nWidth;
        row->SetCtrlRect(&rc, false);
        row->SetText(it.szText, 0);
        row->SetExtraData((DWORD)(UINT_PTR)it.pfnCallback);
        // All rows are looked up under one name, so this index is what tells OnItemClick which
        // item was chosen.
        row->SetID((UINT)i);
        row->SetEnable(it.bEnabled ? 1 : 0);
        SetCheckOf(row, it.bChecked ? 1 : 0);
        if (!m_bMultiCheck && it.bChecked)
            m_nSel = m_nPrevSel = i;
        m_rows.push_back(row);

        if (icon0 && it.szIcon[0] && GetFileAttributesW(it.szIcon) != INVALID_FILE_ATTRIBUTES) {
            XBMP* image = app->GetLibImage().NewBmp(it.szIcon);
            CHMICtrlBase* icon = i == 0 ? icon0 : page->InsertCtrlByName(L"Rect_Icon", nullptr, app);
            if (icon && image) {
                const int h = iconTpl.bottom - iconTpl.top;
                // Centred in the row: an icon 16 high in a row of 22 starts (22 - 16) / 2 = 3
                // pixels below the row's top.
                RECT ir = {iconTpl.left, rc.top + (rowH - h) / 2, iconTpl.right, rc.top + (rowH - h) / 2 + h};
                icon->SetCtrlRect(&ir, false);
                icon->SetImage(image);
                icon->SetVisible(1);
            }
        }
    }
    if (m_pCheckMark && m_bShowCheck && m_nSel >= 0 && m_nSel < (int)m_rows.size()) {
        const RECT row = m_rows[m_nSel]->GetCtrlRect(), mark = m_pCheckMark->GetCtrlRect();
        const int h = mark.bottom - mark.top;
        m_pCheckMark->MoveCtrl2Pos(mark.left, row.top + (rowH - h) / 2);
        m_pCheckMark->SetVisible(1);
    }

    int x = m_nX, y = m_nY;
    // The position names the anchored corner, so a right anchor at 500 with a width of 120 puts
    // the left edge at 380; bottom anchors do the same with the height.
    if (m_nAnchor == MENU_ANCHOR_TOPRIGHT || m_nAnchor == MENU_ANCHOR_BOTTOMRIGHT)
        x -= width;
    if (m_nAnchor == MENU_ANCHOR_BOTTOMLEFT || m_nAnchor == MENU_ANCHOR_BOTTOMRIGHT)
        y -= height;
    if (HWND h = GetSafeHwnd()) {
        SetWindowPos(h, HWND_TOP, x, y, width, height, SWP_SHOWWINDOW);
        SetCapture(h);
    }
    return 0;
}

void CUITp_CommonMenu::OnItemClick(CHMICtrlBase* ctrl)
{
    const int id = ctrl->GetID();
    MenuItemRecord item = {};
    CScopedCS<CRITICAL_SECTION> lock(&m_cs);
    // Checked against both lists, as the items may have changed since the rows were built.
    const bool known = id >= 0 && id < (int)m_vecItems.size() && id < (int)m_rows.size();
    if (known) {
        m_nPrevSel = m_nSel;
        if (m_bMultiCheck) {
            m_nSel = id;
            // In multi-check mode the row's own state is taken over and the other rows stay as
            // they are.
            m_vecItems[id].bChecked = IsCheckedRow(ctrl);
        } else if (id == m_nSel) {
            SetCheckOf(ctrl, 1);   // a click never unchecks the chosen item
            m_vecItems[id].bChecked = 1;
        } else {
            if (m_nSel >= 0 && m_nSel < (int)m_vecItems.size()) {
                SetCheckOf(RowOf(m_nSel), 0);
                m_vecItems[m_nSel].bChecked = 0;
            }
            SetCheckOf(ctrl, 1);
            m_vecItems[id].bChecked = 1;
            m_nSel = id;
        }
        // Copied while the lock is held, so the callback can clear or refill the menu without
        // changing the values passed to it.
        item = m_vecItems[id];
    }
    // Released before the callback, which may run for long and would keep other threads from the
    // item list.
    lock.Release();
    if (!known) {
        CloseMenu(0);
        return;
    }
    m_pLastCtrl = ctrl;
    ShowWindow(SW_HIDE);
    if (item.pfnCallback)
        item.pfnCallback(m_pOwner, item.nData, item.nValue, item.bChecked);
    // One is added so that the first item gives 1 and stays distinct from the 0 of a menu closed
    // without a choice.
    if (m_bCloseAfterClick)
        CloseMenu(id + 1);
}

void CUITp_CommonMenu::CloseMenu(int result)
{
    if (HWND h = GetSafeHwnd()) {
        // Released only if this menu holds it, so a capture taken by another window, for instance
        // during the callback, is left alone.
        if (GetCapture() == h)
            ReleaseCapture();
    }
    // The callback may have closed the menu already; a second Destroy is then skipped.
    if (IsCreate())
        Destroy(result, 0);
}
