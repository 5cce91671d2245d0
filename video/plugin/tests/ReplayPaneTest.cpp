// The playback panes, their toolbars and sliders in a real right panel,
// against the Dahua platform stand-in whose playbacks paint test pictures and
// move with time: remote playback from the list, its progress, the move to
// the next recording, pause and speed, seeking with the slider, day steps,
// snapshots, a downloaded file played in the local pane, and the skin's
// pictures on the idle panes and the slider.
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>
#include <gdiplus.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DBQuillon.h"
#include "DHVideoDP.h"
#include "DeviceManager.h"
#include "replay/PlaybackLists.h"
#include "PaneFixture.h"
#include "PanePixels.h"
#include "PluginFixture.h"
#include "module/QuillonModule.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "replay/UI_PopListWnd.h"
#include "replay/UI_RePlayVideoWnd.h"
#include "replay/UI_ReplayToolBar.h"
#include "panelbus/UiDispatch.h"
#include "module/UserSettings.h"
#include "VendorFixture.h"
#include "module/VideoState.h"
#include "ctrls/CtrlBtn.h"

using namespace plugin_test;
using namespace quillontest;

namespace {

const char kGroupXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Organization><Devices><Device name=\"2001\" id=\"1000021\"/></Devices></Organization>";
const int64_t kDayBegin = 1475971200;   // 2016-10-09 00:00 UTC; the tests run in UTC
const int kAt8 = 8 * 3600;

// One of the skin's pictures (the plug-in's resource file) drawn at its own
// size on black: what a pane or slider that uses it shows there.
Picture SkinPicture(const wchar_t* name)
{
    const std::wstring file =
        testsupport::UnixPathToWine(QUILLON_RES_DIR) + L"\\Layout\\Images\\Quillon\\VideoBack\\" + name;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput in;
    Picture p;
    if (Gdiplus::GdiplusStartup(&token, &in, nullptr) != Gdiplus::Ok)
        return p;
    {
        Gdiplus::Image img(file.c_str());
        if (img.GetLastStatus() == Gdiplus::Ok) {
            p.w = (int)img.GetWidth();
            p.h = (int)img.GetHeight();
            HDC dc = CreateCompatibleDC(nullptr);
            BITMAPINFO bi = testsupport::TopDownBgra32(p.w, p.h);
            void* bits = nullptr;
            HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
            HGDIOBJ old = SelectObject(dc, dib);
            RECT all = {0, 0, p.w, p.h};
            FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
            {
                Gdiplus::Graphics g(dc);
                g.DrawImage(&img, 0, 0, p.w, p.h);
            }
            GdiFlush();
            p.px.assign((unsigned char*)bits, (unsigned char*)bits + (size_t)p.w * p.h * 4);
            SelectObject(dc, old);
            DeleteObject(dib);
            DeleteDC(dc);
        }
    }
    Gdiplus::GdiplusShutdown(token);
    return p;
}

bool Near(COLORREF a, COLORREF b)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= 8 && std::abs(GetGValue(a) - GetGValue(b)) <= 8 &&
           std::abs(GetBValue(a) - GetBValue(b)) <= 8;
}

// Whether shown holds want, found by their coloured pixels; *at gets where
// want's top-left lies, *why what differs.
bool Holds(const Picture& shown, const Picture& want, POINT* at, std::string* why)
{
    const RECT a = BoxOf(shown, IsColoured), b = BoxOf(want, IsColoured);
    if (IsRectEmpty(&a)) {
        *why = "nothing coloured is shown";
        return false;
    }
    *at = {a.left - b.left, a.top - b.top};
    if (at->x < 0 || at->y < 0 || at->x + want.w > shown.w || at->y + want.h > shown.h) {
        *why = "the coloured pixels lie at the edge";
        return false;
    }
    int differ = 0;
    for (int y = 0; y < want.h; ++y)
        for (int x = 0; x < want.w; ++x)
            differ += Near(shown.At(at->x + x, at->y + y), want.At(x, y)) ? 0 : 1;
    *why = std::to_string(differ) + " of the picture's pixels differ";
    return differ == 0;
}

class ReplayPane : public DahuaPaneTest
{
protected:
    ReplayPane() : DahuaPaneTest(kGroupXml) {}

    void SetUp() override
    {
        DahuaPaneTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(StartUiDispatch());
        sdk.Value("devices", "2001:1");
        sdk.Value("playback_scale", "1");
        CDBQuillon::m_pInstance->SetDeviceIP({{2, "127.0.0.1", "", 9100, 0, 0, 0, "", ""}});
        SaveMediaFolders(dir);
        g_nViewMode = VIEW_MODE_REMOTE_REPLAY;
        g_nOtherViewMode = VIEW_MODE_LIVE;
        ASSERT_NO_FATAL_FAILURE(OpenRight(&left, L"Replay"));
        right->ShowMode();
        bar = right->GetReplayToolBar();
        localBar = right->GetLocalToolBar();
        remote = right->GetRemotePlayPane();
        local = right->GetLocalPlayPane();
        ASSERT_TRUE(bar->IsCreate() && localBar->IsCreate());
        ASSERT_NE(nullptr, bar->m_slider.GetTrackBar());
        list.reset(new CUI_PopListWnd(right.get()));
        ASSERT_EQ(1, list->Create(L"Cons_RemoteVideoList", nullptr, nullptr, nullptr, 0x820B0000, 0, FALSE));
        boxes.reset(new BoxAnswerer(host));
    }
    void TearDown() override
    {
        boxes.reset();
        if (list && list->IsCreate())
            list->Destroy(0, TRUE);
        CloseRight();
        list.reset();
        right.reset();
        StopUiDispatch();
        CurrentRecordList::Set(nullptr);
        ClearLocalMediaMap();
        GetDeviceManager().ReleaseAllDevices();
        ClearPanelMsg();
        LayoutTest::TearDown();
    }

    // Lists the day's recordings and waits until the list shows them.
    void Query(const std::string& records)
    {
        sdk.Value("records", records);
        list->OpenQuery("A123", "2001", 1, kDayBegin, kDayBegin + 86399);
        ASSERT_TRUE(PumpUntil([&] { return list->GetRowRecord(0) != nullptr; }, 20000)) << "the list was not filled";
    }
    // A real click on a toolbar button; returns once the click has been handled.
    void Click(CPlaybackToolBarBase* tb, const wchar_t* name)
    {
        CHMICtrlBtn* b = tb->Button(name);
        ASSERT_NE(nullptr, b) << "no button";
        ClickCtrl(host, b);
        Drain();
        ASSERT_TRUE(Settled());
    }
    // Waits until both panes' workers have run what was queued and the UI
    // thread has shown their results.
    ::testing::AssertionResult Settled()
    {
        if (PumpUntil([&] { return !remote->Busy() && !local->Busy(); }, 30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the playback workers did not finish within 30 s";
    }
    // Runs every message posted so far.
    static void Drain()
    {
        MSG m;
        for (int i = 0; i < 1000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    int Pos(CPlaybackToolBarBase* tb) { return tb->Slider().GetPos(); }
    // Presses and lets go of the slider at value v's pixel.
    void ReleaseSliderAt(int v)
    {
        HWND tb = bar->m_slider.GetTrackBar();
        RECT rc;
        GetClientRect(tb, &rc);
        const LPARAM at = MAKELPARAM(bar->m_slider.ValueToPixel(v), (rc.bottom - rc.top) / 2);
        SendMessageW(tb, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(tb, WM_LBUTTONUP, 0, at);
        ASSERT_TRUE(Settled());
    }

    CUI_LeftUIContainer left;
    std::unique_ptr<CUI_PopListWnd> list;
    CUI_ReplayToolBar* bar = nullptr;
    CUI_LocalPlayToolBar* localBar = nullptr;
    CUI_RePlayVideoWnd* remote = nullptr;
    CUI_RePlayVideoWnd* local = nullptr;
    FastProgress progress;
};

TEST_F(ReplayPane, PlaysByFileWithFramesAndProgressThenMovesToTheNextRecording)
{
    // 08:00:00-08:00:08 and 08:00:10-08:00:15, played at twice their speed:
    // 4 s of pictures to look at (a loaded machine paints few frames a
    // second), then 2.5 s of the next recording.
    sdk.Value("playback_scale", "2");
    Query("7,2,1476000000,1476000008,3;8,2,1476000010,1476000015,3");
    EXPECT_TRUE(remote->IsIdle());
    EXPECT_TRUE(IsWindowVisible(remote->m_hWnd));
    EXPECT_FALSE(IsWindowVisible(local->m_hWnd));
    ASSERT_EQ(2u, bar->m_slider.GetRanges().size()) << "the list's fill reaches the slider";
    EXPECT_EQ(kAt8 + 10, bar->m_slider.GetRanges()[1].nBegin);
    EXPECT_EQ(86399, bar->m_slider.GetMax());

    list->SelectRow(0);
    list->RunMenuCommand(REPLAY_CMD_PLAY_FILE);
    ASSERT_TRUE(Settled());
    tagRecordFileInfo* first = list->GetRowRecord(0);
    tagRecordFileInfo* second = list->GetRowRecord(1);
    ASSERT_EQ(first, CurrentRecordList::Current());
    EXPECT_FALSE(remote->IsIdle());
    EXPECT_EQ(kAt8, Pos(bar));
    EXPECT_EQ(L"1X", bar->GetSpeedText());
    RECT client;
    GetClientRect(remote->m_hWnd, &client);
    EXPECT_EQ(450, client.bottom) << "the pane lies over the remote area";

    // Frames change in the pane while the slider follows the playback.
    unsigned frame = 0;
    ASSERT_TRUE(PumpUntil([&] { return (frame = PaintedFrame(remote->m_hWnd)) >= 2; }, 10000)) << "no frame painted";
    std::vector<DWORD> before = CaptureWindow(remote->m_hWnd, 64, 64);
    ASSERT_TRUE(PumpUntil([&] { return PaintedFrame(remote->m_hWnd) > frame; }, 10000)) << "the picture stopped";
    EXPECT_NE(before, CaptureWindow(remote->m_hWnd, 64, 64));
    ASSERT_TRUE(PumpUntil([&] { return Pos(bar) > kAt8; }, 10000)) << "the slider did not advance";

    // At its end the next recording plays and the slider moves to it.
    ASSERT_TRUE(PumpUntil([&] { return CurrentRecordList::Current() == second; }, 15000))
        << "the next recording did not start";
    ASSERT_TRUE(PumpUntil([&] { return Pos(bar) >= kAt8 + 10; }, 10000));
    EXPECT_FALSE(remote->IsIdle());

    // At the last one's end playback stops, the pane stays busy and the
    // slider rests at the operator's last position.
    ASSERT_TRUE(PumpUntil([&] { return CurrentRecordList::Current() == nullptr && Pos(bar) == 0; }, 15000));
    EXPECT_FALSE(remote->IsIdle());
    EXPECT_TRUE(boxes->texts.empty());
}

TEST_F(ReplayPane, PauseSpeedAndStopShowInTheToolbar)
{
    sdk.Value("playback_scale", "0");   // positions stand still
    Query("7,2,1476000000,1476000600,3");
    // Idle: speed buttons send nothing and clear the display; pause stays checked.
    Click(bar, L"btn_Speed3");
    EXPECT_EQ(L"", bar->GetSpeedText());
    EXPECT_TRUE(sdk.Calls("DPSDK_SetPlaybackSpeed").empty());
    Click(bar, L"btn_RemotePause");
    EXPECT_TRUE(bar->Button(L"btn_RemotePause")->IsChecked());

    right->RunPlaybackCommand(REPLAY_CMD_PLAY_FILE, (INT_PTR)list->GetRowRecord(0));
    ASSERT_TRUE(Settled());
    tagRecordFileInfo* rec = list->GetRowRecord(0);
    ASSERT_EQ(RECORD_PLAY_PLAYING, rec->nPlayState);
    EXPECT_FALSE(bar->Button(L"btn_RemotePause")->IsChecked());
    struct Step
    {
        const wchar_t* button;
        const wchar_t* text;   // the speed display after the click
        int playState;
        size_t speedCalls;
    } steps[] = {
        {L"btn_Speed3", L"4X", RECORD_PLAY_PLAYING, 1},
        {L"btn_FastForward", L"8X", RECORD_PLAY_PLAYING, 2},
        {L"btn_RemotePause", L"8X", RECORD_PLAY_PAUSED, 2},
        // Paused: fast forward changes neither the speed nor the display.
        {L"btn_FastForward", L"8X", RECORD_PLAY_PAUSED, 2},
        {L"btn_RemotePause", L"8X", RECORD_PLAY_PLAYING, 2},
        {L"btn_Speed1", L"1X", RECORD_PLAY_PLAYING, 3},
        {L"btn_Speed5", L"16X", RECORD_PLAY_PLAYING, 4},
        {L"btn_RemoteStopPlay", L"", RECORD_PLAY_NONE, 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.button, s.button + wcslen(s.button)));
        Click(bar, s.button);
        EXPECT_EQ(s.text, bar->GetSpeedText());
        EXPECT_EQ(s.playState, rec->nPlayState);
        EXPECT_EQ(s.speedCalls, sdk.Calls("DPSDK_SetPlaybackSpeed").size());
    }
    EXPECT_TRUE(remote->IsIdle());
    // The speed bar grows with the level.
    bar->ShowSpeed(3);
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(n <= 3, bar->Button((L"btn_Speed" + std::to_wstring(n)).c_str())->IsChecked() != 0) << n;
}

TEST_F(ReplayPane, CommandsStopWhatPlaysAndStepThroughTheList)
{
    sdk.Value("playback_scale", "0");
    Query("7,2,1476000000,1476000600,3;8,2,1476003600,1476004200,3;9,2,1476007200,1476007800,3");
    tagRecordFileInfo* r[3] = {list->GetRowRecord(0), list->GetRowRecord(1), list->GetRowRecord(2)};
    auto play = [&](int code, tagRecordFileInfo* rec) {
        right->RunPlaybackCommand(code, (INT_PTR)rec);
        EXPECT_TRUE(Settled());
        return std::vector<int>{r[0]->nPlayState, r[1]->nPlayState, r[2]->nPlayState};
    };
    const int P = RECORD_PLAY_PLAYING, N = RECORD_PLAY_NONE;
    typedef std::vector<int> States;
    // A second recording stops the first; next and previous step; next on the
    // last one stops and plays nothing; playing the playing one stops it.
    EXPECT_EQ((States{P, N, N}), play(REPLAY_CMD_PLAY_FILE, r[0]));
    EXPECT_EQ((States{N, P, N}), play(REPLAY_CMD_PLAY_FILE, r[1]));
    EXPECT_EQ((States{N, N, P}), play(REPLAY_CMD_NEXT_FILE, nullptr));
    EXPECT_EQ((States{N, P, N}), play(REPLAY_CMD_PREV_FILE, nullptr));
    EXPECT_EQ(9 * 3600, Pos(bar)) << "previous and next leave the slider to the toolbar";
    EXPECT_EQ((States{N, N, P}), play(REPLAY_CMD_NEXT_FILE, nullptr));
    EXPECT_EQ((States{N, N, N}), play(REPLAY_CMD_NEXT_FILE, nullptr));
    EXPECT_TRUE(remote->IsIdle());
    EXPECT_EQ((States{P, N, N}), play(REPLAY_CMD_PLAY_FILE, r[0]));
    // The sound menu's open, by a right click and a click on its row: this
    // player has no sound for a playback, which is said.
    {
        std::wstring row;
        int checked = -1;
        ModalDriver driver([&](HWND h) { EXPECT_TRUE(ClickMenuRow(h, 0, &row, &checked)); }, 10000, [](HWND) {
            CFrame* page = XApp::GetInstance()->GetFrameByName(L"Cons_CommonMenu");
            return page && page->IsVisible();
        });
        PostMessageW(remote->m_hWnd, WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
        ASSERT_TRUE(PumpUntil([&] { return !boxes->texts.empty(); }, 10000)) << "no message box";
        EXPECT_EQ(std::wstring(QuillonLang(L"btn_RealOpenSound")), row);
        EXPECT_EQ(0, checked);
    }
    EXPECT_EQ(QuillonLang(L"Msg_Box_0"), boxes->texts[0]);
    EXPECT_EQ(0, remote->m_bSound);
    boxes->texts.clear();
    EXPECT_EQ((States{N, N, N}), play(REPLAY_CMD_PLAY_FILE, r[0]));
    EXPECT_TRUE(remote->IsIdle());
    // A recording that begins at midnight puts the slider at the operator's last position.
    r[2]->tBegin = kDayBegin;
    bar->m_nLastUserPos = 4321;
    play(REPLAY_CMD_PLAY_FILE, r[2]);
    EXPECT_EQ(4321, Pos(bar));
    // A refused start says so and leaves the pane idle.
    play(REPLAY_CMD_STOP, nullptr);
    sdk.Fail("DPSDK_StartPlaybackByFile");
    EXPECT_EQ((States{N, N, N}), play(REPLAY_CMD_PLAY_FILE, r[1]));
    ASSERT_TRUE(PumpUntil([&] { return !boxes->texts.empty(); }, 10000)) << "no message box";
    EXPECT_EQ(QuillonLang(L"Msg_Box_10"), boxes->texts[0]);
    EXPECT_TRUE(remote->IsIdle());

    // Double click: full screen hides the toolbar and its slider; again restores them.
    RECT before;
    GetWindowRect(remote->m_hWnd, &before);
    SendMessageW(remote->m_hWnd, WM_LBUTTONDBLCLK, 0, 0);
    EXPECT_EQ(nullptr, GetParent(remote->m_hWnd));
    EXPECT_FALSE(IsWindowVisible(bar->m_slider.GetTrackBar()));
    SendMessageW(remote->m_hWnd, WM_LBUTTONDBLCLK, 0, 0);
    EXPECT_EQ(host, GetParent(remote->m_hWnd));
    EXPECT_TRUE(IsWindowVisible(bar->m_slider.GetTrackBar()));
    RECT after;
    GetWindowRect(remote->m_hWnd, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
}

TEST_F(ReplayPane, SliderSeeksSnapshotsAndDaySteps)
{
    sdk.Value("playback_scale", "0");
    sdk.Value("frame_time", "1476003900");   // what the player shows, for the snapshot's name
    Query("7,2,1476000000,1476000600,3;8,2,1476003600,1476004200,3");
    sdk.ClearCalls();
    // Into the second recording, five minutes in.
    ReleaseSliderAt(9 * 3600 + 300);
    tagRecordFileInfo* second = list->GetRowRecord(1);
    ASSERT_EQ(second, CurrentRecordList::Current());
    EXPECT_NEAR(9 * 3600 + 300, bar->m_nLastUserPos, 200);   // within a pixel
    ASSERT_EQ(1u, sdk.Calls("DPSDK_StartPlaybackByTime").size());
    // The same pixel again does not seek again.
    ReleaseSliderAt(9 * 3600 + 300);
    EXPECT_EQ(1u, sdk.Calls("DPSDK_StartPlaybackByTime").size());

    // A snapshot of the playback writes its file and names it.
    Click(bar, L"btn_RemoteGetPic");
    ASSERT_TRUE(PumpUntil([&] { return !boxes->texts.empty(); }, 10000)) << "no message box";
    const std::wstring path = boxes->texts[0];
    EXPECT_NE(std::wstring::npos, boxes->captions[0].find(QuillonLang(L"ScreenShotSuccess")));
    std::string bytes;
    EXPECT_TRUE(testsupport::ReadFileBytes(path, &bytes)) << "no picture file";
    EXPECT_EQ("BMP-PLAYBACK", bytes);

    // Between the recordings: playback stops, nothing starts.
    ReleaseSliderAt(8 * 3600 + 1800);
    EXPECT_EQ(nullptr, CurrentRecordList::Current());
    EXPECT_EQ(1u, sdk.Calls("DPSDK_StartPlaybackByFile").size());

    // Day steps ask the left panel for the day before and after.
    const int64_t day = left.GetQueryDate();
    Click(bar, L"btn_ProDay");
    EXPECT_EQ(day - 86400, left.GetQueryDate());
    Click(bar, L"btn_NextDay");
    Click(bar, L"btn_NextDay");
    EXPECT_EQ(day + 86400, left.GetQueryDate());

    // Tooltip texts of both sliders.
    EXPECT_EQ(L"02:00:00", bar->m_slider.TipText(7200));
    EXPECT_EQ(L"37%", localBar->m_slider.TipText(370));
}

TEST_F(ReplayPane, DownloadedFilePlaysLocallyWithItsPositionAdvancing)
{
    sdk.Value("local_seconds", "8");
    Query("7,2,1476000000,1476000600,3");
    list->SelectRow(0);
    list->RunMenuCommand(LIST_CMD_START_DOWNLOAD);
    tagRecordFileInfo* rec = list->GetRowRecord(0);
    ASSERT_TRUE(PumpUntil([&] { return rec->nDownloadState == RECORD_DOWNLOAD_DONE; }, 20000)) << "no download";
    std::vector<std::wstring> files = FilesIn(dir.file(L"video"));
    ASSERT_EQ(1u, files.size());

    g_nViewMode = VIEW_MODE_LOCAL_REPLAY;
    right->ShowMode();
    EXPECT_TRUE(IsWindowVisible(local->m_hWnd));
    EXPECT_FALSE(IsWindowVisible(remote->m_hWnd));
    ClearLocalMediaMap();
    const std::string name = VendorFolder::Narrow(files[0]);
    LocalMediaEntry* e = new LocalMediaEntry(VendorFolder::Narrow(dir.file(L"video")), name);
    GetLocalMediaMap()[name] = e;
    right->OnPanelMsg(PANEL_MSG_PLAY_LOCAL_FILE, 0, (int)(intptr_t)e);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(boxes->texts.empty()) << std::string(boxes->texts[0].begin(), boxes->texts[0].end());
    EXPECT_EQ(1, e->bPlaying);
    EXPECT_FALSE(local->IsIdle());
    EXPECT_EQ(L"1X", localBar->GetSpeedText());
    ASSERT_TRUE(PumpUntil([&] { return PaintedFrame(local->m_hWnd) >= 2; }, 10000)) << "no frame painted";

    // Two steps faster: two calls to the player.
    sdk.ClearCalls();
    Click(localBar, L"btn_Speed3");
    EXPECT_EQ(L"4X", localBar->GetSpeedText());
    EXPECT_EQ(3, e->nSpeedLevel);
    EXPECT_EQ(2u, sdk.Calls("DPSDK_SetPlaybackSpeed").size());
    // Fast forward from the top level goes back to the first with four slower steps.
    Click(localBar, L"btn_Speed5");
    EXPECT_EQ(5, e->nSpeedLevel);
    Click(localBar, L"btn_FastForward");
    EXPECT_EQ(1, e->nSpeedLevel);
    EXPECT_EQ(L"1X", localBar->GetSpeedText());
    EXPECT_EQ(8u, sdk.Calls("DPSDK_SetPlaybackSpeed").size());

    int seen = 0;
    ASSERT_TRUE(PumpUntil([&] { return (seen = Pos(localBar)) > 0; }, 10000)) << "the position did not advance";

    // Dragging the local slider seeks as it goes and shows the percentage; the release seeks once more.
    sdk.ClearCalls();
    HWND tb = localBar->m_slider.GetTrackBar();
    RECT rc;
    GetClientRect(tb, &rc);
    const int y = (rc.bottom - rc.top) / 2;
    const int x = localBar->m_slider.ValueToPixel(370);
    // Taken by the thumb, as a person drags it: a press beside the thumb pages
    // the trackbar, again and again while the messages run and the button is down.
    SendMessageW(tb, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(localBar->m_slider.ValueToPixel(Pos(localBar)), y));
    SendMessageW(tb, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 3, y));
    ASSERT_TRUE(Settled());
    ASSERT_EQ(1u, sdk.Calls("DPSDK_SeekLocalPlaybackBySeq").size()) << "no seek while dragging";
    wchar_t tip[64] = L"";
    TOOLINFOW ti = {};
    ti.cbSize = sizeof(ti);
    ti.hwnd = tb;
    ti.uId = (UINT_PTR)tb;
    ti.lpszText = tip;
    SendMessageW(localBar->m_slider.GetToolTip(), TTM_GETTEXTW, 64, (LPARAM)&ti);
    // The position of the move (the trackbar moves itself after).
    EXPECT_TRUE(wcslen(tip) >= 2 && tip[wcslen(tip) - 1] == L'%') << std::string(tip, tip + wcslen(tip));
    const DWORD released = GetTickCount();
    SendMessageW(tb, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    ASSERT_TRUE(Settled());
    const int shown = Pos(localBar);
    const DWORD played = GetTickCount() - released;
    const std::vector<std::string> seeks = sdk.Calls("DPSDK_SeekLocalPlaybackBySeq");
    ASSERT_EQ(2u, seeks.size());
    // The release seeks where the thumb is.
    const size_t space = seeks[1].rfind(' ');
    ASSERT_NE(std::string::npos, space) << seeks[1];
    const double target = atof(seeks[1].c_str() + space + 1) * 10.0;
    EXPECT_NEAR(370, target, 2) << seeks[1];
    // The slider stays there, or where the file has played on to since: a
    // position read shows the player's whole percent, never the place before.
    EXPECT_GE(shown, target - 10) << seeks[1];
    EXPECT_LE(shown, target + 10 + played * 1000.0 / 8000.0) << seeks[1] << " after " << played << " ms";
    // The next read of the player (the file moves a percent in 80 ms) goes on from there.
    int next = shown;
    ASSERT_TRUE(PumpUntil([&] { return (next = Pos(localBar)) != shown || !e->bPlaying; }, 10000));
    if (e->bPlaying) {
        EXPECT_GE(next, target - 10) << seeks[1];
        EXPECT_GT(next, seen);
    }

    Click(localBar, L"btn_RemoteGetPic");
    ASSERT_TRUE(PumpUntil([&] { return !boxes->texts.empty(); }, 10000)) << "no message box";
    std::string bytes;
    EXPECT_TRUE(testsupport::ReadFileBytes(boxes->texts[0], &bytes)) << "no picture file";

    // Next: the file after it in name order plays and the local list hears of it.
    struct ListProbe : public CUI_Base_UseMsg
    {
        int OnPanelMsg(int code, unsigned int wParam, int) override
        {
            if (code == PANEL_MSG_LOCAL_LIST_NAV)
                heard.push_back((int)wParam);
            return 0;
        }
        std::vector<int> heard;
    } probe;
    RegisterPanelMsg(&probe);
    std::string second = name;
    second.insert(second.rfind('_') + 1, "z");
    ASSERT_TRUE(CopyFileW(dir.file(L"video\\" + files[0]).c_str(),
                          dir.file(L"video\\" + std::wstring(second.begin(), second.end())).c_str(), FALSE));
    LocalMediaEntry* e2 = new LocalMediaEntry(VendorFolder::Narrow(dir.file(L"video")), second);
    GetLocalMediaMap()[second] = e2;
    sdk.Value("local_seconds", "1");   // the second file is short: its end comes soon
    Click(localBar, L"btn_RemoteNext");
    EXPECT_EQ(0, e->bPlaying);
    EXPECT_EQ(1, e2->bPlaying);
    EXPECT_EQ(L"1X", localBar->GetSpeedText());
    EXPECT_EQ(std::vector<int>{LOCAL_CMD_NEXT}, probe.heard);

    // At the file's end the pane stops and comes free.
    ASSERT_TRUE(PumpUntil([&] { return local->IsIdle(); }, 15000)) << "the file did not end";
    EXPECT_EQ(0, e2->bPlaying);
    EXPECT_EQ(0, Pos(localBar));
    EXPECT_EQ(L"", localBar->GetSpeedText());
    EXPECT_EQ((std::vector<int>{LOCAL_CMD_NEXT, LOCAL_CMD_STOP}), probe.heard);
}

// Each idle playback pane shows the skin's picture: the remote pane's left
// of its steps, the local pane's above its text; nothing else coloured.
TEST_F(ReplayPane, IdlePanesShowTheirPicture)
{
    RUN_HOSTED();
    const Picture want = SkinPicture(L"idp_replaypicture.png");
    ASSERT_GT(want.w, 0) << "no picture in the resources";
    struct Case
    {
        const char* pane;
        int mode;
        bool besideText;
    } cases[] = {
        {"remote", VIEW_MODE_REMOTE_REPLAY, true},
        {"local", VIEW_MODE_LOCAL_REPLAY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pane);
        g_nViewMode = c.mode;
        right->ShowMode();
        CUI_RePlayVideoWnd* pane = c.mode == VIEW_MODE_REMOTE_REPLAY ? remote : local;
        ASSERT_TRUE(IsWindowVisible(pane->m_hWnd));
        ASSERT_TRUE(pane->IsIdle());
        Picture shown;
        POINT at = {0, 0};
        std::string why;
        if (!PumpUntil([&] { return Holds(shown = Client(pane->m_hWnd), want, &at, &why); }, 5000)) {
            ADD_FAILURE() << "the picture is not shown: " << why;
            continue;
        }
        const RECT pic = {at.x, at.y, at.x + want.w, at.y + want.h};
        const RECT all = {0, 0, shown.w, shown.h};
        EXPECT_EQ(ColouredIn(shown, all), ColouredIn(shown, pic));
        const RECT text = TextBox(shown, pic);
        ASSERT_FALSE(IsRectEmpty(&text)) << "no text";
        if (c.besideText) {
            EXPECT_LT(pic.right, text.left);
            EXPECT_LT(text.top, (pic.top + pic.bottom) / 2);
            EXPECT_GT(text.bottom, (pic.top + pic.bottom) / 2);
        } else {
            EXPECT_LE(pic.bottom, text.top);
            EXPECT_NEAR(shown.w / 2, (pic.left + pic.right) / 2, 1);
        }
    }
}

// The remote slider is drawn with the skin's pictures: the background
// around the channel, the thumb, and a recorded span as the skin's strip
// along the channel's top (plain fills stand in without them).
TEST_F(ReplayPane, SliderShowsTheSkinsPictures)
{
    RUN_HOSTED();
    const Picture back = SkinPicture(L"tb_background.png"), thumbPic = SkinPicture(L"tb_thumb.png"),
                  strip = SkinPicture(L"tb_fileinfo.png");
    ASSERT_TRUE(back.w > 0 && thumbPic.w > 0 && strip.w > 0) << "no pictures in the resources";
    Query("7,2,1476000000,1476000600,3");   // 08:00-08:10
    HWND tb = bar->m_slider.GetTrackBar();
    RECT ch = {0, 0, 0, 0}, thumb = {0, 0, 0, 0};
    SendMessageW(tb, TBM_GETCHANNELRECT, 0, (LPARAM)&ch);
    SendMessageW(tb, TBM_GETTHUMBRECT, 0, (LPARAM)&thumb);
    ASSERT_GT(ch.bottom - ch.top, strip.h) << "the strip would fill the channel either way";
    const int span = bar->m_slider.ValueToPixel(kAt8 + 300), bare = bar->m_slider.ValueToPixel(12 * 3600);
    ASSERT_TRUE(thumb.right < span && span < bare);
    const COLORREF backColour = back.At(0, 0), stripColour = strip.At(0, 0);
    bool backShown = false;
    POINT thumbAt = {-1, -1};
    int stripRows = 0;
    auto drawn = [&] {
        const Picture shown = Client(tb);
        if (shown.w <= bare || shown.h < thumbPic.h)
            return false;
        // The background, above the channel where no thumb lies.
        backShown = true;
        for (int y = 0; y < ch.top; ++y)
            backShown = backShown && shown.At(bare, y) == backColour;
        // The thumb picture at its own size, over the thumb's place.
        thumbAt = {-1, -1};
        for (int y = 0; y + thumbPic.h <= shown.h && thumbAt.x < 0; ++y)
            for (int x = std::max(0, (int)thumb.left - 2); x <= thumb.left + 2 && x + thumbPic.w <= shown.w; ++x) {
                bool same = true;
                for (int py = 0; py < thumbPic.h && same; ++py)
                    for (int px = 0; px < thumbPic.w && same; ++px)
                        same = shown.At(x + px, y + py) == thumbPic.At(px, py);
                if (same) {
                    thumbAt = {x, y};
                    break;
                }
            }
        // The span's strip: the picture's rows of the channel, not all.
        stripRows = 0;
        for (int y = ch.top; y < ch.bottom; ++y)
            stripRows += shown.At(span, y) == stripColour ? 1 : 0;
        return backShown && thumbAt.x >= 0 && stripRows == strip.h;
    };
    EXPECT_TRUE(PumpUntil(drawn, 5000)) << "background " << (backShown ? "shown" : "not shown") << "; thumb found at "
                                        << thumbAt.x << ", " << thumbAt.y << "; the span's strip " << stripRows
                                        << " rows of the channel's " << ch.bottom - ch.top;
}

// The operator's window as a probe sees it while the platform holds a call:
// from a thread of its own, a message sent to a window of the UI thread
// every 50 ms must be answered, and a part marked due painted, within
// 250 ms. Each probe made while the stand-in is inside a held call counts.
class HeldCallProbe
{
public:
    HeldCallProbe(const VendorFolder& sdk, const std::string& entry, bool paints)
        : m_sdk(sdk), m_entry(entry), m_paints(paints)
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ReplayHeldCallProbe";
        RegisterClassW(&wc);
        m_wnd = CreateWindowW(wc.lpszClassName, L"probe", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr,
                              wc.hInstance, nullptr);
        m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~HeldCallProbe()
    {
        Stop();
        CloseHandle(m_stop);
        DestroyWindow(m_wnd);
    }
    void Stop()
    {
        if (!m_thread)
            return;
        SetEvent(m_stop);
        testsupport::JoinThreadOrEnd(m_thread, 30000, "held call probe");
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    // The stand-in has been inside the call and come back from it n times.
    bool Returned(size_t n) const { return m_sdk.Calls("timed out " + m_entry).size() >= n; }
    bool Held() const { return m_sdk.Calls("slow " + m_entry).size() > m_sdk.Calls("timed out " + m_entry).size(); }

    LONG Probes() const { return probesWhileHeld; }
    LONG Late() const { return late; }
    LONG SlowestMs() const { return slowestMs; }

private:
    volatile LONG probesWhileHeld = 0, late = 0, slowestMs = 0;
    static volatile LONG s_paints;
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l)
    {
        if (msg == WM_PAINT) {
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            EndPaint(h, &ps);
            InterlockedIncrement(&s_paints);
            return 0;
        }
        return DefWindowProcW(h, msg, w, l);
    }
    static DWORD WINAPI Run(void* p)
    {
        HeldCallProbe* self = static_cast<HeldCallProbe*>(p);
        while (WaitForSingleObject(self->m_stop, 50) == WAIT_TIMEOUT) {
            if (!self->Held())
                continue;
            const DWORD start = GetTickCount();
            DWORD_PTR r = 0;
            bool answered = SendMessageTimeoutW(self->m_wnd, WM_NULL, 0, 0, SMTO_NORMAL, 250, &r) != 0;
            if (answered && self->m_paints) {
                const LONG before = InterlockedCompareExchange(&s_paints, 0, 0);
                InvalidateRect(self->m_wnd, nullptr, FALSE);
                while (InterlockedCompareExchange(&s_paints, 0, 0) == before && GetTickCount() - start < 250)
                    WaitForSingleObject(self->m_stop, 5);
                answered = InterlockedCompareExchange(&s_paints, 0, 0) != before;
            }
            const LONG took = (LONG)(GetTickCount() - start);
            // Only what was asked while the call was still held counts.
            if (!self->Held() && !answered)
                continue;
            InterlockedIncrement(&self->probesWhileHeld);
            if (!answered || took > 250)
                InterlockedIncrement(&self->late);
            if (took > self->slowestMs)
                InterlockedExchange(&self->slowestMs, took);
        }
        return 0;
    }

    const VendorFolder& m_sdk;
    const std::string m_entry;
    const bool m_paints;
    HWND m_wnd = nullptr;
    HANDLE m_stop = nullptr, m_thread = nullptr;
};

volatile LONG HeldCallProbe::s_paints = 0;

// The operator stops a remote playback with a real click on the toolbar's
// stop button while the platform holds the stop for seconds (a link that is
// down): the window paints and answers throughout, and the stop is made.
TEST_F(ReplayPane, AStopThePlatformHoldsLeavesTheWindowAnswering)
{
    sdk.Value("playback_scale", "0");
    Query("7,2,1476000000,1476000600,3");
    tagRecordFileInfo* rec = list->GetRowRecord(0);
    right->RunPlaybackCommand(REPLAY_CMD_PLAY_FILE, (INT_PTR)rec);
    ASSERT_TRUE(Settled());
    ASSERT_EQ(RECORD_PLAY_PLAYING, ReadRecord(rec).nPlayState);
    sdk.Set("calls", "DPSDK_StopPlaybackBySeq", "timeout");
    sdk.Set("sim", "timeout_ms", "3000");

    HeldCallProbe probe(sdk, "DPSDK_StopPlaybackBySeq", true);
    CHMICtrlBtn* stop = bar->Button(L"btn_RemoteStopPlay");
    ASSERT_NE(nullptr, stop);
    ClickCtrl(host, stop);
    EXPECT_TRUE(PumpUntil([&] { return probe.Returned(1); }, 60000)) << "the stop never reached the platform";
    probe.Stop();
    EXPECT_GE(probe.Probes(), 3) << "too few probes while the stop was held";
    EXPECT_EQ(0, probe.Late()) << "the window did not answer within 250 ms while the stop was held (slowest "
                               << probe.SlowestMs() << " ms)";
    ASSERT_TRUE(Settled());
    EXPECT_EQ(L"", bar->GetSpeedText());
    sdk.Set("calls", "DPSDK_StopPlaybackBySeq", "ok");
}

// The right panel ends (the module's end) while a recording plays and the
// platform holds its stop: the stops and the logout are waited for off the
// UI thread, which goes on answering.
TEST_F(ReplayPane, TheEndWithAHeldPlaybackStopLeavesTheWindowAnswering)
{
    sdk.Value("playback_scale", "0");
    Query("7,2,1476000000,1476000600,3");
    right->RunPlaybackCommand(REPLAY_CMD_PLAY_FILE, (INT_PTR)list->GetRowRecord(0));
    ASSERT_TRUE(Settled());
    ASSERT_EQ(RECORD_PLAY_PLAYING, ReadRecord(list->GetRowRecord(0)).nPlayState);
    sdk.Set("calls", "DPSDK_StopPlaybackBySeq", "timeout");
    sdk.Set("sim", "timeout_ms", "3000");

    HeldCallProbe probe(sdk, "DPSDK_StopPlaybackBySeq", false);
    CloseRight();
    EXPECT_FALSE(IsWindow(host)) << "the panel did not end";
    EXPECT_TRUE(probe.Returned(1)) << "no stop was held";
    probe.Stop();
    EXPECT_GE(probe.Probes(), 3) << "too few probes while the stop was held";
    EXPECT_EQ(0, probe.Late()) << "the UI thread did not answer within 250 ms while the end waited (slowest "
                               << probe.SlowestMs() << " ms)";
    sdk.Set("calls", "DPSDK_StopPlaybackBySeq", "ok");
}

// While the platform holds a play, the operator drags the slider twice and
// then stops: the seeks still queued are dropped by the newer seek and the
// stop, so none reaches the platform, and nothing plays at the end.
TEST_F(ReplayPane, AStopDropsTheSeeksQueuedBehindAHeldPlay)
{
    sdk.Value("playback_scale", "0");
    Query("7,2,1476000000,1476000600,3;8,2,1476003600,1476004200,3");
    sdk.Set("calls", "DPSDK_StartPlaybackByFile", "timeout");
    sdk.Set("sim", "timeout_ms", "2000");
    sdk.ClearCalls();
    list->SelectRow(0);
    list->RunMenuCommand(REPLAY_CMD_PLAY_FILE);
    ASSERT_TRUE(PumpUntil([&] { return !sdk.Calls("slow DPSDK_StartPlaybackByFile").empty(); }, 30000))
        << "the play did not reach the platform";
    sdk.Set("calls", "DPSDK_StartPlaybackByFile", "ok");
    HWND tb = bar->m_slider.GetTrackBar();
    RECT rc;
    GetClientRect(tb, &rc);
    for (int v : {9 * 3600 + 300, 9 * 3600 + 420}) {
        const LPARAM at = MAKELPARAM(bar->m_slider.ValueToPixel(v), (rc.bottom - rc.top) / 2);
        SendMessageW(tb, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(tb, WM_LBUTTONUP, 0, at);
    }
    ClickCtrl(host, bar->Button(L"btn_RemoteStopPlay"));
    Drain();
    ASSERT_FALSE(sdk.Calls("slow DPSDK_StartPlaybackByFile").size() ==
                 sdk.Calls("timed out DPSDK_StartPlaybackByFile").size())
        << "the play was not held while the operator went on";
    ASSERT_TRUE(Settled());
    EXPECT_EQ(1u, sdk.Calls("DPSDK_StartPlaybackByFile").size()) << "a dropped seek played";
    EXPECT_TRUE(sdk.Calls("DPSDK_StartPlaybackByTime").empty()) << "a dropped seek moved the playback";
    EXPECT_EQ(nullptr, CurrentRecordList::Current());
    EXPECT_TRUE(remote->IsIdle());
}

}  // namespace
