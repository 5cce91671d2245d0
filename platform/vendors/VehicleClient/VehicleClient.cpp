// Stand-in of the Hikvision vehicle-client library: client units, online
// states, live streams (header block, then data), recording lists and
// transfers (downloads and playback), driven by sim.ini.
#include <cstring>
#include <sstream>

#include "HikVehicleTypes.h"
#include "StreamTable.h"
#include "VendorSim.h"

using namespace vendorsim;

namespace {

// Answers the vehicle-client calls from sim.ini settings; the only state kept here is one table of
// running streams. Live views and file transfers both go into that table, and the number Add
// returns is the handle the stop calls pass to Close. Data reaches the caller through the callback
// given at the start. The unit number is a configured value that ties no stream to a unit. Search
// results bypass the table: they are a heap list the caller hands back to Vehicle_FreeFileList.
StreamTable& Streams() { static StreamTable t; return t; }

// Takes the first item whose text before its first colon equals the code: with A1:1,B2:0 the code
// A1 gives 1, and an unlisted code gives 0. Items without a colon are skipped, and atoi turns a
// state that is no number into 0.
int StateOf(const char* code)
{
    std::stringstream all(Str("values", "online"));
    std::string item;
    while (std::getline(all, item, ',')) {
        size_t colon = item.find(':');
        if (colon != std::string::npos && item.substr(0, colon) == code)
            return atoi(item.c_str() + colon + 1);
    }
    return 0;
}

}  // namespace

extern "C" {

int WINAPI Vehicle_ClientInit()
{
    Log("Vehicle_ClientInit");
    return 0;
}

int WINAPI Vehicle_CreateCU(const char* id, const char* password)
{
    Log("Vehicle_CreateCU %s %s", id, password);
    // [values] cu_password=<text>: a unit with any other password is refused.
    std::string want = Str("values", "cu_password");
    // An empty setting switches the password check off, which leaves the forced failure as the
    // only refusal.
    if (Fails("Vehicle_CreateCU") || (!want.empty() && want != password))
        return -1;
    return Int("cu_handle", 5);
}

int WINAPI Vehicle_QueryLB(int cu, const char* server, int port, char* text, int* value)
{
    Log("Vehicle_QueryLB %d %s %d", cu, server, port);
    if (Fails("Vehicle_QueryLB"))
        return -1;
    // The caller's buffer must hold 256 bytes; longer text is cut and still terminated. A refusal
    // leaves text and value untouched.
    snprintf(text, 256, "lb:%s:%d", server, port);
    *value = 7;
    return 0;
}

int WINAPI Vehicle_Register(int cu, const char* text, int value)
{
    Log("Vehicle_Register %d %s %d", cu, text, value);
    return Fails("Vehicle_Register") ? -1 : 0;
}

int WINAPI Vehicle_UnRegister(int cu)
{
    Log("Vehicle_UnRegister %d", cu);
    return Fails("Vehicle_UnRegister") ? -1 : 0;
}

int WINAPI Vehicle_GetDeviceInfo(int cu, const char* code, HKOldDeviceInfo* info)
{
    if (Fails("Vehicle_GetDeviceInfo"))
        return -1;
    strncpy(info->szName, Str("values", "device_name", "MDVR").c_str(), 31);
    strncpy(info->szVersion, Str("values", "device_version", "V2.0").c_str(), 31);
    info->nNetState = Int("net_state", 1);
    return 0;
}

int WINAPI Vehicle_OnlineQuery(int cu, const char* code, int* state)
{
    Log("Vehicle_OnlineQuery %d %s", cu, code);
    if (Fails("Vehicle_OnlineQuery"))
        return -1;
    *state = StateOf(code);
    return 0;
}

int WINAPI Vehicle_StartStream(int cu, const char* code, int channel, int streamType, int a, int b,
                               fHKOldLiveCallback cb, void* user)
{
    Log("Vehicle_StartStream %d %s %d %d %d %d", cu, code, channel, streamType, a, b);
    if (Fails("Vehicle_StartStream"))
        return -1;
    // The step returns true each time, so a live stream runs until its handle is closed; cb and
    // user must stay valid until then.
    return Streams().Add(
        [cb, user](int seq, int i) {
            char block[32];
            // Step 0 sends the six header bytes as type 0. Later steps send type 1, for example
            // HKDATA000001 with length 12 at step 1, the terminator not counted.
            if (i == 0) {
                cb(user, seq, 0, "HKHEAD", 6);
            } else {
                int len = snprintf(block, sizeof(block), "HKDATA%06d", i);
                cb(user, seq, 1, block, len);
            }
            return true;
        },
        10);
}

int WINAPI Vehicle_StopStream(int cu, int handle)
{
    Log("Vehicle_StopStream %d %d", cu, handle);
    // A refusal returns before Close, so the stream keeps delivering.
    if (Fails("Vehicle_StopStream"))
        return -1;
    return Streams().Close(handle) ? 0 : -1;
}

int WINAPI Vehicle_GetH264Header(int cu, int handle, char* buf, int* len)
{
    if (Fails("Vehicle_GetH264Header"))
        return -1;
    // These are the bytes of the live stream's first block, copied without a terminator, so the
    // caller must go by len.
    memcpy(buf, "HKHEAD", 6);
    *len = 6;
    return 0;
}

HKOldFileNode* WINAPI Vehicle_SearchFile(int cu, const char* code, int channel, int type,
                                         HKOldSearchTime begin, HKOldSearchTime end)
{
    Log("Vehicle_SearchFile %d %s %d %d %04d%02d%02d%02d%02d%02d %04d%02d%02d%02d%02d%02d", cu,
        code, channel, type, begin.wYear, begin.byMonth, begin.byDay, begin.byHour,
        begin.byMinute, begin.bySecond, end.wYear, end.byMonth, end.byDay, end.byHour,
        end.byMinute, end.bySecond);
    if (Fails("Vehicle_SearchFile"))
        return nullptr;
    HKOldFileNode* head = nullptr;
    // tail points at the link to fill next, first head and then the last node's pNext, so names
    // keep their configured order. The time range is only logged and filters nothing. With no
    // names head stays null, the same answer as a refusal.
    HKOldFileNode** tail = &head;
    std::stringstream all(Str("values", "files"));
    std::string name;
    while (std::getline(all, name, ';')) {
        HKOldFileNode* node = new HKOldFileNode;
        // Zeroing makes each new node the end of the list and terminates its name, since strncpy
        // copies at most 127 of the 128 bytes.
        memset(node, 0, sizeof(*node));
        strncpy(node->szName, name.c_str(), sizeof(node->szName) - 1);
        *tail = node;
        tail = &node->pNext;
    }
    return head;
}

void WINAPI Vehicle_FreeFileList(HKOldFileNode* head)
{
    while (head) {
        // The link must be read before its node is deleted. A null head is simply an empty list.
        HKOldFileNode* next = head->pNext;
        delete head;
        head = next;
    }
}

int WINAPI Vehicle_DownloadFileEx(int cu, const char* code, const char* name, const char* local,
                                  int flag, fHKOldTransferCallback cb, void* user)
{
    Log("Vehicle_DownloadFileEx %d %s %s [%s] %d", cu, code, name, local, flag);
    if (Fails("Vehicle_DownloadFileEx"))
        return -1;
    unsigned total = (unsigned)Int("file_bytes", 4096);
    bool stall = Int("transfer_stall", 0) != 0;
    // The data goes to the callback only; the local name is logged and no file is written.
    return Streams().Add(
        [cb, user, total, stall](int seq, int i) {
            unsigned done = (unsigned)i * 1024;
            // With 4096 bytes, steps 0 to 3 deliver and step 4 ends the stream without a call.
            // With the stall setting the calls stop at half, after 2048 bytes.
            if (done >= total || (stall && done >= total / 2))
                return !(done >= total);
            char block[1024];
            memset(block, 'V', sizeof(block));
            // The last block may be short: 2500 bytes go out as 1024, 1024 and 452, with done
            // reported as 1024, 2048 and 2500.
            unsigned len = total - done < 1024 ? total - done : 1024;
            cb(user, seq, i == 0 ? 0 : 1, block, (int)len, total, done + len);
            return true;
        },
        2);
}

int WINAPI Vehicle_StopDownloadFile(int cu, int handle)
{
    Log("Vehicle_StopDownloadFile %d %d", cu, handle);
    if (Fails("Vehicle_StopDownloadFile"))
        return -1;
    return Streams().Close(handle) ? 0 : -1;
}

// Entry points the driver binds but never calls: shutdown calls succeed,
// the others refuse.
int WINAPI Vehicle_ClientFini() { return 0; }
int WINAPI Vehicle_SetDevLoginParam(int cu, const char* code, const char* user, const char* password)
{
    return -1;
}
int WINAPI Vehicle_SetNotifyCBF(int cu, void* cb, void* user) { return -1; }
int WINAPI Vehicle_SetManulRecord(int cu, const char* code, int channel, int start) { return -1; }
int WINAPI Vehicle_DownloadFile(int cu, const char* code, const char* name, const char* local) { return -1; }
int WINAPI Vehicle_GetDownloadStatus(int cu, int handle, int* status) { return -1; }
int WINAPI Vehicle_PictureSnatch(int cu, const char* code, int channel, const char* file) { return -1; }
int WINAPI Vehicle_SetOSD(int cu, const char* code, int channel, const char* text) { return -1; }
// There is nothing to release, because Vehicle_CreateCU allocates nothing; running streams are not
// closed here.
int WINAPI Vehicle_DestroyCU(int cu) { return 0; }

}  // extern "C"
