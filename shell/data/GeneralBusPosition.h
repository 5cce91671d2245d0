// CGeneralBusPosition: address texts for moving vehicles. Vehicles that moved
// far enough since their last lookup are queued; a thread of its own sends
// them in batches to the position export of the basic-info service client and
// hands each returned text to the main window.
#pragma once
#include <windows.h>

#include <deque>
#include <vector>

class CBaseBusInfo;

// What the lookup needs of the main window: forwarding a vehicle whose road
// position was just stored to the modules that asked for addresses. Called
// on the lookup thread.
class IPositionTextReceiver
{
public:
    virtual void NotifyPositionText(CBaseBusInfo* vehicle) = 0;
protected:
    ~IPositionTextReceiver() {}
};

class CGeneralBusPosition
{
public:
    enum { BATCH_SIZE = 50, IDLE_WAIT_MS = 3000, BATCH_PAUSE_MS = 10 };

    // Loads Brenvik.dll from the executable's folder (null when that fails).
    CGeneralBusPosition();
    // libraryPath: the service client to load instead (tests).
    explicit CGeneralBusPosition(const wchar_t* libraryPath);
    ~CGeneralBusPosition();

    void SetMainWindow(IPositionTextReceiver* window);
    int StartThread();
    // Ends the thread. A service call under way ends within the SOAP
    // client's time-outs, so this never waits on a hung service for longer.
    int StopThread();

    // Queues the vehicle when it moved more than 100 m since its last lookup
    // (or was never looked up); 1 when queued.
    int QueueBusPosition(CBaseBusInfo* vehicle);
    // Queues without the distance test (vehicles modules ask for by request).
    void AppendBusPosition(CBaseBusInfo* vehicle);
    // Drops every queued vehicle; called before the session that owns them
    // is deleted.
    void ClearQueue();

    bool HasServiceLibrary() const { return m_hLibrary != NULL; }

    // Test seams: the thread's idle wake-up (IDLE_WAIT_MS unless set before
    // StartThread) and the number of passes it has finished.
    void SetIdleWait(DWORD ms) { m_dwIdleWaitMs = ms; }
    LONG PassesRun() const { return m_lPasses; }

private:
    CGeneralBusPosition(const CGeneralBusPosition&) = delete;
    CGeneralBusPosition& operator=(const CGeneralBusPosition&) = delete;

    static DWORD WINAPI TimerQueryPositionThread(void* self);
    void RunPass();
    void LookUpBatch(std::vector<CBaseBusInfo*>& batch, LONG generation);

    volatile LONG m_bRunning;
    HANDLE m_hEvents[3];   // two wake events (never signalled) and the stop event
    HANDLE m_hThread;
    CRITICAL_SECTION m_queueLock;   // guards the queue and the generation
    CRITICAL_SECTION m_storeLock;   // held while texts are stored and forwarded
    std::deque<CBaseBusInfo*> m_queue;
    LONG m_generation;   // counted up by ClearQueue: a batch taken before holds stale vehicles
    IPositionTextReceiver* volatile m_pMainWindow;
    HMODULE m_hLibrary;
    DWORD m_dwIdleWaitMs;
    volatile LONG m_lPasses;
};
