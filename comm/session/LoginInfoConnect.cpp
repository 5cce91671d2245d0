// The session's threads and its connection life cycle: the connection thread,
// the on/off-line scan thread's life cycle, connect and reconnect over the
// server list, socket events, Disconnect and shut-down.
#include "session/BaseLoginInfo.h"
#include "ScopedCS.h"

#include <cstdio>
#include <cstring>

#include "session/LoginInfoText.h"
#include "LogWriter.h"

namespace {

// The session whose socket callback is running on this thread (a receive
// thread). Disconnect there must not wait for its own thread.
thread_local const CBaseLoginInfo* t_pCallbackSession = nullptr;

struct CallbackScope
{
    explicit CallbackScope(const CBaseLoginInfo* s) : prev(t_pCallbackSession) { t_pCallbackSession = s; }
    ~CallbackScope() { t_pCallbackSession = prev; }
    const CBaseLoginInfo* prev;
};

void LogW(const wchar_t* text) { CLogWriter::WriteLineW(text); }

void DebugW(const wchar_t* text) { OutputDebugStringW(text); }

// Waits for a thread we stopped by its event. A thread that overruns the
// bound is logged and still waited for: it may hold the session lock, so it
// is never terminated, and the session must outlive it.
void JoinStoppedThread(HANDLE hThread, DWORD boundMs, const char* name)
{
    if (WaitForSingleObject(hThread, boundMs) == WAIT_TIMEOUT)
    {
        CLogWriter::WriteFormat("%s did not stop within %lu ms; waiting for it", name, (unsigned long)boundMs);
        WaitForSingleObject(hThread, INFINITE);
    }
}

}  // namespace

bool CBaseLoginInfo::IsCallerOnReceiveThread() const { return t_pCallbackSession == this; }

// ---------------------------------------------------------------------------
// Connection thread

void CBaseLoginInfo::InitAutoConnectVar()
{
    m_bConnectThreadRun = 1;
    m_hConnectThread = NULL;
    m_hConnectEvents[0] = m_hConnectEvents[1] = m_hConnectEvents[2] = NULL;
    m_nAutoReconnect = 0;
    m_bLoginValidated = 0;
    ClearDownFlags();
    m_nGiveUpCycles = 0;
}

void CBaseLoginInfo::CheckConnectServerThreadRun()
{
    if (!m_hConnectEvents[0]) m_hConnectEvents[0] = CreateEventW(NULL, FALSE, FALSE, NULL);  // wake
    if (!m_hConnectEvents[1]) m_hConnectEvents[1] = CreateEventW(NULL, TRUE, FALSE, NULL);   // stop
    if (!m_hConnectEvents[2]) m_hConnectEvents[2] = CreateEventW(NULL, FALSE, FALSE, NULL);  // start
    if (m_hConnectThread) return;
    m_bConnectThreadRun = 1;
    DWORD id = 0;
    m_hConnectThread = CreateThread(NULL, 0, &CBaseLoginInfo::AutoConnectServerThread, this, 0, &id);
    m_dwConnectThreadId = id;
}

void CBaseLoginInfo::ReleaseAutoConnectThread()
{
    m_bConnectThreadRun = 0;
    if (m_hConnectEvents[1]) SetEvent(m_hConnectEvents[1]);
    {
        // A connect in progress (a host name's lookup or a proxy handshake
        // may wait long for its answers) ends now instead of being waited out
        // by the join below; one the thread starts after this sees the run
        // flag (ConnectServerSteps).
        CScopedCS lock(*this);
        if (m_pConnectingSocket) m_pConnectingSocket->AbortConnect();
    }
    if (m_hConnectThread)
    {
        // Called on the connection thread itself (from a callback it raised):
        // the loop ends when that callback returns; waiting would hang.
        if (GetCurrentThreadId() != m_dwConnectThreadId)
            JoinStoppedThread(m_hConnectThread, m_Timings.dwConnectThreadWaitMs, "connection thread");
        CloseHandle(m_hConnectThread);
        m_hConnectThread = NULL;
        m_dwConnectThreadId = 0;
    }
    if (GetCurrentThreadId() == m_dwConnectThreadId) return;
    // A receive thread may still signal the wake event until the socket is
    // gone: the handles are forgotten under the session lock before closing.
    HANDLE events[3];
    {
        CScopedCS lock(*this);
        for (int i = 0; i < 3; ++i)
        {
            events[i] = m_hConnectEvents[i];
            m_hConnectEvents[i] = NULL;
        }
    }
    for (HANDLE h : events)
        if (h) CloseHandle(h);
}

DWORD WINAPI CBaseLoginInfo::AutoConnectServerThread(LPVOID param)
{
    CBaseLoginInfo* self = static_cast<CBaseLoginInfo*>(param);
    while (self->m_bConnectThreadRun)
    {
        DWORD r = WaitForMultipleObjects(3, self->m_hConnectEvents, FALSE, self->m_Timings.dwConnectCycleMs);
        if (r == WAIT_OBJECT_0 + 1 || r == WAIT_FAILED)
        {
            self->m_bConnectThreadRun = 0;
            return 1;
        }
        self->RunConnectionCycle(r);
        ++self->m_nConnectCycles;
    }
    return 1;
}

void CBaseLoginInfo::RunConnectionCycle(DWORD waitResult)
{
    // Sockets retired on their own receive threads are deleted here, where no
    // lock is held and the join cannot wait for ourselves.
    DeleteDeferredSockets();

    if (!m_bAllowConnect) return;  // the server demanded an update
    const bool woken = waitResult == WAIT_OBJECT_0;

    if (waitResult == WAIT_OBJECT_0 + 2)
    {
        if (m_ERPParam.nMode == 1)
        {
            LogW(L"内网模式连接方式。");
            int check = ConnectServerForWCF();
            if (check != 1)
            {
                if (check == -1)
                    CB_ValidateResult(0, LoginInfoText::ToAcp(L"密码错误").c_str());
                else
                    CB_ConnectReturn(10060);
                CB_EndConnectServer(1);
                return;
            }
            if (!HasJKPower())
            {
                CB_ValidateResult(1, "");
                CB_RecvDepartment2(nullptr, 0);
                CB_RecvBusinfo2(nullptr, 0);
                return;
            }
        }
        tagServerInfo info;
        if (GetConnectIP(info)) StartAutoReConnectServer(info.szHost, info.nPort, true);
    }

    if (m_bLoginValidated)
    {
        int menuState = m_nMenuDownState;
        if (menuState == MENU_STATE_NONE)
            return;
        if (menuState == MENU_STATE_FAILED || menuState == MENU_STATE_REFUSED ||
            menuState == MENU_STATE_DOWNLOADING)
            MonitorHandleDownData(1);
        else if (!m_byDownFlags[0] || !m_byDownFlags[1])
            MonitorHandleDownData(2);
        else if (m_nAutoReconnect)
        {
            ReConnectServer();
            if (m_nLinkState == LINK_LOGGED_IN && m_pRemoteFuncMgr) m_pRemoteFuncMgr->CalSendPackNoAck_NoRecvData();
        }
        return;
    }

    if (!m_bRetryEnabled) return;
    bool giveUp = false;
    if (m_nConnectMode != 0)
    {
        ++m_nGiveUpCycles;
        int size;
        {
            CScopedCS lock(*this);
            size = (int)m_vecServerList.size();
        }
        giveUp = m_nGiveUpCycles > 2 && m_nServerIndex + 1 >= size;
    }
    if (woken && giveUp)
    {
        m_bRetryEnabled = 0;
        CB_EndConnectServer(1);
    }
    else if (m_nLinkState == LINK_REFUSED)
    {
        m_bRetryEnabled = 0;
        CB_EndConnectServer(2);
    }
    else if (!woken && CalValue_STFromCurTime(GetRecvGPSDataTime()) <= m_Timings.nRetryQuietSec)
    {
        // the next cycle looks again
    }
    else if (giveUp)
    {
        m_bRetryEnabled = 0;
        CB_EndConnectServer(1);
    }
    else
    {
        m_nConnectFailCount = 1;  // so that the next server entry is tried
        StartAutoReConnectServer(nullptr, 0, false);
        DebugW(L"超时时间已到，请求重连......");
    }
}

// ---------------------------------------------------------------------------
// On/off-line scan thread (the pass itself belongs to the terminal-data code)

void CBaseLoginInfo::InitBusOnOfflineVar()
{
    m_bScanThreadRun = 1;
    m_hScanThread = NULL;
    m_hScanEvents[0] = m_hScanEvents[1] = NULL;
}

void CBaseLoginInfo::CheckBusOnOfflineThread()
{
    m_bScanThreadRun = 1;
    if (!m_hScanEvents[0]) m_hScanEvents[0] = CreateEventW(NULL, FALSE, FALSE, NULL);  // wake
    if (!m_hScanEvents[1]) m_hScanEvents[1] = CreateEventW(NULL, TRUE, FALSE, NULL);   // stop
    if (m_hScanThread) return;
    DWORD id = 0;
    m_hScanThread = CreateThread(NULL, 0, &CBaseLoginInfo::HandleBusOnOfflineServerThread, this, 0, &id);
    m_dwScanThreadId = id;
}

void CBaseLoginInfo::ReleaseBusOnOfflineThread()
{
    m_bScanThreadRun = 0;
    if (m_hScanEvents[1]) SetEvent(m_hScanEvents[1]);
    const bool self = GetCurrentThreadId() == m_dwScanThreadId;
    if (m_hScanThread)
    {
        if (!self) JoinStoppedThread(m_hScanThread, m_Timings.dwScanThreadWaitMs, "on/off-line scan thread");
        CloseHandle(m_hScanThread);
        m_hScanThread = NULL;
        m_dwScanThreadId = 0;
    }
    if (self) return;
    for (HANDLE& h : m_hScanEvents)
    {
        if (h) CloseHandle(h);
        h = NULL;
    }
}

DWORD WINAPI CBaseLoginInfo::HandleBusOnOfflineServerThread(LPVOID param)
{
    CBaseLoginInfo* self = static_cast<CBaseLoginInfo*>(param);
    int batchSize = -1;  // chosen at the first pass, kept for the thread's life
    tagBusScanCursor cursor = {true, 0};
    for (;;)
    {
        DWORD r = WaitForMultipleObjects(2, self->m_hScanEvents, FALSE, self->m_Timings.dwScanCycleMs);
        if (r == WAIT_OBJECT_0 + 1 || r == WAIT_FAILED || !self->m_bScanThreadRun)
        {
            self->m_bScanThreadRun = 0;
            return 0;
        }
        if (self->IsSuccessDownDepBus()) self->HandleBusOnOfflineStatus(batchSize, cursor);
    }
}

// ---------------------------------------------------------------------------
// Connecting

int CBaseLoginInfo::StartConnectServer(const char* /*host*/, int /*port*/, bool /*flag*/)
{
    // The connection thread connects to the server list entry; the arguments
    // are kept for callers only.
    CScopedCS lock(*this);
    if (m_hConnectEvents[2]) SetEvent(m_hConnectEvents[2]);
    return 1;
}

int CBaseLoginInfo::StartAutoReConnectServer(const char* host, int port, bool full)
{
    m_bRetDepartment = (!m_byDownFlags[0] || !m_byDownFlags[1]) ? 1 : 0;
    if (full)
    {
        ClearDownFlags();
        ReleaseBusOnOfflineThread();
        DeleteAllDep_Bus();
        CheckBusOnOfflineThread();
        m_bRetDepartment = 1;
    }
    int r = ConnectServer(host, port);
    SetAllTimesNow();
    if (host) m_bRetryEnabled = 1;
    return r;
}

CClientSocket* CBaseLoginInfo::DetachSocket()
{
    CScopedCS lock(*this);
    CClientSocket* s = m_pSocket;
    m_pSocket = nullptr;
    return s;
}

void CBaseLoginInfo::DeleteDeferredSockets()
{
    std::vector<CClientSocket*> doomed, kept;
    {
        CScopedCS lock(*this);
        for (CClientSocket* s : m_vecDeferredSockets) (s == m_pConnectingSocket ? kept : doomed).push_back(s);
        m_vecDeferredSockets.swap(kept);
    }
    for (CClientSocket* s : doomed) delete s;  // joins their receive threads
}

void CBaseLoginInfo::RetireSocket(CClientSocket* s)
{
    if (!s) return;
    {
        // Another thread is inside its connect call: that ends at once, and
        // the socket is deleted after it (DeleteDeferredSockets keeps it until
        // then), so a disconnect never waits for a proxy's replies.
        CScopedCS lock(*this);
        if (s == m_pConnectingSocket)
        {
            s->AbortConnect();
            s->SetRecvEnabled(0);
            m_vecDeferredSockets.push_back(s);
            return;
        }
    }
    if (!IsCallerOnReceiveThread())
    {
        delete s;  // stops its receive thread and closes both sockets
        return;
    }
    // On a receive thread deleting would wait for ourselves: retire it; the
    // connection thread (or the next connect, or the destructor) deletes it
    // once this callback has returned.
    s->SetRecvEnabled(0);
    CScopedCS lock(*this);
    m_vecDeferredSockets.push_back(s);
}

// The steps of ConnectServer. m_csConnect is held only around creating,
// opening and attaching the socket, never across the connect call (a proxy
// handshake waits for the proxy's replies), nor while a socket is deleted
// (that joins a receive thread whose callback may itself want to connect),
// nor while a callback runs. During the connect call the socket is the
// session's connecting socket: a disconnect aborts it instead of deleting it.
struct ConnectServerSteps
{
    struct tagTarget
    {
        std::string host;   // empty: nowhere to connect to
        int port = 0;
        bool fromList = false;
    };

    // Detaches and retires every socket still attached (another thread may
    // attach one meanwhile), then deletes the retired ones where that may wait.
    static void RetireOldSockets(CBaseLoginInfo& session)
    {
        for (;;)
        {
            CClientSocket* old = session.DetachSocket();
            if (!old) break;
            session.RetireSocket(old);
        }
        if (!session.IsCallerOnReceiveThread()) session.DeleteDeferredSockets();
    }

    // m_csConnect held.
    static bool SocketAttached(CBaseLoginInfo& session)
    {
        CScopedCS lock(session);
        return session.m_pSocket != nullptr;
    }

    // Makes the new socket with the session's settings and attaches it;
    // m_csConnect held. Null when it could not be made.
    static CClientSocket* AttachNewSocket(CBaseLoginInfo& session)
    {
        CClientSocket* s = new (std::nothrow) CClientSocket(1);
        if (!s) return nullptr;
        s->SetSaveOriginData(session.m_bSaveOriginData != 0);
        s->SetMessageCallBack(&CBaseLoginInfo::SocketMessageCallBack, &session);
        s->SetProxyInfo(session.m_ProxInfo);
        s->SetSendTimeout(session.m_Timings.dwSendBoundMs);
        if (session.m_pRecvQueue) session.m_pRecvQueue->Clear();
        CScopedCS lock(session);
        session.m_pSocket = s;
        return s;
    }

    // The given host, or the server list entry: the next one after a failure
    // or a link that got no further than the socket; m_csConnect held.
    static tagTarget PickTarget(CBaseLoginInfo& session, const char* host, int port)
    {
        tagTarget target;
        if (host && *host && port != 0)
        {
            target.host = host;
            target.port = port;
            return target;
        }
        CScopedCS lock(session);
        int size = (int)session.m_vecServerList.size();
        if (session.m_nConnectFailCount > 0 || session.m_nConnectPhase == 1)
        {
            int next = session.m_nServerIndex + 1;
            if (session.m_nServerIndex < 0 || next >= size) next = 0;
            session.m_nServerIndex = next;
            session.m_nConnectFailCount = 0;
        }
        int index = session.m_nServerIndex;
        if (index >= 0 && index < size)
        {
            target.host = session.m_vecServerList[index]->szHost;
            target.port = session.m_vecServerList[index]->nPort;
            session.m_strCurServerName = session.m_vecServerList[index]->szName;
            target.fromList = true;
        }
        return target;
    }

    // The connection thread being stopped starts no further connect.
    static bool Stopping(const CBaseLoginInfo& session)
    {
        return !session.m_bConnectThreadRun && GetCurrentThreadId() == session.m_dwConnectThreadId;
    }

    // Connects the socket unless it was detached, before or during the call
    // (false then: s may be deleted by another thread as soon as it returned).
    static bool Connect(CBaseLoginInfo& session, CClientSocket* s, const tagTarget& target, bool* connected,
                        bool* viaProxy)
    {
        for (;;)
        {
            {
                CScopedCS lock(session);
                if (session.m_pSocket != s || Stopping(session)) return false;  // disconnected while the callback ran
                if (!session.m_pConnectingSocket)
                {
                    // Detached from here on, it is aborted and retired, but nobody deletes it.
                    session.m_pConnectingSocket = s;
                    break;
                }
            }
            // Another thread's connect call, aborted when its socket was
            // detached for ours, is on its way out.
            Sleep(1);
        }
        *connected = s->ConnectServerDirect(target.host.c_str(), target.port) != 0;
        bool kept;
        {
            CScopedCS lock(session);
            session.m_pConnectingSocket = nullptr;
            kept = session.m_pSocket == s && !Stopping(session);
        }
        if (!kept)
        {
            // A disconnect retired it during the call: gone now, and its
            // connection to the peer with it, where that may wait.
            if (!session.IsCallerOnReceiveThread()) session.DeleteDeferredSockets();
            return false;
        }
        if (*connected && !target.fromList) session.m_nConnectFailCount = 0;
        if (target.fromList) session.UpdateRegChsIndex();
        *viaProxy = session.m_ProxInfo.nUseProxy != 0;
        return true;
    }

    // Through a proxy the handshake is done when the connect returns and no
    // connect event will come.
    static void AfterProxyConnect(CBaseLoginInfo& session, bool connected)
    {
        if (connected)
        {
            session.m_nConnectPhase = 1;
            session.SendBasicInfoPack();
        }
        else
            session.CB_ConnectReturn(-1);
    }
};

int CBaseLoginInfo::ConnectServer(const char* host, int port)
{
    CClientSocket* s;
    ConnectServerSteps::tagTarget target;
    for (;;)  // again when another thread connected meanwhile
    {
        m_nVersionWaitCount = 0;
        ConnectServerSteps::RetireOldSockets(*this);
        CScopedCS connect(m_csConnect);
        if (ConnectServerSteps::SocketAttached(*this)) continue;  // retire that one too
        s = ConnectServerSteps::AttachNewSocket(*this);
        if (!s) return CONNECT_NO_SOCKET;
        if (!s->OpenSockets()) return CONNECT_OPEN_FAILED;
        target = ConnectServerSteps::PickTarget(*this, host, port);
        break;
    }

    CB_SetConnectString(0, m_nServerIndex, L"连接服务器...");
    if (target.host.empty()) return CONNECT_DONE;
    std::wstring line = L"连接服务器:" + LoginInfoText::FromAcp(target.host.c_str());
    LogW(line.c_str());

    bool connected = false, viaProxy = false;
    if (!ConnectServerSteps::Connect(*this, s, target, &connected, &viaProxy)) return CONNECT_DONE;
    if (viaProxy) ConnectServerSteps::AfterProxyConnect(*this, connected);
    return CONNECT_DONE;
}

bool CBaseLoginInfo::Disconnect()
{
    LogW(L"调用Disconnect()断开网络");
    m_nLinkState = LINK_NONE;
    UserLogOut();
    // Never waits for a connect in progress on another thread: its socket is
    // aborted and deleted once that call returned (RetireSocket).
    RetireSocket(DetachSocket());
    SetLastHeartbeatTimeNow();
    CB_ConnectClose(0);
    return true;
}

void CBaseLoginInfo::UserLogOut()
{
    // Nothing is sent to the server on log-out.
}

void CBaseLoginInfo::CloseAllThread_NetWork()
{
    SetRecvGPSDataStatus(false);
    m_nAutoReconnect = 0;
    ReleaseAutoConnectThread();
    ReleaseBusOnOfflineThread();
    CLogWriter::WriteLine("CloseAllThread_NetWork()");
    Disconnect();
}

void CBaseLoginInfo::DeleteAllDep_Bus()
{
    m_bLoginValidated = 0;
    ClearDownFlags();
    m_nTotalDepartCount = 0;
    m_nTotalBusCount = 0;
    m_nGiveUpCycles = 0;
    std::list<CBaseDepartmentInfo*> doomed;
    {
        CScopedCS lock(*this);
        m_mapDepartment.clear();
        m_mapBusByID.clear();
        m_mapBusBySIM.clear();
        doomed.swap(m_listDepartment);
        m_vecCompany.clear();
        ++m_nCompanyGeneration;  // open CPY_ handles now walk nothing
    }
    // Unreachable from the session now. Deleted without the session lock: a
    // department takes its own lock, and callers may hold that one while they
    // call into the session.
    for (CBaseDepartmentInfo* d : doomed) delete d;  // each deletes its vehicles
}

// ---------------------------------------------------------------------------
// Sending and socket events

int CBaseLoginInfo::SendDataCallBack(void* parent, int command, int subCode, const unsigned char* payload,
                                     int length)
{
    CBaseLoginInfo* self = static_cast<CBaseLoginInfo*>(parent);
    return self ? self->SendData(command, subCode, payload, length) : 0;
}

int CBaseLoginInfo::SendData(int command, int subCode, const unsigned char* payload, int length)
{
    // One frame, whole or not at all. The session lock is held only to read
    // the socket; a send that gives the link up comes back as a close from
    // the socket's receive thread (kind 32), where the reconnect rules act.
    return ::SendFrame(*this, m_pSocket, command, subCode, payload, length);
}

void CBaseLoginInfo::SocketMessageCallBack(void* user, LONG_PTR value, int kind)
{
    CBaseLoginInfo* self = static_cast<CBaseLoginInfo*>(user);
    if (!self) return;
    CallbackScope scope(self);
    self->OnSocketMessage(value, kind);
}

void CBaseLoginInfo::OnSocketMessage(LONG_PTR value, int kind)
{
    switch (kind)
    {
    case SOCKET_MSG_RECEIVED:
    {
        tagSocketRecvData* recv = reinterpret_cast<tagSocketRecvData*>(value);
        if (!recv) break;
        if (recv->pBuffer && recv->nCount > 0 && m_pRecvQueue) m_pRecvQueue->Append(recv->pBuffer, recv->nCount);
        ProcessReceiveData();
        recv->nCount = 0;
        break;
    }
    case SOCKET_MSG_CONNECT:
        CB_ConnectReturn((int)value);
        if (value != 0)
        {
            m_nConnectPhase = 0;
            ++m_nConnectFailCount;
            wchar_t line[96];
            _snwprintf(line, 95, L"不能连接服务器，请检查网络，错误代码:%d", (int)value);
            line[95] = 0;
            LogW(line);
            CScopedCS lock(*this);
            if (m_hConnectEvents[0]) SetEvent(m_hConnectEvents[0]);  // retry at once
        }
        else
        {
            SetAllTimesNow();
            CB_EndConnectServer(0);
            m_nConnectPhase = 1;
            m_nConnectFailCount = 0;
            LogW(L"连接成功，准备发送版本信息...");
            SendBasicInfoPack();
        }
        break;
    case SOCKET_MSG_CLOSE:
        m_nLinkState = LINK_NONE;
        m_nConnectPhase = 0;
        LogW(L"网络已断开");
        Disconnect();
        break;
    default:
        break;
    }
}

namespace {
// Every frame cut from one read arrived with that read's bytes, so they share
// one arrival time: the local clock is read at the first frame cut and not
// again for the rest of the read (it costs more than decoding a pack under
// Wine, and a busy read holds hundreds of frames).
class CSessionFrameSink : public IFrameSink
{
public:
    explicit CSessionFrameSink(CBaseLoginInfo* session) : m_pSession(session) {}
    void OnFrameCut() override
    {
        if (m_bStamped) return;
        m_pSession->OnFrameCutForSession();
        m_bStamped = true;
    }
    void OnFrame(unsigned char* frame, int length) override { m_pSession->OnFrameForSession(frame, length); }

private:
    CBaseLoginInfo* m_pSession;
    bool m_bStamped = false;
};
}  // namespace

void CBaseLoginInfo::OnFrameCutForSession() { SetLastFrameTimeNow(); }

void CBaseLoginInfo::OnFrameForSession(unsigned char* frame, int length) { DispatchFrame(frame, length); }

int CBaseLoginInfo::ReadFramesOfOneRead(CByteQueue& queue, CFrameWorkBuffer& work)
{
    CSessionFrameSink sink(this);
    return ReadFrames(queue, work, sink);
}

void CBaseLoginInfo::ProcessReceiveData()
{
    if (!m_pRecvQueue || !m_pFrameBuffer) return;
    ReadFramesOfOneRead(*m_pRecvQueue, *m_pFrameBuffer);
}
