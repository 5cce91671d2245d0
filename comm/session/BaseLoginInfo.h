// The login session with the GPS server and the owner of everything downloaded
// in it. The shell derives its session class from it and hears every event
// through the private virtual CB_ operations.
//
// Threads: the owner's thread (configuration, Disconnect, destruction, the
// ILoginInfo operations), the connection thread (connect, reconnect,
// supervision), the on/off-line scan thread and one receive thread per socket
// (socket events, frame dispatch and most callbacks).
//
// Locks, in the order they may be taken:
//   m_csConnect  - serialises creating, opening and attaching a socket
//                  (ConnectServer); never held across the connect call, while a
//                  socket is deleted or while a callback runs. Disconnect takes
//                  only the session lock: a socket inside its connect call
//                  (m_pConnectingSocket) is aborted there and deleted after it;
//   session lock - AcquireCS/ReleaseCS (re-entrant): maps, lists, handles,
//                  rectangles and the socket pointer (a send holds it only
//                  while it reads and pins the socket; the socket orders
//                  frames itself);
//   m_csTimes    - the three local times and the server time (leaf lock).
// No CB_ operation is ever raised with any of them held.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "CorbiskDef.h"
#include "session/ILoginInfo.h"
#include "session/LoginInfoTypes.h"
#include "session/LoginInfoDeps.h"
#include "login/LinkWire.h"
#include "session/OnlineNotifyWarn.h"

class CORBISK_API CBaseLoginInfo : public ILoginInfo
{
    // The export and slot-order tests read the private slots' positions.
    friend struct LoginInfoSlotProbe;
    // The steps of ConnectServer and OnLoginAnswer, file-local: a member of
    // this exported class would be a new export and move the ordinals.
    friend struct ConnectServerSteps;
    friend struct LoginAnswerSteps;

public:
    CBaseLoginInfo();

    // ---- IUnknown / ILoginInfo (slots 0-21) ----
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    long STDMETHODCALLTYPE GetUserInfoClass(IUserInfo** ppUser) override;
    long STDMETHODCALLTYPE FindDepartmentClass(unsigned __int64 id, IDepartmentInfo** pp) override;
    long STDMETHODCALLTYPE FindBusInfoClass(unsigned __int64 id, IBusInfo** pp) override;
    long STDMETHODCALLTYPE FindBusInfoClass2(BSTR simText, IBusInfo** pp) override;
    long STDMETHODCALLTYPE GetBuildTreeManage(IBuildTreeManage** pp) override;
    long STDMETHODCALLTYPE SendGPSCommand(unsigned char* terminalIds, int count, unsigned char* data,
                                          int length, int* result) override;
    long STDMETHODCALLTYPE GetLoginIPInfo(BSTR* name, BSTR* host, int* port) override;
    long STDMETHODCALLTYPE CheckLoginPower(int menuId, BSTR option, int* result) override;
    long STDMETHODCALLTYPE FindMenuItem(int menuId, IMenuRight** pp) override;
    long STDMETHODCALLTYPE GetLoginIPInfo_C(char* name, int nameSize, char* host, int hostSize,
                                            int* port) override;
    long STDMETHODCALLTYPE GetDepBusCount(int* departments, int* vehicles) override;
    long STDMETHODCALLTYPE GetAllBusInRect(int* minLon, int* minLat, int* maxLon, int* maxLat) override;
    long STDMETHODCALLTYPE GetAllBusInRect_JP(int* minLon, int* minLat, int* maxLon,
                                              int* maxLat) override;
    long STDMETHODCALLTYPE CheckManagePower(int position, int* result) override;
    long STDMETHODCALLTYPE CPY_StartGet(int* handle) override;
    long STDMETHODCALLTYPE CPY_GetNext(IDepartmentInfo** pp, unsigned __int64* id, int handle) override;
    long STDMETHODCALLTYPE CPY_EndGet(int handle) override;
    long STDMETHODCALLTYPE GetUserBasicInfo(tagUserBasicinfo** pp) override;
    long STDMETHODCALLTYPE SendGPSCommand_PackID(unsigned char* terminalIds, int count, unsigned char* data,
                                                 int length, int* result, int* packId) override;

private:
    // ---- slots 22-52: for subclasses; the base does nothing ----
    virtual bool Return_New_BusInfo(CBaseBusInfo*& pBus);
    virtual void End_ReceiveBusInfo(CBaseBusInfo* pBus);
    virtual void End_ReceiveDepInfo(CBaseDepartmentInfo* pDep);
    virtual void CB_ConnectReturn(int code);
    virtual int CB_SoftwareBasicInfo(unsigned char b0, unsigned char b1, int updateType);
    virtual int CB_ValidateResult(int result, const char* text);
    virtual void CB_EndConnectServer(int code);
    virtual void CB_RecvDepartment2(CBaseDepartmentInfo* pDep, int remaining);
    virtual void CB_RecvBusinfo2(CBaseBusInfo* pBus, int remaining);
    virtual void CB_UpdateBusGpsData(CBaseBusInfo* pBus, const unsigned char* terminalId,
                                     tagIDL_ExtendGPSPack* pPack, const unsigned char* extBlock, int extLength);
    virtual void CB_ReponseChangePassword(CBaseUserInfo* pUser);
    virtual void CB_ReponseDownload(int value);
    virtual void CB_ReponseDetailinfo(const unsigned char* data, int length, int flag);
    virtual void CB_NotifyMessage(const char* text, int length);
    virtual void CB_ReponseCommand(int subCode, const unsigned char* payload, int length, int flag);
    virtual void CB_ReponseSearchCommand(int subCode);
    virtual void CB_ReponseUdpInfo(const unsigned char* payload);
    virtual void CB_SetConnectString(int phase, int serverIndex, const wchar_t* text);
    virtual void CB_ReponseBusUpload();
    virtual void CB_ReponseOtherInfo(const unsigned char* payload, int length);
    virtual void CB_ReponseSearchTerminal();
    virtual void CB_ReponseCommonCommand(const unsigned char* header3, const unsigned char* terminalId,
                                         const unsigned char* block, int length);
    virtual void CB_ReponseDownHistory();
    virtual void CB_ReponseOnlineDownHis(const unsigned char* data, int length);
    virtual void CB_ReponseGetGPSVer(const unsigned char* data, int length);
    virtual void CB_ReponseReturnProtocol(int command, const unsigned char* data, int length);
    virtual void CB_ConnectClose(int code);
    virtual void CB_DownMenuResult(int menuState);
    virtual void CB_CompleteDownMenu(const char* menuXml, int length);
    virtual void CB_BusOnOfflineChangeNotify(CBaseBusInfo* pBus, int newState, int oldState);
    virtual void CB_Warn_ReponseOnlineNotify(tagWarn_OnlineNotifyWarn* pRecord);

public:
    // Declared after every slot above so that slots 0-52 keep their places.
    // Virtual because Release deletes through this type.
    virtual ~CBaseLoginInfo();

    CBaseLoginInfo(const CBaseLoginInfo&) = delete;
    CBaseLoginInfo& operator=(const CBaseLoginInfo&) = delete;

    // ---- configuration (owner's thread, normally before StartConnectServer) ----
    void SetClientVersion(const char* version);
    void SetMenuVersion(const char* version);
    void SetMenuVersion(const wchar_t* version);
    const char* GetMenuVersion() const { return m_szMenuVersion; }
    void AddServerList(const char* name, const char* host, int port);
    void ClearServerList();
    std::vector<tagServerInfo*>* GetServerList() { return &m_vecServerList; }
    bool GetConnectIP(tagServerInfo& info);
    bool GetConnectIP(std::string& host, int& port);
    void SetUserInfo(const char* logonName, const char* password, int loginType);
    void SetUserInfo(const wchar_t* logonName, const wchar_t* password, int loginType);
    void SetLoginGPSServerParam(const unsigned char* options);
    void SetProxInfo(const tagProxServerInfo& proxy);
    void SetConnectServerMode(int mode) { m_nConnectMode = mode; }
    int GetConnectServerMode() const { return m_nConnectMode; }
    void SetAutoConnectFlag(int flag) { m_nAutoReconnect = flag; }
    int GetAutoConnectFlag() const { return m_nAutoReconnect; }
    void SetSaveRecvOriginDataFlag(bool save);
    void SetRecvGPSDataStatus(bool enabled);

    // ---- connection ----
    // What ConnectServer returns (StartAutoReConnectServer hands it on).
    enum
    {
        CONNECT_DONE = 0,          // connected or tried, or nothing to do (no target, or a disconnect came first)
        CONNECT_NO_SOCKET = -1,    // the socket object could not be made
        CONNECT_OPEN_FAILED = -2,  // its sockets could not be opened
    };
    int StartConnectServer(const char* host, int port, bool flag);
    int StartAutoReConnectServer(const char* host, int port, bool full);
    int ConnectServer(const char* host, int port);
    bool Disconnect();
    void UserLogOut();
    void CloseAllThread_NetWork();
    // The frame length when the frame went out whole; 0 without a socket (or a
    // payload too large), -1 (SEND_LINK_CLOSED) on a closed link, -4
    // (SEND_LINK_FAILED) when this send gave the link up (it is then closed
    // and reconnected like a link the peer closed).
    int SendData(int command, int subCode, const unsigned char* payload, int length);

    // ---- state queries ----
    // Link states (GetLinkState, SetNetDisconnect).
    enum
    {
        LINK_NONE = -1,       // never logged in, or the link was lost
        LINK_REFUSED = 0,     // the server refused the login
        LINK_LOGGED_IN = 1,
    };
    // Menu download states (IsCompletedDownMenu, CB_DownMenuResult).
    enum
    {
        MENU_STATE_REFUSED = -2,      // the server refused the menu
        MENU_STATE_NONE = -1,         // none yet, or no menu rights
        MENU_STATE_FAILED = 0,        // the menu could not be used
        MENU_STATE_DONE = 1,          // complete, or not wanted
        MENU_STATE_DOWNLOADING = 2,
    };
    bool IsConnectedOK() const { return m_nLinkState == 1; }
    bool IsConnectAndHasValidateSuccess() const { return m_bLoginValidated != 0; }
    bool IsAllowConnect() const { return m_bAllowConnect != 0; }
    int GetUpdateType() const { return m_byUpdateType; }
    int GetLoginType() const { return m_nLoginType; }
    const char* GetClientGUID() const { return m_szClientGUID; }
    const char* GetLogonName();
    const char* GetLogonPassword();
    tagMY_SYSTEMTIME GetRecvPackDataTime();
    tagMY_SYSTEMTIME GetRecvGPSDataTime();
    tagMY_SYSTEMTIME GetServerTime();
    CRemoteFuncMgr* GetRemoteFuncMgr() { return m_pRemoteFuncMgr; }
    void SetNetDisconnect(int linkState) { m_nLinkState = linkState; }
    void SetRetDepartment(bool ret) { m_bRetDepartment = ret ? 1 : 0; }
    bool Get_IsRetDepart() const { return m_bRetDepartment != 0; }
    bool IsDownHisByBusID() const { return m_nLoginSubCode == 1; }
    bool GetHasCompletedDownDataFlag(int index) const;
    bool IsSuccessDownDepBus() const { return m_byDownFlags[0] != 0 && m_byDownFlags[1] != 0; }
    int GetLinkState() const { return m_nLinkState; }
    int GetConnectPhase() const { return m_nConnectPhase; }
    int GetServerIndex() const { return m_nServerIndex; }

    // ---- collections, lookups and factories ----
    CBaseDepartmentInfo* FindDepartmentFromMap(int id);
    CBaseDepartmentInfo* FindDepartment(int id);
    CBaseBusInfo* FindBusInfoFromBusID(unsigned __int64 id);
    CBaseBusInfo* FindBusInfo(int id);
    CBaseBusInfo* FindBusInfoFromSIMID(unsigned __int64 key);
    CBaseBusInfo* FindBusInfoFromSIMID(const unsigned char* simId);
    CBaseBusInfo* FindBusInfo(const unsigned char* simId);
    CMenuRight* FindMenuNode(int menuId);
    std::list<CBaseDepartmentInfo*>* GetDepartmentList() { return &m_listDepartment; }
    std::vector<CBaseDepartmentInfo*>* GetCompanyList() { return &m_vecCompany; }
    std::list<CMenuRight*>* GetAllMenuTree() { return &m_listMenu; }
    tagUserBasicinfo* GetLoginUserInfo();
    bool CheckUserPurview(int position, int unused1 = 0, bool unused2 = false);
    CBaseUserInfo* NewOperatorUserInfo();
    CBaseDepartmentInfo* NewOperatorDepartmentInfo();
    CBaseBusInfo* NewOperatorBusInfo();
    // Widen the fleet rectangles with one vehicle (download and GPS packs).
    void UpdateBusInRectRange(CBaseBusInfo* pBus);
    void UpdateBusInRectRange_JP(CBaseBusInfo* pBus);

    // ---- utilities ----
    void AcquireCS();
    void ReleaseCS();
    void SaveRecord(const char* text);
    void SaveOperatorLog(const wchar_t* text);
    static void OutputStringToDebugView(const char* text);
    static void OutputStringToDebugView(const wchar_t* text);
    static std::wstring ConvertChar_To_TCHAR(const char* text);
    static unsigned long High_To_Lower_Int(unsigned long v) { return htonl(v); }
    static unsigned long Lower_To_High_Int(unsigned long v) { return ntohl(v); }
    static unsigned short High_To_Lower_Short(unsigned short v) { return htons(v); }
    static unsigned short Lower_To_High_Short(unsigned short v) { return ntohs(v); }
    static tagMY_SYSTEMTIME GetCurSysTime();
    static long CalValue_STFromCurTime(const tagMY_SYSTEMTIME& t);
    void newGUID();
    void UpdateRegChsIndex();

    // Frame reader hooks (receive thread).
    void OnFrameCutForSession();
    void OnFrameForSession(unsigned char* frame, int length);
    // Cuts and dispatches every complete frame in the queue after one socket
    // read; the frames share one arrival time. Returns the frames dispatched.
    int ReadFramesOfOneRead(CByteQueue& queue, CFrameWorkBuffer& work);

    // Test seams: the local clock of every session time and the cycle periods
    // copied by each new session. Null restores GetLocalTime / the real values.
    typedef void (*LocalTimeFn)(SYSTEMTIME*);
    static void SetClock(LocalTimeFn fn);
    // Moves a time by seconds: for clocks given to SetClock that run ahead.
    static void ShiftTime(SYSTEMTIME* st, long long seconds)
    {
        FILETIME ft;
        SystemTimeToFileTime(st, &ft);
        ULARGE_INTEGER u;
        u.LowPart = ft.dwLowDateTime;
        u.HighPart = ft.dwHighDateTime;
        u.QuadPart += (ULONGLONG)seconds * 10000000ULL;
        ft.dwLowDateTime = u.LowPart;
        ft.dwHighDateTime = u.HighPart;
        FileTimeToSystemTime(&ft, st);
    }
    static void SetDefaultTimings(const tagLoginInfoTimings* timings);
    // Test seam: connection-thread cycles run so far, so a test can let a few
    // pass before it checks that nothing happened in them.
    int ConnectCyclesRun() const { return m_nConnectCycles; }

    // Registry location of "serverindex" (under HKEY_CURRENT_USER).
    static const char* const kRegKeyPath;
    static const char* const kRegServerIndex;
    // Test seam: the key used instead of kRegKeyPath (test processes running
    // side by side share one registry); the text must outlive its use, null
    // restores kRegKeyPath.
    static void SetRegKeyPath(const char* path);
    static const char* RegKeyPath();

    // ---- terminal data, terminal commands, GPS subscription, on/off-line scan
    //      (LoginInfoTerminal.cpp) and menu rights (LoginInfoMenu.cpp) ----
    // Command 6, 7, 54, 55 and 224 frames (receive thread); false for other commands.
    bool DispatchTerminalFrame(unsigned char* frame, int length);
    // Command 6: subCode points at the frame's sub-code, the payload follows it.
    // now: the frame's arrival time when the caller has read the clock already.
    void ProcessTerminalCommand(const unsigned char* subCode, int payloadLength,
                                const tagMY_SYSTEMTIME* now = nullptr);
    // Converts a 43-byte wire pack in place and stores it on the vehicle of
    // that SIM id (not on one out of service); returns the vehicle or null.
    CBaseBusInfo* ProcessBusData(unsigned char* pack, const unsigned char* terminalId,
                                 const tagMY_SYSTEMTIME* now = nullptr);
    // ProcessBusData's work for a host-order pack, the session lock held.
    CBaseBusInfo* UpdateBusGPSPackLocked(const tagGPSDataPack& pack, const unsigned char* terminalId,
                                         const tagMY_SYSTEMTIME* now);
    static void CopyGPSPackToExtendGPSPack(tagIDL_ExtendGPSPack* record, const tagGPSDataPack& pack);
    static int AnalyseExternProtocol(tagIDL_ExtendGPSPack* record);
    int AnalyseExternProtocol(CBaseBusInfo* pBus, tagIDL_ExtendGPSPack& record);
    int SendBusCommand(const unsigned char* payload, int length, int subCode);
    int SendSearchBusCommand(const unsigned char* payload, int length, int subCode);
    int RequestSendGPSData();
    int ReConnectSendSearchCommand();
    // Command 54 in; returns 1 when this pack completed a usable menu (the
    // caller then starts the department and vehicle download).
    int ProcessMenuPack(int subCode, const unsigned char* payload, int length);
    int SendDownMenuCmd();
    int CalResetNoRecvMenuPack();
    int ReSendQuestDownMenu(const int* packNumbers, int count);
    void NewRecvMenuPack(int count);
    bool AddRecvMenuPack(int number, const unsigned char* data, int length);
    void ClearRecvMenuPackMemory();
    int GetRemainMenuCount();
    int GetTotalDownMenuPackCount();
    int IsCompletedDownMenu() const { return m_nMenuDownState; }
    int AnalyseMenuXML();
    void RecursiveGeneral();
    void OutPutMenuTree(std::list<CMenuRight*>* menus, const char* indent);

    // ---- login handshake, heartbeat, supervision and the intranet login
    //      (LoginInfoHandshake.cpp); command dispatch and the department
    //      and vehicle downloads (LoginInfoDispatch.cpp) ----
    static int GetMacAddress(char* buffer /* at least 21 bytes */);
    int ReponseServerAsk(int subCode);
    int SendChangeUserPassword(const char* newPassword);
    void SetLoginModeParam(const tagERPParamInfo& param);
    tagERPParamInfo GetLoginModeParam() const { return m_ERPParam; }
    tagUserBasicinfo* GetInterNetUserInfo() { return &m_InterNetUser; }
    int SetMainAccount(const char* serviceAddr, const char* mainAccount, const char* mainPassword);
    void AddChkJKPowerRightID(int menuId);
    void ClearJKPowerRightID();
    // The client token of the version packet: a setting, read for each packet
    // from Config\Corbisk.ini beside the executable ([Server] ClientToken).
    static std::string ReadClientToken();

    int SendQuestCmdDownDepBus();
    int ReSendQuestDownDepartBus(int command, int type, const int* numbers, int count);
    int CalResetNoRecvDataInfo(int kind);
    int GetTotalDownDepartCount() const { return m_nTotalDepartCount; }
    int GetTotalDownBusCount() const { return m_nTotalBusCount; }
    int GetRemainDepartCount();
    int GetRemainBusCount();
    void ClearRecvPackNoMemory();
    CBaseDepartmentInfo* ReceiveDepartment2(const unsigned char* payload, int length);
    CBaseBusInfo* ReceiveBusInfo2(unsigned char* payload, int length);
    void ConvertBusBasicInfo(CBaseBusInfo* pBus, const unsigned char* payload, int length);
    void ClearStopBusInfo(CBaseBusInfo* pBus);
    CBaseUserInfo* ReturnChangePassword(const unsigned char* subCode, int payloadLength);
    static int DecodeOnlineNotifyWarn(int subCode, const unsigned char* payload, int length,
                                      tagWarn_OnlineNotifyWarn* record);

protected:
    // ---- thread life cycle ----
    void InitAutoConnectVar();
    void CheckConnectServerThreadRun();
    void ReleaseAutoConnectThread();
    static DWORD WINAPI AutoConnectServerThread(LPVOID param);
    void RunConnectionCycle(DWORD waitResult);
    void InitBusOnOfflineVar();
    void CheckBusOnOfflineThread();
    void ReleaseBusOnOfflineThread();
    static DWORD WINAPI HandleBusOnOfflineServerThread(LPVOID param);
    void DeleteAllDep_Bus();

    // ---- socket events (receive thread) ----
    static void SocketMessageCallBack(void* user, LONG_PTR value, int kind);
    static int SendDataCallBack(void* parent, int command, int subCode, const unsigned char* payload,
                                int length);
    void OnSocketMessage(LONG_PTR value, int kind);
    void ProcessReceiveData();
    CClientSocket* DetachSocket();
    void DeleteDeferredSockets();
    // Deletes a detached socket, or on its own receive thread defers that.
    void RetireSocket(CClientSocket* s);

    // ---- supplied by the login handshake, download and terminal-data work ----
    int SendBasicInfoPack();
    void ReConnectServer();
    void MonitorHandleDownData(int kind);
    int ConnectServerForWCF();
    bool HasJKPower();
    void DispatchFrame(unsigned char* frame, int length);
    void HandleBusOnOfflineStatus(int& batchSize, tagBusScanCursor& cursor);
    void ReleaseMenuPackMemory();

    // ---- handlers of the dispatch (LoginInfoDispatch.cpp; receive thread) ----
    void OnVersionAnswer(int subCode, const unsigned char* payload, int length);
    void OnHeartbeat(int subCode, const unsigned char* payload, int length);
    void OnLoginAnswer(int command, int subCode, const unsigned char* payload, int length);
    void OnCounts(int subCode, const unsigned char* payload, int length);
    void OnDepartmentRecord(int subCode, const unsigned char* payload, int length);
    void OnVehicleRecord(int subCode, unsigned char* payload, int length);
    // Counts of 0 to MAX_ANNOUNCED_RECORDS: the received-index sets and the announced counts.
    void ApplyCounts(int departments, int vehicles);
    // After a login or a completed menu: asks for what is still incomplete.
    void StartDepBusDownload();

    // Inserts; each returns the object stored under the key (the old one when
    // the key was present) and says through isNew whether the key was new.
    CBaseDepartmentInfo* insert_DepInfoMap(CBaseDepartmentInfo* pDep, bool* isNew);
    CBaseBusInfo* insert_BusInfoMap_BusID(CBaseBusInfo* pBus, bool* isNew);
    CBaseBusInfo* insert_BusInfoMap_SIMID(CBaseBusInfo* pBus, bool* isNew);
    CBaseBusInfo* insert_BusInfoMap(CBaseBusInfo* pBus);
    // Appends a department to the department list (and the company list when
    // it is a company) and records its position in it.
    void AddDepartmentToLists(CBaseDepartmentInfo* pDep);
    // Deletes every menu node (through the map by id) and empties both maps
    // and the menu list.
    void ReleaseMenuRights();

    void SetLastDataTimeNow();
    void SetLastFrameTimeNow();
    void SetLastHeartbeatTimeNow();
    void SetAllTimesNow();
    void ClearDownFlags();
    bool IsCallerOnReceiveThread() const;

protected:
    // ---- fields (see the class comment for the locks) ----
    std::vector<int> m_vecJKPowerRightID;       // monitoring right ids (owner's thread)
    std::atomic<LONG> m_nRefCount;

    HANDLE m_hConnectThread;                    // owner's thread creates/joins
    DWORD m_dwConnectThreadId;
    HANDLE m_hConnectEvents[3];                 // wake (auto), stop (manual), start (auto), waited together;
                                                // signalled and forgotten under the session lock
    std::atomic<int> m_bConnectThreadRun;
    std::atomic<int> m_nErrConnectCount;        // connect error count; the shell also counts it
    int m_nGiveUpCycles;                        // connection thread only
    std::atomic<int> m_nConnectCycles{0};       // cycles run (read by tests)
    std::atomic<int> m_nAutoReconnect;          // auto-reconnect flag; the shell writes it
    std::atomic<unsigned char> m_byDownFlags[5]; // departments, vehicles, counts, two unused

    std::atomic<int> m_bScanThreadRun;
    HANDLE m_hScanThread;
    DWORD m_dwScanThreadId;
    HANDLE m_hScanEvents[2];                    // wake (auto), stop (manual)

    int* m_pRecvBusIndex;                       // received-index arrays (session lock)
    int* m_pRecvDepIndex;

    std::map<__int64, CBaseDepartmentInfo*> m_mapDepartment;  // session lock
    std::map<__int64, CBaseBusInfo*> m_mapBusByID;             // session lock
    // Looked up for every GPS pack: hashed, never walked in order. The SIM
    // key's low bytes are the same for a whole fleet, and the standard hash of
    // a 64-bit number here keeps only the low 32 bits: both halves are mixed.
    struct SimKeyHash
    {
        size_t operator()(unsigned __int64 k) const
        {
            k ^= k >> 33;
            k *= 0xFF51AFD7ED558CCDULL;
            k ^= k >> 33;
            return static_cast<size_t>(k);
        }
    };
    std::unordered_map<unsigned __int64, CBaseBusInfo*, SimKeyHash> m_mapBusBySIM;   // session lock
    CSTLMapOperator<int, CMenuRight*> m_mapMenuByID;           // own lock
    CSTLMapOperator<std::string, CMenuRight*> m_mapMenuByName; // own lock
    std::list<CMenuRight*> m_listMenu;                         // session lock

    void* m_pMenuPackTable;                     // menu packs (receive thread)
    CSTLMapOperator<int, void*> m_mapMenuPack;
    int m_nMenuPackCount;
    std::atomic<int> m_nMenuDownState;          // MENU_STATE_*

    std::map<int, tagSearchListBaseDepartment*> m_mapCompanyHandle;  // session lock
    std::vector<CBaseDepartmentInfo*> m_vecCompany;                   // session lock
    int m_nHandleCounter;                                             // session lock
    unsigned int m_nCompanyGeneration;  // bumped when the company list is rebuilt (session lock)

    tagProxServerInfo m_ProxInfo;               // owner's thread; copied into each socket

    tagMY_SYSTEMTIME m_stLastFrame;             // m_csTimes
    tagMY_SYSTEMTIME m_stLastData;              // m_csTimes
    tagMY_SYSTEMTIME m_stLastHeartbeat;         // m_csTimes

    std::atomic<unsigned char> m_bRetDepartment;
    std::atomic<unsigned char> m_bRetryEnabled;

    std::atomic<int> m_nServerIndex;            // written under the session lock
    std::vector<tagServerInfo*> m_vecServerList; // session lock; owned
    std::atomic<int> m_nConnectFailCount;
    std::string m_strCurServerName;             // session lock

    std::atomic<int> m_nVersionWaitCount;
    std::atomic<int> m_nConnectPhase;           // 0 none, 1 socket connected, 2 version answered

    std::atomic<int> m_nTotalDepartCount;
    std::atomic<int> m_nTotalBusCount;
    std::atomic<int> m_nLoginSubCode;
    std::atomic<unsigned char> m_bLoginValidated;
    std::atomic<unsigned char> m_bGPSSubscribed;
    tagMY_SYSTEMTIME m_stServerTime;            // m_csTimes

    CBaseUserInfo* m_pUserInfo;                 // owned, lives with the session
    CRITICAL_SECTION* m_pCS;                    // the session lock

    CClientSocket* m_pSocket;                   // session lock; attached under m_csConnect
    CByteQueue* m_pRecvQueue;                   // receive thread of the current socket
    std::atomic<int> m_nLinkState;              // LINK_*
    std::list<CBaseDepartmentInfo*> m_listDepartment;  // session lock
    CFrameWorkBuffer* m_pFrameBuffer;           // frame work buffer (receive thread)
    int m_nLoginType;
    std::atomic<int> m_nConnectMode;
    char m_szMenuVersion[20];
    char m_szClientVersion[20];
    std::atomic<unsigned char> m_bSaveOriginData;
    CRemoteFuncMgr* m_pRemoteFuncMgr;           // owned
    tagERPParamInfo m_ERPParam;
    tagUserBasicinfo m_InterNetUser;            // the user record before an intranet check
    unsigned char m_byDownOptions[5];           // [0] menus, [1] departments and vehicles
    int m_rcBus[4];                             // session lock: min lon, min lat, max lon, max lat
    int m_rcBusJP[4];                           // the same over map-corrected points
    char m_szClientGUID[64];
    std::atomic<unsigned char> m_bAllowConnect;
    std::atomic<unsigned char> m_byUpdateType;

    // ---- additions of this implementation ----
    CRITICAL_SECTION m_csConnect;
    CRITICAL_SECTION m_csTimes;
    std::vector<CClientSocket*> m_vecDeferredSockets;  // session lock; deleted off their threads
    CClientSocket* m_pConnectingSocket;                // session lock; inside ConnectServerDirect (one at a time)
    tagLoginInfoTimings m_Timings;                     // copied at construction
    // Received record numbers of the department and vehicle downloads (session
    // lock); they take the place of the two int arrays above, which stay null.
    linkwire::CRecvIndexSet m_RecvDepIndex;
    linkwire::CRecvIndexSet m_RecvBusIndex;
};
