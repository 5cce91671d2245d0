// A sustained burst of frames through the send path (SendFrame: build, then
// CClientSocket::SendRaw on the event-selected, non-blocking socket, waiting
// for room under its bound) to the GPS server simulator as a fast reader
// (reads and discards) and as a slow one (4 KB per read, 1 ms between reads),
// beside a raw blocking send() loop of the same frame bytes to the same kind of
// reader. Prints frames/s, MB/s (wire bytes) and the ratios to the raw loop,
// for SendFrame (build + send, what the session does) and for SendRaw of a
// frame built once (the send path alone).
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "TestSupport.h"
#include "transport/ClientSocket.h"
#include "transport/FrameSend.h"

namespace {

struct Lock
{
    CRITICAL_SECTION cs;
    Lock() { InitializeCriticalSection(&cs); }
    ~Lock() { DeleteCriticalSection(&cs); }
    void AcquireCS() { EnterCriticalSection(&cs); }
    void ReleaseCS() { LeaveCriticalSection(&cs); }
};

HANDLE g_connected = CreateEventW(NULL, TRUE, FALSE, NULL);

void OnMessage(void*, LONG_PTR value, int kind)
{
    if (kind == SOCKET_MSG_RECEIVED) ((tagSocketRecvData*)value)->nCount = 0;
    if (kind == SOCKET_MSG_CONNECT && value == 0) SetEvent(g_connected);
}

// A GPS-like payload: mostly plain bytes, a few that need escaping.
std::vector<unsigned char> Payload(int size)
{
    std::vector<unsigned char> p(size);
    for (int i = 0; i < size; ++i) p[i] = (unsigned char)(i * 13 + 5);
    return p;
}

struct Figures
{
    double seconds = 0;
    long long wireBytes = 0;
    bool ok = false;
};

Figures ThroughSendPath(int port, const std::vector<unsigned char>& payload, int frames, bool build)
{
    Figures f;
    ResetEvent(g_connected);
    CClientSocket socket(SOCKET_MODE_TCP);
    socket.SetMessageCallBack(&OnMessage, nullptr);
    socket.SetSendTimeout(30000);
    if (!socket.OpenSockets()) return f;
    socket.ConnectServerDirect("127.0.0.1", port);
    if (WaitForSingleObject(g_connected, 15000) != WAIT_OBJECT_0) return f;
    Lock lock;
    CClientSocket* p = &socket;
    CClientPack built;
    built.BuildFrame(7, 0, payload.data(), (int)payload.size());
    const double start = Now();
    for (int i = 0; i < frames; ++i) {
        int n = build ? SendFrame(lock, p, 7, 0, payload.data(), (int)payload.size())
                      : socket.SendRaw(built.GetData(), built.GetLength());
        if (n <= 0) return f;
        f.wireBytes += n;
    }
    f.seconds = Now() - start;
    f.ok = true;
    return f;
}

Figures RawSendLoop(int port, const std::vector<unsigned char>& payload, int frames)
{
    Figures f;
    CClientPack pack;
    pack.BuildFrame(7, 0, payload.data(), (int)payload.size());
    std::vector<char> bytes((const char*)pack.GetData(), (const char*)pack.GetData() + pack.GetLength());
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const int size = CClientSocket::SOCKET_BUFFER_SIZE;
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, (const char*)&size, sizeof size);
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, (const char*)&size, sizeof size);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((u_short)port);
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    if (connect(s, (sockaddr*)&a, sizeof a) != 0) {
        closesocket(s);
        return f;
    }
    const double start = Now();
    for (int i = 0; i < frames; ++i) {
        for (int off = 0; off < (int)bytes.size();) {
            int n = send(s, bytes.data() + off, (int)bytes.size() - off, 0);
            if (n <= 0) {
                closesocket(s);
                return f;
            }
            off += n;
        }
        f.wireBytes += (long long)bytes.size();
    }
    f.seconds = Now() - start;
    f.ok = true;
    closesocket(s);
    return f;
}

// False when it failed.
bool Line(const char* reader, const char* size, const char* what, int frames, const Figures& f, const Figures& raw)
{
    if (!f.ok || !raw.ok) {
        printf("%-5s %-11s %-22s failed\n", reader, size, what);
        return false;
    }
    const double mb = 1024.0 * 1024.0;
    printf("%-5s %-11s %-22s %9.0f frames/s %8.2f MB/s  ratio to raw %.2f\n", reader, size, what, frames / f.seconds,
           f.wireBytes / mb / f.seconds, raw.seconds / f.seconds);
    return true;
}

// False when a measurement failed.
bool Report(const char* reader, const char* size, int port, const std::vector<unsigned char>& payload, int frames)
{
    Figures raw = RawSendLoop(port, payload, frames);
    Figures sendRaw = ThroughSendPath(port, payload, frames, false);
    Figures sendFrame = ThroughSendPath(port, payload, frames, true);
    bool ok = Line(reader, size, "raw blocking send()", frames, raw, raw);
    ok = Line(reader, size, "SendRaw (built once)", frames, sendRaw, raw) && ok;
    ok = Line(reader, size, "SendFrame (build+send)", frames, sendFrame, raw) && ok;
    if (ok)
        printf("TABLE,send path: SendFrame of %s frames to a %s reader,%.0f,frames/s,%.0f,frames/s raw send(),%.2f,\n",
               size, reader, frames / sendFrame.seconds, frames / raw.seconds, raw.seconds / sendFrame.seconds);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool shortRun = TakeShortSwitch(&argc, argv);
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    struct Reader
    {
        const char* name;
        const char* options;
        int bigFrames, smallFrames;
    } readers[] = {
        {"fast", "--drain", 300, 5000},
        {"slow", "--drain --read-size 4096 --read-gap 0.001", 40, 5000},
    };
    printf("sustained burst, one thread, loopback; ratio = raw send() time / its time (1 = as fast)\n");
    bool ok = true;
    for (const Reader& r : readers) {
        const int port = testsupport::FreeLoopbackPort();
        const std::string log = "/tmp/bench_send_path_" + std::to_string(GetCurrentProcessId()) + "_" + r.name + ".log";
        testsupport::UnixPeer sim;
        if (!sim.Start("/usr/bin/python3 " + testsupport::SourceDirUnix() + "/tools/gps_sim.py --port " +
                       std::to_string(port) + " --log " + log + " " + r.options) ||
            !testsupport::WaitForPort(port, 15000)) {
            printf("simulator did not start\n");
            return 1;
        }
        // a short run sends a tenth
        const int bigFrames = shortRun ? r.bigFrames / 10 : r.bigFrames;
        const int smallFrames = shortRun ? r.smallFrames / 10 : r.smallFrames;
        ok = Report(r.name, "65528-byte", port, Payload(FRAME_MAX_PAYLOAD), bigFrames) && ok;
        ok = Report(r.name, "64-byte", port, Payload(64), smallFrames) && ok;
        sim.Stop();
        DeleteFileW(testsupport::UnixPathToWine(log).c_str());
    }
    WSACleanup();
    return ok ? 0 : 1;
}
