// The decoder behaviour shared by the two Hikvision decoder stand-ins
// (PlayCtrlOld, PlayCtrl): ports with a window and a draw callback that runs
// for every block fed in, files, positions, speed steps and pictures.
#pragma once
#include <cstring>
#include <map>

#include "PlayM4Types.h"
#include "TestPicture.h"
#include "VendorSim.h"

namespace vendorsim {

// Imitates a decoder by keeping a small record per port and painting a test picture for each block
// fed in. The entry points in the macro below fill the record: opening a stream or file creates
// it, PlayM4_Play sets the window and PlayM4_RegisterDrawFun the callback. PlayM4_InputData then
// leads to DecoderInput, which copies the record under the lock and paints outside it. Closing the
// stream erases the record, while closing a file or stopping keeps it. Snapshots go through
// DecoderPicture, which uses no port at all.
struct DecoderPort
{
    // Null until PlayM4_Play sets it and again after PlayM4_Stop; blocks fed in meanwhile are
    // accepted but neither painted nor counted.
    HWND wnd = nullptr;
    // May stay null, in which case the test picture is painted without an overlay.
    fPlayM4Draw draw = nullptr;
    // Handed back unchanged as the last argument of draw; both are set under one lock, so a block
    // never sees a new callback with an old value.
    LONG user = 0;
    // Only stores what PlayM4_SetPlayPos was given, for PlayM4_GetPlayPos to return; feeding
    // blocks does not move it.
    float pos = 0;
    // Counts the blocks fed in while a window is set, so the first such block is frame 1. Stopping
    // and playing again continues the count; only erasing the record with PlayM4_CloseStream
    // starts it over.
    unsigned frames = 0;
};

// The mutex is not recursive: code that holds it must not call another entry point that takes it,
// nor run a caller's callback that might do so.
inline std::mutex& PortLock()
{
    // A static inside an inline function is one object for the whole library, even if several
    // sources include this header, and it is built safely on first use from any thread.
    static std::mutex m;
    return m;
}

// Most entry points reach the map with operator[], which creates a default record for an unknown
// port: PlayM4_GetPlayPos on a fresh port returns 0 and leaves a record behind. DecoderInput uses
// find instead, so feeding data never creates a port.
inline std::map<LONG, DecoderPort>& Ports()   // guarded by PortLock
{
    static std::map<LONG, DecoderPort> ports;
    return ports;
}

// A block fed in: the test picture from the block's text, then the draw callback.
inline BOOL DecoderInput(LONG port, const BYTE* data, DWORD len)
{
    // A private copy, so that painting and the callback can run after the lock is released.
    DecoderPort st;
    {
        // Held only for the lookup, the count and the copy. The draw callback may therefore call
        // entry points such as PlayM4_SetPlayPos on the same thread, which would deadlock if the
        // lock were still held. A window or callback changed meanwhile takes effect from the next
        // block.
        std::lock_guard<std::mutex> hold(PortLock());
        auto it = Ports().find(port);
        // A port that was never opened, or whose stream was closed, refuses data; the caller sees
        // this as a failed PlayM4_InputData.
        if (it == Ports().end())
            return FALSE;
        st = it->second;
        // The count must be raised in the stored record and not just in the copy, or each block
        // would be the same frame. Taking the new value under the lock gives two threads feeding
        // one port different numbers: after frame 4 they get 5 and 6.
        if (st.wnd)
            st.frames = ++it->second.frames;
    }
    // The window belongs to the caller and may have been destroyed since PlayM4_Play, so it is
    // tested for each block.
    if (st.wnd && IsWindow(st.wnd)) {
        HDC dc = GetDC(st.wnd);
        // A null block is painted with length 0, whatever len says, so no byte is read through the
        // null pointer.
        PaintTestPicture(st.wnd, dc, st.frames, data, data ? len : 0);
        // Runs after the picture and on the same device context, so what the callback draws lies
        // on top. It runs on the thread that fed the block, before PlayM4_InputData returns, and
        // the context is valid only during the call.
        if (st.draw)
            st.draw(port, dc, st.user);
        ReleaseDC(st.wnd, dc);
        // Comes last, so the window is not marked with a frame whose picture or overlay is still
        // being drawn.
        MarkFrame(st.wnd, st.frames);
    }
    // Success means the port exists, not that anything was painted: a port without a window also
    // gets here.
    return TRUE;
}

// Builds a fake snapshot: the tag at the front, zeros behind it. The name serves as both the log
// text and the key for a forced failure, so the BMP and JPEG calls can be made to fail separately.
inline BOOL DecoderPicture(const char* name, const char* tag, BYTE* buf, DWORD size, DWORD* got)
{
    Log("%s %lu", name, size);
    // Leaves before anything is written, so a refusal keeps buf and got as the caller had them.
    if (Fails(name))
        return FALSE;
    // The length comes from its own setting and is not derived from the width and height that
    // PlayM4_GetPictureSize reports.
    DWORD n = (DWORD)Int("pic_bytes", 40);
    // A small buffer shortens the picture and does not fail the call: with 40 configured and room
    // for 16, got becomes 16.
    if (n > size)
        n = size;
    // Clears the full size given and not just n bytes, so buf must really be that large. The zeros
    // are also the padding behind the tag.
    memset(buf, 0, size);
    // Copies the shorter of tag and n, without the terminator. With the defaults and a large
    // buffer, JPEG fills 4 bytes and 36 zeros follow, with got at 40; with room for 3 bytes only
    // JPE is copied.
    memcpy(buf, tag, strlen(tag) < n ? strlen(tag) : n);
    *got = n;
    return 1;
}

}  // namespace vendorsim

// The entry points both decoders export.
#define PLAYM4_COMMON_ENTRY_POINTS                                                          \
    BOOL WINAPI PlayM4_OpenStream(LONG port, BYTE* head, DWORD len, DWORD bufSize)           \
    {                                                                                        \
        Log("PlayM4_OpenStream %ld %lu %lu", port, len, bufSize);                            \
        std::lock_guard<std::mutex> hold(PortLock());                                        \
        Ports()[port];                                                                       \
        return !Fails("PlayM4_OpenStream");                                                  \
    }                                                                                        \
    BOOL WINAPI PlayM4_CloseStream(LONG port)                                                \
    {                                                                                        \
        Log("PlayM4_CloseStream %ld", port);                                                 \
        std::lock_guard<std::mutex> hold(PortLock());                                        \
        Ports().erase(port);                                                                 \
        return TRUE;                                                                         \
    }                                                                                        \
    BOOL WINAPI PlayM4_InputData(LONG port, BYTE* data, DWORD len)                           \
    {                                                                                        \
        return Fails("PlayM4_InputData") ? FALSE : DecoderInput(port, data, len);                       \
    }                                                                                        \
    BOOL WINAPI PlayM4_SetStreamOpenMode(LONG port, DWORD mode)                              \
    {                                                                                        \
        Log("PlayM4_SetStreamOpenMode %ld %lu", port, mode);                                 \
        return TRUE;                                                                         \
    }                                                                                        \
    BOOL WINAPI PlayM4_Play(LONG port, HWND wnd)                                             \
    {                                                                                        \
        Log("PlayM4_Play %ld", port);                                                        \
        if (Fails("PlayM4_Play"))                                                            \
            return FALSE;                                                                    \
        std::lock_guard<std::mutex> hold(PortLock());                                        \
        Ports()[port].wnd = wnd;                                                             \
        return TRUE;                                                                         \
    }                                                                                        \
    BOOL WINAPI PlayM4_Stop(LONG port)                                                       \
    {                                                                                        \
        Log("PlayM4_Stop %ld", port);                                                        \
        std::lock_guard<std::mutex> hold(PortLock());                                        \
        Ports()[port].wnd = nullptr;                                                         \
        return TRUE;                                                                         \
    }                                                                                        \
    BOOL WINAPI PlayM4_OpenFile(LONG port, char* name)                                       \
    {                                                                                        \
        Log("PlayM4_OpenFile %ld %s", port, name);                                           \
        if (Fails("PlayM4_OpenFile") || GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) \
            return FALSE;                                                                    \
        std::lock_guard<std::mutex> hold(PortLock());                                        \
        Ports()[port];                                                                       \
        return TRUE;                                                                         \
    }                                                                                        \
    BOOL WINAPI PlayM4_CloseFile(LONG port)                                                  \
    {                                                                                        \
        Log("PlayM4_CloseFile %ld", port);                                                   \
        return TRUE;                                                                         \
    }                                                                                        \
    BOOL WINAPI PlayM4_Fast(LONG port)                                                       \
    {                                                                                        \
        Log("PlayM4_Fast %ld", port);                                                        \
        return !Fails("PlayM4_Fast");                                                        \
    }                                                                                        \
    BOOL WINAPI PlayM4_Slow(LONG port)                                                       \
    {                                                                                        \
        Log("PlayM4_Slow %ld", port);                                                        \
        return !Fails("PlayM4_Slow");                                                        \
    }                                                                                        \
    BOOL WINAPI PlayM4_Pause(LONG port, DWORD pause)                                         \
    {                                                                                        \
        Log("PlayM4_Pause %ld %lu", port, pause);                                            \
        return Fails("PlayM4_Pause") ? FALSE : 1;                                            \
    }                                                                                        \
    BOOL WINAPI PlayM4_SetPlayPos(LONG port, float pos)                                      \
    {                                                                                        \
        Log("PlayM4_SetPlayPos %ld %.2f", port, pos);                                        \
        std::lock_guard<std::mutex> hold(PortLock());                                        \
        Ports()[port].pos = pos;                                                             \
        return TRUE;                                                                         \
    }                                                                                        \
    float WINAPI PlayM4_GetPlayPos(LONG port)                                                \
    {                                                                                        \
        std::lock_guard<std::mutex> hold(PortLock());                                        \
        return Ports()[port].pos;                                                            \
    }                                                                                        \
    BOOL WINAPI PlayM4_RegisterDrawFun(LONG port, fPlayM4Draw cb, LONG user)                 \
    {                                                                                        \
        Log("PlayM4_RegisterDrawFun %ld", port);                                             \
        std::lock_guard<std::mutex> hold(PortLock());                                        \
        Ports()[port].draw = cb;                                                             \
        Ports()[port].user = user;                                                           \
        return 1;                                                                            \
    }                                                                                        \
    BOOL WINAPI PlayM4_GetPictureSize(LONG port, LONG* w, LONG* h)                           \
    {                                                                                        \
        *w = Int("pic_width", 8);                                                            \
        *h = Int("pic_height", 8);                                                           \
        return TRUE;                                                                         \
    }                                                                                        \
    BOOL WINAPI PlayM4_GetBMP(LONG port, BYTE* buf, DWORD size, DWORD* got)                  \
    {                                                                                        \
        return DecoderPicture("PlayM4_GetBMP", "BM", buf, size, got);                        \
    }                                                                                        \
    BOOL WINAPI PlayM4_GetJPEG(LONG port, BYTE* buf, DWORD size, DWORD* got)                 \
    {                                                                                        \
        return DecoderPicture("PlayM4_GetJPEG", "JPEG", buf, size, got);                     \
    }                                                                                        \
    BOOL WINAPI PlayM4_PlaySoundShare(LONG port)                                             \
    {                                                                                        \
        Log("PlayM4_PlaySoundShare %ld", port);                                              \
        return !Fails("PlayM4_PlaySoundShare");                                              \
    }                                                                                        \
    BOOL WINAPI PlayM4_StopSoundShare(LONG port)                                             \
    {                                                                                        \
        Log("PlayM4_StopSoundShare %ld", port);                                              \
        return !Fails("PlayM4_StopSoundShare");                                              \
    }
