// Stand-in of the Dahua platform SDK's extension library: playback (remote by
// file or time, local), positions, speed, snapshots on playback and talk.
#include <cstdio>
#include <cstring>
#include <map>

#include "DahuaSdkTypes.h"
#include "StreamTable.h"
#include "TestPicture.h"
#include "VendorSim.h"

using namespace vendorsim;

namespace {
int g_nextSeq = 100;   // playback and talk sequences; calls come from the driver's threads
std::mutex g_seqLock;
int NextSeq()
{
    std::lock_guard<std::mutex> hold(g_seqLock);
    return g_nextSeq++;
}
// Remote playbacks that move with time: with [values] playback_scale=<n>
// (recording seconds per wall-clock second; 0 keeps positions still) the frame
// time runs from the range's start, stops while paused, and at the range's end
// the media-data-complete callback fires once. While it moves, the playback
// paints the test picture into its window every fifth tick. A local file
// plays local_seconds (default 100) of recording, its position in percent; it
// moves at playback_scale, in real time when that is 0, and seeks move it.
struct Playback
{
    int64_t tBegin = 0;
    int64_t tEnd = 0;
    bool local = false;
    DWORD startTick = 0;
    DWORD pausedTick = 0;   // 0 while running
    DWORD pausedTotal = 0;
    int streamSeq = -1;
};

std::mutex g_playLock;   // guards the three below
std::map<int, Playback> g_plays;
fDHCompleteCallback g_complete = nullptr;
void* g_completeUser = nullptr;

StreamTable& Clocks() { static StreamTable t; return t; }

// How far a moving playback is into its range now, in recording
// milliseconds, at most its end; false when it does not move.
bool Elapsed(int seq, int64_t* ms, int64_t* begin, bool* local)
{
    int scale = Int("playback_scale", 0);
    std::lock_guard<std::mutex> hold(g_playLock);
    auto it = g_plays.find(seq);
    if (it == g_plays.end())
        return false;
    const Playback& p = it->second;
    if (p.local && scale <= 0)
        scale = 1;
    if (scale <= 0)
        return false;
    DWORD now = p.pausedTick ? p.pausedTick : GetTickCount();
    const int64_t at = (int64_t)(now - p.startTick - p.pausedTotal) * scale;
    const int64_t span = (p.tEnd - p.tBegin) * 1000;
    *ms = at < span ? at : span;
    *begin = p.tBegin;
    *local = p.local;
    return true;
}

// The frame time of a playback now; false when it does not move.
bool FrameTime(int seq, int64_t* t)
{
    int64_t ms = 0, begin = 0;
    bool local = false;
    if (!Elapsed(seq, &ms, &begin, &local))
        return false;
    *t = begin + ms / 1000;
    return true;
}

// A local file's percent, to the millisecond as a player counts it (frame
// times are whole seconds: a short file would read a seek back up to a
// second short). False for anything else.
bool LocalPercent(int seq, int* percent)
{
    const int64_t total = Int("local_seconds", 100);
    int64_t ms = 0, begin = 0;
    bool local = false;
    if (!Elapsed(seq, &ms, &begin, &local) || !local)
        return false;
    *percent = total > 0 ? (int)(ms * 100 / (total * 1000)) : 100;
    return true;
}

void StartClock(int seq, int64_t tBegin, int64_t tEnd, HWND wnd, bool local = false)
{
    {
        std::lock_guard<std::mutex> hold(g_playLock);
        Playback p;
        p.tBegin = tBegin;
        p.tEnd = tEnd;
        p.local = local;
        p.startTick = GetTickCount();
        g_plays[seq] = p;
    }
    if (Int("playback_scale", 0) <= 0)
        return;
    int stream = Clocks().Add(
        [seq, wnd](int, int i) {
            int64_t t = 0;
            if (!FrameTime(seq, &t))
                return false;
            if (wnd && IsWindow(wnd) && i % 5 == 0) {
                char text[64];
                int len = snprintf(text, sizeof(text), "DHPLAY%06d %lld", i / 5 + 1, (long long)t);
                HDC dc = GetDC(wnd);
                PaintTestPicture(wnd, dc, (unsigned)(i / 5 + 1), text, (size_t)len);
                ReleaseDC(wnd, dc);
                MarkFrame(wnd, (unsigned)(i / 5 + 1));
            }
            fDHCompleteCallback cb = nullptr;
            void* user = nullptr;
            {
                std::lock_guard<std::mutex> hold(g_playLock);
                auto it = g_plays.find(seq);
                if (it == g_plays.end() || t < it->second.tEnd)
                    return true;
                if (it->second.local)
                    return false;   // a local file just stays at its end
                cb = g_complete;
                user = g_completeUser;
            }
            Log("DPSDK_PlaybackComplete %d", seq);
            if (cb)
                cb(user);
            return false;
        },
        20);
    std::lock_guard<std::mutex> hold(g_playLock);
    auto it = g_plays.find(seq);
    if (it != g_plays.end())
        it->second.streamSeq = stream;
}

void StopClock(int seq)
{
    int stream = -1;
    {
        std::lock_guard<std::mutex> hold(g_playLock);
        auto it = g_plays.find(seq);
        if (it == g_plays.end())
            return;
        stream = it->second.streamSeq;
        g_plays.erase(it);
    }
    if (stream >= 0)
        Clocks().Close(stream);
}

void PauseClock(int seq, bool pause)
{
    std::lock_guard<std::mutex> hold(g_playLock);
    auto it = g_plays.find(seq);
    if (it == g_plays.end())
        return;
    Playback& p = it->second;
    if (pause && !p.pausedTick) {
        p.pausedTick = GetTickCount();
        if (!p.pausedTick)
            p.pausedTick = 1;
    } else if (!pause && p.pausedTick) {
        p.pausedTotal += GetTickCount() - p.pausedTick;
        p.pausedTick = 0;
    }
}

}  // namespace

extern "C" {

int WINAPI DPSDK_InitExt()
{
    Log("DPSDK_InitExt");
    return 0;
}

int WINAPI DPSDK_StartTalk(int h, int* pSeq, DHTalkRequest* req, int timeout)
{
    Log("DPSDK_StartTalk %s %d %d %d %d %d", req->szCameraId, req->nTalkType, req->nAudioType,
        req->nBits, req->nSampleRate, req->nTransType);
    if (Fails("DPSDK_StartTalk"))
        return 1;
    *pSeq = NextSeq();
    return 0;
}

int WINAPI DPSDK_StopTalkBySeq(int h, int seq, int timeout)
{
    Log("DPSDK_StopTalkBySeq %d", seq);
    return Fails("DPSDK_StopTalkBySeq") ? 1 : 0;
}

int WINAPI DPSDK_SetMediaDataCompleteCallback(int h, fDHCompleteCallback cb, void* user)
{
    Log("DPSDK_SetMediaDataCompleteCallback");
    std::lock_guard<std::mutex> hold(g_playLock);
    g_complete = cb;
    g_completeUser = user;
    return 0;
}

int WINAPI DPSDK_StartPlaybackByFile(int h, int* pSeq, DHRecordRequest* req, HWND wnd, int timeout)
{
    Log("DPSDK_StartPlaybackByFile %s %d %d %lld %lld", req->szCameraId, req->nValue1,
        req->nValue2, (long long)req->tBegin, (long long)req->tEnd);
    if (Fails("DPSDK_StartPlaybackByFile"))
        return 1;
    *pSeq = NextSeq();
    StartClock(*pSeq, req->tBegin, req->tEnd, wnd);
    return 0;
}

int WINAPI DPSDK_StartPlaybackByTime(int h, int* pSeq, DHRecordRequest* req, HWND wnd, int timeout)
{
    Log("DPSDK_StartPlaybackByTime %s %d %d %lld %lld", req->szCameraId, req->nValue1,
        req->nValue2, (long long)req->tBegin, (long long)req->tEnd);
    if (Fails("DPSDK_StartPlaybackByTime"))
        return 1;
    *pSeq = NextSeq();
    StartClock(*pSeq, req->tBegin, req->tEnd, wnd);
    return 0;
}

int WINAPI DPSDK_StartPlaybackByLocal(int h, int* pSeq, char* path, HWND wnd)
{
    Log("DPSDK_StartPlaybackByLocal %s", path);
    // Local playback reads the real file: a missing one does not play.
    if (Fails("DPSDK_StartPlaybackByLocal") || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return 1;
    *pSeq = NextSeq();
    StartClock(*pSeq, 0, Int("local_seconds", 100), wnd, true);
    return 0;
}

int WINAPI DPSDK_StopPlaybackBySeq(int h, int seq, int timeout)
{
    Log("DPSDK_StopPlaybackBySeq %d", seq);
    if (Fails("DPSDK_StopPlaybackBySeq"))
        return 1;
    StopClock(seq);
    return 0;
}

int WINAPI DPSDK_GetPlayPos(int h, int seq, int* pPos) __asm__("__DPSDK_GetPlayPos@12");
int WINAPI DPSDK_GetPlayPos(int h, int seq, int* pPos)
{
    if (Fails("_DPSDK_GetPlayPos@12"))
        return 1;
    // A set play_pos wins; else a moving local playback's percent; else 50.
    int64_t t = 0;
    int pos = Int("play_pos", -1);
    if (pos < 0 && !LocalPercent(seq, &pos) && FrameTime(seq, &t)) {
        const int64_t total = Int("local_seconds", 100);
        pos = total > 0 ? (int)(t * 100 / total) : 100;
    }
    *pPos = pos < 0 ? 50 : pos;
    return 0;
}

int WINAPI DPSDK_GetFrameTime(int h, int seq, int64_t* pTime)
{
    long long t = Int64("frame_time", 0);
    if (Fails("DPSDK_GetFrameTime"))
        return 1;
    int64_t moving = 0;
    if (t == 0 && FrameTime(seq, &moving))
        t = moving;
    if (t == 0)
        return 1;
    *pTime = t;
    return 0;
}

int WINAPI DPSDK_SeekLocalPlayback(int h, int seq, double pos)
    __asm__("__DPSDK_SeekLocalPlaybackBySeq@16");
int WINAPI DPSDK_SeekLocalPlayback(int h, int seq, double pos)
{
    Log("DPSDK_SeekLocalPlaybackBySeq %d %.1f", seq, pos);
    if (Fails("_DPSDK_SeekLocalPlaybackBySeq@16"))
        return 1;
    int scale = Int("playback_scale", 0);
    const int64_t total = Int("local_seconds", 100);
    std::lock_guard<std::mutex> hold(g_playLock);
    auto it = g_plays.find(seq);
    if (it != g_plays.end() && it->second.local && pos >= 0 && pos <= 100) {
        Playback& p = it->second;
        // The clock restarts so that it stands at pos percent now.
        const DWORD ms = (DWORD)(pos / 100.0 * (double)total * 1000.0 / (scale > 0 ? scale : 1));
        p.startTick = (p.pausedTick ? p.pausedTick : GetTickCount()) - ms;
        p.pausedTotal = 0;
    }
    return 0;
}

int WINAPI DPSDK_PausePlaybackBySeq(int h, int seq, int timeout)
{
    Log("DPSDK_PausePlaybackBySeq %d", seq);
    if (Fails("DPSDK_PausePlaybackBySeq"))
        return 1;
    PauseClock(seq, true);
    return 0;
}

int WINAPI DPSDK_ResumePlaybackBySeq(int h, int seq, int timeout)
{
    Log("DPSDK_ResumePlaybackBySeq %d", seq);
    if (Fails("DPSDK_ResumePlaybackBySeq"))
        return 1;
    PauseClock(seq, false);
    return 0;
}

int WINAPI DPSDK_SetPlaybackSpeed(int h, int seq, int speed, int timeout)
{
    Log("DPSDK_SetPlaybackSpeed %d", speed);
    return Fails("DPSDK_SetPlaybackSpeed") ? 1 : 0;
}

int WINAPI DPSDK_PicCapture(int h, int seq, int type, char* path)
{
    Log("DPSDK_PicCapture %d %s", type, path);
    if (Fails("DPSDK_PicCapture"))
        return 1;
    return WriteFile(path, type == 1 ? "JPEG-PLAYBACK" : "BMP-PLAYBACK") ? 0 : 1;
}

int WINAPI DPSDK_CleanUpOsdInfo(int h, int seq)
{
    Log("DPSDK_CleanUpOsdInfo %d", seq);
    return Fails("DPSDK_CleanUpOsdInfo") ? 1 : 0;
}

}  // extern "C"
