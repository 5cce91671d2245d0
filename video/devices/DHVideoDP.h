// Driver of the Dahua platform (device kind 3) over DPSDK_Core, DPSDK_Ext and
// the dhplay player: its loader and device here, its channel in
// DHVideoDPChannel.h (included for the driver's users).
#pragma once
#include "BaseVideoDevice.h"
#include "DHVideoDPChannel.h"

// Loads the Dahua libraries once (live container creation) and creates the
// platform handle; false when the handle cannot be created.
QUILLON_API bool LoadDahuaSdk();

class QUILLON_API CDHVideoDPDeviceVideo : public CBaseVideoDevice
{
public:
    CDHVideoDPDeviceVideo();
    bool Login() override;
    bool Logout() override;
    std::list<std::string> GetDeviceInfo() override;
    bool IsOnline() override;
    int GetLoginHandle() override { return -1; }

    static const int kCameraSlots = 32;
    std::string m_strCameraIds[kCameraSlots];   // index = channel - 1
    std::string m_strDahuaDeviceId;

private:
    bool LoadDeviceList();
};
