/*
 * Measures the distance in metres between two points given in 1/3,600,000 degree, once by
 * haversine and once on a flat projection, with one shared conversion to radians and no state
 * between calls.
 */
#include "Halvane.h"

#include <cmath>

namespace {

const double kUnitsPerDegree = 3600000.0;
const double kEarthRadiusM = 6371008.8;   // mean radius
const double kPi = 3.14159265358979323846;

double Radians(int units) { return (double)units / kUnitsPerDegree * kPi / 180.0; }

}  // namespace

extern "C" double __stdcall HalvaneDistance(int lon1, int lat1, int lon2, int lat2)
{
    double p1 = Radians(lat1), p2 = Radians(lat2);
    double dp = p2 - p1;
    double dl = Radians(lon2) - Radians(lon1);
    double s1 = std::sin(dp / 2), s2 = std::sin(dl / 2);
    double h = s1 * s1 + std::cos(p1) * std::cos(p2) * s2 * s2;
    if (h > 1.0) h = 1.0;   // rounding at antipodes
    return 2.0 * kEarthRadiusM * std::asin(std::sqrt(h));
}

extern "C" double __stdcall HalvaneNearDistance(int lon1, int lat1, int lon2, int lat2)
{
    // The cosine of the mean latitude shrinks the longitude difference: at 60 degrees it is 0.5.
    double x = (Radians(lon2) - Radians(lon1)) * std::cos((Radians(lat1) + Radians(lat2)) / 2);
    double y = Radians(lat2) - Radians(lat1);
    return kEarthRadiusM * std::sqrt(x * x + y * y);
}
