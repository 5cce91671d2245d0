// A render process writes any bytes it likes into its block: the parser may
// read only inside them, and what it accepts must survive a rebuild unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SharedBlockList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // an exact-size copy, so any read past the end is caught
    std::vector<char> bytes(data, data + size);
    std::string name;
    std::vector<std::string> items;
    if (!ParseSharedBlockList(size ? bytes.data() : nullptr, size, &name, &items)) {
        if (!name.empty() || !items.empty()) abort();   // nothing is returned for a refused list
        return 0;
    }
    std::string rebuilt;
    if (!BuildSharedBlockList(name, items, &rebuilt)) abort();
    std::string again;
    std::vector<std::string> back;
    if (!ParseSharedBlockList(rebuilt.data(), rebuilt.size(), &again, &back) || again != name || back != items) abort();
    if (rebuilt.size() > size) abort();   // the accepted bytes were at least this long
    return 0;
}
