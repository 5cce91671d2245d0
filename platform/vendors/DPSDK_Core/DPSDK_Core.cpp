// Stand-in of the Dahua platform SDK's core library: login, the device-group
// XML (file "dgroup.xml" beside the library), online states, live streams,
// record queries and record downloads, driven by sim.ini.
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "DahuaSdkTypes.h"
#include "StreamTable.h"
#include "VendorSim.h"

using namespace vendorsim;

namespace {

StreamTable& Live() { static StreamTable t; return t; }
StreamTable& Downloads() { static StreamTable t; return t; }

// [values] records.<camera id>=index,source,begin,end,sizeKB;... per camera
// (channel of a device), else records=... for every camera.
std::vector<DHRecordEntry> Records(const char* camera = nullptr)
{
    std::vector<DHRecordEntry> out;
    std::string list;
    if (camera && *camera)
        list = Str("values", (std::string("records.") + camera).c_str());
    if (list.empty())
        list = Str("values", "records");
    std::stringstream all(list);
    std::string item;
    while (std::getline(all, item, ';')) {
        DHRecordEntry e;
        memset(&e, 0, sizeof(e));
        long long b = 0, en = 0, kb = 0;
        if (sscanf(item.c_str(), "%d,%d,%lld,%lld,%lld", &e.nFileIndex, &e.nSource, &b, &en,
                   &kb) == 5) {
            e.tBegin = b;
            e.tEnd = en;
            e.nSizeKB = kb;
            out.push_back(e);
        }
    }
    return out;
}

// [values] devices=code:status,...
std::vector<std::pair<std::string, int>> Devices()
{
    std::vector<std::pair<std::string, int>> out;
    std::stringstream all(Str("values", "devices"));
    std::string item;
    while (std::getline(all, item, ',')) {
        size_t colon = item.find(':');
        if (colon != std::string::npos)
            out.push_back({item.substr(0, colon), atoi(item.c_str() + colon + 1)});
    }
    return out;
}

// Delivers bytes blocks of 1024 bytes; with download_stall set (or the file
// index listed in stall_files=i,j,...) it stops delivering halfway and waits
// to be closed.
int StartDownload(int64_t bytes, fDHStreamCallback cb, void* user, int fileIndex = -1)
{
    bool stall = Int("download_stall", 0) != 0;
    std::stringstream list(Str("values", "stall_files"));
    std::string item;
    while (std::getline(list, item, ','))
        stall = stall || (!item.empty() && atoi(item.c_str()) == fileIndex);
    return Downloads().Add(
        [bytes, cb, user, stall](int seq, int i) {
            int64_t sent = (int64_t)i * 1024;
            if (stall && sent >= bytes / 2)
                return true;
            if (sent >= bytes) {
                cb(seq, nullptr, 0, user);
                return false;
            }
            char block[1024];
            memset(block, 'D', sizeof(block));
            int len = (int)(bytes - sent < 1024 ? bytes - sent : 1024);
            cb(seq, block, len, user);
            return true;
        },
        2);
}

// The platform serves one session: the login, device-list and online calls
// of one client must not overlap. [values] call_delay_ms=<n> makes each of
// them take that long (slow success); an overlap is logged as
// "DPSDK_OVERLAP <entry>".
class SessionCall
{
public:
    explicit SessionCall(const char* name)
    {
        if (InterlockedIncrement(&Busy()) > 1)
            Log("DPSDK_OVERLAP %s", name);
        int delay = Int("call_delay_ms", 0);
        if (delay > 0)
            Sleep((DWORD)delay);
    }
    ~SessionCall() { InterlockedDecrement(&Busy()); }

private:
    static volatile LONG& Busy()
    {
        static volatile LONG busy = 0;
        return busy;
    }
};

std::mutex& QueryLock()
{
    static std::mutex m;
    return m;
}

// The recordings the last record query of each camera found (QueryLock).
std::map<std::string, std::vector<DHRecordEntry>>& LastQuery()
{
    static std::map<std::string, std::vector<DHRecordEntry>> last;
    return last;
}

// The platform session: calls that need a login are refused (and logged as
// "DPSDK_REFUSED <entry>") until DPSDK_Login succeeds and after DPSDK_Logout.
volatile LONG g_loggedIn = 0;

bool Refused(const char* name)
{
    if (InterlockedCompareExchange(&g_loggedIn, 0, 0))
        return false;
    Log("DPSDK_REFUSED %s", name);
    return true;
}

}  // namespace

extern "C" {

int WINAPI DPSDK_Create(int type, int* pHandle)
{
    Log("DPSDK_Create %d", type);
    if (Fails("DPSDK_Create"))
        return -1;
    *pHandle = 1;
    return 0;
}

int WINAPI DPSDK_Login(int h, DHLoginInfo* info, int timeout)
{
    Log("DPSDK_Login %s %d %s %d", info->szServer, info->nPort, info->szUser, info->nProtocol);
    SessionCall call("DPSDK_Login");
    if (Fails("DPSDK_Login"))
        return 1;
    // [values] password=<text>: any other password is refused.
    std::string want = Str("values", "password");
    if (!want.empty() && want != info->szPassword)
        return 1;
    InterlockedExchange(&g_loggedIn, 1);
    return 0;
}

int WINAPI DPSDK_LoadDGroupInfo(int h, int* pLen, int timeout)
{
    Log("DPSDK_LoadDGroupInfo");
    SessionCall call("DPSDK_LoadDGroupInfo");
    if (Fails("DPSDK_LoadDGroupInfo") || Refused("DPSDK_LoadDGroupInfo"))
        return 1;
    *pLen = (int)ReadFile(Folder() + L"dgroup.xml").size();
    return 0;
}

int WINAPI DPSDK_GetDGroupStr(int h, char* buf, int len, int timeout)
{
    Log("DPSDK_GetDGroupStr %d", len);
    SessionCall call("DPSDK_GetDGroupStr");
    if (Fails("DPSDK_GetDGroupStr") || Refused("DPSDK_GetDGroupStr"))
        return 1;
    std::string text = ReadFile(Folder() + L"dgroup.xml");
    size_t n = text.size() < (size_t)len ? text.size() : (size_t)len;
    memcpy(buf, text.data(), n);
    return 0;
}

int WINAPI DPSDK_Logout(int h, int timeout)
{
    Log("DPSDK_Logout");
    if (Fails("DPSDK_Logout"))
        return 1;
    InterlockedExchange(&g_loggedIn, 0);
    // The session's streams and downloads end with it, those whose close was
    // refused among them: none of their callbacks comes after this returns.
    const int live = Live().CloseAll();
    const int downloads = Downloads().CloseAll();
    Log("DPSDK_Logout ended %d live streams and %d downloads", live, downloads);
    return 0;
}

int WINAPI DPSDK_GetDGroupCount(int h, DHGroupCount* rec)
{
    Log("DPSDK_GetDGroupCount %s", rec->szCoding);
    SessionCall call("DPSDK_GetDGroupCount");
    if (Fails("DPSDK_GetDGroupCount") || Refused("DPSDK_GetDGroupCount"))
        return 1;
    rec->nGroupCount = 1;
    rec->nDeviceCount = (int)Devices().size();
    return 0;
}

int WINAPI DPSDK_GetDGroupInfo(int h, DHGroupInfo* rec)
{
    SessionCall call("DPSDK_GetDGroupInfo");
    if (Fails("DPSDK_GetDGroupInfo") || Refused("DPSDK_GetDGroupInfo"))
        return 1;
    auto devices = Devices();
    for (int i = 0; i < rec->nDeviceCount && i < (int)devices.size(); ++i) {
        strncpy(rec->pDevices[i].szDeviceId, devices[i].first.c_str(), 63);
        rec->pDevices[i].nStatus = devices[i].second;
    }
    return 0;
}

int WINAPI DPSDK_GetRealStream(int h, int* pSeq, DHRealStreamRequest* req, fDHStreamCallback cb,
                               void* user, int timeout)
{
    Log("DPSDK_GetRealStream %s %d", req->szCameraId, req->nStreamType);
    if (Fails("DPSDK_GetRealStream") || Refused("DPSDK_GetRealStream"))
        return 1;
    std::string camera = req->szCameraId;
    // [values] live_drop_after=<n>: the stream breaks off after n blocks
    // (a mid-stream drop: no more data, no notice).
    int dropAfter = Int("live_drop_after", 0);
    // [values] live_log_every=<n>: a line "DPSDK_LiveBlock <seq> <i>" every n
    // blocks, so a test sees the callback still being called.
    int logEvery = Int("live_log_every", 0);
    *pSeq = Live().Add(
        [cb, user, camera, dropAfter, logEvery](int seq, int i) {
            if (dropAfter > 0 && i >= dropAfter) {
                Log("DPSDK_StreamDropped %d", seq);
                return false;
            }
            if (logEvery > 0 && i % logEvery == 0)
                Log("DPSDK_LiveBlock %d %d", seq, i);
            // The player paints each block's text: frame counter and camera.
            char block[128];
            int len = snprintf(block, sizeof(block), "DHLIVE%06d %.63s", i, camera.c_str());
            cb(seq, block, len, user);
            return true;
        },
        10);
    return 0;
}

int WINAPI DPSDK_CloseRealStreamBySeq(int h, int seq, int timeout)
{
    Log("DPSDK_CloseRealStreamBySeq %d", seq);
    // A refused close leaves the stream running: its callback goes on being
    // called, as a real platform's does.
    if (Fails("DPSDK_CloseRealStreamBySeq"))
        return 1;
    return Live().Close(seq) ? 0 : 1;
}

int WINAPI DPSDK_QueryRecord(int h, DHRecordRequest* q, int* pCount, int timeout)
{
    Log("DPSDK_QueryRecord %s %d %d %lld %lld", q->szCameraId, q->nValue1, q->nValue2,
        (long long)q->tBegin, (long long)q->tEnd);
    if (Fails("DPSDK_QueryRecord") || Refused("DPSDK_QueryRecord"))
        return 1;
    // Only the recordings that overlap the asked range (one day, as a rule);
    // the info call that follows for the camera answers the same ones.
    std::vector<DHRecordEntry> hits;
    for (const DHRecordEntry& e : Records(q->szCameraId)) {
        if (e.tEnd >= q->tBegin && e.tBegin <= q->tEnd)
            hits.push_back(e);
    }
    {
        std::lock_guard<std::mutex> hold(QueryLock());
        LastQuery()[q->szCameraId] = hits;
    }
    *pCount = (int)hits.size();
    return 0;
}

int WINAPI DPSDK_GetRecordInfo(int h, DHRecordInfoRequest* req)
{
    if (Fails("DPSDK_GetRecordInfo") || Refused("DPSDK_GetRecordInfo"))
        return 1;
    std::vector<DHRecordEntry> records;
    {
        std::lock_guard<std::mutex> hold(QueryLock());
        records = LastQuery()[req->szCameraId];
    }
    int n = 0;
    for (; n < req->nCount && n < (int)records.size(); ++n)
        req->pEntries[n] = records[n];
    req->nFilled = n;
    return 0;
}

int WINAPI DPSDK_GetRecordStreamByFile(int h, int* pSeq, DHRecordRequest* req,
                                       fDHStreamCallback cb, void* user, int timeout)
{
    Log("DPSDK_GetRecordStreamByFile %s %d %d", req->szCameraId, req->nValue1, req->nValue2);
    if (Fails("DPSDK_GetRecordStreamByFile") || Refused("DPSDK_GetRecordStreamByFile"))
        return 1;
    int64_t bytes = 0;
    for (const DHRecordEntry& e : Records(req->szCameraId)) {
        if (e.nFileIndex == req->nValue2)
            bytes = e.nSizeKB * 1024;
    }
    *pSeq = StartDownload(bytes, cb, user, req->nValue2);
    return 0;
}

int WINAPI DPSDK_GetRecordStreamByTime(int h, int* pSeq, DHRecordRequest* req,
                                       fDHStreamCallback cb, void* user, int timeout)
{
    Log("DPSDK_GetRecordStreamByTime %s %lld %lld", req->szCameraId, (long long)req->tBegin,
        (long long)req->tEnd);
    if (Fails("DPSDK_GetRecordStreamByTime") || Refused("DPSDK_GetRecordStreamByTime"))
        return 1;
    *pSeq = StartDownload(Int64("time_download_bytes", 4096), cb, user);
    return 0;
}

int WINAPI DPSDK_CloseRecordStreamBySeq(int h, int seq, int timeout)
{
    Log("DPSDK_CloseRecordStreamBySeq %d", seq);
    if (Fails("DPSDK_CloseRecordStreamBySeq"))
        return 1;
    return Downloads().Close(seq) ? 0 : 1;
}

}  // extern "C"
