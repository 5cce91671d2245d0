/*
 * Keeps the unread bytes contiguous in one page block, between m_pBegin and m_pEnd. Removal just
 * moves m_pBegin forward; Append reclaims that front space by sliding the content down, or moves
 * to a larger block if the total does not fit. Append can therefore invalidate a pointer obtained
 * from Data().
 */
#include "transport/ByteQueue.h"

#include "transport/BlockAlloc.h"

#include <cstring>

CByteQueue::CByteQueue() : m_pBlock(nullptr), m_pBegin(nullptr), m_pEnd(nullptr), m_nCapacity(0) {}

CByteQueue::~CByteQueue() { transport::FreePageBlock(m_pBlock); }

int CByteQueue::Size() const { return m_pBlock ? (int)(m_pEnd - m_pBegin) : 0; }

bool CByteQueue::Append(const void* bytes, int n)
{
    if (n <= 0) return n == 0;
    if (!bytes) return false;
    const int size = Size();
    // Leaves headroom of GROW_STEP so that neither need nor the rounding below overflows an int.
    if (n > 0x7FFFFFFF - GROW_STEP - size) return false;
    const int need = size + n;
    if (m_pBlock && (int)(m_pEnd - m_pBlock) + n > m_nCapacity && need <= m_nCapacity) {
        // Room at the front from taken frames: slide the content down first.
        memmove(m_pBlock, m_pBegin, size);
        m_pBegin = m_pBlock;
        m_pEnd = m_pBlock + size;
    }
    if (need > m_nCapacity) {
        // Rounds up to whole steps: a need of 1025 gives 2048, while 1024 stays 1024.
        const int capacity = (need + GROW_STEP - 1) / GROW_STEP * GROW_STEP;
        unsigned char* block = (unsigned char*)transport::AllocPageBlock(capacity);
        if (!block) return false;
        if (size) memcpy(block, m_pBegin, size);
        transport::FreePageBlock(m_pBlock);
        m_pBlock = block;
        m_pBegin = block;
        m_pEnd = block + size;
        m_nCapacity = capacity;
    }
    memcpy(m_pEnd, bytes, n);
    m_pEnd += n;
    return true;
}

int CByteQueue::Find(unsigned char value, int start) const
{
    const int size = Size();
    if (start < 0 || start >= size) return -1;
    const void* hit = memchr(m_pBegin + start, value, size - start);
    return hit ? (int)((const unsigned char*)hit - m_pBegin) : -1;
}

int CByteQueue::TakeFront(void* dest, int n)
{
    // Tested against capacity, not content: with 300 bytes held in a 1024-byte block, asking for
    // 500 takes 300, but asking for 2000 returns -1 and copies nothing.
    if (n > m_nCapacity || n < 0) return -1;
    const int take = n < Size() ? n : Size();
    if (take > 0) memcpy(dest, m_pBegin, take);
    return DropFront(take);
}

int CByteQueue::DropFront(int n)
{
    if (n > m_nCapacity || n < 0) return -1;
    const int size = Size();
    const int drop = n < size ? n : size;
    if (drop == size) {
        m_pBegin = m_pEnd = m_pBlock;  // empty: start again at the front
    } else {
        m_pBegin += drop;
    }
    return drop;
}

void CByteQueue::Clear() { m_pBegin = m_pEnd = m_pBlock; }
