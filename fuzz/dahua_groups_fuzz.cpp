// The Dahua device-group list from the platform: the first line of the input
// is the device code looked for, the rest the list text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "DahuaGroupCore.h"

namespace {

// Element nesting of a read document, walked without recursion.
int DocumentDepth(const TiXmlDocument& doc)
{
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int>> todo;
    for (const TiXmlNode* n = doc.FirstChild(); n; n = n->NextSibling())
        todo.push_back({n, 1});
    while (!todo.empty()) {
        auto [node, depth] = todo.back();
        todo.pop_back();
        if (!node->ToElement())
            continue;
        if (depth > deepest)
            deepest = depth;
        for (const TiXmlNode* c = node->FirstChild(); c; c = c->NextSibling())
            todo.push_back({c, depth + 1});
    }
    return deepest;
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
    // A device is found only inside a department's list, and its id is text of the input.
    if (found && (!list.hasDepartment || !list.found))
        __builtin_trap();
    if (list.deviceId.size() > text.size() || list.groupCode.size() > text.size())
        __builtin_trap();
    // The count made ahead of the parse never misses a level: whatever it
    // lets through nests no deeper than the limit once read (this stack would
    // take far deeper lists than the shell's threads; the count is what keeps
    // them from the parse there).
    TiXmlDocument doc;
    std::string refused;
    if (ReadDahuaGroupDocument(text, &doc, &refused) && DocumentDepth(doc) > kDahuaGroupMaxDepth)
        __builtin_trap();
    if (found && !refused.empty())
        __builtin_trap();
    return 0;
}
