// Native controls in layouts: placeholders of a page become native edit,
// password, text-area and combo windows under the placeholders' names, take
// typed text and selections, and keep the window's keys working.
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CtrlExEdit.h"
#include "CtrlExList.h"
#include "page/Frame.h"

namespace {

const DWORD kPopup = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;

std::string Rect(const char* name, const char* style, int l, int t, int w, int h)
{
    char buf[400];
    snprintf(buf, sizeof(buf),
             "<CtrlRect name=\"%s\" id=\"0\" style=\"%s\" left=\"%d\" top=\"%d\" width=\"%d\" height=\"%d\">"
             "<Font0 name=\"Tahoma\" height=\"-13\" width=\"0\" weight=\"400\" underlined=\"0\" italic=\"0\""
             " color=\"15790320\" shadow_color=\"0\"/></CtrlRect>\n",
             name, style, l, t, w, h);
    return buf;
}

// Page "Tp_Native": drawn rectangles a, b, c between placeholders, placeholders
// that only look like one, and the kinds with their layout styles. The language
// file has no fonts.
std::string NativeLayout()
{
    std::string b = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<FrameMgr version=\"1.6\">\n";
    b += "<Frame name=\"Tp_Native\" id=\"0\" style=\"3\" left=\"0\" top=\"0\" width=\"320\" height=\"260\">\n";
    b += Rect("a", "536870915", 0, 0, 320, 20);
    b += Rect("EX_EDIT_SearchKey", "3", 10, 30, 150, 22);
    b += Rect("b", "536870915", 0, 60, 10, 10);
    b += Rect("EX_COMBO_Channel", "3", 170, 30, 120, 120);
    b += Rect("c", "536870915", 0, 80, 10, 10);
    b += Rect("EX_EDITSearch", "3", 10, 100, 100, 22);
    b += Rect("ex_edit_lower", "3", 120, 100, 100, 22);
    b += Rect("EX_PWDEDIT_Password", "3", 10, 130, 150, 22);
    b += Rect("EX_EDIT_ReadOnly", "131", 170, 130, 120, 22);       // 0x83
    b += Rect("EX_EDIT_Lines", "4099", 10, 160, 150, 60);           // 0x1003
    b += Rect("EX_TEXTAREA_Note", "3", 170, 160, 120, 60);
    b += Rect("EX_EDIT_Hidden", "2", 10, 230, 100, 22);             // not visible
    b += "</Frame>\n";
    b += "<Frame name=\"Tp_Lists\" id=\"0\" style=\"3\" left=\"0\" top=\"0\" width=\"320\" height=\"300\">\n";
    b += Rect("EX_LIST_Vehicles", "3", 10, 10, 300, 80);
    b += Rect("EX_CHKLIST_Channels", "3", 10, 100, 300, 100);
    b += Rect("EX_BUTTON_Go", "3", 10, 210, 80, 24);
    b += Rect("EX_CHECKBOX_All", "3", 100, 210, 80, 24);
    b += Rect("EX_FLASH_Intro", "3", 190, 210, 120, 80);
    b += "</Frame>\n</FrameMgr>\n";
    return b;
}

class NativeCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        const std::wstring layout = dir.file(L"Native.xml"), lang = dir.file(L"Lang.xml");
        ASSERT_TRUE(testsupport::WriteFileBytes(layout, NativeLayout()));
        ASSERT_TRUE(testsupport::WriteFileBytes(
            lang, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<TEXT>\n<res keyname=\"x\" value=\"y\"/>\n</TEXT>\n"));
        ASSERT_EQ(1, XApp::LoadFileEx(&app, layout.c_str(), lang.c_str()));
        ASSERT_EQ(1, w.DoModalless(pageName, nullptr, L"native", nullptr, kPopup, 0));
        hwnd = w.GetSafeHwnd();
        page = w.GetFrame();
        ASSERT_NE(nullptr, page);
    }
    void TearDown() override
    {
        if (w.GetSafeHwnd())
            w.Destroy(0, 0);
        PumpWhile([&]() { return IsWindow(hwnd) != 0; }, 5000);
        XApp::DeleteInstance();
        CoUninitialize();
    }
    template <class T>
    T* Native(const wchar_t* name)
    {
        CHMICtrlBase* c = page->GetCtrlByName(name);
        return c && c->GetCtrlType() >= CTRL_TYPE_EX_EDIT && c->GetCtrlType() <= CTRL_TYPE_EX_CHKLIST
                   ? static_cast<T*>(c)
                   : nullptr;
    }
    std::vector<std::wstring> Names() const
    {
        std::vector<std::wstring> out;
        for (unsigned i = 0; i < page->GetCtrlSize(); ++i)
            out.push_back(page->GetCtrlByIndex((int)i)->GetCtrlName());
        return out;
    }
    int HeardKey(UINT msg, WPARAM key) const
    {
        int n = 0;
        for (const auto& h : w.heard)
            if (!h.withCtrl && h.code == (int)msg && h.w == key)
                ++n;
        return n;
    }
    static void Type(HWND edit, const wchar_t* text)
    {
        for (const wchar_t* p = text; *p; ++p)
            SendMessageW(edit, WM_CHAR, *p, 1);
    }

    class Wnd : public ScriptWnd
    {
    public:
        using XWnd::InitExCtrls;
    };

    const wchar_t* pageName = L"Tp_Native";
    XApp* app = nullptr;
    testsupport::TempDir dir;
    Wnd w;
    HWND hwnd = nullptr;
    CFrame* page = nullptr;
};

TEST_F(NativeCtrlTest, PlaceholdersBecomeNativeControlsAtTheEnd)
{
    // Drawn controls keep their order; the natives follow in placeholder order.
    const std::vector<std::wstring> expected = {
        L"a", L"b", L"c", L"EX_EDITSearch", L"ex_edit_lower", L"EX_EDIT_SearchKey", L"EX_COMBO_Channel",
        L"EX_PWDEDIT_Password", L"EX_EDIT_ReadOnly", L"EX_EDIT_Lines", L"EX_TEXTAREA_Note", L"EX_EDIT_Hidden"};
    EXPECT_EQ(expected, Names());
    struct Case
    {
        const wchar_t* name;
        int type;
        const wchar_t* windowClassPart;   // empty: stays a drawn placeholder
        bool visible;
    };
    const Case cases[] = {
        {L"EX_EDIT_SearchKey", CTRL_TYPE_EX_EDIT, L"", true},
        {L"EX_COMBO_Channel", CTRL_TYPE_EX_COMBO, L"", true},
        {L"EX_PWDEDIT_Password", CTRL_TYPE_EX_EDIT, L"", true},
        {L"EX_TEXTAREA_Note", CTRL_TYPE_EX_TEXTAREA, L"", true},
        {L"EX_EDIT_Hidden", CTRL_TYPE_EX_EDIT, L"", false},
        {L"EX_EDITSearch", CTRL_TYPE_RECT, nullptr, false},
        {L"ex_edit_lower", CTRL_TYPE_RECT, nullptr, false},
    };
    for (const Case& c : cases) {
        CHMICtrlBase* ctrl = page->GetCtrlByName(c.name);
        ASSERT_NE(nullptr, ctrl) << c.name;
        EXPECT_EQ(c.type, ctrl->GetCtrlType()) << c.name;
        if (!c.windowClassPart)
            continue;
        HWND h = static_cast<HMICtrl_EX_Base*>(ctrl)->GetCtrlHWND();
        ASSERT_TRUE(IsWindow(h)) << c.name;
        EXPECT_EQ(hwnd, GetParent(h)) << c.name;
        EXPECT_EQ(c.visible, IsWindowVisible(h) != 0) << c.name;
        EXPECT_EQ(0, GetDlgCtrlID(h)) << c.name;
        // At the placeholder's place in the window's client area.
        RECT rc;
        GetWindowRect(h, &rc);
        MapWindowPoints(nullptr, hwnd, (POINT*)&rc, 2);
        const RECT want = ctrl->GetCtrlRect();
        EXPECT_EQ(want.left, rc.left) << c.name;
        EXPECT_EQ(want.top, rc.top) << c.name;
    }
    // The text area has its client edge.
    EXPECT_TRUE(GetWindowLongPtrW(Native<CHMICtrl_EX_TextArea>(L"EX_TEXTAREA_Note")->GetCtrlHWND(), GWL_EXSTYLE) &
                WS_EX_CLIENTEDGE);
    // Without a language font: -11 px Verdana.
    HFONT f = (HFONT)SendMessageW(Native<CHMICtrl_EX_Edit>(L"EX_EDIT_SearchKey")->GetCtrlHWND(), WM_GETFONT, 0, 0);
    ASSERT_NE(nullptr, f);
    LOGFONTW lf = {};
    GetObjectW(f, sizeof(lf), &lf);
    EXPECT_EQ(-11, lf.lfHeight);
    EXPECT_EQ(400, lf.lfWeight);
    EXPECT_STREQ(L"Verdana", lf.lfFaceName);
}

TEST_F(NativeCtrlTest, EditTakesTypedTextOnlyWhileItHoldsTheFocus)
{
    CHMICtrl_EX_Edit* edit = Native<CHMICtrl_EX_Edit>(L"EX_EDIT_SearchKey");
    ASSERT_NE(nullptr, edit);
    HWND h = edit->GetCtrlHWND();
    edit->SetFocus();
    Type(h, L"bus 42");
    EXPECT_STREQ(L"bus 42", edit->GetText());
    edit->SetSel(0, 3, FALSE);
    int s = -1, e = -1;
    edit->GetSel(s, e);
    EXPECT_EQ(0, s);
    EXPECT_EQ(3, e);
    edit->SetText(L"plate", 1);
    EXPECT_STREQ(L"plate", edit->GetText());
    edit->SetText(nullptr, 1);
    EXPECT_STREQ(L"", edit->GetText());
    // Keys reach the window while the edit has the focus.
    SendMessageW(h, WM_KEYDOWN, VK_F5, 1);
    EXPECT_EQ(1, HeardKey(WM_KEYDOWN, VK_F5));

    // The page moves its focus to a drawn control: typing no longer enters the
    // edit, the keys still go to the window.
    page->SetActiveCtrl(page->GetCtrlByName(L"a"));
    Type(h, L"xyz");
    EXPECT_STREQ(L"", edit->GetText());
    SendMessageW(h, WM_KEYDOWN, VK_F6, 1);
    EXPECT_EQ(1, HeardKey(WM_KEYDOWN, VK_F6));
    // Nor can it be pasted into.
    SetWindowTextW(h, L"");
    if (OpenClipboard(hwnd)) {
        EmptyClipboard();
        HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 16);
        wcscpy((wchar_t*)GlobalLock(g), L"clip");
        GlobalUnlock(g);
        SetClipboardData(CF_UNICODETEXT, g);
        CloseClipboard();
        SendMessageW(h, WM_PASTE, 0, 0);
        EXPECT_STREQ(L"", edit->GetText());
        edit->SetFocus();
        SendMessageW(h, WM_PASTE, 0, 0);
        EXPECT_STREQ(L"clip", edit->GetText());
    }
    // A click gives it back, and makes it the page's active control.
    page->SetActiveCtrl(page->GetCtrlByName(L"a"));
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    Type(h, L"!");
    EXPECT_NE(std::wstring::npos, std::wstring(edit->GetText()).find(L'!'));
    EXPECT_EQ(edit, page->GetActiveCtrl());
}

TEST_F(NativeCtrlTest, ReadOnlyMultiLineAndPasswordEdits)
{
    CHMICtrl_EX_Edit* ro = Native<CHMICtrl_EX_Edit>(L"EX_EDIT_ReadOnly");
    ASSERT_NE(nullptr, ro);
    EXPECT_TRUE(GetWindowLongPtrW(ro->GetCtrlHWND(), GWL_STYLE) & ES_READONLY);
    EXPECT_EQ(0, ro->IsStyle(0x80));
    ro->SetFocus();
    Type(ro->GetCtrlHWND(), L"no");
    EXPECT_STREQ(L"", ro->GetText());
    EXPECT_EQ(1, ro->SetReadOnly(FALSE));
    EXPECT_EQ(1, ro->IsStyle(0x80));
    EXPECT_EQ(1, ro->IsStyle(0x80 | CTRL_STYLE_VISIBLE));
    Type(ro->GetCtrlHWND(), L"yes");
    EXPECT_STREQ(L"yes", ro->GetText());

    // Enter starts a new line in a multi-line edit and stays there; the window
    // (which would take it as its Enter) does not hear it.
    CHMICtrl_EX_Edit* lines = Native<CHMICtrl_EX_Edit>(L"EX_EDIT_Lines");
    ASSERT_NE(nullptr, lines);
    EXPECT_TRUE(GetWindowLongPtrW(lines->GetCtrlHWND(), GWL_STYLE) & ES_MULTILINE);
    lines->SetFocus();
    Type(lines->GetCtrlHWND(), L"one");
    SendMessageW(lines->GetCtrlHWND(), WM_KEYDOWN, VK_RETURN, 1);
    SendMessageW(lines->GetCtrlHWND(), WM_CHAR, L'\r', 1);
    Type(lines->GetCtrlHWND(), L"two");
    EXPECT_STREQ(L"one\r\ntwo", lines->GetText());
    EXPECT_EQ(0, HeardKey(WM_KEYDOWN, VK_RETURN));
    EXPECT_TRUE(IsWindow(hwnd));

    // The password edit masks what it holds; the program still reads the text.
    CHMICtrl_EX_Edit* pwd = Native<CHMICtrl_EX_Edit>(L"EX_PWDEDIT_Password");
    ASSERT_NE(nullptr, pwd);
    const DWORD st = (DWORD)GetWindowLongPtrW(pwd->GetCtrlHWND(), GWL_STYLE);
    EXPECT_TRUE(st & ES_PASSWORD);
    EXPECT_TRUE(pwd->GetStyle() & WS_BORDER);   // the system edit draws the border itself
    EXPECT_FALSE(st & ES_READONLY);
    EXPECT_NE(0, pwd->GetPasswordChar());
    pwd->SetFocus();
    Type(pwd->GetCtrlHWND(), L"s3cret");
    EXPECT_STREQ(L"s3cret", pwd->GetText());
    pwd->SetPasswordChar(L'#');
    EXPECT_EQ(L'#', pwd->GetPasswordChar());
}

TEST_F(NativeCtrlTest, ComboTakesItemsAndSelections)
{
    CHMICtrl_EX_Combo* combo = Native<CHMICtrl_EX_Combo>(L"EX_COMBO_Channel");
    ASSERT_NE(nullptr, combo);
    EXPECT_TRUE(GetWindowLongPtrW(combo->GetCtrlHWND(), GWL_STYLE) & CBS_DROPDOWNLIST);
    EXPECT_EQ(0, combo->DeleteAll());   // empty list
    EXPECT_EQ(0, combo->AddString(L"CH1"));
    EXPECT_EQ(1, combo->AddString(L"CH3"));
    EXPECT_EQ(1, combo->InsertString(1, L"CH2"));
    EXPECT_EQ(3, combo->GetCount());
    combo->SetItemData(2, 0xC3);
    EXPECT_EQ(0xC3u, combo->GetItemData(2));
    EXPECT_EQ(1, combo->SetCurSel(1));
    EXPECT_EQ(1, combo->GetCurSel());
    wchar_t text[16] = {};
    EXPECT_EQ(3, combo->GetLBText(1, text));
    EXPECT_STREQ(L"CH2", text);
    EXPECT_STREQ(L"CH2", combo->GetText());
    // A key on the focused list moves the selection, and the window hears it.
    combo->SetFocus();
    SendMessageW(combo->GetCtrlHWND(), WM_KEYDOWN, VK_DOWN, 1);
    EXPECT_EQ(2, combo->GetCurSel());
    EXPECT_EQ(1, HeardKey(WM_KEYDOWN, VK_DOWN));
    // Not focused: the key goes to the window only.
    page->SetActiveCtrl(page->GetCtrlByName(L"a"));
    SendMessageW(combo->GetCtrlHWND(), WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(2, combo->GetCurSel());
    EXPECT_EQ(1, HeardKey(WM_KEYDOWN, VK_UP));
    EXPECT_EQ(2, combo->DeleteString(0));   // the count left
    EXPECT_EQ(0, combo->DeleteAll());
    EXPECT_EQ(0, combo->GetCount());
}

TEST_F(NativeCtrlTest, RunningAgainRemakesEveryNativeControl)
{
    CHMICtrl_EX_Edit* edit = Native<CHMICtrl_EX_Edit>(L"EX_EDIT_SearchKey");
    ASSERT_NE(nullptr, edit);
    HWND old = edit->GetCtrlHWND();
    edit->SetFocus();
    Type(old, L"typed");
    const std::vector<std::wstring> before = Names();
    EXPECT_EQ(1, w.InitExCtrls(page));
    EXPECT_EQ(0, w.InitExCtrls(nullptr));
    EXPECT_EQ(before, Names());
    EXPECT_FALSE(IsWindow(old));
    CHMICtrl_EX_Edit* again = Native<CHMICtrl_EX_Edit>(L"EX_EDIT_SearchKey");
    ASSERT_NE(nullptr, again);
    EXPECT_TRUE(IsWindow(again->GetCtrlHWND()));
    EXPECT_STREQ(L"", again->GetText());
    // Every native window belongs to one control of the page: none left over.
    int natives = 0;
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        ++natives;
    EXPECT_EQ(7, natives);
}

// Lists, buttons and the Flash host on their own page.
class NativeListTest : public NativeCtrlTest
{
protected:
    NativeListTest() { pageName = L"Tp_Lists"; }
};

// The point of an item's check box, found by asking the list.
bool CheckBoxPoint(HWND list, int item, LPARAM& at)
{
    RECT rc = {};
    rc.left = LVIR_BOUNDS;
    if (!SendMessageW(list, LVM_GETITEMRECT, (WPARAM)item, (LPARAM)&rc))
        return false;
    for (int x = rc.left; x < rc.left + 40; ++x) {
        LVHITTESTINFO hit = {};
        hit.pt = {x, (rc.top + rc.bottom) / 2};
        SendMessageW(list, LVM_HITTEST, 0, (LPARAM)&hit);
        if (hit.iItem == item && hit.flags == LVHT_ONITEMSTATEICON) {
            at = MAKELPARAM(hit.pt.x, hit.pt.y);
            return true;
        }
    }
    return false;
}

TEST_F(NativeListTest, ListsTakeColumnsItemsAndTexts)
{
    CHMICtrl_EX_List* list = Native<CHMICtrl_EX_List>(L"EX_LIST_Vehicles");
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(CTRL_TYPE_EX_LIST, list->GetCtrlType());
    HWND h = list->GetCtrlHWND();
    ASSERT_TRUE(IsWindow(h));
    EXPECT_EQ(0x31u, list->GetExtendedListViewStyle() & 0x31u);
    EXPECT_TRUE(GetWindowLongPtrW(h, GWL_STYLE) & LVS_REPORT);
    // A column is as wide as its title in the list's font plus 15 pixels.
    EXPECT_EQ(0, list->AddColumn(L"Plate", 0));
    EXPECT_EQ(1, list->AddColumn(L"Speed", 1));
    EXPECT_EQ(2, list->AddColumn(L"Address of the vehicle", 2));
    const int titleWidth = (int)SendMessageW(h, LVM_GETSTRINGWIDTHW, 0, (LPARAM)L"Address of the vehicle");
    EXPECT_EQ(titleWidth + 15, (int)SendMessageW(h, LVM_GETCOLUMNWIDTH, 2, 0));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(i, list->AddItem(i, 0, i == 0 ? L"A-100" : i == 1 ? L"B-200" : L"C-300"));
    EXPECT_EQ(1, list->AddItem(1, 1, L"42"));
    // No such item: nothing inserted.
    EXPECT_EQ(-1, list->AddItem(5, 2, L"lost", -1));
    EXPECT_EQ(3, (int)SendMessageW(h, LVM_GETITEMCOUNT, 0, 0));
    wchar_t buf[32] = {};
    EXPECT_EQ(2, list->GetItemText(1, 1, buf, 32));
    EXPECT_STREQ(L"42", buf);
    // A long text comes whole through the allocating read; an empty cell leaves the reference alone.
    const std::wstring longText(700, L'x');
    EXPECT_TRUE(list->SetItemText(2, 2, longText.c_str()));
    wchar_t* text = nullptr;
    EXPECT_TRUE(list->GetItemText(2, 2, text));
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(longText, std::wstring(text));
    SysFreeString(text);
    wchar_t* untouched = reinterpret_cast<wchar_t*>(0x1234);
    EXPECT_FALSE(list->GetItemText(0, 2, untouched));
    EXPECT_EQ(reinterpret_cast<wchar_t*>(0x1234), untouched);
    EXPECT_TRUE(list->SetItemData(1, 77));
    EXPECT_EQ(77u, list->GetItemData(1));
    EXPECT_EQ(0u, list->GetItemData(9));
    // The selected item is found; without one, nothing.
    LVITEMW it = {};
    it.mask = LVIF_PARAM;
    EXPECT_FALSE(list->GetSelectedItem(&it));
    LVITEMW sel = {};
    sel.stateMask = sel.state = LVIS_SELECTED;
    SendMessageW(h, LVM_SETITEMSTATE, 1, (LPARAM)&sel);
    EXPECT_TRUE(list->GetSelectedItem(&it));
    EXPECT_EQ(1, it.iItem);
    EXPECT_EQ(77, (int)it.lParam);
    EXPECT_TRUE(list->SetTextColor(RGB(10, 20, 30)));
    EXPECT_EQ(RGB(10, 20, 30), list->GetTextColor());
    EXPECT_TRUE(list->DeleteItem(0));
    EXPECT_TRUE(list->DeleteAllItems());
    EXPECT_EQ(0, (int)SendMessageW(h, LVM_GETITEMCOUNT, 0, 0));
}

TEST_F(NativeListTest, CheckListTogglesTheSelectedItemsTogether)
{
    CHMICtrl_EX_ChkList* list = Native<CHMICtrl_EX_ChkList>(L"EX_CHKLIST_Channels");
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(CTRL_TYPE_EX_CHKLIST, list->GetCtrlType());
    HWND h = list->GetCtrlHWND();
    ASSERT_TRUE(IsWindow(h));
    EXPECT_EQ(0x75u, list->GetExtendedListViewStyle() & 0x75u);
    list->AddColumn(L"Channel", 0);
    for (int i = 0; i < 4; ++i)
        list->InsertItem(i, L"CH");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0, list->GetCheckState(i)) << i;
    EXPECT_TRUE(list->SetCheckState(3, TRUE));
    EXPECT_EQ(1, list->GetCheckState(3));
    EXPECT_TRUE(list->SetCheckState(3, FALSE));
    EXPECT_EQ(0, list->GetCheckState(3));
    // Select three items and click the check box of one of them: all three check.
    LVITEMW sel = {};
    sel.stateMask = sel.state = LVIS_SELECTED;
    for (int i : {0, 1, 2})
        SendMessageW(h, LVM_SETITEMSTATE, (WPARAM)i, (LPARAM)&sel);
    LPARAM at = 0;
    ASSERT_TRUE(CheckBoxPoint(h, 1, at)) << "no check box found for item 1";
    // The button-up is queued first so a list that tracks the mouse ends at once.
    PostMessageW(h, WM_LBUTTONUP, 0, at);
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ASSERT_TRUE(testsupport::PumpPosted());
    const std::vector<int> afterClick = {list->GetCheckState(0), list->GetCheckState(1), list->GetCheckState(2),
                                         list->GetCheckState(3)};
    EXPECT_EQ((std::vector<int>{1, 1, 1, 0}), afterClick);
    // Space on the focused selected item unchecks them together.
    LVITEMW focus = {};
    focus.stateMask = focus.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageW(h, LVM_SETITEMSTATE, 2, (LPARAM)&focus);
    SendMessageW(h, WM_KEYDOWN, VK_SPACE, 1);
    SendMessageW(h, WM_KEYUP, VK_SPACE, 1);
    ASSERT_TRUE(testsupport::PumpPosted());
    const std::vector<int> afterSpace = {list->GetCheckState(0), list->GetCheckState(1), list->GetCheckState(2),
                                         list->GetCheckState(3)};
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), afterSpace);
}

TEST_F(NativeListTest, ButtonsAndTheMissingFlashPlayer)
{
    struct Case
    {
        const wchar_t* name;
        int type;
        int checkBox;
    };
    for (const Case& c : {Case{L"EX_BUTTON_Go", CTRL_TYPE_EX_BUTTON, 0}, Case{L"EX_CHECKBOX_All", CTRL_TYPE_EX_CHECKBOX, 1}}) {
        CHMICtrl_EX_Button* b = Native<CHMICtrl_EX_Button>(c.name);
        ASSERT_NE(nullptr, b) << c.name;
        EXPECT_EQ(c.type, b->GetCtrlType()) << c.name;
        EXPECT_EQ(c.checkBox, b->IsCheckBox()) << c.name;
        b->SetText(L"Go on", 1);
        EXPECT_STREQ(L"Go on", b->GetText()) << c.name;
    }
    CHMICtrl_EX_Button* box = Native<CHMICtrl_EX_Button>(L"EX_CHECKBOX_All");
    EXPECT_EQ(BST_UNCHECKED, box->GetCheck());
    SendMessageW(box->GetCtrlHWND(), BM_CLICK, 0, 0);
    EXPECT_EQ(BST_CHECKED, box->GetCheck());
    // A click is a WM_COMMAND the window hears, told apart by the button's window.
    bool heardClick = false;
    for (const auto& hd : w.heard)
        if (!hd.withCtrl && hd.code == WM_COMMAND && (HWND)(LONG_PTR)hd.l == box->GetCtrlHWND())
            heardClick = true;
    EXPECT_TRUE(heardClick);

    // No Flash control here: the host window exists, every player call fails cleanly.
    CHMICtrl_EX_Flash* flash = Native<CHMICtrl_EX_Flash>(L"EX_FLASH_Intro");
    ASSERT_NE(nullptr, flash);
    EXPECT_EQ(CTRL_TYPE_EX_FLASH, flash->GetCtrlType());
    EXPECT_TRUE(IsWindow(flash->GetCtrlHWND()));
    EXPECT_EQ(nullptr, flash->GetControl());
    EXPECT_EQ(nullptr, flash->GetPlayer());
    EXPECT_EQ(1, flash->SetFlashMoive(L"C:\\intro.swf"));
    EXPECT_EQ(1, flash->Play());
    EXPECT_EQ(1, flash->Stop());
    EXPECT_EQ(1, flash->Rewind());
    EXPECT_EQ(1, flash->GotoFrame(3));
    EXPECT_EQ(0, flash->GetCurrentFrame());
    EXPECT_EQ(0, flash->ShowWindow(SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(flash->GetCtrlHWND()));
    // A fresh control with no parent: no host, still no fault.
    CHMICtrl_EX_Flash lone(L"EX_FLASH_Lone");
    RECT rc = {0, 0, 10, 10};
    EXPECT_EQ(1, lone.CreateFlashCtrl(nullptr, rc) == 1 ? 1 : 0);
    EXPECT_EQ(1, lone.Play());

    // Running the replacement again leaves one window per control.
    EXPECT_EQ(1, w.InitExCtrls(page));
    int children = 0;
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        ++children;
    EXPECT_EQ(5, children);
}

}  // namespace
