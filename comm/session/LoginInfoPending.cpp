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

// Terminal data, terminal command results, menu packs and the subscription
// answer are handled already (terminal/LoginInfoTerminal.cpp).
void CBaseLoginInfo::DispatchFrame(unsigned char* frame, int length) { DispatchTerminalFrame(frame, length); }
