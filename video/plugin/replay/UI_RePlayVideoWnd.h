// CUI_RePlayVideoWnd: the native window the vendors' players draw played-back
// video into, and the executor of the playback commands. The right panel
// owns two: the remote pane (kind 3) plays recordings of the video platform,
// the local pane (kind 4) media files of the video folder. While nothing
// plays the pane paints an idle picture. The pane's platform calls run on
// its worker (PlaybackWorker.h); everything else on the UI thread.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuillonDef.h"
#include "window/UITp_CommonMenu.h"
#include "replay/PlaybackPane.h"
#include "replay/PlaybackWorker.h"
#include "atl/AtlWin.h"

class CBaseVideoChannel;
class CUI_RightUIContainer;
struct LocalMediaEntry;
struct tagRecordFileInfo;

enum
{
    PLAYBACK_PANE_REMOTE = 3,
    PLAYBACK_PANE_LOCAL = 4,
};

class QUILLON_API CUI_RePlayVideoWnd : public ATL::CWindowImpl<CUI_RePlayVideoWnd>, public IPlaybackPane
{
public:
    DECLARE_WND_CLASS_EX(L"CUI_RePlayVideoWnd", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)

    BEGIN_MSG_MAP(CUI_RePlayVideoWnd)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDblClk)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
        MESSAGE_HANDLER(WM_RBUTTONUP, OnRButtonUp)
    END_MSG_MAP()

    CUI_RePlayVideoWnd(CUI_RightUIContainer* owner, int kind);
    ~CUI_RePlayVideoWnd() override;

    // Queues the command's platform calls on the pane's worker; what they
    // change in the pane and its toolbar comes back to the UI thread. True
    // when queued (or done without the platform).
    bool DoCommand(int code, INT_PTR arg) override;
    bool Seek(INT_PTR target, float pos) override;
    // The slider's position, read on the worker and shown by the toolbar.
    bool AskProgress() override;
    // A recording's download started or stopped on the worker (the remote pane's).
    void Download(const tagRecordFileInfo* rec, bool start, const std::vector<std::string>& stopFirst);
    // The worker has work queued or running, or results not yet shown.
    bool Busy() const { return m_worker && m_worker->Busy(); }
    bool HasWorker() const { return m_hWnd && m_worker; }
    // A start (play, step or seek) is queued or runs: the pane is not idle
    // for the toolbar, whose stop then drops or ends it.
    bool Starting() const
    {
        return m_worker && m_worker->Pending(CPlaybackWorker::JOB_PLAY | CPlaybackWorker::JOB_STEP |
                                             CPlaybackWorker::JOB_SEEK);
    }
    void ResetPane();
    int ToggleFullScreen();
    void OnMenuCommand(int id);
    bool IsIdle() const { return m_bIdle != 0; }
    int GetKind() const { return m_nKind; }

    CUI_RightUIContainer* m_pOwner;   // not owned
    HWND m_hSavedParent;
    int m_nKind;
    std::string m_strDeviceCode;
    int m_nChannel;
    std::string m_strPlayFile;   // the platform's key of the record it started; "" once its end was handled
    BYTE m_bSound;
    BYTE m_bIdle;
    unsigned m_nPositionMoves;   // plays, stops, steps and seeks queued: each moves the position
    BYTE m_bFullScreen;
    RECT m_rcSaved;
    BYTE m_bSizeChanged;
    HBITMAP m_hIdleBitmap;
    CUITp_CommonMenu m_menu;
    ULONG_PTR m_gdiplusToken;
    // Cleared when the pane goes: boxes posted for later drop then, and so
    // do the worker's results.
    std::shared_ptr<bool> m_alive;
    // Made with the window, let go (Quit) at its destruction.
    std::shared_ptr<CPlaybackWorker> m_worker;

    // What a worker's job needs of the pane, by value: it never touches the
    // pane itself, only hands fn to the UI thread, which runs it while the
    // pane is there.
    struct Link
    {
        CPlaybackWorker* worker;   // the job's own: it runs on that worker
        CUI_RePlayVideoWnd* pane;  // dereferenced on the UI thread only
        std::shared_ptr<bool> alive;
        HWND hwnd;
        void Ui(std::function<void(CUI_RePlayVideoWnd*)> fn) const;
    };

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnRButtonUp(UINT, WPARAM, LPARAM, BOOL&);

    // Queues job on the worker with what it needs of the pane; false
    // without a window (nothing to play into).
    bool Queue(CPlaybackWorker::Kind kind, std::function<void(const Link&)> job);
    // Whether a position read queued when m_nPositionMoves was moves still shows.
    bool ShowsPositionOf(unsigned moves) const;
    bool PlayFile(tagRecordFileInfo* rec);
    bool StopRemote();
    bool RemoteControl(int code, int level);
    bool PlayNeighbour(bool next);
    bool RemoteSnapshot();
    bool PlayLocal(LocalMediaEntry* e);
    bool StopLocal();
    bool LocalSpeed(int level);
    bool LocalPause(bool pause);
    bool PlayLocalNeighbour(bool next);
    bool LocalSnapshot();
    // UI thread: a recording the worker started (ok) or could not start.
    void OnRemoteStarted(bool ok, const std::string& code, int channel, const std::string& file, int64_t begin,
                         int speed, bool showStart);
    // UI thread: a local file the worker started or could not start.
    void OnLocalStarted(bool ok, const std::string& name, bool showStart);
    void RefreshRemoteSpeed();
    void ShowSnapshot(bool ok, const std::string& path, const std::wstring& info);
    void ShowBox(const wchar_t* key);
    XWnd* BoxOwner();
    void Refresh();
    void PaintIdle(HDC dc, const RECT& client);
    static int MenuCallback(void* owner, int data, int value, int checked);
};
