/*
 * Supplies the common members of the client parameter and history records, and the parameter
 * tables of the functions that query and set them. A record's Visit in the header fixes its fields
 * and their order; the macro lines here add construction, copying and serialization. The tables
 * then combine these records with ints, id arrays and text lists, and the last macros bind each
 * function class to a request and an answer table.
 */
#include "ClientRecords.h"

namespace RFCClient2 {

// The empty constructor relies on the initializers in the class declarations, such as F1 = 0.
#define RFC_CLIENT_RECORD(cls)                                                   \
    cls::cls() {}                                                                \
    RFC_RECORD_COPY(cls)                                                         \
    RFC_RECORD_SERIALIZE(cls)

RFC_CLIENT_RECORD(COilBoxParamItem)
RFC_CLIENT_RECORD(COilBoxParam)
RFC_CLIENT_RECORD(CFunCodeParam)
RFC_CLIENT_RECORD(CHistoryFileQueryParam)
RFC_CLIENT_RECORD(CHistoryDataQueryParam)
RFC_CLIENT_RECORD(CHistoryFileRespParam)
RFC_CLIENT_RECORD(CHistoryDataRespParam)
RFC_CLIENT_RECORD(CClientParam)

#undef RFC_CLIENT_RECORD

namespace {

typedef CRFCBaseType<int> Int;
typedef CRFCBaseType<std::string> Text;
typedef CRFCBaseArray<int> Ids;
typedef CRFCVector<CRFCBaseType<std::string>> TextList;

// Shared by both Set functions, whose answer is the result alone.
const tagRFCParamDesc kResult[] = {RFCRequired<Int>()};
const tagRFCParamDesc kOilQueryIn[] = {RFCRequired<Ids>()};
const tagRFCParamDesc kOilQueryOut[] = {RFCRequired<Int>(), RFCOptional<CRFCVector<COilBoxParam>>()};
const tagRFCParamDesc kOilSetIn[] = {RFCRequired<CRFCVector<COilBoxParam>>()};
const tagRFCParamDesc kFunQueryIn[] = {RFCRequired<Ids>(), RFCRequired<TextList>()};
// Differs from kFunQueryIn only in its first parameter, one int instead of an id array; both
// queries share kFunQueryOut.
const tagRFCParamDesc kFunQueryByUserIn[] = {RFCRequired<Int>(), RFCRequired<TextList>()};
const tagRFCParamDesc kFunQueryOut[] = {RFCRequired<Int>(), RFCOptional<CRFCVector<CFunCodeParam>>()};
const tagRFCParamDesc kFunSetIn[] = {RFCRequired<CRFCVector<CFunCodeParam>>()};
const tagRFCParamDesc kHistoryFileIn[] = {RFCRequired<CHistoryFileQueryParam>()};
const tagRFCParamDesc kHistoryFileOut[] = {RFCRequired<Int>(), RFCOptional<CHistoryFileRespParam>()};
const tagRFCParamDesc kHistoryDataIn[] = {RFCRequired<CHistoryDataQueryParam>()};
const tagRFCParamDesc kHistoryDataOut[] = {RFCRequired<Int>(), RFCOptional<CHistoryDataRespParam>()};
const tagRFCParamDesc kClientParamIn[] = {RFCRequired<Text>()};
const tagRFCParamDesc kClientParamOut[] = {RFCRequired<Int>(), RFCOptional<CRFCVector<CClientParam>>()};

}  // namespace

// The two Set functions and CHistoryFile_Query use the EX form with true; CHistoryData_Query does
// not, although its tables have the same shape as those of the file query.
RFC_FUNCTION_DEFINE(COilBoxParam_Query, kOilQueryIn, kOilQueryOut)
RFC_FUNCTION_DEFINE_EX(COilBoxParam_Set, kOilSetIn, kResult, true)
RFC_FUNCTION_DEFINE(CFunCodeParam_Query, kFunQueryIn, kFunQueryOut)
RFC_FUNCTION_DEFINE(CFunCodeParam_QueryByUser, kFunQueryByUserIn, kFunQueryOut)
RFC_FUNCTION_DEFINE_EX(CFunCodeParam_Set, kFunSetIn, kResult, true)
RFC_FUNCTION_DEFINE_EX(CHistoryFile_Query, kHistoryFileIn, kHistoryFileOut, true)
RFC_FUNCTION_DEFINE(CHistoryData_Query, kHistoryDataIn, kHistoryDataOut)
RFC_FUNCTION_DEFINE(CClientParamInfo_Query, kClientParamIn, kClientParamOut)

}  // namespace RFCClient2

#ifdef _WIN32
// COilBoxParamItem has no line because it travels in a std::vector inside COilBoxParam, not in a
// CRFCVector.
template class CORBISK_API CRFCVector<RFCClient2::COilBoxParam>;
template class CORBISK_API CRFCVector<RFCClient2::CFunCodeParam>;
template class CORBISK_API CRFCVector<RFCClient2::CClientParam>;
#endif
