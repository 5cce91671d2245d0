/*
 * Turns a server's channel record into the fixed-size record used for a vehicle. The channel
 * number is parsed before the name is written, because the fallback name is built from it.
 */
#include "tree/ChannelNameCore.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CodePageText.h"
#include "rfc/client/ClientRecords.h"

std::string DefaultChannelName(const std::string& defaultPrefix, int channel)
{
    // The width pads but does not cut: 7 gives "07", 123 gives "123". The longest int still fits
    // the buffer.
    char number[16];
    snprintf(number, sizeof(number), "%02d", channel);
    return defaultPrefix + number;
}

void FillVideoChannelInfo(const RFCClient2::CFunCodeParam& param, const std::string& defaultPrefix,
                          tagVideoChannelInfo* out)
{
    memset(out, 0, sizeof(*out));
    out->nID = param.ChannelID;
    out->nSecondID = param.SecondID;
    const std::string& code = param.ParamText;
    const size_t colon = code.find(':');
    const std::string device = colon == std::string::npos ? code : code.substr(0, colon);
    // "DV1:3" gives device DV1 and channel 3; "DV1" alone gives channel 0, as atoi finds no
    // leading digit.
    out->nChannel = atoi(colon == std::string::npos ? code.c_str() : code.c_str() + colon + 1);
    codepage::CopyAnsiField(out->szDeviceCode, sizeof(out->szDeviceCode), device.c_str());
    codepage::CopyAnsiField(out->szName, sizeof(out->szName),
                            param.ChannelName.empty() ? DefaultChannelName(defaultPrefix, out->nChannel).c_str()
                                                      : param.ChannelName.c_str());
}
