// A framework window as a person sees it, saved under bin/artefacts.
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include "ctrls/CtrlBtn.h"

namespace {

std::string EncodeBmp(int w, int h, const std::vector<unsigned char>& bgra)
{
    const int stride = (w * 3 + 3) & ~3;
    const uint32_t size = 54 + (uint32_t)stride * (uint32_t)h;
    std::string out(size, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = (char)((v >> (8 * i)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)w);
    put32(22, (uint32_t)h);
    out[26] = 1;
    out[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out[54 + (size_t)(h - 1 - y) * stride + (size_t)x * 3 + c] = (char)bgra[((size_t)y * w + x) * 4 + c];
    return out;
}

TEST_F(WindowTest, FrameworkWindowScreenshot)
{
    ScriptWnd w;
    RECT at = {40, 40, 0, 0};
    ASSERT_EQ(1, w.DoModalless(L"Tp_Main", nullptr, L"Framework window", &at, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0));
    HWND h = w.GetSafeHwnd();
    CFrame* page = w.GetFrame();
    page->SetColor(XCOLOR(0xF4, 0xF4, 0xF4));
    CHMICtrlBtn* b = new CHMICtrlBtn();
    RECT br = {190, 150, 290, 185};
    b->Create(h, 80, CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE | CTRL_STYLE_BKCOLOR, &br, L"btn_OK", 1, 3);
    b->SetColor(XCOLOR(0x20, 0xA0, 0x40));
    page->InsertCtrl(static_cast<CHMICtrlBase*>(b));
    RECT child = {150, 50, 0, 0};
    ScriptWnd sub;
    ASSERT_EQ(1, sub.Create(L"Tp_Child", &w, L"child", &child, WS_CHILD, 0, FALSE));
    w.ShowWindow(SW_SHOW);
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    InvalidateRect(h, nullptr, FALSE);
    UpdateWindow(h);
    Pump(300);
    RECT wr;
    GetWindowRect(h, &wr);
    const int ww = wr.right - wr.left, wh = wr.bottom - wr.top;
    ASSERT_GT(ww, 300);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = ww;
    bi.bmiHeader.biHeight = -wh;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, ww, wh, screen, wr.left, wr.top, SRCCOPY);
    GdiFlush();
    std::vector<unsigned char> px((unsigned char*)bits, (unsigned char*)bits + (size_t)ww * wh * 4);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    std::wstring dir = testsupport::ExeFolder() + L"artefacts";
    CreateDirectoryW(dir.c_str(), nullptr);
    EXPECT_TRUE(testsupport::WriteFileBytes(dir + L"\\framework_window.bmp", EncodeBmp(ww, wh, px)));
    // The client area starts after the frame: the blue strip, the child page's yellow, the green button.
    POINT origin = {0, 0};
    ClientToScreen(h, &origin);
    auto at2 = [&](int x, int y) {
        const size_t i = ((size_t)(origin.y - wr.top + y) * ww + (origin.x - wr.left + x)) * 4;
        return XCOLOR(px[i + 2], px[i + 1], px[i]);
    };
    EXPECT_EQ(XCOLOR(0x30, 0x60, 0xA0), at2(20, 20));
    EXPECT_EQ(XCOLOR(0xE0, 0xB0, 0x20), at2(200, 100));
    EXPECT_EQ(XCOLOR(0x20, 0xA0, 0x40), at2(240, 170));
    w.Destroy(0, 0);
    ASSERT_TRUE(PumpWhile([&]() { return IsWindow(h) != 0; }, 10000));
}

}  // namespace
