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
    // A device is found only inside a department's list, and only in a text that was not refused.
    if (found && (!list.hasDepartment || !list.found || !list.refused.empty()))
        __builtin_trap();
    // Nothing of a refused text is used.
    if (!list.refused.empty() && (list.hasDepartment || list.found || !list.groupCode.empty() ||
                                  !list.deviceId.empty() || !list.stopped.empty()))
        __builtin_trap();
    // Decoded values never outgrow the text they come from.
    if (list.deviceId.size() > text.size() || list.groupCode.size() > text.size())
        __builtin_trap();
    text = text.c_str();   // the list ends at its first zero byte
    if (!list.refused.empty() || !list.stopped.empty()) return 0;
    // A text read whole keeps what it gave when a fault follows it.
    DahuaGroupList faulty;
    if (ParseDahuaGroupList(text + "< ", code, &faulty) != found || faulty.stopped.empty() ||
        faulty.hasDepartment != list.hasDepartment || faulty.groupCode != list.groupCode ||
        faulty.deviceId != list.deviceId)
        __builtin_trap();
    // The bound holds where the list is read: in a text that was read whole,
    // with no comment, CDATA, declaration, processing instruction or quoted
    // value (where "</" is no tag), the last "</" closes an element unless it
    // is "</>" (an unquoted value's '<' before its tag's "/>"); levels to the
    // limit nested inside it are refused whatever precedes them.
    if (text.find("<!") == std::string::npos && text.find("<?") == std::string::npos &&
        text.find_first_of("\"'") == std::string::npos) {
        size_t close = text.rfind("</");
        while (close != std::string::npos && text.compare(close, 3, "</>") == 0)
            close = close ? text.rfind("</", close - 1) : std::string::npos;
        if (close != std::string::npos) {
            std::string deeper = text.substr(0, close) + Nested(kDahuaGroupMaxDepth) + text.substr(close);
            DahuaGroupList again;
            if (ParseDahuaGroupList(deeper, code, &again) || again.refused.empty())
                __builtin_trap();
        }
    }
    return 0;
}
