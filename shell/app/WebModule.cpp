/*
 * Connects web tabs to the browser bridge in both directions. Outgoing calls fetch the CCEF_Mgr
 * instance anew and address the browser module by its GUID text. Incoming events arrive in
 * OnWebModuleEvent with the callbackInfo registered at creation, whose pContext leads back to the
 * record and from there to its owner. The owner judges a page's origin, and the answer to a page
 * travels back in the event's strResult.
 */
#include "WebModule.h"
#include "ModuleInterface.h"
#include "PageRequestLimits.h"
#include "UrlOrigin.h"

#include <cctype>
#include <cstring>

#include "CodePageText.h"
#include "LogWriter.h"
#include "RefusalLog.h"
#include "cef/CEF_Mgr.h"

namespace {

const char kPushFunction[] = "myFunCallback";

std::wstring AnsiToWide(const std::string& s, int maxChars)
{
    std::wstring out = codepage::AnsiToWide(s);
    if ((int)out.size() > maxChars) out.resize(maxChars);
    return out;
}

}  // namespace

WebModuleRecord::WebModuleRecord() : hSubWnd(NULL), pOwner(nullptr), callbackInfo()
{
    strModuleId = vantrel::MakeModuleId();
    // The context is this object's own address, and a copied record would keep pointing at the
    // original. Keep the record in place while the bridge may still call back.
    callbackInfo.pContext = this;
    callbackInfo.nReserved1 = 0;
    callbackInfo.nReserved2 = 0;
    callbackInfo.byPopupsToHost = 1;
    callbackInfo.pfnCallback = &vantrel::OnWebModuleEvent;
}

namespace vantrel {

std::string MakeModuleId()
{
    HRESULT init = CoInitialize(NULL);
    GUID g;
    HRESULT made = CoCreateGuid(&g);
    // Only a successful CoInitialize, S_FALSE included, may be balanced; a thread already in
    // another apartment mode fails it and must keep its own count.
    if (SUCCEEDED(init)) CoUninitialize();
    if (FAILED(made)) return std::string();
    // 32 hex digits and 4 hyphens make 36 characters, so the text and its terminator fit in 40.
    char text[40];
    snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", (unsigned)g.Data1, g.Data2,
             g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    text[36] = 0;
    return text;
}

// Returns 0 only when there is no bridge instance; 1 does not promise that hSubWnd is a window.
int CreateWebModule(HWND parent, const char* url, RECT rect, WebModuleRecord& record)
{
    CCEF_Mgr* cef = CCEF_Mgr::GetCEFInstance();
    if (!cef) return 0;
    // Registered before the module is created, so that an event raised during creation already
    // finds its record.
    cef->CEF_REGISTERCALLBACK(record.strModuleId.c_str(), &record.callbackInfo);
    cef->CEF_CREATEMODULE(record.strModuleId.c_str(), parent, rect, url ? url : "", cef->GetMainInstance(), 0);
    record.hSubWnd = cef->CEF_GETSUBWND(record.strModuleId.c_str());
    return 1;
}

int ShowWebModule(WebModuleRecord& record, long showCommand)
{
    if (CCEF_Mgr* cef = CCEF_Mgr::GetCEFInstance()) cef->CEF_SHOWMODULE(record.strModuleId.c_str(), showCommand);
    return 1;
}

int NotifyWebModule(WebModuleRecord& record, long code, long data)
{
    // Codes such as 0xA8010002 are negative as a 32-bit long; without the unsigned cast the shift
    // would extend the sign and give 0xFFFFA801 instead of 0xA801, matching no kind.
    const unsigned kind = ((unsigned long)code) >> 16;
    if (kind == MODULE_KIND_BUS_UPDATE || kind == MODULE_KIND_NATIVE_ONLY) return 1;
    if (CCEF_Mgr* cef = CCEF_Mgr::GetCEFInstance()) cef->CEF_ONNOTIFYPROC(record.strModuleId.c_str(), code, data);
    return 1;
}

int PushToPage(WebModuleRecord& record, const std::string& text) { return PushToPage(record.strModuleId, text); }

int PushToPage(const std::string& moduleId, const std::string& text)
{
    CCEF_Mgr* cef = CCEF_Mgr::GetCEFInstance();
    if (!cef) return 0;
    CEF_ArgList args(1, text);
    return cef->CEF_EXECUTEJSFUNCTION(moduleId.c_str(), kPushFunction, args);
}

// Returns 1 on every path, so a refusal shows only in strResult or the log. Unknown event names
// and missing arguments leave the event untouched.
int OnWebModuleEvent(const char* moduleId, tagCEF_REGISTER_CALLBACK_INFO* info, JSEventRecord* event)
{
    if (!info || !info->pContext || !event) return 1;
    WebModuleRecord* record = static_cast<WebModuleRecord*>(info->pContext);
    IWebModuleOwner* owner = record->pOwner;
    const std::string& name = event->strName;
    if (name == "Evt_OpenNewUrl") {
        if (!event->vecArgs.empty() && owner) {
            // every tab is a browser and a render process of its own: only the
            // home page's pages may open one
            if (!owner->AcceptsRequestsFrom(record->strTabKey.c_str())) {
                // a page of another origin can ask as fast as it likes
                static RefusalLog s_refusals;
                s_refusals.Write("OnWebModuleEvent, new tab refused for module %s (tab %s): not the home "
                                 "page's origin",
                                 moduleId ? moduleId : "", record->strTabKey.c_str());
            } else {
                // The address is cut to 499 wide characters after conversion, not refused for its
                // length here.
                owner->OpenModule(MODULE_RID_HOME, AnsiToWide(event->vecArgs[0], 499).c_str(), 0, 0);
            }
        }
    } else if (name == "Evt_RetSetWebTitle") {
        if (owner && event->vecArgs.size() >= 2)
            owner->SetModuleTitle(record->strTabKey.c_str(), event->vecArgs[1].c_str());
    } else if (name == weborigin::kPageOriginEvent) {
        if (!event->vecArgs.empty()) {
            // Stored before the owner is told, because the owner reads the landed origin from the
            // record; it is kept even without an owner.
            record->strLandedOrigin = event->vecArgs[0];
            CLogWriter::WriteFormat("OnWebModuleEvent, module %s (tab %s) landed at %s", moduleId ? moduleId : "",
                                    record->strTabKey.c_str(), record->strLandedOrigin.c_str());
            if (owner) owner->OnTabOriginLanded(record->strTabKey.c_str());
        }
    } else if (name == "ExcuteFunction") {
        if (owner && !event->vecArgs.empty()) {
            // Requests can log in, log out and read the fleet: only pages of
            // the home page's origin may send them.
            if (!owner->AcceptsRequestsFrom(record->strTabKey.c_str())) {
                // a page of another origin can send them as fast as it likes
                static RefusalLog s_refusals;
                s_refusals.Write("OnWebModuleEvent, request refused from module %s (tab %s): not the home "
                                 "page's origin",
                                 moduleId ? moduleId : "", record->strTabKey.c_str());
                event->strResult = kRefusedPageCall;
            } else if (event->vecArgs[0].size() > kMaxPageRequestBytes) {
                // parsed, it would take several times its size in this 32-bit process
                static RefusalLog s_refusals;
                s_refusals.Write("OnWebModuleEvent, request of %u bytes refused from module %s: more than %u",
                                 (unsigned)event->vecArgs[0].size(), moduleId ? moduleId : "",
                                 (unsigned)kMaxPageRequestBytes);
                event->strResult = kPageRequestTooLong;
            } else {
                event->strResult = owner->HandleModuleRequest(event->vecArgs[0]);
            }
        }
    }
    return 1;
}

std::string UrlOrigin(const std::string& url)
{
    return weborigin::UrlOrigin(url);
}

}  // namespace vantrel
