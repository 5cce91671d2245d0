/*
 * Encodes, decodes and checks the records of two picture package formats, byte by byte in
 * little-endian order, so the files don't depend on struct padding. In an Xbmp package a head is
 * followed by records, each a second head with size and path and then its body; XbmpWalk steps
 * through them using the decoders and checks above it. A Uib package has a header with magic and
 * checksum, and entries that point to their data by offset. The functions share no mutable state,
 * and it is for the caller to supply buffers of the full record length.
 */
#include "image/PackageFormat.h"

#include "image/ImageCore.h"

const uint8_t kUibMagic[8] = {'1', '.', '0', '.', '2', '.', '2', 0};

void XbmpEncodeHead(const XbmpHead& h, uint8_t out[kXbmpHeadLen])
{
    PutLE16(out, (uint16_t)h.capacity);
    PutLE16(out + 2, (uint16_t)h.next);
    PutLE16(out + 4, (uint16_t)h.first);
}

XbmpHead XbmpDecodeHead(const uint8_t in[kXbmpHeadLen])
{
    XbmpHead h;
    // The cast restores the sign: bytes FF FF decode as -1, which XbmpHeadValid then refuses.
    h.capacity = (int16_t)GetLE16(in);
    h.next = (int16_t)GetLE16(in + 2);
    h.first = (int16_t)GetLE16(in + 4);
    return h;
}

bool XbmpHeadValid(const XbmpHead& h)
{
    // Records are numbered from 1 and next is the number after the last one: 1 means empty, and a
    // full package of capacity 10 has next 11.
    return h.capacity > 0 && h.first == 1 && h.next > 0 && h.next <= h.capacity + 1;
}

void XbmpEncodeHead2(const XbmpHead2& h, uint8_t out[kXbmpHead2Len])
{
    PutLE32(out, (uint32_t)h.size);
    for (int i = 0; i < kXbmpPathChars; ++i)
        PutLE16(out + 4 + 2 * i, h.path[i]);
}

XbmpHead2 XbmpDecodeHead2(const uint8_t in[kXbmpHead2Len])
{
    XbmpHead2 h;
    h.size = (int32_t)GetLE32(in);
    for (int i = 0; i < kXbmpPathChars; ++i)
        h.path[i] = GetLE16(in + 4 + 2 * i);
    // Forces an end on the path, whatever the data held, so that XbmpPathEqual cannot run past the
    // array.
    h.path[kXbmpPathChars - 1] = 0;
    return h;
}

bool XbmpBodyFits(int32_t size, long long bodyOffset, long long fileSize)
{
    // Compares with the space left instead of adding size to the offset. The earlier tests make
    // that difference non-negative.
    return size >= 0 && bodyOffset >= 0 && bodyOffset <= fileSize && (long long)size <= fileSize - bodyOffset;
}

namespace {

inline uint16_t UpperAscii(uint16_t c)
{
    return (c >= 'a' && c <= 'z') ? (uint16_t)(c - 'a' + 'A') : c;
}

}  // namespace

int XbmpPathKind(const uint16_t* path, size_t len)
{
    if (!path)
        return kXbmpKindNone;
    // The last backslash and the last dot count, so a dot in a folder name is no extension:
    // \a.b\file has no kind.
    long slash = -1, dot = -1;
    for (size_t i = 0; i < len && path[i]; ++i) {
        if (path[i] == '\\')
            slash = (long)i;
        else if (path[i] == '.')
            dot = (long)i;
    }
    // A path without a backslash has no kind either. This test also catches a missing dot, as -1
    // lies before any backslash.
    if (slash < 0 || dot < slash)
        return kXbmpKindNone;
    uint16_t ext[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        size_t i = (size_t)dot + k;
        if (i >= len || !path[i])
            break;
        // Stopping at the end of the path leaves zeros in ext, so a short extension such as .bm
        // matches nothing.
        ext[k] = UpperAscii(path[i]);
    }
    if (ext[0] == '.' && ext[1] == 'B' && ext[2] == 'M' && ext[3] == 'P')
        return kXbmpKindBmp;
    if (ext[0] == '.' && ext[1] == 'P' && ext[2] == 'N' && ext[3] == 'G')
        return kXbmpKindPng;
    return kXbmpKindNone;
}

bool XbmpPathEqual(const uint16_t* a, const uint16_t* b)
{
    for (size_t i = 0;; ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
        // Both units are equal here, so a zero in one is the end of both. Both paths must be
        // zero-terminated.
        if (!a[i])
            return true;
    }
}

bool XbmpWalk(const uint8_t* data, size_t size, std::vector<long long>* offsets)
{
    if (!data || size < (size_t)kXbmpHeadLen)
        return false;
    const XbmpHead head = XbmpDecodeHead(data);
    if (!XbmpHeadValid(head))
        return false;
    long long off = kXbmpHeadLen;
    // Visits next - 1 records: with next 3 these are numbers 1 and 2.
    for (int n = 1; n < head.next; ++n) {
        if (off + kXbmpHead2Len > (long long)size)
            return false;
        const XbmpHead2 h2 = XbmpDecodeHead2(data + off);
        if (!XbmpBodyFits(h2.size, off + kXbmpHead2Len, (long long)size))
            return false;
        // What is stored is the position of the record's head, not of its body. When a later
        // record fails, the offsets pushed so far remain in the vector.
        if (offsets)
            offsets->push_back(off);
        (void)XbmpPathKind(h2.path, kXbmpPathChars);
        // The body was shown to fit, so the new position is at most size and the walk cannot leave
        // the data.
        off += kXbmpHead2Len + h2.size;
    }
    return true;
}

uint32_t UibChecksum(const uint8_t header[kUibHeaderSize])
{
    uint32_t sum = 0;
    // The sum stops before offset 20, where the checksum itself is stored, so storing it doesn't
    // change it.
    for (int i = 0; i < 20; ++i)
        sum += header[i];
    return sum;
}

bool UibCheckHeader(const uint8_t header[kUibHeaderSize], int32_t* count)
{
    for (int i = 0; i < 8; ++i)
        if (header[i] != kUibMagic[i])
            return false;
    if (GetLE32(header + 20) != UibChecksum(header))
        return false;
    const int32_t n = (int32_t)GetLE32(header + 12);
    // The count is limited here so that callers can size a table from it without trusting a wild
    // number.
    if (n < 0 || n > kUibMaxEntries)
        return false;
    if (count)
        *count = n;
    return true;
}

void UibEncodeHeader(int32_t count, uint8_t out[kUibHeaderSize])
{
    // Clearing comes first because the bytes no field fills also enter the checksum and have to be
    // zero.
    for (size_t i = 0; i < kUibHeaderSize; ++i)
        out[i] = 0;
    for (int i = 0; i < 8; ++i)
        out[i] = kUibMagic[i];
    PutLE32(out + 12, (uint32_t)count);
    // Has to be the last step: the sum covers the magic and the count written above.
    PutLE32(out + 20, UibChecksum(out));
}

UibEntry UibDecodeEntry(const uint8_t in[kUibEntrySize])
{
    UibEntry e;
    e.id = (int32_t)GetLE32(in);
    e.size = (int32_t)GetLE32(in + 4);
    e.kind = (int16_t)GetLE16(in + 8);
    e.transparency = in[10];
    e.expansion = in[11];
    e.unitW = (int16_t)GetLE16(in + 12);
    e.unitH = (int16_t)GetLE16(in + 14);
    e.offset = (int32_t)GetLE32(in + 16);
    return e;
}

void UibEncodeEntry(const UibEntry& e, uint8_t out[kUibEntrySize])
{
    // Bytes that belong to no field are thus written as zero, not as whatever the buffer held.
    for (size_t i = 0; i < kUibEntrySize; ++i)
        out[i] = 0;
    PutLE32(out, (uint32_t)e.id);
    PutLE32(out + 4, (uint32_t)e.size);
    PutLE16(out + 8, (uint16_t)e.kind);
    out[10] = e.transparency;
    out[11] = e.expansion;
    PutLE16(out + 12, (uint16_t)e.unitW);
    PutLE16(out + 14, (uint16_t)e.unitH);
    PutLE32(out + 16, (uint32_t)e.offset);
}

bool UibEntryData(const UibEntry& e, long long fileSize, long long* dataOffset, int32_t* dataSize)
{
    long long off = e.offset;
    long long size = e.size;
    if (e.kind == kUibKindBmp) {
        // A BMP entry includes its file header, which is skipped here: offset 100 and size 1014
        // give data at 114 of 1000 bytes. PNG data is taken whole.
        off += (long long)kBmpFileHeaderSize;
        size -= (long long)kBmpFileHeaderSize;
    } else if (e.kind != kUibKindPng) {
        return false;
    }
    // A BMP entry of 14 bytes or fewer has no data left and is refused. On failure neither output
    // is written.
    if (e.offset < 0 || size <= 0 || off > fileSize || size > fileSize - off)
        return false;
    *dataOffset = off;
    *dataSize = (int32_t)size;
    return true;
}
