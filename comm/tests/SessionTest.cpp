// The login session: slot order, the interface table and collections, and the
// exported names.
#include <gtest/gtest.h>

#include "ExportTable.h"
#include "TestSupport.h"
#include "session/BaseLoginInfo.h"
#include "session/LoginInfoText.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "SessionTestSupport.h"

// ---------------------------------------------------------------------------
// Slot order: with the Itanium C++ ABI a pointer to a virtual member holds
// 1 + the byte offset of its slot.

struct LoginInfoSlotProbe
{
    // Returns the vtable index of a virtual member and -1 for a plain one. The pointer is copied
    // out as raw words because the language offers no portable way to read a slot number.
    template <class F>
    static int Slot(F f)
    {
        // The copy below reads exactly two words. On an ABI with another layout this stops the
        // build instead of letting the test read wrong numbers.
        static_assert(sizeof(F) == 2 * sizeof(ptrdiff_t), "Itanium member pointer");
        ptrdiff_t raw[2];
        memcpy(raw, &f, sizeof raw);
        // An odd first word marks a virtual member. With 4-byte pointers, slot 3 is stored as 1 +
        // 12 = 13, and (13 - 1) / 4 gives 3 back.
        return (raw[0] & 1) ? (int)((raw[0] - 1) / (ptrdiff_t)sizeof(void*)) : -1;
    }

    // The order of this list is the expected order of the callbacks: entry i must sit in slot 22 +
    // i. A new callback belongs where its slot is, and the count of 31 in the test has to follow.
    static std::vector<int> PrivateSlots()
    {
        typedef CBaseLoginInfo C;
        return {Slot(&C::Return_New_BusInfo),        Slot(&C::End_ReceiveBusInfo),
                Slot(&C::End_ReceiveDepInfo),        Slot(&C::CB_ConnectReturn),
                Slot(&C::CB_SoftwareBasicInfo),      Slot(&C::CB_ValidateResult),
                Slot(&C::CB_EndConnectServer),       Slot(&C::CB_RecvDepartment2),
                Slot(&C::CB_RecvBusinfo2),           Slot(&C::CB_UpdateBusGpsData),
                Slot(&C::CB_ReponseChangePassword),  Slot(&C::CB_ReponseDownload),
                Slot(&C::CB_ReponseDetailinfo),      Slot(&C::CB_NotifyMessage),
                Slot(&C::CB_ReponseCommand),         Slot(&C::CB_ReponseSearchCommand),
                Slot(&C::CB_ReponseUdpInfo),         Slot(&C::CB_SetConnectString),
                Slot(&C::CB_ReponseBusUpload),       Slot(&C::CB_ReponseOtherInfo),
                Slot(&C::CB_ReponseSearchTerminal),  Slot(&C::CB_ReponseCommonCommand),
                Slot(&C::CB_ReponseDownHistory),     Slot(&C::CB_ReponseOnlineDownHis),
                Slot(&C::CB_ReponseGetGPSVer),       Slot(&C::CB_ReponseReturnProtocol),
                Slot(&C::CB_ConnectClose),           Slot(&C::CB_DownMenuResult),
                Slot(&C::CB_CompleteDownMenu),       Slot(&C::CB_BusOnOfflineChangeNotify),
                Slot(&C::CB_Warn_ReponseOnlineNotify)};
    }
};

// A caller built earlier reaches a virtual by its position and not by its name. Inserting,
// removing or reordering one would make such a caller run a different method without any link
// error.
TEST(SessionSlots, InterfaceAndCallbackSlotsKeepTheirOrder)
{
    typedef ILoginInfo I;
    // The array index is the slot each entry must have. The cast on QueryInterface spells out the
    // signature, so that one type can be deduced for the template even where the name is
    // overloaded.
    const int iface[] = {
        LoginInfoSlotProbe::Slot(static_cast<HRESULT (STDMETHODCALLTYPE I::*)(REFIID, void**)>(&I::QueryInterface)),     LoginInfoSlotProbe::Slot(&I::AddRef),
        LoginInfoSlotProbe::Slot(&I::Release),            LoginInfoSlotProbe::Slot(&I::GetUserInfoClass),
        LoginInfoSlotProbe::Slot(&I::FindDepartmentClass), LoginInfoSlotProbe::Slot(&I::FindBusInfoClass),
        LoginInfoSlotProbe::Slot(&I::FindBusInfoClass2),  LoginInfoSlotProbe::Slot(&I::GetBuildTreeManage),
        LoginInfoSlotProbe::Slot(&I::SendGPSCommand),     LoginInfoSlotProbe::Slot(&I::GetLoginIPInfo),
        LoginInfoSlotProbe::Slot(&I::CheckLoginPower),    LoginInfoSlotProbe::Slot(&I::FindMenuItem),
        LoginInfoSlotProbe::Slot(&I::GetLoginIPInfo_C),   LoginInfoSlotProbe::Slot(&I::GetDepBusCount),
        LoginInfoSlotProbe::Slot(&I::GetAllBusInRect),    LoginInfoSlotProbe::Slot(&I::GetAllBusInRect_JP),
        LoginInfoSlotProbe::Slot(&I::CheckManagePower),   LoginInfoSlotProbe::Slot(&I::CPY_StartGet),
        LoginInfoSlotProbe::Slot(&I::CPY_GetNext),        LoginInfoSlotProbe::Slot(&I::CPY_EndGet),
        LoginInfoSlotProbe::Slot(&I::GetUserBasicInfo),   LoginInfoSlotProbe::Slot(&I::SendGPSCommand_PackID),
    };
    for (int i = 0; i < 22; ++i) EXPECT_EQ(i, iface[i]) << "interface slot " << i;
    std::vector<int> priv = LoginInfoSlotProbe::PrivateSlots();
    // This stops the test on a wrong count, since the loop below indexes 31 entries without
    // checking.
    ASSERT_EQ(31u, priv.size());
    // The callbacks follow the 22 interface slots with no gap, so they run from slot 22 to slot
    // 52.
    for (int i = 0; i < 31; ++i) EXPECT_EQ(22 + i, priv[i]) << "callback slot " << 22 + i;
}

// ---------------------------------------------------------------------------
// Interface table and collections (no network)

typedef SessionFixture SessionInterface;

// The session lives on the heap here because the last Release deletes it. The counter handed to
// the constructor outlives the object and shows when the destructor ran.
TEST_F(SessionInterface, QueryInterfaceAcceptsOnlyItsOwnIdAndReleaseDeletes)
{
    std::atomic<int> destroyed(0);
    CRecordingSession* s = new CRecordingSession(&destroyed);
    // Of the three ids only the session's own is accepted; even IID_IUnknown is refused.
    const struct
    {
        const IID* iid;
        HRESULT hr;
    } cases[] = {{&IID_ILoginInfo, S_OK}, {&IID_IUnknown, E_NOINTERFACE}, {&IID_IBusInfo, E_NOINTERFACE}};
    for (auto& c : cases)
    {
        // Starting from a non-null value proves that a refused call writes null to the output and
        // does not merely leave it alone.
        void* out = (void*)1;
        EXPECT_EQ(c.hr, s->QueryInterface(*c.iid, &out));
        EXPECT_EQ(c.hr == S_OK ? static_cast<ILoginInfo*>(s) : nullptr, out);
    }
    // A new session starts at a count of 0: the one successful QueryInterface makes it 1 and this
    // AddRef makes it 2. The refused calls must not have counted.
    EXPECT_EQ(2u, s->AddRef());  // one from QueryInterface, one here
    EXPECT_EQ(1u, s->Release());
    EXPECT_EQ(0, destroyed.load());
    // From here on the session is gone and s must not be used; only the counter may still be read.
    EXPECT_EQ(0u, s->Release());  // deletes through the subclass's destructor
    EXPECT_EQ(1, destroyed.load());
}

// Each of these methods has to report a null argument with the return value 1 and must not write
// through it. A lookup that finds nothing is a different case and returns 0.
TEST_F(SessionInterface, NullArgumentsGiveOne)
{
    CRecordingSession s;
    int i = 0;
    BSTR b = nullptr;
    char buf[8];
    BSTR opt = SysAllocString(L"ADD");
    // The lambdas give calls of different shapes one signature, so a single loop can run them and
    // name the failing one by its index. The locals above fill the remaining arguments, which
    // leaves the null as the reason for the result.
    const std::vector<std::function<long()>> calls = {
        [&] { return s.GetUserInfoClass(nullptr); },
        [&] { return s.FindDepartmentClass(1, nullptr); },
        [&] { return s.FindBusInfoClass(1, nullptr); },
        [&] { return s.FindBusInfoClass2(nullptr, nullptr); },
        [&] { return s.GetBuildTreeManage(nullptr); },
        [&] { return s.GetLoginIPInfo(nullptr, &b, &i); },
        [&] { return s.GetLoginIPInfo(&b, &b, nullptr); },
        [&] { return s.CheckLoginPower(1, nullptr, &i); },
        [&] { return s.CheckLoginPower(1, opt, nullptr); },
        [&] { return s.FindMenuItem(1, nullptr); },
        [&] { return s.GetLoginIPInfo_C(nullptr, 8, buf, 8, &i); },
        [&] { return s.GetLoginIPInfo_C(buf, 8, buf, 8, nullptr); },
        [&] { return s.GetDepBusCount(&i, nullptr); },
        [&] { return s.GetAllBusInRect(&i, &i, &i, nullptr); },
        [&] { return s.GetAllBusInRect_JP(nullptr, &i, &i, &i); },
        [&] { return s.CheckManagePower(0, nullptr); },
        [&] { return s.CPY_StartGet(nullptr); },
        [&] { return s.GetUserBasicInfo(nullptr); },
    };
    for (size_t n = 0; n < calls.size(); ++n) EXPECT_EQ(1, calls[n]()) << "call " << n;
    // Only the text is null here, and the output starts as a non-null marker. The call fails with
    // 1 but still has to clear the output.
    IBusInfo* bus = (IBusInfo*)1;
    EXPECT_EQ(1, s.FindBusInfoClass2(nullptr, &bus));
    EXPECT_EQ(nullptr, bus);
    SysFreeString(opt);
}

TEST_F(SessionInterface, LookupsBy64BitIdsAndSimText)
{
    CRecordingSession s;
    CBaseDepartmentInfo* d7 = MakeDepartment(s, 7, DEPARTMENT_KIND_COMPANY);
    CBaseDepartmentInfo* dNeg = MakeDepartment(s, -3, DEPARTMENT_KIND_DEPARTMENT);
    CBaseBusInfo* b12 = MakeBus(s, d7, 12, "13800138000");
    CBaseBusInfo* bNeg = MakeBus(s, d7, -5, "ABC");

    IDepartmentInfo* dep = nullptr;
    // Departments are matched on the low 32 bits of the id: 0x100000007 finds department 7, and -3
    // is found both sign-extended to 64 bits and as plain 0xFFFFFFFD.
    const struct
    {
        unsigned __int64 id;
        IDepartmentInfo* expect;
    } deps[] = {{7, d7}, {0x100000007ull, d7}, {0xFFFFFFFFFFFFFFFDull, dNeg}, {0xFFFFFFFDull, dNeg}, {8, nullptr}};
    for (auto& c : deps)
    {
        EXPECT_EQ(0, s.FindDepartmentClass(c.id, &dep));
        EXPECT_EQ(c.expect, dep) << std::hex << c.id;
    }

    IBusInfo* bus = nullptr;
    // Vehicles differ from departments, because the high half counts: 0x10000000C has the low half
    // 12 but does not find vehicle 12. The negative id -5 is found in its sign-extended form.
    const struct
    {
        unsigned __int64 id;
        IBusInfo* expect;
    } buses[] = {{12, b12}, {0xFFFFFFFFFFFFFFFBull, bNeg}, {0x10000000Cull, nullptr}};
    for (auto& c : buses)
    {
        EXPECT_EQ(0, s.FindBusInfoClass(c.id, &bus));
        EXPECT_EQ(c.expect, bus) << std::hex << c.id;
    }
    EXPECT_EQ(b12, s.FindBusInfo(12));
    EXPECT_EQ(bNeg, s.FindBusInfo(-5));

    // The text is matched without regard to case, so "abc" finds the vehicle created as "ABC". A
    // number that no vehicle has returns 0 with a null output.
    const struct
    {
        const wchar_t* text;
        IBusInfo* expect;
    } sims[] = {{L"13800138000", b12}, {L"abc", bNeg}, {L"13800138001", nullptr}};
    for (auto& c : sims)
    {
        BSTR t = SysAllocString(c.text);
        // The marker makes a null result count only if the call wrote it.
        bus = (IBusInfo*)1;
        EXPECT_EQ(0, s.FindBusInfoClass2(t, &bus));
        EXPECT_EQ(c.expect, bus);
        SysFreeString(t);
    }
    // This overload takes the SIM in its stored byte form instead of as text or as an id.
    EXPECT_EQ(b12, s.FindBusInfo(b12->GetOriginBusBasicInfo()->bySIMID));

    int deps_ = 0, vehicles = 0;
    EXPECT_EQ(0, s.GetDepBusCount(&deps_, &vehicles));
    EXPECT_EQ(2, deps_);
    EXPECT_EQ(2, vehicles);
}

// SIM lookups are hashed: a fleet's SIMs differ only in their last digits,
// which are the key's high bytes.
TEST_F(SessionInterface, SimLookupsFindEachOfAFleetSharingLeadingDigits)
{
    CRecordingSession s;
    CBaseDepartmentInfo* d = MakeDepartment(s, 1, DEPARTMENT_KIND_COMPANY);
    std::vector<CBaseBusInfo*> fleet;
    char text[24];
    // The numbers run from 13800130000 to 13800130299, so the first seven digits are the same for
    // all 300 vehicles.
    for (int i = 0; i < 300; ++i)
    {
        snprintf(text, sizeof text, "1380013%04d", i);
        fleet.push_back(MakeBus(s, d, 1000 + i, text));
    }
    // Each vehicle is looked up twice, once by the bytes stored in it and once by bytes made
    // afresh from the text. Both must lead to the same object, which also ties TextToSimId to the
    // form the session stores.
    for (int i = 0; i < 300; ++i)
    {
        EXPECT_EQ(fleet[i], s.FindBusInfo(fleet[i]->GetOriginBusBasicInfo()->bySIMID)) << i;
        snprintf(text, sizeof text, "1380013%04d", i);
        unsigned char sim[SIM_ID_BYTES];
        TextToSimId(sim, text);
        EXPECT_EQ(fleet[i], s.FindBusInfoFromSIMID(sim)) << text;
    }
    unsigned char missing[SIM_ID_BYTES];
    // This is the number right after the last one created, so it shares the long prefix and still
    // must not match a neighbour.
    TextToSimId(missing, "13800130300");
    EXPECT_EQ(nullptr, s.FindBusInfoFromSIMID(missing));
}

// With several servers configured and no connection made, the first one added is reported. The
// BSTR form allocates both strings for the caller, who frees them after each call.
TEST_F(SessionInterface, LoginIPInfoGivesNameThenHost)
{
    CRecordingSession s;
    BSTR name = nullptr, host = nullptr;
    int port = -1;
    // An empty server list is not an error: the call returns 0 with empty strings and port 0.
    ASSERT_EQ(0, s.GetLoginIPInfo(&name, &host, &port));  // empty list
    EXPECT_STREQ(L"", name);
    EXPECT_STREQ(L"", host);
    EXPECT_EQ(0, port);
    SysFreeString(name);
    SysFreeString(host);

    s.AddServerList("Main", "127.0.0.1", 9050);
    s.AddServerList("Backup", "10.0.0.2", 9051);
    ASSERT_EQ(0, s.GetLoginIPInfo(&name, &host, &port));
    EXPECT_STREQ(L"Main", name);
    EXPECT_STREQ(L"127.0.0.1", host);
    EXPECT_EQ(9050, port);
    SysFreeString(name);
    SysFreeString(host);

    // The buffer is filled with 'x' so that a write past the size passed in shows up.
    char cname[8], chost[100];
    memset(cname, 'x', sizeof cname);
    port = 0;
    // With a size of 3, "Main" is cut to "Mai" and no terminator is added, which is why the name
    // is compared with memcmp and not as a string.
    ASSERT_EQ(0, s.GetLoginIPInfo_C(cname, 3, chost, sizeof chost, &port));
    EXPECT_EQ(0, memcmp(cname, "Mai", 3));
    EXPECT_EQ('x', cname[3]);  // never more than the caller's size
    EXPECT_STREQ("127.0.0.1", chost);
    EXPECT_EQ(9050, port);
}

// One character of the rights string stands for one right, and '1' grants it.
TEST_F(SessionInterface, ManagePowerReadsTheRightsString)
{
    CRecordingSession s;
    memset(s.m_pUserInfo->m_szPurview, '0', USER_RIGHTS_LENGTH);
    s.m_pUserInfo->m_szPurview[0] = '1';
    s.m_pUserInfo->m_szPurview[299] = '1';
    // Positions 300 and -1 are asked on purpose: they answer 0, and the call itself still returns
    // 0.
    const struct
    {
        int pos, expect;
    } cases[] = {{0, 1}, {1, 0}, {299, 1}, {300, 0}, {-1, 0}};
    for (auto& c : cases)
    {
        // Starting at -1, which is no valid answer, shows that the call really wrote its result.
        int r = -1;
        EXPECT_EQ(0, s.CheckManagePower(c.pos, &r));
        EXPECT_EQ(c.expect, r) << c.pos;
    }
    tagUserBasicinfo* user = nullptr;
    EXPECT_EQ(0, s.GetUserBasicInfo(&user));
    // The caller gets a pointer to the user object's own record and not a copy, so it must not
    // free it.
    EXPECT_EQ(s.m_pUserInfo->GetOriginUserBasicInfo(), user);
}

// The second department is not a company, so the walk has to go from c1 straight to c3.
TEST_F(SessionInterface, CompanyIterationHandlesWrapAndDieWithTheList)
{
    CRecordingSession s;
    CBaseDepartmentInfo* c1 = MakeDepartment(s, 1, DEPARTMENT_KIND_COMPANY);
    MakeDepartment(s, 2, DEPARTMENT_KIND_DEPARTMENT);
    CBaseDepartmentInfo* c3 = MakeDepartment(s, 3, DEPARTMENT_KIND_COMPANY);

    // Two walks are open at once, to show that each keeps its own position. Handles are numbered
    // from 1.
    int h1 = 0, h2 = 0;
    ASSERT_EQ(0, s.CPY_StartGet(&h1));
    ASSERT_EQ(0, s.CPY_StartGet(&h2));
    EXPECT_EQ(1, h1);
    EXPECT_EQ(2, h2);

    IDepartmentInfo* dep = nullptr;
    unsigned __int64 id = 0;
    EXPECT_EQ(0, s.CPY_GetNext(&dep, &id, h1));
    EXPECT_EQ(c1, dep);
    EXPECT_EQ(1u, id);
    // The id output is optional and may be null.
    EXPECT_EQ(0, s.CPY_GetNext(&dep, nullptr, h1));
    EXPECT_EQ(c3, dep);
    // The end of the list is reported as a null department with return value 0. The handle stays
    // open, which the next step relies on.
    EXPECT_EQ(0, s.CPY_GetNext(&dep, &id, h1));
    EXPECT_EQ(nullptr, dep);
    // A company appended after the handle's position is still reached.
    CBaseDepartmentInfo* c4 = MakeDepartment(s, 4, DEPARTMENT_KIND_COMPANY);
    EXPECT_EQ(0, s.CPY_GetNext(&dep, &id, h1));
    EXPECT_EQ(c4, dep);
    // Handles are independent; an ended or unknown handle gives null.
    EXPECT_EQ(0, s.CPY_GetNext(&dep, &id, h2));
    EXPECT_EQ(c1, dep);
    EXPECT_EQ(0, s.CPY_EndGet(h1));
    EXPECT_EQ(0, s.CPY_GetNext(&dep, &id, h1));
    EXPECT_EQ(nullptr, dep);
    // Ending a handle that was never given out is harmless and returns 0.
    EXPECT_EQ(0, s.CPY_EndGet(12345));

    // A full start rebuilds the lists: open handles walk nothing any more.
    s.DeleteAllDep_Bus();
    // h2 has read only c1 so far, so a walk that carried on in the new list could find this
    // company. The null below shows that the old handle does not pass over to the rebuilt list.
    MakeDepartment(s, 5, DEPARTMENT_KIND_COMPANY);
    EXPECT_EQ(0, s.CPY_GetNext(&dep, &id, h2));
    EXPECT_EQ(nullptr, dep);
    s.CPY_EndGet(h2);

    s.AcquireCS();
    // Setting the counter to its limit by hand saves a hundred million calls. The next handle is
    // then 1 again, a number whose earlier walk has been ended above.
    s.m_nHandleCounter = 100000000;
    s.ReleaseCS();
    int h = 0;
    EXPECT_EQ(0, s.CPY_StartGet(&h));
    EXPECT_EQ(1, h);
}

// The rectangle is given as lowest longitude, lowest latitude, highest longitude, highest
// latitude. The _JP rectangle is kept apart from it and grows from map points alone.
TEST_F(SessionInterface, FleetRectangleStaysZeroUntilALocatedVehicle)
{
    CRecordingSession s;
    CBaseDepartmentInfo* d = MakeDepartment(s, 1, DEPARTMENT_KIND_COMPANY);
    int r[4] = {-1, -1, -1, -1};
    EXPECT_EQ(0, s.GetAllBusInRect(&r[0], &r[1], &r[2], &r[3]));
    // The OR is 0 only if all four values are 0.
    EXPECT_EQ(0, r[0] | r[1] | r[2] | r[3]);

    // The first located vehicle sets both corners to its own point. Then (800, 2500) lowers the
    // longitude minimum from 1000 to 800 and raises the latitude maximum from 2000 to 2500, while
    // the other two sides stay.
    const struct
    {
        int lon, lat;
        int rect[4];
    } steps[] = {
        {0, 500, {0, 0, 0, 0}},            // unlocated: ignored
        {-10, 500, {0, 0, 0, 0}},          // negative: ignored
        {1000, 2000, {1000, 2000, 1000, 2000}},
        {800, 2500, {800, 2000, 1000, 2500}},
        {900, 2100, {800, 2000, 1000, 2500}},  // inside: unchanged
    };
    int id = 100;
    for (auto& st : steps)
    {
        CBaseBusInfo* b = MakeBus(s, d, id, std::to_string(id).c_str(), st.lon, st.lat);
        ++id;
        s.UpdateBusInRectRange(b);
        s.UpdateBusInRectRange_JP(b);  // no map point: the second rectangle stays
        s.GetAllBusInRect(&r[0], &r[1], &r[2], &r[3]);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(st.rect[k], r[k]) << "step lon " << st.lon << " k " << k;
        s.GetAllBusInRect_JP(&r[0], &r[1], &r[2], &r[3]);
        EXPECT_EQ(0, r[0] | r[1] | r[2] | r[3]);
    }
    CBaseBusInfo* jp = MakeBus(s, d, 999, "999");
    // Without this flag the update passes the vehicle over, as the loop above showed. As the first
    // map point, it becomes both corners: 70, 80, 70, 80.
    jp->m_stCurExtend.byHasMapPoint = 1;
    jp->m_stCurExtend.nMapLongitude = 70;
    jp->m_stCurExtend.nMapLatitude = 80;
    s.UpdateBusInRectRange_JP(jp);
    s.GetAllBusInRect_JP(&r[0], &r[1], &r[2], &r[3]);
    EXPECT_EQ(70, r[0]);
    EXPECT_EQ(80, r[1]);
    EXPECT_EQ(70, r[2]);
    EXPECT_EQ(80, r[3]);
}

TEST_F(SessionInterface, LookupsRaceAFullStartSafely)
{
    // One thread rebuilds the fleet again and again (as downloads and full
    // starts do on the receive and connection threads) while another looks
    // vehicles up and walks companies, using what it finds under the lock.
    CRecordingSession s;
    std::atomic<bool> stop(false);
    // Adding to this count makes the reader look inside the objects it found, so that a deleted
    // one would really be touched.
    std::atomic<int> seen(0);
    std::thread reader([&] {
        while (!stop)
        {
            // The lock spans both the lookup and the use of the result. If it were released in
            // between, DeleteAllDep_Bus on the other thread could delete the vehicle while the
            // pointer is still in use.
            s.AcquireCS();
            IBusInfo* bus = nullptr;
            s.FindBusInfoClass(2, &bus);
            if (bus) seen += static_cast<CBaseBusInfo*>(bus)->GetOriginBusBasicInfo()->nBusID == 2;
            s.ReleaseCS();
            // The handle is opened outside the lock, so a rebuild may come before the first step
            // or between two steps. The handle then yields null and the walk simply ends.
            int h = 0;
            s.CPY_StartGet(&h);
            for (;;)
            {
                s.AcquireCS();
                IDepartmentInfo* dep = nullptr;
                s.CPY_GetNext(&dep, nullptr, h);
                // The answer is taken along as a bool, so nothing needs the department pointer
                // once the lock is released.
                bool more = dep != nullptr;
                if (dep) seen += static_cast<CBaseDepartmentInfo*>(dep)->IsCompany() ? 1 : 0;
                s.ReleaseCS();
                if (!more) break;
            }
            s.CPY_EndGet(h);
        }
    });
    // Every round ends with an empty fleet, so the same ids can be created again in the next one.
    for (int round = 0; round < 150; ++round)
    {
        CBaseDepartmentInfo* c = MakeDepartment(s, 1, DEPARTMENT_KIND_COMPANY);
        MakeBus(s, c, 2, "2");
        MakeBus(s, c, 3, "3");
        MakeDepartment(s, 4, DEPARTMENT_KIND_COMPANY);
        s.DeleteAllDep_Bus();
    }
    // The flag has to be set before the join, or the reader would loop for ever.
    stop = true;
    reader.join();
    // The last round deleted everything, so both counts must come back as 0; the start value -1
    // shows that they were written.
    int deps = -1, vehicles = -1;
    s.GetDepBusCount(&deps, &vehicles);
    EXPECT_EQ(0, deps);
    EXPECT_EQ(0, vehicles);
}

TEST_F(SessionInterface, GuidTextAndVersionFields)
{
    CRecordingSession s;
    std::string g = s.GetClientGUID();
    // 32 hex digits and 4 hyphens make 36 characters, in groups of 8, 4, 4, 4 and 12.
    ASSERT_EQ(36u, g.size()) << g;
    for (size_t i = 0; i < g.size(); ++i)
    {
        char c = g[i];
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            EXPECT_EQ('-', c);
            continue;
        }
        // Positions 14 to 17 are the third group, whose letters must be lower case. In the other
        // groups they must be upper case, so the text cannot be produced by one plain case
        // conversion.
        bool third = i > 13 && i < 18;
        EXPECT_TRUE(isxdigit((unsigned char)c)) << g;
        if (third)
            EXPECT_FALSE(c >= 'A' && c <= 'F') << g;
        else
            EXPECT_FALSE(c >= 'a' && c <= 'f') << g;
    }
    EXPECT_STREQ("V3", s.GetMenuVersion());
    s.SetMenuVersion(L"V5");
    EXPECT_STREQ("V5", s.GetMenuVersion());
    // Of these 25 characters the first 19 are kept, followed by a terminator.
    s.SetMenuVersion("0123456789012345678901234");
    EXPECT_STREQ("0123456789012345678", s.GetMenuVersion());
    // A session that was never started is not connected and has link state -1, but it is allowed
    // to connect.
    EXPECT_FALSE(s.IsConnectedOK());
    EXPECT_EQ(-1, s.GetLinkState());
    EXPECT_TRUE(s.IsAllowConnect());
    EXPECT_TRUE(s.Get_IsRetDepart());
}

TEST_F(SessionInterface, MenuLookupsAndRightsChecks)
{
    CRecordingSession s;
    CMenuRight* menu = new CMenuRight();
    menu->GetMenuRight()->nMenuID = 42;
    tagMenuOpt opt;
    memset(&opt, 0, sizeof opt);
    opt.nMenuID = 42;
    strcpy(opt.szOptCode, "EDIT");
    menu->AddMenuOpt(opt);
    bool isNew = false;
    // One node is entered in three containers: the map by id, the map by name and the list. Only
    // one of them may delete it.
    s.m_mapMenuByID.Insert(42, menu, &isNew);
    s.m_mapMenuByName.Insert("R42", menu, &isNew);
    s.m_listMenu.push_back(menu);

    IMenuRight* found = nullptr;
    EXPECT_EQ(0, s.FindMenuItem(42, &found));
    EXPECT_EQ(menu, found);
    EXPECT_EQ(0, s.FindMenuItem(43, &found));
    EXPECT_EQ(nullptr, found);
    // Option codes are compared without regard to case. An unknown option and an unknown menu both
    // answer 0, and neither makes the call fail.
    const struct
    {
        int menuId;
        const wchar_t* option;
        int expect;
    } cases[] = {{42, L"EDIT", 1}, {42, L"edit", 1}, {42, L"DELETE", 0}, {43, L"EDIT", 0}};
    for (auto& c : cases)
    {
        BSTR o = SysAllocString(c.option);
        int r = -1;
        EXPECT_EQ(0, s.CheckLoginPower(c.menuId, o, &r));
        EXPECT_EQ(c.expect, r) << c.menuId;
        SysFreeString(o);
    }
    // All three containers must be empty afterwards, since an entry left in the name map or the
    // list would point to a deleted node.
    s.ReleaseMenuRights();  // deletes the node once, through the map by id
    EXPECT_EQ(nullptr, s.FindMenuNode(42));
    EXPECT_EQ(0, s.m_mapMenuByName.Size());
    EXPECT_TRUE(s.m_listMenu.empty());
}

// The limits differ by field: of 150 characters the logon name keeps 49, while a server's name and
// host keep 99 each.
TEST_F(SessionInterface, ConfigurationTextsAreCappedAndTerminated)
{
    CRecordingSession s;
    const std::string longText(150, 'n');
    s.SetUserInfo(longText.c_str(), "secret", 3);
    EXPECT_EQ(std::string(49, 'n'), s.GetLogonName());
    EXPECT_STREQ("secret", s.GetLogonPassword());
    EXPECT_EQ(3, s.GetLoginType());
    EXPECT_STREQ("secret", s.m_InterNetUser.szPassword);  // the intranet copy follows
    // The expected name is computed with ToAcp and not written out, because its bytes depend on
    // the code page of the machine running the test.
    s.SetUserInfo(L"\u5f20\u4e09", L"pw", 1);  // wide forms go through the system code page
    EXPECT_EQ(LoginInfoText::ToAcp(L"\u5f20\u4e09"), s.GetLogonName());

    tagServerInfo info;
    s.AddServerList(longText.c_str(), longText.c_str(), 1);
    ASSERT_TRUE(s.GetConnectIP(info));
    EXPECT_EQ(99u, strlen(info.szName));
    EXPECT_EQ(99u, strlen(info.szHost));
}

TEST_F(SessionInterface, StartConnectWithoutServerListConnectsNothing)
{
    // The return value 1 reports that there is no server to connect to.
    CRecordingSession s;
    // The arguments are not used: with an empty list nothing is attempted.
    EXPECT_EQ(1, s.StartConnectServer("127.0.0.1", 1, true));
    ASSERT_TRUE(testsupport::WaitConnectCycles(s, 2));   // the woken cycle and one more
    // No connection result may be reported either, since no attempt was made.
    for (auto& n : s.Names()) EXPECT_NE("CB_ConnectReturn", n);
    EXPECT_EQ(0, s.SendData(5, 0, (const unsigned char*)"x", 1));  // no socket
}

// ---------------------------------------------------------------------------
// The class is exported whole; other deliverables link to these names.

TEST(SessionExports, SessionClassIsExported)
{
    // These are mangled names, so a changed parameter type changes the name and breaks the link
    // just as a removed method would. The suffix of the stdcall ones is the size of the arguments
    // in bytes: QueryInterface takes this, the id and the output, 3 * 4 = 12.
    testsupport::ExpectExports(L"Corbisk.dll", {
        "_ZN14CBaseLoginInfoC2Ev",
        "_ZN14CBaseLoginInfoD1Ev",
        "_ZN14CBaseLoginInfo9AcquireCSEv",
        "_ZN14CBaseLoginInfo9ReleaseCSEv",
        "_ZN14CBaseLoginInfo10DisconnectEv",
        "_ZN14CBaseLoginInfo22CloseAllThread_NetWorkEv",
        "_ZN14CBaseLoginInfo18StartConnectServerEPKcib",
        "_ZN14CBaseLoginInfo13AddServerListEPKcS1_i",
        "_ZN14CBaseLoginInfo11SetUserInfoEPKcS1_i",
        "_ZN14CBaseLoginInfo14SetMenuVersionEPKw",
        "_ZN14CBaseLoginInfo16SetClientVersionEPKc",
        "_ZN14CBaseLoginInfo22SetLoginGPSServerParamEPKh",
        "_ZN14CBaseLoginInfo20SetRecvGPSDataStatusEb",
        "_ZN14CBaseLoginInfo8SendDataEiiPKhi",
        "_ZN14CBaseLoginInfo11FindBusInfoEPKh",
        "_ZN14CBaseLoginInfo20FindBusInfoFromBusIDEy",
        "_ZN14CBaseLoginInfo20FindBusInfoFromSIMIDEy",
        "_ZN14CBaseLoginInfo23OutputStringToDebugViewEPKw",
        "_ZN14CBaseLoginInfo14QueryInterfaceERK5_GUIDPPv@12",
        "_ZN14CBaseLoginInfo14GetLoginIPInfoEPPwS1_Pi@16",
        "_ZN14CBaseLoginInfo14GetDepBusCountEPiS0_@12",
    });
}

// The session's clock (cached zone offset) agrees with the system's local time.
TEST(SessionClock, CurrentTimeMatchesLocalTime)
{
    // The check is repeated so that calls after the first one are covered as well.
    for (int i = 0; i < 3; ++i) {
        SYSTEMTIME before, after;
        GetLocalTime(&before);
        // The session's clock is read between two readings of the system's clock, so its value
        // must lie between them whatever the delay in between.
        tagMY_SYSTEMTIME t = CBaseLoginInfo::GetCurSysTime();
        GetLocalTime(&after);
        SYSTEMTIME mine;
        // The bytes are copied straight across, so this needs tagMY_SYSTEMTIME to have the same
        // field layout as SYSTEMTIME.
        memcpy(&mine, &t, sizeof mine);
        FILETIME a, b, m;
        SystemTimeToFileTime(&before, &a);
        SystemTimeToFileTime(&after, &b);
        SystemTimeToFileTime(&mine, &m);
        // A FILETIME counts units of 100 ns in two 32-bit halves. Joined into one number the times
        // can be compared, and 10000 units are the 1 ms allowed below.
        auto v = [](const FILETIME& f) { return ((ULONGLONG)f.dwHighDateTime << 32) | f.dwLowDateTime; };
        EXPECT_LE(v(a), v(m) + 10000);   // 1 ms slack for the clock's resolution
        EXPECT_LE(v(m), v(b) + 10000);
    }
}
