// The two panels of the video tab as the main window drives them: the left
// panel (vehicle tree, local media list, replay query) and the right panel
// (video grid and playback panes). Each lays itself out for a view mode.
#pragma once
#include "DBQuillon.h"
#include "PanelBus.h"
#include "QuillonDef.h"
#include "XWnd.h"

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

private:
    int m_nLayoutMode;
    int m_bShown;
};

class QUILLON_API CUI_RightUIContainer : public XWnd, public CUI_Base_UseMsg
{
public:
    explicit CUI_RightUIContainer(CUI_LeftUIContainer* left);
    ~CUI_RightUIContainer() override;
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;
    int OnPanelMsg(int code, unsigned int wParam, int lParam) override;

    void ShowMode(int mode);
    void ShowPanel(int show);
    // 1 when any pane shows or starts video.
    int IsAnyVideoOpen();
    int GetShownMode() const { return m_nShownMode; }
    // Config\UserSet.xml beside the program into map.
    static void ReadUserSetFile(CUserSetMap& map);

private:
    // The user settings: the database's, else the defaults file's.
    void ApplyStoredSettings();

    CUI_LeftUIContainer* m_pLeft;   // not owned
    int m_nShownMode;
};
