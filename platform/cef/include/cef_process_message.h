// Declared in cef_values.h (grouped by area).
#pragma once
#include "include/cef_values.h"
