// What the benchmark programs share: the short run's switch, the clock they
// time with and a 32-bit DIB to paint into.
#pragma once
#include <windows.h>

#include <cstring>

// "--short" on the command line: small sizes and brief measurements, the
// figures printed as always. The test run starts every benchmark so, to show
// that each still measures; scripts/bench.sh runs them in full. Removes the
// switch from the arguments (the rest stay in order) and says whether it was there.
inline bool TakeShortSwitch(int* argc, char** argv)
{
    bool found = false;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (strcmp(argv[i], "--short") == 0)
            found = true;
        else
            argv[kept++] = argv[i];
    }
    if (*argc > 0) {
        argv[kept] = nullptr;
        *argc = kept;
    }
    return found;
}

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
