// COleDateTime: a local date and time held as an OLE DATE (days since
// 1899-12-30, the fraction being the time of day). Header-only and portable,
// only what the remote-call rows use: building a date and breaking it down.
#pragma once
#include <cmath>

class COleDateTime
{
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    COleDateTime() : m_dt(0), m_status(valid) {}
    COleDateTime(double dt) : m_dt(dt), m_status(valid) {}
    COleDateTime(int year, int month, int day, int hour, int minute, int second)
    {
        SetDateTime(year, month, day, hour, minute, second);
    }

    // 0 on success; an out-of-range part leaves the date invalid.
    int SetDateTime(int year, int month, int day, int hour, int minute, int second)
    {
        static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        int maxDay = (month >= 1 && month <= 12) ? kDays[month - 1] + (month == 2 && leap ? 1 : 0) : 0;
        if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 || day > maxDay || hour < 0 ||
            hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
            m_dt = 0;
            m_status = invalid;
            return 1;
        }
        double days = static_cast<double>(DaysFromCivil(year, month, day) - kEpochDays);
        double frac = (hour * 3600 + minute * 60 + second) / 86400.0;
        // Before the epoch the fraction still counts forward from midnight.
        m_dt = days >= 0 ? days + frac : days - frac;
        m_status = valid;
        return 0;
    }

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus s) { m_status = s; }

    // Breaks the date down; false when it is not valid or out of range.
    bool GetParts(int& year, int& month, int& day, int& hour, int& minute, int& second) const
    {
        if (m_status != valid || !(m_dt >= kMinDate && m_dt <= kMaxDate))
            return false;
        double whole = m_dt < 0 ? std::ceil(m_dt) : std::floor(m_dt);
        double frac = std::fabs(m_dt - whole);
        long secs = static_cast<long>(frac * 86400.0 + 0.5);
        long days = static_cast<long>(whole);
        if (secs >= 86400) {   // rounding reached the next midnight
            secs -= 86400;
            days += m_dt < 0 ? -1 : 1;
        }
        CivilFromDays(days + kEpochDays, year, month, day);
        hour = static_cast<int>(secs / 3600);
        minute = static_cast<int>(secs / 60 % 60);
        second = static_cast<int>(secs % 60);
        return true;
    }

    int GetYear() const { int y, mo, d, h, mi, s; return GetParts(y, mo, d, h, mi, s) ? y : -1; }
    int GetMonth() const { int y, mo, d, h, mi, s; return GetParts(y, mo, d, h, mi, s) ? mo : -1; }
    int GetDay() const { int y, mo, d, h, mi, s; return GetParts(y, mo, d, h, mi, s) ? d : -1; }
    int GetHour() const { int y, mo, d, h, mi, s; return GetParts(y, mo, d, h, mi, s) ? h : -1; }
    int GetMinute() const { int y, mo, d, h, mi, s; return GetParts(y, mo, d, h, mi, s) ? mi : -1; }
    int GetSecond() const { int y, mo, d, h, mi, s; return GetParts(y, mo, d, h, mi, s) ? s : -1; }

    double m_dt;
    DateTimeStatus m_status;

private:
    enum { kMinYear = 100, kMaxYear = 9999 };
    static constexpr double kMinDate = -657434.0;          // 0100-01-01
    static constexpr double kMaxDate = 2958465.99998843;   // 9999-12-31 23:59:59
    static constexpr long kEpochDays = -25569;             // 1899-12-30 from 1970-01-01

    // Days from 1970-01-01 of a proleptic Gregorian date.
    static long DaysFromCivil(int y, int m, int d)
    {
        y -= m <= 2;
        long era = (y >= 0 ? y : y - 399) / 400;
        long yoe = y - era * 400;
        long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    }

    static void CivilFromDays(long z, int& y, int& m, int& d)
    {
        z += 719468;
        long era = (z >= 0 ? z : z - 146096) / 146097;
        long doe = z - era * 146097;
        long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        long mp = (5 * doy + 2) / 153;
        d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
        m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
        y = static_cast<int>(yoe + era * 400 + (m <= 2));
    }
};
