// Brenvik: the basic-information service client (ordinals 1-6) and two
// position exports forwarded to Tessary (ordinals 7 and 8). Loaded by file
// name; the records cross the boundary as they are, so callers share the one
// C++ runtime with Brenvik and Tessary.
#pragma once
#include <winsock2.h>   // before windows.h, for callers that also use sockets
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Tessary.h"

// One operator account and the login state the service hands back for it.
struct LoginAccount
{
    std::string LogName;    // input
    std::string Password;   // input; sent to the service, never logged
    SYSTEMTIME LoginTime;   // local time of the last successful login
    std::string LoginKey;
    int32_t LogID;
    int32_t CompanyID;
    int32_t DeptID;
};

#pragma pack(push, 1)
// One car of the account: fixed-width, zero-terminated texts.
struct CompanyCar
{
    int32_t SOID;
    char SimID[50];
    char CarBrand[50];
    char SelfNum[50];
    char CompanyName[100];
    char DeptName[100];
    int32_t CompanyID;
    int32_t DeptID;
};

// The last known state of one terminal; callers pass an array of them.
struct LastCarRecord
{
    char LastLocation[500];   // output, at most 499 bytes written
    uint8_t StopTime[6];      // local: year-2000, month, day, hour, minute, second
    int32_t DayDistance;      // output
    char TerminalSign[20];    // input, zero-terminated
};
#pragma pack(pop)

static_assert(sizeof(CompanyCar) == 362, "CompanyCar is packed without gaps");
static_assert(offsetof(CompanyCar, CompanyID) == 354, "CompanyCar layout");
static_assert(sizeof(LastCarRecord) == 530, "LastCarRecord is packed without gaps");
static_assert(offsetof(LastCarRecord, DayDistance) == 506, "LastCarRecord layout");
static_assert(offsetof(LastCarRecord, TerminalSign) == 510, "LastCarRecord layout");

extern "C" {
// Ordinal 1: 1 text copied; -1 the service reported failure; 0 call failed or reply incomplete.
int Zorbel_GetSinglePointPosition(const char* endpoint, int longitude, int latitude, bool flag,
                                  char* out, int outSize);
// Ordinal 2: number of records in out (emptied first); 0 for empty input or a failed call.
int Zorbel_GetMulPointPosition(const char* endpoint, const std::vector<PointPosition>* in,
                               std::vector<PointPosition>* out, bool flag);
// Ordinal 3: 1 call made; 0 call failed; -1 null account.
int Zorbel_GetLoginInfo(const char* endpoint, LoginAccount* account);
// Ordinal 4: 1 login valid; 0 call failed or login refused; -1 null account.
int Zorbel_CheckLoginStatus(const char* endpoint, LoginAccount* account);
// Ordinal 5: 1 call made; 0 call failed; -1 null account.
int Zorbel_GetCars_Company(const char* endpoint, const LoginAccount* account,
                           std::vector<CompanyCar>* out);
// Ordinal 6: number of records filled; -1 no result or refused (or null
// account); -2 call failed. The third argument is ignored.
int Zorbel_GetLastCarInfo(const char* endpoint, const LoginAccount* account, void* reserved,
                          LastCarRecord* records, int count);
}

typedef int (*PFN_Zorbel_GetSinglePointPosition)(const char*, int, int, bool, char*, int);
typedef int (*PFN_Zorbel_GetMulPointPosition)(const char*, const std::vector<PointPosition>*,
                                              std::vector<PointPosition>*, bool);
typedef int (*PFN_Zorbel_GetLoginInfo)(const char*, LoginAccount*);
typedef int (*PFN_Zorbel_CheckLoginStatus)(const char*, LoginAccount*);
typedef int (*PFN_Zorbel_GetCars_Company)(const char*, const LoginAccount*, std::vector<CompanyCar>*);
typedef int (*PFN_Zorbel_GetLastCarInfo)(const char*, const LoginAccount*, void*, LastCarRecord*, int);

// Ordinal 7: exactly Quentor_GetSinglePointPosition.
typedef PFN_Quentor_GetSinglePointPosition PFN_Zorbel_GetSinglePointPositionFromQuentor;
// Ordinal 8: exactly Quentor_GetMulPointPosition_JP.
typedef PFN_Quentor_GetMulPointPosition_JP PFN_Zorbel_GetMulPointPositionFromQuentor_JP;
