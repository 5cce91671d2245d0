// The forwarding of the session's data to the modules: registration starts
// and stops each item's forwarding threads (GPS packs, commands), which take
// what the session queues for the item and deliver it; a session's end
// stops them all before its vehicles go.
#include "PluginManager.h"

#include <vector>

#include "CodePageText.h"
#include "LogWriter.h"
#include "OperatorWait.h"
#include "ScopedCS.h"

namespace {

const DWORD kGpsTurnMs = 100;
const DWORD kCmdTurnMs = 1100;

std::string BstrText(BSTR* id)
{
    if (!id || !*id) return std::string();
    return codepage::WideToAnsiCut(std::wstring(*id, SysStringLen(*id)), 259);
}

}  // namespace

// ---- registration ----

long CPluninManager::Register(BSTR* id, int flags) { return Register(BstrText(id), flags); }
long CPluninManager::Unregister(BSTR* id, int flags) { return Unregister(BstrText(id), flags); }

long CPluninManager::Register(const std::string& id, int flags)
{
    CScopedCS manager(m_lock);
    PluginItem* item = FindItem(id);
    if (!item) return 0;
    InterlockedOr(&item->nRegFlags, flags);
    if ((flags & MODULE_REG_GPS) && !item->hGpsThread && m_pOwner) {
        CLogWriter::WriteFormat("Register - CreateSendGPSPackThread ModuleID(%s) Type(%d)", id.c_str(), flags);
        StartGpsThread(item);
    }
    if ((flags & MODULE_REG_COMMAND) && !item->hCmdThread && m_pOwner) {
        CLogWriter::WriteFormat("Register - CreateSendGPSCmdThread ModuleID(%s) Type(%d)", id.c_str(), flags);
        StartCmdThread(item);
    }
    if (flags & MODULE_REG_POSITION) {
        CScopedCS lock(m_positionLock);
        m_positionItems[item->strId] = item;
    }
    return 0;
}

namespace {

// What a forwarding thread is started with: its item and which start it is.
struct ForwarderStart
{
    PluginItem* item;
    LONG run;
};

HANDLE StartForwarder(PluginItem* item, LONG run, LPTHREAD_START_ROUTINE proc)
{
    ForwarderStart* start = new ForwarderStart{item, run};
    HANDLE h = CreateThread(NULL, 0, proc, start, 0, NULL);
    if (!h) delete start;
    return h;
}

}  // namespace

void CPluninManager::StartGpsThread(PluginItem* item)
{
    item->bGpsRunning = 1;
    ResetEvent(item->hGpsStop);
    item->hGpsThread = StartForwarder(item, item->lGpsRun, &CPluninManager::CreateSendGPSPackThread);
}

void CPluninManager::StartCmdThread(PluginItem* item)
{
    item->bCmdRunning = 1;
    ResetEvent(item->hCmdStop);
    item->hCmdThread = StartForwarder(item, item->lCmdRun, &CPluninManager::CreateSendGPSCmdThread);
}

bool CPluninManager::StopThread(HANDLE& thread, volatile BYTE& running, volatile LONG& run, HANDLE stop,
                                DWORD waitMs)
{
    if (!thread) return true;
    running = 0;
    // Past the wait below a new thread may start on the item: this one must
    // not deliver again, whatever the flag and the event say by then.
    InterlockedIncrement(&run);
    SetEvent(stop);
    bool ended;
    if (GetCurrentThreadId() == m_dwUiThread) {
        IPluginOwner* owner = m_pOwner;
        PaintAround around = {owner ? owner->GetOwnerHwnd() : nullptr, {}};
        const bool page = owner && around.window && owner->GetContentRect(&around.page);
        ended = WaitAnsweringOperator(thread, waitMs,
                                      [owner](const MSG& m) { return owner && owner->AnswersInputDuringWait(m); },
                                      page ? &around : nullptr);
    } else {
        ended = WaitForSingleObject(thread, waitMs) == WAIT_OBJECT_0;
    }
    if (!ended)
        CLogWriter::WriteFormat(L"CPluninManager, a forwarding thread did not end within %lu ms", waitMs);
    CloseHandle(thread);
    thread = NULL;
    return ended;
}

void CPluninManager::ClearGpsQueue(PluginItem* item)
{
    CScopedCS lock(item->gpsLock);
    item->gpsQueue.clear();
}

void CPluninManager::ClearCmdQueue(PluginItem* item)
{
    CScopedCS lock(item->cmdLock);
    for (CommandEntry* e : item->cmdQueue) {
        delete[] e->pData;
        delete e;
    }
    item->cmdQueue.clear();
}

long CPluninManager::Unregister(const std::string& id, int flags)
{
    // The item map's lock is not held while a thread is waited for: the
    // thread's delivery may need the fan-out, which takes that lock.
    PluginItem* item = FindItem(id);
    if (item) UnregisterItem(item, flags);
    return 0;
}

void CPluninManager::UnregisterItem(PluginItem* item, int flags)
{
    InterlockedAnd(&item->nRegFlags, ~flags);
    if (flags == 0 || (flags & MODULE_REG_GPS)) {
        if (!StopThread(item->hGpsThread, item->bGpsRunning, item->lGpsRun, item->hGpsStop, kUnregisterWaitMs))
            item->bThreadLeft = 1;
        ClearGpsQueue(item);
    }
    if (flags == 0 || (flags & MODULE_REG_COMMAND)) {
        if (!StopThread(item->hCmdThread, item->bCmdRunning, item->lCmdRun, item->hCmdStop, kUnregisterWaitMs))
            item->bThreadLeft = 1;
        ClearCmdQueue(item);
    }
    if (flags & MODULE_REG_POSITION) {
        CScopedCS lock(m_positionLock);
        m_positionItems.erase(item->strId);
    }
}

// ---- delivery ----

void CPluninManager::QueueGpsToModules(CBaseBusInfo* vehicle, WORD moved, size_t limit)
{
    CScopedCS manager(m_lock);
    const LONG generation = m_lGeneration;
    CScopedCS items(m_itemLock);
    for (auto& kv : m_items) {
        PluginItem* item = kv.second;
        if (!(item->nRegFlags & MODULE_REG_GPS)) continue;
        CScopedCS lock(item->gpsLock);
        if (item->gpsQueue.size() > limit) item->gpsQueue.pop_front();
        item->gpsQueue.push_back({vehicle, moved, generation});
    }
}

void CPluninManager::NotifyPositionText(CBaseBusInfo* vehicle)
{
    CScopedCS lock(m_positionLock);
    for (auto& kv : m_positionItems)
        if (kv.second->nRegFlags & MODULE_REG_POSITION) NotifyItem(WM_MODULE_POSITION_TEXT, kv.second, vehicle);
}

void CPluninManager::ReleaseSessionEntries()
{
    // Items are destroyed on this (the user-interface) thread only, so the
    // snapshot stays valid without the locks, which are not held while a
    // thread is waited for (a delivery may be waiting on one of them).
    std::vector<PluginItem*> all;
    {
        CScopedCS manager(m_lock);
        InterlockedIncrement(&m_lGeneration);
        CScopedCS lock(m_itemLock);
        for (auto& kv : m_items) all.push_back(kv.second);
    }
    // Each forwarding thread is joined, so no delivery of an old vehicle is
    // under way once this returns; registered threads start again empty.
    for (PluginItem* item : all) {
        const bool gps = item->hGpsThread != NULL;
        const bool cmd = item->hCmdThread != NULL;
        // Both are stopped before either starts again: one left running
        // beside its successor would deliver twice.
        const bool gpsEnded =
            StopThread(item->hGpsThread, item->bGpsRunning, item->lGpsRun, item->hGpsStop, kUnregisterWaitMs);
        const bool cmdEnded =
            StopThread(item->hCmdThread, item->bCmdRunning, item->lCmdRun, item->hCmdStop, kUnregisterWaitMs);
        if (!gpsEnded || !cmdEnded) item->bThreadLeft = 1;
        ClearGpsQueue(item);
        ClearCmdQueue(item);
        if (gps) StartGpsThread(item);
        if (cmd) StartCmdThread(item);
    }
}

int CPluninManager::PopAndNotifyGps(PluginItem* item)
{
    GpsQueueEntry entry;
    size_t left = 0;
    bool stale = false;
    {
        CScopedCS lock(item->gpsLock);
        if (item->gpsQueue.empty()) return 0;
        entry = item->gpsQueue.front();
        item->gpsQueue.pop_front();
        left = item->gpsQueue.size();
        stale = item->pManager && entry.lGeneration != item->pManager->m_lGeneration;
    }
    if (!stale) NotifyItem(WM_MODULE_GPS_DATA + entry.wMoved, item, entry.pVehicle);
    return (int)left;
}

DWORD WINAPI CPluninManager::CreateSendGPSPackThread(LPVOID param)
{
    OutputDebugStringW(L"in CreateSendGPSPackThread\n");
    ForwarderStart* start = static_cast<ForwarderStart*>(param);
    PluginItem* item = start ? start->item : nullptr;
    const LONG run = start ? start->run : 0;
    delete start;
    if (!item) return 0;
    IPluginOwner* owner = item->pOwner;
    HANDLE events[2] = {item->hGpsWake, item->hGpsStop};
    auto current = [item, run] { return item->bGpsRunning && item->lGpsRun == run; };
    while (current()) {
        DWORD w = WaitForMultipleObjects(2, events, FALSE, kGpsTurnMs);
        if (w == WAIT_OBJECT_0 + 1 || !current()) break;
        if (!owner) continue;
        while (PopAndNotifyGps(item) > 0 && current()) Sleep(5);
    }
    OutputDebugStringW(L"exit CreateSendGPSPackThread\n");
    return 1;
}

int CPluninManager::PopCommandEntry(PluginItem* item)
{
    CScopedCS lock(item->cmdLock);
    if (item->cmdQueue.empty()) return 0;
    CommandEntry* e = item->cmdQueue.front();
    item->cmdQueue.pop_front();
    delete[] e->pData;
    delete e;
    return (int)item->cmdQueue.size();
}

DWORD WINAPI CPluninManager::CreateSendGPSCmdThread(LPVOID param)
{
    ForwarderStart* start = static_cast<ForwarderStart*>(param);
    PluginItem* item = start ? start->item : nullptr;
    const LONG run = start ? start->run : 0;
    delete start;
    if (!item) return 1;
    IPluginOwner* owner = item->pOwner;
    HANDLE events[2] = {item->hCmdWake, item->hCmdStop};
    auto current = [item, run] { return item->bCmdRunning && item->lCmdRun == run; };
    while (current()) {
        DWORD w = WaitForMultipleObjects(2, events, FALSE, kCmdTurnMs);
        if (w == WAIT_OBJECT_0 + 1 || !current()) break;
        if (!owner) continue;
        while (PopCommandEntry(item) > 0 && current()) Sleep(5);
    }
    return 1;
}
