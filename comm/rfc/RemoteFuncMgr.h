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
#include "STLMapOperator.h"
#include "RFCChunkCodec.h"
#include "RFCFunction.h"
#include "ReportQueries.h"
#include "records/RFCFunctionClasses.h"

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
    // every answer chunk is present (1), else 0. The join frees the chunks'
    // data, so a call is delivered once. The caller deletes the call.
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

    // Typed operations. Each returns 0 when nothing was sent, else the number
    // of chunks handed to the link. Record pointers of the update operations
    // are taken over and deleted before return, sent or not; vectors passed by
    // reference and the CRFCVector arguments of SetOilBoxParam, the two SQL
    // queries and the two acknowledgement adds are copied and stay the caller's.
    int SetVideoChannelName(std::vector<RFCClient2::CFunCodeParam>& params, tagNotifyAppAdditionData* data);
    int QueryVideoChannelNameByUser(int userId, std::vector<std::string>& funcCodes, tagNotifyAppAdditionData* data);
    int QueryVideoChannelNameBySOID(std::vector<int>& soIds, std::vector<std::string>& funcCodes,
                                    tagNotifyAppAdditionData* data);
    int SetOilBoxParam(CRFCVector<RFCClient2::COilBoxParam>* params, tagNotifyAppAdditionData* data);
    int QueryOilBoxParam(std::vector<int>& ids, tagNotifyAppAdditionData* data);
    int QueryClientParamInfo(std::string key, tagNotifyAppAdditionData* data);
    // The generic SQL queries are exported for other callers: the texts go to
    // the server as SQL, so callers must never pass operator-typed text in them.
    int Query_PageDataForCommonDBSql(std::string columns, std::string tables, std::string condition,
                                     std::string order, int page1, int page2,
                                     CRFCVector<RFCBase::CDBColInfo>* colInfo, REMOTE_READ_DB db,
                                     tagNotifyAppAdditionData* data);
    int Query_DataForCommonDBSql(std::string columns, std::string tables, std::string condition,
                                 CRFCVector<RFCBase::CDBColInfo>* colInfo, REMOTE_READ_DB db,
                                 tagNotifyAppAdditionData* data);
    int Add_AlarmSubmitLog(RFCAlarm::CAlarmSubmitLog* log, tagNotifyAppAdditionData* data);
    int Add_AlarmSupervisionAck(int a, int b, CRFCVector<RFCGov::CAlarmSupervisionAck>* acks,
                                tagNotifyAppAdditionData* data);
    int Add_GovPlatformQueryMsgAck(int a, int b, CRFCVector<RFCGov::CGovPlatformQueryMsgAck>* acks,
                                   tagNotifyAppAdditionData* data);
    int Query_GovInfo_ByUserID(int userId, tagNotifyAppAdditionData* data);
    int Update_MyMap_PointLineItem(RFCMyMap::CMyMapPointLineItem* item, int a, tagNotifyAppAdditionData* data);
    int Query_MyMap_PointLineItem(std::vector<int>& ids, SYSTEMTIME since, int a, tagNotifyAppAdditionData* data);
    int Update_MyMap_LayerItem(CRFCVector<RFCMyMap::CMyMapLayerItem>* items, int a, tagNotifyAppAdditionData* data);
    int Query_MyMap_LayerItem(std::vector<int>& ids, SYSTEMTIME since, int a, tagNotifyAppAdditionData* data);
    int Query_MyMap_ClassTypeItem(std::vector<int>& ids, SYSTEMTIME since, int a, tagNotifyAppAdditionData* data);
    int Handle_WarnRecord_Batch(CRFCVector<RFCAlarm::CAlarmHandleRecord>* records, tagNotifyAppAdditionData* data);
    int Handle_WarnRecordSetViewStatus_Batch(CRFCVector<RFCAlarm::CAlarmViewRecord>* records,
                                             tagNotifyAppAdditionData* data);
    int Query_WarnRecord_Single(__int64 a, std::string text, __int64 time, tagNotifyAppAdditionData* data);
    int Query_Company_DefaultRegular(std::vector<int>& ids, int a, int b, tagNotifyAppAdditionData* data);
    int Handle_WarnRecord(RFCAlarm::CAlarmHandleRecord* record, std::string text, __int64 time,
                          tagNotifyAppAdditionData* data);
    int Handle_WarnRecordSetViewStatus(RFCAlarm::CAlarmViewRecord* record, std::string text, __int64 time,
                                       tagNotifyAppAdditionData* data);
    int Query_WarnRecord(int a1, int a2, int a3, SYSTEMTIME from, SYSTEMTIME to, int a6, std::vector<int>& ids,
                         int a8, int a9, int a10, int a11, int a12, tagNotifyAppAdditionData* data);
    int Update_CompanyDefaultRegular(CRFCVector<RFCAlarm::CAlarmCarSet>* sets, tagNotifyAppAdditionData* data, int a);
    int Query_AlarmSet_QueryRow(int row, tagNotifyAppAdditionData* data);
    int Query_AlarmAllRegular(std::vector<int>& ids, int a, int b, tagNotifyAppAdditionData* data);
    int Delete_AlarmSet(std::vector<int>& ids, tagNotifyAppAdditionData* data);
    int Update_AlarmSet(RFCAlarm::CAlarmSet* set, int a, int b, tagNotifyAppAdditionData* data);
    int Add_AlarmSet(RFCAlarm::CAlarmSet* set, int a, int b, tagNotifyAppAdditionData* data);
    int Update_AlarmTimeSet_State(std::vector<int>& ids, int state, tagNotifyAppAdditionData* data);
    int Delete_AlarmTimeSet(std::vector<int>& ids, tagNotifyAppAdditionData* data);
    int Add_AlarmTimeSet(RFCAlarm::CAlarmTimeSet* set, tagNotifyAppAdditionData* data);
    int Update_AlarmTimeSet(RFCAlarm::CAlarmTimeSet* set, tagNotifyAppAdditionData* data);
    int Query_AlarmTimeSet_OneRow(int row, tagNotifyAppAdditionData* data);
    int Query_AlarmTimeSet(std::vector<int>& ids, int a, tagNotifyAppAdditionData* data);
    int Query_AlarmCustomClass(std::vector<int>& ids, tagNotifyAppAdditionData* data);
    int Update_CompanyAlarmSwitchSet(CRFCVector<RFCAlarm::CAlarmSwitchSet>* sets, tagNotifyAppAdditionData* data);
    int Query_CompanyAlarmSwitchSet(std::vector<int>& ids, tagNotifyAppAdditionData* data);
    int Update_CompanyWarnItem(CRFCVector<RFCAlarm::CAlarmComItem>* items, int a, tagNotifyAppAdditionData* data);
    int Query_CompanyWarnItem(std::vector<int>& ids, tagNotifyAppAdditionData* data);
    int Query_SYSWarnItem(std::vector<int>& ids, tagNotifyAppAdditionData* data);

    // Report queries over the two generic SQL queries (database 1; the LED
    // messages database 4).
    void AddDBColInfo(int index, std::string name, unsigned char kind, CRFCVector<RFCBase::CDBColInfo>* columns);
    int Query_JTB_RecvInfo(tagNotifyAppAdditionData* data);
    int Query_JTB_EWayBill(tagNotifyAppAdditionData* data);
    int Query_PTCG_AckDetail(int pqmID, tagNotifyAppAdditionData* data);
    int Query_BJDB_AckHistory(int asID, tagNotifyAppAdditionData* data);
    int Query_BJDB_AckDetail(int asID, tagNotifyAppAdditionData* data);
    int Query_UnHandlePTCG(int top, std::vector<int>& companyIDs, tagNotifyAppAdditionData* data, int mode);
    int Query_UnHandleBJDB(int top, std::vector<int>& companyIDs, tagNotifyAppAdditionData* data, int mode);
    int Query_PTCG(tagPTCGQueryCondition* cond, int countOnly, tagNotifyAppAdditionData* data, int mode);
    int Query_PTBW(tagPTBWQueryCondition* cond, int countOnly, tagNotifyAppAdditionData* data, int mode);
    int Query_BJDB(tagBJDBQueryCondition* cond, int countOnly, tagNotifyAppAdditionData* data, int mode);
    int Query_LEDMsg(tagLEDMsgQueryCondition* cond, tagNotifyAppAdditionData* data);
    int Query_DriverSign(tagJLYDriverSign* cond, tagNotifyAppAdditionData* data);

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
    // The block the last answer was joined into, kept for the next one (zip
    // lock): a fresh block of a large answer costs a page fault per 4 KiB.
    std::vector<unsigned char> m_vJoinSpare;
    RFCTickSource m_pfnTick;
};
