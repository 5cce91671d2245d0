#include "ModuleThreads.h"

#include <vector>

#include "LogWriter.h"
#include "ScopedCS.h"

namespace {

CRITICAL_SECTION* ThreadsLock()
{
    static CRITICAL_SECTION* cs = [] {
        CRITICAL_SECTION* c = new CRITICAL_SECTION;
        InitializeCriticalSection(c);
        return c;
    }();
    return cs;
}

std::vector<HANDLE>& Threads()
{
    static std::vector<HANDLE> threads;
    return threads;
}

bool Ended(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

// Waits for h, serving messages sent to this thread.
void Join(HANDLE h)
{
    while (MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

}  // namespace

void TrackModuleThread(HANDLE thread)
{
    if (!thread)
        return;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0)) {
        CLogWriter::WriteFormat(L"TrackModuleThread: the thread's handle could not be kept (%lu)", GetLastError());
        return;
    }
    CScopedCS<CRITICAL_SECTION> lock(ThreadsLock());
    std::vector<HANDLE>& all = Threads();
    // Those that ended meanwhile go, so the list stays as long as the running ones.
    for (size_t i = 0; i < all.size();) {
        if (Ended(all[i])) {
            CloseHandle(all[i]);
            all[i] = all.back();
            all.pop_back();
        } else {
            ++i;
        }
    }
    all.push_back(copy);
}

int WaitForModuleThreads()
{
    int running = 0;
    for (;;) {
        std::vector<HANDLE> taken;
        {
            CScopedCS<CRITICAL_SECTION> lock(ThreadsLock());
            taken.swap(Threads());
        }
        if (taken.empty())
            return running;
        for (HANDLE h : taken) {
            if (!Ended(h)) {
                if (++running == 1)
                    CLogWriter::WriteFormat(L"The module waits for its threads to end");
                Join(h);
            }
            CloseHandle(h);
        }
    }
}
