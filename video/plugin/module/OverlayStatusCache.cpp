/*
 * Keeps one heap record of overlay texts and show flags per device code and hands out plain
 * pointers to it. The map lock covers the map and the mask; a record's own lock covers its
 * contents. An update finds the record under the map lock, then writes it under the record's lock,
 * while a mask change keeps the map lock as it takes the record locks in turn. Code holding a
 * record's lock must therefore not call a method that takes the map lock, or the two can wait for
 * each other forever.
 */
#include "module/OverlayStatusCache.h"
#include <cstdio>

#include "ScopedCS.h"

namespace {
const int kStandingSpeedX10 = 70;
}  // namespace

OverlayStatusCache::OverlayStatusCache() : m_nMask(0) { InitializeCriticalSection(&m_cs); }

OverlayStatusCache::~OverlayStatusCache()
{
    // Release enters m_cs, so it has to run before that lock is deleted.
    Release();
    DeleteCriticalSection(&m_cs);
}

std::string OverlayStatusCache::SpeedText(int speedX10)
{
    // In tenths of km/h: 69 becomes "0.0Km/h", 70 gives "7.0Km/h". Negative input also ends as
    // zero.
    if (speedX10 < kStandingSpeedX10)
        speedX10 = 0;
    char buf[32];
    snprintf(buf, sizeof(buf), "%.1fKm/h", speedX10 / 10.0);
    return buf;
}

// Changes flags only, so a line switched off keeps its text for when its bit returns. The caller
// holds the record's lock, unless the record is not in the map yet.
void OverlayStatusCache::ApplyMask(OverlayStatus* rec, int mask)
{
    rec->bAddress = (mask & OSD_FIELD_ADDRESS) ? 1 : 0;
    rec->bDriver = (mask & OSD_FIELD_DRIVER) ? 1 : 0;
    rec->bDepartment = (mask & OSD_FIELD_DEPARTMENT) ? 1 : 0;
    rec->bSpeed = (mask & OSD_FIELD_SPEED) ? 1 : 0;
    rec->bPlate = (mask & OSD_FIELD_PLATE) ? 1 : 0;
    rec->bTime1 = (mask & OSD_FIELD_TIME1) ? 1 : 0;
    rec->bTime2 = (mask & OSD_FIELD_TIME2) ? 1 : 0;
    rec->bChannel = (mask & OSD_FIELD_CHANNEL) ? 1 : 0;
    rec->bTemperature = (mask & OSD_FIELD_TEMPERATURE) ? 1 : 0;
}

OverlayStatus* OverlayStatusCache::Update(const OverlayStatusData& data)
{
    const std::string speed = SpeedText(data.nSpeedX10);
    auto fill = [&](OverlayStatus* rec, int mask) {
        rec->strDriver = data.strDriver;
        rec->strSpeed = speed;
        rec->strAddress = data.strAddress;
        rec->strPlate = data.strPlate;
        rec->strTime1 = data.strTime1;
        rec->strTime2 = data.strTime2;
        rec->strChannel = data.strChannel;
        rec->strTemperature = data.strTemperature;
        if (!data.strDepartment.empty())
            rec->strDepartment = data.strDepartment;
        ApplyMask(rec, mask);
    };
    OverlayStatus* rec = nullptr;
    int mask;
    {
        CScopedCS<CRITICAL_SECTION> g(&m_cs);
        mask = m_nMask;
        auto it = m_map.find(data.strDeviceCode);
        if (it != m_map.end()) {
            rec = it->second;
        } else {
            // Filled before it is published: a reader never finds a blank record.
            rec = new OverlayStatus();
            rec->pLock = new CRITICAL_SECTION;
            InitializeCriticalSection(rec->pLock);
            fill(rec, mask);
            m_map[data.strDeviceCode] = rec;
            return rec;
        }
    }
    // The map lock is already released here: waiting for a reader of this record does not hold up
    // lookups of others.
    CScopedCS<CRITICAL_SECTION> lock(rec->pLock);
    fill(rec, mask);
    return rec;
}

OverlayStatus* OverlayStatusCache::Find(const std::string& deviceCode)
{
    // Covers the lookup only; the caller still takes the record's pLock before reading it.
    CScopedCS<CRITICAL_SECTION> g(&m_cs);
    auto it = m_map.find(deviceCode);
    return it == m_map.end() ? nullptr : it->second;
}

void OverlayStatusCache::SetFieldMask(int mask)
{
    CScopedCS<CRITICAL_SECTION> g(&m_cs);
    m_nMask = mask;
    for (auto& kv : m_map) {
        CScopedCS<CRITICAL_SECTION> lock(kv.second->pLock);
        ApplyMask(kv.second, mask);
    }
}

int OverlayStatusCache::GetFieldMask()
{
    CScopedCS<CRITICAL_SECTION> g(&m_cs);
    return m_nMask;
}

void OverlayStatusCache::Release()
{
    CScopedCS<CRITICAL_SECTION> g(&m_cs);
    for (auto& kv : m_map) {
        DeleteCriticalSection(kv.second->pLock);
        delete kv.second->pLock;
        delete kv.second;
    }
    m_map.clear();
}

OverlayStatusCache& GetOverlayStatusCache()
{
    static OverlayStatusCache cache;
    return cache;
}
