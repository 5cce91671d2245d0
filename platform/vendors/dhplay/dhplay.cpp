// Stand-in of the Dahua player: free ports; for every block fed in, the test
// picture of TestPicture.h painted into the playing window from the block's
// text, then the draw callback with a device context of the window; pictures.
#include <cstring>
#include <map>

#include "DahuaSdkTypes.h"
#include "TestPicture.h"
#include "VendorSim.h"

using namespace vendorsim;

namespace {

// Feeds drive everything here: PLAY_InputData copies the port's entry under g_lock, then paints,
// calls the draw callback and marks the frame on the feeding thread, with the lock released.
// PLAY_Play supplies the window and PLAY_Stop takes it away, while the callback and the frame
// counter stay in the entry until PLAY_CloseStream erases it. Blocks fed while a port has no
// window are accepted but neither counted nor painted.
struct PortState
{
    fDHDrawCallback draw = nullptr;
    LONG user = 0;
    HWND wnd = nullptr;
    unsigned frames = 0;
};

std::mutex g_lock;                 // guards g_ports and g_nextPort
std::map<LONG, PortState> g_ports;
LONG g_nextPort = 1;

}  // namespace

extern "C" {

BOOL WINAPI PLAY_GetFreePort(LONG* pPort)
{
    if (Fails("PLAY_GetFreePort"))
        return FALSE;
    // The lock is taken after Fails, since a configured timeout sleeps there and would otherwise
    // hold up feeds on every other port.
    std::lock_guard<std::mutex> hold(g_lock);
    *pPort = g_nextPort++;
    g_ports[*pPort] = PortState();
    return TRUE;
}

BOOL WINAPI PLAY_RigisterDrawFun(LONG port, fDHDrawCallback cb, LONG user)
{
    Log("PLAY_RigisterDrawFun %ld", port);
    if (Fails("PLAY_RigisterDrawFun"))
        return FALSE;
    std::lock_guard<std::mutex> hold(g_lock);
    g_ports[port].draw = cb;
    g_ports[port].user = user;
    return 1;
}

BOOL WINAPI PLAY_SetStreamOpenMode(LONG port, DWORD mode) { return TRUE; }

BOOL WINAPI PLAY_OpenStream(LONG port, BYTE* head, DWORD headLen, DWORD bufSize)
{
    Log("PLAY_OpenStream %ld %lu", port, bufSize);
    return TRUE;
}

BOOL WINAPI PLAY_Play(LONG port, HWND wnd)
{
    Log("PLAY_Play %ld", port);
    std::lock_guard<std::mutex> hold(g_lock);
    g_ports[port].wnd = wnd;
    return TRUE;
}

BOOL WINAPI PLAY_InputData(LONG port, BYTE* data, DWORD len)
{
    PortState st;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_ports.find(port);
        if (it == g_ports.end())
            return FALSE;
        // Working on a copy lets the callback call back into functions that take g_lock, which is
        // not recursive.
        st = it->second;
        // Pre-increment on the shared entry numbers the first painted frame 1 and keeps the count
        // for the next feed.
        if (st.wnd)
            st.frames = ++it->second.frames;
    }
    if (st.wnd && IsWindow(st.wnd)) {
        HDC dc = GetDC(st.wnd);
        PaintTestPicture(st.wnd, dc, st.frames, data, data ? len : 0);
        if (st.draw)
            st.draw(port, dc, st.user);
        ReleaseDC(st.wnd, dc);
        // Marked last, so whoever sees the number finds both the picture and the callback's
        // drawing finished.
        MarkFrame(st.wnd, st.frames);
    }
    return TRUE;
}

BOOL WINAPI PLAY_Stop(LONG port)
{
    Log("PLAY_Stop %ld", port);
    std::lock_guard<std::mutex> hold(g_lock);
    g_ports[port].wnd = nullptr;
    return TRUE;
}

BOOL WINAPI PLAY_CloseStream(LONG port)
{
    Log("PLAY_CloseStream %ld", port);
    std::lock_guard<std::mutex> hold(g_lock);
    g_ports.erase(port);
    return TRUE;
}

BOOL WINAPI PLAY_GetPictureSize(LONG port, LONG* w, LONG* h)
{
    if (Fails("PLAY_GetPictureSize"))
        return FALSE;
    *w = Int("pic_width", 8);
    *h = Int("pic_height", 8);
    return TRUE;
}

// The reported length is pic_bytes cut to the buffer: 40 configured with 16 bytes of room gives
// 16, the tag followed by zeros. A negative setting turns into a huge DWORD and is cut to size as
// well.
static BOOL Picture(const char* tag, BYTE* buf, DWORD size, DWORD* len)
{
    DWORD n = (DWORD)Int("pic_bytes", 40);
    if (n > size)
        n = size;
    memset(buf, 0, size);
    memcpy(buf, tag, strlen(tag) < n ? strlen(tag) : n);
    *len = n;
    return 1;
}

BOOL WINAPI PLAY_GetPicJPEG(LONG port, BYTE* buf, DWORD size, DWORD* len, int quality)
{
    Log("PLAY_GetPicJPEG %lu %d", size, quality);
    return Fails("PLAY_GetPicJPEG") ? FALSE : Picture("JPEG", buf, size, len);
}

BOOL WINAPI PLAY_GetPicBMP(LONG port, BYTE* buf, DWORD size, DWORD* len)
{
    Log("PLAY_GetPicBMP %lu", size);
    return Fails("PLAY_GetPicBMP") ? FALSE : Picture("BM", buf, size, len);
}

BOOL WINAPI PLAY_PlaySoundShare(LONG port)
{
    Log("PLAY_PlaySoundShare %ld", port);
    return Fails("PLAY_PlaySoundShare") ? FALSE : TRUE;
}

BOOL WINAPI PLAY_StopSoundShare(LONG port)
{
    Log("PLAY_StopSoundShare %ld", port);
    return Fails("PLAY_StopSoundShare") ? FALSE : TRUE;
}

}  // extern "C"
