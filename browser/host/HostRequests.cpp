/*
 * Keeps each request in a locked map under a random nonzero key for as long as the SendMessageW
 * that carries the key is running. SendHostRequest stores, sends and drops; while it waits in the
 * send, the receiver calls Find through IHostRequests and takes a copy. The lock is released
 * before the send, so Find can be called from another thread in the meantime.
 */
#include "HostRequests.h"

#include <ntsecapi.h>

#include <map>

#include "ScopedCS.h"

namespace {

class HostRequestTable : public IHostRequests
{
public:
    HostRequestTable() { InitializeCriticalSection(&lock_); }

    LPARAM Put(HWND host, UINT message, const HostRequest* request)
    {
        CScopedCS<CRITICAL_SECTION> lock(lock_);
        LPARAM key = 0;
        // Draws again on 0 or on a key still in use, since several threads may have requests live
        // at once and a shared key would overwrite the other entry.
        for (;;) {
            unsigned value = 0;
            if (!RtlGenRandom(&value, sizeof value)) value = GetTickCount() ^ (unsigned)(UINT_PTR)request;
            key = (LPARAM)value;
            if (key != 0 && entries_.find(key) == entries_.end()) break;
        }
        entries_[key] = Entry{host, message, request};
        return key;
    }

    void Drop(LPARAM key)
    {
        CScopedCS<CRITICAL_SECTION> lock(lock_);
        entries_.erase(key);
    }

    bool Find(HWND host, UINT message, LPARAM key, HostRequest* copy) override
    {
        CScopedCS<CRITICAL_SECTION> lock(lock_);
        auto it = entries_.find(key);
        bool found = it != entries_.end() && it->second.host == host && it->second.message == message;
        // Copied while the lock is held, so the host's copy does not depend on the entry once Find
        // returns.
        if (found) *copy = *it->second.request;
        return found;
    }

private:
    struct Entry
    {
        HWND host;
        UINT message;
        const HostRequest* request;   // the sender's, alive while it sends
    };
    CRITICAL_SECTION lock_;   // the sender's threads and the host's thread
    std::map<LPARAM, Entry> entries_;
};

HostRequestTable& Table()
{
    static HostRequestTable* table = new HostRequestTable();   // kept to the end of the process
    return *table;
}

}  // namespace

IHostRequests* BrowserHostRequests() { return &Table(); }

LRESULT SendHostRequest(HWND host, UINT message, WPARAM wParam, const HostRequest& request)
{
    LPARAM key = Table().Put(host, message, &request);
    LRESULT result = SendMessageW(host, message, wParam, key);
    Table().Drop(key);
    return result;
}
