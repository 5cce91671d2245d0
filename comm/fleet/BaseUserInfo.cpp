/*
 * Holds one user's basic data and rights string behind a reference-counted interface, handing out
 * pointers to its own storage rather than copies.
 */
#include "fleet/BaseUserInfo.h"

#include <cstring>

CBaseUserInfo::CBaseUserInfo() : m_nRefCount(0)
{
    memset(&m_stUserBasicInfo, 0, sizeof(m_stUserBasicInfo));
    memset(m_szPurview, 0, sizeof(m_szPurview));
}

CBaseUserInfo::CBaseUserInfo(const CBaseUserInfo& other)
    : IUserInfo(other), m_nRefCount(0), m_stUserBasicInfo(other.m_stUserBasicInfo)
{
    memcpy(m_szPurview, other.m_szPurview, sizeof(m_szPurview));
}

CBaseUserInfo& CBaseUserInfo::operator=(const CBaseUserInfo& other)
{
    if (this != &other)
    {
        // m_nRefCount is left alone, since existing holders of this object still have to release
        // it.
        m_stUserBasicInfo = other.m_stUserBasicInfo;
        memcpy(m_szPurview, other.m_szPurview, sizeof(m_szPurview));
    }
    return *this;
}

CBaseUserInfo::~CBaseUserInfo()
{
}

HRESULT CBaseUserInfo::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return 1;
    if (!IsEqualIID(riid, IID_IUserInfo))
    {
        *object = NULL;
        return E_NOINTERFACE;
    }
    *object = static_cast<IUserInfo*>(this);
    AddRef();
    return S_OK;
}

ULONG CBaseUserInfo::AddRef()
{
    return static_cast<ULONG>(++m_nRefCount);
}

ULONG CBaseUserInfo::Release()
{
    // Kept in a local because the member cannot be read after the delete.
    int count = --m_nRefCount;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT CBaseUserInfo::GetUserBasicInfo(tagUserBasicinfo** info)
{
    if (!info)
        return 1;
    *info = &m_stUserBasicInfo;
    return 0;
}

tagUserBasicinfo* CBaseUserInfo::GetOriginUserBasicInfo()
{
    return &m_stUserBasicInfo;
}
