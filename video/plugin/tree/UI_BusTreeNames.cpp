// The tree's channel names: the video vehicles collected once the session's
// tree is built, the server asked for their channel names (again when it
// stays silent), and the answer stored in the vehicles.
#include <winsock2.h>

#include "tree/UI_BusTree.h"
#include "tree/UI_BusTreeParts.h"
#include "tree/ChannelNameCore.h"
#include "module/QuillonModule.h"
#include "ScopedCS.h"
#include "fleet/BaseBusInfo.h"
#include "fleet/BuildTreeInterfaces.h"
#include "rfc/RemoteFuncMgr.h"
#include "rfc/client/ClientRecords.h"
#include "session/BaseLoginInfo.h"

using namespace bustree;

namespace {

// Applies while no receive tick is known for the request and counts from m_dwRequestTick: a query
// sent at tick 100000 is repeated at the first timer check after tick 160000.
const DWORD kFirstAnswerLimitMs = 60000;
// Applies once the manager reports a receive tick for the pack. Each newer tick restarts the wait,
// so a long answer that keeps arriving is not cut off.
const DWORD kSilenceLimitMs = 30000;

}  // namespace

// Worker thread body: waits until the session's tree is built, collects the vehicles and leaves
// the sending to the tree's window by post. The tree must outlast this thread, as self is used
// here without a look into LiveTrees.
unsigned __stdcall CUI_BusTree::ChannelNameQueryProc(void* p)
{
    CUI_BusTree* self = static_cast<CUI_BusTree*>(p);
    ILoginInfo* login = self->Login();
    IBuildTreeManage* tree = nullptr;
    if (login)
        login->GetBuildTreeManage(&tree);
    if (!self->m_bAlive || !tree)
        return 0;
    while (self->m_bAlive) {
        int built = 0;
        tree->IsTreeBuilt(&built);
        if (built) {
            self->CollectVideoVehicles(tree);
            CScopedCS<CRITICAL_SECTION> lock(&self->m_csVideo);
            const bool empty = self->m_mapVideoVehicles.empty();
            lock.Release();
            // With no vehicle to ask about, the names count as loaded at once and neither query
            // nor timer is started.
            if (empty) {
                self->SetNamesLoaded();
                return 0;
            }
            // The query is posted ahead of the timer, because the timer's check measures from the
            // m_dwRequestTick that sending sets.
            self->Post(WM_TREE_RESEND, 0, 0);
            self->Post(WM_TREE_REPLY_TIMER, 1, 0);
            return 0;
        }
        // The wait is cut into 50 ms naps so that clearing m_bAlive ends it soon; a g_nTreeWaitMs
        // of 1000 would give 20 naps.
        for (int i = 0; i < g_nTreeWaitMs / 50 && self->m_bAlive; ++i)
            Sleep(50);
    }
    return 0;
}

void CUI_BusTree::CollectVideoVehicles(IBuildTreeManage* tree)
{
    int h = 0;
    if (FAILED(tree->StartGetDep(&h)))
        return;
    IBuildDepInfo* dep = nullptr;
    while (SUCCEEDED(tree->GetNextDep(&dep, h)) && dep)
        CollectDepartment(dep);
    tree->EndGetDep(h);
}

// Goes depth first, child departments before the department's own vehicles. The handle h can serve
// both walks because the child walk is ended before the vehicle walk starts.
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
    if (!info || FAILED(info->BUS_StartGet(&h)))
        return;
    IBusInfo* bus = nullptr;
    while (SUCCEEDED(info->BUS_GetNext(&bus, h)) && bus) {
        const tagBusBasicInfo b = BasicInfo(bus);
        // The same rule as in AddVehicle: without a device code a vehicle has no place in the
        // tree, so its names are not asked for either.
        if (DeviceCode(b).empty())
            continue;
        CScopedCS<CRITICAL_SECTION> lock(&m_csVideo);
        // An ID already present keeps its first vehicle, so one listed under two departments is
        // asked for once.
        m_mapVideoVehicles.insert(std::make_pair(b.nBusID, bus));
    }
    info->BUS_EndGet(h);
}

void CUI_BusTree::SendChannelNameQuery()
{
    CRemoteFuncMgr* mgr = RemoteFuncMgr();
    if (!mgr || !m_bAlive)
        return;
    // The IDs are copied and m_csVideo is let go before TreesLock is taken. The answer takes
    // TreesLock first and m_csVideo inside it, so holding them here in the opposite order could
    // deadlock.
    std::vector<int> ids;
    {
        CScopedCS<CRITICAL_SECTION> lock(&m_csVideo);
        for (const auto& kv : m_mapVideoVehicles)
            ids.push_back(kv.first);
    }
    if (ids.empty())
        return;
    std::vector<std::string> codes(1, "SHIPING");
    tagNotifyAppAdditionData data;
    data.pOwner = this;
    data.pfnNotify = &CUI_BusTree::ChannelNameAnswer;
    m_dwRequestTick = GetTickCount();
    // The answer may arrive before the call returns: it waits for the pack id.
    CScopedCS<CRITICAL_SECTION> lock(TreesLock());
    // Long ID lists are replaced by one query for the whole user. Its answer may name vehicles
    // that were not collected, and OnChannelNameAnswer skips those.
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

void CUI_BusTree::OnReplyTimer()
{
    const int pack = m_nPendingPack;
    CRemoteFuncMgr* mgr = RemoteFuncMgr();
    if (!mgr)
        return;
    const DWORD now = GetTickCount();
    const DWORD last = pack ? mgr->GetLastRecvTickCount_ForPackID(pack) : 0;
    // Unsigned subtraction stays right when the tick count wraps: sent at 0xFFFFFF00 and checked
    // at 0x100 gives 512 ms.
    const bool late = last ? now - last > kSilenceLimitMs : now - m_dwRequestTick > kFirstAnswerLimitMs;
    if (!late)
        return;
    if (pack)
        mgr->StopQuest_RemovePack_ForPackID(pack);
    // Cleared before the new query, so an answer to the dropped pack no longer matches, even if
    // SendChannelNameQuery returns early.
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
    // The live-tree test must come first: self may point to a destroyed tree, and && stops before
    // it is read. The pack tests then drop answers to a request that was replaced or is no longer
    // pending. TreesLock stays held to the end, so the tree cannot go meanwhile.
    if (LiveTrees().count(self) && (data->nKind == CHANNEL_REQ_BY_IDS || data->nKind == CHANNEL_REQ_BY_USER) &&
        data->nPackID == self->m_nPendingPack && self->m_nPendingPack) {
        // Stays -1 when the answer holds no readable result; OnChannelNameAnswer ignores that
        // value and the request remains pending.
        int result = -1;
        const std::vector<RFCClient2::CFunCodeParam>* records = nullptr;
        if (function && function->GetOutParamNum() > 0)
            if (auto* r = dynamic_cast<CRFCBaseType<int>*>(function->GetOutParam(0)))
                result = r->m_Value;
        // A result of 0 can only have been read from a non-null function, so it needs no second
        // test here.
        if (result == 0 && function->GetOutParamNum() > 1)
            if (auto* v = dynamic_cast<CRFCVector<RFCClient2::CFunCodeParam>*>(function->GetOutParam(1)))
                records = &v->m_vData;
        self->OnChannelNameAnswer(result, records);
    }
    return 0;
}

// Result 1 asks again at once and 0 stores the names. Any other value changes nothing: the pack
// stays pending and OnReplyTimer repeats the query after the silence limit.
void CUI_BusTree::OnChannelNameAnswer(int result, const std::vector<RFCClient2::CFunCodeParam>* records)
{
    // Receive thread: only the vehicles' own locked maps and posted requests.
    if (result == 1) {
        InterlockedExchange(&m_nPendingPack, 0);
        Post(WM_TREE_RESEND, 0, 0);
        return;
    }
    if (result != 0)
        return;
    // The timer is stopped on success only; after result 1 it keeps running and watches the
    // repeated query.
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
    SetNamesLoaded();
    InterlockedExchange(&m_nPendingPack, 0);
}
