// The JSON object of one vehicle in every GPS text given to a page.
#pragma once
#include <winsock2.h>   // before any windows.h
#include <string>

#include "fleet/FleetRecords.h"

class CBusInfo;

namespace vantrel {

// The vehicle's object built from the given extended pack (the caller holds
// the session lock while the pack is the vehicle's own).
std::string BuildVehicleJson(CBusInfo* vehicle, const tagIDL_ExtendGPSPack& pack);

}  // namespace vantrel
