// CTime: a 64-bit time value read and built in local time.
// Header-only; portable so the remote-call archive also builds natively for fuzzing.
#pragma once
#include <ctime>
#include <cstdint>

#ifdef _WIN32
// windows.h defines GetCurrentTime() as a macro for GetTickCount(); take it in
// first and drop the macro so CTime::GetCurrentTime() keeps its meaning
// (windows.h is guarded, so a later include does not bring the macro back).
#include <winsock2.h>
#include <windows.h>
#ifdef GetCurrentTime
#undef GetCurrentTime
#endif
typedef __time64_t compat_time64;
#else
typedef std::int64_t compat_time64;
#endif

class CTime
{
public:
    CTime() : m_time(0) {}
    CTime(compat_time64 t) : m_time(t) {}
    // Local date and time; nDST < 0 lets the C runtime decide daylight saving.
    // A date the runtime cannot represent gives the time value 0 (never an
    // exception: archives build these from outside bytes).
    CTime(int year, int month, int day, int hour, int minute, int second, int nDST = -1)
    {
        std::tm t = {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = nDST;
#ifdef _WIN32
        compat_time64 v = _mktime64(&t);
#else
        compat_time64 v = static_cast<compat_time64>(std::mktime(&t));
#endif
        m_time = v == -1 ? 0 : v;
    }

    static CTime GetCurrentTime()
    {
#ifdef _WIN32
        return CTime(_time64(nullptr));
#else
        return CTime(static_cast<compat_time64>(std::time(nullptr)));
#endif
    }

    compat_time64 GetTime() const { return m_time; }

    // Breaks the value down into local time; false when the runtime cannot.
    bool GetLocalTm(std::tm* out) const
    {
#ifdef _WIN32
        return _localtime64_s(out, &m_time) == 0;
#else
        time_t v = static_cast<time_t>(m_time);
        return localtime_r(&v, out) != nullptr;
#endif
    }

    int GetYear() const { std::tm t; return GetLocalTm(&t) ? t.tm_year + 1900 : 0; }
    int GetMonth() const { std::tm t; return GetLocalTm(&t) ? t.tm_mon + 1 : 0; }
    int GetDay() const { std::tm t; return GetLocalTm(&t) ? t.tm_mday : 0; }
    int GetHour() const { std::tm t; return GetLocalTm(&t) ? t.tm_hour : 0; }
    int GetMinute() const { std::tm t; return GetLocalTm(&t) ? t.tm_min : 0; }
    int GetSecond() const { std::tm t; return GetLocalTm(&t) ? t.tm_sec : 0; }

    bool operator==(const CTime& o) const { return m_time == o.m_time; }
    bool operator!=(const CTime& o) const { return m_time != o.m_time; }

private:
    compat_time64 m_time;
};
