// Packed records of the fleet data: GPS packs, vehicles, departments, the
// user and menu rights. They cross module boundaries and are copied whole by
// their sizes, so sizes and field offsets are pinned below. Texts are bytes
// of the system code page, NUL-terminated inside their fields. The menu-right
// records are shared with the intranet login library (MenuRecords.h).
#pragma once

#include <windows.h>

#include <cstddef>

#include "MenuRecords.h"

#pragma pack(push, 1)

// Layout of the Windows SYSTEMTIME; local time.
struct tagMY_SYSTEMTIME
{
    unsigned short wYear;
    unsigned short wMonth;      // 1-12
    unsigned short wDayOfWeek;
    unsigned short wDay;
    unsigned short wHour;
    unsigned short wMinute;
    unsigned short wSecond;
    unsigned short wMilliseconds;
};

// A position in the units of the GPS pack (1/3,600,000 degree).
struct tagMY_POINT
{
    int nLongitude;
    int nLatitude;
};

// The 43-byte GPS pack of a terminal. On the wire the 2- and 4-byte fields
// are big-endian; once decoded they are held in host order.
struct tagGPSDataPack
{
    unsigned char byStatus;        // bit 7: located (GPS fix); bit 0: an extension block follows
    int nLongitude;                // 1/3,600,000 degree
    int nLatitude;
    short nSpeed;                  // 0.1 km/h
    short nDirection;              // 0.1 degree
    short nHeight;
    unsigned char byGPSTime[6];    // year - 2000, month, day, hour, minute, second
    unsigned char byWarnFlag1;
    unsigned char byWarnFlag2;
    unsigned char byInStatus1;     // bit 0 ACC on; bits 2-3 turn state; bit 4 oil valid; bit 6 oil in 0.1 units
    unsigned char byInStatus2;
    unsigned char byTmlStatus1;
    unsigned char byTmlStatus2;    // bit 0: IsDuanYD
    unsigned char byResver2;       // reserved
    unsigned char byMoveNo;        // reserved; the page bridge reports it as the move-number byte
    unsigned int dwMoveNumber;     // move number
    unsigned char byTemperature[4];// 255 no sensor; bit 7 positive, bits 0-6 degrees
    short nOil;                    // meaning set by byInStatus1
    unsigned short wMsgID1;
    unsigned short wMsgID2;
};

// Bits of tagGPSDataPack::byStatus and byInStatus1.
enum
{
    GPS_STATUS_LOCATED = 0x80,
    GPS_STATUS_EXTENSION = 0x01,
    GPS_IN1_ACC_ON = 0x01,
    GPS_IN1_TURN_SHIFT = 2,
    GPS_IN1_TURN_MASK = 0x03,
    GPS_IN1_OIL_VALID = 0x10,
    GPS_IN1_OIL_QUANTITY = 0x40,
};

enum { GPS_TEMPERATURE_NO_SENSOR = 255 };
enum { GPS_MAX_SPEED = 1500 };   // 150.0 km/h: faster packs keep the previous speed

// The vehicle's record as the vehicle download fills it.
struct tagBusBasicInfo
{
    int nSeqNo;                    // record number within the download
    int nBusID;                    // vehicle id (SOID)
    int nServerValue1;
    unsigned char bySIMID[8];      // terminal id, packed BCD, most significant nibble first
    char szBusNumber[20];          // vehicle number
    char szBusBrand[20];           // plate
    char szSIMNumber[20];          // third vehicle text (cleared when number and plate are masked)
    char szDriver[20];             // the download fills the first 10 bytes
    char szVideoDeviceCode[20];    // empty when the vehicle has no video device
    int nServerValue2;
    int nDepartmentID;
    int nServerValue3;
    char szServerText[3][20];
    int nLastLocLongitude;         // last located position
    int nLastLocLatitude;
    tagMY_SYSTEMTIME tmGPSTime;    // GPS time of the last pack
    unsigned short wServerYear;    // a date from the server
    unsigned char byServerMonth;
    unsigned char byServerDay;
    int nServiceStatus;            // 1, 3, 4 in service; 0 and 2 out of service
    tagMY_SYSTEMTIME tmACCChange;  // time of the last ACC change
    int nServerValue4;
    unsigned char byBrandColor;    // brand-colour index
    unsigned char byServerBytes[3];
    short nBusType;                // vehicle type code
    int nOilTankVolume;
    unsigned short wOilFactor;
    unsigned short wServerValue5;
    int nGPSReset;                 // set to 0 on every GPS pack
    unsigned char byDrawTrack;     // owned by the user interface
};

// Extension item 165.
struct tagIDL_ExtendTurnData
{
    unsigned char byFlag;          // 1 = present
    unsigned char byTurnState;
    short nValue[3];
};

// One GPS record decoded: the pack, its raw extension block and the decoded
// extension groups. Each group begins with a flag byte, 1 when its item was
// present in the record.
struct tagIDL_ExtendGPSPack
{
    unsigned int dwReserved1;
    unsigned int dwReserved2;
    unsigned int dwBusID;          // 0 when the vehicle is unknown
    tagGPSDataPack stGPSPack;      // host order
    unsigned char byExtendData[1024]; // u16 big-endian length, items, zero padding
    char szLastLocation[500];      // left empty by the server link

    tagIDL_ExtendTurnData stTurnData;                 // item 165
    unsigned char byHasTotalDistance; unsigned int dwTotalDistance;            // 201
    unsigned char byHasMapPoint; int nMapLongitude; int nMapLatitude;           // 200
    unsigned char byHasWeight; double dbWeight;                                // 9
    unsigned char byHasItem8; unsigned char byItem8[2];                         // 8
    unsigned char byHasItem160; unsigned int dwItem160[2];                      // 160
    unsigned char byHasItem161; unsigned int dwItem161;                         // 161
    unsigned char byHasItem162; unsigned char byItem162[2]; unsigned short wItem162[2]; // 162
    unsigned char byHasTemperature; unsigned short wTemperature[4];             // 163
    unsigned char byHasItem164; unsigned int dwItem164;                         // 164
    unsigned char byHasDayDistance; int nDayDistance;                          // 202
    unsigned char byHasLastStopTime; unsigned char byLastStopTime[6];           // 203
    unsigned char byHasACCTime; unsigned char byACCTime[6];                     // 204
    unsigned char byHasItem205; unsigned int dwItem205;                         // 205
    // Sub-items of item 6.
    unsigned char byHasDormancy; unsigned short wDormancy;                      // 42
    unsigned char byHasSub3; unsigned short wSub3;                              // 3
    unsigned char byHasSub37; int nSub37;                                       // 37
    unsigned char byHasSub48; unsigned char bySub48;                            // 48
    unsigned char byHasSub49; unsigned char bySub49;                            // 49
    unsigned char byHasSub176; unsigned int dwSub176;                           // 176
    unsigned char byHasSub177; int nSub177;                                     // 177
    unsigned char byHasSub232;                                                  // 232 or 179
    int nSub232A;
    int nSub232B;
    unsigned char bySub232P;
    unsigned short wSub232U;
    short nSub232T;                // t - 40, or 255 when t is 255
    short nSub232H;                // 4 x h
    unsigned char bySub232Q;
    unsigned char bySub232R;
};

enum { EXTEND_DATA_SIZE = 1024 };

// One video channel of a vehicle as named on the server.
struct tagVideoChannelInfo
{
    int nID;
    int nSecondID;
    char szName[50];
    char szDeviceCode[50];         // device part of the channel code (before ':')
    int nChannel;                  // after ':'; the key of the vehicle's channel map
};

// One node of the organisation tree.
struct tagDepartmentInfo
{
    int nDepID;
    int nParentID;                 // first node value
    int nNodeValue2;               // second node value
    char szName[100];              // the download fills at most 99 bytes
    char szText2[100];             // left empty
    unsigned short wServerValue;
    unsigned char byServerValue[4];
    char szText[30];
    unsigned char byKind;          // DEPARTMENT_KIND_*
    int nCompanyID;                // department: its company; company: its node
    int nSeqNo;                    // record number within the download
};

enum
{
    DEPARTMENT_KIND_DEPARTMENT = 1,
    DEPARTMENT_KIND_COMPANY = 2,
    DEPARTMENT_KIND_NODE = 3,
};

// The logged-in user.
struct tagUserBasicinfo
{
    int nUserID;
    char szLogonName[50];
    char szPassword[50];
    int nValue1;
    int nValue2;
    int nValue3;
};

#pragma pack(pop)

static_assert(sizeof(tagMY_SYSTEMTIME) == 16, "tagMY_SYSTEMTIME");
static_assert(sizeof(tagMY_SYSTEMTIME) == sizeof(SYSTEMTIME), "tagMY_SYSTEMTIME is a SYSTEMTIME");
static_assert(sizeof(tagMY_POINT) == 8, "tagMY_POINT");
static_assert(sizeof(tagGPSDataPack) == 43, "tagGPSDataPack");
static_assert(offsetof(tagGPSDataPack, nLongitude) == 1, "pack longitude");
static_assert(offsetof(tagGPSDataPack, nLatitude) == 5, "pack latitude");
static_assert(offsetof(tagGPSDataPack, nSpeed) == 9, "pack speed");
static_assert(offsetof(tagGPSDataPack, nDirection) == 11, "pack direction");
static_assert(offsetof(tagGPSDataPack, nHeight) == 13, "pack height");
static_assert(offsetof(tagGPSDataPack, byGPSTime) == 15, "pack time");
static_assert(offsetof(tagGPSDataPack, byWarnFlag1) == 21, "pack warn");
static_assert(offsetof(tagGPSDataPack, byInStatus1) == 23, "pack input status");
static_assert(offsetof(tagGPSDataPack, byTmlStatus2) == 26, "pack terminal status");
static_assert(offsetof(tagGPSDataPack, dwMoveNumber) == 29, "pack move number");
static_assert(offsetof(tagGPSDataPack, byTemperature) == 33, "pack temperatures");
static_assert(offsetof(tagGPSDataPack, nOil) == 37, "pack oil");
static_assert(offsetof(tagGPSDataPack, wMsgID1) == 39, "pack msg id 1");
static_assert(offsetof(tagGPSDataPack, wMsgID2) == 41, "pack msg id 2");

static_assert(sizeof(tagBusBasicInfo) == 263, "tagBusBasicInfo");
static_assert(offsetof(tagBusBasicInfo, bySIMID) == 12, "bus SIM id");
static_assert(offsetof(tagBusBasicInfo, szBusNumber) == 20, "bus number");
static_assert(offsetof(tagBusBasicInfo, szBusBrand) == 40, "bus plate");
static_assert(offsetof(tagBusBasicInfo, szDriver) == 80, "bus driver");
static_assert(offsetof(tagBusBasicInfo, nDepartmentID) == 124, "bus department");
static_assert(offsetof(tagBusBasicInfo, nLastLocLongitude) == 192, "bus last located");
static_assert(offsetof(tagBusBasicInfo, tmGPSTime) == 200, "bus GPS time");
static_assert(offsetof(tagBusBasicInfo, wServerYear) == 216, "bus server date");
static_assert(offsetof(tagBusBasicInfo, nServiceStatus) == 220, "bus service status");
static_assert(offsetof(tagBusBasicInfo, tmACCChange) == 224, "bus ACC change");
static_assert(offsetof(tagBusBasicInfo, byBrandColor) == 244, "bus brand colour");
static_assert(offsetof(tagBusBasicInfo, nBusType) == 248, "bus type");
static_assert(offsetof(tagBusBasicInfo, nOilTankVolume) == 250, "bus oil tank");
static_assert(offsetof(tagBusBasicInfo, wOilFactor) == 254, "bus oil factor");
static_assert(offsetof(tagBusBasicInfo, nGPSReset) == 258, "bus reset field");
static_assert(offsetof(tagBusBasicInfo, byDrawTrack) == 262, "bus draw track");

static_assert(sizeof(tagIDL_ExtendTurnData) == 8, "tagIDL_ExtendTurnData");
static_assert(sizeof(tagIDL_ExtendGPSPack) == 1715, "tagIDL_ExtendGPSPack");
static_assert(offsetof(tagIDL_ExtendGPSPack, dwBusID) == 8, "ext vehicle id");
static_assert(offsetof(tagIDL_ExtendGPSPack, stGPSPack) == 12, "ext pack");
static_assert(offsetof(tagIDL_ExtendGPSPack, byExtendData) == 55, "ext raw block");
static_assert(offsetof(tagIDL_ExtendGPSPack, szLastLocation) == 1079, "ext location");
static_assert(offsetof(tagIDL_ExtendGPSPack, stTurnData) == 1579, "ext turn data");
static_assert(offsetof(tagIDL_ExtendGPSPack, byHasTotalDistance) == 1587, "ext distance flag");
static_assert(offsetof(tagIDL_ExtendGPSPack, dwTotalDistance) == 1588, "ext distance");
static_assert(offsetof(tagIDL_ExtendGPSPack, byHasMapPoint) == 1592, "ext map point flag");
static_assert(offsetof(tagIDL_ExtendGPSPack, nMapLongitude) == 1593, "ext map longitude");
static_assert(offsetof(tagIDL_ExtendGPSPack, nMapLatitude) == 1597, "ext map latitude");
static_assert(offsetof(tagIDL_ExtendGPSPack, byHasWeight) == 1601, "ext weight flag");
static_assert(offsetof(tagIDL_ExtendGPSPack, dbWeight) == 1602, "ext weight");
static_assert(offsetof(tagIDL_ExtendGPSPack, byHasTemperature) == 1634, "ext temperatures");
static_assert(offsetof(tagIDL_ExtendGPSPack, byHasDayDistance) == 1648, "ext day distance");
static_assert(offsetof(tagIDL_ExtendGPSPack, byHasLastStopTime) == 1653, "ext last stop");
static_assert(offsetof(tagIDL_ExtendGPSPack, byHasDormancy) == 1672, "ext dormancy");
static_assert(offsetof(tagIDL_ExtendGPSPack, byHasSub232) == 1697, "ext item 232");

static_assert(sizeof(tagVideoChannelInfo) == 112, "tagVideoChannelInfo");
static_assert(offsetof(tagVideoChannelInfo, nChannel) == 108, "channel number");

static_assert(sizeof(tagDepartmentInfo) == 257, "tagDepartmentInfo");
static_assert(offsetof(tagDepartmentInfo, szName) == 12, "department name");
static_assert(offsetof(tagDepartmentInfo, wServerValue) == 212, "department server value");
static_assert(offsetof(tagDepartmentInfo, szText) == 218, "department text");
static_assert(offsetof(tagDepartmentInfo, byKind) == 248, "department kind");
static_assert(offsetof(tagDepartmentInfo, nCompanyID) == 249, "department company");
static_assert(offsetof(tagDepartmentInfo, nSeqNo) == 253, "department record number");

static_assert(sizeof(tagUserBasicinfo) == 116, "tagUserBasicinfo");
static_assert(offsetof(tagUserBasicinfo, nValue1) == 104, "user further values");
