// The remote-call manager of a session: pack ids, chunking and compression of
// requests (command 32), acknowledgements, joining and decoding of answers
// (command 33), delivery to the caller's callback, cancellation and expiry.
//
// Threads: callers start and cancel calls on any thread; the session's receive
// thread delivers every command 32/33 frame (so acknowledgements, joining,
// receipts and result callbacks run there); the session thread runs the expiry.
// Lock order: manager lock, then the pack map's lock, then (inside the send
// callback) the session's lock. Result callbacks run with none of these held:
// a finished call is taken out of the pack map first, so only the delivering
// thread can still reach it.
#pragma once
#include <windows.h>

#include "../CorbiskDef.h"
#include "../fleet/STLMapOperator.h"
#include "RFCChunkCodec.h"
#include "RFCFunction.h"

#include <vector>

struct tagNotifyAppAdditionData;

// The caller's result callback: (callback window, function code, the caller's
// record, the answer header, the decoded function or null). The function is
// lent for the duration of the call and deleted by the manager afterwards.
typedef int (*NotifyResultCallBack)(void* callBackWnd, int funcCode, tagNotifyAppAdditionData* data,
                                    tagWarn_ReponseDataResult* result, CRFCFunction* function);

// The session's send routine: (parent session, command, sub-code, payload, length).
typedef int (*RFCSendDataCallBack)(void* parent, int command, int subCode, const unsigned char* payload, int length);

// Millisecond tick source; GetTickCount unless a test injects another.
typedef DWORD (WINAPI* RFCTickSource)();

// The caller's record of one call. The manager writes only the pack id and
// reads only the callback; everything else travels back untouched.
struct CORBISK_API tagNotifyAppAdditionData
{
    tagNotifyAppAdditionData();

    int nKind;                          // the caller's own classification
    int nParam1;                        // 0
    int nParam2;                        // 26
    int nParam3;                        // 6
    int nPackID;                        // written by the manager when the call starts
    void* pOwner;                       // the caller's object, for the callback
    int nParam4;                        // 0
    unsigned char szUserData[600];      // caller data, zero by default
    NotifyResultCallBack pfnNotify;     // the per-call result callback
    int nParam5;                        // 0
};

// One chunk of a request or an answer. Owns its data block.
struct CORBISK_API tagWarn_Snd_Recv_DataDetail
{
    tagWarn_Snd_Recv_DataDetail();
    ~tagWarn_Snd_Recv_DataDetail();
    tagWarn_Snd_Recv_DataDetail(const tagWarn_Snd_Recv_DataDetail&) = delete;
    tagWarn_Snd_Recv_DataDetail& operator=(const tagWarn_Snd_Recv_DataDetail&) = delete;
    void FreeData();

    int nIndex;
    unsigned char* pData;        // new[]
    unsigned nDataLen;
    unsigned nBlockSize;
    unsigned char nCompressed;   // 1 = zlib stream
    unsigned char nAckStatus;    // 255 until an acknowledgement stores its status
    unsigned char nSubCode;      // 255 until an answer chunk stores its sub-code
    int nReserved;
    SYSTEMTIME stAckTime;        // local time of the acknowledgement
};

// One direction of a call. Owns its state array and chunk records.
struct CORBISK_API tagWarn_Snd_Item
{
    tagWarn_Snd_Item();
    ~tagWarn_Snd_Item();
    tagWarn_Snd_Item(const tagWarn_Snd_Item&) = delete;
    tagWarn_Snd_Item& operator=(const tagWarn_Snd_Item&) = delete;

    int* pState;                 // one per chunk: 0 missing, 1 acknowledged/received
    int nCount;
    std::vector<tagWarn_Snd_Recv_DataDetail*> vChunks;
};

// One call in flight. Reached through the pack map under the manager lock and
// the map's lock; once erased from the map, owned by whoever erased it.
struct CORBISK_API tagWarn_Snd_Recv_Pack
{
    tagWarn_Snd_Recv_Pack();
    tagWarn_Snd_Recv_Pack(const tagWarn_Snd_Recv_Pack&) = delete;
    tagWarn_Snd_Recv_Pack& operator=(const tagWarn_Snd_Recv_Pack&) = delete;

    unsigned nPackID;
    int nFuncCode;
    tagNotifyAppAdditionData stNotifyData;   // the manager's copy of the caller's record
    tagWarn_Snd_Item sndItem;                // request chunks
    tagWarn_Snd_Item rcvItem;                // answer chunks
    DWORD dwCreateTick;
    DWORD dwLastRecvTick;                    // 0 until the first acknowledgement or answer chunk
    DWORD dwLastActiveTick;                  // the expiry measures from it
    SYSTEMTIME stLastRecvTime;
    unsigned char bAcked;
    int nReserved;
};

class CORBISK_API CRemoteFuncMgr
{
public:
    CRemoteFuncMgr();
    virtual ~CRemoteFuncMgr();
    // Not copyable: a copy would share the calls (and free them twice).
    CRemoteFuncMgr(const CRemoteFuncMgr&) = delete;
    CRemoteFuncMgr& operator=(const CRemoteFuncMgr&) = delete;

    // Set once by the session before any call starts.
    void SetParentClass(void* parent) { m_pParent = parent; }
    void SetSendDataCallBack(RFCSendDataCallBack callBack) { m_pfnSendData = callBack; }
    void SetCallBackWnd(void* wnd) { m_pCallBackWnd = wnd; }
    // Test seam for the expiry and resend timing; null restores GetTickCount.
    void SetTickSource(RFCTickSource tick) { m_pfnTick = tick ? tick : &::GetTickCount; }

    int GeneralPackAndQuestSendToServer(int code, CRFCArchive* request, tagNotifyAppAdditionData* data);
    int GeneralSendDataPack(int code, int packId, CRFCArchive* request, tagWarn_Snd_Recv_Pack*& pack);
    int GetPackID();
    int AddPackToSndList(tagWarn_Snd_Recv_Pack* pack);
    int ReQuestNoACKSndPackToServer(tagWarn_Snd_Recv_Pack* pack);
    int ReQuestNoACKSndPackToServer(int packId);
    int SendQueryPack(int command, int subCode, int packId, int chunkCount, tagWarn_Snd_Recv_DataDetail* chunk);
    int SendData(int command, int subCode, const unsigned char* payload, int length);

    // Receive thread: every command 32 and 33 frame. Must not be called with
    // the session lock held (the manager lock comes before it).
    int AnalyseRemoteFunction(unsigned short command, int subCode, unsigned char* payload, int length);
    int UpdateSendPack_Ack(tagWarn_ReponseAck* ack);
    int UpdateRecvPack_Ack(tagWarn_Snd_Recv_Pack* pack, tagWarn_ReponseDataResult* header, int subCode);
    void NewRecvDataItem(tagWarn_Snd_Item* item, tagWarn_ReponseDataResult* header);
    // For a call already taken out of the pack map: joins and delivers when
    // every answer chunk is present (1), else 0. The caller deletes the call.
    int HandleNotifyRecvPackCompleted(tagWarn_Snd_Recv_Pack* pack);
    int BuildUpAllRecvPackAndNotify(tagWarn_Snd_Recv_Pack* pack);
    void NotifyWarnRecvPackResult(int code, tagWarn_ReponseDataResult& result, void* function,
                                  tagNotifyAppAdditionData* data);
    int ReQuestServerSendData(tagWarn_Snd_Recv_Pack* pack);
    int ReQuestNoRecvDataFromServerSend(tagWarn_Snd_Recv_Pack* pack);

    DWORD GetLastRecvTickCount_ForPackID(int packId);
    int StopQuest_RemovePack_ForPackID(int packId);
    int CalSendPackNoAck_NoRecvData();

    void DeleteWarnSndRecvItem(tagWarn_Snd_Item* item);
    void DeleteWarnSndRecvPack(tagWarn_Snd_Recv_Pack*& pack);
    void DeleteAllSendPack();

    void AcquireCS();
    void ReleaseCS();

    static int ZIP_Compress(unsigned char* dest, unsigned long* destLen, const unsigned char* source, int sourceLen);
    static int ZIP_UnCompress(unsigned char* dest, unsigned long* destLen, const unsigned char* source, int sourceLen);
    static void OutputStringToDebugView(const wchar_t* text);
    int AnalyseRFCFunction_Output(int code, tagWarn_ReponseDataResult& result, void* function);

protected:
    // Manager-wide callbacks: nothing in the system sets them; a derived
    // manager may. A: every decoded answer without a per-call callback; B:
    // status-only answers, and the codes the table marks for the second dispatch.
    NotifyResultCallBack m_pfnNotifyA;
    NotifyResultCallBack m_pfnNotifyB;
    void* m_pCallBackWnd;
    int m_nLastPackID;   // manager lock

private:
    // Asked for an answer whose code the table does not dispatch; the base creates nothing.
    virtual bool Return_New_RFCFunction(int code, CRFCFunction*& function);

    CRFCFunction* NewAnswerFunction(int code);
    bool IsRecvComplete(const tagWarn_Snd_Recv_Pack* pack) const;
    DWORD Now() const { return m_pfnTick(); }

    CSTLMapOperator<int, tagWarn_Snd_Recv_Pack*> m_mapPack;   // pack id -> call; its own lock
    RFCSendDataCallBack m_pfnSendData;
    void* m_pParent;
    CRITICAL_SECTION* m_pcsManager;    // the manager lock (re-entrant)
    CRITICAL_SECTION* m_pcsZip;        // leaf lock around m_pZipper (callers' threads and the receive thread)
    CRFCZipper* m_pZipper;
    RFCTickSource m_pfnTick;
};
