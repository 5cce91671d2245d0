// The session's side of the handshake and of link supervision: the version
// packet, heartbeats, the password change, the supervision cycles the
// connection thread runs, and the intranet login through Crestoll.
//
// Threads: the version packet goes out on the receive thread (after a
// connect) or the connection thread (after a proxy handshake or as a resend);
// ReConnectServer, MonitorHandleDownData and the intranet check run on the
// connection thread only. Every send goes through SendData under the session
// lock. No password is written to the log or the debugger.
#include "session/BaseLoginInfo.h"
#include "ScopedCS.h"

#include <nb30.h>

#include <cstdio>
#include <cstring>

#include "Crestoll.h"
#include "LogWriter.h"
#include "session/LoginInfoText.h"

namespace {

// This is a relative path that ReadClientToken puts behind the executable's folder, because the
// profile functions look up a bare relative name in the Windows directory instead.
const char kConfigFile[] = "Config\\Corbisk.ini";
const char kConfigSection[] = "Server";
const char kConfigTokenKey[] = "ClientToken";

// Supervision periods, in connection-thread cycles and seconds.
const int kCheckEveryCycles = 10;
// Counted in calls of ReConnectServer and separately from the link check, so the two periods drift
// against each other: calls 6, 12 and 18 send a heartbeat, calls 10 and 20 check the link.
const int kHeartbeatEveryCycles = 6;
// Counted in failed link checks, not in cycles. One check runs every 10 cycles, so a count that
// starts at 0 reaches 11 after about 110 cycles.
const int kConnectErrorLimit = 11;
// The quiet limits are compared with "greater than": 62 seconds without a heartbeat still pass, 63
// do not.
const int kHeartbeatQuietSec = 62;
const int kDataQuietSec = 20;
const int kAckTimeoutSec = 11;

// Process-wide, as the session is one at a time; touched only by the
// connection thread.
int g_nResubscribe = 0;
// Both counters run on whatever the link state is and go back to 0 only when their period is
// reached, so a reconnect does not restart a period.
int g_nCheckCycles = 0;
int g_nHeartbeatCycles = 0;

void LogW(const wchar_t* text) { CLogWriter::WriteLineW(text); }

void DebugW(const wchar_t* text) { CBaseLoginInfo::OutputStringToDebugView(text); }

void LocalTimeBytes(unsigned char out[linkwire::SYSTEMTIME_BYTES])
{
    // Reads the time as eight consecutive 16-bit words starting at wYear, so the struct must keep
    // exactly that layout without padding. Each word goes out low byte first: the year 2024 is
    // 0x07E8 and becomes E8 07. The function writes 16 bytes whatever buffer it is given.
    tagMY_SYSTEMTIME now = CBaseLoginInfo::GetCurSysTime();
    const unsigned short* w = &now.wYear;
    for (int i = 0; i < 8; ++i)
    {
        out[2 * i] = (unsigned char)(w[i] & 0xFF);
        out[2 * i + 1] = (unsigned char)(w[i] >> 8);
    }
}

// The length must match exactly and each character must be an ASCII digit, so a sign, a space or a
// letter makes the whole token unusable.
bool IsTokenText(const std::string& t)
{
    if (t.size() != (size_t)linkwire::CLIENT_TOKEN_DIGITS) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

// Clears the whole field first, so nothing of a longer earlier value stays behind the new one, and
// copies at most size - 1 characters, so the result is terminated. A null source gives an empty
// field. The source must not lie inside dest, since it would be wiped before the copy.
void CopyText(char* dest, size_t size, const char* src)
{
    memset(dest, 0, size);
    if (src) strncpy(dest, src, size - 1);
}

}  // namespace

std::string CBaseLoginInfo::ReadClientToken()
{
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, exe, MAX_PATH);
    // On a path that does not fit, the call returns the buffer size, so a truncated path is given
    // up here rather than searched for a folder.
    if (n == 0 || n >= MAX_PATH) return std::string();
    std::string path(exe, n);
    size_t slash = path.find_last_of("\\/");
    // Keeps the last slash: "C:\App\x.exe" gives "C:\App\Config\Corbisk.ini".
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kConfigFile;
    char value[64] = "";
    GetPrivateProfileStringA(kConfigSection, kConfigTokenKey, "", value, sizeof value, path.c_str());
    std::string token(value);
    if (!IsTokenText(token))
    {
        // The line names the file, section and key but leaves out the value that was found.
        CLogWriter::WriteFormat("%s: [%s] %s is missing or not %d decimal digits; the version packet carries none",
                                kConfigFile, kConfigSection, kConfigTokenKey, linkwire::CLIENT_TOKEN_DIGITS);
        return std::string();
    }
    return token;
}

// ---------------------------------------------------------------------------
// Packets

int CBaseLoginInfo::GetMacAddress(char* buffer)
{
    // The result is twelve hex digits without separators for the first adapter listed, or 0 and an
    // empty string when any of the three NetBIOS calls fails. The buffer needs at least 21 bytes,
    // because index 20 is written at the end.
    if (!buffer) return 0;
    buffer[0] = '\0';
    LANA_ENUM lanas;
    NCB ncb;
    memset(&ncb, 0, sizeof ncb);
    memset(&lanas, 0, sizeof lanas);
    ncb.ncb_command = NCBENUM;
    ncb.ncb_buffer = (UCHAR*)&lanas;
    ncb.ncb_length = sizeof lanas;
    if (Netbios(&ncb) != NRC_GOODRET || lanas.length == 0) return 0;

    // Win32 NetBIOS wants an adapter reset before other commands are issued on it; without this
    // the status query below would fail.
    memset(&ncb, 0, sizeof ncb);
    ncb.ncb_command = NCBRESET;
    ncb.ncb_lana_num = lanas.lana[0];
    if (Netbios(&ncb) != NRC_GOODRET) return 0;

    struct
    {
        ADAPTER_STATUS status;
        // The status reply is followed by the adapter's name table, so the buffer leaves room for
        // it although only the address is read.
        NAME_BUFFER names[30];
    } adapter;
    memset(&adapter, 0, sizeof adapter);
    memset(&ncb, 0, sizeof ncb);
    ncb.ncb_command = NCBASTAT;
    ncb.ncb_lana_num = lanas.lana[0];
    // NetBIOS names have a fixed width and are padded with spaces; a lone asterisk asks for the
    // local adapter's own status.
    memset(ncb.ncb_callname, ' ', NCBNAMSZ);
    ncb.ncb_callname[0] = '*';
    ncb.ncb_buffer = (UCHAR*)&adapter;
    ncb.ncb_length = sizeof adapter;
    if (Netbios(&ncb) != NRC_GOODRET) return 0;
    const UCHAR* a = adapter.status.adapter_address;
    _snprintf(buffer, 20, "%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    buffer[20] = '\0';
    return 1;
}

int CBaseLoginInfo::SendBasicInfoPack()
{
    char computer[MAX_COMPUTERNAME_LENGTH + 2] = "";
    // The size passed in counts the terminator, and one further byte stays zero behind it. If the
    // name cannot be read, the packet is built with an empty one.
    DWORD size = sizeof computer - 1;
    if (!GetComputerNameA(computer, &size)) computer[0] = '\0';
    char mac[32] = "";
    GetMacAddress(mac);
    unsigned char now[linkwire::SYSTEMTIME_BYTES];
    LocalTimeBytes(now);
    const std::string token = ReadClientToken();

    unsigned char packet[linkwire::VERSION_PACKET_BYTES];
    linkwire::BuildVersionPacket(packet, computer, now, token.c_str(), mac, m_szClientVersion);
    CLogWriter::WriteFormat("MAC:%s", mac[0] ? mac : linkwire::NO_MAC_TEXT);
    int sent = SendData(linkwire::CMD_VERSION, 0, packet, sizeof packet);
    if (sent > 0)
        CLogWriter::WriteFormat(L"已发送版本信息:%d", sent);
    else
    {
        // The socket pointer is tested and used under one hold of the lock. The error text is
        // copied into a local string, so it is still valid after the release.
        CScopedCS lock(*this);
        if (m_pSocket)
        {
            std::wstring line = std::wstring(L"发送版本信息失败:") + m_pSocket->GetLastErrorText();
            lock.Release();  // the log line is written without the session lock
            LogW(line.c_str());
        }
    }
    return sent;
}

int CBaseLoginInfo::ReponseServerAsk(int subCode)
{
    // LocalTimeBytes fills 16 bytes, so HEARTBEAT_BYTES must not be smaller than that.
    unsigned char now[linkwire::HEARTBEAT_BYTES];
    LocalTimeBytes(now);
    return SendData(linkwire::CMD_HEARTBEAT, subCode, now, sizeof now);
}

int CBaseLoginInfo::SendChangeUserPassword(const char* newPassword)
{
    tagUserBasicinfo* user = GetLoginUserInfo();
    // Returns 0 without sending when there is no user record or no new password; otherwise the
    // result is that of SendData.
    if (!user || !newPassword) return 0;
    unsigned char packet[linkwire::PASSWORD_CHANGE_BYTES];
    linkwire::BuildPasswordChange(packet, (unsigned int)user->nUserID, user->szLogonName, newPassword,
                                  user->szPassword);
    int sent = SendData(linkwire::CMD_CHANGE_PASSWORD, 0, packet, sizeof packet);
    // The packet was built from both the old and the new password. A plain memset on a local that
    // is not read again may be optimised away; SecureZeroMemory is not.
    SecureZeroMemory(packet, sizeof packet);
    return sent;
}

// ---------------------------------------------------------------------------
// Supervision (connection thread)

void CBaseLoginInfo::ReConnectServer()
{
    // 1. A subscription lost with the link goes out again once logged in.
    if (m_nLinkState == LINK_LOGGED_IN)
    {
        // The flag is set wherever this method drops the link and used up on the first logged-in
        // call. ReConnectSendSearchCommand sends only when m_nLoginType is 0, but the flag is
        // cleared either way.
        if (g_nResubscribe) ReConnectSendSearchCommand();
        g_nResubscribe = 0;
    }

    // 2. Every 10th call: the link is not logged in.
    if (++g_nCheckCycles >= kCheckEveryCycles)
    {
        g_nCheckCycles = 0;
        if (m_nLinkState != LINK_LOGGED_IN)
        {
            // Each failed check raises the count before a branch is chosen, so the limit overrides
            // the phase: the 11th failure disconnects and starts the count again, even while the
            // version answer is awaited.
            if (++m_nErrConnectCount >= kConnectErrorLimit)
            {
                DebugW(L"ReConnectServer调用Disconnect[1]");
                LogW(L"IsConnectedOK()=false[ErrConnect>10]),准备重连");
                m_nErrConnectCount = 0;
                Disconnect();
                g_nResubscribe = 1;
            }
            else if (m_nConnectPhase == 1)
            {
                // The first check in this phase raises the count to 1 and repeats the version
                // packet. If the phase is unchanged at the next check, ten calls later, the count
                // is 2 and the link is dropped. Phase 0 then sends later checks to the last
                // branch, which connects again.
                if (++m_nVersionWaitCount > 1)
                {
                    DebugW(L"ReConnectServer调用Disconnect[2]");
                    LogW(L"IsConnectedOK()=false[未收到版本信息]),准备重连");
                    m_nVersionWaitCount = 0;
                    m_nConnectPhase = 0;
                    m_nConnectFailCount = 2;
                    Disconnect();
                    g_nResubscribe = 1;
                }
                else
                {
                    SendBasicInfoPack();
                    m_nConnectFailCount = 2;
                }
            }
            else
            {
                DebugW(L"ReConnectServer调用Disconnect[3]");
                LogW(L"IsConnectedOK()=false[已收到版本信息]),准备重连");
                Disconnect();
                m_bRetDepartment = 0;
                // Only this branch reconnects at once; the two above just disconnect and leave the
                // connecting to later cycles.
                ConnectServer(nullptr, 0);
                g_nResubscribe = 1;
            }
        }
    }

    // 3. Every 6th call: our heartbeat, and the subscription when unanswered.
    if (++g_nHeartbeatCycles >= kHeartbeatEveryCycles)
    {
        if (m_nLinkState == LINK_LOGGED_IN) ReponseServerAsk(linkwire::HEARTBEAT_SUBCODE_OWN);
        // RequestSendGPSData sets m_bGPSSubscribed as soon as it has sent, so the request is
        // repeated only after something clears the flag, as the time-out below does.
        if (!m_bGPSSubscribed) ReConnectSendSearchCommand();
        g_nHeartbeatCycles = 0;
    }

    // 4. Heartbeat time-out.
    tagMY_SYSTEMTIME lastBeat;
    {
        // The receive side writes these stamps, so all eight fields are copied in one hold and
        // cannot mix two times.
        CScopedCS lock(m_csTimes);
        lastBeat = m_stLastHeartbeat;
    }
    const long beatAge = CalValue_STFromCurTime(lastBeat);
    // Both limits must be exceeded, because arriving vehicle data also proves that the link is
    // alive: a heartbeat 63 seconds old with data 5 seconds old keeps the link, with data 21
    // seconds old it ends it.
    if (CalValue_STFromCurTime(GetRecvGPSDataTime()) > kDataQuietSec && beatAge > kHeartbeatQuietSec &&
        m_nLinkState == LINK_LOGGED_IN)
    {
        m_bGPSSubscribed = 0;
        wchar_t line[256];
        _snwprintf(line, 255, L"心跳超时未响应[End=%02d-%02d-%02d %02d:%02d:%02d](已超过%d秒)，%ls", lastBeat.wYear,
                   lastBeat.wMonth, lastBeat.wDay, lastBeat.wHour, lastBeat.wMinute, lastBeat.wSecond, (int)beatAge,
                   L"网络可能已断开，准备重连......");
        // _snwprintf writes no terminator when the text fills the buffer.
        line[255] = L'\0';
        DebugW(line);
        LogW(line);
        m_nErrConnectCount = 0;
        Disconnect();
        g_nResubscribe = 1;
    }
}

void CBaseLoginInfo::MonitorHandleDownData(int kind)
{
    if (m_nLinkState == LINK_LOGGED_IN)
    {
        // While data has arrived within the quiet period a download may still be running, so
        // nothing is requested again yet. The period comes from m_Timings; the 5 seconds in the
        // debug texts are fixed wording.
        if (CalValue_STFromCurTime(GetRecvGPSDataTime()) < m_Timings.nDownloadQuietSec)
            DebugW(L"已连接，5秒还未到，稍后重新请求");
        else
        {
            if (kind == 1)
                CalResetNoRecvMenuPack();
            else if (kind == 2)
            {
                // With flag 2 set, just the parts whose own flag is still 0 are requested again;
                // without it the whole download is asked for anew.
                if (m_byDownFlags[2])
                {
                    if (!m_byDownFlags[0]) CalResetNoRecvDataInfo(1);
                    if (!m_byDownFlags[1]) CalResetNoRecvDataInfo(2);
                }
                else
                    SendQuestCmdDownDepBus();
            }
            tagMY_SYSTEMTIME now = GetCurSysTime();
            {
                CScopedCS lock(m_csTimes);
                // Moving the heartbeat stamp as well restarts the age that ReConnectServer
                // measures, so the link is not timed out while the answers are on their way.
                m_stLastData = m_stLastHeartbeat = now;
            }
            DebugW(L"已连接，5秒已到，重新请求完毕");
        }
    }
    else if (m_bLoginValidated)
    {
        if (CalValue_STFromCurTime(GetRecvGPSDataTime()) < m_Timings.nDownloadQuietSec)
            DebugW(L"先前登录成功，5秒还未到，稍后请求重连");
        else
        {
            StartAutoReConnectServer(nullptr, 0, false);
            SetLastDataTimeNow();
            DebugW(L"先前登录成功，5秒已到，请求重连完毕");
        }
    }
    else
        DebugW(L"未知");

    if (m_nLinkState == LINK_LOGGED_IN)
    {
        ReponseServerAsk(linkwire::HEARTBEAT_SUBCODE_OWN);
        DebugW(L"......发送心跳包......");
    }

    // Only the state changes here, the socket is not closed. The next link check in
    // ReConnectServer finds the session not logged in and does the disconnecting.
    if (CalValue_STFromCurTime(GetRecvPackDataTime()) > kAckTimeoutSec && m_nLinkState == LINK_LOGGED_IN)
    {
        DebugW(L"......ACK_TIMEOUT(SetNetDisconnect)......");
        LogW(L"......ACK_TIMEOUT(SetNetDisconnect)......");
        m_nLinkState = LINK_NONE;
    }
}

// ---------------------------------------------------------------------------
// Intranet login (connection thread)

void CBaseLoginInfo::SetLoginModeParam(const tagERPParamInfo& param)
{
    m_ERPParam = param;
    // The caller's arrays may arrive full to the last byte, and the code below reads these fields
    // as C strings.
    m_ERPParam.szServiceAddr[sizeof m_ERPParam.szServiceAddr - 1] = '\0';
    m_ERPParam.szMainAccount[sizeof m_ERPParam.szMainAccount - 1] = '\0';
    m_ERPParam.szMainPassword[sizeof m_ERPParam.szMainPassword - 1] = '\0';
}

int CBaseLoginInfo::SetMainAccount(const char* serviceAddr, const char* mainAccount, const char* mainPassword)
{
    if (!serviceAddr || !mainAccount || !mainPassword) return 0;
    int result = CrestollSetMainAccount(serviceAddr, mainAccount, mainPassword);
    // The account is stored only once the service accepts it, so a refused attempt leaves the
    // earlier settings in force.
    if (result == CRESTOLL_ACCEPTED)
    {
        CopyText(m_ERPParam.szServiceAddr, sizeof m_ERPParam.szServiceAddr, serviceAddr);
        CopyText(m_ERPParam.szMainAccount, sizeof m_ERPParam.szMainAccount, mainAccount);
        CopyText(m_ERPParam.szMainPassword, sizeof m_ERPParam.szMainPassword, mainPassword);
    }
    return result;
}

void CBaseLoginInfo::AddChkJKPowerRightID(int menuId) { m_vecJKPowerRightID.push_back(menuId); }

void CBaseLoginInfo::ClearJKPowerRightID() { m_vecJKPowerRightID.clear(); }

int CBaseLoginInfo::ConnectServerForWCF()
{
    // Returns 1 when the login may go on, which includes modes without an intranet check, -1 for a
    // wrong password, and 0 for a missing address, any other refusal or an empty menu list.
    if (m_ERPParam.nMode != 1) return 1;
    if (m_ERPParam.szServiceAddr[0] == '\0') return 0;

    tagCheckUserResult check;
    // Zeroes only the plain fields ahead of vecMenu. Overwriting a constructed vector would
    // corrupt it, so members with constructors must stay behind that offset.
    memset(&check, 0, offsetof(tagCheckUserResult, vecMenu));
    CopyText(check.szUserName, sizeof check.szUserName, m_InterNetUser.szLogonName);
    CopyText(check.szPassword, sizeof check.szPassword, m_InterNetUser.szPassword);
    int result = CrestollCheckUser(m_ERPParam.szServiceAddr, &check);
    // Wiped before the result is looked at, so the early returns below leave no copy in this
    // struct either.
    SecureZeroMemory(check.szPassword, sizeof check.szPassword);
    if (result == CRESTOLL_WRONG_PASSWORD) return -1;
    if (result != CRESTOLL_ACCEPTED) return 0;

    check.szMainAccount[sizeof check.szMainAccount - 1] = '\0';
    check.szMainPassword[sizeof check.szMainPassword - 1] = '\0';
    CopyText(m_ERPParam.szMainAccount, sizeof m_ERPParam.szMainAccount, check.szMainAccount);
    CopyText(m_ERPParam.szMainPassword, sizeof m_ERPParam.szMainPassword, check.szMainPassword);
    tagUserBasicinfo* user = GetLoginUserInfo();
    if (user)
    {
        // From here on the login record carries the main account instead of the user's own, and
        // SendChangeUserPassword builds its packet from these same fields.
        CopyText(user->szLogonName, sizeof user->szLogonName, check.szMainAccount);
        CopyText(user->szPassword, sizeof user->szPassword, check.szMainPassword);
    }
    SecureZeroMemory(check.szMainPassword, sizeof check.szMainPassword);
    // The main account's password stays out of the debugger and the log.
    std::wstring line = L"CheckUser成功，主帐号：" + LoginInfoText::FromAcp(check.szMainAccount);
    DebugW(line.c_str());

    if (check.vecMenu.empty())
    {
        m_nMenuDownState = MENU_STATE_NONE;
        CB_DownMenuResult(MENU_STATE_NONE);
        return 0;
    }

    std::vector<CMenuRight*> added;
    for (const tagMenuRight& record : check.vecMenu)
    {
        CMenuRight* node = new CMenuRight;
        *node->GetMenuRight() = record;
        node->GeneralMenuFlag();
        tagMenuRight* r = node->GetMenuRight();
        r->szName[sizeof r->szName - 1] = '\0';
        r->szRightCode[sizeof r->szRightCode - 1] = '\0';
        bool isNew = false;
        // The first record with an ID wins. A later one is deleted before it reaches the name map
        // or the list, so IDs 7, 9, 7 leave two nodes.
        m_mapMenuByID.Insert(r->nMenuID, node, &isNew);
        if (!isNew)
        {
            wchar_t dup[160];
            _snwprintf(dup, 159, L"菜单 - 存在重复ID:%d , %ls \n", r->nMenuID,
                       LoginInfoText::FromAcp(r->szName).c_str());
            dup[159] = L'\0';
            DebugW(dup);
            delete node;
            continue;
        }
        m_mapMenuByName.Insert(std::string(r->szRightCode), node, NULL);
        CScopedCS lock(*this);
        m_listMenu.push_back(node);
    }
    // Works on a copy so that the terminators can be set, and runs after all menus are indexed. An
    // option whose menu ID is unknown is dropped.
    for (tagMenuOpt opt : check.vecOpt)
    {
        opt.szOptCode[sizeof opt.szOptCode - 1] = '\0';
        opt.szURL[sizeof opt.szURL - 1] = '\0';
        CMenuRight* menu = m_mapMenuByID.Find(opt.nMenuID);
        if (menu) menu->AddMenuOpt(opt);
    }
    m_nMenuDownState = MENU_STATE_DONE;
    // Needs the complete flat list, since it looks up each node's parent among the nodes present.
    RecursiveGeneral();
    m_byDownOptions[0] = 0;
    SetLastDataTimeNow();
    return 1;
}
