#include "module/QuillonModule.h"
#include <shlwapi.h>

#include <cstdio>

#include "LogWriter.h"
#include "ModuleThreads.h"
#include "panelbus/PanelBus.h"
#include "replay/PlaybackLists.h"
#include "ProductUtility.h"
#include "window/UI_Main.h"
#include "panelbus/UiDispatch.h"
#include "module/VideoState.h"
#include "XApp.h"
#include "CodePageText.h"

const char* const kQuillonModuleId = MODULE_ID_VIDEO;

namespace {

const wchar_t kLayoutFile[] = L"LayoutQuillon.xml";
const wchar_t kLangPrefix[] = L"Quillon_";
const wchar_t kMissingFiles[] = L"Loading resource files failed\xFF0Cplease check if the resource files exist.";
const DWORD kMainStyle = 0x50000000;   // WS_CHILD | WS_VISIBLE

CUI_Main* g_pMain = nullptr;
XApp* g_pApp = nullptr;
ICallBackLoginInfo* g_pHost = nullptr;   // borrowed
ILoginInfo* g_pLogin = nullptr;          // borrowed
CSystemSettingData* g_pSetting = nullptr;   // borrowed

// The 260-character buffers the paths are held in.
bool FitsPathBuffer(const std::wstring& path) { return !path.empty() && path.size() < MAX_PATH; }

// Opens the layout and language files into the module's application object.
bool LoadResourceFiles()
{
    if (g_pApp)
        return true;   // already open: a second creation keeps the files the window shows
    ProductUtility pu;
    const std::wstring layout = pu.GetPath(ProductUtility::PATH_LAYOUT, kLayoutFile);
    const std::wstring lang = pu.GetPath(ProductUtility::PATH_MUILANG, kLangPrefix + pu.GetUserDefaultLang());
    if (!FitsPathBuffer(layout) || !FitsPathBuffer(lang) || !PathFileExistsW(layout.c_str()) ||
        !PathFileExistsW(lang.c_str())) {
        CLogWriter::WriteFormat(L"CreateQuillonUI: resource file missing: %s or %s", layout.c_str(), lang.c_str());
        MessageBoxW(NULL, kMissingFiles, pu.GetName(ProductUtility::NAME_FULL, false).c_str(), MB_ICONERROR);
        return false;
    }
    if (!XApp::LoadFileEx(&g_pApp, layout.c_str(), lang.c_str())) {
        CLogWriter::WriteFormat(L"CreateQuillonUI: the layout or language file could not be loaded");
        XApp::CloseFileEx(g_pApp);
        g_pApp = nullptr;
        return false;
    }
    return true;
}

void Register(bool on)
{
    if (!g_pHost)
        return;
    BSTR text = SysAllocString(codepage::AnsiToWide(kQuillonModuleId).c_str());
    if (on)
        g_pHost->RegisterModule(&text, kQuillonRegisterFlags);
    else
        g_pHost->UnregisterModule(&text, kQuillonRegisterFlags);
    SysFreeString(text);
}

}  // namespace

CUI_Main* QuillonMainWnd() { return g_pMain; }
ICallBackLoginInfo* QuillonHost() { return g_pHost; }
ILoginInfo* QuillonLoginInfo() { return g_pLogin; }
CSystemSettingData* QuillonSystemSetting() { return g_pSetting; }

const wchar_t* QuillonLang(const wchar_t* key)
{
    // The application object the framework gives this module's windows.
    XApp* app = XApp::FindInstance(XApp::ModuleOfAddress((const void*)&QuillonLang));
    const wchar_t* text = (app && key) ? app->GetLangStrByKey(key) : nullptr;
    return text ? text : L"";
}

std::string QuillonToAnsi(const wchar_t* text) { return codepage::WideToAnsi(text); }

std::string QuillonToAnsi(const std::wstring& text) { return QuillonToAnsi(text.c_str()); }

void NewModule()
{
    FinishModuleEnd();   // an end that never reached its deletion bounds nothing any more
    if (g_pMain)
        return;
    g_nViewMode = VIEW_MODE_LIVE;
    g_nOtherViewMode = VIEW_MODE_REMOTE_REPLAY;
    g_pMain = new CUI_Main();
}

int CreateQuillonUI(XWnd* parent, RECT rect, int /*rid*/, ICallBackLoginInfo* host)
{
    if (!g_pMain)
        return 1;
    // The start reads its files, builds its windows and waits for the
    // platform (its libraries' start-up may be held by an ended module's
    // calls): the operator's window is served between its steps and in its waits.
    const bool making = !g_pMain->IsCreate();
    if (making) {
        HWND owner = parent ? parent->GetSafeHwnd() : nullptr;
        StartModuleStart(owner ? GetAncestor(owner, GA_ROOT) : nullptr, rect);
    }
    struct Started
    {
        bool on;
        ~Started()
        {
            if (on)
                FinishModuleStart();
        }
    } started{making};
    if (!LoadResourceFiles())
        return 1;
    ServeOperatorDuringStart();
    g_pHost = host;
    if (host) {
        host->GetLoginObject(&g_pLogin);
        void* setting = nullptr;
        host->GetSystemSettingData(&setting, 0);
        g_pSetting = static_cast<CSystemSettingData*>(setting);
    }
    if (making) {
        if (!StartUiDispatch())
            CLogWriter::WriteFormat(L"CreateQuillonUI: no hand-over to the UI thread");
        if (!g_pMain->Create(L"Tp_Quillon", parent, nullptr, &rect, kMainStyle, 0, FALSE)) {
            CLogWriter::WriteFormat(L"CreateQuillonUI: the main window could not be created");
            return 1;
        }
        // Its page took rect's size as it was made (its panels laid out once).
        ServeOperatorDuringStart();
        SetModuleWindow(g_pMain->GetSafeHwnd());
        Register(true);   // the fixed id: the rid argument is not used
    }
    if (g_pMain->IsCreate())
        ShowQuillonUI(SW_SHOW);
    return 0;
}

void ShowQuillonUI(int showCommand)
{
    if (g_pMain && g_pMain->IsCreate())
        g_pMain->ShowMain(showCommand);
}

void NotifyQuillonUI(unsigned int code, void* data)
{
    if (g_pMain && g_pMain->IsCreate())
        g_pMain->Notify(code, data);
}

void DestroyQuillonUI()
{
    // From here to DeleteModule every wait for the platform shares one bound.
    CFrame* page = g_pMain && g_pMain->IsCreate() ? g_pMain->GetFrame() : nullptr;
    if (page)
        SetModuleArea(g_pMain->GetSafeHwndEx(), page->GetCtrlRect());
    else
        SetModuleArea(nullptr, RECT{0, 0, 0, 0});
    StartModuleEnd();
    Register(false);
    if (g_pMain && g_pMain->IsCreate())
        g_pMain->Destroy(0, 0);
    StopUiDispatch();
    XApp::CloseFileEx(g_pApp);
    g_pApp = nullptr;
}

void DeleteModule()
{
    // The shell unloads the DLL next: no thread of the module may be left
    // inside it (a pane's worker in a slow platform call outlives its window).
    // They are waited for within the bound; one still inside a call past it
    // keeps the image loaded, and the program goes on.
    const int left = WaitForModuleThreads(WaitBoundMs());
    if (left) {
        char why[96];
        snprintf(why, sizeof(why), "%d of its threads are still inside platform calls", left);
        KeepModuleLoaded(why);
    }
    // The panels are the bus's receivers: none may stay behind their windows.
    ClearPanelMsg();
    // A thread still running may come back to the panels' objects: they stay
    // with the image (their windows are gone).
    if (!left)
        delete g_pMain;
    g_pMain = nullptr;
    FinishModuleEnd();
    ClearLocalMediaMap();
}
