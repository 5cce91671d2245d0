// Declared in cef_browser.h (grouped by area).
#pragma once
#include "include/cef_browser.h"
