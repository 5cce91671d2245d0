// CUI_PopListWnd: the remote recording list. Its query thread asks a
// channel for one day's recordings; the list shows them with their download
// and play states, starts and stops their playback and downloads.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "QuillonDef.h"
#include "window/UITp_CommonMenu.h"
#include "VideoRecord.h"
#include "module/VideoState.h"
#include "XWnd.h"

struct IBusInfo;
class CHMIListCtrl;
class CUI_RightUIContainer;
class CUI_RePlayVideoWnd;

enum
{
    LIST_CMD_START_DOWNLOAD = 30,
    LIST_CMD_STOP_DOWNLOAD = 31,
    REMOTE_LIST_TIMER = 1103,
};

// {begin second of day, end second of day, 0} of one listed recording.
struct RecordRange
{
    int32_t nBegin;
    int32_t nEnd;
    int32_t nZero;
};

class QUILLON_API CUI_PopListWnd : public XWnd
{
public:
    explicit CUI_PopListWnd(CUI_RightUIContainer* right);
    ~CUI_PopListWnd() override;
    LRESULT OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam) override;

    void OpenQuery(IBusInfo* vehicle, int channel, int64_t tBegin, int64_t tEnd);
    void OpenQuery(const std::string& plate, const std::string& deviceCode, int channel, int64_t tBegin,
                   int64_t tEnd);
    // Any thread. The rows are made here and shown on the UI thread; records
    // null or empty show text as the only row.
    void FillRecordList(std::vector<tagRecordFileInfo*>* records, const wchar_t* text);
    void RefreshStates();
    // The chosen record's menu command (19, 20, 30, 31).
    void RunMenuCommand(int command);

    // What the list shows, for the toolbar's slider and the tests.
    int GetRowCount() const { return (int)m_rows.size(); }
    std::wstring GetRowText(int row, int col) const;
    tagRecordFileInfo* GetRowRecord(int row) const;
    const std::vector<RecordRange>& GetRanges() const { return m_vecRanges; }
    // Receives the ranges of each fill (the remote slider).
    void SetRangeSink(std::function<void(const std::vector<RecordRange>&)> sink) { m_rangeSink = sink; }
    // The row the menu and double click act on.
    void SelectRow(int row) { m_nSelRow = row; }

private:
    struct Row
    {
        tagRecordFileInfo* pRecord;
        std::wstring col[3];
    };
    // What a fill hands to the UI thread; records retired from a channel by
    // a new query are freed only once the list no longer shows them.
    struct FillResult
    {
        ~FillResult();
        std::vector<tagRecordFileInfo*> records;
        std::vector<Row> rows;
        std::vector<RecordRange> ranges;
        std::vector<tagRecordFileInfo*> retired;
    };

    int OnPopCreate(UINT wParam, LONG lParam);
    void OnPopDestroy();
    void StartQueryThread();
    void StopQueryThread();
    static DWORD WINAPI QueryProc(LPVOID param);
    void RunQuery(const PaneRequest& req);
    void Hand(std::unique_ptr<FillResult> result);
    void ApplyFill(FillResult& result);
    void ShowRows();
    void OpenMenu();
    tagRecordFileInfo* SelectedRecord() const;
    // The remote pane whose worker makes the downloads' platform calls; null without one.
    CUI_RePlayVideoWnd* DownloadPane() const;

    CUI_RightUIContainer* m_pRight;   // not owned
    CHMIListCtrl* m_pList;
    CHMICtrlBase* m_pTitle;
    CUITp_CommonMenu m_menu;
    HANDLE m_hThread;
    HANDLE m_hWake;
    HANDLE m_hQuit;
    tagRecordFileInfo* m_pChosen;
    std::list<PaneRequest> m_queue;   // under m_csQueue
    CRITICAL_SECTION m_csQueue;
    std::vector<RecordRange> m_vecRanges;
    // UI thread only: the shown rows and the record pointers the current
    // recording list points at.
    std::vector<Row> m_rows;
    std::unique_ptr<std::vector<tagRecordFileInfo*>> m_shown;
    std::vector<tagRecordFileInfo*> m_retired;
    int m_nSelRow;
    std::shared_ptr<bool> m_alive;   // cleared on destruction: fills queued for the UI thread then drop
    std::function<void(const std::vector<RecordRange>&)> m_rangeSink;
};
