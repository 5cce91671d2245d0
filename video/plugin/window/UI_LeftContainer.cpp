// The left panel: the vehicle tree, the polling controls and the replay
// query (remote or local, a date, the search button).
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>
#include <time.h>

#include "CtrlExBase.h"
#include "CtrlExEdit.h"
#include "page/Frame.h"
#include "panelbus/PanelBus.h"
#include "window/PluginUi.h"
#include "module/QuillonModule.h"
#include "tree/UI_BusTree.h"
#include "ModuleThreads.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "local/UI_List.h"
#include "UI_MessageBox.h"
#include "module/VideoState.h"
#include "ctrls/CtrlBtn.h"
#include "rfc/RFCDateTime.h"

namespace {

// Left, top and right of one rectangle, bottom of another.
RECT Span(const RECT& top, const RECT& bottom)
{
    RECT rc = {top.left, top.top, top.right, bottom.bottom};
    return rc;
}

}  // namespace

// Creates the tree and list objects but not their windows, which come with the panel's create
// event. Both pointers therefore stay valid until the destructor, whether or not the panel is
// open.
CUI_LeftUIContainer::CUI_LeftUIContainer()
    : m_nLayoutMode(0),
      m_bShown(1),
      m_tQueryDate(_time64(nullptr)),
      m_pRight(nullptr),
      m_pBusTree(new CUI_BusTree(kQuillonModuleId, 0)),
      m_pList(new CUI_List),
      m_hDatePicker(nullptr),
      m_hFont(nullptr)
{
}

CUI_LeftUIContainer::~CUI_LeftUIContainer()
{
    // A panel never closed still has the tree's and the list's windows: they
    // go first, and the tree stops its threads before it is freed.
    if (m_pList->IsCreate())
        m_pList->Destroy(0, TRUE);
    if (m_pBusTree->IsCreate())
        m_pBusTree->Destroy(0, TRUE);
    // The list is freed before the tree because it was given the tree as its bus sender.
    delete m_pList;
    delete m_pBusTree;
    if (m_hFont)
        DeleteObject(m_hFont);
}

LRESULT CUI_LeftUIContainer::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        if (code == XWND_EVENT_CREATE)
            return OnLeftCreate(wParam, lParam);
        // Unlike creation, which calls the base handler itself, destruction cleans up here and
        // then goes on to the base class.
        if (code == XWND_EVENT_DESTROY)
            OnLeftDestroy();
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    if (code == CTRL_EVENT_CLICK) {
        if (IsCtrl(ctrl, L"btn_ReplayRemote")) {
            SetMode(VIEW_MODE_REMOTE_REPLAY);
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_ReplayLocal")) {
            SetMode(VIEW_MODE_LOCAL_REPLAY);
            // Runs on each click, even when SetMode returned early because local replay was
            // already active, so a second click reloads the list.
            m_pList->Refill(L"");
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_Search")) {
            Search();
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_Open")) {
            TogglePolling();
            return 0;
        }
    }
    if (code == CTRL_EVENT_MOUSEMOVE &&
        (IsCtrl(ctrl, L"btn_ReplayRemote") || IsCtrl(ctrl, L"btn_ReplayLocal") || IsCtrl(ctrl, L"btn_Search") ||
         IsCtrl(ctrl, L"btn_Open")))
        SetCursor(LoadCursor(nullptr, IDC_HAND));
    // The date picker is a window of its own and does not move with the page's controls. Applying
    // the current shown state again puts it, the combo, the tree and the list back on their
    // rectangles, or keeps them hidden.
    if ((code == CTRL_EVENT_MOVED && IsCtrl(ctrl, L"Rect_Time_BG")) ||
        (code == CTRL_EVENT_RESIZED && IsCtrl(ctrl, L"Rect_Center"))) {
        if (m_bShown)
            ShowPanel(1);
        else
            ShowPanel(0);
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

int CUI_LeftUIContainer::OnLeftCreate(UINT wParam, LONG lParam)
{
    XWnd::OnCreate(wParam, lParam);
    SizePageToCreateRect(*this);
    ServeOperatorDuringStart();
    CFrame* page = GetFrame();
    if (HWND combo = ComboWindow()) {
        const wchar_t* keys[] = {L"ChannelAll", L"Channel01", L"Channel02", L"Channel03", L"Channel04"};
        for (int i = 0; i < 5; ++i) {
            // The data goes to the position the combo reports, since a sorted combo may not insert
            // at i. The data is 0 for all channels and 1 to 4 for a single one.
            int at = (int)::SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)QuillonLang(keys[i]));
            ::SendMessageW(combo, CB_SETITEMDATA, at, i);
        }
        ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
    }
    ServeOperatorDuringStart();
    m_hFont = CreateFontW(11, 6, 0, 0, 100, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FF_SWISS, L"\x5b8b\x4f53");
    CHMICtrlBase* timeBg = page ? page->GetCtrlByName(L"Rect_Time_BG") : nullptr;
    // A picker that still exists is kept, so a repeated creation does not make a second one.
    if (timeBg && !IsWindow(m_hDatePicker)) {
        // Registers the date picker's window class, without which CreateWindowExW would fail.
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_DATE_CLASSES};
        InitCommonControlsEx(&icc);
        RECT rc = timeBg->GetCtrlRect();
        m_hDatePicker = CreateWindowExW(0, DATETIMEPICK_CLASSW, L"", WS_CHILD | WS_VISIBLE, rc.left, rc.top,
                                        rc.right - rc.left, rc.bottom - rc.top, GetSafeHwndEx(), nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
        if (m_hDatePicker) {
            ::SendMessageW(m_hDatePicker, DTM_SETFORMATW, 0, (LPARAM)L"yyyy-MM-dd");
            ::SendMessageW(m_hDatePicker, WM_SETFONT, (WPARAM)m_hFont, FALSE);
            // Only the upper limit is set, so range[0] stays zero and is ignored; dates after the
            // day of creation cannot be picked.
            SYSTEMTIME range[2] = {};
            GetLocalTime(&range[1]);
            ::SendMessageW(m_hDatePicker, DTM_SETRANGE, GDTR_MAX, (LPARAM)range);
        }
    }
    // Tree and list start on the same rectangle, the page from the top of Rect_Top down.
    // LayoutForMode later gives each its place for the mode.
    RECT rc = page ? page->GetCtrlRect() : RECT{0, 0, 0, 0};
    if (CHMICtrlBase* top = page ? page->GetCtrlByName(L"Rect_Top") : nullptr)
        rc.top = top->GetCtrlRect().top;
    ServeOperatorDuringStart();
    if (m_pBusTree->Create(L"Tp_QuillonTree", this, nullptr, &rc, WS_CHILD | WS_VISIBLE, 0, FALSE))
        if (CFrame* tree = m_pBusTree->GetFrame())
            tree->SetCtrlRect(&rc, true);
    // The list's panel messages go out in the tree's name; 0xB011 comes back
    // to the list through the tree.
    ServeOperatorDuringStart();
    // Both links are made before the list's window is created, so they already hold during its
    // create event.
    m_pList->SetBusSender(m_pBusTree);
    m_pBusTree->SetLocalList(m_pList);
    if (m_pList->Create(L"Tp_QuillonList", this, nullptr, &rc, WS_CHILD | WS_VISIBLE, 0, FALSE)) {
        if (CFrame* list = m_pList->GetFrame())
            list->SetCtrlRect(&rc, true);
        m_pList->ShowList(m_nLayoutMode == VIEW_MODE_LOCAL_REPLAY);
    }
    return 0;
}

// Closes the windows but keeps the tree and list objects for the destructor. The tree lets go of
// the list first, so it no longer refers to it while the list's window is taken down.
void CUI_LeftUIContainer::OnLeftDestroy()
{
    if (m_hDatePicker && IsWindow(m_hDatePicker))
        DestroyWindow(m_hDatePicker);
    m_hDatePicker = nullptr;
    m_pBusTree->SetLocalList(nullptr);
    if (m_pList->IsCreate())
        m_pList->Destroy(0, TRUE);
    if (m_pBusTree->IsCreate())
        m_pBusTree->Destroy(0, TRUE);
}

HWND CUI_LeftUIContainer::ComboWindow()
{
    CFrame* page = GetFrame();
    CHMICtrlBase* combo = page ? page->GetCtrlByName(L"EX_COMBO_Channel") : nullptr;
    // The type must match before the cast, as only an extended control has a window handle to
    // return. Callers take null as "no combo" and carry on without it.
    if (!combo || combo->GetCtrlType() != CTRL_TYPE_EX_COMBO)
        return nullptr;
    return static_cast<HMICtrl_EX_Base*>(combo)->GetCtrlHWND();
}

int CUI_LeftUIContainer::GetPollChannelChoice()
{
    HWND combo = ComboWindow();
    if (!combo)
        return 0;
    int sel = (int)::SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // Without a selection CB_GETCURSEL returns -1, which counts as all channels. With the entry
    // made from Channel02 selected, the result is 2.
    return sel < 0 ? 0 : (int)::SendMessageW(combo, CB_GETITEMDATA, sel, 0);
}

int64_t CUI_LeftUIContainer::GetQueryDate()
{
    SYSTEMTIME st;
    // The stored date is the fallback when there is no picker or it holds no valid date. It does
    // not follow what the user picks; SetQueryDateAndSearch is what changes it.
    if (!m_hDatePicker || ::SendMessageW(m_hDatePicker, DTM_GETSYSTEMTIME, 0, (LPARAM)&st) != GDT_VALID)
        return m_tQueryDate;
    return SystemTimeToTime64(st);
}

void CUI_LeftUIContainer::SetQueryDateAndSearch(int64_t t)
{
    m_tQueryDate = t;
    SYSTEMTIME st = {};
    __time64_t tt = t;
    struct tm lt;
    if (_localtime64_s(&lt, &tt) == 0) {
        // The C time structure counts years from 1900 and months from 0: tm_year 125 and tm_mon 0
        // become 2025 and 1.
        st.wYear = (WORD)(lt.tm_year + 1900);
        st.wMonth = (WORD)(lt.tm_mon + 1);
        st.wDay = (WORD)lt.tm_mday;
        st.wDayOfWeek = (WORD)lt.tm_wday;
        st.wHour = (WORD)lt.tm_hour;
        st.wMinute = (WORD)lt.tm_min;
        st.wSecond = (WORD)lt.tm_sec;
    }
    if (m_hDatePicker)
        ::SendMessageW(m_hDatePicker, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&st);
    Search();
}

int CUI_LeftUIContainer::Search()
{
    IBusInfo* bus = m_pBusTree ? m_pBusTree->GetSelectedBus() : nullptr;
    int channel = m_pBusTree ? m_pBusTree->GetSelectedChannel() : 0;
    // A search needs a vehicle and a channel above 0; otherwise the user gets a hint and nothing
    // is broadcast.
    if (!bus || channel <= 0) {
        ShowMessageBox(this, QuillonLang(L"Msg_Box_17"), QuillonLang(L"Msg_Box_Hint"), MSGBOX_MODE_OK, 0);
        return 1;
    }
    // The channel travels in the high word, so channel 3 is sent as 0x30000. The date is not part
    // of the message; GetQueryDate supplies it.
    BroadcastPanelMsg(m_pBusTree, PANEL_MSG_OPEN_REMOTE_LIST, (unsigned int)channel << 16, (int)(INT_PTR)bus);
    return 0;
}

void CUI_LeftUIContainer::TogglePolling()
{
    HWND combo = ComboWindow();
    CFrame* page = GetFrame();
    CHMICtrlBtn* open = page ? static_cast<CHMICtrlBtn*>(page->GetCtrlByName(L"btn_Open")) : nullptr;
    if (!combo || !open)
        return;
    // Works from the state the check box has now, not the one before the click: unchecked means
    // stop, checked means start. Code that calls this directly must set the check first, as
    // StopPolling does.
    if (!open->IsChecked()) {
        if (m_pBusTree)
            m_pBusTree->BuildPollingList(0, 0);   // broadcasts the stop and empties the list
        else
            BroadcastPanelMsg(nullptr, PANEL_MSG_STOP_POLLING, 0, 0);
        g_bPolling = 0;
        ::EnableWindow(combo, TRUE);
        return;
    }
    // The list is built before anything else changes. When it cannot be built, taking the check
    // back is enough, since g_bPolling and the combo have not been touched.
    if (!m_pBusTree || !m_pBusTree->BuildPollingList(GetPollChannelChoice(), 1)) {
        open->SetCheck(0);
        ShowMessageBox(this, QuillonLang(L"Msg_Box_8"), QuillonLang(L"Msg_Box_Hint"), MSGBOX_MODE_OK, 0);
        return;
    }
    // The channel choice was read when the list was built, so the combo stays locked until polling
    // stops.
    g_bPolling = 1;
    ::EnableWindow(combo, FALSE);
}

void CUI_LeftUIContainer::StopPolling()
{
    CFrame* page = GetFrame();
    CHMICtrlBtn* open = page ? static_cast<CHMICtrlBtn*>(page->GetCtrlByName(L"btn_Open")) : nullptr;
    if (open && open->IsChecked()) {
        open->SetCheck(0);
        TogglePolling();
    }
}

void CUI_LeftUIContainer::SetMode(int mode)
{
    CFrame* page = GetFrame();
    if (page) {
        // Set even when the mode stays the same: a click on the active button may have toggled it
        // off, and this puts the pair right again.
        if (auto* remote = static_cast<CHMICtrlBtn*>(page->GetCtrlByName(L"btn_ReplayRemote")))
            remote->SetCheck(mode == VIEW_MODE_REMOTE_REPLAY);
        if (auto* local = static_cast<CHMICtrlBtn*>(page->GetCtrlByName(L"btn_ReplayLocal")))
            local->SetCheck(mode == VIEW_MODE_LOCAL_REPLAY);
    }
    if (g_nViewMode == mode)
        return;
    // The global mode changes before either panel is laid out, so code they run already sees the
    // new mode.
    g_nViewMode = mode;
    LayoutForMode(mode);
    if (m_pRight)
        m_pRight->ShowMode(mode);
}

void CUI_LeftUIContainer::ShowCtrl(const wchar_t* name, int show)
{
    if (CHMICtrlBase* c = GetFrame() ? GetFrame()->GetCtrlByName(name) : nullptr)
        c->SetVisible(show);
}

void CUI_LeftUIContainer::LayoutForMode(int mode)
{
    // Relies on live being the lowest mode value and local replay the highest; a value outside
    // leaves the layout as it is.
    if (mode < VIEW_MODE_LIVE || mode > VIEW_MODE_LOCAL_REPLAY)
        return;
    // Remembered even before the page exists: OnLeftCreate reads it to decide whether the list
    // shows, and ShowPanel lays out with it later.
    m_nLayoutMode = mode;
    CFrame* page = IsCreate() ? GetFrame() : nullptr;
    if (!page)
        return;
    // A control missing from the page yields an empty rectangle instead of stopping the layout.
    auto rectOf = [&](const wchar_t* name) {
        CHMICtrlBase* c = page->GetCtrlByName(name);
        RECT rc = {0, 0, 0, 0};
        return c ? c->GetCtrlRect() : rc;
    };
    const bool replay = IsReplayViewMode(mode);
    ShowCtrl(L"btn_ReplayRemote", replay);
    ShowCtrl(L"btn_ReplayLocal", replay);
    if (replay) {
        if (auto* remote = static_cast<CHMICtrlBtn*>(page->GetCtrlByName(L"btn_ReplayRemote")))
            remote->SetCheck(mode == VIEW_MODE_REMOTE_REPLAY);
        if (auto* local = static_cast<CHMICtrlBtn*>(page->GetCtrlByName(L"btn_ReplayLocal")))
            local->SetCheck(mode == VIEW_MODE_LOCAL_REPLAY);
    }
    const bool query = mode == VIEW_MODE_REMOTE_REPLAY;
    ShowCtrl(L"lb_QueryDate", query);
    ShowCtrl(L"btn_Search", query);
    // Moved only when it is about to show; in the other modes its old position does not matter.
    if (m_hDatePicker) {
        if (query) {
            RECT rc = rectOf(L"Rect_Time_BG");
            MoveWindow(m_hDatePicker, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
        }
        ::ShowWindow(m_hDatePicker, query ? SW_SHOW : SW_HIDE);
    }
    const bool polling = mode == VIEW_MODE_POLLING;
    ShowCtrl(L"btn_Open", polling);
    if (HWND combo = ComboWindow()) {
        if (polling) {
            // The combo goes to the top left of its placeholder but keeps its own size.
            // GetWindowRect returns screen coordinates, so only the differences are used.
            RECT at = rectOf(L"Rect_COMBO_Channel");
            RECT rc;
            GetWindowRect(combo, &rc);
            MoveWindow(combo, at.left, at.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
        }
        ::ShowWindow(combo, polling ? SW_SHOW : SW_HIDE);
    }
    if (m_pBusTree->IsCreate()) {
        RECT rc = {0, 0, 0, 0};
        bool show = true;
        // Live uses the full height, polling stops at the bottom of Rect_Center, and remote replay
        // gets Rect_Center alone. With Rect_Top from 0 to 40, Rect_Center from 40 to 500 and
        // Rect_Bottom from 500 to 600, the tree spans 0 to 600, 0 to 500 and 40 to 500. Local
        // replay hides it in favour of the list.
        switch (mode) {
        case VIEW_MODE_LIVE: rc = Span(rectOf(L"Rect_Top"), rectOf(L"Rect_Bottom")); break;
        case VIEW_MODE_POLLING: rc = Span(rectOf(L"Rect_Top"), rectOf(L"Rect_Center")); break;
        case VIEW_MODE_REMOTE_REPLAY: rc = rectOf(L"Rect_Center"); break;
        default: show = false; break;
        }
        if (show && m_pBusTree->GetFrame()) {
            m_pBusTree->GetFrame()->SetCtrlRect(&rc, true);
            m_pBusTree->Show(SW_SHOW);
        } else {
            m_pBusTree->Show(SW_HIDE);
        }
    }
    if (m_pList->IsCreate()) {
        const bool local = mode == VIEW_MODE_LOCAL_REPLAY;
        if (local && m_pList->GetFrame()) {
            RECT rc = Span(rectOf(L"Rect_Center"), rectOf(L"Rect_Bottom"));
            m_pList->GetFrame()->SetCtrlRect(&rc, true);
        }
        m_pList->ShowList(local);
    }
    page->Redraw(nullptr, 1);
}

void CUI_LeftUIContainer::ShowPanel(int show)
{
    // Kept even without a window, because the move and resize events read it to choose between
    // laying out and hiding.
    m_bShown = show ? 1 : 0;
    if (!IsCreate())
        return;
    ShowWindow(show ? SW_SHOW : SW_HIDE);
    if (show) {
        // A layout mode of 0 falls back to the global view mode.
        LayoutForMode(m_nLayoutMode ? m_nLayoutMode : g_nViewMode);
        return;
    }
    // These are hidden one by one in addition to the panel; LayoutForMode brings back those the
    // mode uses.
    if (m_hDatePicker)
        ::ShowWindow(m_hDatePicker, SW_HIDE);
    if (m_pBusTree)
        m_pBusTree->Show(SW_HIDE);
    m_pList->ShowList(0);
    if (HWND combo = ComboWindow())
        ::ShowWindow(combo, SW_HIDE);
}
