/*
 * Keeps a fixed array of radio items, lays them out from the control's rectangle, draws them and
 * turns mouse and key input into a checked index. A press marks an item, and the release over an
 * item goes through SetCheck, which moves the check mark and fires the event. Space takes the same
 * way, with a press and a release made up at the cursor item's centre. Item rectangles cover the
 * button part alone; the measured text width is added for hit tests and redraws. The strip
 * m_rcRadios gates HitTest and mouse moves, so it is worked out again when items are added,
 * removed or moved.
 */
#include "ctrls/CtrlRadio.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "page/Frame.h"

CHMIRadioCtrl::CHMIRadioCtrl() : m_nCount(0), m_nCheck(0), m_nItemOffset(0), m_nCursor(RADIO_CURSOR_NONE), m_rcRadios()
{
    // Unused slots must hold a null text, because AddRadio frees a slot's text before filling it
    // and the destructor frees all slots, not just the first m_nCount.
    memset(m_items, 0, sizeof(m_items));
}

CHMIRadioCtrl::~CHMIRadioCtrl()
{
    for (SingleRadio& r : m_items)
        free(r.text);
}

int CHMIRadioCtrl::GetCtrlType() const
{
    return CTRL_TYPE_RADIO;
}

// Distance of item i from item 0 along the axis.
int CHMIRadioCtrl::SpaceDistance(int i) const
{
    // Style 0x800 stacks the items downward, so the step is the height; otherwise it is the width.
    const int size = IsStyle(0x800) ? m_rcCtrl.bottom - m_rcCtrl.top : m_rcCtrl.right - m_rcCtrl.left;
    // A nonzero common offset takes the place of the single spaces: with size 20 and offset 5,
    // item 2 lies at 2 * 25 = 50.
    if (m_nItemOffset)
        return i * (size + m_nItemOffset);
    int d = i * size;
    // An item's space is the gap before it, so item 0's is not counted. With size 20 and spaces 4
    // and 6 for items 1 and 2, item 2 lies at 40 + 4 + 6 = 50.
    for (int k = 1; k <= i && k < RADIO_MAX_ITEMS; ++k)
        d += m_items[k].space;
    return d;
}

void CHMIRadioCtrl::CalcRadioRect()
{
    m_rcRadios = m_rcCtrl;
    const int size = IsStyle(0x800) ? m_rcCtrl.bottom - m_rcCtrl.top : m_rcCtrl.right - m_rcCtrl.left;
    // The control's rectangle already holds item 0, so only further items add length: three items
    // of size 20 with spaces 4 and 6 add 40 + 10, and the strip is 70 long.
    int extra = m_nCount > 1 ? (m_nCount - 1) * size : 0;
    for (int k = 1; k < m_nCount; ++k)
        extra += m_items[k].space;
    if (IsStyle(0x800))
        m_rcRadios.bottom += extra;
    else
        m_rcRadios.right += extra;
}

// Keeps the text's width with the item, so hit tests and redraws need no measuring. It has to run
// after each change of text; no text or no font gives 0.
void CHMIRadioCtrl::UpdateItemLen(int i)
{
    if (i < 0 || i >= m_nCount)
        return;
    SingleRadio& r = m_items[i];
    XDC* xdc = CFrame::GetXDC();
    if (xdc) {
        r.textWidth = r.text && GetFont(0) ? GetStringSizeW_PassDC(xdc, r.text, GetFont(0), -1) : 0;
    } else {
        // With no XDC to measure with, the item is taken to reach the right edge of the parent's
        // client area: a client width of 300 and an item at 40 give 260.
        RECT client = {0, 0, 0, 0};
        if (GetParentHwnd())
            GetClientRect(GetParentHwnd(), &client);
        r.textWidth = client.right - r.rect.left;
    }
}

void CHMIRadioCtrl::AddRadio(int dx, int dy, const wchar_t* text)
{
    if (m_nCount >= RADIO_MAX_ITEMS)
        return;
    SingleRadio& r = m_items[m_nCount];
    // dx and dy count from the control's own corner, not from the previous item. A later
    // SetCtrlRect replaces this place with one from SpaceDistance.
    r.rect = m_rcCtrl;
    OffsetRect(&r.rect, dx, dy);
    free(r.text);
    r.text = text ? _wcsdup(text) : nullptr;
    r.flags = RADIO_FLAG_NORMAL;
    // Raised before UpdateItemLen, which refuses an index that is not below m_nCount.
    ++m_nCount;
    m_items[0].flags = RADIO_FLAG_NORMAL | RADIO_FLAG_CHECKED;
    UpdateItemLen(m_nCount - 1);
    CalcRadioRect();
}

void CHMIRadioCtrl::RemoveRadio(int i)
{
    if (i < 0 || i >= m_nCount)
        return;
    // Later items move down one slot keeping their texts, widths, spaces and
    // states; their rectangles stay where they were laid out.
    free(m_items[i].text);
    for (int k = i; k + 1 < m_nCount; ++k) {
        const RECT keep = m_items[k].rect;
        // The struct copy hands over the text pointer too, so until the next step two slots hold
        // the same string.
        m_items[k] = m_items[k + 1];
        m_items[k].rect = keep;
    }
    // The last slot still holds a pointer that was copied down or, if the last item was removed,
    // freed. Zeroing it keeps one owner for each string, or the destructor would free it twice.
    memset(&m_items[m_nCount - 1], 0, sizeof(SingleRadio));
    --m_nCount;
    if (m_nCheck >= m_nCount)
        m_nCheck = m_nCount > 0 ? m_nCount - 1 : 0;
    // With three items and the cursor on 2, a removal leaves a count of 2 and the cursor would
    // name an empty slot.
    if (m_nCursor >= m_nCount)
        m_nCursor = RADIO_CURSOR_NONE;
    CalcRadioRect();
    RedrawAll();
}

// Choosing the checked item again does nothing and fires no event; an index out of range is
// ignored.
void CHMIRadioCtrl::SetCheck(int i)
{
    if (i == m_nCheck || i < 0 || i >= m_nCount)
        return;
    if (m_nCheck >= 0 && m_nCheck < m_nCount) {
        m_items[m_nCheck].flags = RADIO_FLAG_NORMAL;
        RedrawItem(m_nCheck);
    }
    m_items[i].flags = RADIO_FLAG_NORMAL | RADIO_FLAG_CHECKED;
    m_nCheck = i;
    SetRePaintFlag(1);
    RedrawItem(i);
    // Fired last, so a handler that calls GetCheck already gets the new index.
    FireEvent(CTRL_EVENT_RADIOCHECK, (UINT)i, 0);
}

// A null text is ignored; an empty string clears the item. The width is measured even without a
// redraw, since hit tests depend on it.
void CHMIRadioCtrl::SetText(int i, const wchar_t* text, int redraw)
{
    if (i < 0 || i >= m_nCount || !text)
        return;
    free(m_items[i].text);
    m_items[i].text = _wcsdup(text);
    UpdateItemLen(i);
    if (redraw)
        RedrawItem(i);
}

void CHMIRadioCtrl::SetRadioSpace(int i, int space)
{
    // The limit is the array size and not the item count, so a space can be set before its item is
    // added; AddRadio leaves it in place.
    if (i >= 0 && i < RADIO_MAX_ITEMS)
        m_items[i].space = space;
}

int CHMIRadioCtrl::GetRadioSpace(int i) const
{
    return i >= 0 && i < RADIO_MAX_ITEMS ? m_items[i].space : -1;
}

// The widest text counts, not the last one, because in a column the texts all start at the same
// edge. A strip ending at 70, a text offset of 4 and widths of 30 and 50 give 124.
RECT CHMIRadioCtrl::GetRadiosRect() const
{
    RECT rc = m_rcRadios;
    int widest = 0;
    for (int k = 0; k < m_nCount; ++k)
        widest = std::max(widest, m_items[k].textWidth);
    rc.right += widest + GetTextOffsetX();
    return rc;
}

void CHMIRadioCtrl::SetCtrlRect(RECT* rect, bool redraw)
{
    if (!rect)
        return;
    // Set before the loop, since SpaceDistance takes the item size from m_rcCtrl.
    m_rcCtrl = *rect;
    const bool vert = IsStyle(0x800) != 0;
    for (int i = 0; i < m_nCount; ++i) {
        m_items[i].rect = *rect;
        const int d = SpaceDistance(i);
        OffsetRect(&m_items[i].rect, vert ? 0 : d, vert ? d : 0);
        if (redraw)
            RedrawItem(i);
    }
    CalcRadioRect();
}

int CHMIRadioCtrl::OnPositionChange(int dx, int dy)
{
    for (int i = 0; i < m_nCount; ++i)
        OffsetRect(&m_items[i].rect, dx, dy);
    CalcRadioRect();
    return CHMIHardKeyBase::OnPositionChange(dx, dy);
}

int CHMIRadioCtrl::SetStyle(DWORD bits, int set, int redraw)
{
    if (redraw)
        RedrawAll();
    return CHMIHardKeyBase::SetStyle(bits, set, 0);
}

CHMICtrlBase* CHMIRadioCtrl::HitTest(POINT& pt, int)
{
    return PtInRect(&m_rcRadios, pt) ? this : nullptr;
}

void CHMIRadioCtrl::RedrawItem(int i)
{
    if (i < 0 || i >= m_nCount) {
        Redraw(nullptr, 0);
        return;
    }
    // The area must take in the text beside the button, or a changed text would not be repainted.
    RECT rc = m_items[i].rect;
    rc.right += GetTextOffsetX() + m_items[i].textWidth;
    Redraw(&rc, 0);
}

void CHMIRadioCtrl::RedrawAll()
{
    for (int i = 0; i < m_nCount; ++i)
        RedrawItem(i);
}

int CHMIRadioCtrl::_ItemHitTest(const SingleRadio& item, POINT pt) const
{
    // PtInRect leaves out the right and bottom edges: an item from 10 to 30 with text offset 4 and
    // text width 50 is hit at x from 10 to 83.
    RECT rc = item.rect;
    rc.right += GetTextOffsetX() + item.textWidth;
    return PtInRect(&rc, pt) ? 1 : 0;
}

POINT CHMIRadioCtrl::ItemCentre(int i) const
{
    const RECT& r = m_items[i].rect;
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

int CHMIRadioCtrl::GetStateIdx(const SingleRadio& item, int) const
{
    const bool checked = (item.flags & RADIO_FLAG_CHECKED) != 0;
    // Disabling the whole control overrides the item's own state bits. Checked looks lie four
    // places after the unchecked ones, here 6 and 2.
    if (!IsEnable())
        return checked ? 6 : 2;
    int idx = 0;
    switch (item.flags & 0xF) {
    case RADIO_FLAG_PRESSED: idx = 1; break;
    case RADIO_FLAG_DISABLED: idx = 2; break;
    case RADIO_FLAG_OVER: idx = 3; break;
    default: idx = 0; break;
    }
    return checked ? idx + 4 : idx;
}

void CHMIRadioCtrl::_drawImage(XDC* xdc, const SingleRadio& item, int state)
{
    const bool stateImages = IsStyle(0x400) != 0;
    XBMP* img = stateImages ? GetImage(state) : GetImage(0);
    // A state without an image of its own falls back to image 0, so the item still shows.
    if (!img)
        img = GetImage(0);
    if (!img)
        return;
    // One image for every item: it is framed to the item's width (set only
    // around this drawing, the image may be shared).
    const int width = item.rect.right - item.rect.left;
    if (!stateImages)
        img->SetFrameWidth(width);
    img->draw_X(xdc, item.rect.left, item.rect.top, 0, 0, width, item.rect.bottom - item.rect.top);
    if (!stateImages)
        img->SetFrameWidth(0);
}

void CHMIRadioCtrl::_drawFill(XDC* xdc, const SingleRadio& item, int)
{
    // Centres the ring in the item's height: top 10 and bottom 40 give (50 - 12) / 2 = 19, so the
    // ring covers 19 to 31.
    const int top = (item.rect.top + item.rect.bottom - RADIO_RING) / 2;
    RECT ring = {item.rect.left, top, item.rect.left + RADIO_RING, top + RADIO_RING};
    xdc->setPen(0, 1, XCOLOR::FromValue(0xff99a8ac));
    xdc->drawRoundRect(&ring, 0, 12, 12, 12, 12, XCOLOR::FromValue(0xff99a8ac));
    RECT inner = ring;
    InflateRect(&inner, -2, -2);
    xdc->drawRoundRect(&inner, 0, 12, 12, 12, 12, XCOLOR::FromValue(0xffffffff));
    if (item.flags & RADIO_FLAG_PRESSED) {
        const int cx = ring.left + RADIO_RING / 2, cy = ring.top + RADIO_RING / 2;
        RECT dot = {cx - 3, cy - 3, cx + 3, cy + 3};
        xdc->fillRect(&dot, XCOLOR::FromValue(0xff0000ff));
    }
}

void CHMIRadioCtrl::_drawText(XDC* xdc, const SingleRadio& item, int state)
{
    if (!GetFont(0))
        return;
    // The old colour and font are put back at the end, because the same XDC goes on to draw the
    // next item.
    const XCOLOR prevColor = xdc->setTextColor(GetColor(state));
    XFONT* prevFont = xdc->setFont(GetFont(0));
    RECT rc = {item.rect.right + GetTextOffsetX(), item.rect.top, 0, item.rect.bottom};
    rc.right = rc.left + item.textWidth;
    xdc->drawText(item.text, -1, &rc, DT_SINGLELINE | DT_VCENTER, 0, 0);
    xdc->setTextColor(prevColor);
    xdc->setFont(prevFont);
}

void CHMIRadioCtrl::DrawSingleRadioItem(XDC* xdc, const SingleRadio& item)
{
    const int state = GetStateIdx(item, 0);
    // A background mode other than image or colour draws no button, just the text.
    const DWORD mode = GetStyle() & CTRL_STYLE_BKMASK;
    if (mode == CTRL_STYLE_BKIMAGE)
        _drawImage(xdc, item, state);
    else if (mode == CTRL_STYLE_BKCOLOR)
        _drawFill(xdc, item, state);
    if (IsTextEnabled() && item.text && item.text[0])
        _drawText(xdc, item, state);
}

int CHMIRadioCtrl::OnPaint(XDC* xdc, const tagUIPAINTSTRUCT*)
{
    if (!GetRePaintFlag() || !IsVisible())
        return 0;
    // Cleared before drawing, so a flag set meanwhile stays for the next paint. A null XDC uses
    // the flag up as well.
    SetRePaintFlag(0);
    if (!xdc)
        return 1;
    for (int i = 0; i < m_nCount; ++i)
        DrawSingleRadioItem(xdc, m_items[i]);
    if (m_nCursor >= 0 && m_nCursor < m_nCount) {
        const RECT& r = m_items[m_nCursor].rect;
        xdc->setPen(0, 1, XCOLOR::FromValue(0xff000000));
        // The right and bottom edges of a RECT lie outside it, so the frame runs along right - 1
        // and bottom - 1.
        POINT seg[4][2] = {{{r.left, r.top}, {r.right - 1, r.top}},
                           {{r.right - 1, r.top}, {r.right - 1, r.bottom - 1}},
                           {{r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}},
                           {{r.left, r.bottom - 1}, {r.left, r.top}}};
        for (auto& s : seg)
            xdc->drawDottedLine(s, 1.0, 1.0);
    }
    return 1;
}

int CHMIRadioCtrl::OnLButtonDown(int, const POINT& pt)
{
    if (!IsVisible() || !IsEnable())
        return 0;
    for (int i = 0; i < m_nCount; ++i) {
        if (_ItemHitTest(m_items[i], pt)) {
            m_items[i].flags |= RADIO_FLAG_PRESSED;
            RedrawItem(i);
            FireEvent(CTRL_EVENT_LBUTTONDOWN, 0, 0);
            SetFocus();
            return 1;
        }
    }
    return 0;
}

int CHMIRadioCtrl::OnLButtonUp(int, const POINT& pt)
{
    // OnLButtonDown takes the focus, so a release without it belongs to no press on an item.
    if (!IsFocus())
        return 0;
    KillFocus();
    FireEvent(CTRL_EVENT_CLICK, 0, 0);
    if (IsEnable()) {
        for (int i = 0; i < m_nCount; ++i) {
            m_items[i].flags &= RADIO_FLAG_CHECKED | RADIO_FLAG_NORMAL;
            RedrawItem(i);
            if (_ItemHitTest(m_items[i], pt)) {
                m_items[i].flags = RADIO_FLAG_NORMAL | RADIO_FLAG_CHECKED;
                SetCheck(i);
                break;
            }
        }
    }
    return 1;
}

int CHMIRadioCtrl::OnMouseMove(int flags, const POINT& pt)
{
    if (!IsEnable() || !IsVisible())
        return 0;
    auto dropAll = [&]() {
        for (int i = 0; i < m_nCount; ++i) {
            m_items[i].flags &= RADIO_FLAG_CHECKED | RADIO_FLAG_NORMAL;
            RedrawItem(i);
        }
    };
    if (!PtInRect(&m_rcRadios, pt)) {
        dropAll();
        return 0;
    }
    // With the button held the marks are left alone, because dropAll would also clear the pressed
    // bit.
    if (flags & MK_LBUTTON)
        return 0;
    for (int i = 0; i < m_nCount; ++i) {
        if (_ItemHitTest(m_items[i], pt)) {
            dropAll();
            m_items[i].flags |= RADIO_FLAG_OVER;
            RedrawItem(i);
            return 1;
        }
    }
    return 0;
}

// Walks the Tab cursor over the items. With three items the calls go to 0, 1 and 2 and return 1;
// the fourth sets RADIO_CURSOR_PASSED and returns 0. Both cursor constants are negative, so the
// call after that starts again at 0.
int CHMIRadioCtrl::GotoNextRadioItem()
{
    if (!IsEnable() || !IsVisible()) {
        m_nCursor = RADIO_CURSOR_NONE;
        return 0;
    }
    int result;
    if (m_nCursor < 0) {
        m_nCursor = 0;
        result = 1;
    } else if (m_nCursor < m_nCount - 1) {
        ++m_nCursor;
        result = 1;
    } else {
        m_nCursor = RADIO_CURSOR_PASSED;
        result = 0;
    }
    Redraw(&m_rcRadios, 0);
    return result;
}

int CHMIRadioCtrl::OnKeyDown(int key, int repeat, int keyFlags)
{
    switch (key) {
    case VK_TAB:
        return GotoNextRadioItem();
    case VK_SPACE:
        if (m_nCursor < 0 || m_nCursor >= m_nCount)
            return 0;
        // The check mark does not move yet; that waits for the release that OnKeyUp sends when
        // Space is let go.
        return OnLButtonDown(MK_LBUTTON, ItemCentre(m_nCursor));
    case VK_UP:
    case VK_DOWN: {
        const int target = m_nCheck + (key == VK_UP ? -1 : 1);
        // Up and Down stop at the ends without wrapping, and a disabled neighbour is not skipped
        // over. With item 2 of three checked, Down gives 3 and the key goes to the base class.
        if (target >= 0 && target < m_nCount && !(m_items[target].flags & RADIO_FLAG_DISABLED)) {
            SetCheck(target);
            return 1;
        }
        break;
    }
    }
    return CHMIHardKeyBase::OnKeyDown(key, repeat, keyFlags);
}

int CHMIRadioCtrl::OnKeyUp(int key, int, int)
{
    if (key != VK_SPACE || m_nCursor < 0 || m_nCursor >= m_nCount)
        return 0;
    OnLButtonUp(0, ItemCentre(m_nCursor));
    return 1;
}
