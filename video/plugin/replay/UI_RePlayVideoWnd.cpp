#include "replay/UI_RePlayVideoWnd.h"
#include <gdiplus.h>

#include <cstdio>
#include <vector>

#include "BaseVideoDevice.h"
#include "DeviceManager.h"
#include "replay/PlaybackLists.h"
#include "window/PluginUi.h"
#include "module/QuillonModule.h"
#include "UI_MessageBox.h"
#include "replay/UI_ReplayToolBar.h"
#include "live/UI_RightUIContainer.h"

namespace {

const DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// The channel of a device code: the device is had (and logged in) as the
// manager does for any command the operator starts.
CBaseVideoChannel* ChannelFor(const std::string& code, int channel)
{
    CBaseVideoDevice* dev = GetDeviceManager().GetOrCreateDevice(code, "", nullptr);
    return dev ? dev->GetOrCreateChannel(channel) : nullptr;
}

CBaseVideoChannel* ChannelFor(const tagRecordFileInfo* rec)
{
    return rec ? ChannelFor(std::string(rec->szDeviceCode, strnlen(rec->szDeviceCode, sizeof(rec->szDeviceCode))),
                            rec->nChannel)
               : nullptr;
}

// A media file's device is its name; the name also gives the channel, else fallback.
CBaseVideoChannel* ChannelFor(const LocalMediaEntry* e, int fallback)
{
    if (!e)
        return nullptr;
    int channel = -1;
    CBaseVideoDevice* dev = GetDeviceManager().GetOrCreateDevice(e->strName, "", &channel);
    return dev ? dev->GetOrCreateChannel(channel >= 0 ? channel : fallback) : nullptr;
}

std::wstring PlateOf(const tagRecordFileInfo* rec)
{
    std::string plate(rec->szPlate, strnlen(rec->szPlate, sizeof(rec->szPlate)));
    if (plate.empty()) {
        if (CBaseVideoDevice* dev = GetDeviceManager().FindDevice(rec->szDeviceCode))
            plate = dev->GetPlate();
    }
    return AnsiToWideText(plate);
}

}  // namespace

CUI_RePlayVideoWnd::CUI_RePlayVideoWnd(CUI_RightUIContainer* owner, int kind)
    : m_pOwner(owner), m_hSavedParent(nullptr), m_nKind(kind), m_nChannel(-1), m_bSound(0), m_bIdle(1),
      m_bFullScreen(0), m_rcSaved(), m_bSizeChanged(0), m_hIdleBitmap(nullptr), m_gdiplusToken(ModuleGdiplusToken()),
      m_alive(std::make_shared<bool>(true))
{
}

CUI_RePlayVideoWnd::~CUI_RePlayVideoWnd()
{
    *m_alive = false;
    if (m_hWnd)
        DestroyWindow();
    if (m_hIdleBitmap)
        DeleteObject(m_hIdleBitmap);
}

void CUI_RePlayVideoWnd::ResetPane()
{
    m_strDeviceCode.clear();
    m_strPlayFile.clear();
    m_nChannel = -1;
    m_bSound = 0;
    m_bIdle = 1;
}

XWnd* CUI_RePlayVideoWnd::BoxOwner() { return BoxOwnerOf(m_pOwner); }

void CUI_RePlayVideoWnd::ShowBox(const wchar_t* key)
{
    ShowBoxAfterDelivery(BoxOwner(), QuillonLang(key), QuillonLang(L"Msg_Box_Hint"), MSGBOX_MODE_OK, m_alive);
}

void CUI_RePlayVideoWnd::Refresh()
{
    if (!m_hWnd)
        return;
    ::UpdateWindow(m_hWnd);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// ---- commands ----

bool CUI_RePlayVideoWnd::DoCommand(int code, INT_PTR arg)
{
    if (m_nKind == PLAYBACK_PANE_REMOTE) {
        switch (code) {
        case REPLAY_CMD_PLAY_FILE: return PlayFile(reinterpret_cast<tagRecordFileInfo*>(arg));
        case REPLAY_CMD_STOP: return StopRemote();
        case REPLAY_CMD_SPEED:
        case REPLAY_CMD_PAUSE:
        case REPLAY_CMD_RESUME: return RemoteControl(code, (int)arg);
        case REPLAY_CMD_PREV_FILE: return PlayNeighbour(false);
        case REPLAY_CMD_NEXT_FILE: return PlayNeighbour(true);
        case REPLAY_CMD_SNAPSHOT: return RemoteSnapshot();
        default: return false;
        }
    }
    if (m_nKind == PLAYBACK_PANE_LOCAL) {
        switch (code) {
        case LOCAL_CMD_PLAY: return PlayLocal(reinterpret_cast<LocalMediaEntry*>(arg));
        case LOCAL_CMD_STOP: return StopLocal();
        case LOCAL_CMD_SPEED: return LocalSpeed((int)arg);
        case LOCAL_CMD_PAUSE: return LocalPause(true);
        case LOCAL_CMD_RESUME: return LocalPause(false);
        case LOCAL_CMD_PREV: return PlayLocalNeighbour(false);
        case LOCAL_CMD_NEXT: return PlayLocalNeighbour(true);
        case LOCAL_CMD_SNAPSHOT: return LocalSnapshot();
        default: return false;
        }
    }
    return false;
}

bool CUI_RePlayVideoWnd::StartRecord(CBaseVideoChannel* ch, tagRecordFileInfo* rec)
{
    ch->m_hPlayWnd = m_hWnd;
    if (!ch->PlayBackByFile(rec->szFileName, (int)(uint32_t)rec->nFileSize)) {
        ShowBox(L"Msg_Box_10");
        return false;
    }
    m_strDeviceCode.assign(rec->szDeviceCode, strnlen(rec->szDeviceCode, sizeof(rec->szDeviceCode)));
    m_nChannel = rec->nChannel;
    m_strPlayFile.assign(rec->szFileName, strnlen(rec->szFileName, sizeof(rec->szFileName)));
    m_bSound = 0;
    m_bIdle = 0;
    return true;
}

bool CUI_RePlayVideoWnd::PlayFile(tagRecordFileInfo* rec)
{
    // Whatever else plays stops first. The records are read under the list's
    // lock but stopped outside it: a stop can wait on the platform. The UI
    // thread is the only one that frees a shown list, so they stay valid.
    // Their states are read under their channels' locks, outside the list's.
    std::vector<tagRecordFileInfo*> others;
    {
        CurrentRecordListLock hold;
        if (std::vector<tagRecordFileInfo*>* list = CurrentRecordList::Get()) {
            for (tagRecordFileInfo* r : *list) {
                if (r && r != rec)
                    others.push_back(r);
            }
        }
    }
    for (tagRecordFileInfo* r : others) {
        if (ReadRecord(r).nPlayState != RECORD_PLAY_PLAYING)
            continue;
        CBaseVideoChannel* ch = ChannelFor(r);
        if (ch && ch->StopPlayBack())
            ResetPane();
    }
    if (!rec)
        return true;
    CBaseVideoChannel* ch = ChannelFor(rec);
    if (!ch)
        return false;
    if (ReadRecord(rec).nPlayState == RECORD_PLAY_PLAYING) {
        // Playing the playing record stops it.
        if (!ch->StopPlayBack())
            return false;
        ResetPane();
    } else {
        if (!StartRecord(ch, rec))
            return false;
        if (CUI_ReplayToolBar* bar = m_pOwner ? m_pOwner->GetReplayToolBar() : nullptr) {
            const tagRecordFileInfo now = ReadRecord(rec);
            const int pos = SecondOfDay(now.tBegin);
            bar->ShowStarted(pos < 1 ? bar->m_nLastUserPos : pos, now.nSpeedLevel);
        }
    }
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return true;
}

bool CUI_RePlayVideoWnd::StopRemote()
{
    tagRecordFileInfo* cur = CurrentRecordList::Current();
    CBaseVideoChannel* ch = ChannelFor(cur);
    if (!cur || !ch)
        return true;
    if (ch->StopPlayBack())
        ResetPane();
    Refresh();
    if (CUI_ReplayToolBar* bar = m_pOwner ? m_pOwner->GetReplayToolBar() : nullptr)
        bar->ShowStopped(bar->m_nLastUserPos);
    return true;
}

bool CUI_RePlayVideoWnd::RemoteControl(int code, int level)
{
    tagRecordFileInfo* cur = CurrentRecordList::Current();
    CBaseVideoChannel* ch = ChannelFor(cur);
    if (!cur || !ch)
        return true;
    const int state = cur->nPlayState;
    if (code == REPLAY_CMD_SPEED && state == RECORD_PLAY_PLAYING)
        ch->SetPlaySpeed(level);
    else if (code == REPLAY_CMD_PAUSE && state == RECORD_PLAY_PLAYING)
        ch->Pause();
    else if (code == REPLAY_CMD_RESUME && state == RECORD_PLAY_PAUSED)
        ch->Resume();
    return true;
}

bool CUI_RePlayVideoWnd::PlayNeighbour(bool next)
{
    tagRecordFileInfo* neighbour = next ? CurrentRecordList::Next() : CurrentRecordList::Previous();
    tagRecordFileInfo* cur = CurrentRecordList::Current();
    if (cur) {
        CBaseVideoChannel* ch = ChannelFor(cur);
        if (ch && ch->StopPlayBack())
            ResetPane();
    }
    if (!neighbour)
        return true;
    CBaseVideoChannel* ch = ChannelFor(neighbour);
    if (!ch)
        return false;
    const bool ok = StartRecord(ch, neighbour);
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return ok;
}

void CUI_RePlayVideoWnd::Snapshot(CBaseVideoChannel* ch, const std::wstring& info)
{
    std::string path;
    if (ch && ch->CapturePicture(2, 2, &path)) {
        const std::wstring caption = info + QuillonLang(L"ScreenShotSuccess");
        ShowBoxAfterDelivery(BoxOwner(), AnsiToWideText(path), caption.c_str(), MSGBOX_MODE_OK, m_alive);
    } else {
        const std::wstring text = info + QuillonLang(L"ScreenShotFailed");
        ShowBoxAfterDelivery(BoxOwner(), text, QuillonLang(L"Msg_Box_Hint"), MSGBOX_MODE_OK, m_alive);
    }
}

bool CUI_RePlayVideoWnd::RemoteSnapshot()
{
    tagRecordFileInfo* cur = CurrentRecordList::Current();
    if (!cur) {
        Snapshot(nullptr, QuillonLang(L"Msg_Box_11"));
        return true;
    }
    wchar_t info[256];
    swprintf(info, 256, L"%ls  %ls%02d %ls ", PlateOf(cur).c_str(), QuillonLang(L"Channel"), cur->nChannel,
             QuillonLang(L"RemoteFile"));
    Snapshot(ChannelFor(cur), info);
    return true;
}

bool CUI_RePlayVideoWnd::PlayLocal(LocalMediaEntry* e)
{
    // The pane takes one file at a time: the one playing stops first.
    if (LocalMediaEntry* playing = FindPlayingLocalFile()) {
        if (playing != e)
            StopLocal();
    }
    CBaseVideoChannel* ch = ChannelFor(e, 400);
    if (!e || !ch)
        return false;
    ch->m_hPlayWnd = m_hWnd;
    if (ch->PlayLocalFile(e->strPath)) {
        e->bPlaying = 1;
        e->bPaused = 0;
        e->nSpeedLevel = 1;
        if (CUI_LocalPlayToolBar* bar = m_pOwner ? m_pOwner->GetLocalToolBar() : nullptr)
            bar->ShowStarted(0, e->nSpeedLevel);
        m_bIdle = 0;
    } else {
        GetDeviceManager().ReleaseMediaDevice(e->strName);
        ShowBox(L"Msg_Box_12");
    }
    return true;
}

bool CUI_RePlayVideoWnd::StopLocal()
{
    LocalMediaEntry* e = FindPlayingLocalFile();
    CBaseVideoChannel* ch = ChannelFor(e, 0);
    if (!e || !ch)
        return true;
    ch->StopLocalFile();
    // A file's device lives while the file plays.
    GetDeviceManager().ReleaseMediaDevice(e->strName);
    e->bPlaying = 0;
    Refresh();
    if (CUI_LocalPlayToolBar* bar = m_pOwner ? m_pOwner->GetLocalToolBar() : nullptr)
        bar->ShowStopped(0);
    m_bIdle = 1;
    return true;
}

bool CUI_RePlayVideoWnd::LocalSpeed(int level)
{
    LocalMediaEntry* e = FindPlayingLocalFile();
    CBaseVideoChannel* ch = ChannelFor(e, 0);
    if (!e || !ch)
        return true;
    int n = e->nSpeedLevel;
    if (level > 0 && n < level) {
        const int calls = level - n;
        for (int i = 0; i < calls; ++i)
            n += ch->SetPlaySpeed(level) ? 1 : 0;
    } else if (level > 0 && n > level) {
        const int calls = n - level;
        for (int i = 0; i < calls; ++i)
            n -= ch->PlaySlow(level) ? 1 : 0;
    } else if (level == 0) {
        // Fast forward walks 1 to 5, then back to 1.
        if (n > 4) {
            for (int i = 0; i < 4; ++i)
                ch->PlaySlow(level);
            n -= 4;
        } else if (ch->SetPlaySpeed(level)) {
            n += 1;
        }
    }
    e->nSpeedLevel = n;
    return true;
}

bool CUI_RePlayVideoWnd::LocalPause(bool pause)
{
    LocalMediaEntry* e = FindPlayingLocalFile();
    CBaseVideoChannel* ch = ChannelFor(e, 0);
    if (!e || !ch)
        return true;
    if (pause && !e->bPaused) {
        ch->Pause();
        e->bPaused = 1;
    } else if (!pause && e->bPaused) {
        ch->Resume();
        e->bPaused = 0;
    }
    return true;
}

bool CUI_RePlayVideoWnd::PlayLocalNeighbour(bool next)
{
    LocalMediaEntry* neighbour = next ? FindNextLocalFile() : FindPreviousLocalFile();
    if (LocalMediaEntry* e = FindPlayingLocalFile()) {
        CBaseVideoChannel* ch = ChannelFor(e, 0);
        if (ch && ch->StopLocalFile()) {
            GetDeviceManager().ReleaseMediaDevice(e->strName);
            e->bPlaying = 0;
        }
    }
    if (!neighbour)
        return true;
    CBaseVideoChannel* ch = ChannelFor(neighbour, 0);
    if (!ch)
        return true;
    ch->m_hPlayWnd = m_hWnd;
    if (ch->PlayLocalFile(neighbour->strPath)) {
        neighbour->bPlaying = 1;
        neighbour->bPaused = 0;
        neighbour->nSpeedLevel = 1;
    } else {
        GetDeviceManager().ReleaseMediaDevice(neighbour->strName);
        ShowBox(L"Msg_Box_12");
    }
    return true;
}

bool CUI_RePlayVideoWnd::LocalSnapshot()
{
    LocalMediaEntry* e = FindPlayingLocalFile();
    if (!e) {
        Snapshot(nullptr, QuillonLang(L"Msg_Box_13"));
        return true;
    }
    wchar_t info[128];
    swprintf(info, 128, L"%ls  ", QuillonLang(L"LocalFile"));
    Snapshot(ChannelFor(e, 0), info);
    return true;
}

// ---- window ----

LRESULT CUI_RePlayVideoWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    m_menu.m_pOwner = this;
    m_menu.m_bCloseAfterClick = 1;
    return 0;
}

LRESULT CUI_RePlayVideoWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_menu.IsCreate())
        m_menu.Destroy(0, TRUE);
    return 0;
}

LRESULT CUI_RePlayVideoWnd::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    m_bSizeChanged = 1;
    return 0;
}

LRESULT CUI_RePlayVideoWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const bool rebuild = m_bSizeChanged != 0;
    m_bSizeChanged = 0;
    BlitCachedPicture(dc, client, &m_hIdleBitmap, rebuild,
                      [this](HDC mem, const RECT& rc) { PaintIdle(mem, rc); });
    EndPaint(m_hWnd, &ps);
    return 0;
}

void CUI_RePlayVideoWnd::PaintIdle(HDC dc, const RECT& client)
{
    FillRect(dc, &client, (HBRUSH)GetStockObject(BLACK_BRUSH));
    std::wstring text;
    if (m_nKind == PLAYBACK_PANE_REMOTE) {
        wchar_t buf[1024];
        swprintf(buf, 1024, L"%ls\r\n%ls\r\n%ls\r\n%ls\r\n%ls", QuillonLang(L"OpeStep"), QuillonLang(L"OpeStepHint1"),
                 QuillonLang(L"OpeStepHint2"), QuillonLang(L"OpeStepHint3"), QuillonLang(L"OpeStepHint4"));
        text = buf;
    } else {
        text = QuillonLang(L"LocalVideo");
    }
    HFONT font = CreateFontW(20, 0, 0, 0, 100, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FF_SWISS, L"\x5B8B\x4F53");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    const UINT fmt = DT_CENTER | DT_VCENTER | DT_EDITCONTROL | DT_WORDBREAK;
    RECT measure = client;
    DrawTextW(dc, text.c_str(), (int)text.size(), &measure, fmt | DT_CALCRECT);
    const int tw = measure.right - measure.left, th = measure.bottom - measure.top;
    const int cw = client.right - client.left, chgt = client.bottom - client.top;
    const int s = 128;
    RECT textRc;
    int picX, picY;
    if (m_nKind == PLAYBACK_PANE_REMOTE) {
        // The text centred together with a picture-wide space on its left.
        textRc.left = client.left + s + (cw - tw - s) / 2;
        textRc.top = client.top + (chgt - th) / 2;
        picX = textRc.left - 10 - s;
        picY = client.top + (chgt - s) / 2 + 10;
    } else {
        // The picture above the text, the two centred as one block.
        const int blockTop = client.top + (chgt - th - s) / 2;
        picX = client.left + (cw - s) / 2;
        picY = blockTop;
        textRc.left = client.left + (cw - tw) / 2;
        textRc.top = blockTop + s;
    }
    textRc.right = textRc.left + tw;
    textRc.bottom = textRc.top + th;
    DrawTextW(dc, text.c_str(), (int)text.size(), &textRc, fmt | DT_WORD_ELLIPSIS);
    SelectObject(dc, oldFont);
    DeleteObject(font);
    const std::wstring picture = VideoBackImage(L"idp_replaypicture.png");
    Gdiplus::Image img(picture.c_str());
    if (img.GetLastStatus() == Gdiplus::Ok) {
        Gdiplus::Graphics g(dc);
        g.DrawImage(&img, picX, picY, s, s);
    }
}

LRESULT CUI_RePlayVideoWnd::OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&)
{
    ToggleFullScreen();
    return 0;
}

int CUI_RePlayVideoWnd::ToggleFullScreen()
{
    if (!m_hWnd)
        return m_bFullScreen;
    CPlaybackToolBarBase* bar = nullptr;
    if (m_pOwner)
        bar = m_nKind == PLAYBACK_PANE_REMOTE ? static_cast<CPlaybackToolBarBase*>(m_pOwner->GetReplayToolBar())
                                              : static_cast<CPlaybackToolBarBase*>(m_pOwner->GetLocalToolBar());
    if (!m_bFullScreen) {
        m_bFullScreen = 1;
        if (bar)
            bar->ShowWithSlider(0);
        m_hSavedParent = ::GetParent(m_hWnd);
        ::GetWindowRect(m_hWnd, &m_rcSaved);
        // Kept in the parent's coordinates: that is where it goes back.
        if (m_hSavedParent)
            MapWindowPoints(nullptr, m_hSavedParent, reinterpret_cast<POINT*>(&m_rcSaved), 2);
        SetWindowLongW(m_hWnd, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        ::SetParent(m_hWnd, nullptr);
        RECT full;
        ::GetWindowRect(GetDesktopWindow(), &full);
        MoveWindow(&full, TRUE);
        ShowWindow(SW_SHOW);
    } else {
        m_bFullScreen = 0;
        if (bar)
            bar->ShowWithSlider(1);
        ::SetParent(m_hWnd, m_hSavedParent);
        SetWindowLongW(m_hWnd, GWL_STYLE, kChildStyle);
        MoveWindow(&m_rcSaved, TRUE);
    }
    return m_bFullScreen;
}

int CUI_RePlayVideoWnd::MenuCallback(void* owner, int data, int value, int checked)
{
    // The one row is the sound's: it asks for the state it does not show, as
    // the menu keeps a lone row checked after any click.
    CUI_RePlayVideoWnd* self = static_cast<CUI_RePlayVideoWnd*>(owner);
    self->OnMenuCommand(self->m_bSound ? value : data);
    return 0;
}

LRESULT CUI_RePlayVideoWnd::OnRButtonUp(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_nKind != PLAYBACK_PANE_REMOTE || m_bIdle)
        return 0;
    m_menu.Clear();
    m_menu.AddItem(QuillonLang(L"btn_RealOpenSound"), MenuCallback, 3, 4, 1, m_bSound ? 1 : 0);
    PlaceMenuAtCursor(m_menu, m_menu.GetItemCount());
    RECT rc = {0, 0, 100, 100};
    HWND over = m_bFullScreen ? m_hWnd : (m_pOwner ? m_pOwner->GetSafeHwndEx() : m_hWnd);
    m_menu.DoModal2(L"Cons_CommonMenu", over, nullptr, &rc, 0x820B0000, 0);
    return 0;
}

void CUI_RePlayVideoWnd::OnMenuCommand(int id)
{
    if (m_nKind != PLAYBACK_PANE_REMOTE || m_bIdle)
        return;
    if (id == 3 && !m_bSound) {
        CBaseVideoChannel* ch = ChannelFor(m_strDeviceCode, m_nChannel);
        if (ch && ch->OpenSound())
            m_bSound = 1;
        else
            ShowBox(L"Msg_Box_0");
    } else if (id == 4 && m_bSound) {
        CBaseVideoChannel* ch = ChannelFor(m_strDeviceCode, m_nChannel);
        if (ch && ch->CloseSound())
            m_bSound = 0;
    }
}
