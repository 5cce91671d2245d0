/*
 * Gives the video tab's shared settings their starting values and runs the life of a vehicle
 * entry. An entry is born with one reference, gets its channel states from InitChannels, loses its
 * borrowed pointers in Detach and deletes itself in the last Release. Detach and InitChannels
 * change the entry under its own lock.
 */
#include "module/VideoState.h"
int g_nViewMode = VIEW_MODE_LIVE;
int g_nOtherViewMode = VIEW_MODE_REMOTE_REPLAY;
int g_nGridSize = 2;
int g_nPollSeconds = 30;
int g_nProgressMs = 1000;
int g_nTreeWaitMs = 1000;
int g_nStreamRetryMs = 2000;
int g_nAfterStopMs = 1000;
int g_nLoadingFrameMs = 250;
BYTE g_bPolling = 0;
BYTE g_bGridFullScreen = 0;
SoundSource g_SoundSource = {nullptr, 0};
CUI_PopListWnd* g_pRemoteList = nullptr;
BYTE g_bVendorSdkLoaded = 0;

ChannelState MakeChannelState(int channel, CHMICtrlRelTreeNode* node)
{
    ChannelState s;
    s.nChannel = channel;
    s.pNode = node;
    s.bStarting = s.bLive = s.bRecording = s.bStopping = 0;
    s.nStreamType = 1;
    s.nSoundOff = 1;
    s.nTalkOff = 1;
    s.nTryCount = 0;
    return s;
}

VehicleEntry::VehicleEntry() : pBus(nullptr), pNode(nullptr), pDepNode(nullptr), nLiveCount(0), nRefs(1)
{
    InitializeCriticalSection(&cs);
}

VehicleEntry::~VehicleEntry() { DeleteCriticalSection(&cs); }

void VehicleEntry::Release()
{
    // The decrement's own result decides, so of two threads releasing at once only one sees 0 and
    // deletes.
    if (InterlockedDecrement(&nRefs) == 0)
        delete this;
}

void VehicleEntry::Detach()
{
    CScopedCS<CRITICAL_SECTION> hold(cs);
    pBus = nullptr;
    pNode = pDepNode = nullptr;
    for (ChannelState& s : channels)
        s.pNode = nullptr;
}

void VehicleEntry::InitChannels(const std::vector<int>& namedChannels)
{
    CScopedCS<CRITICAL_SECTION> hold(cs);
    // A repeated call starts over: the earlier states are lost.
    channels.clear();
    if (namedChannels.empty()) {
        for (int c = 1; c <= 4; ++c)
            channels.push_back(MakeChannelState(c, nullptr));
    } else {
        for (int c : namedChannels)
            channels.push_back(MakeChannelState(c, nullptr));
    }
}
