// Brenvik's own exports: the default call bounds around the client calls.
#include "BasicClient.h"

// Puts the default call bounds on the six service calls and gives them C names. Each function
// hands its arguments to its Basic counterpart in the same order and returns that result
// unchanged. Nothing is checked or stored here, so argument checks and result codes have to be
// changed in the client functions.
extern "C" int Zorbel_GetSinglePointPosition(const char* endpoint, int longitude, int latitude, bool flag,
                                             char* out, int outSize)
{
    return BasicGetSinglePoint(endpoint, longitude, latitude, flag, out, outSize, kDefaultSoapCallLimits);
}

extern "C" int Zorbel_GetMulPointPosition(const char* endpoint, const std::vector<PointPosition>* in,
                                          std::vector<PointPosition>* out, bool flag)
{
    return BasicGetMulPoint(endpoint, in, out, flag, kDefaultSoapCallLimits);
}

extern "C" int Zorbel_GetLoginInfo(const char* endpoint, LoginAccount* account)
{
    return BasicGetLoginInfo(endpoint, account, kDefaultSoapCallLimits);
}

extern "C" int Zorbel_CheckLoginStatus(const char* endpoint, LoginAccount* account)
{
    return BasicCheckLoginStatus(endpoint, account, kDefaultSoapCallLimits);
}

extern "C" int Zorbel_GetCars_Company(const char* endpoint, const LoginAccount* account,
                                      std::vector<CompanyCar>* out)
{
    return BasicGetCarsCompany(endpoint, account, out, kDefaultSoapCallLimits);
}

extern "C" int Zorbel_GetLastCarInfo(const char* endpoint, const LoginAccount* account, void* /*reserved*/,
                                     LastCarRecord* records, int count)
{
    // The unnamed pointer is dropped here but keeps its place in the signature, because callers
    // pass five arguments.
    return BasicGetLastCarInfo(endpoint, account, records, count, kDefaultSoapCallLimits);
}
