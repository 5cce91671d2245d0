// A framework window as a person sees it, saved under bin/artefacts.
#include "WindowFixture.h"

#include <gtest/gtest.h>


namespace {

TEST_F(WindowTest, FrameworkWindowScreenshot)
{
    ScriptWnd w;
    RECT at = {40, 40, 0, 0};
    ASSERT_EQ(1, w.DoModalless(L"Tp_Main", nullptr, L"Framework window", &at, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0));
    HWND h = w.GetSafeHwnd();
    RECT child = {150, 50, 0, 0};
    ScriptWnd sub;
    ASSERT_EQ(1, sub.Create(L"Tp_Child", &w, L"child", &child, WS_CHILD, 0, FALSE));
    w.ShowWindow(SW_SHOW);
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    InvalidateRect(h, nullptr, FALSE);
    UpdateWindow(h);
    ASSERT_TRUE(testsupport::PumpPosted());
    RECT wr;
    GetWindowRect(h, &wr);
    const int ww = wr.right - wr.left, wh = wr.bottom - wr.top;
    ASSERT_GT(ww, 300);
    std::vector<unsigned char> px;
    int cw = 0, ch = 0;
    auto capture = [&] { testsupport::CaptureWindow(h, &px, &cw, &ch); };
    // The client area starts after the frame: the background, the blue strip, the
    // child page's yellow, the green button.
    POINT origin = {0, 0};
    ClientToScreen(h, &origin);
    auto at2 = [&](int x, int y) {
        const size_t i = ((size_t)(origin.y - wr.top + y) * ww + (origin.x - wr.left + x)) * 4;
        return XCOLOR(px[i + 2], px[i + 1], px[i]);
    };
    const struct { int x, y; XCOLOR colour; } expected[] = {
        {5, 100, XCOLOR(0xF4, 0xF4, 0xF4)}, {20, 20, XCOLOR(0x30, 0x60, 0xA0)},
        {200, 70, XCOLOR(0xE0, 0xB0, 0x20)}, {240, 165, XCOLOR(0x20, 0xA0, 0x40)}};
    // The screen is shared with other test processes' windows: read it again until
    // it shows the whole window (bounded), then check what it shows.
    PumpWhile([&]() {
        capture();
        for (const auto& e : expected)
            if (at2(e.x, e.y) != e.colour) return true;
        return false;
    }, 15000);
    std::wstring dir = testsupport::ExeFolder() + L"artefacts";
    CreateDirectoryW(dir.c_str(), nullptr);
    EXPECT_TRUE(testsupport::WriteFileBytes(dir + L"\\framework_window.bmp", EncodeBmp(ww, wh, px)));
    for (const auto& e : expected)
        EXPECT_EQ(e.colour, at2(e.x, e.y)) << "at " << e.x << "," << e.y;
    w.Destroy(0, 0);
    ASSERT_TRUE(PumpWhile([&]() { return IsWindow(h) != 0; }, 10000));
}

}  // namespace
