// CHMICtrlBase text painting with shrink-to-fit, and the overflow test.
#include "page/CtrlBase.h"
#include "page/Frame.h"

#include <cwchar>

#ifndef DT_NOFULLWIDTHCHARBREAK
#define DT_NOFULLWIDTHCHARBREAK 0x00080000
#endif

namespace {

// Measures on the context with the given font selected; the font is put back.
RECT Measure(XDC* xdc, XFONT* font, const wchar_t* text, const RECT& from, UINT format)
{
    // DT_CALCRECT draws nothing and rewrites the rectangle it gets, so a copy goes in; its width
    // is the limit at which wrapped text breaks.
    RECT r = from;
    XFONT* prev = xdc->setFont(font);
    xdc->drawTextW(text, -1, &r, format | DT_CALCRECT);
    xdc->setFont(prev);
    return r;
}

// A font of the same record with another height, for one measurement or for
// the final drawing; the control's own font is never changed.
class TempFont
{
public:
    explicit TempFont(LOGFONTW lf) { m_font.createFont(lf); }
    XFONT* get() { return &m_font; }

private:
    // Destroyed with the object, so the context must have let go of it by then; Measure puts the
    // earlier font back before it returns.
    XFONT m_font;
};

// Moves lfHeight toward a smaller character until the text's measured height
// is below boxH; true when the font changed.
bool HeightFit(XDC* xdc, LOGFONTW& lf, const wchar_t* text, const RECT& rc, UINT format, int textH)
{
    const int boxH = rc.bottom - rc.top;
    if (textH <= 0 || textH <= boxH)
        return false;
    // A height of 0 would ask GDI for its default size, so the smallest character is taken
    // instead, keeping the sign: positive is a cell height, negative a character height.
    if (boxH <= 0) {
        lf.lfHeight = lf.lfHeight > 0 ? 1 : -1;
        return true;
    }
    // Scales the height by the overflow and walks there one unit at a time, stopping early once
    // the text fits. With lfHeight -20, a text 50 high and a box of 40, target is -16 and the
    // heights tried are -19, -18, -17 and -16. If none fits, the target itself is used. The
    // product is taken in 64 bits so that it cannot overflow.
    const LONG target = (LONG)((long long)lf.lfHeight * boxH / textH);
    const LONG step = target > lf.lfHeight ? 1 : -1;
    LONG steps = target > lf.lfHeight ? target - lf.lfHeight : lf.lfHeight - target;
    LONG h = lf.lfHeight;
    for (LONG i = 0; i < steps; ++i) {
        h += step;
        LOGFONTW t = lf;
        t.lfHeight = h;
        TempFont f(t);
        RECT m = Measure(xdc, f.get(), text, rc, format);
        if (m.bottom - m.top < boxH)
            break;
    }
    lf.lfHeight = steps > 0 ? h : target;
    return true;
}

// Moves lfHeight toward zero until the single line fits the width.
bool WidthFit(XDC* xdc, LOGFONTW& lf, XFONT* font, const wchar_t* text, const RECT& rc, UINT format)
{
    // The ellipsis flag goes, so that the full width of the text is measured and not that of a
    // shortened one.
    const UINT f = format & ~(UINT)DT_WORD_ELLIPSIS;
    const int boxW = rc.right - rc.left;
    RECT m = Measure(xdc, font, text, rc, f);
    if (m.right - m.left <= boxW)
        return false;
    const LONG step = lf.lfHeight > 0 ? -1 : 1;
    LONG h = lf.lfHeight;
    // Stops one short of 0, which would mean the default size: from -12 at most 11 fonts are
    // tried, -11 to -1.
    LONG steps = (h < 0 ? -h : h) - 1;
    for (LONG i = 0; i < steps; ++i) {
        h += step;
        LOGFONTW t = lf;
        t.lfHeight = h;
        TempFont tf(t);
        RECT mm = Measure(xdc, tf.get(), text, rc, f);
        if (mm.right - mm.left <= boxW || h == 1 || h == -1)
            break;
    }
    lf.lfHeight = h;
    return true;
}

// Shifts the measured block to its aligned place in the box. A block 60 wide centred in a box of
// 100 moves right by 20; one that overflows in a single direction starts at the box's edge there,
// so its beginning stays visible.
void PlaceBlock(XDC* xdc, RECT& block, const RECT& box, UINT format, const wchar_t* text)
{
    const int wb = block.right - block.left, hb = block.bottom - block.top;
    const int wr = box.right - box.left, hr = box.bottom - box.top;
    int ox = (format & DT_CENTER) ? (wr - wb) / 2 : (format & DT_RIGHT) ? wr - wb : 0;
    int oy = (format & DT_VCENTER) ? (hr - hb) / 2 : (format & DT_BOTTOM) ? hr - hb : 0;
    const bool overW = wb > wr, overH = hb > hr;
    if (overW && !overH)
        ox = 0;
    else if (overH && !overW)
        oy = 0;
    OffsetRect(&block, ox, oy);
    if (block.right > box.right)
        block.right = box.right;
    if (block.bottom > box.bottom) {
        // Whole lines are dropped until the block ends inside the box: with lines of 18, a block
        // ending at 108 in a box ending at 100 goes to 90, then to 89 with the last step.
        const int h = xdc->getTextSize(text, -1).cy;
        if (h <= 0)
            block.bottom = box.bottom;
        while (block.bottom > box.bottom)
            block.bottom -= h;
        block.bottom -= 1;
    }
}

}  // namespace

void CHMICtrlBase::PaintText(XDC* xdc)
{
    PaintText(xdc, GetText(), -1, &m_rcCtrl, 0, 0, 0);
}

void CHMICtrlBase::PaintText(XDC* xdc, const wchar_t* text, int length, const RECT* rect, int fontIndex,
                             int offsetX, int offsetY)
{
    if (!xdc || !text || !rect)
        return;
    int len = (int)wcslen(text);
    if (length != -1 && length <= len)
        len = length;
    XFONT* font = GetFont(fontIndex);
    if (!font)
        font = GetFont(0);
    if (!font)
        return;

    const UINT fmt = GetTextStyle();
    RECT rc = *rect;
    const int tx = m_nTextOffsetX, ty = m_nTextOffsetY;
    // The offset is kept from the edge the text is aligned to; centred text loses half on both
    // sides, so an offset of 10 narrows the box by 5 left and 5 right and the centre stays.
    if (fmt & DT_RIGHT)
        rc.right -= tx;
    else if (fmt & DT_CENTER) {
        rc.left += tx / 2;
        rc.right -= tx / 2;
    } else
        rc.left += tx;
    if (fmt & DT_BOTTOM)
        rc.bottom -= ty;
    else if (fmt & DT_VCENTER) {
        rc.top += ty / 2;
        rc.bottom -= ty / 2;
    } else
        rc.top += ty;
    if (rc.left >= rc.right || rc.top >= rc.bottom)
        return;

    const bool shrink = IsExStyle(CTRL_EXSTYLE_SHRINKTEXT) != 0;
    LOGFONTW lf;
    ZeroMemory(&lf, sizeof(lf));
    if (shrink && !font->GetLOGFONT(lf))
        ZeroMemory(&lf, sizeof(lf));
    XFONT* prev = xdc->setFont(font);
    XFONT* temp = nullptr;   // created by a fitting step, destroyed below
    // temp stays selected for the drawing that follows, so the first font is put back below before
    // temp is deleted.
    auto useFitted = [&](bool changed) {
        if (changed) {
            temp = new XFONT();
            temp->createFont(lf);
            xdc->setFont(temp);
        }
    };

    if (IsStyle(CTRL_STYLE_WRAPTEXT)) {
        const UINT f = (fmt & ~(UINT)(DT_VCENTER | DT_BOTTOM | DT_SINGLELINE)) | DT_WORDBREAK | DT_EDITCONTROL |
                       DT_END_ELLIPSIS | DT_NOFULLWIDTHCHARBREAK;
        RECT m = Measure(xdc, font, text, rc, f);
        if (shrink && m.bottom > rc.bottom)
            useFitted(HeightFit(xdc, lf, text, rc, f, m.bottom - m.top));
        RECT d = rc;
        xdc->drawText(text, -1, &d, f, 0, 0);
    } else if (IsStyle(CTRL_STYLE_ELLIPSISTEXT)) {
        const UINT f =
            (fmt & ~(UINT)(DT_VCENTER | DT_BOTTOM | DT_SINGLELINE)) | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS;
        RECT m = Measure(xdc, font, text, rc, f);
        if (shrink && m.bottom > rc.bottom)
            useFitted(HeightFit(xdc, lf, text, rc, f, m.bottom - m.top));
        RECT block = rc;
        // Measured again, since a fitted font may have changed the block's size; fmt still has the
        // vertical flags that f lost.
        xdc->drawTextW(text, -1, &block, f | DT_CALCRECT);
        PlaceBlock(xdc, block, rc, fmt, text);
        xdc->drawText(text, -1, &block, f, 0, 0);
    } else if (IsStyle(CTRL_STYLE_DECOTEXT)) {
        RECT d = rc;
        xdc->drawTextDeco(text, len, &d, XCOLOR(0xFF, 0xFF, 0xFF, 0xFF), (int)fmt, offsetX, offsetY);
    } else {
        const UINT f = fmt | DT_SINGLELINE;
        if (shrink)
            useFitted(WidthFit(xdc, lf, font, text, rc, f));
        RECT d = rc;
        xdc->drawText(text, -1, &d, f, offsetX, offsetY);
    }
    xdc->setFont(prev);
    delete temp;
}

// fitChars and size are filled only in the single-line branch; the other leaves them untouched, so
// the caller must preset them.
int CHMICtrlBase::IsTextOverflow(int* fitChars, SIZE* size, int extra)
{
    XDC* xdc = CFrame::GetXDC();
    const wchar_t* text = GetText();
    if (!xdc || !text)
        return 0;
    XFONT* prev = xdc->setFont(GetFont(0));
    const int boxW = m_rcCtrl.right - m_rcCtrl.left;
    int result = 0;
    if (IsStyle(CTRL_STYLE_WRAPTEXT | CTRL_STYLE_ELLIPSISTEXT)) {
        RECT r = m_rcCtrl;
        xdc->drawTextW(text, -1, &r, (GetTextStyle() & 0xBC3) | DT_WORD_ELLIPSIS | DT_CALCRECT | DT_WORDBREAK);
        result = (r.right - r.left > boxW || r.bottom - r.top > m_rcCtrl.bottom - m_rcCtrl.top) ? 1 : 0;
    } else {
        const int len = (int)wcslen(text);
        SIZE whole = xdc->getTextSize(text, len);
        whole.cx += extra;
        if (size)
            *size = whole;
        if (whole.cx <= boxW) {
            if (fitChars)
                *fitChars = len;
        } else {
            // Finds the first prefix that is too wide and reports one character less: at 10 per
            // character, a box of 35 and extra 4, three give 34 and four give 44, so fitChars is
            // 3.
            for (int i = 0; i <= len; ++i) {
                if (xdc->getTextSize(text, i).cx + extra > boxW) {
                    if (fitChars)
                        *fitChars = i - 1;
                    result = 1;
                    break;
                }
            }
        }
    }
    xdc->setFont(prev);
    return result;
}
