// The right-hand panel of the video tab: the live grid of 1, 4 or 9 panes
// above the live toolbar, the switchboard that turns panel messages into
// pane work, and, when it is created, the place where the vendor SDKs are
// loaded and the video server and user settings applied.
//
// UI_RightUIContainer.cpp creates it, lays it out and turns panel messages
// into work; UI_RightUIPanes.cpp does the work on panes and the remote list;
// UI_RightUIPolling.cpp runs polling.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DBQuillon.h"
#include "panelbus/PanelBus.h"
#include "QuillonDef.h"
#include "live/UI_RealToolBar.h"
#include "XWnd.h"

class CUI_LeftUIContainer;
class CUI_LocalPlayToolBar;
class CUI_RePlayVideoWnd;
class CUI_ReplayToolBar;
class IPlaybackPane;
struct RecordRange;
struct tagRecordFileInfo;
class CUI_PopListWnd;
struct IBusInfo;
struct PollingList;
class CUI_RightUIContainer;
class CUI_VideoWnd;
struct VehicleEntry;

// The vehicle's video device code and plate (narrow texts); false without a vehicle.
QUILLON_API bool VehicleCodeAndPlate(VehicleEntry* entry, std::string* code, std::string* plate);

class QUILLON_API CUI_RightUIContainer : public XWnd, public CUI_Base_UseMsg
{
public:
    explicit CUI_RightUIContainer(CUI_LeftUIContainer* left);
    ~CUI_RightUIContainer() override;
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;
    int OnPanelMsg(int code, unsigned int wParam, int lParam) override;

    // Lays out what the current view mode needs (the argument is ignored:
    // the mode is g_nViewMode).
    void ShowMode(int mode = 0);
    void ShowPanel(int show);
    void SetGrid(int n);
    void ToggleFullScreen();
    void ShowPagePanes(int showCommand);
    void SelectPane(CUI_VideoWnd* pane);
    void SnapshotSelected();
    void ToggleRecordSelected();
    // 1 when any pane shows or starts video.
    int IsAnyVideoOpen();
    int GetShownMode() const { return m_nShownMode; }

    // For tests and the tree: copies under the collections' locks.
    std::vector<CUI_VideoWnd*> CurrentPage();
    CUI_VideoWnd* PaneOf(VehicleEntry* entry, int channel);
    int PaneCount();
    int PoolCount();
    CUI_VideoWnd* GetSelected() const { return m_pSelected; }
    CUI_RealToolBar& ToolBar() { return m_toolbar; }
    CUI_PopListWnd* RemoteList() const { return m_pRemoteList; }
    // The pages polling swaps (copies under their locks).
    std::vector<CUI_VideoWnd*> NextPage();
    bool IsPolling() const { return m_pPolling != nullptr; }
    int PollSwapCount() const { return m_nPollSwaps; }

    // Polling timers of the container window.
    enum { POLL_TIMER_SWAP = 1101, POLL_TIMER_FILL = 1102 };
    // How long a polling page is filled before it is shown.
    static UINT PollFillDelayMs();
    BYTE TaskBarHidden() const { return m_bTaskBarHidden; }

    // Config\UserSet.xml beside the program into map.
    static void ReadUserSetFile(CUserSetMap& map);

    // Playback routing, for the toolbars and the lists (PlaybackRouting.cpp).
    void SetPlaybackPanes(IPlaybackPane* remote, IPlaybackPane* local);
    void RunPlaybackCommand(int code, INT_PTR arg);
    // Kind 3 remote: second of the day played, 0 nothing plays, -1 failure;
    // kind 4 local: thousandths of the file.
    int GetPlayProgress(int kind);
    // The toolbar's tick: the pane's worker reads the progress and its
    // toolbar shows it (a pane that reads none: GetPlayProgress here).
    void AskPlayProgress(int kind);
    // Queued on the pane's worker; true when there is something to play.
    bool SeekPlay(int kind, int value);
    int GetPlaySpeed();

    // The playback panes and their toolbars (made with the container).
    CUI_RePlayVideoWnd* GetRemotePlayPane() const { return m_pRemotePlay; }
    CUI_RePlayVideoWnd* GetLocalPlayPane() const { return m_pLocalPlay; }
    CUI_ReplayToolBar* GetReplayToolBar() const { return m_pReplayBar; }
    CUI_LocalPlayToolBar* GetLocalToolBar() const { return m_pLocalBar; }
    // The recorded stretches of the listed day, for the remote slider (UI thread).
    void SetRemoteRanges(const std::vector<RecordRange>& ranges);

private:
    // The playback side of creation, layout and destruction (PlaybackRouting.cpp).
    void CreatePlayback();
    void LayoutPlayback(int mode);
    void HidePlayback();
    void DestroyPlayback();
    // The record the remote pane started that its driver reported ended, and the one after it.
    bool EndedRecord(tagRecordFileInfo** rec, tagRecordFileInfo** after);

    int OnContainerCreate(UINT wParam, LONG lParam);
    void OnContainerDestroy();
    void OnAreaResized();
    void LoadSdksAndSettings();
    void StartMonitor(unsigned int wParam, int lParam);
    void PaneOperation(int code, unsigned int wParam, int lParam);
    void StopAll();
    // Polling (the pairs come from the tree's list, one pass per pane).
    void StartPolling(PollingList* list);
    void StopPolling();
    void OnFillTimer();
    void OnSwapTimer();
    bool TakeOnlinePair(const std::vector<CUI_VideoWnd*>& page, std::pair<VehicleEntry*, int>* pair,
                        std::string* code, std::string* plate);
    void StopPane(CUI_VideoWnd* pane);
    // The remote recording list for a vehicle's channel on the query day.
public:
    // Shows (placed over the remote pane, its refresh timer running) or hides it.
    void ShowRemoteList(bool show);
private:
    void OpenRemoteList(const std::string& plate, const std::string& code, int channel);
    void PlaceRemoteList();
    CUI_VideoWnd* NewPane();
    XWnd* BoxOwner();
    void ShowTaskBar(bool show);

    CHMICtrlBase* m_pRectCenter;
    CHMICtrlBase* m_pRectCenter1;
    CHMICtrlBase* m_pRectBottom1;
    CHMICtrlBase* m_pRectBottom;
    CHMICtrlBase* m_pRectBottom2;
    // Every collection has its own re-entrant lock.
    CRITICAL_SECTION m_csMap;
    std::map<std::pair<VehicleEntry*, int>, CUI_VideoWnd*> m_mapPanes;
    CRITICAL_SECTION m_csList;
    std::list<CUI_VideoWnd*> m_lstPanes;   // owned
    CRITICAL_SECTION m_csPageA;
    std::vector<CUI_VideoWnd*> m_pageA;
    CRITICAL_SECTION m_csPageB;
    std::vector<CUI_VideoWnd*> m_pageB;
    std::vector<CUI_VideoWnd*>* m_pCurPage;
    std::vector<CUI_VideoWnd*>* m_pNextPage;
    CRITICAL_SECTION m_csPool;
    std::deque<CUI_VideoWnd*> m_pool;
    CUI_RealToolBar m_toolbar;
    CUI_VideoWnd* m_pSelected;
    CUI_LeftUIContainer* m_pLeft;   // not owned
    BYTE m_bShown;
    BYTE m_bTaskBarHidden;
    int m_nShownMode;
    IPlaybackPane* m_pRemotePane;   // not owned
    IPlaybackPane* m_pLocalPane;    // not owned
    CUI_RePlayVideoWnd* m_pRemotePlay;   // owned, as are the three below
    CUI_RePlayVideoWnd* m_pLocalPlay;
    CUI_ReplayToolBar* m_pReplayBar;
    CUI_LocalPlayToolBar* m_pLocalBar;
    PollingList* m_pPolling;        // the tree's; null while polling is off
    size_t m_nPollCursor;
    int m_nPollSwaps;
    CUI_PopListWnd* m_pRemoteList;  // owned
    std::shared_ptr<bool> m_alive;  // cleared on destruction: posted work then drops

    CRITICAL_SECTION* CurLock() { return m_pCurPage == &m_pageA ? &m_csPageA : &m_csPageB; }
    CRITICAL_SECTION* NextLock() { return m_pNextPage == &m_pageA ? &m_csPageA : &m_csPageB; }
};
