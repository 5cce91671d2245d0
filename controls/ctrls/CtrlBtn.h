// CHMIHardKeyBase: controls that can be worked from the keyboard alone (arrow
// keys walk to a neighbour, Enter is told to the window). CHMICtrlBtn (type 1):
// the drawn push, check or round button. UI thread only.
#pragma once
#include "page/CtrlBase.h"

enum SIBLING_ORDER
{
    SIBLING_LEFT = 0,
    SIBLING_UP = 1,
    SIBLING_RIGHT = 2,
    SIBLING_DOWN = 3,
    SIBLING_COUNT = 4,
};

// Posted to the parent window by hard-key controls.
enum
{
    WM_HARDKEY_ENTER = 0x65A,   // wParam control id, lParam the control
    WM_HARDKEY_FOCUS = 0x65B,   // wParam the control with the focus, lParam the one that had it or 0
};

class PALLIDOR_API CHMIHardKeyBase : public CHMICtrlBase
{
public:
    CHMIHardKeyBase();
    virtual ~CHMIHardKeyBase();
    virtual int OnKeyDown(int key, int repeat, int keyFlags);
    virtual void OnSetFocus();

    void SetSiblings(CHMIHardKeyBase* const siblings[SIBLING_COUNT]);
    void SetSibling(SIBLING_ORDER order, const CHMIHardKeyBase* sibling);
    CHMIHardKeyBase* GetSibling(SIBLING_ORDER order) const;

protected:
    CHMIHardKeyBase* m_pSiblings[SIBLING_COUNT];   // not owned: fellow controls of the same page
};

// Button style bits.
enum
{
    BTN_STYLE_ROUND = 0x100,
    BTN_STYLE_CHECK = 0x200,
    BTN_STYLE_STATEIMAGE = 0x400,
    BTN_STYLE_CHECKED = 0x8000,
};

class CHMICtrlBtn;
typedef void (*BTNOWNERDRAWPROC)(XDC* xdc, const tagUIPAINTSTRUCT* ps, CHMICtrlBtn* btn);
typedef int (*BTNGETIDXPROC)(const CHMICtrlBtn* btn);

class PALLIDOR_API CHMICtrlBtn : public CHMIHardKeyBase
{
public:
    CHMICtrlBtn();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual ~CHMICtrlBtn();
    virtual int GetCtrlType() const;

    void SetCheck(int check);
    int IsChecked() const;
    void SetExpand(int expand) { m_nExpand = expand; }
    int GetExpand() const { return m_nExpand; }
    void SetData(unsigned long data) { m_dwData = data; }
    unsigned long GetData() const { return m_dwData; }
    int GetBkgrndImageId() const { return m_nBkImageId; }
    int ChooseBkgrndImage(int index);
    void BindOwnerDrawProc(BTNOWNERDRAWPROC proc) { m_pOwnerDraw = proc; }
    void BindGetIdxProc(BTNGETIDXPROC proc) { m_pGetIdx = proc; }
    void SetMinWidth(long width) { m_nMinWidth = width; }
    long GetMinWidth() const { return m_nMinWidth; }
    int GetStateIdx(int unused = 0) const;
    int PtInSolidImage(POINT pt);

protected:
    void _drawImage(XDC* xdc, const RECT& target, POINT src, int state);
    void _drawFill(XDC* xdc, const RECT& target, POINT src, int state);
    void _drawText(XDC* xdc, const RECT& target, POINT src, int state);
    int InCircle(const POINT& pt) const;

    unsigned char m_nBkImageId;
    unsigned long m_dwData;
    BTNOWNERDRAWPROC m_pOwnerDraw;
    BTNGETIDXPROC m_pGetIdx;
    int m_nExpand;
    long m_nMinWidth;
};

// The packed point of the position events: (y << 16) | (x & 0xFFFF).
inline LONG PackCtrlPoint(const POINT& pt)
{
    return (LONG)(((DWORD)pt.x & 0xFFFF) | ((DWORD)pt.y << 16));
}
