// The drawn list control: a page of grids over the row store, paged by its
// scroll bar, keys, wheel and gestures. Here: children, metrics, rows and
// painting; paging in ListCtrlPaging.cpp, input in ListCtrlInput.cpp.
#include "ctrls/list/ListCtrl.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "page/Frame.h"
#include "ScopedCS.h"
#include "ctrls/CtrlScrollBar.h"
#include "ctrls/list/ListPaging.h"

namespace {

using Lock = CScopedCS<CHMIListCtrl>;

}  // namespace

using listpaging::PagingRun;
using listpaging::g_run;

// -1 stands for no row in the selection and radio indexes. m_pCS has to be null before InitCS
// runs, because that begins by deleting the section it finds.
CHMIListCtrl::CHMIListCtrl()
    : m_pCS(nullptr), m_pScroll(nullptr), m_pShotItem(nullptr), m_nTop(0), m_nCurSel(-1), m_nRadioChecked(-1),
      m_nItemPerPage(0), m_nGridCount(0), m_nColumns(0), m_nScrollSleep(50), m_nScrollInterval(2), m_bDragEnable(0),
      m_bDragging(0), m_bDragImmediate(1), m_pGrids(nullptr), m_pSlideGrids(nullptr), m_nHitTest(0), m_bMoved(0),
      m_nMarginLeft(0), m_nMarginTop(0), m_nMarginRight(0), m_nMarginBottom(0), m_nGapX(0), m_nGapY(0)
{
    m_ptDrag = m_ptPress = POINT{0, 0};
    m_shot.AttachDataHolder(&m_holder);
    InitCS();
}

// The paging run is shared by the lists and points at its owner, so a run of this list is ended
// first; a later tick would otherwise reach a destroyed list. The critical section goes last, so
// it still exists while rows and children are torn down.
CHMIListCtrl::~CHMIListCtrl()
{
    if (g_run.list == this) {
        if (g_run.hwnd)
            KillTimer(g_run.hwnd, LIST_PAGING_TIMER_ID);
        g_run = PagingRun();
    }
    ClearItemMetrics();
    m_holder.DeleteAll();
    RemoveAll();
    DeleteCS();
}

int CHMIListCtrl::GetCtrlType() const
{
    return CTRL_TYPE_LIST;
}

int CHMIListCtrl::GetCheckedRadioIdx() const
{
    return m_nRadioChecked;
}

// ---- lock ----

void CHMIListCtrl::InitCS()
{
    // A second call replaces the section; nobody may hold the old one then.
    DeleteCS();
    m_pCS = new CRITICAL_SECTION;
    InitializeCriticalSection(m_pCS);
}

void CHMIListCtrl::DeleteCS()
{
    if (m_pCS) {
        DeleteCriticalSection(m_pCS);
        delete m_pCS;
        m_pCS = nullptr;
    }
}

// A Windows critical section can be entered again by the thread that holds it, so locked code may
// call another locking method. Each entry needs its own ReleaseCS.
void CHMIListCtrl::AcquireCS()
{
    if (m_pCS)
        EnterCriticalSection(m_pCS);
}

void CHMIListCtrl::ReleaseCS()
{
    if (m_pCS)
        LeaveCriticalSection(m_pCS);
}

// ---- children and layout ----

CHMICtrlBase* CHMIListCtrl::InsertCtrl(CHMICtrlBase* ctrl)
{
    if (!ctrl)
        return nullptr;
    // An id belongs to one child at a time. The old holder leaves through RemoveCtrl, which also
    // empties the rows, the selection and the grids, so replacing a part of a filled list loses
    // its rows.
    if (CHMICtrlBase* same = GetCtrlByID((UINT)ctrl->GetID()))
        if (same != ctrl)
            RemoveCtrl(same);
    if (ctrl->GetID() == LIST_ID_SCROLL)
        ctrl->SetSyncType(14);
    CHMICtrlContainer::InsertCtrl(ctrl);
    if (ctrl->GetID() == LIST_ID_SHOTITEM && ctrl->GetCtrlType() == CTRL_TYPE_SHOTITEM)
        m_pShotItem = static_cast<CHMIListShotItem*>(ctrl);
    else if (ctrl->GetID() == LIST_ID_SCROLL && ctrl->GetCtrlType() == CTRL_TYPE_SCROLL)
        m_pScroll = static_cast<CHMIScrollBarCtrl*>(ctrl);
    // This runs for whichever child was inserted, as long as a template row is present. It
    // rebuilds the grids that RemoveCtrl dropped, and lets a scroll bar that arrives after the
    // template take its width from the columns. The template's rectangle gives the item size.
    if (m_pShotItem) {
        RECT rc = m_pShotItem->GetCtrlRect();
        m_shot.AttachShotItem(m_pShotItem);
        m_holder.AttachShotItem(m_pShotItem);
        m_pShotItem->AttachDataHolder(&m_holder);
        SetItemMetrics(rc.right - rc.left, rc.bottom - rc.top, m_pShotItem->GetItemOffsetX(),
                       m_pShotItem->GetItemOffsetY(), 0, 0, m_pShotItem->GetItemGapX(), m_pShotItem->GetItemGapY());
        m_pShotItem->SetExStyle(CTRL_EXSTYLE_REVOLVE, 1, 0);
    }
    return ctrl;
}

// Removing a child, whichever it is, clears the rows and grids. The list's own pointers to the
// child are dropped under the lock before the base class removes it, so a paint that follows does
// not use them.
void CHMIListCtrl::RemoveCtrl(CHMICtrlBase* ctrl)
{
    if (!ctrl)
        return;
    {
        Lock lock(this);
        ClearItemMetrics();
        m_holder.DeleteAll();
        m_nCurSel = m_nRadioChecked = -1;
        if (ctrl == m_pShotItem) {
            m_pShotItem = nullptr;
            m_shot.AttachShotItem(nullptr);
            m_holder.AttachShotItem(nullptr);
        }
        if (ctrl == m_pScroll)
            m_pScroll = nullptr;
    }
    CHMICtrlContainer::RemoveCtrl(ctrl);
}

int CHMIListCtrl::SetExStyle(DWORD bits, int set, int redraw)
{
    const int r = CHMICtrlContainer::SetExStyle(bits, set, redraw);
    // Only the revolve bit is handed on to the template; its redraw argument is 0 because the call
    // on the list has already dealt with redrawing.
    if (m_pShotItem && (bits & CTRL_EXSTYLE_REVOLVE))
        m_pShotItem->SetExStyle(CTRL_EXSTYLE_REVOLVE, set, 0);
    return r;
}

void CHMIListCtrl::ClearItemMetrics()
{
    delete[] m_pGrids;
    delete[] m_pSlideGrids;
    m_pGrids = nullptr;
    m_pSlideGrids = nullptr;
    m_nGridCount = 0;
    m_nColumns = 0;
}

// Lays the page out as whole items and replaces both grid arrays. The arrays, the count and the
// columns change together under the lock that OnPaint also takes. Rectangles are in the same
// coordinates as m_rcCtrl, not relative to the list.
bool CHMIListCtrl::SetItemMetrics(int w, int h, int ml, int mt, int mr, int mb, int gx, int gy)
{
    m_nMarginLeft = ml;
    m_nMarginTop = mt;
    m_nMarginRight = mr;
    m_nMarginBottom = mb;
    m_nGapX = gx;
    m_nGapY = gy;
    int s = 0;
    if (m_pScroll && m_pScroll->IsVisible()) {
        RECT sr = m_pScroll->GetCtrlRect();
        s = sr.right - sr.left;
    }
    const int lw = m_rcCtrl.right - m_rcCtrl.left, lh = m_rcCtrl.bottom - m_rcCtrl.top;
    // One gap is added to the length because the last item needs none after it. With width 290,
    // items of 90, gap 10 and no margins or bar, (290 + 10) / 100 gives 3 columns, which fill 3 *
    // 90 + 2 * 10 = 290 exactly. A visible scroll bar's width is taken off first.
    int cols = (w + gx) > 0 ? (lw + gx - s - ml - mr) / (w + gx) : 0;
    int rows = (h + gy) > 0 ? (lh + gy - mt - mb) / (h + gy) : 0;
    // An item larger than the list still gets one column and one row, which also keeps the
    // divisions by the column count valid.
    if (cols <= 0)
        cols = 1;
    if (rows <= 0)
        rows = 1;
    const int count = cols * rows;
    if (count < 1)
        return true;
    Lock lock(this);
    ClearItemMetrics();
    m_pGrids = new (std::nothrow) CHMIItemGrid[(size_t)count];
    m_pSlideGrids = new (std::nothrow) CHMIItemGrid[(size_t)cols];
    // If either array fails, both are dropped and the count stays 0, so the loops over grids have
    // nothing to visit and OnPaint returns early.
    if (!m_pGrids || !m_pSlideGrids) {
        ClearItemMetrics();
        return false;
    }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            RECT rc;
            rc.left = m_rcCtrl.left + ml + c * (w + gx);
            rc.top = m_rcCtrl.top + mt + r * (h + gy);
            rc.right = rc.left + w;
            rc.bottom = rc.top + h;
            CHMIItemGrid& g = m_pGrids[r * cols + c];
            g.AttachDynamicShot(&m_shot, r * cols + c, rc);
            g.AttachList(this);
        }
    m_nGridCount = count;
    m_shot.SetNumPerPage(count);
    m_nColumns = cols;
    // The scroll step starts as one line of items. The grid count and the columns must be set
    // before this call, which reads both as well as the height of grid 0.
    SetScrollItem(cols);
    for (int c = 0; c < cols; ++c) {
        // There is one slide grid for each column. Number -2 marks it as idle, and OnPaint passes
        // over it while it has that number.
        m_pSlideGrids[c].AttachDynamicShot(&m_shot, -2, m_pGrids[count - 1].GetRect());
        m_pSlideGrids[c].AttachList(this);
    }
    return true;
}

void CHMIListCtrl::SetColumnCount(int n)
{
    if (m_pShotItem)
        m_pShotItem->SetCellCount(n);
}

void CHMIListCtrl::SetScrollItem(int n)
{
    if (n <= 0 || !m_pScroll)
        return;
    const int gridH = m_nGridCount ? m_pGrids[0].GetRect().bottom - m_pGrids[0].GetRect().top : 0;
    const int cols = m_nColumns > 0 ? m_nColumns : 1;
    // Turns a step of n rows into pixels: with 3 columns, a gap of 2 and grids 30 high, n = 6 is 2
    // lines, or 64 pixels. The division drops a part line, so n is best a multiple of the columns.
    m_pScroll->SetTrackPos((n / cols) * (m_nGapY + gridH));
    m_nItemPerPage = n;
}

void CHMIListCtrl::UpdateScrollRange()
{
    if (!m_pScroll || !m_nColumns || !m_nGridCount || !m_nItemPerPage)
        return;
    const int count = m_holder.GetCount();
    if (count <= 0) {
        m_pScroll->SetScrollRange(0, 0, 0);
        return;
    }
    const int h = m_pShotItem ? m_pShotItem->GetCtrlRect().bottom - m_pShotItem->GetCtrlRect().top
                              : m_pGrids[0].GetRect().bottom - m_pGrids[0].GetRect().top;
    // A part line counts as a whole one: 10 rows in 3 columns make (10 + 2) / 3 = 4 lines. At
    // height 30 and gap 2 that is 128 pixels plus the margins. The product is formed in 64 bits,
    // then capped at the largest int the bar can take.
    const long long lines = (count + m_nColumns - 1) / m_nColumns;
    long long range = (m_nGapY + h) * lines + m_nMarginTop + m_nMarginBottom;
    if (range > 0x7FFFFFFF)
        range = 0x7FFFFFFF;
    m_pScroll->SetScrollRange(0, (int)range, 0);
}

void CHMIListCtrl::RedrawGridRect(const RECT& rc)
{
    Redraw(&rc, 0);
}

void CHMIListCtrl::RedrawRow(int row)
{
    const int g = m_shot.ConvItemIndex2GridNO(row);
    // A row that is not on the page has no grid in range, so nothing is redrawn for it.
    if (g >= 0 && g < m_nGridCount)
        m_pGrids[g].Redraw();
}

// ---- rows ----

int CHMIListCtrl::InsertData(unsigned long itemData, int pos)
{
    int idx;
    {
        Lock lock(this);
        idx = m_holder.InsertData(itemData, pos);
        if (idx >= 0)
            UpdateScrollRange();
    }
    Redraw(nullptr, 0);
    return idx;
}

// The row is kept even when there is no block or the copy cannot be allocated, so a valid index
// does not prove that a block was stored. The copy has one extra zero byte after the len bytes,
// and comes from malloc because the block it replaces is released with free.
int CHMIListCtrl::InsertItem(const void* block, int len, int pos)
{
    const int idx = InsertData(0, pos);
    if (idx < 0 || !block || len < 0)
        return idx;
    Lock lock(this);
    HMIListData* d = m_holder.GetData(idx);
    if (!d)
        return idx;
    char* copy = static_cast<char*>(malloc((size_t)len + 1));
    if (copy) {
        memcpy(copy, block, (size_t)len);
        copy[len] = 0;
        free(d->itemBlock);
        d->itemBlock = copy;
    }
    return idx;
}

bool CHMIListCtrl::DeleteItem(int row)
{
    bool redraw = false;
    {
        Lock lock(this);
        if (!m_holder.DeleteItem(row))
            return false;
        const int count = m_holder.GetCount();
        const int oldTop = m_nTop;
        // When the last grid has run out of rows, the page moves up by one to fill it. With 4
        // grids, top 6 and 10 rows, a deletion leaves 9 rows, row 6 + 4 - 1 = 9 is gone, and the
        // top becomes 5.
        if (m_nTop > 0 && !m_holder.GetData(m_nTop + m_nGridCount - 1))
            --m_nTop;
        if (m_nTop != oldTop) {
            m_shot.SetShotStartPos(m_nTop);
            redraw = true;
        } else if (row < m_nTop + m_nGridCount) {
            redraw = true;
        }
        if (count > 0) {
            // The selection stays with its row: with row 5 selected, deleting row 2 makes it 4.
            // The index is changed directly, so no selection event is fired here.
            if (m_nCurSel == row)
                m_nCurSel = -1;
            else if (m_nCurSel > row)
                --m_nCurSel;
            UpdateScrollRange();
        } else {
            m_nCurSel = -1;
            m_nRadioChecked = -1;
            if (m_pScroll)
                m_pScroll->SetScrollRange(0, 0, 0);
        }
        if (m_nRadioChecked == row)
            m_nRadioChecked = -1;
        else if (m_nRadioChecked > row)
            --m_nRadioChecked;
    }
    if (redraw)
        Redraw(nullptr, 0);
    return true;
}

void CHMIListCtrl::DeleteAll()
{
    {
        Lock lock(this);
        m_nTop = 0;
        m_holder.DeleteAll();
        if (m_pScroll) {
            m_pScroll->SetScrollRange(0, 0, 0);
            m_pScroll->ResetScroll();
        }
        m_nCurSel = -1;
        m_nRadioChecked = -1;
    }
    SetTopIdx(0);
}

bool CHMIListCtrl::SetSubItemText(int row, int col, const wchar_t* text)
{
    int r;
    {
        Lock lock(this);
        r = m_holder.SetSubItemText(row, col, text);
    }
    // The store answers with the row it wrote, or a negative number on failure; that answer, not
    // the argument, decides what is redrawn.
    if (r >= 0)
        RedrawRow(r);
    return r >= 0;
}

void CHMIListCtrl::SetSubItemIconIndex(int row, int col, int icon)
{
    if (m_holder.SetSubItemIconIndex(row, col, icon) >= 0)
        RedrawRow(row);
}

bool CHMIListCtrl::SetSubItemIconCellData(int row, int col, unsigned long value)
{
    const bool ok = m_holder.SetSubItemIconCellData(row, col, value);
    if (ok)
        RedrawRow(row);
    return ok;
}

void CHMIListCtrl::SetItemStatus(int row, int status)
{
    m_holder.SetItemStatus(row, status);
    RedrawRow(row);
}

void CHMIListCtrl::SetSubItemStatus(int row, int col, int status)
{
    m_holder.SetSubItemStatus(row, col, status);
    RedrawRow(row);
}

int CHMIListCtrl::GetSubItemStatus(int row, int col)
{
    return m_holder.GetSubItemStatus(row, col);
}

unsigned long CHMIListCtrl::GetSubItemIconCellData(int row, int col)
{
    return m_holder.GetSubItemIconCellData(row, col);
}

int CHMIListCtrl::GetSubItemIconIndex(int row, int col)
{
    HMIListData* d = m_holder.GetData(row);
    if (!d || !d->cells || col < 0 || col >= GetCellCount())
        return -1;
    // The index is read as 16 unsigned bits, so a stored -1 comes back as 65535, and a result of
    // -1 means that there is no such cell.
    return (unsigned short)d->cells[col].iconIndex;
}

bool CHMIListCtrl::GetItemText(int row, int col, wchar_t* out, size_t cap)
{
    if (!out || cap == 0)
        return false;
    out[0] = 0;
    Lock lock(this);
    HMIListData* d = m_holder.GetData(row);
    if (!d || !d->cells || col < 0 || col >= GetCellCount() || d->cells[col].kind != HMI_CELL_TEXT ||
        !d->cells[col].content)
        return false;
    const wchar_t* text = reinterpret_cast<const wchar_t*>(d->cells[col].content);
    const size_t n = wcslen(text);
    // Text that does not fit is cut but still terminated: with cap 4, "ABCDE" yields "ABC" and
    // false. False with an empty buffer can therefore mean no text, and false with text in it
    // means the text was cut.
    const size_t copy = n < cap ? n : cap - 1;
    memcpy(out, text, copy * sizeof(wchar_t));
    out[copy] = 0;
    return copy == n;
}

void CHMIListCtrl::SetItemData(int row, unsigned long data)
{
    if (HMIListData* d = m_holder.GetData(row))
        d->itemData = data;
}

unsigned long CHMIListCtrl::GetItemData(int row)
{
    HMIListData* d = m_holder.GetData(row);
    return d ? d->itemData : 0;
}

// Hands out the row's own block, not a copy, so the caller must not free it; null when the row or
// its block is absent.
void* CHMIListCtrl::GetItemData2(int row)
{
    HMIListData* d = m_holder.GetData(row);
    return d ? d->itemBlock : nullptr;
}

// Only stores the colour. No repaint is requested, so a row already on screen needs one from the
// caller.
void CHMIListCtrl::SetItemTextColor(int row, DWORD color)
{
    if (HMIListData* d = m_holder.GetData(row))
        d->textColor = color;
}

DWORD CHMIListCtrl::GetItemTextColor(int row)
{
    HMIListData* d = m_holder.GetData(row);
    return d ? d->textColor : 0;
}

int CHMIListCtrl::GetCount()
{
    return m_holder.GetCount();
}

int CHMIListCtrl::GetCellCount() const
{
    return m_pShotItem ? m_pShotItem->GetCellCount() : 0;
}

int CHMIListCtrl::HookSubItemCtrlObject(int row, int col, const CHMICtrlBase* ctrl)
{
    return m_holder.HookSubItemCtrlObject(row, col, ctrl);
}

CHMICtrlBase* CHMIListCtrl::GetSubItemHookedCtrlObject(int row, int col)
{
    return m_holder.GetSubItemHookedCtrlObject(row, col);
}

void CHMIListCtrl::SetCheckStyleColumnIdx(int i)
{
    if (m_pShotItem)
        m_pShotItem->SetCheckStyleColumnIdx(i);
}

void CHMIListCtrl::SetRadioStyleColumnIdx(int i)
{
    if (m_pShotItem)
        m_pShotItem->SetRadioStyleColumnIdx(i);
}

LISTOWNERDRAWPROC CHMIListCtrl::BindOwnerDrawProc(LISTOWNERDRAWPROC proc)
{
    return m_pShotItem ? m_pShotItem->BindOwnerDrawProc(proc) : nullptr;
}

void CHMIListCtrl::SetNoFocusStatus(bool on)
{
    if (m_pShotItem)
        m_pShotItem->SetNoFocusStatus(on);
}

void CHMIListCtrl::SetItemAutoCheck(int on)
{
    if (m_pShotItem)
        m_pShotItem->SetItemAutoCheck(on);
}

void CHMIListCtrl::SetCurSel(int row)
{
    // The old row goes back to normal before the new one is marked, so selecting the current row
    // again leaves it pressed.
    if (HMIListData* old = m_holder.GetData(m_nCurSel)) {
        old->status = HMI_STATUS_NORMAL;
        RedrawRow(m_nCurSel);
    }
    HMIListData* d = m_holder.GetData(row);
    if (d) {
        d->status = HMI_STATUS_PRESSED;
        SetTopIdx(row);
    }
    const int now = d ? row : -1;
    // SELCHANGE is fired only when the index really changes, after m_nCurSel has been updated, so
    // a handler that asks for the selection gets the new one. SETCURSEL follows on each call and
    // carries the row asked for, even one that does not exist.
    if (now != m_nCurSel) {
        m_nCurSel = now;
        FireEvent(CTRL_EVENT_SELCHANGE, (UINT)now, 0);
    }
    FireEvent(CTRL_EVENT_SETCURSEL, (UINT)row, 0);
}

int CHMIListCtrl::GetCurSel(int* cell) const
{
    if (cell)
        *cell = m_pShotItem ? m_pShotItem->GetClickedColumn() : -1;
    return m_nCurSel;
}

int CHMIListCtrl::GetCurHighLightItemIndex()
{
    const int n = m_holder.GetCount();
    for (int i = 0; i < n; ++i)
        if (m_holder.GetData(i)->status == HMI_STATUS_HIGHLIGHT)
            return i;
    return -1;
}

int CHMIListCtrl::CheckItem(int row, int check)
{
    HMIListData* d = m_holder.GetData(row);
    if (!d || !m_pShotItem)
        return 0;
    d->checked = check ? 1 : 0;
    RedrawRow(row);
    const int radio = m_pShotItem->GetRadioStyleColumnIdx();
    const int checkCol = m_pShotItem->GetCheckStyleColumnIdx();
    // Without a valid radio column the rows are independent, and the check column's icon simply
    // mirrors the checked flag. A valid radio column takes precedence, and the check column's icon
    // is then left alone.
    if (radio < 0 || radio >= GetCellCount()) {
        if (checkCol >= 0 && checkCol < GetCellCount())
            d->cells[checkCol].iconIndex = d->checked;
        return 1;
    }
    if (!check) {
        d->cells[radio].iconIndex = 0;
        return 1;
    }
    d->cells[radio].iconIndex = 1;
    // Checking a radio row unchecks the row that held the mark before. It also makes the row
    // current, so this path fires the events of SetCurSel.
    if (m_nRadioChecked != row)
        if (HMIListData* old = m_holder.GetData(m_nRadioChecked)) {
            old->checked = 0;
            old->cells[radio].iconIndex = 0;
            RedrawRow(m_nRadioChecked);
        }
    m_nRadioChecked = row;
    SetCurSel(row);
    return 1;
}

int CHMIListCtrl::IsItemChecked(int row)
{
    HMIListData* d = m_holder.GetData(row);
    return d ? d->checked : 0;
}

bool CHMIListCtrl::ExchangeItem(int a, int b, int redraw)
{
    HMIListData* da = m_holder.GetData(a);
    HMIListData* db = m_holder.GetData(b);
    if (!da || !db || !da->exchangeable || !db->exchangeable)
        return false;
    m_holder.SwapRows(a, b);
    // The selection and the radio mark follow the rows to their new places: with row 2 current,
    // swapping 2 and 5 makes 5 current. Both are up to date before the exchange event is fired.
    if (m_nCurSel == a)
        m_nCurSel = b;
    else if (m_nCurSel == b)
        m_nCurSel = a;
    if (m_nRadioChecked == a)
        m_nRadioChecked = b;
    else if (m_nRadioChecked == b)
        m_nRadioChecked = a;
    FireEvent(CTRL_EVENT_EXCHANGE, (UINT)a, b);
    if (redraw)
        Redraw(nullptr, 0);
    return true;
}

void CHMIListCtrl::SetItemExchangeStatus(int row, int flag)
{
    if (HMIListData* d = m_holder.GetData(row))
        d->exchangeable = (BYTE)(flag ? 1 : 0);
}

int CHMIListCtrl::Sort(HMILISTCOMPAREPROC compare)
{
    int r;
    {
        Lock lock(this);
        // The pressed status is kept in the row and would travel with it, so it is cleared while
        // m_nCurSel still leads to that row; after sorting, the index could name another.
        if (HMIListData* d = m_holder.GetData(m_nCurSel))
            d->status = HMI_STATUS_NORMAL;
        m_nCurSel = -1;
        r = m_holder.Sort(compare);
    }
    SetTopIdx(0);
    return r ? 1 : 0;
}

int CHMIListCtrl::Sort(int col, int numeric, int ascending)
{
    int r;
    {
        Lock lock(this);
        if (HMIListData* d = m_holder.GetData(m_nCurSel))
            d->status = HMI_STATUS_NORMAL;
        m_nCurSel = -1;
        r = m_holder.Sort(col, numeric, ascending);
    }
    SetTopIdx(0);
    return r ? 1 : 0;
}

void CHMIListCtrl::DrawListItem2Rect(int row, RECT& rc, XDC* xdc)
{
    if (!m_pShotItem || row < 0 || row > m_holder.GetCount())
        return;
    Lock lock(this);
    // The template is set up for the row and then drawn. Both steps share one lock, since painting
    // uses the same template for other rows.
    m_shot.Shot(row, rc, 0);
    m_pShotItem->DrawListItem2Rect(rc, xdc);
}

RECT CHMIListCtrl::GetSubItemRect(int grid, int col)
{
    RECT rc = {0, 0, 0, 0};
    if (!m_pShotItem || grid < 0 || grid >= m_nGridCount)
        return rc;
    CHMICtrlBase* cell = m_pShotItem->GetCell(col);
    if (!cell)
        return rc;
    // Cell rectangles are relative to the template, so the grid's corner is added: a cell at left
    // 40 in a grid at left 105 ends up at 145. The first argument is a place on the page, not a
    // row index.
    rc = cell->GetCtrlRect();
    RECT g = m_pGrids[grid].GetRect();
    OffsetRect(&rc, g.left, g.top);
    return rc;
}

int CHMIListCtrl::SetMatchKeyWord(const wchar_t* text, int col)
{
    if (!m_pShotItem)
        return -1;
    int r;
    {
        Lock lock(this);
        r = m_pShotItem->SetKeyword(text, col);
    }
    // Whatever the template answers, row 0 is made current and the page returns to the top, so
    // selection events are fired here as well.
    SetCurSel(0);
    SetTopIdx(0);
    return r;
}

// ---- painting ----

int CHMIListCtrl::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    if (!m_bRepaint || !IsVisible() || !m_nGridCount)
        return 0;
    Lock lock(this);
    RECT area = ps ? ps->rcPaint : m_rcCtrl;
    const int sx = ps ? ps->nOffsetX : 0, sy = ps ? ps->nOffsetY : 0;
    // The flag is cleared before drawing, so a repaint requested while the page is being drawn is
    // not wiped out at the end. The drawing order also matters: background, grids, sliding grids,
    // scroll bar, and the dragged row on top.
    m_bRepaint = 0;
    if (xdc)
        if (XBMP* img = GetImage(0))
            img->draw_X(xdc, area.left, area.top, sx, sy, area.right - area.left, area.bottom - area.top);
    tagUIPAINTSTRUCT clip = {area, sx, sy};
    for (int g = 0; g < m_nGridCount; ++g)
        m_pGrids[g].OnPaint(xdc, &clip);
    if (IsStyle(LIST_STYLE_SLIDE))
        for (int c = 0; c < m_nColumns; ++c)
            if (m_pSlideGrids[c].GetGridNo() != -2)
                m_pSlideGrids[c].OnPaint(xdc, &clip);
    if (m_pScroll) {
        RECT rs = m_pScroll->GetCtrlRect(), part;
        if (IntersectRect(&part, &rs, &area)) {
            // The offsets tell the bar how far into itself the painted part begins: a bar at left
            // 280 and an area starting at 290 give 10.
            tagUIPAINTSTRUCT sub = {part, part.left - rs.left, part.top - rs.top};
            m_pScroll->SetRePaintFlag(1);
            m_pScroll->OnPaint(xdc, &sub);
        }
    }
    // The dragged row is drawn only once the pointer has left the press point, so a plain press
    // shows no floating copy. The intersection only decides whether to draw; the row keeps its
    // full rectangle.
    if (m_bDragging && (m_ptDrag.x != m_ptPress.x || m_ptDrag.y != m_ptPress.y)) {
        RECT rd = m_dragGrid.GetRect();
        RECT rc;
        if (IntersectRect(&rc, &rd, &area)) {
            m_shot.Shot(m_nCurSel, rd, 0);
            if (m_pShotItem) {
                m_pShotItem->SetListRect(m_rcCtrl);
                m_pShotItem->DrawListItem2Rect(rd, xdc);
            }
        }
    }
    return 1;
}

// ---- geometry ----

int CHMIListCtrl::OnPositionChange(int dx, int dy)
{
    const int r = CHMICtrlContainer::OnPositionChange(dx, dy);
    // Grids are not child controls and hold rectangles of their own, so they are moved here after
    // the base class has done its part.
    for (int g = 0; g < m_nGridCount; ++g)
        m_pGrids[g].OffsetRect(dx, dy);
    return r;
}

void CHMIListCtrl::RelayoutFromGrid0()
{
    if (!m_nGridCount || !m_pShotItem)
        return;
    // The item size is taken from grid 0 and copied out first, because SetItemMetrics frees the
    // grids before it builds new ones.
    const RECT g0 = m_pGrids[0].GetRect();
    SetItemMetrics(g0.right - g0.left, g0.bottom - g0.top, m_pShotItem->GetItemOffsetX(),
                   m_pShotItem->GetItemOffsetY(), 0, 0, m_pShotItem->GetItemGapX(), m_pShotItem->GetItemGapY());
}

int CHMIListCtrl::OnSizeChange(const SIZE& oldSize, const SIZE& newSize)
{
    const int r = CHMICtrlContainer::OnSizeChange(oldSize, newSize);
    // The new layout has to come first, since the scroll range depends on the new column count.
    RelayoutFromGrid0();
    if (m_holder.GetCount() > 0) {
        UpdateScrollRange();
        // A taller page can show blank places after the last row. With one column, 10 rows, top 6
        // and now 6 grids, (6 + 6 - 10) / 1 = 2, so the top goes back one step to 5, and never
        // below 0.
        if (IsLastPage() && m_nItemPerPage > 0 &&
            (m_nGridCount + m_nTop - m_holder.GetCount()) / m_nItemPerPage > 0)
            SetTopIdx(std::max(m_nTop - m_nItemPerPage, 0));
    }
    return r;
}
