// Stand-in of the Dahua platform SDK's extension library: playback (remote by
// file or time, local), positions, speed, snapshots on playback and talk.
#include <cstring>

#include "DahuaSdkTypes.h"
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
    return 0;
}

int WINAPI DPSDK_StartPlaybackByFile(int h, int* pSeq, DHRecordRequest* req, HWND wnd, int timeout)
{
    Log("DPSDK_StartPlaybackByFile %s %d %d %lld %lld", req->szCameraId, req->nValue1,
        req->nValue2, (long long)req->tBegin, (long long)req->tEnd);
    if (Fails("DPSDK_StartPlaybackByFile"))
        return 1;
    *pSeq = NextSeq();
    return 0;
}

int WINAPI DPSDK_StartPlaybackByTime(int h, int* pSeq, DHRecordRequest* req, HWND wnd, int timeout)
{
    Log("DPSDK_StartPlaybackByTime %s %d %d %lld %lld", req->szCameraId, req->nValue1,
        req->nValue2, (long long)req->tBegin, (long long)req->tEnd);
    if (Fails("DPSDK_StartPlaybackByTime"))
        return 1;
    *pSeq = NextSeq();
    return 0;
}

int WINAPI DPSDK_StartPlaybackByLocal(int h, int* pSeq, char* path, HWND wnd)
{
    Log("DPSDK_StartPlaybackByLocal %s", path);
    if (Fails("DPSDK_StartPlaybackByLocal"))
        return 1;
    *pSeq = NextSeq();
    return 0;
}

int WINAPI DPSDK_StopPlaybackBySeq(int h, int seq, int timeout)
{
    Log("DPSDK_StopPlaybackBySeq %d", seq);
    return Fails("DPSDK_StopPlaybackBySeq") ? 1 : 0;
}

int WINAPI DPSDK_GetPlayPos(int h, int seq, int* pPos) __asm__("__DPSDK_GetPlayPos@12");
int WINAPI DPSDK_GetPlayPos(int h, int seq, int* pPos)
{
    if (Fails("_DPSDK_GetPlayPos@12"))
        return 1;
    *pPos = Int("play_pos", 50);
    return 0;
}

int WINAPI DPSDK_GetFrameTime(int h, int seq, int64_t* pTime)
{
    long long t = Int64("frame_time", 0);
    if (t == 0 || Fails("DPSDK_GetFrameTime"))
        return 1;
    *pTime = t;
    return 0;
}

int WINAPI DPSDK_SeekLocalPlayback(int h, int seq, double pos)
    __asm__("__DPSDK_SeekLocalPlaybackBySeq@16");
int WINAPI DPSDK_SeekLocalPlayback(int h, int seq, double pos)
{
    Log("DPSDK_SeekLocalPlaybackBySeq %d %.1f", seq, pos);
    return Fails("_DPSDK_SeekLocalPlaybackBySeq@16") ? 1 : 0;
}

int WINAPI DPSDK_PausePlaybackBySeq(int h, int seq, int timeout)
{
    Log("DPSDK_PausePlaybackBySeq %d", seq);
    return Fails("DPSDK_PausePlaybackBySeq") ? 1 : 0;
}

int WINAPI DPSDK_ResumePlaybackBySeq(int h, int seq, int timeout)
{
    Log("DPSDK_ResumePlaybackBySeq %d", seq);
    return Fails("DPSDK_ResumePlaybackBySeq") ? 1 : 0;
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
