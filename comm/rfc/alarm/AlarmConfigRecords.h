// Alarm configuration records: system and company alarm items, switch
// settings, custom classes, time sets and alarm sets. Plain data carriers; the
// server gives the positional fields (F1, F2, ...) their meaning. Members are
// declared in wire order, and Visit lists them once for writer and reader.
#pragma once
#include "../records/RFCRecordIO.h"

#include <compat/CTime.h>

#include <list>
#include <string>
#include <vector>

namespace RFCAlarm {

// A system alarm item.
class CORBISK_API CAlarmItem : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmItem)
    template <class IO>
    void Visit(IO& io)
    {
        io(ID)(AlarmNo)(AlarmCode)(AlarmName)(AlarmRank)(AlarmType)(WarnSound)(Source)(Attribute)(HandleType)(
            IsSetToEnd)(IsAlarm)(IsArea)(IsLine)(IsGeneral)(CustomClassID)(IsRegionOpen);
    }

    int ID = 0;
    int AlarmNo = 0;
    std::string AlarmCode;
    std::string AlarmName;
    unsigned char AlarmRank = 0;
    unsigned char AlarmType = 0;
    std::string WarnSound;
    unsigned char Source = 0;
    std::string Attribute;
    unsigned char HandleType = 0;
    unsigned char IsSetToEnd = 0;
    unsigned char IsAlarm = 0;
    unsigned char IsArea = 0;
    unsigned char IsLine = 0;
    unsigned char IsGeneral = 0;
    int CustomClassID = 0;
    unsigned char IsRegionOpen = 0;
};

// A company alarm item.
class CORBISK_API CAlarmComItem : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmComItem)
    // True when all fourteen fields are equal (texts byte by byte). other must not be null.
    bool Compare(const CAlarmComItem* other) const;
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9)(F10)(F11)(F12)(F13)(F14);
    }

    int F1 = 0, F2 = 0, F3 = 0, F4 = 0;
    std::string F5;
    unsigned char F6 = 0;
    std::string F7, F8;
    unsigned char F9 = 0, F10 = 0, F11 = 0;
    int F12 = 0, F13 = 0;
    unsigned char F14 = 0;
};

// A company alarm switch setting.
class CORBISK_API CAlarmSwitchSet : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmSwitchSet)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5)(F6);
    }

    int F1 = 0, F2 = 0, F3 = 0, F4 = 0;
    unsigned char F5 = 0, F6 = 0;
};

// A custom alarm class.
class CORBISK_API CAlarmCustomClass : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmCustomClass)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5);
    }

    int F1 = 0;
    unsigned char F2 = 0;
    int F3 = 0, F4 = 0;
    std::string F5;
};

// One time item of an alarm time set.
class CORBISK_API CAlarmTimeItem : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmTimeItem)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9);
    }

    int F1 = 0, F2 = 0;
    unsigned char F3 = 0, F4 = 0;
    CTime F5;
    std::string F6;
    CTime F7, F8;
    int F9 = 0;
};

// An alarm time set with its time items.
class CORBISK_API CAlarmTimeSet : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmTimeSet)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9);
        io.Seq(TimeItems);
    }

    int F1 = 0, F2 = 0, F3 = 0;
    std::string F4;
    unsigned char F5 = 0;
    CTime F6, F7;
    std::string F8;
    int F9 = 0;
    std::vector<CAlarmTimeItem> TimeItems;
};

// One configuration entry of an alarm set.
class CORBISK_API CAlarmSetConfig : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmSetConfig)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9);
    }

    int F1 = 0, F2 = 0, F3 = 0, F4 = 0;
    std::string F5;
    unsigned char F6 = 0, F7 = 0, F8 = 0;
    int F9 = 0;
};

// One area of an alarm area set (the same layout as a line, a distinct class).
class CORBISK_API CAlarmAreaConfig : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmAreaConfig)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9)(F10);
    }

    int F1 = 0, F2 = 0;
    unsigned char F3 = 0;
    int F4 = 0, F5 = 0;
    std::string F6, F7;
    unsigned char F8 = 0, F9 = 0, F10 = 0;
};

// One line of an alarm line set.
class CORBISK_API CAlarmLineConfig : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmLineConfig)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5)(F6)(F7)(F8)(F9)(F10);
    }

    int F1 = 0, F2 = 0;
    unsigned char F3 = 0;
    int F4 = 0, F5 = 0;
    std::string F6, F7;
    unsigned char F8 = 0, F9 = 0, F10 = 0;
};

// An alarm area set with its areas.
class CORBISK_API CAlarmAreaSet : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmAreaSet)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5);
        io.Seq(Areas);
    }

    int F1 = 0, F2 = 0, F3 = 0;
    unsigned char F4 = 0;
    int F5 = 0;
    std::list<CAlarmAreaConfig> Areas;
};

// An alarm line set with its lines.
class CORBISK_API CAlarmLineSet : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmLineSet)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(F3)(F4)(F5);
        io.Seq(Lines);
    }

    int F1 = 0, F2 = 0, F3 = 0;
    unsigned char F4 = 0;
    int F5 = 0;
    std::list<CAlarmLineConfig> Lines;
};

// A vehicle setting of an alarm set.
class CORBISK_API CAlarmCarSet : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmCarSet)
    template <class IO>
    void Visit(IO& io)
    {
        io(F1)(F2)(AlarmSetID)(F4);
    }

    int LocalValue = 0;   // copied with the record, never written or read
    int F1 = 0;
    unsigned char F2 = 0;
    int AlarmSetID = 0;   // the set it belongs to; set from the set when read inside one
    CTime F4;
};

// An alarm set (an alarm rule) with its entries, areas, lines and vehicles.
class CORBISK_API CAlarmSet : public CRFCSerializable
{
public:
    RFC_RECORD_MEMBERS(CAlarmSet)
    template <class IO>
    void Visit(IO& io)
    {
        io(AlarmSetID)(F2)(F3)(F4)(F5)(F6);
        io.Seq(Configs).Seq(AreaSets).Seq(LineSets);
        // A vehicle setting read inside a set names that set, whatever the bytes held.
        const int setId = AlarmSetID;
        io.Seq(CarSets, [setId](CAlarmCarSet& car) { car.AlarmSetID = setId; });
    }

    int AlarmSetID = 0;
    int F2 = 0;
    std::string F3;
    unsigned char F4 = 0;
    int F5 = 0;
    std::string F6;
    std::list<CAlarmSetConfig> Configs;
    std::list<CAlarmAreaSet> AreaSets;
    std::list<CAlarmLineSet> LineSets;
    std::list<CAlarmCarSet> CarSets;
};

}  // namespace RFCAlarm

#if defined(_WIN32) && !defined(CORBISK_EXPORTS)
extern template class CORBISK_API CRFCVector<RFCAlarm::CAlarmItem>;
extern template class CORBISK_API CRFCVector<RFCAlarm::CAlarmComItem>;
extern template class CORBISK_API CRFCVector<RFCAlarm::CAlarmSwitchSet>;
extern template class CORBISK_API CRFCVector<RFCAlarm::CAlarmCustomClass>;
extern template class CORBISK_API CRFCVector<RFCAlarm::CAlarmTimeSet>;
extern template class CORBISK_API CRFCVector<RFCAlarm::CAlarmSet>;
extern template class CORBISK_API CRFCVector<RFCAlarm::CAlarmCarSet>;
#endif
