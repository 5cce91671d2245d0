// The operator on the tree: clicks and double clicks on nodes, the context
// menu and its commands (monitor, sound, record, snapshot, stream, talk,
// rename a channel, device information).
#include <winsock2.h>

#include "tree/UI_BusTree.h"
#include "tree/UI_BusTreeParts.h"
#include <process.h>

#include "tree/ChannelNameCore.h"
#include "CodePageText.h"
#include "DeviceManager.h"
#include "LogWriter.h"
#include "ModuleThreads.h"
#include "window/PluginUi.h"
#include "module/QuillonModule.h"
#include "ScopedCS.h"
#include "UI_MessageBox.h"
#include "tree/UI_SetChannelName.h"
#include "common/CommonMethod.h"
#include "ctrls/CtrlRelTree.h"
#include "fleet/BaseBusInfo.h"

using namespace bustree;

namespace {

// The item data is the command number that BuildMenu gave the item, so BuildMenu and the switch in
// RunCommand must keep the same numbering.
int MenuCallback(void* owner, int itemData, int, int)
{
    static_cast<CUI_BusTree*>(owner)->RunCommand(itemData);
    return 0;
}

// Carries everything the worker needs, copied on the calling thread, so the worker reads nothing
// from the tree. pBus merely travels back as the message's wParam; the worker does not dereference
// it.
struct OnlineJob
{
    HWND hPost;
    IBusInfo* pBus;
    std::string strCode;
};

// Owns the job and frees it whether or not the post succeeds. The result goes through the message
// window, since the tree's controls may not be touched from this thread.
unsigned __stdcall OnlineProc(void* p)
{
    OnlineJob* job = static_cast<OnlineJob*>(p);
    const bool online = GetDeviceManager().IsDeviceOnline(job->strCode);
    if (!PostMessageW(job->hPost, WM_TREE_ONLINE_RESULT, (WPARAM)job->pBus, online ? 1 : 0))
        CLogWriter::WriteFormat(L"CUI_BusTree: the tree closed before the online test ended");
    delete job;
    return 0;
}

}  // namespace

// A node identifies itself by two numbers: nodeW is the vehicle pointer, and nodeL is 0 for a
// vehicle or kTreeChannelParamBase plus the channel. So nodeL 0x50003 means channel 3. Other nodeL
// values leave entry null, which fails every branch below and ends in the final return.
int CUI_BusTree::OnNodeEvent(CHMICtrlBase* ctrl, int event, unsigned int nodeW, long nodeL, int* handled)
{
    if (!ctrl || !nodeW)
        return 0;
    if (handled)
        *handled = 1;
    const bool isChannel = nodeL >= kTreeChannelParamBase && nodeL < kTreeChannelParamBase + 0x10000;
    const bool isVehicle = nodeL == 0;
    // The parameter is 32 bits wide, so it holds a whole pointer only where pointers are 32 bits
    // too. Until FindEntry has returned an entry for it, the value serves just as a lookup key.
    IBusInfo* bus = reinterpret_cast<IBusInfo*>((UINT_PTR)nodeW);
    const int channel = isChannel ? (int)(nodeL - kTreeChannelParamBase) : 0;
    VehicleEntry* entry = (isChannel || isVehicle) ? FindEntry(bus) : nullptr;
    // Events arrive from a button inside the node, so the parent is the node itself. Comparing
    // ctrl with its check button tells a tick from a click on the label.
    CHMICtrlRelTreeNode* node = static_cast<CHMICtrlRelTreeNode*>(ctrl->GetParentCtrl());
    const bool onCheck = node && ctrl == node->GetNodeCheckBTN();

    if (event == CTRL_EVENT_CLICK && onCheck && isVehicle && entry) {
        OnCheckClick(static_cast<CHMICtrlBtn*>(ctrl), entry);
        return 1;
    }
    // A click on a channel's check button matches neither this branch nor the one above, so it
    // leaves the selection as it was.
    if (event == CTRL_EVENT_CLICK && !onCheck && entry) {
        m_pSelBus = bus;
        m_nSelChannel = channel;
        return 1;
    }
    // The two modes send different pointers in the last argument: remote replay passes the
    // IBusInfo, live view the VehicleEntry. A receiver must cast by message. In replay a double
    // click on a vehicle just selects it; in live view it changes nothing.
    if (event == CTRL_EVENT_DBLCLICK && entry) {
        if (g_nViewMode == VIEW_MODE_REMOTE_REPLAY) {
            m_pSelBus = bus;
            m_nSelChannel = channel;
            if (isChannel)
                BroadcastPanelMsg(this, PANEL_MSG_OPEN_REMOTE_LIST, PanelChannelParam(channel), (int)(INT_PTR)bus);
        } else if (g_nViewMode == VIEW_MODE_LIVE && isChannel) {
            m_pSelBus = bus;
            m_nSelChannel = channel;
            bool busy = false;
            {
                // The lock covers the read alone and is gone before the broadcast, so no receiver
                // runs with it held. A channel missing from the list leaves busy false and is
                // treated as one to start.
                CScopedCS<CRITICAL_SECTION> lock(entry->cs);
                for (const ChannelState& s : entry->channels)
                    if (s.nChannel == channel)
                        busy = s.bStarting || s.bLive;
            }
            if (!busy)
                RefreshOverlay(bus);
            BroadcastPanelMsg(this, busy ? PANEL_MSG_STOP_MONITOR : PANEL_MSG_START_MONITOR,
                              PanelChannelParam(channel), (int)(INT_PTR)entry);
        }
        return 1;
    }
    // BuildMenu must come before the placing, because it fills the item count that
    // PlaceMenuAtCursor is given.
    if (event == CTRL_EVENT_RBUTTONUP && g_nViewMode == VIEW_MODE_LIVE && entry) {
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

// Channel 0 selects the vehicle menu, any other number the menu of that channel. The entry lookup
// comes first, so that bus is not dereferenced for a vehicle the tree no longer holds.
bool CUI_BusTree::BuildMenu(IBusInfo* bus, int channel)
{
    VehicleEntry* entry = FindEntry(bus);
    if (!entry)
        return false;
    unsigned char out = 0;
    bus->IsBusOutOfService(&out);
    m_menu.Clear();
    m_nMenuItems = 0;
    // An item carries no more than its command number, so the target is kept here for RunCommand
    // to pick up when the operator chooses.
    m_pMenuBus = bus;
    m_nMenuChannel = channel;
    auto icon = [](const wchar_t* file) { return ImagesPath(file); };
    if (channel == 0) {
        // Only channels already live count, not those still starting. With 3 live all three group
        // commands are offered; with 0 just monitoring, with 4 just cancel and snapshot.
        int live = 0;
        {
            CScopedCS<CRITICAL_SECTION> lock(entry->cs);
            for (const ChannelState& s : entry->channels)
                live += s.bLive ? 1 : 0;
        }
        if (!out) {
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
    // The state is copied under the lock and the menu built from the copy, so all items agree with
    // one another even if a pane changes the channel meanwhile.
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
    // One channel holds the sound at a time as far as this menu goes: if channel 2 is the source,
    // the sound item of channel 3 is disabled although it is live.
    const bool soundElsewhere = g_SoundSource.pEntry && !(g_SoundSource.pEntry == entry && g_SoundSource.nChannel == channel);
    const bool soundOn = s.nSoundOff == 0;
    m_menu.AddItem(QuillonLang(L"btn_RealMonitor"), &MenuCallback, busy ? 2 : 1, 0, 1, busy);
    m_menu.AddItem(QuillonLang(L"btn_RealOpenSound"), &MenuCallback, soundOn ? 4 : 3, 0, s.bLive && !soundElsewhere,
                   soundOn);
    m_menu.AddItem(QuillonLang(L"btn_RealStartRecord"), &MenuCallback, s.bRecording ? 7 : 6, 0, s.bLive,
                   s.bRecording);
    m_menu.AddIconItem(QuillonLang(L"btn_RealGetPic"), icon(L"Quillon\\Button\\GetPic.png").c_str(), &MenuCallback, 5,
                       0, s.bLive);
    m_menu.AddItem(QuillonLang(L"btn_RealOpenTalk"), &MenuCallback, s.nTalkOff ? 10 : 11, 0, s.bLive, !s.nTalkOff);
    const std::wstring check = icon(L"Quillon\\Button\\SingleCheck.png");
    // The stream in use gets the tick and the other one is selectable. Live on stream 1, the
    // auxiliary item is ticked and the main item enabled; when not live, neither applies.
    m_menu.AddIconItem(QuillonLang(L"btn_RealMainStream"), s.bLive && s.nStreamType == 0 ? check.c_str() : L"",
                       &MenuCallback, 8, 0, s.bLive && s.nStreamType == 1);
    m_menu.AddIconItem(QuillonLang(L"btn_RealAuxStream"), s.bLive && s.nStreamType == 1 ? check.c_str() : L"",
                       &MenuCallback, 9, 0, s.bLive && s.nStreamType == 0);
    // Renaming writes into an existing record of this map, so the item is left out while the
    // vehicle has none.
    CVideoChannelInfoMap* map = static_cast<CBaseBusInfo*>(bus)->GetVideoChannelInfoMap();
    if (map && map->Size() > 0)
        m_menu.AddIconItem(QuillonLang(L"btn_SetChannelName"), icon(L"Quillon\\Button\\SetChannelName.png").c_str(),
                           &MenuCallback, 12, 0, 1);
    m_nMenuItems = m_menu.GetItemCount();
    return true;
}

// The entry is looked up again because the vehicle may have left the tree since the menu was
// built; the command is then dropped.
void CUI_BusTree::RunCommand(int command)
{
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
    // For sound and talk the second parameter is the "off" state asked for: 0 switches on, 1
    // switches off. That is why a channel with nSoundOff set is offered command 3.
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
        // Centred on the tree's view as the screen shows it: the framework
        // would centre it on the nearest native window, which in the program
        // is the main window (the tree draws into it).
        HWND wnd = GetSafeHwndEx();
        if (m_pTree && wnd) {
            const RECT view = m_pTree->GetCtrlRect();
            POINT tl = {view.left, view.top}, br = {view.right, view.bottom};
            ClientToScreen(wnd, &tl);
            ClientToScreen(wnd, &br);
            dlg.CentreOn(RECT{tl.x, tl.y, br.x, br.y});
        }
        const DWORD style = 0x820B0000;
        RECT rc = {0, 0, 0, 0};   // empty: the dialog takes its layout's size
        if (dlg.DoModal(L"Cons_SetChannelName", this, nullptr, &rc, style, 0) == 1) {
            CVideoChannelInfoMap* map = static_cast<CBaseBusInfo*>(m_pMenuBus)->GetVideoChannelInfoMap();
            if (map) {
                CScopedCS<CVideoChannelInfoMap> names(map);
                // find, not the index operator, so an unknown channel does not gain an empty
                // record.
                auto it = map->m_mapData.find(ch);
                if (it != map->m_mapData.end())
                    codepage::CopyAnsiField(it->second.szName, sizeof(it->second.szName), name.c_str());
            }
            CScopedCS<CRITICAL_SECTION> lock(entry->cs);
            CHMICtrlRelTreeNode* node = nullptr;
            for (const ChannelState& s : entry->channels)
                if (s.nChannel == ch)
                    node = s.pNode;
            // Released early: the lock protects the channel list, and the button is changed
            // without holding it.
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
        // Ownership of the job passes to the thread once it has started; if it could not start,
        // the job is freed here.
        HANDLE h = (HANDLE)_beginthreadex(nullptr, 0, &OnlineProc, job, 0, nullptr);
        if (h) {
            TrackModuleThread(h);   // not joined here, but by the module's end
            CloseHandle(h);
        }
        else
            delete job;
        break;
    }
    case 14:
    case 15: {
        // Channel numbers are gathered first and broadcast after the lock is released, since the
        // receivers may change these very states.
        std::vector<int> chans;
        {
            CScopedCS<CRITICAL_SECTION> lock(entry->cs);
            // Stopping includes channels still starting, while a snapshot needs a live one. With
            // channel 1 live and 2 starting, command 14 reaches both and 15 only channel 1.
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
        // Unlike command 13, this query runs on the calling thread, so the box appears only after
        // it returns.
        const std::list<std::string> lines = GetDeviceManager().GetDeviceInfo(DeviceCode(b), QuillonToAnsi(plate));
        std::wstring text;
        for (const std::string& l : lines) {
            // The break goes before each line but the first, so "A" and "B" give "A\r\nB" with no
            // trailing break.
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
