// XBMP: drawing into a context's block (converters, stretching, nine-patch)
// and through GDI for images held as handles.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/XBmp.h"
#include "draw/XDC.h"

namespace {

// Source row of image row y: BMP-born formats keep file order (bottom first).
inline const unsigned char* SourceRow(const XBMP_INFO& info, int y)
{
    // Callers number rows from the top, so with a height of 10 row 0 of a bottom-first image is
    // rows[9]. Y must lie in 0..height-1, as nothing is checked here.
    if (info.format == XBMP_FMT_X1R5G5B5 || info.format == XBMP_FMT_PALETTE || info.format == XBMP_FMT_BGR)
        return info.rows[info.height - 1 - y];
    return info.rows[y];
}

// Moves c towards s by a/256 of their distance. Weight 0 leaves c unchanged, while 255 stops just
// short when rising: black towards white gives 65025 >> 8 = 254. Falling, the rounding downwards
// completes the way from white to 0.
inline unsigned char BlendChannel(unsigned char c, unsigned char s, int a)
{
    // Arithmetic shift: negative differences round towards minus infinity.
    return (unsigned char)(c + ((a * ((int)s - (int)c)) >> 8));
}

// Cuts the target to the bounds and moves the source edge by the same number of pixels, so it fits
// one-to-one copies and not scaled ones. A target starting at -5 with bounds at 0 adds 5 to
// src.left. Both rectangles are changed in place even when false reports that nothing is left.
bool ClipToBounds(const RECT& bounds, RECT& dst, RECT& src)
{
    if (dst.left < bounds.left) { src.left += bounds.left - dst.left; dst.left = bounds.left; }
    if (dst.top < bounds.top) { src.top += bounds.top - dst.top; dst.top = bounds.top; }
    if (dst.right > bounds.right) { src.right -= dst.right - bounds.right; dst.right = bounds.right; }
    if (dst.bottom > bounds.bottom) { src.bottom -= dst.bottom - bounds.bottom; dst.bottom = bounds.bottom; }
    return dst.right > dst.left && dst.bottom > dst.top && src.right > src.left && src.bottom > src.top;
}

// Nine-patch axis: the pieces before and after the split keep their size, the
// split column (row) u fills the middle.
int EnlargeAxis(int t, int total, int s0, int s1, int u)
{
    // With a source of 0..9 split at u = 4, both outer pieces are 4 wide. A total of 20 then maps
    // t 0..3 to columns 0..3, t 4..15 to column 4, and t 16..19 to columns 5..8.
    const int lw = u - s0;
    int rw = s1 - u - 1;
    if (rw < 0) rw = 0;
    // Too short even for the leading piece: just its first columns appear.
    if (total < lw)
        return s0 + t;
    // There is no room for a middle, so the leading piece is kept whole and the rest is counted
    // back from the source end. In the example above a total of 6 gives 0, 1, 2, 3, 7, 8.
    if (total < 2 * lw) {
        if (t < lw)
            return s0 + t;
        return s1 - (total - t);
    }
    if (t < lw)
        return s0 + t;
    if (t >= total - rw)
        return s1 - (total - t);
    return u;
}

// Indices of the tiles of size unit starting at origin that may touch [lo, hi),
// and the last two tiles, in ascending order.
std::vector<int> VisibleTiles(int count, int origin, int unit, long lo, long hi)
{
    std::vector<int> out;
    // Division truncates towards zero, so the range is widened by one tile on each side rather
    // than risk losing one that is partly visible. The 64-bit arithmetic keeps the differences
    // from overflowing for far-off origins.
    long long first = ((long long)lo - origin) / unit - 1;
    long long last = ((long long)hi - origin) / unit + 1;
    if (first < 0) first = 0;
    if (last > count) last = count;
    for (long long i = first; i < last; ++i)
        out.push_back((int)i);
    // drawExpantion_X moves or shortens the last two tiles, so their nominal positions can't
    // decide whether they are visible. The search avoids listing a tile twice, which would blend
    // its translucent pixels twice.
    for (int i = count - 2; i < count; ++i)
        if (i >= 0 && std::find(out.begin(), out.end(), i) == out.end())
            out.push_back(i);
    // Needed when the range holds just the last tile: the one before it is then appended behind
    // it. Ascending order lets a later tile paint over an earlier one where they overlap.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// The target is written as B, G, R and, with 4 bytes, alpha. Returning early leaves the target
// pixel as it was, which is how keyed pixels become transparent. The caller must keep sx and sy
// inside the image and d inside the target row, since neither is checked here.
void XBMP::PutPixel(unsigned char* d, int tbytes, int sx, int sy, int keyMode)
{
    const XBMP_INFO& in = m_info;
    const unsigned char* row = SourceRow(in, sy);
    unsigned char b, g, r;
    switch (in.format) {
    case XBMP_FMT_RGB: {
        const unsigned char* s = row + (size_t)sx * 3;
        r = s[0]; g = s[1]; b = s[2];
        if (keyMode == XBMP_TRANS_KEY || keyMode == XBMP_TRANS_KEY_BLEND) {
            // A COLORREF holds red in its low byte, so the pixel is put together in that order
            // before comparing.
            if ((COLORREF)(r + 256u * g + 65536u * b) == m_clrTransparent)
                return;
            if (keyMode == XBMP_TRANS_KEY_BLEND) {
                // Each side is halved before adding, so the sum fits a byte; two values of 255
                // give 127 + 127 = 254.
                d[0] = (unsigned char)(d[0] / 2 + b / 2);
                d[1] = (unsigned char)(d[1] / 2 + g / 2);
                d[2] = (unsigned char)(d[2] / 2 + r / 2);
                if (tbytes == 4) d[3] = 0xFF;
                return;
            }
        }
        break;
    }
    // Alpha alone decides here; the key mode and key colour play no part for this format.
    case XBMP_FMT_RGBA: {
        const unsigned char* s = row + (size_t)sx * 4;
        const int a = s[3];
        if (tbytes == 4) {
            d[0] = BlendChannel(d[0], s[2], a);
            d[1] = BlendChannel(d[1], s[1], a);
            d[2] = BlendChannel(d[2], s[0], a);
            // In a 32-bit target the source alpha replaces the stored one, while the colours are
            // mixed.
            d[3] = (unsigned char)a;
        } else if (a) {
            d[0] = BlendChannel(d[0], s[2], a);
            d[1] = BlendChannel(d[1], s[1], a);
            d[2] = BlendChannel(d[2], s[0], a);
        }
        return;
    }
    case XBMP_FMT_X1R5G5B5: {
        const unsigned v = row[2 * sx] | (row[2 * sx + 1] << 8);
        if (keyMode) {
            const COLORREF k = m_clrTransparent;
            // The key is reduced to 5 bits per channel to be comparable with the pixel, so key
            // values 248 and 255 both become 31 and match alike. Bit 15 of kv is clear, so a pixel
            // with that bit set doesn't match.
            const unsigned kv = ((GetRValue(k) >> 3) << 10) + ((GetGValue(k) >> 3) << 5) + (GetBValue(k) >> 3);
            if (v == kv)
                return;
        }
        // Each 5-bit channel is shifted to the top of its byte with zeros below, so full intensity
        // 31 becomes 248, not 255.
        b = (unsigned char)((v << 3) & 0xFF);
        g = (unsigned char)((v >> 2) & 0xF8);
        r = (unsigned char)((v >> 7) & 0xF8);
        break;
    }
    case XBMP_FMT_PALETTE: {
        XBMP_INFO& mi = m_info;
        // The index is read in file order like the rows themselves.
        const unsigned long idx = GetPixelData(sx, in.height - 1 - sy, mi);
        // A biClrUsed of 0 means a full table, such as 16 entries at 4 bits. Without a bitmap
        // header, or above 8 bits, the count is 0 and no pixel is painted.
        const int count = mi.info ? (mi.bpp <= 8 ? (mi.info->bmiHeader.biClrUsed ? (int)mi.info->bmiHeader.biClrUsed
                                                                                 : (1 << mi.bpp)) : 0) : 0;
        if ((long)idx >= count)
            return;   // an index past the colour table paints nothing
        // The colour table follows the header, whose own biSize gives its length. Entries take 4
        // bytes in the order blue, green, red, reserved.
        const unsigned char* e = reinterpret_cast<const unsigned char*>(mi.info) + mi.info->bmiHeader.biSize + 4 * idx;
        if (keyMode && (COLORREF)(e[0] + 256u * e[1] + 65536u * e[2]) == m_clrTransparent)
            return;
        b = e[0]; g = e[1]; r = e[2];
        break;
    }
    default: {   // B, G, R (and a fourth byte)
        // The step follows the image depth, 3 bytes at 24 bits and 4 at 32; a fourth source byte
        // is ignored.
        const unsigned char* s = row + (size_t)sx * (in.bpp / 8);
        b = s[0]; g = s[1]; r = s[2];
        break;
    }
    }
    d[0] = b;
    d[1] = g;
    d[2] = r;
    // Pixels arriving here were copied without blending, so a 32-bit target marks them opaque.
    if (tbytes == 4)
        d[3] = 0xFF;
}

// Copies pixels one to one, without scaling. The target and the bounds count from the first row
// and column of rows, so an index taken after clipping is a block index.
void XBMP::DrawConvImage(RECT bounds, unsigned char*, unsigned char** rows, RECT dst, RECT src, int mode)
{
    if (!rows || !m_info.rows)
        return;
    // A source starting left of or above the image has no pixels there, so the target start moves
    // along: src.left = -3 shifts dst.left right by 3 and keeps the picture in place.
    if (src.left < 0) { dst.left -= src.left; src.left = 0; }
    if (src.top < 0) { dst.top -= src.top; src.top = 0; }
    if (src.right > m_info.width) src.right = m_info.width;
    if (src.bottom > m_info.height) src.bottom = m_info.height;
    if (!ClipToBounds(bounds, dst, src))
        return;
    // The target pixel size comes from m_nTargetBpp, which has to be set before this call. Any
    // depth other than 24 is treated as 4 bytes per pixel.
    const int tbytes = m_nTargetBpp == 24 ? 3 : 4;
    // PNG-born images key by the image's transparency mode, BMP-born ones by the caller's mode.
    const int keyMode = (m_info.format == XBMP_FMT_RGB) ? m_nTransMode : mode;
    // The smaller extent wins, so where the source ends before the target does, the remaining
    // target pixels stay untouched.
    const int w = dst.right - dst.left < src.right - src.left ? dst.right - dst.left : src.right - src.left;
    const int h = dst.bottom - dst.top < src.bottom - src.top ? dst.bottom - dst.top : src.bottom - src.top;
    for (int y = 0; y < h; ++y) {
        unsigned char* trow = rows[dst.top + y] + (size_t)dst.left * tbytes;
        for (int x = 0; x < w; ++x)
            PutPixel(trow + (size_t)x * tbytes, tbytes, src.left + x, src.top + y, keyMode);
    }
}

// Scales the whole image to the target by picking the nearest lower source pixel, without
// interpolation. The source rectangle is ignored.
void XBMP::StretchImage(RECT bounds, unsigned char*, unsigned char** rows, RECT dst, RECT, int mode)
{
    if (!rows || !m_info.rows)
        return;
    const int tw = dst.right - dst.left, th = dst.bottom - dst.top;
    if (tw <= 0 || th <= 0 || m_info.width <= 0 || m_info.height <= 0)
        return;
    // Steps are 16.16 fixed point, raised by one so that truncation can't hold a column back.
    // Width 2 on 6 columns gives 21845 + 1: column 3 reaches 65538 and source column 1, where 3 *
    // 21845 = 65535 would still read column 0.
    const long long stepx = (long long)m_info.width * 65536 / tw + 1;
    const long long stepy = (long long)m_info.height * 65536 / th + 1;
    const int tbytes = m_nTargetBpp == 24 ? 3 : 4;
    const bool clip = m_clip[2] > m_clip[0] && m_clip[3] > m_clip[1];
    // Only target points inside the bounds are visited: a huge target costs no more than the block.
    const int j0 = dst.top < 0 ? -dst.top : 0, j1 = std::min(th, (int)(bounds.bottom - bounds.top - dst.top));
    const int i0 = dst.left < 0 ? -dst.left : 0, i1 = std::min(tw, (int)(bounds.right - bounds.left - dst.left));
    for (int j = j0; j < j1; ++j) {
        const int ty = dst.top + j;
        const int sy = (int)((j * stepy) >> 16);
        // The raised step can run past the image on large targets: height 1 on 1000 rows steps by
        // 66, and row 999 gives 65934 >> 16 = 1, which is outside.
        if (sy >= m_info.height)
            continue;
        for (int i = i0; i < i1; ++i) {
            const int tx = dst.left + i;
            // The clip is in target coordinates and includes its right and bottom edges, so 0..10
            // lets 11 columns through.
            if (clip && (tx < m_clip[0] || tx > m_clip[2] || ty < m_clip[1] || ty > m_clip[3]))
                continue;
            const int sx = (int)((i * stepx) >> 16);
            if (sx >= m_info.width)
                continue;
            PutPixel(rows[ty] + (size_t)tx * tbytes, tbytes, sx, sy, mode);
        }
    }
}

// Fills the target in nine-patch manner: the parts around a split column and row keep their size,
// and that one column and row are repeated between them. EnlargeAxis works out each axis on its
// own.
void XBMP::EnlargeImage(RECT bounds, unsigned char*, unsigned char** rows, RECT dst, RECT src, int mode)
{
    if (!rows || !m_info.rows)
        return;
    if (src.left < 0) src.left = 0;
    if (src.top < 0) src.top = 0;
    if (src.right > m_info.width) src.right = m_info.width;
    if (src.bottom > m_info.height) src.bottom = m_info.height;
    if (src.right <= src.left || src.bottom <= src.top)
        return;
    // The split is half of the source's right edge, but not before its left edge: a source of 0..9
    // splits at 4.
    int u = src.right / 2 > src.left ? src.right / 2 : src.left;
    int v = src.bottom / 2 > src.top ? src.bottom / 2 : src.top;
    if (u > src.right - 1) u = src.right - 1;
    if (v > src.bottom - 1) v = src.bottom - 1;
    const int tw = dst.right - dst.left, th = dst.bottom - dst.top;
    const int tbytes = m_nTargetBpp == 24 ? 3 : 4;
    const int keyMode = (m_info.format == XBMP_FMT_RGB) ? m_nTransMode : mode;
    // Loop limits are offsets from the target's own start, so EnlargeAxis still sees the full size
    // when the target is partly outside the bounds.
    const int j0 = std::max(0, (int)(bounds.top - dst.top)), j1 = std::min(th, (int)(bounds.bottom - dst.top));
    const int i0 = std::max(0, (int)(bounds.left - dst.left)), i1 = std::min(tw, (int)(bounds.right - dst.left));
    for (int j = j0; j < j1; ++j) {
        const int sy = EnlargeAxis(j, th, src.top, src.bottom, v);
        const int ty = dst.top + j;
        for (int i = i0; i < i1; ++i) {
            const int tx = dst.left + i;
            const int sx = EnlargeAxis(i, tw, src.left, src.right, u);
            if (sx < src.left || sx >= src.right || sy < src.top || sy >= src.bottom)
                continue;
            PutPixel(rows[ty] + (size_t)tx * tbytes, tbytes, sx, sy, keyMode);
        }
    }
}

int XBMP::draw(XDC* dc, POINT pt, int sx, int sy, int mode, int w, int h)
{
    return draw(dc, pt.x, pt.y, sx, sy, mode, w, h);
}

// Loads the image on demand, then chooses the route: decoded rows are written straight into the
// context's block, while images held as handles go through GDI. On the decoded route sx and sy are
// pixel offsets into the image.
int XBMP::draw(XDC* dc, int x, int y, int sx, int sy, int mode, int w, int h)
{
    if (!dc || !loadBitmap())
        return 0;
    if (!m_info.rows)
        return drawWithGdi(dc, x, y, sx, sy, mode, w, h);
    // A width or height of 0 stands for the cell size.
    const int tw = w ? w : m_nUnitX;
    const int th = h ? h : m_nUnitY;
    RECT dst = {x, y, x + tw, y + th};
    int ox = sx, oy = sy;
    // This type reshapes the offsets before the nine-patch. A positive sx becomes half a cell, and
    // a positive sy is scaled by its share of sy + h: sy = 10 with h = 30 and a cell 20 high gives
    // 10 / 40 * 20 = 5.
    if (m_nStretchType == 1) {
        if (ox > 0)
            ox = m_nUnitX / 2;
        if (oy > 0) {
            oy = (int)((double)sy / (double)(sy + h) * m_nUnitY);
            if (oy < 0)
                oy = 0;
        }
    }
    RECT src = {ox, oy, ox + m_nUnitX < m_info.width ? ox + m_nUnitX : m_info.width,
                oy + m_nUnitY < m_info.height ? oy + m_nUnitY : m_info.height};
    if (tw <= 0 || th <= 0)
        return 0;
    // Must come before the converters below, which take the target pixel size from this field.
    m_nTargetBpp = dc->GetBpp();
    unsigned char** rows = dc->GetRows();
    if (!rows)
        return 0;   // a context without a block cannot take decoded pixels
    const RECT& a = dc->GetArea();
    // Only the size of the area is used, because the rows are indexed from 0.
    RECT bounds = {0, 0, a.right - a.left, a.bottom - a.top};
    // A target of exactly one cell is copied plainly whatever the stretch type. Otherwise -1 draws
    // at the size left of the image after sx and sy, ignoring w and h; 0 scales the whole image; 1
    // enlarges the cell; other types, such as the 2 set by drawExpantion_X, copy unscaled and cut
    // to the smaller size.
    if (tw == m_nUnitX && th == m_nUnitY) {
        DrawConvImage(bounds, dc->GetBits(), rows, dst, src, mode);
    } else if (m_nStretchType == -1) {
        RECT big = {x, y, x + m_info.width - sx, y + m_info.height - sy};
        EnlargeImage(bounds, dc->GetBits(), rows, big, src, mode);
    } else if (m_nStretchType == 0) {
        StretchImage(bounds, dc->GetBits(), rows, dst, src, mode);
    } else if (m_nStretchType == 1) {
        EnlargeImage(bounds, dc->GetBits(), rows, dst, src, mode);
    } else {
        DrawConvImage(bounds, dc->GetBits(), rows, dst, src, mode);
    }
    return 1;
}

// Here sx and sy count cells, not pixels: with a cell 16 wide, sx = 2 starts at column 32.
int XBMP::drawWithGdi(XDC* dc, int x, int y, int sx, int sy, int mode, int w, int h)
{
    HDC hdc = dc->GetSafeHdc();
    if (!hdc)
        return 0;
    if (m_info.hIcon) {
        DrawIconEx(hdc, x, y, m_info.hIcon, w, h, 0, nullptr, DI_NORMAL);
        return 1;
    }
    if (!m_info.hBitmap)
        return 0;
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, m_info.hBitmap);
    // Selection fails, for example, while the bitmap is selected into another device context.
    if (!old) {
        DeleteDC(mem);
        return 0;
    }
    // Has to be noted before the defaults are filled in, since the opaque copy at the end depends
    // on whether the caller gave a size.
    const bool callerSize = w || h;
    if (!w) w = m_nUnitX;
    if (!h) h = m_nUnitY;
    const int cx = m_nUnitX * sx, cy = m_nUnitY * sy;
    // This mode drops surplus lines instead of combining them, so stretching makes no mixed
    // colours.
    SetStretchBltMode(hdc, COLORONCOLOR);
    auto copyCell = [&](HDC target, int tx, int ty, DWORD rop) {
        if (w == m_nUnitX && h == m_nUnitY)
            BitBlt(target, tx, ty, w, h, mem, cx, cy, rop);
        else
            StretchBlt(target, tx, ty, w, h, mem, cx, cy, m_nUnitX, m_nUnitY, rop);
    };
    if (mode == 1 || mode == 2 || mode == 3) {
        // Mask: 1 where the cell shows the key colour.
        HDC maskDC = CreateCompatibleDC(hdc);
        HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
        HGDIOBJ maskOld = SelectObject(maskDC, mask);
        // When GDI copies colour to monochrome, pixels equal to the source context's background
        // colour become 1 and the others 0. Setting the key colour as background therefore builds
        // the mask.
        COLORREF bk = SetBkColor(mem, m_clrTransparent);
        SetStretchBltMode(maskDC, COLORONCOLOR);
        copyCell(maskDC, 0, 0, SRCCOPY);
        SetBkColor(mem, bk);
        HDC capDC = nullptr;
        HBITMAP capOld = nullptr, cap = nullptr;
        void* capBits = nullptr;
        HDC srcDC = mem;
        int srcX = cx, srcY = cy;
        if (mode == 2 || mode == 3) {
            cap = XDC::capture(capDC, mem, cx, cy, w, h, &capBits, capOld, m_nUnitX, m_nUnitY);
            // If the capture fails, srcDC stays the original and the cell is still drawn keyed,
            // just without the blend or grey effect.
            if (cap && capBits) {
                unsigned char* p = static_cast<unsigned char*>(capBits);
                const size_t n = (size_t)w * h * 4;
                if (mode == 2) {
                    HDC backDC = nullptr;
                    HBITMAP backOld = nullptr;
                    void* backBits = nullptr;
                    HBITMAP back = XDC::capture(backDC, hdc, x, y, w, h, &backBits, backOld, 0, 0);
                    if (back && backBits) {
                        const unsigned char* q = static_cast<unsigned char*>(backBits);
                        // Averages the cell with what the target already shows, byte by byte, each
                        // side halved first so that the sum fits.
                        for (size_t i = 0; i < n; ++i)
                            p[i] = (unsigned char)(p[i] / 2 + q[i] / 2);
                    }
                    if (backDC) { SelectObject(backDC, backOld); DeleteDC(backDC); }
                    if (back) DeleteObject(back);
                } else {
                    for (size_t i = 0; i < n; i += 4) {
                        // Grey is the mean of green and red with blue left out: bytes 50, 100, 200
                        // all become 150.
                        const unsigned char grey = (unsigned char)((p[i + 1] + p[i + 2]) / 2);
                        p[i] = p[i + 1] = p[i + 2] = grey;
                    }
                }
                srcDC = capDC;
                srcX = 0;
                srcY = 0;
            }
        }
        // Copying the mask to a colour target paints 1 bits in the background colour and 0 bits in
        // the text colour. White and black make the AND keep key pixels and clear the others.
        COLORREF obk = SetBkColor(hdc, RGB(255, 255, 255));
        COLORREF otx = SetTextColor(hdc, RGB(0, 0, 0));
        if (srcDC == mem) {
            // XOR, AND, XOR: under the key colour the two XORs cancel and the target returns,
            // while elsewhere the AND clears to 0 and the second XOR leaves the source pixel.
            copyCell(hdc, x, y, SRCINVERT);
            BitBlt(hdc, x, y, w, h, maskDC, 0, 0, SRCAND);
            copyCell(hdc, x, y, SRCINVERT);
        } else {
            BitBlt(hdc, x, y, w, h, srcDC, srcX, srcY, SRCINVERT);
            BitBlt(hdc, x, y, w, h, maskDC, 0, 0, SRCAND);
            BitBlt(hdc, x, y, w, h, srcDC, srcX, srcY, SRCINVERT);
        }
        SetBkColor(hdc, obk);
        SetTextColor(hdc, otx);
        // The captured bitmap is selected out first, because GDI doesn't delete one that is still
        // selected.
        if (capDC) { SelectObject(capDC, capOld); DeleteDC(capDC); }
        if (cap) DeleteObject(cap);
        SelectObject(maskDC, maskOld);
        DeleteObject(mask);
        DeleteDC(maskDC);
    } else if (callerSize) {
        StretchBlt(hdc, x, y, w, h, mem, cx, cy, m_nUnitX, m_nUnitY, SRCCOPY);
    } else {
        BitBlt(hdc, x, y, m_nUnitX, m_nUnitY, mem, cx, cy, SRCCOPY);
    }
    // Frees the image's bitmap for the next drawing, as a bitmap can be selected into just one
    // context at a time.
    SelectObject(mem, old);
    DeleteDC(mem);
    return 1;
}

int XBMP::draw_X(XDC* dc, const POINT& pt, int sx, int sy, int w, int h)
{
    return draw_X(dc, pt.x, pt.y, sx, sy, w, h);
}

// Returns 1 whatever the drawing call reported, so callers can't detect a failure from it.
int XBMP::draw_X(XDC* dc, int x, int y, int sx, int sy, int w, int h)
{
    // With a frame width of 60, sx = 50 and w = 20 leave 10 columns, and sx = 60 draws nothing.
    // The cut comes first so that each route below receives the reduced width.
    if (m_nFrameWidth > 0 && w > 0) {
        if (sx >= m_nFrameWidth)
            return 1;
        if (sx + w > m_nFrameWidth)
            w = m_nFrameWidth - sx;
    }
    // Tiled expansion takes precedence over horizontal expansion, which falls back to the plain
    // draw when it returns 0.
    if (m_bExpantion && w && h)
        drawExpantion_X(dc, x, y, w, h, sx, sy);
    else if (m_nHoriExpandWidth > 0 && w > 0 && h > 0 && drawHoriExpand(dc, x, y, sx, sy, w, h))
        ;
    else
        draw(dc, x, y, sx, sy, m_nTransMode, w, h);
    return 1;
}

// The cell [0, U) drawn E = m_nHoriExpandWidth wide: [0, c) and [U - c, U) as
// they are at both ends, [c, U - c) stretched between them; only the columns
// [sx, sx + w) of the expanded picture are drawn, at x, rows from sy as they
// are. 0 when the cell cannot be expanded (too narrow, or already that wide):
// the caller draws it plainly.
int XBMP::drawHoriExpand(XDC* dc, int x, int y, int sx, int sy, int w, int h)
{
    if (!dc || !loadBitmap())
        return 0;
    const int U = m_nUnitX > 0 ? m_nUnitX : m_info.width;
    const int E = m_nHoriExpandWidth;
    // With U = 30 and E = 100 the ends are 10 wide, and a middle of 10 columns is spread over 80.
    const int c = U / 3 > 0 ? U / 3 : 1;
    const int mid = U - 2 * c, midE = E - 2 * c;
    if (E == U || mid <= 0 || midE <= 0 || U > m_info.width)
        return 0;
    // The source column of expanded column e.
    auto sourceX = [&](int e) {
        if (e < c)
            return e;
        if (e >= E - c)
            return U - (E - e);
        return c + (int)((long long)(e - c) * mid / midE);
    };
    const int rowsAvail = m_info.height - sy;
    const int hh = h < rowsAvail ? h : rowsAvail;
    // Returning 1 here means nothing to draw; a 0 would send draw_X on to the plain draw.
    if (hh <= 0)
        return 1;
    if (m_info.rows) {
        unsigned char** rows = dc->GetRows();
        if (!rows)
            return 1;
        m_nTargetBpp = dc->GetBpp();
        const int tbytes = m_nTargetBpp == 24 ? 3 : 4;
        const RECT& a = dc->GetArea();
        const int bw = a.right - a.left, bh = a.bottom - a.top;
        const bool clip = m_clip[2] > m_clip[0] && m_clip[3] > m_clip[1];
        for (int i = 0; i < w; ++i) {
            const int e = sx + i, tx = x + i;
            // Columns outside the expanded picture or the block are skipped, so sourceX receives
            // just 0..E-1.
            if (e < 0 || e >= E || tx < 0 || tx >= bw)
                continue;
            const int srcX = sourceX(e);
            for (int j = 0; j < hh; ++j) {
                const int ty = y + j;
                if (ty < 0 || ty >= bh)
                    continue;
                if (clip && (tx < m_clip[0] || tx > m_clip[2] || ty < m_clip[1] || ty > m_clip[3]))
                    continue;
                PutPixel(rows[ty] + (size_t)tx * tbytes, tbytes, srcX, sy + j, m_nTransMode);
            }
        }
        return 1;
    }
    if (!m_info.hBitmap || !dc->GetSafeHdc())
        return 0;
    HDC hdc = dc->GetSafeHdc();
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, m_info.hBitmap);
    SetStretchBltMode(hdc, COLORONCOLOR);
    // The two ends and the middle as target start, target width, source start and source width.
    struct Part { int dst, dstW, src, srcW; } parts[3] = {{0, c, 0, c}, {c, midE, c, mid}, {E - c, c, U - c, c}};
    for (const Part& p : parts) {
        // Each part is cut to the window first. For sx = 50 and w = 20 in the example, the middle
        // covers 50..70 and reads source columns 15 to 17, so sw is 3.
        const int q0 = p.dst > sx ? p.dst : sx;
        const int q1 = p.dst + p.dstW < sx + w ? p.dst + p.dstW : sx + w;
        if (q1 <= q0)
            continue;
        const int s0 = sourceX(q0);
        int sw = sourceX(q1 - 1) - s0 + 1;
        StretchBlt(hdc, x + (q0 - sx), y, q1 - q0, hh, mem, s0, sy, sw, hh, SRCCOPY);
    }
    SelectObject(mem, old);
    DeleteDC(mem);
    return 1;
}

// Tiles a cell over the target, splitting it into thirds along each axis whose size differs from
// the cell. It changes the unit sizes and stretch type for the nested draw() calls and puts them
// back at the end, so an early exit added between would leave the image altered.
int XBMP::drawExpantion_X(XDC* dc, int x, int y, int w, int h, int col, int row)
{
    if (!dc || !loadBitmap())
        return 0;
    if (!w) w = m_nUnitX;
    if (!h) h = m_nUnitY;
    const int savedX = m_nUnitX, savedY = m_nUnitY;
    const bool wDiff = w != m_nUnitX, hDiff = h != m_nUnitY;
    if (!wDiff && !hDiff) {
        // The plain cell: no expansion for this call.
        m_bExpantion = 0;
        draw(dc, x, y, col * m_nUnitX, row * m_nUnitY, m_nTransMode, w, h);
        m_bExpantion = 1;
        return 1;
    }
    int ux = wDiff ? (m_nUnitX / 3 > 0 ? m_nUnitX / 3 : 1) : m_nUnitX;
    int uy = hDiff ? (m_nUnitY / 3 > 0 ? m_nUnitY / 3 : 1) : m_nUnitY;
    // Rounded up so that the tiles cover the target: 25 wide with tiles of 8 needs 4.
    const int nx = (w + ux - 1) / ux, ny = (h + uy - 1) / uy;
    m_nUnitX = ux;
    m_nUnitY = uy;
    const int saveStretch = m_nStretchType;
    m_nStretchType = 2;   // tiles are drawn unscaled
    // Only tiles that can reach the context's area are visited (plus the last
    // two, which are placed from the far end): a huge target cannot stall painting.
    const RECT& area = dc->GetArea();
    const std::vector<int> js = VisibleTiles(ny, y, uy, area.top, area.bottom);
    const std::vector<int> is = VisibleTiles(nx, x, ux, area.left, area.right);
    for (int j : js) {
        // Selects the third to show: 0 leading, 1 middle, 2 trailing. An axis that isn't split, or
        // whose tiles are one pixel, stays at 0.
        const int l = (uy == 1 || !hDiff) ? 0 : (j == 0 ? 0 : (j == ny - 1 ? 2 : 1));
        int ty = y + j * uy;
        int th = uy;
        if (ny > 2 && j == ny - 2 && y + (ny - 1) * uy + uy > y + h)
            th = (y + h - uy) - ty;
        if (j == ny - 1 && ny > 1)
            ty = y + h - uy;
        for (int i : is) {
            const int k = (ux == 1 || !wDiff) ? 0 : (i == 0 ? 0 : (i == nx - 1 ? 2 : 1));
            int tx = x + i * ux;
            int tw = ux;
            // The last tile is aligned to the far edge, so the one before it is shortened to meet
            // it. At x = 0, w = 25 and tiles of 8, the last starts at 17 and the tile at 16 is 1
            // wide.
            if (nx > 2 && i == nx - 2 && x + (nx - 1) * ux + ux > x + w)
                tw = (x + w - ux) - tx;
            if (i == nx - 1 && nx > 1)
                tx = x + w - ux;
            if (tw <= 0 || th <= 0)
                continue;
            // On a split axis each cell spans three tiles: col 2, k 1 and ux 8 give (6 + 1) * 8 =
            // 56, the middle third of the cell starting at 48.
            const int cellX = wDiff ? (col * 3 + k) * ux : col * ux;
            const int cellY = hDiff ? (row * 3 + l) * uy : row * uy;
            draw(dc, tx, ty, cellX, cellY, m_nTransMode, tw, th);
        }
    }
    m_nStretchType = saveStretch;
    m_nUnitX = savedX;
    m_nUnitY = savedY;
    return 1;
}

int XBMP::drawExpantion(XDC* dc, POINT pt, SIZE size, int mode)
{
    RECT rc = {pt.x, pt.y, pt.x + size.cx, pt.y + size.cy};
    return drawExpantion(dc, &rc, mode);
}

int XBMP::drawExpantion(XDC* dc, RECT* rc, int mode)
{
    if (!rc || !loadBitmap())
        return 0;
    // An image of a single cell has no border pieces; it is drawn once at its own size and rc
    // gives just the position.
    if (m_info.width == m_nUnitX && m_info.height == m_nUnitY)
        return draw(dc, rc->left, rc->top, 0, 0, mode, m_nUnitX, m_nUnitY);
    const int W = rc->right - rc->left, H = rc->bottom - rc->top;
    // The middle takes what the two outer pieces leave: a height of 100 with a unit of 10 leaves
    // 80.
    const int heights[3] = {m_nUnitY, H - 2 * m_nUnitY, m_nUnitY};
    const int widths[3] = {m_nUnitX, W - 2 * m_nUnitX, m_nUnitX};
    const int cols = m_info.width == m_nUnitX ? 1 : 3;
    const int rowsN = m_info.height == m_nUnitY ? 1 : 3;
    int y = rc->top;
    for (int i = 0; i < 3; ++i) {
        int x = rc->left;
        for (int j = 0; j < cols; ++j) {
            if (i < rowsN || rowsN == 3) {
                // Outer pieces pass 0, which draw() turns into the cell size; the middle passes
                // its computed size.
                const int cw = (j == 1) ? widths[j] : 0;
                const int ch = (i == 1) ? heights[i] : 0;
                if (widths[j] > 0 && heights[i] > 0)
                    draw(dc, x, y, j, rowsN == 1 ? 0 : i, mode, cols == 1 ? W : cw, ch);
            }
            // Advances even when the middle was skipped. With W = 15 and a unit of 10 the middle
            // is -5, so the last piece starts at 5 and still ends at 15.
            x += widths[j];
        }
        y += heights[i];
    }
    return 1;
}

int XBMP::HoriExpantion(XDC* dc, RECT* rc, int mode)
{
    if (!rc)
        return 0;
    if (!loadBitmap())
        return 1;
    const int W = rc->right - rc->left, H = rc->bottom - rc->top;
    // The same three-part split as in drawExpantion, along one row and with the full height handed
    // to each piece. A middle of zero or less isn't drawn but still moves x, which keeps the right
    // piece at the right edge.
    const int widths[3] = {m_nUnitX, W - 2 * m_nUnitX, m_nUnitX};
    int x = rc->left;
    for (int j = 0; j < 3; ++j) {
        if (widths[j] > 0)
            draw(dc, x, rc->top, j, 0, mode, widths[j], H);
        x += widths[j];
    }
    return 1;
}

int XBMP::drawImage(XDC* dc, int x, int y, int w, int h, int mode, int sx, int sy)
{
    if (!dc || !loadBitmap())
        return 0;
    if (!m_info.rows)
        return drawImage(dc->GetSafeHdc(), x, y, w, h, mode, sx, sy);
    if (!w) w = m_info.width;
    if (!h) h = m_info.height;
    // The part beyond the left or top edge is taken off the size and skipped in the source: x = -5
    // starts 5 columns further in and draws 5 fewer. This has to precede the building of both
    // rectangles.
    if (x < 0) { sx -= x; w += x; x = 0; }
    if (y < 0) { sy -= y; h += y; y = 0; }
    RECT dst = {x, y, x + w, y + h};
    RECT src = {sx, sy, sx + w, sy + h};
    m_nTargetBpp = dc->GetBpp();
    const RECT& a = dc->GetArea();
    RECT bounds = {0, 0, a.right - a.left, a.bottom - a.top};
    DrawConvImage(bounds, dc->GetBits(), dc->GetRows(), dst, src, mode);
    return 1;
}

// Doesn't load the image itself; until a bitmap handle is present it returns 0.
int XBMP::drawImage(HDC hdc, int x, int y, int w, int h, int mode, int sx, int sy)
{
    if (!hdc || !m_info.hBitmap)
        return 0;
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, m_info.hBitmap);
    if (!old) {
        DeleteDC(mem);
        return 0;
    }
    // A size of 0 means the rest of the image from sx or sy, and larger sizes are cut to that
    // rest.
    if (!w || w > m_info.width - sx) w = m_info.width - sx;
    if (!h || h > m_info.height - sy) h = m_info.height - sy;
    if (mode == 1) {
        TransparentBlt(hdc, x, y, w, h, mem, sx, sy, w, h, m_clrTransparent);
    } else {
        BitBlt(hdc, x, y, w, h, mem, sx, sy, SRCCOPY);
    }
    SelectObject(mem, old);
    DeleteDC(mem);
    return 1;
}

// Draws into a caller's buffer without a context. Neither the loading nor the target depth is
// handled here: the rows must already be decoded and m_nTargetBpp set to match the buffer.
int XBMP::drawDirect(unsigned char* bits, unsigned char** rows, int bufW, int bufH, RECT dst, int mode, int sx, int sy)
{
    if (!m_info.rows || !rows)
        return 0;
    if (dst.left < 0) { sx -= dst.left; dst.left = 0; }
    if (dst.top < 0) { sy -= dst.top; dst.top = 0; }
    if (dst.left >= bufW || dst.top >= bufH)
        return 0;
    if (dst.right > bufW) dst.right = bufW - 1;
    if (dst.bottom > bufH) dst.bottom = bufH - 1;
    // Built after the target was cut, so that both have the same size before the image edge limits
    // the source.
    RECT src = {sx, sy, sx + (dst.right - dst.left), sy + (dst.bottom - dst.top)};
    if (src.right > m_info.width) src.right = m_info.width;
    if (src.bottom > m_info.height) src.bottom = m_info.height;
    RECT bounds = {0, 0, bufW, bufH};
    DrawConvImage(bounds, bits, rows, dst, src, mode);
    return 1;
}

int XBMP::drawDirect(unsigned char* bits, unsigned char** rows, int bufW, int bufH, int x, int y, int col, int row,
                     int mode, int w, int h)
{
    if (!w) w = m_nUnitX;
    if (!h) h = m_nUnitY;
    RECT dst = {x, y, x + w, y + h};
    // Col and row count cells and become pixel offsets here: col 2 with a unit of 16 starts at 32.
    return drawDirect(bits, rows, bufW, bufH, dst, mode, col * m_nUnitX, row * m_nUnitY);
}
