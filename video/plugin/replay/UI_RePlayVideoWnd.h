// CUI_RePlayVideoWnd: the native window the vendors' players draw played-back
// video into, and the executor of the playback commands. The right panel
// owns two: the remote pane (kind 3) plays recordings of the video platform,
// the local pane (kind 4) media files of the video folder. While nothing
// plays the pane paints an idle picture. All on the UI thread.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <string>

#include "QuillonDef.h"
#include "window/UITp_CommonMenu.h"
#include "replay/PlaybackPane.h"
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

    bool DoCommand(int code, INT_PTR arg) override;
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
    BYTE m_bFullScreen;
    RECT m_rcSaved;
    BYTE m_bSizeChanged;
    HBITMAP m_hIdleBitmap;
    CUITp_CommonMenu m_menu;
    ULONG_PTR m_gdiplusToken;
    // Cleared when the pane goes: boxes posted for later drop then.
    std::shared_ptr<bool> m_alive;

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnRButtonUp(UINT, WPARAM, LPARAM, BOOL&);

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
    bool StartRecord(CBaseVideoChannel* ch, tagRecordFileInfo* rec);
    void Snapshot(CBaseVideoChannel* ch, const std::wstring& info);
    void ShowBox(const wchar_t* key);
    XWnd* BoxOwner();
    void Refresh();
    void PaintIdle(HDC dc, const RECT& client);
    static int MenuCallback(void* owner, int data, int value, int checked);
};
