// The context menu and the loading overlay on the plug-in's own layout:
// where the menu opens for each anchor, what a click checks and calls back,
// and the overlay's animation and thread.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ctrls/CtrlRect.h"
#include "PluginFixture.h"
#include "window/UITp_CommonMenu.h"
#include "window/UITp_Loading.h"
#include "module/VideoState.h"
#include "ctrls/CtrlBtn.h"

using namespace plugin_test;

namespace {

// Adds to the layout fixture a lookup of the menu's page. It goes through XApp at each call
// instead of keeping a pointer, and the click test uses it while the menu is open.
class PluginWindows : public LayoutTest
{
protected:
    static CFrame* MenuPage() { return XApp::GetInstance()->GetFrameByName(L"Cons_CommonMenu"); }
};

// The arguments of one callback from the menu, kept so that a test can compare them once Show has
// returned.
struct Call
{
    void* owner;
    int data, value, checked;
};
// Global because Record is a plain function with no context of its own. It carries over between
// loop passes, so the tests clear it before each Show.
std::vector<Call> g_calls;

// The callback given to the menu items. It returns 0 even for a chosen item, while Show then
// answers a nonzero row number, so the two results are separate.
int Record(void* owner, int data, int value, int checked)
{
    g_calls.push_back({owner, data, value, checked});
    return 0;
}

// The rows of the open menu in order of their ids.
std::vector<CHMICtrlBtn*> Rows()
{
    std::vector<CHMICtrlBtn*> rows;
    CFrame* page = XApp::GetInstance()->GetFrameByName(L"Cons_CommonMenu");
    for (unsigned i = 0; i < page->GetCtrlSize(); ++i) {
        CHMICtrlBase* c = page->GetAt((int)i);
        if (c && c->GetCtrlName() && wcscmp(c->GetCtrlName(), L"btn_Menu") == 0) {
            // The controls may come in any order: the vector grows to fit each id, and an id not
            // met stays null. Ids 0 and 2 alone would give three entries with a null in the
            // middle.
            if ((int)rows.size() <= c->GetID())
                rows.resize(c->GetID() + 1, nullptr);
            // The cast is unchecked and relies on each control named btn_Menu being a CHMICtrlBtn.
            rows[c->GetID()] = static_cast<CHMICtrlBtn*>(c);
        }
    }
    return rows;
}

TEST_F(PluginWindows, MenuOpensAtItsAnchorCornerAndClosesOnAPressOutside)
{
    // Three rows of 28 make the menu 84 high, so a bottom anchor at y = 300 expects its top at
    // 216. With a width of 200, a right anchor at x = 400 expects its left edge at 200.
    const int x = 400, y = 300, rowH = 28;
    struct Row
    {
        // A width of 0 leaves the choice to the menu, which is then expected to be 150 wide.
        int anchor, width;
        int left, top;   // expected top-left corner
    } rows[] = {
        {MENU_ANCHOR_TOPLEFT, 0, x, y},
        {MENU_ANCHOR_TOPRIGHT, 0, x - 150, y},
        {MENU_ANCHOR_BOTTOMLEFT, 200, x, y - 3 * rowH},
        {MENU_ANCHOR_BOTTOMRIGHT, 200, x - 200, y - 3 * rowH},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.anchor);
        CUITp_CommonMenu menu;
        for (int i = 0; i < 3; ++i)
            menu.AddItem(L"Item", Record, i, 0, 1, 0);
        menu.SetPosition(x, y);
        menu.m_nAnchor = r.anchor;
        menu.m_nWidth = r.width;
        RECT seen = {};
        int rowsSeen = 0, rowWidth = 0;
        bool captured = false;
        // Show does not return while the menu is open, so the driver's callback copies what it
        // sees into locals and the checks follow after Show.
        ModalDriver driver([&](HWND h) {
            GetWindowRect(h, &seen);
            captured = GetCapture() == h;
            const std::vector<CHMICtrlBtn*> rs = Rows();
            rowsSeen = (int)rs.size();
            if (!rs.empty() && rs.back()) {
                const RECT rc = rs.back()->GetCtrlRect();
                rowWidth = rc.right - rc.left;
            }
            // The point lies above and to the left of the client area, so it counts as a press
            // outside. It is posted, not sent, so the menu handles it after this callback has
            // returned.
            PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-5, -5));
        });
        g_calls.clear();
        // 0 means that the menu closed with nothing chosen. The callback must not have run either,
        // which the empty g_calls confirms below.
        EXPECT_EQ(0, menu.Show(nullptr));
        EXPECT_FALSE(driver.timedOut());
        const int w = r.width ? r.width : 150;
        EXPECT_EQ(r.left, seen.left);
        EXPECT_EQ(r.top, seen.top);
        EXPECT_EQ(w, seen.right - seen.left);
        EXPECT_EQ(3 * rowH, seen.bottom - seen.top);
        EXPECT_EQ(3, rowsSeen);
        EXPECT_EQ(w, rowWidth);
        EXPECT_TRUE(captured);
        EXPECT_TRUE(g_calls.empty());
    }
}

TEST_F(PluginWindows, MenuClickChecksAndCallsBack)
{
    struct Row
    {
        const char* what;
        int multi;
        int click;
        std::vector<int> checkedAfter;
        // The state handed to the callback is the one after the click: unchecking an item reports
        // 0.
        int calledChecked;
    } rows[] = {
        {"one check: the checked item stays checked", 0, 0, {1, 0, 0}, 1},
        {"one check: another item takes the check", 0, 2, {0, 0, 1}, 1},
        {"several checks: an unchecked item is checked", 1, 1, {1, 1, 0}, 1},
        {"several checks: a checked item is unchecked", 1, 0, {0, 0, 0}, 0},
    };
    // Only the address matters: it must come back unchanged as the callback's first argument.
    int owner = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CUITp_CommonMenu menu;
        menu.m_bMultiCheck = r.multi;
        menu.m_bShowCheck = 1;
        menu.m_pOwner = &owner;
        // Data and value start from different bases, so swapped arguments or a wrong row would
        // show. Clicking row 2 must report 12 and 102.
        menu.AddItem(L"First", Record, 10, 100, 1, 1);
        menu.AddItem(L"Second", Record, 11, 101, 1, 0);
        menu.AddItem(L"Third", Record, 12, 102, 1, 0);
        menu.SetPosition(50, 50);
        std::wstring text;
        bool markOnFirst = false;
        ModalDriver driver([&](HWND h) {
            const std::vector<CHMICtrlBtn*> rs = Rows();
            text = rs[1]->GetText();
            CHMICtrlBase* mark = MenuPage()->GetCtrlByName(L"Rect_SingleCheck");
            // The mark is measured before the click, while the first item is still the checked
            // one. It has to lie within that row's top and bottom.
            const RECT m = mark->GetCtrlRect(), first = rs[0]->GetCtrlRect();
            markOnFirst = mark->IsVisible() && m.top >= first.top && m.bottom <= first.bottom;
            ClickCtrl(h, rs[r.click]);
        });
        g_calls.clear();
        // The answer is the row's index plus one, which keeps 0 free for a menu closed without a
        // choice.
        EXPECT_EQ(r.click + 1, menu.Show(nullptr));
        EXPECT_FALSE(driver.timedOut());
        EXPECT_EQ(L"Second", text);
        EXPECT_TRUE(markOnFirst);
        ASSERT_EQ(1u, g_calls.size());
        EXPECT_EQ(&owner, g_calls[0].owner);
        EXPECT_EQ(10 + r.click, g_calls[0].data);
        EXPECT_EQ(100 + r.click, g_calls[0].value);
        EXPECT_EQ(r.calledChecked, g_calls[0].checked);
        std::vector<int> checked;
        for (int i = 0; i < 3; ++i) {
            // The items are read after the menu has closed: their check states belong to the menu
            // object and outlast its window.
            MenuItemRecord item;
            ASSERT_TRUE(menu.GetItem(i, &item));
            checked.push_back(item.bChecked);
        }
        EXPECT_EQ(r.checkedAfter, checked);
    }
}

TEST_F(PluginWindows, MenuTextsAreCutAndClearEmptiesIt)
{
    CUITp_CommonMenu menu;
    const std::wstring longText(400, L'x');
    menu.AddItem(longText.c_str(), nullptr, 0, 0, 1, 0);
    // Here the long string is the icon argument, so the cut is checked on szIcon as well as on
    // szText.
    menu.AddIconItem(L"icon", longText.c_str(), nullptr, 0, 0, 1);
    MenuItemRecord item;
    ASSERT_TRUE(menu.GetItem(0, &item));
    EXPECT_EQ(259u, wcslen(item.szText));
    ASSERT_TRUE(menu.GetItem(1, &item));
    EXPECT_EQ(259u, wcslen(item.szIcon));
    EXPECT_EQ(2, menu.GetItemCount());
    menu.Clear();
    EXPECT_EQ(0, menu.GetItemCount());
    EXPECT_FALSE(menu.GetItem(0, &item));
}

// A plain framework window that hosts the overlay.
class Panel : public XWnd
{
};

TEST_F(PluginWindows, LoadingImageCyclesThroughAllImagesAndItsThreadEndsWithTheWindow)
{
    // At 40 ms a step, a round of eight images takes about a third of a second instead of two
    // seconds.
    ScopedSetting fastSteps(g_nLoadingFrameMs, 40);   // the animation's step (the product: 250 ms)
    Panel panel;
    RECT at = {20, 20, 0, 0};
    ASSERT_EQ(1, panel.DoModalless(L"Tp_QuillonContainerRight", nullptr, L"panel", &at, WS_POPUP, 0));
    panel.ShowWindow(SW_SHOW);
    CUITp_Loading loading;
    RECT over = {100, 100, 0, 0};
    ASSERT_EQ(1, loading.Create(L"Tp_Loading", &panel, nullptr, &over, 0x50000000, 0, FALSE));
    ASSERT_NE(nullptr, loading.m_pImage);
    ASSERT_NE(nullptr, loading.m_hThread);
    const int count = loading.m_pImage->GetImageCount();
    ASSERT_EQ(8, count);
    // Hiding first gives a known start: the image index must be 0 before the steps are counted.
    loading.HideLoading();
    EXPECT_EQ(0, loading.m_pImage->GetImageIndex());
    loading.ShowLoading(L"Loading vehicles");
    EXPECT_STREQ(L"Loading vehicles", loading.m_pLabel->GetText());
    // Every image in turn, then the first again. Each step arrives as a
    // message of its own and the image is read after every message, so no
    // step goes unseen however late the messages are handled.
    std::vector<int> seen = {loading.m_pImage->GetImageIndex()};
    const DWORD begin = GetTickCount();
    // Nine entries are needed: eight images and the return to the first. The unsigned subtraction
    // stays right when the tick count wraps.
    while (seen.size() < (size_t)count + 1 && GetTickCount() - begin < 30000) {
        MSG m;
        if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // Sleeps until a message arrives, but for 50 ms at the longest, so that the loop
            // neither spins nor misses its time limit.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
        const int i = loading.m_pImage->GetImageIndex();
        if (i != seen.back())
            seen.push_back(i);
    }
    ASSERT_GE(seen.size(), (size_t)count + 1) << "images seen in 30 s: " << seen.size();
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ((int)(i % count), seen[i]) << "step " << i;
    HANDLE thread = nullptr;
    // Destroy clears m_hThread, so a handle of the test's own is needed to ask afterwards whether
    // the thread has ended.
    DuplicateHandle(GetCurrentProcess(), loading.m_hThread, GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0);
    const DWORD start = GetTickCount();
    loading.Destroy(0, 0);
    // Staying under the join bound shows that the thread ended when told to, and that Destroy did
    // not just run out its wait.
    EXPECT_LT(GetTickCount() - start, (DWORD)CUITp_Loading::kJoinBoundMs);
    // The zero timeout demands that the thread is already over when Destroy returns; waiting here
    // would hide a late end.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0)) << "the animation thread outlived its window";
    EXPECT_EQ(nullptr, loading.m_hThread);
    CloseHandle(thread);
    panel.Destroy(0, 0);
}

}  // namespace
