// The Dahua device-group list from the platform: the first line of the input
// is the device code looked for, the rest the list text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DahuaGroupCore.h"

namespace {

std::string Nested(int levels)
{
    std::string s;
    for (int i = 0; i < levels; ++i) s += "<n>";
    for (int i = 0; i < levels; ++i) s += "</n>";
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string all(reinterpret_cast<const char*>(data), size);
    size_t nl = all.find('\n');
    std::string code = nl == std::string::npos ? std::string() : all.substr(0, nl);
    std::string text = nl == std::string::npos ? all : all.substr(nl + 1);
    DahuaGroupList list;
    bool found = ParseDahuaGroupList(text, code, &list);
    // A device is found only inside a department's list, and only in a text that was read.
    if (found && (!list.hasDepartment || !list.found || !list.refused.empty()))
        __builtin_trap();
    // Nothing of a refused text is used.
    if (!list.refused.empty() && (list.hasDepartment || list.found || !list.groupCode.empty() || !list.deviceId.empty()))
        __builtin_trap();
    // Decoded values never outgrow the text they come from.
    if (list.deviceId.size() > text.size() || list.groupCode.size() > text.size())
        __builtin_trap();
    // The bound holds where the list is read: in a text that was read, with
    // no comment, CDATA, declaration or processing instruction (where "</"
    // is no tag), the last "</" closes an element; levels to the limit
    // nested inside it are refused whatever precedes them.
    text = text.c_str();   // the list ends at its first zero byte
    if (list.refused.empty() && text.find("<!") == std::string::npos && text.find("<?") == std::string::npos) {
        const size_t close = text.rfind("</");
        if (close != std::string::npos) {
            std::string deeper = text.substr(0, close) + Nested(kDahuaGroupMaxDepth) + text.substr(close);
            DahuaGroupList again;
            if (ParseDahuaGroupList(deeper, code, &again) || again.refused.empty())
                __builtin_trap();
        }
    }
    return 0;
}
