// Storage of the receive queue (page blocks) and of the frame work buffer
// (a movable, zero-initialised global block on Windows). Kept out of the
// queue and reader so their cores stay plain C++ and build natively.
#pragma once
#include <cstddef>

namespace transport {

// Committed read-write pages; null on failure.
void* AllocPageBlock(size_t size);
void FreePageBlock(void* block);

// Zero-initialised block that may move when it grows. The handle owns it;
// LockWorkBlock gives its address until the next grow or free.
struct WorkBlock
{
    void* handle = nullptr;
    unsigned char* data = nullptr;
    size_t size = 0;
};
bool AllocWorkBlock(WorkBlock& block, size_t size);
bool GrowWorkBlock(WorkBlock& block, size_t size);  // keeps the block on failure
void FreeWorkBlock(WorkBlock& block);

}  // namespace transport
