#include "SoapCall.h"

#include <ctime>
#include <string>

const SoapCallLimits kDefaultSoapCallLimits = {
    10,                 // connect
    30,                 // send, per block
    30,                 // receive, per block
    60,                 // whole message
    16u * 1024 * 1024,  // reply size: a company's car list stays far below
    64,                 // nesting: the deepest reply is under ten levels
};

namespace {

// With a time limit the runtime waits in select() before every send and every
// receive, even when the socket is ready; under Wine each of those waits is a
// round trip through the server, several per call. The socket of a call with
// a connect limit is non-blocking (the runtime connects it so and leaves it
// so), so the send or receive is tried first and the runtime's own timed path
// (the wait, its limits and its error handling) runs only when the socket
// would block or fails.
struct RuntimeIo
{
    int (*send)(struct soap*, const char*, size_t);
    size_t (*recv)(struct soap*, char*, size_t);
    int (*shutdown)(struct soap*, SOAP_SOCKET, int);
};

// The runtime's own functions, the same in every context: taken from the first
// fresh one (every wrapper runs in a context made after that).
const RuntimeIo& Runtime(const struct soap* fresh = nullptr)
{
    static const RuntimeIo io = {fresh->fsend, fresh->frecv, fresh->fshutdownsocket};
    return io;
}

bool TriesFirst(const struct soap* soap, SOAP_SOCKET sk)
{
    if (!soap->connect_timeout || !soap_valid_socket(sk)) return false;
    if (soap->is || soap->os || ((soap->imode | soap->omode) & SOAP_IO_UDP)) return false;
    // The whole-transfer limit is the runtime's to enforce: past it, its path reports.
    if (soap->transfer_timeout)
    {
        const double passed = difftime(time(NULL), (time_t)soap->start);
        const double limit = soap->transfer_timeout > 0 ? (double)soap->transfer_timeout
                                                         : -1000000.0 * (double)soap->transfer_timeout;
        if (passed > limit) return false;
    }
    return true;
}

int SendReadyFirst(struct soap* soap, const char* s, size_t n)
{
    const SOAP_SOCKET sk = soap_valid_socket(soap->sendsk) ? soap->sendsk : soap->socket;
    if (TriesFirst(soap, sk))
    {
        while (n > 0)
        {
            const int chunk = n > 0x100000 ? 0x100000 : (int)n;
            const int sent = send(sk, s, chunk, soap->socket_flags);
            if (sent <= 0) break;   // would block or failed: the runtime waits or reports
            s += sent;
            n -= (size_t)sent;
        }
        if (n == 0) return SOAP_OK;
    }
    return Runtime().send(soap, s, n);
}

size_t RecvReadyFirst(struct soap* soap, char* s, size_t n)
{
    const SOAP_SOCKET sk = soap_valid_socket(soap->recvsk) ? soap->recvsk : soap->socket;
    if (soap->recv_timeout && TriesFirst(soap, sk))
    {
        const int got = recv(sk, s, n > 0x100000 ? 0x100000 : (int)n, soap->socket_flags);
        if (got >= 0) return (size_t)got;   // data, or 0 at the peer's close as the runtime returns it
    }
    return Runtime().recv(soap, s, n);
}

// The runtime shuts a plain socket down both ways right before it closes it;
// the close alone ends the connection the same way, one round trip fewer.
int SkipShutdownBeforeClose(struct soap* soap, SOAP_SOCKET sk, int how)
{
    if (how == SOAP_SHUT_RDWR) return SOAP_OK;
    return Runtime().shutdown(soap, sk, how);
}

}  // namespace

CSoapCallContext::CSoapCallContext(const SoapCallLimits& limits)
{
    soap_init1(&soap_, SOAP_C_MBSTRING);
    soap_.connect_timeout = limits.connectTimeoutSec;
    soap_.send_timeout = limits.sendTimeoutSec;
    soap_.recv_timeout = limits.recvTimeoutSec;
    soap_.transfer_timeout = limits.transferTimeoutSec;
    soap_.recv_maxlength = limits.maxMessageBytes;
    soap_.maxlevel = limits.maxDepth;
    Runtime(&soap_);
    soap_.fsend = SendReadyFirst;
    soap_.frecv = RecvReadyFirst;
    soap_.fshutdownsocket = SkipShutdownBeforeClose;
    // The system's own socket buffer sizes: setting them costs two calls per
    // connection, each a round trip through the Wine server.
    soap_.sndbuf = 0;
    soap_.rcvbuf = 0;
}

CSoapCallContext::~CSoapCallContext()
{
    soap_destroy(&soap_);
    soap_end(&soap_);
    soap_done(&soap_);
}

std::string CSoapCallContext::FaultText()
{
    char buf[1024];
    buf[0] = 0;
    soap_sprint_fault(&soap_, buf, sizeof(buf));
    buf[sizeof(buf) - 1] = 0;
    return buf;
}
