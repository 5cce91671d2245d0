// Stand-in of the vehicle client's decoder PlayCtrlOld.
#include "PlayM4Sim.h"

using namespace vendorsim;

extern "C" {

PLAYM4_COMMON_ENTRY_POINTS

// Bound by the driver but never called: no time played.
DWORD WINAPI PlayM4_GetPlayedTime(LONG port) { return 0; }

}  // extern "C"
