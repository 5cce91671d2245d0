// COM-style interfaces of the fleet data objects, as the shell, the
// integration layer and the video plug-in see them. Slot orders are fixed:
// modules built separately call through these tables.
//
// Common rules: results are 0 for success and 1 for a missing (null)
// argument unless an operation says otherwise; QueryInterface accepts only
// the interface's own id (not IUnknown's); objects start with a reference
// count of 0 and lookups hand out borrowed pointers without a reference.
// BSTR outputs are new strings the caller frees with SysFreeString; the _C
// forms copy system-code-page bytes into the caller's buffer without adding
// a terminating NUL.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

#include "fleet/FleetRecords.h"

// {FEA49710-9AB7-4844-BBAF-CBC125875AA4}
inline const IID IID_IBusInfo =
    {0xFEA49710, 0x9AB7, 0x4844, {0xBB, 0xAF, 0xCB, 0xC1, 0x25, 0x87, 0x5A, 0xA4}};
// {6C5241C3-9F6A-458F-9C65-64D244D5F3A3}
inline const IID IID_IDepartmentInfo =
    {0x6C5241C3, 0x9F6A, 0x458F, {0x9C, 0x65, 0x64, 0xD2, 0x44, 0xD5, 0xF3, 0xA3}};
// {F96B7265-5038-40F9-BCDB-D1D902ED157C}
inline const IID IID_IUserInfo =
    {0xF96B7265, 0x5038, 0x40F9, {0xBC, 0xDB, 0xD1, 0xD9, 0x02, 0xED, 0x15, 0x7C}};
// {276E104E-767C-413C-A4B3-DD6393C06907}
inline const IID IID_IMenuRight =
    {0x276E104E, 0x767C, 0x413C, {0xA4, 0xB3, 0xDD, 0x63, 0x93, 0xC0, 0x69, 0x07}};

struct IDepartmentInfo;

// Kinds of the packs a vehicle keeps for its callers.
enum
{
    BUS_PACK_POSITION_QUERY = 1,   // the pack of the last address lookup
    BUS_PACK_RUN_STATUS = 2,       // the pack before the last one, or what a caller stored
};

// One vehicle.
struct IBusInfo : public IUnknown
{
    STDMETHOD(GetBusSIMID)(BSTR* text) PURE;                                   // 3
    STDMETHOD(GetBusBasicInfo)(tagBusBasicInfo* info) PURE;                    // 4
    STDMETHOD(GetBusBasicInfo_P)(const tagBusBasicInfo** info) PURE;           // 5
    STDMETHOD(GetBusBrand)(BSTR* text) PURE;                                   // 6
    STDMETHOD(GetBusBrand_C)(unsigned char* buffer, int size) PURE;            // 7
    STDMETHOD(GetBusNumber)(BSTR* text) PURE;                                  // 8
    STDMETHOD(GetBusNumber_C)(unsigned char* buffer, int size) PURE;           // 9
    STDMETHOD(GetLastGPSPack)(tagGPSDataPack* pack) PURE;                      // 10
    STDMETHOD(GetLastGPSPack_P)(const tagGPSDataPack** pack) PURE;             // 11
    STDMETHOD(GetGPSPackExternProtocolFlag)(unsigned char* flag) PURE;         // 12
    STDMETHOD(GetGPSExternProtocolPackData)(unsigned char** data, int* size) PURE; // 13
    STDMETHOD(IsStop)(unsigned char* stopped) PURE;                            // 14
    STDMETHOD(IsGPSLock)(unsigned char* located) PURE;                         // 15
    STDMETHOD(IsClosed)(unsigned char* closed) PURE;                           // 16
    STDMETHOD(GetCurPoint)(tagMY_POINT* point) PURE;                           // 17
    STDMETHOD(GetPrePoint)(tagMY_POINT* point) PURE;                           // 18
    STDMETHOD(GetSpeed)(double* speed) PURE;                                   // 19
    STDMETHOD(GetAngle)(double* angle) PURE;                                   // 20
    STDMETHOD(GetBusLastGPSTime)(tagMY_SYSTEMTIME* time) PURE;                 // 21
    STDMETHOD(IsTempertureEffect)(int index, unsigned char* effect) PURE;      // 22
    STDMETHOD(GetTemperture)(int index, short* degrees) PURE;                  // 23
    STDMETHOD(GetOilRate)(double* value, int* kind) PURE;                      // 24
    STDMETHOD(GetShowOilRate)(BSTR* text) PURE;                                // 25
    STDMETHOD(IsDuanYD)(unsigned char* cut) PURE;                              // 26
    STDMETHOD(GetClosedTotalTime)(int* seconds) PURE;                          // 27
    STDMETHOD(IsBusOutOfService)(unsigned char* outOfService) PURE;            // 28
    STDMETHOD(GetServiceStatus)(int* status) PURE;                             // 29
    STDMETHOD(IsYLRateEffect)(unsigned char* valid) PURE;                      // 30
    STDMETHOD(GetACCStatus)(int* acc) PURE;                                    // 31
    STDMETHOD(GetTurnStatus)(int* turn) PURE;                                  // 32
    STDMETHOD(GetDepBasicInfo)(tagDepartmentInfo** info) PURE;                 // 33
    STDMETHOD(GetMapPoint)(tagMY_POINT* point) PURE;                           // 34
    STDMETHOD(UpdateRoadPosition)(BSTR text) PURE;                             // 35
    STDMETHOD(GetRoadPosition)(BSTR* text) PURE;                               // 36
    STDMETHOD(GetRoadPosition_C)(unsigned char* buffer, int size) PURE;        // 37
    STDMETHOD(GetBusLastStopDisInfo)(unsigned char* time6, int* distance) PURE; // 38
    STDMETHOD(UpdateBusLastStopDisInfo)(unsigned char* time6, int distance) PURE; // 39
    STDMETHOD(GetBusCompanyInfo)(int* company, int* department) PURE;          // 40
    STDMETHOD(GetPreMapPoint)(tagMY_POINT* point) PURE;                        // 41
    STDMETHOD(GetPreGPSPack)(tagGPSDataPack* pack) PURE;                       // 42
    STDMETHOD(GetPreGPSPack_P)(const tagGPSDataPack** pack) PURE;              // 43
    STDMETHOD(GetBusSIMID_C)(unsigned char* buffer, int size) PURE;            // 44
    STDMETHOD(GetShowOilRate_C)(unsigned char* buffer, int size) PURE;         // 45
    STDMETHOD(GetExtendTurnData)(tagIDL_ExtendTurnData* turn) PURE;            // 46
    STDMETHOD(GetExtendData)(tagIDL_ExtendGPSPack* extend) PURE;               // 47
    STDMETHOD(GetDeviceDormancyStatus)(int* status) PURE;                      // 48
    STDMETHOD(GetPreUpPos_RunStatus_GPSPack)(tagGPSDataPack* pack, int kind) PURE; // 49
    STDMETHOD(UpdateGetPosition_RunStatus_GPSPack)(tagGPSDataPack* pack, int kind) PURE; // 50
    STDMETHOD(UpdateRoadPosition_C)(unsigned char* text, int length) PURE;     // 51
};

// One node of the organisation tree with the vehicles that belong to it.
struct IDepartmentInfo : public IUnknown
{
    STDMETHOD(GetDepBasicInfo)(tagDepartmentInfo** info) PURE;                 // 3
    STDMETHOD(BUS_StartGet)(int* handle) PURE;                                 // 4
    STDMETHOD(BUS_GetNext)(IBusInfo** bus, int handle) PURE;                   // 5
    STDMETHOD(BUS_EndGet)(int handle) PURE;                                    // 6
    STDMETHOD(GetDepartmentID)(int* company, int* department, int* third) PURE; // 7
    STDMETHOD(GetNodeID)(int* node, int* nodeValue) PURE;                      // 8
    STDMETHOD(CurDepIsNode)(int* is) PURE;                                     // 9
    STDMETHOD(CurDepIsCompany)(int* is) PURE;                                  // 10
    STDMETHOD(CurDepIsDepartment)(int* is) PURE;                               // 11
};

// The logged-in user.
struct IUserInfo : public IUnknown
{
    STDMETHOD(GetUserBasicInfo)(tagUserBasicinfo** info) PURE;                 // 3
};

// One menu node of the downloaded menu rights.
struct IMenuRight : public IUnknown
{
    STDMETHOD(MENU_StartGet)(int* handle) PURE;                                // 3
    STDMETHOD(MENU_GetNext)(IMenuRight** menu, int handle) PURE;               // 4
    STDMETHOD(MENU_EndGet)(int handle) PURE;                                   // 5
    STDMETHOD(GetMenuInfo)(tagMenuRight* info) PURE;                           // 6
    STDMETHOD(CheckMenuHasOpt)(BSTR optionCode, int* has) PURE;                // 7
};
