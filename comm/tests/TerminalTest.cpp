// Terminal data (command 6), terminal commands (7), the GPS subscription
// (224) and the on/off-line scan: the byte-level decoder and the session.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "session/BaseLoginInfo.h"
#include "terminal/BusScan.h"
#include "terminal/TerminalData.h"
#include "transport/ByteQueue.h"
#include "transport/FrameCodec.h"
#include "transport/FrameReader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "TerminalTestSession.h"

// ---------------------------------------------------------------------------
// Command 6 through the session

typedef TerminalFixture TerminalData;

// Follows one frame along its whole path: the pack raised to the callback, the extension block
// beside it, the decoded record, and what the vehicle keeps afterwards.
TEST_F(TerminalData, GoldenFrameUpdatesTheVehicleAndRaisesAHostOrderPack)
{
    CTerminalSession s;
    CBaseBusInfo* bus = s.AddBus(77, "13800138000");
    Bytes payload = Hex(kGoldenPayload);
    s.Feed6(payload);

    ASSERT_EQ(1u, s.gps.size());
    const GpsEvent& e = s.gps[0];
    EXPECT_EQ(bus, e.pBus);
    EXPECT_EQ(SimId("13800138000"), e.terminalId);
    const tagGPSDataPack& p = e.record.stGPSPack;
    EXPECT_EQ(0x81, p.byStatus);
    EXPECT_EQ(408600000, p.nLongitude);
    EXPECT_EQ(80100000, p.nLatitude);
    EXPECT_EQ(523, p.nSpeed);
    EXPECT_EQ(1800, p.nDirection);
    EXPECT_EQ(35, p.nHeight);
    EXPECT_EQ(0x12345u, p.dwMoveNumber);
    EXPECT_EQ(500, p.nOil);
    EXPECT_EQ(0x1234, p.wMsgID1);
    EXPECT_EQ(0xABCD, p.wMsgID2);
    EXPECT_EQ(77u, e.record.dwBusID);

    // The extension as received: a pointer into the payload, L + 2 bytes.
    ASSERT_FALSE(e.extNull);
    EXPECT_EQ(37, e.extLength);
    // The extension starts 55 bytes into the payload, after 8 bytes of terminal id, 4 of block
    // header and 43 of fixed GPS pack. From there to the end come the two bytes of L and the L
    // bytes of items; 37 in all means that L is 35 here.
    EXPECT_EQ(Bytes(payload.begin() + 12 + 43, payload.end()), e.ext);

    const tagIDL_ExtendGPSPack& r = e.record;
    EXPECT_EQ(1, r.byHasMapPoint);
    EXPECT_EQ(408601000, r.nMapLongitude);
    EXPECT_EQ(80101000, r.nMapLatitude);
    EXPECT_EQ(1, r.byHasTotalDistance);
    EXPECT_EQ(123456u, r.dwTotalDistance);
    EXPECT_EQ(1, r.stTurnData.byFlag);
    EXPECT_EQ(2, r.stTurnData.byTurnState);
    EXPECT_EQ(100, r.stTurnData.nValue[0]);
    EXPECT_EQ(-5, r.stTurnData.nValue[1]);
    EXPECT_EQ(300, r.stTurnData.nValue[2]);
    EXPECT_EQ(1, r.byHasDormancy);
    EXPECT_EQ(1, r.wDormancy);
    EXPECT_EQ(0, r.byHasSub3) << "sub-item 42 ends the walk";
    EXPECT_EQ(0, r.byHasWeight);

    // The vehicle: pack, GPS time, raw block, protocol flag, kept values.
    EXPECT_EQ(0, memcmp(&p, bus->GetOriginLastGPSPack(), sizeof p));
    EXPECT_EQ(2026, bus->GetOriginBusBasicInfo()->tmGPSTime.wYear);
    EXPECT_EQ(15, bus->GetOriginBusBasicInfo()->tmGPSTime.wSecond);
    EXPECT_EQ(200, bus->m_byExternProtocolFlag);
    EXPECT_EQ(0, memcmp(bus->m_byExternProtocolData, e.ext.data(), e.ext.size()));
    EXPECT_EQ(0, bus->m_byExternProtocolData[e.ext.size()]);
    EXPECT_EQ(1, bus->m_stCurExtend.byHasMapPoint);
    tagMY_POINT mp;
    bus->GetMapPoint(&mp);
    EXPECT_EQ(408601000, mp.nLongitude);
    int dormancy = -1;
    bus->GetDeviceDormancyStatus(&dormancy);
    EXPECT_EQ(1, dormancy);
    // The vehicle keeps a byte-for-byte copy of the raised record, so the whole struct is
    // compared, not just the fields checked above.
    EXPECT_EQ(0, memcmp(&r, bus->GetExtendGPSPack(), sizeof r));
}

TEST_F(TerminalData, StatusAndLengthCases)
{
    CTerminalSession s;
    CBaseBusInfo* bus = s.AddBus(5, "139");

    // Without the extension bit: null block, length 0, flag 0, no groups.
    s.Feed6(Cmd6("139", 0x20, GpsData(MakePack(1000, 2000, 100))));
    ASSERT_EQ(1u, s.gps.size());
    EXPECT_TRUE(s.gps[0].extNull);
    EXPECT_EQ(0, s.gps[0].extLength);
    EXPECT_EQ(0, bus->m_byExternProtocolFlag);
    // The flags are not negative, so a sum of 0 means that none of the three is set.
    EXPECT_EQ(0, s.gps[0].record.byHasMapPoint + s.gps[0].record.stTurnData.byFlag + s.gps[0].record.byHasDormancy);

    // Extension bit with L = 0: the pack is stored, nothing is raised.
    Bytes data = GpsData(MakePack(3000, 4000, 120, GPS_STATUS_LOCATED | GPS_STATUS_EXTENSION));
    // L is two bytes, high byte first. It is written by hand because GpsData was given no items.
    data.push_back(0);
    data.push_back(0);
    s.Feed6(Cmd6("139", 0x20, data));
    EXPECT_EQ(1u, s.gps.size());
    EXPECT_EQ(3000, bus->GetOriginLastGPSPack()->nLongitude);

    // Rejected blocks: none raises anything, none crashes.
    struct Case
    {
        const char* name;
        Bytes payload;
    } cases[] = {
        {"payload shorter than id and header", Bytes(11, 0)},
        {"block length below 4", Cmd6("139", 0x20, GpsData(MakePack(1, 1, 1)), 3)},
        {"block length beyond the payload", Cmd6("139", 0x30, Bytes(10, 1), 60)},
        {"GPS data shorter than the pack", Cmd6("139", 0x20, Bytes(42, 1))},
        {"extension length missing", Cmd6("139", 0x20, GpsData(MakePack(1, 1, 1, 0x81)))},
        {"extension length above the data", [] {
             Bytes d = GpsData(MakePack(1, 1, 1, 0x81));
             d.push_back(0x01);
             d.push_back(0x00);  // L = 256
             d.push_back(3);
             return Cmd6("139", 0x20, d);
         }()},
        {"first item longer than L", [] {
             // An item starts with a length byte that counts its id and data but not itself. This
             // one announces 9 bytes where only 3 are left in L.
             Bytes items = {9, 200, 0, 0};
             return Cmd6("139", 0x20, GpsData(MakePack(1, 1, 1), &items));
         }()},
    };
    for (const Case& c : cases)
    {
        s.Feed6(c.payload);
        // The session is the same for the whole test, so the count must stay at the single event
        // raised by the first pack.
        EXPECT_EQ(1u, s.gps.size()) << c.name;
        EXPECT_EQ(0u, s.common.size()) << c.name;
    }

    // A block length inside the payload ends the data there: with only L's
    // two bytes inside the block the items count as zero and are not read,
    // and the reported block is cut to what the block holds.
    Bytes items = Item(201, {0, 0, 0, 9});
    Bytes longData = GpsData(MakePack(5, 6, 7), &items);
    // The block length counts its own 4-byte header: 4 + 43 + 2 = 49 ends the block right after L,
    // although the payload goes on.
    s.Feed6(Cmd6("139", 0x20, longData, 4 + 43 + 2));
    ASSERT_EQ(2u, s.gps.size());
    EXPECT_EQ(2, s.gps[1].extLength);
    EXPECT_EQ(0, s.gps[1].record.byHasTotalDistance);
    // Now the block takes in all the data. The item is 6 bytes (length, id, 4 of data), so with
    // L's two bytes the reported extension is 8.
    s.Feed6(Cmd6("139", 0x20, longData, 4 + (int)longData.size()));
    ASSERT_EQ(3u, s.gps.size());
    EXPECT_EQ(8, s.gps[2].extLength);
    EXPECT_EQ(9u, s.gps[2].record.dwTotalDistance);
}

TEST_F(TerminalData, UnknownSimOutOfServiceAndOtherTypes)
{
    CTerminalSession s;
    CBaseBusInfo* parked = s.AddBus(8, "555", 0);  // out of service
    // Item values are read high byte first, so these four bytes give 256.
    Bytes items = Item(201, {0, 0, 1, 0});

    s.Feed6(Cmd6("999", 0x20, GpsData(MakePack(10, 20, 30), &items)));
    ASSERT_EQ(1u, s.gps.size());
    // A terminal that matches no vehicle is still reported, with a null vehicle and bus id 0, so a
    // callback must not assume that it gets a vehicle.
    EXPECT_EQ(nullptr, s.gps[0].pBus);
    EXPECT_EQ(SimId("999"), s.gps[0].terminalId);
    EXPECT_EQ(0u, s.gps[0].record.dwBusID);
    EXPECT_EQ(256u, s.gps[0].record.dwTotalDistance) << "decoded all the same";

    s.Feed6(Cmd6("555", 0x20, GpsData(MakePack(10, 20, 30))));
    EXPECT_EQ(1u, s.gps.size());
    EXPECT_EQ(0, parked->GetOriginLastGPSPack()->nLongitude) << "pack of an out-of-service vehicle not stored";

    // These block types are dropped without raising the common callback, unlike 0x42 below.
    for (unsigned char dropped : {0x23, 0x25, 0xAA}) s.Feed6(Cmd6("555", dropped, Bytes(6, 1)));
    EXPECT_EQ(0u, s.common.size());

    // The vehicle is still out of service. That holds back its GPS packs, but a block of another
    // type is passed on.
    Bytes other = Cmd6("555", 0x42, {7, 8, 9});
    s.Feed6(other);
    ASSERT_EQ(1u, s.common.size());
    EXPECT_EQ(Bytes({0x42, 0x11, 0x22}), s.common[0].header3);
    EXPECT_EQ(SimId("555"), s.common[0].terminalId);
    // Here the reported block includes its header: 4 bytes of header and 3 of data. It starts
    // right after the 8-byte id.
    EXPECT_EQ(7, s.common[0].length);
    EXPECT_EQ(Bytes(other.begin() + 8, other.end()), s.common[0].block);
}

TEST_F(TerminalData, EachPackLeavesOnlyItsOwnExtensionBytesInTheVehicleAndRecord)
{
    // Only the extension bytes that arrived are copied, the rest of the
    // 1,024-byte block is zeroed: packs in a row on one vehicle, each shorter
    // or longer than the last, must leave no byte of an earlier one behind.
    CTerminalSession s;
    CBaseBusInfo* bus = s.AddBus(9, "555");
    Bytes longItems;
    for (int i = 0; i < 5; ++i)
    {
        // Each item has its own fill byte, 0x30 to 0x34, so bytes copied from the wrong place show
        // up. An item takes 222 bytes, five take 1,110, and L's two bytes make 1,112.
        Bytes item = Item(99, Bytes(220, (unsigned char)(0x30 + i)));
        longItems.insert(longItems.end(), item.begin(), item.end());
    }
    const Bytes shortItems = Item(201, {0, 1, 0, 2});
    const Bytes midItems = Item(99, Bytes(98, 0x5A));
    const Bytes longData = GpsData(MakePack(1, 2, 3), &longItems);  // L + 2 = 1,112
    const Bytes shortData = GpsData(MakePack(4, 5, 6), &shortItems);
    const Bytes midData = GpsData(MakePack(7, 8, 9), &midItems);
    struct Case
    {
        const char* name;
        Bytes payload;
        Bytes kept;  // the block's bytes expected before the zeros
    } cases[] = {
        {"longer than the kept block", Cmd6("555", 0x20, longData), Bytes(longData.begin() + 43, longData.begin() + 43 + 1024)},
        {"short after long", Cmd6("555", 0x20, shortData), Bytes(shortData.begin() + 43, shortData.end())},
        {"long again", Cmd6("555", 0x20, longData), Bytes(longData.begin() + 43, longData.begin() + 43 + 1024)},
        {"cut by the block length", Cmd6("555", 0x20, midData, 4 + 43 + 62), Bytes(midData.begin() + 43, midData.begin() + 43 + 62)},
        {"no extension", Cmd6("555", 0x20, GpsData(MakePack(10, 11, 12))), Bytes()},
        {"short after none", Cmd6("555", 0x20, shortData), Bytes(shortData.begin() + 43, shortData.end())},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t before = s.gps.size();
        s.Feed6(c.payload);
        ASSERT_EQ(before + 1, s.gps.size());
        // The kept bytes come first and zeros fill the rest, so a byte left over from the previous
        // case fails the comparison.
        Bytes expected(EXTEND_DATA_SIZE, 0);
        std::copy(c.kept.begin(), c.kept.end(), expected.begin());
        const tagIDL_ExtendGPSPack& r = s.gps.back().record;
        EXPECT_EQ(expected, Bytes(bus->m_byExternProtocolData, bus->m_byExternProtocolData + EXTEND_DATA_SIZE));
        EXPECT_EQ(expected, Bytes(r.byExtendData, r.byExtendData + EXTEND_DATA_SIZE));
        EXPECT_EQ(0, memcmp(&r, bus->GetExtendGPSPack(), sizeof r));
    }
}

TEST_F(TerminalData, SpeedSpikeAndUnlocatedPack)
{
    CTerminalSession s;
    CBaseBusInfo* bus = s.AddBus(3, "777");
    s.Feed6(Cmd6("777", 0x20, GpsData(MakePack(1111, 2222, 500))));
    // The jump from 500 to 1600 is not taken over as a speed, but the position of the same pack
    // is: the two are judged separately.
    s.Feed6(Cmd6("777", 0x20, GpsData(MakePack(3333, 4444, 1600))));
    EXPECT_EQ(500, bus->GetOriginLastGPSPack()->nSpeed);
    EXPECT_EQ(3333, bus->GetOriginLastGPSPack()->nLongitude);
    s.Feed6(Cmd6("777", 0x20, GpsData(MakePack(9, 9, 100, 0))));   // no fix
    EXPECT_EQ(3333, bus->GetOriginLastGPSPack()->nLongitude);
    EXPECT_EQ(4444, bus->GetOriginLastGPSPack()->nLatitude);
}

// ---------------------------------------------------------------------------
// The extension decoder over bytes

namespace {
// Lays the items out as the vehicle's raw block does, L first and the items from offset 2, and
// decodes them in place. declaredLength makes L differ from the bytes really present; a negative
// value means the true size.
tagIDL_ExtendGPSPack Decode(const Bytes& items, int declaredLength = -1)
{
    tagIDL_ExtendGPSPack r;
    // A group that the decoder does not reach must read as absent, so its flag has to start at 0.
    memset(&r, 0, sizeof r);
    int L = declaredLength < 0 ? (int)items.size() : declaredLength;
    r.byExtendData[0] = (unsigned char)(L >> 8);
    r.byExtendData[1] = (unsigned char)L;
    // 1022 is what remains of the 1,024-byte block after L, so longer items are cut instead of
    // overrunning it.
    memcpy(r.byExtendData + 2, items.data(), std::min<size_t>(items.size(), 1022));
    terminal::AnalyseExternProtocol(&r);
    return r;
}
}  // namespace

TEST(TerminalExtension, ItemsAndSubItems)
{
    // Weight: digits 1,2,0,0,0,0 least significant first, sign '-'.
    tagIDL_ExtendGPSPack r = Decode(Item(9, {0, '1', '2', '0', '0', '0', '0', '-'}));
    EXPECT_EQ(1, r.byHasWeight);
    EXPECT_DOUBLE_EQ(-21.0, r.dbWeight);

    r = Decode(Cat({Item(8, {1, 2}), Item(160, {0, 0, 0, 1, 0, 0, 0, 2}), Item(161, {0, 0, 0, 3}),
                    Item(162, {4, 5, 0, 6, 0, 7}), Item(163, {0, 1, 0, 2, 0, 3, 0, 4}), Item(164, {0, 0, 0, 8}),
                    Item(202, {0xFF, 0xFF, 0xFF, 0xFE}), Item(203, {26, 1, 2, 3, 4, 5}),
                    Item(204, {26, 6, 7, 8, 9, 10}), Item(205, {0, 0, 1, 1}), Item(170, {9, 9, 9})}));
    // The checks below mostly look at the last element of a group, where a wrong offset or a loop
    // that ends early would show.
    EXPECT_EQ(2, r.byItem8[1]);
    EXPECT_EQ(2u, r.dwItem160[1]);
    EXPECT_EQ(3u, r.dwItem161);
    EXPECT_EQ(5, r.byItem162[1]);
    EXPECT_EQ(7, r.wItem162[1]);
    EXPECT_EQ(1, r.byHasTemperature);
    EXPECT_EQ(4, r.wTemperature[3]);
    EXPECT_EQ(8u, r.dwItem164);
    // The four bytes FF FF FF FE are taken as a signed number, hence -2.
    EXPECT_EQ(-2, r.nDayDistance);
    EXPECT_EQ(5, r.byLastStopTime[5]);
    EXPECT_EQ(10, r.byACCTime[5]);
    EXPECT_EQ(257u, r.dwItem205);

    // Sub-items of item 6, and 232 in both forms (179 the same).
    Bytes sub232Short(15, 0), sub232Full(28, 0);
    sub232Short[8] = 2;    // B = 2
    sub232Short[12] = 3;   // A = 3
    sub232Short[13] = 65;  // t -> 25
    // The full form is the short one lengthened from 15 to 28 bytes, so B and A keep their places
    // and only the bytes set below differ.
    sub232Full = sub232Short;
    sub232Full.resize(28, 0);
    // In the short form a raw 65 comes out as 25, which is 40 less. A raw 255 stays 255 and does
    // not become 215.
    sub232Full[13] = 255;
    sub232Full[14] = 1;
    sub232Full[23] = 9;    // u
    sub232Full[24] = 5;    // h -> 20
    sub232Full[25] = 6;
    sub232Full[26] = 7;
    sub232Full[27] = 8;
    auto sub = [](unsigned char id, const Bytes& d) {
        Bytes out = {id, (unsigned char)d.size()};
        out.insert(out.end(), d.begin(), d.end());
        return out;
    };
    // A sub-item is an id, a length that counts only the data, and the data. The unknown sub-item
    // 99 must be skipped by its length, or 232 behind it would not be found.
    r = Decode(Item(6, Cat({sub(3, {0, 4}), sub(37, {0xFF, 0xFF, 0xFF, 0xFF}), sub(48, {1}), sub(49, {2}),
                            sub(176, {0, 0, 0, 5}), sub(177, {0, 0, 0, 6}), sub(99, {1, 2, 3}),
                            sub(232, sub232Short)})));
    EXPECT_EQ(4, r.wSub3);
    EXPECT_EQ(-1, r.nSub37);
    EXPECT_EQ(2, r.bySub49);
    EXPECT_EQ(6, r.nSub177);
    EXPECT_EQ(1, r.byHasSub232);
    EXPECT_EQ(3, r.nSub232A);
    EXPECT_EQ(2, r.nSub232B);
    EXPECT_EQ(25, r.nSub232T);
    // The short form ends at byte 14, before the place of this value at byte 23, so it stays 0.
    EXPECT_EQ(0, r.wSub232U);
    EXPECT_EQ(0, r.byHasDormancy);

    // Sub-item 179 fills the same fields as 232.
    r = Decode(Item(6, sub(179, sub232Full)));
    EXPECT_EQ(255, r.nSub232T);
    EXPECT_EQ(9, r.wSub232U);
    EXPECT_EQ(20, r.nSub232H);
    EXPECT_EQ(6, r.bySub232P);
    EXPECT_EQ(7, r.bySub232Q);
    EXPECT_EQ(8, r.bySub232R);
}

TEST(TerminalExtension, ItemsAreReadOnlyInsideTheirBlock)
{
    // L <= 0 decodes nothing.
    tagIDL_ExtendGPSPack r = Decode(Item(201, {0, 0, 0, 1}), 0);
    EXPECT_EQ(0, r.byHasTotalDistance);
    EXPECT_EQ(0, terminal::AnalyseExternProtocol(&r));
    // L is read as a signed 16-bit number: 0x8000 is negative and counts as no items, not as 32768
    // bytes.
    r = Decode(Item(201, {0, 0, 0, 1}), 0x8000);
    EXPECT_EQ(0, r.byHasTotalDistance);

    // An item announcing fewer data bytes than its group needs is skipped,
    // and the next item is still found by its length.
    r = Decode(Cat({Item(201, {0, 0}), Item(161, {0, 0, 0, 7})}));
    EXPECT_EQ(0, r.byHasTotalDistance);
    EXPECT_EQ(7u, r.dwItem161);

    // Turn data cut off by the block end stops the decoding.
    Bytes turn = Item(165, {1, 0, 1, 0, 2, 0, 3});
    // The turn item takes 9 bytes and L allows 5, so neither its data nor the item after it may be
    // used.
    r = Decode(Cat({turn, Item(161, {0, 0, 0, 7})}), 5);
    EXPECT_EQ(0, r.stTurnData.byFlag);
    EXPECT_EQ(0, r.byHasItem161);

    // Data past L are not read even though the raw block holds bytes there.
    r = Decode(Cat({Item(161, {0, 0, 0, 7}), Item(201, {0, 0, 0, 1})}), 6);
    EXPECT_EQ(1, r.byHasItem161);
    EXPECT_EQ(0, r.byHasTotalDistance);

    // A sub-item longer than item 6 is not read.
    r = Decode(Item(6, {3, 4, 0, 1}));
    EXPECT_EQ(0, r.byHasSub3);

    // Items near the end of the 1024-byte block never read past it: four
    // 255-byte fillers bring an item 200 to offset 1022, whose data would lie
    // beyond the block.
    Bytes tail;
    for (int i = 0; i < 4; ++i)
    {
        // 254 is the length byte for a filler of 255 bytes, as it does not count itself. Four
        // fillers make 1,020 bytes, and the two bytes of the last item bring the total to 1,022.
        Bytes filler(255, 0);
        filler[0] = 254;
        filler[1] = 77;
        tail.insert(tail.end(), filler.begin(), filler.end());
    }
    tail.push_back(9);
    tail.push_back(200);
    ASSERT_EQ(1022u, tail.size());
    // The largest positive L, so that the declared length does not stop the walk and only the size
    // of the block can.
    r = Decode(tail, 0x7FFF);
    // Puts non-zero bytes into another field of the record and decodes again, so the flag is
    // tested against more than a record full of zeros.
    memset(r.szLastLocation, 0x5A, 8);
    r.byHasMapPoint = 0;
    terminal::AnalyseExternProtocol(&r);
    EXPECT_EQ(0, r.byHasMapPoint);
}

// ---------------------------------------------------------------------------
// Terminal commands and the subscription

TEST(TerminalCommand, PayloadBytes)
{
    Bytes ids = Cat({SimId("13800138000"), SimId("42")});
    Bytes data = {0xDE, 0xAD, 0xBE, 0xEF};
    Bytes out;
    ASSERT_EQ(terminal::TERMINAL_CMD_OK,
              terminal::BuildTerminalCommand(out, ids.data(), 2, data.data(), 4, nullptr, FRAME_MAX_PAYLOAD));
    // The count is written low byte first, as 2, 0. The ids follow at 8 bytes each, then a single
    // byte 1 and the data.
    EXPECT_EQ(Cat({Bytes{10, 0, 2, 0}, ids, Bytes{1}, data}), out);

    int packId = 0x01020304;
    ASSERT_EQ(terminal::TERMINAL_CMD_OK,
              terminal::BuildTerminalCommand(out, ids.data(), 2, data.data(), 4, &packId, FRAME_MAX_PAYLOAD));
    // The pack id goes between that byte and the data, low byte first. out is reused, so the
    // comparison also shows that the earlier contents were replaced.
    EXPECT_EQ(Cat({Bytes{10, 0, 2, 0}, ids, Bytes{1, 4, 3, 2, 1}, data}), out);

    unsigned char sub[terminal::GPS_SUBSCRIBE_BYTES];
    terminal::BuildGPSSubscribe(sub);
    // 1 + 24 + 8 = 33 bytes. The whole array is compared, so its size is checked too.
    EXPECT_EQ(Cat({Bytes{2}, Bytes(24, 0), Bytes(8, 0xFF)}), Bytes(sub, sub + sizeof sub));
}

TEST_F(TerminalData, SendGPSCommandRefusals)
{
    CTerminalSession s;
    Bytes ids = SimId("42");
    unsigned char data[4] = {1, 2, 3, 4};
    int packId = 7, result = 99;

    // A missing result pointer is refused as well; the return value 1 is then the only sign of it.
    EXPECT_EQ(1, s.SendGPSCommand(ids.data(), 1, data, 4, nullptr));
    struct Case
    {
        const char* name;
        unsigned char* ids;
        int count;
        unsigned char* data;
        int length;
        int expect;
    } cases[] = {
        {"count 0", ids.data(), 0, data, 4, -2},
        {"negative count", ids.data(), -1, data, 4, -2},
        {"no data", ids.data(), 1, nullptr, 4, -2},
        {"no ids", nullptr, 1, data, 4, -2},
        {"negative length", ids.data(), 1, data, -1, -2},
    };
    for (const Case& c : cases)
    {
        // 99 is none of the expected codes, so a call that leaves result untouched fails the
        // check. It is set again before each call for the same reason.
        result = 99;
        EXPECT_EQ(1, s.SendGPSCommand(c.ids, c.count, c.data, c.length, &result)) << c.name;
        EXPECT_EQ(c.expect, result) << c.name;
        result = 99;
        EXPECT_EQ(1, s.SendGPSCommand_PackID(c.ids, c.count, c.data, c.length, &result, &packId)) << c.name;
        EXPECT_EQ(c.expect, result) << c.name;
    }
    result = 99;
    // The pack id is required here: a null pointer is refused like the other bad arguments, not
    // treated as a command without an id.
    EXPECT_EQ(1, s.SendGPSCommand_PackID(ids.data(), 1, data, 4, &result, nullptr));
    EXPECT_EQ(-2, result);

    // Larger than one frame: refused before anything is built or sent.
    Bytes big(FRAME_MAX_PAYLOAD - 5 - 8 + 1, 0);
    result = 99;
    EXPECT_EQ(1, s.SendGPSCommand(ids.data(), 1, big.data(), (int)big.size(), &result));
    EXPECT_EQ(-3, result);
    result = 99;
    // One byte less fills the frame exactly. The return value 0 means that the command was
    // accepted; result tells what was sent.
    EXPECT_EQ(0, s.SendGPSCommand(ids.data(), 1, big.data(), (int)big.size() - 1, &result));
    EXPECT_EQ(0, result) << "fits, but no socket: nothing sent";
    result = 99;
    // The pack id adds 4 bytes, so data shortened by 4 is again one byte over the limit.
    EXPECT_EQ(1, s.SendGPSCommand_PackID(ids.data(), 1, big.data(), (int)big.size() - 4, &result, &packId));
    EXPECT_EQ(-3, result);
}

// ---------------------------------------------------------------------------
// On/off-line scan

namespace {
// Holds just the two members that ScanPass needs from a cursor: whether the last sweep has ended,
// and otherwise the key at which to go on.
struct Cursor
{
    bool bAtEnd;
    __int64 nNextID;
};
}  // namespace

TEST(TerminalScan, BatchSizesAndWalk)
{
    // The fleet sizes come in pairs around each change of batch size, such as 19 and 20 or 99 and
    // 100. A full pass visits one vehicle more than the batch, hence perPass.
    struct Case
    {
        size_t fleet;
        int batch;
        int perPass;
    } cases[] = {{19, 1, 2}, {20, 5, 6}, {99, 5, 6}, {100, 10, 11}, {499, 10, 11}, {500, 50, 51},
                 {4999, 50, 51}, {5000, 100, 101}};
    for (const Case& c : cases)
    {
        std::map<__int64, int*> fleet;
        static int dummy;
        // The keys are 1, 4, 7 and so on; the gaps keep a walk that counts keys upward from
        // passing as one that follows the map.
        for (size_t i = 0; i < c.fleet; ++i) fleet[(__int64)i * 3 + 1] = &dummy;
        int batch = terminal::ChooseScanBatchSize(fleet.size());
        EXPECT_EQ(c.batch, batch) << c.fleet;
        // A cursor at the end makes the next pass start with the first vehicle.
        Cursor cursor = {true, 0};
        size_t seen = 0;
        int passes = 0;
        do
        {
            int n = terminal::ScanPass(fleet, batch, cursor, [](int*) {}, [] { return true; });
            EXPECT_LE(n, c.perPass);
            if (!cursor.bAtEnd)
            {
                // Only the pass that ends the sweep may come up short.
                EXPECT_EQ(c.perPass, n) << c.fleet;
            }
            seen += n;
            ++passes;
        } while (!cursor.bAtEnd);
        EXPECT_EQ(c.fleet, seen) << "one sweep visits each vehicle once";
        // Rounds up: 19 vehicles at 2 a pass need (19 + 1) / 2 = 10 passes, the last one with a
        // single vehicle.
        EXPECT_EQ((int)((c.fleet + c.perPass - 1) / c.perPass), passes);
    }

    // The cursor is a key: vehicles added or a map emptied between passes
    // leave it valid, and a stopped scan visits nothing.
    std::map<__int64, int*> fleet;
    static int v;
    for (__int64 id : {10, 20, 30, 40}) fleet[id] = &v;
    Cursor cursor = {true, 0};
    std::vector<__int64> order;
    auto visit = [&](int*) {};
    terminal::ScanPass(fleet, 1, cursor, visit, [] { return true; });
    // Batch 1 visits two vehicles, 10 and 20, and stores the key of the next one.
    EXPECT_EQ(30, cursor.nNextID);
    // The stored key 30 is now gone, so the pass goes on at the next higher key, 40. Vehicle 25
    // lies behind the cursor and is not visited in this sweep.
    fleet[25] = &v;
    fleet.erase(30);
    EXPECT_EQ(1, terminal::ScanPass(fleet, 1, cursor, visit, [] { return true; }));  // 40, then the end
    EXPECT_TRUE(cursor.bAtEnd);
    fleet.clear();
    EXPECT_EQ(0, terminal::ScanPass(fleet, 1, cursor, visit, [] { return true; }));
    fleet[1] = &v;
    // The last argument is asked before the first visit, so a scan that must stop does not touch
    // even one vehicle.
    EXPECT_EQ(0, terminal::ScanPass(fleet, 1, cursor, visit, [] { return false; }));
}

namespace {
// The session's clock, shifted from the real one: vehicles' last data times
// are taken from it, while IsClosed compares with the real time.
__int64 g_clockShiftSeconds = 0;

// A vehicle that counts the scan's visits: each visit is one more walk of the
// scan over the fleet.
class ScannedBus : public CBaseBusInfo
{
public:
    // Atomic because the scan thread counts here while the test thread reads.
    std::atomic<int> visits{0};
    STDMETHODIMP IsClosed(unsigned char* closed) override
    {
        ++visits;
        return CBaseBusInfo::IsClosed(closed);
    }
};
void ShiftedClock(SYSTEMTIME* st)
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime;
    u.HighPart = ft.dwHighDateTime;
    // FILETIME counts steps of 100 ns, 10,000,000 to a second. A negative shift works too: the
    // unsigned addition wraps to the earlier time.
    u.QuadPart += g_clockShiftSeconds * 10000000LL;
    ft.dwLowDateTime = u.LowPart;
    ft.dwHighDateTime = u.HighPart;
    FILETIME local;
    // The shift is added in UTC and the result is then turned into local time, so st receives a
    // local clock reading.
    FileTimeToLocalFileTime(&ft, &local);
    FileTimeToSystemTime(&local, st);
}
}  // namespace

TEST_F(TerminalData, ScanReportsOffLineAfter1800SilentSecondsAndOnLineAgain)
{
    CTerminalSession s;
    CBaseBusInfo* quiet = s.AddBus(1, "101", 1, BUS_STATE_ONLINE);
    ScannedBus* fresh = new ScannedBus;
    s.AddBus(2, "102", 1, BUS_STATE_ONLINE, fresh);
    CBaseBusInfo* dormant = s.AddBus(3, "103", 1, BUS_STATE_ONLINE);
    CBaseLoginInfo::SetClock(&ShiftedClock);

    // 5 seconds past the limit of 1800, so the vehicle is already overdue when the scan first
    // looks at it.
    g_clockShiftSeconds = -1805;   // the pack arrived 1805 s ago
    s.Feed6(Cmd6("101", 0x20, GpsData(MakePack(10, 10, 300))));
    // Silent as long, but dormant (IsClosed 2): that counts as on-line.
    Bytes dormancy = Item(6, {42, 2, 0, 1});
    s.Feed6(Cmd6("103", 0x20, GpsData(MakePack(10, 10, 300), &dormancy)));
    // Leaves 100 seconds to the limit, far more than the waits below can use up, so this vehicle
    // stays on-line during the test.
    g_clockShiftSeconds = -1700;
    s.Feed6(Cmd6("102", 0x20, GpsData(MakePack(10, 10, 300))));

    // The scan thread runs its passes once the download has completed.
    s.m_byDownFlags[0] = 1;
    s.m_byDownFlags[1] = 1;
    ASSERT_TRUE(s.WaitOnOff(1, 5000));
    // two more walks of the scan: a repeated or further change would be reported by then
    const int visits = fresh->visits;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fresh->visits >= visits + 2; }, 5000));
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ASSERT_EQ(1u, s.onOff.size());
        // The vehicle's id and the state it changed to; the last two values both hold the state
        // before the change.
        EXPECT_EQ((std::vector<int>{1, BUS_STATE_OFFLINE, BUS_STATE_ONLINE, BUS_STATE_ONLINE}), s.onOff[0]);
    }
    EXPECT_EQ(BUS_STATE_OFFLINE, quiet->m_nOnlineStatus);
    // Going off-line clears the speed of the stored pack, which arrived as 300. The on-line and
    // the dormant vehicle below keep theirs.
    EXPECT_EQ(0, quiet->GetOriginLastGPSPack()->nSpeed);
    EXPECT_EQ(300, fresh->GetOriginLastGPSPack()->nSpeed);
    unsigned char closed = 0;
    dormant->IsClosed(&closed);
    EXPECT_EQ(2, closed);
    EXPECT_EQ(BUS_STATE_ONLINE, dormant->m_nOnlineStatus);
    EXPECT_EQ(300, dormant->GetOriginLastGPSPack()->nSpeed);

    g_clockShiftSeconds = 0;
    // A pack with the present time ends the silence, and the vehicle is reported in the other
    // direction.
    s.Feed6(Cmd6("101", 0x20, GpsData(MakePack(10, 10, 300))));
    ASSERT_TRUE(s.WaitOnOff(2, 5000));
    // The scan thread is still running and may add to onOff. The lock is declared after the
    // session, so it is released before the session is destroyed.
    std::lock_guard<std::mutex> lock(s.mutex);
    EXPECT_EQ((std::vector<int>{1, BUS_STATE_ONLINE, BUS_STATE_OFFLINE, BUS_STATE_OFFLINE}), s.onOff[1]);
}

TEST_F(TerminalData, SubscriptionAndReplyFramesReachTheirCallbacks)
{
    CTerminalSession s;
    // Cleared first, so that the 1 read below must come from the reply to command 224.
    s.m_bGPSSubscribed = 0;
    Bytes f = Frame(224, 3, {});
    EXPECT_TRUE(s.DispatchTerminalFrame(f.data(), (int)f.size()));
    EXPECT_EQ(1, s.m_bGPSSubscribed.load());
    f = Frame(7, 2, {5, 6});
    EXPECT_TRUE(s.DispatchTerminalFrame(f.data(), (int)f.size()));
    f = Frame(55, 0, {1});
    EXPECT_TRUE(s.DispatchTerminalFrame(f.data(), (int)f.size()));
    f = Frame(57, 0, {1});
    // A command that is not one of the terminal commands returns false and must leave the reply
    // lists as they are.
    EXPECT_FALSE(s.DispatchTerminalFrame(f.data(), (int)f.size()));
    ASSERT_EQ(1u, s.searchReplies.size());
    EXPECT_EQ(3, s.searchReplies[0]);
    ASSERT_EQ(1u, s.commandReplies.size());
    EXPECT_EQ(2, s.commandReplies[0].first);
    EXPECT_EQ(Bytes({5, 6}), s.commandReplies[0].second);
}

namespace {
// A clock that moves one second per reading and counts its readings.
int g_clockReads = 0;
void CountingClock(SYSTEMTIME* st)
{
    memset(st, 0, sizeof *st);
    st->wYear = 2026;
    st->wMonth = 12;
    st->wDay = 14;
    st->wHour = 8;
    // The seconds are the number of the reading, starting at 1, so a stored time tells which
    // reading it came from. More than 59 readings would no longer make a valid time.
    st->wSecond = (WORD)(++g_clockReads);
}
// Builds the frame as it travels on the wire and copies it out, because the bytes belong to the
// local pack.
Bytes Escaped(const Bytes& payload)
{
    CClientPack pack;
    int n = pack.BuildFrame(6, 0, payload.data(), (int)payload.size());
    return Bytes(pack.GetData(), pack.GetData() + n);
}
}  // namespace

TEST_F(TerminalData, FramesOfOneReadShareOneArrivalTime)
{
    CTerminalSession s;
    const char* sims[] = {"201", "202", "203", "204", "205"};
    CBaseBusInfo* bus[5];
    for (int i = 0; i < 5; ++i) bus[i] = s.AddBus(i + 1, sims[i]);
    Bytes frames[5];
    // Each pack has its own speed, 100 to 104, which shows later that every frame reached the
    // right vehicle.
    for (int i = 0; i < 5; ++i) frames[i] = Escaped(Cmd6(sims[i], 0x20, GpsData(MakePack(10, 10, (short)(100 + i)))));
    // The count starts at 0 just before the clock is installed, so the first read of frames gets
    // second 1.
    g_clockReads = 0;
    CBaseLoginInfo::SetClock(&CountingClock);

    // Each read is the bytes one socket read hands on; the fourth frame is
    // split across reads 1 and 3, and read 2 completes no frame.
    const size_t half = frames[3].size() / 2;
    Bytes read1 = Cat({frames[0], frames[1], frames[2], Bytes(frames[3].begin(), frames[3].begin() + 2)});
    Bytes read2(frames[3].begin() + 2, frames[3].begin() + half);
    Bytes read3 = Cat({Bytes(frames[3].begin() + half, frames[3].end()), frames[4]});
    struct Case
    {
        const Bytes* bytes;
        int frames;
        int clockReads;   // after this read
    } cases[] = {{&read1, 3, 1}, {&read2, 0, 1}, {&read3, 2, 2}};
    // Both live across the three reads; the queue holds the start of the split frame until the
    // rest arrives.
    CByteQueue queue;
    CFrameWorkBuffer work;
    for (const Case& c : cases)
    {
        queue.Append(c.bytes->data(), (int)c.bytes->size());
        EXPECT_EQ(c.frames, s.ReadFramesOfOneRead(queue, work));
        EXPECT_EQ(c.clockReads, g_clockReads);
    }
    // The fourth frame began in read 1 but has second 2: the read that completes a frame sets its
    // arrival time.
    const int expectedSecond[5] = {1, 1, 1, 2, 2};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(100 + i, bus[i]->GetOriginLastGPSPack()->nSpeed) << sims[i];
        EXPECT_EQ(expectedSecond[i], bus[i]->m_tmLastData.wSecond) << sims[i];
    }
    EXPECT_EQ(5u, s.gps.size());
}
