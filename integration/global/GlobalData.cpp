#include "global/GlobalData.h"

#include "ScopedCS.h"

// Made by the library's static initialisation, before any export can be called;
// m_obRecycle is defined after it in this file, so it is destroyed first at unload.
CGlobalData* CGlobalData::m_pInstance = new CGlobalData;
CGlobalData::ObjectRecycle CGlobalData::m_obRecycle;

CGlobalData::ObjectRecycle::~ObjectRecycle()
{
    delete CGlobalData::m_pInstance;
    CGlobalData::m_pInstance = NULL;
}

CGlobalData::CGlobalData()
{
    m_stUserData.nValue = 0;
}

CGlobalData::~CGlobalData()
{
    m_mapNotifyObj.Clear();
}

CGlobalData* CGlobalData::GetInstance()
{
    return m_pInstance;
}

_tag_UserData* CGlobalData::GetUserData()
{
    return &m_stUserData;
}

_tag_UserConfig* CGlobalData::GetUserConfig()
{
    return &m_stUserConfig;
}

void CGlobalData::AttachNotifyObj(int id, CGlobalData_NotifyObj* object)
{
    m_mapNotifyObj.Insert(id, object, NULL);   // a present id keeps its first object
}

void CGlobalData::DetachNotifyObj(int id)
{
    m_mapNotifyObj.Erase(id);
}

void CGlobalData::DetachAllNotifyObj()
{
    m_mapNotifyObj.Clear();
}

int CGlobalData::NotifyGlobalDataChange(int id, unsigned int message, int value)
{
    CScopedCS lock(m_mapNotifyObj);
    int result = 1;
    if (id < 0)
    {
        // A notified object that detaches entries during the walk is not supported;
        // the next entry is found by key so an erased current entry cannot be reused.
        CSTLMapOperator<int, CGlobalData_NotifyObj*>::MapType& map = m_mapNotifyObj.m_mapData;
        CSTLMapOperator<int, CGlobalData_NotifyObj*>::iterator it = map.begin();
        while (it != map.end())
        {
            int key = it->first;
            CGlobalData_NotifyObj* object = it->second;
            if (object)
                result &= object->OnGlobalDataChange(message, value);
            it = map.upper_bound(key);
        }
    }
    else
    {
        CGlobalData_NotifyObj* object = m_mapNotifyObj.Find(id);
        if (object)
            result = object->OnGlobalDataChange(message, value);
    }
    return result;
}
