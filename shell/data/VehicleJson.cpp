#include "VehicleJson.h"

#include <cstring>

#include "JsonText.h"
#include "bus/BusInfo.h"
#include "core/VehicleJsonCore.h"

namespace vantrel {

namespace {

Json::Value TimeOrNull(const unsigned char time6[6])
{
    static const unsigned char zero[6] = {0};
    if (memcmp(time6, zero, 6) == 0) return Json::Value(Json::nullValue);
    return Json::Value(Base64Encode(time6, 6));
}

std::string LastGpsObject(const tagIDL_ExtendGPSPack& pack, const ExtensionItems& items, const std::string& affix)
{
    const tagGPSDataPack& gps = pack.stGPSPack;
    int temps[4];
    ConvertTemperatures(items, gps.byTemperature, temps);
    Json::Value tempArray(Json::arrayValue);
    for (int t : temps) tempArray.append(t);
    const Json::Value null(Json::nullValue);
    OrderedJsonObject o;
    o.Add("ExtensionData", Json::Value(Json::objectValue))
        .Add("ACCTime", null)
        .Add("DayDis", null)
        .Add("InStatus1", gps.byInStatus1)
        .Add("InStatus2", gps.byInStatus2)
        .Add("LastStopTime", null)
        .Add("MoveNo", gps.byMoveNo)
        .Add("SOID", (int)pack.dwBusID)
        .Add("Temperture1", tempArray)
        .Add("TmlStatus1", gps.byTmlStatus1)
        .Add("TmlStatus2", gps.byTmlStatus2)
        .Add("WarnFlag1", gps.byWarnFlag1)
        .Add("WarnFlag2", gps.byWarnFlag2)
        .Add("alldis", pack.byHasTotalDistance ? (int)pack.dwTotalDistance : 0)
        .Add("bExtend", affix)
        .Add("byLock", gps.byStatus)
        .Add("direction", (int)gps.nDirection)
        .Add("gpsHeight", (int)gps.nHeight)
        .Add("gpstm", Base64Encode(gps.byGPSTime, 6))
        .Add("latitude", gps.nLatitude)
        .Add("loclatitude", pack.byHasMapPoint ? pack.nMapLatitude : 0)
        .Add("loclongitude", pack.byHasMapPoint ? pack.nMapLongitude : 0)
        .Add("longitude", gps.nLongitude)
        .Add("oil", (int)gps.nOil)
        .Add("resver2", gps.byResver2)
        .Add("smsID1", (int)(short)gps.wMsgID1)
        .Add("smsID2", (int)(short)gps.wMsgID2)
        .Add("speed", (int)gps.nSpeed)
        .Add("temperture", Base64Encode(gps.byTemperature, 4));
    return o.Write();
}

}  // namespace

std::string BuildVehicleJson(CBusInfo* vehicle, const tagIDL_ExtendGPSPack& pack)
{
    ExtensionItems items;
    ParseExtensionItems(pack.byExtendData, sizeof pack.byExtendData, pack.stGPSPack.byStatus, &items);
    const std::string affix = Base64Encode(pack.byExtendData, AffixLength(pack.byExtendData, sizeof pack.byExtendData));

    int serviceStatus = 0;
    unsigned char sim[50] = {0};
    int typeCode = 0, online = 0;
    if (vehicle)
    {
        vehicle->GetServiceStatus(&serviceStatus);
        vehicle->GetBusSIMID_C(sim, (int)sizeof sim - 1);
        typeCode = vehicle->GetBusTypeID();
        online = vehicle->m_nOnlineStatus;
    }

    OrderedJsonObject o;
    o.Add("ExtensionData", Json::Value(Json::objectValue))
        .Add("ACCDate", TimeOrNull(items.accTime))
        .Add("Affixinfo", affix)
        .Add("DayDistance", items.dayDistance)
        .Add("Distance", items.distance)
        .Add("FTOM", Json::Value(Json::nullValue))
        .AddRaw("LastGPS", LastGpsObject(pack, items, affix))
        .Add("LastLoaction", AnsiText(pack.szLastLocation, sizeof pack.szLastLocation))
        .Add("LastStopTime", TimeOrNull(items.lastStopTime))
        .Add("Oil", (int)pack.stGPSPack.nOil)
        .Add("SimID", AnsiText((const char*)sim, 49))
        .Add("Weight", items.weight)
        .Add("CarType", typeCode)
        .Add("Online", online)
        .Add("ServiceStatus", serviceStatus);
    return o.Write();
}

}  // namespace vantrel
