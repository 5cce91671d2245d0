/*
 * Passes a byte payload, or a named list of strings, between processes through a named file
 * mapping that holds a 4-byte length followed by the bytes. Create or Open must succeed first;
 * after that each read, write or wipe maps a view only for its own duration. WriteList and
 * ReadList add the list format on top of WriteRaw and ReadRaw. size_ is the requested size after
 * Create and 0 after Open, where 0 means mapping the whole object.
 */
#include "SharedBlock.h"

#include <sddl.h>

#include <cstdio>
#include <cstring>

namespace {

const size_t kNameBufferBytes = 500;

// Reads little-endian from single bytes: 05 01 00 00 gives 5 + 256 = 261. The top byte is widened
// to unsigned first because shifting it as an int could run into the sign bit.
int32_t GetInt32(const char* p)
{
    const unsigned char* b = (const unsigned char*)p;
    return (int32_t)(b[0] | (b[1] << 8) | (b[2] << 16) | ((uint32_t)b[3] << 24));
}

}  // namespace

SharedBlock::SharedBlock() : mapping_(nullptr), size_(0), lastError_(0) {}

SharedBlock::~SharedBlock() { Close(); }

// The prefix places the object in the session's own namespace. With 6 characters of prefix and the
// terminator, at most 493 characters of the name are kept.
std::string SharedBlock::SystemName(const char* name)
{
    char buf[kNameBufferBytes];
    _snprintf(buf, sizeof buf, "%s%s", "Local\\", name ? name : "");
    buf[sizeof buf - 1] = '\0';
    return buf;
}

int SharedBlock::Create(const char* name, int size)
{
    if (!name || size <= 0) return 0;
    name_ = name;
    size_ = size;
    Close();
    // only processes of this user may open the block; one of that name made
    // by another process is never written into (it could read the call or
    // put its own there)
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
    PSECURITY_DESCRIPTOR sd = OwnerOnlyDescriptor();
    if (!sd) {
        lastError_ = GetLastError();
        return 0;
    }
    sa.lpSecurityDescriptor = sd;
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, (DWORD)size,
                                  SystemName(name).c_str());
    // Read before LocalFree can change it: for an existing object the call still returns a valid
    // handle, and only the last error tells the difference.
    DWORD error = GetLastError();
    LocalFree(sd);
    if (mapping_ && error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mapping_);
        mapping_ = nullptr;
    }
    if (!mapping_) {
        lastError_ = error;
        return 0;
    }
    lastError_ = 0;
    return 1;
}

// The caller frees a non-null result with LocalFree, as Create does. Null means that the token,
// the SID or the conversion failed.
PSECURITY_DESCRIPTOR SharedBlock::OwnerOnlyDescriptor()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    // Holds TOKEN_USER and, behind it, the SID it points to, which takes at most 68 bytes.
    char buffer[256];
    DWORD got = 0;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &got)) {
        LPWSTR sid = nullptr;
        if (ConvertSidToStringSidW(((TOKEN_USER*)buffer)->User.Sid, &sid)) {
            // protected DACL: all access for this user, nothing for anyone else
            std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
            if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
                sd = nullptr;
            LocalFree(sid);
        }
    }
    CloseHandle(token);
    return sd;
}

int SharedBlock::Open(const char* name)
{
    Close();
    mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, SystemName(name).c_str());
    if (!mapping_) {
        lastError_ = GetLastError();
        return 0;
    }
    // Zero also keeps WriteRaw from re-creating the block, so an opened block that is too small
    // fails its region check instead of growing.
    size_ = 0;   // the whole object is mapped
    return 1;
}

void SharedBlock::Close()
{
    if (mapping_) CloseHandle(mapping_);
    mapping_ = nullptr;
}

int SharedBlock::WriteRaw(const char* bytes, int length)
{
    if (!bytes || length <= 0 || !mapping_) return 0;
    // Keeps the sum on the next line within int.
    if (length > 0x7FFFFFFF - kSharedBlockHeaderBytes) return 0;
    int needed = length + kSharedBlockHeaderBytes;
    // The header counts towards the size, so a payload exactly as long as the block already needs
    // a larger one. The old handle is closed first; if Create then fails, the block is left
    // without a mapping.
    if (size_ > 0 && needed > size_) {
        // another process may still hold the old object: re-creating under
        // the same name is then refused and the write fails
        Close();
        // Create assigns name_ from the pointer it is given, so it gets a copy's text rather than
        // name_'s own.
        std::string name = name_;
        if (!Create(name.c_str(), SharedBlockGrownSize(needed)) || !mapping_) return 0;
    }
    char* view = (char*)MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, size_ > 0 ? (SIZE_T)size_ : 0);
    if (!view) {
        lastError_ = GetLastError();
        return 0;
    }
    MEMORY_BASIC_INFORMATION mbi = {};
    // The region is counted in whole pages: with 4,096-byte pages, a 5,120-byte object shows as
    // 8,192.
    if (VirtualQuery(view, &mbi, sizeof mbi) && mbi.RegionSize < (SIZE_T)needed) {
        UnmapViewOfFile(view);
        lastError_ = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    int32_t l = length;
    memcpy(view, &l, 4);
    memcpy(view + 4, bytes, (size_t)length);
    UnmapViewOfFile(view);
    return 1;
}

int SharedBlock::ReadRaw(int* length, char** bytes)
{
    if (length) *length = 0;
    if (bytes) *bytes = nullptr;
    if (!mapping_) return 0;
    char* view = (char*)MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, size_ > 0 ? (SIZE_T)size_ : 0);
    if (!view) {
        lastError_ = GetLastError();
        return 0;
    }
    // the length comes from another process: bound it by what is really mapped
    MEMORY_BASIC_INFORMATION mbi = {};
    SIZE_T mapped = VirtualQuery(view, &mbi, sizeof mbi) ? mbi.RegionSize : 0;
    int32_t l = mapped >= 4 ? GetInt32(view) : 0;
    // With 4,096 bytes mapped, 4,092 is the longest length accepted; 4,093 or a negative one
    // becomes -1. The call still returns 1 then, so callers must test the length too.
    if (l < 0 || (SIZE_T)l > mapped - (mapped >= 4 ? 4 : mapped)) l = -1;
    if (length) *length = l;
    // The extra zeroed byte ends the payload like a C string. The caller releases the buffer with
    // delete[].
    if (l > 0 && bytes) {
        *bytes = new char[(size_t)l + 1];
        memset(*bytes, 0, (size_t)l + 1);
        memcpy(*bytes, view + 4, (size_t)l);
    }
    UnmapViewOfFile(view);
    return 1;
}

int SharedBlock::PayloadLength()
{
    // A result of -1 stands for both an unreadable block and a length out of bounds; 0 is a block
    // with no payload.
    int length = -1;
    if (!ReadRaw(&length, nullptr)) return -1;
    return length;
}

int SharedBlock::WriteList(const std::vector<std::string>& items, const std::string& name)
{
    std::string payload;
    if (!BuildSharedBlockList(name, items, &payload)) return 0;
    int ok = WriteRaw(payload.data(), (int)payload.size());
    // Clears this process's own copy of the payload before the string releases its memory.
    SecureZeroMemory(&payload[0], payload.size());
    return ok;
}

int SharedBlock::ReadList(std::string* name, std::vector<std::string>* items)
{
    int length = 0;
    char* bytes = nullptr;
    if (!ReadRaw(&length, &bytes) || length <= 0 || !bytes) {
        delete[] bytes;
        return 0;
    }
    std::string n;
    bool ok = ParseSharedBlockList(bytes, (size_t)length, &n, items);
    SecureZeroMemory(bytes, (size_t)length);
    delete[] bytes;
    // `name` is set only after a successful parse, whereas `items` was handed to the parser
    // directly.
    if (!ok) return 0;
    if (name) *name = n;
    return 1;
}

int SharedBlock::Wipe()
{
    if (!mapping_) return 0;
    char* view = (char*)MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, size_ > 0 ? (SIZE_T)size_ : 0);
    if (!view) {
        lastError_ = GetLastError();
        return 0;
    }
    MEMORY_BASIC_INFORMATION mbi = {};
    SIZE_T mapped = VirtualQuery(view, &mbi, sizeof mbi) ? mbi.RegionSize : 0;
    // The length goes to zero with the rest, so a later ReadList returns 0.
    SecureZeroMemory(view, mapped);
    UnmapViewOfFile(view);
    return 1;
}
