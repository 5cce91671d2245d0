// CHMICtrlRect (type 2): an image, a fill colour or an owner-draw procedure;
// CHMICtrlLable (type 3): text on a rectangle that revolves like a ticker when
// it does not fit. Both run on the UI thread; the revolve timers run in the
// parent window's message loop.
#pragma once
#include "page/CtrlBase.h"

class CHMICtrlRect;
typedef void (*OWNERDRAWPROC)(XDC* xdc, const tagUIPAINTSTRUCT* ps, CHMICtrlRect* ctrl);

class PALLIDOR_API CHMICtrlRect : public CHMICtrlBase
{
public:
    CHMICtrlRect();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual ~CHMICtrlRect();
    virtual int GetCtrlType() const;

    bool SelectImage(int index, int redraw);
    int GetImageIndex() const { return m_nImageIndex; }
    void BindOwnerDrawProc(OWNERDRAWPROC proc) { m_pOwnerDraw = proc; }
    void SetOwnerDrawData(const void* data) { m_pOwnerDrawData = data; }
    const void* GetOwnerDrawData() const { return m_pOwnerDrawData; }

protected:
    int m_nImageIndex;
    OWNERDRAWPROC m_pOwnerDraw;
    const void* m_pOwnerDrawData;   // the caller's; never read here
};

class CHMICtrlLable;

// One running revolve timer: the timer id is the control id + 1536.
struct _tagLabelTimerPair
{
    int nCtrlID;
    CHMICtrlLable* pLabel;
};

enum { LABEL_REVOLVE_TIMER_BASE = 1536, LABEL_REVOLVE_PAD = 6 };

class PALLIDOR_API CHMICtrlLable : public CHMICtrlRect
{
public:
    CHMICtrlLable();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual ~CHMICtrlLable();
    virtual int SetExStyle(DWORD bits, int set, int redraw);
    virtual int GetCtrlType() const;
    virtual void SetText(const wchar_t* text, int redraw);

    void StartRevolvingIfOverflow();
    int IsRevolving() const { return m_bRevolving; }
    void SetRevolveInterval(unsigned short ms) { m_nInterval = ms; }
    unsigned short GetRevolveInterval() const { return m_nInterval; }
    void SetFowardRevolve(int forward) { m_bForward = forward; }
    int IsFowardRevolve() const { return m_bForward; }
    void MoveBackward();
    void MoveFoward();

    // For tests and tools: what the label shows while it revolves.
    const wchar_t* GetViewText() const { return m_pView; }
    int GetStartIndex() const { return m_nStart; }
    int GetWindowLength() const { return m_nWindowLen; }

    // The library's one list of running revolve timers (owning its pairs).
    static CTempList<_tagLabelTimerPair>& TimerList();

private:
    void StopRevolving();
    void FreeBuffers();
    static void CALLBACK StepTimerProc(HWND, UINT, UINT_PTR id, DWORD);
    static void CALLBACK RedrawTimerProc(HWND, UINT, UINT_PTR id, DWORD);
    static CHMICtrlLable* FindTimerLabel(UINT_PTR id);

    int m_bRevolving;
    unsigned short m_nInterval;
    int m_bForward;
    wchar_t* m_pView;      // owned: window length + 1 characters
    wchar_t* m_pPadded;    // owned: text + six blanks
    int m_nWindowLen;
    int m_nStart;
};
