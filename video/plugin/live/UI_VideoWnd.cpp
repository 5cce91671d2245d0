/*
 * Runs one video pane: a child window that paints its own placeholder and border, and a worker
 * thread that makes the slow device calls. Start, stop and record are queued, each stamped with
 * the channel assignment it was made for; the worker runs them one by one and drops those whose
 * assignment has ended. Results go into the vehicle entry's channel state under the entry's lock
 * and are reported to the panel after that lock is released. Snapshot, sound, talk and stream type
 * call the device directly on the caller's thread. SetEntry must come before the first request, as
 * the stamp comes from it.
 */
#include "live/UI_VideoWnd.h"
#include <gdiplus.h>

#include <cstdio>
#include <cstdlib>

#include "BaseVideoDevice.h"
#include "ScopedCS.h"
#include "bus/BusInfo.h"
#include "DeviceManager.h"
#include "LogWriter.h"
#include "ModuleInterface.h"
#include "ModuleRequestPost.h"
#include "ModuleThreads.h"
#include "module/OverlayStatusCache.h"
#include "window/PluginUi.h"
#include "ProductUtility.h"
#include "module/QuillonModule.h"
#include "window/UI_LeftContainer.h"
#include "live/UI_RightUIContainer.h"
#include "UI_MessageBox.h"

namespace {

const COLORREF kBorderSelected = RGB(0, 255, 0);
const COLORREF kBorderNormal = RGB(0x80, 0x80, 0x80);
const COLORREF kBorderFullScreen = RGB(0, 0, 0);
// Put back when a pane returns from full screen into its host, since full screen replaces the
// child style with a popup one.
const DWORD kPaneStyle = WS_CHILD | WS_VISIBLE | WS_BORDER;

// The channel's state in the entry; call with the entry locked.
ChannelState* StateOf(VehicleEntry* e, int channel)
{
    // The result points into the entry's own list, so it may be followed only while the entry
    // stays locked.
    for (ChannelState& s : e->channels) {
        if (s.nChannel == channel)
            return &s;
    }
    return nullptr;
}

// One field of the channel's state in the entry, set under the entry's lock.
void SetStateField(VehicleEntry* e, int channel, int32_t ChannelState::*field, int32_t value)
{
    if (!e)
        return;
    CScopedCS<CRITICAL_SECTION> lock(e->cs);
    // A channel the entry does not list is skipped silently; the device call that came before
    // still stands.
    if (ChannelState* s = StateOf(e, channel))
        s->*field = value;
}

// Changes the channel's state in the entry under the entry's lock; false
// when the entry has no state for the channel. The change's report goes on
// the bus only after this returns: a UI thread inside a delivery (holding
// the bus) may be waiting for the same entry's lock.
template <class Change>
bool ChangeState(VehicleEntry* e, int channel, Change change)
{
    // Unlike SetStateField this takes no null entry; the worker calls it with the reference
    // AcquireEntry gave it. The change runs inside the lock, so it must not report to the panel or
    // wait for another thread.
    CScopedCS<CRITICAL_SECTION> lock(e->cs);
    ChannelState* s = StateOf(e, channel);
    if (s)
        change(*s);
    return s != nullptr;
}

// Call with the entry locked. Both callers set bLive first and count afterwards, so the channel
// being changed is already in the result: with channels 1 and 3 live it gives 2, and stopping 3
// gives 1.
int CountLive(VehicleEntry* e)
{
    int n = 0;
    for (const ChannelState& s : e->channels)
        n += s.bLive ? 1 : 0;
    return n;
}

CBusInfo* BusOf(VehicleEntry* e)
{
    // The casts are not checked at run time, so this relies on the entry's bus being a CBusInfo. A
    // null entry or an entry without a bus gives null.
    return e && e->pBus ? static_cast<CBusInfo*>(static_cast<CBaseBusInfo*>(e->pBus)) : nullptr;
}

// The number of the pane that carries the usage hint, the font height there, the side of the
// square logo in pixels, and the font height in the other panes.
struct HintLayout
{
    int hintPane, hintFont, logo, otherFont;
};

// A grid of 2 puts the hint in pane 1 and a grid of 3 in pane 5 with a smaller logo. Any other
// size takes the values of the single-pane grid.
HintLayout LayoutFor(int n)
{
    if (n == 2)
        return {1, 18, 76, 20};
    if (n == 3)
        return {5, 16, 44, 18};
    return {1, 20, 108, 22};
}

}  // namespace

// The count of two references stands for the window side and the worker. The assignment number
// starts at 0 and the first SetEntry makes it 1, so a request queued before that carries 0 and is
// dropped when the worker reaches it.
CUI_VideoWnd::CUI_VideoWnd()
    : m_pOwner(nullptr), m_pContainer(nullptr), m_hHostWnd(nullptr), m_hThread(nullptr), m_hRequestEvent(nullptr),
      m_hQuitEvent(nullptr), m_pEntry(nullptr), m_nChannel(0), m_nNumber(0), m_bIdle(1), m_bSelected(0),
      m_bFullScreen(0), m_rcSaved(), m_bResized(0), m_hIdleBitmap(nullptr), m_hBorderBitmap(nullptr),
      m_nMenuItems(0), m_bRepaint(0), m_bBorderRepaint(0), m_gdiplusToken(0), m_alive(std::make_shared<bool>(true)), m_nAssignment(0), m_nTries(0), m_nRunning(0), m_bInRequest(0), m_nRefs(2)
{
    InitializeCriticalSection(&m_csRequests);
    InitializeCriticalSection(&m_csEntry);
    m_gdiplusToken = ModuleGdiplusToken();
}

// Runs on the thread that gives up the last reference, which may be the worker. The events are
// closed only here, not in OnDestroy, because the worker can still be waiting on them after the
// window has gone.
CUI_VideoWnd::~CUI_VideoWnd()
{
    if (m_hIdleBitmap)
        DeleteObject(m_hIdleBitmap);
    if (m_hBorderBitmap)
        DeleteObject(m_hBorderBitmap);
    if (m_hRequestEvent)
        CloseHandle(m_hRequestEvent);
    if (m_hQuitEvent)
        CloseHandle(m_hQuitEvent);
    DeleteCriticalSection(&m_csRequests);
    if (VehicleEntry* e = m_pEntry)
        e->Release();
    DeleteCriticalSection(&m_csEntry);
}

void CUI_VideoWnd::SetEntry(VehicleEntry* entry, int channel)
{
    // The new entry is referenced before the old one is released, so assigning the same entry
    // again cannot bring its count to zero in between.
    if (entry)
        entry->AddRef();
    CScopedCS<CRITICAL_SECTION> lock(&m_csEntry);
    VehicleEntry* old = m_pEntry;
    m_pEntry = entry;
    m_nChannel = channel;
    // Raised even when the entry and channel stay the same, so whatever was queued under the
    // former number no longer matches.
    ++m_nAssignment;
    // The old entry is released outside the lock, so work done by a last release does not run
    // while other threads wait for m_csEntry.
    lock.Release();
    if (old)
        old->Release();
}

// Gives the entry with a reference of its own, which the caller must release, or null when the
// pane has been reassigned. A request stamped 4 gets null once the number is 5. The comparison and
// the AddRef share one lock, so SetEntry cannot release the entry between them.
VehicleEntry* CUI_VideoWnd::AcquireEntry(LONG assignment)
{
    CScopedCS<CRITICAL_SECTION> lock(&m_csEntry);
    VehicleEntry* e = assignment == m_nAssignment ? m_pEntry : nullptr;
    if (e)
        e->AddRef();
    return e;
}

void CUI_VideoWnd::Release(CUI_VideoWnd* pane)
{
    if (!pane)
        return;
    *pane->m_alive = false;
    // OnDestroy runs inside this call: it tells the worker to quit and clears m_hThread, but
    // leaves the quit event open. That is why the next test finds both handles null only for a
    // pane that never had a window.
    if (pane->m_hWnd)
        pane->DestroyWindow();
    if (!pane->m_hThread && !pane->m_hQuitEvent)
        pane->m_nRefs = 1;   // never created: there is no worker to wait for
    // With a worker the count goes from 2 to 1 here, and the worker's own decrement deletes the
    // pane later. The pane may be gone right after this, so nothing may touch it again.
    if (InterlockedDecrement(&pane->m_nRefs) == 0)
        delete pane;
}

// ---- requests (UI thread) ----

void CUI_VideoWnd::Append(int kind, const std::string& code, int channel, const std::string& plate)
{
    CScopedCS<CRITICAL_SECTION> lock(&m_csEntry);
    const LONG assignment = m_nAssignment;
    // Released before the other overload takes the queue lock, so the two locks are not held
    // together.
    lock.Release();
    Append(kind, code, channel, plate, assignment);
}

// Takes the assignment from the caller, for a request decided on earlier than it is queued, such
// as a stop that waited for the user's answer.
void CUI_VideoWnd::Append(int kind, const std::string& code, int channel, const std::string& plate,
                          LONG assignment)
{
    QueuedRequest r;
    r.req.nKind = kind;
    r.req.strDeviceCode = code;
    r.req.nChannel = channel;
    r.req.strPlate = plate;
    r.nAssignment = assignment;
    {
        CScopedCS<CRITICAL_SECTION> lock(&m_csRequests);
        m_lstRequests.push_back(r);
    }
    // Signalled after the request is in the list, so the woken worker finds it. Before the window
    // exists there is no event; OnCreate signals for what was queued by then.
    if (m_hRequestEvent)
        SetEvent(m_hRequestEvent);
}

// The request being run is counted too, because the worker leaves it at the front until it is
// finished.
int CUI_VideoWnd::QueueSize()
{
    CScopedCS<CRITICAL_SECTION> lock(&m_csRequests);
    const int n = (int)m_lstRequests.size();
    return n;
}

// The result only says that the start was queued. Whether video opens shows later in the channel
// state, or in an error message to the window.
bool CUI_VideoWnd::PushCommand(const std::string& code, int channel, const std::string& plate)
{
    {
        // Remembered for StopStream, which has to stop the channel without asking the vehicle
        // entry for its code.
        CScopedCS<CRITICAL_SECTION> lock(&m_csEntry);
        m_strOpenCode = code;
    }
    Append(PANE_REQ_START_LIVE, code, channel, plate);
    return true;
}

// Queues the stop at once unless the channel is recording; then the user has to agree first. True
// means the stop was queued before this returned. When the answer comes later the result is false,
// even if the user then agrees.
bool CUI_VideoWnd::StopMonitor(const std::string& code, int channel)
{
    bool recording = false;
    if (VehicleEntry* e = m_pEntry) {
        CScopedCS<CRITICAL_SECTION> lock(e->cs);
        ChannelState* s = StateOf(e, channel);
        recording = s && s->bRecording;
    }
    if (!recording) {
        Append(PANE_REQ_STOP_LIVE, code, channel, std::string());
        return true;
    }
    // Asked inside a bus delivery, the answer comes after it: the stop then
    // goes only to the channel the pane showed when it asked.
    CScopedCS<CRITICAL_SECTION> lock(&m_csEntry);
    // Noted before the question is shown. If the pane had 7 when it asked and has 8 when the
    // answer comes, the stop is given up instead of closing the new channel.
    const LONG asked = m_nAssignment;
    lock.Release();
    // Shared and captured by value, because the answer may arrive after this function has returned
    // and its locals are gone.
    auto stopped = std::make_shared<bool>(false);
    ShowBoxAfterDelivery(BoxOwner(), QuillonLang(L"Msg_Box_29"), nullptr, MSGBOX_MODE_OKCANCEL, m_alive,
                         [this, code, channel, asked, stopped](int answer) {
                             if (answer != MSGBOX_RESULT_OK)
                                 return;
                             CScopedCS<CRITICAL_SECTION> lock(&m_csEntry);
                             const bool same = m_nAssignment == asked;
                             lock.Release();
                             if (!same)
                                 return;
                             // Stamped with the number from the time of asking, so a reassignment
                             // after the check above still makes the worker drop it.
                             Append(PANE_REQ_STOP_LIVE, code, channel, std::string(), asked);
                             *stopped = true;
                         });
    return *stopped;
}

// Stops by the code kept from the last PushCommand. It returns false for an idle pane and for one
// that was never given a start.
bool CUI_VideoWnd::StopStream()
{
    if (m_bIdle)
        return false;
    CScopedCS<CRITICAL_SECTION> lock(&m_csEntry);
    const std::string code = m_strOpenCode;
    const int channel = m_nChannel;
    // Let go before StopMonitor, which may show a question and must not keep the worker out of
    // m_csEntry meanwhile.
    lock.Release();
    return !code.empty() && StopMonitor(code, channel);
}

bool CUI_VideoWnd::StartRecord(const std::string& code, int channel)
{
    Append(PANE_REQ_START_RECORD, code, channel, std::string());
    return true;
}

bool CUI_VideoWnd::StopRecord(const std::string& code, int channel)
{
    Append(PANE_REQ_STOP_RECORD, code, channel, std::string());
    return true;
}

// Gives a copy, so painting and menus can read the state without the entry's lock. On false the
// target is left unwritten, so callers test the result before they use it.
bool CUI_VideoWnd::CopyChannelState(ChannelState* out)
{
    VehicleEntry* e = m_pEntry;
    if (!e)
        return false;
    CScopedCS<CRITICAL_SECTION> lock(e->cs);
    ChannelState* s = StateOf(e, m_nChannel);
    if (s)
        *out = *s;
    // After this the pointer is only compared with null, not followed.
    lock.Release();
    return s != nullptr;
}

// ---- immediate operations (UI thread) ----

bool CUI_VideoWnd::Snapshot(const std::string& code, int channel, const std::string& plate)
{
    // Returns true whether or not the picture was taken; the user learns the outcome from the box.
    // A missing device or channel counts as a failed capture.
    CDeviceManager& dm = GetDeviceManager();
    CBaseVideoDevice* dev = dm.FindDevice(code);
    CBaseVideoChannel* ch = dev ? dev->FindChannel(channel) : nullptr;
    std::string path;
    const bool ok = ch && ch->CapturePicture(2, 1, &path);
    wchar_t head[256];
    // The channel is padded to two digits, so channel 3 appears as 03 after the plate and the word
    // for channel. On success this text accompanies the file path; on failure it is the message
    // itself.
    swprintf(head, 256, L"%ls  %ls%02d ", AnsiToWideText(plate).c_str(), QuillonLang(L"Channel"), channel);
    std::wstring text = std::wstring(head) + QuillonLang(ok ? L"ScreenShotSuccess" : L"ScreenShotFailed");
    if (ok)
        ShowBoxAfterDelivery(BoxOwner(), AnsiToWideText(path), text.c_str(), MSGBOX_MODE_OK, m_alive);
    else
        ShowBoxAfterDelivery(BoxOwner(), text, nullptr, MSGBOX_MODE_OK, m_alive);
    return true;
}

bool CUI_VideoWnd::SwitchStream(const std::string& code, int channel, int streamType)
{
    CBaseVideoDevice* dev = GetDeviceManager().FindDevice(code);
    CBaseVideoChannel* ch = dev ? dev->FindChannel(channel) : nullptr;
    if (!dev || !ch)
        return false;
    // The device is asked first. If it refuses, the stored stream type stays as it was and no new
    // start is queued.
    if (!ch->SetStreamType(streamType)) {
        ShowBox(L"Msg_Box_3");
        return false;
    }
    SetStateField(m_pEntry, channel, &ChannelState::nStreamType, streamType);
    // A start request follows so that the worker opens the channel again, now with the new type.
    PushCommand(code, channel, dev->GetPlate());
    return true;
}

bool CUI_VideoWnd::SetSound(const std::string& code, int channel, int flag)
{
    CBaseVideoDevice* dev = GetDeviceManager().FindDevice(code);
    CBaseVideoChannel* ch = dev ? dev->FindChannel(channel) : nullptr;
    if (!dev || !ch)
        return false;
    // The flag has the sense of nSoundOff: 0 opens the sound and anything else closes it. That is
    // why it can be stored in the state unchanged once the device has agreed.
    if (!(flag == 0 ? ch->OpenSound() : ch->CloseSound())) {
        ShowBox(L"Msg_Box_0");
        return false;
    }
    SetStateField(m_pEntry, channel, &ChannelState::nSoundOff, flag);
    // One global source records the channel that is heard. The context menu compares with it and
    // offers sound to other channels only while it is empty.
    g_SoundSource = flag == 0 ? SoundSource{m_pEntry, channel} : SoundSource{nullptr, 0};
    return true;
}

bool CUI_VideoWnd::SetTalk(const std::string& code, int channel, int flag)
{
    CBaseVideoDevice* dev = GetDeviceManager().FindDevice(code);
    CBaseVideoChannel* ch = dev ? dev->FindChannel(channel) : nullptr;
    if (!dev || !ch)
        return false;
    // Same convention as for sound, with 0 starting the talk, but no global source is kept, so the
    // menu does not limit talk to one channel.
    if (!(flag == 0 ? ch->StartTalk() : ch->StopTalk())) {
        ShowBox(L"Msg_Box_4");
        return false;
    }
    SetStateField(m_pEntry, channel, &ChannelState::nTalkOff, flag);
    return true;
}

XWnd* CUI_VideoWnd::BoxOwner() { return BoxOwnerOf(m_pContainer); }

void CUI_VideoWnd::ShowBox(const wchar_t* key)
{
    ShowBoxAfterDelivery(BoxOwner(), QuillonLang(key), nullptr, MSGBOX_MODE_OK, m_alive);
}

// ---- worker ----

DWORD WINAPI CUI_VideoWnd::WorkerProc(void* param)
{
    // The worker owns one of the two references, so the pane stays alive through the whole loop
    // even if the window side has released it.
    CUI_VideoWnd* self = static_cast<CUI_VideoWnd*>(param);
    self->WorkerLoop();
    // The window side may have given up waiting for us: the last one out deletes.
    if (InterlockedDecrement(&self->m_nRefs) == 0)
        delete self;
    return 0;
}

// A poll without waiting. The quit event is manual-reset, so testing it does not consume it and
// every later check or wait still sees it.
bool CUI_VideoWnd::Quitting() { return WaitForSingleObject(m_hQuitEvent, 0) == WAIT_OBJECT_0; }

void CUI_VideoWnd::WorkerLoop()
{
    // Quit stands first because the wait reports the lowest signalled index: with both events set
    // the worker leaves instead of starting another request.
    HANDLE events[2] = {m_hQuitEvent, m_hRequestEvent};
    for (;;) {
        // Several requests may share one wake-up, since the request event is auto-reset, so the
        // inner loop goes on until the queue is empty. A failed wait also ends the worker.
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return;
        // Quit is checked before every request: a closing window waits for
        // at most the request that runs, never for the rest of the queue.
        while (!Quitting() && m_pEntry) {
            QueuedRequest head;
            CScopedCS<CRITICAL_SECTION> lock(&m_csRequests);
            const bool any = !m_lstRequests.empty();
            // The request is copied and stays at the front while it runs, so a retry needs no
            // queuing again and keeps its place before later requests.
            if (any)
                head = m_lstRequests.front();
            lock.Release();
            if (!any)
                break;
            const PaneRequest& req = head.req;
            // This reference keeps the entry alive until the request ends, even if SetEntry gives
            // the pane another one meanwhile.
            VehicleEntry* e = AcquireEntry(head.nAssignment);
            if (!e) {
                // Queued for a channel the pane has let go of since: run now,
                // it would act on whatever channel the pane shows by then.
                CLogWriter::WriteFormat("Pane %d: request %d for channel %d of %s dropped: the pane no longer "
                                        "shows the channel it was queued for",
                                        m_nNumber, req.nKind, req.nChannel, req.strDeviceCode.c_str());
                // The count belonged to the dropped request; left standing, it would use up tries
                // of the next one.
                m_nTries = 0;
                CScopedCS<CRITICAL_SECTION> lock(&m_csRequests);
                if (!m_lstRequests.empty())
                    m_lstRequests.pop_front();
                continue;
            }
            // FreePane compares this with the current number to tell whether the pane is still on
            // the assignment the request was run for.
            m_nRunning = head.nAssignment;
            m_bInRequest = 1;
            Outcome out = REQ_DONE;
            switch (req.nKind) {
            case PANE_REQ_START_LIVE:
                out = RunStart(req, e);
                break;
            case PANE_REQ_STOP_LIVE:
                out = RunStop(req, e);
                break;
            case PANE_REQ_START_RECORD:
            case PANE_REQ_STOP_RECORD:
                out = RunRecord(req, e);
                break;
            default:
                break;
            }
            e->Release();
            m_bInRequest = 0;
            // REQ_DONE is taken off here. REQ_REMOVED means the handler already did so, and a
            // second pop would lose the next request. REQ_RETRY leaves it at the front for the
            // next round.
            if (out == REQ_DONE) {
                CScopedCS<CRITICAL_SECTION> lock(&m_csRequests);
                if (!m_lstRequests.empty())
                    m_lstRequests.pop_front();
            }
        }
    }
}

// Calls the panel directly on the worker's thread and may wait for the user-interface thread, so
// it must not be called with the entry's lock held. Once quit is set it stays silent.
void CUI_VideoWnd::SendPanel(int code, VehicleEntry* e, int channel)
{
    if (m_pOwner && !Quitting())
        m_pOwner->OnPanelMsg(code, PanelChannelParam(channel), (int)(intptr_t)e);
}

void CUI_VideoWnd::FreePane(VehicleEntry* e, int channel)
{
    // The hand-out ends here: what is still queued for it is dropped.
    CScopedCS<CRITICAL_SECTION> lock(&m_csEntry);
    // If the request ran under 7 and the number is still 7, it becomes 8 and leftovers stamped 7
    // are dropped. If the pane was handed out again meanwhile, it belongs to the new channel and
    // must stay busy.
    const bool current = m_nAssignment == m_nRunning;
    if (current)
        ++m_nAssignment;
    lock.Release();
    if (!current) {
        CLogWriter::WriteFormat(L"Pane %d: handed another channel while channel %d ran; kept busy", m_nNumber,
                                channel);
        return;
    }
    // Out of the panel's map before it shows as free: whoever sees the pane
    // idle finds no open video of it left.
    SendPanel(PANEL_MSG_PANE_RELEASED, e, channel);
    m_bIdle = 1;
}

void CUI_VideoWnd::PostPositionRequest(VehicleEntry* entry)
{
    HWND host = m_hHostWnd;
    if (!host || !::IsWindow(host))
        return;
    // The zeroed block also supplies the terminator of the module id, since the copy below leaves
    // the last character untouched.
    ModuleRequest* req = static_cast<ModuleRequest*>(calloc(1, sizeof(ModuleRequest)));
    if (!req)
        return;
    strncpy(req->szModuleId, kQuillonModuleId, sizeof(req->szModuleId) - 1);
    req->nCode = WM_MODULE_GET_POSITION;
    req->pData = entry->pBus;
    req->bOwned = 0;
    PostModuleRequest(host, (WPARAM)WM_MODULE_GET_POSITION << 16, req);   // freed there when not posted
}

// Opens the channel in this window and keeps the channel state in step. An offline device frees
// the pane at once without any retry; a failed open is tried again until kMaxTries is reached, and
// then the pane is freed too.
CUI_VideoWnd::Outcome CUI_VideoWnd::RunStart(const PaneRequest& req, VehicleEntry* e)
{
    CDeviceManager& dm = GetDeviceManager();
    const bool online = dm.IsDeviceOnline(req.strDeviceCode);
    // The online check can take time, and a pane that closed meanwhile needs neither a state
    // change nor a message.
    if (Quitting())
        return REQ_DONE;
    if (!online) {
        if (ChangeState(e, req.nChannel, [](ChannelState& s) {
                s.bStarting = 0;
                s.nTryCount = 0;
            }))
            SendPanel(PANEL_MSG_CHANNEL_STATE, e, req.nChannel);
        m_nTries = 0;
        {
            CScopedCS<CRITICAL_SECTION> lock(&m_csRequests);   // the request goes before the pane is handed out again
            if (!m_lstRequests.empty())
                m_lstRequests.pop_front();
        }
        FreePane(e, req.nChannel);
        // Polling chooses its channels by itself, so a failure there brings up no box. The message
        // is posted, not sent, so the worker does not wait for the window. A wParam of 0 stands
        // for the offline case and 0x10000 for a failed open.
        if (g_nViewMode != VIEW_MODE_POLLING)
            ::PostMessageW(m_hWnd, WM_PANE_VIDEO_ERROR, 0, 0);
        return REQ_REMOVED;
    }
    // Set before the repaint, as PaintIdle shows the try text only while bStarting is on.
    if (ChangeState(e, req.nChannel, [](ChannelState& s) { s.bStarting = 1; }))
        SendPanel(PANEL_MSG_CHANNEL_STATE, e, req.nChannel);
    Repaint();

    // Held until the platform calls are done: the module's end may release
    // the devices while this worker is inside one.
    ChannelUse ch;
    if (!Quitting())
        ch = dm.UseChannel(req.strDeviceCode, req.strPlate, req.nChannel, true);
    bool ok = false;
    if (ch && !Quitting()) {
        {
            CScopedCS<CRITICAL_SECTION> lock(e->cs);
            if (ChannelState* s = StateOf(e, req.nChannel)) {
                s->nStreamType = ch->GetStreamType();
                s->nSoundOff = ch->IsSoundOff();
                s->nTalkOff = ch->m_bTalking ? 0 : 1;
            }
        }
        // The window has to be known to the channel before play starts, because the stream draws
        // into it.
        ch->m_hRealWnd = m_hWnd;
        ok = ch->StartRealPlay();
    }
    // The window may have started closing during the open. A stream that did open is closed again
    // here, while the channel is still held.
    if (Quitting()) {
        if (ok)
            ch->StopRealPlay();   // nobody is left to show it
        return REQ_DONE;
    }
    if (ok)
        ch->m_pOsdStatus = GetOverlayStatusCache().Find(req.strDeviceCode);
    ch.Release();   // the reports below may wait for the user-interface thread
    if (ok) {
        m_nTries = 0;
        if (ChangeState(e, req.nChannel, [this, e](ChannelState& s) {
                s.nTryCount = 0;
                // bLive is set before the count so that this channel is included. The position
                // request goes out only while the bus does not have the flag yet, so a second live
                // channel of the same vehicle posts nothing.
                s.bLive = 1;
                s.bStarting = 0;
                e->nLiveCount = CountLive(e);
                CBusInfo* bus = BusOf(e);
                if (e->nLiveCount > 0 && bus && !bus->IsVideoMonitorUseGetPosition()) {
                    bus->SetVideoMonitorGetPositionFlag(true);
                    PostPositionRequest(e);   // a post: it waits for nobody
                }
            }))
            SendPanel(PANEL_MSG_CHANNEL_STATE, e, req.nChannel);
        return REQ_DONE;
    }
    // Tries are counted here, not only in the channel state, so a channel
    // the tree does not know still gives up after the same three tries.
    ++m_nTries;
    // With kMaxTries at 3, the first two failures store 1 and 2 and ask for a retry, and the third
    // gives up. The stored number picks the text, so the tries are shown as TryTime1, TryTime2 and
    // TryTime3.
    if (m_nTries < kMaxTries) {
        const int tries = m_nTries;
        ChangeState(e, req.nChannel, [tries](ChannelState& s) { s.nTryCount = tries; });
        Repaint();
        // Waits on the quit event instead of sleeping, so closing the window ends the pause at
        // once.
        WaitForSingleObject(m_hQuitEvent, (DWORD)g_nStreamRetryMs);
        return REQ_RETRY;
    }
    m_nTries = 0;
    if (ChangeState(e, req.nChannel, [](ChannelState& s) {
            s.bStarting = 0;
            s.nTryCount = 0;
        }))
        SendPanel(PANEL_MSG_CHANNEL_STATE, e, req.nChannel);
    {
        // Taken off before FreePane, because a freed pane can be handed out straight away and its
        // new requests must not stand behind this one.
        CScopedCS<CRITICAL_SECTION> lock(&m_csRequests);
        if (!m_lstRequests.empty())
            m_lstRequests.pop_front();
    }
    FreePane(e, req.nChannel);
    Repaint();
    if (g_nViewMode != VIEW_MODE_POLLING)
        ::PostMessageW(m_hWnd, WM_PANE_VIDEO_ERROR, 0x10000, 0);
    return REQ_REMOVED;
}

// Closes the stream, resets the channel state and frees the pane. The pane is kept only when the
// platform goes on refusing the close; then the state stays live.
CUI_VideoWnd::Outcome CUI_VideoWnd::RunStop(const PaneRequest& req, VehicleEntry* e)
{
    if (ChangeState(e, req.nChannel, [](ChannelState& s) { s.bStopping = 1; }))
        SendPanel(PANEL_MSG_CHANNEL_STATE, e, req.nChannel);
    // A device or channel that is gone has nothing left to stop: the stop
    // still completes, so the pane is never held by a request that cannot run.
    ChannelUse ch = GetDeviceManager().UseChannel(req.strDeviceCode, std::string(), req.nChannel, false);
    bool closed = true, recording = false;
    if (ch) {
        // A close the platform refused leaves the stream open, still drawing
        // into this window.
        closed = ch->StopRealPlay() || !ch->m_bRealPlaying;
        // Read after the close attempt, so a refused close reports what the channel is really
        // still doing. Talk and sound are switched off in either case.
        recording = ch->m_bRecording != 0;
        ch->StopTalk();
        ch->SetSoundOff(1);
    }
    ch.Release();
    // Emptied only if this very channel was the one heard; the sound of another pane is left
    // alone.
    if (g_SoundSource.pEntry == e && g_SoundSource.nChannel == req.nChannel)
        g_SoundSource = SoundSource{nullptr, 0};
    if (!closed) {
        // The first refusals wait and retry with the request still at the front. A pane that is
        // closing does not retry.
        if (++m_nTries < kMaxTries && !Quitting()) {
            WaitForSingleObject(m_hQuitEvent, (DWORD)g_nStreamRetryMs);
            return REQ_RETRY;
        }
        // Given up: the pane keeps its channel, live and busy, so no other
        // channel opens into a window the stream still draws into; the next
        // stop tries the close again.
        m_nTries = 0;
        CLogWriter::WriteFormat("Pane %d: the platform refused to close channel %d of %s; the pane keeps it",
                                m_nNumber, req.nChannel, req.strDeviceCode.c_str());
        // bLive is not touched and FreePane is not called, so the pane stays taken.
        if (ChangeState(e, req.nChannel, [recording](ChannelState& s) {
                s.bStopping = 0;
                s.bRecording = recording ? 1 : 0;
                s.nSoundOff = 1;
                s.nTalkOff = 1;
            }))
            SendPanel(PANEL_MSG_CHANNEL_STATE, e, req.nChannel);
        return REQ_DONE;
    }
    m_nTries = 0;
    Repaint();
    if (ChangeState(e, req.nChannel, [e](ChannelState& s) {
            s.nTalkOff = 1;
            s.nSoundOff = 1;
            // Cleared before the count. When the last live channel of the vehicle goes, the bus
            // loses its position flag, and the next start posts a position request again.
            s.bLive = 0;
            s.bStopping = 0;
            s.bRecording = 0;
            s.nTryCount = 0;
            e->nLiveCount = CountLive(e);
            if (e->nLiveCount == 0) {
                if (CBusInfo* bus = BusOf(e))
                    bus->SetVideoMonitorGetPositionFlag(false);
            }
        }))
        SendPanel(PANEL_MSG_CHANNEL_STATE, e, req.nChannel);
    {
        CScopedCS<CRITICAL_SECTION> lock(&m_csRequests);
        if (!m_lstRequests.empty())
            m_lstRequests.pop_front();
    }
    FreePane(e, req.nChannel);
    // Leaves a pause before the next request of this pane runs; closing the window cuts it short.
    WaitForSingleObject(m_hQuitEvent, (DWORD)g_nAfterStopMs);
    return REQ_REMOVED;
}

CUI_VideoWnd::Outcome CUI_VideoWnd::RunRecord(const PaneRequest& req, VehicleEntry* e)
{
    const bool start = req.nKind == PANE_REQ_START_RECORD;
    ChannelUse ch = GetDeviceManager().UseChannel(req.strDeviceCode, std::string(), req.nChannel, false);
    // A missing channel counts as a refusal, and bRecording then keeps its value. The pane is not
    // freed either way, so the worker loop takes the request off.
    const bool ok = ch && (start ? ch->StartLocalRecord() : ch->StopLocalRecord());
    ch.Release();
    if (ok) {
        if (ChangeState(e, req.nChannel, [start](ChannelState& s) { s.bRecording = start ? 1 : 0; }))
            SendPanel(PANEL_MSG_CHANNEL_STATE, e, req.nChannel);
    } else {
        // Tried once: a refused recording is not run again and again.
        CLogWriter::WriteFormat(L"Pane %d: %s recording of channel %d refused", m_nNumber,
                                start ? L"starting" : L"stopping", req.nChannel);
    }
    return REQ_DONE;
}

// ---- window ----

LRESULT CUI_VideoWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    // Both events must exist before the thread starts, because the worker copies the handles
    // first. The request event resets itself with each wake-up; the quit event stays set.
    m_hRequestEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hQuitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hThread = CreateThread(nullptr, 0, WorkerProc, this, 0, nullptr);
    // Without a worker nobody gives back the second reference, so the window side must hold the
    // only one.
    if (!m_hThread)
        m_nRefs = 1;
    TrackModuleThread(m_hThread);
    m_menu.m_pOwner = this;
    m_menu.m_bMultiCheck = 1;
    m_menu.m_bCloseAfterClick = 1;
    // Requests queued before the window existed.
    if (QueueSize() > 0)
        SetEvent(m_hRequestEvent);
    return 1;
}

LRESULT CUI_VideoWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
{
    // Set first, so that a worker between two requests or in a retry pause leaves without running
    // the rest of the queue.
    SetEvent(m_hQuitEvent);
    if (m_hThread) {
        // Not waited for here: a worker is waited for once, with the module's
        // bound, by the module's end (its channel by the channel's release).
        // The pane goes with the last of the window and the worker.
        // An idle worker leaves at the quit event: only one inside a request is waited for.
        if (m_bInRequest && WaitForSingleObject(m_hThread, 0) != WAIT_OBJECT_0)
            CLogWriter::WriteFormat(L"Pane %d: the worker is still inside a video call; the module's end waits for it",
                                    m_nNumber);
        // Closing the handle does not end the thread. The worker goes on until it sees the quit
        // event and then drops its own reference.
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    if (m_menu.IsCreate())
        m_menu.Destroy(0, TRUE);
    return 1;
}

LRESULT CUI_VideoWnd::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    // Only noted here; the idle picture is built in the new size at the next paint.
    m_bResized = 1;
    return 1;
}

// Called from the worker as well as from the window. It only marks and invalidates, so the worker
// does not wait for painting. Without the mark OnPaint would copy the old cached picture again.
void CUI_VideoWnd::Repaint()
{
    m_bRepaint = 1;
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Paints before it returns, since the message is sent. The mark makes OnNcPaint build the border
// again in the current colour, and a wParam of 1 stands for the whole frame.
void CUI_VideoWnd::RedrawBorder()
{
    m_bBorderRepaint = 1;
    if (m_hWnd)
        ::SendMessageW(m_hWnd, WM_NCPAINT, 1, 0);
}

LRESULT CUI_VideoWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    ChannelState st;
    const bool hasState = CopyChannelState(&st);
    // While live, the stream draws into the window itself, so nothing is painted over it.
    // BeginPaint and EndPaint still run, or the system would go on sending paint messages.
    if (!(hasState && st.bLive && !m_bIdle)) {
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        // Cleared before painting: a repaint asked for meanwhile is not lost.
        const bool rebuild = m_bResized || m_bRepaint || !m_hIdleBitmap;
        if (rebuild) {
            m_bResized = 0;
            m_bRepaint = 0;
        }
        BlitCachedPicture(dc, client, &m_hIdleBitmap, rebuild,
                          [this](HDC mem, const RECT& rc) { PaintIdle(mem, rc); });
    }
    EndPaint(m_hWnd, &ps);
    return 1;
}

// Draws one of three pictures on black: the text of the current try, the usage hint with its logo,
// or the pane's name and number.
void CUI_VideoWnd::PaintIdle(HDC dc, const RECT& client)
{
    HBRUSH black = (HBRUSH)GetStockObject(BLACK_BRUSH);
    FillRect(dc, &client, black);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    const int n = g_nGridSize;
    const HintLayout lay = LayoutFor(n);
    ChannelState st;
    const bool trying = CopyChannelState(&st) && st.bStarting && !m_bIdle;
    auto makeFont = [](int height) {
        // The escapes spell the Chinese name of the SimSun font.
        return CreateFontW(height, 0, 0, 0, 100, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0x20, L"\x5B8B\x4F53");
    };
    if (trying) {
        const wchar_t* keys[] = {L"TryTime1", L"TryTime2", L"TryTime3"};
        // A count outside 0 to 2 gives an empty text instead of reading past the three keys.
        const wchar_t* text = st.nTryCount >= 0 && st.nTryCount < 3 ? QuillonLang(keys[st.nTryCount]) : L"";
        HFONT font = makeFont(n == 2 ? 18 : n == 3 ? 16 : 20);
        HGDIOBJ old = SelectObject(dc, font);
        RECT rc = client;
        DrawTextW(dc, text, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS);
        // The font has to be out of the device context before it can be deleted.
        SelectObject(dc, old);
        DeleteObject(font);
        return;
    }
    const bool hint = m_nNumber == lay.hintPane;
    std::wstring text;
    if (hint) {
        text = QuillonLang(L"VideoOpeHint");
    } else {
        wchar_t buf[128];
        swprintf(buf, 128, L"%ls%d", QuillonLang(L"Video"), m_nNumber);
        text = buf;
    }
    HFONT font = makeFont(hint ? lay.hintFont : lay.otherFont);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE ts = {0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), (int)text.size(), &ts);
    const int s = hint ? lay.logo : 0;
    const int cw = client.right - client.left, ch = client.bottom - client.top;
    // Centres logo and text as one block. In a client 400 wide with a text of 100 and a logo of
    // 108, the text starts at 108 + 96 = 204 and the logo at 86, which leaves 10 pixels between
    // them.
    const int x = client.left + s + (cw - ts.cx - s) / 2;
    const int y = client.top + (ch - ts.cy) / 2;
    TextOutW(dc, x, y, text.c_str(), (int)text.size());
    SelectObject(dc, old);
    DeleteObject(font);
    if (hint) {
        const std::wstring logo = VideoBackImage(L"idp_monitorwndlogo.png");
        Gdiplus::Graphics g(dc);
        Gdiplus::Image img(logo.c_str());
        // If the image cannot be loaded, the hint stays without its logo.
        if (img.GetLastStatus() == Gdiplus::Ok)
            g.DrawImage(&img, x - 10 - s, client.top + (ch - s) / 2, s, s);
    }
}

LRESULT CUI_VideoWnd::OnNcCalcSize(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // The size may be about to change, so the cached border no longer fits.
    m_bBorderRepaint = 1;
    if (wParam && lParam) {
        NCCALCSIZE_PARAMS* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
        // Leaves one pixel on each side for the border: a window of 100 by 80 gets a client area
        // of 98 by 78.
        InflateRect(&p->rgrc[0], -1, -1);
        p->rgrc[1] = p->rgrc[0];
        return WVR_REDRAW;
    }
    return 0;
}

// Keeps the frame in a bitmap and builds it again only when it is marked as out of date. Full
// screen takes precedence over selection in the choice of colour.
LRESULT CUI_VideoWnd::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    RECT wr;
    ::GetWindowRect(m_hWnd, &wr);
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;
    HDC dc = GetWindowDC(m_hWnd);
    if (!dc)
        return 1;
    HDC mem = CreateCompatibleDC(dc);
    if (m_bBorderRepaint || !m_hBorderBitmap) {
        m_bBorderRepaint = 0;
        if (m_hBorderBitmap)
            DeleteObject(m_hBorderBitmap);
        m_hBorderBitmap = CreateCompatibleBitmap(dc, w + 1, h + 1);
        HGDIOBJ oldBmp = SelectObject(mem, m_hBorderBitmap);
        const COLORREF colour = m_bFullScreen ? kBorderFullScreen : m_bSelected ? kBorderSelected : kBorderNormal;
        HPEN pen = CreatePen(PS_SOLID, 1, colour);
        HGDIOBJ oldPen = SelectObject(mem, pen);
        HGDIOBJ oldBrush = SelectObject(mem, GetStockObject(NULL_BRUSH));
        Rectangle(mem, 0, 0, w, h);
        SelectObject(mem, oldBrush);
        SelectObject(mem, oldPen);
        DeleteObject(pen);
        // Taken out of the memory context before it is selected again below, where the cached case
        // joins.
        SelectObject(mem, oldBmp);
    }
    HGDIOBJ oldBmp = SelectObject(mem, m_hBorderBitmap);
    // Only the four one-pixel edges are copied. The window context covers the client area too, and
    // copying the whole bitmap would wipe out the video.
    BitBlt(dc, 0, 0, w, 1, mem, 0, 0, SRCCOPY);
    BitBlt(dc, 0, h - 1, w, 1, mem, 0, h - 1, SRCCOPY);
    BitBlt(dc, 0, 0, 1, h, mem, 0, 0, SRCCOPY);
    BitBlt(dc, w - 1, 0, 1, h, mem, w - 1, 0, SRCCOPY);
    SelectObject(mem, oldBmp);
    DeleteDC(mem);
    ReleaseDC(m_hWnd, dc);
    return 1;
}

// Answers without default handling, so the system does not draw its own frame over the border.
LRESULT CUI_VideoWnd::OnNcActivate(UINT, WPARAM, LPARAM, BOOL&)
{
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    ::SendMessageW(m_hWnd, WM_NCPAINT, 1, 0);
    return 1;
}

LRESULT CUI_VideoWnd::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    // Escape leaves one level at a time: first the pane's own full screen, then that of the grid.
    if (wParam == VK_ESCAPE) {
        if (m_bFullScreen)
            ToggleFullScreen();
        else if (g_bGridFullScreen && m_pContainer)
            m_pContainer->ToggleFullScreen();
    }
    return 1;
}

LRESULT CUI_VideoWnd::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_pOwner)
        m_pOwner->OnPanelMsg(PANEL_MSG_SELECT_PANE, 0, (int)(intptr_t)this);
    return 1;
}

LRESULT CUI_VideoWnd::OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&)
{
    if (g_nViewMode == VIEW_MODE_LIVE)
        ToggleFullScreen();
    return 1;
}

LRESULT CUI_VideoWnd::OnVideoError(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    // Matches what the worker posts: 0 is an offline device, and 0x10000 has a high word of 1 for
    // an open that failed after all its tries.
    if (wParam < 0x10000)
        ShowBox(L"Msg_Box_1");
    else if (HIWORD(wParam) == 1)
        ShowBox(L"Msg_Box_2");
    return 1;
}

// Moves the pane between its host and a top-level popup over the desktop. The flag is switched
// first because the border colour depends on it.
int CUI_VideoWnd::ToggleFullScreen()
{
    m_bFullScreen = m_bFullScreen ? 0 : 1;
    HWND desktop = GetDesktopWindow();
    HWND host = m_pContainer ? m_pContainer->GetSafeHwndEx() : nullptr;
    if (m_bFullScreen) {
        if (m_pContainer)
            m_pContainer->ShowPagePanes(SW_HIDE);
        ::GetWindowRect(m_hWnd, &m_rcSaved);
        // The saved place is turned from screen into parent coordinates while the pane still has
        // its parent, because a child window is moved in those coordinates on the way back.
        HWND parent = ::GetParent(m_hWnd);
        if (parent)
            MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&m_rcSaved), 2);
        SetWindowLongW(m_hWnd, GWL_STYLE, WS_POPUP | WS_VISIBLE | WS_BORDER);
        ::SetParent(m_hWnd, nullptr);
        RECT full;
        ::GetWindowRect(desktop, &full);
        MoveWindow(&full, TRUE);
        // Needed because the pane was hidden together with the rest of its page.
        ShowWindow(SW_SHOW);
        ::SetFocus(m_hWnd);
    } else {
        // Hidden while style, parent and place change, so the steps in between are not seen.
        ShowWindow(SW_HIDE);
        if (!g_bGridFullScreen && host) {
            SetWindowLongW(m_hWnd, GWL_STYLE, kPaneStyle);
            ::SetParent(m_hWnd, host);
        }
        MoveWindow(&m_rcSaved, TRUE);
        if (m_pContainer)
            m_pContainer->ShowPagePanes(SW_SHOW);
        else
            ShowWindow(SW_SHOW);
    }
    RedrawBorder();
    Repaint();
    return m_bFullScreen;
}

// ---- context menu ----

int CUI_VideoWnd::MenuCallback(void* owner, int data, int value, int checked)
{
    // The sound row holds 3 and 4: a click that checks it sends 3 and opens the sound, and one
    // that clears it sends 4 and closes it. Rows with an icon hold the same id twice, so the check
    // does not matter there.
    CUI_VideoWnd* self = static_cast<CUI_VideoWnd*>(owner);
    // The menu reports a check row's state after the click: a row that showed
    // checked (sound or talk on) is now clear and asks for its second id.
    self->OnMenuCommand(checked ? data : value);
    return 0;
}

LRESULT CUI_VideoWnd::OnRButtonUp(UINT, WPARAM, LPARAM, BOOL&)
{
    // Built anew for each click, so the rows match the channel state of that moment.
    m_menu.Clear();
    m_nMenuItems = 0;
    ChannelState st;
    const bool hasState = CopyChannelState(&st);
    const bool live = hasState && st.bLive;
    const bool starting = hasState && st.bStarting;
    // The sound row can be used when no channel is heard or when this one is, so a second channel
    // cannot be switched on beside the first.
    const bool soundFree = (g_SoundSource.pEntry == nullptr) ||
                           (g_SoundSource.pEntry == m_pEntry && g_SoundSource.nChannel == m_nChannel);
    ProductUtility pu;
    auto icon = [&pu](const wchar_t* name) { return pu.GetPath(ProductUtility::PATH_LAYOUT_IMAGES, name); };
    // Also offered while the channel is starting. The stop then waits in the queue behind the
    // start that is running.
    m_menu.AddIconItem(QuillonLang(L"btn_RealCancel"), icon(L"Quillon\\Button\\Cancel.png").c_str(), MenuCallback, 2, 2,
                       live || starting);
    m_menu.AddItem(QuillonLang(L"btn_RealOpenSound"), MenuCallback, 3, 4, live && soundFree, live && st.nSoundOff == 0);
    m_menu.AddItem(QuillonLang(L"btn_RealStartRecord"), MenuCallback, 6, 7, live, live && st.bRecording);
    m_menu.AddIconItem(QuillonLang(L"btn_RealGetPic"), icon(L"Quillon\\Button\\GetPic.png").c_str(), MenuCallback, 5, 5,
                       live);
    m_menu.AddItem(QuillonLang(L"btn_RealOpenTalk"), MenuCallback, 10, 11, live, live && st.nTalkOff == 0);
    m_menu.AddIconItem(QuillonLang(L"btn_FullScreen"), icon(L"Quillon\\Button\\FullScreen.png").c_str(), MenuCallback,
                       17, 17, !m_bFullScreen);
    m_menu.AddIconItem(QuillonLang(L"btn_EscFullScreen"), icon(L"Quillon\\Button\\EscFullScreen.png").c_str(),
                       MenuCallback, 18, 18, m_bFullScreen || g_bGridFullScreen);
    m_nMenuItems = m_menu.GetItemCount();
    PlaceMenuAtCursor(m_menu, m_nMenuItems);
    RECT rc = {0, 0, 100, 100};
    // In full screen the pane is a window of its own above the container, so the menu belongs to
    // the pane.
    HWND over = m_bFullScreen ? m_hWnd : (m_pContainer ? m_pContainer->GetSafeHwndEx() : m_hWnd);
    m_menu.DoModal2(L"Cons_CommonMenu", over, nullptr, &rc, 0x820B0000, 0);
    // The window may have been destroyed while the menu was open.
    if (m_hWnd)
        ::SetFocus(m_hWnd);
    return 1;
}

void CUI_VideoWnd::OnMenuCommand(int id)
{
    // These ids act on the channel and need a vehicle with a bus; 8 and 9 fall in the range but do
    // nothing. The full-screen ids below work on an empty pane as well.
    if (id >= 2 && id <= 11) {
        VehicleEntry* e = m_pEntry;
        if (!e || !e->pBus)
            return;
        tagBusBasicInfo info = {};
        e->pBus->GetBusBasicInfo(&info);
        // The length is bounded by the array, so a code that fills it without a terminator is not
        // read past its end.
        const std::string code(info.szVideoDeviceCode, strnlen(info.szVideoDeviceCode, sizeof(info.szVideoDeviceCode)));
        const std::string plate(info.szBusBrand, strnlen(info.szBusBrand, sizeof(info.szBusBrand)));
        switch (id) {
        case 2: StopMonitor(code, m_nChannel); break;
        case 3: SetSound(code, m_nChannel, 0); break;
        case 4: SetSound(code, m_nChannel, 1); break;
        case 5: Snapshot(code, m_nChannel, plate); break;
        case 6: StartRecord(code, m_nChannel); break;
        case 7: StopRecord(code, m_nChannel); break;
        case 10: SetTalk(code, m_nChannel, 0); break;
        case 11: SetTalk(code, m_nChannel, 1); break;
        default: break;
        }
        return;
    }
    // The state is tested again, so an id that does not fit the current view does not toggle it
    // the wrong way. Leaving follows the same order as the Escape key.
    if (id == 17 && !m_bFullScreen)
        ToggleFullScreen();
    else if (id == 18) {
        if (m_bFullScreen)
            ToggleFullScreen();
        else if (g_bGridFullScreen && m_pContainer)
            m_pContainer->ToggleFullScreen();
    }
}
