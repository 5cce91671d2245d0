// The application object: the main instance, the per-module instances and the
// lookups by calling module.
#include "XApp.h"

#include <shlwapi.h>


XApp* XApp::m_pInstance = nullptr;
// Instances by the module that loaded them; the executable's entry holds the main instance itself.
std::map<HINSTANCE, XApp*> XApp::s_HistoryInstance;

namespace {
const wchar_t kEmpty[] = L"";

bool ModulePath(HMODULE module, std::wstring* path)
{
    wchar_t buf[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(module, buf, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, which counts as failure. A null module
    // gives the executable's path.
    if (n == 0 || n >= MAX_PATH)
        return false;
    *path = buf;
    return true;
}

bool SamePath(const wchar_t* a, const wchar_t* b)
{
    return a && b && lstrcmpiW(a, b) == 0;
}
}  // namespace

XApp::XApp() {}

XApp::~XApp() {}

// The reference count is left unchanged, so the caller must not free the handle.
HMODULE XApp::ModuleOfAddress(const void* address)
{
    HMODULE h = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &h))
        return nullptr;
    return h;
}

// A module without an entry falls back to the main instance, which may be null.
XApp* XApp::FindInstance(HMODULE module)
{
    if (module) {
        auto it = s_HistoryInstance.find(module);
        if (it != s_HistoryInstance.end() && it->second)
            return it->second;
    }
    return m_pInstance;
}

int XApp::InitInstance()
{
    if (m_pInstance)
        return 0;
    m_pInstance = new XApp();
    return 1;
}

XApp* XApp::GetInstance(HINSTANCE module)
{
    // The return address has to be read in this function itself; inside a helper it would point
    // into this module instead of the caller's.
    if (!module)
        module = ModuleOfAddress(__builtin_return_address(0));
    return FindInstance(module);
}

// Gives an empty string, not null, when the instance, the key or its text is missing.
const wchar_t* XApp::GetMuiLangByKey(const wchar_t* key)
{
    XApp* app = FindInstance(ModuleOfAddress(__builtin_return_address(0)));
    if (!app || !key)
        return kEmpty;
    const wchar_t* text = app->GetLangStrByKey(key);
    return text ? text : kEmpty;
}

// Returns 1 only for a fresh load. A 0 with out set means a shared instance, while a 0 with out
// untouched means failure, so callers must look at both.
int XApp::LoadFileEx(XApp** out, const wchar_t* layout, const wchar_t* language)
{
    if (!out)
        return 0;
    for (auto& kv : s_HistoryInstance) {
        if (kv.second && SamePath(kv.second->GetLayoutPath(), layout)) {
            *out = kv.second;   // loaded by another module: shared, not registered again
            return 0;
        }
    }
    HMODULE caller = ModuleOfAddress(__builtin_return_address(0));
    std::wstring callerPath, exePath;
    if (!caller || !ModulePath(caller, &callerPath) || !ModulePath(nullptr, &exePath))
        return 0;
    const bool isExe = SamePath(callerPath.c_str(), exePath.c_str());
    if (isExe && !m_pInstance)
        InitInstance();   // the executable loads into its main instance, made on demand
    XApp* app = isExe ? m_pInstance : new XApp();
    if (!app->LoadFile(layout, language)) {
        if (!isExe)
            delete app;   // nothing refers to it
        return 0;
    }
    s_HistoryInstance.insert(std::make_pair(caller, app));   // an existing entry stays
    *out = app;
    return 1;
}

// An instance that is not in the map is left alone. The main instance loses its entry but lives on
// until DeleteInstance.
void XApp::CloseFileEx(XApp* app)
{
    if (!app)
        return;
    for (auto it = s_HistoryInstance.begin(); it != s_HistoryInstance.end(); ++it) {
        if (it->second == app) {
            s_HistoryInstance.erase(it);
            if (app != m_pInstance)
                delete app;
            return;
        }
    }
}

void XApp::DeleteInstance()
{
    // The main instance may be in the map as well; it is skipped here so that it is deleted only
    // once, below.
    for (auto& kv : s_HistoryInstance)
        if (kv.second && kv.second != m_pInstance)
            delete kv.second;
    s_HistoryInstance.clear();
    delete m_pInstance;
    m_pInstance = nullptr;
}
