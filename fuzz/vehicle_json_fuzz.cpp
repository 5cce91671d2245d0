// Extension blocks and terminal-id texts from outside: the items a page is
// shown must be read inside the block whatever its length field says.
#include <cstdint>
#include <cstring>
#include <vector>

#include "VehicleJsonCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const unsigned char status = data[0];
    // The block exactly as long as the input: no slack for a read past it.
    std::vector<unsigned char> block(data + 1, data + size);
    vantrel::ExtensionItems items;
    vantrel::ParseExtensionItems(block.empty() ? nullptr : block.data(), block.size(), status, &items);
    int temps[4];
    unsigned char raw[4] = {status, 0x85, 0x05, 0xFF};
    vantrel::ConvertTemperatures(items, raw, temps);
    size_t affix = vantrel::AffixLength(block.empty() ? nullptr : block.data(), block.size());
    if (affix > block.size() || affix > vantrel::AFFIX_MAX_BYTES) __builtin_trap();
    std::string b64 = vantrel::Base64Encode(block.data(), affix);
    if (b64.size() != (affix + 2) / 3 * 4) __builtin_trap();
    unsigned char id[8];
    vantrel::ParseHexTerminalId((const char*)block.data(), block.size(), id);
    return 0;
}
