#include "HKVideo8590.h"
bool LoadHik8590Sdk() { return false; }
bool Hik8590PlatformLogin(CBaseVideoDevice*) { return false; }
CHKVideoDeviceVideo8590::CHKVideoDeviceVideo8590() {}
CHKVideoChannel8590::CHKVideoChannel8590() { m_nStreamType = 0; }
