// What the standard-client driver asks of the plug-in's windows: the remote
// list refreshed when a search answers, and the speed of the local file now
// played.
#pragma once
#include "QuillonDef.h"

// Registered while the right panel has the vendor libraries loaded.
QUILLON_API void InstallDriverHooks();
QUILLON_API void RemoveDriverHooks();
