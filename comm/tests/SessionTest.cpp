// The login session: slot order, the interface table and collections, and the
// connection life cycle against the GPS server simulator on loopback.
#include <gtest/gtest.h>

#include "PeExports.h"
#include "TestSupport.h"
#include "session/BaseLoginInfo.h"
#include "session/LoginInfoText.h"

#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// ---------------------------------------------------------------------------
// Slot order: with the Itanium C++ ABI a pointer to a virtual member holds
// 1 + the byte offset of its slot.

struct LoginInfoSlotProbe
{
    template <class F>
    static int Slot(F f)
    {
        static_assert(sizeof(F) == 2 * sizeof(ptrdiff_t), "Itanium member pointer");
        ptrdiff_t raw[2];
        memcpy(raw, &f, sizeof raw);
        return (raw[0] & 1) ? (int)((raw[0] - 1) / (ptrdiff_t)sizeof(void*)) : -1;
    }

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

TEST(SessionSlots, InterfaceAndCallbackSlotsKeepTheirOrder)
{
    typedef ILoginInfo I;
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
    ASSERT_EQ(31u, priv.size());
    for (int i = 0; i < 31; ++i) EXPECT_EQ(22 + i, priv[i]) << "callback slot " << 22 + i;
}

// ---------------------------------------------------------------------------
// A session that records every callback it hears, in order.

struct CallbackEvent
{
    std::string name;
    int a = 0, b = 0;
    std::wstring text;
    DWORD threadId = 0;
    int linkState = 0;
};

class CRecordingSession : public CBaseLoginInfo
{
public:
    using CBaseLoginInfo::AddDepartmentToLists;
    using CBaseLoginInfo::DeleteAllDep_Bus;
    using CBaseLoginInfo::insert_BusInfoMap;
    using CBaseLoginInfo::insert_DepInfoMap;
    using CBaseLoginInfo::ReleaseMenuRights;
    using CBaseLoginInfo::m_InterNetUser;
    using CBaseLoginInfo::m_listMenu;
    using CBaseLoginInfo::m_mapMenuByID;
    using CBaseLoginInfo::m_mapMenuByName;
    using CBaseLoginInfo::m_nHandleCounter;
    using CBaseLoginInfo::m_pUserInfo;

    explicit CRecordingSession(std::atomic<int>* destroyed = nullptr) : m_pDestroyed(destroyed) {}
    ~CRecordingSession() override
    {
        if (m_pDestroyed) ++*m_pDestroyed;
    }

    std::vector<CallbackEvent> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Only the callbacks of the given names, in order.
    std::vector<CallbackEvent> Events(const std::vector<std::string>& names)
    {
        std::vector<CallbackEvent> out;
        for (auto& e : Events())
            for (auto& n : names)
                if (e.name == n) out.push_back(e);
        return out;
    }
    CallbackEvent Last(const std::string& name)
    {
        std::vector<CallbackEvent> all = Events({name});
        return all.empty() ? CallbackEvent() : all.back();
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        for (auto& e : Events()) out.push_back(e.name);
        return out;
    }
    // Waits until a callback of that name has been heard count times.
    bool WaitFor(const std::string& name, int count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            int n = 0;
            for (auto& e : m_events) n += e.name == name;
            return n >= count;
        });
    }

    // Runs inside CB_ConnectReturn and CB_ConnectClose when set.
    std::function<void(CRecordingSession*)> onConnectReturn, onConnectClose;

private:
    void Add(const char* name, int a = 0, int b = 0, const wchar_t* text = nullptr)
    {
        CallbackEvent e;
        e.name = name;
        e.a = a;
        e.b = b;
        if (text) e.text = text;
        e.threadId = GetCurrentThreadId();
        e.linkState = GetLinkState();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(e);
        }
        m_cv.notify_all();
    }

    bool Return_New_BusInfo(CBaseBusInfo*&) override { Add("Return_New_BusInfo"); return true; }
    void End_ReceiveBusInfo(CBaseBusInfo*) override { Add("End_ReceiveBusInfo"); }
    void End_ReceiveDepInfo(CBaseDepartmentInfo*) override { Add("End_ReceiveDepInfo"); }
    void CB_ConnectReturn(int code) override
    {
        Add("CB_ConnectReturn", code);
        if (onConnectReturn) onConnectReturn(this);
    }
    int CB_SoftwareBasicInfo(unsigned char a, unsigned char b, int t) override
    {
        Add("CB_SoftwareBasicInfo", a | b << 8, t);
        return 1;
    }
    int CB_ValidateResult(int r, const char*) override { Add("CB_ValidateResult", r); return 1; }
    void CB_EndConnectServer(int code) override { Add("CB_EndConnectServer", code); }
    void CB_RecvDepartment2(CBaseDepartmentInfo*, int n) override { Add("CB_RecvDepartment2", n); }
    void CB_RecvBusinfo2(CBaseBusInfo*, int n) override { Add("CB_RecvBusinfo2", n); }
    void CB_UpdateBusGpsData(CBaseBusInfo*, const unsigned char*, tagIDL_ExtendGPSPack*, const unsigned char*,
                             int) override
    {
        Add("CB_UpdateBusGpsData");
    }
    void CB_ReponseChangePassword(CBaseUserInfo*) override { Add("CB_ReponseChangePassword"); }
    void CB_ReponseDownload(int) override { Add("CB_ReponseDownload"); }
    void CB_ReponseDetailinfo(const unsigned char*, int, int) override { Add("CB_ReponseDetailinfo"); }
    void CB_NotifyMessage(const char*, int) override { Add("CB_NotifyMessage"); }
    void CB_ReponseCommand(int, const unsigned char*, int, int) override { Add("CB_ReponseCommand"); }
    void CB_ReponseSearchCommand(int) override { Add("CB_ReponseSearchCommand"); }
    void CB_ReponseUdpInfo(const unsigned char*) override { Add("CB_ReponseUdpInfo"); }
    void CB_SetConnectString(int phase, int index, const wchar_t* text) override
    {
        Add("CB_SetConnectString", phase, index, text);
    }
    void CB_ReponseBusUpload() override { Add("CB_ReponseBusUpload"); }
    void CB_ReponseOtherInfo(const unsigned char*, int) override { Add("CB_ReponseOtherInfo"); }
    void CB_ReponseSearchTerminal() override { Add("CB_ReponseSearchTerminal"); }
    void CB_ReponseCommonCommand(const unsigned char*, const unsigned char*, const unsigned char*, int) override
    {
        Add("CB_ReponseCommonCommand");
    }
    void CB_ReponseDownHistory() override { Add("CB_ReponseDownHistory"); }
    void CB_ReponseOnlineDownHis(const unsigned char*, int) override { Add("CB_ReponseOnlineDownHis"); }
    void CB_ReponseGetGPSVer(const unsigned char*, int) override { Add("CB_ReponseGetGPSVer"); }
    void CB_ReponseReturnProtocol(int, const unsigned char*, int) override { Add("CB_ReponseReturnProtocol"); }
    void CB_ConnectClose(int code) override
    {
        Add("CB_ConnectClose", code);
        if (onConnectClose) onConnectClose(this);
    }
    void CB_DownMenuResult(int) override { Add("CB_DownMenuResult"); }
    void CB_CompleteDownMenu(const char*, int) override { Add("CB_CompleteDownMenu"); }
    void CB_BusOnOfflineChangeNotify(CBaseBusInfo*, int, int) override { Add("CB_BusOnOfflineChangeNotify"); }
    void CB_Warn_ReponseOnlineNotify(tagWarn_OnlineNotifyWarn*) override { Add("CB_Warn_ReponseOnlineNotify"); }

    std::atomic<int>* m_pDestroyed;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<CallbackEvent> m_events;
};

// Short cycles so the tests need not wait real seconds; restored after.
class SessionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tagLoginInfoTimings t = DefaultLoginInfoTimings();
        t.dwConnectCycleMs = 200;
        t.dwScanCycleMs = 200;
        CBaseLoginInfo::SetDefaultTimings(&t);
    }
    void TearDown() override
    {
        CBaseLoginInfo::SetDefaultTimings(nullptr);
        CBaseLoginInfo::SetClock(nullptr);
    }
};

// ---------------------------------------------------------------------------
// Interface table and collections (no network)

typedef SessionFixture SessionInterface;

TEST_F(SessionInterface, QueryInterfaceAcceptsOnlyItsOwnIdAndReleaseDeletes)
{
    std::atomic<int> destroyed(0);
    CRecordingSession* s = new CRecordingSession(&destroyed);
    const struct
    {
        const IID* iid;
        HRESULT hr;
    } cases[] = {{&IID_ILoginInfo, S_OK}, {&IID_IUnknown, E_NOINTERFACE}, {&IID_IBusInfo, E_NOINTERFACE}};
    for (auto& c : cases)
    {
        void* out = (void*)1;
        EXPECT_EQ(c.hr, s->QueryInterface(*c.iid, &out));
        EXPECT_EQ(c.hr == S_OK ? static_cast<ILoginInfo*>(s) : nullptr, out);
    }
    EXPECT_EQ(2u, s->AddRef());  // one from QueryInterface, one here
    EXPECT_EQ(1u, s->Release());
    EXPECT_EQ(0, destroyed.load());
    EXPECT_EQ(0u, s->Release());  // deletes through the subclass's destructor
    EXPECT_EQ(1, destroyed.load());
}

TEST_F(SessionInterface, NullArgumentsGiveOne)
{
    CRecordingSession s;
    int i = 0;
    BSTR b = nullptr;
    char buf[8];
    BSTR opt = SysAllocString(L"ADD");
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
    IBusInfo* bus = (IBusInfo*)1;
    EXPECT_EQ(1, s.FindBusInfoClass2(nullptr, &bus));
    EXPECT_EQ(nullptr, bus);
    SysFreeString(opt);
}

namespace {
CBaseDepartmentInfo* MakeDepartment(CRecordingSession& s, int id, int kind)
{
    CBaseDepartmentInfo* d = s.NewOperatorDepartmentInfo();
    d->GetDepartmentBasic()->nDepID = id;
    d->GetDepartmentBasic()->byKind = (unsigned char)kind;
    bool isNew = false;
    s.insert_DepInfoMap(d, &isNew);
    s.AddDepartmentToLists(d);
    return d;
}

CBaseBusInfo* MakeBus(CRecordingSession& s, CBaseDepartmentInfo* dep, int id, const char* simText, int lon = 0,
                      int lat = 0)
{
    CBaseBusInfo* b = s.NewOperatorBusInfo();
    b->GetOriginBusBasicInfo()->nBusID = id;
    TextToSimId(b->GetOriginBusBasicInfo()->bySIMID, simText);
    b->GetOriginLastGPSPack()->nLongitude = lon;
    b->GetOriginLastGPSPack()->nLatitude = lat;
    s.insert_BusInfoMap(b);
    dep->AppendBus(b);  // the department owns it
    return b;
}
}  // namespace

TEST_F(SessionInterface, LookupsBy64BitIdsAndSimText)
{
    CRecordingSession s;
    CBaseDepartmentInfo* d7 = MakeDepartment(s, 7, DEPARTMENT_KIND_COMPANY);
    CBaseDepartmentInfo* dNeg = MakeDepartment(s, -3, DEPARTMENT_KIND_DEPARTMENT);
    CBaseBusInfo* b12 = MakeBus(s, d7, 12, "13800138000");
    CBaseBusInfo* bNeg = MakeBus(s, d7, -5, "ABC");

    IDepartmentInfo* dep = nullptr;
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

    const struct
    {
        const wchar_t* text;
        IBusInfo* expect;
    } sims[] = {{L"13800138000", b12}, {L"abc", bNeg}, {L"13800138001", nullptr}};
    for (auto& c : sims)
    {
        BSTR t = SysAllocString(c.text);
        bus = (IBusInfo*)1;
        EXPECT_EQ(0, s.FindBusInfoClass2(t, &bus));
        EXPECT_EQ(c.expect, bus);
        SysFreeString(t);
    }
    EXPECT_EQ(b12, s.FindBusInfo(b12->GetOriginBusBasicInfo()->bySIMID));

    int deps_ = 0, vehicles = 0;
    EXPECT_EQ(0, s.GetDepBusCount(&deps_, &vehicles));
    EXPECT_EQ(2, deps_);
    EXPECT_EQ(2, vehicles);
}

TEST_F(SessionInterface, LoginIPInfoGivesNameThenHost)
{
    CRecordingSession s;
    BSTR name = nullptr, host = nullptr;
    int port = -1;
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

    char cname[8], chost[100];
    memset(cname, 'x', sizeof cname);
    port = 0;
    ASSERT_EQ(0, s.GetLoginIPInfo_C(cname, 3, chost, sizeof chost, &port));
    EXPECT_EQ(0, memcmp(cname, "Mai", 3));
    EXPECT_EQ('x', cname[3]);  // never more than the caller's size
    EXPECT_STREQ("127.0.0.1", chost);
    EXPECT_EQ(9050, port);
}

TEST_F(SessionInterface, ManagePowerReadsTheRightsString)
{
    CRecordingSession s;
    memset(s.m_pUserInfo->m_szPurview, '0', USER_RIGHTS_LENGTH);
    s.m_pUserInfo->m_szPurview[0] = '1';
    s.m_pUserInfo->m_szPurview[299] = '1';
    const struct
    {
        int pos, expect;
    } cases[] = {{0, 1}, {1, 0}, {299, 1}, {300, 0}, {-1, 0}};
    for (auto& c : cases)
    {
        int r = -1;
        EXPECT_EQ(0, s.CheckManagePower(c.pos, &r));
        EXPECT_EQ(c.expect, r) << c.pos;
    }
    tagUserBasicinfo* user = nullptr;
    EXPECT_EQ(0, s.GetUserBasicInfo(&user));
    EXPECT_EQ(s.m_pUserInfo->GetOriginUserBasicInfo(), user);
}

TEST_F(SessionInterface, CompanyIterationHandlesWrapAndDieWithTheList)
{
    CRecordingSession s;
    CBaseDepartmentInfo* c1 = MakeDepartment(s, 1, DEPARTMENT_KIND_COMPANY);
    MakeDepartment(s, 2, DEPARTMENT_KIND_DEPARTMENT);
    CBaseDepartmentInfo* c3 = MakeDepartment(s, 3, DEPARTMENT_KIND_COMPANY);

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
    EXPECT_EQ(0, s.CPY_GetNext(&dep, nullptr, h1));
    EXPECT_EQ(c3, dep);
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
    EXPECT_EQ(0, s.CPY_EndGet(12345));

    // A full start rebuilds the lists: open handles walk nothing any more.
    s.DeleteAllDep_Bus();
    MakeDepartment(s, 5, DEPARTMENT_KIND_COMPANY);
    EXPECT_EQ(0, s.CPY_GetNext(&dep, &id, h2));
    EXPECT_EQ(nullptr, dep);
    s.CPY_EndGet(h2);

    s.AcquireCS();
    s.m_nHandleCounter = 100000000;
    s.ReleaseCS();
    int h = 0;
    EXPECT_EQ(0, s.CPY_StartGet(&h));
    EXPECT_EQ(1, h);
}

TEST_F(SessionInterface, FleetRectangleStaysZeroUntilALocatedVehicle)
{
    CRecordingSession s;
    CBaseDepartmentInfo* d = MakeDepartment(s, 1, DEPARTMENT_KIND_COMPANY);
    int r[4] = {-1, -1, -1, -1};
    EXPECT_EQ(0, s.GetAllBusInRect(&r[0], &r[1], &r[2], &r[3]));
    EXPECT_EQ(0, r[0] | r[1] | r[2] | r[3]);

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
    std::atomic<int> seen(0);
    std::thread reader([&] {
        while (!stop)
        {
            s.AcquireCS();
            IBusInfo* bus = nullptr;
            s.FindBusInfoClass(2, &bus);
            if (bus) seen += static_cast<CBaseBusInfo*>(bus)->GetOriginBusBasicInfo()->nBusID == 2;
            s.ReleaseCS();
            int h = 0;
            s.CPY_StartGet(&h);
            for (;;)
            {
                s.AcquireCS();
                IDepartmentInfo* dep = nullptr;
                s.CPY_GetNext(&dep, nullptr, h);
                bool more = dep != nullptr;
                if (dep) seen += static_cast<CBaseDepartmentInfo*>(dep)->IsCompany() ? 1 : 0;
                s.ReleaseCS();
                if (!more) break;
            }
            s.CPY_EndGet(h);
        }
    });
    for (int round = 0; round < 150; ++round)
    {
        CBaseDepartmentInfo* c = MakeDepartment(s, 1, DEPARTMENT_KIND_COMPANY);
        MakeBus(s, c, 2, "2");
        MakeBus(s, c, 3, "3");
        MakeDepartment(s, 4, DEPARTMENT_KIND_COMPANY);
        s.DeleteAllDep_Bus();
    }
    stop = true;
    reader.join();
    int deps = -1, vehicles = -1;
    s.GetDepBusCount(&deps, &vehicles);
    EXPECT_EQ(0, deps);
    EXPECT_EQ(0, vehicles);
}

TEST_F(SessionInterface, GuidTextAndVersionFields)
{
    CRecordingSession s;
    std::string g = s.GetClientGUID();
    ASSERT_EQ(36u, g.size()) << g;
    for (size_t i = 0; i < g.size(); ++i)
    {
        char c = g[i];
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            EXPECT_EQ('-', c);
            continue;
        }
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
    s.SetMenuVersion("0123456789012345678901234");
    EXPECT_STREQ("0123456789012345678", s.GetMenuVersion());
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
    s.m_mapMenuByID.Insert(42, menu, &isNew);
    s.m_mapMenuByName.Insert("R42", menu, &isNew);
    s.m_listMenu.push_back(menu);

    IMenuRight* found = nullptr;
    EXPECT_EQ(0, s.FindMenuItem(42, &found));
    EXPECT_EQ(menu, found);
    EXPECT_EQ(0, s.FindMenuItem(43, &found));
    EXPECT_EQ(nullptr, found);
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
    s.ReleaseMenuRights();  // deletes the node once, through the map by id
    EXPECT_EQ(nullptr, s.FindMenuNode(42));
    EXPECT_EQ(0, s.m_mapMenuByName.Size());
    EXPECT_TRUE(s.m_listMenu.empty());
}

TEST_F(SessionInterface, ConfigurationTextsAreCappedAndTerminated)
{
    CRecordingSession s;
    const std::string longText(150, 'n');
    s.SetUserInfo(longText.c_str(), "secret", 3);
    EXPECT_EQ(std::string(49, 'n'), s.GetLogonName());
    EXPECT_STREQ("secret", s.GetLogonPassword());
    EXPECT_EQ(3, s.GetLoginType());
    EXPECT_STREQ("secret", s.m_InterNetUser.szPassword);  // the intranet copy follows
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
    CRecordingSession s;
    // The arguments are not used: with an empty list nothing is attempted.
    EXPECT_EQ(1, s.StartConnectServer("127.0.0.1", 1, true));
    Sleep(600);
    for (auto& n : s.Names()) EXPECT_NE("CB_ConnectReturn", n);
    EXPECT_EQ(0, s.SendData(5, 0, (const unsigned char*)"x", 1));  // no socket
}

// ---------------------------------------------------------------------------
// Connection life cycle against the simulator

namespace {

std::string ReadWholeUnixFile(const std::string& unixPath)
{
    std::string bytes;
    testsupport::ReadFileBytes(testsupport::UnixPathToWine(unixPath), &bytes);
    return bytes;
}

// The simulator on a free loopback port with its event log, running a script
// against its first connection. By default it stays silent (no echo, no
// answers), so only the session's own connection rules are at work.
const char kSilentScript[] = "[{\"sleep\": 120}]";

class Simulator
{
public:
    bool Start(const std::string& scriptJson = kSilentScript)
    {
        port = testsupport::FreeLoopbackPort();
        std::string base = "/tmp/session_sim_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(port);
        logPath = base + ".log";
        testsupport::WriteFileBytes(testsupport::UnixPathToWine(logPath), "");
        std::string cmd = "/usr/bin/python3 " + testsupport::SourceDirUnix() + "/tools/gps_sim.py --port " +
                          std::to_string(port) + " --log " + logPath;
        if (!scriptJson.empty())
        {
            std::string scriptPath = base + ".json";
            testsupport::WriteFileBytes(testsupport::UnixPathToWine(scriptPath), scriptJson);
            cmd += " --script " + scriptPath;
        }
        // Not WaitForPort: its probe would be the connection the script runs on.
        return peer.Start(cmd) && WaitForLog("LISTEN", 10000);
    }
    std::string Log() { return ReadWholeUnixFile(logPath); }
    bool WaitForLog(const std::string& needle, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 50)
        {
            if (Log().find(needle) != std::string::npos) return true;
            Sleep(50);
        }
        return false;
    }
    int port = 0;
    std::string logPath;
    testsupport::UnixPeer peer;
};

int CountProcessThreads()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 te;
    te.dwSize = sizeof te;
    int n = 0;
    DWORD pid = GetCurrentProcessId();
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == pid) ++n;
    CloseHandle(snap);
    return n;
}

DWORD ReadRegServerIndex()
{
    HKEY key = NULL;
    DWORD value = 0xFFFFFFFF, size = sizeof value, type = 0;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, CBaseLoginInfo::kRegKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0xFFFFFFFF;
    RegQueryValueExA(key, CBaseLoginInfo::kRegServerIndex, NULL, &type, (BYTE*)&value, &size);
    RegCloseKey(key);
    return type == REG_DWORD ? value : 0xFFFFFFFF;
}

// The callbacks of the connection life cycle (the login and download ones
// come from other parts of the session).
const std::vector<std::string> kLinkCallbacks = {"CB_SetConnectString", "CB_ConnectReturn",
                                                 "CB_EndConnectServer", "CB_ConnectClose"};

std::vector<std::string> Only(const std::vector<std::string>& names, const std::vector<std::string>& keep)
{
    std::vector<std::string> out;
    for (auto& n : names)
        for (auto& k : keep)
            if (n == k) out.push_back(n);
    return out;
}

}  // namespace

typedef SessionFixture SessionLink;

TEST_F(SessionLink, ConnectRaisesCallbacksInOrderAndSendsFrames)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    CRecordingSession s;
    s.AddServerList("Sim", "127.0.0.1", sim.port);
    s.SetAutoConnectFlag(1);
    s.StartConnectServer("10.9.9.9", 1, true);  // arguments ignored: the list entry is used
    ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 10000));
    EXPECT_TRUE(sim.WaitForLog("ACCEPT", 5000));

    std::vector<std::string> expect = {"CB_SetConnectString", "CB_ConnectReturn", "CB_EndConnectServer"};
    EXPECT_EQ(expect, Only(s.Names(), kLinkCallbacks));
    std::vector<CallbackEvent> ev = s.Events(kLinkCallbacks);
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(0, ev[0].a);
    EXPECT_EQ(0, ev[0].b);
    EXPECT_EQ(L"连接服务器...", ev[0].text);
    EXPECT_EQ(0, ev[1].a);
    EXPECT_EQ(0, ev[2].a);
    EXPECT_EQ(ev[1].threadId, ev[2].threadId);  // both on the receive thread
    EXPECT_NE(GetCurrentThreadId(), ev[1].threadId);
    EXPECT_EQ(1, s.GetConnectPhase());

    // Payload bytes that need escaping reach the server unchanged.
    const unsigned char payload[] = {0x01, 0xAA, 0xAB, 0x02};
    EXPECT_GT(s.SendData(5, 0xAA, payload, sizeof payload), 0);
    EXPECT_TRUE(sim.WaitForLog("RECV 5 170 01aaab02", 5000)) << sim.Log();

    EXPECT_TRUE(s.Disconnect());
    EXPECT_EQ("CB_ConnectClose", Only(s.Names(), kLinkCallbacks).back());
    EXPECT_EQ(-1, s.Last("CB_ConnectClose").linkState);
    EXPECT_EQ(0, s.SendData(5, 0, payload, sizeof payload));  // no socket any more
    EXPECT_TRUE(sim.WaitForLog("CLOSED", 5000));
}

TEST_F(SessionLink, ClosedPortsAreRetriedOverTheListAndWrap)
{
    // One entry is retried at once; several are tried in turn and wrap.
    const struct
    {
        int entries;
        int indices[3];
    } cases[] = {{1, {0, 0, 0}}, {2, {0, 1, 0}}};
    for (auto& c : cases)
    {
        CRecordingSession s;
        for (int i = 0; i < c.entries; ++i)
            s.AddServerList(("E" + std::to_string(i)).c_str(), "127.0.0.1", testsupport::FreeLoopbackPort());
        s.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(s.WaitFor("CB_ConnectReturn", 3, 20000));

        std::vector<int> indices, codes;
        for (auto& e : s.Events())
        {
            if (e.name == "CB_SetConnectString") indices.push_back(e.b);
            if (e.name == "CB_ConnectReturn") codes.push_back(e.a);
        }
        ASSERT_GE(indices.size(), 3u);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c.indices[k], indices[k]) << c.entries << " entries, try " << k;
        for (int code : codes) EXPECT_EQ(WSAECONNREFUSED, code);
        for (auto& n : s.Names()) EXPECT_NE("CB_EndConnectServer", n);  // connect mode 0 never gives up
    }
}

TEST_F(SessionLink, RefusedEntryMovesOnToTheNextThatAnswers)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    CRecordingSession s;
    s.AddServerList("Closed", "127.0.0.1", testsupport::FreeLoopbackPort());
    s.AddServerList("Sim", "127.0.0.1", sim.port);
    s.StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 15000));
    std::vector<std::string> expect = {"CB_SetConnectString", "CB_ConnectReturn", "CB_SetConnectString",
                                       "CB_ConnectReturn", "CB_EndConnectServer"};
    EXPECT_EQ(expect, Only(s.Names(), kLinkCallbacks));
    std::vector<CallbackEvent> ev = s.Events(kLinkCallbacks);
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(WSAECONNREFUSED, ev[1].a);
    EXPECT_EQ(1, ev[2].b);
    EXPECT_EQ(0, ev[3].a);
    DWORD index = 0xFFFFFFFF;
    for (int i = 0; i < 100 && (index = ReadRegServerIndex()) != 1; ++i) Sleep(50);
    EXPECT_EQ(1u, index);
}

TEST_F(SessionLink, PeerCloseGivesLinkLostLogLineAndConnectCloseOnTheReceiveThread)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start("[{\"sleep\": 0.3}, {\"close\": true}]"));
    CRecordingSession s;
    s.AddServerList("Sim", "127.0.0.1", sim.port);
    s.StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s.WaitFor("CB_ConnectClose", 1, 15000));

    std::vector<CallbackEvent> ev = s.Events();
    const CallbackEvent* ret = nullptr;
    const CallbackEvent* close = nullptr;
    for (auto& e : ev)
    {
        if (e.name == "CB_ConnectReturn" && !ret) ret = &e;
        if (e.name == "CB_ConnectClose" && !close) close = &e;
    }
    ASSERT_TRUE(ret && close);
    EXPECT_EQ(0, close->a);
    EXPECT_EQ(-1, close->linkState);
    EXPECT_EQ(ret->threadId, close->threadId);  // raised on the socket's own receive thread
    EXPECT_EQ(0, s.GetConnectPhase());

    // "网络已断开" then "调用Disconnect()断开网络" in the module log, in that order.
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t name[64];
    swprintf(name, 64, L"Log\\Corbisk_%04d%02d%02d.log", now.wYear, now.wMonth, now.wDay);
    std::string all, log;
    ASSERT_TRUE(testsupport::ReadFileBytes(testsupport::ExeFolder() + name, &all));
    // Only this process's lines: other test processes share the file.
    char pidTag[32];
    snprintf(pidTag, sizeof pidTag, "[PID=%5lu]", (unsigned long)GetCurrentProcessId());
    for (size_t pos = 0; pos < all.size();)
    {
        size_t end = all.find('\n', pos);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(pos, end - pos);
        if (line.find(pidTag) != std::string::npos) log += line + "\n";
        pos = end + 1;
    }
    auto acp = [](const wchar_t* w) {
        char buf[128];
        int n = WideCharToMultiByte(CP_ACP, 0, w, -1, buf, sizeof buf, NULL, NULL);
        return std::string(buf, n > 0 ? n - 1 : 0);
    };
    size_t lost = log.rfind(acp(L"网络已断开"));
    ASSERT_NE(std::string::npos, lost);
    EXPECT_NE(std::string::npos, log.find(acp(L"调用Disconnect()断开网络"), lost));
}

static DWORD WINAPI TakeAndLeaveLock(LPVOID param)
{
    CRecordingSession* session = static_cast<CRecordingSession*>(param);
    session->AcquireCS();
    session->ReleaseCS();
    return 0;
}

TEST_F(SessionLink, CallbackTakingTheLockFromAnotherThreadDoesNotDeadlock)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    std::atomic<int> finished(0), calls(0);
    auto takeLockElsewhere = [&](CRecordingSession* self) {
        ++calls;
        HANDLE other = CreateThread(NULL, 0, &TakeAndLeaveLock, self, 0, NULL);
        // Would time out if the session held its lock while raising the callback.
        if (WaitForSingleObject(other, 5000) == WAIT_OBJECT_0) ++finished;
        WaitForSingleObject(other, INFINITE);
        CloseHandle(other);
    };
    CRecordingSession s;
    s.onConnectReturn = takeLockElsewhere;
    s.onConnectClose = takeLockElsewhere;
    s.AddServerList("Sim", "127.0.0.1", sim.port);
    s.StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 15000));
    s.Disconnect();  // CB_ConnectClose on this thread
    EXPECT_EQ(2, calls.load());
    EXPECT_EQ(2, finished.load());
}

TEST_F(SessionLink, DestructionJoinsEveryThread)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    // Real cycle periods: the stop events must end the waits at once.
    CBaseLoginInfo::SetDefaultTimings(nullptr);
    const int before = CountProcessThreads();
    CRecordingSession* s = new CRecordingSession();
    s->AddServerList("Sim", "127.0.0.1", sim.port);
    s->StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s->WaitFor("CB_EndConnectServer", 1, 15000));
    EXPECT_GE(CountProcessThreads(), before + 3);  // connection, scan, receive

    DWORD t0 = GetTickCount();
    s->CloseAllThread_NetWork();
    delete s;
    DWORD elapsed = GetTickCount() - t0;
    EXPECT_LT(elapsed, 2000u);
    int after = before;
    for (int i = 0; i < 40 && (after = CountProcessThreads()) > before; ++i) Sleep(50);
    EXPECT_LE(after, before);
}

TEST_F(SessionLink, PeerCloseThenDestructionNeverJoinsItself)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start("[{\"close\": true}]"));
    const int before = CountProcessThreads();
    CRecordingSession* s = new CRecordingSession();
    s->AddServerList("Sim", "127.0.0.1", sim.port);
    s->StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s->WaitFor("CB_ConnectClose", 1, 15000));
    // Destroy right away, while the retired socket may not be deleted yet.
    DWORD t0 = GetTickCount();
    delete s;
    EXPECT_LT(GetTickCount() - t0, 3000u);
    int after = before;
    for (int i = 0; i < 40 && (after = CountProcessThreads()) > before; ++i) Sleep(50);
    EXPECT_LE(after, before);
}

// ---------------------------------------------------------------------------
// Connection-thread rules before a login is validated

namespace {

// A local clock that runs ahead of the real one by a settable number of seconds.
std::atomic<int> g_clockAheadSec(0);

void AheadClock(SYSTEMTIME* st)
{
    GetLocalTime(st);
    FILETIME ft;
    SystemTimeToFileTime(st, &ft);
    ULARGE_INTEGER v;
    v.LowPart = ft.dwLowDateTime;
    v.HighPart = ft.dwHighDateTime;
    v.QuadPart += (ULONGLONG)g_clockAheadSec.load() * 10000000ull;
    ft.dwLowDateTime = v.LowPart;
    ft.dwHighDateTime = v.HighPart;
    FileTimeToSystemTime(&ft, st);
}

class CGatedSession : public CRecordingSession
{
public:
    void ForbidConnecting() { m_bAllowConnect = 0; }
};

int Count(const std::vector<std::string>& names, const char* name)
{
    int n = 0;
    for (auto& x : names) n += x == name;
    return n;
}

}  // namespace

TEST_F(SessionLink, QuietLinkIsRetriedOnlyAfterTheQuietTime)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    g_clockAheadSec = 0;
    CBaseLoginInfo::SetClock(&AheadClock);
    CRecordingSession s;
    s.AddServerList("Sim", "127.0.0.1", sim.port);
    s.StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 15000));
    Sleep(1000);  // five cycles: the last data is younger than 6 s
    EXPECT_EQ(1, Count(s.Names(), "CB_SetConnectString"));

    g_clockAheadSec = 7;  // no answer for 7 s: the next cycle reconnects
    ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 2, 15000));
    EXPECT_EQ(2, Count(s.Names(), "CB_SetConnectString"));
    EXPECT_TRUE(sim.WaitForLog("CLOSED", 5000));  // the first connection was dropped
}

TEST_F(SessionLink, RefusedLoginAndGiveUpEndTheRetries)
{
    // Link state 0 (the server refused the login) stops the retries with 2.
    {
        Simulator sim;
        ASSERT_TRUE(sim.Start());
        CRecordingSession s;
        s.AddServerList("Sim", "127.0.0.1", sim.port);
        s.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 15000));
        s.SetNetDisconnect(0);
        ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 2, 5000));
        EXPECT_EQ(2, s.Last("CB_EndConnectServer").a);
    }
    // In connect mode 1 the session gives up at the last entry after more
    // than two cycles, with 1, and then connects no more.
    {
        CRecordingSession s;
        s.SetConnectServerMode(1);
        s.AddServerList("A", "127.0.0.1", testsupport::FreeLoopbackPort());
        s.AddServerList("B", "127.0.0.1", testsupport::FreeLoopbackPort());
        s.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(s.WaitFor("CB_EndConnectServer", 1, 20000));
        EXPECT_EQ(1, s.Last("CB_EndConnectServer").a);
        EXPECT_EQ(1, s.GetServerIndex());
        const int attempts = Count(s.Names(), "CB_SetConnectString");
        Sleep(1500);
        EXPECT_EQ(attempts, Count(s.Names(), "CB_SetConnectString"));
    }
    // After the server demanded an update the connection thread does nothing.
    {
        Simulator sim;
        ASSERT_TRUE(sim.Start());
        CGatedSession s;
        s.ForbidConnecting();
        s.AddServerList("Sim", "127.0.0.1", sim.port);
        s.StartConnectServer(nullptr, 0, false);
        Sleep(800);
        EXPECT_TRUE(s.Names().empty());
        EXPECT_EQ(std::string::npos, sim.Log().find("ACCEPT"));
    }
}

TEST_F(SessionLink, ProxyFailureReportsMinusOneAndTunnelCarriesFrames)
{
    // An unknown proxy kind fails the handshake.
    {
        CRecordingSession s;
        tagProxServerInfo proxy;
        memset(&proxy, 0, sizeof proxy);
        proxy.nUseProxy = 1;
        proxy.nProxyType = 3;
        strcpy(proxy.szProxyHost, "127.0.0.1");
        proxy.nProxyPort = testsupport::FreeLoopbackPort();
        s.SetProxInfo(proxy);
        s.AddServerList("Sim", "127.0.0.1", testsupport::FreeLoopbackPort());
        s.StartConnectServer(nullptr, 0, false);
        ASSERT_TRUE(s.WaitFor("CB_ConnectReturn", 1, 10000));
        EXPECT_EQ(-1, s.Last("CB_ConnectReturn").a);
        EXPECT_EQ(0, s.GetConnectPhase());
    }
    // Through a real HTTP CONNECT proxy the handshake replaces the connect
    // event: phase 1 at once, and frames reach the server unchanged.
    {
        Simulator sim;
        ASSERT_TRUE(sim.Start());
        const int proxyPort = testsupport::FreeLoopbackPort();
        std::string base = "/tmp/session_tinyproxy_" + std::to_string(GetCurrentProcessId());
        testsupport::WriteFileBytes(testsupport::UnixPathToWine(base + ".conf"),
                                    "User nobody\nGroup nogroup\nPort " + std::to_string(proxyPort) +
                                        "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nConnectPort " +
                                        std::to_string(sim.port) + "\n");
        testsupport::UnixPeer proxyPeer;
        ASSERT_TRUE(proxyPeer.Start("/usr/bin/tinyproxy -d -c " + base + ".conf >" + base + ".log 2>&1"));
        ASSERT_TRUE(testsupport::WaitForPort(proxyPort, 10000));

        CRecordingSession s;
        tagProxServerInfo proxy;
        memset(&proxy, 0, sizeof proxy);
        proxy.nUseProxy = 1;
        proxy.nProxyType = PROXY_HTTP_CONNECT;
        strcpy(proxy.szProxyHost, "127.0.0.1");
        proxy.nProxyPort = proxyPort;
        s.SetProxInfo(proxy);
        s.AddServerList("Sim", "127.0.0.1", sim.port);
        s.StartConnectServer(nullptr, 0, false);
        for (int i = 0; i < 200 && s.GetConnectPhase() != 1; ++i) Sleep(50);
        ASSERT_EQ(1, s.GetConnectPhase()) << ReadWholeUnixFile(base + ".log");
        EXPECT_EQ(0, Count(s.Names(), "CB_ConnectReturn"));
        const unsigned char payload[] = {0x10, 0x20};
        EXPECT_GT(s.SendData(7, 1, payload, sizeof payload), 0);
        EXPECT_TRUE(sim.WaitForLog("RECV 7 1 1020", 5000)) << sim.Log();
    }
}

// ---------------------------------------------------------------------------
// The class is exported whole; other deliverables link to these names.

TEST(SessionExports, SessionClassIsExported)
{
    std::vector<PeExport> exports;
    uint16_t machine = 0;
    std::string error;
    ASSERT_TRUE(ReadPeExports(testsupport::ExeFolder() + L"Corbisk.dll", &exports, &machine, &error)) << error;
    std::set<std::string> names;
    for (const PeExport& e : exports) names.insert(e.name);
    const char* expected[] = {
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
    };
    for (const char* name : expected) EXPECT_TRUE(names.count(name)) << name;
}
