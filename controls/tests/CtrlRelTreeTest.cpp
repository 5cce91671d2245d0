// The relative tree on a real page: items cloned from the template, selected
// and expanded by clicks, check boxes that propagate or stay single, scrolling
// through its bar, and a worker thread filling it while the page paints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CtrlsFixture.h"
#include "ctrls/CtrlRelTree.h"

namespace {

const DWORD kOn = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE;
const DWORD kStateBtn = kOn | BTN_STYLE_CHECK | BTN_STYLE_STATEIMAGE | CTRL_STYLE_BKIMAGE;
const XCOLOR kBack(0xF0, 0xF0, 0xF0), kRow(0xFA, 0xFA, 0xFA), kSel(0x28, 0x5A, 0xC8), kBox(0xA0, 0xA0, 0xA0),
    kTick(0x30, 0xB0, 0x50), kArrow(0x60, 0x60, 0x70), kThumb(0x90, 0x90, 0xA0);

// Images pass through PNG and alpha blending: a step or two either way.
::testing::AssertionResult Near(XCOLOR want, XCOLOR got)
{
    if (std::abs(want.r - got.r) <= 2 && std::abs(want.g - got.g) <= 2 && std::abs(want.b - got.b) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << (int)got.r << "," << (int)got.g << "," << (int)got.b
                                         << " for " << (int)want.r << "," << (int)want.g << "," << (int)want.b;
}

// Test-owned images; declared before the page so they outlive it.
struct Images
{
    ~Images()
    {
        for (XBMP* b : all)
            delete b;
    }
    XBMP* Solid(int w, int h, XCOLOR c)
    {
        all.push_back(SolidImage(w, h, c));
        return all.back();
    }
    // Eight state images: 0-3 plain, 4-7 checked.
    void States(CHMICtrlBase* ctrl, int w, int h, XCOLOR plain, XCOLOR checked)
    {
        XBMP* a = Solid(w, h, plain);
        XBMP* b = Solid(w, h, checked);
        XBMP* set[8] = {a, a, a, a, b, b, b, b};
        ctrl->SetImage(set, 8);
    }
    std::vector<XBMP*> all;
};

template <class T>
T* Make(HWND hwnd, RECT rc, const wchar_t* name, DWORD style, UINT id = 0)
{
    T* c = new T();
    c->Create(hwnd, id, style, &rc, name, 1, 3);
    return c;
}

// An item template whose button starts at x0: button, icon, check box,
// expand button and label, as the layout gives them.
CHMICtrlRelTreeNode* MakeTemplate(HWND hwnd, Images& img, int x0, int width, const wchar_t* prefix, XFONT* font)
{
    const std::wstring p(prefix);
    CHMICtrlRelTreeNode* node = Make<CHMICtrlRelTreeNode>(hwnd, RECT{x0, 0, x0 + width, 20}, (p + L"_tpl").c_str(), kOn);
    CHMICtrlBtn* btn = Make<CHMICtrlBtn>(hwnd, RECT{x0, 0, x0 + width, 20}, (p + L"_btn").c_str(), kStateBtn);
    img.States(btn, width, 20, kRow, kSel);
    btn->SetFont(font);
    btn->SetTextOffset(4, 0);
    CHMICtrlRect* icon = Make<CHMICtrlRect>(hwnd, RECT{x0 + 20, 2, x0 + 36, 18}, (p + L"_icon").c_str(),
                                           CTRL_STYLE_VISIBLE);
    CHMICtrlBtn* check = Make<CHMICtrlBtn>(hwnd, RECT{x0 + 2, 2, x0 + 18, 18}, L"chk_Item", kStateBtn);
    img.States(check, 16, 16, kBox, kTick);
    CHMICtrlBtn* expand = Make<CHMICtrlBtn>(hwnd, RECT{x0 + width - 18, 2, x0 + width - 2, 18},
                                            (p + L"_exp").c_str(), kStateBtn);
    img.States(expand, 16, 16, kArrow, kArrow);
    CHMICtrlLable* label = Make<CHMICtrlLable>(hwnd, RECT{x0 + 40, 0, x0 + 84, 20}, (p + L"_lbl").c_str(),
                                               CTRL_STYLE_VISIBLE);
    for (CHMICtrlBase* c : std::vector<CHMICtrlBase*>{btn, icon, check, expand, label})
        node->InsertCtrl(c);
    return node;
}

// A 200 x 120 tree at (10, 10) with a vertical bar on its right edge; items
// are 180 wide and 20 high, child items indented by 16.
struct TreePage
{
    TreePage()
    {
        font = NewTestFont(12);
        HWND hw = p.win.hwnd();
        p.page->SetColor(XCOLOR(0xFF, 0xFF, 0xFF));
        p.page->SetStyle(CTRL_STYLE_BKCOLOR, 1, 0);
        tree = Make<CHMICtrlRelTree>(hw, RECT{10, 10, 210, 130}, L"tree_Car", kOn | CTRL_STYLE_BKCOLOR, 50);
        tree->SetColor(kBack);
        tree->SetKeepActive(1);
        p.Add(tree);
        CHMICtrlRelTreeNode* tpl = MakeTemplate(hw, img, 0, 180, L"top", font);
        tpl->InsertCtrl(MakeTemplate(hw, img, 16, 148, L"kid", font));
        tree->InsertCtrl(tpl);
        bar = Make<CHMICtrlRelScrollBar>(hw, RECT{180, 0, 200, 120}, L"bar_Car", kOn | 0x800 | CTRL_STYLE_BKCOLOR, 60);
        bar->SetColor(kBack);
        CHMICtrlBtn* back = Make<CHMICtrlBtn>(hw, RECT{0, 0, 20, 20}, L"bar_Up", kOn | CTRL_STYLE_BKCOLOR, 1);
        CHMICtrlBtn* fwd = Make<CHMICtrlBtn>(hw, RECT{0, 100, 20, 120}, L"bar_Down", kOn | CTRL_STYLE_BKCOLOR, 2);
        CHMICtrlBtn* thumb = Make<CHMICtrlBtn>(hw, RECT{0, 20, 20, 40}, L"bar_Thumb", kOn | CTRL_STYLE_BKCOLOR, 3);
        back->SetColor(kArrow);
        fwd->SetColor(kArrow);
        thumb->SetColor(kThumb);
        bar->InsertCtrl(back);
        bar->InsertCtrl(fwd);
        bar->InsertCtrl(thumb);
        tree->InsertCtrl(bar);
    }
    ~TreePage() { delete font; }
    void Click(int x, int y)
    {
        p.win.Down(x, y);
        p.win.Up(x, y);
    }
    // The four-argument event of this kind from ctrl, or null.
    const SinkRecord* Event(CHMICtrlBase* ctrl, int event) const
    {
        for (const auto& r : p.sink.log)
            if (r.form == 4 && r.ctrl == ctrl && r.event == event)
                return &r;
        return nullptr;
    }
    Images img;
    XFONT* font = nullptr;
    CtrlPage p{240, 160};
    CHMICtrlRelTree* tree = nullptr;
    CHMICtrlRelScrollBar* bar = nullptr;
};

std::wstring Name(const wchar_t* stem, int i, int k = -1)
{
    std::wstring s = stem + std::to_wstring(i);
    if (k >= 0)
        s += L"_" + std::to_wstring(k);
    return s;
}

int Checked(CHMICtrlBtn* b)
{
    return b ? b->IsChecked() : -1;
}

TEST(CtrlRelTree, ExpandsSelectsChecksAndScrolls)
{
    TreePage t;
    CHMICtrlRelTree* tree = t.tree;
    CHMICtrlRelTreeNode* top[8];
    CHMICtrlRelTreeNode* kid[8][3];
    for (int i = 0; i < 8; ++i) {
        top[i] = tree->AddItem(Name(L"car", i).c_str(), L"Car", nullptr, (unsigned long)-1, nullptr, 100 + i, i);
        ASSERT_NE(nullptr, top[i]);
        for (int k = 0; k < 3; ++k) {
            kid[i][k] = tree->AddItem(Name(L"car", i, k).c_str(), L"Cam", nullptr, (unsigned long)-1, top[i],
                                      1000 + 10 * i + k, k);
            ASSERT_NE(nullptr, kid[i][k]);
        }
    }
    EXPECT_EQ(9, tree->GetChildNodeSize());   // the template counts
    EXPECT_EQ(3, top[0]->GetChildNodeSize());
    EXPECT_STREQ(L"car1_Node", top[1]->GetCtrlName());
    EXPECT_EQ(0, kid[1][0]->IsVisible());     // a collapsed parent keeps them hidden
    EXPECT_EQ(1, top[1]->GetNodeExpandBTN()->IsVisible());

    t.p.Snap();
    EXPECT_EQ(0, tree->GetChildNode(0)->IsVisible());
    EXPECT_TRUE(Near(kRow, t.p.At(140, 40)));
    EXPECT_TRUE(Near(kBox, t.p.At(20, 40)));
    EXPECT_EQ(1, t.bar->IsVisible());          // 160 pixels of items in 120

    // Clicking an item's button selects it, expands it and reports its values.
    t.p.sink.log.clear();
    t.Click(140, 40);
    EXPECT_EQ(1, top[1]->GetCheck());
    EXPECT_EQ(1, top[1]->IsExpanded());
    EXPECT_EQ(1, kid[1][2]->IsVisible());
    const SinkRecord* click = t.Event(top[1]->GetNodeBTN(), CTRL_EVENT_CLICK);
    ASSERT_NE(nullptr, click);
    EXPECT_EQ(101u, click->wParam);
    EXPECT_EQ(1, click->lParam);
    t.p.Snap();
    EXPECT_TRUE(Near(kSel, t.p.At(140, 40)));
    EXPECT_TRUE(Near(kRow, t.p.At(140, 60)));   // its first child item below it
    EXPECT_TRUE(Near(kBox, t.p.At(52, 60)));    // the child's check box, indented
    EXPECT_TRUE(Near(kRow, t.p.At(140, 120)));  // item 2 moved down by the three children

    // A child item takes the selection from its parent; another top-level
    // item takes it from the whole subtree.
    t.p.sink.log.clear();
    t.Click(140, 60);
    EXPECT_EQ(1, kid[1][0]->GetCheck());
    EXPECT_EQ(0, top[1]->GetCheck());
    click = t.Event(kid[1][0]->GetNodeBTN(), CTRL_EVENT_CLICK);
    ASSERT_NE(nullptr, click);
    EXPECT_EQ(1010u, click->wParam);
    t.Click(140, 20);
    EXPECT_EQ(1, top[0]->GetCheck());
    EXPECT_EQ(0, kid[1][0]->GetCheck());
    EXPECT_EQ(1, top[1]->IsExpanded());

    // Check boxes: a checked box checks the whole subtree.
    t.Click(20, 20);
    EXPECT_EQ(1, Checked(top[0]->GetNodeCheckBTN()));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(1, Checked(kid[0][k]->GetNodeCheckBTN())) << k;
    EXPECT_EQ(0, Checked(top[1]->GetNodeCheckBTN()));
    // Single-check mode: checking item 1 (now below item 0's four rows)
    // clears every other box and raises the go-to event.
    tree->SetSingleCheckbox(1);
    EXPECT_EQ(1, tree->GetSingleCheckbox());
    t.p.sink.log.clear();
    t.Click(20, 100);
    EXPECT_EQ(1, Checked(top[1]->GetNodeCheckBTN()));
    EXPECT_EQ(0, Checked(top[0]->GetNodeCheckBTN()));
    EXPECT_EQ(0, Checked(kid[0][1]->GetNodeCheckBTN()));
    EXPECT_NE(nullptr, t.Event(top[1], CTRL_EVENT_GOTOITEM));

    // Scrolling: with the bar's step at the row height, going to item 7
    // brings its row to the bottom of the tree.
    t.bar->SetTrackPos(20);
    t.p.Snap();
    EXPECT_EQ(9, t.bar->GetTotalPageNum());   // 14 rows of 20 in 120: (280 - 120) / 20 + 1
    EXPECT_EQ(0, tree->GoToItem(107, -1, 0));
    EXPECT_EQ(1, top[7]->GetCheck());
    EXPECT_EQ(-160, tree->GetScrollOffset());
    t.p.Snap();
    EXPECT_TRUE(Near(kSel, t.p.At(140, 120)));
    // The bar's back button pages one row back, the wheel all the way up.
    t.Click(200, 20);
    EXPECT_EQ(8, t.bar->GetCurPageNum());
    EXPECT_EQ(-140, tree->GetScrollOffset());
    EXPECT_EQ(1, tree->OnMouseWheel(0, WHEEL_DELTA, POINT{140, 60}));
    EXPECT_EQ(1, t.bar->GetCurPageNum());
    EXPECT_EQ(0, tree->GetScrollOffset());
    t.p.Snap();
    EXPECT_TRUE(Near(kBox, t.p.At(20, 20)));   // item 0's row is back at the top

    // Scrolled to the end, deleting items brings the remaining rows back into
    // view: 8 rows of 20 are left, so the last one ends at the bottom.
    tree->GoToItem(107, -1, 0);
    EXPECT_EQ(-160, tree->GetScrollOffset());
    for (int i = 7; i >= 2; --i)
        EXPECT_EQ(1, tree->DeleteItem(top[i], 1));
    t.p.Snap();
    EXPECT_EQ(-40, tree->GetScrollOffset());
    EXPECT_EQ(3, t.bar->GetCurPageNum());
    EXPECT_TRUE(Near(kRow, t.p.At(140, 120)));   // item 1's last child
}

TEST(CtrlRelTree, EdgeCasesOfAddingFindingAndDeleting)
{
    TreePage t;
    CHMICtrlRelTree* tree = t.tree;
    CHMICtrlRelTreeNode* a = tree->AddItem(L"a", L"A", nullptr, (unsigned long)-1, nullptr, 7, 1);
    CHMICtrlRelTreeNode* b = tree->AddItem(L"b", L"B", nullptr, (unsigned long)-1, nullptr, 7, 2);
    CHMICtrlRelTreeNode* b1 = tree->AddItem(L"b1", L"B1", nullptr, (unsigned long)-1, b, 8, 5);
    ASSERT_TRUE(a && b && b1);

    // The template: counted, never deleted.
    EXPECT_EQ(3, tree->GetChildNodeSize());
    EXPECT_EQ(0, tree->DeleteItem(tree->GetChildNode(0), 1));
    EXPECT_EQ(3, tree->GetChildNodeSize());

    // A value match with param2 -1 is the first item with that param1.
    EXPECT_EQ(0, tree->GoToItem(7, -1, 0));
    EXPECT_EQ(1, a->GetCheck());
    EXPECT_EQ(0, b->GetCheck());
    tree->GoToItem(7, 2, 1);   // with the check box: the exact pair
    EXPECT_EQ(1, b->GetCheck());
    EXPECT_EQ(1, Checked(b->GetNodeCheckBTN()));

    // By name: the subtree's item is expanded and checked; unknown names miss.
    EXPECT_EQ(1, tree->GoToItem(L"b1"));
    EXPECT_EQ(1, b->IsExpanded());
    EXPECT_EQ(1, b1->GetCheck());
    EXPECT_EQ(0, tree->GoToItem(L"B1"));
    EXPECT_EQ(0, tree->GoToItem(static_cast<const wchar_t*>(nullptr)));

    // A text wider than its button widens the button (and the item).
    std::wstring wide(60, L'W');
    CHMICtrlRelTreeNode* w = tree->AddItem(L"w", wide.c_str(), nullptr, (unsigned long)-1, nullptr, 9, 0);
    ASSERT_NE(nullptr, w);
    const RECT br = w->GetNodeBTN()->GetCtrlRect();
    EXPECT_GT(br.right - br.left, 180);
    t.p.Snap();
    EXPECT_GE(w->GetCtrlRect().right - w->GetCtrlRect().left, br.right);

    // Built from given controls without an icon: the check box and the expand
    // button are still found as such; a missing required control refuses.
    HWND hw = t.p.win.hwnd();
    CHMICtrlBtn* ownBtn = Make<CHMICtrlBtn>(hw, RECT{0, 0, 180, 20}, L"own", kStateBtn);
    CHMICtrlBtn* ownBox = Make<CHMICtrlBtn>(hw, RECT{2, 2, 18, 18}, L"own_chk", kStateBtn);
    CHMICtrlBtn* ownExp = Make<CHMICtrlBtn>(hw, RECT{162, 2, 178, 18}, L"own_exp", kStateBtn);
    CHMICtrlLable* ownLbl = Make<CHMICtrlLable>(hw, RECT{40, 0, 80, 20}, L"own_lbl", CTRL_STYLE_VISIBLE);
    CHMICtrlRelTreeNode* own = tree->AddItem(ownBtn, nullptr, ownBox, ownExp, ownLbl, nullptr, nullptr, 4, 4,
                                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(ownBox, own->GetNodeCheckBTN());
    EXPECT_EQ(ownExp, own->GetNodeExpandBTN());
    EXPECT_EQ(nullptr, tree->AddItem(ownBtn, nullptr, nullptr, ownExp, ownLbl, nullptr, nullptr, 5, 5, nullptr,
                                     nullptr, nullptr, nullptr));

    // Deleting the last child hides its parent's expand button.
    EXPECT_EQ(1, b->GetNodeExpandBTN()->IsVisible());
    EXPECT_EQ(1, tree->DeleteItem(L"b1"));
    EXPECT_EQ(0, b->GetChildNodeSize());
    EXPECT_EQ(0, b->GetNodeExpandBTN()->IsVisible());
    EXPECT_EQ(0, tree->DeleteItem(L"b1"));

    // A resize moves the bar with the right edge, stretches it with the
    // height, and asks the next paint to realign.
    t.bar->SetSyncType(2 | 4 | 8);
    RECT bigger = {10, 10, 230, 150};
    tree->SetCtrlRect(&bigger, false);
    const RECT moved = t.bar->GetCtrlRect();
    EXPECT_EQ(200, moved.left);
    EXPECT_EQ(220, moved.right);
    EXPECT_EQ(0, moved.top);
    EXPECT_EQ(140, moved.bottom);
    EXPECT_EQ(1, tree->IsRelayout());

    // Everything but the template; the offset starts again at the top.
    EXPECT_EQ(1, tree->DeleteAll());
    EXPECT_EQ(1, tree->GetChildNodeSize());
    EXPECT_EQ(0, tree->GetScrollOffset());
    EXPECT_EQ(0, t.bar->GetTotalPageNum());
}

// A tree with no item paints no row: the template it clones items from
// stays hidden whether the tree was never filled or was emptied again.
TEST(CtrlRelTree, AnEmptyTreePaintsNoRow)
{
    struct Case
    {
        const char* name;
        int itemsBefore;
    } cases[] = {{"never filled", 0}, {"emptied", 1}, {"emptied of several", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreePage t;
        for (int i = 0; i < c.itemsBefore; ++i)
            ASSERT_NE(nullptr, t.tree->AddItem(Name(L"e", i).c_str(), L"Car", nullptr, (unsigned long)-1, nullptr,
                                               300 + i, i));
        if (c.itemsBefore) {
            t.p.Snap();
            t.tree->DeleteAll();
        }
        t.p.Snap();
        EXPECT_EQ(1, t.tree->GetChildNodeSize());
        EXPECT_EQ(0, t.tree->GetChildNode(0)->IsVisible());
        EXPECT_TRUE(Near(kBack, t.p.At(140, 20)));   // where the first row's button would be
        EXPECT_TRUE(Near(kBack, t.p.At(20, 20)));    // and its check box
    }
}

struct FillJob
{
    CHMICtrlRelTree* tree;
    int items;
};

DWORD WINAPI FillTree(void* arg)
{
    FillJob* job = static_cast<FillJob*>(arg);
    CHMICtrlRelTree* tree = job->tree;
    for (int i = 0; i < job->items; ++i) {
        CHMICtrlRelTreeNode* node;
        {
            CScopedCS lock(tree);
            node = tree->AddItem(Name(L"w", i).c_str(), L"Car", nullptr, (unsigned long)-1, nullptr, 500 + i, i);
            for (int k = 0; node && k < 2; ++k)
                tree->AddItem(Name(L"w", i, k).c_str(), L"Cam", nullptr, (unsigned long)-1, node, 5000 + i, k);
        }
        if (node && i % 3 == 2)
            tree->DeleteItem(node, 1);
        if (i % 10 == 9)
            tree->GoToItem(5000u + i, -1, 0);   // expands the parent with an at-once redraw request
    }
    return 0;
}

TEST(CtrlRelTree, FilledFromAWorkerThreadWhileThePagePaints)
{
    TreePage t;
    FillJob job = {t.tree, 60};
    HANDLE th = CreateThread(nullptr, 0, FillTree, &job, 0, nullptr);
    ASSERT_NE(nullptr, th);
    int paints = 0;
    const bool done = PumpUntil(
        [&] {
            t.p.Snap();
            ++paints;
            return WaitForSingleObject(th, 0) == WAIT_OBJECT_0;
        },
        60000);
    if (!done)
        WaitForSingleObject(th, 60000);
    CloseHandle(th);
    ASSERT_TRUE(done) << "the worker did not finish within 60 s";
    EXPECT_GT(paints, 0);

    // Every third item was deleted again; the others hold their two children.
    ASSERT_EQ(1 + 40, t.tree->GetChildNodeSize());
    for (int n = 1, i = 0; i < 60; ++i) {
        if (i % 3 == 2)
            continue;
        CHMICtrlRelTreeNode* node = t.tree->GetChildNode(n++);
        ASSERT_NE(nullptr, node);
        EXPECT_EQ(Name(L"w", i), node->GetNodeBTN()->GetCtrlName());
        EXPECT_EQ(2, node->GetChildNodeSize());
    }
    t.tree->DeleteAll();
    t.p.Snap();
    EXPECT_EQ(1, t.tree->GetChildNodeSize());
}

}  // namespace
