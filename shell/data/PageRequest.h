// The JSON requests that web pages send through "ExcuteFunction" and the
// texts that answer them. Runs on the user-interface thread.
#pragma once
#include <winsock2.h>   // before any windows.h
#include <string>

#include "fleet/FleetRecords.h"

class COperatorLoginInfo;
class CBusInfo;
class IShellHost;

// The main window's holder of the session: filled by "login", cleared by "logout".
struct SessionHolder
{
    COperatorLoginInfo* pSession;
    IShellHost* pMainWnd;
};

namespace vantrel {

extern const char* const kGpsInfoNull;   // {"method": "gpsinfo", "result": null}

// Checks, parses and dispatches one request; every request gets a text back
// (an error text, a gpsinfo reply or an empty text for the actions).
std::string HandlePageRequest(SessionHolder& holder, const std::string& request);

// The gpsinfo reply with the one vehicle object of this pack.
std::string BuildGpsInfoReply(CBusInfo* vehicle, const tagIDL_ExtendGPSPack& pack);

// Ends the holder's session, the one way a session ends (logout, a new
// login, the main window's close): its network threads first, then the main
// window detached and every queued pointer to its vehicles dropped, then the
// session deleted (it was made with new and is owned by the holder alone).
void EndSession(SessionHolder& holder);

// Closes the holder's session's link as the session's end does, the main
// window answered meanwhile (the program's end, before its modules go).
void CloseSessionLink(SessionHolder& holder);

// The session keeps the user name and the password in 50-byte fields and the
// address in a 100-byte one (texts of the system code page): longer ones are refused.
enum { LOGIN_NAME_MAX = 49, LOGIN_FIELD_MAX = 99, TMLSIGN_MAX = 48 };

// "%d.%s" of the database's system-log version and the client build, cut to 19.
std::string ClientVersionText();

}  // namespace vantrel
