// Plain helpers of the channel names kept on the server: how a server record
// becomes a vehicle's channel record (its texts cut to their fields between
// two characters of the system code page).
#pragma once
#include <cstddef>
#include <string>

#include "QuillonDef.h"
#include "fleet/FleetRecords.h"

namespace RFCClient2 {
class CFunCodeParam;
}

// Vehicles with a video device beyond this count are queried by user.
const size_t kChannelQueryByIdsMax = 250;

// The channel record of a server record: ids copied, the code text split at
// its first ':' into device code and channel number (atoi; without ':' the
// whole text is both), an empty name replaced by defaultPrefix and the
// two-digit channel number; both texts cut between two characters.
QUILLON_API void FillVideoChannelInfo(const RFCClient2::CFunCodeParam& param, const std::string& defaultPrefix,
                          tagVideoChannelInfo* out);

// defaultPrefix followed by the two-digit channel number ("%s%02d").
QUILLON_API std::string DefaultChannelName(const std::string& defaultPrefix, int channel);
