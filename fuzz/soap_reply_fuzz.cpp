// Reply decoding of the web-service clients: the bytes are a whole HTTP reply
// (status line, headers, SOAP envelope) read by the generated stubs through
// the runtime copy, exactly as a call reads a socket. Built once per service.
#include <cstdint>
#include <cstring>

#include "SoapBindingsUnderTest.h"

namespace {
const uint8_t* g_data;
size_t g_left;

size_t FeedReply(struct soap*, char* buf, size_t len)
{
    const size_t n = len < g_left ? len : g_left;
    memcpy(buf, g_data, n);
    g_data += n;
    g_left -= n;
    return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    struct soap s;
    soap_init1(&s, SOAP_C_MBSTRING);
    s.frecv = FeedReply;
    s.maxlevel = 64;
    s.recv_maxlength = 1 << 20;
    // The first byte picks the operation whose reply is read.
    g_data = data + 1;
    g_left = size - 1;
    ReadOneReply(&s, data[0]);
    char fault[512];
    soap_sprint_fault(&s, fault, sizeof fault);
    soap_destroy(&s);
    soap_end(&s);
    soap_done(&s);
    return 0;
}
