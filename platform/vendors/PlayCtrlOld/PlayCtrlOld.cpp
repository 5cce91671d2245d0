// Stand-in of the vehicle client's decoder PlayCtrlOld.
#include "PlayM4Sim.h"

using namespace vendorsim;

extern "C" {
PLAYM4_COMMON_ENTRY_POINTS
}
