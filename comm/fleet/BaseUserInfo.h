// CBaseUserInfo: the logged-in user behind IUserInfo, with the rights string
// of the login answer. Created with the session and filled on the receive
// thread at login; it has no lock.
#pragma once

#include "CorbiskDef.h"
#include "fleet/FleetInterfaces.h"

enum { USER_RIGHTS_LENGTH = 300 };

class CORBISK_API CBaseUserInfo : public IUserInfo
{
public:
    CBaseUserInfo();
    // A copy holds the record and the rights string and no references.
    CBaseUserInfo(const CBaseUserInfo& other);
    CBaseUserInfo& operator=(const CBaseUserInfo& other);
    virtual ~CBaseUserInfo();

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IUserInfo
    STDMETHOD(GetUserBasicInfo)(tagUserBasicinfo** info) override;

    tagUserBasicinfo* GetOriginUserBasicInfo();

public:
    int m_nRefCount;
    tagUserBasicinfo m_stUserBasicInfo;
    // Position p (0-299) holds '1' when the user holds right p.
    char m_szPurview[USER_RIGHTS_LENGTH + 1];
};
