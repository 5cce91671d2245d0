// The shell's own main window hosting the plug-in, for the tests that need
// the real program's windows in this process: the shell's plug-in manager
// loads Quillon.dll by the shipped configuration and the page's login
// request makes the session with a simulator (tools/).
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MainDialog.h"
#include "OperatorLoginInfo.h"
#include "PageRequest.h"
#include "PluginFixture.h"
#include "PluginManager.h"
#include "SessionSeams.h"
#include "ShellProcess.h"
#include "ShellTestSupport.h"
#include "TestSupport.h"
#include "XApp.h"

namespace plugin_test {

// The shell's main window in this process over the shipped layout, in a
// program folder of its own (no updater, no address service).
struct ShellWindow
{
    // config: the plug-in configuration to load instead of the shipped one.
    explicit ShellWindow(const std::wstring& config = L"")
    {
        CoInitialize(nullptr);
        const std::wstring res = testsupport::UnixPathToWine(VANTREL_RES_DIR);
        XApp* app = nullptr;
        loaded = XApp::LoadFileEx(&app, (res + L"\\Layout\\LayoutVantrel.xml").c_str(),
                                  (res + L"\\MuiLang\\Lang.xml").c_str()) == 1;
        shellproc::SetProgramFolder(folder.path() + L"\\");
        dlg.reset(new CMainDialog(&relogin));
        dlg->GetSystemMenu().SetFolder(folder.path() + L"\\");
        dlg->GetPluginManager().SetConfigPath(config.empty() ? res + L"\\Config\\PluginConfig.xml" : config);
        dlg->GetPluginManager().SetModuleFolder(testsupport::ExeFolder());
        RECT r = {0, 0, 1024, 700};
        created = loaded && dlg->Create(L"WebBrowser", nullptr, L"main", &r, 0x820B0000, 0, FALSE) == 1;
    }
    ~ShellWindow()
    {
        if (dlg->GetSessionHolder() && dlg->GetSessionHolder()->pSession) {
            vantrel::HandlePageRequest(*dlg->GetSessionHolder(), "{\"method\": \"logout\", \"param\": {}}");
            RunQueued();
        }
        if (dlg->GetSafeHwnd())
            dlg->Destroy(0, TRUE);
        dlg.reset();
        shellproc::SetProgramFolder(L"");
        XApp::DeleteInstance();
        CoUninitialize();
    }
    // The page's login request; true once the fleet is downloaded.
    ::testing::AssertionResult Login(shelltest::Simulator& sim)
    {
        const std::string reply = vantrel::HandlePageRequest(
            *dlg->GetSessionHolder(), "{\"method\": \"login\", \"param\": {\"username\": \"op\", \"password\": "
                                      "\"secret\", \"ip\": \"127.0.0.1\", \"port\": \"" +
                                          std::to_string(sim.port()) + "\"}}");
        RunQueued();   // the main window switches sessions from its loop, after the request
        COperatorLoginInfo* s = dlg->GetSessionObject();
        if (!reply.empty() || !s)
            return ::testing::AssertionFailure() << "login refused: " << reply;
        if (!sim.WaitForLog("COUNTS-REQ", 30000))
            return ::testing::AssertionFailure() << "no counts request: " << sim.Log();
        testsupport::FastSessionLink::SkipQuietTime();
        if (!PumpUntil([&] { return s->GetRemainBusCount() == 0 && s->GetTotalDownBusCount() > 0; }, 60000))
            return ::testing::AssertionFailure() << "the fleet did not load: " << sim.Log();
        return ::testing::AssertionSuccess();
    }

    // Runs what the main window queued (a session switch) from its loop.
    bool RunQueued() { return PumpUntil([&] { return dlg->PendingModuleWork() == 0; }, 60000); }

    testsupport::FastSessionLink link;   // first in, last out: the logout runs on the fast link
    testsupport::TempDir folder;
    int relogin = 0;
    bool loaded = false, created = false;
    std::unique_ptr<CMainDialog> dlg;
};

}  // namespace plugin_test
