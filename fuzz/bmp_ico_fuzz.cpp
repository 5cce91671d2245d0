// Fuzzes the BMP and ICO checks, then walks every row and palette index the
// accepted layout promises, as the converters do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/ImageCore.h"

namespace {

// Every row and table entry the layout promises, and the 5-6-5 expansion.
void Walk(const uint8_t* data, const BmpLayout& lay)
{
    unsigned sum = 0;
    for (int y = 0; y < lay.height; ++y) {
        const uint8_t* row = data + lay.pixelOffset + (size_t)y * lay.stride;
        for (size_t x = 0; x < lay.stride; ++x)
            sum += row[x];
    }
    for (int i = 0; i < lay.tableCount; ++i)
        sum += GetLE32(data + GetLE32(data) + 4 * i);
    if (lay.rgb565) {
        size_t size = 0;
        uint8_t* wide = BmpExpand565(data, lay, &size);
        BmpLayout again;
        if (!wide || !BmpCheckInfo(wide, size, &again, nullptr) || again.bpp != 24 || again.width != lay.width ||
            again.height != lay.height || again.pixelOffset + again.stride * again.height != size)
            abort();
        free(wide);
    }
    (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BmpLayout lay;
    if (BmpCheckInfo(data, size, &lay, nullptr))
        Walk(data, lay);
    // As a file: the header's pixel offset places the rows.
    if (BmpCheckFileHeader(data, size) && size > kBmpFileHeaderSize &&
        BmpCheckInfo(data + kBmpFileHeaderSize, size - kBmpFileHeaderSize, &lay, nullptr, BmpFileHeaderPixelOffset(data))) {
        Walk(data + kBmpFileHeaderSize, lay);
        // Stored without its file header, the gap cut out: the same rows after the table.
        std::vector<uint8_t> block(data + kBmpFileHeaderSize, data + size);
        const size_t cut = BmpCutGap(block.data(), block.size(), BmpFileHeaderPixelOffset(data));
        BmpLayout packed;
        if (!BmpCheckInfo(block.data(), cut, &packed, nullptr) ||
            memcmp(block.data() + packed.pixelOffset, data + kBmpFileHeaderSize + lay.pixelOffset,
                   lay.stride * (size_t)lay.height) != 0)
            abort();
    }
    if (IcoCheck(data, size, nullptr)) {
        const unsigned count = GetLE16(data + 4);
        for (unsigned i = 0; i < count; ++i) {
            const uint8_t* e = data + 6 + 16 * i;
            const uint32_t bytes = GetLE32(e + 8), off = GetLE32(e + 12);
            volatile uint8_t last = data[off + bytes - 1];
            (void)last;
        }
    }
    return 0;
}
