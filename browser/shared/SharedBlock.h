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

#include "SharedBlockList.h"

class SharedBlock
{
public:
    SharedBlock();
    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    // 0 for a null name or a size <= 0; else creates the mapping, readable
    // and writable by this user only. 0 (last error ERROR_ALREADY_EXISTS)
    // when one of that name exists already: it is never taken over.
    int Create(const char* name, int size);
    // Opens an existing mapping with full access; name and size are not stored.
    int Open(const char* name);
    void Close();
    int WriteRaw(const char* bytes, int length);
    // *bytes: new[] buffer of L + 1 zero bytes with the payload (null when L <= 0); caller delete[]s.
    int ReadRaw(int* length, char** bytes);
    int WriteList(const std::vector<std::string>& items, const std::string& name);
    int ReadList(std::string* name, std::vector<std::string>* items);
    // The payload's length as the block states it, without reading it; -1
    // without a mapping or when the length does not fit what is mapped.
    int PayloadLength();
    // Zeroes the whole mapped block once its content has been taken (page
    // calls carry login passwords); 0 when there is no mapping or no view.
    int Wipe();

    bool HasMapping() const { return mapping_ != nullptr; }
    DWORD LastError() const { return lastError_; }
    int Size() const { return size_; }
    static std::string SystemName(const char* name);
    // A descriptor whose DACL lets this process's user only (LocalFree it).
    static PSECURITY_DESCRIPTOR OwnerOnlyDescriptor();

private:
    std::string name_;
    HANDLE mapping_;
    int size_;
    DWORD lastError_;
};
