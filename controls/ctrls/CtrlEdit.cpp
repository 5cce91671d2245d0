// CHMICtrlEdit: construction, the view (lines, single-line scrolling, caret
// placement), text, selection, clipboard, styles and focus. Input is in
// CtrlEditInput.cpp, painting in CtrlEditPaint.cpp.
#include "ctrls/CtrlEdit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "CodePageText.h"

#include "page/Frame.h"

namespace {

// Just inside the limits of a float, about 3.4028e38, so the default range shuts out practically
// no number.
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
    // One element more than m_nBufSize holds the terminator, and the zero fill makes the text
    // start empty.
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
    // Without DT_NOPREFIX an ampersand would be drawn as an underline mark and the text would no
    // longer match its measured width.
    SetTextStyle(GetTextStyle() | DT_NOPREFIX);
}

XDC* CHMICtrlEdit::GetXDC() const
{
    return CFrame::GetXDC();
}

// Accepts ASCII letters and digits alone; accented letters, underscores and spaces do not count.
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
    // The returned value is the full IsEditable test, so it is 0 for a disabled or hidden box even
    // if its style bit was set.
    const int was = IsEditable();
    SetStyle(EDIT_STYLE_EDITABLE, editable, 1);
    AutoSetCaretPos();
    return was;
}

// Counted from the buffer at each call, so writing a zero into m_pBuf shortens the text at once.
int CHMICtrlEdit::GetTextLength() const
{
    return m_pBuf ? (int)wcslen(m_pBuf) : 0;
}

int CHMICtrlEdit::Measure(const wchar_t* s, int n) const
{
    XDC* xdc = GetXDC();
    if (!xdc || n <= 0 || !GetFont(0))
        return 0;
    // Password text is measured as stars, whatever the characters are, so caret and scrolling fit
    // what is shown: five characters with a star 7 wide give 35.
    if (IsPasswordStyle())
        return n * GetStringSizeW_PassDC(xdc, L"*", GetFont(0), 1);
    return GetStringSizeW_PassDC(xdc, s, GetFont(0), n);
}

// LOGFONT heights may be negative, hence abs: -16 gives a line of 21. Without a usable font a
// measured letter serves, and without a drawing context the control's own height.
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

// x is the column and y the line, both in text terms, not pixels.
POINT CHMICtrlEdit::GetCaretTextCoordinate() const
{
    if (!IsMutiLine())
        return POINT{m_nCaret, 0};
    return POINT{m_pLines->GetCaretColumn(), m_pLines->GetCaretLine()};
}

// Borrows m_pBuf and this instead of copying the text, so a context goes stale once the text or
// buffer changes. Build a new one for each use.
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
    // Finds the last character that still fits whole when the view starts at first. With a width
    // of 30 and characters 12 wide, from 0 the sum passes 30 at index 2, so the result is 1. Empty
    // text gives -1.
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
    // The mirror of CalcLastShowIdx, walking left from last: at width 30 with characters 12 wide,
    // last = 4 gives 3. Empty text gives 0.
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
    // Scrolling left fixes the first character and derives the last; scrolling right does the
    // reverse. The edge being scrolled towards therefore shows a whole character.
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
    // The 10 is the 5 pixels left above the caret, as in AutoSetCaretPos, and 5 below. The minimum
    // of 1 keeps a caret in very low boxes.
    return IsMutiLine() ? GetLineHeight() : std::max(1L, m_rcText.bottom - m_rcText.top - 10);
}

void CHMICtrlEdit::AutoSetCaretPos()
{
    if (IsMutiLine()) {
        // Line and column must be settled first, since the pixel position is worked out from them.
        m_pLines->CaretSynLineCol(m_nCaret, false);
        POINT pt;
        m_pLines->CaretSynGraphic(Ctx(), m_nCaret, &pt);
        m_nCaretX = pt.x;
        m_nCaretY = pt.y;
    } else {
        // Pulls the caret into the shown part, so this call can change m_nCaret. With characters 3
        // to 7 shown, a caret at 10 becomes 8, just behind the last one. Set m_nFirst and m_nLast
        // before calling.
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
    // Windows has one caret per message queue, so a box without the focus must not move it.
    if (!IsFocus())
        return;
    // Hiding is done by moving the caret to x = -1, so it need not be destroyed and created again.
    const bool show = IsEditable() && m_bCaretShown && m_nCaretX >= 0;
    // Inside a relative container the window caret goes where we were painted.
    ::SetCaretPos(show ? m_nCaretX + m_ptPaintShift.x : -1, m_nCaretY + m_ptPaintShift.y);
}

// Returns the former setting so that a caller can restore it. The name hides the Win32 ShowCaret
// inside the class, which is why OnSetFocus calls that one with "::".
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
    // The caret must not stand between \r and \n, so it moves on in its direction of travel. In
    // "ab\r\ncd", asking for 3 gives 4 when coming from 2, and 2 when coming from 4.
    if (i > 0 && i < len && m_pBuf[i] == L'\n' && m_pBuf[i - 1] == L'\r')
        i = i > m_nCaret ? i + 1 : i - 1;
    m_nCaret = std::min(i, len);
    AutoSetCaretPos();
}

// ---------------------------------------------------------------- text

void CHMICtrlEdit::Relayout(int from)
{
    // Formatting measures text, so without a font or drawing context it is left for a later call.
    if (IsMutiLine() && GetFont(0) && GetXDC())
        m_pLines->Format(Ctx(), from);
}

void CHMICtrlEdit::SetText(const wchar_t* text)
{
    // When given its own buffer it skips the copy, as clearing first would wipe the text, and just
    // resets selection, caret and view.
    if (text != m_pBuf) {
        // Clearing the terminator's place too matters because wcsncpy adds none when it cuts a
        // long text.
        wmemset(m_pBuf, 0, m_nBufSize + 1);
        if (text)
            wcsncpy(m_pBuf, text, m_nBufSize);
    }
    m_bSelActive = false;
    m_nSelStart = m_nSelEnd = -1;
    const int len = GetTextLength();
    m_nCaret = len;
    m_nLast = len - 1;
    // The caret goes to the end, so the view is worked out backwards from the last character.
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
    // Fired for text set by code as well, so a handler that calls SetText comes back here.
    FireEvent(CTRL_EVENT_TEXTCHANGE, 0, 0);
    Redraw(nullptr, 0);
}

void CHMICtrlEdit::SetText(char* text)
{
    std::vector<wchar_t> w((size_t)m_nBufSize + 1, 0);
    codepage::AnsiToWideBuffer(text, w.data(), w.size());
    SetText(w.data());
}

int CHMICtrlEdit::GetText(wchar_t* out, int size) const
{
    if (!out || size <= 0)
        return 0;
    // Leaves room for the terminator, which the result does not count: "hello" with size 4 gives
    // "hel" and 3.
    const int n = std::min(GetTextLength(), size - 1);
    wmemcpy(out, m_pBuf, n);
    out[n] = 0;
    return n;
}

// Discards the text and returns the size really obtained, which may be less than asked. It also
// resets m_nMaxLen, so a limit from SetDigitalInfo has to be set again afterwards.
int CHMICtrlEdit::SetTextBufferSize(int n)
{
    if (n < 0)
        n = 0;
    delete[] m_pBuf;
    m_pBuf = nullptr;
    int size = n;
    while (!m_pBuf && size > 0) {
        m_pBuf = new (std::nothrow) wchar_t[size + 1]();
        // Each failed try asks for about 1% of n less: 5000 goes to 4950, then 4900. Below 200 the
        // step is 1, so the loop still ends.
        if (!m_pBuf)
            size -= std::max(1, n / 100);
    }
    if (!m_pBuf) {
        size = 0;
        // Other methods use m_pBuf unchecked, so even with size 0 a lone terminator is kept.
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
        // Selects the tail and deletes it through the Backspace path; the return value tells the
        // length actually reached.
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
    // With a buffer of 100, a length of 20 stays 20, while 0 and 500 both become 100.
    m_nMaxLen = (length > m_nBufSize || length <= 0) ? m_nBufSize : length;
}

void CHMICtrlEdit::SetSel(int start, int count)
{
    const int len = GetTextLength();
    start = std::max(0, std::min(start, len));
    if (start > 0 && start < len && m_pBuf[start] == L'\n' && m_pBuf[start - 1] == L'\r')
        --start;
    // A negative count selects to the end, so SetSel(0, -1) takes the whole text.
    if (count < 0 || count > len - start)
        count = len - start;
    int end = start + count;
    // m_nSelEnd is exclusive and must not split a line break: in "ab\r\ncd", SetSel(0, 3) ends at
    // 2 and selects "ab".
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
    // Without a valid selection the caller gets the caret position and a count of 0. Either
    // pointer may be null.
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
    const std::string ansi = codepage::WideToAnsi(std::wstring(m_pBuf + start, (size_t)count));
    // Two bytes a character, as the clipboard's readers have seen so far.
    const SIZE_T bytes = std::max<SIZE_T>((SIZE_T)count * 2, ansi.size()) + 1;
    // The clipboard requires movable memory, and the zero fill supplies the terminator. Three
    // characters of one byte each give a block of 7.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (block) {
        char* p = static_cast<char*>(GlobalLock(block));
        if (p) {
            memcpy(p, ansi.data(), ansi.size());
            GlobalUnlock(block);
            EmptyClipboard();
            // Once SetClipboardData succeeds the system owns the block, so it is freed here on
            // failure alone.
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
    bool pasted = false;
    std::wstring text;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
        size = (int)GlobalSize(h);
        if (const char* p = static_cast<const char*>(GlobalLock(h))) {
            // The block need not be terminated: convert at most its size.
            text = codepage::FieldToWide(p, (size_t)size);
            pasted = true;
            GlobalUnlock(h);
        }
    }
    // Closed before the text is inserted, so other programs are not kept from the clipboard
    // meanwhile.
    CloseClipboard();
    if (!pasted)
        return size;
    // Pasted text replaces the selection.
    if (m_bSelActive && m_nSelEnd > m_nSelStart)
        OnBackSpace();
    const bool multi = IsMutiLine() != 0;
    // The line table is rebuilt once after the loop, with Reset and Relayout, so it need not be
    // kept exact for each character.
    if (multi)
        m_pLines->SetBatch(true);
    for (wchar_t c : text)
        ProcessChar(c);
    if (multi) {
        m_pLines->SetBatch(false);
        m_pLines->Reset();
        Relayout(0);
        AutoSetCaretPos();
        // A negative x means the caret's line is not shown: scroll to it, then place the caret
        // again.
        if (m_nCaretX < 0) {
            m_pLines->EnsureVisible(Ctx(), m_pLines->GetCaretLine());
            AutoSetCaretPos();
        }
        Redraw(nullptr, 0);
    }
    // The size of the clipboard block in bytes, not the number of characters inserted.
    return size;
}

// ---------------------------------------------------------------- styles, geometry, focus

int CHMICtrlEdit::SetStyle(DWORD bits, int set, int redraw)
{
    const int wasMulti = IsMutiLine();
    const int r = CHMIHardKeyBase::SetStyle(bits, set, redraw);
    // The line table is rebuilt when the multi-line state really flips; other style changes leave
    // lines and selection alone.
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
        // Password text is single-line, so the multi-line bit is cleared directly. Turning the
        // password style off does not bring it back.
        if (set)
            m_dwStyle &= ~(DWORD)EDIT_STYLE_MULTILINE;
        m_nCaret = 0;
    }
    const int r = CHMIHardKeyBase::SetExStyle(bits, set, redraw);
    if (bits & EDIT_EXSTYLE_PASSWORD) {
        // Has to follow the base call: once the bit has changed, characters measure differently
        // and the shown range must be worked out anew.
        m_nFirst = 0;
        m_nLast = CalcLastShowIdx(0);
        AutoSetCaretPos();
    }
    return r;
}

void CHMICtrlEdit::SyncHandleRect()
{
    // The text rectangle is the control less its margins, with 2 more pixels at the left: a
    // control at 100 with a left margin of 3 starts its text at 105.
    m_rcText.left = m_rcCtrl.left + m_rcMargin.left + 2;
    m_rcText.top = m_rcCtrl.top + m_rcMargin.top;
    m_rcText.right = m_rcCtrl.right - m_rcMargin.right;
    m_rcText.bottom = m_rcCtrl.bottom - m_rcMargin.bottom;
    if (IsMutiLine()) {
        m_pLines->Reset();
        Relayout(0);
    } else {
        // Keeps the last shown character in place. If the view then reaches back to character 0,
        // there may be room at the right, so the end is recomputed from the start.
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
    // Runs after the base call because the text rectangle is derived from m_rcCtrl.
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
    // OnKillFocus left m_nCaretX at -1, so the position is worked out before the caret is created.
    AutoSetCaretPos();
    HWND hwnd = GetParentHwnd();
    if (hwnd && CreateCaret(hwnd, nullptr, 1, CaretHeight())) {
        // Moved into place before it is shown, so it does not appear at an old spot first.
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
    // The selection survives the loss of focus; its text is just painted again.
    if (m_bSelActive)
        RedrawText();
}

void CHMICtrlEdit::OnSetEnable(int)
{
    // IsEditable depends on the enabled state, so the caret has to be shown or hidden to match.
    AutoSetCaretPos();
}

tagPOINT CHMICtrlEdit::GetCaretPosition() const
{
    // Leaves out m_ptPaintShift, which UpdateCaret adds for the window caret. x is -1 from losing
    // the focus until the caret is next placed.
    return tagPOINT{m_nCaretX, m_nCaretY};
}
