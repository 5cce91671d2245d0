/*
 * Carries remote calls over a session link: a request is cut into compressed, numbered chunks,
 * entered in the pack map under a pack id and sent. Incoming frames then mark request chunks as
 * acknowledged or fill in answer chunks. Once an answer is complete, its call leaves the map, and
 * the chunks are inflated, joined, decoded into a function object and handed to a callback before
 * the call is deleted. Unfinished calls leave through cancellation, the idle sweep or the
 * manager's destruction. Timing rests on two ticks in each call, one for the last frame heard and
 * one for the last activity.
 */
#include "RemoteFuncMgr.h"
#include "ScopedCS.h"
#include "RFCFunctionTable.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The DWORD base lets these limits be compared directly with unsigned tick differences; code that
// measures in signed int casts them first.
enum : DWORD
{
    RFC_RESEND_AFTER_MS = 6000,       // unacknowledged chunks go out again after this silence
    RFC_EXPIRY_IDLE_MS = 900000,      // a call idle longer than this is dropped
    RFC_EXPIRY_PERIOD_MS = 60000,     // the sweep runs at most once per period
    RFC_ASK_AGAIN_GIVE_UP_MS = 40000, // ReQuestNoRecvDataFromServerSend gives up after this
};

// One time stamp of the expiry for the whole process (all managers share it).
std::atomic<bool> g_bExpiryStamped(false);
// Meaningful only once the flag above is set; the flag is separate because 0 is a legal tick
// value.
std::atomic<DWORD> g_dwExpiryStamp(0);

CRITICAL_SECTION* NewCS()
{
    CRITICAL_SECTION* cs = new CRITICAL_SECTION;
    InitializeCriticalSection(cs);
    return cs;
}

// Nulls the caller's pointer, so a second call does nothing, and AcquireCS and ReleaseCS, which
// test for null, become no-ops afterwards.
void FreeCS(CRITICAL_SECTION*& cs)
{
    if (cs) {
        DeleteCriticalSection(cs);
        delete cs;
        cs = nullptr;
    }
}

}  // namespace

// ---- records ----

tagNotifyAppAdditionData::tagNotifyAppAdditionData()
    : nKind(0), nParam1(0), nParam2(26), nParam3(6), nPackID(0), pOwner(nullptr), nParam4(0), pfnNotify(nullptr),
      nParam5(0)
{
    std::memset(szUserData, 0, sizeof(szUserData));
}

tagWarn_Snd_Recv_DataDetail::tagWarn_Snd_Recv_DataDetail()
    : nIndex(0), pData(nullptr), nDataLen(0), nBlockSize(0), nCompressed(0), nAckStatus(255), nSubCode(255),
      nReserved(0)
{
    std::memset(&stAckTime, 0, sizeof(stAckTime));
}

tagWarn_Snd_Recv_DataDetail::~tagWarn_Snd_Recv_DataDetail() { FreeData(); }

// Leaves the record usable: index, status and compression flag stay, and the null pointer makes a
// repeated call harmless. The receive path frees before storing, and the join frees again before
// the destructor does.
void tagWarn_Snd_Recv_DataDetail::FreeData()
{
    delete[] pData;
    pData = nullptr;
    nDataLen = 0;
    nBlockSize = 0;
}

tagWarn_Snd_Item::tagWarn_Snd_Item() : pState(nullptr), nCount(0) {}

// Also runs after DeleteWarnSndRecvItem, which leaves no chunks and a null state array, so nothing
// is freed twice.
tagWarn_Snd_Item::~tagWarn_Snd_Item()
{
    for (tagWarn_Snd_Recv_DataDetail* chunk : vChunks)
        delete chunk;
    delete[] pState;
}

tagWarn_Snd_Recv_Pack::tagWarn_Snd_Recv_Pack()
    : nPackID(0), nFuncCode(0), dwCreateTick(0), dwLastRecvTick(0), dwLastActiveTick(0), bAcked(0), nReserved(0)
{
    std::memset(&stLastRecvTime, 0, sizeof(stLastRecvTime));
}

// ---- manager ----

CRemoteFuncMgr::CRemoteFuncMgr()
    : m_pfnNotifyA(nullptr), m_pfnNotifyB(nullptr), m_pCallBackWnd(nullptr), m_nLastPackID(0),
      m_pfnSendData(nullptr), m_pParent(nullptr), m_pcsManager(NewCS()), m_pcsZip(NewCS()), m_pZipper(new CRFCZipper),
      m_pfnTick(&::GetTickCount)
{
}

CRemoteFuncMgr::~CRemoteFuncMgr()
{
    // Must come first, since deleting calls takes the manager lock that is destroyed last. Nothing
    // here waits for other threads, so they must have stopped using the manager by now.
    DeleteAllSendPack();
    m_pfnSendData = nullptr;
    m_pParent = nullptr;
    delete m_pZipper;
    m_pZipper = nullptr;
    FreeCS(m_pcsZip);
    FreeCS(m_pcsManager);
}

// The owning thread may enter a critical section again, which lets methods that lock call each
// other; each entry needs its own ReleaseCS.
void CRemoteFuncMgr::AcquireCS()
{
    if (m_pcsManager)
        EnterCriticalSection(m_pcsManager);
}

void CRemoteFuncMgr::ReleaseCS()
{
    if (m_pcsManager)
        LeaveCriticalSection(m_pcsManager);
}

int CRemoteFuncMgr::GetPackID()
{
    CScopedCS lock(*this);
    // The test looks at the last id before adding, so RFC_PACKID_WRAP + 1 is still handed out once
    // and the call after that starts again at 1.
    if (m_nLastPackID > int(RFC_PACKID_WRAP))
        m_nLastPackID = 0;
    return ++m_nLastPackID;
}

int CRemoteFuncMgr::GeneralPackAndQuestSendToServer(int code, CRFCArchive* request, tagNotifyAppAdditionData* data)
{
    if (!request)
        return 0;
    int packId = GetPackID();
    tagWarn_Snd_Recv_Pack* pack = nullptr;
    // Built before the manager lock is taken, so compressing a large request does not hold up
    // other calls. The request is only read and stays with the caller.
    if (GeneralSendDataPack(code, packId, request, pack) != 1 || !pack)
        return 0;
    if (data) {
        // Set before the copy so that both records carry the id. Callbacks later receive the
        // call's copy, so the caller's own record need not outlive this method.
        data->nPackID = packId;
        pack->stNotifyData = *data;
    }
    // Entered and sent under the manager lock: an acknowledgement arriving at
    // once waits for the lock and then finds the call, and nobody can cancel
    // or expire the call while its chunks are still going out.
    CScopedCS lock(*this);
    if (!AddPackToSndList(pack)) {
        DeleteWarnSndRecvPack(pack);
        return 0;
    }
    return ReQuestNoACKSndPackToServer(pack);
}

// Returns 1 and passes ownership of the new call out through pack, or 0 with pack null for a null
// or empty request or a failed compression. Until then the unique_ptr owns the half-built call, so
// an early return also frees the chunks already made.
int CRemoteFuncMgr::GeneralSendDataPack(int code, int packId, CRFCArchive* request, tagWarn_Snd_Recv_Pack*& pack)
{
    pack = nullptr;
    if (!request)
        return 0;
    std::unique_ptr<tagWarn_Snd_Recv_Pack> call(new tagWarn_Snd_Recv_Pack);
    call->dwCreateTick = Now();
    call->nFuncCode = code;
    call->nPackID = static_cast<unsigned>(packId);
    unsigned total = request->GetWritePos();
    if (total == 0)
        return 0;
    const unsigned char* body = request->GetBuffer();
    // Each piece becomes a zlib stream of its own. With a piece limit of P, a body of 2P + 10
    // bytes gives pieces of P, P and 10 bytes with indexes 0, 1 and 2.
    for (unsigned offset = 0, index = 0; offset < total; ++index) {
        unsigned piece = total - offset < RFC_CHUNK_PIECE_MAX ? total - offset : unsigned(RFC_CHUNK_PIECE_MAX);
        std::unique_ptr<tagWarn_Snd_Recv_DataDetail> chunk(new tagWarn_Snd_Recv_DataDetail);
        chunk->nIndex = static_cast<int>(index);
        // Data that does not shrink makes a zlib stream longer than its input, hence the extra
        // room.
        chunk->nBlockSize = piece + RFC_CHUNK_BLOCK_EXTRA;
        chunk->pData = new unsigned char[chunk->nBlockSize];
        unsigned long produced = chunk->nBlockSize;
        int rc;
        {
            // All threads share one zipper. Locking per chunk lets another thread's work in
            // between the chunks of a large request.
            CScopedCS zipLock(*m_pcsZip);
            rc = m_pZipper->Compress(chunk->pData, &produced, body + offset, piece);
        }
        if (rc != Z_OK) {
            // A chunk marked compressed that is not a zlib stream would only
            // fail on the server: the call fails here instead.
            OutputStringToDebugView(L"compress error \x3002");
            return 0;
        }
        chunk->nDataLen = static_cast<unsigned>(produced);
        chunk->nCompressed = 1;
        call->sndItem.vChunks.push_back(chunk.release());
        offset += piece;
    }
    int count = static_cast<int>(call->sndItem.vChunks.size());
    // The parentheses zero the array: every chunk starts unacknowledged, so the first send covers
    // them all.
    call->sndItem.pState = new int[count]();
    call->sndItem.nCount = count;
    call->dwLastActiveTick = Now();
    pack = call.release();
    return 1;
}

// On 1 the map holds the call; on 0 it was not entered and the caller still has to delete it.
int CRemoteFuncMgr::AddPackToSndList(tagWarn_Snd_Recv_Pack* pack)
{
    if (!pack)
        return 0;
    CScopedCS lock(*this);
    bool inserted = false;
    m_mapPack.Insert(static_cast<int>(pack->nPackID), pack, &inserted);
    // A pack id still in use (ids wrap) must not orphan either call.
    return inserted ? 1 : 0;
}

// Serves as first send and as resend, because it sends just the chunks whose state is still 0. A
// result of 0 means that it is too early or that no chunk is left to send.
int CRemoteFuncMgr::ReQuestNoACKSndPackToServer(tagWarn_Snd_Recv_Pack* pack)
{
    if (!pack)
        return 0;
    CScopedCS lock(*this);
    DWORD now = Now();
    // Until something is heard from the server dwLastRecvTick is 0 and the wait is skipped, so a
    // new call goes out at once. Afterwards, with the last activity at tick 10000, a try at 15999
    // returns 0 and one at 16000 sends. Unsigned subtraction keeps this right when the tick
    // counter wraps.
    if (pack->dwLastRecvTick != 0 && now - pack->dwLastActiveTick < RFC_RESEND_AFTER_MS)
        return 0;
    int sent = 0;
    tagWarn_Snd_Item& snd = pack->sndItem;
    for (int i = 0; i < snd.nCount && i < static_cast<int>(snd.vChunks.size()); ++i) {
        if (snd.pState[i] > 0)
            continue;
        SendQueryPack(RFC_CMD_REQUEST, 0, static_cast<int>(pack->nPackID), snd.nCount, snd.vChunks[i]);
        ++sent;   // counted whatever the send callback returned
    }
    // Counts as activity even if no chunk was due, so it restarts both the resend wait and the
    // idle time the expiry measures.
    pack->dwLastActiveTick = Now();
    return sent;
}

int CRemoteFuncMgr::ReQuestNoACKSndPackToServer(int packId)
{
    // Both locks stay held through the send, so the call found cannot be erased and deleted
    // meanwhile.
    CScopedCS lock(*this);
    CScopedCS mapLock(m_mapPack);
    tagWarn_Snd_Recv_Pack* pack = m_mapPack.Find(packId);
    return pack ? ReQuestNoACKSndPackToServer(pack) : 0;
}

int CRemoteFuncMgr::SendQueryPack(int command, int subCode, int packId, int chunkCount,
                                  tagWarn_Snd_Recv_DataDetail* chunk)
{
    if (!chunk)
        return 0;
    std::vector<unsigned char> payload;
    RFCBuildRequestChunk(static_cast<unsigned>(packId), static_cast<unsigned>(chunkCount),
                         static_cast<unsigned>(chunk->nIndex), chunk->pData, chunk->nDataLen, payload);
    return SendData(command, subCode, payload.data(), static_cast<int>(payload.size()));
}

// Without a parent or a send routine the frame is dropped and 0 returned; otherwise the routine's
// own result is passed on.
int CRemoteFuncMgr::SendData(int command, int subCode, const unsigned char* payload, int length)
{
    if (!m_pParent || !m_pfnSendData)
        return 0;
    return m_pfnSendData(m_pParent, command, subCode, payload, length);
}

// Returns 1 for dropped and unknown frames too, so the result says nothing about delivery. An
// incoming command 32 is an acknowledgement of a request chunk; command 33 brings an answer chunk
// or a bare status.
int CRemoteFuncMgr::AnalyseRemoteFunction(unsigned short command, int subCode, unsigned char* payload, int length)
{
    if (command == RFC_CMD_REQUEST) {
        tagWarn_ReponseAck ack;
        if (!RFCParseAck(payload, length, ack)) {
            OutputStringToDebugView(L"CRemoteFuncMgr: acknowledgement shorter than 13 bytes dropped");
            return 1;
        }
        UpdateSendPack_Ack(&ack);
        return 1;
    }
    if (command != RFC_CMD_ANSWER)
        return 1;

    tagWarn_ReponseDataResult header;
    if (!RFCParseDataResult(payload, length, header)) {
        OutputStringToDebugView(L"CRemoteFuncMgr: answer chunk shorter than 13 bytes dropped");
        return 1;
    }
    bool statusOnly = subCode == RFC_ANSWER_STATUS_ONLY_1 || subCode == RFC_ANSWER_STATUS_ONLY_2;
    // The count comes from the peer and sizes the allocations in NewRecvDataItem, so it is bounded
    // first. A status-only frame allocates nothing and skips the test.
    if (!statusOnly && header.nCount > RFC_ANSWER_CHUNKS_MAX) {
        OutputStringToDebugView(L"CRemoteFuncMgr: answer chunk count out of range, chunk dropped");
        return 1;
    }

    tagWarn_Snd_Recv_Pack* finished = nullptr;   // taken out of the map; ours to deliver and delete
    try {
        CScopedCS lock(*this);
        CScopedCS mapLock(m_mapPack);
        // Late or repeated frames for a call already delivered, cancelled or expired find nothing
        // here and are ignored.
        tagWarn_Snd_Recv_Pack* pack = m_mapPack.Find(static_cast<int>(header.nPackID));
        if (!pack)
            return 1;
        tagWarn_Snd_Item& rcv = pack->rcvItem;
        // The first chunk lays out the receive side. A different count later discards what has
        // arrived: after two of three chunks, a frame announcing four leaves four empty slots, of
        // which it can fill one.
        if (!statusOnly && (!rcv.pState || rcv.nCount != static_cast<int>(header.nCount)))
            NewRecvDataItem(&rcv, &header);
        UpdateRecvPack_Ack(pack, &header, subCode);
        if (statusOnly) {
            m_mapPack.Erase(static_cast<int>(header.nPackID));
            finished = pack;
        } else {
            // A chunk with an index outside the announced count is not stored, though its frame
            // has already refreshed the call's ticks.
            if (header.nIndex >= 0 && header.nIndex < static_cast<int>(rcv.vChunks.size())) {
                tagWarn_Snd_Recv_DataDetail* chunk = rcv.vChunks[header.nIndex];
                chunk->nCompressed = header.nCompressed;
                // A chunk that arrives twice replaces its earlier copy, which would leak without
                // this.
                chunk->FreeData();
                // Cannot go below zero as long as RFCParseDataResult refuses frames shorter than
                // the header. A chunk with no data keeps a null pointer and length 0.
                unsigned n = static_cast<unsigned>(length) - RFC_CHUNK_HEADER_SIZE;
                if (n > 0) {
                    chunk->pData = new unsigned char[n];
                    std::memcpy(chunk->pData, payload + RFC_CHUNK_HEADER_SIZE, n);
                }
                chunk->nDataLen = chunk->nBlockSize = n;
                rcv.pState[header.nIndex] = 1;
                chunk->nSubCode = static_cast<unsigned char>(subCode);
            }
            if (IsRecvComplete(pack)) {
                m_mapPack.Erase(static_cast<int>(header.nPackID));
                finished = pack;
            }
        }
    } catch (const std::bad_alloc&) {
        // A peer announcing more than the process can hold loses this chunk, not the process.
        OutputStringToDebugView(L"CRemoteFuncMgr: out of memory, answer chunk dropped");
        return 1;
    }

    // Outside both locks: the call is no longer reachable by other threads.
    if (finished) {
        // Has its own handler so that the call is still deleted below when memory runs out during
        // the join or decode.
        try {
            if (statusOnly)
                NotifyWarnRecvPackResult(finished->nFuncCode, header, nullptr, nullptr);
            else
                HandleNotifyRecvPackCompleted(finished);
        } catch (const std::bad_alloc&) {
            OutputStringToDebugView(L"CRemoteFuncMgr: out of memory, answer dropped");
        }
        DeleteWarnSndRecvPack(finished);
    }
    return 1;
}

// Marks a request chunk so that resends skip it. The result is 0 on every path and carries no
// information.
int CRemoteFuncMgr::UpdateSendPack_Ack(tagWarn_ReponseAck* ack)
{
    if (!ack)
        return 0;
    CScopedCS lock(*this);
    CScopedCS mapLock(m_mapPack);
    tagWarn_Snd_Recv_Pack* pack = m_mapPack.Find(static_cast<int>(ack->nPackID));
    if (!pack)
        return 0;
    DWORD now = Now();
    pack->dwLastRecvTick = now;
    pack->dwLastActiveTick = now;
    pack->bAcked = 1;
    GetLocalTime(&pack->stLastRecvTime);
    tagWarn_Snd_Item& snd = pack->sndItem;
    // The index comes from the peer; one out of range marks no chunk, but the acknowledgement
    // still counts as a sign of life.
    if (ack->nIndex >= 0 && ack->nIndex < snd.nCount) {
        snd.pState[ack->nIndex] = 1;
        if (ack->nIndex < static_cast<int>(snd.vChunks.size())) {
            snd.vChunks[ack->nIndex]->nAckStatus = ack->nStatus;
            GetLocalTime(&snd.vChunks[ack->nIndex]->stAckTime);
        }
    }
    return 0;
}

// Takes no lock itself: AnalyseRemoteFunction calls it with both locks held, after the receive
// side has been laid out. For a status-only frame that side may still be empty, hence the tests on
// index and array.
int CRemoteFuncMgr::UpdateRecvPack_Ack(tagWarn_Snd_Recv_Pack* pack, tagWarn_ReponseDataResult* header, int subCode)
{
    if (!pack || !header)
        return 0;
    DWORD now = Now();
    pack->dwLastActiveTick = now;
    pack->dwLastRecvTick = now;
    GetLocalTime(&pack->stLastRecvTime);
    tagWarn_Snd_Item& rcv = pack->rcvItem;
    if (header->nIndex >= 0 && header->nIndex < rcv.nCount && rcv.pState)
        rcv.pState[header->nIndex] = 1;
    if (header->nIndex >= 0 && header->nIndex < static_cast<int>(rcv.vChunks.size()))
        rcv.vChunks[header->nIndex]->nSubCode = static_cast<unsigned char>(subCode);
    return 1;
}

void CRemoteFuncMgr::NewRecvDataItem(tagWarn_Snd_Item* item, tagWarn_ReponseDataResult* header)
{
    if (!item || !header)
        return;
    DeleteWarnSndRecvItem(item);
    int count = static_cast<int>(header->nCount);   // bounded by the caller
    // Records first, count last: if an allocation fails the side stays empty
    // (count 0) instead of claiming chunks it has no records for.
    item->vChunks.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<tagWarn_Snd_Recv_DataDetail> chunk(new tagWarn_Snd_Recv_DataDetail);
        chunk->nIndex = i;
        // The reserve above guarantees that this cannot throw, so the record passes from the
        // unique_ptr to the vector without a moment at which it could leak or be freed twice.
        item->vChunks.push_back(chunk.get());
        chunk.release();
    }
    item->pState = new int[count + 1]();
    item->nCount = count;
}

// A null state array means that no answer has begun. An answer announcing zero chunks does have an
// array and counts as complete at once.
bool CRemoteFuncMgr::IsRecvComplete(const tagWarn_Snd_Recv_Pack* pack) const
{
    const tagWarn_Snd_Item& rcv = pack->rcvItem;
    if (!rcv.pState)
        return false;
    for (int i = 0; i < rcv.nCount; ++i)
        if (rcv.pState[i] != 1)
            return false;
    return true;
}

int CRemoteFuncMgr::HandleNotifyRecvPackCompleted(tagWarn_Snd_Recv_Pack* pack)
{
    if (!pack || !IsRecvComplete(pack))
        return 0;
    BuildUpAllRecvPackAndNotify(pack);
    return 1;
}

// The table decides first; the virtual hook is asked for codes it does not dispatch. The result
// may be null, otherwise the caller deletes it.
CRFCFunction* CRemoteFuncMgr::NewAnswerFunction(int code)
{
    const tagRFCFunctionEntry* entry = RFCFindFunctionEntry(code);
    if (entry && entry->bDispatched && entry->pfnCreate)
        return entry->pfnCreate();
    CRFCFunction* function = nullptr;
    Return_New_RFCFunction(code, function);
    return function;
}

// Returns 1 on every path, so a failed join or decode shows only in no callback being run. The
// receipt goes out after a successful decode and before the callbacks, so a slow callback does not
// delay it.
int CRemoteFuncMgr::BuildUpAllRecvPackAndNotify(tagWarn_Snd_Recv_Pack* pack)
{
    if (!pack)
        return 1;
    const tagWarn_Snd_Item& rcv = pack->rcvItem;

    // Joined into the manager's spare block, taken while this answer is
    // decoded and given back after (answers completing at once get blocks of
    // their own); blocks of very large answers are not kept.
    struct JoinBlock
    {
        CRemoteFuncMgr* mgr;
        std::vector<unsigned char> bytes;
        ~JoinBlock()
        {
            // With a 1 MiB spare, a 3 MiB block takes its place, while a 5 MiB one is over the 4
            // MiB limit and is released.
            const size_t kKeepMax = 4u << 20;
            CScopedCS zipLock(*mgr->m_pcsZip);
            if (bytes.size() <= kKeepMax && bytes.size() > mgr->m_vJoinSpare.size())
                mgr->m_vJoinSpare.swap(bytes);
        }
    } block{this, {}};
    // Declared after block and therefore destroyed before it, so the bytes are not given back
    // while this archive still exists.
    CRFCArchive joined(0u);
    bool ok;
    {
        // Built from the chunks' own pointers, so the views must be gone before FreeData runs
        // below.
        std::vector<tagRFCChunkView> views;
        views.reserve(rcv.vChunks.size());
        for (const tagWarn_Snd_Recv_DataDetail* chunk : rcv.vChunks)
            views.push_back(tagRFCChunkView{chunk->nCompressed == 1, chunk->pData, chunk->nDataLen});
        CScopedCS zipLock(*m_pcsZip);
        block.bytes.swap(m_vJoinSpare);
        ok = RFCJoinAnswerChunks(views, *m_pZipper, block.bytes, joined);
    }
    // The chunks are in the joined block now: their blocks go back before the
    // decode takes one block per text. Held across it, they sat among the
    // texts' blocks, and a large answer took a quarter longer under Wine's heap.
    for (tagWarn_Snd_Recv_DataDetail* chunk : rcv.vChunks)
        chunk->FreeData();
    if (!ok)
        return 1;   // an answer that does not inflate is dropped like one that does not decode

    // The callbacks get a header for the whole answer rather than for its last chunk: three chunks
    // give nCount 3 and nIndex 2, with nCompressed 0 because the data is already inflated.
    tagWarn_ReponseDataResult result;
    result.nPackID = pack->nPackID;
    result.nCount = static_cast<unsigned>(rcv.nCount);
    result.nIndex = rcv.nCount - 1;
    result.nCompressed = 0;

    int code = pack->nFuncCode;
    CRFCFunction* function = NewAnswerFunction(code);
    if (!function)
        return 1;
    function->SetID(pack->nPackID);
    if (!function->DecodeResponse(joined)) {
        delete function;
        return 1;
    }
    // When reached through HandleNotifyRecvPackCompleted, every chunk is present and the receipt
    // reports none missing.
    ReQuestServerSendData(pack);
    NotifyWarnRecvPackResult(code, result, function, &pack->stNotifyData);
    delete function;
    if (pack->stNotifyData.pfnNotify)
        return 1;

    const tagRFCFunctionEntry* entry = RFCFindFunctionEntry(code);
    if (m_pfnNotifyB && entry && entry->bNotifyB) {
        // The first function is already deleted and its decode has read through the archive, so
        // the second dispatch gets a new object decoded from a rewound copy.
        CRFCFunction* second = NewAnswerFunction(code);
        if (second) {
            CRFCArchive copy(joined);
            copy.SeekReadPos(0, 0);
            second->SetID(pack->nPackID);
            if (second->DecodeResponse(copy))
                m_pfnNotifyB(m_pCallBackWnd, code, &pack->stNotifyData, &result, second);
            delete second;
        }
    }
    return 1;
}

void CRemoteFuncMgr::NotifyWarnRecvPackResult(int code, tagWarn_ReponseDataResult& result, void* function,
                                              tagNotifyAppAdditionData* data)
{
    CRFCFunction* fn = static_cast<CRFCFunction*>(function);
    // A per-call callback shuts out both manager-wide ones. Without it, B is called here just for
    // results that have no function, since decoded answers reach B through the second dispatch in
    // BuildUpAllRecvPackAndNotify.
    if (data && data->pfnNotify) {
        data->pfnNotify(m_pCallBackWnd, code, data, &result, fn);
        return;
    }
    if (!fn && m_pfnNotifyB)
        m_pfnNotifyB(m_pCallBackWnd, code, data, &result, fn);
    if (m_pfnNotifyA)
        m_pfnNotifyA(m_pCallBackWnd, code, data, &result, fn);
}

int CRemoteFuncMgr::ReQuestServerSendData(tagWarn_Snd_Recv_Pack* pack)
{
    if (!pack)
        return 0;
    int missing = -1;
    {
        CScopedCS lock(*this);
        const tagWarn_Snd_Item& rcv = pack->rcvItem;
        // Finds the first gap only: states 1, 0, 0 give missing = 1, and -1 stands for no gap.
        for (int i = 0; rcv.pState && i < rcv.nCount; ++i) {
            if (rcv.pState[i] < 1) {
                missing = i;
                break;
            }
        }
    }
    std::vector<unsigned char> payload;
    RFCBuildReceipt(pack->nPackID, static_cast<unsigned>(pack->rcvItem.nCount), missing, payload);
    return SendData(RFC_CMD_ANSWER, 0, payload.data(), static_cast<int>(payload.size()));
}

// Returns -1 when no answer has begun or the silence has lasted too long, 0 when it is not yet
// time, and 1 when the server was asked again. The caller must keep the call from being deleted
// meanwhile, as no lock is held throughout.
int CRemoteFuncMgr::ReQuestNoRecvDataFromServerSend(tagWarn_Snd_Recv_Pack* pack)
{
    if (!pack || pack->rcvItem.vChunks.empty())
        return -1;
    if (pack->dwLastRecvTick == 0 || !pack->bAcked)
        return 0;
    DWORD now = Now();
    int elapsed = static_cast<int>(now - pack->dwLastRecvTick);
    // With the last frame at tick 10000, a try at 16000 still waits, one at 16001 asks again and
    // one at 50000 gives up.
    if (elapsed > 0 && elapsed >= int(RFC_ASK_AGAIN_GIVE_UP_MS))
        return -1;
    if (elapsed > 0 && elapsed <= int(RFC_RESEND_AFTER_MS))
        return 0;
    ReQuestServerSendData(pack);
    pack->dwLastActiveTick = now;
    pack->dwLastRecvTick = now;
    return 1;
}

// 0 stands both for an unknown id and for a call that has heard nothing yet.
DWORD CRemoteFuncMgr::GetLastRecvTickCount_ForPackID(int packId)
{
    CScopedCS mapLock(m_mapPack);
    tagWarn_Snd_Recv_Pack* pack = m_mapPack.Find(packId);
    return pack ? pack->dwLastRecvTick : 0;
}

// Returns 1 whether or not the id is known, and sends nothing to the server. A call already taken
// out of the map for delivery is not found, so its callback can still run after this returns.
int CRemoteFuncMgr::StopQuest_RemovePack_ForPackID(int packId)
{
    CScopedCS lock(*this);
    CScopedCS mapLock(m_mapPack);
    tagWarn_Snd_Recv_Pack* pack = m_mapPack.Find(packId);
    if (pack) {
        m_mapPack.Erase(packId);
        DeleteWarnSndRecvPack(pack);
    }
    return 1;
}

int CRemoteFuncMgr::CalSendPackNoAck_NoRecvData()
{
    DWORD now = Now();
    // The first call in the process only sets the stamp; a sweep needs more than a full period
    // after it.
    if (!g_bExpiryStamped.exchange(true)) {
        g_dwExpiryStamp = now;
        return 0;
    }
    if (now - g_dwExpiryStamp.load() <= RFC_EXPIRY_PERIOD_MS)
        return 0;
    g_dwExpiryStamp = now;

    CScopedCS lock(*this);
    CScopedCS mapLock(m_mapPack);
    std::map<int, tagWarn_Snd_Recv_Pack*>& map = m_mapPack.m_mapData;
    for (auto it = map.begin(); it != map.end();) {
        tagWarn_Snd_Recv_Pack* pack = it->second;
        // Compared as signed because another thread may stamp the call after now was read but
        // before the locks were gained. A stamp 5 ms later gives -5 and keeps the call; unsigned,
        // it would be about 4.29 billion and drop it.
        if (pack && static_cast<int>(now - pack->dwLastActiveTick) > static_cast<int>(RFC_EXPIRY_IDLE_MS)) {
            it = map.erase(it);
            // An expired call goes without its callback being run.
            DeleteWarnSndRecvPack(pack);
        } else {
            ++it;
        }
    }
    return 1;
}

// Leaves the item empty but usable, which NewRecvDataItem relies on when it lays out the receive
// side again.
void CRemoteFuncMgr::DeleteWarnSndRecvItem(tagWarn_Snd_Item* item)
{
    if (!item)
        return;
    CScopedCS lock(*this);
    for (tagWarn_Snd_Recv_DataDetail* chunk : item->vChunks)
        delete chunk;   // frees its data block
    item->vChunks.clear();
    delete[] item->pState;
    item->pState = nullptr;
    item->nCount = 0;
}

// Does not touch the map, so the call must be out of it already, or the map cleared under the same
// locks as in DeleteAllSendPack. The caller's pointer is nulled.
void CRemoteFuncMgr::DeleteWarnSndRecvPack(tagWarn_Snd_Recv_Pack*& pack)
{
    if (!pack)
        return;
    DeleteWarnSndRecvItem(&pack->sndItem);
    DeleteWarnSndRecvItem(&pack->rcvItem);
    delete pack;
    pack = nullptr;
}

void CRemoteFuncMgr::DeleteAllSendPack()
{
    CScopedCS lock(*this);
    CScopedCS mapLock(m_mapPack);
    for (auto& entry : m_mapPack.m_mapData)
        DeleteWarnSndRecvPack(entry.second);
    m_mapPack.Clear();
}

// destLen holds the room in dest on entry and the stream's length on success; the result is zlib's
// code. Needs no lock, as the shared zipper is not used. A negative sourceLen would turn into a
// huge unsigned length.
int CRemoteFuncMgr::ZIP_Compress(unsigned char* dest, unsigned long* destLen, const unsigned char* source,
                                 int sourceLen)
{
    uLongf n = *destLen;
    int rc = compress(dest, &n, source, static_cast<uLong>(sourceLen));
    *destLen = n;
    return rc;
}

// The room in dest must suffice for the whole inflated data, or zlib reports an error instead of
// Z_OK.
int CRemoteFuncMgr::ZIP_UnCompress(unsigned char* dest, unsigned long* destLen, const unsigned char* source,
                                   int sourceLen)
{
    uLongf n = *destLen;
    int rc = uncompress(dest, &n, source, static_cast<uLong>(sourceLen));
    *destLen = n;
    return rc;
}

void CRemoteFuncMgr::OutputStringToDebugView(const wchar_t* text)
{
    if (!text)
        return;
    OutputDebugStringW(text);
    OutputDebugStringW(L"\n");
}

int CRemoteFuncMgr::AnalyseRFCFunction_Output(int, tagWarn_ReponseDataResult&, void*)
{
    return 1;
}

// NewAnswerFunction goes by the pointer and ignores the returned bool, so with this base version
// an answer whose code the table does not dispatch is dropped.
bool CRemoteFuncMgr::Return_New_RFCFunction(int, CRFCFunction*& function)
{
    function = nullptr;
    return true;
}
