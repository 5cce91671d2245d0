// The session's receive byte queue: bytes appended on the receive thread and
// cut into frames there; owned by the session, touched only on that thread.
#pragma once
#include "TransportDef.h"

class CORBISK_API CByteQueue
{
public:
    enum { GROW_STEP = 1024 };

    CByteQueue();
    virtual ~CByteQueue();

    int Size() const;
    // Copies n bytes to the end; false when the block could not grow (the
    // queue is then unchanged).
    bool Append(const void* bytes, int n);
    // Index of the first byte equal to value at or after start; -1 if none.
    int Find(unsigned char value, int start) const;
    // Copies the first n bytes (at most the content) out and removes them;
    // returns the count taken, -1 for a count above the capacity.
    int TakeFront(void* dest, int n);
    // Removes the first n bytes (at most the content); same results.
    int DropFront(int n);
    // Empties the queue; the storage is kept.
    void Clear();

    const unsigned char* Data() const { return m_pBegin; }
    int Capacity() const { return m_nCapacity; }

private:
    CByteQueue(const CByteQueue&);
    CByteQueue& operator=(const CByteQueue&);

    unsigned char* m_pBlock;  // start of the page block
    unsigned char* m_pBegin;  // first byte of content (moves forward as bytes are taken)
    unsigned char* m_pEnd;    // one past the last byte of content
    int m_nCapacity;          // size of the block, a multiple of GROW_STEP
};
