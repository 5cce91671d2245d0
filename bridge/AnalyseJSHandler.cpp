#include "AnalyseJSHandler.h"
#include "SyncCallTransport.h"

#include "RefusalLog.h"
#include "LogWriter.h"

#include <map>

#include "ScopedCS.h"

namespace {

const int kCreateAttempts = 8;

// Host window -> token, in both processes: written on CEF's threads, read by
// the module window and the render process's main thread.
struct TokenTable
{
    TokenTable() { InitializeCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    std::map<HWND, std::string> tokens;
};
IHostRequests* volatile g_pHostRequests = nullptr;   // the browser's table, set once at start-up

TokenTable& Tokens()
{
    static TokenTable* table = new TokenTable();   // kept to the end of the process
    return *table;
}

}  // namespace

CAnalyseJSHandler::CAnalyseJSHandler() : m_nId(0)
{
    CreateDirectoryW(ResultFolderPath().c_str(), nullptr);   // an existing folder is fine
}

void CAnalyseJSHandler::SetCallToken(int hHostWnd, const std::string& strToken)
{
    TokenTable& t = Tokens();
    CScopedCS<CRITICAL_SECTION> lock(t.lock);
    if (strToken.empty()) t.tokens.erase((HWND)(INT_PTR)hHostWnd);
    else t.tokens[(HWND)(INT_PTR)hHostWnd] = strToken;
}

void CAnalyseJSHandler::SetHostRequests(IHostRequests* pRequests) { g_pHostRequests = pRequests; }

bool CAnalyseJSHandler::FindHostRequest(HWND hostWnd, UINT message, LPARAM key, HostRequest* copy)
{
    IHostRequests* requests = g_pHostRequests;
    return requests && requests->Find(hostWnd, message, key, copy);
}

std::string CAnalyseJSHandler::CallToken(HWND hostWnd)
{
    TokenTable& t = Tokens();
    CScopedCS<CRITICAL_SECTION> lock(t.lock);
    auto it = t.tokens.find(hostWnd);
    return it != t.tokens.end() ? it->second : std::string();
}

bool CAnalyseJSHandler::PrepareCall(const std::string& name, const std::string& token,
                                    const std::vector<std::string>& args)
{
    std::vector<std::string> items;
    items.reserve(args.size() + 1);
    items.push_back(token);
    items.insert(items.end(), args.begin(), args.end());
    bool ok = false;
    // a name taken already (by anyone) is never used: another one is drawn
    for (int attempt = 0; attempt < kCreateAttempts && !ok; ++attempt) {
        m_block.Close();
        if (!NewSyncCallId(&m_nId)) break;
        ok = m_block.Create(SyncCallBlockName(m_nId).c_str(), kSharedBlockDefaultSize) != 0;
    }
    if (ok) ok = m_block.WriteList(items, name) != 0;
    for (auto& item : items) ScrubText(&item);
    if (!ok) {
        static BoundedLog s_lines;
        s_lines.Write("CAnalyseJSHandler: block %d not written, error %lu", m_nId, m_block.LastError());
    }
    return ok;
}

void CAnalyseJSHandler::EndCall()
{
    // the shell zeroes the payload once it has read it; this covers a call
    // that never reached the shell
    m_block.Wipe();
    m_block.Close();
}

std::string CAnalyseJSHandler::ExcuteFunction(int, int hParentWnd, std::string strFunctionName,
                                              std::vector<std::string>& vecArgs)
{
    std::string answer;
    std::string token = CallToken((HWND)(INT_PTR)hParentWnd);
    // without the host's token the shell would refuse the call anyway
    bool prepared = !token.empty() && PrepareCall(strFunctionName, token, vecArgs);
    ScrubText(&token);
    if (prepared) {
        // a file left by an earlier process with the same id is not this call's answer
        DeleteFileW(ResultFilePath(m_nId).c_str());
        // blocks this thread until the module window has run the host's callback
        SendMessageW((HWND)(INT_PTR)hParentWnd, WM_WEB_CALLBACK_JSFUNC_RET, (WPARAM)m_nId, 0);
        ReadResultFile(m_nId, &answer);
        DeleteFileW(ResultFilePath(m_nId).c_str());
    }
    EndCall();
    // a page calls as often as it likes
    static BoundedLog s_lines;
    s_lines.Write("CAnalyseJSHandler::ExcuteFunction , fun=%s RetValue size=%d ", strFunctionName.c_str(),
                  (int)answer.size());
    return answer;
}

bool CAnalyseJSHandler::HandleJSCallBack(int, int hParentWnd, std::string strFunctionName,
                                         std::vector<std::string>& vecArgs)
{
    static BoundedLog s_lines;
    s_lines.Write("CAnalyseJSHandler::HandleJSCallBack lParentWnd=%d , strFunctionName = %s ", hParentWnd,
                  strFunctionName.c_str());
    std::string token = CallToken((HWND)(INT_PTR)hParentWnd);
    if (!token.empty() && PrepareCall(strFunctionName, token, vecArgs))
        SendMessageW((HWND)(INT_PTR)hParentWnd, WM_WEB_HANDLE_JS_CALLBACK, (WPARAM)m_nId, 0);
    ScrubText(&token);
    EndCall();
    return true;
}
