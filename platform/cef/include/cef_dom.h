// Declared in cef_v8.h (grouped by area).
#pragma once
#include "include/cef_v8.h"
