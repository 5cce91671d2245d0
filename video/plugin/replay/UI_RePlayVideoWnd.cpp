/*
 * Runs one playback pane, for recordings on remote devices or for local media files, and keeps
 * slow channel calls off the UI thread. DoCommand and Seek choose a handler by the pane's kind;
 * the handler copies what it needs, Queue posts a job to the worker, and the job sends its outcome
 * back through Link::Ui to update the pane and its toolbar. The m_alive flag lets outcomes that
 * arrive after the pane is gone be dropped, and m_nPositionMoves lets outdated slider readings be
 * dropped. Commands need the window and its worker, so they are queued only between OnCreate and
 * OnDestroy. The window part paints the idle picture, switches full screen and offers the sound
 * menu.
 */
#include "replay/UI_RePlayVideoWnd.h"
#include <gdiplus.h>

#include <cstdio>
#include <vector>

#include "BaseVideoDevice.h"
#include "DeviceManager.h"
#include "LogWriter.h"
#include "panelbus/UiDispatch.h"
#include "replay/UI_PopListWnd.h"
#include "replay/PlaybackLists.h"
#include "window/PluginUi.h"
#include "module/QuillonModule.h"
#include "UI_MessageBox.h"
#include "replay/UI_ReplayToolBar.h"
#include "live/UI_RightUIContainer.h"

namespace {

// ToggleFullScreen puts this style back when the pane returns from full screen to its parent.
const DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// The channel a playing pane plays on, as the manager holds it: never made
// (or logged in) here, on the UI thread.
CBaseVideoChannel* PlayingChannel(const std::string& code, int channel)
{
    CBaseVideoDevice* dev = GetDeviceManager().FindDevice(code);
    // Null means that the device or the channel is not held; OnMenuCommand then acts as if the
    // sound call had failed.
    return dev ? dev->FindChannel(channel) : nullptr;
}

// The record's own plate comes first; the device's plate stands in when the record has none, and
// the text stays empty if the device is not found either.
std::wstring PlateOf(const tagRecordFileInfo* rec)
{
    // The length is bounded by the array, so a plate that fills the whole field without a
    // terminating zero is not read past its end.
    std::string plate(rec->szPlate, strnlen(rec->szPlate, sizeof(rec->szPlate)));
    if (plate.empty()) {
        if (CBaseVideoDevice* dev = GetDeviceManager().FindDevice(rec->szDeviceCode))
            plate = dev->GetPlate();
    }
    return AnsiToWideText(plate);
}

}  // namespace

// The pane starts idle, with no channel and no worker; OnCreate starts the worker. m_alive is a
// shared flag rather than a plain member, because callbacks still on their way have to read it
// after the pane itself is gone.
CUI_RePlayVideoWnd::CUI_RePlayVideoWnd(CUI_RightUIContainer* owner, int kind)
    : m_pOwner(owner), m_hSavedParent(nullptr), m_nKind(kind), m_nChannel(-1), m_bSound(0), m_bIdle(1), m_nPositionMoves(0),
      m_bFullScreen(0), m_rcSaved(), m_bSizeChanged(0), m_hIdleBitmap(nullptr), m_gdiplusToken(ModuleGdiplusToken()),
      m_alive(std::make_shared<bool>(true))
{
}

// The flag is cleared first, so that outcomes still waiting to run leave the pane alone while it
// is taken down.
CUI_RePlayVideoWnd::~CUI_RePlayVideoWnd()
{
    *m_alive = false;
    if (m_hWnd)
        DestroyWindow();
    // OnDestroy has normally quit and dropped the worker by now; this covers one that is still
    // held.
    if (m_worker)
        m_worker->Quit();
    if (m_hIdleBitmap)
        DeleteObject(m_hIdleBitmap);
}

// Forgets what the pane was playing. The empty file name also stops AskProgress from taking an
// ended record for this pane's own, and m_bIdle keeps the sound menu closed. Nothing is repainted
// here: callers that want that invalidate the window themselves.
void CUI_RePlayVideoWnd::ResetPane()
{
    m_strDeviceCode.clear();
    m_strPlayFile.clear();
    m_nChannel = -1;
    m_bSound = 0;
    m_bIdle = 1;
}

XWnd* CUI_RePlayVideoWnd::BoxOwner() { return BoxOwnerOf(m_pOwner); }

void CUI_RePlayVideoWnd::ShowBox(const wchar_t* key)
{
    ShowBoxAfterDelivery(BoxOwner(), QuillonLang(key), QuillonLang(L"Msg_Box_Hint"), MSGBOX_MODE_OK, m_alive);
}

void CUI_RePlayVideoWnd::Refresh()
{
    if (!m_hWnd)
        return;
    ::UpdateWindow(m_hWnd);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// ---- commands ----
//
// Each command reads what it needs on the UI thread, by value, and queues
// the platform's calls on the pane's worker. Records are named by device
// code, channel and file name, never by pointer: the remote list frees the
// records a new query retires while a job may still run. The worker reads a
// record's state through its channel, under the channel's record lock.

namespace {

// A copy of a record's data that a job can own. Code, channel and name identify the record, the
// size goes with the play and download calls, and the begin time and duration place the slider. A
// channel of -1 means none was given.
struct RecordKey
{
    std::string code;
    int channel = -1;
    std::string name;
    int size = 0;
    int64_t begin = 0;
    int64_t end = 0;
    int64_t duration = 0;
};

RecordKey KeyOf(const tagRecordFileInfo& r)
{
    RecordKey k;
    // The fixed arrays are read up to their size at most, so a code or name without a terminating
    // zero still ends at the field's end.
    k.code.assign(r.szDeviceCode, strnlen(r.szDeviceCode, sizeof(r.szDeviceCode)));
    k.channel = r.nChannel;
    k.name.assign(r.szFileName, strnlen(r.szFileName, sizeof(r.szFileName)));
    // The low 32 bits of the size are kept as a bit pattern, so 3,000,000,000 bytes is held as
    // -1,294,967,296 and is handed on in that form.
    k.size = (int)(uint32_t)r.nFileSize;
    k.begin = r.tBegin;
    k.end = r.tEnd;
    k.duration = r.nDuration;
    return k;
}

// Size and times do not count: two copies of one record taken at different moments still match.
bool Same(const RecordKey& a, const RecordKey& b)
{
    return a.channel == b.channel && a.name == b.name && a.code == b.code;
}

// Places in the shown list, counted from its current record.
enum Which { LISTED_CURRENT, LISTED_PREVIOUS, LISTED_NEXT };

// The shown list's record of that place, copied under the list's lock.
bool Listed(Which which, RecordKey* out)
{
    CurrentRecordListLock hold;
    tagRecordFileInfo* r = which == LISTED_CURRENT    ? CurrentRecordList::Current()
                           : which == LISTED_PREVIOUS ? CurrentRecordList::Previous()
                                                      : CurrentRecordList::Next();
    // When the place holds no record, out is left untouched and the result is false, so callers
    // test the result before they use the key.
    if (r)
        *out = KeyOf(*r);
    return r != nullptr;
}

// PlayFile walks this copy instead of the list itself, so the list's lock is not held during the
// channel calls that stop playback. Null entries are left out.
std::vector<RecordKey> AllListed()
{
    std::vector<RecordKey> keys;
    CurrentRecordListLock hold;
    if (std::vector<tagRecordFileInfo*>* list = CurrentRecordList::Get()) {
        for (tagRecordFileInfo* r : *list)
            if (r)
                keys.push_back(KeyOf(*r));
    }
    return keys;
}

// Worker: the record's channel held for the calls (made, and the device
// logged in, when create).
ChannelUse Use(const RecordKey& k, bool create)
{
    return GetDeviceManager().UseChannel(k.code, "", k.channel, create);
}

// Needs a channel that is not null. A record the channel does not know counts as RECORD_PLAY_NONE,
// and speed then keeps the value the caller put in it.
int PlayState(CBaseVideoChannel* ch, const std::string& name, int* speed = nullptr)
{
    RecordGuard hold(ch);
    tagRecordFileInfo* r = ch->FindRecordByName(name);
    if (r && speed)
        *speed = r->nSpeedLevel;
    return r ? r->nPlayState : RECORD_PLAY_NONE;
}

// Worker: a media file's channel, as its name gives it (fallback without one).
ChannelUse UseMedia(const std::string& name, int fallback)
{
    // Stays negative when the name gives no channel, and fallback is used then. A name that gives
    // channel 3 plays on 3 whatever the fallback is.
    int channel = -1;
    // An empty ChannelUse tests as false, which is how callers learn that no device could be had.
    if (!GetDeviceManager().GetOrCreateDevice(name, "", &channel))
        return ChannelUse();
    return GetDeviceManager().UseChannel(name, "", channel >= 0 ? channel : fallback, true);
}

// Worker: starts k in the pane's window; the outcome goes to the pane.
bool StartRemote(const CUI_RePlayVideoWnd::Link& link, CBaseVideoChannel* ch, const RecordKey& k, bool showStart,
                 std::function<void(bool, int)> started)
{
    // The window is set before the play call, so the channel already has its target when playback
    // starts.
    ch->m_hPlayWnd = link.hwnd;
    const bool ok = ch->PlayBackByFile(k.name, k.size);
    // Remains -1 when the start fails or the channel does not know the record.
    int speed = -1;
    if (ok)
        PlayState(ch, k.name, &speed);
    // Called on success and on failure, and before this function returns. That is why the callers'
    // lambdas may hold the link by reference, while the callbacks they hand to Ui run later and
    // take their values by copy.
    started(ok, speed);
    return ok;
}

// Worker: stops local file name (its device goes with it).
bool StopMedia(const std::string& name)
{
    ChannelUse ch = UseMedia(name, 0);
    const bool ok = ch && ch->StopLocalFile();
    // Let go first: the device's release waits for its channels' users.
    ch.Release();
    GetDeviceManager().ReleaseMediaDevice(name);
    // The result is the player's stop alone. PlayLocalNeighbour clears the old file's playing mark
    // only when it is true.
    return ok;
}

}  // namespace

// Brings a job's outcome to the pane on the UI thread. The pane pointer and the flag are copied
// out, so the callback does not depend on this Link still being there when it runs.
void CUI_RePlayVideoWnd::Link::Ui(std::function<void(CUI_RePlayVideoWnd*)> fn) const
{
    CUI_RePlayVideoWnd* p = pane;
    std::shared_ptr<bool> a = alive;
    auto run = [p, a, fn]() {
        if (*a)
            fn(p);
    };
    if (worker)
        worker->Deliver(run);
    else
        PostToUiThread(run);
}

// Returns false, with nothing queued, when the pane has no window or no worker. The kinds are
// bits, so one mask picks those that move the position; control, snapshot, download and progress
// jobs leave the counter alone. It is raised when the job is queued, not when it runs, so a
// reading is outdated from the user's action on.
bool CUI_RePlayVideoWnd::Queue(CPlaybackWorker::Kind kind, std::function<void(const Link&)> job)
{
    if (!m_hWnd || !m_worker)
        return false;
    // A position read already under way when the position is moved reads
    // the position before: its result must not move the slider back.
    if (kind & (CPlaybackWorker::JOB_PLAY | CPlaybackWorker::JOB_STOP | CPlaybackWorker::JOB_STEP |
                CPlaybackWorker::JOB_SEEK))
        ++m_nPositionMoves;
    // The job gets the window handle and the flag by value and does not have to read the pane's
    // members from the worker thread.
    Link link{m_worker.get(), this, m_alive, m_hWnd};
    m_worker->Post(kind, [link, job]() { job(link); });
    return true;
}

// moves is the counter as it was when the reading was asked for. If that was 7 and a seek has
// since raised it to 8, the reading for 7 is dropped.
bool CUI_RePlayVideoWnd::ShowsPositionOf(unsigned moves) const
{
    return moves == m_nPositionMoves;
}

// arg depends on the code: a record or entry pointer for play, a level for speed. A true result
// does not mean that playback succeeded, since the outcome arrives later through Link::Ui. Codes
// of the other pane kind, or unknown ones, give false.
bool CUI_RePlayVideoWnd::DoCommand(int code, INT_PTR arg)
{
    if (m_nKind == PLAYBACK_PANE_REMOTE) {
        switch (code) {
        case REPLAY_CMD_PLAY_FILE: return PlayFile(reinterpret_cast<tagRecordFileInfo*>(arg));
        case REPLAY_CMD_STOP: return StopRemote();
        // These three share a handler because each depends on the state of the current record,
        // which is read on the worker.
        case REPLAY_CMD_SPEED:
        case REPLAY_CMD_PAUSE:
        case REPLAY_CMD_RESUME: return RemoteControl(code, (int)arg);
        case REPLAY_CMD_PREV_FILE: return PlayNeighbour(false);
        case REPLAY_CMD_NEXT_FILE: return PlayNeighbour(true);
        case REPLAY_CMD_SNAPSHOT: return RemoteSnapshot();
        default: return false;
        }
    }
    if (m_nKind == PLAYBACK_PANE_LOCAL) {
        switch (code) {
        case LOCAL_CMD_PLAY: return PlayLocal(reinterpret_cast<LocalMediaEntry*>(arg));
        case LOCAL_CMD_STOP: return StopLocal();
        case LOCAL_CMD_SPEED: return LocalSpeed((int)arg);
        case LOCAL_CMD_PAUSE: return LocalPause(true);
        case LOCAL_CMD_RESUME: return LocalPause(false);
        case LOCAL_CMD_PREV: return PlayLocalNeighbour(false);
        case LOCAL_CMD_NEXT: return PlayLocalNeighbour(true);
        case LOCAL_CMD_SNAPSHOT: return LocalSnapshot();
        default: return false;
        }
    }
    return false;
}

// The UI side of a remote start. On failure the pane's fields keep what they held and a box is
// shown; on success they name the new record, which AskProgress later needs to recognise its end.
void CUI_RePlayVideoWnd::OnRemoteStarted(bool ok, const std::string& code, int channel, const std::string& file,
                                         int64_t begin, int speed, bool showStart)
{
    if (!ok) {
        ShowBox(L"Msg_Box_10");
    } else {
        m_strDeviceCode = code;
        m_nChannel = channel;
        m_strPlayFile = file;
        // A new playback counts as silent, so the menu offers to open the sound.
        m_bSound = 0;
        m_bIdle = 0;
        // No toolbar is touched when showStart is false, as after a step to a neighbour, or when
        // the pane has no owner.
        if (CUI_ReplayToolBar* bar = showStart && m_pOwner ? m_pOwner->GetReplayToolBar() : nullptr) {
            const int pos = SecondOfDay(begin);
            // A record that begins at second 3600 of the day puts the slider at 3600; one that
            // begins at second 0 leaves it where the user last had it.
            bar->ShowStarted(pos < 1 ? bar->m_nLastUserPos : pos, speed);
        }
    }
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CUI_RePlayVideoWnd::RefreshRemoteSpeed()
{
    if (CUI_ReplayToolBar* bar = m_pOwner ? m_pOwner->GetReplayToolBar() : nullptr)
        bar->RefreshSpeed();
}

bool CUI_RePlayVideoWnd::PlayFile(tagRecordFileInfo* rec)
{
    // Whatever else plays stops first; playing the playing record stops it.
    const bool has = rec != nullptr;
    // The record is read here, before queueing, because the pointer may no longer be valid when
    // the job runs. With a null rec the job just stops what plays.
    const RecordKey target = has ? KeyOf(ReadRecord(rec)) : RecordKey();
    return Queue(CPlaybackWorker::JOB_PLAY, [has, target](const Link& link) {
        bool reset = false;
        for (const RecordKey& k : AllListed()) {
            if (has && Same(k, target))
                continue;
            // The channel is not made for this: one that the manager does not hold has no playback
            // to stop.
            ChannelUse ch = Use(k, false);
            if (ch && PlayState(ch.get(), k.name) == RECORD_PLAY_PLAYING && ch->StopPlayBack())
                reset = true;
        }
        // Sent ahead of the start's own outcome. In the other order the reset would wipe the names
        // that OnRemoteStarted has just stored.
        if (reset)
            link.Ui([](CUI_RePlayVideoWnd* p) { p->ResetPane(); });
        if (!has)
            return;
        ChannelUse ch = Use(target, true);
        if (!ch)
            return;
        // This is the toggle: playing the record that already plays ends it and the job stops
        // here. A paused record does not match and goes on to a fresh start.
        if (PlayState(ch.get(), target.name) == RECORD_PLAY_PLAYING) {
            const bool stopped = ch->StopPlayBack();
            link.Ui([stopped](CUI_RePlayVideoWnd* p) {
                if (stopped)
                    p->ResetPane();
                if (p->m_hWnd)
                    ::InvalidateRect(p->m_hWnd, nullptr, TRUE);
            });
            return;
        }
        StartRemote(link, ch.get(), target, true, [&link, target](bool ok, int speed) {
            link.Ui([ok, speed, target](CUI_RePlayVideoWnd* p) {
                p->OnRemoteStarted(ok, target.code, target.channel, target.name, target.begin, speed, true);
            });
        });
    });
}

bool CUI_RePlayVideoWnd::StopRemote()
{
    // What plays when the stop's turn comes: a play queued before it has
    // been dropped, or has started by then.
    return Queue(CPlaybackWorker::JOB_STOP, [](const Link& link) {
        RecordKey cur;
        if (!Listed(LISTED_CURRENT, &cur))
            return;
        ChannelUse ch = Use(cur, true);
        if (!ch)
            return;
        const bool stopped = ch->StopPlayBack();
        // The pane forgets its record only if the stop succeeded, but the toolbar goes to its
        // stopped look either way, at the position the user last chose.
        link.Ui([stopped](CUI_RePlayVideoWnd* p) {
            if (stopped)
                p->ResetPane();
            p->Refresh();
            if (CUI_ReplayToolBar* bar = p->m_pOwner ? p->m_pOwner->GetReplayToolBar() : nullptr)
                bar->ShowStopped(bar->m_nLastUserPos);
        });
    });
    return true;
}

// The return value is true even if nothing could be queued or the command did not fit the record's
// state.
bool CUI_RePlayVideoWnd::RemoteControl(int code, int level)
{
    Queue(CPlaybackWorker::JOB_CONTROL, [code, level](const Link& link) {
        RecordKey cur;
        if (!Listed(LISTED_CURRENT, &cur))
            return;
        ChannelUse ch = Use(cur, true);
        if (!ch)
            return;
        // The state is read when the job's turn comes, not at the click, so a command queued
        // behind other jobs is judged by what they left. Speed and pause need a playing record and
        // resume a paused one; another pairing, such as resume while playing, ends the job without
        // touching the toolbar.
        const int state = PlayState(ch.get(), cur.name);
        if (code == REPLAY_CMD_SPEED && state == RECORD_PLAY_PLAYING)
            ch->SetPlaySpeed(level);
        else if (code == REPLAY_CMD_PAUSE && state == RECORD_PLAY_PLAYING)
            ch->Pause();
        else if (code == REPLAY_CMD_RESUME && state == RECORD_PLAY_PAUSED)
            ch->Resume();
        else
            return;
        link.Ui([](CUI_RePlayVideoWnd* p) { p->RefreshRemoteSpeed(); });
    });
    return true;
}

bool CUI_RePlayVideoWnd::PlayNeighbour(bool next)
{
    Queue(CPlaybackWorker::JOB_STEP, [next](const Link& link) {
        RecordKey neighbour, cur;
        // The neighbour is looked up before the stop, while the current record it is counted from
        // is still in place.
        const bool hasNeighbour = Listed(next ? LISTED_NEXT : LISTED_PREVIOUS, &neighbour);
        if (Listed(LISTED_CURRENT, &cur)) {
            // This channel use ends with the block, so the current record's channel is let go
            // before the neighbour's is taken.
            ChannelUse ch = Use(cur, true);
            if (ch && ch->StopPlayBack())
                link.Ui([](CUI_RePlayVideoWnd* p) { p->ResetPane(); });
        }
        // At either end of the list the current record has been stopped and nothing new starts.
        if (!hasNeighbour)
            return;
        ChannelUse ch = Use(neighbour, true);
        if (!ch)
            return;
        // The slider and the speed are the toolbar's to show.
        StartRemote(link, ch.get(), neighbour, false, [&link, neighbour](bool ok, int speed) {
            link.Ui([ok, speed, neighbour](CUI_RePlayVideoWnd* p) {
                p->OnRemoteStarted(ok, neighbour.code, neighbour.channel, neighbour.name, neighbour.begin, speed,
                                   false);
                // The start was reported without showStart, which skips the toolbar, so the speed
                // is refreshed separately.
                p->RefreshRemoteSpeed();
            });
        });
    });
    return true;
}

// target is a LocalMediaEntry in a local pane and a tagRecordFileInfo otherwise, so the caller has
// to pass the pointer that suits the pane's kind. A null target gives false and queues nothing.
bool CUI_RePlayVideoWnd::Seek(INT_PTR target, float pos)
{
    if (m_nKind == PLAYBACK_PANE_LOCAL) {
        LocalMediaEntry* e = reinterpret_cast<LocalMediaEntry*>(target);
        if (!e)
            return false;
        // The name is copied out because the entry belongs to a map that can be refilled before
        // the job runs.
        const std::string name = e->strName;
        // Each newer position drops the one still queued.
        return Queue(CPlaybackWorker::JOB_SEEK, [name, pos](const Link&) {
            ChannelUse ch = UseMedia(name, 0);
            if (ch)
                ch->SetPlayPos(pos);
        });
    }
    tagRecordFileInfo* rec = reinterpret_cast<tagRecordFileInfo*>(target);
    if (!rec)
        return false;
    // A remote seek does not move a running playback: it starts the record again and then sets the
    // position.
    const RecordKey k = KeyOf(ReadRecord(rec));
    return Queue(CPlaybackWorker::JOB_SEEK, [k, pos](const Link& link) {
        ChannelUse ch = Use(k, true);
        if (!ch)
            return;
        // The stop queued before this one has ended what played.
        if (PlayState(ch.get(), k.name) == RECORD_PLAY_PLAYING)
            ch->StopPlayBack();
        const bool ok = StartRemote(link, ch.get(), k, true, [&link, k](bool ok, int speed) {
            link.Ui([ok, speed, k](CUI_RePlayVideoWnd* p) {
                p->OnRemoteStarted(ok, k.code, k.channel, k.name, k.begin, speed, true);
            });
        });
        // The position needs a started playback to act on, so it is skipped after a failed start.
        if (ok)
            ch->SetPlayPos(pos);
    });
}

// Asks for the slider's position and also notices when a file or record has ended. The reading
// arrives later through ShowPosition; false means that the pane has no window or worker to ask
// with.
bool CUI_RePlayVideoWnd::AskProgress()
{
    if (!m_hWnd || !m_worker)
        return false;
    if (m_nKind == PLAYBACK_PANE_LOCAL) {
        LocalMediaEntry* e = FindPlayingLocalFile();
        if (!e) {
            if (CUI_LocalPlayToolBar* bar = m_pOwner ? m_pOwner->GetLocalToolBar() : nullptr)
                bar->ShowPosition(0);
            return true;
        }
        const std::string name = e->strName;
        // Taken before the job is queued. A progress job does not raise the counter itself, so a
        // difference later means that another command came in between.
        const unsigned moves = m_nPositionMoves;
        Queue(CPlaybackWorker::JOB_PROGRESS, [name, moves](const Link& link) {
            ChannelUse ch = UseMedia(name, 0);
            float pos = 0;
            // The local slider counts in thousandths: a position of 0.25 becomes 250. A value of
            // -1 means that no position could be read.
            const int value = ch && ch->GetPlayPos(&pos) ? (int)(pos * 1000) : -1;
            const bool ended = value >= 0 && pos >= 1.0f;
            link.Ui([value, ended, name, moves](CUI_RePlayVideoWnd* p) {
                if (!p->ShowsPositionOf(moves))
                    return;
                CUI_LocalPlayToolBar* bar = p->m_pOwner ? p->m_pOwner->GetLocalToolBar() : nullptr;
                if (bar)
                    bar->ShowPosition(value);
                // Looked up again, because the user may have stopped the file or begun another
                // since the reading was taken. Without the name check, the end of one file would
                // stop the next.
                LocalMediaEntry* playing = FindPlayingLocalFile();
                if (!ended || !playing || playing->strName != name)
                    return;
                // At its end the file stops and the local list moves on.
                p->DoCommand(LOCAL_CMD_STOP, 0);
                if (p->m_pOwner)
                    p->m_pOwner->OnPanelMsg(PANEL_MSG_LOCAL_LIST_NAV, LOCAL_CMD_STOP, 0);
            });
        });
        return true;
    }
    // The record this pane started still counts until its end is handled
    // (a driver marks it stopped when the platform reports the data's end).
    const bool idle = m_bIdle != 0;
    // The job looks for the pane's record with these copies, since the members belong to the UI
    // thread.
    const std::string code = m_strDeviceCode, file = m_strPlayFile;
    const int channel = m_nChannel;
    const unsigned moves = m_nPositionMoves;
    Queue(CPlaybackWorker::JOB_PROGRESS, [idle, code, file, channel, moves](const Link& link) {
        RecordKey rec, after;
        bool hasAfter = false;
        // A current record is the plain case. Without one, the job looks for the record this pane
        // started and takes it as ended if it is marked stopped with its position at 1.0 or more.
        if (Listed(LISTED_CURRENT, &rec)) {
            hasAfter = Listed(LISTED_NEXT, &after);
        } else {
            bool found = false;
            // An idle pane or an empty file name skips the search. The name is cleared once an end
            // is handled, so the same end does not start the next record twice.
            if (!idle && !file.empty()) {
                // Held across the search and both copies, so the ended record and the one after it
                // come from the same state of the list.
                CurrentRecordListLock hold;
                std::vector<tagRecordFileInfo*>* list = CurrentRecordList::Get();
                for (size_t i = 0; list && i < list->size() && !found; ++i) {
                    tagRecordFileInfo* r = (*list)[i];
                    if (r && r->nPlayState == RECORD_PLAY_NONE && r->fPlayPos >= 1.0f && r->nChannel == channel &&
                        file == r->szFileName && code == r->szDeviceCode) {
                        found = true;
                        rec = KeyOf(*r);
                        // The next record is the one after it in the list. In a list of five, an
                        // end at index 3 goes on with index 4, and an end at index 4 has nothing
                        // to follow.
                        hasAfter = i + 1 < list->size() && (*list)[i + 1];
                        if (hasAfter)
                            after = KeyOf(*(*list)[i + 1]);
                    }
                }
            }
            // Nothing plays and nothing has just ended, so the slider goes back to 0.
            if (!found) {
                link.Ui([](CUI_RePlayVideoWnd* p) {
                    if (CUI_ReplayToolBar* bar = p->m_pOwner ? p->m_pOwner->GetReplayToolBar() : nullptr)
                        bar->ShowPosition(0);
                });
                return;
            }
        }
        // The sliders ask every second: the device is taken as the manager
        // already holds it, never logged in again here.
        ChannelUse ch = Use(rec, false);
        float pos = 0;
        int value = -1;
        if (ch && ch->GetPlayPos(&pos)) {
            // The remote slider counts in seconds of the day. A record that begins at second 3600
            // and lasts 600 seconds shows 3900 at position 0.5.
            value = SecondOfDay(rec.begin) + (int)(rec.duration * pos);
            if (pos >= 1.0f) {
                // Ended: go on with the next recording of the list, if any.
                link.Ui([](CUI_RePlayVideoWnd* p) { p->m_strPlayFile.clear(); });
                // The clearing of the file name was sent before the next start, whose outcome
                // stores the new name; in the other order the new name would be lost.
                ch->StopPlayBack();
                // Let go before the next record's channel is taken, which may be the same one.
                ch.Release();
                if (hasAfter) {
                    ChannelUse next = Use(after, true);
                    const bool ok = next && StartRemote(link, next.get(), after, true, [&link, after](bool ok, int speed) {
                        link.Ui([ok, speed, after](CUI_RePlayVideoWnd* p) {
                            p->OnRemoteStarted(ok, after.code, after.channel, after.name, after.begin, speed, true);
                        });
                    });
                    // When the next record cannot start, -1 goes to the slider instead of the
                    // ended record's time.
                    if (!ok)
                        value = -1;
                }
            }
        }
        link.Ui([value, moves](CUI_RePlayVideoWnd* p) {
            if (!p->ShowsPositionOf(moves))
                return;
            if (CUI_ReplayToolBar* bar = p->m_pOwner ? p->m_pOwner->GetReplayToolBar() : nullptr)
                bar->ShowPosition(value);
        });
    });
    return true;
}

// On success the box's text is the picture's path and info is part of the caption. On failure info
// opens the text and the caption is the usual hint.
void CUI_RePlayVideoWnd::ShowSnapshot(bool ok, const std::string& path, const std::wstring& info)
{
    if (ok) {
        const std::wstring caption = info + QuillonLang(L"ScreenShotSuccess");
        ShowBoxAfterDelivery(BoxOwner(), AnsiToWideText(path), caption.c_str(), MSGBOX_MODE_OK, m_alive);
    } else {
        const std::wstring text = info + QuillonLang(L"ScreenShotFailed");
        ShowBoxAfterDelivery(BoxOwner(), text, QuillonLang(L"Msg_Box_Hint"), MSGBOX_MODE_OK, m_alive);
    }
}

bool CUI_RePlayVideoWnd::RemoteSnapshot()
{
    tagRecordFileInfo* cur = CurrentRecordList::Current();
    if (!cur) {
        ShowSnapshot(false, std::string(), QuillonLang(L"Msg_Box_11"));
        return true;
    }
    wchar_t buf[256];
    // The channel is padded to two digits, so channel 3 reads 03.
    swprintf(buf, 256, L"%ls  %ls%02d %ls ", PlateOf(cur).c_str(), QuillonLang(L"Channel"), cur->nChannel,
             QuillonLang(L"RemoteFile"));
    // Copied out of the local buffer, which is gone by the time the job and its callback use the
    // text.
    const std::wstring info = buf;
    const RecordKey k = KeyOf(ReadRecord(cur));
    Queue(CPlaybackWorker::JOB_SNAPSHOT, [k, info](const Link& link) {
        ChannelUse ch = Use(k, true);
        std::string path;
        const bool ok = ch && ch->CapturePicture(2, 2, &path);
        link.Ui([ok, path, info](CUI_RePlayVideoWnd* p) { p->ShowSnapshot(ok, path, info); });
    });
    return true;
}

// Stops the downloads named in stopFirst, then starts or stops the one for rec. A null rec means
// that the stops are the whole job.
void CUI_RePlayVideoWnd::Download(const tagRecordFileInfo* rec, bool start, const std::vector<std::string>& stopFirst)
{
    // The records whose downloads stop first, by device code and channel.
    std::vector<RecordKey> stops;
    for (const std::string& s : stopFirst) {
        RecordKey k;
        // The entries have the form code|channel. The last bar is the one that counts, so a code
        // may contain bars itself: "A|B|3" gives code "A|B" and channel 3. Without a bar the whole
        // text is the code and the channel is -1.
        const size_t bar = s.rfind('|');
        k.code = s.substr(0, bar);
        k.channel = bar == std::string::npos ? -1 : atoi(s.c_str() + bar + 1);
        stops.push_back(k);
    }
    const bool has = rec != nullptr;
    const RecordKey k = has ? KeyOf(ReadRecord(rec)) : RecordKey();
    Queue(CPlaybackWorker::JOB_DOWNLOAD, [stops, has, k, start](const Link& link) {
        for (const RecordKey& s : stops) {
            ChannelUse ch = Use(s, true);
            if (ch)
                ch->StopDownload();
        }
        if (!has)
            return;
        ChannelUse ch = Use(k, true);
        if (!ch)
            return;
        if (!start) {
            ch->StopDownload();
            return;
        }
        // A failed start is the one outcome reported here. The box belongs to the remote list when
        // there is one, and otherwise to the pane's usual box owner.
        if (!ch->DownloadByFile(k.name, k.size))
            link.Ui([](CUI_RePlayVideoWnd* p) {
                CUI_PopListWnd* list = p->m_pOwner ? p->m_pOwner->RemoteList() : nullptr;
                ShowBoxAfterDelivery(list ? static_cast<XWnd*>(list) : p->BoxOwner(), QuillonLang(L"Msg_Box_19"),
                                     QuillonLang(L"Msg_Box_Hint"), MSGBOX_MODE_OK, p->m_alive);
            });
    });
}

bool CUI_RePlayVideoWnd::PlayLocal(LocalMediaEntry* e)
{
    if (!e)
        return false;
    // The pane takes one file at a time: the one playing stops first.
    if (LocalMediaEntry* playing = FindPlayingLocalFile()) {
        // The same file is not stopped first: its play call is simply queued again.
        if (playing != e)
            StopLocal();
    }
    const std::string name = e->strName, path = e->strPath;
    return Queue(CPlaybackWorker::JOB_PLAY, [name, path](const Link& link) {
        ChannelUse ch = UseMedia(name, 400);
        if (!ch)
            return;
        ch->m_hPlayWnd = link.hwnd;
        const bool ok = ch->PlayLocalFile(path);
        // Released before the device for the same reason as in StopMedia: the device's release
        // waits for the users of its channels, and this job would be one of them.
        ch.Release();
        // A start that failed must not leave its device behind in the manager.
        if (!ok)
            GetDeviceManager().ReleaseMediaDevice(name);
        link.Ui([ok, name](CUI_RePlayVideoWnd* p) { p->OnLocalStarted(ok, name, true); });
    });
}

// Marks the file as playing once the worker reports a start. The entry is found by name, because
// the pointer the play command was given may be out of date by now.
void CUI_RePlayVideoWnd::OnLocalStarted(bool ok, const std::string& name, bool showStart)
{
    if (!ok) {
        ShowBox(L"Msg_Box_12");
        return;
    }
    // The map's entry, when a refill has not replaced it meanwhile.
    LocalMediaMap& map = GetLocalMediaMap();
    auto it = map.find(name);
    if (it != map.end() && it->second) {
        it->second->bPlaying = 1;
        it->second->bPaused = 0;
        // Level 1 is where LocalSpeed's walk from 1 to 5 begins.
        it->second->nSpeedLevel = 1;
    }
    if (showStart) {
        if (CUI_LocalPlayToolBar* bar = m_pOwner ? m_pOwner->GetLocalToolBar() : nullptr)
            bar->ShowStarted(0, 1);
        m_bIdle = 0;
    }
}

bool CUI_RePlayVideoWnd::StopLocal()
{
    // The pane shows the stop at once (its result is not looked at); the
    // player's stop runs on the worker.
    LocalMediaEntry* e = FindPlayingLocalFile();
    if (!e) {
        // A start still queued is dropped.
        Queue(CPlaybackWorker::JOB_STOP, [](const Link&) {});
        return true;
    }
    const std::string name = e->strName;
    e->bPlaying = 0;
    Refresh();
    if (CUI_LocalPlayToolBar* bar = m_pOwner ? m_pOwner->GetLocalToolBar() : nullptr)
        bar->ShowStopped(0);
    m_bIdle = 1;
    Queue(CPlaybackWorker::JOB_STOP, [name](const Link&) { StopMedia(name); });
    return true;
}

// A level above 0 is a target to be reached in single steps, and 0 asks for the next step of the
// fast forward cycle. With no file playing there is nothing to do, and that still counts as
// handled.
bool CUI_RePlayVideoWnd::LocalSpeed(int level)
{
    LocalMediaEntry* e = FindPlayingLocalFile();
    if (!e)
        return true;
    const std::string name = e->strName;
    const int from = e->nSpeedLevel;
    Queue(CPlaybackWorker::JOB_CONTROL, [name, from, level](const Link& link) {
        ChannelUse ch = UseMedia(name, 0);
        if (!ch)
            return;
        // Counts the level reached, starting from the one the entry had when the command was
        // given.
        int n = from;
        if (level > 0 && n < level) {
            // The number of calls is fixed before the loop, because n changes inside it. From 1 to
            // 3 makes two calls; if one of them fails, n ends at 2, and that is the level shown.
            const int calls = level - n;
            for (int i = 0; i < calls; ++i)
                n += ch->SetPlaySpeed(level) ? 1 : 0;
        } else if (level > 0 && n > level) {
            // The same walk downwards: from 4 to 2 makes two slower calls, and each one that
            // succeeds takes 1 off n.
            const int calls = n - level;
            for (int i = 0; i < calls; ++i)
                n -= ch->PlaySlow(level) ? 1 : 0;
        } else if (level == 0) {
            // Fast forward walks 1 to 5, then back to 1.
            if (n > 4) {
                // From level 5, four slower calls lead back to 1. From level 2, the other branch
                // makes one faster call and gives 3.
                for (int i = 0; i < 4; ++i)
                    ch->PlaySlow(level);
                n -= 4;
            } else if (ch->SetPlaySpeed(level)) {
                n += 1;
            }
        }
        link.Ui([name, n](CUI_RePlayVideoWnd* p) {
            LocalMediaEntry* playing = FindPlayingLocalFile();
            // The level is written only if the same file still plays; otherwise it would end up on
            // another file's entry.
            if (!playing || playing->strName != name)
                return;
            playing->nSpeedLevel = n;
            if (CUI_LocalPlayToolBar* bar = p->m_pOwner ? p->m_pOwner->GetLocalToolBar() : nullptr)
                bar->ShowSpeed(n);
        });
    });
    return true;
}

bool CUI_RePlayVideoWnd::LocalPause(bool pause)
{
    LocalMediaEntry* e = FindPlayingLocalFile();
    if (!e)
        return true;
    const std::string name = e->strName;
    // The flag flips at once on the UI thread, so a second pause in a row finds it set and queues
    // nothing.
    if (pause && !e->bPaused)
        e->bPaused = 1;
    else if (!pause && e->bPaused)
        e->bPaused = 0;
    else
        return true;
    Queue(CPlaybackWorker::JOB_CONTROL, [name, pause](const Link&) {
        ChannelUse ch = UseMedia(name, 0);
        if (ch)
            pause ? ch->Pause() : ch->Resume();
    });
    return true;
}

bool CUI_RePlayVideoWnd::PlayLocalNeighbour(bool next)
{
    // Both entries are looked up here and copied as strings. Inside the job an empty playing means
    // that there is nothing to stop, and an empty name that there is no neighbour to start.
    LocalMediaEntry* neighbour = next ? FindNextLocalFile() : FindPreviousLocalFile();
    LocalMediaEntry* e = FindPlayingLocalFile();
    const std::string playing = e ? e->strName : std::string();
    const std::string name = neighbour ? neighbour->strName : std::string();
    const std::string path = neighbour ? neighbour->strPath : std::string();
    Queue(CPlaybackWorker::JOB_STEP, [playing, name, path](const Link& link) {
        if (!playing.empty() && StopMedia(playing)) {
            link.Ui([playing](CUI_RePlayVideoWnd*) {
                // The mark is cleared in a callback because the map is used on the UI thread, and
                // by name because its entry may have been replaced. The pane itself is not needed.
                auto it = GetLocalMediaMap().find(playing);
                if (it != GetLocalMediaMap().end() && it->second)
                    it->second->bPlaying = 0;
            });
        }
        // With no neighbour the step amounts to a stop.
        if (name.empty())
            return;
        ChannelUse ch = UseMedia(name, 0);
        if (!ch)
            return;
        ch->m_hPlayWnd = link.hwnd;
        const bool ok = ch->PlayLocalFile(path);
        ch.Release();
        if (!ok)
            GetDeviceManager().ReleaseMediaDevice(name);
        // The slider and the speed are the toolbar's to show.
        link.Ui([ok, name](CUI_RePlayVideoWnd* p) { p->OnLocalStarted(ok, name, false); });
    });
    return true;
}

bool CUI_RePlayVideoWnd::LocalSnapshot()
{
    LocalMediaEntry* e = FindPlayingLocalFile();
    // Without a playing file the failure box is shown directly, and no job is queued.
    if (!e) {
        ShowSnapshot(false, std::string(), QuillonLang(L"Msg_Box_13"));
        return true;
    }
    wchar_t buf[128];
    swprintf(buf, 128, L"%ls  ", QuillonLang(L"LocalFile"));
    const std::wstring info = buf;
    const std::string name = e->strName;
    Queue(CPlaybackWorker::JOB_SNAPSHOT, [name, info](const Link& link) {
        ChannelUse ch = UseMedia(name, 0);
        std::string path;
        const bool ok = ch && ch->CapturePicture(2, 2, &path);
        link.Ui([ok, path, info](CUI_RePlayVideoWnd* p) { p->ShowSnapshot(ok, path, info); });
    });
    return true;
}

// ---- window ----

LRESULT CUI_RePlayVideoWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    // The worker lives as long as the window, as a live pane's does.
    if (!m_worker)
        m_worker = CPlaybackWorker::Start();
    // The window is still created without a worker; Queue then refuses every job.
    if (!m_worker)
        CLogWriter::WriteFormat(L"Playback pane %d: no worker; its commands do nothing", m_nKind);
    m_menu.m_pOwner = this;
    m_menu.m_bCloseAfterClick = 1;
    return 0;
}

LRESULT CUI_RePlayVideoWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
{
    // Not waited for here: a worker inside a platform call is waited for by
    // the module's end (its channel by the channel's release), within its bound.
    if (m_worker) {
        if (m_worker->Busy())
            CLogWriter::WriteFormat(L"Playback pane %d: the worker is still at work; the module's end waits for it",
                                    m_nKind);
        m_worker->Quit();
        // With the pointer empty, Queue turns away later commands and the destructor has no worker
        // left to quit.
        m_worker.reset();
    }
    if (m_menu.IsCreate())
        m_menu.Destroy(0, TRUE);
    return 0;
}

LRESULT CUI_RePlayVideoWnd::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    // The cached picture is not redrawn here. The next paint does that, so several size changes
    // between two paints cost one redraw.
    m_bSizeChanged = 1;
    return 0;
}

LRESULT CUI_RePlayVideoWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const bool rebuild = m_bSizeChanged != 0;
    m_bSizeChanged = 0;
    // The idle picture is kept in m_hIdleBitmap from one paint to the next, and PaintIdle draws
    // its contents. rebuild says that the kept bitmap no longer has the window's size.
    BlitCachedPicture(dc, client, &m_hIdleBitmap, rebuild,
                      [this](HDC mem, const RECT& rc) { PaintIdle(mem, rc); });
    EndPaint(m_hWnd, &ps);
    return 0;
}

// Draws the idle screen on black: the operating steps beside the picture in a remote pane, or one
// caption under it in a local pane.
void CUI_RePlayVideoWnd::PaintIdle(HDC dc, const RECT& client)
{
    FillRect(dc, &client, (HBRUSH)GetStockObject(BLACK_BRUSH));
    std::wstring text;
    if (m_nKind == PLAYBACK_PANE_REMOTE) {
        wchar_t buf[1024];
        swprintf(buf, 1024, L"%ls\r\n%ls\r\n%ls\r\n%ls\r\n%ls", QuillonLang(L"OpeStep"), QuillonLang(L"OpeStepHint1"),
                 QuillonLang(L"OpeStepHint2"), QuillonLang(L"OpeStepHint3"), QuillonLang(L"OpeStepHint4"));
        text = buf;
    } else {
        text = QuillonLang(L"LocalVideo");
    }
    HFONT font = CreateFontW(20, 0, 0, 0, 100, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FF_SWISS, L"\x5B8B\x4F53");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    const UINT fmt = DT_CENTER | DT_VCENTER | DT_EDITCONTROL | DT_WORDBREAK;
    RECT measure = client;
    // DT_CALCRECT draws nothing; it shrinks measure to the size of the wrapped text, which the
    // layout below needs.
    DrawTextW(dc, text.c_str(), (int)text.size(), &measure, fmt | DT_CALCRECT);
    const int tw = measure.right - measure.left, th = measure.bottom - measure.top;
    const int cw = client.right - client.left, chgt = client.bottom - client.top;
    const int s = 128;
    RECT textRc;
    int picX, picY;
    if (m_nKind == PLAYBACK_PANE_REMOTE) {
        // The text centred together with a picture-wide space on its left.
        textRc.left = client.left + s + (cw - tw - s) / 2;
        textRc.top = client.top + (chgt - th) / 2;
        // In a client area 800 wide with text 200 wide, the text starts at 128 + (800 - 200 - 128)
        // / 2 = 364 and the picture at 364 - 10 - 128 = 226, which leaves a gap of 10 between
        // them.
        picX = textRc.left - 10 - s;
        picY = client.top + (chgt - s) / 2 + 10;
    } else {
        // The picture above the text, the two centred as one block.
        const int blockTop = client.top + (chgt - th - s) / 2;
        // In a client area 600 high with text 20 high, the block starts at (600 - 20 - 128) / 2 =
        // 226, so the picture sits there and the text at 354.
        picX = client.left + (cw - s) / 2;
        picY = blockTop;
        textRc.left = client.left + (cw - tw) / 2;
        textRc.top = blockTop + s;
    }
    textRc.right = textRc.left + tw;
    textRc.bottom = textRc.top + th;
    DrawTextW(dc, text.c_str(), (int)text.size(), &textRc, fmt | DT_WORD_ELLIPSIS);
    // The old font goes back in first, because a font should not be deleted while it is selected
    // into a device context.
    SelectObject(dc, oldFont);
    DeleteObject(font);
    const std::wstring picture = VideoBackImage(L"idp_replaypicture.png");
    Gdiplus::Image img(picture.c_str());
    // If the picture cannot be loaded, the text stands alone in the place already worked out for
    // it.
    if (img.GetLastStatus() == Gdiplus::Ok) {
        Gdiplus::Graphics g(dc);
        g.DrawImage(&img, picX, picY, s, s);
    }
}

LRESULT CUI_RePlayVideoWnd::OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&)
{
    ToggleFullScreen();
    return 0;
}

// Switches between the pane's place in its parent and the whole screen, and returns the new state,
// 1 for full screen. Without a window the state stays as it is.
int CUI_RePlayVideoWnd::ToggleFullScreen()
{
    if (!m_hWnd)
        return m_bFullScreen;
    CPlaybackToolBarBase* bar = nullptr;
    if (m_pOwner)
        bar = m_nKind == PLAYBACK_PANE_REMOTE ? static_cast<CPlaybackToolBarBase*>(m_pOwner->GetReplayToolBar())
                                              : static_cast<CPlaybackToolBarBase*>(m_pOwner->GetLocalToolBar());
    if (!m_bFullScreen) {
        m_bFullScreen = 1;
        if (bar)
            bar->ShowWithSlider(0);
        // The parent and the rectangle have to be saved before the window is detached, as neither
        // can be asked for afterwards.
        m_hSavedParent = ::GetParent(m_hWnd);
        ::GetWindowRect(m_hWnd, &m_rcSaved);
        // Kept in the parent's coordinates: that is where it goes back.
        if (m_hSavedParent)
            MapWindowPoints(nullptr, m_hSavedParent, reinterpret_cast<POINT*>(&m_rcSaved), 2);
        SetWindowLongW(m_hWnd, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        ::SetParent(m_hWnd, nullptr);
        // The desktop window's rectangle is that of the primary monitor.
        RECT full;
        ::GetWindowRect(GetDesktopWindow(), &full);
        MoveWindow(&full, TRUE);
        ShowWindow(SW_SHOW);
    } else {
        m_bFullScreen = 0;
        if (bar)
            bar->ShowWithSlider(1);
        ::SetParent(m_hWnd, m_hSavedParent);
        SetWindowLongW(m_hWnd, GWL_STYLE, kChildStyle);
        // The saved rectangle is in the parent's coordinates, so it is applied after the window
        // has its parent back.
        MoveWindow(&m_rcSaved, TRUE);
    }
    return m_bFullScreen;
}

int CUI_RePlayVideoWnd::MenuCallback(void* owner, int data, int value, int checked)
{
    // The one row is the sound's: it asks for the state it does not show, as
    // the menu keeps a lone row checked after any click.
    CUI_RePlayVideoWnd* self = static_cast<CUI_RePlayVideoWnd*>(owner);
    // OnMenuCommand takes 3 to open the sound and 4 to close it, and the row carries both numbers.
    self->OnMenuCommand(self->m_bSound ? value : data);
    return 0;
}

LRESULT CUI_RePlayVideoWnd::OnRButtonUp(UINT, WPARAM, LPARAM, BOOL&)
{
    // The sound menu is for a remote pane that is playing something.
    if (m_nKind != PLAYBACK_PANE_REMOTE || m_bIdle)
        return 0;
    // The menu object is used again for each click; without this the rows would pile up.
    m_menu.Clear();
    m_menu.AddItem(QuillonLang(L"btn_RealOpenSound"), MenuCallback, 3, 4, 1, m_bSound ? 1 : 0);
    PlaceMenuAtCursor(m_menu, m_menu.GetItemCount());
    RECT rc = {0, 0, 100, 100};
    // In full screen the pane is a top-level window of its own and carries the menu itself;
    // otherwise the owner does, if there is one.
    HWND over = m_bFullScreen ? m_hWnd : (m_pOwner ? m_pOwner->GetSafeHwndEx() : m_hWnd);
    m_menu.DoModal2(L"Cons_CommonMenu", over, nullptr, &rc, 0x820B0000, 0);
    return 0;
}

void CUI_RePlayVideoWnd::OnMenuCommand(int id)
{
    // Checked again here because playback may have ended while the menu was open.
    if (m_nKind != PLAYBACK_PANE_REMOTE || m_bIdle)
        return;
    // The sound calls run directly on the UI thread, not through the worker. m_bSound changes only
    // when the call succeeds, so the menu's mark follows the channel.
    if (id == 3 && !m_bSound) {
        CBaseVideoChannel* ch = PlayingChannel(m_strDeviceCode, m_nChannel);
        if (ch && ch->OpenSound())
            m_bSound = 1;
        else
            ShowBox(L"Msg_Box_0");
    } else if (id == 4 && m_bSound) {
        // A failed close leaves the mark on and shows no box, so the user can try again from the
        // menu.
        CBaseVideoChannel* ch = PlayingChannel(m_strDeviceCode, m_nChannel);
        if (ch && ch->CloseSound())
            m_bSound = 0;
    }
}
