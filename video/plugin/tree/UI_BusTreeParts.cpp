/*
 * Holds the lock and the set of live trees, turns the session's fixed-size fields and BSTRs into
 * strings, and gathers one vehicle's data for the overlay cache. RefreshOverlay builds on the
 * small readers: BasicInfo copies the record, DeviceCode takes the code from it, and a vehicle
 * without a code is not put into the cache. LiveTrees hands out a bare reference, so callers must
 * hold TreesLock for as long as they use the set.
 */
#include "tree/UI_BusTreeParts.h"
#include <cstring>
#include <vector>

#include "module/OverlayStatusCache.h"
#include "ProductUtility.h"
#include "module/QuillonModule.h"
#include "fleet/BaseBusInfo.h"
#include "CodePageText.h"

namespace bustree {

// Created on first use and never deleted, so it stays valid for a receive thread that outlives the
// trees.
CRITICAL_SECTION* TreesLock()
{
    static CRITICAL_SECTION* cs = [] {
        CRITICAL_SECTION* c = new CRITICAL_SECTION;
        InitializeCriticalSection(c);
        return c;
    }();
    return cs;
}
std::set<CUI_BusTree*>& LiveTrees()
{
    static std::set<CUI_BusTree*> trees;
    return trees;
}

std::wstring TakeBstr(BSTR b)
{
    std::wstring s = b ? std::wstring(b, SysStringLen(b)) : std::wstring();
    if (b)
        SysFreeString(b);
    const size_t z = s.find(L'\0');
    if (z != std::wstring::npos)
        s.resize(z);
    return s;
}

std::wstring FromAnsi(const char* text, size_t max) { return codepage::FieldToWide(text, max); }

std::wstring ImagesPath(const std::wstring& file)
{
    ProductUtility pu;
    return pu.GetPath(ProductUtility::PATH_LAYOUT_IMAGES, file);
}

tagBusBasicInfo BasicInfo(IBusInfo* bus)
{
    tagBusBasicInfo info;
    // Zeroed first, so a null bus yields ID 0 and an empty device code.
    memset(&info, 0, sizeof(info));
    if (bus)
        bus->GetBusBasicInfo(&info);
    return info;
}

std::string DeviceCode(const tagBusBasicInfo& info)
{
    size_t n = 0;
    // The field need not end in a NUL when full, hence the bound by its size.
    while (n < sizeof(info.szVideoDeviceCode) && info.szVideoDeviceCode[n])
        ++n;
    return std::string(info.szVideoDeviceCode, n);
}

void RefreshOverlay(IBusInfo* bus)
{
    if (!bus)
        return;
    const tagBusBasicInfo b = BasicInfo(bus);
    OverlayStatusData d;
    d.strDeviceCode = DeviceCode(b);
    if (d.strDeviceCode.empty())
        return;
    std::vector<unsigned char> road(1000, 0);
    // One byte less than the buffer is offered, which keeps the last zero as the terminator.
    bus->GetRoadPosition_C(road.data(), 999);
    d.strAddress = std::string((const char*)road.data());
    size_t n = 0;
    while (n < 10 && b.szDriver[n])
        ++n;
    d.strDriver.assign(b.szDriver, n);
    tagDepartmentInfo* dep = nullptr;
    bus->GetDepBasicInfo(&dep);
    if (dep) {
        n = 0;
        while (n < sizeof(dep->szName) && dep->szName[n])
            ++n;
        d.strDepartment.assign(dep->szName, n);
    }
    double speed = 0;
    bus->GetSpeed(&speed);
    // Tenths are cut, not rounded: 42.37 becomes 423.
    d.nSpeedX10 = (int)(speed * 10);
    BSTR plate = nullptr;
    bus->GetBusBrand(&plate);
    d.strPlate = QuillonToAnsi(TakeBstr(plate));
    std::string temp;
    // An invalid probe adds a placeholder text instead of being left out, so each value keeps its
    // probe's position.
    for (int probe = 0; probe < 4; ++probe) {
        unsigned char valid = 0;
        bus->IsTempertureEffect(probe, &valid);
        std::string part;
        if (valid) {
            short degrees = 0;
            bus->GetTemperture(probe, &degrees);
            part = std::to_string(degrees) + QuillonToAnsi(QuillonLang(L"Temperature_Unit"));
        } else {
            part = QuillonToAnsi(QuillonLang(L"Wu"));
        }
        temp += (probe ? "," : "") + part;
    }
    d.strTemperature = temp;
    GetOverlayStatusCache().Update(d);
}

}  // namespace bustree
