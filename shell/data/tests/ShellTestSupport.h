// A recording main window and the login server on loopback for the shell's
// data-side tests.
#pragma once
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "SessionSeams.h"
#include "ShellHost.h"
#include "TestSupport.h"

namespace shelltest {

// Records what the session and page code ask of the main window, so that tests can wait for it and
// compare it. Calls may come from other threads: each list is changed under one mutex, and an
// addition wakes the waiting tests. Recordings pile up until Clear, and the waits look at all of
// them. Simulator only narrows its base class to a script and its options.
class RecordingHost : public IShellHost
{
public:
    bool SendToHomePage(const char* text) override
    {
        Add(texts, text);
        return true;
    }
    // Counts without waking the waiters, so no wait here can be built on it.
    void UpdateStatusLabels() override { ++statusRefreshes; }
    void ShowVehicleCountLabel() override { ++countRefreshes; }
    void DispatchGpsToModules(CBaseBusInfo* vehicle, int moved) override
    {
        std::lock_guard<std::mutex> lock(m);
        gps.push_back(std::make_pair(vehicle, moved));
        cv.notify_all();
    }
    void OpenModule(unsigned __int64 rid, const wchar_t* url, int reg, int fixed) override
    {
        // Each wide character is narrowed by itself, so only ASCII addresses stay readable.
        Add(calls, "OpenModule " + std::to_string(rid) + " [" + std::string(url, url + wcslen(url)) + "] " +
                       std::to_string(reg) + " " + std::to_string(fixed));
    }
    void CloseAllItemsExceptHome() override { Add(calls, "CloseAllItemsExceptHome"); }

    std::vector<std::string> Texts()
    {
        // Returns a copy, which the caller can walk without the lock.
        std::lock_guard<std::mutex> lock(m);
        return texts;
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m);
        return calls;
    }
    // Waits until the pushed texts include this one (bounded).
    bool WaitText(const std::string& text, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const std::string& t : texts)
                if (t == text) return true;
            return false;
        });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m);
        texts.clear();
        calls.clear();
        gps.clear();
        statusRefreshes = 0;
        countRefreshes = 0;
    }
    bool WaitGps(size_t count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return gps.size() >= count; });
    }

    // Guards the three lists; public so that a test can walk gps in place.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> texts;
    std::vector<std::string> calls;
    std::vector<std::pair<CBaseBusInfo*, int>> gps;
    std::atomic<int> statusRefreshes{0};
    std::atomic<int> countRefreshes{0};

private:
    void Add(std::vector<std::string>& list, const std::string& text)
    {
        // The mutex is not recursive: never call this with it held.
        std::lock_guard<std::mutex> lock(m);
        list.push_back(text);
        cv.notify_all();
    }
};

// A simulator of tools/ with its event log, on a port of its own choosing.
class Simulator : public testsupport::SimulatorPeer
{
public:
    // The qualified name matters: a plain Start would call itself without end.
    bool Start(const std::string& script, const std::string& options) { return SimulatorPeer::Start(script, options); }
};

}  // namespace shelltest
