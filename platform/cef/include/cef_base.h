// Declared in internal/cef_types.h (grouped by area).
#pragma once
#include "include/internal/cef_types.h"
