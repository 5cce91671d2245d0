// CHMICtrlContainer: owns child controls, paints them head to tail, routes
// mouse input tail to head and keys to its active child, and is the event sink
// of its children. UI thread only.
#pragma once
#include "ctrls/CtrlRect.h"

class PALLIDOR_API CHMICtrlContainer : public CHMICtrlRect, public CEventSink
{
public:
    CHMICtrlContainer();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual ~CHMICtrlContainer();
    virtual int SetStyle(DWORD bits, int set, int redraw);
    virtual CHMICtrlBase* HitTest(POINT& pt, int deep);
    virtual int IsContainer();
    virtual int OnLButtonDblClk(int flags, const POINT& pt);
    virtual int OnRButtonDown(int flags, const POINT& pt);
    virtual int OnRButtonUp(int flags, const POINT& pt);
    virtual int OnMouseWheel(UINT flags, short delta, const POINT& pt);
    virtual int OnKeyDown(int key, int repeat, int keyFlags);
    virtual int OnKeyUp(int key, int repeat, int keyFlags);
    virtual int OnChar(int ch, int repeat, int keyFlags);
    virtual int OnPositionChange(int dx, int dy);
    virtual int OnSizeChange(const SIZE& oldSize, const SIZE& newSize);
    virtual void OnSetFocus();
    virtual void OnKillFocus();

    virtual CHMICtrlBase* InsertCtrl(CHMICtrlBase* ctrl);
    virtual void RemoveCtrl(CHMICtrlBase* ctrl);
    virtual void RemoveTailCtrl();
    virtual void RemoveAll();
    virtual void MoveCtrlList(CHMICtrlBase* ctrl, CHMICtrlBase* after);
    virtual void MoveCtrlBefore(CHMICtrlBase* ctrl, CHMICtrlBase* before);

    virtual long OnHMIEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);
    using CEventSink::OnHMIEvent;

    unsigned int GetCtrlSize() const { return (unsigned int)m_listCtrl.GetCount(); }
    CHMICtrlBase* GetCtrlByName(const wchar_t* name);
    CHMICtrlBase* GetCtrlByIndex(int i) const { return m_listCtrl.GetAt(i); }
    CHMICtrlBase* GetAt(int i) const { return m_listCtrl.GetAt(i); }
    CHMICtrlBase* GetCtrlByID(UINT id);
    CHMICtrlBase* Begin(_POSITION** pos);
    CHMICtrlBase* Next(_POSITION** pos);
    CHMICtrlBase* Tail(_POSITION** pos);
    CHMICtrlBase* Prev(_POSITION** pos);

    CHMICtrlBase* GetActiveCtrl() const { return m_pActiveCtrl; }
    int GetPressTaken() const { return m_nPressTaken; }

protected:
    virtual void Destroy();
    virtual CHMICtrlBase* InsertCtrlBefore(CHMICtrlBase* ctrl, CHMICtrlBase* before);
    int FilterEvent(CHMICtrlBase* ctrl, _CTRL_EVENT event, UINT wParam, LONG lParam);

    CHMICtrlBase* m_pActiveCtrl;           // the child that has the keyboard; null when none
    int m_nPressTaken;                     // result of the child that took the last press
    CHMICtrlBase* m_pPressCtrl;            // the child that took the last press, until its release
    CTempList<CHMICtrlBase> m_listCtrl;    // owning; head painted first
};
