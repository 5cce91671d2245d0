// The Quentor service's namespace table. Requests declare these prefixes in this
// order (part of the wire contract); xsi is the 1999 instance namespace the
// service's clients have always declared. Client, native test server and fuzz
// shim include it once each, after the generated header.
#pragma once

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
    {"ns8", "http://tempuri.org/Report.8088", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
