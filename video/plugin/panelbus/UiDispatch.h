// Work handed to the UI thread. Bus deliveries run on the broadcaster's
// thread with the bus lock held (a pane worker also holds its vehicle entry's
// lock then): a receiver that must change a window or show a box posts that
// work here, and it runs later on the UI thread outside any delivery, so no
// worker waits on a window and no modal box runs with the bus held.
#pragma once
#include <functional>

#include "QuillonDef.h"

// On the UI thread, when the plug-in's window is made; false when it cannot run.
QUILLON_API bool StartUiDispatch();
// On the UI thread; work still queued is dropped without running.
QUILLON_API void StopUiDispatch();
// Any thread. False (nothing queued) while the dispatch is not running.
QUILLON_API bool PostToUiThread(std::function<void()> work);
