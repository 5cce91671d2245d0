/*
 * Holds one menu node's record, options and sub-menu list, and serves them through
 * reference-counted calls. Storing an option and asking for one both go through MenuOptKey, so the
 * two sides always agree on the key. Sub-menus are walked with MENU_StartGet, then MENU_GetNext
 * until it yields null, then MENU_EndGet. Each open walk is a heap record in m_mapGetMenu with its
 * own list position, so several walks can run side by side under the node's lock.
 */
#include "fleet/MenuRight.h"
#include "ScopedCS.h"

#include <cctype>
#include <cstring>

#include "CodePageText.h"
#include "fleet/FleetText.h"
#include "fleet/IterationHandle.h"

enum { MENU_LEVEL_MAIN_BIT = 0x02 };

// Option codes are keyed upper-cased byte by byte (toupper in the "C" locale
// leaves code-page bytes alone), so lookups ignore the case of ASCII letters.
static std::string MenuOptKey(const std::string& code)
{
    std::string key(code);
    // The unsigned char cast matters: toupper is undefined for negative values, which code-page
    // bytes above 127 would give where char is signed. "ab1" becomes "AB1".
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<char>(toupper(static_cast<unsigned char>(key[i])));
    return key;
}

CMenuRight::CMenuRight() : m_nRefCount(0), m_nCurDataID(0)
{
    memset(&m_stMenuRight, 0, sizeof(m_stMenuRight));
}

CMenuRight::CMenuRight(const CMenuRight& other)
    : IMenuRight(other),
      m_nRefCount(0),
      m_nCurDataID(0),
      m_stMenuRight(other.m_stMenuRight),
      m_mapMenuOpt(other.m_mapMenuOpt),
      m_lstSubMenu(other.m_lstSubMenu)
{
}

// The target keeps its own reference count and last handle number, so the next walk continues the
// numbering rather than reusing a handle just closed.
CMenuRight& CMenuRight::operator=(const CMenuRight& other)
{
    if (this != &other)
    {
        CScopedCS lock(*this);
        // Open iterations point into the old sub-menu list.
        ClearIterations();
        m_stMenuRight = other.m_stMenuRight;
        m_mapMenuOpt = other.m_mapMenuOpt;
        m_lstSubMenu = other.m_lstSubMenu;
    }
    return *this;
}

CMenuRight::~CMenuRight()
{
    // The scoped lock ends with this body, before the members are destroyed, so m_mapMenuOpt,
    // which carries the lock, still exists when it is released.
    CScopedCS lock(*this);
    ClearIterations();
    m_lstSubMenu.clear();
    m_mapMenuOpt.Clear();
}

void CMenuRight::ClearIterations()
{
    for (std::map<int, tagSearchListBaseMenuRight*>::iterator it = m_mapGetMenu.begin(); it != m_mapGetMenu.end();
         ++it)
        delete it->second;
    m_mapGetMenu.clear();
}

HRESULT CMenuRight::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return 1;
    if (!IsEqualIID(riid, IID_IMenuRight))
    {
        *object = NULL;
        return E_NOINTERFACE;
    }
    *object = static_cast<IMenuRight*>(this);
    AddRef();
    return S_OK;
}

ULONG CMenuRight::AddRef()
{
    return static_cast<ULONG>(++m_nRefCount);
}

ULONG CMenuRight::Release()
{
    // The count is kept in a local because the member is gone after delete this. Counting starts
    // at 0, so the first AddRef matched by a Release deletes the node.
    int count = --m_nRefCount;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT CMenuRight::MENU_StartGet(int* handle)
{
    if (!handle)
        return 1;
    // AddCurrentDataID takes the same lock again below, so the lock has to be re-entrant.
    CScopedCS lock(*this);
    tagSearchListBaseMenuRight* record = new tagSearchListBaseMenuRight;
    record->nHandle = AddCurrentDataID();
    record->itPosition = m_lstSubMenu.begin();
    std::map<int, tagSearchListBaseMenuRight*>::iterator it = m_mapGetMenu.find(record->nHandle);
    if (it != m_mapGetMenu.end())
    {
        // A wrapped handle still open from long ago gives way to the new one.
        delete it->second;
        it->second = record;
    }
    else
    {
        m_mapGetMenu[record->nHandle] = record;
    }
    *handle = record->nHandle;
    return 0;
}

HRESULT CMenuRight::MENU_GetNext(IMenuRight** menu, int handle)
{
    if (!menu)
        return 1;
    *menu = NULL;
    CScopedCS lock(*this);
    // An unknown handle and a finished walk look alike: null in *menu and result 0. The record
    // stays allocated until MENU_EndGet.
    std::map<int, tagSearchListBaseMenuRight*>::iterator it = m_mapGetMenu.find(handle);
    if (it != m_mapGetMenu.end() && it->second->itPosition != m_lstSubMenu.end())
    {
        *menu = *it->second->itPosition;
        ++it->second->itPosition;
    }
    return 0;
}

HRESULT CMenuRight::MENU_EndGet(int handle)
{
    CScopedCS lock(*this);
    std::map<int, tagSearchListBaseMenuRight*>::iterator it = m_mapGetMenu.find(handle);
    if (it != m_mapGetMenu.end())
    {
        delete it->second;
        m_mapGetMenu.erase(it);
    }
    return 0;
}

HRESULT CMenuRight::GetMenuInfo(tagMenuRight* info)
{
    if (!info)
        return 1;
    *info = m_stMenuRight;
    return 0;
}

HRESULT CMenuRight::CheckMenuHasOpt(BSTR optionCode, int* has)
{
    if (!optionCode || !has)
        return 1;
    *has = FindOperatorPower(codepage::WideToAnsi(optionCode)) ? 1 : 0;
    return 0;
}

tagMenuRight* CMenuRight::GetMenuRight() { return &m_stMenuRight; }
CMenuRightList* CMenuRight::GetSubMenuList() { return &m_lstSubMenu; }

void CMenuRight::AddSubMenu(CMenuRight* menu)
{
    CScopedCS lock(*this);
    // Appending to a std::list keeps iterators valid, so a walk that has not yet reached the end
    // will also return the new node.
    m_lstSubMenu.push_back(menu);
}

tagMenuOpt* CMenuRight::AddMenuOpt(tagMenuOpt& option)
{
    std::string code(option.szOptCode, fleet_text::FieldLength(option.szOptCode, sizeof(option.szOptCode)));
    return m_mapMenuOpt.Insert(MenuOptKey(code), option, NULL);
}

bool CMenuRight::FindOperatorPower(std::string code)
{
    return m_mapMenuOpt.Find(MenuOptKey(code)) != NULL;
}

void CMenuRight::GeneralMenuFlag()
{
    // Must run again whenever nLevel changes, as the flag is stored: level 3 gives 1, level 5
    // gives 0.
    m_stMenuRight.byMainMenu = (m_stMenuRight.nLevel & MENU_LEVEL_MAIN_BIT) ? 1 : 0;
}

bool CMenuRight::IsMainMenu() { return (m_stMenuRight.nLevel & MENU_LEVEL_MAIN_BIT) != 0; }
bool CMenuRight::IsWebUrlMenu() { return (m_stMenuRight.nLevel & MENU_LEVEL_MAIN_BIT) != 0; }
void CMenuRight::AcquireCS() { m_mapMenuOpt.AcquireCS(); }
void CMenuRight::ReleaseCS() { m_mapMenuOpt.ReleaseCS(); }

int CMenuRight::AddCurrentDataID()
{
    CScopedCS lock(*this);
    m_nCurDataID = NextIterationHandle(m_nCurDataID);
    int handle = m_nCurDataID;
    return handle;
}
