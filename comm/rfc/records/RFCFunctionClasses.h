// Every remote function class of the domain namespaces, and the factory the
// code table uses to create the answer object of a code.
#pragma once
#include "../alarm/AlarmFunctions.h"
#include "../base/RFCBaseRecords.h"
#include "../client/ClientRecords.h"
#include "../gov/GovRecords.h"
#include "../mymap/MyMapRecords.h"

template <class T>
CRFCFunction* RFCNewFunction()
{
    return new T;
}
