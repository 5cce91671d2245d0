/*
 * Looks up a remote function by its numeric code in a constant table that only this source can
 * see. An entry gives the header name, two delivery flags and the factory that creates the
 * matching object. Finding an entry is not enough to dispatch an answer: 851 and 1202 are listed
 * with bDispatched false, so the flag has to be read as well. Supporting a further code takes one
 * row, placed by number, and a class whose constructor sets the same name.
 */
#include "RFCFunctionTable.h"
#include "records/RFCFunctionClasses.h"

#include <algorithm>
#include <iterator>

namespace {

// Sorted by code. An answer with a code that is not dispatched (851, 1202) goes to
// Return_New_RFCFunction; its factory serves only callers that decode it themselves.
const tagRFCFunctionEntry kFunctionTable[] = {
    {801, "RFCSqlQuery", true, false, &RFCNewFunction<RFCBase::CRFCSqlQuery>},
    {802, "RFCSqlPageQuery", true, false, &RFCNewFunction<RFCBase::CRFCSqlPageQuery>},
    {851, "RFCSqlExecute", false, false, &RFCNewFunction<RFCBase::CRFCSqlExecute>},
    {901, "QueryOilBoxParam", true, true, &RFCNewFunction<RFCClient2::COilBoxParam_Query>},
    {902, "SetOilBoxParam", true, true, &RFCNewFunction<RFCClient2::COilBoxParam_Set>},
    {903, "QueryFunCodeParam", true, true, &RFCNewFunction<RFCClient2::CFunCodeParam_Query>},
    {904, "QueryFunCodeParamByUser", true, true, &RFCNewFunction<RFCClient2::CFunCodeParam_QueryByUser>},
    {905, "SetFunCodeParam", true, true, &RFCNewFunction<RFCClient2::CFunCodeParam_Set>},
    {906, "QueryHistoryFile", true, true, &RFCNewFunction<RFCClient2::CHistoryFile_Query>},
    {907, "QueryHistoryData", true, true, &RFCNewFunction<RFCClient2::CHistoryData_Query>},
    {908, "QueryClientParamInfo", true, true, &RFCNewFunction<RFCClient2::CClientParamInfo_Query>},
    {1001, "QueryAlarmItem", true, false, &RFCNewFunction<RFCAlarm::CAlarmItem_Query>},
    {1002, "QueryAlarmComItem", true, false, &RFCNewFunction<RFCAlarm::CAlarmComItem_Query>},
    {1003, "UpdateAlarmComItem", true, false, &RFCNewFunction<RFCAlarm::CAlarmComItem_Update>},
    {1004, "QueryAlarmSwitchSet", true, false, &RFCNewFunction<RFCAlarm::CAlarmSwitchSet_Query>},
    {1005, "UpdateAlarmSwitchSet", true, false, &RFCNewFunction<RFCAlarm::CAlarmSwitchSet_Update>},
    {1006, "AddAlarmCustomClass", true, false, &RFCNewFunction<RFCAlarm::CAlarmCustomClass_Add>},
    {1007, "DeleteAlarmCustomClass", true, false, &RFCNewFunction<RFCAlarm::CAlarmCustomClass_Delete>},
    {1008, "UpdateAlarmCustomClass", true, false, &RFCNewFunction<RFCAlarm::CAlarmCustomClass_Update>},
    {1009, "QueryAlarmCustomClass", true, false, &RFCNewFunction<RFCAlarm::CAlarmCustomClass_Query>},
    {1010, "QueryAlarmTimeSet", true, false, &RFCNewFunction<RFCAlarm::CAlarmTimeSet_Query>},
    {1011, "QueryAlarmTimeSetRow", true, false, &RFCNewFunction<RFCAlarm::CAlarmTimeSet_QueryRow>},
    {1012, "UpdateAlarmTimeSet", true, false, &RFCNewFunction<RFCAlarm::CAlarmTimeSet_Update>},
    {1013, "AddAlarmTimeSet", true, false, &RFCNewFunction<RFCAlarm::CAlarmTimeSet_Add>},
    {1014, "DeleteAlarmTimeSet", true, false, &RFCNewFunction<RFCAlarm::CAlarmTimeSet_Delete>},
    {1015, "UpdateAlarmTimeSetState", true, false, &RFCNewFunction<RFCAlarm::CAlarmTimeSet_UpdateState>},
    {1016, "AddAlarmSet", true, false, &RFCNewFunction<RFCAlarm::CAlarmSet_Add>},
    {1017, "UpdateAlarmSet", true, false, &RFCNewFunction<RFCAlarm::CAlarmSet_Update>},
    {1018, "DeleteAlarmSet", true, false, &RFCNewFunction<RFCAlarm::CAlarmSet_Delete>},
    {1019, "QueryAlarmSet", true, false, &RFCNewFunction<RFCAlarm::CAlarmSet_Query>},
    {1020, "QueryAlarmSetRow", true, false, &RFCNewFunction<RFCAlarm::CAlarmSet_QueryRow>},
    {1021, "UpdateCompanyAlarmSet", true, false, &RFCNewFunction<RFCAlarm::CCompanyAlarmSet_Update>},
    {1022, "QueryAlarm", true, true, &RFCNewFunction<RFCAlarm::CAlarm_Query>},
    {1023, "AddAlarmViewRecord", true, true, &RFCNewFunction<RFCAlarm::CAlarmViewRecord_Add>},
    {1024, "AddAlarmHandleRecord", true, true, &RFCNewFunction<RFCAlarm::CAlarmHandleRecord_Add>},
    {1025, "QueryCompanyAlarmSet", true, false, &RFCNewFunction<RFCAlarm::CCompanyAlarmSet_Query>},
    {1026, "QueryAlarmHandleRecord", true, false, &RFCNewFunction<RFCAlarm::CAlarmHandleRecord_Query>},
    {1027, "AddAlarmSubmitLog", true, true, &RFCNewFunction<RFCAlarm::CAlarmSubmitLog_Add>},
    {1028, "BatchAlarmViewRecord", true, true, &RFCNewFunction<RFCAlarm::CAlarmViewRecord_Batch>},
    {1029, "BatchAlarmHandleRecord", true, true, &RFCNewFunction<RFCAlarm::CAlarmHandleRecord_Batch>},
    {1201, "QueryMyMapClassType", true, true, &RFCNewFunction<RFCMyMap::CMyMapClassType_Query>},
    {1202, "UpdateMyMapClassType", false, false, &RFCNewFunction<RFCMyMap::CMyMapClassType_Update>},
    {1205, "QueryMyMapLayer", true, true, &RFCNewFunction<RFCMyMap::CMyMapLayer_Query>},
    {1207, "UpdateMyMapLayer", true, true, &RFCNewFunction<RFCMyMap::CMyMapLayer_Update>},
    {1208, "QueryMyMapPointLine", true, true, &RFCNewFunction<RFCMyMap::CMyMapPointLine_Query>},
    {1209, "UpdateMyMapPointLine", true, true, &RFCNewFunction<RFCMyMap::CMyMapPointLine_Update>},
    {1301, "QueryGovInfo", true, true, &RFCNewFunction<RFCGov::CGovInfo_Query>},
    {1302, "AddGovPlatformQueryMsgAck", true, true, &RFCNewFunction<RFCGov::CGovPlatformQueryMsgAck_Add>},
    {1303, "AddAlarmSupervisionAck", true, true, &RFCNewFunction<RFCGov::CAlarmSupervisionAck_Add>},
};

}  // namespace

// The result points into the static table, so it stays valid while the module is loaded and must
// not be deleted. The codes have gaps, for example 803 to 850, 1203, 1204 and 1206; these and
// values outside the range, negative ones included, give null, which the caller has to test before
// reading a flag or calling the factory.
const tagRFCFunctionEntry* RFCFindFunctionEntry(int code)
{
    // Taken from the array itself, so adding or removing a row needs no count to be kept in step.
    const tagRFCFunctionEntry* end = std::end(kFunctionTable);
    // The binary search depends on rows ascending by nCode. A row out of place compiles without
    // complaint, but it or its neighbours may then not be found. The lambda takes the entry first
    // and the code second because lower_bound calls it that way.
    const tagRFCFunctionEntry* it = std::lower_bound(std::begin(kFunctionTable), end, code,
        [](const tagRFCFunctionEntry& e, int c) { return e.nCode < c; });
    // The search yields the first row whose code is not below the one asked for, so equality still
    // has to be tested: 1203 stops at the row for 1205 and gives null. For 1304 it yields end,
    // which must be ruled out before nCode is read.
    return it != end && it->nCode == code ? it : nullptr;
}
