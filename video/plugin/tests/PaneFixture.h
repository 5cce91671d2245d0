// Shared set-up of the tests that drive the video panes: a vehicle as the
// tree holds it, and the media folders the panes save into.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DBQuillon.h"
#include "DeviceManager.h"
#include "ScopedCS.h"
#include "PluginFixture.h"
#include "TestSupport.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "module/UserSettings.h"
#include "VendorFixture.h"
#include "module/VideoState.h"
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

// A vehicle with a video device and its tree entry. The entry is shared as
// the tree shares it: a pane that still holds it when the vehicle goes keeps
// it, detached from the vehicle object.
struct Vehicle
{
    Vehicle(const char* code, const char* plate, const std::vector<int>& channels) : entry(*new VehicleEntry)
    {
        FillVehicle(bus, entry, code, plate, channels);
    }
    // A copy of the channel's state (all zero when the entry has none).
    ChannelState State(int channel)
    {
        CScopedCS<CRITICAL_SECTION> lock(entry.cs);
        ChannelState s = {};
        for (const ChannelState& c : entry.channels)
            if (c.nChannel == channel)
                s = c;
        return s;
    }
    ~Vehicle()
    {
        entry.Detach();
        entry.Release();
    }
    CBusInfo bus;
    VehicleEntry& entry;
};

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

// The playback toolbars read the position ten times a second while this
// lives (the product: once a second), so a test sees a playback's end and
// the move to the next one without waiting out the product's second.
struct FastProgress
{
    ScopedSetting m_progress{g_nProgressMs, 100};
};

// The live panes' workers wait kRetryMs between the tries of a start (the
// product: 2 s) and rest 0.1 s after a stop (1 s) while this lives: the
// stand-ins need no time to settle.
struct FastPaneWaits
{
    enum { kRetryMs = 400 };
    ScopedSetting m_retry{g_nStreamRetryMs, kRetryMs};
    ScopedSetting m_afterStop{g_nAfterStopMs, 100};
};

// The device layer kept busy, as a slow platform keeps it: a thread of its
// own holds the device manager's map lock from Hold() until Release() (or
// the end), so a pane's worker waits inside its next open or stop while the
// UI thread goes on.
class DeviceLayerHold
{
public:
    DeviceLayerHold() = default;
    ~DeviceLayerHold() { Release(); }
    DeviceLayerHold(const DeviceLayerHold&) = delete;
    DeviceLayerHold& operator=(const DeviceLayerHold&) = delete;
    bool Hold()
    {
        m_go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        return m_thread && WaitForSingleObject(m_held, 30000) == WAIT_OBJECT_0;
    }
    void Release()
    {
        if (!m_thread)
            return;
        SetEvent(m_go);
        testsupport::JoinThreadOrEnd(m_thread, 30000, "device layer hold");
        CloseHandle(m_thread);
        CloseHandle(m_go);
        CloseHandle(m_held);
        m_thread = nullptr;
    }

private:
    static DWORD WINAPI Run(void* p)
    {
        DeviceLayerHold* self = static_cast<DeviceLayerHold*>(p);
        CScopedCS<CRITICAL_SECTION> lock(GetDeviceManager().m_pMapLock);
        SetEvent(self->m_held);
        WaitForSingleObject(self->m_go, INFINITE);
        return 0;
    }
    HANDLE m_go = nullptr, m_held = nullptr, m_thread = nullptr;
};

// The layout fixture with the Dahua stand-in's folder, its group file
// listing the test's devices, and the right panel as the tests' host window.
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

    // The right panel (of left, when given) opened on page mode (L"Live",
    // L"Replay") as a shown popup.
    void OpenRight(CUI_LeftUIContainer* left, const wchar_t* mode)
    {
        right.reset(new CUI_RightUIContainer(left));
        RECT at = {0, 0, 0, 0};
        ASSERT_EQ(1, right->DoModalless(L"Tp_QuillonContainerRight", nullptr, mode, &at, WS_POPUP, 0));
        right->ShowWindow(SW_SHOW);
        host = right->GetSafeHwnd();
    }
    // Closes the panel and waits (bounded) until its window is gone.
    void CloseRight()
    {
        if (right && right->IsCreate()) {
            right->Destroy(0, 0);
            PumpUntil([&] { return !IsWindow(host); }, 10000);
        }
    }

    quillontest::VendorFolder sdk;
    testsupport::TempDir dir;
    std::unique_ptr<CUI_RightUIContainer> right;
    std::unique_ptr<BoxAnswerer> boxes;
    HWND host = nullptr;

private:
    const char* m_group;
};

}  // namespace plugin_test
