// The AGG pieces behind XDC (internal to the library).
#pragma once
#include <agg_basics.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_bin.h>
#include <agg_scanline_p.h>

#include <cstring>
#include <vector>

#include "draw/XColor.h"

// A Windows 32-bit DIB stores B, G, R, A: with this pixel format the colours
// an XCOLOR names are the colours on screen.
//
// Colour spans at full cover (the inside of every gradient) blend through
// tables made once per alpha: the generic per-channel arithmetic, looked up.
class XdcPixfmt : public agg::pixfmt_bgra32
{
public:
    explicit XdcPixfmt(agg::rendering_buffer& rb) : agg::pixfmt_bgra32(rb) {}

    // The inside of every opaque fill: whole pixels, eight a loop (AGG's loop
    // stores one pixel a loop, and each loop is a translated block under the
    // emulation).
    void blend_hline(int x, int y, unsigned len, const color_type& c, agg::int8u cover)
    {
        if (c.a != color_type::base_mask || cover != agg::cover_mask || !len) {
            agg::pixfmt_bgra32::blend_hline(x, y, len, c, cover);
            return;
        }
        typedef agg::order_bgra O;
        agg::int8u px[4];
        px[O::R] = c.r;
        px[O::G] = c.g;
        px[O::B] = c.b;
        px[O::A] = c.a;
        agg::int32u v;
        memcpy(&v, px, 4);
        agg::int8u* p = pix_ptr(x, y);
        for (; len >= 8; len -= 8, p += 32) {
            memcpy(p, &v, 4);
            memcpy(p + 4, &v, 4);
            memcpy(p + 8, &v, 4);
            memcpy(p + 12, &v, 4);
            memcpy(p + 16, &v, 4);
            memcpy(p + 20, &v, 4);
            memcpy(p + 24, &v, 4);
            memcpy(p + 28, &v, 4);
        }
        for (; len; --len, p += 4)
            memcpy(p, &v, 4);
    }

    __attribute__((noinline, aligned(4096))) void blend_color_hspan(int x, int y, unsigned len,
                                                                   const color_type* colors,
                                                                   const agg::int8u* covers, agg::int8u cover)
    {
        if (covers || cover != agg::cover_mask || !len) {
            agg::pixfmt_bgra32::blend_color_hspan(x, y, len, colors, covers, cover);
            return;
        }
        typedef agg::order_bgra O;
        agg::int8u* p = pix_ptr(x, y);
        // A gradient's colours share one alpha: such a span blends in a loop
        // without a test per pixel (under the i386 emulation every branch
        // ends a translated block, and the tests cost more than the blend).
        const unsigned a = colors[0].a;
        if (a != 0 && a != color_type::base_mask) {
            unsigned differ = 0;
            for (unsigned i = 1; i < len; ++i)
                differ |= colors[i].a ^ a;
            if (!differ) {
                if (a != m_tableAlpha)
                    makeTable(a);
                const short* step = m_step + 255;
                const agg::int8u* alpha = m_alpha;
                do {
                    const color_type& c = *colors++;
                    p[O::R] = (agg::int8u)(p[O::R] + step[c.r - p[O::R]]);
                    p[O::G] = (agg::int8u)(p[O::G] + step[c.g - p[O::G]]);
                    p[O::B] = (agg::int8u)(p[O::B] + step[c.b - p[O::B]]);
                    p[O::A] = alpha[p[O::A]];
                    p += 4;
                } while (--len);
                return;
            }
        }
        do {
            const color_type& c = *colors++;
            if (c.a == color_type::base_mask) {
                p[O::R] = c.r;
                p[O::G] = c.g;
                p[O::B] = c.b;
                p[O::A] = c.a;
            } else if (c.a) {
                if (c.a != m_tableAlpha)
                    makeTable(c.a);
                p[O::R] = (agg::int8u)(p[O::R] + m_step[c.r - p[O::R] + 255]);
                p[O::G] = (agg::int8u)(p[O::G] + m_step[c.g - p[O::G] + 255]);
                p[O::B] = (agg::int8u)(p[O::B] + m_step[c.b - p[O::B] + 255]);
                p[O::A] = m_alpha[p[O::A]];
            }
            p += 4;
        } while (--len);
    }

private:
    // color_type::lerp(p, q, a) is p plus a step that depends on q - p only;
    // the alpha channel becomes color_type::prelerp(p, a, a).
    void makeTable(unsigned a)
    {
        for (int d = -255; d <= 255; ++d) {
            int t = d * (int)a + color_type::base_MSB - (d < 0);
            m_step[d + 255] = (short)(((t >> color_type::base_shift) + t) >> color_type::base_shift);
        }
        for (unsigned v = 0; v < 256; ++v)
            m_alpha[v] = color_type::prelerp((agg::int8u)v, (agg::int8u)a, (agg::int8u)a);
        m_tableAlpha = a;
    }

    unsigned m_tableAlpha = 256;   // none made yet
    short m_step[511];
    agg::int8u m_alpha[256];
};
typedef agg::renderer_base<XdcPixfmt> XdcRenBase;
typedef agg::renderer_scanline_aa_solid<XdcRenBase> XdcRenAA;
typedef agg::renderer_scanline_bin_solid<XdcRenBase> XdcRenBin;

// An outline (path or stroke) recorded in its shape's own coordinates and
// replayed at an offset. Arcs and stroke joins are floating point, slow on the
// x87 code this build makes; controls repaint the same buttons and panels
// every frame, so a shape's outline is made once per geometry.
struct XdcOutline
{
    struct Vertex
    {
        double x, y;
        unsigned cmd;
    };
    std::vector<Vertex> vertices;
    double dx = 0, dy = 0;   // where the next replay puts the shape's origin
    size_t pos = 0;

    template <class VS>
    void record(VS& src)
    {
        vertices.clear();
        src.rewind(0);
        double x, y;
        unsigned cmd;
        while (!agg::is_stop(cmd = src.vertex(&x, &y)))
            vertices.push_back(Vertex{x, y, cmd});
    }
    // Vertex source interface.
    void rewind(unsigned) { pos = 0; }
    unsigned vertex(double* x, double* y)
    {
        if (pos >= vertices.size())
            return agg::path_cmd_stop;
        const Vertex& v = vertices[pos++];
        *x = v.x + dx;
        *y = v.y + dy;
        return v.cmd;
    }
};

// What makes two outlines the same shape.
struct XdcOutlineKey
{
    int kind, w, h, r1, r2, r3, r4, open, pen;
    double radius;
    bool operator==(const XdcOutlineKey& o) const
    {
        return kind == o.kind && w == o.w && h == o.h && r1 == o.r1 && r2 == o.r2 && r3 == o.r3 && r4 == o.r4 &&
               open == o.open && pen == o.pen && radius == o.radius;
    }
};

// A few recent outlines; the oldest slot is reused.
class XdcOutlineCache
{
public:
    // The outline for key; made is false when the caller must record it.
    XdcOutline& get(const XdcOutlineKey& key, bool& made)
    {
        for (int i = 0; i < m_used; ++i) {
            if (m_keys[i] == key) {
                made = true;
                return m_outlines[i];
            }
        }
        int slot = m_used < kSlots ? m_used++ : m_next;
        if (m_used == kSlots)
            m_next = (slot + 1) % kSlots;
        m_keys[slot] = key;
        m_outlines[slot].vertices.clear();
        made = false;
        return m_outlines[slot];
    }

private:
    enum { kSlots = 16 };
    XdcOutlineKey m_keys[kSlots];
    XdcOutline m_outlines[kSlots];
    int m_used = 0;
    int m_next = 0;
};

struct XDCAggBundle
{
    agg::rendering_buffer rbuf;
    XdcPixfmt pixf;
    XdcRenBase base;
    XdcRenAA aa;
    XdcRenBin bin;
    XdcOutlineCache outlines;

    XDCAggBundle() : pixf(rbuf), base(pixf), aa(base), bin(base) {}
};

inline agg::rgba8 ToAgg(const XCOLOR& c)
{
    return agg::rgba8(c.r, c.g, c.b, c.a);
}

// Shared by every context: drawing runs on the UI thread only.
agg::rasterizer_scanline_aa<>& XdcRasterizer();
agg::scanline_p8& XdcScanlineP8();
agg::scanline_bin& XdcScanlineBin();
