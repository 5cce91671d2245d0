// CUI_LeftUIContainer: the left panel of the video tab (vehicle tree, local
// media list, replay query), laid out by the main window for a view mode.
#pragma once
#include "DBQuillon.h"
#include "panelbus/PanelBus.h"
#include "QuillonDef.h"
#include "XWnd.h"

#include <cstdint>

class CUI_BusTree;
class CUI_List;
class CUI_RightUIContainer;

class QUILLON_API CUI_LeftUIContainer : public XWnd
{
public:
    CUI_LeftUIContainer();
    ~CUI_LeftUIContainer() override;
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;

    void LayoutForMode(int mode);
    void ShowPanel(int show);
    int GetLayoutMode() const { return m_nLayoutMode; }
    int IsShown() const { return m_bShown; }

    // Replay query (UI_LeftContainer.cpp).
    void SetRightPanel(CUI_RightUIContainer* right) { m_pRight = right; }
    int64_t GetQueryDate();
    void SetQueryDateAndSearch(int64_t t);
    // 0 when a search was sent, 1 when not.
    int Search();
    void TogglePolling();
    // Unchecks the polling check box and stops polling (leaving polling mode).
    void StopPolling();
    // The vehicle tree (page Tp_QuillonTree), made with the panel.
    CUI_BusTree* GetBusTree() const { return m_pBusTree; }
    // The local media list (page Tp_QuillonList), made with the panel.
    CUI_List* GetLocalList() const { return m_pList; }
    HWND GetDatePicker() const { return m_hDatePicker; }
    // Item data of the channel combo's selection: 0 all channels, else one.
    int GetPollChannelChoice();
    // Sets the view mode, lays the panel out for it and lets the right panel show it.
    void SetMode(int mode);

private:
    int OnLeftCreate(UINT wParam, LONG lParam);
    void OnLeftDestroy();
    void ShowCtrl(const wchar_t* name, int show);
    HWND ComboWindow();

    int m_nLayoutMode;
    int m_bShown;
    int64_t m_tQueryDate;              // the date while there is no picker
    CUI_RightUIContainer* m_pRight;    // not owned
    CUI_BusTree* m_pBusTree;           // owned
    CUI_List* m_pList;                 // owned
    HWND m_hDatePicker;
    HFONT m_hFont;
};
