// The alarm functions (codes 1001 to 1029): which parameters each class reads
// in each direction. The first out-parameter is always the server's result.
#pragma once
#include "AlarmConfigRecords.h"
#include "AlarmEventRecords.h"
#include "../records/RFCParamList.h"

namespace RFCAlarm {

RFC_FUNCTION_CLASS(CAlarmItem_Query, 1001)
RFC_FUNCTION_CLASS(CAlarmComItem_Query, 1002)
RFC_FUNCTION_CLASS(CAlarmComItem_Update, 1003)
RFC_FUNCTION_CLASS(CAlarmSwitchSet_Query, 1004)
RFC_FUNCTION_CLASS(CAlarmSwitchSet_Update, 1005)
RFC_FUNCTION_CLASS(CAlarmCustomClass_Add, 1006)
RFC_FUNCTION_CLASS(CAlarmCustomClass_Delete, 1007)
// The request holds exactly one parameter.
RFC_FUNCTION_CLASS(CAlarmCustomClass_Update, 1008)
RFC_FUNCTION_CLASS(CAlarmCustomClass_Query, 1009)
RFC_FUNCTION_CLASS(CAlarmTimeSet_Query, 1010)
RFC_FUNCTION_CLASS(CAlarmTimeSet_QueryRow, 1011)
RFC_FUNCTION_CLASS(CAlarmTimeSet_Update, 1012)
RFC_FUNCTION_CLASS(CAlarmTimeSet_Add, 1013)
RFC_FUNCTION_CLASS(CAlarmTimeSet_Delete, 1014)
RFC_FUNCTION_CLASS(CAlarmTimeSet_UpdateState, 1015)
RFC_FUNCTION_CLASS(CAlarmSet_Add, 1016)
RFC_FUNCTION_CLASS(CAlarmSet_Update, 1017)
RFC_FUNCTION_CLASS(CAlarmSet_Delete, 1018)
RFC_FUNCTION_CLASS(CAlarmSet_Query, 1019)
RFC_FUNCTION_CLASS(CAlarmSet_QueryRow, 1020)
RFC_FUNCTION_CLASS(CCompanyAlarmSet_Update, 1021)
// The request's thirteenth parameter is 0 when the sender left it out.
RFC_FUNCTION_CLASS(CAlarm_Query, 1022)
RFC_FUNCTION_CLASS(CAlarmViewRecord_Add, 1023)
// The request's three parameters are read whatever its count says.
RFC_FUNCTION_CLASS(CAlarmHandleRecord_Add, 1024)
RFC_FUNCTION_CLASS(CCompanyAlarmSet_Query, 1025)
RFC_FUNCTION_CLASS(CAlarmHandleRecord_Query, 1026)
RFC_FUNCTION_CLASS(CAlarmSubmitLog_Add, 1027)
RFC_FUNCTION_CLASS(CAlarmViewRecord_Batch, 1028)
RFC_FUNCTION_CLASS(CAlarmHandleRecord_Batch, 1029)

}  // namespace RFCAlarm
