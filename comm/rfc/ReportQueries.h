// Condition records of the report queries of CRemoteFuncMgr. Plain structures
// owned by the caller; the queries only read them.
#pragma once
#include <windows.h>

#include "../CorbiskDef.h"

#include <string>
#include <vector>

struct tagPTCGQueryCondition
{
    SYSTEMTIME ReceiveTimeFrom;
    SYSTEMTIME ReceiveTimeTo;
    std::vector<int> CompanyIDs;
    int Status;      // -1: no filter
    int SkipCount;
    int PageSize;
};

struct tagPTBWQueryCondition
{
    SYSTEMTIME ReceiveTimeFrom;
    SYSTEMTIME ReceiveTimeTo;
    std::vector<int> CompanyIDs;
    int SkipCount;
    int PageSize;
};

struct tagBJDBQueryCondition
{
    SYSTEMTIME AlarmTimeFrom;
    SYSTEMTIME AlarmTimeTo;
    SYSTEMTIME EndTimeFrom;
    SYSTEMTIME EndTimeTo;
    std::vector<int> CompanyIDs;
    int Source;             // -1: no filter (the same for the four below)
    int SupervisionLevel;
    int Status;
    int SOID;
    int AlarmType;
    int SkipCount;
    int PageSize;
};

struct tagLEDMsgQueryCondition
{
    SYSTEMTIME ProductionTimeFrom;
    SYSTEMTIME ProductionTimeTo;
    std::vector<int> CompanyIDs;
    int SOID;           // filter when > 0
    int HandleStatus;   // filter when > 0
    int PageParam1;
    int PageParam2;
};

struct tagJLYDriverSign
{
    SYSTEMTIME SignTimeFrom;
    SYSTEMTIME SignTimeTo;
    int CompanyID;   // filter when > 0
    int SOID;        // filter when > 0
    int PageParam1;
    int PageParam2;
    // First argument of the server's car-scope table function. It stands
    // unquoted in the statement, so only a list of integers (optionally as one
    // quoted literal) is accepted; anything else refuses the query.
    std::string CarScope;
};

// Whether a car scope is a list of integers ("12,13", "'12, 13'", "-1"),
// the only form that cannot change the statement it is placed in.
CORBISK_API bool IsSafeCarScope(const std::string& scope);
