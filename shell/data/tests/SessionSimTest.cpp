// The operator session against the login server (tools/gps_sim_login.py) and
// its terminal-data stage on loopback: the home page's notices in order, the
// tree of a nested fleet, the page's GPS replies, the move rule at 300 and 301
// vehicles, and GPS packs from a live stream reaching the forwarding.
#include <gtest/gtest.h>

#include <json/json.h>

#include <atomic>
#include <cstring>
#include <string>

#include "OperatorLoginInfo.h"
#include "PageRequest.h"
#include "ScopedCS.h"
#include "ShellTestSupport.h"
#include "bus/BusInfo.h"

using vantrel::HandlePageRequest;

namespace {

// Each test starts a simulator, sends JSON requests through HandlePageRequest as the page would,
// and reads the outcome in two places: the direct reply, and the notices RecordingHost collects as
// they are pushed. The holder ties these together: it carries the session from one request to the
// next and points at the host. A simulator has to run before the login request is built, because
// its port goes into the request. Most tests go through LoginAndLoad, which returns once the
// all-loaded notice has come, and then query the page or the session's tree and vehicles.
const std::string kConnected = "{\"method\": \"connect\", \"result\": \"1\"}";
const std::string kLoggedIn = "{\"method\": \"login\", \"result\": \"1\"}";
const std::string kRefused = "{\"method\": \"login\", \"result\": \"0\"}";
const std::string kLoaded = "{\"method\": \"notice\",  \"info\": \"alldataloaded\"}";
const std::string kNullReply = "{\"method\": \"gpsinfo\", \"result\": null}";

class ShellSession : public ::testing::Test
{
protected:
    // Declared first, so it is built before the simulator, host and holder and destroyed after
    // them.
    testsupport::FastSessionLink link;
    void TearDown() override
    {
        // Runs after a failed assertion too. The simulator and the host are still alive here; a
        // test that has logged out itself left pSession null.
        if (holder.pSession) HandlePageRequest(holder, "{\"method\": \"logout\", \"param\": {}}");
    }

    std::string LoginRequest(const char* user = "op", const char* password = "secret")
    {
        // The port travels as a JSON string, not a number. User and password are pasted in
        // unescaped, so they must hold no quotes or backslashes.
        return std::string("{\"method\": \"login\", \"param\": {\"username\": \"") + user + "\", \"password\": \"" +
               password + "\", \"ip\": \"127.0.0.1\", \"port\": \"" + std::to_string(sim.port()) + "\"}}";
    }

    // Logs in through the page request and waits for the whole download.
    void LoginAndLoad(const std::string& script, const std::string& options)
    {
        // A failed ASSERT leaves only this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(sim.Start(script, options));
        // An empty reply is the normal answer to a login: the session exists at once, while
        // success or refusal follows as a notice.
        ASSERT_EQ("", HandlePageRequest(holder, LoginRequest()));
        ASSERT_NE(nullptr, holder.pSession);
        ASSERT_TRUE(host.WaitText(kLoggedIn, 20000)) << sim.Log();
        // The counts request in the server's log shows that the download has begun; only then is
        // the quiet time skipped, ahead of the wait for the all-loaded notice.
        ASSERT_TRUE(sim.WaitForLog("COUNTS-REQ", 10000)) << sim.Log();
        link.SkipQuietTime();
        ASSERT_TRUE(host.WaitText(kLoaded, 30000)) << sim.Log();
    }

    // The session connected and logged in (bounded).
    bool WaitUntilConnected(COperatorLoginInfo* session)
    {
        // Polls for up to 20 s and returns false on time-out, which the caller has to assert.
        return testsupport::WaitUntil([&] { return session->IsConnectedOK() != 0; }, 20000);
    }

    std::string Request(const std::string& method, const std::string& param = "{}")
    {
        // The parameter goes in as raw JSON, so callers pass a whole object.
        return HandlePageRequest(holder, "{\"method\": \"" + method + "\", \"param\": " + param + "}");
    }

    shelltest::Simulator sim;
    shelltest::RecordingHost host;
    // Starts without a session: a login fills pSession and a logout sets it back to null.
    SessionHolder holder = {nullptr, &host};
};

}  // namespace

TEST_F(ShellSession, NoticesInOrderAndLogout)
{
    ASSERT_NO_FATAL_FAILURE(LoginAndLoad("gps_sim_login.py", "--departments 2 --vehicles 4"));
    std::vector<std::string> texts = host.Texts();
    // Guards the iterator range below, which would run past the end with fewer than three texts.
    // Later notices are allowed.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>({kConnected, kLoggedIn, kLoaded}),
              std::vector<std::string>(texts.begin(), texts.begin() + 3));
    EXPECT_GT(host.statusRefreshes.load(), 0);
    COperatorLoginInfo* session = holder.pSession;
    EXPECT_EQ(4, session->GetTotalDownBusCount());
    // Every vehicle is the user interface's vehicle; the tree hands itself out.
    IBuildTreeManage* tree = nullptr;
    EXPECT_EQ(0, session->GetBuildTreeManage(&tree));
    EXPECT_EQ(static_cast<IBuildTreeManage*>(session->GetTree()), tree);
    // The cast gives null for an unknown vehicle as well as for one of another class, so one check
    // covers both.
    EXPECT_NE(nullptr, dynamic_cast<CBusInfo*>(session->FindBusInfoFromBusID(100001)));

    // A second login while logged in keeps the session and repeats the
    // login notice, then the all-loaded one: the page lists the fleet again.
    const size_t told = host.Texts().size();
    ASSERT_EQ("", HandlePageRequest(holder, LoginRequest()));
    EXPECT_EQ(session, holder.pSession);
    // Read without waiting: both repeated notices must have been pushed before HandlePageRequest
    // returned.
    texts = host.Texts();
    EXPECT_EQ(std::vector<std::string>({kLoggedIn, kLoaded}), std::vector<std::string>(texts.begin() + told, texts.end()));

    EXPECT_EQ("", Request("logout"));
    EXPECT_EQ(nullptr, holder.pSession);
    EXPECT_EQ(std::vector<std::string>({"CloseAllItemsExceptHome"}), host.Calls());
    // Without a session the result is null; a session with no vehicles answers with an empty list
    // instead.
    EXPECT_EQ(kNullReply, Request("get_gpsdata_total"));
}

// Logged in and connected, the page logs in again: with the same server,
// port, user and password the session stays and the notices come again;
// with any of them different the session ends and the new login goes to the
// server asked for, as asked (the other simulator accepts any user, the
// first only op with secret).
TEST_F(ShellSession, ALoginThatDiffersEndsTheSessionAndLogsInAsAsked)
{
    shelltest::Simulator other;
    // This local simulator is gone before TearDown logs out; the last row has moved the session
    // back to the fixture's own by then.
    ASSERT_TRUE(other.Start("gps_sim_login.py", "--accept-any --departments 1 --vehicles 3"));
    // The rows build on each other, each being compared with the login the row before left behind.
    // The third changes only the user and the fourth only the password, both on the other server,
    // so their order must stay.
    struct Case
    {
        const char* what;
        const char* user;
        const char* password;
        bool otherServer;
        bool sameSession;
        // The number in the line matches the password's length: 6 for secret, 4 for pw-9.
        const char* loginLine;   // what the server asked for logs, empty for none
    } const cases[] = {
        {"the same login again", "op", "secret", false, true, ""},
        {"another server", "op", "secret", true, false, "LOGIN op 6 echo-ok accepted"},
        {"another user", "dispatcher", "secret", true, false, "LOGIN dispatcher 6 echo-ok accepted"},
        {"another password", "dispatcher", "pw-9", true, false, "LOGIN dispatcher 4 echo-ok accepted"},
        {"back to the first server", "op", "secret", false, false, "LOGIN op 6 echo-ok accepted"},
    };
    ASSERT_NO_FATAL_FAILURE(LoginAndLoad("gps_sim_login.py", "--departments 2 --vehicles 4"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        COperatorLoginInfo* before = holder.pSession;
        ASSERT_NE(nullptr, before);
        ASSERT_TRUE(WaitUntilConnected(before)) << sim.Log() << other.Log();
        shelltest::Simulator& to = c.otherServer ? other : sim;
        // Counted before the request, so that the wait below needs a new line. In the last row the
        // first server already logged this login during LoginAndLoad: the count is 1 and the wait
        // asks for 2.
        const int logins = to.Occurrences(c.loginLine[0] ? c.loginLine : "LOGIN ");
        const size_t told = host.Texts().size();
        const std::string request = std::string("{\"method\": \"login\", \"param\": {\"username\": \"") + c.user +
                                    "\", \"password\": \"" + c.password + "\", \"ip\": \"127.0.0.1\", \"port\": \"" +
                                    std::to_string(to.port()) + "\"}}";
        ASSERT_EQ("", HandlePageRequest(holder, request));
        if (c.sameSession) {
            EXPECT_EQ(before, holder.pSession);
            EXPECT_EQ(logins, to.Occurrences("LOGIN ")) << "logged in again";
            const std::vector<std::string> texts = host.Texts();
            EXPECT_EQ(std::vector<std::string>({kLoggedIn, kLoaded}),
                      std::vector<std::string>(texts.begin() + told, texts.end()));
            continue;
        }
        // (a new session may take the freed one's address: the server's log tells)
        EXPECT_TRUE(to.WaitForLog(c.loginLine, 20000, logins + 1)) << "the login did not reach the server asked"
                                                                   << to.Log();
        EXPECT_TRUE(host.WaitText(kLoggedIn, 20000));
    }
}

TEST_F(ShellSession, RefusedLogin)
{
    ASSERT_TRUE(sim.Start("gps_sim_login.py", "--refuse"));
    // LoginAndLoad does not fit here, as it insists on the accepted notice.
    ASSERT_EQ("", HandlePageRequest(holder, LoginRequest("op", "wrong")));
    ASSERT_TRUE(host.WaitText(kRefused, 20000)) << sim.Log();
    std::vector<std::string> texts = host.Texts();
    EXPECT_EQ(kConnected, texts.front());
    EXPECT_EQ(0, host.statusRefreshes.load()) << "no status refresh for a refused login";
}

TEST_F(ShellSession, NestedFleetTreeCounts)
{
    ASSERT_NO_FATAL_FAILURE(LoginAndLoad("gps_sim_login.py", "--nested 3 --vehicles 14"));
    COperatorLoginInfo* session = holder.pSession;
    IBuildTreeManage* tree = nullptr;
    session->GetBuildTreeManage(&tree);
    int built = 0;
    tree->IsTreeBuilt(&built);
    ASSERT_EQ(1, built);
    // Ids follow the download order, deepest first: E2 1001, E1 1002, D3 1003,
    // D2 1004, D1 1005, C2 1006, C1 1007, N2 1008, N1 1009.
    int h = 0;
    tree->StartGetDep(&h);
    IBuildDepInfo* top = nullptr;
    tree->GetNextDep(&top, h);
    ASSERT_NE(nullptr, top);
    tagDepartmentInfo* rec = nullptr;
    top->GetDepartmentData(&rec);
    EXPECT_EQ(1009, rec->nDepID);
    IBuildDepInfo* next = top;
    // The argument works both ways: it passes in the node last returned and receives the one after
    // it, or null at the end of the level.
    tree->GetNextDep(&next, h);
    EXPECT_EQ(nullptr, next) << "one top-level node";
    tree->EndGetDep(h);
    // Both numbers cover the whole subtree. The 14 vehicles of 1009 are 8 under 1008 plus 6 under
    // 1006; its 8 nodes are those two plus the 4 and 2 below them.
    const struct { int id; int vehicles; int subs; } expected[] = {
        {1009, 14, 8}, {1008, 8, 4}, {1007, 8, 3}, {1005, 6, 2}, {1004, 4, 1},
        {1003, 2, 0}, {1006, 6, 2}, {1002, 2, 0}, {1001, 2, 0}};
    for (const auto& e : expected)
    {
        IBuildDepInfo* node = nullptr;
        tree->FindDepInfo(e.id, &node);
        ASSERT_NE(nullptr, node) << e.id;
        // Starting at -1 keeps a count that was never written from passing as the 0 expected of
        // the leaves.
        int v = -1, s = -1;
        node->GetBusCount(&v, &s);
        EXPECT_EQ(e.vehicles, v) << e.id;
        EXPECT_EQ(e.subs, s) << e.id;
    }
    // The page's total lists all 14 vehicles.
    Json::Value reply;
    // A failed parse needs no check of its own: the list would then have size 0, not 14.
    Json::Reader().parse(Request("get_gpsdata_total"), reply);
    EXPECT_EQ(14u, reply["result"].size());
}

TEST_F(ShellSession, GpsRepliesMatchTheGoldenFile)
{
    // The pack time is pinned because the reply is compared with a stored file byte for byte.
    ASSERT_NO_FATAL_FAILURE(LoginAndLoad("gps_sim_login.py", "--departments 3 --vehicles 5 --pack-time 2024-03-05T06:07:08"));
    std::string total = Request("get_gpsdata_total");
    std::string golden;
    ASSERT_TRUE(testsupport::ReadFileBytes(
        testsupport::UnixPathToWine(testsupport::SourceDirUnix() + "/shell/data/tests/data/gpsdata_total.json"),
        &golden));
    while (!golden.empty() && (golden.back() == '\n' || golden.back() == '\r')) golden.pop_back();
    if (total != golden)
        testsupport::WriteFileBytes(testsupport::UnixPathToWine("/tmp/gpsdata_total.actual.json"), total);
    EXPECT_EQ(golden, total) << "actual written to /tmp/gpsdata_total.actual.json";

    Json::Value all;
    ASSERT_TRUE(Json::Reader().parse(total, all));
    ASSERT_EQ(5u, all["result"].size());
    // One vehicle by id and by terminal id: the same object as in the list.
    Json::Value one;
    ASSERT_TRUE(Json::Reader().parse(Request("get_gpsdata_by_soid", "{\"soid\": \"100003\"}"), one));
    ASSERT_EQ(1u, one["result"].size());
    EXPECT_EQ("13800000003", one["result"][0]["SimID"].asString());
    EXPECT_EQ(100003, one["result"][0]["LastGPS"]["SOID"].asInt()) << "the downloaded record names its vehicle";
    // The terminal id is the SIM number padded to 16 digits, here 13800000003 behind five zeros.
    // Whole replies are compared, so both lookups must produce identical text.
    EXPECT_EQ(Request("get_gpsdata_by_soid", "{\"soid\": \"100003\"}"),
              Request("get_gpsdata_by_tmlsign", "{\"tmlsign\": \"0000013800000003\"}"));
    // A vehicle that is not found gives null, not an empty list; an overlong terminal id of 49
    // digits ends the same way.
    EXPECT_EQ(kNullReply, Request("get_gpsdata_by_soid", "{\"soid\": \"999\"}"));
    EXPECT_EQ(kNullReply, Request("get_gpsdata_by_tmlsign", "{\"tmlsign\": \"" + std::string(49, '1') + "\"}"));
}

TEST_F(ShellSession, EmptyFleetGivesAnEmptyList)
{
    ASSERT_NO_FATAL_FAILURE(LoginAndLoad("gps_sim_login.py", "--departments 0 --vehicles 0"));
    EXPECT_EQ("{\"method\": \"gpsinfo\", \"result\": []}", Request("get_gpsdata_total"));
}

TEST_F(ShellSession, MoveRuleAt300And301Vehicles)
{
    // Position units per degree, so one unit is a thousandth of an arc second, about 3.1 cm of
    // latitude: 480 units are 14.8 m and 500 are 15.4 m.
    const int kDeg = 3600000;
    struct Case
    {
        const char* name;
        int preYear;        // 0: no previous pack
        int preSpeed, lastSpeed;
        int latStep;        // units between the two positions
        int preStatus;
        // At 300 vehicles every row counts as a move. At 301 the two rows with a standing vehicle
        // and a step of 480 units or less give 0; a previous speed of 10 still counts as standing.
        int moved300, moved301;
    };
    const Case cases[] = {
        {"stopped, 14.8 m", 24, 0, 0, 480, 0x80, 1, 0},
        {"stopped, 15.4 m", 24, 0, 0, 500, 0x80, 1, 1},
        {"stopped, same place", 24, 10, 0, 0, 0x80, 1, 0},
        {"no previous pack", 0, 0, 0, 0, 0x80, 1, 1},
        {"moving", 24, 300, 300, 0, 0x80, 1, 1},
        {"started moving", 24, 0, 300, 0, 0x80, 1, 1},
        {"fix lost", 24, 0, 0, 0, 0x00, 1, 1},
    };
    for (int fleet : {300, 301})
    {
        SCOPED_TRACE(fleet);
        ASSERT_NO_FATAL_FAILURE(LoginAndLoad("gps_sim_login.py", "--departments 3 --vehicles " + std::to_string(fleet)));
        COperatorLoginInfo* session = holder.pSession;
        ASSERT_EQ(fleet, session->GetTotalDownBusCount());
        CBaseBusInfo* bus = session->FindBusInfoFromBusID(100001);
        ASSERT_NE(nullptr, bus);
        for (const Case& c : cases)
        {
            int moved;
            {
                // Held from the first write until the flag is computed, so that no thread taking
                // the same lock changes the packs in between.
                CScopedCS lock(session);
                tagGPSDataPack* pre = bus->GetOriginPreGPSPack();
                tagGPSDataPack* last = bus->GetOriginLastGPSPack();
                // Both packs start from zero, so the rows differ only in the fields set below.
                memset(pre, 0, sizeof *pre);
                memset(last, 0, sizeof *last);
                pre->byGPSTime[0] = (unsigned char)c.preYear;
                last->byGPSTime[0] = 24;
                pre->byStatus = (unsigned char)c.preStatus;
                last->byStatus = 0x80;
                pre->nSpeed = (short)c.preSpeed;
                last->nSpeed = (short)c.lastSpeed;
                // Equal longitudes leave the latitude step as the only distance.
                pre->nLongitude = last->nLongitude = 113 * kDeg;
                pre->nLatitude = 22 * kDeg;
                last->nLatitude = 22 * kDeg + c.latStep;
                moved = session->GpsMovedFlag(bus);
            }
            EXPECT_EQ(fleet == 300 ? c.moved300 : c.moved301, moved) << c.name;
        }
        EXPECT_EQ("", Request("logout"));
        sim.Stop();
        // Needed before the next fleet: WaitText also matches old texts, so the notices of this
        // round would end the next round's waits too early.
        host.Clear();
    }
}

TEST_F(ShellSession, LiveGpsPacksReachTheForwarding)
{
    ASSERT_NO_FATAL_FAILURE(LoginAndLoad("gps_sim_terminal.py", "--departments 2 --vehicles 5 --rate 50"));
    ASSERT_TRUE(host.WaitGps(10, 20000)) << sim.Log();
    // Page replies are built under the session lock while packs keep arriving.
    for (int i = 0; i < 20; ++i)
    {
        Json::Value reply;
        ASSERT_TRUE(Json::Reader().parse(Request("get_gpsdata_total"), reply));
        ASSERT_EQ(5u, reply["result"].size());
    }
    // The stream is still running, and a pack appended during the loop could invalidate its
    // iterators. The lock ends with the test body, before TearDown logs out.
    std::lock_guard<std::mutex> lock(host.m);
    for (const auto& g : host.gps)
    {
        EXPECT_NE(nullptr, dynamic_cast<CBusInfo*>(g.first));
        EXPECT_EQ(1, g.second) << "five vehicles: every pack counts as a move";
    }
}
