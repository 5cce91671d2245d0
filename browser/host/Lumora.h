// CLumora: the exported class through which the browser bridge drives the
// embedded browser. Two static operations start and stop CEF for the process;
// one object per web tab owns one windowed browser in a host window that
// receives every browser event as a window message (BrowserHostMessage.h).
#pragma once
#include "LumoraDef.h"
#include "shared/QNCefJSHandler.h"

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

class LUMORA_API CLumora
{
public:
    CLumora();
    ~CLumora();
    CLumora(const CLumora&) = delete;
    // Shares the other object's handler by counted reference (no caller uses it).
    CLumora& operator=(const CLumora& other);

    // First call in every process: 0 = browser process ready (or already);
    // non-zero = this process was a CEF sub-process that has ended (its exit
    // code; 0 is reported as 99999). The caller then ends the process.
    static int Cef_Init(HINSTANCE hInstance, CQNCefJSHandler* pJsHandler, std::string strObjectName,
                        std::vector<std::string>* pSnippets);
    static void Cef_Shutdown();

    int Cef_CreateBrowser(HWND hHostWnd, RECT rect, std::string strUrl, bool bPopupsToHost);
    int Cef_CreateBrowser(HWND hHostWnd, std::string strUrl, bool bPopupsToHost);
    int Cef_SetDefaultUrl(std::string strUrl);
    int Cef_LoadURL(std::string strUrl);
    int Cef_OnSize(RECT rect);
    int Cef_OnSize(UINT nType, long lParam);
    int Cef_OnFocus();
    void Cef_JsFunCallback(std::string strText);
    bool Cef_ExecuteJSFunction(std::string strFunName, std::vector<std::string>& vecArgs);
    int Cef_ExecuteJSFunctionForRetValue(std::string strFunName, std::vector<std::string>& vecArgs,
                                         std::string& strResult, int nTimeoutMs);
    int Cef_CloseBrowser();
    int Cef_GetPostRequestText();
    int Cef_GetWebSourceText();
    int Cef_SendPostRequest(std::string strUrl, std::string strBody);
    bool IsWebBrowserCreate();
    static bool DeleteCookies();
    int Cef_SetOpenUrlMode(int nMode);

private:
    struct Private;
    Private* m_pPrivate;
};
