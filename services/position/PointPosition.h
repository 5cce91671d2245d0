// The position record shared by the shell, Brenvik and Tessary. It holds a
// std::string and travels in std::vectors across the DLL boundary, so all three
// are built against the one shared C++ runtime (libstdc++-6.dll).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct PointPosition
{
    std::string Location;      // address text, user's default code page; output
    int32_t Longitude = 0;     // 1/3,600,000 degree; input, copied into results
    int32_t Latitude = 0;
    int32_t Reserved[5] = {};  // zero in every record we produce
};

// The layout is a contract between separately built modules.
static_assert(offsetof(PointPosition, Longitude) == sizeof(std::string), "PointPosition layout");
static_assert(offsetof(PointPosition, Latitude) == sizeof(std::string) + 4, "PointPosition layout");
static_assert(offsetof(PointPosition, Reserved) == sizeof(std::string) + 8, "PointPosition layout");
static_assert(sizeof(PointPosition) == sizeof(std::string) + 28, "PointPosition size");
#if defined(__GLIBCXX__) && defined(__i386__)
static_assert(sizeof(PointPosition) == 52, "PointPosition size with the shared 32-bit libstdc++");
#endif

// One unit of Longitude/Latitude per 1/3,600,000 degree.
constexpr double kPointPositionUnitsPerDegree = 3600000.0;
