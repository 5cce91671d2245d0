// Records and entry-point types of the Dahua platform SDK (DPSDK_Core,
// DPSDK_Ext, dhplay) as the video driver passes them. Shared by the driver
// and the stand-in libraries, so both sides read one layout.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// The strings are read as C strings up to their terminator, so fill them with room for the closing
// zero.
struct DHLoginInfo                  // 184 bytes
{
    char szServer[46];
    // Packing is 1, so the compiler adds no gaps: 46 + 2 bytes put nPort at 48, and dropping this
    // pad would shift each later field.
    char pad0[2];
    int32_t nPort;
    char szUser[64];
    char szPassword[64];
    int32_t nProtocol;              // always 2
};

struct DHRealStreamRequest          // 80 bytes
{
    char szCameraId[64];
    int32_t pad0;
    int32_t nStreamType;            // 1 main, 2 sub
    int32_t nMediaType;             // 1
    int32_t nTransType;             // 1
};

// One shape for record queries, playback and download requests (96 bytes):
// the two ints at 68 and 72 carry what each request needs.
struct DHRecordRequest
{
    // Keys the query result: DPSDK_GetRecordInfo finds its entries under the same id that
    // DPSDK_QueryRecord was given.
    char szCameraId[64];
    int32_t pad0;
    int32_t nValue1;                // query: record source; others: 1 playback, 2 download
    // For a download by file this is the nFileIndex of an entry from an earlier query; an index
    // that matches no entry gives a download of zero bytes.
    int32_t nValue2;                // query: record type; file index or record source
    int32_t pad1;
    // Both ends are whole seconds and count as inside the range: a recording from 100 to 200 is
    // still found by a query from 200 to 300.
    int64_t tBegin;
    int64_t tEnd;
};

struct DHRecordEntry                // 40 bytes, filled by the platform
{
    int32_t nFileIndex;
    int32_t pad0;
    int32_t nSource;
    int32_t pad1;
    int64_t tBegin;
    int64_t tEnd;
    // Multiplied by 1024 to get the download length, so 3 here means 3072 bytes, delivered as
    // three 1024-byte blocks and then a closing callback with null data and length 0.
    int64_t nSizeKB;
};

// Send this after DPSDK_QueryRecord for the same camera, since the answer comes from that camera's
// last query and not from a new search.
struct DHRecordInfoRequest          // 80 bytes
{
    char szCameraId[64];
    int32_t pad0;
    // Also the capacity of pEntries: filling stops at the smaller of this and the number found, so
    // it must not exceed what the caller allocated.
    int32_t nCount;                 // from the query
    int32_t nFilled;                // written by the platform
    // Array owned by the caller; only its first nFilled entries are valid after the call.
    DHRecordEntry* pEntries;
};

struct DHTalkRequest                // 84 bytes
{
    char szCameraId[64];
    int32_t nTalkType;              // 2
    int32_t nAudioType;             // 2
    int32_t nBits;                  // 16
    int32_t nSampleRate;            // 8000
    int32_t nTransType;             // 1
};

struct DHGroupCount                 // 136 bytes
{
    char szCoding[128];
    int32_t nGroupCount;
    int32_t nDeviceCount;
};

// Opaque bytes; the size matters because it is the stride of the pGroups array.
struct DHGroupEntry { char raw[384]; };

struct DHDeviceEntry                // 512 bytes, filled by the platform
{
    char pad0[64];
    // At most 63 characters are copied in, so zero the array beforehand to be sure that a long id
    // ends in a terminator.
    char szDeviceId[64];
    char pad1[376];
    int32_t nStatus;                // 1 online
    int32_t pad2;
};

struct DHGroupInfo                  // 144 bytes
{
    char szCoding[128];
    int32_t nGroupCount;
    DHGroupEntry* pGroups;
    // Set by the caller to the length of pDevices, normally from DHGroupCount; if fewer devices
    // exist, the remaining entries are left untouched.
    int32_t nDeviceCount;
    DHDeviceEntry* pDevices;
};

#pragma pack(pop)

static_assert(sizeof(DHLoginInfo) == 184, "login record");
static_assert(offsetof(DHLoginInfo, nPort) == 48 && offsetof(DHLoginInfo, szUser) == 52 &&
              offsetof(DHLoginInfo, szPassword) == 116 && offsetof(DHLoginInfo, nProtocol) == 180,
              "login fields");
static_assert(sizeof(DHRealStreamRequest) == 80 && offsetof(DHRealStreamRequest, nStreamType) == 68,
              "live stream request");
static_assert(sizeof(DHRecordRequest) == 96 && offsetof(DHRecordRequest, nValue1) == 68 &&
              offsetof(DHRecordRequest, tBegin) == 80, "record request");
static_assert(sizeof(DHRecordEntry) == 40 && offsetof(DHRecordEntry, nSource) == 8 &&
              offsetof(DHRecordEntry, tBegin) == 16 && offsetof(DHRecordEntry, nSizeKB) == 32,
              "record entry");
// A pointer at 76 in an 80-byte record has 4 bytes, so this holds only in a 32-bit build, as does
// the DHGroupInfo check below.
static_assert(sizeof(DHRecordInfoRequest) == 80 && offsetof(DHRecordInfoRequest, pEntries) == 76,
              "record info request");
static_assert(sizeof(DHTalkRequest) == 84, "talk record");
static_assert(sizeof(DHGroupCount) == 136, "group count");
static_assert(sizeof(DHGroupInfo) == 144 && offsetof(DHGroupInfo, pDevices) == 140, "group info");
static_assert(sizeof(DHDeviceEntry) == 512 && offsetof(DHDeviceEntry, szDeviceId) == 64 &&
              offsetof(DHDeviceEntry, nStatus) == 504, "device entry");

// Callbacks the driver hands to the SDK (called on the SDK's threads).
typedef int(CALLBACK* fDHStreamCallback)(int nSeq, const char* pData, int nLen, void* pUser);
// Fires once when a moving remote playback reaches the end of its range; a local file just stays
// at its end without a call.
typedef int(CALLBACK* fDHCompleteCallback)(void* pUser);
typedef void(CALLBACK* fDHDrawCallback)(LONG nPort, HDC hdc, LONG nUser);

// DPSDK_Core
typedef int(WINAPI* PFN_DPSDK_Create)(int nType, int* pHandle);
typedef int(WINAPI* PFN_DPSDK_Login)(int h, DHLoginInfo* info, int timeout);
typedef int(WINAPI* PFN_DPSDK_LoadDGroupInfo)(int h, int* pLen, int timeout);
// On success it also ends the session's live streams and downloads, so their callbacks have
// stopped by the time it returns.
typedef int(WINAPI* PFN_DPSDK_Logout)(int h, int timeout);
// Copies at most len bytes and adds no terminator; take len from PFN_DPSDK_LoadDGroupInfo and
// terminate the text yourself.
typedef int(WINAPI* PFN_DPSDK_GetDGroupStr)(int h, char* buf, int len, int timeout);
typedef int(WINAPI* PFN_DPSDK_GetRealStream)(int h, int* pSeq, DHRealStreamRequest* req,
                                             fDHStreamCallback cb, void* user, int timeout);
// A nonzero result can mean the stream still runs, so the user pointer given to its callback must
// stay valid.
typedef int(WINAPI* PFN_DPSDK_CloseRealStreamBySeq)(int h, int seq, int timeout);
typedef int(WINAPI* PFN_DPSDK_GetDGroupCount)(int h, DHGroupCount* rec);
typedef int(WINAPI* PFN_DPSDK_GetDGroupInfo)(int h, DHGroupInfo* rec);
typedef int(WINAPI* PFN_DPSDK_QueryRecord)(int h, DHRecordRequest* query, int* pCount, int timeout);
typedef int(WINAPI* PFN_DPSDK_GetRecordInfo)(int h, DHRecordInfoRequest* req);
// Fits both the by-file and the by-time download, which differ only in the request fields they
// read.
typedef int(WINAPI* PFN_DPSDK_GetRecordStream)(int h, int* pSeq, DHRecordRequest* req,
                                               fDHStreamCallback cb, void* user, int timeout);
typedef int(WINAPI* PFN_DPSDK_CloseRecordStreamBySeq)(int h, int seq, int timeout);
// DPSDK_Ext
typedef int(WINAPI* PFN_DPSDK_InitExt)();
typedef int(WINAPI* PFN_DPSDK_StartTalk)(int h, int* pSeq, DHTalkRequest* req, int timeout);
// Shared by calls that take just a sequence number, such as stopping talk or stopping, pausing and
// resuming playback.
typedef int(WINAPI* PFN_DPSDK_BySeq)(int h, int seq, int timeout);
typedef int(WINAPI* PFN_DPSDK_StartPlayback)(int h, int* pSeq, DHRecordRequest* req, HWND wnd,
                                             int timeout);
typedef int(WINAPI* PFN_DPSDK_StartPlaybackByLocal)(int h, int* pSeq, char* path, HWND wnd);
typedef int(WINAPI* PFN_DPSDK_SetMediaDataCompleteCallback)(int h, fDHCompleteCallback cb,
                                                            void* user);
typedef int(WINAPI* PFN_DPSDK_GetPlayPos)(int h, int seq, int* pPos);          // _@12
// Fails and leaves pTime unwritten when no frame time is known, so check the result before using
// it.
typedef int(WINAPI* PFN_DPSDK_GetFrameTime)(int h, int seq, int64_t* pTime);
// The position is a percentage: 25 in a 100-second file lands at second 25. Values outside 0 to
// 100 are ignored, yet the call still returns 0. The 16 counts argument bytes: 4 + 4 + 8 for the
// double.
typedef int(WINAPI* PFN_DPSDK_SeekLocalPlayback)(int h, int seq, double pos);  // _@16
typedef int(WINAPI* PFN_DPSDK_SetPlaybackSpeed)(int h, int seq, int speed, int timeout);
// Type 1 writes a JPEG, other values a BMP.
typedef int(WINAPI* PFN_DPSDK_PicCapture)(int h, int seq, int type, char* path);
typedef int(WINAPI* PFN_DPSDK_CleanUpOsdInfo)(int h, int seq);
// dhplay
typedef BOOL(WINAPI* PFN_PLAY_RigisterDrawFun)(LONG port, fDHDrawCallback cb, LONG user);
typedef BOOL(WINAPI* PFN_PLAY_GetFreePort)(LONG* pPort);
typedef BOOL(WINAPI* PFN_PLAY_SetStreamOpenMode)(LONG port, DWORD mode);
typedef BOOL(WINAPI* PFN_PLAY_OpenStream)(LONG port, BYTE* head, DWORD headLen, DWORD bufSize);
typedef BOOL(WINAPI* PFN_PLAY_Play)(LONG port, HWND wnd);
typedef BOOL(WINAPI* PFN_PLAY_InputData)(LONG port, BYTE* data, DWORD len);
typedef BOOL(WINAPI* PFN_PLAY_Port)(LONG port);
typedef BOOL(WINAPI* PFN_PLAY_GetPictureSize)(LONG port, LONG* w, LONG* h);
typedef BOOL(WINAPI* PFN_PLAY_GetPicBMP)(LONG port, BYTE* buf, DWORD size, DWORD* len);
typedef BOOL(WINAPI* PFN_PLAY_GetPicJPEG)(LONG port, BYTE* buf, DWORD size, DWORD* len, int quality);
