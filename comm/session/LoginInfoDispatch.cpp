// The session's command dispatch and the downloads that follow a login: the
// version and login answers, heartbeats, the department and vehicle counts,
// records and re-requests, and the answers handed straight to the subclass.
//
// Threads: the dispatch and the record decoders run on the socket's receive
// thread; the re-requests (CalResetNoRecvDataInfo and the requests it sends)
// on the connection thread. Maps, lists and the received-index sets are
// changed under the session lock; no CB_ operation is raised while it is held.
//
// Every field a handler reads is checked against the payload first; a frame
// that is too short for its command is dropped with one log line.
#include "session/BaseLoginInfo.h"
#include "ScopedCS.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "LogWriter.h"
#include "session/LoginInfoText.h"
#include "terminal/TerminalData.h"

namespace {

using namespace linkwire;

void LogW(const wchar_t* text) { CLogWriter::WriteLineW(text); }

// Logs only the numbers and the reason, not the payload bytes, which can hold a password: the
// change-password answer echoes one.
void LogDropped(int command, int subCode, int payloadLength, const char* why)
{
    CLogWriter::WriteFormat("frame dropped: command %d sub-code %d, %d payload bytes: %s", command, subCode,
                            payloadLength, why);
}

// Local time of seconds since 1970; all zero for 0 or less.
bool LocalTimeOf(int seconds, SYSTEMTIME* out)
{
    // Cleared before the early returns, because ConvertBusBasicInfo ignores the result and copies
    // the fields either way. A time of 0 thus reaches the vehicle record as year 0, month 0, day
    // 0.
    memset(out, 0, sizeof *out);
    if (seconds <= 0) return false;
    time_t t = (time_t)seconds;
    struct tm* tmv = localtime(&t);
    if (!tmv) return false;
    // struct tm counts years from 1900 and months from 0, SYSTEMTIME uses the full year and months
    // from 1: tm_year 124 with tm_mon 0 becomes 2024 and 1. The milliseconds stay 0.
    out->wYear = (WORD)(tmv->tm_year + 1900);
    out->wMonth = (WORD)(tmv->tm_mon + 1);
    out->wDayOfWeek = (WORD)tmv->tm_wday;
    out->wDay = (WORD)tmv->tm_mday;
    out->wHour = (WORD)tmv->tm_hour;
    out->wMinute = (WORD)tmv->tm_min;
    out->wSecond = (WORD)tmv->tm_sec;
    return true;
}

// Positions handed to CheckUserPurview. A set right restricts here rather than grants: with the
// first one ReceiveBusInfo2 masks the vehicle texts, and the answer for the second goes into
// DecodeDepartmentRecord.
enum
{
    RIGHT_MASK_VEHICLE_TEXTS = 81,
    RIGHT_MASK_DEPARTMENT_NAME = 83,
};

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch (receive thread)

void CBaseLoginInfo::DispatchFrame(unsigned char* frame, int length)
{
    if (!frame || length < FRAME_MIN_UNESCAPED) return;
    const int declared = FrameU16(frame, FRAME_OFFSET_LENGTH);
    const int command = FrameU16(frame, FRAME_OFFSET_COMMAND);
    const int subCode = FrameU16(frame, FRAME_OFFSET_SUBCODE);
    // Derived from the frame's own length field, not from the buffer length. The test that follows
    // also requires the two bytes after the payload to lie inside the buffer, so handlers may
    // trust this number as their limit.
    const int payloadLength = declared - FRAME_LENGTH_OVERHEAD;
    // The reader checked the length field already; the handlers rely on it.
    if (payloadLength < 0 || FRAME_OFFSET_PAYLOAD + payloadLength + 2 > length)
    {
        LogDropped(command, subCode, payloadLength, "length field beyond the frame");
        return;
    }
    // Two views of the same bytes: some callbacks expect the sub-code at the front, others only
    // what follows it. Each pointer must travel with its own length, subAndPayload for sub and
    // payloadLength for payload. ReturnChangePassword is the exception: it takes sub with
    // payloadLength.
    unsigned char* sub = frame + FRAME_OFFSET_SUBCODE;
    unsigned char* payload = frame + FRAME_OFFSET_PAYLOAD;
    const int subAndPayload = declared - 5;   // the sub-code and the payload

    // Tested before the switch, so a dropped command reaches neither a handler nor the default
    // callback, and leaves the last-data time alone.
    if (IsDroppedCommand(command)) return;
    switch (command)
    {
    case CMD_VERSION:
        // In this switch the version, login, menu, count and record cases stamp the last-data
        // time. The heartbeat case does not; OnHeartbeat keeps a time of its own.
        SetLastDataTimeNow();
        OnVersionAnswer(subCode, payload, payloadLength);
        return;
    case CMD_HEARTBEAT:
        OnHeartbeat(subCode, payload, payloadLength);
        return;
    // Terminal data, terminal command results and the subscription answer
    // belong to the terminal code.
    case CMD_TERMINAL_DATA:
    case CMD_TERMINAL_COMMAND:
    case CMD_GPS_SUBSCRIBE:
        DispatchTerminalFrame(frame, length);
        return;
    case CMD_CHANGE_PASSWORD:
        // Sub-code 0 passes at any length, since ReturnChangePassword returns null for it before
        // it looks at the payload. Any other sub-code must bring the whole new-password field.
        if (subCode != 0 && payloadLength < PASSWORD_ANSWER_OFF_NEW + PASSWORD_FIELD)
        {
            LogDropped(command, subCode, payloadLength, "password answer cut short");
            return;
        }
        CB_ReponseChangePassword(ReturnChangePassword(sub, payloadLength));
        return;
    case CMD_DETAIL_INFO:
        CB_ReponseDetailinfo(sub, subAndPayload, 1);
        return;
    case CMD_UDP_INFO:
        CB_ReponseUdpInfo(payload);
        return;
    case CMD_NOTICE_TEXT:
        CB_NotifyMessage((const char*)sub, subAndPayload);
        return;
    case CMD_ONLINE_HISTORY:
        CB_ReponseOnlineDownHis(sub, subAndPayload);
        return;
    case CMD_ONLINE_WARN:
    {
        // The record lives on this stack frame, so the pointer given to the callback is valid only
        // until the callback returns.
        tagWarn_OnlineNotifyWarn record;
        if (DecodeOnlineNotifyWarn(subCode, payload, payloadLength, &record) == 1)
            CB_Warn_ReponseOnlineNotify(&record);
        else
            LogDropped(command, subCode, payloadLength, "online alarm notice cut short");
        return;
    }
    case CMD_RFC_REQUEST:
    case CMD_RFC_ANSWER:
        // Without a manager, remote-call requests and answers are discarded with no log line.
        if (m_pRemoteFuncMgr)
            m_pRemoteFuncMgr->AnalyseRemoteFunction((unsigned short)command, subCode, payload, payloadLength);
        return;
    case CMD_LOGIN:
    case CMD_LOGIN_SECOND_FORM:
        SetLastDataTimeNow();
        OnLoginAnswer(command, subCode, payload, payloadLength);
        return;
    case CMD_DEPARTMENT:
        SetLastDataTimeNow();
        OnDepartmentRecord(subCode, payload, payloadLength);
        return;
    case CMD_VEHICLE:
        SetLastDataTimeNow();
        OnVehicleRecord(subCode, payload, payloadLength);
        return;
    case CMD_MENU:
        SetLastDataTimeNow();
        // The menu comes before the fleet data: only when ProcessMenuPack reports 1 does the
        // department and vehicle download start. This continues what StartMenuAndDownloads began.
        if (ProcessMenuPack(subCode, payload, payloadLength) == 1) StartDepBusDownload();
        return;
    case CMD_COUNTS:
        SetLastDataTimeNow();
        OnCounts(subCode, payload, payloadLength);
        return;
    case CMD_GPS_VERSION:
        CB_ReponseGetGPSVer(sub, subAndPayload);
        return;
    case CMD_OTHER_INFO:
        CB_ReponseOtherInfo(payload, payloadLength);
        return;
    // Whatever has no case above goes to the subclass undecoded, with the sub-code as the first
    // two bytes and counted in the length.
    default:
        CB_ReponseReturnProtocol(command, sub, subAndPayload);
        return;
    }
}

void CBaseLoginInfo::OnHeartbeat(int subCode, const unsigned char* payload, int length)
{
    // This check also covers the memcpy below, so HEARTBEAT_BYTES must not be smaller than
    // m_stServerTime.
    if (length < HEARTBEAT_BYTES)
    {
        LogDropped(CMD_HEARTBEAT, subCode, length, "heartbeat shorter than its time");
        return;
    }
    tagMY_SYSTEMTIME now = GetCurSysTime();
    {
        // The local arrival time and the server's time change together under their own lock, not
        // the session lock, so a reader holding m_csTimes sees both from the same heartbeat.
        CScopedCS lock(m_csTimes);
        m_stLastHeartbeat = now;
        memcpy(&m_stServerTime, payload, sizeof m_stServerTime);
    }
    // Only this one sub-code is answered; any other just updates the times. The reply goes out
    // after m_csTimes is released.
    if (subCode == HEARTBEAT_SUBCODE_OWN) ReponseServerAsk(HEARTBEAT_SUBCODE_ANSWER);
}

// ---------------------------------------------------------------------------
// Login flow (receive thread)

void CBaseLoginInfo::OnVersionAnswer(int subCode, const unsigned char* payload, int length)
{
    tagVersionAnswer answer;
    if (!DecodeVersionAnswer(payload, length, &answer))
    {
        LogDropped(CMD_VERSION, subCode, length, "version answer cut short");
        return;
    }
    // Only a decoded answer moves the phase and clears the wait counter; a short one has returned
    // above and leaves both as they were.
    m_nConnectPhase = 2;
    m_nVersionWaitCount = 0;
    m_byUpdateType = (unsigned char)answer.nUpdateType;
    if (answer.nUpdateType == UPDATE_TYPE_MUST_UPDATE) m_bAllowConnect = 0;
    CB_SoftwareBasicInfo(answer.byValue0, answer.byValue1, answer.nUpdateType);
    // A compulsory update ends the login here: the subclass has been told, further connecting is
    // disallowed, and the user name and password are not sent.
    if (answer.nUpdateType == UPDATE_TYPE_MUST_UPDATE) return;

    std::vector<unsigned char> request;
    // There may be no login user; the request is then built with an empty name and password
    // instead of reading through null.
    tagUserBasicinfo* user = GetLoginUserInfo();
    BuildLoginRequest(request, m_szClientGUID, user ? user->szLogonName : "", user ? user->szPassword : "",
                      answer.byEcho);
    SendData(CMD_LOGIN, 0, request.data(), (int)request.size());
    // The request holds the password, and a vector frees its memory without clearing it, so the
    // bytes are wiped once SendData has returned.
    SecureZeroMemory(request.data(), request.size());
    // Taken only after the send, so the session lock is not held across SendData; it guards
    // m_pSocket, which may be null by now.
    CScopedCS lock(*this);
    if (m_pSocket) m_pSocket->WriteLog(L"已发送用户等信息!");
}

// The steps of OnLoginAnswer (receive thread).
struct LoginAnswerSteps
{
    // False, with one log line, for an answer cut short or announcing counts
    // out of range.
    static bool Decode(int command, int subCode, const unsigned char* payload, int length, tagLoginAnswer* answer)
    {
        const bool second = command == CMD_LOGIN_SECOND_FORM;
        if (!DecodeLoginAnswer(payload, length, second, answer))
        {
            LogDropped(command, subCode, length, "login answer cut short");
            return false;
        }
        // Only an accepted answer of the second form has its counts used, so only there are they
        // checked. A count of -1 or one above the limit rejects the whole answer before
        // ApplyCounts can size the index sets from it.
        if (second && answer->bAccepted &&
            (answer->nDepartmentCount < 0 || answer->nDepartmentCount > MAX_ANNOUNCED_RECORDS ||
             answer->nVehicleCount < 0 || answer->nVehicleCount > MAX_ANNOUNCED_RECORDS))
        {
            LogDropped(command, subCode, length, "announced counts out of range");
            return false;
        }
        return true;
    }

    static void LogOutcome(CBaseLoginInfo& session, const tagLoginAnswer& answer)
    {
        std::string host;
        int port = 0;
        session.GetConnectIP(host, port);
        std::wstring line = L"登陆服务器 " + LoginInfoText::FromAcp(host.c_str());
        if (answer.bAccepted)
            line += L" 成功";
        else
            line += L" 失败 : " + LoginInfoText::FromAcp(answer.strReason.c_str());
        LogW(line.c_str());
    }

    // The session is logged in: the link, the counts, the user record, its
    // rights and the update type the answer carries.
    static void RecordLogin(CBaseLoginInfo& session, int subCode, bool second, const tagLoginAnswer& answer)
    {
        session.m_nLoginSubCode = subCode;
        session.m_nLinkState = CBaseLoginInfo::LINK_LOGGED_IN;
        // The totals must be in place before any record is handled, since OnDepartmentRecord and
        // OnVehicleRecord work out what remains from them.
        if (second) session.ApplyCounts(answer.nDepartmentCount, answer.nVehicleCount);
        tagUserBasicinfo* user = session.GetLoginUserInfo();
        if (user)
        {
            user->nUserID = (int)answer.nUserID;
            user->nValue1 = answer.nValue1;
            // These two values are taken from the first form only; after a second-form answer the
            // user record keeps what it had.
            if (!second)
            {
                user->nValue2 = answer.nValue2;
                user->nValue3 = answer.nValue3;
            }
        }
        if (session.m_pUserInfo)
        {
            // The rights are copied as a fixed-length block and ended by hand, so m_szPurview
            // needs room for USER_RIGHTS_LENGTH + 1 characters.
            memcpy(session.m_pUserInfo->m_szPurview, answer.szRights, USER_RIGHTS_LENGTH);
            session.m_pUserInfo->m_szPurview[USER_RIGHTS_LENGTH] = '\0';
        }
        // The update type is optional in the answer. When it is absent, m_byUpdateType keeps the
        // value from the version answer, which is why OnLoginAnswer tests the member and not the
        // answer.
        if (answer.bHasUpdateType)
        {
            session.m_byUpdateType = (unsigned char)answer.nUpdateType;
            if (answer.nUpdateType == UPDATE_TYPE_MUST_UPDATE) session.m_bAllowConnect = 0;
        }
        // A copy of the whole record, so it has to follow the assignments above to include the new
        // id and values.
        if (!second && session.m_ERPParam.nMode != 1 && user) session.m_InterNetUser = *user;
    }

    // The second form announced the counts: an empty download is complete now.
    static void CompleteEmptyDownloads(CBaseLoginInfo& session, const tagLoginAnswer& answer)
    {
        // With nothing announced, no record will arrive to let OnDepartmentRecord set this flag,
        // so completion is reported here with a null record and 0 remaining. The flag is set
        // first, so the callback already finds the download complete.
        if (answer.nDepartmentCount == 0)
        {
            session.m_byDownFlags[0] = 1;
            session.CB_RecvDepartment2(nullptr, 0);
        }
        if (answer.nVehicleCount == 0)
        {
            session.m_byDownFlags[1] = 1;
            session.CB_RecvBusinfo2(nullptr, 0);
        }
    }

    // The first form: what the download options leave out is complete now;
    // then the menu is asked for, or the departments and vehicles are.
    static void StartMenuAndDownloads(CBaseLoginInfo& session)
    {
        // Option 0 governs the menu and option 1 the departments and vehicles together. A part
        // that is switched off is marked complete and reported just as if it had finished.
        if (session.m_byDownOptions[0] == 0)
        {
            session.m_nMenuDownState = CBaseLoginInfo::MENU_STATE_DONE;
            session.CB_DownMenuResult(CBaseLoginInfo::MENU_STATE_DONE);
        }
        if (session.m_byDownOptions[1] == 0)
        {
            session.m_byDownFlags[0] = 1;
            session.CB_RecvDepartment2(nullptr, 0);
            session.m_byDownFlags[1] = 1;
            session.CB_RecvBusinfo2(nullptr, 0);
        }
        // True when the option above skipped the menu, and also when an earlier login already
        // completed it; a repeated login then goes straight to the fleet data.
        if (session.m_nMenuDownState == CBaseLoginInfo::MENU_STATE_DONE)
        {
            session.StartDepBusDownload();
            return;
        }
        session.m_nMenuDownState = CBaseLoginInfo::MENU_STATE_DOWNLOADING;
        // No known pack count means the menu has to be requested from the start; otherwise
        // CalResetNoRecvMenuPack carries on from what is already held.
        if (session.GetTotalDownMenuPackCount() < 1)
            session.SendDownMenuCmd();
        else
            session.CalResetNoRecvMenuPack();
    }
};

// Handles both answer forms. Results are recorded first, then downloads are completed or started,
// and CB_ValidateResult comes last, so a subclass can get CB_DownMenuResult or an empty
// CB_RecvDepartment2 before it hears that the login succeeded.
void CBaseLoginInfo::OnLoginAnswer(int command, int subCode, const unsigned char* payload, int length)
{
    const bool second = command == CMD_LOGIN_SECOND_FORM;
    tagLoginAnswer answer;
    if (!LoginAnswerSteps::Decode(command, subCode, payload, length, &answer)) return;
    if (!answer.bAccepted)
    {
        LoginAnswerSteps::LogOutcome(*this, answer);
        m_nLinkState = LINK_REFUSED;
    }
    else
    {
        m_bLoginValidated = 1;
        LoginAnswerSteps::LogOutcome(*this, answer);
        LoginAnswerSteps::RecordLogin(*this, subCode, second, answer);
        // The session is already recorded as logged in here, but a compulsory update stops it: no
        // download starts and CB_ValidateResult is not raised; the subclass gets
        // CB_SoftwareBasicInfo instead.
        if (m_byUpdateType == UPDATE_TYPE_MUST_UPDATE)
        {
            CB_SoftwareBasicInfo(0, 0, UPDATE_TYPE_MUST_UPDATE);
            return;
        }
        if (second)
            LoginAnswerSteps::CompleteEmptyDownloads(*this, answer);
        else
            LoginAnswerSteps::StartMenuAndDownloads(*this);
    }
    // Only a refusal carries a text after the result byte (its reason),
    // handed on ended inside the frame; an accepted answer's bytes there are
    // its counts and ids, no text.
    std::string text;
    // The copy gives the reason a terminator the payload need not have: a 6-byte payload yields at
    // most 5 characters after the result byte.
    if (!answer.bAccepted && length > 1) text.assign((const char*)payload + 1, (size_t)(length - 1));
    CB_ValidateResult(payload[0], text.c_str());
}

void CBaseLoginInfo::StartDepBusDownload()
{
    // Flags 0 and 1 mean departments and vehicles are complete; flag 2 means the counts are known.
    // With known counts only what is outstanding is requested, and a finished kind sends nothing.
    // Otherwise the counts are asked for first.
    if (m_byDownFlags[0] && m_byDownFlags[1]) return;
    if (m_byDownFlags[2])
    {
        CalResetNoRecvDataInfo(1);
        CalResetNoRecvDataInfo(2);
    }
    else
        SendQuestCmdDownDepBus();
}

// ---------------------------------------------------------------------------
// Department and vehicle download

void CBaseLoginInfo::ApplyCounts(int departments, int vehicles)
{
    // Totals and index sets change under one lock, so a record handler never subtracts the marks
    // of one download from the total of another. Callers have already checked the range.
    CScopedCS lock(*this);
    if (departments > 0)
        m_RecvDepIndex.Reset(departments);
    else
        m_RecvDepIndex.Free();
    if (vehicles > 0)
        m_RecvBusIndex.Reset(vehicles);
    else
        m_RecvBusIndex.Free();
    m_nTotalDepartCount = departments;
    m_nTotalBusCount = vehicles;
}

void CBaseLoginInfo::OnCounts(int subCode, const unsigned char* payload, int length)
{
    int departments = 0, vehicles = 0;
    const bool decoded = DecodeCounts(payload, length, &departments, &vehicles);
    wchar_t line[128];
    // _snwprintf writes no terminator when the text fills its limit, hence 127 of 128 places and
    // the explicit end below.
    _snwprintf(line, 127, L"收到部门-车辆数量：dep=%d,bus=%d,ret=%d", departments, vehicles, subCode);
    line[127] = L'\0';
    LogW(line);
    // Tested before the decode result, so a refusal without counts is not logged as cut short.
    // Clearing flag 2 makes the next StartDepBusDownload ask for the counts again.
    if (subCode == COUNTS_SUBCODE_FAILED)
    {
        m_byDownFlags[2] = 0;
        return;
    }
    if (!decoded)
    {
        LogDropped(CMD_COUNTS, subCode, length, "counts answer cut short");
        return;
    }
    // The counts size the index sets in ApplyCounts, so a negative or oversized one must be
    // stopped here; the earlier totals then stay in force.
    if (departments < 0 || departments > MAX_ANNOUNCED_RECORDS || vehicles < 0 ||
        vehicles > MAX_ANNOUNCED_RECORDS)
    {
        LogDropped(CMD_COUNTS, subCode, length, "announced counts out of range");
        return;
    }
    ApplyCounts(departments, vehicles);
    m_byDownFlags[2] = 1;
    if (departments == 0)
    {
        m_byDownFlags[0] = 1;
        CB_RecvDepartment2(nullptr, 0);
    }
    if (vehicles == 0)
    {
        m_byDownFlags[1] = 1;
        CB_RecvBusinfo2(nullptr, 0);
    }
}

// Asks only for the two counts, with an empty payload; the answer arrives in OnCounts.
int CBaseLoginInfo::SendQuestCmdDownDepBus() { return SendData(CMD_COUNTS, 0, nullptr, 0); }

// The type decides how the numbers are read: none for everything, one as a starting point, or a
// list of single records. The log line shows only the first number.
int CBaseLoginInfo::ReSendQuestDownDepartBus(int command, int type, const int* numbers, int count)
{
    SetLastDataTimeNow();
    std::vector<unsigned char> request;
    BuildDownloadRequest(request, type, numbers, count);
    if (numbers && count > 0)
        CLogWriter::WriteFormat("ReSendQuestDownDepartBus %02x:type=%d, ID=%d,count=%d ", command, type, numbers[0],
                                count);
    else
        CLogWriter::WriteFormat("ReSendQuestDownDepartBus %02x:type=%d, pAllID=NULL,count=%d ", command, type, count);
    return SendData(command, 0, request.data(), (int)request.size());
}

// Compares what was announced with what is stored and requests the difference. Returns 0 without
// sending when there is nothing to ask for, otherwise the result of the send.
int CBaseLoginInfo::CalResetNoRecvDataInfo(int kind)
{
    if (kind != 1 && kind != 2) return 0;
    SetLastDataTimeNow();
    const int command = kind == 1 ? CMD_DEPARTMENT : CMD_VEHICLE;
    CScopedCS lock(*this);
    const int announced = kind == 1 ? m_nTotalDepartCount : m_nTotalBusCount;
    const int stored = kind == 1 ? (int)m_mapDepartment.size() : (int)m_mapBusByID.size();
    const linkwire::CRecvIndexSet& index = kind == 1 ? m_RecvDepIndex : m_RecvBusIndex;
    // This stays the choice, with no numbers, when nothing is stored yet or no index set exists to
    // tell which records came.
    int type = DOWN_REQUEST_ALL;
    std::vector<int> numbers;
    if (announced == stored) return 0;
    if (stored > 0 && index.Exists())
    {
        // The tail is fetched before the gaps. With 10 announced and 1 to 4 and 6 received, the
        // highest is 6 and the request runs from 7. Once 10 has arrived, the next call takes the
        // other branch and lists only 5.
        const int highest = index.HighestSet();
        if (highest > 0 && highest < index.Count())
        {
            type = DOWN_REQUEST_FROM;
            numbers.push_back(highest + 1);
        }
        else
        {
            numbers = index.Missing(DOWN_MISSING_COLLECT_MAX);
            type = DOWN_REQUEST_LIST;
            // One request carries a limited list; numbers cut off here are still missing at the
            // next call and are asked for then.
            if ((int)numbers.size() > DOWN_REQUEST_LIST_MAX) numbers.resize(DOWN_REQUEST_LIST_MAX);
        }
    }
    lock.Release();  // the request goes out without the session lock
    // Totals can differ although no number is missing: two of 10 records with the same id leave 9
    // stored vehicles but 10 marks. Without this return an empty list would be requested again and
    // again.
    if (type == DOWN_REQUEST_LIST && numbers.empty()) return 0;   // every number arrived
    return ReSendQuestDownDepartBus(command, type, numbers.empty() ? nullptr : numbers.data(), (int)numbers.size());
}

int CBaseLoginInfo::GetRemainDepartCount()
{
    CScopedCS lock(*this);
    // Counts stored departments, not received record numbers as OnDepartmentRecord does. It is not
    // limited at 0: 10 announced and 12 held gives -2.
    int remain = m_nTotalDepartCount - (int)m_listDepartment.size();
    return remain;
}

int CBaseLoginInfo::GetRemainBusCount()
{
    CScopedCS lock(*this);
    // Counts distinct vehicle ids, so a record sent again does not change it; like the department
    // figure it can go below 0.
    int remain = m_nTotalBusCount - (int)m_mapBusByID.size();
    return remain;
}

void CBaseLoginInfo::ClearRecvPackNoMemory()
{
    // Drops only the marks; totals, maps and lists stay. Without a set, CalResetNoRecvDataInfo can
    // no longer name single records and asks for everything if the numbers differ.
    CScopedCS lock(*this);
    m_RecvDepIndex.Free();
    m_RecvBusIndex.Free();
}

void CBaseLoginInfo::OnDepartmentRecord(int subCode, const unsigned char* payload, int length)
{
    int recordNo = 0, id = 0;
    tagDepartmentInfo probe;
    // A trial decode into a throwaway record, so a short frame is logged and dropped before
    // anything is stored. Id 0 is let through without it: such a record names no department, and
    // the callback then gets null with the current remainder.
    if (!DecodeDepartmentHead(payload, length, &recordNo, &id) ||
        (id != 0 && !DecodeDepartmentRecord(payload, length, false, &probe)))
    {
        LogDropped(CMD_DEPARTMENT, subCode, length, "department record cut short");
        return;
    }
    CBaseDepartmentInfo* dep = ReceiveDepartment2(payload, length);
    int remaining;
    {
        CScopedCS lock(*this);
        // Uses the marked record numbers, so a record received twice counts once. The lock covers
        // both operands and is released before the callback.
        remaining = m_nTotalDepartCount - m_RecvDepIndex.SetCount();
    }
    if (remaining < 1)
    {
        // Records sent again after the download completed are not news for the log.
        if (!m_byDownFlags[0]) CLogWriter::WriteFormat(L"接收部门完毕,数量：%d", (int)m_nTotalDepartCount);
        remaining = 0;
        m_byDownFlags[0] = 1;
    }
    CB_RecvDepartment2(dep, remaining);
}

void CBaseLoginInfo::OnVehicleRecord(int subCode, unsigned char* payload, int length)
{
    if (length < BUS_RECORD_BYTES)
    {
        LogDropped(CMD_VEHICLE, subCode, length, "vehicle record cut short");
        return;
    }
    // The payload is writable because ReceiveBusInfo2 may mask texts in place. The length check
    // above already meets its precondition.
    CBaseBusInfo* bus = ReceiveBusInfo2(payload, length);
    int remaining;
    {
        CScopedCS lock(*this);
        remaining = m_nTotalBusCount - m_RecvBusIndex.SetCount();
    }
    if (remaining < 1)
    {
        // Records sent again after the download completed are not news for the log.
        if (!m_byDownFlags[1]) CLogWriter::WriteFormat(L"接收车辆完毕,数量：%d", (int)m_nTotalBusCount);
        remaining = 0;
        m_byDownFlags[1] = 1;
    }
    CB_RecvBusinfo2(bus, remaining);
}

CBaseDepartmentInfo* CBaseLoginInfo::ReceiveDepartment2(const unsigned char* payload, int length)
{
    int recordNo = 0, id = 0;
    if (!DecodeDepartmentHead(payload, length, &recordNo, &id) || id == 0) return nullptr;
    tagDepartmentInfo fields;
    memset(&fields, 0, sizeof fields);
    if (!DecodeDepartmentRecord(payload, length, CheckUserPurview(RIGHT_MASK_DEPARTMENT_NAME), &fields))
        return nullptr;

    bool isNew = false;
    CBaseDepartmentInfo* dep;
    {
        CScopedCS lock(*this);
        // Lookup, creation and insertion share one lock, so no other thread holding it can add the
        // same id in between.
        dep = FindDepartmentFromMap(id);
        if (!dep)
        {
            dep = NewOperatorDepartmentInfo();
            // insert_DepInfoMap receives the object but no id, so the id has to be set before the
            // insertion.
            dep->GetDepartmentBasic()->nDepID = id;
            m_listDepartment.push_back(dep);
            dep->m_itDepartmentList = std::prev(m_listDepartment.end());
            insert_DepInfoMap(dep, nullptr);
            isNew = true;
        }
        m_RecvDepIndex.Mark(recordNo);
    }

    // Copied field by field so that a known department keeps its object, its id and whatever the
    // record does not carry. szText2 is not taken from the record and is emptied.
    tagDepartmentInfo* rec = dep->GetDepartmentBasic();
    rec->nSeqNo = fields.nSeqNo;
    rec->nParentID = fields.nParentID;
    rec->nNodeValue2 = fields.nNodeValue2;
    rec->byKind = fields.byKind;
    rec->nCompanyID = fields.nCompanyID;
    memcpy(rec->szName, fields.szName, sizeof rec->szName);
    memset(rec->szText2, 0, sizeof rec->szText2);
    rec->wServerValue = fields.wServerValue;
    memcpy(rec->byServerValue, fields.byServerValue, sizeof rec->byServerValue);
    memcpy(rec->szText, fields.szText, sizeof rec->szText);

    // Only a newly created department is added, so a company record sent again does not appear
    // twice in m_vecCompany.
    if (isNew && rec->byKind == DEPARTMENT_KIND_COMPANY)
    {
        CScopedCS lock(*this);
        m_vecCompany.push_back(dep);
    }
    End_ReceiveDepInfo(dep);
    return dep;
}

CBaseBusInfo* CBaseLoginInfo::ReceiveBusInfo2(unsigned char* payload, int length)
{
    if (!payload || length < BUS_RECORD_BYTES) return nullptr;
    int id = 0;
    memcpy(&id, payload + BUS_OFF_ID, sizeof id);
    // Masking must come before ConvertBusBasicInfo, which decodes from these same bytes; the
    // stored vehicle then never receives the clear texts from this record.
    if (CheckUserPurview(RIGHT_MASK_VEHICLE_TEXTS)) MaskVehicleTexts(payload);
    int depID = 0, recordNo = 0;
    memcpy(&depID, payload + BUS_OFF_DEPARTMENT, sizeof depID);
    memcpy(&recordNo, payload, sizeof recordNo);

    CBaseBusInfo* bus = FindBusInfo(id);
    CBaseDepartmentInfo* dep = FindDepartmentFromMap(depID);
    // A department's list changes under the department's own lock only, never
    // inside the session lock: callers may hold a department's lock while they
    // call into the session.
    if (bus)
    {
        // Read now because ConvertBusBasicInfo overwrites the department id. An unknown old or new
        // department is skipped.
        int oldDepID = bus->GetOriginBusBasicInfo()->nDepartmentID;
        if (oldDepID != depID)
        {
            CBaseDepartmentInfo* old = FindDepartmentFromMap(oldDepID);
            if (old) old->RemoveBus(bus);
            if (dep) dep->AppendBus(bus);
        }
        CScopedCS lock(*this);
        ConvertBusBasicInfo(bus, payload, length);
    }
    else
    {
        CBaseBusInfo* made = nullptr;
        // The subclass may supply its own object through this reference; if it leaves null, the
        // default kind is created.
        Return_New_BusInfo(made);
        bus = made ? made : NewOperatorBusInfo();
        {
            CScopedCS lock(*this);
            // The fields are filled before the vehicle joins a department or the map, so nobody
            // finds it there without its id.
            ConvertBusBasicInfo(bus, payload, length);
        }
        if (dep) dep->AppendBus(bus);
        insert_BusInfoMap(bus);
    }
    if (dep) bus->SetDepartmentInfo(dep);
    bus->SetUserInfo(m_pUserInfo);
    UpdateBusInRectRange(bus);
    UpdateBusInRectRange_JP(bus);

    {
        CScopedCS lock(*this);
        m_RecvBusIndex.Mark(recordNo);
    }

    char sim[SIM_TEXT_MAX + 1] = "";
    SimIdToText(sim, bus->GetOriginBusBasicInfo()->bySIMID);
    bus->m_strSIMID = sim;
    ClearStopBusInfo(bus);
    // Preset to 0, so the vehicle counts as not closed unless IsClosed writes 1.
    unsigned char closed = 0;
    bus->IsClosed(&closed);
    if (closed == 1)
    {
        bus->m_nOnlineStatus = BUS_STATE_OFFLINE;
        bus->SetBusStatusForOffLine();
    }
    else
        bus->m_nOnlineStatus = BUS_STATE_ONLINE;
    End_ReceiveBusInfo(bus);
    return bus;
}

// Decodes one vehicle record into the object; both calls in ReceiveBusInfo2 hold the session lock.
// If the fields cannot be decoded, positions and times are left alone.
void CBaseLoginInfo::ConvertBusBasicInfo(CBaseBusInfo* pBus, const unsigned char* payload, int length)
{
    if (!pBus || !payload) return;
    tagBusBasicInfo* rec = pBus->GetOriginBusBasicInfo();
    tagVehicleWireTimes times = {0, 0};
    if (!DecodeVehicleFields(payload, length, rec, &times)) return;

    // The last position is an optional tail: shorter records carry only the vehicle's fields, and
    // m_stLastGPSPack then keeps its earlier content.
    if (length > BUS_PACK_PRESENT_ABOVE)
    {
        tagGPSDataPack pack;
        terminal::GPSPackFromWire(payload + BUS_OFF_PACK, &pack);
        pBus->m_stLastGPSPack = pack;
        const int follow = length - BUS_OFF_EXTENSION;
        // Extension bytes count only if they are present and the status bit announces them;
        // otherwise the extended pack is rebuilt from the plain position.
        if (follow > 0 && (pack.byStatus & GPS_STATUS_EXTENSION))
        {
            const int kept = follow < BUS_EXTENSION_KEPT_MAX ? follow : BUS_EXTENSION_KEPT_MAX;
            // Cleared first so that a shorter extension does not keep the tail of a longer one
            // before it. Bytes beyond the maximum are left out.
            memset(pBus->m_byExternProtocolData, 0, sizeof pBus->m_byExternProtocolData);
            memcpy(pBus->m_byExternProtocolData, payload + BUS_OFF_EXTENSION, (size_t)kept);
            tagIDL_ExtendGPSPack record;
            memset(&record, 0, sizeof record);
            memcpy(record.byExtendData, pBus->m_byExternProtocolData, sizeof record.byExtendData);
            CopyGPSPackToExtendGPSPack(&record, pack);
            record.dwBusID = (unsigned int)rec->nBusID;
            AnalyseExternProtocol(pBus, record);
        }
        else
        {
            memset(&pBus->m_stExtendGPSPack, 0, sizeof pBus->m_stExtendGPSPack);
            CopyGPSPackToExtendGPSPack(&pBus->m_stExtendGPSPack, pack);
            // The vehicle is known here too: its record names it as the extension branch's does.
            pBus->m_stExtendGPSPack.dwBusID = (unsigned int)rec->nBusID;
        }
    }
    else
    {
        // No position yet: the empty pack names its vehicle all the same, as
        // every pack received later will; readers key the fleet by it.
        pBus->m_stExtendGPSPack.dwBusID = (unsigned int)rec->nBusID;
    }
    pBus->SetGPSPackExternProtocolFlag(0);

    SYSTEMTIME st;
    LocalTimeOf(times.nServerDate, &st);
    rec->wServerYear = st.wYear;
    rec->byServerMonth = (unsigned char)st.wMonth;
    rec->byServerDay = (unsigned char)st.wDay;
    LocalTimeOf(times.nACCChange, &st);
    // The size comes from the destination, so tmACCChange must not be larger than SYSTEMTIME and
    // must begin with the same fields.
    memcpy(&rec->tmACCChange, &st, sizeof rec->tmACCChange);

    // Either the pack decoded above or, for a record without a position, the one held before; the
    // last location and data time follow from it in both cases.
    const tagGPSDataPack& last = pBus->m_stLastGPSPack;
    CBaseBusInfo::GPSTimeFromPack(last, &rec->tmGPSTime);
    pBus->m_tmLastData = rec->tmGPSTime;
    rec->nLastLocLongitude = last.nLongitude;
    rec->nLastLocLatitude = last.nLatitude;
}

void CBaseLoginInfo::ClearStopBusInfo(CBaseBusInfo* pBus)
{
    // For a vehicle out of service, wipes the position and times ConvertBusBasicInfo has just
    // filled in, so it must run after it. Other vehicles are untouched.
    if (!pBus || !pBus->IsBusOutOfServiceOrigin()) return;
    tagBusBasicInfo* rec = pBus->GetOriginBusBasicInfo();
    rec->nLastLocLongitude = 0;
    rec->nLastLocLatitude = 0;
    memset(&rec->tmGPSTime, 0, sizeof rec->tmGPSTime);
    memset(&pBus->m_tmLastData, 0, sizeof pBus->m_tmLastData);
    pBus->m_nOnlineStatus = BUS_STATE_OFFLINE;
    pBus->SetBusStatusForOffLine();
}

// ---------------------------------------------------------------------------
// Other answers

CBaseUserInfo* CBaseLoginInfo::ReturnChangePassword(const unsigned char* subCode, int payloadLength)
{
    // Null means no password was changed: sub-code 0, a short answer or no login user. Otherwise
    // the stored password is replaced by the one the server echoes.
    if (!subCode || FrameU16(subCode, 0) == 0) return nullptr;
    if (payloadLength < PASSWORD_ANSWER_OFF_NEW + PASSWORD_FIELD) return nullptr;
    tagUserBasicinfo* user = GetLoginUserInfo();
    if (!user) return nullptr;
    // The pointer starts at the sub-code, so 2 bytes are skipped to reach the payload before the
    // field offset applies.
    const unsigned char* echoed = subCode + 2 + PASSWORD_ANSWER_OFF_NEW;
    memset(user->szPassword, 0, sizeof user->szPassword);
    memcpy(user->szPassword, echoed, PASSWORD_FIELD);   // 20 bytes in a 50-byte field: always ended
    return m_pUserInfo;
}

int CBaseLoginInfo::DecodeOnlineNotifyWarn(int /*subCode*/, const unsigned char* payload, int length,
                                           tagWarn_OnlineNotifyWarn* record)
{
    if (!record) return 0;
    tagOnlineNotifyWire wire;
    // The record is written only after the whole notice has decoded; on 0 it is unchanged and must
    // not be used.
    if (DecodeOnlineNotify(payload, length, &wire) != 1) return 0;
    record->byValue = wire.byValue;
    record->nNumber = wire.nNumber;
    record->strText = wire.strText;
    // The wire structure holds these values as raw bytes; each is copied unchanged into a field
    // that must be at least 4 bytes wide, without any byte swapping.
    memcpy(&record->nValue1, wire.byValue1, 4);
    memcpy(&record->nValue2, wire.byValue2, 4);
    memcpy(record->bySix, wire.bySix, 6);
    memcpy(&record->nValue3, wire.byValue3, 4);
    memcpy(&record->nValue4, wire.byValue4, 4);
    memcpy(&record->nValue5, wire.byValue5, 4);
    memcpy(&record->nValue6, wire.byValue6, 4);
    record->byValue2 = wire.byValue7;
    record->strText2 = wire.strText2;
    record->strText3 = wire.strText3;
    record->strText4 = wire.strText4;
    record->nLast = wire.nLast;
    return 1;
}
