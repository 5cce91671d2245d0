// What the benchmark programs share: the clock they time with and a 32-bit
// DIB to paint into.
#pragma once
#include <windows.h>

#include <cstring>

// Seconds on the performance counter.
inline double Now()
{
    static const LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)freq.QuadPart;
}

// A w x h 32-bit DIB selected into a memory DC for the object's lifetime.
struct BenchDib
{
    BenchDib(int w, int h)
    {
        BITMAPINFO bi;
        memset(&bi, 0, sizeof(bi));
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        dc = CreateCompatibleDC(nullptr);
        dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        old = SelectObject(dc, dib);
    }
    ~BenchDib()
    {
        SelectObject(dc, old);
        DeleteObject(dib);
        DeleteDC(dc);
    }
    BenchDib(const BenchDib&) = delete;
    BenchDib& operator=(const BenchDib&) = delete;

    HDC dc;
    HBITMAP dib;
    HGDIOBJ old;
    unsigned char* bits = nullptr;
};
