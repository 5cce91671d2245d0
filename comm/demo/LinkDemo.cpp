// The server link's demo program: logs in to a GPS server, downloads the fleet,
// subscribes to GPS packs and prints what arrives. Until the shell exists this
// is the most end-to-end run of the client.
//
//   LinkDemo.exe <host> <port> <user> <password> [seconds]
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "session/BaseLoginInfo.h"

namespace {

// Server texts are in the system code page; the console wants UTF-8.
std::string ToUtf8(const char* ansi, size_t max)
{
    std::string in(ansi, strnlen(ansi, max));
    int n = MultiByteToWideChar(CP_ACP, 0, in.c_str(), (int)in.size(), NULL, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, in.c_str(), (int)in.size(), &w[0], n);
    int m = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), n, NULL, 0, NULL, NULL);
    std::string out(m, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), n, &out[0], m, NULL, NULL);
    return out;
}

std::mutex g_print;   // callbacks arrive on the receive and scan threads

#define SAY(...)                                    \
    do {                                            \
        std::lock_guard<std::mutex> l_(g_print);    \
        printf(__VA_ARGS__);                        \
        fflush(stdout);                             \
    } while (0)

class CDemoSession : public CBaseLoginInfo
{
public:
    std::atomic<int> endConnect{-1};
    std::atomic<bool> allLoaded{false};
    std::atomic<int> gpsCount{0};

private:
    void CB_ConnectReturn(int code) override { SAY("connect: %d\n", code); }
    int CB_SoftwareBasicInfo(unsigned char, unsigned char, int updateType) override
    {
        SAY("version answer: update type %d\n", updateType);
        return 1;
    }
    int CB_ValidateResult(int result, const char* text) override
    {
        // Result byte 0 is a refusal; its text is the reason.
        if (result == 0)
            SAY("login refused: %s\n", text ? ToUtf8(text, 200).c_str() : "");
        else
            SAY("login accepted\n");
        return 1;
    }
    void CB_EndConnectServer(int code) override { endConnect = code; }
    void CB_RecvDepartment2(CBaseDepartmentInfo* dep, int remaining) override
    {
        if (dep) {
            const tagDepartmentInfo& d = dep->m_stDepartmentInfo;
            SAY("department %d (parent %d): %s\n", d.nDepID, d.nParentID,
                ToUtf8(d.szName, sizeof d.szName).c_str());
        }
        (void)remaining;
    }
    void CB_RecvBusinfo2(CBaseBusInfo* bus, int remaining) override
    {
        if (bus) {
            const tagBusBasicInfo& b = bus->m_stBusBasicInfo;
            SAY("vehicle %d in department %d: %s / %s\n", b.nBusID, b.nDepartmentID,
                ToUtf8(b.szBusNumber, sizeof b.szBusNumber).c_str(),
                ToUtf8(b.szBusBrand, sizeof b.szBusBrand).c_str());
        }
        if (remaining == 0 && IsSuccessDownDepBus()) allLoaded = true;
    }
    void CB_UpdateBusGpsData(CBaseBusInfo* bus, const unsigned char*, tagIDL_ExtendGPSPack* pack,
                             const unsigned char*, int) override
    {
        int n = ++gpsCount;
        if (!bus || !pack || n > 40) return;   // the first packs show the stream
        const tagGPSDataPack& p = pack->stGPSPack;
        SAY("gps vehicle %d: lon %.6f lat %.6f speed %.1f km/h dir %.1f\n", bus->m_stBusBasicInfo.nBusID,
            p.nLongitude / 3600000.0, p.nLatitude / 3600000.0, p.nSpeed / 10.0, p.nDirection / 10.0);
    }
    void CB_BusOnOfflineChangeNotify(CBaseBusInfo* bus, int newState, int oldState) override
    {
        if (bus) SAY("vehicle %d: %s\n", bus->m_stBusBasicInfo.nBusID, newState ? "online" : "offline");
        (void)oldState;
    }
    void CB_ConnectClose(int code) override { SAY("connection closed: %d\n", code); }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: LinkDemo <host> <port> <user> <password> [seconds]\n");
        return 2;
    }
    int seconds = argc > 5 ? atoi(argv[5]) : 20;
    CDemoSession* s = new CDemoSession;
    s->AddRef();
    s->AddServerList("Demo", argv[1], atoi(argv[2]));
    s->SetUserInfo(argv[3], argv[4], 0);
    s->StartConnectServer(nullptr, 0, false);

    DWORD start = GetTickCount();
    bool subscribed = false;
    while (GetTickCount() - start < (DWORD)seconds * 1000) {
        if (s->endConnect > 0) {
            SAY("could not log in (%d)\n", (int)s->endConnect);
            break;
        }
        if (s->allLoaded && !subscribed) {
            int deps = 0, buses = 0;
            s->GetDepBusCount(&deps, &buses);
            SAY("all data loaded: %d departments, %d vehicles; subscribing to GPS\n", deps, buses);
            s->RequestSendGPSData();
            subscribed = true;
        }
        Sleep(100);
    }
    int code = s->allLoaded ? 0 : 1;
    SAY("gps packs received: %d\n", (int)s->gpsCount);
    s->Disconnect();
    s->Release();
    return code;
}
