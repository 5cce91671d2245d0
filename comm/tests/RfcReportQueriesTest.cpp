// The report queries: the exact SQL pieces, column descriptions and database
// each one sends through the generic SQL requests, read back off the wire.
#include <gtest/gtest.h>

#include "rfc/RemoteFuncMgr.h"

#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs each report query on a manager whose send callback keeps the outgoing payloads in memory,
// then unpacks the captured payload and compares it with literal expected SQL. Data flows from a
// query call through RecordFrame into the global g_payloads, and from there through Decode into a
// Sent that is checked field by field against a Case. Since the payload list is shared, a test
// must clear it before a call and decode or count it before the next one. The SQL is compared as
// exact text, so a changed space in a query fails a case. Further tests cover which car scope
// texts are accepted and how a column description is added.
typedef std::vector<unsigned char> Bytes;
// Global because the send callback is a plain function that ignores its first argument, so it has
// no object to store into. It grows until a test clears it.
std::vector<Bytes> g_payloads;

// Copies the payload bytes, so decoding after the call does not depend on the sender's buffer
// still being there.
int RecordFrame(void*, int command, int, const unsigned char* payload, int length)
{
    // Only command 32 frames are kept. Other frames get the same answer but stay out of the list,
    // so they can't upset the check for exactly one payload.
    if (command == 32)
        g_payloads.push_back(Bytes(payload, payload + length));
    return 1;
}

// A manager ready to send as soon as it is built: it names itself as parent class and installs
// RecordFrame, so frames handed to that callback land in g_payloads.
class QueryMgr : public CRemoteFuncMgr
{
public:
    QueryMgr()
    {
        SetParentClass(this);
        SetSendDataCallBack(&RecordFrame);
    }
};

// What Decode found on the wire. The defaults matter: order, page1 and page2 are not read for an
// 801 request, which is why the 801 cases expect an empty order and two zeros.
struct Sent
{
    // Stays 0 when nothing could be decoded. No case expects 0, so such a result can't pass as a
    // match.
    unsigned code = 0;
    std::string columns, tables, condition, order;
    int page1 = 0, page2 = 0, db = 0;
    std::string colNames;   // "name:kind," per column, index checked in order
    // Starts true and is only ever cleared, so one column out of place is enough to fail. It is
    // also true for an empty result, where the code and column names show the mismatch instead.
    bool indexesInOrder = true;
};

// The one request of the last call (one chunk: these bodies are small).
Sent Decode()
{
    // Zero payloads, or more than one, return the untouched defaults instead of indexing the list.
    // The caller then sees code 0 where 801 or 802 is expected.
    Sent s;
    if (g_payloads.size() != 1)
        return s;
    const Bytes& p = g_payloads[0];
    // Room for the inflated body. It must hold the whole body, since uncompress reports an error
    // when the output does not fit; raise it if a case with much longer SQL is added.
    Bytes body(16000);
    // Goes in as the capacity of the buffer and comes back as the number of bytes really inflated.
    uLongf n = body.size();
    // The zlib stream starts after the first 13 bytes of the payload. Those bytes are skipped here
    // without being checked.
    EXPECT_EQ(Z_OK, uncompress(body.data(), &n, p.data() + 13, static_cast<uLong>(p.size() - 13)));
    // Limited to the inflated length, not the 16000 byte buffer; otherwise the check for leftover
    // bytes at the end would count the unused tail.
    CRFCArchive ar(body.data(), static_cast<unsigned>(n), false);
    unsigned id = 0, count = 0;
    std::string name;
    unsigned char ver = 0;
    // The reads must follow the wire order and use these exact variable types, because the archive
    // has no field names to resynchronise on. Of these five values only the code is kept; the
    // others are read to move the position forward.
    ar >> id >> s.code >> name >> ver >> count;
    ar >> s.columns >> s.tables >> s.condition;
    // An 802 request carries the order text and two page numbers between the condition and the
    // column list. Reading them for an 801 request would eat into the columns and shift everything
    // after them.
    if (s.code == 802)
        ar >> s.order >> s.page1 >> s.page2;
    CRFCVector<RFCBase::CDBColInfo> cols;
    cols.ReadObject(ar);
    // Flattens the columns into one string so that a single comparison covers names, kinds, number
    // and sequence. Two columns ID and MsgID of kind 3 become "ID:3,MsgID:3,", with a comma after
    // the last one too.
    for (size_t i = 0; i < cols.m_vData.size(); ++i) {
        s.colNames += cols.m_vData[i].ColName + ":" + std::to_string(cols.m_vData[i].ColKind) + ",";
        // The index sent with a column has to equal its zero-based position in the list.
        if (cols.m_vData[i].ColIndex != static_cast<int>(i))
            s.indexesInOrder = false;
    }
    ar >> s.db;
    // The database number is the last field, so anything left over means the layout read above
    // differs from the one written.
    EXPECT_EQ(0u, ar.GetReadRemain());
    return s;
}

// Builds a time from its parts without range checks. The fields not set here, such as
// milliseconds, stay zero from the initialiser.
SYSTEMTIME St(int y, int mo, int d, int h, int mi, int s)
{
    SYSTEMTIME st = {};
    st.wYear = WORD(y); st.wMonth = WORD(mo); st.wDay = WORD(d);
    st.wHour = WORD(h); st.wMinute = WORD(mi); st.wSecond = WORD(s);
    return st;
}

// Starts with a space and ends without one, because the cases append ",pqm.ReceiveTime" and the
// remaining columns directly to it.
const char kPqmCols[] = " pqm.ID,pqm.ObjectType,pqm.ObjectID,pqm.InfoID,pqm.InfoContent,pqm.GovID";
// Has to agree with the two dates set in Ptcg and Ptbw. The space before the closing quote and the
// missing one after "<=" are part of the expected text.
const char kRange[] = " pqm.ReceiveTime >= '2013-05-01 00:00:00' and pqm.ReceiveTime <='2013-05-02 00:00:00' ";
// The 18 columns stand in the same sequence as in kAsNames; a change to one needs the same change
// in the other.
const char kAs[] = " ID,GovID,SOID,CarBrand,BrandColor,CompanyID,Source,AlarmType,AlarmTime,SupervisionID,"
                   "SupervisionGUID,EndTime,SupervisionLevel,Supervisor,SupervisorTel,SupervisorEmail,AddTime,Status ";
// Written in the form Decode builds, name, colon, kind, comma, including the trailing comma.
const char kAsNames[] = "ID:3,GovID:3,SOID:3,CarBrand:4,BrandColor:3,CompanyID:3,Source:1,AlarmType:3,AlarmTime:5,"
                        "SupervisionID:3,SupervisionGUID:4,EndTime:5,SupervisionLevel:1,Supervisor:4,SupervisorTel:4,"
                        "SupervisorEmail:4,AddTime:5,Status:3,";
// Differs from kPtbwNames only in the eighth entry, Status here and Affix there. Cases that join
// BS_Company add "CompanyName:4," at the end, which works because the string already ends in a
// comma.
const char kPtcgNames[] = "ID:3,ObjectType:3,ObjectID:4,InfoID:3,InfoContent:4,GovID:3,ReceiveTime:5,Status:3,GovName:4,";
const char kPtbwNames[] = "ID:3,ObjectType:3,ObjectID:4,InfoID:3,InfoContent:4,GovID:3,ReceiveTime:5,Affix:4,GovName:4,";

// One call and everything it should put on the wire. The members from code onwards mirror Sent,
// and what is printed with a failed check to tell which case it was.
struct Case
{
    const char* what;
    // Builds its own condition objects inside the lambda, so they live for as long as the query
    // call runs.
    std::function<int(CRemoteFuncMgr&)> call;
    unsigned code;
    std::string columns, tables, condition, order;
    int page1, page2, db;
    std::string colNames;
};

// Despite its name, mode1Status is stored as the status whatever mode the case uses. A status of
// -1 yields no status condition, while 0 is a real filter and yields "pqm.status = 0". A skip of
// -1 turns paging off, so the page size of 20 then leaves no trace in the SQL.
tagPTCGQueryCondition Ptcg(int mode1Status, int skip, int size, std::vector<int> ids)
{
    tagPTCGQueryCondition c;
    c.ReceiveTimeFrom = St(2013, 5, 1, 0, 0, 0);
    c.ReceiveTimeTo = St(2013, 5, 2, 0, 0, 0);
    c.CompanyIDs = ids;
    c.Status = mode1Status;
    c.SkipCount = skip;
    c.PageSize = size;
    return c;
}

// The same period and paging as Ptcg, but without a status.
tagPTBWQueryCondition Ptbw(int skip, int size, std::vector<int> ids)
{
    tagPTBWQueryCondition c;
    c.ReceiveTimeFrom = St(2013, 5, 1, 0, 0, 0);
    c.ReceiveTimeTo = St(2013, 5, 2, 0, 0, 0);
    c.CompanyIDs = ids;
    c.SkipCount = skip;
    c.PageSize = size;
    return c;
}

// Spreads one number over five filters so that each gets its own value: 0 gives Source 0,
// AlarmType 1, SupervisionLevel 2, Status 3 and SOID 4. Two filters swapped in the SQL would
// therefore show. Pass exactly -1 for no filters, since Source takes the argument as it is.
tagBJDBQueryCondition Bjdb(int filter, int skip, int size, std::vector<int> ids)
{
    tagBJDBQueryCondition c;
    c.AlarmTimeFrom = St(2013, 5, 1, 8, 0, 0);
    // One-digit hour, minute and second on purpose of the format check: 9, 5, 7 must come out as
    // '09:05:07'.
    c.AlarmTimeTo = St(2013, 5, 2, 9, 5, 7);
    c.EndTimeFrom = St(2013, 6, 1, 0, 0, 0);
    c.EndTimeTo = St(2013, 6, 2, 23, 59, 59);
    c.CompanyIDs = ids;
    c.Source = filter;
    c.SupervisionLevel = filter < 0 ? -1 : filter + 2;
    c.Status = filter < 0 ? -1 : filter + 3;
    c.SOID = filter < 0 ? -1 : filter + 4;
    c.AlarmType = filter < 0 ? -1 : filter + 1;
    c.SkipCount = skip;
    c.PageSize = size;
    return c;
}

}  // namespace

// Walks a table of calls and expected texts, with a fresh manager and an emptied payload list for
// each entry.
TEST(ReportQueries, ExactTextsColumnsAndDatabase)
{
    const std::string pqmRange = kRange;
    // Matches the four times set in Bjdb. The first piece ends with a space and the second starts
    // with one, so the text has two spaces before "and EndTime".
    const std::string bjdbFilters =
        " AlarmTime >= '2013-05-01 08:00:00' and AlarmTime <='2013-05-02 09:05:07' "
        " and EndTime >= '2013-06-01 00:00:00' and EndTime <='2013-06-02 23:59:59' ";
    // In the calls with a mode argument, 1 leaves out the company condition, while 0 and 2 add it,
    // with an empty id list written as "( 0 )". A row limit of 0 or -5 becomes "top 1". A non-zero
    // second argument asks for the count and drops paging and order. Skip 40 with size 20 gives
    // "top 20" plus "not in ( select top 40 ...", where the inner select repeats the outer
    // filters; skip 0 still writes "select top 0".
    const Case cases[] = {
        {"JTB_RecvInfo", [](CRemoteFuncMgr& m) { return m.Query_JTB_RecvInfo(nullptr); }, 801,
         " ID,MsgID,RecvTime,RecvData ", " JTB_RecvInfo  order by RecvTime desc ", "", "", 0, 0, 1,
         "ID:3,MsgID:3,RecvTime:5,RecvData:4,"},
        {"JTB_EWayBill", [](CRemoteFuncMgr& m) { return m.Query_JTB_EWayBill(nullptr); }, 801,
         " ID,CarID,CarBrand,EWayBillInfo,AddTime ", " JTB_EWayBill  order by AddTime desc ", "", "", 0, 0, 1,
         "ID:3,CarID:3,CarBrand:4,EWayBillInfo:4,AddTime:5,"},
        {"PTCG_AckDetail", [](CRemoteFuncMgr& m) { return m.Query_PTCG_AckDetail(15, nullptr); }, 801,
         " ID,PQMID,ObjectType,ObjectID,InfoID,GovID,ReceiveTime,HandleTime,HandleID,HandlerName,ReplyContent,Status ",
         "  GOV_PlatformQueryMsgAck  ", " PQMID=15 ", "", 0, 0, 1,
         "ID:3,PQMID:3,ObjectType:3,ObjectID:4,InfoID:3,GovID:3,ReceiveTime:5,HandleTime:5,HandleID:3,"
         "HandlerName:4,ReplyContent:4,Status:3,"},
        {"BJDB_AckHistory", [](CRemoteFuncMgr& m) { return m.Query_BJDB_AckHistory(-7, nullptr); }, 801,
         " ID,ASID,GovID,CarBrand,BrandColor,SupervisionID,SupervisionGUID,HandleResult,HandleTime,HandleID,"
         "HandlerName,SendStatus,Remark ",
         "  GOV_AlarmSupervisionAck  ", " ASID=-7 ", "", 0, 0, 1,
         "ID:3,ASID:3,GovID:3,CarBrand:4,BrandColor:3,SupervisionID:3,SupervisionGUID:4,HandleResult:1,"
         "HandleTime:5,HandleID:3,HandlerName:4,SendStatus:3,Remark:4,"},
        {"BJDB_AckDetail", [](CRemoteFuncMgr& m) { return m.Query_BJDB_AckDetail(7, nullptr); }, 801,
         " ID,ASID,GovID,SupervisionID,SupervisionGUID,HandleResult,HandleTime,HandleID,HandlerName,SendStatus,"
         "Remark ",
         "  GOV_AlarmSupervisionAck  ", " ASID=7 ", "", 0, 0, 1,
         "ID:3,ASID:3,GovID:3,SupervisionID:3,SupervisionGUID:4,HandleResult:1,HandleTime:5,HandleID:3,"
         "HandlerName:4,SendStatus:3,Remark:4,"},
        {"UnHandlePTCG top 0 mode 1",
         [](CRemoteFuncMgr& m) { std::vector<int> v; return m.Query_UnHandlePTCG(0, v, nullptr, 1); }, 801,
         std::string(" top 1 ") + kPqmCols + ",pqm.ReceiveTime,pqm.Status,gm.GovName ",
         "  GOV_PlatformQueryMsg pqm   inner join GOV_Government gm on gm.ID = pqm.GovID and pqm.Status=0  Order by "
         "pqm.ReceiveTime desc  ",
         "", "", 0, 0, 1, kPtcgNames},
        {"UnHandlePTCG companies",
         [](CRemoteFuncMgr& m) { std::vector<int> v{3, 4}; return m.Query_UnHandlePTCG(5, v, nullptr, 0); }, 801,
         std::string(" top 5 ") + kPqmCols + ",pqm.ReceiveTime,pqm.Status,gm.GovName,ISNULL(cp.Name,'') as CompanyName  ",
         "  GOV_PlatformQueryMsg pqm inner join BS_Company cp   on cp.OLNumber = pqm.objectid and pqm.Status=0 and "
         "cp.CompanyID in ( 3,4 )  inner join GOV_Government gm on gm.ID = pqm.GovID  Order by pqm.ReceiveTime desc  ",
         "", "", 0, 0, 1, std::string(kPtcgNames) + "CompanyName:4,"},
        {"UnHandleBJDB top -5 empty ids",
         [](CRemoteFuncMgr& m) { std::vector<int> v; return m.Query_UnHandleBJDB(-5, v, nullptr, 2); }, 801,
         std::string(" top 1 ") + kAs,
         "  GOV_AlarmSupervision   where CompanyID in ( 0 )  and Status = 0  order by AlarmTime desc ", "", "", 0,
         0, 1, kAsNames},
        {"UnHandleBJDB mode 1",
         [](CRemoteFuncMgr& m) { std::vector<int> v{9}; return m.Query_UnHandleBJDB(3, v, nullptr, 1); }, 801,
         std::string(" top 3 ") + kAs, "  GOV_AlarmSupervision   where Status = 0  order by AlarmTime desc ", "",
         "", 0, 0, 1, kAsNames},
        {"PTCG the full paged example",
         [](CRemoteFuncMgr& m) { auto c = Ptcg(0, 40, 20, {}); return m.Query_PTCG(&c, 0, nullptr, 1); }, 801,
         " top 20  pqm.ID,pqm.ObjectType,pqm.ObjectID,pqm.InfoID,pqm.InfoContent,pqm.GovID,pqm.ReceiveTime,"
         "pqm.Status,gm.GovName ",
         "  GOV_PlatformQueryMsg pqm   inner join GOV_Government gm on gm.ID = pqm.GovID  where  pqm.ReceiveTime >= "
         "'2013-05-01 00:00:00' and pqm.ReceiveTime <='2013-05-02 00:00:00'  and pqm.status = 0  and pqm.ID not in ( "
         "select top 40 pqm.ID from GOV_PlatformQueryMsg pqm  inner join GOV_Government gm on gm.ID = pqm.GovID  "
         "where  pqm.ReceiveTime >= '2013-05-01 00:00:00' and pqm.ReceiveTime <='2013-05-02 00:00:00'  and "
         "pqm.status = 0  order by pqm.ReceiveTime desc  )  order by pqm.ReceiveTime desc ",
         "", "", 0, 0, 1, kPtcgNames},
        {"PTCG count, companies, paging ignored",
         [](CRemoteFuncMgr& m) { auto c = Ptcg(-1, 40, 20, {7}); return m.Query_PTCG(&c, 5, nullptr, 0); }, 801,
         " count(pqm.ID) as TotalCount ",
         "  GOV_PlatformQueryMsg pqm inner join BS_Company cp   on cp.OLNumber = pqm.objectid and cp.CompanyID in "
         "( 7 )  where " + pqmRange,
         "", "", 0, 0, 1, "TotalCount:3,"},
        {"PTCG rows, no paging",
         [](CRemoteFuncMgr& m) { auto c = Ptcg(-1, -1, 20, {7, 8}); return m.Query_PTCG(&c, 0, nullptr, 0); }, 801,
         std::string(kPqmCols) + ",pqm.ReceiveTime,pqm.Status,gm.GovName,ISNULL(cp.Name,'') as CompanyName ",
         "  GOV_PlatformQueryMsg pqm inner join BS_Company cp   on cp.OLNumber = pqm.objectid and cp.CompanyID in "
         "( 7,8 )  inner join GOV_Government gm on gm.ID = pqm.GovID  where " + pqmRange +
             " order by pqm.ReceiveTime desc ",
         "", "", 0, 0, 1, std::string(kPtcgNames) + "CompanyName:4,"},
        {"PTCG rows, companies, skip 0",
         [](CRemoteFuncMgr& m) { auto c = Ptcg(2, 0, 20, {7}); return m.Query_PTCG(&c, 0, nullptr, 0); }, 801,
         std::string(" top 20 ") + kPqmCols +
             ",pqm.ReceiveTime,pqm.Status,gm.GovName,ISNULL(cp.Name,'') as CompanyName ",
         "  GOV_PlatformQueryMsg pqm inner join BS_Company cp   on cp.OLNumber = pqm.objectid and cp.CompanyID in "
         "( 7 )  inner join GOV_Government gm on gm.ID = pqm.GovID  where " + pqmRange +
             " and pqm.status = 2  and pqm.ID not in ( select top 0 pqm.ID from GOV_PlatformQueryMsg pqm inner join "
             "BS_Company cp on cp.OLNumber = pqm.objectid and cp.CompanyID in ( 7 )  inner join GOV_Government gm on "
             "gm.ID = pqm.GovID  where " + pqmRange +
             " and pqm.status = 2  order by pqm.ReceiveTime desc  )  order by pqm.ReceiveTime desc ",
         "", "", 0, 0, 1, std::string(kPtcgNames) + "CompanyName:4,"},
        {"PTBW rows, companies, paged",
         [](CRemoteFuncMgr& m) { auto c = Ptbw(30, 10, {1}); return m.Query_PTBW(&c, 0, nullptr, 2); }, 801,
         std::string(" top 10 ") + kPqmCols +
             ",pqm.ReceiveTime,pqm.Affix,gm.GovName,ISNULL(cp.Name,'') as CompanyName ",
         "  GOV_PlatformMsg pqm inner join BS_Company cp   on cp.OLNumber = pqm.objectid and cp.CompanyID in ( 1 )  "
         "inner join GOV_Government gm on gm.ID = pqm.GovID  where " + pqmRange +
             " and pqm.ID not in ( select top 30 pqm.ID from GOV_PlatformMsg pqm inner join BS_Company cp  on "
             "cp.OLNumber = pqm.objectid and cp.CompanyID in ( 1 )  inner join GOV_Government gm on gm.ID = "
             "pqm.GovID  where " + pqmRange + " order by pqm.ReceiveTime desc  )  order by pqm.ReceiveTime desc ",
         "", "", 0, 0, 1, std::string(kPtbwNames) + "CompanyName:4,"},
        {"PTBW rows mode 1 paged",
         [](CRemoteFuncMgr& m) { auto c = Ptbw(5, 10, {}); return m.Query_PTBW(&c, 0, nullptr, 1); }, 801,
         std::string(" top 10 ") + kPqmCols + ",pqm.ReceiveTime,pqm.Affix,gm.GovName ",
         "  GOV_PlatformMsg pqm   inner join GOV_Government gm on gm.ID = pqm.GovID  where " + pqmRange +
             " and pqm.ID not in ( select top 5 pqm.ID from GOV_PlatformMsg pqm  inner join GOV_Government gm on "
             "gm.ID = pqm.GovID  where " + pqmRange + " order by pqm.ReceiveTime desc  )  order by pqm.ReceiveTime desc ",
         "", "", 0, 0, 1, kPtbwNames},
        {"PTBW count mode 1",
         [](CRemoteFuncMgr& m) { auto c = Ptbw(5, 10, {}); return m.Query_PTBW(&c, 1, nullptr, 1); }, 801,
         " count(pqm.ID) as TotalCount ", "  GOV_PlatformMsg pqm   where " + pqmRange, "", "", 0, 0, 1,
         "TotalCount:3,"},
        {"BJDB rows mode 1 paged, every filter",
         [](CRemoteFuncMgr& m) { auto c = Bjdb(0, 40, 20, {}); return m.Query_BJDB(&c, 0, nullptr, 1); }, 801,
         std::string(" top 20 ") + kAs,
         "  GOV_AlarmSupervision   where " + bjdbFilters +
             " and Source = 0  and AlarmType = 1  and SupervisionLevel = 2  and Status = 3  and SOID = 4  and ID not "
             "in ( select top 40 ID from GOV_AlarmSupervision  where " + bjdbFilters +
             " and Source = 0  and AlarmType = 1  and SupervisionLevel = 2  and Status = 3  and SOID = 4  order by "
             "AlarmTime desc  )  order by AlarmTime desc ",
         "", "", 0, 0, 1, kAsNames},
        {"BJDB count, companies, no filters",
         [](CRemoteFuncMgr& m) { auto c = Bjdb(-1, 0, 20, {4, 5}); return m.Query_BJDB(&c, 1, nullptr, 0); }, 801,
         " count(ID) as TotalCount ", "  GOV_AlarmSupervision   where CompanyID in ( 4,5 ) and " + bjdbFilters, "",
         "", 0, 0, 1, "TotalCount:3,"},
        {"LEDMsg no filters",
         [](CRemoteFuncMgr& m) {
             tagLEDMsgQueryCondition c;
             c.ProductionTimeFrom = St(2013, 5, 1, 8, 0, 0);
             c.ProductionTimeTo = St(2013, 5, 1, 18, 0, 0);
             // For this query 0 means no filter, for SOID and HandleStatus alike, unlike the -1
             // used by the cases above. The company list is left empty and still appears, as
             // "DISP.CompanyID in ( 0 )".
             c.SOID = 0;
             c.HandleStatus = 0;
             // The page values travel as numbers behind the order text, here 3 and 50, and do not
             // appear in the SQL pieces.
             c.PageParam1 = 3;
             c.PageParam2 = 50;
             return m.Query_LEDMsg(&c, nullptr);
         },
         802,
         " DISP.SOID, DISP.BusNumber, DISP.BusBrand, DISP.TransID,  BS.Name as BSName, BP.Name as BuildPlaceName, "
         "DISP.StirNo,  TASK.PouringMethod2 as PouringMethod, LED.AddTime, LED.UpdateTime,  LED.SendMsg, "
         "LED.HandleStatus, LED.ReTryCount ",
         " ST_C_NotifyLEDMsgComplete LED with(nolock)  inner join ST_C_DispatchTask DISP with(nolock) on "
         "LED.TransGUID = DISP.TransGUID  and DISP.ProductionTime >= '2013-05-01 08:00:00' and DISP.ProductionTime "
         "<= '2013-05-01 18:00:00'  and DISP.CompanyID in ( 0 )  inner join ST_C_BuildSet BS with(nolock) on "
         "DISP.bsGUID = BS.bsGUID  inner join ST_C_BuildPlaceInfo BP with(nolock) on DISP.BuildPlaceGUID = "
         "BP.BuildPlaceGUID  inner join ST_C_ProduceTask TASK with(nolock) on DISP.TaskGUID = TASK.TaskGUID ",
         "", " DISP.ProductionTime desc ", 3, 50, 4,
         "SOID:3,BusNumber:4,BusBrand:4,TransID:4,BSName:4,BuildPlaceName:4,StirNo:4,PouringMethod:4,AddTime:5,"
         "UpdateTime:5,SendMsg:4,HandleStatus:3,ReTryCount:3,"},
        {"LEDMsg filters",
         [](CRemoteFuncMgr& m) {
             tagLEDMsgQueryCondition c;
             c.ProductionTimeFrom = St(2013, 5, 1, 8, 0, 0);
             c.ProductionTimeTo = St(2013, 5, 1, 18, 0, 0);
             // With the filters on, the conditions must appear in the sequence SOID, company list,
             // HandleStatus: 9, then "( 1,2 )", then 2.
             c.CompanyIDs = {1, 2};
             c.SOID = 9;
             c.HandleStatus = 2;
             c.PageParam1 = 1;
             c.PageParam2 = 2;
             return m.Query_LEDMsg(&c, nullptr);
         },
         802,
         " DISP.SOID, DISP.BusNumber, DISP.BusBrand, DISP.TransID,  BS.Name as BSName, BP.Name as BuildPlaceName, "
         "DISP.StirNo,  TASK.PouringMethod2 as PouringMethod, LED.AddTime, LED.UpdateTime,  LED.SendMsg, "
         "LED.HandleStatus, LED.ReTryCount ",
         " ST_C_NotifyLEDMsgComplete LED with(nolock)  inner join ST_C_DispatchTask DISP with(nolock) on "
         "LED.TransGUID = DISP.TransGUID  and DISP.ProductionTime >= '2013-05-01 08:00:00' and DISP.ProductionTime "
         "<= '2013-05-01 18:00:00'  and DISP.SOID = 9  and DISP.CompanyID in ( 1,2 )  and LED.HandleStatus = 2  "
         "inner join ST_C_BuildSet BS with(nolock) on DISP.bsGUID = BS.bsGUID  inner join ST_C_BuildPlaceInfo BP "
         "with(nolock) on DISP.BuildPlaceGUID = BP.BuildPlaceGUID  inner join ST_C_ProduceTask TASK with(nolock) on "
         "DISP.TaskGUID = TASK.TaskGUID ",
         "", " DISP.ProductionTime desc ", 1, 2, 4,
         "SOID:3,BusNumber:4,BusBrand:4,TransID:4,BSName:4,BuildPlaceName:4,StirNo:4,PouringMethod:4,AddTime:5,"
         "UpdateTime:5,SendMsg:4,HandleStatus:3,ReTryCount:3,"},
        {"DriverSign no filters",
         [](CRemoteFuncMgr& m) {
             tagJLYDriverSign c;
             c.SignTimeFrom = St(2013, 5, 1, 0, 0, 0);
             c.SignTimeTo = St(2013, 5, 31, 23, 59, 59);
             // The two filters are switched off by different values: 0 for the company and -1 for
             // SOID.
             c.CompanyID = 0;
             c.SOID = -1;
             c.PageParam1 = 0;
             c.PageParam2 = 100;
             // The scope goes into the SQL as given, quotes included, and becomes
             // f_svr_Get_CarScope('12,13',0).
             c.CarScope = "'12,13'";
             return m.Query_DriverSign(&c, nullptr);
         },
         802,
         " SO.SOID, B.DepartmentID,bc.Name as CompanyName,B.CarBrand AS BusBrand ,B.SelfNum AS Number,"
         "gds.SignType,gds.SignTime,gds.ReadResult,gds.DriverName,gds.DrvierID,gds.License,gds.OrgName,"
         "gds.LicenseTime,gds.Signature ",
         " ( SELECT t.Id as CarID , (CASE WHEN ISNULL(t.ParentID,0) > 0 THEN t.ParentID  ELSE t.CompanyID END ) as "
         "DepartmentID , t.[Name] as CarBrand ,\tt.SelfNum  FROM   f_svr_Get_CarScope('12,13',0) t )  B  INNER JOIN "
         "dbo.GPS_ServiceObject AS SO ON B.CarID = SO.ObjectID INNER JOIN BS_Company bc ON so.CompanyID = "
         "bc.CompanyID  INNER JOIN GPS_DriverSign gds ON gds.SOID = so.SOID  AND gds.SignTime >= '2013-05-01 "
         "00:00:00' AND gds.SignTime <= '2013-05-31 23:59:59' ",
         "", " gds.SignTime ", 0, 100, 1,
         "SOID:3,DepartmentID:3,CompanyName:4,BusBrand:4,Number:4,SignType:1,SignTime:5,ReadResult:1,"
         "DriverName:4,DrvierID:4,License:4,OrgName:4,LicenseTime:5,Signature:4,"},
        {"DriverSign filters",
         [](CRemoteFuncMgr& m) {
             tagJLYDriverSign c;
             c.SignTimeFrom = St(2013, 5, 1, 0, 0, 0);
             c.SignTimeTo = St(2013, 5, 31, 23, 59, 59);
             // Each filter lands in its own join: company 5 in the one on BS_Company, SOID 8 in
             // the one on GPS_DriverSign, ahead of the time range.
             c.CompanyID = 5;
             c.SOID = 8;
             c.PageParam1 = 2;
             c.PageParam2 = 3;
             // Without quotes the same place reads f_svr_Get_CarScope(3,0), so the query adds no
             // quotes itself.
             c.CarScope = "3";
             return m.Query_DriverSign(&c, nullptr);
         },
         802,
         " SO.SOID, B.DepartmentID,bc.Name as CompanyName,B.CarBrand AS BusBrand ,B.SelfNum AS Number,"
         "gds.SignType,gds.SignTime,gds.ReadResult,gds.DriverName,gds.DrvierID,gds.License,gds.OrgName,"
         "gds.LicenseTime,gds.Signature ",
         " ( SELECT t.Id as CarID , (CASE WHEN ISNULL(t.ParentID,0) > 0 THEN t.ParentID  ELSE t.CompanyID END ) as "
         "DepartmentID , t.[Name] as CarBrand ,\tt.SelfNum  FROM   f_svr_Get_CarScope(3,0) t )  B  INNER JOIN "
         "dbo.GPS_ServiceObject AS SO ON B.CarID = SO.ObjectID INNER JOIN BS_Company bc ON so.CompanyID = "
         "bc.CompanyID  AND  bc.CompanyID = 5  INNER JOIN GPS_DriverSign gds ON gds.SOID = so.SOID  AND  gds.SOID "
         "= 8  AND gds.SignTime >= '2013-05-01 00:00:00' AND gds.SignTime <= '2013-05-31 23:59:59' ",
         "", " gds.SignTime ", 2, 3, 1,
         "SOID:3,DepartmentID:3,CompanyName:4,BusBrand:4,Number:4,SignType:1,SignTime:5,ReadResult:1,"
         "DriverName:4,DrvierID:4,License:4,OrgName:4,LicenseTime:5,Signature:4,"},
    };
    for (const Case& c : cases) {
        // Without this the payload of the previous case would still be there, Decode would find
        // two and return defaults.
        g_payloads.clear();
        QueryMgr mgr;
        // An assert, because there is nothing worth decoding after a failed call; it ends the
        // whole test. The checks below carry on, so one run shows every differing field of a case.
        ASSERT_EQ(1, c.call(mgr)) << c.what;
        Sent s = Decode();
        EXPECT_EQ(c.code, s.code) << c.what;
        EXPECT_EQ(c.columns, s.columns) << c.what;
        EXPECT_EQ(c.tables, s.tables) << c.what;
        EXPECT_EQ(c.condition, s.condition) << c.what;
        EXPECT_EQ(c.order, s.order) << c.what;
        EXPECT_EQ(c.page1, s.page1) << c.what;
        EXPECT_EQ(c.page2, s.page2) << c.what;
        EXPECT_EQ(c.db, s.db) << c.what;
        EXPECT_EQ(c.colNames, s.colNames) << c.what;
        EXPECT_TRUE(s.indexesInOrder) << c.what;
    }
}

// Checks the rule twice for each text, directly through IsSafeCarScope and through the query that
// relies on it, so the two can't drift apart unnoticed.
TEST(ReportQueries, CarScopeThatIsNotAListOfIdsIsRefused)
{
    // Accepted are decimal ids, alone or separated by commas, with a minus sign or a space after
    // the comma, either bare or inside one pair of quotes. An empty list, an unpaired or inner
    // quote, a comment mark, a semicolon and a hex number are refused.
    struct Scope { const char* text; bool ok; } scopes[] = {
        {"12", true}, {"12,13", true}, {"'12, 13'", true}, {"-1", true}, {"'1'", true},
        {"", false}, {"''", false}, {"1) t; drop table BS_Company --", false}, {"'1' or '1'='1'", false},
        {"1--", false}, {"1;2", false}, {"1/*", false}, {"'1''", false}, {"1 -- x", false}, {"0x1", false},
        {"'12", false},
    };
    for (const Scope& s : scopes) {
        EXPECT_EQ(s.ok, IsSafeCarScope(s.text)) << s.text;
        // Keeps the payload count to this one call; two accepted scopes in a row would otherwise
        // give 2.
        g_payloads.clear();
        QueryMgr mgr;
        tagJLYDriverSign c = {};
        c.SignTimeFrom = St(2013, 5, 1, 0, 0, 0);
        c.SignTimeTo = St(2013, 5, 2, 0, 0, 0);
        c.CarScope = s.text;
        tagNotifyAppAdditionData data;
        EXPECT_EQ(s.ok ? 1 : 0, mgr.Query_DriverSign(&c, &data)) << s.text;
        // A refused scope must return 0 and also send nothing, so the refusal has to come before
        // the request goes out.
        EXPECT_EQ(s.ok ? 1u : 0u, g_payloads.size()) << s.text;
        // For an accepted scope the pack id is not pinned; only a refusal has a fixed expected
        // value, 0.
        if (!s.ok)
            EXPECT_EQ(0, data.nPackID);
    }
}

// Covers the null target and the normal case of the helper that appends a column description.
TEST(ReportQueries, AddDBColInfoIgnoresANullVector)
{
    QueryMgr mgr;
    // There is no result to compare here: the call passes by returning without a crash.
    mgr.AddDBColInfo(0, "x", 3, nullptr);
    CRFCVector<RFCBase::CDBColInfo> v;
    // Index 4 goes into an empty vector, which shows that the index is stored as passed and not
    // taken from the position, 0 here.
    mgr.AddDBColInfo(4, "Name", 4, &v);
    // An assert, because the lines below read element 0 and need it to exist.
    ASSERT_EQ(1u, v.m_vData.size());
    EXPECT_EQ(4, v.m_vData[0].ColIndex);
    EXPECT_EQ("Name", v.m_vData[0].ColName);
    EXPECT_EQ(4, v.m_vData[0].ColKind);
}
