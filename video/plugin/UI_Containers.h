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

    // Playback routing, for the toolbars and the lists (PlaybackRouting.cpp).
    void SetPlaybackPanes(IPlaybackPane* remote, IPlaybackPane* local);
    void RunPlaybackCommand(int code, INT_PTR arg);
    // Kind 3 remote: second of the day played, 0 nothing plays, -1 failure;
    // kind 4 local: thousandths of the file.
    int GetPlayProgress(int kind);
    bool SeekPlay(int kind, int value);
    int GetPlaySpeed();

private:
    // The user settings: the database's, else the defaults file's.
    void ApplyStoredSettings();

    CUI_LeftUIContainer* m_pLeft;   // not owned
    int m_nShownMode;
    IPlaybackPane* m_pRemotePane;   // not owned
    IPlaybackPane* m_pLocalPane;    // not owned
};
