#include "AnalyseJSHandler.h"
#include "SyncCallTransport.h"

#include "LogWriter.h"

CAnalyseJSHandler::CAnalyseJSHandler() : m_nId(0), m_nCounter(0)
{
    CreateDirectoryW(ResultFolderPath().c_str(), nullptr);   // an existing folder is fine
}

bool CAnalyseJSHandler::PrepareCall(const std::string& name, const std::vector<std::string>& args)
{
    m_nId = MakeSyncCallId(GetCurrentProcessId(), ++m_nCounter);
    m_block.Close();
    if (!m_block.Create(SyncCallBlockName(m_nId).c_str(), kSharedBlockDefaultSize) || !m_block.WriteList(args, name)) {
        CLogWriter::WriteFormat("CAnalyseJSHandler: block %d not written, error %lu", m_nId, m_block.LastError());
        return false;
    }
    return true;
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
    bool prepared = PrepareCall(strFunctionName, vecArgs);
    // a file left by an earlier process with the same id is not this call's answer
    DeleteFileW(ResultFilePath(m_nId).c_str());
    if (prepared) {
        // blocks this thread until the module window has run the host's callback
        SendMessageW((HWND)(INT_PTR)hParentWnd, WM_WEB_CALLBACK_JSFUNC_RET, (WPARAM)m_nId, 0);
        ReadResultFile(m_nId, &answer);
        DeleteFileW(ResultFilePath(m_nId).c_str());
    }
    EndCall();
    CLogWriter::WriteFormat("CAnalyseJSHandler::ExcuteFunction , fun=%s RetValue size=%d ", strFunctionName.c_str(),
                            (int)answer.size());
    return answer;
}

bool CAnalyseJSHandler::HandleJSCallBack(int, int hParentWnd, std::string strFunctionName,
                                         std::vector<std::string>& vecArgs)
{
    CLogWriter::WriteFormat("CAnalyseJSHandler::HandleJSCallBack lParentWnd=%d , strFunctionName = %s ", hParentWnd,
                            strFunctionName.c_str());
    if (PrepareCall(strFunctionName, vecArgs))
        SendMessageW((HWND)(INT_PTR)hParentWnd, WM_WEB_HANDLE_JS_CALLBACK, (WPARAM)m_nId, 0);
    EndCall();
    return true;
}
