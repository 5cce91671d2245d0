// The per-call pattern of both service clients: one gSOAP context per export
// call, on the caller's stack, in multibyte-string mode, released before the
// export returns.
#pragma once
#include "stdsoap2.h"

// Bounds of one call. A hung or hostile service must not hang the caller's
// thread (the shell's address thread is joined without limit at shut-down),
// nor make the runtime read an unbounded or endlessly nested reply.
struct SoapCallLimits
{
    int connectTimeoutSec;
    int sendTimeoutSec;
    int recvTimeoutSec;
    int transferTimeoutSec;   // whole request or whole reply, so a slow drip ends too
    ULONG64 maxMessageBytes;
    unsigned int maxDepth;
};

extern const SoapCallLimits kDefaultSoapCallLimits;

// Owns one context for the duration of one call.
class CSoapCallContext
{
public:
    explicit CSoapCallContext(const SoapCallLimits& limits);
    ~CSoapCallContext();
    CSoapCallContext(const CSoapCallContext&) = delete;
    CSoapCallContext& operator=(const CSoapCallContext&) = delete;

    struct soap* get() { return &soap_; }

    // The runtime's printable fault text of the last failed call, "[no reason]"
    // and "[no detail]" standing for what the fault lacks.
    std::string FaultText();

private:
    struct soap soap_;
};
