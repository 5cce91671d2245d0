/*
 * Answers the server link's callbacks for one login session and takes the session apart again.
 * Downloaded vehicles are sorted into sets, the end of the download starts a single tree thread,
 * and later packs and state changes are passed to the main window. Callbacks fetch the window
 * pointer first and, when it is null, tell nobody. The steps of the session's end run on threads
 * chained by their handles, so they keep the order they were asked in. The destructor waits for
 * the last step and for the tree thread before it frees the tree.
 */
#include "OperatorLoginInfo.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Halvane.h"
#include "LogWriter.h"
#include "ScopedCS.h"
#include "ScrubText.h"
#include "bus/BusInfo.h"
#include "XApp.h"

// The first two are printf formats that take 1 for success and 0 for failure and must fit the
// callers' 64-byte buffers; the third is sent as it stands.
const char* const COperatorLoginInfo::kConnectNotice = "{\"method\": \"connect\", \"result\": \"%d\"}";
const char* const COperatorLoginInfo::kLoginNotice = "{\"method\": \"login\", \"result\": \"%d\"}";
const char* const COperatorLoginInfo::kLoadedNotice = "{\"method\": \"notice\",  \"info\": \"alldataloaded\"}";

namespace {

const int kAllMovedUpTo = 300;       // every pack counts as a move up to this many vehicles
const double kMoveMetres = 15.0;

void DebugLang(const wchar_t* key)
{
    CBaseLoginInfo::OutputStringToDebugView(XApp::GetMuiLangByKey(key));
}

bool IsMixer(CBaseBusInfo* bus)
{
    // The cast gives null for a null pointer or another vehicle class, and both then count as no
    // mixer.
    CBusInfo* b = dynamic_cast<CBusInfo*>(bus);
    return b && b->GetBusType() == EM_BUS_TYPE_MIXER;
}

}  // namespace

COperatorLoginInfo::COperatorLoginInfo()
    : m_pTree(nullptr), m_pMainWnd(nullptr), m_bTreeStarted(0), m_hTreeThread(nullptr), m_hEndStep(nullptr), m_nTargetPort(0)
{
    CBuildTreeManage* tree = new CBuildTreeManage();
    void* out = nullptr;
    tree->QueryInterface(IID_IBuildTreeManage, &out);
    m_pTree = tree;
}

COperatorLoginInfo::~COperatorLoginInfo()
{
    CBusSet* sets[] = {&m_setOnline, &m_setOutOfService, &m_setOnlineOther, &m_setMixer, &m_setOnlineMixer};
    for (CBusSet* s : sets)
    {
        CScopedCS lock(s);
        s->m_mapData.clear();
    }
    // A step of the end still running works on the session: deleted only after it.
    if (m_hEndStep)
    {
        // Waiting for the last step covers the earlier ones, because each step first waits for the
        // one before it.
        WaitForSingleObject(m_hEndStep, INFINITE);
        CloseHandle(m_hEndStep);
        m_hEndStep = nullptr;
    }
    SetAutoConnectFlag(0);
    SetRecvGPSDataStatus(false);
    Disconnect();
    // The operator's password lives no longer than the session.
    for (tagUserBasicinfo* user : {GetLoginUserInfo(), GetInterNetUserInfo()})
        if (user) SecureZeroMemory(user->szPassword, sizeof user->szPassword);
    ScrubText(&m_strTargetPassword);
    // The tree thread reads the session and its tree: it ends before either
    // goes (EndSession has seen it end, or kept the session).
    if (m_hTreeThread)
    {
        // This wait has no limit and does not ask the build to stop; EndTreeThread does that and
        // should be called first when the wait must be short.
        WaitForSingleObject(m_hTreeThread, INFINITE);
        CloseHandle(m_hTreeThread);
        m_hTreeThread = nullptr;
    }
    delete static_cast<IBuildTreeManage*>(m_pTree);
    m_pTree = nullptr;
}

void COperatorLoginInfo::SetLoginTarget(const std::string& ip, int port, const std::string& user,
                                        const std::string& password)
{
    // Wiped before the assignment, which may move the string to a new buffer and free the old one
    // with the previous password still in it.
    ScrubText(&m_strTargetPassword);
    m_strTargetIp = ip;
    m_nTargetPort = port;
    m_strTargetUser = user;
    m_strTargetPassword = password;
}

bool COperatorLoginInfo::IsLoginTarget(const std::string& ip, int port, const std::string& user,
                                       const std::string& password) const
{
    // A host name is the same in any case; the user and the password are as typed.
    return port == m_nTargetPort && _stricmp(ip.c_str(), m_strTargetIp.c_str()) == 0 && user == m_strTargetUser &&
           password == m_strTargetPassword;
}

// Lends the session's own tree without adding a reference here: the pointer is dead once the
// session is deleted. Returns 0 on success, 1 for a null argument.
long COperatorLoginInfo::GetBuildTreeManage(IBuildTreeManage** pp)
{
    if (!pp) return 1;
    *pp = m_pTree;
    return 0;
}

IShellHost* COperatorLoginInfo::LockedMainWindow()
{
    // Guards just the read of the pointer; the caller uses the window after this hold on the lock
    // has ended.
    CScopedCS lock(this);
    return m_pMainWnd;
}

void COperatorLoginInfo::SendNotice(const char* text)
{
    if (IShellHost* host = LockedMainWindow()) host->SendToHomePage(text);
}

// Makes the vehicle objects of this session, which is why casts to CBusInfo elsewhere can succeed.
// When memory runs out it returns false and leaves pBus untouched.
bool COperatorLoginInfo::Return_New_BusInfo(CBaseBusInfo*& pBus)
{
    CBusInfo* bus = new (std::nothrow) CBusInfo();
    if (!bus) return false;
    void* out = nullptr;
    bus->QueryInterface(IID_IBusInfo, &out);
    pBus = bus;
    return true;
}

void COperatorLoginInfo::CB_ConnectReturn(int code)
{
    char text[64];
    // Zero is success here, the reverse of CB_ValidateResult, where any non-zero result is. A
    // success also resets the count of failed attempts.
    if (code == 0)
    {
        m_nErrConnectCount = 0;
        DebugLang(L"Msg_Connect_Success");
        snprintf(text, sizeof text, kConnectNotice, 1);
    }
    else
    {
        DebugLang(L"Msg_Connect_Fail_CheckNet");
        ++m_nErrConnectCount;
        snprintf(text, sizeof text, kConnectNotice, 0);
    }
    SendNotice(text);
}

int COperatorLoginInfo::CB_ValidateResult(int result, const char* text)
{
    char notice[64];
    if (result)
    {
        DebugLang(L"Msg_Login_Success");
        if (IShellHost* host = LockedMainWindow()) host->UpdateStatusLabels();
        snprintf(notice, sizeof notice, kLoginNotice, 1);
    }
    else
    {
        DebugLang(L"Msg_UserNamePSWD_Incorrect");
        snprintf(notice, sizeof notice, kLoginNotice, 0);
    }
    SendNotice(notice);
    CLogWriter::WriteFormat("COperatorLoginInfo::CB_ValidateResult, result(%d), szresult(%s)", result,
                            text ? text : "");
    return 1;
}

void COperatorLoginInfo::CB_RecvDepartment2(CBaseDepartmentInfo* /*pDep*/, int /*remaining*/)
{
    OnDownloadPartEnd(true);
}

void COperatorLoginInfo::CB_RecvBusinfo2(CBaseBusInfo* pBus, int remaining)
{
    // A null vehicle or a negative remainder is not sorted, but the check for the download's end
    // below still runs.
    if (pBus && remaining >= 0)
    {
        // 255 stands until IsClosed writes a value, and everything but 1 counts as not closed. An
        // open mixer thus lands in the online, mixer and online-mixer sets, a closed one in the
        // mixer set alone.
        unsigned char closed = 255;
        pBus->IsClosed(&closed);
        if (closed != 1) m_setOnline.Insert(pBus, pBus, nullptr);
        if (IsMixer(pBus))
        {
            m_setMixer.Insert(pBus, pBus, nullptr);
            if (closed != 1) m_setOnlineMixer.Insert(pBus, pBus, nullptr);
        }
        else if (closed != 1)
            m_setOnlineOther.Insert(pBus, pBus, nullptr);
        // Here any non-zero value counts, so the vehicle enters the set unless the call writes 0.
        unsigned char outOfService = 255;
        pBus->IsBusOutOfService(&outOfService);
        if (outOfService) m_setOutOfService.Insert(pBus, pBus, nullptr);
    }
    OnDownloadPartEnd(false);
}

void COperatorLoginInfo::OnDownloadPartEnd(bool departments)
{
    // Departments and vehicles both report here; nothing happens until neither has anything left
    // to come.
    if (GetRemainDepartCount() > 0 || GetRemainBusCount() > 0) return;
    OutputStringToDebugView(departments ? L"部门分组信息下载完毕 " : L"车辆分组信息下载完毕 ");
    SetAutoConnectFlag(1);
    ReSendQuestDownDepartBus(52, 4, nullptr, 0);
    if (departments)
        ClearRecvPackNoMemory();
    else
        RequestSendGPSData();
    if (IShellHost* host = LockedMainWindow()) host->UpdateStatusLabels();
    // Only the first caller gets 0 back, and the flag is not reset during the session. A later
    // download therefore starts no second tree thread and cannot overwrite the handle of the
    // first.
    if (InterlockedCompareExchange(&m_bTreeStarted, 1, 0) == 0)
    {
        // Kept (not closed at once) so that the session waits for it before it goes.
        m_hTreeThread = CreateThread(nullptr, 0, &COperatorLoginInfo::TreeThreadProc, this, 0, nullptr);
    }
}

DWORD WINAPI COperatorLoginInfo::TreeThreadProc(LPVOID param)
{
    COperatorLoginInfo* self = static_cast<COperatorLoginInfo*>(param);
    std::list<CBaseDepartmentInfo*> departments;
    {
        CScopedCS lock(self);
        // Copies the list so that the long build runs without the session lock. The copy holds
        // pointers only: the departments must outlive the build, hence the waits for this thread
        // before the session goes.
        departments = *self->GetDepartmentList();
    }
    self->m_pTree->BuildTree(&departments);
    CLogWriter::WriteLine("Finish BuildTree , Notify Web Car Loaded.");
    // Fetched after the build, so a window detached in the meantime gets no notice.
    if (IShellHost* host = self->LockedMainWindow())
    {
        CLogWriter::WriteLine("COperatorLoginInfo::NoticeAllCarLoaded()");
        host->SendToHomePage(kLoadedNotice);
    }
    return 0;
}

namespace {

// One step of the chain. RunEndStep makes it; the thread that runs it deletes it, or RunEndStep
// does when no thread starts.
struct EndStep
{
    COperatorLoginInfo* session;
    void (*step)(COperatorLoginInfo*);
    HANDLE after;   // the step before it, or null; closed by this one
};

}  // namespace

DWORD WINAPI COperatorLoginInfo::EndStepProc(LPVOID param)
{
    EndStep* e = static_cast<EndStep*>(param);
    if (e->after)
    {
        // In the order they were asked: a link closes before its threads are joined.
        WaitForSingleObject(e->after, INFINITE);
        // This is the step's own duplicate, so closing it leaves the session's m_hEndStep alone.
        CloseHandle(e->after);
    }
    e->step(e->session);
    delete e;
    return 0;
}

HANDLE COperatorLoginInfo::RunEndStep(void (*step)(COperatorLoginInfo*))
{
    EndStep* e = new (std::nothrow) EndStep{this, step, nullptr};
    HANDLE after = nullptr;
    // The new thread needs a handle of its own to the step before it, since the session closes
    // m_hEndStep below while that thread may still be waiting. If the duplicate fails, no thread
    // is started, because the order could not be kept.
    if (e && m_hEndStep &&
        !DuplicateHandle(GetCurrentProcess(), m_hEndStep, GetCurrentProcess(), &after, SYNCHRONIZE, FALSE, 0))
        after = nullptr;
    HANDLE thread = nullptr;
    if (e && (!m_hEndStep || after))
    {
        // Set before the thread exists, as it may read the field at once.
        e->after = after;
        thread = CreateThread(nullptr, 0, &COperatorLoginInfo::EndStepProc, e, 0, nullptr);
    }
    if (!thread)
    {
        if (after) CloseHandle(after);
        delete e;
        // No thread for it: run here, after the steps before it.
        if (m_hEndStep) WaitForSingleObject(m_hEndStep, INFINITE);
        step(this);
        return nullptr;
    }
    // Closing the handle does not end the older thread. After steps A and B, m_hEndStep is B's
    // thread, and B waits on its duplicate of A's.
    if (m_hEndStep) CloseHandle(m_hEndStep);
    m_hEndStep = thread;
    return thread;
}

// A timeout of 0 just asks the build to stop and looks once. The handle stays open, so the caller
// can wait on it again afterwards.
bool COperatorLoginInfo::EndTreeThread(DWORD timeoutMs)
{
    if (m_pTree) m_pTree->StopBuild();
    return !m_hTreeThread || WaitForSingleObject(m_hTreeThread, timeoutMs) == WAIT_OBJECT_0;
}

// Unlike EndTreeThread, this does not stop the build, and it returns false when no tree thread was
// started.
bool COperatorLoginInfo::WaitTreeThread(DWORD timeoutMs)
{
    return m_hTreeThread && WaitForSingleObject(m_hTreeThread, timeoutMs) == WAIT_OBJECT_0;
}

int COperatorLoginInfo::IsVehicleMoved(CBaseBusInfo* vehicle)
{
    const tagGPSDataPack* pre = vehicle->GetOriginPreGPSPack();
    const tagGPSDataPack* last = vehicle->GetOriginLastGPSPack();
    if (pre->byGPSTime[0] == 0) return 1;
    if (vehicle->IsGPSLockOrigin() != vehicle->IsPreGPSLockOrigin()) return 1;
    if (pre->byStatus != last->byStatus) return 1;
    // A vehicle that is not stopped now counts as moved whatever the distance. The metres below
    // decide only for one that was stopped in both packs with the same lock, status and inputs: 12
    // m gives 0, 18 m gives 1.
    if (vehicle->IsStopOrigin() != vehicle->IsPreGPSStopOrigin() || !vehicle->IsStopOrigin()) return 1;
    if (pre->byInStatus1 != last->byInStatus1 || pre->byInStatus2 != last->byInStatus2) return 1;
    double metres = HalvaneNearDistance(pre->nLongitude, pre->nLatitude, last->nLongitude, last->nLatitude);
    return metres > kMoveMetres ? 1 : 0;   // also 0 for a result that is not a number
}

void COperatorLoginInfo::CB_UpdateBusGpsData(CBaseBusInfo* pBus, const unsigned char*, tagIDL_ExtendGPSPack*,
                                             const unsigned char*, int)
{
    IShellHost* host = LockedMainWindow();
    if (!host || !pBus) return;
    // The pack arguments are not used; the moved test reads the last two packs kept in the
    // vehicle.
    host->DispatchGpsToModules(pBus, GpsMovedFlag(pBus));
}

int COperatorLoginInfo::GpsMovedFlag(CBaseBusInfo* vehicle)
{
    return GetTotalDownBusCount() <= kAllMovedUpTo ? 1 : IsVehicleMoved(vehicle);
}

void COperatorLoginInfo::CB_BusOnOfflineChangeNotify(CBaseBusInfo* pBus, int newState, int oldState)
{
    IShellHost* host = LockedMainWindow();
    if (!host || !pBus) return;
    // No change of state: the vehicle is forwarded as not moved, and sets and labels stay as they
    // are.
    if (newState == oldState)
    {
        host->DispatchGpsToModules(pBus, 0);
        return;
    }
    const bool mixer = IsMixer(pBus);
    // The set for the vehicle's type changes along with m_setOnline, so that mixers and others
    // together make up the online vehicles.
    CBusSet& byType = mixer ? m_setOnlineMixer : m_setOnlineOther;
    if (newState == BUS_STATE_OFFLINE)
    {
        m_setOnline.Erase(pBus);
        byType.Erase(pBus);
    }
    else
    {
        m_setOnline.Insert(pBus, pBus, nullptr);
        byType.Insert(pBus, pBus, nullptr);
    }
    // The labels come after the sets, because the window counts the sets.
    host->ShowVehicleCountLabel();
    host->UpdateStatusLabels();
    // A change of state is forwarded as a move, without the distance test.
    host->DispatchGpsToModules(pBus, 1);
}

void COperatorLoginInfo::CB_ConnectClose(int /*code*/)
{
    IShellHost* host = LockedMainWindow();
    if (!host) return;
    host->UpdateStatusLabels();
    char text[64];
    // The page gets the same text as for a failed connection, but the failure count is left alone.
    snprintf(text, sizeof text, kConnectNotice, 0);
    host->SendToHomePage(text);
}

void COperatorLoginInfo::CB_ReponseCommand(int result, const unsigned char* record, int length, int /*flag*/)
{
    if (!record || length < 12) return;   // terminal id and pack id
    if (!FindBusInfo(record)) return;
    if (result == 1 || result == 2)
    {
        int packId;
        // The pack id follows the 8-byte terminal id; memcpy reads it without needing an aligned
        // address. It stays pending until CB_ReponseCommonCommand brings the same id.
        memcpy(&packId, record + 8, 4);
        m_setPendingCommand.Insert(packId, packId, nullptr);
    }
}

void COperatorLoginInfo::CB_ReponseCommonCommand(const unsigned char* header3, const unsigned char* /*terminalId*/,
                                                 const unsigned char* block, int length)
{
    if (!header3 || !block || length < 4) return;
    // Either of the two bits ends the wait: 0x04 removes the pack id from the pending set, 0x01
    // leaves it there.
    if (!(header3[2] & 0x06)) return;
    int packId;
    memcpy(&packId, block, 4);
    m_setPendingCommand.Erase(packId);
}
