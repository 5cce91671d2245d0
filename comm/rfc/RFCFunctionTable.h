// The function codes of the remote calls: name, whether an answer with the
// code is dispatched to a function object, and whether the code is also
// delivered to the manager-wide callback B.
#pragma once
#include "RFCFunction.h"

typedef CRFCFunction* (*RFCFunctionFactory)();

struct tagRFCFunctionEntry
{
    int nCode;
    const char* pszName;           // the header name the class's constructor sets
    bool bDispatched;              // an answer with this code creates an object
    bool bNotifyB;                 // also in the second dispatch to callback B
    RFCFunctionFactory pfnCreate;  // creates the code's function class
};

// The entry of a code, or null for a code the table does not know.
CORBISK_API const tagRFCFunctionEntry* RFCFindFunctionEntry(int code);
