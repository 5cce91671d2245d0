// Fuzzes PNG decoding and touches every byte of every row it hands out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/ImageCore.h"
#include "image/PngCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PngImage img;
    if (PngDecode(data, size, &img, nullptr)) {
        const int stride = ImageStride(img.width, img.bpp);
        unsigned sum = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < stride; ++x)
                sum += img.rows[y][x];
        (void)sum;
        free(img.block);
    }
    return 0;
}
