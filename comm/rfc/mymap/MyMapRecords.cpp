#include "MyMapRecords.h"

#include "../RFCDateTime.h"

#include <ctime>

namespace RFCMyMap {

namespace {

// Local time now (the defaults of the date fields).
CTime Now() { return CTime(static_cast<compat_time64>(std::time(nullptr))); }

}  // namespace

#define RFC_MYMAP_RECORD(cls)                                                    \
    RFC_RECORD_COPY(cls)                                                         \
    RFC_RECORD_SERIALIZE(cls)

CMyMapIDAndGUID::CMyMapIDAndGUID() {}
CMyMapClassTypeItem::CMyMapClassTypeItem() : F10(Now()), F11(F10) {}
CMyMapLayerItem::CMyMapLayerItem() : F14(Now()), F15(F14) {}
CMyMapDetailItem::CMyMapDetailItem() {}
CMyMapLineSectionItem::CMyMapLineSectionItem() {}
CMyMapLineKeyPointItem::CMyMapLineKeyPointItem() {}
CMyMapPointLineItem::CMyMapPointLineItem() : F43(Now()), F44(F43) {}

RFC_MYMAP_RECORD(CMyMapIDAndGUID)
RFC_MYMAP_RECORD(CMyMapClassTypeItem)
RFC_MYMAP_RECORD(CMyMapLayerItem)
RFC_MYMAP_RECORD(CMyMapDetailItem)
RFC_MYMAP_RECORD(CMyMapLineSectionItem)
RFC_MYMAP_RECORD(CMyMapLineKeyPointItem)
RFC_MYMAP_RECORD(CMyMapPointLineItem)

#undef RFC_MYMAP_RECORD

namespace {

typedef CRFCBaseType<int> Int;
typedef CRFCBaseArray<int> Ids;

// Every in-parameter is required; the second out-parameter is optional.
const tagRFCParamDesc kQueryIn[] = {RFCRequired<Ids>(), RFCRequired<CRFCDateTime>(), RFCRequired<Int>()};

template <class T>
struct UpdateIn
{
    static const tagRFCParamDesc kDescs[2];
};
template <class T>
const tagRFCParamDesc UpdateIn<T>::kDescs[2] = {RFCRequired<T>(), RFCRequired<Int>()};

template <class T>
struct ResultOpt
{
    static const tagRFCParamDesc kDescs[2];
};
template <class T>
const tagRFCParamDesc ResultOpt<T>::kDescs[2] = {RFCRequired<Int>(), RFCOptional<T>()};

}  // namespace

RFC_FUNCTION_DEFINE(CMyMapClassType_Query, kQueryIn, ResultOpt<CRFCVector<CMyMapClassTypeItem>>::kDescs)
RFC_FUNCTION_DEFINE(CMyMapClassType_Update, UpdateIn<CRFCVector<CMyMapClassTypeItem>>::kDescs,
                    ResultOpt<CRFCVector<CMyMapIDAndGUID>>::kDescs)
RFC_FUNCTION_DEFINE(CMyMapLayer_Query, kQueryIn, ResultOpt<CRFCVector<CMyMapLayerItem>>::kDescs)
RFC_FUNCTION_DEFINE(CMyMapLayer_Update, UpdateIn<CRFCVector<CMyMapLayerItem>>::kDescs,
                    ResultOpt<CRFCVector<CMyMapIDAndGUID>>::kDescs)
RFC_FUNCTION_DEFINE(CMyMapPointLine_Query, kQueryIn, ResultOpt<CRFCVector<CMyMapPointLineItem>>::kDescs)
RFC_FUNCTION_DEFINE(CMyMapPointLine_Update, UpdateIn<CMyMapPointLineItem>::kDescs,
                    ResultOpt<CMyMapIDAndGUID>::kDescs)

}  // namespace RFCMyMap

#ifdef _WIN32
template class CORBISK_API CRFCVector<RFCMyMap::CMyMapClassTypeItem>;
template class CORBISK_API CRFCVector<RFCMyMap::CMyMapLayerItem>;
template class CORBISK_API CRFCVector<RFCMyMap::CMyMapPointLineItem>;
template class CORBISK_API CRFCVector<RFCMyMap::CMyMapIDAndGUID>;
#endif
