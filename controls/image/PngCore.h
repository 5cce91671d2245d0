// PNG decoding through libpng into the image record's layout: one malloc'd
// block with the row table in front of the rows. Plain C++ over bytes (also
// built natively for fuzzing); every decode has its own read state.
#pragma once
#include <cstddef>

struct PngImage
{
    int width;
    int height;
    int bpp;                 // 24 or 32
    int format;              // 0 R, G, B; 1 R, G, B, A (top row first)
    unsigned char* block;    // malloc'd: height row pointers, then the rows
    unsigned char** rows;    // == block
};

const size_t kPngSignatureSize = 8;

bool PngHasSignature(const void* data, size_t size);

// Decodes PNG bytes. Palette images arrive as RGB or RGBA, grey as RGB, grey
// with alpha as RGBA, 16-bit samples as 8-bit. On failure the image is zeroed
// (apart from width and height when the header was read) and error, when
// given, names the cause (libpng's message, e.g. "Read Error" for data that
// ends early).
bool PngDecode(const void* data, size_t size, PngImage* out, const char** error);
