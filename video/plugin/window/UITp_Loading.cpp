/*
 * Shows an animated waiting layer and keeps its picture centred with the caption below it.
 * Creation starts a thread that sleeps until the run event is set, then after each frame pause
 * posts a step message to a message-only window, whose procedure selects the next image. Showing
 * and hiding set and reset that event, so the thread survives a hide and is ended by the stop
 * event on destruction. Destruction waits for the thread before it drops the step window and the
 * events.
 */
#include "window/UITp_Loading.h"
#include <process.h>

#include <cwchar>

#include "ctrls/CtrlRect.h"
#include "page/Frame.h"
#include "LogWriter.h"
#include "ModuleThreads.h"
#include "window/PluginUi.h"
#include "module/VideoState.h"
namespace {

const wchar_t kStepClass[] = L"QuillonLoadingStep";
const UINT kStepMsg = WM_APP + 1;

}  // namespace

CUITp_Loading::CUITp_Loading()
    : m_pLabel(nullptr), m_pImage(nullptr), m_bShown(0), m_bRunning(1), m_nHideTimer(-1), m_hThread(nullptr),
      m_hRunEvent(nullptr), m_hStopEvent(nullptr), m_hStepWnd(nullptr)
{
}

CUITp_Loading::~CUITp_Loading() {}

LRESULT CUITp_Loading::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    // Events without a control belong to the window itself; the create and destroy handlers call
    // the XWnd versions themselves, so neither event is passed on.
    if (!ctrl) {
        if (code == XWND_EVENT_CREATE)
            return OnLoadingCreate(wParam, lParam);
        if (code == XWND_EVENT_DESTROY) {
            OnLoadingDestroy(wParam, lParam);
            return 0;
        }
    } else if ((code == CTRL_EVENT_MOVED || code == CTRL_EVENT_RESIZED) && IsCtrl(ctrl, L"Rect_LoadingBG")) {
        CentreImage();
        return 0;
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

int CUITp_Loading::OnLoadingCreate(UINT wParam, LONG lParam)
{
    XWnd::OnCreate(wParam, lParam);
    CFrame* page = GetFrame();
    m_pLabel = page ? page->GetCtrlByName(L"lbLoading") : nullptr;
    CHMICtrlBase* image = page ? page->GetCtrlByName(L"Rect_Loading") : nullptr;
    // The type is checked before the cast because stepping uses the image list of a rectangle
    // control; any other type leaves the overlay without animation.
    m_pImage = (image && image->GetCtrlType() == CTRL_TYPE_RECT) ? static_cast<CHMICtrlRect*>(image) : nullptr;

    WNDCLASSW wc = {};
    wc.lpfnWndProc = StepProc;
    wc.hInstance = ThisModule();
    wc.lpszClassName = kStepClass;
    RegisterClassW(&wc);   // already registered by an earlier overlay: fine
    m_hStepWnd = CreateWindowW(kStepClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (m_hStepWnd)
        SetWindowLongPtrW(m_hStepWnd, GWLP_USERDATA, (LONG_PTR)this);
    // With manual reset, one SetEvent keeps the animation stepping frame after frame, and a stop
    // request stays visible to both waits of the thread.
    m_hRunEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    InterlockedExchange(&m_bRunning, 1);
    if (m_hRunEvent && m_hStopEvent)
        m_hThread = (HANDLE)_beginthreadex(nullptr, 0, AnimationThread, this, 0, nullptr);
        TrackModuleThread(m_hThread);
    CentreImage();
    return 0;
}

void CUITp_Loading::OnLoadingDestroy(UINT wParam, LONG lParam)
{
    XWnd::OnDestroy(wParam, lParam);
    // Cleared before the join, so that a step handled from here on returns from NextImage without
    // touching the image.
    InterlockedExchange(&m_bRunning, 0);
    if (m_nHideTimer != -1) {
        KillTimer((UINT)m_nHideTimer);
        m_nHideTimer = -1;
    }
    bool joined = true;
    if (m_hThread) {
        SetEvent(m_hStopEvent);
        joined = JoinServingSent(m_hThread, kJoinBoundMs);
        if (!joined)
            CLogWriter::WriteFormat(L"CUITp_Loading: the animation thread did not end in %d ms", (int)kJoinBoundMs);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    if (m_hStepWnd) {
        DestroyWindow(m_hStepWnd);   // drops the steps still queued
        m_hStepWnd = nullptr;
        UnregisterClassW(kStepClass, ThisModule());   // refused while another overlay's window is open
    }
    // A thread that is still running waits on the events: they stay.
    if (joined) {
        if (m_hRunEvent)
            CloseHandle(m_hRunEvent);
        if (m_hStopEvent)
            CloseHandle(m_hStopEvent);
    }
    m_hRunEvent = m_hStopEvent = nullptr;
    m_bShown = 0;
}

void CUITp_Loading::ShowLoading(const wchar_t* text)
{
    if (m_pLabel)
        m_pLabel->SetText(text ? text : L"", 1);
    if (m_hRunEvent)
        SetEvent(m_hRunEvent);
    m_bShown = 1;
    ShowWindow(SW_SHOW);
}

void CUITp_Loading::HideLoading()
{
    // Parks the thread at its first wait; a step whose pause has already begun may still be
    // posted.
    if (m_hRunEvent)
        ResetEvent(m_hRunEvent);
    m_bShown = 0;
    ShowWindow(SW_HIDE);
}

void CUITp_Loading::CentreImage()
{
    CFrame* page = GetFrame();
    if (!page || !m_pImage)
        return;
    const RECT area = page->GetCtrlRect(), img = m_pImage->GetCtrlRect();
    const int w = img.right - img.left, h = img.bottom - img.top;
    // A 100 wide image in an area from 0 to 400 gets x = 150. The label is centred by its own
    // width, one pixel below the image.
    const int x = area.left + ((area.right - area.left) - w) / 2, y = area.top + ((area.bottom - area.top) - h) / 2;
    m_pImage->MoveCtrl2Pos(x, y);
    if (m_pLabel) {
        const RECT lb = m_pLabel->GetCtrlRect();
        m_pLabel->MoveCtrl2Pos(area.left + ((area.right - area.left) - (lb.right - lb.left)) / 2, y + h + 1);
    }
}

void CUITp_Loading::NextImage()
{
    if (!m_pImage || !m_bRunning)
        return;
    const int n = m_pImage->GetImageCount();
    if (n <= 0)
        return;
    // Wraps at the end: with 8 images, index 7 is followed by 0. An index below -1 gives a
    // negative remainder, which is turned into 0.
    const int next = (m_pImage->GetImageIndex() + 1) % n;
    m_pImage->SelectImage(next < 0 ? 0 : next, 1);
}

unsigned __stdcall CUITp_Loading::AnimationThread(void* p)
{
    CUITp_Loading* self = static_cast<CUITp_Loading*>(p);
    // The stop event comes first because the wait reports the lowest signalled index: when both
    // are set, stopping wins.
    const HANDLE events[2] = {self->m_hStopEvent, self->m_hRunEvent};
    while (self->m_bRunning) {
        const DWORD w = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (w != WAIT_OBJECT_0 + 1)
            break;   // stopped, or the events are gone
        // The pause between images ends early when the overlay goes.
        if (WaitForSingleObject(self->m_hStopEvent, (DWORD)g_nLoadingFrameMs) == WAIT_OBJECT_0)
            break;
        // Posting does not wait for the UI thread, so a busy UI cannot hold this loop up.
        if (self->m_bRunning && self->m_hStepWnd)
            PostMessageW(self->m_hStepWnd, kStepMsg, 0, 0);
    }
    return 0;
}

LRESULT CALLBACK CUITp_Loading::StepProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kStepMsg) {
        // The pointer is still null while the window is being created, before SetWindowLongPtrW
        // has stored it.
        if (CUITp_Loading* self = reinterpret_cast<CUITp_Loading*>(GetWindowLongPtrW(h, GWLP_USERDATA)))
            self->NextImage();
        return 0;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}
