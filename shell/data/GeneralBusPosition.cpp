/*
 * Fetches road texts for vehicles in the background. QueueBusPosition queues a vehicle that has
 * moved far enough; the worker thread empties the queue in batches, has the loaded library look up
 * each batch, stores the texts in the vehicles and tells the receiver. The queue lock guards the
 * queue and the generation, the store lock the writing of results; where both are held, the store
 * lock is taken first. ClearQueue raises the generation, which makes batches collected earlier
 * worthless. A receiver must be set before passes do any work.
 */
#include <winsock2.h>   // before windows.h: the service client header needs it

#include "GeneralBusPosition.h"

#include <cmath>
#include <string>

#include "fleet/BaseBusInfo.h"
#include "Brenvik.h"
#include "DBQuillon.h"
#include "Halvane.h"
#include "LogWriter.h"
#include "ScopedCS.h"

namespace {

const double kLookupMetres = 100.0;

// Returns an empty string when the executable's path is unavailable or cut; the constructor then
// loads no library.
std::wstring ExeFolderFile(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return std::wstring();
    std::wstring folder(path, n);
    size_t slash = folder.find_last_of(L'\\');
    return (slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1)) + name;
}

}  // namespace

CGeneralBusPosition::CGeneralBusPosition() : CGeneralBusPosition(nullptr) {}

CGeneralBusPosition::CGeneralBusPosition(const wchar_t* libraryPath)
    : m_bRunning(1), m_hThread(NULL), m_generation(0), m_pMainWindow(nullptr), m_hLibrary(NULL),
      m_dwIdleWaitMs(IDLE_WAIT_MS), m_lPasses(0)
{
    m_hEvents[0] = m_hEvents[1] = m_hEvents[2] = NULL;
    InitializeCriticalSection(&m_queueLock);
    InitializeCriticalSection(&m_storeLock);
    // By full path: a Brenvik.dll in the working folder or on the search path is never picked up.
    std::wstring path = libraryPath ? std::wstring(libraryPath) : ExeFolderFile(L"Brenvik.dll");
    // The altered search path makes the library's own imports resolve from its folder first. If
    // loading fails the handle stays null and LookUpBatch returns without a lookup.
    if (!path.empty())
        m_hLibrary = LoadLibraryExW(path.c_str(), NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

CGeneralBusPosition::~CGeneralBusPosition()
{
    // The thread must have ended before the library is unloaded and the locks are deleted, as it
    // uses both.
    StopThread();
    if (m_hLibrary)
        FreeLibrary(m_hLibrary);
    DeleteCriticalSection(&m_storeLock);
    DeleteCriticalSection(&m_queueLock);
}

void CGeneralBusPosition::SetMainWindow(IPositionTextReceiver* window)
{
    m_pMainWindow = window;
}

int CGeneralBusPosition::StartThread()
{
    if (m_hThread)
        return 1;
    // Set before the thread exists, since its loop would otherwise end at once after an earlier
    // StopThread.
    InterlockedExchange(&m_bRunning, 1);
    m_hEvents[0] = CreateEventW(NULL, FALSE, FALSE, NULL);
    m_hEvents[1] = CreateEventW(NULL, FALSE, FALSE, NULL);
    // Manual reset, unlike the other two: the stop signal stays set until StopThread closes the
    // event.
    m_hEvents[2] = CreateEventW(NULL, TRUE, FALSE, NULL);
    m_hThread = CreateThread(NULL, 0, TimerQueryPositionThread, this, 0, NULL);
    return 1;
}

int CGeneralBusPosition::StopThread()
{
    // The flag ends a pass between its steps, the event ends the idle wait. A lookup already under
    // way runs to its end first.
    InterlockedExchange(&m_bRunning, 0);
    if (m_hEvents[2])
        SetEvent(m_hEvents[2]);
    if (m_hThread) {
        WaitForSingleObject(m_hThread, INFINITE);   // bounded by the service call's time-outs
        CloseHandle(m_hThread);
        m_hThread = NULL;
    }
    // Closed only after the thread has gone, because it waits on these handles.
    for (HANDLE& event : m_hEvents) {
        if (event)
            CloseHandle(event);
        event = NULL;
    }
    return 1;
}

// Returns 1 if the vehicle was queued, 0 if it is null or still near the kept position. A distance
// of 60 returns 0, one of 140 queues; without a positive kept position there is nothing to compare
// and the vehicle is queued.
int CGeneralBusPosition::QueueBusPosition(CBaseBusInfo* vehicle)
{
    if (!vehicle)
        return 0;
    tagGPSDataPack last = {}, kept = {};
    vehicle->GetLastGPSPack(&last);
    vehicle->GetPreUpPos_RunStatus_GPSPack(&kept, BUS_PACK_POSITION_QUERY);
    if (kept.nLongitude > 0 && kept.nLatitude > 0) {
        double metres = HalvaneDistance(kept.nLongitude, kept.nLatitude, last.nLongitude, last.nLatitude);
        if (!(metres > kLookupMetres))   // also for a result that is not a number
            return 0;
    }
    vehicle->UpdateGetPosition_RunStatus_GPSPack(&last, BUS_PACK_POSITION_QUERY);
    AppendBusPosition(vehicle);
    return 1;
}

// Adds without the distance test and without looking for duplicates. The queue stores the bare
// pointer and owns nothing.
void CGeneralBusPosition::AppendBusPosition(CBaseBusInfo* vehicle)
{
    if (!vehicle)
        return;
    CScopedCS hold(&m_queueLock);
    m_queue.push_back(vehicle);
}

void CGeneralBusPosition::ClearQueue()
{
    // The store lock first: once it is ours no text is being stored into a
    // vehicle of the old session, and the new generation keeps the batch of
    // a call under way from storing later.
    CScopedCS store(&m_storeLock);
    // LookUpBatch takes the two locks in this order too; reversing it in one place could deadlock.
    CScopedCS hold(&m_queueLock);
    m_queue.clear();
    ++m_generation;
}

DWORD WINAPI CGeneralBusPosition::TimerQueryPositionThread(void* param)
{
    CGeneralBusPosition* self = static_cast<CGeneralBusPosition*>(param);
    CLogWriter::WriteLine("CGeneralBusPosition:Start Get Position Thread(TimerQueryPositionThread)");
    while (self->m_bRunning) {
        // A time-out starts a pass just like the first two events. If one of those is signalled
        // together with the stop event, the lower index is reported, and the cleared running flag
        // ends the pass and the loop.
        DWORD wait = WaitForMultipleObjects(3, self->m_hEvents, FALSE, self->m_dwIdleWaitMs);
        if (wait == WAIT_OBJECT_0 + 2)
            break;
        self->RunPass();
        InterlockedIncrement(&self->m_lPasses);
    }
    CLogWriter::WriteLine("CGeneralBusPosition:Exit Get Position Thread(TimerQueryPositionThread)");
    OutputDebugStringA("TimerQueryPositionThread : Exit \xE3\x80\x82\n");
    return 0;
}

void CGeneralBusPosition::RunPass()
{
    // Nothing is taken from the queue until there is a receiver, so waiting vehicles are kept.
    if (!m_pMainWindow)
        return;
    std::vector<CBaseBusInfo*> batch;
    batch.reserve(BATCH_SIZE);
    LONG generation = 0;
    for (;;) {
        if (!m_bRunning)
            return;
        {
            CScopedCS hold(&m_queueLock);
            if (m_queue.empty())
                break;
            // A batch holds vehicles of one generation only. If ClearQueue ran since the last
            // vehicle was taken, the collected ones are discarded and the batch starts afresh.
            if (batch.empty() || generation != m_generation) {
                batch.clear();   // vehicles of an ended session are dropped
                generation = m_generation;
            }
            batch.push_back(m_queue.front());
            m_queue.pop_front();
        }
        // Runs outside the queue lock, so vehicles can be queued during the call. Two full batches
        // and three vehicles more make two lookups with a pause after each, then a last one for
        // the three.
        if (batch.size() == BATCH_SIZE) {
            LookUpBatch(batch, generation);
            batch.clear();
            Sleep(BATCH_PAUSE_MS);
        }
    }
    if (!batch.empty() && m_bRunning)
        LookUpBatch(batch, generation);
}

void CGeneralBusPosition::LookUpBatch(std::vector<CBaseBusInfo*>& batch, LONG generation)
{
    if (!m_hLibrary)
        return;
    auto lookup = reinterpret_cast<PFN_Zorbel_GetMulPointPositionFromQuentor_JP>(
        GetProcAddress(m_hLibrary, "Zorbel_GetMulPointPositionFromQuentor_JP"));
    if (!lookup)
        return;
    std::vector<PointPosition> request(batch.size());
    {
        // Read the points under the queue lock: ClearQueue may be retiring these vehicles.
        CScopedCS hold(&m_queueLock);
        // A changed generation means the pointers may no longer be used, so it is checked before
        // the first vehicle is touched.
        if (generation != m_generation)
            return;
        for (size_t i = 0; i < batch.size(); ++i) {
            tagMY_POINT point = {};
            batch[i]->GetMapPoint(&point);
            request[i].Longitude = point.nLongitude;
            request[i].Latitude = point.nLatitude;
        }
    }
    std::string url = CDBQuillon::m_pInstance ? CDBQuillon::m_pInstance->GetPositionWCFUrl() : std::string();
    std::vector<PointPosition> results;
    int count = lookup(url.empty() ? nullptr : url.c_str(), &request, &results);   // no lock held
    // The vehicles of a failed lookup are not put back into the queue.
    if (count <= 0)
        return;
    // Takes the smallest of the three sizes: with 10 requested, a count of 8 and 7 results, only
    // the first 7 vehicles get a text. Result i belongs to vehicle i.
    size_t n = batch.size();
    if (size_t(count) < n)
        n = size_t(count);
    if (results.size() < n)
        n = results.size();
    // Held through the whole loop, so ClearQueue cannot finish between the check and the last
    // store. NotifyPositionText runs under it too and must not wait for a thread that is calling
    // ClearQueue.
    CScopedCS store(&m_storeLock);
    {
        CScopedCS hold(&m_queueLock);
        if (generation != m_generation)
            return;   // the session these vehicles belong to has ended
    }
    IPositionTextReceiver* window = m_pMainWindow;
    for (size_t i = 0; i < n && m_bRunning; ++i) {
        std::string& text = results[i].Location;
        // For an empty text &text[0] still points to the terminator, and the length passed is 0.
        batch[i]->UpdateRoadPosition_C(reinterpret_cast<unsigned char*>(&text[0]), int(text.size()));
        if (window)
            window->NotifyPositionText(batch[i]);
    }
}
