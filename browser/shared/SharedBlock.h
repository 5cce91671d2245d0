// A named shared-memory block ("Local\" + name) holding a length-prefixed list
// of byte texts. It carries synchronous page calls from a render process to the
// shell and the answers of host-to-page calls back to the host. Written so that
// the bridge can compile the same files.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Block layout: int32 L (payload bytes), then L payload bytes. List payload:
// int32 n (items, at least 1), then per item int32 length and its bytes.
// All integers little-endian; no padding, no terminators.
const int kSharedBlockHeaderBytes = 4;
const int kSharedBlockItemHeaderBytes = 4;
// Size callers create blocks with.
const int kSharedBlockDefaultSize = 5120;
// Growth: ((needed) / kSharedBlockGrowStep + 2) * kSharedBlockGrowStep.
const int kSharedBlockGrowStep = 1024;

// Builds the list payload [name, items...]; false when it would not fit in int32.
bool BuildSharedBlockList(const std::string& name, const std::vector<std::string>& items, std::string* payload);
// Parses a list payload; every count and length is checked against the bytes
// really there. False for a malformed payload (nothing is returned then).
bool ParseSharedBlockList(const char* payload, size_t size, std::string* name, std::vector<std::string>* items);
// Size a block is re-created with when `needed` bytes (header + payload) do not fit.
int SharedBlockGrownSize(int needed);

class SharedBlock
{
public:
    SharedBlock();
    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    // 0 for a null name or a size <= 0; else creates (or obtains) the mapping.
    int Create(const char* name, int size);
    // Opens an existing mapping with full access; name and size are not stored.
    int Open(const char* name);
    void Close();
    int WriteRaw(const char* bytes, int length);
    // *bytes: new[] buffer of L + 1 zero bytes with the payload (null when L <= 0); caller delete[]s.
    int ReadRaw(int* length, char** bytes);
    int WriteList(const std::vector<std::string>& items, const std::string& name);
    int ReadList(std::string* name, std::vector<std::string>* items);

    bool HasMapping() const { return mapping_ != nullptr; }
    DWORD LastError() const { return lastError_; }
    int Size() const { return size_; }
    static std::string SystemName(const char* name);

private:
    std::string name_;
    HANDLE mapping_;
    int size_;
    DWORD lastError_;
};
