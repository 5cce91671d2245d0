// Stand-in of the Hikvision stream-server client: live streams over TCP
// (a header block of type 1, then data blocks of type 0).
#include <cstdio>

#include "HikPPVTypes.h"
#include "StreamTable.h"
#include "VendorSim.h"

using namespace vendorsim;

namespace {
StreamTable& Live() { static StreamTable t; return t; }
}

extern "C" {

int WINAPI InitRSMClientLib()
{
    Log("InitRSMClientLib");
    return 0;
}

int WINAPI PlayRSMAVStreamByTCP(const char* server, int port, int zero, PPVStreamRequest* req,
                                fPPVLive cb, void* user)
{
    Log("PlayRSMAVStreamByTCP %s %d %s %d %d", server, port, req->szDeviceCode, req->nChannel,
        req->nStreamType);
    if (Fails("PlayRSMAVStreamByTCP"))
        return -1;
    return Live().Add(
        [cb, user](int seq, int i) {
            char block[32];
            if (i == 0) {
                cb(seq, user, 1, "RSMHEAD", 7);
            } else {
                int len = snprintf(block, sizeof(block), "RSMDATA%06d", i);
                cb(seq, user, 0, block, len);
            }
            return true;
        },
        10);
}

int WINAPI StopRSMAVStreamByTCP(int handle)
{
    Log("StopRSMAVStreamByTCP %d", handle);
    // A refused stop leaves the stream delivering, as the server may.
    if (Fails("StopRSMAVStreamByTCP"))
        return -1;
    Live().Close(handle);
    return 0;
}

// Bound by the driver but never called.
int WINAPI FiniRSMClientLib() { return 0; }

}  // extern "C"
