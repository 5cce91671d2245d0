// A module with a layout of its own: it asks the framework for its own
// application object, and looks texts up as the module that calls.
#include <windows.h>

#include "XApp.h"

extern "C" __declspec(dllexport) int TestModule_Load(XApp** out, const wchar_t* layout, const wchar_t* language)
{
    return XApp::LoadFileEx(out, layout, language);
}

extern "C" __declspec(dllexport) XApp* TestModule_Instance()
{
    return XApp::GetInstance(nullptr);
}

extern "C" __declspec(dllexport) const wchar_t* TestModule_Text(const wchar_t* key)
{
    return XApp::GetMuiLangByKey(key);
}
