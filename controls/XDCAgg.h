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

#include "XColor.h"

// A Windows 32-bit DIB stores B, G, R, A: with this pixel format the colours
// an XCOLOR names are the colours on screen.
typedef agg::pixfmt_bgra32 XdcPixfmt;
typedef agg::renderer_base<XdcPixfmt> XdcRenBase;
typedef agg::renderer_scanline_aa_solid<XdcRenBase> XdcRenAA;
typedef agg::renderer_scanline_bin_solid<XdcRenBase> XdcRenBin;

struct XDCAggBundle
{
    agg::rendering_buffer rbuf;
    XdcPixfmt pixf;
    XdcRenBase base;
    XdcRenAA aa;
    XdcRenBin bin;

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
