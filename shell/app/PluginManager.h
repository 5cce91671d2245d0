// CPluninManager: every tab of the main window is a module item kept here.
// Web modules are pages in a browser module of the bridge; DLL modules are
// plug-in DLLs driven through their six exported functions. Which modules
// exist comes from Config\PluginConfig.xml. Modules registered for GPS packs
// get a bounded queue and a forwarding thread of their own.
//
// Lock order: manager lock -> item map lock -> an item's GPS lock. Items are
// created and destroyed on the user-interface thread only.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <deque>
#include <map>
#include <string>

#include "ModuleInterface.h"

class CBaseBusInfo;
class COperatorLoginInfo;
struct WebModuleRecord;

// What the manager needs of its owner, the main window.
class IPluginOwner
{
public:
    virtual HWND GetOwnerHwnd() = 0;
    virtual XWnd* GetOwnerWnd() = 0;
    // The content area ("Rect_Content") in the main window's client coordinates.
    virtual bool GetContentRect(RECT* rect) = 0;
    virtual void AddModuleTab(const wchar_t* title, const wchar_t* iconPath, DWORD_PTR key, WORD style) = 0;
    virtual void RemoveModuleTab(DWORD_PTR key) = 0;
    virtual void ShowModuleTabs(DWORD_PTR key) = 0;
    // The session (null while logged out) and the settings map, for the host interface.
    virtual COperatorLoginInfo* GetSessionObject() = 0;
    virtual CSystemSettingData* GetSettingData() = 0;
    // Web module records' owner (IWebModuleOwner); may be null.
    virtual class IWebModuleOwner* GetWebModuleOwner() = 0;
    // While the user-interface thread waits for a module's thread: whether a
    // key or click (or, for a WM_PAINT, the window's repaint) is answered at
    // once: the owner's own parts, never a module's.
    virtual bool AnswersInputDuringWait(const MSG& /*m*/) { return false; }
    // A DLL module's end has begun: its tab says so until it is removed, or
    // shows title again once the end is over (a tab that stays).
    virtual void ShowModuleEnding(DWORD_PTR /*key*/, const std::wstring& /*title*/, bool /*ending*/) {}
    // A DLL module's start begins or is over: its tab, if it has one yet (one
    // chosen again), says so; the tab strip's clicks wait until it is over.
    virtual void ShowModuleStarting(DWORD_PTR /*key*/, const std::wstring& /*title*/, bool /*starting*/) {}

protected:
    ~IPluginOwner() {}
};

struct PluginConfigRecord
{
    PluginConfigRecord();
    char szRID[260];
    int nType;
    int nShowMenu;
    wchar_t szName[260];
    wchar_t szImage[260];
    wchar_t szModule[260];
    char szProcInit[260];
    char szProcCreate[260];
    char szProcShow[260];
    char szProcNotify[260];
    char szProcDestroy[260];
    char szProcDelete[260];
};

struct GpsQueueEntry
{
    CBaseBusInfo* pVehicle;   // borrowed from the session of its generation
    WORD wMoved;
    LONG lGeneration;         // the manager's session generation when queued
};

struct CommandEntry
{
    unsigned char* pData;
    int nLength;
};

class CPluninManager;

struct PluginItem
{
    PluginItem();
    ~PluginItem();

    int bCreated;
    // Set on the user-interface thread while the item's module ends: nothing
    // more is delivered to it, and it is not shown again until the end is over.
    volatile BYTE bEnding;
    // A forwarding thread did not end within its bound and may still run on
    // the item (and in its module): the item is never freed, nor its module
    // deleted or unloaded (user-interface thread).
    BYTE bThreadLeft;
    std::wstring strName;
    std::wstring strUrl;
    std::wstring strIconPath;
    int nType;
    WebModuleRecord* pWebModule;
    std::string strId;
    std::string strRid;
    volatile LONG nRegFlags;
    std::deque<GpsQueueEntry> gpsQueue;
    CRITICAL_SECTION gpsLock;
    std::deque<CommandEntry*> cmdQueue;
    CRITICAL_SECTION cmdLock;
    IPluginOwner* pOwner;
    CPluninManager* pManager;
    volatile BYTE bGpsRunning;
    volatile BYTE bCmdRunning;
    // Which start of each forwarding thread may still deliver: a stop moves
    // it on, so a thread that outlived its stop's wait never acts beside the
    // one started after it.
    volatile LONG lGpsRun;
    volatile LONG lCmdRun;
    HANDLE hGpsWake, hGpsStop;
    HANDLE hCmdWake, hCmdStop;
    HANDLE hGpsThread;
    HANDLE hCmdThread;
    HMODULE hModule;
    PFN_MODULE_INIT pfnInit;
    PFN_MODULE_CREATE pfnCreate;
    PFN_MODULE_SHOW pfnShow;
    PFN_MODULE_NOTIFY pfnNotify;
    PFN_MODULE_DESTROY pfnDestroy;
    PFN_MODULE_DELETE pfnDelete;

    size_t GpsQueueSize();

private:
    PluginItem(const PluginItem&) = delete;
    PluginItem& operator=(const PluginItem&) = delete;
};

// The host services handed to DLL modules; lives as long as the manager.
class CCallBackLoginInfo : public ICallBackLoginInfo
{
public:
    explicit CCallBackLoginInfo(CPluninManager* manager) : m_nRef(1), m_pManager(manager), m_pOwner(nullptr) {}
    void SetOwner(IPluginOwner* owner) { m_pOwner = owner; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    long STDMETHODCALLTYPE GetLoginObject(ILoginInfo** ppLogin) override;
    long STDMETHODCALLTYPE CheckLoginState(int a, int* state, int b) override;
    long STDMETHODCALLTYPE RegisterModule(BSTR* id, int flags) override;
    long STDMETHODCALLTYPE UnregisterModule(BSTR* id, int flags) override;
    long STDMETHODCALLTYPE GetSystemSettingData(void** out, int which) override;
    long STDMETHODCALLTYPE SendDataToServer(BSTR* id, int* result, const SendDataRecord* data) override;

private:
    volatile LONG m_nRef;
    CPluninManager* m_pManager;
    IPluginOwner* volatile m_pOwner;
};

class CPluninManager
{
public:
    CPluninManager();
    ~CPluninManager();

    virtual long Register(BSTR* id, int flags);     // slot 0
    virtual long Unregister(BSTR* id, int flags);   // slot 1
    long Register(const std::string& id, int flags);
    long Unregister(const std::string& id, int flags);

    void SetOwner(IPluginOwner* owner);
    IPluginOwner* GetOwner() { return m_pOwner; }
    ICallBackLoginInfo* GetHostInterface() { return &m_host; }

    // Config\PluginConfig.xml of the program, or the file given (tests).
    void LoadPluginConfig();
    void LoadPluginConfig(const std::wstring& path);
    const PluginConfigRecord* FindConfig(const std::string& rid);
    size_t ConfigCount();
    void ReleaseConfig();
    // The folder module DLLs are loaded from (with trailing backslash); the program's by default.
    void SetModuleFolder(const std::wstring& folder) { m_strModuleFolder = folder; }
    // The configuration file LoadPluginConfig() reads; the program's Config\PluginConfig.xml by default.
    void SetConfigPath(const std::wstring& path) { m_strConfigPath = path; }

    PluginItem* OpenModule(unsigned __int64 rid, const wchar_t* url, int registerFlag, int fixedFlag);
    int ShowItemByPluginItem(PluginItem* item);
    PluginItem* FindItem(const std::string& id);
    int RemoveItem(PluginItem* item);
    void CloseAllItemsExcept(PluginItem* keep);
    void DestroyAllItem();
    void NotifyAllItemsResize(RECT* rect);
    size_t ItemCount();
    // Open web tabs (items of type 1).
    size_t WebItemCount();
    const std::string& ShownId() const { return m_strShownId; }

    // Delivers one notify code to an item by its type (any thread).
    static int NotifyItem(unsigned int code, PluginItem* item, void* data);

    // Queues {vehicle, moved} for every item registered for GPS packs; the
    // oldest entry goes when a queue holds more than limit.
    void QueueGpsToModules(CBaseBusInfo* vehicle, WORD moved, size_t limit);
    // 0xA8010002 to every item of the position-text list (address lookup thread).
    void NotifyPositionText(CBaseBusInfo* vehicle);
    // Before a session is deleted: every queued entry dropped and every
    // forwarding thread out of its delivery (stopped, emptied and restarted).
    void ReleaseSessionEntries();
    // Around a session's end that the tabs outlive (a new login): every
    // created DLL module is destroyed and unloaded, its item and tab kept;
    // the one that was shown is created again afterwards (on the new
    // session), the others when their tab is chosen.
    void CloseDllModules();
    void ReopenShownDllModule();
    // Whether a call of the user-interface thread into a DLL module is under
    // way: the module may be running a loop of its own that serves this request.
    bool InModuleCall() const { return m_nModuleCalls > 0; }
    // Whether a DLL module's start is under way: its waits answer the
    // operator (user-interface thread).
    bool ModuleStarting() const { return m_pStarting != nullptr; }

    // The manager's lock, for a CScopedCS over the manager.
    void AcquireCS() { EnterCriticalSection(&m_lock); }
    void ReleaseCS() { LeaveCriticalSection(&m_lock); }

    static unsigned __int64 HomeTabId(unsigned n) { return MODULE_RID_HOME * 4294967296ULL + n; }
    // A module file name as the configuration may give it: a path inside
    // the program's folder (one leading backslash is dropped when joined).
    static bool IsModuleNameInProgramFolder(const wchar_t* name);

private:
    CPluninManager(const CPluninManager&) = delete;
    CPluninManager& operator=(const CPluninManager&) = delete;

    PluginItem* CreateItem(unsigned __int64 id, unsigned __int64 rid, const wchar_t* url, int type);
    void UnregisterItem(PluginItem* item, int flags);
    void DestroyItem(PluginItem* item);
    void FreeItem(PluginItem* item);
    int LoadDLL(PluginItem* item);
    // LoadLibrary on a thread of its own, the user-interface thread's wait
    // answering the operator; null when it failed or did not end within its bound.
    HMODULE LoadModuleLibrary(const std::wstring& path);
    int CreateDllUI(PluginItem* item, RECT rect);
    int CreateWebItem(PluginItem* item, RECT rect);
    void ShowItem(PluginItem* item, int command);
    void HideShownItem();
    unsigned NextHomeTabId();
    void StartGpsThread(PluginItem* item);
    void StartCmdThread(PluginItem* item);
    // How long the user-interface thread waits for a forwarding thread to
    // stop: at an unregistration, a module's end and a session's end.
    static const DWORD kUnregisterWaitMs = 10000;
    // Joins a forwarding thread; on the user-interface thread the operator's
    // window stays answered meanwhile (the owner's windows take input).
    // True when it ended (or there was none).
    bool StopThread(HANDLE& thread, volatile BYTE& running, volatile LONG& run, HANDLE stop, DWORD waitMs);
    static void ClearGpsQueue(PluginItem* item);
    static void ClearCmdQueue(PluginItem* item);
    static int PopAndNotifyGps(PluginItem* item);
    static int PopCommandEntry(PluginItem* item);
    static DWORD WINAPI CreateSendGPSPackThread(LPVOID param);
    static DWORD WINAPI CreateSendGPSCmdThread(LPVOID param);

    std::map<std::string, PluginConfigRecord*> m_config;
    CRITICAL_SECTION m_configLock;
    std::map<std::string, PluginItem*> m_items;
    CRITICAL_SECTION m_itemLock;
    std::map<std::string, PluginItem*> m_positionItems;
    CRITICAL_SECTION m_positionLock;
    std::string m_strShownId;
    std::string m_strReopenId;   // the DLL module CloseDllModules took off the screen
    friend struct ModuleCallScope;
    DWORD m_dwUiThread;          // the thread that made the manager: the user-interface thread
    int m_nModuleCalls;          // that thread's calls into DLL modules under way
    PluginItem* m_pStarting;     // the DLL module whose load or start is under way
    IPluginOwner* m_pOwner;
    CRITICAL_SECTION m_lock;
    unsigned m_nHomeTabs;
    CCallBackLoginInfo m_host;
    std::wstring m_strModuleFolder;
    std::wstring m_strConfigPath;
    volatile LONG m_lGeneration;

    friend class CCallBackLoginInfo;
};
