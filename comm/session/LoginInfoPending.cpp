// Operations of the session that the login handshake, the download dispatch,
// the terminal-data code and the menu download fill in. Until they land these
// keep the link quiet after connecting: no version packet, no supervision,
// frames are read and dropped, the on/off-line scan does nothing. Each one is
// replaced whole by its owner; nothing else in the session depends on what
// they do here.
#include "session/BaseLoginInfo.h"

int CBaseLoginInfo::SendBasicInfoPack() { return 0; }

void CBaseLoginInfo::ReConnectServer() {}

void CBaseLoginInfo::MonitorHandleDownData(int /*kind*/) {}

// Normal login mode needs no intranet check.
int CBaseLoginInfo::ConnectServerForWCF() { return m_ERPParam.nMode == 1 ? 0 : 1; }

void CBaseLoginInfo::DispatchFrame(unsigned char* /*frame*/, int /*length*/) {}

void CBaseLoginInfo::HandleBusOnOfflineStatus(int& /*batchSize*/, tagBusScanCursor& /*cursor*/) {}

void CBaseLoginInfo::ReleaseMenuPackMemory() {}

long STDMETHODCALLTYPE CBaseLoginInfo::SendGPSCommand(unsigned char* terminalIds, int count, unsigned char* data,
                                                      int length, int* result)
{
    (void)terminalIds;
    (void)length;
    if (!result) return 1;
    if (!data || count < 1)
    {
        *result = -2;
        return 1;
    }
    *result = 0;  // nothing sent
    return 0;
}

long STDMETHODCALLTYPE CBaseLoginInfo::SendGPSCommand_PackID(unsigned char* terminalIds, int count,
                                                             unsigned char* data, int length, int* result,
                                                             int* packId)
{
    if (!packId) return 1;
    return SendGPSCommand(terminalIds, count, data, length, result);
}
