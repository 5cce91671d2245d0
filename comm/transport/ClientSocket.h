// WinSock client of the GPS server link: one connection attempt, directly or
// through a SOCKS4, SOCKS5 or HTTP CONNECT proxy, with one receive thread that
// hands every socket event to its owner (the session) through one callback.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include "transport/OriginDataMask.h"
#include "transport/TransportDef.h"

// Proxy settings, copied whole from the session.
struct tagProxServerInfo
{
    int nUseProxy;          // 0 connect directly
    int nProxyType;         // EM_PROXY_TYPE; any other value fails the connection
    char szProxyHost[300];  // dotted IPv4 text, not resolved by name
    int nProxyPort;         // low 16 bits used
    char szUserName[255];   // SOCKS5 user name
    char szPassword[255];   // SOCKS5 password
};
static_assert(sizeof(tagProxServerInfo) == 824, "tagProxServerInfo is copied whole between modules");

enum EM_PROXY_TYPE
{
    PROXY_SOCKS4 = 0,
    PROXY_SOCKS5 = 1,
    PROXY_HTTP_CONNECT = 2,
};

// Callback kinds (the third argument of the message callback).
enum EM_SOCKET_MESSAGE
{
    SOCKET_MSG_RECEIVED = 1,  // value: tagSocketRecvData*; the owner consumes the bytes and sets nCount to 0
    SOCKET_MSG_CONNECT = 16,  // value: WinSock error code of the connect, 0 on success
    SOCKET_MSG_CLOSE = 32,    // value: WinSock error code of the close
};

// Received bytes: the count and the buffer pointer sit together so that one
// pointer to the count reaches both.
struct tagSocketRecvData
{
    int nCount;
    unsigned char* pBuffer;
};

// Always called on the receive thread, with no lock of the socket held.
typedef void (*PFN_SOCKET_MESSAGE)(void* pUserData, LONG_PTR value, int kind);

enum EM_SOCKET_MODE
{
    SOCKET_MODE_UDP = 0,
    SOCKET_MODE_TCP = 1,
};

// What a send did, besides the frame length of a frame that went out whole.
enum EM_SEND_RESULT
{
    SEND_NO_SOCKET = 0,     // no socket (SendFrame), or nothing to send
    SEND_LINK_CLOSED = -1,  // the socket is closed, or an earlier send failed: nothing was sent
    SEND_LINK_FAILED = -4,  // this send failed or ran out of time; the link is closed and
                            // reported to the owner as a close (callback kind 32). Not -2 or
                            // -3: a terminal command's result also carries its own -2 and -3.
};

class CORBISK_API CClientSocket
{
public:
    enum
    {
        RECV_BUFFER_SIZE = 102400,
        SOCKET_BUFFER_SIZE = 65536,
        ERROR_TEXT_SIZE = 512,
        THREAD_STOP_WAIT_MS = 6000,
        THREAD_RESTART_WAIT_MS = 3000,
        // Bound of the proxy's accept and of each of its replies, only so that
        // a silent proxy cannot hold the attempt forever (AbortConnect ends it
        // sooner): on a busy machine danted took 4-6 s for the first request
        // it served (it starts its workers then).
        PROXY_REPLY_TIMEOUT_MS = 30000,
        SEND_TIMEOUT_MS = 10000,   // default bound of one frame's send
        SEND_WAIT_SLICE_MS = 50,   // blocked senders look for a close this often
        GPS_SERVER_PORT = 9050,
        DISPATCH_SERVER_PORT = 15551,
        DIRECT_CONNECT_WAIT_MS = 1000,   // from starting the receive thread to connect
        PROXY_CONNECT_WAIT_MS = 500,     // after the proxy handshake and starting the thread
    };

    // Test seam: the two waits of a connection attempt above, for every
    // socket of the process; SetConnectWaits(DIRECT_CONNECT_WAIT_MS,
    // PROXY_CONNECT_WAIT_MS) restores them.
    static void SetConnectWaits(DWORD directMs, DWORD proxyMs);

    explicit CClientSocket(int mode = SOCKET_MODE_TCP);
    // CloseSockets and the destructor join the receive thread: never call them
    // while holding a lock that the callbacks take.
    // Stops the receive thread and closes everything. May run on the receive
    // thread itself (the owner deleting the socket from a close callback): the
    // thread then leaves without touching this object again.
    virtual ~CClientSocket();

    // Configuration, set by the owner before OpenSockets.
    void SetMessageCallBack(PFN_SOCKET_MESSAGE pfn, void* pUserData);
    void SetProxyInfo(const tagProxServerInfo& info);
    void SetSaveOriginData(bool save);
    // While 0, received data is left unread in the socket. Any thread.
    void SetRecvEnabled(int enabled) { InterlockedExchange(&m_lRecvEnabled, enabled ? 1 : 0); }
    int GetRecvEnabled() const { return (int)m_lRecvEnabled; }

    int OpenSockets();
    // A host name is looked up on a thread of its own, which AbortConnect
    // lets go of; a dotted address is used as it stands.
    int ConnectServerDirect(const char* host, int port);
    // Any thread, while another may be inside ConnectServerDirect: the attempt
    // gives up at once (a host name's lookup is left to end alone, a proxy
    // handshake fails as refused, a direct connect is not made) and no
    // receive thread starts after it. For an owner that
    // lets go of a socket being connected instead of waiting for it; the
    // socket is then good for nothing but its deletion, once that call returned.
    void AbortConnect();
    // TCP: puts the bytes on the wire whole, from any thread; frames of
    // different threads never interleave. Waits for room in the socket at
    // most the send time-out, counted from the call; when that runs out or
    // send fails, no further byte goes out, the link is shut down and the
    // receive thread reports it as a close (kind 32, WSAETIMEDOUT or the
    // error). Returns length or an EM_SEND_RESULT. UDP: one datagram per
    // call, the result of sendto (-1 when the socket is closed).
    int SendRaw(const void* bytes, int length);
    void CloseSockets();

    // Bound of one SendRaw call, in milliseconds (SEND_TIMEOUT_MS by default).
    void SetSendTimeout(DWORD ms) { m_dwSendTimeoutMs = ms; }
    DWORD GetSendTimeout() const { return m_dwSendTimeoutMs; }
    // A caller that read this socket's pointer under its owner's lock pins
    // it before letting go of the lock; the destructor waits for pins.
    void PinForSend() { InterlockedIncrement(&m_lSenders); }
    void UnpinForSend() { InterlockedDecrement(&m_lSenders); }
    // Threads inside SendRaw waiting for room in the socket or for their turn.
    int GetBlockedSenders() const { return (int)m_lBlockedSenders; }
    int HasSendFailed() const { return (int)m_lSendFailed; }

    int IsConnected() const { return (int)m_lConnected; }
    const sockaddr_in& GetServerAddr() const { return m_serverAddr; }
    const wchar_t* GetLastErrorText() const { return m_szLastError; }
    int GetLastErrorCode() const { return m_nLastError; }

    void SetLastErrorText(const wchar_t* text, int code);
    // One line to the module log.
    void WriteLog(const wchar_t* text);

private:
    CClientSocket(const CClientSocket&);
    CClientSocket& operator=(const CClientSocket&);

    int StartReceiveThread();
    void StopReceiveThread(DWORD waitMs);
    static unsigned __stdcall ClientSocketProc(void* param);
    void RunReceiveLoop(bool& deleted);
    // Each returns false when the owner deleted the socket during its callback.
    bool OnConnect(int errorCode, bool& deleted);
    bool OnReceive(bool& deleted);
    bool OnClose(int errorCode, bool& deleted);
    void WriteOriginData(const void* bytes, int length);
    void WriteReceivedOriginData(const unsigned char* bytes, int length);

    int ConnectViaProxy();
    int ConnectToProxy();
    int HandshakeSocks4();
    int HandshakeSocks5();
    int HandshakeHttpConnect();
    int ProxyFailed(const wchar_t* text, const char* reply, int replyLength, bool binaryReply, bool unreachable);
    // The handshake's socket I/O: non-blocking, each step waits for the
    // socket or for AbortConnect, at most until the deadline.
    bool SendAll(const void* bytes, int length, DWORD deadline);
    bool RecvExact(void* dest, int length, DWORD deadline);
    bool WaitHandshakeEvent(long wanted, DWORD deadline, int* connectError = nullptr);

    int SendStream(const char* bytes, int length, DWORD deadline);
    int SendDatagram(const char* bytes, int length, DWORD deadline);
    // Waits until the socket takes bytes again: 1 room, 0 out of time or
    // closing, -1 error (WSAGetLastError).
    int WaitWritable(SOCKET s, DWORD deadline);
    bool TakeSendTurn(DWORD deadline);
    void FailLink(int error, int sent, int length, bool holdingSendMutex);

    PFN_SOCKET_MESSAGE m_pfnCallBack;  // set by the owner before the thread starts
    void* m_pUserData;
    HANDLE m_hThread;                  // owner's thread only
    unsigned m_uThreadId;
    WSAEVENT m_hSocketEvent;
    int m_nMode;
    SOCKET m_udpSocket;                // handles change only on the owner's thread
    SOCKET m_tcpSocket;
    sockaddr_in m_serverAddr;
    HANDLE m_hStopEvent;               // manual reset
    HANDLE m_hAbortEvent;              // manual reset, set once by AbortConnect (any thread)
    HANDLE m_hExitedEvent;             // manual reset, set by the receive thread on leaving
    volatile LONG m_lRecvEnabled;      // written by any thread, read by the receive thread
    tagSocketRecvData m_recv;          // receive thread; the owner resets nCount inside the callback
    volatile LONG m_lConnected;        // receive thread and owner
    tagProxServerInfo m_proxy;
    volatile LONG m_lThreadRun;        // cleared by CloseSockets
    wchar_t m_szLastError[ERROR_TEXT_SIZE];
    int m_nLastError;
    volatile LONG m_lSaveOriginData;   // owner writes, receive thread reads
    int m_nWinsockStarted;

    // Send path. Socket handles are used for sending and closed only while
    // the send mutex is held; the receive thread is joined before they close.
    HANDLE m_hSendMutex;
    HANDLE m_hSendFailedEvent;         // auto reset: the receive thread reports the failure
    DWORD m_dwSendTimeoutMs;
    volatile LONG m_lSenders;          // pins and calls inside SendRaw
    volatile LONG m_lBlockedSenders;
    volatile LONG m_lClosing;          // CloseSockets started: senders leave
    volatile LONG m_lSendFailed;       // no byte goes out any more
    volatile LONG m_lSendError;        // the failure's WinSock error
    volatile LONG m_lCloseReported;    // kind 32 is raised once per socket

    bool* m_pDeleted;                  // the receive thread's "object gone" flag; receive thread only
    bool m_bMaskOn;                    // receive thread only: save flag seen at the last write
    COriginDataMask m_mask;            // receive thread only
};
