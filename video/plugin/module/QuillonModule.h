// The video plug-in as a shell module: its six exported functions, the
// module-wide objects they manage and the helpers every window of the
// plug-in uses (language texts, narrow text conversions).
#pragma once
#include <windows.h>

#include <string>

#include "ModuleInterface.h"
#include "QuillonDef.h"

class XApp;
class CUI_Main;

extern "C" {
QUILLON_API void NewModule();
// 0 success, 1 failure.
QUILLON_API int CreateQuillonUI(XWnd* parent, RECT rect, int rid, ICallBackLoginInfo* host);
QUILLON_API void ShowQuillonUI(int showCommand);
QUILLON_API void NotifyQuillonUI(unsigned int code, void* data);
QUILLON_API void DestroyQuillonUI();
QUILLON_API void DeleteModule();
}

// The id under which the plug-in registers and addresses its own requests.
extern const char* const kQuillonModuleId;
const int kQuillonRegisterFlags = MODULE_REG_GPS | MODULE_REG_COMMAND | MODULE_REG_POSITION;   // 67

// Module-wide objects (null outside their lifetime).
QUILLON_API CUI_Main* QuillonMainWnd();
ICallBackLoginInfo* QuillonHost();
ILoginInfo* QuillonLoginInfo();
CSystemSettingData* QuillonSystemSetting();

// The plug-in's language text of a key; empty when the key or the plug-in's
// files are missing.
QUILLON_API const wchar_t* QuillonLang(const wchar_t* key);

// Narrow text in the system code page.
QUILLON_API std::string QuillonToAnsi(const std::wstring& text);
QUILLON_API std::string QuillonToAnsi(const wchar_t* text);
