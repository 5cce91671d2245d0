// The texts of the browser's messages to its host window. A message never
// carries their address: any process may send the host window a message, and
// an address from it would be read (or freed) as ours. The sender keeps the
// request in a table of this process for the time of its SendMessage and
// sends a random key; the host finds the request by window, message and key.
// A key from another process finds nothing.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

struct HostRequest
{
    std::wstring wide;               // URL or title (0x40A, 0x40E)
    std::string text;                // page text or source (0x413, 0x414)
    std::string name;                // page call's name (0x412)
    std::vector<std::string> args;   // page call's arguments (0x412)
};

// What the host sees of the table (handed to it as an interface, so it
// needs no export of the browser's library).
class IHostRequests
{
public:
    // Copies the live request sent to host as message with key; false when
    // there is none (a key of another process, or of another window).
    virtual bool Find(HWND host, UINT message, LPARAM key, HostRequest* copy) = 0;

protected:
    ~IHostRequests() {}
};

// The process's table (browser side).
IHostRequests* BrowserHostRequests();
// SendMessageW(host, message, wParam, key) with the request live in the
// table for the time of the call; its result.
LRESULT SendHostRequest(HWND host, UINT message, WPARAM wParam, const HostRequest& request);
