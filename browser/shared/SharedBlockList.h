// The list format of the shared block, in plain C++ over bytes (the list
// comes from another process; the native fuzz target builds this file too).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Block layout: int32 L (payload bytes), then L payload bytes. List payload:
// int32 n (items, at least 1), then per item int32 length and its bytes.
// All integers little-endian; no padding, no terminators.
const int kSharedBlockHeaderBytes = 4;
const int kSharedBlockItemHeaderBytes = 4;
// Size callers create blocks with.
const int kSharedBlockDefaultSize = 5120;
// Growth: ((needed) / kSharedBlockGrowStep + 2) * kSharedBlockGrowStep.
const int kSharedBlockGrowStep = 1024;

// Builds the list payload [name, items...]; false when it would not fit in int32.
bool BuildSharedBlockList(const std::string& name, const std::vector<std::string>& items, std::string* payload);
// Parses a list payload; every count and length is checked against the bytes
// really there. False for a malformed payload (nothing is returned then).
bool ParseSharedBlockList(const char* payload, size_t size, std::string* name, std::vector<std::string>* items);
// Size a block is re-created with when `needed` bytes (header + payload) do not fit.
int SharedBlockGrownSize(int needed);
