// Cuts frames out of the received byte stream: the first half of the
// session's receive processing, run on the receive thread after new bytes
// were appended to the queue. Plain C++ over bytes (built natively for fuzzing).
#pragma once
#include "TransportDef.h"
#include "transport/BlockAlloc.h"

class CByteQueue;

// The session's reusable buffer for one unescaped frame. Created with 1024
// bytes at first use, grows to a larger frame and never shrinks. Only the
// receive thread touches it.
class CORBISK_API CFrameWorkBuffer
{
public:
    enum { INITIAL_SIZE = 1024 };

    CFrameWorkBuffer() {}
    virtual ~CFrameWorkBuffer();
    bool Reserve(int size);  // false when it could not be created or grown
    unsigned char* Data() const { return m_block.data; }
    int Size() const { return (int)m_block.size; }

private:
    CFrameWorkBuffer(const CFrameWorkBuffer&);
    CFrameWorkBuffer& operator=(const CFrameWorkBuffer&);
    transport::WorkBlock m_block;
};

enum EM_FRAME_REFUSAL
{
    FRAME_REFUSED_CHECK = 1,    // bad XOR check or a dangling escape byte
    FRAME_REFUSED_LENGTH = 2,   // length field disagrees with the frame or is below 7
    FRAME_REFUSED_OVERSIZE = 3, // more bytes than any frame can have and no closing delimiter
};

// What the reader hands on; all calls come on the thread running ReadFrames.
class IFrameSink
{
public:
    // A delimited frame was taken from the queue (before it is checked).
    virtual void OnFrameCut() {}
    // A frame passed the check: the unescaped bytes from delimiter to delimiter,
    // valid only during the call.
    virtual void OnFrame(unsigned char* frame, int length) = 0;
    // A frame or a run of bytes was dropped.
    virtual void OnFrameRefused(EM_FRAME_REFUSAL reason, int length) { (void)reason; (void)length; }

protected:
    ~IFrameSink() {}
};

// Runs until the queue holds no complete frame; returns the frames handed to OnFrame.
CORBISK_API int ReadFrames(CByteQueue& queue, CFrameWorkBuffer& work, IFrameSink& sink);
