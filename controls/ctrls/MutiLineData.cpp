/*
 * Splits text into display lines by measured width and CR breaks, then answers caret, scrolling,
 * hit-test and selection queries from that list. Format has to run first, since the queries read
 * its lines. CaretSynLineCol then turns a character index into the stored caret line and column,
 * from which CaretSynGraphic and the two move methods work. The move methods update that pair and
 * the scroll position but only return the new index, so the caller has to keep it. In batch mode
 * Format and both CaretSyn methods do nothing, so the layout must be brought up to date once the
 * mode is off.
 */
#include "ctrls/MutiLineData.h"

#include <algorithm>

namespace {

// Only ASCII letters and digits hold together as a word; any other character is a piece of its own
// in Format, so a line may break on either side of it.
bool IsWordChar(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9');
}

}  // namespace

CMutiLineData::CMutiLineData() : m_nCaretCol(0), m_nCaretLine(0), m_nFirstLine(0), m_bBatch(false), m_rcSel() {}

CMutiLineData::~CMutiLineData() {}

void CMutiLineData::Reset()
{
    m_lines.clear();
    m_nCaretCol = m_nCaretLine = m_nFirstLine = 0;
    m_bBatch = false;
    for (RECT& r : m_rcSel)
        SetRectEmpty(&r);
}

// The pointer leads into the vector, so it is good only until the next Format or Reset.
const CMutiLineData::tagLine* CMutiLineData::GetLine(int line) const
{
    return line >= 0 && line < (int)m_lines.size() ? &m_lines[line] : nullptr;
}

int CMutiLineData::PageSize(const MutiLineContext& ctx)
{
    // Counts whole lines only; a line height of zero gives 0 instead of a division by zero.
    return ctx.lineHeight > 0 ? (ctx.rcText.bottom - ctx.rcText.top) / ctx.lineHeight : 0;
}

// Rebuilds the layout from a character index on and returns the total line count, or 0 in batch
// mode. The first rebuilt line begins exactly at that index, so it should be the start of a
// display line. Example with 10 pixels per character and a width of 50: "abc defg" reaches 40
// after the space, "defg" would make it 80, so the lines are [0, 4) and [4, 8).
int CMutiLineData::Format(const MutiLineContext& ctx, int from)
{
    if (m_bBatch)
        return 0;
    const wchar_t* t = ctx.text;
    const int len = t ? ctx.length : 0;
    if (from < 0)
        from = 0;
    if (from > len)
        from = len;
    // Lines from the one holding `from` on are laid out again.
    size_t keep = 0;
    // The test on begin stops at an empty line starting at this index; its end is no greater than
    // the index, so it would otherwise be kept and then added a second time.
    while (keep < m_lines.size() && m_lines[keep].begin != from && m_lines[keep].end <= from)
        ++keep;
    m_lines.resize(keep);
    const int W = ctx.rcText.right - ctx.rcText.left, h = ctx.lineHeight;
    m_lines.push_back({from, from, h});
    int w = 0;

    // One character below 256, or with a zero low byte, selects word mode. Without any there is no
    // space or CR either, so the whole remaining text becomes one piece and is cut by width alone.
    bool words = false;
    for (int i = from; i < len && !words; ++i)
        words = (t[i] & 0xFF) == 0 || (t[i] >> 8) == 0;

    // push_back may move the vector's storage, so the reference to the current line is dead after
    // this call; its end must be set before.
    auto newLine = [&](int at) {
        m_lines.push_back({at, at, h});
        w = 0;
    };
    int p = from;
    while (p < len) {
        int measured = 0, pieceEnd = p, cr = -1;
        if (words) {
            int q = p;
            while (q < len && IsWordChar(t[q]))
                ++q;
            if (q < len && t[q] == L'\r') {
                // A run (possibly empty) followed by a break: the break is part
                // of the piece but is not measured.
                measured = q - p;
                cr = q;
                pieceEnd = q + 1 + (q + 1 < len && t[q + 1] == L'\n' ? 1 : 0);
            } else if (q > p) {
                measured = q - p;
                pieceEnd = q;
            } else {
                measured = 1;
                pieceEnd = p + 1;
            }
        } else {
            int q = p;
            while (q < len && t[q] != L' ')
                ++q;
            pieceEnd = q < len ? q + 1 : len;
            measured = pieceEnd - p;
        }
        // The width is summed piece by piece; an empty run before a break adds nothing and is not
        // measured.
        w += measured ? ctx.measure(t + p, measured) : 0;
        tagLine& cur = m_lines.back();
        if (w < W) {
            if (cr >= 0) {
                cur.end = cr;
                newLine(pieceEnd);
            } else {
                cur.end = pieceEnd;
            }
            p = pieceEnd;
        } else if (w == W) {
            // An exact fit closes the line at once. A break in the same piece is used up with it,
            // so it does not produce an extra empty line.
            cur.end = cr >= 0 ? cr : pieceEnd;
            newLine(pieceEnd);
            p = pieceEnd;
        } else if (cur.begin != p) {
            // Wider than the rest of the line: take the piece again on a new line.
            cur.end = p;
            newLine(p);
        } else {
            // The piece alone is wider than the box: cut it behind the last
            // character that fits (at least one).
            int k = 1;
            while (k < measured && ctx.measure(t + p, k + 1) <= W)
                ++k;
            cur.end = p + k;
            newLine(p + k);
            p += k;
        }
    }
    // After a final break the width is 0 and the last line stays empty: "ab\r\n" gives [0, 2) and
    // [4, 4), which leaves the caret a line to stand on.
    if (w > 0)
        m_lines.back().end = len;
    return (int)m_lines.size();
}

int CMutiLineData::LineFromIndex(int index) const
{
    if (index < 0)
        return -1;
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].end >= index)
            return (int)i;
    return -1;
}

void CMutiLineData::ScrollToLine(int line)
{
    const int n = (int)m_lines.size();
    // Any line out of range, a negative one included, means the last line.
    if (line < 0 || line >= n)
        line = n > 0 ? n - 1 : 0;
    m_nFirstLine = line;
}

// Returns 1 if the first display line was changed, 0 if the line was already in view or does not
// exist.
int CMutiLineData::EnsureVisible(const MutiLineContext& ctx, int line)
{
    const int n = (int)m_lines.size();
    if (line < 0 || line >= n)
        return 0;
    if (line < m_nFirstLine) {
        m_nFirstLine = line;
        return 1;
    }
    int y = ctx.rcText.top, lastFit = m_nFirstLine - 1;
    for (int l = m_nFirstLine; l < n; ++l) {
        if (y + m_lines[l].height > ctx.rcText.bottom)
            break;
        lastFit = l;
        y += m_lines[l].height;
    }
    if (line > lastFit) {
        m_nFirstLine += line - lastFit;
        return 1;
    }
    return 0;
}

void CMutiLineData::CaretSynLineCol(int caret, bool keep)
{
    if (m_bBatch || caret < 0)
        return;
    if (m_lines.empty()) {
        m_nCaretLine = m_nCaretCol = 0;
        return;
    }
    int line = LineFromIndex(caret);
    if (line < 0)
        return;   // past the layout: keep what we had
    int col = caret - m_lines[line].begin;
    // An index between CR and LF lies before the begin of the line found, so it is taken as column
    // 0.
    if (col < 0)
        col = 0;
    const int prev = m_nCaretLine;
    if (keep && prev >= 0 && prev < (int)m_lines.size()) {
        const int lenHere = m_lines[line].end - m_lines[line].begin;
        // At a wrap the lookup gives the end of the upper line; a caret that already stood on the
        // lower line stays there, at its start.
        if (line == prev - 1 && col == lenHere && m_lines[prev].begin == caret) {
            line = prev;
            col = 0;
        } else if (line == prev + 1 && col == 0 && m_lines[prev].end == caret) {
            line = prev;
            col = m_lines[prev].end - m_lines[prev].begin;
        }
    }
    m_nCaretLine = line;
    m_nCaretCol = col;
}

// Places the caret from the stored line and column; the index passed in matters only when there is
// no layout. So CaretSynLineCol has to run before it. The point is (-1, -1) when the line is
// scrolled out of view.
bool CMutiLineData::CaretSynGraphic(const MutiLineContext& ctx, int caret, POINT* out) const
{
    if (m_bBatch || !out)
        return false;
    out->x = out->y = -1;
    if (m_lines.empty()) {
        if (caret == 0) {
            out->x = ctx.rcText.left;
            out->y = ctx.rcText.top;
        }
        return out->x >= 0 && out->y >= 0;
    }
    if (m_nCaretLine < m_nFirstLine || m_nCaretLine >= (int)m_lines.size())
        return false;
    int y = ctx.rcText.top;
    for (int l = m_nFirstLine; l <= m_nCaretLine; ++l) {
        if (y > ctx.rcText.bottom - ctx.lineHeight)
            return false;   // the caret's line lies below the view
        if (l < m_nCaretLine)
            y += m_lines[l].height;
    }
    const tagLine& cl = m_lines[m_nCaretLine];
    // The stored column may be left from an earlier layout, so it is limited to the line's present
    // length.
    const int col = std::min(m_nCaretCol, cl.end - cl.begin);
    out->x = ctx.rcText.left + (col > 0 ? ctx.measure(ctx.text + cl.begin, col) : 0);
    out->y = y;
    return out->x >= 0 && out->y >= 0;
}

// Returns -2 above the text rectangle and -1 below it, which callers must tell apart from an
// index. Under the last line the given caret comes back unchanged.
int CMutiLineData::HitestIndex(const MutiLineContext& ctx, POINT pt, int caret) const
{
    if (pt.y < ctx.rcText.top)
        return -2;
    if (pt.y >= ctx.rcText.bottom)
        return -1;
    int y = ctx.rcText.top;
    for (int l = m_nFirstLine; l < (int)m_lines.size(); ++l) {
        const tagLine& ln = m_lines[l];
        if (pt.y >= y && pt.y < y + ln.height) {
            const int dx = pt.x - ctx.rcText.left;
            for (int k = ln.begin; k < ln.end; ++k)
                if (ctx.measure(ctx.text + ln.begin, k - ln.begin + 1) >= dx)
                    return k;
            return ln.end;
        }
        y += ln.height;
    }
    return caret;
}

int CMutiLineData::MoveCaretLineStep(const MutiLineContext& ctx, int caret, int dir)
{
    const int target = m_nCaretLine + (dir < 0 ? -1 : 1);
    if (target < 0 || target >= (int)m_lines.size())
        return caret;
    const tagLine& ln = m_lines[target];
    const int col = m_nCaretCol;
    const int pos = std::min(ln.begin + col, ln.end);
    EnsureVisible(ctx, target);
    m_nCaretLine = target;
    // The shortened column is stored, so going from column 8 through a line of 3 characters
    // continues at column 3.
    m_nCaretCol = pos - ln.begin;
    (void)col;
    return pos;
}

int CMutiLineData::MoveCaretPageUpDown(const MutiLineContext& ctx, int caret, int dir)
{
    const int n = (int)m_lines.size();
    if (n < 2)
        return caret;
    const int page = PageSize(ctx);
    int target = m_nCaretLine;
    if (dir < 0) {
        m_nFirstLine = std::max(0, m_nFirstLine - page);
        target = std::max(0, m_nCaretLine - page);
    } else if (dir > 0) {
        // The view moves only if a line exists to put on top, while the caret line is limited
        // separately: with 10 lines, a page of 4, top 7 and caret 8, the top stays and the caret
        // goes to 9.
        if (m_nFirstLine + page <= n - 1)
            m_nFirstLine += page;
        target = std::min(n - 1, m_nCaretLine + page);
    }
    const tagLine& ln = m_lines[target];
    const int lineLen = ln.end - ln.begin;
    const int pos = lineLen < m_nCaretCol ? std::max(ln.begin, ln.end - 1) : ln.begin + m_nCaretCol;
    m_nCaretLine = target;
    m_nCaretCol = pos - ln.begin;
    return pos;
}

void CMutiLineData::ClearSelRects()
{
    for (RECT& r : m_rcSel)
        SetRectEmpty(&r);
}

void CMutiLineData::SelToRects(const MutiLineContext& ctx, int start, int end)
{
    ClearSelRects();
    const int ls = LineFromIndex(start), le = LineFromIndex(end);
    if (ls < 0 || le < 0 || le < ls)
        return;
    const tagLine& s = m_lines[ls];
    const tagLine& e = m_lines[le];
    const int xs = ctx.rcText.left + (start > s.begin ? ctx.measure(ctx.text + s.begin, start - s.begin) : 0);
    const int xe = ctx.rcText.left + (end > e.begin ? ctx.measure(ctx.text + e.begin, end - e.begin) : 0);
    const int page = PageSize(ctx);
    int y = ctx.rcText.top;
    for (int l = m_nFirstLine; l < ls && l < (int)m_lines.size(); ++l)
        y += m_lines[l].height;
    int slot = 0;   // the next rectangle to start
    for (int l = ls; l <= le; ++l) {
        // Skipped lines add nothing to y, so when the selection starts above the view its first
        // visible line is still drawn at the top.
        if (!IsLineVisible(l, page))
            continue;
        const int h = m_lines[l].height;
        if (slot == 0) {
            m_rcSel[0] = RECT{l == ls ? xs : ctx.rcText.left, y, l == le ? xe : ctx.rcText.right, y + h};
            slot = 1;
        } else if (l == le) {
            m_rcSel[2] = RECT{ctx.rcText.left, y, xe, y + h};
        } else if (slot == 1) {
            m_rcSel[1] = RECT{ctx.rcText.left, y, ctx.rcText.right, y + h};
            slot = 2;
        } else {
            m_rcSel[1].bottom = y + h;
        }
        y += h;
    }
    // The list ends at the first empty rectangle: a missing block moves the
    // last line's part up.
    if (IsRectEmpty(&m_rcSel[1]) && !IsRectEmpty(&m_rcSel[2])) {
        m_rcSel[1] = m_rcSel[2];
        SetRectEmpty(&m_rcSel[2]);
    }
}
