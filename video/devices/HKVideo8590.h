// Driver of the Hikvision standard-client platform (device kind 4).
#pragma once
#include "BaseVideoDevice.h"

QUILLON_API bool LoadHik8590Sdk();

class QUILLON_API CHKVideoDeviceVideo8590 : public CBaseVideoDevice
{
public:
    CHKVideoDeviceVideo8590();
};

class QUILLON_API CHKVideoChannel8590 : public CBaseVideoChannel
{
public:
    CHKVideoChannel8590();
};

// The one standard-client platform login of the process (kept by the device
// manager under its lock), made with the asking device's settings.
QUILLON_API bool Hik8590PlatformLogin(CBaseVideoDevice* device);
