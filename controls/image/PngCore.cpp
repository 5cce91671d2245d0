#include "image/PngCore.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "image/ImageCore.h"

// Without it the ancillary chunks below would be read into memory at whatever
// length the file declares.
#ifndef PNG_HANDLE_AS_UNKNOWN_SUPPORTED
#error libpng must be built with unknown-chunk handling
#endif

namespace {

// Pixels of one image at most: a hostile header must not allocate gigabytes.
const unsigned long long kMaxPixels = 0x2000000ull;   // 32M

// The read position of one decode (no process-wide state: decodes may overlap).
struct MemoryReader
{
    const unsigned char* data;
    size_t size;
    size_t pos;
    const char* error;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    MemoryReader* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    const size_t left = r->size - r->pos;
    if (length > left) {
        memcpy(out, r->data + r->pos, left);
        r->pos = r->size;
        png_error(png, "Read Error");
    }
    memcpy(out, r->data + r->pos, length);
    r->pos += length;
}

void OnError(png_structp png, png_const_charp msg)
{
    MemoryReader* r = static_cast<MemoryReader*>(png_get_error_ptr(png));
    // libpng's messages are literals or live in the read structure: keep ours.
    r->error = (msg && strcmp(msg, "Read Error") == 0) ? "Read Error" : "libpng error";
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

}  // namespace

bool PngHasSignature(const void* data, size_t size)
{
    return data && size >= kPngSignatureSize &&
           png_sig_cmp(static_cast<png_const_bytep>(data), 0, kPngSignatureSize) == 0;
}

bool PngDecode(const void* data, size_t size, PngImage* out, const char** error)
{
    if (error)
        *error = nullptr;
    if (!out)
        return false;
    memset(out, 0, sizeof(*out));
    if (size <= 7 || !PngHasSignature(data, size)) {
        if (error)
            *error = "not a PNG";
        return false;
    }
    MemoryReader reader = {static_cast<const unsigned char*>(data), size, 0, nullptr};
    // The library's own version: the header and the library must agree.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnError, OnWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    unsigned char* volatile block = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        free(block);
        png_destroy_read_struct(&png, &info, nullptr);
        const int w = out->width, h = out->height;
        memset(out, 0, sizeof(*out));
        out->width = w;
        out->height = h;
        if (error)
            *error = reader.error ? reader.error : "libpng error";
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_set_user_limits(png, 16384, 16384);
    // Only IHDR, PLTE, tRNS and IDAT make the pixels. Every other chunk (text,
    // palettes, calibration, profiles, unknown ones) is skipped as it streams
    // past: libpng would otherwise allocate the length a chunk declares before
    // finding the data missing, and an oversized length there is only a warning.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    out->width = (int)width;
    out->height = (int)height;
    if ((unsigned long long)width * height > kMaxPixels) {
        reader.error = "image too large";
        png_longjmp(png, 1);
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int colourType = png_get_color_type(png, info);
    int bpp, format;
    if (colourType == PNG_COLOR_TYPE_RGB) {
        bpp = 24;
        format = 0;
    } else if (colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
        bpp = 32;
        format = 1;
    } else {
        reader.error = "unsupported colour type";
        png_longjmp(png, 1);
    }
    const int stride = ImageStride((int)width, bpp);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (stride <= 0 || rowBytes > (size_t)stride) {
        reader.error = "bad row length";
        png_longjmp(png, 1);
    }
    const size_t total = (size_t)height * (sizeof(unsigned char*) + (size_t)stride);
    block = static_cast<unsigned char*>(malloc(total));
    if (!block) {
        reader.error = "out of memory";
        png_longjmp(png, 1);
    }
    unsigned char** rows = reinterpret_cast<unsigned char**>(block);
    unsigned char* pixels = block + (size_t)height * sizeof(unsigned char*);
    for (png_uint_32 i = 0; i < height; ++i) {
        rows[i] = pixels + (size_t)i * stride;
        memset(rows[i] + rowBytes, 0, (size_t)stride - rowBytes);
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    out->bpp = bpp;
    out->format = format;
    out->block = block;
    out->rows = rows;
    return true;
}
