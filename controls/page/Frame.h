// CFrame: the page of drawn controls bound to a window. It turns the window's
// mouse and keyboard messages into control calls, holds back presses on
// chosen controls so a gesture can claim them, walks the focus with Tab,
// routes control events to the agent and the registered sinks, and paints
// into one back buffer shared by every page of the process. UI thread only;
// the agent's lock guards the shared back buffer.
#pragma once
#include "page/CtrlContainer.h"
#include "page/Gesture.h"

class CAgent;
class CFrame;
class CTRL_INFO;
template <class TOwner>
struct ScopedCSOps;

// The page's stroke observer: reports go to the page's active container, or
// to the page's own sink; an accepted report drops a held press.
class PALLIDOR_API CWGestureObserver : public CGestureObserver
{
public:
    explicit CWGestureObserver(CFrame* frame) : m_pFrame(frame) {}
    virtual ~CWGestureObserver();
    virtual int Report(const tagGestureReport& report);

private:
    CFrame* m_pFrame;   // the page that owns this observer
};

enum
{
    DELAY_LBUTTONDOWN_TIMER_ID_VALUE = 1536,
    DELAY_LBUTTONDOWN_TIMER_INTERVAL_VALUE = 300,
    DELAY_RELEASE_SHOW_PRESS_MS = 100,   // the pressed look stays this long before a held press's release
    FRAME_TEMPLATE_ID = -2,
};

class PALLIDOR_API CFrame : public CHMICtrlContainer
{
public:
    CFrame(CAgent* agent, int index);
    CFrame(CAgent* agent, const wchar_t* name);
    virtual ~CFrame();

    virtual int GetCtrlType() const;
    virtual CHMICtrlBase* HitTest(POINT& pt, int deep);
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual int OnKeyDown(int key, int repeat, int keyFlags);
    virtual int OnKeyUp(int key, int repeat, int keyFlags);
    virtual void RemoveCtrl(CHMICtrlBase* ctrl);
    virtual void RemoveAll();
    virtual void Destroy();
    virtual int PreTranslateMouseMsg(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    using CHMICtrlContainer::OnHMIEvent;

    // Creation.
    using CHMICtrlBase::Create;
    int Create(HWND hwnd, SIZE* size, int loadControls);
    int Create(CFrame* source);
    void CreateFrameTemplet();
    int IsCreate() const { return m_bCreated; }

    // Loading controls from the agent's layout reader.
    int InitCtrl();
    int InsertSubCtrl(CHMICtrlContainer* container);
    using CHMICtrlContainer::InsertCtrl;
    CHMICtrlBase* InsertCtrl(CTRL_INFO* info, CHMICtrlContainer* parent, CAgent* agent);
    CHMICtrlBase* InsertCtrlByName(const wchar_t* name, CHMICtrlContainer* parent, CAgent* agent);
    CHMICtrlBase* InsertCtrlByIndex(int index, CHMICtrlContainer* parent, CAgent* agent);
    static void CtrlBase2CtrlInfo(CHMICtrlBase* ctrl, CTRL_INFO* info);
    void InitExStyle(CHMICtrlBase* ctrl, CTRL_INFO* info);

    // Messages, input and focus.
    int TriggerMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    CHMICtrlBase* GotoNextActiveCtrl();
    void SetActiveCtrl(CHMICtrlBase* ctrl);
    void RegisterEventSink(CEventSink* sink);
    void UnRegisterEventSink(CEventSink* sink);
    void RegisterDelayCtrl(CHMICtrlBase* ctrl);
    void UnRegisterDelayCtrl(CHMICtrlBase* ctrl);
    static int StartMouseEventDelay(const CFrame* frame, int unused, POINT pt);
    static void EndMouseEventDelay();
    static int IsMouseEventDelaying() { return s_bIsMouseEventDelaying; }
    static void CALLBACK Delay_LButtonDown_TimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
    void EnableAction(int enable) { m_bAction = enable; }
    void EnableGesture(int enable) { m_bGesture = enable; }
    void SetTooltipShow(int show) { m_bTooltipShow = show; }
    void SetLabelCanDrag(int drag) { m_bLabelCanDrag = drag; }
    int IsLabelCanDrag() const { return m_bLabelCanDrag; }
    int IsBackground() const { return m_bBackground; }
    void SetBackground(int background) { m_bBackground = background; }
    int IsFocusShown() const { return m_bFocusShown; }
    CAgent* GetAgent() const { return m_pAgent; }
    CWGestureObserver* GetGestureObserver() const { return m_pGesture; }
    int GetSinkCount() const { return m_listSink.GetCount(); }
    CEventSink* GetSink(int i) const { return m_listSink.GetAt(i); }

    // Painting and the shared back buffer.
    static XDC* GetXDC() { return s_pXDC; }
    static int GetXDCRef() { return s_nXDCRef; }
    int DrawToXDC(XDC* xdc, const RECT* update);
    int DrawBase(HDC hdc, const RECT* update);
    int DrawToBmp(HBITMAP& bmp);
    void Resize(SIZE* size);

    static const int DELAY_LBUTTONDOWN_TIMER_ID = DELAY_LBUTTONDOWN_TIMER_ID_VALUE;
    static const int DELAY_LBUTTONDOWN_TIMER_INTERVAL = DELAY_LBUTTONDOWN_TIMER_INTERVAL_VALUE;

protected:
    virtual void OnSetFocus();
    virtual void OnKillFocus();
    void CreateXDC(HDC hdc, SIZE* size);
    void ReleaseXDC();
    static void DestroyXDC();
    void RemoveCtrlBmp(CHMICtrlBase* ctrl);
    void RemoveCtrlFont(CHMICtrlBase* ctrl);

private:
    void SetText(CHMICtrlBase* ctrl, const wchar_t* text);
    void InitMembers(CAgent* agent);
    void PaintChild(XDC* xdc, CHMICtrlBase* child, const RECT* update, bool clipped);
    void UnRegisterDelayTree(CHMICtrlBase* ctrl);
    // Held through CScopedCS<CFrame> (page/HeldLocks.h).
    friend struct ScopedCSOps<CFrame>;
    void LockBuffer();
    void UnlockBuffer();

    int m_nIndex;                          // -1: found in the layout by name
    int m_bBackground;
    int m_bCreated;
    int m_bAction;
    CTempList<CEventSink> m_listSink;      // not owning
    CAgent* m_pAgent;
    int m_bGesture;
    CWGestureObserver* m_pGesture;         // owned
    CTempList<CHMICtrlBase> m_listDelay;   // not owning
    int m_bFocusShown;
    int m_bTooltipShow;
    int m_bLabelCanDrag;

    // Process-wide page state (UI thread; the buffer also under the agent's lock).
    static XDC* s_pXDC;
    static HBITMAP s_hBmp;
    static HGDIOBJ s_hOldBmp;
    static int s_nXDCRef;
    static int s_bIsMouseEventDelaying;
    static CFrame* s_pDelayedFrame;
    static POINT s_ptMouseDown;
};
