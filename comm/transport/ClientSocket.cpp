#include "transport/ClientSocket.h"

#include <ws2tcpip.h>
#include <process.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "CodePageText.h"
#include "LogWriter.h"

namespace {

volatile LONG g_directConnectWaitMs = CClientSocket::DIRECT_CONNECT_WAIT_MS;
volatile LONG g_proxyConnectWaitMs = CClientSocket::PROXY_CONNECT_WAIT_MS;

// SOCKS wire values (RFC 1928/1929 and the SOCKS4 protocol).
const unsigned char SOCKS4_VERSION = 4;
const unsigned char SOCKS4_REPLY_VERSION = 0;
const unsigned char SOCKS4_GRANTED = 0x5A;
const unsigned char SOCKS_CMD_CONNECT = 1;
const unsigned char SOCKS5_VERSION = 5;
const unsigned char SOCKS5_NO_AUTH = 0;
const unsigned char SOCKS5_USER_PASSWORD = 2;
const unsigned char SOCKS5_AUTH_VERSION = 1;
const unsigned char SOCKS5_SUCCEEDED = 0;
const unsigned char SOCKS5_ATYP_IPV4 = 1;
const unsigned char SOCKS5_ATYP_DOMAIN = 3;
const unsigned char SOCKS5_ATYP_IPV6 = 4;

void DebugText(const wchar_t* text) { OutputDebugStringW(text); }

std::wstring Widen(const char* text)
{
    std::wstring w;
    for (const char* p = text; *p; ++p) w += (wchar_t)(unsigned char)*p;
    return w;
}

// A binary proxy reply as hex bytes, a text reply as it stands.
std::wstring ReplyText(const char* reply, int length, bool binary)
{
    std::wstring w;
    if (length <= 0) return w;
    if (binary) {
        wchar_t hex[4];
        for (int i = 0; i < length; ++i) {
            swprintf(hex, 4, i ? L" %02X" : L"%02X", (unsigned char)reply[i]);
            w += hex;
        }
        return w;
    }
    return codepage::AnsiToWide(std::string(reply, (size_t)length));
}

// Milliseconds left until a GetTickCount deadline (wraps safely), 0 when past.
DWORD Remaining(DWORD deadline)
{
    LONG left = (LONG)(deadline - GetTickCount());
    return left > 0 ? (DWORD)left : 0;
}

// When a proxy's reply to a request sent now must have come whole.
DWORD ReplyDeadline() { return GetTickCount() + CClientSocket::PROXY_REPLY_TIMEOUT_MS; }

// "HTTP/1.x 2xx ..." at the start of the reply.
bool IsHttpSuccess(const char* reply)
{
    if (strncmp(reply, "HTTP/", 5) != 0) return false;
    const char* sp = strchr(reply, ' ');
    if (!sp || strchr(reply, '\r') < sp) return false;
    return sp[1] == '2' && sp[2] >= '0' && sp[2] <= '9' && sp[3] >= '0' && sp[3] <= '9' &&
           (sp[4] == ' ' || sp[4] == '\r');
}

// A host name is looked up on a thread of its own: gethostbyname cannot be
// interrupted and may wait for a silent name server as long as the resolver
// likes, while whoever asked (the connection thread, which Logout and close
// join) must be able to let go at once. The job is shared by the asker and
// the lookup thread; the last of them to let go frees it.
struct NameLookup
{
    volatile LONG refs;
    HANDLE hDone;      // manual reset: the lookup has ended
    HMODULE hModule;   // this DLL, referenced for the lookup thread
    std::string host;
    bool found;        // with addr, written before hDone is set
    in_addr addr;
};

void ReleaseLookup(NameLookup* job)
{
    if (InterlockedDecrement(&job->refs) != 0) return;
    CloseHandle(job->hDone);
    delete job;
}

DWORD WINAPI NameLookupProc(LPVOID param)
{
    NameLookup* job = static_cast<NameLookup*>(param);
    // The DLL stays mapped until this thread is out of its code, however
    // long after the asker (and the DLL's user) let go the resolver returns.
    const HMODULE module = job->hModule;
    // A start-up of its own: the socket that asked may clean up meanwhile.
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) == 0) {
        const hostent* he = gethostbyname(job->host.c_str());
        if (he && he->h_addrtype == AF_INET && he->h_length == 4 && he->h_addr_list && he->h_addr_list[0]) {
            memcpy(&job->addr, he->h_addr_list[0], 4);
            job->found = true;
        }
        WSACleanup();
    }
    SetEvent(job->hDone);
    ReleaseLookup(job);
    FreeLibraryAndExitThread(module, 0);
    return 0;
}

const SIZE_T NAME_LOOKUP_STACK = 256 * 1024;

enum LookupResult
{
    LOOKUP_FOUND,
    LOOKUP_NOT_FOUND,   // also when no lookup could be started
    LOOKUP_ABORTED,
};

// Waits for the host's first IPv4 address or for the abort event. An
// abandoned lookup goes on alone and frees its own share when it ends.
LookupResult LookUpHost(const char* host, HANDLE hAbort, in_addr* addr)
{
    if (WaitForSingleObject(hAbort, 0) == WAIT_OBJECT_0) return LOOKUP_ABORTED;
    NameLookup* job = new (std::nothrow) NameLookup();
    if (!job) return LOOKUP_NOT_FOUND;
    job->refs = 2;
    job->found = false;
    job->hDone = CreateEventW(NULL, TRUE, FALSE, NULL);
    job->hModule = NULL;
    HANDLE thread = NULL;
    if (job->hDone) {
        job->host = host;
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCWSTR)(void*)&NameLookupProc,
                               &job->hModule)) {
            // A small stack: abandoned lookups may outlive several sessions.
            thread = CreateThread(NULL, NAME_LOOKUP_STACK, &NameLookupProc, job, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                  NULL);
            if (!thread) FreeLibrary(job->hModule);
        }
    }
    if (!thread) {
        CLogWriter::WriteFormat("name lookup of %s could not be started (error %lu)", host,
                                (unsigned long)GetLastError());
        if (job->hDone) CloseHandle(job->hDone);
        delete job;
        return LOOKUP_NOT_FOUND;
    }
    CloseHandle(thread);
    HANDLE waits[2] = {hAbort, job->hDone};
    const DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    LookupResult result = LOOKUP_ABORTED;
    if (r == WAIT_OBJECT_0 + 1) {
        result = job->found ? LOOKUP_FOUND : LOOKUP_NOT_FOUND;
        if (job->found) *addr = job->addr;
    }
    ReleaseLookup(job);
    return result;
}

// A dotted IPv4 text needs no lookup (and no thread).
bool NumericAddress(const char* host, in_addr* addr)
{
    const unsigned long a = inet_addr(host);
    if (a == INADDR_NONE && strcmp(host, "255.255.255.255") != 0) return false;
    addr->s_addr = a;
    return true;
}

}  // namespace

CClientSocket::CClientSocket(int mode)
    : m_pfnCallBack(nullptr),
      m_pUserData(nullptr),
      m_hThread(NULL),
      m_uThreadId(0),
      m_hSocketEvent(WSA_INVALID_EVENT),
      m_nMode(mode),
      m_udpSocket(INVALID_SOCKET),
      m_tcpSocket(INVALID_SOCKET),
      m_lRecvEnabled(1),
      m_lConnected(0),
      m_lThreadRun(1),
      m_nLastError(0),
      m_lSaveOriginData(0),
      m_nWinsockStarted(0),
      m_dwSendTimeoutMs(SEND_TIMEOUT_MS),
      m_lSenders(0),
      m_lBlockedSenders(0),
      m_lClosing(0),
      m_lSendFailed(0),
      m_lSendError(0),
      m_lCloseReported(0),
      m_pDeleted(nullptr),
      m_bMaskOn(false)
{
    memset(&m_serverAddr, 0, sizeof m_serverAddr);
    memset(&m_proxy, 0, sizeof m_proxy);
    m_szLastError[0] = 0;
    m_hStopEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    m_hAbortEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    m_hExitedEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    m_hSendMutex = CreateMutexW(NULL, FALSE, NULL);
    m_hSendFailedEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    m_recv.nCount = 0;
    m_recv.pBuffer = new unsigned char[RECV_BUFFER_SIZE];
}

CClientSocket::~CClientSocket()
{
    if (m_hThread && GetCurrentThreadId() == m_uThreadId && m_pDeleted) {
        // Deleted from one of our own callbacks: the thread must not come back here.
        *m_pDeleted = true;
    }
    CloseSockets();
    // Senders that pinned us or are still inside SendRaw leave within one
    // wait slice once CloseSockets has marked us closing.
    while (m_lSenders > 0) Sleep(1);
    if (m_hThread) {
        CloseHandle(m_hThread);  // only our own thread can be left running here
        m_hThread = NULL;
    }
    if (m_hSocketEvent != WSA_INVALID_EVENT) WSACloseEvent(m_hSocketEvent);
    delete[] m_recv.pBuffer;
    CloseHandle(m_hStopEvent);
    CloseHandle(m_hAbortEvent);
    CloseHandle(m_hExitedEvent);
    CloseHandle(m_hSendMutex);
    CloseHandle(m_hSendFailedEvent);
}

void CClientSocket::SetMessageCallBack(PFN_SOCKET_MESSAGE pfn, void* pUserData)
{
    m_pfnCallBack = pfn;
    m_pUserData = pUserData;
}

void CClientSocket::SetProxyInfo(const tagProxServerInfo& info)
{
    m_proxy = info;
    m_proxy.szProxyHost[sizeof m_proxy.szProxyHost - 1] = 0;
    m_proxy.szUserName[sizeof m_proxy.szUserName - 1] = 0;
    m_proxy.szPassword[sizeof m_proxy.szPassword - 1] = 0;
}

void CClientSocket::SetSaveOriginData(bool save) { InterlockedExchange(&m_lSaveOriginData, save ? 1 : 0); }

void CClientSocket::SetLastErrorText(const wchar_t* text, int code)
{
    wcsncpy(m_szLastError, text ? text : L"", ERROR_TEXT_SIZE - 1);
    m_szLastError[ERROR_TEXT_SIZE - 1] = 0;
    m_nLastError = code;
}

void CClientSocket::WriteLog(const wchar_t* text) { CLogWriter::WriteLineW(text); }

int CClientSocket::OpenSockets()
{
    if (m_nWinsockStarted) return 1;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        DebugText(L"could not find a usable Winsock.dll\r\n");
        return 0;
    }
    if (data.wVersion != MAKEWORD(2, 2)) {
        DebugText(L"winsock.dll version must 2.0\r\n");
        WSACleanup();
        return 0;
    }
    m_tcpSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    m_udpSocket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_tcpSocket == INVALID_SOCKET || m_udpSocket == INVALID_SOCKET) {
        SetLastErrorText(L"socket() error", WSAGetLastError());
        if (m_tcpSocket != INVALID_SOCKET) closesocket(m_tcpSocket);
        if (m_udpSocket != INVALID_SOCKET) closesocket(m_udpSocket);
        m_tcpSocket = m_udpSocket = INVALID_SOCKET;
        WSACleanup();
        return 0;
    }
    const int bufferSize = SOCKET_BUFFER_SIZE;
    SOCKET both[2] = {m_tcpSocket, m_udpSocket};
    for (SOCKET s : both) {
        setsockopt(s, SOL_SOCKET, SO_SNDBUF, (const char*)&bufferSize, sizeof bufferSize);
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, (const char*)&bufferSize, sizeof bufferSize);
    }
    if (m_hSocketEvent == WSA_INVALID_EVENT) m_hSocketEvent = WSACreateEvent();
    if (m_nMode == SOCKET_MODE_UDP) {
        WSAEventSelect(m_udpSocket, m_hSocketEvent, FD_READ | FD_CONNECT);
    } else if (!m_proxy.nUseProxy) {
        WSAEventSelect(m_tcpSocket, m_hSocketEvent, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE);
    }
    // With a proxy the handshake selects its own events (ConnectToProxy).
    InterlockedExchange(&m_lClosing, 0);
    InterlockedExchange(&m_lSendFailed, 0);
    InterlockedExchange(&m_lSendError, 0);
    InterlockedExchange(&m_lCloseReported, 0);
    InterlockedExchange(&m_lThreadRun, 1);
    m_recv.nCount = 0;
    m_nWinsockStarted = 1;
    return 1;
}

int CClientSocket::ConnectServerDirect(const char* host, int port)
{
    if (!host || !*host || port == 0) return 0;
    memset(&m_serverAddr, 0, sizeof m_serverAddr);
    m_serverAddr.sin_family = AF_INET;
    m_serverAddr.sin_port = htons((u_short)port);
    if (!NumericAddress(host, &m_serverAddr.sin_addr)) {
        switch (LookUpHost(host, m_hAbortEvent, &m_serverAddr.sin_addr)) {
        case LOOKUP_FOUND: break;
        case LOOKUP_NOT_FOUND: m_serverAddr.sin_addr.s_addr = INADDR_NONE; break;  // shows as a failed connect
        case LOOKUP_ABORTED:
            WriteLog((L"name lookup of " + Widen(host) + L" abandoned: the link was closed meanwhile").c_str());
            SetLastErrorText(L"connect() error", WSAEINTR);
            return 0;
        }
    }

    const wchar_t* label = port == GPS_SERVER_PORT        ? L"Port=GPS服务器端口"
                           : port == DISPATCH_SERVER_PORT ? L"Port=调度服务器端口"
                                                          : L"Port=未知端口";
    wchar_t line[512];
    swprintf(line, 512, L"[解析]连接服务器 %ls [ %ls ] ,  %ls  ", Widen(host).c_str(),
             Widen(inet_ntoa(m_serverAddr.sin_addr)).c_str(), label);
    WriteLog(line);

    if (!m_proxy.nUseProxy) {
        StartReceiveThread();
        if (WaitForSingleObject(m_hAbortEvent, (DWORD)g_directConnectWaitMs) == WAIT_OBJECT_0) {
            SetLastErrorText(L"connect() error", WSAEINTR);
            return 0;
        }
        SOCKET s = m_nMode == SOCKET_MODE_UDP ? m_udpSocket : m_tcpSocket;
        if (connect(s, (const sockaddr*)&m_serverAddr, sizeof m_serverAddr) == 0) return 1;
        SetLastErrorText(L"connect() error", WSAGetLastError());
        return 0;
    }
    if (!ConnectViaProxy()) return 0;
    StartReceiveThread();
    WaitForSingleObject(m_hAbortEvent, (DWORD)g_proxyConnectWaitMs);
    return 1;
}

void CClientSocket::AbortConnect() { SetEvent(m_hAbortEvent); }

void CClientSocket::SetConnectWaits(DWORD directMs, DWORD proxyMs)
{
    InterlockedExchange(&g_directConnectWaitMs, (LONG)directMs);
    InterlockedExchange(&g_proxyConnectWaitMs, (LONG)proxyMs);
}

// ---- send path ---------------------------------------------------------------
//
// After WSAEventSelect the socket is non-blocking: send may take part of a
// frame or nothing. The rest is sent here, in place, waiting for room under a
// bound, so a frame is either on the wire whole or the link is given up. A
// queue drained on FD_WRITE would make the receive thread (busy with the
// dispatch and the owner's callbacks, and a sender itself) the writer.

int CClientSocket::SendRaw(const void* bytes, int length)
{
    const DWORD deadline = GetTickCount() + m_dwSendTimeoutMs;
    InterlockedIncrement(&m_lSenders);
    int result;
    if (m_lClosing) {
        result = SEND_LINK_CLOSED;
    } else if (TakeSendTurn(deadline)) {
        const bool udp = m_nMode == SOCKET_MODE_UDP;
        if (m_lClosing || (udp ? m_udpSocket : m_tcpSocket) == INVALID_SOCKET)
            result = SEND_LINK_CLOSED;
        else if (!bytes || length <= 0)
            result = 0;
        else
            result = udp ? SendDatagram((const char*)bytes, length, deadline)
                         : SendStream((const char*)bytes, length, deadline);
        ReleaseMutex(m_hSendMutex);
    } else if (m_lClosing || m_lSendFailed || m_nMode == SOCKET_MODE_UDP) {
        result = SEND_LINK_CLOSED;
    } else {
        // Another frame held the link for the whole bound: the peer is not reading.
        FailLink(WSAETIMEDOUT, 0, length, false);
        result = SEND_LINK_FAILED;
    }
    InterlockedDecrement(&m_lSenders);  // the object may be gone after this
    return result;
}

bool CClientSocket::TakeSendTurn(DWORD deadline)
{
    DWORD r = WaitForSingleObject(m_hSendMutex, 0);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return true;
    InterlockedIncrement(&m_lBlockedSenders);
    bool taken = false;
    while (!m_lClosing && !m_lSendFailed) {
        DWORD left = Remaining(deadline);
        if (!left) break;
        r = WaitForSingleObject(m_hSendMutex, left < SEND_WAIT_SLICE_MS ? left : SEND_WAIT_SLICE_MS);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
            taken = true;
            break;
        }
        if (r != WAIT_TIMEOUT) break;
    }
    InterlockedDecrement(&m_lBlockedSenders);
    return taken;
}

// Send mutex held.
int CClientSocket::SendStream(const char* bytes, int length, DWORD deadline)
{
    const SOCKET s = m_tcpSocket;
    if (m_lSendFailed) return SEND_LINK_CLOSED;  // what follows a cut frame would be garbage
    int sent = 0;
    while (sent < length) {
        if (m_lClosing) return SEND_LINK_CLOSED;
        int err = WSAETIMEDOUT;
        if (!m_lSendFailed) {  // else another sender gave up waiting for us
            int n = send(s, bytes + sent, length - sent, 0);
            if (n > 0) {
                sent += n;
                continue;
            }
            err = n == 0 ? WSAECONNRESET : WSAGetLastError();
            if (err == WSAEWOULDBLOCK || err == WSAENOBUFS) {
                int w = WaitWritable(s, deadline);
                if (w > 0) continue;
                if (m_lClosing) return SEND_LINK_CLOSED;
                err = w < 0 ? WSAGetLastError() : WSAETIMEDOUT;
            }
        }
        FailLink(err, sent, length, true);
        return SEND_LINK_FAILED;
    }
    return length;
}

// Send mutex held. A frame is one datagram: it goes whole or not at all.
int CClientSocket::SendDatagram(const char* bytes, int length, DWORD deadline)
{
    for (;;) {
        int n = sendto(m_udpSocket, bytes, length, 0, (const sockaddr*)&m_serverAddr, sizeof m_serverAddr);
        if (n != SOCKET_ERROR) return n;
        int err = WSAGetLastError();
        if ((err != WSAEWOULDBLOCK && err != WSAENOBUFS) || WaitWritable(m_udpSocket, deadline) <= 0)
            return SOCKET_ERROR;
    }
}

int CClientSocket::WaitWritable(SOCKET s, DWORD deadline)
{
    InterlockedIncrement(&m_lBlockedSenders);
    int result = 0;
    while (!m_lClosing && !m_lSendFailed) {
        DWORD left = Remaining(deadline);
        if (!left) break;
        if (left > SEND_WAIT_SLICE_MS) left = SEND_WAIT_SLICE_MS;
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        timeval tv;
        tv.tv_sec = 0;
        tv.tv_usec = (long)left * 1000;
        int n = select(0, NULL, &writable, NULL, &tv);
        if (n == SOCKET_ERROR) {
            result = -1;
            break;
        }
        if (n > 0) {
            result = 1;
            break;
        }
    }
    InterlockedDecrement(&m_lBlockedSenders);
    return result;
}

// The link is given up: nothing more is sent, and the receive thread reports
// a close so the owner's reconnect rules take over. With the send mutex held
// the socket is also shut down, so the peer sees the end of the stream right
// after the last bytes instead of a frame completed by something else.
void CClientSocket::FailLink(int error, int sent, int length, bool holdingSendMutex)
{
    if (InterlockedCompareExchange(&m_lSendFailed, 1, 0) == 0) {
        InterlockedExchange(&m_lSendError, error);
        wchar_t line[160];
        swprintf(line, 160, L"send failed after %d of %d bytes (error %d): closing the link", sent, length, error);
        WriteLog(line);
        DebugText(line);
    }
    InterlockedExchange(&m_lConnected, 0);
    if (holdingSendMutex && m_tcpSocket != INVALID_SOCKET) shutdown(m_tcpSocket, SD_BOTH);
    SetEvent(m_hSendFailedEvent);
}

// ---- proxies -------------------------------------------------------------
//
// The handshake runs on the socket made non-blocking by an event selection of
// its own, and every step waits for the socket or for AbortConnect: an owner
// that lets go of the attempt (a disconnect on another thread) ends it at
// once, where a blocking call would hold it up to the reply bound.

// Waits until the socket records one of the wanted network events. False when
// the attempt was aborted (WSAEINTR), the deadline passed (WSAETIMEDOUT) or
// the wait failed; *connectError gets the outcome of FD_CONNECT when it came.
bool CClientSocket::WaitHandshakeEvent(long wanted, DWORD deadline, int* connectError)
{
    // The abort first: a chatty proxy must not keep it waiting.
    WSAEVENT waits[2] = {m_hAbortEvent, m_hSocketEvent};
    for (;;) {
        DWORD r = WSAWaitForMultipleEvents(2, waits, FALSE, Remaining(deadline), FALSE);
        if (r == WSA_WAIT_EVENT_0 + 1) {
            WSANETWORKEVENTS ne;
            if (WSAEnumNetworkEvents(m_tcpSocket, m_hSocketEvent, &ne) != 0) return false;
            if ((ne.lNetworkEvents & FD_CONNECT) && connectError) *connectError = ne.iErrorCode[FD_CONNECT_BIT];
            if (ne.lNetworkEvents & wanted) return true;
            continue;
        }
        const bool aborted = r == WSA_WAIT_EVENT_0;
        if (aborted || r == WSA_WAIT_TIMEOUT)
            WriteLog(aborted ? L"proxy handshake abandoned: the link was closed meanwhile"
                             : L"proxy handshake: the proxy did not answer in time");
        WSASetLastError(aborted ? WSAEINTR : WSAETIMEDOUT);
        return false;
    }
}

bool CClientSocket::SendAll(const void* bytes, int length, DWORD deadline)
{
    const char* p = (const char*)bytes;
    while (length > 0) {
        int n = send(m_tcpSocket, p, length, 0);
        if (n > 0) {
            p += n;
            length -= n;
            continue;
        }
        if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return false;
        if (!WaitHandshakeEvent(FD_WRITE | FD_CLOSE, deadline)) return false;
    }
    return true;
}

// Replies are read to their exact length so that nothing of the tunnel is taken.
bool CClientSocket::RecvExact(void* dest, int length, DWORD deadline)
{
    char* p = (char*)dest;
    while (length > 0) {
        int n = recv(m_tcpSocket, p, length, 0);
        if (n > 0) {
            p += n;
            length -= n;
            continue;
        }
        if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return false;
        if (!WaitHandshakeEvent(FD_READ | FD_CLOSE, deadline)) return false;
    }
    return true;
}

int CClientSocket::ProxyFailed(const wchar_t* text, const char* reply, int replyLength, bool binaryReply,
                               bool unreachable)
{
    const int error = WSAGetLastError();  // before the log's file calls
    std::wstring line = text;
    line += ReplyText(reply, replyLength, binaryReply);
    WriteLog(line.c_str());
    DebugText((line + L"\n").c_str());
    SetLastErrorText(unreachable ? L"connect() error" : L"recv() error", error);
    return 0;
}

int CClientSocket::ConnectToProxy()
{
    sockaddr_in proxy = {};
    proxy.sin_family = AF_INET;
    proxy.sin_addr.s_addr = inet_addr(m_proxy.szProxyHost);
    proxy.sin_port = htons((u_short)(m_proxy.nProxyPort & 0xFFFF));
    WSAEventSelect(m_tcpSocket, m_hSocketEvent, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE);
    if (connect(m_tcpSocket, (const sockaddr*)&proxy, sizeof proxy) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return 0;
        int error = 0;
        if (!WaitHandshakeEvent(FD_CONNECT, ReplyDeadline(), &error)) return 0;
        if (error != 0) {
            WSASetLastError(error);
            return 0;
        }
    }
    wchar_t line[128];
    swprintf(line, 128, L"解析： %ls", Widen(inet_ntoa(m_serverAddr.sin_addr)).c_str());
    WriteLog(line);
    return 1;
}

int CClientSocket::ConnectViaProxy()
{
    if (m_tcpSocket == INVALID_SOCKET) return 0;
    int ok = 0;
    switch (m_proxy.nProxyType) {
    case PROXY_SOCKS4: ok = HandshakeSocks4(); break;
    case PROXY_SOCKS5: ok = HandshakeSocks5(); break;
    case PROXY_HTTP_CONNECT: ok = HandshakeHttpConnect(); break;
    default: {
        wchar_t line[96];
        swprintf(line, 96, L"unknown proxy kind %d", m_proxy.nProxyType);
        WriteLog(line);
        SetLastErrorText(L"connect() error", 0);
        return 0;
    }
    }
    if (!ok) return 0;
    if (WaitForSingleObject(m_hAbortEvent, 0) == WAIT_OBJECT_0) {
        SetLastErrorText(L"connect() error", WSAEINTR);
        return 0;
    }
    // The receive thread's events from here on: no connect event.
    WSAEventSelect(m_tcpSocket, m_hSocketEvent, FD_READ | FD_WRITE | FD_CLOSE);
    InterlockedExchange(&m_lConnected, 1);
    return 1;
}

int CClientSocket::HandshakeSocks4()
{
    if (!ConnectToProxy()) return ProxyFailed(L"socket4 不能连接到代理服务器! ", nullptr, 0, true, true);
    unsigned char request[9];
    request[0] = SOCKS4_VERSION;
    request[1] = SOCKS_CMD_CONNECT;
    memcpy(request + 2, &m_serverAddr.sin_port, 2);
    memcpy(request + 4, &m_serverAddr.sin_addr, 4);
    request[8] = 0;
    char reply[8] = {};
    const DWORD deadline = ReplyDeadline();
    if (!SendAll(request, sizeof request, deadline) || !RecvExact(reply, sizeof reply, deadline) || reply[0] != SOCKS4_REPLY_VERSION ||
        (unsigned char)reply[1] != SOCKS4_GRANTED)
        return ProxyFailed(L"socket4 通过代理连接主站不成功 : ", reply, sizeof reply, true, false);
    WriteLog(L"socket4 已成功通过代理连接GPS主站!  ");
    DebugText(L"socket4 已成功通过代理连接GPS主站!  \n");
    return 1;
}

int CClientSocket::HandshakeSocks5()
{
    if (!ConnectToProxy()) return ProxyFailed(L"socket5 不能连接到代理服务器!", nullptr, 0, true, true);
    const unsigned char greeting[4] = {SOCKS5_VERSION, 2, SOCKS5_NO_AUTH, SOCKS5_USER_PASSWORD};
    char reply[2] = {};
    DWORD deadline = ReplyDeadline();
    if (!SendAll(greeting, sizeof greeting, deadline) || !RecvExact(reply, 2, deadline) || reply[0] != SOCKS5_VERSION ||
        (reply[1] != SOCKS5_NO_AUTH && reply[1] != SOCKS5_USER_PASSWORD))
        return ProxyFailed(L"socket5 通过代理连接主站不成功(1) : ", reply, 2, true, false);

    if (reply[1] == SOCKS5_USER_PASSWORD) {
        // The password is sent to the proxy only; it never reaches a log.
        const int u = (int)strnlen(m_proxy.szUserName, sizeof m_proxy.szUserName - 1);
        const int p = (int)strnlen(m_proxy.szPassword, sizeof m_proxy.szPassword - 1);
        unsigned char auth[3 + 255 + 255];
        int pos = 0;
        auth[pos++] = SOCKS5_AUTH_VERSION;
        auth[pos++] = (unsigned char)u;
        memcpy(auth + pos, m_proxy.szUserName, u);
        pos += u;
        auth[pos++] = (unsigned char)p;
        memcpy(auth + pos, m_proxy.szPassword, p);
        pos += p;
        char authReply[2] = {};
        deadline = ReplyDeadline();
        const bool sent = SendAll(auth, pos, deadline);
        SecureZeroMemory(auth, sizeof auth);
        if (!sent || !RecvExact(authReply, 2, deadline) || authReply[0] != SOCKS5_AUTH_VERSION || authReply[1] != SOCKS5_SUCCEEDED)
            return ProxyFailed(L"socket5 代理服务器用户验证不成功!", nullptr, 0, true, false);
    }

    unsigned char request[10] = {SOCKS5_VERSION, SOCKS_CMD_CONNECT, 0, SOCKS5_ATYP_IPV4};
    memcpy(request + 4, &m_serverAddr.sin_addr, 4);
    memcpy(request + 8, &m_serverAddr.sin_port, 2);
    // Reply: version, status, reserved, address type, bound address, port.
    char head[4] = {};
    deadline = ReplyDeadline();
    if (!SendAll(request, sizeof request, deadline) || !RecvExact(head, 4, deadline) || head[0] != SOCKS5_VERSION ||
        head[1] != SOCKS5_SUCCEEDED)
        return ProxyFailed(L"socket5 通过代理连接主站不成功(2)  end: ", head, 4, true, false);
    int rest = 0;
    unsigned char nameLength = 0;
    switch (head[3]) {
    case SOCKS5_ATYP_IPV4: rest = 4 + 2; break;
    case SOCKS5_ATYP_IPV6: rest = 16 + 2; break;
    case SOCKS5_ATYP_DOMAIN:
        if (!RecvExact(&nameLength, 1, deadline))
            return ProxyFailed(L"socket5 通过代理连接主站不成功(2)  end: ", head, 4, true, false);
        rest = nameLength + 2;
        break;
    default: return ProxyFailed(L"socket5 通过代理连接主站不成功(2)  end: ", head, 4, true, false);
    }
    char bound[258];
    if (!RecvExact(bound, rest, deadline))
        return ProxyFailed(L"socket5 通过代理连接主站不成功(2)  end: ", head, 4, true, false);
    WriteLog(L"socket5 已成功通过代理连接GPS主站!  ");
    DebugText(L"socket5 已成功通过代理连接GPS主站!  \n");
    return 1;
}

int CClientSocket::HandshakeHttpConnect()
{
    if (!ConnectToProxy()) return ProxyFailed(L"HTTP/1.0 不能连接到代理服务器!", nullptr, 0, false, true);
    char request[160];
    int n = snprintf(request, sizeof request, "CONNECT %s:%d HTTP/1.1\r\nUser-Agent: MyApp/0.1\r\n\r\n",
                     inet_ntoa(m_serverAddr.sin_addr), ntohs(m_serverAddr.sin_port));
    const int kReplyMax = 600;
    char reply[kReplyMax + 1];
    int got = 0;
    bool complete = false;
    const DWORD deadline = ReplyDeadline();
    if (SendAll(request, n, deadline)) {
        // Byte by byte up to the blank line: what follows belongs to the tunnel.
        while (got < kReplyMax) {
            if (!RecvExact(reply + got, 1, deadline)) break;
            ++got;
            if (got >= 4 && memcmp(reply + got - 4, "\r\n\r\n", 4) == 0) {
                complete = true;
                break;
            }
        }
    }
    reply[got] = 0;
    if (!complete || !IsHttpSuccess(reply))
        return ProxyFailed(L"HTTP/1.0 通过代理连接主站不成功! : ", reply, got, false, false);
    WriteLog(L"http 已成功通过代理连接GPS主站! ");
    DebugText(L"http 已成功通过代理连接GPS主站! \n");
    return 1;
}

// ---- receive thread --------------------------------------------------------

int CClientSocket::StartReceiveThread()
{
    if (m_hThread) StopReceiveThread(THREAD_RESTART_WAIT_MS);
    ResetEvent(m_hStopEvent);
    ResetEvent(m_hExitedEvent);
    // Started suspended so handle and id are stored before any callback can run
    // (the owner may delete us from the first one).
    m_hThread = (HANDLE)_beginthreadex(NULL, 0, ClientSocketProc, this, CREATE_SUSPENDED, &m_uThreadId);
    if (!m_hThread) {
        m_uThreadId = 0;
        return 0;
    }
    ResumeThread(m_hThread);
    return 1;
}

// Joins the receive thread. It is never killed: it may hold the owner's data in
// a callback. Called on the receive thread itself, it only asks it to stop.
void CClientSocket::StopReceiveThread(DWORD waitMs)
{
    if (!m_hThread) return;
    SetEvent(m_hStopEvent);
    if (GetCurrentThreadId() == m_uThreadId) return;
    if (WaitForSingleObject(m_hThread, waitMs) == WAIT_TIMEOUT) {
        wchar_t line[128];
        swprintf(line, 128, L"receive thread %u still busy after %lu ms, waiting for it", m_uThreadId,
                 (unsigned long)waitMs);
        WriteLog(line);
        WaitForSingleObject(m_hThread, INFINITE);
    }
    CloseHandle(m_hThread);
    m_hThread = NULL;
    m_uThreadId = 0;
}

unsigned __stdcall CClientSocket::ClientSocketProc(void* param)
{
    CClientSocket* self = (CClientSocket*)param;
    bool deleted = false;
    self->m_pDeleted = &deleted;
    self->RunReceiveLoop(deleted);
    if (!deleted) {
        self->m_pDeleted = nullptr;
        SetEvent(self->m_hExitedEvent);
    }
    DebugText(L"Corbisk : exit ClientSocketProc \n");
    return 0;
}

void CClientSocket::RunReceiveLoop(bool& deleted)
{
    SOCKET s = m_nMode == SOCKET_MODE_UDP ? m_udpSocket : m_tcpSocket;
    WSAEVENT events[3] = {m_hSocketEvent, m_hStopEvent, m_hSendFailedEvent};
    while (m_lThreadRun) {
        DWORD r = WSAWaitForMultipleEvents(3, events, FALSE, WSA_INFINITE, FALSE);
        if (r == WSA_WAIT_EVENT_0 + 2) {
            // A send gave the link up (possibly on this thread, inside a callback).
            if (!OnClose((int)m_lSendError, deleted)) return;
            continue;
        }
        if (r != WSA_WAIT_EVENT_0) break;  // stop event or a failed wait
        WSANETWORKEVENTS ne;
        if (WSAEnumNetworkEvents(s, m_hSocketEvent, &ne) != 0) {
            // The event stays set when the enumeration fails: clear it or we spin.
            WSAResetEvent(m_hSocketEvent);
            continue;
        }
        if ((ne.lNetworkEvents & FD_CONNECT) && !OnConnect(ne.iErrorCode[FD_CONNECT_BIT], deleted)) return;
        if (!m_lThreadRun) break;  // the owner closed us from the callback
        if ((ne.lNetworkEvents & FD_READ) && !OnReceive(deleted)) return;
        if (!m_lThreadRun) break;
        if (ne.lNetworkEvents & FD_WRITE) DebugText(L"socket write\n");
        if (ne.lNetworkEvents & FD_CLOSE) {
            DebugText(L"socket close\n");
            if (!OnClose(ne.iErrorCode[FD_CLOSE_BIT], deleted)) return;
        }
    }
}

bool CClientSocket::OnConnect(int errorCode, bool& deleted)
{
    InterlockedExchange(&m_lConnected, errorCode == 0 ? 1 : 0);
    char text[64];
    int n = snprintf(text, sizeof text, "OnConnect=%d,ErrorCode=%d \n", (int)m_lConnected, errorCode);
    WriteOriginData(text, n);
    if (m_pfnCallBack) m_pfnCallBack(m_pUserData, (LONG_PTR)errorCode, SOCKET_MSG_CONNECT);
    return !deleted;
}

bool CClientSocket::OnReceive(bool& deleted)
{
    SOCKET s = m_nMode == SOCKET_MODE_UDP ? m_udpSocket : m_tcpSocket;
    for (;;) {
        if (!m_lRecvEnabled) {
            DebugText(L"有数据进来，但recv gps status = 0  \n");
            static const char kText[] = "有数据进来，但recv gps status = 0 \n";
            WriteOriginData(kText, sizeof kText - 1);
            return true;
        }
        const int room = RECV_BUFFER_SIZE - m_recv.nCount;
        if (room <= 0) return true;  // the owner left bytes unconsumed
        char* dest = (char*)m_recv.pBuffer + m_recv.nCount;
        int n = m_nMode == SOCKET_MODE_UDP ? recvfrom(s, dest, room, 0, NULL, NULL) : recv(s, dest, room, 0);
        if (n <= 0) return true;
        m_recv.nCount += n;
        WriteReceivedOriginData((const unsigned char*)dest, n);
        if (m_pfnCallBack) m_pfnCallBack(m_pUserData, (LONG_PTR)&m_recv, SOCKET_MSG_RECEIVED);
        if (deleted) return false;
    }
}

bool CClientSocket::OnClose(int errorCode, bool& deleted)
{
    InterlockedExchange(&m_lConnected, 0);
    // Once per socket: a send failure and the peer's own close may both come.
    if (InterlockedExchange(&m_lCloseReported, 1)) return true;
    if (m_pfnCallBack) m_pfnCallBack(m_pUserData, (LONG_PTR)errorCode, SOCKET_MSG_CLOSE);
    return !deleted;
}

void CClientSocket::WriteReceivedOriginData(const unsigned char* bytes, int length)
{
    const bool on = m_lSaveOriginData != 0;
    if (!on) {
        m_bMaskOn = false;
        return;
    }
    if (!m_bMaskOn) {
        m_mask.Reset();  // switched on mid-stream: masked until the next delimiter
        m_bMaskOn = true;
    }
    std::string copy(length, '\0');
    m_mask.Apply(bytes, (unsigned char*)&copy[0], length);
    WriteOriginData(copy.data(), length);
}

void CClientSocket::WriteOriginData(const void* bytes, int length)
{
    if (!m_lSaveOriginData) return;
    HANDLE h = CreateFileW(L"OriginData.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return;
    SetFilePointer(h, 0, NULL, FILE_END);
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[64];
    int n = snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %02d:%02d:%02d   ", t.wMonth, t.wDay, t.wYear, t.wHour,
                     t.wMinute, t.wSecond);
    DWORD written = 0;
    WriteFile(h, stamp, n, &written, NULL);
    if (length > 0) WriteFile(h, bytes, length, &written, NULL);
    WriteFile(h, "\r\n", 2, &written, NULL);
    CloseHandle(h);
}

void CClientSocket::CloseSockets()
{
    InterlockedExchange(&m_lClosing, 1);  // blocked senders leave within a wait slice
    InterlockedExchange(&m_lThreadRun, 0);
    StopReceiveThread(THREAD_STOP_WAIT_MS);
    // Handles close only between frames, never under a sender.
    WaitForSingleObject(m_hSendMutex, INFINITE);
    if (m_tcpSocket != INVALID_SOCKET) {
        shutdown(m_tcpSocket, SD_BOTH);
        closesocket(m_tcpSocket);
        m_tcpSocket = INVALID_SOCKET;
    }
    if (m_udpSocket != INVALID_SOCKET) {
        shutdown(m_udpSocket, SD_BOTH);
        closesocket(m_udpSocket);
        m_udpSocket = INVALID_SOCKET;
    }
    ReleaseMutex(m_hSendMutex);
    InterlockedExchange(&m_lConnected, 0);
    // On the receive thread itself the stop event must stay set until it leaves.
    if (!m_hThread) ResetEvent(m_hStopEvent);
    if (m_nWinsockStarted) {
        WSACleanup();
        m_nWinsockStarted = 0;
    }
}
