// CPng: the PNG decoder behind RES_LoadPNG, and a decoder into its own 32-bit
// block (B, G, R, A) that can be flipped and blended onto a 1-5-5-5 surface.
#pragma once
#include <windows.h>

#include "PallidorDef.h"
#include "image/XBmpInfo.h"

class PALLIDOR_API CPng
{
public:
    CPng();
    virtual ~CPng();
    CPng(const CPng&) = delete;
    CPng& operator=(const CPng&) = delete;

    static bool IsPngData(const void* data);   // the first 8 bytes carry the signature
    static bool IsPngFile(const wchar_t* path);

    // Fill the caller's record (zeroed by the caller); the record owns the block.
    bool LoadFromMemory(const void* data, int size, XBMP_INFO* info);
    bool LoadFromFile(const wchar_t* path, XBMP_INFO* info);

    // Decodes into the object's own block, flipped vertically when asked.
    bool Load(const wchar_t* path, int flip);
    bool IsLoaded() const { return m_bLoaded != 0; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    unsigned char* GetPixels() const { return m_pPixels; }
    void FlipVertical();
    void AlphaBlend16(unsigned short* surface, const RECT* dest, int surfaceWidth, int surfaceHeight,
                      const RECT* source);

private:
    unsigned char m_bLoaded;
    int m_nWidth;
    int m_nHeight;
    unsigned char* m_pPixels;   // owned: width x height x 4, rows top to bottom
};

// Reads a whole file into a malloc'd buffer; false when it cannot be opened,
// is empty or larger than maxBytes.
bool ReadWholeFile(const wchar_t* path, unsigned char** data, size_t* size, size_t maxBytes);
