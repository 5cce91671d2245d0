// Export macro for the link layer's headers. The frame codec, byte queue and
// frame reader also build natively (fuzz/), where there is no DLL to export from.
#pragma once
#ifdef _WIN32
#include "CorbiskDef.h"
#else
#ifndef CORBISK_API
#define CORBISK_API
#endif
#endif
