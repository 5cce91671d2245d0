#include "PluginManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CodePageText.h"
#include "LogWriter.h"
#include "Markup.h"
#include "OperatorWait.h"
#include "OperatorLoginInfo.h"
#include "PageRequest.h"
#include "ScopedCS.h"
#include "ProductUtility.h"
#include "WebModule.h"
#include "bus/BusInfo.h"
#include "cef/CEF_Mgr.h"

namespace {

const DWORD kDestroyWaitMs = 2000;
// A module library whose load (its start-up code) takes longer hangs in it.
const DWORD kLoadWaitMs = 60000;
// The browser takes a web tab's address in at most this many bytes of the
// system code page.
const size_t kMaxWebUrlBytes = 259;

std::string IdText(unsigned __int64 v)
{
    char text[32];
    snprintf(text, sizeof text, "%I64u", v);
    return text;
}

// Into a 260-byte field, cut between two characters of the code page.
void CopyNarrow(char* dst, const std::string& s)
{
    codepage::CopyAnsiField(dst, 260, s.c_str());
}

void CopyWide(wchar_t* dst, const std::wstring& s)
{
    lstrcpynW(dst, s.c_str(), 260);
}

// A module library's load on a thread of its own, shared by that thread and
// the user-interface thread until both are done with it. The one that is
// left with a loaded library nobody took frees it: only the loader, after
// the user-interface thread gave it up.
struct LibraryLoad
{
    enum { RUNNING, LOADED, GIVEN_UP };
    std::wstring path;
    HMODULE module = NULL;
    DWORD error = 0;
    volatile LONG state = RUNNING;
    volatile LONG refs = 2;
};

void ReleaseLoad(LibraryLoad* load)
{
    if (InterlockedDecrement(&load->refs) == 0) delete load;
}

DWORD WINAPI LoadLibraryThread(LPVOID param)
{
    LibraryLoad* load = static_cast<LibraryLoad*>(param);
    load->module = LoadLibraryW(load->path.c_str());
    load->error = GetLastError();
    if (InterlockedCompareExchange(&load->state, LibraryLoad::LOADED, LibraryLoad::RUNNING) == LibraryLoad::GIVEN_UP &&
        load->module) {
        CLogWriter::WriteFormat(L"LoadDLL, %ls loaded after the wait gave it up: freed", load->path.c_str());
        FreeLibrary(load->module);
    }
    ReleaseLoad(load);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

PluginConfigRecord::PluginConfigRecord() : nType(-1), nShowMenu(1)
{
    szRID[0] = 0;
    szName[0] = szImage[0] = szModule[0] = 0;
    szProcInit[0] = szProcCreate[0] = szProcShow[0] = szProcNotify[0] = szProcDestroy[0] = szProcDelete[0] = 0;
}

PluginItem::PluginItem()
    : bCreated(0), bEnding(0), bThreadLeft(0), nType(-1), pWebModule(nullptr), nRegFlags(0), pOwner(nullptr), pManager(nullptr),
      bGpsRunning(1), bCmdRunning(1), lGpsRun(0), lCmdRun(0), hGpsThread(NULL), hCmdThread(NULL), hModule(NULL), pfnInit(nullptr),
      pfnCreate(nullptr), pfnShow(nullptr), pfnNotify(nullptr), pfnDestroy(nullptr), pfnDelete(nullptr)
{
    InitializeCriticalSection(&gpsLock);
    InitializeCriticalSection(&cmdLock);
    hGpsWake = CreateEventW(NULL, FALSE, FALSE, NULL);
    hGpsStop = CreateEventW(NULL, TRUE, FALSE, NULL);
    hCmdWake = CreateEventW(NULL, FALSE, FALSE, NULL);
    hCmdStop = CreateEventW(NULL, TRUE, FALSE, NULL);
}

PluginItem::~PluginItem()
{
    bGpsRunning = 0;
    bCmdRunning = 0;
    SetEvent(hGpsStop);
    SetEvent(hCmdStop);
    for (HANDLE* t : {&hGpsThread, &hCmdThread}) {
        if (*t) {
            WaitForSingleObject(*t, kDestroyWaitMs);
            CloseHandle(*t);
            *t = NULL;
        }
    }
    CloseHandle(hGpsWake);
    CloseHandle(hGpsStop);
    CloseHandle(hCmdWake);
    CloseHandle(hCmdStop);
    {
        CScopedCS lock(gpsLock);
        gpsQueue.clear();
    }
    {
        CScopedCS lock(cmdLock);
        for (CommandEntry* e : cmdQueue) {
            delete[] e->pData;
            delete e;
        }
        cmdQueue.clear();
    }
    DeleteCriticalSection(&gpsLock);
    DeleteCriticalSection(&cmdLock);
}

size_t PluginItem::GpsQueueSize()
{
    CScopedCS lock(gpsLock);
    size_t n = gpsQueue.size();
    return n;
}

// ---------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE CCallBackLoginInfo::QueryInterface(REFIID riid, void** out)
{
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_ICallBackLoginInfo)) {
        *out = static_cast<ICallBackLoginInfo*>(this);
        AddRef();
        return 0;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CCallBackLoginInfo::AddRef() { return (ULONG)InterlockedIncrement(&m_nRef); }

// The object belongs to the manager: the count never frees it.
ULONG STDMETHODCALLTYPE CCallBackLoginInfo::Release() { return (ULONG)InterlockedDecrement(&m_nRef); }

long STDMETHODCALLTYPE CCallBackLoginInfo::GetLoginObject(ILoginInfo** ppLogin)
{
    if (!ppLogin) return 1;
    IPluginOwner* owner = m_pOwner;
    COperatorLoginInfo* session = owner ? owner->GetSessionObject() : nullptr;
    *ppLogin = session ? static_cast<ILoginInfo*>(session) : nullptr;
    return 0;
}

long STDMETHODCALLTYPE CCallBackLoginInfo::CheckLoginState(int a, int* state, int b)
{
    if (!state) return 1;
    if (a == 0 || b == 0) {
        *state = -2;
        return 1;
    }
    IPluginOwner* owner = m_pOwner;
    COperatorLoginInfo* session = owner ? owner->GetSessionObject() : nullptr;
    if (session && !session->IsConnectAndHasValidateSuccess()) *state = -1;
    return 1;
}

long STDMETHODCALLTYPE CCallBackLoginInfo::RegisterModule(BSTR* id, int flags)
{
    if (m_pManager) m_pManager->Register(id, flags);
    return 0;
}

long STDMETHODCALLTYPE CCallBackLoginInfo::UnregisterModule(BSTR* id, int flags)
{
    if (m_pManager) m_pManager->Unregister(id, flags);
    return 0;
}

long STDMETHODCALLTYPE CCallBackLoginInfo::GetSystemSettingData(void** out, int which)
{
    if (!out) return 1;
    *out = nullptr;
    IPluginOwner* owner = m_pOwner;
    if (which == 0 && owner) *out = owner->GetSettingData();
    return 0;
}

long STDMETHODCALLTYPE CCallBackLoginInfo::SendDataToServer(BSTR* id, int* result, const SendDataRecord* data)
{
    if (!result) return 1;
    if (!id || !data || !data->pData) {
        *result = -2;
        return 1;
    }
    IPluginOwner* owner = m_pOwner;
    COperatorLoginInfo* session = owner ? owner->GetSessionObject() : nullptr;
    if (!session) return 1;
    *result = session->SendData(data->nCommand, 0, data->pData, data->nLength);
    return 0;
}

// ---------------------------------------------------------------------------

// Counts a call of the user-interface thread into a DLL module while it
// lasts (the forwarding threads' deliveries are not counted).
struct ModuleCallScope
{
    CPluninManager* manager;
    explicit ModuleCallScope(CPluninManager* m)
        : manager(m && GetCurrentThreadId() == m->m_dwUiThread ? m : nullptr)
    {
        if (manager) ++manager->m_nModuleCalls;
    }
    ~ModuleCallScope()
    {
        if (manager) --manager->m_nModuleCalls;
    }
    ModuleCallScope(const ModuleCallScope&) = delete;
    ModuleCallScope& operator=(const ModuleCallScope&) = delete;
};

CPluninManager::CPluninManager()
    : m_dwUiThread(GetCurrentThreadId()), m_nModuleCalls(0), m_pStarting(nullptr), m_pOwner(nullptr), m_nHomeTabs(0), m_host(this),
      m_lGeneration(1)
{
    InitializeCriticalSection(&m_configLock);
    InitializeCriticalSection(&m_itemLock);
    InitializeCriticalSection(&m_positionLock);
    InitializeCriticalSection(&m_lock);
}

CPluninManager::~CPluninManager()
{
    DestroyAllItem();
    ReleaseConfig();
    DeleteCriticalSection(&m_configLock);
    DeleteCriticalSection(&m_itemLock);
    DeleteCriticalSection(&m_positionLock);
    DeleteCriticalSection(&m_lock);
}

void CPluninManager::SetOwner(IPluginOwner* owner)
{
    m_pOwner = owner;
    m_host.SetOwner(owner);
}

// ---- configuration ----

bool CPluninManager::IsModuleNameInProgramFolder(const wchar_t* name)
{
    if (!name || !*name) return false;
    // A UNC or device start, a drive, a forward slash or a step up would reach
    // outside the program's folder; backslashes between folders stay inside.
    if (name[0] == L'\\' && name[1] == L'\\') return false;
    if (wcsstr(name, L"..") || wcspbrk(name, L":/")) return false;
    return name[name[0] == L'\\' ? 1 : 0] != 0;
}

void CPluninManager::LoadPluginConfig()
{
    if (!m_strConfigPath.empty()) {
        LoadPluginConfig(m_strConfigPath);
        return;
    }
    ProductUtility pu;
    LoadPluginConfig(pu.GetPath(ProductUtility::PATH_CONFIG) + L"PluginConfig.xml");
}

void CPluninManager::LoadPluginConfig(const std::wstring& path)
{
    CMarkup xml;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES || !xml.Load(path)) return;
    xml.ResetPos();
    if (!xml.FindElem()) return;
    static const char* const kDefaults[6] = {MODULE_DEFAULT_PROC_INIT,   MODULE_DEFAULT_PROC_CREATE,
                                             MODULE_DEFAULT_PROC_SHOW,   MODULE_DEFAULT_PROC_NOTIFY,
                                             MODULE_DEFAULT_PROC_DESTROY, MODULE_DEFAULT_PROC_DELETE};
    static const wchar_t* const kAttrs[6] = {L"ProcInit", L"ProcCreate", L"ProcShow",
                                             L"ProcNotify", L"ProcDestroy", L"ProcDelete"};
    while (xml.FindChildElem(L"Item")) {
        std::wstring rid = xml.GetChildAttrib(L"RID");
        if (rid.empty()) continue;
        PluginConfigRecord* rec = new PluginConfigRecord();
        CopyNarrow(rec->szRID, codepage::WideToAnsi(rid));
        std::wstring type = xml.GetChildAttrib(L"Type");
        if (type.empty()) {
            delete rec;
            continue;
        }
        rec->nType = _wtoi(type.c_str());
        {
            CScopedCS lock(m_configLock);
            if (m_config.count(rec->szRID)) {
                delete rec;   // the first record of an RID holds
                continue;
            }
            m_config[rec->szRID] = rec;
        }
        std::wstring showMenu = xml.GetChildAttrib(L"ShowMenu");
        if (!showMenu.empty()) rec->nShowMenu = _wtoi(showMenu.c_str());
        CopyWide(rec->szName, xml.GetChildAttrib(L"Name"));
        CopyWide(rec->szImage, xml.GetChildAttrib(L"Image"));
        std::wstring module = xml.GetChildAttrib(L"Module");
        if (!module.empty() && !IsModuleNameInProgramFolder(module.c_str())) {
            // Modules are loaded from the program's folder only.
            CLogWriter::WriteFormat(L"LoadPluginConfig, Module(%ls) of RID(%ls) refused: not a path inside the "
                                    L"program's folder",
                                    module.c_str(), rid.c_str());
            module.clear();
        }
        CopyWide(rec->szModule, module);
        char* procs[6] = {rec->szProcInit,   rec->szProcCreate,  rec->szProcShow,
                          rec->szProcNotify, rec->szProcDestroy, rec->szProcDelete};
        for (int i = 0; i < 6; ++i) {
            std::wstring v = xml.GetChildAttrib(kAttrs[i]);
            if (!v.empty()) CopyNarrow(procs[i], codepage::WideToAnsi(v));
            else if (!module.empty()) CopyNarrow(procs[i], kDefaults[i]);
        }
    }
}

const PluginConfigRecord* CPluninManager::FindConfig(const std::string& rid)
{
    CScopedCS lock(m_configLock);
    auto it = m_config.find(rid);
    return it == m_config.end() ? nullptr : it->second;
}

size_t CPluninManager::ConfigCount()
{
    CScopedCS lock(m_configLock);
    return m_config.size();
}

void CPluninManager::ReleaseConfig()
{
    CScopedCS lock(m_configLock);
    for (auto& kv : m_config) delete kv.second;
    m_config.clear();
}

// ---- items ----

unsigned CPluninManager::NextHomeTabId()
{
    CScopedCS lock(m_lock);
    return ++m_nHomeTabs;
}

PluginItem* CPluninManager::CreateItem(unsigned __int64 id, unsigned __int64 rid, const wchar_t* url, int type)
{
    PluginItem* item = new PluginItem();
    item->strId = IdText(id);
    item->strRid = IdText(rid);
    item->pOwner = m_pOwner;
    item->pManager = this;
    item->nType = type;
    item->strUrl = url ? url : L"";
    ProductUtility pu;
    const PluginConfigRecord* rec = FindConfig(item->strRid);
    std::wstring icon = pu.GetPath(ProductUtility::PATH_LAYOUT_IMAGES);
    if (rec) icon += rec->szImage;
    else icon += type == 1 ? L"Vantrel\\TabIcon\\WebModule.png" : L"Vantrel\\TabIcon\\DLLModule.png";
    item->strIconPath = icon;
    if (!item->strId.empty()) {
        CScopedCS lock(m_itemLock);
        m_items[item->strId] = item;
    }
    return item;
}

PluginItem* CPluninManager::FindItem(const std::string& id)
{
    CScopedCS lock(m_itemLock);
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

size_t CPluninManager::ItemCount()
{
    CScopedCS lock(m_itemLock);
    return m_items.size();
}

size_t CPluninManager::WebItemCount()
{
    CScopedCS lock(m_itemLock);
    size_t n = 0;
    for (auto& kv : m_items)
        if (kv.second && kv.second->nType == 1) ++n;
    return n;
}

PluginItem* CPluninManager::OpenModule(unsigned __int64 rid, const wchar_t* url, int registerFlag, int fixedFlag)
{
    const std::string ridText = IdText(rid);
    const PluginConfigRecord* rec = FindConfig(ridText);
    if (!rec) return nullptr;
    PluginItem* item = nullptr;
    if (rid == MODULE_RID_HOME) {
        // A cut address would be checked as one page and loaded as another:
        // an address the browser cannot take whole gets no tab.
        const std::wstring wide = url ? url : L"";
        const std::string narrow = codepage::WideToAnsi(wide);
        if (narrow.size() > kMaxWebUrlBytes) {
            CLogWriter::WriteFormat("OpenModule, web tab refused: its address has %u bytes, more than the %u the "
                                    "browser takes",
                                    (unsigned)narrow.size(), (unsigned)kMaxWebUrlBytes);
            return nullptr;
        }
        item = CreateItem(HomeTabId(NextHomeTabId()), rid, url, 1);
    } else {
        if (PluginItem* existing = FindItem(ridText)) {
            ShowItemByPluginItem(existing);
            if (m_pOwner) m_pOwner->ShowModuleTabs((DWORD_PTR)existing);
            return existing;
        }
        item = CreateItem(rid, rid, url, rec->nType);
    }
    item->strName = rec->szName;
    const int shown = ShowItemByPluginItem(item);
    if (registerFlag) Register(item->strId, MODULE_REG_GPS);
    const WORD style = fixedFlag ? 0xFFFE : 0xFFFF;
    const std::wstring title = item->strUrl.empty() ? item->strName : item->strUrl;
    if (m_pOwner) {
        m_pOwner->AddModuleTab(title.c_str(), item->strIconPath.c_str(), (DWORD_PTR)item, style);
        m_pOwner->ShowModuleTabs((DWORD_PTR)item);
    }
    return shown == 1 ? item : nullptr;
}

int CPluninManager::ShowItemByPluginItem(PluginItem* item)
{
    if (!item) return 0;
    if (item->bEnding) {
        // Its tab says it is closing; the owner shows it once its end is over.
        CLogWriter::WriteFormat("ShowItemByPluginItem, ModuleID(%s) refused: its module is still ending",
                                item->strId.c_str());
        return 0;
    }
    if (item->bCreated) {
        ShowItem(item, SW_SHOW);
        return 1;
    }
    RECT rc = {0, 0, 0, 0};
    if (item->nType == 1) {
        if (m_pOwner) m_pOwner->GetContentRect(&rc);
        CreateWebItem(item, rc);
        return 1;
    }
    // From the library's load to the module's creation the item is starting:
    // no other call reaches it, the queued work (a session switch, a tab's
    // close) waits, and the tab strip's clicks wait until it is over.
    ModuleCallScope call(this);
    struct Starting
    {
        CPluninManager* manager;
        PluginItem* item;
        Starting(CPluninManager* m, PluginItem* i) : manager(m), item(i)
        {
            manager->m_pStarting = item;
            if (manager->m_pOwner) manager->m_pOwner->ShowModuleStarting((DWORD_PTR)item, item->strName, true);
        }
        ~Starting()
        {
            if (manager->m_pOwner) manager->m_pOwner->ShowModuleStarting((DWORD_PTR)item, item->strName, false);
            manager->m_pStarting = nullptr;
        }
    } starting(this, item);
    if (!LoadDLL(item)) {
        CLogWriter::WriteFormat(L"ShowItemByPluginItem, LoadDLL Failed.");
        return 0;
    }
    // Where the content area is now: the window may have changed meanwhile.
    if (m_pOwner) m_pOwner->GetContentRect(&rc);
    CreateDllUI(item, rc);
    return 1;
}

void CPluninManager::ShowItem(PluginItem* item, int command)
{
    if (!item || !item->bCreated) return;
    if (item->nType == 1) {
        if (!CCEF_Mgr::GetCEFInstance() || item->strId.empty() || !item->pWebModule) return;
    } else if (!item->pfnShow) {
        return;
    }
    if (command == SW_SHOW && m_strShownId != item->strId) {
        HideShownItem();
        m_strShownId = item->strId;
    }
    if (item->nType == 1) {
        vantrel::ShowWebModule(*item->pWebModule, command);
    } else {
        ModuleCallScope call(this);
        item->pfnShow(command, atoi(item->strRid.c_str()));
    }
}

void CPluninManager::HideShownItem()
{
    if (m_strShownId.empty()) return;
    PluginItem* shown = FindItem(m_strShownId);
    if (!shown || !shown->bCreated || shown->bEnding) return;
    if (shown->nType == 1) {
        if (shown->pWebModule && CCEF_Mgr::GetCEFInstance()) vantrel::ShowWebModule(*shown->pWebModule, SW_HIDE);
    } else if (shown->pfnShow) {
        ModuleCallScope call(this);
        shown->pfnShow(SW_HIDE, atoi(shown->strRid.c_str()));
    }
}

int CPluninManager::LoadDLL(PluginItem* item)
{
    const PluginConfigRecord* rec = FindConfig(item->strRid);
    if (!rec || !rec->szModule[0] || !rec->szProcCreate[0]) return 0;
    if (!IsModuleNameInProgramFolder(rec->szModule)) return 0;
    std::wstring folder = m_strModuleFolder;
    if (folder.empty()) {
        ProductUtility pu;
        folder = pu.GetPath(ProductUtility::PATH_ROOT);
    }
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    // Exactly one backslash between the folder and the module's name.
    const wchar_t* name = rec->szModule[0] == L'\\' ? rec->szModule + 1 : rec->szModule;
    const std::wstring path = folder + name;
    if (!item->hModule) {
        item->hModule = LoadModuleLibrary(path);
        if (!item->hModule) return 0;
    }
    struct {
        const char* name;
        const char* label;
        FARPROC* slot;
    } procs[6] = {
        {rec->szProcInit, "szProcInit", (FARPROC*)&item->pfnInit},
        {rec->szProcCreate, "szProcCreate", (FARPROC*)&item->pfnCreate},
        {rec->szProcShow, "szProcShow", (FARPROC*)&item->pfnShow},
        {rec->szProcNotify, "szProcNotify", (FARPROC*)&item->pfnNotify},
        {rec->szProcDestroy, "szProcDestroy", (FARPROC*)&item->pfnDestroy},
        {rec->szProcDelete, "szProcDelete", (FARPROC*)&item->pfnDelete},
    };
    for (auto& p : procs) {
        *p.slot = p.name[0] ? GetProcAddress(item->hModule, p.name) : nullptr;
        if (!*p.slot) CLogWriter::WriteFormat("CreateDllUI, GetProcAddress return NULL, %s(%s)", p.label, p.name);
    }
    return 1;
}

HMODULE CPluninManager::LoadModuleLibrary(const std::wstring& path)
{
    // The load runs the library's start-up code, which takes long enough to
    // be felt: on a thread of its own, the operator's window answered meanwhile.
    CLogWriter::WriteFormat(L"LoadDLL, loading %ls", path.c_str());
    LibraryLoad* load = new LibraryLoad;
    load->path = path;
    HANDLE thread = CreateThread(NULL, 0, &LoadLibraryThread, load, 0, NULL);
    if (!thread) {
        delete load;
        HMODULE module = LoadLibraryW(path.c_str());
        if (!module) CLogWriter::WriteFormat(L"LoadDLL, LoadLibrary return NULL, strPath(%ls)", path.c_str());
        return module;
    }
    IPluginOwner* owner = m_pOwner;
    PaintAround around = {owner ? owner->GetOwnerHwnd() : nullptr, {}};
    const bool page = owner && around.window && owner->GetContentRect(&around.page);
    WaitAnsweringOperator(thread, kLoadWaitMs,
                          [owner](const MSG& m) { return owner && owner->AnswersInputDuringWait(m); },
                          page ? &around : nullptr);
    CloseHandle(thread);
    HMODULE module = NULL;
    if (InterlockedCompareExchange(&load->state, LibraryLoad::GIVEN_UP, LibraryLoad::RUNNING) ==
        LibraryLoad::RUNNING) {
        CLogWriter::WriteFormat(L"LoadDLL, %ls did not load within %lu ms", path.c_str(), kLoadWaitMs);
    } else {
        module = load->module;
        if (!module)
            CLogWriter::WriteFormat(L"LoadDLL, LoadLibrary return NULL (%lu), strPath(%ls)", load->error,
                                    path.c_str());
    }
    ReleaseLoad(load);
    return module;
}

int CPluninManager::CreateDllUI(PluginItem* item, RECT rect)
{
    if (!item || !m_pOwner || item->strRid.empty() || !item->pfnCreate) return 0;
    HideShownItem();
    ModuleCallScope call(this);
    if (item->pfnInit) item->pfnInit(0, 0);
    item->pfnCreate(m_pOwner->GetOwnerWnd(), rect, atoi(item->strId.c_str()), &m_host);
    item->bCreated = 1;
    m_strShownId = item->strId;
    // The window's size may have changed under the start's waits, before the
    // module could hear it: it hears where the content area is now.
    RECT now = rect;
    if (m_pOwner->GetContentRect(&now) && !EqualRect(&now, &rect)) NotifyItem(WM_MODULE_MOVE_CODE, item, &now);
    return 1;
}

int CPluninManager::CreateWebItem(PluginItem* item, RECT rect)
{
    if (!item || !m_pOwner || item->strId.empty() || !CCEF_Mgr::GetCEFInstance()) return 0;
    HideShownItem();
    const std::string url = codepage::WideToAnsiCut(item->strUrl, kMaxWebUrlBytes);
    delete item->pWebModule;
    item->pWebModule = new WebModuleRecord();
    item->pWebModule->strTabKey = item->strId;
    item->pWebModule->pOwner = m_pOwner->GetWebModuleOwner();
    if (!vantrel::CreateWebModule(m_pOwner->GetOwnerHwnd(), url.c_str(), rect, *item->pWebModule)) return 0;
    vantrel::ShowWebModule(*item->pWebModule, SW_SHOW);
    item->bCreated = 1;
    m_strShownId = item->strId;
    return 1;
}

// ---- destruction ----

void CPluninManager::DestroyItem(PluginItem* item)
{
    CLogWriter::WriteFormat("[CPluninManager.DestroyAllItem] Start Destory ModuleID=%s,RID=%s", item->strId.c_str(),
                            item->strRid.c_str());
    // The end's waits answer the operator: what they let through must not
    // reach the module, nor show it again, while it ends.
    item->bEnding = 1;
    if (item->nType == 2 && item->bCreated && m_pOwner) m_pOwner->ShowModuleEnding((DWORD_PTR)item, item->strName, true);
    {
        // Out of the address list first: the lookup thread delivers under this
        // lock, so a text under way reaches the module before it is destroyed.
        CScopedCS lock(m_positionLock);
        m_positionItems.erase(item->strId);
    }
    if (item->nType == 1) {
        // The forwarding threads deliver through the web module's record:
        // they end before the browser module and its record go.
        // Both are stopped, whether or not the first ends in time.
        const bool gpsEnded =
            StopThread(item->hGpsThread, item->bGpsRunning, item->lGpsRun, item->hGpsStop, kDestroyWaitMs);
        const bool cmdEnded =
            StopThread(item->hCmdThread, item->bCmdRunning, item->lCmdRun, item->hCmdStop, kDestroyWaitMs);
        if (!gpsEnded || !cmdEnded) item->bThreadLeft = 1;
        if (item->pWebModule) {
            if (CCEF_Mgr* cef = CCEF_Mgr::GetCEFInstance()) {
                cef->CEF_DESTROYMODULE(item->pWebModule->strModuleId.c_str());
                item->pWebModule->pOwner = nullptr;
            }
            // A thread still delivering reads the record: it stays with the item.
            if (!item->bThreadLeft) {
                delete item->pWebModule;
                item->pWebModule = nullptr;
            }
        }
    } else {
        ModuleCallScope call(this);
        if (item->pfnDestroy) item->pfnDestroy(0, 0);
        // The item may already be out of the map: unregistered by pointer.
        UnregisterItem(item, item->nType);
        if (item->hModule) {
            // The forwarding thread runs module code: it ends before the module
            // is deleted. The window stays answered meanwhile, so the bound is
            // the unregistration's; a thread still inside past it keeps the module.
            if (!StopThread(item->hGpsThread, item->bGpsRunning, item->lGpsRun, item->hGpsStop, kUnregisterWaitMs))
                item->bThreadLeft = 1;
            if (item->bThreadLeft)
                CLogWriter::WriteFormat("[CPluninManager] ModuleID=%s stays loaded: a forwarding thread is still "
                                        "inside it", item->strId.c_str());
            else if (item->pfnDelete)
                item->pfnDelete(0);
            item->pfnInit = nullptr;
            item->pfnCreate = nullptr;
            item->pfnShow = nullptr;
            item->pfnNotify = nullptr;
            item->pfnDestroy = nullptr;
            item->pfnDelete = nullptr;
            if (!item->bThreadLeft) FreeLibrary(item->hModule);
            item->hModule = NULL;
        }
    }
    item->bCreated = 0;
    item->bEnding = 0;
    if (m_strShownId == item->strId) m_strShownId.clear();
    CLogWriter::WriteFormat("[CPluninManager.DestroyAllItem] End Destory ModuleID=%s,RID=%s", item->strId.c_str(),
                            item->strRid.c_str());
}

void CPluninManager::FreeItem(PluginItem* item)
{
    {
        CScopedCS lock(m_positionLock);
        m_positionItems.erase(item->strId);
    }
    if (item->bThreadLeft) {
        CLogWriter::WriteFormat("[CPluninManager] ModuleID=%s: its item stays, a thread may still run on it",
                                item->strId.c_str());
        return;
    }
    delete item;
}

int CPluninManager::RemoveItem(PluginItem* item)
{
    if (!item || item->strId.empty()) return 0;
    CScopedCS manager(m_lock);
    {
        CScopedCS lock(m_itemLock);
        m_items.erase(item->strId);
    }
    DestroyItem(item);
    FreeItem(item);
    return 1;
}

void CPluninManager::CloseAllItemsExcept(PluginItem* keep)
{
    CScopedCS manager(m_lock);
    std::vector<PluginItem*> others;
    {
        CScopedCS lock(m_itemLock);
        for (auto& kv : m_items)
            if (kv.second != keep) others.push_back(kv.second);
        m_items.clear();
        if (keep) m_items[keep->strId] = keep;
    }
    for (PluginItem* item : others) {
        // The tab goes once its module has ended: till then it shows the end.
        DestroyItem(item);
        if (m_pOwner) m_pOwner->RemoveModuleTab((DWORD_PTR)item);
        FreeItem(item);
    }
}

void CPluninManager::DestroyAllItem()
{
    CScopedCS manager(m_lock);
    {
        CScopedCS lock(m_positionLock);
        m_positionItems.clear();
    }
    std::vector<PluginItem*> all;
    {
        CScopedCS lock(m_itemLock);
        for (auto& kv : m_items) all.push_back(kv.second);
        m_items.clear();
    }
    for (PluginItem* item : all) {
        DestroyItem(item);
        FreeItem(item);
    }
    m_strShownId.clear();
}

void CPluninManager::NotifyAllItemsResize(RECT* rect)
{
    CScopedCS lock(m_itemLock);
    for (auto& kv : m_items) NotifyItem(WM_MODULE_MOVE_CODE, kv.second, rect);
}

// ---- a notice to one item; the modules at a session's end ----

int CPluninManager::NotifyItem(unsigned int code, PluginItem* item, void* data)
{
    if (!item || item->bEnding) return 0;
    if (!item->bCreated && (code >> 16) != WM_MODULE_RELOAD_TREE) return 0;
    if (item->nType == 1) {
        if (!item->pWebModule) return 0;
        if ((code >> 16) == MODULE_KIND_BUS_UPDATE) {
            CBusInfo* bus = dynamic_cast<CBusInfo*>(static_cast<CBaseBusInfo*>(data));
            if (!bus) return 0;
            vantrel::PushToPage(*item->pWebModule, vantrel::BuildGpsInfoReply(bus, *bus->GetExtendGPSPack()));
        } else {
            vantrel::NotifyWebModule(*item->pWebModule, (long)code, (long)(LONG_PTR)data);
        }
    } else if (item->pfnNotify) {
        ModuleCallScope call(item->pManager);
        item->pfnNotify((int)code, data);
    }
    return 0;
}

void CPluninManager::CloseDllModules()
{
    // A module holds the session and its vehicles from its creation on, so
    // none may outlive them: destroyed on this (the user-interface) thread,
    // which alone destroys items, without the locks a delivery may wait on.
    std::vector<PluginItem*> created;
    {
        CScopedCS lock(m_itemLock);
        for (auto& kv : m_items)
            if (kv.second->nType == 2 && kv.second->bCreated) created.push_back(kv.second);
    }
    m_strReopenId.clear();
    for (PluginItem* item : created) {
        if (item->strId == m_strShownId) m_strReopenId = item->strId;
        DestroyItem(item);
        if (m_pOwner) m_pOwner->ShowModuleEnding((DWORD_PTR)item, item->strName, false);
    }
}

void CPluninManager::ReopenShownDllModule()
{
    PluginItem* item = m_strReopenId.empty() ? nullptr : FindItem(m_strReopenId);
    m_strReopenId.clear();
    // Not over a tab the operator chose while it ended: made when its own tab is chosen.
    if (item && !item->bCreated && m_strShownId.empty()) ShowItemByPluginItem(item);
}

