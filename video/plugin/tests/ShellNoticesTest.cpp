// The vehicle tree inside the shell's own main window: the shell's plug-in
// manager loads Quillon.dll by the shipped configuration, the page's login
// request makes the session with the video simulator (tools/) streaming GPS
// packs, and the shell's fan-out forwards every pack to the module on the
// module's forwarding thread (0xA801 with the moved flag).
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "MainDialog.h"
#include "ModuleInterface.h"
#include "OperatorLoginInfo.h"
#include "module/OverlayStatusCache.h"
#include "PageRequest.h"
#include "PluginFixture.h"
#include "PluginManager.h"
#include "ProductUtility.h"
#include "module/QuillonModule.h"
#include "ScopedCS.h"
#include "SessionSeams.h"
#include "ShellProcess.h"
#include "ShellTestSupport.h"
#include "ShellWindow.h"
#include "TestSupport.h"
#include "tree/UI_BusTree.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "window/UI_Main.h"
#include "XApp.h"
#include "bus/BusInfo.h"
#include "ctrls/CtrlRelTree.h"

using namespace plugin_test;

namespace {

// What the shell's forwarding delivered to the module, by notify code (a
// look at the calls on their way; each is passed on unchanged).
PFN_MODULE_NOTIFY g_moduleNotify = nullptr;
void* g_watched = nullptr;
std::atomic<int> g_moved(0), g_unmoved(0), g_address(0);
void __cdecl CountingNotify(int code, void* data)
{
    if (data && data == g_watched) {
        const unsigned c = (unsigned)code;
        if (c == WM_MODULE_GPS_DATA + 1)
            ++g_moved;
        else if (c == WM_MODULE_GPS_DATA)
            ++g_unmoved;
        else if (c == WM_MODULE_POSITION_TEXT)
            ++g_address;
    }
    g_moduleNotify(code, data);
}

// The vehicle's icon in the tree as the module's image cache holds it.
XBMP* TreeIcon(VehicleEntry* entry)
{
    CHMICtrlBase* c = entry && entry->pNode ? entry->pNode->GetCtrlByIndex(RELTREE_IDX_ICON) : nullptr;
    return c ? c->GetImage(0) : nullptr;
}

// The picture the shell chose for the vehicle at its last pack, from the same cache.
XBMP* CurrentPicture(CBusInfo* bus, CSystemSettingData* settings)
{
    XApp* app = XApp::FindInstance(GetModuleHandleW(L"Quillon.dll"));
    const std::string rel = bus->GetTreePicRelativePath(settings);
    if (!app || rel.empty())
        return nullptr;
    ProductUtility pu;
    const std::wstring path = pu.GetPath(ProductUtility::PATH_ROOT, std::wstring(rel.begin(), rel.end()));
    return app->GetLibImage().NewBmp(path.c_str());
}

// Vehicle 6 drives round its circle fastest (the simulator's 0.05 radians a
// second, at its capped 140 km/h, where its download said 30 km/h): its
// heading reaches another of the pictures' directions within 16 s. Its icon
// follows the picture the shell chose at the packs it forwarded, and its
// overlay record takes the packs' speed.
TEST(ShellGpsNotices, TheVehicleIconAndOverlayFollowThePacksTheShellForwards)
{
    RUN_HOSTED();
    ShellWindow shell;
    ASSERT_TRUE(shell.created) << "no main window";
    shelltest::Simulator sim;
    ASSERT_TRUE(sim.Start("gps_sim_video.py", "--stream --rate 30 --departments 2 --vehicles 6 --video-devices 6"))
        << sim.Log();
    ASSERT_TRUE(shell.Login(sim));
    COperatorLoginInfo* session = shell.dlg->GetSessionObject();
    CBusInfo* bus = dynamic_cast<CBusInfo*>(session->FindBusInfoFromBusID(100006));
    ASSERT_NE(nullptr, bus);
    g_watched = static_cast<CBaseBusInfo*>(bus);

    // The video tab as the page opens it; its notify function is watched.
    PluginItem* video = shell.dlg->GetPluginManager().OpenModule(MODULE_RID_VIDEO, L"", 1, 0);
    ASSERT_NE(nullptr, video);
    ASSERT_NE(nullptr, video->pfnNotify);
    g_moduleNotify = video->pfnNotify;
    video->pfnNotify = &CountingNotify;
    ASSERT_NE(nullptr, QuillonMainWnd());
    CUI_BusTree* tree = QuillonMainWnd()->LeftPanel().GetBusTree();
    ASSERT_NE(nullptr, tree);
    ASSERT_TRUE(PumpUntil([&] { return tree->IsLoaded() != 0; }, 120000)) << "the tree did not load: " << sim.Log();
    VehicleEntry* entry = tree->FindEntry(static_cast<IBusInfo*>(bus));
    ASSERT_NE(nullptr, entry);
    XBMP* atLoad = TreeIcon(entry);
    ASSERT_NE(nullptr, atLoad);

    CSystemSettingData* settings = shell.dlg->GetSettingData();
    XBMP* shown = nullptr;
    XBMP* chosen = nullptr;
    const bool followed = PumpUntil([&] {
        shown = TreeIcon(entry);
        chosen = CurrentPicture(bus, settings);
        return shown != atLoad && shown == chosen;
    }, 60000);
    EXPECT_TRUE(followed) << "the icon " << (shown == atLoad ? "kept its picture of the load" : "is another picture")
                          << " (" << bus->GetTreePicRelativePath(settings) << ")";
    EXPECT_GT(g_moved.load(), 0) << "no moved pack (0xA8010001) reached the module";
    EXPECT_EQ(0, g_address.load());

    OverlayStatus* overlay = GetOverlayStatusCache().Find("DV00006");
    ASSERT_NE(nullptr, overlay) << "no overlay record from the packs";
    CScopedCS<CRITICAL_SECTION> lock(overlay->pLock);
    EXPECT_EQ("140.0Km/h", overlay->strSpeed);
    EXPECT_EQ("P00006", overlay->strPlate);
    lock.Release();

    video->pfnNotify = g_moduleNotify;
    g_watched = nullptr;
}

// The server goes away and comes back on the same port. While the link is
// down the session keeps the vehicles' last on-line states for its login
// after the reconnection, and nobody is known to be on line: every vehicle of
// the tree shows the off-line picture of its kind. Once the session has logged
// in again the vehicles show the pictures of their states again.
TEST(ShellGpsNotices, TheVehiclesShowNoOnLineStateWhileTheServerIsGone)
{
    RUN_HOSTED();
    ShellWindow shell;
    ASSERT_TRUE(shell.created) << "no main window";
    shelltest::Simulator sim;   // the window's session runs short cycles
    const std::string fleet = "--stream --rate 5 --departments 2 --vehicles 6 --video-devices 4";
    ASSERT_TRUE(sim.Start("gps_sim_video.py", fleet)) << sim.Log();
    ASSERT_TRUE(shell.Login(sim));
    COperatorLoginInfo* session = shell.dlg->GetSessionObject();
    ASSERT_NE(nullptr, shell.dlg->GetPluginManager().OpenModule(MODULE_RID_VIDEO, L"", 1, 0));
    ASSERT_NE(nullptr, QuillonMainWnd());
    CUI_BusTree* tree = QuillonMainWnd()->LeftPanel().GetBusTree();
    ASSERT_NE(nullptr, tree);
    ASSERT_TRUE(PumpUntil([&] { return tree->IsLoaded() != 0; }, 120000)) << "the tree did not load: " << sim.Log();
    CSystemSettingData* settings = shell.dlg->GetSettingData();
    XApp* app = XApp::FindInstance(GetModuleHandleW(L"Quillon.dll"));
    ASSERT_NE(nullptr, app);
    auto picture = [&](const std::string& rel) {
        ProductUtility pu;
        return app->GetLibImage().NewBmp(pu.GetPath(ProductUtility::PATH_ROOT, std::wstring(rel.begin(), rel.end())).c_str());
    };
    // The video vehicles: on line, each shown with the picture of its state.
    std::vector<CBusInfo*> buses;   // vehicles 1 to 4
    for (int n = 1; n <= 4; ++n) {
        CBusInfo* bus = dynamic_cast<CBusInfo*>(session->FindBusInfoFromBusID(100000 + n));
        ASSERT_NE(nullptr, bus);
        ASSERT_NE(nullptr, tree->FindEntry(static_cast<IBusInfo*>(bus)));
        buses.push_back(bus);
    }
    // What the tree shows of each, against what it should: the picture the
    // shell chose at the vehicle's last pack, or its folder's off-line picture.
    std::string wrong;
    auto shows = [&](bool onLine) {
        wrong.clear();
        for (size_t i = 0; i < buses.size(); ++i) {
            std::string rel = buses[i]->GetTreePicRelativePath(settings);
            if (!onLine)
                rel = rel.substr(0, rel.rfind('\\') + 1) + "Off_Free.png";
            if (TreeIcon(tree->FindEntry(static_cast<IBusInfo*>(buses[i]))) != picture(rel))
                wrong += " vehicle " + std::to_string(i + 1) + " (not " + rel + ")";
        }
        return wrong.empty();
    };
    ASSERT_TRUE(PumpUntil([&] { return shows(true); }, 60000)) << "on line:" << wrong;
    for (size_t i = 0; i < buses.size(); ++i) {
        unsigned char closed = 255;
        buses[i]->IsClosed(&closed);
        ASSERT_NE(1, closed) << "vehicle " << i + 1 << " is off line";
        ASSERT_EQ(std::string::npos, buses[i]->GetTreePicRelativePath(settings).find("Off_")) << i + 1;
    }

    const int port = sim.port();
    sim.Stop();
    EXPECT_TRUE(PumpUntil([&] { return shows(false); }, 60000)) << "with the server gone:" << wrong;
    ASSERT_TRUE(sim.SimulatorPeer::Start("gps_sim_video.py", fleet, std::string(), 20000, port)) << sim.Log();
    // The session connects again once its quiet time has passed (its clock moved on).
    bool back = false;
    for (int i = 0; i < 30 && !back; ++i) {
        testsupport::FastSessionLink::SkipQuietTime();
        back = PumpUntil([&] { return session->IsConnectedOK() && shows(true); }, 5000);
    }
    EXPECT_TRUE(back) << "with the server back:" << wrong << sim.Log();
}

}  // namespace
