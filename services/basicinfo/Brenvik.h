// Brenvik: the basic-information service client, plus two position exports
// forwarded to Tessary (ordinals 7 and 8). Loaded by file name; callers look
// exports up by name.
#pragma once
#include "Tessary.h"

// Ordinal 7: exactly Quentor_GetSinglePointPosition.
typedef PFN_Quentor_GetSinglePointPosition PFN_Zorbel_GetSinglePointPositionFromQuentor;
// Ordinal 8: exactly Quentor_GetMulPointPosition_JP.
typedef PFN_Quentor_GetMulPointPosition_JP PFN_Zorbel_GetMulPointPositionFromQuentor_JP;
