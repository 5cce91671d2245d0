// Byte formats of the two image packages and their checks. Plain C++ over
// bytes (also built natively for fuzzing); every number is little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// ---- the .bin image package: a 6-byte head, then entries back to back ----
const int16_t kXbmpCapacity = 500;
const long kXbmpHeadLen = 6;
const long kXbmpHead2Len = 516;            // body size (4) + path (512)
const int kXbmpPathChars = 256;            // UTF-16 units incl. the terminator
const size_t kXbmpPathBytes = 512;
const int kXbmpKindNone = -1, kXbmpKindBmp = 0, kXbmpKindPng = 1;

struct XbmpHead
{
    int16_t capacity;
    int16_t next;    // entries + 1
    int16_t first;   // always 1
};

struct XbmpHead2
{
    int32_t size;                       // body bytes
    uint16_t path[kXbmpPathChars];      // zero-terminated (terminator forced on decode)
};

void XbmpEncodeHead(const XbmpHead& h, uint8_t out[kXbmpHeadLen]);
XbmpHead XbmpDecodeHead(const uint8_t in[kXbmpHeadLen]);
bool XbmpHeadValid(const XbmpHead& h);
void XbmpEncodeHead2(const XbmpHead2& h, uint8_t out[kXbmpHead2Len]);
XbmpHead2 XbmpDecodeHead2(const uint8_t in[kXbmpHead2Len]);
// A body size from the file fits between its offset and the end of the file.
bool XbmpBodyFits(int32_t size, long long bodyOffset, long long fileSize);
// Kind of an entry from its path: after the last backslash, the last dot and
// four characters compared ignoring case: ".BMP" 0, ".PNG" 1, otherwise -1.
int XbmpPathKind(const uint16_t* path, size_t len);
// Case-insensitive (ASCII) equality of two stored paths.
bool XbmpPathEqual(const uint16_t* a, const uint16_t* b);

// Walks a whole package held in memory with the same checks the file reader
// makes; entries receive the offset of each second head. False when the head
// is invalid or an entry does not fit.
bool XbmpWalk(const uint8_t* data, size_t size, std::vector<long long>* head2Offsets);

// ---- the indexed package (UIB) ----
const size_t kUibHeaderSize = 24;
const size_t kUibEntrySize = 24;
extern const uint8_t kUibMagic[8];        // "1.0.2.2" and a zero byte
const int kUibKindPng = 1, kUibKindBmp = 2;
const int32_t kUibMaxEntries = 65536;

struct UibEntry
{
    int32_t id;
    int32_t size;
    int16_t kind;
    uint8_t transparency;
    uint8_t expansion;
    int16_t unitW;
    int16_t unitH;
    int32_t offset;
};

// Sum of header bytes 0 to 19, each unsigned.
uint32_t UibChecksum(const uint8_t header[kUibHeaderSize]);
// Magic, check sum and a sane entry count; count receives the entries.
bool UibCheckHeader(const uint8_t header[kUibHeaderSize], int32_t* count);
void UibEncodeHeader(int32_t count, uint8_t out[kUibHeaderSize]);
UibEntry UibDecodeEntry(const uint8_t in[kUibEntrySize]);
void UibEncodeEntry(const UibEntry& e, uint8_t out[kUibEntrySize]);
// The entry's data (where the image bytes start and how many) inside a file
// of fileSize bytes; BMP entries skip their 14-byte file header.
bool UibEntryData(const UibEntry& e, long long fileSize, long long* dataOffset, int32_t* dataSize);
