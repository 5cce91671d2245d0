// CMutiLineData: the display-line layout of a multi-line edit box (word wrap,
// CR LF breaks), its first display line, caret line and column and selection
// rectangles. Positions are character indexes into the box's text buffer.
// The box owns it and drives it on the UI thread; the text, the text
// rectangle, the line height and the measuring come from the box through
// MutiLineContext.
#pragma once
#include <windows.h>

#include <functional>
#include <vector>

#include "PallidorDef.h"

struct MutiLineContext
{
    const wchar_t* text;   // the box's buffer
    int length;            // characters in it
    RECT rcText;           // the text rectangle (page coordinates)
    int lineHeight;
    std::function<int(const wchar_t*, int)> measure;   // width in pixels of n characters
};

class PALLIDOR_API CMutiLineData
{
public:
    struct tagLine
    {
        int begin;    // [begin, end) are the line's characters; a CR LF lies behind end
        int end;
        int height;
    };

    CMutiLineData();
    virtual ~CMutiLineData();
    void Reset();

    int Format(const MutiLineContext& ctx, int from);
    int LineFromIndex(int index) const;
    int GetLineCount() const { return (int)m_lines.size(); }
    const tagLine* GetLine(int line) const;
    static int PageSize(const MutiLineContext& ctx);
    int IsLineVisible(int line, int pageSize) const
    {
        return line >= m_nFirstLine && line < m_nFirstLine + pageSize;
    }
    int GetFirstDisplayLine() const { return m_nFirstLine; }
    void SetFirstDisplayLine(int line) { m_nFirstLine = line; }
    void ScrollToLine(int line);
    int EnsureVisible(const MutiLineContext& ctx, int line);
    void CaretSynLineCol(int caret, bool keep);
    bool CaretSynGraphic(const MutiLineContext& ctx, int caret, POINT* out) const;
    int HitestIndex(const MutiLineContext& ctx, POINT pt, int caret) const;
    int MoveCaretLineStep(const MutiLineContext& ctx, int caret, int dir);
    int MoveCaretPageUpDown(const MutiLineContext& ctx, int caret, int dir);
    // Highlight of the selection [start, end) over the visible lines: the
    // selected part of the first line, the block of whole lines, the part of
    // the last line; an empty rectangle ends the list.
    void SelToRects(const MutiLineContext& ctx, int start, int end);
    void ClearSelRects();
    const RECT& GetSelRect(int i) const { return m_rcSel[i]; }
    int GetCaretColumn() const { return m_nCaretCol; }
    int GetCaretLine() const { return m_nCaretLine; }
    void SetBatch(bool batch) { m_bBatch = batch; }
    bool IsBatch() const { return m_bBatch; }

private:
    std::vector<tagLine> m_lines;
    int m_nCaretCol;
    int m_nCaretLine;
    int m_nFirstLine;
    bool m_bBatch;
    RECT m_rcSel[3];
};
