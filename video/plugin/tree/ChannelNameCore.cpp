#include "tree/ChannelNameCore.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rfc/client/ClientRecords.h"

size_t GbkPrefixLength(const char* text, size_t len, size_t max)
{
    size_t i = 0;
    while (i < len && text[i]) {
        const unsigned char c = (unsigned char)text[i];
        const size_t width = (c >= 0x81 && c <= 0xFE && i + 1 < len && text[i + 1]) ? 2 : 1;
        if (i + width > max)
            break;
        i += width;
    }
    return i;
}

void CopyGbkField(char* field, size_t fieldSize, const std::string& text)
{
    if (!field || fieldSize == 0)
        return;
    memset(field, 0, fieldSize);
    const size_t n = GbkPrefixLength(text.data(), text.size(), fieldSize - 1);
    memcpy(field, text.data(), n);
}

std::string DefaultChannelName(const std::string& defaultPrefix, int channel)
{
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
    out->nChannel = atoi(colon == std::string::npos ? code.c_str() : code.c_str() + colon + 1);
    CopyGbkField(out->szDeviceCode, sizeof(out->szDeviceCode), device);
    CopyGbkField(out->szName, sizeof(out->szName),
                 param.ChannelName.empty() ? DefaultChannelName(defaultPrefix, out->nChannel) : param.ChannelName);
}
