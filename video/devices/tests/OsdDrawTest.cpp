// The overlay text block and its drawing over a live window.
#include <gtest/gtest.h>

#include "BaseVideoDevice.h"
#include "OsdDraw.h"
#include "OverlayStatus.h"
#include "VendorFixture.h"

namespace {

// Builds the overlay text from a status record and draws the overlay into a memory bitmap whose
// pixels are then counted. The record owns the critical section that the status points to, so it
// must outlive each use of the status. All its flags start at 0 while the texts are filled, so a
// line appears only once a test sets its flag.
struct StatusRecord
{
    StatusRecord()
    {
        InitializeCriticalSection(&cs);
        s.pLock = &cs;
        s.bAddress = s.bDriver = s.bDepartment = s.bSpeed = s.bPlate = s.bTime1 = s.bTime2 =
            s.bChannel = s.bTemperature = 0;
        s.strAddress = "addr";
        s.strDriver = "drv";
        s.strDepartment = "dep";
        s.strSpeed = "7.0Km/h";
        s.strPlate = "A123";
        s.strTime1 = "t1";
        s.strTime2 = "t2";
        s.strChannel = "ch";
        s.strTemperature = "5";
    }
    ~StatusRecord() { DeleteCriticalSection(&cs); }
    CRITICAL_SECTION cs;
    OverlayStatus s;
};

TEST(OsdBlock, LinesInOrderAndTimeParts)
{
    EXPECT_EQ(L"", BuildOsdBlock(nullptr));
    StatusRecord r;
    EXPECT_EQ(L"", BuildOsdBlock(&r.s));
    r.s.bTime1 = 1;
    EXPECT_EQ(L"时间: t1", BuildOsdBlock(&r.s));
    r.s.bTime2 = 1;
    // Both times share one line, two spaces apart.
    EXPECT_EQ(L"时间: t1  t2", BuildOsdBlock(&r.s));
    r.s.bTime1 = 0;
    EXPECT_EQ(L"时间: t2", BuildOsdBlock(&r.s));
    r.s.bTime1 = r.s.bAddress = r.s.bDriver = r.s.bDepartment = r.s.bSpeed = r.s.bPlate =
        r.s.bChannel = r.s.bTemperature = 1;
    EXPECT_EQ(L"车牌: A123\r\n通道: ch\r\n驾驶员: drv\r\n部门: dep\r\n时间: t1  t2\r\n"
              L"速度: 7.0Km/h\r\n地址: addr\r\n温度: 5",
              BuildOsdBlock(&r.s));
}

TEST(OsdBlock, FontHeightFollowsTheWindow)
{
    // The height is about a sixteenth of the window's: 350 gives 22 and 100 gives 6.
    EXPECT_EQ(22, OsdFontHeight(350));
    EXPECT_EQ(6, OsdFontHeight(100));
    EXPECT_EQ(0, OsdFontHeight(0));
}

TEST(OsdDraw, DrawsTheGreenNoticeOnlyWhileRecording)
{
    quillontest::TestWindow pane(352, 350);
    CBaseVideoChannel ch;
    ch.m_hRealWnd = pane.hwnd();
    HDC screen = GetDC(pane.hwnd());
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 352, 350);
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT all = {0, 0, 352, 350};
    auto countGreen = [&] {
        int green = 0;
        // Rows 22 to 43 are the second text line at font height 22.
        for (int y = 22; y < 44; ++y)
            for (int x = 0; x < 352; x += 1)
                if (GetPixel(mem, x, y) == RGB(0, 255, 0))
                    ++green;
        return green;
    };
    FillRect(mem, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    DrawOsdOnDC(mem, &ch);
    EXPECT_EQ(0, countGreen());
    ch.m_bRecording = 1;
    DrawOsdOnDC(mem, &ch);
    EXPECT_GT(countGreen(), 0);
    DrawOsdOnDC(mem, nullptr);   // nothing without a channel, no crash
    // GDI cannot delete a bitmap that is still selected, so the old one goes back first.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(pane.hwnd(), screen);
}

}  // namespace
