// Part of the remote-call fuzz target: outside bytes decoded by the function
// class of every code, as a request and as an answer. What decodes must encode
// and decode again to the same length: a writer and a reader that disagree on a
// field, a version rule or a count show up here.
#pragma once
#include <fuzzer/FuzzedDataProvider.h>

#include "rfc/RFCFunctionTable.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace rfcfuzz {

const int kRecordCodes[] = {801,  802,  851,  901,  902,  903,  904,  905,  906,  907,  908,  1001, 1002,
                            1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015,
                            1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028,
                            1029, 1201, 1202, 1205, 1207, 1208, 1209, 1301, 1302, 1303};

inline std::unique_ptr<CRFCFunction> NewFunction(int code)
{
    const tagRFCFunctionEntry* entry = RFCFindFunctionEntry(code);
    if (!entry || !entry->pfnCreate)
        std::abort();   // every code of the table has its class
    return std::unique_ptr<CRFCFunction>(entry->pfnCreate());
}

inline bool DecodeAs(CRFCFunction& fn, std::vector<unsigned char>& bytes, bool answer)
{
    CRFCArchive ar(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned>(bytes.size()), false);
    return answer ? fn.DecodeResponse(ar) : fn.DecodeRequest(ar);
}

inline std::vector<unsigned char> EncodeAs(CRFCFunction& fn, bool answer)
{
    CRFCArchive ar(0u);
    bool ok = answer ? fn.EncodeResponse(ar) : fn.EncodeRequest(ar);
    if (!ok)
        std::abort();   // what was decoded can be written
    return std::vector<unsigned char>(ar.GetBuffer(), ar.GetBuffer() + ar.GetWritePos());
}

inline void DecodeEveryCode(FuzzedDataProvider& in)
{
    const size_t n = sizeof(kRecordCodes) / sizeof(kRecordCodes[0]);
    int code = kRecordCodes[in.ConsumeIntegralInRange<size_t>(0, n - 1)];
    bool answer = in.ConsumeBool();
    std::vector<unsigned char> bytes;
    if (in.ConsumeBool()) {
        // A well-formed header (and version 0 or 1), so the parameters are reached.
        CRFCFunction header;
        header.SetFuncCode(static_cast<unsigned>(code));
        header.SetFuncName(RFCFindFunctionEntry(code)->pszName);
        header.SetParamVer(in.ConsumeBool() ? 1 : 0);
        CRFCArchive ar(0u);
        ar << header.GetID() << header.GetFuncCode();
        ar.WriteString(header.GetFuncName());
        ar << header.GetParamVer();
        bytes.assign(ar.GetBuffer(), ar.GetBuffer() + ar.GetWritePos());
    }
    std::vector<unsigned char> rest = in.ConsumeRemainingBytes<unsigned char>();
    bytes.insert(bytes.end(), rest.begin(), rest.end());

    std::unique_ptr<CRFCFunction> first = NewFunction(code);
    if (!DecodeAs(*first, bytes, answer))
        return;
    std::vector<unsigned char> once = EncodeAs(*first, answer);
    std::unique_ptr<CRFCFunction> second = NewFunction(code);
    if (!DecodeAs(*second, once, answer))
        std::abort();
    std::vector<unsigned char> twice = EncodeAs(*second, answer);
    std::unique_ptr<CRFCFunction> third = NewFunction(code);
    if (!DecodeAs(*third, twice, answer))
        std::abort();
    // Times may normalise on the first pass (the archive builds them through the
    // C runtime); the layout may not change at all.
    if (EncodeAs(*third, answer).size() != twice.size() || twice.size() != once.size())
        std::abort();
}

}  // namespace rfcfuzz
