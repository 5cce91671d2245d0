// The scoped lock guard lives with the compat headers; this keeps it in reach
// of the targets that see comm/ but not those headers (benchmarks, fuzz
// targets, the libraries built over comm's records).
#pragma once
#include "../platform/compat/include/ScopedCS.h"
