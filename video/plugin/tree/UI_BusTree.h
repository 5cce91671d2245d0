// CUI_BusTree: the left panel's tree of departments, vehicles with a video
// device and their camera channels (page "Tp_QuillonTree"). Built from the
// shell's department tree once that tree, the channel names and the vendor
// SDKs are ready; keeps icons current from GPS notifications and channel
// states; owns the search list and the label mode.
//
// Threads: the wait thread, the channel-name thread, the refresh worker, the
// shell's forwarding threads (0xA801) and the pane workers (0xB000) never
// touch the tree's controls: they post their changes to the UI thread
// through a message-only window, which finds the vehicle again in the
// vehicle map before it touches a node.
//
// The class's definitions lie by concern in UI_BusTree.cpp (creation,
// threads, notifications), UI_BusTreeLoad.cpp (loading from the session),
// UI_BusTreeState.cpp (labels and icons following the states),
// UI_BusTreeNames.cpp (channel names from the server), UI_BusTreeSearch.cpp,
// UI_BusTreeCommands.cpp (node events, context menu, rename) and
// UI_BusTreePolling.cpp; UI_BusTreeParts.h holds what they share.
#pragma once
#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tree/ChannelNameCore.h"
#include "panelbus/PanelBus.h"
#include "QuillonDef.h"
#include "tree/UITP_ComboBox.h"
#include "tree/UITP_SetQueryCondition.h"
#include "window/UITp_CommonMenu.h"
#include "window/UITp_Loading.h"
#include "tree/UITp_MapTreeSet.h"
#include "module/VideoState.h"
#include "XWnd.h"

struct IBusInfo;
struct ILoginInfo;
struct IBuildDepInfo;
struct IBuildTreeManage;
struct tagDepartmentInfo;
struct tagNotifyAppAdditionData;
struct tagWarn_ReponseDataResult;
class CRFCFunction;
class CRemoteFuncMgr;
class CSystemSettingData;
class CUI_List;
class CHMICtrlRelTree;
class CHMICtrlRelTreeNode;
class CHMIRadioCtrl;
class CHMICtrlBtn;

// Node parameters.
const long kTreeChannelParamBase = 0x50000;   // channel nodes: lParam = base + channel

// Search fields.
enum
{
    SEARCH_FIELD_PLATE = 0,
    SEARCH_FIELD_NUMBER = 1,
    SEARCH_FIELD_SERVER_NUMBER = 2,
    SEARCH_FIELD_DRIVER = 3,
    SEARCH_FIELD_SIM = 4,
    SEARCH_FIELD_COMPANY = 5,
};

// Kinds of the channel-name requests.
enum
{
    CHANNEL_REQ_BY_IDS = 1,
    CHANNEL_REQ_BY_USER = 2,
    CHANNEL_REQ_RENAME = 3,
};

class QUILLON_API CUI_BusTree : public XWnd, public CUI_Base_UseMsg
{
public:
    CUI_BusTree(const char* moduleId, int checkMode);
    ~CUI_BusTree() override;
    CUI_BusTree(const CUI_BusTree&) = delete;
    CUI_BusTree& operator=(const CUI_BusTree&) = delete;

    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;
    // Host notifications (codes 13, 0xA801, 0xA846, 0xA900, 0x201, 0x300).
    virtual int Notify(unsigned int code, void* data);
    virtual int OnNodeEvent(CHMICtrlBase* ctrl, int event, unsigned int nodeW, long nodeL, int* handled);
    virtual void OnTreeLoaded();
    virtual void Reserved10() {}
    virtual void OpenSearchFieldChooser();
    virtual void RestartSearchFieldTimer();
    virtual void GoToNode(unsigned int key);
    virtual void SetSearchField(int field);
    int OnPanelMsg(int code, unsigned int wParam, int lParam) override;
    // The local media list, which 0xB011 moves (the left panel sets it).
    void SetLocalList(CUI_List* list) { m_pLocalList = list; }

    // (Re)builds the nodes from the shell's tree; UI thread.
    void LoadTree();
    void Show(int command);

    // Where the session comes from; the module's own objects unless a host
    // window (tests) gives others before creation.
    void SetSession(ILoginInfo* login, CSystemSettingData* settings);

    // Polling list builder for the left panel: choice 0 all four channels,
    // else that channel. Returns whether polling started (or stopped).
    int BuildPollingList(int choice, int start);
    // Stops polling as leaving polling mode does: check box, flag, panes.
    void EndPolling();

    // Read by the left panel's search button.
    IBusInfo* GetSelectedBus() const { return m_pSelBus; }
    int GetSelectedChannel() const { return m_nSelChannel; }
    int GetLabelMode() const { return m_nLabelMode; }
    void SetLabelMode(int mode);   // relabels through the refresh worker
    int GetSearchField() const { return m_nSearchField; }
    int IsLoaded() const { return m_bLoaded; }
    COLORREF GetChannelLabelColor() const { return (COLORREF)m_nChannelColor; }

    // Inspection (UI thread).
    CHMICtrlRelTree* GetTreeCtrl() const { return m_pTree; }
    CUITP_ComboBox& GetSearchBox() { return m_search; }
    VehicleEntry* FindEntry(IBusInfo* bus);
    int GetVehicleCount();
    int GetPendingPackID() const { return m_nPendingPack; }
    // The label a vehicle shows in the current mode.
    std::wstring MakeLabel(IBusInfo* bus) const;
    // Logs where the first vehicle row shown lies on the screen, once the
    // tree is on the screen; false while it is not yet (UI thread).
    bool LogFirstShownVehicleRow();
    // The status-icon file of a channel state and of a vehicle (relative to
    // the layout images folder).
    static std::wstring ChannelStatusIcon(const ChannelState& s);
    static std::wstring ChannelRecordIcon(const ChannelState& s);
    static std::wstring VehicleStatusIcon(const VehicleEntry& e);

    // Context menu commands (1 to 16) on the target vehicle and channel.
    void RunCommand(int command);
    void SetMenuTarget(IBusInfo* bus, int channel) { m_pMenuBus = bus, m_nMenuChannel = channel; }
    // Fills the context menu for a vehicle (channel 0) or a channel; false
    // when none opens.
    bool BuildMenu(IBusInfo* bus, int channel);
    CUITp_CommonMenu& GetMenu() { return m_menu; }

    // The pairs polling walks; guarded by the list's lock.
    PollingList& GetPollingList() { return m_polling; }

    volatile LONG m_bAlive;

private:
    friend struct BusTreeAccess;
    friend struct BusTreeEvents;   // the steps of OnXWndEvent (UI_BusTree.cpp)
    struct DepItem;
    int OnTreeCreate(UINT wParam, LONG lParam);
    void OnTreeDestroy();
    void StopThreads();
    void OnCheckClick(CHMICtrlBtn* box, VehicleEntry* entry);
    void AddDepartment(IBuildDepInfo* dep, CHMICtrlRelTreeNode* parent, int depth);
    void AddVehicles(IBuildDepInfo* dep, CHMICtrlRelTreeNode* depNode);
    void AddVehicle(IBusInfo* bus, CHMICtrlRelTreeNode* depNode);
    void ReleaseVehicles();
    void RebuildSearchList();
    void UpdateVehicleIcon(IBusInfo* bus);
    // The vehicles' pictures follow a change of the server link.
    void FollowLink();
    void UpdateChannelIcons(VehicleEntry* entry, int channel);
    void Relabel();
    void RelabelNode(CHMICtrlRelTreeNode* node);
    void SetNodeImage(CHMICtrlRelTreeNode* node, int index, const std::wstring& file);
    void ShowLoading(const wchar_t* key, int show);
    bool IsEntryAlive(VehicleEntry* entry);
    ILoginInfo* Login() const;
    CSystemSettingData* Settings() const;
    CRemoteFuncMgr* RemoteFuncMgr() const;
    bool NamesLoaded() const;
    void SetNamesLoaded();

    // Channel names.
    void CollectVideoVehicles(IBuildTreeManage* tree);
    void CollectDepartment(IBuildDepInfo* dep);
    void SendChannelNameQuery();
    void OnReplyTimer();
    void OnChannelNameAnswer(int result, const std::vector<RFCClient2::CFunCodeParam>* records);
    static int ChannelNameAnswer(void* wnd, int code, tagNotifyAppAdditionData* data,
                                 tagWarn_ReponseDataResult* header, CRFCFunction* function);
    static unsigned __stdcall ChannelNameQueryProc(void* self);
    static unsigned __stdcall WaitTreeDataProc(void* self);
    static unsigned __stdcall RefreshProc(void* self);
    static LRESULT CALLBACK PostProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
    void Post(UINT msg, WPARAM wParam, LPARAM lParam);

    CHMICtrlRelTree* m_pTree;
    CHMICtrlBase* m_pSearchBg;
    CHMICtrlBase* m_pBtnSearch;
    CHMICtrlBase* m_pBtnTreeSet;
    CHMIRadioCtrl* m_pRadioMonitor;
    BYTE m_bRadioGuard;
    int m_nDepCount, m_nBusCount;
    volatile LONG m_bRunning;
    HANDLE m_hRefreshThread, m_hRefreshEvent, m_hStopEvent;
    HANDLE m_hWaitThread;
    HANDLE m_hNameThread;
    UINT m_nReplyTimer;
    DWORD m_dwRequestTick;
    volatile LONG m_nPendingPack;
    int m_nChannelColor;
    std::string m_strModuleId;
    int m_nCheckMode;
    int m_nLabelMode;
    BYTE m_bLoaded;
    UINT m_nRowTimer;    // until the first shown vehicle row went to the log after a load (UI thread)
    UINT m_nLinkTimer = 0;   // looks at the server link (UI thread)
    BYTE m_bLinkDown = 0;    // the vehicles show no on-line state: nobody is known on line (UI thread)
    CRITICAL_SECTION m_csVehicles;                 // the vehicle map and the live-entry set
    std::map<IBusInfo*, VehicleEntry*> m_mapVehicles;
    std::vector<IBusInfo*> m_vVehicleOrder;        // load order, for the search list
    std::set<VehicleEntry*> m_setEntries;
    std::vector<std::pair<tagDepartmentInfo*, std::wstring>> m_vDepartments;
    int m_nSearchField;
    CUITP_ComboBox m_search;
    CUITP_SetQueryCondition m_queryCondition;
    CUITp_MapTreeSet* m_pTreeSet;
    CUITp_Loading m_loading;
    CUITp_CommonMenu m_menu;
    int m_nMenuItems;
    IBusInfo* m_pMenuBus;
    int m_nMenuChannel;
    IBusInfo* m_pSelBus;
    int m_nSelChannel;
    PollingList m_polling;
    int m_nPollChoice;                             // the channel choice polling was started with
    CRITICAL_SECTION m_csChecked;
    std::vector<VehicleEntry*> m_vChecked;         // in check order
    CRITICAL_SECTION m_csVideo;                    // the video-vehicle map
    std::map<int, IBusInfo*> m_mapVideoVehicles;
    ILoginInfo* m_pLogin;
    CSystemSettingData* m_pSettings;
    bool m_bOwnSession;
    HWND m_hPostWnd;
    int m_nStandardClient;
    CUI_List* m_pLocalList = nullptr;   // not owned
};
