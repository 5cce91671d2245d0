#include "DBQuillon.h"

#include <windows.h>

#include <mutex>

namespace {
// The plug-in reads at start-up on the user-interface thread; a setter may run
// on another thread in tests. One lock keeps the copies whole.
std::mutex g_lock;
CDBQuillon g_instance;
}  // namespace

CDBQuillon* CDBQuillon::m_pInstance = &g_instance;

bool CDBQuillon::GetDeviceIP(std::vector<tagDeviceIP>& out)
{
    std::lock_guard<std::mutex> hold(g_lock);
    out = m_vecDeviceIP;
    return true;
}

bool CDBQuillon::GetHKOldLTDevID(std::vector<std::string>& out)
{
    std::lock_guard<std::mutex> hold(g_lock);
    out = m_vecHKOldLTDevID;
    return true;
}

void CDBQuillon::SetDeviceIP(const std::vector<tagDeviceIP>& records)
{
    std::lock_guard<std::mutex> hold(g_lock);
    m_vecDeviceIP = records;
}

void CDBQuillon::SetHKOldLTDevID(const std::vector<std::string>& ids)
{
    std::lock_guard<std::mutex> hold(g_lock);
    m_vecHKOldLTDevID = ids;
}
