// Test helpers of the terminal-data and menu tests: frames, packs, and a
// session that records the callbacks of these parts.
#pragma once
#include <gtest/gtest.h>

#include "TestFrames.h"
#include "TestSupport.h"
#include "session/BaseLoginInfo.h"
#include "terminal/TerminalData.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

namespace terminal_test {

inline Bytes Hex(const char* hex)
{
    Bytes out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    {
        unsigned v = 0;
        sscanf(hex + i, "%2x", &v);
        out.push_back((unsigned char)v);
    }
    return out;
}

// An unescaped frame as the frame reader hands it on.
inline Bytes Frame(int command, int subCode, const Bytes& payload)
{
    return testsupport::UnescapedFrame(command, subCode, payload);
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes SimId(const char* text)
{
    Bytes id(8);
    TextToSimId(id.data(), text);
    return id;
}

inline tagGPSDataPack MakePack(int lon, int lat, short speed, unsigned char status = GPS_STATUS_LOCATED)
{
    tagGPSDataPack p;
    memset(&p, 0, sizeof p);
    p.byStatus = status;
    p.nLongitude = lon;
    p.nLatitude = lat;
    p.nSpeed = speed;
    p.nDirection = 900;
    const unsigned char t[6] = {26, 12, 14, 6, 30, 15};
    memcpy(p.byGPSTime, t, 6);
    return p;
}

inline Bytes Item(unsigned char type, const Bytes& data)
{
    Bytes out = {(unsigned char)(data.size() + 1), type};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A GPS record's data: the wire pack, then (with the status bit) L and items.
inline Bytes GpsData(tagGPSDataPack pack, const Bytes* items = nullptr)
{
    if (items) pack.byStatus |= GPS_STATUS_EXTENSION;
    Bytes out(43);
    terminal::GPSPackToWire(pack, out.data());
    if (items)
    {
        out.push_back((unsigned char)(items->size() >> 8));
        out.push_back((unsigned char)items->size());
        out.insert(out.end(), items->begin(), items->end());
    }
    return out;
}

inline Bytes Cmd6(const char* sim, unsigned char type, const Bytes& data, int blockLength = 0)
{
    Bytes p = SimId(sim);
    Bytes header = {(unsigned char)blockLength, type, 0x11, 0x22};
    p.insert(p.end(), header.begin(), header.end());
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// The golden command 6 payload: SIM 13800138000, a located pack with ACC on
// and the extension bit, items 200 (map point), 201 (total distance), 165
// (turn data) and 6 (sub-item 42, then sub-item 3 which is not read).
inline const char kGoldenPayload[] =
    "00000138001380000020112281185abdc004c63aa0020b070800231a0c0e061e0f01020500000000070001234595ffffff01f4"
    "1234abcd002309c8185ac1a804c63e8805c90001e24008a5020064fffb012c09062a02000103020009";

struct GpsEvent
{
    CBaseBusInfo* pBus;
    Bytes terminalId;
    tagIDL_ExtendGPSPack record;
    Bytes ext;
    int extLength;
    bool extNull;
};

struct CommonEvent
{
    Bytes header3, terminalId, block;
    int length;
};

// What the session's callbacks recorded. A base listed before the session, so
// it outlives the session's threads, which run until the session's own
// destructor has stopped them.
struct TerminalRecord
{
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<GpsEvent> gps;
    std::vector<CommonEvent> common;
    std::vector<std::vector<int>> onOff;       // vehicle id, new, old
    std::vector<std::pair<int, Bytes>> commandReplies;
    std::vector<int> searchReplies;
    std::vector<int> menuResults;
    std::string completedMenu;
    std::vector<int> endConnect;
};

class CTerminalSession : public TerminalRecord, public CBaseLoginInfo
{
public:
    using CBaseLoginInfo::AddDepartmentToLists;
    using CBaseLoginInfo::HandleBusOnOfflineStatus;
    using CBaseLoginInfo::insert_BusInfoMap;
    using CBaseLoginInfo::insert_DepInfoMap;
    using CBaseLoginInfo::m_bGPSSubscribed;
    using CBaseLoginInfo::m_byDownFlags;

    CTerminalSession() { Department(); }

    // Department 1, which owns the test's vehicles; made again after a full
    // start of the connection has deleted it.
    CBaseDepartmentInfo* Department()
    {
        CBaseDepartmentInfo* dep = FindDepartmentFromMap(1);
        if (dep) return dep;
        dep = NewOperatorDepartmentInfo();
        dep->GetDepartmentBasic()->nDepID = 1;
        bool isNew = false;
        insert_DepInfoMap(dep, &isNew);
        AddDepartmentToLists(dep);
        return dep;
    }

    // b: a vehicle of the test's own class (taken over), or nullptr for the session's.
    CBaseBusInfo* AddBus(int id, const char* sim, int serviceStatus = 1, int onlineState = BUS_STATE_ONLINE,
                         CBaseBusInfo* b = nullptr)
    {
        if (b) {
            void* held = nullptr;
            b->QueryInterface(IID_IBusInfo, &held);   // held as the session holds its own
        } else {
            b = NewOperatorBusInfo();
        }
        b->GetOriginBusBasicInfo()->nBusID = id;
        b->GetOriginBusBasicInfo()->nServiceStatus = serviceStatus;
        TextToSimId(b->GetOriginBusBasicInfo()->bySIMID, sim);
        b->m_nOnlineStatus = onlineState;
        b->SetUserInfo(m_pUserInfo);   // holds no right to see vehicles out of service
        insert_BusInfoMap(b);
        Department()->AppendBus(b);
        return b;
    }

    // As the frame reader hands a frame on: its arrival stamped, then dispatched.
    void Feed6(const Bytes& payload)
    {
        Bytes f = Frame(6, 0, payload);
        OnFrameCutForSession();
        ASSERT_TRUE(DispatchTerminalFrame(f.data(), (int)f.size()));
    }

    template <class Pred>
    bool WaitUntil(Pred pred, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
    }

    bool WaitOnOff(size_t n, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return onOff.size() >= n; });
    }
    bool WaitReplies(size_t n, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return commandReplies.size() + searchReplies.size() >= n; });
    }

private:
    void CB_UpdateBusGpsData(CBaseBusInfo* pBus, const unsigned char* terminalId, tagIDL_ExtendGPSPack* pPack,
                             const unsigned char* extBlock, int extLength) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        GpsEvent e;
        e.pBus = pBus;
        e.terminalId.assign(terminalId, terminalId + 8);
        e.record = *pPack;
        e.extNull = extBlock == nullptr;
        e.extLength = extLength;
        if (extBlock) e.ext.assign(extBlock, extBlock + extLength);
        gps.push_back(e);
        cv.notify_all();
    }
    void CB_ReponseCommonCommand(const unsigned char* header3, const unsigned char* terminalId,
                                 const unsigned char* block, int length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        common.push_back(CommonEvent{Bytes(header3, header3 + 3), Bytes(terminalId, terminalId + 8),
                                     Bytes(block, block + length), length});
    }
    void CB_BusOnOfflineChangeNotify(CBaseBusInfo* pBus, int newState, int oldState) override
    {
        // The callback sees the old state still stored on the vehicle.
        std::lock_guard<std::mutex> lock(mutex);
        onOff.push_back({pBus->GetOriginBusBasicInfo()->nBusID, newState, oldState, pBus->m_nOnlineStatus});
        cv.notify_all();
    }
    void CB_ReponseCommand(int subCode, const unsigned char* payload, int length, int) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        commandReplies.push_back(std::make_pair(subCode, Bytes(payload, payload + length)));
        cv.notify_all();
    }
    void CB_ReponseSearchCommand(int subCode) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        searchReplies.push_back(subCode);
        cv.notify_all();
    }
    void CB_DownMenuResult(int state) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        menuResults.push_back(state);
        cv.notify_all();
    }
    void CB_EndConnectServer(int code) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        endConnect.push_back(code);
        cv.notify_all();
    }
    void CB_CompleteDownMenu(const char* text, int length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        completedMenu.assign(text, length);
    }
};

class TerminalFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tagLoginInfoTimings t = DefaultLoginInfoTimings();
        t.dwConnectCycleMs = 200;
        t.dwScanCycleMs = 100;
        CBaseLoginInfo::SetDefaultTimings(&t);
    }
    void TearDown() override
    {
        CBaseLoginInfo::SetDefaultTimings(nullptr);
        CBaseLoginInfo::SetClock(nullptr);
    }
    // The menu tree dump (MenuXML.log) goes to the working folder.
    testsupport::ScopedWorkingFolder workFolder_;
};

}  // namespace terminal_test
using namespace terminal_test;


