/*
 * Keeps one vehicle's state and answers questions about it in the form its callers need. A new
 * position pack enters through UpdateGPSPack, which moves the current pack and its extension to
 * the "previous" slots before it stores the new one. The getters then derive points, motion, fuel,
 * ignition and silence from those slots. Their result is 0 when the output was handled and 1 when
 * the request is refused, with a few exceptions noted below. SetVideoChannelInfo locks the channel
 * map, while the packs are read and written here without a lock. The object is reference-counted,
 * but holds its user and department as plain pointers.
 */
#include "fleet/BaseBusInfo.h"
#include "ScopedCS.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "CodePageText.h"
#include "fleet/BaseUserInfo.h"
#include "fleet/FleetText.h"

namespace {

// Character limits of the wide getters.
enum
{
    SIM_TEXT_CHARS = 259,
    BRAND_TEXT_CHARS = 259,
    NUMBER_TEXT_CHARS = 49,
    // Two limits apply to the road text: UpdateRoadPosition_C passes 999 bytes as its storing
    // limit, while GetRoadPosition shows at most 499 of them.
    ROAD_TEXT_BYTES = 499,
    ROAD_STORE_BYTES = 999,
    OIL_TEXT_CHARS = 28,
    OIL_TEXT_BYTES = 99,
};

// Seconds since 1970 from the system clock alone: _time64 also asks for the
// time-zone information on every call, which under Wine costs more than the
// rest of a vehicle record's handling, and the closed state is read per record.
__int64 NowSeconds()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    // FILETIME holds its count of 100 ns units since 1601 (UTC) in two 32-bit halves. The high
    // half must be widened before the shift, or its bits would be lost.
    const unsigned __int64 ticks = (static_cast<unsigned __int64>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    const unsigned __int64 kEpoch1970 = 116444736000000000ULL;   // 1601 to 1970 in 100 ns
    // Whole seconds only: 25,000,000 units past the 1970 mark give 2.
    return static_cast<__int64>((ticks - kEpoch1970) / 10000000ULL);
}

// A byte copy, so tagMY_SYSTEMTIME must keep the field order and sizes of SYSTEMTIME.
SYSTEMTIME AsSystemTime(const tagMY_SYSTEMTIME& time)
{
    SYSTEMTIME st;
    memcpy(&st, &time, sizeof(st));
    return st;
}

// Copies the smaller of size and available and adds no terminating zero. With size 20 and a text
// of 5 bytes, bytes 5 to 19 of the buffer keep what they held, so callers who want a C string
// clear the buffer first.
HRESULT CopyBytes(unsigned char* buffer, int size, const char* source, size_t available)
{
    if (!buffer || size < 1)
        return 1;
    size_t n = static_cast<size_t>(size) < available ? static_cast<size_t>(size) : available;
    memcpy(buffer, source, n);
    return 0;
}

}  // namespace

// The count starts at 0, so whoever creates the object has to call AddRef before any Release.
CBaseBusInfo::CBaseBusInfo()
    : m_nRefCount(0),
      m_byExternProtocolFlag(0),
      m_nOnlineStatus(0),
      m_byObjectComplete(0),
      m_pDepartmentInfo(NULL),
      m_pUserInfo(NULL)
{
    // Zeroed records mean "nothing known": the byHas flags of the extension are off, and a zero
    // year in m_tmLastData or tmACCChange marks a time that was never set.
    memset(m_byExternProtocolData, 0, sizeof(m_byExternProtocolData));
    memset(&m_tmLastData, 0, sizeof(m_tmLastData));
    memset(&m_stCurExtend, 0, sizeof(m_stCurExtend));
    memset(&m_stPreExtend, 0, sizeof(m_stPreExtend));
    memset(&m_stPositionQueryPack, 0, sizeof(m_stPositionQueryPack));
    memset(&m_stRunStatusPack, 0, sizeof(m_stRunStatusPack));
    memset(&m_stBusBasicInfo, 0, sizeof(m_stBusBasicInfo));
    memset(&m_stLastGPSPack, 0, sizeof(m_stLastGPSPack));
    memset(&m_stPreGPSPack, 0, sizeof(m_stPreGPSPack));
    memset(&m_stExtendGPSPack, 0, sizeof(m_stExtendGPSPack));
}

// Every member is copied, the reference count included; the channel map gets
// a lock of its own.
CBaseBusInfo::CBaseBusInfo(const CBaseBusInfo& other) = default;
CBaseBusInfo& CBaseBusInfo::operator=(const CBaseBusInfo& other) = default;

// The user and department are not released here, because their setters took no reference.
CBaseBusInfo::~CBaseBusInfo()
{
    m_mapVideoChannel.Clear();
}

// ---- IUnknown ----

HRESULT CBaseBusInfo::QueryInterface(REFIID riid, void** object)
{
    // The 1 returned here and by the getters is not a negative HRESULT. SUCCEEDED would accept it,
    // so callers have to compare with 0.
    if (!object)
        return 1;
    if (!IsEqualIID(riid, IID_IBusInfo))
    {
        *object = NULL;
        return E_NOINTERFACE;
    }
    *object = static_cast<IBusInfo*>(this);
    // The caller gets a reference of its own and owes one Release for it.
    AddRef();
    return S_OK;
}

ULONG CBaseBusInfo::AddRef()
{
    return static_cast<ULONG>(++m_nRefCount);
}

ULONG CBaseBusInfo::Release()
{
    // The new count is kept in a local because the member no longer exists after delete this. An
    // object counted down to zero must therefore come from new.
    int count = --m_nRefCount;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

// ---- texts ----

HRESULT CBaseBusInfo::GetBusSIMID(BSTR* text)
{
    if (!text)
        return 1;
    *text = fleet_text::BstrFromAnsi(m_strSIMID.c_str(), m_strSIMID.size(), SIM_TEXT_CHARS);
    return 0;
}

HRESULT CBaseBusInfo::GetBusBrand(BSTR* text)
{
    if (!text)
        return 1;
    *text = fleet_text::BstrFromAnsi(m_stBusBasicInfo.szBusBrand, sizeof(m_stBusBasicInfo.szBusBrand),
                                     BRAND_TEXT_CHARS);
    return 0;
}

HRESULT CBaseBusInfo::GetBusBrand_C(unsigned char* buffer, int size)
{
    // The whole fixed field counts as available, so a large enough buffer also receives the bytes
    // behind the end of the text.
    return CopyBytes(buffer, size, m_stBusBasicInfo.szBusBrand, sizeof(m_stBusBasicInfo.szBusBrand));
}

HRESULT CBaseBusInfo::GetBusNumber(BSTR* text)
{
    if (!text)
        return 1;
    *text = fleet_text::BstrFromAnsi(m_stBusBasicInfo.szBusNumber, sizeof(m_stBusBasicInfo.szBusNumber),
                                     NUMBER_TEXT_CHARS);
    return 0;
}

HRESULT CBaseBusInfo::GetBusNumber_C(unsigned char* buffer, int size)
{
    return CopyBytes(buffer, size, m_stBusBasicInfo.szBusNumber, sizeof(m_stBusBasicInfo.szBusNumber));
}

HRESULT CBaseBusInfo::GetBusSIMID_C(unsigned char* buffer, int size)
{
    // Here only the id's own length is available; an empty id gives result 0 and leaves the buffer
    // as it was.
    return CopyBytes(buffer, size, m_strSIMID.data(), m_strSIMID.size());
}

HRESULT CBaseBusInfo::UpdateRoadPosition(BSTR text)
{
    if (!text)
        return 1;
    m_strRoadPosition = codepage::WideToAnsi(text);
    return 0;
}

HRESULT CBaseBusInfo::GetRoadPosition(BSTR* text)
{
    if (!text)
        return 1;
    // The cut is made in bytes before the conversion. A character takes at least one byte, so the
    // same number passed on as a character limit shortens nothing further.
    const std::string shown = codepage::AnsiCut(m_strRoadPosition, ROAD_TEXT_BYTES);
    *text = fleet_text::BstrFromAnsi(shown.c_str(), shown.size(), ROAD_TEXT_BYTES);
    return 0;
}

HRESULT CBaseBusInfo::GetRoadPosition_C(unsigned char* buffer, int size)
{
    return CopyBytes(buffer, size, m_strRoadPosition.data(), m_strRoadPosition.size());
}

HRESULT CBaseBusInfo::UpdateRoadPosition_C(unsigned char* text, int length)
{
    if (!text)
        return 1;
    // A length below 1 is the way to clear the text and counts as success.
    if (length < 1)
    {
        m_strRoadPosition.clear();
        return 0;
    }
    const char* bytes = reinterpret_cast<const char*>(text);
    m_strRoadPosition.assign(bytes, codepage::AnsiPrefixBytes(bytes, static_cast<size_t>(length), ROAD_STORE_BYTES));
    return 0;
}

// ---- records and packs ----

HRESULT CBaseBusInfo::GetBusBasicInfo(tagBusBasicInfo* info)
{
    if (!info)
        return 1;
    *info = m_stBusBasicInfo;
    return 0;
}

// The _P getters hand out the member's address instead of a copy, so the caller must keep a
// reference to the vehicle while using it.
HRESULT CBaseBusInfo::GetBusBasicInfo_P(const tagBusBasicInfo** info)
{
    if (!info)
        return 1;
    *info = &m_stBusBasicInfo;
    return 0;
}

HRESULT CBaseBusInfo::GetLastGPSPack(tagGPSDataPack* pack)
{
    if (!pack)
        return 1;
    *pack = m_stLastGPSPack;
    return 0;
}

// The address stays that of the "current" slot: after the next UpdateGPSPack the same pointer
// shows the new pack. Take GetLastGPSPack when a fixed copy is needed.
HRESULT CBaseBusInfo::GetLastGPSPack_P(const tagGPSDataPack** pack)
{
    if (!pack)
        return 1;
    *pack = &m_stLastGPSPack;
    return 0;
}

HRESULT CBaseBusInfo::GetPreGPSPack(tagGPSDataPack* pack)
{
    if (!pack)
        return 1;
    *pack = m_stPreGPSPack;
    return 0;
}

HRESULT CBaseBusInfo::GetPreGPSPack_P(const tagGPSDataPack** pack)
{
    if (!pack)
        return 1;
    *pack = &m_stPreGPSPack;
    return 0;
}

HRESULT CBaseBusInfo::GetGPSPackExternProtocolFlag(unsigned char* flag)
{
    if (!flag)
        return 1;
    *flag = m_byExternProtocolFlag;
    return 0;
}

HRESULT CBaseBusInfo::GetGPSExternProtocolPackData(unsigned char** data, int* size)
{
    // The size given is the array's constant capacity, not a count of filled bytes, and the
    // pointer leads into the object itself.
    if (!data || !size)
        return 1;
    *data = m_byExternProtocolData;
    *size = EXTEND_DATA_SIZE;
    return 0;
}

HRESULT CBaseBusInfo::GetExtendTurnData(tagIDL_ExtendTurnData* turn)
{
    // Unlike most getters, this one and GetExtendData accept a null pointer and still return 0.
    if (turn)
        *turn = m_stExtendGPSPack.stTurnData;
    return 0;
}

HRESULT CBaseBusInfo::GetExtendData(tagIDL_ExtendGPSPack* extend)
{
    if (extend)
        *extend = m_stExtendGPSPack;
    return 0;
}

HRESULT CBaseBusInfo::GetPreUpPos_RunStatus_GPSPack(tagGPSDataPack* pack, int kind)
{
    if (!pack)
        return 1;
    if (kind == BUS_PACK_POSITION_QUERY)
        *pack = m_stPositionQueryPack;
    else if (kind == BUS_PACK_RUN_STATUS)
        *pack = m_stRunStatusPack;
    else
        return 1;
    return 0;
}

HRESULT CBaseBusInfo::UpdateGetPosition_RunStatus_GPSPack(tagGPSDataPack* pack, int kind)
{
    // A null pack means "take the current one".
    const tagGPSDataPack& source = pack ? *pack : m_stLastGPSPack;
    // A kind that is neither of the two changes nothing and still returns 0, whereas the matching
    // getter answers 1 for it.
    if (kind == BUS_PACK_POSITION_QUERY)
        m_stPositionQueryPack = source;
    else if (kind == BUS_PACK_RUN_STATUS)
        m_stRunStatusPack = source;
    return 0;
}

// ---- position and motion ----

HRESULT CBaseBusInfo::IsStop(unsigned char* stopped)
{
    if (!stopped)
        return 1;
    *stopped = IsStopOrigin() ? 1 : 0;
    return 0;
}

HRESULT CBaseBusInfo::IsGPSLock(unsigned char* located)
{
    if (!located)
        return 1;
    *located = IsGPSLockOrigin() ? 1 : 0;
    return 0;
}

HRESULT CBaseBusInfo::GetCurPoint(tagMY_POINT* point)
{
    if (!point)
        return 1;
    // For a pack without a fix, UpdateGPSPack has already put the last located position into these
    // fields, so this is the last known place.
    point->nLongitude = m_stLastGPSPack.nLongitude;
    point->nLatitude = m_stLastGPSPack.nLatitude;
    return 0;
}

HRESULT CBaseBusInfo::GetPrePoint(tagMY_POINT* point)
{
    if (!point)
        return 1;
    // UpdateGPSPack fills these from the outgoing pack. After located packs A and B this gives A
    // and GetCurPoint gives B; if C then comes without a fix, both give B.
    point->nLongitude = m_stBusBasicInfo.nLastLocLongitude;
    point->nLatitude = m_stBusBasicInfo.nLastLocLatitude;
    return 0;
}

HRESULT CBaseBusInfo::GetMapPoint(tagMY_POINT* point)
{
    if (!point)
        return 1;
    // The map point counts only when its flag is exactly 1 and both coordinates are above zero;
    // otherwise the GPS position is used.
    if (m_stCurExtend.byHasMapPoint == 1 && m_stCurExtend.nMapLongitude > 0 && m_stCurExtend.nMapLatitude > 0)
    {
        point->nLongitude = m_stCurExtend.nMapLongitude;
        point->nLatitude = m_stCurExtend.nMapLatitude;
        return 0;
    }
    return GetCurPoint(point);
}

HRESULT CBaseBusInfo::GetPreMapPoint(tagMY_POINT* point)
{
    if (!point)
        return 1;
    // The same choice for the previous moment. SavePreGPSPack saves the pack and its extension
    // together, so both sources belong to one report.
    if (m_stPreExtend.byHasMapPoint == 1 && m_stPreExtend.nMapLongitude > 0 && m_stPreExtend.nMapLatitude > 0)
    {
        point->nLongitude = m_stPreExtend.nMapLongitude;
        point->nLatitude = m_stPreExtend.nMapLatitude;
    }
    else
    {
        point->nLongitude = m_stPreGPSPack.nLongitude;
        point->nLatitude = m_stPreGPSPack.nLatitude;
    }
    return 0;
}

// Speed is stored in tenths: 605 is given as 60.5.
HRESULT CBaseBusInfo::GetSpeed(double* speed)
{
    if (!speed)
        return 1;
    *speed = m_stLastGPSPack.nSpeed / 10.0;
    return 0;
}

// The direction is in tenths too: 1800 is given as 180.0.
HRESULT CBaseBusInfo::GetAngle(double* angle)
{
    if (!angle)
        return 1;
    *angle = m_stLastGPSPack.nDirection / 10.0;
    return 0;
}

// This is the time written in the pack itself. Silence is measured from m_tmLastData, the local
// time passed in with the pack.
HRESULT CBaseBusInfo::GetBusLastGPSTime(tagMY_SYSTEMTIME* time)
{
    if (!time)
        return 1;
    *time = m_stBusBasicInfo.tmGPSTime;
    return 0;
}

// ---- status ----

HRESULT CBaseBusInfo::IsClosed(unsigned char* closed)
{
    if (!closed)
        return 1;
    *closed = ClosedState();
    return 0;
}

// Gives 0 for a reporting vehicle, 1 for a silent one and 2 for a dormant one.
unsigned char CBaseBusInfo::ClosedState()
{
    // A vehicle that never reported has an all-zero time, which gives -1 and
    // so counts as silent.
    __int64 last = CalCTimeValue(AsSystemTime(m_tmLastData));
    // A vehicle silent for exactly BUS_SILENT_SECONDS is not yet closed; one second more makes it
    // so.
    unsigned char state = (NowSeconds() - last > BUS_SILENT_SECONDS) ? 1 : 0;
    int dormancy = 0;
    GetDeviceDormancyStatus(&dormancy);
    // Dormancy is tested last and wins, so a vehicle that is both silent and dormant shows 2.
    if (dormancy != 0)
        state = 2;
    return state;
}

HRESULT CBaseBusInfo::GetClosedTotalTime(int* seconds)
{
    if (!seconds)
        return 1;
    // Without any report last is -1, so the result is the whole span since 1970 plus one second
    // rather than a special value.
    __int64 last = CalCTimeValue(AsSystemTime(m_tmLastData));
    *seconds = static_cast<int>(NowSeconds() - last);
    return 0;
}

// The state is the low two bits of wDormancy, so 0x06 gives 2. Without the flag it is 0, which
// ClosedState takes as not dormant.
HRESULT CBaseBusInfo::GetDeviceDormancyStatus(int* status)
{
    if (!status)
        return 1;
    *status = m_stExtendGPSPack.byHasDormancy ? (m_stExtendGPSPack.wDormancy & 0x03) : 0;
    return 0;
}

HRESULT CBaseBusInfo::IsTempertureEffect(int index, unsigned char* effect)
{
    if (!effect || index < 0 || index > 3)
        return 1;
    *effect = m_stLastGPSPack.byTemperature[index] != GPS_TEMPERATURE_NO_SENSOR ? 1 : 0;
    return 0;
}

// The no-sensor value is not filtered out here; ask IsTempertureEffect for the same index first.
HRESULT CBaseBusInfo::GetTemperture(int index, short* degrees)
{
    if (!degrees || index < 0 || index > 3)
        return 1;
    unsigned char t = m_stLastGPSPack.byTemperature[index];
    // Sign and magnitude, with bit 7 set for plus: 0x99 gives 25 and 0x19 gives -25.
    short magnitude = static_cast<short>(t & 0x7F);
    *degrees = (t & 0x80) ? magnitude : static_cast<short>(-magnitude);
    return 0;
}

// Both pointers must be valid, as the callers ensure. The outputs are cleared first, so a pack
// without valid oil data gives 0, kind 0 and result 1.
int CBaseBusInfo::OilRate(double* value, int* kind)
{
    *value = 0;
    *kind = 0;
    unsigned char in1 = m_stLastGPSPack.byInStatus1;
    if (!(in1 & GPS_IN1_OIL_VALID))
        return 1;
    int v = m_stLastGPSPack.nOil;
    // One field carries two meanings. As a quantity (kind 2) it is in tenths, so 455 gives 45.5;
    // otherwise it is a share in thousandths (kind 1), so 750 gives 0.75.
    if (in1 & GPS_IN1_OIL_QUANTITY)
    {
        *kind = 2;
        *value = v / 10.0;
    }
    else
    {
        *kind = 1;
        // A share is held within 0 to 1: a raw 1200 gives 1.0 and a negative value gives 0.
        if (v > 1000)
            *value = 1.0;
        else if (v < 0)
            *value = 0.0;
        else
            *value = v / 1000.0;
    }
    return 0;
}

HRESULT CBaseBusInfo::GetOilRate(double* value, int* kind)
{
    if (!value || !kind)
        return 1;
    return OilRate(value, kind);
}

std::string CBaseBusInfo::ShowOilRateText(int* result)
{
    double value = 0;
    int kind = 0;
    char text[OIL_TEXT_BYTES + 1] = {0};
    if (OilRate(&value, &kind) != 0)
    {
        *result = 1;
        return std::string();
    }
    // At least four characters wide with one decimal: a quantity of 5.5 becomes " 5.5", and a
    // share of 0.75 becomes "75.0%".
    if (kind == 2)
        snprintf(text, sizeof(text), "%4.1f", value);
    else
        snprintf(text, sizeof(text), "%4.1f%s", value * 100, "%");
    *result = 0;
    return text;
}

HRESULT CBaseBusInfo::GetShowOilRate(BSTR* text)
{
    if (!text)
        return 1;
    int result = 0;
    std::string narrow = ShowOilRateText(&result);
    *text = fleet_text::BstrFromAnsi(narrow.c_str(), narrow.size(), OIL_TEXT_CHARS);
    return result;
}

HRESULT CBaseBusInfo::GetShowOilRate_C(unsigned char* buffer, int size)
{
    // Tested here as well as in CopyBytes, because the memset below may use the buffer first.
    if (!buffer || size < 1)
        return 1;
    int result = 0;
    std::string narrow = ShowOilRateText(&result);
    if (result != 0)
    {
        // Without oil data the whole buffer is cleared, so no earlier text stays visible.
        memset(buffer, 0, size);
        return 1;
    }
    return CopyBytes(buffer, size, narrow.data(), narrow.size());
}

HRESULT CBaseBusInfo::IsDuanYD(unsigned char* cut)
{
    if (!cut)
        return 1;
    *cut = m_stLastGPSPack.byTmlStatus2 & 0x01;
    return 0;
}

HRESULT CBaseBusInfo::IsBusOutOfService(unsigned char* outOfService)
{
    if (!outOfService)
        return 1;
    *outOfService = IsBusOutOfServiceOrigin() ? 1 : 0;
    return 0;
}

HRESULT CBaseBusInfo::GetServiceStatus(int* status)
{
    if (!status)
        return 1;
    *status = m_stBusBasicInfo.nServiceStatus;
    return 0;
}

HRESULT CBaseBusInfo::IsYLRateEffect(unsigned char* valid)
{
    if (!valid)
        return 1;
    *valid = (m_stLastGPSPack.byInStatus1 & GPS_IN1_OIL_VALID) ? 1 : 0;
    return 0;
}

HRESULT CBaseBusInfo::GetACCStatus(int* acc)
{
    // When no ignition change is known, acc keeps the caller's value and the result is still 0, so
    // set it beforehand. Otherwise 1 means on and 2 off.
    if (!acc)
        return 1;
    // Without a known ACC change time the vehicle carries no ignition data.
    if (m_stBusBasicInfo.tmACCChange.wYear != 0)
        *acc = (m_stLastGPSPack.byInStatus1 & GPS_IN1_ACC_ON) ? 1 : 2;
    return 0;
}

HRESULT CBaseBusInfo::GetTurnStatus(int* turn)
{
    if (!turn)
        return 1;
    // A silent or dormant vehicle's stored turn data is out of date, so 3 is reported instead. For
    // the others the extension's turn data goes before the status bits of the pack.
    unsigned char closed = ClosedState();
    if (closed == 1 || closed == 2)
        *turn = 3;
    else if (m_stCurExtend.stTurnData.byFlag)
        *turn = m_stCurExtend.stTurnData.byTurnState;
    else
        *turn = (m_stLastGPSPack.byInStatus1 >> GPS_IN1_TURN_SHIFT) & GPS_IN1_TURN_MASK;
    return 0;
}

HRESULT CBaseBusInfo::GetBusLastStopDisInfo(unsigned char* time6, int* distance)
{
    if (!time6 || !distance)
        return 1;
    // Without a stop time, time6 is left untouched. A missing day distance is told by -1, since 0
    // can be a real distance.
    if (m_stExtendGPSPack.byHasLastStopTime)
        memcpy(time6, m_stExtendGPSPack.byLastStopTime, sizeof(m_stExtendGPSPack.byLastStopTime));
    *distance = m_stExtendGPSPack.byHasDayDistance ? m_stExtendGPSPack.nDayDistance : -1;
    return 0;
}

HRESULT CBaseBusInfo::UpdateBusLastStopDisInfo(unsigned char* time6, int /*distance*/)
{
    return time6 ? 0 : 1;
}

// ---- department ----

HRESULT CBaseBusInfo::GetDepBasicInfo(tagDepartmentInfo** info)
{
    // Result 1 in both cases: callers test the pointer.
    if (!info)
        return 1;
    *info = NULL;
    if (m_pDepartmentInfo)
        m_pDepartmentInfo->GetDepBasicInfo(info);
    return 1;
}

HRESULT CBaseBusInfo::GetBusCompanyInfo(int* company, int* department)
{
    if (!company || !department)
        return 1;
    *company = 0;
    *department = 0;
    // The pointer, not the call's result, tells whether a department was found, so it has to start
    // as null.
    tagDepartmentInfo* record = NULL;
    if (m_pDepartmentInfo)
        m_pDepartmentInfo->GetDepBasicInfo(&record);
    // An unknown department is no failure: both ids stay 0.
    if (!record)
        return 0;
    // A company's own record has no department below it: company record 5 gives 5 and 0, while
    // department 12 of company 5 gives 5 and 12.
    if (record->byKind == DEPARTMENT_KIND_COMPANY)
    {
        *company = record->nDepID;
        *department = 0;
    }
    else
    {
        *company = record->nCompanyID;
        *department = record->nDepID;
    }
    return 0;
}

// ---- plain methods ----

tagBusBasicInfo* CBaseBusInfo::GetOriginBusBasicInfo() { return &m_stBusBasicInfo; }
// These pointers are writable. Changes made through them skip the saving and checking that
// UpdateGPSPack does.
tagGPSDataPack* CBaseBusInfo::GetOriginLastGPSPack() { return &m_stLastGPSPack; }
tagGPSDataPack* CBaseBusInfo::GetOriginPreGPSPack() { return &m_stPreGPSPack; }
tagIDL_ExtendGPSPack* CBaseBusInfo::GetExtendGPSPack() { return &m_stExtendGPSPack; }
CVideoChannelInfoMap* CBaseBusInfo::GetVideoChannelInfoMap() { return &m_mapVideoChannel; }
// No reference is taken, so the user must outlive its use here. CheckUserPurview casts it to
// CBaseUserInfo, so it has to be an object of that class.
void CBaseBusInfo::SetUserInfo(IUserInfo* user) { m_pUserInfo = user; }
void CBaseBusInfo::SetDepartmentInfo(IDepartmentInfo* department) { m_pDepartmentInfo = department; }
void CBaseBusInfo::SetGPSPackExternProtocolFlag(unsigned char flag) { m_byExternProtocolFlag = flag; }
// From here on CopyBusBasicInfo refuses to replace the basic record.
void CBaseBusInfo::CompleteObjectInit() { m_byObjectComplete = 1; }

tagVideoChannelInfo* CBaseBusInfo::SetVideoChannelInfo(tagVideoChannelInfo& info)
{
    // The lock spans both the search and the insertion; otherwise two threads could each miss the
    // same channel and both insert it.
    CScopedCS lock(m_mapVideoChannel);
    tagVideoChannelInfo* stored = m_mapVideoChannel.Find(info.nChannel);
    if (stored)
        *stored = info;
    else
        stored = m_mapVideoChannel.Insert(info.nChannel, info, NULL);
    return stored;
}

bool CBaseBusInfo::IsGPSLockOrigin() const
{
    return (m_stLastGPSPack.byStatus & GPS_STATUS_LOCATED) != 0;
}

bool CBaseBusInfo::IsPreGPSLockOrigin() const
{
    return (m_stPreGPSPack.byStatus & GPS_STATUS_LOCATED) != 0;
}

// The limit itself still counts as stopped; it is compared with the raw speed in tenths.
bool CBaseBusInfo::IsStopOrigin() const
{
    return m_stLastGPSPack.nSpeed <= BUS_STOP_SPEED;
}

bool CBaseBusInfo::IsPreGPSStopOrigin() const
{
    return m_stPreGPSPack.nSpeed <= BUS_STOP_SPEED;
}

// Depends on the user as well as the vehicle: with a status other than 1, 3 or 4 it is true only
// for a user without the right to see such vehicles. With no user set it is false.
bool CBaseBusInfo::IsBusOutOfServiceOrigin()
{
    int status = m_stBusBasicInfo.nServiceStatus;
    if (status == 1 || status == 3 || status == 4)
        return false;
    return !CheckUserPurview(BUS_RIGHT_SEE_OUT_OF_SERVICE);
}

bool CBaseBusInfo::CheckUserPurview(int position)
{
    // Without a user every right is granted, even for a position outside the range.
    if (!m_pUserInfo)
        return true;
    // Must come before the lookup, as the position is used directly as an index.
    if (position < 0 || position >= BUS_USER_RIGHTS)
        return false;
    // Rights are stored as characters, so the comparison is with '1', not with the number 1.
    return static_cast<CBaseUserInfo*>(m_pUserInfo)->m_szPurview[position] == '1';
}

// Takes tenths, as the pack stores them, and the value has to fit a short.
void CBaseBusInfo::SetSpeed(int speed)
{
    m_stLastGPSPack.nSpeed = static_cast<short>(speed);
}

void CBaseBusInfo::SetAngle(int angle)
{
    m_stLastGPSPack.nDirection = static_cast<short>(angle);
}

// Only the motion is cleared; position and status bits stay, so the vehicle keeps its last place.
void CBaseBusInfo::SetBusStatusForOffLine()
{
    m_stLastGPSPack.nSpeed = 0;
    m_stLastGPSPack.nDirection = 0;
}

bool CBaseBusInfo::CopyBusBasicInfo(const tagBusBasicInfo* info)
{
    if (m_byObjectComplete || !info)
        return false;
    // Replaces the whole record, including the last located point and the times that UpdateGPSPack
    // maintains, which is why it is allowed only before completion.
    memcpy(&m_stBusBasicInfo, info, sizeof(m_stBusBasicInfo));
    return true;
}

void CBaseBusInfo::SavePreGPSPack()
{
    m_stPreGPSPack = m_stLastGPSPack;
    m_stPreExtend = m_stCurExtend;
}

void CBaseBusInfo::SavePrePD_RunStatus_GPSPack()
{
    m_stRunStatusPack = m_stLastGPSPack;
}

// The order matters: everything taken from the outgoing pack must be read before m_stLastGPSPack
// is overwritten.
void CBaseBusInfo::UpdateGPSPack(const tagGPSDataPack& pack, const SYSTEMTIME& localNow)
{
    memcpy(&m_tmLastData, &localNow, sizeof(m_tmLastData));
    // This tests the outgoing pack, not the new one. If it had a fix, its position becomes the
    // last located point, the fallback for a new pack without one.
    if (IsGPSLockOrigin())
    {
        m_stBusBasicInfo.nLastLocLongitude = m_stLastGPSPack.nLongitude;
        m_stBusBasicInfo.nLastLocLatitude = m_stLastGPSPack.nLatitude;
    }
    SavePreGPSPack();
    SavePrePD_RunStatus_GPSPack();

    GPSTimeFromPack(pack, &m_stBusBasicInfo.tmGPSTime);
    // The pack's time is set just before, because a change of ignition is dated with it. The first
    // pack is compared with a zeroed one, so if it has ignition off, the change time stays unset.
    if ((pack.byInStatus1 & GPS_IN1_ACC_ON) != (m_stLastGPSPack.byInStatus1 & GPS_IN1_ACC_ON))
        m_stBusBasicInfo.tmACCChange = m_stBusBasicInfo.tmGPSTime;
    m_stBusBasicInfo.nGPSReset = 0;

    short previousSpeed = m_stLastGPSPack.nSpeed;
    m_stLastGPSPack = pack;
    // A pack without a fix keeps its own time and status but takes the last located coordinates.
    if (!(pack.byStatus & GPS_STATUS_LOCATED))
    {
        m_stLastGPSPack.nLongitude = m_stBusBasicInfo.nLastLocLongitude;
        m_stLastGPSPack.nLatitude = m_stBusBasicInfo.nLastLocLatitude;
    }
    // A speed above the limit is replaced by the one before: after 400, such a pack leaves 400 in
    // place. The other fields of the pack are kept.
    if (pack.nSpeed > GPS_MAX_SPEED)
        m_stLastGPSPack.nSpeed = previousSpeed;
}

__int64 CBaseBusInfo::CalCTimeValue(const SYSTEMTIME& localTime)
{
    // Calendar seconds start in 1970; the run time's limit is the year 3000.
    if (localTime.wYear < 1970 || localTime.wYear > 3000)
        return -1;
    struct tm t;
    memset(&t, 0, sizeof(t));
    // struct tm counts years from 1900 and months from 0, so January 2024 becomes 124 and 0.
    t.tm_year = localTime.wYear - 1900;
    t.tm_mon = localTime.wMonth - 1;
    t.tm_mday = localTime.wDay;
    t.tm_hour = localTime.wHour;
    t.tm_min = localTime.wMinute;
    t.tm_sec = localTime.wSecond;
    // -1 lets the run time decide whether daylight saving applied at that local time.
    t.tm_isdst = -1;
    return _mktime64(&t);
}

void CBaseBusInfo::GPSTimeFromPack(const tagGPSDataPack& pack, tagMY_SYSTEMTIME* time)
{
    if (!time)
        return;
    // Six bytes in the order year, month, day, hour, minute, second. They are read as signed, so a
    // year byte of 24 gives 2024 and 0xFF gives 1999.
    const signed char* b = reinterpret_cast<const signed char*>(pack.byGPSTime);
    // The pack carries no weekday or milliseconds, so those fields stay zero.
    memset(time, 0, sizeof(*time));
    time->wYear = static_cast<unsigned short>(2000 + b[0]);
    time->wMonth = static_cast<unsigned short>(b[1]);
    time->wDay = static_cast<unsigned short>(b[2]);
    time->wHour = static_cast<unsigned short>(b[3]);
    time->wMinute = static_cast<unsigned short>(b[4]);
    time->wSecond = static_cast<unsigned short>(b[5]);
}
