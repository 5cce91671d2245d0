// The server link's demo program: logs in to a GPS server the way the shell
// does (auto-reconnect on, departments and vehicles downloaded, no menu
// rights), prints the fleet, subscribes to GPS packs once both downloads are
// complete and prints what arrives, the link's state changes and every
// reconnection. Until the shell exists this is the most end-to-end run of the
// client.
//
//   LinkDemo.exe [options] <host> <port> <user> <password> [seconds]
//
// A password of "-" is taken from the environment variable LINKDEMO_PASSWORD
// instead: a command line is readable by every process of the machine.
// --reg-key <key> names the key under HKEY_CURRENT_USER where the session
// keeps the server index; by default the client's own, which runs side by
// side (the tests) must leave alone.
// --connect-cycle-ms <ms>, --scan-cycle-ms <ms> and --download-quiet-s <s> set
// the session's connection cycle (3000 ms; the link check runs every tenth),
// its on/off-line scan cycle (2000 ms) and the quiet time before the fleet is
// asked for (7 s) for this run; the client's own values by default. The tests
// shorten them so a run need not sit through real minutes.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "CodePageText.h"
#include "fleet/BaseBusInfo.h"
#include "fleet/SimIdText.h"
#include "session/BaseLoginInfo.h"

namespace {

// Server texts are in the system code page; the console wants UTF-8. Their
// control characters are shown as \xNN: a server's name must not colour the
// console, move its cursor or start a line of output of its own.
std::string ToUtf8(const char* ansi, size_t max)
{
    std::wstring shown;
    for (wchar_t ch : codepage::FieldToWide(ansi, max)) {
        if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) {
            wchar_t escaped[8];
            swprintf(escaped, 8, L"\\x%02X", (unsigned)ch);
            shown += escaped;
        } else {
            shown += ch;
        }
    }
    return codepage::WideToUtf8(shown);
}

std::mutex g_print;   // callbacks arrive on the receive, connection and scan threads

#define SAY(...)                                    \
    do {                                            \
        std::lock_guard<std::mutex> l_(g_print);    \
        printf(__VA_ARGS__);                        \
        fflush(stdout);                             \
    } while (0)

const char* OnlineText(int state)
{
    switch (state) {
    case BUS_STATE_ONLINE: return "online";
    case BUS_STATE_OFFLINE: return "offline";
    default: return "unknown";
    }
}

const char* LinkText(int state)
{
    switch (state) {
    case 1: return "logged in";
    case 0: return "login refused";
    default: return "down";
    }
}

// GPS lines printed after each accepted login: enough to show the stream
// (and that it resumed after a reconnection) without flooding the console.
const int kGpsLinesPerLogin = 40;

class CDemoSession : public CBaseLoginInfo
{
public:
    CDemoSession() : m_hWake(CreateEventW(NULL, FALSE, FALSE, NULL)) {}
    ~CDemoSession() override { CloseHandle(m_hWake); }

    HANDLE WakeEvent() const { return m_hWake; }
    std::atomic<int> endConnect{-1};
    std::atomic<bool> allLoaded{false};
    std::atomic<int> gpsCount{0};
    std::atomic<int> reconnections{0};

    // Prints the link state when it differs from the one printed last. Called
    // by the callbacks that follow a change and by the main loop, which also
    // sees the changes no callback follows (an ACK time-out).
    void ReportLinkState()
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        int state = GetLinkState();
        if (state == m_nShownLinkState) return;
        SAY("link state: %s (was %s)\n", LinkText(state), LinkText(m_nShownLinkState));
        m_nShownLinkState = state;
    }

private:
    // Both downloads must be complete, and either may finish last (or be
    // announced empty): look after the last record of each kind.
    void CheckAllLoaded(int remaining)
    {
        if (remaining <= 0 && IsSuccessDownDepBus() && !allLoaded.exchange(true)) SetEvent(m_hWake);
    }

    void CB_ConnectReturn(int code) override
    {
        if (code == 0)
            SAY("connect: ok\n");
        else
            SAY("connect failed: %d\n", code);
    }
    int CB_SoftwareBasicInfo(unsigned char, unsigned char, int updateType) override
    {
        SAY("version answer: update type %d\n", updateType);
        return 1;
    }
    int CB_ValidateResult(int result, const char* text) override
    {
        // Result byte 0 is a refusal; its text is the reason.
        if (result == 0) {
            SAY("login refused: %s\n", text ? ToUtf8(text, 200).c_str() : "");
        } else if (m_nLogins++ == 0) {
            SAY("login accepted\n");
        } else {
            SAY("login accepted again: reconnected (reconnection %d)\n", ++reconnections);
        }
        if (result != 0) m_nGpsShown = 0;
        ReportLinkState();
        return 1;
    }
    void CB_EndConnectServer(int code) override
    {
        // 0 only says the socket connected; 1 and 2 end the start.
        if (code > 0) {
            endConnect = code;
            SetEvent(m_hWake);
        }
    }
    void CB_RecvDepartment2(CBaseDepartmentInfo* dep, int remaining) override
    {
        if (dep) {
            const tagDepartmentInfo& d = dep->m_stDepartmentInfo;
            SAY("department %d (parent %d): %s\n", d.nDepID, d.nParentID,
                ToUtf8(d.szName, sizeof d.szName).c_str());
        } else if (remaining <= 0) {
            SAY("no departments to download\n");
        }
        CheckAllLoaded(remaining);
    }
    void CB_RecvBusinfo2(CBaseBusInfo* bus, int remaining) override
    {
        if (bus) {
            const tagBusBasicInfo& b = bus->m_stBusBasicInfo;
            SAY("vehicle %d in department %d: %s / %s\n", b.nBusID, b.nDepartmentID,
                ToUtf8(b.szBusNumber, sizeof b.szBusNumber).c_str(),
                ToUtf8(b.szBusBrand, sizeof b.szBusBrand).c_str());
        } else if (remaining <= 0) {
            SAY("no vehicles to download\n");
        }
        CheckAllLoaded(remaining);
    }
    void CB_ReponseSearchCommand(int) override { SAY("gps subscription acknowledged\n"); }
    void CB_UpdateBusGpsData(CBaseBusInfo* bus, const unsigned char* terminalId, tagIDL_ExtendGPSPack* pack,
                             const unsigned char*, int) override
    {
        ++gpsCount;
        if (!pack || ++m_nGpsShown > kGpsLinesPerLogin) return;
        const tagGPSDataPack& p = pack->stGPSPack;
        char who[64];
        if (bus) {
            snprintf(who, sizeof who, "vehicle %d", bus->m_stBusBasicInfo.nBusID);
        } else {
            // A terminal the server streams but the fleet does not hold.
            char sim[SIM_TEXT_MAX + 1] = "";
            if (terminalId) SimIdToText(sim, terminalId);
            snprintf(who, sizeof who, "terminal %s (not in the fleet)", sim);
        }
        SAY("gps %s: lon %.6f lat %.6f speed %.1f km/h dir %.1f\n", who, p.nLongitude / 3600000.0,
            p.nLatitude / 3600000.0, p.nSpeed / 10.0, p.nDirection / 10.0);
    }
    void CB_BusOnOfflineChangeNotify(CBaseBusInfo* bus, int newState, int oldState) override
    {
        // The states are 1 on-line and 2 off-line, so compare, never test for non-zero.
        if (bus)
            SAY("vehicle %d: %s (was %s)\n", bus->m_stBusBasicInfo.nBusID, OnlineText(newState),
                OnlineText(oldState));
    }
    void CB_ConnectClose(int code) override
    {
        SAY("connection closed: %d\n", code);
        ReportLinkState();
    }

    HANDLE m_hWake;
    std::mutex m_linkMutex;
    int m_nShownLinkState = -1;
    std::atomic<int> m_nLogins{0};
    std::atomic<int> m_nGpsShown{0};
};

bool ParsePositive(const char* text, int* out)
{
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || v <= 0 || v > 3600000) return false;
    *out = (int)v;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Options come before the positional arguments.
    const char* regKey = nullptr;
    tagLoginInfoTimings timings = DefaultLoginInfoTimings();
    bool badOption = false;
    int first = 1;
    while (first + 1 < argc && strncmp(argv[first], "--", 2) == 0) {
        const char* name = argv[first];
        const char* value = argv[first + 1];
        int n = 0;
        if (strcmp(name, "--reg-key") == 0 && *value) {
            regKey = value;
        } else if (strcmp(name, "--connect-cycle-ms") == 0 && ParsePositive(value, &n)) {
            timings.dwConnectCycleMs = (DWORD)n;
        } else if (strcmp(name, "--scan-cycle-ms") == 0 && ParsePositive(value, &n)) {
            timings.dwScanCycleMs = (DWORD)n;
        } else if (strcmp(name, "--download-quiet-s") == 0 && ParsePositive(value, &n)) {
            timings.nDownloadQuietSec = n;
        } else {
            badOption = true;
            break;
        }
        first += 2;
    }
    char** args = argv + first;
    const int count = argc - first;
    if (badOption || count < 4) {
        fprintf(stderr, "usage: LinkDemo [--reg-key <key>] [--connect-cycle-ms <ms>] [--scan-cycle-ms <ms>]\n"
                        "                [--download-quiet-s <s>] <host> <port> <user> <password> [seconds]\n"
                        "       (password \"-\": from LINKDEMO_PASSWORD)\n");
        return 2;
    }
    if (regKey) CBaseLoginInfo::SetRegKeyPath(regKey);
    // Read by the session at its construction.
    CBaseLoginInfo::SetDefaultTimings(&timings);
    int seconds = count > 4 ? atoi(args[4]) : 20;
    std::string password = args[3];
    if (password == "-") {
        const char* fromEnvironment = getenv("LINKDEMO_PASSWORD");
        if (!fromEnvironment) {
            fprintf(stderr, "LinkDemo: password \"-\" but no LINKDEMO_PASSWORD in the environment\n");
            return 2;
        }
        password = fromEnvironment;
    }
    CDemoSession* s = new CDemoSession;
    s->AddRef();
    s->AddServerList("Demo", args[0], atoi(args[1]));
    s->SetUserInfo(args[2], password.c_str(), 0);
    SecureZeroMemory(&password[0], password.size());
    // As the shell: departments and vehicles but no menu rights, and the
    // session reconnects by itself (link supervision, heartbeat time-out).
    const unsigned char options[5] = {0, 1, 0, 0, 0};
    s->SetLoginGPSServerParam(options);
    s->SetAutoConnectFlag(1);
    s->StartConnectServer(nullptr, 0, false);

    DWORD start = GetTickCount();
    bool subscribed = false;
    while (GetTickCount() - start < (DWORD)seconds * 1000) {
        WaitForSingleObject(s->WakeEvent(), 100);
        s->ReportLinkState();
        if (s->endConnect > 0) {
            SAY("could not log in (%d)\n", (int)s->endConnect);
            break;
        }
        if (s->allLoaded && !subscribed) {
            int deps = 0, buses = 0;
            s->GetDepBusCount(&deps, &buses);
            SAY("all data loaded: %d departments, %d vehicles; subscribing to GPS\n", deps, buses);
            // Later logins of this session subscribe again by themselves.
            s->RequestSendGPSData();
            subscribed = true;
        }
    }
    int code = s->allLoaded ? 0 : 1;
    s->CloseAllThread_NetWork();
    SAY("gps packs received: %d, reconnections: %d\n", (int)s->gpsCount, (int)s->reconnections);
    s->Release();
    return code;
}
