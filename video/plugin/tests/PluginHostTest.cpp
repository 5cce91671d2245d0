// The plug-in as the shell sees it: a host loads Quillon.dll, resolves its
// six functions and drives them with a host interface of its own. Tests that
// create the window run in a private installation (RUN_HOSTED_TOGETHER), since the
// plug-in reads its files beside the program.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ExportTable.h"
#include "page/Frame.h"
#include "ModuleInterface.h"
#include "panelbus/PanelBus.h"
#include "PluginFixture.h"
#include "module/QuillonModule.h"
#include "TestSupport.h"
#include "tree/UI_BusTree.h"
#include "window/UI_Main.h"
#include "module/VideoState.h"
#include "XApp.h"
#include "ctrls/CtrlBtn.h"
#include "ctrls/CtrlRadio.h"

using namespace plugin_test;

namespace {

// The same names that Module::Load resolves; a change to one list belongs in the other as well.
const char* const kExports[] = {"NewModule", "CreateQuillonUI", "ShowQuillonUI",
                                "NotifyQuillonUI", "DestroyQuillonUI", "DeleteModule"};

// The six functions as the shell binds them: by name, with its own signatures.
struct Module
{
    HMODULE dll = nullptr;
    // GetProcAddress carries no type, so these signatures and their calling convention have to be
    // kept equal to the exports by hand; the casts in Load would hide a difference.
    void(__cdecl* newModule)(int, int) = nullptr;
    int(__cdecl* create)(XWnd*, RECT, int, ICallBackLoginInfo*) = nullptr;
    void(__cdecl* show)(int, int) = nullptr;
    void(__cdecl* notify)(int, void*) = nullptr;
    void(__cdecl* destroy)(int, int) = nullptr;
    void(__cdecl* remove)(int) = nullptr;

    bool Load()
    {
        dll = LoadLibraryW(L"Quillon.dll");
        if (!dll)
            return false;
        newModule = reinterpret_cast<decltype(newModule)>(GetProcAddress(dll, "NewModule"));
        create = reinterpret_cast<decltype(create)>(GetProcAddress(dll, "CreateQuillonUI"));
        show = reinterpret_cast<decltype(show)>(GetProcAddress(dll, "ShowQuillonUI"));
        notify = reinterpret_cast<decltype(notify)>(GetProcAddress(dll, "NotifyQuillonUI"));
        destroy = reinterpret_cast<decltype(destroy)>(GetProcAddress(dll, "DestroyQuillonUI"));
        remove = reinterpret_cast<decltype(remove)>(GetProcAddress(dll, "DeleteModule"));
        // One missing function fails the load, but dll stays set so that the destructor still
        // releases it.
        return newModule && create && show && notify && destroy && remove;
    }
    ~Module()
    {
        // The function pointers are dead after this, so the module's windows have to be destroyed
        // before.
        if (dll)
            FreeLibrary(dll);
    }
};

// The host interface: records what the module registers.
class TestHost : public ICallBackLoginInfo
{
public:
    long STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override
    {
        // Answers to its own interface id alone, not even to IUnknown, and counts no reference.
        if (!out)
            return E_POINTER;
        *out = IsEqualIID(id, IID_ICallBackLoginInfo) ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    // The object belongs to the test, so the counts are constant and a Release from the module
    // never deletes it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    long STDMETHODCALLTYPE GetLoginObject(ILoginInfo** login) override
    {
        // Reports success with a null login object, so the module has to manage without one. The
        // count shows how often it asked.
        ++loginAsked;
        if (login)
            *login = nullptr;
        return 0;
    }
    long STDMETHODCALLTYPE CheckLoginState(int, int*, int) override { return 1; }
    long STDMETHODCALLTYPE RegisterModule(BSTR* id, int flags) override
    {
        // Both kinds of call go into one list, so a single comparison checks their order, ids and
        // flags. A null id is recorded as text instead of being read.
        calls.push_back({L"register " + std::wstring(id && *id ? *id : L"(null)"), flags});
        return 0;
    }
    long STDMETHODCALLTYPE UnregisterModule(BSTR* id, int flags) override
    {
        calls.push_back({L"unregister " + std::wstring(id && *id ? *id : L"(null)"), flags});
        return 0;
    }
    long STDMETHODCALLTYPE GetSystemSettingData(void** out, int which) override
    {
        // Recorded before the pointer is looked at, so a call with a null out counts too.
        settingAsked.push_back(which);
        if (!out)
            return 1;
        *out = nullptr;
        return 0;
    }
    long STDMETHODCALLTYPE SendDataToServer(BSTR*, int*, const SendDataRecord*) override { return 1; }

    std::vector<std::pair<std::wstring, int>> calls;
    int loginAsked = 0;
    std::vector<int> settingAsked;
};

TEST(PluginEntry, SixExportsResolveAndCreateBeforeNewModuleFails)
{
    testsupport::ExpectExports(L"Quillon.dll", {std::begin(kExports), std::end(kExports)});
    Module m;
    ASSERT_TRUE(m.Load());
    TestHost host;
    RECT rc = {0, 64, 1024, 676};
    // NewModule has not run, so there is no main window: creation has to return 1 before it
    // registers anything.
    EXPECT_EQ(1, m.create(nullptr, rc, 100000002, &host));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(nullptr, QuillonMainWnd());
    // Before creation the rest does nothing.
    m.show(SW_SHOW, 0);
    // 7 is a value the query does not give: with the module alive and no video it answers 0, so an
    // untouched 7 proves that nothing was written.
    int answer = 7;
    m.notify((int)WM_MODULE_QUERY_CLOSE, &answer);
    EXPECT_EQ(7, answer);
    m.destroy(0, 0);
    m.remove(0);
}

// The shell's main window page as the plug-in's parent: the program's own
// layout, a popup at the screen's corner.
class HostWnd : public XWnd
{
};

struct Hosted
{
    // Declared first and so destroyed last: the library is released after host and wnd, which the
    // module was given pointers to.
    Module m;
    TestHost host;
    HostWnd wnd;
    HWND hwnd = nullptr;
    RECT content = {};

    void Open()
    {
        CoInitialize(nullptr);
        // Works only in a hosted copy, whose program folder holds the shell's and the plug-in's
        // resource files side by side.
        const std::wstring root = testsupport::ExeFolder();
        XApp* app = nullptr;
        ASSERT_EQ(1, XApp::LoadFileEx(&app, (root + L"Layout\\LayoutVantrel.xml").c_str(),
                                      (root + L"MuiLang\\Lang.xml").c_str()));
        RECT at = {0, 0, 0, 0};
        ASSERT_EQ(1, wnd.DoModalless(L"WebBrowser", nullptr, L"Host", &at, WS_POPUP, 0));
        wnd.ShowWindow(SW_SHOW);
        hwnd = wnd.GetSafeHwnd();
        // The area the shell gives to a module, in the host window's coordinates; the tests pass
        // it to create.
        content = wnd.GetFrame()->GetCtrlByName(L"Rect_Content")->GetCtrlRect();
        ASSERT_TRUE(m.Load());
    }
    void Close()
    {
        if (wnd.IsCreate())
            wnd.Destroy(0, 0);
        // hwnd was kept in Open because wnd may already have forgotten it. The window has to be
        // gone before the layout it draws from is deleted below; if none was made, the wait ends
        // at once.
        PumpUntil([&]() { return !IsWindow(hwnd); }, 10000);
        XApp::DeleteInstance();
        CoUninitialize();
    }
};

// Usable only between a successful create and destroy, since it goes through the main window's
// page.
CHMICtrlBase* MainCtrl(const wchar_t* name) { return QuillonMainWnd()->GetFrame()->GetCtrlByName(name); }

// The framework's box is a dialog: read it and press OK.
struct BoxProbe
{
    std::wstring text, caption;
    bool errorIcon = false;
    bool done = false;
};
// A timer without a window passes nothing of its owner to the callback, so the probe is reached
// through this pointer.
BoxProbe* g_box = nullptr;

// Runs inside the dialog's own message loop while the test is still blocked in create.
void CALLBACK ReadFrameworkBox(HWND, UINT, UINT_PTR, DWORD)
{
    if (!g_box || g_box->done)
        return;
    // #32770 is the system's dialog class. The search covers every top-level window of the
    // desktop, so another open dialog could be found in its place.
    HWND dlg = FindWindowW(L"#32770", nullptr);
    if (!dlg || !IsWindowVisible(dlg))
        return;
    // Set first, so that later ticks leave the dialog alone while it closes.
    g_box->done = true;
    wchar_t buf[512] = {0};
    GetWindowTextW(GetDlgItem(dlg, 1003), buf, 512);
    g_box->text = buf;
    GetWindowTextW(dlg, buf, 512);
    g_box->caption = buf;
    // The style bit tells the control's own state, whether or not its parent is visible.
    g_box->errorIcon = (GetWindowLongW(GetDlgItem(dlg, 1002), GWL_STYLE) & WS_VISIBLE) != 0;
    // Posted, so this callback returns before the dialog starts to close.
    PostMessageW(dlg, WM_COMMAND, IDOK, 0);
}

TEST(PluginHosted, MissingLanguageFileShowsTheMessageAndCreationFails)
{
    // The omitted files make this installation unlike that of the other cases. In a full run the
    // copy started here runs this case and skips the other two, the next case starts a complete
    // copy for both, and the last one reads its result: two copies for three cases.
    RUN_HOSTED_TOGETHER(L"MuiLang\\Quillon_Lang.xml", L"MuiLang\\Quillon_Lang_SC.xml")
    Hosted h;
    h.Open();
    h.m.newModule(0, 0);
    BoxProbe probe;
    g_box = &probe;
    // Has to run before create, which does not return until the box is answered.
    UINT_PTR timer = SetTimer(nullptr, 0, 50, ReadFrameworkBox);
    EXPECT_EQ(1, h.m.create(&h.wnd, h.content, 100000002, &h.host));
    KillTimer(nullptr, timer);
    // probe is a local, so the pointer must not outlive it.
    g_box = nullptr;
    ASSERT_TRUE(probe.done) << "no message box";
    // A hex escape takes every hex digit that follows; it ends here because p is not one.
    EXPECT_EQ(L"Loading resource files failed\xFF0Cplease check if the resource files exist.", probe.text);
    EXPECT_FALSE(probe.caption.empty());
    EXPECT_TRUE(probe.errorIcon);
    EXPECT_TRUE(h.host.calls.empty());
    // The object from NewModule outlives the failed creation, so remove is still called below.
    EXPECT_FALSE(QuillonMainWnd()->IsCreate());
    h.m.remove(0);
    h.Close();
}

TEST(PluginHosted, CreateShowsBothPanelsRegistersAndAnswersTheCloseQuery)
{
    RUN_HOSTED_TOGETHER()
    Hosted h;
    h.Open();
    h.m.newModule(0, 0);
    CUI_Main* first = QuillonMainWnd();
    h.m.newModule(0, 0);
    EXPECT_EQ(first, QuillonMainWnd()) << "a second NewModule makes nothing";
    // From here on the module's window lives inside the host's, so it has to be destroyed before
    // h.Close().
    ASSERT_EQ(0, h.m.create(&h.wnd, h.content, 100000002, &h.host));
    CUI_Main* main = QuillonMainWnd();
    ASSERT_TRUE(main->IsCreate());
    // The number given to create comes back as the text of the id.
    const std::vector<std::pair<std::wstring, int>> registered = {{L"register 100000002", 67}};
    EXPECT_EQ(registered, h.host.calls);
    EXPECT_EQ(3, GetPanelMsgCount()) << "the vehicle tree, the local media list and the right panel listen on the bus";
    // A second creation keeps the window and the files it shows.
    EXPECT_EQ(0, h.m.create(&h.wnd, h.content, 100000002, &h.host));
    EXPECT_EQ(main, QuillonMainWnd());
    EXPECT_TRUE(main->IsCreate());
    EXPECT_EQ(registered, h.host.calls);
    EXPECT_EQ(2, h.host.loginAsked);
    EXPECT_EQ(std::vector<int>({0, 0}), h.host.settingAsked);
    EXPECT_EQ(VIEW_MODE_LIVE, g_nViewMode);
    EXPECT_EQ(VIEW_MODE_REMOTE_REPLAY, g_nOtherViewMode);
    EXPECT_EQ(1, static_cast<CHMICtrlBtn*>(MainCtrl(L"btn_RealTimeVideo"))->IsChecked());
    EXPECT_EQ(0, static_cast<CHMICtrlBtn*>(MainCtrl(L"btn_RePlayVideo"))->IsChecked());
    EXPECT_EQ(VIEW_MODE_LIVE, main->LeftPanel().GetLayoutMode());
    EXPECT_EQ(VIEW_MODE_LIVE, main->RightPanel().GetShownMode());

    // Both panels over their areas, seen on the screen.
    const RECT left = main->LeftPanel().GetFrame()->GetCtrlRect();
    const RECT right = main->RightPanel().GetFrame()->GetCtrlRect();
    const RECT leftArea = MainCtrl(L"Rect_QuillonContentLeft")->GetCtrlRect();
    const RECT rightArea = MainCtrl(L"Rect_QuillonContentRight")->GetCtrlRect();
    EXPECT_TRUE(EqualRect(&left, &leftArea));
    EXPECT_TRUE(EqualRect(&right, &rightArea));
    EXPECT_TRUE(main->GetFrame()->IsVisible());
    EXPECT_TRUE(main->LeftPanel().GetFrame()->IsVisible());
    EXPECT_TRUE(main->RightPanel().GetFrame()->IsVisible());
    // On top without moving or resizing, so that no other window covers it in the capture.
    SetWindowPos(h.hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    InvalidateRect(h.hwnd, nullptr, FALSE);
    // Paints at once what the line above marked, so the capture does not depend on a later
    // message.
    UpdateWindow(h.hwnd);
    std::vector<unsigned char> px;
    int w = 0, hgt = 0;
    ASSERT_TRUE(SaveWindowBmp(h.hwnd, ArtefactsFolder() + L"\\video_plugin_main.bmp", &px, &w, &hgt));
    auto at = [&](int x, int y) {
        // Four bytes a pixel, top row first, blue before green before red. With w 1024, the point
        // (200, 300) is at (300 * 1024 + 200) * 4 = 1229600.
        const size_t i = ((size_t)y * w + x) * 4;
        return RGB(px[i + 2], px[i + 1], px[i]);
    };
    EXPECT_EQ(RGB(0xFF, 0xFF, 0xFF), at(left.left + 200, left.top + 300)) << "left panel";
    EXPECT_EQ(RGB(0, 0, 0), at(right.left + 100, right.top + 100)) << "right panel: the first video pane";

    // The close query: 0 without video, a null answer pointer is ignored.
    int answer = 7;
    h.m.notify((int)WM_MODULE_QUERY_CLOSE, &answer);
    EXPECT_EQ(0, answer);
    // Passes by returning: the module must not write through the null.
    h.m.notify((int)WM_MODULE_QUERY_CLOSE, nullptr);

    // Hide and show follow the command.
    h.m.show(SW_HIDE, 0);
    EXPECT_FALSE(main->GetFrame()->IsVisible());
    EXPECT_FALSE(main->LeftPanel().GetFrame()->IsVisible());
    EXPECT_FALSE(main->RightPanel().GetFrame()->IsVisible());
    h.m.show(SW_SHOW, 0);
    EXPECT_TRUE(main->GetFrame()->IsVisible());
    EXPECT_TRUE(main->LeftPanel().GetFrame()->IsVisible());
    EXPECT_TRUE(main->RightPanel().GetFrame()->IsVisible());

    h.m.destroy(0, 0);
    // Destruction adds exactly one entry, with the id and flags of the registration.
    const std::vector<std::pair<std::wstring, int>> both = {{L"register 100000002", 67},
                                                            {L"unregister 100000002", 67}};
    EXPECT_EQ(both, h.host.calls);
    // main is still valid here, since destroy only closes the window; remove deletes the object,
    // and main must not be used after it.
    EXPECT_FALSE(main->IsCreate());
    h.m.notify((int)WM_MODULE_QUERY_CLOSE, &answer);   // after destruction: ignored
    h.m.remove(0);
    EXPECT_EQ(nullptr, QuillonMainWnd());
    EXPECT_EQ(0, GetPanelMsgCount()) << "no receiver outlives the module's windows";
    h.Close();
}

TEST(PluginHosted, ViewFamiliesDividerDragAndCollapse)
{
    RUN_HOSTED_TOGETHER()
    Hosted h;
    h.Open();
    h.m.newModule(0, 0);
    ASSERT_EQ(0, h.m.create(&h.wnd, h.content, 100000002, &h.host));
    CUI_Main* main = QuillonMainWnd();
    // Posts the click and then drains the queue, so that its effect can be checked on the next
    // line.
    auto click = [&](const wchar_t* name) {
        ClickCtrl(h.hwnd, MainCtrl(name));
        PumpUntil([]() { return false; }, 0);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    };

    // Polling chosen on the tree's radio, its question answered with OK.
    CUI_BusTree* tree = main->LeftPanel().GetBusTree();
    ASSERT_NE(nullptr, tree);
    auto* radio = static_cast<CHMIRadioCtrl*>(tree->GetFrame()->GetCtrlByName(L"radio_MonitorType"));
    ASSERT_NE(nullptr, radio);
    ASSERT_EQ(2, radio->GetItemCount());
    {
        // The host window is passed over, as it is a framework window of this thread too. The
        // block ends the ticker before the clicks that follow.
        BoxAnswerer boxes(h.hwnd, {L"btn_Ok"});
        const RECT rc = radio->GetItem(1).rect;
        ClickAt(tree->GetSafeHwndEx(), (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        // Both conditions are needed: the text is recorded when the click on OK is posted, the
        // mode changes only once that click is handled.
        ASSERT_TRUE(PumpUntil([&]() { return !boxes.texts.empty() && g_nViewMode == VIEW_MODE_POLLING; }, 10000))
            << "the radio's question was not answered or polling not chosen";
        // Comparing the whole list also shows that just one box opened.
        EXPECT_EQ(std::vector<std::wstring>{QuillonLang(L"Msg_Box_7")}, boxes.texts);
    }
    EXPECT_EQ(1, radio->GetCheck());
    EXPECT_EQ(VIEW_MODE_POLLING, main->LeftPanel().GetLayoutMode());
    EXPECT_EQ(VIEW_MODE_POLLING, main->RightPanel().GetShownMode());

    // Each family comes back to the mode it was left in.
    struct Step
    {
        const wchar_t* button;
        int mode, other;
    } steps[] = {
        {L"btn_RealTimeVideo", VIEW_MODE_POLLING, VIEW_MODE_REMOTE_REPLAY},
        {L"btn_RePlayVideo", VIEW_MODE_REMOTE_REPLAY, VIEW_MODE_POLLING},
        {L"btn_RePlayVideo", VIEW_MODE_REMOTE_REPLAY, VIEW_MODE_POLLING},
        {L"btn_RealTimeVideo", VIEW_MODE_POLLING, VIEW_MODE_REMOTE_REPLAY},
    };
    // Steps one and three press the button of the family already shown and must change nothing;
    // two and four swap the current mode with the remembered one.
    for (const Step& s : steps) {
        click(s.button);
        EXPECT_EQ(s.mode, g_nViewMode);
        EXPECT_EQ(s.other, g_nOtherViewMode);
        const bool live = wcscmp(s.button, L"btn_RealTimeVideo") == 0;
        EXPECT_EQ(live ? 1 : 0, static_cast<CHMICtrlBtn*>(MainCtrl(L"btn_RealTimeVideo"))->IsChecked());
        EXPECT_EQ(live ? 0 : 1, static_cast<CHMICtrlBtn*>(MainCtrl(L"btn_RePlayVideo"))->IsChecked());
    }
    EXPECT_EQ(VIEW_MODE_POLLING, main->LeftPanel().GetLayoutMode());
    EXPECT_EQ(VIEW_MODE_POLLING, main->RightPanel().GetShownMode());

    // Divider: press, a move inside the bounds, one left of them, release there.
    const RECT split0 = MainCtrl(L"btn_SplitterH")->GetCtrlRect();
    const RECT right0 = MainCtrl(L"Rect_QuillonContentRight")->GetCtrlRect();
    const RECT left0 = MainCtrl(L"Rect_QuillonContentLeft")->GetCtrlRect();
    const int y = split0.top + 20;   // above the collapse button in its middle
    ClickAt(h.hwnd, split0.left + 2, 200);   // nothing but a press and release in place
    ASSERT_TRUE(PumpUntil([&]() { return !main->SplitBar().IsCreate(); }, 10000));
    PostMessageW(h.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(split0.left + 2, y));
    PostMessageW(h.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(split0.left + 2, y));
    // The press is only posted, so the drag is awaited before the bar is looked at.
    ASSERT_TRUE(PumpUntil([&]() { return main->SplitBar().m_bDragging != 0; }, 10000)) << "no drag started";
    HWND bar = main->SplitBar().GetSafeHwnd();
    ASSERT_NE(nullptr, bar);
    EXPECT_FALSE(IsWindowVisible(bar));
    const int target = left0.left + 400;
    // The position travels in the pointer itself, x in the low word and y in the high one: (400,
    // 84) is 84 * 65536 + 400 = 5505424.
    h.m.notify(0x02000000, (void*)(UINT_PTR)MAKELONG(target, y));
    POINT screen = {target, split0.top};
    // GetWindowRect reports screen coordinates, while the position sent was relative to the host.
    // The bar follows x only and keeps the divider's top.
    ClientToScreen(h.hwnd, &screen);
    RECT barRc;
    GetWindowRect(bar, &barRc);
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_EQ(screen.x, barRc.left);
    EXPECT_EQ(screen.y, barRc.top);
    h.m.notify(0x02000000, (void*)(UINT_PTR)MAKELONG(left0.left + 100, y + 40));   // left of the bound
    GetWindowRect(bar, &barRc);
    EXPECT_EQ(screen.x, barRc.left) << "a position outside the bounds moves nothing";
    // Released outside the bounds on purpose: the drop has to use the last position that was
    // allowed, not the one of the release.
    PostMessageW(h.hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(left0.left + 100, y + 40));
    PostMessageW(h.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(left0.left + 100, y + 40));
    ASSERT_TRUE(PumpUntil([&]() { return main->SplitBar().m_bDragging == 0; }, 10000)) << "the drag never ended";
    // With left0.left 0 and split0.left 300 the target is 400 and d is 100, and every edge below
    // moves by that much. The reserved areas and the panels' own pages are checked separately, as
    // each has to be moved.
    const int d = target - split0.left;
    EXPECT_FALSE(main->SplitBar().IsCreate());
    EXPECT_EQ(right0.left + d, MainCtrl(L"Rect_QuillonContentRight")->GetCtrlRect().left);
    EXPECT_EQ(right0.left + d, main->RightPanel().GetFrame()->GetCtrlRect().left);
    EXPECT_EQ(left0.right + d, MainCtrl(L"Rect_QuillonContentLeft")->GetCtrlRect().right);
    EXPECT_EQ(left0.right + d, main->LeftPanel().GetFrame()->GetCtrlRect().right);
    const RECT split1 = MainCtrl(L"btn_SplitterH")->GetCtrlRect();
    const RECT shrink1 = MainCtrl(L"btn_ShrinkH")->GetCtrlRect();
    EXPECT_EQ(split0.left + d, split1.left);
    EXPECT_EQ(split1.left, shrink1.left);
    // The collapse button keeps the divider's middle height.
    EXPECT_EQ((split1.top + split1.bottom) / 2, (shrink1.top + shrink1.bottom) / 2);

    // Collapse: the left panel goes, the right one takes the room; showing the
    // tab again keeps the left panel hidden; expanding brings it back.
    const RECT content = MainCtrl(L"Rect_QuillonContent")->GetCtrlRect();
    const int splitW = split1.right - split1.left;
    // The divider goes to the left edge of the content and the right panel starts one divider
    // width after it.
    click(L"btn_ShrinkH");
    EXPECT_EQ(0, main->IsExpanded());
    EXPECT_FALSE(main->LeftPanel().GetFrame()->IsVisible());
    EXPECT_EQ(content.left, MainCtrl(L"btn_SplitterH")->GetCtrlRect().left);
    EXPECT_EQ(content.left, MainCtrl(L"btn_ShrinkH")->GetCtrlRect().left);
    EXPECT_EQ(content.left + splitW, main->RightPanel().GetFrame()->GetCtrlRect().left);
    h.m.show(SW_SHOW, 0);
    EXPECT_FALSE(main->LeftPanel().GetFrame()->IsVisible());
    EXPECT_TRUE(main->RightPanel().GetFrame()->IsVisible());
    // No drag while collapsed.
    const RECT split2 = MainCtrl(L"btn_SplitterH")->GetCtrlRect();
    PostMessageW(h.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(split2.left + 2, split2.top + 20));
    PostMessageW(h.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(split2.left + 2, split2.top + 20));
    PostMessageW(h.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(split2.left + 2, split2.top + 20));
    // Something that must not happen cannot be waited for, so the messages simply run for 200 ms.
    PumpUntil([]() { return false; }, 200);
    EXPECT_FALSE(main->SplitBar().IsCreate());
    click(L"btn_ShrinkH");
    EXPECT_EQ(1, main->IsExpanded());
    EXPECT_TRUE(main->LeftPanel().GetFrame()->IsVisible());
    // Expanding restores the width from the drag, not the one from the layout.
    EXPECT_EQ(left0.right + d, MainCtrl(L"btn_SplitterH")->GetCtrlRect().left);
    EXPECT_EQ(left0.right + d + splitW, main->RightPanel().GetFrame()->GetCtrlRect().left);
    EXPECT_EQ(VIEW_MODE_POLLING, main->LeftPanel().GetLayoutMode());

    // The window goes first, then the module object, then the host window that held them.
    h.m.destroy(0, 0);
    h.m.remove(0);
    h.Close();
}

}  // namespace
