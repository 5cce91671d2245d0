// Tessary: address texts for vehicle positions from the position service.
// Exported by name and by fixed ordinal (Tessary.def); Brenvik binds
// ordinals 1 and 3.
#pragma once
#include <vector>

#include "PointPosition.h"

extern "C" {

// Ordinal 1. Returns 1 when the service gave a text (copied into out, cut to
// outSize - 1 bytes and zero-terminated; out may be null), 0 otherwise.
int Quentor_GetSinglePointPosition(const char* endpoint, int longitude, int latitude, bool flag,
                                   char* out, int outSize);

// Ordinal 2. One request per input record; appends one record per input
// record to out (empty Location when its lookup failed). Returns out->size().
int Quentor_GetMulPointPosition(const char* endpoint, const std::vector<PointPosition>* in,
                                std::vector<PointPosition>* out, bool flag);

// Ordinal 3. One request for the whole batch; appends the records the reply
// gives (at most one per input). Returns out->size(), 0 for empty input or a
// failed call.
int Quentor_GetMulPointPosition_JP(const char* endpoint, const std::vector<PointPosition>* in,
                                   std::vector<PointPosition>* out);
}

typedef int (*PFN_Quentor_GetSinglePointPosition)(const char*, int, int, bool, char*, int);
typedef int (*PFN_Quentor_GetMulPointPosition)(const char*, const std::vector<PointPosition>*,
                                               std::vector<PointPosition>*, bool);
typedef int (*PFN_Quentor_GetMulPointPosition_JP)(const char*, const std::vector<PointPosition>*,
                                                  std::vector<PointPosition>*);
