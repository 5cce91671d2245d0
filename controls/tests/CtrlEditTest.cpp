// The drawn edit box on a real page: limits, numeric modes, password, line
// breaks, the single-line view, Enter, SetText and the caret position.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CtrlsFixture.h"
#include "ctrls/CtrlEdit.h"

namespace {

const DWORD kEdit = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE | EDIT_STYLE_EDITABLE | CTRL_STYLE_HARDKEY;

struct EditPage
{
    explicit EditPage(DWORD style = kEdit, RECT rc = {10, 10, 110, 40}) : font(NewTestFont(-14))
    {
        edit = new CHMICtrlEdit();
        edit->Create(p.win.hwnd(), 7, style, &rc, 0, 3);
        edit->SetFont(font.get());
        p.Add(edit);
        p.page->SetActiveCtrl(edit);
    }
    void Type(const std::wstring& s)
    {
        for (wchar_t c : s)
            p.win.Send(WM_CHAR, c, 1);
    }
    std::wstring Text() const { return edit->GetEditText(); }
    CtrlPage p;
    std::unique_ptr<XFONT> font;
    CHMICtrlEdit* edit;
};

TEST(CtrlEdit, BufferAndMaximumLength)
{
    EditPage e;
    ASSERT_TRUE(e.edit->IsFocus());
    EXPECT_EQ(501, e.edit->GetTextBufferSize());
    e.Type(std::wstring(501, L'x'));
    EXPECT_EQ(501, e.edit->GetTextLength());
    e.p.sink.log.clear();
    e.Type(L"y");
    EXPECT_EQ(501, e.edit->GetTextLength());
    EXPECT_EQ(0, e.p.sink.Count(e.edit, CTRL_EVENT_TEXTLIMIT)) << "a full buffer refuses silently";

    e.edit->SetText(L"");
    e.edit->SetDigitalInfo(10, 0, 0, 0);
    e.p.sink.log.clear();
    e.Type(L"0123456789A");
    EXPECT_EQ(L"0123456789", e.Text());
    EXPECT_EQ(1, e.p.sink.Count(e.edit, CTRL_EVENT_TEXTLIMIT));
    EXPECT_EQ(10, e.p.sink.Count(e.edit, CTRL_EVENT_TEXTCHANGE));
}

TEST(CtrlEdit, NumericModes)
{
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
        e.Type(L"ab\ncd");
        EXPECT_EQ(L"ab\r\ncd", e.Text());
        EXPECT_EQ(2, e.edit->GetLineCount());
        e.Type(L"\b\b");
        e.Type(L"\b");
        EXPECT_EQ(L"ab", e.Text()) << "Backspace behind CR LF removes both";
        EXPECT_EQ(1, e.p.win.Send(WM_KEYDOWN, VK_RETURN, 1));
        EXPECT_EQ(L"ab\r\n", e.Text());
        // Password mode drops the multi-line styles.
        e.edit->SetExStyle(EDIT_EXSTYLE_PASSWORD, 1, 0);
        EXPECT_FALSE(e.edit->IsMutiLine());
        EXPECT_TRUE(e.edit->IsPasswordStyle());
    }
    {
        EditPage e;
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
    e.edit->SetCurCaretIndex(last + 1);
    ASSERT_TRUE(e.edit->IsCaret2RigthEdge());
    e.p.win.Key(WM_KEYDOWN, VK_RIGHT);
    EXPECT_EQ(last + 2, e.edit->GetCurCaretIndex());
    EXPECT_EQ(last + 5, e.edit->GetLastShowIdx());

    // The caret position follows the focus.
    EXPECT_GE(e.edit->m_nCaretX, e.edit->GetTextRect().left);
    e.edit->KillFocus();
    EXPECT_EQ(-1, e.edit->m_nCaretX);

    // Selection by code, then typing replaces it.
    e.p.page->SetActiveCtrl(e.edit);
    e.edit->SetText(L"hello");
    e.edit->SetSel(1, 3);
    int s = -1, n = -1;
    e.edit->GetSel(&s, &n);
    EXPECT_EQ(1, s);
    EXPECT_EQ(3, n);
    e.Type(L"E");
    EXPECT_EQ(L"hEo", e.Text());
}

TEST(CtrlEdit, CopyCutAndPasteThroughTheClipboard)
{
    EditPage e;
    e.edit->SetText(L"vehicle 42");
    e.edit->SetSel(8, 2);
    EXPECT_EQ(2, e.edit->CopyText());
    e.edit->SetSel(0, 8);
    EXPECT_EQ(8, e.edit->CutText());
    EXPECT_EQ(L"42", e.Text());
    e.edit->SetCurCaretIndex(2);
    EXPECT_EQ(17, e.edit->PasteText());   // the block of 2 x 8 + 1 bytes the copy made
    EXPECT_EQ(L"42vehicle ", e.Text());
    // Numeric boxes take pasted text through the digit rules.
    e.edit->SetText(L"");
    e.edit->SetDigitalInfo(0, 1, 0, 1000);
    e.edit->PasteText();
    EXPECT_EQ(L"", e.Text());
}

}  // namespace
