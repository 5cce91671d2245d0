#include "RFCFunctionTable.h"

#include <algorithm>
#include <iterator>

namespace {

// Sorted by code. The factories are filled in as the domain function classes land;
// until then an answer with such a code goes to Return_New_RFCFunction.
const tagRFCFunctionEntry kFunctionTable[] = {
    {801, "RFCSqlQuery", true, false, nullptr},  // RFCBase::CRFCSqlQuery
    {802, "RFCSqlPageQuery", true, false, nullptr},  // RFCBase::CRFCSqlPageQuery
    {851, "RFCSqlExecute", false, false, nullptr},  // RFCBase::CRFCSqlExecute
    {901, "QueryOilBoxParam", true, true, nullptr},  // RFCClient2::COilBoxParam_Query
    {902, "SetOilBoxParam", true, true, nullptr},  // RFCClient2::COilBoxParam_Set
    {903, "QueryFunCodeParam", true, true, nullptr},  // RFCClient2::CFunCodeParam_Query
    {904, "QueryFunCodeParamByUser", true, true, nullptr},  // RFCClient2::CFunCodeParam_QueryByUser
    {905, "SetFunCodeParam", true, true, nullptr},  // RFCClient2::CFunCodeParam_Set
    {906, "QueryHistoryFile", true, true, nullptr},  // RFCClient2::CHistoryFile_Query
    {907, "QueryHistoryData", true, true, nullptr},  // RFCClient2::CHistoryData_Query
    {908, "QueryClientParamInfo", true, true, nullptr},  // RFCClient2::CClientParamInfo_Query
    {1001, "QueryAlarmItem", true, false, nullptr},  // RFCAlarm::CAlarmItem_Query
    {1002, "QueryAlarmComItem", true, false, nullptr},  // RFCAlarm::CAlarmComItem_Query
    {1003, "UpdateAlarmComItem", true, false, nullptr},  // RFCAlarm::CAlarmComItem_Update
    {1004, "QueryAlarmSwitchSet", true, false, nullptr},  // RFCAlarm::CAlarmSwitchSet_Query
    {1005, "UpdateAlarmSwitchSet", true, false, nullptr},  // RFCAlarm::CAlarmSwitchSet_Update
    {1006, "AddAlarmCustomClass", true, false, nullptr},  // RFCAlarm::CAlarmCustomClass_Add
    {1007, "DeleteAlarmCustomClass", true, false, nullptr},  // RFCAlarm::CAlarmCustomClass_Delete
    {1008, "UpdateAlarmCustomClass", true, false, nullptr},  // RFCAlarm::CAlarmCustomClass_Update
    {1009, "QueryAlarmCustomClass", true, false, nullptr},  // RFCAlarm::CAlarmCustomClass_Query
    {1010, "QueryAlarmTimeSet", true, false, nullptr},  // RFCAlarm::CAlarmTimeSet_Query
    {1011, "QueryAlarmTimeSetRow", true, false, nullptr},  // RFCAlarm::CAlarmTimeSet_QueryRow
    {1012, "UpdateAlarmTimeSet", true, false, nullptr},  // RFCAlarm::CAlarmTimeSet_Update
    {1013, "AddAlarmTimeSet", true, false, nullptr},  // RFCAlarm::CAlarmTimeSet_Add
    {1014, "DeleteAlarmTimeSet", true, false, nullptr},  // RFCAlarm::CAlarmTimeSet_Delete
    {1015, "UpdateAlarmTimeSetState", true, false, nullptr},  // RFCAlarm::CAlarmTimeSet_UpdateState
    {1016, "AddAlarmSet", true, false, nullptr},  // RFCAlarm::CAlarmSet_Add
    {1017, "UpdateAlarmSet", true, false, nullptr},  // RFCAlarm::CAlarmSet_Update
    {1018, "DeleteAlarmSet", true, false, nullptr},  // RFCAlarm::CAlarmSet_Delete
    {1019, "QueryAlarmSet", true, false, nullptr},  // RFCAlarm::CAlarmSet_Query
    {1020, "QueryAlarmSetRow", true, false, nullptr},  // RFCAlarm::CAlarmSet_QueryRow
    {1021, "UpdateCompanyAlarmSet", true, false, nullptr},  // RFCAlarm::CCompanyAlarmSet_Update
    {1022, "QueryAlarm", true, true, nullptr},  // RFCAlarm::CAlarm_Query
    {1023, "AddAlarmViewRecord", true, true, nullptr},  // RFCAlarm::CAlarmViewRecord_Add
    {1024, "AddAlarmHandleRecord", true, true, nullptr},  // RFCAlarm::CAlarmHandleRecord_Add
    {1025, "QueryCompanyAlarmSet", true, false, nullptr},  // RFCAlarm::CCompanyAlarmSet_Query
    {1026, "QueryAlarmHandleRecord", true, false, nullptr},  // RFCAlarm::CAlarmHandleRecord_Query
    {1027, "AddAlarmSubmitLog", true, true, nullptr},  // RFCAlarm::CAlarmSubmitLog_Add
    {1028, "BatchAlarmViewRecord", true, true, nullptr},  // RFCAlarm::CAlarmViewRecord_Batch
    {1029, "BatchAlarmHandleRecord", true, true, nullptr},  // RFCAlarm::CAlarmHandleRecord_Batch
    {1201, "QueryMyMapClassType", true, true, nullptr},  // RFCMyMap::CMyMapClassType_Query
    {1202, "UpdateMyMapClassType", false, false, nullptr},  // RFCMyMap::CMyMapClassType_Update
    {1205, "QueryMyMapLayer", true, true, nullptr},  // RFCMyMap::CMyMapLayer_Query
    {1207, "UpdateMyMapLayer", true, true, nullptr},  // RFCMyMap::CMyMapLayer_Update
    {1208, "QueryMyMapPointLine", true, true, nullptr},  // RFCMyMap::CMyMapPointLine_Query
    {1209, "UpdateMyMapPointLine", true, true, nullptr},  // RFCMyMap::CMyMapPointLine_Update
    {1301, "QueryGovInfo", true, true, nullptr},  // RFCGov::CGovInfo_Query
    {1302, "AddGovPlatformQueryMsgAck", true, true, nullptr},  // RFCGov::CGovPlatformQueryMsgAck_Add
    {1303, "AddAlarmSupervisionAck", true, true, nullptr},  // RFCGov::CAlarmSupervisionAck_Add
};

}  // namespace

const tagRFCFunctionEntry* RFCFindFunctionEntry(int code)
{
    const tagRFCFunctionEntry* end = std::end(kFunctionTable);
    const tagRFCFunctionEntry* it = std::lower_bound(std::begin(kFunctionTable), end, code,
        [](const tagRFCFunctionEntry& e, int c) { return e.nCode < c; });
    return it != end && it->nCode == code ? it : nullptr;
}
