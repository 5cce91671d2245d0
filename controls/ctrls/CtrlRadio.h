// CHMIRadioCtrl (type 7): up to eight radio items in a row or a column, one
// checked, chosen by mouse, Up/Down, or a Tab cursor and Space. UI thread only.
#pragma once
#include "ctrls/CtrlBtn.h"

// The state bits fill the low four bits and RADIO_FLAG_CHECKED lies above them, so GetStateIdx can
// mask the two parts separately.
enum
{
    RADIO_MAX_ITEMS = 8,
    RADIO_FLAG_NORMAL = 0x1,
    RADIO_FLAG_PRESSED = 0x2,
    RADIO_FLAG_DISABLED = 0x4,
    RADIO_FLAG_OVER = 0x8,
    RADIO_FLAG_CHECKED = 0x10,
    RADIO_CURSOR_NONE = -1,
    RADIO_CURSOR_PASSED = -2,
    RADIO_RING = 12,
};

class PALLIDOR_API CHMIRadioCtrl : public CHMIHardKeyBase
{
public:
    // Must stay plain data: RemoveRadio moves items by struct assignment and clears them with
    // memset, and the text's ownership goes along with the pointer.
    struct SingleRadio
    {
        RECT rect;
        wchar_t* text;   // owned (_wcsdup / free)
        DWORD flags;
        int textWidth;
        int space;
    };

    CHMIRadioCtrl();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual ~CHMIRadioCtrl();
    virtual void SetCtrlRect(RECT* rect, bool redraw);
    virtual int SetStyle(DWORD bits, int set, int redraw);
    virtual CHMICtrlBase* HitTest(POINT& pt, int deep);
    virtual int GetCtrlType() const;
    virtual int OnKeyDown(int key, int repeat, int keyFlags);
    virtual int OnKeyUp(int key, int repeat, int keyFlags);
    virtual int OnPositionChange(int dx, int dy);

    void AddRadio(int dx, int dy, const wchar_t* text);
    void RemoveRadio(int i);
    void SetCheck(int i);
    int GetCheck() const { return m_nCheck; }
    int GetItemCount() const { return m_nCount; }
    using CHMIHardKeyBase::SetText;
    // The using line above keeps the base class's SetText callable, which this overload would
    // otherwise hide.
    void SetText(int i, const wchar_t* text, int redraw);
    // Only stored; the items move at the next SetCtrlRect. Zero brings the single spaces back into
    // use.
    void SetItemOffset(int offset) { m_nItemOffset = offset; }
    int GetItemOffset() const { return m_nItemOffset; }
    void SetRadioSpace(int i, int space);
    int GetRadioSpace(int i) const;
    // Holds until the next CalcRadioRect, which overwrites it.
    void SetRadiosRect(RECT rc) { m_rcRadios = rc; }
    RECT GetRadiosRect() const;
    int GotoNextRadioItem();
    int GetCursor() const { return m_nCursor; }
    // The index is not checked, so it must lie within the array. The reference is tied to the
    // slot: after RemoveRadio it may show another item.
    const SingleRadio& GetItem(int i) const { return m_items[i]; }

protected:
    int GetStateIdx(const SingleRadio& item, int unused) const;
    void _drawFill(XDC* xdc, const SingleRadio& item, int state);
    void _drawImage(XDC* xdc, const SingleRadio& item, int state);
    void _drawText(XDC* xdc, const SingleRadio& item, int state);
    void DrawSingleRadioItem(XDC* xdc, const SingleRadio& item);
    void RedrawItem(int i);
    void RedrawAll();
    void UpdateItemLen(int i);
    int _ItemHitTest(const SingleRadio& item, POINT pt) const;
    void CalcRadioRect();
    int SpaceDistance(int i) const;
    POINT ItemCentre(int i) const;

    SingleRadio m_items[RADIO_MAX_ITEMS];
    int m_nCount;
    // Also 0 while there are no items, so check GetItemCount before using it as an index.
    int m_nCheck;
    int m_nItemOffset;
    int m_nCursor;
    // Covers the item rectangles without their texts; GetRadiosRect adds those.
    RECT m_rcRadios;
};
