// A native gSOAP server of the basic-information service, built on the Linux
// side from Brenvik's bindings header, for round trips of its exports. Answers
// like tools/soap_basic_ops.py: user "admin" / "secret" logs in with key
// "KEY-admin" (log id 11, company 5, department 6).
// Usage: basic_server --port N   (serves 127.0.0.1 until killed)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BasicSrvH.h"

#include "BasicNamespaces.h"

namespace {

// Optional elements are pointers in gSOAP, and a null one is left out of the reply. The memory
// belongs to the soap context and lives until the cleanup in main, after the reply is sent.
int* Int(struct soap* soap, int v)
{
    int* p = soap_new_int(soap);
    *p = v;
    return p;
}

// Compares the key alone: no session is kept, so a request with this key passes without an earlier
// GetLoginInfo. A missing info or key counts as not logged in.
bool LoggedIn(const ns6__DataLogin* info)
{
    return info && info->LoginKey && !strcmp(info->LoginKey, "KEY-admin");
}

// The texts are copied into the soap context, so the car keeps no pointer to the arguments.
// Company 5 matches the login reply.
ns6__Car* Car(struct soap* soap, int soid, const char* sim, const char* brand, int deptId, const char* dept)
{
    ns6__Car* c = soap_new_ns6__Car(soap);
    c->SOID = Int(soap, soid);
    c->SimID = soap_strdup(soap, sim);
    c->CarBrand = soap_strdup(soap, brand);
    c->SelfNum = soap_strdup(soap, "S");
    c->CompanyID = Int(soap, 5);
    c->DeptID = Int(soap, deptId);
    c->Company = soap_new_ns5__CompanyInfo(soap);
    c->Company->Name = soap_strdup(soap, "Fleet");
    c->Dept = soap_new_ns5__DeptInfo(soap);
    c->Dept->Name = soap_strdup(soap, dept);
    return c;
}

}  // namespace

int __ns1__GetLoginInfo(struct soap* soap, _ns3__GetLoginInfo* req, _ns3__GetLoginInfoResponse& resp)
{
    const ns6__DataLogin* in = req ? req->info : nullptr;
    const bool ok = in && in->LogName && in->Password && !strcmp(in->LogName, "admin") &&
                    !strcmp(in->Password, "secret");
    // A refused login is an ordinary reply with result -1 and an info without a key, not a SOAP
    // fault.
    resp.GetLoginInfoResult = Int(soap, ok ? 0 : -1);
    resp.info = soap_new_ns6__DataLogin(soap);
    if (ok)
    {
        resp.info->LogID = Int(soap, 11);
        resp.info->LoginKey = soap_strdup(soap, "KEY-admin");
        resp.info->Person = soap_new_ns5__PersonInfo(soap);
        resp.info->Person->CompanyID = Int(soap, 5);
        resp.info->Person->DeptID = Int(soap, 6);
    }
    return SOAP_OK;
}

int __ns1__GetCars(struct soap* soap, _ns3__GetCars* req, _ns3__GetCarsResponse& resp)
{
    resp.GetCarsResult = soap_new_ns6__ArrayOfCar(soap);
    // The array stays empty on this path; the -1 tells a refusal from a list without cars.
    if (!req || !LoggedIn(req->info))
    {
        resp.intReturn = Int(soap, -1);
        return SOAP_OK;
    }
    // Has to equal the number of pointers filled below, as the serializer walks that many entries.
    resp.GetCarsResult->__sizeCar = 3;
    resp.GetCarsResult->Car = static_cast<ns6__Car**>(soap_malloc(soap, 3 * sizeof(ns6__Car*)));
    resp.GetCarsResult->Car[0] = Car(soap, 1, "13900000001", "A-001", 6, "East");
    resp.GetCarsResult->Car[1] = Car(soap, 2, "", "A-002", 6, "East");
    resp.GetCarsResult->Car[2] = Car(soap, 3, "13900000003", "A-003", 0, "None");
    resp.intReturn = Int(soap, 0);
    return SOAP_OK;
}

// Needs no login. Longitude comes first in the text: latitude 39, longitude 116 and a true flag
// give "B E116 N39 true". A missing coordinate counts as 0, a missing flag shows as "?".
int __ns1__GetLocation(struct soap* soap, _ns3__GetLocation* req, _ns3__GetLocationResponse& resp)
{
    const int lat = req && req->Latitude ? *req->Latitude : 0;
    const int lon = req && req->Longitude ? *req->Longitude : 0;
    const char* off = req && req->blOffset ? (*req->blOffset ? "true" : "false") : "?";
    char text[96];
    snprintf(text, sizeof text, "B E%d N%d %s", lon, lat, off);
    resp.GetLocationResult = soap_strdup(soap, text);
    resp.intReturn = Int(soap, 0);
    return SOAP_OK;
}

int __ns1__GetLastCarInfo(struct soap* soap, _ns3__GetLastCarInfo* req, _ns3__GetLastCarInfoResponse& resp)
{
    resp.GetLastCarInfoResult = soap_new_ns6__ArrayOfGPSCarInfo(soap);
    if (!req || !LoggedIn(req->info))
    {
        resp.intReturn = Int(soap, -1);
        return SOAP_OK;
    }
    // One entry per requested sign, in the same order; a request without a list gets an empty
    // array and result 0.
    const int n = req->TerminalSign ? req->TerminalSign->__sizestring : 0;
    resp.GetLastCarInfoResult->__sizeGPSCarInfo = n;
    // Room for one pointer even when n is 0, so the allocation is not asked for zero bytes.
    resp.GetLastCarInfoResult->GPSCarInfo =
        static_cast<ns6__GPSCarInfo**>(soap_malloc(soap, (n > 0 ? n : 1) * sizeof(ns6__GPSCarInfo*)));
    for (int i = 0; i < n; ++i)
    {
        const char* sign = req->TerminalSign->string[i] ? req->TerminalSign->string[i] : "";
        ns6__GPSCarInfo* g = soap_new_ns6__GPSCarInfo(soap);
        char text[96];
        snprintf(text, sizeof text, "at %s", sign);
        g->LastLoaction = soap_strdup(soap, text);
        // The length of the sign stands in for a distance, so the value can be checked per entry:
        // "13900000001" gives 11, a null or empty sign 0.
        g->DayDistance = Int(soap, static_cast<int>(strlen(sign)));
        g->StopTime = static_cast<time_t*>(soap_malloc(soap, sizeof(time_t)));
        *g->StopTime = 1383610029;   // 2013-11-05T00:07:09Z
        g->TerminalSign = soap_strdup(soap, sign);
        resp.GetLastCarInfoResult->GPSCarInfo[i] = g;
    }
    resp.intReturn = Int(soap, 0);
    return SOAP_OK;
}

// Batch form of GetLocation: the one flag applies to all positions, and entry i answers query i
// with its coordinates repeated.
int __ns1__GetLocations(struct soap* soap, _ns3__GetLocations* req, _ns3__GetLocationsResponse& resp)
{
    const char* off = req && req->blOffset ? (*req->blOffset ? "true" : "false") : "?";
    const int n = req && req->query ? req->query->__sizeGPSLocationQuery : 0;
    resp.GetLocationsResult = soap_new_ns6__ArrayOfGPSLocationQuery(soap);
    resp.GetLocationsResult->__sizeGPSLocationQuery = n;
    resp.GetLocationsResult->GPSLocationQuery = static_cast<ns6__GPSLocationQuery**>(
        soap_malloc(soap, (n > 0 ? n : 1) * sizeof(ns6__GPSLocationQuery*)));
    for (int i = 0; i < n; ++i)
    {
        // A null entry is answered as position 0, 0 instead of being dropped, which keeps the
        // indexes aligned.
        const ns6__GPSLocationQuery* q = req->query->GPSLocationQuery[i];
        const int lat = q && q->Latitude ? *q->Latitude : 0;
        const int lon = q && q->Longitude ? *q->Longitude : 0;
        ns6__GPSLocationQuery* r = soap_new_ns6__GPSLocationQuery(soap);
        char text[96];
        snprintf(text, sizeof text, "B E%d N%d %s", lon, lat, off);
        r->LocationName = soap_strdup(soap, text);
        r->Latitude = Int(soap, lat);
        r->Longitude = Int(soap, lon);
        resp.GetLocationsResult->GPSLocationQuery[i] = r;
    }
    resp.intReturn = Int(soap, 0);
    return SOAP_OK;
}

int main(int argc, char** argv)
{
    int port = 0;
    // Ends one short of argc so that argv[i + 1] exists; the last --port wins. atoi gives 0 for
    // text that is no number, which leads to the usage message.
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
    // In seconds. Connections are served one after another, so this limits how long a silent
    // client holds up the next one.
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
        // Order matters: soap_destroy deletes the objects made with soap_new, then soap_end frees
        // the soap_malloc and soap_strdup memory. Without both, the data of each request would
        // pile up in the reused context.
        soap_destroy(&soap);
        soap_end(&soap);
    }
}
