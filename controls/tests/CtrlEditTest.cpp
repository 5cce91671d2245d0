// The drawn edit box on a real page: limits, numeric modes, password, line
// breaks, the single-line view, Enter, SetText and the caret position.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "CtrlsFixture.h"
#include "ctrls/CtrlEdit.h"
#include "ctrls/CtrlRelContainer.h"

namespace {

// A focusable single-line box; the tests that need several lines add 0x1000 to it.
const DWORD kEdit = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE | EDIT_STYLE_EDITABLE | CTRL_STYLE_HARDKEY;

// A page with one edit box that already has the focus, so a test can type at once. Type sends
// characters to the page's window instead of calling the box, so they take the route of real
// keyboard input.
struct EditPage
{
    explicit EditPage(DWORD style = kEdit, RECT rc = {10, 10, 110, 40}) : font(NewTestFont(-14))
    {
        edit = new CHMICtrlEdit();
        edit->Create(p.win.hwnd(), 7, style, &rc, 0, 3);
        // The font is set before the box joins the page and takes the focus, so text and caret are
        // measured with it from the start.
        edit->SetFont(font.get());
        p.Add(edit);
        p.page->SetActiveCtrl(edit);
    }
    void Type(const std::wstring& s)
    {
        // Only WM_CHAR is sent, with no key-down before it. Backspace and line feed therefore
        // arrive as the characters \b and \n, and tests that need a real key use win.Key or
        // WM_KEYDOWN.
        for (wchar_t c : s)
            p.win.Send(WM_CHAR, c, 1);
    }
    std::wstring Text() const { return edit->GetEditText(); }
    // Black text on a white box.
    void Colours(XCOLOR back = XCOLOR(0xFF, 0xFF, 0xFF))
    {
        // The order counts: the first colour set is the text's and the second the background's,
        // which is filled only with CTRL_STYLE_BKCOLOR.
        edit->SetColor(XCOLOR(0, 0, 0));
        edit->SetColor(back);
        edit->SetStyle(CTRL_STYLE_BKCOLOR, 1, 0);
    }
    CtrlPage p;
    std::unique_ptr<XFONT> font;
    CHMICtrlEdit* edit;
};

TEST(CtrlEdit, BufferAndMaximumLength)
{
    EditPage e;
    ASSERT_TRUE(e.edit->IsFocus());
    EXPECT_EQ(501, e.edit->GetTextBufferSize());
    // This fills the buffer to its last place, so the next character is the first one refused.
    e.Type(std::wstring(501, L'x'));
    EXPECT_EQ(501, e.edit->GetTextLength());
    e.p.sink.log.clear();
    e.Type(L"y");
    EXPECT_EQ(501, e.edit->GetTextLength());
    EXPECT_EQ(0, e.p.sink.Count(e.edit, CTRL_EVENT_TEXTLIMIT)) << "a full buffer refuses silently";

    e.edit->SetText(L"");
    // The first argument is the maximum length; mode 0 leaves letters allowed, so the A typed
    // below is refused for its length and not for being a letter.
    e.edit->SetDigitalInfo(10, 0, 0, 0);
    // SetText sends a change event of its own, so the log is cleared only after it. The eleven
    // characters then give ten changes and one limit event.
    e.p.sink.log.clear();
    e.Type(L"0123456789A");
    EXPECT_EQ(L"0123456789", e.Text());
    EXPECT_EQ(1, e.p.sink.Count(e.edit, CTRL_EVENT_TEXTLIMIT));
    EXPECT_EQ(10, e.p.sink.Count(e.edit, CTRL_EVENT_TEXTCHANGE));
}

TEST(CtrlEdit, NumericModes)
{
    // Each character is judged by the text it would produce, and a refused one is dropped while
    // typing goes on. With -50..100, "120" passes 1 and 12 and stops at 120; in "1.5.2" only the
    // second point is lost, leaving 1.52.
    struct { const char* what; int mode; float min, max; const wchar_t* typed; const wchar_t* text; } cases[] = {
        {"integer, minimum 0 refuses a minus", 1, 0, 100, L"-5", L"5"},
        {"integer -50..100: 120 is refused at the 0", 1, -50, 100, L"120", L"12"},
        {"integer negative within the minimum", 1, -50, 100, L"-49", L"-49"},
        {"integer below the minimum", 1, -50, 100, L"-51", L"-5"},
        {"integer ignores letters", 1, -50, 100, L"1a2", L"12"},
        {"decimal refuses a leading point", 2, -10, 10, L".5", L"5"},
        {"decimal refuses 0.", 2, -10, 10, L"0.5", L"05"},
        {"decimal accepts 1.5 and refuses a second point", 2, -10, 10, L"1.5.2", L"1.52"},
        {"decimal above the maximum", 2, -10, 10, L"12", L"1"},
    };
    for (const auto& c : cases) {
        // A new page for each case, so each starts with an empty text.
        EditPage e;
        e.edit->SetDigitalInfo(0, c.mode, c.min, c.max);
        e.Type(c.typed);
        EXPECT_EQ(std::wstring(c.text), e.Text()) << c.what;
    }
}

TEST(CtrlEdit, LineBreaksPasswordAndEnter)
{
    {
        EditPage e(kEdit | 0x1000, {10, 10, 150, 100});
        // The line feed is stored as CR LF, so five typed characters make a text of six.
        e.Type(L"ab\ncd");
        EXPECT_EQ(L"ab\r\ncd", e.Text());
        EXPECT_EQ(2, e.edit->GetLineCount());
        // These two remove d and c and leave the caret right behind the line break, where the next
        // Backspace is tested.
        e.Type(L"\b\b");
        e.Type(L"\b");
        EXPECT_EQ(L"ab", e.Text()) << "Backspace behind CR LF removes both";
        // The key-down alone inserts the break; no WM_CHAR follows it here.
        EXPECT_EQ(1, e.p.win.Send(WM_KEYDOWN, VK_RETURN, 1));
        EXPECT_EQ(L"ab\r\n", e.Text());
        // Password mode drops the multi-line styles.
        e.edit->SetExStyle(EDIT_EXSTYLE_PASSWORD, 1, 0);
        EXPECT_FALSE(e.edit->IsMutiLine());
        EXPECT_TRUE(e.edit->IsPasswordStyle());
    }
    {
        EditPage e;
        // Empties the queue of earlier Enter messages, so that the check below sees only what this
        // key posts. The box has CTRL_STYLE_HARDKEY, the style with which a button does post one.
        e.p.Posted(WM_HARDKEY_ENTER);
        EXPECT_EQ(0, e.edit->OnKeyDown(VK_RETURN, 1, 0));
        EXPECT_TRUE(e.p.Posted(WM_HARDKEY_ENTER).empty()) << "Enter in a single-line box is not a hard-key Enter";
    }
}

TEST(CtrlEdit, SetTextShowsTheEndAndArrowsScrollByFive)
{
    EditPage e;
    e.p.sink.log.clear();
    std::wstring text;
    for (int i = 0; i < 60; ++i)
        text += (wchar_t)(L'a' + i % 26);
    // Setting the text puts the caret behind the last character, index 60, and scrolls the view to
    // the end. The last shown index is inclusive, hence 59, and the whole text counts as one
    // change.
    e.edit->SetText(text.c_str());
    EXPECT_EQ(1, e.p.sink.Count(e.edit, CTRL_EVENT_TEXTCHANGE));
    EXPECT_EQ(60, e.edit->GetCurCaretIndex());
    EXPECT_EQ(59, e.edit->GetLastShowIdx());
    EXPECT_GT(e.edit->GetFirstShowIdx(), 0);
    EXPECT_TRUE(e.edit->IsCaret2RigthEdge());

    // Home, then walk right to the right edge; one more Right scrolls 5 and moves 1.
    e.p.win.Key(WM_KEYDOWN, VK_HOME);
    EXPECT_EQ(0, e.edit->GetCurCaretIndex());
    EXPECT_EQ(0, e.edit->GetFirstShowIdx());
    const int last = e.edit->GetLastShowIdx();
    ASSERT_GT(last, 3);
    // The caret is at the right edge when it stands behind the last shown character, at last + 1.
    // If last were 11, the caret would go from 12 to 13 with the next Right, while the view's end
    // moved from 11 to 16.
    e.edit->SetCurCaretIndex(last + 1);
    ASSERT_TRUE(e.edit->IsCaret2RigthEdge());
    e.p.win.Key(WM_KEYDOWN, VK_RIGHT);
    EXPECT_EQ(last + 2, e.edit->GetCurCaretIndex());
    EXPECT_EQ(last + 5, e.edit->GetLastShowIdx());

    // The caret position follows the focus.
    EXPECT_GE(e.edit->m_nCaretX, e.edit->GetTextRect().left);
    e.edit->KillFocus();
    // -1 stands for no caret position while the box is without focus.
    EXPECT_EQ(-1, e.edit->m_nCaretX);

    // Selection by code, then typing replaces it.
    e.p.page->SetActiveCtrl(e.edit);
    e.edit->SetText(L"hello");
    // SetSel takes a start and a count, not an end: 1 and 3 select "ell", which the typed E then
    // replaces.
    e.edit->SetSel(1, 3);
    int s = -1, n = -1;
    e.edit->GetSel(&s, &n);
    EXPECT_EQ(1, s);
    EXPECT_EQ(3, n);
    e.Type(L"E");
    EXPECT_EQ(L"hEo", e.Text());
}

// Ctrl+A, as a user types it (the key with Ctrl held, then the character
// 0x01 the keyboard makes of it): swallowed, selecting and typing nothing.
TEST(CtrlEdit, CtrlASelectsNothingAndTypesNothing)
{
    EditPage e;
    e.edit->SetText(L"vehicle 42");
    // The caret is put inside the text, so that the letter typed at the end also shows whether
    // Ctrl+A moved it.
    e.edit->SetCurCaretIndex(3);
    BYTE keys[256], held[256];
    GetKeyboardState(keys);
    // The original key table is kept for putting back, and only the copy gets Ctrl marked as down,
    // by the high bit 0x80. The table is restored before the checks, so the later typing runs
    // without Ctrl.
    memcpy(held, keys, sizeof held);
    held[VK_CONTROL] = 0x80;
    SetKeyboardState(held);
    const LRESULT down = e.p.win.Key(WM_KEYDOWN, 'A');
    e.p.win.Send(WM_CHAR, 0x01, 1);
    e.p.win.Key(WM_KEYUP, 'A');
    SetKeyboardState(keys);
    EXPECT_EQ(1, down);
    // Starting from -1 makes a GetSel that writes nothing fail the check for 0.
    int start = -1, count = -1;
    e.edit->GetSel(&start, &count);
    EXPECT_EQ(0, count) << "nothing selected";
    EXPECT_EQ(L"vehicle 42", e.Text());
    // without Ctrl the same key is a letter like any other
    e.Type(L"A");
    EXPECT_EQ(L"vehAicle 42", e.Text());
}

TEST(CtrlEdit, CopyCutAndPasteThroughTheClipboard)
{
    EditPage e;
    e.edit->SetText(L"vehicle 42");
    // "vehicle " with its blank is 8 characters, so index 8 with count 2 selects "42".
    e.edit->SetSel(8, 2);
    EXPECT_EQ(2, e.edit->CopyText());
    e.edit->SetSel(0, 8);
    // The cut replaces the "42" copied before, so it is "vehicle " that the paste below inserts.
    EXPECT_EQ(8, e.edit->CutText());
    EXPECT_EQ(L"42", e.Text());
    e.edit->SetCurCaretIndex(2);
    // The result is the size of the clipboard block in bytes, not the number of characters
    // inserted, which is 8.
    EXPECT_EQ(17, e.edit->PasteText());   // the block of 2 x 8 + 1 bytes the copy made
    EXPECT_EQ(L"42vehicle ", e.Text());
    // Numeric boxes take pasted text through the digit rules.
    e.edit->SetText(L"");
    e.edit->SetDigitalInfo(0, 1, 0, 1000);
    // The clipboard still holds "vehicle ", in which the digit rules accept no character, so the
    // box stays empty.
    e.edit->PasteText();
    EXPECT_EQ(L"", e.Text());
}

const XCOLOR kWhite(0xFF, 0xFF, 0xFF), kBlack(0, 0, 0), kRed(0xE0, 0x30, 0x30);

// Twelve numbered lines, each "line N" ending in CR LF but the last.
std::wstring NumberedLines(int n)
{
    std::wstring t;
    // No break follows the last line, so n lines give n - 1 breaks and no empty line at the end.
    for (int i = 0; i < n; ++i)
        t += L"line " + std::to_wstring(i) + (i + 1 < n ? L"\r\n" : L"");
    return t;
}

TEST(CtrlEdit, MultiLineSelectionIsDrawnOverSeveralLines)
{
    EditPage e(kEdit | 0x1000, {10, 10, 210, 130});
    e.Colours();
    e.edit->SetText(L"alpha\r\nbravo\r\ncharlie\r\ndelta");
    e.edit->ScrollToLine(0);
    ASSERT_EQ(4, e.edit->GetLineCount());
    const int lh = e.edit->GetLineHeight();
    const RECT tr = e.edit->GetTextRect();

    // From inside "alpha" to inside "charlie", by dragging the mouse.
    const int y0 = tr.top + lh / 2, y2 = tr.top + 2 * lh + lh / 2;
    e.p.win.Down(tr.left + 12, y0);
    e.p.win.Move(tr.left + 20, y2, MK_LBUTTON);
    e.p.win.Up(tr.left + 20, y2);
    int start = -1, count = -1;
    e.edit->GetSel(&start, &count);
    // With CR LF counted, alpha is 0 to 4, bravo 7 to 11 and charlie 14 to 20. The exact
    // characters hit depend on the font's widths, so only the ranges are checked.
    ASSERT_GT(start, 0);
    ASSERT_LT(start, 5) << "starts inside alpha";
    ASSERT_GT(start + count, 14) << "ends inside charlie";
    ASSERT_LT(start + count, 21);

    // A selection over several lines is made of three rectangles: the rest of the first line up to
    // the right edge, a full-width block for the lines between, and the beginning of the last
    // line. They must join without a gap, so each one's vertical place is checked as well.
    const RECT r0 = e.edit->GetSelRect(0), r1 = e.edit->GetSelRect(1), r2 = e.edit->GetSelRect(2);
    EXPECT_GT(r0.left, tr.left);
    EXPECT_EQ(tr.right, r0.right);
    EXPECT_EQ(tr.top, r0.top);
    EXPECT_EQ(tr.left, r1.left);
    EXPECT_EQ(tr.top + lh, r1.top);
    EXPECT_EQ(tr.top + 2 * lh, r1.bottom);
    EXPECT_EQ(tr.right, r1.right);
    EXPECT_EQ(tr.left, r2.left);
    EXPECT_GT(r2.right, tr.left);
    EXPECT_LT(r2.right, tr.right);
    EXPECT_EQ(tr.top + 3 * lh, r2.bottom);

    // Pixels: the top row of each line is blank, so it shows the inversion alone.
    e.p.Snap();
    // Inverting turns the white box black. The points lie one row below the top of each line and
    // close to its left or right edge, so they show where each line's part of the selection starts
    // and ends.
    struct { const char* what; int x, y; XCOLOR c; } px[] = {
        {"line 0 before the start", tr.left + 1, tr.top + 1, kWhite},
        {"line 0 after the start", tr.right - 3, tr.top + 1, kBlack},
        {"line 1 left", tr.left + 1, tr.top + lh + 1, kBlack},
        {"line 1 right", tr.right - 3, tr.top + lh + 1, kBlack},
        {"line 2 before the end", tr.left + 1, tr.top + 2 * lh + 1, kBlack},
        {"line 2 after the end", tr.right - 3, tr.top + 2 * lh + 1, kWhite},
        {"line 3", tr.left + 1, tr.top + 3 * lh + 1, kWhite},
    };
    for (const auto& c : px)
        EXPECT_EQ(c.c, e.p.At(c.x, c.y)) << c.what;

    // Scrolled down a line, two selected lines remain: line 1 whole, then the
    // part of the end line right below it (no block between them).
    e.edit->ScrollToLine(1);
    const RECT s0 = e.edit->GetSelRect(0), s1 = e.edit->GetSelRect(1), s2 = e.edit->GetSelRect(2);
    EXPECT_EQ(tr.left, s0.left);
    EXPECT_EQ(tr.right, s0.right);
    EXPECT_EQ(tr.top, s0.top);
    EXPECT_EQ(tr.top + lh, s1.top);
    // Scrolling by lines changes nothing sideways, so the part of the end line keeps the right
    // edge it had as the third rectangle.
    EXPECT_EQ(r2.right, s1.right) << "the end line's part";
    EXPECT_TRUE(IsRectEmpty(&s2));
    e.p.Snap();
    EXPECT_EQ(kBlack, e.p.At(tr.left + 1, tr.top + lh + 1)) << "the end line is drawn selected";
    EXPECT_EQ(kWhite, e.p.At(tr.right - 3, tr.top + lh + 1));
}

TEST(CtrlEdit, DraggingPastTheTextScrolls)
{
    {
        // Single line: each move further out past an edge scrolls 5 characters.
        EditPage e;
        std::wstring text;
        for (int i = 0; i < 60; ++i)
            text += (wchar_t)(L'a' + i % 26);
        e.edit->SetText(text.c_str());
        // The drag needs the head of the text in view, as SetText shows its end. The press near
        // the left edge then fixes the selection's start at index 0.
        e.p.win.Key(WM_KEYDOWN, VK_HOME);
        const RECT tr = e.edit->GetTextRect();
        const int y = (tr.top + tr.bottom) / 2;
        e.p.win.Down(tr.left + 3, y);
        const int last0 = e.edit->GetLastShowIdx();
        e.p.win.Move(tr.right + 5, y, MK_LBUTTON);
        EXPECT_EQ(last0, e.edit->GetLastShowIdx()) << "the first move takes the caret to the edge";
        EXPECT_TRUE(e.edit->IsCaret2RigthEdge());
        for (int k = 1; k <= 3; ++k) {
            // The pointer has to move one pixel further each time, since a move to the same place
            // does not scroll.
            e.p.win.Move(tr.right + 5 + k, y, MK_LBUTTON);
            EXPECT_EQ(last0 + 5 * k, e.edit->GetLastShowIdx()) << "move " << k;
            EXPECT_TRUE(e.edit->IsCaret2RigthEdge());
        }
        // This is the position of the last move in the loop, tr.right + 5 + 3.
        e.p.win.Move(tr.right + 8, y, MK_LBUTTON);
        EXPECT_EQ(last0 + 15, e.edit->GetLastShowIdx()) << "a still pointer does not scroll";
        int s = -1, n = -1;
        e.edit->GetSel(&s, &n);
        EXPECT_EQ(0, s);
        // The selection runs from the pressed index 0 to the caret, so its count equals the
        // caret's index.
        EXPECT_EQ(e.edit->GetCurCaretIndex(), n);

        // Back over the left edge: 5 back per move until the head is shown.
        e.p.win.Move(tr.left - 2, y, MK_LBUTTON);
        const int first = e.edit->GetFirstShowIdx();
        ASSERT_GT(first, 0);
        int x = tr.left - 3, moves = 0;
        // The limit of 20 moves keeps a view that fails to scroll from looping forever; 60
        // characters need at most 12 steps of 5.
        while (e.edit->GetFirstShowIdx() > 0 && moves < 20) {
            const int before = e.edit->GetFirstShowIdx();
            e.p.win.Move(x--, y, MK_LBUTTON);
            // The last step may be shorter than 5: from 3 the view goes to 0, not to -2.
            EXPECT_EQ(std::max(0, before - 5), e.edit->GetFirstShowIdx());
            ++moves;
        }
        EXPECT_EQ(0, e.edit->GetFirstShowIdx());
        e.p.win.Up(x, y);
    }
    {
        // Multi-line: one line per move below the text until the last line shows,
        // then one per move above it back to line 0.
        EditPage e(kEdit | 0x1000, {10, 10, 210, 130});
        e.edit->SetText(NumberedLines(12).c_str());
        e.edit->ScrollToLine(0);
        const int page = e.edit->GetPageSize();
        // The text must be longer than the view, or there would be nothing to scroll.
        ASSERT_LT(page, 12);
        const RECT tr = e.edit->GetTextRect();
        const int lh = e.edit->GetLineHeight();
        e.p.win.Down(tr.left + 3, tr.top + lh + 2);
        // Unlike in the single-line box, repeated moves to the same place go on scrolling, one
        // line each. The top line can reach 12 - page, where the last line stands at the bottom: 5
        // if 7 lines fit.
        for (int k = 1; k <= 12 - page; ++k) {
            e.p.win.Move(tr.left + 3, tr.bottom + 4, MK_LBUTTON);
            EXPECT_EQ(k, e.edit->GetFirstDisplayLine()) << "move " << k;
        }
        e.p.win.Move(tr.left + 3, tr.bottom + 4, MK_LBUTTON);
        EXPECT_EQ(12 - page, e.edit->GetFirstDisplayLine()) << "stops with the last line shown";
        int s = -1, n = -1;
        e.edit->GetSel(&s, &n);
        // While dragging downwards the caret is at the end of the selection.
        EXPECT_EQ(s + n, e.edit->GetCurCaretIndex());
        EXPECT_EQ(11, e.edit->GetCaretTextCoordinate().y) << "the caret follows to the last line";
        EXPECT_GE(e.edit->GetSelRect(1).bottom, tr.top + (page - 1) * lh) << "the block reaches down the view";

        for (int k = 12 - page - 1; k >= 0; --k) {
            e.p.win.Move(tr.left + 3, tr.top - 4, MK_LBUTTON);
            EXPECT_EQ(k, e.edit->GetFirstDisplayLine());
        }
        e.p.win.Move(tr.left + 3, tr.top - 4, MK_LBUTTON);
        EXPECT_EQ(0, e.edit->GetFirstDisplayLine());
        e.edit->GetSel(&s, &n);
        // The drag has crossed its starting point: the caret is now at the beginning, and the
        // selection extends back from there to the place of the press.
        EXPECT_EQ(0, s) << "the selection runs up to the text's start";
        e.p.win.Up(tr.left + 3, tr.top - 4);
    }
}

// Counts the pixels of a colour in a page rectangle.
int CountOf(const CtrlPage& p, RECT rc, XCOLOR c)
{
    int n = 0;
    // The right and bottom edges are excluded, as in Windows rectangles. Colours must match
    // exactly, so blended pixels at the edges of letters do not count; callers take a Snap first.
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x)
            n += p.At(x, y) == c;
    return n;
}

TEST(CtrlEdit, PaintsAtItsPlaceInsideARelativeContainer)
{
    CtrlPage p(240, 200);
    p.page->SetColor(kWhite);
    std::unique_ptr<XFONT> font(NewTestFont(-14));
    auto* box = new CHMICtrlRelContainer();
    RECT brc = {60, 40, 220, 180};
    box->Create(p.win.hwnd(), 20, CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE | CTRL_STYLE_BKCOLOR, &brc, L"Box", 0, 3);
    box->SetColor(XCOLOR(0xC8, 0xC8, 0xC8));
    p.Add(box);
    auto* edit = new CHMICtrlEdit();
    RECT erc = {10, 10, 110, 40};   // the container's coordinates
    edit->Create(p.win.hwnd(), 7, kEdit | CTRL_STYLE_BKCOLOR, &erc, 0, 3);
    edit->SetFont(font.get());
    edit->SetColor(kBlack);
    edit->SetColor(kRed);
    // The box goes into the container and not onto the page with Add, which is what makes its
    // coordinates relative to the container.
    box->InsertCtrl(edit);
    edit->SetText(L"WWWW");

    // The offsets add up from step to step. The box's top in the container goes 10, 60, 60, -10;
    // in the last step it covers page rows 30 to 60, of which only those from 40 down are inside
    // the container.
    struct { const char* what; int boxDx, boxDy; int editDy; } steps[] = {
        {"as placed", 0, 0, 0},
        {"content scrolled down 50", 0, 0, 50},
        {"container moved left 40", -40, 0, 0},
        {"content scrolled up 70: half above the container", 0, 0, -70},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.what);
        if (st.boxDx || st.boxDy)
            box->OffsetCtrl(st.boxDx, st.boxDy);
        if (st.editDy)
            edit->OffsetCtrl(0, st.editDy);
        p.Snap();
        const RECT b = box->GetCtrlRect();
        RECT at = edit->GetCtrlRect();
        // The box's rectangle is relative to the container, so the container's corner is added to
        // get page coordinates, which the pixels are read in.
        OffsetRect(&at, b.left, b.top);
        RECT shown;
        // Only the part inside the container may be painted, so the areas are counted over the
        // intersection.
        IntersectRect(&shown, &at, &b);
        ASSERT_FALSE(IsRectEmpty(&shown));
        const int area = (shown.right - shown.left) * (shown.bottom - shown.top);
        const int red = CountOf(p, shown, kRed), black = CountOf(p, shown, kBlack);
        EXPECT_GT(red, area / 2) << "the box's background at its place";
        EXPECT_GT(black, 0) << "its text at its place";
        // The strips above and to the left of the container would show the box if it were painted
        // unclipped or with its container coordinates taken as page ones.
        EXPECT_EQ(0, CountOf(p, RECT{0, 0, 240, b.top}, kRed)) << "nothing above the container";
        EXPECT_EQ(0, CountOf(p, RECT{0, 0, b.left, 200}, kRed)) << "nothing left of the container";
    }

    // A click at the end of its text puts the window caret there, on the page.
    edit->OffsetCtrl(0, 40);
    p.Snap();
    const RECT b = box->GetCtrlRect(), tr = edit->GetTextRect();
    // The text rectangle is relative to the container as well, so the click adds the container's
    // corner. It lands near the right edge, behind the four letters, hence caret index 4.
    p.win.Down(b.left + tr.right - 2, b.top + (tr.top + tr.bottom) / 2);
    ASSERT_TRUE(edit->IsFocus());
    EXPECT_EQ(4, edit->GetCurCaretIndex());
    POINT caret = {};
    ASSERT_TRUE(GetCaretPos(&caret));
    // GetCaretPos answers in the window's client coordinates, while the box reports its caret
    // relative to the container; the two differ by the container's corner.
    EXPECT_EQ(b.left + edit->GetCaretPosition().x, caret.x);
    EXPECT_EQ(b.top + edit->GetCaretPosition().y, caret.y);
    p.win.Up(b.left + tr.right - 2, b.top + (tr.top + tr.bottom) / 2);
}

TEST(CtrlEdit, ScrollEarsScrollTheViewByFive)
{
    // Ears of 10 x 10 below the text line.
    EditPage e(kEdit, {10, 10, 210, 60});
    e.Colours();
    e.edit->SetScrollEarStyle(EDIT_EAR_RIGHT_AT_EDGE);
    e.edit->SetScrollEarSize(10, 10);
    // The offset counts from the box's corner: 10 + 0 and 10 + 38 = 48. The right ear starts at
    // 210 - 10 = 200 on the same rows, 48 to 58.
    e.edit->SetScrollLeftEarOffset(0, 38);
    EXPECT_TRUE(e.edit->IsHasScrollEar());
    EXPECT_EQ(10, e.edit->GetLeftEarRect().left);
    EXPECT_EQ(48, e.edit->GetLeftEarRect().top);
    EXPECT_EQ(200, e.edit->GetRightEarRect().left) << "at the right edge";
    EXPECT_EQ(EDIT_EAR_RIGHT_AT_EDGE | EDIT_EAR_OFFSET_INSIDE, e.edit->GetScrollEarStyle());
    // Without text there is nothing to scroll to on either side, so both ears are there but
    // greyed.
    EXPECT_EQ(0xC03, e.edit->GetScrollEarState()) << "both shown and greyed";

    std::wstring text;
    for (int i = 0; i < 60; ++i)
        text += (wchar_t)(L'a' + i % 26);
    e.edit->SetText(text.c_str());
    EXPECT_EQ(EDIT_EAR_LEFT_SHOWN | EDIT_EAR_RIGHT_SHOWN | EDIT_EAR_RIGHT_GREYED, e.edit->GetScrollEarState())
        << "text hidden on the left only";
    const int first = e.edit->GetFirstShowIdx();
    // More than 5 characters must be hidden on the left, or the step back would be cut short at 0
    // and first - 5 would be wrong.
    ASSERT_GT(first, 5);

    // A press on the greyed right ear is swallowed; the left ear scrolls 5 back on release.
    e.p.win.Down(205, 53);
    e.p.win.Up(205, 53);
    EXPECT_EQ(first, e.edit->GetFirstShowIdx());
    e.p.Snap();
    EXPECT_EQ(XCOLOR(96, 96, 96), e.p.At(18, 53)) << "left ear drawn in its normal colour";
    EXPECT_EQ(XCOLOR(192, 192, 192), e.p.At(202, 53)) << "right ear greyed";
    e.p.win.Down(15, 53);
    EXPECT_TRUE(e.edit->GetScrollEarState() & EDIT_EAR_LEFT_PRESSED);
    e.p.Snap();
    EXPECT_EQ(kBlack, e.p.At(18, 53)) << "pressed";
    e.p.win.Up(15, 53);
    EXPECT_EQ(first - 5, e.edit->GetFirstShowIdx());
    // The release ends the pressed state, and the scroll has hidden text on the right, so that ear
    // becomes usable.
    EXPECT_FALSE(e.edit->GetScrollEarState() & (EDIT_EAR_LEFT_PRESSED | EDIT_EAR_RIGHT_GREYED));
    // Released off the ear: no scroll.
    e.p.win.Down(15, 53);
    // (100, 53) is on the ears' row but between them.
    e.p.win.Up(100, 53);
    EXPECT_EQ(first - 5, e.edit->GetFirstShowIdx());
    // The right ear, no longer greyed, scrolls 5 forwards.
    e.p.win.Down(205, 53);
    e.p.win.Up(205, 53);
    // 5 back and 5 forwards cancel out, so the view is where SetText had left it.
    EXPECT_EQ(first, e.edit->GetFirstShowIdx());

    // Ears that come and go move the text's margins.
    EditPage m(kEdit, {10, 10, 210, 40});
    m.edit->SetScrollEarStyle(EDIT_EAR_RIGHT_AT_EDGE | EDIT_EAR_MOVE_MARGINS);
    m.edit->SetScrollEarSize(10, 20);
    m.edit->SetScrollLeftEarOffset(0, 5);
    // With EDIT_EAR_MOVE_MARGINS an ear that has nothing to scroll to is not shown at all, where
    // the first box showed it greyed.
    EXPECT_EQ(0, m.edit->GetScrollEarState());
    const int left0 = m.edit->GetTextRect().left;
    m.edit->SetText(text.c_str());
    EXPECT_EQ(EDIT_EAR_LEFT_SHOWN, m.edit->GetScrollEarState());
    // The left ear appears because text is hidden on that side, and its width of 10 is taken from
    // the text's area.
    EXPECT_EQ(left0 + 10, m.edit->GetTextRect().left);
    EXPECT_EQ(60, m.edit->GetLastShowIdx() + 1) << "the end stays shown";
    m.p.win.Key(WM_KEYDOWN, VK_HOME);
    EXPECT_EQ(EDIT_EAR_RIGHT_SHOWN, m.edit->GetScrollEarState());
    EXPECT_EQ(left0, m.edit->GetTextRect().left);
    // Home swaps the ears: the left margin goes back to its old place, and the text now ends where
    // the right ear begins, at 210 - 10 = 200.
    EXPECT_EQ(200, m.edit->GetTextRect().right);
}

}  // namespace
