// The shared back buffer when a page grows past what can be allocated: the
// pages go on painting.
#include "PageFixture.h"

#include <gtest/gtest.h>

namespace {

const XCOLOR kRed(0xE0, 0x30, 0x30);

// What the page paints into a memory bitmap of w x h: the pixel at x, y.
COLORREF PaintedPixel(CFrame* page, int w, int h, int x, int y)
{
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT all = {0, 0, w, h};
    FillRect(mem, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    RECT part = {0, 0, w, h};
    page->DrawBase(mem, &part);
    const COLORREF c = GetPixel(mem, x, y);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return c;
}

}  // namespace

// A window restored or maximised to an area whose buffer cannot be made
// (more than a 32-bit process can hold in one piece): the buffer the pages
// had stays, the page paints into it, and a later size that fits is drawn whole.
TEST(PageBufferGrowth, APageGrownPastWhatCanBeAllocatedKeepsPainting)
{
    CAgent agent;
    PageWindow win(240, 160);
    CFrame* page = new CFrame(&agent, L"Main");
    ASSERT_EQ(1, page->Create(win.hwnd(), nullptr, 0));
    RECT rc = {10, 10, 110, 60};
    page->InsertCtrl(static_cast<CHMICtrlBase*>(MakeCtrl(win.hwnd(), 1, rc, L"btn_Red", kRed)));
    ASSERT_EQ(kRed.cref(), PaintedPixel(page, 240, 160, 50, 30));

    SIZE huge = {23000, 23000};   // 2.1 GB of pixels
    page->Resize(&huge);
    ASSERT_NE(nullptr, CFrame::GetXDC()) << "the pages lost their back buffer";
    EXPECT_EQ(kRed.cref(), PaintedPixel(page, 240, 160, 50, 30)) << "the page no longer paints";

    SIZE back = {320, 200};
    page->Resize(&back);
    ASSERT_NE(nullptr, CFrame::GetXDC());
    EXPECT_LE(320, CFrame::GetXDC()->GetArea().right);
    EXPECT_EQ(kRed.cref(), PaintedPixel(page, 320, 200, 50, 30));
    delete page;
    EXPECT_EQ(nullptr, CFrame::GetXDC());
}
