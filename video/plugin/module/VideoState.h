// What the video tab's windows share: the plug-in-wide view mode and video
// values, the vehicle entry with its channel states (made by the tree, used
// by the right panel and the live panes), and the request record the
// plug-in's workers take from their queues.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "QuillonDef.h"
#include "ScopedCS.h"

struct IBusInfo;
class CHMICtrlRelTreeNode;
class CUI_PopListWnd;
struct VehicleEntry;

enum
{
    VIEW_MODE_LIVE = 1,
    VIEW_MODE_POLLING = 2,
    VIEW_MODE_REMOTE_REPLAY = 3,
    VIEW_MODE_LOCAL_REPLAY = 4,
};

inline bool IsLiveViewMode(int mode) { return mode == VIEW_MODE_LIVE || mode == VIEW_MODE_POLLING; }
inline bool IsReplayViewMode(int mode) { return mode == VIEW_MODE_REMOTE_REPLAY || mode == VIEW_MODE_LOCAL_REPLAY; }

// Written on the UI thread unless said otherwise.
extern QUILLON_API int g_nViewMode;          // 1 live, 2 polling, 3 remote replay, 4 local replay
extern QUILLON_API int g_nOtherViewMode;     // the mode the other view family had when it was left
extern QUILLON_API int g_nGridSize;          // n of the n x n grid, 1 to 3
extern QUILLON_API int g_nPollSeconds;       // polling time per page
extern QUILLON_API int g_nProgressMs;        // how often the playback toolbars read the position (and see an end)
extern QUILLON_API int g_nTreeWaitMs;        // how often the tree's threads look again at the loading session
// How long a live pane's worker waits between the tries of a start and rests
// after a stop (the SDKs need the time to settle), and how long closing a
// pane waits for a worker still inside a vendor call. Read by the workers.
extern QUILLON_API int g_nStreamRetryMs;
extern QUILLON_API int g_nAfterStopMs;
extern QUILLON_API int g_nLoadingFrameMs;    // the loading animation's pause between images (its thread reads it)
extern QUILLON_API BYTE g_bPolling;
extern QUILLON_API BYTE g_bGridFullScreen;
struct SoundSource
{
    VehicleEntry* pEntry;
    int nChannel;
};
extern QUILLON_API SoundSource g_SoundSource;   // the live channel whose sound is open; a pane worker clears it
extern QUILLON_API CUI_PopListWnd* g_pRemoteList;
extern QUILLON_API BYTE g_bVendorSdkLoaded;     // read by the tree's wait thread

// One channel of a vehicle in the tree. Read and written under the owning
// entry's lock.
struct ChannelState
{
    int32_t nChannel;
    CHMICtrlRelTreeNode* pNode;
    BYTE bStarting;     // a start request is running
    BYTE bLive;         // a pane shows the channel
    BYTE bRecording;    // local recording runs
    BYTE bStopping;     // a stop request is running
    int32_t nStreamType;   // 0 main, 1 sub stream
    int32_t nSoundOff;
    int32_t nTalkOff;
    int32_t nTryCount;     // failed start attempts, 0 to 2
};

QUILLON_API ChannelState MakeChannelState(int channel, CHMICtrlRelTreeNode* node);

struct QUILLON_API VehicleEntry
{
    VehicleEntry();
    ~VehicleEntry();
    VehicleEntry(const VehicleEntry&) = delete;
    VehicleEntry& operator=(const VehicleEntry&) = delete;

    // One state per named channel, in the order given; without named
    // channels the four channels 1 to 4.
    void InitChannels(const std::vector<int>& namedChannels);
    // The tree holds the first reference; a live pane holds one while the
    // entry is its channel, and its worker one for each request, so an entry
    // the tree drops stays valid until the last pane lets it go.
    void AddRef() { InterlockedIncrement(&nRefs); }
    void Release();
    // Called by the owner before its last Release: the vehicle object goes
    // with the session, so nobody may reach it through the entry any more.
    void Detach();

    IBusInfo* pBus;                          // borrowed from the session; null once detached
    CHMICtrlRelTreeNode* pNode;
    CHMICtrlRelTreeNode* pDepNode;
    std::vector<ChannelState> channels;
    int nLiveCount;                          // maintained by the pane workers
    // The channel states and the pointers above. Lock order: the panel bus's
    // lock, then an entry's lock. A bus delivery on the UI thread (stop,
    // sound, talk, stream switch) takes this lock, so nothing is sent over
    // the bus while it is held: a pane worker changes the state, lets the
    // lock go, then reports. Nothing else is taken while it is held.
    CRITICAL_SECTION cs;
    volatile LONG nRefs;
};

// The (vehicle, channel) pairs polling walks; made and changed by the tree,
// read by the right panel one pair at a time, both under its lock.
struct QUILLON_API PollingList
{
    PollingList() { InitializeCriticalSection(&cs); }
    ~PollingList() { DeleteCriticalSection(&cs); }
    PollingList(const PollingList&) = delete;
    PollingList& operator=(const PollingList&) = delete;
    size_t size()
    {
        CScopedCS<CRITICAL_SECTION> hold(cs);
        return pairs.size();
    }
    // False when i is past the end.
    bool At(size_t i, std::pair<VehicleEntry*, int>* out)
    {
        CScopedCS<CRITICAL_SECTION> hold(cs);
        const bool ok = i < pairs.size();
        if (ok)
            *out = pairs[i];
        return ok;
    }

    std::vector<std::pair<VehicleEntry*, int>> pairs;
    CRITICAL_SECTION cs;
};

enum
{
    PANE_REQ_NONE = 0,
    PANE_REQ_START_LIVE = 1,
    PANE_REQ_STOP_LIVE = 2,
    PANE_REQ_START_RECORD = 6,
    PANE_REQ_STOP_RECORD = 7,
    PANE_REQ_QUERY_RECORDS = 32,
};

struct PaneRequest
{
    int nKind = PANE_REQ_NONE;
    std::string strPlate;
    std::string strDeviceCode;
    int nChannel = 0;
    int32_t nParam[5] = {0, 0, 0, 0, 0};   // kind 32 only
};
