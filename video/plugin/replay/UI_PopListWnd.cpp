/*
 * Queries a channel's recordings on a background thread and shows them as rows whose play and
 * download states are refreshed by a timer. OpenQuery queues a request and shows a waiting row;
 * QueryProc takes it up and RunQuery builds a FillResult, which Hand posts to the UI thread for
 * ApplyFill to install. The record pointers are shared between the channel, the rows and the
 * current recording list, so records replaced by a query travel with the fill and are deleted only
 * after the rows have changed. Menu and double click both end in RunMenuCommand, which acts on the
 * selected row.
 */
#include "replay/UI_PopListWnd.h"
#include <algorithm>

#include "BaseVideoDevice.h"
#include "page/CtrlBase.h"
#include "DeviceManager.h"
#include "LogWriter.h"
#include "ModuleThreads.h"
#include "ScopedCS.h"
#include "fleet/FleetInterfaces.h"
#include "page/Frame.h"
#include "ctrls/list/ListCtrl.h"
#include "replay/PlaybackLists.h"
#include "replay/UI_RePlayVideoWnd.h"
#include "window/PluginUi.h"
#include "module/QuillonModule.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "UI_MessageBox.h"
#include "panelbus/UiDispatch.h"
#include "CodePageText.h"

namespace {

std::wstring Wide(const std::string& s) { return codepage::AnsiToWide(s); }

// Text beyond 255 characters is cut and still terminated, so a long plate name shortens the title
// instead of overrunning the buffer.
std::wstring Format(const wchar_t* fmt, ...)
{
    wchar_t buf[256];
    va_list ap;
    va_start(ap, fmt);
    _vsnwprintf_s(buf, _countof(buf), _TRUNCATE, fmt, ap);
    va_end(ap);
    return buf;
}

// Null when the device or its channel cannot be had; the callers test for it before they start or
// stop a download.
CBaseVideoChannel* ChannelOf(const tagRecordFileInfo* rec)
{
    CBaseVideoDevice* dev = GetDeviceManager().GetOrCreateDevice(rec->szDeviceCode, "", nullptr);
    return dev ? dev->GetOrCreateChannel(rec->nChannel) : nullptr;
}

}  // namespace

// Only the retired records belong to a fill; those in records and rows are borrowed from the
// channel. A fill that is dropped unapplied therefore frees just the retired ones.
CUI_PopListWnd::FillResult::~FillResult()
{
    for (tagRecordFileInfo* r : retired)
        delete r;
}

CUI_PopListWnd::CUI_PopListWnd(CUI_RightUIContainer* right)
    : m_pRight(right),
      m_pList(nullptr),
      m_pTitle(nullptr),
      m_hThread(nullptr),
      m_hWake(nullptr),
      m_hQuit(nullptr),
      m_pChosen(nullptr),
      m_nSelRow(-1),
      m_alive(std::make_shared<bool>(true))
{
    InitializeCriticalSection(&m_csQueue);
}

CUI_PopListWnd::~CUI_PopListWnd()
{
    *m_alive = false;
    // Does nothing when the window's destruction has already stopped the thread, as m_hThread is
    // then null.
    StopQueryThread();
    // Another list may have become the current one since; only this list's own vector, about to be
    // freed with m_shown, is withdrawn.
    if (CurrentRecordList::Get() == m_shown.get())
        CurrentRecordList::Set(nullptr);
    for (tagRecordFileInfo* r : m_retired)
        delete r;
    DeleteCriticalSection(&m_csQueue);
}

LRESULT CUI_PopListWnd::OnXWndEvent(CHMICtrlBase* const ctrl, int code, UINT wParam, LONG lParam)
{
    // A null ctrl marks an event of the window itself. Creation returns directly because
    // OnPopCreate calls the base class on its own; destruction and timer go on to the base class
    // after the work here.
    if (!ctrl) {
        if (code == XWND_EVENT_CREATE)
            return OnPopCreate(wParam, lParam);
        if (code == XWND_EVENT_DESTROY)
            OnPopDestroy();
        else if (code == XWND_EVENT_TIMER && wParam == REMOTE_LIST_TIMER)
            RefreshStates();
        return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
    }
    if (code == CTRL_EVENT_CLICK && IsCtrl(ctrl, L"btn_CloseTip")) {
        // RefreshStates sets the timer again only while the window is visible, so a hidden list
        // stays quiet until it is shown and refreshed.
        KillTimer(REMOTE_LIST_TIMER);
        ShowWindow(SW_HIDE);
        return 0;
    }
    if (IsCtrl(ctrl, L"RemoteVideoList") && m_pList) {
        if (code == CTRL_EVENT_DBLCLICK) {
            m_nSelRow = m_pList->GetCurSel();
            // The waiting row and the message rows carry no record, so a double click on them does
            // nothing.
            if (tagRecordFileInfo* rec = SelectedRecord())
                RunMenuCommand(rec->nPlayState == RECORD_PLAY_PLAYING ? REPLAY_CMD_STOP : REPLAY_CMD_PLAY_FILE);
            return 0;
        }
        if (code == CTRL_EVENT_RBUTTONUP) {
            m_nSelRow = m_pList->GetCurSel();
            OpenMenu();
            return 0;
        }
    }
    return XWnd::OnXWndEvent(ctrl, code, wParam, lParam);
}

int CUI_PopListWnd::OnPopCreate(UINT wParam, LONG lParam)
{
    XWnd::OnCreate(wParam, lParam);
    CFrame* page = GetFrame();
    m_pList = page ? static_cast<CHMIListCtrl*>(page->GetCtrlByName(L"RemoteVideoList")) : nullptr;
    m_pTitle = page ? page->GetCtrlByName(L"lb_BusBrand") : nullptr;
    if (m_pTitle)
        m_pTitle->SetText(L"", 1);
    EnableClientDrag(TRUE);
    g_pRemoteList = this;
    StartQueryThread();
    return 0;
}

void CUI_PopListWnd::OnPopDestroy()
{
    StopQueryThread();
    KillTimer(REMOTE_LIST_TIMER);
    if (m_menu.IsCreate())
        m_menu.Destroy(0, TRUE);
    // A newer list may have registered itself meanwhile and must keep its place.
    if (g_pRemoteList == this)
        g_pRemoteList = nullptr;
    m_pList = nullptr;
    m_pTitle = nullptr;
}

void CUI_PopListWnd::StartQueryThread()
{
    // Makes a second call harmless: the running thread and its events are kept.
    if (m_hThread)
        return;
    m_hWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hQuit = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hThread = CreateThread(nullptr, 0, QueryProc, this, 0, nullptr);
    TrackModuleThread(m_hThread);
}

void CUI_PopListWnd::StopQueryThread()
{
    if (!m_hThread)
        return;
    SetEvent(m_hQuit);
    // A query inside a slow platform call is waited for within the module's
    // bound; past it the thread still waits on the events, which stay, and
    // the module's end keeps what it uses.
    const bool joined = JoinServingSent(m_hThread, WaitBoundMs());
    if (!joined)
        CLogWriter::WriteFormat(L"Remote list: the query is still inside a platform call");
    CloseHandle(m_hThread);
    if (joined) {
        CloseHandle(m_hWake);
        CloseHandle(m_hQuit);
    }
    m_hThread = m_hWake = m_hQuit = nullptr;
}

void CUI_PopListWnd::OpenQuery(IBusInfo* vehicle, int channel, int64_t tBegin, int64_t tEnd)
{
    if (!vehicle)
        return;
    tagBusBasicInfo info = {};
    vehicle->GetBusBasicInfo(&info);
    // The fields are fixed-size arrays that may be filled to the last byte without a terminator;
    // strnlen keeps the copy within them.
    OpenQuery(std::string(info.szBusBrand, strnlen(info.szBusBrand, sizeof(info.szBusBrand))),
              std::string(info.szVideoDeviceCode, strnlen(info.szVideoDeviceCode, sizeof(info.szVideoDeviceCode))),
              channel, tBegin, tEnd);
}

void CUI_PopListWnd::OpenQuery(const std::string& plate, const std::string& deviceCode, int channel,
                               int64_t tBegin, int64_t tEnd)
{
    PaneRequest req;
    req.nKind = PANE_REQ_QUERY_RECORDS;
    req.strPlate = plate;
    req.strDeviceCode = deviceCode;
    req.nChannel = channel;
    // Each 64-bit time travels as two 32-bit halves, low half first; RunQuery joins them again in
    // the same order.
    req.nParam[0] = (int32_t)(tBegin & 0xFFFFFFFF);
    req.nParam[1] = (int32_t)(tBegin >> 32);
    req.nParam[2] = (int32_t)(tEnd & 0xFFFFFFFF);
    req.nParam[3] = (int32_t)(tEnd >> 32);
    {
        CScopedCS<CRITICAL_SECTION> lock(&m_csQueue);
        m_queue.push_back(req);
    }
    if (m_hWake)
        SetEvent(m_hWake);

    if (m_pTitle)
        m_pTitle->SetText(Format(L"%s---%s%02d", Wide(plate).c_str(), QuillonLang(L"Channel"), channel).c_str(), 1);
    // The waiting row; the records shown before stay valid until the fill.
    m_rows.clear();
    Row wait = {nullptr, {L"", QuillonLang(L"Msg_Box_16"), L""}};
    m_rows.push_back(wait);
    ShowRows();
}

DWORD WINAPI CUI_PopListWnd::QueryProc(LPVOID param)
{
    CUI_PopListWnd* self = static_cast<CUI_PopListWnd*>(param);
    HANDLE events[2] = {self->m_hQuit, self->m_hWake};
    for (;;) {
        // Quit has the lower index and wins when both are signalled, so requests still queued are
        // not begun once the list is closing.
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return 0;
        PaneRequest req;
        bool have = false;
        {
            CScopedCS<CRITICAL_SECTION> lock(&self->m_csQueue);
            if (!self->m_queue.empty()) {
                // Copied, not removed: the request stays at the front while it runs. OpenQuery
                // only appends, so the entry popped afterwards is this same one. The lock is free
                // during the query, and the UI thread can queue another without waiting for the
                // platform.
                req = self->m_queue.front();
                have = true;
            }
        }
        if (have && req.nKind == PANE_REQ_QUERY_RECORDS)
            self->RunQuery(req);
        CScopedCS<CRITICAL_SECTION> lock(&self->m_csQueue);
        if (have && !self->m_queue.empty())
            self->m_queue.pop_front();
        // Requests queued while this one ran are not lost to the
        // automatic-reset event.
        if (!self->m_queue.empty())
            SetEvent(self->m_hWake);
    }
}

void CUI_PopListWnd::RunQuery(const PaneRequest& req)
{
    CDeviceManager& mgr = GetDeviceManager();
    // An offline device leaves the channel and its records untouched; the list shows just the
    // message row.
    if (!mgr.IsDeviceOnline(req.strDeviceCode)) {
        FillRecordList(nullptr, QuillonLang(L"Msg_Box_14"));
        return;
    }
    // Held while this thread queries: the devices may be released meanwhile.
    ChannelUse use = mgr.UseChannel(req.strDeviceCode, req.strPlate, req.nChannel, true);
    CBaseVideoChannel* ch = use.get();
    if (!ch)
        return;
    // The low half goes through uint32_t so that its top bit is not taken for a sign. For
    // 6442450944 the halves are -2147483648 and 1: the cast restores 2147483648, and 1 shifted by
    // 32 adds 4294967296. Without the cast the upper half would be filled with ones.
    int64_t tBegin = (int64_t)(uint32_t)req.nParam[0] | ((int64_t)req.nParam[1] << 32);
    int64_t tEnd = (int64_t)(uint32_t)req.nParam[2] | ((int64_t)req.nParam[3] << 32);
    // The channel's earlier records may be on screen: take them out of the
    // channel before the query replaces them, and free them only after the
    // list shows the new ones. A day without records then shows no records
    // instead of the previous day's.
    std::unique_ptr<FillResult> result(new FillResult);
    {
        // The guard covers only the swap and is released before the query, which can be slow.
        RecordGuard g(ch);
        result->retired.swap(ch->m_vecRecords);
    }
    bool ok = ch->QueryRecordFiles(tBegin, tEnd);
    std::vector<tagRecordFileInfo*> found;
    {
        RecordGuard g(ch);
        // Copies the pointers only; the channel goes on owning the records. On a refused query the
        // swap below hands the old records back to the channel, which leaves retired empty and
        // nothing for the fill to free.
        if (ok)
            found = ch->m_vecRecords;
        else if (ch->m_vecRecords.empty())
            ch->m_vecRecords.swap(result->retired);   // a refused query changes nothing in the channel
    }
    const std::wstring text = QuillonLang(L"Msg_Box_15");
    // Built as FillRecordList does, keeping the retired records with it.
    std::unique_ptr<FillResult> fill(new FillResult);
    fill->retired.swap(result->retired);
    for (tagRecordFileInfo* rec : found) {
        if (!rec)
            continue;
        fill->records.push_back(rec);
    }
    if (fill->records.empty()) {
        Row row = {nullptr, {L"", text, L""}};
        fill->rows.push_back(row);
    } else {
        int n = 0;
        for (tagRecordFileInfo* rec : fill->records) {
            const SYSTEMTIME& b = rec->stBegin;
            const SYSTEMTIME& e = rec->stEnd;
            Row row = {rec,
                       {Format(L"%d", ++n),
                        Format(L"%04d-%02d-%02d %02d:%02d:%02d - %04d-%02d-%02d %02d:%02d:%02d", b.wYear, b.wMonth,
                               b.wDay, b.wHour, b.wMinute, b.wSecond, e.wYear, e.wMonth, e.wDay, e.wHour, e.wMinute,
                               e.wSecond),
                        L""}};
            fill->rows.push_back(row);
            // Gives the slider one range per recording, in row order: 08:30:00 to 08:45:10 becomes
            // {30600, 31510, 0}.
            RecordRange range = {SecondOfDay(rec->tBegin), SecondOfDay(rec->tEnd), 0};
            fill->ranges.push_back(range);
        }
    }
    Hand(std::move(fill));
}

// Works on locals alone until Hand. The vector is not needed after the return, but the records it
// points at must outlive the rows. With no records and a null text the list ends up without rows.
void CUI_PopListWnd::FillRecordList(std::vector<tagRecordFileInfo*>* records, const wchar_t* text)
{
    std::unique_ptr<FillResult> fill(new FillResult);
    if (records) {
        for (tagRecordFileInfo* rec : *records) {
            if (rec)
                fill->records.push_back(rec);
        }
    }
    int n = 0;
    for (tagRecordFileInfo* rec : fill->records) {
        const SYSTEMTIME& b = rec->stBegin;
        const SYSTEMTIME& e = rec->stEnd;
        Row row = {rec,
                   {Format(L"%d", ++n),
                    Format(L"%04d-%02d-%02d %02d:%02d:%02d - %04d-%02d-%02d %02d:%02d:%02d", b.wYear, b.wMonth,
                           b.wDay, b.wHour, b.wMinute, b.wSecond, e.wYear, e.wMonth, e.wDay, e.wHour, e.wMinute,
                           e.wSecond),
                    L""}};
        fill->rows.push_back(row);
        RecordRange range = {SecondOfDay(rec->tBegin), SecondOfDay(rec->tEnd), 0};
        fill->ranges.push_back(range);
    }
    if (fill->records.empty() && text) {
        Row row = {nullptr, {L"", text, L""}};
        fill->rows.push_back(row);
    }
    Hand(std::move(fill));
}

void CUI_PopListWnd::Hand(std::unique_ptr<FillResult> result)
{
    // The list, the current recording list and the slider change on the UI
    // thread only; a fill for a list already gone frees what it retired.
    std::shared_ptr<FillResult> shared(result.release());
    std::shared_ptr<bool> alive = m_alive;
    PostToUiThread([this, shared, alive]() {
        // The flag is captured by value and read before this is used, because the list may have
        // been destroyed while the message waited.
        if (*alive)
            ApplyFill(*shared);
    });
}

void CUI_PopListWnd::ApplyFill(FillResult& result)
{
    std::unique_ptr<std::vector<tagRecordFileInfo*>> shown;
    if (!result.records.empty())
        shown.reset(new std::vector<tagRecordFileInfo*>(result.records));
    // The new vector is made current before the swap. The swap moves ownership but not the
    // vector's address, and the old vector, now in shown, is freed on return when nothing points
    // at it as the current list.
    CurrentRecordList::Set(shown.get());
    m_shown.swap(shown);
    m_rows = result.rows;
    m_vecRanges = result.ranges;
    // The chosen record may be among those freed, and an old row number would now mean a different
    // recording.
    m_pChosen = nullptr;
    m_nSelRow = -1;
    // The old records are no longer shown nor listed: free them now.
    for (tagRecordFileInfo* r : m_retired)
        delete r;
    // Emptied before the swap, or ~FillResult would delete the same records a second time. What
    // this fill retired waits here for the next fill: if query 2 retires A and B, they are deleted
    // when the fill of query 3 is applied, or by the destructor.
    m_retired.clear();
    m_retired.swap(result.retired);
    if (m_pRight)
        m_pRight->SetRemoteRanges(m_vecRanges);
    if (m_rangeSink)
        m_rangeSink(m_vecRanges);
    ShowRows();
    RefreshStates();
}

void CUI_PopListWnd::ShowRows()
{
    if (!m_pList)
        return;
    m_pList->DeleteAll();
    for (const Row& row : m_rows) {
        // Rows go in at the end in the order of m_rows, so index i means the same row in both;
        // RefreshStates relies on this when it writes a single cell.
        int r = m_pList->InsertData((unsigned long)(uintptr_t)row.pRecord, -1);
        for (int c = 0; c < 3; ++c)
            m_pList->SetSubItemText(r, c, row.col[c].c_str());
    }
    m_pList->Redraw(nullptr, 1);
}

void CUI_PopListWnd::RefreshStates()
{
    // Stopped first and set again at the end, so the next refresh comes a second after this one
    // finishes, and none follows once the window is hidden.
    if (IsCreate())
        KillTimer(REMOTE_LIST_TIMER);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (!m_rows[i].pRecord)
            continue;
        // The download callbacks write these fields on the platform's threads.
        const tagRecordFileInfo r = ReadRecord(m_rows[i].pRecord);
        const tagRecordFileInfo* rec = &r;
        std::wstring state;
        switch (rec->nDownloadState) {
        case RECORD_DOWNLOAD_RUNNING:
            state = Format(L"%s%d%%;", QuillonLang(L"Downloading"), rec->nDownloadProgress);
            break;
        case RECORD_DOWNLOAD_STOPPED:
            state = std::wstring(QuillonLang(L"DownloadStoped")) + L";";
            break;
        case RECORD_DOWNLOAD_DONE:
            state = std::wstring(QuillonLang(L"DownloadComplete")) + L";";
            break;
        default:
            break;
        }
        // Playing is added to the download state, not shown instead of it. At 40% and playing the
        // text is the download part with 40%, a semicolon and the playing part; the last semicolon
        // is stripped below.
        if (rec->nPlayState == RECORD_PLAY_PLAYING)
            state += std::wstring(QuillonLang(L"IsPlaying")) + L";";
        while (!state.empty() && state.back() == L';')
            state.pop_back();
        // Only a changed text is written to the list control.
        if (state != m_rows[i].col[2]) {
            m_rows[i].col[2] = state;
            if (m_pList)
                m_pList->SetSubItemText((int)i, 2, state.c_str());
        }
    }
    if (m_pList)
        m_pList->Redraw(nullptr, 1);
    if (IsCreate() && IsWindowVisible())
        SetTimer(REMOTE_LIST_TIMER, 1000, nullptr);
}

std::wstring CUI_PopListWnd::GetRowText(int row, int col) const
{
    if (row < 0 || row >= (int)m_rows.size() || col < 0 || col > 2)
        return L"";
    return m_rows[row].col[col];
}

// Null stands both for a row out of range, such as the -1 set after a fill, and for a row that
// only shows a message.
tagRecordFileInfo* CUI_PopListWnd::GetRowRecord(int row) const
{
    return row >= 0 && row < (int)m_rows.size() ? m_rows[row].pRecord : nullptr;
}

tagRecordFileInfo* CUI_PopListWnd::SelectedRecord() const { return GetRowRecord(m_nSelRow); }

CUI_RePlayVideoWnd* CUI_PopListWnd::DownloadPane() const
{
    CUI_RePlayVideoWnd* pane = m_pRight ? m_pRight->GetRemotePlayPane() : nullptr;
    return pane && pane->HasWorker() ? pane : nullptr;
}

void CUI_PopListWnd::OpenMenu()
{
    tagRecordFileInfo* rec = SelectedRecord();
    if (!rec || !m_pList)
        return;
    m_pChosen = rec;
    m_menu.Clear();
    const tagRecordFileInfo now = ReadRecord(rec);
    const bool downloading = now.nDownloadState == RECORD_DOWNLOAD_RUNNING;
    const bool playing = now.nPlayState == RECORD_PLAY_PLAYING;
    // The label is the same in both states; the command behind it changes from start to stop, and
    // the last argument carries the state. The play entry below works alike.
    m_menu.AddItem(QuillonLang(L"StartDownload"), nullptr, 0,
                   downloading ? LIST_CMD_STOP_DOWNLOAD : LIST_CMD_START_DOWNLOAD, 1, downloading);
    m_menu.AddItem(QuillonLang(L"StartPlay"), nullptr, 0, playing ? REPLAY_CMD_STOP : REPLAY_CMD_PLAY_FILE, 1,
                   playing);
    PlaceMenuAtCursor(m_menu, 2);
    int chosen = m_menu.Show(GetParentXWnd() ? GetParentXWnd() : this);
    MenuItemRecord item;
    // Show counts from 1 and GetItem from 0: a result of 2 reads item 1, the play entry.
    // RunMenuCommand looks the record up again by row, so a fill applied meanwhile, which resets
    // the row to -1, leaves no stale record to act on.
    if (chosen > 0 && m_menu.GetItem(chosen - 1, &item))
        RunMenuCommand(item.nValue);
}

void CUI_PopListWnd::RunMenuCommand(int command)
{
    tagRecordFileInfo* rec = SelectedRecord();
    switch (command) {
    case REPLAY_CMD_PLAY_FILE:
        if (rec && m_pRight)
            m_pRight->RunPlaybackCommand(REPLAY_CMD_PLAY_FILE, (INT_PTR)rec);
        break;
    case REPLAY_CMD_STOP:
        if (m_pRight)
            m_pRight->RunPlaybackCommand(REPLAY_CMD_STOP, 0);
        break;
    case LIST_CMD_START_DOWNLOAD: {
        if (!rec)
            break;
        // The questions are the operator's, here; the platform's calls go to
        // the remote pane's worker (a list without one makes them here).
        std::vector<tagRecordFileInfo*> running;
        // Each running download is asked about and merely collected here. A refusal at any
        // question returns before anything was stopped, so the earlier answers have no effect.
        if (m_shown) {
            for (tagRecordFileInfo* other : *m_shown) {
                if (ReadRecord(other).nDownloadState != RECORD_DOWNLOAD_RUNNING)
                    continue;
                if (ShowMessageBox(this, QuillonLang(L"Msg_Box_18"), QuillonLang(L"Msg_Box_Hint"), MSGBOX_MODE_OKCANCEL,
                                   0) != MSGBOX_RESULT_OK)
                    return;
                running.push_back(other);
            }
        }
        if (CUI_RePlayVideoWnd* pane = DownloadPane()) {
            std::vector<std::string> stops;
            // Device and channel are passed as text, not as record pointers: device A1 on channel
            // 2 becomes "A1|2".
            for (tagRecordFileInfo* other : running)
                stops.push_back(std::string(other->szDeviceCode) + "|" + std::to_string(other->nChannel));
            pane->Download(rec, true, stops);
            break;
        }
        // Without a worker the calls are made right here, the running downloads being stopped
        // before the new one starts.
        for (tagRecordFileInfo* other : running)
            if (CBaseVideoChannel* ch = ChannelOf(other))
                ch->StopDownload();
        CBaseVideoChannel* ch = ChannelOf(rec);
        if (!ch)
            break;
        if (!ch->DownloadByFile(rec->szFileName, (int)(uint32_t)rec->nFileSize))
            ShowMessageBox(this, QuillonLang(L"Msg_Box_19"), QuillonLang(L"Msg_Box_Hint"), MSGBOX_MODE_OK, 0);
        break;
    }
    case LIST_CMD_STOP_DOWNLOAD:
        if (!rec)
            break;
        // Without a worker the stop goes to the record's channel; StopDownload takes no file, so
        // the channel alone decides what is stopped.
        if (CUI_RePlayVideoWnd* pane = DownloadPane())
            pane->Download(rec, false, {});
        else if (CBaseVideoChannel* ch = ChannelOf(rec))
            ch->StopDownload();
        break;
    default:
        break;
    }
}
