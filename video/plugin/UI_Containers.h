// The two panels of the video tab as the main window drives them: the left
// panel (vehicle tree, local media list, replay query) and the right panel
// (video grid and playback panes). Each lays itself out for a view mode.
#pragma once
#include "DBQuillon.h"
#include "PanelBus.h"
#include "QuillonDef.h"
#include "XWnd.h"

#include <cstdint>

class CUI_BusTree;

// What the right panel asks of a playback pane (the remote and the local one).
class QUILLON_API IPlaybackPane
{
public:
    virtual ~IPlaybackPane() {}
    virtual bool DoCommand(int code, INT_PTR arg) = 0;
};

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

    // The vehicle tree (page Tp_QuillonTree), made with the panel.
    CUI_BusTree* GetBusTree() const { return m_pBusTree; }

    // Replay query.
    int64_t GetQueryDate() const { return m_tQueryDate; }
    void SetQueryDateAndSearch(int64_t t);

private:
    int m_nLayoutMode;
    int m_bShown;
    int64_t m_tQueryDate;   // the date picker's date (a time of that day)
    CUI_BusTree* m_pBusTree;
};

// The right panel lives in UI_RightUIContainer.h.
#include "UI_RightUIContainer.h"
