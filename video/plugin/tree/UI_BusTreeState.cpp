// The tree following its vehicles: labels in the chosen mode, the vehicle
// icons and the channels' status and recording icons. UI thread.
#include <winsock2.h>

#include "tree/UI_BusTree.h"
#include "tree/UI_BusTreeParts.h"
#include "ProductUtility.h"
#include "ScopedCS.h"
#include "XApp.h"
#include "bus/BusInfo.h"
#include "common/CommonMethod.h"
#include "ctrls/CtrlRelTree.h"
#include "session/BaseLoginInfo.h"

using namespace bustree;

namespace {

// Text of nothing but blanks comes back empty, which MakeLabel uses to detect a missing number.
std::wstring Trim(const std::wstring& s)
{
    const size_t a = s.find_first_not_of(L" \t\r\n");
    if (a == std::wstring::npos)
        return std::wstring();
    const size_t b = s.find_last_not_of(L" \t\r\n");
    return s.substr(a, b - a + 1);
}

}  // namespace

// A null login, or one that is not a CBaseLoginInfo, counts as not down, so the vehicles then keep
// their usual pictures.
bool bustree::LinkDown(ILoginInfo* login)
{
    const CBaseLoginInfo* session = dynamic_cast<CBaseLoginInfo*>(login);
    return session && !session->IsConnectedOK();
}

// The bus must not be null. The stored state is not touched, only the picture's path, so the old
// pictures return once the link is up.
std::string bustree::VehiclePicture(CBusInfo* bus, CSystemSettingData* settings, bool linkDown)
{
    const std::string rel = bus->GetTreePicRelativePath(settings);
    // Pictures of the on-line states are those of the running vehicles' folder.
    static const std::string kRunning = "\\Layout\\Images\\TreeIcon\\BusRun\\";
    if (!linkDown || rel.compare(0, kRunning.size(), kRunning) != 0)
        return rel;
    tagSYSSetting_BusPicInfo info;
    CCommonMethod::GetBusPicInfo(bus, settings, info);
    // The folder is kept up to and including its last backslash and only the file name changes: a
    // path ending in BusRun\\A\\x.png would end in BusRun\\A\\Off_Free.png.
    return rel.substr(0, rel.rfind('\\') + 1) + (info.nGroup == EM_BUS_TYPE_MIXER ? "SJG_Off.png" : "Off_Free.png");
}

// For number 12 and plate AB1, mode 0 gives 12, mode 1 gives AB1 and mode 2 gives 12|AB1. Mode 0
// falls back to the plate when the number is blank.
std::wstring CUI_BusTree::MakeLabel(IBusInfo* bus) const
{
    std::wstring plate;
    CCommonMethod::GetBusBrand(bus, plate);
    BSTR b = nullptr;
    bus->GetBusNumber(&b);
    const std::wstring number = TakeBstr(b);
    switch (m_nLabelMode) {
    case 0: return Trim(number).empty() ? plate : number;
    case 2: return number + L"|" + plate;
    default: return plate;
    }
}

// Stores the mode and signals the refresh event; the shown texts change only when Relabel runs.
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
    CRelTreeLock hold(m_pTree);
    // Starts at 1, in line with LoadTree, which takes the tree as filled only when it has more
    // than one child.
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
    // Reads back what loading stored: a department has its kind in bits 16 to 23, so kind 2 is
    // 0x20000, while a vehicle has l 0 and its pointer in w.
    const int kind = (l >> 16) & 0xFF;
    if (l == 0 && w) {
        IBusInfo* bus = reinterpret_cast<IBusInfo*>((UINT_PTR)w);
        // The pointer is only looked up at first; it is used for the label once the map confirms
        // it as a loaded vehicle.
        if (FindEntry(bus))
            if (CHMICtrlBtn* btn = node->GetNodeBTN())
                btn->SetText(MakeLabel(bus).c_str(), 0);
        // No descent below a vehicle: its children are channels, whose names do not depend on the
        // label mode.
        return;
    }
    if (kind >= 1 && kind <= 3)
        for (int i = 0; i < node->GetChildNodeSize(); ++i)
            RelabelNode(node->GetChildNode(i));
}

// If the control or the picture cannot be had, the node keeps the image it shows.
void CUI_BusTree::SetNodeImage(CHMICtrlRelTreeNode* node, int index, const std::wstring& file)
{
    CHMICtrlBase* c = node ? node->GetCtrlByIndex(index) : nullptr;
    XApp* app = XApp::FindInstance(GetModule());
    if (!c || !app)
        return;
    if (XBMP* image = app->GetLibImage().NewBmp(ImagesPath(file).c_str())) {
        c->SetImage(&image, 1);   // replaces the image instead of adding a state
        c->SetVisible(1);
    }
}

std::wstring CUI_BusTree::ChannelStatusIcon(const ChannelState& s)
{
    // Stopping outranks starting, and starting outranks live: a live channel being stopped shows
    // picture 4, not 1.
    const int d = s.bStopping ? 4 : s.bStarting ? 2 : s.bLive ? 1 : 0;
    return L"Quillon\\VideoStatus\\VIDEO_STATUS" + std::to_wstring(d) + L".png";
}

std::wstring CUI_BusTree::ChannelRecordIcon(const ChannelState& s)
{
    // The recording flag counts only while the channel is live; a flag left set on a stopped
    // channel shows picture 0.
    return std::wstring(L"Quillon\\VideoStatus\\VIDEO_STATUS") + ((s.bLive && s.bRecording) ? L"3" : L"0") + L".png";
}

std::wstring CUI_BusTree::VehicleStatusIcon(const VehicleEntry& e)
{
    return std::wstring(L"Quillon\\VideoStatus\\VIDEO_STATUS") + (e.nLiveCount > 0 ? L"1" : L"0") + L".png";
}

// Channel 0 refreshes all channels of the vehicle, another value just the one with that number.
// The vehicle's own icon is set in both cases, since its live count may have changed.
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
    // The file names are worked out under the entry's lock and applied after its release, so the
    // entry's lock and the tree's lock are not held together here.
    std::vector<Icons> icons;
    CScopedCS<CRITICAL_SECTION> lock(entry->cs);
    const std::wstring vehicle = VehicleStatusIcon(*entry);
    for (const ChannelState& s : entry->channels)
        if (channel == 0 || s.nChannel == channel)
            icons.push_back({s.pNode, ChannelStatusIcon(s), ChannelRecordIcon(s)});
    lock.Release();
    CRelTreeLock hold(m_pTree);
    SetNodeImage(entry->pNode, RELTREE_IDX_EXTRA_FIRST, vehicle);
    for (const Icons& i : icons) {
        SetNodeImage(i.node, RELTREE_IDX_EXTRA_FIRST, i.status);
        SetNodeImage(i.node, RELTREE_IDX_EXTRA_FIRST + 1, i.record);
    }
    m_pTree->Redraw(nullptr, 0);
}

void CUI_BusTree::FollowLink()
{
    const BYTE down = LinkDown(Login()) ? 1 : 0;
    if (down == m_bLinkDown)
        return;
    // Must be set before the loop, because UpdateVehicleIcon chooses the picture by it.
    m_bLinkDown = down;
    std::vector<IBusInfo*> order;
    {
        // The order is copied so that the lock is not held while pictures are loaded for every
        // vehicle.
        CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
        order = m_vVehicleOrder;
    }
    for (IBusInfo* bus : order)
        UpdateVehicleIcon(bus);
}

// Does nothing for a vehicle without an entry, so it may be called for one that is not in the
// tree.
void CUI_BusTree::UpdateVehicleIcon(IBusInfo* bus)
{
    VehicleEntry* entry = FindEntry(bus);
    CBusInfo* ui = dynamic_cast<CBusInfo*>(bus);
    XApp* app = XApp::FindInstance(GetModule());
    if (!entry || !ui || !app || !m_pTree)
        return;
    const std::string rel = VehiclePicture(ui, Settings(), m_bLinkDown != 0);
    if (rel.empty())
        return;
    ProductUtility pu;
    XBMP* icon = app->GetLibImage().NewBmp(pu.GetPath(ProductUtility::PATH_ROOT, FromAnsi(rel.c_str(), rel.size())).c_str());
    CRelTreeLock hold(m_pTree);
    if (CHMICtrlBase* c = entry->pNode ? entry->pNode->GetCtrlByIndex(RELTREE_IDX_ICON) : nullptr)
        if (icon) {
            c->SetImage(&icon, 1);
            // A hidden control gets the new picture too but is not redrawn now.
            if (c->IsVisible())
                c->Redraw(nullptr, 0);
        }
}
