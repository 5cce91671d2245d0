// The combo box built by the factory from a layout: it drops its list over
// the control below it, reports the choice, keeps long texts whole, and its
// list operations and parts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CtrlsFixture.h"
#include "DibFixture.h"
#include "page/FrameMgr.h"
#include "TestImages.h"
#include "ctrls/ComboCtrl.h"

namespace {

bool Near(XCOLOR a, int r, int g, int b)
{
    return std::abs(a.r - r) <= 2 && std::abs(a.g - g) <= 2 && std::abs(a.b - b) <= 2;
}

std::wstring Fill(int colorref)
{
    return L"<Font0 name=\"\" height=\"0\" width=\"0\" weight=\"0\" underlined=\"0\" italic=\"0\" color=\"" +
           std::to_wstring(colorref) + L"\" shadow_color=\"0\"/>";
}

// A 240 x 160 page: the combo box's rectangle (10,10)-(150,130) covers its
// edit box, push button and the hidden list of 16-pixel rows from y = 30; a
// red rectangle listed after it lies under the list, from y = 60 to 110.
std::wstring ComboLayout()
{
    const std::wstring label =
        L"<Font0 name=\"Tahoma\" height=\"-11\" width=\"0\" weight=\"400\" underlined=\"0\" italic=\"0\" "
        L"color=\"0\" shadow_color=\"0\"/>";
    std::wstring b = L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<FrameMgr version=\"1.6\">\n";
    b += L"<Frame name=\"Tp_Combo\" style=\"3\" left=\"0\" top=\"0\" width=\"240\" height=\"160\">\n";
    b += L"<CtrlRect name=\"Back\" id=\"1\" style=\"536870915\" left=\"0\" top=\"0\" width=\"240\" height=\"160\">" +
         Fill(0xFFFFFF) + L"</CtrlRect>\n";
    b += L"<CtrlCombo name=\"cmb_Car\" id=\"30\" style=\"3\" left=\"10\" top=\"10\" width=\"140\" height=\"120\">\n";
    b += L"<CtrlEdit name=\"ed_Car\" id=\"1\" style=\"3\" left=\"10\" top=\"10\" width=\"120\" height=\"20\"/>\n";
    b += L"<CtrlBtn name=\"btn_Drop\" id=\"2\" style=\"268435459\" left=\"130\" top=\"10\" width=\"20\" height=\"20\">"
         L"<Image0 name=\"arrow.png\"/></CtrlBtn>\n";
    b += L"<CtrlList name=\"lst_Car\" id=\"3\" style=\"2\" left=\"10\" top=\"30\" width=\"140\" height=\"96\">\n";
    b += L"<CtrlShotItem name=\"row_Car\" id=\"2\" style=\"3\" left=\"10\" top=\"30\" width=\"140\" height=\"16\""
         L" item_count=\"2\"><Image0 name=\"n.png\"/><Image1 name=\"s.png\"/><Image2 name=\"e.png\"/>"
         L"<Image3 name=\"h.png\"/>"
         L"<CtrlLabel name=\"lb_Name\" id=\"11\" style=\"3\" left=\"2\" top=\"0\" width=\"90\" height=\"16\""
         L" text_enabled=\"1\">" + label + L"</CtrlLabel>"
         L"<CtrlLabel name=\"lb_Code\" id=\"12\" style=\"3\" left=\"95\" top=\"0\" width=\"30\" height=\"16\""
         L" text_enabled=\"1\">" + label + L"</CtrlLabel></CtrlShotItem>\n";
    b += L"</CtrlList>\n</CtrlCombo>\n";
    b += L"<CtrlRect name=\"Lower\" id=\"40\" style=\"536870915\" left=\"10\" top=\"60\" width=\"220\" height=\"50\">" +
         Fill(0x0000FF) + L"</CtrlRect>\n";
    b += L"</Frame>\n</FrameMgr>\n";
    return b;
}

struct ComboPage
{
    ComboPage()
    {
        auto put = [&](const wchar_t* name, const std::string& bytes) {
            EXPECT_TRUE(testsupport::WriteFileBytes(dir.file(name), bytes));
        };
        put(L"combo.xml", Utf8(ComboLayout()));
        put(L"n.png", SolidPng(140, 16, 235, 235, 250));
        put(L"s.png", SolidPng(140, 16, 60, 110, 200));
        put(L"e.png", SolidPng(140, 16, 200, 200, 200));
        put(L"h.png", SolidPng(140, 16, 250, 230, 150));
        put(L"arrow.png", SolidPng(20, 20, 120, 120, 140));
        EXPECT_EQ(1, mgr.LoadFile(dir.file(L"combo.xml").c_str(), nullptr));
        page = mgr.GetFrameByName(L"Tp_Combo");
        if (!page)
            return;
        page->Create(win.hwnd(), nullptr, 1);
        page->RegisterEventSink(&sink);
        win.Attach(page);
        combo = static_cast<CHMIComboCtrl*>(page->GetCtrlByName(L"cmb_Car"));
    }
    ~ComboPage()
    {
        win.Attach(nullptr);
        if (page)
            page->UnRegisterEventSink(&sink);
    }
    // Rows whose first column is longer than 64 characters.
    void AddRows(int n)
    {
        for (int i = 0; i < n; ++i) {
            const int r = combo->AddListItem((DWORD)(100 + i));
            combo->SetSubItemText(r, 0, Name(i).c_str());
            combo->SetSubItemText(r, 1, (L"C" + std::to_wstring(i)).c_str());
        }
    }
    std::wstring Text() const { return combo->GetText() ? combo->GetText() : L""; }
    static std::wstring Name(int i)
    {
        return L"Vehicle " + std::to_wstring(i) + L" " + std::wstring(90, L'x') + L" end";
    }
    void Click(int x, int y)
    {
        win.Down(x, y);
        win.Up(x, y);
    }
    // The page as the window shows it.
    XCOLOR At(int x, int y)
    {
        InvalidateRect(win.hwnd(), nullptr, FALSE);
        UpdateWindow(win.hwnd());
        HBITMAP bmp = nullptr;
        if (page->DrawToBmp(bmp) != 1 || !bmp)
            return XCOLOR(1, 2, 3, 4);
        DibSurface shot(240, 160);
        HDC src = CreateCompatibleDC(shot.dc());
        HGDIOBJ old = SelectObject(src, bmp);
        BitBlt(shot.dc(), 0, 0, 240, 160, src, 0, 0, SRCCOPY);
        SelectObject(src, old);
        DeleteDC(src);
        DeleteObject(bmp);
        auto px = shot.At(x, y);
        return XCOLOR(px.r, px.g, px.b);
    }
    std::vector<UINT> Choices() const
    {
        std::vector<UINT> out;
        for (const auto& r : sink.log)
            if (r.form == 4 && r.ctrl == combo && r.event == CTRL_EVENT_COMBOSELCHANGE)
                out.push_back(r.wParam);
        return out;
    }
    testsupport::TempDir dir;
    CFrameMgr mgr;
    PageWindow win{240, 160};
    CFrame* page = nullptr;
    CHMIComboCtrl* combo = nullptr;
    RecordingSink sink;
};

TEST(ComboLayout, DropsOverTheControlBelowAndReportsTheChoice)
{
    ComboPage p;
    ASSERT_NE(nullptr, p.combo);
    ASSERT_EQ(CTRL_TYPE_COMBO, p.combo->GetCtrlType());
    ASSERT_NE(nullptr, p.combo->GetEdit());
    ASSERT_NE(nullptr, p.combo->GetPushBtn());
    ASSERT_NE(nullptr, p.combo->GetList());
    CHMIListCtrl* list = p.combo->GetList();
    EXPECT_EQ(2, p.combo->GetCellCount());
    p.AddRows(5);
    EXPECT_FALSE(list->IsVisible());
    EXPECT_TRUE(Near(p.At(60, 86), 255, 0, 0));   // the closed list leaves the control below in view
    EXPECT_FALSE(Near(p.At(125, 15), 235, 235, 250));   // nothing chosen yet

    p.Click(140, 20);   // the push button opens the list over it
    ASSERT_TRUE(list->IsVisible());
    EXPECT_TRUE(Near(p.At(140, 86), 235, 235, 250)) << "row 3 of the open list";
    EXPECT_TRUE(Near(p.At(200, 86), 255, 0, 0));   // beside the list
    p.Click(60, 30 + 5 * 16 + 8);   // on the list below its five rows: stays open, nothing chosen
    EXPECT_TRUE(list->IsVisible());
    EXPECT_TRUE(p.Choices().empty());

    p.Click(60, 30 + 2 * 16 + 8);   // row 2
    EXPECT_EQ(std::vector<UINT>{2}, p.Choices());
    EXPECT_EQ(2, p.combo->GetPreSel());
    EXPECT_EQ(2, p.combo->GetCurSel());
    EXPECT_FALSE(list->IsVisible());
    EXPECT_TRUE(Near(p.At(140, 86), 255, 0, 0));
    XCOLOR shown = p.At(125, 15);
    EXPECT_TRUE(Near(shown, 235, 235, 250) || Near(shown, 60, 110, 200))
        << "the edit box shows the chosen row as the list draws it: "
                                           << (int)shown.r << "," << (int)shown.g << "," << (int)shown.b;

    // Opened again: a press on the edit box closes it and is left to what lies behind.
    p.Click(140, 20);
    ASSERT_TRUE(list->IsVisible());
    POINT onEdit = {40, 20};
    EXPECT_EQ(0, p.combo->OnLButtonDown(0, onEdit));
    EXPECT_FALSE(list->IsVisible());

    // Opened again: a click on the control below, beside the list, takes the focus away and closes it.
    p.Click(140, 20);
    ASSERT_TRUE(list->IsVisible());
    p.Click(200, 86);
    EXPECT_FALSE(list->IsVisible());
    EXPECT_EQ(0, p.combo->IsFocus());

    // The push button toggles; a press on the open list beside its rows keeps it open.
    p.Click(140, 20);
    EXPECT_TRUE(list->IsVisible());
    p.Click(140, 20);
    EXPECT_FALSE(list->IsVisible());
    EXPECT_EQ(std::vector<UINT>{2}, p.Choices());
}

TEST(ComboLayout, SelectionTextsStayWholeAndListOperations)
{
    ComboPage p;
    ASSERT_NE(nullptr, p.combo);
    p.AddRows(4);
    ASSERT_GT(ComboPage::Name(3).size(), 64u);

    p.combo->SetCurSel(3);
    EXPECT_EQ(std::vector<UINT>{3}, p.Choices());
    EXPECT_EQ(ComboPage::Name(3), p.Text());
    p.combo->SetCurSel(3);   // already selected: nothing
    EXPECT_EQ(1u, p.Choices().size());

    const struct
    {
        int column;
        int row;
        std::wstring text;
    } columns[] = {{2, 1, L"C1"}, {0, 2, ComboPage::Name(2)}, {1, 0, ComboPage::Name(0)}, {-3, 1, ComboPage::Name(1)}};
    for (const auto& c : columns) {
        p.combo->SetComboTextColumnNo(c.column);
        p.combo->SetCurSel(c.row);
        EXPECT_EQ(c.text, p.Text()) << c.column;
    }
    EXPECT_EQ(101u, p.combo->GetItemData(1));
    p.combo->SetItemData(1, 7);
    EXPECT_EQ(7u, p.combo->GetItemData(1));

    p.combo->DelListItem(0);   // not the selected row: the text stays
    EXPECT_EQ(ComboPage::Name(1), p.Text());
    EXPECT_EQ(0, p.combo->GetCurSel());
    p.combo->DelListItem(0);   // the selected row: no selection is left
    EXPECT_EQ(std::wstring(), p.Text());
    p.combo->SetCurSel(1);
    EXPECT_EQ(ComboPage::Name(3), p.Text());
    p.combo->ResetList();
    EXPECT_EQ(0, p.combo->GetList()->GetCount());
    EXPECT_EQ(std::wstring(), p.Text());
    EXPECT_EQ(-1, p.combo->GetCurSel());

    // Disabled: presses open nothing.
    p.combo->SetEnable(0);
    p.Click(140, 20);
    EXPECT_FALSE(p.combo->GetList()->IsVisible());
}

class CountedBtn : public CHMICtrlBtn
{
public:
    explicit CountedBtn(int* deleted) : m_deleted(deleted) {}
    ~CountedBtn() override { ++*m_deleted; }

private:
    int* m_deleted;
};

TEST(Combo, PartsByIdAndKindAndAttachReplaces)
{
    CHMIComboCtrl combo;
    EXPECT_EQ(nullptr, combo.InsertCtrl(nullptr));
    EXPECT_EQ(-1, combo.GetCurSel());
    EXPECT_EQ(0, combo.GetCellCount());
    EXPECT_EQ(-1, combo.AddListItem(1));
    combo.SetCurSel(1);   // no list: nothing
    EXPECT_EQ(-1, combo.GetPreSel());

    int deleted = 0;
    RECT rc = {0, 0, 20, 20};
    CountedBtn* first = new CountedBtn(&deleted);
    first->Create(nullptr, COMBO_PART_BUTTON, CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE, &rc, L"b1", 1, 3);
    combo.InsertCtrl(first);
    EXPECT_EQ(first, combo.GetPushBtn());

    // A label given the edit box's ID stays a plain child.
    CHMICtrlLable* label = new CHMICtrlLable();
    label->Create(nullptr, COMBO_PART_EDIT, CTRL_STYLE_VISIBLE, &rc, L"lb", 1, 3);
    combo.InsertCtrl(label);
    EXPECT_EQ(nullptr, combo.GetEdit());
    EXPECT_EQ(2u, combo.GetCtrlSize());

    CountedBtn* second = new CountedBtn(&deleted);
    second->Create(nullptr, 9, CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE, &rc, L"b2", 1, 3);
    combo.AttachBtn(second);
    combo.InsertCtrl(second);
    EXPECT_EQ(1, deleted);
    EXPECT_EQ(second, combo.GetPushBtn());
    combo.AttachBtn(second);   // the same button again: kept
    EXPECT_EQ(1, deleted);
    EXPECT_EQ(second, combo.GetPushBtn());
    combo.RemoveCtrl(second);
    EXPECT_EQ(2, deleted);
    EXPECT_EQ(nullptr, combo.GetPushBtn());
    EXPECT_EQ(1u, combo.GetCtrlSize());
}

}  // namespace
