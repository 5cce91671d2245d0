// XDC: pixel-level routines that write the block directly (no AGG, no GDI).
// They address display row y of the bottom-up block at the context's depth
// (3 bytes per pixel at 24 bits, 4 otherwise) and write B, G, R as a DIB
// stores them; the fourth byte is left alone.
#include <algorithm>
#include <cstdlib>

#include "draw/XDC.h"

// Null is the shared answer for "no block" and for a row outside 0..bottom-1; setPixel and drawrow
// rely on it for their vertical clipping.
unsigned char* XDC::rowOfBlock(int y) const
{
    if (!m_pBits || y < 0 || y >= m_rcArea.bottom)
        return nullptr;
    if (m_ppRows)
        return m_ppRows[y];
    // Display row 0 is last in memory: with bottom 100, y 0 lands 99 rows in and y 99 at the start
    // of the block.
    return m_pBits + (size_t)(m_rcArea.bottom - 1 - y) * m_nRowLen;
}

void XDC::setPixel(int x, int y, XCOLOR c)
{
    if (x < 0 || x >= m_rcArea.right)
        return;
    unsigned char* row = rowOfBlock(y);
    if (!row)
        return;
    unsigned char* p = row + (size_t)x * (m_nBpp == 24 ? 3 : 4);
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
}

// Both ends are inclusive and may come in either order: 7 and 3 write the five pixels 3 to 7. A
// span wholly outside the width is clamped to x1 > x2, so the loop writes nothing.
void XDC::drawrow(int x1, int x2, int y, XCOLOR c)
{
    if (x1 > x2)
        std::swap(x1, x2);
    unsigned char* row = rowOfBlock(y);
    if (!row)
        return;
    if (x1 < 0) x1 = 0;
    if (x2 > m_rcArea.right - 1) x2 = m_rcArea.right - 1;
    const int bytes = m_nBpp == 24 ? 3 : 4;
    for (int x = x1; x <= x2; ++x) {
        unsigned char* p = row + (size_t)x * bytes;
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    }
}

void XDC::Brs_drawLine(int x1, int y1, int x2, int y2, XCOLOR c)
{
    if (y1 == y2) {
        drawrow(x1, x2, y1, c);
        return;
    }
    // Swapping x and y for steep lines makes x the longer axis, so y moves at most one step per
    // column and the line has no gaps; setPixel swaps them back.
    bool steep = std::abs(y2 - y1) > std::abs(x2 - x1);
    if (steep) {
        std::swap(x1, y1);
        std::swap(x2, y2);
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int dx = x2 - x1, dy = std::abs(y2 - y1), ystep = y1 < y2 ? 1 : -1;
    int err = 0, y = y1;
    for (int x = x1; x <= x2; ++x) {
        if (steep) setPixel(y, x, c);
        else setPixel(x, y, c);
        // Integer error term, no division. With dx 4 and dy 2 it runs 4, 0, 4, 0, 4 before
        // correction, so y steps after columns 0, 2 and 4 and the rows drawn are 0, 1, 1, 2, 2.
        err += 2 * dy;
        if (err >= dx) {
            y += ystep;
            err -= 2 * dx;
        }
    }
}

// Midpoint circle: one octant is walked and mirrored eight ways. Radius 0 gives a single pixel and
// a negative radius nothing.
void XDC::Brs_drawCircle(int cx, int cy, int r, XCOLOR c, int fill)
{
    if (r < 0)
        return;
    setPixel(cx, cy + r, c);
    setPixel(cx, cy - r, c);
    setPixel(cx + r, cy, c);
    setPixel(cx - r, cy, c);
    if (fill)
        Brs_drawLine(cx - r, cy, cx + r, cy, c);
    // The sign of d tells whether the next point stays on row rr or moves in by one. For r 3 it
    // starts at -2 and the walk visits (1,3) and (2,2).
    int d = 1 - r, i = 0, rr = r;
    while (i < rr) {
        if (d < 0) {
            d += 2 * i + 3;
        } else {
            d += 2 * (i - rr) + 5;
            --rr;
        }
        ++i;
        const int pts[8][2] = {{cx + i, cy + rr}, {cx - i, cy + rr}, {cx + i, cy - rr}, {cx - i, cy - rr},
                               {cx + rr, cy + i}, {cx - rr, cy + i}, {cx + rr, cy - i}, {cx - rr, cy - i}};
        for (const auto& p : pts)
            setPixel(p[0], p[1], c);
        if (fill) {
            Brs_drawLine(cx - i, cy + rr, cx + i, cy + rr, c);
            Brs_drawLine(cx - i, cy - rr, cx + i, cy - rr, c);
            Brs_drawLine(cx - rr, cy + i, cx + rr, cy + i, c);
            Brs_drawLine(cx - rr, cy - i, cx + rr, cy - i, c);
        }
    }
}

// Stamps a filled disc of radius width / 2 at each point of the line, so the ends are round and
// reach past the end points. Widths 4 and 5 both give radius 2.
void XDC::Brs_drawLine(int x1, int y1, int x2, int y2, int width, XCOLOR c)
{
    bool steep = std::abs(y2 - y1) > std::abs(x2 - x1);
    if (steep) {
        std::swap(x1, y1);
        std::swap(x2, y2);
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int dx = x2 - x1, dy = std::abs(y2 - y1), ystep = y1 < y2 ? 1 : -1;
    int err = 0, y = y1;
    for (int x = x1; x <= x2; ++x) {
        if (steep) Brs_drawCircle(y, x, width / 2, c, 1);
        else Brs_drawCircle(x, y, width / 2, c, 1);
        err += 2 * dy;
        if (err >= dx) {
            y += ystep;
            err -= 2 * dx;
        }
    }
}

namespace {

struct PolyEdge
{
    int ymin;
    // Exclusive: the edge is dropped once y reaches this row, so a vertex shared by two stacked
    // edges counts once.
    int ymax;
    int x;        // current x
    int xAtMin;
    float step;   // x per row
};
static_assert(sizeof(PolyEdge) == 20, "20 bytes per edge");

const int kMaxPolyPoints = 512;
// Static tables of MW_FillPoly: no allocation per fill (UI thread only).
PolyEdge s_edges[kMaxPolyPoints];
PolyEdge* s_active[kMaxPolyPoints];

bool EdgeOrder(const PolyEdge& a, const PolyEdge& b)
{
    if (a.ymin != b.ymin) return a.ymin < b.ymin;
    if (a.xAtMin != b.xAtMin) return a.xAtMin < b.xAtMin;
    return a.ymax < b.ymax;
}

bool ActiveOrder(const PolyEdge* a, const PolyEdge* b)
{
    if (a->x != b->x) return a->x < b->x;
    return a->ymax < b->ymax;
}

}  // namespace

// Scanline fill by the even-odd rule. Both buffers must hold n entries, as each side gives at most
// one edge. Returns 1 after filling, 0 when there was nothing to fill.
int XDC::fillPolyCore(POINT* pts, int n, XCOLOR color, void* edgeMem, void* activeMem)
{
    PolyEdge* edges = static_cast<PolyEdge*>(edgeMem);
    PolyEdge** active = static_cast<PolyEdge**>(activeMem);
    if (color.a == 0)
        color = m_clrDefFill;
    int ne = 0;
    for (int i = 0; i < n; ++i) {
        const POINT& a = pts[i];
        const POINT& b = pts[(i + 1) % n];
        // A horizontal side has no rows to cross, and its slope would divide by zero.
        if (a.y == b.y)
            continue;
        const POINT& lo = a.y < b.y ? a : b;
        const POINT& hi = a.y < b.y ? b : a;
        PolyEdge& e = edges[ne++];
        e.ymin = lo.y;
        e.ymax = hi.y;
        e.x = lo.x;
        e.xAtMin = lo.x;
        e.step = (float)(hi.x - lo.x) / (float)(hi.y - lo.y);
    }
    if (ne == 0)
        return 0;
    std::sort(edges, edges + ne, EdgeOrder);
    int y = edges[0].ymin;
    int next = 0, nact = 0;
    while (next < ne && edges[next].ymin == y)
        active[nact++] = &edges[next++];
    if (nact % 2)
        return 0;
    std::sort(active, active + nact, ActiveOrder);
    while (nact > 0 || next < ne) {
        // Active edges are sorted by x, so each pair bounds one inside span.
        for (int k = 0; k + 1 < nact; k += 2)
            drawrow(active[k]->x, active[k + 1]->x, y, color);
        ++y;
        int keep = 0;
        for (int k = 0; k < nact; ++k) {
            PolyEdge* e = active[k];
            if (y >= e->ymax)
                continue;
            // Worked out afresh from the top end, so rounding does not build up: an edge from
            // (0,0) to (5,10) has step 0.5 and gives x 1 at row 3.
            e->x = (int)(e->xAtMin + e->step * (float)(y - e->ymin));
            active[keep++] = e;
        }
        nact = keep;
        while (next < ne && edges[next].ymin <= y) {
            if (edges[next].ymin == y)
                active[nact++] = &edges[next];
            ++next;
        }
        std::sort(active, active + nact, ActiveOrder);
    }
    return 1;
}

// Polygons of more than kMaxPolyPoints points are ignored here; MW_FillPoly_B takes its tables
// from the heap and has no such limit.
void XDC::MW_FillPoly(POINT* pts, int n, XCOLOR color)
{
    if (!pts || n < 3 || n > kMaxPolyPoints)
        return;
    fillPolyCore(pts, n, color, s_edges, s_active);
}

void XDC::MW_FillPoly_B(POINT* pts, int n, XCOLOR color)
{
    if (!pts || n < 3)
        return;
    PolyEdge* edges = static_cast<PolyEdge*>(malloc(sizeof(PolyEdge) * (size_t)n));
    PolyEdge** active = static_cast<PolyEdge**>(malloc(sizeof(PolyEdge*) * (size_t)n));
    if (edges && active)
        fillPolyCore(pts, n, color, edges, active);
    free(edges);
    free(active);
}
