// HMICtrl_EX_Base: a drawn-control shell around a native child window, so a
// native control sits in a page's control list like any drawn one. The native
// window paints itself and takes its own mouse and keys; the shell keeps its
// rectangle, parent, visibility and text in step with the window.
#pragma once
#include <windows.h>

#include "page/CtrlBase.h"
#include "MordaneDef.h"

class MORDANE_API HMICtrl_EX_Base : public CHMICtrlBase
{
public:
    HMICtrl_EX_Base();
    virtual int OnPaint(XDC* xdc, const tagUIPAINTSTRUCT* ps);
    virtual int OnLButtonDown(int flags, const POINT& pt);
    virtual int OnLButtonUp(int flags, const POINT& pt);
    virtual int OnMouseMove(int flags, const POINT& pt);
    virtual ~HMICtrl_EX_Base();
    virtual void MoveCtrl2Pos(int x, int y);
    virtual void OffsetCtrl(int dx, int dy);
    virtual void SetCtrlRect(RECT* rect, bool redraw);
    virtual void SetParentHwnd(HWND hwnd);
    virtual int SetStyle(DWORD bits, int set, int redraw);
    virtual int IsStyle(DWORD bits) const;
    virtual int IsFocus() const;
    virtual void SetFocus();
    virtual void KillFocus();
    virtual int GetCtrlType() const = 0;
    virtual int OnKeyDown(int key, int repeat, int keyFlags);
    virtual int OnKeyUp(int key, int repeat, int keyFlags);
    virtual int OnChar(int ch, int repeat, int keyFlags);
    virtual void SetText(const wchar_t* text, int redraw);
    virtual const wchar_t* GetText();
    using CHMICtrlBase::Create;
    virtual int Create(HWND parent, RECT* rect, DWORD style, DWORD exStyle, void* param);
    // The font of the module that calls (its language font 0, else -11 px Verdana).
    virtual void SetFont(HFONT font, BOOL redraw);
    using CHMICtrlBase::SetFont;

    HWND GetCtrlHWND() const { return m_hCtrlWnd; }
    // The native window went (with its parent): nothing refers to it any more.
    void ForgetWindow(HWND hwnd)
    {
        if (m_hCtrlWnd == hwnd)
            m_hCtrlWnd = nullptr;
    }

protected:
    // What every Create keeps before it makes the window.
    void Store(HWND parent, RECT* rect, DWORD style, DWORD exStyle);
    void SetFontFor(HMODULE caller, HFONT font, BOOL redraw);
    void PlaceWindow(const RECT& rc);

    HWND m_hCtrlWnd;   // the native window; destroyed by its owner or with its parent
    HFONT m_hFont;     // owned
};
