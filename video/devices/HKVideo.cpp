#include "HKVideo.h"
bool LoadHikSdk() { return false; }
CHKVideoDeviceVideo::CHKVideoDeviceVideo() {}
CHKVideoChannel::CHKVideoChannel() { m_nStreamType = 1; }
