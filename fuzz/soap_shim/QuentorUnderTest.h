#pragma once
#include "QuentorH.h"

SOAP_NMAC struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/1999/XMLSchema-instance", nullptr, nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"ns5", "http://schemas.microsoft.com/2003/10/Serialization/Arrays", nullptr, nullptr},
    {"ns6", "http://schemas.datacontract.org/2004/07/WCF.Contract.Quentor", nullptr, nullptr},
    {"ns4", "http://schemas.microsoft.com/2003/10/Serialization/", nullptr, nullptr},
    {"ns7", "http://tempuri.org/BasicHttpBinding_IQuentor", nullptr, nullptr},
    {"ns3", "localhost", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

inline void ReadOneReply(struct soap* s, uint8_t op)
{
    if (op & 1)
    {
        _ns3__GetLocationResponse r;
        soap_recv___ns7__GetLocation(s, r);
    }
    else
    {
        _ns3__GetLoactionsResponse r;
        soap_recv___ns7__GetLoactions(s, r);
    }
}
