// Declared in cef_app.h (grouped by area).
#pragma once
#include "include/cef_app.h"
