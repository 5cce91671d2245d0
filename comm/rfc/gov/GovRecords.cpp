/*
 * Supplies the common members of the government-platform records and binds three functions to
 * their parameter tables. The query turns one int into an optional list of platforms, while the
 * two Add functions send acknowledgements in a vector and get back a result.
 */
#include "GovRecords.h"

namespace RFCGov {

#define RFC_GOV_RECORD(cls)                                                      \
    cls::cls() {}                                                                \
    RFC_RECORD_COPY(cls)                                                         \
    RFC_RECORD_SERIALIZE(cls)

RFC_GOV_RECORD(CGovInfo)
RFC_GOV_RECORD(CGovPlatformQueryMsgAck)
RFC_GOV_RECORD(CAlarmSupervisionAck)

#undef RFC_GOV_RECORD

namespace {

typedef CRFCBaseType<int> Int;

const tagRFCParamDesc kGovInfoQueryIn[] = {RFCRequired<Int>()};
const tagRFCParamDesc kGovInfoQueryOut[] = {RFCRequired<Int>(), RFCOptional<CRFCVector<CGovInfo>>()};
// The two acknowledgement requests differ only in the record type of the vector, which comes
// third, after two ints.
const tagRFCParamDesc kQueryMsgAckIn[] = {RFCRequired<Int>(), RFCRequired<Int>(),
                                          RFCRequired<CRFCVector<CGovPlatformQueryMsgAck>>()};
const tagRFCParamDesc kSupervisionAckIn[] = {RFCRequired<Int>(), RFCRequired<Int>(),
                                             RFCRequired<CRFCVector<CAlarmSupervisionAck>>()};
const tagRFCParamDesc kResult[] = {RFCRequired<Int>()};

}  // namespace

RFC_FUNCTION_DEFINE(CGovInfo_Query, kGovInfoQueryIn, kGovInfoQueryOut)
RFC_FUNCTION_DEFINE(CGovPlatformQueryMsgAck_Add, kQueryMsgAckIn, kResult)
RFC_FUNCTION_DEFINE(CAlarmSupervisionAck_Add, kSupervisionAckIn, kResult)

}  // namespace RFCGov

#ifdef _WIN32
// A record newly sent in a CRFCVector needs a line here and its extern counterpart in the header.
template class CORBISK_API CRFCVector<RFCGov::CGovInfo>;
template class CORBISK_API CRFCVector<RFCGov::CGovPlatformQueryMsgAck>;
template class CORBISK_API CRFCVector<RFCGov::CAlarmSupervisionAck>;
#endif
