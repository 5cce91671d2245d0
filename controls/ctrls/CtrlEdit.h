// CHMICtrlEdit (type 5): the drawn text input: caret, selection, editing keys,
// password and numeric modes, a single-line view that scrolls by five
// characters and a multi-line mode over CMutiLineData. UI thread only; the
// window caret belongs to the parent window's thread.
#pragma once
#include "ctrls/CtrlBtn.h"
#include "ctrls/MutiLineData.h"

enum
{
    EDIT_STYLE_EDITABLE = 0x80,
    EDIT_STYLE_MULTILINE = 0x1000 | 0x2000,
    EDIT_EXSTYLE_PASSWORD = 0x2,
    EDIT_DEFAULT_BUFFER = 501,
    EDIT_SCROLL_CHARS = 5,
    // Ear style bits.
    EDIT_EAR_RIGHT_AT_EDGE = 0x4,     // the right ear sits at the control's right edge
    EDIT_EAR_OFFSET_INSIDE = 0x100,   // set by SetScrollLeftEarOffset
    EDIT_EAR_OFFSET_OUTSIDE = 0x200,
    EDIT_EAR_MOVE_MARGINS = 0x400,    // ears come and go and the text keeps clear of them
    // Ear state bits.
    EDIT_EAR_LEFT_SHOWN = 0x1,
    EDIT_EAR_RIGHT_SHOWN = 0x2,
    EDIT_EAR_LEFT_PRESSED = 0x100,
    EDIT_EAR_RIGHT_PRESSED = 0x200,
    EDIT_EAR_LEFT_GREYED = 0x400,
    EDIT_EAR_RIGHT_GREYED = 0x800,
};

class PALLIDOR_API CHMICtrlEdit : public CHMIHardKeyBase
{
public:
    CHMICtrlEdit();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual ~CHMICtrlEdit();
    virtual int SetStyle(DWORD bits, int set, int redraw);
    virtual int SetExStyle(DWORD bits, int set, int redraw);
    using CHMIHardKeyBase::Create;
    virtual void Create(HWND parent, UINT id, DWORD style, RECT* rect, STRETCH_TYPE stretch, BYTE sync);
    virtual int GetCtrlType() const;
    virtual int OnKeyDown(int key, int repeat, int keyFlags);
    virtual int OnChar(int ch, int repeat, int keyFlags);
    virtual int OnPositionChange(int dx, int dy);
    virtual void OnSetFocus();
    virtual void OnKillFocus();
    virtual void OnSetEnable(int enable);
    virtual int IsEditable();
    virtual int SetEditable(int editable);

    int IsMutiLine() const { return (GetStyle() & EDIT_STYLE_MULTILINE) != 0; }
    int IsPasswordStyle() const { return IsExStyle(EDIT_EXSTYLE_PASSWORD); }
    using CHMIHardKeyBase::SetText;
    void SetText(const wchar_t* text);
    void SetText(char* text);
    int GetText(wchar_t* out, int size) const;
    const wchar_t* GetEditText() const { return m_pBuf; }
    int GetTextLength() const;
    int SetTextBufferSize(int n);
    int GetTextBufferSize() const { return m_nBufSize; }
    int SetTextLength(int n);
    void SetDigitalInfo(int length, int mode, float min, float max);
    void SetSel(int start, int count);
    void GetSel(int* start, int* count) const;
    void CancelSelection();
    int CopyText();
    int CutText();
    int PasteText();
    void SetMargin(RECT* margin);
    RECT GetMargin() const { return m_rcMargin; }
    RECT GetTextRect() const { return m_rcText; }
    int ShowCaret(int show);
    void UpdateCaret();
    void SetCurCaretIndex(int i);
    int GetCurCaretIndex() const { return m_nCaret; }
    POINT GetCaretTextCoordinate() const;
    tagPOINT GetCaretPosition() const;
    int GetFirstDisplayLine() const { return IsMutiLine() ? m_pLines->GetFirstDisplayLine() : 0; }
    int GetLineCount() const { return IsMutiLine() ? m_pLines->GetLineCount() : 1; }
    int GetPageSize() const;
    int GetLineHeight() const;
    void ScrollToLine(int line);
    int IsLineVisible(int line) const;
    int GetFirstShowIdx() const { return m_nFirst; }
    int GetLastShowIdx() const { return m_nLast; }
    int IsCaret2LeftEdge() const { return m_nCaret == m_nFirst; }
    int IsCaret2RigthEdge() const { return m_nCaret == m_nLast + 1; }
    int IsString2Head() const { return m_nFirst == 0; }
    int IsString2Tail() const { return m_nLast + 1 >= GetTextLength(); }
    int IsHasScrollEar() const { return m_nEarStyle != 0; }
    void SetScrollEarStyle(int style);
    int GetScrollEarStyle() const { return m_nEarStyle; }
    void SetScrollEarSize(int width, int height);
    void SetScrollLeftEarOffset(int x, int y);
    void SetLeftScrollEarVisible(int visible);
    void SetRightScrollEarVisible(int visible);
    int GetScrollEarState() const { return m_nEarState; }
    RECT GetLeftEarRect() const { return m_rcLeftEar; }
    RECT GetRightEarRect() const { return m_rcRightEar; }
    // Highlighted areas of a multi-line selection (i = 0..2; empty ends the list).
    RECT GetSelRect(int i) const;
    static int IsTextChar(wchar_t c);
    XDC* GetXDC() const;
    void SetXDC(XDC*) {}

    // Caret's top-left in the window's client coordinates; x = -1 hides it.
    int m_nCaretX;
    int m_nCaretY;

protected:
    MutiLineContext Ctx() const;
    int Measure(const wchar_t* s, int n) const;
    int CharWidth(int i) const { return Measure(m_pBuf + i, 1); }
    int ViewWidth() const { return m_rcText.right - m_rcText.left - 2; }
    int CalcFirstShowIdx(int last) const;
    int CalcLastShowIdx(int first) const;
    void ScrollText(int delta, int caretStep);
    void AutoSetCaretPos();
    int ProcessChar(wchar_t ch);
    int ProcessDigital(wchar_t ch);
    int AddChar(wchar_t ch);
    int InsertAt(const wchar_t* s, int n);
    int OnBackSpace();
    int OnDelete();
    void MoveCaretStep(int dir);
    void MoveCaretHomeEnd(int end);
    void SetCaret2MousePos(const POINT& pt);
    void MutiCalSelection(POINT pt);
    void SelToRects();
    void UpdateEars();
    void PaintEar(XDC* xdc, const RECT& ear, int left, int dx, int dy);
    void SyncHandleRect();
    void Relayout(int from);
    void RedrawText() { Redraw(&m_rcText, 0); }
    int CaretHeight() const;

    CMutiLineData* m_pLines;   // owned
    RECT m_rcText;
    wchar_t* m_pBuf;           // owned: m_nBufSize + 1 characters, zero behind the text
    int m_nMaxLen;
    int m_nDigital;
    float m_fMin, m_fMax;
    int m_nFirst, m_nLast;
    int m_nCaret;
    int m_nSelStart, m_nSelEnd;
    int m_nAnchor;
    bool m_bMouseSel;
    bool m_bSelActive;
    RECT m_rcSel;
    POINT m_ptLast;
    int m_bCaretShown;
    RECT m_rcMargin;
    int m_nBufSize;
    COLORREF m_clrEar[3];      // ear fill: normal, pressed, greyed
    RECT m_rcLeftEar;
    RECT m_rcRightEar;
    int m_nEarStyle;
    int m_nEarState;
    POINT m_ptPaintShift;      // where the last paint put us against our rectangle (relative containers)
};
