// Row store, template row, slot mapper and slots of the drawn list.
#include "ctrls/ListCtrl.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "ctrls/CtrlBtn.h"

namespace {

// A null pointer is accepted and left alone.
void UpperInPlace(wchar_t* s)
{
    for (; s && *s; ++s)
        *s = (wchar_t)towupper(*s);
}

// True when the upper-cased text contains the (already upper-cased) keyword.
bool ContainsUpper(const wchar_t* text, const wchar_t* keyword)
{
    if (!text || !keyword)
        return false;
    // Works on a copy, so the cell keeps its own spelling. An empty keyword is found in every
    // text.
    std::wstring t(text);
    for (auto& c : t)
        c = (wchar_t)towupper(c);
    return wcsstr(t.c_str(), keyword) != nullptr;
}

// For text cells content holds a string pointer; for other kinds it is an icon value or a control
// pointer, so those give an empty string instead.
const wchar_t* CellText(const HMIListCellData& c)
{
    return c.kind == HMI_CELL_TEXT && c.content ? reinterpret_cast<const wchar_t*>(c.content) : L"";
}

// Only text belongs to the cell. Icon values and hooked controls are left untouched. The cell ends
// up empty, so a second call does nothing.
void FreeCellText(HMIListCellData& c)
{
    if (c.kind == HMI_CELL_TEXT && c.content)
        free(reinterpret_cast<void*>(c.content));
    if (c.kind == HMI_CELL_TEXT) {
        c.content = 0;
        c.kind = HMI_CELL_EMPTY;
    }
}

}  // namespace

// ---- CHMIDataHolder ----

CHMIDataHolder::CHMIDataHolder()
    : m_nCount(0), m_pRows(nullptr), m_nMatch(0), m_bMatch(0), m_nAlloc(0), m_nIncSize(100), m_pShotItem(nullptr)
{
}

// Freeing rows asks the template row for its cell count, so m_pShotItem must still exist when the
// store is destroyed.
CHMIDataHolder::~CHMIDataHolder()
{
    DeleteAll();
    free(m_pRows);
}

CHMIDataHolder& CHMIDataHolder::operator=(const CHMIDataHolder& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

// Makes a deep copy of texts and item blocks, while the template row and hooked controls are
// shared by pointer. The source must be another store, because the own rows are deleted first. If
// the row array cannot be allocated, the result is false and this store stays empty.
bool CHMIDataHolder::CopyFrom(const CHMIDataHolder& o)
{
    // Has to come before m_pShotItem is replaced, since the old rows are freed using the old
    // template's cell count.
    DeleteAll();
    m_pShotItem = o.m_pShotItem;
    m_nIncSize = o.m_nIncSize;
    const int cells = o.m_pShotItem ? o.m_pShotItem->GetCellCount() : 0;
    if (o.m_nAlloc > m_nAlloc) {
        HMIListData* rows = static_cast<HMIListData*>(calloc((size_t)o.m_nAlloc, sizeof(HMIListData)));
        if (!rows)
            return false;
        free(m_pRows);
        m_pRows = rows;
        m_nAlloc = o.m_nAlloc;
    }
    for (int r = 0; r < o.m_nCount; ++r) {
        HMIListData& d = m_pRows[r];
        // Takes over the plain fields; the cell and block pointers copied with them still belong
        // to the source and are replaced below.
        d = o.m_pRows[r];
        // At least one cell is requested, so a template without cells does not lead to a zero-size
        // allocation.
        d.cells = static_cast<HMIListCellData*>(calloc((size_t)(cells > 0 ? cells : 1), sizeof(HMIListCellData)));
        if (o.m_pRows[r].cells && d.cells)
            for (int c = 0; c < cells; ++c) {
                d.cells[c] = o.m_pRows[r].cells[c];
                // Each store frees its own texts, so the string must be duplicated.
                if (d.cells[c].kind == HMI_CELL_TEXT && d.cells[c].content)
                    d.cells[c].content = (DWORD)(UINT_PTR)_wcsdup(reinterpret_cast<const wchar_t*>(d.cells[c].content));
            }
        d.itemBlock = nullptr;
        if (o.m_pRows[r].itemBlock) {
            // Blocks carry their length only implicitly: copy up to and with the terminator added at insertion.
            size_t n = _msize(o.m_pRows[r].itemBlock);
            if (void* b = malloc(n)) {
                memcpy(b, o.m_pRows[r].itemBlock, n);
                d.itemBlock = b;
            }
        }
        m_nCount = r + 1;
    }
    m_nMatch = o.m_nMatch;
    m_bMatch = o.m_bMatch;
    return true;
}

int CHMIDataHolder::CellCount() const
{
    return m_pShotItem ? m_pShotItem->GetCellCount() : 0;
}

// Existing rows are dropped even when the buffer is already large enough. The buffer does not
// shrink: asking for 50 with 200 allocated keeps the 200.
bool CHMIDataHolder::SpecifyBufSize(int n)
{
    DeleteAll();
    if (n < m_nAlloc || n <= 0)
        return true;
    HMIListData* rows = static_cast<HMIListData*>(calloc((size_t)n, sizeof(HMIListData)));
    if (!rows)
        return false;
    free(m_pRows);
    m_pRows = rows;
    m_nAlloc = n;
    return true;
}

// Returns the index of the new row, or -1 with the stored rows unchanged. A negative pos, or one
// past the end, appends.
int CHMIDataHolder::InsertData(unsigned long itemData, int pos)
{
    if (!m_pShotItem)
        return -1;
    const int cells = CellCount();
    // Allocated before the array grows, so a failure at either step can be undone without touching
    // the existing rows.
    HMIListCellData* row = static_cast<HMIListCellData*>(calloc((size_t)(cells > 0 ? cells : 1), sizeof(HMIListCellData)));
    if (!row)
        return -1;
    if (m_nCount >= m_nAlloc) {
        // Grows by a fixed step: a full buffer of 100 with m_nIncSize 100 becomes 200. The sum is
        // made in 64 bits so that it cannot wrap before the size test.
        const long long want = (long long)m_nAlloc + m_nIncSize;
        HMIListData* grown = want < 0x7FFFFFFF / (long long)sizeof(HMIListData)
                                 ? static_cast<HMIListData*>(calloc((size_t)want, sizeof(HMIListData)))
                                 : nullptr;
        if (!grown) {
            free(row);
            return -1;
        }
        // The row structs move with their pointers, so only the old array is freed, not what its
        // rows point to.
        if (m_nCount)
            memcpy(grown, m_pRows, sizeof(HMIListData) * (size_t)m_nCount);
        free(m_pRows);
        m_pRows = grown;
        m_nAlloc = (int)want;
    }
    if (pos < 0 || pos > m_nCount)
        pos = m_nCount;
    else if (pos < m_nCount)
        memmove(&m_pRows[pos + 1], &m_pRows[pos], sizeof(HMIListData) * (size_t)(m_nCount - pos));
    // Without a column list, the template cell's visibility and enabled state become the new
    // cell's first status, with hidden tested before disabled. With a column list, the cells start
    // as normal, because IsColumnShown decides about visibility.
    const bool columnStatus = m_pShotItem->HasColumnStatus() != 0;
    for (int c = 0; c < cells; ++c) {
        BYTE st = HMI_STATUS_NORMAL;
        CHMICtrlBase* cell = m_pShotItem->GetCell(c);
        if (!columnStatus && cell) {
            if (!cell->IsVisible())
                st = HMI_STATUS_HIDDEN;
            else if (!cell->IsEnable())
                st = HMI_STATUS_DISABLED;
        }
        row[c].status = st;
    }
    // After the shift this slot can still hold the pointers of the row that moved down, so the
    // fields are overwritten and not freed.
    HMIListData& d = m_pRows[pos];
    d.cells = row;
    d.itemData = itemData;
    d.itemBlock = nullptr;
    d.status = 0;
    d.reserved = 0;
    d.checked = 0;
    d.textColor = 0;
    d.exchangeable = 1;
    ++m_nCount;
    return pos;
}

// The number of cells comes from the template row, so its cell count must not change while rows
// are stored. Hooked controls are not deleted.
void CHMIDataHolder::FreeRow(HMIListData& d)
{
    if (d.cells) {
        const int cells = CellCount();
        for (int c = 0; c < cells; ++c)
            FreeCellText(d.cells[c]);
        free(d.cells);
    }
    free(d.itemBlock);
    memset(&d, 0, sizeof(d));
}

bool CHMIDataHolder::DeleteItem(int row)
{
    if (row < 0 || row >= m_nCount)
        return false;
    FreeRow(m_pRows[row]);
    if (row < m_nCount - 1)
        memmove(&m_pRows[row], &m_pRows[row + 1], sizeof(HMIListData) * (size_t)(m_nCount - row - 1));
    // The shift leaves a second copy of the last row's pointers here; clearing it keeps them from
    // having two owners.
    memset(&m_pRows[m_nCount - 1], 0, sizeof(HMIListData));
    --m_nCount;
    // While a filter is active, the matching rows fill the indexes from 0 to m_nMatch - 1, so
    // deleting one of them shortens that block.
    if (m_bMatch && row < m_nMatch)
        --m_nMatch;
    return true;
}

// Also switches the filter off; the row array itself is kept for reuse.
void CHMIDataHolder::DeleteAll()
{
    for (int r = 0; r < m_nCount; ++r)
        FreeRow(m_pRows[r]);
    m_nCount = 0;
    m_nMatch = 0;
    m_bMatch = 0;
}

HMIListData* CHMIDataHolder::GetData(int row) const
{
    return row >= 0 && row < GetCount() ? &m_pRows[row] : nullptr;
}

// visibleOnly limits the row by GetCount(). The text, icon and control setters pass false and
// reach every stored row, while the status methods pass true.
HMIListCellData* CHMIDataHolder::Cell(int row, int col, bool visibleOnly) const
{
    const int limit = visibleOnly ? GetCount() : m_nCount;
    if (row < 0 || row >= limit || col < 0 || col >= CellCount() || !m_pRows[row].cells)
        return nullptr;
    return &m_pRows[row].cells[col];
}

// Returns the row's index after the call, which can differ from the one passed in while a filter
// is active, so callers must go on with the returned value. A null text is stored as an empty
// string; -1 means a bad position or no memory.
int CHMIDataHolder::SetSubItemText(int row, int col, const wchar_t* text)
{
    HMIListCellData* c = Cell(row, col, false);
    if (!c)
        return -1;
    FreeCellText(*c);
    // Forgets a hooked control without deleting it, as the cell does not own it.
    if (c->kind == HMI_CELL_CTRL)
        c->content = 0;
    wchar_t* copy = _wcsdup(text ? text : L"");
    if (!copy) {
        c->kind = HMI_CELL_EMPTY;
        return -1;
    }
    c->content = (DWORD)(UINT_PTR)copy;
    c->kind = HMI_CELL_TEXT;
    if (!m_bMatch)
        return row;
    // Re-file the row against the active keyword.
    const wchar_t* kw = m_pShotItem ? m_pShotItem->GetKeyword() : L"";
    const bool match = text && wcsstr(text, kw) != nullptr;
    if (match) {
        // A row that now matches joins the end of the matching block: with m_nMatch 3, row 7
        // changes places with row 3, m_nMatch becomes 4 and 3 is returned.
        if (row >= m_nMatch) {
            std::swap(m_pRows[row], m_pRows[m_nMatch]);
            row = m_nMatch++;
        }
    } else if (row < m_nMatch) {
        // A row that no longer matches leaves the block, and the other matches keep their order.
        // With m_nMatch 4 and row 1, rows 2 and 3 move up, the row lands at 3, and m_nMatch
        // becomes 3.
        HMIListData keep = m_pRows[row];
        memmove(&m_pRows[row], &m_pRows[row + 1], sizeof(HMIListData) * (size_t)(m_nMatch - 1 - row));
        m_pRows[m_nMatch - 1] = keep;
        row = --m_nMatch;
    }
    return row;
}

int CHMIDataHolder::SetSubItemIconIndex(int row, int col, int icon)
{
    HMIListCellData* c = Cell(row, col, false);
    if (!c)
        return -1;
    // The icon index has its own field beside content, so a text cell can carry an icon and keep
    // its text.
    c->iconIndex = (short)icon;
    if (c->kind == HMI_CELL_EMPTY)
        c->kind = HMI_CELL_ICON;
    return row;
}

bool CHMIDataHolder::SetSubItemIconCellData(int row, int col, unsigned long value)
{
    HMIListCellData* c = Cell(row, col, false);
    // In text and control cells content is a pointer, and overwriting it with a number would lose
    // it, so those cells are refused.
    if (!c || (c->kind != HMI_CELL_EMPTY && c->kind != HMI_CELL_ICON))
        return false;
    c->content = value;
    c->kind = HMI_CELL_ICON;
    return true;
}

unsigned long CHMIDataHolder::GetSubItemIconCellData(int row, int col) const
{
    HMIListCellData* c = Cell(row, col, false);
    // Gives 0 for text and control cells so that a pointer is not handed out as a value.
    return c && (c->kind == HMI_CELL_EMPTY || c->kind == HMI_CELL_ICON) ? c->content : 0;
}

// Only the pointer is stored, so the control must live for as long as it is hooked. A null ctrl
// empties the cell. Hooking disables the control, and unhooking does not enable it again.
int CHMIDataHolder::HookSubItemCtrlObject(int row, int col, const CHMICtrlBase* ctrl)
{
    HMIListCellData* c = Cell(row, col, false);
    if (!c)
        return -1;
    FreeCellText(*c);
    c->content = (DWORD)(UINT_PTR)ctrl;
    c->kind = ctrl ? HMI_CELL_CTRL : HMI_CELL_EMPTY;
    if (ctrl)
        const_cast<CHMICtrlBase*>(ctrl)->SetEnable(0);
    return row;
}

CHMICtrlBase* CHMIDataHolder::GetSubItemHookedCtrlObject(int row, int col) const
{
    HMIListCellData* c = Cell(row, col, false);
    return c && c->kind == HMI_CELL_CTRL ? reinterpret_cast<CHMICtrlBase*>(c->content) : nullptr;
}

void CHMIDataHolder::SetItemStatus(int row, int status)
{
    if (HMIListData* d = GetData(row))
        d->status = (BYTE)status;
}

void CHMIDataHolder::SetSubItemStatus(int row, int col, int status)
{
    if (HMIListCellData* c = Cell(row, col, true))
        c->status = (BYTE)status;
}

int CHMIDataHolder::GetSubItemStatus(int row, int col) const
{
    HMIListCellData* c = Cell(row, col, true);
    return c ? c->status : HMI_STATUS_NONE;
}

bool CHMIDataHolder::SwapRows(int a, int b)
{
    if (a < 0 || b < 0 || a >= m_nCount || b >= m_nCount)
        return false;
    std::swap(m_pRows[a], m_pRows[b]);
    return true;
}

// Sorts the first GetCount() rows. Rows that compare equal keep their order, and each row's texts
// and block go with it because only the structs move.
int CHMIDataHolder::Sort(HMILISTCOMPAREPROC compare)
{
    const int n = GetCount();
    if (!compare || n <= 0)
        return 0;
    std::stable_sort(m_pRows, m_pRows + n,
                     [compare](const HMIListData& a, const HMIListData& b) { return compare(&a, &b) < 0; });
    return 1;
}

// Turns a cell's text into a whole number for sorting. The factor 1000 keeps three decimals: "1.5"
// gives 1500. A unit counts only if it is the entire rest of the text, so "2km" gives 2000000.
// Text that does not start with a number gives 0.
int CHMIDataHolder::NumericKey(const wchar_t* text)
{
    if (!text)
        return 0;
    wchar_t* end = nullptr;
    double v = wcstod(text, &end) * 1000.0;
    wchar_t unit[32] = {0};
    // At most 31 characters are copied, so the last element keeps its terminator from the
    // initialiser.
    if (end)
        wcsncpy(unit, end, 31);
    UpperInPlace(unit);
    if (wcscmp(unit, L"KM") == 0)
        v *= 1000.0;
    else if (wcscmp(unit, L"MILE") == 0)
        v *= 1760.0;
    // Out-of-range values saturate instead of overflowing the conversion.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int literal.
    if (v <= -2147483648.0)
        return (int)-2147483647 - 1;
    return (int)v;
}

// The column travels with the call, so lists on other threads never share it.
int CHMIDataHolder::Sort(int col, int numeric, int ascending)
{
    const int n = GetCount();
    if (col < 0 || col >= CellCount() || n <= 0)
        return 0;
    // Sorts row numbers instead of rows, with keys read once beforehand, so numbers are not parsed
    // again in each comparison. The keys 30, 10, 20 ascending give the order 1, 2, 0.
    std::vector<int> order((size_t)n);
    std::iota(order.begin(), order.end(), 0);
    if (numeric) {
        std::vector<int> key((size_t)n);
        for (int i = 0; i < n; ++i)
            key[(size_t)i] = m_pRows[i].cells ? NumericKey(CellText(m_pRows[i].cells[col])) : 0;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            // Descending order swaps the operands instead of reversing the result, so equal rows
            // keep their order both ways.
            return ascending ? key[(size_t)a] < key[(size_t)b] : key[(size_t)b] < key[(size_t)a];
        });
    } else {
        // These pointers lead into the cells, so no text may change until the sort is done. Texts
        // compare by character code, which puts "10" before "9".
        std::vector<const wchar_t*> key((size_t)n);
        for (int i = 0; i < n; ++i)
            key[(size_t)i] = m_pRows[i].cells ? CellText(m_pRows[i].cells[col]) : L"";
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            int c = wcscmp(key[(size_t)a], key[(size_t)b]);
            return ascending ? c < 0 : c > 0;
        });
    }
    std::vector<HMIListData> sorted((size_t)n);
    for (int i = 0; i < n; ++i)
        sorted[(size_t)i] = m_pRows[order[(size_t)i]];
    memcpy(m_pRows, sorted.data(), sizeof(HMIListData) * (size_t)n);
    return 1;
}

// Moves the matching rows to the front and returns how many there are. Mode 0 ends filtering and
// returns the full count, mode 2 searches only the current matches, and other modes search all
// rows.
int CHMIDataHolder::MatchKeyword(int mode)
{
    if (mode == 0) {
        m_bMatch = 0;
        m_nMatch = 0;
        return m_nCount;
    }
    // Must be read before m_nMatch is reset, or mode 2 would have nothing to search.
    const int range = (mode == 2 && m_bMatch) ? m_nMatch : m_nCount;
    m_bMatch = 1;
    m_nMatch = 0;
    const int col = m_pShotItem ? m_pShotItem->GetKeywordColumn() : -1;
    const wchar_t* kw = m_pShotItem ? m_pShotItem->GetKeyword() : L"";
    // Without a valid keyword column the filter stays on with no matches.
    if (col < 0 || col >= CellCount())
        return 0;
    for (int r = 0; r < range; ++r) {
        const HMIListCellData* c = m_pRows[r].cells ? &m_pRows[r].cells[col] : nullptr;
        if (!c || c->kind != HMI_CELL_TEXT || !c->content)
            continue;
        if (ContainsUpper(reinterpret_cast<const wchar_t*>(c->content), kw)) {
            // Swapping keeps the matches in order but not the rows left behind: with matches at 1
            // and 3, row 1 goes to 0 and row 3 to 1.
            if (r != m_nMatch)
                std::swap(m_pRows[r], m_pRows[m_nMatch]);
            ++m_nMatch;
        }
    }
    return m_nMatch;
}

// ---- CHMIListShotItem ----

CHMIListShotItem::CHMIListShotItem()
    : m_nCheckCol(-1), m_nRadioCol(-1), m_nCellCount(0), m_pBound(nullptr), m_nBoundIndex(-1), m_bBound(0),
      m_nKeywordCol(-1), m_nClickedCol(-1), m_pHolder(nullptr), m_nOffsetX(0), m_nOffsetY(0), m_nGapX(0),
      m_nGapY(0), m_pOwnerDraw(nullptr), m_bNoFocusStatus(0), m_pRevolve(nullptr), m_nHScroll(0), m_bAutoCheck(1),
      m_bRevolvingActive(0), m_bColumnStatus(0)
{
    m_szKeyword[0] = 0;
    SetRectEmpty(&m_rcBound);
    SetRectEmpty(&m_rcList);
    // This label shows the running text for the cell under the mouse. It is not inserted as a
    // child, so cell indexes are unaffected and the destructor has to delete it. It starts hidden
    // and without a parent window, which MakeRevolvingExtra sets later.
    m_pRevolve = new CHMICtrlLable();
    RECT rc = {0, 0, 0, 0};
    m_pRevolve->Create(nullptr, SHOT_REVOLVE_ID, CTRL_STYLE_ENABLE, &rc, 0, 3);
    m_pRevolve->SetRevolveInterval(200);
    m_pRevolve->SetEventSink(static_cast<CEventSink*>(this));
}

CHMIListShotItem::~CHMIListShotItem()
{
    delete m_pRevolve;
}

int CHMIListShotItem::GetCtrlType() const
{
    return CTRL_TYPE_SHOTITEM;
}

// Removes the present cells, so the new ones must be inserted afterwards. The rows of a store are
// sized by this count, so set it while the store is empty.
void CHMIListShotItem::SetCellCount(int n)
{
    RemoveAll();
    m_nCheckCol = m_nRadioCol = -1;
    m_nCellCount = n < 0 ? 0 : n;
}

CHMICtrlBase* CHMIListShotItem::InsertCtrl(CHMICtrlBase* ctrl)
{
    if (!ctrl)
        return nullptr;
    // Taken before the insertion, when the child count equals the index the new cell will get. If
    // several check cells are inserted, the last one becomes the check column.
    const int idx = (int)GetCtrlSize();
    if (ctrl->IsStyle(BTN_STYLE_CHECK))
        m_nCheckCol = idx;
    else if (ctrl->GetCtrlType() == CTRL_TYPE_RADIO)
        m_nRadioCol = idx;
    return CHMICtrlContainer::InsertCtrl(ctrl);
}

long CHMIListShotItem::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam)
{
    // The cells are shared by all rows and are moved and restyled for each one, so their own move,
    // resize and redraw events mean nothing for the list. Only the running label's redraw is
    // passed on.
    if (event == CTRL_EVENT_MOVED || event == CTRL_EVENT_RESIZED)
        return 0;
    if (event == CTRL_EVENT_REDRAW && ctrl != m_pRevolve)
        return 0;
    return CHMICtrlContainer::OnHMIEvent(ctrl, event, wParam, lParam);
}

// Returns the previous callback so the caller can put it back; null turns owner drawing off.
LISTOWNERDRAWPROC CHMIListShotItem::BindOwnerDrawProc(LISTOWNERDRAWPROC proc)
{
    LISTOWNERDRAWPROC old = m_pOwnerDraw;
    m_pOwnerDraw = proc;
    return old;
}

// Makes one row current for the paint and input methods that follow. Only the pointer is kept, so
// bind again after rows are inserted, deleted or sorted. A null data stands for an empty slot.
void CHMIListShotItem::BindData(const HMIListData* data, const RECT& rc, int index)
{
    m_pBound = data;
    m_rcBound = rc;
    m_nBoundIndex = index;
    m_bBound = 1;
}

// Returns the number of matches, or -1 for a column out of range, which is tested even when a null
// text asks to clear the filter. Clearing returns the number of stored rows.
int CHMIListShotItem::SetKeyword(const wchar_t* text, int col)
{
    if (col < 0 || col >= m_nCellCount)
        return -1;
    if (!text) {
        m_szKeyword[0] = 0;
        m_nKeywordCol = -1;
        return m_pHolder ? m_pHolder->MatchKeyword(0) : 0;
    }
    // A keyword that contains the old one can only match rows that already match, so going from
    // "AB" to "ABC" in the same column searches just those. This must be decided before the old
    // keyword is overwritten.
    const int mode = (m_nKeywordCol >= 0 && col == m_nKeywordCol && wcsstr(text, m_szKeyword)) ? 2 : 1;
    // Keywords are cut to 31 characters.
    wcsncpy(m_szKeyword, text, 31);
    m_szKeyword[31] = 0;
    UpperInPlace(m_szKeyword);
    m_nKeywordCol = col;
    return m_pHolder ? m_pHolder->MatchKeyword(mode) : 0;
}

bool CHMIListShotItem::SetSubItemText(int row, int col, const wchar_t* text)
{
    return m_pHolder && m_pHolder->SetSubItemText(row, col, text) >= 0;
}

void CHMIListShotItem::SetItemStatus(int row, int status)
{
    if (m_pHolder)
        m_pHolder->SetItemStatus(row, status);
}

void CHMIListShotItem::SetSubItemStatus(int row, int col, int status)
{
    if (m_pHolder)
        m_pHolder->SetSubItemStatus(row, col, status);
}

bool CHMIListShotItem::IsColumnShown(int col) const
{
    if (!m_bColumnStatus)
        return true;
    // The entry is read by position, so the list must hold one entry per column and be sorted by
    // SetColumnStatus_End. A column beyond the list counts as shown.
    return col >= 0 && col < (int)m_statusSorted.size() ? m_statusSorted[(size_t)col].visible == 1 : true;
}

// Reverses the shift that OnPaint applies to cells. With the row at left 10 and top 200 and
// m_nHScroll at -50, the point (100, 215) becomes (140, 15).
POINT CHMIListShotItem::ToTemplate(const POINT& pt) const
{
    return POINT{pt.x - m_nHScroll - m_rcBound.left, pt.y - m_rcBound.top};
}

// State of the bound row put on cell i for one input call; the four state
// bits are given back by UnbindCellState.
int CHMIListShotItem::BindCellState(int i, DWORD* saved)
{
    CHMICtrlBase* cell = GetCell(i);
    // On 0 nothing was changed or saved, so the caller must skip UnbindCellState.
    if (!cell || !m_pBound || !m_pBound->cells)
        return 0;
    *saved = cell->GetStyle();
    const HMIListCellData& cd = m_pBound->cells[i];
    // A cell is visible only if neither its own status nor its column hides it.
    bool visible = cd.status != HMI_STATUS_HIDDEN;
    if (m_bColumnStatus && i < (int)m_statusSorted.size())
        visible = visible && m_statusSorted[(size_t)i].visible == 1;
    cell->ChangeStyle(CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE | CTRL_STYLE_FOCUS | CTRL_STYLE_HIGHLIGHT,
                      (visible ? CTRL_STYLE_VISIBLE : 0) | (cd.status != HMI_STATUS_DISABLED ? CTRL_STYLE_ENABLE : 0) |
                          (cd.status == HMI_STATUS_PRESSED ? CTRL_STYLE_FOCUS : 0) |
                          (cd.status == HMI_STATUS_HIGHLIGHT ? CTRL_STYLE_HIGHLIGHT : 0));
    if (cd.kind == HMI_CELL_TEXT) {
        cell->SetText(CellText(cd), 0);
        if (cell->GetTextOffsetX() == 0)
            cell->SetTextOffset(6, (BYTE)cell->GetTextOffsetY());
    }
    return 1;
}

// Restores just the four state bits. Text and text offset set by BindCellState stay until the next
// row overwrites them.
void CHMIListShotItem::UnbindCellState(int i, DWORD saved)
{
    CHMICtrlBase* cell = GetCell(i);
    if (!cell)
        return;
    const DWORD bits = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE | CTRL_STYLE_FOCUS | CTRL_STYLE_HIGHLIGHT;
    cell->ChangeStyle(bits, saved & bits);
}

// kind: 0 left press, 1 right press, 2 release (either), 3 double click.
int CHMIListShotItem::OfferCells(int kind, int flags, const POINT& pt)
{
    // The first cell that accepts the input wins. The result is 2 if that was a button, 1 if it
    // was another cell or none, and 3 if a visible disabled cell lies under the point. The callers
    // must have checked that a row is bound.
    const POINT tp = ToTemplate(pt);
    HMIListData* row = const_cast<HMIListData*>(m_pBound);
    for (int i = 0; i < m_nCellCount; ++i) {
        CHMICtrlBase* cell = GetCell(i);
        DWORD saved = 0;
        if (!cell || !BindCellState(i, &saved))
            continue;
        int r = 0;
        const RECT cr = cell->GetCtrlRect();
        const bool inside = PtInRect(&cr, tp) != 0;
        if (cell->IsEnable()) {
            if (kind == 0)
                r = cell->OnLButtonDown(flags, tp);
            else if (kind == 1)
                r = cell->OnRButtonDown(flags, tp);
            else if (kind == 2)
                r = cell->OnLButtonUp(flags, tp);
            else
                r = cell->OnLButtonDblClk(flags, tp);
        }
        // Read before the state is given back, since afterwards the cell shows the template's own
        // state and not the row's.
        const bool visible = cell->IsVisible() != 0;
        const bool disabled = !cell->IsEnable();
        UnbindCellState(i, saved);
        if (r) {
            if (kind <= 1) {
                m_nClickedCol = i;
                row->cells[i].status = HMI_STATUS_PRESSED;
            } else if (kind == 2 && row->cells[i].status != HMI_STATUS_HIDDEN) {
                row->cells[i].status = HMI_STATUS_NORMAL;
            }
            return cell->GetCtrlType() == CTRL_TYPE_BUTTON ? 2 : 1;
        }
        // A disabled cell blocks the input, so the row is neither pressed nor checked through it.
        if (visible && disabled && inside)
            return 3;
    }
    return 1;
}

// Returns 0 outside the row, 3 if the row or the cell under the point refuses the press, and
// otherwise what OfferCells reports. Row state and check marks change only in that last case.
int CHMIListShotItem::OnLButtonDown(int flags, const POINT& pt)
{
    if (!PtInRect(&m_rcBound, pt))
        return 0;
    if (!m_pBound || m_pBound->status == HMI_STATUS_DISABLED)
        return 3;
    // Cleared first, so that the column describes this press and stays -1 when no cell took it.
    m_nClickedCol = -1;
    const int r = OfferCells(0, flags, pt);
    if (r == 3)
        return 3;
    HMIListData* row = const_cast<HMIListData*>(m_pBound);
    if (!m_bNoFocusStatus)
        row->status = HMI_STATUS_PRESSED;
    if (m_nCheckCol >= 0 && m_nCheckCol < m_nCellCount) {
        CHMICtrlBase* checkCell = GetCell(m_nCheckCol);
        const bool onCheck = m_nClickedCol == m_nCheckCol && checkCell && checkCell->IsStyle(BTN_STYLE_CHECK);
        // With m_bAutoCheck a press anywhere on the row toggles the check; without it, only a
        // press on the check cell does. SHOT_STYLE_CHECKCELLONLY overrides both and requires the
        // check column to be hit.
        bool toggle = m_bAutoCheck || onCheck;
        if (IsStyle(SHOT_STYLE_CHECKCELLONLY))
            toggle = m_nClickedCol == m_nCheckCol;
        if (toggle) {
            row->checked = row->checked ? 0 : 1;
            row->cells[m_nCheckCol].iconIndex = row->checked;
        }
    }
    // Selects this row only; clearing the radio mark of other rows is not done here.
    if (m_nRadioCol >= 0 && m_nRadioCol < m_nCellCount) {
        row->checked = 1;
        row->cells[m_nRadioCol].iconIndex = 1;
    }
    return r;
}

int CHMIListShotItem::OnRButtonDown(int flags, const POINT& pt)
{
    if (!PtInRect(&m_rcBound, pt))
        return 0;
    if (!m_pBound || m_pBound->status == HMI_STATUS_DISABLED)
        return 3;
    m_nClickedCol = -1;
    const int r = OfferCells(1, flags, pt);
    if (r == 3)
        return 3;
    HMIListData* row = const_cast<HMIListData*>(m_pBound);
    if (!m_bNoFocusStatus)
        row->status = HMI_STATUS_PRESSED;
    // A right press toggles the check only with m_bAutoCheck; the test for the check cell in
    // OnLButtonDown has no counterpart here.
    if (m_nCheckCol >= 0 && m_nCheckCol < m_nCellCount && m_bAutoCheck) {
        row->checked = row->checked ? 0 : 1;
        row->cells[m_nCheckCol].iconIndex = row->checked;
    }
    if (m_nRadioCol >= 0 && m_nRadioCol < m_nCellCount) {
        row->checked = 1;
        row->cells[m_nRadioCol].iconIndex = 1;
    }
    return r;
}

int CHMIListShotItem::OnLButtonUp(int flags, const POINT& pt)
{
    if (!PtInRect(&m_rcBound, pt))
        return 0;
    if (!m_pBound || m_pBound->status == HMI_STATUS_DISABLED)
        return 3;
    return OfferCells(2, flags, pt);
}

int CHMIListShotItem::OnRButtonUp(int flags, const POINT& pt)
{
    return OnLButtonUp(flags, pt);
}

int CHMIListShotItem::OnLButtonDblClk(int flags, const POINT& pt)
{
    if (!PtInRect(&m_rcBound, pt))
        return 0;
    if (!m_pBound || m_pBound->status == HMI_STATUS_DISABLED)
        return 3;
    // Callers of a double click are not told whether a button took it: 2 becomes 1.
    return OfferCells(3, flags, pt) == 3 ? 3 : 1;
}

// Must also be called when the mouse is outside the row, because that is when the highlights are
// removed. Returns 1 if a status changed, which makes the grid redraw, and 3 for a disabled row.
int CHMIListShotItem::OnMouseMove(int flags, const POINT& pt)
{
    if (!m_pBound)
        return 0;
    HMIListData* row = const_cast<HMIListData*>(m_pBound);
    if (row->status == HMI_STATUS_DISABLED)
        return 3;
    if (m_pOwnerDraw)
        m_pOwnerDraw(m_nBoundIndex, this, row->itemBlock);
    int result = 0;
    const bool inside = PtInRect(&m_rcBound, pt) != 0;
    // Only normal and highlighted swap here, so a pressed row stays pressed while the mouse moves
    // across it.
    if (inside && row->status == HMI_STATUS_NORMAL) {
        row->status = HMI_STATUS_HIGHLIGHT;
        result = 1;
    } else if (!inside && row->status == HMI_STATUS_HIGHLIGHT) {
        row->status = HMI_STATUS_NORMAL;
        result = 1;
    }
    const POINT tp = ToTemplate(pt);
    bool started = false;
    for (int i = 0; i < m_nCellCount; ++i) {
        CHMICtrlBase* cell = GetCell(i);
        DWORD saved = 0;
        if (!cell || !BindCellState(i, &saved))
            continue;
        const RECT cr = cell->GetCtrlRect();
        const bool over = inside && cell->IsVisible() && PtInRect(&cr, tp);
        HMIListCellData& cd = row->cells[i];
        if (over && cd.status == HMI_STATUS_NORMAL) {
            cd.status = HMI_STATUS_HIGHLIGHT;
            result = 1;
            if (cell->GetCtrlType() == CTRL_TYPE_LABEL && IsExStyle(CTRL_EXSTYLE_REVOLVE)) {
                RECT rc = cell->GetCtrlRect();
                // The label is painted in list coordinates, so the cell's rectangle gets the same
                // shift as in OnPaint.
                OffsetRect(&rc, m_rcBound.left + m_nHScroll, m_rcBound.top);
                m_bRevolvingActive = 1;
                started = true;
                MakeRevolvingExtra(cell, rc, 1);
            }
        } else if (!over && cd.status == HMI_STATUS_HIGHLIGHT) {
            cd.status = HMI_STATUS_NORMAL;
            result = 1;
            // One label serves all cells. Moving from column 2 to column 1 starts it at column 1
            // first, and started then keeps column 2 from hiding it again.
            if (cell->GetCtrlType() == CTRL_TYPE_LABEL && !started && m_pRevolve->IsVisible())
                MakeRevolvingExtra(cell, m_pRevolve->GetCtrlRect(), 0);
        }
        UnbindCellState(i, saved);
    }
    return result;
}

// Cells sit in the row's own coordinates: moving the row leaves them alone.
int CHMIListShotItem::OnPositionChange(int dx, int dy)
{
    return CHMICtrlBase::OnPositionChange(dx, dy);
}

// The row itself is the target and not one of its cells; input reaches those through OfferCells.
CHMICtrlBase* CHMIListShotItem::HitTest(POINT& pt, int)
{
    return PtInRect(&m_rcBound, pt) ? this : nullptr;
}

// Makes the running label look like the given cell, with the same font, colour, text and offsets,
// so that OnPaint can draw it in the cell's place. show 0 hides it and stops the running style.
void CHMIListShotItem::MakeRevolvingExtra(CHMICtrlBase* cell, const RECT& rc, int show)
{
    if (!IsExStyle(CTRL_EXSTYLE_REVOLVE) || !cell)
        return;
    if (XFONT* f = cell->GetFont(0))
        m_pRevolve->SetFont(f);
    m_pRevolve->SetColor(cell->GetColor(0));
    m_pRevolve->SetParentHwnd(GetParentHwnd());
    RECT r = rc;
    m_pRevolve->SetCtrlRectOnlySelf(r);
    m_pRevolve->SetTextStyle(cell->GetTextStyle());
    m_pRevolve->SetTextOffset((BYTE)(cell->GetTextOffsetX() ? cell->GetTextOffsetX() : 6),
                              (BYTE)cell->GetTextOffsetY());
    m_pRevolve->SetText(cell->GetText(), 0);
    m_pRevolve->SetStyle(CTRL_STYLE_VISIBLE, show, 0);
    m_pRevolve->SetExStyle(CTRL_EXSTYLE_REVOLVE, show, 0);
}

// Row state onto a cell for painting; the state stays on the template cell.
void CHMIListShotItem::ApplyPaintState(int i, CHMICtrlBase* cell, const HMIListCellData& cd)
{
    if (i == m_nCheckCol)
        cell->SetStyle(BTN_STYLE_CHECKED, m_pBound->checked ? 1 : 0, 0);
    // With an owner-draw callback, visibility and enabled state are left as the callback set them.
    if (!m_pOwnerDraw) {
        bool visible = cd.status != HMI_STATUS_HIDDEN && IsColumnShown(i);
        cell->SetStyle(CTRL_STYLE_ENABLE, cd.status != HMI_STATUS_DISABLED, 0);
        cell->SetStyle(CTRL_STYLE_VISIBLE, visible ? 1 : 0, 0);
    }
    if (cell->GetCtrlType() == CTRL_TYPE_BUTTON) {
        // A button with an image of its own shows its own status; one without follows the whole
        // row.
        const int st = cell->GetImage(0) ? cd.status : m_pBound->status;
        cell->SetStyle(CTRL_STYLE_FOCUS, st == HMI_STATUS_PRESSED, 0);
        cell->SetStyle(CTRL_STYLE_HIGHLIGHT, st == HMI_STATUS_HIGHLIGHT, 0);
    }
    if (cd.kind == HMI_CELL_TEXT) {
        cell->SetText(CellText(cd), 0);
        if (cell->GetTextOffsetX() == 0)
            cell->SetTextOffset(6, (BYTE)cell->GetTextOffsetY());
    } else if (cell->GetCtrlType() == CTRL_TYPE_RECT && cd.kind == HMI_CELL_ICON) {
        static_cast<CHMICtrlRect*>(cell)->SelectImage((int)cd.content, 0);
    }
}

// Paints the bound row: background first, then the owner-draw callback, then the cells. It does
// nothing unless the repaint flag was set beforehand, and it clears that flag even if nothing lies
// in the clip area.
int CHMIListShotItem::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    if (!m_bRepaint)
        return 0;
    m_bRepaint = 0;
    if (!xdc)
        return 1;
    RECT area = m_rcBound;
    // The background runs on to the list's right edge when the cells end before it.
    if (m_rcList.right > area.right)
        area.right = m_rcList.right;
    RECT clip = area;
    if (ps)
        IntersectRect(&clip, &area, &ps->rcPaint);
    if (IsRectEmpty(&clip))
        return 1;
    if (!m_pBound) {
        if (XBMP* img = GetImage(2))
            img->draw_X(xdc, clip.left, clip.top, clip.left - area.left, clip.top - area.top,
                        clip.right - clip.left, clip.bottom - clip.top);
        else
            xdc->fillRect(&clip, GetColor(0));
        return 1;
    }
    // The row status doubles as the image index; a status above HMI_STATUS_HIGHLIGHT uses image 0.
    int idx = m_pBound->status <= HMI_STATUS_HIGHLIGHT ? m_pBound->status : 0;
    const CHMICtrlBase* list = GetParentCtrl();
    bool drawBack = true;
    // In a striped list the odd rows without a special state leave out their background, so what
    // is already drawn beneath shows through.
    if (idx == 0 && list && list->IsStyle(LIST_STYLE_STRIPED) && (m_nBoundIndex & 1))
        drawBack = false;
    if (drawBack)
        if (XBMP* img = GetImage(idx))
            img->draw_X(xdc, clip.left, clip.top, clip.left - area.left, clip.top - area.top,
                        clip.right - clip.left, clip.bottom - clip.top);
    if (m_pOwnerDraw)
        m_pOwnerDraw(m_nBoundIndex, this, m_pBound->itemBlock);
    const int ox = m_rcBound.left + m_nHScroll, oy = m_rcBound.top;
    // Cells are cut to the row, the list and the paint area together, so a scrolled cell does not
    // draw outside the list.
    RECT limit = m_rcBound;
    if (!IsRectEmpty(&m_rcList))
        IntersectRect(&limit, &limit, &m_rcList);
    IntersectRect(&limit, &limit, &clip);
    for (int i = 0; i < m_nCellCount; ++i) {
        CHMICtrlBase* cell = GetCell(i);
        if (!cell || !m_pBound->cells)
            continue;
        const HMIListCellData& cd = m_pBound->cells[i];
        ApplyPaintState(i, cell, cd);
        if (!cell->IsVisible())
            continue;
        const RECT own = cell->GetCtrlRect();
        RECT moved = own;
        OffsetRect(&moved, ox, oy);
        RECT part;
        if (IntersectRect(&part, &moved, &limit)) {
            // The template cell is moved to its place on the screen, painted and moved back.
            // Without the way back, the next row would start from the shifted position.
            cell->SetCtrlRectOnlySelf(moved);
            // The last two values say how far into the cell the visible part begins: a cell at 100
            // with its part starting at 130 gives 30.
            tagUIPAINTSTRUCT sub = {part, part.left - moved.left, part.top - moved.top};
            cell->SetRePaintFlag(1);
            CHMICtrlBase* painted = cell;
            // The running label takes the cell's place only while both the row and this cell are
            // highlighted.
            if (IsExStyle(CTRL_EXSTYLE_REVOLVE) && m_pBound->status == HMI_STATUS_HIGHLIGHT &&
                cd.status == HMI_STATUS_HIGHLIGHT && cell->GetCtrlType() == CTRL_TYPE_LABEL &&
                m_pRevolve->IsVisible())
                painted = m_pRevolve;
            painted->SetRePaintFlag(1);
            painted->OnPaint(xdc, &sub);
            cell->SetCtrlRectOnlySelf(own);
        }
    }
    return 1;
}

// Measures the text of one cell in the bound row, or gives 0 when there is no text or font. With
// owner drawing, the callback has to fill the cell first, because the row data may hold no text.
int CHMIListShotItem::GetFitSize(XDC* xdc, int col)
{
    CHMICtrlBase* cell = GetCell(col);
    if (!m_pBound || !cell || !m_pBound->cells)
        return 0;
    const wchar_t* text = nullptr;
    if (m_pOwnerDraw) {
        m_pOwnerDraw(m_nBoundIndex, this, m_pBound->itemBlock);
        text = cell->GetText();
    } else if (m_pBound->cells[col].kind == HMI_CELL_TEXT) {
        text = CellText(m_pBound->cells[col]);
    }
    XFONT* font = cell->GetFont(0);
    if (!text || !*text || !font)
        return 0;
    return xdc ? GetStringSizeW_PassDC(xdc, text, font, (int)wcslen(text)) : GetStringSizeW(text, font, (int)wcslen(text));
}

// Draws the bound row at any place given by rc, without the scroll offset or the list's clipping.
void CHMIListShotItem::DrawListItem2Rect(RECT& rc, XDC* xdc)
{
    if (!xdc)
        return;
    if (!m_pBound) {
        if (XBMP* img = GetImage(2))
            img->draw_X(xdc, rc.left, rc.top, 0, 0, rc.right - rc.left, rc.bottom - rc.top);
        else
            xdc->fillRect(&rc, GetColor(0));
        return;
    }
    if (XBMP* img = GetImage(0))
        img->drawImage(xdc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, 1, 0, 0);
    else
        xdc->fillRect(&rc, GetColor(0));
    if (m_pOwnerDraw)
        m_pOwnerDraw(m_nBoundIndex, this, m_pBound->itemBlock);
    for (int i = 0; i < m_nCellCount; ++i) {
        CHMICtrlBase* cell = GetCell(i);
        if (!cell || !m_pBound->cells)
            continue;
        // The whole style is saved and restored, so drawing a row elsewhere leaves no state on the
        // template, whereas OnPaint keeps it there.
        const DWORD saved = cell->GetStyle();
        ApplyPaintState(i, cell, m_pBound->cells[i]);
        const RECT own = cell->GetCtrlRect();
        RECT moved = own;
        OffsetRect(&moved, rc.left, rc.top);
        cell->SetCtrlRectOnlySelf(moved);
        cell->SetRePaintFlag(1);
        cell->OnPaint(xdc, nullptr);
        cell->SetCtrlRectOnlySelf(own);
        cell->ChangeStyle(0xFFFFFFFF, saved);
    }
}

// Covers every child and undoes what RelocateChildSyncMode set.
void CHMIListShotItem::RecoverDefSyncMode()
{
    for (int i = 0; i < (int)GetCtrlSize(); ++i)
        if (CHMICtrlBase* c = GetCtrlByIndex(i))
            c->SetSyncType(10);
}

// Walks the columns from right to left in display order. With cells starting at 0, 100 and 200 and
// x at 150, the last gets 14, the middle one 15 and the first 11. Hidden columns are passed over
// until the cell at x is found.
void CHMIListShotItem::RelocateChildSyncMode(long x)
{
    std::vector<int> order;
    if (m_bColumnStatus)
        for (const auto& e : m_status)
            order.push_back(e.column);
    else
        for (int i = 0; i < m_nCellCount; ++i)
            order.push_back(i);
    bool found = false;
    for (int k = (int)order.size() - 1; k >= 0; --k) {
        CHMICtrlBase* c = GetCell(order[(size_t)k]);
        if (!c)
            continue;
        if (found) {
            c->SetSyncType(11);
            continue;
        }
        if (m_bColumnStatus && !IsColumnShown(order[(size_t)k]))
            continue;
        if (c->GetCtrlRect().left > x) {
            c->SetSyncType(14);
        } else {
            c->SetSyncType(15);
            found = true;
        }
    }
}

// Begins a new column list: call this, then SetColumnStatus once per column in the wanted display
// order, then SetColumnStatus_End to apply it.
void CHMIListShotItem::SetColumnStatus_Start()
{
    m_status.clear();
    m_statusSorted.clear();
}

void CHMIListShotItem::SetColumnStatus(int col, int value, int visible)
{
    // Kept twice: m_status stays in call order for the layout, while m_statusSorted is put in
    // column order for lookups.
    m_status.push_back({col, value, visible});
    m_statusSorted.push_back({col, value, visible});
}

void CHMIListShotItem::SetColumnStatus_End()
{
    if (m_statusSorted.size() > 1)
        std::stable_sort(m_statusSorted.begin(), m_statusSorted.end(),
                         [](const ColumnStatus& a, const ColumnStatus& b) { return a.column < b.column; });
    int visibleBefore = 0;
    for (int i = 0; i < m_nCellCount; ++i)
        if (CHMICtrlBase* c = GetCell(i))
            if (IsColumnShown(i) && c->IsVisible()) {
                RECT r = c->GetCtrlRect();
                visibleBefore += r.right - r.left;
            }
    // Shown columns are placed from 0 without gaps, in the order they were given. Each keeps its
    // width.
    int x = 0;
    for (const auto& e : m_status) {
        CHMICtrlBase* c = GetCell(e.column);
        if (!c || e.visible != 1)
            continue;
        RECT r = c->GetCtrlRect();
        const int w = r.right - r.left;
        r.left = x;
        r.right = x + w;
        c->SetCtrlRectOnlySelf(r);
        x += w;
    }
    RECT me = m_rcCtrl;
    // Width not taken up by cells is kept: a 500 wide row with 400 in visibleBefore and 300 in x
    // becomes 400 wide. If visibleBefore exceeds the row, the new width is just x.
    me.right = (me.right - me.left >= visibleBefore ? me.right - visibleBefore : me.left) + x;
    m_rcCtrl = me;
    // Set last, so on the first call the sum in visibleBefore still counts every column as shown.
    m_bColumnStatus = 1;
}

// ---- CHMIListItemDynamicShot ----

CHMIListShotItem* CHMIListItemDynamicShot::Shot(int index, const RECT& rc, int relative)
{
    if (!m_pShotItem)
        return nullptr;
    // A relative index counts from the top of the page: slot 3 with m_nStart 20 means row 23. A
    // row past the end binds null and is painted as an empty slot. The returned item is shared, so
    // it is valid only until the next call binds another row.
    const int row = relative ? index + m_nStart : index;
    m_pShotItem->BindData(m_pHolder ? m_pHolder->GetData(row) : nullptr, rc, row);
    return m_pShotItem;
}

// ---- CHMIItemGrid ----

CHMIListShotItem* CHMIItemGrid::Bind()
{
    // Bound anew for every paint or input call, because the slots share one template row and
    // another slot may have used it in between.
    return m_pShot ? m_pShot->Shot(m_nGridNo, m_rc, 1) : nullptr;
}

void CHMIItemGrid::Redraw()
{
    if (m_pList)
        m_pList->RedrawGridRect(m_rc);
}

int CHMIItemGrid::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    CHMIListShotItem* row = Bind();
    if (!row || !m_pList)
        return 0;
    RECT clip = m_rc;
    if (ps && !IntersectRect(&clip, &m_rc, &ps->rcPaint))
        return 0;
    row->SetListRect(m_pList->GetCtrlRect());
    // With a single column of slots, a row wider than its slot may draw past it. For a slot from 0
    // to 200, a 500 wide row and a paint area ending at 400, the clip is extended to 400.
    if (m_pList->GetColumnNum() == 1) {
        RECT full = row->GetCtrlRect();
        const int w = full.right - full.left;
        if (clip.right < m_rc.left + w && (!ps || ps->rcPaint.right > clip.right))
            clip.right = ps ? std::min<LONG>(ps->rcPaint.right, m_rc.left + w) : m_rc.left + w;
    }
    tagUIPAINTSTRUCT sub = {clip, clip.left - m_rc.left, clip.top - m_rc.top};
    // The row's OnPaint returns at once without this flag.
    row->SetRePaintFlag(1);
    return row->OnPaint(xdc, &sub);
}

int CHMIItemGrid::Forward(int (CHMIListShotItem::*fn)(int, const POINT&), int flags, const POINT& pt, bool redraw)
{
    CHMIListShotItem* row = Bind();
    if (!row)
        return 0;
    const int r = (row->*fn)(flags, pt);
    // Results 0 and 3 mean the row was missed or refused the input, so nothing needs to be drawn
    // again.
    if (redraw && (r == 1 || r == 2))
        Redraw();
    return r;
}

int CHMIItemGrid::OnLButtonDown(int flags, const POINT& pt)
{
    return Forward(&CHMIListShotItem::OnLButtonDown, flags, pt, true);
}

int CHMIItemGrid::OnLButtonDblClk(int flags, const POINT& pt)
{
    // No redraw, since a double click leaves the row's stored states unchanged.
    return Forward(&CHMIListShotItem::OnLButtonDblClk, flags, pt, false);
}

int CHMIItemGrid::OnLButtonUp(int flags, const POINT& pt)
{
    return Forward(&CHMIListShotItem::OnLButtonUp, flags, pt, true);
}

int CHMIItemGrid::OnRButtonDown(int flags, const POINT& pt)
{
    return Forward(&CHMIListShotItem::OnRButtonDown, flags, pt, true);
}

int CHMIItemGrid::OnRButtonUp(int flags, const POINT& pt)
{
    return Forward(&CHMIListShotItem::OnRButtonUp, flags, pt, true);
}

int CHMIItemGrid::OnMouseMove(int flags, const POINT& pt)
{
    return Forward(&CHMIListShotItem::OnMouseMove, flags, pt, true);
}

int CHMIItemGrid::GetFitSize(XDC* xdc, int col)
{
    CHMIListShotItem* row = Bind();
    return row ? row->GetFitSize(xdc, col) : 0;
}

// ---- exported one-line members ----

int CHMIListShotItem::GetClickedColumn() const
{
    return m_nClickedCol;
}

void CHMIListShotItem::ResetClickedColumn()
{
    m_nClickedCol = -1;
}

void CHMIListShotItem::SetHScrollOffset(long dx)
{
    // Adds to the present offset and does not replace it: 10 followed by -4 leaves 6.
    m_nHScroll += dx;
}

// Copies pointers only, so both objects use the same store and template row afterwards.
CHMIListItemDynamicShot& CHMIListItemDynamicShot::operator=(const CHMIListItemDynamicShot& o)
{
    m_pHolder = o.m_pHolder;
    m_pShotItem = o.m_pShotItem;
    m_nStart = o.m_nStart;
    m_nPerPage = o.m_nPerPage;
    return *this;
}

CHMIItemGrid& CHMIItemGrid::operator=(const CHMIItemGrid& o)
{
    m_pShot = o.m_pShot;
    m_rc = o.m_rc;
    m_nGridNo = o.m_nGridNo;
    m_pList = o.m_pList;
    return *this;
}
