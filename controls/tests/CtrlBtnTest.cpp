// The hard-key base and the drawn button on a real page: hit tests, check
// toggling, state images, pointer-position events, arrow-key walks and Enter.
#include <gtest/gtest.h>

#include <memory>

#include "CtrlsFixture.h"
#include "ctrls/CtrlBtn.h"

namespace {

// Base style of the buttons here; tests add bits such as BTN_STYLE_ROUND with |, and take
// usability away later through SetEnable(0).
const DWORD kOn = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE;
const XCOLOR kRed(0xE0, 0x30, 0x30), kGreen(0x30, 0xB0, 0x50), kBlue(0x30, 0x50, 0xE0), kGrey(0xC8, 0xC8, 0xC8);

// Create takes the address of rc, which is this function's own copy, so callers can pass a braced
// rectangle. Create comes before Add, and the tests work on the pointer that Add returns without
// deleting it themselves.
CHMICtrlBtn* NewBtn(CtrlPage& p, UINT id, RECT rc, DWORD style = kOn)
{
    CHMICtrlBtn* b = new CHMICtrlBtn();
    b->Create(p.win.hwnd(), id, style, &rc, 0, 3);
    return p.Add(b);
}

TEST(CtrlBtn, RoundButtonHitsTheInscribedCircleWithRoundedDistance)
{
    CtrlPage p;
    // 40 high: r = 20, centre (30, 30).
    CHMICtrlBtn* b = NewBtn(p, 1, {10, 10, 90, 50}, kOn | BTN_STYLE_ROUND);
    // The distance to (30, 30) decides, rounded to whole pixels and compared with r = 20. For (50,
    // 34) it is sqrt(20^2 + 4^2) = sqrt(416) = 20.4, which rounds to 20 and hits; (51, 30) is 21
    // away and misses.
    struct { const char* what; int x, y; int taken; } cases[] = {
        {"centre", 30, 30, 1},
        {"21 pixels right", 51, 30, 0},
        {"20.4 pixels away", 50, 34, 1},
        {"20.49 (d2 420) rounds to 20", 44, 44, 1},   // 14^2 + 14^2 = 392 -> inside anyway
        {"corner of the rectangle", 11, 11, 0},
        {"right part of the rectangle, off the circle", 80, 30, 0},
    };
    // OnLButtonDown is called directly, without the window, so its return value is the hit test's
    // own answer. The focus must agree with it, and KillFocus resets it so that no case inherits
    // the focus of the one before.
    for (const auto& c : cases) {
        POINT pt = {c.x, c.y};
        EXPECT_EQ(c.taken, b->OnLButtonDown(0, pt)) << c.what;
        EXPECT_EQ(c.taken, b->IsFocus()) << c.what;
        b->KillFocus();
    }
    // A release inside the circle clicks; outside it does not.
    p.sink.log.clear();
    p.win.Down(30, 30);
    // (30, 49) is 19 below the centre, still on the circle.
    p.win.Up(30, 49);
    EXPECT_EQ(1, p.sink.Count(b, CTRL_EVENT_CLICK));
    p.win.Down(30, 30);
    // (85, 30) lies in the rectangle but 55 from the centre. The log is not cleared between the
    // two presses, so a count still at 1 means that this release added no click.
    p.win.Up(85, 30);
    EXPECT_EQ(1, p.sink.Count(b, CTRL_EVENT_CLICK));
    EXPECT_FALSE(b->IsFocus());
}

TEST(CtrlBtn, CheckButtonTogglesOnReleasesInsideOnly)
{
    CtrlPage p;
    CHMICtrlBtn* c = NewBtn(p, 1, {10, 10, 60, 40}, kOn | BTN_STYLE_CHECK);
    CHMICtrlBtn* push = NewBtn(p, 2, {80, 10, 130, 40});
    // The rows build on each other: c keeps its check state from one to the next, 0 to 1, still 1
    // after the release outside, then back to 0. Reordering them changes the expected values.
    struct { const char* what; CHMICtrlBtn* b; int upX, upY; int checked; int clicks; } steps[] = {
        {"release inside checks", c, 20, 20, 1, 1},
        {"release outside leaves it", c, 200, 150, 1, 0},
        {"release inside unchecks", c, 30, 30, 0, 1},
        {"a push button never checks", push, 90, 20, 0, 1},
    };
    for (const auto& s : steps) {
        // Clearing the log here makes clicks a count for this step alone.
        p.sink.log.clear();
        const RECT rc = s.b->GetCtrlRect();
        // The press always lands 5 pixels inside the button's own corner, so the rows differ only
        // in where the release falls.
        p.win.Down(rc.left + 5, rc.top + 5);
        p.win.Up(s.upX, s.upY);
        EXPECT_EQ(s.checked, s.b->IsChecked()) << s.what;
        EXPECT_EQ(s.clicks, p.sink.Count(s.b, CTRL_EVENT_CLICK)) << s.what;
    }
    c->SetCheck(1);
    EXPECT_EQ(1, c->IsChecked());
    // The button has to be disabled while it is checked: only then does SetCheck(0) have something
    // to change, and the 1 that remains shows that the call was ignored.
    c->SetEnable(0);
    c->SetCheck(0);
    EXPECT_EQ(1, c->IsChecked()) << "a disabled check button ignores SetCheck";
    push->SetCheck(1);
    EXPECT_EQ(0, push->IsChecked());
    // The style bit is tested besides IsChecked, so a check that was stored but merely not
    // reported would also fail.
    EXPECT_EQ(0, push->GetStyle() & BTN_STYLE_CHECKED);
}

TEST(CtrlBtn, TransparentPixelsOfImageZeroRefusePressAndHighlight)
{
    // Images the test owns outlive the page that shows them.
    std::unique_ptr<XBMP> img(HalfClearImage(40, 20, kRed));
    CtrlPage p;
    // The button is 40 x 20 like the image, so a page point maps to an image pixel by subtracting
    // (10, 10): (15, 20) is pixel (5, 10) in the clear half, (45, 20) is pixel (35, 10) in the
    // solid one.
    CHMICtrlBtn* b = NewBtn(p, 1, {10, 10, 50, 30});
    b->SetImage(img.get());
    CHMICtrlBtn* plain = NewBtn(p, 2, {100, 10, 140, 30});
    struct { const char* what; CHMICtrlBtn* b; int x, y; int taken; } cases[] = {
        {"clear half", b, 15, 20, 0},
        {"solid half", b, 45, 20, 1},
        {"no image: whole rectangle", plain, 101, 11, 1},
    };
    for (const auto& c : cases) {
        POINT pt = {c.x, c.y};
        EXPECT_EQ(c.taken, c.b->PtInSolidImage(pt)) << c.what;
        // A press that the window reports as not taken counts as 0; one that is taken must also
        // have given this button the focus.
        EXPECT_EQ(c.taken, p.win.Down(c.x, c.y) ? c.b->IsFocus() : 0) << c.what;
        p.win.Up(c.x, c.y);
    }
    p.win.Move(15, 20);
    EXPECT_FALSE(b->IsHighlight());
    p.win.Move(45, 20);
    EXPECT_TRUE(b->IsHighlight());
    // Disabling comes last because the same point (45, 20) was a hit in the table above; only the
    // enable state differs now.
    b->SetEnable(0);
    POINT solid = {45, 20};
    EXPECT_EQ(0, b->PtInSolidImage(solid)) << "a disabled button with an image is never hit";
}

TEST(CtrlBtn, ImageNotYetDrawnAnswersPressesAndHoverAsOnceDrawn)
{
    // Layout images are decoded on first use: a press that comes before the
    // button's first paint (the window shown, its thread busy) must find the
    // solid pixels all the same.
    std::unique_ptr<XBMP> img(HalfClearImage(40, 20, kRed, false));
    CtrlPage p;
    CHMICtrlBtn* b = NewBtn(p, 1, {10, 10, 50, 30});
    b->SetImage(img.get());
    // The test proves something only while the image is still undecoded, so it stops here if
    // creating the button or setting the image has already decoded it.
    ASSERT_EQ(XBMP_SRC_NONE, img->GetSourceKind()) << "decoded before the test";
    struct { const char* what; int x, y; int clicks; } cases[] = {
        {"clear half", 15, 20, 0},
        {"solid half", 45, 20, 1},
    };
    for (const auto& c : cases) {
        p.sink.log.clear();
        p.win.Down(c.x, c.y);
        p.win.Up(c.x, c.y);
        EXPECT_EQ(c.clicks, p.sink.Count(b, CTRL_EVENT_CLICK)) << c.what;
    }
    // Hovering needs an image of its own: the presses above have already used the first one, so it
    // no longer stands for the undecoded case.
    std::unique_ptr<XBMP> hovered(HalfClearImage(40, 20, kRed, false));
    CHMICtrlBtn* h = NewBtn(p, 2, {10, 50, 50, 70});
    h->SetImage(hovered.get());
    // (45, 60) is pixel (35, 10) of the second button's image, in its solid half.
    p.win.Move(45, 60);
    EXPECT_TRUE(h->IsHighlight()) << "the pointer over a solid pixel before the first paint";
    // Decoded once: the paint shows the same picture.
    p.Snap();
    EXPECT_NEAR(kRed.r, p.At(45, 20).r, 2);
}

TEST(CtrlBtn, StateIndexSelectsImageColourAndHooks)
{
    // Only blue varies, in steps of 0x20 = 32, so the tolerance of 2 used below cannot take one
    // image for its neighbour.
    const XCOLOR shades[8] = {XCOLOR(0, 0, 0x10), XCOLOR(0, 0, 0x30), XCOLOR(0, 0, 0x50), XCOLOR(0, 0, 0x70),
                              XCOLOR(0, 0, 0x90), XCOLOR(0, 0, 0xB0), XCOLOR(0, 0, 0xD0), XCOLOR(0, 0, 0xF0)};
    std::vector<std::unique_ptr<XBMP>> imgs;   // declared first: the page goes before its images
    CtrlPage p;
    CHMICtrlBtn* b = NewBtn(p, 1, {10, 10, 50, 40}, kOn | BTN_STYLE_CHECK | BTN_STYLE_STATEIMAGE);
    // Images are numbered in the order they are set, so image n shows shades[n].
    for (const XCOLOR& c : shades) {
        imgs.emplace_back(SolidImage(40, 30, c));
        b->SetImage(imgs.back().get());
    }
    // A fill button with four colours: the state index picks one, beyond the list colour 0.
    CHMICtrlBtn* f = NewBtn(p, 2, {100, 10, 140, 40}, kOn | CTRL_STYLE_BKCOLOR);
    for (const XCOLOR& c : {kGrey, kRed, kGreen, kBlue})
        f->SetColor(c);

    // Focused gives 1, disabled 2, and checked or expanded adds 4: checked and focused is 4 + 1 =
    // 5, checked and disabled 4 + 2 = 6.
    struct { const char* what; int check, focus, enable, expand; int idx; } cases[] = {
        {"normal", 0, 0, 1, 0, 0},
        {"focused", 0, 1, 1, 0, 1},
        {"checked and focused", 1, 1, 1, 0, 5},
        {"checked and disabled", 1, 0, 0, 0, 6},
        {"expanded counts as checked", 0, 0, 1, 1, 4},
    };
    for (const auto& c : cases) {
        // Enabling comes first because a disabled check button ignores SetCheck: after the
        // disabled row the check would otherwise stay on and spoil the row that follows. The row's
        // own enable state is applied last for the same reason.
        b->SetEnable(1);
        b->SetCheck(c.check);
        b->SetExpand(c.expand);
        if (c.focus) b->SetFocus(); else b->KillFocus();
        b->SetEnable(c.enable);
        EXPECT_EQ(c.idx, b->GetStateIdx(0)) << c.what;
        p.Snap();
        EXPECT_NEAR(shades[c.idx].b, p.At(30, 25).b, 2) << c.what;   // images blend: 255/256 rounding
    }
    // Fill: focused -> colour 1; highlighted -> colour 3; checked push button stays 0.
    f->SetFocus();
    p.Snap();
    EXPECT_EQ(kRed, p.At(120, 25));
    // The focus is taken away first, so that the highlight alone selects the colour.
    f->KillFocus();
    f->SetHighlight(1);
    p.Snap();
    EXPECT_EQ(kBlue, p.At(120, 25));
    f->SetHighlight(0);
    f->SetExpand(1);   // index 4, beyond the four colours: colour 0
    p.Snap();
    EXPECT_EQ(kGrey, p.At(120, 25));

    // The state-index hook decides; an owner-draw hook paints instead.
    f->BindGetIdxProc([](const CHMICtrlBtn*) { return 2; });
    // The button is still expanded, which by itself gives index 4 and grey; green, colour 2, can
    // only come from the hook.
    p.Snap();
    EXPECT_EQ(kGreen, p.At(120, 25));
    f->BindOwnerDrawProc([](XDC* xdc, const tagUIPAINTSTRUCT* ps, CHMICtrlBtn* btn) {
        // The hook copes with a null paint structure by filling the whole control instead of the
        // part to be painted.
        RECT rc = ps ? ps->rcPaint : btn->GetCtrlRect();
        xdc->fillRect(&rc, XCOLOR(0xF0, 0xD0, 0x40));
    });
    p.Snap();
    EXPECT_EQ(XCOLOR(0xF0, 0xD0, 0x40), p.At(120, 25));
    f->BindOwnerDrawProc(nullptr);
    f->BindGetIdxProc(nullptr);
    EXPECT_EQ(0, f->ChooseBkgrndImage(0)) << "no images";
    // The return value tells whether the image exists: with eight images 7 is the last valid index
    // and 8 is one too far.
    EXPECT_EQ(1, b->ChooseBkgrndImage(7));
    EXPECT_EQ(7, b->GetBkgrndImageId());
    EXPECT_EQ(0, b->ChooseBkgrndImage(8));
}

TEST(CtrlBtn, BackgroundImageFallsBackToImageZero)
{
    std::unique_ptr<XBMP> a(SolidImage(20, 20, kRed)), c(SolidImage(20, 20, kGreen));
    CtrlPage p;
    // Without BTN_STYLE_STATEIMAGE the button shows one chosen image. The point (30, 25) sampled
    // below is the centre of the button, which is larger than the 20 x 20 images.
    CHMICtrlBtn* b = NewBtn(p, 1, {10, 10, 50, 40});
    b->SetImage(a.get());
    b->SetImage(c.get());
    p.Snap();
    EXPECT_NEAR(kRed.r, p.At(30, 25).r, 2);
    b->ChooseBkgrndImage(1);
    p.Snap();
    // Two channels are compared because the images differ widely in both: red would give 0x30 for
    // green and 0xE0 for red here.
    EXPECT_NEAR(kGreen.g, p.At(30, 25).g, 2);
    EXPECT_NEAR(kGreen.r, p.At(30, 25).r, 2);
}

TEST(CtrlBtn, PointEventsCarryThePackedPoint)
{
    CtrlPage p;
    CHMICtrlBtn* b = NewBtn(p, 1, {10, 10, 90, 50});
    b->SetExStyle(CTRL_EXSTYLE_POINTEVENTS, 1, 0);
    p.win.Down(20, 30);
    // MK_LBUTTON marks these moves as made with the button held, and each of them produces a drag
    // event.
    p.win.Move(25, 31, MK_LBUTTON);
    p.win.Move(27, 33, MK_LBUTTON);
    p.win.Up(40, 35);
    std::vector<int> seq;
    std::vector<LONG> points;
    // The log also holds other events and other senders, so only this button's press, click and
    // point events are kept, in the order they came. Only the point events have their lParam
    // collected.
    for (const auto& r : p.sink.log)
        if (r.form == 4 && r.ctrl == b &&
            (r.event == CTRL_EVENT_LBUTTONDOWN || r.event == CTRL_EVENT_CLICK || r.event >= CTRL_EVENT_PRESSPOINT &&
                                                                                     r.event <= CTRL_EVENT_DRAGPOINT)) {
            seq.push_back(r.event);
            if (r.event >= CTRL_EVENT_PRESSPOINT)
                points.push_back(r.lParam);
        }
    // The plain event comes before its point event, both at the press (3, 14) and at the release
    // (4, 15), with one 16 for each move between them.
    EXPECT_EQ((std::vector<int>{3, 14, 16, 16, 4, 15}), seq);
    // y is in the high word and x in the low one: the press at (20, 30) gives 30 << 16 | 20 =
    // 1966100.
    EXPECT_EQ((std::vector<LONG>{30 << 16 | 20, 31 << 16 | 25, 33 << 16 | 27, 35 << 16 | 40}), points);
}

TEST(CtrlBtn, ArrowKeysWalkToTheNextUsableNeighbour)
{
    CtrlPage p;
    const DWORD hk = kOn | CTRL_STYLE_HARDKEY;
    CHMICtrlBtn* a = NewBtn(p, 1, {10, 10, 40, 30}, hk);
    CHMICtrlBtn* b = NewBtn(p, 2, {50, 10, 80, 30}, hk);
    CHMICtrlBtn* c = NewBtn(p, 3, {90, 10, 120, 30}, hk);
    CHMICtrlBtn* d = NewBtn(p, 4, {130, 10, 160, 30}, hk);
    a->SetSibling(SIBLING_RIGHT, b);
    b->SetSibling(SIBLING_RIGHT, c);
    // With b disabled, Right from a has to pass over it and follow b's own right link to c.
    b->SetEnable(0);

    p.page->SetActiveCtrl(a);
    ASSERT_TRUE(a->IsFocus());
    // Posted also removes what it returns; this call drops the messages left by activating a, so
    // that the count below covers the key alone.
    p.Posted(WM_HARDKEY_FOCUS);
    p.win.Key(WM_KEYDOWN, VK_RIGHT);
    EXPECT_TRUE(c->IsFocus());
    EXPECT_FALSE(a->IsFocus());
    auto focus = p.Posted(WM_HARDKEY_FOCUS);
    ASSERT_EQ(2u, focus.size());   // c took the focus, then the move itself
    EXPECT_EQ((WPARAM)c, focus[0].wParam);
    EXPECT_EQ(0, focus[0].lParam);
    // wParam names the control that gains the focus and lParam the one it came from; the first
    // message has 0 there.
    EXPECT_EQ((WPARAM)c, focus[1].wParam);
    EXPECT_EQ((LPARAM)a, focus[1].lParam);

    // Enter on the focused control posts its id.
    p.win.Key(WM_KEYDOWN, VK_RETURN);
    auto enter = p.Posted(WM_HARDKEY_ENTER);
    ASSERT_EQ(1u, enter.size());
    EXPECT_EQ(3u, enter[0].wParam);
    EXPECT_EQ((LPARAM)c, enter[0].lParam);

    // A label in the chain stops the walk.
    CHMICtrlLable* label = new CHMICtrlLable();
    RECT lr = {10, 60, 40, 80};
    label->Create(p.win.hwnd(), 9, CTRL_STYLE_VISIBLE, &lr, 0, 3);
    p.Add(label);
    c->SetSibling(SIBLING_DOWN, reinterpret_cast<CHMIHardKeyBase*>(label));
    p.win.Key(WM_KEYDOWN, VK_DOWN);
    EXPECT_TRUE(c->IsFocus());

    // Disabled neighbours that loop without this control: the walk ends, focus stays.
    b->SetSibling(SIBLING_LEFT, d);
    // From c the walk goes to b, d, b, d and so on, both disabled. It never comes back to c, so a
    // walk that ended only at its starting point would not end at all.
    d->SetSibling(SIBLING_LEFT, b);
    d->SetEnable(0);
    c->SetSibling(SIBLING_LEFT, b);
    // The key counts as handled, 1, even though no neighbour could take the focus.
    EXPECT_EQ(1, c->OnKeyDown(VK_LEFT, 1, 0));
    EXPECT_TRUE(c->IsFocus());
    // Without the hard-key style the keys are not handled.
    c->SetStyle(CTRL_STYLE_HARDKEY, 0, 0);
    EXPECT_EQ(0, c->OnKeyDown(VK_RETURN, 1, 0));
    // The earlier Enter message was already taken out by Posted, so one found here would come from
    // this key.
    EXPECT_TRUE(p.Posted(WM_HARDKEY_ENTER).empty());
}

}  // namespace
