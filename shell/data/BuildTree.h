// The department and vehicle tree of a session: nodes, companies and
// departments nested by their ids, each tree node with its vehicle and
// sub-department counts and its vehicles sorted by vehicle number. Built once
// per session on the session's tree thread; read by plug-ins and pages.
//
// Locks: the tree's lock guards the lookup and the top-level enumerations;
// each node's lock guards its maps, lists and enumerations. Department locks
// are taken only around sorting and counting their vehicle lists.
#pragma once
#include <winsock2.h>   // before any windows.h
#include <windows.h>

#include <list>
#include <map>
#include <vector>

#include "fleet/BaseDepartmentInfo.h"
#include "fleet/BuildTreeInterfaces.h"

class CBuildDepInfo : public IBuildDepInfo
{
public:
    explicit CBuildDepInfo(CBaseDepartmentInfo* department);
    virtual ~CBuildDepInfo();

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(GetDepartmentInfo)(IDepartmentInfo** department) override;
    STDMETHOD(GetDepartmentData)(tagDepartmentInfo** record) override;
    STDMETHOD(GetBusCount)(int* vehicles, int* subDepartments) override;
    STDMETHOD(StartGetChildDep)(int* handle) override;
    STDMETHOD(GetNextChildDep)(IBuildDepInfo** child, int handle) override;
    STDMETHOD(EndGetChildDep)(int handle) override;
    STDMETHOD(StartGetBus)(int* handle, int includeOwn) override;
    STDMETHOD(GetNextBus)(IDepartmentInfo** department, int handle) override;
    STDMETHOD(EndGetBus)(int handle) override;

    // Building (tree thread).
    CBaseDepartmentInfo* Department() const { return m_pDepartment; }
    int DepartmentId() const { return m_pDepartment->GetDepartmentBasic()->nDepID; }
    // Appends when no child of that department id is attached yet.
    void AttachChild(CBuildDepInfo* child);
    const std::vector<CBuildDepInfo*>& Children() const { return m_vecChildren; }
    void SetCounts(int vehicles, int subDepartments);

    CBuildDepInfo(const CBuildDepInfo&) = delete;
    CBuildDepInfo& operator=(const CBuildDepInfo&) = delete;

private:
    struct BusEnum
    {
        size_t position;
        int includeOwn;
    };
    int NextHandle();
    void BuildDepartmentList();

    LONG m_nRefCount;
    CBaseDepartmentInfo* m_pDepartment;                  // borrowed
    std::map<int, CBuildDepInfo*> m_mapChildren;
    std::vector<CBuildDepInfo*> m_vecChildren;
    std::vector<CBaseDepartmentInfo*> m_vecDepartments;  // own, then the subtree's depth first
    bool m_bDepartmentsBuilt;
    int m_nVehicleCount;
    int m_nSubDepartmentCount;
    std::map<int, size_t> m_mapChildEnums;
    std::map<int, BusEnum> m_mapBusEnums;
    int m_nLastHandle;
    CRITICAL_SECTION m_cs;
};

class CBuildTreeManage : public IBuildTreeManage
{
public:
    CBuildTreeManage();
    ~CBuildTreeManage() override;

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(StartGetDep)(int* handle) override;
    STDMETHOD(GetNextDep)(IBuildDepInfo** node, int handle) override;
    STDMETHOD(EndGetDep)(int handle) override;
    STDMETHOD(IsTreeBuilt)(int* built) override;
    STDMETHOD(FindDepInfo)(int departmentId, IBuildDepInfo** node) override;

    // Builds the tree from the session's department list (tree thread).
    void BuildTree(std::list<CBaseDepartmentInfo*>* departments);
    // Any thread: a build under way gives up at its next department (the
    // session is ending); the tree stays unbuilt.
    void StopBuild() { InterlockedExchange(&m_bStop, 1); }

    CBuildTreeManage(const CBuildTreeManage&) = delete;
    CBuildTreeManage& operator=(const CBuildTreeManage&) = delete;

private:
    void Clear();
    void Count(CBuildDepInfo* top);

    LONG m_nRefCount;
    std::map<int, CBuildDepInfo*> m_mapLookup;
    std::map<int, CBuildDepInfo*> m_mapNodeLevel;
    std::vector<CBuildDepInfo*> m_vecNodeLevel;
    std::map<int, CBuildDepInfo*> m_mapCompanyLevel;
    std::vector<CBuildDepInfo*> m_vecCompanyLevel;
    std::vector<CBuildDepInfo*> m_vecAllNodes;
    std::map<int, size_t> m_mapEnums;
    volatile LONG m_bBuilt;
    volatile LONG m_bStop;
    int m_nLastHandle;
    CRITICAL_SECTION m_cs;
};

// Enumeration handles of the tree and of its nodes run from 1 to
// kEnumHandleWrap and then start again at 1: the handle after last.
const int kEnumHandleWrap = 100000000;
int NextEnumHandle(int last);

// The stable order of a department's vehicles: vehicle number bytes compared
// as unsigned values up to the first zero or the field's 20 bytes.
bool VehicleNumberLess(CBaseBusInfo* a, CBaseBusInfo* b);
