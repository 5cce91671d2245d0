// The panel bus of the video tab: panels do not call each other's operations,
// they broadcast panel messages that every other registered panel receives.
// A delivery runs on the broadcaster's thread with the bus lock held, so a
// receiver may broadcast again on the same thread (the nested delivery ends
// first) while a broadcast from another thread waits for the running one.
// Lock order: the bus lock comes before every lock a receiver takes (a
// vehicle entry's, the right panel's), so no thread may broadcast, or call
// a receiver that relays, while it holds one of those.
#pragma once
#include <windows.h>

#include "QuillonDef.h"

// The panel message codes; what each receiver does is its own business.
enum
{
    PANEL_MSG_FIRST = 0xB000,
    PANEL_MSG_CHANNEL_STATE = 0xB000,     // wparam channel << 16, lparam VehicleEntry*
    PANEL_MSG_PANE_RELEASED = 0xB001,     // not relayed on the bus
    PANEL_MSG_START_MONITOR = 0xB002,
    PANEL_MSG_STOP_MONITOR = 0xB003,
    PANEL_MSG_SOUND = 0xB004,             // low word 0 open, 1 close
    PANEL_MSG_CAPTURE = 0xB005,
    PANEL_MSG_START_RECORD = 0xB006,
    PANEL_MSG_STOP_RECORD = 0xB007,
    PANEL_MSG_SWITCH_STREAM = 0xB008,     // low word 0 main, 1 sub stream
    PANEL_MSG_TALK = 0xB009,              // low word 0 open, 1 close
    PANEL_MSG_SELECT_PANE = 0xB00A,       // lparam the pane
    PANEL_MSG_START_POLLING = 0xB00B,     // lparam the tree's polling list
    PANEL_MSG_STOP_POLLING = 0xB00C,
    PANEL_MSG_STOP_ALL = 0xB00D,
    PANEL_MSG_OPEN_REMOTE_LIST = 0xB00E,  // lparam the vehicle's IBusInfo
    PANEL_MSG_PLAY_LOCAL_FILE = 0xB00F,   // lparam the local media entry
    PANEL_MSG_STOP_LOCAL_FILE = 0xB010,
    PANEL_MSG_LOCAL_LIST_NAV = 0xB011,    // wparam 34 current, 38 previous, 39 next
    PANEL_MSG_LAST = 0xB011,
};

// Channel numbers travel in the high 16 bits of wparam.
inline unsigned PanelChannelParam(int channel, int low = 0)
{
    return ((unsigned)channel << 16) | ((unsigned)low & 0xFFFF);
}
inline int PanelParamChannel(unsigned wParam) { return (int)(wParam >> 16); }
inline int PanelParamLow(unsigned wParam) { return (int)(wParam & 0xFFFF); }

// What a panel implements to receive panel messages; the result is not used.
class QUILLON_API CUI_Base_UseMsg
{
public:
    virtual int OnPanelMsg(int code, unsigned int wParam, int lParam);
};

// Appends a receiver (in its window-creation event); receivers stay until the bus is cleared.
QUILLON_API void RegisterPanelMsg(CUI_Base_UseMsg* receiver);
// Delivers to every receiver but the sender (null reaches all), in registration
// order. Codes outside 0xB000 to 0xB011 are dropped.
QUILLON_API void BroadcastPanelMsg(CUI_Base_UseMsg* sender, int code, unsigned int wParam, int lParam);
// Forgets every receiver.
QUILLON_API void ClearPanelMsg();
QUILLON_API int GetPanelMsgCount();
// True while this thread runs a delivery (and so holds the bus lock).
QUILLON_API bool InPanelDelivery();
