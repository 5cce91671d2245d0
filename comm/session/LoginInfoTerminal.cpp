// The session's terminal data (command 6), terminal commands (command 7),
// GPS subscription (command 224) and the on/off-line scan pass.
//
// Threads: command 6 runs on the socket's receive thread; the scan pass on
// the scan thread; the sends on the caller's thread. The vehicle lookup and
// the pack update run under the session lock, so the scan and readers that
// take the lock see whole packs; callbacks run with no lock held.
#include "session/BaseLoginInfo.h"
#include "ScopedCS.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "LogWriter.h"
#include "session/LoginInfoText.h"
#include "session/SimKey.h"
#include "terminal/BusScan.h"
#include "terminal/TerminalData.h"

namespace {

const int kCmdTerminalData = 6;
const int kCmdTerminalCommand = 7;
const int kCmdMenu = 54;
const int kCmdMenuReRequest = 55;
const int kCmdGPSSubscribe = 224;

// memset with a size the compiler does not see: a known size is inlined as
// rep stos, which under the i386 emulation runs at under half the speed of
// the runtime's memset.
inline void ZeroBytes(void* p, size_t n)
{
    __asm__("" : "+r"(n));
    memset(p, 0, n);
}

// The extension bytes of a received pack that can be non-zero: the view's
// kept block is zero beyond them.
int KeptExtensionBytes(const terminal::tagGPSExtensionView& view)
{
    return view.nBlockLength < terminal::GPS_EXT_KEPT_BYTES ? view.nBlockLength : terminal::GPS_EXT_KEPT_BYTES;
}

// Copies a record built from a received pack, whose extension block is zero
// beyond `used` bytes and whose location text is empty: the zeros are
// written, not copied (the block is 1,024 bytes; a pack's extension is tens).
void CopyBuiltRecord(tagIDL_ExtendGPSPack* to, const tagIDL_ExtendGPSPack& from, int used)
{
    const size_t ext = offsetof(tagIDL_ExtendGPSPack, byExtendData);
    const size_t items = offsetof(tagIDL_ExtendGPSPack, stTurnData);
    unsigned char* d = reinterpret_cast<unsigned char*>(to);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(&from);
    memcpy(d, s, ext);
    memcpy(d + ext, s + ext, used);
    ZeroBytes(d + ext + used, items - ext - used);
    memcpy(d + items, s + items, sizeof from - items);
}

// Decodes the record's items into the vehicle's current values and stores
// the record in it; `used` as above, or -1 for any record (copied whole).
int DecodeIntoVehicle(CBaseBusInfo* pBus, tagIDL_ExtendGPSPack& record, int used)
{
    tagBusExtendValues& cur = pBus->m_stCurExtend;
    memset(&cur.stTurnData, 0, sizeof cur.stTurnData);
    cur.byHasTotalDistance = 0;
    cur.dwTotalDistance = 0;
    cur.byHasMapPoint = 0;
    cur.nMapLongitude = cur.nMapLatitude = 0;
    terminal::AnalyseExternProtocol(&record);
    cur.stTurnData = record.stTurnData;
    cur.byHasTotalDistance = record.byHasTotalDistance;
    cur.dwTotalDistance = record.dwTotalDistance;
    cur.byHasMapPoint = record.byHasMapPoint;
    cur.nMapLongitude = record.nMapLongitude;
    cur.nMapLatitude = record.nMapLatitude;
    if (used < 0)
        pBus->m_stExtendGPSPack = record;
    else
        CopyBuiltRecord(&pBus->m_stExtendGPSPack, record, used);
    return 1;
}

void LogRefusedBlock(const unsigned char* payload, int length, const wchar_t* why)
{
    char sim[SIM_TEXT_MAX + 1] = "";
    if (payload && length >= terminal::TERMINAL_ID_BYTES) SimIdToText(sim, payload);
    CLogWriter::WriteFormat(L"terminal data refused (%ls): SIM %hs, payload %d bytes", why, sim, length);
}

}  // namespace

bool CBaseLoginInfo::DispatchTerminalFrame(unsigned char* frame, int length)
{
    if (!frame || length < FRAME_MIN_UNESCAPED) return false;
    const int command = FrameU16(frame, FRAME_OFFSET_COMMAND);
    const int subCode = FrameU16(frame, FRAME_OFFSET_SUBCODE);
    const int payloadLength = FrameU16(frame, FRAME_OFFSET_LENGTH) - FRAME_LENGTH_OVERHEAD;
    if (payloadLength < 0 || FRAME_OFFSET_PAYLOAD + payloadLength + 2 > length) return false;
    unsigned char* payload = frame + FRAME_OFFSET_PAYLOAD;
    switch (command)
    {
    case kCmdTerminalData:
    {
        // The frame reader stamped this frame's arrival just before handing
        // it on (OnFrameCutForSession); that stamp serves as the last data
        // time and the vehicle's: packs come by the tens of thousands a second
        // and the local clock costs more than the decoding under Wine.
        tagMY_SYSTEMTIME now;
        {
            CScopedCS lock(m_csTimes);
            now = m_stLastFrame;
            m_stLastData = now;
        }
        ProcessTerminalCommand(frame + FRAME_OFFSET_SUBCODE, payloadLength, &now);
        return true;
    }
    case kCmdTerminalCommand:
        CB_ReponseCommand(subCode, payload, payloadLength, 1);
        return true;
    case kCmdMenu:
        SetLastDataTimeNow();
        ProcessMenuPack(subCode, payload, payloadLength);
        return true;
    case kCmdMenuReRequest:
        return true;   // nothing comes back on it
    case kCmdGPSSubscribe:
        SetLastDataTimeNow();
        m_bGPSSubscribed = 1;
        CB_ReponseSearchCommand(subCode);
        return true;
    default:
        return false;
    }
}

void CBaseLoginInfo::ProcessTerminalCommand(const unsigned char* subCode, int payloadLength,
                                            const tagMY_SYSTEMTIME* now)
{
    if (!subCode || payloadLength < 0) return;
    const unsigned char* payload = subCode + 2;
    terminal::tagTerminalBlock block;
    int parsed = terminal::ParseTerminalBlock(payload, payloadLength, &block);
    if (parsed != terminal::TERMINAL_BLOCK_OK)
    {
        LogRefusedBlock(payload, payloadLength,
                        parsed == terminal::TERMINAL_BLOCK_SHORT ? L"shorter than its header" : L"bad block length");
        return;
    }

    switch (block.byType)
    {
    case terminal::TERMINAL_TYPE_GPS:
        break;
    case terminal::TERMINAL_TYPE_DROP_23:
    case terminal::TERMINAL_TYPE_DROP_25:
    case terminal::TERMINAL_TYPE_DROP_AA:
        return;
    default:
    {
        unsigned char header3[3] = {block.byType, block.byHeader2, block.byHeader3};
        CB_ReponseCommonCommand(header3, block.pTerminalId, block.pHeader,
                                block.nDataLength + terminal::TERMINAL_HEADER_BYTES);
        return;
    }
    }

    if (block.nDataLength < terminal::GPS_PACK_BYTES)
    {
        LogRefusedBlock(payload, payloadLength, L"GPS record shorter than its pack");
        return;
    }
    // Everything that reads only the received bytes first, then the vehicle
    // under one hold of the session lock: the pack, the kept extension and
    // the decoded items are stored together.
    tagGPSDataPack pack;
    terminal::GPSPackFromWire(block.pData, &pack);
    terminal::tagGPSExtensionView view;
    const bool extensionOk =
        terminal::ReadGPSExtension(block.pData, block.nDataLength, pack, &view) == terminal::GPS_EXT_OK;
    const int kept = KeptExtensionBytes(view);
    tagIDL_ExtendGPSPack record;
    if (extensionOk)
    {
        ZeroBytes(&record, sizeof record);
        memcpy(record.byExtendData, view.byKept, kept);
        CopyGPSPackToExtendGPSPack(&record, pack);
    }

    CScopedCS lock(*this);
    CBaseBusInfo* pBus = UpdateBusGPSPackLocked(pack, block.pTerminalId, now);
    if (pBus && pBus->IsBusOutOfServiceOrigin()) return;
    if (pBus && extensionOk)
    {
        record.dwBusID = static_cast<unsigned int>(pBus->m_stBusBasicInfo.nBusID);
        memcpy(pBus->m_byExternProtocolData, view.byKept, kept);
        ZeroBytes(pBus->m_byExternProtocolData + kept, sizeof pBus->m_byExternProtocolData - kept);
        DecodeIntoVehicle(pBus, record, kept);
        pBus->SetGPSPackExternProtocolFlag(view.bHasExtension ? view.byProtocolFlag : 0);
    }
    lock.Release();  // callbacks run with no lock held

    if (!extensionOk)
    {
        LogRefusedBlock(payload, payloadLength, L"extension length");
        return;
    }
    if (!pBus) AnalyseExternProtocol(&record);

    CB_UpdateBusGpsData(pBus, block.pTerminalId, &record, view.pBlock, view.nBlockLength);
}

CBaseBusInfo* CBaseLoginInfo::UpdateBusGPSPackLocked(const tagGPSDataPack& pack, const unsigned char* terminalId,
                                                     const tagMY_SYSTEMTIME* now)
{
    tagMY_SYSTEMTIME arrived = now ? *now : GetCurSysTime();
    SYSTEMTIME localNow;
    memcpy(&localNow, &arrived, sizeof localNow);
    // The caller holds the session lock: the index is read without taking it again.
    CBaseBusInfo* pBus = nullptr;
    if (terminalId)
    {
        auto it = m_mapBusBySIM.find(SimKey(terminalId));
        if (it != m_mapBusBySIM.end()) pBus = it->second;
    }
    if (pBus && !pBus->IsBusOutOfServiceOrigin()) pBus->UpdateGPSPack(pack, localNow);
    return pBus;
}

CBaseBusInfo* CBaseLoginInfo::ProcessBusData(unsigned char* pack, const unsigned char* terminalId,
                                             const tagMY_SYSTEMTIME* now)
{
    if (!pack || !terminalId) return nullptr;
    tagGPSDataPack host;
    terminal::GPSPackFromWire(pack, &host);
    memcpy(pack, &host, sizeof host);
    CScopedCS lock(*this);
    CBaseBusInfo* pBus = UpdateBusGPSPackLocked(host, terminalId, now);
    return pBus;
}

void CBaseLoginInfo::CopyGPSPackToExtendGPSPack(tagIDL_ExtendGPSPack* record, const tagGPSDataPack& pack)
{
    terminal::CopyGPSPackToExtendGPSPack(record, pack);
}

int CBaseLoginInfo::AnalyseExternProtocol(tagIDL_ExtendGPSPack* record)
{
    return terminal::AnalyseExternProtocol(record);
}

int CBaseLoginInfo::AnalyseExternProtocol(CBaseBusInfo* pBus, tagIDL_ExtendGPSPack& record)
{
    if (!pBus) return AnalyseExternProtocol(&record);
    return DecodeIntoVehicle(pBus, record, -1);
}

// ---------------------------------------------------------------------------
// Commands to terminals and the GPS subscription (caller's thread)

namespace {

long TerminalCommand(CBaseLoginInfo* session, unsigned char* terminalIds, int count, unsigned char* data,
                     int length, int* result, int* packId, bool withPackId)
{
    if (!result) return 1;
    if (withPackId && !packId)
    {
        *result = terminal::TERMINAL_CMD_BAD_ARGUMENT;
        return 1;
    }
    std::vector<unsigned char> payload;
    int built = terminal::BuildTerminalCommand(payload, terminalIds, count, data, length,
                                               withPackId ? packId : nullptr, FRAME_MAX_PAYLOAD);
    if (built != terminal::TERMINAL_CMD_OK)
    {
        *result = built;
        return 1;
    }
    *result = session->SendBusCommand(payload.data(), static_cast<int>(payload.size()),
                                      withPackId ? terminal::TERMINAL_CMD_SUBCODE_PACKID
                                                 : terminal::TERMINAL_CMD_SUBCODE);
    return 0;
}

}  // namespace

long STDMETHODCALLTYPE CBaseLoginInfo::SendGPSCommand(unsigned char* terminalIds, int count, unsigned char* data,
                                                      int length, int* result)
{
    return TerminalCommand(this, terminalIds, count, data, length, result, nullptr, false);
}

long STDMETHODCALLTYPE CBaseLoginInfo::SendGPSCommand_PackID(unsigned char* terminalIds, int count,
                                                             unsigned char* data, int length, int* result,
                                                             int* packId)
{
    return TerminalCommand(this, terminalIds, count, data, length, result, packId, true);
}

int CBaseLoginInfo::SendBusCommand(const unsigned char* payload, int length, int subCode)
{
    return SendData(kCmdTerminalCommand, subCode, payload, length);
}

int CBaseLoginInfo::SendSearchBusCommand(const unsigned char* payload, int length, int subCode)
{
    return SendData(kCmdGPSSubscribe, subCode, payload, length);
}

int CBaseLoginInfo::RequestSendGPSData()
{
    unsigned char payload[terminal::GPS_SUBSCRIBE_BYTES];
    terminal::BuildGPSSubscribe(payload);
    int sent = SendSearchBusCommand(payload, sizeof payload, 0);
    m_bGPSSubscribed = 1;
    return sent;
}

int CBaseLoginInfo::ReConnectSendSearchCommand()
{
    if (m_nLoginType != 0) return 1;
    RequestSendGPSData();
    return 0;
}

// ---------------------------------------------------------------------------
// On/off-line scan (scan thread)

void CBaseLoginInfo::HandleBusOnOfflineStatus(int& batchSize, tagBusScanCursor& cursor)
{
    struct Change
    {
        CBaseBusInfo* pBus;
        int nNew;
        int nOld;
    };
    std::vector<Change> changes;

    // Walk under the lock, raise the callbacks after it: vehicles are only
    // deleted while this thread is stopped (a full start or the session's end).
    {
        CScopedCS lock(*this);
        if (batchSize < 0) batchSize = terminal::ChooseScanBatchSize(m_mapBusByID.size());
        terminal::ScanPass(
            m_mapBusByID, batchSize, cursor,
            [&changes](CBaseBusInfo* pBus) {
                unsigned char closed = 0;
                pBus->IsClosed(&closed);
                int state = BUS_STATE_ONLINE;
                if (closed == 1)
                {
                    state = BUS_STATE_OFFLINE;
                    pBus->SetBusStatusForOffLine();
                }
                if (state != pBus->m_nOnlineStatus) changes.push_back(Change{pBus, state, pBus->m_nOnlineStatus});
            },
            [this]() { return m_bScanThreadRun != 0; });
    }

    for (const Change& c : changes)
    {
        CB_BusOnOfflineChangeNotify(c.pBus, c.nNew, c.nOld);
        c.pBus->m_nOnlineStatus = c.nNew;
    }
}
