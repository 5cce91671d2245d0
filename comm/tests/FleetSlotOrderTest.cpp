// Modules built apart call the fleet objects through their tables of virtual
// operations; these calls go by slot number, as a separately compiled caller's
// would, to pin the order.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "fleet/BaseBusInfo.h"
#include "fleet/BaseDepartmentInfo.h"
#include "fleet/BaseUserInfo.h"
#include "fleet/MenuRight.h"

namespace {

// On Windows an object with virtual methods starts with the address of its table, so the object is
// read as a pointer to that table and the zero-based slot picks the entry. Nothing checks Fn: a
// type that does not match the method in that slot still compiles and breaks the call at run time.
template <class Fn>
Fn Slot(void* object, int slot)
{
    void** table = *reinterpret_cast<void***>(object);
    return reinterpret_cast<Fn>(table[slot]);
}

// The leading void* in these types is the object itself, which a __stdcall method takes as its
// first argument. With another calling convention the arguments would not line up on 32-bit
// Windows.
typedef HRESULT(__stdcall* FnByte)(void*, unsigned char*);
typedef HRESULT(__stdcall* FnInt)(void*, int*);
typedef HRESULT(__stdcall* FnBuffer)(void*, unsigned char*, int);
typedef HRESULT(__stdcall* FnIndexShort)(void*, int, short*);
typedef HRESULT(__stdcall* FnPackKind)(void*, tagGPSDataPack*, int);
typedef HRESULT(__stdcall* FnBstrOut)(void*, BSTR*);
typedef HRESULT(__stdcall* FnInt3)(void*, int*, int*, int*);
typedef HRESULT(__stdcall* FnBstrInt)(void*, BSTR, int*);
typedef HRESULT(__stdcall* FnUser)(void*, tagUserBasicinfo**);
typedef HRESULT(__stdcall* FnMenu)(void*, tagMenuRight*);

}  // namespace

TEST(FleetSlots, VehicleOperationsByNumber)
{
    CBaseBusInfo bus;
    IBusInfo* itf = &bus;
    bus.m_strSIMID = "12345";
    bus.m_stBusBasicInfo.nServiceStatus = 4;
    bus.m_stBusBasicInfo.szBusNumber[0] = 'N';
    bus.m_stLastGPSPack.byStatus = GPS_STATUS_LOCATED;
    bus.m_stLastGPSPack.byTemperature[1] = 0x85;

    BSTR text = nullptr;
    EXPECT_EQ(0, Slot<FnBstrOut>(itf, 3)(itf, &text));     // GetBusSIMID
    EXPECT_STREQ(L"12345", text);
    SysFreeString(text);
    EXPECT_EQ(0, Slot<FnBstrOut>(itf, 8)(itf, &text));     // GetBusNumber
    EXPECT_STREQ(L"N", text);
    SysFreeString(text);
    unsigned char b = 0;
    EXPECT_EQ(0, Slot<FnByte>(itf, 15)(itf, &b));          // IsGPSLock
    EXPECT_EQ(1, b);
    short t = 0;
    EXPECT_EQ(0, Slot<FnIndexShort>(itf, 23)(itf, 1, &t)); // GetTemperture
    // The stored 0x85 must come back as 5: the top bit, 0x80, is not part of the value.
    EXPECT_EQ(5, t);
    int status = 0;
    EXPECT_EQ(0, Slot<FnInt>(itf, 29)(itf, &status));      // GetServiceStatus
    EXPECT_EQ(4, status);
    unsigned char sim[8] = {0};
    EXPECT_EQ(0, Slot<FnBuffer>(itf, 44)(itf, sim, 8));    // GetBusSIMID_C
    EXPECT_STREQ("12345", reinterpret_cast<char*>(sim));
    tagGPSDataPack pack;
    // The expected 1 is S_FALSE, which SUCCEEDED would also accept, so the exact value is
    // compared. The test reads nothing from pack.
    EXPECT_EQ(1, Slot<FnPackKind>(itf, 49)(itf, &pack, 9)); // GetPreUpPos_RunStatus_GPSPack
    // The count 4 passed below leaves out the array's terminating zero, so the stored text depends
    // on the count and not on a terminator.
    unsigned char road[] = "road";
    EXPECT_EQ(0, Slot<FnBuffer>(itf, 51)(itf, road, 4));   // UpdateRoadPosition_C, the last
    EXPECT_EQ("road", bus.m_strRoadPosition);
}

TEST(FleetSlots, DepartmentUserAndMenuOperationsByNumber)
{
    CBaseDepartmentInfo dep;
    IDepartmentInfo* d = &dep;
    dep.GetDepartmentBasic()->byKind = DEPARTMENT_KIND_DEPARTMENT;
    dep.GetDepartmentBasic()->nDepID = 12;
    dep.GetDepartmentBasic()->nCompanyID = 7;
    int x = 0, y = 0, z = 0;
    EXPECT_EQ(0, Slot<FnInt3>(d, 7)(d, &x, &y, &z));       // GetDepartmentID
    EXPECT_EQ(7, x);
    EXPECT_EQ(12, y);
    // x still holds 7 from the call before, so reading 1 proves that this call wrote it.
    EXPECT_EQ(0, Slot<FnInt>(d, 11)(d, &x));               // CurDepIsDepartment, the last
    EXPECT_EQ(1, x);

    CBaseUserInfo user;
    IUserInfo* u = &user;
    tagUserBasicinfo* record = nullptr;
    EXPECT_EQ(0, Slot<FnUser>(u, 3)(u, &record));          // GetUserBasicInfo
    EXPECT_EQ(user.GetOriginUserBasicInfo(), record);

    CMenuRight menu;
    IMenuRight* m = &menu;
    menu.GetMenuRight()->nMenuID = 31;
    tagMenuOpt option = {};
    strcpy(option.szOptCode, "VIEW");
    menu.AddMenuOpt(option);
    tagMenuRight info;
    EXPECT_EQ(0, Slot<FnMenu>(m, 6)(m, &info));            // GetMenuInfo
    EXPECT_EQ(31, info.nMenuID);
    // The option was added as VIEW and is asked for as view, so the match has to ignore case.
    BSTR code = SysAllocString(L"view");
    int has = 0;
    EXPECT_EQ(0, Slot<FnBstrInt>(m, 7)(m, code, &has));    // CheckMenuHasOpt, the last
    EXPECT_EQ(1, has);
    SysFreeString(code);
}
