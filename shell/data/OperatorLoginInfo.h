// COperatorLoginInfo: the shell's login session. The server link's session
// with the shell's answers to its callbacks: every vehicle becomes a CBusInfo,
// the vehicles are kept in five guarded sets the main window counts, the tree
// is built once the download is complete, the home page hears about
// connecting, logging in and the finished download, and every GPS pack goes
// to the main window's forwarding with its moved flag.
//
// The main-window pointer is set and cleared under the session lock
// (AcquireCS/ReleaseCS); callbacks read it under the same lock.
#pragma once
#include <string>
#include "session/BaseLoginInfo.h"
#include "STLMapOperator.h"

#include "BuildTree.h"
#include "ShellHost.h"

typedef CSTLMapOperator<CBaseBusInfo*, CBaseBusInfo*> CBusSet;

class COperatorLoginInfo : public CBaseLoginInfo
{
public:
    COperatorLoginInfo();
    ~COperatorLoginInfo() override;

    // Slot 7.
    long STDMETHODCALLTYPE GetBuildTreeManage(IBuildTreeManage** pp) override;

    // Caller holds AcquireCS.
    void SetMainWindow(IShellHost* host) { m_pMainWnd = host; }
    IShellHost* GetMainWindow() { return m_pMainWnd; }

    CBuildTreeManage* GetTree() { return m_pTree; }
    CBusSet& OnlineSet() { return m_setOnline; }
    CBusSet& MixerSet() { return m_setMixer; }
    CBusSet& OnlineMixerSet() { return m_setOnlineMixer; }
    CBusSet& OnlineOtherSet() { return m_setOnlineOther; }
    CBusSet& OutOfServiceSet() { return m_setOutOfService; }
    CSTLMapOperator<int, int>& PendingCommands() { return m_setPendingCommand; }

    // The moved flag a GPS pack of this vehicle is forwarded with: 1 while at
    // most 300 vehicles are loaded, else the moved test on its last two packs.
    int GpsMovedFlag(CBaseBusInfo* vehicle);
    int IsVehicleMoved(CBaseBusInfo* vehicle);
    // Waits for the tree thread of this session (tests, shut-down).
    bool WaitTreeThread(DWORD timeoutMs);
    // Before the session goes: a tree build under way is stopped and the
    // tree thread waited for, within timeoutMs. True when none is left.
    bool EndTreeThread(DWORD timeoutMs);
    // The session's tree thread, or null (UI thread).
    HANDLE TreeThread() const { return m_hTreeThread; }
    // Runs a step of the session's end that waits for the session's own
    // threads (closing its link) on a thread of its own, after every step
    // run so before it; that thread's handle, which the session keeps, or
    // null when it ran here (no thread could be made). UI thread.
    HANDLE RunEndStep(void (*step)(COperatorLoginInfo*));

    // What the page's login asked this session for: the server, the port,
    // the user and the password as given (the server's answer rewrites the
    // user record's password field, so that is no record of what was asked).
    void SetLoginTarget(const std::string& ip, int port, const std::string& user, const std::string& password);
    bool IsLoginTarget(const std::string& ip, int port, const std::string& user, const std::string& password) const;

    // The notices the home page receives.
    static const char* const kConnectNotice;   // "%d"
    static const char* const kLoginNotice;     // "%d"
    static const char* const kLoadedNotice;

protected:
    bool Return_New_BusInfo(CBaseBusInfo*& pBus) override;
    void End_ReceiveBusInfo(CBaseBusInfo*) override {}
    void End_ReceiveDepInfo(CBaseDepartmentInfo*) override {}
    void CB_ConnectReturn(int code) override;
    int CB_SoftwareBasicInfo(unsigned char, unsigned char, int) override { return 1; }
    int CB_ValidateResult(int result, const char* text) override;
    void CB_EndConnectServer(int) override {}
    void CB_RecvDepartment2(CBaseDepartmentInfo* pDep, int remaining) override;
    void CB_RecvBusinfo2(CBaseBusInfo* pBus, int remaining) override;
    void CB_UpdateBusGpsData(CBaseBusInfo* pBus, const unsigned char* terminalId, tagIDL_ExtendGPSPack* pPack,
                             const unsigned char* extBlock, int extLength) override;
    void CB_ReponseChangePassword(CBaseUserInfo*) override {}
    void CB_ReponseDownload(int) override {}
    void CB_ReponseDetailinfo(const unsigned char*, int, int) override {}
    void CB_NotifyMessage(const char*, int) override {}
    void CB_ReponseCommand(int result, const unsigned char* record, int length, int flag) override;
    void CB_ReponseSearchCommand(int) override {}
    void CB_ReponseUdpInfo(const unsigned char*) override {}
    void CB_SetConnectString(int, int, const wchar_t*) override {}
    void CB_ReponseBusUpload() override {}
    void CB_ReponseOtherInfo(const unsigned char*, int) override {}
    void CB_ReponseSearchTerminal() override {}
    void CB_ReponseCommonCommand(const unsigned char* header3, const unsigned char* terminalId,
                                 const unsigned char* block, int length) override;
    void CB_ReponseDownHistory() override {}
    void CB_ReponseOnlineDownHis(const unsigned char*, int) override {}
    void CB_ReponseGetGPSVer(const unsigned char*, int) override {}
    void CB_ReponseReturnProtocol(int, const unsigned char*, int) override {}
    void CB_ConnectClose(int code) override;
    void CB_DownMenuResult(int) override {}
    void CB_BusOnOfflineChangeNotify(CBaseBusInfo* pBus, int newState, int oldState) override;
    void CB_Warn_ReponseOnlineNotify(tagWarn_OnlineNotifyWarn*) override {}

private:
    IShellHost* LockedMainWindow();
    void SendNotice(const char* text);
    void OnDownloadPartEnd(bool departments);
    static DWORD WINAPI TreeThreadProc(LPVOID param);
    static DWORD WINAPI EndStepProc(LPVOID param);

    CBuildTreeManage* m_pTree;
    CBusSet m_setOnline;
    CBusSet m_setMixer;
    CBusSet m_setOnlineMixer;
    CBusSet m_setOnlineOther;
    CBusSet m_setOutOfService;
    CSTLMapOperator<int, int> m_setPendingCommand;
    IShellHost* m_pMainWnd;
    volatile LONG m_bTreeStarted;
    HANDLE m_hTreeThread;
    HANDLE m_hEndStep;   // the last step of the end run aside (UI thread)
    std::string m_strTargetIp, m_strTargetUser, m_strTargetPassword;   // UI thread
    int m_nTargetPort;
};
