// A block source of a stand-in: a thread that hands blocks to a callback
// until it runs out or is stopped. Stop joins it, except from its own thread
// (a callback closing its own stream), where it only flags the stop.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

namespace vendorsim {

class Streamer
{
public:
    // step(i) delivers block i and returns false when the stream has ended.
    explicit Streamer(std::function<bool(int)> step, int intervalMs)
        : m_stop(false)
    {
        m_thread = std::thread([this, step, intervalMs] {
            for (int i = 0; !m_stop; ++i) {
                if (!step(i))
                    break;
                Sleep(intervalMs);
            }
        });
    }
    ~Streamer()
    {
        Stop();
        if (m_thread.joinable())
            m_thread.detach();
    }
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;

    // From the stream's own thread only the flag is set; the owner keeps the
    // object until a close from another thread (or the process end).
    bool OnOwnThread() const { return m_thread.get_id() == std::this_thread::get_id(); }
    void RequestStop() { m_stop = true; }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable() && !OnOwnThread())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop;
    std::thread m_thread;
};

}  // namespace vendorsim
