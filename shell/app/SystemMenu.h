// The main window's system menu (settings, upgrade, About), the updater
// hand-off, and the About window with the program's version.
#pragma once
#include <windows.h>

#include <string>

#include "UpdateHandOff.h"
#include "XWnd.h"

class CUISystemMenu : public XWnd
{
public:
    CUISystemMenu();
    ~CUISystemMenu() override;

    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD msgMapId) override;
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;
    int OnEnter(UINT wParam, LONG lParam) override;
    int OnEsc(UINT wParam, LONG lParam) override;

    // Stores the update server, writes the hand-off with mode 1 and starts
    // the updater (once, at the main window's creation).
    void SetUpdateServer(const std::string& host, int port);
    void StartUpgrade();
    void ShowAbout();

    const UpdateHandOff& GetHandOff() const { return m_handOff; }
    // Test seam: the folder the hand-off file and the updater live in.
    void SetFolder(const std::wstring& folder) { m_strFolder = folder; }

private:
    int OnSystemMenuCreate(UINT wParam, LONG lParam);
    void FillHandOffRecord();
    void WriteHandOffFile(unsigned char mode);
    void StartUpdater();
    void HideMenu();

    std::wstring m_strFolder;   // with the trailing backslash
    std::string m_strHost;
    int m_nPort;
    UpdateHandOff m_handOff;
};

class CUISystemAbout : public XWnd
{
public:
    CUISystemAbout();
    ~CUISystemAbout() override;

    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;

private:
    int OnAboutCreate(UINT wParam, LONG lParam);
    void ShowProgramVersion();

    HMODULE m_hPimbrel;
};

// The updater copy is started only when this start's copy succeeded.
bool CopyAndStartUpdater(const std::wstring& folder);
