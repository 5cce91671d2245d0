// Construction, destruction, configuration and the small utilities of the
// login session. Threads and connecting live in LoginInfoConnect.cpp, the
// interface and collections in LoginInfoCollections.cpp.
#include "session/BaseLoginInfo.h"
#include "ScopedCS.h"

#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "session/LoginInfoText.h"
#include "LogWriter.h"

const char* const CBaseLoginInfo::kRegKeyPath = "software\\tolvo\\client\\";
const char* const CBaseLoginInfo::kRegServerIndex = "serverindex";

namespace {

// Test seams, process-wide like the session itself (one at a time).
CBaseLoginInfo::LocalTimeFn g_pfnClock = nullptr;
bool g_bCustomTimings = false;
tagLoginInfoTimings g_customTimings;
const char* g_pszRegKeyPath = nullptr;

void CopyText(char* dest, size_t destSize, const char* src, size_t maxChars)
{
    // Copies at most maxChars characters and always terminates; never reads
    // past the source's terminator.
    size_t n = 0;
    if (src)
        while (n < maxChars && n + 1 < destSize && src[n] != '\0') ++n;
    if (n) memcpy(dest, src, n);
    dest[n] = '\0';
}

}  // namespace

void CBaseLoginInfo::SetClock(LocalTimeFn fn) { g_pfnClock = fn; }

void CBaseLoginInfo::SetRegKeyPath(const char* path) { g_pszRegKeyPath = path; }

const char* CBaseLoginInfo::RegKeyPath() { return g_pszRegKeyPath ? g_pszRegKeyPath : kRegKeyPath; }

void CBaseLoginInfo::SetDefaultTimings(const tagLoginInfoTimings* timings)
{
    g_bCustomTimings = timings != nullptr;
    if (timings) g_customTimings = *timings;
}

CBaseLoginInfo::CBaseLoginInfo()
    : m_nRefCount(0),
      m_hConnectThread(NULL),
      m_dwConnectThreadId(0),
      m_bConnectThreadRun(0),
      m_nErrConnectCount(0),
      m_nGiveUpCycles(0),
      m_nAutoReconnect(0),
      m_bScanThreadRun(0),
      m_hScanThread(NULL),
      m_dwScanThreadId(0),
      m_pRecvBusIndex(nullptr),
      m_pRecvDepIndex(nullptr),
      m_pMenuPackTable(nullptr),
      m_nMenuPackCount(0),
      m_nMenuDownState(MENU_STATE_NONE),
      m_nHandleCounter(0),
      m_nCompanyGeneration(0),
      m_bRetDepartment(1),
      m_bRetryEnabled(0),
      m_nServerIndex(-1),
      m_nConnectFailCount(0),
      m_nVersionWaitCount(0),
      m_nConnectPhase(0),
      m_nTotalDepartCount(0),
      m_nTotalBusCount(0),
      m_nLoginSubCode(0),
      m_bLoginValidated(0),
      m_bGPSSubscribed(0),
      m_pUserInfo(nullptr),
      m_pCS(nullptr),
      m_pSocket(nullptr),
      m_pRecvQueue(nullptr),
      m_nLinkState(LINK_NONE),
      m_pFrameBuffer(nullptr),
      m_nLoginType(0),
      m_nConnectMode(0),
      m_bSaveOriginData(0),
      m_pRemoteFuncMgr(nullptr),
      m_bAllowConnect(1),
      m_byUpdateType(0)
{
    m_hConnectEvents[0] = m_hConnectEvents[1] = m_hConnectEvents[2] = NULL;
    m_hScanEvents[0] = m_hScanEvents[1] = NULL;
    for (auto& f : m_byDownFlags) f = 0;
    memset(&m_ProxInfo, 0, sizeof m_ProxInfo);
    memset(&m_ERPParam, 0, sizeof m_ERPParam);
    memset(&m_InterNetUser, 0, sizeof m_InterNetUser);
    memset(&m_stServerTime, 0, sizeof m_stServerTime);
    memset(m_byDownOptions, 1, sizeof m_byDownOptions);
    memset(m_rcBus, 0, sizeof m_rcBus);
    memset(m_rcBusJP, 0, sizeof m_rcBusJP);
    memset(m_szClientGUID, 0, sizeof m_szClientGUID);
    m_pConnectingSocket = nullptr;
    m_Timings = g_bCustomTimings ? g_customTimings : DefaultLoginInfoTimings();

    m_pCS = new CRITICAL_SECTION;
    InitializeCriticalSection(m_pCS);
    InitializeCriticalSection(&m_csConnect);
    InitializeCriticalSection(&m_csTimes);

    m_pRemoteFuncMgr = new CRemoteFuncMgr();
    m_pRemoteFuncMgr->SetParentClass(this);
    m_pRemoteFuncMgr->SetSendDataCallBack(&CBaseLoginInfo::SendDataCallBack);

    strcpy(m_szMenuVersion, "V3");
    strcpy(m_szClientVersion, "0.000000000");
    m_pRecvQueue = new CByteQueue();
    m_pFrameBuffer = new CFrameWorkBuffer();
    SetAllTimesNow();
    ClearServerList();
    m_vecJKPowerRightID.clear();
    m_pUserInfo = NewOperatorUserInfo();

    newGUID();
    CLogWriter::WriteFormat("CBaseLoginInfo::CBaseLoginInfo() ==> %s", m_szClientGUID);

    InitAutoConnectVar();
    CheckConnectServerThreadRun();
    InitBusOnOfflineVar();
    CheckBusOnOfflineThread();
}

CBaseLoginInfo::~CBaseLoginInfo()
{
    CLogWriter::WriteLine("In ~CBaseLoginInfo");
    UserLogOut();
    SetRecvGPSDataStatus(false);
    CloseAllThread_NetWork();

    CLogWriter::WriteLine("Start Del Socket Object ");
    delete m_pRemoteFuncMgr;
    m_pRemoteFuncMgr = nullptr;
    delete DetachSocket();  // every other thread of the session has ended
    DeleteDeferredSockets();
    CLogWriter::WriteLine("end Del Socket Object ");

    {
        CScopedCS lock(*this);
        for (auto& kv : m_mapCompanyHandle) delete kv.second;
        m_mapCompanyHandle.clear();
    }

    DeleteAllDep_Bus();
    delete m_pFrameBuffer;
    m_pFrameBuffer = nullptr;
    ClearServerList();
    delete m_pRecvQueue;
    m_pRecvQueue = nullptr;
    delete[] m_pRecvBusIndex;
    delete[] m_pRecvDepIndex;
    m_pRecvBusIndex = m_pRecvDepIndex = nullptr;
    ReleaseMenuPackMemory();
    ReleaseMenuRights();

    DeleteCriticalSection(m_pCS);
    delete m_pCS;
    m_pCS = nullptr;
    DeleteCriticalSection(&m_csConnect);
    DeleteCriticalSection(&m_csTimes);
    delete m_pUserInfo;
    m_pUserInfo = nullptr;
    m_vecJKPowerRightID.clear();
    CLogWriter::WriteLine("end ~CBaseLoginInfo");
}

// ---------------------------------------------------------------------------
// Configuration

void CBaseLoginInfo::SetClientVersion(const char* version)
{
    CopyText(m_szClientVersion, sizeof m_szClientVersion, version, sizeof m_szClientVersion - 1);
}

void CBaseLoginInfo::SetMenuVersion(const char* version)
{
    CopyText(m_szMenuVersion, sizeof m_szMenuVersion, version, 19);
}

void CBaseLoginInfo::SetMenuVersion(const wchar_t* version)
{
    std::string narrow = LoginInfoText::ToAcp(version);
    SetMenuVersion(narrow.c_str());
}

void CBaseLoginInfo::AddServerList(const char* name, const char* host, int port)
{
    tagServerInfo* p = new tagServerInfo;
    memset(p, 0, sizeof *p);
    CopyText(p->szName, sizeof p->szName, name, 99);
    CopyText(p->szHost, sizeof p->szHost, host, 99);
    p->nPort = port;
    CScopedCS lock(*this);
    m_vecServerList.push_back(p);
    int index = m_nServerIndex;
    if (index < 0 || index >= (int)m_vecServerList.size())
    {
        m_nServerIndex = 0;
        m_nConnectFailCount = 0;
    }
}

void CBaseLoginInfo::ClearServerList()
{
    CScopedCS lock(*this);
    for (tagServerInfo* p : m_vecServerList) delete p;
    m_vecServerList.clear();
    m_nServerIndex = -1;
}

bool CBaseLoginInfo::GetConnectIP(tagServerInfo& info)
{
    CScopedCS lock(*this);
    bool ok = !m_vecServerList.empty();
    if (ok)
    {
        int index = m_nServerIndex;
        if (index < 0 || index >= (int)m_vecServerList.size()) index = 0;
        info = *m_vecServerList[index];
    }
    return ok;
}

bool CBaseLoginInfo::GetConnectIP(std::string& host, int& port)
{
    tagServerInfo info;
    if (!GetConnectIP(info)) return false;
    host = info.szHost;
    port = info.nPort;
    return true;
}

void CBaseLoginInfo::SetUserInfo(const char* logonName, const char* password, int loginType)
{
    tagUserBasicinfo* pUser = GetLoginUserInfo();
    if (pUser)
    {
        CopyText(pUser->szLogonName, sizeof pUser->szLogonName, logonName, 49);
        CopyText(pUser->szPassword, sizeof pUser->szPassword, password, 49);
        m_InterNetUser = *pUser;
    }
    m_nLoginType = loginType;
}

void CBaseLoginInfo::SetUserInfo(const wchar_t* logonName, const wchar_t* password, int loginType)
{
    std::string name = LoginInfoText::ToAcp(logonName);
    std::string pass = LoginInfoText::ToAcp(password);
    SetUserInfo(name.c_str(), pass.c_str(), loginType);
    if (!pass.empty()) SecureZeroMemory(&pass[0], pass.size());   // the user record keeps the only copy
}

void CBaseLoginInfo::SetLoginGPSServerParam(const unsigned char* options)
{
    if (options) memcpy(m_byDownOptions, options, sizeof m_byDownOptions);
}

void CBaseLoginInfo::SetProxInfo(const tagProxServerInfo& proxy) { m_ProxInfo = proxy; }

void CBaseLoginInfo::SetSaveRecvOriginDataFlag(bool save)
{
    m_bSaveOriginData = save ? 1 : 0;
    CScopedCS lock(*this);
    if (m_pSocket) m_pSocket->SetSaveOriginData(save);
}

void CBaseLoginInfo::SetRecvGPSDataStatus(bool enabled)
{
    {
        CScopedCS lock(*this);
        if (m_pSocket) m_pSocket->SetRecvEnabled(enabled ? 1 : 0);
    }
    wchar_t text[64];
    _snwprintf(text, 63, L"设置 recv gps status = %d \n", enabled ? 1 : 0);
    text[63] = 0;
    OutputDebugStringW(text);
}

// ---------------------------------------------------------------------------
// State queries

const char* CBaseLoginInfo::GetLogonName()
{
    tagUserBasicinfo* p = GetLoginUserInfo();
    return p ? p->szLogonName : "";
}

const char* CBaseLoginInfo::GetLogonPassword()
{
    tagUserBasicinfo* p = GetLoginUserInfo();
    return p ? p->szPassword : "";
}

tagMY_SYSTEMTIME CBaseLoginInfo::GetRecvPackDataTime()
{
    CScopedCS lock(m_csTimes);
    return m_stLastFrame;
}

tagMY_SYSTEMTIME CBaseLoginInfo::GetRecvGPSDataTime()
{
    CScopedCS lock(m_csTimes);
    return m_stLastData;
}

tagMY_SYSTEMTIME CBaseLoginInfo::GetServerTime()
{
    CScopedCS lock(m_csTimes);
    return m_stServerTime;
}

bool CBaseLoginInfo::GetHasCompletedDownDataFlag(int index) const
{
    if (index < 0 || index >= 5) return false;
    return m_byDownFlags[index] != 0;
}

void CBaseLoginInfo::SetLastDataTimeNow()
{
    tagMY_SYSTEMTIME now = GetCurSysTime();
    CScopedCS lock(m_csTimes);
    m_stLastData = now;
}

void CBaseLoginInfo::SetLastFrameTimeNow()
{
    tagMY_SYSTEMTIME now = GetCurSysTime();
    CScopedCS lock(m_csTimes);
    m_stLastFrame = now;
}

void CBaseLoginInfo::SetLastHeartbeatTimeNow()
{
    tagMY_SYSTEMTIME now = GetCurSysTime();
    CScopedCS lock(m_csTimes);
    m_stLastHeartbeat = now;
}

void CBaseLoginInfo::SetAllTimesNow()
{
    tagMY_SYSTEMTIME now = GetCurSysTime();
    CScopedCS lock(m_csTimes);
    m_stLastFrame = m_stLastData = m_stLastHeartbeat = now;
}

void CBaseLoginInfo::ClearDownFlags()
{
    for (auto& f : m_byDownFlags) f = 0;
}

// ---------------------------------------------------------------------------
// Utilities

void CBaseLoginInfo::AcquireCS()
{
    if (m_pCS) EnterCriticalSection(m_pCS);
}

void CBaseLoginInfo::ReleaseCS()
{
    if (m_pCS) LeaveCriticalSection(m_pCS);
}

void CBaseLoginInfo::SaveRecord(const char* text)
{
    if (!text) return;
    CLogWriter::WriteLineW(LoginInfoText::FromAcp(text).c_str());
}

void CBaseLoginInfo::SaveOperatorLog(const wchar_t* text)
{
    if (text) CLogWriter::WriteLineW(text);
}

void CBaseLoginInfo::OutputStringToDebugView(const char* text)
{
    std::string line = "Corbisk:";
    if (text) line += text;
    line += "\n";
    OutputDebugStringA(line.c_str());
}

void CBaseLoginInfo::OutputStringToDebugView(const wchar_t* text)
{
    std::wstring line = L"Corbisk:";
    if (text) line += text;
    line += L"\n";
    OutputDebugStringW(line.c_str());
}

std::wstring CBaseLoginInfo::ConvertChar_To_TCHAR(const char* text)
{
    std::wstring w = LoginInfoText::FromAcp(text);
    if (w.size() > 999) w.resize(999);
    return w;
}

namespace {
// Local time from the UTC clock plus a local-time offset cached for the rest of
// the current UTC minute. GetLocalTime asks for the time-zone bias on every call,
// which costs more than the decoding of a GPS frame; every frame stamps the time.
struct LocalClockCache
{
    CRITICAL_SECTION lock;
    LONGLONG offset = 0;        // local minus UTC, 100 ns units; guarded by lock
    ULONGLONG validUntil = 0;   // UTC file time at which the offset is read again
    LocalClockCache() { InitializeCriticalSection(&lock); }
    ~LocalClockCache() { DeleteCriticalSection(&lock); }
};

ULONGLONG FileTimeValue(const FILETIME& ft)
{
    return ((ULONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
}

void CachedLocalTime(SYSTEMTIME* out)
{
    static LocalClockCache cache;
    const ULONGLONG kMinute = 60ULL * 10000000ULL;
    FILETIME utcFt;
    GetSystemTimeAsFileTime(&utcFt);
    ULONGLONG utc = FileTimeValue(utcFt);
    LONGLONG offset;
    {
        CScopedCS lock(cache.lock);
        if (utc >= cache.validUntil) {
            SYSTEMTIME local;
            GetLocalTime(&local);
            FILETIME localFt;
            SystemTimeToFileTime(&local, &localFt);
            FILETIME nowFt;
            GetSystemTimeAsFileTime(&nowFt);
            // Zone biases are whole minutes: round away the time between the two reads.
            LONGLONG diff = (LONGLONG)(FileTimeValue(localFt) - FileTimeValue(nowFt));
            LONGLONG half = (LONGLONG)kMinute / 2;
            cache.offset = (diff >= 0 ? (diff + half) : (diff - half)) / (LONGLONG)kMinute * (LONGLONG)kMinute;
            cache.validUntil = FileTimeValue(nowFt) - FileTimeValue(nowFt) % kMinute + kMinute;
        }
        offset = cache.offset;
    }
    ULONGLONG local = utc + offset;
    FILETIME localFt;
    localFt.dwLowDateTime = (DWORD)local;
    localFt.dwHighDateTime = (DWORD)(local >> 32);
    if (!FileTimeToSystemTime(&localFt, out)) GetLocalTime(out);
}
}  // namespace

tagMY_SYSTEMTIME CBaseLoginInfo::GetCurSysTime()
{
    SYSTEMTIME st;
    if (g_pfnClock)
        g_pfnClock(&st);
    else
        CachedLocalTime(&st);
    tagMY_SYSTEMTIME t;
    static_assert(sizeof t == sizeof st, "tagMY_SYSTEMTIME has the SYSTEMTIME layout");
    memcpy(&t, &st, sizeof t);
    return t;
}

namespace {
time_t LocalToTimeT(const tagMY_SYSTEMTIME& t)
{
    SYSTEMTIME st;
    memcpy(&st, &t, sizeof st);
    struct tm tmv;
    memset(&tmv, 0, sizeof tmv);
    tmv.tm_year = st.wYear - 1900;
    tmv.tm_mon = st.wMonth - 1;
    tmv.tm_mday = st.wDay;
    tmv.tm_hour = st.wHour;
    tmv.tm_min = st.wMinute;
    tmv.tm_sec = st.wSecond;
    tmv.tm_isdst = 0;
    return mktime(&tmv);
}
}  // namespace

long CBaseLoginInfo::CalValue_STFromCurTime(const tagMY_SYSTEMTIME& t)
{
    time_t then = LocalToTimeT(t);
    time_t now = LocalToTimeT(GetCurSysTime());
    if (then == (time_t)-1 || now == (time_t)-1 || now < then) return 0;
    return (long)(now - then);
}

void CBaseLoginInfo::newGUID()
{
    GUID g;
    if (FAILED(CoCreateGuid(&g))) return;  // the text stays empty
    _snprintf(m_szClientGUID, sizeof m_szClientGUID - 1,
              "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", (unsigned)g.Data1, g.Data2, g.Data3,
              g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
              g.Data4[7]);
    m_szClientGUID[sizeof m_szClientGUID - 1] = '\0';
}

void CBaseLoginInfo::UpdateRegChsIndex()
{
    int index;
    {
        CScopedCS lock(*this);
        index = m_nServerIndex;
        if (index < 0 || index >= (int)m_vecServerList.size()) index = 0;
    }
    HKEY hKey = NULL;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, RegKeyPath(), 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        NULL, &hKey, NULL) != ERROR_SUCCESS)
        return;  // a missing key is not the session's business
    DWORD value = (DWORD)index;
    RegSetValueExA(hKey, kRegServerIndex, 0, REG_DWORD, (const BYTE*)&value, sizeof value);
    RegCloseKey(hKey);
}
