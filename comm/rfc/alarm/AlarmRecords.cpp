/*
 * Gives the alarm records their shared members: one macro line per class supplies an empty
 * constructor and, through two common record macros, copying and serialization. The one
 * hand-written method compares two records field by field. On Windows the vectors that carry these
 * records are instantiated at the end.
 */
#include "AlarmConfigRecords.h"
#include "AlarmEventRecords.h"

namespace RFCAlarm {

// The constructor body is empty, so a number field starts with a set value only if its class
// declaration gives one.
#define RFC_ALARM_RECORD(cls)                                                    \
    cls::cls() {}                                                                \
    RFC_RECORD_COPY(cls)                                                         \
    RFC_RECORD_SERIALIZE(cls)

RFC_ALARM_RECORD(CAlarmItem)
RFC_ALARM_RECORD(CAlarmComItem)
RFC_ALARM_RECORD(CAlarmSwitchSet)
RFC_ALARM_RECORD(CAlarmCustomClass)
RFC_ALARM_RECORD(CAlarmTimeItem)
RFC_ALARM_RECORD(CAlarmTimeSet)
RFC_ALARM_RECORD(CAlarmSetConfig)
RFC_ALARM_RECORD(CAlarmAreaConfig)
RFC_ALARM_RECORD(CAlarmLineConfig)
RFC_ALARM_RECORD(CAlarmAreaSet)
RFC_ALARM_RECORD(CAlarmLineSet)
RFC_ALARM_RECORD(CAlarmCarSet)
RFC_ALARM_RECORD(CAlarmSet)
RFC_ALARM_RECORD(CAlarmInfo)
RFC_ALARM_RECORD(CAlarmViewRecord)
RFC_ALARM_RECORD(CAlarmHandleRecord)
RFC_ALARM_RECORD(CAlarmSubmitLog)
RFC_ALARM_RECORD(CRespAlarmID)

#undef RFC_ALARM_RECORD

bool CAlarmComItem::Compare(const CAlarmComItem* other) const
{
    // other is dereferenced unchecked, so the caller must pass a real record.
    const CAlarmComItem& o = *other;
    // A field added to the record must be added here too, or two records that differ only in it
    // count as equal.
    return F1 == o.F1 && F2 == o.F2 && F3 == o.F3 && F4 == o.F4 && F5 == o.F5 && F6 == o.F6 && F7 == o.F7 &&
           F8 == o.F8 && F9 == o.F9 && F10 == o.F10 && F11 == o.F11 && F12 == o.F12 && F13 == o.F13 &&
           F14 == o.F14;
}

}  // namespace RFCAlarm

#ifdef _WIN32
template class CORBISK_API CRFCVector<RFCAlarm::CAlarmItem>;
template class CORBISK_API CRFCVector<RFCAlarm::CAlarmComItem>;
template class CORBISK_API CRFCVector<RFCAlarm::CAlarmSwitchSet>;
template class CORBISK_API CRFCVector<RFCAlarm::CAlarmCustomClass>;
template class CORBISK_API CRFCVector<RFCAlarm::CAlarmTimeSet>;
template class CORBISK_API CRFCVector<RFCAlarm::CAlarmSet>;
template class CORBISK_API CRFCVector<RFCAlarm::CAlarmCarSet>;
template class CORBISK_API CRFCVector<RFCAlarm::CAlarmInfo>;
template class CORBISK_API CRFCVector<RFCAlarm::CAlarmViewRecord>;
template class CORBISK_API CRFCVector<RFCAlarm::CAlarmHandleRecord>;
template class CORBISK_API CRFCVector<RFCAlarm::CRespAlarmID>;
#endif
