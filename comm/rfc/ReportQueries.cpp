// The report queries: fixed SQL text pieces for the server's report tables,
// the expected result columns, and one of the two generic SQL queries. Only
// integers and dates are formatted into the texts; the one caller text (the
// driver-sign car scope) is checked against a list-of-integers form first.
#include "RemoteFuncMgr.h"

#include <cstdarg>
#include <cstdio>

using RFCBase::DBVT_BYTE;
using RFCBase::DBVT_DATETIME;
using RFCBase::DBVT_INT;
using RFCBase::DBVT_STRING;

namespace {

// Formats into a fixed buffer, so a result holds at most 511 characters: a text that needs 600
// comes back cut to its first 511. Long column lists and id lists are therefore joined with +
// around the Fmt calls instead of being passed through them. The arguments must match the
// placeholders, as nothing checks them.
std::string Fmt(const char* format, ...)
{
    char buf[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    // A formatting error gives an empty text, because the buffer cannot be relied on then.
    if (n < 0)
        return std::string();
    // vsnprintf returns the length the full text would have had, which can exceed the buffer;
    // using n unchecked would read past the end of buf.
    return std::string(buf, static_cast<size_t>(n) < sizeof(buf) ? static_cast<size_t>(n) : sizeof(buf) - 1);
}

// "%d" joined with ","; an empty list is "0" so the IN clause stays valid.
std::string IdList(const std::vector<int>& ids)
{
    if (ids.empty())
        return "0";
    std::string s;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            s += ",";
        // Each id is formatted by itself, so the buffer limit in Fmt does not restrict the length
        // of the list. The ids 3, 7 and 9 give "3,7,9", without brackets, which the callers add.
        s += Fmt("%d", ids[i]);
    }
    return s;
}

// Fills the six parts of a and then the six of b, so format needs exactly twelve integer
// placeholders in that order. With %02d, 5 March 2024 08:07:09 becomes 2024-03-05 08:07:09.
// Milliseconds are dropped. The texts used here compare with >= and <=, so both bounds belong to
// the range.
std::string Range(const char* format, const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return Fmt(format, a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond, b.wYear, b.wMonth, b.wDay, b.wHour,
               b.wMinute, b.wSecond);
}

// A report column: its name in the answer and its value type.
struct ReportColumn
{
    const char* name;
    // Holds one of the DBVT_ values and goes to SetColInfo unchanged.
    unsigned char kind;
};

// Stops before ReceiveTime: the column tails that get appended begin with it. Anything added here
// also has to go into kPlatformMsgCols at the same position.
const char kPqmColumns[] = " pqm.ID,pqm.ObjectType,pqm.ObjectID,pqm.InfoID,pqm.InfoContent,pqm.GovID";
// Has no leading "and", because it is the first condition after "where"; further filters bring
// their own.
const char kPqmRange[] = " pqm.ReceiveTime >= '%02d-%02d-%02d %02d:%02d:%02d' and pqm.ReceiveTime <='%02d-%02d-%02d "
                         "%02d:%02d:%02d' ";
const char kGovJoin[] = " inner join GOV_Government gm on gm.ID = pqm.GovID ";
const char kPqmOrder[] = " order by pqm.ReceiveTime desc ";
// Leaves the bracket of the IN list open, so the id list and a closing " ) " must follow. The
// leading space matters too, as one of the texts placed before it ends directly in "cp".
const char kCompanyOn[] = " on cp.OLNumber = pqm.objectid and cp.CompanyID in ( ";

// Names the same 18 columns in the same order as kSupervisionCols; change both together.
const char kAsColumns[] = " ID,GovID,SOID,CarBrand,BrandColor,CompanyID,Source,AlarmType,AlarmTime,SupervisionID,"
                          "SupervisionGUID,EndTime,"
                          "SupervisionLevel,Supervisor,SupervisorTel,SupervisorEmail,AddTime,Status ";

// Describes the six columns of kPqmColumns plus ReceiveTime. The columns that differ between the
// queries are added behind these with AddCol.
const ReportColumn kPlatformMsgCols[] = {
    {"ID", DBVT_INT}, {"ObjectType", DBVT_INT}, {"ObjectID", DBVT_STRING}, {"InfoID", DBVT_INT},
    {"InfoContent", DBVT_STRING}, {"GovID", DBVT_INT}, {"ReceiveTime", DBVT_DATETIME},
};

// The expected types for the columns of kAsColumns, in select order.
const ReportColumn kSupervisionCols[] = {
    {"ID", DBVT_INT}, {"GovID", DBVT_INT}, {"SOID", DBVT_INT}, {"CarBrand", DBVT_STRING},
    {"BrandColor", DBVT_INT}, {"CompanyID", DBVT_INT}, {"Source", DBVT_BYTE}, {"AlarmType", DBVT_INT},
    {"AlarmTime", DBVT_DATETIME}, {"SupervisionID", DBVT_INT}, {"SupervisionGUID", DBVT_STRING},
    {"EndTime", DBVT_DATETIME}, {"SupervisionLevel", DBVT_BYTE}, {"Supervisor", DBVT_STRING},
    {"SupervisorTel", DBVT_STRING}, {"SupervisorEmail", DBVT_STRING}, {"AddTime", DBVT_DATETIME},
    {"Status", DBVT_INT},
};

}  // namespace

// Accepts digits, commas, spaces and a minus directly before a digit, with at least one digit
// somewhere. One pair of enclosing single quotes is allowed. So "12,-5" and "'12, 15'" pass, while
// "1--2", "12-" and "12)" do not, and neither does a text made only of commas and spaces. Only a
// yes or no comes back: the caller goes on using its original text, quotes included.
bool IsSafeCarScope(const std::string& scope)
{
    std::string body = scope;
    // The size test comes first because front and back need a non-empty string, and because a lone
    // quote would count as both ends. Such a quote stays in body and is refused by the loop.
    if (body.size() >= 2 && body.front() == '\'' && body.back() == '\'')
        body = body.substr(1, body.size() - 2);
    bool digit = false;
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '-') {
            // a sign only: never "--", never a trailing minus
            if (i + 1 >= body.size() || body[i + 1] < '0' || body[i + 1] > '9')
                return false;
        } else if (c != ',' && c != ' ')
            return false;
    }
    // A text without any digit, an empty one included, names no id and is refused.
    return digit;
}

// Appends one column description; a null list is ignored. The index is taken as given, so the
// caller has to supply the position the entry will have.
void CRemoteFuncMgr::AddDBColInfo(int index, std::string name, unsigned char kind,
                                  CRFCVector<RFCBase::CDBColInfo>* columns)
{
    if (!columns)
        return;
    RFCBase::CDBColInfo col;
    col.SetColInfo(index, name, kind);
    columns->m_vData.push_back(col);
}

namespace {

// N comes from the array type, so adding a row to a column table needs no change here. The index
// is read from the list size before the push and therefore continues after columns already
// present: the seven entries of kPlatformMsgCols get 0 to 6, and an AddCol after them gets 7.
template <size_t N>
void AddCols(CRemoteFuncMgr& mgr, CRFCVector<RFCBase::CDBColInfo>& cols, const ReportColumn (&columns)[N])
{
    for (size_t i = 0; i < N; ++i)
        mgr.AddDBColInfo(static_cast<int>(cols.m_vData.size()), columns[i].name, columns[i].kind, &cols);
}

// Adds a single column behind those already listed, for columns that depend on the mode or the
// table. Call it in the order in which the select names them.
void AddCol(CRemoteFuncMgr& mgr, CRFCVector<RFCBase::CDBColInfo>& cols, const char* name, unsigned char kind)
{
    mgr.AddDBColInfo(static_cast<int>(cols.m_vData.size()), name, kind, &cols);
}

}  // namespace

int CRemoteFuncMgr::Query_JTB_RecvInfo(tagNotifyAppAdditionData* data)
{
    static const ReportColumn cols[] = {
        {"ID", DBVT_INT}, {"MsgID", DBVT_INT}, {"RecvTime", DBVT_DATETIME}, {"RecvData", DBVT_STRING}};
    CRFCVector<RFCBase::CDBColInfo> info;
    AddCols(*this, info, cols);
    // This form of the query has no order parameter, so the order clause rides at the end of the
    // tables text and the condition stays empty. info may be a local because its entries are
    // copied into the request.
    return Query_DataForCommonDBSql(" ID,MsgID,RecvTime,RecvData ", std::string(" JTB_RecvInfo ") +
                                    " order by RecvTime desc ", "", &info, REMOTE_READ_DB_REPORT, data);
}

int CRemoteFuncMgr::Query_JTB_EWayBill(tagNotifyAppAdditionData* data)
{
    static const ReportColumn cols[] = {{"ID", DBVT_INT}, {"CarID", DBVT_INT}, {"CarBrand", DBVT_STRING},
                                        {"EWayBillInfo", DBVT_STRING}, {"AddTime", DBVT_DATETIME}};
    CRFCVector<RFCBase::CDBColInfo> info;
    AddCols(*this, info, cols);
    // The column text and cols have to list the same names in the same order, as the indexes in
    // info come from the position in cols.
    return Query_DataForCommonDBSql(" ID,CarID,CarBrand,EWayBillInfo,AddTime ", std::string(" JTB_EWayBill ") +
                                    " order by AddTime desc ", "", &info, REMOTE_READ_DB_REPORT, data);
}

int CRemoteFuncMgr::Query_PTCG_AckDetail(int pqmID, tagNotifyAppAdditionData* data)
{
    static const ReportColumn cols[] = {
        {"ID", DBVT_INT}, {"PQMID", DBVT_INT}, {"ObjectType", DBVT_INT}, {"ObjectID", DBVT_STRING},
        {"InfoID", DBVT_INT}, {"GovID", DBVT_INT}, {"ReceiveTime", DBVT_DATETIME}, {"HandleTime", DBVT_DATETIME},
        {"HandleID", DBVT_INT}, {"HandlerName", DBVT_STRING}, {"ReplyContent", DBVT_STRING}, {"Status", DBVT_INT}};
    // pqmID is the only variable part of the statement, and as a formatted integer it can add
    // nothing but digits and a sign.
    std::string condition = Fmt(" PQMID=%d ", pqmID);
    CRFCVector<RFCBase::CDBColInfo> info;
    AddCols(*this, info, cols);
    return Query_DataForCommonDBSql(
        " ID,PQMID,ObjectType,ObjectID,InfoID,GovID,ReceiveTime,HandleTime,HandleID,HandlerName,ReplyContent,Status ",
        "  GOV_PlatformQueryMsgAck  ", condition, &info, REMOTE_READ_DB_REPORT, data);
}

int CRemoteFuncMgr::Query_BJDB_AckHistory(int asID, tagNotifyAppAdditionData* data)
{
    static const ReportColumn cols[] = {
        {"ID", DBVT_INT}, {"ASID", DBVT_INT}, {"GovID", DBVT_INT}, {"CarBrand", DBVT_STRING},
        {"BrandColor", DBVT_INT}, {"SupervisionID", DBVT_INT}, {"SupervisionGUID", DBVT_STRING},
        {"HandleResult", DBVT_BYTE}, {"HandleTime", DBVT_DATETIME}, {"HandleID", DBVT_INT},
        {"HandlerName", DBVT_STRING}, {"SendStatus", DBVT_INT}, {"Remark", DBVT_STRING}};
    // Selects by ASID, and no order is requested, so the sequence of the rows is left to the
    // database.
    std::string condition = Fmt(" ASID=%d ", asID);
    CRFCVector<RFCBase::CDBColInfo> info;
    AddCols(*this, info, cols);
    return Query_DataForCommonDBSql(" ID,ASID,GovID,CarBrand,BrandColor,SupervisionID,SupervisionGUID,HandleResult,"
                                    "HandleTime,HandleID,HandlerName,SendStatus,Remark ",
                                    "  GOV_AlarmSupervisionAck  ", condition, &info, REMOTE_READ_DB_REPORT, data);
}

// Reads the same table with the same condition as Query_BJDB_AckHistory, but leaves out CarBrand
// and BrandColor. A change to the select has to be repeated in cols.
int CRemoteFuncMgr::Query_BJDB_AckDetail(int asID, tagNotifyAppAdditionData* data)
{
    static const ReportColumn cols[] = {
        {"ID", DBVT_INT}, {"ASID", DBVT_INT}, {"GovID", DBVT_INT}, {"SupervisionID", DBVT_INT},
        {"SupervisionGUID", DBVT_STRING}, {"HandleResult", DBVT_BYTE}, {"HandleTime", DBVT_DATETIME},
        {"HandleID", DBVT_INT}, {"HandlerName", DBVT_STRING}, {"SendStatus", DBVT_INT}, {"Remark", DBVT_STRING}};
    std::string condition = Fmt(" ASID=%d ", asID);
    CRFCVector<RFCBase::CDBColInfo> info;
    AddCols(*this, info, cols);
    return Query_DataForCommonDBSql(" ID,ASID,GovID,SupervisionID,SupervisionGUID,HandleResult,HandleTime,HandleID,"
                                    "HandlerName,SendStatus,Remark ",
                                    "  GOV_AlarmSupervisionAck  ", condition, &info, REMOTE_READ_DB_REPORT, data);
}

int CRemoteFuncMgr::Query_UnHandlePTCG(int top, std::vector<int>& companyIDs, tagNotifyAppAdditionData* data,
                                       int mode)
{
    // A row limit of 0 or less is raised to 1, so the statement never carries "top 0" or a
    // negative number.
    if (top < 1)
        top = 1;
    std::string ids = IdList(companyIDs);
    std::string columns = Fmt(" top %d ", top) + kPqmColumns;
    std::string tables;
    // Mode 1 reads the messages without regard to company and does not use ids. Every other mode
    // joins the company table, keeps only the listed companies and returns the company name as a
    // tenth column.
    if (mode == 1) {
        columns += ",pqm.ReceiveTime,pqm.Status,gm.GovName ";
        // Status=0 sits in the join condition; with an inner join this filters just like a where
        // clause, and the order clause can follow directly.
        tables = std::string("  GOV_PlatformQueryMsg pqm  ") + " inner join GOV_Government gm on gm.ID = pqm.GovID "
                 "and pqm.Status=0 ";
    } else {
        columns += ",pqm.ReceiveTime,pqm.Status,gm.GovName,ISNULL(cp.Name,'') as CompanyName  ";
        tables = std::string("  GOV_PlatformQueryMsg pqm inner join BS_Company cp  ") +
                 " on cp.OLNumber = pqm.objectid and pqm.Status=0 and cp.CompanyID in ( " + ids + " ) " + kGovJoin;
    }
    tables += " Order by pqm.ReceiveTime desc  ";
    CRFCVector<RFCBase::CDBColInfo> info;
    AddCols(*this, info, kPlatformMsgCols);
    AddCol(*this, info, "Status", DBVT_INT);
    AddCol(*this, info, "GovName", DBVT_STRING);
    // Must follow the same mode test as the select above, or the description would have a column
    // the answer lacks.
    if (mode != 1)
        AddCol(*this, info, "CompanyName", DBVT_STRING);
    return Query_DataForCommonDBSql(columns, tables, "", &info, REMOTE_READ_DB_REPORT, data);
}

int CRemoteFuncMgr::Query_UnHandleBJDB(int top, std::vector<int>& companyIDs, tagNotifyAppAdditionData* data,
                                       int mode)
{
    if (top < 1)
        top = 1;
    std::string ids = IdList(companyIDs);
    std::string columns = Fmt(" top %d ", top) + kAsColumns;
    std::string tables = "  GOV_AlarmSupervision  ";
    // Both branches supply the where clause themselves, as the condition argument is passed empty.
    // The result columns are the same in either mode, so only the tables text differs.
    if (mode == 1)
        tables += " where Status = 0 ";
    else
        tables += " where CompanyID in ( " + ids + " )  and Status = 0 ";
    tables += " order by AlarmTime desc ";
    CRFCVector<RFCBase::CDBColInfo> info;
    AddCols(*this, info, kSupervisionCols);
    return Query_DataForCommonDBSql(columns, tables, "", &info, REMOTE_READ_DB_REPORT, data);
}

namespace {

// The two platform-message tables share one query shape; they differ in the
// table, one result column and the text of the paging join.
struct PlatformMsgTable
{
    // The outer query and the skip subquery must read the same table, so from and pageFrom, and
    // likewise fromJoined and pageJoined, have to name it alike.
    const char* from;          // "  <table> pqm  "
    const char* fromJoined;    // "  <table> pqm inner join BS_Company cp  "
    // Goes through Fmt with the skip count as its only argument, so it may contain just the one
    // %d.
    const char* pageFrom;      // " and pqm.ID not in ( select top %d pqm.ID from <table> pqm "
    const char* pageJoined;    // the same with the company join
    const char* columnsTail;   // own column, then the government name
    const char* columnsTailCo; // the same with the company name
    // Name and type of the column that columnsTail puts between ReceiveTime and GovName.
    const char* extraColumn;
    unsigned char extraKind;
};

// Builds either a count or a list of rows from the same from text and filters. Paging takes the
// first pageSize rows whose ID is not among the first skipCount rows: with pageSize 20 and
// skipCount 40 the subquery picks rows 1 to 40 and the outer query returns rows 41 to 60. With
// skipCount 0 the subquery is empty and the first page results.
int QueryPlatformMsg(CRemoteFuncMgr& mgr, const PlatformMsgTable& t, const std::vector<int>& companyIDs,
                     int pageSize, int skipCount, const std::string& filters, int countOnly,
                     tagNotifyAppAdditionData* data, int mode)
{
    const std::string ids = IdList(companyIDs);
    // Without a positive page size, or with a negative skip count, the list is requested whole,
    // without any "top".
    const bool paging = countOnly == 0 && pageSize > 0 && skipCount >= 0;
    const std::string from = mode == 1 ? std::string(t.from) : std::string(t.fromJoined) + kCompanyOn + ids + " ) ";

    std::string columns;
    std::string tables;
    CRFCVector<RFCBase::CDBColInfo> info;
    // A count answers with one number, so it gets one result column and neither paging nor order.
    if (countOnly) {
        columns = " count(pqm.ID) as TotalCount ";
        tables = from + " where " + filters;
        AddCol(mgr, info, "TotalCount", DBVT_INT);
    } else {
        if (paging)
            columns = Fmt(" top %d ", pageSize);
        columns += kPqmColumns;
        columns += mode == 1 ? t.columnsTail : t.columnsTailCo;
        tables = from + kGovJoin + " where " + filters;
        // The subquery repeats the company restriction, the government join, the filters and the
        // order of the outer query. If one of them differed, the skipped IDs would no longer be
        // the rows of the earlier pages, and pages would overlap or leave gaps.
        if (paging) {
            if (mode == 1)
                tables += Fmt(t.pageFrom, skipCount);
            else
                tables += Fmt(t.pageJoined, skipCount) + kCompanyOn + ids + " ) ";
            tables += std::string(kGovJoin) + " where " + filters + kPqmOrder + " ) ";
        }
        // The outer order has to be the one used inside the subquery, since "top" picks its rows
        // by it.
        tables += kPqmOrder;
        // Follows the select: the shared columns, the table's own column, the government name and,
        // outside mode 1, the company name.
        AddCols(mgr, info, kPlatformMsgCols);
        AddCol(mgr, info, t.extraColumn, t.extraKind);
        AddCol(mgr, info, "GovName", DBVT_STRING);
        if (mode != 1)
            AddCol(mgr, info, "CompanyName", DBVT_STRING);
    }
    return mgr.Query_DataForCommonDBSql(columns, tables, "", &info, REMOTE_READ_DB_REPORT, data);
}

// For the query messages the table's own column is the integer Status, on which Query_PTCG can
// also filter.
const PlatformMsgTable kQueryMsgTable = {
    "  GOV_PlatformQueryMsg pqm  ",
    "  GOV_PlatformQueryMsg pqm inner join BS_Company cp  ",
    " and pqm.ID not in ( select top %d pqm.ID from GOV_PlatformQueryMsg pqm ",
    " and pqm.ID not in ( select top %d pqm.ID from GOV_PlatformQueryMsg pqm inner join BS_Company cp",
    ",pqm.ReceiveTime,pqm.Status,gm.GovName ",
    ",pqm.ReceiveTime,pqm.Status,gm.GovName,ISNULL(cp.Name,'') as CompanyName ",
    "Status",
    DBVT_INT,
};

// This table brings the text column Affix where the other has Status.
const PlatformMsgTable kMsgTable = {
    "  GOV_PlatformMsg pqm  ",
    "  GOV_PlatformMsg pqm inner join BS_Company cp  ",
    " and pqm.ID not in ( select top %d pqm.ID from GOV_PlatformMsg pqm ",
    " and pqm.ID not in ( select top %d pqm.ID from GOV_PlatformMsg pqm inner join BS_Company cp ",
    ",pqm.ReceiveTime,pqm.Affix,gm.GovName ",
    ",pqm.ReceiveTime,pqm.Affix,gm.GovName,ISNULL(cp.Name,'') as CompanyName ",
    "Affix",
    DBVT_STRING,
};

}  // namespace

int CRemoteFuncMgr::Query_PTCG(tagPTCGQueryCondition* cond, int countOnly, tagNotifyAppAdditionData* data, int mode)
{
    if (!cond)
        return 0;
    std::string filters = Range(kPqmRange, cond->ReceiveTimeFrom, cond->ReceiveTimeTo);
    // -1 stands for any status. 0 is a real value and adds " and pqm.status = 0 ". The filter is
    // part of filters, so it reaches both the outer query and the skip subquery.
    if (cond->Status != -1)
        filters += Fmt(" and pqm.status = %d ", cond->Status);
    return QueryPlatformMsg(*this, kQueryMsgTable, cond->CompanyIDs, cond->PageSize, cond->SkipCount, filters,
                            countOnly, data, mode);
}

int CRemoteFuncMgr::Query_PTBW(tagPTBWQueryCondition* cond, int countOnly, tagNotifyAppAdditionData* data, int mode)
{
    if (!cond)
        return 0;
    // The time range is the only filter besides the companies, so it is passed on directly.
    return QueryPlatformMsg(*this, kMsgTable, cond->CompanyIDs, cond->PageSize, cond->SkipCount,
                            Range(kPqmRange, cond->ReceiveTimeFrom, cond->ReceiveTimeTo), countOnly, data, mode);
}

// Uses the paging scheme of QueryPlatformMsg on a single table without joins, so the column names
// need no prefix. A page size of 50 and a skip count of 100 give rows 101 to 150.
int CRemoteFuncMgr::Query_BJDB(tagBJDBQueryCondition* cond, int countOnly, tagNotifyAppAdditionData* data, int mode)
{
    if (!cond)
        return 0;
    const std::string ids = IdList(cond->CompanyIDs);
    const bool paging = countOnly == 0 && cond->PageSize > 0 && cond->SkipCount >= 0;
    // In company mode the text ends in "and", so filters must begin with a bare condition. The
    // same where text serves the outer query and the subquery.
    const std::string where = mode == 1 ? std::string(" where ") : " where CompanyID in ( " + ids + " ) and ";
    std::string filters =
        Range(" AlarmTime >= '%02d-%02d-%02d %02d:%02d:%02d' and AlarmTime <='%02d-%02d-%02d %02d:%02d:%02d' ",
              cond->AlarmTimeFrom, cond->AlarmTimeTo) +
        Range(" and EndTime >= '%02d-%02d-%02d %02d:%02d:%02d' and EndTime <='%02d-%02d-%02d %02d:%02d:%02d' ",
              cond->EndTimeFrom, cond->EndTimeTo);
    // For this and the four filters below, -1 means no restriction, while 0 is compared like any
    // other value.
    if (cond->Source != -1)
        filters += Fmt(" and Source = %d ", cond->Source);
    if (cond->AlarmType != -1)
        filters += Fmt(" and AlarmType = %d ", cond->AlarmType);
    if (cond->SupervisionLevel != -1)
        filters += Fmt(" and SupervisionLevel = %d ", cond->SupervisionLevel);
    if (cond->Status != -1)
        filters += Fmt(" and Status = %d ", cond->Status);
    if (cond->SOID != -1)
        filters += Fmt(" and SOID = %d ", cond->SOID);

    std::string columns;
    std::string tables = "  GOV_AlarmSupervision  " + where + filters;
    CRFCVector<RFCBase::CDBColInfo> info;
    // tables is complete for a count at this point; the skip subquery and the order are added only
    // for a list.
    if (countOnly) {
        columns = " count(ID) as TotalCount ";
        AddCol(*this, info, "TotalCount", DBVT_INT);
    } else {
        if (paging)
            columns = Fmt(" top %d ", cond->PageSize);
        columns += kAsColumns;
        // The subquery repeats where, filters and order exactly, so that it names the rows of the
        // earlier pages and no others.
        if (paging)
            tables += Fmt(" and ID not in ( select top %d ID from GOV_AlarmSupervision ", cond->SkipCount) + where +
                      filters + " order by AlarmTime desc " + " ) ";
        tables += " order by AlarmTime desc ";
        AddCols(*this, info, kSupervisionCols);
    }
    return Query_DataForCommonDBSql(columns, tables, "", &info, REMOTE_READ_DB_REPORT, data);
}

int CRemoteFuncMgr::Query_LEDMsg(tagLEDMsgQueryCondition* cond, tagNotifyAppAdditionData* data)
{
    if (!cond)
        return 0;
    static const ReportColumn cols[] = {
        {"SOID", DBVT_INT}, {"BusNumber", DBVT_STRING}, {"BusBrand", DBVT_STRING}, {"TransID", DBVT_STRING},
        {"BSName", DBVT_STRING}, {"BuildPlaceName", DBVT_STRING}, {"StirNo", DBVT_STRING},
        {"PouringMethod", DBVT_STRING}, {"AddTime", DBVT_DATETIME}, {"UpdateTime", DBVT_DATETIME},
        {"SendMsg", DBVT_STRING}, {"HandleStatus", DBVT_INT}, {"ReTryCount", DBVT_INT}};
    // The aliases BSName, BuildPlaceName and PouringMethod are the names cols expects; the 13
    // entries stand in the same order in both places.
    std::string columns = std::string(" DISP.SOID, DISP.BusNumber, DISP.BusBrand, DISP.TransID, ") +
                          " BS.Name as BSName, BP.Name as BuildPlaceName, DISP.StirNo, " +
                          " TASK.PouringMethod2 as PouringMethod, LED.AddTime, LED.UpdateTime, " +
                          " LED.SendMsg, LED.HandleStatus, LED.ReTryCount ";
    // The filters up to the next join are written into the ON condition of DISP, which for inner
    // joins selects the same rows as a where clause. They must therefore stay ahead of the BS, BP
    // and TASK joins. The nolock hints let the query read rows that are not yet committed.
    std::string tables = std::string(" ST_C_NotifyLEDMsgComplete LED with(nolock) ") +
                         " inner join ST_C_DispatchTask DISP with(nolock) on LED.TransGUID = DISP.TransGUID " +
                         Range(" and DISP.ProductionTime >= '%02d-%02d-%02d %02d:%02d:%02d' and DISP.ProductionTime "
                               "<= '%02d-%02d-%02d %02d:%02d:%02d' ",
                               cond->ProductionTimeFrom, cond->ProductionTimeTo);
    // Here 0 and negative values mean no filter, for SOID as well as HandleStatus, unlike the -1
    // used in Query_BJDB.
    if (cond->SOID > 0)
        tables += Fmt(" and DISP.SOID = %d ", cond->SOID);
    tables += " and DISP.CompanyID in ( " + IdList(cond->CompanyIDs) + " ) ";
    if (cond->HandleStatus > 0)
        tables += Fmt(" and LED.HandleStatus = %d ", cond->HandleStatus);
    tables += std::string(" inner join ST_C_BuildSet BS with(nolock) on DISP.bsGUID = BS.bsGUID ") +
              " inner join ST_C_BuildPlaceInfo BP with(nolock) on DISP.BuildPlaceGUID = BP.BuildPlaceGUID " +
              " inner join ST_C_ProduceTask TASK with(nolock) on DISP.TaskGUID = TASK.TaskGUID ";
    CRFCVector<RFCBase::CDBColInfo> info;
    AddCols(*this, info, cols);
    // The paged query takes the order as a parameter of its own, so the text holds just the column
    // and direction, without "order by".
    return Query_PageDataForCommonDBSql(columns, tables, "", " DISP.ProductionTime desc ", cond->PageParam1,
                                        cond->PageParam2, &info, REMOTE_READ_DB_LED, data);
}

int CRemoteFuncMgr::Query_DriverSign(tagJLYDriverSign* cond, tagNotifyAppAdditionData* data)
{
    if (!cond)
        return 0;
    // The scope stands unquoted in the statement: anything but a list of
    // integers could change what the server runs.
    if (!IsSafeCarScope(cond->CarScope)) {
        // A refused scope leaves only this debug text and the result 0; no request goes out.
        RFCDebugOutput("Corbisk: driver sign query refused: car scope is not a list of ids");
        return 0;
    }
    // The spelling DrvierID matches the column name in the select text, so changing it in one
    // place only would break the pairing.
    static const ReportColumn cols[] = {
        {"SOID", DBVT_INT}, {"DepartmentID", DBVT_INT}, {"CompanyName", DBVT_STRING}, {"BusBrand", DBVT_STRING},
        {"Number", DBVT_STRING}, {"SignType", DBVT_BYTE}, {"SignTime", DBVT_DATETIME}, {"ReadResult", DBVT_BYTE},
        {"DriverName", DBVT_STRING}, {"DrvierID", DBVT_STRING}, {"License", DBVT_STRING},
        {"OrgName", DBVT_STRING}, {"LicenseTime", DBVT_DATETIME}, {"Signature", DBVT_STRING}};
    std::string columns = std::string(" SO.SOID, B.DepartmentID,bc.Name as CompanyName,") +
                          "B.CarBrand AS BusBrand ,B.SelfNum AS Number," +
                          "gds.SignType,gds.SignTime,gds.ReadResult,gds.DriverName," +
                          "gds.DrvierID,gds.License,gds.OrgName,gds.LicenseTime,gds.Signature ";
    // The inner select yields one row for each car in the scope. DepartmentID is the parent's id
    // when there is one: ParentID 12 gives 12, while a null or 0 ParentID gives the car's
    // CompanyID. The scope is joined with + and so is not subject to the length limit of Fmt.
    std::string tables = std::string(" ( SELECT t.Id as CarID , ") +
                         "(CASE WHEN ISNULL(t.ParentID,0) > 0 THEN t.ParentID  ELSE t.CompanyID END ) as "
                         "DepartmentID , " +
                         "t.[Name] as CarBrand ,\tt.SelfNum  FROM  " + " f_svr_Get_CarScope(" + cond->CarScope +
                         ",0) t " + ")  B  INNER JOIN dbo.GPS_ServiceObject AS SO ON B.CarID = SO.ObjectID " +
                         "INNER JOIN BS_Company bc ON so.CompanyID = bc.CompanyID ";
    // Extends the ON condition of the company join just above, so it must be added before the
    // GPS_DriverSign join begins. 0 or less means every company in the scope.
    if (cond->CompanyID > 0)
        tables += Fmt(" AND  bc.CompanyID = %d ", cond->CompanyID);
    tables += " INNER JOIN GPS_DriverSign gds ON gds.SOID = so.SOID ";
    if (cond->SOID > 0)
        tables += Fmt(" AND  gds.SOID = %d ", cond->SOID);
    // Belongs to the ON condition of the gds join, like the SOID filter before it, and therefore
    // starts with AND.
    tables += Range(" AND gds.SignTime >= '%02d-%02d-%02d %02d:%02d:%02d' AND gds.SignTime <= '%02d-%02d-%02d "
                    "%02d:%02d:%02d' ",
                    cond->SignTimeFrom, cond->SignTimeTo);
    CRFCVector<RFCBase::CDBColInfo> info;
    AddCols(*this, info, cols);
    // No direction is given for SignTime, so the oldest signatures come first.
    return Query_PageDataForCommonDBSql(columns, tables, "", " gds.SignTime ", cond->PageParam1, cond->PageParam2,
                                        &info, REMOTE_READ_DB_REPORT, data);
}
