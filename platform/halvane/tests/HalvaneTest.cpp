// The two position comparisons: ordinal-only exports, and distances that grow
// with the distance between the points (metres on the earth's surface).
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <cmath>

#include "Halvane.h"
#include "ExportTable.h"
#include "TestSupport.h"

namespace {
const int kDeg = 3600000;
typedef double(__stdcall* Compare)(int, int, int, int);
}  // namespace

TEST(Halvane, TwoOrdinalsWithoutNames)
{
    testsupport::ExpectOnlyExports(L"Halvane.dll", {{"", 1}, {"", 2}});
}

TEST(Halvane, DistancesInMetres)
{
    HMODULE lib = LoadLibraryW(L"Halvane.dll");
    ASSERT_NE(nullptr, lib);
    Compare byOrdinal[2] = {(Compare)GetProcAddress(lib, MAKEINTRESOURCEA(1)),
                            (Compare)GetProcAddress(lib, MAKEINTRESOURCEA(2))};
    ASSERT_TRUE(byOrdinal[0] && byOrdinal[1]);
    EXPECT_EQ((Compare)&HalvaneDistance, byOrdinal[0]);
    const int lon = 113 * kDeg, lat = 22 * kDeg;
    for (Compare f : byOrdinal)
    {
        EXPECT_EQ(0.0, f(lon, lat, lon, lat));
        // One degree of latitude is about 111.2 km; 36 units of latitude about 1.1 m.
        EXPECT_NEAR(111195.0, f(lon, lat, lon, lat + kDeg), 200.0);
        EXPECT_NEAR(1.11, f(lon, lat, lon, lat + 36), 0.01);
        // At latitude 60 a degree of longitude is half as long as at the equator.
        EXPECT_NEAR(f(0, 0, kDeg, 0) / 2, f(0, 60 * kDeg, kDeg, 60 * kDeg), 300.0);
        // The thresholds the shell uses: 15 m (moved) and 100 m (new address).
        EXPECT_LT(f(lon, lat, lon, lat + 480), 15.0);     // ~14.8 m
        EXPECT_GT(f(lon, lat, lon, lat + 500), 15.0);     // ~15.4 m
        EXPECT_GT(f(lon, lat, lon + 3500, lat), 100.0);   // ~100.0 m at 22 degrees: 3500 units ~ 100.04 m
        EXPECT_EQ(f(lon, lat, lon + 77, lat - 91), f(lon + 77, lat - 91, lon, lat));
    }
    // Far apart, the flat approximation is off but the great circle is right.
    EXPECT_NEAR(20015087.0, byOrdinal[0](0, 0, 180 * kDeg, 0), 100.0);
    FreeLibrary(lib);
}
