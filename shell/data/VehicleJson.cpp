/*
 * Builds one vehicle's JSON object from an extended GPS pack. The extension block is parsed once
 * into items and base64-encoded once into the affix text; the outer object and the nested LastGPS
 * object both draw on these two results. The vehicle pointer supplies only the SIM, type, online
 * and service values, while everything else comes from the pack.
 */
#include "VehicleJson.h"

#include <cstring>

#include <json/json.h>

#include "JsonText.h"
#include "bus/BusInfo.h"
#include "core/VehicleJsonCore.h"

namespace vantrel {

namespace {

// Six zero bytes stand for "no time" and become null. ParseExtensionItems clears the items first,
// so an absent item 203 or 204 ends here as null. A real time gives eight base64 characters
// without padding.
void AddTimeOrNull(OrderedJsonObject& o, const char* key, const unsigned char time6[6])
{
    static const unsigned char zero[6] = {0};
    if (memcmp(time6, zero, 6) == 0)
        o.AddNull(key);
    else
        o.AddText(key, Base64Encode(time6, 6));
}

std::string LastGpsObject(const tagIDL_ExtendGPSPack& pack, const ExtensionItems& items, const std::string& affix)
{
    const tagGPSDataPack& gps = pack.stGPSPack;
    int temps[4];
    ConvertTemperatures(items, gps.byTemperature, temps);
    std::string tempArray = "[";
    // The comma goes before each value but the first, so 0, 250, -50, 65535 become
    // [0,250,-50,65535].
    for (int i = 0; i < 4; ++i)
        tempArray += (i ? "," : "") + Json::valueToString((Json::LargestInt)temps[i]);
    tempArray += "]";
    OrderedJsonObject o;
    // The message ids are written as signed 16-bit numbers, so 65535 appears as -1. Unlike the
    // times of the outer object, gpstm is encoded even when its bytes are all zero. Total distance
    // and map coordinates are 0 unless their flag in the pack is set.
    o.AddRaw("ExtensionData", "{}")
        .AddNull("ACCTime")
        .AddNull("DayDis")
        .AddInt("InStatus1", gps.byInStatus1)
        .AddInt("InStatus2", gps.byInStatus2)
        .AddNull("LastStopTime")
        .AddInt("MoveNo", gps.byMoveNo)
        .AddInt("SOID", (int)pack.dwBusID)
        .AddRaw("Temperture1", tempArray)
        .AddInt("TmlStatus1", gps.byTmlStatus1)
        .AddInt("TmlStatus2", gps.byTmlStatus2)
        .AddInt("WarnFlag1", gps.byWarnFlag1)
        .AddInt("WarnFlag2", gps.byWarnFlag2)
        .AddInt("alldis", pack.byHasTotalDistance ? (int)pack.dwTotalDistance : 0)
        .AddText("bExtend", affix)
        .AddInt("byLock", gps.byStatus)
        .AddInt("direction", gps.nDirection)
        .AddInt("gpsHeight", gps.nHeight)
        .AddText("gpstm", Base64Encode(gps.byGPSTime, 6))
        .AddInt("latitude", gps.nLatitude)
        .AddInt("loclatitude", pack.byHasMapPoint ? pack.nMapLatitude : 0)
        .AddInt("loclongitude", pack.byHasMapPoint ? pack.nMapLongitude : 0)
        .AddInt("longitude", gps.nLongitude)
        .AddInt("oil", gps.nOil)
        .AddInt("resver2", gps.byResver2)
        .AddInt("smsID1", (short)gps.wMsgID1)
        .AddInt("smsID2", (short)gps.wMsgID2)
        .AddInt("speed", gps.nSpeed)
        .AddText("temperture", Base64Encode(gps.byTemperature, 4));
    return o.Write();
}

}  // namespace

std::string BuildVehicleJson(CBusInfo* vehicle, const tagIDL_ExtendGPSPack& pack)
{
    ExtensionItems items;
    ParseExtensionItems(pack.byExtendData, sizeof pack.byExtendData, pack.stGPSPack.byStatus, &items);
    // This does not depend on status bit 0: with the bit clear the items stay zero, yet the page
    // still receives the raw block's bytes.
    const std::string affix = Base64Encode(pack.byExtendData, AffixLength(pack.byExtendData, sizeof pack.byExtendData));

    int serviceStatus = 0;
    unsigned char sim[50] = {0};
    int typeCode = 0, online = 0;
    // Without a vehicle the SIM stays empty and the three numbers stay 0; the pack's own values
    // are still reported.
    if (vehicle)
    {
        vehicle->GetServiceStatus(&serviceStatus);
        vehicle->GetBusSIMID_C(sim, (int)sizeof sim - 1);
        typeCode = vehicle->GetBusTypeID();
        online = vehicle->m_nOnlineStatus;
    }

    OrderedJsonObject o;
    o.AddRaw("ExtensionData", "{}");
    AddTimeOrNull(o, "ACCDate", items.accTime);
    o.AddText("Affixinfo", affix)
        .AddInt("DayDistance", items.dayDistance)
        .AddInt("Distance", items.distance)
        .AddNull("FTOM")
        .AddRaw("LastGPS", LastGpsObject(pack, items, affix));
    o.AddText("LastLoaction", AnsiToUtf8(pack.szLastLocation, sizeof pack.szLastLocation));
    AddTimeOrNull(o, "LastStopTime", items.lastStopTime);
    o.AddInt("Oil", pack.stGPSPack.nOil)
        .AddText("SimID", AnsiToUtf8((const char*)sim, 49))
        .AddInt("Weight", items.weight)
        .AddInt("CarType", typeCode)
        .AddInt("Online", online)
        .AddInt("ServiceStatus", serviceStatus);
    return o.Write();
}

}  // namespace vantrel
