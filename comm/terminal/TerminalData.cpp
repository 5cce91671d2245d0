// Decoding of command 6 GPS records and their extension items; building of
// the terminal command and subscription payloads.
#include "terminal/TerminalData.h"

#include <cstring>

namespace terminal {

namespace {

unsigned short Be16(const unsigned char* p) { return static_cast<unsigned short>((p[0] << 8) | p[1]); }

// The first byte is widened to unsigned before its shift, since 0x80 or more shifted by 24 would
// not fit a signed int.
unsigned int Be32(const unsigned char* p)
{
    return (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16) |
           (static_cast<unsigned int>(p[2]) << 8) | p[3];
}

void PutBe16(unsigned char* p, unsigned short v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

void PutBe32(unsigned char* p, unsigned int v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

void PutLe16(std::vector<unsigned char>& out, unsigned short v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void PutLe32(std::vector<unsigned char>& out, unsigned int v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Offsets of the pack's multi-byte fields (the record is packed).
const int kPackU32[] = {1, 5, 29};
// Both pack conversions walk these two tables, and bytes not listed are copied as they are. The
// last entry covers bytes 41 and 42, the end of the 43-byte pack. A changed pack layout needs its
// offsets changed here.
const int kPackU16[] = {9, 11, 13, 37, 39, 41};

// Item data widths: an item shorter than its group needs is skipped.
const int kTurnBytes = 7;
const int kWeightBytes = 8;
const int kWeightDigits = 6;
const int kSub232BaseBytes = 15;   // through byte c at offset 14
// The longer form adds bytes 22 to 27 and is required when byte c is not zero.
const int kSub232FullBytes = 28;   // through byte r at offset 27

// Sub-items of item 6 over its data d[0..n).
void DecodeSubItems(tagIDL_ExtendGPSPack* r, const unsigned char* d, int n)
{
    int pos = 0;
    // Both the id and the length byte must lie inside item 6 before they are read, so a single
    // byte left at the end is ignored.
    while (pos + 2 <= n)
    {
        const int id = d[pos];
        const int len = d[pos + 1];
        const unsigned char* s = d + pos + 2;
        if (pos + 2 + len > n) return;   // a sub-item running past item 6 is not read
        const int avail = len;
        switch (id)
        {
        case EXT_SUB_DORMANCY:
            if (avail >= 2)
            {
                r->byHasDormancy = 1;
                r->wDormancy = Be16(s);
            }
            // The return stands outside the length test, so even a sub-item 42 with too little
            // data ends the walk and whatever follows it is not decoded.
            return;   // sub-item 42 ends the walk
        case EXT_SUB_3:
            if (avail >= 2) { r->byHasSub3 = 1; r->wSub3 = Be16(s); }
            break;
        case EXT_SUB_37:
            if (avail >= 4) { r->byHasSub37 = 1; r->nSub37 = static_cast<int>(Be32(s)); }
            break;
        case EXT_SUB_48:
            if (avail >= 1) { r->byHasSub48 = 1; r->bySub48 = s[0]; }
            break;
        case EXT_SUB_49:
            if (avail >= 1) { r->byHasSub49 = 1; r->bySub49 = s[0]; }
            break;
        case EXT_SUB_176:
            if (avail >= 4) { r->byHasSub176 = 1; r->dwSub176 = Be32(s); }
            break;
        case EXT_SUB_177:
            if (avail >= 4) { r->byHasSub177 = 1; r->nSub177 = static_cast<int>(Be32(s)); }
            break;
        case EXT_SUB_232:
        // Sub-items 232 and 179 share one layout and fill the same fields. If both arrive, the
        // later one overwrites the base values, but with c equal to 0 it leaves the earlier U, H,
        // P, Q and R in place.
        case EXT_SUB_179:
        {
            if (avail < kSub232BaseBytes) break;
            const unsigned char c = s[14];
            // A nonzero c promises the long form, and without its 28 bytes the whole sub-item is
            // skipped, base values included. With 20 bytes, c = 0 is decoded and c = 1 is not.
            if (c >= 1 && avail < kSub232FullBytes) break;
            const unsigned char t = s[13];
            r->byHasSub232 = 1;
            r->nSub232B = static_cast<int>(Be32(s + 5));
            r->nSub232A = static_cast<int>(Be32(s + 9));
            // The byte carries an offset of 40, so 65 becomes 25 and 0 becomes -40. The value 255
            // is exempt from the offset and is stored unchanged.
            r->nSub232T = static_cast<short>(t == 255 ? 255 : t - 40);
            if (c >= 1)
            {
                r->wSub232U = Be16(s + 22);
                r->nSub232H = static_cast<short>(4 * s[24]);
                r->bySub232P = s[25];
                r->bySub232Q = s[26];
                r->bySub232R = s[27];
            }
            break;
        }
        default:
            break;   // skipped by its length
        }
        // The length byte counts the data alone, so the two header bytes are added. Even an empty
        // sub-item moves the walk on by 2.
        pos += 2 + len;
    }
}

// One item of type `type` whose data d[0..n) lies inside its item and the block.
void DecodeItem(tagIDL_ExtendGPSPack* r, int type, const unsigned char* d, int n)
{
    switch (type)
    {
    case EXT_ITEM_TOTAL_DISTANCE:
        if (n >= 4) { r->byHasTotalDistance = 1; r->dwTotalDistance = Be32(d); }
        break;
    case EXT_ITEM_MAP_POINT:
        if (n >= 8)
        {
            r->byHasMapPoint = 1;
            r->nMapLongitude = static_cast<int>(Be32(d));
            r->nMapLatitude = static_cast<int>(Be32(d + 4));
        }
        break;
    case EXT_ITEM_WEIGHT:
        if (n >= kWeightBytes)
        {
            // one unused byte, six ASCII digits least significant first, a sign byte
            double value = 0, scale = 1;
            // The scale grows tenfold per digit, so the digits "120000" give 1 + 2 * 10 = 21.
            for (int i = 0; i < kWeightDigits; ++i, scale *= 10) value += (d[1 + i] - '0') * scale;
            if (d[1 + kWeightDigits] == '-') value = -value;
            r->byHasWeight = 1;
            r->dbWeight = value;
        }
        break;
    case EXT_ITEM_8:
        if (n >= 2) { r->byHasItem8 = 1; r->byItem8[0] = d[0]; r->byItem8[1] = d[1]; }
        break;
    case EXT_ITEM_160:
        if (n >= 8) { r->byHasItem160 = 1; r->dwItem160[0] = Be32(d); r->dwItem160[1] = Be32(d + 4); }
        break;
    case EXT_ITEM_161:
        if (n >= 4) { r->byHasItem161 = 1; r->dwItem161 = Be32(d); }
        break;
    case EXT_ITEM_162:
        if (n >= 6)
        {
            r->byHasItem162 = 1;
            r->byItem162[0] = d[0];
            r->byItem162[1] = d[1];
            r->wItem162[0] = Be16(d + 2);
            r->wItem162[1] = Be16(d + 4);
        }
        break;
    case EXT_ITEM_TEMPERATURE:
        if (n >= 8)
        {
            r->byHasTemperature = 1;
            for (int i = 0; i < 4; ++i) r->wTemperature[i] = Be16(d + 2 * i);
        }
        break;
    case EXT_ITEM_164:
        if (n >= 4) { r->byHasItem164 = 1; r->dwItem164 = Be32(d); }
        break;
    case EXT_ITEM_DAY_DISTANCE:
        if (n >= 4) { r->byHasDayDistance = 1; r->nDayDistance = static_cast<int>(Be32(d)); }
        break;
    case EXT_ITEM_LAST_STOP_TIME:
        if (n >= 6) { r->byHasLastStopTime = 1; memcpy(r->byLastStopTime, d, 6); }
        break;
    case EXT_ITEM_ACC_TIME:
        if (n >= 6) { r->byHasACCTime = 1; memcpy(r->byACCTime, d, 6); }
        break;
    case EXT_ITEM_205:
        if (n >= 4) { r->byHasItem205 = 1; r->dwItem205 = Be32(d); }
        break;
    case EXT_ITEM_SUBITEMS:
        // n may already be cut to the block's end, and the sub-item walk checks its own lengths
        // against that n.
        DecodeSubItems(r, d, n);
        break;
    default:
        break;   // 170 and unknown types: skipped by their length
    }
}

}  // namespace

// The block is filled in only on success, and its pointers refer to the payload, which must
// outlive it. The minimum length test comes first because the header bytes are read right after
// it.
int ParseTerminalBlock(const unsigned char* payload, int length, tagTerminalBlock* block)
{
    if (!payload || !block || length < TERMINAL_DATA_OFFSET) return TERMINAL_BLOCK_SHORT;
    const int blockLength = payload[TERMINAL_HEADER_OFFSET];
    int dataLength;
    if (blockLength == 0)
        dataLength = length - TERMINAL_DATA_OFFSET;
    else
    {
        // The block length counts the 4 header bytes but not the 8 id bytes. In a 20-byte payload
        // a block length of 12 ends exactly at 20 and leaves 8 data bytes, while 13 is rejected. A
        // shorter block is accepted and the bytes behind it are left out of the data.
        if (blockLength < TERMINAL_HEADER_BYTES || TERMINAL_HEADER_OFFSET + blockLength > length)
            return TERMINAL_BLOCK_BAD_LENGTH;
        dataLength = blockLength - TERMINAL_HEADER_BYTES;
    }
    block->pTerminalId = payload;
    block->pHeader = payload + TERMINAL_HEADER_OFFSET;
    block->byType = payload[TERMINAL_HEADER_OFFSET + 1];
    block->byHeader2 = payload[TERMINAL_HEADER_OFFSET + 2];
    block->byHeader3 = payload[TERMINAL_HEADER_OFFSET + 3];
    block->pData = payload + TERMINAL_DATA_OFFSET;
    block->nDataLength = dataLength;
    return TERMINAL_BLOCK_OK;
}

// The caller must supply 43 readable bytes. The swap runs on a local copy, so the received data
// stays big-endian for later readers.
void GPSPackFromWire(const unsigned char* wire, tagGPSDataPack* pack)
{
    unsigned char b[GPS_PACK_BYTES];
    memcpy(b, wire, GPS_PACK_BYTES);
    for (int off : kPackU32)
    {
        unsigned int v = Be32(b + off);
        // Several fields start at odd offsets, so values move through memcpy instead of a cast
        // pointer.
        memcpy(b + off, &v, 4);
    }
    for (int off : kPackU16)
    {
        unsigned short v = Be16(b + off);
        memcpy(b + off, &v, 2);
    }
    memcpy(pack, b, GPS_PACK_BYTES);
}

void GPSPackToWire(const tagGPSDataPack& pack, unsigned char* wire)
{
    memcpy(wire, &pack, GPS_PACK_BYTES);
    for (int off : kPackU32)
    {
        unsigned int v;
        memcpy(&v, wire + off, 4);
        PutBe32(wire + off, v);
    }
    for (int off : kPackU16)
    {
        unsigned short v;
        memcpy(&v, wire + off, 2);
        PutBe16(wire + off, v);
    }
}

// The status bit is taken from the pack, so the pack must be converted before this call. The view
// is zeroed first, and bHasExtension is set only after the last check. A drop at the first-item
// check can still leave bytes in byKept, so callers should go by the flag or the result.
int ReadGPSExtension(const unsigned char* data, int length, const tagGPSDataPack& pack,
                     tagGPSExtensionView* view)
{
    memset(view, 0, sizeof(*view));
    if (!(pack.byStatus & GPS_STATUS_EXTENSION)) return GPS_EXT_OK;
    if (length < GPS_EXT_ITEMS_OFFSET) return GPS_EXT_DROP;   // the length itself is missing
    const int extLength = Be16(data + GPS_EXT_LENGTH_OFFSET);
    // The extension length is compared with the whole record, pack included, so an extension may
    // be longer than what arrived. With 60 bytes received and an extension length of 30, 32 bytes
    // are wanted, 17 are copied and the other 15 stay zero.
    if (extLength < 1 || extLength > length) return GPS_EXT_DROP;

    // Keep the length and the items; what did not arrive counts as zero.
    int want = extLength + 2;
    if (want > GPS_EXT_KEPT_BYTES) want = GPS_EXT_KEPT_BYTES;
    int have = length - GPS_EXT_LENGTH_OFFSET;
    if (have > want) have = want;
    memcpy(view->byKept, data + GPS_EXT_LENGTH_OFFSET, have);

    // If just the two length bytes arrived, this reads the zero left by the memset, and an item
    // length of 0 passes the check below.
    const int firstItemLength = view->byKept[2];
    if (firstItemLength >= length || firstItemLength > extLength) return GPS_EXT_DROP;

    view->bHasExtension = true;
    view->byProtocolFlag = view->byKept[3];
    view->pBlock = data + GPS_EXT_LENGTH_OFFSET;
    int reported = extLength + 2;
    // This length is cut to the received bytes but not to GPS_EXT_KEPT_BYTES, because it describes
    // pBlock in the caller's data and not the byKept copy. It can therefore exceed the size of
    // byKept.
    if (reported > length - GPS_EXT_LENGTH_OFFSET) reported = length - GPS_EXT_LENGTH_OFFSET;
    view->nBlockLength = reported;
    return GPS_EXT_OK;
}

// Only the head of the record is written. Item flags, item values and the raw extension block keep
// their contents, so a reused record must be cleared by its owner before it is decoded again.
void CopyGPSPackToExtendGPSPack(tagIDL_ExtendGPSPack* record, const tagGPSDataPack& pack)
{
    if (!record) return;
    record->dwReserved1 = 0;
    record->dwReserved2 = 0;
    record->dwBusID = 0;
    record->stGPSPack = pack;
}

// The raw block in byExtendData must be filled in before the call. Decoding sets group flags and
// does not clear any, and when a type occurs twice the later item overwrites the earlier one.
int AnalyseExternProtocol(tagIDL_ExtendGPSPack* record)
{
    if (!record) return 0;
    const unsigned char* raw = record->byExtendData;
    // Read as a signed 16-bit number, a length of 0x8000 or more turns negative and is refused
    // below together with 0.
    const short extLength = static_cast<short>(Be16(raw));
    if (extLength <= 0) return 0;
    const int limit = extLength < EXTEND_DATA_SIZE ? extLength : EXTEND_DATA_SIZE;
    // Items end at limit + 2 and never past the raw block.
    const int blockEnd = limit + 2 < EXTEND_DATA_SIZE ? limit + 2 : EXTEND_DATA_SIZE;

    int offset = 2;
    // The length excludes its own two bytes, so a length of 10 puts the items in bytes 2 to 11. An
    // item starting at byte 10 would have room for its length and type but no data, hence the stop
    // at limit.
    while (offset < limit)
    {
        const int itemLength = raw[offset];
        if (offset + 1 >= blockEnd) break;   // the type byte lies outside the block
        const int type = raw[offset + 1];
        const int dataOffset = offset + 2;
        // The item length counts the type byte and the data. An item of length 5 at offset 2 has
        // its type at 3, its data at 4 to 7 and its successor at 8.
        int dataLength = itemLength - 1;
        if (dataLength > blockEnd - dataOffset) dataLength = blockEnd - dataOffset;
        if (type == EXT_ITEM_TURN)
        {
            if (dataOffset + kTurnBytes > limit + 2) break;   // turn data cut off: decoding stops
            // This second test uses the length already cut to the block, which matters when limit
            // + 2 reaches past the raw block. A turn item that is merely short is skipped and the
            // walk goes on.
            if (dataLength >= kTurnBytes)
            {
                const unsigned char* d = raw + dataOffset;
                record->stTurnData.byFlag = 1;
                record->stTurnData.byTurnState = d[0];
                for (int i = 0; i < 3; ++i) record->stTurnData.nValue[i] = static_cast<short>(Be16(d + 1 + 2 * i));
            }
        }
        else if (dataLength > 0)
            DecodeItem(record, type, raw + dataOffset, dataLength);
        // The added 1 is the length byte itself. It also keeps the loop moving over zero bytes,
        // which are stepped over one at a time.
        offset += itemLength + 1;
    }
    return 1;
}

int BuildTerminalCommand(std::vector<unsigned char>& out, const unsigned char* terminalIds, int count,
                         const unsigned char* data, int length, const int* packId, int maxPayload)
{
    // The output is emptied before any check, so a refused command leaves no old payload behind.
    out.clear();
    if (!data || !terminalIds || count < 1 || length < 0) return TERMINAL_CMD_BAD_ARGUMENT;
    // The sum is done in 64 bits because 8 bytes times a large count can overflow an int. Two
    // terminals, 10 data bytes and a pack id give 5 + 16 + 10 + 4 = 35.
    const long long size = TERMINAL_CMD_FIXED_BYTES + static_cast<long long>(TERMINAL_ID_BYTES) * count +
                           length + (packId ? TERMINAL_CMD_PACKID_BYTES : 0);
    if (size > maxPayload) return TERMINAL_CMD_TOO_LARGE;
    out.reserve(static_cast<size_t>(size));
    PutLe16(out, TERMINAL_CMD_MARK);
    PutLe16(out, static_cast<unsigned short>(count));
    out.insert(out.end(), terminalIds, terminalIds + static_cast<size_t>(TERMINAL_ID_BYTES) * count);
    out.push_back(TERMINAL_CMD_DATA_MARK);
    // Nothing inside the payload tells whether a pack id precedes the data, so the receiver has to
    // learn that from outside it.
    if (packId) PutLe32(out, static_cast<unsigned int>(*packId));
    out.insert(out.end(), data, data + length);
    return TERMINAL_CMD_OK;
}

void BuildGPSSubscribe(unsigned char* out)
{
    memset(out, 0, GPS_SUBSCRIBE_BYTES);
    out[0] = GPS_SUBSCRIBE_KIND;
    // bytes 1-4: uint32 0; bytes 5-24: zero
    memset(out + 25, 0xFF, 8);   // int32 -1, int32 -1
}

}  // namespace terminal
