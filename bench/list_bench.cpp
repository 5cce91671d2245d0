// A drawn list of 50,000 rows (the fleet the client must show): time to fill
// it, to sort it by a column (numbers and texts), and to repaint one page while
// scrolling, each against a memset of the list's pixels in the same run.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "ctrls/CtrlScrollBar.h"
#include "ctrls/list/ListCtrl.h"

namespace {

// Every control below is created with these two bits; the scroll bar, row and labels add their own
// style on top.
const DWORD kOn = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE;

}  // namespace

// The phases build on each other: the rows filled first are the ones sorted, and the sorted rows
// are then paged through and painted. Times are held in seconds and turned into milliseconds only
// when printed.
int main(int argc, char** argv)
{
    const bool shortRun = TakeShortSwitch(&argc, argv);
    const int W = 400, H = 300, ROWS = shortRun ? 2000 : 50000;
    BenchDib dib(W, H);
    unsigned char* bits = dib.bits;
    XDC x;
    SIZE sz = {W, H};
    // Painting goes into the DIB's own 32-bit pixels, the same 400 x 300 x 4 = 480,000 bytes that
    // the memset reference clears.
    x.start(dib.dc, bits, 32, sz);

    LOGFONTW lf = {};
    // A negative height asks for 12 pixels of character height, without the internal leading a
    // positive value would include.
    lf.lfHeight = -12;
    lf.lfWeight = FW_NORMAL;
    wcscpy(lf.lfFaceName, L"Tahoma");
    XFONT font;
    font.createFont(lf);

    CHMIListCtrl* list = new CHMIListCtrl();
    RECT rc = {0, 0, W, H};
    list->Create(nullptr, 40, kOn, &rc, L"List", 0, 3);
    CHMIScrollBarCtrl* bar = new CHMIScrollBarCtrl();
    RECT rb = {W - 20, 0, W, H};
    bar->Create(nullptr, LIST_ID_SCROLL, kOn | SCROLL_STYLE_VERTICAL, &rb, L"Bar", 0, 3);
    list->InsertCtrl(bar);
    // The row is a template: its three 120-pixel labels are the cells, ending at 360 within the
    // 380 pixels left of the scroll bar.
    CHMIListShotItem* row = new CHMIListShotItem();
    RECT rr = {0, 0, W - 20, 20};
    row->Create(nullptr, LIST_ID_SHOTITEM, kOn | CTRL_STYLE_BKCOLOR, &rr, L"Row", 0, 3);
    row->SetColor(XCOLOR(240, 240, 250));
    row->SetCellCount(3);
    for (int i = 0; i < 3; ++i) {
        RECT c = {i * 120, 0, i * 120 + 120, 20};
        CHMICtrlLable* l = new CHMICtrlLable();
        l->Create(nullptr, 10 + i, kOn | CTRL_STYLE_BKCOLOR, &c, 0, 3);
        l->SetColor(XCOLOR(250, 250, 255));
        l->SetFont(&font);
        l->EnableText(1);
        row->InsertCtrl(l);
    }
    list->InsertCtrl(row);

    // The reference: clearing the list's pixels once.
    const int fills = shortRun ? 100 : 2000;
    double t0 = Now();
    for (int i = 0; i < fills; ++i)
        memset(bits, i & 0xFF, (size_t)W * H * 4);
    // The mean of one clear, in seconds, is the divisor of each ratio printed below.
    const double memsetTime = (Now() - t0) / fills;

    t0 = Now();
    wchar_t text[32];
    for (int i = 0; i < ROWS; ++i) {
        const int r = list->InsertData((unsigned long)i, -1);
        // 7919 shares no factor with 50000 or 2000, so each row gets a different number in
        // scrambled order: row 1 gives 07919, row 7 gives 55433 % 50000 = 05433. Formatting the
        // texts counts towards the fill time.
        swprintf(text, 32, L"\u7CA4B%05d", (i * 7919) % ROWS);
        list->SetSubItemText(r, 0, text);
        // These values repeat every 9970 rows, so the full run's number sort meets equal keys:
        // rows 0 and 9970 both read 0.0km.
        swprintf(text, 32, L"%d.%dkm", (i * 31) % 997, i % 10);
        list->SetSubItemText(r, 1, text);
        swprintf(text, 32, L"Driver %d", i % 4099);
        list->SetSubItemText(r, 2, text);
    }
    const double fillTime = Now() - t0;
    // The same rows straight into a store of the same template row, for comparison.
    CHMIDataHolder store;
    store.AttachShotItem(row);
    t0 = Now();
    for (int i = 0; i < ROWS; ++i)
        store.InsertData((unsigned long)i, -1);
    const double storeInsert = Now() - t0;
    t0 = Now();
    // One constant text keeps formatting out of this figure.
    for (int i = 0; i < ROWS; ++i)
        store.SetSubItemText(i, 0, L"\u7CA4B00001");
    const double storeText = Now() - t0;
    // Growth by the default 100 rows copies the array each time; a store sized up front does not.
    store.SpecifyBufSize(ROWS);
    t0 = Now();
    for (int i = 0; i < ROWS; ++i)
        store.InsertData((unsigned long)i, -1);
    const double presized = Now() - t0;
    list->SetScrollItem(list->GetGridCount());

    t0 = Now();
    list->Sort(1, 1, 1);
    const double sortNumber = Now() - t0;
    t0 = Now();
    // This sort starts from the order the number sort left, not from the order of insertion.
    list->Sort(0, 0, 0);
    const double sortText = Now() - t0;

    const int pages = shortRun ? 20 : 300;
    t0 = Now();
    for (int i = 0; i < pages; ++i) {
        list->Scroll(list->GetItemPerPage());
        list->SetRePaintFlag(1);
        list->OnPaint(&x, nullptr);
    }
    // GDI may batch drawing calls, so the flush comes before the clock is read and pending work is
    // counted in the page time.
    GdiFlush();
    const double pageTime = (Now() - t0) / pages;

    std::printf("list of %d rows, %d x %d pixels, %d rows per page\n", ROWS, W, H, list->GetGridCount());
    std::printf("memset of the list's pixels: %.4f ms\n", memsetTime * 1000.0);
    std::printf("fill (insert + 3 texts per row): %.1f ms = %.0f x memset\n", fillTime * 1000.0,
                fillTime / memsetTime);
    std::printf("  of which the bare store: insert %.1f ms, one text per row %.1f ms\n", storeInsert * 1000.0,
                storeText * 1000.0);
    std::printf("  bare store sized up front: insert %.1f ms\n", presized * 1000.0);
    std::printf("sort by a number column: %.1f ms = %.0f x memset\n", sortNumber * 1000.0, sortNumber / memsetTime);
    std::printf("sort by a text column: %.1f ms = %.0f x memset\n", sortText * 1000.0, sortText / memsetTime);
    std::printf("repaint one page while scrolling: %.3f ms = %.1f x memset\n", pageTime * 1000.0,
                pageTime / memsetTime);
    // The fields are separated by commas, so the name must not contain one; the last field stays
    // empty.
    std::printf("TABLE,drawn list of %d rows: repaint one page while scrolling,%.3f,ms,%.4f,ms memset,%.1f,\n", ROWS,
                pageTime * 1000.0, memsetTime * 1000.0, pageTime / memsetTime);

    delete list;
    return 0;
}
