// The Dahua driver's loader and device: one platform login shared by every
// Dahua device, the device list read from the platform's group text, and the
// on-line state from its group counts.
#include "DHVideoDP.h"

#include <cstdio>
#include <cstring>

#include "DHPlatform.h"
#include "DahuaGroupCore.h"
#include "LogWriter.h"
#include "ModuleThreads.h"
#include "ScopedCS.h"
#include "VendorSdk.h"

namespace dahua {
DahuaSdk g_dh;
}  // namespace dahua
using namespace dahua;

namespace {

const int kLoginTimeoutMs = 10000;
const int kGroupLoadTimeoutMs = 300000;

// Holds the driver-wide lock for a scope.
class DriverLock : public CScopedCS<CRITICAL_SECTION>
{
public:
    DriverLock() : CScopedCS<CRITICAL_SECTION>(&g_dh.lock) {}
};

}  // namespace

bool LoadDahuaSdk()
{
    g_dh.hCore = LoadVendorLibrary(L"VideoDependsDLL\\DH\\DPSDK_Core.dll");
    BindProc(g_dh.hCore, "DPSDK_Create", &g_dh.Create);
    BindProc(g_dh.hCore, "DPSDK_Login", &g_dh.Login);
    BindProc(g_dh.hCore, "DPSDK_LoadDGroupInfo", &g_dh.LoadDGroupInfo);
    BindProc(g_dh.hCore, "DPSDK_Logout", &g_dh.Logout);
    BindProc(g_dh.hCore, "DPSDK_GetDGroupStr", &g_dh.GetDGroupStr);
    BindProc(g_dh.hCore, "DPSDK_GetRealStream", &g_dh.GetRealStream);
    BindProc(g_dh.hCore, "DPSDK_CloseRealStreamBySeq", &g_dh.CloseRealStreamBySeq);
    g_dh.hExt = LoadVendorLibrary(L"VideoDependsDLL\\DH\\DPSDK_Ext.dll");
    BindProc(g_dh.hExt, "DPSDK_InitExt", &g_dh.InitExt);
    BindProc(g_dh.hExt, "DPSDK_StartTalk", &g_dh.StartTalk);
    BindProc(g_dh.hExt, "DPSDK_StopTalkBySeq", &g_dh.StopTalkBySeq);
    g_dh.hPlay = LoadVendorLibrary(L"VideoDependsDLL\\DH\\dhplay.dll");
    BindProc(g_dh.hPlay, "PLAY_RigisterDrawFun", &g_dh.RigisterDrawFun);
    BindProc(g_dh.hPlay, "PLAY_GetFreePort", &g_dh.GetFreePort);
    BindProc(g_dh.hPlay, "PLAY_SetStreamOpenMode", &g_dh.SetStreamOpenMode);
    BindProc(g_dh.hPlay, "PLAY_OpenStream", &g_dh.OpenStream);
    BindProc(g_dh.hPlay, "PLAY_Play", &g_dh.Play);
    BindProc(g_dh.hPlay, "PLAY_InputData", &g_dh.InputData);
    BindProc(g_dh.hPlay, "PLAY_Stop", &g_dh.Stop);
    BindProc(g_dh.hPlay, "PLAY_CloseStream", &g_dh.CloseStream);
    BindProc(g_dh.hPlay, "PLAY_GetPictureSize", &g_dh.GetPictureSize);
    BindProc(g_dh.hPlay, "PLAY_GetPicBMP", &g_dh.GetPicBMP);
    BindProc(g_dh.hPlay, "PLAY_GetPicJPEG", &g_dh.GetPicJPEG);
    if (g_dh.Create && g_dh.handle == 0) {
        if (g_dh.Create(1, &g_dh.handle) != 0)
            return false;
    }
    if (g_dh.InitExt)
        g_dh.InitExt();
    return true;
}

// ---------------------------------------------------------------- device

CDHVideoDPDeviceVideo::CDHVideoDPDeviceVideo() : m_strDahuaDeviceId(" ")
{
    m_nLoginHandle = -1;
    m_strServerIP.clear();
    m_nPort = 9000;
}

bool CDHVideoDPDeviceVideo::Login()
{
    DriverLock hold;
    if (!g_dh.loggedIn) {
        if (!g_dh.Login || !g_dh.LoadDGroupInfo)
            return false;
        DHLoginInfo info;
        memset(&info, 0, sizeof(info));
        CopyText(info.szServer, sizeof(info.szServer), m_strServerIP);
        info.nPort = m_nPort;
        CopyText(info.szUser, sizeof(info.szUser), m_strUser);
        CopyText(info.szPassword, sizeof(info.szPassword), m_strPassword);
        info.nProtocol = 2;
        if (!g_dh.platformLogin) {
            if (g_dh.Login(g_dh.handle, &info, kLoginTimeoutMs) != 0)
                return false;
            g_dh.platformLogin = true;
        }
        int length = 0;
        if (g_dh.LoadDGroupInfo(g_dh.handle, &length, kGroupLoadTimeoutMs) != 0)
            return false;
        g_dh.groupTextLength = length;
        g_dh.loggedIn = true;
    }
    m_nLoginHandle = 1;
    LoadDeviceList();
    return true;
}

bool CDHVideoDPDeviceVideo::LoadDeviceList()
{
    // The length comes from the platform: a list beyond 64 MB is refused
    // rather than allocated.
    const int kMaxGroupText = 64 * 1024 * 1024;
    if (!g_dh.GetDGroupStr || g_dh.groupTextLength < 0 || g_dh.groupTextLength > kMaxGroupText)
        return false;
    // Read afresh on every lookup, into a buffer of the length the platform
    // reported at login: it reports the length nowhere else.
    std::string text(g_dh.groupTextLength + 1, '\0');
    if (g_dh.GetDGroupStr(g_dh.handle, &text[0], g_dh.groupTextLength, kCallTimeoutMs) != 0)
        return false;
    text.resize(strlen(text.c_str()));
    DahuaGroupList list;
    bool found = ParseDahuaGroupList(text, m_strDeviceCode, &list);
    if (!list.refused.empty())
        CLogWriter::WriteFormat("LoadDeviceList - device-group list of %u bytes refused: %s", (unsigned)text.size(),
                                list.refused.c_str());
    else if (!list.stopped.empty())
        CLogWriter::WriteFormat("LoadDeviceList - device-group list of %u bytes read up to a fault: %s",
                                (unsigned)text.size(), list.stopped.c_str());
    if (list.hasDepartment)
        g_dh.groupCode = list.groupCode;
    if (!found)
        return false;
    m_strDahuaDeviceId = list.deviceId;
    for (int i = 0; i < 8; ++i) {
        char buf[64];
        snprintf(buf, sizeof(buf), "%s$1$0$%d", m_strDahuaDeviceId.c_str(), i);
        m_strCameraIds[i] = buf;
    }
    return true;
}

bool CDHVideoDPDeviceVideo::Logout()
{
    if (!g_dh.Logout || g_dh.handle == 0)
        return false;
    ReleaseAllChannels();
    // Another thread may hold the driver inside a slow platform call (an
    // online test): waited for within the module's bound, serving messages;
    // past it the logout is given up, and what it would end stays kept.
    if (!EnterServingSent(&g_dh.lock, WaitBoundMs())) {
        CLogWriter::WriteFormat("Logout - the driver is busy in a platform call; %s not logged out",
                                m_strDeviceCode.c_str());
        return false;
    }
    // Another device (or this one, kept from an earlier end) already ended the
    // login: there is nothing to log out of, and the platform is not asked again.
    if (!g_dh.platformLogin) {
        LeaveCriticalSection(&g_dh.lock);
        m_nLoginHandle = -1;
        return true;
    }
    const bool out = g_dh.Logout(g_dh.handle, kCallTimeoutMs) == 0;
    if (out) {
        InterlockedIncrement(&g_dh.session);
        m_nLoginHandle = -1;
        g_dh.loggedIn = false;   // every Dahua device logs in again
        g_dh.platformLogin = false;
    }
    LeaveCriticalSection(&g_dh.lock);
    if (!out) {
        CLogWriter::WriteFormat("Logout - the platform refused the logout of %s", m_strDeviceCode.c_str());
        return false;
    }
    // The logout ended what the platform would not close: those channels go now.
    if (HasChannels())
        ReleaseAllChannels();
    return true;
}

std::list<std::string> CDHVideoDPDeviceVideo::GetDeviceInfo()
{
    m_lstInfo.clear();
    Login();
    m_lstInfo.push_back(InfoLine(L"车牌号: ", m_strPlate));
    m_lstInfo.push_back(InfoLine(L"设备号: ", m_strDeviceCode));
    m_lstInfo.push_back(InfoLine(L"设备厂商: 大华"));
    m_lstInfo.push_back(InfoLine(L"服务器IP: ", m_strServerIP));
    m_lstInfo.push_back(InfoLine(L"端口: ", std::to_string((unsigned short)m_nPort)));
    m_lstInfo.push_back(InfoLine(IsOnline() ? L"设备状态：在线" : L"设备状态：离线"));
    return m_lstInfo;
}

bool CDHVideoDPDeviceVideo::IsOnline()
{
    DriverLock hold;
    Login();
    auto getCount = Core<PFN_DPSDK_GetDGroupCount>("DPSDK_GetDGroupCount");
    auto getInfo = Core<PFN_DPSDK_GetDGroupInfo>("DPSDK_GetDGroupInfo");
    if (!getCount || !getInfo)
        return false;
    DHGroupCount count;
    memset(&count, 0, sizeof(count));
    CopyText(count.szCoding, sizeof(count.szCoding), g_dh.groupCode);
    if (getCount(g_dh.handle, &count) != 0)
        return false;
    // The counts come from the platform: refuse what cannot be a real tree.
    const int kMaxEntries = 100000;
    if (count.nGroupCount < 0 || count.nDeviceCount < 0 || count.nGroupCount > kMaxEntries ||
        count.nDeviceCount > kMaxEntries)
        return false;
    std::vector<DHGroupEntry> groups(count.nGroupCount > 0 ? count.nGroupCount : 1);
    std::vector<DHDeviceEntry> devices(count.nDeviceCount > 0 ? count.nDeviceCount : 1);
    memset(groups.data(), 0, groups.size() * sizeof(DHGroupEntry));
    memset(devices.data(), 0, devices.size() * sizeof(DHDeviceEntry));
    DHGroupInfo info;
    memset(&info, 0, sizeof(info));
    CopyText(info.szCoding, sizeof(info.szCoding), g_dh.groupCode);
    info.nGroupCount = count.nGroupCount;
    info.pGroups = groups.data();
    info.nDeviceCount = count.nDeviceCount;
    info.pDevices = devices.data();
    if (getInfo(g_dh.handle, &info) != 0)
        return false;
    for (int i = 0; i < count.nDeviceCount; ++i) {
        DHDeviceEntry& e = devices[i];
        e.szDeviceId[sizeof(e.szDeviceId) - 1] = 0;
        if (m_strDeviceCode == e.szDeviceId)
            return e.nStatus == 1;
    }
    return false;
}
