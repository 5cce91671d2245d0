// One render process of the browser process, with the pipe to it, and the
// spare processes started ahead of the browsers that take them.
#pragma once
#include "Internal.h"

#include <map>
#include <memory>

namespace cefimpl {

// One render process with the pipe to it. Frames are queued until the
// process has connected. A process may be started before its browser exists
// (a spare, see TakeSpareRenderHost) and is given its browser by Launch.
class RenderHost
{
public:
    RenderHost() = default;
    ~RenderHost();
    // Starts the process; false when it could not be started.
    bool Start();
    // Gives the process its browser (starting it first when it is not yet);
    // false also for a spare that has ended meanwhile. slot names the process
    // among the browser's (0: its page's own; then one for each site whose
    // frames it runs, whose site is given).
    bool Launch(int browserId, bool isPopup, CefRefPtr<CefListValue> extraInfo, int slot = 0,
                const std::string& site = std::string());
    // What is sent before the process connects waits, charged to the
    // process whose ask caused it (askedBy: its slot; by default this
    // process's own), each with a bound of its own: no process's asks crowd
    // out another's.
    static const int kOwnAsk = -1000;
    bool Send(const std::string& body, int askedBy = kOwnAsk);
    // The browser is going away: no termination is reported from here on.
    void Detach();
    // The browser lets the process go: Detach, and what was queued for it is
    // freed at once. Returns a handle of the process (null when none), with
    // which the caller sees it end and ends it when it lingers.
    HANDLE LetGo();
    DWORD processId() const { return pid_; }
    int slot() const { return slot_; }
    // Ends the process at once (a bound it passed); its end is reported as
    // any other.
    void Terminate();
    // The memory the process has committed for itself, as the system counts it.
    size_t CommittedBytes() const;
    // The process still runs and was started with the environment this
    // process has now.
    bool UsableAsSpare() const;
private:
    void ReaderThread();
    void WriterThread();
    // Hands a frame to the writer; false (and the process ended) when what
    // waits for it is past its bound.
    bool Queue(std::string body);
    std::atomic<int> browserId_{0};      // 0 until Launch
    int slot_ = 0;
    bool isPopup_ = false;
    Channel channel_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    std::wstring environment_;           // this process's environment when it started
    std::thread reader_;
    std::mutex lock_;                    // guards connected_, pending_, waiting_, ended_, setting browserId_
    bool connected_ = false;
    std::vector<std::string> pending_;
    struct Waiting {
        size_t bytes = 0, frames = 0;
    };
    std::map<int, Waiting> waiting_;     // of pending_, by the slot that asked
    bool ended_ = false;                 // the reader saw the process end
    std::atomic<bool> detached_{false};
    // What goes out once connected: written by a thread of its own, so no
    // browser thread waits on a process that reads nothing.
    std::thread writer_;
    std::mutex outLock_;                 // guards the four below
    std::condition_variable outReady_;
    std::deque<std::string> out_;
    size_t outBytes_ = 0;
    bool outClosed_ = false;             // the writer gave up or the host let go
};

// A started spare render process (see ReadSpareRenderSetting), or null (none
// kept, or none ready); starts its successor.
std::shared_ptr<RenderHost> TakeSpareRenderHost();

}  // namespace cefimpl
