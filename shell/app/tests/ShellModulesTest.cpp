// The shell's modules in this process: the plug-in configuration, the host
// interface, a main window with a recording DLL module, the GPS fan-out from
// the terminal simulator, logout, the close query and the page bridge's
// origin check; the main window's own behaviours (caption tips, the title
// area's double click, the system's restore, the content area's notice, the
// status labels, the close) driven through the display.
#include <winsock2.h>

#include <malloc.h>

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <string>

#include "page/Agent.h"
#include "page/Frame.h"
#include "MainDialog.h"
#include "OperatorLoginInfo.h"
#include "global/ModuleRequestTable.h"
#include "LogWriter.h"
#include "PageRequest.h"
#include "PluginManager.h"
#include "RecorderModule.h"
#include "ScopedCS.h"
#include "SessionSeams.h"
#include "ShellProcess.h"
#include "TestSupport.h"
#include "ToolTipEx.h"
#include "VantrelTestSupport.h"
#include "WebModule.h"
#include "XApp.h"
#include "bus/BusInfo.h"
#include "cef/CEF_Mgr.h"
#include "ctrls/CtrlBtn.h"
#include "global/GlobalData.h"

namespace {

const char kRecorderDll[] = "VantrelRecorderModule.dll";
const std::string kRefused = "json: method extend explicit";
const std::string kNullReply = "{\"method\": \"gpsinfo\", \"result\": null}";

std::string Config(const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PluginConfig>\n" + items + "</PluginConfig>\n";
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The module log's current file, marked where it ends now: Since() reads
// only what is written after the mark.
class LogMark
{
public:
    LogMark()
    {
        char path[MAX_PATH] = {0};
        CLogWriter::GetCurrentFile(path, sizeof path);
        file_.assign(path, path + strlen(path));
        std::string log;
        read_ = testsupport::ReadFileBytes(file_, &log);
        start_ = log.size();
    }
    bool Read() const { return read_; }
    std::string File() const { return std::string(file_.begin(), file_.end()); }
    bool Since(std::string* log) const
    {
        if (!testsupport::ReadFileBytes(file_, log) || log->size() < start_) return false;
        log->erase(0, start_);
        return true;
    }

private:
    std::wstring file_;
    size_t start_ = 0;
    bool read_ = false;
};

}  // namespace

TEST(ShellPluginConfig, ReadsWebAndDllItemsAndRefusesModulesOutsideTheProgramFolder)
{
    testsupport::TempDir dir;
    const std::wstring path = dir.file(L"PluginConfig.xml");
    ASSERT_TRUE(testsupport::WriteFileBytes(
        path, Config("<Item Type=\"1\" Name=\"no RID: skipped, the rest still read\"/>\n"
                     "<Item RID=\"100000001\" Type=\"1\" Name=\"Home\" Image=\"home.png\"/>\n"
                     "<Item RID=\"100000003\" Name=\"no type: skipped\"/>\n"
                     "<Item RID=\"100000002\" Type=\"2\" ShowMenu=\"0\" Name=\"Video\" Module=\"Quillon.dll\"/>\n"
                     "<Item RID=\"100000002\" Type=\"1\" Name=\"second of an RID: ignored\"/>\n"
                     "<Item RID=\"100000004\" Type=\"2\" Module=\"M.dll\" ProcInit=\"Init\" ProcNotify=\"Note\"/>\n"
                     "<Item RID=\"100000005\" Type=\"2\" ProcCreate=\"Create\"/>\n"
                     "<Item RID=\"200000001\" Type=\"2\" Module=\"..\\evil.dll\"/>\n"
                     "<Item RID=\"200000002\" Type=\"2\" Module=\"C:\\evil.dll\"/>\n"
                     "<Item RID=\"200000003\" Type=\"2\" Module=\"sub/evil.dll\"/>\n"
                     "<Item RID=\"200000004\" Type=\"2\" Module=\"C:evil.dll\"/>\n"
                     "<Item RID=\"200000005\" Type=\"2\" Module=\"evil..dll\"/>\n"
                     "<Item RID=\"200000006\" Type=\"2\" Module=\"\\\\host\\share\\evil.dll\"/>\n"
                     "<Item RID=\"200000007\" Type=\"2\" Module=\"Plugins\\..\\..\\evil.dll\"/>\n"
                     "<Item RID=\"200000008\" Type=\"2\" Module=\"\\\"/>\n"
                     "<Item RID=\"300000001\" Type=\"2\" Module=\"\\Quillon.dll\"/>\n"
                     "<Item RID=\"300000002\" Type=\"2\" Module=\"Plugins\\Quillon.dll\"/>\n")));
    CPluninManager m;
    m.LoadPluginConfig(path);
    EXPECT_EQ(14u, m.ConfigCount());

    struct Case {
        const char* rid;
        int type, showMenu;
        const wchar_t *name, *module;
        const char *init, *create, *notify, *remove;
    } cases[] = {
        {"100000001", 1, 1, L"Home", L"", "", "", "", ""},
        {"100000002", 2, 0, L"Video", L"Quillon.dll", "NewModule", "CreateModule", "NotifyModule", "DeleteModule"},
        {"100000004", 2, 1, L"", L"M.dll", "Init", "CreateModule", "Note", "DeleteModule"},
        {"100000005", 2, 1, L"", L"", "", "Create", "", ""},
        // Modules come from the program's folder only: no "..", drive, ':', '/' or UNC start.
        {"200000001", 2, 1, L"", L"", "", "", "", ""},
        {"200000002", 2, 1, L"", L"", "", "", "", ""},
        {"200000003", 2, 1, L"", L"", "", "", "", ""},
        {"200000004", 2, 1, L"", L"", "", "", "", ""},
        {"200000005", 2, 1, L"", L"", "", "", "", ""},
        {"200000006", 2, 1, L"", L"", "", "", "", ""},
        {"200000007", 2, 1, L"", L"", "", "", "", ""},
        {"200000008", 2, 1, L"", L"", "", "", "", ""},
        // A leading backslash (dropped when joined) and a folder inside the program's.
        {"300000001", 2, 1, L"", L"\\Quillon.dll", "NewModule", "CreateModule", "NotifyModule", "DeleteModule"},
        {"300000002", 2, 1, L"", L"Plugins\\Quillon.dll", "NewModule", "CreateModule", "NotifyModule", "DeleteModule"},
    };
    for (const Case& c : cases) {
        const PluginConfigRecord* r = m.FindConfig(c.rid);
        ASSERT_NE(nullptr, r) << c.rid;
        EXPECT_EQ(c.type, r->nType) << c.rid;
        EXPECT_EQ(c.showMenu, r->nShowMenu) << c.rid;
        EXPECT_STREQ(c.name, r->szName) << c.rid;
        EXPECT_STREQ(c.module, r->szModule) << c.rid;
        EXPECT_STREQ(c.init, r->szProcInit) << c.rid;
        EXPECT_STREQ(c.create, r->szProcCreate) << c.rid;
        EXPECT_STREQ(c.notify, r->szProcNotify) << c.rid;
        EXPECT_STREQ(c.remove, r->szProcDelete) << c.rid;
    }
    EXPECT_EQ(nullptr, m.FindConfig("100000003"));
    EXPECT_STREQ(L"home.png", m.FindConfig("100000001")->szImage);

    CPluninManager missing;
    missing.LoadPluginConfig(dir.file(L"none.xml"));
    EXPECT_EQ(0u, missing.ConfigCount());
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"broken.xml"), "<PluginConfig><Item RID=\"1\" Type=\"1\""));
    CPluninManager broken;
    broken.LoadPluginConfig(dir.file(L"broken.xml"));
    EXPECT_EQ(0u, broken.ConfigCount());
}

TEST(ShellHostInterface, AnswersAsModulesExpectWithoutASession)
{
    CPluninManager m;
    ICallBackLoginInfo* host = m.GetHostInterface();
    void* out = &m;
    EXPECT_EQ(E_NOINTERFACE, host->QueryInterface(IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0, host->QueryInterface(IID_ICallBackLoginInfo, &out));
    EXPECT_EQ(static_cast<void*>(host), out);
    host->Release();

    struct Case {
        int a, b, before, state, result;
    } cases[] = {
        {1, 1, 7, 7, 1},    // no session: unchanged
        {0, 1, 7, -2, 1},
        {1, 0, 7, -2, 1},
    };
    for (const Case& c : cases) {
        int state = c.before;
        EXPECT_EQ(c.result, host->CheckLoginState(c.a, &state, c.b));
        EXPECT_EQ(c.state, state) << c.a << "," << c.b;
    }
    EXPECT_EQ(1, host->CheckLoginState(1, nullptr, 1));
    ILoginInfo* login = reinterpret_cast<ILoginInfo*>(&m);
    EXPECT_EQ(0, host->GetLoginObject(&login));
    EXPECT_EQ(nullptr, login);
    EXPECT_EQ(1, host->GetSystemSettingData(nullptr, 0));
    int result = 5;
    EXPECT_EQ(1, host->SendDataToServer(nullptr, &result, nullptr));
    EXPECT_EQ(-2, result);
}

TEST(ShellPageOrigin, OriginsOfUrls)
{
    struct Case {
        const char* url;
        const char* origin;
    } cases[] = {
        {"http://Home.Example:80/index.html", "http://home.example"},
        {"http://home.example:8080/a?b#c", "http://home.example:8080"},
        {"https://user:pw@home.example:443/x", "https://home.example"},
        {"HTTP://home.example", "http://home.example"},
        // the authority as the browser reads it: '\\' ends it, user info goes
        {"http://evil.example\\@home.example/", "http://evil.example"},
        {"http://evil.example@home.example/", "http://home.example"},
        {"https://home.example\\x", "https://home.example"},
        {"http://home.example:0080/", "http://home.example"},
        {"http://home.example:0/", "http://home.example:0"},
        {"http://home.example:/", "http://home.example"},
        {"http://home.example:80x/", ""},
        {"http://home.example:65536/", ""},
        {"http://:80/", ""},
        {"file:///C:/pages/index.html", "file://"},
        {"about:blank", ""},
        {"index.html", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.origin, vantrel::UrlOrigin(c.url)) << c.url;
}

namespace {

using testsupport::PumpUntil;

bool g_confirm = false;
int g_confirmCalls = 0;
bool Confirm(CMainDialog*)
{
    ++g_confirmCalls;
    return g_confirm;
}

// A main window in this process over the shipped layout, with a configuration
// naming the recording module as the video module.
class ShellModules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        const std::wstring res = testsupport::UnixPathToWine(VANTREL_RES_DIR);
        XApp* app = nullptr;
        ASSERT_EQ(1, XApp::LoadFileEx(&app, (res + L"\\Layout\\LayoutVantrel.xml").c_str(),
                                      (res + L"\\MuiLang\\Lang.xml").c_str()));
        folder = dir.path() + L"\\";
        shellproc::SetProgramFolder(folder);
        ASSERT_TRUE(testsupport::WriteFileBytes(
            dir.file(L"PluginConfig.xml"),
            Config("<Item RID=\"100000001\" Type=\"1\" Name=\"Home\"/>\n"
                   "<Item RID=\"100000002\" Type=\"2\" Name=\"Video\" Module=\"" + std::string(kRecorderDll) +
                   "\"/>\n"
                   "<Item RID=\"100000003\" Type=\"2\" Name=\"No create\" Module=\"" + std::string(kRecorderDll) +
                   "\" ProcCreate=\"NoSuchCreate\"/>\n"
                   "<Item RID=\"100000004\" Type=\"2\" Name=\"Missing\" Module=\"NoSuchModule.dll\"/>\n")));
        // The test holds the module too, so its record outlives the shell's unloading.
        recorderDll = LoadLibraryW((testsupport::ExeFolder() + Wide(kRecorderDll)).c_str());
        ASSERT_NE(nullptr, recorderDll);
        rec = reinterpret_cast<PFN_Recorder_State>(GetProcAddress(recorderDll, "Recorder_State"))();
        memset(rec, 0, offsetof(RecorderState, vehicles));
        rec->nRegisterFlags = MODULE_REG_GPS | MODULE_REG_COMMAND | MODULE_REG_POSITION;
        g_confirm = false;
        g_confirmCalls = 0;
        CMainDialog::SetCloseConfirmation(&Confirm);

        dlg = new CMainDialog(&relogin);
        dlg->GetSystemMenu().SetFolder(folder);
        dlg->GetPluginManager().SetConfigPath(dir.file(L"PluginConfig.xml"));
        dlg->GetPluginManager().SetModuleFolder(testsupport::ExeFolder());
        RECT r = {0, 0, 1024, 700};
        ASSERT_EQ(1, dlg->Create(L"WebBrowser", nullptr, L"main", &r, 0x820B0000, 0, FALSE));
    }
    void TearDown() override
    {
        if (dlg) {
            if (dlg->GetSessionHolder() && dlg->GetSessionHolder()->pSession)
                Page("{\"method\": \"logout\", \"param\": {}}");
            if (dlg->GetSafeHwnd()) dlg->Destroy(0, TRUE);
            delete dlg;
        }
        CMainDialog::SetCloseConfirmation(nullptr);
        if (recorderDll) FreeLibrary(recorderDll);
        shellproc::SetProgramFolder(L"");
        fastLink.reset();
        XApp::DeleteInstance();
        CoUninitialize();
    }

    CPluninManager& Plugins() { return dlg->GetPluginManager(); }
    PluginItem* OpenVideo() { return Plugins().OpenModule(MODULE_RID_VIDEO, L"", 1, 0); }

    std::string Login(int port)
    {
        return Page("{\"method\": \"login\", \"param\": {\"username\": \"op\", \"password\": \"secret\", "
                    "\"ip\": \"127.0.0.1\", \"port\": \"" + std::to_string(port) + "\"}}");
    }

    // What the main window queued (a session switch, a module to open) runs
    // from its loop once the request has returned: served here.
    void RunQueued()
    {
        EXPECT_TRUE(PumpUntil([&] { return dlg->PendingModuleWork() == 0; }, 30000)) << "queued work did not run";
    }

    // A page's request, and what it queued.
    std::string Page(const std::string& request)
    {
        std::string reply = vantrel::HandlePageRequest(*dlg->GetSessionHolder(), request);
        RunQueued();
        return reply;
    }

    // Logs in to the terminal simulator and waits until the fleet is loaded.
    void LoginAndLoad(testsupport::SimulatorPeer& sim, const std::string& options)
    {
        ASSERT_TRUE(sim.Start("gps_sim_terminal.py", options));
        ASSERT_EQ("", Login(sim.port()));
        COperatorLoginInfo* s = dlg->GetSessionHolder()->pSession;
        ASSERT_NE(nullptr, s);
        ASSERT_TRUE(sim.WaitForLog("COUNTS-REQ", 30000)) << sim.Log();
        testsupport::FastSessionLink::SkipQuietTime();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return s->GetRemainBusCount() == 0 && s->GetTotalDownBusCount() > 0; },
                                           30000))
            << sim.Log();
    }

    void UseSimulatorTimings() { fastLink.reset(new testsupport::FastSessionLink()); }
    std::unique_ptr<testsupport::FastSessionLink> fastLink;

    testsupport::TempDir dir;
    std::wstring folder;
    int relogin = 0;
    CMainDialog* dlg = nullptr;
    HMODULE recorderDll = nullptr;
    RecorderState* rec = nullptr;
};

}  // namespace

TEST_F(ShellModules, HomeTabsVideoTabAndRegistration)
{
    PluginItem* home = dlg->GetHomeItem();
    ASSERT_NE(nullptr, home) << "the first home tab opens with the window";
    EXPECT_EQ("429496733894967297", home->strId);
    EXPECT_EQ(MODULE_REG_GPS, home->nRegFlags & MODULE_REG_GPS);
    EXPECT_NE(nullptr, home->hGpsThread);
    PluginItem* second = Plugins().OpenModule(MODULE_RID_HOME, L"http://home.localdomain/b.html", 0, 0);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ("429496733894967298", second->strId);
    EXPECT_EQ(0, second->nRegFlags);
    EXPECT_EQ(nullptr, Plugins().OpenModule(100000009ULL, L"", 0, 0)) << "not configured";

    PluginItem* video = OpenVideo();
    ASSERT_NE(nullptr, video);
    EXPECT_EQ(video, OpenVideo()) << "one tab per RID";
    EXPECT_EQ(3, dlg->GetTabCtrl().GetTabCount());
    EXPECT_EQ(1, rec->nInit);
    EXPECT_EQ(1, rec->nCreate);
    EXPECT_EQ("100000002", Plugins().ShownId());

    // The module registered 0x43 at creation: both threads and the address list.
    EXPECT_EQ(0x43, video->nRegFlags);
    EXPECT_NE(nullptr, video->hGpsThread);
    EXPECT_NE(nullptr, video->hCmdThread);
    CBusInfo bus;
    dlg->NotifyPositionText(&bus);
    EXPECT_EQ(1, rec->nPosition);
    BSTR id = SysAllocString(L"100000002");
    EXPECT_EQ(0, Plugins().GetHostInterface()->UnregisterModule(&id, MODULE_REG_POSITION));
    SysFreeString(id);
    dlg->NotifyPositionText(&bus);
    EXPECT_EQ(1, rec->nPosition) << "out of the address list";
    EXPECT_EQ(0x03, video->nRegFlags);
    EXPECT_NE(nullptr, video->hGpsThread) << "the GPS thread stays";

    // Showing the home tab hides the video module.
    EXPECT_EQ(1, Plugins().ShowItemByPluginItem(home));
    EXPECT_EQ(1, Plugins().ShowItemByPluginItem(video));
    EXPECT_EQ(SW_SHOW, rec->nLastShow);
}

TEST_F(ShellModules, LogoutClosesEveryTabButTheHomePage)
{
    ASSERT_NE(nullptr, Plugins().OpenModule(MODULE_RID_HOME, L"http://home.localdomain/b.html", 0, 0));
    ASSERT_NE(nullptr, OpenVideo());
    ASSERT_EQ(3, dlg->GetTabCtrl().GetTabCount());
    EXPECT_EQ("", Page("{\"method\": \"LOGOUT\", \"param\": {}}"));
    EXPECT_EQ(1, dlg->GetTabCtrl().GetTabCount());
    EXPECT_EQ(1u, Plugins().ItemCount());
    EXPECT_EQ((DWORD_PTR)dlg->GetHomeItem(), dlg->GetTabCtrl().TabAt(0)->key);
    EXPECT_EQ(1, rec->nDestroy) << "the module unregistered and was destroyed";
    EXPECT_EQ(1, rec->nDelete);
    EXPECT_EQ(nullptr, Plugins().FindItem("100000002"));
}

// A module named with a leading backslash, or through a folder inside the
// one modules are loaded from, is loaded and created: the join drops the
// backslash.
TEST_F(ShellModules, ModulesNamedThroughTheProgramFolderLoad)
{
    const std::wstring exe = testsupport::ExeFolder();
    const size_t cut = exe.find_last_of(L'\\', exe.size() - 2) + 1;
    const std::string sub(exe.begin() + cut, exe.end() - 1);
    struct Case {
        std::wstring folder;
        std::string module;
    } const cases[] = {
        {exe, "\\" + std::string(kRecorderDll)},
        {exe.substr(0, cut), sub + "\\" + kRecorderDll},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::WriteFileBytes(
            dir.file(L"PluginConfig.xml"),
            Config("<Item RID=\"100000002\" Type=\"2\" Name=\"Video\" Module=\"" + c.module + "\"/>\n")));
        Plugins().ReleaseConfig();
        Plugins().LoadPluginConfig();
        Plugins().SetModuleFolder(c.folder);
        const LONG created = rec->nCreate;
        PluginItem* video = OpenVideo();
        ASSERT_NE(nullptr, video) << c.module;
        EXPECT_NE(nullptr, video->hModule) << c.module;
        EXPECT_EQ(created + 1, rec->nCreate) << c.module;
        EXPECT_EQ("", Page("{\"method\": \"logout\", \"param\": {}}"));
    }
}

TEST_F(ShellModules, AModuleIsDestroyedOnlyAfterAnAddressTextUnderWayReachedIt)
{
    // The address lookup thread delivers texts to the modules of the address
    // list; a logout closes the video tab meanwhile.
    ASSERT_NE(nullptr, OpenVideo());
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr), release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE destroyed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    rec->hPositionEntered = entered;
    rec->hPositionRelease = release;
    rec->hDestroyed = destroyed;
    CBusInfo bus;
    std::thread lookup([&] { dlg->NotifyPositionText(&bus); });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered, 20000)) << "an address text is under way";
    // Let go once the module is destroyed, or after a second in which it must not be.
    std::thread releaser([&] {
        WaitForSingleObject(destroyed, 1000);
        SetEvent(release);
    });
    EXPECT_EQ("", Page("{\"method\": \"LOGOUT\", \"param\": {}}"));
    releaser.join();
    lookup.join();
    EXPECT_EQ(1, rec->nDestroy);
    EXPECT_EQ(1, rec->nPositionEndedAtDestroy) << "the module was destroyed while a text was delivered to it";
    rec->hPositionEntered = rec->hPositionRelease = rec->hDestroyed = nullptr;
    for (HANDLE e : {entered, release, destroyed}) CloseHandle(e);
}

TEST_F(ShellModules, CloseQueryAsksTheVideoModuleThroughItsAnswerPointer)
{
    // Without a created video module the window closes at once; here one is open.
    ASSERT_NE(nullptr, OpenVideo());
    rec->nCloseAnswer = 1;
    dlg->OnCloseClicked();
    EXPECT_EQ(1, rec->nCloseQuery);
    EXPECT_EQ(1, g_confirmCalls) << "live video: the operator is asked";
    EXPECT_TRUE(IsWindow(dlg->GetSafeHwnd())) << "not confirmed: the window stays";

    // A close query without its answer pointer never reaches the module.
    struct Case {
        const char* id;
        bool withData;
        LRESULT result;
        int queries;
    } cases[] = {
        {"100000002", false, 0, 1},
        {"100000099", true, 1, 1},   // unknown module: the record is only freed
        {"100000002", true, 0, 2},
    };
    for (const Case& c : cases) {
        int answer = 0;
        ModuleRequest* r = static_cast<ModuleRequest*>(calloc(1, sizeof(ModuleRequest)));
        strcpy(r->szModuleId, c.id);
        r->nCode = 0xA990;
        r->pData = c.withData ? &answer : nullptr;
        ASSERT_TRUE(CModuleRequestTable::Add(r, WM_MODULE_QUERY_CLOSE));   // as a module sends it
        EXPECT_EQ(c.result, dlg->OnModuleRequest(WM_MODULE_QUERY_CLOSE, r)) << c.id;
        EXPECT_EQ(c.queries, rec->nCloseQuery) << c.id;
        if (c.withData && c.result == 0) {
            EXPECT_EQ(1, answer) << "written through the int*";
        }
    }

    rec->nCloseAnswer = 0;
    dlg->OnCloseClicked();
    EXPECT_EQ(1, g_confirmCalls) << "no live video: nothing to ask";
    HWND main = dlg->GetSafeHwnd();
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(main); }, 20000)) << "the window closes";
}

// Another process of the session posts module requests to the main window:
// lParam is an address of that process, or one it guessed in this one.
TEST(ShellForeignSender, DISABLED_PostsModuleRequests)
{
    wchar_t text[64] = {0};
    ASSERT_NE(0u, GetEnvironmentVariableW(L"VANTREL_TEST_REQUEST_TARGET", text, 64));
    HWND target = (HWND)(UINT_PTR)_wcstoui64(text, nullptr, 10);
    ASSERT_NE(0u, GetEnvironmentVariableW(L"VANTREL_TEST_REQUEST_GUESS", text, 64));
    const LPARAM guess = (LPARAM)_wcstoui64(text, nullptr, 10);
    ASSERT_NE(0u, GetEnvironmentVariableW(L"VANTREL_TEST_REQUEST_SHAPED", text, 64));
    const LPARAM shaped = (LPARAM)_wcstoui64(text, nullptr, 10);
    ModuleRequest* own = static_cast<ModuleRequest*>(calloc(1, sizeof(ModuleRequest)));
    strcpy(own->szModuleId, "100000002");
    own->nCode = 0xA990;
    const LPARAM forged[] = {(LPARAM)0x10, (LPARAM)0x7FFE0000, (LPARAM)own, guess, shaped};
    for (LPARAM l : forged) {
        ASSERT_TRUE(PostMessageW(target, WM_MODULE_REQUEST, WM_MODULE_QUERY_CLOSE, l));
        ASSERT_TRUE(PostMessageW(target, WM_MODULE_REQUEST, (WPARAM)WM_MODULE_GET_POSITION << 16, l));
    }
}

TEST_F(ShellModules, ModuleRequestsOfAnotherProcessAndForeignPositionDataAreRefused)
{
    UseSimulatorTimings();
    testsupport::SimulatorPeer sim;
    ASSERT_NO_FATAL_FAILURE(LoginAndLoad(sim, "--departments 1 --vehicles 3 --rate 1"));
    ASSERT_NE(nullptr, OpenVideo());
    const HANDLE heap = (HANDLE)_get_heap_handle();
    CBaseBusInfo* bus = dlg->GetSessionHolder()->pSession->FindBusInfoFromBusID(100001);
    ASSERT_NE(nullptr, bus);
    ASSERT_TRUE(HeapValidate(heap, 0, bus)) << "a vehicle is a block of the shared heap";

    // Position requests as the video module sends them. The vehicle belongs
    // to the session: queued for its address, never freed, whatever the flag.
    void* notVehicle = calloc(1, 64);
    struct Case { const char* what; void* data; unsigned char owned; } cases[] = {
        {"a vehicle", bus, 0},
        {"a vehicle flagged owned", bus, 1},
        {"a block that is no vehicle, owned", notVehicle, 1},
    };
    for (const Case& c : cases) {
        ModuleRequest* r = static_cast<ModuleRequest*>(calloc(1, sizeof(ModuleRequest)));
        strcpy(r->szModuleId, "100000002");
        r->nCode = WM_MODULE_GET_POSITION;
        r->pData = c.data;
        r->bOwned = c.owned;
        ASSERT_TRUE(CModuleRequestTable::Add(r, (WPARAM)WM_MODULE_GET_POSITION << 16));   // as a module posts it
        EXPECT_EQ(0, SendMessageW(dlg->GetSafeHwnd(), WM_MODULE_REQUEST, (WPARAM)WM_MODULE_GET_POSITION << 16,
                                  (LPARAM)r)) << c.what;
        EXPECT_TRUE(HeapValidate(heap, 0, bus)) << c.what << ": the session's vehicle was freed";
    }
    EXPECT_FALSE(HeapValidate(heap, 0, notVehicle)) << "an owned block that is no vehicle is freed, not queued";

    // A second process posts requests whose lParam is its own address, an
    // unmapped one, a live zero-filled block of this process that it guessed,
    // or a live block of this process filled as the video module fills a close
    // query that no module posted: none is read as a request, none is freed,
    // nothing reaches the module, and no address is written to the log.
    void* guessed = calloc(1, 64);
    int shapedAnswer = 0;
    ModuleRequest* shaped = static_cast<ModuleRequest*>(calloc(1, sizeof(ModuleRequest)));
    strcpy(shaped->szModuleId, "100000002");
    shaped->nCode = MODULE_KIND_QUERY_CLOSE;
    shaped->pData = &shapedAnswer;
    // only the lines written from here on are looked at
    CLogWriter::WriteFormat(L"ShellModules: a foreign sender starts");
    const LogMark mark;
    ASSERT_TRUE(mark.Read()) << mark.File();
    std::string log;
    SetEnvironmentVariableW(L"VANTREL_TEST_REQUEST_TARGET", std::to_wstring((UINT_PTR)dlg->GetSafeHwnd()).c_str());
    SetEnvironmentVariableW(L"VANTREL_TEST_REQUEST_GUESS", std::to_wstring((UINT_PTR)guessed).c_str());
    SetEnvironmentVariableW(L"VANTREL_TEST_REQUEST_SHAPED", std::to_wstring((UINT_PTR)shaped).c_str());
    const DWORD childExit = testsupport::RunOwnCasePumping(L"ShellForeignSender.DISABLED_PostsModuleRequests");
    SetEnvironmentVariableW(L"VANTREL_TEST_REQUEST_TARGET", nullptr);
    SetEnvironmentVariableW(L"VANTREL_TEST_REQUEST_GUESS", nullptr);
    SetEnvironmentVariableW(L"VANTREL_TEST_REQUEST_SHAPED", nullptr);
    EXPECT_EQ(0u, childExit) << "the sender posted its requests";
    // the requests it posted are queued before it ended: handled once none is left
    const HWND main = dlg->GetSafeHwnd();
    ASSERT_TRUE(testsupport::PumpUntil([main] {
        MSG m;
        return !PeekMessageW(&m, main, WM_MODULE_REQUEST, WM_MODULE_REQUEST, PM_NOREMOVE);
    }, 10000));
    EXPECT_TRUE(HeapValidate(heap, 0, guessed)) << "a guessed block of this process was freed";
    EXPECT_TRUE(HeapValidate(heap, 0, shaped)) << "a block shaped as a request, never posted, was freed";
    EXPECT_EQ(0, rec->nCloseQuery) << "no forged close query reached the module";
    EXPECT_EQ(0, shapedAnswer);
    EXPECT_TRUE(IsWindow(dlg->GetSafeHwnd()));
    ASSERT_TRUE(mark.Since(&log)) << mark.File();
    EXPECT_NE(std::string::npos, log.find("OnModuleRequest, refused")) << "the refusal is logged";
    for (const void* p : {static_cast<const void*>(guessed), static_cast<const void*>(shaped)})
        for (int form = 0; form < 3; ++form) {
            char text[32];
            if (form == 0) snprintf(text, sizeof text, "%08X", (unsigned)(UINT_PTR)p);
            if (form == 1) snprintf(text, sizeof text, "%08x", (unsigned)(UINT_PTR)p);
            if (form == 2) snprintf(text, sizeof text, "%u", (unsigned)(UINT_PTR)p);
            EXPECT_EQ(std::string::npos, log.find(text)) << "the log names the address " << text;
        }
    free(guessed);
    free(shaped);
}

TEST_F(ShellModules, PageRequestsOnlyFromTheHomePagesOrigin)
{
    const std::wstring homePage = dlg->GetHomePage();
    const std::string origin = vantrel::UrlOrigin(std::string(homePage.begin(), homePage.end()));
    ASSERT_FALSE(origin.empty());
    struct Case {
        std::wstring url;
        std::string reply;
    } cases[] = {
        {homePage, kNullReply},
        {Wide(origin) + L"/other/page.html", kNullReply},
        {L"http://elsewhere.localdomain/index.html", kRefused},
        {Wide(origin) + L":8081/index.html", kRefused},
        {L"file:///C:/page.html", kRefused},
    };
    const LogMark mark;
    ASSERT_TRUE(mark.Read()) << mark.File();
    std::string log;
    for (const Case& c : cases) {
        PluginItem* item = Plugins().OpenModule(MODULE_RID_HOME, c.url.c_str(), 0, 0);
        ASSERT_NE(nullptr, item);
        // The record the bridge hands back with each event of this tab.
        WebModuleRecord record;
        record.strTabKey = item->strId;
        record.pOwner = dlg;
        // a page of another origin may send its requests as fast as it likes
        const int sends = c.reply == kRefused ? 1000 : 1;
        for (int i = 0; i < sends; ++i) {
            JSEventRecord event;
            event.strName = "ExcuteFunction";
            event.vecArgs.push_back("{\"method\": \"get_gpsdata_update\", \"param\": {}}");
            EXPECT_EQ(1, vantrel::OnWebModuleEvent(record.strModuleId.c_str(), &record.callbackInfo, &event));
            ASSERT_EQ(c.reply, event.strResult) << std::string(c.url.begin(), c.url.end());
            // and new tabs, which it never gets
            if (c.reply != kRefused) continue;
            JSEventRecord tab;
            tab.strName = "Evt_OpenNewUrl";
            tab.vecArgs.push_back("http://elsewhere.localdomain/next.html");
            EXPECT_EQ(1, vantrel::OnWebModuleEvent(record.strModuleId.c_str(), &record.callbackInfo, &tab));
        }
    }
    // 3,000 refusals of each kind leave a few lines: the first, then one in a thousand
    ASSERT_TRUE(mark.Since(&log)) << mark.File();
    for (const char* refusal : {"request refused from module", "new tab refused for module"}) {
        size_t lines = 0;
        for (size_t at = log.find(refusal); at != std::string::npos; at = log.find(refusal, at + 1)) ++lines;
        EXPECT_LE(1u, lines) << refusal;
        EXPECT_GE(5u, lines) << refusal;
    }
}

TEST_F(ShellModules, GpsPacksReachTheModuleAndNoneOfAnEndedSession)
{
    UseSimulatorTimings();
    // A slow module: its queue holds entries when the session ends.
    testsupport::SimulatorPeer sim;
    ASSERT_NO_FATAL_FAILURE(LoginAndLoad(sim, "--departments 1 --vehicles 5 --rate 50"));
    COperatorLoginInfo* first = dlg->GetSessionHolder()->pSession;
    PluginItem* video = OpenVideo();
    ASSERT_NE(nullptr, video);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rec->nGps >= 10; }, 30000)) << sim.Log();
    std::set<void*> fleet;
    for (unsigned long long id = 100001; id <= 100005; ++id) fleet.insert(first->FindBusInfoFromBusID(id));
    EXPECT_EQ(5u, fleet.size());
    EXPECT_EQ(0u, fleet.count(nullptr));
    for (LONG i = 0; i < rec->nGps && i < RecorderState::kMaxVehicles; ++i)
        EXPECT_EQ(1u, fleet.count(rec->vehicles[i])) << "delivery " << i << " is a vehicle of the session";

    // Entries wait in the queue while the module is slow; then the link goes.
    rec->nDelayMs = 100;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return video->GpsQueueSize() >= 20; }, 30000));
    sim.Stop();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !first->IsConnectedOK(); }, 30000));
    ASSERT_GT(video->GpsQueueSize(), 0u);

    // A new login makes a new session; the old one's entries are gone with it.
    testsupport::SimulatorPeer sim2;
    ASSERT_TRUE(sim2.Start("gps_sim_terminal.py", "--departments 1 --vehicles 5 --rate 50"));
    ASSERT_EQ("", Login(sim2.port()));
    const LONG delivered = rec->nGps;
    EXPECT_EQ(0u, video->GpsQueueSize());
    rec->nDelayMs = 0;
    // A vehicle of the test's own, queued now, is the very next delivery.
    CBusInfo marker;
    Plugins().QueueGpsToModules(&marker, 1, 100);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rec->nGps > delivered; }, 30000));
    ASSERT_LT(delivered, (LONG)RecorderState::kMaxVehicles);
    EXPECT_EQ(&marker, rec->vehicles[delivered]) << "nothing of the ended session after it";
    EXPECT_EQ(0x43, video->nRegFlags);
    // The module, which held the old session, was destroyed before it and made again on the new one.
    EXPECT_EQ(1, rec->nDestroy);
    EXPECT_EQ(2, rec->nCreate);
}

TEST_F(ShellModules, UnregisterWaitsForTheModulesThreadWithoutBlockingTheFanOut)
{
    PluginItem* video = OpenVideo();
    ASSERT_NE(nullptr, video);
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    rec->hEntered = entered;
    rec->hRelease = release;
    CBusInfo first, second;
    Plugins().QueueGpsToModules(&first, 0, 100);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered, 30000)) << "the module is in a delivery";

    // While the user-interface thread waits for the module's thread, a
    // network thread's fan-out goes through; only then is the module let go.
    std::atomic<bool> fannedOut(false);
    std::thread network([&] {
        Plugins().QueueGpsToModules(&second, 1, 100);
        fannedOut = true;
        SetEvent(release);
    });
    Plugins().Unregister(std::string("100000002"), MODULE_REG_GPS);
    const bool fannedOutBefore = fannedOut.load();
    const LONG busy = rec->nInDelivery;
    network.join();
    EXPECT_TRUE(fannedOutBefore) << "the fan-out was not held up by the unregistration";
    EXPECT_EQ(0, busy) << "the thread ended with its delivery, not by the wait running out";
    EXPECT_EQ(nullptr, video->hGpsThread);
    EXPECT_EQ(0u, video->GpsQueueSize()) << "the queue goes with the registration";
    EXPECT_EQ(0x42, video->nRegFlags);
    rec->hEntered = rec->hRelease = nullptr;
    CloseHandle(entered);
    CloseHandle(release);
}

TEST_F(ShellModules, CommandsAndMouseMovesReachTheShownModuleOnly)
{
    ASSERT_NE(nullptr, OpenVideo());
    struct Case {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        bool delivered;
        LONG code;
    } cases[] = {
        {WM_COMMAND, MAKEWPARAM(7, 0x300), 0x1234, true, (LONG)MAKEWPARAM(7, 0x300)},
        {WM_COMMAND, MAKEWPARAM(8, 1), 0, true, (LONG)MAKEWPARAM(8, 1)},
        {WM_COMMAND, MAKEWPARAM(9, 0x400), 0, false, 0},
        {WM_COMMAND, MAKEWPARAM(9, 0), 0, false, 0},
        {WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 20), true, (LONG)(0x02000000 | MK_LBUTTON)},
    };
    for (const Case& c : cases) {
        const LONG before = rec->nOther;
        rec->nLastOther = 0;
        SendMessageW(dlg->GetSafeHwnd(), c.msg, c.wParam, c.lParam);
        EXPECT_EQ(before + (c.delivered ? 1 : 0), rec->nOther) << std::hex << c.wParam;
        if (c.delivered) {
            EXPECT_EQ(c.code, rec->nLastOther) << std::hex << c.wParam;
        }
    }
}

TEST_F(ShellModules, ModulesThatCannotBeCreatedKeepTheirTab)
{
    const int tabs = dlg->GetTabCtrl().GetTabCount();
    // A DLL that does not load: its tab is there, the module is not.
    EXPECT_EQ(nullptr, Plugins().OpenModule(100000004ULL, L"", 0, 0));
    PluginItem* missing = Plugins().FindItem("100000004");
    ASSERT_NE(nullptr, missing);
    EXPECT_EQ(0, missing->bCreated);
    EXPECT_EQ(0, Plugins().ShowItemByPluginItem(missing)) << "showing the tab tries again";

    // A DLL without its create function: never created, it hears only 0xA900xxxx.
    PluginItem* noCreate = Plugins().OpenModule(100000003ULL, L"", 0, 0);
    ASSERT_NE(nullptr, noCreate);
    EXPECT_EQ(0, noCreate->bCreated);
    EXPECT_EQ(2, dlg->GetTabCtrl().GetTabCount() - tabs);
    struct Case {
        unsigned code;
        bool delivered;
    } cases[] = {{0xA9000000u, true}, {0xA9001234u, true}, {WM_MODULE_MOVE_CODE, false}, {0x02000001u, false},
                 {WM_MODULE_QUERY_CLOSE, false}};
    for (const Case& c : cases) {
        const LONG before = rec->nOther + rec->nCloseQuery;
        int answer = 0;
        CPluninManager::NotifyItem(c.code, noCreate, &answer);
        EXPECT_EQ(before + (c.delivered ? 1 : 0), rec->nOther + rec->nCloseQuery) << std::hex << c.code;
    }
}

TEST_F(ShellModules, PageEventsOpenTabsAndSetTitles)
{
    PluginItem* home = dlg->GetHomeItem();
    ASSERT_NE(nullptr, home);
    WebModuleRecord record;
    record.strTabKey = home->strId;
    record.pOwner = dlg;
    const size_t items = Plugins().ItemCount();

    JSEventRecord open;
    open.strName = "Evt_OpenNewUrl";
    open.vecArgs.push_back("http://elsewhere.localdomain/popup.html");
    EXPECT_EQ(1, vantrel::OnWebModuleEvent(record.strModuleId.c_str(), &record.callbackInfo, &open));
    RunQueued();
    ASSERT_EQ(items + 1, Plugins().ItemCount()) << "a new home-page tab";
    PluginItem* popup = Plugins().FindItem("429496733894967298");
    ASSERT_NE(nullptr, popup);
    EXPECT_EQ(L"http://elsewhere.localdomain/popup.html", popup->strUrl);
    EXPECT_EQ(0, popup->nRegFlags) << "no GPS packs for opened pages";

    JSEventRecord title;
    title.strName = "Evt_RetSetWebTitle";
    title.vecArgs = {"0", "Fleet"};
    vantrel::OnWebModuleEvent(record.strModuleId.c_str(), &record.callbackInfo, &title);
    TabEntry* tab = dlg->GetTabCtrl().FindTab((DWORD_PTR)home);
    ASSERT_NE(nullptr, tab);
    ASSERT_NE(nullptr, tab->text);
    EXPECT_STREQ(L"Fleet", tab->text->GetText());

    // Events without their arguments, or for a record without an owner, change nothing.
    JSEventRecord bare;
    bare.strName = "Evt_OpenNewUrl";
    vantrel::OnWebModuleEvent(record.strModuleId.c_str(), &record.callbackInfo, &bare);
    record.pOwner = nullptr;
    vantrel::OnWebModuleEvent(record.strModuleId.c_str(), &record.callbackInfo, &open);
    JSEventRecord request;
    request.strName = "ExcuteFunction";
    request.vecArgs.push_back("{\"method\": \"logout\", \"param\": {}}");
    vantrel::OnWebModuleEvent(record.strModuleId.c_str(), &record.callbackInfo, &request);
    RunQueued();
    EXPECT_EQ("", request.strResult);
    EXPECT_EQ(items + 1, Plugins().ItemCount());
    EXPECT_EQ(1, vantrel::OnWebModuleEvent(nullptr, nullptr, nullptr));
}

// ---- the main window's own behaviours, driven through the display ----

namespace {

using vantrel_test::DoubleClickOnScreen;
using vantrel_test::MovePointer;
using vantrel_test::Narrow;

RECT ScreenRect(HWND h)
{
    RECT r;
    GetWindowRect(h, &r);
    return r;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

RECT WorkArea()
{
    RECT wa;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0);
    return RECT{0, 0, wa.right - wa.left, wa.bottom - wa.top};
}

// The main window shown on top of the display, drawn, so that the pointer reaches its controls.
void ShowOnTop(CMainDialog* dlg)
{
    HWND h = dlg->GetSafeHwnd();
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

CHMICtrlBase* Control(CMainDialog* dlg, const wchar_t* name) { return dlg->GetFrame()->GetCtrlByName(name); }

POINT CentreOf(CHMICtrlBase* c)
{
    RECT r = c->GetCtrlRect();
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// What the window's tooltip holds now.
std::wstring TipText(CMainDialog* dlg)
{
    wchar_t text[80] = {};
    TOOLINFOW ti = {};
    ti.cbSize = sizeof ti;
    ti.hwnd = dlg->GetSafeHwndEx();
    ti.uId = TOOLTIP_TOOL_ID;
    ti.lpszText = text;
    SendMessageW(dlg->GetToolTip()->GetCtrlHWND(), TTM_GETTEXTW, 80, (LPARAM)&ti);
    return text;
}

// The page's parts keep to the window's edges: the caption buttons to the
// right one, the status bar to the bottom, the head and the tab strip across,
// the content area between them.
void ExpectPageFillsTheWindow(CMainDialog* dlg)
{
    RECT c;
    GetClientRect(dlg->GetSafeHwnd(), &c);
    EXPECT_EQ(c.right - 4, Control(dlg, L"btn_Close")->GetCtrlRect().right);
    EXPECT_EQ(c.right - 4 - 4 * 28, Control(dlg, L"btn_Main_Menu")->GetCtrlRect().left);
    EXPECT_EQ(c.right, Control(dlg, L"Rect_Head")->GetCtrlRect().right);
    EXPECT_EQ(c.right, dlg->GetTabCtrl().GetFrame()->GetCtrlRect().right);
    EXPECT_TRUE(SameRect(RECT{0, 64, c.right, c.bottom - 24}, Control(dlg, L"Rect_Content")->GetCtrlRect()))
        << Describe(Control(dlg, L"Rect_Content")->GetCtrlRect());
    EXPECT_TRUE(SameRect(RECT{0, c.bottom - 24, c.right, c.bottom}, Control(dlg, L"Rect_Status")->GetCtrlRect()))
        << Describe(Control(dlg, L"Rect_Status")->GetCtrlRect());
    EXPECT_EQ(c.bottom - 24, Control(dlg, L"lbCurUser")->GetCtrlRect().top);
    EXPECT_EQ(c.bottom - 24, Control(dlg, L"lbDepAndCarCount")->GetCtrlRect().top);
}

int IsChecked(CMainDialog* dlg, const wchar_t* name)
{
    return static_cast<CHMICtrlBtn*>(Control(dlg, name))->IsChecked();
}

// From another thread, while the window's thread waits: a spot at the status
// bar's right end (bar in client coordinates) is scribbled over on the display
// and its repaint asked for, as a window moved off it would. True once the
// display shows the bar drawn there again while waiting() still holds.
bool StatusBarRepaintedWhile(HWND h, const RECT& bar, const std::function<bool()>& waiting, std::string* why)
{
    const RECT spot = {bar.right - 24, bar.top + 6, bar.right - 8, bar.bottom - 6};
    RECT screen = spot;
    MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&screen), 2);
    const COLORREF magenta = RGB(255, 0, 255);
    auto scribbled = [&] {
        // A message wait brings the display up to date with what was drawn.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
        const vantrel_test::Shot s = vantrel_test::Capture(screen);
        return s.w > 0 && s.At(s.w / 2, s.h / 2) == magenta;
    };
    // Scribbled again until it shows: a repaint already due may cover it first.
    auto scribble = [&] {
        HDC dc = GetDC(h);
        HBRUSH brush = CreateSolidBrush(magenta);
        FillRect(dc, &spot, brush);
        DeleteObject(brush);
        ReleaseDC(h, dc);
        return scribbled();
    };
    if (!testsupport::WaitUntil(scribble, 30000)) {
        *why = "the scribble did not show on the display";
        return false;
    }
    InvalidateRect(h, &spot, FALSE);
    bool drawn = false, held = true;
    testsupport::WaitUntil([&] {
        held = waiting();   // looked at first: still waiting after the bar was seen drawn
        drawn = !scribbled();
        return drawn || !held;
    }, 120000);
    if (!drawn) *why = "the status bar was not drawn again";
    else if (!held) *why = "the status bar was drawn only once the wait was over";
    return drawn && held;
}

}  // namespace

TEST_F(ShellModules, CaptionButtonsTellWhatTheyDoWhenThePointerRestsOnThem)
{
    ShowOnTop(dlg);
    ASSERT_NE(nullptr, dlg->GetToolTip());
    ASSERT_EQ(1, dlg->IsMaximized()) << "the window starts maximised";
    struct Case {
        const wchar_t* button;
        bool clickFirst;   // the button clicked, then the pointer back on it
        const wchar_t* tip;
    } const cases[] = {
        {L"btn_Main_Menu", false, L"Menu"},
        {L"btn_Min", false, L"Minimise"},
        {L"btn_Close", false, L"Close"},
        {L"btn_Max", false, L"Restore"},   // while maximised
        {L"btn_Max", true, L"Maximise"},   // once a click on it restored the window
    };
    HWND h = dlg->GetSafeHwnd();
    const POINT away = CentreOf(Control(dlg, L"Rect_Content"));
    for (const Case& c : cases) {
        POINT at = CentreOf(Control(dlg, c.button));
        if (c.clickFirst) {
            vantrel_test::ClickOnScreen(h, at.x, at.y);
            ASSERT_TRUE(PumpUntil([&] { return dlg->IsMaximized() == 0; }, 10000)) << "restored by the click";
            ShowOnTop(dlg);
            at = CentreOf(Control(dlg, c.button));   // the button went with the window's right edge
        }
        // A control is entered: the pointer comes from elsewhere on the window.
        MovePointer(h, away.x, away.y);
        ASSERT_TRUE(PumpUntil([&] { return TipText(dlg).empty(); }, 10000)) << "the content area has no tip";
        MovePointer(h, at.x, at.y);
        std::wstring tip;
        EXPECT_TRUE(PumpUntil([&] { return (tip = TipText(dlg)) == c.tip; }, 10000))
            << "over " << Narrow(c.button) << (c.clickFirst ? " after a click on it" : "") << ": \"" << Narrow(tip)
            << "\"";
    }
}

TEST_F(ShellModules, DoubleClickOnTheTitleAreaMaximisesAndRestores)
{
    ShowOnTop(dlg);
    HWND h = dlg->GetSafeHwnd();
    const RECT work = WorkArea();
    const RECT created = {0, 0, 1024, 700};   // where the window was before it started maximised
    ASSERT_TRUE(SameRect(work, ScreenRect(h))) << Describe(ScreenRect(h));
    ASSERT_FALSE(SameRect(work, created)) << "the display is as large as the page";
    const POINT head = {700, 16};   // the title area between the title and the buttons
    struct Step {
        bool maximised;
        RECT rect;
    } const steps[] = {{false, created}, {true, work}, {false, created}};
    for (const Step& s : steps) {
        DoubleClickOnScreen(h, head.x, head.y);
        EXPECT_TRUE(PumpUntil([&] { return dlg->IsMaximized() == (s.maximised ? 1 : 0); }, 10000))
            << "maximised " << s.maximised;
        EXPECT_TRUE(PumpUntil([&] { return SameRect(s.rect, ScreenRect(h)); }, 10000))
            << Describe(ScreenRect(h)) << " instead of " << Describe(s.rect);
        EXPECT_EQ(s.maximised, (GetWindowLongW(h, GWL_STYLE) & WS_MAXIMIZE) != 0);
        EXPECT_EQ(s.maximised ? 1 : 0, IsChecked(dlg, L"btn_Max"));
        ExpectPageFillsTheWindow(dlg);
    }
}

// The operator closes the video tab by its cross while the module's
// forwarding thread is inside a delivery the module holds: the shell waits
// for that thread before it unloads the module, and meanwhile a click on the
// maximise button is answered (the window is restored) before the wait is over.
TEST_F(ShellModules, AClickIsAnsweredWhileTheShellWaitsForAModulesThread)
{
    ASSERT_NE(nullptr, OpenVideo());
    ShowOnTop(dlg);
    HWND h = dlg->GetSafeHwnd();
    ASSERT_EQ(1, dlg->IsMaximized());
    const POINT max = CentreOf(Control(dlg, L"btn_Max"));
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    rec->hEntered = entered;
    rec->hRelease = release;
    CBusInfo vehicle;
    Plugins().QueueGpsToModules(&vehicle, 0, 100);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered, 30000)) << "the module is in a delivery";

    const LONG destroyed = rec->nDestroy, deleted = rec->nDelete;
    std::atomic<bool> answeredWhileWaiting(false), clicked(false);
    std::thread operatorAtTheWindow([&] {
        // Once the module's end has begun, the shell waits for its thread (held).
        if (testsupport::WaitUntil([&] { return rec->nDestroy > destroyed; }, 120000)) {
            vantrel_test::ClickOnScreen(h, max.x, max.y);
            clicked = true;
            testsupport::WaitUntil([&] { return dlg->IsMaximized() == 0 || rec->nDelete > deleted; }, 120000);
            answeredWhileWaiting = dlg->IsMaximized() == 0 && rec->nDelete == deleted;
        }
        SetEvent(release);
    });
    vantrel_test::ClickOnScreen(h, vantrel_test::kVideoTabClose.x, vantrel_test::kVideoTabClose.y);
    const bool ended = PumpUntil([&] { return rec->nDelete > deleted; }, 240000);
    operatorAtTheWindow.join();
    EXPECT_TRUE(ended) << "the video tab's module did not end";
    EXPECT_TRUE(clicked) << "the tab's close did not reach the module";
    EXPECT_TRUE(answeredWhileWaiting) << "the click was answered only once the wait was over";
    EXPECT_EQ(nullptr, Plugins().FindItem("100000002"));
    rec->hEntered = rec->hRelease = nullptr;
    CloseHandle(entered);
    CloseHandle(release);
}

// While the shell waits for a module's forwarding thread (its delivery held
// by the module) at the video tab's close, a part of the status bar is due a
// repaint: it is painted before the wait is over.
TEST_F(ShellModules, TheStatusBarIsRepaintedWhileTheShellWaitsForAModulesThread)
{
    ASSERT_NE(nullptr, OpenVideo());
    ShowOnTop(dlg);
    HWND h = dlg->GetSafeHwnd();
    const RECT bar = Control(dlg, L"Rect_Status")->GetCtrlRect();
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    rec->hEntered = entered;
    rec->hRelease = release;
    CBusInfo vehicle;
    Plugins().QueueGpsToModules(&vehicle, 0, 100);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered, 30000)) << "the module is in a delivery";

    LogMark mark;
    ASSERT_TRUE(mark.Read());
    const LONG destroyed = rec->nDestroy, deleted = rec->nDelete;
    std::atomic<bool> began(false), repainted(false);
    std::string why;
    std::thread operatorAtTheWindow([&] {
        // Once the module's end has begun, the shell waits for its thread (held).
        began = testsupport::WaitUntil([&] { return rec->nDestroy > destroyed; }, 120000);
        if (began)
            repainted = StatusBarRepaintedWhile(h, bar, [&] {
                std::string log;
                return rec->nDelete == deleted && mark.Since(&log) &&
                       log.find("a forwarding thread did not end within") == std::string::npos;
            }, &why);
        SetEvent(release);
    });
    vantrel_test::ClickOnScreen(h, vantrel_test::kVideoTabClose.x, vantrel_test::kVideoTabClose.y);
    // The tab's end is over once its item is gone.
    const bool ended = PumpUntil([&] { return dlg->GetTabCtrl().GetTabCount() == 1; }, 240000);
    operatorAtTheWindow.join();
    EXPECT_TRUE(ended) << "the video tab was not closed";
    ASSERT_TRUE(began) << "the tab's close did not reach the module";
    EXPECT_TRUE(repainted) << why;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return rec->nInDelivery == 0; }, 60000));
    rec->hEntered = rec->hRelease = nullptr;
    CloseHandle(entered);
    CloseHandle(release);
}

namespace {

// Who waits for the pages' shared back buffer: a paint blocked on it.
struct AgentWaiters : CAgent
{
    static LONG Of(CAgent* agent) { return static_cast<AgentWaiters*>(agent)->m_cs.LockCount; }
};

}  // namespace

// While the shell waits for a module's thread at the video tab's close, the
// window paints what is due around the content area a part at a time. A page
// drawn on another thread holds the back buffer meanwhile and marks a part of
// the content area due while the window's paint of the head waits for it:
// that part waits until the shell's wait is over, though the status bar is
// painted after it.
TEST_F(ShellModules, TheContentAreaMarkedDueDuringAPaintAroundItWaitsUntilTheShellsWaitIsOver)
{
    ASSERT_NE(nullptr, OpenVideo());
    ShowOnTop(dlg);
    HWND h = dlg->GetSafeHwnd();
    RECT content = {};
    ASSERT_TRUE(dlg->GetContentRect(&content));
    const RECT bar = Control(dlg, L"Rect_Status")->GetCtrlRect();
    const RECT head = {400, 4, 416, 12};
    const RECT barSpot = {bar.right - 24, bar.top + 6, bar.right - 8, bar.bottom - 6};
    const RECT pageSpot = {content.left + 40, content.top + 40, content.left + 80, content.top + 80};
    CAgent* agent = dlg->GetFrame()->GetAgent();
    ASSERT_NE(nullptr, agent);
    const COLORREF magenta = RGB(255, 0, 255);
    auto shows = [&](const RECT& spot) {
        // A message wait brings the display up to date with what was drawn.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
        RECT screen = spot;
        MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&screen), 2);
        const vantrel_test::Shot s = vantrel_test::Capture(screen);
        return s.w > 0 && s.At(s.w / 2, s.h / 2) == magenta;
    };
    auto scribble = [&](const RECT& spot) {
        HDC dc = GetDC(h);
        HBRUSH brush = CreateSolidBrush(magenta);
        FillRect(dc, &spot, brush);
        DeleteObject(brush);
        ReleaseDC(h, dc);
        return shows(spot);
    };
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    rec->hEntered = entered;
    rec->hRelease = release;
    CBusInfo vehicle;
    Plugins().QueueGpsToModules(&vehicle, 0, 100);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered, 30000)) << "the module is in a delivery";

    const LONG destroyed = rec->nDestroy, deleted = rec->nDelete;
    std::atomic<bool> began(false), blocked(false), barDrawn(false), pageKept(false);
    std::string why;
    std::thread pageThread([&] {
        // Once the module's end has begun, the shell waits for its thread (held).
        began = testsupport::WaitUntil([&] { return rec->nDestroy > destroyed; }, 120000);
        if (began && testsupport::WaitUntil([&] { return scribble(barSpot) && scribble(pageSpot); }, 30000)) {
            agent->Lock();
            InvalidateRect(h, &head, FALSE);
            InvalidateRect(h, &barSpot, FALSE);
            blocked = testsupport::WaitUntil([&] { return AgentWaiters::Of(agent) > 0; }, 30000);
            InvalidateRect(h, &pageSpot, FALSE);
            agent->Unlock();
            bool held = true;
            testsupport::WaitUntil([&] {
                held = rec->nDelete == deleted;
                barDrawn = !shows(barSpot);
                return barDrawn || !held;
            }, 60000);
            pageKept = held && shows(pageSpot);
        }
        SetEvent(release);
    });
    vantrel_test::ClickOnScreen(h, vantrel_test::kVideoTabClose.x, vantrel_test::kVideoTabClose.y);
    const bool ended = PumpUntil([&] { return dlg->GetTabCtrl().GetTabCount() == 1; }, 240000);
    pageThread.join();
    EXPECT_TRUE(ended) << "the video tab was not closed";
    ASSERT_TRUE(began) << "the tab's close did not reach the module";
    EXPECT_TRUE(blocked) << "the window's paint did not wait for the back buffer";
    EXPECT_TRUE(barDrawn) << "the status bar was not drawn while the shell waited";
    EXPECT_TRUE(pageKept) << "the content area was painted while the shell waited";
    EXPECT_TRUE(PumpUntil([&] { return !shows(pageSpot); }, 30000)) << "the content area was never painted";
    EXPECT_TRUE(testsupport::WaitUntil([&] { return rec->nInDelivery == 0; }, 60000));
    rec->hEntered = rec->hRelease = nullptr;
    CloseHandle(entered);
    CloseHandle(release);
}

namespace {

// The fleet's download is held mid-way (the server sent the departments, the
// vehicles come on the session's second asking) while a module reads the
// departments: the link's receive thread waits for them with the vehicles.
// The operator logs out then; whileHeld runs on the module's thread once the
// logout waits for the link to close, before the departments are let go.
void HoldLogoutOnTheServerLink(CMainDialog* dlg, const std::function<std::string(const std::string&)>& page, int port,
                               testsupport::SimulatorPeer& sim, const std::function<void(LogMark&)>& whileHeld)
{
    ASSERT_EQ("", page("{\"method\": \"login\", \"param\": {\"username\": \"op\", \"password\": \"secret\", "
                       "\"ip\": \"127.0.0.1\", \"port\": \"" + std::to_string(port) + "\"}}"));
    COperatorLoginInfo* s = dlg->GetSessionHolder()->pSession;
    ASSERT_NE(nullptr, s);
    ASSERT_TRUE(sim.WaitForLog("COUNTS-REQ", 30000)) << sim.Log();
    testsupport::FastSessionLink::SkipQuietTime();
    ASSERT_TRUE(sim.WaitForLog("SENT 52 0", 30000)) << sim.Log();
    std::vector<CBaseDepartmentInfo*> departments;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        CScopedCS lock(s);
        departments.assign(s->GetDepartmentList()->begin(), s->GetDepartmentList()->end());
        return departments.size() >= 2;
    }, 30000)) << sim.Log();

    LogMark mark;
    ASSERT_TRUE(mark.Read());
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> waitBegan(false);
    std::thread module([&] {
        for (CBaseDepartmentInfo* d : departments) d->AcquireCS();
        SetEvent(held);
        // The page's logout is taken: its switch, queued before the
        // operator's input comes, runs first and waits for the link.
        std::string log;
        waitBegan = testsupport::WaitUntil([&] {
            return mark.Since(&log) && log.find("Excute Function LogOut") != std::string::npos;
        }, 120000);
        if (waitBegan) whileHeld(mark);
        for (CBaseDepartmentInfo* d : departments) d->ReleaseCS();
    });
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held, 30000));
    // The vehicles asked for again: the receive thread waits for a department.
    bool waiting = false;
    for (int i = 0; i < 10 && !waiting; ++i) {
        testsupport::FastSessionLink::SkipQuietTime();
        waiting = sim.WaitForLog("SENT 52 ", 10000, 2) && testsupport::WaitUntil([&] {
            for (CBaseDepartmentInfo* d : departments)
                if (d->m_pCriticalSection->LockCount > 0) return true;
            return false;
        }, 10000);
    }
    EXPECT_TRUE(waiting) << "the vehicles did not reach the held departments" << sim.Log();
    EXPECT_EQ("", page("{\"method\": \"logout\", \"param\": {}}"));
    module.join();
    EXPECT_TRUE(waitBegan) << "the logout was not taken";
    EXPECT_EQ(nullptr, dlg->GetSessionHolder()->pSession);
    CloseHandle(held);
}

}  // namespace

// The operator clicks the maximise button while the logout waits for the
// link to close: the window answers at once.
TEST_F(ShellModules, AClickIsAnsweredWhileALogoutWaitsForTheServerLinkToClose)
{
    UseSimulatorTimings();
    ShowOnTop(dlg);
    HWND h = dlg->GetSafeHwnd();
    ASSERT_EQ(1, dlg->IsMaximized());
    const POINT max = CentreOf(Control(dlg, L"btn_Max"));
    testsupport::SimulatorPeer sim;
    ASSERT_TRUE(sim.Start("gps_sim_terminal.py", "--departments 2 --vehicles 6 --bus-stop-after 0"));
    std::atomic<bool> answeredWhileHeld(false);
    auto page = [&](const std::string& r) { return Page(r); };
    HoldLogoutOnTheServerLink(dlg, page, sim.port(), sim, [&](LogMark&) {
        vantrel_test::ClickOnScreen(h, max.x, max.y);
        answeredWhileHeld = testsupport::WaitUntil([&] { return dlg->IsMaximized() == 0; }, 30000);
    });
    EXPECT_TRUE(answeredWhileHeld) << "the click was answered only once the link had closed";
}

// As above; a part of the status bar is due a repaint: it is painted before
// the wait is over.
TEST_F(ShellModules, TheStatusBarIsRepaintedWhileALogoutWaitsForTheServerLinkToClose)
{
    UseSimulatorTimings();
    ShowOnTop(dlg);
    HWND h = dlg->GetSafeHwnd();
    const RECT bar = Control(dlg, L"Rect_Status")->GetCtrlRect();
    testsupport::SimulatorPeer sim;
    ASSERT_TRUE(sim.Start("gps_sim_terminal.py", "--departments 2 --vehicles 6 --bus-stop-after 0"));
    std::atomic<bool> repainted(false);
    std::string why;
    auto page = [&](const std::string& r) { return Page(r); };
    HoldLogoutOnTheServerLink(dlg, page, sim.port(), sim, [&](LogMark& mark) {
        std::string log;
        repainted = StatusBarRepaintedWhile(h, bar, [&] {
            return mark.Since(&log) && log.find("the server link did not close within its bound") == std::string::npos;
        }, &why);
    });
    EXPECT_TRUE(repainted) << why;
}

// The video tab is closed while the module's forwarding thread is inside a
// delivery the module holds past the shell's bound: the shell goes on, but
// the module is not deleted while that thread is still inside it.
TEST_F(ShellModules, AModuleWhoseThreadOutlastsTheWaitIsNotDeletedUnderIt)
{
    ASSERT_NE(nullptr, OpenVideo());
    ShowOnTop(dlg);
    HWND h = dlg->GetSafeHwnd();
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    rec->hEntered = entered;
    rec->hRelease = release;
    CBusInfo vehicle;
    Plugins().QueueGpsToModules(&vehicle, 0, 100);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered, 30000)) << "the module is in a delivery";
    const LONG deleted = rec->nDelete;
    vantrel_test::ClickOnScreen(h, vantrel_test::kVideoTabClose.x, vantrel_test::kVideoTabClose.y);
    // The tab's end is over once its item is gone.
    const bool ended = PumpUntil([&] { return dlg->GetTabCtrl().GetTabCount() == 1; }, 240000);
    const LONG inside = rec->nInDelivery, deletedMeanwhile = rec->nDelete - deleted;
    SetEvent(release);
    EXPECT_TRUE(ended) << "the video tab was not closed";
    ASSERT_EQ(1, inside) << "the delivery ended before the shell's wait (the machine is slower than the hold)";
    EXPECT_EQ(0, deletedMeanwhile) << "the module was deleted with its forwarding thread inside it";
    EXPECT_TRUE(testsupport::WaitUntil([&] { return rec->nInDelivery == 0; }, 60000));
    rec->hEntered = rec->hRelease = nullptr;
    CloseHandle(entered);
    CloseHandle(release);
}

// A login elsewhere while the module's forwarding thread is held inside a
// delivery past the shell's wait: the module is made again on the new session
// with a forwarding thread of its own. Once let go, the old thread ends; it
// never forwards beside the new one.
TEST_F(ShellModules, AForwardingThreadThatOutlivedItsWaitEndsOnceLetGoAfterALoginElsewhere)
{
    UseSimulatorTimings();
    testsupport::SimulatorPeer sim;
    ASSERT_NO_FATAL_FAILURE(LoginAndLoad(sim, "--departments 1 --vehicles 5 --rate 20"));
    ASSERT_NE(nullptr, OpenVideo());
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    rec->hEntered = entered;
    rec->hRelease = release;
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered, 30000)) << "the module is in a delivery" << sim.Log();
    HANDLE held = OpenThread(SYNCHRONIZE, FALSE, rec->dwHeldThread);
    ASSERT_NE(nullptr, held);

    testsupport::SimulatorPeer other;
    ASSERT_TRUE(other.Start("gps_sim_terminal.py", "--departments 1 --vehicles 5 --rate 20"));
    ASSERT_EQ("", Login(other.port()));
    const LONG inside = rec->nInDelivery, created = rec->nCreate;
    rec->hEntered = rec->hRelease = nullptr;
    SetEvent(release);
    ASSERT_EQ(1, inside) << "the delivery ended before the shell's wait (the machine is slower than the hold)";
    EXPECT_EQ(2, created) << "the module was not made again on the new session";
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(held, 60000))
        << "the thread that outlived its wait still forwards beside the new one";
    // The new session's packs still reach the module.
    const LONG delivered = rec->nGps;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return rec->nGps > delivered; }, 60000)) << other.Log();
    CloseHandle(held);
    CloseHandle(entered);
    CloseHandle(release);
}

TEST_F(ShellModules, TheSystemsRestoreAndMaximiseFollowTheSavedRectangleAndTheWorkArea)
{
    // The system's commands (as the taskbar's window menu sends them) reach
    // the window as WM_SIZE; a minimised window comes back as it was.
    ShowOnTop(dlg);
    HWND h = dlg->GetSafeHwnd();
    const RECT created = {0, 0, 1024, 700}, work = WorkArea();
    ASSERT_EQ(1, dlg->IsMaximized());
    struct Step {
        const char* what;
        WPARAM command;
        bool maximised;
        RECT rect;
    } const steps[] = {
        {"restore", SC_RESTORE, false, created},
        {"maximise", SC_MAXIMIZE, true, work},
        {"minimise", SC_MINIMIZE, true, work},
        {"restore after minimising", SC_RESTORE, true, work},
        {"restore again", SC_RESTORE, false, created},
    };
    for (const Step& s : steps) {
        SendMessageW(h, WM_SYSCOMMAND, s.command, 0);
        const bool iconic = s.command == SC_MINIMIZE;
        EXPECT_TRUE(PumpUntil([&] {
            return (IsIconic(h) != FALSE) == iconic && (iconic || SameRect(s.rect, ScreenRect(h)));
        }, 10000)) << s.what << Describe(ScreenRect(h));
        EXPECT_EQ(s.maximised ? 1 : 0, dlg->IsMaximized()) << s.what;
        EXPECT_EQ(s.maximised ? 1 : 0, IsChecked(dlg, L"btn_Max")) << s.what;
    }
}

TEST_F(ShellModules, EveryCreatedModuleHearsWhereTheContentAreaNowIs)
{
    ASSERT_NE(nullptr, OpenVideo());
    ASSERT_NE(nullptr, Plugins().OpenModule(100000003ULL, L"", 0, 0));   // never created: hears nothing
    CHMICtrlBase* content = Control(dlg, L"Rect_Content");
    dlg->ToggleMaximize();   // restored to the page's own size
    const RECT work = WorkArea();
    const RECT restored = content->GetCtrlRect();
    const RECT grown = {restored.left, restored.top, restored.right + work.right - 1024,
                        restored.bottom + work.bottom - 700};
    struct Step {
        const char* what;
        RECT rect;
    } const steps[] = {{"maximised", grown}, {"restored", restored}};
    for (const Step& s : steps) {
        const LONG before = rec->nMoves;
        dlg->ToggleMaximize();
        EXPECT_TRUE(SameRect(s.rect, content->GetCtrlRect())) << s.what << Describe(content->GetCtrlRect());
        EXPECT_EQ(before + 1, rec->nMoves) << s.what << ": once, to the created module alone";
        EXPECT_TRUE(SameRect(s.rect, rec->rcLastMove)) << s.what << Describe(rec->rcLastMove);
        EXPECT_EQ((LONG)WM_MODULE_MOVE_CODE, rec->nLastOther);
    }
}

TEST_F(ShellModules, StatusLabelsNameTheOperatorAndCountTheFleet)
{
    CHMICtrlBase* user = Control(dlg, L"lbCurUser");
    CHMICtrlBase* vehicles = Control(dlg, L"lbDepAndCarCount");
    EXPECT_STREQ(L"Not logged in", user->GetText());
    EXPECT_FALSE(vehicles->IsVisible());
    UseSimulatorTimings();
    testsupport::SimulatorPeer sim;
    ASSERT_NO_FATAL_FAILURE(LoginAndLoad(sim, "--departments 2 --vehicles 6 --rate 5"));
    std::wstring text;
    EXPECT_TRUE(PumpUntil([&] {
        text = vehicles->GetText() ? vehicles->GetText() : L"";
        return text == L"Vehicles total: 6/online: 6  ";
    }, 30000)) << Narrow(text);
    EXPECT_TRUE(vehicles->IsVisible());
    EXPECT_STREQ(L"User: op Server: GPS Server", user->GetText());
}

// The server goes away and comes back on the same port: while the link is
// down the vehicle label keeps the fleet's size but does not say who is on
// line; once the session has logged in again it counts them again.
TEST_F(ShellModules, TheVehicleLabelCountsNobodyOnLineWhileTheServerIsGone)
{
    CHMICtrlBase* vehicles = Control(dlg, L"lbDepAndCarCount");
    UseSimulatorTimings();
    testsupport::SimulatorPeer sim;
    const std::string fleet = "--departments 2 --vehicles 6 --rate 5";
    ASSERT_NO_FATAL_FAILURE(LoginAndLoad(sim, fleet));
    std::wstring text;
    auto shows = [&](const wchar_t* want) {
        return PumpUntil([&] {
            text = vehicles->GetText() ? vehicles->GetText() : L"";
            return text == want;
        }, 60000);
    };
    ASSERT_TRUE(shows(L"Vehicles total: 6/online: 6  ")) << Narrow(text);
    const int port = sim.port();
    sim.Stop();
    EXPECT_TRUE(shows(L"Vehicles total: 6/online: --  ")) << Narrow(text);
    EXPECT_TRUE(vehicles->IsVisible());
    ASSERT_TRUE(sim.Start("gps_sim_terminal.py", fleet, std::string(), 20000, port)) << sim.Log();
    // The session connects again once its quiet time has passed (its clock moved on).
    bool back = false;
    for (int i = 0; i < 30 && !back; ++i) {
        testsupport::FastSessionLink::SkipQuietTime();
        back = PumpUntil([&] {
            text = vehicles->GetText() ? vehicles->GetText() : L"";
            return text == L"Vehicles total: 6/online: 6  ";
        }, 5000);
    }
    EXPECT_TRUE(back) << Narrow(text) << sim.Log();
}

TEST_F(ShellModules, ClosingTheWindowDetachesEveryNotifyObject)
{
    struct Listener : CGlobalData_NotifyObj {
        int calls = 0;
        int OnGlobalDataChange(unsigned int, int) override
        {
            ++calls;
            return 0;
        }
    } listener;
    CGlobalData* registry = CGlobalData::GetInstance();
    registry->AttachNotifyObj(7, &listener);
    EXPECT_EQ(0, registry->NotifyGlobalDataChange(-1, 1, 0));
    ShowOnTop(dlg);
    HWND main = dlg->GetSafeHwnd();
    const POINT close = CentreOf(Control(dlg, L"btn_Close"));
    vantrel_test::ClickOnScreen(main, close.x, close.y);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(main); }, 20000)) << "the close button closes the window";
    EXPECT_EQ(1, registry->NotifyGlobalDataChange(-1, 1, 0)) << "nobody is left to answer";
    EXPECT_EQ(1, listener.calls);
    registry->DetachAllNotifyObj();
}

namespace {

// Web tabs through the stand-in bridge, which can hold a push to a page on
// the forwarding thread that makes it.
struct StubBridgeLoaded
{
    HMODULE stub = nullptr;
    void (*hold)(HANDLE entered, HANDLE release, HANDLE destroyed) = nullptr;
    StubBridgeLoaded()
    {
        CCEF_Mgr::DeleteCEFInatance();
        CCEF_Mgr::InitCEFInstance();
        CCEF_Mgr::GetCEFInstance()->LoadCEF(testsupport::ExeFolder() + L"StubBridge.dll", nullptr);
        stub = GetModuleHandleW(L"StubBridge.dll");
        if (stub)
            hold = reinterpret_cast<void (*)(HANDLE, HANDLE, HANDLE)>(GetProcAddress(stub, "StubBridge_HoldNextPush"));
    }
    ~StubBridgeLoaded()
    {
        if (CCEF_Mgr::GetCEFInstance()) CCEF_Mgr::GetCEFInstance()->UnLoadCEF();
        CCEF_Mgr::DeleteCEFInatance();
    }
};

}  // namespace

TEST_F(ShellModules, AWebTabsForwardingThreadEndsBeforeItsBrowserModuleGoes)
{
    StubBridgeLoaded bridge;
    ASSERT_NE(nullptr, bridge.stub);
    auto hold = bridge.hold;
    auto trace = reinterpret_cast<std::vector<std::string> (*)()>(GetProcAddress(bridge.stub, "StubBridge_Trace"));
    ASSERT_TRUE(hold && trace);

    PluginItem* home = dlg->GetHomeItem();
    ASSERT_NE(nullptr, home);
    ASSERT_EQ(1, Plugins().ShowItemByPluginItem(home));
    ASSERT_EQ(1, home->bCreated) << "the home page's browser module made";
    ASSERT_NE(nullptr, home->hGpsThread);

    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr), release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE destroyed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    hold(entered, release, destroyed);
    CBusInfo bus;
    Plugins().QueueGpsToModules(&bus, 1, 100);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered, 30000)) << "the push to the page is under way";

    // The push is let go once the close either stops the forwarding thread
    // or destroys the browser module, whichever comes first.
    HANDLE stopping = home->hGpsStop;
    std::thread releaser([&] {
        HANDLE either[2] = {stopping, destroyed};
        WaitForMultipleObjects(2, either, FALSE, 30000);
        SetEvent(release);
    });
    ShowOnTop(dlg);
    HWND main = dlg->GetSafeHwnd();
    const POINT close = CentreOf(Control(dlg, L"btn_Close"));
    vantrel_test::ClickOnScreen(main, close.x, close.y);
    const bool closed = PumpUntil([&] { return !IsWindow(main); }, 30000);
    SetEvent(release);
    releaser.join();
    ASSERT_TRUE(closed) << "the close button closes the window";
    const std::vector<std::string> calls = trace();
    const auto done = std::find(calls.begin(), calls.end(), "push done");
    const auto gone = std::find(calls.begin(), calls.end(), "destroy");
    ASSERT_NE(calls.end(), done);
    ASSERT_NE(calls.end(), gone);
    EXPECT_LT(done - calls.begin(), gone - calls.begin()) << "the browser module went while a push to it was under way";
    for (HANDLE e : {entered, release, destroyed}) CloseHandle(e);
}

// The operator chooses the video tab while a login elsewhere ends the old
// session: the end's wait for the home page's forwarding thread (its push to
// the page held by the bridge) answers the tab strip. The video module is
// made once the switch is over, on the new session, not inside the switch on
// the session that ends (whose fleet it would show, and whose names it would
// never ask the new one for).
TEST_F(ShellModules, AVideoTabChosenWhileALoginElsewhereEndsTheSessionOpensOnTheNewOne)
{
    StubBridgeLoaded bridge;
    ASSERT_TRUE(bridge.stub && bridge.hold);
    UseSimulatorTimings();
    PluginItem* home = dlg->GetHomeItem();
    ASSERT_NE(nullptr, home);
    ASSERT_EQ(1, Plugins().ShowItemByPluginItem(home));
    ASSERT_NE(nullptr, home->hGpsThread) << "the home page's forwarding thread";
    testsupport::SimulatorPeer sim;
    ASSERT_NO_FATAL_FAILURE(LoginAndLoad(sim, "--departments 1 --vehicles 5"));
    PluginItem* video = OpenVideo();
    ASSERT_NE(nullptr, video);
    // Back on the home tab: the login elsewhere ends the video module and keeps its tab.
    ShowOnTop(dlg);
    HWND h = dlg->GetSafeHwnd();
    const POINT homeTab = {80, 46}, videoTab = {230, 46};   // the two tabs' titles
    vantrel_test::ClickOnScreen(h, homeTab.x, homeTab.y);
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetTabCtrl().GetCurrentKey() == (DWORD_PTR)home; }, 30000));

    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr), release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bridge.hold(entered, release, nullptr);
    CBusInfo bus;
    Plugins().QueueGpsToModules(&bus, 1, 100);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered, 30000)) << "the push to the page is under way";
    testsupport::SimulatorPeer other;
    ASSERT_TRUE(other.Start("gps_sim_terminal.py", "--departments 1 --vehicles 5"));

    const LONG created = rec->nCreate;
    HANDLE stopping = home->hGpsStop;
    std::atomic<bool> clicked(false);
    std::thread operatorAtTheWindow([&] {
        // The old session's end stops the home page's forwarding thread, held in its push.
        if (WaitForSingleObject(stopping, 120000) == WAIT_OBJECT_0) {
            vantrel_test::ClickOnScreen(h, videoTab.x, videoTab.y);
            clicked = true;
            testsupport::WaitUntil([&] {
                return dlg->GetTabCtrl().GetCurrentKey() == (DWORD_PTR)video || rec->nCreate > created;
            }, 60000);
        }
        SetEvent(release);
    });
    const std::string reply = Login(other.port());
    operatorAtTheWindow.join();
    EXPECT_EQ("", reply);
    EXPECT_TRUE(clicked) << "the old session's end did not stop the home page's forwarding thread";
    // Made once, on the new session, whose fleet the other server has not sent yet.
    EXPECT_EQ(created + 1, rec->nCreate) << "the chosen tab's module was not made";
    EXPECT_EQ(0, rec->nTreeBuiltAtCreate) << "the video module was made inside the switch, on the session that ends";
    EXPECT_EQ((DWORD_PTR)video, dlg->GetTabCtrl().GetCurrentKey());
    CloseHandle(entered);
    CloseHandle(release);
}

namespace {
int g_tabLimitNotices = 0;
void CountTabLimitNotice(CMainDialog*) { ++g_tabLimitNotices; }
}  // namespace

// A page's new tab: only for a page of the home page's origin, only for an
// address the browser takes whole (it is checked as it is loaded), and only
// up to the web tab limit, with a notice for the operator.
TEST_F(ShellModules, PagesOpenTabsOnlyFromTheHomeOriginWithWholeAddressesUpToTheLimit)
{
    g_tabLimitNotices = 0;
    CMainDialog::SetTabLimitNotice(&CountTabLimitNotice);
    PluginItem* home = dlg->GetHomeItem();
    ASSERT_NE(nullptr, home);
    const std::wstring homePage = dlg->GetHomePage();
    const std::string origin = vantrel::UrlOrigin(std::string(homePage.begin(), homePage.end()));
    const std::string host = origin.substr(7);   // after "http://"
    ASSERT_EQ("http://", origin.substr(0, 7));
    auto openFrom = [&](PluginItem* tab, const std::string& url, bool runQueued = true) {
        WebModuleRecord record;
        record.strTabKey = tab->strId;
        record.pOwner = dlg;
        JSEventRecord open;
        open.strName = "Evt_OpenNewUrl";
        open.vecArgs.push_back(url);
        vantrel::OnWebModuleEvent(record.strModuleId.c_str(), &record.callbackInfo, &open);
        if (runQueued) RunQueued();
    };
    struct Case
    {
        const char* what;
        std::string url;
        bool opens;
    } cases[] = {
        // the browser would load "http://aaa...a", the home page's origin only after the cut
        {"cut before the home host", "http://" + std::string(252, 'a') + "@" + host + "/x.html", false},
        {"260 bytes", origin + "/" + std::string(259 - origin.size(), 'b'), false},
        {"259 bytes", origin + "/" + std::string(258 - origin.size(), 'b'), true},
    };
    for (const Case& c : cases) {
        const size_t before = Plugins().ItemCount();
        openFrom(home, c.url);
        EXPECT_EQ(before + (c.opens ? 1 : 0), Plugins().ItemCount()) << c.what;
    }

    // a tab of another origin opens none
    PluginItem* foreign = Plugins().OpenModule(MODULE_RID_HOME, L"http://elsewhere.localdomain/a.html", 0, 0);
    ASSERT_NE(nullptr, foreign);
    size_t before = Plugins().ItemCount();
    openFrom(foreign, origin + "/from-foreign.html");
    EXPECT_EQ(before, Plugins().ItemCount());

    // up to the limit, then refused with one notice
    while (Plugins().WebItemCount() < CMainDialog::kMaxWebTabs) {
        before = Plugins().ItemCount();
        openFrom(home, origin + "/more.html");
        ASSERT_EQ(before + 1, Plugins().ItemCount());
    }
    before = Plugins().ItemCount();
    openFrom(home, origin + "/one-too-many.html", false);
    openFrom(home, origin + "/two-too-many.html", false);
    RunQueued();
    EXPECT_EQ(before, Plugins().ItemCount());
    EXPECT_TRUE(PumpUntil([] { return g_tabLimitNotices > 0; }, 10000));
    EXPECT_EQ(1, g_tabLimitNotices) << "one notice for requests that came together";
    CMainDialog::SetTabLimitNotice(nullptr);
}

// A request of more than 1 MiB gets the error reply without being parsed.
TEST_F(ShellModules, PageRequestsOfMoreThanOneMegabyteAreRefused)
{
    PluginItem* home = dlg->GetHomeItem();
    ASSERT_NE(nullptr, home);
    WebModuleRecord record;
    record.strTabKey = home->strId;
    record.pOwner = dlg;
    struct Case
    {
        size_t padding;
        bool refused;
    } cases[] = {{1048576, true}, {1000000, false}};
    for (const Case& c : cases) {
        JSEventRecord event;
        event.strName = "ExcuteFunction";
        event.vecArgs.push_back("{\"method\": \"get_gpsdata_update\", \"param\": {}, \"pad\": \"" +
                                std::string(c.padding, 'x') + "\"}");
        vantrel::OnWebModuleEvent(record.strModuleId.c_str(), &record.callbackInfo, &event);
        if (c.refused) EXPECT_EQ("json: request too long", event.strResult);
        else EXPECT_EQ(kNullReply, event.strResult);
    }
}
