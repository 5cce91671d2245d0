// A list described by a layout file: scroll bar and template row built by the
// factory, paged through 10,000 rows, and what the window shows against a golden.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CtrlsFixture.h"
#include "DibFixture.h"
#include "layout/CtrlInfo.h"
#include "page/FrameMgr.h"
#include "layout/LayoutParser.h"
#include "LayoutRecords.h"
#include "TestImages.h"
#include "ctrls/CtrlScrollBar.h"
#include "ctrls/list/ListCtrl.h"

namespace {

// Builds a complete list page from layout text and generated images, then checks it through its
// state, its painted pixels and its saved file. The page fixture writes the files to a temporary
// directory, loads them through the frame manager and attaches the resulting page to a test
// window, so that simulated input reaches the list. One test pages and sorts a long list, one
// samples colours from a painted bitmap, and one saves, reloads and saves again. Colours are
// compared with a tolerance of 2 per channel.
bool Near(XCOLOR a, int r, int g, int b)
{
    return std::abs(a.r - r) <= 2 && std::abs(a.g - g) <= 2 && std::abs(a.b - b) <= 2;
}

const wchar_t kFont[] = L"<Font0 name=\"Tahoma\" height=\"-11\" width=\"0\" weight=\"400\" underlined=\"0\" "
                        L"italic=\"0\" color=\"0\" shadow_color=\"0\"/>";

// A 240 x 160 page with a 200 x 120 list: a vertical scroll bar (style
// 0x20000803) and a template row of 180 x 12 with a check button and two
// labels; rowExtra adds attributes to the row.
std::wstring ListLayout(const std::wstring& rowExtra = L"")
{
    // Positions use two origins. The scroll bar, its buttons and the row are placed in page
    // coordinates, while the row's cells count from the row's own corner. The 180 pixel row and
    // the 20 pixel bar together fill the list's 200, so changing one width means changing the
    // other. Styles are written in decimal: 536872963 is 0x20000803.
    std::wstring b = L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<FrameMgr version=\"1.6\">\n";
    b += L"<Frame name=\"Tp_List\" style=\"3\" left=\"0\" top=\"0\" width=\"240\" height=\"160\">\n";
    b += L"<CtrlRect name=\"Back\" id=\"1\" style=\"536870915\" left=\"0\" top=\"0\" width=\"240\" height=\"160\">"
         L"<Font0 name=\"\" height=\"0\" width=\"0\" weight=\"0\" underlined=\"0\" italic=\"0\" color=\"16777215\""
         L" shadow_color=\"0\"/></CtrlRect>\n";
    b += L"<CtrlList name=\"lst_Car\" id=\"40\" style=\"3\" left=\"10\" top=\"10\" width=\"200\" height=\"120\">\n";
    b += L"<CtrlScroll name=\"sb_Car\" id=\"1\" style=\"536872963\" left=\"190\" top=\"10\" width=\"20\" height=\"120\">"
         L"<Font0 name=\"\" height=\"0\" width=\"0\" weight=\"0\" underlined=\"0\" italic=\"0\" color=\"13421772\""
         L" shadow_color=\"0\"/>"
         L"<CtrlBtn name=\"btn_Up\" id=\"1\" style=\"268435459\" left=\"190\" top=\"10\" width=\"20\" height=\"20\">"
         L"<Image0 name=\"arrow.png\"/></CtrlBtn>"
         L"<CtrlBtn name=\"btn_Down\" id=\"2\" style=\"268435459\" left=\"190\" top=\"110\" width=\"20\" height=\"20\">"
         L"<Image0 name=\"arrow.png\"/></CtrlBtn></CtrlScroll>\n";
    // Image0 to Image3 are the row's backgrounds: normal, selected, empty slot and under the
    // pointer. The painting test tells these states apart by colour alone, so the four images need
    // clearly different colours.
    b += L"<CtrlShotItem name=\"row_Car\" id=\"2\" style=\"3\" left=\"10\" top=\"10\" width=\"180\" height=\"12\""
         L" item_count=\"3\"" + rowExtra + L"><Image0 name=\"n.png\"/><Image1 name=\"s.png\"/><Image2 name=\"e.png\"/>"
         L"<Image3 name=\"h.png\"/>"
         L"<CtrlBtn name=\"chk\" id=\"10\" style=\"268435971\" left=\"2\" top=\"1\" width=\"10\" height=\"10\">"
         L"<Image0 name=\"box.png\"/></CtrlBtn>"
         L"<CtrlLabel name=\"lb_Name\" id=\"11\" style=\"3\" left=\"20\" top=\"0\" width=\"90\" height=\"12\""
         L" text_enabled=\"1\">" + std::wstring(kFont) + L"</CtrlLabel>"
         L"<CtrlLabel name=\"lb_Speed\" id=\"12\" style=\"3\" left=\"110\" top=\"0\" width=\"70\" height=\"12\""
         L" text_enabled=\"1\">" + std::wstring(kFont) + L"</CtrlLabel></CtrlShotItem>\n";
    b += L"</CtrlList>\n</Frame>\n</FrameMgr>\n";
    return b;
}

// Members are destroyed in reverse order, so the window goes before the manager that supplied the
// page, and the temporary directory goes last.
struct ListPage
{
    explicit ListPage(const std::wstring& rowExtra = L"")
    {
        auto put = [&](const wchar_t* name, const std::string& bytes) {
            EXPECT_TRUE(testsupport::WriteFileBytes(dir.file(name), bytes));
        };
        put(L"list.xml", Utf8(ListLayout(rowExtra)));
        put(L"n.png", SolidPng(180, 12, 235, 235, 250));
        put(L"s.png", SolidPng(180, 12, 60, 110, 200));
        put(L"e.png", SolidPng(180, 12, 200, 200, 200));
        put(L"h.png", SolidPng(180, 12, 250, 230, 150));
        put(L"box.png", SolidPng(10, 10, 90, 90, 90));
        put(L"arrow.png", SolidPng(20, 20, 120, 120, 140));
        // The layout and its images must be on disk before this call. An ASSERT macro cannot be
        // used in a constructor, so a failed load only records an error and leaves page and list
        // null, which is why the tests check list before using it.
        EXPECT_EQ(1, mgr.LoadFile(dir.file(L"list.xml").c_str(), nullptr));
        page = mgr.GetFrameByName(L"Tp_List");
        if (!page)
            return;
        page->Create(win.hwnd(), nullptr, 1);
        win.Attach(page);
        list = static_cast<CHMIListCtrl*>(page->GetCtrlByName(L"lst_Car"));
    }
    // Detaches the page first, so the window no longer refers to it while the members are torn
    // down.
    ~ListPage() { win.Attach(nullptr); }
    testsupport::TempDir dir;
    CFrameMgr mgr;
    PageWindow win{240, 160};
    CFrame* page = nullptr;
    CHMIListCtrl* list = nullptr;
};

TEST(ListLayout, FactoryBuildsTheListAndItPagesThroughTenThousandRows)
{
    ListPage p;
    ASSERT_NE(nullptr, p.list);
    ASSERT_EQ(CTRL_TYPE_LIST, p.list->GetCtrlType());
    ASSERT_NE(nullptr, p.list->GetScrollBar());
    ASSERT_NE(nullptr, p.list->GetShotItem());
    EXPECT_EQ(3, p.list->GetCellCount());
    EXPECT_EQ(0, p.list->GetShotItem()->GetCheckStyleColumnIdx());
    EXPECT_EQ(10, p.list->GetGridCount());   // 120 / 12
    for (int i = 0; i < 10000; ++i) {
        // A position of -1 appends, so row i holds "Car i" until the sort. Column 0 is the check
        // button, which leaves columns 1 and 2 for text.
        int r = p.list->InsertData((unsigned long)i, -1);
        p.list->SetSubItemText(r, 1, (L"Car " + std::to_wstring(i)).c_str());
        p.list->SetSubItemText(r, 2, (std::to_wstring(i % 97) + L"km").c_str());
    }
    // Scrolling moves by ten rows, the number that fits in the list, which makes 10000 / 10 = 1000
    // pages.
    p.list->SetScrollItem(10);
    EXPECT_EQ(1000, p.list->GetTotalPageNum());

    // Row 0 covers y 10 to 22, so a click at y 15 selects it.
    p.win.Down(80, 15);
    p.win.Up(80, 15);
    EXPECT_EQ(0, p.list->GetCurSel());
    EXPECT_EQ(1, p.list->IsItemChecked(0));   // auto-check
    for (int i = 0; i < 10; ++i)
        p.win.Key(WM_KEYDOWN, VK_DOWN);
    // Nine key presses reach row 9, the last one in view. The tenth selects row 10 and moves the
    // top by a whole page instead of a single row.
    EXPECT_EQ(10, p.list->GetTopIdx());
    EXPECT_EQ(1, p.list->OnMouseWheel(0, -WHEEL_DELTA, POINT{80, 50}));
    EXPECT_EQ(20, p.list->GetTopIdx());
    // A stroke upward over the list pages forward through the page's gestures.
    p.page->EnableGesture(1);
    p.win.Down(80, 125);
    for (int y = 120; y >= 20; y -= 10)
        p.win.Move(80, y, MK_LBUTTON);
    p.win.Up(80, 15);
    // Paging goes on after the button is released, so messages are pumped until it stops, for at
    // most 5 seconds. The distance covered is not fixed: the checks ask only for a top row beyond
    // 20 that still lies on a page boundary.
    EXPECT_TRUE(PumpUntil([] { return !CHMIListCtrl::IsPaging(); }, 5000));
    EXPECT_GT(p.list->GetTopIdx(), 20);
    const int afterGesture = p.list->GetTopIdx();
    EXPECT_EQ(0, afterGesture % 10);
    p.page->EnableGesture(0);
    PumpUntil([] { return CHMIListCtrl::IsClickAllowed() != 0; }, 5000);

    // Sorting by the distance column, largest first, then back to the top.
    ASSERT_EQ(1, p.list->Sort(2, 1, 0));
    EXPECT_EQ(0, p.list->GetTopIdx());
    wchar_t text[32];
    ASSERT_TRUE(p.list->GetItemText(0, 2, text, 32));
    EXPECT_EQ(std::wstring(L"96km"), text);
    ASSERT_TRUE(p.list->GetItemText(0, 1, text, 32));
    // Rows 96, 193 and so on all hold 96km, and the one inserted first must stay ahead.
    EXPECT_EQ(std::wstring(L"Car 96"), text);   // stable: the first row with 96
}

TEST(ListLayout, PaintedListMatchesTheGolden)
{
    ListPage p;
    ASSERT_NE(nullptr, p.list);
    const wchar_t* names[] = {L"Bus 12", L"Truck 7", L"Van 3", L"Car 40", L"Taxi 9", L"Coach 1"};
    for (int i = 0; i < 6; ++i) {
        int r = p.list->InsertData((unsigned long)i, -1);
        p.list->SetSubItemText(r, 1, names[i]);
        p.list->SetSubItemText(r, 2, (std::to_wstring(i * 17) + L" km/h").c_str());
    }
    p.list->CheckItem(1, 1);
    p.list->SetCurSel(2);
    // Row 3 covers y 46 to 58. It is neither the selected row 2 nor the checked row 1, so each
    // state shows on a row of its own.
    p.win.Move(80, 52);   // row 3 highlighted
    InvalidateRect(p.win.hwnd(), nullptr, FALSE);
    UpdateWindow(p.win.hwnd());
    ASSERT_TRUE(testsupport::PumpPosted());
    HBITMAP bmp = nullptr;
    // The caller owns the bitmap it gets back, so it is deleted below, after being selected out of
    // the DC. Copying it into a DIB surface makes single pixels readable.
    ASSERT_EQ(1, p.page->DrawToBmp(bmp));
    ASSERT_NE(nullptr, bmp);
    DibSurface shot(240, 160);
    HDC src = CreateCompatibleDC(shot.dc());
    HGDIOBJ old = SelectObject(src, bmp);
    BitBlt(shot.dc(), 0, 0, 240, 160, src, 0, 0, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
    DeleteObject(bmp);
    // Saved before the colour checks, so the picture is there to look at when one of them fails.
    shot.SaveBmp(ArtefactDir() + L"list_layout.bmp");
    auto at = [&](int x, int y) {
        auto px = shot.At(x, y);
        return XCOLOR(px.r, px.g, px.b);
    };
    // x 186 lies near the row's right end, past the short speed text and left of the scroll bar at
    // 190, so it shows plain background. With rows 12 pixels high, y 90 falls in slot 6, which six
    // rows leave empty.
    EXPECT_TRUE(Near(at(186, 15), 235, 235, 250));   // row 0
    EXPECT_TRUE(Near(at(186, 39), 60, 110, 200));    // row 2 selected
    EXPECT_TRUE(Near(at(186, 51), 250, 230, 150));   // row 3 under the pointer
    EXPECT_TRUE(Near(at(186, 90), 200, 200, 200));   // no row
    ExpectMatchesGolden(shot, L"list_layout.bmp");
}

TEST(ListLayout, SavedLayoutKeepsTheTemplateRowsCells)
{
    // The extra attribute gives the row an offset of 4, which must survive saving and is read back
    // from the reloaded row further down.
    ListPage p(L" item_offset=\"4\"");
    ASSERT_NE(nullptr, p.list);
    ASSERT_EQ(3, p.list->GetShotItem()->GetCellCount());
    const std::wstring first = p.dir.file(L"first.xml"), second = p.dir.file(L"second.xml");
    ASSERT_EQ(1, p.mgr.SaveFile(first.c_str()));

    // Every record of the original comes back with what the page was built from.
    std::vector<LayoutCore::Record> orig = layout_records::ReadAll(p.dir.file(L"list.xml")), saved = layout_records::ReadAll(first);
    // The ten records are the frame, the back rectangle, the list, the scroll bar with its two
    // buttons, and the row with its three cells. Both counts are asserted because the loop indexes
    // the two vectors together.
    ASSERT_EQ(10u, orig.size());
    ASSERT_EQ(orig.size(), saved.size());
    for (size_t i = 0; i < orig.size(); ++i) {
        const LayoutCore::Record& o = orig[i];
        const LayoutCore::Record& s = saved[i];
        const std::string name = Utf8(o.name);
        EXPECT_STREQ(o.name, s.name);
        EXPECT_EQ(o.type, s.type) << name;
        EXPECT_EQ(o.id, s.id) << name;
        EXPECT_EQ(o.left, s.left) << name;
        EXPECT_EQ(o.top, s.top) << name;
        EXPECT_EQ(o.right, s.right) << name;
        EXPECT_EQ(o.bottom, s.bottom) << name;
        EXPECT_EQ(o.text_enabled, s.text_enabled) << name;
        EXPECT_EQ(o.item_count, s.item_count) << name;
        EXPECT_EQ(o.item_offset, s.item_offset) << name;
        for (int k = 0; k < 8; ++k)
            EXPECT_STREQ(o.images[k], s.images[k]) << name << " image " << k;
        EXPECT_EQ(o.fonts[0].height, s.fonts[0].height) << name;
    }

    // Reloaded, the list gets its row with three cells again, and a second
    // save writes the same records.
    CFrameMgr again;
    // The saved file lies in the same directory as the images it names, so p must stay alive while
    // this second manager works.
    ASSERT_EQ(1, again.LoadFile(first.c_str(), nullptr));
    PageWindow win2(240, 160);
    CFrame* page = again.GetFrameByName(L"Tp_List");
    ASSERT_NE(nullptr, page);
    page->Create(win2.hwnd(), nullptr, 1);
    CHMIListCtrl* list = static_cast<CHMIListCtrl*>(page->GetCtrlByName(L"lst_Car"));
    ASSERT_NE(nullptr, list);
    ASSERT_NE(nullptr, list->GetShotItem());
    EXPECT_EQ(3, list->GetShotItem()->GetCellCount());
    EXPECT_EQ(3, list->GetCellCount());
    EXPECT_EQ(4, list->GetShotItem()->GetItemOffsetX());
    ASSERT_EQ(1, again.SaveFile(second.c_str()));
    std::vector<LayoutCore::Record> resaved = layout_records::ReadAll(second);
    ASSERT_EQ(saved.size(), resaved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_TRUE(saved[i] == resaved[i]) << Utf8(saved[i].name);
}

}  // namespace
