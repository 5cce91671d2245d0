#pragma once
#include "BasicH.h"

SOAP_NMAC struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/1999/XMLSchema-instance", nullptr, nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"ns7", "http://schemas.microsoft.com/2003/10/Serialization/Arrays", nullptr, nullptr},
    {"ns4", "http://schemas.microsoft.com/2003/10/Serialization/", nullptr, nullptr},
    {"ns5", "http://schemas.datacontract.org/2004/07/WCF.Contract.Halvesk", nullptr, nullptr},
    {"ns6", "http://schemas.datacontract.org/2004/07/WCF.Contract.Basic", nullptr, nullptr},
    {"ns1", "http://tempuri.org/", nullptr, nullptr},
    {"ns3", "http://localhost/Basic", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

inline void ReadOneReply(struct soap* s, uint8_t op)
{
    switch (op % 5)
    {
    case 0: { _ns3__GetLoginInfoResponse r; soap_recv___ns1__GetLoginInfo(s, r); break; }
    case 1: { _ns3__GetCarsResponse r; soap_recv___ns1__GetCars(s, r); break; }
    case 2: { _ns3__GetLocationResponse r; soap_recv___ns1__GetLocation(s, r); break; }
    case 3: { _ns3__GetLastCarInfoResponse r; soap_recv___ns1__GetLastCarInfo(s, r); break; }
    default: { _ns3__GetLocationsResponse r; soap_recv___ns1__GetLocations(s, r); break; }
    }
}
