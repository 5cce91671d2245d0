// The threads the module starts, recorded so that its end can wait for all
// of them: the shell unloads the DLL right after the module's end, and a
// thread still inside it (a pane's worker in a slow platform call) would
// return into unmapped code.
#pragma once
#include <windows.h>

// Records a thread just started; the caller keeps or closes its handle as
// before (a copy is kept here).
void TrackModuleThread(HANDLE thread);
// Waits, without limit, until every recorded thread has ended; messages sent
// to the calling thread are served meanwhile (a thread may be sending to it).
// The number of threads that were still running.
int WaitForModuleThreads();
