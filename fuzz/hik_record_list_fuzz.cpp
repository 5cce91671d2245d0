// The standard-client record list from the platform's search callback: the
// items read from arbitrary bytes, and the record addresses formed from them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Hik8590ListCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string utf8(reinterpret_cast<const char*>(data), size);
    std::wstring wide = Hik8590Utf8ToWide(utf8);
    // Every byte gives at most one unit (two for a surrogate pair of four bytes).
    if (wide.size() > utf8.size())
        __builtin_trap();
    std::vector<Hik8590ListItem> items;
    int n = ReadHik8590ListItems(utf8, &items);
    if (n < -1 || (n >= 0 && (size_t)n != items.size()))
        __builtin_trap();
    std::wstring prefix;
    for (size_t i = 0; i < items.size(); ++i) {
        const Hik8590ListItem& item = items[i];
        if (i == 0 && item.hasName)
            prefix = item.name;
        std::wstring url = Hik8590RecordUrl(prefix, item.url, (int)i);
        if (url.size() > prefix.size() + item.url.size())
            __builtin_trap();
    }
    return 0;
}
