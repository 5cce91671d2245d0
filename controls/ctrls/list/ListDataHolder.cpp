// The drawn list's row store: rows of cells (texts, icons, hooked controls,
// states), sorting and keyword matching.
#include "ctrls/list/ListCtrl.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "ctrls/list/ListCells.h"

namespace {

// True when the upper-cased text contains the (already upper-cased) keyword.
bool ContainsUpper(const wchar_t* text, const wchar_t* keyword)
{
    // An empty keyword matches every text that isn't null, because wcsstr finds an empty string at
    // the start.
    if (!text || !keyword)
        return false;
    // The upper-casing is done on a copy, so the stored text keeps its case.
    std::wstring t(text);
    for (auto& c : t)
        c = (wchar_t)towupper(c);
    return wcsstr(t.c_str(), keyword) != nullptr;
}

// Only text cells own their content. Icon values and hooked controls pass through unchanged, so
// callers can use this on a cell of any kind.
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

// Starts without a buffer; the first InsertData allocates one, and it grows by 100 rows at a time
// unless m_nIncSize is changed.
CHMIDataHolder::CHMIDataHolder()
    : m_nCount(0), m_pRows(nullptr), m_nMatch(0), m_bMatch(0), m_nAlloc(0), m_nIncSize(100), m_pShotItem(nullptr)
{
}

CHMIDataHolder::~CHMIDataHolder()
{
    // Releasing the rows asks the template row for its cell count, so the template must still be
    // alive here.
    DeleteAll();
    free(m_pRows);
}

CHMIDataHolder& CHMIDataHolder::operator=(const CHMIDataHolder& other)
{
    // The self check matters because CopyFrom empties its target before it reads the source.
    if (this != &other)
        CopyFrom(other);
    return *this;
}

// Makes a deep copy of texts and item blocks, while hooked controls and the template row are
// shared. The old rows go first, while m_pShotItem still gives the cell count they were built
// with.
bool CHMIDataHolder::CopyFrom(const CHMIDataHolder& o)
{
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
        // The plain assignment also copies the source's pointers. The lines below replace both
        // cells and itemBlock, or two holders would free the same memory.
        d = o.m_pRows[r];
        d.cells = static_cast<HMIListCellData*>(calloc((size_t)(cells > 0 ? cells : 1), sizeof(HMIListCellData)));
        if (o.m_pRows[r].cells && d.cells)
            for (int c = 0; c < cells; ++c) {
                d.cells[c] = o.m_pRows[r].cells[c];
                if (d.cells[c].kind == HMI_CELL_TEXT && d.cells[c].content)
                    d.cells[c].content = (DWORD)(UINT_PTR)_wcsdup(reinterpret_cast<const wchar_t*>(d.cells[c].content));
            }
        d.itemBlock = nullptr;
        if (o.m_pRows[r].itemBlock) {
            // Blocks carry their length only implicitly: copy up to and with the terminator added at insertion.
            size_t n = _msize(o.m_pRows[r].itemBlock);
            // _msize works on C runtime heap blocks, so item blocks must come from malloc or its
            // relatives. If this allocation fails, the row is kept with a null block.
            if (void* b = malloc(n)) {
                memcpy(b, o.m_pRows[r].itemBlock, n);
                d.itemBlock = b;
            }
        }
        // The count grows with each finished row, so it covers only slots that have been filled.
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

// Drops all rows even when the buffer is already large enough. It returns false only when the
// allocation fails, and the old buffer then stays in use, empty.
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

// Returns the index the row landed on, or -1 without a template row or memory. The cells are
// allocated before the buffer grows, so a failure leaves the existing rows as they were.
int CHMIDataHolder::InsertData(unsigned long itemData, int pos)
{
    if (!m_pShotItem)
        return -1;
    const int cells = CellCount();
    HMIListCellData* row = static_cast<HMIListCellData*>(calloc((size_t)(cells > 0 ? cells : 1), sizeof(HMIListCellData)));
    if (!row)
        return -1;
    if (m_nCount >= m_nAlloc) {
        // Summed in 64 bits so it can't overflow an int, then refused if the buffer would reach 2
        // GB. With the default step, the 101st row takes the buffer from 100 to 200.
        const long long want = (long long)m_nAlloc + m_nIncSize;
        HMIListData* grown = want < 0x7FFFFFFF / (long long)sizeof(HMIListData)
                                 ? static_cast<HMIListData*>(calloc((size_t)want, sizeof(HMIListData)))
                                 : nullptr;
        if (!grown) {
            free(row);
            return -1;
        }
        if (m_nCount)
            memcpy(grown, m_pRows, sizeof(HMIListData) * (size_t)m_nCount);
        free(m_pRows);
        m_pRows = grown;
        m_nAlloc = (int)want;
    }
    // A position outside the list appends: with 5 rows, both -1 and 9 become 5. Otherwise the
    // later rows move up by one, with memmove because the ranges overlap.
    if (pos < 0 || pos > m_nCount)
        pos = m_nCount;
    else if (pos < m_nCount)
        memmove(&m_pRows[pos + 1], &m_pRows[pos], sizeof(HMIListData) * (size_t)(m_nCount - pos));
    const bool columnStatus = m_pShotItem->HasColumnStatus() != 0;
    for (int c = 0; c < cells; ++c) {
        BYTE st = HMI_STATUS_NORMAL;
        CHMICtrlBase* cell = m_pShotItem->GetCell(c);
        // Without column status, each cell starts with the state of its template cell, and hidden
        // wins over disabled.
        if (!columnStatus && cell) {
            if (!cell->IsVisible())
                st = HMI_STATUS_HIDDEN;
            else if (!cell->IsEnable())
                st = HMI_STATUS_DISABLED;
        }
        row[c].status = st;
    }
    // After the move this slot still holds the pointers of the row now at pos + 1, so they are
    // overwritten here and must not be freed.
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

// Frees the texts before the array that holds them. The count comes from the template row, so its
// number of cells must not change while rows exist. Hooked controls are not deleted.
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
    // The last slot still has a copy of pointers that now belong to the row before it; clearing it
    // leaves them one owner.
    memset(&m_pRows[m_nCount - 1], 0, sizeof(HMIListData));
    --m_nCount;
    // Matching rows sit at the front, so only a row taken from that block shortens it.
    if (m_bMatch && row < m_nMatch)
        --m_nMatch;
    return true;
}

// Also ends keyword matching. The row buffer is kept, so the list can be refilled without
// allocating.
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

// The text, icon and hook methods reach all stored rows, while the cell status methods pass
// visibleOnly and stop at GetCount().
HMIListCellData* CHMIDataHolder::Cell(int row, int col, bool visibleOnly) const
{
    const int limit = visibleOnly ? GetCount() : m_nCount;
    if (row < 0 || row >= limit || col < 0 || col >= CellCount() || !m_pRows[row].cells)
        return nullptr;
    return &m_pRows[row].cells[col];
}

// Returns where the row is afterwards, which can differ from the row passed in while a keyword is
// active, so callers must go on with the result. A null text is stored as an empty string.
int CHMIDataHolder::SetSubItemText(int row, int col, const wchar_t* text)
{
    HMIListCellData* c = Cell(row, col, false);
    if (!c)
        return -1;
    FreeCellText(*c);
    // The hooked control is only let go, not deleted, as the holder doesn't own it.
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
        // With 3 matches, row 5 trades places with row 3, the count becomes 4 and 3 is returned.
        if (row >= m_nMatch) {
            std::swap(m_pRows[row], m_pRows[m_nMatch]);
            row = m_nMatch++;
        }
    } else if (row < m_nMatch) {
        // With 4 matches, when row 1 stops matching, rows 2 and 3 move up and it goes to slot 3,
        // just past the 3 that remain. The others keep their order.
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
    c->iconIndex = (short)icon;
    // Only an empty cell changes kind, so a text or a hooked control can carry an icon index
    // beside its content.
    if (c->kind == HMI_CELL_EMPTY)
        c->kind = HMI_CELL_ICON;
    return row;
}

bool CHMIDataHolder::SetSubItemIconCellData(int row, int col, unsigned long value)
{
    HMIListCellData* c = Cell(row, col, false);
    // Text and control cells keep a pointer in the same field; writing a value over it would lose
    // the text or the control.
    if (!c || (c->kind != HMI_CELL_EMPTY && c->kind != HMI_CELL_ICON))
        return false;
    c->content = value;
    c->kind = HMI_CELL_ICON;
    return true;
}

unsigned long CHMIDataHolder::GetSubItemIconCellData(int row, int col) const
{
    HMIListCellData* c = Cell(row, col, false);
    return c && (c->kind == HMI_CELL_EMPTY || c->kind == HMI_CELL_ICON) ? c->content : 0;
}

// Stores the pointer without taking ownership and disables the control, so the control must
// outlive its place in the row. Passing null empties the cell.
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
    // A cell outside the range gives HMI_STATUS_NONE, so callers need no check of their own first.
    return c ? c->status : HMI_STATUS_NONE;
}

bool CHMIDataHolder::SwapRows(int a, int b)
{
    if (a < 0 || b < 0 || a >= m_nCount || b >= m_nCount)
        return false;
    std::swap(m_pRows[a], m_pRows[b]);
    return true;
}

// Sorts the first GetCount() rows and keeps equal rows in their order. The callback gets pointers
// that hold only during the call, and it must order rows consistently, as std::stable_sort
// requires.
int CHMIDataHolder::Sort(HMILISTCOMPAREPROC compare)
{
    const int n = GetCount();
    if (!compare || n <= 0)
        return 0;
    std::stable_sort(m_pRows, m_pRows + n,
                     [compare](const HMIListData& a, const HMIListData& b) { return compare(&a, &b) < 0; });
    return 1;
}

// Gives the number in thousandths, so three decimals take part in the order. "1.5KM" becomes 1.5 *
// 1000 * 1000 = 1500000, the same key as "1500". Text that starts with no number gives 0, as does
// NaN.
int CHMIDataHolder::NumericKey(const wchar_t* text)
{
    if (!text)
        return 0;
    wchar_t* end = nullptr;
    double v = wcstod(text, &end) * 1000.0;
    // Zero-filled and copied to at most 31 characters, so it stays terminated however long the
    // rest of the text is.
    wchar_t unit[32] = {0};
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
    // Row numbers are sorted instead of rows, so each key is worked out once and not again in
    // every comparison.
    std::vector<int> order((size_t)n);
    std::iota(order.begin(), order.end(), 0);
    if (numeric) {
        std::vector<int> key((size_t)n);
        for (int i = 0; i < n; ++i)
            key[(size_t)i] = m_pRows[i].cells ? NumericKey(CellText(m_pRows[i].cells[col])) : 0;
        // Descending order swaps the operands instead of negating the result. Equal keys then
        // still compare as equal and keep their present order both ways.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return ascending ? key[(size_t)a] < key[(size_t)b] : key[(size_t)b] < key[(size_t)a];
        });
    } else {
        std::vector<const wchar_t*> key((size_t)n);
        for (int i = 0; i < n; ++i)
            key[(size_t)i] = m_pRows[i].cells ? CellText(m_pRows[i].cells[col]) : L"";
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            int c = wcscmp(key[(size_t)a], key[(size_t)b]);
            return ascending ? c < 0 : c > 0;
        });
    }
    // The rows are gathered in a second array because writing them straight back would overwrite
    // rows not yet read. Their pointers move along with them, so nothing is copied deeply or
    // freed.
    std::vector<HMIListData> sorted((size_t)n);
    for (int i = 0; i < n; ++i)
        sorted[(size_t)i] = m_pRows[order[(size_t)i]];
    memcpy(m_pRows, sorted.data(), sizeof(HMIListData) * (size_t)n);
    return 1;
}

// Moves the matching rows to the front and returns their number. Mode 0 ends matching and returns
// the full count but doesn't bring back the earlier row order.
int CHMIDataHolder::MatchKeyword(int mode)
{
    if (mode == 0) {
        m_bMatch = 0;
        m_nMatch = 0;
        return m_nCount;
    }
    // Mode 2 searches only the present matches, so the range must be taken before the count is
    // reset below.
    const int range = (mode == 2 && m_bMatch) ? m_nMatch : m_nCount;
    m_bMatch = 1;
    m_nMatch = 0;
    const int col = m_pShotItem ? m_pShotItem->GetKeywordColumn() : -1;
    const wchar_t* kw = m_pShotItem ? m_pShotItem->GetKeyword() : L"";
    // Without a valid keyword column, matching stays on with no matches.
    if (col < 0 || col >= CellCount())
        return 0;
    for (int r = 0; r < range; ++r) {
        const HMIListCellData* c = m_pRows[r].cells ? &m_pRows[r].cells[col] : nullptr;
        if (!c || c->kind != HMI_CELL_TEXT || !c->content)
            continue;
        // Rows A B C D E with B and D matching end as B D C A E: matches keep their order, the
        // others may not.
        if (ContainsUpper(reinterpret_cast<const wchar_t*>(c->content), kw)) {
            if (r != m_nMatch)
                std::swap(m_pRows[r], m_pRows[m_nMatch]);
            ++m_nMatch;
        }
    }
    return m_nMatch;
}
