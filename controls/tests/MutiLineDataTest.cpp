// The multi-line layout over a fixed-pitch measure (Latin 10 px, CJK 20 px):
// word wrap, cuts, CR LF breaks, running CJK text, scrolling, hit tests,
// caret placement and page moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctrls/MutiLineData.h"

namespace {

int Measure(const wchar_t* s, int n)
{
    int w = 0;
    for (int i = 0; i < n; ++i)
        w += s[i] >= 0x100 ? 20 : 10;
    return w;
}

struct Layout
{
    explicit Layout(const std::wstring& s, RECT rc = {0, 0, 100, 60}) : text(s)
    {
        ctx.text = text.c_str();
        ctx.length = (int)text.size();
        ctx.rcText = rc;
        ctx.lineHeight = 20;
        ctx.measure = Measure;
        data.Format(ctx, 0);
    }
    std::vector<std::pair<int, int>> Lines() const
    {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < data.GetLineCount(); ++i)
            out.push_back({data.GetLine(i)->begin, data.GetLine(i)->end});
        return out;
    }
    std::wstring text;
    MutiLineContext ctx;
    CMutiLineData data;
};

typedef std::vector<std::pair<int, int>> Lines;

TEST(MutiLineData, WrapTable)
{
    const std::wstring cjk(15, (wchar_t)0x4E2D);
    struct { const char* what; std::wstring text; Lines lines; } cases[] = {
        {"whole words wrap", L"hello world again", {{0, 6}, {6, 12}, {12, 17}}},
        {"a word wider than the box is cut", L"abcdefghijklmnop", {{0, 10}, {10, 16}}},
        {"CR LF ends the line before the CR", L"ab\r\ncd", {{0, 2}, {4, 6}}},
        {"empty lines between breaks", L"ab\r\n\r\ncd", {{0, 2}, {4, 4}, {6, 8}}},
        {"break after punctuation", L"end.\r\nx", {{0, 4}, {6, 7}}},
        {"exact fit starts a new line", L"abcdefghij", {{0, 10}, {10, 10}}},
        {"CJK without blanks wraps by character", cjk, {{0, 5}, {5, 10}, {10, 15}, {15, 15}}},
        {"a blank makes CJK text word-separated: one character per piece", std::wstring(3, (wchar_t)0x4E2D) + L" " + std::wstring(4, (wchar_t)0x6587),
         {{0, 5}, {5, 8}}},
        {"empty text: one empty line", L"", {{0, 0}}},
    };
    for (const auto& c : cases) {
        Layout l(c.text);
        EXPECT_EQ(c.lines, l.Lines()) << c.what;
    }
}

TEST(MutiLineData, PartialReformatKeepsEarlierLines)
{
    Layout l(L"hello world again");
    l.text = L"hello world zz";
    l.ctx.text = l.text.c_str();
    l.ctx.length = (int)l.text.size();
    EXPECT_EQ(3, l.data.Format(l.ctx, 12));
    EXPECT_EQ((Lines{{0, 6}, {6, 12}, {12, 14}}), l.Lines());
    EXPECT_EQ(1, l.data.LineFromIndex(12)) << "the end of a soft-wrapped line belongs to it";
    EXPECT_EQ(-1, l.data.LineFromIndex(-3));
    EXPECT_EQ(-1, l.data.LineFromIndex(99));
    l.data.SetBatch(true);
    EXPECT_EQ(0, l.data.Format(l.ctx, 0));
}

TEST(MutiLineData, ScrollHitTestAndCaret)
{
    Layout l(L"aaaa\r\nbbbb\r\ncccc\r\ndddd\r\neeee");   // five lines, three per page
    ASSERT_EQ(5, l.data.GetLineCount());
    EXPECT_EQ(3, CMutiLineData::PageSize(l.ctx));
    EXPECT_EQ(1, l.data.EnsureVisible(l.ctx, 4));
    EXPECT_EQ(2, l.data.GetFirstDisplayLine());
    EXPECT_EQ(0, l.data.EnsureVisible(l.ctx, 3));
    EXPECT_EQ(1, l.data.EnsureVisible(l.ctx, 0));
    EXPECT_EQ(0, l.data.GetFirstDisplayLine());
    EXPECT_EQ(0, l.data.EnsureVisible(l.ctx, 9));

    struct { int x, y; int index; } hits[] = {
        {25, -1, -2}, {25, 60, -1}, {25, 25, 8}, {0, 5, 0}, {95, 45, 16},
    };
    for (const auto& h : hits)
        EXPECT_EQ(h.index, l.data.HitestIndex(l.ctx, POINT{h.x, h.y}, 7)) << h.x << "," << h.y;

    // Caret at index 8: line 1, column 2, pixels (20, 20); hidden once line 1 leaves the view.
    l.data.CaretSynLineCol(8, false);
    EXPECT_EQ(1, l.data.GetCaretLine());
    EXPECT_EQ(2, l.data.GetCaretColumn());
    POINT pt;
    EXPECT_TRUE(l.data.CaretSynGraphic(l.ctx, 8, &pt));
    EXPECT_EQ(20, pt.x);
    EXPECT_EQ(20, pt.y);
    l.data.ScrollToLine(2);
    EXPECT_FALSE(l.data.CaretSynGraphic(l.ctx, 8, &pt));
    EXPECT_EQ(-1, pt.x);
    l.data.ScrollToLine(-1);
    EXPECT_EQ(4, l.data.GetFirstDisplayLine()) << "a negative line means the last";
    l.data.ScrollToLine(0);

    // Line steps keep the column, limited to the target line's end.
    EXPECT_EQ(14, l.data.MoveCaretLineStep(l.ctx, 8, 1));
    EXPECT_EQ(2, l.data.GetCaretLine());
    EXPECT_EQ(8, l.data.MoveCaretLineStep(l.ctx, 14, -1));

    // Page Down, then Page Down on the last page keeps the first line and goes to the last line.
    int caret = l.data.MoveCaretPageUpDown(l.ctx, 8, 1);
    EXPECT_EQ(3, l.data.GetFirstDisplayLine());
    EXPECT_EQ(4, l.data.GetCaretLine());
    EXPECT_EQ(26, caret);
    caret = l.data.MoveCaretPageUpDown(l.ctx, caret, 1);
    EXPECT_EQ(3, l.data.GetFirstDisplayLine());
    EXPECT_EQ(4, l.data.GetCaretLine());
    caret = l.data.MoveCaretPageUpDown(l.ctx, caret, -1);
    EXPECT_EQ(0, l.data.GetFirstDisplayLine());
    EXPECT_EQ(1, l.data.GetCaretLine());
    EXPECT_EQ(8, caret);

    // No lines and the caret at 0: at the text rectangle's left.
    CMutiLineData empty;
    EXPECT_TRUE(empty.CaretSynGraphic(l.ctx, 0, &pt));
    EXPECT_EQ(0, pt.x);
}

TEST(MutiLineData, KeepHoldsTheCaretOnItsLineAtSoftEnds)
{
    Layout l(L"hello world again");   // lines [0,6) [6,12) [12,17)
    l.data.CaretSynLineCol(8, false);
    ASSERT_EQ(1, l.data.GetCaretLine());
    // Index 6 is line 0's end and line 1's begin: moving up onto it with keep stays on line 1.
    l.data.CaretSynLineCol(6, true);
    EXPECT_EQ(1, l.data.GetCaretLine());
    EXPECT_EQ(0, l.data.GetCaretColumn());
    l.data.CaretSynLineCol(6, false);
    EXPECT_EQ(0, l.data.GetCaretLine());
    EXPECT_EQ(6, l.data.GetCaretColumn());
}

}  // namespace
