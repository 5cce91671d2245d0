// CHMICtrlEdit painting: the text with its selection and caret, and the
// scroll ears that show which side has hidden text.
#include "ctrls/CtrlEdit.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

// ---------------------------------------------------------------- scroll ears

void CHMICtrlEdit::SetScrollEarStyle(int style)
{
    m_nEarStyle = style;
    Redraw(nullptr, 0);
}

void CHMICtrlEdit::SetScrollEarSize(int width, int height)
{
    m_rcLeftEar = RECT{0, 0, width, height};
    m_rcRightEar = m_rcLeftEar;
}

void CHMICtrlEdit::SetScrollLeftEarOffset(int x, int y)
{
    const int w = m_rcLeftEar.right - m_rcLeftEar.left, h = m_rcLeftEar.bottom - m_rcLeftEar.top;
    m_rcLeftEar = RECT{m_rcCtrl.left + x, m_rcCtrl.top + y, m_rcCtrl.left + x + w, m_rcCtrl.top + y + h};
    if (m_nEarStyle & EDIT_EAR_RIGHT_AT_EDGE) {
        const int left = m_rcCtrl.right - w - x;
        m_rcRightEar = RECT{left, m_rcLeftEar.top, left + w, m_rcLeftEar.bottom};
    } else {
        m_rcRightEar = RECT{m_rcLeftEar.right, m_rcLeftEar.top, m_rcLeftEar.right + w, m_rcLeftEar.bottom};
    }
    const bool outside = x < 0 || x >= m_rcCtrl.right - m_rcCtrl.left;
    m_nEarStyle &= ~(EDIT_EAR_OFFSET_INSIDE | EDIT_EAR_OFFSET_OUTSIDE);
    m_nEarStyle |= outside ? EDIT_EAR_OFFSET_OUTSIDE : EDIT_EAR_OFFSET_INSIDE;
    if (!(m_nEarStyle & EDIT_EAR_MOVE_MARGINS))
        m_nEarState |= EDIT_EAR_LEFT_SHOWN | EDIT_EAR_RIGHT_SHOWN | EDIT_EAR_LEFT_GREYED | EDIT_EAR_RIGHT_GREYED;
    Redraw(nullptr, 0);
}

void CHMICtrlEdit::SetLeftScrollEarVisible(int visible)
{
    const bool was = (m_nEarState & EDIT_EAR_LEFT_SHOWN) != 0;
    if (visible)
        m_nEarState |= EDIT_EAR_LEFT_SHOWN;
    else
        m_nEarState &= ~EDIT_EAR_LEFT_SHOWN;
    if ((m_nEarStyle & EDIT_EAR_MOVE_MARGINS) && was != (visible != 0)) {
        const int w = m_rcLeftEar.right - m_rcLeftEar.left;
        m_rcMargin.left += visible ? w : -w;
        SyncHandleRect();
    }
    Redraw(nullptr, 0);
}

void CHMICtrlEdit::SetRightScrollEarVisible(int visible)
{
    const bool was = (m_nEarState & EDIT_EAR_RIGHT_SHOWN) != 0;
    if (visible)
        m_nEarState |= EDIT_EAR_RIGHT_SHOWN;
    else
        m_nEarState &= ~EDIT_EAR_RIGHT_SHOWN;
    if ((m_nEarStyle & EDIT_EAR_MOVE_MARGINS) && was != (visible != 0)) {
        const int w = m_rcRightEar.right - m_rcRightEar.left;
        m_rcMargin.right += visible ? w : -w;
        SyncHandleRect();
    }
    Redraw(nullptr, 0);
}

// The ears show which side has hidden text: ears that come and go are shown
// or hidden, ears that stay are greyed when nothing is hidden on their side.
void CHMICtrlEdit::UpdateEars()
{
    if (!m_nEarStyle || IsMutiLine())
        return;
    const bool before = m_nFirst > 0, after = !IsString2Tail();
    if (m_nEarStyle & EDIT_EAR_MOVE_MARGINS) {
        SetLeftScrollEarVisible(before);
        SetRightScrollEarVisible(after);
        return;
    }
    m_nEarState &= ~(EDIT_EAR_LEFT_GREYED | EDIT_EAR_RIGHT_GREYED);
    if (!before)
        m_nEarState |= EDIT_EAR_LEFT_GREYED;
    if (!after)
        m_nEarState |= EDIT_EAR_RIGHT_GREYED;
}

void CHMICtrlEdit::PaintEar(XDC* xdc, const RECT& ear, int left, int dx, int dy)
{
    const int pressed = left ? EDIT_EAR_LEFT_PRESSED : EDIT_EAR_RIGHT_PRESSED;
    const int greyed = left ? EDIT_EAR_LEFT_GREYED : EDIT_EAR_RIGHT_GREYED;
    const int state = (m_nEarState & greyed) ? 2 : (m_nEarState & pressed) ? 1 : 0;
    RECT rc = ear;
    OffsetRect(&rc, dx, dy);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0)
        return;
    if (XBMP* img = GetImage(left ? 1 : 2)) {
        img->draw_X(xdc, rc.left, rc.top, state * w, 0, w, h);
        return;
    }
    // A triangle pointing out of the text, row by row so the clip holds.
    HBRUSH br = CreateSolidBrush(m_clrEar[state]);
    const double mid = (h - 1) / 2.0;
    for (int row = 0; row < h; ++row) {
        const double dist = row < mid ? mid - row : row - mid;
        const int len = std::max(1, (int)(w * (1.0 - dist / (mid + 1.0)) + 0.5));
        RECT line = left ? RECT{rc.right - len, rc.top + row, rc.right, rc.top + row + 1}
                         : RECT{rc.left, rc.top + row, rc.left + len, rc.top + row + 1};
        FillRect(xdc->GetSafeHdc(), &line, br);
    }
    DeleteObject(br);
}

// ---------------------------------------------------------------- painting

namespace {

// Where the box lies on the page for one paint: a relative container paints
// its children away from their own rectangles, and the record says what to touch.
struct PaintPlace
{
    int dx, dy;     // from the box's own rectangle to where it is drawn
    RECT clip;      // what may be touched
    RECT box;       // the box where it is drawn
    bool partial;   // only part of the box is touched
};

PaintPlace PlaceOnPage(const RECT& ctrl, const tagUIPAINTSTRUCT* ps)
{
    PaintPlace at = {0, 0, ctrl, ctrl, false};
    if (ps) {
        at.dx = ps->rcPaint.left - ps->nOffsetX - ctrl.left;
        at.dy = ps->rcPaint.top - ps->nOffsetY - ctrl.top;
        at.clip = ps->rcPaint;
    }
    OffsetRect(&at.box, at.dx, at.dy);
    at.partial = !EqualRect(&at.clip, &at.box);
    return at;
}

void PaintBackground(XDC* xdc, const CHMICtrlBase& box, const PaintPlace& at)
{
    RECT rc = at.box;   // the drawing calls take them unconst
    const RECT& clip = at.clip;
    const DWORD kind = box.GetStyle() & CTRL_STYLE_BKMASK;
    if (kind == CTRL_STYLE_BKIMAGE) {
        if (XBMP* img = box.GetImage(0)) {
            if (at.partial)
                img->draw_X(xdc, clip.left, clip.top, clip.left - rc.left, clip.top - rc.top, clip.right - clip.left,
                            clip.bottom - clip.top);
            else
                img->draw_X(xdc, rc.left, rc.top, 0, 0, rc.right - rc.left, rc.bottom - rc.top);
        }
    } else if (kind == CTRL_STYLE_BKCOLOR) {
        xdc->fillRect(&rc, box.GetColor(1));
        if (at.partial) {
            // The frame line is drawn on the pixel block, outside the DC's clip.
            RECT inner = clip;
            inner.right -= 1;
            inner.bottom -= 1;
            xdc->clipRgn(&inner);
        }
        xdc->setPen(PS_SOLID, 1, box.GetColor(1));
        xdc->drawRect(&rc);
        if (at.partial) {
            RECT all = {0, 0, 0x3FFFFFFF, 0x3FFFFFFF};   // cut to the whole block
            xdc->clipRgn(&all);
        }
    }
}

// The single-line view shows the characters first..last of the text.
void PaintViewText(XDC* xdc, const wchar_t* text, int length, int first, int last, bool password, UINT format,
                   RECT rc)
{
    const int n = last - first + (last >= 0 ? 1 : 0);
    if (n <= 0 || first >= length)
        return;
    if (password) {
        std::wstring stars((size_t)n, L'*');
        xdc->drawText(stars.c_str(), n, &rc, format | DT_SINGLELINE | DT_NOPREFIX, 0, 0);
    } else {
        xdc->drawText(text + first, n, &rc, format | DT_SINGLELINE | DT_NOPREFIX, 0, 0);
    }
}

// Whole lines from the first shown one, as many as fit.
void PaintLines(XDC* xdc, const wchar_t* text, const CMutiLineData& lines, const RECT& rc)
{
    int y = rc.top;
    for (int l = lines.GetFirstDisplayLine(); l < lines.GetLineCount(); ++l) {
        const CMutiLineData::tagLine* ln = lines.GetLine(l);
        if (y + ln->height > rc.bottom)
            break;
        RECT lr = {rc.left, y, rc.right, y + ln->height};
        if (ln->end > ln->begin)
            xdc->drawText(text + ln->begin, ln->end - ln->begin, &lr, DT_SINGLELINE | DT_BOTTOM | DT_NOPREFIX, 0, 0);
        y += ln->height;
    }
}

// The part of a single-line selection inside the view, on the selection's row.
void InvertViewSelection(XDC* xdc, const MutiLineContext& view, int first, int last, int selStart, int selEnd,
                         RECT row, const PaintPlace& at)
{
    const int s = std::max(selStart, first), e = std::min(selEnd, last + 1);
    if (e <= s)
        return;
    row.left = view.rcText.left + view.measure(view.text + first, s - first);
    row.right = row.left + view.measure(view.text + s, e - s);
    OffsetRect(&row, at.dx, at.dy);
    xdc->InvertRect(&row);
}

// A multi-line selection is up to three areas: first line, middle, last line.
void InvertLineSelection(XDC* xdc, const CMutiLineData& lines, const PaintPlace& at)
{
    for (int i = 0; i < 3; ++i) {
        RECT sel = lines.GetSelRect(i);
        if (IsRectEmpty(&sel))
            break;
        OffsetRect(&sel, at.dx, at.dy);
        xdc->InvertRect(&sel);
    }
}

}  // namespace

int CHMICtrlEdit::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    if (!GetRePaintFlag() || !IsVisible())
        return 0;
    SetRePaintFlag(0);
    if (!xdc)
        return 1;
    const PaintPlace at = PlaceOnPage(m_rcCtrl, ps);
    if (m_ptPaintShift.x != at.dx || m_ptPaintShift.y != at.dy) {
        m_ptPaintShift = POINT{at.dx, at.dy};
        UpdateCaret();
    }
    if (IsRectEmpty(&at.clip))
        return 1;
    HDC hdc = xdc->GetSafeHdc();
    const int saved = hdc ? SaveDC(hdc) : 0;
    if (hdc)
        IntersectClipRect(hdc, at.clip.left, at.clip.top, at.clip.right, at.clip.bottom);

    PaintBackground(xdc, *this, at);
    if (m_nEarStyle && !IsMutiLine()) {
        if (m_nEarState & EDIT_EAR_LEFT_SHOWN)
            PaintEar(xdc, m_rcLeftEar, 1, at.dx, at.dy);
        if (m_nEarState & EDIT_EAR_RIGHT_SHOWN)
            PaintEar(xdc, m_rcRightEar, 0, at.dx, at.dy);
    }
    if (XFONT* font = GetFont(0)) {
        XFONT* prevFont = xdc->setFont(font);
        const XCOLOR prevColor = xdc->setTextColor(IsEnable() ? GetColor(0) : GetColor(2));
        RECT text = m_rcText;
        OffsetRect(&text, at.dx, at.dy);
        if (IsMutiLine())
            PaintLines(xdc, m_pBuf, *m_pLines, text);
        else
            PaintViewText(xdc, m_pBuf, GetTextLength(), m_nFirst, m_nLast, IsPasswordStyle() != 0, GetTextStyle(),
                          text);
        xdc->setTextColor(prevColor);
        xdc->setFont(prevFont);
    }
    if (IsFocus() && m_bSelActive && m_nSelEnd > m_nSelStart) {
        if (IsMutiLine())
            InvertLineSelection(xdc, *m_pLines, at);
        else
            InvertViewSelection(xdc, Ctx(), m_nFirst, m_nLast, m_nSelStart, m_nSelEnd, m_rcSel, at);
    }
    if (saved)
        RestoreDC(hdc, saved);
    return 1;
}
