// Open streams of a stand-in by sequence number.
#pragma once
#include <map>
#include <memory>
#include <mutex>

#include "Streamer.h"

namespace vendorsim {

class StreamTable
{
public:
    // step(seq, i) delivers block i of stream seq.
    int Add(std::function<bool(int, int)> step, int intervalMs)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        int seq = m_next++;
        m_streams[seq].reset(new Streamer([step, seq](int i) { return step(seq, i); }, intervalMs));
        return seq;
    }
    // False when no such stream is open.
    bool Close(int seq)
    {
        std::unique_ptr<Streamer> gone;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            auto it = m_streams.find(seq);
            if (it == m_streams.end())
                return false;
            if (it->second->OnOwnThread()) {
                it->second->RequestStop();
                m_closedOwn[seq] = std::move(it->second);
                m_streams.erase(it);
                return true;
            }
            gone = std::move(it->second);
            m_streams.erase(it);
        }
        gone->Stop();   // joins outside the table lock
        return true;
    }

    // Ends every open stream (a logout of the session); how many there were.
    int CloseAll()
    {
        std::map<int, std::unique_ptr<Streamer>> gone;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            gone.swap(m_streams);
        }
        for (auto& s : gone) {
            if (s.second->OnOwnThread()) {
                s.second->RequestStop();
                std::lock_guard<std::mutex> hold(m_lock);
                m_closedOwn[s.first] = std::move(s.second);
            } else {
                s.second->Stop();   // joins outside the table lock
            }
        }
        return (int)gone.size();
    }

private:
    std::mutex m_lock;
    int m_next = 1;
    std::map<int, std::unique_ptr<Streamer>> m_streams;
    std::map<int, std::unique_ptr<Streamer>> m_closedOwn;   // ended from their own thread
};

}  // namespace vendorsim
