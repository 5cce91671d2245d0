// What the main window's files (MainDialog.cpp, MainDialogModules.cpp,
// MainDialogFrame.cpp) share; not part of the window's interface.
#pragma once
#include <windows.h>

namespace maindialog {

// Posted to show the operator why a page's new tab did not open.
const UINT kTabLimitNoticeMsg = WM_APP + 0x146;

// The shell's language text of key; empty when there is none.
const wchar_t* Lang(const wchar_t* key);

}  // namespace maindialog
