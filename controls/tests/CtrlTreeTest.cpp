// The simple (accordion) tree on a real page, and both trees built from a
// layout file by the factory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CtrlsFixture.h"
#include "page/FrameMgr.h"
#include "TestImages.h"
#include "image/XBmp.h"
#include "ctrls/CtrlRelTree.h"
#include "ctrls/CtrlTree.h"

namespace {

// Visible and enabled, the base style of the nodes and trees built here; the icon rectangle gets
// the visible bit alone.
const DWORD kOn = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE;
const DWORD kStateBtn = kOn | BTN_STYLE_CHECK | BTN_STYLE_STATEIMAGE | CTRL_STYLE_BKIMAGE;
// Near can tell these colours apart: even the closest pair, kOpen and kBlue, is 24 steps apart in
// blue against a tolerance of 2.
const XCOLOR kRow(0xFA, 0xFA, 0xFA), kOpen(0x28, 0x5A, 0xC8), kRed(0xE0, 0x30, 0x30), kGreen(0x30, 0xB0, 0x50),
    kBlue(0x30, 0x50, 0xE0);

// Images pass through PNG and alpha blending: a step or two either way.
::testing::AssertionResult Near(XCOLOR want, XCOLOR got)
{
    // The channels are judged one by one and alpha is left out: a want of 0xFA accepts 0xF8 but
    // not 0xF7.
    if (std::abs(want.r - got.r) <= 2 && std::abs(want.g - got.g) <= 2 && std::abs(want.b - got.b) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << (int)got.r << "," << (int)got.g << "," << (int)got.b
                                         << " for " << (int)want.r << "," << (int)want.g << "," << (int)want.b;
}

// Owns the test images. Controls are handed plain pointers, so this object has to outlive the page
// that draws them.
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
    std::vector<XBMP*> all;
};

template <class T>
T* Make(HWND hwnd, RECT rc, const wchar_t* name, DWORD style)
{
    // The control comes back created but not yet inserted; the caller has to hand it to a page,
    // tree or node.
    T* c = new T();
    c->Create(hwnd, 0, style, &rc, name, 1, 3);
    return c;
}

// A tree at (10, 10), 120 wide; its template node holds a 20-high button
// with an icon place and a child template indented by 10.
struct SimpleTreePage
{
    // Builds the page from the outside in: the tree goes onto the page first, then the template is
    // filled and inserted as the tree's child 0. The rectangles are page coordinates, not offsets
    // from the parent: the template starts at (10, 10) like the tree, and the child template at
    // (20, 30), one 20-high row lower and 10 to the right.
    SimpleTreePage()
    {
        HWND hw = p.win.hwnd();
        p.page->SetColor(XCOLOR(0xFF, 0xFF, 0xFF));
        p.page->SetStyle(CTRL_STYLE_BKCOLOR, 1, 0);
        tree = Make<CHMICtrlTree>(hw, RECT{10, 10, 130, 150}, L"tree_Menu", kOn);
        p.Add(tree);
        CHMICtrlTreeNode* tpl = Make<CHMICtrlTreeNode>(hw, RECT{10, 10, 130, 30}, L"node_Tpl", kOn);
        tpl->InsertCtrl(Button(hw, RECT{10, 10, 130, 30}, L"btn_Tpl"));
        tpl->InsertCtrl(Make<CHMICtrlRect>(hw, RECT{12, 12, 28, 28}, L"icon_Tpl", CTRL_STYLE_VISIBLE));
        CHMICtrlTreeNode* kid = Make<CHMICtrlTreeNode>(hw, RECT{20, 30, 130, 50}, L"node_KidTpl", kOn);
        kid->InsertCtrl(Button(hw, RECT{20, 30, 130, 50}, L"btn_KidTpl"));
        tpl->InsertCtrl(kid);
        tree->InsertCtrl(tpl);
    }
    CHMICtrlBtn* Button(HWND hw, RECT rc, const wchar_t* name)
    {
        CHMICtrlBtn* b = Make<CHMICtrlBtn>(hw, rc, name, kStateBtn);
        XBMP* plain = img.Solid(rc.right - rc.left, 20, kRow);
        XBMP* open = img.Solid(rc.right - rc.left, 20, kOpen);
        // Places 0 to 3 hold the plain row and 4 to 7 the open one, so a state index raised by 4
        // can be seen as kOpen in a snapshot. The same two images are repeated, and img still owns
        // each of them once.
        XBMP* set[8] = {plain, plain, plain, plain, open, open, open, open};
        b->SetImage(set, 8);
        return b;
    }
    void Click(int x, int y)
    {
        p.win.Down(x, y);
        p.win.Up(x, y);
    }
    // Finds the first matching record, so clear the log before the action under test or an earlier
    // click may answer. Returns null when nothing matches; the pointer refers into the log and
    // ends with its next clear.
    const SinkRecord* Event(CHMICtrlBase* ctrl, int event) const
    {
        for (const auto& r : p.sink.log)
            if (r.form == 4 && r.ctrl == ctrl && r.event == event)
                return &r;
        return nullptr;
    }
    // Declared before the page on purpose: members are destroyed in reverse order, so the page
    // goes first and the images after it.
    Images img;
    CtrlPage p{240, 160};
    CHMICtrlTree* tree = nullptr;
};

// One long scenario on a single tree. Each block starts from the checks, expansions and rows the
// block before it left, so a step moved or removed shifts the later coordinates and counts.
TEST(CtrlTree, AccordionAddsExpandsGoesToAndDeletes)
{
    SimpleTreePage t;
    CHMICtrlTree* tree = t.tree;
    // Only the template: it shows.
    t.p.Snap();
    EXPECT_EQ(1, tree->GetChildNode(0)->IsVisible());
    EXPECT_TRUE(Near(kRow, t.p.At(70, 20)));

    // The 16 x 16 picture fits the template's icon place, and the numbers 1 and 10 come back below
    // as wParam and lParam of this item's click event.
    CHMICtrlTreeNode* a = tree->AddItem(L"a", L"A", t.img.Solid(16, 16, kRed), nullptr, 1, 10, 1);
    CHMICtrlTreeNode* b = tree->AddItem(L"b", L"B", t.img.Solid(16, 16, kGreen), nullptr, 2, 20, 1);
    CHMICtrlTreeNode* c = tree->AddItem(L"c", L"C", t.img.Solid(16, 16, kBlue), nullptr, 3, 30, 1);
    ASSERT_TRUE(a && b && c);
    EXPECT_STREQ(L"a_Node", a->GetCtrlName());
    // Three items plus the template, which stays child 0 and is counted even while hidden.
    EXPECT_EQ(4, tree->GetChildNodeSize());
    t.p.Snap();
    EXPECT_EQ(0, tree->GetChildNode(0)->IsVisible());   // hidden once an item exists
    // With the template hidden the items stack from the tree's top in 20-high rows: a at 10 to 30,
    // b at 30 to 50, c at 50 to 70. Hence a's icon is read at y 20 and c's at y 60.
    EXPECT_TRUE(Near(kRed, t.p.At(20, 20)));
    EXPECT_TRUE(Near(kBlue, t.p.At(20, 60)));

    // The first child switches its parent's button to the four-state choice.
    CHMICtrlTreeNode* a1 = tree->AddItem(L"a1", L"A1", nullptr, a, 11, 110, 1);
    CHMICtrlTreeNode* a2 = tree->AddItem(L"a2", L"A2", nullptr, a, 12, 120, 1);
    CHMICtrlTreeNode* b1 = tree->AddItem(L"b1", L"B1", nullptr, b, 21, 210, 1);
    ASSERT_TRUE(a1 && a2 && b1);
    // Children added under a closed parent stay hidden until it is expanded.
    EXPECT_EQ(0, a1->IsVisible());
    // The same check is tried on a, which has children, and on c, which has none: index 0 against
    // index 4. Both checks are taken back so that the clicks below start from unchecked items.
    a->SetCheck(1);
    EXPECT_EQ(0, a->GetNodeBTN()->GetStateIdx());   // the tree's rule: no +4
    a->SetCheck(0);
    c->SetCheck(1);
    EXPECT_EQ(4, c->GetNodeBTN()->GetStateIdx());   // the button's own rule
    c->SetCheck(0);

    // Expanding a clicks its first child (which toggles) and reports both clicks.
    t.p.sink.log.clear();
    // Hits the middle of a's row, to the right of its icon.
    t.Click(70, 20);
    EXPECT_EQ(1, a->IsExpended());
    EXPECT_EQ(1, a1->GetCheck());
    EXPECT_EQ(1, a1->IsExpended());
    EXPECT_EQ(1, a2->IsVisible());
    const SinkRecord* click = t.Event(a->GetNodeBTN(), CTRL_EVENT_CLICK);
    ASSERT_NE(nullptr, click);
    EXPECT_EQ(1u, click->wParam);
    EXPECT_EQ(10, click->lParam);
    // The second report carries a1's own number, 11, so a listener can tell the automatic click on
    // the child from the user's click on the parent.
    click = t.Event(a1->GetNodeBTN(), CTRL_EVENT_CLICK);
    ASSERT_NE(nullptr, click);
    EXPECT_EQ(11u, click->wParam);

    // Expanding b collapses a; the rows follow: a, b, b1, c.
    t.Click(70, 40 + 40);   // b sits below a's two children
    // While a was open, a, a1 and a2 filled y 10 to 70 and b lay at 70 to 90, which is why the
    // click went to y 80.
    EXPECT_EQ(1, b->IsExpended());
    EXPECT_EQ(0, a->IsExpended());
    EXPECT_EQ(0, a1->IsVisible());
    // With a closed again the rows are a at 10 to 30, b at 30 to 50, b1 at 50 to 70 and c at 70 to
    // 90; the four samples below read b, b1, c's icon and c's button.
    t.p.Snap();
    EXPECT_TRUE(Near(kRow, t.p.At(70, 40)));    // a parent's button does not show its check
    EXPECT_TRUE(Near(kOpen, t.p.At(70, 60)));   // b1, clicked open
    EXPECT_TRUE(Near(kBlue, t.p.At(20, 80)));
    EXPECT_TRUE(Near(kRow, t.p.At(120, 80)));

    // Going to an item by name; names are compared exactly.
    EXPECT_EQ(1, tree->GoToItem(L"a2"));
    // Going to a2 opens its parent, closes b as a click would, and leaves a2 itself checked.
    EXPECT_EQ(1, a->IsExpended());
    EXPECT_EQ(0, b->IsExpended());
    EXPECT_EQ(1, a2->GetCheck());
    // "A2" is the item's displayed text and differs from its name in case alone, so 0 here rules
    // out both a search by text and one that ignores case.
    EXPECT_EQ(0, tree->GoToItem(L"A2"));
    EXPECT_EQ(0, tree->GoToItem(L"zz"));

    // The template stays; the last child unbinds its parent's choice.
    EXPECT_EQ(0, tree->DeleteItem(tree->GetChildNode(0)));
    // The cast selects the overload that takes a node, since DeleteItem also accepts a name.
    EXPECT_EQ(0, tree->DeleteItem(static_cast<CHMICtrlTreeNode*>(nullptr)));
    // Neither refused call removed anything: the template, a, b and c are still there.
    EXPECT_EQ(4, tree->GetChildNodeSize());
    EXPECT_EQ(1, tree->DeleteItem(L"b1"));
    EXPECT_EQ(0, b->GetChildNodeSize());
    // Without children b follows the button's own rule again, as c did above, and its check shows
    // as index 4.
    b->SetCheck(1);
    EXPECT_EQ(4, b->GetNodeBTN()->GetStateIdx());
    EXPECT_EQ(0, tree->DeleteItem(L"b1"));
    EXPECT_EQ(1, tree->DeleteItem(c));
    // What remains is the template, a and b.
    EXPECT_EQ(3, tree->GetChildNodeSize());
}

// ---------------------------------------------------------------- layout

// One control element: name, id, style, rectangle, inner XML.
std::wstring El(const wchar_t* tag, const wchar_t* name, int id, unsigned style, int l, int t, int w, int h,
                const std::wstring& inner = L"")
{
    // Numbers are written in decimal, styles too. Name and inner text go in unescaped: inner is
    // meant to be XML, and a name must not hold quotes, ampersands or angle brackets.
    return L"<" + std::wstring(tag) + L" name=\"" + name + L"\" id=\"" + std::to_wstring(id) + L"\" style=\"" +
           std::to_wstring(style) + L"\" left=\"" + std::to_wstring(l) + L"\" top=\"" + std::to_wstring(t) +
           L"\" width=\"" + std::to_wstring(w) + L"\" height=\"" + std::to_wstring(h) + L"\">" + inner + L"</" +
           tag + L">\n";
}

// The controls of one relative item template, prefixed to keep names unique.
std::wstring RelItem(const std::wstring& p, int x0, int w, const std::wstring& inner)
{
    // Positions here count from the tree's corner, unlike the simple tree's. For the top level (x0
    // 0, w 180) the expand button starts at 162; for the child level (x0 16, w 148) it starts at
    // 146.
    const unsigned btn = kStateBtn;
    std::wstring b;
    b += El(L"CtrlBtn", (p + L"_btn").c_str(), 1, btn, x0, 0, w, 20, L"<Image0 name=\"row.png\"/>");
    b += El(L"CtrlRect", (p + L"_icon").c_str(), 2, 1, x0 + 20, 2, 16, 16);
    // This name takes no prefix, so the button is called chk_Item at both levels.
    b += El(L"CtrlBtn", L"chk_Item", 3, btn, x0 + 2, 2, 16, 16, L"<Image0 name=\"box.png\"/>");
    b += El(L"CtrlBtn", (p + L"_exp").c_str(), 4, btn, x0 + w - 18, 2, 16, 16, L"<Image0 name=\"box.png\"/>");
    b += El(L"CtrlLabel", (p + L"_lbl").c_str(), 5, 1, x0 + 40, 0, 40, 20);
    // The child template goes inside this node's element, after its own controls; that nesting
    // makes it the second level.
    return El(L"CtrlRelTreeNode", (p + L"_tpl").c_str(), 6, 3, x0, 0, w, 20, b + inner);
}

std::wstring TreeLayout()
{
    std::wstring b = L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<FrameMgr version=\"1.6\">\n";
    b += L"<Frame name=\"Tp_Trees\" style=\"3\" left=\"0\" top=\"0\" width=\"240\" height=\"160\">\n";
    std::wstring bar = El(L"CtrlBtn", L"bar_Up", 1, 0x20000003, 0, 0, 20, 20) +
                       El(L"CtrlBtn", L"bar_Down", 2, 0x20000003, 0, 100, 20, 20) +
                       El(L"CtrlBtn", L"bar_Thumb", 3, 0x20000003, 0, 20, 20, 20);
    // The 180-wide items and the 20-wide bar together fill the tree's 200, and the bar is a child
    // of the tree beside the top template.
    b += El(L"CtrlRelTree", L"tree_Car", 50, 3, 10, 10, 200, 120,
            RelItem(L"top", 0, 180, RelItem(L"kid", 16, 148, L"")) +
                El(L"CtrlRelScroll", L"bar_Car", 60, 0x20000803, 180, 0, 20, 120, bar));
    // These rectangles are page coordinates, so the template repeats the tree's own 10, 140. The
    // node tag is spelled CtrlTreeNote, and the test below expects a CTRL_TYPE_TREENODE from it.
    std::wstring node = El(L"CtrlBtn", L"btn_Tpl", 1, kStateBtn, 10, 140, 100, 20, L"<Image0 name=\"row.png\"/>") +
                        El(L"CtrlTreeNote", L"node_KidTpl", 3, 3, 20, 160, 90, 20,
                           El(L"CtrlBtn", L"btn_KidTpl", 4, kStateBtn, 20, 160, 90, 20));
    b += El(L"CtrlTree", L"tree_Menu", 70, 3, 10, 140, 100, 20, El(L"CtrlTreeNote", L"node_Tpl", 2, 3, 10, 140, 100, 20, node));
    b += L"</Frame>\n</FrameMgr>\n";
    return b;
}

struct LayoutPage
{
    // The layout and its pictures must be on disk before LoadFile, as the layout names the
    // pictures by file. A constructor cannot use ASSERT, which returns a value, so a failure
    // leaves page null and the test has to check it first.
    LayoutPage()
    {
        EXPECT_TRUE(testsupport::WriteFileBytes(dir.file(L"trees.xml"), Utf8(TreeLayout())));
        EXPECT_TRUE(testsupport::WriteFileBytes(dir.file(L"row.png"), SolidPng(180, 20, 250, 250, 250)));
        EXPECT_TRUE(testsupport::WriteFileBytes(dir.file(L"box.png"), SolidPng(16, 16, 160, 160, 160)));
        EXPECT_EQ(1, mgr.LoadFile(dir.file(L"trees.xml").c_str(), nullptr));
        page = mgr.GetFrameByName(L"Tp_Trees");
        if (!page)
            return;
        page->Create(win.hwnd(), nullptr, 1);
        win.Attach(page);
    }
    // Detaches the page before the members go: the window first, then the manager the page came
    // from, and last the folder with the files.
    ~LayoutPage() { win.Attach(nullptr); }
    testsupport::TempDir dir;
    CFrameMgr mgr;
    PageWindow win{240, 160};
    CFrame* page = nullptr;
};

TEST(TreeLayout, FactoryBuildsBothTreesFromTheirTemplates)
{
    LayoutPage p;
    ASSERT_NE(nullptr, p.page);
    CHMICtrlBase* rel = p.page->GetCtrlByName(L"tree_Car");
    ASSERT_NE(nullptr, rel);
    // This assertion guards the cast below it, which checks nothing at run time.
    ASSERT_EQ(CTRL_TYPE_RELTREE, rel->GetCtrlType());
    CHMICtrlRelTree* tree = static_cast<CHMICtrlRelTree*>(rel);
    EXPECT_EQ(1, tree->IsKeepActive());
    ASSERT_NE(nullptr, tree->GetScrollBar());
    EXPECT_EQ(1, tree->GetScrollBar()->GetTrackPos());
    // The one child is the top template, and the one child of that is the nested kid template.
    ASSERT_EQ(1, tree->GetChildNodeSize());
    CHMICtrlRelTreeNode* tpl = tree->GetChildNode(0);
    EXPECT_EQ(CTRL_TYPE_RELTREENODE, tpl->GetCtrlType());
    EXPECT_EQ(1, tpl->GetChildNodeSize());
    ASSERT_NE(nullptr, tpl->GetNodeBTN());

    // Clones hold their own references on the cached images: adding and
    // deleting items leaves the cache's count where it was.
    CComXBmp* row = static_cast<CComXBmp*>(tpl->GetNodeBTN()->GetImage(0));
    ASSERT_NE(nullptr, row);
    const int before = row->GetRefCount();
    CHMICtrlRelTreeNode* car = tree->AddItem(L"car1", L"Car 1", nullptr, (unsigned long)-1, nullptr, 1, 1);
    ASSERT_NE(nullptr, car);
    ASSERT_NE(nullptr, tree->AddItem(L"cam1", L"Cam 1", nullptr, (unsigned long)-1, car, 2, 2));
    // An item has one button on row.png, its other two using box.png, so car1 and cam1 add one
    // reference each.
    EXPECT_EQ(before + 2, row->GetRefCount());
    // Same pointer, so the clone shares the cached image instead of loading a copy.
    EXPECT_EQ(row, car->GetNodeBTN()->GetImage(0));
    EXPECT_EQ(1, tree->DeleteAll());
    EXPECT_EQ(before, row->GetRefCount());
    // The template outlives DeleteAll, or this add would have nothing to clone. car2 stays in the
    // tree so that the teardown also meets a live item.
    ASSERT_NE(nullptr, tree->AddItem(L"car2", L"Car 2", nullptr, (unsigned long)-1, nullptr, 3, 3));

    CHMICtrlBase* simple = p.page->GetCtrlByName(L"tree_Menu");
    ASSERT_NE(nullptr, simple);
    ASSERT_EQ(CTRL_TYPE_TREE, simple->GetCtrlType());
    CHMICtrlTree* menu = static_cast<CHMICtrlTree*>(simple);
    // As in the other tree, the sole child at this point is the template.
    ASSERT_EQ(1, menu->GetChildNodeSize());
    EXPECT_EQ(CTRL_TYPE_TREENODE, menu->GetChildNode(0)->GetCtrlType());
    CHMICtrlTreeNode* m = menu->AddItem(L"m1", L"Menu 1", nullptr, nullptr, 1, 1, 1);
    ASSERT_NE(nullptr, m);
    ASSERT_NE(nullptr, menu->AddItem(L"m1a", L"Sub", nullptr, m, 2, 2, 1));
    EXPECT_EQ(1, m->GetChildNodeSize());
    // The page goes with its items (the fixture's end): every reference given back once.
}

}  // namespace
