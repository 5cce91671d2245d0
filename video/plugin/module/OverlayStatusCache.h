// The status lines drawn over live video, one record per video device code.
// The tree fills records from GPS packs and address texts (host forwarding
// threads and the UI thread), pane workers look them up, and the players'
// drawing callbacks read them on SDK threads: the map has a lock of its own
// and every record is read and written under the record's lock.
#pragma once
#include <windows.h>

#include <map>
#include <string>

#include "OverlayStatus.h"
#include "QuillonDef.h"

// What the tree hands over for one vehicle.
struct OverlayStatusData
{
    std::string strDeviceCode;
    std::string strAddress;
    std::string strDriver;
    std::string strDepartment;   // empty keeps the stored one
    int nSpeedX10 = 0;           // km/h x 10
    std::string strPlate;
    std::string strTime1;
    std::string strTime2;
    std::string strChannel;
    std::string strTemperature;
};

class QUILLON_API OverlayStatusCache
{
public:
    OverlayStatusCache();
    ~OverlayStatusCache();
    OverlayStatusCache(const OverlayStatusCache&) = delete;
    OverlayStatusCache& operator=(const OverlayStatusCache&) = delete;

    // Stores the data in the record of its device code (made on first use)
    // and returns the record; records live until Release.
    OverlayStatus* Update(const OverlayStatusData& data);
    OverlayStatus* Find(const std::string& deviceCode);
    // Which lines are drawn (OSD_FIELD_* bits); applies to every record at once.
    void SetFieldMask(int mask);
    int GetFieldMask();
    // Deletes every record: only when no player can draw any more.
    void Release();

    // "%.1fKm/h"; below 7 km/h the vehicle counts as standing.
    static std::string SpeedText(int speedX10);

private:
    static void ApplyMask(OverlayStatus* rec, int mask);

    CRITICAL_SECTION m_cs;   // the map and the mask
    std::map<std::string, OverlayStatus*> m_map;
    int m_nMask;
};

// The module's one cache.
QUILLON_API OverlayStatusCache& GetOverlayStatusCache();
