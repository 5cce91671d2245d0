// The local media list inside the real left panel: files named by the device
// layer's media naming in a video folder of the test's own, rows split into
// their fields, play and stop through the right panel's playback routing,
// navigation by 0xB011, deletion kept inside the video folder, the explorer
// call, and the standard-client search reaching the remote list.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBQuillon.h"
#include "DeviceManager.h"
#include "module/DriverHooks.h"
#include "page/Frame.h"
#include "HKVideo8590.h"
#include "PaneFixture.h"
#include "panelbus/PanelBus.h"
#include "replay/PlaybackLists.h"
#include "PluginFixture.h"
#include "module/QuillonModule.h"
#include "ScopedCS.h"
#include "tree/UI_BusTree.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "replay/PlaybackPane.h"
#include "local/UI_List.h"
#include "replay/UI_PopListWnd.h"
#include "replay/UI_RePlayVideoWnd.h"
#include "replay/UI_ReplayToolBar.h"
#include "module/UserSettings.h"
#include "panelbus/UiDispatch.h"
#include "VendorFixture.h"
#include "module/VideoState.h"
#include "XApp.h"
#include "ctrls/list/ListCtrl.h"

using namespace plugin_test;
using namespace quillontest;

namespace {

SYSTEMTIME At(int hour, int minute)
{
    SYSTEMTIME st = {};
    st.wYear = 2020;
    st.wMonth = 1;
    st.wDay = 1;
    st.wHour = (WORD)hour;
    st.wMinute = (WORD)minute;
    return st;
}

std::string Narrow(const std::wstring& w) { return QuillonToAnsi(w); }

std::wstring FileNameOf(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

// What the routing hands the local pane; plays and stops entries as the
// real pane does.
struct LocalPaneProbe : public IPlaybackPane
{
    bool DoCommand(int code, INT_PTR arg) override
    {
        if (code == LOCAL_CMD_PLAY || code == LOCAL_CMD_STOP) {
            if (LocalMediaEntry* playing = FindPlayingLocalFile())
                playing->bPlaying = 0;
        }
        LocalMediaEntry* e = reinterpret_cast<LocalMediaEntry*>(arg);
        if (code == LOCAL_CMD_PLAY && e)
            e->bPlaying = 1;
        commands.push_back(code);
        names.push_back(e ? e->strName : std::string());
        return true;
    }
    void Clear()
    {
        commands.clear();
        names.clear();
    }
    std::vector<int> commands;
    std::vector<std::string> names;
};

std::vector<std::wstring> g_shellCalls;   // verb|file|parameters
HINSTANCE WINAPI ShellProbe(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR, INT show)
{
    g_shellCalls.push_back(std::wstring(verb) + L"|" + file + L"|" + params + L"|" + std::to_wstring(show));
    return (HINSTANCE)33;
}

class LocalList : public LayoutTest
{
protected:
    LocalList() : right(&left) {}

    void SetUp() override
    {
        LayoutTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(StartUiDispatch());
        ASSERT_TRUE(GetDeviceManager().SetVideoPath(dir.file(L"video")));
        ASSERT_TRUE(CDeviceManager::EnsureFolder(dir.file(L"video")));
        ASSERT_EQ(1, left.Create(L"Tp_QuillonContentLeft", nullptr, nullptr, nullptr, 0x820B0000, 0, FALSE));
        // The right panel hears the list after the left panel's receivers.
        right.SetPlaybackPanes(nullptr, &pane);
        RegisterPanelMsg(&right);
        list = left.GetLocalList();
        ASSERT_NE(nullptr, list);
        ASSERT_TRUE(list->IsCreate());
        list->SetShellOpen(ShellProbe);
        g_shellCalls.clear();
    }
    void TearDown() override
    {
        CloseParentless(left);
        g_nViewMode = VIEW_MODE_LIVE;
        ClearPanelMsg();
        ClearLocalMediaMap();
        StopUiDispatch();
        LayoutTest::TearDown();
    }
    // A media file as the drivers name it, in the video folder.
    std::wstring Media(const char* prefix, MediaFileKind kind, const char* plate, const char* code, int channel,
                       int hour, const char* ext)
    {
        // Named without the extension, which the libraries add themselves.
        std::wstring path = MediaFileName(dir.file(L"video"), prefix, kind, plate, code, channel, At(hour, 0), "");
        EXPECT_FALSE(path.empty());
        path += L"." + AnsiToWideText(ext);
        EXPECT_TRUE(testsupport::WriteFileBytes(path, "media"));
        return path;
    }
    void Plain(const wchar_t* name) { ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"video\\") + name, "x")); }
    // The local button's click, from remote replay (the replay buttons show
    // in the replay modes only).
    void ClickLocalMode()
    {
        g_nViewMode = VIEW_MODE_REMOTE_REPLAY;
        left.LayoutForMode(VIEW_MODE_REMOTE_REPLAY);
        left.OnXWndEvent(left.GetFrame()->GetCtrlByName(L"btn_ReplayLocal"), CTRL_EVENT_CLICK, 0, 0);
        ASSERT_EQ(VIEW_MODE_LOCAL_REPLAY, g_nViewMode);
    }
    int ListShown() { return list->GetFrame()->IsVisible() ? 1 : 0; }
    std::vector<std::wstring> Rows()
    {
        std::vector<std::wstring> rows;
        for (int i = 0; i < list->GetRowCount(); ++i)
            rows.push_back(list->GetRowText(i));
        return rows;
    }

    testsupport::TempDir dir;
    CUI_LeftUIContainer left;
    CUI_RightUIContainer right;
    LocalPaneProbe pane;
    CUI_List* list = nullptr;
};

TEST_F(LocalList, RowsShowTheSplitNamesOfMediaFilesOnly)
{
    Media(MEDIA_PREFIX_DAHUA, MEDIA_FILE_RECORD, "A123", "2001", 1, 8, "mp4");
    Media(MEDIA_PREFIX_HIK_STD, MEDIA_FILE_DOWNLOAD, "B456", "120001", 2, 9, "hikvision");
    Media(MEDIA_PREFIX_HIK_PPV, MEDIA_FILE_RECORD, "C789", "110001", 3, 10, "mp4");
    Plain(L"DH_REC_P_C_01_20200101_120000.mp4");
    Plain(L"DH_REC_P_C_01_20200101.mp4");              // five '_': in the map, no row
    Plain(L"DH_REC_P_C_01_20200101_120000_x.mp4");     // seven
    Plain(L"x.MP4");                                   // found, no row
    Plain(L"x.avi");
    Plain(L"ABC_file.mp4");
    Plain(L"nodot");
    EXPECT_EQ(0, ListShown());
    ClickLocalMode();
    EXPECT_EQ(1, ListShown());
    EXPECT_FALSE(left.GetBusTree()->GetFrame()->IsVisible());

    // In name order: by vendor prefix, kind, plate, device code.
    const std::vector<std::wstring> rows = {L"A123_01_20200101_080000", L"P_01_20200101_120000",
                                            L"C789_03_20200101_100000", L"B456_02_20200101_090000"};
    EXPECT_EQ(rows, Rows());
    const LocalMediaMap& map = GetLocalMediaMap();
    EXPECT_EQ(8u, map.size());
    for (const char* name : {"x.MP4", "ABC_file.mp4", "DH_REC_P_C_01_20200101.mp4"})
        EXPECT_EQ(1u, map.count(name)) << name;
    for (const char* name : {"x.avi", "nodot"})
        EXPECT_EQ(0u, map.count(name)) << name;
    const LocalMediaEntry* first = list->GetRowEntry(0);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(Narrow(dir.file(L"video\\")) + first->strName, first->strPath);

    // The key is matched against the lower-case name, as typed.
    struct Key
    {
        const wchar_t* key;
        size_t entries;
        size_t rows;
    } keys[] = {{L"abc", 1, 0}, {L"ABC", 0, 0}, {L"a123", 1, 1}, {L"hk3_dwl", 1, 1}, {L"", 8, 4}};
    for (const Key& k : keys) {
        list->Refill(k.key);
        EXPECT_EQ(k.entries, map.size()) << k.key;
        EXPECT_EQ(k.rows, (size_t)list->GetRowCount()) << k.key;
    }
    // The search field's text is the key of the search button.
    list->GetFrame()->GetCtrlByName(L"EX_EDIT_SearchKey")->SetText(L"b456", 1);
    list->OnXWndEvent(list->GetFrame()->GetCtrlByName(L"btn_SearchBus"), CTRL_EVENT_CLICK, 0, 0);
    ASSERT_EQ(1, list->GetRowCount());
    EXPECT_EQ(L"B456_02_20200101_090000", list->GetRowText(0));

    // Other modes hide the list again.
    left.LayoutForMode(VIEW_MODE_REMOTE_REPLAY);
    EXPECT_EQ(0, ListShown());
}

TEST_F(LocalList, RowsPlayAndStopThroughTheRoutingAndFollowNavigation)
{
    const std::wstring a = Media(MEDIA_PREFIX_DAHUA, MEDIA_FILE_RECORD, "A123", "2001", 1, 8, "mp4");
    const std::wstring b = Media(MEDIA_PREFIX_DAHUA, MEDIA_FILE_RECORD, "A123", "2001", 1, 9, "mp4");
    const std::wstring c = Media(MEDIA_PREFIX_DAHUA, MEDIA_FILE_RECORD, "A123", "2001", 2, 8, "mp4");
    // A Dahua name with a standard-client device code: no driver plays it.
    Plain(L"DH_REC_Z999_120001_01_20200101_070000.mp4");
    ClickLocalMode();
    ASSERT_EQ(4, list->GetRowCount());
    const std::string na = Narrow(FileNameOf(a)), nb = Narrow(FileNameOf(b)), nc = Narrow(FileNameOf(c));
    ASSERT_EQ(na, list->GetRowEntry(0)->strName);
    ASSERT_EQ("DH_REC_Z999_120001_01_20200101_070000.mp4", list->GetRowEntry(3)->strName);

    // A double click on the second row plays it.
    CHMIListCtrl* ctrl = list->GetListCtrl();
    const RECT cell = ctrl->GetSubItemRect(1, 1);
    const LPARAM at = MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    HWND h = list->GetSafeHwndEx();   // the window the list's page is drawn in
    PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(h, WM_LBUTTONUP, 0, at);
    PostMessageW(h, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageW(h, WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(PumpUntil([&] { return !pane.commands.empty(); }, 10000)) << "the double click played nothing";
    EXPECT_EQ(std::vector<int>{LOCAL_CMD_PLAY}, pane.commands);
    EXPECT_EQ(nb, pane.names[0]);
    EXPECT_EQ(1, list->GetCurrentRow());
    EXPECT_EQ(HMI_STATUS_NORMAL, ctrl->GetSubItemStatus(1, 0));
    EXPECT_EQ(HMI_STATUS_HIDDEN, ctrl->GetSubItemStatus(0, 0));
    EXPECT_EQ(1, ctrl->IsItemChecked(1));

    // 0xB011 reaches the list through the right panel's relay and the tree.
    struct Step
    {
        const char* what;
        int code;               // 0: play the row below directly
        int row;
        int currentAfter;
        std::vector<int> commands;
        std::string played;     // the file the last play names
    } steps[] = {
        {"next from the second row", 39, 0, 2, {LOCAL_CMD_STOP, LOCAL_CMD_PLAY}, nc},
        {"next past the last playable row", 0, 3, 2, {}, ""},
        {"previous", 38, 0, 1, {LOCAL_CMD_STOP, LOCAL_CMD_PLAY}, nb},
        {"previous again", 38, 0, 0, {LOCAL_CMD_STOP, LOCAL_CMD_PLAY}, na},
        {"previous on the first row", 38, 0, 0, {}, ""},
        {"the current row again stops it", 34, 0, -1, {LOCAL_CMD_STOP}, ""},
        {"next without a current row starts at the top", 39, 0, 0, {LOCAL_CMD_PLAY}, na},
        {"playing the current row stops it", 0, 0, -1, {LOCAL_CMD_STOP}, ""},
        {"and plays it again", 0, 0, 0, {LOCAL_CMD_PLAY}, na},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        pane.Clear();
        if (s.code)
            right.OnPanelMsg(PANEL_MSG_LOCAL_LIST_NAV, s.code, 0);
        else
            list->PlayRow(s.row);
        EXPECT_EQ(s.commands, pane.commands);
        EXPECT_EQ(s.currentAfter, list->GetCurrentRow());
        if (!s.played.empty() && !pane.names.empty())
            EXPECT_EQ(s.played, pane.names.back());
    }
    // The refused row, chosen by selection, leaves the current row alone.
    list->SelectRow(3);
    pane.Clear();
    EXPECT_EQ(0, list->PlayRow(-1));
    EXPECT_TRUE(pane.commands.empty());
    EXPECT_EQ(0, list->GetCurrentRow());
}

TEST_F(LocalList, NextOnTheLastRowDoesNothing)
{
    Media(MEDIA_PREFIX_HIK_STD, MEDIA_FILE_RECORD, "A123", "120001", 1, 8, "mp4");
    Media(MEDIA_PREFIX_HIK_STD, MEDIA_FILE_RECORD, "A123", "120001", 1, 9, "mp4");
    ClickLocalMode();
    ASSERT_EQ(2, list->GetRowCount());
    EXPECT_EQ(1, list->PlayRow(1));
    pane.Clear();
    right.OnPanelMsg(PANEL_MSG_LOCAL_LIST_NAV, 39, 0);
    EXPECT_TRUE(pane.commands.empty());
    EXPECT_EQ(1, list->GetCurrentRow());
}

TEST(LocalMediaFile, OnlyPlainNamesInTheVideoFolderResolve)
{
    testsupport::TempDir dir;
    const std::string video = QuillonToAnsi(dir.file(L"video"));
    struct Case
    {
        const char* folder;
        const char* name;
        bool inside;
    } cases[] = {
        {"", "DH_REC_A_2001_01_20200101_080000.mp4", true},
        {"\\", "x.mp4", true},                // the folder's own trailing backslash
        {"", "..\\outside.mp4", false},
        {"", "../outside.mp4", false},
        {"", "sub\\x.mp4", false},
        {"", "C:x.mp4", false},
        {"", "..", false},
        {"", "", false},
        {"\\..", "x.mp4", false},               // the entry's folder is the parent
        {"\\sub", "x.mp4", false},
    };
    for (const Case& c : cases) {
        LocalMediaEntry e(video + c.folder, c.name);
        std::wstring out;
        EXPECT_EQ(c.inside, ResolveLocalMediaFile(e, dir.file(L"video"), &out)) << c.folder << " " << c.name;
        if (c.inside)
            EXPECT_EQ(dir.file(L"video\\") + AnsiToWideText(c.name), out);
    }
}

TEST(LocalMediaFile, NamesMixingVendorsAreNotPlayable)
{
    struct Case
    {
        const char* name;
        bool playable;
    } cases[] = {
        {"DH_REC_A_2001_01_20200101_080000.mp4", true},
        {"HK3_DWL_A_120001_01_20200101_080000.hikvision", true},
        {"HK2_REC_A_110001_01_20200101_080000.mp4", true},
        {"HK1_REC_A_100001_01_20200101_080000.mp4", true},
        {"DH_REC_A_120001_01_20200101_080000.mp4", false},
        {"HK3_REC_A_2001_01_20200101_080000.mp4", false},
        {"XX_REC_A_2001_01_20200101_080000.mp4", false},
        {"HK3_REC_A_999_01_20200101_080000.mp4", false},
        {"DH_REC_A_2001_01_20200101.mp4", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.playable, IsPlayableMediaName(c.name)) << c.name;
}

TEST_F(LocalList, DeleteAsksRemovesOnlyInsideTheFolderAndRefreshes)
{
    const std::wstring a = Media(MEDIA_PREFIX_DAHUA, MEDIA_FILE_RECORD, "A123", "2001", 1, 8, "mp4");
    const std::wstring b = Media(MEDIA_PREFIX_DAHUA, MEDIA_FILE_RECORD, "A123", "2001", 1, 9, "mp4");
    ClickLocalMode();
    ASSERT_EQ(2, list->GetRowCount());

    // No: the playing file is still stopped and the list refreshed.
    ASSERT_EQ(1, list->PlayRow(0));
    pane.Clear();
    {
        BoxAnswerer boxes(nullptr, {L"btn_Cancel"});
        list->RunMenuCommand(LIST_CMD_DELETE_FILE);
        ASSERT_EQ(1u, boxes.texts.size());
        EXPECT_EQ(std::wstring(QuillonLang(L"Msg_Box_20")) + L" " + FileNameOf(a), boxes.texts[0]);
        EXPECT_EQ(QuillonLang(L"Msg_Box_21"), boxes.captions[0]);
    }
    EXPECT_EQ(std::vector<int>{LOCAL_CMD_STOP}, pane.commands);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES != GetFileAttributesW(a.c_str()), true);
    EXPECT_EQ(2, list->GetRowCount());
    EXPECT_EQ(nullptr, FindPlayingLocalFile());

    // Yes: deleted, told so, and gone from the list.
    list->SelectRow(0);
    {
        BoxAnswerer boxes(nullptr, {L"btn_Ok", L"btn_Ok"});
        list->RunMenuCommand(LIST_CMD_DELETE_FILE);
        ASSERT_EQ(2u, boxes.texts.size());
        EXPECT_EQ(QuillonLang(L"Msg_Box_22"), boxes.texts[1]);
        EXPECT_EQ(QuillonLang(L"Msg_Box_Hint"), boxes.captions[1]);
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(a.c_str()));
    ASSERT_EQ(1, list->GetRowCount());
    EXPECT_EQ(Narrow(FileNameOf(b)), list->GetRowEntry(0)->strName);

    // The video folder moved since the list was filled: the row's file is no
    // longer inside it and is not deleted.
    ASSERT_TRUE(GetDeviceManager().SetVideoPath(dir.file(L"other")));
    list->SelectRow(0);
    {
        BoxAnswerer boxes(nullptr, {L"btn_Ok", L"btn_Ok"});
        list->RunMenuCommand(LIST_CMD_DELETE_FILE);
        ASSERT_EQ(2u, boxes.texts.size());
        EXPECT_EQ(QuillonLang(L"Msg_Box_23"), boxes.texts[1]);
    }
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(b.c_str()));
    EXPECT_EQ(0, list->GetRowCount());   // refilled from the new, empty folder
}

TEST_F(LocalList, ExplorerIsOpenedOnTheQuotedPath)
{
    const std::wstring a = Media(MEDIA_PREFIX_HIK_STD, MEDIA_FILE_RECORD, "A 1,2", "120001", 1, 8, "mp4");
    ClickLocalMode();
    ASSERT_EQ(1, list->GetRowCount());
    list->SelectRow(-1);
    EXPECT_EQ(0, list->ShowSelectedFile());
    EXPECT_TRUE(g_shellCalls.empty());
    list->SelectRow(0);
    list->RunMenuCommand(LIST_CMD_OPEN_FOLDER);
    ASSERT_EQ(1u, g_shellCalls.size());
    EXPECT_EQ(L"open|explorer.exe|/select,\"" + a + L"\"|" + std::to_wstring(SW_SHOWNORMAL), g_shellCalls[0]);
}

const char kStdList[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Filelist>"
    "<Item><Name>A</Name><BeginTime>20161021T101010Z</BeginTime><EndTime>20161021T103010Z</EndTime>"
    "<FileSize>2048</FileSize><RecordUrl>P1</RecordUrl></Item>"
    "<Item><Name>B</Name><BeginTime>20161021T103010Z</BeginTime><EndTime>20161021T105010Z</EndTime>"
    "<FileSize>4096</FileSize><RecordUrl>X*Q2</RecordUrl></Item>"
    "</Filelist>";

// The standard client answers a search later on its own thread; the plug-in's
// hook brings the records to the remote list on the UI thread.
TEST(StandardClientSearch, FillsTheRemoteListThroughTheHookOnTheUiThread)
{
    CoInitialize(nullptr);
    XApp* app = nullptr;
    ASSERT_EQ(1, XApp::LoadFileEx(&app, ResLayout().c_str(), ResLanguage().c_str()));
    ASSERT_TRUE(StartUiDispatch());
    VendorFolder sdk(L"HK8590");
    sdk.WriteFile(L"records.xml", kStdList);
    static bool loaded = LoadHik8590Sdk();
    ASSERT_TRUE(loaded);
    InstallDriverHooks();
    testsupport::TempDir dir;
    CDeviceManager& mgr = GetDeviceManager();
    ASSERT_TRUE(mgr.SetVideoPath(dir.file(L"video")));
    mgr.SetHik8590Server("127.0.0.1");
    {
        CUI_LeftUIContainer left;
        CUI_RightUIContainer right(&left);
        CUI_PopListWnd remote(&right);
        std::vector<DWORD> fillThreads;
        remote.SetRangeSink([&](const std::vector<RecordRange>&) { fillThreads.push_back(GetCurrentThreadId()); });
        ASSERT_EQ(1, remote.Create(L"Cons_RemoteVideoList", nullptr, nullptr, nullptr, 0x820B0000, 0, FALSE));
        ASSERT_EQ(&remote, g_pRemoteList);
        remote.OpenQuery("A123", "120001", 1, 1477008000, 1477008000 + 86399);
        ASSERT_TRUE(PumpUntil([&] { return remote.GetRowCount() == 2 && remote.GetRowRecord(0); }, 20000))
            << "the search's records never reached the list";
        EXPECT_STREQ("P1", remote.GetRowRecord(0)->szRecordUrl);
        EXPECT_STREQ("A*Q2", remote.GetRowRecord(1)->szRecordUrl);
        EXPECT_EQ(L"1", remote.GetRowText(0, 0));
        ASSERT_NE(nullptr, CurrentRecordList::Get());
        EXPECT_EQ(2u, CurrentRecordList::Get()->size());
        for (DWORD t : fillThreads)
            EXPECT_EQ(GetCurrentThreadId(), t);
        EXPECT_EQ(1u, sdk.Calls("Std_RecordFind").size());
        remote.Destroy(0, TRUE);
        CurrentRecordList::Set(nullptr);
        mgr.ReleaseAllDevices();
    }
    UnloadHik8590Platform();
    RemoveDriverHooks();
    StopUiDispatch();
    XApp::DeleteInstance();
    CoUninitialize();
}

// The real panels against the Dahua stand-in: the left panel in local replay
// mode over a video folder of the test's own, the right panel with its local
// pane and toolbar.
class LocalListPlayback : public LayoutTest
{
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(StartUiDispatch());
        sdk.reset(new VendorFolder(L"DH"));
        sdk->WriteFile(L"dgroup.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                       "<Organization><Devices><Device name=\"2001\" id=\"1000021\"/></Devices></Organization>");
        sdk->Value("devices", "2001:1");
        CDBQuillon::m_pInstance->SetDeviceIP({{2, "127.0.0.1", "", 9100, 0, 0, 0, "", ""}});
        CUserSetMap sets;
        sets.Insert(101, MakeUserSet(101, -1, dir.file(L"photo")), nullptr);
        sets.Insert(102, MakeUserSet(102, -1, dir.file(L"video")), nullptr);
        CDBQuillon::m_pInstance->SaveUserSet(sets);
        ASSERT_TRUE(CDeviceManager::EnsureFolder(dir.file(L"video")));
        g_nViewMode = VIEW_MODE_REMOTE_REPLAY;
        g_nOtherViewMode = VIEW_MODE_LIVE;
    }
    // Opens both panels (once the files are there) in local replay mode.
    void Open()
    {
        right.reset(new CUI_RightUIContainer(&left));
        ASSERT_EQ(1, left.Create(L"Tp_QuillonContentLeft", nullptr, nullptr, nullptr, 0x820B0000, 0, FALSE));
        RECT at = {0, 0, 0, 0};
        ASSERT_EQ(1, right->DoModalless(L"Tp_QuillonContainerRight", nullptr, L"Replay", &at, WS_POPUP, 0));
        right->ShowWindow(SW_SHOW);
        host = right->GetSafeHwnd();
        left.SetRightPanel(right.get());
        ASSERT_TRUE(GetDeviceManager().GetVideoPath() == dir.file(L"video"));
        // The platform login the Dahua player works under.
        ASSERT_NE(nullptr, GetDeviceManager().GetOrCreateDevice("2001", "A123", nullptr));
        left.LayoutForMode(VIEW_MODE_REMOTE_REPLAY);
        left.OnXWndEvent(left.GetFrame()->GetCtrlByName(L"btn_ReplayLocal"), CTRL_EVENT_CLICK, 0, 0);
        ASSERT_EQ(VIEW_MODE_LOCAL_REPLAY, g_nViewMode);
        pane = right->GetLocalPlayPane();
        ASSERT_NE(nullptr, pane);
        list = left.GetLocalList();
    }
    void TearDown() override
    {
        if (right) {
            right->Destroy(0, 0);
            PumpUntil([&] { return !IsWindow(host); }, 10000);
            right.reset();
        }
        if (left.IsCreate())
            SendMessageW(left.GetSafeHwnd(), WM_CLOSE, 0, 0);
        leftOwner.reset();   // gone before the layout it was built from
        g_nViewMode = VIEW_MODE_LIVE;
        ClearPanelMsg();
        ClearLocalMediaMap();
        GetDeviceManager().ReleaseAllDevices();
        StopUiDispatch();
        sdk.reset();
        LayoutTest::TearDown();
    }
    std::wstring Recording(int hour)
    {
        std::wstring file = MediaFileName(dir.file(L"video"), MEDIA_PREFIX_DAHUA, MEDIA_FILE_RECORD, "A123", "2001",
                                          1, At(hour, 0), "mp4");
        EXPECT_TRUE(testsupport::WriteFileBytes(file, "media"));
        return file;
    }
    // A double click on a row as the mouse gives it.
    void DoubleClickRow(int row)
    {
        const RECT cell = list->GetListCtrl()->GetSubItemRect(row, 1);
        const LPARAM pt = MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
        HWND h = list->GetSafeHwndEx();
        PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, pt);
        PostMessageW(h, WM_LBUTTONUP, 0, pt);
        PostMessageW(h, WM_LBUTTONDBLCLK, MK_LBUTTON, pt);
        PostMessageW(h, WM_LBUTTONUP, 0, pt);
    }
    // A click on one of the list's buttons, run before this returns.
    void ClickListButton(const wchar_t* name)
    {
        ClickCtrl(list->GetSafeHwndEx(), list->GetFrame()->GetCtrlByName(name));
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Waits until the local pane's worker has run what was queued and its
    // results are shown.
    ::testing::AssertionResult Settled()
    {
        if (PumpUntil([&] { return !pane->Busy(); }, 30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the local pane's worker did not finish within 30 s";
    }
    // The devices registered under media file names.
    size_t MediaDevices()
    {
        CDeviceManager& m = GetDeviceManager();
        CScopedCS<CRITICAL_SECTION> lock(m.m_pMapLock);
        size_t n = 0;
        for (const auto& kv : m.m_mapDevices)
            n += kv.first.find('_') != std::string::npos ? 1 : 0;
        return n;
    }
    // The stand-in's local players still open.
    size_t OpenPlayers()
    {
        return sdk->Calls("DPSDK_StartPlaybackByLocal").size() - sdk->Calls("DPSDK_StopPlaybackBySeq").size();
    }

    testsupport::TempDir dir;
    std::unique_ptr<VendorFolder> sdk;
    std::unique_ptr<CUI_LeftUIContainer> leftOwner{new CUI_LeftUIContainer};
    CUI_LeftUIContainer& left = *leftOwner;
    std::unique_ptr<CUI_RightUIContainer> right;
    HWND host = nullptr;
    CUI_RePlayVideoWnd* pane = nullptr;
    CUI_List* list = nullptr;
};

// The whole road with the real panes: a double click on a local recording in
// the left panel plays it in the right panel's local pane against the Dahua
// stand-in, and the local slider's position advances.
TEST_F(LocalListPlayback, DoubleClickPlaysTheFileWithThePositionAdvancing)
{
    // A long recording whose position moves with the stand-in's clock (1% in
    // 1.5 s) until the test sets the positions the stand-in reports: the
    // slider is read on the same tick that sees the end, so on a busy machine
    // a free-running clock could reach its end between two readings.
    sdk->Value("local_seconds", "600");
    sdk->Value("playback_scale", "4");
    FastProgress progress;   // ten readings a second of the two
    Recording(8);
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_TRUE(IsWindowVisible(pane->m_hWnd));
    ASSERT_EQ(1, list->GetRowCount());

    DoubleClickRow(0);
    LocalMediaEntry* e = list->GetRowEntry(0);
    ASSERT_TRUE(PumpUntil([&] { return e->bPlaying != 0; }, 10000)) << "the double click played nothing";
    EXPECT_FALSE(pane->IsIdle());
    EXPECT_EQ(0, list->GetCurrentRow());
    CUI_LocalPlayToolBar* bar = right->GetLocalToolBar();
    ASSERT_TRUE(PumpUntil([&] { return bar->Slider().GetPos() > 0; }, 15000)) << "the position did not advance";

    // The file runs towards its end: the slider shows each position the
    // player reports, and at the end the pane is freed, the list's row
    // released and the file's device let go.
    for (int percent : {50, 75, 99}) {
        sdk->Value("play_pos", std::to_string(percent));
        ASSERT_TRUE(PumpUntil([&] { return bar->Slider().GetPos() == percent * 10; }, 15000))
            << "at " << percent << "% the slider shows " << bar->Slider().GetPos();
        ASSERT_NE(0, e->bPlaying) << "ended at " << percent << "%";
    }
    sdk->Value("play_pos", "100");
    ASSERT_TRUE(PumpUntil([&] { return e->bPlaying == 0; }, 30000)) << "still playing at " << bar->Slider().GetPos();
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(pane->IsIdle());
    EXPECT_EQ(nullptr, FindPlayingLocalFile());
    EXPECT_EQ(-1, list->GetCurrentRow());
    EXPECT_EQ(0u, MediaDevices());
    EXPECT_TRUE(PumpUntil([&] { return bar->Slider().GetPos() == 0; }, 5000)) << "the slider stays at the end";

    // Played again, a double click on the playing row stops it.
    sdk->Value("play_pos", "");
    EXPECT_EQ(1, list->PlayRow(0));
    ASSERT_TRUE(Settled());
    ASSERT_EQ(1, e->bPlaying);
    EXPECT_EQ(0, list->PlayRow(0));
    EXPECT_EQ(nullptr, FindPlayingLocalFile());
    EXPECT_EQ(-1, list->GetCurrentRow());
}

// A refresh, a search or a deletion rebuilds the list's entries while a file
// plays: the file still plays, its row is still the current one, and the
// double click that stops it still does.
TEST_F(LocalListPlayback, RebuildsKeepThePlayingFileStoppable)
{
    sdk->Value("local_seconds", "600");
    Recording(8);
    Recording(9);
    const std::wstring third = Recording(10);
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(3, list->GetRowCount());
    auto* key = list->GetFrame()->GetCtrlByName(L"EX_EDIT_SearchKey");
    ASSERT_NE(nullptr, key);
    struct Step
    {
        const char* what;
        std::function<void()> rebuild;
    } steps[] = {
        {"refresh", [&] { ClickListButton(L"btn_Refresh"); }},
        {"search", [&] {
             key->SetText(L"080000", 0);   // the key the search box holds: the file of 8 o'clock
             ClickListButton(L"btn_SearchBus");
             EXPECT_EQ(1, list->GetRowCount());
         }},
        {"deletion of another file", [&] {
             list->SelectRow(2);
             BoxAnswerer boxes(nullptr, {L"btn_Ok", L"btn_Ok"});
             list->RunMenuCommand(LIST_CMD_DELETE_FILE);
             EXPECT_EQ(2u, boxes.texts.size());
         }},
    };
    for (Step& s : steps) {
        SCOPED_TRACE(s.what);
        key->SetText(L"", 0);
        list->Refill(L"");
        ASSERT_GT(list->GetRowCount(), 2);
        DoubleClickRow(0);
        ASSERT_TRUE(PumpUntil([&] { return FindPlayingLocalFile() != nullptr; }, 10000)) << "nothing plays";
        const std::string playing = FindPlayingLocalFile()->strName;
        const size_t players = OpenPlayers();
        s.rebuild();
        ASSERT_NE(nullptr, FindPlayingLocalFile()) << "the rebuild lost the playing file";
        EXPECT_EQ(playing, FindPlayingLocalFile()->strName);
        EXPECT_EQ(0, list->GetCurrentRow());
        EXPECT_FALSE(pane->IsIdle());
        // The double click on the playing row stops it.
        DoubleClickRow(0);
        ASSERT_TRUE(PumpUntil([&] { return pane->IsIdle(); }, 10000)) << "the file could not be stopped";
        ASSERT_TRUE(Settled());
        EXPECT_EQ(nullptr, FindPlayingLocalFile());
        EXPECT_EQ(players - 1, OpenPlayers());
        EXPECT_EQ(-1, list->GetCurrentRow());
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(third.c_str()));
}

// Every file played registers a device under its name; the device goes when
// the pane takes the next file or the playback ends, so the registry stays
// bounded however many files are played.
TEST_F(LocalListPlayback, EachFileLetsGoOfItsDeviceWhenThePaneTakesTheNext)
{
    sdk->Value("local_seconds", "600");
    const int files = 6;
    for (int i = 0; i < files; ++i)
        Recording(8 + i);
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(files, list->GetRowCount());
    for (int i = 0; i < files; ++i) {
        SCOPED_TRACE(i);
        DoubleClickRow(i);
        ASSERT_TRUE(PumpUntil([&] { return list->GetRowEntry(i)->bPlaying != 0; }, 10000));
        ASSERT_TRUE(Settled());
        EXPECT_EQ(1u, MediaDevices());
        EXPECT_EQ(1u, OpenPlayers());
    }
    // The local toolbar's next and previous move to the neighbours the same way.
    for (int code : {LOCAL_CMD_PREV, LOCAL_CMD_PREV, LOCAL_CMD_NEXT}) {
        right->RunPlaybackCommand(code, 0);
        ASSERT_TRUE(Settled());
        EXPECT_EQ(1u, MediaDevices());
    }
    right->RunPlaybackCommand(LOCAL_CMD_STOP, 0);
    ASSERT_TRUE(pane->IsIdle());
    ASSERT_TRUE(Settled());
    EXPECT_EQ(0u, MediaDevices());
    EXPECT_EQ(0u, OpenPlayers());
}

}  // namespace
