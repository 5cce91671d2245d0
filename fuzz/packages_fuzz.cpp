// Fuzzes both package formats over bytes: every accepted entry's data is read
// whole, as the readers do after the same checks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/PackageFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<long long> offsets;
    if (XbmpWalk(data, size, &offsets)) {
        unsigned sum = 0;
        for (long long off : offsets) {
            // Offsets are used only after the walk succeeded, so it must have checked that the
            // head and the h.size bytes behind it lie inside data.
            const XbmpHead2 h = XbmpDecodeHead2(data + off);
            const uint8_t* body = data + off + kXbmpHead2Len;
            for (int32_t i = 0; i < h.size; ++i)
                sum += body[i];
            sum += XbmpPathKind(h.path, kXbmpPathChars);
        }
        (void)sum;
    }
    int32_t count = 0;
    // The size is tested first because UibCheckHeader is not told how long data is.
    if (size >= kUibHeaderSize && UibCheckHeader(data, &count)) {
        // Computed in 64 bits, so a large count cannot wrap to a small table size.
        if ((unsigned long long)kUibHeaderSize + (unsigned long long)count * kUibEntrySize <= size) {
            for (int32_t i = 0; i < count; ++i) {
                const UibEntry e = UibDecodeEntry(data + kUibHeaderSize + (size_t)i * kUibEntrySize);
                long long off = 0;
                int32_t n = 0;
                if (UibEntryData(e, (long long)size, &off, &n)) {
                    // Needs n of at least 1: offset 100 with n 4 touches bytes 100 and 103.
                    volatile uint8_t first = data[off], last = data[off + n - 1];
                    (void)first;
                    (void)last;
                }
            }
        }
    }
    return 0;
}
