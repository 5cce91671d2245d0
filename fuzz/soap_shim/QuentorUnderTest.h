/*
 * Reads a reply with one of two generated readers, chosen by the byte's lowest bit.
 */
#pragma once
#include "QuentorH.h"

#include "QuentorNamespaces.h"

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
