// The session's one send path: the frame is built into a local pack, then
// handed to the socket in one call while the session lock is held, so frames
// from different threads never interleave on the wire.
#pragma once
#include "transport/ClientSocket.h"
#include "transport/FrameCodec.h"

// TLock is the session (AcquireCS/ReleaseCS, re-entrant). The socket pointer is
// read under the lock because the owner replaces it on reconnect.
// Returns the bytes sent, -1 when the socket's handle is closed, 0 when there is
// no socket or the payload does not fit a frame.
template <class TLock>
int SendFrame(TLock& lock, CClientSocket* const& socket, int command, int subCode, const void* payload,
              int length)
{
    CClientPack pack;
    if (!pack.BuildFrame(command, subCode, payload, length)) return 0;
    lock.AcquireCS();
    int sent = socket ? socket->SendRaw(pack.GetData(), pack.GetLength()) : 0;
    lock.ReleaseCS();
    return sent;
}
