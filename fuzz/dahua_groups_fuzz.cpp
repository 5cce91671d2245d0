// The Dahua device-group list from the platform: the first line of the input
// is the device code looked for, the rest the list text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DahuaGroupCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string all(reinterpret_cast<const char*>(data), size);
    size_t nl = all.find('\n');
    std::string code = nl == std::string::npos ? std::string() : all.substr(0, nl);
    std::string text = nl == std::string::npos ? all : all.substr(nl + 1);
    DahuaGroupList list;
    bool found = ParseDahuaGroupList(text, code, &list);
    // A device is found only inside a department's list, and its id is text of the input.
    if (found && (!list.hasDepartment || !list.found))
        __builtin_trap();
    if (list.deviceId.size() > text.size() || list.groupCode.size() > text.size())
        __builtin_trap();
    return 0;
}
