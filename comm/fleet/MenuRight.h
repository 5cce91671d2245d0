// CMenuRight: one node of the downloaded menu rights behind IMenuRight, with
// its options (keyed by upper-cased option code) and its sub-menus.
//
// Ownership: the session creates and deletes every node through its menu-id
// index; a node only borrows its sub-menus. The options map's lock is also
// the node's lock (AcquireCS/ReleaseCS) and guards the MENU_ iterations.
#pragma once

#include <list>
#include <map>
#include <string>

#include "CorbiskDef.h"
#include "fleet/FleetInterfaces.h"
#include "STLMapOperator.h"

class CMenuRight;

typedef std::list<CMenuRight*> CMenuRightList;
typedef CSTLMapOperator<std::string, tagMenuOpt> CMenuOptMap;

// One open MENU_ iteration.
struct tagSearchListBaseMenuRight
{
    int nHandle;
    CMenuRightList::iterator itPosition;
};

class CORBISK_API CMenuRight : public IMenuRight
{
public:
    CMenuRight();
    // A copy has the record, the options (with a lock of its own) and the
    // borrowed sub-menus of the source, no open iterations and no references.
    CMenuRight(const CMenuRight& other);
    CMenuRight& operator=(const CMenuRight& other);
    virtual ~CMenuRight();

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IMenuRight
    STDMETHOD(MENU_StartGet)(int* handle) override;
    STDMETHOD(MENU_GetNext)(IMenuRight** menu, int handle) override;
    STDMETHOD(MENU_EndGet)(int handle) override;
    STDMETHOD(GetMenuInfo)(tagMenuRight* info) override;
    STDMETHOD(CheckMenuHasOpt)(BSTR optionCode, int* has) override;

    tagMenuRight* GetMenuRight();
    CMenuRightList* GetSubMenuList();
    void AddSubMenu(CMenuRight* menu);
    // Stores the option under its upper-cased code; returns the stored option
    // (the old one when the code was present).
    tagMenuOpt* AddMenuOpt(tagMenuOpt& option);
    // True when the upper-cased code is among the options.
    bool FindOperatorPower(std::string code);
    void GeneralMenuFlag();
    bool IsMainMenu();
    bool IsWebUrlMenu();
    void AcquireCS();
    void ReleaseCS();
    // Issues the next iteration handle.
    int AddCurrentDataID();

public:
    int m_nRefCount;
    std::map<int, tagSearchListBaseMenuRight*> m_mapGetMenu;   // under the node's lock
    int m_nCurDataID;                                          // last handle issued
    tagMenuRight m_stMenuRight;
    CMenuOptMap m_mapMenuOpt;
    CMenuRightList m_lstSubMenu;                               // borrowed nodes

private:
    void ClearIterations();
};
