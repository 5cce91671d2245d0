/*
 * Serves a department's vehicle list, handle-based walks over it, and queries about the
 * department's kind and IDs. A walk runs from BUS_StartGet, which stores a position under a new
 * handle, through BUS_GetNext until it yields null, to BUS_EndGet, which frees the record. The
 * vehicle list and the map of open walks share one critical section. Methods holding it call
 * others that take it again, which works because a critical section can be re-entered by the
 * thread that owns it.
 */
#include "fleet/BaseDepartmentInfo.h"
#include "ScopedCS.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CodePageText.h"
#include "fleet/BaseBusInfo.h"
#include "fleet/FleetText.h"
#include "fleet/IterationHandle.h"

CBaseDepartmentInfo::CBaseDepartmentInfo()
    : m_nRefCount(0), m_pCriticalSection(new CRITICAL_SECTION), m_nCurDataID(0)
{
    InitializeCriticalSection(m_pCriticalSection);
    memset(&m_stDepartmentInfo, 0, sizeof(m_stDepartmentInfo));
    // Must follow the memset, which would otherwise wipe the default kind.
    m_stDepartmentInfo.byKind = DEPARTMENT_KIND_COMPANY;
}

CBaseDepartmentInfo::~CBaseDepartmentInfo()
{
    {
        // The inner block ends the lock's scope before the critical section is deleted below; the
        // guard must not leave a section that no longer exists.
        CScopedCS lock(*this);
        // Walks that were never ended still own their records here, so they are freed along with
        // the map.
        for (std::map<int, tagSearchListBaseBus*>::iterator it = m_mapGetBus.begin(); it != m_mapGetBus.end(); ++it)
            delete it->second;
        m_mapGetBus.clear();
        RemoveAllBus();
    }
    if (m_pCriticalSection)
    {
        DeleteCriticalSection(m_pCriticalSection);
        delete m_pCriticalSection;
        m_pCriticalSection = NULL;
    }
}

HRESULT CBaseDepartmentInfo::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return 1;
    if (!IsEqualIID(riid, IID_IDepartmentInfo))
    {
        *object = NULL;
        return E_NOINTERFACE;
    }
    *object = static_cast<IDepartmentInfo*>(this);
    AddRef();
    return S_OK;
}

ULONG CBaseDepartmentInfo::AddRef()
{
    return static_cast<ULONG>(++m_nRefCount);
}

ULONG CBaseDepartmentInfo::Release()
{
    // The result is kept in a local because the member is gone once the object deletes itself. The
    // count starts at 0, so the first AddRef makes it 1 and the matching Release destroys the
    // department together with its vehicles.
    int count = --m_nRefCount;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT CBaseDepartmentInfo::GetDepBasicInfo(tagDepartmentInfo** info)
{
    if (!info)
        return 1;
    *info = &m_stDepartmentInfo;
    return 0;
}

HRESULT CBaseDepartmentInfo::BUS_StartGet(int* handle)
{
    const std::wstring name = codepage::FieldToWide(m_stDepartmentInfo.szName, sizeof(m_stDepartmentInfo.szName));
    wchar_t line[256];
    // _snwprintf writes no terminator when the text is cut off, so one element is held back and
    // set to zero afterwards.
    _snwprintf(line, sizeof(line) / sizeof(line[0]) - 1, L"name=%ls,size=%d\n", name.c_str(),
               static_cast<int>(m_vecBusInfo.size()));
    line[sizeof(line) / sizeof(line[0]) - 1] = L'\0';
    OutputStringToDebugView(line);

    if (!handle)
        return 1;
    CScopedCS lock(*this);
    // The record belongs to m_mapGetBus once inserted and lives until BUS_EndGet, the reuse of its
    // handle, or the destructor.
    tagSearchListBaseBus* record = new tagSearchListBaseBus;
    m_nCurDataID = NextIterationHandle(m_nCurDataID);
    record->nHandle = m_nCurDataID;
    record->nPosition = 0;
    Insert_GetBusIT(record->nHandle, record);
    *handle = record->nHandle;
    return 0;
}

// The end of the list and an unknown handle look the same to the caller: a null vehicle with
// return value 0. The pointer is handed out without AddRef.
HRESULT CBaseDepartmentInfo::BUS_GetNext(IBusInfo** bus, int handle)
{
    if (!bus)
        return 1;
    *bus = NULL;
    CScopedCS lock(*this);
    tagSearchListBaseBus* record = NULL;
    FindGetID(handle, record);
    if (record && record->nPosition < m_vecBusInfo.size())
    {
        *bus = m_vecBusInfo[record->nPosition];
        ++record->nPosition;
    }
    return 0;
}

HRESULT CBaseDepartmentInfo::BUS_EndGet(int handle)
{
    Remove_GetBusIT(handle);
    return 0;
}

// The meaning of nDepID depends on the kind. A company with nDepID 5 and nCompanyID 9 gives 5, 0,
// 9; a department with nDepID 7 and nCompanyID 5 gives 5, 7, -1. A node gives -1 three times and
// is identified through GetNodeID instead.
HRESULT CBaseDepartmentInfo::GetDepartmentID(int* company, int* department, int* third)
{
    if (!company || !department || !third)
        return 1;
    if (IsNode())
    {
        *company = -1;
        *department = -1;
        *third = -1;
    }
    else if (IsCompany())
    {
        *company = m_stDepartmentInfo.nDepID;
        *department = 0;
        *third = m_stDepartmentInfo.nCompanyID;
    }
    else
    {
        *company = m_stDepartmentInfo.nCompanyID;
        *department = m_stDepartmentInfo.nDepID;
        *third = -1;
    }
    return 0;
}

HRESULT CBaseDepartmentInfo::GetNodeID(int* node, int* nodeValue)
{
    if (!node || !nodeValue)
        return 1;
    if (IsNode())
    {
        *node = m_stDepartmentInfo.nDepID;
        *nodeValue = m_stDepartmentInfo.nParentID;
    }
    else
    {
        *node = -1;
        *nodeValue = -1;
    }
    return 0;
}

HRESULT CBaseDepartmentInfo::CurDepIsNode(int* is)
{
    if (!is)
        return 1;
    *is = IsNode() ? 1 : 0;
    return 0;
}

HRESULT CBaseDepartmentInfo::CurDepIsCompany(int* is)
{
    if (!is)
        return 1;
    *is = IsCompany() ? 1 : 0;
    return 0;
}

HRESULT CBaseDepartmentInfo::CurDepIsDepartment(int* is)
{
    if (!is)
        return 1;
    *is = IsDep() ? 1 : 0;
    return 0;
}

tagDepartmentInfo* CBaseDepartmentInfo::GetDepartmentBasic() { return &m_stDepartmentInfo; }
CBusInfoList* CBaseDepartmentInfo::GetBusList() { return &m_vecBusInfo; }
bool CBaseDepartmentInfo::IsDep() { return m_stDepartmentInfo.byKind == DEPARTMENT_KIND_DEPARTMENT; }
bool CBaseDepartmentInfo::IsCompany() { return m_stDepartmentInfo.byKind == DEPARTMENT_KIND_COMPANY; }
bool CBaseDepartmentInfo::IsNode() { return m_stDepartmentInfo.byKind == DEPARTMENT_KIND_NODE; }

void CBaseDepartmentInfo::AcquireCS()
{
    if (m_pCriticalSection)
        EnterCriticalSection(m_pCriticalSection);
}

void CBaseDepartmentInfo::ReleaseCS()
{
    if (m_pCriticalSection)
        LeaveCriticalSection(m_pCriticalSection);
}

// Takes no lock itself; the iterator stays valid only while the list is unchanged, so RemoveBus
// calls this with the lock already held.
CBusInfoList::iterator CBaseDepartmentInfo::Find(CBaseBusInfo* bus)
{
    return std::find(m_vecBusInfo.begin(), m_vecBusInfo.end(), bus);
}

void CBaseDepartmentInfo::AppendBus(CBaseBusInfo* bus)
{
    CScopedCS lock(*this);
    m_vecBusInfo.push_back(bus);
}

bool CBaseDepartmentInfo::RemoveBus(CBaseBusInfo* bus)
{
    CScopedCS lock(*this);
    CBusInfoList::iterator it = Find(bus);
    bool found = it != m_vecBusInfo.end();
    if (found)
    {
        size_t index = static_cast<size_t>(it - m_vecBusInfo.begin());
        m_vecBusInfo.erase(it);
        // nPosition is the next vehicle to return. With A B C D and nPosition 2 (C next), removing
        // A shifts C to index 1, so the position drops to 1. Removing C itself leaves 2, which is
        // now D; hence the strict comparison.
        for (std::map<int, tagSearchListBaseBus*>::iterator s = m_mapGetBus.begin(); s != m_mapGetBus.end(); ++s)
            if (s->second->nPosition > index)
                --s->second->nPosition;
    }
    return found;
}

void CBaseDepartmentInfo::RemoveAllBus()
{
    CScopedCS lock(*this);
    for (size_t i = 0; i < m_vecBusInfo.size(); ++i)
        delete m_vecBusInfo[i];   // virtual destructor: subclasses go whole
    m_vecBusInfo.clear();
}

// The result is true even for an unknown handle, so callers must test record for null.
bool CBaseDepartmentInfo::FindGetID(int handle, tagSearchListBaseBus*& record)
{
    CScopedCS lock(*this);
    std::map<int, tagSearchListBaseBus*>::iterator it = m_mapGetBus.find(handle);
    record = (it == m_mapGetBus.end()) ? NULL : it->second;
    return true;
}

bool CBaseDepartmentInfo::Insert_GetBusIT(int handle, tagSearchListBaseBus* record)
{
    CScopedCS lock(*this);
    // A wrapped handle still open from long ago gives way to the new one.
    std::map<int, tagSearchListBaseBus*>::iterator it = m_mapGetBus.find(handle);
    if (it != m_mapGetBus.end())
    {
        // Inserting the same record again must not delete it, as the map would then keep a
        // dangling pointer.
        if (it->second != record)
            delete it->second;
        it->second = record;
    }
    else
    {
        m_mapGetBus[handle] = record;
    }
    return true;
}

bool CBaseDepartmentInfo::Remove_GetBusIT(int handle)
{
    CScopedCS lock(*this);
    std::map<int, tagSearchListBaseBus*>::iterator it = m_mapGetBus.find(handle);
    if (it != m_mapGetBus.end())
    {
        delete it->second;
        m_mapGetBus.erase(it);
    }
    return true;
}

void CBaseDepartmentInfo::OutputStringToDebugView(const wchar_t* text)
{
    if (text)
        OutputDebugStringW(text);
}
