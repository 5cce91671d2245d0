// Plain helpers of the channel names kept on the server: how a server record
// becomes a vehicle's channel record, and how names are cut to their fields
// without splitting a double-byte character of the system code page.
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

// The longest prefix of text (len bytes) of at most max bytes that ends on a
// character boundary of a GBK text: a lead byte 0x81-0xFE takes the next
// byte with it.
QUILLON_API size_t GbkPrefixLength(const char* text, size_t len, size_t max);

// Copies a GBK-safe prefix of text into a zeroed field of fieldSize bytes,
// always leaving a terminating zero.
QUILLON_API void CopyGbkField(char* field, size_t fieldSize, const std::string& text);

// The channel record of a server record: ids copied, the code text split at
// its first ':' into device code and channel number (atoi; without ':' the
// whole text is both), an empty name replaced by defaultPrefix and the
// two-digit channel number.
QUILLON_API void FillVideoChannelInfo(const RFCClient2::CFunCodeParam& param, const std::string& defaultPrefix,
                          tagVideoChannelInfo* out);

// defaultPrefix followed by the two-digit channel number ("%s%02d").
QUILLON_API std::string DefaultChannelName(const std::string& defaultPrefix, int channel);
