// The session's interface operations, its collections (maps, lists, company
// iteration handles), lookups, inserts, factories and fleet rectangles.
// Every collection below is guarded by the session lock; the two menu maps
// also take their own lock inside each operation.
#include "session/BaseLoginInfo.h"
#include "ScopedCS.h"

#include <cstring>

#include "session/LoginInfoText.h"
#include "session/SimKey.h"

namespace {

// The department and vehicle maps are keyed by the record's int id widened
// with its sign.
inline __int64 IdKey(int id) { return (__int64)id; }

}  // namespace

// ---------------------------------------------------------------------------
// IUnknown

HRESULT STDMETHODCALLTYPE CBaseLoginInfo::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_ILoginInfo))
    {
        *ppv = static_cast<ILoginInfo*>(this);
        // The pointer handed out carries its own reference, which the caller gives back with
        // Release.
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CBaseLoginInfo::AddRef() { return (ULONG)(++m_nRefCount); }

ULONG STDMETHODCALLTYPE CBaseLoginInfo::Release()
{
    // fetch_sub yields the count before the subtraction, so just one thread can see 1 and delete.
    // With two references the first Release sees 2 and returns 1, the second sees 1 and deletes.
    // The result comes from the local copy because the member may be gone by then.
    LONG before = m_nRefCount.fetch_sub(1);
    if (before == 1)
    {
        delete this;
        return 0;  // nothing of the object is touched any more
    }
    return (ULONG)(before - 1);
}

// ---------------------------------------------------------------------------
// ILoginInfo

long STDMETHODCALLTYPE CBaseLoginInfo::GetUserInfoClass(IUserInfo** ppUser)
{
    // The ILoginInfo calls return 1 for a missing argument and 0 otherwise, so 0 does not mean
    // that something was found: the caller must still test the pointer.
    if (!ppUser) return 1;
    *ppUser = m_pUserInfo;
    return 0;
}

// Only the low 32 bits of id count, read as a signed int: 0xFFFFFFFFFFFFFFFF and
// 0x00000000FFFFFFFF both become -1. Ids widened by CPY_GetNext therefore find their department
// again.
long STDMETHODCALLTYPE CBaseLoginInfo::FindDepartmentClass(unsigned __int64 id, IDepartmentInfo** pp)
{
    if (!pp) return 1;
    *pp = FindDepartmentFromMap((int)(unsigned int)(id & 0xFFFFFFFFu));
    return 0;
}

// Here all 64 bits form the key, so a negative id must arrive widened with its sign, -1 as
// 0xFFFFFFFFFFFFFFFF, to match what insert_BusInfoMap_BusID stored.
long STDMETHODCALLTYPE CBaseLoginInfo::FindBusInfoClass(unsigned __int64 id, IBusInfo** pp)
{
    if (!pp) return 1;
    *pp = FindBusInfoFromBusID(id);
    return 0;
}

long STDMETHODCALLTYPE CBaseLoginInfo::FindBusInfoClass2(BSTR simText, IBusInfo** pp)
{
    if (!pp) return 1;
    *pp = nullptr;
    if (!simText) return 1;
    std::string text = LoginInfoText::ToAcp(simText);
    unsigned char simId[SIM_ID_BYTES];
    // Any byte TextToSimId leaves unwritten enters the key as zero instead of as stack garbage,
    // which would make the lookup vary from call to call.
    memset(simId, 0, sizeof simId);
    TextToSimId(simId, text.c_str());
    *pp = FindBusInfoFromSIMID(simId);
    return 0;
}

long STDMETHODCALLTYPE CBaseLoginInfo::GetBuildTreeManage(IBuildTreeManage** pp)
{
    if (!pp) return 1;
    *pp = nullptr;  // the shell's session class owns the tree
    return 0;
}

long STDMETHODCALLTYPE CBaseLoginInfo::GetLoginIPInfo(BSTR* name, BSTR* host, int* port)
{
    if (!name || !host || !port) return 1;
    tagServerInfo info;
    // Having no current server entry still counts as success: the caller gets empty strings and
    // port 0. Either way both strings are newly allocated and the caller frees them with
    // SysFreeString.
    if (!GetConnectIP(info))
    {
        *name = SysAllocString(L"");
        *host = SysAllocString(L"");
        *port = 0;
        return 0;
    }
    info.szName[99] = info.szHost[99] = '\0';  // at most 99 characters each
    *name = SysAllocString(LoginInfoText::FromAcp(info.szName).c_str());
    *host = SysAllocString(LoginInfoText::FromAcp(info.szHost).c_str());
    *port = info.nPort;
    return 0;
}

long STDMETHODCALLTYPE CBaseLoginInfo::CheckLoginPower(int menuId, BSTR option, int* result)
{
    if (!result || !option) return 1;
    *result = 0;
    // An unknown menu id leaves the result at 0, so it reads as "not allowed" while the call
    // itself succeeds.
    CMenuRight* menu = FindMenuNode(menuId);
    if (menu) menu->CheckMenuHasOpt(option, result);
    return 0;
}

long STDMETHODCALLTYPE CBaseLoginInfo::FindMenuItem(int menuId, IMenuRight** pp)
{
    if (!pp) return 1;
    *pp = FindMenuNode(menuId);
    return 0;
}

long STDMETHODCALLTYPE CBaseLoginInfo::GetLoginIPInfo_C(char* name, int nameSize, char* host, int hostSize,
                                                        int* port)
{
    if (!name || !host || !port) return 1;
    tagServerInfo info;
    if (!GetConnectIP(info)) memset(&info, 0, sizeof info);
    // Each copy is cut to the smaller of the caller's buffer and the field. The tests for n and h
    // above 0 matter because a negative size cast to size_t would become huge.
    int n = nameSize < (int)sizeof info.szName ? nameSize : (int)sizeof info.szName;
    int h = hostSize < (int)sizeof info.szHost ? hostSize : (int)sizeof info.szHost;
    if (n > 0) memcpy(name, info.szName, (size_t)n);
    if (h > 0) memcpy(host, info.szHost, (size_t)h);
    *port = info.nPort;
    return 0;
}

long STDMETHODCALLTYPE CBaseLoginInfo::GetDepBusCount(int* departments, int* vehicles)
{
    if (!departments || !vehicles) return 1;
    // One lock covers both counts, so they belong to the same moment. Departments are counted from
    // the list, so one that is in the map but has not been through AddDepartmentToLists is not
    // included.
    CScopedCS lock(*this);
    *departments = (int)m_listDepartment.size();
    *vehicles = (int)m_mapBusByID.size();
    return 0;
}

long STDMETHODCALLTYPE CBaseLoginInfo::GetAllBusInRect(int* minLon, int* minLat, int* maxLon, int* maxLat)
{
    if (!minLon || !minLat || !maxLon || !maxLat) return 1;
    // The four bounds are copied under one lock so that a caller cannot get a rectangle WidenRect
    // has only half updated.
    CScopedCS lock(*this);
    *minLon = m_rcBus[0];
    *minLat = m_rcBus[1];
    *maxLon = m_rcBus[2];
    *maxLat = m_rcBus[3];
    return 0;
}

long STDMETHODCALLTYPE CBaseLoginInfo::GetAllBusInRect_JP(int* minLon, int* minLat, int* maxLon, int* maxLat)
{
    if (!minLon || !minLat || !maxLon || !maxLat) return 1;
    CScopedCS lock(*this);
    *minLon = m_rcBusJP[0];
    *minLat = m_rcBusJP[1];
    *maxLon = m_rcBusJP[2];
    *maxLat = m_rcBusJP[3];
    return 0;
}

long STDMETHODCALLTYPE CBaseLoginInfo::CheckManagePower(int position, int* result)
{
    if (!result) return 1;
    *result = CheckUserPurview(position) ? 1 : 0;
    return 0;
}

// Opens a walk over the companies: CPY_GetNext steps through it and CPY_EndGet frees its record,
// so each handle needs its end call.
long STDMETHODCALLTYPE CBaseLoginInfo::CPY_StartGet(int* handle)
{
    if (!handle) return 1;
    tagSearchListBaseDepartment* rec = new tagSearchListBaseDepartment;
    CScopedCS lock(*this);
    m_nHandleCounter = NextIterationHandle(m_nHandleCounter);
    rec->nHandle = m_nHandleCounter;
    rec->nPos = 0;
    // DeleteAllDep_Bus raises the generation when it empties the company list. The stamp keeps an
    // old handle, say at position 3, from resuming in the middle of a refilled list.
    rec->nGeneration = m_nCompanyGeneration;
    auto it = m_mapCompanyHandle.find(rec->nHandle);
    if (it != m_mapCompanyHandle.end())
    {
        // A handle left open for a whole wrap of the counter: reuse its number.
        delete it->second;
        it->second = rec;
    }
    else
        m_mapCompanyHandle[rec->nHandle] = rec;
    *handle = rec->nHandle;
    return 0;
}

long STDMETHODCALLTYPE CBaseLoginInfo::CPY_GetNext(IDepartmentInfo** pp, unsigned __int64* id, int handle)
{
    // The null set here is the end signal, since the return value is 0 in every case and id is
    // left untouched. With two companies the calls give positions 0 and 1, then null.
    if (pp) *pp = nullptr;
    CScopedCS lock(*this);
    auto it = m_mapCompanyHandle.find(handle);
    if (it != m_mapCompanyHandle.end())
    {
        tagSearchListBaseDepartment* rec = it->second;
        // A handle opened before the company list was rebuilt walks nothing.
        if (rec->nGeneration == m_nCompanyGeneration && rec->nPos < m_vecCompany.size())
        {
            CBaseDepartmentInfo* dep = m_vecCompany[rec->nPos++];
            if (pp) *pp = dep;
            if (id) *id = (unsigned __int64)IdKey(dep->GetDepartmentBasic()->nDepID);
        }
    }
    return 0;
}

long STDMETHODCALLTYPE CBaseLoginInfo::CPY_EndGet(int handle)
{
    CScopedCS lock(*this);
    // An unknown or already closed handle is ignored, so ending twice does no harm unless the
    // number has been given out again.
    auto it = m_mapCompanyHandle.find(handle);
    if (it != m_mapCompanyHandle.end())
    {
        delete it->second;
        m_mapCompanyHandle.erase(it);
    }
    return 0;
}

long STDMETHODCALLTYPE CBaseLoginInfo::GetUserBasicInfo(tagUserBasicinfo** pp)
{
    if (!pp) return 1;
    *pp = GetLoginUserInfo();
    return 0;
}

// ---------------------------------------------------------------------------
// Lookups

CBaseDepartmentInfo* CBaseLoginInfo::FindDepartmentFromMap(int id)
{
    // The lock covers the lookup, not the use of the result. The department stays the session's,
    // and DeleteAllDep_Bus deletes it along with its vehicles, so don't keep the pointer across a
    // reload.
    CScopedCS lock(*this);
    auto it = m_mapDepartment.find(IdKey(id));
    CBaseDepartmentInfo* d = it != m_mapDepartment.end() ? it->second : nullptr;
    return d;
}

CBaseDepartmentInfo* CBaseLoginInfo::FindDepartment(int id) { return FindDepartmentFromMap(id); }

CBaseBusInfo* CBaseLoginInfo::FindBusInfoFromBusID(unsigned __int64 id)
{
    CScopedCS lock(*this);
    auto it = m_mapBusByID.find((__int64)id);
    CBaseBusInfo* b = it != m_mapBusByID.end() ? it->second : nullptr;
    return b;
}

CBaseBusInfo* CBaseLoginInfo::FindBusInfo(int id) { return FindBusInfoFromBusID((unsigned __int64)IdKey(id)); }

CBaseBusInfo* CBaseLoginInfo::FindBusInfoFromSIMID(unsigned __int64 key)
{
    CScopedCS lock(*this);
    auto it = m_mapBusBySIM.find(key);
    CBaseBusInfo* b = it != m_mapBusBySIM.end() ? it->second : nullptr;
    return b;
}

CBaseBusInfo* CBaseLoginInfo::FindBusInfoFromSIMID(const unsigned char* simId)
{
    // SimKey must stay the same function insert_BusInfoMap_SIMID uses, or stored vehicles would no
    // longer be found.
    return simId ? FindBusInfoFromSIMID(SimKey(simId)) : nullptr;
}

CBaseBusInfo* CBaseLoginInfo::FindBusInfo(const unsigned char* simId) { return FindBusInfoFromSIMID(simId); }

CMenuRight* CBaseLoginInfo::FindMenuNode(int menuId)
{
    // Session lock first, then the map's own inside Find, the same order as in ReleaseMenuRights;
    // taking them the other way round could deadlock.
    CScopedCS lock(*this);
    CMenuRight* m = m_mapMenuByID.Find(menuId);
    return m;
}

tagUserBasicinfo* CBaseLoginInfo::GetLoginUserInfo()
{
    return m_pUserInfo ? m_pUserInfo->GetOriginUserBasicInfo() : nullptr;
}

bool CBaseLoginInfo::CheckUserPurview(int position, int, bool)
{
    // A position outside the table, or no user yet, means no right. The range test must precede
    // the indexing below, and only the character '1' grants; the two unnamed arguments play no
    // part.
    if (position < 0 || position >= USER_RIGHTS_LENGTH || !m_pUserInfo) return false;
    return m_pUserInfo->m_szPurview[position] == '1';
}

// ---------------------------------------------------------------------------
// Inserts and factories

CBaseDepartmentInfo* CBaseLoginInfo::insert_DepInfoMap(CBaseDepartmentInfo* pDep, bool* isNew)
{
    if (isNew) *isNew = false;
    if (!pDep) return nullptr;
    CScopedCS lock(*this);
    // insert never replaces. If id 7 is already stored, a second record with id 7 stays out, isNew
    // becomes false and the older record is returned, so the caller must go on with the returned
    // pointer and still has its own to dispose of.
    auto r = m_mapDepartment.insert(std::make_pair(IdKey(pDep->GetDepartmentBasic()->nDepID), pDep));
    if (isNew) *isNew = r.second;
    CBaseDepartmentInfo* stored = r.first->second;
    return stored;
}

CBaseBusInfo* CBaseLoginInfo::insert_BusInfoMap_BusID(CBaseBusInfo* pBus, bool* isNew)
{
    if (isNew) *isNew = false;
    if (!pBus) return nullptr;
    CScopedCS lock(*this);
    auto r = m_mapBusByID.insert(std::make_pair(IdKey(pBus->GetOriginBusBasicInfo()->nBusID), pBus));
    if (isNew) *isNew = r.second;
    CBaseBusInfo* stored = r.first->second;
    return stored;
}

CBaseBusInfo* CBaseLoginInfo::insert_BusInfoMap_SIMID(CBaseBusInfo* pBus, bool* isNew)
{
    if (isNew) *isNew = false;
    if (!pBus) return nullptr;
    CScopedCS lock(*this);
    auto r = m_mapBusBySIM.insert(std::make_pair(SimKey(pBus->GetOriginBusBasicInfo()->bySIMID), pBus));
    if (isNew) *isNew = r.second;
    CBaseBusInfo* stored = r.first->second;
    return stored;
}

CBaseBusInfo* CBaseLoginInfo::insert_BusInfoMap(CBaseBusInfo* pBus)
{
    bool isNew = false;
    // Both inserts take the session lock again on this thread, so it has to be re-entrant. Holding
    // it here keeps other threads from seeing the vehicle under its id but not yet under its SIM.
    CScopedCS lock(*this);
    // The caller gets the id map's record; the outcome of the SIM insert is not reported.
    CBaseBusInfo* stored = insert_BusInfoMap_BusID(pBus, &isNew);
    insert_BusInfoMap_SIMID(pBus, &isNew);
    return stored;
}

void CBaseLoginInfo::AddDepartmentToLists(CBaseDepartmentInfo* pDep)
{
    if (!pDep) return;
    CScopedCS lock(*this);
    // DeleteAllDep_Bus deletes departments by walking this list, so a department must be added
    // once only, or it would be deleted twice.
    m_listDepartment.push_back(pDep);
    // List iterators survive other insertions and removals, so the department can later be
    // unlinked without a search.
    pDep->m_itDepartmentList = std::prev(m_listDepartment.end());
    if (pDep->IsCompany()) m_vecCompany.push_back(pDep);
}

CBaseUserInfo* CBaseLoginInfo::NewOperatorUserInfo()
{
    CBaseUserInfo* p = new CBaseUserInfo();
    void* out = nullptr;
    p->QueryInterface(IID_IUserInfo, &out);  // starts the count at 1
    return p;
}

CBaseDepartmentInfo* CBaseLoginInfo::NewOperatorDepartmentInfo()
{
    CBaseDepartmentInfo* p = new CBaseDepartmentInfo();
    void* out = nullptr;
    // The query is made for the reference it takes; out can be dropped because p is the same
    // object.
    p->QueryInterface(IID_IDepartmentInfo, &out);
    return p;
}

CBaseBusInfo* CBaseLoginInfo::NewOperatorBusInfo()
{
    CBaseBusInfo* p = new CBaseBusInfo();
    void* out = nullptr;
    p->QueryInterface(IID_IBusInfo, &out);
    return p;
}

// ---------------------------------------------------------------------------
// Fleet rectangles: they only grow; a bound at 0 or below counts as unset.

namespace {
// Starting from all zeros, the point (10, 20) gives 10, 20, 10, 20, and (5, 30) then gives 5, 20,
// 10, 30. Unset bounds are seeded first because a minimum of 0 would never give way to a positive
// coordinate.
void WidenRect(int* rc, int x, int y)
{
    if (rc[0] <= 0) rc[0] = x;
    if (rc[1] <= 0) rc[1] = y;
    if (rc[2] <= 0) rc[2] = x;
    if (rc[3] <= 0) rc[3] = y;
    if (x < rc[0]) rc[0] = x;
    if (y < rc[1]) rc[1] = y;
    if (x > rc[2]) rc[2] = x;
    if (y > rc[3]) rc[3] = y;
}
}  // namespace

void CBaseLoginInfo::UpdateBusInRectRange(CBaseBusInfo* pBus)
{
    if (!pBus) return;
    const tagGPSDataPack* pack = pBus->GetOriginLastGPSPack();
    int x = pack->nLongitude, y = pack->nLatitude;
    // Coordinates at 0 or below are dropped, since WidenRect would take them for unset bounds.
    if (x <= 0 || y <= 0) return;
    CScopedCS lock(*this);
    WidenRect(m_rcBus, x, y);
}

void CBaseLoginInfo::UpdateBusInRectRange_JP(CBaseBusInfo* pBus)
{
    if (!pBus) return;
    // This rectangle is fed from the map point, which counts only while its flag is 1.
    if (pBus->m_stCurExtend.byHasMapPoint != 1) return;
    int x = pBus->m_stCurExtend.nMapLongitude, y = pBus->m_stCurExtend.nMapLatitude;
    if (x < 1 || y < 1) return;
    CScopedCS lock(*this);
    WidenRect(m_rcBusJP, x, y);
}

// ---------------------------------------------------------------------------
// Menu rights and monitoring rights

void CBaseLoginInfo::ReleaseMenuRights()
{
    // Session lock first, then the map's own lock.
    CScopedCS lock(*this);
    {
        // The loop reaches into m_mapData directly, so it must hold the map's lock itself until
        // the clear; otherwise Find could hand out a node just deleted.
        CScopedCS mapLock(m_mapMenuByID);
        for (auto& kv : m_mapMenuByID.m_mapData) delete kv.second;
        m_mapMenuByID.m_mapData.clear();
    }
    // The nodes were deleted through the id map; the name map and the list are just emptied.
    m_mapMenuByName.Clear();
    m_listMenu.clear();
}

bool CBaseLoginInfo::HasJKPower()
{
    // No listed ids means no restriction. Otherwise one match is enough: with 5 and 9 listed, a
    // menu holding only 9 passes.
    if (m_vecJKPowerRightID.empty()) return true;
    for (int id : m_vecJKPowerRightID)
        if (m_mapMenuByID.Find(id)) return true;
    return false;
}
