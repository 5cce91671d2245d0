// XDC: life cycle, state, GDI text and shapes, blits.
#include "draw/XDC.h"

#include <cstdlib>
#include <cstring>

#include "image/XBmpInfo.h"
#include "draw/XDCAgg.h"
#include "draw/XFont.h"

// Wraps a device context for drawing and supplies the GDI part of the work: text, fills, frames,
// progress bars and blits. Each start variant goes through bindDC, which selects a stock pen and
// brush and remembers what they replaced; end() puts those back, and endDIB() also releases the
// memory DC and bitmap that startDIB made. The starts that take pixel memory also attach it to the
// AGG buffer, so GDI calls and AGG shapes can work on the same picture. Fonts follow the same
// borrow and give back pattern through setFont. The pen-end strip is static, shared by all
// contexts, and has its own init and erase pair.
HBITMAP XDC::s_penEnd = nullptr;
HDC XDC::s_penEndDC = nullptr;
HBITMAP XDC::s_penEndOld = nullptr;

// Built on the first call and then shared, so whatever one shape leaves in the rasterizer is still
// there for the next user until it is reset.
agg::rasterizer_scanline_aa<>& XdcRasterizer()
{
    static agg::rasterizer_scanline_aa<> ras;
    return ras;
}

agg::scanline_p8& XdcScanlineP8()
{
    static agg::scanline_p8 sl;
    return sl;
}

agg::scanline_bin& XdcScanlineBin()
{
    static agg::scanline_bin sl;
    return sl;
}

namespace {

// Header of every DIB section the context makes: 32-bit, bottom-up.
void FillDibHeader(BITMAPINFOHEADER& h, int width, int height)
{
    memset(&h, 0, sizeof(h));
    h.biSize = 44;   // the historical size field; GDI accepts any size >= 40
    h.biWidth = width;
    // A positive height makes the DIB bottom-up: the first row in memory is the lowest on screen.
    // The negative stride in attachBlock relies on the same layout.
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    h.biXPelsPerMeter = 1;
    h.biYPelsPerMeter = 1;
}

// The caller owns the returned bitmap. The pixel memory handed out through bits belongs to the
// bitmap and goes away when it is deleted. Returns null on failure.
HBITMAP CreateDib32(HDC dc, int width, int height, void** bits)
{
    // 44 bytes leave room for the header size field above.
    struct { BITMAPINFOHEADER h; DWORD pad; } bi;
    FillDibHeader(bi.h, width, height);
    bi.pad = 0;
    return CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, bits, nullptr, 0);
}

}  // namespace

XDC::XDC()
    : m_hDC(nullptr), m_rcArea{0, 0, 0, 0}, m_nRowLen(0), m_clrBk(), m_nCurTextSize(10), m_clrText(),
      m_nPenWidth(0), m_clrPen(), m_clrDefFill(), m_hOldPen(nullptr), m_hOldBrush(nullptr),
      m_hClipRgn(nullptr), m_pFont(nullptr), m_nBpp(32), m_hDIB(nullptr), m_hOldBmp(nullptr),
      m_pBits(nullptr), m_ppRows(nullptr), m_pAgg(new XDCAggBundle), m_nTextFix(1), m_hTextDC(nullptr),
      m_hTextBmp(nullptr), m_hTextOldBmp(nullptr), m_nTextW(0), m_nTextH(0), m_hSavedFont(nullptr)
{
    // An empty 10 x 10 buffer without memory until a block is attached; the
    // AGG operations refuse to draw while no block is attached.
    m_pAgg->rbuf.attach(nullptr, 10, 10, 40);
}

// Ends only a startDIB session that is still open. After the other starts the caller must have
// called end(), because the row table and the DC's pen, brush and font are not given back here.
XDC::~XDC()
{
    if (m_hDIB)
        endDIB();
    delete m_pAgg;
    if (m_hTextDC) {
        // GDI does not delete a bitmap that is still selected into a DC, so the surface's first
        // bitmap goes back in before both are deleted.
        SelectObject(m_hTextDC, m_hTextOldBmp);
        DeleteDC(m_hTextDC);
    }
    if (m_hTextBmp)
        DeleteObject(m_hTextBmp);
}

// Common part of all starts. The pen record, font and clip state begin afresh, while the text and
// background colours recorded in the object carry over from an earlier session.
void XDC::bindDC(HDC hdc, const RECT& area)
{
    m_hDC = hdc;
    m_rcArea = area;
    m_pFont = nullptr;
    m_hSavedFont = nullptr;
    m_hClipRgn = nullptr;
    m_nPenWidth = 0;
    m_clrPen = XCOLOR();
    SetBkMode(hdc, TRANSPARENT);
    m_hOldPen = SelectObject(hdc, GetStockObject(BLACK_PEN));
    // SelectObject returns null on failure. A stock handle stands in so that end() has something
    // valid to select.
    if (!m_hOldPen)
        m_hOldPen = GetStockObject(NULL_PEN);
    m_hOldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
    if (!m_hOldBrush)
        m_hOldBrush = GetStockObject(NULL_BRUSH);
}

void XDC::attachBlock(unsigned char* bits, int width, int height)
{
    // Negative stride: AGG row 0 is the last row in memory, the top row of a
    // bottom-up DIB.
    m_pAgg->rbuf.attach(bits, width, height, -4 * width);
    m_pAgg->pixf.attach(m_pAgg->rbuf);
    // The clip box still has the size of the previous buffer; without this reset AGG would go on
    // clipping to the old dimensions.
    m_pAgg->base.reset_clipping(true);
    m_pBits = bits;
}

void XDC::start(HDC hdc, RECT* area)
{
    // Without an area the context gets an empty rectangle, so clear() fills nothing and the
    // scrolled path of drawText returns early.
    RECT rc = area ? *area : RECT{0, 0, 0, 0};
    m_hDIB = nullptr;
    m_pBits = nullptr;
    m_ppRows = nullptr;
    bindDC(hdc, rc);
}

void XDC::start(HDC hdc, unsigned char* bits, unsigned char** rows, SIZE size)
{
    m_hDIB = nullptr;
    bindDC(hdc, RECT{0, 0, size.cx, size.cy});
    attachBlock(bits, size.cx, size.cy);
    // The table must come from malloc, because end() releases it with free().
    m_ppRows = rows;   // handed over: freed by end()
    m_nRowLen = RES_GetStride(size.cx, m_nBpp);
}

void XDC::start(HDC hdc, unsigned char* bits, unsigned short bpp, SIZE& size)
{
    m_hDIB = nullptr;
    bindDC(hdc, RECT{0, 0, size.cx, size.cy});
    attachBlock(bits, size.cx, size.cy);
    m_nBpp = bpp;
    m_nRowLen = RES_GetStride(size.cx, bpp);
    m_ppRows = nullptr;
    if (size.cy > 0) {
        m_ppRows = static_cast<unsigned char**>(malloc(sizeof(unsigned char*) * size.cy));
        if (m_ppRows) {
            // Entry k is display row k counted from the top. With 3 rows of 40 bytes, entry 0
            // points to bits + 80 and entry 2 to bits.
            for (int k = 0; k < size.cy; ++k)
                m_ppRows[k] = bits + (size_t)(size.cy - 1 - k) * m_nRowLen;
        }
    }
}

// Draws into a bitmap of its own. On failure it returns 0, frees what it made and leaves the
// members as they were, so there is nothing to pair with endDIB(). On success m_hDC is a memory DC
// that this object owns.
int XDC::startDIB(HDC hdc, int width, int height)
{
    HDC mem = CreateCompatibleDC(hdc);
    if (!mem)
        return 0;
    void* bits = nullptr;
    HBITMAP dib = CreateDib32(hdc, width, height, &bits);
    if (!dib) {
        DeleteDC(mem);
        return 0;
    }
    m_hOldBmp = static_cast<HBITMAP>(SelectObject(mem, dib));
    RECT rc = {0, 0, width, height};
    m_pBits = nullptr;
    m_ppRows = nullptr;
    bindDC(mem, rc);
    m_hDIB = dib;
    (void)bits;   // GDI operations only: the AGG paths need start() on a block
    return 1;
}

// The members m_hDC, m_hOldPen and m_hOldBrush stay set, since endDIB() still needs the DC
// afterwards. A second call finds the old pen and brush already selected and deletes nothing.
void XDC::end()
{
    if (m_hDC) {
        // Whatever pen is selected at this point is deleted, including one the caller selected
        // into the DC, so such a pen must not be used or deleted again. The brush below is treated
        // the same way.
        HGDIOBJ cur = SelectObject(m_hDC, m_hOldPen);
        if (cur && cur != m_hOldPen)
            DeleteObject(cur);
        cur = SelectObject(m_hDC, m_hOldBrush);
        if (cur && cur != m_hOldBrush)
            DeleteObject(cur);
    }
    setFont(nullptr);
    if (m_hClipRgn) {
        if (m_hDC)
            SelectClipRgn(m_hDC, nullptr);
        DeleteObject(m_hClipRgn);
        m_hClipRgn = nullptr;
    }
    free(m_ppRows);
    m_ppRows = nullptr;
}

void XDC::endDIB()
{
    // Must come first, as it restores pen, brush and font on a live DC. Then the bitmap is
    // deselected, the DC deleted, and the bitmap, now free of any DC, deleted last.
    end();
    if (m_hDC) {
        SelectObject(m_hDC, m_hOldBmp);
        DeleteDC(m_hDC);
    }
    if (m_hDIB)
        DeleteObject(m_hDIB);
    m_hDC = nullptr;
    m_hDIB = nullptr;
    m_hOldBmp = nullptr;
}

// Returns the previous XFONT, or null if none was set. Passing null gives the DC back the font it
// had before the first setFont: after A, then B, then null, the original font is selected again,
// not A.
XFONT* XDC::setFont(XFONT* font)
{
    XFONT* prev = m_pFont;
    if (font) {
        HGDIOBJ old = SelectObject(m_hDC, font->GetFont());
        // Only the first replaced font is the DC's own; later ones are handles of earlier XFONT
        // objects and must not overwrite it.
        if (!m_hSavedFont)
            m_hSavedFont = static_cast<HFONT>(old);
    } else if (m_hSavedFont) {
        SelectObject(m_hDC, m_hSavedFont);
        m_hSavedFont = nullptr;
    }
    m_pFont = font;
    return prev;
}

// Only records width and colour; the style is ignored and no GDI pen is selected. Shapes drawn by
// GDI, such as RoundRect, keep using the pen in the DC.
void XDC::setPen(int, int width, XCOLOR color)
{
    m_nPenWidth = width;
    m_clrPen = color;
}

XCOLOR XDC::setTextColor(XCOLOR color)
{
    m_clrText = color;
    COLORREF prev = SetTextColor(m_hDC, color.cref());
    // A COLORREF has 0 in its top byte, which would read as a fully transparent alpha, so alpha is
    // set to 255 by hand.
    XCOLOR out = XCOLOR::FromValue(prev);
    out.a = 0xFF;
    return out;
}

XCOLOR XDC::getTextColor()
{
    XCOLOR out = XCOLOR::FromValue(GetTextColor(m_hDC));
    out.a = 0xFF;
    return out;
}

XCOLOR XDC::setBkColor(XCOLOR color)
{
    XCOLOR prev = m_clrBk;
    m_clrBk = color;
    return prev;
}

XCOLOR XDC::getBkColor()
{
    return m_clrBk;
}

int XDC::setBkMode(int mode)
{
    return SetBkMode(m_hDC, mode);
}

void XDC::setStockObject(int object)
{
    // The object that was replaced is deleted, so a caller that had selected its own must not use
    // that handle afterwards.
    HGDIOBJ old = SelectObject(m_hDC, GetStockObject(object));
    if (old)
        DeleteObject(old);   // stock objects ignore deletion
}

// Limits AGG output only; GDI text and fills ignore this box. As the corners are inclusive, 10,
// 10, 19, 19 leaves 10 x 10 pixels, whereas a GDI fill of that rectangle covers 9 x 9.
void XDC::clipRgn(RECT* rc)
{
    // Both corners inclusive; AGG intersects with the buffer and leaves
    // nothing drawable when the intersection is empty.
    if (rc)
        m_pAgg->base.clip_box(rc->left, rc->top, rc->right, rc->bottom);
    else
        m_pAgg->base.clip_box(0, 0, 0, 0);
}

int XDC::getCurrentTextSize()
{
    return m_nCurTextSize;
}

// ---- text ----

int XDC::drawTextW(const wchar_t* text, int len, RECT* rc, UINT format)
{
    return DrawTextW(m_hDC, text, len, rc, format);
}

int XDC::drawText(int&, const wchar_t* text, int len, RECT* rc, UINT format)
{
    return text ? DrawTextW(m_hDC, text, len, rc, format) : 0;
}

// Returns DrawText's result on the direct path, but len, unchanged even if negative, on the
// scrolled path. For a rectangle 100 wide and 20 high with x = 30 and y = 0, the text is laid out
// 130 wide on the private surface and columns 30 to 129 are shown, so it appears moved 30 pixels
// to the left.
int XDC::drawText(const wchar_t* text, int len, RECT* rc, UINT format, int x, int y)
{
    if (!text)
        return 0;
    if (!m_nTextFix || (x <= 0 && y <= 0) || !rc)
        return DrawTextW(m_hDC, text, len, rc, format);

    // The text is laid out from the surface's origin and the rectangle shows
    // it from (x, y) on: labels with revolving text scroll this way.
    int wx = x + (rc->right - rc->left);
    int wy = y + (rc->bottom - rc->top);
    // The layout never extends past the context's area, which also bounds how large the private
    // surface can grow.
    if (wx > m_rcArea.right) wx = m_rcArea.right;
    if (wy > m_rcArea.bottom) wy = m_rcArea.bottom;
    if (wx <= 0 || wy <= 0)
        return len;

    HDC screen = nullptr;
    if (!m_hTextDC || m_nTextW < wx || m_nTextH < wy) {
        screen = GetDC(nullptr);
        // Each dimension keeps its larger value: a 200 x 20 surface asked for 100 x 40 becomes 200
        // x 40. Texts of alternating shapes therefore do not rebuild it every time.
        int nw = m_nTextW > wx ? m_nTextW : wx;
        int nh = m_nTextH > wy ? m_nTextH : wy;
        if (m_hTextDC) {
            SelectObject(m_hTextDC, m_hTextOldBmp);
            DeleteDC(m_hTextDC);
            m_hTextDC = nullptr;
        }
        if (m_hTextBmp) {
            DeleteObject(m_hTextBmp);
            m_hTextBmp = nullptr;
        }
        // The bitmap is made compatible with the screen because one made from a fresh memory DC
        // would be monochrome.
        m_hTextDC = CreateCompatibleDC(screen);
        m_hTextBmp = CreateCompatibleBitmap(screen, nw, nh);
        if (!m_hTextDC || !m_hTextBmp) {
            if (m_hTextDC) DeleteDC(m_hTextDC);
            if (m_hTextBmp) DeleteObject(m_hTextBmp);
            m_hTextDC = nullptr;
            m_hTextBmp = nullptr;
            // The old surface is already gone here. With null handles and zero sizes the next call
            // tries to create it again.
            m_nTextW = m_nTextH = 0;
            ReleaseDC(nullptr, screen);
            return len;
        }
        SetBkMode(m_hTextDC, TRANSPARENT);
        m_hTextOldBmp = static_cast<HBITMAP>(SelectObject(m_hTextDC, m_hTextBmp));
        m_nTextW = nw;
        m_nTextH = nh;
    }

    SetTextColor(m_hTextDC, GetTextColor(m_hDC));
    // The font is selected into one DC at a time.
    HGDIOBJ font = SelectObject(m_hDC, GetStockObject(SYSTEM_FONT));
    HGDIOBJ surfaceOld = SelectObject(m_hTextDC, font);

    const int rw = rc->right - rc->left;
    const int rh = rc->bottom - rc->top;
    // The text is drawn transparently, so the target's background is copied in first and comes
    // back together with the text. When DT_CALCRECT only asks for a measurement, no pixels are
    // moved.
    if (!(format & DT_CALCRECT))
        BitBlt(m_hTextDC, x, y, rw, rh, m_hDC, rc->left, rc->top, SRCCOPY);
    RECT local = {0, 0, wx, wy};
    DrawTextW(m_hTextDC, text, len, &local, format);
    if (!(format & DT_CALCRECT))
        BitBlt(m_hDC, rc->left, rc->top, rw, rh, m_hTextDC, x, y, SRCCOPY);

    SelectObject(m_hTextDC, surfaceOld);
    SelectObject(m_hDC, font);
    if (screen)
        ReleaseDC(nullptr, screen);
    return len;
}

int XDC::drawText_in(const wchar_t*, int, RECT*, UINT)
{
    return 0;
}

int XDC::drawText_in(int&, const wchar_t*, int, RECT*, UINT)
{
    return 0;
}

BOOL XDC::textOut(int x, int y, const wchar_t* text, int len, RECT* rc)
{
    if (!text)
        return FALSE;
    if (len < 0)
        len = (int)wcslen(text);
    // With no option flags the rectangle neither clips the text nor is filled.
    return ExtTextOutW(m_hDC, x, y, 0, rc, text, len, nullptr);
}

// Outlines text by drawing it six times in the deco colour, one pixel off at the four diagonals
// and to the left and right, then once in the current text colour on top. Every pass works on a
// copy, so rc is unchanged even if DrawText modifies its rectangle.
void XDC::drawTextDeco(const wchar_t* text, int len, RECT* rc, XCOLOR deco, int format, int, int)
{
    if (!rc)
        return;
    static const int kOffsets[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, 0}, {1, 0}};
    COLORREF prev = SetTextColor(m_hDC, deco.cref());
    for (const auto& o : kOffsets) {
        RECT r = *rc;
        OffsetRect(&r, o[0], o[1]);
        DrawTextW(m_hDC, text, len, &r, format);
    }
    SetTextColor(m_hDC, prev);
    RECT r = *rc;
    DrawTextW(m_hDC, text, len, &r, format);
}

SIZE XDC::getTextSize(const wchar_t* text, int len)
{
    SIZE sz = {0, 0};
    if (!text)
        return sz;
    if (len < 0)
        len = (int)wcslen(text);
    if (!GetTextExtentPoint32W(m_hDC, text, len, &sz)) {
        sz.cx = 0;
        sz.cy = 0;
    }
    return sz;
}

void XDC::getTextSize(SIZE* size, const wchar_t* text, int len)
{
    if (size)
        *size = getTextSize(text, len);
}

// Shortens the text in place, never beyond its original length. Each pass drops the last character
// and turns up to three of the remaining ones into dots, then measures again: "ABCDEFGH" becomes
// "ABCD...", "ABC...", "AB...", "A...", "A..", "A.", "A" and finally an empty string. Reaching
// length 0 ends the loop even for a negative maxWidth.
void XDC::trimString(wchar_t* text, int maxWidth)
{
    if (!text)
        return;
    int n = (int)wcslen(text);
    if (n == 0)
        return;
    SIZE sz = getTextSize(text, n);
    while (sz.cx > maxWidth && n > 0) {
        --n;
        text[n] = 0;
        // index 0 never becomes a dot
        for (int k = 1; k <= 3; ++k) {
            if (n - k >= 1)
                text[n - k] = L'.';
        }
        sz = n > 0 ? getTextSize(text, n) : SIZE{0, 0};
    }
}

// ---- GDI shapes ----

void XDC::clear()
{
    FillRect(m_hDC, &m_rcArea, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void XDC::InvertRect(const RECT* rc)
{
    // Inverting the same rectangle twice restores the original pixels.
    if (rc)
        PatBlt(m_hDC, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, DSTINVERT);
}

void XDC::fillRect(RECT* rc, XCOLOR color)
{
    if (!rc)
        return;
    // GDI takes no alpha, so the fill is opaque whatever color.a holds. The right and bottom edges
    // of the rectangle are not painted.
    HBRUSH br = CreateSolidBrush(color.cref());
    FillRect(m_hDC, rc, br);
    DeleteObject(br);
}

void XDC::fillRect(int l, int t, int r, int b, XCOLOR color)
{
    RECT rc = {l, t, r, b};
    fillRect(&rc, color);
}

// The brush stays the caller's: it is neither selected nor deleted here.
void XDC::fillRect(RECT* rc, HBRUSH brush)
{
    if (rc)
        FillRect(m_hDC, rc, brush);
}

void XDC::fillRect(int l, int t, int r, int b, HBRUSH brush)
{
    RECT rc = {l, t, r, b};
    FillRect(m_hDC, &rc, brush);
}

// The lines run on rc->right and rc->bottom themselves, one pixel beyond what fillRect covers for
// the same rectangle. The second polyline is drawn over the first, so the shared bottom left
// corner takes the bottomRight colour.
void XDC::draw3dRect(RECT* rc, XCOLOR topLeft, XCOLOR bottomRight)
{
    if (!rc)
        return;
    HPEN pen = CreatePen(PS_SOLID, 1, topLeft.cref());
    HGDIOBJ old = SelectObject(m_hDC, pen);
    POINT a[3] = {{rc->left, rc->bottom}, {rc->left, rc->top}, {rc->right, rc->top}};
    Polyline(m_hDC, a, 3);
    HPEN pen2 = CreatePen(PS_SOLID, 1, bottomRight.cref());
    SelectObject(m_hDC, pen2);
    POINT b[3] = {{rc->left, rc->bottom}, {rc->right, rc->bottom}, {rc->right, rc->top}};
    Polyline(m_hDC, b, 3);
    // Both pens must be out of the DC before they are deleted. Afterwards the recorded pen is
    // bottomRight at width 1, replacing what setPen stored.
    SelectObject(m_hDC, old);
    DeleteObject(pen);
    DeleteObject(pen2);
    m_nPenWidth = 1;
    m_clrPen = bottomRight;
}

void XDC::drawRoundRect(RECT* rc, POINT corner)
{
    // Uses the pen and brush in the DC, which after a start are the black pen and the null brush,
    // giving an outline only. GDI takes the corner values as the full ellipse size, so a corner of
    // 10 rounds with radius 5.
    if (rc)
        RoundRect(m_hDC, rc->left, rc->top, rc->right, rc->bottom, corner.x, corner.y);
}

int XDC::SemiTransMsk(RECT* rc, XCOLOR color)
{
    fillRect(rc, color);
    return 1;
}

namespace {

// Share of a length for a progress position. A total of 0 gives an empty bar
// (instead of a division by zero); large totals keep the quartering rule, and
// the product is taken in 64 bits so large positions cannot wrap.
long ProgressShare(long length, unsigned total, unsigned pos)
{
    if (total == 0 || length <= 0)
        return 0;
    unsigned long long t = total, p = pos;
    if (total > 5000000u) {
        t /= 4;
        p /= 4;
    }
    if (t == 0)
        return 0;
    // Rounds down: length 98, total 200, position 50 gives 4900 / 200 = 24. A position beyond the
    // total is held at the full length.
    unsigned long long share = (unsigned long long)length * p / t;
    return share < (unsigned long long)length ? (long)share : length;
}

}  // namespace

// Background, then frame, then bar, so that the later ones stay visible. The frame is an AGG shape
// and needs a context started on a pixel block; the two fills are GDI. In a rectangle from 0 to
// 100 the full bar has length 98 and covers columns 1 to 98.
void XDC::drawProgress(RECT* rc, unsigned total, unsigned pos, XCOLOR back, XCOLOR bar)
{
    if (!rc)
        return;
    fillRect(rc, back);
    drawRect(rc);
    long w = rc->right - rc->left - 2;
    long share = ProgressShare(w, total, pos);
    if (share > 0)
        fillRect(rc->left + 1, rc->top + 1, rc->left + 1 + share, rc->bottom, bar);
}

void XDC::drawProgressV(RECT* rc, unsigned total, unsigned pos, XCOLOR back, XCOLOR bar)
{
    if (!rc)
        return;
    fillRect(rc, back);
    drawRect(rc);
    long h = rc->bottom - rc->top - 1;
    long share = ProgressShare(h, total, pos);
    // The bar grows upwards from the bottom edge. In a rectangle from 0 to 100 the usable height
    // is 99, so half progress gives 49 and fills rows 51 to 99.
    if (share > 0)
        fillRect(rc->left + 1, rc->bottom - share, rc->right, rc->bottom, bar);
}

// ---- blits ----

HBITMAP XDC::capture(HDC& memDC, HDC src, int x, int y, int width, int height, void** bits,
                     HBITMAP& replaced, int srcWidth, int srcHeight)
{
    // On success the new bitmap is returned still selected into memDC. The caller must select
    // replaced back, then delete the DC and the bitmap, as SemiTransBlt does. On failure the
    // result and memDC are both null.
    memDC = CreateCompatibleDC(src);
    if (!memDC)
        return nullptr;
    void* pixels = nullptr;
    HBITMAP dib = CreateDib32(src, width, height, &pixels);
    if (!dib) {
        DeleteDC(memDC);
        memDC = nullptr;
        return nullptr;
    }
    replaced = static_cast<HBITMAP>(SelectObject(memDC, dib));
    if (bits)
        *bits = pixels;
    // A source size of 0 means the same as the target, which gives a plain copy instead of a
    // stretch.
    if (srcWidth == 0) srcWidth = width;
    if (srcHeight == 0) srcHeight = height;
    if (srcWidth == width && srcHeight == height)
        BitBlt(memDC, 0, 0, width, height, src, x, y, SRCCOPY);
    else
        StretchBlt(memDC, 0, 0, width, height, src, x, y, srcWidth, srcHeight, SRCCOPY);
    return dib;
}

// Mixes the source half and half with what is already on the target. Returns 1 in every case, also
// when the arguments are refused or the capture fails and nothing is drawn.
int XDC::SemiTransBlt(int x, int y, int width, int height, XDC* src, int sx, int sy, XCOLOR key, int useKey)
{
    if (!src || width <= 0 || height <= 0)
        return 1;
    // The source must be a 32-bit block of at least width x height pixels.
    if (!src->m_pBits || src->m_rcArea.right < width || src->m_rcArea.bottom < height)
        return 1;

    HDC maskDC = CreateCompatibleDC(m_hDC);
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    HGDIOBJ maskOld = SelectObject(maskDC, mask);
    // Copying colour to a monochrome bitmap turns pixels equal to the source DC's background
    // colour white and all others black. Setting that colour to the key makes the mask white
    // exactly where the target must show through.
    COLORREF srcBk = SetBkColor(src->m_hDC, key.cref());
    BitBlt(maskDC, 0, 0, width, height, src->m_hDC, sx, sy, SRCCOPY);
    SetBkColor(src->m_hDC, srcBk);

    HDC capDC = nullptr;
    HBITMAP capOld = nullptr;
    void* capBits = nullptr;
    HBITMAP cap = capture(capDC, m_hDC, x, y, width, height, &capBits, capOld, 0, 0);
    if (cap && capBits) {
        unsigned char* d = static_cast<unsigned char*>(capBits);
        const unsigned char* s = src->m_pBits;
        const size_t n = (size_t)height * 4 * width;
        // Both values are halved before adding, so the sum stays in a byte: 255 and 255 give 127 +
        // 127 = 254.
        for (size_t i = 0; i < n; ++i)
            d[i] = (unsigned char)(d[i] / 2 + s[i] / 2);
        // When the monochrome mask is copied to a colour DC, its white bits take the background
        // colour and its black bits the text colour. Other colours here would spoil the AND step.
        COLORREF bk = SetBkColor(m_hDC, RGB(255, 255, 255));
        COLORREF tx = SetTextColor(m_hDC, RGB(0, 0, 0));
        if (useKey) {
            // XOR, AND, XOR keeps the target under a white mask and puts the mix under a black
            // one. With target F0 and mix 3C, the first step gives CC; white leaves CC, which
            // turns back to F0, while black gives 00, which turns into 3C.
            BitBlt(m_hDC, x, y, width, height, capDC, sx, sy, SRCINVERT);
            BitBlt(m_hDC, x, y, width, height, maskDC, 0, 0, SRCAND);
            BitBlt(m_hDC, x, y, width, height, capDC, sx, sy, SRCINVERT);
        } else {
            BitBlt(m_hDC, x, y, width, height, capDC, sx, sy, SRCCOPY);
        }
        SetBkColor(m_hDC, bk);
        SetTextColor(m_hDC, tx);
    }
    if (capDC) {
        SelectObject(capDC, capOld);
        DeleteDC(capDC);
    }
    if (cap)
        DeleteObject(cap);
    SelectObject(maskDC, maskOld);
    DeleteObject(mask);
    DeleteDC(maskDC);
    return 1;
}

void XDC::InitPenEnd(HDC hdc)
{
    // Frees an earlier strip first, so repeated calls do not leak.
    ErasePenEnd();
    s_penEnd = CreateBitmap(576, 24, 1, 1, nullptr);
    s_penEndDC = CreateCompatibleDC(hdc);
    if (!s_penEnd || !s_penEndDC) {
        if (s_penEnd) DeleteObject(s_penEnd);
        if (s_penEndDC) DeleteDC(s_penEndDC);
        s_penEnd = nullptr;
        s_penEndDC = nullptr;
        return;
    }
    SetBkMode(s_penEndDC, TRANSPARENT);
    SetBkColor(s_penEndDC, RGB(0, 0, 0));
    SetTextColor(s_penEndDC, RGB(255, 255, 255));
    s_penEndOld = static_cast<HBITMAP>(SelectObject(s_penEndDC, s_penEnd));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
    HGDIOBJ oldPen = SelectObject(s_penEndDC, pen);
    HGDIOBJ oldBrush = SelectObject(s_penEndDC, brush);
    // The strip is a row of 24-pixel cells, with a white disc of diameter k in cell k - 1.
    // Diameter 5, for example, starts at x = 24 * 4 = 96. Diameters run from 1 to 23, and code
    // that reads the strip depends on this spacing.
    for (int k = 1; k <= 23; ++k) {
        int off = 24 * (k - 1);
        Ellipse(s_penEndDC, off, 0, off + k, k);
    }
    SelectObject(s_penEndDC, oldPen);
    SelectObject(s_penEndDC, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

// Does nothing before InitPenEnd or on a second call. The strip is deselected before it is
// deleted, as GDI requires.
void XDC::ErasePenEnd()
{
    if (!s_penEnd)
        return;
    SelectObject(s_penEndDC, s_penEndOld);
    DeleteObject(s_penEnd);
    DeleteDC(s_penEndDC);
    s_penEnd = nullptr;
    s_penEndDC = nullptr;
    s_penEndOld = nullptr;
}

XCOLOR COLORREF2XCOLOR(COLORREF c)
{
    // A COLORREF of 0x00FF8000 gives r 0, g 0x80, b 0xFF and alpha 0; the next line makes it
    // opaque.
    XCOLOR x = XCOLOR::FromValue(c);
    x.a = 0xFF;
    return x;
}

// The size structure is left untouched, so callers must not read a result from it.
int GetTextSizeW(const wchar_t*, int, SIZE*)
{
    return 0;
}

int GetTextSizeA(const char*, int, SIZE*)
{
    return 0;
}
