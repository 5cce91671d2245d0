// The date-time record of the remote calls: seven bytes as they lie in memory.
#pragma once
#include "RFCSerializable.h"

#ifdef _WIN32
#include <windows.h>
#endif

class CORBISK_API CRFCDateTime : public CRFCSerializable
{
public:
    CRFCDateTime();

    // Seven bytes: year (always little-endian, whatever the archive's flag),
    // month, day, hour, minute, second.
    void WriteObject(CRFCArchive& ar) override;
    void ReadObject(CRFCArchive& ar) override;

#ifdef _WIN32
    void SetSystemTime(SYSTEMTIME st);
#endif
    // Local time of t; unchanged when t cannot be broken down.
    void SetTime(__int64 t);
    bool IsValidDateTime() const;
    // The fields read as local time; 0 when the record is not a valid date-time.
    __int64 GetTime() const;

    unsigned short m_nYear;
    unsigned char m_nMonth;
    unsigned char m_nDay;
    unsigned char m_nHour;
    unsigned char m_nMinute;
    unsigned char m_nSecond;
};

// Years the record accepts as valid (the upper bound reaches to the end of the
// century so dates keep working past 2030).
enum : unsigned short
{
    RFC_DATETIME_YEAR_MIN = 2000,
    RFC_DATETIME_YEAR_MAX = 2099,
};

#ifdef _WIN32
// The 64-bit time of a local date and time, daylight saving taken as not in effect.
CORBISK_API __int64 SystemTimeToTime64(const SYSTEMTIME& st);
#endif
