// Driver of the Hikvision PPV platform (device kind 1).
#pragma once
#include "BaseVideoDevice.h"

QUILLON_API bool LoadHikSdk();

class QUILLON_API CHKVideoDeviceVideo : public CBaseVideoDevice
{
public:
    CHKVideoDeviceVideo();
};

class QUILLON_API CHKVideoChannel : public CBaseVideoChannel
{
public:
    CHKVideoChannel();
};
