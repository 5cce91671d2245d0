// The algorithm library as the shell imports it: two position comparisons,
// bound by ordinal only. Each takes two points in the GPS pack's units
// (1/3,600,000 degree: first longitude, first latitude, second longitude,
// second latitude) and returns their distance in metres.
#pragma once

#ifdef HALVANE_EXPORTS
#define HALVANE_API
#else
#define HALVANE_API __declspec(dllimport)
#endif

enum
{
    HALVANE_ORDINAL_DISTANCE = 1,        // great circle; the address lookup (above 100 m)
    HALVANE_ORDINAL_NEAR_DISTANCE = 2,   // flat-earth approximation; the moved test (above 15 m)
};

extern "C" {
// Ordinal 1: great-circle (haversine) distance on the mean earth sphere.
HALVANE_API double __stdcall HalvaneDistance(int lon1, int lat1, int lon2, int lat2);
// Ordinal 2: equirectangular distance, cheaper and close to the great circle
// over the short hops between two GPS packs.
HALVANE_API double __stdcall HalvaneNearDistance(int lon1, int lat1, int lon2, int lat2);
}
