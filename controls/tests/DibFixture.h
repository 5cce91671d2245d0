// A 32-bit bottom-up DIB section in a memory DC with an XDC started on its
// block, as the page's back buffer is; pixels are read back from the block.
#pragma once
#include "TestSupport.h"

#include <cstring>
#include <string>
#include <vector>

#include "draw/XDC.h"

struct Bgra
{
    unsigned char b, g, r, a;
};

class DibSurface
{
public:
    DibSurface(int w, int h, unsigned short bpp = 32) : w_(w), h_(h), bpp_(bpp)
    {
        BITMAPINFO bi;
        memset(&bi, 0, sizeof(bi));
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = bpp;
        dc_ = CreateCompatibleDC(nullptr);
        dib_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, dib_);
        stride_ = ((w * bpp / 8) + 3) & ~3;
        Fill(0xFF, 0xFF, 0xFF);
        SIZE sz = {w, h};
        xdc.start(dc_, bits_, bpp, sz);
    }
    ~DibSurface()
    {
        xdc.end();
        SelectObject(dc_, old_);
        DeleteObject(dib_);
        DeleteDC(dc_);
    }
    void Fill(unsigned char r, unsigned char g, unsigned char b)
    {
        GdiFlush();
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                unsigned char* p = bits_ + (size_t)y * stride_ + (size_t)x * (bpp_ / 8);
                p[0] = b;
                p[1] = g;
                p[2] = r;
                if (bpp_ == 32)
                    p[3] = 0xFF;
            }
        }
    }
    // Display row y (top-down).
    Bgra At(int x, int y) const
    {
        GdiFlush();
        const unsigned char* p = bits_ + (size_t)(h_ - 1 - y) * stride_ + (size_t)x * (bpp_ / 8);
        return Bgra{p[0], p[1], p[2], bpp_ == 32 ? p[3] : (unsigned char)0};
    }
    bool IsWhite(int x, int y) const
    {
        Bgra p = At(x, y);
        return p.r == 0xFF && p.g == 0xFF && p.b == 0xFF;
    }
    bool Is(int x, int y, unsigned char r, unsigned char g, unsigned char b) const
    {
        Bgra p = At(x, y);
        return p.r == r && p.g == g && p.b == b;
    }
    // Pixels as top-down rows of B, G, R (alpha dropped), for comparisons.
    std::vector<unsigned char> Snapshot() const
    {
        std::vector<unsigned char> out;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                Bgra p = At(x, y);
                out.push_back(p.b);
                out.push_back(p.g);
                out.push_back(p.r);
            }
        return out;
    }
    // Writes a 24-bit .bmp of the surface (for goldens and for people to look at).
    bool SaveBmp(const std::wstring& path) const;

    HDC dc() const { return dc_; }
    unsigned char* bits() const { return bits_; }
    int width() const { return w_; }
    int height() const { return h_; }
    XDC xdc;

private:
    int w_, h_;
    unsigned short bpp_;
    int stride_ = 0;
    HDC dc_ = nullptr;
    HBITMAP dib_ = nullptr;
    HGDIOBJ old_ = nullptr;
    unsigned char* bits_ = nullptr;
};

// 24-bit BMP bytes of top-down B, G, R rows.
std::string EncodeBmp24(int w, int h, const std::vector<unsigned char>& bgrTopDown);
// Decodes a 24-bit BMP written by EncodeBmp24; false when it is not one.
bool DecodeBmp24(const std::string& bytes, int* w, int* h, std::vector<unsigned char>* bgrTopDown);
// Folder for artefacts a person looks at (screenshots, failed goldens), created on demand.
std::wstring ArtefactDir();
// Compares the surface with controls/tests/golden/<name>: at most 0.5 % of the
// channels may differ, none by more than 48, the rest by at most 6 (anti-aliasing
// and text may differ by a level between builds). Without a golden the
// candidate is written to the artefacts folder and the test fails.
void ExpectMatchesGolden(const DibSurface& s, const wchar_t* name);
