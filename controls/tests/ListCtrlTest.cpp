// The drawn list: row store rules, and a list with scroll bar and template row
// on a real page paged by keys, wheel and gestures, sorted, filtered, dragged,
// checked, painted, and filled from a worker thread while it scrolls.
#include <gtest/gtest.h>

#include <process.h>

#include <string>

#include "CtrlsFixture.h"
#include "ScopedCS.h"
#include "ctrls/CtrlBtn.h"
#include "ctrls/CtrlRadio.h"
#include "ctrls/CtrlScrollBar.h"
#include "ctrls/list/ListCtrl.h"

namespace {

// Shared by the controls built here, so they start out visible and enabled; a control adds its own
// style bits on top, such as the check or vertical bits.
const DWORD kOn = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE;
// The four colours lie far apart, so a pixel that passes Near for one of them cannot pass for
// another.
const XCOLOR kNormal(200, 0, 0), kSelected(0, 0, 200), kEmpty(90, 90, 90), kHigh(0, 200, 0);

// A template row of 180 x 10: a check button (unless radio) and two labels.
CHMIListShotItem* MakeRow(HWND hwnd, bool radio = false)
{
    CHMIListShotItem* row = new CHMIListShotItem();
    RECT rc = {0, 0, 180, 10};
    row->Create(hwnd, LIST_ID_SHOTITEM, kOn, &rc, L"Row", 0, 3);
    // The count matches the three controls inserted below. Columns follow insertion order: the
    // button is column 0 and the labels are columns 1 and 2.
    row->SetCellCount(3);
    CHMICtrlBase* first;
    RECT c0 = {0, 0, 20, 10};
    if (radio) {
        CHMIRadioCtrl* r = new CHMIRadioCtrl();
        r->Create(hwnd, 10, kOn, &c0, 0, 3);
        first = r;
    } else {
        CHMICtrlBtn* b = new CHMICtrlBtn();
        b->Create(hwnd, 10, kOn | BTN_STYLE_CHECK, &c0, 0, 3);
        first = b;
    }
    row->InsertCtrl(first);
    for (int i = 0; i < 2; ++i) {
        // The labels take 20 to 100 and 100 to 180, so with the 20 pixel button they fill the row
        // without a gap. Tests rely on this to aim at a column by x: 5 hits the button, 60 column
        // 1, 150 column 2.
        RECT c = {20 + i * 80, 0, 100 + i * 80, 10};
        CHMICtrlLable* l = new CHMICtrlLable();
        l->Create(hwnd, 11 + i, kOn, &c, 0, 3);
        row->InsertCtrl(l);
    }
    return row;
}

// A 200 x 100 list at (0, 0): vertical scroll bar (ID 1) on the right, the
// template row (ID 2); ten slots of 10 pixels per page.
struct List
{
    // Builds the tree from the inside out: buttons into the bar, then bar and template row into
    // the list, and the finished list goes to the page last. The raw pointers are kept so that
    // tests can query each part directly.
    explicit List(CtrlPage& p, bool radio = false)
    {
        list = new CHMIListCtrl();
        RECT rc = {0, 0, 200, 100};
        list->Create(p.win.hwnd(), 40, kOn, &rc, L"List", 0, 3);
        bar = new CHMIScrollBarCtrl();
        RECT rb = {180, 0, 200, 100};
        bar->Create(p.win.hwnd(), LIST_ID_SCROLL, kOn | SCROLL_STYLE_VERTICAL, &rb, L"Bar", 0, 3);
        RECT b1 = {180, 0, 200, 20}, b2 = {180, 80, 200, 100};
        CHMICtrlBtn* back = new CHMICtrlBtn();
        back->Create(p.win.hwnd(), SCROLL_ID_BACK, kOn, &b1, 0, 3);
        CHMICtrlBtn* fwd = new CHMICtrlBtn();
        fwd->Create(p.win.hwnd(), SCROLL_ID_FORWARD, kOn, &b2, 0, 3);
        bar->InsertCtrl(back);
        bar->InsertCtrl(fwd);
        list->InsertCtrl(bar);
        row = MakeRow(p.win.hwnd(), radio);
        // The index decides when an image is drawn: 0 for a normal row, 1 for the selected one, 2
        // for a slot without a row, 3 for the highlighted row. PaintsRowStatesAndEmptySlots
        // depends on this order.
        images[0] = SolidImage(180, 10, kNormal);
        images[1] = SolidImage(180, 10, kSelected);
        images[2] = SolidImage(180, 10, kEmpty);
        images[3] = SolidImage(180, 10, kHigh);
        row->SetImage(images, 4);
        list->InsertCtrl(row);
        p.Add(list);
    }
    ~List()
    {
        // Images are the test's; the page (and the list) go first.
    }
    // Appends n rows whose item data and column 1 text carry the same number, so a row can still
    // be recognised after it has moved. The text goes to the index that InsertData returns, not to
    // i, because the list may already hold rows.
    void Fill(int n, int from = 0)
    {
        for (int i = from; i < from + n; ++i) {
            int idx = list->InsertData((unsigned long)i, -1);
            list->SetSubItemText(idx, 1, (L"row " + std::to_wstring(i)).c_str());
        }
    }
    std::wstring Text(int row, int col)
    {
        wchar_t buf[64];
        // A false return becomes the marker text, which covers a missing row, a cell without text
        // and a text that does not fit in 63 characters plus the terminator.
        return list->GetItemText(row, col, buf, 64) ? buf : L"<none>";
    }
    CHMIListCtrl* list;
    CHMIScrollBarCtrl* bar;
    CHMIListShotItem* row;
    XBMP* images[4];
};

// Image blending may round a channel by one.
bool Near(XCOLOR a, XCOLOR b)
{
    // The limit is two per channel, not one: 200 against 198 passes, 200 against 197 fails.
    return abs(a.r - b.r) <= 2 && abs(a.g - b.g) <= 2 && abs(a.b - b.b) <= 2;
}

// Reads the cell straight from the store, without the list's own accessor. The kind is tested
// before the cast because content is only a wide string for text cells. The column is not checked
// here, so callers must pass a valid one.
std::wstring Cell(CHMIDataHolder& h, int row, int col)
{
    HMIListData* d = h.GetData(row);
    if (!d || d->cells[col].kind != HMI_CELL_TEXT)
        return L"<none>";
    return reinterpret_cast<const wchar_t*>(d->cells[col].content);
}

// A store with a two-label template row and one text per row in column 0.
struct Store
{
    // Builds a store without a window or list; the labels get a null window handle since nothing
    // is drawn. Holder and row are attached to each other both ways: the holder refuses rows
    // without a template, and the row's SetKeyword filters the holder's rows.
    Store(std::initializer_list<const wchar_t*> texts)
    {
        row.SetCellCount(2);
        for (int i = 0; i < 2; ++i) {
            RECT c = {i * 50, 0, i * 50 + 50, 10};
            CHMICtrlLable* l = new CHMICtrlLable();
            l->Create(nullptr, 1 + i, kOn, &c, 0, 3);
            row.InsertCtrl(l);
        }
        h.AttachShotItem(&row);
        row.AttachDataHolder(&h);
        int i = 0;
        for (const wchar_t* t : texts) {
            int r = h.InsertData((unsigned long)i, -1);
            h.SetSubItemText(r, 0, t);
            // Column 1 gets the same number as the item data, and the increment here moves on to
            // the next row. After a sort it still tells where the row was inserted.
            h.SetSubItemText(r, 1, std::to_wstring(i++).c_str());
        }
    }
    std::wstring Col0() const
    {
        std::wstring out;
        // GetCount covers only the rows that pass the current keyword, so this string shows the
        // filtered view in its present order.
        for (int i = 0; i < h.GetCount(); ++i)
            out += (i ? L"," : L"") + Cell(const_cast<CHMIDataHolder&>(h), i, 0);
        return out;
    }
    // The row is declared before the holder, so the holder, which has the row attached, is
    // destroyed first.
    CHMIListShotItem row;
    CHMIDataHolder h;
};

// Index rules of the row store: -1 and positions past the end both append, while reads, writes and
// deletions at bad indices are refused and leave the rows as they were.
TEST(ListData, InsertionGrowthAndBadIndices)
{
    Store s({L"a", L"b", L"c"});
    // The new row pushes the others down, giving 77, a, b, c. The two appends below then land at 4
    // and 5, for six rows in all.
    EXPECT_EQ(0, s.h.InsertData(77, 0));
    EXPECT_EQ(77u, s.h.GetData(0)->itemData);
    EXPECT_EQ(4, s.h.InsertData(78, -1));
    EXPECT_EQ(5, s.h.InsertData(79, 99));
    EXPECT_EQ(L"a", Cell(s.h, 1, 0));
    EXPECT_EQ(1, s.h.GetData(0)->exchangeable);
    // Growth from 100 to 101 rows keeps every row and its text.
    Store big({});
    for (int i = 0; i < 101; ++i)
        big.h.SetSubItemText(big.h.InsertData((unsigned long)i, -1), 0, std::to_wstring(i).c_str());
    // The 101st row no longer fits in 100, and the store then reports room for 200.
    EXPECT_EQ(200, big.h.GetCapacity());
    for (int i = 0; i < 101; ++i)
        ASSERT_EQ(std::to_wstring(i), Cell(big.h, i, 0));
    EXPECT_EQ(HMI_STATUS_NONE, s.h.GetSubItemStatus(99, 0));
    EXPECT_EQ(HMI_STATUS_NONE, s.h.GetSubItemStatus(0, 5));
    // Column 0 is a label here, so an icon is refused, and the next check shows that the refusal
    // did not wipe the text.
    EXPECT_FALSE(s.h.SetSubItemIconCellData(1, 0, 5));
    EXPECT_EQ(L"a", Cell(s.h, 1, 0));
    EXPECT_EQ(-1, s.h.SetSubItemText(-1, 0, L"x"));
    // Six rows are held, so index 6 is the first one past the end.
    EXPECT_FALSE(s.h.DeleteItem(6));
    EXPECT_TRUE(s.h.DeleteItem(0));
    EXPECT_EQ(L"a", Cell(s.h, 0, 0));
    // No template row is attached, so the insert fails with -1 even at the otherwise valid
    // position 0.
    CHMIDataHolder none;
    EXPECT_EQ(-1, none.InsertData(1, 0));
    // An assigned holder has its own copy of the rows.
    CHMIDataHolder copy;
    copy = s.h;
    s.h.SetSubItemText(0, 0, L"changed");
    EXPECT_EQ(L"a", Cell(copy, 0, 0));
    EXPECT_EQ(s.h.GetCount(), copy.GetCount());
}

TEST(ListData, NumericKeysAndSorting)
{
    // Keys are in thousandths, so "3" gives 3000 and "1.5 MILE" keeps its fraction as 1500. A unit
    // right behind the digits multiplies: "3km" by 1000, "2Mile" by 1760 (2 * 1760 * 1000 =
    // 3520000). After a space the unit is ignored, text without a number gives 0, and a value too
    // large stops at the int maximum.
    struct { const wchar_t* text; int key; } keys[] = {
        {L"3", 3000}, {L"3km", 3000000}, {L"2Mile", 3520000}, {L"2 mile", 2000}, {L"abc", 0},
        {L"12KM", 12000000}, {L"1.5 MILE", 1500}, {L"-2", -2000}, {L"1e30", 2147483647},
    };
    for (const auto& k : keys)
        EXPECT_EQ(k.key, CHMIDataHolder::NumericKey(k.text)) << k.key;

    Store t({L"a", L"b", L"ab"});
    // The arguments are the column, then 0 for text or 1 for numeric keys, then 1 for ascending or
    // 0 for descending. A column outside the template, as in the last call on this store, returns
    // 0.
    ASSERT_EQ(1, t.h.Sort(0, 0, 0));
    EXPECT_EQ(L"b,ab,a", t.Col0());
    ASSERT_EQ(1, t.h.Sort(0, 0, 1));
    EXPECT_EQ(L"a,ab,b", t.Col0());
    EXPECT_EQ(0, t.h.Sort(2, 0, 1));

    // Equal keys keep their order (column 1 holds the insertion order).
    Store n({L"2", L"1km", L"2", L"abc", L"2.0", L"0"});
    ASSERT_EQ(1, n.h.Sort(0, 1, 1));
    std::wstring order;
    for (int i = 0; i < n.h.GetCount(); ++i)
        order += Cell(n.h, i, 1);
    EXPECT_EQ(L"350241", order);
    // Descending is not the ascending order reversed: the groups swap places, but inside each
    // group the rows stay in insertion order, so 0, 2, 4 and 3, 5 read as before.
    ASSERT_EQ(1, n.h.Sort(0, 1, 0));
    order.clear();
    for (int i = 0; i < n.h.GetCount(); ++i)
        order += Cell(n.h, i, 1);
    EXPECT_EQ(L"102435", order);
}

TEST(ListData, KeywordFilter)
{
    Store s({L"xab", L"abc", L"zz"});
    // The keyword matches anywhere in the text and ignores case, and the call returns the number
    // of matching rows.
    EXPECT_EQ(2, s.row.SetKeyword(L"ab", 0));
    EXPECT_EQ(2, s.h.GetCount());
    EXPECT_EQ(L"xab,abc", s.Col0());
    EXPECT_EQ(1, s.row.SetKeyword(L"ABC", 0));   // within the two matches
    EXPECT_EQ(L"abc", s.Col0());
    EXPECT_EQ(2, s.row.SetKeyword(L"AB", 0));    // shorter: all rows again
    // Column 1 holds only digits, so nothing matches and the result is 0; column 2 does not exist
    // and gives -1. The filter on column 0 is then set again for the steps below.
    EXPECT_EQ(0, s.row.SetKeyword(L"AB", 1));
    EXPECT_EQ(-1, s.row.SetKeyword(L"AB", 2));
    s.row.SetKeyword(L"AB", 0);
    // A text change re-files the row.
    EXPECT_EQ(2, s.h.SetSubItemText(2, 0, L"ABba"));
    EXPECT_EQ(3, s.h.GetCount());
    // The opposite case: row 0 stops matching and moves behind the two remaining matches, so the
    // returned index is 2, not 0.
    EXPECT_EQ(2, s.h.SetSubItemText(0, 0, L"none"));
    EXPECT_EQ(2, s.h.GetCount());
    // A null keyword lifts the filter and makes the hidden rows visible again.
    EXPECT_EQ(3, s.row.SetKeyword(nullptr, 0));
    EXPECT_EQ(3, s.h.GetCount());
}

TEST(ListCtrl, PagesThroughTenThousandRowsWithKeysWheelAndGesture)
{
    CtrlPage p(240, 160);
    List l(p);
    l.Fill(10000);
    l.list->SetScrollItem(10);
    ASSERT_EQ(10, l.list->GetGridCount());
    // 10000 rows at ten slots per page make 1000 pages.
    ASSERT_EQ(1000, l.list->GetTotalPageNum());
    EXPECT_EQ(L"row 9999", l.Text(9999, 1));

    // A click selects row 0 and gives the list the keyboard.
    p.win.Down(50, 5);
    p.win.Up(50, 5);
    EXPECT_EQ(0, l.list->GetCurSel());
    EXPECT_EQ(1, p.sink.Count(l.list, CTRL_EVENT_CLICK));
    // The highlight starts from the clicked row 0, so nine steps reach row 9, the last slot,
    // without moving the page.
    for (int i = 0; i < 9; ++i)
        p.win.Key(WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(9, l.list->GetCurHighLightItemIndex());
    EXPECT_EQ(0, l.list->GetTopIdx());
    p.win.Key(WM_KEYDOWN, VK_DOWN);   // past the page: one page down
    EXPECT_EQ(10, l.list->GetCurHighLightItemIndex());
    EXPECT_EQ(10, l.list->GetTopIdx());
    p.win.Key(WM_KEYDOWN, VK_UP);
    EXPECT_EQ(0, l.list->GetTopIdx());
    p.win.Key(WM_KEYDOWN, VK_LEFT);   // one column: not the list's
    EXPECT_EQ(9, l.list->GetCurHighLightItemIndex());

    // The wheel drops the highlight and pages.
    EXPECT_EQ(1, l.list->OnMouseWheel(0, -WHEEL_DELTA, POINT{50, 50}));
    EXPECT_EQ(-1, l.list->GetCurHighLightItemIndex());
    EXPECT_EQ(10, l.list->GetTopIdx());
    POINT screen = {50, 50};
    // WM_MOUSEWHEEL carries screen coordinates, unlike the button messages, so the point has to be
    // converted first.
    ClientToScreen(p.win.hwnd(), &screen);
    p.win.Send(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    EXPECT_EQ(0, l.list->GetTopIdx());
    EXPECT_EQ(5, l.list->GetCurHighLightItemIndex());   // the page's move after the wheel
    p.win.Send(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    EXPECT_EQ(10, l.list->GetTopIdx());
    EXPECT_EQ(15, l.list->GetCurHighLightItemIndex());
    l.list->SetTopIdx(0);

    // A gesture of 100 pixels up: 100 * 2 / (10 * 10 / 2) = 4 pages, the
    // first at once and three on the paging timer.
    EXPECT_EQ(0, l.list->OnHMIGesture(1, (0u << 16) | 1, 0));
    EXPECT_EQ(0, l.list->OnHMIGesture(0, (100u << 16) | 1, 0));
    EXPECT_EQ(1, l.list->OnHMIGesture(1, (100u << 16) | 1, 0));
    EXPECT_EQ(-1, l.list->GetCurSel());
    // Paging runs on a timer, so messages must be pumped before the end position can be checked: 4
    // pages of 10 rows give top row 40.
    EXPECT_TRUE(PumpUntil([] { return !CHMIListCtrl::IsPaging(); }, 5000));
    EXPECT_EQ(40, l.list->GetTopIdx());
    // 50 * 2 / 50 = 2 pages, taking the top row from 40 to 20.
    EXPECT_EQ(1, l.list->OnHMIGesture(1, (50u << 16) | 2, 0));   // two pages back
    EXPECT_TRUE(PumpUntil([] { return !CHMIListCtrl::IsPaging(); }, 5000));
    EXPECT_EQ(20, l.list->GetTopIdx());

    // A press during a run stops it and is swallowed, and so are presses
    // during the pause after it.
    ASSERT_EQ(1, l.list->PageDown(50));
    ASSERT_TRUE(CHMIListCtrl::IsPaging());
    p.sink.log.clear();
    p.win.Down(50, 5);
    EXPECT_FALSE(CHMIListCtrl::IsPaging());
    EXPECT_FALSE(CHMIListCtrl::IsClickAllowed());
    p.win.Down(50, 15);
    // The log was cleared after the run began, so a count of zero covers both the press that
    // stopped it and the one in the pause.
    EXPECT_EQ(0, p.sink.Count(l.list, CTRL_EVENT_LBUTTONDOWN));
    EXPECT_TRUE(PumpUntil([] { return CHMIListCtrl::IsClickAllowed() != 0; }, 5000));

    // The end of the list.
    l.list->SetTopIdx(9999);
    // The top row is capped so that the last page is full: 10000 - 10 = 9990.
    EXPECT_EQ(9990, l.list->GetTopIdx());
    EXPECT_TRUE(l.list->IsLastPage());
    EXPECT_EQ(0, l.list->PageDown(1));
}

TEST(ListCtrl, LastPageTopIndexAndDeletion)
{
    CtrlPage p(240, 160);
    List l(p);
    l.Fill(25);
    l.list->SetScrollItem(10);
    ASSERT_EQ(3, l.list->GetTotalPageNum());
    l.list->PageDown(1);
    l.list->PageDown(1);
    // Paging and SetTopIdx have different limits. With 25 rows, paging stops at 20 and shows a
    // page of five rows, while SetTopIdx(24) is held at 25 - 10 = 15 so the page stays full.
    EXPECT_EQ(20, l.list->GetTopIdx());
    l.list->SetTopIdx(24);
    EXPECT_EQ(15, l.list->GetTopIdx());

    l.list->SetCurSel(5);
    // Deleting a row above the selection moves the index down with its row, from 5 to 4. Deleting
    // the selected row itself clears the selection.
    EXPECT_TRUE(l.list->DeleteItem(2));
    EXPECT_EQ(4, l.list->GetCurSel());
    EXPECT_TRUE(l.list->DeleteItem(4));
    EXPECT_EQ(-1, l.list->GetCurSel());
    p.sink.log.clear();
    l.list->SetCurSel(3);
    // Each call sends a selection change followed by the set event, four in all. For a negative
    // index the change reports -1, while the set event passes on the -5 as given.
    l.list->SetCurSel(-5);
    EXPECT_EQ(-1, l.list->GetCurSel());
    std::vector<SinkRecord> ev;
    for (const auto& r : p.sink.log)
        if (r.form == 4 && r.ctrl == l.list && (r.event == CTRL_EVENT_SELCHANGE || r.event == CTRL_EVENT_SETCURSEL))
            ev.push_back(r);
    ASSERT_EQ(4u, ev.size());
    EXPECT_EQ(CTRL_EVENT_SELCHANGE, ev[ev.size() - 2].event);
    EXPECT_EQ((UINT)-1, ev[ev.size() - 2].wParam);
    EXPECT_EQ(CTRL_EVENT_SETCURSEL, ev.back().event);
    EXPECT_EQ((UINT)-5, ev.back().wParam);
    l.list->DeleteAll();
    EXPECT_EQ(0, l.list->GetCount());
    l.Fill(1);
    EXPECT_TRUE(l.list->DeleteItem(0));
    // With no rows left the scroll bar still counts one page, not zero.
    EXPECT_EQ(1, l.bar->GetTotalPageNum());
}

TEST(ListCtrl, SortFilterAndBoundedText)
{
    CtrlPage p(240, 160);
    List l(p);
    const wchar_t* dist[] = {L"3km", L"2", L"2Mile", L"2", L"abc"};
    for (int i = 0; i < 5; ++i) {
        int r = l.list->InsertData((unsigned long)i, -1);
        l.list->SetSubItemText(r, 1, dist[i]);
        l.list->SetSubItemText(r, 2, (L"n" + std::to_wstring(i)).c_str());
    }
    l.list->SetCurSel(2);
    // The numeric keys are 3000000, 2000, 3520000, 2000 and 0, so the item data reads 4, 1, 3, 0,
    // 2. Sorting also clears the selection.
    ASSERT_EQ(1, l.list->Sort(1, 1, 1));
    EXPECT_EQ(-1, l.list->GetCurSel());
    std::wstring order;
    for (int i = 0; i < 5; ++i)
        order += std::to_wstring(l.list->GetItemData(i));
    EXPECT_EQ(L"41302", order);
    ASSERT_EQ(1, l.list->Sort(2, 0, 0));
    EXPECT_EQ(L"n4", l.Text(0, 2));

    EXPECT_EQ(3, l.list->SetMatchKeyWord(L"2", 1));   // "2", "2Mile", "2"
    EXPECT_EQ(3, l.list->GetCount());
    EXPECT_EQ(L"2", l.Text(0, 1));
    l.list->SetMatchKeyWord(nullptr, 1);
    EXPECT_EQ(5, l.list->GetCount());

    // The caller's buffer bounds the copy.
    l.list->SetSubItemText(0, 1, L"0123456789");
    // Filled with x beforehand so that a missing terminator would show: only four characters fit
    // beside it, and the cut copy returns false. Ten characters need the eleven places of the next
    // buffer.
    wchar_t small[5] = {L'x', L'x', L'x', L'x', L'x'};
    EXPECT_FALSE(l.list->GetItemText(0, 1, small, 5));
    EXPECT_EQ(std::wstring(L"0123"), small);
    wchar_t fits[11];
    EXPECT_TRUE(l.list->GetItemText(0, 1, fits, 11));
    EXPECT_EQ(std::wstring(L"0123456789"), fits);
    EXPECT_FALSE(l.list->GetItemText(0, 0, fits, 11));   // the check column has no text
    EXPECT_FALSE(l.list->GetItemText(9, 1, fits, 11));
    EXPECT_FALSE(l.list->GetItemText(0, 1, fits, 0));
}

TEST(ListCtrl, DragReordersRows)
{
    CtrlPage p(240, 160);
    List l(p);
    l.Fill(10);
    l.list->EnableDrag(1);
    p.sink.log.clear();
    p.win.Down(60, 75);   // row 7
    EXPECT_EQ(7, l.list->GetCurSel());
    EXPECT_EQ(1, p.sink.Count(l.list, CTRL_EVENT_PRESSPOINT));
    p.win.Move(60, 55, MK_LBUTTON);
    p.win.Move(60, 35, MK_LBUTTON);
    EXPECT_GE(p.sink.Count(l.list, CTRL_EVENT_DRAGPOINT), 2);
    p.win.Up(60, 35);
    // The row travels one step at a time, from 7 to 3, with one event per exchange. The rows it
    // passes each move down by one, so row 3 ends at index 4, and the selection goes along with
    // the dragged row.
    EXPECT_EQ(4, p.sink.Count(l.list, CTRL_EVENT_EXCHANGE));
    EXPECT_EQ(1, p.sink.Count(l.list, CTRL_EVENT_RELEASEPOINT));
    EXPECT_EQ(0, p.sink.Count(l.list, CTRL_EVENT_CLICK));
    EXPECT_EQ(3, l.list->GetCurSel());
    EXPECT_EQ(L"row 7", l.Text(3, 1));
    EXPECT_EQ(L"row 3", l.Text(4, 1));

    // A fixed row blocks exchanges through it.
    l.list->SetItemExchangeStatus(1, 0);
    EXPECT_FALSE(l.list->ExchangeItem(1, 2, 1));
    p.win.Down(60, 35);
    p.win.Move(60, 5, MK_LBUTTON);
    p.win.Up(60, 5);
    EXPECT_EQ(L"row 7", l.Text(2, 1));
    EXPECT_EQ(L"row 1", l.Text(1, 1));
}

// The right button and the double click find their row as the left button
// does: a right press on a row selects it, the release names the row, a double
// click names the selection; a press on an empty slot is none of the list's.
TEST(ListCtrl, RightButtonAndDoubleClickFindTheirRow)
{
    CtrlPage p(240, 160);
    List l(p);
    l.Fill(5);
    // Searches the log from its newest entry and returns the row carried by the list's last such
    // event, or -1 if there was none.
    auto last = [&](int event) {
        for (auto it = p.sink.log.rbegin(); it != p.sink.log.rend(); ++it)
            if (it->form == 4 && it->ctrl == l.list && it->event == event)
                return (int)it->wParam;
        return -1;
    };
    const struct
    {
        int y;
        int sel, selChanges, rowReleased;
    } cases[] = {
        {45, 4, 1, 4},    // row 4
        {45, 4, 0, 4},    // the same row again: no selection change
        {15, 1, 1, 1},    // row 1
        {75, 1, 0, -1},   // an empty slot below the last row
    };
    // The cases run in order on one list and build on each other: the second expects no change
    // because the first already selected row 4, and the last expects row 1 to remain selected.
    for (const auto& c : cases) {
        p.sink.log.clear();
        p.win.Send(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(60, c.y));
        p.win.Send(WM_RBUTTONUP, 0, MAKELPARAM(60, c.y));
        EXPECT_EQ(c.sel, l.list->GetCurSel()) << "y " << c.y;
        EXPECT_EQ(c.selChanges, p.sink.Count(l.list, CTRL_EVENT_SELCHANGE)) << "y " << c.y;
        EXPECT_EQ(c.rowReleased, last(CTRL_EVENT_ITEMRBUTTONUP)) << "y " << c.y;
    }
    p.sink.log.clear();
    // A double click reports the selected row, so an ordinary click selects row 2 first. At y 75
    // the slot is empty, since only five rows exist, and no event is sent.
    p.win.Down(60, 25);
    p.win.Up(60, 25);
    p.win.Send(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(60, 25));
    EXPECT_EQ(2, last(CTRL_EVENT_DBLCLICK));
    p.sink.log.clear();
    p.win.Send(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(60, 75));
    EXPECT_EQ(0, p.sink.Count(l.list, CTRL_EVENT_DBLCLICK));
}

TEST(ListCtrl, CheckAndRadioColumns)
{
    CtrlPage p(240, 160);
    List l(p);
    l.Fill(5);
    ASSERT_EQ(0, l.row->GetCheckStyleColumnIdx());
    // The press lands on a text cell in column 1, yet toggles the check in column 0, because
    // auto-check is on by default. The checked state and the icon index of the check column change
    // together.
    p.win.Down(60, 15);
    p.win.Up(60, 15);
    EXPECT_EQ(1, l.list->IsItemChecked(1));
    EXPECT_EQ(1, l.list->GetSubItemIconIndex(1, 0));
    p.win.Down(60, 15);
    p.win.Up(60, 15);
    EXPECT_EQ(0, l.list->IsItemChecked(1));
    l.list->SetItemAutoCheck(0);
    p.win.Down(60, 25);   // a text cell: no toggle without auto-check
    p.win.Up(60, 25);
    EXPECT_EQ(0, l.list->IsItemChecked(2));
    p.win.Down(5, 25);    // the check button toggles
    p.win.Up(5, 25);
    EXPECT_EQ(1, l.list->IsItemChecked(2));
    EXPECT_EQ(1, l.list->CheckItem(3, 1));
    EXPECT_EQ(1, l.list->GetSubItemIconIndex(3, 0));
    // Row 9 does not exist, so the call does nothing and returns 0.
    EXPECT_EQ(0, l.list->CheckItem(9, 1));

    CtrlPage q(240, 160);
    List r(q, true);
    r.Fill(5);
    ASSERT_EQ(0, r.row->GetRadioStyleColumnIdx());
    r.list->CheckItem(2, 1);
    // Only one row can be on in a radio column: turning on row 4 turns off row 2, icon included,
    // and also selects row 4.
    r.list->CheckItem(4, 1);
    EXPECT_EQ(0, r.list->IsItemChecked(2));
    EXPECT_EQ(0, r.list->GetSubItemIconIndex(2, 0));
    EXPECT_EQ(1, r.list->IsItemChecked(4));
    EXPECT_EQ(4, r.list->GetCurSel());
    // No release follows, as the press alone is enough to check the row.
    q.win.Down(60, 5);
    EXPECT_EQ(1, r.list->IsItemChecked(0));
}

TEST(ListCtrl, PaintsRowStatesAndEmptySlots)
{
    CtrlPage p(240, 160);
    List l(p);
    l.Fill(3);
    l.list->SetCurSel(1);
    p.Snap();
    // The samples are taken at x 150, in column 2, where Fill writes no text, so the pixel shows
    // the row background. Each y is the middle of a slot: 5, 15 and 25 are rows 0 to 2, and 55 is
    // an empty slot.
    EXPECT_TRUE(Near(kNormal, p.At(150, 5)));
    EXPECT_TRUE(Near(kSelected, p.At(150, 15)));
    EXPECT_TRUE(Near(kNormal, p.At(150, 25)));
    EXPECT_TRUE(Near(kEmpty, p.At(150, 55)));
    // Striped: only even rows draw the normal background.
    l.list->SetStyle(LIST_STYLE_STRIPED, 1, 0);
    // The selection is cleared first, since row 1 would otherwise be drawn with the selected image
    // and say nothing about the stripes.
    l.list->SetCurSel(-1);
    p.Snap();
    EXPECT_TRUE(Near(kNormal, p.At(150, 5)));
    EXPECT_FALSE(Near(kNormal, p.At(150, 15)));
    EXPECT_TRUE(Near(kNormal, p.At(150, 25)));
    // The pointer over a row highlights it.
    l.list->SetStyle(LIST_STYLE_STRIPED, 0, 0);
    p.win.Move(150, 25);
    p.Snap();
    EXPECT_TRUE(Near(kHigh, p.At(150, 25)));
    EXPECT_EQ(2, l.list->GetCurHighLightItemIndex());
}

// Handed to the worker by address, so it must outlive the thread; the test therefore waits for the
// thread before it returns.
struct Filler
{
    CHMIListCtrl* list;
    int rows;
};

unsigned __stdcall FillRows(void* arg)
{
    Filler* f = static_cast<Filler*>(arg);
    for (int i = 0; i < f->rows; ++i) {
        // One lock covers both the insert and the text, so another holder of the lock never meets
        // a row without its text, and the index r stays valid between the two calls. It is
        // released after each row, which lets the scrolling thread in.
        CScopedCS lock(f->list);
        int r = f->list->InsertData((unsigned long)i, -1);
        f->list->SetSubItemText(r, 1, (L"w" + std::to_wstring(i)).c_str());
    }
    return 0;
}

TEST(ListCtrl, WorkerThreadAddsRowsWhileTheListScrolls)
{
    CtrlPage p(240, 160);
    List l(p);
    l.list->SetScrollItem(10);
    Filler f = {l.list, 3000};
    HANDLE th = (HANDLE)_beginthreadex(nullptr, 0, FillRows, &f, 0, nullptr);
    ASSERT_TRUE(th);
    int turns = 0;
    // A wait of zero only polls the thread, so the loop keeps scrolling and painting while rows
    // arrive. The turn limit ends it if the worker hangs.
    while (WaitForSingleObject(th, 0) == WAIT_TIMEOUT && turns < 20000) {
        // Four turns down and three up in every seven, so both directions are used while the list
        // still drifts forward.
        l.list->OnMouseWheel(0, (turns % 7) < 4 ? -WHEEL_DELTA : WHEEL_DELTA, POINT{50, 50});
        l.list->PageDown(1);
        p.Snap();
        ++turns;
    }
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(th, 30000)) << "filler did not finish";
    CloseHandle(th);
    ASSERT_EQ(3000, l.list->GetCount());
    // Samples nine rows, from 0 to 2984, to show that texts stayed with their rows through the
    // growth.
    for (int i = 0; i < 3000; i += 373)
        EXPECT_EQ(L"w" + std::to_wstring(i), l.Text(i, 1));
    l.list->SetTopIdx(2999);
    EXPECT_EQ(2990, l.list->GetTopIdx());
    p.Snap();
    // With top row 2990, y 95 is the tenth slot, so the very last row is on screen and painted as
    // a normal one.
    EXPECT_TRUE(Near(kNormal, p.At(150, 95)));
}

// Reads the protected radio-checked row.
struct RadioProbe : CHMIListCtrl
{
    static int Of(const CHMIListCtrl* l) { return static_cast<const RadioProbe*>(l)->GetCheckedRadioIdx(); }
};

TEST(ListCtrl, CheckedRadioRowFollowsCheckItemAndDeletion)
{
    CtrlPage p(240, 160);
    List l(p, true);
    EXPECT_EQ(-1, RadioProbe::Of(l.list));
    l.Fill(5);
    l.list->CheckItem(3, 1);
    EXPECT_EQ(3, RadioProbe::Of(l.list));
    l.list->CheckItem(3, 0);
    EXPECT_EQ(3, RadioProbe::Of(l.list));   // turning it off keeps the row
    l.list->CheckItem(3, 1);
    // Row 1 lies above the checked row 3, so the remembered index moves down to 2 with its row.
    // DeleteAll then resets it to -1.
    l.list->DeleteItem(1);
    EXPECT_EQ(2, RadioProbe::Of(l.list));
    l.list->DeleteAll();
    EXPECT_EQ(-1, RadioProbe::Of(l.list));
}

TEST(ListCtrl, AccessorsOfTheDrawnControls)
{
    CtrlPage p(240, 160);
    List l(p);
    EXPECT_EQ(CTRL_TYPE_LIST, l.list->GetCtrlType());
    EXPECT_EQ(CTRL_TYPE_SHOTITEM, l.row->GetCtrlType());
    EXPECT_EQ(-1, l.row->GetClickedColumn());
    l.Fill(2);
    p.win.Down(60, 5);
    EXPECT_EQ(1, l.row->GetClickedColumn());
    // Starts at a value that is no column, to show that GetCurSel really writes the clicked column
    // through the pointer.
    int cell = -5;
    EXPECT_EQ(0, l.list->GetCurSel(&cell));
    EXPECT_EQ(1, cell);
    l.row->ResetClickedColumn();
    EXPECT_EQ(-1, l.row->GetClickedColumn());
    l.row->SetHScrollOffset(10);
    // The offset is added to the present one rather than replacing it: 10 and 10 give 20, and -20
    // brings it back to 0.
    l.row->SetHScrollOffset(10);
    EXPECT_EQ(20, l.row->GetHScrollOffset());
    l.row->SetHScrollOffset(-20);
    EXPECT_EQ(0, l.row->GetHScrollOffset());
    CHMIListItemDynamicShot a, b;
    a.SetNumPerPage(10);
    a.SetShotStartPos(30);
    b = a;
    // Slot 5 on a page that starts at row 30 is row 35. Row 40 would be slot 10, one past the ten
    // slots, so the reverse lookup gives -1.
    EXPECT_EQ(35, b.ConvGridNO2ItemIndex(5));
    EXPECT_EQ(-1, b.ConvItemIndex2GridNO(40));
    CHMIItemGrid g1, g2;
    g1.AttachDynamicShot(&a, 3, RECT{1, 2, 3, 4});
    // The copy takes over the attached page as well as the slot and rectangle, so it also resolves
    // to 30 + 3 = 33.
    g2 = g1;
    EXPECT_EQ(33, g2.GetItemIndex());
    EXPECT_EQ(4, g2.GetRect().bottom);
    // The list holds only two rows, yet row 2 gets a rectangle, since it follows from the layout:
    // top is 2 * 10 and left is where column 1 begins.
    RECT r = l.list->GetSubItemRect(2, 1);
    EXPECT_EQ(20, r.left);
    EXPECT_EQ(20, r.top);
}

}  // namespace
