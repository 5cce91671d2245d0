// Frames per second of a page-sized scene (200 mixed primitives: text, rounded
// rectangles, gradients, anti-aliased lines) painted through XDC into a
// 1920 x 1080 32-bit DIB, and of a plain memset of the same DIB in the same run.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "BenchSupport.h"
#include "draw/XDC.h"

namespace {

// The scene's four kinds of primitive, 50 of each; PaintScene draws them
// interleaved as a page would, the split times each kind alone.
enum Kind { kRoundRect, kText, kGradient, kLine, kKinds };
const char* const kKindNames[kKinds] = {"rounded rectangles", "text", "gradient buttons", "anti-aliased lines"};

void PaintOne(XDC& x, int kind, int i, int frame)
{
    static XCOLOR ramp[2] = {XCOLOR(0, 60, 140), XCOLOR(160, 200, 255)};
    const int col = i % 10, row = i / 10;
    const int l = 20 + col * 190, t = 20 + row * 200;
    switch (kind) {
    case kRoundRect: {   // rounded rectangle with outline
        RECT rr = {l, t, l + 170, t + 60};
        x.setPen(0, 1, XCOLOR(0x40, 0x40, 0x40));
        x.drawRoundRect(&rr, 0, 8, 8, 8, 8, XCOLOR(0xCC, 0xE4, 0xF7));
        break;
    }
    case kText: {
        RECT tr = {l + 5, t + 5, l + 165, t + 55};
        x.drawTextW(L"Vehicle \u7CA4B12345 online", -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        break;
    }
    case kGradient: {
        POINT at = {l, t + 70};
        x.drawRoundBtn(at, 1, 170, 40, ramp, 1.0, 6.0);
        break;
    }
    default: {
        POINT seg[2] = {{l, t + 120 + (frame + i) % 40}, {l + 170, t + 180 - (frame + i) % 40}};
        x.setPen(0, 2, XCOLOR(0x00, 0x72, 0xBC));
        x.drawDottedLine(seg, 1000.0, 0.0);
        break;
    }
    }
}

void PaintScene(XDC& x, int frame)
{
    for (int i = 0; i < 50; ++i)
        for (int k = 0; k < kKinds; ++k)
            PaintOne(x, k, i, frame);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool shortRun = TakeShortSwitch(&argc, argv);
    const int W = 1920, H = 1080;
    BenchDib dib(W, H);
    unsigned char* bits = dib.bits;
    XDC x;
    SIZE sz = {W, H};
    x.start(dib.dc, bits, 32, sz);
    x.setTextColor(XCOLOR(0x20, 0x20, 0x20));

    const int warm = shortRun ? 1 : 2, frames = shortRun ? 3 : 20;
    for (int i = 0; i < warm; ++i)
        PaintScene(x, i);
    GdiFlush();
    double t0 = Now();
    for (int i = 0; i < frames; ++i) {
        memset(bits, 0xF4, (size_t)W * H * 4);
        PaintScene(x, i);
        GdiFlush();
    }
    double scene = (Now() - t0) / frames;

    const int fills = shortRun ? 20 : 200;
    t0 = Now();
    for (int i = 0; i < fills; ++i) {
        memset(bits, i & 0xFF, (size_t)W * H * 4);
        GdiFlush();
    }
    double fill = (Now() - t0) / fills;

    // Where the frame goes: each kind alone, 50 primitives a frame.
    double split[kKinds];
    for (int k = 0; k < kKinds; ++k) {
        t0 = Now();
        for (int f = 0; f < frames; ++f) {
            for (int i = 0; i < 50; ++i)
                PaintOne(x, k, i, f);
            GdiFlush();
        }
        split[k] = (Now() - t0) / frames;
    }

    for (int k = 0; k < kKinds; ++k)
        printf("  50 %-20s %8.2f ms/frame\n", kKindNames[k], split[k] * 1000);
    printf("scene (200 primitives, 1920x1080): %.2f ms/frame, %.1f frames/s\n", scene * 1000, 1.0 / scene);
    printf("memset of the same DIB:           %.3f ms/frame, %.1f frames/s\n", fill * 1000, 1.0 / fill);
    printf("scene / memset time ratio:        %.1f\n", scene / fill);
    printf("TABLE,painting 200 primitives into a 1920x1080 DIB,%.2f,ms/frame,%.3f,ms memset,%.1f,<=25x memset\n",
           scene * 1000, fill * 1000, scene / fill);

    x.end();
    return 0;
}
