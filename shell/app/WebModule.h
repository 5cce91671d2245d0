// The shell's side of a web module: the record kept per web tab, creating,
// showing and notifying the browser module through the bridge binder, pushes
// into the page and the callback that receives the bridge's named events.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <string>

#include "cef/CEF_BridgeApi.h"

class IWebModuleOwner;

struct WebModuleRecord
{
    WebModuleRecord();
    std::string strModuleId;   // GUID text the bridge knows the module by
    std::string strTabKey;     // decimal id text of the owning module item
    HWND hSubWnd;
    IWebModuleOwner* pOwner;   // null until set; events without an owner are ignored
    tagCEF_REGISTER_CALLBACK_INFO callbackInfo;
    // Where the module's address landed after its server's redirects, as the
    // browser tells it; empty until then (UI thread).
    std::string strLandedOrigin;
};

// What the web-module events need of the main window (UI thread).
class IWebModuleOwner
{
public:
    virtual void OpenModule(unsigned __int64 rid, const wchar_t* url, int registerFlag, int fixedFlag) = 0;
    virtual void SetModuleTitle(const char* tabKey, const char* title) = 0;
    // The page request's answer; only called for pages the owner accepts.
    virtual std::string HandleModuleRequest(const std::string& request) = 0;
    // Whether a page of this tab may send requests (its origin is the home page's).
    virtual bool AcceptsRequestsFrom(const char* tabKey) = 0;
    // The tab's address has landed at its record's strLandedOrigin: the home
    // tab's is the home origin from now on.
    virtual void OnTabOriginLanded(const char* tabKey) = 0;

protected:
    ~IWebModuleOwner() {}
};

namespace vantrel {

// A new GUID text "%08X-%04X-..." (upper case, no braces); empty when none.
std::string MakeModuleId();

int CreateWebModule(HWND parent, const char* url, RECT rect, WebModuleRecord& record);
int ShowWebModule(WebModuleRecord& record, long showCommand);
int NotifyWebModule(WebModuleRecord& record, long code, long data);
int PushToPage(WebModuleRecord& record, const std::string& text);
// The same by the bridge's module id alone (the record may be gone meanwhile).
int PushToPage(const std::string& moduleId, const std::string& text);
int OnWebModuleEvent(const char* moduleId, tagCEF_REGISTER_CALLBACK_INFO* info, JSEventRecord* event);

// "scheme://host[:port]" in lower case with the scheme's default port left out;
// "file://" for local files; empty when the text is no absolute URL.
std::string UrlOrigin(const std::string& url);

}  // namespace vantrel
