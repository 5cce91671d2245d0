// CBaseBusInfo: one vehicle of the session, behind IBusInfo.
//
// Threads: the session's receive thread writes packs, records and the kept
// extension values (under the session lock, which readers on other threads
// also take when they need whole packs); the scan thread writes the on-line
// state. The vehicle itself has no lock apart from its channel map's.
//
// Ownership: the department whose list holds the vehicle deletes it, through
// the virtual destructor, so subclasses (the user-interface vehicle) are
// destroyed whole. Interface pointers handed out are borrowed.
#pragma once

#include <string>

#include "CorbiskDef.h"
#include "fleet/FleetInterfaces.h"
#include "STLMapOperator.h"

struct IDepartmentInfo;
struct IUserInfo;

// Values kept from the extension of the last (and the previous) pack.
struct tagBusExtendValues
{
    tagIDL_ExtendTurnData stTurnData;
    unsigned char byHasTotalDistance;
    unsigned int dwTotalDistance;
    unsigned char byHasMapPoint;
    int nMapLongitude;
    int nMapLatitude;
};

enum
{
    BUS_STATE_ONLINE = 1,
    BUS_STATE_OFFLINE = 2,
};

enum
{
    BUS_SILENT_SECONDS = 1800,     // no data for longer: IsClosed 1
    BUS_STOP_SPEED = 70,           // 7.0 km/h and below counts as stopped
    BUS_USER_RIGHTS = 300,         // positions of the user's rights string
    BUS_RIGHT_SEE_OUT_OF_SERVICE = 33,
};

typedef CSTLMapOperator<int, tagVideoChannelInfo> CVideoChannelInfoMap;

class CORBISK_API CBaseBusInfo : public IBusInfo
{
public:
    CBaseBusInfo();
    CBaseBusInfo(const CBaseBusInfo& other);
    CBaseBusInfo& operator=(const CBaseBusInfo& other);
    // Virtual so that a department deleting its vehicles runs a subclass's
    // destructor; it follows the interface's slots in the table.
    virtual ~CBaseBusInfo();

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IBusInfo
    STDMETHOD(GetBusSIMID)(BSTR* text) override;
    STDMETHOD(GetBusBasicInfo)(tagBusBasicInfo* info) override;
    STDMETHOD(GetBusBasicInfo_P)(const tagBusBasicInfo** info) override;
    STDMETHOD(GetBusBrand)(BSTR* text) override;
    STDMETHOD(GetBusBrand_C)(unsigned char* buffer, int size) override;
    STDMETHOD(GetBusNumber)(BSTR* text) override;
    STDMETHOD(GetBusNumber_C)(unsigned char* buffer, int size) override;
    STDMETHOD(GetLastGPSPack)(tagGPSDataPack* pack) override;
    STDMETHOD(GetLastGPSPack_P)(const tagGPSDataPack** pack) override;
    STDMETHOD(GetGPSPackExternProtocolFlag)(unsigned char* flag) override;
    STDMETHOD(GetGPSExternProtocolPackData)(unsigned char** data, int* size) override;
    STDMETHOD(IsStop)(unsigned char* stopped) override;
    STDMETHOD(IsGPSLock)(unsigned char* located) override;
    STDMETHOD(IsClosed)(unsigned char* closed) override;
    STDMETHOD(GetCurPoint)(tagMY_POINT* point) override;
    STDMETHOD(GetPrePoint)(tagMY_POINT* point) override;
    STDMETHOD(GetSpeed)(double* speed) override;
    STDMETHOD(GetAngle)(double* angle) override;
    STDMETHOD(GetBusLastGPSTime)(tagMY_SYSTEMTIME* time) override;
    STDMETHOD(IsTempertureEffect)(int index, unsigned char* effect) override;
    STDMETHOD(GetTemperture)(int index, short* degrees) override;
    STDMETHOD(GetOilRate)(double* value, int* kind) override;
    STDMETHOD(GetShowOilRate)(BSTR* text) override;
    STDMETHOD(IsDuanYD)(unsigned char* cut) override;
    STDMETHOD(GetClosedTotalTime)(int* seconds) override;
    STDMETHOD(IsBusOutOfService)(unsigned char* outOfService) override;
    STDMETHOD(GetServiceStatus)(int* status) override;
    STDMETHOD(IsYLRateEffect)(unsigned char* valid) override;
    STDMETHOD(GetACCStatus)(int* acc) override;
    STDMETHOD(GetTurnStatus)(int* turn) override;
    STDMETHOD(GetDepBasicInfo)(tagDepartmentInfo** info) override;
    STDMETHOD(GetMapPoint)(tagMY_POINT* point) override;
    STDMETHOD(UpdateRoadPosition)(BSTR text) override;
    STDMETHOD(GetRoadPosition)(BSTR* text) override;
    STDMETHOD(GetRoadPosition_C)(unsigned char* buffer, int size) override;
    STDMETHOD(GetBusLastStopDisInfo)(unsigned char* time6, int* distance) override;
    STDMETHOD(UpdateBusLastStopDisInfo)(unsigned char* time6, int distance) override;
    STDMETHOD(GetBusCompanyInfo)(int* company, int* department) override;
    STDMETHOD(GetPreMapPoint)(tagMY_POINT* point) override;
    STDMETHOD(GetPreGPSPack)(tagGPSDataPack* pack) override;
    STDMETHOD(GetPreGPSPack_P)(const tagGPSDataPack** pack) override;
    STDMETHOD(GetBusSIMID_C)(unsigned char* buffer, int size) override;
    STDMETHOD(GetShowOilRate_C)(unsigned char* buffer, int size) override;
    STDMETHOD(GetExtendTurnData)(tagIDL_ExtendTurnData* turn) override;
    STDMETHOD(GetExtendData)(tagIDL_ExtendGPSPack* extend) override;
    STDMETHOD(GetDeviceDormancyStatus)(int* status) override;
    STDMETHOD(GetPreUpPos_RunStatus_GPSPack)(tagGPSDataPack* pack, int kind) override;
    STDMETHOD(UpdateGetPosition_RunStatus_GPSPack)(tagGPSDataPack* pack, int kind) override;
    STDMETHOD(UpdateRoadPosition_C)(unsigned char* text, int length) override;

    // Plain methods for the session, the shell and the integration layer.
    tagBusBasicInfo* GetOriginBusBasicInfo();
    tagGPSDataPack* GetOriginLastGPSPack();
    tagGPSDataPack* GetOriginPreGPSPack();
    tagIDL_ExtendGPSPack* GetExtendGPSPack();
    CVideoChannelInfoMap* GetVideoChannelInfoMap();
    tagVideoChannelInfo* SetVideoChannelInfo(tagVideoChannelInfo& info);

    bool IsGPSLockOrigin() const;
    bool IsPreGPSLockOrigin() const;
    bool IsStopOrigin() const;
    bool IsPreGPSStopOrigin() const;
    bool IsBusOutOfServiceOrigin();
    bool CheckUserPurview(int position);

    void SetUserInfo(IUserInfo* user);
    void SetDepartmentInfo(IDepartmentInfo* department);
    void SetSpeed(int speed);
    void SetAngle(int angle);
    void SetBusStatusForOffLine();
    void SetGPSPackExternProtocolFlag(unsigned char flag);
    void CompleteObjectInit();
    bool CopyBusBasicInfo(const tagBusBasicInfo* info);
    void SavePreGPSPack();
    void SavePrePD_RunStatus_GPSPack();

    // Stores a GPS pack (host order) that arrived at localNow: last located
    // position, previous and run-status packs, GPS and ACC change times,
    // unlocated packs placed at the last located position, speed spikes
    // above 150 km/h replaced by the previous speed. The session calls it
    // for every pack of a vehicle in service.
    void UpdateGPSPack(const tagGPSDataPack& pack, const SYSTEMTIME& localNow);

    // Seconds since 1970 of a local time (daylight saving decided by the
    // system); -1 when it cannot be represented.
    static __int64 CalCTimeValue(const SYSTEMTIME& localTime);
    // The GPS time bytes of a pack as a local time (year + 2000, bytes read
    // as signed, milliseconds 0).
    static void GPSTimeFromPack(const tagGPSDataPack& pack, tagMY_SYSTEMTIME* time);

public:
    // Written by the session (receive thread) unless noted; read by the shell.
    int m_nRefCount;
    unsigned char m_byExternProtocolFlag;      // type of the first extension item, or 0
    unsigned char m_byExternProtocolData[EXTEND_DATA_SIZE];
    std::string m_strSIMID;                    // SimIdToText of the SIM id
    tagMY_SYSTEMTIME m_tmLastData;             // local time of the last stored pack
    int m_nOnlineStatus;                       // BUS_STATE_*; written by the scan thread
    tagBusExtendValues m_stCurExtend;
    tagBusExtendValues m_stPreExtend;
    tagGPSDataPack m_stPositionQueryPack;      // kind 1
    tagGPSDataPack m_stRunStatusPack;          // kind 2
    tagBusBasicInfo m_stBusBasicInfo;
    tagGPSDataPack m_stLastGPSPack;
    tagGPSDataPack m_stPreGPSPack;
    unsigned char m_byObjectComplete;
    IDepartmentInfo* m_pDepartmentInfo;        // borrowed, not counted
    IUserInfo* m_pUserInfo;                    // borrowed, not counted
    std::string m_strRoadPosition;
    tagIDL_ExtendGPSPack m_stExtendGPSPack;
    CVideoChannelInfoMap m_mapVideoChannel;    // filled by the video plug-in

private:
    unsigned char ClosedState();
    int OilRate(double* value, int* kind);
    std::string ShowOilRateText(int* result);
};
