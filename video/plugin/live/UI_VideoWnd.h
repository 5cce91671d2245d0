// CUI_VideoWnd: one cell of the live grid, a native window the vendor's
// player draws into. Opening and closing streams can take seconds, so each
// pane has a worker thread with a request queue; snapshot, sound, talk and
// stream switching run on the UI thread. With no video the pane paints its
// number, the hint, or the try it is at.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <list>
#include <memory>
#include <string>

#include "panelbus/PanelBus.h"
#include "QuillonDef.h"
#include "window/UITp_CommonMenu.h"
#include "module/VideoState.h"
#include "atl/AtlWin.h"

class CUI_RightUIContainer;

const UINT WM_PANE_VIDEO_ERROR = 0xA907;   // wparam < 0x10000 offline, high word 1 stream failed

class QUILLON_API CUI_VideoWnd : public ATL::CWindowImpl<CUI_VideoWnd>
{
public:
    DECLARE_WND_CLASS_EX(L"CUI_VideoWnd", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)

    BEGIN_MSG_MAP(CUI_VideoWnd)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
        MESSAGE_HANDLER(WM_NCCALCSIZE, OnNcCalcSize)
        MESSAGE_HANDLER(WM_NCPAINT, OnNcPaint)
        MESSAGE_HANDLER(WM_NCACTIVATE, OnNcActivate)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDblClk)
        MESSAGE_HANDLER(WM_RBUTTONUP, OnRButtonUp)
        MESSAGE_HANDLER(WM_PANE_VIDEO_ERROR, OnVideoError)
    END_MSG_MAP()

    CUI_VideoWnd();
    ~CUI_VideoWnd() override;

    // Destroys the window and deletes the pane; when its worker is still
    // inside a vendor call after the bounded wait, the worker deletes the
    // pane once that call returns.
    static void Release(CUI_VideoWnd* pane);

    bool PushCommand(const std::string& code, int channel, const std::string& plate);
    // Asks first when the channel records; false when the operator declines.
    bool StopMonitor(const std::string& code, int channel);
    // Stops what the pane last opened, by the device code it opened it with:
    // the entry may be cut off from its vehicle by then (a tree reload).
    bool StopStream();
    bool StartRecord(const std::string& code, int channel);
    bool StopRecord(const std::string& code, int channel);
    bool Snapshot(const std::string& code, int channel, const std::string& plate);
    bool SwitchStream(const std::string& code, int channel, int streamType);
    bool SetSound(const std::string& code, int channel, int flag);
    bool SetTalk(const std::string& code, int channel, int flag);
    int ToggleFullScreen();
    void OnMenuCommand(int id);

    // Borders and idle picture are painted again from scratch.
    void Repaint();
    void RedrawBorder();
    int QueueSize();
    // A copy of this pane's channel state; false without one.
    bool CopyChannelState(ChannelState* out);
    // UI thread: the channel the pane shows from now on. The pane holds a
    // reference to the entry until it is given another one or deleted.
    // Requests queued before it are dropped when their turn comes.
    void SetEntry(VehicleEntry* entry, int channel);

    CUI_Base_UseMsg* m_pOwner;            // the container's receiver
    CUI_RightUIContainer* m_pContainer;   // null in a bare pane
    HWND m_hHostWnd;                      // where 0xA803 requests go
    HANDLE m_hThread;
    HANDLE m_hRequestEvent;
    HANDLE m_hQuitEvent;                  // manual reset: seen by every wait of the worker
    // A request with the channel it was queued for: the pane's hand-out
    // (SetEntry) it belongs to.
    struct QueuedRequest
    {
        PaneRequest req;
        LONG nAssignment;
    };
    std::list<QueuedRequest> m_lstRequests;
    CRITICAL_SECTION m_csRequests;
    VehicleEntry* volatile m_pEntry;      // set through SetEntry
    volatile int m_nChannel;
    int m_nNumber;
    volatile BYTE m_bIdle;
    BYTE m_bSelected;
    BYTE m_bFullScreen;
    RECT m_rcSaved;
    BYTE m_bResized;
    HBITMAP m_hIdleBitmap;
    HBITMAP m_hBorderBitmap;
    CUITp_CommonMenu m_menu;
    int m_nMenuItems;
    volatile BYTE m_bRepaint;
    BYTE m_bBorderRepaint;
    ULONG_PTR m_gdiplusToken;
    // Cleared when the window side lets go: boxes posted for later drop then.
    std::shared_ptr<bool> m_alive;

    // The waits between tries and after a stop are g_nStreamRetryMs and
    // g_nAfterStopMs; closing does not wait for the worker (the module's end does).
    static const int kMaxTries = 3;

private:
    // Done: remove the head; retry: run it again; removed: already taken off.
    enum Outcome { REQ_DONE, REQ_RETRY, REQ_REMOVED };

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcActivate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnVideoError(UINT, WPARAM, LPARAM, BOOL&);

    static DWORD WINAPI WorkerProc(void* param);
    void WorkerLoop();
    bool Quitting();
    // Queued for the hand-out current now, or for the one given.
    void Append(int kind, const std::string& code, int channel, const std::string& plate);
    void Append(int kind, const std::string& code, int channel, const std::string& plate, LONG assignment);
    // The entry with a reference for a request of that hand-out; null when
    // the pane has none or has let that hand-out go since.
    VehicleEntry* AcquireEntry(LONG assignment);
    Outcome RunStart(const PaneRequest& req, VehicleEntry* e);
    Outcome RunStop(const PaneRequest& req, VehicleEntry* e);
    Outcome RunRecord(const PaneRequest& req, VehicleEntry* e);
    void SendPanel(int code, VehicleEntry* e, int channel);
    // Ends the hand-out of the request at the head: later requests of it are dropped.
    void FreePane(VehicleEntry* e, int channel);
    void PostPositionRequest(VehicleEntry* entry);
    void ShowBox(const wchar_t* key);
    XWnd* BoxOwner();
    void PaintIdle(HDC dc, const RECT& client);
    static int MenuCallback(void* owner, int data, int value, int checked);

    // m_pEntry's swap against the worker taking its reference. Neither this
    // nor m_csRequests is held while a panel message goes out or while the
    // entry's own lock is taken.
    CRITICAL_SECTION m_csEntry;
    std::string m_strOpenCode;    // device code of the last open, under m_csEntry
    // Counts hand-outs: a new channel, or the worker letting the channel go.
    // A queued request carries the count of its time and runs only while it
    // still holds, so a request never acts on a channel handed out after it.
    // Under m_csEntry.
    LONG m_nAssignment;
    int m_nTries;          // failed tries of the request at the head (worker only)
    LONG m_nRunning;       // hand-out of the request that runs (worker only)
    volatile BYTE m_bInRequest;   // the worker runs a request (written by the worker)
    LONG m_nRefs;          // the window's side and the worker's
};
