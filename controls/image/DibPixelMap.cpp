/*
 * Keeps one bitmap as a single memory block of header, colour table and pixels, and creates,
 * reads, writes and draws it. Create builds a block, while Read loads one from a file and passes
 * it through Attach, which has BmpCheckInfo approve the layout before any member changes. The
 * pixel pointer points into the block, so both live and die together, and an ownership flag
 * decides whether Free releases the memory. The drawing and writing methods do nothing useful on
 * an empty map: they return at once or report false.
 */
#include "image/DibPixelMap.h"

#include <cstdlib>
#include <cstring>

#include "image/ImageCore.h"

namespace {

// Read compares this with the length behind the 14-byte file header, before it allocates anything.
const size_t kMaxDibFile = 64u * 1024 * 1024;

}  // namespace

DibPixelMap::DibPixelMap() : m_pInfo(nullptr), m_pBits(nullptr), m_nBitsSize(0), m_nBlockSize(0), m_nBpp(0), m_bOwn(false) {}

DibPixelMap::~DibPixelMap()
{
    Free();
}

void DibPixelMap::Free()
{
    // A borrowed block is merely forgotten. The pixels lie inside the block, so they need no free
    // of their own, and the reset below makes a repeated call harmless.
    if (m_bOwn)
        free(m_pInfo);
    m_pInfo = nullptr;
    m_pBits = nullptr;
    m_nBitsSize = m_nBlockSize = 0;
    m_nBpp = 0;
    m_bOwn = false;
}

BITMAPINFO* DibPixelMap::Detach(size_t* size)
{
    BITMAPINFO* block = m_pInfo;
    if (size)
        *size = m_nBlockSize;
    // With the flag cleared, Free resets the members but leaves the memory alone. The size has to
    // be read before this, since Free zeroes it; an empty map yields null and size 0.
    m_bOwn = false;
    Free();
    return block;
}

int DibPixelMap::paletteSize() const
{
    if (!m_pInfo || m_nBpp > 8)
        return 0;
    // A biClrUsed of 0 stands for the full table: 16 entries at 4 bits, 256 at 8 bits.
    return m_pInfo->bmiHeader.biClrUsed ? (int)m_pInfo->bmiHeader.biClrUsed : 1 << m_nBpp;
}

bool DibPixelMap::Create(int width, int height, int bpp, int fill)
{
    Free();
    if (width <= 0) width = 1;
    if (height <= 0) height = 1;
    const int stride = ImageStride(width, bpp);
    // ImageStride gives 0 for a depth it doesn't know, so this also refuses odd depths. The old
    // content is already gone by then.
    if (stride <= 0 || height > 16384 || width > 16384)
        return false;
    const int colours = bpp <= 8 ? 1 << bpp : 0;
    const size_t pixels = (size_t)stride * height;
    // For 10 x 4 at 8 bits the stride is 12, so the block takes 40 + 4 * 256 + 48 = 1112 bytes.
    const size_t size = sizeof(BITMAPINFOHEADER) + 4 * (size_t)colours + pixels;
    unsigned char* block = static_cast<unsigned char*>(calloc(1, size));
    if (!block)
        return false;
    BITMAPINFOHEADER* h = reinterpret_cast<BITMAPINFOHEADER*>(block);
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = (WORD)bpp;
    h->biCompression = BI_RGB;
    h->biSizeImage = (DWORD)pixels;
    RGBQUAD* pal = reinterpret_cast<RGBQUAD*>(block + sizeof(BITMAPINFOHEADER));
    for (int i = 0; i < colours; ++i) {
        // Spreads the greys evenly from 0 to 255: at 4 bits the step is 17, so entry 3 becomes 51.
        const BYTE g = (BYTE)(colours > 1 ? i * 255 / (colours - 1) : 0);
        pal[i].rgbBlue = pal[i].rgbGreen = pal[i].rgbRed = g;
    }
    m_pInfo = reinterpret_cast<BITMAPINFO*>(block);
    m_pBits = block + sizeof(BITMAPINFOHEADER) + 4 * (size_t)colours;
    m_nBitsSize = pixels;
    m_nBlockSize = size;
    m_nBpp = bpp;
    m_bOwn = true;
    // The fill value is a byte, not a pixel: at 16 bits a fill of 0x7F gives words of 0x7F7F. From
    // 256 up the pixels keep the zeros of calloc.
    if (fill < 256)
        memset(m_pBits, fill, pixels);
    return true;
}

HBITMAP DibPixelMap::CreateSection(HDC dc, void** bits) const
{
    if (!m_pInfo)
        return nullptr;
    return CreateDIBSection(dc, m_pInfo, DIB_RGB_COLORS, bits, nullptr, 0);
}

bool DibPixelMap::Attach(BITMAPINFO* block, size_t size, bool own, size_t pixelOffset)
{
    BmpLayout lay;
    // The check comes before Free, so a refused block leaves the current bitmap as it was and
    // stays the caller's to free.
    if (!block || !BmpCheckInfo(reinterpret_cast<const uint8_t*>(block), size, &lay, nullptr, pixelOffset))
        return false;
    Free();
    m_pInfo = block;
    m_pBits = reinterpret_cast<unsigned char*>(block) + lay.pixelOffset;
    m_nBitsSize = lay.stride * (size_t)lay.height;
    m_nBlockSize = size;
    m_nBpp = lay.bpp;
    m_bOwn = own;
    return true;
}

bool DibPixelMap::Read(FILE* f)
{
    if (!f)
        return false;
    unsigned char head[kBmpFileHeaderSize];
    if (fread(head, 1, sizeof(head), f) != sizeof(head) || !BmpCheckFileHeader(head, sizeof(head)))
        return false;
    // The rest of the file is the block: its real length, not the header's size field.
    const long start = ftell(f);
    if (start < 0 || fseek(f, 0, SEEK_END) != 0)
        return false;
    const long end = ftell(f);
    // The size limit is applied before malloc, and the seek back is needed because measuring left
    // the position at the end of the file.
    if (end <= start || (size_t)(end - start) > kMaxDibFile || fseek(f, start, SEEK_SET) != 0)
        return false;
    const size_t size = (size_t)(end - start);
    BITMAPINFO* block = static_cast<BITMAPINFO*>(malloc(size));
    if (!block)
        return false;
    // If Attach refuses, the map has not taken the block, so it is freed here. Once Attach
    // succeeds the map owns it and it must not be freed here.
    if (fread(block, 1, size, f) != size || !Attach(block, size, true, BmpFileHeaderPixelOffset(head))) {
        free(block);
        return false;
    }
    return true;
}

bool DibPixelMap::Read(const char* path)
{
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    bool ok = Read(f);
    fclose(f);
    return ok;
}

bool DibPixelMap::Write(FILE* f) const
{
    if (!f || !m_pInfo)
        return false;
    unsigned char head[kBmpFileHeaderSize];
    PutLE16(head, kBmpMagic);
    PutLE32(head + 2, (uint32_t)(kBmpFileHeaderSize + m_nBlockSize));
    PutLE32(head + 6, 0);
    // Where the block holds its pixels (after masks, a colour table of any
    // depth and any gap the block was read with).
    PutLE32(head + 10, (uint32_t)(kBmpFileHeaderSize + pixelOffset()));
    // The block goes out as it stands, gap included, which is why the offset in the file header is
    // taken from the real pixel position.
    return fwrite(head, 1, sizeof(head), f) == sizeof(head) && fwrite(m_pInfo, 1, m_nBlockSize, f) == m_nBlockSize;
}

bool DibPixelMap::Write(const char* path) const
{
    FILE* f = path ? fopen(path, "wb") : nullptr;
    if (!f)
        return false;
    bool ok = Write(f);
    // Closing flushes buffered data and can fail on a full disk, so its result counts. It stands
    // first in the condition so that the file is closed even after a failed write.
    return fclose(f) == 0 && ok;
}

void DibPixelMap::Draw(HDC dc, int x, int y, int w, int h) const
{
    if (!m_pInfo)
        return;
    const int iw = width(), ih = height();
    if (w == iw && h == ih) {
        SetDIBitsToDevice(dc, x, y, iw, ih, 0, 0, 0, ih, m_pBits, m_pInfo, DIB_RGB_COLORS);
    } else {
        // COLORONCOLOR drops surplus rows and columns instead of combining them. The mode belongs
        // to the caller's DC, so the previous one is put back.
        int old = SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, x, y, w, h, 0, 0, iw, ih, m_pBits, m_pInfo, DIB_RGB_COLORS, SRCCOPY);
        SetStretchBltMode(dc, old);
    }
}

void DibPixelMap::Draw(HDC dc, int x, int y, double scale) const
{
    // The casts cut off fractions: a width of 15 at scale 0.5 is drawn 7 wide.
    Draw(dc, x, y, (int)(width() * scale), (int)(height() * scale));
}

void DibPixelMap::Copy16(unsigned short* buffer, int bufW, int bufH, const RECT& dst, const RECT& src) const
{
    if (!m_pInfo || m_nBpp != 16 || !buffer)
        return;
    const int w = src.right - src.left, h = src.bottom - src.top;
    // There is no scaling: rectangles of different or empty size copy nothing.
    if (w != dst.right - dst.left || h != dst.bottom - dst.top || w <= 0 || h <= 0)
        return;
    const int iw = width(), ih = height();
    const size_t stride = (size_t)ImageStride(iw, 16);
    for (int j = 0; j < h; ++j) {
        const int sy = src.top + j, ty = dst.top + j;
        if (sy < 0 || sy >= ih || ty < 0 || ty >= bufH)
            continue;
        // Rows are stored bottom row first.
        const unsigned char* row = m_pBits + (size_t)(ih - 1 - sy) * stride;
        // Clipping is done point by point, so either rectangle may hang over an edge; the part
        // inside still lands in its place. With 10 rows, source row 0 is read from stored row 9.
        for (int i = 0; i < w; ++i) {
            const int sx = src.left + i, tx = dst.left + i;
            if (sx < 0 || sx >= iw || tx < 0 || tx >= bufW)
                continue;
            const unsigned short v = (unsigned short)GetLE16(row + 2 * sx);
            // The match is exact: 0x03C0, one step darker, is copied, while for 0x03E0 the buffer
            // keeps its old pixel.
            if (v != 0x03E0)
                buffer[(size_t)ty * bufW + tx] = v;
        }
    }
}
