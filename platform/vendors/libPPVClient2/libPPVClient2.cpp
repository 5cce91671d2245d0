// Stand-in of the Hikvision PPV client library: device connections, online
// state, recording search, downloads (with a progress the driver polls),
// playback and talk, driven by sim.ini.
#include <atomic>
#include <cstring>
#include <sstream>
#include <vector>

#include "HikPPVTypes.h"
#include "StreamTable.h"
#include "VendorSim.h"

using namespace vendorsim;

namespace {

// Start calls log themselves, consult sim.ini for a forced failure and then add a stream, whose
// own thread delivers blocks to the driver's callback; the matching stop call closes it. Downloads
// and playbacks share this table, so their handles never coincide. A download also publishes its
// progress in g_downloadPos, which the driver polls by the same handle. Connections are plain
// numbers with no state behind them.
StreamTable& Transfers() { static StreamTable t; return t; }
// Numbers its streams from 1 independently of Transfers(), so a talk and a download can carry the
// same handle and each stop must go to its own table.
StreamTable& Talks() { static StreamTable t; return t; }
std::mutex g_posLock;
// Written on the download's thread and read by the polling one. Stopping does not remove the
// entry, so the last progress stays readable.
std::map<int, int> g_downloadPos;   // guarded by g_posLock
std::atomic<int> g_nextHandle(10);

// Takes seconds since 1970 and yields local time; on a machine set to UTC, 86400 becomes 1970-1-2
// 0:00:00. A value that cannot be converted leaves the record all zero.
void ToPPV(long long t, PPVTime* p)
{
    __time64_t tt = t;
    struct tm lt;
    memset(p, 0, sizeof(*p));
    if (_localtime64_s(&lt, &tt) != 0)
        return;
    // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    p->nYear = lt.tm_year + 1900;
    p->nMonth = lt.tm_mon + 1;
    p->nDay = lt.tm_mday;
    p->byHour = (uint8_t)lt.tm_hour;
    p->byMinute = (uint8_t)lt.tm_min;
    p->bySecond = (uint8_t)lt.tm_sec;
}

}  // namespace

extern "C" {

int WINAPI PPVInitLib()
{
    Log("PPVInitLib");
    return 0;
}

int WINAPI PPVConnectDeviceByACS(const char* code, PPVServer server, fPPVMessage cb, int zero,
                                 int* pOne)
{
    Log("PPVConnectDeviceByACS %s %s %u %s %d", code, server.szServer, server.wPort,
        server.szUser, *pOne);
    // [values] password=<text>: any other password is refused.
    std::string want = Str("values", "password");
    // The record is this call's own copy, so ending the text here does not touch the caller's, and
    // the comparison below cannot run past the field.
    server.szPassword[sizeof(server.szPassword) - 1] = 0;
    if (Fails("PPVConnectDeviceByACS") || (!want.empty() && want != server.szPassword))
        return -1;
    // The first connection gets 10, and the atomic increment keeps numbers distinct across
    // threads.
    return g_nextHandle++;
}

int WINAPI PPVDisConnectDevice(int handle)
{
    Log("PPVDisConnectDevice %d", handle);
    return 0;
}

int WINAPI PPVGetDeviceInfoOnServer(const char* code, PPVServer server, PPVDeviceState* state)
{
    Log("PPVGetDeviceInfoOnServer %s", code);
    if (Fails("PPVGetDeviceInfoOnServer"))
        return -1;
    state->wOnline = (uint16_t)Int("online", 0);
    strncpy(state->szFirmware, Str("values", "firmware", "V5.1").c_str(), 127);
    strncpy(state->szProtocol, Str("values", "protocol", "P2").c_str(), 127);
    state->nOnlineSeconds = Int64("online_seconds", 3600);
    return 0;
}

// [values] files=name,begin,end,size,type;...
int WINAPI PPVFindFile(int conn, int channel, int type, PPVTime begin, PPVTime end,
                       PPVSearchEntry* entries, int* count)
{
    Log("PPVFindFile %d %d %d %d-%d-%d %d:%d:%d", conn, channel, type, begin.nYear, begin.nMonth,
        begin.nDay, begin.byHour, begin.byMinute, begin.bySecond);
    if (Fails("PPVFindFile"))
        return -1;
    // Read before it is overwritten below: on entry it is the capacity of entries, and items
    // beyond it are dropped.
    int room = *count;
    int n = 0;
    // The channel, type and time range are only logged; they do not filter the configured list.
    std::stringstream all(Str("values", "files"));
    std::string item;
    while (std::getline(all, item, ';') && n < room) {
        char name[100] = {0};
        long long b = 0, e = 0;
        int size = 0, rtype = 0;
        // All five fields must parse. "a,0,60,500,2" is taken, while "a,0,60" is skipped without
        // using up an entry.
        if (sscanf(item.c_str(), "%99[^,],%lld,%lld,%d,%d", name, &b, &e, &size, &rtype) != 5)
            continue;
        PPVSearchEntry& out = entries[n++];
        strncpy(out.szName, name, 99);
        ToPPV(b, &out.begin);
        ToPPV(e, &out.end);
        out.nFileSize = size;
        out.nRecordType = rtype;
    }
    *count = n;
    return 0;
}

int WINAPI PPVStartDownloadThroughACS(const char* code, int channel, char* name, int size, int one,
                                      int zero, PPVServer server, fPPVDownload cb, void* user)
{
    Log("PPVStartDownloadThroughACS %s %d %s %d", code, channel, name, size);
    if (Fails("PPVStartDownloadThroughACS"))
        return -1;
    // [values] download_steps=p1,p2,...: the progress reported after each
    // block; with download_hold=1 the last one repeats until the stop.
    std::vector<int> steps;
    std::stringstream all(Str("values", "download_steps", "50,100"));
    std::string item;
    while (std::getline(all, item, ','))
        steps.push_back(atoi(item.c_str()));
    const bool hold = Int("download_hold", 0) != 0;
    // The stream's thread starts inside Add, so the first callback can arrive before the driver
    // has received the handle.
    return Transfers().Add(
        [cb, user, steps, hold](int seq, int i) {
            // With steps 50,100, blocks 0 and 1 report 50 and 100, and the third round ends the
            // stream without a callback. With hold it goes on reporting 100. The empty check also
            // protects steps.back().
            if (steps.empty() || (i >= (int)steps.size() && !hold))
                return false;
            {
                // Progress is stored before the callback, so a poll from inside it sees this
                // block's value; the guard must be gone by then, because that poll takes the same
                // lock.
                std::lock_guard<std::mutex> guard(g_posLock);
                g_downloadPos[seq] = i < (int)steps.size() ? steps[i] : steps.back();
            }
            cb(seq, "PPVDATA", 7, user);
            return true;
        },
        5);
}

int WINAPI PPVGetDownloadPosThroughACS(int handle)
{
    std::lock_guard<std::mutex> hold(g_posLock);
    // A handle without progress yet reads as 0.
    return g_downloadPos[handle];
}

int WINAPI PPVStopDownloadThroughACS(int handle)
{
    Log("PPVStopDownloadThroughACS %d", handle);
    // A refused stop leaves the transfer delivering.
    if (Fails("PPVStopDownloadThroughACS"))
        return -1;
    // From another thread this waits for a running callback to return, so the caller must not hold
    // a lock that callback needs. From within the callback it only flags the stop. An unknown
    // handle still counts as success.
    Transfers().Close(handle);
    return 0;
}

int WINAPI PPVPlayBackByFileNameStart(int conn, int channel, const char* name, int size,
                                      PPVServer server, fPPVPlayback cb, void* user,
                                      fPPVPlaybackEnd end, int zero)
{
    Log("PPVPlayBackByFileNameStart %d %d %s %d", conn, channel, name, size);
    if (Fails("PPVPlayBackByFileNameStart"))
        return -1;
    // [values] playback_blocks=<n>: the blocks after the header (20).
    const int blocks = Int("playback_blocks", 20);
    return Transfers().Add(
        [cb, user, blocks](int seq, int i) {
            cb(seq, i == 0 ? 0 : 1, i == 0 ? "PPVHEAD" : "PPVPLAY", 7, user, 0, 0, 0, 0);
            // Block 0 is the header, so 20 blocks make 21 callbacks, the last at i = 20; a setting
            // of 0 sends the header alone.
            return i < blocks;
        },
        5);
}

int WINAPI PPVPlayBackControl(int handle, int code, int value, int* out)
{
    Log("PPVPlayBackControl %d %d %d", handle, code, value);
    return Fails("PPVPlayBackControl") ? -1 : 0;
}

int WINAPI PPVPlayBackStop(int handle)
{
    Log("PPVPlayBackStop %d", handle);
    if (Fails("PPVPlayBackStop"))
        return -1;
    Transfers().Close(handle);
    return 0;
}

int WINAPI PPVVoiceTalkStart(const char* code, int channel, int zero, PPVServer server,
                             fPPVDeviceAudio cb, void* user)
{
    Log("PPVVoiceTalkStart %s %d", code, channel);
    if (Fails("PPVVoiceTalkStart"))
        return -1;
    // The device's audio comes every 20 ms until the talk is stopped.
    return Talks().Add(
        [cb](int seq, int) {
            // This callback type has no user argument, so the driver's pointer is not captured.
            cb(seq, "PPVAUDIO", 8, 0, 1);
            return true;
        },
        20);
}

int WINAPI PPVVoiceTalkStop(int handle)
{
    Log("PPVVoiceTalkStop %d", handle);
    if (Fails("PPVVoiceTalkStop"))
        return -1;
    Talks().Close(handle);
    return 0;
}

int WINAPI PPVVoiceTalkInputData(int handle, const char* data, int len, int one)
{
    Log("PPVVoiceTalkInputData %d %d", handle, len);
    return 0;
}

// Bound by the driver but never called.
int WINAPI PPVFiniLib() { return 0; }

}  // extern "C"
