// Outside bytes into the remote-call decoders: archive reads (both byte
// orders), a live call fed with command 32/33 frames, and the function class
// of every code of the table.
#include <fuzzer/FuzzedDataProvider.h>

#include "rfc/RFCArchive.h"
#include "rfc/RFCDateTime.h"
#include "rfc/RFCSerializable.h"
#include "rfc/RemoteFuncMgr.h"
#include "rfc_records_decode.h"

#include <string>
#include <vector>

namespace {

const int kFuzzCode = 4242;

// Reads whatever the stream says: a count, then parameters of rotating types.
class AnyFunction : public CRFCFunction
{
public:
    // The parameter type follows from the index, so a count of 10 goes through all eight types and
    // then the first two again. The count has no limit here; a loop over a short stream ends early
    // only when a read throws.
    bool ReadOutParam(CRFCArchive& ar) override
    {
        CRFCFunction::ReadOutParam(ar);
        unsigned count = 0;
        ar >> count;
        if (count == 0)
            return false;
        for (unsigned i = 0; i < count; ++i) {
            CRFCSerializable* p = nullptr;
            switch (i % 8) {
            case 0: p = new CRFCBaseType<int>; break;
            case 1: p = new CRFCBaseType<std::string>; break;
            case 2: p = new CRFCBaseArray<int>; break;
            case 3: p = new CRFCVector<CRFCBaseType<std::string>>; break;
            case 4: p = new CRFCDateTime; break;
            case 5: p = new CRFCBaseArray<unsigned char>; break;
            case 6: p = new CRFCVectorPtr<CRFCBaseType<__int64>>; break;
            default: p = new CRFCBaseType<double>; break;
            }
            // Handed over before it is read, so a throw from ReadObject leaves the parameter with
            // the function object and not loose in this loop.
            AppendOutParam(p);
            p->ReadObject(ar);
        }
        return true;
    }
};

class FuzzMgr : public CRemoteFuncMgr
{
private:
    bool Return_New_RFCFunction(int code, CRFCFunction*& function) override
    {
        // Other codes get a null function with the result still true, which leaves their class to
        // the code table.
        function = code == kFuzzCode ? new AnyFunction : nullptr;
        return true;
    }
};

int DropFrame(void*, int, int, const unsigned char*, int) { return 1; }

int g_delivered = 0;
int Delivered(void*, int, tagNotifyAppAdditionData*, tagWarn_ReponseDataResult*, CRFCFunction* fn)
{
    // The function may be null, and then nothing is counted.
    g_delivered += fn ? fn->GetOutParamNum() : 0;
    return 0;
}

// Runs up to 32 operations over one archive. The operation bytes must be taken first, since
// ConsumeRemainingBytes empties the provider.
void ReadArchive(FuzzedDataProvider& in)
{
    bool little = in.ConsumeBool();
    std::vector<unsigned char> ops = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<size_t>(0, 32));
    std::vector<unsigned char> bytes = in.ConsumeRemainingBytes<unsigned char>();
    CRFCArchive ar(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned>(bytes.size()), false);
    ar.SetLittleEndian(little);
    for (unsigned char op : ops) {
        // Caught per operation, so after a failed read the next one still runs on the archive as
        // the failure left it.
        try {
            // The low four bits choose the read and the high four give a length from 0 to 15: 37
            // is 2 * 16 + 5, a ReadString with length 2.
            switch (op % 16) {
            case 0: { int v; ar >> v; break; }
            case 1: { short v; ar >> v; break; }
            case 2: { __int64 v; ar >> v; break; }
            case 3: { double v; ar >> v; break; }
            case 4: { std::string v; ar >> v; break; }
            case 5: { std::string v; ar.ReadString(v, op / 16); break; }
            case 6: { unsigned char* p = nullptr; ar.ReadBytes(p); delete[] p; break; }
            case 7: { CTime v; ar >> v; break; }
            case 8: { CTime v; ar.ReadDate(v); break; }
            case 9: { CTime v; ar.ReadTime(v); break; }
            case 10: { CRFCBaseArray<int> v; v.ReadObject(ar); break; }
            case 11: { CRFCVector<CRFCBaseType<std::string>> v; v.ReadObject(ar); break; }
            case 12: { CRFCVectorPtr<CRFCBaseType<int>> v; v.ReadObject(ar); break; }
            case 13: { CRFCDateTime v; v.ReadObject(ar); v.IsValidDateTime(); break; }
            case 14: { AnyFunction f; f.DecodeResponse(ar); break; }
            default: ar.Remove(op / 16); break;
            }
        } catch (const rfc_exception&) {
        }
    }
}

void FeedFrames(FuzzedDataProvider& in)
{
    FuzzMgr mgr;
    mgr.SetParentClass(&mgr);
    mgr.SetSendDataCallBack(&DropFrame);
    // One live call per code: pack ids 1..n. Table codes decode with the
    // function classes the code table creates.
    static const int kCodes[] = {kFuzzCode, kFuzzCode, 801, 802, 901, 906, 907, 1001, 1019, 1022, 1026, 1201,
                                 1205, 1208, 1301};
    const int codeCount = static_cast<int>(sizeof(kCodes) / sizeof(kCodes[0]));
    CRFCArchive request;
    request << int(1);
    for (int code : kCodes) {
        tagNotifyAppAdditionData data;
        data.pfnNotify = &Delivered;
        mgr.GeneralPackAndQuestSendToServer(code, &request, &data);
    }

    // Each pass takes at least the flags byte, so the loop ends.
    while (in.remaining_bytes() > 0) {
        unsigned char flags = in.ConsumeIntegral<unsigned char>();
        int subCode = in.ConsumeIntegralInRange<int>(0, 3);
        std::vector<unsigned char> payload =
            in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<size_t>(0, 20000));
        // Mostly aim at the live calls so the join and the decoders are reached.
        if ((flags & 4) == 0 && payload.size() >= 4) {
            // Bits 1 and 2 of flags have other uses and are left out of the index. Flags 25 gives
            // 1 | (3 << 1) = 7, so pack id 8, the call made for code 1001. The remainder keeps the
            // id within 1 to codeCount.
            payload[0] = static_cast<unsigned char>(1 + ((flags & 1) | ((flags >> 3) << 1)) % codeCount);
            // The id fits in the first byte, so the other three bytes of the number are cleared.
            payload[1] = payload[2] = payload[3] = 0;
        }
        mgr.AnalyseRemoteFunction((flags & 2) ? 32 : 33, subCode, payload.empty() ? nullptr : payload.data(),
                                  static_cast<int>(payload.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // FuzzedDataProvider takes integers from the end of the input and byte runs from the front, so
    // the last byte picks the path: 4 gives 4 % 3 = 1, FeedFrames.
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: ReadArchive(in); break;
    case 1: FeedFrames(in); break;
    default: rfcfuzz::DecodeEveryCode(in); break;
    }
    return 0;
}
