#include "PageRequest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

#include <json/json.h>

#include "DBManage.h"
#include "LogWriter.h"
#include "ModuleInterface.h"
#include "OperatorLoginInfo.h"
#include "ScopedCS.h"
#include "ScrubText.h"
#include "ShellHost.h"
#include "VehicleJson.h"
#include "bus/BusInfo.h"
#include "core/VehicleJsonCore.h"

namespace vantrel {

const char* const kGpsInfoNull = "{\"method\": \"gpsinfo\", \"result\": null}";

namespace {

const char* const kGpsInfoPrefix = "{\"method\": \"gpsinfo\", \"result\": [";
const char* const kGpsInfoSuffix = "]}";
const unsigned __int64 kHomeRid = MODULE_RID_HOME;
const unsigned __int64 kVideoRid = MODULE_RID_VIDEO;
const char* const kServerEntryName = "GPS Server";
const char* const kClientBuild = "040206101";
// The session's end waits this long at most for its tree thread.
const DWORD kTreeThreadBoundMs = 5000;
// ...and for its link to close and its link's threads to end: above their own
// bounds, so a link that keeps to them is always waited for.
const DWORD kLinkCloseBoundMs = 30000;
const char* const kLogoutNotice = "{\"method\": \"logout\", \"result\": \"1\"}";

// A parameter read as a JSON string. Absent (or null): Missing; present with
// another type: the request fails as the old reader's exception did.
enum ParamState { Present, Missing, WrongType };

ParamState ReadParam(const Json::Value& param, const char* name, std::string* out)
{
    const Json::Value* v = param.find(name, name + strlen(name));
    if (!v || v->isNull()) return Missing;
    if (!v->isString()) return WrongType;
    *out = v->asString();
    return Present;
}

struct RequestFailed
{
};

std::string VehicleReply(CBusInfo* vehicle, const tagIDL_ExtendGPSPack& pack)
{
    return std::string(kGpsInfoPrefix) + BuildVehicleJson(vehicle, pack) + kGpsInfoSuffix;
}

// The page's UTF-8 text in the system code page, as the session and the
// server read it; false when it is no UTF-8 or has a character that code
// page lacks (a replaced character would only fail the login later).
bool ToSystemCodePage(const std::string& utf8, std::string* out)
{
    out->clear();
    if (utf8.empty()) return true;
    int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), (int)utf8.size(), nullptr, 0);
    if (wide <= 0) return false;
    std::wstring w((size_t)wide, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), (int)utf8.size(), &w[0], wide);
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), wide, nullptr, 0, nullptr, &lossy);
    bool ok = n > 0 && !lossy;
    if (ok) {
        out->assign((size_t)n, '\0');
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), wide, &(*out)[0], n, nullptr, &lossy);
        ok = !lossy;
    }
    SecureZeroMemory(&w[0], w.size() * sizeof(wchar_t));
    if (!ok) ScrubText(out);
    return ok;
}

// Zeroes every text of a parsed request before the tree is freed: a login's
// password is one of them.
void ScrubTree(Json::Value* v)
{
    if (v->isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (v->getString(&begin, &end) && end > begin) SecureZeroMemory(const_cast<char*>(begin), end - begin);
    } else if (v->isObject() || v->isArray()) {
        for (Json::Value& child : *v) ScrubTree(&child);
    }
}

// The port text: decimal digits only, 1 to 65535.
bool ParsePort(const std::string& text, int* port)
{
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    *port = value;
    return true;
}

// The page's texts of one login, zeroed on every way out of it.
struct LoginTexts
{
    std::string user, password, ip, port;
    std::string ansiUser, ansiPassword, ansiIp;
    ~LoginTexts()
    {
        for (std::string* t : {&user, &password, &ip, &port, &ansiUser, &ansiPassword, &ansiIp}) ScrubText(t);
    }
};

// What a login switches to, kept until the switch has run.
struct LoginOrder
{
    std::string user, password, ip;
    int port = 0;
    ~LoginOrder()
    {
        for (std::string* t : {&user, &password, &ip}) ScrubText(t);
    }
};

// A session the shell lets go of is detached from the page first: closing it
// is the operator's doing (a logout, another login, the program's end), no
// failed connection, and what it still raises meanwhile is not the page's.
void DetachFromPage(COperatorLoginInfo* session)
{
    CScopedCS lock(session);
    session->SetMainWindow(nullptr);
}

// Waits for a thread of the session's end within ms; the main window stays
// answered meanwhile.
bool WaitEndThread(SessionHolder& holder, HANDLE thread, DWORD ms)
{
    if (!thread) return true;
    if (holder.pMainWnd) return holder.pMainWnd->WaitForSessionThread(thread, ms);
    return WaitForSingleObject(thread, ms) == WAIT_OBJECT_0;
}

void DisconnectStep(COperatorLoginInfo* session) { session->Disconnect(); }
void CloseLinkStep(COperatorLoginInfo* session) { session->CloseAllThread_NetWork(); }

// Closing the link joins its receive thread, which may be inside a callback
// that waits for another party: never a plain wait of the UI thread.
bool CloseLinkAside(SessionHolder& holder, COperatorLoginInfo* session, void (*step)(COperatorLoginInfo*))
{
    if (WaitEndThread(holder, session->RunEndStep(step), kLinkCloseBoundMs)) return true;
    CLogWriter::WriteLine("EndSession: the server link did not close within its bound; it goes on aside");
    return false;
}

void RunSwitch(SessionHolder& holder, const std::function<void(SessionHolder&)>& step)
{
    if (holder.pMainWnd) holder.pMainWnd->RunSessionSwitch(step, holder);
    else step(holder);
}

void SwitchToLogin(SessionHolder& holder, const LoginOrder& order)
{
    COperatorLoginInfo* session = holder.pSession;
    // The same login again (a page reloaded or logging in twice) keeps its
    // session; another server, port, user or password is a new login.
    if (session && session->IsConnectedOK() &&
        session->IsLoginTarget(order.ip, order.port, order.user, order.password))
    {
        char notice[64];
        snprintf(notice, sizeof notice, COperatorLoginInfo::kLoginNotice, 1);
        if (holder.pMainWnd) holder.pMainWnd->SendToHomePage(notice);
        // A page that logs in again, or was reloaded, lists the fleet on the
        // all-loaded notice: when the fleet is already in, it gets it again.
        int built = 0;
        session->GetTree()->IsTreeBuilt(&built);
        if (built && holder.pMainWnd) holder.pMainWnd->SendToHomePage(COperatorLoginInfo::kLoadedNotice);
        return;
    }
    // A new login gets a new session: the old one's vehicles may still sit
    // in module queues and would be reused under the new fleet's ids. The
    // DLL modules hold both, so they end first and start again on the new one.
    if (session)
    {
        // The page waits for the new login's notices.
        DetachFromPage(session);
        CloseLinkAside(holder, session, &DisconnectStep);
        if (holder.pMainWnd) holder.pMainWnd->CloseDllModules();
        EndSession(holder);
        if (holder.pMainWnd) holder.pMainWnd->UpdateStatusLabels();
    }
    session = new COperatorLoginInfo();
    holder.pSession = session;
    std::string version = ClientVersionText();
    {
        CScopedCS lock(session);
        session->SetMainWindow(holder.pMainWnd);
        session->SetClientVersion(version.c_str());
    }
    session->SetMenuVersion(L"V5");
    session->ClearServerList();   // one entry: the page's address
    session->AddServerList(kServerEntryName, order.ip.c_str(), order.port);
    session->SetUserInfo(order.user.c_str(), order.password.c_str(), 0);
    session->SetLoginTarget(order.ip, order.port, order.user, order.password);
    const unsigned char options[5] = {0, 1, 0, 0, 0};
    session->SetLoginGPSServerParam(options);
    session->SetAutoConnectFlag(1);
    session->StartConnectServer(order.ip.c_str(), order.port, false);
    // The module closed above that was on screen, now on this session.
    if (holder.pMainWnd) holder.pMainWnd->ReopenShownDllModule();
}

void SwitchToLogout(SessionHolder& holder)
{
    COperatorLoginInfo* session = holder.pSession;
    if (session)
    {
        // The page hears the logout's end, never a failed connection.
        DetachFromPage(session);
        CloseLinkAside(holder, session, &DisconnectStep);
    }
    CLogWriter::WriteLine("Login Out, Handle CloseAllTabWhenLoginOut");
    if (holder.pMainWnd) holder.pMainWnd->CloseAllItemsExceptHome();
    if (session) EndSession(holder);
    // the user and the fleet's counts went with the session
    if (holder.pMainWnd) holder.pMainWnd->UpdateStatusLabels();
    // The page's call was answered before this ran: this tells it the logout is done.
    if (holder.pMainWnd) holder.pMainWnd->SendToHomePage(kLogoutNotice);
}

std::string Login(SessionHolder& holder, const Json::Value& param)
{
    CLogWriter::WriteLine("Excute Function Login");
    LoginTexts t;
    static const char* const names[] = {"username", "password", "ip"};
    std::string* fields[] = {&t.user, &t.password, &t.ip};
    std::string* ansi[] = {&t.ansiUser, &t.ansiPassword, &t.ansiIp};
    // The session keeps 49 bytes of the name and the password and 99 of the
    // address: a longer one is refused rather than cut (it would only fail later).
    static const size_t limits[] = {LOGIN_NAME_MAX, LOGIN_NAME_MAX, LOGIN_FIELD_MAX};
    for (int i = 0; i < 3; ++i)
    {
        ParamState s = ReadParam(param, names[i], fields[i]);
        if (s == Missing) return std::string("json: method(login) - param no ") + names[i];
        if (s == WrongType) throw RequestFailed();
    }
    if (ReadParam(param, "port", &t.port) != Present) return "json: method(login) - param no port";
    for (int i = 0; i < 3; ++i)
    {
        if (fields[i]->find('\0') != std::string::npos)
            return std::string("json: method(login) - param ") + names[i] + " holds a zero character";
        if (!ToSystemCodePage(*fields[i], ansi[i]))
            return std::string("json: method(login) - param ") + names[i] + " not in the system code page";
        if (ansi[i]->size() > limits[i]) return std::string("json: method(login) - param ") + names[i] + " too long";
    }
    int portNumber = 0;
    if (!ParsePort(t.port, &portNumber)) return "json: method(login) - param port out of range";

    auto order = std::make_shared<LoginOrder>();
    order->user = t.ansiUser;
    order->password = t.ansiPassword;
    order->ip = t.ansiIp;
    order->port = portNumber;
    RunSwitch(holder, [order](SessionHolder& h) { SwitchToLogin(h, *order); });
    return std::string();
}

std::string Logout(SessionHolder& holder)
{
    CLogWriter::WriteLine("Excute Function LogOut");
    RunSwitch(holder, [](SessionHolder& h) { SwitchToLogout(h); });
    return std::string();
}

std::string BySoid(SessionHolder& holder, const Json::Value& param)
{
    CLogWriter::WriteLine("Excute Function GetGpsDataBySOID");
    std::string text;
    ParamState s = ReadParam(param, "soid", &text);
    if (s == Missing) return "json: method(get_gpsdata_by_soid) - param no soid";
    if (s == WrongType) throw RequestFailed();
    unsigned long long soid = strtoull(text.c_str(), nullptr, 10);
    COperatorLoginInfo* session = holder.pSession;
    if (!session || soid == 0) return kGpsInfoNull;
    std::string reply = kGpsInfoNull;
    CScopedCS lock(session);
    CBusInfo* bus = dynamic_cast<CBusInfo*>(session->FindBusInfoFromBusID(soid));
    if (bus) reply = VehicleReply(bus, *bus->GetExtendGPSPack());
    return reply;
}

std::string ByTmlSign(SessionHolder& holder, const Json::Value& param)
{
    CLogWriter::WriteLine("Excute Function GetGpsDataByTmlSign");
    std::string text;
    ParamState s = ReadParam(param, "tmlsign", &text);
    if (s == Missing) return "json: method(get_gpsdata_by_tmlsign) - param no tmlsign";
    if (s == WrongType) throw RequestFailed();
    COperatorLoginInfo* session = holder.pSession;
    if (!session || text.size() > TMLSIGN_MAX) return kGpsInfoNull;
    unsigned char id[8];
    ParseHexTerminalId(text.data(), text.size(), id);
    unsigned __int64 key;
    memcpy(&key, id, 8);
    std::string reply = kGpsInfoNull;
    CScopedCS lock(session);
    CBusInfo* bus = dynamic_cast<CBusInfo*>(session->FindBusInfoFromSIMID(key));
    if (bus) reply = VehicleReply(bus, *bus->GetExtendGPSPack());
    return reply;
}

std::string Total(SessionHolder& holder)
{
    CLogWriter::WriteLine("Excute Function GetGpsDataTotal");
    COperatorLoginInfo* session = holder.pSession;
    if (!session) return kGpsInfoNull;
    int built = 0;
    session->GetTree()->IsTreeBuilt(&built);
    if (!built) return kGpsInfoNull;
    std::string reply = kGpsInfoPrefix;
    bool first = true;
    CScopedCS lock(session);
    for (CBaseDepartmentInfo* dep : *session->GetDepartmentList())
    {
        if (!dep) continue;
        CScopedCS depLock(dep);
        for (CBaseBusInfo* base : *dep->GetBusList())
        {
            CBusInfo* bus = dynamic_cast<CBusInfo*>(base);
            if (!bus) continue;
            if (!first) reply += ",";
            reply += BuildVehicleJson(bus, *bus->GetExtendGPSPack());
            first = false;
        }
    }
    return reply + kGpsInfoSuffix;
}

std::string DispatchPageMethod(SessionHolder& holder, const std::string& method, const Json::Value& param)
{
    const char* m = method.c_str();
    if (_stricmp(m, "login") == 0) return Login(holder, param);
    if (_stricmp(m, "logout") == 0) return Logout(holder);
    if (_stricmp(m, "get_gpsdata_by_soid") == 0) return BySoid(holder, param);
    if (_stricmp(m, "get_gpsdata_by_tmlsign") == 0) return ByTmlSign(holder, param);
    if (_stricmp(m, "get_gpsdata_total") == 0) return Total(holder);
    if (_stricmp(m, "get_gpsdata_update") == 0)
    {
        CLogWriter::WriteLine("Excute Function GetGpsDataUpdate");
        return kGpsInfoNull;
    }
    if (_stricmp(m, "open_video_monitor") == 0)
    {
        CLogWriter::WriteLine("Excute Function OpenVideoMonitor");
        if (holder.pMainWnd) holder.pMainWnd->OpenModule(kVideoRid, L"", 1, 0);
        return std::string();
    }
    return "json: method extend explicit";
}

}  // namespace

std::string ClientVersionText()
{
    char text[64];
    snprintf(text, sizeof text, "%d.%s", CDBManage::m_pInstance->GetSysLogVersion(), kClientBuild);
    text[19] = 0;
    return text;
}

void CloseSessionLink(SessionHolder& holder)
{
    if (holder.pSession) CloseLinkAside(holder, holder.pSession, &DisconnectStep);
}

void EndSession(SessionHolder& holder)
{
    COperatorLoginInfo* session = holder.pSession;
    if (!session) return;
    DetachFromPage(session);
    const bool linkClosed = CloseLinkAside(holder, session, &CloseLinkStep);
    if (holder.pMainWnd) holder.pMainWnd->ReleaseSessionEntries();
    // Out of the holder before it goes: modules read it through the host interface.
    holder.pSession = nullptr;
    // A tree still being built is stopped; a thread that does not come back
    // within the bound still reads the session, which then stays (its memory
    // only: it is off line and out of reach) rather than go under it. So
    // does a link whose close goes on aside.
    session->EndTreeThread(0);
    if (!WaitEndThread(holder, session->TreeThread(), kTreeThreadBoundMs))
    {
        CLogWriter::WriteLine("EndSession: the tree thread is still running; the ended session is kept");
        return;
    }
    if (!linkClosed)
    {
        CLogWriter::WriteLine("EndSession: the server link is still closing; the ended session is kept");
        return;
    }
    delete session;
}

std::string HandlePageRequest(SessionHolder& holder, const std::string& request)
{
    if (request.size() <= 1 || request.front() != '{' || request.back() != '}') return "json: format error";
    try
    {
        Json::CharReaderBuilder builder;
        builder["allowComments"] = true;
        builder["collectComments"] = false;
        builder["stackLimit"] = 256;   // nesting a page cannot need; bounds the reader's recursion
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        // zeroed on every way out, also when a method throws
        struct TreeScrubber
        {
            Json::Value& tree;
            ~TreeScrubber() { ScrubTree(&tree); }
        } scrubber{root};
        std::string errors;
        if (!reader->parse(request.data(), request.data() + request.size(), &root, &errors)) return "json: parse error";
        if (!root.isObject()) return "json: no method";
        const Json::Value* method = root.find("method", "method" + 6);
        if (!method || !method->isString()) return "json: no method";
        const Json::Value* param = root.find("param", "param" + 5);
        if (!param || !param->isObject()) return "json: no param";
        return DispatchPageMethod(holder, method->asString(), *param);
    }
    catch (...)
    {
        return "json: try catch error";
    }
}

std::string BuildGpsInfoReply(CBusInfo* vehicle, const tagIDL_ExtendGPSPack& pack)
{
    return VehicleReply(vehicle, pack);
}

}  // namespace vantrel
