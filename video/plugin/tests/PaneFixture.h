// Shared set-up of the tests that drive the video panes: a vehicle as the
// tree holds it, and the media folders the panes save into.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "DBQuillon.h"
#include "PluginFixture.h"
#include "TestSupport.h"
#include "UserSettings.h"
#include "VendorFixture.h"
#include "VideoState.h"
#include "bus/BusInfo.h"

namespace plugin_test {

// The vehicle record (device code and plate) and its tree entry with those
// channels. The record is never freed through the interface.
inline void FillVehicle(CBusInfo& bus, VehicleEntry& entry, const char* code, const char* plate,
                        const std::vector<int>& channels)
{
    tagBusBasicInfo info = {};
    strncpy(info.szVideoDeviceCode, code, sizeof(info.szVideoDeviceCode) - 1);
    strncpy(info.szBusBrand, plate, sizeof(info.szBusBrand) - 1);
    bus.CopyBusBasicInfo(&info);
    bus.AddRef();
    entry.pBus = &bus;
    entry.InitChannels(channels);
}

// Saves the user settings with snapshots going to dir\photo (101) and
// recordings to dir\video (102), beside the sets already in sets.
inline void SaveMediaFolders(const testsupport::TempDir& dir, CUserSetMap& sets)
{
    sets.Insert(101, MakeUserSet(101, -1, dir.file(L"photo")), nullptr);
    sets.Insert(102, MakeUserSet(102, -1, dir.file(L"video")), nullptr);
    CDBQuillon::m_pInstance->SaveUserSet(sets);
}

inline void SaveMediaFolders(const testsupport::TempDir& dir)
{
    CUserSetMap sets;
    SaveMediaFolders(dir, sets);
}

// The layout fixture with the Dahua stand-in's folder, its group file
// listing the test's devices.
class DahuaPaneTest : public LayoutTest
{
protected:
    explicit DahuaPaneTest(const char* groupXml) : sdk(L"DH"), m_group(groupXml) {}
    void SetUp() override
    {
        LayoutTest::SetUp();
        if (HasFatalFailure())
            return;
        sdk.WriteFile(L"dgroup.xml", m_group);
    }

    quillontest::VendorFolder sdk;

private:
    const char* m_group;
};

}  // namespace plugin_test
