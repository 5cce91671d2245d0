// Native lists, buttons and the Flash player host.
#include "CtrlExList.h"

#include <vector>

namespace {

// CreateControl looks this name up in the registry, so a player appears only where the Flash
// control is registered. Without it the host window stays empty.
const wchar_t kFlashProgId[] = L"ShockwaveFlash.ShockwaveFlash";
// The player's dual interface.
const IID kIidFlashPlayer = {0xD27CDB6C, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Positions in the player interface's table (IUnknown and IDispatch counted).
enum
{
    // The table starts with the 3 methods of IUnknown and the 4 of IDispatch, so the player's own
    // methods begin at slot 7, and slot 22 is the sixteenth of them. The compiler cannot check
    // these numbers: a wrong one calls some other method with the wrong arguments.
    FLASH_PUT_MOVIE = 22,
    FLASH_PLAY = 28,
    FLASH_REWIND = 32,
    FLASH_STOP_PLAY = 33,
    FLASH_GOTO_FRAME = 34,
    FLASH_CURRENT_FRAME = 35,
};

// Registers the list-view window class, which must exist before a list window is created. The list
// constructor calls it, and the check-box list inherits that constructor's work, so both kinds are
// covered. The static flag limits the registration to the first list built.
void InitListClasses()
{
    static bool done = false;
    if (done)
        return;
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    done = true;
}

// A list, button or host window of a control that goes: nothing else draws
// over the fresh control a later InitExCtrls makes in its place.
void DestroyOwnedWindow(HWND h, HWND parent)
{
    // The parent test guards against a stale handle: Windows may reuse the value for an unrelated
    // window once the original is gone, and that window must not be destroyed.
    if (h && IsWindow(h) && GetParent(h) == parent)
        DestroyWindow(h);
}

}  // namespace

// ---- CCtrlExCheckList ----

BOOL CCtrlExCheckList::GetCheckState(int item) const
{
    // The state image number sits in bits 12 to 15: 1 is the empty box, 2 the ticked one. 0x2000
    // gives 2 - 1 = 1, so TRUE; 0x1000 gives 0. An item without a state image wraps round to
    // 0xFFFFFFFF, which also reads as FALSE.
    const UINT state = (UINT)SendMessage(LVM_GETITEMSTATE, (WPARAM)item, LVIS_STATEIMAGEMASK);
    return ((state >> 12) - 1) == 1;
}

// Picks state image 2 (0x2000) for ticked or 1 (0x1000) for empty. The state mask confines the
// change to the image bits, so selection and focus stay as they were.
BOOL CCtrlExCheckList::SetCheckState(int item, BOOL check) const
{
    LVITEMW it = {};
    it.stateMask = LVIS_STATEIMAGEMASK;
    it.state = INDEXTOSTATEIMAGEMASK(check ? 2 : 1);
    return (BOOL)SendMessage(LVM_SETITEMSTATE, (WPARAM)item, (LPARAM)&it);
}

// The list view must handle WM_CREATE before it can take extended styles, so the system procedure
// is called first and its result passed on. A result of -1 means creation failed and no style is
// sent. Setting handled to TRUE keeps the message from reaching the system procedure a second
// time.
LRESULT CCtrlExCheckList::OnCreate(UINT msg, WPARAM w, LPARAM l, BOOL& handled)
{
    LRESULT r = DefWindowProc(msg, w, l);
    if (r != -1)
        SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, kListExStyle);
    handled = TRUE;
    return r;
}

// Copies the state that the item is about to take to the other selected items. It runs before the
// list view toggles the item, hence the negation: with rows 1, 3 and 5 selected and 3 empty, a
// click on 3's box ticks 1 and 5 here, and the list view then ticks 3. Nothing happens for a
// negative index, an unselected item or while Ctrl is held.
void CCtrlExCheckList::CheckSelectedWith(int item)
{
    if (item < 0 || (GetKeyState(VK_CONTROL) & 0x8000))
        return;
    if (!(SendMessage(LVM_GETITEMSTATE, (WPARAM)item, LVIS_SELECTED) & LVIS_SELECTED))
        return;
    const BOOL becomes = !GetCheckState(item);
    for (int i = (int)SendMessage(LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED); i != -1;
         i = (int)SendMessage(LVM_GETNEXTITEM, (WPARAM)i, LVNI_SELECTED))
        if (i != item)
            SetCheckState(i, becomes);
}

LRESULT CCtrlExCheckList::OnClick(UINT, WPARAM, LPARAM l, BOOL& handled)
{
    LVHITTESTINFO hit = {};
    // The casts to short keep the sign: with the mouse captured, client coordinates can be
    // negative and would otherwise turn into large positive ones.
    hit.pt.x = (short)LOWORD(l);
    hit.pt.y = (short)HIWORD(l);
    SendMessage(LVM_HITTEST, 0, (LPARAM)&hit);
    // The state-icon flag has the same value as LVHT_ABOVE, so a point above the list can pass
    // this test too. Its item index is then -1, which CheckSelectedWith turns away.
    if (hit.flags == LVHT_ONITEMSTATEICON)
        CheckSelectedWith(hit.iItem);
    handled = FALSE;   // the list view toggles the item itself
    return 0;
}

// Space toggles the focused item, so that item leads the group here as the clicked one does in
// OnClick. With no focused item the search gives -1 and nothing changes. The key still goes on to
// the list view for its own toggle.
LRESULT CCtrlExCheckList::OnKeyDown(UINT, WPARAM w, LPARAM, BOOL& handled)
{
    if (w == VK_SPACE)
        CheckSelectedWith((int)SendMessage(LVM_GETNEXTITEM, (WPARAM)-1, LVNI_FOCUSED));
    handled = FALSE;
    return 0;
}

// ---- CHMICtrl_EX_List ----

CHMICtrl_EX_List::CHMICtrl_EX_List(const wchar_t* name)
{
    SetCtrlName(name);
    InitListClasses();
}

// For a check-box list this runs after the derived destructor, which has already destroyed the
// window and cleared the handle, so nothing is left to do here.
CHMICtrl_EX_List::~CHMICtrl_EX_List()
{
    DestroyOwnedWindow(m_hCtrlWnd, m_hParent);
}

// Returns 1 on success and 0 when no window could be made. Without a rectangle the CW_USEDEFAULT
// values are passed on, which give a child window no useful place or size, so a caller that leaves
// it out has to position the list afterwards.
int CHMICtrl_EX_List::Create(HWND parent, RECT* rect, DWORD style, DWORD exStyle, void*)
{
    Store(parent, rect, style, exStyle);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, cx = CW_USEDEFAULT, cy = CW_USEDEFAULT;
    if (rect) {
        x = rect->left;
        y = rect->top;
        cx = rect->right - rect->left;
        cy = rect->bottom - rect->top;
    }
    m_hCtrlWnd = CreateWindowExW(exStyle, WC_LISTVIEWW, nullptr, style, x, y, cx, cy, parent, nullptr,
                                 ATL::AtlGetModuleInstance(), nullptr);
    if (!m_hCtrlWnd)
        return 0;
    // A zero mask means that the whole set of extended styles is replaced, not merged.
    SendMessageW(m_hCtrlWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT);
    return 1;
}

DWORD CHMICtrl_EX_List::GetExtendedListViewStyle()
{
    return (DWORD)SendMessageW(m_hCtrlWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
}

// Returns the previous styles. The message takes the mask first, the reverse of this method's
// parameters. Only bits in the mask change; a mask of 0 applies the full style value.
DWORD CHMICtrl_EX_List::SetExtendedListViewStyle(DWORD style, DWORD mask)
{
    return (DWORD)SendMessageW(m_hCtrlWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, mask, style);
}

// A failed read gives 0, the same as an item whose stored value is 0, so the result alone cannot
// tell the two apart.
DWORD_PTR CHMICtrl_EX_List::GetItemData(int item)
{
    LVITEMW it = {};
    it.mask = LVIF_PARAM;
    it.iItem = item;
    return SendMessageW(m_hCtrlWnd, LVM_GETITEMW, 0, (LPARAM)&it) ? (DWORD_PTR)it.lParam : 0;
}

// The value is 32 bits wide and is widened without sign into the item's parameter. A 64-bit
// pointer does not fit through here; InsertItem with a parameter takes the full width.
BOOL CHMICtrl_EX_List::SetItemData(int item, DWORD data)
{
    LVITEMW it = {};
    it.mask = LVIF_PARAM;
    it.iItem = item;
    it.lParam = (LPARAM)data;
    return (BOOL)SendMessageW(m_hCtrlWnd, LVM_SETITEMW, 0, (LPARAM)&it);
}

BOOL CHMICtrl_EX_List::SetItemText(int item, int sub, const wchar_t* text)
{
    LVITEMW it = {};
    it.mask = LVIF_TEXT;
    it.iItem = item;
    it.iSubItem = sub;
    it.pszText = const_cast<wchar_t*>(text);
    return (BOOL)SendMessageW(m_hCtrlWnd, LVM_SETITEMW, 0, (LPARAM)&it);
}

// Returns the number of characters copied, without the terminator. The length counts the
// terminator, so a buffer of 256 holds at most 255 characters.
int CHMICtrl_EX_List::GetItemText(int item, int sub, wchar_t* buffer, int length)
{
    LVITEMW it = {};
    it.iSubItem = sub;
    it.pszText = buffer;
    it.cchTextMax = length;
    return (int)SendMessageW(m_hCtrlWnd, LVM_GETITEMTEXTW, (WPARAM)item, (LPARAM)&it);
}

// Reads into a growing buffer, since the list view does not report the full length of a text.
// Empty text and a failed read both return FALSE and leave the caller's pointer as it was.
BOOL CHMICtrl_EX_List::GetItemText(int item, int sub, wchar_t*& text)
{
    std::vector<wchar_t> buf;
    int len = 0;
    for (int size = 256; size <= (1 << 20); size *= 2) {
        buf.assign((size_t)size, L'\0');
        len = GetItemText(item, sub, buf.data(), size);
        // A completely filled buffer may hold cut-off text, so the size doubles and the read
        // repeats. A text of 300 characters first returns 255, which is not below 255, then 300
        // from a buffer of 512, which ends the loop. The last try is 1,048,576 characters; longer
        // text is cut there.
        if (len < size - 1)
            break;
    }
    if (len <= 0 || !buf[0])
        return FALSE;
    text = SysAllocString(buf.data());
    return text != nullptr;
}

BOOL CHMICtrl_EX_List::SetTextBkColor(COLORREF c)
{
    return (BOOL)SendMessageW(m_hCtrlWnd, LVM_SETTEXTBKCOLOR, 0, (LPARAM)c);
}

COLORREF CHMICtrl_EX_List::GetTextBkColor()
{
    return (COLORREF)SendMessageW(m_hCtrlWnd, LVM_GETTEXTBKCOLOR, 0, 0);
}

BOOL CHMICtrl_EX_List::SetTextColor(COLORREF c)
{
    return (BOOL)SendMessageW(m_hCtrlWnd, LVM_SETTEXTCOLOR, 0, (LPARAM)c);
}

COLORREF CHMICtrl_EX_List::GetTextColor()
{
    return (COLORREF)SendMessageW(m_hCtrlWnd, LVM_GETTEXTCOLOR, 0, 0);
}

// Finds the first selected item and fills the caller's structure. The caller sets the mask, the
// sub-item and any text buffer beforehand, as only the item index is written here. FALSE means no
// selection, a null pointer or a failed read.
BOOL CHMICtrl_EX_List::GetSelectedItem(LVITEMW* item)
{
    const int i = (int)SendMessageW(m_hCtrlWnd, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
    if (i == -1 || !item)
        return FALSE;
    item->iItem = i;
    return (BOOL)SendMessageW(m_hCtrlWnd, LVM_GETITEMW, 0, (LPARAM)item);
}

BOOL CHMICtrl_EX_List::DeleteAllItems()
{
    return (BOOL)SendMessageW(m_hCtrlWnd, LVM_DELETEALLITEMS, 0, 0);
}

BOOL CHMICtrl_EX_List::DeleteItem(int item)
{
    return (BOOL)SendMessageW(m_hCtrlWnd, LVM_DELETEITEM, (WPARAM)item, 0);
}

int CHMICtrl_EX_List::InsertItem(const LVITEMW* item)
{
    return (int)SendMessageW(m_hCtrlWnd, LVM_INSERTITEMW, 0, (LPARAM)item);
}

// The mask decides which of the other arguments count; values whose bit is absent are ignored. The
// result is the index the item really got, which a sorted list may choose differently, or -1 on
// failure.
int CHMICtrl_EX_List::InsertItem(UINT mask, int item, const wchar_t* text, UINT state, UINT stateMask, int image,
                                 LPARAM param)
{
    LVITEMW it = {};
    it.mask = mask;
    it.iItem = item;
    it.pszText = const_cast<wchar_t*>(text);
    it.state = state;
    it.stateMask = stateMask;
    it.iImage = image;
    it.lParam = param;
    return InsertItem(&it);
}

int CHMICtrl_EX_List::InsertItem(int item, const wchar_t* text, int image)
{
    return InsertItem(LVIF_TEXT | LVIF_IMAGE, item, text, 0, 0, image, 0);
}

int CHMICtrl_EX_List::InsertItem(int item, const wchar_t* text)
{
    return InsertItem(LVIF_TEXT, item, text, 0, 0, 0, 0);
}

// Column 0 inserts a new row, while any other column fills a cell of a row that must already
// exist. So a row is built by adding column 0 first. An image of -1 means none. Filling a cell
// returns the given row, or -1 when it fails.
int CHMICtrl_EX_List::AddItem(int item, int sub, const wchar_t* text, int image)
{
    if (sub == 0)
        return image != -1 ? InsertItem(item, text, image) : InsertItem(item, text);
    LVITEMW it = {};
    it.mask = LVIF_TEXT | (image != -1 ? LVIF_IMAGE : 0);
    it.iItem = item;
    it.iSubItem = sub;
    it.pszText = const_cast<wchar_t*>(text);
    it.iImage = image;
    return SendMessageW(m_hCtrlWnd, LVM_SETITEMW, 0, (LPARAM)&it) ? item : -1;
}

int CHMICtrl_EX_List::InsertColumn(int col, const LVCOLUMNW* column)
{
    return (int)SendMessageW(m_hCtrlWnd, LVM_INSERTCOLUMNW, (WPARAM)col, (LPARAM)column);
}

// Builds the mask from the arguments given: -1 marks a value as left out, and its bit stays clear
// so that the list view uses its own default. Format and text are always passed.
int CHMICtrl_EX_List::InsertColumn(int col, const wchar_t* text, int format, int width, int sub, int image,
                                   int order)
{
    LVCOLUMNW c = {};
    c.mask = LVCF_FMT | LVCF_TEXT;
    c.fmt = format;
    c.pszText = const_cast<wchar_t*>(text);
    if (width != -1) {
        c.mask |= LVCF_WIDTH;
        c.cx = width;
    }
    if (sub != -1) {
        c.mask |= LVCF_SUBITEM;
        c.iSubItem = sub;
    }
    if (image != -1) {
        c.mask |= LVCF_IMAGE;
        c.iImage = image;
    }
    if (order != -1) {
        c.mask |= LVCF_ORDER;
        c.iOrder = order;
    }
    return InsertColumn(col, &c);
}

// Sizes the column to its heading: the text's width in the list's font plus 15 pixels, because the
// measured width has no margin of its own. A heading 60 pixels wide gives a column of 75; a null
// heading is measured as empty and gives 15.
int CHMICtrl_EX_List::AddColumn(const wchar_t* text, int col, int sub, int mask, int format)
{
    LVCOLUMNW c = {};
    c.mask = (UINT)mask;
    c.fmt = format;
    c.pszText = const_cast<wchar_t*>(text);
    c.cx = (int)SendMessageW(m_hCtrlWnd, LVM_GETSTRINGWIDTHW, 0, (LPARAM)(text ? text : L"")) + 15;
    // With no sub-item given, the column shows the sub-item of its own index.
    if (mask & LVCF_SUBITEM)
        c.iSubItem = sub != -1 ? sub : col;
    return InsertColumn(col, &c);
}

// ---- CHMICtrl_EX_ChkList ----

CHMICtrl_EX_ChkList::CHMICtrl_EX_ChkList(const wchar_t* name) : CHMICtrl_EX_List(name) {}

// The window must go while m_wndList still exists, because it handles the window's messages, the
// ones sent during destruction included. The base destructor would come too late, as members are
// destroyed before it runs.
CHMICtrl_EX_ChkList::~CHMICtrl_EX_ChkList()
{
    // Its window procedure goes with this object.
    if (m_wndList.m_hWnd)
        ::DestroyWindow(m_wndList.m_hWnd);
    // Clearing the handle makes the base destructor skip a window that is already gone.
    m_hCtrlWnd = nullptr;
}

// One window object can serve only one window, so an earlier window is destroyed before a new one
// is attached. The new handle is also kept in m_hCtrlWnd, through which the inherited item and
// column methods send their messages.
int CHMICtrl_EX_ChkList::Create(HWND parent, RECT* rect, DWORD style, DWORD exStyle, void*)
{
    Store(parent, rect, style, exStyle);
    if (m_wndList.m_hWnd)
        ::DestroyWindow(m_wndList.m_hWnd);
    m_hCtrlWnd = m_wndList.Create(parent, rect, nullptr, style, exStyle, 0, nullptr);
    return m_hCtrlWnd ? 1 : 0;
}

BOOL CHMICtrl_EX_ChkList::SetCheckState(int item, BOOL check)
{
    return m_wndList.m_hWnd ? m_wndList.SetCheckState(item, check) : FALSE;
}

// Returns 1 for ticked and 0 for empty. It gives -1 when there is no window, and also for an item
// without a state image, where 0 - 1 is the result.
int CHMICtrl_EX_ChkList::GetCheckState(int item)
{
    if (!m_wndList.m_hWnd)
        return -1;
    const UINT state = (UINT)SendMessageW(m_wndList.m_hWnd, LVM_GETITEMSTATE, (WPARAM)item, LVIS_STATEIMAGEMASK);
    return (int)(state >> 12) - 1;
}

// ---- CHMICtrl_EX_Button ----

CHMICtrl_EX_Button::CHMICtrl_EX_Button(const wchar_t* name) : m_bCheckBox(0)
{
    SetCtrlName(name);
}

CHMICtrl_EX_Button::~CHMICtrl_EX_Button()
{
    DestroyOwnedWindow(m_hCtrlWnd, m_hParent);
}

int CHMICtrl_EX_Button::Create(HWND parent, RECT* rect, DWORD style, DWORD exStyle, void*)
{
    Store(parent, rect, style, exStyle);
    // In the button styles, BS_CHECKBOX is 2 and BS_AUTOCHECKBOX is 3, so both have this bit; the
    // push buttons, 0 and 1, do not. GetCtrlType takes its answer from this flag.
    m_bCheckBox = (style & 0x2) ? 1 : 0;
    // A null rectangle gives a button of zero size at the parent's origin.
    RECT rc = rect ? *rect : RECT{0, 0, 0, 0};
    m_hCtrlWnd = CreateWindowExW(exStyle, L"BUTTON", nullptr, style, rc.left, rc.top, rc.right - rc.left,
                                 rc.bottom - rc.top, parent, nullptr, ATL::AtlGetModuleInstance(), nullptr);
    SetFontFor(nullptr, nullptr, FALSE);
    return m_hCtrlWnd ? 1 : 0;
}

int CHMICtrl_EX_Button::GetCheck()
{
    return (int)SendMessageW(m_hCtrlWnd, BM_GETCHECK, 0, 0);
}

// ---- CHMICtrl_EX_Flash ----

CHMICtrl_EX_Flash::CHMICtrl_EX_Flash(const wchar_t* name) : m_hParentWnd(nullptr), m_pUnknown(nullptr), m_pPlayer(nullptr)
{
    SetCtrlName(name);
    // Registers the window class of the ActiveX host, which CreateHost needs later.
    ATL::AtlAxWinInit();
}

// Gives back the interface references first, while the host window that carries the control still
// exists, and destroys the window last. Both pointers are null if the player was never obtained.
CHMICtrl_EX_Flash::~CHMICtrl_EX_Flash()
{
    if (m_pPlayer)
        m_pPlayer->Release();
    if (m_pUnknown)
        m_pUnknown->Release();
    DestroyOwnedWindow(m_wndHost.m_hWnd, m_hParentWnd);
}

// The result tells only whether the host window exists: it is 1 even when the player is missing
// and the host stays empty. The style arguments are ignored, as the host has fixed styles.
int CHMICtrl_EX_Flash::Create(HWND parent, RECT* rect, DWORD, DWORD, void*)
{
    if (rect)
        m_rcCtrl = *rect;
    m_hParent = parent;
    CreateFlashCtrl(parent, rect ? *rect : RECT{0, 0, 0, 0});
    return m_wndHost.m_hWnd ? 1 : 0;
}

// Works in three stages: host window, control, player interface. Failing at either of the first
// two returns 1. A control that lacks the player interface still returns 0, with m_pPlayer null,
// and the playback methods then do nothing but report 1.
int CHMICtrl_EX_Flash::CreateFlashCtrl(HWND parent, RECT rect)
{
    m_hParentWnd = parent;
    if (!m_wndHost.CreateHost(parent, &rect, WS_CHILD | WS_VISIBLE | WS_TABSTOP)) {
        OutputDebugStringW(L"-- Flash: the ActiveX host window could not be created --\n");
        return 1;
    }
    m_hCtrlWnd = m_wndHost.m_hWnd;
    HRESULT hr = m_wndHost.CreateControl(kFlashProgId);
    if (FAILED(hr) || FAILED(m_wndHost.QueryControl(IID_IUnknown, reinterpret_cast<void**>(&m_pUnknown)))) {
        wchar_t line[160];
        swprintf(line, 160, L"-- Flash: the player control is not available (0x%08lX); the host stays empty --\n",
                 (unsigned long)hr);
        OutputDebugStringW(line);
        return 1;
    }
    if (FAILED(m_pUnknown->QueryInterface(kIidFlashPlayer, reinterpret_cast<void**>(&m_pPlayer))))
        m_pPlayer = nullptr;
    return 0;
}

// Calls a method straight through the interface's table, with the object as the explicit first
// argument, as COM methods expect. The caller must have checked m_pPlayer, and the slot must
// belong to a method without parameters; the others cast to their own signature.
HRESULT CHMICtrl_EX_Flash::CallPlayer(int slot)
{
    typedef HRESULT(STDMETHODCALLTYPE * Fn)(IDispatch*);
    Fn fn = reinterpret_cast<Fn>((*reinterpret_cast<void***>(m_pPlayer))[slot]);
    return fn(m_pPlayer);
}

// Unlike the playback methods, this one reports a player failure as 1 and does not throw. The path
// is copied into a BSTR, which the call needs and which stays ours to free whatever the result.
int CHMICtrl_EX_Flash::SetFlashMoive(const wchar_t* path)
{
    if (!m_pPlayer || !path)
        return 1;
    typedef HRESULT(STDMETHODCALLTYPE * Fn)(IDispatch*, BSTR);
    Fn fn = reinterpret_cast<Fn>((*reinterpret_cast<void***>(m_pPlayer))[FLASH_PUT_MOVIE]);
    BSTR movie = SysAllocString(path);
    const HRESULT hr = fn(m_pPlayer, movie);
    SysFreeString(movie);
    return FAILED(hr) ? 1 : 0;
}

int CHMICtrl_EX_Flash::Play()
{
    if (!m_pPlayer)
        return 1;
    const HRESULT hr = CallPlayer(FLASH_PLAY);
    if (FAILED(hr))
        throw CFlashPlayerError{hr};
    return 0;
}

int CHMICtrl_EX_Flash::Stop()
{
    if (!m_pPlayer)
        return 1;
    const HRESULT hr = CallPlayer(FLASH_STOP_PLAY);
    if (FAILED(hr))
        throw CFlashPlayerError{hr};
    return 0;
}

int CHMICtrl_EX_Flash::Rewind()
{
    if (!m_pPlayer)
        return 1;
    const HRESULT hr = CallPlayer(FLASH_REWIND);
    if (FAILED(hr))
        throw CFlashPlayerError{hr};
    return 0;
}

int CHMICtrl_EX_Flash::GotoFrame(long frame)
{
    if (!m_pPlayer)
        return 1;
    typedef HRESULT(STDMETHODCALLTYPE * Fn)(IDispatch*, long);
    Fn fn = reinterpret_cast<Fn>((*reinterpret_cast<void***>(m_pPlayer))[FLASH_GOTO_FRAME]);
    const HRESULT hr = fn(m_pPlayer, frame);
    if (FAILED(hr))
        throw CFlashPlayerError{hr};
    return 0;
}

// Gives 0 when there is no player, which looks the same as being on frame 0. A failing call
// throws.
long CHMICtrl_EX_Flash::GetCurrentFrame()
{
    if (!m_pPlayer)
        return 0;
    typedef HRESULT(STDMETHODCALLTYPE * Fn)(IDispatch*, long*);
    Fn fn = reinterpret_cast<Fn>((*reinterpret_cast<void***>(m_pPlayer))[FLASH_CURRENT_FRAME]);
    long frame = 0;
    const HRESULT hr = fn(m_pPlayer, &frame);
    if (FAILED(hr))
        throw CFlashPlayerError{hr};
    return frame;
}

int CHMICtrl_EX_Flash::ShowWindow(int cmd)
{
    // The handle may outlive its window, for instance when the parent was destroyed first, so it
    // is tested before use.
    if (!m_wndHost.m_hWnd || !IsWindow(m_wndHost.m_hWnd))
        return 1;
    ::ShowWindow(m_wndHost.m_hWnd, cmd);
    return 0;
}
