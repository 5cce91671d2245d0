/*
 * Picks one of five generated reply readers by a byte and lets it decode into a local result.
 */
#pragma once
#include "BasicH.h"

#include "BasicNamespaces.h"

inline void ReadOneReply(struct soap* s, uint8_t op)
{
    /* Every byte value lands on a reader: 7 gives 2, GetLocation. */
    switch (op % 5)
    {
    case 0: { _ns3__GetLoginInfoResponse r; soap_recv___ns1__GetLoginInfo(s, r); break; }
    case 1: { _ns3__GetCarsResponse r; soap_recv___ns1__GetCars(s, r); break; }
    case 2: { _ns3__GetLocationResponse r; soap_recv___ns1__GetLocation(s, r); break; }
    case 3: { _ns3__GetLastCarInfoResponse r; soap_recv___ns1__GetLastCarInfo(s, r); break; }
    default: { _ns3__GetLocationsResponse r; soap_recv___ns1__GetLocations(s, r); break; }
    }
}
