// CGlobalData: the process-wide notify registry of the integration layer.
// Components attach a CGlobalData_NotifyObj under an id; a change is announced
// to one of them or to all, and their answers are combined into one result.
//
// One recursive lock (the registry map's critical section) guards every
// operation, notifications included: a notified object may call the registry
// again on its own thread, other threads wait until the notification is over.
#pragma once
#include <windows.h>

#include <string>

#include "IntegrationDef.h"
#include "STLMapOperator.h"

class INTEGRATION_API CGlobalData_NotifyObj
{
public:
    virtual int OnGlobalDataChange(unsigned int message, int value) = 0;
};

struct _tag_UserData
{
    int nValue;
    std::wstring strText;
};

struct _tag_UserConfig
{
    std::wstring strText;
};

class INTEGRATION_API CGlobalData
{
public:
    static CGlobalData* GetInstance();

    _tag_UserData* GetUserData();
    _tag_UserConfig* GetUserConfig();

    // Objects are borrowed: the attaching component detaches before it frees one.
    void AttachNotifyObj(int id, CGlobalData_NotifyObj* object);
    void DetachNotifyObj(int id);
    void DetachAllNotifyObj();
    // id < 0: every object in ascending id order, answers ANDed (1 when empty);
    // id >= 0: that object's answer, 1 when none is attached under it.
    int NotifyGlobalDataChange(int id, unsigned int message, int value);

    static CGlobalData* m_pInstance;

    // Deletes the instance when the library unloads.
    class INTEGRATION_API ObjectRecycle
    {
    public:
        ~ObjectRecycle();
    };
    static ObjectRecycle m_obRecycle;

private:
    CGlobalData();
    ~CGlobalData();
    CGlobalData(const CGlobalData&);
    CGlobalData& operator=(const CGlobalData&);

    _tag_UserData m_stUserData;
    _tag_UserConfig m_stUserConfig;
    CSTLMapOperator<int, CGlobalData_NotifyObj*> m_mapNotifyObj;   // its own lock guards it
};
