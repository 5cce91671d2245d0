/*
 * Copies and reads the settings map, and turns a vehicle plus those settings into brand text and
 * picture settings. The picture path checks the alarm map, then works out the vehicle type, then
 * reads settings that are either flags or indexes into the text list. A setting that is not stored
 * reads as -1, which is neither a set flag nor a valid index, so the caller's presets survive. The
 * timer counter and the colour switch are shared by the whole process.
 */
#include "common/CommonMethod.h"

#include <oleauto.h>
#include <stdio.h>

#include "CodePageText.h"
#include "bus/BusInfo.h"
#include "XApp.h"

bool CCommonMethod::m_bIsShowBusBrandColor = false;
int CCommonMethod::m_nTimerID = 2000;

namespace {

// A setting used as an index selects a text only inside the list; the -1 of a
// missing setting compares as a huge unsigned value and never does.
void TakeSizeText(CSystemSettingData* settings, EM_SYSSET_ID id, std::string& size)
{
    unsigned int index = static_cast<unsigned int>(settings->GetSYSSetValue(id));
    if (index < settings->m_vecText.size())
        size = codepage::WideToAnsi(settings->m_vecText[index]);
}

}  // namespace

// ---- CSystemSettingData ----

CSystemSettingData::CSystemSettingData() : m_byFlag(0)
{
}

CSystemSettingData::CSystemSettingData(const CSystemSettingData& other)
    : m_mapSysSetting(other.m_mapSysSetting), m_vecText(other.m_vecText), m_byFlag(other.m_byFlag)
{
}

CSystemSettingData& CSystemSettingData::operator=(const CSystemSettingData& other)
{
    if (this != &other)
    {
        m_mapSysSetting = other.m_mapSysSetting;   // keeps this object's lock
        m_vecText = other.m_vecText;
        m_byFlag = other.m_byFlag;
    }
    return *this;
}

CSystemSettingData::~CSystemSettingData()
{
}

int CSystemSettingData::GetSYSSetValue(EM_SYSSET_ID id)
{
    int* value = m_mapSysSetting.Find(id);
    return value ? *value : -1;
}

// ---- CCommonMethod ----

CCommonMethod::CCommonMethod()
{
}

CCommonMethod::~CCommonMethod()
{
}

CCommonMethod& CCommonMethod::operator=(const CCommonMethod&)
{
    return *this;
}

void CCommonMethod::SetShowBusColor(const bool& show)
{
    m_bIsShowBusBrandColor = show;
}

int CCommonMethod::GetTimerID()
{
    // Increments before returning, so the start value 2000 is itself never handed out.
    return ++m_nTimerID;
}

void CCommonMethod::GetBusBrand(IBusInfo* bus, std::wstring& text)
{
    text.clear();
    if (!bus)
        return;
    // The result of the call is not looked at: a brand still NULL afterwards means no text. The
    // string belongs to this method, which frees it at the end.
    BSTR brand = NULL;
    bus->GetBusBrand(&brand);
    if (brand)
        text = brand;
    const tagBusBasicInfo* basic = NULL;
    // The record is fetched only while the colour switch is on; it is borrowed from the vehicle
    // and not freed here.
    if (m_bIsShowBusBrandColor && bus->GetBusBasicInfo_P(&basic) == 0 && basic)
    {
        wchar_t key[64];
        // Colour 3 looks up "Brand_Color_3". An empty text adds no brackets, so an unknown colour
        // leaves the plain brand.
        swprintf(key, 64, L"%ls%d", L"Brand_Color_", (int)basic->byBrandColor);
        std::wstring colour = XApp::GetMuiLangByKey(key);
        if (!colour.empty())
            text += L"(" + colour + L")";
    }
    if (brand)
        SysFreeString(brand);
}

void CCommonMethod::AdjustDlgPosition(const RECT& bound, RECT& rect)
{
    int w = rect.right - rect.left;
    int h = rect.bottom - rect.top;
    if (bound.right < rect.right)
    {
        // Strict comparison: a dialog at 410..510 in a bound of 0..500 moves to 310..410, but one
        // that would land exactly on the bound's left edge stays.
        if (bound.left < rect.left - w)
            OffsetRect(&rect, -w, 0);
        else if (rect.left < bound.left && rect.right + w < bound.right)
            OffsetRect(&rect, w, 0);
    }
    if (bound.bottom < rect.bottom)
    {
        if (bound.top < rect.top - h)
            OffsetRect(&rect, 0, -h);
        else if (rect.top < bound.top && rect.bottom + h < bound.bottom)
            OffsetRect(&rect, 0, h);
    }
}

int CCommonMethod::IsHasTask(IBusInfo* /*bus*/)
{
    return 0;
}

int CCommonMethod::GetBusPicInfo(IBusInfo* bus, CSystemSettingData* settings, tagSYSSetting_BusPicInfo& info)
{
    // Only the user interface's vehicle has an alarm map; any other vehicle
    // object counts as having none, and its type is read from its record.
    CBusInfo* uiBus = dynamic_cast<CBusInfo*>(static_cast<IUnknown*>(bus));
    // Runs before the settings check so that a caller without settings still gets the flag. It is
    // only raised here, never cleared.
    if (uiBus && uiBus->GetAlarmInfoMap()->Size() > 0)
        info.nAlarm = 1;
    if (!settings)
        return 1;

    // Stays the default type when there is no vehicle or its record cannot be read.
    int type = EM_BUS_TYPE_DEFAULT;
    if (uiBus)
        type = uiBus->GetBusType();
    else if (bus)
    {
        const tagBusBasicInfo* basic = NULL;
        if (bus->GetBusBasicInfo_P(&basic) == 0 && basic)
            type = CBusInfo::BusTypeOfCode(basic->nBusType);
    }

    if (settings->GetSYSSetValue(SYSSET_BUSPIC_GROUP_BY_TYPE) == 1)
    {
        info.nGroup = type;
        TakeSizeText(settings, SYSSET_BUSPIC_TYPE_SIZE, info.strSize);
    }
    else
    {
        info.nGroup = 0;
        // Mixer trucks keep their own group and size even with grouping off: type code 101 gives
        // group 4.
        if (type == EM_BUS_TYPE_MIXER)
        {
            TakeSizeText(settings, SYSSET_BUSPIC_TYPE_SIZE, info.strSize);
            info.nGroup = EM_BUS_TYPE_MIXER;
        }
        else
        {
            TakeSizeText(settings, SYSSET_BUSPIC_SIZE, info.strSize);
        }
    }
    // Any value but a stored 1 leaves the caller's nTask as it was.
    if (settings->GetSYSSetValue(SYSSET_BUSPIC_NO_TASK) == 1)
        info.nTask = 0;
    return 0;
}
