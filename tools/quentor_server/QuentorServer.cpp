// A native gSOAP server of the position service, built on the Linux side
// from the same bindings header as the client, for round trips and the
// benchmark. Answers like tools/soap_responder.py's default service:
//   GetLocation  -> "E<lon> N<lat> <blOffset>"
//   GetLoactions -> one ReturnValue per position, "E<lon> N<lat>" in degrees
// Usage: quentor_server --port N   (serves 127.0.0.1 until killed)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QuentorSrvH.h"

#include "QuentorNamespaces.h"

int __ns7__GetLocation(struct soap* soap, _ns3__GetLocation* req, _ns3__GetLocationResponse& resp)
{
    const int lat = req && req->Latitude ? *req->Latitude : 0;
    const int lon = req && req->Longitude ? *req->Longitude : 0;
    const char* off = req && req->blOffset ? (*req->blOffset ? "true" : "false") : "?";
    char text[96];
    snprintf(text, sizeof text, "E%d N%d %s", lon, lat, off);
    resp.GetLocationResult = soap_strdup(soap, text);
    resp.Latitude = soap_new_int(soap);
    *resp.Latitude = lat;
    resp.Longitude = soap_new_int(soap);
    *resp.Longitude = lon;
    return SOAP_OK;
}

int __ns7__GetLoactions(struct soap* soap, _ns3__GetLoactions* req, _ns3__GetLoactionsResponse& resp)
{
    if (!req || !req->Latitude || !req->Longitude)
        return soap_sender_fault(soap, "both arrays are required", nullptr);
    int n = req->Latitude->__sizedouble;
    if (req->Longitude->__sizedouble < n)
        n = req->Longitude->__sizedouble;
    resp.GetLoactionsResult = soap_new_ns6__ArrayOfReturnValue(soap);
    resp.GetLoactionsResult->__sizeReturnValue = n;
    resp.GetLoactionsResult->ReturnValue =
        static_cast<ns6__ReturnValue**>(soap_malloc(soap, sizeof(ns6__ReturnValue*) * (n > 0 ? n : 1)));
    for (int i = 0; i < n; ++i)
    {
        ns6__ReturnValue* v = soap_new_ns6__ReturnValue(soap);
        char text[96];
        snprintf(text, sizeof text, "E%.6f N%.6f", req->Longitude->double_[i], req->Latitude->double_[i]);
        v->Location = soap_strdup(soap, text);
        v->CarID = soap_new_int(soap);
        *v->CarID = i;
        resp.GetLoactionsResult->ReturnValue[i] = v;
    }
    return SOAP_OK;
}

int main(int argc, char** argv)
{
    int port = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (!strcmp(argv[i], "--port"))
            port = atoi(argv[i + 1]);
    if (port <= 0)
    {
        fprintf(stderr, "usage: %s --port N\n", argv[0]);
        return 2;
    }
    struct soap soap;
    soap_init(&soap);
    soap.bind_flags = SO_REUSEADDR;
    soap.recv_timeout = 10;
    soap.send_timeout = 10;
    if (!soap_valid_socket(soap_bind(&soap, "127.0.0.1", port, 100)))
    {
        soap_print_fault(&soap, stderr);
        return 1;
    }
    for (;;)
    {
        if (!soap_valid_socket(soap_accept(&soap)))
            continue;
        soap_serve(&soap);
        soap_destroy(&soap);
        soap_end(&soap);
    }
}
