// What the tree's source files share: the messages posted to its
// message-only window, the set of live trees the server's answers look in, and
// small readers of the session's vehicle records. Internal to the tree's files.
#pragma once
#include <windows.h>

#include <set>
#include <string>

#include "fleet/BaseBusInfo.h"

class CBusInfo;
class CSystemSettingData;
class CUI_BusTree;
struct IBusInfo;
struct ILoginInfo;

namespace bustree {

// Posted to the tree's message-only window.
enum
{
    WM_TREE_VEHICLE_ICON = WM_APP + 0x31,   // wParam IBusInfo*
    WM_TREE_CHANNEL_ICONS,                  // wParam VehicleEntry*, lParam channel
    WM_TREE_LOADING,                        // wParam 1 show / 0 hide, lParam the text key
    WM_TREE_RELABEL,
    WM_TREE_REPLY_TIMER,                    // wParam 1 start / 0 kill
    WM_TREE_RESEND,
    WM_TREE_ONLINE_RESULT,                  // wParam IBusInfo*, lParam 1 online
    WM_TREE_ROW_TIMER,                      // a load ended: look for the first shown vehicle row
};

// Live trees, for the answers that arrive on the receive thread after a tree
// may have gone; held while an answer is handled so destruction waits.
CRITICAL_SECTION* TreesLock();
std::set<CUI_BusTree*>& LiveTrees();

// The text of a BSTR, which is freed, up to its first NUL.
std::wstring TakeBstr(BSTR b);
// A local-code-page text of at most max bytes (or up to its NUL).
std::wstring FromAnsi(const char* text, size_t max);
// A file of the layout's images folder.
std::wstring ImagesPath(const std::wstring& file);
tagBusBasicInfo BasicInfo(IBusInfo* bus);
std::string DeviceCode(const tagBusBasicInfo& info);
// The overlay lines of one vehicle from its current data.
void RefreshOverlay(IBusInfo* bus);
// Whether the session's link to the server is down: the vehicles' on-line
// states it keeps are those of before, for its login after the reconnection.
bool LinkDown(ILoginInfo* login);
// The vehicle's tree picture (relative to the program folder): the one the
// shell chose at its last pack or, while the link is down, the off-line
// picture of its kind (a state the server gave, such as out of service, stays).
std::string VehiclePicture(CBusInfo* bus, CSystemSettingData* settings, bool linkDown);

}  // namespace bustree
