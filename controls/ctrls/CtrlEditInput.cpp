// CHMICtrlEdit input: typed characters, keys and caret moves, mouse selection.
#include "ctrls/CtrlEdit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

// ---------------------------------------------------------------- typing

int CHMICtrlEdit::OnChar(int ch, int, int)
{
    // An unfocused, disabled or read-only control returns 0, so the character counts as not
    // handled here.
    if (!IsEnable() || !IsFocus() || !IsEditable())
        return 0;
    // Backspace arrives as character 8 and must be caught here, because ProcessChar drops control
    // codes below 0x20 other than line breaks.
    if (ch == 8)
        OnBackSpace();
    else
        ProcessChar((wchar_t)ch);
    // A negative caret x means the caret is hidden. If its line is outside the view after typing,
    // scroll that line in first and then recompute the caret, since its position depends on the
    // first shown line.
    if (IsMutiLine() && m_nCaretX < 0) {
        m_pLines->EnsureVisible(Ctx(), m_pLines->GetCaretLine());
        AutoSetCaretPos();
    }
    return 1;
}

// Filters control codes and keeps line breaks as CR LF pairs before handing the character to the
// numeric or plain path. Returns 0 if nothing was inserted.
int CHMICtrlEdit::ProcessChar(wchar_t ch)
{
    if (!IsMutiLine()) {
        if (ch < 0x20)
            return 0;
    } else {
        if (ch < 0x20 && ch != L'\r' && ch != L'\n')
            return 0;
        // True when the caret stands right behind a CR that has no LF after it yet, meaning a
        // break that is only half typed.
        const bool afterCr = m_nCaret > 0 && m_pBuf[m_nCaret - 1] == L'\r' &&
                             (m_nCaret >= GetTextLength() || m_pBuf[m_nCaret] != L'\n');
        // A lone LF becomes a full pair. Behind an open CR it falls through instead and completes
        // that pair.
        if (ch == L'\n' && !afterCr) {
            const wchar_t br[2] = {L'\r', L'\n'};
            return InsertAt(br, 2);
        }
        // Printable text behind an open CR first gets the missing LF: typing CR and then "a" gives
        // CR, CR LF, CR LF a. If the LF does not fit, the character is refused as well.
        if (ch >= 0x20 && afterCr && !AddChar(L'\n'))
            return 0;
    }
    if (m_nDigital)
        return ProcessDigital(ch);
    return AddChar(ch);
}

// Mode 1 takes whole numbers and mode 2 decimals; any other non-zero mode refuses all input. Signs
// and the point are settled first, digits are tested against the limits.
int CHMICtrlEdit::ProcessDigital(wchar_t ch)
{
    if (m_nDigital != 1 && m_nDigital != 2)
        return 0;
    const bool dec = m_nDigital == 2;
    if (ch == L'+' || ch == L'-') {
        if (m_nCaret != 0)
            return 0;
        // A minus needs a negative minimum. Whole-number mode truncates the limit first, so a
        // minimum of -0.5 becomes 0 and the minus is refused.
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
        // Only the bound that further digits move towards is tested: the minimum for negative
        // numbers, the maximum for the rest. With limits 10 to 50, "1" passes although it is below
        // 10, because it can still grow to "12"; "51" is refused.
        ok = trial[0] == L'-' ? v >= m_fMin : v <= m_fMax;
    } else {
        const long long v = _wtoi(trial.c_str());
        ok = trial[0] == L'-' ? v >= (long long)m_fMin : v <= (long long)m_fMax;
    }
    const int len = GetTextLength();
    if (len > m_nCaret) {
        // The trial covered only the text up to the caret, so the rest has to go before the digit
        // is added, or the buffer would hold a number that was never tested. With "12" before the
        // caret and "34" behind it, typing 5 tests "125".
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

// Common insertion path for typed characters and line breaks: checks room, replaces a selection,
// shifts the tail, then repairs the view or line layout before placing the caret. Returns 0 with
// the text unchanged if there is no room.
int CHMICtrlEdit::InsertAt(const wchar_t* s, int n)
{
    int len = GetTextLength();
    // The buffer has one character more than m_nBufSize, so a text of exactly that length still
    // has its terminator. This limit refuses silently, while the m_nMaxLen check below notifies
    // the parent.
    if (len + n > m_nBufSize)
        return 0;
    if (len + n > m_nMaxLen) {
        FireEvent(CTRL_EVENT_TEXTLIMIT, 0, 0);
        return 0;
    }
    if (m_bSelActive && m_nSelEnd > m_nSelStart) {
        // Deleting the selection moves the caret to its start and shortens the text, so the length
        // must be read again. It also fires its own change event, so a replacement reports two
        // changes.
        OnBackSpace();
        len = GetTextLength();
    }
    // The ranges overlap, hence the move instead of a copy. The terminator is not part of the
    // moved tail and is written separately.
    wmemmove(m_pBuf + m_nCaret + n, m_pBuf + m_nCaret, len - m_nCaret);
    wmemcpy(m_pBuf + m_nCaret, s, n);
    m_pBuf[len + n] = 0;
    m_nCaret += n;
    len += n;
    if (!IsMutiLine()) {
        // Appending pins the view to the end of the text and works out the first character
        // backwards from the last.
        if (m_nCaret == len) {
            m_nLast = m_nCaret - 1;
            // m_nLast + 1 is the last caret place inside the view. With m_nLast at 9, typing at
            // caret 10 in the middle of longer text gives 11, which is past the view and makes it
            // scroll.
            m_nFirst = CalcFirstShowIdx(m_nLast);
        } else if (m_nCaret >= m_nLast + 2) {
            m_nLast = CalcLastShowIdx(m_nFirst);
            ScrollText(EDIT_SCROLL_CHARS, 0);
        } else {
            m_nLast = CalcLastShowIdx(m_nFirst);
        }
        UpdateEars();
    } else {
        // The line table still describes the text before the insertion. Step back over empty lines
        // to one with text and lay out again from its start, or from the insertion point if that
        // comes earlier.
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

// Removes the selection if there is one, otherwise the character before the caret, and returns how
// many characters went. OnDelete and InsertAt rely on it too, so it must leave the caret at the
// start of the gap.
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
        // A CR LF pair goes as one unit. With CR at 3, LF at 4 and the caret at 5, the range
        // becomes 3 to 5 and two characters are removed.
        if (from > 0 && m_pBuf[from] == L'\n' && m_pBuf[from - 1] == L'\r')
            --from;
    }
    const int removed = to - from;
    wmemmove(m_pBuf + from, m_pBuf + to, len - to);
    // Clears the places the tail moved out of, keeping zeros behind the text. Removing 3 to 5 from
    // ten characters moves five down and clears 8 and 9.
    wmemset(m_pBuf + len - removed, 0, removed);
    m_nCaret = from;
    if (!IsMutiLine()) {
        // With nothing hidden on the left only the right end changes. A caret at or before the
        // left edge scrolls the view back so that text before it shows again; otherwise the right
        // end follows the shortened text, with -1 standing for an empty view.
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
        // This lookup uses the old line table to find where layout must restart. The lookup after
        // Relayout uses the new one to find the line to show.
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

// Turns forward deletion into a backspace. The checks here include those of OnBackSpace, so it
// cannot refuse after the caret has already been stepped forward.
int CHMICtrlEdit::OnDelete()
{
    if (!IsEnable() || !IsFocus() || !IsEditable())
        return 0;
    if (m_bSelActive && m_nSelEnd > m_nSelStart)
        return OnBackSpace();
    const int len = GetTextLength();
    if (m_nCaret >= len)
        return 0;
    // Stepping over the CR alone and going back would leave its LF behind, so a line break is
    // marked as a selection of one or two characters and removed whole.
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
        // At the edge of the view the caret has no visible place to step to, so ScrollText gets
        // the caret step along with the scroll.
        if (IsCaret2LeftEdge()) {
            if (m_nFirst > 0)
                ScrollText(-EDIT_SCROLL_CHARS, -1);
            return;
        }
        --m_nCaret;
        // The caret has just reached the edge while text is still hidden there, so scroll ahead.
        // The caret step is 0 because the move is already done. With m_nFirst at 5, going left
        // from 6 to 5 triggers this.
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

// In multi-line mode moves to the start or end of the caret's line, in single-line mode of the
// whole text. The single-line view is rebuilt from the side the caret goes to.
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
    // The high bit of GetKeyState means the key is down. Ctrl combinations not listed here fall
    // through to the plain keys, so Ctrl+Left moves like Left.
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
        // Enter is reported as not handled in a single-line or read-only edit. Paging and the up
        // and down keys, by contrast, are consumed in single-line mode without any effect.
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
        // A negative index means no hit, and the caret stays where it was.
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
        // Assume a point right of the visible text, which puts the caret behind the last shown
        // character. The loop overrides this when a character lies under the point.
        m_nCaret = m_nLast + 1;
        for (; i <= m_nLast; ++i) {
            const int w = CharWidth(i);
            if (pt.x < x + w) {
                // The nearer side of the character wins. For one 10 wide starting at 100, a click
                // at 103 leaves 7 to its right, and 14 exceeds 10, so the caret goes before it; a
                // click at 105 or 107 puts it behind.
                m_nCaret = (w < 2 * (x + w - pt.x)) ? i : i + 1;
                break;
            }
            x += w;
        }
    }
    AutoSetCaretPos();
}

// A press on a shown ear is taken before the text is considered. A press in the text rectangle
// places the caret and arms a drag; one elsewhere in the control only places the caret.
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
                // The press only marks the ear. Scrolling waits for OnLButtonUp, so it can still
                // be cancelled by moving off.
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
        // The anchor is the fixed end of the coming drag and must be taken after the caret was
        // placed. The selection itself becomes active on the first mouse move.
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
    // Moves count only after a press in the text has armed the drag.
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
        // The range excludes its end and is ordered whichever way the drag goes: with the anchor
        // at 4, a caret at 7 gives 4 to 7 and a caret at 2 gives 2 to 4.
        m_nSelStart = std::min(m_nCaret, m_nAnchor);
        m_nSelEnd = std::max(m_nCaret, m_nAnchor);
    }
    RedrawText();
    return 1;
}

// Extends a multi-line selection to the pointer. The point is a copy, so pulling it back into the
// view for the hit test leaves the caller's value alone.
void CHMICtrlEdit::MutiCalSelection(POINT pt)
{
    if (!m_bSelActive)
        return;
    m_ptLast = pt;
    const int first = m_pLines->GetFirstDisplayLine(), page = GetPageSize();
    // Above the text the view goes back one line per mouse move, and the point is set on the top
    // row so the hit test finds the line just uncovered.
    if (pt.y < m_rcText.top && first > 0) {
        m_pLines->SetFirstDisplayLine(first - 1);
        pt.y = m_rcText.top;
        // first + page is the line just below the view; it is scrolled in if it exists, and the
        // point is set on the last row.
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
    // The areas depend on both the new range and the scroll position, so they are rebuilt last.
    SelToRects();
}

void CHMICtrlEdit::SelToRects()
{
    if (!IsMutiLine())
        return;
    // Painting inverts the areas stored in m_pLines, so an invalid range has to clear them or the
    // old highlight would stay.
    if (m_nSelStart < 0 || m_nSelEnd < m_nSelStart) {
        m_pLines->ClearSelRects();
        return;
    }
    m_pLines->SelToRects(Ctx(), m_nSelStart, m_nSelEnd);
}

// An index outside 0 to 2, or a single-line edit, gives an empty rectangle, which callers read as
// the end of the list.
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
        // A click without a drag leaves both ends at -1, so no selection stays active.
        if (m_nSelEnd <= m_nSelStart)
            m_bSelActive = false;
        if (m_nEarState & (EDIT_EAR_LEFT_PRESSED | EDIT_EAR_RIGHT_PRESSED)) {
            const bool left = (m_nEarState & EDIT_EAR_LEFT_PRESSED) != 0;
            const RECT ear = left ? m_rcLeftEar : m_rcRightEar;
            m_nEarState &= ~(EDIT_EAR_LEFT_PRESSED | EDIT_EAR_RIGHT_PRESSED);
            // The ear scrolls only if the button is released over it; the pressed mark is cleared
            // either way.
            if (PtInRect(&ear, pt))
                ScrollText(left ? -EDIT_SCROLL_CHARS : EDIT_SCROLL_CHARS, 0);
            Redraw(&ear, 0);
        }
    }
    return CHMIHardKeyBase::OnLButtonUp(flags, pt);
}
