// XDC: anti-aliased and binary vector shapes through AGG over the pixel block.
#include <cmath>
#include <vector>

#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_conv_curve.h>
#include <agg_ellipse.h>
#include <agg_path_storage.h>
#include <agg_rounded_rect.h>
#include <agg_span_allocator.h>
#include <agg_span_gradient.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include "draw/XDC.h"
#include "draw/XDCAgg.h"

namespace {

const double kPi = 3.14159265358979323846;

// The colour ramp the gradient spans index.
struct ColorRamp
{
    std::vector<agg::rgba8> entries;
    unsigned size() const { return (unsigned)entries.size(); }
    const agg::rgba8& operator[](unsigned i) const { return entries[i]; }
};

// Thin strokes are moved half a pixel so they run through pixel centres.
template <class Sink, class VS>
void AddStroke(Sink& ras, VS& src, int penWidth)
{
    agg::conv_stroke<VS> stroke(src);
    stroke.width(penWidth);
    if (penWidth <= 1) {
        agg::trans_affine shift = agg::trans_affine_translation(0.5, 0.5);
        agg::conv_transform<agg::conv_stroke<VS>> moved(stroke, shift);
        ras.add_path(moved);
    } else {
        ras.add_path(stroke);
    }
}

// Takes a path into an outline instead of a rasterizer.
struct OutlineSink
{
    XdcOutline& out;
    template <class VS>
    void add_path(VS& src)
    {
        out.record(src);
    }
};

// Corners of a rounded rectangle made with its top-left corner at the origin.
void SetCorners(agg::rounded_rect& rr, int r1, int r2, int r3, int r4)
{
    // AGG takes the corners in the order top-left, top-right, bottom-right, bottom-left when y
    // grows downwards.
    rr.radius(r1, r1, r2, r2, r3, r3, r4, r4);
    // Shrinks radii that do not fit together: two of 8 on a side of 10 are scaled by 10/16 to 5
    // each.
    rr.normalize_radius();
}

}  // namespace

// Leaves the calling method, so it fits void methods only. It must come before the first use of
// m_pAgg.
#define XDC_NEED_BLOCK() \
    do { if (!hasBlock()) return; } while (0)

void XDC::drawLine(POINT p1, POINT p2)
{
    drawLine(p1.x, p1.y, p2.x, p2.y);
}

void XDC::drawLine(int x1, int y1, int x2, int y2)
{
    XDC_NEED_BLOCK();
    auto& ras = XdcRasterizer();
    // Clears cells left by an earlier drawing; without this they would be painted again in the
    // present pen colour.
    ras.reset();
    agg::path_storage path;
    path.move_to(x1, y1);
    path.line_to(x2, y2);
    AddStroke(ras, path, m_nPenWidth);
    m_pAgg->bin.color(ToAgg(m_clrPen));
    agg::render_scanlines(ras, XdcScanlineBin(), m_pAgg->bin);
    ras.reset();
}

// The stroke is centred on the four sides, so with a pen of 1 the right and bottom lines lie on
// column r and row b themselves, unlike fillSolidRect, which stops one short of them.
void XDC::drawRect(int l, int t, int r, int b)
{
    XDC_NEED_BLOCK();
    auto& ras = XdcRasterizer();
    ras.reset();
    agg::path_storage path;
    path.move_to(l, t);
    path.line_to(l, b);
    path.line_to(r, b);
    path.line_to(r, t);
    path.close_polygon();
    AddStroke(ras, path, m_nPenWidth);
    m_pAgg->bin.color(ToAgg(m_clrPen));
    agg::render_scanlines(ras, XdcScanlineBin(), m_pAgg->bin);
    ras.reset();
}

void XDC::drawRect(RECT* rc)
{
    if (rc)
        drawRect(rc->left, rc->top, rc->right, rc->bottom);
}

// The path is left open: the last point is not joined to the first. Fewer than two points draw
// nothing.
void XDC::drawPolyline(POINT* pts, int n)
{
    XDC_NEED_BLOCK();
    if (!pts || n < 2)
        return;
    auto& ras = XdcRasterizer();
    ras.reset();
    agg::path_storage path;
    path.move_to(pts[0].x, pts[0].y);
    for (int i = 1; i < n; ++i)
        path.line_to(pts[i].x, pts[i].y);
    AddStroke(ras, path, m_nPenWidth);
    m_pAgg->bin.color(ToAgg(m_clrPen));
    agg::render_scanlines(ras, XdcScanlineBin(), m_pAgg->bin);
    ras.reset();
}

namespace {

// The outline of a rounded rectangle with some sides left open: a segment with
// both ends on a flagged side becomes a move. Bits: 0 top, 1 bottom, 2 left, 3 right.
void BuildOpenOutline(agg::rounded_rect& rr, const RECT& rc, int openSides, agg::path_storage& out)
{
    // Arc ends come from sine and cosine and may miss the side by a rounding error, so an exact
    // comparison would not do.
    const double eps = 1e-3;
    auto onSide = [&](double x, double y, int bit) {
        switch (bit) {
        case 0: return std::fabs(y - rc.top) < eps;
        case 1: return std::fabs(y - rc.bottom) < eps;
        case 2: return std::fabs(x - rc.left) < eps;
        default: return std::fabs(x - rc.right) < eps;
        }
    };
    rr.rewind(0);
    double x, y, px = 0, py = 0, fx = 0, fy = 0;
    bool first = true;
    unsigned cmd;
    while (!agg::is_stop(cmd = rr.vertex(&x, &y))) {
        // The end-of-polygon command carries no point, so the closing segment has to be added by
        // hand after the loop.
        if (!agg::is_vertex(cmd))
            continue;
        if (first) {
            out.move_to(x, y);
            fx = x; fy = y;
            first = false;
        } else {
            bool open = false;
            for (int bit = 0; bit < 4; ++bit) {
                // Both ends must lie on the same flagged side, so corner arcs, which leave the
                // side, are still drawn. With bit 0 set, the run between the two top arcs becomes
                // a move.
                if ((openSides & (1 << bit)) && onSide(px, py, bit) && onSide(x, y, bit))
                    open = true;
            }
            if (open)
                out.move_to(x, y);
            else
                out.line_to(x, y);
        }
        px = x; py = y;
    }
    // AGG starts the outline at the left end of the top-left arc, so the closing segment is the
    // left side; bit 2 therefore leaves it out. The other tests matter when the box is so flat
    // that sides coincide.
    if (!first && !(openSides & 4)) {
        bool open = (openSides & 1) && onSide(px, py, 0) && onSide(fx, fy, 0);
        open = open || ((openSides & 2) && onSide(px, py, 1) && onSide(fx, fy, 1));
        open = open || ((openSides & 8) && onSide(px, py, 3) && onSide(fx, fy, 3));
        if (!open)
            out.line_to(fx, fy);
    }
}

}  // namespace

// Fill and edge are two cached outlines, recorded at the origin and moved into place by dx and dy.
// Boxes of equal size and style thus share one outline wherever they stand. A fill with alpha 0
// draws the edge alone.
void XDC::drawRoundRect(const RECT* rc, int openSides, int r1, int r2, int r3, int r4, XCOLOR fill)
{
    XDC_NEED_BLOCK();
    if (!rc)
        return;
    auto& ras = XdcRasterizer();
    const int w = rc->right - rc->left, h = rc->bottom - rc->top;
    bool made = false;
    if (fill.a) {
        // Kind 0 is the filled area. Open sides and pen width are zero in its key because they do
        // not change the area, so boxes differing only in those share it.
        XdcOutline& area = m_pAgg->outlines.get(XdcOutlineKey{0, w, h, r1, r2, r3, r4, 0, 0, 0.0}, made);
        if (!made) {
            agg::rounded_rect rr(0, 0, w, h, 0);
            SetCorners(rr, r1, r2, r3, r4);
            area.record(rr);
        }
        // Must be set on each call, since the cached outline still holds the position of its last
        // user.
        area.dx = rc->left;
        area.dy = rc->top;
        ras.reset();
        ras.add_path(area);
        m_pAgg->aa.color(ToAgg(fill));
        agg::render_scanlines(ras, XdcScanlineP8(), m_pAgg->aa);
    }
    // Kind 1 is the finished stroke, so the key must include the open sides and the pen width;
    // otherwise a changed pen would bring back the old line.
    XdcOutline& edge = m_pAgg->outlines.get(XdcOutlineKey{1, w, h, r1, r2, r3, r4, openSides, m_nPenWidth, 0.0}, made);
    if (!made) {
        agg::rounded_rect rr(0, 0, w, h, 0);
        SetCorners(rr, r1, r2, r3, r4);
        OutlineSink sink{edge};
        if (openSides == 0) {
            // With no open side the rounded rectangle is stroked as a closed polygon, which gives
            // a proper join at the start point.
            AddStroke(sink, rr, m_nPenWidth);
        } else {
            agg::path_storage path;
            BuildOpenOutline(rr, RECT{0, 0, w, h}, openSides, path);
            AddStroke(sink, path, m_nPenWidth);
        }
    }
    edge.dx = rc->left;
    edge.dy = rc->top;
    ras.reset();
    ras.add_path(edge);
    m_pAgg->aa.color(ToAgg(m_clrPen));
    agg::render_scanlines(ras, XdcScanlineP8(), m_pAgg->aa);
    ras.reset();
}

void XDC::fillSolidRect(int x, int y, int width, int height, XCOLOR color)
{
    RECT rc = {x, y, x + width, y + height};
    fillSolidRect(&rc, color);
}

// Edges on whole coordinates give full coverage without soft borders: left 2 and right 6 fill
// columns 2 to 5. The colour's alpha is blended.
void XDC::fillSolidRect(RECT* rc, XCOLOR color)
{
    XDC_NEED_BLOCK();
    if (!rc)
        return;
    auto& ras = XdcRasterizer();
    ras.reset();
    agg::path_storage path;
    path.move_to(rc->left, rc->top);
    path.line_to(rc->right, rc->top);
    path.line_to(rc->right, rc->bottom);
    path.line_to(rc->left, rc->bottom);
    path.close_polygon();
    ras.add_path(path);
    m_pAgg->aa.color(ToAgg(color));
    agg::render_scanlines(ras, XdcScanlineP8(), m_pAgg->aa);
    ras.reset();
}

void XDC::drawEllipse(int l, int t, int r, int b, XCOLOR color)
{
    // Halves are whole numbers: 0 to 11 gives radius 5 about 5, so the ellipse ends at 10. The sum
    // of the radii serves as the number of segments.
    int rx = (r - l) / 2, ry = (b - t) / 2;
    drawEllipse(l + rx, t + ry, rx, ry, rx + ry, color);
}

void XDC::drawEllipse(RECT* rc, XCOLOR color)
{
    if (rc)
        drawEllipse(rc->left, rc->top, rc->right, rc->bottom, color);
}

void XDC::drawEllipse(int cx, int cy, int rx, int ry, int steps, XCOLOR color)
{
    XDC_NEED_BLOCK();
    auto& ras = XdcRasterizer();
    ras.reset();
    // With 0 steps AGG picks the number of segments from the radii.
    agg::ellipse e(cx, cy, rx, ry, steps > 0 ? steps : 0);
    ras.add_path(e);
    m_pAgg->aa.color(ToAgg(color));
    agg::render_scanlines(ras, XdcScanlineP8(), m_pAgg->aa);
    ras.reset();
}

void XDC::drawEllipse(int l, int t, int r, int b, XCOLOR fill, XCOLOR border, int width)
{
    XDC_NEED_BLOCK();
    int rx = (r - l) / 2, ry = (b - t) / 2;
    // The fill must be complete before the border is added, because that call uses and resets the
    // same rasterizer. The border then lies on top.
    drawEllipse(l + rx, t + ry, rx, ry, rx + ry, fill);
    auto& ras = XdcRasterizer();
    ras.reset();
    agg::ellipse e(l + rx, t + ry, rx, ry, rx + ry);
    agg::conv_stroke<agg::ellipse> stroke(e);
    // The stroke is centred on the ellipse: a width of 4 reaches 2 pixels beyond the fill.
    stroke.width(width);
    ras.add_path(stroke);
    m_pAgg->aa.color(ToAgg(border));
    agg::render_scanlines(ras, XdcScanlineP8(), m_pAgg->aa);
    ras.reset();
}

void XDC::drawEllipse(RECT* rc, XCOLOR fill, XCOLOR border, int width)
{
    if (rc)
        drawEllipse(rc->left, rc->top, rc->right, rc->bottom, fill, border, width);
}

// Draws a solid red disc of radius 2r and a ring of radius n * r around the same centre; the ring
// fades as n grows.
void XDC::drawTwoEllipse(int x, int y, int n, int r)
{
    XDC_NEED_BLOCK();
    drawEllipse(x, y, 2 * r, 2 * r, 10 * r, XCOLOR(255, 0, 0, 255));
    auto& ras = XdcRasterizer();
    ras.reset();
    agg::ellipse ring(x, y, n * r, n * r, 30 * r);
    agg::conv_stroke<agg::ellipse> stroke(ring);
    stroke.width(9);
    ras.add_path(stroke);
    // At n 3 the ring has alpha 0.8 and at n 15 it is gone; the clamps hold values of n outside
    // 0..15 within range.
    double alpha = 1.0 - n / 15.0;
    if (alpha < 0) alpha = 0;
    if (alpha > 1) alpha = 1;
    m_pAgg->aa.color(agg::rgba8(agg::rgba(1, 0, 0, alpha)));
    agg::render_scanlines(ras, XdcScanlineP8(), m_pAgg->aa);
    ras.reset();
}

void XDC::drawDottedLine(POINT* segment, double dash, double gap)
{
    drawDottedLine(segment, dash, gap, 0, 0, 0, 0);
}

// segment must point to two points. Up to three dash and gap pairs repeat along the line: 6, 2, 1,
// 2 gives a pattern 11 pixels long. A pair whose dash is not positive is left out, which is how
// the two-value overload passes its unused ones.
void XDC::drawDottedLine(POINT* segment, double d1, double g1, double d2, double g2, double d3, double g3)
{
    XDC_NEED_BLOCK();
    if (!segment)
        return;
    auto& ras = XdcRasterizer();
    ras.reset();
    agg::path_storage path;
    path.move_to(segment[0].x, segment[0].y);
    path.line_to(segment[1].x, segment[1].y);
    agg::conv_dash<agg::path_storage> dash(path);
    bool any = false;
    if (d1 > 0) { dash.add_dash(d1, g1); any = true; }
    if (d2 > 0) { dash.add_dash(d2, g2); any = true; }
    if (d3 > 0) { dash.add_dash(d3, g3); any = true; }
    if (!any)
        return;
    dash.dash_start(0);
    // Each dash reaches the stroker as a path of its own, so it gets its own ends and the pen
    // width.
    AddStroke(ras, dash, m_nPenWidth);
    m_pAgg->aa.color(ToAgg(m_clrPen));
    agg::render_scanlines(ras, XdcScanlineP8(), m_pAgg->aa);
    ras.reset();
}

void XDC::drawBalloon(int x, int y, const wchar_t* text, int scale)
{
    POINT pt = {x, y};
    drawBalloon(pt, text, scale);
}

void XDC::drawBalloon(POINT pt, const wchar_t* text, int s)
{
    XDC_NEED_BLOCK();
    SIZE ts = text ? getTextSize(text, -1) : SIZE{0, 0};
    // Leaves 5 * s free on either side of the text, with a least width of 60 * s.
    long W = ts.cx + 10 * s;
    if (W < 60 * s) W = 60 * s;
    long H = ts.cy;
    if (ts.cy + 4 * s < 20 * s) H = 20 * s;
    RECT box;
    // The box is centred over pt, with a gap of one box height between them for the tail.
    box.left = pt.x - W / 2;
    box.right = box.left + W;
    box.top = pt.y - 2 * H;
    box.bottom = pt.y - H;
    if (box.left < 10 * s) {
        // The right side moves first because the shift is read from the old left. With s 1, pt.x
        // 20 and W 60 the box goes from -10..50 to 10..70. The tail still ends at pt, so it
        // slants.
        box.right += 10 * s - box.left;
        box.left = 10 * s;
    } else if (box.right > m_rcArea.right - 10 * s) {
        long excess = box.right - (m_rcArea.right - 10 * s);
        box.left -= excess;
        box.right -= excess;
    }
    // Too near the top or bottom margin, the box goes to the other side of pt, again one box
    // height away.
    if (box.top < 30 * s || box.bottom > m_rcArea.bottom - 30 * s) {
        box.top = pt.y + H;
        box.bottom = pt.y + 2 * H;
    }
    auto& ras = XdcRasterizer();
    ras.reset();
    agg::rounded_rect rr(box.left, box.top, box.right, box.bottom, 15.0 * s);
    rr.normalize_radius();
    ras.add_path(rr);
    // The tail's root is 15 * s wide and starts 5 * s to the right of the box's middle.
    double u = 5.0 * s + (box.left + box.right) / 2;
    agg::path_storage tail;
    tail.move_to(u, box.bottom);
    tail.line_to(pt.x, pt.y);
    tail.line_to(u + 15.0 * s, box.bottom);
    tail.close_polygon();
    // Box and tail are rasterized together, so the translucent grey is blended once where they
    // overlap; two passes would darken that part.
    ras.add_path(tail);
    m_pAgg->aa.color(agg::rgba8(agg::rgba(0.3, 0.3, 0.3, 0.7)));
    agg::render_scanlines(ras, XdcScanlineP8(), m_pAgg->aa);
    ras.reset();
    // The text comes after the shape, or the grey would be blended over the letters.
    if (text)
        DrawTextW(m_hDC, text, -1, &box, DT_VCENTER | DT_CENTER);
}

void XDC::drawBalloonRect(RECT* rc, int openSides, int r1, int r2, int r3, int r4, XCOLOR fill, POINT tip)
{
    XDC_NEED_BLOCK();
    if (!rc)
        return;
    drawRoundRect(rc, openSides, r1, r2, r3, r4, fill);
    // The tail leaves the edge that faces the tip; its curve's control points
    // lie 5, 6 and 19 pixels from that edge towards the tip.
    double cx = (rc->left + rc->right) / 2.0, cy = (rc->top + rc->bottom) / 2.0;
    double ex, ey, nx, ny;   // anchor on the edge and the unit direction away from the box
    // The vertical tests come first, so a tip beyond a corner gets its tail from the bottom or top
    // edge. A tip inside the box falls through to the left edge.
    if (tip.y >= rc->bottom) { ex = cx; ey = rc->bottom; nx = 0; ny = 1; }
    else if (tip.y <= rc->top) { ex = cx; ey = rc->top; nx = 0; ny = -1; }
    else if (tip.x >= rc->right) { ex = rc->right; ey = cy; nx = 1; ny = 0; }
    else { ex = rc->left; ey = cy; nx = -1; ny = 0; }
    double tx = -ny, ty = nx;   // along the edge
    agg::path_storage tail;
    // The root is 12 pixels wide, 6 to each side of the anchor. A cubic curve runs to the tip and
    // a quadratic one back.
    tail.move_to(ex - 6 * tx, ey - 6 * ty);
    tail.curve4(ex - 6 * tx + 5 * nx, ey - 6 * ty + 5 * ny, ex + 6 * nx, ey + 6 * ny, tip.x, tip.y);
    tail.curve3(ex + 6 * tx + 19 * nx, ey + 6 * ty + 19 * ny, ex + 6 * tx, ey + 6 * ty);
    tail.close_polygon();
    // Turns the curve commands into line segments, which the rasterizer and the stroker need. It
    // is rewound on each use, so it can feed both the fill and the stroke.
    agg::conv_curve<agg::path_storage> curve(tail);
    auto& ras = XdcRasterizer();
    if (fill.a) {
        ras.reset();
        ras.add_path(curve);
        m_pAgg->aa.color(ToAgg(fill));
        agg::render_scanlines(ras, XdcScanlineP8(), m_pAgg->aa);
    }
    ras.reset();
    AddStroke(ras, curve, m_nPenWidth);
    m_pAgg->aa.color(ToAgg(m_clrPen));
    agg::render_scanlines(ras, XdcScanlineP8(), m_pAgg->aa);
    ras.reset();
}

namespace {

// Ramp from c0 to c1: its length is the largest signed channel difference
// (at least 1); entries are truncated and carry alpha 0xCC.
void BuildRamp(ColorRamp& ramp, const XCOLOR& c0, const XCOLOR& c1)
{
    int dr = c1.r - c0.r, dg = c1.g - c0.g, db = c1.b - c0.b;
    int len = dr;
    if (dg > len) len = dg;
    if (db > len) len = db;
    if (len < 1) len = 1;
    ramp.entries.resize(len);
    for (int i = 0; i < len; ++i) {
        // Whole-number interpolation: from 0 to 200 the ramp has 200 entries, entry 100 is 100 and
        // the last is 199, one step short of c1.
        ramp.entries[i] = agg::rgba8(c0.r + dr * i / len, c0.g + dg * i / len, c0.b + db * i / len, 0xCC);
    }
}

void BuildRamp256(ColorRamp& ramp, const XCOLOR& c0, const XCOLOR& c1)
{
    ramp.entries.resize(256);
    for (int i = 0; i < 256; ++i) {
        // Dividing by 256 makes entry 0 exactly c0 while the last stays just short of c1: from 0
        // to 255, entry 128 is 127.
        double k = i / 256.0;
        ramp.entries[i] = agg::rgba8((int)(c0.r + (c1.r - c0.r) * k), (int)(c0.g + (c1.g - c0.g) * k),
                                     (int)(c0.b + (c1.b - c0.b) * k), 0xCC);
    }
}

// The rounded rectangle w x h of the gradient buttons, at the origin.
XdcOutline& ButtonOutline(XdcOutlineCache& cache, int w, int h, double radius)
{
    bool made = false;
    XdcOutline& shape = cache.get(XdcOutlineKey{2, w, h, 0, 0, 0, 0, 0, 0, radius}, made);
    if (!made) {
        agg::rounded_rect rr(0, 0, w, h, radius);
        rr.normalize_radius();
        shape.record(rr);
    }
    return shape;
}

// The ramp index for each gradient distance 0..dd (in gradient subpixels):
// the share of the ramp the generic span generator works out with a division
// per pixel. Made again only when the ramp's length or the distance changes.
const std::vector<int>& RampIndex(int size, int dd)
{
    static std::vector<int> index;
    static int madeSize = -1, madeDd = -1;
    if (size != madeSize || dd != madeDd) {
        index.resize(dd + 1);
        for (int k = 0; k <= dd; ++k) {
            // With 200 ramp entries and dd 2400, distance 1200 gives entry 100. Distance 2400
            // would give 200, one past the end, hence the clamp.
            int i = k * size / dd;
            index[k] = i < size ? i : size - 1;
        }
        madeSize = size;
        madeDd = dd;
    }
    return index;
}

// Spans of a gradient along x from d1 to d2 pixels: what agg::span_gradient
// with agg::gradient_x gives, by table instead of a division per pixel.
class GradientXSpan
{
public:
    typedef agg::span_interpolator_linear<> Interp;
    // Converts the interpolator's finer subpixels to the gradient's: 1/256 to 1/16 of a pixel, a
    // shift of 4.
    enum { downscale_shift = Interp::subpixel_shift - agg::gradient_subpixel_shift };

    GradientXSpan(Interp& interp, const ColorRamp& ramp, double d1, double d2)
        : m_interp(interp), m_ramp(ramp), m_d1(agg::iround(d1 * agg::gradient_subpixel_scale))
    {
        int dd = agg::iround(d2 * agg::gradient_subpixel_scale) - m_d1;
        // Keeps RampIndex from dividing by zero when both ends round to the same subpixel.
        if (dd < 1)
            dd = 1;
        m_index = &RampIndex((int)ramp.size(), dd);
        m_last = dd;
        // A move by whole pixels maps pixel centres exactly: the interpolator
        // would give the same subpixel positions, without its floating point.
        const agg::trans_affine& m = interp.transformer();
        // A scale of 1 with a whole-pixel offset passes this test; a stretched or rotated gradient
        // takes the interpolator. The bound on tx keeps the subpixel product within int.
        m_whole = m.sx == 1.0 && m.shy == 0.0 && m.shx == 0.0 && m.sy == 1.0 && m.tx == std::floor(m.tx) &&
                  std::fabs(m.tx) < 1e6;
        m_tx = m_whole ? (int)m.tx : 0;
    }
    void prepare() {}
    // len must be at least 1, as both loops test it after the first pixel. Positions before the
    // start take the first colour and those past the end the last.
    void generate(agg::rgba8* span, int x, int y, unsigned len)
    {
        const int* index = m_index->data();
        if (m_whole) {
            // Samples at the pixel centre. Pixel 10 with an offset of -3 gives 7 * 256 + 128 =
            // 1920, which is distance 120 after the shift.
            int xs = (x + m_tx) * Interp::subpixel_scale + Interp::subpixel_scale / 2;
            do {
                int k = (xs >> downscale_shift) - m_d1;
                *span++ = m_ramp[k <= 0 ? 0 : index[k < m_last ? k : m_last]];
                xs += Interp::subpixel_scale;
            } while (--len);
            return;
        }
        m_interp.begin(x + 0.5, y + 0.5, len);
        do {
            m_interp.coordinates(&x, &y);
            int k = (x >> downscale_shift) - m_d1;
            *span++ = m_ramp[k <= 0 ? 0 : index[k < m_last ? k : m_last]];
            ++m_interp;
        } while (--len);
    }

private:
    Interp& m_interp;
    const ColorRamp& m_ramp;
    int m_d1;
    int m_last;
    const std::vector<int>* m_index;
    bool m_whole;
    int m_tx;
};

template <class RenBase>
void RenderGradient(agg::rasterizer_scanline_aa<>& ras, RenBase& base, const agg::trans_affine& mtx,
                    ColorRamp& ramp)
{
    // mtx takes the gradient to the screen, but spans start from screen pixels and need the way
    // back. The interpolator refers to inv, which must therefore outlive it.
    agg::trans_affine inv = mtx;
    inv.invert();
    GradientXSpan::Interp interp(inv);
    // The ramp covers 150 units before mtx is applied, whatever the size of the shape; a scale of
    // 2 spreads it over 300 pixels.
    GradientXSpan gen(interp, ramp, 0, 150);
    agg::span_allocator<agg::rgba8> alloc;
    agg::render_scanlines_aa(ras, XdcScanlineP8(), base, alloc, gen);
}

}  // namespace

// colours must hold two entries. The ellipses are filled in one pass, so one gradient runs across
// the whole row instead of starting again in each.
void XDC::drawEllipseBtn(POINT& at, int count, int rx, int ry, int gap, XCOLOR* colours, double a)
{
    XDC_NEED_BLOCK();
    if (!colours || count <= 0)
        return;
    auto& ras = XdcRasterizer();
    ras.reset();
    for (int i = 0; i < count; ++i) {
        // at is the centre of the first ellipse. With rx 10 and gap 5 the centres lie 25 pixels
        // apart. The gradient also starts at at.x, so the first ellipse's left half has the first
        // colour.
        agg::ellipse e(at.x + i * (gap + 2 * rx), at.y, rx, ry, 30);
        ras.add_path(e);
    }
    agg::trans_affine mtx = agg::trans_affine_scaling(a, 1.0);
    mtx *= agg::trans_affine_translation(at.x, at.y);
    ColorRamp ramp;
    BuildRamp(ramp, colours[0], colours[1]);
    RenderGradient(ras, m_pAgg->base, mtx, ramp);
    ras.reset();
}

void XDC::drawRoundBtn(POINT& at, int count, int w, int h, XCOLOR* colours, double a, double radius)
{
    XDC_NEED_BLOCK();
    if (!colours || count <= 0)
        return;
    auto& ras = XdcRasterizer();
    ras.reset();
    XdcOutline& shape = ButtonOutline(m_pAgg->outlines, w, h, radius);
    for (int i = 0; i < count; ++i) {
        // Buttons stand one button width apart: with w 40 they start at 0, 80 and 160 from at.x.
        // One outline can serve them all because add_path reads its points before dx changes
        // again.
        shape.dx = at.x + 2 * w * i;
        shape.dy = at.y;
        ras.add_path(shape);
    }
    agg::trans_affine mtx = agg::trans_affine_scaling(a, 1.0);
    mtx *= agg::trans_affine_translation(at.x, at.y);
    ColorRamp ramp;
    BuildRamp(ramp, colours[0], colours[1]);
    RenderGradient(ras, m_pAgg->base, mtx, ramp);
    ras.reset();
}

void XDC::drawGradScroll(POINT& at, int w, int h, XCOLOR* colours, double a, int rotate, double radius)
{
    XDC_NEED_BLOCK();
    if (!colours)
        return;
    auto& ras = XdcRasterizer();
    ras.reset();
    XdcOutline& shape = ButtonOutline(m_pAgg->outlines, w, h, radius);
    shape.dx = at.x;
    shape.dy = at.y;
    ras.add_path(shape);
    agg::trans_affine mtx = agg::trans_affine_scaling(a, 1.0);
    // Turns the gradient to run along y; the outline keeps its w by h shape. It must come before
    // the translation, since the rotation is about the origin.
    if (rotate)
        mtx *= agg::trans_affine_rotation(kPi / 2);
    mtx *= agg::trans_affine_translation(at.x, at.y);
    ColorRamp ramp;
    BuildRamp256(ramp, colours[0], colours[1]);
    RenderGradient(ras, m_pAgg->base, mtx, ramp);
    ras.reset();
}

namespace {

// Places a polygon given in the compass's own 14 by 30 units through mtx and adds it closed,
// without clearing or rendering, so the caller chooses the colour.
void AddPolygon(agg::rasterizer_scanline_aa<>& ras, const double (*pts)[2], int n, agg::trans_affine& mtx)
{
    agg::path_storage path;
    path.move_to(pts[0][0], pts[0][1]);
    for (int i = 1; i < n; ++i)
        path.line_to(pts[i][0], pts[i][1]);
    path.close_polygon();
    agg::conv_transform<agg::path_storage> t(path, mtx);
    ras.add_path(t);
}

}  // namespace

void XDC::drawCompass(POINT pt, double angle, int scale)
{
    XDC_NEED_BLOCK();
    // Moves the middle of the 14 by 30 figure to the origin first, so that scaling and rotation
    // leave the centre in place and the last translation puts it on pt.
    agg::trans_affine mtx = agg::trans_affine_translation(-7, -15);
    // Any scale above 1 doubles the figure; there are no further sizes.
    if (scale > 1)
        mtx *= agg::trans_affine_scaling(2.0);
    // The angle is in radians and, with y growing downwards, turns the needle anticlockwise: at pi
    // / 2 and single size the red end lies 15 pixels left of pt.
    mtx *= agg::trans_affine_rotation(2 * kPi - angle);
    mtx *= agg::trans_affine_translation(pt.x, pt.y);
    static const double diamond[4][2] = {{0, 15}, {7, 0}, {14, 15}, {7, 30}};
    static const double upper[3][2] = {{2, 15}, {7, 4}, {12, 15}};
    static const double lower[3][2] = {{2, 15}, {12, 15}, {7, 26}};
    auto& ras = XdcRasterizer();
    ras.reset();
    // Each polygon needs its own reset and render, since one pass has one colour. The white
    // diamond goes first so that it remains as a rim around the needle.
    AddPolygon(ras, diamond, 4, mtx);
    m_pAgg->aa.color(agg::rgba8(agg::rgba(1, 1, 1, 0.8)));
    agg::render_scanlines(ras, XdcScanlineP8(), m_pAgg->aa);
    ras.reset();
    AddPolygon(ras, upper, 3, mtx);
    m_pAgg->aa.color(agg::rgba8(255, 0, 0, 255));
    agg::render_scanlines(ras, XdcScanlineP8(), m_pAgg->aa);
    ras.reset();
    AddPolygon(ras, lower, 3, mtx);
    m_pAgg->aa.color(agg::rgba8(0, 0, 255, 255));
    agg::render_scanlines(ras, XdcScanlineP8(), m_pAgg->aa);
    ras.reset();
}

void XDC::drawCompass(POINT topLeft, POINT bottomRight, double angle)
{
    XDC_NEED_BLOCK();
    double cx = (topLeft.x + bottomRight.x) / 2.0, cy = (topLeft.y + bottomRight.y) / 2.0;
    // Only the height sets the size: 60 pixels give a factor of 2 and a needle 28 wide. The box's
    // width serves just to find the centre.
    double k = (bottomRight.y - topLeft.y) / 30.0;
    agg::trans_affine mtx = agg::trans_affine_translation(-7, -15);
    mtx *= agg::trans_affine_scaling(k);
    mtx *= agg::trans_affine_rotation(2 * kPi - angle);
    mtx *= agg::trans_affine_translation(cx, cy);
    static const double upper[3][2] = {{0, 15}, {7, 0}, {14, 15}};
    static const double lower[3][2] = {{0, 15}, {14, 15}, {7, 30}};
    auto& ras = XdcRasterizer();
    ras.reset();
    AddPolygon(ras, upper, 3, mtx);
    m_pAgg->aa.color(agg::rgba8(255, 0, 0, 255));
    agg::render_scanlines(ras, XdcScanlineP8(), m_pAgg->aa);
    ras.reset();
    AddPolygon(ras, lower, 3, mtx);
    m_pAgg->aa.color(agg::rgba8(0, 0, 255, 255));
    agg::render_scanlines(ras, XdcScanlineP8(), m_pAgg->aa);
    ras.reset();
}

void XDC::drawRoundRect(int, int, int, int, int, int, XCOLOR) {}

void XDC::drawRoundRect(RECT*, int, int, XCOLOR) {}

void XDC::fillPolygon(POINT*, int, XCOLOR) {}

XCOLOR XDC::getPixel(int, int)
{
    return XCOLOR();
}
