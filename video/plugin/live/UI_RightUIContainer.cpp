#include "live/UI_RightUIContainer.h"
#include <time.h>

#include <algorithm>

#include "DHVideoDP.h"
#include "DeviceManager.h"
#include "module/DriverHooks.h"
#include "HKOldVideo.h"
#include "HKVideo.h"
#include "HKVideo8590.h"
#include "LogWriter.h"
#include "ModuleThreads.h"
#include "replay/PlaybackLists.h"
#include "window/PluginUi.h"
#include "module/QuillonModule.h"
#include "ScopedCS.h"
#include "window/UI_LeftContainer.h"
#include "UI_MessageBox.h"
#include "replay/UI_PopListWnd.h"
#include "replay/UI_RePlayVideoWnd.h"
#include "replay/UI_ReplayToolBar.h"
#include "live/UI_VideoWnd.h"
#include "panelbus/UiDispatch.h"
#include "module/UserSettings.h"
#include "module/VideoState.h"
#include "bus/BusInfo.h"

namespace {

const DWORD kPaneStyle = WS_CHILD | WS_VISIBLE | WS_BORDER;
const DWORD kPanePopupStyle = WS_POPUP | WS_VISIBLE | WS_BORDER;
const DWORD kChildFrameStyle = 0x50000000;   // WS_CHILD | WS_VISIBLE

// Held by the vendor libraries' start-up and by the platform's end.
CRITICAL_SECTION* SdkStartLock()
{
    static CRITICAL_SECTION* cs = [] {
        CRITICAL_SECTION* c = new CRITICAL_SECTION;
        InitializeCriticalSection(c);
        return c;
    }();
    return cs;
}

}  // namespace

bool VehicleCodeAndPlate(VehicleEntry* entry, std::string* code, std::string* plate)
{
    if (!entry || !entry->pBus)
        return false;
    tagBusBasicInfo info = {};
    if (FAILED(entry->pBus->GetBusBasicInfo(&info)))
        return false;
    if (code)
        code->assign(info.szVideoDeviceCode, strnlen(info.szVideoDeviceCode, sizeof(info.szVideoDeviceCode)));
    if (plate)
        plate->assign(info.szBusBrand, strnlen(info.szBusBrand, sizeof(info.szBusBrand)));
    return true;
}

// ---- container ----

CUI_RightUIContainer::CUI_RightUIContainer(CUI_LeftUIContainer* left)
    : m_pRectCenter(nullptr), m_pRectCenter1(nullptr), m_pRectBottom1(nullptr), m_pRectBottom(nullptr),
      m_pRectBottom2(nullptr), m_pCurPage(&m_pageA), m_pNextPage(&m_pageB), m_pSelected(nullptr), m_pLeft(left),
      m_bShown(1), m_bTaskBarHidden(0), m_nShownMode(0), m_pRemotePane(nullptr), m_pLocalPane(nullptr),
      m_pRemotePlay(new CUI_RePlayVideoWnd(this, PLAYBACK_PANE_REMOTE)),
      m_pLocalPlay(new CUI_RePlayVideoWnd(this, PLAYBACK_PANE_LOCAL)), m_pReplayBar(new CUI_ReplayToolBar),
      m_pLocalBar(new CUI_LocalPlayToolBar), m_pPolling(nullptr), m_nPollCursor(0), m_nPollSwaps(0),
      m_pRemoteList(nullptr), m_alive(std::make_shared<bool>(true))
{
    InitializeCriticalSection(&m_csMap);
    InitializeCriticalSection(&m_csList);
    InitializeCriticalSection(&m_csPageA);
    InitializeCriticalSection(&m_csPageB);
    InitializeCriticalSection(&m_csPool);
    m_toolbar.m_pContainer = this;
    m_pReplayBar->m_pContainer = this;
    m_pLocalBar->m_pContainer = this;
    SetPlaybackPanes(m_pRemotePlay, m_pLocalPlay);
    m_pRemoteList = new CUI_PopListWnd(this);
}

CUI_RightUIContainer::~CUI_RightUIContainer()
{
    // Panes left when the window was never created or destroyed.
    *m_alive = false;
    for (CUI_VideoWnd* p : m_lstPanes)
        CUI_VideoWnd::Release(p);
    DestroyPlayback();
    delete m_pRemotePlay;
    delete m_pLocalPlay;
    delete m_pReplayBar;
    delete m_pLocalBar;
    if (m_pRemoteList && m_pRemoteList->IsCreate())
        m_pRemoteList->Destroy(0, TRUE);
    delete m_pRemoteList;
    DeleteCriticalSection(&m_csMap);
    DeleteCriticalSection(&m_csList);
    DeleteCriticalSection(&m_csPageA);
    DeleteCriticalSection(&m_csPageB);
    DeleteCriticalSection(&m_csPool);
}

LRESULT CUI_RightUIContainer::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        if (code == XWND_EVENT_CREATE)
            return OnContainerCreate(wParam, lParam);
        if (code == XWND_EVENT_DESTROY) {
            OnContainerDestroy();
            return 0;
        }
        if (code == XWND_EVENT_TIMER && (wParam == POLL_TIMER_FILL || wParam == POLL_TIMER_SWAP)) {
            if (wParam == POLL_TIMER_FILL)
                OnFillTimer();
            else
                OnSwapTimer();
            return 0;
        }
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    if (code == CTRL_EVENT_RESIZED && (ctrl == m_pRectCenter || ctrl == m_pRectCenter1)) {
        OnAreaResized();
        return 0;
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

int CUI_RightUIContainer::OnContainerCreate(UINT wParam, LONG lParam)
{
    XWnd::OnCreate(wParam, lParam);
    // The panes are windows of their own (the players and the idle pictures
    // draw there): the panel's painting, and its controls' redraws through
    // the window's DC, must leave them alone.
    if (HWND h = GetSafeHwnd())
        SetWindowLongW(h, GWL_STYLE, GetWindowLongW(h, GWL_STYLE) | WS_CLIPCHILDREN);
    // Before its areas are looked up: their resize events find nothing to lay out yet.
    SizePageToCreateRect(*this);
    ServeOperatorDuringStart();
    CFrame* page = GetFrame();
    if (page) {
        m_pRectCenter = page->GetCtrlByName(L"Rect_Center");
        m_pRectCenter1 = page->GetCtrlByName(L"Rect_Center1");
        m_pRectBottom1 = page->GetCtrlByName(L"Rect_Bottom1");
        m_pRectBottom = page->GetCtrlByName(L"Rect_Bottom");
        m_pRectBottom2 = page->GetCtrlByName(L"Rect_Bottom2");
    }
    if (m_pRectBottom) {
        RECT rc = m_pRectBottom->GetCtrlRect();
        if (!m_toolbar.Create(L"Tp_QuillonContainerRealToolBar", this, nullptr, &rc, kChildFrameStyle, 0, FALSE))
            CLogWriter::WriteFormat(L"Right panel: the live toolbar could not be made");
    }
    ServeOperatorDuringStart();
    CreatePlayback();
    m_pCurPage = &m_pageA;
    m_pNextPage = &m_pageB;
    // The grid's panes are made one at a time, the operator served between
    // them; the grid takes them from the pool.
    for (int i = 0; i < 9; ++i) {
        ServeOperatorDuringStart();
        CUI_VideoWnd* pane = NewPane();
        CScopedCS<CRITICAL_SECTION> p(&m_csPool);
        m_pool.push_back(pane);
    }
    ServeOperatorDuringStart();
    SetGrid(3);
    ServeOperatorDuringStart();
    if (m_pRemoteList->Create(L"Cons_RemoteVideoList", this, nullptr, nullptr, 0x820B0000, 0, FALSE)) {
        m_pRemoteList->KillTimer(REMOTE_LIST_TIMER);
        m_pRemoteList->ShowWindow(SW_HIDE);
    } else {
        CLogWriter::WriteFormat(L"Right panel: the remote recording list could not be made");
    }
    RegisterPanelMsg(this);
    ServeOperatorDuringStart();
    LoadSdksAndSettings();
    return 0;
}

void CUI_RightUIContainer::LoadSdksAndSettings()
{
    {
        // The libraries' start-up calls the platform: off the user-interface
        // thread, and after the platform's end of a module before this one.
        CLogWriter::WriteFormat(L"Right panel: the platform's libraries start");
        RunOffUiThread(
            [] {
                CScopedCS<CRITICAL_SECTION> sdk(SdkStartLock());
                if (g_bVendorSdkLoaded)
                    return;
                // A vendor whose library is missing stays unusable; the others work.
                if (!LoadHikOldSdk())
                    CLogWriter::WriteFormat(L"Right panel: the vehicle-client SDK did not load");
                if (!LoadDahuaSdk())
                    CLogWriter::WriteFormat(L"Right panel: the Dahua SDK did not load");
                if (!LoadHikSdk())
                    CLogWriter::WriteFormat(L"Right panel: the PPV SDK did not load");
                if (!LoadHik8590Sdk())
                    CLogWriter::WriteFormat(L"Right panel: the standard-client SDK did not load");
                // Set by the thread that loaded them: a start the platform
                // holds past the bound still ends as one (the tree waits for it).
                InstallDriverHooks();
                g_bVendorSdkLoaded = 1;
            },
            kModuleWaitBoundMs, "the platform holds a library's start-up");
    }
    ServeOperatorDuringStart();
    // The local database's and the settings file's reads take long enough to
    // be felt: off the user-interface thread too, what they read applied here.
    // Shared with the thread: past the bound it may still write there.
    struct Stored
    {
        std::vector<tagDeviceIP> servers;
        CUserSetMap db, file;
        std::vector<std::string> hkOld;
    };
    std::shared_ptr<Stored> stored = std::make_shared<Stored>();
    const std::wstring setFile = UserSetFilePath();
    if (!RunOffUiThread(
            [stored, setFile] {
                if (CDBQuillon* dbq = CDBQuillon::m_pInstance) {
                    dbq->GetDeviceIP(stored->servers);
                    dbq->LoadUserSet(stored->db);
                    dbq->GetHKOldLTDevID(stored->hkOld);
                }
                ::ReadUserSetFile(setFile, stored->file);
            },
            kModuleWaitBoundMs, "the local database's reads do not end")) {
        CLogWriter::WriteFormat(L"Right panel: the local database was not read within %lu ms; its servers and "
                                L"settings are not applied", kModuleWaitBoundMs);
        return;
    }
    CDeviceManager& dm = GetDeviceManager();
    for (const tagDeviceIP& s : stored->servers) {
        switch (s.nKind) {
        case 1:
            dm.SetHikServer(s.strServer);
            dm.SetHikServer2(s.strServer2);
            dm.m_nHikPort = s.nPort1;
            dm.m_nHikPort2 = s.nPort2;
            dm.m_nHikPort3 = s.nPort3;
            dm.m_nHikPort4 = s.nPort4;
            dm.SetHikUser(s.strUser);
            dm.SetHikPassword(s.strPassword);
            break;
        case 2:
            dm.SetDahuaServer(s.strServer);
            dm.SetDahuaServer2(s.strServer2);
            dm.m_nDahuaPort = s.nPort1;
            dm.m_nDahuaPort2 = s.nPort2;
            dm.SetDahuaUser(s.strUser);
            dm.SetDahuaPassword(s.strPassword);
            break;
        case 3:
            dm.SetHikOldServer(s.strServer);
            dm.SetHikOldServer2(s.strServer2);
            dm.m_nHikOldPort = s.nPort1;
            break;
        case 4:
            dm.SetHik8590Server(s.strServer);
            dm.SetHik8590Server2(s.strServer2);
            dm.m_nHik8590Port = s.nPort1;
            dm.m_nHik8590Port2 = s.nPort2;
            dm.SetHik8590User(s.strUser);
            dm.SetHik8590Password(s.strPassword);
            break;
        default:
            break;
        }
    }
    ApplyUserSettings(stored->db, stored->file);
    g_vecHKOldLTDevID = stored->hkOld;
}

void CUI_RightUIContainer::ReadUserSetFile(CUserSetMap& map) { ::ReadUserSetFile(UserSetFilePath(), map); }

void CUI_RightUIContainer::OnContainerDestroy()
{
    XWnd::OnDestroy(0, 0);
    if (g_nViewMode == VIEW_MODE_LIVE || g_nOtherViewMode == VIEW_MODE_LIVE)
        OnPanelMsg(PANEL_MSG_STOP_ALL, 0, 0);
    // The playback panes' workers are let go with their windows; what they
    // play is stopped with the devices below, off the user-interface thread,
    // after a worker still inside a platform call has come back.
    DestroyPlayback();
    if (g_nViewMode == VIEW_MODE_POLLING || g_nOtherViewMode == VIEW_MODE_POLLING)
        OnPanelMsg(PANEL_MSG_STOP_POLLING, 0, 0);
    // Queued timer messages find no list and do nothing.
    m_pPolling = nullptr;
    KillTimer(POLL_TIMER_FILL);
    KillTimer(POLL_TIMER_SWAP);
    // Full screen must not outlive the panel: the task bar comes back.
    if (m_bTaskBarHidden)
        ShowTaskBar(true);
    g_bGridFullScreen = 0;
    std::list<CUI_VideoWnd*> panes;
    {
        CScopedCS<CRITICAL_SECTION> g(&m_csList);
        panes.swap(m_lstPanes);
    }
    {
        CScopedCS<CRITICAL_SECTION> a(&m_csPageA), b(&m_csPageB), p(&m_csPool), m(&m_csMap);
        m_pageA.clear();
        m_pageB.clear();
        m_pool.clear();
        m_mapPanes.clear();
    }
    m_pSelected = nullptr;
    for (CUI_VideoWnd* p : panes)
        CUI_VideoWnd::Release(p);
    if (m_pRemoteList->IsCreate())
        m_pRemoteList->Destroy(0, TRUE);
    // A module opened again while the platform still holds this end (past
    // its bound) shares the platform's login with it: its tree waits for the
    // libraries loaded anew, which comes only after this end is over.
    g_bVendorSdkLoaded = 0;
    // The logouts and the streams' closes are the platform's calls, which may
    // take as long as it likes: never on the user-interface thread.
    RunOffUiThread(
        [] {
            // After a start the platform held past its bound, not beside it.
            CScopedCS<CRITICAL_SECTION> sdk(SdkStartLock());
            UnloadHik8590Platform();
            RemoveDriverHooks();
            GetDeviceManager().ReleaseAllDevices();
            g_bVendorSdkLoaded = 0;
        },
        WaitBoundMs(), "the platform holds its logout or a stream's close");
}

void CUI_RightUIContainer::OnAreaResized()
{
    if (m_bShown) {
        XWnd::ShowWindow(SW_SHOW);
        ShowMode();
    } else {
        ShowPanel(0);
    }
}

void CUI_RightUIContainer::ShowPanel(int show)
{
    if (IsCreate())
        XWnd::ShowWindow(show ? SW_SHOW : SW_HIDE);
    if (show) {
        m_bShown = 1;
        ShowMode();
        return;
    }
    m_bShown = 0;
    // The host window does not hide the native windows placed over it.
    auto hide = [](CUI_VideoWnd* p) {
        if (p->m_hWnd)
            p->ShowWindow(SW_HIDE);
    };
    {
        CScopedCS<CRITICAL_SECTION> a(&m_csPageA), b(&m_csPageB), p(&m_csPool);
        for (CUI_VideoWnd* x : m_pageA) hide(x);
        for (CUI_VideoWnd* x : m_pageB) hide(x);
        for (CUI_VideoWnd* x : m_pool) hide(x);
    }
    if (m_toolbar.IsCreate())
        m_toolbar.ShowWindow(SW_HIDE);
    HidePlayback();
    ShowRemoteList(false);
}

CUI_VideoWnd* CUI_RightUIContainer::NewPane()
{
    HWND host = GetSafeHwndEx();
    CUI_VideoWnd* pane = new CUI_VideoWnd;
    pane->m_pOwner = this;
    pane->m_pContainer = this;
    pane->m_hHostWnd = host ? GetAncestor(host, GA_ROOT) : nullptr;
    // Made a child of the host at once: a visible top-level window turned
    // into a child costs a round trip to the window system per pane.
    RECT rc = {0, 0, 16, 16};
    pane->Create(host, &rc, nullptr, kPaneStyle);
    if (!pane->m_hWnd)
        CLogWriter::WriteFormat(L"Right panel: a video pane could not be made");
    CScopedCS<CRITICAL_SECTION> g(&m_csList);
    m_lstPanes.push_back(pane);
    return pane;
}

void CUI_RightUIContainer::ShowMode(int)
{
    m_nShownMode = g_nViewMode;
    if (!m_pRectCenter || g_nViewMode < 1 || g_nViewMode > 4)
        return;
    const int n = g_nGridSize < 1 ? 1 : g_nGridSize > 3 ? 3 : g_nGridSize;
    auto hidePane = [](CUI_VideoWnd* p) {
        if (p->m_hWnd)
            p->ShowWindow(SW_HIDE);
    };
    if (!IsLiveViewMode(g_nViewMode)) {
        CScopedCS<CRITICAL_SECTION> a(&m_csPageA), b(&m_csPageB), p(&m_csPool);
        for (CUI_VideoWnd* x : m_pageA) hidePane(x);
        for (CUI_VideoWnd* x : m_pageB) hidePane(x);
        for (CUI_VideoWnd* x : m_pool) hidePane(x);
        if (m_toolbar.IsCreate())
            m_toolbar.ShowWindow(SW_HIDE);
        LayoutPlayback(g_nViewMode);
        // The remote list stays over the remote pane; other modes close it.
        if (g_nViewMode == VIEW_MODE_REMOTE_REPLAY) {
            if (m_pRemoteList->IsCreate() && ::IsWindowVisible(m_pRemoteList->GetSafeHwnd()))
                PlaceRemoteList();
        } else {
            ShowRemoteList(false);
        }
        return;
    }
    HidePlayback();
    std::vector<std::pair<CUI_VideoWnd*, RECT>> cells;
    {
        CScopedCS<CRITICAL_SECTION> cur(CurLock());
        std::vector<CUI_VideoWnd*>& page = *m_pCurPage;
        while ((int)page.size() < n * n) {
            CUI_VideoWnd* pane = nullptr;
            {
                CScopedCS<CRITICAL_SECTION> p(&m_csPool);
                if (!m_pool.empty()) {
                    pane = m_pool.front();
                    m_pool.pop_front();
                }
            }
            if (!pane)
                pane = NewPane();
            page.push_back(pane);
        }
        while ((int)page.size() > n * n) {
            int i = (int)page.size() - 1;
            while (i >= 0 && !page[i]->m_bIdle)
                --i;
            if (i < 0)
                break;   // SetGrid only shrinks when enough panes are free
            CUI_VideoWnd* pane = page[i];
            page.erase(page.begin() + i);
            if (pane == m_pSelected) {
                m_pSelected = nullptr;
                pane->m_bSelected = 0;
                pane->RedrawBorder();
            }
            CScopedCS<CRITICAL_SECTION> p(&m_csPool);
            m_pool.push_back(pane);
        }
        RECT area;
        if (g_bGridFullScreen) {
            GetWindowRect(GetDesktopWindow(), &area);
        } else {
            area = m_pRectCenter->GetCtrlRect();
            if (m_pRectBottom1) {
                RECT b1 = m_pRectBottom1->GetCtrlRect();
                area.bottom += b1.bottom - b1.top;
            }
        }
        const int w = (area.right - area.left) / n, h = (area.bottom - area.top) / n;
        for (int i = 0; i < (int)page.size(); ++i) {
            const int c = i % n, r = i / n;
            RECT rc;
            rc.left = area.left + w * c;
            rc.top = area.top + h * r;
            rc.right = c == n - 1 ? area.right : rc.left + w;
            rc.bottom = r == n - 1 ? area.bottom : rc.top + h;
            CUI_VideoWnd* pane = page[i];
            pane->m_nNumber = i + 1;
            pane->m_bRepaint = 1;
            cells.push_back(std::make_pair(pane, rc));
        }
    }
    // The panes' windows are placed one at a time: in a start each is a step
    // of its own (the pages change on this thread only).
    for (const auto& cell : cells) {
        ServeOperatorDuringStart();
        CUI_VideoWnd* pane = cell.first;
        if (pane->m_hWnd) {
            RECT rc = cell.second;
            pane->MoveWindow(&rc, TRUE);
            pane->ShowWindow(SW_SHOW);
            pane->Repaint();
        }
    }
    {
        CScopedCS<CRITICAL_SECTION> nx(NextLock()), p(&m_csPool);
        for (CUI_VideoWnd* x : *m_pNextPage) hidePane(x);
        for (CUI_VideoWnd* x : m_pool) hidePane(x);
    }
    if (m_toolbar.IsCreate())
        m_toolbar.ShowWindow(SW_SHOW);
    ShowRemoteList(false);
}

void CUI_RightUIContainer::SetGrid(int n)
{
    if (!m_pCurPage || n < 1 || n > 3)
        return;
    int busy = 0;
    {
        CScopedCS<CRITICAL_SECTION> g(CurLock());
        for (CUI_VideoWnd* p : *m_pCurPage)
            busy += p->m_bIdle ? 0 : 1;
    }
    if (n * n >= busy) {
        g_nGridSize = n;
        ShowMode();
    } else {
        ShowBoxAfterDelivery(BoxOwner(), QuillonLang(L"Msg_Box_5"), nullptr, MSGBOX_MODE_OK, m_alive);
    }
}

XWnd* CUI_RightUIContainer::BoxOwner()
{
    XWnd* parent = GetParentXWnd();
    return parent ? parent : this;
}

int CUI_RightUIContainer::OnPanelMsg(int code, unsigned int wParam, int lParam)
{
    switch (code) {
    case PANEL_MSG_CHANNEL_STATE:
    case PANEL_MSG_LOCAL_LIST_NAV:
        // Relayed to the tree and the lists, never back here.
        BroadcastPanelMsg(this, code, wParam, lParam);
        return 0;
    case PANEL_MSG_PANE_RELEASED:
        if (lParam) {
            CScopedCS<CRITICAL_SECTION> g(&m_csMap);
            m_mapPanes.erase(std::make_pair((VehicleEntry*)(intptr_t)lParam, PanelParamChannel(wParam)));
        }
        return 0;
    case PANEL_MSG_START_MONITOR:
        StartMonitor(wParam, lParam);
        return 0;
    case PANEL_MSG_STOP_MONITOR:
    case PANEL_MSG_SOUND:
    case PANEL_MSG_CAPTURE:
    case PANEL_MSG_START_RECORD:
    case PANEL_MSG_STOP_RECORD:
    case PANEL_MSG_SWITCH_STREAM:
    case PANEL_MSG_TALK:
        PaneOperation(code, wParam, lParam);
        return 0;
    case PANEL_MSG_SELECT_PANE:
        SelectPane((CUI_VideoWnd*)(intptr_t)lParam);
        return 0;
    case PANEL_MSG_STOP_ALL:
        StopAll();
        return 0;
    case PANEL_MSG_START_POLLING:
        StartPolling((PollingList*)(intptr_t)lParam);
        return 0;
    case PANEL_MSG_STOP_POLLING:
        StopPolling();
        return 0;
    case PANEL_MSG_OPEN_REMOTE_LIST: {
        // The vehicle is read now; the rest may ask a question, which runs
        // after the delivery with the bus free.
        IBusInfo* bus = (IBusInfo*)(intptr_t)lParam;
        if (!bus || !m_pLeft)
            return 0;
        tagBusBasicInfo info = {};
        if (FAILED(bus->GetBusBasicInfo(&info)))
            return 0;
        const std::string plate(info.szBusBrand, strnlen(info.szBusBrand, sizeof(info.szBusBrand)));
        const std::string code(info.szVideoDeviceCode,
                               strnlen(info.szVideoDeviceCode, sizeof(info.szVideoDeviceCode)));
        const int channel = PanelParamChannel(wParam);
        std::shared_ptr<bool> alive = m_alive;
        if (!PostToUiThread([this, alive, plate, code, channel]() {
                if (*alive)
                    OpenRemoteList(plate, code, channel);
            }))
            OpenRemoteList(plate, code, channel);
        return 0;
    }
    case PANEL_MSG_PLAY_LOCAL_FILE:
        RunPlaybackCommand(LOCAL_CMD_PLAY, (INT_PTR)lParam);
        return 0;
    case PANEL_MSG_STOP_LOCAL_FILE:
        RunPlaybackCommand(LOCAL_CMD_STOP, (INT_PTR)lParam);
        return 0;
    default:
        return 0;
    }
}

void CUI_RightUIContainer::ToggleFullScreen()
{
    g_bGridFullScreen = g_bGridFullScreen ? 0 : 1;
    std::vector<CUI_VideoWnd*> all;
    {
        CScopedCS<CRITICAL_SECTION> a(&m_csPageA), b(&m_csPageB), p(&m_csPool);
        all.insert(all.end(), m_pageA.begin(), m_pageA.end());
        all.insert(all.end(), m_pageB.begin(), m_pageB.end());
        all.insert(all.end(), m_pool.begin(), m_pool.end());
    }
    if (g_bGridFullScreen && g_nGridSize == 1) {
        std::vector<CUI_VideoWnd*> page = CurrentPage();
        g_bGridFullScreen = 0;
        if (!page.empty())
            page.front()->ToggleFullScreen();
        return;
    }
    HWND host = GetSafeHwndEx();
    for (CUI_VideoWnd* p : all) {
        if (!p->m_hWnd)
            continue;
        if (g_bGridFullScreen) {
            SetWindowLongW(p->m_hWnd, GWL_STYLE, kPanePopupStyle);
            ::SetParent(p->m_hWnd, nullptr);
        } else {
            ::SetParent(p->m_hWnd, host);
            SetWindowLongW(p->m_hWnd, GWL_STYLE, kPaneStyle);
        }
    }
    ShowTaskBar(!g_bGridFullScreen);
    ShowMode();
}
