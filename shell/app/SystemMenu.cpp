/*
 * Runs the system menu popup with its About dialog, and hands over to the updater. Window events
 * arrive with a null control, clicks with the control that was hit; what is not handled goes to
 * the base window. SetUpdateServer fills the hand-off record, writes it to a file and starts the
 * updater at once; the upgrade entry later writes the same record with another mode and starts it
 * again. So the server must be set before an upgrade is chosen, or the record carries no host. The
 * About dialog holds the version library from its creation to its end.
 */
#include "SystemMenu.h"

#include <shellapi.h>

#include <cstring>

#include "CodePageText.h"
#include "page/CtrlBase.h"
#include "DBManage.h"
#include "page/Frame.h"
#include "LogWriter.h"
#include "ProductUtility.h"
#include "ShellProcess.h"

namespace {

const wchar_t kHandOffFile[] = L"downupdate.dat";
const wchar_t kUpdater[] = L"Wendrake.exe";
const wchar_t kUpdaterCopy[] = L"WendrakeBak.exe";
const wchar_t kVersionReader[] = L"Pimbrel.dll";
const DWORD kPopupStyle = 0x820B0000;
// Lies in the WM_APP range, which Windows leaves to applications, so it cannot meet a system
// message.
const UINT kShowAboutMsg = WM_APP + 0x151;

// Matches either of two names, so that a button and the icon beside it act alike; b may be null,
// and a control without a name matches nothing.
bool IsCtrl(CHMICtrlBase* ctrl, const wchar_t* a, const wchar_t* b)
{
    const wchar_t* name = ctrl ? ctrl->GetCtrlName() : nullptr;
    return name && (wcscmp(name, a) == 0 || (b && wcscmp(name, b) == 0));
}

}  // namespace

bool CopyAndStartUpdater(const std::wstring& folder)
{
    const std::wstring copy = folder + kUpdaterCopy;
    // A copy left by an earlier start is never run: only this start's copy.
    if (!CopyFileW((folder + kUpdater).c_str(), copy.c_str(), FALSE)) {
        CLogWriter::WriteFormat(L"StartUpdater: copy of the updater failed (%lu), not started", GetLastError());
        return false;
    }
    HINSTANCE r = ShellExecuteW(NULL, L"open", copy.c_str(), L"1", NULL, SW_SHOWNORMAL);
    // ShellExecuteW reports success by a value above 32; the handle is no real instance.
    return (INT_PTR)r > 32;
}

CUISystemMenu::CUISystemMenu() : m_nPort(9055)
{
    memset(&m_handOff, 0, sizeof m_handOff);
}

CUISystemMenu::~CUISystemMenu() {}

int CUISystemMenu::OnEnter(UINT, LONG)
{
    HideMenu();
    return 0;
}

int CUISystemMenu::OnEsc(UINT, LONG)
{
    HideMenu();
    return 0;
}

void CUISystemMenu::HideMenu() { XWnd::ShowWindow(SW_HIDE); }

LRESULT CUISystemMenu::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        switch (code) {
        case XWND_EVENT_CREATE:
            return OnSystemMenuCreate(wParam, lParam);
        case XWND_EVENT_DESTROY:
            XWnd::OnDestroy(wParam, lParam);
            return 0;
        // Choosing another window takes the focus away, and the menu closes with it.
        case WM_KILLFOCUS:
            HideMenu();
            return 0;
        default:
            return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
        }
    }
    if (code == CTRL_EVENT_CLICK) {
        if (IsCtrl(ctrl, L"btn_Menu_SystemSet", L"Rect_Icon_SystemSet")) {
            HideMenu();
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_Menu_SystemUpgrade", L"Rect_Icon_SystemUpgrade")) {
            StartUpgrade();
            return 0;
        }
        if (IsCtrl(ctrl, L"btn_Menu_SystemAbout", L"Rect_Icon_SystemAbout")) {
            // About's own loop runs from the window's loop, never inside a
            // wait that answered this click (a module's start or end).
            HideMenu();
            if (HWND h = GetSafeHwnd()) ::PostMessageW(h, kShowAboutMsg, 0, 0);
            return 0;
        }
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

BOOL CUISystemMenu::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                         DWORD msgMapId)
{
    if (msg == kShowAboutMsg) {
        ShowAbout();
        // TRUE with a result of 0 ends the handling here; the base never sees this message.
        lResult = 0;
        return TRUE;
    }
    return XWnd::ProcessWindowMessage(hWnd, msg, wParam, lParam, lResult, msgMapId);
}

int CUISystemMenu::OnSystemMenuCreate(UINT wParam, LONG lParam)
{
    XWnd::OnCreate(wParam, lParam);
    // Filled once: a folder already set is kept when the window is created again.
    if (m_strFolder.empty()) {
        ProductUtility pu;
        m_strFolder = pu.GetPath(ProductUtility::PATH_ROOT) + L"\\";
    }
    return 0;
}

// More than a setter: through FillHandOffRecord each call also rewrites the hand-off file and
// starts the updater.
void CUISystemMenu::SetUpdateServer(const std::string& host, int port)
{
    m_strHost = host;
    m_nPort = port;
    FillHandOffRecord();
}

void CUISystemMenu::FillHandOffRecord()
{
    // Cleared first, so that no tail of a longer earlier host or name stays behind the new
    // terminator.
    memset(&m_handOff, 0, sizeof m_handOff);
    m_handOff.nSysVersion = CDBManage::m_pInstance ? CDBManage::m_pInstance->GetSysVersion() : 0;
    m_handOff.bOne = 1;
    m_handOff.nProcessId = (int32_t)GetCurrentProcessId();
    HWND parent = m_pParent ? m_pParent->GetSafeHwnd() : NULL;
    // Window handles carry only 32 significant bits, even in a 64-bit process, so the cast loses
    // nothing; 0 when there is no parent window.
    m_handOff.hMainWnd = (uint32_t)(UINT_PTR)parent;
    m_handOff.nMode = 1;
    char exe[MAX_PATH] = {0};
    GetModuleFileNameA(NULL, exe, MAX_PATH);
    const char* name = strrchr(exe, '\\');
    // From C:\app\x.exe only x.exe is kept; without a backslash the whole text is the name.
    name = name ? name + 1 : exe;
    // Longer values do not fit their fields: cut, always terminated.
    lstrcpynA(m_handOff.szExeName, name, sizeof m_handOff.szExeName);
    lstrcpynA(m_handOff.szHost, m_strHost.c_str(), sizeof m_handOff.szHost);
    m_handOff.nPort = m_nPort;
    // The record must be complete by now: this call encodes it as it stands, and the updater
    // starts right after.
    WriteHandOffFile(1);
    StartUpdater();
}

// Replaces the whole file with the encoded record of kHandOffFileSize bytes. The mode is also kept
// in m_handOff, while the other fields stay as FillHandOffRecord left them.
void CUISystemMenu::WriteHandOffFile(unsigned char mode)
{
    HANDLE f = CreateFileW((m_strFolder + kHandOffFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return;
    m_handOff.nMode = mode;
    unsigned char bytes[kHandOffFileSize];
    EncodeHandOff(m_handOff, bytes);
    DWORD written = 0;
    WriteFile(f, bytes, sizeof bytes, &written, NULL);
    CloseHandle(f);
}

void CUISystemMenu::StartUpdater() { CopyAndStartUpdater(m_strFolder); }

void CUISystemMenu::StartUpgrade()
{
    HideMenu();
    // Mode 0 here, against 1 from SetUpdateServer. The file is written and closed before the
    // updater is started.
    WriteHandOffFile(0);
    StartUpdater();
}

void CUISystemMenu::ShowAbout()
{
    HideMenu();
    CUISystemAbout* about = new CUISystemAbout;
    about->DoModal(L"SystemAbout", m_pParent, nullptr, nullptr, kPopupStyle, 0);
    // DoModal runs the dialog's own loop and returns when it is over, so the object is no longer
    // in use here.
    delete about;
}

CUISystemAbout::CUISystemAbout() : m_hPimbrel(NULL) {}

CUISystemAbout::~CUISystemAbout()
{
    // Releases the library when no destroy event did so before.
    if (m_hPimbrel) FreeLibrary(m_hPimbrel);
}

LRESULT CUISystemAbout::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    if (!ctrl) {
        if (code == XWND_EVENT_CREATE) return OnAboutCreate(wParam, lParam);
        if (code == XWND_EVENT_DESTROY) {
            XWnd::OnDestroy(wParam, lParam);
            if (m_hPimbrel) {
                FreeLibrary(m_hPimbrel);
                // Cleared so that the destructor does not release the same load a second time.
                m_hPimbrel = NULL;
            }
            return 0;
        }
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    if (code == CTRL_EVENT_CLICK && IsCtrl(ctrl, L"btn_Close", L"btn_Ok")) {
        XWnd::Destroy(0, 0);
        return 0;
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

int CUISystemAbout::OnAboutCreate(UINT wParam, LONG lParam)
{
    XWnd::OnCreate(wParam, lParam);
    // By full path: a library of that name elsewhere on the search path is not ours.
    if (!m_hPimbrel) m_hPimbrel = LoadLibraryW(shellproc::InFolder(kVersionReader).c_str());
    // Has to follow the load: without the library it returns and leaves the label untouched.
    ShowProgramVersion();
    EnableClientDrag(1);
    if (HWND h = GetSafeHwnd()) {
        // Taking the capture and giving it up at once removes it from any window of this thread
        // that still held it, so the mouse reaches the dialog.
        SetCapture(h);
        ReleaseCapture();
    }
    return 0;
}

void CUISystemAbout::ShowProgramVersion()
{
    CHMICtrlBase* label = m_pFrame ? m_pFrame->GetCtrlByName(L"lb_Program_Version") : nullptr;
    if (!label || !m_hPimbrel) return;
    typedef int(__cdecl * GetVersionFn)(const char*, char*);
    GetVersionFn fn = reinterpret_cast<GetVersionFn>(GetProcAddress(m_hPimbrel, "File_GetVersion_1"));
    if (!fn) return;
    char path[500] = {0};
    // The last byte is kept out of the call and stays 0, so even a cut path is terminated.
    GetModuleFileNameA(NULL, path, sizeof path - 1);
    char version[30] = {0};
    if (fn(path, version) == 1) {
        version[sizeof version - 1] = 0;
        label->SetText(codepage::AnsiToWide(version).c_str(), 1);
    } else {
        // Any result but 1 empties the label, so no placeholder text passes for a version.
        label->SetText(L"", 1);
    }
}
