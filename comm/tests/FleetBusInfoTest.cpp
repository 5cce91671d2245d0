// The vehicle object: getter rules, GPS-pack storing, texts, SIM ids, the
// interface's identity and reference counts.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <ctime>
#include <string>

#include "fleet/BaseBusInfo.h"
#include "fleet/BaseDepartmentInfo.h"
#include "fleet/BaseUserInfo.h"
#include "fleet/FleetText.h"

namespace {

// Takes over the string and frees it, so each BSTR may be passed in only once. A null pointer
// becomes "<null>", which lets a test tell a missing string from an empty one.
std::wstring TakeBstr(BSTR text)
{
    std::wstring out = text ? std::wstring(text, SysStringLen(text)) : std::wstring(L"<null>");
    SysFreeString(text);
    return out;
}

void MarkReportedNow(CBaseBusInfo& bus)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Copies the bytes of a SYSTEMTIME over the vehicle's own time record, so the two types must
    // keep the same layout.
    memcpy(&bus.m_tmLastData, &now, sizeof(now));
}

// Fields not given as arguments are zero. The GPS time is fixed at 2 January 2026, 03:04, with the
// year stored as 26 and only the seconds chosen by the caller. Speed is in tenths, so 500 means
// 50.0 km/h.
tagGPSDataPack Pack(bool located, int lon, int lat, short speed, unsigned char in1, unsigned char second)
{
    tagGPSDataPack p;
    memset(&p, 0, sizeof(p));
    p.byStatus = located ? GPS_STATUS_LOCATED : 0;
    p.nLongitude = lon;
    p.nLatitude = lat;
    p.nSpeed = speed;
    p.byInStatus1 = in1;
    unsigned char time[6] = {26, 1, 2, 3, 4, second};
    memcpy(p.byGPSTime, time, 6);
    return p;
}

}  // namespace

TEST(FleetBusInfo, RecordsHaveTheirFixedSizes)
{
    // These records are handled as raw bytes, so a new field or a changed packing alters their
    // layout for every user. The sizes catch that here.
    EXPECT_EQ(43u, sizeof(tagGPSDataPack));
    EXPECT_EQ(263u, sizeof(tagBusBasicInfo));
    EXPECT_EQ(1715u, sizeof(tagIDL_ExtendGPSPack));
    EXPECT_EQ(112u, sizeof(tagVideoChannelInfo));
    EXPECT_EQ(257u, sizeof(tagDepartmentInfo));
    EXPECT_EQ(116u, sizeof(tagUserBasicinfo));
    EXPECT_EQ(914u, sizeof(tagMenuRight));
    EXPECT_EQ(304u, sizeof(tagMenuOpt));
}

TEST(FleetBusInfo, NeverReportedVehicle)
{
    CBaseBusInfo bus;
    // Starts with a value no getter should return, so the checks also prove that the output was
    // written.
    unsigned char b = 0xEE;
    EXPECT_EQ(0, bus.IsStop(&b));
    EXPECT_EQ(1, b);
    EXPECT_EQ(0, bus.IsGPSLock(&b));
    EXPECT_EQ(0, b);
    EXPECT_EQ(0, bus.IsClosed(&b));
    EXPECT_EQ(1, b);   // an all-zero time counts as silent
    int turn = -1;
    EXPECT_EQ(0, bus.GetTurnStatus(&turn));
    EXPECT_EQ(3, turn);
    double value = 9;
    int kind = 9;
    // Result 1 means that there is no valid oil value, yet both outputs are still written with
    // zeros. The text getter below likewise returns 1 but hands out an empty string that the
    // caller has to free.
    EXPECT_EQ(1, bus.GetOilRate(&value, &kind));
    EXPECT_EQ(0, kind);
    EXPECT_EQ(0.0, value);
    BSTR text = nullptr;
    EXPECT_EQ(1, bus.GetShowOilRate(&text));
    EXPECT_EQ(L"", TakeBstr(text));
    int acc = 77;
    EXPECT_EQ(0, bus.GetACCStatus(&acc));
    EXPECT_EQ(77, acc);   // no ACC change time known: left alone
    int seconds = 0;
    EXPECT_EQ(0, bus.GetClosedTotalTime(&seconds));
    // Consistent with the closed state above: a vehicle counts as silent after 1800 seconds.
    EXPECT_GT(seconds, 1800);
}

TEST(FleetBusInfo, ClosedStateAndTurnStatus)
{
    CBaseBusInfo bus;
    MarkReportedNow(bus);
    unsigned char closed = 9;
    bus.IsClosed(&closed);
    EXPECT_EQ(0, closed);

    int turn = -1;
    // Puts the value 2 into the turn bits of the status byte, the source used as long as no
    // decoded turn item is present.
    bus.m_stLastGPSPack.byInStatus1 = 2 << GPS_IN1_TURN_SHIFT;
    bus.GetTurnStatus(&turn);
    EXPECT_EQ(2, turn);
    bus.m_stCurExtend.stTurnData.byFlag = 1;   // the decoded turn item wins
    bus.m_stCurExtend.stTurnData.byTurnState = 1;
    bus.GetTurnStatus(&turn);
    EXPECT_EQ(1, turn);

    // Silent for more than 1800 s.
    __int64 old = _time64(NULL) - 1900;
    // 1900 seconds lie clearly beyond the limit of 1800. The time is split into local fields by
    // hand, where tm_year counts from 1900 and tm_mon from 0.
    struct tm* lt = _localtime64(&old);
    tagMY_SYSTEMTIME t = {};
    t.wYear = lt->tm_year + 1900;
    t.wMonth = lt->tm_mon + 1;
    t.wDay = lt->tm_mday;
    t.wHour = lt->tm_hour;
    t.wMinute = lt->tm_min;
    t.wSecond = lt->tm_sec;
    bus.m_tmLastData = t;
    bus.IsClosed(&closed);
    EXPECT_EQ(1, closed);

    // Dormancy overrides both.
    bus.m_stExtendGPSPack.byHasDormancy = 1;
    bus.m_stExtendGPSPack.wDormancy = 0x0105;
    int dormancy = 0;
    bus.GetDeviceDormancyStatus(&dormancy);
    EXPECT_EQ(1, dormancy);
    // IsClosed has three results: 0 for reporting, 1 for silent and 2 for dormant. Dormancy also
    // hides the turn state, giving the same 3 as a vehicle that has never reported.
    bus.IsClosed(&closed);
    EXPECT_EQ(2, closed);
    bus.GetTurnStatus(&turn);
    EXPECT_EQ(3, turn);
}

TEST(FleetBusInfo, Temperatures)
{
    // Bit 7 set means plus and the low seven bits are the size: 0x85 is +5, 0x05 is -5 and 0xFE is
    // 126. Both 0x80 and 0x00 are zero degrees. 0xFF marks a probe without a valid reading.
    struct Case { unsigned char raw; unsigned char effect; short degrees; } cases[] = {
        {0x85, 1, 5}, {0x05, 1, -5}, {0xFF, 0, 127}, {0x80, 1, 0}, {0x00, 1, 0}, {0xFE, 1, 126},
    };
    for (const Case& c : cases)
    {
        CBaseBusInfo bus;
        bus.m_stLastGPSPack.byTemperature[2] = c.raw;
        unsigned char effect = 9;
        short degrees = 999;
        EXPECT_EQ(0, bus.IsTempertureEffect(2, &effect));
        // Succeeds for 0xFF too and gives 127, so a caller must ask IsTempertureEffect before
        // using the number.
        EXPECT_EQ(0, bus.GetTemperture(2, &degrees));
        EXPECT_EQ(c.effect, effect) << int(c.raw);
        EXPECT_EQ(c.degrees, degrees) << int(c.raw);
    }
    CBaseBusInfo bus;
    short degrees = 0;
    unsigned char effect = 0;
    EXPECT_EQ(1, bus.GetTemperture(4, &degrees));   // only probes 0-3
    EXPECT_EQ(1, bus.IsTempertureEffect(-1, &effect));
    EXPECT_EQ(1, bus.GetTemperture(0, nullptr));
}

TEST(FleetBusInfo, OilRules)
{
    // Bit 4 (0x10) marks the oil value as valid. Without bit 6 the raw number is a ratio in
    // thousandths, kept between 0 and 1000, so 500 gives 0.5 and "50.0%". With bit 6, as in 0x50,
    // it is a quantity that is not limited: 1200 gives 120.0 and -15 gives -1.5.
    struct Case { unsigned char in1; short oil; int result; int kind; double value; const char* text; } cases[] = {
        {0x00, 500, 1, 0, 0.0, ""},            // not valid
        {0x10, 500, 0, 1, 0.5, "50.0%"},
        {0x10, 1200, 0, 1, 1.0, "100.0%"},     // a ratio above 1000 is full
        {0x10, -5, 0, 1, 0.0, " 0.0%"},        // below 0 is empty
        {0x50, 1200, 0, 2, 120.0, "120.0"},    // bit 6: a quantity in 0.1 units
        {0x50, -15, 0, 2, -1.5, "-1.5"},
    };
    for (const Case& c : cases)
    {
        CBaseBusInfo bus;
        bus.m_stLastGPSPack.byInStatus1 = c.in1;
        bus.m_stLastGPSPack.nOil = c.oil;
        double value = -99;
        int kind = -99;
        EXPECT_EQ(c.result, bus.GetOilRate(&value, &kind)) << c.oil;
        EXPECT_EQ(c.kind, kind) << c.oil;
        EXPECT_DOUBLE_EQ(c.value, value) << c.oil;
        unsigned char valid = 9;
        bus.IsYLRateEffect(&valid);
        EXPECT_EQ((c.in1 & 0x10) ? 1 : 0, valid);

        BSTR text = nullptr;
        EXPECT_EQ(c.result, bus.GetShowOilRate(&text));
        std::string narrow = c.text;
        // Widening character by character is enough here because the expected texts are plain
        // ASCII.
        EXPECT_EQ(std::wstring(narrow.begin(), narrow.end()), TakeBstr(text));

        unsigned char buffer[16];
        // The filling shows how far the call writes: it is given a size of 10, so byte 10 must
        // keep its 0xAA.
        memset(buffer, 0xAA, sizeof(buffer));
        EXPECT_EQ(c.result, bus.GetShowOilRate_C(buffer, 10));
        if (c.result == 0)
            EXPECT_EQ(0, memcmp(buffer, c.text, strlen(c.text)));
        else
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(0, buffer[i]);   // zero-filled for its size
        EXPECT_EQ(0xAA, buffer[10]);
    }
    CBaseBusInfo bus;
    double value;
    // Both output pointers are required; a null kind makes the call fail even though the value
    // pointer is good.
    EXPECT_EQ(1, bus.GetOilRate(&value, nullptr));
}

TEST(FleetBusInfo, StoringPacksStepByStep)
{
    // One vehicle, packs in order; each row is what the vehicle holds after it.
    struct Step
    {
        // The first line of fields is the incoming pack and the second is the expected state. The
        // last located position is taken from the pack being replaced, so it lags one behind: the
        // fourth row expects 1100/2100, the position sent in the third.
        bool located; int lon, lat; short speed; unsigned char in1; unsigned char second;
        int expLon, expLat; short expSpeed; int expLastLocLon, expLastLocLat; unsigned short expAccSecond;
    } steps[] = {
        // located, ACC off as before: no ACC change yet
        {true, 1000, 2000, 500, 0, 5, 1000, 2000, 500, 0, 0, 0},
        // unlocated: placed at the last located position; ACC goes on
        {false, 0, 0, 300, 1, 6, 1000, 2000, 300, 1000, 2000, 6},
        // speed spike: the previous speed stays; the old pack was unlocated
        {true, 1100, 2100, 1600, 1, 7, 1100, 2100, 300, 1000, 2000, 6},
        // exactly 150.0 km/h is kept; ACC off again
        {true, 1200, 2200, 1500, 0, 8, 1200, 2200, 1500, 1100, 2100, 8},
    };
    CBaseBusInfo bus;
    SYSTEMTIME now = {2026, 12, 1, 14, 7, 0, 0, 0};
    tagGPSDataPack before;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.second);
        // Copied before the update overwrites it, to compare with the previous pack that the
        // vehicle keeps.
        before = bus.m_stLastGPSPack;
        // Set again before each pack, to show that every update clears it.
        bus.m_stBusBasicInfo.nGPSReset = 42;
        bus.UpdateGPSPack(Pack(s.located, s.lon, s.lat, s.speed, s.in1, s.second), now);
        const tagGPSDataPack& last = *bus.GetOriginLastGPSPack();
        EXPECT_EQ(s.expLon, last.nLongitude);
        EXPECT_EQ(s.expLat, last.nLatitude);
        EXPECT_EQ(s.expSpeed, last.nSpeed);
        EXPECT_EQ(s.expLastLocLon, bus.m_stBusBasicInfo.nLastLocLongitude);
        EXPECT_EQ(s.expLastLocLat, bus.m_stBusBasicInfo.nLastLocLatitude);
        // The change time is the GPS time of the pack in which ACC switched. It becomes 6 when ACC
        // goes on, stays 6 for the next pack with ACC still on, and becomes 8 when ACC goes off.
        EXPECT_EQ(s.expAccSecond, bus.m_stBusBasicInfo.tmACCChange.wSecond);
        EXPECT_EQ(0, memcmp(&before, bus.GetOriginPreGPSPack(), sizeof(before)));
        tagGPSDataPack runStatus;
        // The replaced pack is kept a second time under the run status kind, apart from the copy
        // that GetOriginPreGPSPack returns.
        bus.GetPreUpPos_RunStatus_GPSPack(&runStatus, BUS_PACK_RUN_STATUS);
        EXPECT_EQ(0, memcmp(&before, &runStatus, sizeof(before)));
        EXPECT_EQ(2026, bus.m_stBusBasicInfo.tmGPSTime.wYear);
        EXPECT_EQ(s.second, bus.m_stBusBasicInfo.tmGPSTime.wSecond);
        EXPECT_EQ(0, bus.m_stBusBasicInfo.nGPSReset);
        // The arrival time passed in is stored separately from the GPS time inside the pack; here
        // they lie months apart, so a mix-up would show.
        EXPECT_EQ(0, memcmp(&now, &bus.m_tmLastData, sizeof(now)));
    }
    EXPECT_EQ(2026, bus.m_stBusBasicInfo.tmACCChange.wYear);
    int acc = 0;
    bus.GetACCStatus(&acc);
    EXPECT_EQ(2, acc);   // ACC off in the last pack

    tagMY_POINT pre = {};
    bus.GetPrePoint(&pre);
    // The third pack's longitude, since the fourth has replaced it as the current one.
    EXPECT_EQ(1100, pre.nLongitude);
}

TEST(FleetBusInfo, KeptPacksAndPoints)
{
    CBaseBusInfo bus;
    bus.m_stLastGPSPack = Pack(true, 5, 6, 0, 0, 1);
    tagGPSDataPack out;
    EXPECT_EQ(0, bus.GetPreUpPos_RunStatus_GPSPack(&out, BUS_PACK_POSITION_QUERY));
    EXPECT_EQ(0, out.nLongitude);   // all zero before the first lookup
    // A null pack means the vehicle's current last pack, which is why longitude 5 comes back
    // below.
    EXPECT_EQ(0, bus.UpdateGetPosition_RunStatus_GPSPack(nullptr, BUS_PACK_POSITION_QUERY));
    bus.GetPreUpPos_RunStatus_GPSPack(&out, BUS_PACK_POSITION_QUERY);
    EXPECT_EQ(5, out.nLongitude);
    tagGPSDataPack given = Pack(true, 8, 9, 0, 0, 1);
    // Storing an unknown kind still returns 0, while reading it returns 1, so only the read
    // reveals that nothing was kept.
    EXPECT_EQ(0, bus.UpdateGetPosition_RunStatus_GPSPack(&given, 3));   // another kind stores nothing
    EXPECT_EQ(1, bus.GetPreUpPos_RunStatus_GPSPack(&out, 3));

    // The map point is used only with flag 1 and a usable position. A latitude of 0, or a flag of
    // 0 or 2, falls back to the last GPS pack at 5/6.
    struct Case { unsigned char flag; int lon, lat; int expLon, expLat; } cases[] = {
        {1, 70, 80, 70, 80}, {1, 70, 0, 5, 6}, {2, 70, 80, 5, 6}, {0, 70, 80, 5, 6},
    };
    for (const Case& c : cases)
    {
        bus.m_stCurExtend.byHasMapPoint = c.flag;
        bus.m_stCurExtend.nMapLongitude = c.lon;
        bus.m_stCurExtend.nMapLatitude = c.lat;
        tagMY_POINT p = {};
        bus.GetMapPoint(&p);
        EXPECT_EQ(c.expLon, p.nLongitude);
        EXPECT_EQ(c.expLat, p.nLatitude);
    }
    // The previous map point falls back to the previous pack.
    bus.SavePreGPSPack();
    // Changed after the save, so the 5 expected below can only come from the saved pack and not
    // from the current one.
    bus.m_stLastGPSPack.nLongitude = 500;
    tagMY_POINT p = {};
    bus.GetPreMapPoint(&p);
    EXPECT_EQ(5, p.nLongitude);   // the saved map point has flag 0 (last row)
    bus.m_stPreExtend.byHasMapPoint = 1;
    bus.GetPreMapPoint(&p);
    // The saved data still holds the 70 of the last row, so setting its flag is enough to make it
    // count.
    EXPECT_EQ(70, p.nLongitude);
}

TEST(FleetBusInfo, TextGettersAndCodePageBytes)
{
    CBaseBusInfo bus;
    // "京A1" in code page 936.
    strcpy(bus.m_stBusBasicInfo.szBusBrand, "\xBE\xA9" "A1");
    // With all 20 bytes used there is no terminator, so the getter has to stop at the end of the
    // field instead of searching for one.
    memset(bus.m_stBusBasicInfo.szBusNumber, 'N', 20);   // a full field without its NUL
    BSTR text = nullptr;
    EXPECT_EQ(0, bus.GetBusBrand(&text));
    // The literal is split because a hex escape takes in every hex digit after it; written
    // together, the A1 would become part of the character code.
    EXPECT_EQ(std::wstring(L"\x4EAC" L"A1"), TakeBstr(text));
    EXPECT_EQ(0, bus.GetBusNumber(&text));
    EXPECT_EQ(std::wstring(20, L'N'), TakeBstr(text));
    EXPECT_EQ(1, bus.GetBusBrand(nullptr));

    unsigned char buffer[32];
    memset(buffer, 0xAA, sizeof(buffer));
    EXPECT_EQ(0, bus.GetBusBrand_C(buffer, 3));   // no more than the size, no terminator added
    EXPECT_EQ(0, memcmp(buffer, "\xBE\xA9" "A", 3));
    EXPECT_EQ(0xAA, buffer[3]);
    memset(buffer, 0xAA, sizeof(buffer));
    EXPECT_EQ(0, bus.GetBusNumber_C(buffer, 30));   // at most the 20 bytes of the field
    EXPECT_EQ(0xAA, buffer[20]);
    EXPECT_EQ(1, bus.GetBusNumber_C(buffer, 0));
    EXPECT_EQ(1, bus.GetBusBrand_C(nullptr, 5));

    bus.m_strSIMID = "13800138000";
    EXPECT_EQ(0, bus.GetBusSIMID(&text));
    EXPECT_EQ(L"13800138000", TakeBstr(text));
    memset(buffer, 0, sizeof(buffer));
    EXPECT_EQ(0, bus.GetBusSIMID_C(buffer, 49));
    EXPECT_STREQ("13800138000", reinterpret_cast<char*>(buffer));
    EXPECT_EQ(1, bus.GetBusSIMID_C(buffer, 0));
}

TEST(FleetBusInfo, RoadPosition)
{
    CBaseBusInfo bus;
    EXPECT_EQ(0, bus.UpdateRoadPosition(const_cast<BSTR>(L"\x4EAC" L"路")));
    EXPECT_EQ("\xBE\xA9\xC2\xB7", bus.m_strRoadPosition);
    EXPECT_EQ(1, bus.UpdateRoadPosition(nullptr));

    std::string big(1500, 'r');
    // The text is cut twice: storing keeps 999 of the 1500 bytes, and the wide getter then
    // converts at most 499 of those.
    EXPECT_EQ(0, bus.UpdateRoadPosition_C(reinterpret_cast<unsigned char*>(&big[0]), 1500));
    EXPECT_EQ(999u, bus.m_strRoadPosition.size());   // at most 999 bytes
    BSTR text = nullptr;
    EXPECT_EQ(0, bus.GetRoadPosition(&text));
    EXPECT_EQ(499u, TakeBstr(text).size());         // at most 499 bytes converted

    unsigned char withNul[] = {'a', 'b', 0, 'c'};
    // The text ends at the first NUL even though the count says 4, so the 'c' behind it is
    // dropped. A count of 0, used next, clears the stored text.
    bus.UpdateRoadPosition_C(withNul, 4);
    EXPECT_EQ("ab", bus.m_strRoadPosition);
    bus.UpdateRoadPosition_C(withNul, 0);
    EXPECT_EQ("", bus.m_strRoadPosition);

    bus.m_strRoadPosition = "abcdef";
    unsigned char buffer[8];
    memset(buffer, 0xAA, sizeof(buffer));
    // Copies exactly as many bytes as asked and adds no terminator, so a caller that wants a C
    // string has to supply the NUL.
    EXPECT_EQ(0, bus.GetRoadPosition_C(buffer, 4));
    EXPECT_EQ(0, memcmp(buffer, "abcd", 4));
    EXPECT_EQ(0xAA, buffer[4]);
    EXPECT_EQ(1, bus.GetRoadPosition_C(buffer, 0));
}

// The road text is in the code page: each bound cuts between its characters.
TEST(FleetBusInfo, RoadPositionIsCutBetweenCharacters)
{
    CBaseBusInfo bus;
    const std::wstring wide(300, L'\x4E2D');   // 600 bytes: byte 498 is a lead byte
    ASSERT_EQ(0, bus.UpdateRoadPosition(const_cast<BSTR>(wide.c_str())));
    BSTR text = nullptr;
    ASSERT_EQ(0, bus.GetRoadPosition(&text));
    const std::wstring shown = TakeBstr(text);
    // Each character takes two bytes in the code page. The limit of 499 bytes would split the
    // 250th, so the cut falls at byte 498 and leaves 249 characters.
    EXPECT_EQ(249u, shown.size());
    // Half a character at the end would be converted to something else, and this search would find
    // it.
    EXPECT_EQ(std::wstring::npos, shown.find_first_not_of(L'\x4E2D'));

    std::string narrow;
    for (int i = 0; i < 500; ++i)
        narrow += "\xD6\xD0";   // 1000 bytes: byte 998 is a lead byte
    ASSERT_EQ(0, bus.UpdateRoadPosition_C(reinterpret_cast<unsigned char*>(&narrow[0]), 1000));
    // The limit of 999 falls inside the 500th character, so 998 bytes remain.
    EXPECT_EQ(998u, bus.m_strRoadPosition.size());
    EXPECT_EQ(0, narrow.compare(0, 998, bus.m_strRoadPosition));
}

TEST(FleetBusInfo, ServiceStatusAndUserRights)
{
    CBaseUserInfo user;
    // Each right is one character, '1' for granted and '0' for denied, so this user starts with
    // none.
    memset(user.m_szPurview, '0', USER_RIGHTS_LENGTH);
    // Status 0 and 2 mean out of service, while 1, 3 and 4 do not. Right 33, or having no user at
    // all, makes every vehicle appear in service.
    struct Case { int status; bool withUser; char right33; unsigned char outOfService; } cases[] = {
        {1, true, '0', 0}, {3, true, '0', 0}, {4, true, '0', 0},
        {0, true, '0', 1}, {2, true, '0', 1}, {0, true, '1', 0},   // right 33 shows every vehicle
        {0, false, '0', 0},                                        // no user: every right holds
    };
    for (const Case& c : cases)
    {
        CBaseBusInfo bus;
        bus.m_stBusBasicInfo.nServiceStatus = c.status;
        // The user is shared by all rows, so the right is set afresh each time; otherwise the '1'
        // of one row would carry over to the next.
        user.m_szPurview[33] = c.right33;
        if (c.withUser)
            bus.SetUserInfo(&user);
        unsigned char out = 9;
        EXPECT_EQ(0, bus.IsBusOutOfService(&out));
        EXPECT_EQ(c.outOfService, out) << c.status << c.withUser << c.right33;
    }
    CBaseBusInfo bus;
    bus.SetUserInfo(&user);
    user.m_szPurview[0] = '1';
    EXPECT_TRUE(bus.CheckUserPurview(0));
    // Numbers outside the table of rights are denied, on both sides of its range.
    EXPECT_FALSE(bus.CheckUserPurview(300));
    EXPECT_FALSE(bus.CheckUserPurview(-1));
}

TEST(FleetBusInfo, DepartmentOfTheVehicle)
{
    // Allocated on the heap because the department deletes its vehicles; an object on the stack
    // would be destroyed twice.
    CBaseBusInfo* bus = new CBaseBusInfo;
    // A non-null dummy that is never followed; it proves that the call sets the pointer to null
    // when there is no department.
    tagDepartmentInfo* record = reinterpret_cast<tagDepartmentInfo*>(1);
    EXPECT_EQ(1, bus->GetDepBasicInfo(&record));
    EXPECT_EQ(nullptr, record);
    int company = 5, department = 5;
    EXPECT_EQ(0, bus->GetBusCompanyInfo(&company, &department));
    EXPECT_EQ(0, company);
    EXPECT_EQ(0, department);

    CBaseDepartmentInfo dep;
    dep.GetDepartmentBasic()->nDepID = 12;
    dep.GetDepartmentBasic()->nCompanyID = 7;
    dep.GetBusList()->push_back(bus);   // the department owns and deletes it
    bus->SetDepartmentInfo(&dep);
    EXPECT_EQ(1, bus->GetDepBasicInfo(&record));   // result 1 here too: callers test the pointer
    EXPECT_EQ(dep.GetDepartmentBasic(), record);
    bus->GetBusCompanyInfo(&company, &department);   // a company: its own id
    EXPECT_EQ(12, company);
    EXPECT_EQ(0, department);
    dep.GetDepartmentBasic()->byKind = DEPARTMENT_KIND_DEPARTMENT;
    // The same record now counts as a department, so its own id 12 moves to the second output and
    // the first gets its parent company, 7.
    bus->GetBusCompanyInfo(&company, &department);
    EXPECT_EQ(7, company);
    EXPECT_EQ(12, department);
}

TEST(FleetBusInfo, SimIdText)
{
    // The 8 bytes are written as 16 hex digits, with zeros dropped until a digit from 1 to 9 has
    // appeared. So 01 02 03 at the end gives "10203", and zeros after that first digit are kept. A
    // letter does not end the dropping.
    struct Case { unsigned char id[8]; const char* text; } cases[] = {
        {{0, 0, 0, 0, 0, 0x01, 0x02, 0x03}, "10203"},
        {{0xA0, 0, 0, 0, 0, 0, 0, 0x01}, "A1"},   // zeros after a letter are still suppressed
        {{0, 0, 0, 0, 0, 0, 0, 0}, ""},
        {{0x01, 0x38, 0x00, 0x13, 0x80, 0x00, 0x00, 0x01}, "138001380000001"},
        {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, "123456789ABCDEF0"},
    };
    for (const Case& c : cases)
    {
        char text[SIM_TEXT_MAX + 1];
        // Filled with 'x' so that a missing terminator makes the comparison fail.
        memset(text, 'x', sizeof(text));
        SimIdToText(text, c.id);
        EXPECT_STREQ(c.text, text);
    }

    // The text is read from its end, the last character filling the lowest nibble. "10203"
    // therefore lands in the last three bytes with zeros before it, and of the 18 characters in
    // the long row the first two are ignored.
    struct Back { const char* text; unsigned char id[8]; } backs[] = {
        {"10203", {0, 0, 0, 0, 0, 0x01, 0x02, 0x03}},
        {"X1", {0, 0, 0, 0, 0, 0, 0, 0x11}},   // a non-digit repeats the nibble to its right
        {"1X", {0, 0, 0, 0, 0, 0, 0, 0x10}},   // ... or 0 when it is the last character
        {"abcdef", {0, 0, 0, 0, 0, 0xAB, 0xCD, 0xEF}},
        {"99123456789ABCDEF0", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}},   // only the last 16 count
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Back& b : backs)
    {
        unsigned char id[8];
        // The filling shows that short texts also write the leading bytes as zero.
        memset(id, 0xEE, sizeof(id));
        TextToSimId(id, b.text);
        EXPECT_EQ(0, memcmp(b.id, id, 8)) << b.text;
    }

    // Ids with letters do not round-trip: the suppressed zeros are lost.
    unsigned char lettered[8] = {0xA0, 0, 0, 0, 0, 0, 0, 0x01};
    char text[SIM_TEXT_MAX + 1];
    SimIdToText(text, lettered);
    unsigned char back[8];
    TextToSimId(back, text);
    // The text is "A1", which reads back as a single 0xA1 in the last byte, while the original has
    // 0xA0 in the first and 0x01 in the last.
    EXPECT_NE(0, memcmp(lettered, back, 8));
}

TEST(FleetBusInfo, InterfaceIdentityAndReferences)
{
    // Static because a class defined inside a function cannot use that function's ordinary local
    // variables.
    static int destroyed = 0;
    struct Probe : CBaseBusInfo
    {
        ~Probe() override { ++destroyed; }
    };
    Probe* probe = new Probe;
    void* out = reinterpret_cast<void*>(1);
    // IUnknown itself is refused, unlike in usual COM objects, and the output is set to null.
    // Callers have to ask for IID_IBusInfo.
    EXPECT_EQ(E_NOINTERFACE, probe->QueryInterface(IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_NOINTERFACE, probe->QueryInterface(IID_IDepartmentInfo, &out));
    EXPECT_EQ(S_OK, probe->QueryInterface(IID_IBusInfo, &out));
    EXPECT_EQ(static_cast<IBusInfo*>(probe), out);
    // Only the successful query added a reference; the two refused ones left the count alone.
    EXPECT_EQ(1, probe->m_nRefCount);
    EXPECT_EQ(2u, probe->AddRef());
    EXPECT_EQ(1u, probe->Release());
    EXPECT_EQ(0, destroyed);
    // Released through the interface pointer, to show that the delete still reaches the destructor
    // of the derived class.
    IBusInfo* itf = probe;
    EXPECT_EQ(0u, itf->Release());   // from 1 to 0: deleted through the subclass
    EXPECT_EQ(1, destroyed);
}

TEST(FleetBusInfo, RecordCopyChannelsAndObjectCopies)
{
    CBaseBusInfo bus;
    tagBusBasicInfo record = {};
    record.nBusID = 55;
    EXPECT_TRUE(bus.CopyBusBasicInfo(&record));
    EXPECT_EQ(55, bus.GetOriginBusBasicInfo()->nBusID);
    // From here on the basic record is locked: a later copy returns false and leaves bus id 55 in
    // place.
    bus.CompleteObjectInit();
    record.nBusID = 66;
    EXPECT_FALSE(bus.CopyBusBasicInfo(&record));
    EXPECT_EQ(55, bus.GetOriginBusBasicInfo()->nBusID);

    tagVideoChannelInfo channel = {};
    channel.nChannel = 3;
    strcpy(channel.szName, "front");
    bus.SetVideoChannelInfo(channel);
    strcpy(channel.szName, "rear");
    // The same channel number replaces the entry instead of adding one. The returned pointer
    // refers to the entry inside the map, not to the caller's record.
    tagVideoChannelInfo* stored = bus.SetVideoChannelInfo(channel);
    EXPECT_EQ(1, bus.GetVideoChannelInfoMap()->Size());
    EXPECT_STREQ("rear", bus.GetVideoChannelInfoMap()->Find(3)->szName);
    EXPECT_EQ(stored, bus.GetVideoChannelInfoMap()->Find(3));

    bus.AddRef();
    bus.m_strRoadPosition = "road";
    CBaseBusInfo copy(bus);
    EXPECT_EQ(1, copy.m_nRefCount);   // the count is copied too
    EXPECT_EQ("road", copy.m_strRoadPosition);
    EXPECT_EQ(1, copy.GetVideoChannelInfoMap()->Size());
    // Each map needs its own lock. If the pointer were copied along with the data, both
    // destructors would delete the same critical section.
    EXPECT_NE(copy.m_mapVideoChannel.m_pCriticalSection, bus.m_mapVideoChannel.m_pCriticalSection);

    CBaseBusInfo assigned;
    CRITICAL_SECTION* ownLock = assigned.m_mapVideoChannel.m_pCriticalSection;
    assigned = bus;
    EXPECT_EQ(55, assigned.GetOriginBusBasicInfo()->nBusID);
    // Assignment takes over the contents but keeps the lock the target already had, for the same
    // reason.
    EXPECT_EQ(ownLock, assigned.m_mapVideoChannel.m_pCriticalSection);
}

TEST(FleetBusInfo, SimpleGetters)
{
    CBaseBusInfo bus;
    bus.m_stLastGPSPack = Pack(true, 11, 22, 71, 0, 0);
    bus.m_stLastGPSPack.nDirection = 1805;
    bus.m_stLastGPSPack.byTmlStatus2 = 0x03;
    unsigned char b = 9;
    bus.IsStop(&b);
    EXPECT_EQ(0, b);   // 71 is moving
    bus.IsGPSLock(&b);
    EXPECT_EQ(1, b);
    bus.IsDuanYD(&b);
    EXPECT_EQ(1, b);
    double d = 0;
    bus.GetSpeed(&d);
    // Speed and direction are stored in tenths: 71 becomes 7.1 and 1805 becomes 180.5.
    EXPECT_DOUBLE_EQ(7.1, d);
    bus.GetAngle(&d);
    EXPECT_DOUBLE_EQ(180.5, d);
    bus.SetBusStatusForOffLine();
    EXPECT_EQ(0, bus.m_stLastGPSPack.nSpeed);
    EXPECT_EQ(0, bus.m_stLastGPSPack.nDirection);

    unsigned char* raw = nullptr;
    int size = 0;
    EXPECT_EQ(0, bus.GetGPSExternProtocolPackData(&raw, &size));
    // The pointer leads straight into the vehicle object, so it must not be used after the vehicle
    // is gone. The size is that of the whole array, not of the data in it.
    EXPECT_EQ(bus.m_byExternProtocolData, raw);
    EXPECT_EQ(1024, size);

    bus.m_stExtendGPSPack.byHasDayDistance = 1;
    bus.m_stExtendGPSPack.nDayDistance = 321;
    unsigned char stop[6] = {9, 9, 9, 9, 9, 9};
    int distance = 0;
    EXPECT_EQ(0, bus.GetBusLastStopDisInfo(stop, &distance));
    EXPECT_EQ(321, distance);
    EXPECT_EQ(9, stop[0]);   // no stop time item: left unchanged
    bus.m_stExtendGPSPack.byHasDayDistance = 0;
    bus.GetBusLastStopDisInfo(stop, &distance);
    // -1 says that no distance was reported, which keeps it apart from a real distance of 0.
    EXPECT_EQ(-1, distance);
    EXPECT_EQ(1, bus.UpdateBusLastStopDisInfo(nullptr, 1));
    // These two accept a null output and return 0, whereas the update just above answers a null
    // time with 1.
    EXPECT_EQ(0, bus.GetExtendData(nullptr));
    EXPECT_EQ(0, bus.GetExtendTurnData(nullptr));
}

TEST(FleetBusInfo, CalendarTime)
{
    SYSTEMTIME zero = {};
    // An all-zero time is no valid date, so the result is -1 rather than some early moment.
    EXPECT_EQ(-1, CBaseBusInfo::CalCTimeValue(zero));
    SYSTEMTIME t = {2026, 12, 0, 14, 8, 0, 0, 0};
    __int64 a = CBaseBusInfo::CalCTimeValue(t);
    t.wSecond = 30;
    // Compares only the difference between two times, so the test holds in every time zone.
    EXPECT_EQ(a + 30, CBaseBusInfo::CalCTimeValue(t));
}
