// Records and settings of the login session that do not belong to a single
// other object: server list entries, the login mode parameters and the
// session's cycle periods.
#pragma once
#include <windows.h>

#include "CorbiskDef.h"

#pragma pack(push, 1)

// One entry of the session's server list (AddServerList).
struct tagServerInfo
{
    char szName[100];   // display name
    char szHost[100];   // host name or dotted address
    int nPort;          // TCP port
};

// Login mode parameters; mode 1 logs in through the intranet library first.
struct tagERPParamInfo
{
    int nMode;
    char szServiceAddr[300];
    char szMainAccount[50];
    char szMainPassword[50];
};

#pragma pack(pop)

static_assert(sizeof(tagServerInfo) == 204, "tagServerInfo is copied whole by callers");
static_assert(sizeof(tagERPParamInfo) == 404, "tagERPParamInfo is copied whole by callers");

// Cycle periods and shut-down waits of the session's threads. The defaults are
// the real values; tests shorten them so they need not wait real minutes.
struct tagLoginInfoTimings
{
    DWORD dwConnectCycleMs;      // connection thread cycle
    DWORD dwScanCycleMs;         // on/off-line scan thread cycle
    int nRetryQuietSec;          // no retry while the last data is younger than this
    DWORD dwConnectThreadWaitMs; // shut-down wait before we log and keep waiting
    DWORD dwScanThreadWaitMs;
    DWORD dwSendBoundMs;         // longest wait of one frame's send before the link is given up
    int nDownloadQuietSec;       // logged in: no download request (nor reconnect during one) while the last data is younger
};

inline tagLoginInfoTimings DefaultLoginInfoTimings()
{
    tagLoginInfoTimings t;
    t.dwConnectCycleMs = 3000;
    t.dwScanCycleMs = 2000;
    t.nRetryQuietSec = 6;
    t.dwConnectThreadWaitMs = 2000;
    t.dwScanThreadWaitMs = 10000;
    t.dwSendBoundMs = 10000;
    t.nDownloadQuietSec = 7;
    return t;
}

// One open company iteration (CPY_StartGet). The position is an index into
// the company list, so companies appended during a walk are still reached;
// the generation tells whether the list was rebuilt since the handle opened.
struct tagSearchListBaseDepartment
{
    int nHandle;
    size_t nPos;
    unsigned int nGeneration;
};

// Where the on/off-line scan goes on in the vehicle map by id. A key, not an
// iterator, so that the download may add vehicles and a full start may empty
// the map between passes.
struct tagBusScanCursor
{
    bool bAtEnd;          // true: the next pass starts at the beginning
    __int64 nNextID;      // first vehicle id the next pass looks at
};
