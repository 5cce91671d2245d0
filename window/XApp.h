// XApp: the window framework's application object, a frame manager bound to
// one module. The executable has the main instance; a DLL that brings its own
// layout gets one of its own through LoadFileEx, keyed by its module handle.
// Lookups find the instance of the module whose code asks, without that
// module passing anything. All operations are static; UI thread only.
#pragma once
#include <windows.h>

#include <map>

#include "MordaneDef.h"
#include "XAppBase.h"

class MORDANE_API XApp : public XAppBase
{
public:
    XApp();
    virtual ~XApp();
    XApp(const XApp&) = delete;
    XApp& operator=(const XApp&) = delete;

    static int InitInstance();
    static int LoadFileEx(XApp** out, const wchar_t* layout, const wchar_t* language);
    static XApp* GetInstance(HINSTANCE module = nullptr);
    static const wchar_t* GetMuiLangByKey(const wchar_t* key);
    static void CloseFileEx(XApp* app);
    static void DeleteInstance();

    static XApp* m_pInstance;
    static std::map<HINSTANCE, XApp*> s_HistoryInstance;

    // The module that holds the code at the address (null when none does).
    static HMODULE ModuleOfAddress(const void* address);
    // The module's instance, else the main instance (may be null).
    static XApp* FindInstance(HMODULE module);
};
