// Received bytes cut into receptions of fuzzer-chosen sizes, through the queue,
// the frame reader and the check; every frame handed on must re-encode to
// itself, and the raw-data mask must keep the stream's shape.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "login/LinkWire.h"
#include "transport/ByteQueue.h"
#include "transport/FrameCodec.h"
#include "transport/FrameReader.h"
#include "transport/OriginDataMask.h"

namespace {

// Byte-by-byte form of the check, to hold the word-at-a-time code to.
bool ReferenceCheck(std::vector<unsigned char>& f, int& length)
{
    if (length < 3 || f[0] != 0xAA || f[length - 1] != 0xAA) return false;
    std::vector<unsigned char> out(1, 0xAA);
    unsigned char sum = 0;
    for (int r = 1; r < length - 1; ++r) {
        unsigned char b = f[r];
        if (b == 0xAA) break;
        if (b == 0xAB) {
            if (r + 1 >= length - 1 || f[r + 1] == 0xAA) return false;
            b = f[++r] ^ 0x20;
        }
        out.push_back(b);
        sum ^= b;
    }
    out.push_back(0xAA);
    length = (int)out.size();
    f.assign(out.begin(), out.end());
    return sum == 0;
}

struct CheckingSink : IFrameSink
{
    void OnFrame(unsigned char* f, int length) override
    {
        if (length < FRAME_MIN_UNESCAPED || f[0] != FRAME_DELIMITER || f[length - 1] != FRAME_DELIMITER) abort();
        const int declared = FrameU16(f, FRAME_OFFSET_LENGTH);
        if (declared != length - 2) abort();
        const int payload = declared - FRAME_LENGTH_OVERHEAD;
        CClientPack pack;
        int n = pack.BuildFrame(FrameU16(f, FRAME_OFFSET_COMMAND), FrameU16(f, FRAME_OFFSET_SUBCODE),
                                f + FRAME_OFFSET_PAYLOAD, payload);
        std::vector<unsigned char> again(pack.GetData(), pack.GetData() + n);
        int m = n;
        if (!CheckFrame(again.data(), m) || m != length || memcmp(again.data(), f, length) != 0) abort();
        // Then what the dispatch decodes from it, on a copy cut to the payload
        // so that any read past the payload is caught.
        std::vector<unsigned char> body(f + FRAME_OFFSET_PAYLOAD, f + FRAME_OFFSET_PAYLOAD + payload);
        linkwire::DecodeForCommand(FrameU16(f, FRAME_OFFSET_COMMAND), FrameU16(f, FRAME_OFFSET_SUBCODE),
                                   body.empty() ? nullptr : body.data(), payload);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const unsigned step = 1 + data[0] % 64;  // reception size
    ++data;
    --size;

    CByteQueue queue;
    CFrameWorkBuffer work;
    CheckingSink sink;
    COriginDataMask mask;
    std::vector<unsigned char> masked(size ? size : 1);
    for (size_t pos = 0; pos < size; pos += step) {
        const size_t n = size - pos < step ? size - pos : step;
        mask.Apply(data + pos, masked.data() + pos, (int)n);
        if (!queue.Append(data + pos, (int)n)) abort();
        ReadFrames(queue, work, sink);
        if (queue.Size() > FRAME_MAX_ESCAPED + (int)step) abort();
    }
    for (size_t i = 0; i < size; ++i)
        if ((data[i] == FRAME_DELIMITER) != (masked[i] == FRAME_DELIMITER)) abort();

    // The check on the whole input as one delimited frame, against the reference.
    std::vector<unsigned char> frame(data, data + size), expected(frame);
    int length = (int)size, expectedLength = (int)size;
    const bool ok = CheckFrame(frame.empty() ? nullptr : frame.data(), length);
    if (ok != ReferenceCheck(expected, expectedLength)) abort();
    if (ok && (length != expectedLength || memcmp(frame.data(), expected.data(), length) != 0)) abort();
    return 0;
}
