/*
 * Puts a page of controls into a real window with a recording sink, and turns what is painted into
 * pixels a test can read. Snap has the page draw itself into a bitmap, while Grab copies what the
 * window shows; both fill the same buffer, and At reads from whichever ran last. Test images take
 * the route of real ones, written as PNG files to a temporary folder and loaded from there.
 */
#include "CtrlsFixture.h"

#include "TestImages.h"

#include <cstring>

CtrlPage::CtrlPage(int w_, int h_) : w(w_), h(h_), win(w_, h_), page(new CFrame(&agent, L"Ctrls"))
{
    win.Attach(page);
    page->Create(win.hwnd(), nullptr, 0);
    page->RegisterEventSink(&sink);
}

CtrlPage::~CtrlPage()
{
    // The window must let go of the page before the page is deleted.
    win.Attach(nullptr);
    delete page;
}

void CtrlPage::Snap()
{
    // Every control repaints: set their flags through a full redraw.
    for (unsigned i = 0; i < page->GetCtrlSize(); ++i)
        page->GetAt((int)i)->SetRePaintFlag(1);
    InvalidateRect(win.hwnd(), nullptr, FALSE);
    UpdateWindow(win.hwnd());
    HBITMAP bmp = nullptr;
    // Cleared first, so a failed draw reads as black and not as the previous snapshot.
    m_px.assign((size_t)w * h * 4, 0);
    if (page->DrawToBmp(bmp) != 1 || !bmp)
        return;
    BITMAPINFO bi = testsupport::TopDownBgra32(w, h);
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, bmp, 0, h, m_px.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(bmp);
}

void CtrlPage::Grab()
{
    UpdateWindow(win.hwnd());
    m_px.assign((size_t)w * h * 4, 0);
    HDC src = GetDC(win.hwnd());
    HDC mem = CreateCompatibleDC(src);
    BITMAPINFO bi = testsupport::TopDownBgra32(w, h);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(src, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, src, 0, 0, SRCCOPY);
    // GDI may batch the copy; the flush completes it before the bits are read directly.
    GdiFlush();
    if (bits)
        memcpy(m_px.data(), bits, m_px.size());
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(win.hwnd(), src);
}

XCOLOR CtrlPage::At(int x, int y) const
{
    // A point outside, or a read before the first Snap or Grab, gives this marker colour.
    if (x < 0 || y < 0 || x >= w || y >= h || m_px.empty())
        return XCOLOR(1, 2, 3, 4);
    const unsigned char* p = &m_px[((size_t)y * w + x) * 4];
    return XCOLOR(p[2], p[1], p[0]);
}

std::vector<MSG> CtrlPage::Posted(UINT msg)
{
    std::vector<MSG> out;
    MSG m;
    while (PeekMessageW(&m, win.hwnd(), msg, msg, PM_REMOVE))
        out.push_back(m);
    return out;
}

namespace {

XBMP* ImageOf(int w, int h, XCOLOR c, bool halfClear, bool decoded = true)
{
    static testsupport::TempDir dir;
    static int n = 0;
    std::vector<uint8_t> samples;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            samples.push_back(c.r);
            samples.push_back(c.g);
            samples.push_back(c.b);
            samples.push_back(halfClear && x < w / 2 ? 0 : 0xFF);
        }
    std::string png = MakePng(w, h, 6, 8, samples);
    // The running number gives every image its own file, so one that is decoded late still finds
    // its own pixels.
    std::wstring path = dir.file(L"ctrl" + std::to_wstring(++n) + L".png");
    testsupport::WriteFileBytes(path, png);
    XBMP* img = new XBMP();
    img->setBitmapFile(path.c_str(), 0, 0, 0);
    if (decoded)
        img->loadBitmap();
    return img;
}

}  // namespace

XBMP* SolidImage(int w, int h, XCOLOR c)
{
    return ImageOf(w, h, c, false);
}

XBMP* HalfClearImage(int w, int h, XCOLOR c, bool decoded)
{
    return ImageOf(w, h, c, true, decoded);
}
