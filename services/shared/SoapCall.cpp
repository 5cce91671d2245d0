#include "SoapCall.h"

#include <string>

const SoapCallLimits kDefaultSoapCallLimits = {
    10,                 // connect
    30,                 // send, per block
    30,                 // receive, per block
    60,                 // whole message
    16u * 1024 * 1024,  // reply size: a company's car list stays far below
    64,                 // nesting: the deepest reply is under ten levels
};

CSoapCallContext::CSoapCallContext(const SoapCallLimits& limits)
{
    soap_init1(&soap_, SOAP_C_MBSTRING);
    soap_.connect_timeout = limits.connectTimeoutSec;
    soap_.send_timeout = limits.sendTimeoutSec;
    soap_.recv_timeout = limits.recvTimeoutSec;
    soap_.transfer_timeout = limits.transferTimeoutSec;
    soap_.recv_maxlength = limits.maxMessageBytes;
    soap_.maxlevel = limits.maxDepth;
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
