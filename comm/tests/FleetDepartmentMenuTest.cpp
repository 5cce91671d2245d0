// Departments, the user and menu rights: handle iterations, ids by kind,
// option lookups, ownership of vehicles and masking of record texts.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "fleet/BaseBusInfo.h"
#include "fleet/BaseDepartmentInfo.h"
#include "fleet/BaseUserInfo.h"
#include "fleet/FleetText.h"
#include "fleet/MenuRight.h"

namespace {

// Walks a department's BUS_ iteration to its end.
std::vector<IBusInfo*> WalkRest(CBaseDepartmentInfo& dep, int handle)
{
    // The end of an iteration is told by a null vehicle, not by the return code, which stays 0
    // even then. An ended or unknown handle looks the same, so it yields an empty vector.
    std::vector<IBusInfo*> out;
    for (;;)
    {
        // Preset to a non-null value, so the loop can only stop when BUS_GetNext itself writes
        // null.
        IBusInfo* bus = reinterpret_cast<IBusInfo*>(1);
        EXPECT_EQ(0, dep.BUS_GetNext(&bus, handle));
        if (!bus)
            break;
        out.push_back(bus);
    }
    return out;
}

}  // namespace

TEST(FleetDepartment, NewDepartmentIsAnEmptyCompany)
{
    CBaseDepartmentInfo dep;
    EXPECT_TRUE(dep.IsCompany());
    EXPECT_EQ(0, dep.m_nRefCount);
    int handle = 0;
    EXPECT_EQ(0, dep.BUS_StartGet(&handle));
    // Handles count up from 1, which leaves 0 free to mean that no iteration was opened.
    EXPECT_EQ(1, handle);
    IBusInfo* bus = reinterpret_cast<IBusInfo*>(1);
    EXPECT_EQ(0, dep.BUS_GetNext(&bus, handle));
    EXPECT_EQ(nullptr, bus);
    EXPECT_EQ(0, dep.BUS_EndGet(handle));
    EXPECT_EQ(1, dep.BUS_StartGet(nullptr));
}

TEST(FleetDepartment, IterationsRunIndependently)
{
    CBaseDepartmentInfo dep;
    // Vehicles in the list belong to the department, which deletes them when it is destroyed. They
    // must come from new, and the test must not delete them.
    CBaseBusInfo* a = new CBaseBusInfo;
    CBaseBusInfo* b = new CBaseBusInfo;
    CBaseBusInfo* c = new CBaseBusInfo;
    dep.GetBusList()->push_back(a);
    dep.GetBusList()->push_back(b);

    int first = 0, second = 0;
    dep.BUS_StartGet(&first);
    dep.BUS_StartGet(&second);
    EXPECT_NE(first, second);
    IBusInfo* bus = nullptr;
    dep.BUS_GetNext(&bus, first);
    EXPECT_EQ(static_cast<IBusInfo*>(a), bus);

    // A vehicle appended while iterations are open is reached by both.
    dep.AcquireCS();
    // GetBusList hands out the bare list, so a caller changing it directly takes the department's
    // lock around the change.
    dep.GetBusList()->push_back(c);
    dep.ReleaseCS();

    dep.BUS_GetNext(&bus, second);
    EXPECT_EQ(static_cast<IBusInfo*>(a), bus);
    dep.BUS_EndGet(second);   // ending one leaves the other alone
    // The first iteration has already handed out a, so b and the late c remain, although c was not
    // in the list when the handle was opened.
    std::vector<IBusInfo*> rest = WalkRest(dep, first);
    ASSERT_EQ(2u, rest.size());
    EXPECT_EQ(static_cast<IBusInfo*>(b), rest[0]);
    EXPECT_EQ(static_cast<IBusInfo*>(c), rest[1]);
    EXPECT_TRUE(WalkRest(dep, second).empty());   // ended: unknown handle
    EXPECT_EQ(0, dep.BUS_EndGet(12345));
    EXPECT_TRUE(dep.Find(b) != dep.GetBusList()->end());
    dep.BUS_EndGet(first);
}

TEST(FleetDepartment, MovingAVehicleOutKeepsOpenIterationsInStep)
{
    CBaseDepartmentInfo dep;
    CBaseBusInfo* v[4];
    for (CBaseBusInfo*& b : v)
    {
        b = new CBaseBusInfo;
        dep.AppendBus(b);
    }
    int handle = 0, early = 0;
    dep.BUS_StartGet(&early);
    dep.BUS_StartGet(&handle);
    IBusInfo* bus = nullptr;
    dep.BUS_GetNext(&bus, handle);
    dep.BUS_GetNext(&bus, handle);   // v[0], v[1] seen
    // With two vehicles read, v[2] is next. Removing v[0] shifts v[2] from third place to second,
    // so a position kept as a plain count of 2 would now land on v[3] and miss it.
    EXPECT_TRUE(dep.RemoveBus(v[0]));   // before the position: no vehicle is skipped
    // Removing a vehicle that is no longer listed changes nothing and reports false.
    EXPECT_FALSE(dep.RemoveBus(v[0]));
    std::vector<IBusInfo*> rest = WalkRest(dep, handle);
    ASSERT_EQ(2u, rest.size());
    EXPECT_EQ(static_cast<IBusInfo*>(v[2]), rest[0]);
    EXPECT_EQ(static_cast<IBusInfo*>(v[3]), rest[1]);
    EXPECT_EQ(3u, WalkRest(dep, early).size());   // an iteration at the start sees the rest
    delete v[0];   // moved out: no longer the department's to delete
}

TEST(FleetDepartment, HandlesWrapAfterTheLimit)
{
    CBaseDepartmentInfo dep;
    // One below the limit: the next handle is 100000000 itself, and the one after it starts again
    // at 1, not 0.
    dep.m_nCurDataID = 100000000 - 1;
    int handle = 0;
    dep.BUS_StartGet(&handle);
    EXPECT_EQ(100000000, handle);
    dep.BUS_StartGet(&handle);
    EXPECT_EQ(1, handle);

    CMenuRight menu;
    // The menu counter follows the same rule. Starting at the limit, the next two ids are 1 and 2.
    menu.m_nCurDataID = 100000000;
    EXPECT_EQ(1, menu.AddCurrentDataID());
    EXPECT_EQ(2, menu.AddCurrentDataID());
}

TEST(FleetDepartment, IdsByKind)
{
    // The columns company, department and third are the expected outputs of GetDepartmentID in
    // argument order; node and nodeValue are those of GetNodeID. An id that does not apply to the
    // kind is mostly -1, but a company reports department 0.
    struct Case { unsigned char kind; int company, department, third; int node, nodeValue; int isNode, isCompany, isDep; }
    cases[] = {
        {DEPARTMENT_KIND_DEPARTMENT, 7, 12, -1, -1, -1, 0, 0, 1},
        {DEPARTMENT_KIND_COMPANY, 12, 0, 7, -1, -1, 0, 1, 0},
        {DEPARTMENT_KIND_NODE, -1, -1, -1, 12, 3, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        CBaseDepartmentInfo dep;
        tagDepartmentInfo* record = nullptr;
        // The pointer leads to the department's own record, so the writes below change what the
        // later getters see.
        EXPECT_EQ(0, dep.GetDepBasicInfo(&record));
        record->byKind = c.kind;
        // Three different values show which field an answer came from. For a company, nDepID 12
        // comes out as the company id and nCompanyID 7 as the third value; for a department, 7 is
        // the company and 12 the department. A node gives 12 and its parent 3 through GetNodeID.
        record->nDepID = 12;
        record->nCompanyID = 7;
        record->nParentID = 3;
        int x = 0, y = 0, z = 0;
        EXPECT_EQ(0, dep.GetDepartmentID(&x, &y, &z));
        EXPECT_EQ(c.company, x) << int(c.kind);
        EXPECT_EQ(c.department, y) << int(c.kind);
        EXPECT_EQ(c.third, z) << int(c.kind);
        EXPECT_EQ(0, dep.GetNodeID(&x, &y));
        EXPECT_EQ(c.node, x);
        EXPECT_EQ(c.nodeValue, y);
        dep.CurDepIsNode(&x);
        EXPECT_EQ(c.isNode, x);
        dep.CurDepIsCompany(&x);
        EXPECT_EQ(c.isCompany, x);
        dep.CurDepIsDepartment(&x);
        EXPECT_EQ(c.isDep, x);
        // One null output pointer is enough to make the call return 1, even when the others are
        // valid.
        EXPECT_EQ(1, dep.GetDepartmentID(&x, nullptr, &z));
        EXPECT_EQ(1, dep.GetNodeID(nullptr, &y));
    }
}

TEST(FleetDepartment, DeletingADepartmentDeletesItsVehiclesWhole)
{
    // Static because a local class cannot use an automatic variable of the enclosing function. The
    // count runs on through both halves of the test.
    static int destroyed = 0;
    struct UiBus : CBaseBusInfo
    {
        // A member with heap storage of its own, released only if deleting through the base
        // pointer reaches the derived destructor.
        std::string extra = std::string(100, 'x');
        ~UiBus() override { ++destroyed; }
    };
    CBaseDepartmentInfo* dep = new CBaseDepartmentInfo;
    dep->GetBusList()->push_back(new UiBus);
    dep->GetBusList()->push_back(new UiBus);
    int handle = 0;
    dep->BUS_StartGet(&handle);   // an open iteration is freed too
    delete dep;
    EXPECT_EQ(2, destroyed);

    CBaseDepartmentInfo keep;
    keep.GetBusList()->push_back(new UiBus);
    // Unlike RemoveBus, which hands the vehicle back to the caller, this deletes what it removes.
    // It must also empty the list, or the destructor of keep would delete the same vehicle again.
    keep.RemoveAllBus();
    EXPECT_EQ(3, destroyed);
    EXPECT_TRUE(keep.GetBusList()->empty());
}

TEST(FleetDepartment, OnlyTheirOwnInterfaceIds)
{
    // Allocated with new because the last Release below deletes the object; one on the stack must
    // never be released down to zero.
    CBaseDepartmentInfo* dep = new CBaseDepartmentInfo;
    CBaseUserInfo* user = new CBaseUserInfo;
    CMenuRight* menu = new CMenuRight;
    struct Case { IUnknown* object; const IID* own; } cases[] = {
        {dep, &IID_IDepartmentInfo}, {user, &IID_IUserInfo}, {menu, &IID_IMenuRight},
    };
    for (const Case& c : cases)
    {
        // Non-null at first, to prove that a refused query clears the output pointer.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(E_NOINTERFACE, c.object->QueryInterface(IID_IUnknown, &out));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(E_NOINTERFACE, c.object->QueryInterface(IID_IBusInfo, &out));
        // Objects start with a count of 0 and a successful query adds one reference. The count
        // therefore goes 1, then 2 with AddRef, then 1 and 0 with the two releases; the refused
        // queries add nothing.
        EXPECT_EQ(S_OK, c.object->QueryInterface(*c.own, &out));
        EXPECT_EQ(c.object, out);
        EXPECT_EQ(2u, c.object->AddRef());
        EXPECT_EQ(1u, c.object->Release());
        EXPECT_EQ(0u, c.object->Release());   // deletes it
    }
}

TEST(FleetUser, RecordAndRights)
{
    CBaseUserInfo user;
    tagUserBasicinfo* record = nullptr;
    EXPECT_EQ(0, user.GetUserBasicInfo(&record));
    // Both getters give the same address, so a change made through one is seen through the other.
    EXPECT_EQ(user.GetOriginUserBasicInfo(), record);
    EXPECT_EQ(1, user.GetUserBasicInfo(nullptr));
    EXPECT_EQ(0, user.m_szPurview[0]);
}

TEST(FleetMenu, OptionsIgnoreTheCaseOfAsciiLetters)
{
    CMenuRight menu;
    tagMenuOpt option = {};
    option.nMenuID = 4;
    strcpy(option.szOptCode, "Add");
    strcpy(option.szURL, "first");
    EXPECT_STREQ("first", menu.AddMenuOpt(option)->szURL);
    strcpy(option.szOptCode, "ADD");
    strcpy(option.szURL, "second");
    // "ADD" meets the key already stored for "Add", so the returned pointer leads to the stored
    // option and not to the argument.
    EXPECT_STREQ("first", menu.AddMenuOpt(option)->szURL);   // the old option stays
    EXPECT_EQ(1, menu.m_mapMenuOpt.Size());

    struct Case { const wchar_t* code; int has; } cases[] = {
        {L"add", 1}, {L"ADD", 1}, {L"aDd", 1}, {L"del", 0}, {L"", 0},
    };
    for (const Case& c : cases)
    {
        BSTR code = SysAllocString(c.code);
        // A value that is neither 0 nor 1 shows that the result is written for absent and empty
        // codes too. Those still return 0; only a null code returns 1.
        int has = 9;
        EXPECT_EQ(0, menu.CheckMenuHasOpt(code, &has));
        EXPECT_EQ(c.has, has);
        SysFreeString(code);
    }
    EXPECT_TRUE(menu.FindOperatorPower("add"));
    int has = 0;
    EXPECT_EQ(1, menu.CheckMenuHasOpt(nullptr, &has));
}

TEST(FleetMenu, SubMenuIterationAndLevels)
{
    // A menu does not own its sub menus. These live on the stack, and b and a are destroyed before
    // root, so root must not delete them.
    CMenuRight root, a, b;
    root.AddSubMenu(&a);
    int first = 0, second = 0;
    EXPECT_EQ(0, root.MENU_StartGet(&first));
    EXPECT_EQ(0, root.MENU_StartGet(&second));
    root.AddSubMenu(&b);
    IMenuRight* next = nullptr;
    root.MENU_GetNext(&next, first);
    EXPECT_EQ(static_cast<IMenuRight*>(&a), next);
    root.MENU_EndGet(first);
    // An ended handle gives null although a and b are still listed, while the second iteration
    // goes on from its own position.
    root.MENU_GetNext(&next, first);
    EXPECT_EQ(nullptr, next);
    root.MENU_GetNext(&next, second);
    EXPECT_EQ(static_cast<IMenuRight*>(&a), next);
    root.MENU_GetNext(&next, second);
    EXPECT_EQ(static_cast<IMenuRight*>(&b), next);
    root.MENU_GetNext(&next, second);
    EXPECT_EQ(nullptr, next);
    EXPECT_EQ(1, root.MENU_StartGet(nullptr));

    struct Level { int level; bool main; } levels[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {6, true}};
    for (const Level& l : levels)
    {
        CMenuRight m;
        m.GetMenuRight()->nLevel = l.level;
        // The flag is derived from nLevel at this call, so the level has to be set first. Levels
        // 2, 3 and 6 give a main menu; 0, 1 and 4 do not.
        m.GeneralMenuFlag();
        EXPECT_EQ(l.main ? 1 : 0, m.GetMenuRight()->byMainMenu) << l.level;
        EXPECT_EQ(l.main, m.IsMainMenu());
        EXPECT_EQ(l.main, m.IsWebUrlMenu());
    }

    // GetMenuInfo fills a record supplied by the caller, whereas GetMenuRight gives access to the
    // menu's own.
    tagMenuRight info;
    root.GetMenuRight()->nMenuID = 77;
    EXPECT_EQ(0, root.GetMenuInfo(&info));
    EXPECT_EQ(77, info.nMenuID);
}

TEST(FleetMenu, CopyHasItsOwnLockAndNoIterations)
{
    CMenuRight source, child;
    source.AddSubMenu(&child);
    tagMenuOpt option = {};
    strcpy(option.szOptCode, "q");
    source.AddMenuOpt(option);
    int handle = 0;
    source.MENU_StartGet(&handle);
    // Raises the source's count above zero, so the 0 expected in the copy shows that references
    // are not copied along.
    source.AddRef();

    CMenuRight copy(source);
    EXPECT_EQ(0, copy.m_nRefCount);
    EXPECT_TRUE(copy.m_mapGetMenu.empty());
    EXPECT_NE(source.m_mapMenuOpt.m_pCriticalSection, copy.m_mapMenuOpt.m_pCriticalSection);
    EXPECT_TRUE(copy.FindOperatorPower("Q"));
    EXPECT_EQ(1u, copy.GetSubMenuList()->size());

    CMenuRight assigned;
    // Assignment drops iterations the target already had open, so a handle taken before it is no
    // longer usable afterwards.
    assigned.MENU_StartGet(&handle);
    assigned = source;
    EXPECT_TRUE(assigned.m_mapGetMenu.empty());
    EXPECT_TRUE(assigned.FindOperatorPower("q"));
}

TEST(FleetText, MaskingStaysInsideTheField)
{
    struct Case { const char* before; size_t fill; const char* after; } cases[] = {
        {"abc", 0, "***"},
        {"", 0, ""},
        {nullptr, 100, nullptr},   // a name that fills the whole field
    };
    for (const Case& c : cases)
    {
        char field[100 + 4];
        memset(field, 0x55, sizeof(field));   // guard bytes behind the field
        if (c.before)
        {
            memset(field, 0, 100);
            strcpy(field, c.before);
        }
        else
        {
            // All 100 bytes are filled and no terminator is left, so masking has to stop by the
            // field size: 99 stars and a final zero.
            memset(field, '\xB1', c.fill);
        }
        MaskFieldText(field, 100);
        if (c.after)
            EXPECT_STREQ(c.after, field);
        else
            EXPECT_EQ(std::string(99, '*'), std::string(field));
        for (int i = 100; i < 104; ++i)
            EXPECT_EQ(0x55, static_cast<unsigned char>(field[i]));
    }
}

TEST(FleetText, AnsiToWideBoundsItsOutput)
{
    wchar_t out[4];
    // Filled with a visible character, so a missing terminator would show in the comparison.
    wmemset(out, L'x', 4);
    // The size counts the terminator: of six letters, three fit in four places.
    AnsiToWide("abcdef", out, 4);
    EXPECT_STREQ(L"abc", out);
    // Two code-page bytes form one wide character, so the output can be shorter than the input.
    AnsiToWide("\xBE\xA9", out, 4);
    EXPECT_STREQ(L"\x4EAC", out);
    AnsiToWide(nullptr, out, 4);
    EXPECT_STREQ(L"", out);
}
