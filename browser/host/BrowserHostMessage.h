// Window messages the embedded browser sends (S) or posts (P) to its host
// window. The bridge's module window is the receiving side. Texts travel as
// requests of HostRequests.h: lParam is the key, never an address.
#pragma once

enum BrowserHostMessage {
    WM_USER_OPEN_NEW_URL = 0x40A,       // S; lParam: key of the request (wide: target URL)
    WM_USER_BROWSER_CLOSED = 0x40B,     // P; the last browser of the process closed
    WM_USER_DOWNLOAD_FINISH = 0x40C,    // P
    WM_USER_DOWNLOAD_FAILED = 0x40D,    // reserved, never sent
    WM_USER_SET_WEB_TITLE = 0x40E,      // S; wParam: host's child id; lParam: key (wide: title)
    WM_USER_LOADURL_ERROR = 0x40F,      // S; wParam: int* preset 0 (non-zero suppresses the error page); lParam: code
    WM_USER_BROWSER_CREATED = 0x410,    // P; lParam: browser id
    WM_USER_LOAD_URL_FINISH = 0x411,    // S; lParam: first browser's id
    WM_JS_EXE_CALLBACK_FUNC = 0x412,    // S; lParam: key (name, args: the page call)
    WM_USER_RET_POST_CONTENT = 0x413,   // S; wParam: 1 (0 after a failed load); lParam: key (text: UTF-8, < > escaped)
    WM_USER_RET_WEB_SOURCE = 0x414,     // S; wParam: 1; lParam: key (text: UTF-8 source, < > escaped)
    WM_USER_PAGE_ORIGIN = 0x415,        // S; lParam: key (text: the origin the tab's address landed at)
    WM_WEB_CONSOLE_MESSAGE = 32000      // P; first console message of the handler's pages
};
