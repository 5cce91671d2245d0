// DibPixelMap: a bitmap-info block (header, colour table, pixels in one
// allocation) with the operations behind the BMP functions. Internal.
#pragma once
#include <windows.h>

#include <cstdio>

class DibPixelMap
{
public:
    DibPixelMap();
    ~DibPixelMap();
    DibPixelMap(const DibPixelMap&) = delete;
    DibPixelMap& operator=(const DibPixelMap&) = delete;

    // A w x h block (0 counts as 1) with a grey palette up to 8 bits; a fill
    // value of 256 or more leaves the pixels as allocated.
    bool Create(int width, int height, int bpp, int fill = 256);
    // A DIB section with the block's header; bits receives its pixels.
    HBITMAP CreateSection(HDC dc, void** bits) const;
    // Attaches to a checked info block of size bytes; with own the map frees it.
    // pixelOffset: where a file header puts the pixels (BmpCheckInfo), 0 for none.
    bool Attach(BITMAPINFO* block, size_t size, bool own, size_t pixelOffset = 0);
    bool Read(FILE* f);
    bool Read(const char* path);
    bool Write(FILE* f) const;
    bool Write(const char* path) const;
    void Draw(HDC dc, int x, int y, int width, int height) const;
    void Draw(HDC dc, int x, int y, double scale) const;
    // Copies a 16-bit block into a 16-bit buffer over a target rectangle of the
    // source rectangle's size, skipping pure green (0x03E0) and points outside.
    void Copy16(unsigned short* buffer, int bufW, int bufH, const RECT& dst, const RECT& src) const;
    void Free();
    // Hands the block to the caller (who frees it); the map is empty afterwards.
    BITMAPINFO* Detach(size_t* size);

    BITMAPINFO* info() const { return m_pInfo; }
    unsigned char* bits() const { return m_pBits; }
    size_t bitsSize() const { return m_nBitsSize; }
    size_t blockSize() const { return m_nBlockSize; }
    // Where the pixels start in the block (after any gap the file had).
    size_t pixelOffset() const { return m_pInfo ? (size_t)(m_pBits - reinterpret_cast<unsigned char*>(m_pInfo)) : 0; }
    int bpp() const { return m_nBpp; }
    int width() const { return m_pInfo ? m_pInfo->bmiHeader.biWidth : 0; }
    int height() const { return m_pInfo ? m_pInfo->bmiHeader.biHeight : 0; }
    int paletteSize() const;

private:
    BITMAPINFO* m_pInfo;
    unsigned char* m_pBits;
    size_t m_nBitsSize;
    size_t m_nBlockSize;
    int m_nBpp;
    bool m_bOwn;
};
