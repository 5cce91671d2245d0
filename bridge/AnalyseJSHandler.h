// CAnalyseJSHandler: the bridge's side of a synchronous page call in the
// render process. One per process, created by CEF_InitEnvir and kept to the
// end of the process; only the render process's main thread calls it, so
// calls of one process are sequential and need no lock.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host/HostRequests.h"
#include "shared/QNCefJSHandler.h"
#include "shared/SharedBlock.h"

class CAnalyseJSHandler : public CQNCefJSHandler
{
public:
    CAnalyseJSHandler();   // creates ExData beside the executable
    CAnalyseJSHandler(const CAnalyseJSHandler&) = delete;
    CAnalyseJSHandler& operator=(const CAnalyseJSHandler&) = delete;

    // Writes the call into the block, sends it to the host window and returns
    // the shell's answer from the result file (empty on any failure).
    std::string ExcuteFunction(int nBrowserId, int hParentWnd, std::string strFunctionName,
                               std::vector<std::string>& vecArgs) override;
    bool HandleJSCallBack(int nBrowserId, int hParentWnd, std::string strFunctionName,
                          std::vector<std::string>& vecArgs) override;
    void SetCallToken(int hHostWnd, const std::string& strToken) override;
    void SetHostRequests(IHostRequests* pRequests) override;

    // This process's token for calls to the host window (empty when none).
    static std::string CallToken(HWND hostWnd);
    // The browser's request sent to the window as message with key; false
    // (nothing read) when the browser of this process sent none such.
    static bool FindHostRequest(HWND hostWnd, UINT message, LPARAM key, HostRequest* copy);

private:
    // A fresh id for the next call, and its block holding [name, token, args...].
    bool PrepareCall(const std::string& name, const std::string& token, const std::vector<std::string>& args);
    void EndCall();

    SharedBlock m_block;   // the current call's block; closed between calls
    int m_nId;             // the current call's id (MakeSyncCallId)
};
