// The session's answers to the server link's callbacks, raised here as the
// server link raises them: the vehicle sets, one tree build per session, the
// on/off-line changes and the pending terminal commands.
#include <gtest/gtest.h>

#include <cstring>

#include "OperatorLoginInfo.h"
#include "PageRequest.h"
#include "ScopedCS.h"
#include "ShellTestSupport.h"
#include "bus/BusInfo.h"

namespace {

class ProbeSession : public COperatorLoginInfo
{
public:
    using COperatorLoginInfo::CB_BusOnOfflineChangeNotify;
    using COperatorLoginInfo::CB_ReponseCommand;
    using COperatorLoginInfo::CB_ReponseCommonCommand;
    using COperatorLoginInfo::CB_RecvBusinfo2;
    using COperatorLoginInfo::CB_ValidateResult;
    using COperatorLoginInfo::Return_New_BusInfo;
    using COperatorLoginInfo::AddDepartmentToLists;
};

// A vehicle of the given type code that reported just now.
CBusInfo* MakeVehicle(ProbeSession& s, short typeCode, bool outOfService = false)
{
    CBaseBusInfo* made = nullptr;
    EXPECT_TRUE(s.Return_New_BusInfo(made));
    CBusInfo* bus = dynamic_cast<CBusInfo*>(made);
    EXPECT_NE(nullptr, bus);
    bus->GetOriginBusBasicInfo()->nBusType = typeCode;
    bus->GetOriginBusBasicInfo()->nServiceStatus = outOfService ? 0 : 1;
    SYSTEMTIME now;
    GetLocalTime(&now);
    memcpy(&bus->m_tmLastData, &now, sizeof now);
    return bus;
}

}  // namespace

TEST(SessionCallbacks, VehicleSetsTreeOnceAndOnOffLine)
{
    shelltest::RecordingHost host;
    std::unique_ptr<ProbeSession> s(new ProbeSession());
    {
        CScopedCS lock(s.get());
        s->SetMainWindow(&host);
    }
    std::unique_ptr<CBusInfo> mixer(MakeVehicle(*s, 101));
    std::unique_ptr<CBusInfo> car(MakeVehicle(*s, 3));
    std::unique_ptr<CBusInfo> stopped(MakeVehicle(*s, 3, true));
    EXPECT_EQ(1, mixer->m_nRefCount) << "one reference from Return_New_BusInfo";

    // Nothing more is expected from the download: each call ends it, the
    // first one starts the tree, the second does not start another.
    s->CB_RecvBusinfo2(mixer.get(), 0);
    ASSERT_TRUE(s->WaitTreeThread(10000));
    s->CB_RecvBusinfo2(car.get(), 0);
    s->CB_RecvBusinfo2(stopped.get(), 0);
    s->CB_RecvBusinfo2(nullptr, 0);
    ASSERT_TRUE(host.WaitText(COperatorLoginInfo::kLoadedNotice, 10000));
    int built = 0;
    s->GetTree()->IsTreeBuilt(&built);
    EXPECT_EQ(1, built);
    int loaded = 0;
    for (const std::string& t : host.Texts()) loaded += t == COperatorLoginInfo::kLoadedNotice;
    EXPECT_EQ(1, loaded);

    EXPECT_EQ(3, s->OnlineSet().Size());
    EXPECT_EQ(1, s->MixerSet().Size());
    EXPECT_EQ(1, s->OnlineMixerSet().Size());
    EXPECT_EQ(2, s->OnlineOtherSet().Size());
    // Out of service as the server link decides it (status and the user's rights).
    int outOfService = 0;
    for (CBusInfo* b : {mixer.get(), car.get(), stopped.get()})
    {
        unsigned char o = 0;
        b->IsBusOutOfService(&o);
        outOfService += o != 0;
        EXPECT_EQ(o != 0, s->OutOfServiceSet().Find(b) != nullptr);
    }
    EXPECT_EQ(outOfService, s->OutOfServiceSet().Size());

    // Equal states: forwarded with flag 0, no set changes, no refresh.
    host.Clear();
    s->CB_BusOnOfflineChangeNotify(mixer.get(), 1, 1);
    EXPECT_EQ(3, s->OnlineSet().Size());
    EXPECT_EQ(0, host.countRefreshes.load());
    // Off line and back.
    s->CB_BusOnOfflineChangeNotify(mixer.get(), 2, 1);
    EXPECT_EQ(2, s->OnlineSet().Size());
    EXPECT_EQ(0, s->OnlineMixerSet().Size());
    EXPECT_EQ(2, s->OnlineOtherSet().Size());
    EXPECT_EQ(1, s->MixerSet().Size());
    s->CB_BusOnOfflineChangeNotify(car.get(), 2, 1);
    EXPECT_EQ(1, s->OnlineOtherSet().Size());
    s->CB_BusOnOfflineChangeNotify(mixer.get(), 1, 2);
    EXPECT_EQ(1, s->OnlineMixerSet().Size());
    EXPECT_EQ(2, s->OnlineSet().Size());
    EXPECT_EQ(3, host.countRefreshes.load());
    std::vector<std::pair<CBaseBusInfo*, int>> gps;
    {
        std::lock_guard<std::mutex> lock(host.m);
        gps = host.gps;
    }
    ASSERT_EQ(4u, gps.size());
    EXPECT_EQ(std::make_pair((CBaseBusInfo*)mixer.get(), 0), gps[0]);
    EXPECT_EQ(std::make_pair((CBaseBusInfo*)mixer.get(), 1), gps[1]);

    // A refused login: notice 0 and no status refresh.
    host.Clear();
    EXPECT_EQ(1, s->CB_ValidateResult(0, "\xc3\xdc\xc2\xeb"));
    EXPECT_EQ(std::vector<std::string>({"{\"method\": \"login\", \"result\": \"0\"}"}), host.Texts());
    EXPECT_EQ(0, host.statusRefreshes.load());

    // Without a main window nothing is forwarded.
    {
        CScopedCS lock(s.get());
        s->SetMainWindow(nullptr);
    }
    host.Clear();
    s->CB_BusOnOfflineChangeNotify(mixer.get(), 2, 1);
    EXPECT_TRUE(host.gps.empty());
    EXPECT_EQ(2, s->OnlineSet().Size());

    // The session does not own these vehicles (no department holds them).
    s.reset();
}

TEST(SessionCallbacks, PendingCommandsOfKnownTerminalsOnly)
{
    std::unique_ptr<ProbeSession> s(new ProbeSession());
    // No vehicle with this terminal id: nothing is kept, and short records are ignored.
    unsigned char record[12] = {0, 0, 1, 0x38, 0, 0, 0, 1, 0x2A, 0, 0, 0};
    s->CB_ReponseCommand(1, record, sizeof record, 1);
    s->CB_ReponseCommand(1, record, 11, 1);
    s->CB_ReponseCommand(1, nullptr, 12, 1);
    EXPECT_EQ(0, s->PendingCommands().Size());
    // A reply for an id that is pending removes it (bits 1 or 2 of the third header byte).
    s->PendingCommands().Insert(42, 42, nullptr);
    const unsigned char header[3] = {0, 0, 0x01};
    const unsigned char block[4] = {0x2A, 0, 0, 0};
    s->CB_ReponseCommonCommand(header, record, block, 4);
    EXPECT_EQ(1, s->PendingCommands().Size());
    const unsigned char header2[3] = {0, 0, 0x04};
    s->CB_ReponseCommonCommand(header2, record, block, 3);
    EXPECT_EQ(1, s->PendingCommands().Size());
    s->CB_ReponseCommonCommand(header2, record, block, 4);
    EXPECT_EQ(0, s->PendingCommands().Size());
}

namespace {

DWORD WINAPI EndSessionOf(void* holder)
{
    vantrel::EndSession(*static_cast<SessionHolder*>(holder));
    return 0;
}

}  // namespace

// The session ends while its tree thread cannot go on (another thread holds
// a department it sorts): the end comes back within its bound and keeps the
// session for that thread, which finishes on it once the department is free.
TEST(SessionCallbacks, TheSessionsEndWaitsForItsTreeThreadWithinABound)
{
    shelltest::RecordingHost host;
    ProbeSession* s = new ProbeSession();
    CBaseDepartmentInfo* dep = new CBaseDepartmentInfo();
    dep->GetDepartmentBasic()->nDepID = 7;
    dep->GetDepartmentBasic()->byKind = DEPARTMENT_KIND_DEPARTMENT;
    s->AddDepartmentToLists(dep);   // the session's from now on
    CScopedCS held(dep);
    s->CB_RecvBusinfo2(nullptr, 0);   // the download is complete: the tree starts, and waits for the department
    ASSERT_FALSE(s->WaitTreeThread(200));
    SessionHolder holder = {s, &host};
    HANDLE ending = CreateThread(nullptr, 0, EndSessionOf, &holder, 0, nullptr);
    ASSERT_NE(nullptr, ending);
    const bool ended = WaitForSingleObject(ending, 60000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "the session's end waits for the tree thread without a bound";
    EXPECT_EQ(nullptr, holder.pSession);
    held.Release();
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(ending, 60000));
    CloseHandle(ending);
    if (ended)
    {
        // Kept for the thread: it ends on the session, which is then ours to free.
        EXPECT_TRUE(s->WaitTreeThread(60000));
        delete s;
    }
}
