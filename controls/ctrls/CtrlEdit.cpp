#include "ctrls/CtrlEdit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "page/Frame.h"

namespace {

const float kFloatMin = -3.4e38f;
const float kFloatMax = 3.4e38f;
// Ear fills when no ear image is given: normal, pressed, greyed.
const COLORREF kEarColours[3] = {RGB(96, 96, 96), RGB(0, 0, 0), RGB(192, 192, 192)};

}  // namespace

CHMICtrlEdit::CHMICtrlEdit()
    : m_nCaretX(-1), m_nCaretY(-1), m_pLines(new CMutiLineData()), m_rcText(), m_pBuf(nullptr),
      m_nMaxLen(EDIT_DEFAULT_BUFFER), m_nDigital(0), m_fMin(kFloatMin), m_fMax(kFloatMax), m_nFirst(0), m_nLast(0),
      m_nCaret(0), m_nSelStart(-1), m_nSelEnd(-1), m_nAnchor(0), m_bMouseSel(false), m_bSelActive(false), m_rcSel(),
      m_ptLast(), m_bCaretShown(1), m_rcMargin(), m_nBufSize(EDIT_DEFAULT_BUFFER), m_rcLeftEar(), m_rcRightEar(),
      m_nEarStyle(0), m_nEarState(0), m_ptPaintShift()
{
    for (int i = 0; i < 3; ++i)
        m_clrEar[i] = kEarColours[i];
    m_pBuf = new wchar_t[m_nBufSize + 1]();
    EnableText(1);
    m_dwStyle |= CTRL_STYLE_KEEPACTIVE;
}

CHMICtrlEdit::~CHMICtrlEdit()
{
    delete[] m_pBuf;
    delete m_pLines;
}

int CHMICtrlEdit::GetCtrlType() const
{
    return CTRL_TYPE_EDIT;
}

void CHMICtrlEdit::Create(HWND parent, UINT id, DWORD style, RECT* rect, STRETCH_TYPE stretch, BYTE sync)
{
    CHMIHardKeyBase::Create(parent, id, style, rect, stretch, sync);
    m_rcText = m_rcCtrl;
    m_rcText.left += 2;
    SetTextStyle(GetTextStyle() | DT_NOPREFIX);
}

XDC* CHMICtrlEdit::GetXDC() const
{
    return CFrame::GetXDC();
}

int CHMICtrlEdit::IsTextChar(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9');
}

int CHMICtrlEdit::IsEditable()
{
    return IsEnable() && IsStyle(EDIT_STYLE_EDITABLE) && IsVisible() ? 1 : 0;
}

int CHMICtrlEdit::SetEditable(int editable)
{
    const int was = IsEditable();
    SetStyle(EDIT_STYLE_EDITABLE, editable, 1);
    AutoSetCaretPos();
    return was;
}

int CHMICtrlEdit::GetTextLength() const
{
    return m_pBuf ? (int)wcslen(m_pBuf) : 0;
}

int CHMICtrlEdit::Measure(const wchar_t* s, int n) const
{
    XDC* xdc = GetXDC();
    if (!xdc || n <= 0 || !GetFont(0))
        return 0;
    if (IsPasswordStyle())
        return n * GetStringSizeW_PassDC(xdc, L"*", GetFont(0), 1);
    return GetStringSizeW_PassDC(xdc, s, GetFont(0), n);
}

int CHMICtrlEdit::GetLineHeight() const
{
    if (XFONT* f = GetFont(0)) {
        LOGFONTW lf;
        if (f->GetLOGFONT(lf))
            return abs(lf.lfHeight) + 5;
    }
    if (XDC* xdc = GetXDC()) {
        SIZE sz = xdc->getTextSize(L"a", 1);
        return sz.cy + 5;
    }
    return abs((int)(m_rcCtrl.bottom - m_rcCtrl.top));
}

int CHMICtrlEdit::GetPageSize() const
{
    if (!IsMutiLine())
        return 1;
    return CMutiLineData::PageSize(Ctx());
}

int CHMICtrlEdit::IsLineVisible(int line) const
{
    if (!IsMutiLine())
        return line == 0;
    return m_pLines->IsLineVisible(line, GetPageSize());
}

void CHMICtrlEdit::ScrollToLine(int line)
{
    if (!IsMutiLine())
        return;
    m_pLines->ScrollToLine(line);
    SelToRects();
    Redraw(nullptr, 0);
}

POINT CHMICtrlEdit::GetCaretTextCoordinate() const
{
    if (!IsMutiLine())
        return POINT{m_nCaret, 0};
    return POINT{m_pLines->GetCaretColumn(), m_pLines->GetCaretLine()};
}

MutiLineContext CHMICtrlEdit::Ctx() const
{
    MutiLineContext c;
    c.text = m_pBuf;
    c.length = GetTextLength();
    c.rcText = m_rcText;
    c.lineHeight = GetLineHeight();
    c.measure = [this](const wchar_t* s, int n) { return Measure(s, n); };
    return c;
}

// ---------------------------------------------------------------- single-line view

int CHMICtrlEdit::CalcLastShowIdx(int first) const
{
    const int len = GetTextLength();
    if (len == 0)
        return -1;
    const int W = ViewWidth();
    int sum = 0;
    for (int i = std::max(0, first); i < len; ++i) {
        sum += CharWidth(i);
        if (sum == W)
            return i;
        if (sum > W)
            return i - 1;
    }
    return len - 1;
}

int CHMICtrlEdit::CalcFirstShowIdx(int last) const
{
    const int W = ViewWidth();
    int sum = 0;
    for (int i = std::min(last, GetTextLength() - 1); i >= 0; --i) {
        sum += CharWidth(i);
        if (sum == W)
            return i;
        if (sum > W)
            return i + 1;
    }
    return 0;
}

void CHMICtrlEdit::ScrollText(int delta, int caretStep)
{
    const int len = GetTextLength();
    if (delta < 0) {
        m_nFirst = std::max(0, m_nFirst + delta);
        m_nCaret = std::max(0, m_nCaret + caretStep);
        m_nLast = CalcLastShowIdx(m_nFirst);
    } else if (delta > 0) {
        m_nLast = std::min(len - 1, m_nLast + delta);
        m_nCaret = std::min(len, m_nCaret + caretStep);
        m_nFirst = CalcFirstShowIdx(m_nLast);
    }
    UpdateEars();
    AutoSetCaretPos();
    Redraw(nullptr, 0);
}

int CHMICtrlEdit::CaretHeight() const
{
    return IsMutiLine() ? GetLineHeight() : std::max(1L, m_rcText.bottom - m_rcText.top - 10);
}

void CHMICtrlEdit::AutoSetCaretPos()
{
    if (IsMutiLine()) {
        m_pLines->CaretSynLineCol(m_nCaret, false);
        POINT pt;
        m_pLines->CaretSynGraphic(Ctx(), m_nCaret, &pt);
        m_nCaretX = pt.x;
        m_nCaretY = pt.y;
    } else {
        if (m_nCaret < m_nFirst)
            m_nCaret = m_nFirst;
        if (m_nCaret > m_nLast + 1)
            m_nCaret = std::max(m_nFirst, m_nLast + 1);
        m_nCaretX = m_rcText.left + Measure(m_pBuf + m_nFirst, m_nCaret - m_nFirst);
        m_nCaretY = m_rcText.top + 5;
    }
    UpdateCaret();
}

void CHMICtrlEdit::UpdateCaret()
{
    if (!IsFocus())
        return;
    const bool show = IsEditable() && m_bCaretShown && m_nCaretX >= 0;
    // Inside a relative container the window caret goes where we were painted.
    ::SetCaretPos(show ? m_nCaretX + m_ptPaintShift.x : -1, m_nCaretY + m_ptPaintShift.y);
}

int CHMICtrlEdit::ShowCaret(int show)
{
    const int was = m_bCaretShown;
    m_bCaretShown = show;
    AutoSetCaretPos();
    return was;
}

void CHMICtrlEdit::SetCurCaretIndex(int i)
{
    i = std::max(0, std::min(i, m_nBufSize));
    const int len = GetTextLength();
    if (i > 0 && i < len && m_pBuf[i] == L'\n' && m_pBuf[i - 1] == L'\r')
        i = i > m_nCaret ? i + 1 : i - 1;
    m_nCaret = std::min(i, len);
    AutoSetCaretPos();
}

// ---------------------------------------------------------------- text

void CHMICtrlEdit::Relayout(int from)
{
    if (IsMutiLine() && GetFont(0) && GetXDC())
        m_pLines->Format(Ctx(), from);
}

void CHMICtrlEdit::SetText(const wchar_t* text)
{
    if (text != m_pBuf) {
        wmemset(m_pBuf, 0, m_nBufSize + 1);
        if (text)
            wcsncpy(m_pBuf, text, m_nBufSize);
    }
    m_bSelActive = false;
    m_nSelStart = m_nSelEnd = -1;
    const int len = GetTextLength();
    m_nCaret = len;
    m_nLast = len - 1;
    m_nFirst = CalcFirstShowIdx(m_nLast);
    if (IsMutiLine()) {
        m_pLines->Reset();
        Relayout(0);
        m_pLines->CaretSynLineCol(m_nCaret, false);
        const int n = m_pLines->GetLineCount(), page = GetPageSize();
        m_pLines->SetFirstDisplayLine(std::max(0, n - std::max(1, page)));
    }
    UpdateEars();
    AutoSetCaretPos();
    FireEvent(CTRL_EVENT_TEXTCHANGE, 0, 0);
    Redraw(nullptr, 0);
}

void CHMICtrlEdit::SetText(char* text)
{
    std::vector<wchar_t> w((size_t)m_nBufSize + 1, 0);
    if (text)
        MultiByteToWideChar(CP_ACP, 0, text, -1, w.data(), m_nBufSize);
    w[m_nBufSize] = 0;
    SetText(w.data());
}

int CHMICtrlEdit::GetText(wchar_t* out, int size) const
{
    if (!out || size <= 0)
        return 0;
    const int n = std::min(GetTextLength(), size - 1);
    wmemcpy(out, m_pBuf, n);
    out[n] = 0;
    return n;
}

int CHMICtrlEdit::SetTextBufferSize(int n)
{
    if (n < 0)
        n = 0;
    delete[] m_pBuf;
    m_pBuf = nullptr;
    int size = n;
    while (!m_pBuf && size > 0) {
        m_pBuf = new (std::nothrow) wchar_t[size + 1]();
        if (!m_pBuf)
            size -= std::max(1, n / 100);
    }
    if (!m_pBuf) {
        size = 0;
        m_pBuf = new wchar_t[1]();
    }
    m_nBufSize = m_nMaxLen = size;
    m_nCaret = m_nFirst = m_nLast = 0;
    m_pLines->Reset();
    if (GetXDC() && GetFont(0)) {
        Relayout(0);
        AutoSetCaretPos();
    }
    return size;
}

int CHMICtrlEdit::SetTextLength(int n)
{
    const int len = GetTextLength();
    if (n >= 0 && len > n) {
        SetSel(n, len - n);
        OnBackSpace();
    }
    return GetTextLength();
}

void CHMICtrlEdit::SetDigitalInfo(int length, int mode, float min, float max)
{
    m_fMin = min;
    m_fMax = max;
    m_nDigital = mode;
    m_nMaxLen = (length > m_nBufSize || length <= 0) ? m_nBufSize : length;
}

void CHMICtrlEdit::SetSel(int start, int count)
{
    const int len = GetTextLength();
    start = std::max(0, std::min(start, len));
    if (start > 0 && start < len && m_pBuf[start] == L'\n' && m_pBuf[start - 1] == L'\r')
        --start;
    if (count < 0 || count > len - start)
        count = len - start;
    int end = start + count;
    if (end > 0 && end < len && m_pBuf[end] == L'\n' && m_pBuf[end - 1] == L'\r')
        --end;
    m_nSelStart = start;
    m_nSelEnd = end;
    m_bSelActive = true;
    m_nCaret = start;
    AutoSetCaretPos();
    SelToRects();
    RedrawText();
}

void CHMICtrlEdit::GetSel(int* start, int* count) const
{
    const bool sel = m_bSelActive && m_nSelStart >= 0 && m_nSelEnd >= m_nSelStart;
    if (start)
        *start = sel ? m_nSelStart : m_nCaret;
    if (count)
        *count = sel ? m_nSelEnd - m_nSelStart : 0;
}

void CHMICtrlEdit::CancelSelection()
{
    m_bSelActive = false;
    m_nSelStart = m_nSelEnd = -1;
    Redraw(nullptr, 0);
}

// ---------------------------------------------------------------- clipboard

int CHMICtrlEdit::CopyText()
{
    if (!IsEnable())
        return 0;
    int start = 0, count = 0;
    GetSel(&start, &count);
    if (count <= 0 || !OpenClipboard(GetParentHwnd()))
        return 0;
    const SIZE_T bytes = (SIZE_T)count * 2 + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (block) {
        char* p = static_cast<char*>(GlobalLock(block));
        if (p) {
            WideCharToMultiByte(CP_ACP, 0, m_pBuf + start, count, p, (int)bytes - 1, nullptr, nullptr);
            GlobalUnlock(block);
            EmptyClipboard();
            if (!SetClipboardData(CF_TEXT, block))
                GlobalFree(block);
        } else {
            GlobalFree(block);
        }
    }
    CloseClipboard();
    return count;
}

int CHMICtrlEdit::CutText()
{
    if (!IsEnable() || !IsFocus())
        return 0;
    const int n = CopyText();
    if (n > 0)
        OnBackSpace();
    return n;
}

int CHMICtrlEdit::PasteText()
{
    if (!IsEnable() || !IsEditable() || !IsFocus() || !OpenClipboard(GetParentHwnd()))
        return 0;
    int size = 0;
    std::vector<wchar_t> text;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
        size = (int)GlobalSize(h);
        if (const char* p = static_cast<const char*>(GlobalLock(h))) {
            // The block need not be terminated: convert at most its size.
            const int n = (int)strnlen(p, (size_t)size);
            text.assign((size_t)n + 1, 0);
            MultiByteToWideChar(CP_ACP, 0, p, n, text.data(), n);
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    if (text.empty())
        return size;
    if (m_bSelActive && m_nSelEnd > m_nSelStart)
        OnBackSpace();
    const bool multi = IsMutiLine() != 0;
    if (multi)
        m_pLines->SetBatch(true);
    for (const wchar_t* c = text.data(); *c; ++c)
        ProcessChar(*c);
    if (multi) {
        m_pLines->SetBatch(false);
        m_pLines->Reset();
        Relayout(0);
        AutoSetCaretPos();
        if (m_nCaretX < 0) {
            m_pLines->EnsureVisible(Ctx(), m_pLines->GetCaretLine());
            AutoSetCaretPos();
        }
        Redraw(nullptr, 0);
    }
    return size;
}

// ---------------------------------------------------------------- typing

int CHMICtrlEdit::OnChar(int ch, int, int)
{
    if (!IsEnable() || !IsFocus() || !IsEditable())
        return 0;
    if (ch == 8)
        OnBackSpace();
    else
        ProcessChar((wchar_t)ch);
    if (IsMutiLine() && m_nCaretX < 0) {
        m_pLines->EnsureVisible(Ctx(), m_pLines->GetCaretLine());
        AutoSetCaretPos();
    }
    return 1;
}

int CHMICtrlEdit::ProcessChar(wchar_t ch)
{
    if (!IsMutiLine()) {
        if (ch < 0x20)
            return 0;
    } else {
        if (ch < 0x20 && ch != L'\r' && ch != L'\n')
            return 0;
        const bool afterCr = m_nCaret > 0 && m_pBuf[m_nCaret - 1] == L'\r' &&
                             (m_nCaret >= GetTextLength() || m_pBuf[m_nCaret] != L'\n');
        if (ch == L'\n' && !afterCr) {
            const wchar_t br[2] = {L'\r', L'\n'};
            return InsertAt(br, 2);
        }
        if (ch >= 0x20 && afterCr && !AddChar(L'\n'))
            return 0;
    }
    if (m_nDigital)
        return ProcessDigital(ch);
    return AddChar(ch);
}

int CHMICtrlEdit::ProcessDigital(wchar_t ch)
{
    if (m_nDigital != 1 && m_nDigital != 2)
        return 0;
    const bool dec = m_nDigital == 2;
    if (ch == L'+' || ch == L'-') {
        if (m_nCaret != 0)
            return 0;
        if (ch == L'-' && !(dec ? m_fMin < 0 : (long long)m_fMin < 0))
            return 0;
        return AddChar(ch);
    }
    if (dec && ch == L'.') {
        if (wcstod(m_pBuf, nullptr) == 0)
            return 0;
        for (int i = 0; i < m_nCaret; ++i)
            if (m_pBuf[i] == L'.')
                return 0;
        return AddChar(ch);
    }
    if (ch < L'0' || ch > L'9')
        return 0;
    // Try the digit at the caret; what stood behind the caret is dropped.
    std::wstring trial(m_pBuf, m_pBuf + m_nCaret);
    trial += ch;
    bool ok;
    if (dec) {
        const double v = wcstod(trial.c_str(), nullptr);
        ok = trial[0] == L'-' ? v >= m_fMin : v <= m_fMax;
    } else {
        const long long v = _wtoi(trial.c_str());
        ok = trial[0] == L'-' ? v >= (long long)m_fMin : v <= (long long)m_fMax;
    }
    const int len = GetTextLength();
    if (len > m_nCaret) {
        wmemset(m_pBuf + m_nCaret, 0, len - m_nCaret);
        m_nLast = std::min(m_nLast, m_nCaret - 1);
        Relayout(0);
    }
    return ok ? AddChar(ch) : 0;
}

int CHMICtrlEdit::AddChar(wchar_t ch)
{
    return InsertAt(&ch, 1);
}

int CHMICtrlEdit::InsertAt(const wchar_t* s, int n)
{
    int len = GetTextLength();
    if (len + n > m_nBufSize)
        return 0;
    if (len + n > m_nMaxLen) {
        FireEvent(CTRL_EVENT_TEXTLIMIT, 0, 0);
        return 0;
    }
    if (m_bSelActive && m_nSelEnd > m_nSelStart) {
        OnBackSpace();
        len = GetTextLength();
    }
    wmemmove(m_pBuf + m_nCaret + n, m_pBuf + m_nCaret, len - m_nCaret);
    wmemcpy(m_pBuf + m_nCaret, s, n);
    m_pBuf[len + n] = 0;
    m_nCaret += n;
    len += n;
    if (!IsMutiLine()) {
        if (m_nCaret == len) {
            m_nLast = m_nCaret - 1;
            m_nFirst = CalcFirstShowIdx(m_nLast);
        } else if (m_nCaret >= m_nLast + 2) {
            m_nLast = CalcLastShowIdx(m_nFirst);
            ScrollText(EDIT_SCROLL_CHARS, 0);
        } else {
            m_nLast = CalcLastShowIdx(m_nFirst);
        }
        UpdateEars();
    } else {
        int line = m_pLines->GetCaretLine();
        while (line > 0 && m_pLines->GetLine(line) && m_pLines->GetLine(line)->begin == m_pLines->GetLine(line)->end)
            --line;
        const CMutiLineData::tagLine* ln = m_pLines->GetLine(line);
        Relayout(ln ? std::min(ln->begin, m_nCaret - n) : 0);
    }
    AutoSetCaretPos();
    RedrawText();
    FireEvent(CTRL_EVENT_TEXTCHANGE, 0, 0);
    return 1;
}

int CHMICtrlEdit::OnBackSpace()
{
    if (!IsEnable() || !IsEditable())
        return 0;
    const int len = GetTextLength();
    int from, to;
    if (m_bSelActive && m_nSelStart >= 0 && m_nSelEnd > m_nSelStart) {
        from = m_nSelStart;
        to = std::min(m_nSelEnd, len);
    } else {
        if (m_nCaret <= 0)
            return 0;
        to = m_nCaret;
        from = m_nCaret - 1;
        if (from > 0 && m_pBuf[from] == L'\n' && m_pBuf[from - 1] == L'\r')
            --from;
    }
    const int removed = to - from;
    wmemmove(m_pBuf + from, m_pBuf + to, len - to);
    wmemset(m_pBuf + len - removed, 0, removed);
    m_nCaret = from;
    if (!IsMutiLine()) {
        if (m_nFirst == 0)
            m_nLast = CalcLastShowIdx(0);
        else if (m_nCaret <= m_nFirst)
            ScrollText(-EDIT_SCROLL_CHARS, 0);
        else {
            m_nLast = std::max(-1, m_nLast - removed);
            m_nFirst = CalcFirstShowIdx(m_nLast);
        }
        UpdateEars();
    } else {
        const int line = std::max(0, m_pLines->LineFromIndex(from));
        const CMutiLineData::tagLine* ln = m_pLines->GetLine(line);
        Relayout(ln ? std::min(ln->begin, from) : 0);
        m_pLines->EnsureVisible(Ctx(), std::max(0, m_pLines->LineFromIndex(from)));
    }
    m_bSelActive = false;
    m_nSelStart = m_nSelEnd = -1;
    AutoSetCaretPos();
    RedrawText();
    if (removed > 0)
        FireEvent(CTRL_EVENT_TEXTCHANGE, 0, 0);
    return removed;
}

int CHMICtrlEdit::OnDelete()
{
    if (!IsEnable() || !IsFocus() || !IsEditable())
        return 0;
    if (m_bSelActive && m_nSelEnd > m_nSelStart)
        return OnBackSpace();
    const int len = GetTextLength();
    if (m_nCaret >= len)
        return 0;
    if (m_pBuf[m_nCaret] == L'\r' || m_pBuf[m_nCaret] == L'\n') {
        int s = m_nCaret, e = m_nCaret + 1;
        if (m_pBuf[s] == L'\r' && e < len && m_pBuf[e] == L'\n')
            ++e;
        m_nSelStart = s;
        m_nSelEnd = e;
        m_bSelActive = true;
        return OnBackSpace();
    }
    ++m_nCaret;
    return OnBackSpace();
}

// ---------------------------------------------------------------- keys and caret moves

void CHMICtrlEdit::MoveCaretStep(int dir)
{
    m_bSelActive = false;
    m_nSelStart = m_nSelEnd = -1;
    if (!IsEnable())
        return;
    const int len = GetTextLength();
    if (IsMutiLine()) {
        if (dir < 0 && m_nCaret > 0)
            SetCurCaretIndex(m_nCaret - 1);
        else if (dir > 0 && m_nCaret < len)
            SetCurCaretIndex(m_nCaret + 1);
        m_pLines->CaretSynLineCol(m_nCaret, false);
        m_pLines->EnsureVisible(Ctx(), m_pLines->GetCaretLine());
        AutoSetCaretPos();
        Redraw(nullptr, 0);
        return;
    }
    if (dir < 0) {
        if (IsCaret2LeftEdge()) {
            if (m_nFirst > 0)
                ScrollText(-EDIT_SCROLL_CHARS, -1);
            return;
        }
        --m_nCaret;
        if (m_nCaret == m_nFirst && m_nFirst > 0)
            ScrollText(-EDIT_SCROLL_CHARS, 0);
    } else {
        if (IsCaret2RigthEdge()) {
            if (!IsString2Tail())
                ScrollText(EDIT_SCROLL_CHARS, 1);
            return;
        }
        if (m_nCaret >= len)
            return;
        ++m_nCaret;
        if (IsCaret2RigthEdge() && !IsString2Tail())
            ScrollText(EDIT_SCROLL_CHARS, 0);
    }
    AutoSetCaretPos();
    Redraw(nullptr, 0);
}

void CHMICtrlEdit::MoveCaretHomeEnd(int end)
{
    m_bSelActive = false;
    m_nSelStart = m_nSelEnd = -1;
    const int len = GetTextLength();
    if (IsMutiLine()) {
        const CMutiLineData::tagLine* ln = m_pLines->GetLine(m_pLines->GetCaretLine());
        if (ln)
            m_nCaret = end ? ln->end : ln->begin;
        m_pLines->CaretSynLineCol(m_nCaret, true);
        POINT pt;
        m_pLines->CaretSynGraphic(Ctx(), m_nCaret, &pt);
        m_nCaretX = pt.x;
        m_nCaretY = pt.y;
        UpdateCaret();
    } else if (end && m_nCaret != len) {
        m_nLast = len - 1;
        m_nFirst = CalcFirstShowIdx(m_nLast);
        m_nCaret = len;
        UpdateEars();
        AutoSetCaretPos();
    } else if (!end && m_nCaret != 0) {
        m_nFirst = 0;
        m_nLast = CalcLastShowIdx(0);
        m_nCaret = 0;
        UpdateEars();
        AutoSetCaretPos();
    }
    Redraw(nullptr, 0);
}

int CHMICtrlEdit::OnKeyDown(int key, int repeat, int keyFlags)
{
    if (!IsEnable())
        return CHMIHardKeyBase::OnKeyDown(key, repeat, keyFlags);
    if ((GetKeyState(VK_CONTROL) & 0x8000) != 0) {
        switch (key) {
        case 'A':
        case 'a':
            return 1;
        case 'C':
        case 'c':
            CopyText();
            return 1;
        case 'V':
        case 'v':
            PasteText();
            return 1;
        case 'X':
        case 'x':
            CutText();
            return 1;
        }
    }
    switch (key) {
    case VK_RETURN:
        if (IsMutiLine() && IsEditable()) {
            const wchar_t br[2] = {L'\r', L'\n'};
            InsertAt(br, 2);
            return 1;
        }
        return 0;
    case VK_PRIOR:
    case VK_NEXT:
        if (IsMutiLine()) {
            m_bSelActive = false;
            m_nCaret = m_pLines->MoveCaretPageUpDown(Ctx(), m_nCaret, key == VK_PRIOR ? -1 : 1);
            POINT pt;
            m_pLines->CaretSynGraphic(Ctx(), m_nCaret, &pt);
            m_nCaretX = pt.x;
            m_nCaretY = pt.y;
            UpdateCaret();
            Redraw(nullptr, 0);
        }
        return 1;
    case VK_END:
    case VK_HOME:
        MoveCaretHomeEnd(key == VK_END);
        return 1;
    case VK_LEFT:
    case VK_RIGHT:
        MoveCaretStep(key == VK_LEFT ? -1 : 1);
        return 1;
    case VK_UP:
    case VK_DOWN:
        if (IsMutiLine()) {
            m_bSelActive = false;
            m_nCaret = m_pLines->MoveCaretLineStep(Ctx(), m_nCaret, key == VK_UP ? -1 : 1);
            AutoSetCaretPos();
            Redraw(nullptr, 0);
        }
        return 1;
    case VK_DELETE:
        OnDelete();
        return 1;
    }
    return CHMIHardKeyBase::OnKeyDown(key, repeat, keyFlags);
}

// ---------------------------------------------------------------- mouse

void CHMICtrlEdit::SetCaret2MousePos(const POINT& pt)
{
    if (!IsEnable())
        return;
    if (IsMutiLine()) {
        const int i = m_pLines->HitestIndex(Ctx(), pt, m_nCaret);
        if (i >= 0)
            m_nCaret = i;
        AutoSetCaretPos();
        return;
    }
    const int len = GetTextLength();
    if (len == 0) {
        m_nCaret = 0;
    } else {
        int x = m_rcText.left;
        int i = m_nFirst;
        m_nCaret = m_nLast + 1;
        for (; i <= m_nLast; ++i) {
            const int w = CharWidth(i);
            if (pt.x < x + w) {
                m_nCaret = (w < 2 * (x + w - pt.x)) ? i : i + 1;
                break;
            }
            x += w;
        }
    }
    AutoSetCaretPos();
}

int CHMICtrlEdit::OnLButtonDown(int flags, const POINT& pt)
{
    if (!CHMIHardKeyBase::OnLButtonDown(flags, pt) || !IsEnable() || !IsVisible())
        return 0;
    if (m_bSelActive) {
        m_bSelActive = false;
        RedrawText();
    }
    if (m_nEarStyle) {
        const struct { const RECT* rc; int shown, greyed, pressed; } ears[2] = {
            {&m_rcLeftEar, EDIT_EAR_LEFT_SHOWN, EDIT_EAR_LEFT_GREYED, EDIT_EAR_LEFT_PRESSED},
            {&m_rcRightEar, EDIT_EAR_RIGHT_SHOWN, EDIT_EAR_RIGHT_GREYED, EDIT_EAR_RIGHT_PRESSED},
        };
        for (const auto& e : ears) {
            if (!(m_nEarState & e.shown) || !PtInRect(e.rc, pt))
                continue;
            if (!(m_nEarState & e.greyed)) {
                m_nEarState |= e.pressed;
                Redraw(e.rc, 0);
            }
            return 1;   // a greyed ear swallows the press
        }
    }
    if (PtInRect(&m_rcText, pt)) {
        SetCaret2MousePos(pt);
        m_ptLast = pt;
        m_nSelStart = m_nSelEnd = -1;
        SetRectEmpty(&m_rcSel);
        m_pLines->ClearSelRects();
        m_nAnchor = m_nCaret;
        m_bMouseSel = true;
        return 1;
    }
    SetCaret2MousePos(pt);
    return 1;
}

int CHMICtrlEdit::OnMouseMove(int flags, const POINT& pt)
{
    (void)flags;
    if (!m_bMouseSel || !IsFocus() || !IsEnable())
        return 0;
    m_bSelActive = true;
    if (IsMutiLine()) {
        MutiCalSelection(pt);
        RedrawText();
        return 1;
    }
    // Dragging past an edge of the view scrolls the text under the pointer.
    if (IsCaret2LeftEdge() && pt.x < m_ptLast.x && m_nFirst > 0)
        ScrollText(-EDIT_SCROLL_CHARS, 0);
    else if (IsCaret2RigthEdge() && pt.x > m_ptLast.x && !IsString2Tail())
        ScrollText(EDIT_SCROLL_CHARS, 0);
    SetCaret2MousePos(pt);
    m_ptLast = pt;
    if (m_nCaret == m_nAnchor) {
        m_bSelActive = false;
        m_nSelStart = m_nSelEnd = -1;
    } else {
        m_nSelStart = std::min(m_nCaret, m_nAnchor);
        m_nSelEnd = std::max(m_nCaret, m_nAnchor);
    }
    RedrawText();
    return 1;
}

void CHMICtrlEdit::MutiCalSelection(POINT pt)
{
    if (!m_bSelActive)
        return;
    m_ptLast = pt;
    const int first = m_pLines->GetFirstDisplayLine(), page = GetPageSize();
    if (pt.y < m_rcText.top && first > 0) {
        m_pLines->SetFirstDisplayLine(first - 1);
        pt.y = m_rcText.top;
        Redraw(nullptr, 0);
    } else if (pt.y >= m_rcText.bottom && first + page < m_pLines->GetLineCount()) {
        m_pLines->EnsureVisible(Ctx(), first + page);
        pt.y = m_rcText.bottom - 1;
        Redraw(nullptr, 0);
    }
    const int pos = m_pLines->HitestIndex(Ctx(), pt, m_nCaret);
    if (pos < 0)
        return;
    m_nSelStart = std::min(m_nAnchor, pos);
    m_nSelEnd = std::max(m_nAnchor, pos);
    m_nCaret = pos;
    AutoSetCaretPos();
    SelToRects();
}

void CHMICtrlEdit::SelToRects()
{
    if (!IsMutiLine())
        return;
    if (m_nSelStart < 0 || m_nSelEnd < m_nSelStart) {
        m_pLines->ClearSelRects();
        return;
    }
    m_pLines->SelToRects(Ctx(), m_nSelStart, m_nSelEnd);
}

RECT CHMICtrlEdit::GetSelRect(int i) const
{
    if (i < 0 || i > 2 || !IsMutiLine())
        return RECT{0, 0, 0, 0};
    return m_pLines->GetSelRect(i);
}

int CHMICtrlEdit::OnLButtonUp(int flags, const POINT& pt)
{
    if (!IsFocus())
        return 0;
    if (IsEnable() && IsVisible()) {
        m_bMouseSel = false;
        if (m_nSelEnd <= m_nSelStart)
            m_bSelActive = false;
        if (m_nEarState & (EDIT_EAR_LEFT_PRESSED | EDIT_EAR_RIGHT_PRESSED)) {
            const bool left = (m_nEarState & EDIT_EAR_LEFT_PRESSED) != 0;
            const RECT ear = left ? m_rcLeftEar : m_rcRightEar;
            m_nEarState &= ~(EDIT_EAR_LEFT_PRESSED | EDIT_EAR_RIGHT_PRESSED);
            if (PtInRect(&ear, pt))
                ScrollText(left ? -EDIT_SCROLL_CHARS : EDIT_SCROLL_CHARS, 0);
            Redraw(&ear, 0);
        }
    }
    return CHMIHardKeyBase::OnLButtonUp(flags, pt);
}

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

// ---------------------------------------------------------------- styles, geometry, focus

int CHMICtrlEdit::SetStyle(DWORD bits, int set, int redraw)
{
    const int wasMulti = IsMutiLine();
    const int r = CHMIHardKeyBase::SetStyle(bits, set, redraw);
    if (m_pLines && wasMulti != IsMutiLine() && GetXDC() && GetFont(0)) {
        m_bSelActive = false;
        m_pLines->Reset();
        Relayout(0);
        AutoSetCaretPos();
    }
    return r;
}

int CHMICtrlEdit::SetExStyle(DWORD bits, int set, int redraw)
{
    if (bits & EDIT_EXSTYLE_PASSWORD) {
        if (set)
            m_dwStyle &= ~(DWORD)EDIT_STYLE_MULTILINE;
        m_nCaret = 0;
    }
    const int r = CHMIHardKeyBase::SetExStyle(bits, set, redraw);
    if (bits & EDIT_EXSTYLE_PASSWORD) {
        m_nFirst = 0;
        m_nLast = CalcLastShowIdx(0);
        AutoSetCaretPos();
    }
    return r;
}

void CHMICtrlEdit::SyncHandleRect()
{
    m_rcText.left = m_rcCtrl.left + m_rcMargin.left + 2;
    m_rcText.top = m_rcCtrl.top + m_rcMargin.top;
    m_rcText.right = m_rcCtrl.right - m_rcMargin.right;
    m_rcText.bottom = m_rcCtrl.bottom - m_rcMargin.bottom;
    if (IsMutiLine()) {
        m_pLines->Reset();
        Relayout(0);
    } else {
        m_nFirst = CalcFirstShowIdx(m_nLast);
        if (m_nFirst == 0 && !IsString2Tail())
            m_nLast = CalcLastShowIdx(0);
    }
    AutoSetCaretPos();
}

void CHMICtrlEdit::SetMargin(RECT* margin)
{
    if (!margin)
        return;
    m_rcMargin = *margin;
    SyncHandleRect();
}

int CHMICtrlEdit::OnPositionChange(int dx, int dy)
{
    const int r = CHMIHardKeyBase::OnPositionChange(dx, dy);
    SyncHandleRect();
    return r;
}

void CHMICtrlEdit::OnSetFocus()
{
    // No hard-key focus message from an edit box.
    if (!IsEnable())
        return;
    if (!IsMutiLine()) {
        m_rcSel.top = m_rcText.top + 2;
        m_rcSel.bottom = m_rcText.bottom - 2;
    }
    AutoSetCaretPos();
    HWND hwnd = GetParentHwnd();
    if (hwnd && CreateCaret(hwnd, nullptr, 1, CaretHeight())) {
        UpdateCaret();
        ::ShowCaret(hwnd);
    }
}

void CHMICtrlEdit::OnKillFocus()
{
    HWND hwnd = GetParentHwnd();
    if (hwnd) {
        HideCaret(hwnd);
        DestroyCaret();
    }
    m_nCaretX = -1;
    if (m_bSelActive)
        RedrawText();
}

void CHMICtrlEdit::OnSetEnable(int)
{
    AutoSetCaretPos();
}

// ---------------------------------------------------------------- painting

int CHMICtrlEdit::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    if (!GetRePaintFlag() || !IsVisible())
        return 0;
    SetRePaintFlag(0);
    if (!xdc)
        return 1;
    // The record says where this box lies on the page (a relative container
    // paints its children away from their own rectangles) and what to touch.
    int dx = 0, dy = 0;
    RECT clip = m_rcCtrl;
    if (ps) {
        dx = ps->rcPaint.left - ps->nOffsetX - m_rcCtrl.left;
        dy = ps->rcPaint.top - ps->nOffsetY - m_rcCtrl.top;
        clip = ps->rcPaint;
    }
    if (m_ptPaintShift.x != dx || m_ptPaintShift.y != dy) {
        m_ptPaintShift = POINT{dx, dy};
        UpdateCaret();
    }
    if (IsRectEmpty(&clip))
        return 1;
    RECT rc = m_rcCtrl;
    OffsetRect(&rc, dx, dy);
    RECT text = m_rcText;
    OffsetRect(&text, dx, dy);
    HDC hdc = xdc->GetSafeHdc();
    const int saved = hdc ? SaveDC(hdc) : 0;
    if (hdc)
        IntersectClipRect(hdc, clip.left, clip.top, clip.right, clip.bottom);
    const bool partial = !EqualRect(&clip, &rc);

    const DWORD kind = GetStyle() & CTRL_STYLE_BKMASK;
    if (kind == CTRL_STYLE_BKIMAGE) {
        if (XBMP* img = GetImage(0)) {
            if (partial)
                img->draw_X(xdc, clip.left, clip.top, clip.left - rc.left, clip.top - rc.top, clip.right - clip.left,
                            clip.bottom - clip.top);
            else
                img->draw_X(xdc, rc.left, rc.top, 0, 0, rc.right - rc.left, rc.bottom - rc.top);
        }
    } else if (kind == CTRL_STYLE_BKCOLOR) {
        xdc->fillRect(&rc, GetColor(1));
        if (partial) {
            // The frame line is drawn on the pixel block, outside the DC's clip.
            RECT inner = clip;
            inner.right -= 1;
            inner.bottom -= 1;
            xdc->clipRgn(&inner);
        }
        xdc->setPen(PS_SOLID, 1, GetColor(1));
        xdc->drawRect(&rc);
        if (partial) {
            RECT all = {0, 0, 0x3FFFFFFF, 0x3FFFFFFF};   // cut to the whole block
            xdc->clipRgn(&all);
        }
    }
    if (m_nEarStyle && !IsMutiLine()) {
        if (m_nEarState & EDIT_EAR_LEFT_SHOWN)
            PaintEar(xdc, m_rcLeftEar, 1, dx, dy);
        if (m_nEarState & EDIT_EAR_RIGHT_SHOWN)
            PaintEar(xdc, m_rcRightEar, 0, dx, dy);
    }
    XFONT* font = GetFont(0);
    if (font) {
        XFONT* prevFont = xdc->setFont(font);
        const XCOLOR prevColor = xdc->setTextColor(IsEnable() ? GetColor(0) : GetColor(2));
        if (!IsMutiLine()) {
            int n = m_nLast - m_nFirst + (m_nLast >= 0 ? 1 : 0);
            if (n > 0 && m_nFirst < GetTextLength()) {
                RECT tr = text;
                const UINT fmt = GetTextStyle() | DT_SINGLELINE | DT_NOPREFIX;
                if (IsPasswordStyle()) {
                    std::wstring stars((size_t)n, L'*');
                    xdc->drawText(stars.c_str(), n, &tr, fmt, 0, 0);
                } else {
                    xdc->drawText(m_pBuf + m_nFirst, n, &tr, fmt, 0, 0);
                }
            }
        } else {
            int y = text.top;
            for (int l = m_pLines->GetFirstDisplayLine(); l < m_pLines->GetLineCount(); ++l) {
                const CMutiLineData::tagLine* ln = m_pLines->GetLine(l);
                if (y + ln->height > text.bottom)
                    break;
                RECT lr = {text.left, y, text.right, y + ln->height};
                if (ln->end > ln->begin)
                    xdc->drawText(m_pBuf + ln->begin, ln->end - ln->begin, &lr,
                                  DT_SINGLELINE | DT_BOTTOM | DT_NOPREFIX, 0, 0);
                y += ln->height;
            }
        }
        xdc->setTextColor(prevColor);
        xdc->setFont(prevFont);
    }
    if (IsFocus() && m_bSelActive && m_nSelEnd > m_nSelStart) {
        if (!IsMutiLine()) {
            const int s = std::max(m_nSelStart, m_nFirst), e = std::min(m_nSelEnd, m_nLast + 1);
            if (e > s) {
                RECT sel = m_rcSel;
                sel.left = m_rcText.left + Measure(m_pBuf + m_nFirst, s - m_nFirst);
                sel.right = sel.left + Measure(m_pBuf + s, e - s);
                OffsetRect(&sel, dx, dy);
                xdc->InvertRect(&sel);
            }
        } else {
            for (int i = 0; i < 3; ++i) {
                RECT sel = m_pLines->GetSelRect(i);
                if (IsRectEmpty(&sel))
                    break;
                OffsetRect(&sel, dx, dy);
                xdc->InvertRect(&sel);
            }
        }
    }
    if (saved)
        RestoreDC(hdc, saved);
    return 1;
}

tagPOINT CHMICtrlEdit::GetCaretPosition() const
{
    return tagPOINT{m_nCaretX, m_nCaretY};
}
