// The remote function classes of the domain namespaces: their codes and names,
// the parameter-count rules of their readers, parameter versions, dispatch of
// every code through the manager, and the exported names callers link against.
#include "RfcRecordsTestSupport.h"

#include "rfc/RFCFunctionTable.h"
#include "rfc/RemoteFuncMgr.h"
#include "rfc/records/RFCFunctionClasses.h"

#include "ExportTable.h"
#include "TestSupport.h"

#include <functional>
#include <memory>
#include <set>

using namespace rfctest;

namespace {

// Every code of the record namespaces, in table order.
const int kCodes[] = {801,  802,  851,  901,  902,  903,  904,  905,  906,  907,  908,  1001, 1002,
                      1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015,
                      1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028,
                      1029, 1201, 1202, 1205, 1207, 1208, 1209, 1301, 1302, 1303};

// Raw pointers made with new. They are handed to AppendInParam and no code in this file deletes
// them, so one list must not be appended to two functions.
typedef std::vector<CRFCSerializable*> Params;
// A factory rather than a ready list: the parameter objects of a table row come into being only
// when its case runs, and each call yields fresh ones.
typedef std::function<Params()> ParamsFn;

CRFCSerializable* I(int v) { return new CRFCBaseType<int>(v); }
CRFCSerializable* I64(__int64 v) { return new CRFCBaseType<__int64>(v); }
CRFCSerializable* T(const char* s) { return new CRFCBaseType<std::string>(s); }
CRFCSerializable* DT() { return new CRFCDateTime; }
// An array parameter with the two elements 10 and 20. SetSize has to come first, because the
// values are stored through the element pointers that GetAt returns.
CRFCSerializable* Ids()
{
    CRFCBaseArray<int>* a = new CRFCBaseArray<int>;
    a->SetSize(2);
    *a->GetAt(0) = 10;
    *a->GetAt(1) = 20;
    return a;
}
// A vector parameter holding one default-constructed R, so the reader meets a count of 1 and then
// a full record, not just an empty sequence.
template <class R>
CRFCSerializable* Vec()
{
    CRFCVector<R>* v = new CRFCVector<R>;
    v->m_vData.resize(1);
    return v;
}
template <class R>
CRFCSerializable* Rec()
{
    return new R;
}

// A body with the header of code, the parameters, and a count field that may lie.
Bytes Body(int code, const Params& params, long long count = -1, unsigned char paramVer = 0)
{
    // The body is built with the generic function class, whose list takes whatever is appended.
    // That is how the tests get requests with too few or too many parameters. The same bytes also
    // serve as answers, so the tests rely on requests and answers sharing one layout.
    CRFCFunction fn;
    fn.SetFuncCode(static_cast<unsigned>(code));
    const tagRFCFunctionEntry* entry = RFCFindFunctionEntry(code);
    // An unknown code gives an empty name here, which keeps a null entry from being dereferenced.
    fn.SetFuncName(entry ? entry->pszName : "");
    fn.SetParamVer(paramVer);
    for (CRFCSerializable* p : params)
        fn.AppendInParam(p);
    CRFCArchive ar;
    EXPECT_TRUE(fn.EncodeRequest(ar));
    Bytes b = Written(ar);
    // A negative count keeps what EncodeRequest wrote; zero and above overwrite it, so 0 is a
    // count that can be forged too.
    if (count >= 0) {
        // Before the count stand two int32 values, a 2-byte name length, the name and the version
        // byte: 4 + 4 + 2 + 1 = 11 plus the name. For the 12 letters of "QueryGovInfo" the count
        // begins at byte 23.
        size_t at = 11 + fn.GetFuncName().size();
        // Lowest byte first, as in the rest of the stream: a count of 1 becomes 01 00 00 00. The
        // data behind it stay as written, so the count and the real number of parameters can
        // disagree.
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<unsigned char>((static_cast<unsigned long long>(count) >> (8 * i)) & 0xFF);
    }
    return b;
}

// Gives an empty pointer both for a code outside the table and for an entry without a factory, so
// callers assert on the result before using it.
std::unique_ptr<CRFCFunction> Create(int code)
{
    const tagRFCFunctionEntry* entry = RFCFindFunctionEntry(code);
    return std::unique_ptr<CRFCFunction>(entry && entry->pfnCreate ? entry->pfnCreate() : nullptr);
}

// Decodes bytes as a request (answer false) or an answer with the class of code.
bool Decode(CRFCFunction& fn, Bytes bytes, bool answer)
{
    // The bytes are taken by value, so the archive works on a buffer private to this call. It is
    // gone when the call returns, while the tests read the decoded parameters afterwards.
    CRFCArchive ar(bytes.data(), static_cast<unsigned>(bytes.size()), false);
    return answer ? fn.DecodeResponse(ar) : fn.DecodeRequest(ar);
}

// The cast is unchecked: the caller must know that the class behind this position really is an int
// parameter.
int IntParam(CRFCSerializable* p) { return static_cast<CRFCBaseType<int>*>(p)->m_Value; }

}  // namespace

// Ties the table to the classes: an entry whose factory builds the wrong class shows up as a
// differing code or name. New objects must also start with version 0 and ID 0, which the header
// test builds on.
TEST(RfcRecordFunctions, EveryCodeCreatesItsClassWithTheTableName)
{
    for (int code : kCodes) {
        std::unique_ptr<CRFCFunction> fn = Create(code);
        ASSERT_TRUE(fn) << code;
        EXPECT_EQ(static_cast<unsigned>(code), fn->GetFuncCode());
        EXPECT_EQ(RFCFindFunctionEntry(code)->pszName, fn->GetFuncName()) << code;
        EXPECT_EQ(0, fn->GetParamVer());
        EXPECT_EQ(0u, fn->GetID());
    }
    // These two are constructed directly, without the table, to show that the code and name come
    // from the class's own constructor.
    EXPECT_EQ("QueryFunCodeParam", RFCClient2::CFunCodeParam_Query().GetFuncName());
    EXPECT_EQ(1303u, RFCGov::CAlarmSupervisionAck_Add().GetFuncCode());
}

TEST(RfcRecordFunctions, ParameterCountRules)
{
    using namespace RFCAlarm;
    // Each row pairs a parameter list with the outcome for one reader. Neighbouring rows mark the
    // edges of a rule: 1026 accepts answers of one or three parameters but refuses two, and 1022
    // refuses eleven where the next test passes twelve.
    struct Case
    {
        const char* name;
        int code;
        // Selects both the decoder and the list that is counted: the out list for an answer, the
        // in list for a request.
        bool answer;
        ParamsFn params;
        // The readers treat this field differently. With 1024 a count of 1 still decodes all three
        // parameters present, whereas 1008 refuses a count of 2 before it adds any parameter.
        long long count;   // -1: the number of parameters written
        bool ok;
        // Checked after failures as well. A parameter is in the list before its data are read:
        // 1024 with one record in the data ends with 2 in the list, the second being the one whose
        // read failed. Surplus parameters are left unread, so 1005 is sent two and ends with 1.
        int decoded;       // parameters in the list afterwards
    } cases[] = {
        {"801 answer, result only", 801, true, [] { return Params{I(0)}; }, -1, true, 1},
        {"801 answer, count 0", 801, true, [] { return Params{I(0)}; }, 0, false, 0},
        {"801 request, all five", 801, false,
         [] { return Params{T("a"), T("b"), T("c"), Vec<RFCBase::CDBColInfo>(), I(1)}; }, -1, true, 5},
        {"802 answer, two integers", 802, true, [] { return Params{I(0), I(9)}; }, -1, true, 2},
        {"851 answer, result and text", 851, true, [] { return Params{I(0), T("done")}; }, -1, true, 2},
        {"1001 answer, result only", 1001, true, [] { return Params{I(0)}; }, -1, true, 1},
        {"1019 answer, result only", 1019, true, [] { return Params{I(0)}; }, -1, false, 1},
        {"1019 answer, with the sets", 1019, true, [] { return Params{I(0), Vec<CAlarmSet>()}; }, -1, true, 2},
        {"1025 answer, result only", 1025, true, [] { return Params{I(0)}; }, -1, false, 1},
        {"1028 answer, result only", 1028, true, [] { return Params{I(0)}; }, -1, false, 1},
        {"1029 answer, result only", 1029, true, [] { return Params{I(0)}; }, -1, false, 1},
        {"1026 answer, count 1", 1026, true, [] { return Params{I(0)}; }, -1, true, 1},
        {"1026 answer, count 2", 1026, true, [] { return Params{I(0), Vec<CAlarmHandleRecord>()}; }, -1, false, 2},
        {"1026 answer, count 3", 1026, true, [] { return Params{I(0), Vec<CAlarmHandleRecord>(), I64(5)}; }, -1,
         true, 3},
        {"1016 answer, one", 1016, true, [] { return Params{I(0)}; }, -1, true, 1},
        {"1016 answer, two", 1016, true, [] { return Params{I(0), I(4)}; }, -1, true, 2},
        {"1016 answer, three", 1016, true, [] { return Params{I(0), I(4), Rec<CAlarmSet>()}; }, -1, true, 3},
        {"1016 request, optional third left out", 1016, false, [] { return Params{Rec<CAlarmSet>(), I(1)}; }, -1,
         true, 2},
        {"1008 request, two parameters", 1008, false, [] { return Params{Vec<CAlarmCustomClass>(), I(1)}; }, -1,
         false, 0},
        {"1008 request, one", 1008, false, [] { return Params{Vec<CAlarmCustomClass>()}; }, -1, true, 1},
        {"1005 request, one more than listed", 1005, false, [] { return Params{Vec<CAlarmSwitchSet>(), I(1)}; },
         -1, true, 1},
        {"1003 request, optional int left out", 1003, false, [] { return Params{Vec<CAlarmComItem>()}; }, -1, true,
         1},
        {"1024 request, count 1 but three in the data", 1024, false,
         [] { return Params{Rec<CAlarmHandleRecord>(), T("op"), DT()}; }, 1, true, 3},
        {"1024 request, count 1 and one in the data", 1024, false, [] { return Params{Rec<CAlarmHandleRecord>()}; },
         1, false, 2},
        {"1024 request, count 0", 1024, false, [] { return Params{Rec<CAlarmHandleRecord>()}; }, 0, false, 0},
        {"1022 request, eleven", 1022, false,
         [] { return Params{I(1), I(2), I(3), DT(), DT(), I(6), Ids(), I(8), I(9), I(12), I(11)}; }, -1, false, 11},
        {"901 request, count 0", 901, false, [] { return Params{}; }, -1, false, 0},
        {"902 request, count 0", 902, false, [] { return Params{}; }, -1, true, 0},
        {"905 request, count 0", 905, false, [] { return Params{}; }, -1, true, 0},
        {"906 request, count 0", 906, false, [] { return Params{}; }, -1, true, 0},
        {"907 request, count 0", 907, false, [] { return Params{}; }, -1, false, 0},
        {"903 answer, result only", 903, true, [] { return Params{I(0)}; }, -1, true, 1},
        {"903 request, count 1", 903, false, [] { return Params{Ids()}; }, -1, false, 1},
        {"904 request", 904, false, [] { return Params{I(7), Vec<CRFCBaseType<std::string>>()}; }, -1, true, 2},
        {"1301 answer, result only", 1301, true, [] { return Params{I(0)}; }, -1, true, 1},
        {"1302 request, count 2", 1302, false, [] { return Params{I(1), I(2)}; }, -1, false, 2},
        {"1303 request, all three", 1303, false,
         [] { return Params{I(1), I(2), Vec<RFCGov::CAlarmSupervisionAck>()}; }, -1, true, 3},
        {"1205 answer, result only", 1205, true, [] { return Params{I(0)}; }, -1, true, 1},
        {"1208 request, count 2", 1208, false, [] { return Params{Ids(), DT()}; }, -1, false, 2},
        {"1209 request", 1209, false, [] { return Params{Rec<RFCMyMap::CMyMapPointLineItem>(), I(0)}; }, -1, true,
         2},
        {"1209 answer", 1209, true, [] { return Params{I(0), Rec<RFCMyMap::CMyMapIDAndGUID>()}; }, -1, true, 2},
        {"1202 request, the int missing", 1202, false, [] { return Params{Vec<RFCMyMap::CMyMapClassTypeItem>()}; },
         -1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for every row, since parameters left over from an earlier decode would
        // falsify the number in the list.
        std::unique_ptr<CRFCFunction> fn = Create(c.code);
        ASSERT_TRUE(fn);
        EXPECT_EQ(c.ok, Decode(*fn, Body(c.code, c.params(), c.count), c.answer));
        EXPECT_EQ(c.decoded, c.answer ? fn->GetOutParamNum() : fn->GetInParamNum());
    }
}

// The thirteenth parameter is optional on the wire but present after decoding, so code that
// handles the request can read index 12 without checking the count first.
TEST(RfcRecordFunctions, AlarmQueryFillsItsThirteenthParameter)
{
    auto twelve = [] { return Params{I(1), I(2), I(3), DT(), DT(), I(6), Ids(), I(8), I(9), I(12), I(11), I(10)}; };
    RFCAlarm::CAlarm_Query left;
    ASSERT_TRUE(Decode(left, Body(1022, twelve()), false));
    ASSERT_EQ(13, left.GetInParamNum());
    EXPECT_EQ(10, IntParam(left.GetInParam(11)));
    // The sender wrote twelve parameters, so this 0 was supplied by the reader. Index 11 still
    // holds the last value sent, 10, which shows that nothing shifted.
    EXPECT_EQ(0, IntParam(left.GetInParam(12)));

    // Calling the factory again yields new objects; those of the first call already went into
    // another function. The value 77 differs from the default 0, so it can only come from the
    // data.
    Params thirteen = twelve();
    thirteen.push_back(I(77));
    RFCAlarm::CAlarm_Query sent;
    ASSERT_TRUE(Decode(sent, Body(1022, thirteen), false));
    ASSERT_EQ(13, sent.GetInParamNum());
    EXPECT_EQ(77, IntParam(sent.GetInParam(12)));
}

// The parameter version in the function header decides which fields each record carries. The batch
// request is sent with version 1 and the single-record request with version 0, and both are
// decoded without telling the receiver the version.
TEST(RfcRecordFunctions, BatchRequestsCarryTheExtensionFields)
{
    // The pointer stays in use after the append, down to the copy made for the single request, so
    // batch has to stay in scope until then.
    CRFCVector<RFCAlarm::CAlarmHandleRecord>* records = new CRFCVector<RFCAlarm::CAlarmHandleRecord>;
    records->m_vData.resize(2);
    // Different seeds make the two records distinguishable, so records arriving in the wrong order
    // would fail the comparison with the first.
    Fill(records->m_vData[0], 1);
    Fill(records->m_vData[1], 50);
    const std::string first = Dump(records->m_vData[0]);

    RFCAlarm::CAlarmHandleRecord_Batch batch;
    batch.AppendInParam(records);
    // Without this call the version would stay 0 and the extension fields would be left out of the
    // records.
    batch.SetParamVer(1);
    CRFCArchive ar;
    ASSERT_TRUE(batch.EncodeRequest(ar));
    Bytes bytes = Written(ar);

    // Two int32 values, the name with its 2-byte length, the version byte and the parameter count.
    // The count takes the last four bytes, which puts the version byte at header - 5.
    const size_t header = 4 + 4 + 2 + batch.GetFuncName().size() + 1 + 4;
    EXPECT_EQ(1, bytes[header - 5]);   // the version byte
    // The extra 4 is the vector's own element count. The records are measured with version 1, so a
    // batch that dropped the extension fields would come out too short.
    EXPECT_EQ(header + 4 + WriteRecord(records->m_vData[0], 1).size() + WriteRecord(records->m_vData[1], 1).size(),
              bytes.size());

    RFCAlarm::CAlarmHandleRecord_Batch got;
    ASSERT_TRUE(Decode(got, bytes, false));
    auto* back = static_cast<CRFCVector<RFCAlarm::CAlarmHandleRecord>*>(got.GetInParam(0));
    ASSERT_EQ(2u, back->m_vData.size());
    EXPECT_EQ(first, Dump(back->m_vData[0]));

    // The single-record function travels with version 0: eight fields per record.
    RFCAlarm::CAlarmHandleRecord_Add single;
    // Copied from a filled record, extension fields included, so that the defaults seen at the
    // receiver show what did not travel.
    RFCAlarm::CAlarmHandleRecord* one = new RFCAlarm::CAlarmHandleRecord(records->m_vData[0]);
    single.AppendInParam(one);
    single.AppendInParam(new CRFCBaseType<std::string>("op"));
    single.AppendInParam(new CRFCDateTime);
    CRFCArchive ar0;
    ASSERT_TRUE(single.EncodeRequest(ar0));
    RFCAlarm::CAlarmHandleRecord_Add got0;
    ASSERT_TRUE(Decode(got0, Written(ar0), false));
    auto* back0 = static_cast<RFCAlarm::CAlarmHandleRecord*>(got0.GetInParam(0));
    // The false argument leaves the extension fields out of the dump; they differ here by design,
    // as the next two checks show.
    EXPECT_EQ(Dump(*one, false), Dump(*back0, false));
    EXPECT_EQ(0, back0->F13);
    EXPECT_EQ(std::string(), back0->F9);
}

// Fixes the whole request byte for byte: ID 0, the code, the name, version 0, one parameter, and
// its value 7. The offsets computed in Body and in the batch test depend on this layout.
TEST(RfcRecordFunctions, RequestHeaderBytes)
{
    RFCGov::CGovInfo_Query fn;
    fn.AppendInParam(I(7));
    CRFCArchive ar;
    ASSERT_TRUE(fn.EncodeRequest(ar));
    EXPECT_EQ(Hex(LE().i32(0).i32(1301).str("QueryGovInfo").u8(0).i32(1).i32(7).b), Hex(Written(ar)));
}

namespace {

// What one callback saw, kept as plain values rather than a pointer to the function object, so the
// checks don't depend on how long that object lives.
struct Seen
{
    int code;
    unsigned fnCode;
    std::string fnName;
    int outParams;
    int result;
};
// Global because the callback is a plain function and ignores its context pointer. The dispatch
// test clears it before each code.
std::vector<Seen> g_seen;

// Copies the callback's arguments into g_seen. A null function is recorded as code 0, an empty
// name and -1, so it turns into a failed check instead of a crash. The first out parameter is read
// as an int, which holds for the answers built below.
int Record(void*, int code, tagNotifyAppAdditionData*, tagWarn_ReponseDataResult*, CRFCFunction* fn)
{
    g_seen.push_back(Seen{code, fn ? fn->GetFuncCode() : 0u, fn ? fn->GetFuncName() : "", fn ? fn->GetOutParamNum() : -1,
                          fn && fn->GetOutParamNum() > 0 ? IntParam(fn->GetOutParam(0)) : -1});
    return 0;
}

// Reports 1 without sending anything, so the only answer the manager gets is the one the test
// feeds it.
int DropFrame(void*, int, int, const unsigned char*, int) { return 1; }

}  // namespace

// Runs a full exchange for each code: send a request through the manager, build an answer under
// the pack ID it assigned, feed that in, and check which class reached the callback.
TEST(RfcRecordFunctions, ManagerDispatchesEveryCodeToItsClass)
{
    // The codes whose answer reader refuses a lone result, as the rows for 1019, 1025, 1028 and
    // 1029 in the parameter-count test show.
    const std::set<int> vectorRequired = {1019, 1025, 1028, 1029};
    for (int code : kCodes) {
        SCOPED_TRACE(code);
        g_seen.clear();
        // A new manager for every code, so no pending request carries over from the one before.
        CRemoteFuncMgr mgr;
        mgr.SetParentClass(&mgr);
        mgr.SetSendDataCallBack(&DropFrame);
        CRFCArchive request;
        request << int(1);
        tagNotifyAppAdditionData data;
        data.pfnNotify = &Record;
        ASSERT_EQ(1, mgr.GeneralPackAndQuestSendToServer(code, &request, &data));

        // The answer: one raw chunk holding the result 5 (and an empty vector where one is required).
        Params out{I(5)};
        if (vectorRequired.count(code))
            out.push_back(new CRFCVector<RFCAlarm::CRespAlarmID>);   // count 0 reads as any empty vector
        Bytes body = Body(code, out);
        // The pack ID is read from data only now, after the send, because the answer has to name
        // the request it belongs to.
        Bytes payload = LE().i32(data.nPackID).i32(1).i32(0).u8(0).raw(body).b;
        mgr.AnalyseRemoteFunction(33, 0, payload.data(), static_cast<int>(payload.size()));

        const tagRFCFunctionEntry* entry = RFCFindFunctionEntry(code);
        // These codes have a class that Create can build, yet the manager does not dispatch their
        // answers. The loop must go on here, because the checks below index the first recorded
        // call.
        if (!entry->bDispatched) {
            EXPECT_TRUE(g_seen.empty());   // 851 and 1202: no object, no callback
            continue;
        }
        // An assertion rather than an expectation: it stops the test before g_seen[0] is read from
        // an empty list, and it also catches a callback that fires twice.
        ASSERT_EQ(1u, g_seen.size());
        EXPECT_EQ(code, g_seen[0].code);
        EXPECT_EQ(static_cast<unsigned>(code), g_seen[0].fnCode);
        EXPECT_EQ(entry->pszName, g_seen[0].fnName);
        EXPECT_EQ(static_cast<int>(out.size()), g_seen[0].outParams);
        EXPECT_EQ(5, g_seen[0].result);
    }
}

TEST(RfcRecordFunctions, RecordClassesAreExported)
{
    // The names are mangled, so they encode namespace, parameter types and constness: the K in
    // _ZNK marks Compare as a const method. Changing such a signature breaks callers at link time.
    // The last two belong to template instantiations, which must exist inside the library to be
    // exported.
    testsupport::ExpectExports(L"Corbisk.dll", {
        // What the video plug-in and the integration layer link against.
        "_ZN10RFCClient213CFunCodeParamC1Ev",
        "_ZN10RFCClient213CFunCodeParamC1ERKS0_",
        "_ZN10RFCClient213CFunCodeParamaSERKS0_",
        "_ZN10RFCClient213CFunCodeParamD1Ev",
        "_ZN10RFCClient213CFunCodeParam11WriteObjectER11CRFCArchive",
        "_ZN10RFCClient213CFunCodeParam10ReadObjectER11CRFCArchive",
        "_ZN8RFCAlarm10CAlarmInfoC1ERKS0_",
        "_ZN8RFCAlarm10CAlarmInfoD1Ev",
        "_ZNK8RFCAlarm13CAlarmComItem7CompareEPKS0_",
        "_ZN7RFCBase10CDBRowInfoC1ERKS0_",
        "_ZNK7RFCBase10CDBVariant8vartointEv",
        "_ZN6RFCGov14CGovInfo_QueryC1Ev",
        "_ZN8RFCMyMap21CMyMapPointLine_QueryC1Ev",
        "_ZN10CRFCVectorIN10RFCClient213CFunCodeParamEE10ReadObjectER11CRFCArchive",
        "_ZN13CRFCVectorPtrIN7RFCBase10CDBRowInfoEED1Ev",
    });
}
