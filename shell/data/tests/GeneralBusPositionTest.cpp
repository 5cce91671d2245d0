// The address lookup against the loopback SOAP peer, through the real
// Brenvik and Tessary: which vehicles are queued, texts stored and handed to
// the receiver in batches, and a hung service bounding shut-down.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fleet/BaseBusInfo.h"
#include "DBQuillon.h"
#include "GeneralBusPosition.h"
#include "ScopedCS.h"
#include "SoapResponder.h"
#include "TestSupport.h"

namespace {

const int kDeg = 3600000;
// The lookup thread's idle wake-up in these tests (3 s in the program): what
// they check does not depend on it, and each pass starts after one.
const DWORD kIdleMs = 100;

class Receiver : public IPositionTextReceiver
{
public:
    explicit Receiver(size_t expected) : expected_(expected), done_(CreateEventW(NULL, TRUE, FALSE, NULL)) {}
    ~Receiver() { CloseHandle(done_); }
    void NotifyPositionText(CBaseBusInfo* vehicle) override
    {
        CScopedCS held(lock_.cs);
        seen_.push_back(vehicle);
        if (seen_.size() >= expected_)
            SetEvent(done_);
    }
    bool Wait(DWORD ms) { return WaitForSingleObject(done_, ms) == WAIT_OBJECT_0; }
    std::vector<CBaseBusInfo*> seen()
    {
        CScopedCS held(lock_.cs);
        std::vector<CBaseBusInfo*> copy = seen_;
        return copy;
    }
private:
    struct Lock
    {
        CRITICAL_SECTION cs;
        Lock() { InitializeCriticalSection(&cs); }
        ~Lock() { DeleteCriticalSection(&cs); }
    } lock_;
    size_t expected_;
    HANDLE done_;
    std::vector<CBaseBusInfo*> seen_;
};

// Vehicles whose last pack is at (lon, lat) and whose lookup pack is kept.
std::vector<std::unique_ptr<CBaseBusInfo>> Vehicles(int n)
{
    std::vector<std::unique_ptr<CBaseBusInfo>> v;
    for (int i = 0; i < n; ++i) {
        v.emplace_back(new CBaseBusInfo);
        tagGPSDataPack* last = v.back()->GetOriginLastGPSPack();
        last->nLongitude = 100 * kDeg + i * 36000;   // 0.01 degree apart
        last->nLatitude = 30 * kDeg + i * 36000;
    }
    return v;
}

std::string RoadPosition(CBaseBusInfo* vehicle)
{
    unsigned char text[256] = {};
    vehicle->GetRoadPosition_C(text, sizeof(text) - 1);
    return reinterpret_cast<char*>(text);
}

class AddressLookup : public SoapPeerSuite<AddressLookup>
{
protected:
    void SetUp() override
    {
        if (!PeerReady()) return;
        ASSERT_TRUE(peer_->Script("[]"));
        ASSERT_TRUE(CDBQuillon::m_pInstance->SetPositionWCFUrl(peer_->Url("/Quentor").c_str()));
        base_ = peer_->RequestCount();
    }
    int Requests() { return peer_->RequestCount() - base_; }
    int base_ = 0;
    void TearDown() override { CDBQuillon::m_pInstance->SetPositionWCFUrl(""); }

};

}  // namespace

TEST_F(AddressLookup, OnlyVehiclesThatMovedFarEnoughAreQueued)
{
    CGeneralBusPosition lookup;
    std::vector<std::unique_ptr<CBaseBusInfo>> v = Vehicles(1);
    CBaseBusInfo* bus = v[0].get();
    EXPECT_EQ(0, lookup.QueueBusPosition(nullptr));
    EXPECT_EQ(1, lookup.QueueBusPosition(bus)) << "never looked up: queued on its first pack";
    // One unit of latitude is about 0.0309 m: 3,200 units stay below 100 m, 3,300 go beyond.
    struct { int northUnits; int queued; } cases[] = {{0, 0}, {1600, 0}, {3200, 0}, {3300, 1}, {64000, 1}};
    for (const auto& c : cases) {
        tagGPSDataPack kept = {};
        bus->GetLastGPSPack(&kept);
        bus->UpdateGetPosition_RunStatus_GPSPack(&kept, BUS_PACK_POSITION_QUERY);
        tagGPSDataPack* last = bus->GetOriginLastGPSPack();
        last->nLatitude += c.northUnits;
        EXPECT_EQ(c.queued, lookup.QueueBusPosition(bus)) << c.northUnits;
        tagGPSDataPack now = {};
        bus->GetPreUpPos_RunStatus_GPSPack(&now, BUS_PACK_POSITION_QUERY);
        EXPECT_EQ(c.queued ? last->nLatitude : kept.nLatitude, now.nLatitude) << "kept pack moves only when queued";
    }
}

TEST_F(AddressLookup, TextsReachTheReceiverInBatchesOfFifty)
{
    CGeneralBusPosition lookup;   // Brenvik.dll beside the program, by full path
    lookup.SetIdleWait(kIdleMs);
    ASSERT_TRUE(lookup.HasServiceLibrary());
    wchar_t loaded[MAX_PATH];
    ASSERT_TRUE(GetModuleFileNameW(GetModuleHandleW(L"Brenvik.dll"), loaded, MAX_PATH));
    EXPECT_EQ(0, _wcsicmp((testsupport::ExeFolder() + L"Brenvik.dll").c_str(), loaded));

    std::vector<std::unique_ptr<CBaseBusInfo>> v = Vehicles(120);
    Receiver receiver(120);
    lookup.SetMainWindow(&receiver);
    for (auto& bus : v)
        ASSERT_EQ(1, lookup.QueueBusPosition(bus.get()));
    DWORD start = GetTickCount();
    lookup.StartThread();
    ASSERT_TRUE(receiver.Wait(30000)) << "only " << receiver.seen().size() << " texts arrived";
    DWORD elapsed = GetTickCount() - start;
    lookup.StopThread();
    EXPECT_EQ(3, Requests()) << "120 vehicles: calls of 50, 50 and 20";
    std::vector<CBaseBusInfo*> seen = receiver.seen();
    ASSERT_EQ(120u, seen.size());
    for (int i = 0; i < 120; ++i) {
        EXPECT_EQ(v[i].get(), seen[i]);
        char expected[64];   // the peer echoes each position back as its text
        snprintf(expected, sizeof(expected), "E%.6f N%.6f", (100 * kDeg + i * 36000) / double(kDeg),
                 (30 * kDeg + i * 36000) / double(kDeg));
        EXPECT_EQ(expected, RoadPosition(v[i].get())) << i;
    }
    // The first pass comes after the thread's idle wake-up; the calls add the emulator's slowness.
    std::printf("120 texts after %lu ms\n", static_cast<unsigned long>(elapsed));
}

TEST_F(AddressLookup, AHungServiceDelaysShutDownOnlyUntilItsTimeOut)
{
    // The same export over the same position client as Brenvik.dll's, with a
    // receive limit of 2 s instead of 30 s.
    CGeneralBusPosition lookup((testsupport::ExeFolder() + L"testlibs\\VantrelShortReceiveLookup.dll").c_str());
    ASSERT_TRUE(lookup.HasServiceLibrary()) << "testlibs\\VantrelShortReceiveLookup.dll did not load";
    lookup.SetIdleWait(kIdleMs);
    std::vector<std::unique_ptr<CBaseBusInfo>> v = Vehicles(3);
    Receiver receiver(1);
    lookup.SetMainWindow(&receiver);
    ASSERT_TRUE(peer_->Script("[{\"delay\": 300}]"));
    for (auto& bus : v)
        lookup.QueueBusPosition(bus.get());
    lookup.StartThread();
    // the call is under way once the peer has seen it
    testsupport::WaitUntil([&] { return Requests() >= 1; }, 30000, 100);
    ASSERT_GE(Requests(), 1) << "the lookup never called the service";
    DWORD start = GetTickCount();
    lookup.StopThread();
    DWORD stopMs = GetTickCount() - start;
    // Far below the service's 300 s, with room for a loaded machine.
    EXPECT_LT(stopMs, 20000u) << "the SOAP client's receive time-out (2 s here) bounds the wait";
    EXPECT_TRUE(receiver.seen().empty());
    EXPECT_EQ("", RoadPosition(v[0].get()));
    std::printf("stopped after %lu ms with a hung service\n", static_cast<unsigned long>(stopMs));
}

TEST_F(AddressLookup, AnEndedSessionsVehiclesGetNoTextFromACallUnderWay)
{
    CGeneralBusPosition lookup;
    lookup.SetIdleWait(kIdleMs);
    std::vector<std::unique_ptr<CBaseBusInfo>> old = Vehicles(3), fresh = Vehicles(1);
    Receiver receiver(1);
    lookup.SetMainWindow(&receiver);
    // The first call is held until the old session has ended, then the service answers it.
    ASSERT_TRUE(peer_->Script("[{\"hold\": true, \"serve\": true}]"));
    for (auto& bus : old)
        lookup.QueueBusPosition(bus.get());
    lookup.StartThread();
    testsupport::WaitUntil([&] { return Requests() >= 1; }, 30000, 100);
    ASSERT_GE(Requests(), 1) << "the lookup never called the service";
    lookup.ClearQueue();   // the session that owns the old vehicles ends
    lookup.QueueBusPosition(fresh[0].get());
    ASSERT_TRUE(peer_->Release());   // the call under way gets the old vehicles' texts now
    ASSERT_TRUE(receiver.Wait(30000)) << "the new session's vehicle got no text";
    lookup.StopThread();
    std::vector<CBaseBusInfo*> seen = receiver.seen();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(fresh[0].get(), seen[0]);
    for (auto& bus : old)
        EXPECT_EQ("", RoadPosition(bus.get()));
}

TEST_F(AddressLookup, WithoutTheServiceLibraryNothingIsForwarded)
{
    CGeneralBusPosition lookup(L"Z:\\nonexistent\\Brenvik.dll");
    lookup.SetIdleWait(kIdleMs);
    EXPECT_FALSE(lookup.HasServiceLibrary());
    std::vector<std::unique_ptr<CBaseBusInfo>> v = Vehicles(2);
    Receiver receiver(1);
    lookup.SetMainWindow(&receiver);
    lookup.QueueBusPosition(v[0].get());
    lookup.StartThread();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return lookup.PassesRun() >= 2; }, 30000, 20))
        << "the lookup thread did not run two passes";
    lookup.StopThread();
    EXPECT_TRUE(receiver.seen().empty());
    EXPECT_EQ(0, Requests());
}

#ifdef GPS_QUENTOR_SERVER
// The same path against the native gSOAP position server.
TEST(AddressLookupNative, TextsReachTheReceiver)
{
    testsupport::UnixPeer server;
    const int port =
        server.StartListening([](int p) { return std::string(GPS_QUENTOR_SERVER) + " --port " + std::to_string(p); });
    ASSERT_GT(port, 0) << server.error();
    ASSERT_TRUE(CDBQuillon::m_pInstance->SetPositionWCFUrl(
        ("http://127.0.0.1:" + std::to_string(port) + "/Quentor").c_str()));
    CGeneralBusPosition lookup;
    lookup.SetIdleWait(kIdleMs);
    std::vector<std::unique_ptr<CBaseBusInfo>> v = Vehicles(60);
    Receiver receiver(60);
    lookup.SetMainWindow(&receiver);
    for (auto& bus : v)
        lookup.QueueBusPosition(bus.get());
    lookup.StartThread();
    bool arrived = receiver.Wait(30000);
    lookup.StopThread();
    CDBQuillon::m_pInstance->SetPositionWCFUrl("");
    ASSERT_TRUE(arrived) << "only " << receiver.seen().size() << " texts arrived";
    EXPECT_EQ("E100.000000 N30.000000", RoadPosition(v[0].get()));
    EXPECT_EQ("E100.590000 N30.590000", RoadPosition(v[59].get()));
}
#endif
