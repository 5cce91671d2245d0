// The base session's callbacks: subclasses override what they need to hear.
#include "session/BaseLoginInfo.h"

// The base leaves pBus as the caller set it and answers true; an override gets it by reference and
// can swap in another record.
bool CBaseLoginInfo::Return_New_BusInfo(CBaseBusInfo*& /*pBus*/) { return true; }
void CBaseLoginInfo::End_ReceiveBusInfo(CBaseBusInfo*) {}
void CBaseLoginInfo::End_ReceiveDepInfo(CBaseDepartmentInfo*) {}
// Gets 0 once the socket is connected, the socket's nonzero error value when it is not, -1 after a
// failed proxy connect.
void CBaseLoginInfo::CB_ConnectReturn(int) {}
int CBaseLoginInfo::CB_SoftwareBasicInfo(unsigned char, unsigned char, int) { return 1; }
// RunConnectionCycle passes text held by a temporary string, so an override must copy it to keep
// it after returning.
int CBaseLoginInfo::CB_ValidateResult(int, const char*) { return 1; }
// Gets 0 on connect, 1 when the retries are given up or the nMode 1 check fails, 2 when the link
// was refused.
void CBaseLoginInfo::CB_EndConnectServer(int) {}
// An override must accept null with 0: RunConnectionCycle sends that when HasJKPower is false.
void CBaseLoginInfo::CB_RecvDepartment2(CBaseDepartmentInfo*, int) {}
void CBaseLoginInfo::CB_RecvBusinfo2(CBaseBusInfo*, int) {}
void CBaseLoginInfo::CB_UpdateBusGpsData(CBaseBusInfo*, const unsigned char*, tagIDL_ExtendGPSPack*,
                                         const unsigned char*, int)
{
}
void CBaseLoginInfo::CB_ReponseChangePassword(CBaseUserInfo*) {}
void CBaseLoginInfo::CB_ReponseDownload(int) {}
void CBaseLoginInfo::CB_ReponseDetailinfo(const unsigned char*, int, int) {}
void CBaseLoginInfo::CB_NotifyMessage(const char*, int) {}
void CBaseLoginInfo::CB_ReponseCommand(int, const unsigned char*, int, int) {}
void CBaseLoginInfo::CB_ReponseSearchCommand(int) {}
void CBaseLoginInfo::CB_ReponseUdpInfo(const unsigned char*) {}
void CBaseLoginInfo::CB_SetConnectString(int, int, const wchar_t*) {}
void CBaseLoginInfo::CB_ReponseBusUpload() {}
void CBaseLoginInfo::CB_ReponseOtherInfo(const unsigned char*, int) {}
void CBaseLoginInfo::CB_ReponseSearchTerminal() {}
void CBaseLoginInfo::CB_ReponseCommonCommand(const unsigned char*, const unsigned char*, const unsigned char*, int) {}
void CBaseLoginInfo::CB_ReponseDownHistory() {}
void CBaseLoginInfo::CB_ReponseOnlineDownHis(const unsigned char*, int) {}
void CBaseLoginInfo::CB_ReponseGetGPSVer(const unsigned char*, int) {}
void CBaseLoginInfo::CB_ReponseReturnProtocol(int, const unsigned char*, int) {}
// Disconnect calls this last, when the socket is already detached.
void CBaseLoginInfo::CB_ConnectClose(int) {}
void CBaseLoginInfo::CB_DownMenuResult(int) {}
void CBaseLoginInfo::CB_CompleteDownMenu(const char*, int) {}
void CBaseLoginInfo::CB_BusOnOfflineChangeNotify(CBaseBusInfo*, int, int) {}
void CBaseLoginInfo::CB_Warn_ReponseOnlineNotify(tagWarn_OnlineNotifyWarn*) {}
