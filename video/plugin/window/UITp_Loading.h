// CUITp_Loading: the animated waiting layer over a panel (page "Tp_Loading").
// Its own thread paces the animation; the image changes themselves are
// posted to the UI thread, which owns the controls. Shown and hidden from
// the UI thread or the tree's workers through the run event.
#pragma once
#include <windows.h>

#include "QuillonDef.h"
#include "XWnd.h"

class CHMICtrlRect;

class QUILLON_API CUITp_Loading : public XWnd
{
public:
    CUITp_Loading();
    ~CUITp_Loading() override;
    CUITp_Loading(const CUITp_Loading&) = delete;
    CUITp_Loading& operator=(const CUITp_Loading&) = delete;
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;

    void ShowLoading(const wchar_t* text);
    void HideLoading();
    // How long destruction waits for the animation thread.
    enum { kJoinBoundMs = 5000 };

    CHMICtrlBase* m_pLabel;
    CHMICtrlRect* m_pImage;
    BYTE m_bShown;
    volatile LONG m_bRunning;
    int m_nHideTimer;          // -1: none
    HANDLE m_hThread;
    HANDLE m_hRunEvent;        // manual reset: the animation runs while set
    HANDLE m_hStopEvent;       // manual reset: ends the thread

private:
    int OnLoadingCreate(UINT wParam, LONG lParam);
    void OnLoadingDestroy(UINT wParam, LONG lParam);
    void CentreImage();
    void NextImage();
    static unsigned __stdcall AnimationThread(void* self);
    static LRESULT CALLBACK StepProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
    HWND m_hStepWnd;           // message-only window on the UI thread
};
