// The drawn list's template row: one set of cell controls bound in turn to
// each shown row for painting and input.
#include "ctrls/list/ListCtrl.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>

#include "ctrls/CtrlBtn.h"
#include "ctrls/list/ListCells.h"

// Paints rows and routes mouse input through cell controls whose rectangles are kept in row
// coordinates. BindData comes first: it stores the row data, rectangle and index that painting and
// input then work on. Input shifts the mouse point into row coordinates, lends the row's state to
// a cell for one call and writes the outcome back into the row data. Painting goes the other way:
// it moves a cell out to the row's place, draws it and puts its rectangle back. A separate label
// stands in for a highlighted label cell whose text revolves.
CHMIListShotItem::CHMIListShotItem()
    : m_nCheckCol(-1), m_nRadioCol(-1), m_nCellCount(0), m_pBound(nullptr), m_nBoundIndex(-1), m_bBound(0),
      m_nKeywordCol(-1), m_nClickedCol(-1), m_pHolder(nullptr), m_nOffsetX(0), m_nOffsetY(0), m_nGapX(0),
      m_nGapY(0), m_pOwnerDraw(nullptr), m_bNoFocusStatus(0), m_pRevolve(nullptr), m_nHScroll(0), m_bAutoCheck(1),
      m_bRevolvingActive(0), m_bColumnStatus(0)
{
    m_szKeyword[0] = 0;
    SetRectEmpty(&m_rcBound);
    SetRectEmpty(&m_rcList);
    // This label is created and deleted here and is not inserted as a child, so it takes no column
    // number.
    m_pRevolve = new CHMICtrlLable();
    RECT rc = {0, 0, 0, 0};
    m_pRevolve->Create(nullptr, SHOT_REVOLVE_ID, CTRL_STYLE_ENABLE, &rc, 0, 3);
    m_pRevolve->SetRevolveInterval(200);
    // With this object as its sink, the label's redraw requests arrive in OnHMIEvent, which passes
    // them on while dropping those of the cells.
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

// Starts a new set of columns. The check and radio columns are forgotten because they are indexes
// into the old cells. The paint and input loops run up to this count, so a cell inserted beyond it
// is neither drawn nor offered input.
void CHMIListShotItem::SetCellCount(int n)
{
    RemoveAll();
    m_nCheckCol = m_nRadioCol = -1;
    m_nCellCount = n < 0 ? 0 : n;
}

// A cell's column number is its insertion order, so the size is read before the base class adds
// it. If several check or radio cells are inserted, the last one of each sort is the one
// remembered.
CHMICtrlBase* CHMIListShotItem::InsertCtrl(CHMICtrlBase* ctrl)
{
    if (!ctrl)
        return nullptr;
    const int idx = (int)GetCtrlSize();
    if (ctrl->IsStyle(BTN_STYLE_CHECK))
        m_nCheckCol = idx;
    else if (ctrl->GetCtrlType() == CTRL_TYPE_RADIO)
        m_nRadioCol = idx;
    return CHMICtrlContainer::InsertCtrl(ctrl);
}

// Cells are shared by the rows and sit in row coordinates, so a move, resize or redraw reported by
// one of them names no real place in the list and stops here. The revolving label has list
// coordinates, so its redraws go on.
long CHMIListShotItem::OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam)
{
    if (event == CTRL_EVENT_MOVED || event == CTRL_EVENT_RESIZED)
        return 0;
    if (event == CTRL_EVENT_REDRAW && ctrl != m_pRevolve)
        return 0;
    return CHMICtrlContainer::OnHMIEvent(ctrl, event, wParam, lParam);
}

// Returns the previous callback so that the caller can restore it or chain to it.
LISTOWNERDRAWPROC CHMIListShotItem::BindOwnerDrawProc(LISTOWNERDRAWPROC proc)
{
    LISTOWNERDRAWPROC old = m_pOwnerDraw;
    m_pOwnerDraw = proc;
    return old;
}

// Only the pointer is kept, so the row data must stay alive while it is bound. Input handlers
// write status and check state through it although it is const here. The index feeds the
// owner-draw callback and the striping in OnPaint.
void CHMIListShotItem::BindData(const HMIListData* data, const RECT& rc, int index)
{
    m_pBound = data;
    m_rcBound = rc;
    m_nBoundIndex = index;
    m_bBound = 1;
}

// A null text clears the keyword and sends mode 0 to the holder. Otherwise the mode is 2 when the
// same column is searched again and the new text contains the stored keyword, and 1 in other
// cases. After "AB" in column 1, "ABC" in column 1 gives 2, while "ABC" in column 2 gives 1. A
// column out of range returns -1 and changes nothing.
int CHMIListShotItem::SetKeyword(const wchar_t* text, int col)
{
    if (col < 0 || col >= m_nCellCount)
        return -1;
    if (!text) {
        m_szKeyword[0] = 0;
        m_nKeywordCol = -1;
        return m_pHolder ? m_pHolder->MatchKeyword(0) : 0;
    }
    // This has to run before the copy below overwrites the old keyword and column it compares
    // with.
    const int mode = (m_nKeywordCol >= 0 && col == m_nKeywordCol && wcsstr(text, m_szKeyword)) ? 2 : 1;
    wcsncpy(m_szKeyword, text, 31);
    // wcsncpy leaves no terminator when the text has 31 or more characters, so it is set by hand.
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

// Until SetColumnStatus_End has run, each column counts as shown. After that the sorted entries
// are read by position, which matches the column number only if the run named each column from 0
// once. A column without an entry counts as shown.
bool CHMIListShotItem::IsColumnShown(int col) const
{
    if (!m_bColumnStatus)
        return true;
    return col >= 0 && col < (int)m_statusSorted.size() ? m_statusSorted[(size_t)col].visible == 1 : true;
}

// Turns a list point into row coordinates by undoing the shift OnPaint applies. The scroll offset
// is negative once the list has scrolled right: with the row at left 10, top 40 and an offset of
// -30, point (50, 45) becomes (70, 5).
POINT CHMIListShotItem::ToTemplate(const POINT& pt) const
{
    return POINT{pt.x - m_nHScroll - m_rcBound.left, pt.y - m_rcBound.top};
}

// State of the bound row put on cell i for one input call; the four state
// bits are given back by UnbindCellState.
int CHMIListShotItem::BindCellState(int i, DWORD* saved)
{
    CHMICtrlBase* cell = GetCell(i);
    if (!cell || !m_pBound || !m_pBound->cells)
        return 0;
    *saved = cell->GetStyle();
    const HMIListCellData& cd = m_pBound->cells[i];
    bool visible = cd.status != HMI_STATUS_HIDDEN;
    if (m_bColumnStatus && i < (int)m_statusSorted.size())
        visible = visible && m_statusSorted[(size_t)i].visible == 1;
    // The four bits are set together from this row's status, so nothing remains of the row that
    // used the cell before.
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

// Puts back just the four borrowed bits; other style changes made by the cell's own handler during
// the call are kept.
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
        // Visibility and enabling are read before the unbind, because afterwards the cell shows
        // its own bits again and not those of this row.
        const bool visible = cell->IsVisible() != 0;
        const bool disabled = !cell->IsEnable();
        UnbindCellState(i, saved);
        if (r) {
            // A press records the column and marks its cell pressed; a release sets it back to
            // normal but leaves a cell alone that has become hidden. A double click changes
            // neither.
            if (kind <= 1) {
                m_nClickedCol = i;
                row->cells[i].status = HMI_STATUS_PRESSED;
            } else if (kind == 2 && row->cells[i].status != HMI_STATUS_HIDDEN) {
                row->cells[i].status = HMI_STATUS_NORMAL;
            }
            return cell->GetCtrlType() == CTRL_TYPE_BUTTON ? 2 : 1;
        }
        if (visible && disabled && inside)
            return 3;
    }
    return 1;
}

// Returns 0 outside the row, 3 when there is no row or it or the cell hit is disabled, and
// otherwise the result of OfferCells. The clicked column is cleared first, so it stays -1 when no
// cell took the press, and the check logic below relies on that.
int CHMIListShotItem::OnLButtonDown(int flags, const POINT& pt)
{
    if (!PtInRect(&m_rcBound, pt))
        return 0;
    if (!m_pBound || m_pBound->status == HMI_STATUS_DISABLED)
        return 3;
    m_nClickedCol = -1;
    const int r = OfferCells(0, flags, pt);
    if (r == 3)
        return 3;
    HMIListData* row = const_cast<HMIListData*>(m_pBound);
    if (!m_bNoFocusStatus)
        row->status = HMI_STATUS_PRESSED;
    // With auto check on, a press anywhere in the row toggles it; with it off, only a press taken
    // by the check cell does. SHOT_STYLE_CHECKCELLONLY overrides both and demands the check
    // column. The icon index follows the checked flag, so the two must change together.
    if (m_nCheckCol >= 0 && m_nCheckCol < m_nCellCount) {
        CHMICtrlBase* checkCell = GetCell(m_nCheckCol);
        const bool onCheck = m_nClickedCol == m_nCheckCol && checkCell && checkCell->IsStyle(BTN_STYLE_CHECK);
        bool toggle = m_bAutoCheck || onCheck;
        if (IsStyle(SHOT_STYLE_CHECKCELLONLY))
            toggle = m_nClickedCol == m_nCheckCol;
        if (toggle) {
            row->checked = row->checked ? 0 : 1;
            row->cells[m_nCheckCol].iconIndex = row->checked;
        }
    }
    // A radio row can only be switched on here; pressing it again leaves it on, and no other row
    // is cleared at this point.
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
    // A right press toggles the check only when auto check is on; unlike the left press, it looks
    // at neither the column hit nor SHOT_STYLE_CHECKCELLONLY.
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

// A release resets only the cell that takes it; the row's own status and check state stay as the
// press left them.
int CHMIListShotItem::OnLButtonUp(int flags, const POINT& pt)
{
    if (!PtInRect(&m_rcBound, pt))
        return 0;
    if (!m_pBound || m_pBound->status == HMI_STATUS_DISABLED)
        return 3;
    return OfferCells(2, flags, pt);
}

// A right release runs the same path, so the cells receive it through their OnLButtonUp.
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
    // A double click on a button cell gives 1 here, not the 2 that a press gives.
    return OfferCells(3, flags, pt) == 3 ? 3 : 1;
}

// Returns 1 when a row or cell status changed, 3 for a disabled row and 0 otherwise. A point
// outside the row is not rejected early, because that is how a row and its cells lose their
// highlight. Only normal and highlighted states are swapped, so a pressed one stays pressed.
int CHMIListShotItem::OnMouseMove(int flags, const POINT& pt)
{
    if (!m_pBound)
        return 0;
    HMIListData* row = const_cast<HMIListData*>(m_pBound);
    if (row->status == HMI_STATUS_DISABLED)
        return 3;
    // The callback runs before the hit tests so that the template cells are set up for this row
    // when they are tested.
    if (m_pOwnerDraw)
        m_pOwnerDraw(m_nBoundIndex, this, row->itemBlock);
    int result = 0;
    const bool inside = PtInRect(&m_rcBound, pt) != 0;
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
                // Brings the cell from row to list coordinates, since the label is painted on its
                // own and not moved by the row. This has to happen before UnbindCellState, while
                // the cell still has this row's state.
                OffsetRect(&rc, m_rcBound.left + m_nHScroll, m_rcBound.top);
                m_bRevolvingActive = 1;
                started = true;
                MakeRevolvingExtra(cell, rc, 1);
            }
        } else if (!over && cd.status == HMI_STATUS_HIGHLIGHT) {
            cd.status = HMI_STATUS_NORMAL;
            result = 1;
            // When the mouse goes from column 2 to column 0 in one call, column 0 has already
            // started the label before column 2 is seen to lose its highlight. The started flag
            // keeps column 2 from hiding it again.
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

// Answers with the row itself and never with a cell, because the cells' rectangles are not list
// coordinates; they get their input through OfferCells.
CHMICtrlBase* CHMIListShotItem::HitTest(POINT& pt, int)
{
    return PtInRect(&m_rcBound, pt) ? this : nullptr;
}

// Copies font, colour, text style, offset and text from the cell so that the label can take its
// place unnoticed. Show 1 makes it visible and starts it revolving, 0 ends both. A zero text
// offset becomes 6, as it does for text cells.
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
    // With an owner-draw callback, visibility and enabling belong to the callback, which has
    // already run; setting them from the row data here would overwrite its choice.
    if (!m_pOwnerDraw) {
        bool visible = cd.status != HMI_STATUS_HIDDEN && IsColumnShown(i);
        cell->SetStyle(CTRL_STYLE_ENABLE, cd.status != HMI_STATUS_DISABLED, 0);
        cell->SetStyle(CTRL_STYLE_VISIBLE, visible ? 1 : 0, 0);
    }
    if (cell->GetCtrlType() == CTRL_TYPE_BUTTON) {
        // A button with its own image follows its cell's status, while one without an image
        // follows the whole row and so lights up with it.
        const int st = cell->GetImage(0) ? cd.status : m_pBound->status;
        cell->SetStyle(CTRL_STYLE_FOCUS, st == HMI_STATUS_PRESSED, 0);
        cell->SetStyle(CTRL_STYLE_HIGHLIGHT, st == HMI_STATUS_HIGHLIGHT, 0);
    }
    if (cd.kind == HMI_CELL_TEXT) {
        cell->SetText(CellText(cd), 0);
        if (cell->GetTextOffsetX() == 0)
            cell->SetTextOffset(6, (BYTE)cell->GetTextOffsetY());
    } else if (cell->GetCtrlType() == CTRL_TYPE_RECT && cd.kind == HMI_CELL_ICON) {
        // For an icon cell the content is an image number, not a text.
        static_cast<CHMICtrlRect*>(cell)->SelectImage((int)cd.content, 0);
    }
}

// Returns 0 when no repaint was asked for and 1 otherwise, even if nothing had to be drawn. The
// flag is cleared at once, so a caller must set it again for each paint.
int CHMIListShotItem::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps)
{
    if (!m_bRepaint)
        return 0;
    m_bRepaint = 0;
    if (!xdc)
        return 1;
    // The background reaches to the list's right edge even when the columns end earlier: a row
    // ending at 300 in a list ending at 400 is filled up to 400. The cells are still held to the
    // row's own rectangle.
    RECT area = m_rcBound;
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
    // A status above HMI_STATUS_HIGHLIGHT has no background of its own and uses image 0.
    int idx = m_pBound->status <= HMI_STATUS_HIGHLIGHT ? m_pBound->status : 0;
    const CHMICtrlBase* list = GetParentCtrl();
    bool drawBack = true;
    // In a striped list, odd rows in the normal state skip their background, so what is already
    // drawn beneath shows through.
    if (idx == 0 && list && list->IsStyle(LIST_STYLE_STRIPED) && (m_nBoundIndex & 1))
        drawBack = false;
    if (drawBack)
        if (XBMP* img = GetImage(idx))
            img->draw_X(xdc, clip.left, clip.top, clip.left - area.left, clip.top - area.top,
                        clip.right - clip.left, clip.bottom - clip.top);
    if (m_pOwnerDraw)
        m_pOwnerDraw(m_nBoundIndex, this, m_pBound->itemBlock);
    const int ox = m_rcBound.left + m_nHScroll, oy = m_rcBound.top;
    RECT limit = m_rcBound;
    // An empty list rectangle means no limit; intersecting with it would leave nothing to paint.
    if (!IsRectEmpty(&m_rcList))
        IntersectRect(&limit, &limit, &m_rcList);
    IntersectRect(&limit, &limit, &clip);
    for (int i = 0; i < m_nCellCount; ++i) {
        CHMICtrlBase* cell = GetCell(i);
        if (!cell || !m_pBound->cells)
            continue;
        const HMIListCellData& cd = m_pBound->cells[i];
        // This comes before the visibility test because it is what sets the cell's visibility for
        // this row.
        ApplyPaintState(i, cell, cd);
        if (!cell->IsVisible())
            continue;
        const RECT own = cell->GetCtrlRect();
        RECT moved = own;
        OffsetRect(&moved, ox, oy);
        RECT part;
        if (IntersectRect(&part, &moved, &limit)) {
            cell->SetCtrlRectOnlySelf(moved);
            // The last two values tell the cell how far into itself the visible part begins: a
            // cell moved to left 20 but limited to start at 50 gets 30.
            tagUIPAINTSTRUCT sub = {part, part.left - moved.left, part.top - moved.top};
            cell->SetRePaintFlag(1);
            CHMICtrlBase* painted = cell;
            if (IsExStyle(CTRL_EXSTYLE_REVOLVE) && m_pBound->status == HMI_STATUS_HIGHLIGHT &&
                cd.status == HMI_STATUS_HIGHLIGHT && cell->GetCtrlType() == CTRL_TYPE_LABEL &&
                m_pRevolve->IsVisible())
                painted = m_pRevolve;
            painted->SetRePaintFlag(1);
            painted->OnPaint(xdc, &sub);
            // The row coordinates must come back before the next row is painted, or the offsets
            // would add up.
            cell->SetCtrlRectOnlySelf(own);
        }
    }
    return 1;
}

// Gives the text width alone, without the text offset. With an owner-draw callback the text is
// read from the cell after the callback has filled it, otherwise from the row data. A missing or
// empty text or a missing font gives 0.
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

// Draws the whole row into any rectangle, with no clipping, scroll offset or repaint flag, and
// uses background 0 whatever the row's status is. Unlike OnPaint it gives each cell its full style
// back, so the next regular paint or input finds the template as it was.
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

void CHMIListShotItem::RecoverDefSyncMode()
{
    for (int i = 0; i < (int)GetCtrlSize(); ++i)
        if (CHMICtrlBase* c = GetCtrlByIndex(i))
            c->SetSyncType(10);
}

// Marks the cells for a column resize at x, going from the last displayed column to the first.
// Cells starting right of x get 14, the first one starting at or before x gets 15, and the rest
// get 11. With columns at 0, 100 and 200 and x 150, the third gets 14, the second 15 and the first
// 11. RecoverDefSyncMode has to follow once the resize is done.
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
        // A hidden column keeps an old rectangle that could match x by chance, so it is passed
        // over until the resized column is found.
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

// A new layout is given as one Start, one SetColumnStatus for each column in display order, and
// one End; nothing moves until End.
void CHMIListShotItem::SetColumnStatus_Start()
{
    m_status.clear();
    m_statusSorted.clear();
}

void CHMIListShotItem::SetColumnStatus(int col, int value, int visible)
{
    m_status.push_back({col, value, visible});
    m_statusSorted.push_back({col, value, visible});
}

// Keeps one list in display order for the layout and sorts the other by column for lookups. With
// widths 100, 80 and 60, displaying column 2, then 0, and hiding 1 puts column 2 at 0 to 60 and
// column 0 at 60 to 160.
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
    // Replaces the old column total by the new one and keeps any extra width. A row 250 wide with
    // 240 of columns before and 160 now becomes 170. If the row was narrower than its columns, it
    // becomes exactly as wide as the new ones.
    me.right = (me.right - me.left >= visibleBefore ? me.right - visibleBefore : me.left) + x;
    m_rcCtrl = me;
    // Set last, so that during the first run the old width above still counts each visible cell.
    m_bColumnStatus = 1;
}

int CHMIListShotItem::GetClickedColumn() const
{
    return m_nClickedCol;
}

void CHMIListShotItem::ResetClickedColumn()
{
    m_nClickedCol = -1;
}

// Adds to the offset instead of replacing it: -30 followed by -20 gives -50. The caller must move
// the row's rectangle by the same amount.
void CHMIListShotItem::SetHScrollOffset(long dx)
{
    m_nHScroll += dx;
}
