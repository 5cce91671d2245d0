/*
 * Binds the alarm remote functions to tables of parameter descriptors, one table for the request
 * and one for the answer, with entries in the order in which the values stand in the archive.
 * Functions that fit this scheme are defined in a single line from their two tables. Three others
 * read their request by hand: the base reader runs first, then the parameter count is taken, then
 * each value is created, appended to m_vInParams and filled from the archive. Their answers still
 * go through RFCReadParamList with a table. An answer table starts with a required Int in every
 * case.
 */
#include "AlarmFunctions.h"

#include "../RFCDateTime.h"

namespace RFCAlarm {

namespace {

typedef CRFCBaseType<int> Int;
typedef CRFCBaseType<__int64> Int64;
typedef CRFCBaseType<std::string> Text;
typedef CRFCBaseArray<int> Ids;

const tagRFCParamDesc kIds[] = {RFCRequired<Ids>()};
const tagRFCParamDesc kIdsInt[] = {RFCRequired<Ids>(), RFCRequired<Int>()};
const tagRFCParamDesc kIdsIntInt[] = {RFCRequired<Ids>(), RFCRequired<Int>(), RFCRequired<Int>()};
const tagRFCParamDesc kInt[] = {RFCRequired<Int>()};
// Same content as kInt, but kept apart: kInt describes requests, kResult answers that carry
// nothing beyond the leading Int.
const tagRFCParamDesc kResult[] = {RFCRequired<Int>()};
const tagRFCParamDesc kResultOptInt[] = {RFCRequired<Int>(), RFCOptional<Int>()};
const tagRFCParamDesc kResultOptInt64x2[] = {RFCRequired<Int>(), RFCOptional<Int64>(), RFCOptional<Int64>()};

// Answer table for an Int followed by an optional T. Each T gets its own table, so
// ResultOpt<CAlarmSet>::kDescs holds a required Int and an optional CAlarmSet.
template <class T>
struct ResultOpt
{
    static const tagRFCParamDesc kDescs[2];
};
template <class T>
const tagRFCParamDesc ResultOpt<T>::kDescs[2] = {RFCRequired<Int>(), RFCOptional<T>()};

// Differs from ResultOpt only in that the T after the Int is required too.
template <class T>
struct ResultReq
{
    static const tagRFCParamDesc kDescs[2];
};
template <class T>
const tagRFCParamDesc ResultReq<T>::kDescs[2] = {RFCRequired<Int>(), RFCRequired<T>()};

// Request table for a single required T.
template <class T>
struct One
{
    static const tagRFCParamDesc kDescs[1];
};
template <class T>
const tagRFCParamDesc One<T>::kDescs[1] = {RFCRequired<T>()};

const tagRFCParamDesc kComItemUpdateIn[] = {RFCRequired<CRFCVector<CAlarmComItem>>(), RFCOptional<Int>()};
const tagRFCParamDesc kAlarmSetChangeIn[] = {RFCRequired<CAlarmSet>(), RFCRequired<Int>(), RFCOptional<Int>()};
// Adding a set has an optional Int between the result and the returned set; CAlarmSet_Update
// answers without it and uses ResultOpt instead.
const tagRFCParamDesc kAlarmSetAddOut[] = {RFCRequired<Int>(), RFCOptional<Int>(), RFCOptional<CAlarmSet>()};
const tagRFCParamDesc kCarSetUpdateIn[] = {RFCRequired<CRFCVector<CAlarmCarSet>>(), RFCRequired<Int>()};
// Holds only the first twelve parameters of CAlarm_Query; its reader appends a thirteenth Int
// itself.
const tagRFCParamDesc kAlarmQueryIn[] = {
    RFCRequired<Int>(), RFCRequired<Int>(), RFCRequired<Int>(), RFCRequired<CRFCDateTime>(),
    RFCRequired<CRFCDateTime>(), RFCRequired<Int>(), RFCRequired<Ids>(), RFCRequired<Int>(),
    RFCRequired<Int>(), RFCRequired<Int>(), RFCRequired<Int>(), RFCRequired<Int>()};
const tagRFCParamDesc kAlarmQueryOut[] = {RFCRequired<Int>(), RFCOptional<Int>(),
                                          RFCOptional<CRFCVector<CAlarmInfo>>()};
const tagRFCParamDesc kViewAddIn[] = {RFCRequired<CAlarmViewRecord>(), RFCRequired<Text>(),
                                      RFCRequired<CRFCDateTime>()};
const tagRFCParamDesc kHandleAddIn[] = {RFCRequired<CAlarmHandleRecord>(), RFCRequired<Text>(),
                                        RFCRequired<CRFCDateTime>()};
const tagRFCParamDesc kHandleQueryIn[] = {RFCRequired<Int64>(), RFCRequired<Text>(), RFCRequired<CRFCDateTime>()};
const tagRFCParamDesc kHandleQueryOut[] = {RFCRequired<Int>(), RFCOptional<CRFCVector<CAlarmHandleRecord>>(),
                                           RFCRequired<Int64>()};

}  // namespace

// The tables come from one-argument templates, which also keeps them usable here: a comma between
// template arguments would split the macro argument in two.
RFC_FUNCTION_DEFINE(CAlarmItem_Query, kIds, ResultOpt<CRFCVector<CAlarmItem>>::kDescs)
RFC_FUNCTION_DEFINE(CAlarmComItem_Query, kIds, ResultOpt<CRFCVector<CAlarmComItem>>::kDescs)
RFC_FUNCTION_DEFINE(CAlarmComItem_Update, kComItemUpdateIn, ResultOpt<CRFCVector<CAlarmComItem>>::kDescs)
RFC_FUNCTION_DEFINE(CAlarmSwitchSet_Query, kIds, ResultOpt<CRFCVector<CAlarmSwitchSet>>::kDescs)
RFC_FUNCTION_DEFINE(CAlarmSwitchSet_Update, One<CRFCVector<CAlarmSwitchSet>>::kDescs, kResult)
RFC_FUNCTION_DEFINE(CAlarmCustomClass_Add, One<CAlarmCustomClass>::kDescs, kResultOptInt)
RFC_FUNCTION_DEFINE(CAlarmCustomClass_Delete, kIds, kResult)
RFC_FUNCTION_DEFINE(CAlarmCustomClass_Query, kIds, ResultOpt<CRFCVector<CAlarmCustomClass>>::kDescs)
RFC_FUNCTION_DEFINE(CAlarmTimeSet_Query, kIdsInt, ResultOpt<CRFCVector<CAlarmTimeSet>>::kDescs)
RFC_FUNCTION_DEFINE(CAlarmTimeSet_QueryRow, kInt, ResultOpt<CAlarmTimeSet>::kDescs)
RFC_FUNCTION_DEFINE(CAlarmTimeSet_Update, One<CAlarmTimeSet>::kDescs, kResult)
RFC_FUNCTION_DEFINE(CAlarmTimeSet_Add, One<CAlarmTimeSet>::kDescs, kResultOptInt)
RFC_FUNCTION_DEFINE(CAlarmTimeSet_Delete, kIds, kResult)
RFC_FUNCTION_DEFINE(CAlarmTimeSet_UpdateState, kIdsInt, kResult)
RFC_FUNCTION_DEFINE(CAlarmSet_Add, kAlarmSetChangeIn, kAlarmSetAddOut)
RFC_FUNCTION_DEFINE(CAlarmSet_Update, kAlarmSetChangeIn, ResultOpt<CAlarmSet>::kDescs)
RFC_FUNCTION_DEFINE(CAlarmSet_Delete, kIds, kResult)
RFC_FUNCTION_DEFINE(CAlarmSet_Query, kIdsIntInt, ResultReq<CRFCVector<CAlarmSet>>::kDescs)
RFC_FUNCTION_DEFINE(CAlarmSet_QueryRow, kInt, ResultOpt<CAlarmSet>::kDescs)
RFC_FUNCTION_DEFINE(CCompanyAlarmSet_Update, kCarSetUpdateIn, kResult)
RFC_FUNCTION_DEFINE(CAlarmViewRecord_Add, kViewAddIn, kResultOptInt64x2)
RFC_FUNCTION_DEFINE(CCompanyAlarmSet_Query, kIdsIntInt, ResultReq<CRFCVector<CAlarmCarSet>>::kDescs)
RFC_FUNCTION_DEFINE(CAlarmHandleRecord_Query, kHandleQueryIn, kHandleQueryOut)
RFC_FUNCTION_DEFINE(CAlarmSubmitLog_Add, One<CAlarmSubmitLog>::kDescs, kResultOptInt)
RFC_FUNCTION_DEFINE(CAlarmViewRecord_Batch, One<CRFCVector<CAlarmViewRecord>>::kDescs,
                    ResultReq<CRFCVector<CRespAlarmID>>::kDescs)
RFC_FUNCTION_DEFINE(CAlarmHandleRecord_Batch, One<CRFCVector<CAlarmHandleRecord>>::kDescs,
                    ResultReq<CRFCVector<CRespAlarmID>>::kDescs)

// ---- the three special readers ----------------------------------------------

RFC_FUNCTION_CTOR(CAlarmCustomClass_Update)

bool CAlarmCustomClass_Update::ReadInParam(CRFCArchive& ar)
{
    CRFCFunction::ReadInParam(ar);
    unsigned int n = 0;
    ar >> n;
    // Exactly one parameter is accepted. A count of 0 or 2 ends the read before any object is
    // created.
    if (n != 1)
        return false;
    CRFCSerializable* p = new CRFCVector<CAlarmCustomClass>;
    // Appended before it is read, so the object is already in the list if reading it breaks off.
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
        // n counts down the parameters still announced. With n = 5 the fifth pass (i = 4) brings
        // it to 0 while 5 < 12, so the read fails with five objects already in m_vInParams. With n
        // = 12 it reaches 0 on the last pass, which is accepted.
        if (--n == 0 && i + 1 < kCommon)
            return false;
    }
    // The thirteenth parameter is appended even when the request lacks it, so after a successful
    // read the list always has thirteen entries. With n = 12 nothing is left to read and it stays
    // as constructed; with n = 13 one is left and it is read.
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
    // The table drives this loop, not n: once the count is known not to be 0, the record, the text
    // and the time are read in that order.
    for (const tagRFCParamDesc& desc : kHandleAddIn) {
        CRFCSerializable* p = desc.pfnNew();
        m_vInParams.push_back(p);
        p->ReadObject(ar);
    }
    return true;
}

bool CAlarmHandleRecord_Add::ReadOutParam(CRFCArchive& ar)
{
    CRFCFunction::ReadOutParam(ar);
    // The answer has the same layout as that of CAlarmViewRecord_Add, so both share this table.
    return RFCReadParamList(ar, kResultOptInt64x2, m_vOutParams);
}

}  // namespace RFCAlarm
