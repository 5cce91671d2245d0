/*
 * Turns a vehicle's raw server state into what the user interface shows: a status, a picture name,
 * an icon path and an oil text. Both analyses first ask the base class for service, connection,
 * position and drum values, decide in a fixed order of precedence, and take the track lock only to
 * store the result. AnalyzeBusPic must run before GetTreePicRelativePath, which builds on the
 * stored name. The rest keeps the track list and the flags that views set.
 */
#include "bus/BusInfo.h"

#include <stdio.h>
#include <string.h>

#include "CodePageText.h"
#include "ScopedCS.h"
#include "common/CommonMethod.h"
#include "XApp.h"

namespace {

// Also the width of one sector, which is why DirectionSector divides by it.
const int kSectorLowTenths = 225;    // 22.5 degrees, in the pack's tenths
const int kSectorHighTenths = 3375;  // 337.5 degrees

// Indexed by DirectionSector. Entries 1 to 14 cover 22.5 degrees each and pairs share a word;
// entry 15 alone spans the 45 degrees around north.
const char* const kDirectionWords[16] = {
    "None",      "EastNorth", "EastNorth", "East",      "East",      "EastSouth", "EastSouth", "South",
    "South",     "WestSouth", "WestSouth", "West",      "West",      "WestNorth", "WestNorth", "North",
};

std::wstring FormatValue(double value, const wchar_t* unit)
{
    wchar_t buffer[64];
    swprintf(buffer, 64, L"%.1f%ls", value, unit);
    return buffer;
}

}  // namespace

tagDispCarStatus::tagDispCarStatus()
    : nValue1(0), nValue2(0), nValue3(0), nValue4(0), nValue5(0), nValue6(0), byFlag1(0), byFlag2(0),
      nValue7(0), nValue8(0), nValue9(0), nValue10(0), nValue11(0)
{
    memset(byBlock, 0, sizeof(byBlock));
}

CBusInfo::CBusInfo()
    : m_pDispCarInfo(NULL), m_emCurStatus(CAR_SHOW_NOT_ANALYSED), m_emPrevStatus(CAR_SHOW_NOT_ANALYSED),
      m_nHasDrawBus(0), m_nTrackIndex(0), m_nTerminalVersion(-1), m_byGetPositionFlag(0)
{
    InitializeCriticalSection(&m_csTrack);
}

CBusInfo::CBusInfo(const CBusInfo& other) : CBaseBusInfo(other), m_mapAlarmInfo(other.m_mapAlarmInfo)
{
    // CopyMembers enters this object's lock, so it has to be initialised first; a critical section
    // cannot be copied from the source.
    InitializeCriticalSection(&m_csTrack);
    CopyMembers(other);
}

CBusInfo& CBusInfo::operator=(const CBusInfo& other)
{
    if (this != &other)
    {
        CBaseBusInfo::operator=(other);
        m_mapAlarmInfo = other.m_mapAlarmInfo;   // keeps this object's map lock
        CopyMembers(other);
    }
    return *this;
}

// Everything but the locks; the source's track-guarded members are read under its lock.
void CBusInfo::CopyMembers(const CBusInfo& other)
{
    CBusInfo& source = const_cast<CBusInfo&>(other);
    std::vector<tagBusTrack> tracks;
    int index;
    EM_CAR_SHOW_STATUS current, previous;
    std::string picture;
    {
        // This lock is released before the object's own is taken. Holding both would let a = b on
        // one thread and b = a on another wait for each other for ever.
        CScopedCS guard(source.m_csTrack);
        tracks = source.m_vecBusTrack;
        index = source.m_nTrackIndex;
        current = source.m_emCurStatus;
        previous = source.m_emPrevStatus;
        picture = source.m_strPicName;
    }
    CScopedCS guard(m_csTrack);
    m_pDispCarInfo = other.m_pDispCarInfo;
    m_stDispCarStatus = other.m_stDispCarStatus;
    m_emCurStatus = current;
    m_emPrevStatus = previous;
    m_nHasDrawBus = other.m_nHasDrawBus;
    m_nTrackIndex = index;
    m_nTerminalVersion = other.m_nTerminalVersion;
    // The old points move into the local vector, which outlives the guard, so they are freed after
    // the lock is released.
    m_vecBusTrack.swap(tracks);
    m_strPicName = picture;
    m_strEWayBill = other.m_strEWayBill;
    m_byGetPositionFlag = other.m_byGetPositionFlag;
}

CBusInfo::~CBusInfo()
{
    DeleteCriticalSection(&m_csTrack);
}

// ---- display state ----

EM_CAR_SHOW_STATUS CBusInfo::AnalyzeBusStatus()
{
    // The first check that settles the case wins. Service, closed, located and stopped start at
    // values no branch accepts, so a getter that leaves its output alone yields CAR_SHOW_OTHER.
    EM_CAR_SHOW_STATUS result = CAR_SHOW_OTHER;
    int service = -1;
    GetServiceStatus(&service);
    // The unsigned cast turns -1 into a huge number, so one test rejects negatives and values
    // above 4; 1, 3 and 4 go on to the finer checks.
    if (static_cast<unsigned int>(service) > 4)
        result = CAR_SHOW_OTHER;
    else if (service == 0)
        result = CAR_SHOW_OUT_OF_SERVICE;
    else if (service == 2)
        result = CAR_SHOW_SERVICE_STATUS2;
    else
    {
        unsigned char closed = 255;
        IsClosed(&closed);
        if (closed == 1)
            result = CAR_SHOW_OFFLINE;
        else if (closed == 2)
            result = CAR_SHOW_DORMANT;
        else if (closed == 0)
        {
            unsigned char located = 255;
            IsGPSLock(&located);
            if (located == 0)
                result = CAR_SHOW_UNLOCATED;
            else if (located == 1)
            {
                unsigned char stopped = 255;
                int drum = -1;
                IsStop(&stopped);
                GetTurnStatus(&drum);
                if (stopped == 0)
                    result = drum == 1 ? CAR_SHOW_RUN_FORWARD : drum == 3 ? CAR_SHOW_RUN_DRUM3 : CAR_SHOW_RUN;
                else if (stopped == 1)
                {
                    if (drum == 1)
                        result = CAR_SHOW_STOP_FORWARD;
                    else if (drum == 2)
                        result = CAR_SHOW_STOP_REVERSAL;
                    else
                    {
                        int acc = 0;
                        GetACCStatus(&acc);
                        result = acc == 1 ? CAR_SHOW_STOP_ACC_ON : CAR_SHOW_STOP_ACC_OFF;
                    }
                }
            }
        }
    }

    CScopedCS guard(m_csTrack);
    EM_CAR_SHOW_STATUS old = m_emCurStatus;
    m_emPrevStatus = old;
    m_emCurStatus = result;
    // The first analysis has no earlier state, so previous equals current and no change appears.
    // Later, 7 followed by 10 leaves previous 7; a repeated 10 makes both 10.
    if (old == CAR_SHOW_NOT_ANALYSED)
        m_emPrevStatus = result;
    return result;
}

EM_CAR_SHOW_STATUS CBusInfo::GetBusStatus()
{
    EM_CAR_SHOW_STATUS current;
    {
        CScopedCS guard(m_csTrack);
        current = m_emCurStatus;
    }
    // The lock is already released here, so the getters run without it. Once analysed, the stored
    // status is returned as it is; newer vehicle data shows only after another AnalyzeBusStatus.
    return current == CAR_SHOW_NOT_ANALYSED ? AnalyzeBusStatus() : current;
}

EM_CAR_SHOW_STATUS CBusInfo::GetBusPrevStatus()
{
    CScopedCS guard(m_csTrack);
    return m_emPrevStatus;
}

EM_BUS_TYPE CBusInfo::BusTypeOfCode(int code)
{
    switch (code)
    {
    case 102: return EM_BUS_TYPE_102;
    case 103: return EM_BUS_TYPE_103;
    case 101: return EM_BUS_TYPE_MIXER;
    case 20: case 21: case 22: case 23: case 30: return EM_BUS_TYPE_20S;
    default: return EM_BUS_TYPE_DEFAULT;
    }
}

EM_BUS_TYPE CBusInfo::GetBusType()
{
    return BusTypeOfCode(GetBusTypeID());
}

int CBusInfo::GetBusTypeID()
{
    return GetOriginBusBasicInfo()->nBusType;   // sign-extended
}

int CBusInfo::DirectionSector(const tagIDL_ExtendGPSPack& pack)
{
    const tagGPSDataPack& gps = pack.stGPSPack;
    if (gps.nSpeed <= BUS_STOP_SPEED || !(gps.byStatus & 0x80))
        return 0;
    // Whole tenths keep the 22.5-degree bounds exact: [lower, upper) per sector.
    int tenths = gps.nDirection;
    // At 90.0 degrees nDirection is 900, so (900 - 225) / 225 + 1 = 4, East. 3374 gives 14,
    // WestNorth, while 3375 and 224 both give 15, North, since that sector wraps through zero.
    if (tenths < kSectorLowTenths || tenths >= kSectorHighTenths)
        return 15;
    return (tenths - kSectorLowTenths) / kSectorLowTenths + 1;
}

// ---- pictures ----

std::string CBusInfo::AnalyzeBusPic(CSystemSettingData* settings)
{
    int acc = 0;
    GetACCStatus(&acc);
    bool accOn = acc == 1;
    int drum = 0;
    GetTurnStatus(&drum);
    if (drum != 1 && drum != 2)
        drum = 0;
    // Starts at 0, so a vehicle whose connection state is left unset is drawn as online, while
    // AnalyzeBusStatus starts at 255 and reports CAR_SHOW_OTHER.
    unsigned char closed = 0;
    IsClosed(&closed);
    bool online = true;
    if (closed == 1)
    {
        online = false;
        drum = 0;
    }
    unsigned char locatedByte = 0;
    IsGPSLock(&locatedByte);
    bool located = locatedByte != 0;

    std::string name;
    int service = -1;
    GetServiceStatus(&service);
    if (service == 0)
        name = "Bus_OutOfService.png";
    else if (service == 2)
        name = "BUS_STATUS2.png";
    else if ((service == 1 || service == 3 || service == 4) && closed == 2)
        name = "BUS_STATUS5.png";

    if (name.empty())
    {
        tagIDL_ExtendGPSPack extend;
        memset(&extend, 0, sizeof(extend));
        GetExtendData(&extend);
        std::string direction = kDirectionWords[DirectionSector(extend)];

        tagSYSSetting_BusPicInfo info;
        CCommonMethod::GetBusPicInfo(this, settings, info);

        int material = 0;
        if (GetBusType() == EM_BUS_TYPE_MIXER)
        {
            // Weight chooses among three mixer pictures: 0 or less gives 4, 5.0 gives 3, 5.1 gives
            // 2.
            double value = extend.dbWeight;
            if (value <= 0)
                material = 4;
            else if (value > 5)
                material = 2;
            else
                material = 3;   // also a value that is not a number
        }

        if (info.nGroup == EM_BUS_TYPE_MIXER)
        {
            if (online)
            {
                if (material == 2)
                    name = "SJG_YuLiaoChongZu";
                else if (material == 3)
                    name = "SJG_YuLiaoBuZu";
                else if (material == 4)
                    name = "SJG_YuLiaoYongWan";
            }
            else
                name = "SJG_Off";
        }
        else if (!online)
            name = "Off_Free";
        else if (located && direction != "None")
        {
            // For example, 90.0 degrees with drum 1 ends up as Run_East_Free_Forward.png.
            name = "Run_" + direction + "_Free";
            if (drum == 1)
                name += "_Forward";
            else if (drum == 2)
                name += "_Reversal";
        }
        else if (located)
        {
            // A located vehicle in sector 0 is drawn as stopped without asking IsStop. The ACC
            // suffix appears only when there is no drum suffix: Stop_Free_On.png, but
            // Stop_Free_Forward.png.
            name = "Stop_Free";
            if (drum == 1)
                name += "_Forward";
            else if (drum == 2)
                name += "_Reversal";
            else
                name += accOn ? "_On" : "_Off";
        }
        else
            name = "Unlock_Free_Off";
        name += ".png";
    }

    CScopedCS guard(m_csTrack);
    m_strPicName = name;
    return name;
}

std::string CBusInfo::GetTreePicRelativePath(CSystemSettingData* settings)
{
    tagSYSSetting_BusPicInfo info;
    CCommonMethod::GetBusPicInfo(this, settings, info);
    int service = -1;
    GetServiceStatus(&service);
    unsigned char closed = 255;
    IsClosed(&closed);
    std::wstring picture;
    {
        // Reads the name left by the last AnalyzeBusPic; before one has run it is empty and the
        // path ends at the folder.
        CScopedCS guard(m_csTrack);
        picture = codepage::AnsiToWide(m_strPicName);
    }
    wchar_t path[MAX_PATH * 2];
    // Each picture group has its own folder, so group 4 with SJG_Off.png ends in
    // \BusRun\4\SJG_Off.png; service 0, service 2 and closed 2 use the shared Common folder.
    if (service != 0 && service != 2 && closed != 2)
        swprintf(path, MAX_PATH * 2, L"\\Layout\\Images\\TreeIcon\\BusRun\\%d\\%ls", info.nGroup, picture.c_str());
    else
        swprintf(path, MAX_PATH * 2, L"\\Layout\\Images\\TreeIcon\\Common\\%ls", picture.c_str());
    return codepage::WideToAnsi(path);
}

// The return is GetOilRate's result whatever text is chosen. Kind 2 is shown as litres as it
// stands; kind 1 is treated as a fraction of the tank.
int CBusInfo::GetOilValue(int& kind, double& value, std::wstring& text)
{
    text.clear();
    int result = GetOilRate(&value, &kind);
    if (!(value > 0))   // also a value that is not a number
        text = XApp::GetMuiLangByKey(L"Msg_YLInvalid");
    else if (kind == 2)
        text = FormatValue(value, L"L");
    else if (kind == 1)
    {
        const tagBusBasicInfo* basic = GetOriginBusBasicInfo();
        // With tank 200, factor 950 and value 0.5 this gives 0.95 * 100, text 95.0L, and the
        // caller's value becomes 95. Without tank or factor the text is 50.0% and value stays 0.5,
        // so kind 1 alone does not tell the unit.
        if (basic->nOilTankVolume > 0 && basic->wOilFactor > 0)
        {
            value = basic->wOilFactor / 1000.0 * (basic->nOilTankVolume * value);
            text = FormatValue(value, L"L");
        }
        else
            text = FormatValue(value * 100, L"%");
    }
    else
        text = XApp::GetMuiLangByKey(L"Msg_YLInvalid");
    return result;
}

// ---- display members ----

void CBusInfo::SetDispCarInfo(void* display) { m_pDispCarInfo = display; }
void* CBusInfo::GetDispCarInfo() { return m_pDispCarInfo; }
void CBusInfo::SetDispCarStatus(const tagDispCarStatus& status) { m_stDispCarStatus = status; }
tagDispCarStatus* CBusInfo::GetDispCarStatus() { return &m_stDispCarStatus; }
void CBusInfo::SetTerminalVersion(const int& version) { m_nTerminalVersion = version; }
int CBusInfo::GetTerminalVersion() { return m_nTerminalVersion; }
void CBusInfo::SetEWayBill(std::string waybill) { m_strEWayBill = waybill; }
std::string CBusInfo::GetEWayBill() { return m_strEWayBill; }
CAlarmInfoMap* CBusInfo::GetAlarmInfoMap() { return &m_mapAlarmInfo; }

// ---- track ----

void CBusInfo::Lock() { EnterCriticalSection(&m_csTrack); }
void CBusInfo::UnLock() { LeaveCriticalSection(&m_csTrack); }
std::vector<tagBusTrack>& CBusInfo::GetBusTrackVector() { return m_vecBusTrack; }

// A critical section can be entered again by its owner, so this may be called between Lock and
// UnLock.
void CBusInfo::ClearBusTrack()
{
    CScopedCS guard(m_csTrack);
    m_nTrackIndex = 0;
    m_vecBusTrack.clear();
}

void CBusInfo::SetBusTrackIndex(int index) { m_nTrackIndex = index; }
int CBusInfo::GetBusTrackIndex() { return m_nTrackIndex; }
void CBusInfo::SetHasDrawBus(int drawn) { m_nHasDrawBus = drawn; }
int CBusInfo::IsHasDrawBus() { return m_nHasDrawBus; }

// The flag lives in the base record. Storing exactly 0 or 1 matters: IsUseDrawTrack tests for 1
// and AutoXorDrawTrackStatus flips only the lowest bit.
void CBusInfo::SetDrawTrackStatus(int draw)
{
    GetOriginBusBasicInfo()->byDrawTrack = draw != 0 ? 1 : 0;
}

int CBusInfo::IsUseDrawTrack()
{
    return GetOriginBusBasicInfo()->byDrawTrack == 1 ? 1 : 0;
}

void CBusInfo::AutoXorDrawTrackStatus()
{
    GetOriginBusBasicInfo()->byDrawTrack ^= 1;
}

// The two setters touch separate bits, so switching the map off while video is on leaves 0x2 and
// IsUseGetPosition still answers 1.
void CBusInfo::SetMapMonitorGetPositionFlag(bool want)
{
    m_byGetPositionFlag = want ? (m_byGetPositionFlag | 0x1) : (m_byGetPositionFlag & ~0x1);
}

void CBusInfo::SetVideoMonitorGetPositionFlag(bool want)
{
    m_byGetPositionFlag = want ? (m_byGetPositionFlag | 0x2) : (m_byGetPositionFlag & ~0x2);
}

int CBusInfo::IsUseGetPosition()
{
    return (m_byGetPositionFlag & 0x3) ? 1 : 0;
}

int CBusInfo::IsVideoMonitorUseGetPosition()
{
    return (m_byGetPositionFlag & 0x2) ? 1 : 0;
}
