// Control model, lists, text painting, containers, gestures, revolving label,
// agent caches and the debug trace.
#include "PageFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "layout/CtrlInfo.h"
#include "ExportTable.h"
#include "DibFixture.h"
#include "Trace.h"

namespace {

const XCOLOR kRed(0xE0, 0x30, 0x30), kBlue(0x30, 0x50, 0xE0), kWhite(0xFF, 0xFF, 0xFF);

// ---- lists and the control's own lists ----

struct Counted
{
    // The count is kept in the caller's variable, not in the object, so deletions made by the
    // list's own destructor can still be read after the list is gone.
    explicit Counted(int* deaths) : d(deaths) {}
    virtual ~Counted() { ++*d; }
    int* d;
};

// Adds a, b and c with the owning flag, then reads the death count after each step to see what the
// list deleted. The count of 3 shows that adding a null pointer leaves no entry behind.
TEST(TempList, OwnerDeletesAndMoveAfterNeverLosesTheItem)
{
    int deaths = 0;
    {
        CTempList<Counted> list;
        Counted* a = new Counted(&deaths);
        Counted* b = new Counted(&deaths);
        Counted* c = new Counted(&deaths);
        list.AddTail(a, true);
        list.AddTail(b, true);
        list.AddTail(c, true);
        list.AddTail(nullptr, true);
        list.Remove(nullptr);   // a null entry deletes nothing
        EXPECT_EQ(0, deaths);
        EXPECT_EQ(3, list.GetCount());
        // Turns a, b, c into b, c, a, so index 0 now holds b and index 2 holds a.
        list.MoveAfter(a, c);
        EXPECT_EQ(b, list.GetAt(0));
        EXPECT_EQ(a, list.GetAt(2));
        // Lives on the stack and is never added, so it serves as an anchor that MoveAfter cannot
        // find. It is destroyed at the end of the block, before the list, and adds one to the
        // count itself.
        Counted stranger(&deaths);
        list.MoveAfter(a, &stranger);   // anchor not in the list: a stays where it was
        EXPECT_EQ(3, list.GetCount());
        EXPECT_EQ(a, list.GetAt(2));
        list.Remove(b);
        EXPECT_EQ(1, deaths);
        EXPECT_EQ(nullptr, list.GetAt(2));
        EXPECT_EQ(nullptr, list.GetAt(-1));
        // The cursor walks c, then a, and then gets null at the end. Running off the end must not
        // lose the place: GetPrev still steps back from a to c.
        _POSITION* pos = nullptr;
        EXPECT_EQ(c, list.GetHead(pos));
        EXPECT_EQ(a, list.GetNext(pos));
        EXPECT_EQ(nullptr, list.GetNext(pos));
        EXPECT_EQ(c, list.GetPrev(pos));
    }
    // One death from Remove(b), one from the stranger, and two from the list's destructor freeing
    // c and a.
    EXPECT_EQ(4, deaths);   // two left in the list, plus the stranger
}

// Checks what each per-control list returns inside and outside its range, then which events a
// change of style or focus sends to the sink.
TEST(ControlLists, ColoursFontsImagesAndStyle)
{
    TestCtrl c;
    RECT rc = {0, 0, 10, 10};
    c.Create(nullptr, 1, CTRL_STYLE_VISIBLE, &rc, L"c", 1, 3);
    EXPECT_EQ(XCOLOR(), c.GetColor(0));   // empty: opaque black
    XCOLOR two[2] = {kRed, kBlue};
    c.SetColor(two, 2);
    c.SetShadowColor(two, 2);
    // Outside the list the two kinds differ. With two entries, index 5 or -1 gives the last text
    // colour, kBlue, but for the shadow the default colour, so a missing shadow colour is not
    // borrowed from a neighbour.
    struct { int index; XCOLOR color, shadow; } cases[] = {
        {0, kRed, kRed}, {1, kBlue, kBlue}, {5, kBlue, XCOLOR()}, {-1, kBlue, XCOLOR()},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(k.color, c.GetColor(k.index)) << k.index;
        EXPECT_EQ(k.shadow, c.GetShadowColor(k.index)) << k.index;
    }
    XFONT f1, f2;
    // A null entry keeps its slot instead of closing the gap, so index 1 reads back as null and
    // later fonts stay at their own index. The images below follow the same rule.
    XFONT* fonts[4] = {&f1, nullptr, &f2, &f2};
    c.SetFont(fonts, 4);
    EXPECT_EQ(&f1, c.GetFont(0));
    EXPECT_EQ(nullptr, c.GetFont(1));
    XBMP b0, b2;
    XBMP* images[8] = {&b0, nullptr, &b2, nullptr, nullptr, nullptr, nullptr, nullptr};
    c.SetImage(images, 8);
    EXPECT_EQ(8, c.GetImageCount());
    EXPECT_EQ(&b2, c.GetImage(2));
    EXPECT_TRUE(c.IsBkImage());

    RecordingSink sink;
    c.SetEventSink(&sink);
    EXPECT_EQ(0, c.SetStyle(CTRL_STYLE_VISIBLE, 1, 1));   // no change: no repaint
    EXPECT_TRUE(sink.log.empty());
    EXPECT_EQ(1, c.SetStyle(CTRL_STYLE_ENABLE, 1, 1));
    EXPECT_EQ(1, sink.Count(&c, CTRL_EVENT_REDRAW));
    // Focus: set, then kill, each once.
    sink.log.clear();
    c.SetFocus();
    c.SetFocus();
    c.KillFocus();
    c.KillFocus();
    // Four calls give only two changes, and each change sends its redraw before the focus event.
    // The repeated SetFocus and KillFocus send nothing.
    std::vector<int> want = {CTRL_EVENT_REDRAW, CTRL_EVENT_SETFOCUS, CTRL_EVENT_REDRAW, CTRL_EVENT_KILLFOCUS};
    EXPECT_EQ(want, sink.EventsOf(&c));
    // The sink is declared after the control and so is destroyed first. Detaching it keeps the
    // control from holding a dangling pointer during its own destruction.
    c.SetEventSink(nullptr);
}

// ---- text painting ----

class TextCtrl : public TestCtrl
{
public:
    // Paints into the rectangle passed in, not the control's own, so one control can be drawn into
    // several boxes without being resized.
    void Paint(XDC* x, const RECT& r) { PaintText(x, GetText(), -1, &r, 0, 0, 0); }
};

// Draws the text directly with a font of the given height (the expectation).
std::vector<unsigned char> Direct(const wchar_t* text, int height, RECT r, UINT format)
{
    DibSurface s(200, 80);
    XFONT* f = NewTestFont(height);
    s.xdc.setFont(f);
    s.xdc.drawText(text, -1, &r, format, 0, 0);
    // The font is taken off the context before it is deleted, so the context never refers to a
    // freed font.
    s.xdc.setFont(nullptr);
    delete f;
    return s.Snapshot();
}

// Measures with a new font on each call, so callers can try one height after another. Nothing is
// drawn, which is why a 10 x 10 surface is enough.
int WidthAt(const wchar_t* text, int height)
{
    DibSurface s(10, 10);
    XFONT* f = NewTestFont(height);
    int w = GetStringSizeW_PassDC(&s.xdc, text, f, -1);
    delete f;
    return w;
}

// Code-page text is measured by its characters: a double-byte one is one
// glyph, not two halves each read on its own.
TEST(PaintText, AnsiTextIsMeasuredByWholeCharacters)
{
    XFONT* f = NewTestFont(-14);
    DibSurface s(10, 10);
    const int whole = GetStringSizeW(L"a\x4E2D", f, -1);
    // Without this check the test could pass on a font that gives the character and two question
    // marks the same width, and a wrong conversion would go unseen.
    ASSERT_NE(whole, GetStringSizeW(L"a??", f, -1)) << "the font must tell the two apart";
    // The bytes D6 D0 are the GBK form of U+4E2D, so the three bytes must measure the same as the
    // two wide characters above.
    EXPECT_EQ(whole, GetStringSizeA("a\xD6\xD0", f, -1));
    EXPECT_EQ(whole, GetStringSizeA_PassDC(&s.xdc, "a\xD6\xD0", f, -1));
    EXPECT_EQ(GetStringSizeW(L"a", f, -1), GetStringSizeA("a\xD6\xD0", f, 1));
    delete f;
}

// Finds the expected height by measuring fonts itself, then compares the control's pixels with the
// same text drawn directly at that height. A wrong height, position or format therefore shows up
// as a different snapshot.
TEST(PaintText, SingleLineShrinksUntilTheWidthFits)
{
    const wchar_t* text = L"Shrink this line";
    const int box = WidthAt(text, -14);
    // The first height from -19 toward -1 whose width fits the box.
    int expect = -1;
    // Starts one step below the font's own height of -20 and moves toward -1, so the largest
    // height that fits wins. If none fits, expect keeps its initial -1.
    for (int h = -19; h <= -1; ++h)
        if (WidthAt(text, h) <= box) {
            expect = h;
            break;
        }
    ASSERT_LT(WidthAt(text, -20), WidthAt(text, -14) + 100);
    // The text must be too wide at the starting height, or the control would have no reason to
    // shrink it.
    ASSERT_GT(WidthAt(text, -20), box);
    TextCtrl c;
    RECT rc = {4, 4, 4 + box, 40};
    c.Create(nullptr, 1, CTRL_STYLE_VISIBLE, &rc, L"t", 1, 3);
    XFONT* f = NewTestFont(-20);
    c.SetFont(f);
    c.SetText(text, 0);
    c.SetExStyle(CTRL_EXSTYLE_SHRINKTEXT, 1, 0);
    DibSurface s(200, 80);
    c.Paint(&s.xdc, rc);
    EXPECT_EQ(Direct(text, expect, rc, DT_SINGLELINE), s.Snapshot()) << "expected height " << expect;
    // The box was measured at -14, so this also confirms that -15 and larger heights were really
    // too wide for it.
    EXPECT_EQ(-14, expect);
    // Nothing fits a 1-pixel box: the height ends at -1.
    DibSurface s2(200, 80);
    RECT tiny = {4, 4, 5, 40};
    c.Paint(&s2.xdc, tiny);
    EXPECT_EQ(Direct(text, -1, tiny, DT_SINGLELINE), s2.Snapshot());
    delete f;
}

// Whether a control's text fits its width, measured on the pages' shared
// buffer with font 0: the count of leading characters that still fit, the
// measured size, and the wrapped styles' check of the whole block.
TEST(PaintText, IsTextOverflowCountsTheLeadingCharactersThatFit)
{
    const wchar_t* text = L"Vehicle B-1234";
    const int len = (int)wcslen(text);
    TextCtrl c;
    RECT rc = {0, 0, 50, 20};
    c.Create(nullptr, 1, CTRL_STYLE_VISIBLE, &rc, L"t", 1, 3);
    XFONT* f = NewTestFont(-14);
    c.SetFont(f);
    c.SetText(text, 0);
    // 99 is a marker that no measurement here can produce, since the text has 14 characters. If it
    // is still there after a call, the call did not write the count.
    int fit = 99;
    // The buffer is shared between pages, so another test in the same run may already have created
    // it. This part only applies while there is none.
    if (!CFrame::GetXDC()) {
        EXPECT_EQ(0, c.IsTextOverflow(&fit, nullptr, 0)) << "no shared buffer: nothing measured";
        EXPECT_EQ(99, fit);
    }
    CAgent agent;
    PageWindow win(120, 60);
    CFrame* page = new CFrame(&agent, L"Measure");
    ASSERT_EQ(1, page->Create(win.hwnd(), nullptr, 0));
    XDC* xdc = CFrame::GetXDC();
    ASSERT_NE(nullptr, xdc);
    // The expected widths are taken on the same context and with the same font the control uses,
    // so both sides can be compared to the pixel. The earlier font is put back before the control
    // is called.
    XFONT* prev = xdc->setFont(f);
    std::vector<int> widths;   // of the prefixes of 0 .. len characters
    for (int n = 0; n <= len; ++n)
        widths.push_back(xdc->getTextSize(text, n).cx);
    const SIZE whole = xdc->getTextSize(text, len);
    xdc->setFont(prev);
    // The cases give seven characters a box with one spare pixel. The eighth must need more than
    // that pixel, or the expected count would be eight.
    ASSERT_GT(widths[8], widths[7] + 1);
    // Expected count: the longest prefix whose width plus extra is within the box. For widths[7] +
    // 5 with an extra of 4, seven characters need widths[7] + 4 and fit, while eight need at least
    // widths[7] + 6 and do not.
    auto fitting = [&](int box, int extra) {
        int n = 0;
        while (n < len && widths[n + 1] + extra <= box)
            ++n;
        return n;
    };
    struct { const char* what; int box; int extra; int result; } cases[] = {
        {"exactly as wide", widths[len], 0, 0},
        {"one pixel of extra too many", widths[len], 1, 1},
        {"seven characters fit", widths[7] + 1, 0, 1},
        {"seven with the extra", widths[7] + 5, 4, 1},
        {"nothing fits", 0, 0, 1},
        {"wider box", widths[len] + 30, 10, 0},
    };
    for (const auto& k : cases) {
        RECT box = {0, 0, k.box, 20};
        c.SetCtrlRect(&box, false);
        fit = 99;
        SIZE size = {-1, -1};
        EXPECT_EQ(k.result, c.IsTextOverflow(&fit, &size, k.extra)) << k.what;
        EXPECT_EQ(k.result ? fitting(k.box, k.extra) : len, fit) << k.what;
        // The extra is added to the reported width but not to the height, and the size describes
        // the whole text even when only part of it fits.
        EXPECT_EQ(whole.cx + k.extra, size.cx) << k.what;
        EXPECT_EQ(whole.cy, size.cy) << k.what;
        // setFont returns the font it replaces, so passing prev checks what was selected and
        // leaves it selected.
        EXPECT_EQ(prev, xdc->setFont(prev)) << "the buffer's font is given back";
    }
    EXPECT_EQ(7, fitting(widths[7] + 1, 0));
    // Wrapped text: the block must fit in width and height; the count is left alone.
    c.SetStyle(CTRL_STYLE_WRAPTEXT, 1, 0);
    // One pixel narrower than the text, so a single line cannot hold it and it has to wrap. Only
    // the height then decides between the two results: 60 pixels are enough, 8 are not.
    RECT two = {0, 0, widths[len] - 1, 60};
    c.SetCtrlRect(&two, false);
    fit = 99;
    EXPECT_EQ(0, c.IsTextOverflow(&fit, nullptr, 0)) << "two lines in 60 pixels";
    RECT low = {0, 0, widths[len] - 1, 8};
    c.SetCtrlRect(&low, false);
    EXPECT_EQ(1, c.IsTextOverflow(&fit, nullptr, 0)) << "two lines in 8 pixels";
    EXPECT_EQ(99, fit);
    // No text: nothing to measure.
    c.SetText(nullptr, 0);
    EXPECT_EQ(0, c.IsTextOverflow(&fit, nullptr, 0));
    EXPECT_EQ(99, fit);
    delete page;
    delete f;
}

// Wrapped text is shrunk by height, not width. The test repeats the search with DT_CALCRECT
// measurements and compares the pixels with a direct drawing.
TEST(PaintText, WrappedTextShrinksUntilTheHeightFits)
{
    const wchar_t* text = L"one two three four five six seven eight nine ten";
    const UINT fmt = DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS | 0x80000;
    RECT rc = {2, 2, 122, 32};   // 30 high
    DibSurface probe(10, 10);
    // DT_CALCRECT changes the rectangle instead of drawing, so each trial works on a copy of rc
    // and keeps the full width of 120 pixels.
    auto heightAt = [&](int h) {
        XFONT* f = NewTestFont(h);
        RECT r = rc;
        probe.xdc.setFont(f);
        probe.xdc.drawTextW(text, -1, &r, fmt | DT_CALCRECT);
        probe.xdc.setFont(nullptr);
        delete f;
        return (int)(r.bottom - r.top);
    };
    const int measured = heightAt(-20);
    ASSERT_GT(measured, 30);
    // Scales the height by the ratio of available to measured pixels. If -20 measures 75 pixels,
    // this gives -600 / 75 = -8; integer division rounds toward zero, so toward smaller text.
    const int target = -20 * 30 / measured;
    int expect = target;
    // Tries -19 up to the scaled height and takes the first that measures under 30 pixels. The
    // comparison is strict, unlike the single-line width, where an exact fit is accepted. If no
    // trial passes, the scaled height is used as it is.
    for (int h = -19; h <= target; ++h)
        if (heightAt(h) < 30) {
            expect = h;
            break;
        }
    TextCtrl c;
    c.Create(nullptr, 1, CTRL_STYLE_VISIBLE | CTRL_STYLE_WRAPTEXT, &rc, L"t", 1, 3);
    XFONT* f = NewTestFont(-20);
    c.SetFont(f);
    c.SetText(text, 0);
    c.SetExStyle(CTRL_EXSTYLE_SHRINKTEXT, 1, 0);
    DibSurface s(200, 80);
    c.Paint(&s.xdc, rc);
    EXPECT_EQ(Direct(text, expect, rc, fmt), s.Snapshot()) << "expected height " << expect;
    delete f;
}

// Each empty case is compared with a fresh surface that was never painted, so a single stray pixel
// fails the test.
TEST(PaintText, OffsetsNarrowTheBoxAndEmptyCasesDrawNothing)
{
    XFONT* f = NewTestFont(-14);
    TextCtrl c;
    RECT rc = {10, 10, 110, 40};
    c.Create(nullptr, 1, CTRL_STYLE_VISIBLE, &rc, L"t", 1, 3);
    c.SetText(L"Centre", 0);
    DibSurface none(200, 80);
    c.Paint(&none.xdc, rc);   // no font at all: nothing
    EXPECT_EQ(DibSurface(200, 80).Snapshot(), none.Snapshot());

    c.SetFont(f);
    c.SetTextStyle(DT_CENTER);
    c.SetTextOffset(3, 0);   // 3 / 2 = 1 pixel from each side
    DibSurface s(200, 80);
    c.Paint(&s.xdc, rc);
    // The box 10..110 loses one pixel on each side and becomes 11..109. The odd third pixel of the
    // offset is dropped by the integer division.
    RECT narrowed = {11, 10, 109, 40};
    EXPECT_EQ(Direct(L"Centre", -14, narrowed, DT_CENTER | DT_SINGLELINE), s.Snapshot());

    c.SetTextStyle(0);
    // 200 / 2 takes 100 pixels from each side of a box 100 wide, so the left edge ends up past the
    // right one.
    c.SetTextOffset(200, 0);   // offsets leave an empty box
    DibSurface e(200, 80);
    c.Paint(&e.xdc, rc);
    EXPECT_EQ(DibSurface(200, 80).Snapshot(), e.Snapshot());
    delete f;
}

// ---- containers ----

class ContainerTest : public ::testing::Test
{
protected:
    // The container has no parent window or page. The sink set here receives what the container
    // sends outward, and the tests read that log to see which events get out and under which
    // control.
    ContainerTest()
    {
        RECT rc = {0, 0, 200, 100};
        box.Create(nullptr, 1, CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE, &rc, L"Box", 1, 3);
        box.SetEventSink(&sink);
    }
    // Appends the child, so the order of the calls is also the stacking order. All children made
    // here have ID 0, so tests keep the returned pointer or look them up by name.
    TestCtrl* Add(RECT rc, const wchar_t* name, XCOLOR c = kRed, int type = CTRL_TYPE_BUTTON,
                  DWORD style = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE)
    {
        TestCtrl* t = MakeCtrl(nullptr, 0, rc, name, c, style, type);
        box.InsertCtrl(t);
        return t;
    }
    CHMICtrlContainer box;
    RecordingSink sink;
};

TEST_F(ContainerTest, EmptyContainerAndLookups)
{
    POINT in = {50, 50}, out = {300, 50};
    // With no children the container itself is the hit anywhere inside its rectangle, and it takes
    // the press as well.
    EXPECT_EQ(&box, box.HitTest(in, 1));
    EXPECT_EQ(nullptr, box.HitTest(out, 1));
    EXPECT_EQ(1, box.OnLButtonDown(0, in));
    EXPECT_EQ(CTRL_TYPE_RECT, box.GetCtrlType());
    // Inserted before the named child, so the search for "a" has to step past a control without a
    // name.
    TestCtrl* unnamed = MakeCtrl(nullptr, 7, {0, 0, 5, 5}, nullptr, kRed);
    box.InsertCtrl(unnamed);
    TestCtrl* a = Add({0, 0, 5, 5}, L"a");
    EXPECT_EQ(a, box.GetCtrlByName(L"a"));
    // Names are matched with their case, so "A" does not find "a".
    EXPECT_EQ(nullptr, box.GetCtrlByName(L"A"));
    EXPECT_EQ(nullptr, box.GetCtrlByName(nullptr));
    EXPECT_EQ(unnamed, box.GetCtrlByID(7));
    EXPECT_EQ(nullptr, box.GetCtrlByIndex(-1));
    EXPECT_EQ(nullptr, box.GetCtrlByIndex((int)box.GetCtrlSize()));
    EXPECT_EQ(nullptr, box.InsertCtrl(nullptr));
}

TEST_F(ContainerTest, LaterChildIsOnTopForPaintAndPress)
{
    TestCtrl* under = Add({10, 10, 100, 90}, L"under", kRed);
    // Overlaps the first child from x = 50 to 100. The point at 70 lies in both, while the one at
    // 30 lies only in the lower child and shows that it was painted too.
    TestCtrl* over = Add({50, 10, 150, 90}, L"over", kBlue);
    DibSurface s(200, 100);
    box.SetRePaintFlag(1);
    box.OnPaint(&s.xdc, nullptr);
    EXPECT_TRUE(s.Is(30, 50, kRed.r, kRed.g, kRed.b));
    EXPECT_TRUE(s.Is(70, 50, kBlue.r, kBlue.g, kBlue.b));
    POINT pt = {70, 50};
    box.OnLButtonDown(0, pt);
    EXPECT_TRUE(over->IsFocus());
    EXPECT_FALSE(under->IsFocus());
    EXPECT_EQ(1, box.GetPressTaken());
    EXPECT_EQ(over, box.GetActiveCtrl());
}

TEST_F(ContainerTest, DisabledContainerSwallowsThePress)
{
    TestCtrl* a = Add({10, 10, 100, 90}, L"a");
    box.SetEnable(0);
    EXPECT_FALSE(a->IsEnable());   // disabling reaches the children
    POINT pt = {50, 50};
    // The return value alone cannot tell a swallowed press from a handled one, as both give 1.
    // GetPressTaken stays 0 because no child took it.
    EXPECT_EQ(1, box.OnLButtonDown(0, pt));
    EXPECT_EQ(0, box.GetPressTaken());
    EXPECT_EQ(0, sink.Count(a, CTRL_EVENT_LBUTTONDOWN));
    box.SetEnable(1);
    EXPECT_TRUE(a->IsEnable());
}

TEST_F(ContainerTest, FocusMovesBetweenChildrenAndMovesStayInside)
{
    TestCtrl* x = Add({10, 10, 60, 60}, L"x");
    TestCtrl* y = Add({100, 10, 150, 60}, L"y");
    // Both children ask to stay active, yet a press on the second must still take the focus from
    // the first.
    x->SetKeepActive(1);
    y->SetKeepActive(1);
    POINT px = {20, 20}, py = {120, 20};
    box.OnLButtonDown(0, px);
    box.OnLButtonUp(0, px);
    sink.log.clear();
    box.OnLButtonDown(0, py);
    EXPECT_FALSE(x->IsFocus());
    EXPECT_TRUE(y->IsFocus());
    EXPECT_EQ(y, box.GetActiveCtrl());
    // Events of a child reach the outer sink with the container as their control, so a listener
    // outside never sees y itself as the source.
    EXPECT_GE(sink.Count(&box, CTRL_EVENT_SETFOCUS), 1);   // re-addressed to the container
    EXPECT_EQ(0, sink.Count(y, CTRL_EVENT_SETFOCUS));
    // Moves of children never leave the container.
    box.OnMouseMove(0, py);
    EXPECT_TRUE(y->IsHighlight());
    for (const auto& r : sink.log)
        EXPECT_FALSE(r.event == CTRL_EVENT_MOUSEMOVE && r.ctrl != &box);
    // With the button held only the topmost taker sees the move.
    TestCtrl* top = Add({100, 10, 150, 60}, L"top");
    top->SetFocus();
    y->SetFocus();
    sink.log.clear();
    box.OnMouseMove(MK_LBUTTON, py);
    EXPECT_EQ(0, sink.Count(y, CTRL_EVENT_MOUSEMOVE));
}

// The choice is made as children are inserted. The first edit lacks the visible style and is
// passed over, the second becomes active, and the third does not replace it.
TEST_F(ContainerTest, FirstVisibleEnabledEditBecomesActive)
{
    Add({0, 0, 10, 10}, L"hidden", kRed, CTRL_TYPE_EDIT, CTRL_STYLE_ENABLE);
    EXPECT_EQ(nullptr, box.GetActiveCtrl());
    TestCtrl* edit = Add({0, 20, 10, 30}, L"edit", kRed, CTRL_TYPE_EDIT);
    Add({0, 40, 10, 50}, L"edit2", kRed, CTRL_TYPE_EDIT);
    EXPECT_EQ(edit, box.GetActiveCtrl());
    box.RemoveCtrl(edit);
    // Removing the active edit leaves none active, although edit2 would qualify: the container
    // does not search again.
    EXPECT_EQ(nullptr, box.GetActiveCtrl());
}

TEST_F(ContainerTest, ChildrenFollowASizeChangeBySyncType)
{
    TestCtrl* stretch = Add({10, 10, 50, 20}, L"stretch");
    TestCtrl* moves = Add({10, 30, 50, 40}, L"moves");
    TestCtrl* stays = Add({10, 50, 50, 60}, L"stays");
    TestCtrl* down = Add({10, 70, 50, 80}, L"down");
    stretch->SetSyncType(4 | 1);
    moves->SetSyncType(4);
    stays->SetSyncType(0);
    down->SetSyncType(8 | 2);
    // The container grows by 20 in width and 10 in height, and each child reacts by its type. With
    // 4 both vertical edges move, 10..50 to 30..70; with 4 | 1 the left edge stays and the child
    // widens to 10..70. With 8 | 2 the top stays and the bottom goes from 80 to 90.
    RECT bigger = {0, 0, 220, 110};
    box.SetCtrlRect(&bigger, false);
    EXPECT_EQ(70, stretch->GetCtrlRect().right);
    EXPECT_EQ(10, stretch->GetCtrlRect().left);
    EXPECT_EQ(30, moves->GetCtrlRect().left);
    EXPECT_EQ(70, moves->GetCtrlRect().right);
    EXPECT_EQ(10, stays->GetCtrlRect().left);
    EXPECT_EQ(50, stays->GetCtrlRect().right);
    EXPECT_EQ(70, down->GetCtrlRect().top);
    EXPECT_EQ(90, down->GetCtrlRect().bottom);
    // Moving the container, unlike resizing it, carries along even the child whose sync type is 0.
    box.OffsetCtrl(5, 0);
    EXPECT_EQ(15, stays->GetCtrlRect().left);
}

// ---- gestures ----

class RecordingObserver : public CGestureObserver
{
public:
    // Keeps the latest report and answers with accept, so a test can choose whether the stroke
    // counts as handled. A nonzero answer makes the observer start a new stroke.
    int Report(const tagGestureReport& r) override
    {
        last = r;
        ++reports;
        return accept;
    }
    tagGestureReport last = {9, 9, 9};
    int reports = 0;
    int accept = 0;
};

// The code holds the distance in the upper 16 bits and the direction in the lower ones. The
// diagonal (10, 10) is 14.14 long and is cut to 14. Since y grows downward, exact diagonals go
// up-right to UP, down-right to RIGHT, down-left to DOWN and up-left to LEFT.
TEST(Gesture, DirectionsAndDistances)
{
    struct { int x0, y0, x1, y1; int dir; int dist; } cases[] = {
        {100, 100, 100, 40, GESTURE_DIR_UP, 60}, {100, 100, 40, 100, GESTURE_DIR_LEFT, 60},
        {0, 0, 10, -10, GESTURE_DIR_UP, 14},     {0, 0, 10, 10, GESTURE_DIR_RIGHT, 14},
        {0, 0, -10, -10, GESTURE_DIR_LEFT, 14},  {0, 0, -10, 10, GESTURE_DIR_DOWN, 14},
        {5, 5, 5, 5, GESTURE_DIR_NONE, 0},       {0, 0, 0, 7, GESTURE_DIR_DOWN, 7},
    };
    for (const auto& c : cases) {
        RecordingObserver o;
        o.AddPoint(c.x0, c.y0);
        o.AddPoint(c.x1, c.y1);
        o.Evaluate();
        EXPECT_EQ(1u, o.last.valid);
        EXPECT_EQ((UINT)((c.dist << 16) | c.dir), o.last.code) << c.x1 << "," << c.y1;
        EXPECT_EQ(1, o.last.valid2);
    }
    // A single point has no direction, so the report is marked invalid. Two equal points, as in
    // the table above, are valid with no direction and no distance.
    RecordingObserver one;
    one.AddPoint(1, 1);
    one.Evaluate();
    EXPECT_EQ(0u, one.last.valid);
    EXPECT_EQ(0u, one.last.code);
}

TEST(Gesture, StrokeBoundAndEvaluationEveryTenthPoint)
{
    RecordingObserver o;
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(i + 1, o.AddPoint(i, 0));
    // The stroke holds at most 1000 points. The next one is refused with -1 and causes no report,
    // so the total stays at 1000 / 10 = 100.
    EXPECT_EQ(-1, o.AddPoint(0, 0));
    EXPECT_EQ(100, o.reports);

    RecordingObserver taker;
    taker.accept = 1;
    for (int i = 0; i < 9; ++i)
        taker.AddPoint(i * 10, 0);
    EXPECT_EQ(0, taker.reports);
    // The return value is the count including this point, 10, even though the accepted report has
    // already emptied the stroke.
    EXPECT_EQ(10, taker.AddPoint(90, 0));   // handled: the stroke starts again
    EXPECT_EQ(1, taker.reports);
    EXPECT_EQ(0, taker.GetPointCount());
    EXPECT_EQ(1, taker.AddPoint(95, 0));
}

// ---- revolving label ----

TEST(RevolvingLabel, TimerStepsAndWraps)
{
    CAgent agent;
    PageWindow win(300, 60);
    CFrame page(&agent, L"P");
    ASSERT_EQ(1, page.Create(win.hwnd(), nullptr, 0));   // the shared context the label measures on
    XFONT* font = NewTestFont(-14);
    const wchar_t* text = L"ABCDEFGHIJKLMNOPQRSTUVWXY";   // 25 characters
    XDC* xdc = CFrame::GetXDC();
    xdc->setFont(font);
    // The label is made exactly as wide as ten characters, and eleven must be wider, so the
    // visible window is ten characters long whatever the font's widths are.
    const int ten = xdc->getTextSize(text, 10).cx, eleven = xdc->getTextSize(text, 11).cx;
    xdc->setFont(nullptr);
    ASSERT_LT(ten, eleven);

    CHMICtrlLable* label = new CHMICtrlLable();
    RECT rc = {0, 0, ten, 20};
    label->Create(win.hwnd(), 40, CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE, &rc, L"Ticker", 1, 3);
    label->SetFont(font);
    page.InsertCtrl(static_cast<CHMICtrlBase*>(label));
    label->SetRevolveInterval(30);
    label->SetText(text, 0);
    EXPECT_FALSE(label->IsRevolving());   // no revolve style yet
    label->SetExStyle(CTRL_EXSTYLE_REVOLVE, 1, 0);
    ASSERT_TRUE(label->IsRevolving());
    EXPECT_EQ(10, label->GetWindowLength());
    EXPECT_EQ(1, CHMICtrlLable::TimerList().GetCount());
    EXPECT_STREQ(L"ABCDEFGHIJ", label->GetViewText());

    // The timer moves the text on its own.
    EXPECT_TRUE(PumpUntil([&] { return label->GetStartIndex() >= 2; }, 3000));
    label->SetExStyle(CTRL_EXSTYLE_REVOLVE, 0, 0);
    EXPECT_FALSE(label->IsRevolving());
    EXPECT_EQ(0, CHMICtrlLable::TimerList().GetCount());

    // Steps by hand: one step shows from the second character; 31 steps wrap.
    label->SetExStyle(CTRL_EXSTYLE_REVOLVE, 1, 0);
    label->SetExStyle(CTRL_EXSTYLE_REVOLVE, 0, 0);   // stop the timer, keep the buffers
    label->MoveBackward();
    EXPECT_STREQ(L"BCDEFGHIJK", label->GetViewText());
    // The 25 letters are followed by six blanks, so a second copy of the text begins at index 31.
    // It looks the same as index 0, and the next step goes back to 0 without a visible jump.
    for (int i = 1; i < 31; ++i)
        label->MoveBackward();
    EXPECT_EQ(31, label->GetStartIndex());
    EXPECT_STREQ(L"ABCDEFGHIJ", label->GetViewText());
    label->MoveBackward();
    EXPECT_EQ(0, label->GetStartIndex());
    EXPECT_STREQ(L"ABCDEFGHIJ", label->GetViewText());
    label->MoveBackward();
    label->MoveBackward();
    label->MoveBackward();
    label->MoveBackward();   // 21 + 4 -> across the blanks
    // Four steps from index 0 and these twenty lead to index 24, the last letter. The ten visible
    // characters are then Y, the six blanks and the first three letters again.
    for (int i = 0; i < 20; ++i)
        label->MoveBackward();
    EXPECT_EQ(24, label->GetStartIndex());
    EXPECT_STREQ(L"Y      ABC", label->GetViewText());

    // A text that fits never starts a timer.
    label->SetText(L"AB", 0);
    label->SetExStyle(CTRL_EXSTYLE_REVOLVE, 1, 0);
    EXPECT_FALSE(label->IsRevolving());
    // Destroying the page removes its controls, so the label is gone before the font it points to
    // is deleted.
    page.Destroy();
    delete font;
}

// ---- agent caches ----

TEST(AgentCaches, ImagesFoldNamesAndFontsIgnoreCharset)
{
    CAgent agent;
    CLibImage& images = agent.GetLibImage();
    XBMP* a = images.NewBmp(L"Icons\\Btn.PNG");
    XBMP* b = images.NewBmp(L"icons\\btn.png");
    EXPECT_EQ(a, b);
    EXPECT_EQ(2, static_cast<CComXBmp*>(a)->GetRefCount());
    // Two requests were made, so the first removal only lowers the count and the entry stays. The
    // second, by a third spelling of the name, drops it.
    EXPECT_EQ(1, images.RemoveBmp(a));
    EXPECT_EQ(1, images.GetSize());
    EXPECT_EQ(1, images.RemoveBmp(L"ICONS\\BTN.png"));
    EXPECT_EQ(0, images.GetSize());
    // The cast picks the overload that takes a name, as a bare nullptr would also match the one
    // that takes an image.
    EXPECT_EQ(0, images.RemoveBmp(static_cast<const wchar_t*>(nullptr)));

    CLibFont& fonts = agent.GetLibFont();
    LOGFONTW lf = {};
    lf.lfHeight = -12;
    wcscpy(lf.lfFaceName, L"Tahoma");
    LOGFONTW other = lf;
    // The two descriptions differ only in character set, which is not part of the key, so both
    // requests return the same font.
    other.lfCharSet = SHIFTJIS_CHARSET;
    XFONT* f1 = fonts.NewFont(lf);
    XFONT* f2 = fonts.NewFont(other);
    EXPECT_EQ(f1, f2);
    LOGFONTW empty = {};
    empty.lfHeight = -12;
    EXPECT_EQ(nullptr, fonts.NewFont(empty));
    EXPECT_EQ(1, fonts.RemoveFont(f1));
    EXPECT_EQ(1, fonts.RemoveFont(f1));
    EXPECT_EQ(0, fonts.GetSize());

    wchar_t out[MAX_PATH];
    // A path with a drive is returned as it is, while a relative one is put behind the folder of
    // the executable.
    agent.GetFullPath(L"C:\\a.pdf", out);
    EXPECT_STREQ(L"C:\\a.pdf", out);
    agent.GetFullPath(L"doc\\a.pdf", out);
    EXPECT_EQ(testsupport::ExeFolder() + L"doc\\a.pdf", std::wstring(out));
    EXPECT_STREQ(L"", agent.GetLangStrByKey(L"Missing"));
}

// ---- debug trace ----

std::wstring ReadTrace(const std::wstring& path, std::string* raw)
{
    // Skips the two-byte mark at the start and reads the rest as 16-bit characters, the size of
    // wchar_t on Windows. The raw bytes go back to the caller, who checks the mark itself.
    testsupport::ReadFileBytes(path, raw);
    if (raw->size() < 2)
        return L"";
    return std::wstring(reinterpret_cast<const wchar_t*>(raw->data() + 2), (raw->size() - 2) / 2);
}

TEST(DebugTrace, IniNamesAFileKeptInTheFolder)
{
    testsupport::TempDir dir;
    // The stream is a single shared instance, so each case initialises it again and closes it
    // before the file is read.
    CTraceStream& s = CTraceStream::Instance();
    struct { std::string iniLine; std::wstring expectFile; } cases[] = {
        {"trace.log  .\r\n", L"trace.log"},                 // trailing blanks and full stop go
        {"..\\escape.log\r\n", L"escape.log"},              // a name outside the folder is kept inside
        {"C:\\windows\\temp\\abs.log\r\n", L"abs.log"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"WDBG.INI"), c.iniLine));
        s.InitInFolder(dir.path().c_str());
        ASSERT_TRUE(s.IsEnabled());
        ASSERT_NE(nullptr, s.GetFile()) << c.iniLine;
        TraceCtrlMessage(nullptr, L"hello");
        TraceCtrlMessage(nullptr, nullptr);
        TraceFileLine(L"at", "src/Frame.cpp", 12);
        TraceError(nullptr, L"bad", "f.cpp", 3);
        TraceFormat(L"n=%d s=%s", 7, L"x");
        s.Close();
        std::string raw;
        std::wstring text = ReadTrace(dir.file(c.expectFile), &raw);
        ASSERT_GE(raw.size(), 2u) << c.iniLine;
        EXPECT_EQ('\xFF', raw[0]);
        EXPECT_EQ('\xFE', raw[1]);
        EXPECT_EQ(L"\r\nFrame Message:hello(in control Unknown)\r\n"
                  L"\r\nFrame Message:NULL(in control Unknown)\r\n"
                  L"at(file=\"src/Frame.cpp\",line=12\r\n"
                  L"\r\nFrame Error:bad(in control Unknown,file=\"f.cpp\",line=3)\r\n"
                  L"Frame Message:n=7 s=x\r\n",
                  text);
    }
    // Without WDBG.INI the trace is off and writes nothing.
    DeleteFileW(dir.file(L"WDBG.INI").c_str());
    s.InitInFolder(dir.path().c_str());
    EXPECT_FALSE(s.IsEnabled());
    TraceFrameMessage(L"nothing");
    // Long texts are cut to 255 characters.
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"WDBG.INI"), "long.log\n"));
    s.InitInFolder(dir.path().c_str());
    TraceFrameMessage(std::wstring(400, L'x').c_str());
    s.Close();
    std::string raw;
    EXPECT_EQ(L"Frame Message:" + std::wstring(255, L'x') + L"\r\n", ReadTrace(dir.file(L"long.log"), &raw));
}

}  // namespace

// ---- exported names other deliverables import ----

namespace {

// The strings are mangled C++ names, which encode the class, the method and the parameter types.
// Renaming a method or changing a parameter gives another name, and modules that import the old
// one no longer load; the "ii" ending AddPoint, for example, stands for two int parameters.
TEST(PallidorExports, ControlModelAndPageNamesArePresent)
{
    testsupport::ExpectExports(L"Pallidor.dll", {
        "_ZN6CFrame14TriggerMessageEjjl",
        // Layout loading, used by the window framework, the shell and the video plug-in.
        "_ZN9CFrameMgrC1Ev",
        "_ZN9CFrameMgrD1Ev",
        "_ZN9CFrameMgr8LoadFileEPKwS1_",
        "_ZN9CFrameMgr8SaveFileEPKw",
        "_ZN9CFrameMgr14RemoveAllFrameEv",
        "_ZN6CAgent13ResetLangFileEPKw",
        "_ZN6CAgent9ResetLangEv",
        "_ZN6CAgent9ResetFontEv",
        "_ZN6CFrame16InsertCtrlByNameEPKwP17CHMICtrlContainerP6CAgent",
        "_ZN6CFrame17InsertCtrlByIndexEiP17CHMICtrlContainerP6CAgent",
        "_ZN6CFrame17CtrlBase2CtrlInfoEP12CHMICtrlBaseP9CTRL_INFO",
        "_ZN10CParserXML4LoadEPKwPi",
        "_ZN6CFrame8DrawBaseEP5HDC__PK7tagRECT",
        "_ZN17CHMICtrlContainer10InsertCtrlEP12CHMICtrlBase",
        "_ZN12CHMICtrlBase9PaintTextEP3XDC",
        "_ZN16CGestureObserver8AddPointEii",
        "_ZN6CAgent10OnHMIEventEP6CFrameP12CHMICtrlBase11_CTRL_EVENTjl",
        "_ZN9CLibImage6NewBmpEPKw",
        "_Z16TraceCtrlMessageP12CHMICtrlBasePKw",
        "_Z18TraceFormatMessagePKwz",
    });
}

// An in-memory layout reader: the page "Main" with its own record and two
// controls, enough to drive the page's loading and the factory.
class MemoryParser : public CParserBase
{
public:
    int SelectFrame(const wchar_t* name) override { return wcscmp(name, L"Main") == 0; }
    int SelectFrameByIndex(int index) override { return index == 0; }
    int GetFrameName(int index, wchar_t* name) override
    {
        if (index != 0)
            return 0;
        wcscpy(name, L"Main");
        return 1;
    }
    // Announces three records although only indexes 0 and 1 can be read, so the page has to cope
    // with a record that is refused.
    int GetCtrlCount() override { return 3; }
    int GetFrameInfo(CTRL_INFO* info) override
    {
        info->type = CTRL_TYPE_FRAME;
        info->rect = {0, 0, 200, 100};
        info->style = CTRL_STYLE_BKCOLOR;
        info->ex_Style = CTRL_EXSTYLE_NOTOOLTIP;
        return 1;
    }
    int GetCtrlInfo(int index, CTRL_INFO* info) override
    {
        switch (index) {
        case 0:
            info->type = CTRL_TYPE_RECT;
            info->id = 11;
            info->rect = {10, 10, 60, 40};
            info->style = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE | CTRL_STYLE_BKCOLOR;
            wcscpy(info->name, L"Rect_Back");
            info->colors[0] = XCOLOR(1, 2, 3);
            return 1;
        case 1:
            info->type = CTRL_TYPE_LABEL;
            info->id = 12;
            info->rect = {70, 10, 190, 40};
            info->style = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE;
            wcscpy(info->name, L"lb_Title");
            wcscpy(info->fonts[0].lfFaceName, L"Tahoma");
            info->fonts[0].lfHeight = -12;
            info->shadow_offset_x = 2;
            return 1;
        default:
            return 0;   // not a control element: skipped
        }
    }
    int GetCtrlInfoByName(const wchar_t* name, CTRL_INFO* info) override
    {
        // Returns the same record as index 1, so a control made by name matches the one made
        // during loading.
        return wcscmp(name, L"lb_Title") == 0 ? GetCtrlInfo(1, info) : 0;
    }
};

TEST(PageLoading, RecordsBecomeControlsAndReleaseTheirFonts)
{
    CAgent agent;
    MemoryParser parser;
    agent.SetParser(&parser);
    PageWindow win(200, 100);
    // Made by index, so the name checked next has to come from the parser.
    CFrame* page = new CFrame(&agent, 0);
    EXPECT_STREQ(L"Main", page->GetCtrlName());
    ASSERT_EQ(1, page->Create(win.hwnd(), nullptr, 1));
    EXPECT_TRUE(page->IsExStyle(CTRL_EXSTYLE_NOTOOLTIP));
    EXPECT_TRUE(page->IsStyle(CTRL_STYLE_BKCOLOR));
    ASSERT_EQ(2u, page->GetCtrlSize());
    CHMICtrlBase* rect = page->GetCtrlByName(L"Rect_Back");
    ASSERT_NE(nullptr, rect);
    EXPECT_EQ(CTRL_TYPE_RECT, rect->GetCtrlType());
    EXPECT_EQ(XCOLOR(1, 2, 3), rect->GetColor(0));
    CHMICtrlBase* label = page->GetCtrlByName(L"lb_Title");
    ASSERT_NE(nullptr, label);
    EXPECT_STREQ(L"lb_Title", label->GetText());   // no language text: the name
    EXPECT_EQ(2, label->GetShadowOffset().cx);
    // Only the label's record names a font face, so the rectangle adds nothing to the cache.
    EXPECT_EQ(1, agent.GetLibFont().GetSize());
    CHMICtrlBase* copy = page->InsertCtrlByName(L"lb_Title", nullptr, nullptr);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(3u, page->GetCtrlSize());
    EXPECT_EQ(nullptr, page->InsertCtrlByName(L"missing", nullptr, nullptr));
    // Index 2 is the record the parser refuses, so nothing is created for it.
    EXPECT_EQ(nullptr, page->InsertCtrlByIndex(2, nullptr, nullptr));
    page->Destroy();
    EXPECT_EQ(0u, page->GetCtrlSize());
    EXPECT_EQ(0, agent.GetLibFont().GetSize());   // the page gave its controls' fonts back
    delete page;
    // The parser is declared after the agent and is destroyed first, so the agent must let go of
    // it here.
    agent.SetParser(nullptr);
}

}  // namespace
