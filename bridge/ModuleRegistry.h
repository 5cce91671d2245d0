// The bridge's web modules: one ModuleRecord per module id, kept in two
// registries, mapOpenWeb (by id, owns the records) and mapWebWindow (by module
// window, borrows them). Each registry has its own recursive lock; where both
// are held, mapOpenWeb's is always taken first. Functions that need a record
// to stay valid hold mapOpenWeb's lock around their whole work; the module
// window procedure runs the host's callbacks with the locks its messages name.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <map>
#include <string>

#include "RefusalLog.h"
#include "ScopedCS.h"
#include "host/Lumora.h"
#include "cef/CEF_BridgeApi.h"

struct ModuleRecord
{
    ModuleRecord();
    ModuleRecord(const ModuleRecord&) = delete;
    ModuleRecord& operator=(const ModuleRecord&) = delete;
    ~ModuleRecord();   // frees the browser object

    std::string strClassName;   // a fresh GUID text; empty when none could be made
    HWND hWnd;                  // null until CEF_CreateModule creates the window
    std::string strModuleId;
    std::string strUrl;         // the page to open; empty at creation
    CLumora* pBrowser;          // owned; null until the browser is created
    int nOpenUrlMode;
    tagCEF_REGISTER_CALLBACK_INFO callbackInfo;   // the host's record, copied; zero until registered
    BYTE bReLoadUrl;            // 1 until "Evt_CompletedPageLoaded" was sent for the last creation or reload
    // The lines of the window's page calls: a page makes them at will.
    BoundedLog callLog;
};

template <class Key>
class CModuleRegistry
{
public:
    CModuleRegistry() { InitializeCriticalSection(&m_cs); }
    // Records still registered at unload are not freed one by one.
    ~CModuleRegistry() { DeleteCriticalSection(&m_cs); }
    CModuleRegistry(const CModuleRegistry&) = delete;
    CModuleRegistry& operator=(const CModuleRegistry&) = delete;

    // The registry's lock, for a CRegistryLock that holds it across several calls.
    CRITICAL_SECTION& CriticalSection() { return m_cs; }

    ModuleRecord* Find(const Key& key)
    {
        CScopedCS lock(m_cs);
        auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : it->second;
    }
    void Insert(const Key& key, ModuleRecord* record)
    {
        CScopedCS lock(m_cs);
        m_map[key] = record;
    }
    void Erase(const Key& key)
    {
        CScopedCS lock(m_cs);
        m_map.erase(key);
    }
    size_t Size()
    {
        CScopedCS lock(m_cs);
        return m_map.size();
    }

private:
    CRITICAL_SECTION m_cs;
    std::map<Key, ModuleRecord*> m_map;   // under m_cs
};

// Holds one registry's lock for a scope.
template <class Registry>
class CRegistryLock : public CScopedCS<CRITICAL_SECTION>
{
public:
    explicit CRegistryLock(Registry& r) : CScopedCS<CRITICAL_SECTION>(r.CriticalSection()) {}
};

typedef CModuleRegistry<std::string> CModulesById;
typedef CModuleRegistry<HWND> CModulesByWindow;
extern CModulesById mapOpenWeb;         // owns the records
extern CModulesByWindow mapWebWindow;   // borrows them

// The module window procedure (ModuleWindow.cpp), on the thread that created the window.
LRESULT CALLBACK ModuleWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Text helpers for the log: a URL with a query, or a page text, is written as its length only.
std::string LoggableUrl(const char* url);
// "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"; empty when no GUID can be made.
std::string NewGuidText();
