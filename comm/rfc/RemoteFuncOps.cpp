// The typed operations of the remote-call manager: each builds one function
// object on the caller's thread, appends its in-parameters in wire order,
// encodes it and hands it to the sending path. The function object is local,
// so its in-parameters (the records taken over from the caller included) are
// deleted on every path.
#include "RemoteFuncMgr.h"

#include "RFCDateTime.h"

#include <ctime>
#include <memory>

namespace {

// The parameter object must come from new, because fn deletes whatever is appended to it. The
// order of the Add calls in an operation is the order on the wire, so moving a call changes what
// the receiver reads.
void AddInt(CRFCFunction& fn, int v) { fn.AppendInParam(new CRFCBaseType<int>(v)); }
// A 64-bit value is its own parameter type; sent through AddInt, anything above 2147483647 would
// be lost.
void AddInt64(CRFCFunction& fn, __int64 v) { fn.AppendInParam(new CRFCBaseType<__int64>(v)); }
void AddText(CRFCFunction& fn, const std::string& v) { fn.AppendInParam(new CRFCBaseType<std::string>(v)); }

// Sends the whole list as one array parameter, in list order and with duplicates kept. An empty
// list still appends an array of size 0, so the parameters after it keep their positions.
void AddIds(CRFCFunction& fn, const std::vector<int>& ids)
{
    CRFCBaseArray<int>* a = new CRFCBaseArray<int>;
    // Appended before it is filled, so fn already owns the array if a later step throws.
    fn.AppendInParam(a);
    // The size has to be set before GetAt is written through: three ids give SetSize(3) and then
    // fill slots 0 to 2.
    a->SetSize(static_cast<unsigned>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i)
        *a->GetAt(static_cast<unsigned>(i)) = ids[i];
}

// Each string is wrapped in its own parameter object, since the elements of the vector are
// themselves encodable types. An empty list is sent as a vector without elements.
void AddTexts(CRFCFunction& fn, const std::vector<std::string>& texts)
{
    CRFCVector<CRFCBaseType<std::string>>* v = new CRFCVector<CRFCBaseType<std::string>>;
    fn.AppendInParam(v);
    for (const std::string& t : texts)
        v->m_vData.push_back(CRFCBaseType<std::string>(t));
}

// Copies the records, so the caller keeps and frees its own vector, which may even be a local.
// Operations that pass the caller's pointer straight to AppendInParam take that object over
// instead; the two must not be swapped without changing the callers.
template <class T>
void AddCopy(CRFCFunction& fn, const std::vector<T>& src)
{
    CRFCVector<T>* v = new CRFCVector<T>;
    fn.AppendInParam(v);
    v->m_vData = src;
}

// -1 is mktime's failure value; the record then keeps its defaults (1970-01-01).
void AddTime(CRFCFunction& fn, __int64 t)
{
    // The object is appended even when t is -1, because leaving it out would move every later
    // parameter up by one place.
    CRFCDateTime* d = new CRFCDateTime;
    fn.AppendInParam(d);
    if (t != -1)
        d->SetTime(t);
}

// Local time, daylight saving decided by the system; years before 1900 give 0.
__int64 LocalTimeOf(const SYSTEMTIME& st)
{
    // wYear is unsigned, so a zeroed SYSTEMTIME has year 0 and leaves here, before the subtraction
    // below could produce a negative tm_year.
    if (st.wYear < 1900)
        return 0;
    std::tm t = {};
    // std::tm counts years from 1900 and months from 0: 5 March 2024 becomes tm_year 124, tm_mon 2
    // and tm_mday 5.
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
    t.tm_isdst = -1;
    // The result is in whole seconds, as wMilliseconds is not used. If the time cannot be
    // represented the call returns -1, which AddTime turns into the record's defaults.
    return _mktime64(&t);
}

}  // namespace

// Step 4 and 5 of every operation; the caller's local function object goes
// out of scope afterwards and deletes its parameters.
#define RFC_SEND(fn, data)                                                        \
    do {                                                                          \
        CRFCArchive archive_(16384);                                              \
        if (!(fn).EncodeRequest(archive_))                                        \
            return 0;                                                             \
        return GeneralPackAndQuestSendToServer(static_cast<int>((fn).GetFuncCode()), &archive_, (data)); \
    } while (0)

// An empty list is not refused: the request then goes out with an empty vector. The records are
// copied, so params is left unchanged.
int CRemoteFuncMgr::SetVideoChannelName(std::vector<RFCClient2::CFunCodeParam>& params, tagNotifyAppAdditionData* data)
{
    RFCClient2::CFunCodeParam_Set fn;
    AddCopy(fn, params);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::QueryVideoChannelNameByUser(int userId, std::vector<std::string>& funcCodes,
                                                tagNotifyAppAdditionData* data)
{
    RFCClient2::CFunCodeParam_QueryByUser fn;
    AddInt(fn, userId);
    AddTexts(fn, funcCodes);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::QueryVideoChannelNameBySOID(std::vector<int>& soIds, std::vector<std::string>& funcCodes,
                                                tagNotifyAppAdditionData* data)
{
    // Without ids the call ends with 0 and nothing is sent. An empty funcCodes does not stop the
    // request; it travels as an empty vector.
    if (soIds.empty())
        return 0;
    RFCClient2::CFunCodeParam_Query fn;
    AddIds(fn, soIds);
    AddTexts(fn, funcCodes);
    RFC_SEND(fn, data);
}

// Only the records inside params are copied, so the caller still owns params afterwards.
int CRemoteFuncMgr::SetOilBoxParam(CRFCVector<RFCClient2::COilBoxParam>* params, tagNotifyAppAdditionData* data)
{
    if (!params)
        return 0;
    RFCClient2::COilBoxParam_Set fn;
    AddCopy(fn, params->m_vData);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::QueryOilBoxParam(std::vector<int>& ids, tagNotifyAppAdditionData* data)
{
    if (ids.empty())
        return 0;
    RFCClient2::COilBoxParam_Query fn;
    AddIds(fn, ids);
    RFC_SEND(fn, data);
}

// An empty key returns 0 before anything is built or sent.
int CRemoteFuncMgr::QueryClientParamInfo(std::string key, tagNotifyAppAdditionData* data)
{
    if (key.empty())
        return 0;
    RFCClient2::CClientParamInfo_Query fn;
    AddText(fn, key);
    RFC_SEND(fn, data);
}

// The four texts travel as separate parameters, followed by the two page values exactly as given.
// The column list is copied before sending, which is why the report queries can pass a vector that
// lives on their own stack.
int CRemoteFuncMgr::Query_PageDataForCommonDBSql(std::string columns, std::string tables, std::string condition,
                                                 std::string order, int page1, int page2,
                                                 CRFCVector<RFCBase::CDBColInfo>* colInfo, REMOTE_READ_DB db,
                                                 tagNotifyAppAdditionData* data)
{
    if (!colInfo)
        return 0;
    RFCBase::CRFCSqlPageQuery fn;
    AddText(fn, columns);
    AddText(fn, tables);
    AddText(fn, condition);
    AddText(fn, order);
    AddInt(fn, page1);
    AddInt(fn, page2);
    AddCopy(fn, colInfo->m_vData);
    // The enum is sent as a plain int and stands last, after the column list.
    AddInt(fn, static_cast<int>(db));
    RFC_SEND(fn, data);
}

// Works like Query_PageDataForCommonDBSql but has no order and no page parameters. A caller that
// needs sorted rows has to write the order into one of the texts; the report queries append it to
// tables.
int CRemoteFuncMgr::Query_DataForCommonDBSql(std::string columns, std::string tables, std::string condition,
                                             CRFCVector<RFCBase::CDBColInfo>* colInfo, REMOTE_READ_DB db,
                                             tagNotifyAppAdditionData* data)
{
    if (!colInfo)
        return 0;
    RFCBase::CRFCSqlQuery fn;
    AddText(fn, columns);
    AddText(fn, tables);
    AddText(fn, condition);
    AddCopy(fn, colInfo->m_vData);
    AddInt(fn, static_cast<int>(db));
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Add_AlarmSubmitLog(RFCAlarm::CAlarmSubmitLog* log, tagNotifyAppAdditionData* data)
{
    if (!log)
        return 0;
    RFCAlarm::CAlarmSubmitLog_Add fn;
    // Takes log over: it must have been allocated with new, and the caller may neither use nor
    // delete it after the call, even if the result is 0 because encoding failed. Only a null log
    // leaves nothing to own.
    fn.AppendInParam(log);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Add_AlarmSupervisionAck(int a, int b, CRFCVector<RFCGov::CAlarmSupervisionAck>* acks,
                                            tagNotifyAppAdditionData* data)
{
    if (!acks)
        return 0;
    RFCGov::CAlarmSupervisionAck_Add fn;
    AddInt(fn, a);
    AddInt(fn, b);
    // The acknowledgements are copied, so acks stays with the caller, unlike the log in
    // Add_AlarmSubmitLog.
    AddCopy(fn, acks->m_vData);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Add_GovPlatformQueryMsgAck(int a, int b, CRFCVector<RFCGov::CGovPlatformQueryMsgAck>* acks,
                                               tagNotifyAppAdditionData* data)
{
    if (!acks)
        return 0;
    RFCGov::CGovPlatformQueryMsgAck_Add fn;
    AddInt(fn, a);
    AddInt(fn, b);
    // Copied as in Add_AlarmSupervisionAck, so the caller still has to free acks.
    AddCopy(fn, acks->m_vData);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Query_GovInfo_ByUserID(int userId, tagNotifyAppAdditionData* data)
{
    RFCGov::CGovInfo_Query fn;
    AddInt(fn, userId);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Update_MyMap_PointLineItem(RFCMyMap::CMyMapPointLineItem* item, int a,
                                               tagNotifyAppAdditionData* data)
{
    if (!item)
        return 0;
    RFCMyMap::CMyMapPointLine_Update fn;
    // item is taken over and deleted with fn, so it has to be a heap object that the caller no
    // longer touches.
    fn.AppendInParam(item);
    AddInt(fn, a);
    RFC_SEND(fn, data);
}

// An empty id list does not stop the request; it is sent as an array of size 0. If the conversion
// of since yields -1, AddTime sends the default date in its place.
int CRemoteFuncMgr::Query_MyMap_PointLineItem(std::vector<int>& ids, SYSTEMTIME since, int a,
                                              tagNotifyAppAdditionData* data)
{
    RFCMyMap::CMyMapPointLine_Query fn;
    AddIds(fn, ids);
    AddTime(fn, SystemTimeToTime64(since));
    AddInt(fn, a);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Update_MyMap_LayerItem(CRFCVector<RFCMyMap::CMyMapLayerItem>* items, int a,
                                           tagNotifyAppAdditionData* data)
{
    if (!items)
        return 0;
    RFCMyMap::CMyMapLayer_Update fn;
    // The vector itself is taken over here, not just its records, so it must come from new.
    // Passing the address of a local would have it deleted wrongly.
    fn.AppendInParam(items);
    AddInt(fn, a);
    RFC_SEND(fn, data);
}

// Uses the same parameter layout as Query_MyMap_PointLineItem; the type of fn supplies the
// function code that tells the two requests apart.
int CRemoteFuncMgr::Query_MyMap_LayerItem(std::vector<int>& ids, SYSTEMTIME since, int a,
                                          tagNotifyAppAdditionData* data)
{
    RFCMyMap::CMyMapLayer_Query fn;
    AddIds(fn, ids);
    AddTime(fn, SystemTimeToTime64(since));
    AddInt(fn, a);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Query_MyMap_ClassTypeItem(std::vector<int>& ids, SYSTEMTIME since, int a,
                                              tagNotifyAppAdditionData* data)
{
    RFCMyMap::CMyMapClassType_Query fn;
    AddIds(fn, ids);
    AddTime(fn, SystemTimeToTime64(since));
    AddInt(fn, a);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Handle_WarnRecord_Batch(CRFCVector<RFCAlarm::CAlarmHandleRecord>* records,
                                            tagNotifyAppAdditionData* data)
{
    if (!records)
        return 0;
    RFCAlarm::CAlarmHandleRecord_Batch fn;
    fn.AppendInParam(records);
    // Has to come before RFC_SEND, which encodes the parameters; a version set afterwards would
    // have no effect on the request.
    fn.SetParamVer(1);   // the records' later fields travel
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Handle_WarnRecordSetViewStatus_Batch(CRFCVector<RFCAlarm::CAlarmViewRecord>* records,
                                                         tagNotifyAppAdditionData* data)
{
    if (!records)
        return 0;
    RFCAlarm::CAlarmViewRecord_Batch fn;
    fn.AppendInParam(records);
    // Raised before encoding for the same reason as in Handle_WarnRecord_Batch.
    fn.SetParamVer(1);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Query_WarnRecord_Single(__int64 a, std::string text, __int64 time, tagNotifyAppAdditionData* data)
{
    RFCAlarm::CAlarmHandleRecord_Query fn;
    AddInt64(fn, a);
    AddText(fn, text);
    // time is passed on without conversion, so a caller can use -1 to send the default date.
    AddTime(fn, time);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Query_Company_DefaultRegular(std::vector<int>& ids, int a, int b, tagNotifyAppAdditionData* data)
{
    RFCAlarm::CCompanyAlarmSet_Query fn;
    AddIds(fn, ids);
    AddInt(fn, a);
    AddInt(fn, b);
    RFC_SEND(fn, data);
}

// Handles a single record, which is taken over, and adds a text and a time that the batch form
// does not have. The parameter version is not set here, so the request keeps the one fn starts
// with.
int CRemoteFuncMgr::Handle_WarnRecord(RFCAlarm::CAlarmHandleRecord* record, std::string text, __int64 time,
                                      tagNotifyAppAdditionData* data)
{
    if (!record)
        return 0;
    RFCAlarm::CAlarmHandleRecord_Add fn;
    fn.AppendInParam(record);
    AddText(fn, text);
    AddTime(fn, time);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Handle_WarnRecordSetViewStatus(RFCAlarm::CAlarmViewRecord* record, std::string text,
                                                   __int64 time, tagNotifyAppAdditionData* data)
{
    if (!record)
        return 0;
    RFCAlarm::CAlarmViewRecord_Add fn;
    // record belongs to fn from here on, exactly as in Handle_WarnRecord.
    fn.AppendInParam(record);
    AddText(fn, text);
    AddTime(fn, time);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Query_WarnRecord(int a1, int a2, int a3, SYSTEMTIME from, SYSTEMTIME to, int a6,
                                     std::vector<int>& ids, int a8, int a9, int a10, int a11, int a12,
                                     tagNotifyAppAdditionData* data)
{
    RFCAlarm::CAlarm_Query fn;
    AddInt(fn, a1);
    AddInt(fn, a2);
    AddInt(fn, a3);
    // Both bounds go through LocalTimeOf, while the map queries use SystemTimeToTime64. A bound
    // with a year below 1900 becomes 0, not -1, so AddTime still calls SetTime with it.
    AddTime(fn, LocalTimeOf(from));
    AddTime(fn, LocalTimeOf(to));
    AddInt(fn, a6);
    AddIds(fn, ids);
    AddInt(fn, a8);
    AddInt(fn, a9);
    // The server reads the last three in this order.
    AddInt(fn, a12);
    AddInt(fn, a11);
    AddInt(fn, a10);
    RFC_SEND(fn, data);
}

// data stands before a in this signature, but only sets and a are wire parameters, in that order.
int CRemoteFuncMgr::Update_CompanyDefaultRegular(CRFCVector<RFCAlarm::CAlarmCarSet>* sets,
                                                 tagNotifyAppAdditionData* data, int a)
{
    if (!sets)
        return 0;
    RFCAlarm::CCompanyAlarmSet_Update fn;
    fn.AppendInParam(sets);
    AddInt(fn, a);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Query_AlarmSet_QueryRow(int row, tagNotifyAppAdditionData* data)
{
    RFCAlarm::CAlarmSet_QueryRow fn;
    AddInt(fn, row);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Query_AlarmAllRegular(std::vector<int>& ids, int a, int b, tagNotifyAppAdditionData* data)
{
    RFCAlarm::CAlarmSet_Query fn;
    AddIds(fn, ids);
    AddInt(fn, a);
    AddInt(fn, b);
    RFC_SEND(fn, data);
}

// An empty list is still sent, as an array of size 0.
int CRemoteFuncMgr::Delete_AlarmSet(std::vector<int>& ids, tagNotifyAppAdditionData* data)
{
    RFCAlarm::CAlarmSet_Delete fn;
    AddIds(fn, ids);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Update_AlarmSet(RFCAlarm::CAlarmSet* set, int a, int b, tagNotifyAppAdditionData* data)
{
    if (!set)
        return 0;
    RFCAlarm::CAlarmSet_Update fn;
    // set is taken over, so a caller that wants to go on using its alarm set has to pass a copy
    // made with new.
    fn.AppendInParam(set);
    AddInt(fn, a);
    AddInt(fn, b);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Add_AlarmSet(RFCAlarm::CAlarmSet* set, int a, int b, tagNotifyAppAdditionData* data)
{
    if (!set)
        return 0;
    RFCAlarm::CAlarmSet_Add fn;
    fn.AppendInParam(set);
    AddInt(fn, a);
    AddInt(fn, b);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Update_AlarmTimeSet_State(std::vector<int>& ids, int state, tagNotifyAppAdditionData* data)
{
    RFCAlarm::CAlarmTimeSet_UpdateState fn;
    AddIds(fn, ids);
    AddInt(fn, state);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Delete_AlarmTimeSet(std::vector<int>& ids, tagNotifyAppAdditionData* data)
{
    // An empty list ends the call with 0, so no delete request without ids leaves this method.
    if (ids.empty())
        return 0;
    RFCAlarm::CAlarmTimeSet_Delete fn;
    AddIds(fn, ids);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Add_AlarmTimeSet(RFCAlarm::CAlarmTimeSet* set, tagNotifyAppAdditionData* data)
{
    if (!set)
        return 0;
    RFCAlarm::CAlarmTimeSet_Add fn;
    // The time set is handed to fn, which deletes it when this method returns.
    fn.AppendInParam(set);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Update_AlarmTimeSet(RFCAlarm::CAlarmTimeSet* set, tagNotifyAppAdditionData* data)
{
    if (!set)
        return 0;
    RFCAlarm::CAlarmTimeSet_Update fn;
    fn.AppendInParam(set);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Query_AlarmTimeSet_OneRow(int row, tagNotifyAppAdditionData* data)
{
    RFCAlarm::CAlarmTimeSet_QueryRow fn;
    AddInt(fn, row);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Query_AlarmTimeSet(std::vector<int>& ids, int a, tagNotifyAppAdditionData* data)
{
    // The list is checked before fn is built, so an empty one costs no request and returns 0.
    if (ids.empty())
        return 0;
    RFCAlarm::CAlarmTimeSet_Query fn;
    AddIds(fn, ids);
    AddInt(fn, a);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Query_AlarmCustomClass(std::vector<int>& ids, tagNotifyAppAdditionData* data)
{
    RFCAlarm::CAlarmCustomClass_Query fn;
    AddIds(fn, ids);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Update_CompanyAlarmSwitchSet(CRFCVector<RFCAlarm::CAlarmSwitchSet>* sets,
                                                 tagNotifyAppAdditionData* data)
{
    if (!sets)
        return 0;
    RFCAlarm::CAlarmSwitchSet_Update fn;
    // The whole vector is taken over; a vector with no elements passes the null check and is sent.
    fn.AppendInParam(sets);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Query_CompanyAlarmSwitchSet(std::vector<int>& ids, tagNotifyAppAdditionData* data)
{
    if (ids.empty())
        return 0;
    RFCAlarm::CAlarmSwitchSet_Query fn;
    AddIds(fn, ids);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Update_CompanyWarnItem(CRFCVector<RFCAlarm::CAlarmComItem>* items, int a,
                                           tagNotifyAppAdditionData* data)
{
    if (!items)
        return 0;
    RFCAlarm::CAlarmComItem_Update fn;
    // items becomes the property of fn, while a is wrapped in a new parameter behind it.
    fn.AppendInParam(items);
    AddInt(fn, a);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Query_CompanyWarnItem(std::vector<int>& ids, tagNotifyAppAdditionData* data)
{
    if (ids.empty())
        return 0;
    RFCAlarm::CAlarmComItem_Query fn;
    AddIds(fn, ids);
    RFC_SEND(fn, data);
}

int CRemoteFuncMgr::Query_SYSWarnItem(std::vector<int>& ids, tagNotifyAppAdditionData* data)
{
    if (ids.empty())
        return 0;
    RFCAlarm::CAlarmItem_Query fn;
    AddIds(fn, ids);
    RFC_SEND(fn, data);
}
