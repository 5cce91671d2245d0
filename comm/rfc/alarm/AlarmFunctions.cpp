#include "AlarmFunctions.h"

#include "../RFCDateTime.h"

namespace RFCAlarm {

namespace {

typedef CRFCBaseType<int> Int;
typedef CRFCBaseType<__int64> Int64;
typedef CRFCBaseType<std::string> Text;
typedef CRFCBaseArray<int> Ids;

const tagRFCParamSpec kIds[] = {RFCRequired<Ids>()};
const tagRFCParamSpec kIdsInt[] = {RFCRequired<Ids>(), RFCRequired<Int>()};
const tagRFCParamSpec kIdsIntInt[] = {RFCRequired<Ids>(), RFCRequired<Int>(), RFCRequired<Int>()};
const tagRFCParamSpec kInt[] = {RFCRequired<Int>()};
const tagRFCParamSpec kResult[] = {RFCRequired<Int>()};
const tagRFCParamSpec kResultOptInt[] = {RFCRequired<Int>(), RFCOptional<Int>()};
const tagRFCParamSpec kResultOptInt64x2[] = {RFCRequired<Int>(), RFCOptional<Int64>(), RFCOptional<Int64>()};

template <class T>
struct ResultOpt
{
    static const tagRFCParamSpec kSpecs[2];
};
template <class T>
const tagRFCParamSpec ResultOpt<T>::kSpecs[2] = {RFCRequired<Int>(), RFCOptional<T>()};

template <class T>
struct ResultReq
{
    static const tagRFCParamSpec kSpecs[2];
};
template <class T>
const tagRFCParamSpec ResultReq<T>::kSpecs[2] = {RFCRequired<Int>(), RFCRequired<T>()};

template <class T>
struct One
{
    static const tagRFCParamSpec kSpecs[1];
};
template <class T>
const tagRFCParamSpec One<T>::kSpecs[1] = {RFCRequired<T>()};

const tagRFCParamSpec kComItemUpdateIn[] = {RFCRequired<CRFCVector<CAlarmComItem>>(), RFCOptional<Int>()};
const tagRFCParamSpec kAlarmSetChangeIn[] = {RFCRequired<CAlarmSet>(), RFCRequired<Int>(), RFCOptional<Int>()};
const tagRFCParamSpec kAlarmSetAddOut[] = {RFCRequired<Int>(), RFCOptional<Int>(), RFCOptional<CAlarmSet>()};
const tagRFCParamSpec kCarSetUpdateIn[] = {RFCRequired<CRFCVector<CAlarmCarSet>>(), RFCRequired<Int>()};
const tagRFCParamSpec kAlarmQueryIn[] = {
    RFCRequired<Int>(), RFCRequired<Int>(), RFCRequired<Int>(), RFCRequired<CRFCDateTime>(),
    RFCRequired<CRFCDateTime>(), RFCRequired<Int>(), RFCRequired<Ids>(), RFCRequired<Int>(),
    RFCRequired<Int>(), RFCRequired<Int>(), RFCRequired<Int>(), RFCRequired<Int>()};
const tagRFCParamSpec kAlarmQueryOut[] = {RFCRequired<Int>(), RFCOptional<Int>(),
                                          RFCOptional<CRFCVector<CAlarmInfo>>()};
const tagRFCParamSpec kViewAddIn[] = {RFCRequired<CAlarmViewRecord>(), RFCRequired<Text>(),
                                      RFCRequired<CRFCDateTime>()};
const tagRFCParamSpec kHandleAddIn[] = {RFCRequired<CAlarmHandleRecord>(), RFCRequired<Text>(),
                                        RFCRequired<CRFCDateTime>()};
const tagRFCParamSpec kHandleQueryIn[] = {RFCRequired<Int64>(), RFCRequired<Text>(), RFCRequired<CRFCDateTime>()};
const tagRFCParamSpec kHandleQueryOut[] = {RFCRequired<Int>(), RFCOptional<CRFCVector<CAlarmHandleRecord>>(),
                                           RFCRequired<Int64>()};

}  // namespace

RFC_FUNCTION_DEFINE(CAlarmItem_Query, kIds, ResultOpt<CRFCVector<CAlarmItem>>::kSpecs)
RFC_FUNCTION_DEFINE(CAlarmComItem_Query, kIds, ResultOpt<CRFCVector<CAlarmComItem>>::kSpecs)
RFC_FUNCTION_DEFINE(CAlarmComItem_Update, kComItemUpdateIn, ResultOpt<CRFCVector<CAlarmComItem>>::kSpecs)
RFC_FUNCTION_DEFINE(CAlarmSwitchSet_Query, kIds, ResultOpt<CRFCVector<CAlarmSwitchSet>>::kSpecs)
RFC_FUNCTION_DEFINE(CAlarmSwitchSet_Update, One<CRFCVector<CAlarmSwitchSet>>::kSpecs, kResult)
RFC_FUNCTION_DEFINE(CAlarmCustomClass_Add, One<CAlarmCustomClass>::kSpecs, kResultOptInt)
RFC_FUNCTION_DEFINE(CAlarmCustomClass_Delete, kIds, kResult)
RFC_FUNCTION_DEFINE(CAlarmCustomClass_Query, kIds, ResultOpt<CRFCVector<CAlarmCustomClass>>::kSpecs)
RFC_FUNCTION_DEFINE(CAlarmTimeSet_Query, kIdsInt, ResultOpt<CRFCVector<CAlarmTimeSet>>::kSpecs)
RFC_FUNCTION_DEFINE(CAlarmTimeSet_QueryRow, kInt, ResultOpt<CAlarmTimeSet>::kSpecs)
RFC_FUNCTION_DEFINE(CAlarmTimeSet_Update, One<CAlarmTimeSet>::kSpecs, kResult)
RFC_FUNCTION_DEFINE(CAlarmTimeSet_Add, One<CAlarmTimeSet>::kSpecs, kResultOptInt)
RFC_FUNCTION_DEFINE(CAlarmTimeSet_Delete, kIds, kResult)
RFC_FUNCTION_DEFINE(CAlarmTimeSet_UpdateState, kIdsInt, kResult)
RFC_FUNCTION_DEFINE(CAlarmSet_Add, kAlarmSetChangeIn, kAlarmSetAddOut)
RFC_FUNCTION_DEFINE(CAlarmSet_Update, kAlarmSetChangeIn, ResultOpt<CAlarmSet>::kSpecs)
RFC_FUNCTION_DEFINE(CAlarmSet_Delete, kIds, kResult)
RFC_FUNCTION_DEFINE(CAlarmSet_Query, kIdsIntInt, ResultReq<CRFCVector<CAlarmSet>>::kSpecs)
RFC_FUNCTION_DEFINE(CAlarmSet_QueryRow, kInt, ResultOpt<CAlarmSet>::kSpecs)
RFC_FUNCTION_DEFINE(CCompanyAlarmSet_Update, kCarSetUpdateIn, kResult)
RFC_FUNCTION_DEFINE(CAlarmViewRecord_Add, kViewAddIn, kResultOptInt64x2)
RFC_FUNCTION_DEFINE(CCompanyAlarmSet_Query, kIdsIntInt, ResultReq<CRFCVector<CAlarmCarSet>>::kSpecs)
RFC_FUNCTION_DEFINE(CAlarmHandleRecord_Query, kHandleQueryIn, kHandleQueryOut)
RFC_FUNCTION_DEFINE(CAlarmSubmitLog_Add, One<CAlarmSubmitLog>::kSpecs, kResultOptInt)
RFC_FUNCTION_DEFINE(CAlarmViewRecord_Batch, One<CRFCVector<CAlarmViewRecord>>::kSpecs,
                    ResultReq<CRFCVector<CRespAlarmID>>::kSpecs)
RFC_FUNCTION_DEFINE(CAlarmHandleRecord_Batch, One<CRFCVector<CAlarmHandleRecord>>::kSpecs,
                    ResultReq<CRFCVector<CRespAlarmID>>::kSpecs)

// ---- the three special readers ----------------------------------------------

RFC_FUNCTION_CTOR(CAlarmCustomClass_Update)

bool CAlarmCustomClass_Update::ReadInParam(CRFCArchive& ar)
{
    CRFCFunction::ReadInParam(ar);
    unsigned int n = 0;
    ar >> n;
    if (n != 1)
        return false;
    CRFCSerializable* p = new CRFCVector<CAlarmCustomClass>;
    m_vInParams.push_back(p);
    p->ReadObject(ar);
    return true;
}

bool CAlarmCustomClass_Update::ReadOutParam(CRFCArchive& ar)
{
    CRFCFunction::ReadOutParam(ar);
    return RFCReadParamList(ar, kResult, m_vOutParams);
}

RFC_FUNCTION_CTOR(CAlarm_Query)

bool CAlarm_Query::ReadInParam(CRFCArchive& ar)
{
    CRFCFunction::ReadInParam(ar);
    unsigned int n = 0;
    ar >> n;
    if (n == 0)
        return false;
    // The first twelve follow the common rule; all of them are required.
    const std::size_t kCommon = sizeof(kAlarmQueryIn) / sizeof(kAlarmQueryIn[0]);
    for (std::size_t i = 0; i < kCommon; ++i) {
        CRFCSerializable* p = kAlarmQueryIn[i].pfnNew();
        m_vInParams.push_back(p);
        p->ReadObject(ar);
        if (--n == 0 && i + 1 < kCommon)
            return false;
    }
    Int* last = new Int;
    m_vInParams.push_back(last);
    if (n > 0)
        last->ReadObject(ar);
    return true;
}

bool CAlarm_Query::ReadOutParam(CRFCArchive& ar)
{
    CRFCFunction::ReadOutParam(ar);
    return RFCReadParamList(ar, kAlarmQueryOut, m_vOutParams);
}

RFC_FUNCTION_CTOR(CAlarmHandleRecord_Add)

bool CAlarmHandleRecord_Add::ReadInParam(CRFCArchive& ar)
{
    CRFCFunction::ReadInParam(ar);
    unsigned int n = 0;
    ar >> n;
    if (n == 0)
        return false;
    for (const tagRFCParamSpec& spec : kHandleAddIn) {
        CRFCSerializable* p = spec.pfnNew();
        m_vInParams.push_back(p);
        p->ReadObject(ar);
    }
    return true;
}

bool CAlarmHandleRecord_Add::ReadOutParam(CRFCArchive& ar)
{
    CRFCFunction::ReadOutParam(ar);
    return RFCReadParamList(ar, kResultOptInt64x2, m_vOutParams);
}

}  // namespace RFCAlarm
