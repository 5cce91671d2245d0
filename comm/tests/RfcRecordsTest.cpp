// The record classes of the remote calls: byte-exact encodings, round trips
// of every record kind, version-dependent fields, copies that outlive their
// source, and the rules some readers apply on their own.
#include "RfcRecordsTestSupport.h"

#include "rfc/alarm/AlarmConfigRecords.h"
#include "rfc/alarm/AlarmEventRecords.h"
#include "rfc/client/ClientRecords.h"
#include "rfc/gov/GovRecords.h"
#include "rfc/mymap/MyMapRecords.h"

#include <functional>
#include <memory>

using namespace rfctest;

namespace {

// Filled, written (parameter version 1, so every extension field travels),
// read back into a fresh record: every field equal and every byte consumed.
// Copies and assignments of a heap record outlive it, and write the same bytes.
template <class T>
void RoundTripAndCopy(int seed)
{
    // src stays alive as the reference for every comparison. The heap record is filled from the
    // same seed and therefore holds the same values.
    T src;
    Fill(src, seed);
    Bytes bytes = WriteRecord(src, 1);
    T back;
    EXPECT_TRUE(ReadRecord(back, bytes, 1));
    EXPECT_EQ(Dump(src), Dump(back));

    // The original lives on the heap so that it can be destroyed before its copies are looked at.
    // A copy that still shared a buffer or an entry with it would be left pointing at freed
    // memory.
    std::unique_ptr<T> heap(new T);
    Fill(*heap, seed);
    T copy(*heap);
    // Default-constructed first, so that the next line runs the assignment operator and not the
    // copy constructor again.
    T assigned;
    assigned = *heap;
    heap.reset();
    EXPECT_EQ(Dump(src), Dump(copy));
    EXPECT_EQ(Dump(src), Dump(assigned));
    // Writing the copy goes through the record's own writer, which covers the wire fields
    // independently of what Dump prints.
    EXPECT_EQ(bytes, WriteRecord(copy, 1));
}

// Every instantiation of RoundTripAndCopy has the same signature, so a plain function pointer is
// enough to put the different record types into one table.
struct RecordCase
{
    const char* name;
    void (*run)(int seed);
};

}  // namespace

// A new record kind gets its round-trip and deep-copy checks from a single row here, provided the
// test support can fill and dump it.
TEST(RfcRecords, EveryRecordKindRoundTripsAndCopiesDeep)
{
    const RecordCase cases[] = {
        {"CAlarmItem", &RoundTripAndCopy<RFCAlarm::CAlarmItem>},
        {"CAlarmComItem", &RoundTripAndCopy<RFCAlarm::CAlarmComItem>},
        {"CAlarmSwitchSet", &RoundTripAndCopy<RFCAlarm::CAlarmSwitchSet>},
        {"CAlarmCustomClass", &RoundTripAndCopy<RFCAlarm::CAlarmCustomClass>},
        {"CAlarmTimeItem", &RoundTripAndCopy<RFCAlarm::CAlarmTimeItem>},
        {"CAlarmTimeSet", &RoundTripAndCopy<RFCAlarm::CAlarmTimeSet>},
        {"CAlarmSetConfig", &RoundTripAndCopy<RFCAlarm::CAlarmSetConfig>},
        {"CAlarmAreaConfig", &RoundTripAndCopy<RFCAlarm::CAlarmAreaConfig>},
        {"CAlarmLineConfig", &RoundTripAndCopy<RFCAlarm::CAlarmLineConfig>},
        {"CAlarmAreaSet", &RoundTripAndCopy<RFCAlarm::CAlarmAreaSet>},
        {"CAlarmLineSet", &RoundTripAndCopy<RFCAlarm::CAlarmLineSet>},
        {"CAlarmCarSet", &RoundTripAndCopy<RFCAlarm::CAlarmCarSet>},
        {"CAlarmSet", &RoundTripAndCopy<RFCAlarm::CAlarmSet>},
        {"CAlarmInfo", &RoundTripAndCopy<RFCAlarm::CAlarmInfo>},
        {"CAlarmViewRecord", &RoundTripAndCopy<RFCAlarm::CAlarmViewRecord>},
        {"CAlarmHandleRecord", &RoundTripAndCopy<RFCAlarm::CAlarmHandleRecord>},
        {"CAlarmSubmitLog", &RoundTripAndCopy<RFCAlarm::CAlarmSubmitLog>},
        {"CRespAlarmID", &RoundTripAndCopy<RFCAlarm::CRespAlarmID>},
        {"CGovInfo", &RoundTripAndCopy<RFCGov::CGovInfo>},
        {"CGovPlatformQueryMsgAck", &RoundTripAndCopy<RFCGov::CGovPlatformQueryMsgAck>},
        {"CAlarmSupervisionAck", &RoundTripAndCopy<RFCGov::CAlarmSupervisionAck>},
        {"COilBoxParam", &RoundTripAndCopy<RFCClient2::COilBoxParam>},
        {"CFunCodeParam", &RoundTripAndCopy<RFCClient2::CFunCodeParam>},
        {"CHistoryFileQueryParam", &RoundTripAndCopy<RFCClient2::CHistoryFileQueryParam>},
        {"CHistoryDataQueryParam", &RoundTripAndCopy<RFCClient2::CHistoryDataQueryParam>},
        {"CHistoryFileRespParam", &RoundTripAndCopy<RFCClient2::CHistoryFileRespParam>},
        {"CHistoryDataRespParam", &RoundTripAndCopy<RFCClient2::CHistoryDataRespParam>},
        {"CClientParam", &RoundTripAndCopy<RFCClient2::CClientParam>},
        {"CMyMapIDAndGUID", &RoundTripAndCopy<RFCMyMap::CMyMapIDAndGUID>},
        {"CMyMapClassTypeItem", &RoundTripAndCopy<RFCMyMap::CMyMapClassTypeItem>},
        {"CMyMapLayerItem", &RoundTripAndCopy<RFCMyMap::CMyMapLayerItem>},
        {"CMyMapDetailItem", &RoundTripAndCopy<RFCMyMap::CMyMapDetailItem>},
        {"CMyMapLineSectionItem", &RoundTripAndCopy<RFCMyMap::CMyMapLineSectionItem>},
        {"CMyMapLineKeyPointItem", &RoundTripAndCopy<RFCMyMap::CMyMapLineKeyPointItem>},
        {"CMyMapPointLineItem", &RoundTripAndCopy<RFCMyMap::CMyMapPointLineItem>},
    };
    for (const RecordCase& c : cases) {
        // The helper's failures all point at the same template lines; the trace adds which record
        // type was running.
        SCOPED_TRACE(c.name);
        c.run(3);
    }
}

// A round trip cannot notice a writer and reader that are wrong in the same way, such as two
// fields swapped in both. These fixtures compare with bytes spelled out by hand, so they hold the
// format itself in place.
TEST(RfcRecords, ByteExactEncodings)
{
    // One fixed moment for all fixtures. The lambdas capture it by reference and run inside this
    // test, while it is still alive.
    const CTime t(2024, 5, 6, 7, 8, 9);
    // The record is built and written only when write is called; the expected bytes are put
    // together independently of the record classes.
    struct Fixture
    {
        const char* name;
        std::function<Bytes()> write;
        Bytes expected;
    };
    const Fixture fixtures[] = {
        {"CAlarmItem: 17 fields, names as the server knows them",
         [&] {
             RFCAlarm::CAlarmItem r;
             // Nearly every field gets its own value, so exchanged fields change the bytes. Rank,
             // type and the flags take one byte each, while CustomClassID is a full int32: -1
             // becomes FF FF FF FF.
             r.ID = 1; r.AlarmNo = 2; r.AlarmCode = "A1"; r.AlarmName = "Speed"; r.AlarmRank = 3; r.AlarmType = 4;
             r.WarnSound = "w.wav"; r.Source = 5; r.Attribute = ""; r.HandleType = 6; r.IsSetToEnd = 7;
             r.IsAlarm = 8; r.IsArea = 9; r.IsLine = 10; r.IsGeneral = 11; r.CustomClassID = -1; r.IsRegionOpen = 12;
             return WriteRecord(r);
         },
         LE().i32(1).i32(2).str("A1").str("Speed").u8(3).u8(4).str("w.wav").u8(5).str("").u8(6).u8(7).u8(8).u8(9)
             .u8(10).u8(11).i32(-1).u8(12).b},
        {"CAlarmSet with empty sequences: six fields and four zero counts",
         [&] {
             RFCAlarm::CAlarmSet r;
             // The sequences stay empty, yet each still writes its int32 count, so the record ends
             // in 16 zero bytes.
             r.AlarmSetID = 77; r.F2 = 2; r.F3 = "rule"; r.F4 = 4; r.F5 = 5; r.F6 = "x";
             return WriteRecord(r);
         },
         LE().i32(77).i32(2).str("rule").u8(4).i32(5).str("x").i32(0).i32(0).i32(0).i32(0).b},
        {"CAlarmCarSet: the local member does not travel",
         [&] {
             RFCAlarm::CAlarmCarSet r;
             // 999 is missing from the expected bytes; a writer that sent the local member would
             // lengthen the record.
             r.LocalValue = 999; r.F1 = 1; r.F2 = 2; r.AlarmSetID = 3; r.F4 = t;
             return WriteRecord(r);
         },
         LE().i32(1).u8(2).i32(3).time(t).b},
        {"CAlarmHandleRecord, version 0: eight base fields",
         [&] {
             RFCAlarm::CAlarmHandleRecord r;
             // The first value needs more than 32 bits and is written as 89 67 45 23 01 00 00 00,
             // so a field cut to four bytes would be noticed.
             r.F1 = 0x123456789LL; r.F2 = -2; r.F3 = 3; r.F4 = "op"; r.F5 = 5; r.F6 = t; r.F7 = "note"; r.F8 = 8;
             // The extension fields are set even though version 0 omits them, which shows that the
             // version decides what is written and not whether a field holds something.
             r.F9 = "ext"; r.F10 = t; r.F11 = 11; r.F12 = 12; r.F13 = 13; r.F14 = 14;
             return WriteRecord(r, 0);
         },
         LE().i64(0x123456789LL).i64(-2).u8(3).str("op").i32(5).time(t).str("note").u8(8).b},
        {"CAlarmHandleRecord, version 1: then the six extension fields",
         [&] {
             RFCAlarm::CAlarmHandleRecord r;
             // The same values as in the version 0 fixture, so the two expected encodings differ
             // only in the six fields added at the end.
             r.F1 = 0x123456789LL; r.F2 = -2; r.F3 = 3; r.F4 = "op"; r.F5 = 5; r.F6 = t; r.F7 = "note"; r.F8 = 8;
             r.F9 = "ext"; r.F10 = t; r.F11 = 11; r.F12 = 12; r.F13 = 13; r.F14 = 14;
             return WriteRecord(r, 1);
         },
         LE().i64(0x123456789LL).i64(-2).u8(3).str("op").i32(5).time(t).str("note").u8(8)
             .str("ext").time(t).u8(11).u8(12).i32(13).i32(14).b},
        {"CRFCVector<CAlarmViewRecord>, version 1: count 2 and two eight-field records",
         [&] {
             CRFCVector<RFCAlarm::CAlarmViewRecord> v;
             RFCAlarm::CAlarmViewRecord r;
             r.F1 = 1; r.F2 = 2; r.F3 = t; r.F4 = "a"; r.F5 = 5; r.F6 = "b"; r.F7 = t; r.F8 = 8;
             // The same record twice: the vector writes one count and then its elements back to
             // back, and the version given to the vector has to reach each of them.
             v.m_vData.push_back(r);
             v.m_vData.push_back(r);
             return WriteRecord(v, 1);
         },
         LE().i32(2).i64(1).i64(2).time(t).str("a").i32(5).str("b").time(t).i32(8)
             .i64(1).i64(2).time(t).str("a").i32(5).str("b").time(t).i32(8).b},
        {"CGovPlatformQueryMsgAck default: its two times are the time value 0",
         [&] {
             // Nothing is assigned, so the constructor's defaults are what gets written. Times
             // that defaulted to the current moment would make these bytes change from run to run.
             RFCGov::CGovPlatformQueryMsgAck r;
             return WriteRecord(r);
         },
         LE().i32(0).i32(0).i32(0).str("").i32(0).i32(0).time(CTime(0)).time(CTime(0)).i32(0).str("").str("").i32(0).b},
        {"CAlarmSupervisionAck: a 16-bit fifth field and a byte",
         [&] {
             RFCGov::CAlarmSupervisionAck r;
             // The negative value takes two bytes here, FE FF. Written as an int32 it would push
             // every later field two bytes back.
             r.F1 = 1; r.F2 = 2; r.F3 = 3; r.F4 = "s"; r.F5 = -2; r.F6 = 6; r.F7 = "t"; r.F8 = 8; r.F9 = t;
             r.F10 = 10; r.F11 = "u"; r.F12 = 12; r.F13 = "v";
             return WriteRecord(r);
         },
         LE().i32(1).i32(2).i32(3).str("s").i16(-2).i32(6).str("t").u8(8).time(t).i32(10).str("u").i32(12).str("v").b},
        {"COilBoxParam with two entries: 4 int32, count 2, six int32",
         [&] {
             RFCClient2::COilBoxParam r;
             r.F1 = 1; r.F2 = 2; r.F3 = 3; r.F4 = 4;
             RFCClient2::COilBoxParamItem e;
             e.F1 = 5; e.F2 = 6; e.F3 = 7;
             r.Entries.push_back(e);
             // The entry variable is reused, which works because push_back stored a copy of the
             // first one.
             e.F1 = 8; e.F2 = 9; e.F3 = 10;
             r.Entries.push_back(e);
             return WriteRecord(r);
         },
         LE().i32(1).i32(2).i32(3).i32(4).i32(2).i32(5).i32(6).i32(7).i32(8).i32(9).i32(10).b},
        {"CFunCodeParam: a named video channel",
         [&] {
             RFCClient2::CFunCodeParam r;
             r.ChannelID = 11; r.VehicleID = 22; r.SecondID = 33; r.ChannelName = "front"; r.ParamText = "DEV9:2";
             return WriteRecord(r);
         },
         LE().i32(11).i32(22).i32(33).str("front").str("DEV9:2").b},
        {"CHistoryDataRespParam with a 3-byte block",
         [&] {
             RFCClient2::CHistoryDataRespParam r;
             r.F1 = 4;
             // The block needs its size before the bytes are stored through GetAt. On the wire it
             // is an int32 count of 3 followed by the raw bytes.
             r.Block.SetSize(3);
             *r.Block.GetAt(0) = 0xAA; *r.Block.GetAt(1) = 0xBB; *r.Block.GetAt(2) = 0xCC;
             return WriteRecord(r);
         },
         LE().i32(4).i32(3).u8(0xAA).u8(0xBB).u8(0xCC).b},
        {"CMyMapLineSectionItem: field 6 is one byte, the local value does not travel",
         [&] {
             RFCMyMap::CMyMapLineSectionItem r;
             // The local value 6 has no counterpart in the expected bytes, where the 64-bit ID is
             // followed directly by the first text.
             r.ID = 5; r.LocalValue = 6; r.F2 = "a"; r.F3 = "b"; r.F4 = 4; r.F5 = 5; r.F6 = 7; r.F7 = 8; r.F8 = 9;
             r.F9 = "c"; r.F10 = 10; r.F11 = 11; r.F12 = 12; r.F13 = 13;
             return WriteRecord(r);
         },
         LE().i64(5).str("a").str("b").i32(4).i32(5).u8(7).i32(8).i32(9).str("c").i32(10).i32(11).i32(12).i32(13).b},
        {"CMyMapIDAndGUID",
         [&] {
             RFCMyMap::CMyMapIDAndGUID r;
             // A negative ID must fill all eight bytes: -7 is F9 followed by seven FF.
             r.ID = -7; r.GuidText = "{G}";
             return WriteRecord(r);
         },
         LE().i64(-7).str("{G}").b},
    };
    for (const Fixture& f : fixtures) {
        Bytes actual = f.write();
        // Compared as hex text so that a mismatch can be read in the log. An expectation, not an
        // assertion, so the remaining fixtures still run.
        EXPECT_EQ(Hex(f.expected), Hex(actual)) << f.name;
    }
}

// Both types are filled from the same seed, so equal bytes mean equal field order and widths. A
// layout change in one of them has to be made in the other as well.
TEST(RfcRecords, AreaAndLineConfigsShareTheirBytes)
{
    RFCAlarm::CAlarmAreaConfig area;
    RFCAlarm::CAlarmLineConfig line;
    Fill(area, 40);
    Fill(line, 40);
    EXPECT_EQ(WriteRecord(area), WriteRecord(line));
}

// Reading an alarm set overwrites the set ID inside each of its vehicle settings with the set's
// own ID; writing does not. The test uses 41 and 42 in a set numbered 500 to tell the two apart.
TEST(RfcRecords, VehicleSettingsNameTheirSetOnlyInsideASet)
{
    RFCAlarm::CAlarmSet set;
    set.AlarmSetID = 500;
    RFCAlarm::CAlarmCarSet car;
    car.F1 = 1;
    car.AlarmSetID = 41;
    set.CarSets.push_back(car);
    // The first setting was copied into the set, so changing car now affects only the second one.
    car.AlarmSetID = 42;
    set.CarSets.push_back(car);

    Bytes bytes = WriteRecord(set);
    // Written unchanged: the last record ends with field 3 (42) and a 7-byte time.
    Bytes tail = LE().i32(42).time(CTime()).b;
    // Must stop the test if it fails, since the next line steps back from the end by the size of
    // the tail.
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(tail, Bytes(bytes.end() - tail.size(), bytes.end()));

    RFCAlarm::CAlarmSet back;
    ASSERT_TRUE(ReadRecord(back, bytes));
    // The count is asserted first; with an empty sequence the loop below would pass without
    // checking anything.
    ASSERT_EQ(2u, back.CarSets.size());
    for (const RFCAlarm::CAlarmCarSet& c : back.CarSets)
        EXPECT_EQ(500, c.AlarmSetID);

    // The same settings read through a vector keep what was written.
    CRFCVector<RFCAlarm::CAlarmCarSet> sent;
    // Taken from the original set and not from the one read back. It still holds 41 and 42,
    // because writing left the source unchanged.
    sent.m_vData.assign(set.CarSets.begin(), set.CarSets.end());
    CRFCVector<RFCAlarm::CAlarmCarSet> got;
    ASSERT_TRUE(ReadRecord(got, WriteRecord(sent)));
    ASSERT_EQ(2u, got.m_vData.size());
    EXPECT_EQ(41, got.m_vData[0].AlarmSetID);
    EXPECT_EQ(42, got.m_vData[1].AlarmSetID);
}

// Local members belong to the object, not to the format: copying and assigning carry them over,
// while reading neither sets nor resets them.
TEST(RfcRecords, LocalMembersSurviveCopiesButNotTheWire)
{
    RFCAlarm::CAlarmCarSet car;
    car.LocalValue = 1234;
    RFCAlarm::CAlarmCarSet carCopy(car);
    EXPECT_EQ(1234, carCopy.LocalValue);
    RFCAlarm::CAlarmCarSet carRead;
    // A preset value that is neither the sender's 1234 nor 0, so both a transmitted member and one
    // reset by the reader would be noticed.
    carRead.LocalValue = -1;
    ASSERT_TRUE(ReadRecord(carRead, WriteRecord(car)));
    EXPECT_EQ(-1, carRead.LocalValue);   // the reading side keeps its own

    RFCMyMap::CMyMapDetailItem detail;
    // The low 32 bits of this value are zero, so an assignment that went through a 32-bit integer
    // would leave 0.
    detail.LocalValue = 0x500000000LL;
    RFCMyMap::CMyMapDetailItem assigned;
    assigned = detail;
    EXPECT_EQ(0x500000000LL, assigned.LocalValue);
    RFCMyMap::CMyMapDetailItem detailRead;
    detailRead.LocalValue = 9;
    ASSERT_TRUE(ReadRecord(detailRead, WriteRecord(detail)));
    EXPECT_EQ(9, detailRead.LocalValue);
}

TEST(RfcRecords, VersionZeroLeavesTheExtensionFieldsAlone)
{
    RFCAlarm::CAlarmHandleRecord sent;
    Fill(sent, 9);
    Bytes v0 = WriteRecord(sent, 0);
    Bytes v1 = WriteRecord(sent, 1);
    EXPECT_LT(v0.size(), v1.size());
    // Version 1 only adds bytes at the end of this record. A change that moved a base field behind
    // an extension field would break this prefix.
    EXPECT_EQ(v0, Bytes(v1.begin(), v1.begin() + v0.size()));

    RFCAlarm::CAlarmHandleRecord fresh;
    ASSERT_TRUE(ReadRecord(fresh, v0, 0));
    // Only the base fields are compared, because the sender's extension fields were filled and the
    // receiver's must still be at their defaults.
    EXPECT_EQ(Dump(sent, false), Dump(fresh, false));
    EXPECT_EQ("", fresh.F9);
    EXPECT_EQ(0, fresh.F10.GetTime());
    EXPECT_EQ(0, fresh.F11);
    EXPECT_EQ(0, fresh.F12);
    EXPECT_EQ(0, fresh.F13);
    EXPECT_EQ(0, fresh.F14);

    // Read with the other version, the stream is misread: it does not end where it should.
    RFCAlarm::CAlarmViewRecord view;
    Fill(view, 2);
    RFCAlarm::CAlarmViewRecord wrong;
    EXPECT_THROW(ReadRecord(wrong, WriteRecord(view, 0), 1), rfc_exception);
}

// The readers append to a sequence in the order of the stream and do not clear it first, so code
// that reuses a record has to empty its sequences before reading.
TEST(RfcRecords, SequencesAppendAndKeepTheirOrder)
{
    RFCAlarm::CAlarmTimeSet set;
    Fill(set, 1);
    RFCAlarm::CAlarmTimeItem third;
    Fill(third, 70);
    set.TimeItems.push_back(third);
    // Fill put two items into the set, so the one pushed here is the third.
    ASSERT_EQ(3u, set.TimeItems.size());
    RFCAlarm::CAlarmTimeSet back;
    ASSERT_TRUE(ReadRecord(back, WriteRecord(set)));
    EXPECT_EQ(Dump(set), Dump(back));

    // Reading into a record that already holds entries appends.
    RFCClient2::COilBoxParam oil;
    Fill(oil, 5);
    RFCClient2::COilBoxParam into;
    // One entry exists beforehand. Reading two more gives 3, and the second entry of the source
    // ends up at index 2.
    into.Entries.resize(1);
    ASSERT_TRUE(ReadRecord(into, WriteRecord(oil)));
    ASSERT_EQ(3u, into.Entries.size());
    EXPECT_EQ(Dump(oil.Entries[1]), Dump(into.Entries[2]));
}

// A count comes from the stream and may promise more than follows. The readers must answer with
// rfc_exception; returning false would not satisfy this test, since the lambdas drop the return
// value.
TEST(RfcRecords, CountsBeyondTheDataFailBeforeAllocating)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        // The bytes are passed in so that short rows can spell them out. The last row ignores them
        // and builds its own, because it needs a complete item to cut.
        std::function<void(const Bytes&)> read;
    } cases[] = {
        {"time set with 0xFFFFFFFF items", LE().i32(1).i32(2).i32(3).str("").u8(0).time(CTime()).time(CTime()).str("")
                                               .i32(9).i32(-1).b,
         [](const Bytes& b) { RFCAlarm::CAlarmTimeSet r; ReadRecord(r, b); }},
        {"alarm set with a config count of a million", LE().i32(1).i32(2).str("").u8(0).i32(5).str("").i32(1000000).b,
         [](const Bytes& b) { RFCAlarm::CAlarmSet r; ReadRecord(r, b); }},
        {"oil box with two entries promised, one present", LE().i32(1).i32(2).i32(3).i32(4).i32(2).i32(5).i32(6).i32(7).b,
         [](const Bytes& b) { RFCClient2::COilBoxParam r; ReadRecord(r, b); }},
        {"history block longer than the data", LE().i32(1).i32(100).u8(1).b,
         [](const Bytes& b) { RFCClient2::CHistoryFileRespParam r; ReadRecord(r, b); }},
        {"point-line item cut inside its key points", Bytes(),
         [](const Bytes&) {
             RFCMyMap::CMyMapPointLineItem item;
             Fill(item, 4);
             Bytes b = WriteRecord(item);
             // Dropping three bytes damages only the very end of the item, so everything before it
             // still reads normally and the failure comes from the last sequence.
             b.resize(b.size() - 3);
             RFCMyMap::CMyMapPointLineItem r;
             ReadRecord(r, b);
         }},
    };
    for (const Case& c : cases)
        EXPECT_THROW(c.read(c.bytes), rfc_exception) << c.name;
}

// Each round changes one field of a fresh copy, so a field that Compare forgets makes exactly its
// own round fail.
TEST(RfcRecords, CompareCatchesAnyOneFieldChange)
{
    RFCAlarm::CAlarmComItem base;
    Fill(base, 20);
    // Given a known spelling so that the change to "alpha" below differs in case alone; a
    // comparison that ignored case would miss it.
    base.F5 = "Alpha";
    RFCAlarm::CAlarmComItem same(base);
    EXPECT_TRUE(base.Compare(&same));
    EXPECT_TRUE(same.Compare(&base));

    // One change per field, in field order. The failure message counts along with this list, so a
    // new entry belongs at its field's position.
    const std::function<void(RFCAlarm::CAlarmComItem&)> changes[] = {
        [](RFCAlarm::CAlarmComItem& r) { r.F1++; },  [](RFCAlarm::CAlarmComItem& r) { r.F2++; },
        [](RFCAlarm::CAlarmComItem& r) { r.F3++; },  [](RFCAlarm::CAlarmComItem& r) { r.F4++; },
        [](RFCAlarm::CAlarmComItem& r) { r.F5 = "alpha"; },   // one letter's case
        [](RFCAlarm::CAlarmComItem& r) { r.F6++; },  [](RFCAlarm::CAlarmComItem& r) { r.F7 += "x"; },
        [](RFCAlarm::CAlarmComItem& r) { r.F8 = ""; }, [](RFCAlarm::CAlarmComItem& r) { r.F9++; },
        [](RFCAlarm::CAlarmComItem& r) { r.F10++; }, [](RFCAlarm::CAlarmComItem& r) { r.F11++; },
        [](RFCAlarm::CAlarmComItem& r) { r.F12++; }, [](RFCAlarm::CAlarmComItem& r) { r.F13++; },
        [](RFCAlarm::CAlarmComItem& r) { r.F14++; },
    };
    int field = 1;
    for (const auto& change : changes) {
        // Copied anew from base each time; otherwise an earlier change would hide a later field
        // that is not compared.
        RFCAlarm::CAlarmComItem other(base);
        change(other);
        EXPECT_FALSE(base.Compare(&other)) << "field " << field;
        ++field;
    }
}

// Pins the values a new item starts with, which are also what gets sent when a caller sets
// nothing.
TEST(RfcRecords, MyMapDefaults)
{
    RFCMyMap::CMyMapPointLineItem item;
    EXPECT_EQ(1, item.F3);
    EXPECT_EQ(30, item.F14);
    EXPECT_EQ(13762560, item.F24);
    EXPECT_EQ(100000, item.F34);
    EXPECT_EQ(2, item.F46);
    // The default is the time of construction, so the bytes of a new item differ between runs and
    // only their end is compared below.
    EXPECT_NE(0, item.F43.GetTime());   // now

    Bytes bytes = WriteRecord(item);
    Bytes threeZeroCounts = LE().i32(0).i32(0).i32(0).b;
    // The three sequences are written last, each as an int32 count, which makes 12 zero bytes for
    // an empty item.
    EXPECT_EQ(threeZeroCounts, Bytes(bytes.end() - 12, bytes.end()));
    RFCMyMap::CMyMapPointLineItem back;
    ASSERT_TRUE(ReadRecord(back, bytes));
    // The time just mentioned must travel too: had the reader kept its own construction time, the
    // two dumps could differ.
    EXPECT_EQ(Dump(item), Dump(back));
    EXPECT_TRUE(back.Details.empty() && back.Sections.empty() && back.KeyPoints.empty());

    RFCMyMap::CMyMapClassTypeItem classType;
    EXPECT_EQ(1, classType.F3);
    EXPECT_EQ(10, classType.F7);
    RFCMyMap::CMyMapDetailItem detail;
    EXPECT_EQ(9, detail.F9);
    EXPECT_EQ(0, detail.LocalValue);
}

// The block manages its own buffer, so a member-by-member copy of its pointer would leave two
// records sharing one. The test checks the addresses first and then the contents after the source
// is gone.
TEST(RfcRecords, HistoryBlockCopyOwnsItsBytes)
{
    std::unique_ptr<RFCClient2::CHistoryDataRespParam> src(new RFCClient2::CHistoryDataRespParam);
    src->F1 = 1;
    src->Block.SetSize(3);
    for (unsigned i = 0; i < 3; ++i)
        *src->Block.GetAt(i) = static_cast<unsigned char>(0x10 + i);
    RFCClient2::CHistoryDataRespParam copy(*src);
    EXPECT_NE(src->Block.GetData(), copy.Block.GetData());
    // Destroying the source before the reads below is the point: a copy borrowing its bytes would
    // now read released memory.
    src.reset();
    // Checked before the element access that follows. The third byte was stored as 0x10 + 2, hence
    // 0x12.
    ASSERT_EQ(3u, copy.Block.GetSize());
    EXPECT_EQ(0x12, *copy.Block.GetAt(2));
}
