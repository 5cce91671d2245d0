// The main window and its modules: the modules' requests, their tabs and
// the notices of their start and end, opening modules and web tabs, and what
// the window forwards to them.
#include <winsock2.h>

#include "MainDialog.h"
#include "MainDialogParts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "DBManage.h"
#include "CodePageText.h"
#include "LogWriter.h"
#include "OperatorLoginInfo.h"
#include "PageRequest.h"
#include "RefusalLog.h"
#include "ModuleRequestPost.h"
#include "ScopedCS.h"
#include "ShellProcess.h"
#include "bus/BusInfo.h"
#include "cef/CEF_Mgr.h"

using namespace maindialog;

namespace {

// As senders fill a request: zero-filled, the id text terminated inside its
// field, the owned flag 0 or 1.
bool IsWellFormed(const ModuleRequest& r)
{
    if (!memchr(r.szModuleId, 0, sizeof r.szModuleId) || r.bOwned > 1) return false;
    for (unsigned char b : r.reserved)
        if (b) return false;
    return true;
}

// Requests no module of this process posted come from another process:
// rate-limited like every refusal. The numbers they carry are not written
// (they may be addresses).
void LogForeignRequest(WPARAM wParam)
{
    static RefusalLog s_refused;
    s_refused.Write("OnModuleRequest, refused: a request no module of this process posted (code 0x%08X)",
                    (unsigned)wParam);
}

}  // namespace

bool CMainDialog::IsSessionVehicle(const void* data)
{
    COperatorLoginInfo* session = m_pHolder ? m_pHolder->pSession : nullptr;
    if (!session || !data) return false;
    // compared as addresses only: nothing is read through data before it is found
    CScopedCS lock(session);
    for (CBaseDepartmentInfo* dep : *session->GetDepartmentList()) {
        if (!dep) continue;
        CScopedCS depLock(dep);
        for (CBaseBusInfo* bus : *dep->GetBusList())
            if (static_cast<const void*>(bus) == data) return true;
    }
    return false;
}

LRESULT CMainDialog::OnModuleRequest(WPARAM wParam, ModuleRequest* request)
{
    if (!request) return 1;
    // Any process may post this message: lParam is only a number until it is
    // found in the table of requests this process's modules posted, with the
    // code they posted it with. Taken out, the block is this window's to free.
    if (!CModuleRequestTable::Take(request, wParam)) {
        LogForeignRequest(wParam);
        return 1;
    }
    if (!IsWellFormed(*request)) {
        CLogWriter::WriteFormat(L"OnModuleRequest, refused: a module's request is not filled as the contract says "
                                L"(code 0x%08X)", (unsigned)wParam);
        free(request);
        return 1;
    }
    bool freeData = request->bOwned == 1 && request->pData;
    char id[sizeof request->szModuleId + 1] = {0};
    memcpy(id, request->szModuleId, sizeof request->szModuleId);
    PluginItem* item = nullptr;
    if (id[0]) {
        item = m_plugins.FindItem(id);
        if (!item) {
            if (freeData) free(request->pData);
            free(request);
            return 1;
        }
    }
    if (request->nCode == WM_MODULE_GET_POSITION) {
        // The data must be a vehicle of the session, which owns it: queued
        // for the lookup thread, so never freed here whatever the flag says.
        // One of a session that ended since the module posted is not queued.
        if (IsSessionVehicle(request->pData)) {
            m_position.AppendBusPosition(static_cast<CBaseBusInfo*>(request->pData));
            if (freeData)
                CLogWriter::WriteFormat(L"OnModuleRequest, position request: the vehicle belongs to the session, "
                                        L"its owned flag is ignored");
            freeData = false;
        } else if (request->pData) {
            CLogWriter::WriteFormat(L"OnModuleRequest, position request refused: no vehicle of the session");
        }
    } else if (item) {
        // The close query's data is the answer's int*: checked before any module writes through it.
        if ((unsigned)wParam >> 16 == WM_MODULE_QUERY_CLOSE >> 16 && !request->pData)
            CLogWriter::WriteFormat(L"OnModuleRequest, close query without an answer pointer refused");
        else
            CPluninManager::NotifyItem((unsigned)wParam, item, request->pData);
    }
    if (freeData) free(request->pData);
    free(request);
    return 0;
}

void CMainDialog::ForwardToShownModule(unsigned int code, void* data)
{
    const std::string& shown = m_plugins.ShownId();
    if (shown.empty()) return;
    if (PluginItem* item = m_plugins.FindItem(shown)) CPluninManager::NotifyItem(code, item, data);
}

void CMainDialog::AddModuleTab(const wchar_t* title, const wchar_t* iconPath, DWORD_PTR key, WORD style)
{
    if (m_tabCtrl.IsCreate()) m_tabCtrl.AddTab(title, iconPath, key, style);
}

void CMainDialog::RemoveModuleTab(DWORD_PTR key)
{
    if (m_tabCtrl.IsCreate()) m_tabCtrl.RemoveTab(key);
}

bool CMainDialog::AnswersInputDuringWait(const MSG& m)
{
    // The window's own parts around the content area (caption, tab strip,
    // status bar), its system keys and its menu: what they do is queued for
    // this window's loop or refused while a module ends. Modules' pages are
    // drawn in the content area, and a focused control may be theirs. A
    // going window (the program's end) takes nothing.
    HWND h = GetSafeHwnd();
    if (!h || !m.hwnd || !::IsWindowEnabled(h)) return false;
    HWND menu = m_systemMenu.GetSafeHwnd();
    if (menu && (m.hwnd == menu || ::IsChild(menu, m.hwnd))) return true;
    if (m.hwnd != h) return false;
    if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST)
        return m.message == WM_SYSKEYDOWN || m.message == WM_SYSKEYUP || m.message == WM_SYSCHAR;
    if (m.message < WM_MOUSEFIRST || m.message > WM_MOUSELAST || m.message == WM_MOUSEWHEEL ||
        m.message == WM_MOUSEHWHEEL)
        return false;   // a repaint (it draws the modules' pages too), or the wheel's screen point
    const POINT pt = {(short)LOWORD(m.lParam), (short)HIWORD(m.lParam)};
    RECT content;
    return !GetContentRect(&content) || !::PtInRect(&content, pt);
}

void CMainDialog::ShowModuleEnding(DWORD_PTR key, const std::wstring& title, bool ending)
{
    if (!m_tabCtrl.IsCreate()) return;
    m_tabCtrl.SetTabText(key, ending ? Lang(L"Main_Tab_Closing") : title.c_str());
}

void CMainDialog::ShowModuleStarting(DWORD_PTR key, const std::wstring& title, bool starting)
{
    if (m_tabCtrl.IsCreate()) m_tabCtrl.SetTabText(key, starting ? Lang(L"Main_Tab_Opening") : title.c_str());
    if (starting) return;
    // The tab strip's clicks that came meanwhile, once the opening has added and chosen its tab.
    std::vector<MSG> later;
    later.swap(m_tabClicksLater);
    HWND h = GetSafeHwnd();
    for (const MSG& m : later)
        if (h) ::PostMessageW(h, m.message, m.wParam, m.lParam);
}

void CMainDialog::ShowModuleTabs(DWORD_PTR key)
{
    if (!m_tabCtrl.IsCreate() || !m_pRectTabs) return;
    m_tabCtrl.ShowTabs(m_pRectTabs->GetCtrlRect(), key);
}

void CMainDialog::DispatchGpsToModules(CBaseBusInfo* vehicle, int moved)
{
    if (!m_bCreated || !vehicle) return;
    if (!vehicle->IsGPSLockOrigin()) {
        if (tagGPSDataPack* last = vehicle->GetOriginLastGPSPack()) {
            last->nSpeed = 0;
            last->nDirection = 0;
        }
    }
    CBusInfo* bus = dynamic_cast<CBusInfo*>(vehicle);
    if (bus) bus->AnalyzeBusPic(&m_settings);
    COperatorLoginInfo* session = m_pHolder ? m_pHolder->pSession : nullptr;
    if (!session) return;
    const size_t loaded = (size_t)session->GetTotalDownBusCount();
    const size_t limit = loaded < 100 ? loaded * 20 : loaded * 10;
    if (bus && bus->IsUseGetPosition()) m_position.QueueBusPosition(vehicle);
    m_plugins.QueueGpsToModules(vehicle, (WORD)(moved ? 1 : 0), limit);
}

void CMainDialog::OpenModule(unsigned __int64 rid, const wchar_t* url, int registerFlag, int fixedFlag)
{
    // A page's request (the video tab, a new web tab): the module is made
    // after any session switch asked before it, never inside the page's call.
    if (!GetSafeHwnd()) {
        OpenModuleNow(rid, url, registerFlag, fixedFlag);
        return;
    }
    const std::wstring address = url ? url : L"";
    QueueModuleWork([this, rid, address, registerFlag, fixedFlag](SessionHolder&) {
        OpenModuleNow(rid, address.c_str(), registerFlag, fixedFlag);
    });
}

void CMainDialog::OpenModuleNow(unsigned __int64 rid, const wchar_t* url, int registerFlag, int fixedFlag)
{
    // each web tab is a browser with a render process of its own
    if (rid == MODULE_RID_HOME && m_plugins.WebItemCount() >= kMaxWebTabs) {
        CLogWriter::WriteFormat("OpenModule, new web tab refused: %u web tabs are open, the most allowed",
                                (unsigned)kMaxWebTabs);
        // shown once the page's request has returned, one notice at a time
        if (!m_bTabLimitNoticeDue && GetSafeHwnd()) {
            m_bTabLimitNoticeDue = 1;
            ::PostMessageW(GetSafeHwnd(), kTabLimitNoticeMsg, 0, 0);
        }
        return;
    }
    m_plugins.OpenModule(rid, url, registerFlag, fixedFlag);
}

PluginItem* CMainDialog::GetHomeItem()
{
    CScopedCS lock(m_plugins);
    return m_pHomeItem;
}

void CMainDialog::CloseAllItemsExceptHome()
{
    m_plugins.CloseAllItemsExcept(GetHomeItem());
    // The home page is what remains: it is shown, whichever tab was.
    if (PluginItem* home = GetHomeItem()) {
        m_plugins.ShowItemByPluginItem(home);
        ShowModuleTabs((DWORD_PTR)home);
    }
}

void CMainDialog::ReleaseSessionEntries()
{
    // Vehicles of the ending session leave every queue: the modules' and the address lookup's.
    m_plugins.ReleaseSessionEntries();
    m_position.ClearQueue();
    // The channel names were loaded into those vehicles: the next session's are asked for again.
    m_settings.m_byFlag = 0;
}

void CMainDialog::NotifyPositionText(CBaseBusInfo* vehicle)
{
    m_plugins.NotifyPositionText(vehicle);
}

void CMainDialog::SetModuleTitle(const char* tabKey, const char* title)
{
    if (!tabKey || !title) return;
    CScopedCS lock(m_plugins);
    if (PluginItem* item = m_plugins.FindItem(tabKey)) {
        wchar_t wide[512];
        codepage::AnsiToWideBuffer(title, wide, 512);
        m_tabCtrl.SetTabText((DWORD_PTR)item, wide);
    }
}

std::string CMainDialog::HandleModuleRequest(const std::string& request)
{
    if (!m_pHolder) return "json: try catch error";
    return vantrel::HandlePageRequest(*m_pHolder, request);
}

namespace {

// Where the tab's address landed, or, until the browser has told, the origin
// of the address itself.
std::string TabOrigin(const PluginItem* item)
{
    if (item->pWebModule && !item->pWebModule->strLandedOrigin.empty()) return item->pWebModule->strLandedOrigin;
    return vantrel::UrlOrigin(codepage::WideToAnsi(item->strUrl));
}

}  // namespace

bool CMainDialog::AcceptsRequestsFrom(const char* tabKey)
{
    if (!tabKey || m_strHomeOrigin.empty()) return false;
    PluginItem* item = m_plugins.FindItem(tabKey);
    if (!item || item->nType != 1) return false;
    return TabOrigin(item) == m_strHomeOrigin;
}

void CMainDialog::OnTabOriginLanded(const char* tabKey)
{
    PluginItem* item = tabKey ? m_plugins.FindItem(tabKey) : nullptr;
    if (!item || item != GetHomeItem()) return;
    // the home address's server may send it elsewhere (https, another port or
    // host): the home origin is where it landed, for the browser and here
    m_strHomeOrigin = TabOrigin(item);
    CLogWriter::WriteFormat("CMainDialog: the home origin is %s", m_strHomeOrigin.c_str());
}

int CMainDialog::OnTabEvent(void* user, int kind, DWORD_PTR key)
{
    if (!user) return 1;
    CMainDialog* self = static_cast<CMainDialog*>(user);
    PluginItem* item = reinterpret_cast<PluginItem*>(key);
    if (kind == TAB_EVENT_CLOSEASKED || kind == TAB_EVENT_CLOSEASKED_DBLCLICK) {
        // Asked from the click of the tab's own close button (or the tab),
        // which the close deletes, and it ends the tab's module: closed from
        // this window's loop, behind any session switch under way.
        if (!self->GetSafeHwnd()) return 0;
        const bool byDoubleClick = kind == TAB_EVENT_CLOSEASKED_DBLCLICK;
        self->QueueModuleWork([self, key, byDoubleClick](SessionHolder&) { self->m_tabCtrl.CloseTab(key, byDoubleClick); });
        return TAB_CLOSE_TAKEN;
    }
    if (kind == TAB_EVENT_SELECTED) {
        const bool ending = item && item->bEnding;
        // Queued work under way (a session switch) answers the tab strip in
        // its waits: a module made now would start on the session that ends.
        const bool switching = item && self->m_bSwitching && !item->bCreated;
        if (!switching) self->m_plugins.ShowItemByPluginItem(item);   // refused while its module ends
        if ((ending || switching) && self->GetSafeHwnd()) {
            // Chosen while its module ended or a switch ran: shown once that
            // is over, if its tab is still there and still the one chosen.
            const std::string id = item->strId;
            self->QueueModuleWork([self, id](SessionHolder&) {
                PluginItem* chosen = self->m_plugins.FindItem(id);
                if (chosen && self->m_tabCtrl.GetCurrentKey() == (DWORD_PTR)chosen)
                    self->m_plugins.ShowItemByPluginItem(chosen);
            });
        }
    } else if (kind == TAB_EVENT_CLOSED) self->m_plugins.RemoveItem(item);
    else if (kind == TAB_EVENT_FRAMEDBLCLICK) self->ToggleMaximize();
    return 0;
}
