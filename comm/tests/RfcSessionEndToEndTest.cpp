// Typed remote calls through a logged-in session: the session connects to the
// simulator (login server and remote-call peer on one port), downloads the
// fleet, and the manager it owns sends typed requests on the same link; the
// answers come back on the session's receive thread. The peer answers with
// result 0 followed by the request's own parameters, which the typed answers
// below read as an empty list.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "session/BaseLoginInfo.h"

#include <string>
#include <vector>

namespace rfcsession {

class CSimSession : public CBaseLoginInfo
{
};

struct Answer
{
    LONG calls = 0;
    int code = 0;
    int kind = 0;
    int packId = 0;
    int outCount = -1;
    int result = -1;
    int listSize = -1;
    DWORD thread = 0;
    bool sessionLockFree = false;
};
Answer g_answers[3];   // the query, the update, the end marker
CSimSession* g_session = nullptr;

DWORD WINAPI TakeSessionLock(LPVOID)
{
    g_session->AcquireCS();
    g_session->ReleaseCS();
    return 0;
}

// The session lock must be free while a result callback runs.
bool SessionLockIsFree()
{
    HANDLE h = CreateThread(NULL, 0, &TakeSessionLock, NULL, 0, NULL);
    bool free = WaitForSingleObject(h, 5000) == WAIT_OBJECT_0;
    if (!free)
        testsupport::JoinThreadOrEnd(h, 60000, "a thread taking the session lock");   // joined either way
    CloseHandle(h);
    return free;
}

int OnAnswer(void*, int code, tagNotifyAppAdditionData* data, tagWarn_ReponseDataResult*, CRFCFunction* fn)
{
    Answer& a = g_answers[data->nKind];
    a.code = code;
    a.kind = data->nKind;
    a.packId = data->nPackID;
    a.thread = GetCurrentThreadId();
    a.sessionLockFree = SessionLockIsFree();
    if (fn) {
        a.outCount = fn->GetOutParamNum();
        if (a.outCount >= 1)
            a.result = static_cast<CRFCBaseType<int>*>(fn->GetOutParam(0))->m_Value;
        if (a.outCount >= 2)
            a.listSize = static_cast<int>(
                static_cast<CRFCVector<RFCClient2::CFunCodeParam>*>(fn->GetOutParam(1))->m_vData.size());
    }
    InterlockedIncrement(&a.calls);
    return 0;
}

bool WaitForAnswer(const Answer& a, int timeoutMs)
{
    return testsupport::WaitUntil([&] { return a.calls >= 1; }, timeoutMs);
}

class Sim : public testsupport::SimulatorPeer
{
public:
    bool Start() { return SimulatorPeer::Start("gps_sim_login_rfc.py", "--departments 2 --vehicles 3"); }
};

const unsigned char kShellOptions[5] = {0, 1, 0, 0, 0};   // no menu download

}  // namespace rfcsession

using namespace rfcsession;

TEST(RfcSessionEndToEnd, TypedQueryAndChannelNamesThroughALoggedInSession)
{
    // Short cycles, and the fleet asked for after 1 s of quiet instead of 7.
    tagLoginInfoTimings t = DefaultLoginInfoTimings();
    t.dwConnectCycleMs = 100;
    t.nDownloadQuietSec = 1;
    CBaseLoginInfo::SetDefaultTimings(&t);
    std::wstring dir = testsupport::ExeFolder() + L"Config";
    CreateDirectoryW(dir.c_str(), NULL);
    ASSERT_TRUE(testsupport::ReplaceFileBytes(dir + L"\\Corbisk.ini", "[Server]\r\nClientToken=1234567890123456\r\n"));

    Sim sim;
    ASSERT_TRUE(sim.Start());
    {
        CSimSession s;
        g_session = &s;
        s.AddServerList("Sim", "127.0.0.1", sim.port());
        s.SetUserInfo("op", "secret", 0);
        s.SetLoginGPSServerParam(kShellOptions);
        s.SetAutoConnectFlag(1);
        s.StartConnectServer(nullptr, 0, false);
        testsupport::WaitUntil([&] { return s.IsSuccessDownDepBus(); }, 20000, 50);
        ASSERT_TRUE(s.IsConnectAndHasValidateSuccess()) << sim.Log();
        ASSERT_TRUE(s.IsSuccessDownDepBus()) << sim.Log();

        CRemoteFuncMgr* mgr = s.GetRemoteFuncMgr();
        ASSERT_NE(nullptr, mgr);
        for (Answer& a : g_answers) a = Answer();

        // A typed query: the channel names of user 0 for the video function code.
        std::vector<std::string> codes{"SHIPING"};
        tagNotifyAppAdditionData query;
        query.nKind = 0;
        query.pfnNotify = &OnAnswer;
        ASSERT_EQ(1, mgr->QueryVideoChannelNameByUser(0, codes, &query));
        ASSERT_GT(query.nPackID, 0);

        // An update: name two channels.
        std::vector<RFCClient2::CFunCodeParam> names(2);
        tagNotifyAppAdditionData update;
        update.nKind = 1;
        update.pfnNotify = &OnAnswer;
        ASSERT_EQ(1, mgr->SetVideoChannelName(names, &update));
        ASSERT_NE(query.nPackID, update.nPackID);

        ASSERT_TRUE(WaitForAnswer(g_answers[0], 20000)) << sim.Log();
        ASSERT_TRUE(WaitForAnswer(g_answers[1], 20000)) << sim.Log();
        const Answer& q = g_answers[0];
        EXPECT_EQ(904, q.code);
        EXPECT_EQ(query.nPackID, q.packId);
        EXPECT_EQ(2, q.outCount);
        EXPECT_EQ(0, q.result);
        EXPECT_EQ(0, q.listSize);
        EXPECT_NE(GetCurrentThreadId(), q.thread);   // the session's receive thread
        EXPECT_TRUE(q.sessionLockFree);
        const Answer& u = g_answers[1];
        EXPECT_EQ(905, u.code);
        EXPECT_EQ(update.nPackID, u.packId);
        EXPECT_EQ(0, u.result);
        EXPECT_EQ(q.thread, u.thread);
        EXPECT_TRUE(u.sessionLockFree);

        EXPECT_TRUE(sim.WaitForLog("REQUEST " + std::to_string(query.nPackID) + " 904 ", 5000)) << sim.Log();
        EXPECT_TRUE(sim.WaitForLog("REQUEST " + std::to_string(update.nPackID) + " 905 ", 5000)) << sim.Log();
        EXPECT_TRUE(sim.WaitForLog("RECEIPT " + std::to_string(query.nPackID) + " ", 5000)) << sim.Log();
        // A third call as the end marker: its answer comes after all the peer
        // sent for the first two, so a second answer of theirs would be in.
        tagNotifyAppAdditionData marker;
        marker.nKind = 2;
        marker.pfnNotify = &OnAnswer;
        ASSERT_EQ(1, mgr->QueryVideoChannelNameByUser(0, codes, &marker));
        ASSERT_TRUE(WaitForAnswer(g_answers[2], 20000)) << sim.Log();
        EXPECT_EQ(1, g_answers[0].calls);
        EXPECT_EQ(1, g_answers[1].calls);
        EXPECT_TRUE(s.IsConnectAndHasValidateSuccess());   // the link stays up
        s.CloseAllThread_NetWork();
        g_session = nullptr;
    }
    CBaseLoginInfo::SetDefaultTimings(nullptr);
}
