// Golden images of the figures (compared with a tolerance, since anti-aliasing
// may differ by a level between builds) and a screenshot of a real window
// painted through XDC under Xvfb, written for a person to look at.
#include "DibFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(XdcGolden, Balloon)
{
    DibSurface s(160, 120);
    s.Fill(0xE0, 0xF0, 0xFF);
    POINT pt = {80, 100};
    s.xdc.drawBalloon(pt, nullptr, 1);
    // Grey 77 at alpha 179 over the background inside the box.
    Bgra p = s.At(80, 70);
    EXPECT_NEAR(77 + (0xE0 - 77) * 76 / 255, p.r, 2);
    ExpectMatchesGolden(s, L"balloon.bmp");
}

TEST(XdcGolden, Compass)
{
    DibSurface s(100, 100);
    s.Fill(0x30, 0x30, 0x30);
    s.xdc.drawCompass(POINT{30, 50}, 0.0, 1);
    s.xdc.drawCompass(POINT{70, 50}, 3.14159265358979 / 4, 2);
    ExpectMatchesGolden(s, L"compass.bmp");
}

TEST(XdcGolden, Gradient)
{
    DibSurface s(200, 60);
    XCOLOR ramp[2] = {XCOLOR(0, 40, 120), XCOLOR(200, 220, 255)};
    POINT at = {10, 10};
    s.xdc.drawRoundBtn(at, 2, 80, 40, ramp, 1.0, 8.0);
    // The colour grows along x, from the first colour at at.x.
    EXPECT_LT(s.At(15, 30).r, s.At(80, 30).r);
    ExpectMatchesGolden(s, L"gradient.bmp");
}

// A test window whose WM_PAINT draws a scene through XDC into a DIB and blits it.
LRESULT CALLBACK SceneProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_PAINT)
        return DefWindowProcW(hwnd, msg, wp, lp);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    DibSurface s(client.right, client.bottom);
    s.Fill(0xF4, 0xF6, 0xF8);
    XDC& x = s.xdc;
    x.setPen(0, 1, XCOLOR(0x40, 0x40, 0x40));
    RECT rr = {20, 20, 180, 80};
    x.drawRoundRect(&rr, 0, 10, 10, 10, 10, XCOLOR(0xCC, 0xE4, 0xF7));
    x.setPen(0, 2, XCOLOR(0x00, 0x72, 0xBC));
    POINT seg[2] = {{20, 95}, {180, 95}};
    x.drawDottedLine(seg, 1.0, 1.0);
    x.setTextColor(XCOLOR(0x20, 0x20, 0x20));
    RECT tr = {30, 30, 170, 70};
    x.drawTextW(L"XDC \u786E\u5B9A Hello", -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    x.drawCompass(POINT{240, 60}, 0.5, 2);
    XCOLOR ramp[2] = {XCOLOR(0, 60, 140), XCOLOR(160, 200, 255)};
    POINT at = {20, 120};
    x.drawRoundBtn(at, 2, 80, 30, ramp, 1.0, 6.0);
    x.drawEllipse(220, 120, 300, 170, XCOLOR(255, 200, 0), XCOLOR(120, 80, 0), 2);
    RECT pr = {20, 170, 200, 182};
    x.setPen(0, 1, XCOLOR(0x60, 0x60, 0x60));
    x.drawProgress(&pr, 100, 40, XCOLOR(255, 255, 255), XCOLOR(0x00, 0x72, 0xBC));
    x.setTextColor(XCOLOR(255, 255, 255));
    x.drawBalloon(POINT{120, 250}, L"balloon", 1);
    POINT tri[3] = {{250, 200}, {300, 260}, {210, 260}};
    x.MW_FillPoly(tri, 3, XCOLOR(0x20, 0xA0, 0x40));
    BitBlt(hdc, 0, 0, client.right, client.bottom, s.dc(), 0, 0, SRCCOPY);
    EndPaint(hwnd, &ps);
    return 0;
}

TEST(XdcScreenshot, PaintedWindowUnderXvfb)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = SceneProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"XdcSceneTest";
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"XDC scene", WS_POPUP | WS_VISIBLE, 50, 50, 320, 280,
                                nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, hwnd);
    UpdateWindow(hwnd);
    // Read the window back from the screen once its painting is there (the
    // scene's background colour in the corner).
    DibSurface shot(320, 280);
    EXPECT_TRUE(testsupport::PumpUntil(
        [&] {
            HDC screen = GetDC(hwnd);
            BitBlt(shot.dc(), 0, 0, 320, 280, screen, 0, 0, SRCCOPY);
            ReleaseDC(hwnd, screen);
            return shot.Is(2, 2, 0xF4, 0xF6, 0xF8);
        },
        10000));
    DestroyWindow(hwnd);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
    ASSERT_TRUE(shot.SaveBmp(ArtefactDir() + L"xdc_scene.bmp"));
    // The focus colour and the compass red made it to the screen as named.
    int focus = 0, red = 0;
    for (int y = 0; y < 280; ++y)
        for (int x = 0; x < 320; ++x) {
            focus += shot.Is(x, y, 0x00, 0x72, 0xBC);
            red += shot.Is(x, y, 255, 0, 0);
        }
    EXPECT_GT(focus, 50);
    EXPECT_GT(red, 20);
}

}  // namespace
