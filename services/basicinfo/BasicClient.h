// The basic-information service calls behind Brenvik's exports 1-6, with the
// call bounds as a parameter so tests can shorten them.
#pragma once
#include <string>

#include "Brenvik.h"
#include "SoapCall.h"

extern const char kBasicNamespace[];
extern const char kBasicDefaultEndpoint[];

int BasicGetSinglePoint(const char* endpoint, int longitude, int latitude, bool flag, char* out,
                        int outSize, const SoapCallLimits& limits);
int BasicGetMulPoint(const char* endpoint, const std::vector<PointPosition>* in,
                     std::vector<PointPosition>* out, bool flag, const SoapCallLimits& limits);
int BasicGetLoginInfo(const char* endpoint, LoginAccount* account, const SoapCallLimits& limits);
int BasicCheckLoginStatus(const char* endpoint, LoginAccount* account, const SoapCallLimits& limits);
int BasicGetCarsCompany(const char* endpoint, const LoginAccount* account, std::vector<CompanyCar>* out,
                        const SoapCallLimits& limits);
int BasicGetLastCarInfo(const char* endpoint, const LoginAccount* account, LastCarRecord* records,
                        int count, const SoapCallLimits& limits);

// The debug line of a failed call: "<label> = <fault text> \n", the account's
// password (when given and not empty) replaced by asterisks, in case a service
// echoes it in its fault.
std::wstring BasicFaultLine(const char* label, const std::string& faultText, const std::string* password);

// Stop time as the six bytes of LastCarRecord (local time; all fields zero
// when the run time cannot break it down).
void BasicStopTimeBytes(long long utcSeconds, uint8_t out[6]);
