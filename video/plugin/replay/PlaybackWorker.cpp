/*
 * Runs queued jobs one at a time on a thread of its own and brings their results back to the UI
 * thread. Post removes the waiting jobs a new one makes pointless, queues it and wakes Loop, which
 * takes jobs from the front and runs them outside the lock. A job returns its result through
 * Deliver, whose counter keeps Busy true until the closure is gone. Quit empties the queue and
 * sets an event that stays set, so Loop ends after the job in hand.
 */
#include "replay/PlaybackWorker.h"

#include "LogWriter.h"
#include "ModuleThreads.h"
#include "ScopedCS.h"
#include "panelbus/UiDispatch.h"

namespace {

// The mask of waiting kinds that a new job removes. With a play (1), a seek (16) and a snapshot
// (64) queued, a stop's mask of 61 takes out the first two and leaves the snapshot.
unsigned Supersedes(CPlaybackWorker::Kind kind)
{
    switch (kind) {
    case CPlaybackWorker::JOB_STOP:
        return CPlaybackWorker::JOB_PLAY | CPlaybackWorker::JOB_STEP | CPlaybackWorker::JOB_SEEK |
               CPlaybackWorker::JOB_CONTROL | CPlaybackWorker::JOB_PROGRESS;
    case CPlaybackWorker::JOB_PLAY:
        return CPlaybackWorker::JOB_PLAY | CPlaybackWorker::JOB_STEP | CPlaybackWorker::JOB_SEEK;
    case CPlaybackWorker::JOB_SEEK:
        return CPlaybackWorker::JOB_SEEK | CPlaybackWorker::JOB_PROGRESS;
    default:
        return 0;
    }
}

bool Repeats(CPlaybackWorker::Kind kind)
{
    return kind == CPlaybackWorker::JOB_STOP || kind == CPlaybackWorker::JOB_PROGRESS;
}

}  // namespace

CPlaybackWorker::CPlaybackWorker()
    : m_nRunning(0), m_nUndelivered(0), m_hWake(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_hQuit(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    InitializeCriticalSection(&m_cs);
}

CPlaybackWorker::~CPlaybackWorker()
{
    if (m_hWake)
        CloseHandle(m_hWake);
    if (m_hQuit)
        CloseHandle(m_hQuit);
    DeleteCriticalSection(&m_cs);
}

std::shared_ptr<CPlaybackWorker> CPlaybackWorker::Start()
{
    std::shared_ptr<CPlaybackWorker> w(new CPlaybackWorker);
    if (!w->m_hWake || !w->m_hQuit)
        return nullptr;
    // The thread's own reference: it keeps the worker for as long as it runs.
    std::shared_ptr<CPlaybackWorker>* own = new std::shared_ptr<CPlaybackWorker>(w);
    HANDLE thread = CreateThread(nullptr, 0, Proc, own, 0, nullptr);
    if (!thread) {
        // Without a thread Proc does not run, so the reference meant for it is freed here.
        delete own;
        CLogWriter::WriteFormat(L"Playback: no worker thread (%lu)", GetLastError());
        return nullptr;
    }
    TrackModuleThread(thread);
    CloseHandle(thread);
    return w;
}

DWORD WINAPI CPlaybackWorker::Proc(void* param)
{
    std::shared_ptr<CPlaybackWorker>* own = static_cast<std::shared_ptr<CPlaybackWorker>*>(param);
    (*own)->Loop();
    delete own;
    return 0;
}

void CPlaybackWorker::Loop()
{
    HANDLE events[2] = {m_hQuit, m_hWake};
    for (;;) {
        // Quit stands first because the wait returns the lowest signalled index: with both events
        // set, the thread leaves.
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return;
        // Quit is looked at before every job: a closing pane waits for at
        // most the job that runs, never for the rest of the queue.
        while (!Quitting()) {
            Job job;
            {
                CScopedCS<CRITICAL_SECTION> lock(&m_cs);
                if (m_queue.empty())
                    break;
                job = std::move(m_queue.front().job);
                m_nRunning = m_queue.front().kind;
                m_queue.pop_front();
            }
            job();
            // Frees what the job captured while m_nRunning still marks it as running, and outside
            // the lock.
            job = nullptr;
            CScopedCS<CRITICAL_SECTION> lock(&m_cs);
            m_nRunning = 0;
        }
    }
}

void CPlaybackWorker::Post(Kind kind, Job job)
{
    {
        CScopedCS<CRITICAL_SECTION> lock(&m_cs);
        const unsigned drops = Supersedes(kind);
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            if (it->kind & drops)
                it = m_queue.erase(it);
            else
                ++it;
        }
        // Only the last entry is compared: after stop, snapshot, a second stop is queued.
        // Returning without a wake is enough, since the equal job already set the event.
        if (Repeats(kind) && !m_queue.empty() && m_queue.back().kind == kind)
            return;
        m_queue.push_back(Queued{kind, std::move(job)});
    }
    SetEvent(m_hWake);
}

void CPlaybackWorker::Deliver(std::function<void()> fn)
{
    // Counted until the UI thread has run it, or dropped it (the module's
    // end stops the hand-over): the token goes with the closure.
    struct Token
    {
        std::shared_ptr<CPlaybackWorker> w;
        ~Token() { InterlockedDecrement(&w->m_nUndelivered); }
    };
    // Raised before the hand-over, so a job that delivers its result leaves no moment between
    // running and undelivered in which Busy is false.
    InterlockedIncrement(&m_nUndelivered);
    std::shared_ptr<Token> token(new Token{shared_from_this()});
    PostToUiThread([fn, token]() { fn(); });
}

bool CPlaybackWorker::Busy()
{
    CScopedCS<CRITICAL_SECTION> lock(&m_cs);
    return !m_queue.empty() || m_nRunning || InterlockedCompareExchange(&m_nUndelivered, 0, 0) > 0;
}

bool CPlaybackWorker::Pending(unsigned kinds)
{
    // Results not yet delivered do not count here, unlike in Busy.
    CScopedCS<CRITICAL_SECTION> lock(&m_cs);
    if (m_nRunning & kinds)
        return true;
    for (const Queued& q : m_queue)
        if (q.kind & kinds)
            return true;
    return false;
}

void CPlaybackWorker::Quit()
{
    {
        CScopedCS<CRITICAL_SECTION> lock(&m_cs);
        m_queue.clear();
    }
    SetEvent(m_hQuit);
}
