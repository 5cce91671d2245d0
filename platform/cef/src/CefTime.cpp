// cef_time_t conversions.
#include "Internal.h"

using namespace cefimpl;

namespace {
// Converts between the calendar fields of cef_time_t, a double of seconds since 1970-01-01 and
// time_t. The conversions meet in the double: DaysFromCivil and CivilFromDays turn dates into day
// numbers and back, and the time_t, now and delta functions build on the doublet ones. Each
// exported function returns 0 for a null pointer, else 1.
int64_t DaysFromCivil(int y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    // Months count from March as 0, which puts a leap day at the year's end. 1970-01-01 is month
    // 10 of 1969: doy 306, doe 135080, era 4, and 584388 + 135080 - 719468 = 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}
void CivilFromDays(int64_t z, int* y, int* m, int* d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = (unsigned)(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t yy = (int64_t)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = (int)(doy - (153 * mp + 2) / 5 + 1);
    *m = (int)(mp < 10 ? mp + 3 : mp - 9);
    *y = (int)(yy + (*m <= 2));
}
}  // namespace

extern "C" {
int cef_time_to_doublet(const cef_time_t* t, double* out)
{
    if (!t || !out) return 0;
    int64_t days = DaysFromCivil(t->year, (unsigned)t->month, (unsigned)t->day_of_month);
    *out = (double)days * 86400.0 + t->hour * 3600.0 + t->minute * 60.0 + t->second + t->millisecond / 1000.0;
    return 1;
}
int cef_time_from_doublet(double v, cef_time_t* t)
{
    if (!t) return 0;
    int64_t ms = (int64_t)(v * 1000.0 + (v >= 0 ? 0.5 : -0.5));
    // Rounds down rather than toward zero, so rem is never negative: ms -1 gives day -1 and rem
    // 86399999, which is 23:59:59.999.
    int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    int64_t rem = ms - days * 86400000;
    CivilFromDays(days, &t->year, &t->month, &t->day_of_month);
    // The remainder can be as low as -6, and adding 11 keeps the sum positive: day -1 gives 10 % 7
    // = 3, a Wednesday.
    t->day_of_week = (int)(((days % 7) + 11) % 7);   // 1970-01-01 was a Thursday
    t->hour = (int)(rem / 3600000);
    t->minute = (int)(rem / 60000 % 60);
    t->second = (int)(rem / 1000 % 60);
    t->millisecond = (int)(rem % 1000);
    return 1;
}
int cef_time_to_timet(const cef_time_t* t, time_t* out)
{
    double d = 0;
    if (!out || !cef_time_to_doublet(t, &d)) return 0;
    *out = (time_t)d;
    return 1;
}
int cef_time_from_timet(time_t v, cef_time_t* t) { return cef_time_from_doublet((double)v, t); }
int cef_time_now(cef_time_t* t)
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    uint64_t v = ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
    double secs = (double)(v / 10000) / 1000.0 - 11644473600.0;
    return cef_time_from_doublet(secs, t);
}
int cef_time_delta(const cef_time_t* t1, const cef_time_t* t2, long long* delta)
{
    double a = 0, b = 0;
    // The result is t2 minus t1 in milliseconds, negative when t2 is earlier, and rounded to the
    // nearest one.
    if (!delta || !cef_time_to_doublet(t1, &a) || !cef_time_to_doublet(t2, &b)) return 0;
    *delta = (long long)((b - a) * 1000.0 + (b >= a ? 0.5 : -0.5));
    return 1;
}
}
