// Declared in cef_request.h (grouped by area).
#pragma once
#include "include/cef_request.h"
