// The hand-off record the shell leaves for the updater in downupdate.dat:
// 208 bytes followed by 92 zero bytes, every byte combined by XOR with
// kHandOffXorByte. The shell and the updater share this header.
#pragma once
#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)
struct UpdateHandOff
{
    char szHost[20];          // update server, zero-terminated
    char reserved1[100];
    char szExeName[50];       // the shell's file name, zero-terminated
    int32_t nPort;
    int32_t nSysVersion;
    uint8_t bOne;             // always 1
    int32_t nProcessId;
    uint32_t hMainWnd;
    uint8_t nMode;            // 1 automatic at start, 0 chosen by the operator
    char reserved2[20];
};
#pragma pack(pop)
static_assert(sizeof(UpdateHandOff) == 208, "hand-off record size");
static_assert(offsetof(UpdateHandOff, szExeName) == 120, "file name offset");
static_assert(offsetof(UpdateHandOff, nPort) == 170, "port offset");
static_assert(offsetof(UpdateHandOff, nSysVersion) == 174, "version offset");
static_assert(offsetof(UpdateHandOff, bOne) == 178, "flag offset");
static_assert(offsetof(UpdateHandOff, nProcessId) == 179, "process id offset");
static_assert(offsetof(UpdateHandOff, hMainWnd) == 183, "window offset");
static_assert(offsetof(UpdateHandOff, nMode) == 187, "mode offset");

const size_t kHandOffFileSize = 300;
const unsigned char kHandOffXorByte = 0x6B;

// Record -> the 300 file bytes, and back (false unless exactly 300 bytes).
inline void EncodeHandOff(const UpdateHandOff& rec, unsigned char out[kHandOffFileSize])
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&rec);
    for (size_t i = 0; i < kHandOffFileSize; ++i) out[i] = (unsigned char)((i < sizeof rec ? p[i] : 0) ^ kHandOffXorByte);
}
inline bool DecodeHandOff(const unsigned char* bytes, size_t size, UpdateHandOff* rec)
{
    if (size != kHandOffFileSize) return false;
    unsigned char* p = reinterpret_cast<unsigned char*>(rec);
    for (size_t i = 0; i < sizeof *rec; ++i) p[i] = (unsigned char)(bytes[i] ^ kHandOffXorByte);
    rec->szHost[sizeof rec->szHost - 1] = 0;
    rec->szExeName[sizeof rec->szExeName - 1] = 0;
    return true;
}
