// The interface through which a synchronous page call leaves the render
// process. The host creates the implementation (the bridge's) and keeps it for
// the life of the process; the embedded browser only borrows the pointer.
// Slot order is a contract with the bridge; there is no virtual destructor.
#pragma once
#include <string>
#include <vector>

class IHostRequests;

class CQNCefJSHandler
{
public:
    // Slot 0: the host's answer to the page's call.
    virtual std::string ExcuteFunction(int nBrowserId, int hParentWnd, std::string strFunctionName,
                                       std::vector<std::string>& vecArgs) = 0;
    // Slot 1: not called by the embedded browser.
    virtual bool HandleJSCallBack(int nBrowserId, int hParentWnd, std::string strFunctionName,
                                  std::vector<std::string>& vecArgs) = 0;
    // Slot 2: the secret token of the browser hosted in hHostWnd, which its
    // synchronous calls carry and the host checks (empty: none any more).
    // Called in the browser process when the browser is created and in the
    // render process when the host window arrives there.
    virtual void SetCallToken(int hHostWnd, const std::string& strToken) {}
    // Slot 3 (browser process): where the host finds the texts of the
    // browser's messages by their keys (HostRequests.h).
    virtual void SetHostRequests(IHostRequests* pRequests) {}
};
