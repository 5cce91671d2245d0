// Creation and destruction of the tree, its threads and message-only window,
// and the host's notifications; the rest of the class lies in
// UI_BusTree*.cpp by concern (see UI_BusTree.h).
#include "tree/UI_BusTree.h"
#include "tree/UI_BusTreeParts.h"
#include <process.h>

#include <cstring>

#include "DeviceManager.h"
#include "page/Frame.h"
#include "LogWriter.h"
#include "ModuleInterface.h"
#include "ModuleRequestPost.h"
#include "ModuleThreads.h"
#include "module/QuillonModule.h"
#include "ScopedCS.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "local/UI_List.h"
#include "UI_MessageBox.h"
#include "module/UserSettings.h"
#include "common/CommonMethod.h"
#include "ctrls/CtrlRadio.h"
#include "ctrls/CtrlRelTree.h"
#include "fleet/BuildTreeInterfaces.h"
#include "rfc/RemoteFuncMgr.h"
#include "session/BaseLoginInfo.h"

using namespace bustree;

namespace {

const DWORD kChildStyle = 0x50000000;
const UINT kReplyPeriodMs = 5000;
const UINT kRowLogPeriodMs = 500;     // looks whether the loaded tree is on the screen yet
const UINT kLinkPeriodMs = 1000;      // looks whether the server link went down or came back
const int kDefaultChannelColor = 0xA0A0A0;

const wchar_t kPostClass[] = L"QuillonBusTreePost";

// The class of the tree's message window belongs to this library
// (ThisModule), and goes with its last window: the library is freed and
// loaded again with every new session, and a class kept from an earlier load
// would hand the window to the window procedure of that unloaded image.

// The shell's main window: the top of the window this tree is shown in.
HWND ShellWindow(XWnd* wnd)
{
    HWND h = wnd->GetSafeHwndEx();
    return h ? GetAncestor(h, GA_ROOT) : nullptr;
}

int SearchOwner(int, int type, void* owner, int, int key)
{
    if (type == COMBO_NOTIFY_CHOSEN && key)
        static_cast<CUI_BusTree*>(owner)->GoToNode((unsigned)key);
    return 0;
}

int FieldOwner(int, int, void* owner, int index, int)
{
    static_cast<CUI_BusTree*>(owner)->SetSearchField(index);
    return 0;
}

void LabelModeChosen(void* owner, int*, int choice)
{
    static_cast<CUI_BusTree*>(owner)->SetLabelMode(choice);
}

}  // namespace

CUI_BusTree::CUI_BusTree(const char* moduleId, int checkMode)
    : m_bAlive(1), m_pTree(nullptr), m_pSearchBg(nullptr), m_pBtnSearch(nullptr), m_pBtnTreeSet(nullptr),
      m_pRadioMonitor(nullptr), m_bRadioGuard(0), m_nDepCount(0), m_nBusCount(0), m_bRunning(0),
      m_hRefreshThread(nullptr), m_hRefreshEvent(nullptr), m_hStopEvent(nullptr), m_hWaitThread(nullptr),
      m_hNameThread(nullptr), m_nReplyTimer(0), m_dwRequestTick(0), m_nPendingPack(0),
      m_nChannelColor(kDefaultChannelColor), m_strModuleId(moduleId ? moduleId : kQuillonModuleId),
      m_nCheckMode(checkMode), m_nLabelMode(1), m_bLoaded(0), m_nRowTimer(0), m_nSearchField(0), m_pTreeSet(nullptr),
      m_nMenuItems(0), m_pMenuBus(nullptr), m_nMenuChannel(0), m_pSelBus(nullptr), m_nSelChannel(0),
      m_nPollChoice(0), m_pLogin(nullptr), m_pSettings(nullptr), m_bOwnSession(true), m_hPostWnd(nullptr),
      m_nStandardClient(0)
{
    InitializeCriticalSection(&m_csVehicles);
    InitializeCriticalSection(&m_csChecked);
    InitializeCriticalSection(&m_csVideo);
}

CUI_BusTree::~CUI_BusTree()
{
    // A window never closed leaves its threads and message window running:
    // they end before the members they use go.
    StopThreads();
    ReleaseVehicles();
    DeleteCriticalSection(&m_csVehicles);
    DeleteCriticalSection(&m_csChecked);
    DeleteCriticalSection(&m_csVideo);
}

void CUI_BusTree::SetSession(ILoginInfo* login, CSystemSettingData* settings)
{
    m_pLogin = login;
    m_pSettings = settings;
    m_bOwnSession = false;
}

ILoginInfo* CUI_BusTree::Login() const { return m_bOwnSession ? QuillonLoginInfo() : m_pLogin; }
CSystemSettingData* CUI_BusTree::Settings() const { return m_bOwnSession ? QuillonSystemSetting() : m_pSettings; }

CRemoteFuncMgr* CUI_BusTree::RemoteFuncMgr() const
{
    CBaseLoginInfo* base = dynamic_cast<CBaseLoginInfo*>(Login());
    return base ? base->GetRemoteFuncMgr() : nullptr;
}

bool CUI_BusTree::NamesLoaded() const
{
    CSystemSettingData* s = Settings();
    return s && s->m_byFlag != 0;
}

void CUI_BusTree::SetNamesLoaded()
{
    if (CSystemSettingData* s = Settings())
        s->m_byFlag = 1;
}

void CUI_BusTree::Post(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (m_hPostWnd)
        PostMessageW(m_hPostWnd, msg, wParam, lParam);
}

LRESULT CALLBACK CUI_BusTree::PostProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CUI_BusTree* self = reinterpret_cast<CUI_BusTree*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (!self || msg < WM_TREE_VEHICLE_ICON || msg > WM_TREE_ROW_TIMER)
        return DefWindowProcW(h, msg, wParam, lParam);
    switch (msg) {
    case WM_TREE_VEHICLE_ICON:
        self->UpdateVehicleIcon(reinterpret_cast<IBusInfo*>(wParam));
        break;
    case WM_TREE_CHANNEL_ICONS:
        self->UpdateChannelIcons(reinterpret_cast<VehicleEntry*>(wParam), (int)lParam);
        break;
    case WM_TREE_LOADING:
        self->ShowLoading(reinterpret_cast<const wchar_t*>(lParam), (int)wParam);
        break;
    case WM_TREE_RELABEL:
        self->Relabel();
        self->ShowLoading(nullptr, 0);
        break;
    case WM_TREE_REPLY_TIMER:
        if (wParam) {
            if (!self->m_nReplyTimer)
                self->m_nReplyTimer = (UINT)(++CCommonMethod::m_nTimerID);
            self->SetTimer(self->m_nReplyTimer, kReplyPeriodMs, nullptr);
        } else if (self->m_nReplyTimer) {
            self->KillTimer(self->m_nReplyTimer);
            self->m_nReplyTimer = 0;
        }
        break;
    case WM_TREE_RESEND:
        self->SendChannelNameQuery();
        break;
    case WM_TREE_ROW_TIMER:
        if (!self->m_nRowTimer)
            self->m_nRowTimer = (UINT)(++CCommonMethod::m_nTimerID);
        self->SetTimer(self->m_nRowTimer, kRowLogPeriodMs, nullptr);
        break;
    case WM_TREE_ONLINE_RESULT: {
        IBusInfo* bus = reinterpret_cast<IBusInfo*>(wParam);
        VehicleEntry* entry = self->FindEntry(bus);
        if (!entry)
            break;
        if (!lParam) {
            ShowMessageBox(self, QuillonLang(L"Msg_Box_1"), QuillonLang(L"Msg_Box_Hint"), 0, 0);
            break;
        }
        RefreshOverlay(bus);
        std::vector<int> idle;
        {
            CScopedCS<CRITICAL_SECTION> lock(entry->cs);
            for (const ChannelState& s : entry->channels)
                if (!s.bStarting && !s.bLive)
                    idle.push_back(s.nChannel);
        }
        for (int ch : idle)
            BroadcastPanelMsg(self, PANEL_MSG_START_MONITOR, PanelChannelParam(ch), (int)(INT_PTR)entry);
        break;
    }
    default:
        break;
    }
    return 0;
}

// ---- creation and destruction ----

// The steps of OnXWndEvent, by what sent the event. Not members: a member of
// this exported class would be a new export.
struct BusTreeEvents
{
    // The window's own events: creation, destruction and the two timers.
    static LRESULT OnWindowEvent(CUI_BusTree& tree, int code, UINT wParam, LONG lParam)
    {
        switch (code) {
        case XWND_EVENT_CREATE:
            return tree.OnTreeCreate(wParam, lParam);
        case XWND_EVENT_DESTROY:
            tree.OnTreeDestroy();
            break;
        case XWND_EVENT_TIMER:
            if (tree.m_nReplyTimer && wParam == tree.m_nReplyTimer) {
                tree.OnReplyTimer();
                return 0;
            }
            if (tree.m_nLinkTimer && wParam == tree.m_nLinkTimer) {
                tree.FollowLink();
                return 0;
            }
            if (tree.m_nRowTimer && wParam == tree.m_nRowTimer) {
                if (tree.LogFirstShownVehicleRow()) {
                    tree.KillTimer(tree.m_nRowTimer);
                    tree.m_nRowTimer = 0;
                }
                return 0;
            }
            break;
        default:
            break;
        }
        return tree.XWnd::OnXWndEvent(nullptr, code, wParam, lParam);
    }

    // The radio reports a new choice once it is checked (its click event
    // comes before the check moves, and a click on the checked item changes
    // nothing). The user confirms; a refusal puts the check back, which
    // reports again and is let pass.
    static void OnModeChosen(CUI_BusTree& tree, bool polling)
    {
        if (tree.m_bRadioGuard) {
            tree.m_bRadioGuard = 0;
            return;
        }
        const int answer = ShowMessageBox(&tree, QuillonLang(polling ? L"Msg_Box_7" : L"Msg_Box_6"),
                                          QuillonLang(L"Msg_Box_Hint"), 1, 0);
        if (answer != 1) {
            tree.m_bRadioGuard = 1;
            tree.m_pRadioMonitor->SetCheck(polling ? 0 : 1);
            return;
        }
        if (polling) {
            BroadcastPanelMsg(&tree, PANEL_MSG_STOP_ALL, 0, 0);
        } else if (g_bPolling) {
            tree.EndPolling();
        }
        // The left panel lays itself out for the mode and tells the right one.
        const int mode = polling ? VIEW_MODE_POLLING : VIEW_MODE_LIVE;
        if (CUI_LeftUIContainer* left = dynamic_cast<CUI_LeftUIContainer*>(tree.GetParentXWnd()))
            left->SetMode(mode);
        else
            g_nViewMode = mode;
    }

    // The label settings pop up under their button.
    static void OpenTreeSet(CUI_BusTree& tree, CHMICtrlBase* button)
    {
        if (!tree.m_pTreeSet)
            tree.m_pTreeSet = new CUITp_MapTreeSet();
        CUITp_MapTreeSet* set = tree.m_pTreeSet;
        if (set->IsCreate())
            return;
        set->m_pMode = &tree.m_nLabelMode;
        set->m_pOwner = &tree;
        set->m_pfnMode = &LabelModeChosen;
        RECT br = button->GetCtrlRect();
        POINT pt = {br.left, br.bottom};
        ClientToScreen(tree.GetSafeHwndEx(), &pt);
        RECT rc = {pt.x, pt.y, pt.x + 150, pt.y + 90};
        if (set->Create(L"MapTreeSet", &tree, nullptr, &rc, 0x820B0000 & ~WS_VISIBLE, WS_EX_TOOLWINDOW, FALSE)) {
            RECT own = set->GetFrame()->GetCtrlRect();
            SetWindowPos(set->GetSafeHwnd(), HWND_TOP, pt.x, pt.y, own.right - own.left, own.bottom - own.top,
                         SWP_SHOWWINDOW);
        }
    }

    static void CloseTreeSet(CUI_BusTree& tree)
    {
        if (tree.m_pTreeSet && tree.m_pTreeSet->IsCreate())
            tree.m_pTreeSet->Destroy(0, FALSE);
    }

    // Events of the controls of a tree node (the node is the control's
    // parent) go to OnNodeEvent with the node's values; true when it handled one.
    static bool ToNode(CUI_BusTree& tree, CHMICtrlBase* ctrl, int code)
    {
        // A node passes on its own button events too, before its controls'
        // (a right click on a channel row): those are not its parent's.
        if (!tree.m_pTree || ctrl->GetCtrlType() == CTRL_TYPE_RELTREENODE)
            return false;
        CHMICtrlBase* parent = ctrl->GetParentCtrl();
        if (!parent || parent->GetCtrlType() != CTRL_TYPE_RELTREENODE)
            return false;
        CHMICtrlRelTreeNode* node = static_cast<CHMICtrlRelTreeNode*>(parent);
        unsigned int w = 0;
        long l = 0;
        node->GetParam(w, l);
        int handled = 0;
        tree.OnNodeEvent(ctrl, code, w, l, &handled);
        return handled != 0;
    }
};

LRESULT CUI_BusTree::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl)
        return BusTreeEvents::OnWindowEvent(*this, code, wParam, lParam);
    if (ctrl == (CHMICtrlBase*)m_pRadioMonitor && code == CTRL_EVENT_RADIOCHECK) {
        BusTreeEvents::OnModeChosen(*this, (int)wParam == 1);
        return 0;
    }
    if (ctrl == (CHMICtrlBase*)m_pRadioMonitor && code == CTRL_EVENT_CLICK)
        return 0;
    if (ctrl == m_pBtnTreeSet && code == CTRL_EVENT_CLICK) {
        BusTreeEvents::OpenTreeSet(*this, ctrl);
        return 0;
    }
    if (ctrl == m_pBtnTreeSet && code == CTRL_EVENT_MOUSELEAVE) {
        BusTreeEvents::CloseTreeSet(*this);
        return 0;
    }
    if (ctrl == m_pBtnSearch && code == CTRL_EVENT_CLICK) {
        m_search.FilterAndShow();
        return 0;
    }
    if (BusTreeEvents::ToNode(*this, ctrl, code))
        return 0;
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

int CUI_BusTree::OnTreeCreate(UINT wParam, LONG lParam)
{
    XWnd::OnCreate(wParam, lParam);
    CFrame* page = GetFrame();
    CHMICtrlBase* tree = page->GetCtrlByName(L"Tree_Menu");
    m_pTree = tree && tree->GetCtrlType() == CTRL_TYPE_RELTREE ? static_cast<CHMICtrlRelTree*>(tree) : nullptr;
    m_pSearchBg = page->GetCtrlByName(L"Rect_EDIT_SearchBus_BG");
    m_pBtnSearch = page->GetCtrlByName(L"btn_SearchBus");
    m_pBtnTreeSet = page->GetCtrlByName(L"btn_TreeSet");
    CHMICtrlBase* radio = page->GetCtrlByName(L"radio_MonitorType");
    m_pRadioMonitor = radio && radio->GetCtrlType() == CTRL_TYPE_RADIO ? static_cast<CHMIRadioCtrl*>(radio) : nullptr;
    if (!m_pTree) {
        CLogWriter::WriteFormat(L"CUI_BusTree: Tree_Menu is missing from Tp_QuillonTree");
        return 1;
    }
    if (m_pRadioMonitor) {
        m_pRadioMonitor->SetText(0, QuillonLang(L"Monitor"), 0);
        m_pRadioMonitor->SetText(1, QuillonLang(L"Polling"), 0);
        if (m_pRadioMonitor->GetCheck() != 0) {
            m_bRadioGuard = 1;
            m_pRadioMonitor->SetCheck(0);
            m_bRadioGuard = 0;
        }
    }
    if (m_pBtnTreeSet)
        AddCursorCtrl(m_pBtnTreeSet);
    // Its page, its search box and its loading page: steps of the module's start.
    ServeOperatorDuringStart();

    WNDCLASSW wc = {};
    wc.lpfnWndProc = &CUI_BusTree::PostProc;
    wc.hInstance = ThisModule();
    wc.lpszClassName = kPostClass;
    RegisterClassW(&wc);
    m_hPostWnd = CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(m_hPostWnd, GWLP_USERDATA, (LONG_PTR)this);

    // The search box over its background, this tree receiving its notices.
    m_search.m_nStyle = 0;
    m_search.m_pfnOwner = &SearchOwner;
    m_search.m_pOwnerWnd = this;
    m_search.SetCueText(QuillonLang(L"Msg_Box_28"));
    if (m_pSearchBg)
        m_search.CreateBox(this, m_pSearchBg->GetCtrlRect());
    m_queryCondition.m_pfnOwner = &FieldOwner;
    m_queryCondition.m_pOwnerWnd = this;
    ServeOperatorDuringStart();

    RECT tr = m_pTree->GetCtrlRect();
    if (m_loading.Create(L"Tp_Loading", this, nullptr, &tr, kChildStyle, 0, FALSE)) {
        if (CFrame* lp = m_loading.GetFrame())
            lp->SetCtrlRect(&tr, true);
        m_loading.ShowWindow(SW_HIDE);
    }

    m_pTree->SetSingleCheckbox(m_nCheckMode == 1 ? 1 : 0);
    if (CHMICtrlRelTreeNode* first = m_pTree->GetChildNode(0))
        if (CHMICtrlRelScrollBar* bar = m_pTree->GetScrollBar()) {
            const RECT nr = first->GetCtrlRect();
            bar->SetTrackPos(nr.bottom - nr.top);
        }
    m_nSearchField = 0;

    m_hRefreshEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hStopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    InterlockedExchange(&m_bRunning, 1);
    m_hRefreshThread = (HANDLE)_beginthreadex(nullptr, 0, &CUI_BusTree::RefreshProc, this, 0, nullptr);
    TrackModuleThread(m_hRefreshThread);

    RegisterPanelMsg(this);
    // The session tells the shell of its link, not the modules: the tree looks.
    m_nLinkTimer = (UINT)(++CCommonMethod::m_nTimerID);
    SetTimer(m_nLinkTimer, kLinkPeriodMs, nullptr);
    m_menu.m_pOwner = this;
    m_menu.m_bMultiCheck = 1;
    m_menu.m_bCloseAfterClick = 1;
    // The unnamed channels' label colour: user setting 3 of the settings file.
    m_nChannelColor = kDefaultChannelColor;
    {
        CUserSetMap file;
        ReadUserSetFile(UserSetFilePath(), file);
        if (tagUserSet* colour = file.Find(USERSET_UNNAMED_COLOUR))
            m_nChannelColor = colour->nValue;
    }

    {
        CScopedCS<CRITICAL_SECTION> lock(TreesLock());
        LiveTrees().insert(this);
    }

    InterlockedExchange(&m_bAlive, 1);
    if (!NamesLoaded())
        m_hNameThread = (HANDLE)_beginthreadex(nullptr, 0, &CUI_BusTree::ChannelNameQueryProc, this, 0, nullptr);
    m_hWaitThread = (HANDLE)_beginthreadex(nullptr, 0, &CUI_BusTree::WaitTreeDataProc, this, 0, nullptr);
    TrackModuleThread(m_hNameThread);
    TrackModuleThread(m_hWaitThread);
    return 0;
}

void CUI_BusTree::OnTreeDestroy()
{
    if (m_pTreeSet) {
        if (m_pTreeSet->IsCreate())
            m_pTreeSet->Destroy(0, TRUE);
        delete m_pTreeSet;
        m_pTreeSet = nullptr;
    }
    if (m_nRowTimer) {
        KillTimer(m_nRowTimer);
        m_nRowTimer = 0;
    }
    if (m_nReplyTimer) {
        KillTimer(m_nReplyTimer);
        m_nReplyTimer = 0;
    }
    if (m_nLinkTimer) {
        KillTimer(m_nLinkTimer);
        m_nLinkTimer = 0;
    }
    StopThreads();
    ReleaseVehicles();
    if (m_menu.IsCreate())
        m_menu.Destroy(0, TRUE);
    if (m_loading.IsCreate())
        m_loading.Destroy(0, TRUE);
    if (m_search.IsCreate())
        m_search.Destroy(0, TRUE);
    m_pTree = nullptr;
}

void CUI_BusTree::StopThreads()
{
    // No answer is handled once the tree has left the live set.
    {
        CScopedCS<CRITICAL_SECTION> lock(TreesLock());
        LiveTrees().erase(this);
    }
    if (const int pack = InterlockedExchange(&m_nPendingPack, 0))
        if (CRemoteFuncMgr* mgr = RemoteFuncMgr())
            mgr->StopQuest_RemovePack_ForPackID(pack);
    InterlockedExchange(&m_bAlive, 0);
    InterlockedExchange(&m_bRunning, 0);
    if (m_hStopEvent)
        SetEvent(m_hStopEvent);
    // The wait thread may be sending the shell its request, which comes back
    // to this thread: sent messages are served meanwhile. One left inside a
    // platform call past the bound touches nothing of the tree any more (it
    // keeps what it needs), and the module's end waits for it.
    for (HANDLE* h : {&m_hNameThread, &m_hWaitThread, &m_hRefreshThread}) {
        if (*h) {
            if (!JoinServingSent(*h, WaitBoundMs()))
                CLogWriter::WriteFormat(L"Tree: a thread is still inside a call; the module's end waits for it");
            CloseHandle(*h);
            *h = nullptr;
        }
    }
    for (HANDLE* h : {&m_hRefreshEvent, &m_hStopEvent})
        if (*h) {
            CloseHandle(*h);
            *h = nullptr;
        }
    if (m_hPostWnd) {
        DestroyWindow(m_hPostWnd);
        m_hPostWnd = nullptr;
        UnregisterClassW(kPostClass, ThisModule());   // refused while another tree's window is open
    }
}

void CUI_BusTree::ReleaseVehicles()
{
    // Nothing may point at the entries once they go: the polling list, the
    // checked set, the selections and the search list are emptied with them.
    {
        CScopedCS<CRITICAL_SECTION> lock(m_polling.cs);
        m_polling.pairs.clear();
    }
    {
        CScopedCS<CRITICAL_SECTION> lock(&m_csChecked);
        m_vChecked.clear();
    }
    m_search.Clear();
    m_pSelBus = m_pMenuBus = nullptr;
    m_nSelChannel = m_nMenuChannel = 0;
    if (m_pTree)
        m_pTree->DeleteAll();
    {
        CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
        // A pane may still hold an entry: it keeps it until it lets it go, but
        // the vehicle behind it is out of reach from now on.
        for (auto& kv : m_mapVehicles) {
            kv.second->Detach();
            kv.second->Release();
        }
        m_mapVehicles.clear();
        m_vVehicleOrder.clear();
        m_setEntries.clear();
        m_vDepartments.clear();
    }
    {
        CScopedCS<CRITICAL_SECTION> lock(&m_csVideo);
        m_mapVideoVehicles.clear();
    }
    m_bLoaded = 0;
}

void CUI_BusTree::Show(int command)
{
    if (!IsCreate())
        return;
    ShowWindow(command);
    m_search.ShowBox(command);
}

void CUI_BusTree::ShowLoading(const wchar_t* key, int show)
{
    if (!m_loading.IsCreate())
        return;
    if (show)
        m_loading.ShowLoading(QuillonLang(key));
    else
        m_loading.HideLoading();
}

// ---- threads ----

unsigned __stdcall CUI_BusTree::WaitTreeDataProc(void* p)
{
    CUI_BusTree* self = static_cast<CUI_BusTree*>(p);
    ILoginInfo* login = self->Login();
    IBuildTreeManage* tree = nullptr;
    if (login)
        login->GetBuildTreeManage(&tree);
    if (!tree) {
        self->Post(WM_TREE_LOADING, 0, 0);
        return 0;
    }
    self->Post(WM_TREE_LOADING, 1, (LPARAM)L"Msg_Loading");
    // Kept here: the platform login below may outlast the tree.
    const HWND postWnd = self->m_hPostWnd;
    while (self->m_bAlive) {
        int built = 0;
        tree->IsTreeBuilt(&built);
        if (built && self->NamesLoaded() && g_bVendorSdkLoaded) {
            ModuleRequest* r = static_cast<ModuleRequest*>(calloc(1, sizeof(ModuleRequest)));
            if (r) {
                strncpy(r->szModuleId, self->m_strModuleId.c_str(), sizeof(r->szModuleId) - 1);
                r->nCode = (int)WM_MODULE_RELOAD_TREE;
                HWND shell = ShellWindow(self);
                // The shell frees the block; without a shell window it is ours.
                if (shell)
                    SendModuleRequest(shell, WM_MODULE_RELOAD_TREE_CODE, r, 60000);
                else
                    free(r);
            }
            if (self->m_nStandardClient) {
                GetDeviceManager().LoginHik8590Platform();
                if (postWnd)
                    PostMessageW(postWnd, WM_TREE_LOADING, 0, 0);
                return 0;
            }
            break;
        }
        for (int i = 0; i < g_nTreeWaitMs / 50 && self->m_bAlive; ++i)
            Sleep(50);
    }
    self->Post(WM_TREE_LOADING, 0, 0);
    return 0;
}

unsigned __stdcall CUI_BusTree::RefreshProc(void* p)
{
    CUI_BusTree* self = static_cast<CUI_BusTree*>(p);
    HANDLE events[2] = {self->m_hRefreshEvent, self->m_hStopEvent};
    while (self->m_bRunning) {
        const DWORD w = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (w != WAIT_OBJECT_0 || !self->m_bRunning)
            break;
        // The labels themselves change on the UI thread, which paints them.
        self->Post(WM_TREE_LOADING, 1, (LPARAM)L"Msg_Box_125");
        self->Post(WM_TREE_RELABEL, 0, 0);
    }
    return 0;
}

// ---- notifications ----

int CUI_BusTree::Notify(unsigned int code, void* data)
{
    const unsigned kind = code >> 16;
    if (code == 13) {
        if (m_search.EditHasFocus())
            m_search.FilterAndShow();
        return 0;
    }
    switch (kind) {
    case MODULE_KIND_BUS_UPDATE:
        // Forwarding or address thread: the overlay cache has its own locks;
        // the icon changes on the UI thread.
        if (data && FindEntry(static_cast<IBusInfo*>(data)))
            RefreshOverlay(static_cast<IBusInfo*>(data));
        if ((code & 0xFFFF) != 2 && data)
            Post(WM_TREE_VEHICLE_ICON, (WPARAM)data, 0);
        return 0;
    case MODULE_KIND_SEARCH_FIELD: {
        if (!data)
            return 1;
        const ModuleSearchFieldBlock* block = static_cast<const ModuleSearchFieldBlock*>(data);
        if (block->nFlag == 0)
            SetSearchField(block->nField);
        return 0;
    }
    case WM_MODULE_RELOAD_TREE:
        LoadTree();
        return 0;
    case 0x201:
    case 0x300:
        if (kind == 0x201 && m_queryCondition.IsCreate()) {
            const LONG packed = (LONG)(LONG_PTR)data;
            POINT pt = {(short)LOWORD(packed), (short)HIWORD(packed)};
            RECT rc;
            if (GetWindowRect(m_queryCondition.GetSafeHwnd(), &rc) && !PtInRect(&rc, pt))
                m_queryCondition.Destroy(0, FALSE);
        }
        return m_search.HostNotify(code, data);
    default:
        return 0;
    }
}

int CUI_BusTree::OnPanelMsg(int code, unsigned int wParam, int lParam)
{
    if (code == PANEL_MSG_CHANNEL_STATE) {
        // A pane worker's thread: the icons change on the UI thread.
        Post(WM_TREE_CHANNEL_ICONS, (WPARAM)(INT_PTR)lParam, (LPARAM)PanelParamChannel(wParam));
        return 0;
    }
    // Sent by the toolbar and the progress timer, both on the UI thread.
    if (code == PANEL_MSG_LOCAL_LIST_NAV && m_pLocalList)
        m_pLocalList->Navigate((int)wParam);
    return 0;
}
