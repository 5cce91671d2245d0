#include "global/ModuleRequestTable.h"

#include <map>

#include "ScopedCS.h"

namespace {

// Made by the library's static initialisation, before any export can be called.
struct Table
{
    Table() { InitializeCriticalSection(&lock); }
    ~Table() { DeleteCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    std::map<const void*, WPARAM> blocks;   // under lock: block -> the wParam it travels with
} g_table;

}  // namespace

bool CModuleRequestTable::Add(const void* request, WPARAM code)
{
    if (!request) return false;
    CScopedCS<CRITICAL_SECTION> guard(g_table.lock);
    // A block freed by a receiver that never took it (a stand-in host) may
    // come back from the heap: the new request replaces the stale entry.
    auto it = g_table.blocks.find(request);
    if (it != g_table.blocks.end()) {
        it->second = code;
        return true;
    }
    if (g_table.blocks.size() >= kMaxEntries) return false;
    g_table.blocks.emplace(request, code);
    return true;
}

bool CModuleRequestTable::Take(const void* request, WPARAM code)
{
    CScopedCS<CRITICAL_SECTION> guard(g_table.lock);
    auto it = g_table.blocks.find(request);
    if (it == g_table.blocks.end() || it->second != code) return false;
    g_table.blocks.erase(it);
    return true;
}

bool CModuleRequestTable::Withdraw(const void* request)
{
    CScopedCS<CRITICAL_SECTION> guard(g_table.lock);
    return g_table.blocks.erase(request) == 1;
}

size_t CModuleRequestTable::Count()
{
    CScopedCS<CRITICAL_SECTION> guard(g_table.lock);
    return g_table.blocks.size();
}
