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

}  // namespace
