/*
 * Converts a date-time record between its seven wire bytes, a Windows SYSTEMTIME and a 64-bit
 * time. Reading and setting store fields without a range check; IsValidDateTime judges them later,
 * and GetTime relies on it. A new record holds 1970, below the accepted years, so its GetTime is 0
 * until it is filled.
 */
#include "RFCDateTime.h"

#include <ctime>

CRFCDateTime::CRFCDateTime()
    : m_nYear(1970), m_nMonth(1), m_nDay(1), m_nHour(0), m_nMinute(0), m_nSecond(0)
{
}

void CRFCDateTime::WriteObject(CRFCArchive& ar)
{
    // The year goes low byte first: 2024 is 0x07E8 and is written as E8 07.
    const unsigned char bytes[7] = {static_cast<unsigned char>(m_nYear & 0xFF), static_cast<unsigned char>(m_nYear >> 8),
                                    m_nMonth, m_nDay, m_nHour, m_nMinute, m_nSecond};
    ar.Write(bytes, sizeof(bytes));
}

void CRFCDateTime::ReadObject(CRFCArchive& ar)
{
    unsigned char bytes[7];
    ar.Read(bytes, sizeof(bytes));
    m_nYear = static_cast<unsigned short>(bytes[0] | (bytes[1] << 8));
    m_nMonth = bytes[2];
    m_nDay = bytes[3];
    m_nHour = bytes[4];
    m_nMinute = bytes[5];
    m_nSecond = bytes[6];
}

#ifdef _WIN32
void CRFCDateTime::SetSystemTime(SYSTEMTIME st)
{
    m_nYear = st.wYear;
    m_nMonth = static_cast<unsigned char>(st.wMonth);
    m_nDay = static_cast<unsigned char>(st.wDay);
    m_nHour = static_cast<unsigned char>(st.wHour);
    m_nMinute = static_cast<unsigned char>(st.wMinute);
    m_nSecond = static_cast<unsigned char>(st.wSecond);
}

__int64 SystemTimeToTime64(const SYSTEMTIME& st)
{
    std::tm t = {};
    // std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
    t.tm_wday = st.wDayOfWeek;
    t.tm_isdst = 0;
    // _mktime64 returns -1 for a time it cannot represent, and works out the weekday itself.
    return _mktime64(&t);
}
#endif

void CRFCDateTime::SetTime(__int64 t)
{
    std::tm lt;
    if (!CTime(t).GetLocalTm(&lt))
        return;
    m_nYear = static_cast<unsigned short>(lt.tm_year + 1900);
    m_nMonth = static_cast<unsigned char>(lt.tm_mon + 1);
    m_nDay = static_cast<unsigned char>(lt.tm_mday);
    m_nHour = static_cast<unsigned char>(lt.tm_hour);
    m_nMinute = static_cast<unsigned char>(lt.tm_min);
    m_nSecond = static_cast<unsigned char>(lt.tm_sec);
}

bool CRFCDateTime::IsValidDateTime() const
{
    if (m_nYear < RFC_DATETIME_YEAR_MIN || m_nYear > RFC_DATETIME_YEAR_MAX)
        return false;
    if (m_nMonth < 1 || m_nMonth > 12 || m_nDay < 1)
        return false;
    // The month was checked above, so the index stays within 0 to 11.
    static const unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned maxDay = kDays[m_nMonth - 1];
    bool leap = (m_nYear % 4 == 0 && m_nYear % 100 != 0) || m_nYear % 400 == 0;
    if (m_nMonth == 2 && leap)
        maxDay = 29;
    return m_nDay <= maxDay && m_nHour <= 23 && m_nMinute <= 59 && m_nSecond <= 59;
}

__int64 CRFCDateTime::GetTime() const
{
    if (!IsValidDateTime())
        return 0;
    // The -1 leaves daylight saving to the library, unlike SystemTimeToTime64, which passes 0.
    return CTime(m_nYear, m_nMonth, m_nDay, m_nHour, m_nMinute, m_nSecond, -1).GetTime();
}
