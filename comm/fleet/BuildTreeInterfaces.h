// Interfaces of the department and vehicle tree. The shell implements them;
// the session hands the tree out through ILoginInfo::GetBuildTreeManage and
// the plug-ins walk it, so the declarations live here beside the other fleet
// interfaces. Pointers handed out are borrowed.
#pragma once

#include "fleet/FleetInterfaces.h"

// {2FAE82C1-D03D-46A4-A965-55D0E2403E08}
inline const IID IID_IBuildTreeManage =
    {0x2FAE82C1, 0xD03D, 0x46A4, {0xA9, 0x65, 0x55, 0xD0, 0xE2, 0x40, 0x3E, 0x08}};
// {273BE7AD-C079-4EE2-BB10-B09868083F4E}
inline const IID IID_IBuildDepInfo =
    {0x273BE7AD, 0xC079, 0x4EE2, {0xBB, 0x10, 0xB0, 0x98, 0x68, 0x08, 0x3F, 0x4E}};

// One department node of the tree, with its children and the departments of
// its subtree.
struct IBuildDepInfo : public IUnknown
{
    STDMETHOD(GetDepartmentInfo)(IDepartmentInfo** department) PURE;           // 3
    STDMETHOD(GetDepartmentData)(tagDepartmentInfo** record) PURE;             // 4
    STDMETHOD(GetBusCount)(int* vehicles, int* subDepartments) PURE;           // 5
    STDMETHOD(StartGetChildDep)(int* handle) PURE;                             // 6
    STDMETHOD(GetNextChildDep)(IBuildDepInfo** child, int handle) PURE;        // 7
    STDMETHOD(EndGetChildDep)(int handle) PURE;                                // 8
    STDMETHOD(StartGetBus)(int* handle, int includeOwn) PURE;                  // 9
    STDMETHOD(GetNextBus)(IDepartmentInfo** department, int handle) PURE;      // 10
    STDMETHOD(EndGetBus)(int handle) PURE;                                     // 11
};

// The tree as a whole.
struct IBuildTreeManage : public IUnknown
{
    STDMETHOD(StartGetDep)(int* handle) PURE;                                  // 3
    STDMETHOD(GetNextDep)(IBuildDepInfo** node, int handle) PURE;              // 4
    STDMETHOD(EndGetDep)(int handle) PURE;                                     // 5
    STDMETHOD(IsTreeBuilt)(int* built) PURE;                                   // 6
    STDMETHOD(FindDepInfo)(int departmentId, IBuildDepInfo** node) PURE;       // 7
    // The session deletes the tree through this; with this compiler the
    // virtual destructor takes the table's last two entries (complete and
    // deleting), after FindDepInfo.
    virtual ~IBuildTreeManage() {}
};
