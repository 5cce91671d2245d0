// The Windows version as a small enumeration, and the service pack number.
#pragma once
#include "ElvarinDef.h"

class ELVARIN_API WinOSInfoUtility
{
public:
    enum OSVer {
        OS_UNKNOWN = 0,
        OS_WIN95 = 1,
        OS_WIN98 = 2,
        OS_WINME = 3,
        OS_WINCE = 4,
        OS_NT351 = 5,
        OS_NT4 = 6,
        OS_WIN2000 = 7,
        OS_WINXP = 8,
        OS_WIN2003 = 9,
        OS_VISTA = 10,
        OS_WIN7 = 11,
    };

    // Both throw ExceptionUtility with the operating-system error when the version cannot be read.
    OSVer GetVersion();
    unsigned int GetServicePack();
    int IsWBFSupport();   // always 0
    WinOSInfoUtility& operator=(const WinOSInfoUtility& other);
};
