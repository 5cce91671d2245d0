// CBaseDepartmentInfo: one node of the organisation tree (department,
// company or node) behind IDepartmentInfo, with the vehicles that belong to
// it. The department owns its vehicles and deletes them (RemoveAllBus, the
// destructor).
//
// Threads: the session changes the vehicle list on the receive thread while
// the shell walks it (BUS_ iterations or GetBusList under AcquireCS); both
// sides take the department's lock. Open BUS_ iterations keep an index into
// the list, so vehicles appended while one is open never invalidate it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <list>
#include <map>
#include <vector>

#include "CorbiskDef.h"
#include "fleet/FleetInterfaces.h"

class CBaseBusInfo;
class CBaseDepartmentInfo;

typedef std::vector<CBaseBusInfo*> CBusInfoList;
// The session's list of departments in order of arrival.
typedef std::list<CBaseDepartmentInfo*> CDepartmentInfoList;

// One open BUS_ iteration.
struct tagSearchListBaseBus
{
    int nHandle;
    size_t nPosition;   // index into the vehicle list
};

class CORBISK_API CBaseDepartmentInfo : public IDepartmentInfo
{
public:
    CBaseDepartmentInfo();
    virtual ~CBaseDepartmentInfo();

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IDepartmentInfo
    STDMETHOD(GetDepBasicInfo)(tagDepartmentInfo** info) override;
    STDMETHOD(BUS_StartGet)(int* handle) override;
    STDMETHOD(BUS_GetNext)(IBusInfo** bus, int handle) override;
    STDMETHOD(BUS_EndGet)(int handle) override;
    STDMETHOD(GetDepartmentID)(int* company, int* department, int* third) override;
    STDMETHOD(GetNodeID)(int* node, int* nodeValue) override;
    STDMETHOD(CurDepIsNode)(int* is) override;
    STDMETHOD(CurDepIsCompany)(int* is) override;
    STDMETHOD(CurDepIsDepartment)(int* is) override;

    tagDepartmentInfo* GetDepartmentBasic();
    CBusInfoList* GetBusList();
    bool IsDep();
    bool IsCompany();
    bool IsNode();
    void AcquireCS();
    void ReleaseCS();
    // Position of a vehicle in the list, or the list's end.
    CBusInfoList::iterator Find(CBaseBusInfo* bus);
    // Changes of the vehicle list by the session (download on the receive
    // thread), under the lock. RemoveBus unlinks without deleting (a vehicle
    // moving to another department) and moves open iterations behind it back
    // by one, so none skips a vehicle. False when the vehicle is not listed.
    void AppendBus(CBaseBusInfo* bus);
    bool RemoveBus(CBaseBusInfo* bus);
    // Deletes every vehicle of the list (subclasses included) and empties it.
    void RemoveAllBus();
    // Open iterations by handle, under the lock; all report true. FindGetID
    // gives null for an unknown handle; Remove_GetBusIT deletes the record.
    bool FindGetID(int handle, tagSearchListBaseBus*& record);
    bool Insert_GetBusIT(int handle, tagSearchListBaseBus* record);
    bool Remove_GetBusIT(int handle);
    void OutputStringToDebugView(const wchar_t* text);

public:
    int m_nRefCount;
    CRITICAL_SECTION* m_pCriticalSection;
    CDepartmentInfoList::iterator m_itDepartmentList;   // set by the session
    CBusInfoList m_vecBusInfo;                           // under m_pCriticalSection
    tagDepartmentInfo m_stDepartmentInfo;
    std::map<int, tagSearchListBaseBus*> m_mapGetBus;    // under m_pCriticalSection
    int m_nCurDataID;                                    // last handle issued

    // A copy would share the vehicles it owns and the lock; departments are
    // not copied.
    CBaseDepartmentInfo(const CBaseDepartmentInfo&) = delete;
    CBaseDepartmentInfo& operator=(const CBaseDepartmentInfo&) = delete;
};
