// The Basic service's namespace table. Requests declare these prefixes in this
// order (part of the wire contract); xsi is the 1999 instance namespace the
// service's clients have always declared. Client, native test server and fuzz
// shim include it once each, after the generated header.
#pragma once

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
