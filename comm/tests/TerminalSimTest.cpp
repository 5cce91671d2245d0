// The session against the GPS server simulator's terminal stage
// (tools/gps_sim_terminal.py): the subscription starts a GPS stream that
// updates the vehicles, terminal commands reach the server byte for byte and
// their answers come back, and menu packs sent out of order with one missing
// are re-requested and joined.
#include "TerminalTestSession.h"

namespace {

class TerminalSimulator : public testsupport::SimulatorPeer
{
public:
    bool Start(const std::string& options) { return SimulatorPeer::Start("gps_sim_terminal.py", options); }
};

std::string Sim(int n)
{
    char text[24];
    sprintf(text, "138000000%02d", n);
    return text;
}

}  // namespace

typedef TerminalFixture TerminalSim;

TEST_F(TerminalSim, StreamCommandsAndMenuAgainstTheSimulator)
{
    TerminalSimulator sim;
    ASSERT_TRUE(sim.Start("--vehicles 20 --rate 400 --menu-packs 4 --menu-drop 1 --accept-any"));
    CTerminalSession s;
    s.AddServerList("Sim", "127.0.0.1", sim.port());
    s.StartConnectServer(nullptr, 0, false);
    ASSERT_TRUE(s.WaitUntil([&] { return !s.endConnect.empty(); }, 15000));
    ASSERT_EQ(0, s.endConnect[0]);

    // The connection's full start has emptied the maps; the fleet goes in now
    // (a login's vehicle download, where there is one, finds them by id).
    s.AcquireCS();
    std::vector<CBaseBusInfo*> buses;
    for (int n = 1; n <= 20; ++n)
        buses.push_back(s.FindBusInfoFromBusID(100000 + n) ? s.FindBusInfoFromBusID(100000 + n)
                                                            : s.AddBus(100000 + n, Sim(n).c_str()));
    s.ReleaseCS();

    EXPECT_GT(s.RequestSendGPSData(), 0);
    ASSERT_TRUE(s.WaitUntil([&] { return !s.searchReplies.empty(); }, 10000));
    auto known = [&] {
        size_t k = 0;
        for (const GpsEvent& e : s.gps) k += e.pBus != nullptr;
        return k;
    };
    ASSERT_TRUE(s.WaitUntil([&] { return known() >= 60; }, 20000)) << sim.Log();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (const GpsEvent& e : s.gps)
        {
            if (!e.pBus) continue;
            const tagGPSDataPack& p = e.record.stGPSPack;
            EXPECT_GE(p.nLongitude, 112 * 3600000);
            EXPECT_LE(p.nLongitude, 115 * 3600000);
            EXPECT_EQ(1, e.record.byHasMapPoint);
            EXPECT_EQ(1, e.record.byHasTotalDistance);
            EXPECT_FALSE(e.extNull);
        }
    }
    s.AcquireCS();
    const tagGPSDataPack last = *buses[4]->GetOriginLastGPSPack();
    unsigned char flag = buses[4]->m_byExternProtocolFlag;
    s.ReleaseCS();
    EXPECT_GE(last.nLatitude, 21 * 3600000);
    EXPECT_EQ(200, flag);

    // Terminal commands, with and without a pack id.
    Bytes ids = Cat({SimId(Sim(3).c_str()), SimId(Sim(7).c_str())});
    unsigned char data[3] = {'A', 'B', 'C'};
    int result = 0, packId = 0x0A0B0C0D;
    EXPECT_EQ(0, s.SendGPSCommand(ids.data(), 2, data, 3, &result));
    EXPECT_GT(result, 0);
    EXPECT_EQ(0, s.SendGPSCommand_PackID(ids.data(), 2, data, 3, &result, &packId));
    EXPECT_GT(result, 0);
    ASSERT_TRUE(s.WaitUntil([&] { return s.commandReplies.size() >= 2; }, 10000)) << sim.Log();
    EXPECT_TRUE(sim.WaitForLog("TERMCMD 0 2 414243", 5000));
    EXPECT_TRUE(sim.WaitForLog("TERMCMD 1 2 414243", 5000));
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Bytes expect = Cat({Bytes{2, 0}, SimId(Sim(3).c_str()), Bytes{0}, SimId(Sim(7).c_str()), Bytes{0}});
        EXPECT_EQ(0, s.commandReplies[0].first);
        EXPECT_EQ(expect, s.commandReplies[0].second);
        EXPECT_EQ(1, s.commandReplies[1].first);
        EXPECT_EQ(Cat({expect, Bytes{0x0D, 0x0C, 0x0B, 0x0A}}), s.commandReplies[1].second);
    }

    // Menu: packs 3, 2, 0 arrive, 1 is missing until it is asked for.
    s.SetMenuVersion("v5");
    EXPECT_GT(s.SendDownMenuCmd(), 0);
    EXPECT_TRUE(sim.WaitForLog("MENU-REQ V5", 5000));
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return s.GetTotalDownMenuPackCount() == 4 && s.GetRemainMenuCount() == 1; }, 10000))
        << "packs 3, 2 and 0 did not arrive:\n" << sim.Log();
    auto complete = [&] {
        for (int r : s.menuResults)
            if (r == 1) return true;
        return false;
    };
    bool done = s.WaitUntil(complete, 0);
    EXPECT_FALSE(done) << "the menu was complete without pack 1";
    for (int tries = 0; !done && tries < 10; ++tries)
    {
        s.CalResetNoRecvMenuPack();
        done = s.WaitUntil(complete, 2000);
    }
    ASSERT_TRUE(done) << sim.Log();
    EXPECT_NE(std::string::npos, sim.Log().find("MENU-RESEND 1 1"));
    s.AcquireCS();
    CMenuRight* track = s.FindMenuNode(2);
    ASSERT_NE(nullptr, track);
    EXPECT_STREQ("\xB9\xEC\xBC\xA3\xBB\xD8\xB7\xC5", track->GetMenuRight()->szName);   // 轨迹回放 in GBK
    EXPECT_EQ(2u, s.FindMenuNode(1)->GetSubMenuList()->size());
    s.ReleaseCS();
    DeleteFileW(L"MenuXML.log");
    s.Disconnect();
}
