// Image rectangle and revolving label.
#include "ctrls/CtrlRect.h"

#include <cwchar>

CHMICtrlRect::CHMICtrlRect() : m_nImageIndex(0), m_pOwnerDraw(nullptr), m_pOwnerDrawData(nullptr) {}

CHMICtrlRect::~CHMICtrlRect() {}

int CHMICtrlRect::GetCtrlType() const
{
    return CTRL_TYPE_RECT;
}

int CHMICtrlRect::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    if (!m_bRepaint || !IsVisible())
        return 0;
    // The flag is used up even when there is no XDC to draw on.
    m_bRepaint = 0;
    // An owner-draw procedure replaces both the image and the fill. It is called before the null
    // test below, so it must cope with a null xdc or ps itself.
    if (m_pOwnerDraw) {
        m_pOwnerDraw(xdc, ps, this);
        return 1;
    }
    if (!xdc)
        return 1;
    // With a paint record the caller gives the part to paint and its offset inside the control;
    // without one the control is drawn whole at its own rectangle.
    RECT target = ps ? ps->rcPaint : m_rcCtrl;
    const int sx = ps ? ps->nOffsetX : 0, sy = ps ? ps->nOffsetY : 0;
    const DWORD kind = m_dwStyle & CTRL_STYLE_BKMASK;
    if (kind == CTRL_STYLE_BKIMAGE) {
        if (XBMP* img = GetImage(m_nImageIndex))
            img->draw_X(xdc, target.left, target.top, sx, sy, target.right - target.left,
                        target.bottom - target.top);
    } else if (kind == CTRL_STYLE_BKCOLOR) {
        xdc->fillRect(&target, GetColor(0));
    }
    return 1;
}

int CHMICtrlRect::OnLButtonDown(int, const POINT& pt)
{
    return (IsVisible() && PtInRect(&m_rcCtrl, pt) && IsEnable()) ? 1 : 0;
}

bool CHMICtrlRect::SelectImage(int index, int redraw)
{
    // A bad index does not keep the old choice: the control falls back to image 0 and the caller
    // gets false.
    if (index < 0 || index >= GetImageCount()) {
        m_nImageIndex = 0;
        return false;
    }
    m_nImageIndex = index;
    if (redraw)
        Redraw(nullptr, 0);
    return true;
}

// ---- label ----

CTempList<_tagLabelTimerPair>& CHMICtrlLable::TimerList()
{
    // Built at the first call, so it is ready whatever the order in which other static objects are
    // built.
    static CTempList<_tagLabelTimerPair> s_list;
    return s_list;
}

CHMICtrlLable::CHMICtrlLable()
    : m_bRevolving(0), m_nInterval(500), m_bForward(0), m_pView(nullptr), m_pPadded(nullptr), m_nWindowLen(0),
      m_nStart(0)
{
    EnableText(1);
}

CHMICtrlLable::~CHMICtrlLable()
{
    // Takes this label's pair out of the timer list first, so no timer procedure can find a label
    // that is gone.
    StopRevolving();
    FreeBuffers();
}

int CHMICtrlLable::GetCtrlType() const
{
    return CTRL_TYPE_LABEL;
}

void CHMICtrlLable::FreeBuffers()
{
    // The pointers are nulled because MoveBackward and OnPaint test them to see whether there is a
    // view to work with.
    delete[] m_pView;
    m_pView = nullptr;
    delete[] m_pPadded;
    m_pPadded = nullptr;
}

void CHMICtrlLable::SetText(const wchar_t* text, int redraw)
{
    // The base must have the new text first, since the overflow test and the buffers are made from
    // GetText.
    CHMICtrlBase::SetText(text, redraw);
    StartRevolvingIfOverflow();
}

int CHMICtrlLable::SetExStyle(DWORD bits, int set, int redraw)
{
    if (!CHMICtrlBase::SetExStyle(bits, set, redraw))
        return 0;
    if (bits & CTRL_EXSTYLE_REVOLVE) {
        if (IsExStyle(CTRL_EXSTYLE_REVOLVE))
            StartRevolvingIfOverflow();
        else
            StopRevolving();
    }
    return 1;
}

void CHMICtrlLable::StartRevolvingIfOverflow()
{
    FreeBuffers();
    const wchar_t* text = GetText();
    if (!text)
        return;
    m_nWindowLen = 0;
    int fit = -1;
    if (!IsExStyle(CTRL_EXSTYLE_REVOLVE) || !IsTextOverflow(&fit, nullptr, 0) || fit == -1)
        return;
    m_nWindowLen = fit;
    const int len = (int)wcslen(text);
    // The zero-filled extra character ends the string, which MoveBackward needs for wcslen. Eight
    // characters of text take 8 + 6 + 1 = 15; with a fit of 5 the view holds the first five and an
    // end mark.
    m_pPadded = new wchar_t[len + LABEL_REVOLVE_PAD + 1]();
    wmemcpy(m_pPadded, text, len);
    for (int i = 0; i < LABEL_REVOLVE_PAD; ++i)
        m_pPadded[len + i] = L' ';
    m_pView = new wchar_t[m_nWindowLen + 1]();
    wmemcpy(m_pView, text, m_nWindowLen);
    m_nStart = 0;
    if (m_bRevolving)
        return;   // the running timer goes on with the new buffers
    const UINT_PTR id = (UINT_PTR)(m_nID + LABEL_REVOLVE_TIMER_BASE);
    // Interval and procedure are picked here, so changing them later does not touch a running
    // timer. If the timer fails, m_bRevolving stays 0 and OnPaint shows the plain text.
    if (!::SetTimer(GetParentHwnd(), id, m_nInterval, m_bForward ? RedrawTimerProc : StepTimerProc))
        return;
    // The control id is the only key from a timer back to its label, so labels that revolve at the
    // same time need different ids.
    TimerList().AddTail(new _tagLabelTimerPair{(int)m_nID, this}, true);
    m_bRevolving = 1;
}

void CHMICtrlLable::StopRevolving()
{
    if (!m_bRevolving)
        return;
    ::KillTimer(GetParentHwnd(), (UINT_PTR)(m_nID + LABEL_REVOLVE_TIMER_BASE));
    CTempList<_tagLabelTimerPair>& list = TimerList();
    _POSITION* pos = nullptr;
    for (_tagLabelTimerPair* p = list.GetHead(pos); p; p = list.GetNext(pos)) {
        // Finds the pair by the id it was added with, so the label's id must not change while it
        // revolves.
        if (p->nCtrlID == (int)m_nID) {
            list.Remove(p);
            break;
        }
    }
    m_bRevolving = 0;
}

CHMICtrlLable* CHMICtrlLable::FindTimerLabel(UINT_PTR id)
{
    CTempList<_tagLabelTimerPair>& list = TimerList();
    _POSITION* pos = nullptr;
    for (_tagLabelTimerPair* p = list.GetHead(pos); p; p = list.GetNext(pos))
        if ((UINT_PTR)(p->nCtrlID + LABEL_REVOLVE_TIMER_BASE) == id)
            return p->pLabel;
    return nullptr;
}

void CALLBACK CHMICtrlLable::StepTimerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    // The callback gets no object, just the timer id. A timer message still queued after KillTimer
    // finds no label and does nothing.
    if (CHMICtrlLable* l = FindTimerLabel(id))
        l->MoveBackward();
}

void CALLBACK CHMICtrlLable::RedrawTimerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    if (CHMICtrlLable* l = FindTimerLabel(id))
        l->Redraw(nullptr, 0);
}

void CHMICtrlLable::MoveBackward()
{
    if (!m_pPadded)
        return;
    const int L = (int)wcslen(m_pPadded);
    const int n = m_nWindowLen;
    m_nStart = m_nStart < L ? m_nStart + 1 : 0;
    const int rest = L - m_nStart;
    // The view wraps round the padded text. With 14 characters and a window of 5, start 12 leaves
    // 2 at the end, and the other 3 come from the beginning.
    if (rest >= n) {
        wmemcpy(m_pView, m_pPadded + m_nStart, n);
    } else {
        wmemcpy(m_pView, m_pPadded + m_nStart, rest);
        wmemcpy(m_pView + rest, m_pPadded, n - rest);
    }
    Redraw(nullptr, 0);
}

void CHMICtrlLable::MoveFoward()
{
    Redraw(nullptr, 0);
}

int CHMICtrlLable::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    // The base paints the background and tests the repaint flag, so the text goes on top and is
    // skipped when nothing was due.
    if (!CHMICtrlRect::OnPaint(xdc, ps) || !xdc)
        return 0;
    RECT target = ps ? ps->rcPaint : m_rcCtrl;
    const int sx = ps ? ps->nOffsetX : 0, sy = ps ? ps->nOffsetY : 0;
    XCOLOR prevColor = xdc->setTextColor(GetColor(0));
    XFONT* prevFont = xdc->setFont(GetFont(0));
    const bool revolving = m_bRevolving && m_pView;
    const wchar_t* text = revolving ? m_pView : GetText();
    // -1 stands for the whole string; the view is drawn by its window length.
    const int len = revolving ? m_nWindowLen : -1;
    SIZE sh = GetShadowOffset();
    // The shadow goes first so that the text covers it; a zero offset would hide it fully, so it
    // is skipped.
    if (IsShadowText() && (sh.cx || sh.cy)) {
        xdc->setTextColor(GetShadowColor(0));
        RECT r = target;
        OffsetRect(&r, sh.cx, sh.cy);
        PaintText(xdc, text, len, &r, 0, sx, sy);
        xdc->setTextColor(GetColor(0));
    }
    PaintText(xdc, text, len, &target, 0, sx, sy);
    xdc->setTextColor(prevColor);
    xdc->setFont(prevFont);
    return 1;
}
