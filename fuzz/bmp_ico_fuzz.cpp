// Fuzzes the BMP and ICO checks, then walks every row and palette index the
// accepted layout promises, as the converters do.
#include <cstddef>
#include <cstdint>

#include "ImageCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BmpLayout lay;
    if (BmpCheckInfo(data, size, &lay, nullptr)) {
        unsigned sum = 0;
        for (int y = 0; y < lay.height; ++y) {
            const uint8_t* row = data + lay.pixelOffset + (size_t)y * lay.stride;
            for (size_t x = 0; x < lay.stride; ++x)
                sum += row[x];
        }
        for (int i = 0; i < lay.paletteCount; ++i)
            sum += GetLE32(data + 40 + 4 * i);   // the colour table follows a 40-byte header at least
        (void)sum;
    }
    if (BmpCheckFileHeader(data, size) && size > kBmpFileHeaderSize)
        BmpCheckInfo(data + kBmpFileHeaderSize, size - kBmpFileHeaderSize, &lay, nullptr);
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
