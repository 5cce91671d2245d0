// The drawn list: row data (CHMIDataHolder), the template row that paints any
// row (CHMIListShotItem), the slot-to-row mapper (CHMIListItemDynamicShot),
// the on-screen slots (CHMIItemGrid) and the list control (CHMIListCtrl).
// Painting and input run on the window's thread; other threads change rows
// only between AcquireCS and ReleaseCS, and the list paints under that lock.
#pragma once
#include <stddef.h>

#include <vector>

#include "page/CtrlContainer.h"
#include "ctrls/CtrlRect.h"

class CHMIListShotItem;
class CHMIListCtrl;
class CHMIScrollBarCtrl;

// kind decides how content is read and whether it must be freed, so the two change together.
// Overwriting a kind 1 cell without freeing its text loses the memory, and relabelling an icon
// cell as kind 1 would have a plain number used as a pointer.
struct HMIListCellData
{
    DWORD content;        // kind 1: owned text; kind 2: hooked control; kinds 0/3: icon value
    short iconIndex;      // caller's icon; the check and radio columns keep their 0/1 here
    BYTE kind;            // HMI_CELL_*
    BYTE status;          // HMI_STATUS_*
};

enum
{
    HMI_CELL_EMPTY = 0,
    HMI_CELL_TEXT = 1,
    HMI_CELL_CTRL = 2,
    HMI_CELL_ICON = 3,

    HMI_STATUS_NORMAL = 0,
    HMI_STATUS_PRESSED = 1,   // for rows: selected
    HMI_STATUS_DISABLED = 2,
    HMI_STATUS_HIGHLIGHT = 3,
    HMI_STATUS_HIDDEN = 4,
    HMI_STATUS_NONE = 5,      // GetSubItemStatus on a missing cell
};

// A plain struct, so assigning one record to another copies the pointers and leaves two owners of
// the same cells and block. Exchanging two whole records keeps one owner each; a true copy needs
// its own cells, texts and block.
struct HMIListData
{
    HMIListCellData* cells;   // owned, cell-count entries
    unsigned long itemData;
    void* itemBlock;          // owned (malloc), or null
    BYTE status;
    BYTE reserved;
    BYTE checked;
    // Nonzero lets a left press on the row start a drag, provided the list has dragging enabled;
    // OnLButtonDown reads it from the selected row.
    BYTE exchangeable;
    DWORD textColor;
};

typedef int (*HMILISTCOMPAREPROC)(const HMIListData*, const HMIListData*);
typedef void (*LISTOWNERDRAWPROC)(int index, CHMIListShotItem* row, void* block);

// Rows sit in one growable array with three sizes: m_nAlloc records allocated, m_nCount in use
// and, while a filter is on, m_nMatch rows that count as the list. Code that takes an index has to
// know which of the last two limits it.
class PALLIDOR_API CHMIDataHolder
{
public:
    CHMIDataHolder();
    ~CHMIDataHolder();
    CHMIDataHolder(const CHMIDataHolder&) = delete;
    // Deep copy: the rows, their texts and blocks are copied, so each holder
    // frees only its own storage.
    CHMIDataHolder& operator=(const CHMIDataHolder& other);

    void AttachShotItem(CHMIListShotItem* item) { m_pShotItem = item; }
    bool SpecifyBufSize(int n);
    // A growth step of 0 would never make room for another row, so 0 is stored as 1; a step of 50
    // stays 50.
    void SpecifyBufIncSize(unsigned step) { m_nIncSize = step ? step : 1; }
    int InsertData(unsigned long itemData, int pos);
    bool DeleteItem(int row);
    void DeleteAll();
    // While filtering this is the number of matches, otherwise the number of rows: with 100 rows
    // and 7 matches it gives 7, and GetRowCount still gives 100. OnKeyDown takes its limit from
    // here, so the key cursor stays within the matches.
    int GetCount() const { return m_bMatch ? m_nMatch : m_nCount; }
    int GetRowCount() const { return m_nCount; }
    int GetCapacity() const { return m_nAlloc; }
    int IsFiltering() const { return m_bMatch; }
    // Callers rely on null for an index without a row: PressRow and OnHMIGesture pass m_nCurSel
    // even when it is -1. The result is the holder's own record, not a copy, so a status written
    // through it lasts, and the pointer should not be kept while rows are inserted, deleted or
    // reordered.
    HMIListData* GetData(int row) const;
    int SetSubItemText(int row, int col, const wchar_t* text);
    int SetSubItemIconIndex(int row, int col, int icon);
    bool SetSubItemIconCellData(int row, int col, unsigned long value);
    unsigned long GetSubItemIconCellData(int row, int col) const;
    int HookSubItemCtrlObject(int row, int col, const CHMICtrlBase* ctrl);
    CHMICtrlBase* GetSubItemHookedCtrlObject(int row, int col) const;
    void SetItemStatus(int row, int status);
    void SetSubItemStatus(int row, int col, int status);
    int GetSubItemStatus(int row, int col) const;
    int Sort(HMILISTCOMPAREPROC compare);
    int Sort(int col, int numeric, int ascending);
    int MatchKeyword(int mode);
    // Swaps two row records (indices against the full row count).
    bool SwapRows(int a, int b);

    // The numeric sort key of a text: thousandths, with "KM" and "MILE" units.
    static int NumericKey(const wchar_t* text);

private:
    int CellCount() const;
    HMIListCellData* Cell(int row, int col, bool visibleOnly) const;
    void FreeRow(HMIListData& row);
    bool CopyFrom(const CHMIDataHolder& other);

    int m_nCount;
    HMIListData* m_pRows;        // owned, m_nAlloc entries
    int m_nMatch;
    int m_bMatch;
    int m_nAlloc;
    unsigned m_nIncSize;
    CHMIListShotItem* m_pShotItem;   // not owned
};

// One instance serves all rows: BindData gives it a row record, a rectangle and an index, and the
// paint or input call that follows works on that row. There is room for one bound row at a time,
// so binding another replaces it.
class PALLIDOR_API CHMIListShotItem : public CHMICtrlContainer
{
public:
    struct ColumnStatus
    {
        int column;
        int value;
        int visible;
    };

    CHMIListShotItem();
    virtual ~CHMIListShotItem();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual int GetCtrlType() const;
    virtual CHMICtrlBase* HitTest(POINT& pt, int deep);
    virtual int OnLButtonDblClk(int flags, const POINT& pt);
    virtual int OnRButtonDown(int flags, const POINT& pt);
    virtual int OnRButtonUp(int flags, const POINT& pt);
    virtual int OnPositionChange(int dx, int dy);
    virtual CHMICtrlBase* InsertCtrl(CHMICtrlBase* ctrl);
    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    using CHMICtrlContainer::OnHMIEvent;

    void SetCellCount(int n);
    int GetCellCount() const { return m_nCellCount; }
    // Cells are reached by child index, but the limit is m_nCellCount and not the number of
    // children, so a child beyond the cells is not returned as one. An index such as -1 gives
    // null.
    CHMICtrlBase* GetCell(int i) const { return i >= 0 && i < m_nCellCount ? GetCtrlByIndex(i) : nullptr; }
    void SetCheckStyleColumnIdx(int i) { m_nCheckCol = i; }
    int GetCheckStyleColumnIdx() const { return m_nCheckCol; }
    void SetRadioStyleColumnIdx(int i) { m_nRadioCol = i; }
    int GetRadioStyleColumnIdx() const { return m_nRadioCol; }
    void SetItemOffset(int x, int y) { m_nOffsetX = x; m_nOffsetY = y; }
    int GetItemOffsetX() const { return m_nOffsetX; }
    int GetItemOffsetY() const { return m_nOffsetY; }
    void SetItemGap(int x, int y) { m_nGapX = x; m_nGapY = y; }
    int GetItemGapX() const { return m_nGapX; }
    int GetItemGapY() const { return m_nGapY; }
    void SetNoFocusStatus(bool on) { m_bNoFocusStatus = on ? 1 : 0; }
    void SetItemAutoCheck(int on) { m_bAutoCheck = on; }
    void SetListRect(RECT rc) { m_rcList = rc; }
    void AttachDataHolder(CHMIDataHolder* holder) { m_pHolder = holder; }
    LISTOWNERDRAWPROC BindOwnerDrawProc(LISTOWNERDRAWPROC proc);
    void BindData(const HMIListData* data, const RECT& rc, int index);
    int SetKeyword(const wchar_t* text, int col);
    const wchar_t* GetKeyword() const { return m_szKeyword; }
    int GetKeywordColumn() const { return m_nKeywordCol; }
    bool SetSubItemText(int row, int col, const wchar_t* text);
    void SetItemStatus(int row, int status);
    void SetSubItemStatus(int row, int col, int status);
    bool IsItemHighlight() const { return m_pBound && m_pBound->status == HMI_STATUS_HIGHLIGHT; }
    int GetFitSize(XDC* xdc, int col);
    void DrawListItem2Rect(RECT& rc, XDC* xdc);
    void MakeRevolvingExtra(CHMICtrlBase* cell, const RECT& rc, int show);
    void RecoverDefSyncMode();
    // x in the row's own coordinates (the header's, which scrolls with it).
    void RelocateChildSyncMode(long x);
    void SetColumnStatus_Start();
    void SetColumnStatus(int col, int value, int visible);
    void SetColumnStatus_End();
    int HasColumnStatus() const { return m_bColumnStatus; }
    // Visible through the column status (true without one).
    bool IsColumnShown(int col) const;

    int GetClickedColumn() const;
    void ResetClickedColumn();
    void SetHScrollOffset(long dx);
    long GetHScrollOffset() const { return m_nHScroll; }
    int GetBoundIndex() const { return m_nBoundIndex; }
    const HMIListData* GetBoundData() const { return m_pBound; }
    void ClearRevolvingActive() { m_bRevolvingActive = 0; }
    CHMICtrlLable* GetRevolvingLabel() const { return m_pRevolve; }

protected:
    int BindCellState(int i, DWORD* saved);
    void UnbindCellState(int i, DWORD saved);
    POINT ToTemplate(const POINT& pt) const;
    int OfferCells(int kind, int flags, const POINT& pt);
    void ApplyPaintState(int i, CHMICtrlBase* cell, const HMIListCellData& cd);

    int m_nCheckCol;
    int m_nRadioCol;
    int m_nCellCount;
    const HMIListData* m_pBound;   // valid for one paint or input call
    RECT m_rcBound;
    int m_nBoundIndex;
    int m_bBound;
    int m_nKeywordCol;
    // Room for 31 characters and the terminator.
    wchar_t m_szKeyword[32];
    int m_nClickedCol;
    CHMIDataHolder* m_pHolder;     // not owned
    int m_nOffsetX, m_nOffsetY, m_nGapX, m_nGapY;
    LISTOWNERDRAWPROC m_pOwnerDraw;
    int m_bNoFocusStatus;
    CHMICtrlLable* m_pRevolve;     // owned
    RECT m_rcList;
    long m_nHScroll;
    int m_bAutoCheck;
    int m_bRevolvingActive;
    int m_bColumnStatus;
    std::vector<ColumnStatus> m_status;         // in the order given
    std::vector<ColumnStatus> m_statusSorted;   // by column
};

// What ties a slot to a row is m_nStart: with a start of 20, slot 3 shows row 23, and after a move
// to 30 the same slot shows row 33. The slots themselves keep their numbers.
class PALLIDOR_API CHMIListItemDynamicShot
{
public:
    CHMIListItemDynamicShot() : m_pHolder(nullptr), m_pShotItem(nullptr), m_nStart(0), m_nPerPage(0) {}
    CHMIListItemDynamicShot& operator=(const CHMIListItemDynamicShot& o);
    void AttachDataHolder(CHMIDataHolder* h) { m_pHolder = h; }
    void AttachShotItem(CHMIListShotItem* s) { m_pShotItem = s; }
    CHMIListShotItem* GetShotItem() const { return m_pShotItem; }
    void SetNumPerPage(int n) { m_nPerPage = n; }
    void SetShotStartPos(int pos) { m_nStart = pos; }
    int GetShotStartPos() const { return m_nStart; }
    // Not checked against the row count. With 25 rows, 10 slots and a start of 20, slot 7 gives
    // row 27, which does not exist, so a caller must look the row up with GetData before relying
    // on it.
    int ConvGridNO2ItemIndex(int grid) const { return grid + m_nStart; }
    int ConvItemIndex2GridNO(int item) const
    {
        // The page is half open: with a start of 20 and 10 slots, row 20 gives slot 0, row 29
        // gives slot 9, and rows 19 and 30 give -1.
        return (item < m_nStart || item >= m_nStart + m_nPerPage) ? -1 : item - m_nStart;
    }
    CHMIListShotItem* Shot(int index, const RECT& rc, int relative);

private:
    CHMIDataHolder* m_pHolder;
    CHMIListShotItem* m_pShotItem;
    int m_nStart;
    int m_nPerPage;
};

// A slot stores its number and rectangle but no row; the row is worked out through the mapper when
// asked for. During a drag the list moves the rectangle of a copy, m_dragGrid, so the pressed slot
// stays where the layout put it.
class PALLIDOR_API CHMIItemGrid
{
public:
    CHMIItemGrid() : m_pShot(nullptr), m_nGridNo(0), m_pList(nullptr) { SetRectEmpty(&m_rc); }
    CHMIItemGrid& operator=(const CHMIItemGrid& o);
    void AttachDynamicShot(CHMIListItemDynamicShot* shot, int gridNo, const RECT& rc)
    {
        m_pShot = shot;
        m_nGridNo = gridNo;
        m_rc = rc;
    }
    void AttachList(CHMIListCtrl* list) { m_pList = list; }
    // Without a mapper the slot number is the row index. With one, the answer follows the mapper's
    // current start, so the same slot can name another row after paging.
    int GetItemIndex() const { return m_pShot ? m_pShot->ConvGridNO2ItemIndex(m_nGridNo) : m_nGridNo; }
    int GetGridNo() const { return m_nGridNo; }
    void SetGridNo(int n) { m_nGridNo = n; }
    RECT GetRect() const { return m_rc; }
    void SetRect(const RECT& rc) { m_rc = rc; }
    // The :: is needed: the member has the same name and would hide the Windows function, and its
    // two parameters do not fit this call.
    void OffsetRect(int dx, int dy) { ::OffsetRect(&m_rc, dx, dy); }
    void Redraw();
    int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    int OnLButtonDown(int flags, const POINT& pt);
    int OnLButtonDblClk(int flags, const POINT& pt);
    int OnLButtonUp(int flags, const POINT& pt);
    int OnRButtonDown(int flags, const POINT& pt);
    int OnRButtonUp(int flags, const POINT& pt);
    int OnMouseMove(int flags, const POINT& pt);
    int GetFitSize(XDC* xdc, int col);

private:
    CHMIListShotItem* Bind();
    int Forward(int (CHMIListShotItem::*fn)(int, const POINT&), int flags, const POINT& pt, bool redraw);

    CHMIListItemDynamicShot* m_pShot;
    RECT m_rc;
    int m_nGridNo;
    CHMIListCtrl* m_pList;
};

enum
{
    LIST_ID_SCROLL = 1,
    LIST_ID_SHOTITEM = 2,
    LIST_STYLE_SLIDE = 0x100,
    LIST_STYLE_STRIPED = 0x200,
    // The two timer IDs have to differ, because setting a timer with an ID already in use on the
    // same window replaces the running one.
    LIST_PAGING_TIMER_ID = 1290,
    LIST_PAGING_PAUSE_TIMER_ID = 1291,
    LIST_PAGING_PERIOD = 50,
    LIST_PAGING_PAUSE = 800,
    SHOT_STYLE_CHECKCELLONLY = 0x400,
    SHOT_REVOLVE_ID = 255,
};

// Rows live in m_holder, slots in m_pGrids and the link between them in m_shot, with m_pShotItem
// as the single row template. The selection is held twice, as m_nCurSel and as the status of that
// row's record, so code that changes one must bring the other into line, as PressRow does for the
// row it leaves.
class PALLIDOR_API CHMIListCtrl : public CHMICtrlContainer
{
public:
    CHMIListCtrl();
    virtual ~CHMIListCtrl();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual int GetCtrlType() const;
    virtual int SetExStyle(DWORD bits, int set, int redraw);
    virtual int OnLButtonDblClk(int flags, const POINT& pt);
    virtual int OnRButtonDown(int flags, const POINT& pt);
    virtual int OnRButtonUp(int flags, const POINT& pt);
    virtual int OnMouseWheel(UINT flags, short delta, const POINT& pt);
    virtual int OnKeyDown(int key, int repeat, int keyFlags);
    virtual int OnPositionChange(int dx, int dy);
    virtual int OnSizeChange(const SIZE& oldSize, const SIZE& newSize);
    virtual CHMICtrlBase* InsertCtrl(CHMICtrlBase* ctrl);
    virtual void RemoveCtrl(CHMICtrlBase* ctrl);
    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    using CHMICtrlContainer::OnHMIEvent;
    virtual int OnHMIGesture(UINT valid, UINT code, LONG valid2);
    virtual bool SetItemMetrics(int itemWidth, int itemHeight, int marginLeft, int marginTop, int marginRight,
                                int marginBottom, int gapX, int gapY);

    int InsertData(unsigned long itemData, int pos);
    int InsertItem(const void* block, int len, int pos);
    virtual bool DeleteItem(int row);
    virtual void DeleteAll();
    bool SetSubItemText(int row, int col, const wchar_t* text);
    void SetSubItemIconIndex(int row, int col, int icon);
    bool SetSubItemIconCellData(int row, int col, unsigned long value);
    void SetItemStatus(int row, int status);
    void SetSubItemStatus(int row, int col, int status);
    int GetSubItemStatus(int row, int col);
    unsigned long GetSubItemIconCellData(int row, int col);
    int GetSubItemIconIndex(int row, int col);
    // Copies a text cell into out, which holds cap characters with the
    // terminator; false for other kinds, bad indices or a text that does not
    // fit (out then holds as much as fits, terminated).
    bool GetItemText(int row, int col, wchar_t* out, size_t cap);
    void SetItemData(int row, unsigned long data);
    unsigned long GetItemData(int row);
    void* GetItemData2(int row);
    void* GetUserData(int row) { return GetItemData2(row); }
    void* GetCurSelUserData() { return GetItemData2(m_nCurSel); }
    int GetCount();
    int GetCellCount() const;
    void SetCurSel(int row);
    int GetCurSel(int* cell = nullptr) const;
    int GetCurHighLightItemIndex();
    int CheckItem(int row, int check);
    int IsItemChecked(int row);
    bool ExchangeItem(int a, int b, int redraw);
    void SetItemExchangeStatus(int row, int flag);
    int Sort(HMILISTCOMPAREPROC compare);
    int Sort(int col, int numeric, int ascending);
    void DrawListItem2Rect(int row, RECT& rc, XDC* xdc);
    RECT GetSubItemRect(int grid, int col);
    LISTOWNERDRAWPROC BindOwnerDrawProc(LISTOWNERDRAWPROC proc);
    void SetNoFocusStatus(bool on);
    void SetItemAutoCheck(int on);

    void SetScrollItem(int n);
    int SetTopIdx(int row);
    int GetTopIdx() const { return m_nTop; }
    // Looks at the mapper's start and not at m_nTop: the first page is the one whose slot 0 shows
    // row 0.
    int IsFirstPage() const { return m_shot.GetShotStartPos() == 0; }
    int IsLastPage();
    int GetCurPageNum() const;
    int GetTotalPageNum() const;
    int PageUp(int n);
    int PageDown(int n);
    int GoToPage(int page);
    void StopPage();
    void SetScrollSleep(unsigned ms) { m_nScrollSleep = ms; }
    void SetScrollInterval(int n) { m_nScrollInterval = n; }
    int GetScrollInterval() const { return m_nScrollInterval; }
    int GetColumnNum() const { return m_nColumns; }
    int GetItemPerPage() const { return m_nItemPerPage; }
    int GetGridCount() const { return m_nGridCount; }
    void EnableDrag(int on) { m_bDragEnable = on; }
    int IsDragEnabled() const { return m_bDragEnable; }
    int IsDragging() const { return m_bDragging; }
    // When on, OnLButtonUp moves the dragged row itself before it fires CTRL_EVENT_RELEASEPOINT.
    // When off, only the event is sent, and a handler that wants the move can call DoDragResult
    // with the target row it receives.
    void SetDragImmediateResult(int on) { m_bDragImmediate = on; }
    void DoDragResult(int target, int grid);
    // After a press on a row this is the 1 or 2 that the slot's handler returned. It is set after
    // CTRL_EVENT_SELCHANGE and before the button-down event, so a SELCHANGE handler still reads 0.
    int GetHitTest() const { return m_nHitTest; }
    void InitCS();
    void DeleteCS();
    // The lock is a Windows critical section, which the thread that holds it can enter again;
    // PressRow relies on this when it calls OfferGrids. Each entry needs a release of its own.
    void AcquireCS();
    void ReleaseCS();
    int SetMatchKeyWord(const wchar_t* text, int col);
    int Scroll(int delta);

    CHMIScrollBarCtrl* GetScrollBar() const { return m_pScroll; }
    CHMIListShotItem* GetShotItem() const { return m_pShotItem; }
    CHMIDataHolder* GetDataHolder() { return &m_holder; }
    const CHMIItemGrid* GetGrid(int i) const { return i >= 0 && i < m_nGridCount ? &m_pGrids[i] : nullptr; }
    void RedrawGridRect(const RECT& rc);
    // True while presses are swallowed after a paging run (library-wide).
    static int IsClickAllowed();
    static int IsPaging();

protected:
    int GetCheckedRadioIdx() const;
    bool SpecifyBufSize(int n) { return m_holder.SpecifyBufSize(n); }
    void SpecifyBufIncSize(unsigned n) { m_holder.SpecifyBufIncSize(n); }
    void ClearItemMetrics();
    void SetColumnCount(int n);
    int HookSubItemCtrlObject(int row, int col, const CHMICtrlBase* ctrl);
    CHMICtrlBase* GetSubItemHookedCtrlObject(int row, int col);
    void SetCheckStyleColumnIdx(int i);
    void SetRadioStyleColumnIdx(int i);
    HMIListData* GetCurSelData() { return m_holder.GetData(m_nCurSel); }
    HMIListData* GetData(int row) { return m_holder.GetData(row); }
    void SetItemTextColor(int row, DWORD color);
    DWORD GetItemTextColor(int row);

    void UpdateScrollRange();
    void RedrawRow(int row);
    void OnPageEvent(_CTRL_EVENT event);
    void RelayoutFromGrid0();
    void ClearHighlight(int row);
    // Offers a press to the grids in turn (fn) until one answers 1..maxResult,
    // under the list's lock; that answer, *grid its grid, or 0 and -1.
    int OfferGrids(int (CHMIItemGrid::*fn)(int, const POINT&), int flags, const POINT& pt, int maxResult, int* grid);
    // OfferGrids for a button going down on a row (answers 1 or 2): the row
    // becomes the selection, the old one drawn normal again; *changed says
    // whether it moved.
    // n pages towards the end (forward) or the start: the first at once, the
    // rest by the paging timer; 0 when the list is already at that end.
    int StepPages(int forward, int n);
    int PressRow(int (CHMIItemGrid::*fn)(int, const POINT&), int flags, const POINT& pt, int* grid, bool* changed);
    static void StartPaging(CHMIListCtrl* list, int forward, int pages);
    // A Windows timer callback gets no object pointer, so it has to be static, and the list being
    // paged has to be found through shared state.
    static void CALLBACK PagingProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
    static void CALLBACK PauseProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);

    CRITICAL_SECTION* m_pCS;          // owned
    CHMIScrollBarCtrl* m_pScroll;     // child ID 1
    CHMIListShotItem* m_pShotItem;    // child ID 2
    int m_nTop;
    // -1 when nothing is selected, as OnHMIGesture leaves it after paging.
    int m_nCurSel;
    int m_nRadioChecked;
    int m_nItemPerPage;
    // Can be 0, so code that reads the first or the last slot tests it beforehand.
    int m_nGridCount;
    // Number of list items side by side, not of cells in a row. The up and down keys step by it,
    // so with 3 columns down goes from row 4 to row 7; left and right are used by the list only
    // when it is above 1.
    int m_nColumns;
    unsigned m_nScrollSleep;
    int m_nScrollInterval;
    int m_bDragEnable;
    int m_bDragging;
    // The last point seen during a drag, moved along with each step. m_ptPress stays at the press,
    // and a click is reported only when the release is at exactly that point.
    POINT m_ptDrag;
    POINT m_ptPress;
    CHMIItemGrid m_dragGrid;
    int m_bDragImmediate;
    CHMIItemGrid* m_pGrids;           // owned, m_nGridCount
    CHMIItemGrid* m_pSlideGrids;      // owned, m_nColumns
    CHMIListItemDynamicShot m_shot;
    CHMIDataHolder m_holder;
    int m_nHitTest;
    // Cleared by a press and set by a gesture, so that the release ending a swipe is not reported
    // as a click.
    int m_bMoved;
    int m_nMarginLeft, m_nMarginTop, m_nMarginRight, m_nMarginBottom;
    int m_nGapX, m_nGapY;
};
