// Stand-in of the Hikvision standard-client library: one platform login,
// camera ids, online states, live view with the draw callback, recordings,
// snapshots and downloads written as real files (UTF-8 names), the record
// list answered later from "records.xml" beside the library, and replay
// controls, driven by sim.ini.
#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>

#include <map>

#include "HikStdTypes.h"
#include "StreamTable.h"
#include "TestPicture.h"
#include "VendorSim.h"

using namespace vendorsim;

namespace {

std::atomic<int> g_nextHandle(20);
std::atomic<int> g_downloadPolls(0);
std::atomic<bool> g_expiredOnce(false);
StreamTable& Searches() { static StreamTable t; return t; }
StreamTable& LiveStreams() { static StreamTable t; return t; }
StreamTable& Replays() { static StreamTable t; return t; }
std::mutex g_replayLock;      // guards g_replays
std::map<int, int> g_replays; // replay handle -> its stream in Replays()

// A replay of a recording or a local file: the library paints the test
// picture into the window and calls the stream callback for every frame.
int StartReplay(const char* what, HWND wnd, fStdStream cb, void* user)
{
    const int handle = g_nextHandle++;
    std::string tag = what;
    int seq = Replays().Add(
        [handle, tag, wnd, cb, user](int, int i) {
            char block[96];
            int len = snprintf(block, sizeof(block), "%s%06d", tag.c_str(), i);
            if (cb)
                cb(handle, 2, block, len, 0, user);
            if (wnd && IsWindow(wnd)) {
                HDC dc = GetDC(wnd);
                PaintTestPicture(wnd, dc, (unsigned)i + 1, block, (size_t)len);
                ReleaseDC(wnd, dc);
                MarkFrame(wnd, (unsigned)i + 1);
            }
            return true;
        },
        10);
    std::lock_guard<std::mutex> hold(g_replayLock);
    g_replays[handle] = seq;
    return handle;
}

// Ends the replay's stream; false when the call is told to fail (the replay
// then goes on).
bool StopReplay(const char* entry, int handle)
{
    if (Fails(entry))
        return false;
    int seq = -1;
    {
        std::lock_guard<std::mutex> hold(g_replayLock);
        auto it = g_replays.find(handle);
        if (it != g_replays.end()) {
            seq = it->second;
            g_replays.erase(it);
        }
    }
    if (seq >= 0)
        Replays().Close(seq);
    return true;
}

// Live views: the library renders into the window itself (the test picture),
// then calls the stream callback and the draw callback set for the view.
struct LiveView
{
    int stream = -1;
    fStdDraw draw = nullptr;
    void* drawUser = nullptr;
};
std::mutex g_liveLock;   // guards g_live
std::map<int, LiveView> g_live;

// [values] online=code:state,... per device (0 online, 1 off line), else
// online_state for every device.
int OnlineState(const char* code)
{
    std::stringstream all(Str("values", "online"));
    std::string item;
    while (std::getline(all, item, ',')) {
        size_t colon = item.find(':');
        if (colon != std::string::npos && item.substr(0, colon) == code)
            return atoi(item.c_str() + colon + 1);
    }
    return Int("online_state", 0);
}

std::wstring FromUtf8(const char* s)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, s, -1, &w[0], n);
    return w;
}

bool WriteWide(const std::wstring& path, const std::string& bytes)
{
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f)
        return false;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return true;
}

}  // namespace

extern "C" {

int WINAPI Std_Initialize()
{
    Log("Std_Initialize");
    return 0;
}

int WINAPI Std_UnInitialize()
{
    Log("Std_UnInitialize");
    return 0;
}

int WINAPI Std_Login(const char* server, int port, const char* user, const char* password)
{
    Log("Std_Login %s %d %s", server, port, user);
    // [values] login_fail_code: what a failed login returns (-1);
    // password=<text>: any other password fails.
    std::string want = Str("values", "password");
    if (Fails("Std_Login") || (!want.empty() && want != password))
        return Int("login_fail_code", -1);
    return Int("login_handle", 3);
}

int WINAPI Std_Logout(int login)
{
    Log("Std_Logout %d", login);
    return 0;
}

int WINAPI Std_GetCamIdByDevAndChan(int login, const char* code, int channel, char* camId)
{
    Log("Std_GetCamIdByDevAndChan %d %s %d", login, code, channel);
    if (Int("camid_expires_once", 0) && !g_expiredOnce.exchange(true))
        return -1;
    if (Fails("Std_GetCamIdByDevAndChan"))
        return -2;
    snprintf(camId, 500, "cam-%s-%d", code, channel);
    return 0;
}

int WINAPI Std_GetDevOnlineStatus(int login, const char* code, int* state)
{
    Log("Std_GetDevOnlineStatus %d %s", login, code);
    *state = OnlineState(code);
    return 0;
}

int WINAPI Std_StartRealPlay(int login, const char* camId, HWND wnd, int stream, fStdStream cb,
                             void* user)
{
    Log("Std_StartRealPlay %d %s %d", login, camId, stream);
    if (Fails("Std_StartRealPlay"))
        return -1;
    int handle = g_nextHandle++;
    std::string camera = camId ? camId : "";
    {
        std::lock_guard<std::mutex> hold(g_liveLock);
        g_live[handle] = LiveView();
    }
    int seq = LiveStreams().Add(
        [handle, camera, wnd, cb, user](int, int i) {
            char block[128];
            int len = snprintf(block, sizeof(block), "STDLIVE%06d %.63s", i, camera.c_str());
            if (cb)
                cb(handle, 1, block, len, 0, user);
            fStdDraw draw = nullptr;
            void* drawUser = nullptr;
            {
                std::lock_guard<std::mutex> hold(g_liveLock);
                auto it = g_live.find(handle);
                if (it != g_live.end()) {
                    draw = it->second.draw;
                    drawUser = it->second.drawUser;
                }
            }
            if (wnd && IsWindow(wnd)) {
                HDC dc = GetDC(wnd);
                PaintTestPicture(wnd, dc, (unsigned)i + 1, block, (size_t)len);
                if (draw)
                    draw(0, 0, dc, drawUser);
                ReleaseDC(wnd, dc);
                MarkFrame(wnd, (unsigned)i + 1);
            }
            return true;
        },
        10);
    std::lock_guard<std::mutex> hold(g_liveLock);
    g_live[handle].stream = seq;
    return handle;
}

int WINAPI Std_StopRealPlay(int live)
{
    Log("Std_StopRealPlay %d", live);
    // A refused stop leaves the view playing, as the platform may.
    if (Fails("Std_StopRealPlay"))
        return -1;
    int seq = -1;
    {
        std::lock_guard<std::mutex> hold(g_liveLock);
        auto it = g_live.find(live);
        if (it != g_live.end()) {
            seq = it->second.stream;
            g_live.erase(it);
        }
    }
    if (seq >= 0)
        LiveStreams().Close(seq);
    return 0;
}

int WINAPI Std_SetDrawCBF(int live, fStdDraw cb, void* user)
{
    Log("Std_SetDrawCBF %d", live);
    if (Fails("Std_SetDrawCBF"))
        return -1;
    std::lock_guard<std::mutex> hold(g_liveLock);
    auto it = g_live.find(live);
    if (it == g_live.end())
        return -1;
    it->second.draw = cb;
    it->second.drawUser = user;
    return 0;
}

int WINAPI Std_StartLocalRecord(int live, const char* name, char* ext, int extSize)
{
    Log("Std_StartLocalRecord %d", live);
    if (Fails("Std_StartLocalRecord"))
        return -1;
    std::string e = Str("values", "record_ext", "mp4");
    snprintf(ext, extSize, "%s", e.c_str());
    WriteWide(FromUtf8(name) + L"." + std::wstring(e.begin(), e.end()), "STDREC");
    return g_nextHandle++;
}

int WINAPI Std_StopLocalRecord(int live)
{
    Log("Std_StopLocalRecord %d", live);
    return 0;
}

int WINAPI Std_Capture(int handle, const char* name, int type)
{
    Log("Std_Capture %d %d", handle, type);
    if (Fails("Std_Capture"))
        return -1;
    return WriteWide(FromUtf8(name) + (type == 0 ? L".jpg" : L".bmp"), "STDPIC") ? 0 : -1;
}

int WINAPI Std_OpenSound(int live) { return Fails("Std_OpenSound") ? -1 : 0; }
int WINAPI Std_CloseSound(int live) { return 0; }
int WINAPI Std_SetVolume(int volume)
{
    Log("Std_SetVolume %d", volume);
    return 0;
}

int WINAPI Std_StartDevTalk(int login, const char* camId, int zero)
{
    Log("Std_StartDevTalk %d %s", login, camId);
    return Fails("Std_StartDevTalk") ? -1 : g_nextHandle++;
}

int WINAPI Std_StopDevTalk(int login)
{
    Log("Std_StopDevTalk %d", login);
    return 0;
}

int WINAPI Std_RecordFind(int login, const char* camId, const char* begin, const char* end,
                          int zero, fStdSearch cb, void* user)
{
    Log("Std_RecordFind %d %s %s %s", login, camId, begin, end);
    if (Fails("Std_RecordFind"))
        return -1;
    std::string xml = ReadFile(Folder() + L"records.xml");
    // [values] search_answer_ms=<n>: the answer comes that much later (a
    // slow platform); by default a little later, as the platform does.
    const int ticks = Int("search_answer_ms", 20) / 20;
    Searches().Add(
        [cb, user, xml, ticks](int, int i) {
            if (i < (ticks > 1 ? ticks : 1))
                return true;
            int status = -1;
            cb(0, 0, &status, 0, xml.c_str(), user);
            Log("search answered %d", status);
            return false;
        },
        20);
    return 0;
}

int WINAPI Std_StreamReplayByFile(int login, const char* url, HWND wnd, fStdStream cb, void* user)
{
    Log("Std_StreamReplayByFile %d %s", login, url);
    return Fails("Std_StreamReplayByFile") ? -1 : StartReplay("STDPLAY", wnd, cb, user);
}

int WINAPI Std_StopStreamReplay(int h)
{
    Log("Std_StopStreamReplay %d", h);
    return StopReplay("Std_StopStreamReplay", h) ? 0 : -1;
}

int WINAPI Std_StreamReplayControl(int h, int code)
{
    Log("Std_StreamReplayControl %d %d", h, code);
    return Fails("Std_StreamReplayControl") ? -1 : 0;
}

int WINAPI Std_SetStreamReplayPos(int h, int seconds)
{
    Log("Std_SetStreamReplayPos %d %d", h, seconds);
    return 0;
}

int WINAPI Std_StartDownloadByFile(int login, int* mode, const char* url, const char* name,
                                   char* ext, int extSize)
{
    Log("Std_StartDownloadByFile %d %d %s", login, *mode, url);
    if (Fails("Std_StartDownloadByFile"))
        return -1;
    snprintf(ext, extSize, "hikvision");
    WriteWide(FromUtf8(name) + L".hikvision", "STDDWL");
    g_downloadPolls = 0;
    return g_nextHandle++;
}

// [values] download_steps=p1,p2,...: the answer of each poll; the last repeats.
int WINAPI Std_GetDownloadPos(int h)
{
    std::stringstream all(Str("values", "download_steps", "100"));
    std::string item;
    int value = 0;
    int poll = g_downloadPolls++;
    for (int k = 0; std::getline(all, item, ','); ++k) {
        value = atoi(item.c_str());
        if (k == poll)
            break;
    }
    Log("Std_GetDownloadPos %d %d", h, value);
    return value;
}

int WINAPI Std_StopDownload(int h)
{
    Log("Std_StopDownload %d", h);
    return Fails("Std_StopDownload") ? -1 : 0;
}

int WINAPI Std_StartFileReplay(const char* name, HWND wnd, fStdStream cb, void* user)
{
    Log("Std_StartFileReplay %s", name);
    // Local replay reads the real file: a missing one does not play.
    if (Fails("Std_StartFileReplay") || GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES)
        return -1;
    return StartReplay("STDFILE", wnd, cb, user);
}

int WINAPI Std_StopFileReplay(int h)
{
    Log("Std_StopFileReplay %d", h);
    return StopReplay("Std_StopFileReplay", h) ? 0 : -1;
}

int WINAPI Std_FileReplayControl(int h, int code)
{
    Log("Std_FileReplayControl %d %d", h, code);
    return 0;
}

int WINAPI Std_GetFileReplayPos(int h, int* seconds)
{
    *seconds = Int("replay_pos", 30);
    return 0;
}

int WINAPI Std_GetFileTotalTime(int h, int* seconds)
{
    *seconds = Int("file_total", 120);
    return 0;
}

// Entry points the driver binds but never calls: nothing behind them, the
// queries and callback registrations refuse and no error is recorded.
int WINAPI Std_GetVolume(int handle, int* volume) { return -1; }
int WINAPI Std_GetCameraInfo(int login, const char* camId, char* info, int size) { return -1; }
int WINAPI Std_GetCameraStatus(int login, const char* camId, int* status) { return -1; }
int WINAPI Std_GetLastError() { return 0; }
int WINAPI Std_SetSteamCBF(int handle, fStdStream cb, void* user) { return -1; }
int WINAPI Std_SetMessageCBF(void* cb, void* user) { return -1; }
int WINAPI Std_SetDownloadDataCBF(int download, fStdStream cb, void* user) { return -1; }

}  // extern "C"
