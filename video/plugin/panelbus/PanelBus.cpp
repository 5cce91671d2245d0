#include "panelbus/PanelBus.h"
#include <list>

#include "ScopedCS.h"

namespace {

struct PanelBus
{
    PanelBus() : lock(new CRITICAL_SECTION), count(0) { InitializeCriticalSection(lock); }
    ~PanelBus()
    {
        ClearPanelMsg();
        DeleteCriticalSection(lock);
        delete lock;
    }
    std::list<CUI_Base_UseMsg*> receivers;   // not owned
    CRITICAL_SECTION* lock;
    int count;
};

// Made when the module is loaded, emptied when it is unloaded.
PanelBus g_bus;

// Deliveries this thread is inside (nested ones count too).
thread_local int t_depth = 0;

}  // namespace

int CUI_Base_UseMsg::OnPanelMsg(int, unsigned int, int) { return 0; }

void RegisterPanelMsg(CUI_Base_UseMsg* receiver)
{
    if (!receiver)
        return;
    CScopedCS<CRITICAL_SECTION> lock(g_bus.lock);
    g_bus.receivers.push_back(receiver);
    ++g_bus.count;
}

void BroadcastPanelMsg(CUI_Base_UseMsg* sender, int code, unsigned int wParam, int lParam)
{
    if (code < PANEL_MSG_FIRST || code > PANEL_MSG_LAST)
        return;
    CScopedCS<CRITICAL_SECTION> lock(g_bus.lock);
    ++t_depth;
    // The list only grows while a delivery runs (registration happens in
    // window creation, clearing at shut-down), so the iterator stays valid
    // across a nested delivery on this thread.
    for (std::list<CUI_Base_UseMsg*>::iterator it = g_bus.receivers.begin(); it != g_bus.receivers.end(); ++it) {
        CUI_Base_UseMsg* r = *it;
        if (r != sender)
            r->OnPanelMsg(code, wParam, lParam);
    }
    --t_depth;
}

void ClearPanelMsg()
{
    CScopedCS<CRITICAL_SECTION> lock(g_bus.lock);
    g_bus.receivers.clear();
    g_bus.count = 0;
}

int GetPanelMsgCount()
{
    CScopedCS<CRITICAL_SECTION> lock(g_bus.lock);
    const int n = g_bus.count;
    return n;
}

bool InPanelDelivery() { return t_depth > 0; }
