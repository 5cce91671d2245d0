/*
 * Splits arbitrary bytes as a media name and parses a device from them, trapping when the prefix,
 * or plate and code together, come out longer than the name.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "MediaNameCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string name(reinterpret_cast<const char*>(data), size);
    tagMediaFileInfo info = SplitMediaName(name);
    // A split name's parts are pieces of the name.
    if (!info.strPrefix.empty() && info.strPrefix.size() > name.size())
        __builtin_trap();
    MediaNameDevice dev = ParseMediaNameDevice(name);
    if (dev.plate.size() + dev.code.size() > name.size())
        __builtin_trap();
    return 0;
}
