// The user interface's vehicle: display states, picture names, tree icons,
// oil texts and the picture settings, driven through the vehicle getters.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "bus/BusInfo.h"
#include "common/CommonMethod.h"
#include "XApp.h"

namespace {

// Feeds the getters the analysis reads; -2 in a field means "the getter fails
// and leaves the caller's preset".
class FedBus : public CBusInfo
{
public:
    // The defaults describe a vehicle in service, on line, located and moving, with the drum at 0
    // and ignition value 2, so a case sets only what it examines.
    int service = 1, closed = 0, located = 1, stopped = 0, drum = 0, acc = 2;
    tagIDL_ExtendGPSPack ext;
    FedBus() { memset(&ext, 0, sizeof(ext)); }
    void Heading(int speed, int direction, bool locatedBit = true)
    {
        // Direction is in tenths of a degree, so 1000 is 100.0 degrees. The located bit is 0x80 of
        // the status byte.
        ext.stGPSPack.nSpeed = (short)speed;
        ext.stGPSPack.nDirection = (short)direction;
        ext.stGPSPack.byStatus = locatedBit ? 0x80 : 0;
    }
    // A failing getter returns before it writes, so the value the analysis put in its variable
    // beforehand decides the outcome. The other getters below that test for -2 follow the same
    // pattern.
    STDMETHOD(GetServiceStatus)(int* v) override { if (service == -2) return 1; *v = service; return 0; }
    STDMETHOD(IsClosed)(unsigned char* v) override { if (closed == -2) return 1; *v = (unsigned char)closed; return 0; }
    STDMETHOD(IsGPSLock)(unsigned char* v) override { if (located == -2) return 1; *v = (unsigned char)located; return 0; }
    STDMETHOD(IsStop)(unsigned char* v) override { if (stopped == -2) return 1; *v = (unsigned char)stopped; return 0; }
    STDMETHOD(GetTurnStatus)(int* v) override { if (drum == -2) return 1; *v = drum; return 0; }
    STDMETHOD(GetACCStatus)(int* v) override { if (acc == -2) return 1; *v = acc; return 0; }
    // Hands over the whole extension, which carries both the heading pack and the material weight
    // that the picture tests set.
    STDMETHOD(GetExtendData)(tagIDL_ExtendGPSPack* v) override { *v = ext; return 0; }
};

}  // namespace

TEST(BusInfoStatus, DecisionTable)
{
    // The rows follow the order of the decisions: service status, then closed, then located, then
    // stopped. Service codes 1, 3 and 4 pass on to the closed check, while 0 and 2 settle the
    // state at once. For a stopped vehicle drum values 1 and 2 win over the ignition, which only
    // decides for 0 and 3. Drum 2 has a state of its own when stopped but gives the plain running
    // state when moving.
    struct Case { int service, closed, located, stopped, drum, acc; EM_CAR_SHOW_STATUS expected; } cases[] = {
        {7, 0, 1, 0, 0, 0, CAR_SHOW_OTHER},
        {-2, 0, 1, 0, 0, 0, CAR_SHOW_OTHER},          // failing getter: preset -1
        {0, 0, 1, 0, 0, 0, CAR_SHOW_OUT_OF_SERVICE},
        {2, 0, 1, 0, 0, 0, CAR_SHOW_SERVICE_STATUS2},
        {3, 1, 1, 0, 0, 0, CAR_SHOW_OFFLINE},
        {4, 2, 1, 0, 0, 0, CAR_SHOW_DORMANT},
        {1, 5, 1, 0, 0, 0, CAR_SHOW_OTHER},
        {1, -2, 1, 0, 0, 0, CAR_SHOW_OTHER},          // preset 255
        {1, 0, 0, 0, 0, 0, CAR_SHOW_UNLOCATED},
        {1, 0, -2, 0, 0, 0, CAR_SHOW_OTHER},
        {1, 0, 1, 0, 1, 0, CAR_SHOW_RUN_FORWARD},
        {1, 0, 1, 0, 3, 0, CAR_SHOW_RUN_DRUM3},
        {1, 0, 1, 0, 2, 0, CAR_SHOW_RUN},
        {1, 0, 1, 1, 1, 0, CAR_SHOW_STOP_FORWARD},
        {1, 0, 1, 1, 2, 0, CAR_SHOW_STOP_REVERSAL},
        {1, 0, 1, 1, 0, 1, CAR_SHOW_STOP_ACC_ON},
        {1, 0, 1, 1, 3, 2, CAR_SHOW_STOP_ACC_OFF},
        {1, 0, 1, 1, 0, -2, CAR_SHOW_STOP_ACC_OFF},   // preset 0
        {1, 0, 1, -2, 0, 0, CAR_SHOW_OTHER},
    };
    for (const Case& c : cases)
    {
        // A new vehicle for each row, so no earlier status is carried into the next case.
        FedBus bus;
        bus.service = c.service; bus.closed = c.closed; bus.located = c.located;
        bus.stopped = c.stopped; bus.drum = c.drum; bus.acc = c.acc;
        EXPECT_EQ(c.expected, bus.AnalyzeBusStatus())
            << c.service << " " << c.closed << " " << c.located << " " << c.stopped << " " << c.drum;
    }
}

TEST(BusInfoStatus, PreviousFollowsCurrent)
{
    FedBus bus;
    EXPECT_EQ(CAR_SHOW_NOT_ANALYSED, bus.GetBusPrevStatus());
    bus.service = 0;
    EXPECT_EQ(CAR_SHOW_OUT_OF_SERVICE, bus.GetBusStatus());   // analyses on first use
    // After the first analysis the previous status equals the current one; the not-analysed value
    // does not remain as a previous status.
    EXPECT_EQ(CAR_SHOW_OUT_OF_SERVICE, bus.GetBusPrevStatus());
    bus.service = 2;
    // The getter returns the stored status even though the service code has changed to 2; only an
    // explicit analysis picks up the new input.
    EXPECT_EQ(CAR_SHOW_OUT_OF_SERVICE, bus.GetBusStatus());   // no second analysis
    // This second analysis moves the old current status into the previous one before storing the
    // new one, which the next check relies on.
    EXPECT_EQ(CAR_SHOW_SERVICE_STATUS2, bus.AnalyzeBusStatus());
    EXPECT_EQ(CAR_SHOW_OUT_OF_SERVICE, bus.GetBusPrevStatus());
}

TEST(BusInfoPicture, NamesFromStateDirectionAndDrum)
{
    // A heading falls into one of sixteen sectors of 22.5 degrees: 2475 is 247.5 / 22.5 = 11,
    // named West, and 1574 is 6.99, so sector 6, named EastSouth. North lies on both sides of
    // zero, as sectors 15 and 0 show. The stopped field stays 0 in every row, so the Stop names at
    // speed 70 come from the speed in the pack and not from IsStop.
    struct Case { int service, closed, located, speed, direction, drum, acc; const char* expected; } cases[] = {
        {1, 0, 1, 200, 1000, 0, 2, "Run_East_Free.png"},
        {1, 0, 1, 200, 1000, 2, 2, "Run_East_Free_Reversal.png"},
        {1, 0, 1, 200, 1000, 1, 2, "Run_East_Free_Forward.png"},
        {1, 0, 1, 70, 1000, 0, 1, "Stop_Free_On.png"},            // 70 counts as stopped
        {1, 0, 1, 70, 1000, 0, 2, "Stop_Free_Off.png"},
        {1, 0, 1, 70, 1000, 2, 1, "Stop_Free_Reversal.png"},
        {1, 0, 1, 200, 2475, 0, 2, "Run_West_Free.png"},         // 247.5 degrees: sector 11
        {1, 0, 1, 200, 3375, 0, 2, "Run_North_Free.png"},        // 337.5: sector 15
        {1, 0, 1, 200, 0, 0, 2, "Run_North_Free.png"},
        {1, 0, 1, 200, 225, 0, 2, "Run_EastNorth_Free.png"},
        {1, 0, 1, 200, 1800, 0, 2, "Run_South_Free.png"},
        {1, 0, 1, 200, 1574, 0, 2, "Run_EastSouth_Free.png"},
        {1, 0, 1, 200, 2250, 0, 2, "Run_WestSouth_Free.png"},
        {1, 0, 1, 200, 3000, 0, 2, "Run_WestNorth_Free.png"},
        {1, 1, 1, 200, 1000, 1, 2, "Off_Free.png"},              // off line drops the drum too
        {1, 0, 0, 200, 1000, 0, 2, "Unlock_Free_Off.png"},
        {0, 0, 1, 200, 1000, 0, 2, "Bus_OutOfService.png"},
        {2, 0, 1, 200, 1000, 0, 2, "BUS_STATUS2.png"},
        {3, 2, 1, 200, 1000, 0, 2, "BUS_STATUS5.png"},
        {7, 0, 1, 200, 1000, 0, 2, "Run_East_Free.png"},         // no early picture for other codes
        {-2, 2, 1, 70, 0, 0, 1, "Stop_Free_On.png"},
    };
    for (const Case& c : cases)
    {
        FedBus bus;
        bus.service = c.service; bus.closed = c.closed; bus.located = c.located;
        bus.drum = c.drum; bus.acc = c.acc;
        bus.Heading(c.speed, c.direction);
        // Null settings leave the picture group at 0, which selects the ordinary picture names.
        EXPECT_EQ(c.expected, bus.AnalyzeBusPic(nullptr)) << c.direction;
    }
}

TEST(BusInfoPicture, MixerTruckMaterialStates)
{
    // The limits are tested on both sides: 5.0 still gets the BuZu picture and 5.1 the ChongZu
    // one, while zero and below share YongWan. NaN compares false with every number, so its row
    // pins the branch it falls through to. The last row shows that an off-line vehicle gets its
    // own picture whatever the material.
    struct Case { double material; int closed; const char* expected; } cases[] = {
        {5.0, 0, "SJG_YuLiaoBuZu.png"},
        {5.1, 0, "SJG_YuLiaoChongZu.png"},
        {0.0, 0, "SJG_YuLiaoYongWan.png"},
        {-1.0, 0, "SJG_YuLiaoYongWan.png"},
        {std::numeric_limits<double>::quiet_NaN(), 0, "SJG_YuLiaoBuZu.png"},
        {3.0, 1, "SJG_Off.png"},
    };
    // Empty settings are enough here, because type code 101 gives group 4 without any stored
    // value; what matters is that the pointer is not null.
    CSystemSettingData settings;
    for (const Case& c : cases)
    {
        FedBus bus;
        bus.GetOriginBusBasicInfo()->nBusType = 101;
        bus.closed = c.closed;
        bus.ext.dbWeight = c.material;
        EXPECT_EQ(c.expected, bus.AnalyzeBusPic(&settings)) << c.material;
        // Without settings the group stays 0: ordinary pictures.
        EXPECT_EQ(c.closed ? "Off_Free.png" : "Stop_Free_Off.png", bus.AnalyzeBusPic(nullptr));
    }
}

TEST(BusInfoPicture, TreeIconPath)
{
    CSystemSettingData settings;
    FedBus bus;
    bus.GetOriginBusBasicInfo()->nBusType = 101;
    // The returned name is dropped on purpose: the analysis also stores it in the vehicle, and the
    // path below is built from that stored name.
    bus.AnalyzeBusPic(&settings);
    // Folder 4 is the picture group of the mixer truck, and the zeroed material weight gives the
    // YongWan name.
    EXPECT_EQ("\\Layout\\Images\\TreeIcon\\BusRun\\4\\SJG_YuLiaoYongWan.png", bus.GetTreePicRelativePath(&settings));
    // Closed changes without a new analysis, so the file name stays the same while the folder
    // turns to Common: the folder is chosen when the path is asked for.
    bus.closed = 2;
    EXPECT_EQ("\\Layout\\Images\\TreeIcon\\Common\\SJG_YuLiaoYongWan.png", bus.GetTreePicRelativePath(&settings));
    FedBus plain;
    plain.service = 0;
    plain.AnalyzeBusPic(nullptr);
    EXPECT_EQ("\\Layout\\Images\\TreeIcon\\Common\\Bus_OutOfService.png", plain.GetTreePicRelativePath(nullptr));
}

TEST(BusInfoType, CodesAndSignExtension)
{
    // Code 24 lies between 23 and 30 yet gives the default type, so the 20S codes are separate
    // values and not one range. The -1 row checks that the short keeps its sign when widened to
    // int and does not become 65535.
    struct Case { short code; EM_BUS_TYPE type; } cases[] = {
        {20, EM_BUS_TYPE_20S}, {21, EM_BUS_TYPE_20S}, {22, EM_BUS_TYPE_20S}, {23, EM_BUS_TYPE_20S},
        {30, EM_BUS_TYPE_20S}, {24, EM_BUS_TYPE_DEFAULT}, {101, EM_BUS_TYPE_MIXER}, {102, EM_BUS_TYPE_102},
        {103, EM_BUS_TYPE_103}, {0, EM_BUS_TYPE_DEFAULT}, {-1, EM_BUS_TYPE_DEFAULT},
    };
    for (const Case& c : cases)
    {
        CBusInfo bus;
        bus.GetOriginBusBasicInfo()->nBusType = c.code;
        EXPECT_EQ(c.type, bus.GetBusType()) << c.code;
        EXPECT_EQ((int)c.code, bus.GetBusTypeID());
    }
}

namespace {
// The shell's main application object with the texts these tests read; the
// integration layer has no layout of its own, so its lookups land there.
class MainLang
{
public:
    MainLang()
    {
        // COM is started before the application object is made, and the destructor undoes the two
        // in reverse order.
        CoInitialize(nullptr);
        XApp::InitInstance();
        const std::wstring layout = dir_.file(L"Layout.xml"), lang = dir_.file(L"Lang.xml");
        // Both files must exist before LoadFile reads them. The layout is an empty root, since
        // only the texts are needed.
        testsupport::WriteFileBytes(layout, "<Layout/>");
        testsupport::WriteFileBytes(lang, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TEXT>"
                                          "<res keyname=\"Msg_YLInvalid\" value=\"invalid\"/>"
                                          "<res keyname=\"Brand_Color_3\" value=\"Red\"/></TEXT>");
        XApp::GetInstance(nullptr)->LoadFile(layout.c_str(), lang.c_str());
    }
    ~MainLang()
    {
        // The directory member is destroyed after this body has run, so the files outlast the
        // application object that loaded them.
        XApp::DeleteInstance();
        CoUninitialize();
    }

private:
    testsupport::TempDir dir_;
};

// Oil rate fed directly, as the pack decoding already has its own tests.
class OilBus : public CBusInfo
{
public:
    double rate = 0; int kind = 0; HRESULT answer = 0;
    STDMETHOD(GetOilRate)(double* v, int* k) override { *v = rate; *k = kind; return answer; }
    // Allocates a new string on each call; the caller owns it and frees it, as
    // CCommonMethod::GetBusBrand does.
    STDMETHOD(GetBusBrand)(BSTR* text) override { *text = SysAllocString(L"A1"); return 0; }
};
}  // namespace

TEST(BusInfoOil, TextsByKindAndTank)
{
    MainLang lang;
    // Kind 1 is a share of the tank: 0.5 of volume 200 with factor 1000 gives 100.0L, but a zero
    // volume or factor leaves a percentage. Kind 2 is already in litres. A zero rate, NaN or
    // another kind gives the invalid text, and the value column shows that the raw rate is still
    // returned with it.
    struct Case { double rate; int kind; int volume; int factor; const wchar_t* text; double value; } cases[] = {
        {0.5, 1, 0, 0, L"50.0%", 0.5},
        {0.5, 1, 200, 1000, L"100.0L", 100.0},
        {0.5, 1, 200, 0, L"50.0%", 0.5},
        {12.3, 2, 0, 0, L"12.3L", 12.3},
        {0.0, 1, 200, 1000, L"invalid", 0.0},
        {std::nan(""), 2, 0, 0, L"invalid", std::nan("")},
        {0.4, 3, 0, 0, L"invalid", 0.4},
    };
    for (const Case& c : cases)
    {
        OilBus bus;
        // A non-zero answer shows that the getter's result is passed through unchanged and that
        // the outputs are filled all the same.
        bus.rate = c.rate; bus.kind = c.kind; bus.answer = 5;
        bus.GetOriginBusBasicInfo()->nOilTankVolume = c.volume;
        bus.GetOriginBusBasicInfo()->wOilFactor = (unsigned short)c.factor;
        // The outputs start with values no row expects, so one that was left unwritten would fail
        // the checks.
        int kind = -1; double value = -1; std::wstring text = L"old";
        EXPECT_EQ(5, bus.GetOilValue(kind, value, text));
        EXPECT_EQ(c.text, text);
        EXPECT_EQ(c.kind, kind);
        // NaN is not equal to itself, so that row needs its own check.
        if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(value));
        else EXPECT_DOUBLE_EQ(c.value, value);
    }
}

TEST(BusInfoMembers, FlagsTrackAndCopies)
{
    CBusInfo bus;
    EXPECT_EQ(-1, bus.GetTerminalVersion());
    EXPECT_EQ(0, bus.IsUseGetPosition());
    bus.SetVideoMonitorGetPositionFlag(true);
    EXPECT_EQ(1, bus.IsUseGetPosition());
    EXPECT_EQ(1, bus.IsVideoMonitorUseGetPosition());
    bus.SetVideoMonitorGetPositionFlag(false);
    bus.SetMapMonitorGetPositionFlag(true);
    // The general flag is set when either monitor's flag is; here the map's alone keeps it at 1
    // while the video getter reports 0.
    EXPECT_EQ(1, bus.IsUseGetPosition());
    EXPECT_EQ(0, bus.IsVideoMonitorUseGetPosition());

    EXPECT_EQ(0, bus.IsUseDrawTrack());
    // Any non-zero value is stored as 1. This matters to the toggle below: 7 XOR 1 would be 6 and
    // still count as on, whereas 1 XOR 1 is 0.
    bus.SetDrawTrackStatus(7);
    EXPECT_EQ(1, bus.GetOriginBusBasicInfo()->byDrawTrack);
    bus.AutoXorDrawTrackStatus();
    EXPECT_EQ(0, bus.IsUseDrawTrack());

    // The getter hands out the vector itself, so the caller holds the track lock while changing
    // it.
    bus.Lock();
    bus.GetBusTrackVector().resize(3);
    bus.UnLock();
    bus.SetBusTrackIndex(2);
    bus.SetEWayBill("WB-1");
    bus.SetTerminalVersion(9);
    RFCAlarm::CAlarmInfo alarm;
    alarm.F2 = "a";
    bus.GetAlarmInfoMap()->Insert("k1", alarm, nullptr);

    // Copying takes the tracks, index, texts and alarms but gives the new object locks of its own;
    // sharing one would tie two vehicles together and leave both destructors with the same lock.
    CBusInfo copy(bus);
    EXPECT_EQ(3u, copy.GetBusTrackVector().size());
    EXPECT_EQ(2, copy.GetBusTrackIndex());
    EXPECT_EQ("WB-1", copy.GetEWayBill());
    EXPECT_EQ(9, copy.GetTerminalVersion());
    EXPECT_EQ(1, copy.GetAlarmInfoMap()->Size());
    EXPECT_NE(copy.GetAlarmInfoMap()->m_pCriticalSection, bus.GetAlarmInfoMap()->m_pCriticalSection);
    // Each object has its own track lock: holding the copy's does not block the original's on another thread.
    copy.Lock();
    struct Worker { static DWORD WINAPI Run(void* p) { static_cast<CBusInfo*>(p)->ClearBusTrack(); return 0; } };
    // A second thread is needed because a critical section is recursive: on this thread the call
    // would succeed even if both vehicles shared one lock.
    HANDLE worker = CreateThread(NULL, 0, &Worker::Run, &bus, 0, NULL);
    // The time limit turns a shared lock into a failed check instead of a test that never ends.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker, 10000));
    CloseHandle(worker);
    copy.UnLock();
    EXPECT_EQ(0u, bus.GetBusTrackVector().size());
    // Clearing also resets the index from 2 to 0, since it would otherwise point past the empty
    // vector.
    EXPECT_EQ(0, bus.GetBusTrackIndex());

    CBusInfo assigned;
    CRITICAL_SECTION* ownLock = assigned.GetAlarmInfoMap()->m_pCriticalSection;
    assigned = copy;
    // Assignment replaces the alarms but keeps the target's own lock, which other threads may
    // already be using.
    EXPECT_EQ(ownLock, assigned.GetAlarmInfoMap()->m_pCriticalSection);
    // The three tracks are still there although the original was cleared, so the copy shares no
    // storage with it.
    EXPECT_EQ(3u, assigned.GetBusTrackVector().size());
    EXPECT_EQ(1, assigned.IsUseGetPosition());
}

TEST(CommonMethod, TimerIdsFromTwoThousandOne)
{
    // The counter is shared by the process, so it is set back here to make the ids independent of
    // tests that ran earlier.
    CCommonMethod::m_nTimerID = 2000;
    EXPECT_EQ(2001, CCommonMethod::GetTimerID());
    EXPECT_EQ(2002, CCommonMethod::GetTimerID());
    EXPECT_EQ(2002, CCommonMethod::m_nTimerID);
}

TEST(CommonMethod, PictureSettings)
{
    CSystemSettingData empty;
    EXPECT_EQ(-1, empty.GetSYSSetValue(SYSSET_BUSPIC_SIZE));
    CBusInfo plain, mixer;
    mixer.GetOriginBusBasicInfo()->nBusType = 101;
    {
        tagSYSSetting_BusPicInfo info;
        EXPECT_EQ(0, CCommonMethod::GetBusPicInfo(&plain, &empty, info));
        EXPECT_EQ(0, info.nGroup);
        EXPECT_EQ("16-16", info.strSize);
        tagSYSSetting_BusPicInfo mix;
        CCommonMethod::GetBusPicInfo(&mixer, &empty, mix);
        EXPECT_EQ(4, mix.nGroup);
    }
    CSystemSettingData settings;
    // The sizes are chosen by index: the type size set to 2 selects "32-32" for the mixer truck,
    // and the ordinary size set to 1 selects "24-24" for the plain vehicle.
    settings.m_vecText = {L"16-16", L"24-24", L"32-32"};
    bool inserted = false;
    settings.m_mapSysSetting.Insert(SYSSET_BUSPIC_TYPE_SIZE, 2, &inserted);
    settings.m_mapSysSetting.Insert(SYSSET_BUSPIC_SIZE, 1, &inserted);
    {
        tagSYSSetting_BusPicInfo info;
        CCommonMethod::GetBusPicInfo(&plain, &settings, info);
        EXPECT_EQ("24-24", info.strSize);
        tagSYSSetting_BusPicInfo mix;
        CCommonMethod::GetBusPicInfo(&mixer, &settings, mix);
        EXPECT_EQ("32-32", mix.strSize);
    }
    // From here the group is the vehicle type and the size comes from the type setting for every
    // vehicle, not just mixers.
    settings.m_mapSysSetting.Insert(SYSSET_BUSPIC_GROUP_BY_TYPE, 1, &inserted);
    settings.m_mapSysSetting.Insert(SYSSET_BUSPIC_NO_TASK, 1, &inserted);
    {
        tagSYSSetting_BusPicInfo info;
        // Starts at a non-zero value so that the clearing by the no-task setting can be seen.
        info.nTask = 5;
        CCommonMethod::GetBusPicInfo(nullptr, &settings, info);
        EXPECT_EQ(1, info.nGroup);            // no vehicle: type 1
        EXPECT_EQ("32-32", info.strSize);
        EXPECT_EQ(0, info.nTask);
    }
    // The stored index is still 2 but the list now holds 0 and 1 only, so the size keeps the
    // preset of the new info object.
    settings.m_vecText.resize(2);   // index 2 no longer inside the list
    {
        tagSYSSetting_BusPicInfo info;
        CCommonMethod::GetBusPicInfo(&mixer, &settings, info);
        EXPECT_EQ(4, info.nGroup);
        EXPECT_EQ("16-16", info.strSize);
    }
    // The copy carries the stored values but must have a critical section of its own.
    CSystemSettingData copy(settings);
    EXPECT_EQ(1, copy.GetSYSSetValue(SYSSET_BUSPIC_GROUP_BY_TYPE));
    EXPECT_NE(copy.m_mapSysSetting.m_pCriticalSection, settings.m_mapSysSetting.m_pCriticalSection);

    // Two alarms set the alarm flag even without settings (result 1).
    RFCAlarm::CAlarmInfo alarm;
    plain.GetAlarmInfoMap()->Insert("a", alarm, nullptr);
    plain.GetAlarmInfoMap()->Insert("b", alarm, nullptr);
    tagSYSSetting_BusPicInfo info;
    EXPECT_EQ(1, CCommonMethod::GetBusPicInfo(&plain, nullptr, info));
    EXPECT_EQ(1, info.nAlarm);
    // A vehicle that is not the user interface's has no alarm map.
    CBaseBusInfo base;
    tagSYSSetting_BusPicInfo baseInfo;
    // The base object fails the cast to CBusInfo, so its alarm map is never asked for and the flag
    // keeps its preset 0.
    EXPECT_EQ(1, CCommonMethod::GetBusPicInfo(&base, nullptr, baseInfo));
    EXPECT_EQ(0, baseInfo.nAlarm);
}

TEST(CommonMethod, BrandWithColour)
{
    MainLang lang;
    OilBus bus;
    // Only the brand and oil getters are overridden; the colour is read from the record of the
    // vehicle itself.
    bus.GetOriginBusBasicInfo()->byBrandColor = 3;
    std::wstring text = L"old";
    CCommonMethod::GetBusBrand(&bus, text);
    EXPECT_EQ(L"A1", text);   // colours off by default
    CCommonMethod::SetShowBusColor(true);
    CCommonMethod::GetBusBrand(&bus, text);
    EXPECT_EQ(L"A1(Red)", text);
    bus.GetOriginBusBasicInfo()->byBrandColor = 4;   // no text for this colour
    CCommonMethod::GetBusBrand(&bus, text);
    EXPECT_EQ(L"A1", text);
    // A null vehicle still clears the text, so a caller never keeps the brand of the vehicle
    // before.
    CCommonMethod::GetBusBrand(nullptr, text);
    EXPECT_EQ(L"", text);
    // The switch is static and would stay on for later tests that expect plain brands.
    CCommonMethod::SetShowBusColor(false);
}

TEST(CommonMethod, AdjustDialogPosition)
{
    RECT bound = {0, 0, 500, 400};
    // In the first row the width is 100, so the left edge goes from 410 to 310. In the second the
    // width is 460 and 50 - 460 = -410 lies outside the bound, so the dialog stays put. In the
    // fourth the height is 100 and the top moves from 350 to 250.
    struct Case { RECT in; RECT out; } cases[] = {
        {{410, 10, 510, 110}, {310, 10, 410, 110}},     // past the right edge, room on the left
        {{50, 10, 510, 110}, {50, 10, 510, 110}},       // no room on either side
        {{-20, 10, 80, 110}, {-20, 10, 80, 110}},       // fits horizontally (right edge inside)
        {{10, 350, 110, 450}, {10, 250, 110, 350}},     // past the bottom, room above
        {{10, 10, 110, 110}, {10, 10, 110, 110}},       // fits
    };
    for (const Case& c : cases)
    {
        RECT r = c.in;
        CCommonMethod::AdjustDlgPosition(bound, r);
        EXPECT_TRUE(EqualRect(&r, &c.out)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    EXPECT_EQ(0, CCommonMethod::IsHasTask(nullptr));
}

namespace {
// A table in another DLL reaches an imported function through its import
// thunk (jmp [__imp_x]); follow such jumps to the function itself.
const void* ThroughThunks(const void* code)
{
    // At most three jumps are followed, which bounds the walk should the jumps form a loop.
    for (int hop = 0; hop < 3; ++hop)
    {
        const unsigned char* p = static_cast<const unsigned char*>(code);
        // FF 25 jumps through a pointer: the operand is the address of the import slot, and the
        // slot holds the function, hence two reads. Taking the operand as an absolute address
        // holds for 32-bit x86 code only.
        if (p[0] == 0xFF && p[1] == 0x25)
            code = **reinterpret_cast<void* const* const*>(p + 2);
        else if (p[0] == 0xE9)
            code = p + 5 + *reinterpret_cast<const int*>(p + 1);
        else
            break;
    }
    return code;
}
}  // namespace

// The vehicle keeps the server link's table of virtual operations: the three of
// IUnknown and the 49 of IBusInfo point at CBaseBusInfo's own functions.
TEST(BusInfoLayout, InterfaceSlotsAreTheBaseOnes)
{
    CBusInfo ui;
    CBaseBusInfo base;
    // The first word of an object with virtual functions points at its table. Casting to IBusInfo
    // first selects the table that interface callers use.
    void** uiTable = *reinterpret_cast<void***>(static_cast<IBusInfo*>(&ui));
    void** baseTable = *reinterpret_cast<void***>(static_cast<IBusInfo*>(&base));
    // Slots 0 to 51 are compared after following the jumps, because two tables may reach one
    // function through different thunks. An override of an interface operation in CBusInfo would
    // show up here as a differing slot.
    for (int slot = 0; slot < 3 + 49; ++slot)
        EXPECT_EQ(ThroughThunks(baseTable[slot]), ThroughThunks(uiTable[slot])) << slot;
    IBusInfo* asInterface = &ui;
    const tagBusBasicInfo* basic = nullptr;
    ui.GetOriginBusBasicInfo()->nBusType = 101;
    // The base function, called through the interface, must still find the record that was changed
    // through the derived class.
    EXPECT_EQ(0, asInterface->GetBusBasicInfo_P(&basic));
    EXPECT_EQ(101, basic->nBusType);
}

// A plain vehicle fed the way the session feeds it: a pack just arrived.
TEST(BusInfoLive, PackFromTheSessionDrivesStateAndPicture)
{
    // No pack was ever given to this vehicle, so it counts as off line although its service status
    // is 1.
    CBusInfo never;
    never.GetOriginBusBasicInfo()->nServiceStatus = 1;
    EXPECT_EQ(CAR_SHOW_OFFLINE, never.AnalyzeBusStatus());   // never reported: silent
    EXPECT_EQ("Off_Free.png", never.AnalyzeBusPic(nullptr));

    CBusInfo bus;
    bus.GetOriginBusBasicInfo()->nServiceStatus = 1;
    tagGPSDataPack pack;
    memset(&pack, 0, sizeof(pack));
    pack.byStatus = 0x80;
    pack.nSpeed = 200;
    pack.nDirection = 1000;
    pack.byGPSTime[0] = 26; pack.byGPSTime[1] = 12; pack.byGPSTime[2] = 14;
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The current local time goes in with the pack so that the vehicle counts as having just
    // reported; without this call it would be off line like the one above.
    bus.UpdateGPSPack(pack, now);
    bus.GetExtendGPSPack()->stGPSPack = pack;   // the decoder keeps the pack in the extension too
    EXPECT_EQ(CAR_SHOW_RUN, bus.AnalyzeBusStatus());
    EXPECT_EQ("Run_East_Free.png", bus.AnalyzeBusPic(nullptr));
    // Null settings give group 0, which becomes the folder name, and a running vehicle is not sent
    // to the Common folder.
    EXPECT_EQ("\\Layout\\Images\\TreeIcon\\BusRun\\0\\Run_East_Free.png", bus.GetTreePicRelativePath(nullptr));

    pack.nSpeed = 0;
    // Bit 0 is the ignition and the drum value starts at bit 2, so the byte is 1 + 8 = 9. The drum
    // outranks the ignition for a stopped vehicle, hence Reversal and not On.
    pack.byInStatus1 = 0x1 | (2 << 2);   // ignition on, drum reversing
    bus.UpdateGPSPack(pack, now);
    bus.GetExtendGPSPack()->stGPSPack = pack;
    EXPECT_EQ(CAR_SHOW_STOP_REVERSAL, bus.AnalyzeBusStatus());
    // The first analysis of this vehicle gave the running state, and the second one pushed it into
    // the previous status.
    EXPECT_EQ(CAR_SHOW_RUN, bus.GetBusPrevStatus());
    EXPECT_EQ("Stop_Free_Reversal.png", bus.AnalyzeBusPic(nullptr));
}
