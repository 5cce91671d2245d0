// CBusInfo: the vehicle the user interface works with. It is the server
// link's vehicle plus display state, pictures, a track list and an alarm map.
// It adds and overrides no virtual operation: its table is CBaseBusInfo's.
//
// Threads: the track list and index are guarded by the track lock (Lock /
// UnLock); the alarm map has its own lock. Analysis runs on the receive thread
// (GPS forwarding) and on user-interface threads; the results it stores
// (statuses, picture name) are written and read under the track lock too, so
// a reader never sees a half-written name.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "IntegrationDef.h"
#include "fleet/BaseBusInfo.h"
#include "STLMapOperator.h"
#include "rfc/alarm/AlarmEventRecords.h"

class CSystemSettingData;

enum EM_CAR_SHOW_STATUS
{
    CAR_SHOW_NOT_ANALYSED = 0,
    CAR_SHOW_OTHER = 1,
    CAR_SHOW_SERVICE_STATUS2 = 2,
    CAR_SHOW_OUT_OF_SERVICE = 3,
    CAR_SHOW_OFFLINE = 4,
    CAR_SHOW_DORMANT = 5,
    CAR_SHOW_UNLOCATED = 6,
    CAR_SHOW_RUN = 7,
    CAR_SHOW_RUN_DRUM3 = 8,
    CAR_SHOW_RUN_FORWARD = 9,
    CAR_SHOW_STOP_ACC_OFF = 10,
    CAR_SHOW_STOP_FORWARD = 11,
    CAR_SHOW_STOP_REVERSAL = 12,
    CAR_SHOW_STOP_ACC_ON = 13,
};

enum EM_BUS_TYPE
{
    EM_BUS_TYPE_DEFAULT = 1,
    EM_BUS_TYPE_102 = 2,
    EM_BUS_TYPE_103 = 3,
    EM_BUS_TYPE_MIXER = 4,   // code 101, pictures of the "SJG_" family
    EM_BUS_TYPE_20S = 5,     // codes 20-23 and 30
};

// Display values a user interface keeps on the vehicle; nothing here reads them.
struct tagDispCarStatus
{
    int nValue1, nValue2, nValue3, nValue4, nValue5, nValue6;
    unsigned char byFlag1, byFlag2;
    std::string strText1, strText2;
    int nValue7, nValue8, nValue9, nValue10;
    std::string strText3, strText4;
    unsigned char byBlock[16];
    int nValue11;
    tagDispCarStatus();
};

#pragma pack(push, 1)
// One point of a map view's track; only the view that fills the list reads it.
struct tagBusTrack
{
    int nValue1, nValue2, nValue3, nValue4;
    std::string strText;
    tagIDL_ExtendGPSPack stExtendPack;
    int nValue5;
};
#pragma pack(pop)

typedef CSTLMapOperator<std::string, RFCAlarm::CAlarmInfo> CAlarmInfoMap;

class INTEGRATION_API CBusInfo : public CBaseBusInfo
{
public:
    CBusInfo();
    CBusInfo(const CBusInfo& other);
    CBusInfo& operator=(const CBusInfo& other);
    ~CBusInfo();

    EM_CAR_SHOW_STATUS AnalyzeBusStatus();
    EM_CAR_SHOW_STATUS GetBusStatus();
    EM_CAR_SHOW_STATUS GetBusPrevStatus();
    EM_BUS_TYPE GetBusType();
    int GetBusTypeID();
    std::string AnalyzeBusPic(CSystemSettingData* settings);
    std::string GetTreePicRelativePath(CSystemSettingData* settings);
    int GetOilValue(int& kind, double& value, std::wstring& text);

    void SetDispCarInfo(void* display);
    void* GetDispCarInfo();
    void SetDispCarStatus(const tagDispCarStatus& status);
    tagDispCarStatus* GetDispCarStatus();
    void SetTerminalVersion(const int& version);
    int GetTerminalVersion();
    void SetEWayBill(std::string waybill);
    std::string GetEWayBill();
    CAlarmInfoMap* GetAlarmInfoMap();

    void Lock();
    void UnLock();
    std::vector<tagBusTrack>& GetBusTrackVector();   // hold Lock while using it
    void ClearBusTrack();
    void SetBusTrackIndex(int index);
    int GetBusTrackIndex();
    void SetHasDrawBus(int drawn);
    int IsHasDrawBus();
    void SetDrawTrackStatus(int draw);
    int IsUseDrawTrack();
    void AutoXorDrawTrackStatus();
    void SetMapMonitorGetPositionFlag(bool want);
    void SetVideoMonitorGetPositionFlag(bool want);
    int IsUseGetPosition();
    int IsVideoMonitorUseGetPosition();

    // The display type of a 16-bit vehicle-type code.
    static EM_BUS_TYPE BusTypeOfCode(int code);
    // Direction sector 0-15 of an extended pack (0: slow or not located).
    static int DirectionSector(const tagIDL_ExtendGPSPack& pack);

private:
    void CopyMembers(const CBusInfo& other);

    void* m_pDispCarInfo;                  // not owned
    tagDispCarStatus m_stDispCarStatus;
    EM_CAR_SHOW_STATUS m_emCurStatus;      // track lock
    EM_CAR_SHOW_STATUS m_emPrevStatus;     // track lock
    int m_nHasDrawBus;
    int m_nTrackIndex;                     // track lock (SetBusTrackIndex takes none)
    int m_nTerminalVersion;
    std::vector<tagBusTrack> m_vecBusTrack;   // track lock
    CRITICAL_SECTION m_csTrack;            // own per object, never copied
    std::string m_strPicName;              // track lock
    std::string m_strEWayBill;
    CAlarmInfoMap m_mapAlarmInfo;          // its own lock
    unsigned char m_byGetPositionFlag;     // bit 0 map module, bit 1 video module
};
