// CSystemSettingData: the settings map the main window owns and hands to the
// plug-ins and to the vehicle picture computation; CCommonMethod: static
// helpers shared by the user-interface modules, with the process-wide counter
// from which they take window-timer ids.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "IntegrationDef.h"
#include "fleet/FleetInterfaces.h"
#include "STLMapOperator.h"

// Setting ids; the ones the picture settings read are named.
enum EM_SYSSET_ID
{
    SYSSET_BUSPIC_GROUP_BY_TYPE = 206,   // flag: the picture group is the vehicle type
    SYSSET_BUSPIC_SIZE = 207,            // text index: icon size of ordinary vehicles
    SYSSET_BUSPIC_TYPE_SIZE = 208,       // text index: icon size by type, and of mixer trucks
    SYSSET_BUSPIC_NO_TASK = 209,         // flag: clear the task flag
};

// Picture settings of one vehicle; constructed with the presets.
struct INTEGRATION_API tagSYSSetting_BusPicInfo
{
    tagSYSSetting_BusPicInfo() : nGroup(0), strSize("16-16"), nTask(0), nAlarm(0) {}
    int nGroup;            // 0 plain, 4 mixer truck, or the vehicle type; also the tree-icon folder
    std::string strSize;   // icon size text
    int nTask;
    int nAlarm;            // 1 when the vehicle's alarm map is not empty
};

class INTEGRATION_API CSystemSettingData
{
public:
    CSystemSettingData();
    CSystemSettingData(const CSystemSettingData& other);
    CSystemSettingData& operator=(const CSystemSettingData& other);
    ~CSystemSettingData();

    // The stored value, or -1 when the id is not stored (under the map's lock).
    int GetSYSSetValue(EM_SYSSET_ID id);

    CSTLMapOperator<EM_SYSSET_ID, int> m_mapSysSetting;   // its own lock
    std::vector<std::wstring> m_vecText;   // read without a lock: filled before it is shared
    unsigned char m_byFlag;
};

class INTEGRATION_API CCommonMethod
{
public:
    static void SetShowBusColor(const bool& show);
    // Timer ids of the plug-ins: 2001 first. User-interface threads only, so no lock.
    static int GetTimerID();
    static void GetBusBrand(IBusInfo* bus, std::wstring& text);
    static void AdjustDlgPosition(const RECT& bound, RECT& rect);
    static int IsHasTask(IBusInfo* bus);
    // 1 when settings is null (only the alarm flag is filled), else 0.
    static int GetBusPicInfo(IBusInfo* bus, CSystemSettingData* settings, tagSYSSetting_BusPicInfo& info);

    static bool m_bIsShowBusBrandColor;
    static int m_nTimerID;

private:
    CCommonMethod();
    ~CCommonMethod();
    CCommonMethod& operator=(const CCommonMethod&);
};
