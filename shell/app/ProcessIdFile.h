// CurProcessID.dat's bytes: a 32-bit count, then that many 32-bit process
// ids, little endian. Plain C++ (also built natively for the fuzz target).
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace shellproc {

// The ids present, at most the count and at most kMaxListedIds: a damaged
// count never makes the reader take more than the file holds.
const size_t kMaxListedIds = 4096;
std::vector<uint32_t> ParseProcessIdBytes(const std::string& bytes);
std::string FormatProcessIdBytes(const std::vector<uint32_t>& ids);

}  // namespace shellproc
