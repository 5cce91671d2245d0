// The drawing context's own pixel-format fast paths (opaque fills eight pixels
// a loop, colour spans of one alpha through tables) against AGG's generic
// blending of the same spans over the same pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "draw/XDCAgg.h"

namespace {

const int kWidth = 48;

struct Rows
{
    std::vector<agg::int8u> fast, generic;
    agg::rendering_buffer fastBuf, genericBuf;
    Rows() : fast(kWidth * 4 * 2), generic(kWidth * 4 * 2)
    {
        std::mt19937 rng(5);
        for (agg::int8u& b : fast) b = (agg::int8u)rng();
        generic = fast;
        fastBuf.attach(fast.data(), kWidth, 2, kWidth * 4);
        genericBuf.attach(generic.data(), kWidth, 2, kWidth * 4);
    }
};

}  // namespace

TEST(XdcPixfmt, OpaqueLinesMatchTheGenericFillAtEveryLengthAndStart)
{
    const agg::rgba8 colours[] = {agg::rgba8(0xCC, 0xE4, 0xF7, 0xFF), agg::rgba8(1, 2, 3, 0x80),
                                  agg::rgba8(9, 8, 7, 0)};
    const agg::int8u covers[] = {agg::cover_mask, 0x40};
    for (const agg::rgba8& c : colours)
        for (agg::int8u cover : covers)
            for (int x = 0; x < 9; ++x)
                for (unsigned len = 1; x + len <= (unsigned)kWidth; ++len) {
                    Rows r;
                    XdcPixfmt fast(r.fastBuf);
                    agg::pixfmt_bgra32 generic(r.genericBuf);
                    fast.blend_hline(x, 1, len, c, cover);
                    generic.blend_hline(x, 1, len, c, cover);
                    ASSERT_EQ(r.generic, r.fast) << "alpha " << (int)c.a << " cover " << (int)cover << " x " << x
                                                 << " length " << len;
                }
}

TEST(XdcPixfmt, ColourSpansMatchTheGenericBlend)
{
    // Spans of one alpha (a gradient's), of mixed alphas, with an opaque or a
    // clear pixel among them, one pixel long, and the same alpha twice in a
    // row after another (the tables are made again).
    struct Case
    {
        const char* name;
        std::vector<unsigned> alphas;  // one per pixel
    } cases[] = {
        {"one alpha", std::vector<unsigned>(40, 0xCC)},
        {"one pixel", {0x33}},
        {"last pixel differs", [] { std::vector<unsigned> a(17, 0x80); a.back() = 0x81; return a; }()},
        {"opaque among them", [] { std::vector<unsigned> a(9, 0x40); a[4] = 0xFF; return a; }()},
        {"clear among them", [] { std::vector<unsigned> a(9, 0x40); a[0] = 0; return a; }()},
        {"all opaque", std::vector<unsigned>(12, 0xFF)},
        {"all clear", std::vector<unsigned>(12, 0)},
        {"alternating", [] { std::vector<unsigned> a(20); for (size_t i = 0; i < a.size(); ++i) a[i] = i % 2 ? 0x10 : 0xF0; return a; }()},
    };
    std::mt19937 rng(9);
    for (const Case& c : cases)
        for (int x = 0; x < 3; ++x) {
            std::vector<agg::rgba8> colours;
            for (unsigned a : c.alphas)
                colours.push_back(agg::rgba8((unsigned)rng() & 0xFF, (unsigned)rng() & 0xFF, (unsigned)rng() & 0xFF, a));
            Rows r;
            XdcPixfmt fast(r.fastBuf);
            agg::pixfmt_bgra32 generic(r.genericBuf);
            // Twice over the same pixels: the second pass finds its table made.
            for (int pass = 0; pass < 2; ++pass) {
                fast.blend_color_hspan(x, 0, (unsigned)colours.size(), colours.data(), nullptr, agg::cover_mask);
                generic.blend_color_hspan(x, 0, (unsigned)colours.size(), colours.data(), nullptr, agg::cover_mask);
                ASSERT_EQ(r.generic, r.fast) << c.name << " x " << x << " pass " << pass;
            }
        }
}
