/*
 * Cuts media file names at their underscores by position. The full split is all or nothing, while
 * the device reading goes from left to right and keeps what it found before the first missing
 * underscore.
 */
#include "MediaNameCore.h"

#include <algorithm>
#include <cstdlib>

tagMediaFileInfo SplitMediaName(const std::string& name)
{
    tagMediaFileInfo info;
    if (std::count(name.begin(), name.end(), '_') != 6)
        return info;
    size_t u[5];
    size_t pos = 0;
    // The count above guarantees that these five searches succeed.
    for (int i = 0; i < 5; ++i) {
        u[i] = name.find('_', pos);
        pos = u[i] + 1;
    }
    info.strPrefix = name.substr(0, u[0]);
    info.strKind = name.substr(u[0] + 1, u[1] - u[0] - 1);
    info.strPlate = name.substr(u[1] + 1, u[2] - u[1] - 1);
    info.strDeviceCode = name.substr(u[2] + 1, u[3] - u[2] - 1);
    info.strChannel = name.substr(u[3] + 1, u[4] - u[3] - 1);
    // The sixth underscore stays inside this field: "a_b_c_d_1_20240101_1200.mp4" gives
    // "20240101_1200". It ends at the first dot, the extension starts after the last.
    size_t dot = name.find('.', u[4] + 1);
    info.strDateTime =
        name.substr(u[4] + 1, dot == std::string::npos ? std::string::npos : dot - u[4] - 1);
    size_t last = name.rfind('.');
    if (last != std::string::npos && last > u[4])
        info.strExt = name.substr(last + 1);
    return info;
}

MediaNameDevice ParseMediaNameDevice(const std::string& name)
{
    MediaNameDevice out;
    size_t u1 = name.find('_');
    // A failed search is passed on, since npos + 1 would wrap to 0 and search from the start.
    size_t u2 = u1 == std::string::npos ? u1 : name.find('_', u1 + 1);
    size_t u3 = u2 == std::string::npos ? u2 : name.find('_', u2 + 1);
    if (u3 == std::string::npos)
        return out;
    out.hasPlate = true;
    out.plate = name.substr(u2 + 1, u3 - u2 - 1);
    size_t u4 = name.find('_', u3 + 1);
    if (u4 == std::string::npos)
        return out;
    out.hasCode = true;
    out.code = name.substr(u3 + 1, u4 - u3 - 1);
    size_t u5 = name.find('_', u4 + 1);
    if (u5 == std::string::npos)
        return out;
    out.hasChannel = true;
    // Text without leading digits gives 0 with hasChannel still set.
    out.channel = atoi(name.substr(u4 + 1, u5 - u4 - 1).c_str());
    return out;
}
