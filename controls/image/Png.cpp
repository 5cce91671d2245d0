/*
 * Decodes PNG data either into a caller's image record or into the object's own 32-bit block, and
 * blends that block onto a 16-bit surface. Load checks the signature, then goes through
 * LoadFromFile, ReadWholeFile and LoadFromMemory to PngDecode, and repacks the resulting rows as
 * B, G, R, A. The two LoadFrom methods leave m_pPixels alone and hand the decoded block to the
 * record. FlipVertical and AlphaBlend16 work on m_pPixels, so they do nothing until a Load has
 * succeeded.
 */
#include "image/Png.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/PngCore.h"

namespace {

// Image files larger than this are refused before reading.
const size_t kMaxImageFile = 64u * 1024 * 1024;

}  // namespace

// The outputs are cleared first, so after a failure the caller holds a null pointer and size 0. On
// success the caller owns the buffer and releases it with free.
bool ReadWholeFile(const wchar_t* path, unsigned char** data, size_t* size, size_t maxBytes)
{
    *data = nullptr;
    *size = 0;
    if (!path)
        return false;
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD high = 0;
    DWORD low = GetFileSize(h, &high);
    bool ok = false;
    // A nonzero high part means 4 GB or more. Refusing an empty file also keeps malloc from being
    // asked for zero bytes.
    if (low != INVALID_FILE_SIZE && high == 0 && low > 0 && low <= maxBytes) {
        unsigned char* buf = static_cast<unsigned char*>(malloc(low));
        DWORD got = 0;
        if (buf && ReadFile(h, buf, low, &got, nullptr) && got == low) {
            *data = buf;
            *size = low;
            ok = true;
        } else {
            free(buf);
        }
    }
    CloseHandle(h);
    return ok;
}

CPng::CPng() : m_bLoaded(0), m_nWidth(0), m_nHeight(0), m_pPixels(nullptr) {}

CPng::~CPng()
{
    free(m_pPixels);
}

bool CPng::IsPngData(const void* data)
{
    return PngHasSignature(data, kPngSignatureSize);
}

bool CPng::IsPngFile(const wchar_t* path)
{
    FILE* f = path ? _wfopen(path, L"rb") : nullptr;
    if (!f)
        return false;
    unsigned char sig[8];
    bool ok = fread(sig, 1, 8, f) == 8 && PngHasSignature(sig, 8);
    fclose(f);
    return ok;
}

// On success the record takes over img.block, which also holds the row table, so freeing block
// releases both.
bool CPng::LoadFromMemory(const void* data, int size, XBMP_INFO* info)
{
    m_bLoaded = 0;
    if (!info || size <= 7)
        return false;
    PngImage img;
    bool ok = PngDecode(data, (size_t)size, &img, nullptr);
    // PngDecode keeps the dimensions when it fails after reading the header, so they are passed on
    // before the result is tested. The other fields are written only on success.
    info->width = img.width;
    info->height = img.height;
    if (!ok)
        return false;
    info->bpp = img.bpp;
    info->format = img.format;
    info->block = img.block;
    info->rows = img.rows;
    m_bLoaded = 1;
    return true;
}

bool CPng::LoadFromFile(const wchar_t* path, XBMP_INFO* info)
{
    m_bLoaded = 0;
    unsigned char* data = nullptr;
    size_t size = 0;
    if (!ReadWholeFile(path, &data, &size, kMaxImageFile))
        return false;
    bool ok = LoadFromMemory(data, (int)size, info);
    free(data);
    return ok;
}

// The old pixels are released only after the new file has decoded. If decoding fails they stay in
// place, but IsLoaded reports false.
bool CPng::Load(const wchar_t* path, int flip)
{
    m_bLoaded = 0;
    if (!IsPngFile(path))
        return false;
    XBMP_INFO rec;
    memset(&rec, 0, sizeof(rec));
    if (!LoadFromFile(path, &rec))
        return false;
    // LoadFromFile has just set the flag for the temporary record; it is cleared until this
    // object's own block is ready.
    m_bLoaded = 0;
    free(m_pPixels);
    m_pPixels = nullptr;
    m_nWidth = rec.width;
    m_nHeight = rec.height;
    // The size_t cast keeps the product out of int arithmetic. PngDecode allows at most 32M
    // pixels, so this asks for 128 MB at the most.
    unsigned char* px = static_cast<unsigned char*>(malloc((size_t)rec.width * rec.height * 4));
    if (!px) {
        free(rec.block);
        return false;
    }
    const int channels = rec.format == 1 ? 4 : 3;
    for (int y = 0; y < rec.height; ++y) {
        const unsigned char* s = rec.rows[y];
        unsigned char* d = px + (size_t)y * rec.width * 4;
        for (int x = 0; x < rec.width; ++x, s += channels, d += 4) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = channels == 4 ? s[3] : 0;
        }
    }
    free(rec.block);
    m_pPixels = px;
    if (flip)
        FlipVertical();
    m_bLoaded = 1;
    return true;
}

// Swaps rows from both ends towards the middle. With height 5, rows 0 and 4 then 1 and 3 change
// places and row 2 stays. Without memory for the spare row the image is left as it was.
void CPng::FlipVertical()
{
    if (!m_pPixels)
        return;
    const size_t row = (size_t)m_nWidth * 4;
    unsigned char* tmp = static_cast<unsigned char*>(malloc(row));
    if (!tmp)
        return;
    for (int y = 0; y < m_nHeight / 2; ++y) {
        unsigned char* a = m_pPixels + (size_t)y * row;
        unsigned char* b = m_pPixels + (size_t)(m_nHeight - 1 - y) * row;
        memcpy(tmp, a, row);
        memcpy(a, b, row);
        memcpy(b, tmp, row);
    }
    free(tmp);
}

// Copies one to one, without scaling: dest gives the position and must have the size of the source
// rectangle, or nothing is drawn. A null source means a rectangle of the surface's size at 0, 0.
// Pixels outside the image or the surface are skipped one by one, so both rectangles may hang over
// an edge.
void CPng::AlphaBlend16(unsigned short* surface, const RECT* dest, int surfaceWidth, int surfaceHeight,
                        const RECT* source)
{
    if (!m_pPixels || !surface)
        return;
    RECT src = source ? *source : RECT{0, 0, surfaceWidth, surfaceHeight};
    const int w = src.right - src.left, h = src.bottom - src.top;
    if (dest && (dest->right - dest->left != w || dest->bottom - dest->top != h))
        return;
    const int dl = dest ? dest->left : 0, dt = dest ? dest->top : 0;
    for (int i = 0; i < h; ++i) {
        const int sy = src.top + i, ty = dt + i;
        if (sy < 0 || sy >= m_nHeight || ty < 0 || ty >= surfaceHeight)
            continue;
        for (int j = 0; j < w; ++j) {
            const int sx = src.left + j, tx = dl + j;
            if (sx < 0 || sx >= m_nWidth || tx < 0 || tx >= surfaceWidth)
                continue;
            const unsigned char* p = m_pPixels + ((size_t)sy * m_nWidth + sx) * 4;
            const int a = p[3];
            if (a == 0)
                continue;
            unsigned short& d = surface[(size_t)ty * surfaceWidth + tx];
            const int s[3] = {p[2], p[1], p[0]};   // R, G, B
            const int shift[3] = {10, 5, 0};
            unsigned short v = 0x8000;
            for (int c = 0; c < 3; ++c) {
                const int dv = ((d >> shift[c]) & 0x1F) * 8;
                // Equals (a * s + (256 - a) * dv) / 256, so it is never negative. With a 128, s
                // 200 and a stored 10 (dv 80) it gives 140, stored as 17.
                const int r = (a * (s[c] - dv) + 256 * dv) / 256;
                v |= (unsigned short)(((r >> 3) & 0x1F) << shift[c]);
            }
            d = v;
        }
    }
}
