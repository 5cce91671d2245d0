/*
 * Flattens a name and a list of byte texts into one payload and rebuilds them from it. The name
 * travels as item 0, so the stored count is one more than the number of items. Both directions
 * settle success before they touch the caller's outputs, so a false result leaves those unchanged.
 */
#include "SharedBlockList.h"

#include <cstdint>

namespace {

void PutInt32(std::string* out, int32_t v)
{
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; ++i) out->push_back((char)((u >> (8 * i)) & 0xFF));
}

int32_t GetInt32(const char* p)
{
    // Unsigned bytes matter here: a plain char of 0xFF would widen to -1 and set all the higher
    // bits.
    const unsigned char* b = (const unsigned char*)p;
    return (int32_t)(b[0] | (b[1] << 8) | (b[2] << 16) | ((uint32_t)b[3] << 24));
}

}  // namespace

bool BuildSharedBlockList(const std::string& name, const std::vector<std::string>& items, std::string* payload)
{
    uint64_t total = 4 + 4 + (uint64_t)name.size();
    for (auto& it : items) total += 4 + (uint64_t)it.size();
    // Leaves room for the block's own length header in front of the payload.
    if (total > 0x7FFFFFFFull - kSharedBlockHeaderBytes || items.size() >= 0x7FFFFFFFu) return false;
    payload->clear();
    payload->reserve((size_t)total);
    PutInt32(payload, (int32_t)(items.size() + 1));
    PutInt32(payload, (int32_t)name.size());
    payload->append(name);
    for (auto& it : items) {
        PutInt32(payload, (int32_t)it.size());
        payload->append(it);
    }
    return true;
}

bool ParseSharedBlockList(const char* payload, size_t size, std::string* name, std::vector<std::string>* items)
{
    if (!payload || size < 4) return false;
    int32_t n = GetInt32(payload);
    if (n < 1) return false;
    // every item needs at least its 4-byte length: bounds n before any allocation
    if ((uint64_t)n > (size - 4) / 4) return false;
    size_t pos = 4;
    std::vector<std::string> parsed;
    for (int32_t i = 0; i < n; ++i) {
        if (size - pos < 4) return false;
        int32_t len = GetInt32(payload + pos);
        pos += 4;
        // Compared with what remains, since pos plus a hostile length could wrap.
        if (len < 0 || (size_t)len > size - pos) return false;
        parsed.emplace_back(payload + pos, (size_t)len);
        pos += (size_t)len;
    }
    *name = parsed[0];
    // Appended: whatever the caller's list already held stays in front.
    items->insert(items->end(), parsed.begin() + 1, parsed.end());
    // the list may carry a login password: the parse's own copies are zeroed
    for (auto& text : parsed) {
        // Volatile keeps the compiler from dropping writes to memory about to be freed.
        volatile char* p = text.empty() ? nullptr : &text[0];
        for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
    }
    return true;
}

// For 5125 needed bytes: 5125 / 1024 = 5, plus 2 is 7, giving 7168.
int SharedBlockGrownSize(int needed) { return (needed / kSharedBlockGrowStep + 2) * kSharedBlockGrowStep; }
