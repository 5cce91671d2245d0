// The session's one send path: the frame is built into a local pack and handed
// to the socket in one call. The owner's lock is held only while the socket
// pointer is read and pinned, not while the socket waits for room: the socket
// keeps frames of different threads apart itself (CClientSocket::SendRaw).
#pragma once
#include "ScopedCS.h"
#include "transport/ClientSocket.h"
#include "transport/FrameCodec.h"

// TLock is the session (AcquireCS/ReleaseCS, re-entrant). The socket pointer is
// read under the lock because the owner replaces it on reconnect; the owner
// detaches it under the same lock before deleting it, and the socket's
// destructor waits for the pin to go.
// Returns the frame length when the frame went out whole, else an
// EM_SEND_RESULT: 0 (SEND_NO_SOCKET) when there is no socket or the payload does
// not fit a frame, -1 (SEND_LINK_CLOSED) when the socket is closed or an
// earlier send gave the link up, -4 (SEND_LINK_FAILED) when this send gave it
// up (the socket then reports a close to its owner).
template <class TLock>
int SendFrame(TLock& lock, CClientSocket* const& socket, int command, int subCode, const void* payload,
              int length)
{
    CClientPack pack;
    if (!pack.BuildFrame(command, subCode, payload, length)) return SEND_NO_SOCKET;
    CClientSocket* s;
    {
        CScopedCS<TLock> guard(lock);
        s = socket;
        if (s) s->PinForSend();
    }
    if (!s) return SEND_NO_SOCKET;
    int sent = s->SendRaw(pack.GetData(), pack.GetLength());
    s->UnpinForSend();
    return sent;
}
