#include "transport/FrameReader.h"

#include "transport/ByteQueue.h"
#include "transport/FrameCodec.h"

CFrameWorkBuffer::~CFrameWorkBuffer() { transport::FreeWorkBlock(m_block); }

bool CFrameWorkBuffer::Reserve(int size)
{
    if (size < INITIAL_SIZE) size = INITIAL_SIZE;
    if (m_block.data && (int)m_block.size >= size) return true;
    return m_block.handle ? transport::GrowWorkBlock(m_block, size)
                          : transport::AllocWorkBlock(m_block, size);
}

int ReadFrames(CByteQueue& queue, CFrameWorkBuffer& work, IFrameSink& sink)
{
    int dispatched = 0;
    for (;;) {
        const int open = queue.Find(FRAME_DELIMITER, 0);
        if (open < 0) {
            // Nothing here can start a frame; the bytes would be dropped in
            // front of the next delimiter anyway, so keep at most one frame's worth.
            if (queue.Size() > FRAME_MAX_ESCAPED) {
                sink.OnFrameRefused(FRAME_REFUSED_OVERSIZE, queue.Size());
                queue.Clear();
            }
            return dispatched;
        }
        if (open > 0) queue.DropFront(open);

        const int close = queue.Find(FRAME_DELIMITER, 1);
        if (close < 0) {
            // A frame longer than any escaped frame can be never closes validly.
            if (queue.Size() > FRAME_MAX_ESCAPED) {
                sink.OnFrameRefused(FRAME_REFUSED_OVERSIZE, queue.Size());
                queue.Clear();
            }
            return dispatched;
        }
        int length = close + 1;
        if (length == 2) {
            queue.DropFront(1);  // doubled delimiter: the second one opens the next frame
            continue;
        }
        if (!work.Reserve(length)) return dispatched;  // retried with the next bytes
        sink.OnFrameCut();
        queue.TakeFront(work.Data(), length);
        if (!CheckFrame(work.Data(), length)) {
            sink.OnFrameRefused(FRAME_REFUSED_CHECK, length);
            continue;
        }
        if (!CheckFrameLength(work.Data(), length)) {
            sink.OnFrameRefused(FRAME_REFUSED_LENGTH, length);
            continue;
        }
        sink.OnFrame(work.Data(), length);
        ++dispatched;
    }
}
