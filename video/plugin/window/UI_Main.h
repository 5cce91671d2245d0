// CUI_Main: the video tab's top window. It holds the left and right panels,
// switches between the live and the replay view families, lets the operator
// drag or collapse the divider between the panels, and routes the shell's
// notifications. CUI_SplitBar: the bar that follows the mouse while the
// divider is dragged. UI thread only.
#pragma once
#include "QuillonDef.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "window/UI_Set.h"
#include "XWnd.h"

class CHMICtrlBtn;

class QUILLON_API CUI_SplitBar : public XWnd
{
public:
    CUI_SplitBar();
    int m_nWidth;
    int m_nHeight;
    BYTE m_bShown;
    BYTE m_bDragging;
};

class QUILLON_API CUI_Main : public XWnd
{
public:
    CUI_Main();
    ~CUI_Main() override;
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;

    // The module's show command: the left panel stays hidden while collapsed.
    void ShowMain(int showCommand);
    // A host notification (any thread for GPS and address texts).
    void Notify(unsigned int code, void* data);

    CUI_LeftUIContainer& LeftPanel() { return m_left; }
    CUI_RightUIContainer& RightPanel() { return m_right; }
    CUI_SplitBar& SplitBar() { return m_splitBar; }
    int IsExpanded() const { return m_bExpanded; }
    CUI_Set& SettingsPopup() { return m_set; }

private:
    int OnMainCreate(UINT wParam, LONG lParam);
    void OnMainDestroy(UINT wParam, LONG lParam);
    void SwitchFamily(bool live);
    void StartDividerDrag();
    void MoveDivider(UINT_PTR packedPoint);
    void EndDividerDrag();
    void Collapse(bool collapse);
    void PlaceShrinkButton();
    void MoveSplitterTo(int x);
    void SetRightPanelLeft(int left);
    void OpenSettings();

    CHMICtrlBase* m_pRectContent;
    CHMICtrlBase* m_pRectLeft;
    CHMICtrlBase* m_pRectRight;
    CHMICtrlBtn* m_pBtnRealTime;
    CHMICtrlBtn* m_pBtnReplay;
    CUI_LeftUIContainer m_left;
    CUI_RightUIContainer m_right;
    CHMICtrlBase* m_pSplitter;
    CHMICtrlBtn* m_pShrink;
    int m_bHoverShrink;
    BYTE m_bExpanded;
    CUI_SplitBar m_splitBar;
    int m_nStartX;
    int m_nStartY;
    int m_nCurX;
    int m_nLeftBound;
    int m_nRightBound;
    CUI_Set m_set;
};
