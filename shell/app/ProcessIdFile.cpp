/*
 * Packs and unpacks the id list by shifts, low byte first, so neither direction depends on the
 * machine's byte order, and what the formatter writes the parser reads back up to kMaxListedIds.
 */
#include "ProcessIdFile.h"

#include <algorithm>

namespace shellproc {

namespace {

uint32_t Read32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

}  // namespace

std::vector<uint32_t> ParseProcessIdBytes(const std::string& bytes)
{
    std::vector<uint32_t> ids;
    if (bytes.size() < 4) return ids;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // Whole ids after the count: 14 bytes hold (14 - 4) / 4 = 2, the odd two ignored.
    const size_t present = (bytes.size() - 4) / 4;
    const size_t n = std::min<size_t>(std::min<size_t>(Read32(p), present), kMaxListedIds);
    for (size_t i = 0; i < n; ++i) ids.push_back(Read32(p + 4 + 4 * i));
    return ids;
}

std::string FormatProcessIdBytes(const std::vector<uint32_t>& ids)
{
    std::string out;
    auto put = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back((char)((v >> (8 * i)) & 0xFF));
    };
    put((uint32_t)ids.size());
    for (uint32_t id : ids) put(id);
    return out;
}

}  // namespace shellproc
