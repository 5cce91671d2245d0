/*
 * Builds and runs the tree of departments, vehicles and video channels from which the operator
 * starts live video, recording, talk and polling. At creation one thread may gather the vehicles
 * that have a video device so that their channel names can be queried, while another waits for
 * those names and the vendor libraries and then sends the shell a request; LoadTree runs when
 * Notify receives kind 0xA900. Worker and receive threads leave the controls alone and post
 * WM_TREE_ messages to a message-only window, whose PostProc does the work on the UI thread. A
 * loaded vehicle has a VehicleEntry, found under m_csVehicles, whose channel states are read under
 * the entry's own lock. Operator commands leave as panel messages that carry the entry, and
 * channel changes come back through OnPanelMsg as icon updates. Threads have to end before the
 * entries, events and locks they use are released, which is the order StopThreads and
 * ReleaseVehicles keep.
 */
#include "UI_BusTree.h"

#include <process.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "ChannelNameCore.h"
#include "DeviceManager.h"
#include "page/Frame.h"
#include "LogWriter.h"
#include "OverlayStatusCache.h"
#include "ModuleInterface.h"
#include "PluginUi.h"
#include "ProductUtility.h"
#include "QuillonModule.h"
#include "ScopedCS.h"
#include "UI_Containers.h"
#include "UI_List.h"
#include "UI_MessageBox.h"
#include "UI_SetChannelName.h"
#include "UserSettings.h"
#include "XApp.h"
#include "bus/BusInfo.h"
#include "common/CommonMethod.h"
#include "ctrls/CtrlRadio.h"
#include "ctrls/CtrlRelTree.h"
#include "fleet/BaseBusInfo.h"
#include "fleet/BuildTreeInterfaces.h"
#include "rfc/RemoteFuncMgr.h"
#include "rfc/client/ClientRecords.h"
#include "session/BaseLoginInfo.h"

namespace {

const DWORD kChildStyle = 0x50000000;
// How often OnReplyTimer looks at a pending name query. A limit is therefore noticed up to one
// period late: 30 s of silence is acted on between 30 and 35 s.
const UINT kReplyPeriodMs = 5000;
const UINT kRowLogPeriodMs = 500;     // looks whether the loaded tree is on the screen yet
// Applies while nothing has been received for the pending pack, counted from m_dwRequestTick. Once
// data has come in, kSilenceLimitMs counts from the last receipt instead.
const DWORD kFirstAnswerLimitMs = 60000;
const DWORD kSilenceLimitMs = 30000;
// Used when the settings file holds no colour. Its three bytes are equal, so it is the same grey
// in either byte order.
const int kDefaultChannelColor = 0xA0A0A0;

// Posted to the tree's message-only window.
enum
{
    // PostProc accepts the range from this first message to WM_TREE_ROW_TIMER, so a new message
    // belongs between the two. One added after the last would go to DefWindowProcW unhandled.
    WM_TREE_VEHICLE_ICON = WM_APP + 0x31,   // wParam IBusInfo*
    WM_TREE_CHANNEL_ICONS,                  // wParam VehicleEntry*, lParam channel
    WM_TREE_LOADING,                        // wParam 1 show / 0 hide, lParam the text key
    WM_TREE_RELABEL,
    WM_TREE_REPLY_TIMER,                    // wParam 1 start / 0 kill
    WM_TREE_RESEND,
    WM_TREE_ONLINE_RESULT,                  // wParam IBusInfo*, lParam 1 online
    WM_TREE_ROW_TIMER,                      // a load ended: look for the first shown vehicle row
};

const wchar_t kPostClass[] = L"QuillonBusTreePost";

// Live trees, for the answers that arrive on the receive thread after a tree
// may have gone; held while an answer is handled so destruction waits.
CRITICAL_SECTION* TreesLock()
{
    // Made on first use and not deleted, so an answer that comes in late can still enter it
    // whatever trees have been destroyed by then.
    static CRITICAL_SECTION* cs = [] {
        CRITICAL_SECTION* c = new CRITICAL_SECTION;
        InitializeCriticalSection(c);
        return c;
    }();
    return cs;
}
std::set<CUI_BusTree*>& LiveTrees()
{
    // Membership is what makes the tree pointer stored in a request usable: ChannelNameAnswer
    // compares the pointer with this set before it reads through it.
    static std::set<CUI_BusTree*> trees;
    return trees;
}

// Takes over the string and frees it, so the caller must not use b afterwards. A null gives an
// empty text. A BSTR can carry zeros inside its length, so the copy is cut at the first one: a
// length of 6 holding "A123" and two zeros becomes "A123".
std::wstring TakeBstr(BSTR b)
{
    std::wstring s = b ? std::wstring(b, SysStringLen(b)) : std::wstring();
    if (b)
        SysFreeString(b);
    const size_t z = s.find(L'\0');
    if (z != std::wstring::npos)
        s.resize(z);
    return s;
}

// Reads a fixed-size field that may fill its whole length without a terminator, so at most max
// bytes are looked at. The bytes are in the process's ANSI code page; the first conversion call
// only measures, as two bytes may make one character.
std::wstring FromAnsi(const char* text, size_t max)
{
    size_t n = 0;
    while (n < max && text[n])
        ++n;
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered before the
    // call.
    if (!n)
        return std::wstring();
    const int w = MultiByteToWideChar(CP_ACP, 0, text, (int)n, nullptr, 0);
    std::wstring out(w > 0 ? w : 0, L'\0');
    if (w > 0)
        MultiByteToWideChar(CP_ACP, 0, text, (int)n, &out[0], w);
    return out;
}

// Blank text gives an empty string, which is how MakeLabel recognises a number made of spaces. For
// " 12 ", a is 1 and b is 2, so two characters are kept.
std::wstring Trim(const std::wstring& s)
{
    const size_t a = s.find_first_not_of(L" \t\r\n");
    if (a == std::wstring::npos)
        return std::wstring();
    const size_t b = s.find_last_not_of(L" \t\r\n");
    return s.substr(a, b - a + 1);
}

std::wstring ImagesPath(const std::wstring& file)
{
    ProductUtility pu;
    return pu.GetPath(ProductUtility::PATH_LAYOUT_IMAGES, file);
}

// Looks at the low byte of the kind. An unlisted kind gives an empty name, and AddDepartment then
// adds the row without an image. Kind 5 is used by AddVehicle for the channel rows.
std::wstring DepartmentIcon(int kind)
{
    switch (kind & 0xFF) {
    case 0: return L"TreeIcon\\Common\\tree_bus.png";
    case 1: return L"TreeIcon\\Common\\tree_department.png";
    case 2: return L"TreeIcon\\Common\\tree_company.png";
    case 3: return L"TreeIcon\\Common\\tree_institution.png";
    case 5: return L"TreeIcon\\Common\\tree_channel.png";
    default: return std::wstring();
    }
}

// The record is zeroed first, so a null vehicle, or a call that fills in nothing, reads as one
// with an empty device code. Callers take that as a vehicle without video and skip it.
tagBusBasicInfo BasicInfo(IBusInfo* bus)
{
    tagBusBasicInfo info;
    memset(&info, 0, sizeof(info));
    if (bus)
        bus->GetBusBasicInfo(&info);
    return info;
}

// The code may occupy the whole field with no terminating zero, so the scan is bounded by the
// field's size.
std::string DeviceCode(const tagBusBasicInfo& info)
{
    size_t n = 0;
    while (n < sizeof(info.szVideoDeviceCode) && info.szVideoDeviceCode[n])
        ++n;
    return std::string(info.szVideoDeviceCode, n);
}

// The shell's main window: the top of the window this tree is shown in.
HWND ShellWindow(XWnd* wnd)
{
    HWND h = wnd->GetSafeHwndEx();
    return h ? GetAncestor(h, GA_ROOT) : nullptr;
}

// itemData is the command number that BuildMenu gave the item; the vehicle and channel it applies
// to are kept in m_pMenuBus and m_nMenuChannel.
int MenuCallback(void* owner, int itemData, int, int)
{
    static_cast<CUI_BusTree*>(owner)->RunCommand(itemData);
    return 0;
}

// The key is the one RebuildSearchList stored with the item, which is also the value of the tree
// row, so it can be handed to GoToNode directly. A key of 0 stands for no row.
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

// All that the online test needs, copied so that its thread does not touch the tree or the
// vehicle. pBus is merely carried along: PostProc looks it up with FindEntry before using it,
// since a reload may have removed the vehicle meanwhile.
struct OnlineJob
{
    HWND hPost;
    IBusInfo* pBus;
    std::string strCode;
};

// Runs the online test away from the UI thread, which would otherwise stand still until the device
// query returns. The thread owns the job and deletes it.
unsigned __stdcall OnlineProc(void* p)
{
    OnlineJob* job = static_cast<OnlineJob*>(p);
    const bool online = GetDeviceManager().IsDeviceOnline(job->strCode);
    // Posting fails once StopThreads has destroyed the message window. The result is then dropped,
    // as no tree is left to act on it.
    if (!PostMessageW(job->hPost, WM_TREE_ONLINE_RESULT, (WPARAM)job->pBus, online ? 1 : 0))
        CLogWriter::WriteFormat(L"CUI_BusTree: the tree closed before the online test ended");
    delete job;
    return 0;
}

// The overlay lines of one vehicle from its current data.
void RefreshOverlay(IBusInfo* bus)
{
    if (!bus)
        return;
    const tagBusBasicInfo b = BasicInfo(bus);
    OverlayStatusData d;
    d.strDeviceCode = DeviceCode(b);
    // The device code is what identifies the cached record, so a vehicle without one has no
    // overlay to update.
    if (d.strDeviceCode.empty())
        return;
    // The buffer has 1000 zeroed bytes and the call is told 999, which leaves a zero at the end
    // for the string built from it.
    std::vector<unsigned char> road(1000, 0);
    bus->GetRoadPosition_C(road.data(), 999);
    d.strAddress = std::string((const char*)road.data());
    size_t n = 0;
    // The driver field is read to 10 bytes at most, the same bound RebuildSearchList uses, and may
    // lack a terminator.
    while (n < 10 && b.szDriver[n])
        ++n;
    d.strDriver.assign(b.szDriver, n);
    tagDepartmentInfo* dep = nullptr;
    bus->GetDepBasicInfo(&dep);
    if (dep) {
        n = 0;
        while (n < sizeof(dep->szName) && dep->szName[n])
            ++n;
        d.strDepartment.assign(dep->szName, n);
    }
    double speed = 0;
    bus->GetSpeed(&speed);
    // Speed is kept in tenths and the cast cuts off the remainder: 45.5 becomes 455, and 45.58
    // becomes 455 as well.
    d.nSpeedX10 = (int)(speed * 10);
    BSTR plate = nullptr;
    bus->GetBusBrand(&plate);
    d.strPlate = QuillonToAnsi(TakeBstr(plate));
    std::string temp;
    // The text has four parts joined by commas, so a part's place tells which probe it belongs to.
    // A probe without a valid reading keeps its place with the "Wu" text: if just probe 1 reads 5,
    // the second part is 5 with the unit and the other three are that text.
    for (int probe = 0; probe < 4; ++probe) {
        unsigned char valid = 0;
        bus->IsTempertureEffect(probe, &valid);
        std::string part;
        if (valid) {
            short degrees = 0;
            bus->GetTemperture(probe, &degrees);
            part = std::to_string(degrees) + QuillonToAnsi(QuillonLang(L"Temperature_Unit"));
        } else {
            part = QuillonToAnsi(QuillonLang(L"Wu"));
        }
        temp += (probe ? "," : "") + part;
    }
    d.strTemperature = temp;
    GetOverlayStatusCache().Update(d);
}

}  // namespace

// Sets fields and creates the locks; windows, events and threads wait for OnTreeCreate. Until
// SetSession is called the tree uses the module's own login and settings. Label mode 1 shows the
// plate alone. A null module id falls back to kQuillonModuleId.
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
    // The locks are deleted last because both StopThreads and this call enter them. After a normal
    // OnTreeDestroy the two run a second time and find null handles and empty containers.
    ReleaseVehicles();
    DeleteCriticalSection(&m_csVehicles);
    DeleteCriticalSection(&m_csChecked);
    DeleteCriticalSection(&m_csVideo);
}

// Call before the window is created: the threads started in OnTreeCreate read the login and
// settings through Login() and Settings(). Afterwards the given pointers are used even if they are
// null, with no return to the module's own session.
void CUI_BusTree::SetSession(ILoginInfo* login, CSystemSettingData* settings)
{
    m_pLogin = login;
    m_pSettings = settings;
    m_bOwnSession = false;
}

ILoginInfo* CUI_BusTree::Login() const { return m_bOwnSession ? QuillonLoginInfo() : m_pLogin; }
CSystemSettingData* CUI_BusTree::Settings() const { return m_bOwnSession ? QuillonSystemSetting() : m_pSettings; }

// Gives null when there is no login or when it is not a CBaseLoginInfo; the callers then leave the
// name query alone.
CRemoteFuncMgr* CUI_BusTree::RemoteFuncMgr() const
{
    CBaseLoginInfo* base = dynamic_cast<CBaseLoginInfo*>(Login());
    return base ? base->GetRemoteFuncMgr() : nullptr;
}

// The flag lives in the settings object, so trees that share the settings share it, and a tree
// created after the names arrived starts no query. WaitTreeDataProc holds back the load request
// until this is true; without settings it stays false.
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

// Lets worker threads hand work to the UI thread without waiting for it. Messages sent when there
// is no message window are dropped, and those still queued go when the window is destroyed.
void CUI_BusTree::Post(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (m_hPostWnd)
        PostMessageW(m_hPostWnd, msg, wParam, lParam);
}

// Runs on the thread that created the message window, which is the UI thread. Pointers in the
// parameters may be out of date by the time a message is handled, so the handlers look them up
// among the loaded vehicles or entries.
LRESULT CALLBACK CUI_BusTree::PostProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CUI_BusTree* self = reinterpret_cast<CUI_BusTree*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    // While CreateWindowExW runs the user data is not yet set, so the creation messages arrive
    // with a null self and get the default handling.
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
    // RefreshProc posts the loading text before this message, and posted messages keep their
    // order, so hiding the overlay here ends what that message began.
    case WM_TREE_RELABEL:
        self->Relabel();
        self->ShowLoading(nullptr, 0);
        break;
    case WM_TREE_REPLY_TIMER:
        if (wParam) {
            // An id is drawn from the shared counter when no reply timer is running. If one is,
            // SetTimer with the same id starts its period again, so a repeated request does not
            // create a second timer.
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
        // The vehicle may have gone in a reload while its device was being asked; the answer then
        // has no effect.
        if (!entry)
            break;
        if (!lParam) {
            ShowMessageBox(self, QuillonLang(L"Msg_Box_1"), QuillonLang(L"Msg_Box_Hint"), 0, 0);
            break;
        }
        RefreshOverlay(bus);
        // The idle channels are listed first and started after the lock is released, so no panel
        // message goes out while entry->cs is held. With channels 1 to 4 and channel 2 live, 1, 3
        // and 4 are started.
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

LRESULT CUI_BusTree::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    // A null control marks an event of the window itself, such as creation, destruction or a
    // timer. Events from controls carry the control and are sorted further down.
    if (!ctrl) {
        switch (code) {
        case XWND_EVENT_CREATE:
            return OnTreeCreate(wParam, lParam);
        case XWND_EVENT_DESTROY:
            OnTreeDestroy();
            return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
        case XWND_EVENT_TIMER:
            if (m_nReplyTimer && wParam == m_nReplyTimer) {
                OnReplyTimer();
                return 0;
            }
            if (m_nRowTimer && wParam == m_nRowTimer) {
                // The timer repeats until the function returns true, either because it has logged
                // a row or because it has nothing more to wait for.
                if (LogFirstShownVehicleRow()) {
                    KillTimer(m_nRowTimer);
                    m_nRowTimer = 0;
                }
                return 0;
            }
            break;
        default:
            break;
        }
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    // The radio reports a new choice once it is checked (its click event
    // comes before the check moves, and a click on the checked item changes nothing).
    if (ctrl == (CHMICtrlBase*)m_pRadioMonitor && code == CTRL_EVENT_RADIOCHECK) {
        // SetCheck raises the same event as the operator does. The guard marks such a change as
        // the tree's own, so it is swallowed here without asking the question again.
        if (m_bRadioGuard) {
            m_bRadioGuard = 0;
            return 0;
        }
        // Item 0 of the radio is live monitoring and item 1 is polling. Both directions ask first,
        // as the running video is stopped by the change.
        const bool polling = (int)wParam == 1;
        const int answer = ShowMessageBox(this, QuillonLang(polling ? L"Msg_Box_7" : L"Msg_Box_6"),
                                          QuillonLang(L"Msg_Box_Hint"), 1, 0);
        if (answer != 1) {
            // The operator declined, so the radio goes back to the item it came from. The guard
            // has to be set before SetCheck, whose event would otherwise ask about the opposite
            // change.
            m_bRadioGuard = 1;
            m_pRadioMonitor->SetCheck(polling ? 0 : 1);
            return 0;
        }
        if (polling) {
            BroadcastPanelMsg(this, PANEL_MSG_STOP_ALL, 0, 0);
        } else if (g_bPolling) {
            EndPolling();
        }
        // The left panel lays itself out for the mode and tells the right one.
        const int mode = polling ? VIEW_MODE_POLLING : VIEW_MODE_LIVE;
        if (CUI_LeftUIContainer* left = dynamic_cast<CUI_LeftUIContainer*>(GetParentXWnd()))
            left->SetMode(mode);
        else
            g_nViewMode = mode;
        return 0;
    }
    if (ctrl == (CHMICtrlBase*)m_pRadioMonitor && code == CTRL_EVENT_CLICK)
        return 0;
    if (ctrl == m_pBtnTreeSet && code == CTRL_EVENT_CLICK) {
        // The chooser object is created once and kept for later clicks, while its window is
        // created and destroyed as it opens and closes. OnTreeDestroy deletes the object.
        if (!m_pTreeSet)
            m_pTreeSet = new CUITp_MapTreeSet();
        if (!m_pTreeSet->IsCreate()) {
            m_pTreeSet->m_pMode = &m_nLabelMode;
            m_pTreeSet->m_pOwner = this;
            m_pTreeSet->m_pfnMode = &LabelModeChosen;
            RECT br = ctrl->GetCtrlRect();
            POINT pt = {br.left, br.bottom};
            ClientToScreen(GetSafeHwndEx(), &pt);
            RECT rc = {pt.x, pt.y, pt.x + 150, pt.y + 90};
            // The window is created hidden. Its final size is known when its page has been loaded,
            // so it is first sized to the frame and then shown in the same SetWindowPos call; the
            // 150 by 90 rectangle is just a starting size.
            if (m_pTreeSet->Create(L"MapTreeSet", this, nullptr, &rc, 0x820B0000 & ~WS_VISIBLE, WS_EX_TOOLWINDOW,
                                   FALSE)) {
                RECT own = m_pTreeSet->GetFrame()->GetCtrlRect();
                SetWindowPos(m_pTreeSet->GetSafeHwnd(), HWND_TOP, pt.x, pt.y, own.right - own.left,
                             own.bottom - own.top, SWP_SHOWWINDOW);
            }
        }
        return 0;
    }
    if (ctrl == m_pBtnTreeSet && code == CTRL_EVENT_MOUSELEAVE) {
        if (m_pTreeSet && m_pTreeSet->IsCreate())
            m_pTreeSet->Destroy(0, FALSE);
        return 0;
    }
    if (ctrl == m_pBtnSearch && code == CTRL_EVENT_CLICK) {
        m_search.FilterAndShow();
        return 0;
    }
    // Events of tree nodes: the node is the control's parent.
    if (m_pTree) {
        // A row's controls are children of its node, and the node holds the two values given to
        // AddItem: a pointer, and a number that tells the kind of row. OnNodeEvent marks events of
        // rows with a pointer as handled; the others go on to the base class.
        CHMICtrlBase* parent = ctrl->GetParentCtrl();
        if (parent && parent->GetCtrlType() == CTRL_TYPE_RELTREENODE) {
            CHMICtrlRelTreeNode* node = static_cast<CHMICtrlRelTreeNode*>(parent);
            unsigned int w = 0;
            long l = 0;
            node->GetParam(w, l);
            int handled = 0;
            OnNodeEvent(ctrl, code, w, l, &handled);
            if (handled)
                return 0;
        }
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

// Order matters here. The controls are found first, and without Tree_Menu the function returns 1
// before a window, event or thread exists. The message window comes before the threads that post
// to it, and the tree enters the live set before a name query can be sent.
int CUI_BusTree::OnTreeCreate(UINT wParam, LONG lParam)
{
    XWnd::OnCreate(wParam, lParam);
    CFrame* page = GetFrame();
    CHMICtrlBase* tree = page->GetCtrlByName(L"Tree_Menu");
    // The page is a layout file in which the name could belong to another type of control, so the
    // type is tested before the cast. The radio below is handled alike.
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
        // The initial choice is set without the question a click brings. The event clears the
        // guard itself; it is cleared again afterwards so that it cannot swallow the operator's
        // first click if no event came.
        if (m_pRadioMonitor->GetCheck() != 0) {
            m_bRadioGuard = 1;
            m_pRadioMonitor->SetCheck(0);
            m_bRadioGuard = 0;
        }
    }
    if (m_pBtnTreeSet)
        AddCursorCtrl(m_pBtnTreeSet);

    WNDCLASSW wc = {};
    wc.lpfnWndProc = &CUI_BusTree::PostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kPostClass;
    // For a second tree in the process this fails because the class is already registered. The
    // result is not needed, as CreateWindowExW finds the existing class.
    RegisterClassW(&wc);
    // A message-only window is not shown and gets no broadcasts; it exists to give the worker
    // threads a target that belongs to the UI thread.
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

    // The loading overlay covers exactly the tree's rectangle. It is created once and hidden, and
    // from then on shown and hidden through ShowLoading.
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

    // Both events reset themselves when a wait ends. Several label changes made before RefreshProc
    // wakes therefore lead to a single relabelling, with the mode that is current by then.
    m_hRefreshEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hStopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Set before the thread starts, as its loop tests the flag on entry and would end at once if
    // it were still 0.
    InterlockedExchange(&m_bRunning, 1);
    m_hRefreshThread = (HANDLE)_beginthreadex(nullptr, 0, &CUI_BusTree::RefreshProc, this, 0, nullptr);

    RegisterPanelMsg(this);
    m_menu.m_pOwner = this;
    m_menu.m_bMultiCheck = 1;
    m_menu.m_bCloseAfterClick = 1;
    // The unnamed channels' label colour: user setting 3 of the settings file.
    m_nChannelColor = kDefaultChannelColor;
    {
        CUserSetMap file;
        ReadUserSetFile(UserSetFilePath(), file);
        // A file without this setting leaves the default grey in place.
        if (tagUserSet* colour = file.Find(USERSET_UNNAMED_COLOUR))
            m_nChannelColor = colour->nValue;
    }

    {
        // Must come before the name thread starts. An answer for a tree outside this set is
        // ignored, and the names would be missed until the query is repeated.
        CScopedCS<CRITICAL_SECTION> lock(TreesLock());
        LiveTrees().insert(this);
    }

    // Set before the two threads below, whose loops run while it is nonzero.
    InterlockedExchange(&m_bAlive, 1);
    // When the names are already there the query is left out, and the wait thread goes on as soon
    // as the tree is built and the vendor libraries are loaded.
    if (!NamesLoaded())
        m_hNameThread = (HANDLE)_beginthreadex(nullptr, 0, &CUI_BusTree::ChannelNameQueryProc, this, 0, nullptr);
    m_hWaitThread = (HANDLE)_beginthreadex(nullptr, 0, &CUI_BusTree::WaitTreeDataProc, this, 0, nullptr);
    return 0;
}

// Stops the tree in dependency order: timers while their window still exists, then the threads,
// then the vehicles, then the child windows. The search box is closed after ReleaseVehicles, which
// still empties its list.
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
    StopThreads();
    ReleaseVehicles();
    if (m_menu.IsCreate())
        m_menu.Destroy(0, TRUE);
    if (m_loading.IsCreate())
        m_loading.Destroy(0, TRUE);
    if (m_search.IsCreate())
        m_search.Destroy(0, TRUE);
    // From here on LoadTree, Relabel and the icon updates find no tree control and return.
    m_pTree = nullptr;
}

void CUI_BusTree::StopThreads()
{
    // No answer is handled once the tree has left the live set.
    {
        CScopedCS<CRITICAL_SECTION> lock(TreesLock());
        LiveTrees().erase(this);
    }
    // The exchange takes the pack id and clears it in one step, so the query is cancelled once
    // even if this function runs again.
    if (const int pack = InterlockedExchange(&m_nPendingPack, 0))
        if (CRemoteFuncMgr* mgr = RemoteFuncMgr())
            mgr->StopQuest_RemovePack_ForPackID(pack);
    // The name and wait threads look at this flag between naps of 50 ms, so they leave their loops
    // soon after it is cleared.
    InterlockedExchange(&m_bAlive, 0);
    for (HANDLE* h : {&m_hNameThread, &m_hWaitThread}) {
        if (*h) {
            // The wait thread may be sending the shell its request, which
            // comes back to this thread: sent messages are served meanwhile.
            while (MsgWaitForMultipleObjects(1, h, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
                MSG msg;
                // The wait returns WAIT_OBJECT_0 + 1 when a sent message is pending. Peeking with
                // this filter delivers sent messages and leaves posted ones in the queue, so
                // PostProc does not start posted work while the tree is being stopped.
                PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            }
            CloseHandle(*h);
            *h = nullptr;
        }
    }
    // Cleared before the event is set. If a refresh is signalled at the same moment and wakes the
    // thread first, the flag still ends the loop.
    InterlockedExchange(&m_bRunning, 0);
    if (m_hStopEvent)
        SetEvent(m_hStopEvent);
    if (m_hRefreshThread) {
        // The worker only waits and posts, so it ends at once.
        if (WaitForSingleObject(m_hRefreshThread, 100) != WAIT_OBJECT_0)
            WaitForSingleObject(m_hRefreshThread, 5000);
        CloseHandle(m_hRefreshThread);
        m_hRefreshThread = nullptr;
    }
    // The events are closed after the refresh thread's wait, since that thread waits on both
    // handles.
    for (HANDLE* h : {&m_hRefreshEvent, &m_hStopEvent})
        if (*h) {
            CloseHandle(*h);
            *h = nullptr;
        }
    // Last, because the threads post here until they end. Destroying the window also discards what
    // is still queued, including messages that carry pointers to vehicles and entries.
    if (m_hPostWnd) {
        DestroyWindow(m_hPostWnd);
        m_hPostWnd = nullptr;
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
    // The rows go before the entries, which hold pointers to their nodes.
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
        // The vehicles collected for the name query are a separate set with a lock of its own, as
        // the receive thread reads it while the UI thread works with the entries.
        CScopedCS<CRITICAL_SECTION> lock(&m_csVideo);
        m_mapVideoVehicles.clear();
    }
    m_bLoaded = 0;
}

// The search box is a window of its own, so it has to be shown and hidden along with the tree.
void CUI_BusTree::Show(int command)
{
    if (!IsCreate())
        return;
    ShowWindow(command);
    m_search.ShowBox(command);
}

// ---- threads ----

unsigned __stdcall CUI_BusTree::WaitTreeDataProc(void* p)
{
    CUI_BusTree* self = static_cast<CUI_BusTree*>(p);
    ILoginInfo* login = self->Login();
    IBuildTreeManage* tree = nullptr;
    if (login)
        login->GetBuildTreeManage(&tree);
    // Without a department tree there is nothing to wait for: the overlay is hidden and the tree
    // stays empty.
    if (!tree) {
        self->Post(WM_TREE_LOADING, 0, 0);
        return 0;
    }
    self->Post(WM_TREE_LOADING, 1, (LPARAM)L"Msg_Loading");
    while (self->m_bAlive) {
        int built = 0;
        tree->IsTreeBuilt(&built);
        // Three things must be in place before a load: the built department tree, the channel
        // names, from which AddVehicle makes the channel rows, and the vendor libraries. Loading
        // before the names are in would give the vehicles default channels.
        if (built && self->NamesLoaded() && g_bVendorSdkLoaded) {
            // The block is zeroed and one byte less than the field is copied, so the module id
            // ends with a zero however long it is.
            ModuleRequest* r = static_cast<ModuleRequest*>(calloc(1, sizeof(ModuleRequest)));
            if (r) {
                strncpy(r->szModuleId, self->m_strModuleId.c_str(), sizeof(r->szModuleId) - 1);
                r->nCode = (int)0xA900;
                HWND shell = ShellWindow(self);
                // The shell frees the block; without a shell window it is ours.
                if (!shell || !SendMessageTimeoutW(shell, WM_MODULE_REQUEST, 0xA9000000u, (LPARAM)r,
                                                   SMTO_NORMAL, 60000, nullptr))
                    free(r);
            }
            // AddVehicle sets this flag while a load runs, so it is read after the request has
            // been sent rather than before.
            if (self->m_nStandardClient)
                GetDeviceManager().LoginHik8590Platform();
            break;
        }
        // The pause is cut into naps of 50 ms so that StopThreads does not wait for its full
        // length: with g_nTreeWaitMs at 1000 there are 20 naps, and the flag is tested before
        // each.
        for (int i = 0; i < g_nTreeWaitMs / 50 && self->m_bAlive; ++i)
            Sleep(50);
    }
    self->Post(WM_TREE_LOADING, 0, 0);
    return 0;
}

// Waits for either event. The refresh event is the first in the array, so WAIT_OBJECT_0 means a
// relabel; the stop event or a failed wait ends the thread.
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

unsigned __stdcall CUI_BusTree::ChannelNameQueryProc(void* p)
{
    CUI_BusTree* self = static_cast<CUI_BusTree*>(p);
    ILoginInfo* login = self->Login();
    IBuildTreeManage* tree = nullptr;
    if (login)
        login->GetBuildTreeManage(&tree);
    if (!self->m_bAlive || !tree)
        return 0;
    // Polls until the department tree is built, then hands over to the UI thread and ends. The
    // answer and the reply timer carry the query on from there.
    while (self->m_bAlive) {
        int built = 0;
        tree->IsTreeBuilt(&built);
        if (built) {
            self->CollectVideoVehicles(tree);
            CScopedCS<CRITICAL_SECTION> lock(&self->m_csVideo);
            const bool empty = self->m_mapVideoVehicles.empty();
            lock.Release();
            if (empty) {
                // No vehicle has a video device, so no answer will come. Marking the names as
                // loaded keeps WaitTreeDataProc from waiting for one.
                self->SetNamesLoaded();
                return 0;
            }
            // Sending first and starting the timer second means m_dwRequestTick is set before
            // OnReplyTimer compares against it.
            self->Post(WM_TREE_RESEND, 0, 0);
            self->Post(WM_TREE_REPLY_TIMER, 1, 0);
            return 0;
        }
        for (int i = 0; i < g_nTreeWaitMs / 50 && self->m_bAlive; ++i)
            Sleep(50);
    }
    return 0;
}

// ---- channel names ----

void CUI_BusTree::CollectVideoVehicles(IBuildTreeManage* tree)
{
    int h = 0;
    // The handle identifies this walk through the departments and has to be given back with
    // EndGetDep. If no walk could be started there is nothing to end.
    if (FAILED(tree->StartGetDep(&h)))
        return;
    IBuildDepInfo* dep = nullptr;
    while (SUCCEEDED(tree->GetNextDep(&dep, h)) && dep)
        CollectDepartment(dep);
    tree->EndGetDep(h);
}

// Goes through the child departments first and then the department's own vehicles, keeping those
// with a device code. Vehicles are stored by id and insert keeps the first, so one listed under
// two departments is queried once.
void CUI_BusTree::CollectDepartment(IBuildDepInfo* dep)
{
    int h = 0;
    if (SUCCEEDED(dep->StartGetChildDep(&h))) {
        IBuildDepInfo* child = nullptr;
        while (SUCCEEDED(dep->GetNextChildDep(&child, h)) && child)
            CollectDepartment(child);
        dep->EndGetChildDep(h);
    }
    IDepartmentInfo* info = nullptr;
    dep->GetDepartmentInfo(&info);
    // The variable is used again for the vehicle walk; the walk through the child departments has
    // been ended by this point.
    if (!info || FAILED(info->BUS_StartGet(&h)))
        return;
    IBusInfo* bus = nullptr;
    while (SUCCEEDED(info->BUS_GetNext(&bus, h)) && bus) {
        const tagBusBasicInfo b = BasicInfo(bus);
        if (DeviceCode(b).empty())
            continue;
        // Taken for the single insert, so the lock is not held during calls into the department
        // and vehicle objects.
        CScopedCS<CRITICAL_SECTION> lock(&m_csVideo);
        m_mapVideoVehicles.insert(std::make_pair(b.nBusID, bus));
    }
    info->BUS_EndGet(h);
}

// Runs on the UI thread, from a posted message or from the reply timer. Without a query manager,
// with the tree closing or with no collected vehicles, it returns without sending.
void CUI_BusTree::SendChannelNameQuery()
{
    CRemoteFuncMgr* mgr = RemoteFuncMgr();
    if (!mgr || !m_bAlive)
        return;
    std::vector<int> ids;
    {
        CScopedCS<CRITICAL_SECTION> lock(&m_csVideo);
        for (const auto& kv : m_mapVideoVehicles)
            ids.push_back(kv.first);
    }
    if (ids.empty())
        return;
    std::vector<std::string> codes(1, "SHIPING");
    // The request carries the tree as a plain pointer. ChannelNameAnswer finds out whether the
    // tree still lives before it uses it.
    tagNotifyAppAdditionData data;
    data.pOwner = this;
    data.pfnNotify = &CUI_BusTree::ChannelNameAnswer;
    // Taken before the query goes out; it is the start of the 60 s allowed for the first data.
    m_dwRequestTick = GetTickCount();
    // The answer may arrive before the call returns: it waits for the pack id.
    CScopedCS<CRITICAL_SECTION> lock(TreesLock());
    // Up to kChannelQueryByIdsMax vehicles are named one by one. Beyond that the query asks by
    // user, and records of vehicles that were not collected are skipped when the answer is stored.
    if (ids.size() > kChannelQueryByIdsMax) {
        tagUserBasicinfo* user = nullptr;
        if (ILoginInfo* login = Login())
            login->GetUserBasicInfo(&user);
        data.nKind = CHANNEL_REQ_BY_USER;
        mgr->QueryVideoChannelNameByUser(user ? user->nUserID : 0, codes, &data);
    } else {
        data.nKind = CHANNEL_REQ_BY_IDS;
        mgr->QueryVideoChannelNameBySOID(ids, codes, &data);
    }
    InterlockedExchange(&m_nPendingPack, data.nPackID);
}

// Decides whether the pending query has gone quiet and, if so, cancels it and sends a new one. It
// keeps running until an answer with result 0 has the timer stopped.
void CUI_BusTree::OnReplyTimer()
{
    const int pack = m_nPendingPack;
    CRemoteFuncMgr* mgr = RemoteFuncMgr();
    if (!mgr)
        return;
    const DWORD now = GetTickCount();
    const DWORD last = pack ? mgr->GetLastRecvTickCount_ForPackID(pack) : 0;
    // With data last received at tick 100000, a check at 131000 finds 31000, more than 30000, and
    // asks again. With no data yet, the request tick and 60000 apply. The unsigned difference
    // stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is 512 ms.
    const bool late = last ? now - last > kSilenceLimitMs : now - m_dwRequestTick > kFirstAnswerLimitMs;
    if (!late)
        return;
    if (pack)
        mgr->StopQuest_RemovePack_ForPackID(pack);
    // Cleared before the new query, so a late answer to the cancelled pack no longer matches and
    // is ignored.
    InterlockedExchange(&m_nPendingPack, 0);
    SendChannelNameQuery();
}

int CUI_BusTree::ChannelNameAnswer(void*, int, tagNotifyAppAdditionData* data, tagWarn_ReponseDataResult*,
                                   CRFCFunction* function)
{
    if (!data)
        return 0;
    CScopedCS<CRITICAL_SECTION> lock(TreesLock());
    CUI_BusTree* self = static_cast<CUI_BusTree*>(data->pOwner);
    // The live set is tested first: the remaining tests read through self, which may point to a
    // deleted tree. The pack id must match the pending one, which turns away answers to cancelled
    // queries, and a pending id of 0 accepts none.
    if (LiveTrees().count(self) && (data->nKind == CHANNEL_REQ_BY_IDS || data->nKind == CHANNEL_REQ_BY_USER) &&
        data->nPackID == self->m_nPendingPack && self->m_nPendingPack) {
        // The result stays -1, which OnChannelNameAnswer ignores, unless the first output value is
        // an integer. The records are looked for when that result is 0 and a second output value
        // exists.
        int result = -1;
        const std::vector<RFCClient2::CFunCodeParam>* records = nullptr;
        if (function && function->GetOutParamNum() > 0)
            if (auto* r = dynamic_cast<CRFCBaseType<int>*>(function->GetOutParam(0)))
                result = r->m_Value;
        if (result == 0 && function->GetOutParamNum() > 1)
            if (auto* v = dynamic_cast<CRFCVector<RFCClient2::CFunCodeParam>*>(function->GetOutParam(1)))
                records = &v->m_vData;
        self->OnChannelNameAnswer(result, records);
    }
    return 0;
}

void CUI_BusTree::OnChannelNameAnswer(int result, const std::vector<RFCClient2::CFunCodeParam>* records)
{
    // Receive thread: only the vehicles' own locked maps and posted requests.
    if (result == 1) {
        // Result 1 has the query sent again. It is posted because SendChannelNameQuery belongs on
        // the UI thread, and the pending id is cleared so that this pack is finished.
        InterlockedExchange(&m_nPendingPack, 0);
        Post(WM_TREE_RESEND, 0, 0);
        return;
    }
    // Other results leave the pending pack and the timer as they are, so OnReplyTimer repeats the
    // query once a limit has passed.
    if (result != 0)
        return;
    Post(WM_TREE_REPLY_TIMER, 0, 0);
    const std::string prefix = QuillonToAnsi(QuillonLang(L"Channel"));
    if (records) {
        CScopedCS<CRITICAL_SECTION> lock(&m_csVideo);
        for (const RFCClient2::CFunCodeParam& rec : *records) {
            auto it = m_mapVideoVehicles.find(rec.VehicleID);
            if (it == m_mapVideoVehicles.end())
                continue;
            tagVideoChannelInfo info;
            FillVideoChannelInfo(rec, prefix, &info);
            static_cast<CBaseBusInfo*>(it->second)->SetVideoChannelInfo(info);
        }
    }
    // Set after the names are stored: WaitTreeDataProc asks for the load as soon as it sees the
    // flag, and AddVehicle reads the names. An answer without records counts too, and the vehicles
    // then get default channels.
    SetNamesLoaded();
    InterlockedExchange(&m_nPendingPack, 0);
}

// ---- loading ----

void CUI_BusTree::LoadTree()
{
    CLogWriter::WriteFormat(L"CUI_BusTree::LoadTree Start");
    ILoginInfo* login = Login();
    IBuildTreeManage* tree = nullptr;
    if (login)
        login->GetBuildTreeManage(&tree);
    if (!tree || !m_pTree || !m_bAlive)
        return;
    // A reload replaces the nodes: the panes let their channels go first,
    // then the entries and every pointer to the old vehicles are dropped.
    CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
    // The tree control has a child before a load adds rows, so it takes more than one to show an
    // earlier load. This also catches a load that gave departments but no vehicles.
    const bool had = !m_mapVehicles.empty() || m_pTree->GetChildNodeSize() > 1;
    // Released before the panel messages below, so that their handlers do not run under the
    // vehicle lock.
    lock.Release();
    if (had) {
        // Polling panes are not live panes: polling ends with the vehicles
        // it runs over, before their entries are cut off.
        if (g_bPolling)
            EndPolling();
        BroadcastPanelMsg(this, PANEL_MSG_STOP_ALL, 0, 0);
        ReleaseVehicles();
    }
    login->GetDepBusCount(&m_nDepCount, &m_nBusCount);
    int h = 0;
    int tops = 0;
    CHMICtrlRelTreeNode* onlyTop = nullptr;
    if (SUCCEEDED(tree->StartGetDep(&h))) {
        IBuildDepInfo* dep = nullptr;
        while (m_pTree && SUCCEEDED(tree->GetNextDep(&dep, h)) && dep) {
            const int before = m_pTree->GetChildNodeSize();
            AddDepartment(dep, nullptr, 0);
            // AddDepartment adds nothing for a department without a record, so the growth in the
            // number of children tells whether a top row was made.
            if (m_pTree->GetChildNodeSize() > before) {
                ++tops;
                onlyTop = m_pTree->GetChildNode(m_pTree->GetChildNodeSize() - 1);
            }
        }
        // A sole top department is opened so that the operator sees its content at once. With two
        // or more, none is opened here.
        if (tops == 1 && onlyTop && onlyTop->GetChildNodeSize() > 0)
            onlyTop->Expand(1, 1);
        tree->EndGetDep(h);
    }
    CLogWriter::WriteFormat(L"CUI_BusTree::LoadTree End");
    OnTreeLoaded();
}

// Adds the row, then the child departments, then the vehicles, so sub-departments stand above the
// vehicles of the same department. The row's values are the record's pointer and the kind in the
// upper word: kind 2 is stored as 0x20000, which RelabelNode shifts back.
void CUI_BusTree::AddDepartment(IBuildDepInfo* dep, CHMICtrlRelTreeNode* parent, int depth)
{
    tagDepartmentInfo* rec = nullptr;
    dep->GetDepartmentData(&rec);
    if (!rec)
        return;
    std::wstring name = FromAnsi(rec->szName, sizeof(rec->szName));
    if (name.size() > 259)
        name.resize(259);
    const int kind = rec->byKind;
    {
        CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
        // Kept for the search by company: the pointer doubles as the row's value, so a chosen
        // entry leads back to this row.
        m_vDepartments.push_back(std::make_pair(rec, name));
    }
    XApp* app = XApp::FindInstance(GetModule());
    const std::wstring icon = DepartmentIcon(kind);
    XBMP* image = app && !icon.empty() ? app->GetLibImage().NewBmp(ImagesPath(icon).c_str()) : nullptr;
    CHMICtrlRelTreeNode* node = m_pTree->AddItem(name.c_str(), name.c_str(), image, (unsigned long)-1, parent,
                                                 (unsigned)(UINT_PTR)rec, (long)kind << 16);
    if (!node)
        return;
    if (kind == 2)
        CLogWriter::WriteFormat(L"LoadTree - \u516c\u53f8Name(%ls) ID(%d)", name.c_str(), rec->nDepID);
    int h = 0;
    if (SUCCEEDED(dep->StartGetChildDep(&h))) {
        IBuildDepInfo* child = nullptr;
        while (SUCCEEDED(dep->GetNextChildDep(&child, h)) && child)
            AddDepartment(child, node, depth + 1);
        dep->EndGetChildDep(h);
    }
    AddVehicles(dep, node);
}

void CUI_BusTree::AddVehicles(IBuildDepInfo* dep, CHMICtrlRelTreeNode* depNode)
{
    IDepartmentInfo* info = nullptr;
    dep->GetDepartmentInfo(&info);
    int h = 0;
    if (!info || FAILED(info->BUS_StartGet(&h)))
        return;
    IBusInfo* bus = nullptr;
    while (SUCCEEDED(info->BUS_GetNext(&bus, h)) && bus)
        AddVehicle(bus, depNode);
    info->BUS_EndGet(h);
}

// Adds a vehicle's row with its channel rows and makes its entry. A vehicle without a device code
// gets no row, and one already added under another department is not added again.
void CUI_BusTree::AddVehicle(IBusInfo* bus, CHMICtrlRelTreeNode* depNode)
{
    const tagBusBasicInfo b = BasicInfo(bus);
    const std::string code = DeviceCode(b);
    if (code.empty())
        return;
    CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
    const bool known = m_mapVehicles.count(bus) != 0;
    lock.Release();
    if (known)
        return;
    // A device of kind 4 makes WaitTreeDataProc log in to the platform after its load request.
    int sub = 0;
    if (CDeviceManager::GetDeviceKind(code, &sub) == 4)
        m_nStandardClient = 1;
    const std::wstring label = MakeLabel(bus);
    XApp* app = XApp::FindInstance(GetModule());
    XBMP* icon = nullptr;
    if (CBusInfo* ui = dynamic_cast<CBusInfo*>(bus)) {
        // The picture is worked out from the settings first, since the path is asked for right
        // after it.
        ui->AnalyzeBusPic(Settings());
        ProductUtility pu;
        const std::string rel = ui->GetTreePicRelativePath(Settings());
        if (app && !rel.empty())
            icon = app->GetLibImage().NewBmp(pu.GetPath(ProductUtility::PATH_ROOT, FromAnsi(rel.c_str(), rel.size())).c_str());
    }
    CHMICtrlRelTreeNode* node =
        m_pTree->AddItem(label.c_str(), label.c_str(), icon, (unsigned long)-1, depNode, (unsigned)(UINT_PTR)bus, 0);
    if (!node)
        return;
    // The entry begins with the tree's own reference, which ReleaseVehicles gives up. Panes may
    // hold the entry longer than the tree does.
    VehicleEntry* entry = new VehicleEntry();
    entry->pBus = bus;
    entry->pNode = node;
    entry->pDepNode = depNode;
    unsigned char out = 0;
    bus->IsBusOutOfService(&out);
    // A vehicle out of service keeps its row, but its check box is disabled, so it cannot be
    // picked for polling.
    if (out)
        if (CHMICtrlBtn* check = node->GetNodeCheckBTN())
            check->SetEnable(0);

    // Named channels in channel order, else the four default ones.
    std::vector<std::pair<int, std::wstring>> named;
    CVideoChannelInfoMap* map = static_cast<CBaseBusInfo*>(bus)->GetVideoChannelInfoMap();
    if (map) {
        // Copied under the map's own lock, because names are also changed elsewhere: by the answer
        // on the receive thread and by the rename command.
        map->AcquireCS();
        for (const auto& kv : map->m_mapData)
            named.push_back(std::make_pair(kv.first, FromAnsi(kv.second.szName, sizeof(kv.second.szName))));
        map->ReleaseCS();
    }
    // Without a stored name, channels 1 to 4 are made from the language text and a two-digit
    // number: with the prefix "CH", channel 3 reads "CH03".
    const bool defaults = named.empty();
    if (defaults) {
        const std::wstring prefix = QuillonLang(L"Channel");
        for (int ch = 1; ch <= 4; ++ch) {
            wchar_t text[64];
            swprintf(text, 64, L"%ls%02d", prefix.c_str(), ch);
            named.push_back(std::make_pair(ch, std::wstring(text)));
        }
    }
    XBMP* chIcon = app ? app->GetLibImage().NewBmp(ImagesPath(DepartmentIcon(5)).c_str()) : nullptr;
    for (const auto& ch : named) {
        // A channel row carries the vehicle's pointer like the vehicle row, and its number is
        // added to kTreeChannelParamBase. OnNodeEvent subtracts the base to get the channel back.
        CHMICtrlRelTreeNode* cn = m_pTree->AddItem(ch.second.c_str(), ch.second.c_str(), chIcon, (unsigned long)-1,
                                                   node, (unsigned)(UINT_PTR)bus, kTreeChannelParamBase + ch.first);
        if (!cn)
            continue;
        // Polling is chosen by vehicle, so the channel rows show no check box.
        if (CHMICtrlBtn* check = cn->GetNodeCheckBTN())
            check->SetVisible(0);
        // Default names are drawn in the colour for unnamed channels. All eight colours of the
        // button are set, so the text does not change with the button's state.
        if (defaults)
            if (CHMICtrlBtn* btn = cn->GetNodeBTN()) {
                XCOLOR colors[8];
                for (XCOLOR& c : colors)
                    c = COLORREF2XCOLOR((COLORREF)m_nChannelColor);
                btn->SetColor(colors, 8);
            }
        entry->channels.push_back(MakeChannelState(ch.first, cn));
    }
    {
        // The entry is made known once it is complete, so a thread that finds it sees its full
        // list of channels.
        CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
        m_mapVehicles[bus] = entry;
        m_vVehicleOrder.push_back(bus);
        m_setEntries.insert(entry);
    }
    // Channel 0 stands for the vehicle's whole list, which gives the new rows their first status
    // icons.
    UpdateChannelIcons(entry, 0);
}

void CUI_BusTree::OnTreeLoaded()
{
    m_bLoaded = 1;
    Post(WM_TREE_ROW_TIMER, 0, 0);   // timers belong to the UI thread
    RebuildSearchList();
}

// Those who drive the tree from outside (the demo run's clicks) find the rows
// here instead of counting them: the row of the first vehicle whose parents
// are expanded and which lies in the tree's view, its expand button, and the
// row height (the vehicle's channels follow it once expanded).
bool CUI_BusTree::LogFirstShownVehicleRow()
{
    HWND wnd = GetSafeHwndEx();
    // True ends the row timer and false has the function called again after 500 ms. A tree that is
    // gone has nothing to wait for and so counts as done.
    if (!m_pTree || !wnd)
        return true;
    // Not yet on the screen, or the loading overlay still lies over the rows.
    if (!::IsWindowVisible(wnd) || !m_pTree->IsVisible() || (m_loading.GetFrame() && m_loading.GetFrame()->IsVisible()))
        return false;
    const RECT view = m_pTree->GetCtrlRect();
    // The nodes are copied out in loading order, so the lock is not held while the controls are
    // measured.
    std::vector<CHMICtrlRelTreeNode*> nodes;
    {
        CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
        for (IBusInfo* bus : m_vVehicleOrder) {
            auto it = m_mapVehicles.find(bus);
            if (it != m_mapVehicles.end() && it->second->pNode)
                nodes.push_back(it->second->pNode);
        }
    }
    for (CHMICtrlRelTreeNode* node : nodes) {
        bool shown = true;
        // A row inside a collapsed department can itself be visible, so its parents up to the tree
        // are checked as well.
        for (CHMICtrlBase* c = node; c && c != m_pTree; c = c->GetParentCtrl())
            shown = shown && c->IsVisible();
        RECT row;
        if (!shown || !m_pTree->CalculateRect(row, node))
            continue;
        // The calculated rectangle is relative to the tree: a row at 40 to 60 in a tree whose top
        // is 100 lies at 140 to 160 in the window.
        OffsetRect(&row, view.left, view.top);
        // A row cut off at the top or bottom edge is passed over, so the logged row can be clicked
        // over its full height.
        if (row.top < view.top || row.bottom > view.bottom)
            continue;
        POINT tl = {row.left, row.top}, expand = {row.left, row.top};
        if (CHMICtrlBtn* b = node->GetNodeExpandBTN()) {
            const RECT br = b->GetCtrlRect();
            // The button's rectangle is relative to its row, so its centre is added to the row's
            // corner: a button from 4 to 16 in a row starting at 10 gives 20. Without a button the
            // point stays at the corner.
            expand.x += (br.left + br.right) / 2;
            expand.y += (br.top + br.bottom) / 2;
        }
        ClientToScreen(wnd, &tl);
        ClientToScreen(wnd, &expand);
        const std::wstring label = node->GetNodeBTN() && node->GetNodeBTN()->GetText() ? node->GetNodeBTN()->GetText()
                                                                                      : L"";
        CLogWriter::WriteFormat(L"CUI_BusTree: first vehicle row shown: screen %d %d, size %d %d, expand %d %d (%ls)",
                                (int)tl.x, (int)tl.y, (int)(row.right - row.left), (int)(row.bottom - row.top),
                                (int)expand.x, (int)expand.y, label.c_str());
        return true;
    }
    CLogWriter::WriteFormat(L"CUI_BusTree: no vehicle row shown");
    return true;
}

// The pointer serves as a key and is not read through, so a vehicle that has gone since a message
// was posted can be looked up and gives null.
VehicleEntry* CUI_BusTree::FindEntry(IBusInfo* bus)
{
    CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
    auto it = m_mapVehicles.find(bus);
    VehicleEntry* e = it == m_mapVehicles.end() ? nullptr : it->second;
    return e;
}

int CUI_BusTree::GetVehicleCount()
{
    CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
    const int n = (int)m_mapVehicles.size();
    return n;
}

// Compares the pointer alone, like FindEntry, for entries that come back in posted messages after
// a reload may have dropped them.
bool CUI_BusTree::IsEntryAlive(VehicleEntry* entry)
{
    CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
    const bool alive = m_setEntries.count(entry) != 0;
    return alive;
}

// ---- labels, icons, search ----

std::wstring CUI_BusTree::MakeLabel(IBusInfo* bus) const
{
    std::wstring plate;
    CCommonMethod::GetBusBrand(bus, plate);
    BSTR b = nullptr;
    bus->GetBusNumber(&b);
    const std::wstring number = TakeBstr(b);
    // With number "12" and plate "A123", mode 0 shows "12", mode 2 "12|A123" and mode 1 "A123". In
    // mode 0 a blank number falls back to the plate, so the row keeps a label.
    switch (m_nLabelMode) {
    case 0: return Trim(number).empty() ? plate : number;
    case 2: return number + L"|" + plate;
    default: return plate;
    }
}

// Stores the mode and wakes RefreshProc, which posts the loading text and the relabelling. Before
// creation there is no event, and the mode takes effect when the rows are first made.
void CUI_BusTree::SetLabelMode(int mode)
{
    if (mode < 0 || mode > 2)
        return;
    m_nLabelMode = mode;
    if (m_hRefreshEvent)
        SetEvent(m_hRefreshEvent);
}

void CUI_BusTree::Relabel()
{
    if (!m_pTree)
        return;
    // Held over the whole walk, with one redraw at the end in place of one for every changed
    // label.
    CRelTreeLock hold(m_pTree);
    // Starts at 1 because child 0 is there before a load and is not one of the loaded rows.
    for (int i = 1; i < m_pTree->GetChildNodeSize(); ++i)
        RelabelNode(m_pTree->GetChildNode(i));
    m_pTree->Redraw(nullptr, 0);
}

void CUI_BusTree::RelabelNode(CHMICtrlRelTreeNode* node)
{
    if (!node)
        return;
    unsigned int w = 0;
    long l = 0;
    node->GetParam(w, l);
    const int kind = (l >> 16) & 0xFF;
    // A second value of 0 marks a vehicle row. The pointer is looked up among the loaded vehicles
    // before the label is made from it.
    if (l == 0 && w) {
        IBusInfo* bus = reinterpret_cast<IBusInfo*>((UINT_PTR)w);
        if (FindEntry(bus))
            if (CHMICtrlBtn* btn = node->GetNodeBTN())
                btn->SetText(MakeLabel(bus).c_str(), 0);
        return;
    }
    // Departments are followed down to their vehicles. Channel rows are not reached, so a
    // channel's name stays the same in each label mode.
    if (kind >= 1 && kind <= 3)
        for (int i = 0; i < node->GetChildNodeSize(); ++i)
            RelabelNode(node->GetChildNode(i));
}

void CUI_BusTree::SetNodeImage(CHMICtrlRelTreeNode* node, int index, const std::wstring& file)
{
    CHMICtrlBase* c = node ? node->GetCtrlByIndex(index) : nullptr;
    XApp* app = XApp::FindInstance(GetModule());
    if (!c || !app)
        return;
    // If the image cannot be had, the control keeps the picture it shows.
    if (XBMP* image = app->GetLibImage().NewBmp(ImagesPath(file).c_str())) {
        c->SetImage(&image, 1);   // replaces the image instead of adding a state
        c->SetVisible(1);
    }
}

std::wstring CUI_BusTree::ChannelStatusIcon(const ChannelState& s)
{
    // The states can hold together, so their order decides: a live channel that is being stopped
    // shows icon 4, not 1, and one that is starting shows 2 until the start is over.
    const int d = s.bStopping ? 4 : s.bStarting ? 2 : s.bLive ? 1 : 0;
    return L"Quillon\\VideoStatus\\VIDEO_STATUS" + std::to_wstring(d) + L".png";
}

std::wstring CUI_BusTree::ChannelRecordIcon(const ChannelState& s)
{
    // Recording is shown just for a live channel, so a recording mark left on a stopped one does
    // not light the icon.
    return std::wstring(L"Quillon\\VideoStatus\\VIDEO_STATUS") + ((s.bLive && s.bRecording) ? L"3" : L"0") + L".png";
}

std::wstring CUI_BusTree::VehicleStatusIcon(const VehicleEntry& e)
{
    return std::wstring(L"Quillon\\VideoStatus\\VIDEO_STATUS") + (e.nLiveCount > 0 ? L"1" : L"0") + L".png";
}

void CUI_BusTree::UpdateChannelIcons(VehicleEntry* entry, int channel)
{
    // UI thread; the entry may have gone with a reload since the post.
    if (!entry || !IsEntryAlive(entry) || !m_pTree)
        return;
    struct Icons
    {
        CHMICtrlRelTreeNode* node;
        std::wstring status, record;
    };
    std::vector<Icons> icons;
    // The icon names are worked out from one consistent view of the states under the entry's lock.
    // Images are loaded and controls changed after it is released, so the panes' threads are not
    // held up by drawing.
    CScopedCS<CRITICAL_SECTION> lock(entry->cs);
    const std::wstring vehicle = VehicleStatusIcon(*entry);
    for (const ChannelState& s : entry->channels)
        if (channel == 0 || s.nChannel == channel)
            icons.push_back({s.pNode, ChannelStatusIcon(s), ChannelRecordIcon(s)});
    lock.Release();
    CRelTreeLock hold(m_pTree);
    // A vehicle row uses the first extra control for its status; a channel row uses that one for
    // its status and the next for recording.
    SetNodeImage(entry->pNode, RELTREE_IDX_EXTRA_FIRST, vehicle);
    for (const Icons& i : icons) {
        SetNodeImage(i.node, RELTREE_IDX_EXTRA_FIRST, i.status);
        SetNodeImage(i.node, RELTREE_IDX_EXTRA_FIRST + 1, i.record);
    }
    m_pTree->Redraw(nullptr, 0);
}

void CUI_BusTree::UpdateVehicleIcon(IBusInfo* bus)
{
    VehicleEntry* entry = FindEntry(bus);
    CBusInfo* ui = dynamic_cast<CBusInfo*>(bus);
    XApp* app = XApp::FindInstance(GetModule());
    if (!entry || !ui || !app || !m_pTree)
        return;
    const std::string rel = ui->GetTreePicRelativePath(Settings());
    if (rel.empty())
        return;
    ProductUtility pu;
    XBMP* icon = app->GetLibImage().NewBmp(pu.GetPath(ProductUtility::PATH_ROOT, FromAnsi(rel.c_str(), rel.size())).c_str());
    CRelTreeLock hold(m_pTree);
    if (CHMICtrlBase* c = entry->pNode ? entry->pNode->GetCtrlByIndex(RELTREE_IDX_ICON) : nullptr)
        if (icon) {
            // A single cell changes, so it alone is redrawn, and just when it can be seen.
            c->SetImage(&icon, 1);
            if (c->IsVisible())
                c->Redraw(nullptr, 0);
        }
}

void CUI_BusTree::RebuildSearchList()
{
    // The list is rebuilt from nothing whenever a load ends or the search field changes. Each
    // item's key is the pointer that the tree row carries, which lets GoToNode find the row.
    m_search.Clear();
    if (m_nSearchField == SEARCH_FIELD_COMPANY) {
        std::vector<std::pair<tagDepartmentInfo*, std::wstring>> deps;
        {
            CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
            deps = m_vDepartments;
        }
        for (const auto& d : deps)
            m_search.AddItem((DWORD)(UINT_PTR)d.first, d.second);
        return;
    }
    // Copied so that the vehicles are asked without the lock held, and in loading order, so the
    // list follows the tree.
    std::vector<IBusInfo*> order;
    {
        CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
        order = m_vVehicleOrder;
    }
    for (IBusInfo* bus : order) {
        std::wstring text;
        BSTR b = nullptr;
        switch (m_nSearchField) {
        case SEARCH_FIELD_PLATE:
            CCommonMethod::GetBusBrand(bus, text);
            break;
        case SEARCH_FIELD_NUMBER:
            bus->GetBusNumber(&b);
            text = TakeBstr(b);
            break;
        case SEARCH_FIELD_SERVER_NUMBER:
            bus->GetBusSIMID(&b);
            text = TakeBstr(b);
            break;
        case SEARCH_FIELD_DRIVER: {
            const tagBusBasicInfo i = BasicInfo(bus);
            text = FromAnsi(i.szDriver, 10);
            break;
        }
        case SEARCH_FIELD_SIM: {
            const tagBusBasicInfo i = BasicInfo(bus);
            text = FromAnsi(i.szSIMNumber, sizeof(i.szSIMNumber));
            break;
        }
        default:
            break;
        }
        // A vehicle that has no text for the chosen field is left out, so it cannot be found by
        // that field.
        if (!text.empty())
            m_search.AddItem((DWORD)(UINT_PTR)bus, text);
    }
}

void CUI_BusTree::SetSearchField(int field)
{
    if (field < 0 || field > 5)
        return;
    // Done even for an unchanged field, so the chooser's mark agrees with the field in use. The
    // list itself is rebuilt for a real change.
    m_queryCondition.SetIndex(field);
    if (field == m_nSearchField)
        return;
    m_nSearchField = field;
    RebuildSearchList();
}

void CUI_BusTree::GoToNode(unsigned int key)
{
    if (m_pTree)
        m_pTree->GoToItem(key, -1, 0);
}

void CUI_BusTree::OpenSearchFieldChooser()
{
    // The chooser opens while the search box is empty, so it does not get in the way of typed
    // text, and a chooser already open is not created twice.
    if (!m_search.GetEditText().empty() || m_queryCondition.IsCreate() || !m_pSearchBg)
        return;
    RECT sr = m_pSearchBg->GetCtrlRect();
    POINT pt = {sr.left, sr.bottom + 2};
    ClientToScreen(GetSafeHwndEx(), &pt);
    RECT rc = {pt.x, pt.y, pt.x + 120, pt.y + 150};
    // Set before the window is created, so the chooser opens knowing the current field.
    m_queryCondition.m_nIndex = m_nSearchField;
    m_queryCondition.Create(L"COM_POP_SetQueryCondition", this, nullptr, &rc, 0x920B0000, WS_EX_TOOLWINDOW, FALSE);
}

void CUI_BusTree::RestartSearchFieldTimer()
{
    if (!m_queryCondition.IsCreate())
        return;
    if (!m_queryCondition.m_nTimerID)
        m_queryCondition.m_nTimerID = (UINT)(++CCommonMethod::m_nTimerID);
    // Setting a timer that is already running begins its 1000 ms again, which keeps the chooser's
    // timer from running out while this is called repeatedly.
    m_queryCondition.SetTimer(m_queryCondition.m_nTimerID, 1000, nullptr);
}

void CUI_BusTree::ShowLoading(const wchar_t* key, int show)
{
    if (!m_loading.IsCreate())
        return;
    // The key is read just when the overlay is shown, so callers that hide it pass null.
    if (show)
        m_loading.ShowLoading(QuillonLang(key));
    else
        m_loading.HideLoading();
}

// ---- notifications ----

int CUI_BusTree::Notify(unsigned int code, void* data)
{
    // The upper word selects the kind and the lower word refines it: 0xA8010002 is kind 0xA801
    // with 2, which refreshes the overlay but posts no icon update. Code 13 has an upper word of 0
    // and is compared whole.
    const unsigned kind = code >> 16;
    if (code == 13) {
        if (m_search.EditHasFocus())
            m_search.FilterAndShow();
        return 0;
    }
    switch (kind) {
    case 0xA801:
        // Forwarding or address thread: the overlay cache has its own locks;
        // the icon changes on the UI thread.
        if (data && FindEntry(static_cast<IBusInfo*>(data)))
            RefreshOverlay(static_cast<IBusInfo*>(data));
        if ((code & 0xFFFF) != 2 && data)
            Post(WM_TREE_VEHICLE_ICON, (WPARAM)data, 0);
        return 0;
    case 0xA846: {
        if (!data)
            return 1;
        const unsigned char* block = static_cast<const unsigned char*>(data);
        int flag = 0, field = 0;
        // The two numbers lie at odd offsets in a byte block, so they are copied out rather than
        // read through an int pointer. A flag other than 0 leaves the field unchanged, and
        // SetSearchField turns away values outside 0 to 5.
        memcpy(&flag, block + 39, 4);
        memcpy(&field, block + 43, 4);
        if (flag == 0)
            SetSearchField(field);
        return 0;
    }
    case 0xA900:
        LoadTree();
        return 0;
    case 0x201:
    case 0x300:
        if (kind == 0x201 && m_queryCondition.IsCreate()) {
            // The position is packed as two 16-bit halves. The casts to short keep the sign, so
            // 0xFFF6 is read as -10, as happens on a screen left of the main one. A press outside
            // the chooser closes it.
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
        Post(WM_TREE_CHANNEL_ICONS, (WPARAM)(INT_PTR)lParam, (LPARAM)(wParam >> 16));
        return 0;
    }
    // Sent by the toolbar and the progress timer, both on the UI thread.
    if (code == PANEL_MSG_LOCAL_LIST_NAV && m_pLocalList)
        m_pLocalList->Navigate((int)wParam);
    return 0;
}

// ---- operator interaction ----

int CUI_BusTree::OnNodeEvent(CHMICtrlBase* ctrl, int event, unsigned int nodeW, long nodeL, int* handled)
{
    // A row without a pointer is left unhandled, so OnXWndEvent passes the event to the base
    // class.
    if (!ctrl || !nodeW)
        return 0;
    if (handled)
        *handled = 1;
    // Channel 3 is stored as kTreeChannelParamBase + 3, and the test leaves room for 0x10000
    // numbers. Department rows match neither test, so they get a null entry and the actions below
    // pass them by.
    const bool isChannel = nodeL >= kTreeChannelParamBase && nodeL < kTreeChannelParamBase + 0x10000;
    const bool isVehicle = nodeL == 0;
    IBusInfo* bus = reinterpret_cast<IBusInfo*>((UINT_PTR)nodeW);
    const int channel = isChannel ? (int)(nodeL - kTreeChannelParamBase) : 0;
    VehicleEntry* entry = (isChannel || isVehicle) ? FindEntry(bus) : nullptr;
    CHMICtrlRelTreeNode* node = static_cast<CHMICtrlRelTreeNode*>(ctrl->GetParentCtrl());
    const bool onCheck = node && ctrl == node->GetNodeCheckBTN();

    if (event == CTRL_EVENT_CLICK && onCheck && isVehicle && entry) {
        OnCheckClick(static_cast<CHMICtrlBtn*>(ctrl), entry);
        return 1;
    }
    if (event == CTRL_EVENT_CLICK && !onCheck && entry) {
        m_pSelBus = bus;
        m_nSelChannel = channel;
        return 1;
    }
    if (event == CTRL_EVENT_DBLCLICK && entry) {
        if (g_nViewMode == VIEW_MODE_REMOTE_REPLAY) {
            m_pSelBus = bus;
            m_nSelChannel = channel;
            // Replay mode sends the vehicle pointer with the message, whereas the live commands
            // send the entry. A double click on a vehicle row changes the selection and opens
            // nothing.
            if (isChannel)
                BroadcastPanelMsg(this, PANEL_MSG_OPEN_REMOTE_LIST, PanelChannelParam(channel), (int)(INT_PTR)bus);
        } else if (g_nViewMode == VIEW_MODE_LIVE && isChannel) {
            m_pSelBus = bus;
            m_nSelChannel = channel;
            // A double click switches the channel on or off. A channel still starting counts as
            // busy, so a second double click stops it instead of starting it again.
            bool busy = false;
            {
                CScopedCS<CRITICAL_SECTION> lock(entry->cs);
                for (const ChannelState& s : entry->channels)
                    if (s.nChannel == channel)
                        busy = s.bStarting || s.bLive;
            }
            // The overlay is filled before the start message, so the video begins with the
            // vehicle's current data.
            if (!busy)
                RefreshOverlay(bus);
            BroadcastPanelMsg(this, busy ? PANEL_MSG_STOP_MONITOR : PANEL_MSG_START_MONITOR,
                              PanelChannelParam(channel), (int)(INT_PTR)entry);
        }
        return 1;
    }
    if (event == CTRL_EVENT_RBUTTONUP && g_nViewMode == VIEW_MODE_LIVE && entry) {
        // A channel of a vehicle out of service, for one, has no menu; the event still counts as
        // handled.
        if (!BuildMenu(bus, channel))
            return 1;
        PlaceMenuAtCursor(m_menu, m_nMenuItems, m_menu.m_nWidth ? m_menu.m_nWidth : 150);
        m_menu.Show(this);
        if (HWND h = GetSafeHwndEx())
            ::SetFocus(h);
        return 1;
    }
    return 1;
}

bool CUI_BusTree::BuildMenu(IBusInfo* bus, int channel)
{
    VehicleEntry* entry = FindEntry(bus);
    if (!entry)
        return false;
    unsigned char out = 0;
    bus->IsBusOutOfService(&out);
    m_menu.Clear();
    m_nMenuItems = 0;
    // Kept for RunCommand, which receives nothing but the command number when an item is clicked.
    m_pMenuBus = bus;
    m_nMenuChannel = channel;
    auto icon = [](const wchar_t* file) { return ImagesPath(file); };
    if (channel == 0) {
        int live = 0;
        {
            CScopedCS<CRITICAL_SECTION> lock(entry->cs);
            for (const ChannelState& s : entry->channels)
                live += s.bLive ? 1 : 0;
        }
        // For a vehicle out of service the video commands are left out and the device information
        // remains.
        if (!out) {
            // Starting the whole vehicle is offered while fewer than four channels are live;
            // cancelling and capturing need at least one.
            m_menu.AddIconItem(QuillonLang(L"btn_RealMonitorAll"), icon(L"Quillon\\Button\\Monitor.png").c_str(),
                               &MenuCallback, 13, 0, live < 4);
            m_menu.AddIconItem(QuillonLang(L"btn_RealCancelAll"), icon(L"Quillon\\Button\\Cancel.png").c_str(),
                               &MenuCallback, 14, 0, live > 0);
            m_menu.AddIconItem(QuillonLang(L"btn_RealGetPicAll"), icon(L"Quillon\\Button\\GetPicAll.png").c_str(),
                               &MenuCallback, 15, 0, live > 0);
        }
        m_menu.AddIconItem(QuillonLang(L"btn_RealDeviceInfo"), icon(L"Quillon\\Button\\DeviceInfo.png").c_str(),
                           &MenuCallback, 16, 0, 1);
        m_nMenuItems = m_menu.GetItemCount();
        return true;
    }
    if (out)
        return false;
    // A copy of the state is taken under the lock, so the menu is put together from one moment's
    // values without holding up the panes.
    ChannelState s = MakeChannelState(channel, nullptr);
    bool found = false;
    {
        CScopedCS<CRITICAL_SECTION> lock(entry->cs);
        for (const ChannelState& c : entry->channels)
            if (c.nChannel == channel) {
                s = c;
                found = true;
            }
    }
    if (!found)
        return false;
    const bool busy = s.bStarting || s.bLive;
    // Sound comes from one channel at a time. While channel 1 is heard, the item is disabled for
    // channel 2 but stays enabled for channel 1, where it turns the sound off.
    const bool soundElsewhere = g_SoundSource.pEntry && !(g_SoundSource.pEntry == entry && g_SoundSource.nChannel == channel);
    const bool soundOn = s.nSoundOff == 0;
    // One item serves both directions: the state decides which command number it sends, here 2 to
    // stop or 1 to start, and whether it appears checked. Sound, recording and talk below work the
    // same way.
    m_menu.AddItem(QuillonLang(L"btn_RealMonitor"), &MenuCallback, busy ? 2 : 1, 0, 1, busy);
    m_menu.AddItem(QuillonLang(L"btn_RealOpenSound"), &MenuCallback, soundOn ? 4 : 3, 0, s.bLive && !soundElsewhere,
                   soundOn);
    m_menu.AddItem(QuillonLang(L"btn_RealStartRecord"), &MenuCallback, s.bRecording ? 7 : 6, 0, s.bLive,
                   s.bRecording);
    m_menu.AddIconItem(QuillonLang(L"btn_RealGetPic"), icon(L"Quillon\\Button\\GetPic.png").c_str(), &MenuCallback, 5,
                       0, s.bLive);
    m_menu.AddItem(QuillonLang(L"btn_RealOpenTalk"), &MenuCallback, s.nTalkOff ? 10 : 11, 0, s.bLive, !s.nTalkOff);
    const std::wstring check = icon(L"Quillon\\Button\\SingleCheck.png");
    // The stream in use carries the check mark and is disabled, which leaves the other one to
    // switch to: on stream type 0, the auxiliary item is the enabled one.
    m_menu.AddIconItem(QuillonLang(L"btn_RealMainStream"), s.bLive && s.nStreamType == 0 ? check.c_str() : L"",
                       &MenuCallback, 8, 0, s.bLive && s.nStreamType == 1);
    m_menu.AddIconItem(QuillonLang(L"btn_RealAuxStream"), s.bLive && s.nStreamType == 1 ? check.c_str() : L"",
                       &MenuCallback, 9, 0, s.bLive && s.nStreamType == 0);
    CVideoChannelInfoMap* map = static_cast<CBaseBusInfo*>(bus)->GetVideoChannelInfoMap();
    // Renaming is offered when the vehicle has stored channel names, since command 12 changes an
    // existing record and does not add one.
    if (map && map->Size() > 0)
        m_menu.AddIconItem(QuillonLang(L"btn_SetChannelName"), icon(L"Quillon\\Button\\SetChannelName.png").c_str(),
                           &MenuCallback, 12, 0, 1);
    m_nMenuItems = m_menu.GetItemCount();
    return true;
}

void CUI_BusTree::RunCommand(int command)
{
    // The vehicle is looked up again at the click, as a reload may have removed it while the menu
    // was open. ReleaseVehicles also clears m_pMenuBus, which then finds no entry.
    VehicleEntry* entry = FindEntry(m_pMenuBus);
    if (!entry)
        return;
    const int ch = m_nMenuChannel;
    const int e = (int)(INT_PTR)entry;
    switch (command) {
    case 1:
        RefreshOverlay(m_pMenuBus);
        BroadcastPanelMsg(this, PANEL_MSG_START_MONITOR, PanelChannelParam(ch), e);
        break;
    case 2: BroadcastPanelMsg(this, PANEL_MSG_STOP_MONITOR, PanelChannelParam(ch), e); break;
    // The second value is the wanted "off" state: command 3 sends 0 to turn the sound on and
    // command 4 sends 1 to turn it off. Talk follows the same rule with commands 10 and 11, while
    // 8 and 9 send the stream type.
    case 3: BroadcastPanelMsg(this, PANEL_MSG_SOUND, PanelChannelParam(ch, 0), e); break;
    case 4: BroadcastPanelMsg(this, PANEL_MSG_SOUND, PanelChannelParam(ch, 1), e); break;
    case 5: BroadcastPanelMsg(this, PANEL_MSG_CAPTURE, PanelChannelParam(ch), e); break;
    case 6: BroadcastPanelMsg(this, PANEL_MSG_START_RECORD, PanelChannelParam(ch), e); break;
    case 7: BroadcastPanelMsg(this, PANEL_MSG_STOP_RECORD, PanelChannelParam(ch), e); break;
    case 8: BroadcastPanelMsg(this, PANEL_MSG_SWITCH_STREAM, PanelChannelParam(ch, 0), e); break;
    case 9: BroadcastPanelMsg(this, PANEL_MSG_SWITCH_STREAM, PanelChannelParam(ch, 1), e); break;
    case 10: BroadcastPanelMsg(this, PANEL_MSG_TALK, PanelChannelParam(ch, 0), e); break;
    case 11: BroadcastPanelMsg(this, PANEL_MSG_TALK, PanelChannelParam(ch, 1), e); break;
    case 12: {
        std::string name;
        CUI_SetChannelName dlg(static_cast<CBaseBusInfo*>(m_pMenuBus), ch, &name);
        RECT rc = {0, 0, 300, 180};
        // The dialog leaves the accepted name in name; another result changes nothing. The stored
        // record is changed under the map's lock first, then the row's label.
        if (dlg.DoModal(L"Cons_SetChannelName", this, nullptr, &rc, 0x820B0000, 0) == 1) {
            CVideoChannelInfoMap* map = static_cast<CBaseBusInfo*>(m_pMenuBus)->GetVideoChannelInfoMap();
            if (map) {
                map->AcquireCS();
                auto it = map->m_mapData.find(ch);
                if (it != map->m_mapData.end())
                    CopyGbkField(it->second.szName, sizeof(it->second.szName), name);
                map->ReleaseCS();
            }
            CScopedCS<CRITICAL_SECTION> lock(entry->cs);
            CHMICtrlRelTreeNode* node = nullptr;
            for (const ChannelState& s : entry->channels)
                if (s.nChannel == ch)
                    node = s.pNode;
            // The node is noted under the lock and its text changed after the release, as setting
            // a control's text does not need the entry's states.
            lock.Release();
            if (node)
                if (CHMICtrlBtn* btn = node->GetNodeBTN()) {
                    const std::wstring w = FromAnsi(name.c_str(), name.size());
                    btn->SetText(w.c_str(), 1);
                }
        }
        break;
    }
    case 13: {
        // The device is asked on a worker; the answer comes back as a post.
        OnlineJob* job = new OnlineJob{m_hPostWnd, m_pMenuBus, DeviceCode(BasicInfo(m_pMenuBus))};
        HANDLE h = (HANDLE)_beginthreadex(nullptr, 0, &OnlineProc, job, 0, nullptr);
        if (h)
            CloseHandle(h);
        else
            delete job;
        break;
    }
    case 14:
    case 15: {
        // Stopping includes channels that are still starting, whereas a capture needs a live
        // picture. The numbers are collected first, so no message is sent under the entry's lock.
        std::vector<int> chans;
        {
            CScopedCS<CRITICAL_SECTION> lock(entry->cs);
            for (const ChannelState& s : entry->channels)
                if (command == 14 ? (s.bStarting || s.bLive) : s.bLive)
                    chans.push_back(s.nChannel);
        }
        for (int c : chans)
            BroadcastPanelMsg(this, command == 14 ? PANEL_MSG_STOP_MONITOR : PANEL_MSG_CAPTURE, PanelChannelParam(c), e);
        break;
    }
    case 16: {
        const tagBusBasicInfo b = BasicInfo(m_pMenuBus);
        std::wstring plate;
        CCommonMethod::GetBusBrand(m_pMenuBus, plate);
        const std::list<std::string> lines = GetDeviceManager().GetDeviceInfo(DeviceCode(b), QuillonToAnsi(plate));
        std::wstring text;
        for (const std::string& l : lines) {
            // The break goes before each line but the first, so "a" and "b" become "a", a line
            // break and "b" with nothing after the last.
            if (!text.empty())
                text += L"\r\n";
            text += FromAnsi(l.c_str(), l.size());
        }
        if (lines.empty())
            text = QuillonLang(L"DevInfoError");
        ShowMessageBox(this, text.c_str(), QuillonLang(L"btn_RealDeviceInfo"), 0, 1);
        break;
    }
    default:
        break;
    }
}

void CUI_BusTree::OnCheckClick(CHMICtrlBtn* box, VehicleEntry* entry)
{
    // The box has already changed when the click arrives, so this is the new state, and a refusal
    // further down has to set it back.
    const bool checked = box->IsChecked() != 0;
    const int choice = m_nPollChoice;
    // How many pairs a vehicle contributes to polling: four channels when the choice is 0, else
    // the chosen one. On a 2 by 2 grid with three vehicles, unchecking one leaves 12 - 4 = 8, more
    // than 4 panes, and is allowed; with two vehicles it leaves 4, which is not more, and is
    // refused.
    const int pairs = choice ? 1 : 4;
    // The same order as in BuildPollingList: the checked list first, then the polling list. Taking
    // them the other way round in one place could leave two threads waiting for each other.
    CScopedCS<CRITICAL_SECTION> checkedLock(&m_csChecked);
    CScopedCS<CRITICAL_SECTION> pollingLock(m_polling.cs);
    auto pos = std::find(m_vChecked.begin(), m_vChecked.end(), entry);
    bool refused = false;
    if (checked) {
        if (g_bPolling) {
            if (choice)
                m_polling.pairs.push_back(std::make_pair(entry, choice));
            else
                for (int c = 1; c <= 4; ++c)
                    m_polling.pairs.push_back(std::make_pair(entry, c));
        }
        // The search before the insert keeps a vehicle from being listed twice, which would double
        // its pairs in the next polling list.
        if (pos == m_vChecked.end())
            m_vChecked.push_back(entry);
    } else if (g_bPolling) {
        // The rest must still fill more than one page of panes.
        if (g_nGridSize * g_nGridSize < (int)m_polling.pairs.size() - pairs) {
            auto& v = m_polling.pairs;
            v.erase(std::remove_if(v.begin(), v.end(), [entry](const std::pair<VehicleEntry*, int>& p) {
                        return p.first == entry;
                    }),
                    v.end());
            if (pos != m_vChecked.end())
                m_vChecked.erase(pos);
        } else {
            refused = true;
        }
    } else if (pos != m_vChecked.end()) {
        m_vChecked.erase(pos);
    }
    // Both locks are released before the message box, which stays open until the operator answers
    // and would otherwise block the panes' use of the polling list.
    pollingLock.Release();
    checkedLock.Release();
    if (refused) {
        box->SetCheck(1);
        ShowMessageBox(this, QuillonLang(L"Msg_Box_8"), QuillonLang(L"Msg_Box_Hint"), MSGBOX_MODE_OK, 0);
    }
}

void CUI_BusTree::EndPolling()
{
    // The left panel's check box goes off with the polling it drives.
    if (CUI_LeftUIContainer* left = dynamic_cast<CUI_LeftUIContainer*>(GetParentXWnd()))
        left->StopPolling();
    // Tested after the call above, which may already have ended polling; the list is then not
    // cleared, nor the stop message sent, a second time.
    if (g_bPolling) {
        BuildPollingList(0, 0);
        g_bPolling = 0;
    }
}

// With start set, fills the list from the checked vehicles and tells the panes to poll; otherwise
// empties it and tells them to stop. Returns 0 when a start is refused because the pairs would not
// fill more than one page, in which case no message is sent.
int CUI_BusTree::BuildPollingList(int choice, int start)
{
    CScopedCS<CRITICAL_SECTION> checkedLock(&m_csChecked);
    CScopedCS<CRITICAL_SECTION> pollingLock(m_polling.cs);
    m_polling.pairs.clear();
    int ok = 1;
    if (start) {
        // Remembered so that OnCheckClick adds and counts the same channels while polling runs.
        m_nPollChoice = choice;
        for (VehicleEntry* e : m_vChecked) {
            if (choice)
                m_polling.pairs.push_back(std::make_pair(e, choice));
            else
                for (int c = 1; c <= 4; ++c)
                    m_polling.pairs.push_back(std::make_pair(e, c));
        }
        // On a 3 by 3 grid two vehicles with four channels make 8 pairs, less than 9 panes, and
        // are refused; three make 12 and are accepted. An exact fit is refused too, as there would
        // be no second page to turn to.
        ok = g_nGridSize * g_nGridSize < (int)m_polling.pairs.size() ? 1 : 0;
        if (!ok)
            m_polling.pairs.clear();
    }
    // Released before the message is sent. The panes get the address of m_polling, not a copy, so
    // later changes by OnCheckClick reach them, and the list has to be read under its own lock.
    pollingLock.Release();
    checkedLock.Release();
    if (start && ok)
        BroadcastPanelMsg(this, PANEL_MSG_START_POLLING, 0, (int)(INT_PTR)&m_polling);
    else if (!start)
        BroadcastPanelMsg(this, PANEL_MSG_STOP_POLLING, 0, 0);
    return ok;
}
