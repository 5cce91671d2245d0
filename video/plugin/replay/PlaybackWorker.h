// A playback pane's worker: as a live pane's, a thread of the module's own,
// recorded so the module's end waits for it (bounded, painting), that makes
// the pane's platform calls one at a time. The operator's window never waits
// on the platform: the UI thread only queues work and takes the results,
// which come back to it by message (PostToUiThread).
//
// The pane and the thread share the worker: the pane lets go at its window's
// destruction (Quit), the thread when it returns, so a thread still inside a
// slow call finds its queue and events. Jobs hold no pointer into the pane;
// what they change in it they hand to the UI thread, which checks the pane
// is still there.
#pragma once
#include <windows.h>

#include <functional>
#include <list>
#include <memory>

#include "QuillonDef.h"

class QUILLON_API CPlaybackWorker : public std::enable_shared_from_this<CPlaybackWorker>
{
public:
    // What a job is, for cancelling what a newer job supersedes.
    enum Kind
    {
        JOB_PLAY = 1,        // start a recording or file (and stop what played)
        JOB_STOP = 2,
        JOB_CONTROL = 4,     // speed, pause, resume
        JOB_STEP = 8,        // previous or next
        JOB_SEEK = 16,
        JOB_PROGRESS = 32,   // the position for the slider
        JOB_SNAPSHOT = 64,
        JOB_DOWNLOAD = 128,
    };
    typedef std::function<void()> Job;

    // Makes the thread (recorded with the module's threads); null when no
    // thread can be had.
    static std::shared_ptr<CPlaybackWorker> Start();
    ~CPlaybackWorker();
    CPlaybackWorker(const CPlaybackWorker&) = delete;
    CPlaybackWorker& operator=(const CPlaybackWorker&) = delete;

    // UI thread. Queues job; jobs not yet begun that it supersedes are
    // dropped (a stop drops a pending play, step, seek or control; a seek an
    // older seek; a play an older play, step or seek), and one of a kind
    // that repeats (stop, seek, progress) is not queued twice in a row.
    void Post(Kind kind, Job job);
    // Any thread: fn runs on the UI thread, counted as unfinished work until then.
    void Deliver(std::function<void()> fn);
    // Jobs queued or running, and results not yet taken by the UI thread.
    bool Busy();
    // A job of one of kinds (a mask) queued or running.
    bool Pending(unsigned kinds);
    // The window goes: what is queued is dropped, the thread leaves after
    // the job it runs (not waited for here; the module's end waits for it).
    void Quit();
    bool Quitting() const { return WaitForSingleObject(m_hQuit, 0) == WAIT_OBJECT_0; }

private:
    CPlaybackWorker();
    static DWORD WINAPI Proc(void* param);
    void Loop();

    struct Queued
    {
        Kind kind;
        Job job;
    };
    CRITICAL_SECTION m_cs;   // guards m_queue and m_nRunning; never held while a job runs
    std::list<Queued> m_queue;
    unsigned m_nRunning;     // the kind of the job that runs, 0 between jobs
    volatile LONG m_nUndelivered;   // results posted, not yet run on the UI thread
    HANDLE m_hWake;   // auto reset
    HANDLE m_hQuit;   // manual reset
};
