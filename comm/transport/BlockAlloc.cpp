/*
 * Provides zero-filled storage through Win32 calls on Windows and the C heap elsewhere. Page
 * blocks stay at one address until freed, while work blocks may move when grown, so a data pointer
 * taken before GrowWorkBlock must not be used after it succeeds. Copying a WorkBlock copies only
 * the handle, so just one copy may be freed.
 */
#include "transport/BlockAlloc.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <cstring>
#endif

namespace transport {

#ifdef _WIN32

void* AllocPageBlock(size_t size)
{
    return VirtualAlloc(NULL, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void FreePageBlock(void* block)
{
    // MEM_RELEASE needs a size of 0 and gives back the whole reservation.
    if (block) VirtualFree(block, 0, MEM_RELEASE);
}

bool AllocWorkBlock(WorkBlock& block, size_t size)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!h) return false;
    void* p = GlobalLock(h);
    if (!p) {
        GlobalFree(h);
        return false;
    }
    block.handle = h;
    block.data = (unsigned char*)p;
    block.size = size;
    return true;
}

bool GrowWorkBlock(WorkBlock& block, size_t size)
{
    if (!block.handle) return AllocWorkBlock(block, size);
    // Unlocked so the memory can move; locked again below even if GlobalReAlloc fails, as the old
    // handle then still holds the block.
    GlobalUnlock((HGLOBAL)block.handle);
    HGLOBAL h = GlobalReAlloc((HGLOBAL)block.handle, size, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (h) {
        block.handle = h;
        block.size = size;
    }
    block.data = (unsigned char*)GlobalLock((HGLOBAL)block.handle);
    return h != NULL && block.data != nullptr;
}

void FreeWorkBlock(WorkBlock& block)
{
    if (block.handle) {
        GlobalUnlock((HGLOBAL)block.handle);
        GlobalFree((HGLOBAL)block.handle);
    }
    block = WorkBlock();
}

#else

void* AllocPageBlock(size_t size) { return calloc(1, size); }
void FreePageBlock(void* block) { free(block); }

bool AllocWorkBlock(WorkBlock& block, size_t size)
{
    void* p = calloc(1, size);
    if (!p) return false;
    block.handle = p;
    block.data = (unsigned char*)p;
    block.size = size;
    return true;
}

bool GrowWorkBlock(WorkBlock& block, size_t size)
{
    if (!block.handle) return AllocWorkBlock(block, size);
    void* p = realloc(block.handle, size);
    if (!p) return false;
    // realloc leaves the added tail undefined: growing from 100 to 150 bytes clears bytes 100 to
    // 149 here.
    if (size > block.size) memset((unsigned char*)p + block.size, 0, size - block.size);
    block.handle = p;
    block.data = (unsigned char*)p;
    block.size = size;
    return true;
}

void FreeWorkBlock(WorkBlock& block)
{
    free(block.handle);
    block = WorkBlock();
}

#endif

}  // namespace transport
