// Alarm event records: an alarm occurrence, the view and handling records an
// operator adds for it, the submission log and a batch answer. The view and
// handling records carry extension fields only under a parameter version not 0.
#pragma once
#include "../records/RFCRecordIO.h"

#include <compat/CTime.h>

#include <string>

namespace RFCAlarm {

// One alarm (52 fields); also the value type of a vehicle's alarm map.
class CORBISK_API CAlarmInfo : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmInfo)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9)(F10)(F11)(F12)(F13);
        io(F14)(F15)(F16)(F17)(F18)(F19)(F20)(F21)(F22)(F23)(F24)(F25)(F26);
        io(F27)(F28)(F29)(F30)(F31)(F32)(F33)(F34)(F35)(F36)(F37)(F38)(F39);
        io(F40)(F41)(F42)(F43)(F44)(F45)(F46)(F47)(F48)(F49)(F50)(F51)(F52);
    }

    __int64 F1 = 0;
    std::string F2;
    int F3 = 0, F4 = 0, F5 = 0;
    CTime F6, F7;
    std::string F8;
    short F9 = 0;
    int F10 = 0, F11 = 0;
    std::string F12;
    int F13 = 0;
    int F14 = 0;
    std::string F15;
    unsigned char F16 = 0, F17 = 0, F18 = 0;
    int F19 = 0, F20 = 0;
    unsigned char F21 = 0, F22 = 0, F23 = 0;
    CTime F24;
    unsigned char F25 = 0, F26 = 0;
    std::string F27;
    CTime F28;
    std::string F29;
    unsigned char F30 = 0;
    CTime F31;
    int F32 = 0, F33 = 0, F34 = 0, F35 = 0, F36 = 0, F37 = 0, F38 = 0, F39 = 0;
    int F40 = 0, F41 = 0, F42 = 0, F43 = 0, F44 = 0, F45 = 0;
    std::string F46;
    CTime F47;
    unsigned char F48 = 0, F49 = 0;
    CTime F50;
    std::string F51;
    int F52 = 0;
};

// An operator's viewing of an alarm.
class CORBISK_API CAlarmViewRecord : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmViewRecord)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5);
        if (io.Extended())
            io(F6)(F7)(F8);
    }

    __int64 F1 = 0, F2 = 0;
    CTime F3;
    std::string F4;
    int F5 = 0;
    // Parameter version not 0 only:
    std::string F6;
    CTime F7;
    int F8 = 0;
};

// An operator's handling of an alarm.
class CORBISK_API CAlarmHandleRecord : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmHandleRecord)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5)(F6)(F7)(F8);
        if (io.Extended())
            io(F9)(F10)(F11)(F12)(F13)(F14);
    }

    __int64 F1 = 0, F2 = 0;
    unsigned char F3 = 0;
    std::string F4;
    int F5 = 0;
    CTime F6;
    std::string F7;
    unsigned char F8 = 0;
    // Parameter version not 0 only:
    std::string F9;
    CTime F10;
    unsigned char F11 = 0, F12 = 0;
    int F13 = 0, F14 = 0;
};

// One alarm submission log entry.
class CORBISK_API CAlarmSubmitLog : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmSubmitLog)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9)(F10)(F11)(F12)(F13)(F14)(F15)(F16)(F17);
    }

    int F1 = 0, F2 = 0, F3 = 0, F4 = 0, F5 = 0;
    CTime F6;
    __int64 F7 = 0;
    int F8 = 0;
    CTime F9;
    std::string F10;
    int F11 = 0, F12 = 0, F13 = 0;
    unsigned char F14 = 0;
    std::string F15;
    unsigned char F16 = 0;
    CTime F17;
};

// The answer for one record of a batch.
class CORBISK_API CRespAlarmID : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CRespAlarmID)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4);
    }

    __int64 F1 = 0, F2 = 0;
    std::string F3;
    int F4 = 0;
};

}  // namespace RFCAlarm

#if defined(_WIN32) && !defined(CORBISK_EXPORTS)
extern template class CORBISK_API CRFCVector<RFCAlarm::CAlarmInfo>;
extern template class CORBISK_API CRFCVector<RFCAlarm::CAlarmViewRecord>;
extern template class CORBISK_API CRFCVector<RFCAlarm::CAlarmHandleRecord>;
extern template class CORBISK_API CRFCVector<RFCAlarm::CRespAlarmID>;
#endif
