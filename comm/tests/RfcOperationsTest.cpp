// The typed operations and the report queries against a manager whose send
// path records every frame: the request is inflated, joined and read back.
#include <gtest/gtest.h>

#include "ExportTable.h"
#include "TestSupport.h"
#include "rfc/RemoteFuncMgr.h"

#include <zlib.h>

#include <set>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Shared by RecordFrame, which fills it, and LastRequest, which reads it. Frames of several
// requests pile up during a test; the fixture empties the list before the next one.
std::vector<Bytes> g_payloads;   // command 32 payloads in send order

// Returns 1 for other commands too, though it stores none of them, so the payload count is a count
// of request chunks alone. The bytes are copied because the list outlives the call.
int RecordFrame(void*, int command, int, const unsigned char* payload, int length)
{
    if (command == 32)
        g_payloads.push_back(Bytes(payload, payload + length));
    return 1;
}

// Reads four little-endian bytes without a bounds check, so at + 3 must lie inside b. Each byte is
// made unsigned before the shift, because a value of 0x80 or more shifted by 24 would run into the
// sign bit of an int.
unsigned U32(const Bytes& b, size_t at)
{
    return unsigned(b[at]) | (unsigned(b[at + 1]) << 8) | (unsigned(b[at + 2]) << 16) | (unsigned(b[at + 3]) << 24);
}

class OpsMgr : public CRemoteFuncMgr
{
public:
    // Installing the recorder here lets the operations run their full encoding and sending path
    // without a connection.
    OpsMgr()
    {
        SetParentClass(this);
        SetSendDataCallBack(&RecordFrame);
    }
};

// The joined, inflated body of the last request sent.
Bytes LastRequest()
{
    Bytes joined;
    if (g_payloads.empty())
        return joined;
    // The first four payload bytes identify the pack. Chunks of one request share that number, so
    // the last frame tells which of the recorded frames belong together.
    unsigned pack = U32(g_payloads.back(), 0);
    for (const Bytes& p : g_payloads) {
        if (U32(p, 0) != pack)
            continue;
        // Each chunk is compressed on its own and has to be inflated on its own, starting after
        // the 13 bytes in front of the data. The room of 16000 exceeds the largest chunk of 15000.
        // On entry n is the capacity and on return the real size, so it must be set anew for each
        // chunk.
        Bytes out(16000);
        uLongf n = out.size();
        EXPECT_EQ(Z_OK, uncompress(out.data(), &n, p.data() + 13, static_cast<uLong>(p.size() - 13)));
        joined.insert(joined.end(), out.begin(), out.begin() + n);
    }
    return joined;
}

// Reads a request's header and in-parameters in wire order.
struct Request
{
    // The body is copied first and ar then points into that copy, so a temporary from LastRequest
    // may be passed and bytes must stay declared before ar. The constructor consumes the header;
    // each helper below moves the cursor on, so they must be called in parameter order.
    explicit Request(const Bytes& body) : bytes(body), ar(bytes.data(), unsigned(bytes.size()), false)
    {
        ar >> id >> code;
        ar >> name;
        ar >> ver;
        ar >> count;
    }
    int Int() { int v = 0; ar >> v; return v; }
    __int64 Int64() { __int64 v = 0; ar >> v; return v; }
    std::string Text() { std::string s; ar >> s; return s; }
    std::vector<int> Ids()
    {
        // For an empty array the data pointer and size are null and 0, which makes an empty range
        // and an empty result.
        CRFCBaseArray<int> a;
        a.ReadObject(ar);
        return std::vector<int>(a.GetData(), a.GetData() + a.GetSize());
    }
    std::vector<std::string> Texts()
    {
        // A list of strings is a four-byte count followed by the strings, each with its own
        // two-byte length.
        unsigned n = 0;
        ar >> n;
        std::vector<std::string> v(n);
        for (std::string& s : v)
            ar >> s;
        return v;
    }
    CRFCDateTime Date() { CRFCDateTime d; d.ReadObject(ar); return d; }
    std::vector<RFCBase::CDBColInfo> Cols()
    {
        CRFCVector<RFCBase::CDBColInfo> v;
        v.ReadObject(ar);
        return v.m_vData;
    }
    // Finishing a test with this check shows that the request carries nothing beyond the
    // parameters that were read.
    bool AtEnd() { return ar.GetReadRemain() == 0; }

    Bytes bytes;
    CRFCArchive ar;
    unsigned id = 0, code = 0, count = 0;
    std::string name;
    // Starts at a value that the tests never expect, so a check for version 0 or 1 cannot pass
    // unless the byte was read from the wire.
    unsigned char ver = 255;
};

// GoogleTest builds a new fixture for each test, so every test has its own manager with pack
// numbers starting at 1. The recorded frames are global and have to be cleared by hand.
class RfcOperations : public ::testing::Test
{
protected:
    void SetUp() override { g_payloads.clear(); }
    OpsMgr mgr;
    tagNotifyAppAdditionData data;
};

SYSTEMTIME St(int y, int mo, int d, int h, int mi, int s)
{
    // Zero initialisation also covers the weekday and the milliseconds, which the callers do not
    // supply.
    SYSTEMTIME st = {};
    st.wYear = WORD(y); st.wMonth = WORD(mo); st.wDay = WORD(d);
    st.wHour = WORD(h); st.wMinute = WORD(mi); st.wSecond = WORD(s);
    return st;
}

// Counts destructions of records the operations take over.
int g_deleted = 0;
// The operations take base-class pointers, so these counters rely on the virtual destructor:
// deleting through the base still runs the derived one and adds one to g_deleted.
struct CountedAlarmSet : RFCAlarm::CAlarmSet { ~CountedAlarmSet() override { ++g_deleted; } };
struct CountedTimeSet : RFCAlarm::CAlarmTimeSet { ~CountedTimeSet() override { ++g_deleted; } };
struct CountedHandleRecord : RFCAlarm::CAlarmHandleRecord { ~CountedHandleRecord() override { ++g_deleted; } };
struct CountedSubmitLog : RFCAlarm::CAlarmSubmitLog { ~CountedSubmitLog() override { ++g_deleted; } };
struct CountedPointLine : RFCMyMap::CMyMapPointLineItem { ~CountedPointLine() override { ++g_deleted; } };
// Counts the vector itself, once, however many records it holds.
template <class T>
struct CountedVector : CRFCVector<T> { ~CountedVector() override { ++g_deleted; } };

}  // namespace

TEST_F(RfcOperations, GuardsReturnZeroAndSendNothing)
{
    std::vector<int> none;
    std::vector<std::string> codes{"SHIPING"};
    // The calls run in order while this table is being built; the loop below merely compares the
    // stored results.
    struct Case { const char* what; int result; } cases[] = {
        {"BySOID empty", mgr.QueryVideoChannelNameBySOID(none, codes, &data)},
        {"QueryOilBoxParam", mgr.QueryOilBoxParam(none, &data)},
        {"QueryClientParamInfo", mgr.QueryClientParamInfo("", &data)},
        {"Delete_AlarmTimeSet", mgr.Delete_AlarmTimeSet(none, &data)},
        {"Query_AlarmTimeSet", mgr.Query_AlarmTimeSet(none, 1, &data)},
        {"Query_CompanyAlarmSwitchSet", mgr.Query_CompanyAlarmSwitchSet(none, &data)},
        {"Query_CompanyWarnItem", mgr.Query_CompanyWarnItem(none, &data)},
        {"Query_SYSWarnItem", mgr.Query_SYSWarnItem(none, &data)},
        {"Handle_WarnRecord_Batch", mgr.Handle_WarnRecord_Batch(nullptr, &data)},
        {"SetViewStatus_Batch", mgr.Handle_WarnRecordSetViewStatus_Batch(nullptr, &data)},
        {"Handle_WarnRecord", mgr.Handle_WarnRecord(nullptr, "x", 0, &data)},
        {"Handle_WarnRecordSetViewStatus", mgr.Handle_WarnRecordSetViewStatus(nullptr, "x", 0, &data)},
        {"Update_CompanyDefaultRegular", mgr.Update_CompanyDefaultRegular(nullptr, &data, 1)},
        {"Add_AlarmTimeSet", mgr.Add_AlarmTimeSet(nullptr, &data)},
        {"Update_AlarmTimeSet", mgr.Update_AlarmTimeSet(nullptr, &data)},
        {"Update_CompanyAlarmSwitchSet", mgr.Update_CompanyAlarmSwitchSet(nullptr, &data)},
        {"Update_CompanyWarnItem", mgr.Update_CompanyWarnItem(nullptr, 1, &data)},
        // unguarded pointer rows refuse null rather than crash
        {"SetOilBoxParam null", mgr.SetOilBoxParam(nullptr, &data)},
        {"Add_AlarmSet null", mgr.Add_AlarmSet(nullptr, 1, 2, &data)},
        {"Query_DataForCommonDBSql null", mgr.Query_DataForCommonDBSql("a", "b", "", nullptr, REMOTE_READ_DB_REPORT, &data)},
        {"Query_PTCG null", mgr.Query_PTCG(nullptr, 0, &data, 1)},
        {"Query_PTBW null", mgr.Query_PTBW(nullptr, 0, &data, 1)},
        {"Query_BJDB null", mgr.Query_BJDB(nullptr, 0, &data, 1)},
        {"Query_LEDMsg null", mgr.Query_LEDMsg(nullptr, &data)},
        {"Query_DriverSign null", mgr.Query_DriverSign(nullptr, &data)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(0, c.result) << c.what;
    EXPECT_TRUE(g_payloads.empty());
    // A refused call must not write a pack number into the caller's record either, so nobody waits
    // for an answer that cannot come.
    EXPECT_EQ(0, data.nPackID);

    // These send an empty id array instead of refusing.
    SYSTEMTIME st = St(2013, 5, 1, 0, 0, 0);
    // An empty list goes out as an array with count 0, and the result 1 is the number of chunks
    // sent.
    EXPECT_EQ(1, mgr.Query_AlarmAllRegular(none, 1, 2, &data));
    EXPECT_TRUE(Request(LastRequest()).Ids().empty());
    EXPECT_EQ(1, mgr.Delete_AlarmSet(none, &data));
    EXPECT_EQ(1, mgr.Update_AlarmTimeSet_State(none, 3, &data));
    EXPECT_EQ(1, mgr.Query_AlarmCustomClass(none, &data));
    EXPECT_EQ(1, mgr.Query_Company_DefaultRegular(none, 1, 2, &data));
    EXPECT_EQ(1, mgr.Query_MyMap_LayerItem(none, st, 1, &data));
}

TEST_F(RfcOperations, VideoChannelNameRequestsOnTheWire)
{
    std::vector<std::string> codes{"SHIPING"};
    ASSERT_EQ(1, mgr.QueryVideoChannelNameByUser(77, codes, &data));
    // The operation reports the pack number through the caller's record; the next request in this
    // test gets 2.
    EXPECT_EQ(1, data.nPackID);
    {
        Request r(LastRequest());
        EXPECT_EQ(904u, r.code);
        EXPECT_EQ(0, r.ver);
        ASSERT_EQ(2u, r.count);
        EXPECT_EQ(77, r.Int());
        EXPECT_EQ(codes, r.Texts());
        EXPECT_TRUE(r.AtEnd());
    }
    std::vector<int> soids{5, 6, -1};
    // An empty list of codes is acceptable here, unlike an empty list of ids, which the guard test
    // shows being refused.
    std::vector<std::string> noCodes;
    ASSERT_EQ(1, mgr.QueryVideoChannelNameBySOID(soids, noCodes, &data));
    EXPECT_EQ(2, data.nPackID);
    {
        Request r(LastRequest());
        EXPECT_EQ(903u, r.code);
        ASSERT_EQ(2u, r.count);
        EXPECT_EQ(soids, r.Ids());
        EXPECT_TRUE(r.Texts().empty());
        EXPECT_TRUE(r.AtEnd());
    }
    std::vector<RFCClient2::CFunCodeParam> params(2);
    ASSERT_EQ(1, mgr.SetVideoChannelName(params, nullptr));   // no record: still sent
    {
        Request r(LastRequest());
        EXPECT_EQ(905u, r.code);
        // The whole vector is one parameter: the header counts 1, and the number of records, 2, is
        // the first thing inside it.
        ASSERT_EQ(1u, r.count);
        unsigned n = 0;
        r.ar >> n;
        EXPECT_EQ(2u, n);
    }
    // The records were passed by reference, and the caller's vector must come back with its
    // content intact.
    EXPECT_EQ(2u, params.size());
}

TEST_F(RfcOperations, WarnRecordQuerySendsItsLastThreeIntegersReversed)
{
    std::vector<int> ids{41, 42};
    SYSTEMTIME from = St(1899, 12, 31, 10, 0, 0), to = St(2013, 5, 1, 8, 0, 0);
    ASSERT_EQ(1, mgr.Query_WarnRecord(1, 2, 3, from, to, 6, ids, 8, 9, 10, 11, 12, &data));
    Request r(LastRequest());
    EXPECT_EQ(1022u, r.code);
    ASSERT_EQ(12u, r.count);
    EXPECT_EQ(1, r.Int());
    EXPECT_EQ(2, r.Int());
    EXPECT_EQ(3, r.Int());
    // The expected fields are computed instead of written out because they depend on the local
    // zone: west of Greenwich, time value 0 still falls in 1969.
    CRFCDateTime zero;
    zero.SetTime(0);   // a year before 1900 is the time value 0, in local time
    CRFCDateTime d1 = r.Date();
    EXPECT_EQ(zero.m_nYear, d1.m_nYear);
    EXPECT_EQ(zero.m_nHour, d1.m_nHour);
    CRFCDateTime d2 = r.Date();
    EXPECT_EQ(2013, d2.m_nYear);
    EXPECT_EQ(5, d2.m_nMonth);
    EXPECT_EQ(1, d2.m_nDay);
    EXPECT_EQ(8, d2.m_nHour);
    EXPECT_EQ(6, r.Int());
    EXPECT_EQ(ids, r.Ids());
    int rest[5];
    for (int& v : rest)
        v = r.Int();
    // The arguments 10, 11, 12 appear on the wire as 12, 11, 10. Parameters are told apart by
    // position alone, so putting them in argument order would swap values without any decoding
    // error.
    EXPECT_EQ((std::vector<int>{8, 9, 12, 11, 10}), std::vector<int>(rest, rest + 5));
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(RfcOperations, DateArgumentsAndParameterVersion)
{
    // The first id needs more than 32 bits, which shows that it travels as a 64-bit value.
    ASSERT_EQ(1, mgr.Query_WarnRecord_Single(123456789012LL, "abc", 1367366400LL, &data));
    {
        Request r(LastRequest());
        EXPECT_EQ(1026u, r.code);
        EXPECT_EQ(123456789012LL, r.Int64());
        EXPECT_EQ("abc", r.Text());
        // The expected date goes through the same local-time conversion, so the check holds in any
        // time zone.
        CRFCDateTime expect;
        expect.SetTime(1367366400LL);
        CRFCDateTime d = r.Date();
        EXPECT_EQ(expect.m_nYear, d.m_nYear);
        EXPECT_EQ(expect.m_nDay, d.m_nDay);
        EXPECT_EQ(expect.m_nHour, d.m_nHour);
        EXPECT_EQ(0, r.ver);
    }
    std::vector<int> ids{9};
    // July is when northern zones may have daylight time, so a shifted conversion would show up as
    // an hour other than 12.
    ASSERT_EQ(1, mgr.Query_MyMap_PointLineItem(ids, St(2020, 7, 1, 12, 30, 15), 4, &data));
    {
        Request r(LastRequest());
        EXPECT_EQ(1208u, r.code);
        EXPECT_EQ(ids, r.Ids());
        CRFCDateTime d = r.Date();   // read as standard time: no daylight hour added
        EXPECT_EQ(2020, d.m_nYear);
        EXPECT_EQ(12, d.m_nHour);
        EXPECT_EQ(30, d.m_nMinute);
        EXPECT_EQ(4, r.Int());
    }

    // Only the two batch operations carry parameter version 1.
    ASSERT_EQ(1, mgr.Handle_WarnRecord_Batch(new CRFCVector<RFCAlarm::CAlarmHandleRecord>, &data));
    EXPECT_EQ(1, Request(LastRequest()).ver);
    ASSERT_EQ(1, mgr.Handle_WarnRecordSetViewStatus_Batch(new CRFCVector<RFCAlarm::CAlarmViewRecord>, &data));
    EXPECT_EQ(1, Request(LastRequest()).ver);
    ASSERT_EQ(1, mgr.Handle_WarnRecord(new RFCAlarm::CAlarmHandleRecord, "t", 0, &data));
    EXPECT_EQ(0, Request(LastRequest()).ver);
    ASSERT_EQ(1, mgr.Add_AlarmTimeSet(new RFCAlarm::CAlarmTimeSet, &data));
    EXPECT_EQ(0, Request(LastRequest()).ver);
}

TEST_F(RfcOperations, TakenArgumentsAreDeletedAndCopiedOnesStayTheCallers)
{
    // The counter is global and is not reset by the fixture, so the test has to start it at zero
    // itself.
    g_deleted = 0;
    EXPECT_EQ(1, mgr.Add_AlarmSet(new CountedAlarmSet, 1, 2, &data));
    // Without a record to fill in, the operation must still send the request and delete what it
    // took.
    EXPECT_EQ(1, mgr.Update_AlarmSet(new CountedAlarmSet, 1, 2, nullptr));
    EXPECT_EQ(1, mgr.Add_AlarmTimeSet(new CountedTimeSet, &data));
    EXPECT_EQ(1, mgr.Handle_WarnRecord(new CountedHandleRecord, "x", 0, &data));
    EXPECT_EQ(1, mgr.Add_AlarmSubmitLog(new CountedSubmitLog, &data));
    EXPECT_EQ(1, mgr.Update_MyMap_PointLineItem(new CountedPointLine, 3, &data));
    EXPECT_EQ(1, mgr.Update_CompanyAlarmSwitchSet(new CountedVector<RFCAlarm::CAlarmSwitchSet>, &data));
    EXPECT_EQ(1, mgr.Update_MyMap_LayerItem(new CountedVector<RFCMyMap::CMyMapLayerItem>, 1, &data));
    // Eight calls each took one object. A smaller number would mean a leak, a larger one a second
    // deletion.
    EXPECT_EQ(8, g_deleted);

    // This vector and the one below live on the stack, so the operation must copy their content
    // and may not delete them. The unchanged sizes show that the records were not moved out
    // either.
    CRFCVector<RFCClient2::COilBoxParam> oil;
    oil.m_vData.resize(3);
    EXPECT_EQ(1, mgr.SetOilBoxParam(&oil, &data));
    EXPECT_EQ(3u, oil.m_vData.size());
    CRFCVector<RFCGov::CAlarmSupervisionAck> acks;
    acks.m_vData.resize(2);
    EXPECT_EQ(1, mgr.Add_AlarmSupervisionAck(1, 2, &acks, &data));
    EXPECT_EQ(2u, acks.m_vData.size());
    Request r(LastRequest());
    EXPECT_EQ(1303u, r.code);
    EXPECT_EQ(1, r.Int());
    EXPECT_EQ(2, r.Int());
}

TEST_F(RfcOperations, LargeRequestsAreCountedInChunks)
{
    // A text of 40000 bytes encodes to a little more than 40000: three chunks of at most 15000.
    int chunks = mgr.QueryClientParamInfo(std::string(40000, 'k'), &data);
    // The return value is the number of chunks, not a success flag: 15000 + 15000 + a little over
    // 10000 makes three. The value 1 seen in the other tests is a request that fitted into one
    // chunk.
    EXPECT_EQ(3, chunks);
    EXPECT_EQ(size_t(chunks), g_payloads.size());
    Request r(LastRequest());
    EXPECT_EQ(908u, r.code);
    // The text spans all three chunks, so it comes back whole only if they were joined in the
    // right order. Its length stays below the 65535 that a string prefix can express.
    EXPECT_EQ(std::string(40000, 'k'), r.Text());
}

// The video plug-in links these by name.
TEST(RfcOperationsExports, VideoChannelOperationsAndReportQueriesAreExported)
{
    // Neighbouring string literals without a comma between them form one name, so a comma added at
    // a line break would turn one export into two wrong ones. In the first entry P24 at the end of
    // one literal announces the 24 characters of the next.
    testsupport::ExpectExports(L"Corbisk.dll", {
        "_ZN14CRemoteFuncMgr19SetVideoChannelNameERSt6vectorIN10RFCClient213CFunCodeParamESaIS2_EEP24"
        "tagNotifyAppAdditionData",
        "_ZN14CRemoteFuncMgr27QueryVideoChannelNameByUserEiRSt6vectorINSt7__cxx1112basic_stringIcSt11char_"
        "traitsIcESaIcEEESaIS6_EEP24tagNotifyAppAdditionData",
        "_ZN14CRemoteFuncMgr27QueryVideoChannelNameBySOIDERSt6vectorIiSaIiEERS0_INSt7__cxx1112basic_stringIcSt11"
        "char_traitsIcESaIcEEESaIS9_EEP24tagNotifyAppAdditionData",
        "_ZN14CRemoteFuncMgr10Query_PTCGEP21tagPTCGQueryConditioniP24tagNotifyAppAdditionDatai",
        "_ZN14CRemoteFuncMgr16Query_DriverSignEP16tagJLYDriverSignP24tagNotifyAppAdditionData",
        "_Z14IsSafeCarScopeRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    });
}
