// The position service calls behind Tessary's exports, with the call bounds
// as a parameter so tests can shorten them.
#pragma once
#include <vector>

#include "PointPosition.h"
#include "SoapCall.h"

// The service host: default endpoint host, target namespace and SOAPAction
// prefix alike (the bindings header carries the same value).
extern const char kQuentorHost[];
extern const char kQuentorDefaultEndpoint[];

int QuentorGetSinglePoint(const char* endpoint, int longitude, int latitude, bool flag, char* out,
                          int outSize, const SoapCallLimits& limits);
int QuentorGetMulPoint(const char* endpoint, const std::vector<PointPosition>* in,
                       std::vector<PointPosition>* out, bool flag, const SoapCallLimits& limits);
int QuentorGetMulPointJP(const char* endpoint, const std::vector<PointPosition>* in,
                         std::vector<PointPosition>* out, const SoapCallLimits& limits);

// Copies text into out (outSize bytes): zero-filled, at most outSize - 1 bytes
// of text, always terminated. Shared with Brenvik's single-position export.
void CopyTextBounded(const char* text, char* out, int outSize);
