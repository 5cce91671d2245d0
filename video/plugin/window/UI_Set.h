// CUI_Set: the popup that edits the video tab's user settings (page
// "Cons_Set"): the overlay lines, the polling period and the two folders.
// Opened by the main window's settings button; it closes itself.
#pragma once
#include <windows.h>

#include <string>

#include "DBQuillon.h"
#include "QuillonDef.h"
#include "XWnd.h"

class CDeviceManager;

class QUILLON_API CUI_Set : public XWnd
{
public:
    CUI_Set();
    ~CUI_Set() override;
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;

    // Where the popup's settings come from and go.
    CDeviceManager* m_pDevices;
    CDBQuillon* m_pDB;

private:
    int OnSetCreate(UINT wParam, LONG lParam);
    void Save();
    void BrowseFolder(const wchar_t* editName, const wchar_t* titleKey);
    void OpenFolder(const wchar_t* editName);
    std::wstring EditText(const wchar_t* name);
};
