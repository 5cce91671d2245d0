// The radio group on a real page: items, checking by mouse and keys, the Tab
// cursor, hover flags, removal, and what the window shows after each change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "CtrlsFixture.h"
#include "ctrls/CtrlRadio.h"

namespace {

const DWORD kOn = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE | CTRL_STYLE_BKCOLOR | CTRL_STYLE_HARDKEY;

struct RadioPage
{
    explicit RadioPage(int items = 3)
    {
        radio = new CHMIRadioCtrl();
        RECT rc = {10, 10, 30, 30};   // one mark is 20 x 20
        radio->Create(p.win.hwnd(), 8, kOn, &rc, 0, 3);
        for (int i = 0; i < items; ++i)
            radio->AddRadio(i * 40, 0, (L"R" + std::to_wstring(i)).c_str());
        p.Add(radio);
    }
    int Checks() const { return p.sink.Count(radio, CTRL_EVENT_RADIOCHECK); }
    CtrlPage p;
    CHMIRadioCtrl* radio;
};

TEST(CtrlRadio, ItemsAndCheckingByMouse)
{
    RadioPage r(8);
    EXPECT_EQ(8, r.radio->GetItemCount());
    r.radio->AddRadio(400, 0, L"ninth");
    EXPECT_EQ(8, r.radio->GetItemCount()) << "a ninth item is ignored";
    EXPECT_EQ(0, r.radio->GetCheck());
    EXPECT_EQ((DWORD)0x11, r.radio->GetItem(0).flags);
    EXPECT_EQ(-1, r.radio->GetRadioSpace(8));

    r.p.sink.log.clear();
    r.radio->SetCheck(0);
    EXPECT_EQ(0, r.Checks()) << "the checked item again fires nothing";

    // Press item 2, release on it: checked, with press, click and check events.
    EXPECT_EQ(1, r.p.win.Down(95, 20));
    EXPECT_TRUE(r.radio->GetItem(2).flags & RADIO_FLAG_PRESSED);
    r.p.win.Up(95, 20);
    EXPECT_EQ(2, r.radio->GetCheck());
    EXPECT_EQ((DWORD)0x11, r.radio->GetItem(2).flags);
    EXPECT_EQ((DWORD)0x1, r.radio->GetItem(0).flags);
    EXPECT_EQ((std::vector<int>{CTRL_EVENT_LBUTTONDOWN, CTRL_EVENT_SETFOCUS, CTRL_EVENT_KILLFOCUS, CTRL_EVENT_CLICK,
                                CTRL_EVENT_RADIOCHECK}),
              [&] {
                  std::vector<int> v;
                  for (int e : r.p.sink.EventsOf(r.radio))
                      if (e != CTRL_EVENT_REDRAW && e != CTRL_EVENT_MOUSEMOVE)
                          v.push_back(e);
                  return v;
              }());

    // Released outside every item: a click and nothing else.
    r.p.sink.log.clear();
    r.p.win.Down(55, 20);
    r.p.win.Up(200, 150);
    EXPECT_EQ(1, r.p.sink.Count(r.radio, CTRL_EVENT_CLICK));
    EXPECT_EQ(0, r.Checks());
    EXPECT_EQ(2, r.radio->GetCheck());
    EXPECT_FALSE(r.radio->GetItem(1).flags & RADIO_FLAG_PRESSED);

    // Hover marks one item; leaving the group clears it.
    r.p.win.Move(135, 20);
    EXPECT_TRUE(r.radio->GetItem(3).flags & RADIO_FLAG_OVER);
    r.p.win.Move(15, 20);
    EXPECT_FALSE(r.radio->GetItem(3).flags & RADIO_FLAG_OVER);
    EXPECT_TRUE(r.radio->GetItem(0).flags & RADIO_FLAG_OVER);
    r.p.win.Move(200, 150);
    EXPECT_FALSE(r.radio->GetItem(0).flags & RADIO_FLAG_OVER);
}

TEST(CtrlRadio, KeysAndTheTabCursor)
{
    RadioPage r;
    r.radio->SetFocus();
    // Tab over three items: 1, 1, 1, then 0 with the cursor passed, then item 0 again.
    int results[5];
    int cursors[5];
    for (int i = 0; i < 5; ++i) {
        results[i] = r.radio->OnKeyDown(VK_TAB, 1, 0);
        cursors[i] = r.radio->GetCursor();
    }
    EXPECT_EQ((std::vector<int>{1, 1, 1, 0, 1}), std::vector<int>(results, results + 5));
    EXPECT_EQ((std::vector<int>{0, 1, 2, -2, 0}), std::vector<int>(cursors, cursors + 5));

    // Down and Up move the check; at the ends the key goes to the hard-key base.
    r.p.sink.log.clear();
    EXPECT_EQ(1, r.radio->OnKeyDown(VK_DOWN, 1, 0));
    EXPECT_EQ(1, r.radio->GetCheck());
    EXPECT_EQ(1, r.radio->OnKeyDown(VK_DOWN, 1, 0));
    EXPECT_EQ(2, r.radio->GetCheck());
    EXPECT_EQ(2, r.Checks());
    EXPECT_EQ(1, r.radio->OnKeyDown(VK_DOWN, 1, 0)) << "hard-key base: handled, no neighbour";
    EXPECT_EQ(2, r.radio->GetCheck());
    r.radio->SetStyle(CTRL_STYLE_HARDKEY, 0, 0);
    EXPECT_EQ(0, r.radio->OnKeyDown(VK_DOWN, 1, 0)) << "without hard keys the base does not take it";
    r.radio->SetCheck(0);
    EXPECT_EQ(0, r.radio->OnKeyDown(VK_UP, 1, 0));

    // Space presses and releases the cursor's item.
    r.radio->OnKeyDown(VK_TAB, 1, 0);   // cursor from item 0 to item 1
    ASSERT_EQ(1, r.radio->GetCursor());
    EXPECT_EQ(1, r.radio->OnKeyDown(VK_SPACE, 1, 0));
    EXPECT_EQ(1, r.radio->OnKeyUp(VK_SPACE, 1, 0));
    EXPECT_EQ(1, r.radio->GetCheck());
    r.p.Snap();
}

// Images blend with alpha 255 as 255/256: a channel may be one below.
bool Near(XCOLOR a, XCOLOR b)
{
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

const XCOLOR kBack(0xD8, 0xD8, 0xD8), kOff(0x30, 0x50, 0xE0), kOnColor(0x30, 0xB0, 0x50);

// Three items of 20 x 20 at x 10, 50 and 90 on a grey page, drawn from one
// image per state: blue unchecked, green checked.
struct ShownRadio
{
    ShownRadio() : off(SolidImage(20, 20, kOff)), on(SolidImage(20, 20, kOnColor))
    {
        p.page->SetColor(kBack);
        p.page->ChangeStyle(CTRL_STYLE_BKMASK, CTRL_STYLE_BKCOLOR);
        radio = new CHMIRadioCtrl();
        RECT rc = {10, 10, 30, 30};
        radio->Create(p.win.hwnd(), 8, CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE | CTRL_STYLE_BKIMAGE | 0x400, &rc, 0, 3);
        XBMP* states[8] = {off.get(), off.get(), off.get(), off.get(), on.get(), on.get(), on.get(), on.get()};
        radio->SetImage(states, 8);
        // 20 pixels before items 1 and 2, as a layout gives them
        radio->SetRadioSpace(1, 20);
        radio->SetRadioSpace(2, 20);
        for (int i = 0; i < 3; ++i)
            radio->AddRadio(i * 40, 0, nullptr);
    }
    // What the window shows at each item's centre: 'o' unchecked, 'x' checked, '.' page.
    std::string Shown()
    {
        p.Grab();
        std::string s;
        for (int i = 0; i < 3; ++i) {
            XCOLOR c = p.At(20 + i * 40, 20);
            s += Near(c, kOnColor) ? 'x' : Near(c, kOff) ? 'o' : Near(c, kBack) ? '.' : '?';
        }
        return s;
    }
    std::unique_ptr<XBMP> off, on;   // declared first: the page goes before its images
    CtrlPage p;
    CHMIRadioCtrl* radio;
};

// A change of one item repaints only that item's area; the group must still
// draw there, not leave the page's background.
TEST(CtrlRadio, ItemsStayDrawnThroughPartialRepaints)
{
    ShownRadio r;
    r.p.Add(r.radio);
    r.p.Snap();
    ASSERT_EQ("xoo", r.Shown());
    r.p.win.Key(WM_KEYDOWN, VK_TAB);   // the group becomes the page's active control
    ASSERT_EQ(r.radio, r.p.page->GetActiveCtrl());
    ASSERT_EQ("xoo", r.Shown());
    struct Step
    {
        const char* what;
        std::function<void()> act;
        const char* shown;
    } steps[] = {
        {"Down", [&] { r.p.win.Key(WM_KEYDOWN, VK_DOWN); }, "oxo"},
        {"Down again", [&] { r.p.win.Key(WM_KEYDOWN, VK_DOWN); }, "oox"},
        {"Up", [&] { r.p.win.Key(WM_KEYDOWN, VK_UP); }, "oxo"},
        {"SetCheck from code", [&] { r.radio->SetCheck(2); }, "oox"},
        {"SetText of the last item", [&] { r.radio->SetText(2, L"Far", 1); }, "oox"},
        {"SetText of the middle item", [&] { r.radio->SetText(1, L"Near", 1); }, "oox"},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(s.shown, r.Shown()) << s.what;
    }
}

// Tab onto a group shows its keyboard cursor on the first item at once; the
// next Tabs walk its items and then leave it for the next control.
TEST(CtrlRadio, TabOntoTheGroupShowsTheCursorOnItsFirstItem)
{
    ShownRadio r;
    CHMICtrlBase* before = r.p.Add(MakeCtrl(r.p.win.hwnd(), 1, {10, 100, 60, 130}, L"Before", kOff));
    r.p.Add(r.radio);
    CHMICtrlBase* after = r.p.Add(MakeCtrl(r.p.win.hwnd(), 2, {80, 100, 130, 130}, L"After", kOff));
    r.p.Snap();
    // Pixels of the cursor's dotted frame along an item's top edge: neither
    // the mark's colours nor the page's.
    auto dottedOnTopEdge = [&](int item) {
        r.p.Grab();
        int n = 0;
        for (int y = 9; y <= 11; ++y)
            for (int x = 10 + item * 40; x < 30 + item * 40; ++x) {
                XCOLOR c = r.p.At(x, y);
                n += !Near(c, kOff) && !Near(c, kOnColor) && !Near(c, kBack);
            }
        return n;
    };
    struct { CHMICtrlBase* active; int cursor; } want[] = {
        {before, -1}, {r.radio, 0}, {r.radio, 1}, {r.radio, 2}, {after, -2}, {nullptr, -2}, {before, -2}, {r.radio, 0},
    };
    int step = 0;
    for (const auto& w : want) {
        r.p.win.Key(WM_KEYDOWN, VK_TAB);
        ++step;
        EXPECT_EQ(w.active, r.p.page->GetActiveCtrl()) << "Tab " << step;
        EXPECT_EQ(w.cursor, r.radio->GetCursor()) << "Tab " << step;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(w.cursor == i, dottedOnTopEdge(i) > 0) << "Tab " << step << ", item " << i;
    }
}

TEST(CtrlRadio, LayoutAndRemoval)
{
    RadioPage r;
    r.radio->SetRadioSpace(1, 5);
    r.radio->SetRadioSpace(2, 7);
    RECT rc = {10, 10, 30, 30};
    r.radio->SetCtrlRect(&rc, false);
    EXPECT_EQ(35, r.radio->GetItem(1).rect.left);    // 20 + 5
    EXPECT_EQ(62, r.radio->GetItem(2).rect.left);    // 40 + 5 + 7
    EXPECT_GE(r.radio->GetRadiosRect().right, 82) << "the marks reach 82; the texts extend it";
    r.radio->SetItemOffset(10);
    r.radio->SetCtrlRect(&rc, false);
    EXPECT_EQ(70, r.radio->GetItem(2).rect.left);    // 2 x (20 + 10)

    r.radio->SetCheck(2);
    r.radio->RemoveRadio(1);
    EXPECT_EQ(2, r.radio->GetItemCount());
    EXPECT_STREQ(L"R2", r.radio->GetItem(1).text);
    EXPECT_EQ((DWORD)0x11, r.radio->GetItem(1).flags);
    r.radio->SetCheck(99);   // outside the items: nothing
    EXPECT_EQ(2, r.radio->GetItemCount());
}

}  // namespace
