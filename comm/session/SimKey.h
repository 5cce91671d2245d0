// The key of the session's vehicle index by SIM number.
#pragma once
#include "session/BaseLoginInfo.h"

// The 8 SIM bytes read as a little-endian number.
inline unsigned __int64 SimKey(const unsigned char* simId)
{
    unsigned __int64 key = 0;
    for (int i = SIM_ID_BYTES - 1; i >= 0; --i) key = (key << 8) | simId[i];
    return key;
}
