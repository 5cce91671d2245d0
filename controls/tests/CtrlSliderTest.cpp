// The slider and the drawn tooltip on a real page: thumb placement in single
// precision, pointer values, keys, the one-thumb rule, tooltip placement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "CtrlsFixture.h"
#include "ctrls/CtrlSlider.h"

namespace {

const DWORD kOn = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE;

// A slider 200 wide at x 20 with a thumb 20 wide, which leaves 180 pixels of travel. The tests
// build their expected positions on these numbers, so changing either rectangle means
// recalculating them.
struct SliderPage
{
    SliderPage()
    {
        slider = new CHMICtrlSlider();
        RECT rc = {20, 50, 220, 70};   // 200 wide
        slider->Create(p.win.hwnd(), 5, kOn, &rc, 0, 3);
        thumb = new CHMICtrlBtn();
        RECT tr = {20, 50, 40, 70};   // 20 wide
        thumb->Create(p.win.hwnd(), 1, kOn, &tr, 0, 3);
        // EXPECT and not ASSERT, because a fatal gtest assertion returns from the function and so
        // cannot be used in a constructor.
        EXPECT_EQ(thumb, slider->InsertCtrl(thumb));
        p.Add(slider);
    }
    // The values carried by the slider's page events, in the order they were fired; an empty
    // result means no change was reported.
    std::vector<UINT> Pages() const
    {
        std::vector<UINT> out;
        for (const auto& r : p.sink.log)
            if (r.form == 4 && r.ctrl == slider && r.event == CTRL_EVENT_SLIDERPAGE)
                out.push_back(r.wParam);
        return out;
    }
    CtrlPage p;
    CHMICtrlSlider* slider;
    CHMICtrlBtn* thumb;
};

TEST(CtrlSlider, ThumbFollowsTheValueInSinglePrecision)
{
    SliderPage s;
    // The rows run in order on one slider, so each starts from the value the row before it left.
    // 49 gives 49 x 1.8 = 88.2, cut to 88.
    struct { int value; int left; bool event; } steps[] = {
        {50, 20, false},        // 50 is the initial value: no change, the thumb stays
        {49, 20 + 88, true},
        {50, 20 + 89, true},    // 180 / 100 = 1.7999999523 in single precision; x 50 truncates to 89
        {50, 20 + 89, false},
        {100, 20 + 180, true},
        {250, 20 + 180, false}, // limited to 100
        {0, 20, true},
    };
    for (const auto& st : steps) {
        // Cleared for each row, so the count below covers this one call.
        s.p.sink.log.clear();
        s.slider->SetPage(st.value, 1);
        EXPECT_EQ(st.left, s.thumb->GetCtrlRect().left) << st.value;
        EXPECT_EQ(st.event ? 1u : 0u, s.Pages().size()) << st.value;
    }
    // Another button is refused.
    CHMICtrlBtn* second = new CHMICtrlBtn();
    // A refused control stays with the caller, which is why the test deletes it itself.
    EXPECT_EQ(nullptr, s.slider->InsertCtrl(second));
    delete second;
    EXPECT_EQ(nullptr, s.slider->InsertCtrl(nullptr));
}

TEST(CtrlSlider, PointerAndKeys)
{
    SliderPage s;
    s.p.win.Down(219, 60);   // farCtrl right: 101 x 199 / 200 = 100
    EXPECT_EQ(100, s.slider->GetPage());
    s.p.win.Move(120, 60, MK_LBUTTON);   // d = 100: 101 x 100 / 200 = 50
    EXPECT_EQ(50, s.slider->GetPage());
    // Without Shift, d = 20 would give 101 x 20 / 200 = 10.
    s.p.win.Move(40, 60, MK_LBUTTON | MK_SHIFT);
    EXPECT_EQ(50, s.slider->GetPage()) << "a drag with Shift held changes nothing";
    s.p.win.Up(40, 60);
    std::vector<int> points;
    for (const auto& r : s.p.sink.log)
        if (r.form == 4 && r.ctrl == s.slider && r.event >= CTRL_EVENT_PRESSPOINT && r.event <= CTRL_EVENT_DRAGPOINT)
            points.push_back(r.event);
    // Press, two drags, release: the drag with Shift is still reported although the value stays.
    // The release at x 40 does not set the value either, as the step from 50 to 51 below shows.
    EXPECT_EQ((std::vector<int>{14, 16, 16, 15}), points);
    EXPECT_EQ(1, s.slider->OnKeyDown(VK_RIGHT, 1, 0));
    EXPECT_EQ(51, s.slider->GetPage());
    EXPECT_EQ(1, s.slider->OnKeyDown(VK_LEFT, 1, 0));
    EXPECT_EQ(50, s.slider->GetPage());
    EXPECT_EQ(0, s.slider->OnKeyDown(VK_UP, 1, 0));
    s.slider->SetRange(10, 5, 0);
    EXPECT_EQ(50, s.slider->GetPage()) << "max below min is ignored";
    // The new range no longer holds the current 50. The page then reads -1 and not the nearest
    // limit, unlike SetPage, which limits 250 to 100.
    s.slider->SetRange(0, 10, 0);
    EXPECT_EQ(-1, s.slider->GetPage());
}

// Image 1 fills the slider from its minimum end up to the thumb's middle.
TEST(CtrlSlider, FillImageGrowsWithTheValue)
{
    const XCOLOR grey(0xD8, 0xD8, 0xD8), green(0x30, 0xB0, 0x50);
    // Declared before the page so that it is destroyed after it; the slider is handed just the raw
    // pointer.
    std::unique_ptr<XBMP> fill(SolidImage(200, 20, green));
    SliderPage s;
    s.p.page->SetColor(grey);
    s.p.page->ChangeStyle(CTRL_STYLE_BKMASK, CTRL_STYLE_BKCOLOR);
    XBMP* images[2] = {nullptr, fill.get()};
    s.slider->SetImage(images, 2);
    s.slider->SetRange(0, 100, 0);
    auto green_at = [&](int x) {
        XCOLOR c = s.p.At(x, 60);
        return std::abs(c.r - green.r) <= 2 && std::abs(c.g - green.g) <= 2 && std::abs(c.b - green.b) <= 2;
    };
    // the fill's end: (200 - 20) x value / 100 plus half the thumb, from x 20
    struct { int value; int end; } steps[] = {{0, 30}, {50, 120}, {100, 210}};
    for (const auto& st : steps) {
        s.slider->SetPage(st.value, 1);
        s.p.Snap();
        EXPECT_TRUE(green_at(20)) << st.value;
        EXPECT_TRUE(green_at(st.end - 1)) << st.value;
        EXPECT_FALSE(green_at(st.end + 1)) << st.value;
        // x 10 lies left of the slider, so the fill must not spill out at its minimum end.
        EXPECT_FALSE(green_at(10)) << st.value;
    }
    s.slider->SetImage(images, 1);   // no fill image: no fill
    s.p.Snap();
    EXPECT_FALSE(green_at(20));
}

TEST(CtrlToolTip, StaysInsideItsBounds)
{
    CtrlPage p;
    std::unique_ptr<XFONT> font(NewTestFont(-12));
    CHMICtrlToolTip* tip = new CHMICtrlToolTip();
    RECT none = {0, 0, 0, 0};
    tip->Create(p.win.hwnd(), 90, kOn, &none, 0, 3);
    tip->SetFont(font.get());
    tip->SetColor(XCOLOR(0, 0, 0));
    p.Add(tip);
    TestCtrl* nearCtrl = MakeCtrl(p.win.hwnd(), 3, {190, 130, 235, 150}, L"Near", XCOLOR(0x30, 0x50, 0xE0));
    nearCtrl->SetText(L"Speed and heading", 0);
    p.Add(nearCtrl);
    TestCtrl* farCtrl = MakeCtrl(p.win.hwnd(), 4, {10, 10, 40, 20}, L"Far", XCOLOR(0x30, 0x50, 0xE0));
    farCtrl->SetText(L"Go", 0);
    p.Add(farCtrl);
    const RECT bounds = {0, 0, 240, 160};

    // There is room here, so this is the unshifted place: 10 right of the control's left edge and
    // 10 below its bottom.
    tip->SetPositionInfo(bounds, farCtrl);
    RECT r = tip->GetCtrlRect();
    EXPECT_EQ(20, r.left);
    EXPECT_EQ(30, r.top);
    EXPECT_STREQ(L"Go", tip->GetText());

    tip->SetPositionInfo(bounds, nearCtrl);
    r = tip->GetCtrlRect();
    EXPECT_EQ(240, r.right) << "moved left to end at the bounds";
    EXPECT_EQ(160, r.bottom) << "moved up to end at the bounds";
    // Unshifted, the left edge would be 190 + 10 = 200.
    EXPECT_LT(r.left, 200);
    EXPECT_GE(r.top, 0);
    EXPECT_STREQ(L"Speed and heading", tip->GetText());

    // Painted: grey inside, framed.
    tip->SetRePaintFlag(1);
    p.Snap();
    XDC* xdc = CFrame::GetXDC();
    ASSERT_NE(nullptr, xdc);
    // Painting uses up the flag, so it is set again after the snapshot to make the direct call
    // below paint.
    tip->SetRePaintFlag(1);
    EXPECT_EQ(1, tip->OnPaint(xdc));
    EXPECT_EQ(0, tip->OnPaint(xdc)) << "the flag is cleared";
}

}  // namespace
