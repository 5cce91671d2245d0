// The tree's loading from the session: departments, vehicles with a video
// device and their channels become nodes and vehicle entries; the first
// shown vehicle row goes to the log for those who drive the tree from outside.
#include <winsock2.h>

#include "tree/UI_BusTree.h"
#include "tree/UI_BusTreeParts.h"
#include <algorithm>
#include <cwchar>

#include "DeviceManager.h"
#include "page/Frame.h"
#include "LogWriter.h"
#include "ProductUtility.h"
#include "module/QuillonModule.h"
#include "ScopedCS.h"
#include "XApp.h"
#include "bus/BusInfo.h"
#include "ctrls/CtrlRelTree.h"
#include "fleet/BaseBusInfo.h"
#include "fleet/BuildTreeInterfaces.h"
#include "session/BaseLoginInfo.h"

using namespace bustree;

namespace {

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

// The row's status icons (its controls 5 and 6) sit at fixed places of the
// row, and a row starts further right the deeper it is nested: they are
// moved left, when need be, so that both end inside the tree's view, clear
// of its scroll bar, at any depth.
void FitStatusIcons(CHMICtrlRelTree* tree, CHMICtrlRelTreeNode* node)
{
    if (!tree || !node)
        return;
    int rowLeft = 0;   // as the tree places the row: each nesting adds its node's offset
    for (CHMICtrlBase* c = node; c && c->GetCtrlType() == CTRL_TYPE_RELTREENODE; c = c->GetParentCtrl())
        rowLeft += c->GetCtrlRect().left;
    const RECT view = tree->GetCtrlRect();
    CHMICtrlRelScrollBar* bar = tree->GetScrollBar();
    const int barWidth = bar ? bar->GetCtrlRect().right - bar->GetCtrlRect().left : 0;
    const int limit = (view.right - view.left) - barWidth - rowLeft;
    CHMICtrlBase* icons[2] = {node->GetCtrlByIndex(5), node->GetCtrlByIndex(6)};
    int right = 0;
    for (CHMICtrlBase* c : icons)
        if (c)
            right = std::max(right, (int)c->GetCtrlRect().right);
    if (right <= limit)
        return;
    for (CHMICtrlBase* c : icons)
        if (c) {
            RECT rc = c->GetCtrlRect();
            OffsetRect(&rc, limit - right, 0);
            c->SetCtrlRectOnlySelf(rc);
        }
}

}  // namespace

void CUI_BusTree::LoadTree()
{
    CLogWriter::WriteFormat(L"CUI_BusTree::LoadTree Start");
    ILoginInfo* login = Login();
    IBuildTreeManage* tree = nullptr;
    if (login)
        login->GetBuildTreeManage(&tree);
    if (!tree || !m_pTree || !m_bAlive)
        return;
    m_bLinkDown = LinkDown(login) ? 1 : 0;
    // A reload replaces the nodes: the panes let their channels go first,
    // then the entries and every pointer to the old vehicles are dropped.
    CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
    const bool had = !m_mapVehicles.empty() || m_pTree->GetChildNodeSize() > 1;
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
            if (m_pTree->GetChildNodeSize() > before) {
                ++tops;
                onlyTop = m_pTree->GetChildNode(m_pTree->GetChildNodeSize() - 1);
            }
        }
        if (tops == 1 && onlyTop && onlyTop->GetChildNodeSize() > 0)
            onlyTop->Expand(1, 1);
        tree->EndGetDep(h);
    }
    CLogWriter::WriteFormat(L"CUI_BusTree::LoadTree End");
    OnTreeLoaded();
}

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
    int sub = 0;
    if (CDeviceManager::GetDeviceKind(code, &sub) == 4)
        m_nStandardClient = 1;
    const std::wstring label = MakeLabel(bus);
    XApp* app = XApp::FindInstance(GetModule());
    XBMP* icon = nullptr;
    if (CBusInfo* ui = dynamic_cast<CBusInfo*>(bus)) {
        ui->AnalyzeBusPic(Settings());
        ProductUtility pu;
        const std::string rel = VehiclePicture(ui, Settings(), m_bLinkDown != 0);
        if (app && !rel.empty())
            icon = app->GetLibImage().NewBmp(pu.GetPath(ProductUtility::PATH_ROOT, FromAnsi(rel.c_str(), rel.size())).c_str());
    }
    CHMICtrlRelTreeNode* node =
        m_pTree->AddItem(label.c_str(), label.c_str(), icon, (unsigned long)-1, depNode, (unsigned)(UINT_PTR)bus, 0);
    if (!node)
        return;
    FitStatusIcons(m_pTree, node);
    VehicleEntry* entry = new VehicleEntry();
    entry->pBus = bus;
    entry->pNode = node;
    entry->pDepNode = depNode;
    unsigned char out = 0;
    bus->IsBusOutOfService(&out);
    if (out)
        if (CHMICtrlBtn* check = node->GetNodeCheckBTN())
            check->SetEnable(0);

    // Named channels in channel order, else the four default ones.
    std::vector<std::pair<int, std::wstring>> named;
    CVideoChannelInfoMap* map = static_cast<CBaseBusInfo*>(bus)->GetVideoChannelInfoMap();
    if (map) {
        CScopedCS<CVideoChannelInfoMap> lock(map);
        for (const auto& kv : map->m_mapData)
            named.push_back(std::make_pair(kv.first, FromAnsi(kv.second.szName, sizeof(kv.second.szName))));
    }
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
        CHMICtrlRelTreeNode* cn = m_pTree->AddItem(ch.second.c_str(), ch.second.c_str(), chIcon, (unsigned long)-1,
                                                   node, (unsigned)(UINT_PTR)bus, kTreeChannelParamBase + ch.first);
        if (!cn)
            continue;
        FitStatusIcons(m_pTree, cn);
        if (CHMICtrlBtn* check = cn->GetNodeCheckBTN())
            check->SetVisible(0);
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
        CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
        m_mapVehicles[bus] = entry;
        m_vVehicleOrder.push_back(bus);
        m_setEntries.insert(entry);
    }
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
    if (!m_pTree || !wnd)
        return true;
    // Not yet on the screen, or the loading overlay still lies over the rows.
    if (!::IsWindowVisible(wnd) || !m_pTree->IsVisible() || (m_loading.GetFrame() && m_loading.GetFrame()->IsVisible()))
        return false;
    const RECT view = m_pTree->GetCtrlRect();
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
        for (CHMICtrlBase* c = node; c && c != m_pTree; c = c->GetParentCtrl())
            shown = shown && c->IsVisible();
        RECT row;
        if (!shown || !m_pTree->CalculateRect(row, node))
            continue;
        OffsetRect(&row, view.left, view.top);
        if (row.top < view.top || row.bottom > view.bottom)
            continue;
        POINT tl = {row.left, row.top}, expand = {row.left, row.top};
        if (CHMICtrlBtn* b = node->GetNodeExpandBTN()) {
            const RECT br = b->GetCtrlRect();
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

bool CUI_BusTree::IsEntryAlive(VehicleEntry* entry)
{
    CScopedCS<CRITICAL_SECTION> lock(&m_csVehicles);
    const bool alive = m_setEntries.count(entry) != 0;
    return alive;
}
